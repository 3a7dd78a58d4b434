// A stand-in libairspyhf.so.1, written from the library's public header: the
// scripted serials and sample-rate list, and airspyhf_start streaming float IQ of
// a tone through the callback with its context on a thread of its own, which
// airspyhf_stop ends and waits for, as the real library does.
#include "FakeSdrScript.h"

#include <libairspyhf/airspyhf.h>

// Plays an Airspy HF+ receiver from the shared script, always delivering complex floats. Opening
// by position or by serial fills in the same static device, and the other calls ignore the handle
// they are given. The sample rate goes into the script, where the next airspyhf_start picks it up
// together with the tone and pacing. From then on the streamer's thread fills one buffer and
// passes it to the callback until stop or close. The remaining setters record their arguments and
// succeed.
struct airspyhf_device
{
    std::uint64_t Serial = 0;
};

namespace {

using FakeSdr::Args;
using FakeSdr::GScript;
using FakeSdr::Hex;
using FakeSdr::Log;

airspyhf_device GDevice;
// Used unless the script sets a positive block size. At the fallback rate of 1e6 a paced block
// lasts 2.048 ms.
constexpr int kBlockPairs = 2048;

} // namespace

extern "C" {

int ADDCALL airspyhf_list_devices(uint64_t* serials, int count)
{
    Log("airspyhf_list_devices" + Args({count}));
    const auto list = FakeSdr::HexSerials();
    // The bound on i covers both limits: a count of 0 or less writes nothing, and a count beyond
    // the list stops at its end.
    if (serials)
        for (int i = 0; i < count && std::size_t(i) < list.size(); ++i)
            serials[i] = list[std::size_t(i)];
    return int(list.size());
}

int ADDCALL airspyhf_open(airspyhf_device_t** device)
{
    Log("airspyhf_open");
    const auto list = FakeSdr::HexSerials();
    // The log line is already written, so a failed open still shows up there.
    if (!device || list.empty())
        return AIRSPYHF_ERROR;
    GDevice.Serial = list.front();
    *device = &GDevice;
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_open_sn(airspyhf_device_t** device, uint64_t serial_number)
{
    Log("airspyhf_open_sn" + Hex(serial_number));
    const auto list = FakeSdr::HexSerials();
    if (!device || std::find(list.begin(), list.end(), serial_number) == list.end())
        return AIRSPYHF_ERROR;
    // There is one device object, so a later open also changes the serial seen through an earlier
    // handle.
    GDevice.Serial = serial_number;
    *device = &GDevice;
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_close(airspyhf_device_t*)
{
    Log("airspyhf_close");
    // Waits for the thread, so no callback arrives after close returns, unless close is called
    // from the callback itself, where a thread cannot join itself.
    FakeSdr::GStreamer.Stop();
    return AIRSPYHF_SUCCESS;
}

#ifndef FAKE_AIRSPY_NO_START
int ADDCALL airspyhf_start(airspyhf_device_t* device, airspyhf_sample_block_cb_fn callback, void* ctx)
{
    Log("airspyhf_start");
    {
        std::lock_guard lock(GScript.Lock);
        // Returns before the streamer is touched, so a scripted failure never reaches the
        // callback.
        if (GScript.StartFails)
            return AIRSPYHF_ERROR;
    }
    // Held by shared pointer so that it lives as long as the lambda that fills it.
    auto buffer = std::make_shared<std::vector<airspyhf_complex_float_t>>();
    FakeSdr::GStreamer.Start(
        [device, callback, ctx, buffer](int APairs, double& APhase, double AStep) {
            // The pair count is fixed for a run, so only the first block allocates. Later blocks
            // overwrite the same memory, and a receiver that needs the samples longer has to copy
            // them.
            buffer->resize(std::size_t(APairs));
            for (auto& s : *buffer) {
                s.re = float(0.5 * std::cos(APhase));
                s.im = float(0.5 * std::sin(APhase));
                // Wrapping keeps the angle small, so its precision does not fade in a long run.
                APhase = std::fmod(APhase + AStep, 2 * M_PI);
            }
            airspyhf_transfer_t t{};
            t.device = device;
            t.ctx = ctx;
            t.samples = buffer->data();
            t.sample_count = APairs;
            GScript.LastBuffer = buffer->data();
            callback(&t);
        },
        kBlockPairs);
    return AIRSPYHF_SUCCESS;
}
#endif

int ADDCALL airspyhf_stop(airspyhf_device_t*)
{
    Log("airspyhf_stop");
    FakeSdr::GStreamer.Stop();
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_is_streaming(airspyhf_device_t*)
{
    return FakeSdr::GStreamer.Running() ? 1 : 0;
}

int ADDCALL airspyhf_set_freq(airspyhf_device_t*, const uint32_t freq_hz)
{
    Log("airspyhf_set_freq" + Args({freq_hz}));
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_set_lib_dsp(airspyhf_device_t*, const uint8_t flag)
{
    Log("airspyhf_set_lib_dsp" + Args({flag}));
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_get_samplerates(airspyhf_device_t*, uint32_t* buffer, const uint32_t len)
{
    Log("airspyhf_get_samplerates" + Args({len}));
    // A scripted failure and a null buffer both end up as AIRSPYHF_ERROR.
    return FakeSdr::CopyRates(buffer, len) == 0 ? AIRSPYHF_SUCCESS : AIRSPYHF_ERROR;
}

int ADDCALL airspyhf_set_samplerate(airspyhf_device_t*, uint32_t samplerate)
{
    Log("airspyhf_set_samplerate" + Args({samplerate}));
    std::lock_guard lock(GScript.Lock);
    // A running stream keeps its old rate; the next start uses this one. At 768000 with the
    // default 10000 Hz offset, one turn of the tone takes 76.8 pairs.
    GScript.SampleRate = samplerate;
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_set_calibration(airspyhf_device_t*, int32_t ppb)
{
    // The value is signed, so a negative correction appears in the log with its minus sign.
    Log("airspyhf_set_calibration" + Args({ppb}));
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_set_hf_agc(airspyhf_device_t*, uint8_t flag)
{
    Log("airspyhf_set_hf_agc" + Args({flag}));
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_set_hf_agc_threshold(airspyhf_device_t*, uint8_t flag)
{
    Log("airspyhf_set_hf_agc_threshold" + Args({flag}));
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_set_hf_att(airspyhf_device_t*, uint8_t value)
{
    // Logged as a number without a range check, so a test sees exactly what the caller sent.
    Log("airspyhf_set_hf_att" + Args({value}));
    return AIRSPYHF_SUCCESS;
}

int ADDCALL airspyhf_set_hf_lna(airspyhf_device_t*, uint8_t flag)
{
    Log("airspyhf_set_hf_lna" + Args({flag}));
    return AIRSPYHF_SUCCESS;
}

} // extern "C"
