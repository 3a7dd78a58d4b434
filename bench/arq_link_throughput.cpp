// Stream throughput of the native ARQ link over the in-memory frame channel of
// the tests, per speed level, at +10 dB with no loss: bytes delivered per second
// of air time, from queuing the stream to its last acknowledgement, as a ratio to
// the level's nominal bit rate and to the stop-and-wait bound (one data frame's
// payload over a data burst plus a DATAC13 acknowledgement burst). Burst lengths
// and frame sizes are the channel's stand-ins for codec2 1.2's.
// Levels come from the bandwidth: 2300 Hz -> 3 (DATAC1), 500 Hz -> 2 (DATAC3),
// 200 Hz -> 1 (DATAC4). Goal: at least 0.9 of the stop-and-wait bound at each level
// (second argument 0). With a second argument of 5 or 10 every frame is lost with
// that chance in percent (a fresh pattern per iteration, the figures their mean),
// which shows what a retry costs.
#include "Support.ArqFrameChannel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace Support::ArqFrameChannel;
using namespace Model::ArqData;

constexpr int kFrames = 60;

void BM_LinkThroughput(benchmark::State& AState)
{
    const int level = int(AState.range(0));
    const double loss = double(AState.range(1)) / 100.0;
    const TArqBandwidth bw = level == 3 ? abw2300 : level == 2 ? abw500 : abw200;
    const int payload = KStandInModes[level].PayloadBytes - Model::ArqFrames::KArqDataHeaderBytes;
    const QByteArray stream(payload * kFrames, 'q');
    double seconds = 0;
    int runs = 0;
    std::mt19937 rng(1);
    for (auto _ : AState) {
        TArqFrameChannel c;
        c.Fate = [&](int, int, const TArqTxFrame&, int) {
            return TFate{std::uniform_real_distribution<double>(0.0, 1.0)(rng) < loss};
        };
        const int a = c.AddStation("Q9AAA", bw);
        const int b = c.AddStation("Q9BBB", bw);
        c.Connect(a, "Q9BBB");
        if (!c.RunUntil([&] { return c.At(a).Tel.LinkState == alsConnected; }, 600000))
            continue; // the call gave up: this pattern carries no stream
        c.RunUntil([&] { return !c.At(a).Vars.WaitingAck && !c.At(b).Vars.WaitingAck; }, 600000);
        const std::uint64_t t0 = c.Now();
        c.Queue(a, stream);
        const bool done = c.RunUntil(
            [&] { return c.At(a).Tel.TxBytesTotal == stream.size() || c.At(a).Tel.LinkState != alsConnected; },
            24 * 3600000ull);
        if (!done || c.At(a).Tel.TxBytesTotal != stream.size())
            continue; // timed out: counted in neither figure
        if (c.At(b).Rx != stream || c.At(a).Tel.SpeedLevel != level) {
            AState.SkipWithError("stream not delivered at its level");
            return;
        }
        seconds += double(c.Now() - t0) / 1000.0;
        ++runs;
        benchmark::DoNotOptimize(c.At(b).Rx.size());
    }
    if (runs == 0) {
        AState.SkipWithError("no stream delivered");
        return;
    }
    const double bps = double(stream.size()) * runs / seconds;
    const double bound =
        double(payload) / (double(StandInBurstMs(level)) / 1000.0 + double(StandInBurstMs(0)) / 1000.0);
    const int nominal = Model::ArqFrames::KArqSlots[std::size_t(level)].NominalBps;
    AState.counters["bytes_per_air_s"] = bps;
    AState.counters["to_nominal"] = bps * 8.0 / nominal;
    AState.counters["bound_bytes_per_s"] = bound;
    AState.counters["to_bound"] = bps / bound;
    AState.counters["bound_to_nominal"] = bound * 8.0 / nominal;
}

} // namespace

BENCHMARK(BM_LinkThroughput)
    ->ArgsProduct({{3, 2, 1}, {0, 5, 10}})
    ->ArgNames({"level", "loss_pct"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
