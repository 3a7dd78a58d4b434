/*
 * Turns modem telemetry and panel rectangles into the colours, coordinates and texts that a
 * painter draws. Levels in dB go through one scale, -95 to -23, which picks the waterfall colour
 * and also the height of the spectrum trace, so both views agree on a level. The geometry
 * functions come first in each view: their result is passed to the functions that place bands,
 * dots, labels and bars. The colour map must be built before the waterfall is reset, and the reset
 * must come before rows are pushed. No state is kept between calls; the waterfall image belongs to
 * the caller.
 */
#include "Model.ArqDisplays.h"

#include "Model.FreeDvTab.h"
#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Model::ArqDisplays {

using namespace Model::ArqData;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEvenInt;

namespace {

// 0..1; a value that is not a number counts as 0.
double Clamp01(double AValue)
{
    // The test has to come before the clamp: std::clamp compares with < and would hand a NaN
    // straight through to the index and pixel arithmetic.
    if (std::isnan(AValue))
        return 0;
    return std::clamp(AValue, 0.0, 1.0);
}

// ANum / ADen (ADen > 0) to the nearest integer, halves to the even one.
std::int64_t DivideHalfEven(std::int64_t ANum, std::int64_t ADen)
{
    // C++ division truncates towards zero, so a negative numerator needs the step down below. For
    // -7 / 2 this gives q = -3, r = -1, which becomes q = -4, r = 1.
    std::int64_t q = ANum / ADen;
    std::int64_t r = ANum % ADen;
    if (r < 0) { // floor division
        --q;
        r += ADen;
    }
    // With r now in 0..ADen-1, comparing 2r with ADen finds the half without fractions. 5 / 2 ties
    // at q = 2 and stays 2; 7 / 2 ties at q = 3, which is odd, and becomes 4.
    if (2 * r > ADen || (2 * r == ADen && (q & 1) != 0))
        ++q;
    return q;
}

} // namespace

// ---- colour map and waterfall

TColorLut BuildColorLut()
{
    // v = i / 255 and each range's t = (v - Start) / Span, with Start and Span in
    // hundredths: t = (100 i - 255 Start) / (255 Span). A channel Base + Slope t
    // is then one integer fraction.
    struct TRange
    {
        int Start, Span; // hundredths of v
        std::array<int, 3> Base, Slope;
    };
    static constexpr TRange KRanges[] = {
        {0, 28, {8, 14, 30}, {14, 52, 110}},
        {28, 34, {22, 66, 140}, {28, 138, 86}},
        {62, 24, {50, 204, 226}, {195, 32, -150}},
        {86, 14, {245, 236, 76}, {10, 19, 165}},
    };
    TColorLut lut{};
    for (int i = 0; i < 256; ++i) {
        // The last range is the fallback when no later start lies above v. For i = 71, 7100 < 255
        // * 28 = 7140 selects range 0; i = 72 gives 7200 and selects range 1.
        int k = 3;
        for (int j = 1; j < 4; ++j)
            if (100 * i < 255 * KRanges[j].Start) { // v below the next range's start
                k = j - 1;
                break;
            }
        const TRange& r = KRanges[k];
        const std::int64_t den = 255 * std::int64_t(r.Span);
        const std::int64_t tNum = 100 * std::int64_t(i) - 255 * std::int64_t(r.Start);
        TAlphaColor c = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) {
            // Base is brought to the same denominator so that rounding happens once. Blue of entry
            // 204: den = 6120, tNum = 4590, so (226 * 6120 - 150 * 4590) / 6120 = 113.5, stored as
            // 114.
            const std::int64_t v = DivideHalfEven(r.Base[std::size_t(ch)] * den + r.Slope[std::size_t(ch)] * tNum, den);
            // Red, green and blue shift by 16, 8 and 0 bits. The clamp keeps a channel within its
            // byte, as an excess would spill into its neighbour.
            c |= TAlphaColor(std::clamp<std::int64_t>(v, 0, 255)) << (16 - 8 * ch);
        }
        lut[std::size_t(i)] = c;
    }
    return lut;
}

int WaterfallLevelIndex(float ADb)
{
    // -59 dB lies halfway: 36 / 72 * 255 = 127.5, which rounds to 128. A NaN level has already
    // become 0 in Clamp01, before the conversion to an integer.
    return std::clamp(RoundHalfEvenInt(Clamp01((double(ADb) + 95.0) / 72.0) * 255.0), 0, 255);
}

void ResetWaterfall(TWaterfall& AImage, const TColorLut& ALut)
{
    // Filling to exactly this size is what makes Exists() true, and with it lets PushWaterfallRow
    // work.
    AImage.Pixels.assign(std::size_t(KWaterfallColumns * KWaterfallRows), ALut[0]);
}

void PushWaterfallRow(TWaterfall& AImage, std::span<const float> ABins, const TColorLut& ALut)
{
    // Both sizes are checked up front because the copy and the loop below do no bounds checks of
    // their own.
    if (!AImage.Exists() || ABins.size() < std::size_t(KWaterfallColumns))
        return;
    TAlphaColor* p = AImage.Pixels.data();
    // Source and destination overlap, hence memmove and not memcpy. The shift must precede the
    // loop, which overwrites row 0; 71 rows move and the oldest is overwritten.
    std::memmove(p + KWaterfallColumns, p, sizeof(TAlphaColor) * std::size_t(KWaterfallColumns * (KWaterfallRows - 1)));
    for (int x = 0; x < KWaterfallColumns; ++x)
        p[x] = ALut[std::size_t(WaterfallLevelIndex(ABins[std::size_t(x)]))];
}

// ---- passband canvas

TPassband Passband(TArqBandwidth ABandwidth)
{
    const double half = ArqBandwidthHz(ABandwidth) * 0.5;
    // A 500 Hz bandwidth gives 1250..1750 Hz. The canvas limits take effect once half the width
    // exceeds 1400 Hz below or 1700 Hz above the centre.
    return {std::max(KCanvasLowHz, KCentreHz - half), std::min(KCanvasHighHz, KCentreHz + half)};
}

TSpectrumGeometry SpectrumGeometry(const QRectF& APanel)
{
    TSpectrumGeometry g;
    const double W = APanel.width(), H = APanel.height();
    // The remaining fields are filled in even when Drawn is false, so a painter has to test it
    // itself.
    g.Drawn = W >= 60 && H >= 60;
    g.Y0 = APanel.top() + 22;
    // The spectrum gets 42 % of the height beyond 26 pixels, and the waterfall takes the rest. A
    // panel with top 0 and height 226 gives SH = 84, WY = 108 and WH = 116.
    g.SH = std::max(34.0, (H - 26) * 0.42);
    g.WY = g.Y0 + g.SH + 2;
    g.WH = std::max(24.0, APanel.bottom() - g.WY - 2);
    return g;
}

double SpectrumX(const QRectF& APanel, double AHz)
{
    // Linear and not clamped: on a panel 310 pixels wide 1500 Hz lies 140 pixels from the left,
    // and a frequency outside the canvas range falls outside the panel.
    return APanel.left() + (AHz - KCanvasLowHz) / (KCanvasHighHz - KCanvasLowHz) * APanel.width();
}

QRectF PassbandRect(const QRectF& APanel, const TSpectrumGeometry& AG, const TPassband& ABand)
{
    return QRectF(QPointF(SpectrumX(APanel, ABand.LoHz), AG.Y0), QPointF(SpectrumX(APanel, ABand.HiHz), AG.Y0 + AG.SH));
}

QRectF WaterfallRect(const QRectF& APanel, const TSpectrumGeometry& AG)
{
    return QRectF(QPointF(APanel.left() + 1, AG.WY), QPointF(APanel.right() - 1, AG.WY + AG.WH));
}

QPointF TracePoint(const QRectF& APanel, const TSpectrumGeometry& AG, int AIndex, int ACount, float ADb)
{
    // Bins are spread evenly from edge to edge by index; the lower bound of 1 avoids a division by
    // zero for a single bin.
    const double x = APanel.left() + double(AIndex) / double(std::max(1, ACount - 1)) * APanel.width();
    // Same dB scale as WaterfallLevelIndex. The full level stops 4 pixels below the top of the
    // spectrum.
    return {x, AG.Y0 + AG.SH - Clamp01((double(ADb) + 95.0) / 72.0) * (AG.SH - 4)};
}

QString SpectrumTitle(TArqEngineKind AEngine, TArqBandwidth ABandwidth, bool AChannelBusy)
{
    return QStringLiteral("ARQ PASSBAND  |  %1  |  1500 Hz +/- %2 Hz%3")
        .arg(ArqEngineShortName(AEngine), FormatInt(ArqBandwidthHz(ABandwidth) / 2),
             AChannelBusy ? QStringLiteral("  [BUSY]") : QString());
}

// ---- constellation card

TConstellationGeometry ConstellationGeometry(const QRectF& ACard)
{
    TConstellationGeometry g;
    g.PT = ACard.top() + 20;
    g.Cx = (ACard.left() + ACard.right()) / 2;
    g.Cy = (g.PT + ACard.bottom() - 4) / 2;
    // The smaller of the free width and height decides, so the circle fits both. A 120 x 120 card
    // with top 0 has 104 and 90 pixels, giving a radius of 41.4.
    g.Radius = std::max(18.0, std::min(ACard.width() - 16, ACard.bottom() - g.PT - 10) * 0.46);
    return g;
}

QPointF ConstellationPlace(const TConstellationGeometry& AG, double APx, double APy)
{
    return {AG.Cx + APx * AG.Radius, AG.Cy - APy * AG.Radius};
}

QPointF ConstellationDot(const TConstellationGeometry& AG, const TArqIqPoint& APoint)
{
    // A point that is not a number sits at the centre rather than nowhere.
    auto held = [](float AValue) {
        const double v = 0.72 * double(AValue);
        return std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
    };
    return ConstellationPlace(AG, held(APoint.I), held(APoint.Q));
}

int ConstellationDotCount(const TArqTelemetry& ATelemetry)
{
    return std::min(ATelemetry.ValidConstellationCount(), KArqConstellationPoints);
}

// ---- status card

TStatsPill StatsPill(const TArqTelemetry& ATelemetry)
{
    using Model::Theme::skInfo;
    using Model::Theme::skSuccess;
    using Model::Theme::skWarning;
    // The order of the tests is the priority: a stopped modem hides everything else, and a
    // transmission hides the link state, even while connected.
    if (!ATelemetry.ModemRunning)
        return {TPillColors::Idle, skInfo, QStringLiteral("MODEM STOPPED")};
    if (ATelemetry.Transmitting)
        return {TPillColors::Status, skWarning, QStringLiteral("TX ARQ BURST")};
    switch (ATelemetry.LinkState) {
    case alsConnected:
        return {TPillColors::Status, skSuccess,
                QStringLiteral("LINKED: ") +
                    (ATelemetry.RemoteCallsign.isEmpty() ? QStringLiteral("PEER") : ATelemetry.RemoteCallsign)};
    case alsCalling:
    case alsPinging:
        return {TPillColors::Status, skInfo,
                ArqLinkStateText(ATelemetry.LinkState) + QLatin1Char(' ') + ATelemetry.RemoteCallsign};
    default:
        return {TPillColors::Status, skInfo, ArqLinkStateText(ATelemetry.LinkState)};
    }
}

QString StatsSummary(const TArqTelemetry& ATelemetry, TArqEngineKind AEngine)
{
    // One arg() call fills the three places together, so a percent sign in the gear name or server
    // summary is not taken for a placeholder.
    return QStringLiteral("%1  |  %2 bps  |  %3")
        .arg(ATelemetry.GearName.isEmpty() ? ArqEngineShortName(AEngine) : ATelemetry.GearName,
             FormatInt(std::max(56, ATelemetry.BitrateBps)),
             ATelemetry.TncServerSummary.isEmpty() ? QStringLiteral("TNC OFF") : ATelemetry.TncServerSummary);
}

std::array<TMeterBar, 4> StatsMeters(const TArqTelemetry& ATelemetry)
{
    const TArqTelemetry& t = ATelemetry;
    const QString dB = QStringLiteral(" dB");
    // The array index is the row number that the Meter functions take. SNR runs from -10 to 20 dB
    // (5 dB is half), the buffer up to 4096 bytes, and RX and TX from -72 to -6 dB (-39 is half).
    // Only the fractions are clamped; the texts show the real values.
    return {{
        {QStringLiteral("SNR"), t.HasSnr ? Clamp01((double(t.SnrDb) + 10) / 30) : 0.0, 0xFF10B981u,
         t.HasSnr ? Model::FreeDvTab::SignedOneDecimal(double(t.SnrDb)) + dB : QStringLiteral("-- dB")},
        {QStringLiteral("BUF"), Clamp01(double(t.TxBufferBytes) / 4096), 0xFFF59E0Bu,
         FormatInt(t.TxBufferBytes) + QStringLiteral(" B")},
        {QStringLiteral("RX"), Clamp01((double(t.RxLevelDbFs) + 72) / 66), 0xFF38BDF8u,
         FormatFixed(double(t.RxLevelDbFs), 0) + dB},
        {QStringLiteral("TX"), Clamp01((double(t.TxLevelDbFs) + 72) / 66), 0xFFFBBF24u,
         FormatFixed(double(t.TxLevelDbFs), 0) + dB},
    }};
}

TStatsGeometry StatsGeometry(const QRectF& ACard)
{
    TStatsGeometry g;
    const double L = ACard.left(), T = ACard.top(), R = ACard.right();
    g.X0 = L + 10;
    g.Pill = QRectF(QPointF(g.X0, T + 6), QPointF(R - 10, T + 28));
    g.PillText = QPointF(g.X0 + 8, T + 9);
    g.Summary = QPointF(g.X0, T + 32);
    g.BX = g.X0 + 36;
    // Above the minimum, 88 pixels remain to the right of the track for the value text: a card 240
    // wide has its track from 46 to 152.
    g.BW = std::max(72.0, ACard.width() - 134);
    for (std::size_t i = 0; i < g.RowY.size(); ++i)
        g.RowY[i] = T + 50 + 18 * double(i);
    return g;
}

QPointF MeterLabelAt(const TStatsGeometry& AG, int ARow)
{
    // The row indexes RowY unchecked here and in the three functions below, so it must be 0..3.
    return {AG.X0, AG.RowY[std::size_t(ARow)] - 1};
}

QRectF MeterTrack(const TStatsGeometry& AG, int ARow)
{
    const double y = AG.RowY[std::size_t(ARow)];
    return QRectF(QPointF(AG.BX, y + 1), QPointF(AG.BX + AG.BW, y + 11));
}

QRectF MeterFill(const TStatsGeometry& AG, int ARow, double AFraction)
{
    // Written as a negated comparison so that a NaN fraction also yields the empty rectangle.
    if (!(AFraction > 0.01))
        return {};
    const double y = AG.RowY[std::size_t(ARow)];
    return QRectF(QPointF(AG.BX + 1, y + 2), QPointF(AG.BX + 1 + (AG.BW - 2) * std::min(AFraction, 1.0), y + 10));
}

QPointF MeterValueAt(const TStatsGeometry& AG, int ARow)
{
    return {AG.BX + AG.BW + 6, AG.RowY[std::size_t(ARow)] - 1};
}

// ---- station directory cells

TDirectoryCellStyle HandleDirectoryCellLayout(const TThemePalette& APalette, bool AHeader, int AColumn,
                                              TArqStationRole ARole)
{
    if (AHeader || AColumn == 0)
        return {true, APalette.AccentText};
    if (AColumn == KDirectoryRoleColumn) {
        // There is no default: a role outside these three leaves the switch and gets the regular
        // style below.
        switch (ARole) {
        case asrWinlinkRms:
            return {true, APalette.IsDark ? 0xFF38BDF8u : 0xFF0284C7u};
        case asrHeardPeer:
            return {true, APalette.IsDark ? 0xFF34D399u : 0xFF059669u};
        case asrCallingFreq:
            return {true, APalette.SecondaryText};
        }
    }
    return {false, APalette.PrimaryText};
}

} // namespace Model::ArqDisplays
