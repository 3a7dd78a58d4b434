// The panadapter card's pure rules: level mapping and the automatic reference,
// resampling (spike height, no overshoot, sharpening), the frequency axis, the
// layout shares, passbands, the second marker, the status and hover texts, and
// the frame handler's control texts.
#include "Model.PanRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Model::PanRender;
using Model::RigControl::TRigSnapshot;

TEST(PanLevels, ReferenceItemsRangeFloorAndColourIndex)
{
    // Items 1 to 4 are fixed references 15 dB apart and ignore the automatic value. Items 0 and -1
    // use it, held between -78 and -10: -5 becomes -10 and -90 becomes -78. The range shrinks as
    // sensitivity grows, following 106 - 0.6 · Sens in these cases: 10 gives 100, 60 gives 70, 100
    // gives 46.
    struct
    {
        int Item;
        float Auto;
        int Sens;
        float Ref, Range;
    } const cases[] = {
        {1, -32, 60, -20, 70}, {2, -32, 60, -35, 70}, {3, -32, 60, -50, 70}, {4, -32, 60, -65, 70},
        {0, -32, 60, -32, 70}, {-1, -5, 60, -10, 70}, {0, -90, 10, -78, 100}, {3, 0, 100, -50, 46},
    };
    for (const auto& c : cases) {
        const TPanLevelRange r = PanLevelRange(c.Item, c.Auto, c.Sens);
        EXPECT_FLOAT_EQ(r.RefDb, c.Ref) << c.Item;
        EXPECT_FLOAT_EQ(r.RangeDb, c.Range) << c.Item;
        EXPECT_FLOAT_EQ(r.FloorDb, c.Ref - c.Range) << c.Item;
    }
    const TPanLevelRange r = PanLevelRange(3, -32, 60);
    EXPECT_FLOAT_EQ(r.FloorDb, -120);
    // The index is the level's share of the range above the floor, spread over 0 to 2047. Levels
    // outside the range are held at the two ends, so -200 and 10 still give valid indices.
    EXPECT_EQ(WaterfallColorIndex(-85, r), 1024); // Round(35 · 2047 / 70)
    EXPECT_EQ(WaterfallColorIndex(-120, r), 0);
    EXPECT_EQ(WaterfallColorIndex(-200, r), 0);
    EXPECT_EQ(WaterfallColorIndex(-50, r), 2047);
    EXPECT_EQ(WaterfallColorIndex(10, r), 2047);
}

TEST(PanLevels, TraceHeightSpansTheAreaLessItsHeadroom)
{
    const TPanLevelRange r = PanLevelRange(3, 0, 60);
    // The area runs from y = 5 to 205. The floor is drawn at 203 and the reference at 19, which
    // leaves 14 pixels free above the trace and 2 below.
    const QRectF s(46, 5, 900, 200);
    EXPECT_DOUBLE_EQ(PanLevelToY(-120, r, 60, s), s.bottom() - 2);
    EXPECT_DOUBLE_EQ(PanLevelToY(-50, r, 60, s), s.bottom() - (s.height() - 16) - 2);
    EXPECT_DOUBLE_EQ(PanLevelToY(30, r, 60, s), s.bottom() - (s.height() - 16) - 2);
    // Y grows downwards, so the stronger level has the smaller coordinate.
    EXPECT_LT(PanLevelToY(-60, r, 60, s), PanLevelToY(-80, r, 60, s));
}

TEST(PanLevels, AutomaticReferenceConvergesAndIsHeldAtTheCeiling)
{
    // The target lies 57.96 dB above the given level, 0.828 of the 70 dB range that sensitivity 60
    // yields.
    EXPECT_NEAR(AutoRefTarget(-110, 60), -52.04f, 1e-4);
    float ref = -32;
    // Each step keeps 0.8 of the remaining distance, so after 200 steps practically nothing of the
    // start value is left.
    for (int i = 0; i < 200; ++i)
        ref = StepAutoRef(ref, -110, 60);
    EXPECT_NEAR(ref, -52.04f, 1e-3);
    // One step goes a fifth of the way.
    EXPECT_NEAR(StepAutoRef(-32, -110, 60), -32 + 0.2f * (-52.04f + 32), 1e-4);
    // Unlimited, the target would be -40 + 57.96 = 17.96; it is held at -10, the same ceiling
    // PanLevelRange uses. The case of -200 below meets the lower limit of -78.
    EXPECT_FLOAT_EQ(AutoRefTarget(-40, 60), -10);
    ref = -32;
    for (int i = 0; i < 200; ++i)
        ref = StepAutoRef(ref, -40, 60);
    EXPECT_NEAR(ref, -10, 1e-3);
    EXPECT_FLOAT_EQ(AutoRefTarget(-200, 60), -78);
}

TEST(PanResample, NarrowSpikeKeepsItsHeightWhenBinsOutnumberPixels)
{
    // About four bins share a pixel here, so plain averaging would flatten a one-bin signal. The
    // positions cover both ends, where the window has bins on one side only, and several places
    // inside.
    for (const int at : {0, 1000, 2001, 2047, 4095}) {
        std::vector<float> src(4096, -100.0f), dst(1024);
        src[std::size_t(at)] = 0;
        ResampleBinsToPixels(src.data(), 4096, 1024, false, dst.data());
        const float top = *std::max_element(dst.begin(), dst.end());
        // The spike stands 100 dB above the rest and must keep at least 82 % of that, so the best
        // pixel reads -18 or more. The next check forbids inventing a level above the source.
        EXPECT_GE(top, -100 + 0.82f * 100 - 1e-3f) << at;
        EXPECT_LE(top, 0.0f) << at;
    }
}

TEST(PanResample, UpsamplingNeverOvershootsItsNeighbours)
{
    // The fixed seed gives the same levels on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> d(-120, -20);
    std::vector<float> src(300), dst(1200);
    for (float& v : src)
        v = d(gen);
    ResampleBinsToPixels(src.data(), 300, 1200, false, dst.data());
    // The first and last outputs fall exactly on the first and last bins, which is why both
    // lengths are reduced by one.
    const double r = 299.0 / 1199.0;
    for (int j = 0; j < 1200; ++j) {
        // The output lies between bins g and g + 1. The outer neighbours are clamped to the array,
        // so the end bins repeat where the curve would need bins that do not exist.
        const int g = std::clamp(int(std::floor(j * r)), 0, 299);
        const float p0 = src[std::size_t(std::max(g - 1, 0))], p1 = src[std::size_t(g)],
                    p2 = src[std::size_t(std::min(g + 1, 299))], p3 = src[std::size_t(std::min(g + 2, 299))];
        EXPECT_LE(dst[std::size_t(j)], std::max({p0, p1, p2, p3}) + 1e-4f) << j;
        // The two bounds differ: upwards all four neighbours count, downwards only the inner two,
        // with a slack of 0.4 dB.
        EXPECT_GE(dst[std::size_t(j)], std::min(p1, p2) - 0.4f - 1e-4f) << j;
    }
    // Same length: a copy.
    std::vector<float> same(300);
    ResampleBinsToPixels(src.data(), 300, 300, false, same.data());
    EXPECT_EQ(same, src);
}

TEST(PanResample, SharpeningLiftsPeaksByAtMost2Point4AndDeepensDips)
{
    // Source and output have the same length, so resampling alone would only copy and any
    // difference comes from the sharpening. In the notes below, d is a level less the mean of its
    // two neighbours.
    std::vector<float> src(64, -100.0f), plain(64), sharp(64);
    src[20] = -80; // a peak of 20 dB: d = 20, 0.28 d capped at 2.4
    src[40] = -105; // a dip of 5 dB: d = −5, 0.28 d = −1.4
    src[50] = -99.5f; // 0.5 dB: below the 1.2 dB threshold
    ResampleBinsToPixels(src.data(), 64, 64, false, plain.data());
    ResampleBinsToPixels(src.data(), 64, 64, true, sharp.data());
    EXPECT_FLOAT_EQ(sharp[20], -80 + 2.4f);
    EXPECT_FLOAT_EQ(sharp[40], -105 - 1.4f);
    EXPECT_FLOAT_EQ(sharp[50], -99.5f);
    // The neighbours of the peak read the peak as it was: d = −10 → −1.8 cap.
    EXPECT_FLOAT_EQ(sharp[21], -100 - 1.8f);
    // Fewer than 16 outputs are not sharpened.
    std::vector<float> small(8, -100.0f), out(8);
    small[3] = -60;
    // The 40 dB peak would otherwise qualify; the output length alone switches the sharpening off.
    ResampleBinsToPixels(small.data(), 8, 8, true, out.data());
    EXPECT_EQ(out, small);
}

TEST(PanAxis, ScaleStepsLabelsAndTicksAwayFromTheEnds)
{
    // A step of 50 kHz divides the view into eight intervals of 92 pixels. For 10 kHz an even
    // eighth would be 1250 Hz, and the step goes up to the rounder 2000.
    EXPECT_EQ(ChoosePanScaleStepHz(400000, 736), 50000);
    EXPECT_EQ(ChoosePanScaleStepHz(10000, 736), 2000);
    // Even a span of 100 MHz gets no step above 2 MHz.
    EXPECT_EQ(ChoosePanScaleStepHz(100000000, 736), 2000000);
    EXPECT_EQ(ChoosePanScaleStepHz(30000, 100), 10000); // target at least 3
    EXPECT_EQ(FormatPanScaleMHz(14050000, 50000), QStringLiteral("14.050"));
    EXPECT_EQ(FormatPanScaleMHz(14100000, 50000), QStringLiteral("14.100"));
    EXPECT_EQ(FormatPanScaleMHz(14052000, 2000), QStringLiteral("14.0520"));
    // The step, not the frequency, decides the decimals: 14.025 would fit into three, but a 25 kHz
    // step still gets four.
    EXPECT_EQ(FormatPanScaleMHz(14025000, 25000), QStringLiteral("14.0250"));

    // The arguments are the requested view's start and end, the engine's start and end, then the
    // VFO frequency.
    const TPanView view = PanView(14000000, 14400000, 0, 0, 0);
    const QRectF plot(0, 0, 736, 300);
    const auto ticks = PanScaleTicks(view, 50000, plot);
    // 14.000 sits at x = 0 and 14.400 at x = 736: both skipped.
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{14050000, 14100000, 14150000, 14200000, 14250000, 14300000,
                                                14350000}));
    // 17 px from the start (a 1000 Hz step on 40 kHz / 680 px): skipped; 18 px kept.
    const TPanView narrow = PanView(13999000, 14039000, 0, 0, 0);
    const QRectF p2(0, 0, 680, 100);
    // The comparison counts as 0 or 1 and adds one step when the first tick is too close to the
    // edge: 1000 / 40000 · 680 = 17, so 14.001 is expected first.
    EXPECT_EQ(PanScaleTicks(narrow, 1000, p2).front(), 14000000 + 1000 * (PanFreqToX(14000000, narrow, p2) < 18));
}

TEST(PanAxis, ViewFallsBackToTheEngineThenTheVfo)
{
    // The requested 1 to 2 Hz is a proper range and therefore wins over the engine's, but its span
    // is widened with the start left in place.
    TPanView v = PanView(1, 2, 10, 20, 14074000);
    EXPECT_EQ(v.StartHz, 1);
    EXPECT_EQ(v.SpanHz, 10000); // at least 10 kHz
    v = PanView(0, 0, 7000000, 7300000, 14074000);
    EXPECT_EQ(v.StartHz, 7000000);
    EXPECT_EQ(v.SpanHz, 300000);
    // A range whose end equals its start counts as missing. With both pairs empty the view is 350
    // kHz centred on the VFO.
    v = PanView(5, 5, 9, 9, 14074000);
    EXPECT_EQ(v.StartHz, 14074000 - 175000);
    EXPECT_EQ(v.EndHz, 14074000 + 175000);
}

TEST(PanLayout, SharesPlotRectanglesAndTheSmallestPlot)
{
    const TPanCardLayout compact = PanCardLayout(QRectF(0, 0, 1000, 410), false);
    // The margins are 46 at the left, 8 at the right and 5 above and below. Of the 400 high plot
    // the spectrum takes 208, the axis a fixed 19 and the waterfall the remaining 173, so the
    // three must always add up to the plot.
    EXPECT_EQ(compact.Plot, QRectF(46, 5, 946, 400));
    EXPECT_EQ(compact.Spectrum, QRectF(46, 5, 946, 208)); // 52 %
    EXPECT_EQ(compact.Axis, QRectF(46, 213, 946, 19));
    EXPECT_EQ(compact.Waterfall, QRectF(46, 232, 946, 173));
    EXPECT_TRUE(compact.Drawable);
    EXPECT_EQ(PanCardLayout(QRectF(0, 0, 1000, 410), true).Spectrum.height(), 176); // 44 %
    EXPECT_EQ(compact.Card, QRectF(0.5, 0.5, 999, 409));

    // The limits apply to the plot, not the card: at least 80 wide and 70 high. A card 134 wide
    // gives 134 - 54 = 80, just enough.
    EXPECT_FALSE(PanCardLayout(QRectF(0, 0, 133, 410), false).Drawable); // plot 79 wide
    EXPECT_TRUE(PanCardLayout(QRectF(0, 0, 134, 410), false).Drawable);
    EXPECT_FALSE(PanCardLayout(QRectF(0, 0, 1000, 79), false).Drawable); // plot 69 high
    EXPECT_TRUE(PanCardLayout(QRectF(0, 0, 1000, 80), false).Drawable);
}

TEST(PanLayout, TracePointCountAndDeviceScale)
{
    // One point per device pixel: a scale of 2 doubles 946 to 1892.
    EXPECT_EQ(PanTracePointCount(946, 1, 4096), 946);
    EXPECT_EQ(PanTracePointCount(946, 2, 4096), 1892);
    EXPECT_EQ(PanTracePointCount(1874, 3, 4096), 4096); // capped at 2.5 × and at the bins
    EXPECT_EQ(PanTracePointCount(1800, 2.5, 4096), 4096);
    // A narrow plot still gets 512 points. The bin count has the last word, though, as the next
    // case returns 300.
    EXPECT_EQ(PanTracePointCount(200, 1, 4096), 512);
    EXPECT_EQ(PanTracePointCount(946, 1, 300), 300);
    EXPECT_DOUBLE_EQ(PanDeviceScale(0.05), 1);
    EXPECT_DOUBLE_EQ(PanDeviceScale(1.5), 1.5);
    // At scale 2 positions snap to halves: 46.2 to 46, 232.4 to 232.5, the right edge 946.7 to
    // 946.5 and the bottom 332.6 to 332.5.
    EXPECT_EQ(SnapToDevicePixels(QRectF(46.2, 232.4, 900.5, 100.2), 2), QRectF(46, 232.5, 900.5, 100));
}

TEST(PanMarkers, PassbandsByMode)
{
    struct
    {
        const char* Mode;
        // The width may be raised before use: sideband and data modes take at least 300 Hz, CW at
        // least 250. So CW with 100 becomes 125 on each side of the dial.
        std::int32_t Passband;
        // Upper-sideband modes extend upwards from the dial and lower-sideband ones downwards,
        // while CW, FM and AM are centred. The mode name is matched in either letter case.
        std::int64_t Lo, Hi;
    } const cases[] = {
        {"USB", 2400, 14074000, 14076400}, {"LSB", 200, 14074000 - 300, 14074000},
        {"pktlsb", 2400, 14074000 - 2400, 14074000}, {"CW", 100, 14074000 - 125, 14074000 + 125},
        {"CWR", 500, 14074000 - 250, 14074000 + 250}, {"FM", 12000, 14074000 - 6000, 14074000 + 6000},
        {"AM", 6000, 14074000 - 3000, 14074000 + 3000}, {"DATA-U", 100, 14074000, 14074300},
    };
    for (const auto& c : cases) {
        const TPanPassband pb = PanPassbandHz(QString::fromLatin1(c.Mode), 14074000, c.Passband);
        EXPECT_EQ(pb.LoHz, c.Lo) << c.Mode;
        EXPECT_EQ(pb.HiHz, c.Hi) << c.Mode;
    }
    // Narrower than 3 px: 3 px centred on the dial.
    const TPanView view = PanView(13000000, 15000000, 0, 0, 0);
    const QRectF plot(0, 0, 1000, 300), s(0, 0, 1000, 150);
    // CW's 250 Hz on a scale of 2000 Hz per pixel would be an eighth of a pixel. The mark is
    // widened around the dial's x of 500, giving 498.5 to 501.5.
    const QRectF r = PanPassbandRect(PanPassbandHz("CW", 14000000, 100), 14000000, view, plot, s);
    EXPECT_DOUBLE_EQ(r.left(), 498.5);
    EXPECT_DOUBLE_EQ(r.width(), 3);
    EXPECT_DOUBLE_EQ(r.top(), 14);
    EXPECT_DOUBLE_EQ(r.bottom(), 150);
}

TEST(PanMarkers, SecondMarkerLabelsColoursAndVisibility)
{
    // The view is 350 kHz on 946 pixels, so two VFOs 150 Hz apart fall within the same pixel.
    const TPanView view = PanView(14000000, 14350000, 0, 0, 0);
    const QRectF plot(46, 5, 946, 400), s(46, 5, 946, 208);
    TRigSnapshot snap = TRigSnapshot::CreateDefault();
    snap.State = Model::RigControl::rcsConnected;
    snap.ActiveVfo = QStringLiteral("VFOA");
    snap.FreqAHz = 14074000;
    snap.FreqBHz = 14074150;
    TPanSecondMarker m = PanSecondMarker(snap, view, plot, s, false);
    EXPECT_EQ(m.Label, QStringLiteral("VFO B"));
    EXPECT_FALSE(m.Visible); // within 200 Hz, split off

    snap.FreqBHz = 14080000;
    m = PanSecondMarker(snap, view, plot, s, true);
    EXPECT_TRUE(m.Visible);
    EXPECT_FALSE(m.SplitTx);
    EXPECT_EQ(m.Line, 0xFF0284C7u);

    snap.FreqBHz = 14074150;
    // Split lifts the 200 Hz rule: the marker appears although B is still only 150 Hz away,
    // because it now shows where the rig transmits.
    snap.SplitEnabled = true; // TX on B while A is active
    m = PanSecondMarker(snap, view, plot, s, false);
    EXPECT_TRUE(m.Visible);
    EXPECT_TRUE(m.SplitTx);
    EXPECT_EQ(m.Label, QStringLiteral("SPLIT TX"));
    EXPECT_EQ(m.Line, 0xCCF59E0Bu);
    EXPECT_EQ(m.Fill, 0xDD78350Fu);
    EXPECT_EQ(m.Outline, 0xFFFBBF24u);
    EXPECT_EQ(PanSecondMarker(snap, view, plot, s, true).Line, 0xFFD97706u);
    // The label box stays inside S near its right edge.
    snap.FreqBHz = 14349000;
    // The marker stands at about x = 989, so a 56-wide label centred on it would cross the right
    // edge at 992. The box is pushed back to 934..990.
    m = PanSecondMarker(snap, view, plot, s, false);
    EXPECT_DOUBLE_EQ(m.LabelBox.right(), s.right() - 2);
    EXPECT_DOUBLE_EQ(m.LabelBox.left(), s.right() - 58);
    EXPECT_DOUBLE_EQ(m.LabelBox.top(), s.bottom() - 17);

    // VFO B active, no split, receiving on A (no hardware VFO selection): "MAIN RX".
    snap.SplitEnabled = false;
    // The second marker belongs to the VFO that is not active, so selecting B makes it describe A.
    snap.ActiveVfo = QStringLiteral("VFOB");
    snap.RigSupportsVfoSelect = false;
    ASSERT_FALSE(snap.IsRxOnVfoB());
    EXPECT_EQ(PanSecondMarker(snap, view, plot, s, false).Label, QStringLiteral("MAIN RX"));
    snap.SplitEnabled = true; // TX on B, B active: not the split-TX case
    EXPECT_EQ(PanSecondMarker(snap, view, plot, s, false).Label, QStringLiteral("VFO A"));
    snap.SplitEnabled = false;
    // Outside the view: hidden.
    snap.ActiveVfo = QStringLiteral("VFOA");
    // 7.1 MHz is far more than 200 Hz from A, so here only the view's limits hide the marker.
    snap.FreqBHz = 7100000;
    EXPECT_FALSE(PanSecondMarker(snap, view, plot, s, false).Visible);
}

TEST(PanTexts, StatusBoxTextAndFrameHandlerTexts)
{
    // A default frame describes a stopped receiver.
    Model::Sdr::TSdrSpectrumFrame f;
    EXPECT_EQ(PanStatusText(f, {}, 60), QStringLiteral("SDR Disconnected \u2022 Click Start SDR"));
    EXPECT_EQ(PanStartButtonText(f), QStringLiteral("Start SDR"));
    EXPECT_EQ(PanStatusLabelText(f), QStringLiteral("Disconnected"));
    // The overload text wins even while the receiver is not running.
    f.OverloadWarning = true;
    EXPECT_EQ(PanStatusText(f, {}, 60), QStringLiteral("ADC OVERLOAD - REDUCE GAIN"));

    f = {};
    f.IsRunning = true;
    f.IsSimulated = true;
    f.ViewStartHz = 14000000;
    f.ViewEndHz = 14350000;
    // The RBW shown is the sample rate divided by 8192: 2048000 / 8192 = 250 Hz.
    f.EffectiveSampleRateHz = 2048000;
    // The label never shows zero: a rate of 0 reads as 1 fps.
    f.Fps = 0;
    EXPECT_EQ(PanStatusText(f, {}, 60),
              QStringLiteral("RF Band Sim  \u2022  14.000-14.350 MHz  \u2022  RBW 250 Hz  \u2022  Sens 60%"));
    EXPECT_EQ(PanStartButtonText(f), QStringLiteral("Stop SDR"));
    EXPECT_EQ(PanStatusLabelText(f), QStringLiteral("Sim \u2022 1 fps"));
    // The transmit notice replaces the normal status, but ranks below the overload text set next.
    f.RigTxMuted = true;
    EXPECT_EQ(PanStatusText(f, {}, 60), QStringLiteral("TX FRONT-END ATTEN ACTIVE"));
    f.OverloadWarning = true; // over any other text
    EXPECT_EQ(PanStatusText(f, {}, 60), QStringLiteral("ADC OVERLOAD - REDUCE GAIN"));
    EXPECT_EQ(PanStatusLabelText(f), QStringLiteral("ADC OVERLOAD"));
    // IsRunning stays set, so clearing the simulation flag turns the label from "Sim" to "LIVE"
    // with the hardware rate in megahertz.
    f.OverloadWarning = f.RigTxMuted = f.IsSimulated = false;
    f.DeviceName = QStringLiteral("RTL-SDR");
    f.HardwareSampleRateHz = 2048000;
    f.Fps = 24;
    EXPECT_EQ(PanStatusLabelText(f), QStringLiteral("LIVE 2.0M \u2022 24 fps"));
    // The suffix goes straight after the device name and brings its own leading separator, so an
    // empty one leaves no stray bullet.
    EXPECT_TRUE(PanStatusText(f, QStringLiteral("  \u2022  +125M"), 100)
                    .startsWith(QStringLiteral("RTL-SDR  \u2022  +125M  \u2022  14.000")));

    Model::Sdr::TSdrAdapterConfig cfg;
    EXPECT_EQ(PanAdapterSuffix(cfg), QString());
    // The parts of the suffix appear only when they apply, here the fixed IF and the bias tee,
    // each with its separator.
    cfg.FreqMode = Model::Sdr::sftFixedRigIfTap;
    cfg.FixedIfFreqHz = 9000000;
    cfg.BiasTeeEnabled = true;
    EXPECT_EQ(PanAdapterSuffix(cfg), QStringLiteral("  \u2022  IF 9.000M  \u2022  BIAS-T ON"));

    const QRectF s(46, 5, 946, 208);
    // The box is 16 wider than its text, ends 6 pixels inside the right edge and starts 15 below
    // the top. An overlong text is limited to the area's width less 20, here 926.
    EXPECT_EQ(PanStatusBox(s, 200), QRectF(QPointF(s.right() - 222, 20), QPointF(s.right() - 6, 34)));
    EXPECT_DOUBLE_EQ(PanStatusBox(s, 5000).width(), s.width() - 20);
}

TEST(PanTexts, WarningHoverAndLane)
{
    Model::RigControl::TPrivilegeCheckResult p;
    p.WarningShort = QStringLiteral("OUT OF PRIVILEGES");
    p.WarningDetail = QStringLiteral("General: no phone below 14.225");
    EXPECT_EQ(PanWarningText(p), QStringLiteral("! OUT OF PRIVILEGES  \u2022  General: no phone below 14.225"));
    const QRectF s(46, 5, 500, 200), plot(46, 5, 500, 400);
    // The text of 400 would need 416 with its padding, but the box may take only 52 % of the
    // 500-wide area. The text of 100 fits and gets 116.
    EXPECT_DOUBLE_EQ(PanWarningBoxWidth(s, 400), 260);
    EXPECT_DOUBLE_EQ(PanWarningBoxWidth(s, 100), 116);
    EXPECT_DOUBLE_EQ(PanSpotLaneStart(s, false, 116), 49);
    // With a warning shown, the spot lane starts after the box with 6 pixels on either side of it;
    // otherwise it starts 3 pixels in.
    EXPECT_DOUBLE_EQ(PanSpotLaneStart(s, true, 116), 46 + 6 + 116 + 6);

    EXPECT_EQ(PanHoverFreqLine(14074000, {}, false), QStringLiteral("14.074.000 Hz"));
    EXPECT_EQ(PanHoverFreqLine(14074000, {}, true), QStringLiteral("14.074.000 Hz [PEAK]"));
    // A spot's text takes the brackets even when the peak flag is set, so the two tags never
    // appear together.
    EXPECT_EQ(PanHoverFreqLine(14074000, QStringLiteral("K1ABC"), true), QStringLiteral("14.074.000 Hz [K1ABC]"));
    // With a step of 0 the step text passed in is not shown and the sensitivity hint takes its
    // place. The mouse buttons swap their VFOs when B is active.
    EXPECT_EQ(PanHoverHintLine(false, 0, QStringLiteral("Step: Auto")),
              QStringLiteral("L-Click: VFO A  \u2022  R-Click: VFO B  \u2022  Alt+Wheel: Sens"));
    EXPECT_EQ(PanHoverHintLine(true, 1000, QStringLiteral("1 kHz")),
              QStringLiteral("Step 1 kHz  \u2022  L-Click: VFO B  \u2022  R-Click: VFO A"));
    // Right of the cursor when it fits, else left of it.
    EXPECT_EQ(PanHoverBox(100, 100, 184, plot, s), QRectF(112, 82, 200, 32));
    // To the right the box would end at 500 + 12 + 200 = 712, beyond the plot's 546, so it goes to
    // the left and starts at 288. Vertically it would start at -8 and is held 16 pixels below the
    // area's top.
    EXPECT_EQ(PanHoverBox(500, 10, 184, plot, s), QRectF(288, 21, 200, 32));
    // Near the bottom the 32-high box is held so that 4 pixels of the plot remain below it.
    EXPECT_DOUBLE_EQ(PanHoverBox(100, 1000, 184, plot, s).top(), plot.bottom() - 36);
}
