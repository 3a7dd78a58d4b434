#include "sddc_firmware.h"

#include "sddc_usb.h"

#include <algorithm>

namespace sddc {

bool upload_firmware(libusb_device_handle* handle, const std::uint8_t* image, std::size_t size)
{
    if (!image_is_valid(image, size))
        return false;
    std::uint32_t entry = 0;
    bool ok = true;
    // libusb takes a writable buffer even for an outgoing transfer.
    std::uint8_t chunk[kFirmwareChunk];
    walk_image(image, size, entry, [&](const fx3_section& section) {
        for (std::size_t done = 0; ok && done < section.length; done += kFirmwareChunk)
        {
            const std::size_t n = std::min(kFirmwareChunk, section.length - done);
            std::copy_n(image + section.offset + done, n, chunk);
            const std::uint32_t target = section.address + static_cast<std::uint32_t>(done);
            const int rc = send_request(handle, FX3_REQ_FW_WRITE, static_cast<std::uint16_t>(target & 0xFFFF),
                                        static_cast<std::uint16_t>(target >> 16), chunk, n);
            ok = rc >= 0;
        }
    });
    if (!ok)
        return false;
    // The receiver jumps and leaves the bus at once: the answer may never come.
    send_request(handle, FX3_REQ_FW_JUMP, static_cast<std::uint16_t>(entry & 0xFFFF),
                 static_cast<std::uint16_t>(entry >> 16));
    return true;
}

}  // namespace sddc
