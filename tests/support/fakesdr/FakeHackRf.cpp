// A stand-in libhackrf.so.0, written from the library's public header: hackrf_init
// answers what the test scripts and both it and hackrf_exit are counted; the
// device list holds the scripted serials; hackrf_start_rx streams signed 8-bit IQ
// of a tone on a thread of its own through the callback with the receive
// context, as the real library does. hackrf_stop_rx only asks the thread to end
// (blocks may still arrive until hackrf_close, which waits for it). The transmit
// entry points exist only so that a call would show in the log.
#include "FakeSdrScript.h"

#include <libhackrf/hackrf.h>

#include <cstdlib>

// Emulates a HackRF with a counted init and exit, a heap-allocated device list and a receive
// stream of signed bytes. A device is reached through the list or by hackrf_open, and both paths
// meet in OpenIndex, which fills the one static device. Stopping takes two steps: hackrf_stop_rx
// raises a flag, and hackrf_close joins the thread. The init result and the two counters live
// outside the shared script and have their own reset.
struct hackrf_device
{
    int Index = 0;
};

namespace {

using FakeSdr::Args;
using FakeSdr::GScript;
using FakeSdr::Log;

// Kept apart from GScript, so fakesdr_reset leaves it and the counters alone; fakehackrf_reset
// sets all three.
std::atomic<int> GInitResult{HACKRF_SUCCESS};
std::atomic<int> GInitCalls{0};
std::atomic<int> GExitCalls{0};
hackrf_device GDevice;
// The real library's transfer size: 262144 bytes, 131072 pairs.
constexpr int kBlockPairs = 131072;

// Checks the index against the serials scripted now, not against a list fetched earlier. Callers
// must not hold GScript.Lock, which is taken here.
int OpenIndex(int AIndex, hackrf_device** ADevice)
{
    std::lock_guard lock(GScript.Lock);
    if (!ADevice || AIndex < 0 || std::size_t(AIndex) >= GScript.Serials.size())
        return HACKRF_ERROR_NOT_FOUND;
    GDevice.Index = AIndex;
    *ADevice = &GDevice;
    return HACKRF_SUCCESS;
}

} // namespace

FAKESDR_EXPORT void fakehackrf_reset(int AInitResult)
{
    GInitResult = AInitResult;
    GInitCalls = 0;
    GExitCalls = 0;
}

FAKESDR_EXPORT int fakehackrf_init_calls()
{
    return GInitCalls.load();
}

FAKESDR_EXPORT int fakehackrf_exit_calls()
{
    return GExitCalls.load();
}

extern "C" {

int ADDCALL hackrf_init(void)
{
    // Counts failed attempts too, so the init count can exceed the number of successful ones.
    ++GInitCalls;
    return GInitResult.load();
}

int ADDCALL hackrf_exit(void)
{
    ++GExitCalls;
    return HACKRF_SUCCESS;
}

hackrf_device_list_t* ADDCALL hackrf_device_list(void)
{
    Log("hackrf_device_list");
    // calloc leaves the fields not filled in below as zero or null.
    auto* list = static_cast<hackrf_device_list_t*>(std::calloc(1, sizeof(hackrf_device_list_t)));
    std::lock_guard lock(GScript.Lock);
    const int n = int(GScript.Serials.size());
    list->devicecount = n;
    // The extra slot keeps the array non-empty when there are no devices and leaves a null after
    // the last serial.
    list->serial_numbers = static_cast<char**>(std::calloc(std::size_t(n) + 1, sizeof(char*)));
    // Each serial is a copy, so the list stays valid if the script changes;
    // hackrf_device_list_free releases the copies.
    for (int i = 0; i < n; ++i)
        list->serial_numbers[i] = strdup(GScript.Serials[std::size_t(i)].c_str());
    return list;
}

int ADDCALL hackrf_device_list_open(hackrf_device_list_t* list, int idx, hackrf_device** device)
{
    Log("hackrf_device_list_open" + Args({idx}));
    {
        std::lock_guard lock(GScript.Lock);
        // Fails only this way of opening; hackrf_open does not look at the flag.
        if (GScript.ListOpenFails)
            return HACKRF_ERROR_LIBUSB;
    }
    // A negative idx passes this test and is turned down by OpenIndex as not found.
    if (!list || idx >= list->devicecount)
        return HACKRF_ERROR_INVALID_PARAM;
    return OpenIndex(idx, device);
}

void ADDCALL hackrf_device_list_free(hackrf_device_list_t* list)
{
    Log("hackrf_device_list_free");
    if (!list)
        return;
    // The strings go first, then the array that points to them, then the list that holds the array
    // and the count.
    for (int i = 0; i < list->devicecount; ++i)
        std::free(list->serial_numbers[i]);
    std::free(list->serial_numbers);
    std::free(list);
}

int ADDCALL hackrf_open(hackrf_device** device)
{
    Log("hackrf_open");
    return OpenIndex(0, device);
}

int ADDCALL hackrf_close(hackrf_device*)
{
    Log("hackrf_close");
    // This is the join that hackrf_stop_rx leaves out: once it returns, the callback and its
    // context are no longer used by the thread.
    FakeSdr::GStreamer.Stop();
    return HACKRF_SUCCESS;
}

#ifndef FAKE_HACKRF_NO_START_RX
int ADDCALL hackrf_start_rx(hackrf_device* device, hackrf_sample_block_cb_fn callback, void* rx_ctx)
{
    Log("hackrf_start_rx");
    {
        std::lock_guard lock(GScript.Lock);
        if (GScript.StartFails)
            return HACKRF_ERROR_LIBUSB;
    }
    auto buffer = std::make_shared<std::vector<std::uint8_t>>();
    FakeSdr::GStreamer.Start(
        [device, callback, rx_ctx, buffer](int APairs, double& APhase, double AStep) {
            buffer->resize(std::size_t(APairs) * 2);
            // An amplitude of 100 stays inside the signed byte range. The bytes travel as unsigned
            // with the same bits, so a phase of 0 gives 100 and 0, and -100 is stored as 156.
            for (int i = 0; i < APairs; ++i) {
                (*buffer)[std::size_t(2 * i)] = std::uint8_t(std::int8_t(std::lround(100 * std::cos(APhase))));
                (*buffer)[std::size_t(2 * i + 1)] = std::uint8_t(std::int8_t(std::lround(100 * std::sin(APhase))));
                APhase = std::fmod(APhase + AStep, 2 * M_PI);
            }
            hackrf_transfer t{};
            t.device = device;
            t.buffer = buffer->data();
            // Both lengths count bytes, not pairs, and are equal because each block is full:
            // 262144 at the default size.
            t.buffer_length = int(buffer->size());
            t.valid_length = int(buffer->size());
            t.rx_ctx = rx_ctx;
            callback(&t);
        },
        kBlockPairs);
    return HACKRF_SUCCESS;
}
#endif

int ADDCALL hackrf_stop_rx(hackrf_device*)
{
    Log("hackrf_stop_rx");
    // A block already being filled is still delivered, so the callback context must outlive this
    // call.
    FakeSdr::GStreamer.RequestStop();
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_start_tx(hackrf_device*, hackrf_sample_block_cb_fn, void*)
{
    // Refuses after logging, so no transmit stream can start.
    Log("hackrf_start_tx");
    return HACKRF_ERROR_INVALID_PARAM;
}

int ADDCALL hackrf_set_txvga_gain(hackrf_device*, uint32_t value)
{
    Log("hackrf_set_txvga_gain" + Args({value}));
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_is_streaming(hackrf_device*)
{
    // Can still report streaming just after hackrf_stop_rx, until the thread has left its loop.
    return FakeSdr::GStreamer.Running() ? HACKRF_TRUE : HACKRF_ERROR_STREAMING_STOPPED;
}

int ADDCALL hackrf_set_freq(hackrf_device*, const uint64_t freq_hz)
{
    // The cast is needed because a braced list of long long rejects an implicit conversion from an
    // unsigned 64-bit value.
    Log("hackrf_set_freq" + Args({(long long)freq_hz}));
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_set_sample_rate(hackrf_device*, const double freq_hz)
{
    // The log holds whole hertz, so 2400000.4 reads 2400000, while the script keeps the exact rate
    // for the tone and pacing.
    Log("hackrf_set_sample_rate" + Args({std::llround(freq_hz)}));
    std::lock_guard lock(GScript.Lock);
    GScript.SampleRate = freq_hz;
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_set_baseband_filter_bandwidth(hackrf_device*, const uint32_t bandwidth_hz)
{
    Log("hackrf_set_baseband_filter_bandwidth" + Args({bandwidth_hz}));
    return HACKRF_SUCCESS;
}

#ifndef FAKE_HACKRF_NO_COMPUTE_BW
// Not the real filter table: a rule the test can tell from the driver's request.
uint32_t ADDCALL hackrf_compute_baseband_filter_bw(const uint32_t bandwidth_hz)
{
    Log("hackrf_compute_baseband_filter_bw" + Args({bandwidth_hz}));
    // Integer division rounds down to a multiple of 250000: 1900000 becomes 1750000, and anything
    // below 250000 becomes 0.
    return bandwidth_hz / 250000 * 250000;
}
#endif

int ADDCALL hackrf_set_lna_gain(hackrf_device*, uint32_t value)
{
    Log("hackrf_set_lna_gain" + Args({value}));
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_set_vga_gain(hackrf_device*, uint32_t value)
{
    Log("hackrf_set_vga_gain" + Args({value}));
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_set_amp_enable(hackrf_device*, const uint8_t value)
{
    Log("hackrf_set_amp_enable" + Args({value}));
    return HACKRF_SUCCESS;
}

int ADDCALL hackrf_set_antenna_enable(hackrf_device*, const uint8_t value)
{
    Log("hackrf_set_antenna_enable" + Args({value}));
    return HACKRF_SUCCESS;
}

const char* ADDCALL hackrf_error_name(enum hackrf_error)
{
    // A string literal, the same for every code; the caller must not free it.
    return "fake error";
}

} // extern "C"
