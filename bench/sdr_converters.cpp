// The IQ converters every driver runs on each block, over 16384 pairs: pairs per
// second on one core, and the share of one core they take at the widest USB rate
// (HackRF, 20 MS/s). Goal: at most 5 % each.
#include "Model.Sdr.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kPairs = 16384;
constexpr double kHackRfRate = 20e6;

template <class T>
std::vector<T> Source()
{
    std::mt19937 gen(7);
    std::vector<T> v(2 * kPairs);
    for (T& x : v)
        x = T(gen());
    return v;
}

void Report(benchmark::State& AState)
{
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * kPairs);
    // Core share at 20 MS/s = (seconds per pair) × 20e6; the counter inverts the rate.
    AState.counters["core_at_20MSps"] =
        benchmark::Counter(double(kPairs) / kHackRfRate, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void BM_ConvertU8IqToFloat(benchmark::State& AState)
{
    const auto src = Source<std::uint8_t>();
    std::vector<float> dst(2 * kPairs);
    const bool swap = AState.range(0) != 0;
    for (auto _ : AState) {
        Model::Sdr::ConvertU8IqToFloat(src.data(), kPairs, swap, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(AState);
}

void BM_ConvertS16IqToFloat(benchmark::State& AState)
{
    const auto src = Source<std::int16_t>();
    std::vector<float> dst(2 * kPairs);
    const bool swap = AState.range(0) != 0;
    for (auto _ : AState) {
        Model::Sdr::ConvertS16IqToFloat(src.data(), kPairs, swap, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(AState);
}

void BM_CopyFloatIq(benchmark::State& AState)
{
    std::vector<float> src(2 * kPairs, 0.25f);
    std::vector<float> dst(2 * kPairs);
    const bool swap = AState.range(0) != 0;
    for (auto _ : AState) {
        Model::Sdr::CopyFloatIq(src.data(), kPairs, swap, dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    Report(AState);
}

} // namespace

BENCHMARK(BM_ConvertU8IqToFloat)->Arg(0)->Arg(1)->ArgName("swap");
BENCHMARK(BM_ConvertS16IqToFloat)->Arg(0)->Arg(1)->ArgName("swap");
BENCHMARK(BM_CopyFloatIq)->Arg(0)->Arg(1)->ArgName("swap");

BENCHMARK_MAIN();
