#pragma once
// The program's key/value settings, the last rig state per band, the spot grid's
// column layout and the short-term spot table, on one connection of the shared
// database file. Every operation holds the store lock for its whole duration;
// database errors raise TDatabaseError out of the operation (after a rollback
// where a transaction was open).
#include "Model.BandActivity.h"
#include "Storage.Store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <utility>

namespace Storage {

using TSettingPair = std::pair<QString, QString>;

class TBandActivityStorage : public TStore
{
public:
    explicit TBandActivityStorage(const QString& ACustomPath = QString());
    ~TBandActivityStorage() override;

    // ---- AppSettings (keys compared exactly, values stored as given)
    QString LoadSetting(const QString& AKey, const QString& ADefault = QString());
    void SaveSetting(const QString& AKey, const QString& AValue);
    // One transaction, in array order; pairs with an empty key are skipped.
    void SaveSettingsBatch(const QList<TSettingPair>& APairs);

    // ---- BandLastState (band trimmed and lower-cased; "gen" never stored)
    void SaveBandLastState(const QString& ABand, std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz);
    bool TryLoadBandLastState(const QString& ABand, std::int64_t& AFreqHz, QString& AMode, std::int32_t& APassbandHz);

    // ---- GridColumnPrefs
    void SaveColumnPrefs(const QList<Model::BandActivity::TGridColumnPref>& APrefs);
    QList<Model::BandActivity::TGridColumnPref> LoadColumnPrefs();
    void ResetColumnPrefs();

    // ---- BandActivity spots
    // Upserts by SpotKey in one transaction; spots without callsign or frequency
    // are skipped. Returns the number written.
    std::int32_t SaveSpots(const QList<Model::BandActivity::TBandSpot>& ASpots);
    // Spots of the last AMinutes, newest first (ties by callsign), at most 500.
    QList<Model::BandActivity::TBandSpot> GetRecentSpots(std::int32_t AMinutes);
    // Newest recent spot of the same station (same call, or same base call),
    // among the 25 newest candidates.
    bool FindRecentSpotByCallsign(const QString& ACallsign, std::int32_t AMaxAgeMinutes,
                                  Model::BandActivity::TBandSpot& ASpot);
    // ALatestFetchUTC is date-time 0 (invalid) when no spot is stored.
    void GetStats(std::int32_t& ATotalSpots, std::int32_t& ALast15MinSpots, QDateTime& ALatestFetchUTC);
    // The two counts of GetStats without the latest fetch time, which takes a
    // pass over every row; for callers that show only the counts.
    void GetSpotCounts(std::int32_t& ATotalSpots, std::int32_t& ALast15MinSpots);
    std::int32_t PruneOldSpots(std::int32_t AKeepHours);
    void ClearAllSpots();

protected:
    void CreateSchema(TDatabase& ADb) override;
};

} // namespace Storage
