// One spot refresh of five feeds of 500 spots each (four JSON feeds served on
// 127.0.0.1 and a FreeDV Reporter stand-in) into a spot table of 50,000 rows,
// next to fetching the same bodies with the HTTP layer alone plus the bare
// insert loop (goal: ratio at most 1.5); and the main thread's work after a
// refresh and per filter change (goal: each under 16 ms).
//
// Two baselines: "baseline_ms" inserts the 500 FreeDV Reporter rows only (the
// four JSON bodies are fetched, not turned into rows), "baseline_all_rows_ms"
// inserts all 2,500 rows the refresh saves (the JSON rows read untimed, once).
#include "BenchBareInsert.h"
#include "Model.ActivityGrid.h"
#include "Model.BandActivityFilters.h"
#include "Model.SpotFeeds.h"
#include "Platform.Http.h"
#include "Service.BandActivityClient.h"
#include "Storage.BandActivity.h"
#include "Support.HttpServer.h"
#include "View.ActivityGrid.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using Model::BandActivity::TBandSpot;
using namespace Service::BandActivity;
using Bench::TBareInsert;

constexpr int kPerFeed = 500;
constexpr int kTableRows = 50000;

QByteArray FeedBody(const char* AKind, int ASeed)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QByteArray out = "[";
    for (int i = 0; i < kPerFeed; ++i) {
        if (i)
            out += ',';
        const QString call = QStringLiteral("Q%1B%2Z%3").arg(ASeed).arg(i % 10).arg(QChar('A' + (i / 10) % 26));
        if (qstrcmp(AKind, "pota") == 0)
            out += QStringLiteral(R"({"spotId":%1,"activator":"%2","frequency":%3,"mode":"CW","reference":"Q9-%1",)"
                                  R"("name":"Park %1","grid6":"FN31pr","comments":"tnx","spotTime":"%4"})")
                       .arg(i).arg(call).arg(7000 + i * 0.5).arg(now).toUtf8();
        else if (qstrcmp(AKind, "sota") == 0)
            out += QStringLiteral(R"({"id":%1,"activatorCallsign":"%2","frequency":"%3","mode":"SSB",)"
                                  R"("summitName":"Hill","AltM":1200,"points":8,"timeStamp":"%4"})")
                       .arg(i).arg(call).arg(14.2 + i * 0.0005).arg(now).toUtf8();
        else
            out += QStringLiteral(R"({"id":"%1","dx_call":"%2","frequency":%3,"info":"FT8 -12 dB",)"
                                  R"("dx_latitude":45,"dx_longitude":-9,"time":"%4"})")
                       .arg(i).arg(call).arg(21000 + ASeed * 1000 + i).arg(now).toUtf8();
    }
    return out + "]";
}

class TFreeDvStandIn final : public IFreeDVReporterService
{
public:
    bool FetchAnonymousSnapshot(QList<TFreeDvReporterStation>& AStations, QString&, const QString&) override
    {
        AStations.clear();
        for (int i = 0; i < kPerFeed; ++i) {
            TFreeDvReporterStation st;
            st.Callsign = QStringLiteral("Q9FD%1").arg(i);
            st.FreqHz = 14236000 + std::uint64_t(i) * 100;
            st.ToBandSpot = [st](const QDateTime& ANow) {
                TBandSpot s;
                s.Source = QStringLiteral("FreeDV Reporter");
                s.Callsign = st.Callsign;
                s.FrequencyKHz = double(st.FreqHz) / 1000.0;
                s.Mode = QStringLiteral("FREEDV");
                s.SpotTimeUTC = ANow;
                s.FetchedAtUTC = ANow;
                s.FinalizeDerivedFields();
                return s;
            };
            AStations.append(st);
        }
        return true;
    }
};

struct TFixture
{
    QTemporaryDir Dir;
    Support::THttpServer Server;
    TFreeDvStandIn FreeDv;
    std::unique_ptr<Storage::TBandActivityStorage> Store;
    QList<QByteArray> Paths = {"/spot/activator", "/api/spots/50/all/all", "/api/v1/spots?limit=80",
                               "/api/v1/spots?include=50MHz,144MHz,432MHz&limit=40"};

    TFixture()
    {
        Server.SetRoute(Paths[0], Support::Answer(200, FeedBody("pota", 1), "application/json"));
        Server.SetRoute(Paths[1], Support::Answer(200, FeedBody("sota", 2), "application/json"));
        Server.SetRoute(Paths[2], Support::Answer(200, FeedBody("dx", 3), "application/json"));
        Server.SetRoute(Paths[3], Support::Answer(200, FeedBody("dx", 4), "application/json"));
        Store = std::make_unique<Storage::TBandActivityStorage>(Dir.path() + "/quillhaven.db");
        // Older rows: the table the refresh writes into.
        const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-6 * 3600);
        QList<TBandSpot> batch;
        for (int i = 0; i < kTableRows; ++i) {
            TBandSpot s;
            s.Source = QStringLiteral("DX Cluster");
            s.Callsign = QStringLiteral("Q8OLD%1").arg(i);
            s.FrequencyKHz = 7000 + (i % 2000) * 0.5;
            s.SpotTimeUTC = then.addSecs(-i);
            s.FinalizeDerivedFields();
            batch.append(s);
            if (batch.size() == 5000) {
                Store->SaveSpots(batch);
                batch.clear();
            }
        }
    }

    // The rows of the four JSON bodies, as the refresh reads them.
    QList<TBandSpot> JsonRows() const
    {
        const QDateTime now = Model::BandActivity::NowUtc();
        QList<TBandSpot> rows = Model::SpotFeeds::ParsePotaSpots(FeedBody("pota", 1), now);
        rows += Model::SpotFeeds::ParseSotaSpots(FeedBody("sota", 2), now);
        rows += Model::SpotFeeds::ParseDxClusterSpots(FeedBody("dx", 3), now);
        rows += Model::SpotFeeds::ParseDxClusterSpots(FeedBody("dx", 4), now);
        return rows;
    }

    TBandActivityFeedOptions Options() const
    {
        TBandActivityFeedOptions o;
        o.PotaBaseUrl = o.SotaBaseUrl = o.DxClusterBaseUrl = Server.BaseUrl();
        o.FreeDvHost = QStringLiteral("stand-in");
        return o;
    }
};

TFixture& Fixture()
{
    static TFixture* f = new TFixture();
    return *f;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The baseline: the same four bodies with the HTTP layer alone, the FreeDV
// stand-in, and the bare insert loop of the FreeDV rows plus AExtraRows.
double BaselineSeconds(TFixture& AFix, TBareInsert& ABare, const QList<TBandSpot>& AExtraRows = {})
{
    const auto t0 = std::chrono::steady_clock::now();
    QList<TBandSpot> spots;
    const QDateTime now = Model::BandActivity::NowUtc();
    for (int i = 0; i < AFix.Paths.size(); ++i) {
        Platform::Http::TRequest r;
        r.Url = AFix.Server.BaseUrl() + QString::fromLatin1(AFix.Paths[i]);
        const auto resp = Platform::Http::Perform(r);
        benchmark::DoNotOptimize(resp.Body.size());
    }
    QList<TFreeDvReporterStation> stations;
    QString error;
    AFix.FreeDv.FetchAnonymousSnapshot(stations, error, QString());
    for (const auto& st : stations)
        spots.append(st.ToBandSpot(now));
    spots += AExtraRows;
    ABare.Prepare(spots);
    ABare.Run();
    return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_Refresh(benchmark::State& AState)
{
    TFixture& fix = Fixture();
    TBareInsert bare(fix.Dir.path() + "/bare.db");
    const QList<TBandSpot> jsonRows = fix.JsonRows();
    double refreshSeconds = 0, baseSeconds = 0, allRowsSeconds = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        bare.Clear();
        baseSeconds += BaselineSeconds(fix, bare);
        bare.Clear();
        allRowsSeconds += BaselineSeconds(fix, bare, jsonRows);
        AState.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        TBandActivityClient client(fix.Store.get(), fix.Options(), &fix.FreeDv);
        bool done = false;
        client.RefreshAsync([&done](std::int32_t, std::int32_t, const QString&) { done = true; },
                            [&done](const QString&) { done = true; }, {});
        // Sleeps until the callbacks are queued, as the program's event loop does;
        // the overload with a time limit returns at once when nothing is pending,
        // and looping on it kept a core busy beside the feed workers.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        refreshSeconds += Seconds(std::chrono::steady_clock::now() - t0);
    }
    const double n = double(AState.iterations());
    AState.counters["refresh_ms"] = refreshSeconds / n * 1e3;
    AState.counters["baseline_ms"] = baseSeconds / n * 1e3;
    AState.counters["ratio"] = baseSeconds > 0 ? refreshSeconds / baseSeconds : 0;
    AState.counters["baseline_all_rows_ms"] = allRowsSeconds / n * 1e3;
    AState.counters["ratio_all_rows"] = allRowsSeconds > 0 ? refreshSeconds / allRowsSeconds : 0;
}

// The main thread after a refresh: the recent spots, filtering, the counts the
// controller shows (the store's spot counts) and the rig tab grid's refill.
void BM_MainThreadAfterRefresh(benchmark::State& AState)
{
    TFixture& fix = Fixture();
    View::ActivityGrid::TActivityGridModel model;
    const Model::BandActivityFilters::TSpotFilter filter;
    for (auto _ : AState) {
        const QList<TBandSpot> recent = fix.Store->GetRecentSpots(15);
        const QList<TBandSpot> shown = Model::BandActivityFilters::FilterSpots(recent, filter);
        std::int32_t total = 0, in15 = 0;
        fix.Store->GetSpotCounts(total, in15);
        model.SetSpots(shown, Model::BandActivity::NowUtc());
        benchmark::DoNotOptimize(total + in15 + model.rowCount());
    }
}

// One filter change: filtering the 500 recent spots, the counts and the refill.
void BM_FilterChange(benchmark::State& AState)
{
    TFixture& fix = Fixture();
    View::ActivityGrid::TActivityGridModel model;
    const QList<TBandSpot> recent = fix.Store->GetRecentSpots(15);
    Model::BandActivityFilters::TSpotFilter filter;
    filter.Search = QStringLiteral("q9b");
    for (auto _ : AState) {
        const QList<TBandSpot> shown = Model::BandActivityFilters::FilterSpots(recent, filter);
        std::int32_t total = 0, in15 = 0;
        fix.Store->GetSpotCounts(total, in15);
        model.SetSpots(shown, Model::BandActivity::NowUtc());
        benchmark::DoNotOptimize(total + in15 + model.rowCount());
    }
    AState.counters["recent"] = double(recent.size());
}

} // namespace

BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MainThreadAfterRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
