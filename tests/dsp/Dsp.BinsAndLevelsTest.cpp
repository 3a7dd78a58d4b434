// Single DFT bins against the FFT, the envelope follower's time constant, the AGC
// settling on level steps, and the soxr rate converter on tones.
#include "Dsp.Fft.h"
#include "Dsp.Goertzel.h"
#include "Dsp.Level.h"
#include "Dsp.RateConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

using namespace Dsp;

namespace {


// Uniform noise between -1 and 1. A fixed seed gives the same samples on each run, so a failure
// can be repeated.
std::vector<double> Noise(std::size_t AN, unsigned ASeed)
{
    std::mt19937 gen(ASeed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> x(AN);
    for (double& v : x)
        v = d(gen);
    return x;
}

// Largest absolute value in the half-open range from AFrom to ATo. ATo must not exceed the size;
// an empty range gives 0.
double PeakOf(const std::vector<double>& AX, std::size_t AFrom, std::size_t ATo)
{
    double p = 0;
    for (std::size_t i = AFrom; i < ATo; ++i)
        p = std::max(p, std::fabs(AX[i]));
    return p;
}

} // namespace

TEST(DspBins, GoertzelEqualsTheDftBinWholeOrFractional)
{
    const std::vector<double> x = Noise(1000, 5);
    Fft::TRealFft<double> fft(x.size());
    std::vector<std::complex<double>> bins(fft.Bins());
    fft.Forward(x, bins);
    // Bins 0 and 500 are the two ends of the 501 bins a real transform of 1000 samples has. The
    // fixed 1e-9 added to the relative bound keeps it usable for a bin close to zero.
    for (const std::size_t k : {0u, 1u, 17u, 250u, 499u, 500u})
    {
        const std::complex<double> g = Goertzel::Bin<double>(x, double(k));
        EXPECT_LT(std::abs(g - bins[k]), 1e-9 * std::abs(bins[k]) + 1e-9) << k;
    }
    // A fractional bin against its definition.
    std::complex<double> want;
    // 17.5 cycles over the 1000 samples, with the phase counted from sample 0. The complex values
    // are compared, so a wrong phase fails as surely as a wrong magnitude.
    for (std::size_t n = 0; n < x.size(); ++n)
        want += x[n] * std::polar(1.0, -2 * std::numbers::pi * 17.5 * double(n) / double(x.size()));
    EXPECT_LT(std::abs(Goertzel::Bin<double>(x, 17.5) - want), 1e-9 * std::abs(want));
    const std::vector<float> xf(x.begin(), x.end());
    EXPECT_LT(std::abs(Goertzel::Bin<float>(xf, 17.5) - want), 1e-5 * std::abs(want));
    EXPECT_EQ(Goertzel::Bin<double>({}, 3), std::complex<double>());
}

TEST(DspBins, SlidingDftFollowsTheBinOfTheLastNSamples)
{
    constexpr std::size_t n = 64, k = 5;
    // 653 samples, a little over ten windows, so an error that builds up from push to push would
    // show.
    const std::vector<double> x = Noise(10 * n + 13, 9);
    TSlidingDft sdft(n, k);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const std::complex<double> got = sdft.Push(x[i]);
        // The window of the last N samples, zeros before the start.
        std::vector<double> window(n, 0.0);
        // The test avoids an unsigned wrap below zero. At i = 0 only m = 63 passes and takes x[0];
        // the other 63 places keep their zeros.
        for (std::size_t m = 0; m < n; ++m)
            if (i + 1 + m >= n)
                window[m] = x[i + 1 + m - n];
        const std::complex<double> want = Goertzel::Bin<double>(window, double(k));
        ASSERT_LT(std::abs(got - want), 1e-9) << "after " << i + 1 << " samples";
    }
    // Bins run from 0 to N - 1, so 64 is the first one out of range.
    EXPECT_THROW(TSlidingDft(64, 64), std::invalid_argument);
}

TEST(DspLevel, EnvelopeFollowsAStepWithItsTimeConstants)
{
    constexpr double fs = 8000;
    TEnvelopeFollower env(SmoothingCoefficient(0.001, fs), SmoothingCoefficient(0.1, fs));
    // 8 samples at 8000 Hz are one attack time constant, so the envelope has covered 1 - 1/e of
    // the step, about 0.632.
    for (int i = 0; i < 8; ++i) // 1 ms
        env.Process(i % 2 ? -1.0 : 1.0);
    EXPECT_NEAR(env.Value(), 1 - std::exp(-1.0), 1e-9); // the sign does not matter
    // 500 attack constants, enough to start the decay below from 1.
    for (int i = 0; i < 4000; ++i)
        env.Process(1);
    EXPECT_NEAR(env.Value(), 1, 1e-9);
    // 800 samples are one release constant of 0.1 s, which leaves 1/e, about 0.368.
    for (int i = 0; i < 800; ++i) // 100 ms
        env.Process(0);
    EXPECT_NEAR(env.Value(), std::exp(-1.0), 1e-9);
    EXPECT_EQ(SmoothingCoefficient(0, fs), 0);
}

TEST(DspLevel, AgcSettlesToItsTargetAfterStepsAndHoldsItsGainInSilence)
{
    constexpr double fs = 8000;
    TAgc::TSettings s;
    s.TargetLevel = 0.5;
    // 2 ms are 16 samples. The burst check below starts 160 samples after the step, ten attack
    // constants later.
    s.Attack = SmoothingCoefficient(0.002, fs);
    s.Release = SmoothingCoefficient(0.2, fs);
    // Above the gain of 25 that lifts 0.02 to the target of 0.5, so the limit does not get in the
    // way of settling. The 0.8 tone needs only 0.625.
    s.MaxGain = 100;
    s.Floor = 1e-4;
    TAgc agc(s);
    // 1 s at amplitude 0.02, 1 s at 0.8, 1 s of silence, then 0.02 again.
    const double amps[] = {0.02, 0.8, 0.0, 0.02};
    std::vector<double> y;
    for (const double a : amps)
        for (int i = 0; i < 8000; ++i)
            y.push_back(agc.Process(a * std::sin(2 * std::numbers::pi * 700 * i / fs)));
    // Only the second half of each second is measured, which gives the gain 4000 samples to move.
    // Second 2 is the silence and has no peak to compare.
    for (const std::size_t second : {0u, 1u, 3u})
        EXPECT_NEAR(PeakOf(y, second * 8000 + 4000, second * 8000 + 8000), 0.5, 0.03) << "second " << second;
    // The step up is caught within the attack: no long burst at 40 times the target.
    EXPECT_LT(PeakOf(y, 8000 + 160, 8000 + 400), 0.6);
    // In silence the gain stays where it was (not pulled up to its maximum).
    EXPECT_LT(agc.Gain(), 30);
}

TEST(DspRateConverter, ConvertsToneRatesInBlocksForBothSampleTypes)
{
    constexpr double in = 48000, out = 8000;
    std::vector<float> tonef(48000);
    std::vector<std::int16_t> tonei(48000);
    for (std::size_t i = 0; i < tonef.size(); ++i)
    {
        tonef[i] = float(0.5 * std::sin(2 * std::numbers::pi * 1000 * double(i) / in));
        // The tone peaks at half scale, about 16384, so nothing clips.
        tonei[i] = std::int16_t(std::lround(tonef[i] * 32767));
    }
    // Results keep the scale of their sample type, about 0.5 for float and 16384 for int16, which
    // is why the tone checks below are relative to the measured peak.
    const auto run = [&](auto& AConv, const auto& AIn) {
        using T = typename std::decay_t<decltype(AIn)>::value_type;
        std::vector<double> result;
        std::vector<T> buf(300);
        // Blocks of 1000 into a smaller output, then what it still has ready.
        for (std::size_t at = 0;;)
        {
            // The converter may take fewer frames than offered, so the position moves on by
            // InFrames. Once the input is used up the block is empty and the calls only draw out
            // what remains.
            const auto step = AConv.Process(std::span<const T>(AIn).subspan(at, std::min<std::size_t>(1000, AIn.size() - at)), buf);
            at += step.InFrames;
            for (std::size_t i = 0; i < step.OutFrames; ++i)
                result.push_back(double(buf[i]));
            // Both conditions are needed: a step without output in mid-input may just mean that
            // more input is wanted.
            if (at == AIn.size() && step.OutFrames == 0)
                break;
        }
        return result;
    };
    TRateConverter<float> f(in, out, 1);
    TRateConverter<std::int16_t> s(in, out, 1);
    ASSERT_TRUE(f.IsValid()) << f.ErrorText();
    ASSERT_TRUE(s.IsValid()) << s.ErrorText();
    const std::vector<double> yf = run(f, tonef), yi = run(s, tonei);
    // What it has not given out yet, it counts as its delay.
    EXPECT_NEAR(double(yf.size()) + f.Delay(), 8000, 2);
    EXPECT_NEAR(double(yi.size()) + s.Delay(), 8000, 2);
    for (const std::vector<double>& y : {yf, yi})
    {
        // Keeps y.size() - 4000 from wrapping below zero, and leaves at least the first 2000
        // samples, where the filter starts up, out of the measurement.
        ASSERT_GT(y.size(), 6000u);
        const double scale = PeakOf(y, y.size() - 4000, y.size());
        const auto span = std::span<const double>(y).subspan(y.size() - 4000);
        // 1000 * 4000 / 8000 is bin 500 and the 2 kHz one is bin 1000. Both are whole, so the tone
        // does not leak into the second, and what is found there was added by the conversion.
        const double at1k = std::abs(Goertzel::Bin<double>(span, 1000 * 4000 / out));
        const double at2k = std::abs(Goertzel::Bin<double>(span, 2000 * 4000 / out));
        // A real tone of amplitude A over N samples gives a bin of magnitude A * N / 2, hence the
        // factor 2 / 4000.
        EXPECT_NEAR(at1k * 2 / 4000, scale, 0.01 * scale);
        EXPECT_LT(at2k, 1e-3 * at1k);
    }

    // An output rate of 0 is reported through IsValid and ErrorText, not by an exception, and
    // Process may still be called: it yields no frames.
    TRateConverter<float> bad(48000, 0, 1);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE(bad.ErrorText().empty());
    std::vector<float> o(10);
    EXPECT_EQ(bad.Process(tonef, o).OutFrames, 0u);
}
