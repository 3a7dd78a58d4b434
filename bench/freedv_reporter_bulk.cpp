// The FreeDV Reporter's bulk_update, as the server sends it to a new session:
// ApplyEngineIoPayload of one poll body with 5,000 and 10,000 stations (four
// events each, about 400 bytes a station) into an empty table, then
// SortStationArray of the table, next to `jq -c .` reading the same JSON text
// from a file in the same run (process start included). Counters: ours_ms,
// jq_ms and their ratio (goal at most 1.0), and, on the 10,000 row, scale =
// its time / the 5,000 row's time (goal at most 2.2: linear in the stations).
// Run: build/bench/bench_freedv_reporter_bulk
#include "Service.FreeDVReporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>

using Service::FreeDV::TFreeDVReporterService;
using Service::FreeDV::TFreeDvStationMap;

namespace {

// Each station's sid, callsign, minute and frequency come from its index alone, so the text is the
// same on each run and no two stations share a sid: index 61 gives sid61xYz0123456789ab, Q1ZZ61,
// 10:01:00Z and 7061000. Nothing is escaped, so text added here must hold no quotes or
// backslashes.
QString BulkJson(int AStations)
{
    QString out = QStringLiteral("[\"bulk_update\",[");
    for (int i = 0; i < AStations; ++i) {
        const QString sid = QStringLiteral("sid%1xYz0123456789ab").arg(i);
        const QString call = QStringLiteral("Q%1ZZ%2").arg(i % 10).arg(i);
        // The first three events of a station end in their own comma and the fourth has none, so
        // this one must separate stations; no comma is left before the closing brackets.
        if (i)
            out += QLatin1Char(',');
        out += QStringLiteral("[\"new_connection\",{\"sid\":\"%1\",\"last_update\":\"2025-06-14T10:%2:00Z\","
                              "\"callsign\":\"%3\",\"grid_square\":\"JO31ab\",\"version\":\"FreeDV 2.0.0\","
                              "\"rx_only\":false,\"os\":\"Linux\"}],")
                   .arg(sid)
                   .arg(i % 60, 2, 10, QLatin1Char('0'))
                   .arg(call);
        // The two-argument arg() fills %1 and %2 in one pass, leaving %3 for the frequency, which
        // repeats after 300 stations: index 301 gives 7001000.
        out += QStringLiteral("[\"freq_change\",{\"sid\":\"%1\",\"callsign\":\"%2\",\"grid_square\":\"JO31ab\","
                              "\"freq\":%3,\"last_update\":\"2025-06-14T10:00:00Z\"}],")
                   .arg(sid, call)
                   .arg(7000000 + (i % 300) * 1000);
        // Indexes divisible by 7 are transmitting: 0, 7, 14 and so on, 715 of 5,000.
        out += QStringLiteral("[\"tx_report\",{\"sid\":\"%1\",\"mode\":\"RADEV1\",\"transmitting\":%2,"
                              "\"last_tx\":\"2025-06-14T09:59:00Z\"}],")
                   .arg(sid, (i % 7) ? QStringLiteral("false") : QStringLiteral("true"));
        out += QStringLiteral("[\"message_update\",{\"sid\":\"%1\",\"message\":\"Listening on 40m, 73\"}]").arg(sid);
    }
    out += QStringLiteral("]]");
    return out;
}

// Best wall time of three jq runs in milliseconds, or -1 when jq is not found, the file cannot be
// opened, or a run times out or exits with an error.
double JqMs(const QString& AJson)
{
    const QString jq = QStandardPaths::findExecutable(QStringLiteral("jq"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bulk.json"));
    QFile f(path);
    if (jq.isEmpty() || !f.open(QIODevice::WriteOnly))
        return -1;
    f.write(AJson.toUtf8());
    // Closing flushes QFile's buffer; without it jq could read a truncated text.
    f.close();
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const auto t0 = std::chrono::steady_clock::now();
        p.start(jq, {QStringLiteral("-c"), QStringLiteral("."), path});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            return -1;
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Carries the 5,000 row's time to the row after it; 0 means that row has not run, and then no
// scale is reported.
double GFiveThousandMs = 0;

void BM_ApplyBulkUpdateAndSort(benchmark::State& state)
{
    const int stations = int(state.range(0));
    const QString json = BulkJson(stations);
    // The prefix is the Engine.IO message type 4 followed by the Socket.IO event type 2; jq gets
    // the JSON without it.
    const QString payload = QStringLiteral("42") + json;
    double oursMs = 1e300;
    size_t count = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Declared inside the loop so that each pass fills an empty table. The table is freed
        // after the clock is read below, so ours_ms leaves that out while the library's own time
        // includes it.
        TFreeDvStationMap map;
        bool ping = false, success = false, closed = false;
        QString error;
        std::vector<Model::FreeDV::TFreeDvQsyRequest> qsy;
        TFreeDVReporterService::ApplyEngineIoPayload(payload, map, ping, success, closed, error, qsy);
        std::vector<Model::FreeDV::TFreeDvReporterStation> items;
        items.reserve(map.size());
        // Moving empties the map's stations, which is fine only because the map is not read again
        // in this pass.
        for (auto& entry : map)
            items.push_back(std::move(entry.second));
        const auto sorted = TFreeDVReporterService::SortStationArray(std::move(items));
        oursMs = std::min(oursMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        count = sorted.size();
        benchmark::DoNotOptimize(sorted);
    }
    state.counters["stations"] = double(count);
    state.counters["bytes"] = double(json.toUtf8().size());
    state.counters["ours_ms"] = oursMs;
    // With 20 ms for 5,000 stations and 42 ms for 10,000, scale is 2.1.
    if (stations == 5000)
        GFiveThousandMs = oursMs;
    else if (GFiveThousandMs > 0)
        state.counters["scale"] = oursMs / GFiveThousandMs;
    // Called after the timing loop, so jq's runs do not enter the benchmark's own time.
    const double jqMs = JqMs(json);
    if (jqMs <= 0) {
        state.SetLabel("jq not available");
        return;
    }
    state.counters["jq_ms"] = jqMs;
    state.counters["ratio"] = oursMs / jqMs;
}

} // namespace

// The 5,000 row must stay first, since the scale of the second row is worked out from it.
BENCHMARK(BM_ApplyBulkUpdateAndSort)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
