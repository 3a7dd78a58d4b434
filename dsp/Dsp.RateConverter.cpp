/*
 * Each object owns one soxr stream for interleaved int16 or float frames, created in the
 * constructor and freed in the destructor. Process feeds it blocks and Delay asks what it holds
 * back. A failed creation leaves the handle null, which later calls test before using soxr.
 */
#include "Dsp.RateConverter.h"

#include <soxr.h>

#include <type_traits>

namespace Dsp {

template <typename T>
TRateConverter<T>::TRateConverter(double AInRate, double AOutRate, unsigned AChannels) : FChannels(AChannels)
{
    constexpr soxr_datatype_t type = std::is_same_v<T, float> ? SOXR_FLOAT32_I : SOXR_INT16_I;
    const soxr_io_spec_t io = soxr_io_spec(type, type);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    FSoxr = soxr_create(AInRate, AOutRate, AChannels, &error, &io, &quality, nullptr);
    if (!FSoxr)
        FError = error ? error : "?";
}

template <typename T>
TRateConverter<T>::~TRateConverter()
{
    if (FSoxr)
        soxr_delete(FSoxr);
}

template <typename T>
typename TRateConverter<T>::TStep TRateConverter<T>::Process(std::span<const T> AIn, std::span<T> AOut)
{
    TStep step;
    if (!FSoxr)
        return step;
    // Spans count samples while soxr counts frames: 960 stereo samples are offered as 480.
    soxr_process(FSoxr, AIn.data(), AIn.size() / FChannels, &step.InFrames, AOut.data(), AOut.size() / FChannels,
                 &step.OutFrames);
    return step;
}

template <typename T>
double TRateConverter<T>::Delay() const
{
    return FSoxr ? soxr_delay(FSoxr) : 0.0;
}

template class TRateConverter<std::int16_t>;
template class TRateConverter<float>;

} // namespace Dsp
