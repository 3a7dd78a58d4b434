#ifndef SDDC_USB_H
#define SDDC_USB_H

// The receiver's vendor requests: one table of (code, direction, data, time-out)
// walked by one send routine, so every request goes out the same way.

#include <cstddef>
#include <cstdint>

struct libusb_device_handle;

namespace sddc {

inline constexpr std::uint16_t kVendorId = 0x04B4;
inline constexpr std::uint16_t kProductRunning = 0x00F1;
inline constexpr std::uint16_t kProductBootLoader = 0x00F3;

// A receiver runs either its boot loader (0x00F3) or the streaming firmware
// (0x00F1): bit 1 of the product id tells them apart.
constexpr bool is_receiver(std::uint16_t vendor, std::uint16_t product)
{
    return vendor == kVendorId && (product & ~std::uint16_t{2}) == kProductRunning;
}

enum fx3_request : std::uint8_t
{
    FX3_REQ_FW_WRITE,
    FX3_REQ_FW_JUMP,
    FX3_REQ_START,
    FX3_REQ_STOP,
    FX3_REQ_INFO,
    FX3_REQ_GPIO,
    FX3_REQ_ADC_RATE,
    FX3_REQ_TUNER_INIT,
    FX3_REQ_TUNER_TUNE,
    FX3_REQ_SET_ARG,
    FX3_REQ_TUNER_STANDBY,
};

// Data of a request: a fixed size, or kAnyLength for what the caller passes.
inline constexpr int kAnyLength = -1;

struct fx3_request_spec
{
    fx3_request id;
    std::uint8_t code;
    bool in;
    int data_length;  // the byte 0x00 where the receiver wants one dummy byte
    unsigned timeout_ms;
};

inline constexpr fx3_request_spec kRequests[] = {
    {FX3_REQ_FW_WRITE, 0xA0, false, kAnyLength, 2000},
    {FX3_REQ_FW_JUMP, 0xA0, false, 0, 1000},
    {FX3_REQ_START, 0xAA, false, 1, 1000},
    {FX3_REQ_STOP, 0xAB, false, 1, 1000},
    {FX3_REQ_INFO, 0xAC, true, 4, 1000},
    {FX3_REQ_GPIO, 0xAD, false, 4, 1000},
    {FX3_REQ_ADC_RATE, 0xB2, false, 4, 1000},
    {FX3_REQ_TUNER_INIT, 0xB4, false, 4, 1000},
    {FX3_REQ_TUNER_TUNE, 0xB5, false, 8, 1000},
    {FX3_REQ_SET_ARG, 0xB6, false, 1, 1000},
    {FX3_REQ_TUNER_STANDBY, 0xB8, false, 1, 1000},
};

// Argument ids of FX3_REQ_SET_ARG (value in wValue, id in wIndex).
enum fx3_arg : std::uint16_t
{
    ARG_TUNER_GAIN_A = 1,
    ARG_TUNER_GAIN_B = 2,
    ARG_HF_ATTENUATION = 10,
    ARG_HF_GAIN = 11,
};

// GPIO word bits.
inline constexpr std::uint32_t GPIO_DITHER = 0x40;
inline constexpr std::uint32_t GPIO_RANDOMIZER = 0x80;
inline constexpr std::uint32_t GPIO_BIAS_HF = 0x100;
inline constexpr std::uint32_t GPIO_BIAS_VHF = 0x200;
inline constexpr std::uint32_t GPIO_VHF_PATH = 0x8000;
inline constexpr std::uint32_t GPIO_HF_GAIN_BOOST = 0x10000;

// Sends one request. data may be null for the fixed one-byte requests; length is
// used only where the table says kAnyLength. timeout_ms 0 takes the table's.
// Returns libusb's result: bytes moved, or a negative error.
int send_request(libusb_device_handle* handle, fx3_request request, std::uint16_t value, std::uint16_t index,
                 std::uint8_t* data = nullptr, std::size_t length = 0, unsigned timeout_ms = 0);
int send_u32(libusb_device_handle* handle, fx3_request request, std::uint32_t value);
int send_u64(libusb_device_handle* handle, fx3_request request, std::uint64_t value);
int set_arg(libusb_device_handle* handle, fx3_arg id, std::uint16_t value);

}  // namespace sddc

#endif
