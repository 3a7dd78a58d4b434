#pragma once
// The program's number rules that need no Qt, shared by the program and the
// companions: halves round to the even neighbour, and a clamp that gives lo whenever
// the value is below lo (even when the bounds cross).
#include <cstdint>

namespace Dsp::Round {

// Nearest integer, halves to even (7074.5 -> 7074, 7073.5 -> 7074). NaN gives 0;
// values beyond the 64-bit range saturate.
std::int64_t RoundHalfEven(double AValue) noexcept;

// lo when AValue < ALo, else hi when AValue > AHi, else AValue.
template <typename T>
constexpr T ClampLo(T AValue, T ALo, T AHi) noexcept
{
    if (AValue < ALo)
        return ALo;
    if (AValue > AHi)
        return AHi;
    return AValue;
}

} // namespace Dsp::Round
