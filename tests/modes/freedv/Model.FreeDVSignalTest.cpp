// The voice modem's signal kernels as tables: the rate converters' exact
// integers, the block level, the microphone's soft knee and the spectrum row.
#include "Model.FreeDVSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace Model::FreeDVSignal;

TEST(FreeDvSignalKernels, DecimatorGivesTheBinomialFilterWithTruncationOnEveryOtherInput)
{
    struct Case
    {
        const char* Name;
        std::vector<std::int16_t> In;
        std::vector<std::int16_t> Out;
    };
    const Case cases[] = {
        // y = 1000, 11000, 16000 on inputs 1, 3, 5: (y + 8) / 16.
        {"constant 1000", std::vector<std::int16_t>(8, 1000), {63, 688, 1000, 1000}},
        // Truncation toward zero for negative sums: (-1000 + 8) / 16 = -62.
        {"constant -1000", std::vector<std::int16_t>(6, -1000), {-62, -687, -999}},
        // Full scale either way stays inside ±32767, never -32768.
        {"full scale", {32767, 32767, 32767, 32767, 32767}, {2048, 22527, 32767}},
        {"negative full scale", {-32768, -32768, -32768, -32768, -32768}, {-2047, -22527, -32767}},
        {"one input", {1000}, {63}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        TFreeDvDecimator state;
        std::vector<std::int16_t> out(16, 0x5555);
        const int n = Decimate16kTo8k(c.In, int(c.In.size()), state, out);
        out.resize(std::size_t(n));
        EXPECT_EQ(out, c.Out) << c.Name;
    }
}

TEST(FreeDvSignalKernels, DecimatorCarriesItsStateAcrossBlocksAndNeverWritesPastTheOutput)
{
    // One block of 8 equals two of 3 and 5: history and phase carry over.
    const std::vector<std::int16_t> in = {100, -200, 3000, 4000, -5000, 600, 700, -800};
    TFreeDvDecimator whole;
    std::vector<std::int16_t> a(8);
    a.resize(std::size_t(Decimate16kTo8k(in, 8, whole, a)));
    TFreeDvDecimator split;
    std::vector<std::int16_t> b(8);
    int n = Decimate16kTo8k(std::span(in).first(3), 3, split, b);
    n += Decimate16kTo8k(std::span(in).subspan(3), 5, split, std::span(b).subspan(std::size_t(n)));
    b.resize(std::size_t(n));
    EXPECT_EQ(a, b);

    // Counts beyond the array or below one, and an output shorter than the input wants.
    TFreeDvDecimator s;
    std::vector<std::int16_t> out(2, 0x5555);
    EXPECT_EQ(Decimate16kTo8k(in, 1 << 30, s, std::span(out).first(1)), 1);
    EXPECT_EQ(out[1], 0x5555);
    EXPECT_EQ(Decimate16kTo8k(in, -5, s, out), 0);
    s.Reset();
    EXPECT_EQ(Decimate16kTo8k(in, 100, s, out), 2);
}

TEST(FreeDvSignalKernels, InterpolatorGivesTheMeanThenTheSample)
{
    struct Case
    {
        const char* Name;
        std::vector<std::int16_t> In;
        std::vector<std::int16_t> Out;
    };
    const Case cases[] = {
        {"100, 200 after a reset", {100, 200}, {50, 100, 150, 200}},
        {"truncation toward zero", {-3, 0, 5}, {-1, -3, -1, 0, 2, 5}},
        {"never -32768", {-32768, -32768}, {-16384, -32767, -32767, -32767}},
        {"full scale", {32767, 32767}, {16383, 32767, 32767, 32767}},
    };
    for (const Case& c : cases) {
        std::int16_t prev = 0;
        std::vector<std::int16_t> out(c.In.size() * 2 + 3, 0x5555);
        const int n = Interpolate8kTo16k(c.In, int(c.In.size()), prev, out);
        EXPECT_EQ(out[std::size_t(n)], 0x5555) << c.Name;
        out.resize(std::size_t(n));
        EXPECT_EQ(out, c.Out) << c.Name;
    }
    // An output of three places takes one input; the state is its sample.
    std::int16_t prev = 0;
    std::vector<std::int16_t> out(3, 0x5555);
    EXPECT_EQ(Interpolate8kTo16k(std::vector<std::int16_t>{10, 20}, 2, prev, out), 2);
    EXPECT_EQ(out[2], 0x5555);
    EXPECT_EQ(prev, 10);
}

TEST(FreeDvSignalKernels, BlockLevelAndConversionToSixteenBits)
{
    std::vector<std::int16_t> square(512);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = i % 2 ? 32767 : -32767;
    EXPECT_FLOAT_EQ(BlockLevelDbFs(std::vector<std::int16_t>(512, 0)), -90.0f);
    EXPECT_FLOAT_EQ(BlockLevelDbFs({}), -90.0f);
    EXPECT_NEAR(BlockLevelDbFs(square), -0.0003f, 0.00005f);
    EXPECT_LT(BlockLevelDbFs(square), 0.0f);
    EXPECT_FLOAT_EQ(BlockLevelDbFs(std::vector<std::int16_t>(512, -32768)), 0.0f);
    // A 1 kHz sine of amplitude 0.1·√2 is -20 dBFS.
    std::vector<std::int16_t> sine(1600);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::int16_t(std::lround(32768 * 0.1 * std::sqrt(2.0) * std::sin(2 * std::numbers::pi * 1000 * double(i) / 16000)));
    EXPECT_NEAR(BlockLevelDbFs(sine), -20.0f, 0.01f);

    struct Case
    {
        double In;
        std::int16_t Out;
    };
    for (const Case c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{-0.5, 0}, Case{32766.5, 32766},
                         Case{40000, 32767}, Case{-32768, -32767}, Case{-1e9, -32767}, Case{std::nan(""), 0}})
        EXPECT_EQ(ToPcm16(c.In), c.Out) << c.In;
}

TEST(FreeDvSignalKernels, MicrophoneKneeAndClipFlag)
{
    struct Case
    {
        std::int16_t In;
        double GainDb;
        std::int16_t Out;
        bool Clipping;
    };
    const Case cases[] = {
        {30000, 0, 29127, false},  // 26000 + 6767·tanh(0.5)
        {32767, 0, 30662, true},
        {-30000, 0, -29127, false},
        {-32768, 0, -30662, true},
        {31799, 0, 30195, false}, // just below the flag
        {31800, 0, 30196, true},
        {26000, 0, 26000, false},  // the knee starts above
        {1000, 6, 1995, false},    // 1000 · 10^(6/20) = 1995.26
        {16000, 6, 30260, true},   // 31924 after the gain sets the flag, the knee bends it
        {12345, -120, 0, false},
    };
    for (const Case& c : cases) {
        bool clip = false;
        EXPECT_EQ(ConditionMicSample(c.In, DbToGain(c.GainDb), clip), c.Out) << c.In << " at " << c.GainDb;
        EXPECT_EQ(clip, c.Clipping) << c.In << " at " << c.GainDb;
    }
    // The flag is only ever set by a sample, never cleared by the next.
    bool clip = true;
    ConditionMicSample(10, 1.0, clip);
    EXPECT_TRUE(clip);
}

namespace {

std::vector<std::int16_t> Tone(double AFreq, double ADbFs, std::size_t ALength)
{
    const double amp = 32768.0 * std::sqrt(2.0) * std::pow(10.0, ADbFs / 20.0);
    std::vector<std::int16_t> out(ALength);
    for (std::size_t i = 0; i < ALength; ++i)
        out[i] = ToPcm16(amp * std::sin(2 * std::numbers::pi * AFreq * double(i) / 16000.0));
    return out;
}

// |X(k)| of the windowed frame by the defining sum.
double DftMagnitude(const std::vector<double>& AFrame, int AK)
{
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < AFrame.size(); ++n)
        sum += AFrame[n] * std::polar(1.0, -2 * std::numbers::pi * double(AK) * double(n) / double(AFrame.size()));
    return std::abs(sum);
}

} // namespace

TEST(FreeDvSpectrum, StartsAtTheFloorAndRecomputesEvery512Samples)
{
    TFreeDvSpectrum spec;
    for (float b : spec.Bins())
        EXPECT_FLOAT_EQ(b, -92.0f);
    EXPECT_FLOAT_EQ(spec.Window()[0], 0.0f);
    EXPECT_FLOAT_EQ(spec.Window()[1023], 0.0f);
    EXPECT_NEAR(spec.Window()[511], 0.5 * (1 - std::cos(2 * std::numbers::pi * 511 / 1023)), 1e-7);
    const auto tone = Tone(1000, -20, 2048);
    EXPECT_FALSE(spec.Feed(std::span(tone).first(511)));
    EXPECT_TRUE(spec.Feed(std::span(tone).subspan(511, 1)));
    EXPECT_FALSE(spec.Feed(std::span(tone).subspan(512, 300)));
    EXPECT_TRUE(spec.Feed(std::span(tone).subspan(812, 1000)));
    // Silence through the ring: the smoothing decays back toward the floor.
    const std::vector<std::int16_t> silence(512 * 40, 0);
    spec.Feed(silence);
    for (float b : spec.Bins())
        EXPECT_NEAR(b, -92.0f, 0.01f);
}

TEST(FreeDvSpectrum, AToneAtMinus20DbFsPeaksInTheBinNearestItsFrequencyAtTheDirectDftLevel)
{
    TFreeDvSpectrum spec;
    const auto tone = Tone(1000, -20, 512 * 24);
    spec.Feed(tone);
    const auto& bins = spec.Bins();
    int peak = 0;
    for (int j = 1; j < TFreeDvSpectrum::KBins; ++j)
        if (bins[std::size_t(j)] > bins[std::size_t(peak)])
            peak = j;
    int nearest = 0;
    for (int j = 1; j < TFreeDvSpectrum::KBins; ++j)
        if (std::fabs(TFreeDvSpectrum::BinFrequencyHz(j) - 1000) <
            std::fabs(TFreeDvSpectrum::BinFrequencyHz(nearest) - 1000))
            nearest = j;
    EXPECT_EQ(peak, nearest);

    // The same last 1024 samples, windowed, by the defining sum, read at that
    // point the same way.
    std::vector<double> frame(1024);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = tone[tone.size() - 1024 + i] / 32768.0 * spec.Window()[i];
    const double x = TFreeDvSpectrum::BinFrequencyHz(peak) * 1024 / 16000;
    const int b = int(x);
    const double v = (1 - (x - b)) * DftMagnitude(frame, b) / 256 + (x - b) * DftMagnitude(frame, b + 1) / 256;
    EXPECT_NEAR(bins[std::size_t(peak)], 20 * std::log10(v), 1.0);
    // And that is the tone's peak amplitude (0.1·√2, -17 dB) less the window's
    // loss between the FFT's bins.
    EXPECT_NEAR(bins[std::size_t(peak)], -17.0, 2.5);
    // Far from the tone the row is near the floor.
    EXPECT_LT(bins[std::size_t(TFreeDvSpectrum::KBins - 1)], -70.0f);
}
