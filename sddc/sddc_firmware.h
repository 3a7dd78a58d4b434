#ifndef SDDC_FIRMWARE_H
#define SDDC_FIRMWARE_H

// The FX3 boot image and its upload through the boot loader. The image is
// "CY", a control byte, the type byte, then sections (u32 length in 32-bit words,
// u32 load address, the bytes) up to a record of length 0 whose address is the
// entry point; a checksum follows that nobody sends.

#include <cstddef>
#include <cstdint>

struct libusb_device_handle;

// The image built into the library: empty unless the build was given one.
extern const unsigned char sddc_firmware_image[];
extern const std::size_t sddc_firmware_size;

namespace sddc {

inline constexpr std::size_t kFirmwareChunk = 4096;

struct fx3_section
{
    std::uint32_t address;
    std::size_t offset;  // of the section's bytes in the image
    std::size_t length;  // in bytes
};

// Walks the image's headers: calls on_section for each section and returns true
// with the entry point when every section lies inside the image and an end
// record is there. Nothing outside [image, image + size) is read.
template <typename OnSection>
bool walk_image(const std::uint8_t* image, std::size_t size, std::uint32_t& entry, OnSection on_section)
{
    auto u32_at = [image](std::size_t at) {
        return std::uint32_t{image[at]} | std::uint32_t{image[at + 1]} << 8 | std::uint32_t{image[at + 2]} << 16 |
               std::uint32_t{image[at + 3]} << 24;
    };
    if (image == nullptr || size < 4 || image[0] != 'C' || image[1] != 'Y')
        return false;
    std::size_t at = 4;
    while (size - at >= 8)
    {
        const std::uint64_t length = std::uint64_t{u32_at(at)} * 4;
        const std::uint32_t address = u32_at(at + 4);
        at += 8;
        if (length == 0)
        {
            entry = address;
            return true;
        }
        if (length > size - at)
            return false;
        on_section(fx3_section{address, at, static_cast<std::size_t>(length)});
        at += static_cast<std::size_t>(length);
    }
    return false;
}

inline bool image_is_valid(const std::uint8_t* image, std::size_t size)
{
    std::uint32_t entry = 0;
    return walk_image(image, size, entry, [](const fx3_section&) {});
}

// Writes every section in chunks of at most 4096 bytes, then the jump to the
// entry point. False when the image is malformed (nothing is sent then) or a
// write fails.
bool upload_firmware(libusb_device_handle* handle, const std::uint8_t* image, std::size_t size);

}  // namespace sddc

#endif
