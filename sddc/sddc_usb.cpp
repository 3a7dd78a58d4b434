/*
 * Sends the receiver's vendor requests as libusb control transfers, with direction, code, data
 * size and time-out taken from kRequests. The integer and argument helpers only lay out their
 * values and go through send_request, which hands back libusb's result. Nothing is kept between
 * calls, and each call blocks until its transfer ends or times out.
 */
#include "sddc_usb.h"

#include <libusb.h>

namespace sddc {

namespace {

// Vendor requests to the device: 0x40 out, 0xC0 in.
constexpr std::uint8_t kTypeOut = int{LIBUSB_REQUEST_TYPE_VENDOR} | int{LIBUSB_RECIPIENT_DEVICE} | int{LIBUSB_ENDPOINT_OUT};
constexpr std::uint8_t kTypeIn = int{LIBUSB_REQUEST_TYPE_VENDOR} | int{LIBUSB_RECIPIENT_DEVICE} | int{LIBUSB_ENDPOINT_IN};
static_assert(kTypeOut == 0x40 && kTypeIn == 0xC0);

// Searches by id because FX3_REQ_FW_WRITE and FX3_REQ_FW_JUMP share the code 0xA0.
constexpr const fx3_request_spec& spec_of(fx3_request request)
{
    for (const auto& spec : kRequests)
        if (spec.id == request)
            return spec;
    return kRequests[0];
}

// Shifting gives the same bytes on any host: 0x01020304 in 4 bytes becomes 04 03 02 01.
void put_le(std::uint8_t* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int send_request(libusb_device_handle* handle, fx3_request request, std::uint16_t value, std::uint16_t index,
                 std::uint8_t* data, std::size_t length, unsigned timeout_ms)
{
    if (handle == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;
    const fx3_request_spec& spec = spec_of(request);
    std::uint8_t dummy[8] = {};
    if (spec.data_length != kAnyLength)
    {
        // The table's size replaces the caller's length, so a non-null data must hold that many
        // bytes; dummy's 8 cover the largest fixed size.
        length = static_cast<std::size_t>(spec.data_length);
        if (data == nullptr)
            data = dummy;
    }
    // wLength has 16 bits: without this check a length of 0x10000 would be cast to 0.
    if (length > 0xFFFF)
        return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_control_transfer(handle, spec.in ? kTypeIn : kTypeOut, spec.code, value, index,
                                   length > 0 ? data : nullptr, static_cast<std::uint16_t>(length),
                                   timeout_ms != 0 ? timeout_ms : spec.timeout_ms);
}

int send_u32(libusb_device_handle* handle, fx3_request request, std::uint32_t value)
{
    std::uint8_t bytes[4];
    put_le(bytes, value, 4);
    return send_request(handle, request, 0, 0, bytes);
}

int send_u64(libusb_device_handle* handle, fx3_request request, std::uint64_t value)
{
    std::uint8_t bytes[8];
    put_le(bytes, value, 8);
    return send_request(handle, request, 0, 0, bytes);
}

// The one data byte this request carries comes from dummy, as 0x00.
int set_arg(libusb_device_handle* handle, fx3_arg id, std::uint16_t value)
{
    return send_request(handle, FX3_REQ_SET_ARG, value, id);
}

}  // namespace sddc
