// The exports of quillhaven_sddc.h: listing, open and close, tuning, rates, gain
// and bias tees (streaming in sddc_stream.cpp).

#include "quillhaven_sddc.h"
#include "sddc_device.h"
#include "sddc_firmware.h"
#include "sddc_stream.h"
#include "sddc_usb.h"

#include <libusb.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

using namespace sddc;

namespace {

constexpr int kStringBuffer = 128;
// With the 200 ms pause, a receiver gets 15 × 200 ms = 3 s of waiting, plus the time each look at
// the bus takes, to come back after its firmware was loaded.
constexpr int kReopenTries = 15;
constexpr auto kReopenPause = std::chrono::milliseconds(200);
// Bounds how long one receiver that does not answer the info request can hold up
// qm_sddc_get_device_info.
constexpr unsigned kListingInfoTimeoutMs = 500;
// USB allows at most 7 tiers, so a port path fits; libusb reports an error instead of a depth when
// the array is too small.
constexpr int kMaxPortDepth = 8;

struct model_name
{
    std::uint8_t id;
    const char* name;
};

constexpr model_name kModels[] = {
    {1, "BBRF103"}, {2, "HF103"}, {3, "RX-888"}, {4, "RX-888 MkII"}, {5, "RX-999"}, {6, "RX-Lucy"}, {7, "RX-888 MkIII"},
};
constexpr const char* kUnknownModel = "SDDC FX3 SDR";
// Used by qm_sddc_open when the info reply is not 4 bytes long. A full reply carrying id 0 is kept
// as 0 and ends up as kUnknownModel.
constexpr std::uint8_t kModelWhenInfoFails = 4;

// Returns a string literal, so the pointer that qm_sddc_get_model_name hands out stays valid after
// the device is closed.
const char* name_of_model(std::uint8_t id)
{
    for (const auto& m : kModels)
        if (m.id == id)
            return m.name;
    return kUnknownModel;
}

// One preset's pair of values for the VHF path, sent as ARG_TUNER_GAIN_A and ARG_TUNER_GAIN_B.
struct gain_vhf
{
    int preset;
    std::uint16_t gain_a;
    std::uint16_t gain_b;
};
constexpr gain_vhf kVhfGains[] = {{1, 26, 13}, {2, 18, 10}, {3, 10, 7}, {4, 0, 2}};
// Taken for presets outside 1 to 4; the values equal those of preset 2.
constexpr gain_vhf kVhfGainOther = {0, 18, 10};

// One preset on the HF path. boost becomes the GPIO_HF_GAIN_BOOST bit, while the other two values
// travel as arguments of their own.
struct gain_hf
{
    int preset;
    bool boost;
    std::uint16_t attenuation;
    std::uint16_t gain;
};
// Preset 2 has no row, so it takes kHfGainOther (no boost, attenuation 10, gain 140), as does a
// number outside the table.
constexpr gain_hf kHfGains[] = {{1, true, 0, 152}, {3, false, 24, 134}, {4, false, 63, 2}};
constexpr gain_hf kHfGainOther = {0, false, 10, 140};

// Returns a reference into the table or to other, not a copy; callers may hold it because the
// tables and fallback rows here have static lifetime.
template <typename Row, std::size_t N>
const Row& row_of(const Row (&table)[N], const Row& other, int preset)
{
    for (const auto& row : table)
        if (row.preset == preset)
            return row;
    return other;
}

std::string with_number(const char* before, int n, const char* after)
{
    // The longest 32-bit int, -2147483648, takes 11 characters, so to_chars cannot run out of room
    // and its error code need not be checked.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return std::string(before) + std::string(digits, end) + after;
}

// Copies text cut to the buffer's size, terminator included; an unusable buffer
// is left alone.
void copy_out(char* buffer, int size, const std::string& text)
{
    if (buffer == nullptr || size < 1)
        return;
    // One byte is kept for the terminator: with size 5, "RX-888" is stored as "RX-8". With size 1
    // nothing is copied and the buffer becomes an empty string.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Gives an empty string both when the device has no such descriptor (index 0 in USB) and when
// reading it fails; callers put their own fallback text in its place.
std::string read_ascii(libusb_device_handle* handle, std::uint8_t index)
{
    if (index == 0)
        return {};
    unsigned char text[kStringBuffer] = {};
    const int n = libusb_get_string_descriptor_ascii(handle, index, text, kStringBuffer);
    if (n <= 0)
        return {};
    // Stops at the first NUL within the n bytes received, so a padded descriptor does not carry
    // NULs into the string.
    return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text),
                                                                     static_cast<std::size_t>(n)));
}

// Calls on_receiver(device, descriptor, number) for each receiver in libusb's
// order until it returns true; devices whose descriptor cannot be read do not count.
template <typename OnReceiver>
void walk_receivers(libusb_device** list, ssize_t count, OnReceiver on_receiver)
{
    int number = 0;
    for (ssize_t i = 0; i < count; ++i)
    {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(list[i], &desc) != 0)
            continue;
        if (!is_receiver(desc.idVendor, desc.idProduct))
            continue;
        // The number advances for receivers only: in a list of hub, receiver, mouse, receiver the
        // callback sees 0 and 1. Listing and opening both count through this function, so an index
        // means the same receiver in both while the bus is unchanged.
        if (on_receiver(list[i], desc, number++))
            return;
    }
}

// The chain of hub ports leading to a device. The bus number is left out because it may change
// when the receiver comes back at another speed.
struct port_path
{
    std::uint8_t ports[kMaxPortDepth];
    int depth;  // 0 or less: unknown
};

port_path port_path_of(libusb_device* device)
{
    port_path path{};
    // A negative libusb error is stored as the depth too, which same_port and reopen_running treat
    // as unknown.
    path.depth = libusb_get_port_numbers(device, path.ports, kMaxPortDepth);
    return path;
}

bool same_port(const port_path& a, const port_path& b)
{
    // Depth and ports must both agree: 2.1 matches neither 2 nor 2.1.3. An unknown path equals
    // nothing, not even another unknown one.
    return a.depth > 0 && a.depth == b.depth && std::memcmp(a.ports, b.ports, static_cast<std::size_t>(a.depth)) == 0;
}

// After the jump the receiver comes back running, in principle on another bus
// (SuperSpeed has its own root hub) but on the same physical port. Reopens the
// running receiver on the boot loader's port; where that port could not be read,
// the first running receiver found.
libusb_device_handle* reopen_running(libusb_context* context, const port_path& loader_port)
{
    if (loader_port.depth <= 0)
        return libusb_open_device_with_vid_pid(context, kVendorId, kProductRunning);
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    if (count < 0)
        return nullptr;
    libusb_device_handle* handle = nullptr;
    walk_receivers(list, count, [&](libusb_device* device, const libusb_device_descriptor& desc, int) {
        // A device still showing its boot loader's product id is passed over, so the result stays
        // null and qm_sddc_open tries again after its pause.
        if (desc.idProduct != kProductRunning || !same_port(port_path_of(device), loader_port))
            return false;
        if (libusb_open(device, &handle) != 0)
            handle = nullptr;
        // The port has matched, so the walk ends even if opening failed; the next attempt starts
        // from a fresh list.
        return true;
    });
    // Dropping the list's references does not invalidate the opened handle, which holds its own
    // reference to the device.
    libusb_free_device_list(list, 1);
    return handle;
}

// Sends the whole GPIO word, so callers change their bits in dev->gpio first and the other
// switches keep their state.
int send_gpio(sddc_device* dev)
{
    return send_u32(dev->handle, FX3_REQ_GPIO, dev->gpio);
}

}  // namespace

extern "C" {

int qm_sddc_get_device_count(void)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return 0;
    libusb_device** list = nullptr;
    // A negative count means no list was made. Zero still comes with an allocated list, hence the
    // separate tests for walking and freeing below.
    const ssize_t count = libusb_get_device_list(context, &list);
    int receivers = 0;
    if (count > 0)
        walk_receivers(list, count, [&](libusb_device*, const libusb_device_descriptor&, int) {
            ++receivers;
            return false;
        });
    if (count >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    return receivers;
}

int qm_sddc_get_device_info(int index, char* name, int name_size, char* serial, int serial_size)
{
    copy_out(name, name_size, {});
    copy_out(serial, serial_size, {});
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return -1;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    int result = -1;
    if (count > 0 && index >= 0)
    {
        walk_receivers(list, count, [&](libusb_device* device, const libusb_device_descriptor& desc, int number) {
            if (number != index)
                return false;
            // Set before the open is tried: a receiver that exists but cannot be opened still
            // counts as found and gets placeholder texts.
            result = 0;
            libusb_device_handle* handle = nullptr;
            if (libusb_open(device, &handle) != 0)
            {
                // Without a udev rule granting access the receiver is there but closed to us.
                copy_out(name, name_size, with_number("RX-888 / SDDC #", index + 1, " (udev rule required)"));
                // The name counts from 1 and the serial from 0: index 2 gives "RX-888 / SDDC #3
                // (udev rule required)" and "FX3-2".
                copy_out(serial, serial_size, with_number("FX3-", index, ""));
                return true;
            }
            std::string product = read_ascii(handle, desc.iProduct);
            const std::string serial_text = read_ascii(handle, desc.iSerialNumber);
            // The info request goes only to running firmware. A short reply or id 0 keeps the
            // product string read over USB.
            if (desc.idProduct == kProductRunning)
            {
                std::uint8_t reply[4] = {};
                const int n = send_request(handle, FX3_REQ_INFO, 0, 0, reply, sizeof reply, kListingInfoTimeoutMs);
                if (n == 4 && reply[0] != 0)
                    product = name_of_model(reply[0]);
            }
            else if (product.empty())
                product = "RX-888 / SDDC (FX3 Bootloader)";
            copy_out(name, name_size, product.empty() ? std::string("RX-888 / SDDC") : product);
            copy_out(serial, serial_size, serial_text.empty() ? std::string("FX3-0") : serial_text);
            libusb_close(handle);
            return true;
        });
    }
    if (count >= 0)
        libusb_free_device_list(list, 1);
    libusb_exit(context);
    return result;
}

// Finds and opens the receiver, loads firmware if needed, claims interface 0, then builds the
// record and brings the hardware in line with it. Each failing step undoes the earlier ones in
// reverse order, with the context released last.
sddc_device* qm_sddc_open(int index)
{
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0)
        return nullptr;
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    libusb_device_handle* handle = nullptr;
    std::uint16_t product = 0;
    port_path port{};
    if (count > 0 && index >= 0)
        walk_receivers(list, count, [&](libusb_device* device, const libusb_device_descriptor& desc, int number) {
            if (number != index)
                return false;
            if (libusb_open(device, &handle) != 0)
                handle = nullptr;
            product = desc.idProduct;
            // The port has to be read now: the list is freed below, and after the upload the boot
            // loader's device leaves the bus.
            port = port_path_of(device);
            return true;
        });
    if (count >= 0)
        libusb_free_device_list(list, 1);
    if (handle == nullptr)
    {
        libusb_exit(context);
        return nullptr;
    }

    if (product == kProductBootLoader)
    {
        if (!upload_firmware(handle, sddc_firmware_image, sddc_firmware_size))
        {
            libusb_close(handle);
            libusb_exit(context);
            return nullptr;
        }
        // The handle refers to the boot loader, which is gone once the firmware starts, so the
        // running receiver needs a new one.
        libusb_close(handle);
        handle = nullptr;
        for (int attempt = 0; attempt < kReopenTries && handle == nullptr; ++attempt)
        {
            // Pausing before the first look as well gives the receiver time to leave the bus and
            // enumerate again.
            std::this_thread::sleep_for(kReopenPause);
            handle = reopen_running(context, port);
        }
        if (handle == nullptr)
        {
            libusb_exit(context);
            return nullptr;
        }
    }

    // Must come before the claim, which is when libusb detaches a kernel driver. The result is
    // ignored because platforms without this feature report an error here; the claim below
    // decides.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, 0) != 0)
    {
        libusb_close(handle);
        libusb_exit(context);
        return nullptr;
    }

    const int speed = libusb_get_device_speed(libusb_get_device(handle));
    // The braces zero the plain fields, so the record starts on the HF path (vhf 0) with the
    // randomizer off. The nothrow form lets a failed allocation release the USB resources instead
    // of throwing through the C interface.
    auto* dev = new (std::nothrow) sddc_device{};
    if (dev == nullptr)
    {
        libusb_release_interface(handle, 0);
        libusb_close(handle);
        libusb_exit(context);
        return nullptr;
    }
    dev->context = context;
    dev->handle = handle;
    dev->bulk_endpoint = 0x81;
    dev->superspeed = speed >= LIBUSB_SPEED_SUPER ? 1 : 0;
    dev->adc_rate = kDefaultAdcRate;
    dev->decimation = kDefaultDecimation;
    dev->center_hz = kDefaultCenterHz;

    // Sent before anything else, since the receiver may still be streaming from a session that
    // ended without qm_sddc_close.
    send_request(handle, FX3_REQ_STOP, 0, 0);
    std::uint8_t reply[4] = {};
    dev->model_id = send_request(handle, FX3_REQ_INFO, 0, 0, reply) == 4 ? reply[0] : kModelWhenInfoFails;
    send_u32(handle, FX3_REQ_ADC_RATE, dev->adc_rate);
    // Dither is the only bit set at the start; the bias tees, the HF boost and the VHF path are
    // off. dev->dither has to agree with this bit.
    dev->gpio = GPIO_DITHER;
    dev->dither = 1;
    send_gpio(dev);
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        // With the defaults, decimation 32 gives R = 16 and an output rate of 64 MHz / 32 = 2
        // million pairs per second.
        ddc_reset(dev->ddc, dev->center_hz, dev->adc_rate, dev->decimation, false);
    }
    return dev;
}

// The order matters: streaming stops first, the bias tees go off while the handle still works, and
// memory is freed only once no transfer is pending. The caller must not use dev afterwards, even
// where the record is kept.
void qm_sddc_close(sddc_device* dev)
{
    if (dev == nullptr)
        return;
    qm_sddc_stop_rx(dev);
    if (dev->handle != nullptr)
    {
        send_request(dev->handle, FX3_REQ_STOP, 0, 0);
        dev->gpio &= ~(GPIO_BIAS_HF | GPIO_BIAS_VHF);
        send_gpio(dev);
    }
    if (!drain_stream(dev, std::chrono::steady_clock::now() + kCloseDrain))
    {
        // libusb still holds transfers that point into this record: it stays, with
        // its handle and context, rather than be written after it was freed.
        abandon_stream(dev);
        return;
    }
    if (dev->handle != nullptr)
    {
        // libusb needs the interface released before the handle is closed, and the handle closed
        // before its context ends.
        libusb_release_interface(dev->handle, 0);
        libusb_close(dev->handle);
        dev->handle = nullptr;
    }
    if (dev->context != nullptr)
        libusb_exit(dev->context);
    delete dev;
}

const char* qm_sddc_get_model_name(sddc_device* dev)
{
    return dev == nullptr ? "RX-888" : name_of_model(dev->model_id);
}

int qm_sddc_is_superspeed(sddc_device* dev)
{
    return dev == nullptr ? 0 : dev->superspeed;
}

int qm_sddc_set_rates(sddc_device* dev, unsigned adc_rate_hz, unsigned decimation)
{
    if (dev == nullptr)
        return -1;
    std::uint32_t rate = adc_rate_hz;
    // Too low a rate goes to 32 MHz, not to the 16 MHz limit: 10 MHz becomes 32 MHz, while 200 MHz
    // becomes 128 MHz.
    if (rate < 16000000)
        rate = 32000000;
    else if (rate > 128000000)
        rate = 128000000;
    // ddc_reset halves this into R, so it must be even and at least 4: 0 to 4 give 4, 5 gives 6,
    // and 7 gives 8.
    std::uint32_t dec = decimation < 5 ? 4 : decimation;
    // Made even by raising; the largest odd value cannot go up, so it goes down.
    if (dec % 2 != 0)
        dec = dec == UINT32_MAX ? dec - 1 : dec + 1;
    std::uint32_t previous = 0;
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        previous = dev->adc_rate;
        dev->adc_rate = rate;
        dev->decimation = dec;
        // Clears the filters and the NCO phase on every call, even with unchanged rates, because
        // old integrator and comb values do not fit a new R.
        ddc_reset(dev->ddc, dev->center_hz, rate, dec, dev->vhf != 0);
    }
    // Sent after the lock is released, so the event thread does not wait on a USB request, and
    // skipped when only the decimation changed.
    if (rate != previous && dev->handle != nullptr)
        send_u32(dev->handle, FX3_REQ_ADC_RATE, rate);
    return 0;
}

int qm_sddc_set_center_freq(sddc_device* dev, uint64_t frequency_hz)
{
    if (dev == nullptr)
        return -1;
    const std::uint64_t f = frequency_hz < kLowestCenterHz ? kLowestCenterHz : frequency_hz;
    // The HF path reaches to 1 MHz below half the ADC rate. At 64 MHz the threshold is 31 MHz: 30
    // MHz stays on HF, 31 MHz goes to VHF.
    const std::int64_t threshold = std::int64_t{dev->adc_rate / 2} - 1000000;
    // Capping at INT64_MAX keeps the cast from turning a huge frequency negative, which would
    // select HF.
    const int want_vhf = static_cast<std::int64_t>(std::min<std::uint64_t>(f, INT64_MAX)) >= threshold ? 1 : 0;
    // The path is switched only when it changes, so retuning within VHF does not initialise the
    // tuner again.
    if (want_vhf != dev->vhf)
    {
        if (want_vhf)
        {
            dev->gpio |= GPIO_VHF_PATH;
            if (dev->handle != nullptr)
            {
                // The HF attenuation is raised to 63, the largest value in kHfGains, before the
                // GPIO word moves the path to the tuner.
                set_arg(dev->handle, ARG_HF_ATTENUATION, 63);
                send_gpio(dev);
                set_arg(dev->handle, ARG_HF_GAIN, 131);
                send_u32(dev->handle, FX3_REQ_TUNER_INIT, kTunerReferenceHz);
            }
        }
        else
        {
            dev->gpio &= ~GPIO_VHF_PATH;
            if (dev->handle != nullptr)
            {
                // The tuner goes to standby before the GPIO word switches back to HF.
                send_request(dev->handle, FX3_REQ_TUNER_STANDBY, 0, 0);
                send_gpio(dev);
            }
        }
        // The event thread reads the flag under the lock.
        std::lock_guard<std::mutex> guard(dev->lock);
        dev->vhf = want_vhf;
    }
    // On VHF the tuner does the tuning, after any initialisation above. On HF no request is sent
    // and the NCO alone follows the frequency.
    if (dev->vhf && dev->handle != nullptr)
        send_u64(dev->handle, FX3_REQ_TUNER_TUNE, f);
    {
        std::lock_guard<std::mutex> guard(dev->lock);
        dev->center_hz = f;
        // Only the step changes; filters and phase carry on, so retuning does not restart the
        // down-converter. On VHF the step depends on the fixed IF and not on f.
        dev->ddc.phase_step = ddc_phase_step(f, dev->adc_rate, dev->vhf != 0);
    }
    return 0;
}

int qm_sddc_set_gain_preset(sddc_device* dev, int preset)
{
    if (dev == nullptr)
        return -1;
    // The same preset number means different settings on each path, and the path in use decides.
    // The preset itself is not stored in the record.
    if (dev->vhf)
    {
        const gain_vhf& g = row_of(kVhfGains, kVhfGainOther, preset);
        if (dev->handle != nullptr)
        {
            set_arg(dev->handle, ARG_TUNER_GAIN_A, g.gain_a);
            set_arg(dev->handle, ARG_TUNER_GAIN_B, g.gain_b);
        }
        return 0;
    }
    const gain_hf& g = row_of(kHfGains, kHfGainOther, preset);
    // The bit is updated even without a handle, so the record keeps the choice. Preset 1 sets the
    // boost; the other HF rows clear it.
    dev->gpio = g.boost ? dev->gpio | GPIO_HF_GAIN_BOOST : dev->gpio & ~GPIO_HF_GAIN_BOOST;
    if (dev->handle != nullptr)
    {
        send_gpio(dev);
        set_arg(dev->handle, ARG_HF_ATTENUATION, g.attenuation);
        set_arg(dev->handle, ARG_HF_GAIN, g.gain);
    }
    return 0;
}

int qm_sddc_set_bias_tee(sddc_device* dev, int on)
{
    if (dev == nullptr)
        return -1;
    // Both bits are cleared first, so at most one tee is on and a call made after a path change
    // also switches off the other path's tee.
    dev->gpio &= ~(GPIO_BIAS_HF | GPIO_BIAS_VHF);
    if (on)
        dev->gpio |= dev->vhf ? GPIO_BIAS_VHF : GPIO_BIAS_HF;
    return dev->handle == nullptr ? -1 : send_gpio(dev);
}

int qm_sddc_set_adc_options(sddc_device* dev, int dither, int randomizer)
{
    if (dev == nullptr)
        return -1;
    {
        // The event thread reads the randomizer flag while converting, so the flags change under
        // the lock; the USB request below is sent after it is released.
        std::lock_guard<std::mutex> guard(dev->lock);
        dev->dither = dither != 0;
        dev->randomizer = randomizer != 0;
        dev->gpio &= ~(GPIO_DITHER | GPIO_RANDOMIZER);
        if (dev->dither)
            dev->gpio |= GPIO_DITHER;
        if (dev->randomizer)
            dev->gpio |= GPIO_RANDOMIZER;
    }
    return dev->handle == nullptr ? -1 : send_gpio(dev);
}

}  // extern "C"
