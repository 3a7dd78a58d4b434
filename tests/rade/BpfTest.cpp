#include "RadeTestSignals.h"
#include "rade_bpf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

using namespace RadeTest;

namespace {

const TRadeBpfParams& V1() { return rade_bpf_params(TRadeBpfUser::V1Rx); }

// Gain in dB for a complex tone once the delay line has filled.
double GainDb(double hz)
{
    rade_bpf bpf;
    rade_bpf_init(&bpf, V1());
    const int n = 1920;
    Samples x(n);
    for (int i = 0; i < n; ++i) {
        const double phi = 2.0 * std::numbers::pi * hz * i / 8000.0;
        x[i] = {float(std::cos(phi)), float(std::sin(phi))};
    }
    Samples y(n);
    for (int at = 0; at < n; at += 960)
        rade_bpf_process(&bpf, y.data() + at, x.data() + at, 960);
    const int settled = 2 * RADE_BPF_NTAP;
    return 10.0 * std::log10(Power(y.data() + settled, n - settled));
}

TEST(BandPassFilter, PassesTheV1BandAndStopsFarOutside)
{
    std::printf("Hz | gain dB\n");
    for (int hz = 0; hz <= 4000; hz += 25)
        std::printf("%4d | %7.2f\n", hz, GainDb(hz));

    rade_bpf bpf;
    rade_bpf_init(&bpf, V1());
    double taps = 0.0;
    for (int i = 0; i < bpf.ntap; ++i)
        taps += bpf.h[i];
    const double centre = GainDb(V1().centre_hz);
    // At the centre the tone sits at 0 Hz of the low-pass: its gain is the taps'
    // sum, which the unwindowed sinc leaves 0.16 dB above 1.
    EXPECT_NEAR(centre, 20.0 * std::log10(taps), 0.001);
    EXPECT_NEAR(centre, 0.0, 0.2);
    for (double carrier_hz = 750.0; carrier_hz <= 2200.0; carrier_hz += 50.0)
        EXPECT_NEAR(GainDb(carrier_hz), 0.0, 1.0) << carrier_hz;
    EXPECT_LT(GainDb(V1().centre_hz + 1500.0), -20.0);
    EXPECT_LT(GainDb(V1().centre_hz - 1500.0), -20.0);
}

// The oscillator is renormalised after each block; between renormalisations
// its float magnitude drifts by about 7e-9 a sample, and the output carries it
// twice (shift down, shift back), so past a boundary at 960 the two runs differ
// by up to about 1.4e-5 of the value. Filtering in place changes nothing.
TEST(BandPassFilter, BlockSizeAndFilteringInPlaceDoNotChangeTheOutput)
{
    std::mt19937 rng(21);
    Samples x(1920);
    FillGaussian(x.data(), int(x.size()), rng);

    rade_bpf blocks;
    rade_bpf_init(&blocks, V1());
    Samples y(x.size());
    rade_bpf_process(&blocks, y.data(), x.data(), 960);
    rade_bpf_process(&blocks, y.data() + 960, x.data() + 960, 960);

    rade_bpf whole;
    rade_bpf_init(&whole, V1());
    Samples in_place = x;
    rade_bpf_process(&whole, in_place.data(), in_place.data(), 1920);

    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(y[i].real, in_place[i].real, 1e-6 + 2e-5 * std::fabs(y[i].real)) << i;
        ASSERT_NEAR(y[i].imag, in_place[i].imag, 1e-6 + 2e-5 * std::fabs(y[i].imag)) << i;
    }

    // After a reset the filter starts over as a fresh one.
    rade_bpf_reset(&blocks);
    Samples again(960);
    rade_bpf_process(&blocks, again.data(), x.data(), 960);
    for (int i = 0; i < 960; ++i)
        ASSERT_TRUE(again[i].real == y[i].real && again[i].imag == y[i].imag) << i;
}

TEST(BandPassFilter, BadSizesStopTheProcess)
{
    rade_bpf bpf;
    EXPECT_DEATH(rade_bpf_init(&bpf, RADE_BPF_NTAP + 2, 8000.0f, 1740.0f, 1475.0f, 960), "ntap <= RADE_BPF_NTAP");
    EXPECT_DEATH(rade_bpf_init(&bpf, 100, 8000.0f, 1740.0f, 1475.0f, 960), "ntap % 2 == 1");
    rade_bpf_init(&bpf, RADE_BPF_NTAP, 8000.0f, 1740.0f, 1475.0f, 960);
    Samples x(961);
    EXPECT_DEATH(rade_bpf_process(&bpf, x.data(), x.data(), 961), "n <= bpf->max_len");
}

} // namespace
