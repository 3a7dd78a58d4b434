#include "ardop_station_seam.h"

namespace Ardop::StationSeam {

namespace {

// Callsign (7) and SSID (2) with their "-".
constexpr std::size_t KStationTextMax = 10;
constexpr std::size_t KLocatorTextMax = 8;

} // namespace

int ParseStationId(std::string_view AText, std::string& ADisplay)
{
    if (AText.empty())
        return 3;
    if (AText.size() > KStationTextMax)
        return 1;
    ADisplay = std::string(AText);
    return 0;
}

std::string StationIdErrorText(int ACode)
{
    switch (ACode) {
    case 1: return "maximum length exceeded or unsupported format";
    case 2: return "callsign uses unsupported characters";
    case 3: return "callsign too short";
    case 4: return "callsign too long";
    case 5: return "SSID unsupported or too long";
    default: return "unknown error";
    }
}

int ParseStationIdList(std::string_view AText, std::size_t AMax, std::vector<std::string>& AList)
{
    AList.clear();
    std::size_t at = 0;
    while (at < AText.size() && AList.size() < AMax) {
        const auto start = AText.find_first_not_of(" \t\n\v\f\r,", at);
        if (start == std::string_view::npos)
            break;
        auto end = AText.find_first_of(" \t\n\v\f\r,", start);
        if (end == std::string_view::npos)
            end = AText.size();
        std::string one;
        if (const int rc = ParseStationId(AText.substr(start, end - start), one))
            return rc;
        AList.push_back(std::move(one));
        at = end;
    }
    return 0;
}

int ParseLocator(std::string_view AText, std::string& AGrid)
{
    if (AText.size() > KLocatorTextMax)
        return 1;
    if (!AText.empty())
        AGrid = std::string(AText);
    return 0;
}

std::string LocatorErrorText(int ACode)
{
    switch (ACode) {
    case 1: return "length exceeded";
    case 2: return "locator must be 2, 4, 6, or 8 characters";
    case 3: return "locator uses invalid characters";
    case 4: return "locator has invalid field (first pair)";
    case 5: return "locator has invalid square (second pair)";
    case 6: return "locator has invalid subsquare (third pair)";
    case 7: return "locator has invalid extended square (fourth pair)";
    default: return "unknown error";
    }
}

bool IsUtf8(const void* AData, std::size_t ALen)
{
    // Plain ASCII only until the codec's full check is in.
    const auto* p = static_cast<const unsigned char*>(AData);
    for (std::size_t i = 0; i < ALen; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

} // namespace Ardop::StationSeam
