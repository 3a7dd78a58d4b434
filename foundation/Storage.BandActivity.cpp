/*
 * Turns spots, last rig state per band, grid column layout and key/value settings into SQLite rows
 * and back. An operation opens a Session, prepares a statement on its database, binds values, then
 * steps or executes it. Saves are upserts on a text primary key, so a repeated key updates its row
 * instead of adding one. SaveSpots stores the spot time twice, as text and as SpotEpoch seconds:
 * the age filters, counts and pruning compare SpotEpoch, while TSpotRowReader rebuilds the time
 * from the text. Saves of several rows share one TTransaction and take effect at its Commit.
 */
#include "Storage.BandActivity.h"

#include "Model.Text.h"

#include "Model.Callsign.h"

#include <cmath>

namespace Storage {

using Model::BandActivity::TBandSpot;
using Model::BandActivity::TGridColumnPref;

namespace {

using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using Model::Text::LowerAscii;

// IF NOT EXISTS lets the script run against a database that already has the tables, but it also
// means that a column added here does not reach an existing table. The primary keys are what the
// ON CONFLICT clauses below refer to, so removing one breaks the matching upsert. SpotTimeUTC and
// SpotEpoch hold the same instant and must be written together.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS BandActivity (
  SpotKey TEXT PRIMARY KEY,
  SpotId TEXT,
  Source TEXT,
  Callsign TEXT,
  ActivatorName TEXT,
  Spotter TEXT,
  FrequencyKHz REAL,
  Band TEXT,
  BandGroup TEXT,
  Mode TEXT,
  ActivityType TEXT,
  SpotTimeUTC TEXT,
  SpotEpoch INTEGER,
  Latitude REAL,
  Longitude REAL,
  HasCoords INTEGER,
  SpotterLat REAL,
  SpotterLon REAL,
  HasSpotterCoords INTEGER,
  GridSquare TEXT,
  Reference TEXT,
  LocationName TEXT,
  RegionCode TEXT,
  SNR TEXT,
  Comments TEXT,
  FetchedAtUTC TEXT
);
CREATE INDEX IF NOT EXISTS idx_ba_epoch ON BandActivity (SpotEpoch DESC);
CREATE INDEX IF NOT EXISTS idx_ba_bandgroup ON BandActivity (BandGroup);
CREATE INDEX IF NOT EXISTS idx_ba_callsign ON BandActivity (Callsign);
CREATE TABLE IF NOT EXISTS GridColumnPrefs (
  ColKey TEXT PRIMARY KEY,
  DisplayOrder INTEGER,
  IsVisible INTEGER,
  ColWidth REAL
);
CREATE TABLE IF NOT EXISTS AppSettings (
  SettingKey TEXT PRIMARY KEY,
  SettingValue TEXT
);
CREATE TABLE IF NOT EXISTS BandLastState (
  Band TEXT PRIMARY KEY,
  FreqHz INTEGER NOT NULL,
  Mode TEXT NOT NULL,
  PassbandHz INTEGER NOT NULL,
  UpdatedAtUTC TEXT
);
)SQL";

// Shared by the single and the batch save. "excluded" is SQLite's name for the row that could not
// be inserted, so the new value replaces the stored one under the same key.
const char* const kUpsertSetting = "INSERT INTO AppSettings (SettingKey, SettingValue) VALUES (:K, :V) "
                                   "ON CONFLICT(SettingKey) DO UPDATE SET SettingValue = excluded.SettingValue;";

// On a repeated key only what a later report can improve changes; coordinates,
// locator, report and comment are kept when the new report lacks them.
const char* const kUpsertSpot =
    "INSERT INTO BandActivity (SpotKey, SpotId, Source, Callsign, ActivatorName, Spotter, FrequencyKHz, Band, "
    "BandGroup, Mode, ActivityType, SpotTimeUTC, SpotEpoch, Latitude, Longitude, HasCoords, SpotterLat, "
    "SpotterLon, HasSpotterCoords, GridSquare, Reference, LocationName, RegionCode, SNR, Comments, FetchedAtUTC) "
    "VALUES (:SpotKey, :SpotId, :Source, :Callsign, :ActivatorName, :Spotter, :FrequencyKHz, :Band, "
    ":BandGroup, :Mode, :ActivityType, :SpotTimeUTC, :SpotEpoch, :Latitude, :Longitude, :HasCoords, :SpotterLat, "
    ":SpotterLon, :HasSpotterCoords, :GridSquare, :Reference, :LocationName, :RegionCode, :SNR, :Comments, "
    ":FetchedAtUTC) "
    "ON CONFLICT(SpotKey) DO UPDATE SET "
    "Spotter = excluded.Spotter, "
    "Mode = excluded.Mode, "
    "ActivityType = excluded.ActivityType, "
    "Latitude = CASE WHEN excluded.HasCoords = 1 THEN excluded.Latitude ELSE BandActivity.Latitude END, "
    "Longitude = CASE WHEN excluded.HasCoords = 1 THEN excluded.Longitude ELSE BandActivity.Longitude END, "
    "HasCoords = CASE WHEN excluded.HasCoords = 1 THEN 1 ELSE BandActivity.HasCoords END, "
    "GridSquare = CASE WHEN excluded.GridSquare <> '' THEN excluded.GridSquare ELSE BandActivity.GridSquare END, "
    "SNR = CASE WHEN excluded.SNR <> '' THEN excluded.SNR ELSE BandActivity.SNR END, "
    "Comments = CASE WHEN excluded.Comments <> '' THEN excluded.Comments ELSE BandActivity.Comments END, "
    "FetchedAtUTC = excluded.FetchedAtUTC;";

// "" for bands that never have a row.
QString BandKey(const QString& ABand)
{
    // Trimming and lower-casing come before the comparison, so "GEN" is caught as well as "gen".
    // Save and load both go through this function, which is what makes "20M" and "20m" meet in one
    // row.
    const QString key = LowerAscii(TrimLow(ABand));
    return key == QLatin1String("gen") ? QString() : key;
}

// Whole seconds, the unit of SpotEpoch, so a caller gets a cutoff by plain subtraction.
std::int64_t NowUnixSeconds()
{
    return Model::BandActivity::NowUtc().toSecsSinceEpoch();
}

// The spot columns in table order; a query's positions are looked up once.
enum TSpotColumn
{
    // The enumerators serve as indexes into kSpotColumnNames, FIndex and the parameter positions
    // in SaveSpots, so their order must match the name table entry by entry.
    scSpotKey,
    scSpotId,
    scSource,
    scCallsign,
    scActivatorName,
    scSpotter,
    scFrequencyKHz,
    scBand,
    scBandGroup,
    scMode,
    scActivityType,
    scSpotTimeUTC,
    scSpotEpoch,
    scLatitude,
    scLongitude,
    scHasCoords,
    scSpotterLat,
    scSpotterLon,
    scHasSpotterCoords,
    scGridSquare,
    scReference,
    scLocationName,
    scRegionCode,
    scSNR,
    scComments,
    scFetchedAtUTC,
    // Must stay last: its value is the number of columns and sizes the arrays.
    scCount
};

// Position links a name to its enumerator: scFrequencyKHz is 6, and entry 6 is "FrequencyKHz". The
// same names with a colon in front are the parameters of kUpsertSpot. A name left out would shift
// the later ones and leave a null pointer at the end.
constexpr const char* kSpotColumnNames[scCount] = {
    "SpotKey",      "SpotId",      "Source",     "Callsign",         "ActivatorName", "Spotter",   "FrequencyKHz",
    "Band",         "BandGroup",   "Mode",       "ActivityType",     "SpotTimeUTC",   "SpotEpoch", "Latitude",
    "Longitude",    "HasCoords",   "SpotterLat", "SpotterLon",       "HasSpotterCoords", "GridSquare", "Reference",
    "LocationName", "RegionCode",  "SNR",        "Comments",         "FetchedAtUTC"};

// A row reader for one query: a column the result lacks reads as empty or 0.
class TSpotRowReader
{
public:
    // Keeps a reference to the query, so the statement must outlive the reader.
    explicit TSpotRowReader(const TStatement& AQuery) : FQuery(AQuery)
    {
        // The search by name happens here once; reading a row then uses plain positions. A
        // negative index marks a column that the result does not have.
        for (int c = 0; c < scCount; ++c)
            FIndex[c] = AQuery.ColumnIndex(kSpotColumnNames[c]);
    }

    // Reads the row the query stands on, so a Step that returned true must come first. The reader
    // itself does not advance the query.
    TBandSpot Read() const
    {
        TBandSpot s;
        s.SpotKey = Text(scSpotKey);
        s.SpotId = Text(scSpotId);
        s.Source = Text(scSource);
        s.Callsign = Text(scCallsign);
        s.ActivatorName = Text(scActivatorName);
        s.Spotter = Text(scSpotter);
        s.FrequencyKHz = Double(scFrequencyKHz);
        s.Band = Text(scBand);
        s.BandGroup = Text(scBandGroup);
        s.Mode = Text(scMode);
        s.ActivityType = Text(scActivityType);
        // The time comes from the text column; SpotEpoch serves the SQL comparisons and is not
        // read back.
        s.SpotTimeUTC = Model::BandActivity::ParseIsoUtcTimestamp(Text(scSpotTimeUTC));
        s.Latitude = Double(scLatitude);
        s.Longitude = Double(scLongitude);
        // A result without this column gives 0 and so false, which keeps the accompanying 0.0
        // coordinates from passing as a real position.
        s.HasCoords = Int64(scHasCoords) != 0;
        s.SpotterLat = Double(scSpotterLat);
        s.SpotterLon = Double(scSpotterLon);
        s.HasSpotterCoords = Int64(scHasSpotterCoords) != 0;
        s.GridSquare = Text(scGridSquare);
        s.Reference = Text(scReference);
        s.LocationName = Text(scLocationName);
        s.RegionCode = Text(scRegionCode);
        s.SNR = Text(scSNR);
        s.Comments = Text(scComments);
        s.FetchedAtUTC = Model::BandActivity::ParseIsoUtcTimestamp(Text(scFetchedAtUTC));
        return s;
    }

private:
    // The three getters test the index first, because a negative position must not reach the
    // statement.
    QString Text(TSpotColumn AColumn) const
    {
        return FIndex[AColumn] < 0 ? QString() : FQuery.Text(FIndex[AColumn]);
    }
    double Double(TSpotColumn AColumn) const { return FIndex[AColumn] < 0 ? 0.0 : FQuery.Double(FIndex[AColumn]); }
    std::int64_t Int64(TSpotColumn AColumn) const { return FIndex[AColumn] < 0 ? 0 : FQuery.Int64(FIndex[AColumn]); }

    const TStatement& FQuery;
    int FIndex[scCount];
};

} // namespace

TBandActivityStorage::TBandActivityStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
    // Called in this body because a virtual call made while TStore is being constructed would not
    // reach the CreateSchema override of this class.
    InitStore();
}

TBandActivityStorage::~TBandActivityStorage() = default;

void TBandActivityStorage::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(kSchema);
}

// ---- AppSettings ---------------------------------------------------------------

QString TBandActivityStorage::LoadSetting(const QString& AKey, const QString& ADefault)
{
    auto s = Session();
    TStatement q(s.Db(), "SELECT SettingValue FROM AppSettings WHERE SettingKey = :K;");
    q.Bind(":K", AKey);
    // A row decides the result even when its value is NULL, which gives a null string. ADefault is
    // returned when the key has no row, so a setting deliberately saved as empty does not fall
    // back to the default.
    if (q.Step())
        return q.IsNull(0) ? QString() : q.Text(0);
    return ADefault;
}

void TBandActivityStorage::SaveSetting(const QString& AKey, const QString& AValue)
{
    auto s = Session();
    TStatement q(s.Db(), kUpsertSetting);
    q.Bind(":K", AKey).Bind(":V", AValue).Exec();
}

void TBandActivityStorage::SaveSettingsBatch(const QList<TSettingPair>& APairs)
{
    // Returns before the store lock and a transaction are taken for nothing.
    if (APairs.isEmpty())
        return;
    auto s = Session();
    TTransaction tx(s.Db());
    // One prepared statement serves the whole list. When a key occurs twice, the later pair wins,
    // because the pairs are applied in order.
    TStatement q(s.Db(), kUpsertSetting);
    for (const TSettingPair& p : APairs) {
        if (p.first.isEmpty())
            continue;
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // has to come before Bind.
        q.Reset();
        q.Bind(":K", p.first).Bind(":V", p.second).Exec();
    }
    tx.Commit();
}

// ---- BandLastState -------------------------------------------------------------

void TBandActivityStorage::SaveBandLastState(const QString& ABand, std::int64_t AFreqHz, const QString& AMode,
                                             std::int32_t APassbandHz)
{
    // An unusable band or a frequency of 0 or less is dropped without an error, and an earlier
    // good row for the band stays as it was.
    const QString band = BandKey(ABand);
    if (band.isEmpty() || AFreqHz <= 0)
        return;
    QString mode = UpperAscii(TrimLow(AMode));
    // A blank mode becomes USB, so a row saved here has a mode to give back.
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    auto s = Session();
    TStatement q(s.Db(), "INSERT INTO BandLastState (Band, FreqHz, Mode, PassbandHz, UpdatedAtUTC) "
                         "VALUES (:Band, :FreqHz, :Mode, :PassbandHz, :UpdatedAtUTC) "
                         "ON CONFLICT(Band) DO UPDATE SET FreqHz = excluded.FreqHz, Mode = excluded.Mode, "
                         "PassbandHz = excluded.PassbandHz, UpdatedAtUTC = excluded.UpdatedAtUTC;");
    q.Bind(":Band", band)
        .Bind(":FreqHz", AFreqHz)
        .Bind(":Mode", mode)
        .Bind(":PassbandHz", std::int64_t(APassbandHz))
        .Bind(":UpdatedAtUTC", Model::BandActivity::FormatIsoUtcTimestamp(Model::BandActivity::NowUtc()))
        .Exec();
}

bool TBandActivityStorage::TryLoadBandLastState(const QString& ABand, std::int64_t& AFreqHz, QString& AMode,
                                                std::int32_t& APassbandHz)
{
    // The outputs are cleared before the first return, so a caller that gets false for an unknown
    // band does not see values from an earlier call.
    AFreqHz = 0;
    AMode.clear();
    APassbandHz = 0;
    const QString band = BandKey(ABand);
    if (band.isEmpty())
        return false;
    auto s = Session();
    // LOWER also finds a row whose band was stored in another case; rows written by
    // SaveBandLastState are in lower case already.
    TStatement q(s.Db(), "SELECT FreqHz, Mode, PassbandHz FROM BandLastState WHERE LOWER(Band) = :Band LIMIT 1;");
    q.Bind(":Band", band);
    if (!q.Step())
        return false;
    AFreqHz = q.Int64("FreqHz");
    AMode = TrimLow(q.Text("Mode"));
    APassbandHz = std::int32_t(q.Int64("PassbandHz"));
    // A stored frequency of 0 or less counts as no state, although mode and passband have been
    // filled in by then. Callers must go by the result, not by the outputs.
    return AFreqHz > 0;
}

// ---- GridColumnPrefs -----------------------------------------------------------

void TBandActivityStorage::SaveColumnPrefs(const QList<TGridColumnPref>& APrefs)
{
    // Columns missing from APrefs keep their stored rows, as nothing is deleted here. A failure
    // part way leaves the earlier layout whole, since the rows are committed together.
    auto s = Session();
    TTransaction tx(s.Db());
    TStatement q(s.Db(), "INSERT INTO GridColumnPrefs (ColKey, DisplayOrder, IsVisible, ColWidth) "
                         "VALUES (:ColKey, :DisplayOrder, :IsVisible, :ColWidth) "
                         "ON CONFLICT(ColKey) DO UPDATE SET DisplayOrder = excluded.DisplayOrder, "
                         "IsVisible = excluded.IsVisible, ColWidth = excluded.ColWidth;");
    for (const TGridColumnPref& p : APrefs) {
        q.Reset();
        q.Bind(":ColKey", p.ColKey)
            .Bind(":DisplayOrder", std::int64_t(p.DisplayOrder))
            .Bind(":IsVisible", p.IsVisible)
            .Bind(":ColWidth", double(p.ColWidth))
            .Exec();
    }
    tx.Commit();
}

QList<TGridColumnPref> TBandActivityStorage::LoadColumnPrefs()
{
    auto s = Session();
    // Rows that share a DisplayOrder come in no defined order, so distinct values are needed for a
    // stable layout.
    TStatement q(s.Db(),
                 "SELECT ColKey, DisplayOrder, IsVisible, ColWidth FROM GridColumnPrefs ORDER BY DisplayOrder ASC;");
    QList<TGridColumnPref> result;
    while (q.Step()) {
        TGridColumnPref p;
        p.ColKey = q.Text("ColKey");
        p.DisplayOrder = q.Int("DisplayOrder");
        p.IsVisible = q.Bool("IsVisible");
        p.ColWidth = float(q.Double("ColWidth"));
        result.append(p);
    }
    return result;
}

void TBandActivityStorage::ResetColumnPrefs()
{
    // Removes the rows and puts no defaults in their place: LoadColumnPrefs returns an empty list
    // afterwards.
    auto s = Session();
    s.Db().Exec("DELETE FROM GridColumnPrefs;");
}

// ---- BandActivity --------------------------------------------------------------

std::int32_t TBandActivityStorage::SaveSpots(const QList<TBandSpot>& ASpots)
{
    if (ASpots.isEmpty())
        return 0;
    // Taken once, so all rows of one call carry the same fetch time.
    const QString fetchedAt = Model::BandActivity::FormatIsoUtcTimestamp(Model::BandActivity::NowUtc());
    auto s = Session();
    TTransaction tx(s.Db());
    // Callsign, frequency, band, spot time and SpotEpoch are not in the update list, so a repeated
    // SpotKey keeps their first values and does not make the spot look younger. The "<> ''" tests
    // also keep the old text when the new value is NULL, because a comparison with NULL is not
    // true and CASE takes its ELSE branch.
    TStatement q(s.Db(), kUpsertSpot);
    // Parameters are named as the columns are.
    int at[scCount];
    // Positions are looked up once for the batch, so the loop does not search 26 names for each
    // spot.
    for (int c = 0; c < scCount; ++c)
        at[c] = q.ParamIndex((QByteArray(":") + kSpotColumnNames[c]).constData());
    std::int32_t count = 0;
    for (const TBandSpot& spot : ASpots) {
        // Written so that a NaN frequency counts as none.
        if (spot.Callsign.isEmpty() || !(spot.FrequencyKHz > 0))
            continue;
        // Every parameter is bound again on each row.
        q.Rewind();
        const QString spotTime = Model::BandActivity::FormatIsoUtcTimestamp(spot.SpotTimeUTC);
        // The text time here and the epoch below both derive from spot.SpotTimeUTC. Changing one
        // without the other would make the age filters disagree with the time that is read back.
        q.BindAt(at[scSpotKey], spot.SpotKey)
            .BindAt(at[scSpotId], spot.SpotId)
            .BindAt(at[scSource], spot.Source)
            .BindAt(at[scCallsign], spot.Callsign)
            .BindAt(at[scActivatorName], spot.ActivatorName)
            .BindAt(at[scSpotter], spot.Spotter)
            .BindAt(at[scFrequencyKHz], spot.FrequencyKHz)
            .BindAt(at[scBand], spot.Band)
            .BindAt(at[scBandGroup], spot.BandGroup)
            .BindAt(at[scMode], spot.Mode)
            .BindAt(at[scActivityType], spot.ActivityType)
            .BindAt(at[scSpotTimeUTC], spotTime)
            .BindAt(at[scSpotEpoch], Model::BandActivity::ToUnixSeconds(spot.SpotTimeUTC))
            .BindAt(at[scLatitude], spot.Latitude)
            .BindAt(at[scLongitude], spot.Longitude)
            .BindAt(at[scHasCoords], spot.HasCoords)
            .BindAt(at[scSpotterLat], spot.SpotterLat)
            .BindAt(at[scSpotterLon], spot.SpotterLon)
            .BindAt(at[scHasSpotterCoords], spot.HasSpotterCoords)
            .BindAt(at[scGridSquare], spot.GridSquare)
            .BindAt(at[scReference], spot.Reference)
            .BindAt(at[scLocationName], spot.LocationName)
            .BindAt(at[scRegionCode], spot.RegionCode)
            .BindAt(at[scSNR], spot.SNR)
            .BindAt(at[scComments], spot.Comments)
            .BindAt(at[scFetchedAtUTC], fetchedAt)
            .Exec();
        // Counts executed upserts, not new rows: two spots with the same SpotKey add 2 here and
        // leave one row.
        ++count;
    }
    tx.Commit();
    return count;
}

QList<TBandSpot> TBandActivityStorage::GetRecentSpots(std::int32_t AMinutes)
{
    // Widened before multiplying, because a 32-bit product would overflow above 35,791,394
    // minutes. For 15 minutes the cutoff is 900 seconds before now, and a spot exactly that old is
    // still included.
    const std::int64_t cutoff = NowUnixSeconds() - std::int64_t(AMinutes) * 60;
    auto s = Session();
    TStatement q(s.Db(), "SELECT * FROM BandActivity WHERE SpotEpoch >= :Cutoff "
                         "ORDER BY SpotEpoch DESC, Callsign ASC LIMIT 500;");
    q.Bind(":Cutoff", cutoff);
    // Built before the loop so that the column names are resolved once. Since it goes by name,
    // SELECT * may deliver the columns in any order.
    const TSpotRowReader row(q);
    QList<TBandSpot> result;
    while (q.Step())
        result.append(row.Read());
    return result;
}

bool TBandActivityStorage::FindRecentSpotByCallsign(const QString& ACallsign, std::int32_t AMaxAgeMinutes,
                                                    TBandSpot& ASpot)
{
    // Reset first, so a false result leaves an empty spot and not the caller's previous one.
    ASpot = TBandSpot();
    // Two forms are compared: the call as given, upper-cased, and its base call. For Q9ZZZ/P these
    // are Q9ZZZ/P and Q9ZZZ, so a spot of either form can match.
    const QString rawCall = UpperAscii(TrimLow(ACallsign));
    const QString baseCall = Model::Callsign::ExtractBaseCallsign(rawCall);
    if (baseCall.isEmpty())
        return false;
    const std::int64_t cutoff = NowUnixSeconds() - std::int64_t(AMaxAgeMinutes) * 60;
    auto s = Session();
    // The LIKE clause only widens the candidates (Q9ZZZ/P for Q9ZZZ); the base-call
    // comparison below decides.
    TStatement q(s.Db(),
                 "SELECT * FROM BandActivity WHERE SpotEpoch >= :Cutoff "
                 "  AND (UPPER(Callsign) = :RawCall OR UPPER(Callsign) = :BaseCall OR UPPER(Callsign) LIKE :LikeBase) "
                 "ORDER BY SpotEpoch DESC LIMIT 25;");
    // The pattern %Q9ZZZ% would also fetch Q9ZZZA, which is why each candidate is compared again
    // in the loop.
    q.Bind(":Cutoff", cutoff)
        .Bind(":RawCall", rawCall)
        .Bind(":BaseCall", baseCall)
        .Bind(":LikeBase", QLatin1Char('%') + baseCall + QLatin1Char('%'));
    // Rows arrive newest first, so the first match is the newest. The limit of 25 applies before
    // this comparison, so rejected candidates use up places too.
    while (q.Step()) {
        const QString call = q.Text("Callsign");
        if (UpperAscii(call) == rawCall || Model::Callsign::ExtractBaseCallsign(call) == baseCall) {
            ASpot = TSpotRowReader(q).Read();
            return true;
        }
    }
    return false;
}

void TBandActivityStorage::GetSpotCounts(std::int32_t& ATotalSpots, std::int32_t& ALast15MinSpots)
{
    ATotalSpots = 0;
    ALast15MinSpots = 0;
    // 900 seconds are the 15 minutes of ALast15MinSpots. There is no upper bound, so a spot dated
    // in the future counts as recent.
    const std::int64_t cutoff = NowUnixSeconds() - 900;
    auto s = Session();
    // Both counts come from the spot-time index.
    TStatement q(s.Db(), "SELECT (SELECT COUNT(*) FROM BandActivity) AS TotalSpots, "
                         "(SELECT COUNT(*) FROM BandActivity WHERE SpotEpoch >= :Cutoff) AS RecentSpots;");
    q.Bind(":Cutoff", cutoff);
    if (!q.Step())
        return;
    ATotalSpots = std::int32_t(q.Int64("TotalSpots"));
    ALast15MinSpots = std::int32_t(q.Int64("RecentSpots"));
}

void TBandActivityStorage::GetStats(std::int32_t& ATotalSpots, std::int32_t& ALast15MinSpots,
                                    QDateTime& ALatestFetchUTC)
{
    ATotalSpots = 0;
    ALast15MinSpots = 0;
    ALatestFetchUTC = QDateTime();
    const std::int64_t cutoff = NowUnixSeconds() - 900;
    auto s = Session();
    // SUM over an empty table gives NULL, which COALESCE turns into 0. MAX compares the fetch
    // times as text and so relies on the ISO form sorting in time order.
    TStatement q(s.Db(), "SELECT COUNT(*) AS TotalSpots, "
                         "COALESCE(SUM(CASE WHEN SpotEpoch >= :Cutoff THEN 1 ELSE 0 END), 0) AS RecentSpots, "
                         "MAX(FetchedAtUTC) AS LatestFetch FROM BandActivity;");
    q.Bind(":Cutoff", cutoff);
    if (!q.Step())
        return;
    ATotalSpots = std::int32_t(q.Int64("TotalSpots"));
    ALast15MinSpots = std::int32_t(q.Int64("RecentSpots"));
    const QString latest = q.Text("LatestFetch");
    // With no spots MAX has no value, and the output keeps the invalid date-time set at the top.
    if (!latest.isEmpty())
        ALatestFetchUTC = Model::BandActivity::ParseIsoUtcTimestamp(latest);
}

std::int32_t TBandActivityStorage::PruneOldSpots(std::int32_t AKeepHours)
{
    // The deletion uses "<" where GetRecentSpots uses ">=", so a spot exactly at the cutoff is
    // kept. 24 hours give a cutoff 86,400 seconds before now.
    const std::int64_t cutoff = NowUnixSeconds() - std::int64_t(AKeepHours) * 3600;
    auto s = Session();
    TStatement q(s.Db(), "DELETE FROM BandActivity WHERE SpotEpoch < :Cutoff;");
    q.Bind(":Cutoff", cutoff).Exec();
    // Read within the same session, because the next changing statement on the connection replaces
    // this count.
    return std::int32_t(s.Db().Changes());
}

void TBandActivityStorage::ClearAllSpots()
{
    // Empties the spot table alone; its indexes and the other tables stay.
    auto s = Session();
    s.Db().Exec("DELETE FROM BandActivity;");
}

} // namespace Storage
