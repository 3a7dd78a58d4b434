// Windows, biquads, FIR filters and the resamplers by an integer factor, measured
// against their analytic responses with tones.
#include "Dsp.Biquad.h"
#include "Dsp.Fir.h"
#include "Dsp.Goertzel.h"
#include "Dsp.Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

using namespace Dsp;

namespace {

// NaN marks a zero of the response, where no finite decibel figure exists. It has to be found with
// std::isnan, since NaN is unequal even to itself.
constexpr double kZero = std::numeric_limits<double>::quiet_NaN();

std::vector<double> Tone(double AFreq, double AFs, std::size_t AN, double AAmp = 1)
{
    std::vector<double> x(AN);
    for (std::size_t i = 0; i < AN; ++i)
        x[i] = AAmp * std::sin(2 * std::numbers::pi * AFreq * double(i) / AFs);
    return x;
}

// Amplitude of the tone AFreq in AX (a whole number of cycles long, ideally).
double AmplitudeAt(std::span<const double> AX, double AFreq, double AFs)
{
    // The bin is the number of cycles in the span: 1000 Hz over 24000 samples at 48000 Hz is bin
    // 500. With a fractional bin the estimate would suffer from leakage.
    const double bin = AFreq * double(AX.size()) / AFs;
    // A real sine of amplitude A is split between the positive and the negative frequency, so its
    // bin has magnitude A * N / 2, and the factor 2 / N gives A back.
    return 2 * std::abs(Goertzel::Bin(AX, bin)) / double(AX.size());
}

double Db(double AGain)
{
    return 20 * std::log10(AGain);
}

} // namespace

TEST(DspWindow, CosineSumsAndTheirSymmetry)
{
    using Window::TWindowKind;
    using Window::TWindowSymmetry;
    struct TCase
    {
        TWindowKind Kind;
        double Edge, Middle;
    } cases[] = {
        {TWindowKind::Hann, 0, 1},
        {TWindowKind::Hamming, 0.08, 1},
        {TWindowKind::BlackmanHarris, 0.00006, 1},
    };
    for (const TCase& c : cases)
    {
        const std::vector<double> s = Window::Make(c.Kind, 9, TWindowSymmetry::Symmetric);
        EXPECT_NEAR(s.front(), c.Edge, 1e-12);
        EXPECT_NEAR(s.back(), c.Edge, 1e-12);
        EXPECT_NEAR(s[4], c.Middle, 1e-12);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(s[i], s[8 - i], 1e-15);
        // Periodic of N = the first N points of the symmetric window of N + 1.
        const std::vector<double> p = Window::Make(c.Kind, 8, TWindowSymmetry::Periodic);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_NEAR(p[i], s[i], 1e-15);
    }
    // The periodic square-root Hann at 50 % overlap: squares add up to 1.
    std::vector<float> w(1024);
    Window::Fill<float>(w, TWindowKind::Hann, TWindowSymmetry::Periodic);
    // w holds plain Hann values, which are the squares of the square-root window, so w[i] + w[i +
    // 512] is sin² + cos² of one angle.
    for (std::size_t i = 0; i < 512; ++i)
        EXPECT_NEAR(w[i] + w[i + 512], 1.0f, 1e-6f);
    // The symmetric cosine formula divides by N - 1, which is 0 for one point, so this length is
    // expected to give plain 1.
    EXPECT_EQ(Window::Make(TWindowKind::Hann, 1, TWindowSymmetry::Symmetric), std::vector<double>{1.0});
}

TEST(DspBiquad, DesignsHaveTheCookbookGainsAndProcessMatchesTheCoefficients)
{
    constexpr double fs = 48000, fc = 1000, q = 2;
    struct TCase
    {
        const char* Name;
        Biquad::TCoefficients C;
        // Low-pass and high-pass have gain q at fc, here 2 or about 6 dB. The shelves reach half
        // their decibel gain there: -8 gives -4, and +5 gives 2.5.
        double DcDb, AtFcDb, NyquistDb; // kZero: a zero of the response there
    } cases[] = {
        {"low-pass", Biquad::LowPass(fs, fc, q), 0, Db(q), kZero},
        {"high-pass", Biquad::HighPass(fs, fc, q), kZero, Db(q), 0},
        {"band-pass", Biquad::BandPass(fs, fc, q), kZero, 0, kZero},
        {"notch", Biquad::Notch(fs, fc, q), 0, kZero, 0},
        {"peaking +6", Biquad::Peaking(fs, fc, 6, q), 0, 6, 0},
        {"low shelf -8", Biquad::LowShelf(fs, fc, -8), -8, -4, 0},
        {"high shelf +5", Biquad::HighShelf(fs, fc, 5), 0, 2.5, 5},
    };
    for (const TCase& c : cases)
    {
        TBiquad f;
        f.Set(c.C);
        const auto db = [&](double AHz) { return 10 * std::log10(f.MagnitudeSquaredAt(fs, AHz)); };
        // At a true zero the logarithm runs to minus infinity, so the slope is probed 1 Hz away
        // instead. The band-pass falls slowest: 1 / (1000 * 2) = 0.0005 is about -66 dB, just
        // under the limit of -60.
        if (!std::isnan(c.DcDb))
            EXPECT_NEAR(db(0), c.DcDb, 1e-6) << c.Name;
        else
            EXPECT_LT(db(1), -60) << c.Name;
        if (!std::isnan(c.AtFcDb))
            EXPECT_NEAR(db(fc), c.AtFcDb, 1e-6) << c.Name;
        else
            EXPECT_LT(db(fc), -100) << c.Name;
        if (!std::isnan(c.NyquistDb))
            EXPECT_NEAR(db(fs / 2), c.NyquistDb, 1e-6) << c.Name;
        else
            EXPECT_LT(db(fs / 2 - 1), -60) << c.Name;

        // The running filter gives the designed gain: a tone after it has settled.
        for (const double hz : {300.0, fc, 3000.0})
        {
            f.ResetState();
            const std::vector<double> x = Tone(hz, fs, 48000);
            std::vector<double> y(x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                y[i] = f.ProcessSample(x[i]);
            const double want = std::sqrt(f.MagnitudeSquaredAt(fs, hz));
            // The first half second is dropped as settling time. The 24000 samples left hold 150,
            // 500 or 1500 whole cycles. The fixed part of the tolerance is needed for the notch at
            // fc, where the wanted gain is almost 0.
            EXPECT_NEAR(AmplitudeAt(std::span<const double>(y).subspan(24000), hz, fs), want, 1e-3 + 1e-3 * want)
                << c.Name << " at " << hz;
        }
    }
}

TEST(DspBiquad, ARedesignKeepsTheStateAndSilenceDecaysToExactZero)
{
    TBiquad f;
    f.Set(Biquad::HighPass(48000, 150, 0.7071));
    for (int i = 0; i < 1000; ++i)
        f.ProcessSample(std::sin(i * 0.1));
    const double z1 = f.Z1;
    f.Set(Biquad::LowPass(48000, 3000, 0.7071));
    // Compared exactly, because new coefficients must leave the running state untouched; clearing
    // it would put a jump into the signal.
    EXPECT_EQ(f.Z1, z1);
    // After this much silence the state must be exactly 0, not merely tiny: a decaying recursion
    // can otherwise linger in subnormal numbers, which many processors handle slowly.
    for (int i = 0; i < 200000; ++i)
        f.ProcessSample(0);
    EXPECT_EQ(f.Z1, 0);
    EXPECT_EQ(f.Z2, 0);
    f.SetUnity();
    EXPECT_EQ(f.ProcessSample(0.25), 0.25);
}

TEST(DspFir, WindowedSincLowPassHasLinearPhaseAndItsBand)
{
    const std::vector<double> h = Fir::DesignLowPass(63, 0.1);
    double sum = 0;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        EXPECT_NEAR(h[i], h[h.size() - 1 - i], 1e-15) << i;
        sum += h[i];
    }
    EXPECT_NEAR(sum, 1, 1e-12);

    // An impulse returns the taps: the delay line runs the right way round.
    Fir::TFirFilter f(h);
    // Exact equality is fair here, as each output is one tap times 1 plus products with 0.
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_EQ(f.ProcessSample(i == 0 ? 1 : 0), h[i]) << i;

    // A pass-band tone comes out whole and 31 samples late; a stop-band tone does not.
    for (const auto& [freq, wantDb] : {std::pair{0.02, 0.0}, std::pair{0.04, 0.0}, std::pair{0.18, -80.0}})
    {
        f.Reset();
        const std::vector<double> x = Tone(freq, 1, 4000);
        std::vector<double> y(x.size());
        f.Process(x, y);
        // Skipping 1000 samples passes the start-up of the 63 taps, and the 3000 that follow hold
        // 60, 120 or 540 whole cycles.
        const double gainDb = Db(AmplitudeAt(std::span<const double>(y).subspan(1000, 3000), freq, 1));
        if (wantDb == 0)
        {
            EXPECT_NEAR(gainDb, 0, 0.01) << freq;
            // The delay is (63 - 1) / 2 = 31 samples. Starting at 100 keeps i - 31 in range and
            // waits until the delay line is full of tone.
            for (std::size_t i = 100; i < x.size(); ++i)
                ASSERT_NEAR(y[i], x[i - 31], 2e-3) << freq << " at " << i;
        }
        else
        {
            EXPECT_LT(gainDb, wantDb) << freq;
        }
    }
    EXPECT_THROW(Fir::DesignLowPass(0, 0.1), std::invalid_argument);
    EXPECT_THROW(Fir::DesignLowPass(31, 0.5), std::invalid_argument);
    EXPECT_THROW(Fir::TFirFilter({}), std::invalid_argument);
}

TEST(DspFir, DecimationKeepsAToneAndRemovesWhatWouldAlias)
{
    constexpr double fs = 48000;
    constexpr int factor = 6;
    for (const auto& [freq, wantDb] : {std::pair{1000.0, 0.0}, std::pair{2700.0, 0.0}, std::pair{4500.0, -80.0}})
    {
        const std::vector<double> x = Tone(freq, fs, 48000);
        Fir::TDecimator whole(factor);
        // MaxOutput only bounds the buffer; Process returns the count really written, and the
        // resize cuts the vector to it.
        std::vector<double> a(whole.MaxOutput(x.size()));
        a.resize(whole.Process(x, a));
        ASSERT_EQ(a.size(), 8000u);

        // Blocks of odd sizes give the same stream: the phase runs on across calls.
        Fir::TDecimator blocks(factor);
        std::vector<double> b;
        // The block sizes run 7, 22, 67, 202, 607, 825 and so on. The + 1 keeps a step from
        // becoming 0, which would stall the loop.
        for (std::size_t at = 0, step = 7; at < x.size(); at += step, step = step * 3 % 997 + 1)
        {
            const auto block = std::span<const double>(x).subspan(at, std::min(step, x.size() - at));
            std::vector<double> out(blocks.MaxOutput(block.size()));
            out.resize(blocks.Process(block, out));
            b.insert(b.end(), out.begin(), out.end());
        }
        EXPECT_EQ(a, b) << freq;

        // An alias of 4500 Hz would land at 3500 Hz.
        const double seenAt = freq < 4000 ? freq : 8000 - freq;
        // The output rate is 48000 / 6 = 8000 Hz, so the limit is 4000 Hz. The 4000 samples
        // measured are half a second, again whole cycles for each of the three tones.
        const double gainDb = Db(AmplitudeAt(std::span<const double>(a).subspan(2000, 4000), seenAt, fs / factor));
        if (wantDb == 0)
            EXPECT_NEAR(gainDb, 0, 0.05) << freq;
        else
            EXPECT_LT(gainDb, wantDb) << freq;
    }
}

TEST(DspFir, InterpolationKeepsAToneAndRemovesItsImages)
{
    constexpr double fs = 8000;
    constexpr int factor = 4;
    const std::vector<double> x = Tone(1000, fs, 8000);
    Fir::TInterpolator up(factor);
    std::vector<double> y(x.size() * factor);
    up.Process(x, y);
    const auto settled = std::span<const double>(y).subspan(8000, 16000);
    // A level of 0 dB shows that the gain lost by stuffing three zeros after each sample, a factor
    // of 4, is made up.
    EXPECT_NEAR(Db(AmplitudeAt(settled, 1000, fs * factor)), 0, 0.05);
    // The first image of the zero-stuffing lies at 8000 - 1000 Hz.
    EXPECT_LT(Db(AmplitudeAt(settled, 7000, fs * factor)), -80);
    EXPECT_LT(Db(AmplitudeAt(settled, 9000, fs * factor)), -80);
    EXPECT_THROW(Fir::TInterpolator(0), std::invalid_argument);
    EXPECT_THROW(Fir::TDecimator(0, {1.0}), std::invalid_argument);
}
