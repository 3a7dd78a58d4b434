/*
 * Turns rectangles into the geometry of the face by plain arithmetic and keeps no state between
 * calls. ComputeGlassLayout measures everything from the inner frame's edges, picks pill sizes
 * from the width and shares the height between the two rows and the strip. FunctionBadgeAt reads
 * the slots of that result, so it needs a layout computed for the face being pointed at. A row
 * rectangle goes through ComputeVfoRowLayout, which fits the digits using measured text widths,
 * and StepMarkRect then places its bar from the digit widths and seam found there.
 */
#include "Model.GlassVfoLayout.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>

namespace Model::GlassVfo {

using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEven;

namespace {

QRectF Span(double ALeft, double ATop, double ARight, double ABottom)
{
    return QRectF(QPointF(ALeft, ATop), QPointF(ARight, ABottom));
}

} // namespace

TGlassLayout ComputeGlassLayout(const QRectF& ARect)
{
    TGlassLayout g;
    g.Inner = ARect.adjusted(1, 1, -1, -1);
    const double L = g.Inner.left(), T = g.Inner.top(), R = g.Inner.right(), B = g.Inner.bottom();
    const double W = R - L, H = B - T;
    // The tests use the inner width, so a 476-pixel panel has W = 474 and is already compact.
    // Narrow implies compact, since its limit is lower.
    g.Compact = W < KCompactWidth;
    g.Narrow = W < KNarrowWidth;
    g.Wide = W >= 520 && H >= 186;

    // Header.
    const double s1 = g.Compact ? 88 : 106;
    g.StatePill = Span(L + 8, T + 4, L + 8 + s1, T + 25);
    double statusEnd = 0;
    if (g.Compact) {
        g.LinkPill = Span(R - 96, T + 4, R - 8, T + 25);
        if (!g.Narrow)
            g.AntennaPill = Span(R - 150, T + 4, R - 100, T + 25);
        // The status text stops 6 pixels before the leftmost pill shown: the link pill at R - 96
        // when narrow, the antenna pill at R - 150 otherwise. Moving a pill means moving this too.
        statusEnd = g.Narrow ? R - 102 : R - 156;
    } else {
        g.AntennaPill = Span(R - 278, T + 4, R - 218, T + 25);
        g.MiddlePill = Span(R - 212, T + 4, R - 142, T + 25);
        g.LinkPill = Span(R - 136, T + 4, R - 8, T + 25);
        statusEnd = R - 284;
    }
    g.StatusText = Span(L + 14 + s1, T + 4, statusEnd, T + 25);

    // Chip row.
    g.ChipTop = T + 31;
    g.ChipBottom = T + 51;
    const double band = g.Compact ? 40 : 46;
    g.BandChip = Span(L + 8, g.ChipTop, L + 8 + band, g.ChipBottom);
    const double x0 = L + 8 + band + 4;
    // The pill keeps its full width until it would run into the space kept at the right. With W =
    // 600 it spans L + 58 to L + 166, far from the limit at L + 444.
    const double stepRight = std::min(R - (g.Narrow ? 126 : 156), x0 + (g.Narrow ? 66 : 108));
    g.StepPill = Span(x0, g.ChipTop, stepRight, g.ChipBottom);
    g.ChipRowStart = g.StepPill.right() + 4;
    g.ChipRowEnd = g.Narrow ? R - 124 : R - 156;

    g.SeparatorTop = T + 28;
    g.SeparatorBottom = B - 30;

    // VFO rows, strip and filter panel.
    double rowsRight = R - 8;
    if (g.Wide) {
        const double s = ClampLo(0.24 * W, 118.0, 158.0);
        g.FilterPanel = Span(R - s - 8, T + 55, R - 8, B - 34);
        rowsRight = g.FilterPanel.left() - 6;
    }
    const double y0 = T + 55;
    const double avail = std::max(72.0, B - 33 - y0);
    const double gap = avail >= 118 ? 4 : 3;
    const double strip = avail >= 118 ? 17 : 13;
    // Whatever the strip and two gaps leave goes to the rows. With H = 186, avail is 98, gap 3 and
    // strip 13, so rows is 79: A gets 45, B the remaining 34, and the strip ends at y0 + 98.
    const double rows = std::max(54.0, avail - strip - 2 * gap);
    const double heightA = double(RoundHalfEven(0.565 * rows));
    g.VfoA = Span(L + 8, y0, rowsRight, y0 + heightA);
    g.VfoB = Span(L + 8, y0 + heightA + gap, rowsRight, y0 + rows + gap);
    g.Strip = Span(L + 8, g.VfoB.bottom() + gap, rowsRight, g.VfoB.bottom() + gap + strip);

    // Function badges.
    const double w = (W - 16) / KFunctionBadgeCount;
    for (int i = 0; i < KFunctionBadgeCount; ++i) {
        const double left = L + 8 + i * w;
        g.Badges[std::size_t(i)] = Span(left + 1, B - 26, left + w - 1, B - 6);
        g.BadgeSlots[std::size_t(i)] = Span(left, B - 26, left + w, B - 6);
    }
    return g;
}

int FunctionBadgeAt(const TGlassLayout& ALayout, const QPointF& APoint)
{
    const double slot = ALayout.BadgeSlots[0].width();
    // Adding 2 undoes the inset, giving the panel's own width. The slot test also keeps the
    // division below from seeing zero, as with a default layout.
    if (ALayout.Inner.width() + 2 <= 140 || slot <= 4)
        return -1;
    const QRectF& first = ALayout.BadgeSlots.front();
    const QRectF& last = ALayout.BadgeSlots.back();
    if (APoint.y() < first.top() || APoint.y() > first.bottom() || APoint.x() < first.left() ||
        APoint.x() >= last.right())
        return -1;
    // Slots touch, so the division alone finds the badge: with slots of 50, a point 120 in gives
    // 2. The clamp keeps a rounding error at the far edge inside the array.
    return ClampLo(int(std::floor((APoint.x() - first.left()) / slot)), 0, KFunctionBadgeCount - 1);
}

TVfoRowLayout ComputeVfoRowLayout(const QRectF& ARow, bool AIsA, bool AHovered, const TTextMeasure& AMeasure)
{
    TVfoRowLayout v;
    const double left = ARow.left(), top = ARow.top(), right = ARow.right(), bottom = ARow.bottom();
    const double w = ARow.width(), h = ARow.height();
    v.Small = w < 300;
    v.LabelWidth = v.Small ? 46 : 58;
    v.ModeWidth = v.Small ? 52 : 68;
    // A row lower than 36 cannot hold two 13-pixel pills over each other in
    // its 10 pixels of margins: they share the height instead of overlapping.
    v.PillHeight = std::min(std::max(13.0, (h - 10) * 0.48), (h - 10) / 2);
    const double lw = v.LabelWidth, mw = v.ModeWidth, ph = v.PillHeight;

    v.Accent = Span(left + 2, top + 4, left + 5.5, bottom - 4);
    v.LabelPill = Span(left + 8.5, top + 4, left + 8.5 + lw, top + 4 + ph);
    v.RolePill = Span(left + 8.5, bottom - 4 - ph, left + 8.5 + lw, bottom - 4);
    v.RolePillLeft = Span(left + 8.5, bottom - 4 - ph, left + 8.5 + (lw - 2) / 2, bottom - 4);
    v.RolePillRight = Span(left + 10.5 + (lw - 2) / 2, bottom - 4 - ph, left + 8.5 + lw, bottom - 4);
    v.ModePill = Span(right - mw - 6, top + 4, right - 6, top + 4 + ph);
    v.InfoPill = Span(right - mw - 6, bottom - 4 - ph, right - 6, bottom - 4);

    v.X1 = left + lw + 14;
    v.X2 = right - mw - 10;
    v.Room = std::max(80.0, v.X2 - v.X1);
    double big = AIsA ? ClampLo(0.56 * h, 20.0, 32.0) : ClampLo(0.52 * h, 16.0, 23.0);
    double small = 0.67 * big;
    v.UnitSize = AIsA ? 8.8 : 7.8;
    // Fixed sample digits are measured instead of the real frequency, so the size does not jump
    // while tuning.
    const double b8 = AMeasure(QStringLiteral("888.888"), big, true);
    const double s8 = AMeasure(QStringLiteral(".888"), small, true);
    v.UnitWidth = v.Room >= 185 ? 26 : 0;
    if (b8 + s8 + v.UnitWidth + 4 > v.Room) {
        // Both sizes shrink by one factor, keeping their ratio. With 200 of text in a room of 180
        // the unit is dropped and k is 176 / 200 = 0.88; it never goes below 0.62.
        const double k = std::max(0.62, (v.Room - v.UnitWidth - 4) / std::max(40.0, b8 + s8));
        big *= k;
        small *= k;
    }
    v.BigSize = big;
    v.SmallSize = small;
    // Measured after the shrink, because the seam and the step bar must match the digits at their
    // final size.
    v.DigitSmall = AMeasure(QStringLiteral("0"), small, true);
    v.DigitBig = AMeasure(QStringLiteral("0"), big, true);
    // Four small cells: the decimal point and three digits.
    const double sw = 4 * v.DigitSmall;
    v.HzLeft = v.X2 - v.UnitWidth - sw - 2;
    v.CentreY = (top + bottom) / 2 - (AHovered ? 1.5 : 0.5);
    const double cy = v.CentreY, hl = v.HzLeft;
    v.MhzRect = Span(v.X1 - 2, cy - 0.72 * big, hl + 1, cy + 0.72 * big);
    v.HzRect = Span(hl, cy - 0.44 * big, hl + sw + 4, cy + 0.68 * big);
    if (v.UnitWidth > 0)
        v.UnitRect = Span(hl + sw + 2, cy - 0.52 * big, v.X2, cy + 2);
    v.HintRect = Span(v.X1, top + 1.5, v.X2, top + 12.5);
    return v;
}

QRectF StepMarkRect(const TVfoRowLayout& ARow, double ARowBottom, std::int64_t AStepHz)
{
    // HzLeft is the seam between big and small digits, so kHz digits count leftwards from it and
    // the smaller ones rightwards, past the point's cell. With HzLeft 200, DigitBig 18 and
    // DigitSmall 12, a 1000 Hz step marks 183 to 199 and a 100 Hz step 213 to 223.
    const double hl = ARow.HzLeft, dB = ARow.DigitBig, dS = ARow.DigitSmall;
    double from = 0, to = 0;
    if (AStepHz >= 10000) {
        from = hl - 2 * dB + 1;
        to = hl - dB - 1;
    } else if (AStepHz >= 1000) {
        from = hl - dB + 1;
        to = hl - 1;
    } else if (AStepHz >= 100) {
        from = hl + dS + 1;
        to = hl + 2 * dS - 1;
    } else {
        from = hl + 2 * dS + 1;
        to = hl + 3 * dS - 1;
    }
    const double barBottom = std::min(ARowBottom - 3, ARow.CentreY + 0.56 * ARow.BigSize);
    return Span(from, barBottom - 2.2, to, barBottom);
}

} // namespace Model::GlassVfo
