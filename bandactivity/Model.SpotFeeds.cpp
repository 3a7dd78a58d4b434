/*
 * Turns the JSON answers of three spot feeds into band spots and words the texts a refresh
 * reports. Each parser lets ItemsOf take the array apart, reads the members through TextOf,
 * NumberOf and ReadCoords, and drops an element without a positive frequency or a callsign.
 * Frequencies come out in kHz whatever unit the feed uses, and the derived fields are worked out
 * last, once the raw ones are set. Nothing is kept between calls: the result depends on the body
 * and the time passed in.
 */
#include "Model.SpotFeeds.h"

#include "Model.Json.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <cmath>
#include <optional>
#include <vector>

namespace Model::SpotFeeds {

namespace {

using Model::BandActivity::ParseIsoUtcTimestamp;
using Model::Json::TJsonValue;

// The text form of a member: missing and null give empty text; a number as
// written, a Boolean "true" or "false".
QString TextOf(const TJsonValue& AObject, const char* AMember)
{
    const TJsonValue* v = AObject.Find(QLatin1String(AMember));
    if (!v || v->IsNull())
        return QString();
    return Model::Text::TrimLow(v->Text());
}

// A number member: a JSON number as it is; any other value as a decimal text
// with "."; nothing for missing, null or text that is no number.
std::optional<double> NumberOf(const TJsonValue& AObject, const char* AMember)
{
    const TJsonValue* v = AObject.Find(QLatin1String(AMember));
    if (!v || v->IsNull())
        return std::nullopt;
    // A quoted "14074.5" reads the same as a bare 14074.5.
    const std::optional<double> d = v->IsNumber() ? v->AsDouble()
                                                  : Model::Numbers::ParseDouble(Model::Text::TrimLow(v->Text()));
    // NaN has to go here: the callers test with "<= 0", which is false for NaN, so it would pass
    // as a frequency.
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    return d;
}

// The parsed body when it is a JSON array; its non-object items are skipped by
// the feed loops.
std::vector<TJsonValue> ItemsOf(const QByteArray& ABody)
{
    std::optional<TJsonValue> doc = Model::Json::Parse(QString::fromUtf8(ABody));
    if (!doc || !doc->IsArray())
        return {};
    // The items are moved out because the parsed document ends with this call.
    return std::move(*doc).TakeItems();
}

// Both members must read and not both be 0.
bool ReadCoords(const TJsonValue& AObject, const char* ALat, const char* ALon, bool AReverseLon, double& ALatOut,
                double& ALonOut)
{
    const std::optional<double> lat = NumberOf(AObject, ALat);
    const std::optional<double> lon = NumberOf(AObject, ALon);
    // A pair of zeros is taken as "no position", while latitude 0 with longitude 12.5 is kept. On
    // false the outputs are untouched, so the spot keeps its initial coordinates.
    if (!lat || !lon || (*lat == 0 && *lon == 0))
        return false;
    ALatOut = *lat;
    ALonOut = AReverseLon ? ReverseLongitude(*lon) : *lon;
    return true;
}

} // namespace

QList<TBandSpot> ParsePotaSpots(const QByteArray& ABody, const QDateTime& ANowUtc)
{
    QList<TBandSpot> out;
    const std::vector<TJsonValue> items = ItemsOf(ABody);
    out.reserve(qsizetype(items.size()));
    for (const TJsonValue& o : items) {
        if (!o.IsObject())
            continue;
        const std::optional<double> freq = NumberOf(o, "frequency");
        // This feed gives kHz, so the value is stored as it is; a missing, unreadable, zero or
        // negative one drops the element.
        if (!freq || *freq <= 0)
            continue;
        TBandSpot s;
        s.Source = QStringLiteral("POTA");
        s.SpotId = TextOf(o, "spotId");
        s.Callsign = TextOf(o, "activator");
        s.Spotter = TextOf(o, "spotter");
        s.FrequencyKHz = *freq;
        s.Mode = TextOf(o, "mode");
        s.Reference = TextOf(o, "reference");
        s.LocationName = TextOf(o, "name");
        // TextOf gives empty text for a missing, null or blank member alike, so each of these
        // leads to the second name.
        if (s.LocationName.isEmpty())
            s.LocationName = TextOf(o, "parkName");
        s.RegionCode = TextOf(o, "locationDesc");
        s.GridSquare = TextOf(o, "grid6");
        // The six-character locator is preferred; the shorter one serves only when it is empty.
        if (s.GridSquare.isEmpty())
            s.GridSquare = TextOf(o, "grid4");
        s.HasCoords = ReadCoords(o, "latitude", "longitude", false, s.Latitude, s.Longitude);
        s.Comments = TextOf(o, "comments");
        s.SpotTimeUTC = ParseIsoUtcTimestamp(TextOf(o, "spotTime"));
        s.FetchedAtUTC = ANowUtc;
        // Comes after the assignments so that the derived fields can draw on all of them, the
        // fetch time included.
        s.FinalizeDerivedFields();
        // TextOf has trimmed the callsign, so one made of blanks counts as empty here.
        if (!s.Callsign.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

QList<TBandSpot> ParseSotaSpots(const QByteArray& ABody, const QDateTime& ANowUtc)
{
    QList<TBandSpot> out;
    const std::vector<TJsonValue> items = ItemsOf(ABody);
    out.reserve(qsizetype(items.size()));
    for (const TJsonValue& o : items) {
        if (!o.IsObject())
            continue;
        // An entry whose activator reads "DEPRECATED", in any letter case, is a marker and not a
        // station, so it is skipped like one without an activator.
        const QString activator = TextOf(o, "activatorCallsign");
        if (activator.isEmpty() || activator.compare(QLatin1String("DEPRECATED"), Qt::CaseInsensitive) == 0)
            continue;
        // This feed gives MHz: 14.285 becomes 14285 kHz below.
        const std::optional<double> freqMHz = NumberOf(o, "frequency");
        if (!freqMHz || *freqMHz <= 0)
            continue;
        TBandSpot s;
        s.Source = QStringLiteral("SOTA");
        s.SpotId = TextOf(o, "id");
        s.Callsign = activator;
        s.ActivatorName = TextOf(o, "activatorName");
        s.Spotter = TextOf(o, "callsign");
        s.FrequencyKHz = *freqMHz * 1000.0;
        s.Mode = TextOf(o, "mode");
        s.Reference = TextOf(o, "summitCode");
        const std::optional<double> alt = NumberOf(o, "AltM");
        const std::optional<double> points = NumberOf(o, "points");
        // The pointers aim at the two local optionals and are used only during the call; null
        // stands for a member that did not read.
        s.LocationName = SotaLocationName(TextOf(o, "summitName"), alt ? &*alt : nullptr,
                                          points ? &*points : nullptr);
        s.HasCoords = ReadCoords(o, "latitude", "longitude", false, s.Latitude, s.Longitude);
        s.Comments = TextOf(o, "comments");
        s.SpotTimeUTC = ParseIsoUtcTimestamp(TextOf(o, "timeStamp"));
        s.FetchedAtUTC = ANowUtc;
        s.FinalizeDerivedFields();
        out.append(std::move(s));
    }
    return out;
}

QList<TBandSpot> ParseDxClusterSpots(const QByteArray& ABody, const QDateTime& ANowUtc)
{
    QList<TBandSpot> out;
    const std::vector<TJsonValue> items = ItemsOf(ABody);
    out.reserve(qsizetype(items.size()));
    for (const TJsonValue& o : items) {
        if (!o.IsObject())
            continue;
        const std::optional<double> freq = NumberOf(o, "frequency");
        if (!freq || *freq <= 0)
            continue;
        TBandSpot s;
        s.Source = QStringLiteral("DX Cluster");
        s.SpotId = TextOf(o, "id");
        s.Callsign = TextOf(o, "dx_call");
        s.Spotter = TextOf(o, "de_call");
        s.FrequencyKHz = *freq;
        s.Comments = TextOf(o, "info");
        s.LocationName = TextOf(o, "dx_country");
        // The country serves as both place name and region, the only place text taken from this
        // feed.
        s.RegionCode = s.LocationName;
        // The reversal applies to both ends of the spot: a station at 77 degrees west arrives as
        // 77 and is stored as -77. Each end has its own flag, so one may have a position without
        // the other.
        s.HasCoords = ReadCoords(o, "dx_latitude", "dx_longitude", true, s.Latitude, s.Longitude);
        s.HasSpotterCoords = ReadCoords(o, "de_latitude", "de_longitude", true, s.SpotterLat, s.SpotterLon);
        s.SpotTimeUTC = ParseIsoUtcTimestamp(TextOf(o, "time"));
        s.FetchedAtUTC = ANowUtc;
        s.FinalizeDerivedFields();
        if (!s.Callsign.isEmpty())
            out.append(std::move(s));
    }
    return out;
}

// Points show only together with an altitude: 8 points without one give just the name. Halves go
// to the even neighbour, so 1344.5 shows as 1344 and 1345.5 as 1346.
QString SotaLocationName(const QString& ASummitName, const double* AAltitudeM, const double* APoints)
{
    const bool hasAlt = AAltitudeM && *AAltitudeM > 0;
    const bool hasPoints = APoints && *APoints > 0;
    if (hasAlt && hasPoints)
        return QStringLiteral("%1 (%2m, %3 pts)")
            .arg(ASummitName)
            .arg(Model::Numbers::RoundHalfEven(*AAltitudeM))
            .arg(Model::Numbers::RoundHalfEven(*APoints));
    if (hasAlt)
        return QStringLiteral("%1 (%2m)").arg(ASummitName).arg(Model::Numbers::RoundHalfEven(*AAltitudeM));
    return ASummitName;
}

// The counts say nothing of failures: a feed that failed or was left out shows as 0.
QString RefreshSummaryText(std::int32_t APota, std::int32_t ASota, std::int32_t ADxCluster, std::int32_t AFreeDv)
{
    return QStringLiteral("POTA: %1 | SOTA: %2 | DX Cluster: %3 | FreeDV: %4")
        .arg(APota)
        .arg(ASota)
        .arg(ADxCluster)
        .arg(AFreeDv);
}

// An empty text is not quoted and leaves nothing between its commas. As an example, the two texts
// a and b c give a,"b c".
QString CommaText(const QStringList& ATexts)
{
    QStringList parts;
    parts.reserve(ATexts.size());
    for (const QString& t : ATexts) {
        bool quote = false;
        // Code units up to 32 cover the blank, the tab and the line breaks in one test.
        for (const QChar c : t)
            if (c.unicode() <= 32 || c == u',' || c == u'"') {
                quote = true;
                break;
            }
        if (!quote) {
            parts.append(t);
            continue;
        }
        QString q = t;
        // Inner quotes are doubled before the outer pair goes on, or the outer pair would be
        // doubled as well.
        q.replace(QLatin1Char('"'), QLatin1String("\"\""));
        parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
    }
    return parts.join(QLatin1Char(','));
}

} // namespace Model::SpotFeeds
