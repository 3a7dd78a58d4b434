#pragma once
// Bounds for frequencies that come from outside (a rigctld client, typed text,
// a stored setting) and the saturating sum their helpers add offsets with.
#include <cstdint>

namespace Model::Numbers {

// The highest frequency taken from outside: 1 THz, far above any radio and far
// enough below the 64-bit limit that offsets and steps added to it cannot overflow.
inline constexpr std::int64_t kMaxFrequencyHz = 1'000'000'000'000;

// A + B, held at the 64-bit limits instead of overflowing.
constexpr std::int64_t SaturatingAdd(std::int64_t A, std::int64_t B) noexcept
{
    if (B > 0 && A > INT64_MAX - B)
        return INT64_MAX;
    if (B < 0 && A < INT64_MIN - B)
        return INT64_MIN;
    return A + B;
}

} // namespace Model::Numbers
