// The FFT wrapper against FFTW called directly with the same plan (same size, flags
// and alignment), and against the hand-written radix-2 transform the audio bridge
// used before (kept here only for this comparison), at 1024, 8192 and 65536 points.
#include "Dsp.Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <span>
#include <utility>
#include <vector>

namespace {

using cf = std::complex<float>;

// Times forward transforms through the wrapper, through FFTW itself and through the local Radix2,
// all on data from this generator. Its fixed seed gives the same samples for a given size, so the
// variants work on equal input; the real transforms take the real parts and the double ones widen
// the floats. Each benchmark prepares its buffers and transform object or plan before the timed
// loop. In the loop, DoNotOptimize and ClobberMemory make the compiler treat the output as used,
// so the work cannot be dropped.
std::vector<cf> Signal(std::size_t AN)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<cf> x(AN);
    // Braces evaluate left to right, so the real part always takes the first draw and the sequence
    // stays reproducible.
    for (cf& v : x)
        v = {d(gen), d(gen)};
    return x;
}

// The bridge's former transform: in place on split arrays, float storage with double
// products, AN a power of two.
void Radix2(std::span<float> ARe, std::span<float> AIm, int AN, bool AInverse)
{
    const std::size_t n = std::size_t(AN);
    // Puts the input in bit-reversed order, which lets the passes below work in place. j counts in
    // reverse, with the carry running from the top bit down: for n = 8 it takes the values 4, 2,
    // 6, 1, 5, 3, 7. The carry always finds a zero bit, because j is all ones only after the last
    // i.
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swaps each pair once; without the test the second visit would undo the first. For n = 8
        // the pairs are 1 with 4 and 3 with 6.
        if (i < j)
        {
            std::swap(ARe[i], ARe[j]);
            std::swap(AIm[i], AIm[j]);
        }
    }
    // Each pass joins neighbouring blocks of half points into blocks twice as long, so n = 8 takes
    // three passes, with half = 1, 2 and 4. Neither direction scales the result, so a forward and
    // an inverse run together multiply the input by n.
    for (std::size_t half = 1; half < n; half <<= 1)
    {
        // The sign of the angle is the only difference between the two directions. For half = 2
        // the forward step is -pi/2, a factor of about -i.
        const double angle = (AInverse ? std::numbers::pi : -std::numbers::pi) / double(half);
        const float stepRe = float(std::cos(angle));
        const float stepIm = float(std::sin(angle));
        for (std::size_t start = 0; start < n; start += 2 * half)
        {
            // The factor restarts at 1 in each block, so rounding from the repeated multiplication
            // does not carry over into the next one.
            float wRe = 1;
            float wIm = 0;
            for (std::size_t j = 0; j < half; ++j)
            {
                const std::size_t a = start + j;
                const std::size_t b = a + half;
                const double tRe = double(wRe) * ARe[b] - double(wIm) * AIm[b];
                const double tIm = double(wRe) * AIm[b] + double(wIm) * ARe[b];
                // Element b is written first because it needs the old value of a, which the next
                // lines overwrite.
                ARe[b] = float(ARe[a] - tRe);
                AIm[b] = float(AIm[a] - tIm);
                ARe[a] = float(ARe[a] + tRe);
                AIm[a] = float(AIm[a] + tIm);
                // Both new parts are computed before either is stored, since each depends on the
                // old wRe and wIm.
                const double nRe = double(wRe) * stepRe - double(wIm) * stepIm;
                const double nIm = double(wRe) * stepIm + double(wIm) * stepRe;
                wRe = float(nRe);
                wIm = float(nIm);
            }
        }
    }
}

void BM_WrapperComplexFloat(benchmark::State& AState)
{
    const std::size_t n = std::size_t(AState.range(0));
    Dsp::Fft::TComplexFft<float> fft(n);
    const std::vector<cf> in = Signal(n);
    std::vector<cf> out(n);
    for (auto _ : AState)
    {
        fft.Forward(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_RawFftwComplexFloat(benchmark::State& AState)
{
    const int n = int(AState.range(0));
    // fftwf_malloc returns memory aligned for FFTW's SIMD code, which plain malloc need not do.
    auto* in = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n)));
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n)));
    // The plan is bound to these two arrays. They are filled after planning, an order that would
    // also suit FFTW_MEASURE, which overwrites them.
    const fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    const std::vector<cf> x = Signal(std::size_t(n));
    for (int i = 0; i < n; ++i)
        in[i][0] = x[std::size_t(i)].real(), in[i][1] = x[std::size_t(i)].imag();
    for (auto _ : AState)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void BM_RemovedRadix2ComplexFloat(benchmark::State& AState)
{
    const std::size_t n = std::size_t(AState.range(0));
    const std::vector<cf> x = Signal(n);
    // re0 and im0 keep the untouched input. re and im already have the full length, so the copies
    // in the loop allocate nothing.
    std::vector<float> re0(n), im0(n), re(n), im(n);
    for (std::size_t i = 0; i < n; ++i)
        re0[i] = x[i].real(), im0[i] = x[i].imag();
    for (auto _ : AState)
    {
        // The old transform worked in place; the copy back is part of its use.
        re = re0;
        im = im0;
        Radix2(re, im, int(n), false);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
}

void BM_WrapperRealFloat(benchmark::State& AState)
{
    const std::size_t n = std::size_t(AState.range(0));
    Dsp::Fft::TRealFft<float> fft(n);
    const std::vector<cf> x = Signal(n);
    std::vector<float> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = x[i].real();
    std::vector<cf> out(fft.Bins());
    for (auto _ : AState)
    {
        fft.Forward(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_RawFftwRealFloat(benchmark::State& AState)
{
    const int n = int(AState.range(0));
    auto* in = static_cast<float*>(fftwf_malloc(sizeof(float) * std::size_t(n)));
    // The spectrum of real input is conjugate symmetric, so FFTW writes just n / 2 + 1 bins: 513
    // for 1024 samples.
    auto* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * std::size_t(n / 2 + 1)));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    const std::vector<cf> x = Signal(std::size_t(n));
    for (int i = 0; i < n; ++i)
        in[i] = x[std::size_t(i)].real();
    for (auto _ : AState)
    {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void BM_WrapperComplexDouble(benchmark::State& AState)
{
    const std::size_t n = std::size_t(AState.range(0));
    Dsp::Fft::TComplexFft<double> fft(n);
    const std::vector<cf> x = Signal(n);
    // Converts each float pair to double exactly, so the values equal those of the float
    // benchmarks.
    const std::vector<std::complex<double>> in(x.begin(), x.end());
    std::vector<std::complex<double>> out(n);
    for (auto _ : AState)
    {
        fft.Forward(in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_RawFftwComplexDouble(benchmark::State& AState)
{
    const int n = int(AState.range(0));
    auto* in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(n)));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * std::size_t(n)));
    // The fftw_ names are the double-precision library; its plans and memory must not be mixed
    // with the fftwf_ calls.
    const fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    const std::vector<cf> x = Signal(std::size_t(n));
    for (int i = 0; i < n; ++i)
        in[i][0] = x[std::size_t(i)].real(), in[i][1] = x[std::size_t(i)].imag();
    for (auto _ : AState)
    {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

} // namespace

// All sizes are powers of two (2^10, 2^13, 2^16), as Radix2 requires. One complex float array
// grows from 8 KiB to 512 KiB across them. Keep the lists equal so that results can be compared
// size by size.
BENCHMARK(BM_WrapperComplexFloat)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_RawFftwComplexFloat)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_RemovedRadix2ComplexFloat)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_WrapperRealFloat)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_RawFftwRealFloat)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_WrapperComplexDouble)->Arg(1024)->Arg(8192)->Arg(65536);
BENCHMARK(BM_RawFftwComplexDouble)->Arg(1024)->Arg(8192)->Arg(65536);

BENCHMARK_MAIN();
