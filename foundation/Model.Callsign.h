#pragma once
// The result of one owner lookup of a callsign, and the pure callsign rules the
// lookup chain, the caches, the spot search and the station configuration share.
// Nothing here keeps state and nothing throws: unusable input gives false, 0,
// an empty text or the stated default.
//
// Text rules: trimming drops characters of code 32 or below at both ends; case
// changes and case-insensitive comparisons touch ASCII letters only; a letter is
// "A" to "Z", a digit "0" to "9".
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace Model::Callsign {

struct TCallsignRecord
{
    QString Callsign;
    QString OperClassCode;
    QString OperClassDescription;
    QString LicenseType;
    QString Status;
    QString Name;
    QString AddressLine1;
    QString AddressLine2;
    QString Attn;
    QString GridSquare;
    double Latitude = 0; // with Longitude 0: no position
    double Longitude = 0;
    QString GrantDate;  // MM/DD/YYYY
    QString ExpiryDate; // MM/DD/YYYY
    QString LastActionDate;
    QString FRN;
    QString ULSUrl;
    QString DataSource;
    QString Country;
    QString Continent;
    QString CQZone;
    QString ITUZone;
    QString DXCCCode;
    QString RadioId;
    bool IsInternational = false;
    QString RawJson;
    QDateTime CachedAt; // local time; invalid = never cached
    bool IsFromCache = false;
    std::int32_t HitCount = 0;

    // A record from a Callook reply; a text that is no JSON object gives the defaults.
    static TCallsignRecord FromJson(const QString& AJsonStr);
    // The record as plain-ASCII JSON of the same shape, members in a fixed order.
    QString ToJson() const;

    bool IsValid() const;
    // "Today" is the local calendar date; the overloads taking it are for callers
    // that already hold one.
    bool IsExpired() const;
    bool IsExpired(const QDate& AToday) const;
    int DaysUntilExpiry() const;
    int DaysUntilExpiry(const QDate& AToday) const;
    QString GetExpirySummary() const;
    QString GetExpirySummary(const QDate& AToday) const;

    QString GetCoordinatesText() const;
    QString GetMapUrl() const;
    QString GetQRZUrl() const;
    QString GetCallookWebUrl() const;
    QString GetHamQTHWebUrl() const;
    QString GetOperClassPretty() const;
    QString GetSourceBadgeText() const;
    QString FormatCachedAt() const;
    QString GetFullAddress() const;
};

// One line of the callsign cache's history list.
struct TCallsignHistoryItem
{
    QString Callsign;
    QString Name;
    QString OperClassDescription;
    QString Country;
    QString Status;
    QString GridSquare;
    bool IsInternational = false;
    QDateTime CachedAt;
    std::int32_t HitCount = 0;
};

bool HasLetterAndDigit(const QString& AText);
// The home call of a portable or prefixed call: "Q9ZZZ/P", "VE3/Q9ZZZ" -> "Q9ZZZ".
QString ExtractBaseCallsign(const QString& ACallsign);
bool IsUsCallsign(const QString& ACallsign);
bool IsCanadianCallsign(const QString& ACallsign);
// Six-character locator of a position; empty outside the globe and at exactly 0, 0
// (the callbooks' "no position").
QString LatLonToGridSquare(double ALatitude, double ALongitude);
QString DescribeUsOperClass(const QString& AClassCode);
// The error of an owner lookup that reached no callbook service (no network,
// refused, timed out), with the reason; told apart from a callsign not found.
QString UnreachedLookupText(const QString& ACallsign, const QString& AReason);
bool IsUnreachedLookupError(const QString& AError);
// MM/DD/YYYY; an invalid QDate (the "0" date) when unreadable or not a real day.
QDate ParseUsDate(const QString& AText);

} // namespace Model::Callsign
