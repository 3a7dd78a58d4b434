#ifndef SDDC_DEVICE_H
#define SDDC_DEVICE_H

// The record behind a handle of quillhaven_sddc.h, and its down-converter state.

#include "quillhaven_sddc.h"
#include "sddc_ddc.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace sddc {

inline constexpr std::uint32_t kTunerReferenceHz = 16000000;
inline constexpr std::uint64_t kLowestCenterHz = 10000;
inline constexpr std::uint32_t kDefaultAdcRate = 64000000;
inline constexpr std::uint32_t kDefaultDecimation = 32;
inline constexpr std::uint64_t kDefaultCenterHz = 14074000;

inline constexpr int kTransfers = 16;
inline constexpr int kTransferBytes = 131072;
inline constexpr unsigned kTransferTimeoutMs = 2000;

// The streaming part of a record. The three flags are atomic; callback and user
// are written under the device lock before any transfer is submitted. A stop
// that has to give up waiting leaves the set "lingering": its transfers and
// buffers stay allocated until libusb has returned every one of them.
struct stream_state
{
    std::atomic<int> streaming{0};
    std::atomic<int> stop{0};
    std::atomic<int> pending{0};
    std::thread worker;
    std::mutex done_lock;
    std::condition_variable done_signal;
    bool worker_done = false;  // under done_lock
    bool lingering = false;
    sddc_iq_cb callback = nullptr;
    void* user = nullptr;
    libusb_transfer* transfers[kTransfers] = {};
    std::uint16_t* buffers[kTransfers] = {};  // kTransferBytes each
    float output[2 * kMaxPairsPerBlock] = {};
};

}  // namespace sddc

struct sddc_device
{
    libusb_context* context;
    libusb_device_handle* handle;
    std::uint8_t bulk_endpoint;
    int superspeed;
    std::uint8_t model_id;
    std::uint32_t gpio;
    std::uint32_t adc_rate;
    std::uint32_t decimation;
    std::uint64_t center_hz;
    int vhf;
    int randomizer;
    int dither;
    // Guards the down-converter state, the two ADC flags and the VHF flag (which the
    // conversion reads) against the event thread.
    std::mutex lock;
    sddc::ddc_state ddc;
    sddc::stream_state stream;
};

#endif
