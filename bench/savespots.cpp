// SaveSpots of one 500-spot fetch, fresh and merged into existing rows, next to a
// bare insert loop of the same rows in one transaction on a plain connection.
// Each SaveSpots benchmark also runs the bare loop (untimed by the framework) and
// reports both per-batch times and their ratio as counters.
#include "Model.BandActivity.h"
#include "Storage.BandActivity.h"
#include "Storage.Database.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using Model::BandActivity::TBandSpot;

namespace {

constexpr int kBatch = 500;

QList<TBandSpot> MakeSpots(const QString& ASource)
{
    QList<TBandSpot> spots;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kBatch; ++i) {
        TBandSpot s;
        s.Source = ASource;
        s.SpotId = QString::number(100000 + i);
        s.Callsign = QStringLiteral("Q%1ZZ%2").arg(i % 10).arg(QChar('A' + (i / 10) % 26));
        s.Spotter = QStringLiteral("K1ABC");
        s.FrequencyKHz = 7000 + i * 0.5;
        s.Comments = QStringLiteral("CQ -12dB FN31pr");
        s.Reference = QStringLiteral("XX-%1").arg(i, 4, 10, QLatin1Char('0'));
        s.SpotTimeUTC = now.addSecs(-i);
        s.FinalizeDerivedFields();
        spots.append(s);
    }
    return spots;
}

class TBareInsert
{
public:
    explicit TBareInsert(const QString& APath)
    {
        FDb.Open(APath);
        FDb.Exec("CREATE TABLE IF NOT EXISTS BandActivity (SpotKey TEXT PRIMARY KEY, SpotId TEXT, Source TEXT, "
                 "Callsign TEXT, ActivatorName TEXT, Spotter TEXT, FrequencyKHz REAL, Band TEXT, BandGroup TEXT, "
                 "Mode TEXT, ActivityType TEXT, SpotTimeUTC TEXT, SpotEpoch INTEGER, Latitude REAL, Longitude REAL, "
                 "HasCoords INTEGER, SpotterLat REAL, SpotterLon REAL, HasSpotterCoords INTEGER, GridSquare TEXT, "
                 "Reference TEXT, LocationName TEXT, RegionCode TEXT, SNR TEXT, Comments TEXT, FetchedAtUTC TEXT);");
    }

    // The same rows, with every text prepared before the loop.
    void Prepare(const QList<TBandSpot>& ASpots)
    {
        FRows.clear();
        const QString fetched = Model::BandActivity::FormatIsoUtcTimestamp(Model::BandActivity::NowUtc());
        for (const TBandSpot& s : ASpots)
            FRows.push_back({s, Model::BandActivity::FormatIsoUtcTimestamp(s.SpotTimeUTC),
                             Model::BandActivity::ToUnixSeconds(s.SpotTimeUTC), fetched});
    }

    void Clear() { FDb.Exec("DELETE FROM BandActivity;"); }

    void Run()
    {
        Storage::TTransaction tx(FDb);
        Storage::TStatement q(
            FDb, "INSERT INTO BandActivity VALUES (:SpotKey, :SpotId, :Source, :Callsign, :ActivatorName, :Spotter, "
                 ":FrequencyKHz, :Band, :BandGroup, :Mode, :ActivityType, :SpotTimeUTC, :SpotEpoch, :Latitude, "
                 ":Longitude, :HasCoords, :SpotterLat, :SpotterLon, :HasSpotterCoords, :GridSquare, :Reference, "
                 ":LocationName, :RegionCode, :SNR, :Comments, :FetchedAtUTC);");
        for (const TRow& r : FRows) {
            const TBandSpot& s = r.Spot;
            q.Reset();
            q.Bind(":SpotKey", s.SpotKey)
                .Bind(":SpotId", s.SpotId)
                .Bind(":Source", s.Source)
                .Bind(":Callsign", s.Callsign)
                .Bind(":ActivatorName", s.ActivatorName)
                .Bind(":Spotter", s.Spotter)
                .Bind(":FrequencyKHz", s.FrequencyKHz)
                .Bind(":Band", s.Band)
                .Bind(":BandGroup", s.BandGroup)
                .Bind(":Mode", s.Mode)
                .Bind(":ActivityType", s.ActivityType)
                .Bind(":SpotTimeUTC", r.SpotTime)
                .Bind(":SpotEpoch", r.Epoch)
                .Bind(":Latitude", s.Latitude)
                .Bind(":Longitude", s.Longitude)
                .Bind(":HasCoords", s.HasCoords)
                .Bind(":SpotterLat", s.SpotterLat)
                .Bind(":SpotterLon", s.SpotterLon)
                .Bind(":HasSpotterCoords", s.HasSpotterCoords)
                .Bind(":GridSquare", s.GridSquare)
                .Bind(":Reference", s.Reference)
                .Bind(":LocationName", s.LocationName)
                .Bind(":RegionCode", s.RegionCode)
                .Bind(":SNR", s.SNR)
                .Bind(":Comments", s.Comments)
                .Bind(":FetchedAtUTC", r.FetchedAt)
                .Exec();
        }
        tx.Commit();
    }

private:
    struct TRow
    {
        TBandSpot Spot;
        QString SpotTime;
        std::int64_t Epoch;
        QString FetchedAt;
    };
    Storage::TDatabase FDb;
    std::vector<TRow> FRows;
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void SaveSpotsBench(benchmark::State& AState, bool AMerged)
{
    QTemporaryDir dir;
    Storage::TBandActivityStorage store(dir.path() + "/quillhaven.db");
    TBareInsert bare(dir.path() + "/bare.db");
    const QList<TBandSpot> spots = MakeSpots(QStringLiteral("DXC"));
    bare.Prepare(spots);

    double storeSeconds = 0, bareSeconds = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        if (AMerged) {
            // The rows are there from an earlier fetch: every spot takes the update path.
            store.ClearAllSpots();
            store.SaveSpots(spots);
        } else {
            store.ClearAllSpots();
        }
        bare.Clear();
        const auto b0 = std::chrono::steady_clock::now();
        bare.Run();
        bareSeconds += Seconds(std::chrono::steady_clock::now() - b0);
        AState.ResumeTiming();

        const auto s0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.SaveSpots(spots));
        storeSeconds += Seconds(std::chrono::steady_clock::now() - s0);
    }
    const double n = double(AState.iterations());
    AState.counters["savespots_ms"] = storeSeconds / n * 1e3;
    AState.counters["bare_insert_ms"] = bareSeconds / n * 1e3;
    AState.counters["ratio"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
    AState.SetItemsProcessed(AState.iterations() * kBatch);
}

void BM_SaveSpotsFresh(benchmark::State& AState)
{
    SaveSpotsBench(AState, false);
}

void BM_SaveSpotsMerged(benchmark::State& AState)
{
    SaveSpotsBench(AState, true);
}

void BM_BareInsertLoop(benchmark::State& AState)
{
    QTemporaryDir dir;
    TBareInsert bare(dir.path() + "/bare.db");
    bare.Prepare(MakeSpots(QStringLiteral("DXC")));
    for (auto _ : AState) {
        AState.PauseTiming();
        bare.Clear();
        AState.ResumeTiming();
        bare.Run();
    }
    AState.SetItemsProcessed(AState.iterations() * kBatch);
}

} // namespace

BENCHMARK(BM_SaveSpotsFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSpotsMerged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareInsertLoop)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
