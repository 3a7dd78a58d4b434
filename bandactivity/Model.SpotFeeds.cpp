#include "Model.SpotFeeds.h"

#include "Model.Numbers.h"
#include "Model.Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <optional>

namespace Model::SpotFeeds {

namespace {

using Model::BandActivity::ParseIsoUtcTimestamp;

// The text form of a member: missing and null give empty text; a number its
// shortest decimal form (whole numbers without a fraction), a Boolean "true" or
// "false", an object or array its compact JSON.
QString TextOf(const QJsonObject& AObject, const char* AMember)
{
    const QJsonValue v = AObject.value(QLatin1String(AMember));
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QString();
    case QJsonValue::String:
        return Model::Text::TrimLow(v.toString());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(d));
        return QLocale::c().toString(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

// A number member: a JSON number as it is; any other value as a decimal text
// with "."; nothing for missing, null or text that is no number.
std::optional<double> NumberOf(const QJsonObject& AObject, const char* AMember)
{
    const QJsonValue v = AObject.value(QLatin1String(AMember));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isDouble())
        return v.toDouble();
    const std::optional<double> d = Model::Numbers::ParseDouble(TextOf(AObject, AMember));
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    return d;
}

// The array's objects; nothing for a body that is not a JSON array.
QList<QJsonObject> ObjectsOf(const QByteArray& ABody)
{
    QList<QJsonObject> out;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(ABody, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        if (v.isObject())
            out.append(v.toObject());
    return out;
}

// Both members must read and not both be 0.
bool ReadCoords(const QJsonObject& AObject, const char* ALat, const char* ALon, bool AReverseLon, double& ALatOut,
                double& ALonOut)
{
    const std::optional<double> lat = NumberOf(AObject, ALat);
    const std::optional<double> lon = NumberOf(AObject, ALon);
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
    for (const QJsonObject& o : ObjectsOf(ABody)) {
        const std::optional<double> freq = NumberOf(o, "frequency");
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
        if (s.LocationName.isEmpty())
            s.LocationName = TextOf(o, "parkName");
        s.RegionCode = TextOf(o, "locationDesc");
        s.GridSquare = TextOf(o, "grid6");
        if (s.GridSquare.isEmpty())
            s.GridSquare = TextOf(o, "grid4");
        s.HasCoords = ReadCoords(o, "latitude", "longitude", false, s.Latitude, s.Longitude);
        s.Comments = TextOf(o, "comments");
        s.SpotTimeUTC = ParseIsoUtcTimestamp(TextOf(o, "spotTime"));
        s.FetchedAtUTC = ANowUtc;
        s.FinalizeDerivedFields();
        if (!s.Callsign.isEmpty())
            out.append(s);
    }
    return out;
}

QList<TBandSpot> ParseSotaSpots(const QByteArray& ABody, const QDateTime& ANowUtc)
{
    QList<TBandSpot> out;
    for (const QJsonObject& o : ObjectsOf(ABody)) {
        const QString activator = TextOf(o, "activatorCallsign");
        if (activator.isEmpty() || activator.compare(QLatin1String("DEPRECATED"), Qt::CaseInsensitive) == 0)
            continue;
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
        s.LocationName = SotaLocationName(TextOf(o, "summitName"), alt ? &*alt : nullptr,
                                          points ? &*points : nullptr);
        s.HasCoords = ReadCoords(o, "latitude", "longitude", false, s.Latitude, s.Longitude);
        s.Comments = TextOf(o, "comments");
        s.SpotTimeUTC = ParseIsoUtcTimestamp(TextOf(o, "timeStamp"));
        s.FetchedAtUTC = ANowUtc;
        s.FinalizeDerivedFields();
        out.append(s);
    }
    return out;
}

QList<TBandSpot> ParseDxClusterSpots(const QByteArray& ABody, const QDateTime& ANowUtc)
{
    QList<TBandSpot> out;
    for (const QJsonObject& o : ObjectsOf(ABody)) {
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
        s.RegionCode = s.LocationName;
        s.HasCoords = ReadCoords(o, "dx_latitude", "dx_longitude", true, s.Latitude, s.Longitude);
        s.HasSpotterCoords = ReadCoords(o, "de_latitude", "de_longitude", true, s.SpotterLat, s.SpotterLon);
        s.SpotTimeUTC = ParseIsoUtcTimestamp(TextOf(o, "time"));
        s.FetchedAtUTC = ANowUtc;
        s.FinalizeDerivedFields();
        if (!s.Callsign.isEmpty())
            out.append(s);
    }
    return out;
}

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

QString RefreshSummaryText(std::int32_t APota, std::int32_t ASota, std::int32_t ADxCluster, std::int32_t AFreeDv)
{
    return QStringLiteral("POTA: %1 | SOTA: %2 | DX Cluster: %3 | FreeDV: %4")
        .arg(APota)
        .arg(ASota)
        .arg(ADxCluster)
        .arg(AFreeDv);
}

QString CommaText(const QStringList& ATexts)
{
    QStringList parts;
    parts.reserve(ATexts.size());
    for (const QString& t : ATexts) {
        bool quote = false;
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
        q.replace(QLatin1Char('"'), QLatin1String("\"\""));
        parts.append(QLatin1Char('"') + q + QLatin1Char('"'));
    }
    return parts.join(QLatin1Char(','));
}

} // namespace Model::SpotFeeds
