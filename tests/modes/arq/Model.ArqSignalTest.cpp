// The native modem's receive measurements as kernels: where tones land in the
// spectrum row and at what level, how fast the row follows, the busy detector
// against its tracked floor, block levels and the constellation's scaling.
#include "Model.ArqSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Model::ArqSignal;
using Model::ArqData::KArqConstellationPoints;
using Model::ArqData::TArqIqPoint;

namespace {

struct TSpectrumRig
{
    TSpectrumRig()
    {
        BuildHannWindow(Window);
        BuildDftBank(Bank);
        Bins.fill(KSpectrumStartDb);
    }
    // AHop samples of a tone of amplitude AAmp (full scale 1) into the ring, then one update.
    bool Step(double AHz, double AAmp, const TBusyConditions& AConditions = {}, int AHop = KSpectrumHopSamples)
    {
        for (int i = 0; i < AHop; ++i, ++T) {
            Ring[std::size_t(Pos)] = float(AAmp * std::sin(2 * std::numbers::pi * AHz * double(T) / KSampleRate));
            Pos = (Pos + 1) % KFftSize;
        }
        return UpdateSpectrumAndBusy(Bins, Floor, Bank, Window, Ring, Pos, AConditions);
    }
    int PeakBin() const { return int(std::max_element(Bins.begin(), Bins.end()) - Bins.begin()); }

    THannWindow Window{};
    TArqDftBank Bank;
    std::array<float, KFftSize> Ring{};
    int Pos = 0;
    long T = 0;
    TSpectrumRow Bins{};
    float Floor = KNoiseFloorStartDb;
};

// The level the window and |X|/256 give a tone of amplitude A on its DFT index.
double ExpectedToneDb(const THannWindow& AWindow, double AAmp)
{
    double sum = 0;
    for (float w : AWindow)
        sum += w;
    return 20 * std::log10(AAmp * sum / 2 / 256);
}

TEST(ArqSignal, WindowAndBinLayout)
{
    THannWindow w{};
    BuildHannWindow(w);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[1023], 0.0f);
    EXPECT_NEAR(w[511], 0.5 * (1 - std::cos(2 * std::numbers::pi * 511 / 1023)), 1e-7);
    EXPECT_DOUBLE_EQ(SpectrumBinHz(0), 100.0);
    EXPECT_DOUBLE_EQ(SpectrumBinHz(195), 3200.0);
    // round(f·1024/8000), halves to even: bin 0 is 12.8 -> 13, bin 195 is 409.6 -> 410.
    EXPECT_EQ(SpectrumDftIndex(0), 13);
    EXPECT_EQ(SpectrumDftIndex(195), 410);
    EXPECT_EQ(SpectrumDftIndex(88), 192); // 1498.97 Hz, the bin nearest 1500 Hz
}

TEST(ArqSignal, TonesLandInTheirBinsAtTheWindowedLevel)
{
    struct TRow
    {
        double Hz;
        int Bin;
    } rows[] = {{1500, 88}, {100, 0}, {3200, 195}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Hz);
        TSpectrumRig r;
        for (int i = 0; i < 20; ++i)
            r.Step(row.Hz, 0.1); // -20 dBFS
        EXPECT_EQ(r.PeakBin(), row.Bin);
        if (row.Hz == 1500) {
            EXPECT_NEAR(r.Bins[88], ExpectedToneDb(r.Window, 0.1), 1.0);
        }
    }
}

TEST(ArqSignal, LevelsAreClampedAndSmoothingReaches99PercentInSixUpdates)
{
    TSpectrumRig r;
    // A full-scale tone saturates at 0 dB; silence at -100 dB.
    for (int i = 0; i < 30; ++i)
        r.Step(1500, 2.0);
    EXPECT_NEAR(r.Bins[88], 0.0f, 0.01f) << "+6 dB held at 0 dB";
    // From 0 dB to silence: 0.45^n of the step is left, under 1 % from n = 6 on.
    for (int n = 1; n <= 6; ++n) {
        r.Step(0, 0, {}, KFftSize); // a whole ring of silence each time
        const double left = (r.Bins[88] - -100.0) / 100.0;
        if (n < 6) {
            EXPECT_GT(left, 0.01) << n;
        } else {
            EXPECT_LE(left, 0.01);
        }
    }
}

TEST(ArqSignal, BusyDetectorAgainstTheTrackedFloor)
{
    const double floorAmp = 0; // silence: every bin -100 dB, the floor follows it down
    struct TRow
    {
        const char* What;
        double Hz;
        double OverFloorDb;
        TBusyConditions Conditions;
        bool Busy;
    } rows[] = {
        {"12 dB in the band", 1500, 12, {}, true},
        {"12 dB at the band's edge", 1700, 12, {}, true},
        {"10 dB in the band", 1500, 10, {}, false},
        {"12 dB outside the band", 2200, 12, {}, false},
        {"detection off", 1500, 12, {false, false, false, 500}, false},
        {"keyed", 1500, 12, {true, true, false, 500}, false},
        {"connected", 1500, 12, {true, false, true, 500}, false},
        {"outside 500 Hz, inside 2300 Hz", 2200, 12, {true, false, false, 2300}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TSpectrumRig r;
        for (int i = 0; i < 120; ++i)
            r.Step(1500, floorAmp, row.Conditions);
        ASSERT_NEAR(r.Floor, -100.0, 0.01) << "fast down to the empty band";
        // A tone on the DFT index of the bin nearest row.Hz reads ExpectedToneDb;
        // placed that far over the floor.
        const int bin = int(std::lround((row.Hz - 100) / 3100 * 195));
        const double hz = SpectrumDftIndex(bin) * 8000.0 / 1024;
        const double amp = std::pow(10.0, (-100.0 + row.OverFloorDb - ExpectedToneDb(r.Window, 1.0)) / 20);
        bool busy = false;
        for (int i = 0; i < 20; ++i)
            busy = r.Step(hz, amp, row.Conditions);
        EXPECT_EQ(busy, row.Busy);
        EXPECT_LT(r.Floor, -99.0) << "the floor climbs slowly";
    }
}

TEST(ArqSignal, BusyBandAndFloorTracking)
{
    TSpectrumRow bins;
    bins.fill(-60);
    bins[88] = -20;
    const TBusyBand band = MeasureBusyBand(bins, 500);
    EXPECT_FLOAT_EQ(band.PeakDb, -20);
    EXPECT_GT(band.Bins, 20);
    EXPECT_NEAR(band.MeanDb, -60 + 40.0 / band.Bins, 1e-4);
    // A bandwidth narrower than the bin spacing holds no bin.
    const TBusyBand none = MeasureBusyBand(bins, 0);
    EXPECT_EQ(none.Bins, 0);
    EXPECT_FLOAT_EQ(none.PeakDb, -110);
    EXPECT_FLOAT_EQ(none.MeanDb, -90);
    EXPECT_FLOAT_EQ(TrackNoiseFloor(-78, -88), -79.0f);
    EXPECT_FLOAT_EQ(TrackNoiseFloor(-78, -68), -77.95f);
}

TEST(ArqSignal, PcmRmsDbfs)
{
    const std::vector<std::int16_t> silence(400, 0), full(400, 32767), half(400, 16384), one(400, 1);
    EXPECT_EQ(PcmRmsDbfs(silence.data(), 400), -90.0f);
    EXPECT_NEAR(PcmRmsDbfs(full.data(), 400), 0.0f, 0.001f);
    EXPECT_NEAR(PcmRmsDbfs(half.data(), 400), -6.0206f, 0.001f);
    EXPECT_EQ(PcmRmsDbfs(one.data(), 400), -90.0f) << "rms at or below 0.00003 is silence";
    EXPECT_EQ(PcmRmsDbfs(full.data(), 0), -90.0f);
    EXPECT_EQ(PcmRmsDbfs(nullptr, 400), -90.0f);
}

TEST(ArqSignal, ConstellationIsScaledRowByRowAndClamped)
{
    constexpr int KStride = 51;
    std::vector<float> iq(320 * KStride * 2, 0.0f);
    // Rows of 3 carriers: magnitude 2 everywhere, one outlier far out in row 1.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 3; ++c) {
            iq[std::size_t((r * KStride + c) * 2)] = 2.0f;
            iq[std::size_t((r * KStride + c) * 2 + 1)] = 0.0f;
        }
    iq[std::size_t((1 * KStride + 0) * 2 + 1)] = 40.0f; // (2, 40)
    std::array<TArqIqPoint, KArqConstellationPoints> pts{};
    std::int32_t count = 0;
    ASSERT_TRUE(ScaleConstellation(40, 3, iq, KStride, pts, count));
    EXPECT_EQ(count, 96);
    double mean = (95 * 2.0 + std::hypot(2.0, 40.0)) / 96;
    const float s = float(0.85 / mean);
    EXPECT_FLOAT_EQ(pts[0].I, 2.0f * s);
    EXPECT_FLOAT_EQ(pts[3].Q, 1.45f) << "row 1 carrier 0, clamped";
    EXPECT_FLOAT_EQ(pts[4].I, 2.0f * s) << "row 1 carrier 1: rows are read to Nc, not the stride";

    // Fewer symbols than 96: all of them. Nothing at all, or all zero: no change.
    count = 0;
    ASSERT_TRUE(ScaleConstellation(2, 3, iq, KStride, pts, count));
    EXPECT_EQ(count, 6);
    pts.fill({9, 9});
    count = 7;
    EXPECT_FALSE(ScaleConstellation(0, 3, iq, KStride, pts, count));
    EXPECT_FALSE(ScaleConstellation(40, 0, iq, KStride, pts, count));
    const std::vector<float> zeros(320 * KStride * 2, 0.0f);
    EXPECT_FALSE(ScaleConstellation(40, 3, zeros, KStride, pts, count));
    EXPECT_EQ(count, 7);
    EXPECT_EQ(pts[0], (TArqIqPoint{9, 9}));
}

} // namespace
