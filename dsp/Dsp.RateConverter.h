#pragma once
// Sample-rate conversion of interleaved frames through libsoxr at its high quality
// (the 20-bit setting), for 16-bit and float samples. The converter keeps a short history, so a stream is converted in
// blocks of any size with one object.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct soxr;

namespace Dsp {

template <typename T> // std::int16_t or float
class TRateConverter
{
public:
    // Check IsValid(): soxr refuses rates <= 0 or no channels, with a reason.
    TRateConverter(double AInRate, double AOutRate, unsigned AChannels);
    ~TRateConverter();
    TRateConverter(const TRateConverter&) = delete;
    TRateConverter& operator=(const TRateConverter&) = delete;

    bool IsValid() const { return FSoxr != nullptr; }
    const std::string& ErrorText() const { return FError; }
    unsigned Channels() const { return FChannels; }

    struct TStep
    {
        std::size_t InFrames = 0;  // taken from AIn
        std::size_t OutFrames = 0; // written to AOut
    };
    // Whole frames of AIn into AOut, as many as AOut has room for; what was not taken
    // is the caller's to offer again.
    TStep Process(std::span<const T> AIn, std::span<T> AOut);
    // Frames the converter holds back, at the output rate.
    double Delay() const;

private:
    ::soxr* FSoxr = nullptr;
    unsigned FChannels;
    std::string FError;
};

extern template class TRateConverter<std::int16_t>;
extern template class TRateConverter<float>;

} // namespace Dsp
