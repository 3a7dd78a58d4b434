// The panadapter's receive chain: one spectrum frame from a full ring (per frame,
// and as a share of one core at 24 and 60 frames per second; goal ≤ 1 % at 24),
// the 8192-point transform through FFTW against the radix-2 reference (and at
// 65536 points for scale), intake at 8 MS/s with decimation 1 and 4 (goal ≤ 5 %),
// and the simulator's 2048 samples per frame at 24 fps (goal ≤ 1 %).
#include "Service.SdrReceiveChain.h"

#include "Dsp.Fft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace Service::SdrReceiveChain;

namespace {

std::vector<float> Noise(int APairs)
{
    std::mt19937 gen(5);
    std::normal_distribution<float> d(0.0f, 0.05f);
    std::vector<float> v(2 * std::size_t(APairs));
    for (std::size_t k = 0; k < v.size(); ++k)
        v[k] = d(gen) + 0.3f * float(std::cos(0.37 * double(k / 2) + (k % 2 ? std::numbers::pi / 2 : 0)));
    return v;
}

// Share of one core when the measured work is done ARate times a second.
benchmark::Counter CoreShareAt(double ARatePerSecond, double AUnitsPerIteration = 1)
{
    return benchmark::Counter(AUnitsPerIteration / ARatePerSecond,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildSpectrumFrame(benchmark::State& AState)
{
    TSdrIqRing ring;
    TSdrSpectrumBuilder builder;
    const auto iq = Noise(kIqRingSize);
    ring.PushFloatIq(iq.data(), kIqRingSize);
    TSdrFrameInputs in;
    in.UsingHardware = true;
    in.HwCenterHz = in.HwTuneHz = 14100000;
    in.HwSampleRateHz = 8000000;
    // Arg: the view span in kHz (2000: the default plan's 2 MHz; 8000: the whole rate).
    const std::int64_t half = AState.range(0) * 500;
    in.ViewStartHz = in.HwCenterHz - half;
    in.ViewEndHz = in.HwCenterHz + half;
    Model::Sdr::TSdrSpectrumFrame frame;
    for (auto _ : AState) {
        in.NowMs += 42;
        builder.BuildSpectrumFrame(ring, in, frame);
        benchmark::DoNotOptimize(frame.BinsDb);
    }
    AState.counters["core_at_24fps"] = CoreShareAt(24);
    AState.counters["core_at_60fps"] = CoreShareAt(60);
}

void BM_FftwForward(benchmark::State& AState)
{
    const auto n = std::size_t(AState.range(0));
    Dsp::Fft::TComplexFft<double> fft(n, Dsp::Fft::TPlanEffort::Measure);
    std::vector<std::complex<double>> x(n), y(n);
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1, 1);
    for (auto& v : x)
        v = {d(gen), d(gen)};
    for (auto _ : AState) {
        fft.Forward(x, y);
        benchmark::DoNotOptimize(y.data());
    }
}

void BM_Radix2Reference(benchmark::State& AState)
{
    const auto n = int(AState.range(0));
    std::vector<double> re0(static_cast<std::size_t>(n)), im0(static_cast<std::size_t>(n));
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int k = 0; k < n; ++k)
        re0[std::size_t(k)] = d(gen), im0[std::size_t(k)] = d(gen);
    std::vector<double> re(re0), im(im0);
    for (auto _ : AState) {
        AState.PauseTiming();
        re = re0;
        im = im0;
        AState.ResumeTiming();
        FftInPlace(re.data(), im.data(), n);
        benchmark::DoNotOptimize(re.data());
    }
}

void BM_IntakeAt8MSps(benchmark::State& AState)
{
    constexpr int kBlock = 16384;
    TSdrIqRing ring;
    ring.SetDecimFactor(int(AState.range(0)));
    const auto iq = Noise(kBlock);
    for (auto _ : AState) {
        ring.PushFloatIq(iq.data(), kBlock);
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * kBlock);
    AState.counters["core_at_8MSps"] = CoreShareAt(8e6, kBlock);
}

void BM_Simulator2048(benchmark::State& AState)
{
    TSdrIqRing ring;
    TSdrBandSimulator sim;
    TSdrSimInputs in;
    in.CenterHz = 14100000; // 20 m: the seven band carriers
    in.EffectiveRateHz = 2000000;
    for (auto _ : AState) {
        in.NowMs += 42;
        sim.GenerateSimulatedIq(ring, in, 2048);
        benchmark::ClobberMemory();
    }
    AState.counters["core_at_24fps"] = CoreShareAt(24);
}

} // namespace

BENCHMARK(BM_BuildSpectrumFrame)->Arg(2000)->Arg(8000)->ArgName("view_kHz")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftwForward)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Radix2Reference)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntakeAt8MSps)->Arg(1)->Arg(4)->ArgName("decim")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Simulator2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
