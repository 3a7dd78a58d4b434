#pragma once
// The solar and HF propagation report: its starting value, the HamQSL solar XML
// reader, the report built from the NOAA SWPC summaries when that feed fails,
// and the cache text kept in the settings store. Pure functions; the current
// time is passed in.
#include "Model.SolarReport.h"

#include <QDateTime>
#include <QString>

#include <array>

namespace Model::SolarWeather {

using Model::SolarReport::TSolarBandCondition;
using Model::SolarReport::TSolarWeatherReport;

// Not valid, "--" indices, "WAITING", "Band Closed", "Fetching solar telemetry...",
// the four band ranges with "--" conditions.
TSolarWeatherReport CreateDefaultReport();

// Inner text of the first <AName ...>...</AName> (tag matched ignoring case,
// whole name only), trimmed; empty when any part is missing.
QString ExtractSolarXmlElement(const QString& AText, const QString& AName);
// Quoted value of AAttr in a start tag, trimmed; empty when absent or unquoted.
QString ReadSolarXmlAttribute(const QString& ATag, const QString& AAttr);
// "Good", "Fair", "Poor" (tested in that order), else the trimmed text or "--".
QString NormalizeBandCondition(const QString& AText);

// False (with the default report) for a text without "<solardata" or without a
// solar flux.
bool ParseHamQslXml(const QString& AXml, const QDateTime& ANowUtc, TSolarWeatherReport& AReport);

// The report of the three NOAA SWPC summaries; an empty body stands for a
// summary that did not arrive. False when no flux could be read.
bool BuildNoaaReport(const QByteArray& AFluxJson, const QByteArray& AKpJson, const QByteArray& AWindJson,
                     const QDateTime& ANowUtc, TSolarWeatherReport& AReport);

// One ASCII JSON object in a fixed key order.
QString ToCacheJson(const TSolarWeatherReport& AReport);
// False (with the default report) unless the text is an object with "valid" true.
bool FromCacheJson(const QString& AJson, TSolarWeatherReport& AReport);

} // namespace Model::SolarWeather
