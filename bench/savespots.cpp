// SaveSpots of one 500-spot fetch, fresh and merged into existing rows, next to a
// bare insert loop of the same rows in one transaction on a plain connection.
// Each SaveSpots benchmark also runs the bare loop (untimed by the framework) and
// reports both per-batch times and their ratio as counters.
#include "Model.BandActivity.h"
#include "Storage.BandActivity.h"
#include "Storage.Database.h"
#include "BenchBareInsert.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using Model::BandActivity::TBandSpot;

namespace {

using Bench::TBareInsert;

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
