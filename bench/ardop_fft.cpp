// The TNC's radix-2 FourierTransform of 1024 points against FFTW's float plans in the
// same run (goal: at most 4 times FFTW's time), and the sliding-DFT 4FSK demodulator
// on 60 s of one 50-baud symbol stream (goal: real-time factor at most 0.01 on one
// core; the factor is reported as the counter "rtf").
#include "ardop_fft.h"

#include <fftw3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int N = 1024;

std::vector<float> noise(int n)
{
    std::mt19937 rng(1024);
    std::uniform_real_distribution<float> uni(-1, 1);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (auto& v : x)
        v = uni(rng) * 20000;
    return x;
}

void BM_FourierTransform1024(benchmark::State& state)
{
    const auto in = noise(N);
    std::vector<float> re(N), im(N);
    for (auto _ : state) {
        Ardop::FourierTransform(N, in.data(), re.data(), im.data(), false);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}

// Real input to the N/2 + 1 bins: what FourierTransform computes (its upper half is
// the mirror image).
void BM_FftwfR2c1024(benchmark::State& state)
{
    float* in = fftwf_alloc_real(N);
    fftwf_complex* out = fftwf_alloc_complex(N / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(N, in, out, FFTW_MEASURE);
    const auto x = noise(N);
    for (int i = 0; i < N; ++i)
        in[i] = x[i];
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

// A complex transform of the same size, all N bins.
void BM_FftwfC2c1024(benchmark::State& state)
{
    fftwf_complex* in = fftwf_alloc_complex(N);
    fftwf_complex* out = fftwf_alloc_complex(N);
    fftwf_plan plan = fftwf_plan_dft_1d(N, in, out, FFTW_FORWARD, FFTW_MEASURE);
    const auto x = noise(N);
    for (int i = 0; i < N; ++i) {
        in[i][0] = x[i];
        in[i][1] = 0;
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void BM_SdftDemod60s(benchmark::State& state)
{
    constexpr int Sym = 240, Rate = 12000, Seconds = 60;
    const int symbols = Seconds * Rate / Sym;
    std::vector<int16_t> s(static_cast<std::size_t>(Seconds * Rate + 4 * Sym), 0);
    std::mt19937 rng(50);
    double phase = 0;
    for (int j = 0; j < symbols; ++j) {
        const double hz = 1500 + (1.5 - static_cast<int>(rng() % 4)) * 50;
        for (int i = 0; i < Sym; ++i) {
            s[static_cast<std::size_t>(j * Sym + i)] = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
            phase += 2 * 3.14159265358979323846 * hz / Rate;
        }
    }
    std::vector<int> mags(16);
    std::vector<uint8_t> data(static_cast<std::size_t>(symbols / 4));
    for (auto _ : state) {
        Ardop::SdftState sdft;
        int start = 0;
        for (int c = 0; c < symbols / 4 - 1 && start >= 0; ++c) {
            int index = 0;
            start = Ardop::Demod1Car4FSK_SDFT(sdft, s.data(), static_cast<int>(s.size()), start, false, Sym, 1500,
                                              mags.data(), index, data.data(), c);
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * Seconds,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_FourierTransform1024);
BENCHMARK(BM_FftwfR2c1024);
BENCHMARK(BM_FftwfC2c1024);
BENCHMARK(BM_SdftDemod60s)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
