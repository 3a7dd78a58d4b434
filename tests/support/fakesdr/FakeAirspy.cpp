// A stand-in libairspy.so.0, written from the library's public header: the
// scripted serials and sample-rate list, and airspy_start_rx streaming IQ of a
// tone in the sample type asked for (or the one the test forces: 32-bit float or
// 16-bit pairs) through the callback with its context on a thread of its own,
// which airspy_stop_rx ends and waits for, as the real library does.
#include "FakeSdrScript.h"

#include <libairspy/airspy.h>

// Answers the airspy calls from the shared script and a tone generator instead of a radio. Both
// open calls hand out the one static device, so the setters ignore their handle and work on shared
// state. Rate and sample type have to be set before airspy_start_rx, because the streaming thread
// keeps the values it was started with. Stop and close both end that thread, while the tuning and
// gain calls leave only a log line.
struct airspy_device
{
    std::uint64_t Serial = 0;
};

namespace {

using FakeSdr::Args;
using FakeSdr::GScript;
using FakeSdr::Hex;
using FakeSdr::Log;

airspy_device GDevice;
// Atomic because it is written without GScript.Lock. fakesdr_reset does not touch it, so the last
// type set carries over to the next start.
std::atomic<int> GSampleType{AIRSPY_SAMPLE_FLOAT32_IQ};
constexpr int kBlockPairs = 65536;

} // namespace

extern "C" {

// Returns the full number of serials even when fewer fit: with three scripted and count 2, two are
// written and 3 comes back. A null array just asks for the number.
int ADDCALL airspy_list_devices(uint64_t* serials, int count)
{
    Log("airspy_list_devices" + Args({count}));
    const auto list = FakeSdr::HexSerials();
    if (serials)
        for (int i = 0; i < count && std::size_t(i) < list.size(); ++i)
            serials[i] = list[std::size_t(i)];
    return int(list.size());
}

int ADDCALL airspy_open(struct airspy_device** device)
{
    Log("airspy_open");
    const auto list = FakeSdr::HexSerials();
    if (!device || list.empty())
        return AIRSPY_ERROR_NOT_FOUND;
    GDevice.Serial = list.front();
    *device = &GDevice;
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_open_sn(struct airspy_device** device, uint64_t serial_number)
{
    Log("airspy_open_sn" + Hex(serial_number));
    const auto list = FakeSdr::HexSerials();
    // Compares numeric values, so leading zeros or letter case in the scripted text make no
    // difference.
    if (!device || std::find(list.begin(), list.end(), serial_number) == list.end())
        return AIRSPY_ERROR_NOT_FOUND;
    GDevice.Serial = serial_number;
    *device = &GDevice;
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_close(struct airspy_device*)
{
    Log("airspy_close");
    FakeSdr::GStreamer.Stop();
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_get_samplerates(struct airspy_device*, uint32_t* buffer, const uint32_t len)
{
    Log("airspy_get_samplerates" + Args({len}));
    // A len of 0 stores the number of rates in buffer[0], so even that query needs room for one
    // element.
    return FakeSdr::CopyRates(buffer, len) == 0 ? AIRSPY_SUCCESS : AIRSPY_ERROR_OTHER;
}

int ADDCALL airspy_set_samplerate(struct airspy_device*, uint32_t samplerate)
{
    Log("airspy_set_samplerate" + Args({samplerate}));
    // Log takes this same non-recursive mutex, so it has to return before the lock is taken here.
    std::lock_guard lock(GScript.Lock);
    GScript.SampleRate = samplerate;
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_sample_type(struct airspy_device*, enum airspy_sample_type sample_type)
{
    Log("airspy_set_sample_type" + Args({sample_type}));
    GSampleType = sample_type;
    return AIRSPY_SUCCESS;
}

#ifndef FAKE_AIRSPY_NO_START
int ADDCALL airspy_start_rx(struct airspy_device* device, airspy_sample_block_cb_fn callback, void* rx_ctx)
{
    Log("airspy_start_rx");
    int type;
    {
        // The lock must be released before GStreamer.Start, which takes it again.
        std::lock_guard lock(GScript.Lock);
        if (GScript.StartFails)
            return AIRSPY_ERROR_OTHER;
        // Tested with >= 0 because 0 is itself a sample type (32-bit float IQ); only a negative
        // value means "as asked".
        type = GScript.ForcedSampleType >= 0 ? GScript.ForcedSampleType : GSampleType.load();
    }
    // std::function needs a copyable callable, so the buffers are shared: every copy of the lambda
    // refills the same storage, block after block.
    auto floats = std::make_shared<std::vector<float>>();
    auto shorts = std::make_shared<std::vector<std::int16_t>>();
    FakeSdr::GStreamer.Start(
        [device, callback, rx_ctx, floats, shorts, type](int APairs, double& APhase, double AStep) {
            const bool s16 = type == AIRSPY_SAMPLE_INT16_IQ;
            floats->resize(s16 ? 0 : std::size_t(APairs) * 2);
            shorts->resize(s16 ? std::size_t(APairs) * 2 : 0);
            for (std::size_t i = 0; i < std::size_t(APairs); ++i) {
                // Half scale keeps the 16-bit path in range: the peak is 0.5 * 32768 = 16384,
                // while full scale would reach 32768 and not fit.
                const double re = 0.5 * std::cos(APhase), im = 0.5 * std::sin(APhase);
                if (s16) {
                    (*shorts)[2 * i] = std::int16_t(std::lround(re * 32768));
                    (*shorts)[2 * i + 1] = std::int16_t(std::lround(im * 32768));
                } else {
                    (*floats)[2 * i] = float(re);
                    (*floats)[2 * i + 1] = float(im);
                }
                // The phase belongs to the streaming thread and carries over between blocks, so
                // the tone has no jump at a block edge.
                APhase = std::fmod(APhase + AStep, 2 * M_PI);
            }
            airspy_transfer_t t{};
            t.device = device;
            t.ctx = rx_ctx;
            t.samples = s16 ? static_cast<void*>(shorts->data()) : static_cast<void*>(floats->data());
            t.sample_count = APairs;
            t.sample_type = airspy_sample_type(type);
            // Stored before the callback runs, so a test can compare pointers from inside it.
            GScript.LastBuffer = t.samples;
            callback(&t);
        },
        kBlockPairs);
    return AIRSPY_SUCCESS;
}
#endif

int ADDCALL airspy_stop_rx(struct airspy_device*)
{
    Log("airspy_stop_rx");
    FakeSdr::GStreamer.Stop();
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_is_streaming(struct airspy_device*)
{
    return FakeSdr::GStreamer.Running() ? AIRSPY_TRUE : AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_freq(struct airspy_device*, const uint32_t freq_hz)
{
    Log("airspy_set_freq" + Args({freq_hz}));
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_lna_agc(struct airspy_device*, uint8_t value)
{
    Log("airspy_set_lna_agc" + Args({value}));
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_mixer_agc(struct airspy_device*, uint8_t value)
{
    Log("airspy_set_mixer_agc" + Args({value}));
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_linearity_gain(struct airspy_device*, uint8_t value)
{
    Log("airspy_set_linearity_gain" + Args({value}));
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_sensitivity_gain(struct airspy_device*, uint8_t value)
{
    Log("airspy_set_sensitivity_gain" + Args({value}));
    return AIRSPY_SUCCESS;
}

int ADDCALL airspy_set_rf_bias(struct airspy_device*, uint8_t value)
{
    Log("airspy_set_rf_bias" + Args({value}));
    return AIRSPY_SUCCESS;
}

} // extern "C"
