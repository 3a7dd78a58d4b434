#pragma once
// Small text rules every part of the TNC shares.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ardop {

// Splits AText at the first AChar: AText keeps what comes before it, the result is
// the rest; nothing (AText unchanged) when AChar does not occur.
std::optional<std::string> strlop(std::string& AText, char AChar);

// A decimal number that is the whole of AText (leading blanks and a sign allowed);
// AValue receives what was read in any case (0 when nothing was).
bool try_parse_long(std::string_view AText, long& AValue);

// atoi's reading: leading blanks, a sign, digits; 0 when there are none. Saturates.
long LeadingNumber(std::string_view AText);

// AText cut to ACapacity - 1 characters (a buffer of ACapacity bytes with its NUL).
std::string CutTo(std::string_view AText, std::size_t ACapacity);

// Hex text, two characters per byte (first the high nibble) into at most ACapacity
// bytes; an odd last character is not used. AUpperOnly: only "0"-"9" and "A"-"F"
// are digits. The conversion stops at the first character that is not a digit.
std::size_t ParseHexBytes(std::string_view AText, std::uint8_t* AOut, std::size_t ACapacity, bool AUpperOnly);

// The bytes as two upper-case hex digits each.
std::string HexUpper(const std::uint8_t* AData, std::size_t ASize);

} // namespace Ardop
