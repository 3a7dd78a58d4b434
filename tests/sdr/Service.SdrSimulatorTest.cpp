// The RF band simulator: its signal table on the published bands, the spot and
// distance limits, and the 20 m example carriers found as peaks in frames built
// from its samples on an injected clock with a seeded generator.
#include "Service.SdrReceiveChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Service::SdrReceiveChain;

namespace {

TSdrSimInputs Sim(std::int64_t ACenterHz, double ARateHz = 2000000, std::int64_t ANowMs = 100)
{
    TSdrSimInputs in;
    in.CenterHz = ACenterHz;
    in.EffectiveRateHz = ARateHz;
    in.NowMs = ANowMs;
    return in;
}

std::vector<double> Frequencies(const TSdrSimSignalTable& ATable, std::int64_t ACenterHz)
{
    std::vector<double> f;
    for (int s = 0; s < ATable.Count; ++s)
        f.push_back(double(ACenterHz) + ATable.Signals[std::size_t(s)].OffsetHz);
    return f;
}

} // namespace

TEST(SdrSimulator, BandSignalsFollowTheBandPlan)
{
    // 20 m at t = 0.1 s: both keyed carriers on, steady and wandering ones present.
    const auto t20 = BuildSimSignalTable(Sim(14100000));
    ASSERT_EQ(t20.Count, 7);
    const auto f = Frequencies(t20, 14100000);
    EXPECT_DOUBLE_EQ(f[0], 14025000);
    EXPECT_DOUBLE_EQ(f[1], 14041500);
    EXPECT_DOUBLE_EQ(f[2], 14074600);
    EXPECT_DOUBLE_EQ(f[3], 14075450);
    EXPECT_DOUBLE_EQ(f[4], 14076200);
    EXPECT_NEAR(f[5], 14216666 + 650 * std::sin(0.7), 1e-6);
    EXPECT_NEAR(f[6], 14283333 + 700 * std::cos(0.55), 1e-6);
    EXPECT_DOUBLE_EQ(t20.Signals[0].Amplitude, 0.018);
    EXPECT_DOUBLE_EQ(t20.Signals[1].Amplitude, 0.011);
    EXPECT_DOUBLE_EQ(t20.Signals[2].Amplitude, 0.024);

    // Keyed off: frac(1.7 t) ≥ 0.65 at t = 0.5 (0.85); frac(2.3 t + 0.3) = 0.45 still on.
    const auto off = BuildSimSignalTable(Sim(14100000, 2000000, 500));
    EXPECT_DOUBLE_EQ(off.Signals[0].Amplitude, 0.0005);
    EXPECT_DOUBLE_EQ(off.Signals[1].Amplitude, 0.011);
    const auto off2 = BuildSimSignalTable(Sim(14100000, 2000000, 200)); // 0.76 ≥ 0.55
    EXPECT_DOUBLE_EQ(off2.Signals[1].Amplitude, 0.0004);

    struct TRow
    {
        const char* Band;
        std::int64_t Center;
        int Count; // keyed + steady + wandering
    };
    const std::vector<TRow> rows = {
        {"30 m: 50 kHz wide, no steady, no wandering", 10120000, 2},
        {"60 m: 80 kHz, steady; phone 50 kHz below the end, no wandering", 5350000, 5},
        {"40 m: everything", 7100000, 7},
        {"outside every band: nothing", 13000000, 0},
    };
    for (const TRow& r : rows)
        EXPECT_EQ(BuildSimSignalTable(Sim(r.Center)).Count, r.Count) << r.Band;
}

TEST(SdrSimulator, SpotsStopAtTwelveSignalsAndOutside046Fs)
{
    TSdrSimInputs in = Sim(14100000, 200000);
    for (int i = 0; i < 20; ++i)
        in.Spots.push_back({QString("K%1").arg(i), 14100000 + 1000 * i, "20m", "CW", "test"});
    const auto table = BuildSimSignalTable(in);
    EXPECT_EQ(table.Count, 12); // 7 band signals and the first 5 spots
    EXPECT_DOUBLE_EQ(table.Signals[7].OffsetHz, 0);
    EXPECT_DOUBLE_EQ(table.Signals[11].OffsetHz, 4000);
    EXPECT_NEAR(table.Signals[8].Amplitude, 0.02 * (0.55 + 0.45 * std::abs(std::sin(0.31 + 1))), 1e-12);

    // Outside every band: spots only, each within 0.46 × fs; index i counts all spots.
    TSdrSimInputs out = Sim(13000000, 100000);
    out.Spots = {{"A", 13000000 + 46000, "", "", ""}, {"B", 13000000 - 45999, "", "", ""}, {"C", 13000000 + 10, "", "", ""}};
    const auto t = BuildSimSignalTable(out);
    ASSERT_EQ(t.Count, 2);
    EXPECT_DOUBLE_EQ(t.Signals[0].OffsetHz, -45999);
    EXPECT_NEAR(t.Signals[1].Amplitude, 0.02 * (0.55 + 0.45 * std::abs(std::sin(0.31 + 2))), 1e-12);
}

TEST(SdrSimulator, SignalsBeyond048FsAddNothingAndTheSeedRepeats)
{
    // In 20 m with fs = 10 kHz every band signal lies beyond 0.48 × fs: the samples
    // are the noise of the same seed outside any band.
    TSdrIqRing inBand, noBand, again;
    TSdrBandSimulator a(42), b(42), c(42);
    a.GenerateSimulatedIq(inBand, Sim(14000500, 10000), 4096);
    b.GenerateSimulatedIq(noBand, Sim(13000000, 10000), 4096);
    c.GenerateSimulatedIq(again, Sim(14100000, 2000000), 4096);
    std::vector<float> i1(4096), q1(4096), i2(4096), q2(4096), i3(4096), q3(4096);
    ASSERT_TRUE(inBand.CopyNewest(4096, i1.data(), q1.data()));
    ASSERT_TRUE(noBand.CopyNewest(4096, i2.data(), q2.data()));
    ASSERT_TRUE(again.CopyNewest(4096, i3.data(), q3.data()));
    EXPECT_EQ(i1, i2);
    EXPECT_EQ(q1, q2);
    EXPECT_NE(i1, i3); // with carriers inside 0.48 × fs they do add
    for (float v : i2)
        ASSERT_LE(std::abs(v), 0.0014f);

    EXPECT_EQ(TSdrBandSimulator::SamplesWanted(noBand), 8192);
    b.GenerateSimulatedIq(noBand, Sim(13000000, 10000), 4096);
    EXPECT_EQ(TSdrBandSimulator::SamplesWanted(noBand), 2048);
}

TEST(SdrSimulator, TwentyMetreCarriersAppearAsPeaksWhereTheyAreKeyed)
{
    // 400 kS/s centred in the band: every example lies within 0.48 × fs; 48.8 Hz per bin.
    const std::int64_t c = 14150000;
    const double fs = 400000;
    TSdrIqRing ring;
    TSdrBandSimulator sim(7);
    TSdrSpectrumBuilder builder;
    const TSdrSimInputs in = Sim(c, fs, 100); // t = 0.1 s: both keyed carriers on
    sim.GenerateSimulatedIq(ring, in, TSdrBandSimulator::SamplesWanted(ring));
    const double binHz = fs / kFftSize;

    const std::vector<double> want = {14025000,
                                      14041500,
                                      14074600,
                                      14075450,
                                      14076200,
                                      14216666 + 650 * std::sin(0.7),
                                      14283333 + 700 * std::cos(0.55)};
    // A 50 kHz view around each carrier (12 Hz per display value), so the steady trio
    // 750-850 Hz apart lies more than 36 display values apart.
    for (double f : want) {
        TSdrFrameInputs fi;
        fi.UsingHardware = false;
        fi.HwCenterHz = fi.HwTuneHz = c;
        fi.HwSampleRateHz = fs;
        fi.ViewStartHz = std::int64_t(f) - 25000;
        fi.ViewEndHz = std::int64_t(f) + 25000;
        fi.NowMs = 100;
        Model::Sdr::TSdrSpectrumFrame frame;
        ASSERT_TRUE(builder.BuildSpectrumFrame(ring, fi, frame));
        EXPECT_TRUE(frame.IsSimulated);
        bool found = false;
        for (const auto& p : frame.Peaks)
            found = found || std::abs(double(p.FreqHz) - f) <= binHz;
        EXPECT_TRUE(found) << "no peak within one bin of " << f;
    }

    // While the rig transmits the whole simulated spectrum sits 20 dB lower.
    TSdrFrameInputs fi;
    fi.HwCenterHz = c;
    fi.HwSampleRateHz = fs;
    fi.ViewStartHz = c - 200000;
    fi.ViewEndHz = c + 200000;
    Model::Sdr::TSdrSpectrumFrame quiet, keyed;
    builder.RequestHistoryReset();
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, fi, quiet));
    fi.RigTransmitting = true;
    builder.RequestHistoryReset();
    ASSERT_TRUE(builder.BuildSpectrumFrame(ring, fi, keyed));
    // (Where the quiet level is far enough above the −125 dB clamp.)
    int compared = 0;
    for (int px = 0; px < kDisplayBins; ++px) {
        const float q = (*quiet.BinsDb)[std::size_t(px)];
        if (q > -100.0f) {
            ++compared;
            ASSERT_NEAR((*keyed.BinsDb)[std::size_t(px)], q - 20.0f, 1e-3) << px;
        }
    }
    EXPECT_GT(compared, 20);
}

TEST(SdrSimulator, CarrierFollowsItsRunningPhaseAcrossChunksAndCalls)
{
    // One spot carrier outside every band: the samples less the same seed's noise
    // are a·e^(jφ) with φ stepped and wrapped sample by sample, continued from one
    // call to the next, whatever the call's length.
    TSdrSimInputs in = Sim(13000000, 48000, 0);
    Model::Sdr::TSdrBandSpotOverlay spot;
    spot.FreqHz = 13000000 + 7321;
    in.Spots = {spot};
    TSdrSimInputs quiet = Sim(13000000, 48000, 0);
    const double a = 0.02 * 0.55; // at t = 0
    const double step = 7321 * 2 * std::numbers::pi / 48000;
    TSdrBandSimulator withCarrier(9), noiseOnly(9);
    double phase = 0;
    for (const int n : {1000, 64, 8192, 77, 2048}) {
        TSdrIqRing ring, noise;
        withCarrier.GenerateSimulatedIq(ring, in, n);
        noiseOnly.GenerateSimulatedIq(noise, quiet, n);
        const auto len = std::size_t(n);
        std::vector<float> i(len), q(len), ni(len), nq(len);
        ASSERT_TRUE(ring.CopyNewest(n, i.data(), q.data()));
        ASSERT_TRUE(noise.CopyNewest(n, ni.data(), nq.data()));
        double worst = 0;
        for (int k = 0; k < n; ++k) {
            phase += step;
            if (phase > std::numbers::pi)
                phase -= 2 * std::numbers::pi;
            const auto at = std::size_t(k);
            worst = std::max({worst, std::abs(double(i[at] - ni[at]) - a * std::cos(phase)),
                              std::abs(double(q[at] - nq[at]) - a * std::sin(phase))});
        }
        EXPECT_LT(worst, 1e-8) << n;
    }
}
