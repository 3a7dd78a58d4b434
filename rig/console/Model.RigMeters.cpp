/*
 * Computes texts, fractions, colours and rectangles for six meter tiles and a history chart,
 * leaving the painting to the caller. MetersTileRects splits the card; each tile then gets its
 * geometry from ArcGaugeGeometry or BarTileGeometry, and its content from BuildGaugeSpecs or
 * BuildBarTiles. The role functions turn a fraction and thresholds into a segment role, which
 * SegmentColor turns into a colour. For the chart, ChartLayout must run first, since its plot
 * rectangle is the input of the grid and point functions. Apart from constant colour tables
 * nothing is shared, and sizes follow from the given rectangle alone.
 */
#include "Model.RigMeters.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Format.h"
#include "Model.Text.h"

#include <algorithm>

namespace Model::RigMeters {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using namespace Model::RigControl;

namespace {

// Filled by position, so the entries must keep the member order of TMeterColors in both themes.
constexpr TMeterColors KDarkMeters{0xFF131C2E, 0xFF334155, 0xFF0B1324, 0xFF283852, 0xFF93C5FD, 0xFFFFFFFF,
                                   0xFF38BDF8, 0xFF94A3B8, 0xFF1E293B, 0xFF3B181E, 0xFFCBD5E1};
constexpr TMeterColors KLightMeters{0xFFFFFFFF, 0xFF94A3B8, 0xFFF8FAFC, 0xFFCBD5E1, 0xFF1E3A8A, 0xFF0F172A,
                                    0xFF0369A1, 0xFF475569, 0xFFE2E8F0, 0xFFFECACA, 0xFF334155};
constexpr TChartColors KDarkChart{0xFF1E293B, 0xFF93C5FD, 0xFF94A3B8, 0xFF10B981, 0x3310B981, 0xFFF59E0B, 0xFF080F1E};
constexpr TChartColors KLightChart{0xFFE2E8F0, 0xFF1E3A8A, 0xFF475569, 0xFF059669, 0x2810B981, 0xFFD97706, 0xFFF8FAFC};

double Clamp01(double AValue)
{
    return ClampLo(AValue, 0.0, 1.0);
}

QString SText(double ADb)
{
    return SignalDbToSUnitsText(ADb);
}

QString Dbm(double ADb)
{
    return FormatInt(SignalDbToDbm(ADb));
}

QString LineFlag(bool AOn)
{
    return AOn ? QStringLiteral("HI") : QStringLiteral("LO");
}

// Narrow / small / normal pick.
double Pick(TChartSize ASize, double ANarrow, double ASmall, double ANormal)
{
    return ASize == TChartSize::Narrow ? ANarrow : ASize == TChartSize::Small ? ASmall : ANormal;
}

} // namespace

const TMeterColors& MeterColors(bool AIsDark)
{
    // The reference points to a constant with static lifetime, so callers may keep it.
    return AIsDark ? KDarkMeters : KLightMeters;
}

const TChartColors& ChartColors(bool AIsDark)
{
    return AIsDark ? KDarkChart : KLightChart;
}

TSegmentRole GaugeSegmentRole(int AIndex, double ANeedle, double ARedStart)
{
    // w is the segment's centre as a fraction of the scale, so a segment lights once the needle
    // reaches its middle.
    const double w = (AIndex + 0.5) / KGaugeSegments;
    if (ANeedle >= w) {
        if (w >= ARedStart)
            return TSegmentRole::Red;
        // Amber covers the 0.16 below the red start. For the S-meter's 0.58 that is 0.42 up to
        // 0.58; for the power gauge's 0.92 it starts at 0.76.
        if (w >= ARedStart - 0.16)
            return TSegmentRole::Amber;
        return TSegmentRole::Lit;
    }
    // Unlit segments in the red zone keep a role of their own, so the limit stays visible at rest.
    // Bars have no such role.
    return w >= ARedStart ? TSegmentRole::UnlitRed : TSegmentRole::Unlit;
}

TSegmentRole BarSegmentRole(int AIndex, int ACount, double AFraction, double AAmberStart, double ARedStart)
{
    // With 18 segments and a fraction of 0.5, segment 8 has its centre at 0.472 and is lit, while
    // segment 9 at 0.528 isn't. A fraction of 0 lights none and 1 lights all. ACount must not be
    // 0.
    const double w = (AIndex + 0.5) / ACount;
    if (AFraction < w)
        return TSegmentRole::Unlit;
    if (w >= ARedStart)
        return TSegmentRole::Red;
    if (w >= AAmberStart)
        return TSegmentRole::Amber;
    return TSegmentRole::Lit;
}

TAlphaColor SegmentColor(TSegmentRole ARole, TAlphaColor AGaugeColor, bool AIsDark)
{
    switch (ARole) {
    case TSegmentRole::Lit:
        return AGaugeColor;
    case TSegmentRole::Amber:
        return KAmber;
    case TSegmentRole::Red:
        return KRed;
    case TSegmentRole::UnlitRed:
        return MeterColors(AIsDark).UnlitRed;
    case TSegmentRole::Unlit:
        // Unlit leaves the switch for the return below, which also serves as the result for a
        // value outside the enumerators.
        break;
    }
    return MeterColors(AIsDark).Unlit;
}

double GaugeAngleDeg(double AFraction)
{
    // A fraction of 0 gives -152, 0.5 gives -90 and 1 gives -28, a sweep of 124 degrees centred on
    // -90. The fraction isn't clamped here.
    return -152.0 + 124.0 * AFraction;
}

QList<int> VisibleScaleLabels(int ACount, bool ACompact)
{
    QList<int> result;
    if (ACount < 2)
        return result;
    // Compact gauges with more than five labels keep both ends and the odd indexes. The S-meter's
    // seven become 0, 1, 3, 5 and 6, which drops "S6" and "+20" and keeps "S9". With fewer than
    // two labels there is no scale, and the list is empty.
    for (int j = 0; j < ACount; ++j)
        if (!ACompact || ACount <= 5 || j == 0 || j == ACount - 1 || j % 2 == 1)
            result.append(j);
    return result;
}

double FitFontSize(double ASize, double AFloor, double ATextWidth, double ALimit)
{
    if (ATextWidth <= ALimit || ATextWidth <= 0)
        return ASize;
    // The size shrinks in proportion to the excess: size 10 with a text 120 wide and a limit of
    // 100 gives 8.33. The floor wins over the limit, so a very long text can still be too wide.
    // The test above also keeps a zero width out of the division.
    return std::max(AFloor, ASize * ALimit / ATextWidth);
}

std::array<QRectF, 6> MetersTileRects(const QRectF& ACard)
{
    std::array<QRectF, 6> tiles;
    // Two margins of 8 and five gaps of 8 come off before the split. A card 800 wide gives tiles
    // of 124, and the last one ends at 792.
    const double w = (ACard.width() - 2 * 8 - 5 * 8) / 6;
    const double h = ACard.height() - 16;
    for (int i = 0; i < 6; ++i)
        tiles[i] = QRectF(ACard.left() + 8 + i * (w + 8), ACard.top() + 8, w, h);
    return tiles;
}

TArcGaugeGeometry ArcGaugeGeometry(const QRectF& ATile)
{
    TArcGaugeGeometry g;
    // The same 126 decides in BarTileGeometry, so tiles of one card switch to compact together.
    const bool c = ATile.height() < 126;
    auto pick = [c](double ACompact, double ANormal) { return c ? ACompact : ANormal; };
    g.Compact = c;
    const double l = ATile.left(), t = ATile.top(), r = ATile.right(), b = ATile.bottom();
    // The rectangles here are built from two corner points, not from a point and a size.
    g.TitleRect = QRectF(QPointF(l + 6, t + 2), QPointF(r - 6, t + pick(15, 19)));
    g.TitleFont = pick(8.4, 10);
    g.Centre = QPointF(ATile.center().x(), b - pick(35, 53));
    // The radius is the smaller of what width and height allow, so Centre must be set first. A
    // tile of 124 by 140 has its centre 87 below the top: the height allows 54 and the width (124
    // - 32) * 0.45 = 41.4, so 41.4 is used.
    g.Radius = std::min((ATile.width() - 32) * 0.45, ClampLo(g.Centre.y() - t - pick(24, 33), 12.5, 68.0));
    g.SegmentWidth = pick(4.4, 6);
    g.LabelRadius = g.Radius + pick(9, 13);
    g.LabelFont = pick(7.2, 8.5);
    g.NeedleWidth = pick(2, 2.4);
    g.HubRadius = pick(3.6, 4.6);
    // Value, average and footer stack upwards from the bottom edge, and each one's bottom offset
    // is the next one's top offset. In a normal tile the borders lie at 47, 30, 15.5 and 2, so a
    // change to one must be made to its neighbour.
    g.ValueRect = QRectF(QPointF(l + 4, b - pick(31, 47)), QPointF(r - 4, b - pick(20, 30)));
    g.AverageRect = QRectF(QPointF(l + 4, b - pick(20.5, 30)), QPointF(r - 4, b - pick(10.5, 15.5)));
    g.FooterRect = QRectF(QPointF(l + 4, b - pick(10.5, 15.5)), QPointF(r - 4, b - pick(1, 2)));
    g.ValueFont = pick(9.8, 12.5);
    g.AverageFont = pick(7.8, 9.2);
    g.FooterFont = pick(7.2, 8.5);
    g.TextLimit = std::max(40.0, ATile.width() - 8);
    return g;
}

std::array<TGaugeSpec, 3> BuildGaugeSpecs(const TRigSnapshot& s, double ASmoothSMeter, double ASmoothPower,
                                          double ASmoothSwr)
{
    std::array<TGaugeSpec, 3> g;
    g[0].Title = QStringLiteral("S-METER (SIGNAL)");
    // Texts show the snapshot's own values, while the needle follows the smoothed ones passed in,
    // so the two can differ briefly after a jump.
    g[0].Value = SText(s.SignalDbOverS9);
    g[0].Average = QStringLiteral("Avg (5s): %1 (%2 dBm)").arg(SText(s.SignalAvg5sDb), Dbm(s.SignalAvg5sDb));
    g[0].Footer = QStringLiteral("%1 dBm  \u2022  Pk %2").arg(Dbm(s.SignalDbOverS9), SText(s.SignalPeakDb));
    g[0].Needle = ASmoothSMeter;
    g[0].Peak = SMeterFraction(s.SignalPeakDb);
    // RedStart is a fraction of the sweep, not a reading, and is compared with segment centres in
    // GaugeSegmentRole.
    g[0].RedStart = 0.58;
    g[0].Labels = {QStringLiteral("S0"),  QStringLiteral("S3"),  QStringLiteral("S6"), QStringLiteral("S9"),
                   QStringLiteral("+20"), QStringLiteral("+40"), QStringLiteral("+60")};
    g[0].Color = KGaugeSMeter;

    // The set power is printed without decimals, so one below 0.5 W would read as 0 and is left
    // out.
    const bool showsSet = s.HasPowerSetpoint && s.RfPowerSetWatts >= 0.5;
    g[1].Title = QStringLiteral("RF OUTPUT POWER");
    // While receiving with a set power, the text has a fixed "0.0 W" and the set value; otherwise
    // it shows the measured power.
    g[1].Value = (!s.IsTransmitting && showsSet)
                     ? QStringLiteral("0.0 W (Set %1W)").arg(FormatFixed(s.RfPowerSetWatts, 0))
                     : QStringLiteral("%1 W").arg(FormatFixed(s.RfPowerWatts, 1));
    g[1].Average = QStringLiteral("Avg (5s): %1 W").arg(FormatFixed(s.RfPowerAvg5sWatts, 1));
    g[1].Footer = showsSet ? QStringLiteral("Set %1 W  \u2022  Pk %2 W")
                                 .arg(FormatFixed(s.RfPowerSetWatts, 0), FormatFixed(s.RfPowerPeakWatts, 1))
                           : QStringLiteral("Pk %1 W  /  Max %2 W")
                                 .arg(FormatFixed(s.RfPowerPeakWatts, 1), FormatFixed(s.MaxPowerWatts, 0));
    g[1].Needle = ASmoothPower;
    // The test prevents a division by zero; without a known maximum, Peak keeps its default. A set
    // power of 50 W on a 100 W rig puts the tick at 0.5.
    if (s.MaxPowerWatts > 0) {
        // While receiving with no measured peak the tick marks the set power.
        const double x = (!s.IsTransmitting && s.RfPowerPeakWatts < 0.2 && s.HasPowerSetpoint) ? s.RfPowerSetWatts
                                                                                               : s.RfPowerPeakWatts;
        g[1].Peak = Clamp01(x / s.MaxPowerWatts);
    }
    g[1].RedStart = 0.92;
    g[1].Labels = {QStringLiteral("0"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75"),
                   QStringLiteral("100%")};
    g[1].Color = KGaugePower;

    g[2].Title = QStringLiteral("ANTENNA SWR & RL");
    g[2].Value = QStringLiteral("%1 : 1").arg(FormatFixed(s.SwrRatio, 2));
    g[2].Average = QStringLiteral("Avg (5s): %1 : 1").arg(FormatFixed(s.SwrAvg5s, 2));
    // Return loss and reflected power are derived from the current ratio, the latter also from the
    // current power, not from averages or peaks.
    g[2].Footer = QStringLiteral("RL %1dB \u2022 Refl %2W")
                      .arg(FormatFixed(SwrToReturnLossDb(s.SwrRatio), 0),
                           FormatFixed(ReflectedPowerWatts(s.RfPowerWatts, s.SwrRatio), 1));
    g[2].Needle = ASmoothSwr;
    g[2].Peak = SwrMeterFraction(s.SwrPeak);
    g[2].RedStart = 0.74;
    g[2].Labels = {QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0"), QStringLiteral("3.0"),
                   QStringLiteral("5.0")};
    g[2].Color = KGaugeSwr;
    return g;
}

std::array<TBarTileSpec, 3> BuildBarTiles(const TRigSnapshot& s)
{
    auto pct = [](double v) { return FormatFixed(v, 0) + QLatin1Char('%'); };
    // Only the fraction is clamped, so an overrange reading fills the bar while its text still
    // shows the real number. Each divisor below is the full scale of its bar.
    auto bar = [](const char* ALabel, const QString& AValue, double AFraction, double AAmber, double ARed) {
        return TBarSpec{QString::fromLatin1(ALabel), AValue, Clamp01(AFraction), AAmber, ARed};
    };
    // The product of voltage and current, so 13.8 V at 20 A gives 276 W. Of the 350 W scale that
    // is 0.79, past the amber start of 0.72 and short of red at 0.9.
    const double dcWatts = s.VdVolts * s.IdAmps;
    return {{
        {QStringLiteral("TX MOD & CW"),
         {bar("ALC", pct(s.AlcPct), s.AlcPct / 100, 0.65, 0.85),
          bar("COMP", FormatFixed(s.CompDb, 1) + QStringLiteral("dB"), s.CompDb / 20, 0.6, 0.85),
          bar("MIC", pct(s.MicGainPct), s.MicGainPct / 100, 0.75, 0.9),
          bar("KEYER", FormatInt(s.CwSpeedWpm) + QStringLiteral(" WPM"), s.CwSpeedWpm / 50.0, 0.75, 0.92)}},
        {QStringLiteral("PA & THERMAL"),
         {bar("PA Vd", FormatFixed(s.VdVolts, 2) + QStringLiteral(" V"), s.VdVolts / 16, 0.9, 0.96),
          bar("PA Id", FormatFixed(s.IdAmps, 2) + QStringLiteral(" A"), s.IdAmps / 25, 0.72, 0.88),
          bar("DC IN", FormatFixed(dcWatts, 0) + QStringLiteral(" W"), dcWatts / 350, 0.72, 0.9),
          bar("TEMP", FormatFixed(s.PaTempC, 1) + QStringLiteral("\u00b0C"), (s.PaTempC - 20) / 60, 0.55, 0.78)}},
        {QStringLiteral("RX & AUDIO GAINS"),
         {bar("AF GAIN", pct(s.AfGainPct), s.AfGainPct / 100, 0.8, 0.95),
          // Thresholds above any fraction: RF gain is always green.
          bar("RF GAIN", pct(s.RfGainPct), s.RfGainPct / 100, 1.01, 1.01),
          bar("SQUELCH", pct(s.SquelchPct), s.SquelchPct / 100, 0.85, 0.95),
          bar("DSP NR", pct(s.NrLevelPct), s.NrLevelPct / 100, 0.8, 0.95)}},
    }};
}

TBarTileGeometry BarTileGeometry(const QRectF& ATile)
{
    TBarTileGeometry g;
    g.Compact = ATile.height() < 126;
    const double band = g.Compact ? 18 : 24;
    g.TitleRect = QRectF(QPointF(ATile.left() + 6, ATile.top() + 2),
                         QPointF(ATile.right() - 6, ATile.top() + (g.Compact ? 17 : 23)));
    g.TitleFont = g.Compact ? 8.6 : 10.2;
    // Four rows share the height below the title band. A tile 140 high gives (140 - 24 - 4) / 4 =
    // 28, so each row is 26 high with a gap of 2. The floor of 15.5 keeps rows at least 13.5 high.
    const double pitch = std::max(15.5, (ATile.height() - band - 4) / 4);
    for (int k = 0; k < 4; ++k)
        g.Rows[k] = QRectF(ATile.left() + 8, ATile.top() + band + k * pitch, ATile.width() - 16, pitch - 2);
    return g;
}

TSegmentBarGeometry SegmentBarGeometry(const QRectF& ARow)
{
    TSegmentBarGeometry g;
    // This depends on the row, not on the tile's Compact: a tile 125 high is compact, yet its rows
    // of 23.75 still use the two-line form.
    g.Compact = ARow.height() < 21;
    const double l = ARow.left(), t = ARow.top(), r = ARow.right();
    int n = 0;
    if (g.Compact) {
        // Compact rows put label, bar and value on one line; the bar gets what 47 on each side
        // leaves.
        g.LabelRect = QRectF(l, t, 46, ARow.height());
        g.ValueRect = QRectF(r - 46, t, 46, ARow.height());
        g.LabelFont = g.ValueFont = 7.8;
        g.SegmentHeight = std::min(7.5, std::max(5.0, ARow.height() - 4));
        g.Bar = QRectF(l + 47, ARow.center().y() - g.SegmentHeight / 2, (r - 47) - (l + 47), g.SegmentHeight);
        n = 12;
    } else {
        g.LabelRect = QRectF(QPointF(l, t), QPointF(r - 65, t + 14));
        g.ValueRect = QRectF(QPointF(r - 80, t), QPointF(r, t + 14));
        g.LabelFont = g.ValueFont = 9;
        g.SegmentHeight = std::min(9.5, std::max(6.0, ARow.height() - 16));
        // In the normal form the bar runs the full width below the texts, and its height stays
        // between 6 and 9.5.
        g.Bar = QRectF(l, t + 15, ARow.width(), g.SegmentHeight);
        n = 18;
    }
    // A bar of 16 or less leaves Segments and SegmentWidth at their defaults. Otherwise n segments
    // and n - 1 gaps of 1.8 fill it exactly: 108 wide with 18 segments gives (108 - 30.6) / 18 =
    // 4.3.
    if (g.Bar.width() > 16) {
        g.Segments = n;
        g.SegmentWidth = (g.Bar.width() - (n - 1) * 1.8) / n;
    }
    return g;
}

QRectF SegmentRect(const TSegmentBarGeometry& AGeometry, int AIndex)
{
    // The gap of 1.8 must equal the one in SegmentBarGeometry. With segments of 4.3, number 17
    // starts at 103.7 and ends at 108, the end of the bar.
    return QRectF(AGeometry.Bar.left() + AIndex * (AGeometry.SegmentWidth + 1.8), AGeometry.Bar.top(),
                  AGeometry.SegmentWidth, AGeometry.SegmentHeight);
}

TChartLayout ChartLayout(const QRectF& ACard)
{
    TChartLayout c;
    const double w = ACard.width(), h = ACard.height();
    // Width alone decides Narrow, while Small also applies to a wide card lower than 165.
    c.Size = w < 295 ? TChartSize::Narrow : (w < 430 || h < 165) ? TChartSize::Small : TChartSize::Normal;
    const TChartSize s = c.Size;
    const bool compact = s != TChartSize::Normal;
    const double l = ACard.left(), t = ACard.top(), r = ACard.right(), b = ACard.bottom();
    c.Title = s == TChartSize::Narrow  ? QStringLiteral("SIGNAL S-METER")
              : s == TChartSize::Small ? QStringLiteral("REAL-TIME S-METER & SCOPE")
                                       : QStringLiteral("REAL-TIME SIGNAL (S-METER) & RF POWER SCOPE");
    c.TitleFont = Pick(s, 9, 9.8, 11.2);
    c.TitleRect = QRectF(QPointF(l + 8, t + 5), QPointF(r - Pick(s, 78, 96, 220), t + 24));
    c.LegendFont = Pick(s, 7.8, 8.4, 9.8);
    c.RxLegend = compact ? QStringLiteral("\u25CF RX") : QStringLiteral("\u25CF RX Signal");
    c.TxLegend = compact ? QStringLiteral("\u25CF TX") : QStringLiteral("\u25CF TX Power");
    c.RxLegendRect = QRectF(QPointF(r - Pick(s, 78, 96, 235), t + 5), QPointF(r - Pick(s, 42, 52, 125), t + 24));
    c.TxLegendRect = QRectF(QPointF(r - Pick(s, 40, 50, 120), t + 5), QPointF(r - 8, t + 24));
    // A card of 500 by 200 is Normal and gets a plot of 430 by 140. The margins hold the grid
    // labels on the left, the title above and the footer below.
    c.Plot = QRectF(QPointF(l + Pick(s, 34, 44, 54), t + (compact ? 25 : 32)),
                    QPointF(r - Pick(s, 8, 10, 16), b - (compact ? 20 : 28)));
    c.HasPlot = c.Plot.width() >= 40 && c.Plot.height() >= 26;
    // Listed from top to bottom, so entry k belongs to the line at ChartGridY(k): seven labels for
    // six intervals.
    const char* labels[7] = {"+60 dB", "+40 dB", "+20 dB", "S9", "S6", "S3", "S0"};
    for (const char* text : labels) {
        QString label = QString::fromLatin1(text);
        if (s == TChartSize::Narrow)
            label.remove(QStringLiteral(" dB"));
        c.GridLabels.append(label);
    }
    c.GridLabelFont = s == TChartSize::Narrow ? 7.6 : 8.8;
    // Starts below the plot, so Plot must be set before this line.
    c.FooterRect = QRectF(QPointF(l + 10, c.Plot.bottom() + 2), QPointF(r - 8, b - 2));
    c.FooterFont = Pick(s, 7.4, 8, 9.2);
    return c;
}

double ChartGridY(const QRectF& APlot, int AK)
{
    // AK runs from 0 at the top edge to 6 at the bottom. Dividing by 6.0 keeps the fraction, which
    // an integer division would lose.
    return APlot.top() + AK / 6.0 * APlot.height();
}

QRectF ChartGridLabelRect(const QRectF& ACard, const QRectF& APlot, int AK)
{
    const double y = ChartGridY(APlot, AK);
    // A band of 14 centred on the grid line, between the card's edge and the plot.
    return QRectF(QPointF(ACard.left() + 2, y - 7), QPointF(APlot.left() - 4, y + 7));
}

QPointF ChartSignalPoint(const QRectF& APlot, int AIndex, double ASignalDb)
{
    // Dividing by the length minus one puts the first sample on the left edge and the last on the
    // right. The height leaves 2 free at both ends, so the line isn't cut at the plot's border.
    return QPointF(APlot.left() + AIndex * APlot.width() / (KHistoryLength - 1),
                   APlot.bottom() - SMeterFraction(ASignalDb) * (APlot.height() - 4) - 2);
}

QPointF ChartPowerPoint(const QRectF& APlot, int AIndex, double APowerFraction)
{
    // Full power ends 4 below the top, against 2 for the signal. The fraction is used as given, so
    // the caller must keep it within 0..1.
    return QPointF(APlot.left() + AIndex * APlot.width() / (KHistoryLength - 1),
                   APlot.bottom() - APowerFraction * (APlot.height() - 6) - 2);
}

bool ChartPowerSegmentDrawn(const std::array<bool, KHistoryLength>& AIsTx, int AIndex)
{
    // Segment i joins samples i - 1 and i and is drawn if either one was transmitting, so the rise
    // and the fall are shown too. One transmitting sample at 5 draws segments 5 and 6. The range
    // tests come first and guard both array reads; index 0 has no predecessor.
    return AIndex >= 1 && AIndex < KHistoryLength && (AIsTx[AIndex] || AIsTx[AIndex - 1]);
}

QString ChartFooterText(const TRigSnapshot& s, TChartSize ASize)
{
    const QString slot = Model::Text::UpperAscii(CorrixSlotToKey(s.Slot));
    const QString endpoint = s.EndpointSummary;
    switch (ASize) {
    case TChartSize::Narrow:
        return QStringLiteral("%1: %2").arg(slot, endpoint.isEmpty() ? QStringLiteral("Ready") : endpoint);
    case TChartSize::Small:
        return QStringLiteral("Corrix %1: %2  \u2022  RTS=%3 DTR=%4 CTS=%5")
            .arg(slot, endpoint.isEmpty() ? QStringLiteral("Slot 1") : endpoint, LineFlag(s.RtsLine),
                 LineFlag(s.DtrLine), LineFlag(s.CtsLine));
    case TChartSize::Normal:
        break;
    }
    // All values go in with one arg call, which replaces the markers in a single pass. A percent
    // sign inside the endpoint or port text is therefore not taken for another marker.
    return QStringLiteral("Corrix %1: %2   \u2022   Ports: %3   \u2022   Lines: RTS=%4 DTR=%5 CTS=%6 DSR=%7 DCD=%8")
        .arg(slot, endpoint.isEmpty() ? QStringLiteral("Corrix Slot 1") : endpoint,
             s.DetectedComPorts.isEmpty() ? QStringLiteral("None") : s.DetectedComPorts, LineFlag(s.RtsLine),
             LineFlag(s.DtrLine), LineFlag(s.CtsLine), LineFlag(s.DsrLine), LineFlag(s.RlsdLine));
}

} // namespace Model::RigMeters
