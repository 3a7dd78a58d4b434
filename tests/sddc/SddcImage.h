#ifndef SDDC_TEST_IMAGE_H
#define SDDC_TEST_IMAGE_H

// A synthetic FX3 boot image in the documented layout: "CY", control byte, type
// 0xB0, four sections of 146 220 payload bytes in all (38 chunks of at most 4096),
// the end record with the entry point, a checksum. Its bytes are a pattern, not a
// program. Variants break one rule each.

#include <cstdint>
#include <string>
#include <vector>

namespace SddcTest {

struct ImageSection
{
    std::uint32_t address;
    std::uint32_t bytes;
};

inline constexpr ImageSection kImageSections[] = {
    {0x40000000, 40964}, {0x40013000, 40960}, {0x4002E000, 36868}, {0x7FFFC000, 27428}};
inline constexpr std::uint32_t kImageEntry = 0x40000124;

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint8_t image_byte(std::size_t section, std::size_t offset)
{
    return static_cast<std::uint8_t>(offset * 7 + offset / 251 + section * 31);
}

// variant: "good", "badsig", "badtype", "truncated" (cut inside the last
// section), "lying" (a length past the end), "noend" (no end record).
inline std::vector<std::uint8_t> make_image(const std::string& variant = "good")
{
    std::vector<std::uint8_t> out = {'C', 'Y', 0x1C, 0xB0};
    if (variant == "badsig")
        out[1] = 'Z';
    if (variant == "badtype")
        out[3] = 0xB1;
    std::uint32_t sum = 0;
    for (std::size_t s = 0; s < std::size(kImageSections); ++s)
    {
        const auto& section = kImageSections[s];
        put_u32(out, variant == "lying" && s == 3 ? section.bytes / 4 + 1024 : section.bytes / 4);
        put_u32(out, section.address);
        for (std::uint32_t i = 0; i < section.bytes; ++i)
            out.push_back(image_byte(s, i));
    }
    if (variant == "truncated")
        return std::vector<std::uint8_t>(out.begin(), out.end() - 1000);
    if (variant == "lying")
        return out;
    if (variant != "noend")
    {
        put_u32(out, 0);
        put_u32(out, kImageEntry);
    }
    for (std::size_t i = 4; i + 4 <= out.size(); i += 4)
        sum += std::uint32_t{out[i]} | std::uint32_t{out[i + 1]} << 8 | std::uint32_t{out[i + 2]} << 16 |
               std::uint32_t{out[i + 3]} << 24;
    put_u32(out, sum);
    return out;
}

}  // namespace SddcTest

#endif
