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
    const QString key = LowerAscii(TrimLow(ABand));
    return key == QLatin1String("gen") ? QString() : key;
}

std::int64_t NowUnixSeconds()
{
    return Model::BandActivity::NowUtc().toSecsSinceEpoch();
}

TBandSpot ReadSpotRow(const TStatement& q)
{
    TBandSpot s;
    s.SpotKey = q.Text("SpotKey");
    s.SpotId = q.Text("SpotId");
    s.Source = q.Text("Source");
    s.Callsign = q.Text("Callsign");
    s.ActivatorName = q.Text("ActivatorName");
    s.Spotter = q.Text("Spotter");
    s.FrequencyKHz = q.Double("FrequencyKHz");
    s.Band = q.Text("Band");
    s.BandGroup = q.Text("BandGroup");
    s.Mode = q.Text("Mode");
    s.ActivityType = q.Text("ActivityType");
    s.SpotTimeUTC = Model::BandActivity::ParseIsoUtcTimestamp(q.Text("SpotTimeUTC"));
    s.Latitude = q.Double("Latitude");
    s.Longitude = q.Double("Longitude");
    s.HasCoords = q.Bool("HasCoords");
    s.SpotterLat = q.Double("SpotterLat");
    s.SpotterLon = q.Double("SpotterLon");
    s.HasSpotterCoords = q.Bool("HasSpotterCoords");
    s.GridSquare = q.Text("GridSquare");
    s.Reference = q.Text("Reference");
    s.LocationName = q.Text("LocationName");
    s.RegionCode = q.Text("RegionCode");
    s.SNR = q.Text("SNR");
    s.Comments = q.Text("Comments");
    s.FetchedAtUTC = Model::BandActivity::ParseIsoUtcTimestamp(q.Text("FetchedAtUTC"));
    return s;
}

} // namespace

TBandActivityStorage::TBandActivityStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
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
    if (APairs.isEmpty())
        return;
    auto s = Session();
    TTransaction tx(s.Db());
    TStatement q(s.Db(), kUpsertSetting);
    for (const TSettingPair& p : APairs) {
        if (p.first.isEmpty())
            continue;
        q.Reset();
        q.Bind(":K", p.first).Bind(":V", p.second).Exec();
    }
    tx.Commit();
}

// ---- BandLastState -------------------------------------------------------------

void TBandActivityStorage::SaveBandLastState(const QString& ABand, std::int64_t AFreqHz, const QString& AMode,
                                             std::int32_t APassbandHz)
{
    const QString band = BandKey(ABand);
    if (band.isEmpty() || AFreqHz <= 0)
        return;
    QString mode = UpperAscii(TrimLow(AMode));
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
    AFreqHz = 0;
    AMode.clear();
    APassbandHz = 0;
    const QString band = BandKey(ABand);
    if (band.isEmpty())
        return false;
    auto s = Session();
    TStatement q(s.Db(), "SELECT FreqHz, Mode, PassbandHz FROM BandLastState WHERE LOWER(Band) = :Band LIMIT 1;");
    q.Bind(":Band", band);
    if (!q.Step())
        return false;
    AFreqHz = q.Int64("FreqHz");
    AMode = TrimLow(q.Text("Mode"));
    APassbandHz = std::int32_t(q.Int64("PassbandHz"));
    return AFreqHz > 0;
}

// ---- GridColumnPrefs -----------------------------------------------------------

void TBandActivityStorage::SaveColumnPrefs(const QList<TGridColumnPref>& APrefs)
{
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
    auto s = Session();
    s.Db().Exec("DELETE FROM GridColumnPrefs;");
}

// ---- BandActivity --------------------------------------------------------------

std::int32_t TBandActivityStorage::SaveSpots(const QList<TBandSpot>& ASpots)
{
    if (ASpots.isEmpty())
        return 0;
    const QString fetchedAt = Model::BandActivity::FormatIsoUtcTimestamp(Model::BandActivity::NowUtc());
    auto s = Session();
    TTransaction tx(s.Db());
    TStatement q(s.Db(), kUpsertSpot);
    std::int32_t count = 0;
    for (const TBandSpot& spot : ASpots) {
        // Written so that a NaN frequency counts as none.
        if (spot.Callsign.isEmpty() || !(spot.FrequencyKHz > 0))
            continue;
        q.Reset();
        q.Bind(":SpotKey", spot.SpotKey)
            .Bind(":SpotId", spot.SpotId)
            .Bind(":Source", spot.Source)
            .Bind(":Callsign", spot.Callsign)
            .Bind(":ActivatorName", spot.ActivatorName)
            .Bind(":Spotter", spot.Spotter)
            .Bind(":FrequencyKHz", spot.FrequencyKHz)
            .Bind(":Band", spot.Band)
            .Bind(":BandGroup", spot.BandGroup)
            .Bind(":Mode", spot.Mode)
            .Bind(":ActivityType", spot.ActivityType)
            .Bind(":SpotTimeUTC", Model::BandActivity::FormatIsoUtcTimestamp(spot.SpotTimeUTC))
            .Bind(":SpotEpoch", Model::BandActivity::ToUnixSeconds(spot.SpotTimeUTC))
            .Bind(":Latitude", spot.Latitude)
            .Bind(":Longitude", spot.Longitude)
            .Bind(":HasCoords", spot.HasCoords)
            .Bind(":SpotterLat", spot.SpotterLat)
            .Bind(":SpotterLon", spot.SpotterLon)
            .Bind(":HasSpotterCoords", spot.HasSpotterCoords)
            .Bind(":GridSquare", spot.GridSquare)
            .Bind(":Reference", spot.Reference)
            .Bind(":LocationName", spot.LocationName)
            .Bind(":RegionCode", spot.RegionCode)
            .Bind(":SNR", spot.SNR)
            .Bind(":Comments", spot.Comments)
            .Bind(":FetchedAtUTC", fetchedAt)
            .Exec();
        ++count;
    }
    tx.Commit();
    return count;
}

QList<TBandSpot> TBandActivityStorage::GetRecentSpots(std::int32_t AMinutes)
{
    const std::int64_t cutoff = NowUnixSeconds() - std::int64_t(AMinutes) * 60;
    auto s = Session();
    TStatement q(s.Db(), "SELECT * FROM BandActivity WHERE SpotEpoch >= :Cutoff "
                         "ORDER BY SpotEpoch DESC, Callsign ASC LIMIT 500;");
    q.Bind(":Cutoff", cutoff);
    QList<TBandSpot> result;
    while (q.Step())
        result.append(ReadSpotRow(q));
    return result;
}

bool TBandActivityStorage::FindRecentSpotByCallsign(const QString& ACallsign, std::int32_t AMaxAgeMinutes,
                                                    TBandSpot& ASpot)
{
    ASpot = TBandSpot();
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
    q.Bind(":Cutoff", cutoff)
        .Bind(":RawCall", rawCall)
        .Bind(":BaseCall", baseCall)
        .Bind(":LikeBase", QLatin1Char('%') + baseCall + QLatin1Char('%'));
    while (q.Step()) {
        const QString call = q.Text("Callsign");
        if (UpperAscii(call) == rawCall || Model::Callsign::ExtractBaseCallsign(call) == baseCall) {
            ASpot = ReadSpotRow(q);
            return true;
        }
    }
    return false;
}

void TBandActivityStorage::GetStats(std::int32_t& ATotalSpots, std::int32_t& ALast15MinSpots,
                                    QDateTime& ALatestFetchUTC)
{
    ATotalSpots = 0;
    ALast15MinSpots = 0;
    ALatestFetchUTC = QDateTime();
    const std::int64_t cutoff = NowUnixSeconds() - 900;
    auto s = Session();
    TStatement q(s.Db(), "SELECT COUNT(*) AS TotalSpots, "
                         "COALESCE(SUM(CASE WHEN SpotEpoch >= :Cutoff THEN 1 ELSE 0 END), 0) AS RecentSpots, "
                         "MAX(FetchedAtUTC) AS LatestFetch FROM BandActivity;");
    q.Bind(":Cutoff", cutoff);
    if (!q.Step())
        return;
    ATotalSpots = std::int32_t(q.Int64("TotalSpots"));
    ALast15MinSpots = std::int32_t(q.Int64("RecentSpots"));
    const QString latest = q.Text("LatestFetch");
    if (!latest.isEmpty())
        ALatestFetchUTC = Model::BandActivity::ParseIsoUtcTimestamp(latest);
}

std::int32_t TBandActivityStorage::PruneOldSpots(std::int32_t AKeepHours)
{
    const std::int64_t cutoff = NowUnixSeconds() - std::int64_t(AKeepHours) * 3600;
    auto s = Session();
    TStatement q(s.Db(), "DELETE FROM BandActivity WHERE SpotEpoch < :Cutoff;");
    q.Bind(":Cutoff", cutoff).Exec();
    return std::int32_t(s.Db().Changes());
}

void TBandActivityStorage::ClearAllSpots()
{
    auto s = Session();
    s.Db().Exec("DELETE FROM BandActivity;");
}

} // namespace Storage
