#pragma once
// Number conventions shared by the whole program: rounding halves to the even
// neighbour, a clamp that gives lo whenever the value is below lo (even when the
// bounds cross), and locale-independent number texts.
#include "Dsp.Round.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Model::Numbers {

// Nearest integer, halves to even (7074.5 -> 7074, 7073.5 -> 7074). NaN gives 0;
// values beyond the 64-bit range saturate.
using Dsp::Round::RoundHalfEven;

inline int RoundHalfEvenInt(double AValue) noexcept
{
    const std::int64_t r = RoundHalfEven(AValue);
    if (r > INT32_MAX)
        return INT32_MAX;
    if (r < INT32_MIN)
        return INT32_MIN;
    return int(r);
}

// lo when AValue < ALo, else hi when AValue > AHi, else AValue.
using Dsp::Round::ClampLo;

// Invariant-format number texts (decimal point ".", no grouping); FormatFixed
// rounds halves to the even neighbour at its last decimal.
QString FormatFixed(double AValue, int ADecimals);
QString FormatInt(std::int64_t AValue);

// Invariant-format parsing of the whole trimmed text; nullopt when it is not a number.
std::optional<double> ParseDouble(std::string_view AText) noexcept;
std::optional<double> ParseDouble(const QString& AText) noexcept;
std::optional<std::int64_t> ParseInt64(std::string_view AText) noexcept;
std::optional<std::int64_t> ParseInt64(const QString& AText) noexcept;

} // namespace Model::Numbers
