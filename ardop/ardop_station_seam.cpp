/*
 * Adapts the fixed-buffer station and locator codecs to std::string callers; the single-value
 * parsers decode into a local record and copy its text out only on success, so a refused text
 * leaves the caller's string as it was.
 */
#include "ardop_station_seam.h"

#include "ardop_stationid.h"

#include <string>

namespace Ardop::StationSeam {

int ParseStationId(std::string_view AText, std::string& ADisplay)
{
    StationId id;
    const int rc = stationid_from_str_slice(AText.data(), AText.size(), id);
    if (rc == 0)
        ADisplay = id.str;
    return rc;
}

std::string StationIdErrorText(int ACode)
{
    return stationid_strerror(ACode);
}

int ParseStationIdList(std::string_view AText, std::size_t AMax, std::vector<std::string>& AList)
{
    AList.clear();
    // The codec fills slots in place and stops after AMax of them; text beyond that goes unread
    // and the result is still 0.
    std::vector<StationId> ids(AMax);
    std::size_t count = 0;
    // The codec reads up to a NUL: the text is copied so it has one.
    const std::string text(AText);
    const int rc = stationid_from_str_to_array(text.c_str(), ids.data(), AMax, count);
    for (std::size_t i = 0; i < count; ++i)
        AList.emplace_back(ids[i].str);
    return rc;
}

int ParseLocator(std::string_view AText, std::string& AGrid)
{
    // The codec also answers 0 for empty text but leaves loc untouched, so going on would
    // overwrite AGrid.
    if (AText.empty())
        return 0;
    Locator loc;
    const int rc = locator_from_str_slice(AText.data(), AText.size(), loc);
    if (rc == 0)
        AGrid = loc.grid;
    return rc;
}

std::string LocatorErrorText(int ACode)
{
    return locator_strerror(ACode);
}

bool IsUtf8(const void* AData, std::size_t ALen)
{
    return utf8_check(static_cast<const std::uint8_t*>(AData), ALen) == nullptr;
}

} // namespace Ardop::StationSeam
