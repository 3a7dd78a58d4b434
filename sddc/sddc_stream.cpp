// Streaming: 16 bulk transfers in flight, one event thread per streaming
// receiver, each completed transfer down-converted and handed to the host's
// callback under the device lock; and the down-converter's test export.
//
// Locks: the completion routine takes the device lock around conversion and
// callback; stop takes it once, empty, after raising the stop flag, so a
// callback in progress ends before stop returns and none starts afterwards.
// done_lock guards only the event thread's end flag. Nothing is called out
// while done_lock is held.

#include "quillhaven_sddc.h"
#include "sddc_device.h"
#include "sddc_stream.h"
#include "sddc_usb.h"

#include <libusb.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numbers>
#include <system_error>

using namespace sddc;

namespace {

using steady = std::chrono::steady_clock;

constexpr auto kStopWait = std::chrono::milliseconds(3000);
constexpr long kEventWaitUs = 50000;
// A slice of R x 8192 samples gives 8192 CIC outputs: one full output buffer.
constexpr std::uint64_t kSliceOutputs = 2 * kMaxPairsPerBlock;
constexpr unsigned kSlowestAdcRate = 1000;

void free_transfers(stream_state& st)
{
    for (int i = 0; i < kTransfers; ++i)
    {
        libusb_free_transfer(st.transfers[i]);
        st.transfers[i] = nullptr;
        delete[] st.buffers[i];
        st.buffers[i] = nullptr;
    }
}

// The ADC words arrive little-endian.
void to_host_order(std::uint16_t* samples, unsigned count)
{
    if constexpr (std::endian::native == std::endian::big)
        for (unsigned i = 0; i < count; ++i)
            samples[i] = static_cast<std::uint16_t>(samples[i] << 8 | samples[i] >> 8);
    else
        (void)samples, (void)count;
}

// Under the device lock.
void convert(sddc_device* dev, std::uint16_t* samples, unsigned count)
{
    stream_state& st = dev->stream;
    to_host_order(samples, count);
    const std::uint64_t slice = std::uint64_t{dev->ddc.cic_r} * kSliceOutputs;
    for (unsigned pos = 0; pos < count && st.stop.load() == 0;)
    {
        const auto length = static_cast<unsigned>(std::min<std::uint64_t>(slice, count - pos));
        const unsigned pairs = ddc_process_block(&dev->ddc, samples + pos, length, dev->randomizer, dev->vhf,
                                                 st.output, kMaxPairsPerBlock);
        if (pairs > 0 && st.callback != nullptr)
            st.callback(st.output, pairs, st.user);
        pos += length;
    }
}

void LIBUSB_CALL sddc_usb_xfer_cb(libusb_transfer* transfer)
{
    auto* dev = static_cast<sddc_device*>(transfer->user_data);
    stream_state& st = dev->stream;
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED && st.stop.load() == 0)
    {
        const unsigned samples = transfer->actual_length > 0 ? static_cast<unsigned>(transfer->actual_length) / 2 : 0;
        {
            std::lock_guard<std::mutex> guard(dev->lock);
            if (st.stop.load() == 0)
                convert(dev, reinterpret_cast<std::uint16_t*>(transfer->buffer), samples);
        }
        if (st.stop.load() == 0 && libusb_submit_transfer(transfer) == 0)
            return;
    }
    // Cancelled, failed, stopping or not resubmitted: the transfer leaves the set.
    st.pending.fetch_sub(1);
}

void sddc_usb_worker_proc(sddc_device* dev)
{
    stream_state& st = dev->stream;
    for (;;)
    {
        if (st.stop.load() != 0 && st.pending.load() <= 0)
            break;
        timeval wait{0, kEventWaitUs};
        if (libusb_handle_events_timeout_completed(dev->context, &wait, nullptr) != 0 && st.stop.load() != 0)
            break;
    }
    std::lock_guard<std::mutex> guard(st.done_lock);
    st.worker_done = true;
    st.done_signal.notify_all();
}

bool wait_worker(stream_state& st, steady::time_point deadline)
{
    std::unique_lock<std::mutex> guard(st.done_lock);
    return st.done_signal.wait_until(guard, deadline, [&] { return st.worker_done; });
}

}  // namespace

namespace sddc {

bool drain_stream(sddc_device* dev, steady::time_point deadline)
{
    stream_state& st = dev->stream;
    if (!st.lingering)
        return true;
    if (st.worker.joinable())
    {
        if (!wait_worker(st, deadline))
            return false;
        st.worker.join();
    }
    // The event thread may have ended on a failing event call with transfers still out.
    while (st.pending.load() > 0 && steady::now() < deadline)
    {
        timeval wait{0, kEventWaitUs};
        libusb_handle_events_timeout_completed(dev->context, &wait, nullptr);
    }
    if (st.pending.load() > 0)
        return false;
    free_transfers(st);
    st.lingering = false;
    return true;
}

void abandon_stream(sddc_device* dev)
{
    if (dev->stream.worker.joinable())
        dev->stream.worker.detach();
}

}  // namespace sddc

extern "C" {

int qm_sddc_start_rx(sddc_device* dev, sddc_iq_cb callback, void* user)
{
    if (dev == nullptr || callback == nullptr || dev->handle == nullptr)
        return -1;
    qm_sddc_stop_rx(dev);
    stream_state& st = dev->stream;
    // Transfers of an earlier stream that libusb still holds cannot be reused or freed.
    if (!drain_stream(dev, steady::now() + kStopWait))
        return -2;
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        st.callback = callback;
        st.user = user;
    }
    st.stop.store(0);
    st.pending.store(0);
    send_request(dev->handle, FX3_REQ_START, 0, 0);
    for (int i = 0; i < kTransfers; ++i)
    {
        st.buffers[i] = new (std::nothrow) std::uint16_t[kTransferBytes / 2];
        st.transfers[i] = st.buffers[i] != nullptr ? libusb_alloc_transfer(0) : nullptr;
        if (st.transfers[i] == nullptr)
            continue;
        libusb_fill_bulk_transfer(st.transfers[i], dev->handle, dev->bulk_endpoint,
                                  reinterpret_cast<unsigned char*>(st.buffers[i]), kTransferBytes, sddc_usb_xfer_cb,
                                  dev, kTransferTimeoutMs);
        if (libusb_submit_transfer(st.transfers[i]) == 0)
            st.pending.fetch_add(1);
    }
    if (st.pending.load() > 0)
    {
        {
            std::lock_guard<std::mutex> guard(st.done_lock);
            st.worker_done = false;
        }
        st.streaming.store(1);
        try
        {
            st.worker = std::thread(sddc_usb_worker_proc, dev);
            return 0;
        }
        catch (const std::system_error&)
        {
            // No event thread: take the submitted transfers back on this one.
            st.streaming.store(0);
            st.stop.store(1);
            for (auto* transfer : st.transfers)
                if (transfer != nullptr)
                    libusb_cancel_transfer(transfer);
            st.lingering = true;
            {
                std::lock_guard<std::mutex> guard(st.done_lock);
                st.worker_done = true;
            }
            drain_stream(dev, steady::now() + kStopWait);
            send_request(dev->handle, FX3_REQ_STOP, 0, 0);
            return -2;
        }
    }
    send_request(dev->handle, FX3_REQ_STOP, 0, 0);
    free_transfers(st);
    return -2;
}

int qm_sddc_stop_rx(sddc_device* dev)
{
    if (dev == nullptr || dev->stream.streaming.load() == 0)
        return 0;
    stream_state& st = dev->stream;
    st.stop.store(1);
    for (auto* transfer : st.transfers)
        if (transfer != nullptr)
            libusb_cancel_transfer(transfer);
    // A conversion under way finishes its callbacks now; any later one sees the flag.
    {
        std::lock_guard<std::mutex> guard(dev->lock);
    }
    const bool ended = wait_worker(st, steady::now() + kStopWait);
    if (ended)
        st.worker.join();
    if (dev->handle != nullptr)
        send_request(dev->handle, FX3_REQ_STOP, 0, 0);
    // libusb may still complete what is pending: freeing it now would let it
    // write into freed memory, so it waits for the next start or for close.
    if (ended && st.pending.load() <= 0)
        free_transfers(st);
    else
        st.lingering = true;
    st.streaming.store(0);
    return 0;
}

int qm_sddc_test_ddc_real16_to_iqf32(const int16_t* samples, int sample_count, unsigned adc_rate_hz, double nco_hz,
                                     unsigned decimation, int randomized, float* output, int pair_limit)
{
    if (samples == nullptr || output == nullptr || sample_count <= 0 || pair_limit <= 0)
        return 0;
    // Decimation at least 2, rounded up to even: R = d' / 2.
    const std::uint64_t even = (std::max<std::uint64_t>(decimation, 2) + 1) / 2 * 2;
    ddc_state state{};
    state.cic_r = static_cast<std::uint32_t>(even / 2);
    const double rate = adc_rate_hz < kSlowestAdcRate ? double{kDefaultAdcRate} : static_cast<double>(adc_rate_hz);
    state.phase_step = 2.0 * std::numbers::pi * nco_hz / rate;
    state.gain = ddc_gain(state.cic_r);
    // int16 and uint16 may alias each other: the kernel reads the raw ADC words.
    return static_cast<int>(ddc_process_block(&state, reinterpret_cast<const std::uint16_t*>(samples),
                                              static_cast<unsigned>(sample_count), randomized, 0, output,
                                              static_cast<unsigned>(pair_limit)));
}

}  // extern "C"
