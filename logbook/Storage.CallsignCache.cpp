/*
 * Keeps looked-up callsign records in a SQLite table and hands them back subject to an age limit.
 * Saving, reading and deleting reduce the callsign to the same key text first, then run their
 * statements inside one store session. A row read for a lookup passes through a conversion that
 * fills gaps and renames old source labels, and the age test works on the converted time. Times
 * are stored as fixed-width text, so SQL can sort them and pick the latest or oldest without
 * parsing; writer and parser must keep to that one layout.
 */
#include "Storage.CallsignCache.h"

#include "Model.Text.h"

#include <QDate>
#include <QTime>

#include <cstdlib>

namespace Storage {

using Model::Callsign::TCallsignHistoryItem;
using Model::Callsign::TCallsignRecord;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// NOCASE on the primary key means two spellings that differ only in ASCII case are one row, both
// for the conflict that triggers a replace and for the equality tests in the queries below.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS CallsignCache (  Callsign TEXT PRIMARY KEY COLLATE NOCASE,   Name TEXT,   OperClass "
    "TEXT,   LicenseType TEXT,   Status TEXT,   Address1 TEXT,   Address2 TEXT,   Attn TEXT,   GridSquare TEXT,   "
    "Latitude REAL,   Longitude REAL,   GrantDate TEXT,   ExpiryDate TEXT,   LastActionDate TEXT,   FRN TEXT,   "
    "ULSUrl TEXT,   DataSource TEXT,   Country TEXT,   Continent TEXT,   CQZone TEXT,   ITUZone TEXT,   DXCCCode "
    "TEXT,   RadioId TEXT,   IsInternational INTEGER DEFAULT 0,   RawJson TEXT,   CachedAt TEXT,   HitCount INTEGER "
    "DEFAULT 1);";

// Name and declaration stay apart because EnsureColumn takes them as separate arguments.
struct TAddedColumn
{
    const char* Name;
    const char* Declaration;
};
// Columns an older table may lack, added in this order.
constexpr TAddedColumn kAddedColumns[] = {{"DataSource", "TEXT"}, {"Country", "TEXT"},  {"Continent", "TEXT"},
                                          {"CQZone", "TEXT"},     {"ITUZone", "TEXT"},  {"DXCCCode", "TEXT"},
                                          {"RadioId", "TEXT"},    {"IsInternational", "INTEGER DEFAULT 0"}};

// REPLACE removes the old row, so its count has to be fetched by the subselect within the same
// statement. A stored HitCount of 4 becomes 5; with no earlier row the subselect gives NULL and
// COALESCE starts the count at 1.
constexpr const char* kSave =
    "INSERT OR REPLACE INTO CallsignCache (Callsign, Name, OperClass, LicenseType, Status, Address1, Address2, Attn, "
    "GridSquare, Latitude, Longitude, GrantDate, ExpiryDate, LastActionDate, FRN, ULSUrl, DataSource, Country, "
    "Continent, CQZone, ITUZone, DXCCCode, RadioId, IsInternational, RawJson, CachedAt, HitCount) VALUES (:Callsign, "
    ":Name, :OperClass, :LicenseType, :Status, :Address1, :Address2, :Attn, :GridSquare, :Latitude, :Longitude, "
    ":GrantDate, :ExpiryDate, :LastActionDate, :FRN, :ULSUrl, :DataSource, :Country, :Continent, :CQZone, :ITUZone, "
    ":DXCCCode, :RadioId, :IsInternational, :RawJson, :CachedAt, COALESCE((SELECT HitCount + 1 FROM CallsignCache "
    "WHERE Callsign = :SearchCallsign), 1));";

// Has no WHERE, ORDER BY or closing semicolon, because GetHistory appends its own tail, which must
// begin with a space.
constexpr const char* kHistoryColumns =
    "SELECT Callsign, Name, OperClass, Country, Status, GridSquare, IsInternational, CachedAt, HitCount FROM "
    "CallsignCache";

// Saving, reading, testing and deleting all build their key here and do nothing when it comes out
// empty. A change here would make rows already stored under the old form unreachable.
QString Key(const QString& ACallsign)
{
    return UpperAscii(TrimLow(ACallsign));
}

// Accepts ASCII digits only and leaves AValue untouched on failure, so a caller's default
// survives. From "2024-05-07", start 5 and count 2 read '0' then '5' and give 5.
bool ReadDigits(const QString& AText, qsizetype AFrom, qsizetype ACount, int& AValue)
{
    if (AText.size() < AFrom + ACount)
        return false;
    int v = 0;
    for (qsizetype i = AFrom; i < AFrom + ACount; ++i) {
        const char16_t c = AText.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    AValue = v;
    return true;
}

// Pad(7, 2) gives "07". A number already wider than AWidth is kept whole, not cut.
QString Pad(int AValue, int AWidth)
{
    return QString::number(AValue).rightJustified(AWidth, QLatin1Char('0'));
}

} // namespace

// FClock is set before InitStore runs, and the call sits in this body because a virtual call made
// during the base constructor would not yet reach this class's CreateSchema.
TCallsignCache::TCallsignCache(const QString& ACustomPath, TClock AClock)
    : TStore(ACustomPath), FClock(std::move(AClock))
{
    InitStore();
}

TCallsignCache::~TCallsignCache() = default;

QDateTime TCallsignCache::Now() const
{
    // Calling an empty std::function throws, hence the test before use.
    return FClock ? FClock() : QDateTime::currentDateTime();
}

// Each part is zero-padded so that text order equals time order, which the history sort and the
// MIN and MAX in GetStats rely on. 7 May 2024, 09:05:03.042 local time becomes
// "2024-05-07T09:05:03.042Z".
QString TCallsignCache::FormatCachedAt(const QDateTime& ALocal)
{
    // The local wall-clock reading, with a "Z" that does not mean UTC (the
    // stored form other copies of the table already hold).
    const QDateTime t = ALocal.toLocalTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    return Pad(d.year(), 4) + QLatin1Char('-') + Pad(d.month(), 2) + QLatin1Char('-') + Pad(d.day(), 2) +
           QLatin1Char('T') + Pad(tm.hour(), 2) + QLatin1Char(':') + Pad(tm.minute(), 2) + QLatin1Char(':') +
           Pad(tm.second(), 2) + QLatin1Char('.') + Pad(tm.msec(), 3) + QLatin1Char('Z');
}

QDateTime TCallsignCache::ParseCachedAt(const QString& AText)
{
    // Read by position as local time: Qt's ISO reader would take the "Z" for
    // UTC and shift the value by the zone offset.
    const QString s = TrimLow(AText);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
    // The characters between the fields are not checked, so a space in place of the "T" reads just
    // as well. Any missing or non-digit field makes the whole time invalid.
    if (!ReadDigits(s, 0, 4, y) || !ReadDigits(s, 5, 2, mo) || !ReadDigits(s, 8, 2, d) || !ReadDigits(s, 11, 2, h) ||
        !ReadDigits(s, 14, 2, mi) || !ReadDigits(s, 17, 2, se))
        return QDateTime();
    // The fraction is optional: three digits from position 20 need at least 23 characters. If they
    // are not digits, ms stays 0 and the time is still accepted.
    if (s.size() >= 23 && s.at(19) == QLatin1Char('.'))
        ReadDigits(s, 20, 3, ms);
    if (!QDate::isValid(y, mo, d) || !QTime::isValid(h, mi, se, ms))
        return QDateTime();
    return QDateTime(QDate(y, mo, d), QTime(h, mi, se, ms), Qt::LocalTime);
}

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so the columns are ensured
// separately. They must exist before a save, since kSave names every one of them.
void TCallsignCache::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(kCreateTable);
    for (const TAddedColumn& c : kAddedColumns)
        ADb.EnsureColumn(QStringLiteral("CallsignCache"), QString::fromLatin1(c.Name),
                         QString::fromLatin1(c.Declaration));
    ADb.Exec("CREATE INDEX IF NOT EXISTS idx_cache_cached_at ON CallsignCache(CachedAt DESC);");
}

// A record without a callsign is skipped silently. The record's own CachedAt and HitCount are
// ignored: the time comes from the clock and the count from the row being replaced.
void TCallsignCache::SaveRecord(const TCallsignRecord& R)
{
    const QString key = Key(R.Callsign);
    if (key.isEmpty())
        return;
    const QString cachedAt = FormatCachedAt(Now());
    auto s = Session();
    // The statement is declared after the session and so is destroyed before it; the other queries
    // here keep the same order.
    TStatement q(s.Db(), kSave);
    q.Bind(":Callsign", key)
        .Bind(":SearchCallsign", key)
        .Bind(":Name", R.Name)
        .Bind(":OperClass", R.OperClassDescription)
        .Bind(":LicenseType", R.LicenseType)
        .Bind(":Status", R.Status)
        .Bind(":Address1", R.AddressLine1)
        .Bind(":Address2", R.AddressLine2)
        .Bind(":Attn", R.Attn)
        .Bind(":GridSquare", R.GridSquare)
        .Bind(":Latitude", R.Latitude)
        .Bind(":Longitude", R.Longitude)
        .Bind(":GrantDate", R.GrantDate)
        .Bind(":ExpiryDate", R.ExpiryDate)
        .Bind(":LastActionDate", R.LastActionDate)
        .Bind(":FRN", R.FRN)
        .Bind(":ULSUrl", R.ULSUrl)
        .Bind(":DataSource", R.DataSource)
        .Bind(":Country", R.Country)
        .Bind(":Continent", R.Continent)
        .Bind(":CQZone", R.CQZone)
        .Bind(":ITUZone", R.ITUZone)
        .Bind(":DXCCCode", R.DXCCCode)
        .Bind(":RadioId", R.RadioId)
        .Bind(":IsInternational", R.IsInternational)
        .Bind(":RawJson", R.RawJson)
        .Bind(":CachedAt", cachedAt);
    q.Exec();
}

namespace {

// Turns the current row into a record and repairs old values in memory only; the stored row is not
// rewritten. The statement must already stand on a row.
TCallsignRecord ReadCacheRow(const TStatement& S, const QDateTime& ANowLocal)
{
    TCallsignRecord r;
    r.Callsign = S.Text("Callsign");
    r.Name = S.Text("Name");
    r.OperClassDescription = S.Text("OperClass");
    r.LicenseType = S.Text("LicenseType");
    r.Status = S.Text("Status");
    r.AddressLine1 = S.Text("Address1");
    r.AddressLine2 = S.Text("Address2");
    r.Attn = S.Text("Attn");
    r.GridSquare = S.Text("GridSquare");
    r.Latitude = S.Double("Latitude");
    r.Longitude = S.Double("Longitude");
    r.GrantDate = S.Text("GrantDate");
    r.ExpiryDate = S.Text("ExpiryDate");
    r.LastActionDate = S.Text("LastActionDate");
    r.FRN = S.Text("FRN");
    r.ULSUrl = S.Text("ULSUrl");
    r.DataSource = S.Text("DataSource");
    r.Country = S.Text("Country");
    r.Continent = S.Text("Continent");
    r.CQZone = S.Text("CQZone");
    r.ITUZone = S.Text("ITUZone");
    r.DXCCCode = S.Text("DXCCCode");
    r.RadioId = S.Text("RadioId");
    r.RawJson = S.Text("RawJson");
    r.HitCount = S.Int("HitCount");
    // Rows written before the flag existed read as 0: a call that is not a US
    // call is international all the same.
    r.IsInternational = S.Int64("IsInternational") != 0 ||
                        (!r.Callsign.isEmpty() && !Model::Callsign::IsUsCallsign(r.Callsign));
    if (!r.IsInternational && r.Country.isEmpty())
        r.Country = QStringLiteral("United States");
    // For a US call, an empty source or the older Callook label in any letter case becomes
    // "Callook (US)". The HamDB label is renamed whether or not the call is international.
    if (!r.IsInternational &&
        (r.DataSource.isEmpty() || r.DataSource.compare(QLatin1String("FCC ULS (Callook)"), Qt::CaseInsensitive) == 0))
        r.DataSource = QStringLiteral("Callook (US)");
    else if (r.DataSource.compare(QLatin1String("HamDB (FCC)"), Qt::CaseInsensitive) == 0)
        r.DataSource = QStringLiteral("HamDB (US)");
    r.CachedAt = TCallsignCache::ParseCachedAt(S.Text("CachedAt"));
    // An unreadable time counts as now, so GetRecord sees an age of 0 hours and the row passes any
    // age limit.
    if (!r.CachedAt.isValid())
        r.CachedAt = ANowLocal;
    r.IsFromCache = true;
    return r;
}

} // namespace

// ARecord is cleared first, but a row that turns out too old has already been copied into it when
// false is returned. Callers must go by the return value, not by the contents.
bool TCallsignCache::GetRecord(const QString& ACallsign, TCallsignRecord& ARecord, std::int32_t AMaxAgeHours)
{
    ARecord = TCallsignRecord();
    const QString key = Key(ACallsign);
    if (key.isEmpty())
        return false;
    const QDateTime now = Now();
    auto s = Session();
    {
        // The inner block ends this SELECT before the UPDATE below runs on the same connection.
        TStatement q(s.Db(), "SELECT * FROM CallsignCache WHERE Callsign = :Callsign LIMIT 1");
        q.Bind(":Callsign", key);
        if (!q.Step())
            return false;
        ARecord = ReadCacheRow(q, now);
    }
    if (AMaxAgeHours > 0) {
        // Whole hours are compared: at a limit of 24, an age of 24 h 59 min divides down to 24 and
        // still answers, while 25 h does not. The absolute value means a row stamped ahead of the
        // clock ages by its distance too.
        const std::int64_t hours = std::llabs(ARecord.CachedAt.secsTo(now)) / 3600;
        if (hours > AMaxAgeHours)
            return false;
    }
    // Counted only after the age test, so a rejected row gains no hit. The record was read before
    // this update, hence the matching increment in memory: 3 becomes 4 in both places.
    TStatement u(s.Db(), "UPDATE CallsignCache SET HitCount = HitCount + 1 WHERE Callsign = :Callsign");
    u.Bind(":Callsign", key);
    u.Exec();
    ++ARecord.HitCount;
    return true;
}

// Ignores age and counts no hit, so true does not promise that GetRecord with an age limit will
// answer.
bool TCallsignCache::HasRecord(const QString& ACallsign)
{
    const QString key = Key(ACallsign);
    if (key.isEmpty())
        return false;
    auto s = Session();
    TStatement q(s.Db(), "SELECT 1 FROM CallsignCache WHERE Callsign = :Callsign LIMIT 1");
    q.Bind(":Callsign", key);
    return q.Step();
}

QList<TCallsignHistoryItem> TCallsignCache::GetHistory(const QString& AFilter)
{
    const QString filter = TrimLow(AFilter);
    // The unfiltered form has no :Filter placeholder, so the bind below is made under the same
    // condition. One bind serves all four LIKE tests, as SQLite treats repeated names as one
    // parameter.
    const QByteArray sql =
        QByteArray(kHistoryColumns) +
        (filter.isEmpty() ? QByteArray(" ORDER BY CachedAt DESC LIMIT 200")
                          : QByteArray(" WHERE Callsign LIKE :Filter OR Name LIKE :Filter OR GridSquare LIKE :Filter OR "
                                       "Country LIKE :Filter ORDER BY CachedAt DESC LIMIT 200"));
    const QDateTime now = Now();
    auto s = Session();
    TStatement q(s.Db(), sql.constData());
    if (!filter.isEmpty())
        q.Bind(":Filter", QLatin1Char('%') + filter + QLatin1Char('%'));
    QList<TCallsignHistoryItem> out;
    while (q.Step()) {
        TCallsignHistoryItem it;
        it.Callsign = q.Text("Callsign");
        it.Name = q.Text("Name");
        it.OperClassDescription = q.Text("OperClass");
        it.Country = q.Text("Country");
        it.Status = q.Text("Status");
        it.GridSquare = q.Text("GridSquare");
        // This is the stored flag alone, without the callsign check ReadCacheRow adds, so an old
        // row can show a different value here than in a lookup.
        it.IsInternational = q.Int64("IsInternational") != 0;
        it.CachedAt = ParseCachedAt(q.Text("CachedAt"));
        if (!it.CachedAt.isValid())
            it.CachedAt = now;
        it.HitCount = q.Int("HitCount");
        out.append(it);
    }
    return out;
}

bool TCallsignCache::DeleteRecord(const QString& ACallsign)
{
    const QString key = Key(ACallsign);
    if (key.isEmpty())
        return false;
    auto s = Session();
    TStatement q(s.Db(), "DELETE FROM CallsignCache WHERE Callsign = :Callsign");
    q.Bind(":Callsign", key);
    q.Exec();
    // The change count belongs to the latest statement on the connection, so it is read while the
    // session is still held.
    return s.Db().Changes() > 0;
}

void TCallsignCache::ClearCache(QString* AWarning)
{
    if (AWarning)
        AWarning->clear();
    auto s = Session();
    // Stands outside the try, so a failed delete still raises; only the VACUUM failure is turned
    // into a warning.
    s.Db().Exec("DELETE FROM CallsignCache;");
    try {
        s.Db().Exec("VACUUM;");
    } catch (const TDatabaseError& e) {
        // The rows are gone; only the compaction of the shared file failed
        // (another store was busy on it).
        if (AWarning)
            *AWarning = e.Text();
    }
}

void TCallsignCache::GetStats(std::int32_t& ATotalRecords, QDateTime& ALastCached, QDateTime& AOldestCached)
{
    ATotalRecords = 0;
    ALastCached = QDateTime();
    AOldestCached = QDateTime();
    auto s = Session();
    // An aggregate without GROUP BY returns one row even for an empty table, with a count of 0 and
    // NULL times.
    TStatement q(s.Db(),
                 "SELECT COUNT(*) AS Total, MAX(CachedAt) AS Latest, MIN(CachedAt) AS Oldest FROM CallsignCache");
    if (!q.Step())
        return;
    ATotalRecords = q.Int("Total");
    ALastCached = ParseCachedAt(q.Text("Latest"));
    AOldestCached = ParseCachedAt(q.Text("Oldest"));
}

} // namespace Storage
