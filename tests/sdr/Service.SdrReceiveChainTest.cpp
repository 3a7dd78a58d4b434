// The receive chain as kernels: intake (DC removal, decimation, overflow), the
// window and partial frames, the reference transform against FFTW, the frame
// builder's levels, smoothing, peak hold, resampling, noise floor, peaks and frame
// rate, a peer check of levels by FFTW with an independently computed window, and
// the thread rule for resets.
#include "Service.SdrReceiveChain.h"

#include "Dsp.Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace Service::SdrReceiveChain;

namespace {

constexpr double kPi = std::numbers::pi;

// Complex tone of amplitude A at FFT bin b (fractional allowed), n pairs.
std::vector<float> Tone(int AN, double ABin, double AAmp, double APhase = 0)
{
    std::vector<float> v(2 * std::size_t(AN));
    for (int k = 0; k < AN; ++k) {
        const double a = 2 * kPi * ABin * k / kFftSize + APhase;
        v[2 * std::size_t(k)] = float(AAmp * std::cos(a));
        v[2 * std::size_t(k) + 1] = float(AAmp * std::sin(a));
    }
    return v;
}

// A plan at 8.192 MS/s (1 kHz per FFT bin) centred on 14.1 MHz, the whole rate in view.
TSdrFrameInputs Inputs(bool AHardware = true)
{
    TSdrFrameInputs in;
    in.UsingHardware = AHardware;
    in.HwCenterHz = in.HwTuneHz = 14100000;
    in.HwSampleRateHz = 8192000;
    in.ViewStartHz = 14100000 - 4096000;
    in.ViewEndHz = 14100000 + 4096000;
    in.NowMs = 1000;
    return in;
}

// The display index of FFT bin b (bins above half the rate are the negative ones).
std::size_t DisplayIndex(int ABin)
{
    return std::size_t((ABin + kFftSize / 2) % kFftSize);
}

double PowerDb(double APower)
{
    return 10 * std::log10(APower);
}

} // namespace

TEST(SdrIntake, IgnoresEmptyBatchesDecimatesAndKeepsTheRemainder)
{
    TSdrIqRing ring;
    const auto tone = Tone(4000, 100, 0.5);
    ring.PushFloatIq(nullptr, 10);
    ring.PushFloatIq(tone.data(), 0);
    ring.PushFloatIq(tone.data(), -3);
    EXPECT_EQ(ring.SampleCount(), 0);

    ring.SetDecimFactor(4);
    ring.PushFloatIq(tone.data(), 4000);
    EXPECT_EQ(ring.SampleCount(), 1000);
    ring.PushFloatIq(tone.data(), 3);
    EXPECT_EQ(ring.SampleCount(), 1000); // three pairs wait in the sum
    ring.PushFloatIq(tone.data(), 1);
    EXPECT_EQ(ring.SampleCount(), 1001);

    // The boxcar average: four equal values after the DC estimate has settled at 0.
    ring.Reset();
    ring.SetDecimFactor(0); // below 1 counts as 1
    const std::vector<float> pairs = {0.2f, -0.2f, -0.2f, 0.2f};
    ring.PushFloatIq(pairs.data(), 2);
    EXPECT_EQ(ring.SampleCount(), 2);
}

TEST(SdrIntake, DcDecaysWithATimeConstantOf2000Samples)
{
    TSdrIqRing ring;
    std::vector<float> dc(2 * 20000, 0.5f);
    ring.PushFloatIq(dc.data(), 20000);
    std::vector<float> i(20000), q(20000);
    ASSERT_TRUE(ring.CopyNewest(20000, i.data(), q.data()));
    int n = 0;
    while (n < 20000 && i[std::size_t(n)] > 0.5 / std::numbers::e)
        ++n;
    EXPECT_NEAR(n, 2000, 50);
    EXPECT_LT(std::abs(q.back()), 0.5 * 1e-4);
}

TEST(SdrIntake, SdrPlayScalingAndSwap)
{
    TSdrIqRing ring;
    const std::int16_t xi[] = {16384, 16384};
    const std::int16_t xq[] = {-8192, -8192};
    ring.PushSdrPlayIq(xi, xq, 2);
    float i[2], q[2];
    ASSERT_TRUE(ring.CopyNewest(2, i, q));
    // After one DC step: v − 0.0005 v.
    EXPECT_NEAR(i[0], 0.5 * 0.9995, 1e-6);
    EXPECT_NEAR(q[0], -0.25 * 0.9995, 1e-6);
    ring.Reset();
    ring.SetSdrPlaySwapIq(true);
    ring.PushSdrPlayIq(xi, xq, 2);
    ASSERT_TRUE(ring.CopyNewest(2, i, q));
    EXPECT_NEAR(i[0], -0.25 * 0.9995, 1e-6);
    EXPECT_NEAR(q[0], 0.5 * 0.9995, 1e-6);
    ring.PushSdrPlayIq(nullptr, xq, 2);
    EXPECT_EQ(ring.SampleCount(), 2);
}

TEST(SdrIntake, OverflowKeepsTheNewest131072)
{
    TSdrIqRing ring;
    std::vector<float> block(2 * 10000, 0.1f);
    for (int n = 0; n < 14; ++n)
        ring.PushFloatIq(block.data(), 10000);
    EXPECT_EQ(ring.SampleCount(), kIqRingSize);
    EXPECT_EQ(ring.WritePos(), 140000 - kIqRingSize);
    std::vector<float> i(kIqRingSize + 1), q(kIqRingSize + 1);
    EXPECT_FALSE(ring.CopyNewest(kIqRingSize + 1, i.data(), q.data()));

    // The simulator's raw path wraps the same way, in order across the end.
    TSdrIqRing raw;
    std::vector<float> ri(10000), rq(10000);
    for (int n = 0; n < 14; ++n) {
        for (int k = 0; k < 10000; ++k) {
            ri[std::size_t(k)] = float(n * 10000 + k);
            rq[std::size_t(k)] = -ri[std::size_t(k)];
        }
        raw.AppendRaw(ri.data(), rq.data(), 10000);
    }
    EXPECT_EQ(raw.SampleCount(), kIqRingSize);
    EXPECT_EQ(raw.WritePos(), 140000 - kIqRingSize);
    ASSERT_TRUE(raw.CopyNewest(kIqRingSize, i.data(), q.data()));
    for (int k = 0; k < kIqRingSize; ++k) {
        ASSERT_EQ(i[std::size_t(k)], float(140000 - kIqRingSize + k)) << k;
        ASSERT_EQ(q[std::size_t(k)], -i[std::size_t(k)]) << k;
    }
}

TEST(SdrWindow, SymmetricFourTermWindowAndItsGain)
{
    const TSdrWindow w = BuildWindow();
    ASSERT_EQ(w.Values.size(), std::size_t(kFftSize));
    double sum = 0;
    for (int k = 0; k < kFftSize; ++k) {
        EXPECT_NEAR(w.Values[std::size_t(k)], w.Values[std::size_t(kFftSize - 1 - k)], 1e-12);
        sum += w.Values[std::size_t(k)];
    }
    EXPECT_NEAR(w.Values[0], 0.35875 - 0.48829 + 0.14128 - 0.01168, 1e-15);
    EXPECT_NEAR(w.GainCorr, 1.0 / sum, 1e-18);
}

TEST(SdrTransform, ReferenceRadix2MatchesFftw)
{
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> re(kFftSize), im(kFftSize);
    std::vector<std::complex<double>> x(kFftSize), y(kFftSize);
    for (int k = 0; k < kFftSize; ++k) {
        re[std::size_t(k)] = d(gen);
        im[std::size_t(k)] = d(gen);
        x[std::size_t(k)] = {re[std::size_t(k)], im[std::size_t(k)]};
    }
    FftInPlace(re.data(), im.data(), kFftSize);
    Dsp::Fft::TComplexFft<double> fft(kFftSize);
    fft.Forward(x, y);
    double maxAbs = 0, maxErr = 0;
    for (int k = 0; k < kFftSize; ++k) {
        const auto& v = y[std::size_t(k)];
        maxAbs = std::max(maxAbs, std::abs(v));
        maxErr = std::max(maxErr, std::abs(v - std::complex<double>(re[std::size_t(k)], im[std::size_t(k)])));
    }
    EXPECT_LE(maxErr / maxAbs, 1e-9);
}

TEST(SdrFrame, FullScaleToneReadsZeroDbfsAndPartialFramesKeepTheScale)
{
    TSdrSpectrumBuilder builder;
    TSdrIqRing ring;
    const int bin = 1000;
    Model::Sdr::TSdrSpectrumFrame frame;

    auto levelAfter = [&](int ASamples) {
        ResetDspState(ring, builder);
        const auto tone = Tone(ASamples, bin, 1.0);
        ring.PushFloatIq(tone.data(), ASamples);
        Model::Sdr::TSdrSpectrumFrame f;
        if (!builder.BuildSpectrumFrame(ring, Inputs(), f))
            return std::nan("");
        return double(builder.SmoothDb()[DisplayIndex(bin)]);
    };
    const double full = levelAfter(kFftSize);
    EXPECT_NEAR(full, 0.0, 0.05);
    EXPECT_NEAR(levelAfter(600), full, 0.1);
    EXPECT_NEAR(levelAfter(512), full, 0.1);
    EXPECT_TRUE(std::isnan(levelAfter(500)));
    EXPECT_TRUE(std::isnan(levelAfter(511)));

    // The 600 samples sit in the middle of the block, zeros around them.
    ResetDspState(ring, builder);
    const auto tone = Tone(600, bin, 1.0);
    ring.PushFloatIq(tone.data(), 600);
    TFftBuffer block = MakeFftBuffer();
    ASSERT_TRUE(ring.ExtractWindowedIq(builder.Window(), block.get()));
    const int offset = (kFftSize - 600) / 2;
    for (int k = 0; k < kFftSize; ++k) {
        const bool inside = k >= offset && k < offset + 600;
        if (!inside) {
            ASSERT_EQ(block[std::size_t(k)], std::complex<double>()) << k;
        }
    }
    EXPECT_GT(std::abs(block[std::size_t(offset + 300)]), 0.5);
}

TEST(SdrFrame, AttackDecayAndPeakHold)
{
    TSdrSpectrumBuilder builder;
    TSdrIqRing ring;
    Model::Sdr::TSdrSpectrumFrame frame;
    const int bin = -700 + kFftSize; // below the centre
    const std::size_t at = DisplayIndex(bin);
    auto feed = [&](double AAmp) {
        ring.Reset(); // the ring only: the history carries on
        const auto tone = Tone(kFftSize, bin, AAmp);
        ring.PushFloatIq(tone.data(), kFftSize);
        EXPECT_TRUE(builder.BuildSpectrumFrame(ring, Inputs(), frame));
    };
    feed(0.001); // −60 dBFS
    const float low = builder.SmoothDb()[at];
    EXPECT_NEAR(low, -60.0, 0.05);
    feed(0.1); // −20 dBFS: 52 % of the step
    const float rise = builder.SmoothDb()[at];
    EXPECT_NEAR(rise, low + (-20.0 - low) * 0.52, 0.05);
    EXPECT_FLOAT_EQ(builder.PeakDb()[at], rise);
    feed(0.001); // back down: 28 % of the step, the peak falls 0.35 dB
    const float fall = builder.SmoothDb()[at];
    EXPECT_NEAR(fall, rise + (low - rise) * 0.28, 0.05);
    EXPECT_NEAR(builder.PeakDb()[at], rise - 0.35f, 1e-4);
    float peak = builder.PeakDb()[at];
    for (int n = 0; n < 200; ++n) {
        feed(0.001);
        const float s = builder.SmoothDb()[at];
        const float p = builder.PeakDb()[at];
        EXPECT_GE(p, s);
        EXPECT_NEAR(p, std::max(s, peak - 0.35f), 1e-4);
        peak = p;
    }
    EXPECT_NEAR(peak, builder.SmoothDb()[at], 1e-3); // the hold has come down to the trace

    // A peak reset takes effect with the next frame: the hold equals the trace.
    feed(0.1);
    feed(0.001);
    const float before = builder.SmoothDb()[at];
    EXPECT_GT(builder.PeakDb()[at] - before, 5.0f);
    builder.RequestPeakReset();
    feed(0.001);
    EXPECT_NEAR(builder.PeakDb()[at], std::max(builder.SmoothDb()[at], before - 0.35f), 1e-4);
}

TEST(SdrFrame, SilenceClampsAndTransmitMutesOnlyTheSimulator)
{
    TSdrSpectrumBuilder builder;
    TSdrIqRing ring;
    Model::Sdr::TSdrSpectrumFrame frame;
    std::vector<float> zeros(2 * kFftSize, 0.0f);
    ring.PushFloatIq(zeros.data(), kFftSize);
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, Inputs(), frame));
    for (float v : *frame.BinsDb)
        ASSERT_EQ(v, -125.0f);
    EXPECT_FLOAT_EQ(frame.NoiseFloorDb, -127.5f);
    EXPECT_TRUE(frame.Peaks.empty());

    auto toneLevel = [&](bool AHardware, bool ATransmitting) {
        ResetDspState(ring, builder);
        const auto tone = Tone(kFftSize, 300, 0.1);
        ring.PushFloatIq(tone.data(), kFftSize);
        TSdrFrameInputs in = Inputs(AHardware);
        in.RigTransmitting = ATransmitting;
        EXPECT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
        EXPECT_EQ(frame.RigTxMuted, ATransmitting);
        EXPECT_EQ(frame.IsSimulated, !AHardware);
        return builder.SmoothDb()[DisplayIndex(300)];
    };
    EXPECT_NEAR(toneLevel(false, true), toneLevel(false, false) - 20.0f, 1e-3);
    EXPECT_FLOAT_EQ(toneLevel(true, true), toneLevel(true, false));
}

TEST(SdrFrame, BothTracesAreTheirHistoriesResampledZoomedInAndOut)
{
    // Two frames of different noise so the peak hold and the smoothed values part;
    // then every display value against ResampleBinDb of its own history, with the
    // whole rate in view (2 bins a pixel) and 1 MHz of it (a quarter bin a pixel).
    for (const std::int64_t half : {std::int64_t(4096000), std::int64_t(500000)}) {
        TSdrIqRing ring;
        TSdrSpectrumBuilder builder;
        TSdrFrameInputs in = Inputs();
        in.ViewStartHz = in.HwCenterHz - half;
        in.ViewEndHz = in.HwCenterHz + half;
        std::mt19937 gen(3);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        Model::Sdr::TSdrSpectrumFrame frame;
        for (int f = 0; f < 2; ++f) {
            std::vector<float> iq = Tone(kFftSize, 1234.5, 0.2);
            for (float& v : iq)
                v += noise(gen);
            ring.PushFloatIq(iq.data(), kFftSize);
            ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
        }
        const double binHz = in.HwSampleRateHz / kFftSize;
        const double f0 = double(in.HwCenterHz) - in.HwSampleRateHz / 2;
        const double span = double(in.ViewEndHz - in.ViewStartHz);
        const double perPixel = span / binHz / 4095.0;
        int differ = 0;
        for (int px = 0; px < kDisplayBins; ++px) {
            const double pos = std::clamp((in.ViewStartHz + px / 4095.0 * span - f0) / binHz, 0.0, 8191.0);
            ASSERT_EQ((*frame.BinsDb)[std::size_t(px)],
                      ResampleBinDb(builder.SmoothDb().data(), kFftSize - 1, pos, perPixel))
                << half << " " << px;
            ASSERT_EQ((*frame.PeakBinsDb)[std::size_t(px)],
                      ResampleBinDb(builder.PeakDb().data(), kFftSize - 1, pos, perPixel))
                << half << " " << px;
            differ += (*frame.BinsDb)[std::size_t(px)] != (*frame.PeakBinsDb)[std::size_t(px)] ? 1 : 0;
        }
        EXPECT_GT(differ, 1000) << half;
    }
}

TEST(SdrFrame, ResampleNeverOvershootsItsNeighbours)
{
    // Zoomed out: the maximum over the pixel's bins.
    const std::vector<float> v = {-80, -70, -20, -75, -90, -60, -100, -100};
    const int m = int(v.size()) - 1;
    struct TRow
    {
        double X, P;
        float Want;
    };
    const std::vector<TRow> zoomedOut = {
        {1.0, 2.0, -20}, {4.0, 2.0, -60}, {6.5, 2.0, -60}, {0.0, 1.5, -70}, {7.0, 4.0, -60}, {-3.0, 2.0, -80},
    };
    for (const TRow& r : zoomedOut)
        EXPECT_EQ(ResampleBinDb(v.data(), m, r.X, r.P), r.Want) << r.X << " " << r.P;
    // Zoomed in: on a bin the bin itself; between bins within the held limits.
    EXPECT_FLOAT_EQ(ResampleBinDb(v.data(), m, 2.0, 0.5), -20.0f);
    EXPECT_FLOAT_EQ(ResampleBinDb(v.data(), m, 7.0, 0.5), -100.0f);
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> level(-120, 0);
    std::vector<float> r(64);
    for (float& x : r)
        x = level(gen);
    for (double x = 0; x <= 63; x += 0.037) {
        const int c = int(std::floor(x));
        const float p0 = r[std::size_t(std::max(c - 1, 0))], p1 = r[std::size_t(c)];
        const float p2 = r[std::size_t(std::min(c + 1, 63))], p3 = r[std::size_t(std::min(c + 2, 63))];
        const float y = ResampleBinDb(r.data(), 63, x, 1.0);
        ASSERT_LE(y, std::max({p0, p1, p2, p3})) << x;
        ASSERT_GE(y, std::min(p1, p2) - 0.4f - 1e-4f) << x;
    }
}

TEST(SdrFrame, ThresholdsAndThePeakWalk)
{
    const std::vector<std::pair<int, float>> thresholds = {{10, 16.75f}, {60, 10.5f}, {100, 5.5f}, {0, 16.75f}, {300, 5.5f}};
    for (const auto& [pct, above] : thresholds)
        EXPECT_FLOAT_EQ(PeakThresholdDb(-100.0f, pct), -100.0f + above) << pct;

    // Display values over a 409.5 kHz view: one px is 100 Hz.
    auto bins = [](std::initializer_list<std::pair<int, float>> ACarriers) {
        std::vector<float> b(kDisplayBins, -100.0f);
        for (const auto& [px, db] : ACarriers)
            b[std::size_t(px)] = db;
        return b;
    };
    struct TRow
    {
        const char* Name;
        std::vector<float> Bins;
        std::vector<int> WantPx;
    };
    const std::vector<TRow> rows = {
        {"one carrier", bins({{1000, -40}}), {1000}},
        {"a second carrier 35 bins above is skipped", bins({{1000, -40}, {1035, -30}}), {1000}},
        {"one 36 bins above is reported", bins({{1000, -40}, {1036, -45}}), {1000, 1036}},
        {"nothing in the first 20 bins", bins({{19, -30}, {20, -30}}), {20}},
        {"nothing in the last 20 bins", bins({{4075, -30}, {4076, -30}}), {4075}},
        {"below the threshold", bins({{2000, -90}}), {}},
        {"not 3 dB above the value 12 bins away", bins({{2000, -40}, {2012, -42.5f}}), {}},
    };
    for (const TRow& r : rows) {
        const auto peaks = FindSpectrumPeaks(r.Bins.data(), -89.0f, 14000000, 14409500);
        ASSERT_EQ(peaks.size(), r.WantPx.size()) << r.Name;
        for (std::size_t k = 0; k < peaks.size(); ++k) {
            EXPECT_EQ(peaks[k].FreqHz, 14000000 + 100 * r.WantPx[k]) << r.Name;
            EXPECT_EQ(peaks[k].DbFs, r.Bins[std::size_t(r.WantPx[k])]) << r.Name;
        }
    }
    std::vector<float> many(kDisplayBins, -100.0f);
    for (int px = 40; px < 4000; px += 40)
        many[std::size_t(px)] = -50;
    EXPECT_EQ(FindSpectrumPeaks(many.data(), -89.0f, 0, 4095).size(), 32u);
    // Frequencies are rounded to the nearest hertz (an exact half cannot occur: the
    // view's edges are whole and 4095 is odd).
    std::vector<float> fine(kDisplayBins, -100.0f);
    fine[25] = -40;
    fine[2000] = -40;
    const auto fp = FindSpectrumPeaks(fine.data(), -89.0f, 0, 2047);
    ASSERT_EQ(fp.size(), 2u);
    EXPECT_EQ(fp[0].FreqHz, 12);   // 12.497
    EXPECT_EQ(fp[1].FreqHz, 1000); // 999.76
}

TEST(SdrFrame, GeometryAndFrameRateOnAnInjectedClock)
{
    TSdrSpectrumBuilder builder;
    TSdrIqRing ring;
    Model::Sdr::TSdrSpectrumFrame frame;
    // A tone at +250 kHz in a 500 kHz view centred on it.
    const auto tone = Tone(kFftSize, 250, 0.5);
    ring.PushFloatIq(tone.data(), kFftSize);
    TSdrFrameInputs in = Inputs();
    in.ViewStartHz = 14100000;
    in.ViewEndHz = 14600000;
    in.StatusSummary = "Streaming";
    in.NowMs = 50000;
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    EXPECT_TRUE(frame.IsRunning);
    EXPECT_EQ(frame.StatusSummary, "Streaming");
    EXPECT_EQ(frame.BinsDb->size(), std::size_t(kDisplayBins));
    EXPECT_EQ(frame.PeakBinsDb->size(), std::size_t(kDisplayBins));
    EXPECT_DOUBLE_EQ(frame.EffectiveSampleRateHz, 8192000);
    EXPECT_EQ(frame.Fps, 24);
    ASSERT_EQ(frame.Peaks.size(), 1u);
    EXPECT_NEAR(double(frame.Peaks[0].FreqHz), 14350000, 1000);

    // Decimation 4 on the same ring: the bins are four times narrower.
    in.DecimFactor = 4;
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    EXPECT_DOUBLE_EQ(frame.EffectiveSampleRateHz, 2048000);

    // 24 more frames, 42 ms apart: the rate is measured once a second has passed.
    builder.RequestFrameRateRestart();
    std::int64_t now = 100000;
    int frames = 0;
    while (now < 100000 + 1000) {
        in.NowMs = now;
        ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
        ++frames;
        now += 42;
        EXPECT_EQ(frame.Fps, 24);
    }
    in.NowMs = now; // 1008 ms after the restart, frame 26
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    EXPECT_EQ(frame.Fps, 25); // round(25 × 1000 / 1008) = 24.8 -> 25
    builder.RequestFrameRateRestart();
    in.NowMs = 200000;
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    in.NowMs = 202000; // two frames over exactly 2 s: 1.0 fps... frame count 2
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    EXPECT_EQ(frame.Fps, 1);
    in.NowMs = 202000 + 1600; // one frame over 1.6 s: 0.625 -> 1
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    EXPECT_EQ(frame.Fps, 1);
    in.NowMs += 4000; // 0.25 -> 0
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
    EXPECT_EQ(frame.Fps, 0);
    // Ties go to the even neighbour: 5 frames over 2 s is 2.5 -> 2, 3 over 2 s 1.5 -> 2.
    for (const auto& [count, want] : std::vector<std::pair<int, int>>{{5, 2}, {3, 2}}) {
        builder.RequestFrameRateRestart();
        in.NowMs = 300000;
        for (int n = 0; n < count; ++n) {
            ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
            in.NowMs = n + 1 < count - 1 ? in.NowMs + 1 : 302000;
        }
        EXPECT_EQ(frame.Fps, want) << count;
    }
    (void)frames;
}

TEST(SdrFrame, LevelsAgreeWithFftwAndAnIndependentWindow)
{
    // The window written out here again and its power correction taken as Σw²,
    // not from the code under test.
    std::vector<double> w(kFftSize);
    double sumW = 0, sumW2 = 0;
    for (int k = 0; k < kFftSize; ++k) {
        const double a = 2 * kPi * k / (kFftSize - 1);
        w[std::size_t(k)] = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        sumW += w[std::size_t(k)];
        sumW2 += w[std::size_t(k)] * w[std::size_t(k)];
    }
    Dsp::Fft::TComplexFft<double> fft(kFftSize);
    auto peerDb = [&](const std::vector<float>& AIq) {
        std::vector<std::complex<double>> x(kFftSize), y(kFftSize);
        for (int k = 0; k < kFftSize; ++k)
            x[std::size_t(k)] = {AIq[2 * std::size_t(k)] * w[std::size_t(k)], AIq[2 * std::size_t(k) + 1] * w[std::size_t(k)]};
        fft.Forward(x, y);
        std::vector<double> p(kFftSize);
        for (int b = 0; b < kFftSize; ++b)
            p[DisplayIndex(b)] = std::norm(y[std::size_t(b)]);
        return p; // unscaled |X|²
    };

    // Two tones: −6 dBFS on bin 1200, −46 dBFS half-way between bins −2500 and −2499.
    TSdrSpectrumBuilder builder;
    TSdrIqRing ring;
    Model::Sdr::TSdrSpectrumFrame frame;
    auto a = Tone(kFftSize, 1200, std::pow(10.0, -6 / 20.0));
    const auto b = Tone(kFftSize, kFftSize - 2499.5, std::pow(10.0, -46 / 20.0), 0.3);
    for (std::size_t k = 0; k < a.size(); ++k)
        a[k] += b[k];
    ring.PushFloatIq(a.data(), kFftSize);
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, Inputs(), frame));
    const auto p = peerDb(a);
    const double coherent = sumW * sumW;
    for (const std::size_t at : {DisplayIndex(1200), DisplayIndex(kFftSize - 2500), DisplayIndex(kFftSize - 2499)})
        EXPECT_NEAR(builder.SmoothDb()[at], PowerDb(p[at] / coherent), 0.05) << at;
    EXPECT_NEAR(builder.SmoothDb()[DisplayIndex(1200)], -6.0, 0.05);

    // White noise of known power σ² per complex sample: per bin σ²·Σw²/(Σw)².
    const double sigma2 = 1e-4;
    std::mt19937 gen(11);
    std::normal_distribution<double> nd(0.0, std::sqrt(sigma2 / 2));
    double floorSum = 0, measuredSum = 0;
    const int rounds = 8;
    for (int r = 0; r < rounds; ++r) {
        std::vector<float> noise(2 * kFftSize);
        for (float& v : noise)
            v = float(nd(gen));
        ResetDspState(ring, builder);
        ring.PushFloatIq(noise.data(), kFftSize);
        TSdrFrameInputs in = Inputs();
        // Half the rate in view: one FFT bin per display value, no max-hold.
        in.ViewStartHz = in.HwCenterHz - 2048000;
        in.ViewEndHz = in.HwCenterHz + 2048000;
        ASSERT_TRUE(builder.BuildSpectrumFrame(ring, in, frame));
        floorSum += frame.NoiseFloorDb;
        const auto pn = peerDb(noise);
        double mean = 0;
        for (double v : pn)
            mean += v;
        measuredSum += PowerDb(mean / kFftSize / coherent);
    }
    const double expectedPerBin = PowerDb(sigma2 * sumW2 / coherent);
    const double measuredPerBin = measuredSum / rounds;
    EXPECT_NEAR(measuredPerBin, expectedPerBin, 0.5);
    // A level in dB averaged over exponentially distributed bins reads 10·γ/ln 10
    // = 2.51 dB below their mean power; the floor takes 2.5 dB more off that.
    const double logMeanBias = 10 * 0.5772156649 / std::log(10.0);
    const double floorDb = floorSum / rounds;
    EXPECT_NEAR(floorDb, measuredPerBin - logMeanBias - 2.5, 0.5);
    std::printf("noise per bin %.2f dB (expected %.2f), floor %.2f dB: %.2f dB below the noise power per bin\n",
                measuredPerBin, expectedPerBin, floorDb, measuredPerBin - floorDb);
}

TEST(SdrFrame, ResetsFromAnotherThreadLandBetweenFrames)
{
    TSdrSpectrumBuilder builder;
    TSdrIqRing ring;
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::thread intake([&] {
        const auto tone = Tone(1024, 77, 0.3);
        while (!stop.load())
            ring.PushFloatIq(tone.data(), 1024);
    });
    std::thread worker([&] {
        Model::Sdr::TSdrSpectrumFrame frame;
        TSdrFrameInputs in = Inputs();
        while (!stop.load()) {
            ++in.NowMs;
            if (builder.BuildSpectrumFrame(ring, in, frame)) {
                ++frames;
                // Every value of a finished frame is a level, never a torn history.
                for (float v : *frame.BinsDb)
                    if (!(v >= -125.0f && v <= 0.0f))
                        std::abort();
            }
        }
    });
    for (int n = 0; n < 10000; ++n) {
        ResetDspState(ring, builder);
        if (n % 3 == 0)
            builder.RequestPeakReset();
        if (n % 100 == 0)
            std::this_thread::yield();
    }
    // Let a few frames follow the last reset before stopping.
    while (frames.load() < 5)
        std::this_thread::yield();
    stop = true;
    intake.join();
    worker.join();
    EXPECT_GE(frames.load(), 5);
}
