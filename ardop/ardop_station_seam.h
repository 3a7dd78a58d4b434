#pragma once
// What the host commands need of the station codecs (callsigns with SSID, locators,
// UTF-8 checks), in the host link's terms: texts in, normalised texts and error codes
// out, over ardop_stationid.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Ardop::StationSeam {

// A callsign with optional SSID: 0 with ADisplay its normalised display form, else
// an error code for StationIdErrorText.
int ParseStationId(std::string_view AText, std::string& ADisplay);
std::string StationIdErrorText(int ACode);
// Up to AMax callsigns separated by blanks or commas; stops at the first error
// (returned, AList holding those read before it).
int ParseStationIdList(std::string_view AText, std::size_t AMax, std::vector<std::string>& AList);
// A Maidenhead locator: 0 with AGrid its normalised text (empty text: 0, AGrid
// unchanged), else an error code for LocatorErrorText.
int ParseLocator(std::string_view AText, std::string& AGrid);
std::string LocatorErrorText(int ACode);
// True when the bytes are well-formed UTF-8.
bool IsUtf8(const void* AData, std::size_t ALen);

} // namespace Ardop::StationSeam
