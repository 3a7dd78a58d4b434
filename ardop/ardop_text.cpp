/*
 * Small text helpers: splitting at a character, reading decimal numbers, cutting to a buffer size
 * and converting hex both ways. The two public number readers share ReadNumber, which moves a
 * position past what it consumed; the strict one then compares that position with the text's
 * length, the lenient one ignores it.
 */
#include "ardop_text.h"

#include <algorithm>
#include <climits>

namespace Ardop {

std::optional<std::string> strlop(std::string& AText, char AChar)
{
    const auto at = AText.find(AChar);
    if (at == std::string::npos)
        return std::nullopt;
    // Copied before AText is shortened. "A=1=2" split at '=' leaves "A" and returns "1=2"; an
    // AChar in last place returns an empty string, not nothing.
    std::string rest = AText.substr(at + 1);
    AText.resize(at);
    return rest;
}

namespace {

bool IsSpace(char C)
{
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return C == ' ' || (C >= '\t' && C <= '\r');
}

// Reads an optional sign and digits from AText at AAt; false when no digit came.
bool ReadNumber(std::string_view AText, std::size_t& AAt, long& AValue)
{
    while (AAt < AText.size() && IsSpace(AText[AAt]))
        ++AAt;
    bool negative = false;
    if (AAt < AText.size() && (AText[AAt] == '+' || AText[AAt] == '-'))
        negative = AText[AAt++] == '-';
    const std::size_t digitsAt = AAt;
    long v = 0;
    bool overflow = false;
    while (AAt < AText.size() && AText[AAt] >= '0' && AText[AAt] <= '9') {
        const int d = AText[AAt++] - '0';
        // Tests before multiplying, as signed overflow is undefined. After an overflow the digits
        // are still consumed, so AAt ends behind the whole number.
        if (!overflow && v > (LONG_MAX - d) / 10)
            overflow = true;
        if (!overflow)
            v = v * 10 + d;
    }
    if (overflow)
        v = negative ? LONG_MIN : LONG_MAX;
    else if (negative)
        v = -v;
    AValue = AAt > digitsAt ? v : 0;
    return AAt > digitsAt;
}

} // namespace

bool try_parse_long(std::string_view AText, long& AValue)
{
    std::size_t at = 0;
    const bool read = ReadNumber(AText, at, AValue);
    // A trailing blank makes this false; a number out of range is still accepted, with AValue
    // saturated.
    return read && at == AText.size();
}

long LeadingNumber(std::string_view AText)
{
    std::size_t at = 0;
    long v = 0;
    ReadNumber(AText, at, v);
    return v;
}

std::string CutTo(std::string_view AText, std::size_t ACapacity)
{
    if (ACapacity == 0)
        return {};
    return std::string(AText.substr(0, std::min(AText.size(), ACapacity - 1)));
}

std::size_t ParseHexBytes(std::string_view AText, std::uint8_t* AOut, std::size_t ACapacity, bool AUpperOnly)
{
    auto nibble = [AUpperOnly](char C) -> int {
        if (C >= '0' && C <= '9')
            return C - '0';
        if (C >= 'A' && C <= 'F')
            return C - 'A' + 10;
        if (!AUpperOnly && C >= 'a' && C <= 'f')
            return C - 'a' + 10;
        return -1;
    };
    std::size_t n = 0;
    // Needs a full pair, so "ABC" yields the single byte 0xAB.
    for (std::size_t i = 0; i + 1 < AText.size() && n < ACapacity; i += 2) {
        const int hi = nibble(AText[i]), lo = nibble(AText[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        AOut[n++] = std::uint8_t(hi << 4 | lo);
    }
    return n;
}

std::string HexUpper(const std::uint8_t* AData, std::size_t ASize)
{
    static constexpr char KDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(ASize * 2);
    for (std::size_t i = 0; i < ASize; ++i) {
        out += KDigits[AData[i] >> 4];
        out += KDigits[AData[i] & 15];
    }
    return out;
}

} // namespace Ardop
