/*
 * Implements the callsign rules and the owner record behind a callbook lookup. FromJson turns a
 * reply text into a record, ToJson writes one out, and the remaining record methods derive display
 * texts, web addresses and expiry figures from the stored fields without changing them. The
 * country tests first reduce a call with ExtractBaseCallsign, so portable forms are judged by
 * their home call. Expiry methods go through ParseUsDate, and the overloads without a date pass in
 * today's local date. A latitude and longitude that are both 0 mean "no position" throughout.
 */
#include "Model.Callsign.h"

#include "Model.Json.h"
#include "Model.JsonWriter.h"
#include "Model.Numbers.h"
#include "Model.Text.h"

#include <QStringList>
#include <QUrl>

#include <cmath>

namespace Model::Callsign {

namespace {

using Model::Text::TrimLow;
using Model::Text::UpperAscii;

const QString kQrzWeb = QStringLiteral("https://www.qrz.com");
const QString kCallookWeb = QStringLiteral("https://callook.info");
const QString kHamQthWeb = QStringLiteral("https://www.hamqth.com");
const QString kMapsWeb = QStringLiteral("https://www.google.com");

// Upper-case ASCII only: "k" or an accented letter is no letter here, so callers that accept lower
// case must upper-case the text first, as ExtractBaseCallsign does.
bool IsLetter(QChar c)
{
    return c.unicode() >= 'A' && c.unicode() <= 'Z';
}

bool IsDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool IsInRange(QChar c, char lo, char hi)
{
    return c.unicode() >= uchar(lo) && c.unicode() <= uchar(hi);
}

// A callsign as the last segment of a web address: ordinary calls stay as they
// are; "/", "?", "#" and the rest are percent-encoded, so a callsign from a
// callbook can neither leave the page's path nor start a query or fragment.
QString CallForPath(const QString& ACall)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(ACall));
}

QString Pad(int v, int width)
{
    // Pads with zeros on the left and never cuts: 7 at width 2 gives "07", while a number longer
    // than the width stays whole.
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

// A JSON text member; numbers count as their text, anything else as missing.
// A member as text: a string as it is, a number as written (a long id or
// 1000000 keeps every digit).
QString JsonText(const Model::Json::TJsonValue& o, const char* key)
{
    const Model::Json::TJsonValue* v = o.Find(QLatin1String(key));
    return v && (v->IsString() || v->IsNumber()) ? v->Text() : QString();
}

double JsonNumber(const Model::Json::TJsonValue& o, const char* key)
{
    const Model::Json::TJsonValue* v = o.Find(QLatin1String(key));
    // Accepts a coordinate sent as a quoted string as well as a bare number. A missing, unreadable
    // or non-finite value becomes 0, which for both coordinates together reads as "no position".
    if (!v || !(v->IsString() || v->IsNumber()))
        return 0;
    // "nan" and "inf" are no positions.
    const double d = v->AsDouble().value_or(0);
    return std::isfinite(d) ? d : 0;
}

bool IsNeverCached(const QDateTime& t)
{
    // Two forms count as "never cached": an invalid date-time, and the zero date 1899-12-30 at
    // midnight.
    return !t.isValid() || (t.date() == QDate(1899, 12, 30) && t.time() == QTime(0, 0));
}

} // namespace

// ---- free functions ----------------------------------------------------------

bool HasLetterAndDigit(const QString& AText)
{
    bool letter = false, digit = false;
    for (QChar c : AText) {
        letter = letter || IsLetter(c);
        digit = digit || IsDigit(c);
    }
    return letter && digit;
}

// Picks the home call by length among the pieces between slashes. "VE3/Q9ZZZ" has two qualifying
// pieces, of 3 and 5 characters, so "Q9ZZZ" wins; in "Q9ZZZ/P" the "P" is too short to qualify. A
// call without a slash is returned trimmed and upper-cased, with no further test, so the result
// need not be a valid callsign.
QString ExtractBaseCallsign(const QString& ACallsign)
{
    const QString call = UpperAscii(TrimLow(ACallsign));
    if (call.isEmpty() || !call.contains(QLatin1Char('/')))
        return call;
    static const char* const kNotACall[] = {"QRP", "QRPP", "MM", "AM", "LH", "POTA", "SOTA", "BCN"};
    QStringList pieces = call.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    // Blanks around a slash must go before the lengths are compared, or "Q9ZZZ / P" would be
    // measured and returned with its blank.
    for (QString& p : pieces)
        p = TrimLow(p);

    auto qualifies = [](const QString& p) {
        if (p.size() < 3)
            return false;
        for (const char* w : kNotACall)
            if (p == QLatin1String(w))
                return false;
        return HasLetterAndDigit(p);
    };
    qsizetype best = -1;
    // The strict comparison keeps the earlier piece when two qualifying pieces are equally long.
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (qualifies(pieces[i]) && (best < 0 || pieces[i].size() > pieces[best].size()))
            best = i;
    if (best >= 0)
        return pieces[best];
    // Nothing looked like a callsign, so the longest piece of any kind is taken, the first one on
    // a tie: "QRP/P" gives "QRP". The text holds a slash, so there are at least two pieces and
    // index 0 exists; "/" alone gives an empty text.
    best = 0;
    for (qsizetype i = 1; i < pieces.size(); ++i)
        if (pieces[i].size() > pieces[best].size())
            best = i;
    return pieces[best];
}

bool IsUsCallsign(const QString& ACallsign)
{
    const QString b = ExtractBaseCallsign(ACallsign);
    const qsizetype len = b.size();
    // The lower limit also protects the reads of b[0] to b[2] below.
    if (len < 3 || len > 6)
        return false;
    for (QChar c : b)
        if (!IsLetter(c) && !IsDigit(c))
            return false;
    // Counts the characters up to and including the district digit; 0 means no US pattern matched.
    // "K1ABC" gives 2 and "AA9XYZ" gives 3, while "A1BC" stays 0 because an initial A needs a
    // second letter from A to L.
    int prefix = 0;
    const QChar c0 = b[0], c1 = b[1], c2 = b[2];
    if (c0 == QLatin1Char('A')) {
        if (IsInRange(c1, 'A', 'L') && IsDigit(c2) && len >= 4)
            prefix = 3;
    } else if (c0 == QLatin1Char('K') || c0 == QLatin1Char('N') || c0 == QLatin1Char('W')) {
        if (IsDigit(c1))
            prefix = 2;
        else if (IsLetter(c1) && IsDigit(c2) && len >= 4)
            prefix = 3;
    }
    if (prefix == 0)
        return false;
    // What follows the digit must be one to three letters. "N0CALL" has prefix 2 and length 6, so
    // its suffix of 4 is rejected; "K1A2B" passes the length test but fails on the "2" in the loop
    // below.
    const qsizetype suffix = len - prefix;
    if (suffix < 1 || suffix > 3)
        return false;
    for (qsizetype i = prefix; i < len; ++i)
        if (!IsLetter(b[i]))
            return false;
    return true;
}

namespace {
// Shared by the writer and the test below, so the wording can change here without the two drifting
// apart.
const QLatin1String KUnreachedPrefix("Could not look up ");
} // namespace

// With no reason given, "Q9ZZZ" yields "Could not look up Q9ZZZ: no callsign service answered".
QString UnreachedLookupText(const QString& ACallsign, const QString& AReason)
{
    const QString reason = AReason.isEmpty() ? QStringLiteral("no callsign service answered") : AReason;
    return KUnreachedPrefix + ACallsign + QStringLiteral(": ") + reason;
}

bool IsUnreachedLookupError(const QString& AError)
{
    // The match is case-sensitive and only at the very start, so putting other words in front of
    // the error makes it look like an ordinary one.
    return AError.startsWith(KUnreachedPrefix);
}

// Decides by the first two letters and a digit in third place: "VE3ABC" passes, and "VE3" alone
// fails the minimum of four characters. Characters after the digit are not examined.
bool IsCanadianCallsign(const QString& ACallsign)
{
    const QString b = ExtractBaseCallsign(ACallsign);
    if (b.size() < 4 || !IsDigit(b[2]))
        return false;
    const QChar c0 = b[0], c1 = b[1];
    if (c0 == QLatin1Char('V'))
        return IsInRange(c1, 'A', 'G') || c1 == QLatin1Char('O') || c1 == QLatin1Char('X') || c1 == QLatin1Char('Y');
    if (c0 == QLatin1Char('C'))
        return IsInRange(c1, 'F', 'K') || c1 == QLatin1Char('Y') || c1 == QLatin1Char('Z');
    if (c0 == QLatin1Char('X'))
        return IsInRange(c1, 'J', 'O');
    return false;
}

// Shifts the position to 0..360 and 0..180, then splits it into field, square and subsquare. For
// 41.72, -72.7: x is 107.3 and y is 131.72, giving fields 5 and 13 ("FN"), squares 3 and 1, and
// subsquares 15 and 17 ("pr"), so "FN31pr".
QString LatLonToGridSquare(double ALatitude, double ALongitude)
{
    // Written as negated range tests so that NaN, for which every comparison is false, is also
    // turned away.
    if (!(ALatitude >= -90 && ALatitude <= 90) || !(ALongitude >= -180 && ALongitude <= 180))
        return QString();
    if (ALatitude == 0 && ALongitude == 0)
        return QString();
    double x = ALongitude + 180;
    // Longitude 180 would give field 18, the letter "S", beyond the last field "R". Stepping just
    // inside the edge keeps it in the last field; latitude 90 is handled the same way below.
    if (x >= 360)
        x = 359.9999;
    double y = ALatitude + 90;
    if (y >= 180)
        y = 179.9999;
    const int fieldX = int(std::trunc(x / 20));
    const int fieldY = int(std::trunc(y / 10));
    const int squareX = int(std::trunc(x / 2)) % 10;
    const int squareY = int(std::trunc(y)) % 10;
    // The bounds keep the subsquare letters within "a" to "x".
    const int subX = Model::Numbers::ClampLo(int(std::trunc((x - 20.0 * fieldX - 2.0 * squareX) * 12)), 0, 23);
    const int subY = Model::Numbers::ClampLo(int(std::trunc((y - 10.0 * fieldY - squareY) * 24)), 0, 23);
    QString r;
    r += QChar('A' + fieldX);
    r += QChar('A' + fieldY);
    r += QChar('0' + squareX);
    r += QChar('0' + squareY);
    r += QChar('a' + subX);
    r += QChar('a' + subY);
    return r;
}

QString DescribeUsOperClass(const QString& AClassCode)
{
    const QString code = UpperAscii(TrimLow(AClassCode));
    if (code.isEmpty())
        return QStringLiteral("Unknown");
    // Longer codes are taken as already readable and come back upper-cased, so "extra" gives
    // "EXTRA". Only single letters go through the table, and an unlisted one such as "Z" gives
    // "Class Z".
    if (code.size() >= 2)
        return code;
    static const struct
    {
        char Code;
        const char* Text;
    } kClasses[] = {
        {'E', "Amateur Extra"}, {'G', "General"},         {'T', "Technician"},   {'A', "Advanced"},
        {'N', "Novice"},        {'P', "Technician Plus"}, {'C', "Club Station"}, {'M', "Military Recreation"},
        {'R', "RACES"}};
    for (const auto& c : kClasses)
        if (code[0] == QLatin1Char(c.Code))
            return QString::fromLatin1(c.Text);
    return QStringLiteral("Class ") + code;
}

QDate ParseUsDate(const QString& AText)
{
    const QStringList parts = AText.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    // Empty parts are kept, so a trailing slash makes four parts and the text is refused.
    if (parts.size() != 3)
        return QDate();
    auto num = [](const QString& s) {
        const auto v = Model::Numbers::ParseInt64(s);
        // Unreadable or oversized numbers become 0, which the month, day and year limits below all
        // reject.
        return (v && *v >= INT32_MIN && *v <= INT32_MAX) ? int(*v) : 0;
    };
    const int month = num(parts[0]), day = num(parts[1]), year = num(parts[2]);
    // Years past 9999 are no licence dates, and their day counts would not fit an int.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1900 || year > 9999 ||
        !QDate::isValid(year, month, day))
        return QDate();
    return QDate(year, month, day);
}

// ---- TCallsignRecord ---------------------------------------------------------

TCallsignRecord TCallsignRecord::FromJson(const QString& AJsonStr)
{
    TCallsignRecord r;
    // The defaults are set before parsing, so a reply that cannot be read still returns a record
    // with its raw text and time stamp. Its empty Status makes IsValid false.
    r.RawJson = AJsonStr;
    r.CachedAt = QDateTime::currentDateTime();
    r.IsFromCache = false;
    r.HitCount = 1;
    r.Country = QStringLiteral("United States");
    r.DataSource = QStringLiteral("Callook (US)");
    r.IsInternational = false;

    const std::optional<Model::Json::TJsonValue> doc = Model::Json::Parse(AJsonStr);
    if (!doc || !doc->IsObject())
        return r;
    const Model::Json::TJsonValue& o = *doc;
    // Gives null for a member that is missing or not an object; the matching block is then skipped
    // and its fields keep their defaults.
    const auto object = [&o](const char* AKey) {
        const Model::Json::TJsonValue* v = o.Find(QLatin1String(AKey));
        return v && v->IsObject() ? v : nullptr;
    };
    r.Status = JsonText(o, "status");
    r.LicenseType = JsonText(o, "type");
    r.Name = JsonText(o, "name");
    if (const Model::Json::TJsonValue* c = object("current")) {
        r.Callsign = JsonText(*c, "callsign");
        r.OperClassCode = JsonText(*c, "operClass");
        // An object without a class code gets the description "Unknown"; without the "current"
        // object the description stays empty and GetOperClassPretty works it out.
        r.OperClassDescription = DescribeUsOperClass(r.OperClassCode);
    }
    if (const Model::Json::TJsonValue* a = object("address")) {
        r.AddressLine1 = JsonText(*a, "line1");
        r.AddressLine2 = JsonText(*a, "line2");
        r.Attn = JsonText(*a, "attn");
    }
    if (const Model::Json::TJsonValue* l = object("location")) {
        r.GridSquare = JsonText(*l, "gridsquare");
        r.Latitude = JsonNumber(*l, "latitude");
        r.Longitude = JsonNumber(*l, "longitude");
    }
    if (const Model::Json::TJsonValue* i = object("otherInfo")) {
        r.GrantDate = JsonText(*i, "grantDate");
        r.ExpiryDate = JsonText(*i, "expiryDate");
        r.LastActionDate = JsonText(*i, "lastActionDate");
        r.FRN = JsonText(*i, "frn");
        r.ULSUrl = JsonText(*i, "ulsUrl");
    }
    return r;
}

// Writes the nested shape FromJson reads, plus "source", "isInternational" and "dxcc", which
// FromJson does not read back. The raw reply, cache time, cache flag, hit count and class
// description are left out. Each BeginObject needs its own End, and the last End closes the outer
// object.
QString TCallsignRecord::ToJson() const
{
    Model::JsonWriter::TJsonWriter w;
    w.Begin();
    w.Text("status", Status);
    w.Text("type", LicenseType);
    w.Text("name", Name);
    w.Text("source", DataSource);
    w.Bool("isInternational", IsInternational);
    w.BeginObject("current");
    w.Text("callsign", Callsign);
    w.Text("operClass", OperClassCode);
    w.End();
    w.BeginObject("address");
    w.Text("line1", AddressLine1);
    w.Text("line2", AddressLine2);
    w.Text("attn", Attn);
    w.End();
    w.BeginObject("location");
    w.Text("gridsquare", GridSquare);
    w.Number("latitude", Latitude);
    w.Number("longitude", Longitude);
    w.End();
    w.BeginObject("dxcc");
    w.Text("country", Country);
    w.Text("continent", Continent);
    w.Text("cqZone", CQZone);
    w.Text("ituZone", ITUZone);
    w.Text("dxccAdif", DXCCCode);
    w.Text("radioId", RadioId);
    w.End();
    w.BeginObject("otherInfo");
    w.Text("grantDate", GrantDate);
    w.Text("expiryDate", ExpiryDate);
    w.Text("lastActionDate", LastActionDate);
    w.Text("frn", FRN);
    w.Text("ulsUrl", ULSUrl);
    w.End();
    w.End();
    return w.Result();
}

bool TCallsignRecord::IsValid() const
{
    // Status is compared without regard to case, and a valid status without a callsign still does
    // not count.
    return UpperAscii(Status) == QLatin1String("VALID") && !Callsign.isEmpty();
}

bool TCallsignRecord::IsExpired() const
{
    return IsExpired(QDate::currentDate());
}

bool TCallsignRecord::IsExpired(const QDate& AToday) const
{
    const QDate expiry = ParseUsDate(ExpiryDate);
    // The licence still holds on its expiry day and counts as expired from the next day. An
    // unreadable date never counts as expired.
    return expiry.isValid() && expiry < AToday;
}

int TCallsignRecord::DaysUntilExpiry() const
{
    return DaysUntilExpiry(QDate::currentDate());
}

// Negative once the date has passed. An unreadable date also gives 0, the same as expiring today,
// so callers must check the date first, as GetExpirySummary does.
int TCallsignRecord::DaysUntilExpiry(const QDate& AToday) const
{
    const QDate expiry = ParseUsDate(ExpiryDate);
    if (!expiry.isValid() || !AToday.isValid())
        return 0;
    return int(AToday.daysTo(expiry));
}

QString TCallsignRecord::GetExpirySummary() const
{
    return GetExpirySummary(QDate::currentDate());
}

QString TCallsignRecord::GetExpirySummary(const QDate& AToday) const
{
    // A date that cannot be parsed is shown as it came, which keeps the 0 from DaysUntilExpiry
    // from reading as "Expires TODAY".
    if (!ParseUsDate(ExpiryDate).isValid())
        return ExpiryDate.isEmpty() ? QStringLiteral("Unknown") : ExpiryDate;
    const int d = DaysUntilExpiry(AToday);
    if (d < 0)
        return QStringLiteral("EXPIRED on %1 (%2 days ago)").arg(ExpiryDate, QString::number(-d));
    if (d == 0)
        return QStringLiteral("Expires TODAY (%1)").arg(ExpiryDate);
    // Day 60 still asks for renewal; 61 falls through to the plain text.
    if (d <= 60)
        return QStringLiteral("Expires %1 (Renew Soon: %2 days left)").arg(ExpiryDate, QString::number(d));
    return QStringLiteral("Expires %1 (%2 days remaining)").arg(ExpiryDate, QString::number(d));
}

QString TCallsignRecord::GetCoordinatesText() const
{
    if (Latitude == 0 && Longitude == 0)
        return QStringLiteral("N/A");
    return Model::Numbers::FormatFixed(Latitude, 5) + QStringLiteral(", ") + Model::Numbers::FormatFixed(Longitude, 5);
}

QString TCallsignRecord::GetMapUrl() const
{
    QString query;
    // Without a position the map searches by text: both address lines if the second is filled,
    // otherwise the country. A first line on its own is not used, and with neither the result is
    // empty.
    if (Latitude == 0 && Longitude == 0) {
        if (!AddressLine2.isEmpty())
            query = QString::fromLatin1(QUrl::toPercentEncoding(AddressLine1 + QLatin1Char(' ') + AddressLine2));
        else if (!Country.isEmpty())
            query = QString::fromLatin1(QUrl::toPercentEncoding(Country));
        else
            return QString();
    } else {
        query = Model::Numbers::FormatFixed(Latitude, 6) + QLatin1Char(',') + Model::Numbers::FormatFixed(Longitude, 6);
    }
    return kMapsWeb + QStringLiteral("/maps/search/?api=1&query=") + query;
}

QString TCallsignRecord::GetQRZUrl() const
{
    if (Callsign.isEmpty())
        return QString();
    return kQrzWeb + QStringLiteral("/db/") + CallForPath(Callsign);
}

QString TCallsignRecord::GetCallookWebUrl() const
{
    // International records get no address here, since Callook covers US calls.
    if (Callsign.isEmpty() || IsInternational)
        return QString();
    return kCallookWeb + QLatin1Char('/') + CallForPath(Callsign);
}

QString TCallsignRecord::GetHamQTHWebUrl() const
{
    if (Callsign.isEmpty())
        return QString();
    return kHamQthWeb + QLatin1Char('/') + CallForPath(Callsign);
}

QString TCallsignRecord::GetOperClassPretty() const
{
    // The stored description wins; otherwise a US record is described from its class code and an
    // international one by its country.
    if (!OperClassDescription.isEmpty())
        return OperClassDescription;
    if (!IsInternational)
        return DescribeUsOperClass(OperClassCode);
    return Country.isEmpty() ? QStringLiteral("International") : Country;
}

QString TCallsignRecord::GetSourceBadgeText() const
{
    // The order matters: a cached record shows as cached whatever its source, and an international
    // one shows as such even if HamDB supplied it.
    if (IsFromCache)
        return QStringLiteral("LOCAL CACHE");
    if (IsInternational)
        return QStringLiteral("LIVE INTL");
    if (DataSource.contains(QLatin1String("HamDB")))
        return QStringLiteral("LIVE HAMDB");
    return QStringLiteral("LIVE US");
}

QString TCallsignRecord::FormatCachedAt() const
{
    if (IsNeverCached(CachedAt))
        return QStringLiteral("Not cached");
    const QDate d = CachedAt.date();
    const QTime t = CachedAt.time();
    // Put together by hand as "yyyy-mm-dd hh:mm:ss", independent of locale, from the stored time
    // without zone conversion.
    return Pad(d.year(), 4) + QLatin1Char('-') + Pad(d.month(), 2) + QLatin1Char('-') + Pad(d.day(), 2) +
           QLatin1Char(' ') + Pad(t.hour(), 2) + QLatin1Char(':') + Pad(t.minute(), 2) + QLatin1Char(':') +
           Pad(t.second(), 2);
}

QString TCallsignRecord::GetFullAddress() const
{
    QString r = AddressLine1;
    if (!AddressLine2.isEmpty()) {
        // Separators are added only after existing text, so a record with just an attention line
        // gives "(Attn: ...)" with no leading blank.
        if (!r.isEmpty())
            r += QStringLiteral(", ");
        r += AddressLine2;
    }
    if (!Attn.isEmpty()) {
        if (!r.isEmpty())
            r += QLatin1Char(' ');
        r += QStringLiteral("(Attn: %1)").arg(Attn);
    }
    return r;
}

} // namespace Model::Callsign
