// The meters and chart cards' maths: segment colours, geometry switches and texts.
#include "Model.RigMeters.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::RigMeters;
using Model::RigControl::TRigSnapshot;
using R = TSegmentRole;

// Segment colour depends on the segment's index, the needle fraction and the start of the red
// zone. The first half sweeps one needle position over the whole gauge, the second picks single
// segments at the ends and on either side of the red start.
TEST(MeterSegments, GaugeColoursByNeedleAndRedZone)
{
    // S-meter at +10 dB over S9 (fraction 0.583), red from 0.58.
    const double needle = 0.5 + 10.0 / 120.0;
    for (int i = 0; i < KGaugeSegments; ++i) {
        // Segments 0 to 11 are lit, 12 to 15 lie under the needle in the amber zone, and from 16
        // on they are past it. The needle (0.583) stands almost on the red start (0.58), so every
        // segment past it is already dim red and plain Unlit does not occur in this sweep.
        const R expected = i <= 11 ? R::Lit : i <= 15 ? R::Amber : R::UnlitRed;
        EXPECT_EQ(GaugeSegmentRole(i, needle, 0.58), expected) << i;
    }
    // A needle at 0.0 lights nothing, yet 0.0179 already lights segment 0. With red from 0.92 and
    // the needle at 0.5, segment 20 is plain Unlit while 26 keeps the dim red of its zone.
    const struct
    {
        int Index;
        double Needle, Red;
        R Role;
    } cases[] = {
        {27, 1.0, 0.58, R::Red}, {0, 0.0, 0.58, R::Unlit}, {0, 0.0179, 0.58, R::Lit},
        {20, 0.5, 0.92, R::Unlit}, {26, 0.5, 0.92, R::UnlitRed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GaugeSegmentRole(c.Index, c.Needle, c.Red), c.Role) << c.Index << " " << c.Needle;
}

TEST(MeterSegments, BarColoursAndTheAlwaysGreenRfGain)
{
    // Unlike the gauge, an unlit bar segment shows no zone: index 16 of 18 is past red (16/18 =
    // 0.89 against 0.85) but is plain Unlit at fraction 0.5. Thresholds of 1.01 lie beyond a full
    // bar, so even the last of 12 segments stays Lit, which is how a bar is kept green throughout.
    const struct
    {
        int Index, Count;
        double Fraction, Amber, Red;
        R Role;
    } cases[] = {
        {0, 18, 0.0, 0.65, 0.85, R::Unlit}, {0, 18, 0.03, 0.65, 0.85, R::Lit},
        {12, 18, 1.0, 0.65, 0.85, R::Amber}, {16, 18, 1.0, 0.65, 0.85, R::Red},
        {11, 12, 1.0, 1.01, 1.01, R::Lit},  {16, 18, 0.5, 0.65, 0.85, R::Unlit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarSegmentRole(c.Index, c.Count, c.Fraction, c.Amber, c.Red), c.Role) << c.Index;
    // The unlit roles give a colour of their own instead of the gauge's, while Lit returns the
    // colour passed in.
    EXPECT_EQ(SegmentColor(R::UnlitRed, KGaugeSMeter, true), 0xFF3B181Eu);
    EXPECT_EQ(SegmentColor(R::Unlit, KGaugeSMeter, false), 0xFFE2E8F0u);
    EXPECT_EQ(SegmentColor(R::Lit, KGaugeSwr, false), KGaugeSwr);
}

TEST(MeterGeometry, CompactSwitchAtTileHeight126AndTheScale)
{
    // The limit belongs to the normal form: a height of exactly 126 is normal and 125.9 is
    // compact.
    const auto normal = ArcGaugeGeometry(QRectF(0, 0, 150, 126));
    const auto compact = ArcGaugeGeometry(QRectF(0, 0, 150, 125.9));
    EXPECT_FALSE(normal.Compact);
    EXPECT_TRUE(compact.Compact);
    EXPECT_DOUBLE_EQ(normal.Centre.y(), 126 - 53);
    // Width allows (150 - 32) * 0.45 = 53.1 and height 126 - 53 - 33 = 40, so the height decides
    // here and the radius is 40.
    EXPECT_DOUBLE_EQ(normal.Radius, std::min((150 - 32) * 0.45, 126.0 - 53 - 33));
    EXPECT_DOUBLE_EQ(compact.SegmentWidth, 4.4);
    // The scale sweeps 124 degrees, from -152 at empty to -28 at full, with -90 in the middle.
    EXPECT_DOUBLE_EQ(GaugeAngleDeg(0), -152);
    EXPECT_DOUBLE_EQ(GaugeAngleDeg(0.5), -90);
    EXPECT_DOUBLE_EQ(GaugeAngleDeg(1), -28);
    // Compact form drops indices 2 and 4 of a seven-label scale; a five-label scale keeps all of
    // its labels, and a single label yields an empty list.
    EXPECT_EQ(VisibleScaleLabels(7, true), (QList<int>{0, 1, 3, 5, 6})) << "S0, S3, S9, +40, +60";
    EXPECT_EQ(VisibleScaleLabels(7, false).size(), 7);
    EXPECT_EQ(VisibleScaleLabels(5, true).size(), 5);
    EXPECT_TRUE(VisibleScaleLabels(1, false).isEmpty());
    // The arguments are wanted size, floor, text width and room. Scaling gives 9.8 * 40 / 80 =
    // 4.9, which is raised to 7.6; a width of 45 gives about 8.7; a text of 30 already fits and is
    // not enlarged.
    EXPECT_DOUBLE_EQ(FitFontSize(9.8, 7.6, 80, 40), 7.6) << "never below the floor";
    EXPECT_DOUBLE_EQ(FitFontSize(9.8, 7.6, 45, 40), 9.8 * 40 / 45);
    EXPECT_DOUBLE_EQ(FitFontSize(9.8, 7.6, 30, 40), 9.8);

    // The tiles keep a margin of 8 on the outside: 1000 - 8 = 992 on the right, and 140 - 16 = 124
    // in height.
    const auto tiles = MetersTileRects(QRectF(0, 0, 1000, 140));
    EXPECT_DOUBLE_EQ(tiles[0].left(), 8);
    EXPECT_DOUBLE_EQ(tiles[5].right(), 992);
    EXPECT_DOUBLE_EQ(tiles[0].height(), 124);
}

TEST(MeterGeometry, BarRowsCompactAndWithoutSegments)
{
    const auto tile = BarTileGeometry(QRectF(0, 0, 150, 126));
    EXPECT_DOUBLE_EQ(tile.Rows[0].top(), 24);
    // Four rows share what is left under the 24 high title and above the 4 at the bottom: 98 / 4 =
    // 24.5 from one row to the next.
    EXPECT_DOUBLE_EQ(tile.Rows[1].top() - tile.Rows[0].top(), (126 - 24 - 4) / 4.0);
    const auto normal = SegmentBarGeometry(QRectF(0, 0, 130, 21));
    EXPECT_FALSE(normal.Compact);
    EXPECT_EQ(normal.Segments, 18);
    EXPECT_DOUBLE_EQ(normal.SegmentHeight, 6);
    EXPECT_DOUBLE_EQ(SegmentRect(normal, 17).right(), 130);
    const auto compact = SegmentBarGeometry(QRectF(0, 0, 130, 13.5));
    EXPECT_TRUE(compact.Compact);
    EXPECT_EQ(compact.Segments, 12);
    // A bar 16 wide is dropped altogether and one of 16.5 is drawn with the full compact count, so
    // the segment count jumps from 0 to 12 rather than shrinking with the width.
    EXPECT_EQ(SegmentBarGeometry(QRectF(0, 0, 110, 13.5)).Segments, 0) << "bar 16 wide: label and value only";
    EXPECT_EQ(SegmentBarGeometry(QRectF(0, 0, 110.5, 13.5)).Segments, 12);
}

TEST(MeterTexts, IdleSnapshot)
{
    const TRigSnapshot idle = TRigSnapshot::CreateDefault();
    const auto g = BuildGaugeSpecs(idle, 0, 0, 0);
    EXPECT_EQ(g[0].Value, QStringLiteral("S0"));
    EXPECT_TRUE(g[0].Footer.startsWith(QStringLiteral("-127 dBm  \u2022  Pk S0"))) << qPrintable(g[0].Footer);
    EXPECT_EQ(g[2].Value, QStringLiteral("1.00 : 1"));
    EXPECT_EQ(g[2].Footer, QStringLiteral("RL 46dB \u2022 Refl 0.0W"));
    EXPECT_EQ(g[1].Value, QStringLiteral("0.0 W"));
    EXPECT_EQ(g[1].Footer, QStringLiteral("Pk 0.0 W  /  Max 100 W"));
    EXPECT_DOUBLE_EQ(g[1].Peak, 0);
    const auto bars = BuildBarTiles(idle);
    EXPECT_EQ(bars[0].Bars[3].Value, QStringLiteral("0 WPM"));
    EXPECT_EQ(bars[1].Title, QStringLiteral("PA & THERMAL"));
    for (const auto& tile : bars)
        for (const auto& bar : tile.Bars)
            EXPECT_EQ(bar.Fraction, 0) << qPrintable(bar.Label) << " (temperature below 20 C clamps to empty)";
}

TEST(MeterTexts, PowerGaugeForms)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.HasPowerSetpoint = true;
    s.RfPowerSetWatts = 100;
    s.RfPowerPeakWatts = 0.1;
    auto g = BuildGaugeSpecs(s, 0, 0, 0)[1];
    EXPECT_EQ(g.Value, QStringLiteral("0.0 W (Set 100W)"));
    EXPECT_EQ(g.Footer, QStringLiteral("Set 100 W  \u2022  Pk 0.1 W"));
    // While receiving, the tick is set power over maximum, 100 / 100, and the small measured peak
    // of 0.1 W appears in the footer alone. Once transmitting, the tick becomes the measured peak,
    // 50 / 100.
    EXPECT_DOUBLE_EQ(g.Peak, 1.0) << "the tick marks the set power while receiving";

    s.IsTransmitting = true;
    s.RfPowerWatts = 48.25;
    s.RfPowerPeakWatts = 50;
    g = BuildGaugeSpecs(s, 0.48, 0, 0)[1];
    // 48.25 is exact in binary, so this is a true tie between 48.2 and 48.3 and really tests the
    // rounding rule.
    EXPECT_EQ(g.Value, QStringLiteral("48.2 W")) << "halves to even";
    EXPECT_DOUBLE_EQ(g.Peak, 0.5);

    s.MaxPowerWatts = 0;
    // A maximum of zero must give an empty peak and not a division by zero.
    EXPECT_DOUBLE_EQ(BuildGaugeSpecs(s, 0, 0, 0)[1].Peak, 0);

    s = TRigSnapshot::CreateDefault();
    s.PaTempC = 50;
    s.VdVolts = 13.8;
    s.IdAmps = 20;
    const auto pa = BuildBarTiles(s)[1].Bars;
    // The power is worked out from voltage and current, 13.8 * 20 = 276, and its bar is full at
    // 350. The temperature bar starts at 20 C, so 50 C stands at half.
    EXPECT_EQ(pa[2].Value, QStringLiteral("276 W"));
    EXPECT_DOUBLE_EQ(pa[2].Fraction, 276.0 / 350);
    EXPECT_EQ(pa[3].Value, QStringLiteral("50.0\u00b0C"));
    EXPECT_DOUBLE_EQ(pa[3].Fraction, 0.5);
}

TEST(ChartCard, SizeClassesTitlesAndFooters)
{
    // Width and height both choose the size class: 294 wide is Narrow at a height that is Normal
    // for 600, and 600 wide turns Small at 164 high. Either dimension can also be too small for a
    // plot.
    const auto narrow = ChartLayout(QRectF(0, 0, 294, 200));
    EXPECT_EQ(narrow.Size, TChartSize::Narrow);
    EXPECT_EQ(narrow.Title, QStringLiteral("SIGNAL S-METER"));
    EXPECT_EQ(narrow.GridLabels,
              (QStringList{"+60", "+40", "+20", "S9", "S6", "S3", "S0"}));
    const auto small = ChartLayout(QRectF(0, 0, 600, 164));
    EXPECT_EQ(small.Size, TChartSize::Small);
    EXPECT_EQ(small.RxLegend, QStringLiteral("\u25CF RX"));
    const auto normal = ChartLayout(QRectF(0, 0, 600, 200));
    EXPECT_EQ(normal.Size, TChartSize::Normal);
    EXPECT_EQ(normal.GridLabels.first(), QStringLiteral("+60 dB"));
    EXPECT_EQ(normal.Plot, QRectF(QPointF(54, 32), QPointF(584, 172)));
    EXPECT_TRUE(normal.HasPlot);
    EXPECT_FALSE(ChartLayout(QRectF(0, 0, 81, 200)).HasPlot);
    EXPECT_FALSE(ChartLayout(QRectF(0, 0, 300, 70)).HasPlot);

    TRigSnapshot s = TRigSnapshot::CreateDefault();
    // An empty endpoint summary must read as "None" in the long footer. The RLSD line is shown as
    // DCD, and the Small footer leaves out both DSR and DCD.
    s.EndpointSummary.clear();
    s.RtsLine = true;
    s.RlsdLine = true;
    EXPECT_EQ(ChartFooterText(s, TChartSize::Narrow), QStringLiteral("RIG1: Ready"));
    EXPECT_EQ(ChartFooterText(s, TChartSize::Small),
              QStringLiteral("Corrix RIG1: Slot 1  \u2022  RTS=HI DTR=LO CTS=LO"));
    EXPECT_EQ(ChartFooterText(s, TChartSize::Normal),
              QStringLiteral("Corrix RIG1: Corrix Slot 1   \u2022   Ports: None   \u2022   Lines: RTS=HI DTR=LO CTS=LO "
                             "DSR=LO DCD=HI"));
}

TEST(ChartCard, TracesSitOnTheScaleAndPowerShowsOnlyAroundTransmitSamples)
{
    const QRectF plot(10, 20, 238, 100);
    EXPECT_EQ(ChartSignalPoint(plot, 0, -54), QPointF(10, 118)) << "S0 on the bottom line";
    EXPECT_EQ(ChartSignalPoint(plot, 119, 60), QPointF(248, 22));
    // S9 sits at half height although the scale is uneven: 54 dB below it and 60 dB above it take
    // half each. The y value is 120 - 48 - 2 = 70, and x advances 2 per sample, so sample 60 is at
    // 10 + 120 = 130.
    EXPECT_EQ(ChartSignalPoint(plot, 60, 0), QPointF(130, 120 - 0.5 * 96 - 2));
    EXPECT_EQ(ChartPowerPoint(plot, 0, 1.0), QPointF(10, 120 - 94 - 2));
    std::array<bool, KHistoryLength> tx{};
    tx[50] = true;
    int drawn = 0;
    // Segment i joins samples i - 1 and i, hence the start at 1. It is drawn if either end was
    // transmitting, so the single sample 50 yields segments 50 and 51 and a short transmission
    // remains visible.
    for (int i = 1; i < KHistoryLength; ++i)
        drawn += ChartPowerSegmentDrawn(tx, i) ? 1 : 0;
    EXPECT_EQ(drawn, 2);
    EXPECT_TRUE(ChartPowerSegmentDrawn(tx, 50));
    EXPECT_TRUE(ChartPowerSegmentDrawn(tx, 51));
}

} // namespace
