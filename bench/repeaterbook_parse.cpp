// The repeater directory's answer of 20,000 entries parsed and sorted into the 35
// nearest presets: with the exchange loop's outer pass over the first 35
// positions only, and with the full loop, in the same run. The operator waits on
// "Querying..." for this, so the shortened path should stay well under 100 ms.
// Each benchmark reports its milliseconds per answer; the full loop's also the
// ratio to the shortened one measured beside it. The JSON reader's share is
// measured on its own.
#include "Model.Json.h"
#include "Service.ExternalServiceClient.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <chrono>
#include <random>

using Service::ExternalServiceClient::TExternalServiceClient;

namespace {

constexpr int kEntries = 20000;
constexpr double kRefLat = 42.3314;
constexpr double kRefLon = -83.0458;

// Sites in clusters (several repeaters on one tower), spread over a few hundred miles.
QString MakeAnswer()
{
    std::mt19937 rng(20000);
    std::uniform_real_distribution<double> spread(-3.0, 3.0);
    std::uniform_int_distribution<int> channel(0, 160);
    QStringList entries;
    entries.reserve(kEntries);
    double lat = kRefLat, lon = kRefLon;
    for (int i = 0; i < kEntries; ++i) {
        if (i % 4 == 0) {
            lat = kRefLat + spread(rng);
            lon = kRefLon + spread(rng);
        }
        const double mhz = (i % 3 == 0 ? 440.0 : 144.5) + channel(rng) * 0.025;
        entries << QStringLiteral(R"({"State ID":"26","Rptr ID":%1,"Frequency":"%2","Input Freq":"%3","PL":"100.0",)"
                                  R"("TSQ":"","Nearest City":"Town %4","Landmark":"","County":"Wayne","State":"Michigan",)"
                                  R"("Country":"United States","Lat":"%5","Long":"%6","Precise":0,"Callsign":"Q8R%7",)"
                                  R"("Use":"OPEN","Operational Status":"On-air","FM Analog":"Yes","DMR":"No"})")
                       .arg(i)
                       .arg(mhz, 0, 'f', 4)
                       .arg(mhz - 0.6, 0, 'f', 4)
                       .arg(i / 4)
                       .arg(lat, 0, 'f', 4)
                       .arg(lon, 0, 'f', 4)
                       .arg(i);
    }
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}

const QString& Answer()
{
    static const QString answer = MakeAnswer();
    return answer;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ParseSeconds(int AMaxCount)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto presets = TExternalServiceClient::ParseRepeaterBookJsonToPresets(Answer(), kRefLat, kRefLon, 0, AMaxCount);
    benchmark::DoNotOptimize(presets);
    return Seconds(std::chrono::steady_clock::now() - t0);
}

// The program's JSON reader alone on the same answer.
void BM_JsonReaderOnly(benchmark::State& AState)
{
    Answer();
    for (auto _ : AState) {
        auto doc = Model::Json::Parse(Answer());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_JsonReaderOnly)->Unit(benchmark::kMillisecond);

void BM_ParseNearest35Shortened(benchmark::State& AState)
{
    Answer();
    double total = 0;
    for (auto _ : AState)
        total += ParseSeconds(35);
    AState.counters["ms"] = total / double(AState.iterations()) * 1e3;
}

// The full loop sorts every entry (AMaxCount 0), as a library-free exchange sort over
// the whole answer would; the 35 nearest are its first positions.
void BM_ParseNearest35FullLoop(benchmark::State& AState)
{
    Answer();
    double full = 0, shortened = 0;
    for (auto _ : AState) {
        full += ParseSeconds(0);
        AState.PauseTiming();
        shortened += ParseSeconds(35);
        AState.ResumeTiming();
    }
    const double n = double(AState.iterations());
    AState.counters["ms"] = full / n * 1e3;
    AState.counters["shortened_ms"] = shortened / n * 1e3;
    AState.counters["ratio_full_to_shortened"] = shortened > 0 ? full / shortened : 0;
}

} // namespace

BENCHMARK(BM_ParseNearest35Shortened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNearest35FullLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
