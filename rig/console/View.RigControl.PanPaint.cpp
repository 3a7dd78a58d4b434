// The panadapter card's paint routine: the card, spectrum background and dB
// scale, colour bar, band-plan strip, frequency axis, waterfall, passband, trace
// with peak hold, peak markers, spot labels, both VFO markers, privilege
// warning, status box and hover read-out, in that order. Geometry, colours and
// texts come from Model.PanRender and Model.PanSpots; this unit only draws them.
#include "View.RigControl.Panadapter.h"
#include "View.RigControl.PanTrace.h"

#include "Model.Numbers.h"
#include "Model.PanSpots.h"
#include "Theme.Manager.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace View::RigControl {

using namespace Model::PanRender;
using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::RoundHalfEven;
using Model::PanColors::PanColorSchemeColors;
using Model::PanColors::PanPaletteColor;
using Model::PanColors::TPanSchemeColors;
using Theme::Manager::MonoFont;
using Theme::Manager::UiFont;

namespace {

QColor Col(std::uint32_t AArgb)
{
    return QColor::fromRgba(AArgb);
}

// The given alpha replaces the colour's own rather than scaling it: 0x40 is 64 of 255, about a
// quarter opaque, whatever the scheme colour carried.
QColor WithAlpha(std::uint32_t AArgb, int AAlpha)
{
    QColor c = Col(AArgb);
    c.setAlpha(AAlpha);
    return c;
}

void Line(QPainter& AG, const QPointF& AFrom, const QPointF& ATo, const QColor& AColor, double AWidth)
{
    AG.setPen(QPen(AColor, AWidth));
    AG.drawLine(AFrom, ATo);
}

// Vertical centring is added here, so callers pass only the horizontal alignment. TextDontClip
// lets a text run past its rectangle, so a text of unknown length has to go through FittedText or
// be cut by the caller.
void Text(QPainter& AG, const QRectF& ARect, const QString& AText, const QFont& AFont, const QColor& AColor,
          Qt::Alignment AAlign)
{
    AG.setFont(AFont);
    AG.setPen(AColor);
    AG.drawText(ARect, int(AAlign | Qt::AlignVCenter) | Qt::TextSingleLine | Qt::TextDontClip, AText);
}

// A text that may not fit its box is cut with an ellipsis rather than spilling over.
void FittedText(QPainter& AG, const QRectF& ARect, const QString& AText, const QFont& AFont, const QColor& AColor)
{
    // The 8 units taken off leave 4 on each side of the centred text. A box narrower than that
    // gives 0, not a negative width.
    const QString shown = QFontMetricsF(AFont).elidedText(AText, Qt::ElideRight, std::max(0.0, ARect.width() - 8));
    Text(AG, ARect, shown, AFont, AColor, Qt::AlignHCenter);
}

// The brush goes back to NoBrush at the end, because the painter keeps its state between helpers
// and a later outline would otherwise be filled with this box's colour.
void RoundedBox(QPainter& AG, const QRectF& ARect, double ARadius, std::uint32_t AFill, std::uint32_t AOutline,
                double AWidth)
{
    AG.setPen(QPen(Col(AOutline), AWidth));
    AG.setBrush(Col(AFill));
    AG.drawRoundedRect(ARect, ARadius, ARadius);
    AG.setBrush(Qt::NoBrush);
}

void Outline(QPainter& AG, const QRectF& ARect, std::uint32_t AColor)
{
    AG.setPen(QPen(Col(AColor), 1));
    AG.setBrush(Qt::NoBrush);
    AG.drawRect(ARect);
}

double Width(const QFont& AFont, const QString& AText)
{
    return QFontMetricsF(AFont).horizontalAdvance(AText);
}

} // namespace

// Renders the trace into FTraceLayer in device pixels, then places that image over the spectrum in
// card units. FPanFrame.BinsDb is dereferenced without a test, so the caller must have checked it;
// HandlePanCanvasDraw calls this only with more than 15 bins.
void TRigTabPanadapter::PaintTrace(QPainter& AG, const QRectF& AS, double AScale, const TPanSchemeColors& AC,
                                   const TPanLevelRange& ARange, bool APeaksShown)
{
    const auto& bins = *FPanFrame.BinsDb;
    const int n = int(bins.size());
    const int count = PanTracePointCount(AS.width(), AScale, n);
    if (count < 2)
        return;
    if (FPanFrame.IsRunning) {
        // The noise floor line goes straight on the card, so it lies beneath the whole trace
        // layer. It is left out within 18 units of the top and 2 of the bottom, where it would
        // meet the band strip or the frame.
        const double y = PanLevelToY(FPanFrame.NoiseFloorDb, ARange, FPanSensitivityPct, AS);
        if (AS.top() + 18 < y && y < AS.bottom() - 2)
            Line(AG, QPointF(AS.left(), y), QPointF(AS.right(), y), WithAlpha(AC.ScaleText, 0x40), 1);
    }
    // Rounding up covers a partly used last pixel. The small subtraction stops floating-point
    // noise from adding one: 600.0000001 stays 600 instead of becoming 601.
    const int w = int(std::ceil(AS.width() * AScale - 1e-6)), h = int(std::ceil(AS.height() * AScale - 1e-6));
    if (w <= 0 || h <= 0)
        return;
    // The layer is kept between paints and reallocated only when its device size changes.
    // QImage::width() counts device pixels even after the pixel ratio is set below, so the
    // comparison stays valid on the next paint.
    if (FTraceLayer.width() != w || FTraceLayer.height() != h)
        FTraceLayer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    FTraceDb.resize(std::size_t(count));
    FTraceY.resize(std::size_t(count));
    // Turns a level into a row position inside the layer: the card position less the spectrum's
    // top, times the scale. With the top at 20, a level at y = 70 and a scale of 2, the result is
    // 100.
    const auto toLayerY = [&](float ADb) {
        return float((PanLevelToY(ADb, ARange, FPanSensitivityPct, AS) - AS.top()) * AScale);
    };
    // Points run from edge to edge, so there is one gap fewer than points: 600 units at scale 2
    // with 401 points gives 1200 / 400 = 3 pixels. The early return for count below 2 keeps the
    // divisor above zero.
    const double stepX = AS.width() * AScale / (count - 1);

    ResampleBinsToPixels(bins.data(), n, count, false, FTraceDb.data());
    for (int i = 0; i < count; ++i)
        FTraceY[std::size_t(i)] = toLayerY(FTraceDb[std::size_t(i)]);
    PanTrace::FillUnderTrace(FTraceLayer, FTraceY.data(), count, stepX, AC.TraceFillTop, AC.TraceFillBottom);

    // Peak hold goes under the fill, as if drawn before it.
    if (APeaksShown && FPanFrame.PeakBinsDb && int(FPanFrame.PeakBinsDb->size()) == n) {
        // The peak bins are resampled with the live trace's n and count so both curves share the
        // same x positions. That is why the block is entered only when both bin lists have equal
        // length; n would otherwise not describe the peak data.
        std::vector<float> peakDb(std::size_t(count), 0.0f), peakY(std::size_t(count), 0.0f);
        ResampleBinsToPixels(FPanFrame.PeakBinsDb->data(), n, count, false, peakDb.data());
        for (int i = 0; i < count; ++i)
            peakY[std::size_t(i)] = toLayerY(peakDb[std::size_t(i)]);
        PanTrace::StrokeTrace(FTraceLayer, peakY.data(), count, stepX, 1.0 * AScale, AC.PeakHoldLine, true);
    }
    PanTrace::StrokeTraceWithGlow(FTraceLayer, FTraceY.data(), count, stepX, 2.8 * AScale, AC.TraceGlow,
                                  1.35 * AScale, AC.TraceLine);
    // With the pixel ratio set, drawImage shows the layer at its size divided by the scale, so a
    // 1200-pixel layer at scale 2 covers 600 units and is not enlarged.
    FTraceLayer.setDevicePixelRatio(AScale);
    AG.drawImage(AS.topLeft(), FTraceLayer);
}

// Lets LayoutSpotLabels choose which spots get a label and where, then draws a leader line, box
// and callsign for each. The result stays in FPanSpotLabels after the paint, and its entries refer
// to spots by index into ASpots.
void TRigTabPanadapter::PaintSpotLabels(QPainter& AG, const std::vector<Model::Sdr::TSdrBandSpotOverlay>& ASpots,
                                        const TPanView& AView, const TPanCardLayout& ALayout, double ALaneStart,
                                        double AStatusBoxLeft, bool AIsLight)
{
    const QFont font = MonoFont(8.5, true);
    const QFontMetricsF metrics(font);
    Model::PanSpots::TPanLabelInput in;
    in.View = AView;
    in.Plot = ALayout.Plot;
    in.Spectrum = ALayout.Spectrum;
    in.Expanded = FPanExpanded;
    in.LaneStart = ALaneStart;
    in.StatusBoxLeft = AStatusBoxLeft;
    // Widths are measured with the same font the labels are drawn in, so the layout's boxes match
    // the text. The callback holds a reference to the local metrics and must not be kept beyond
    // this method.
    in.TextWidth = [&](const QString& AText) { return metrics.horizontalAdvance(AText); };
    const QRectF& S = ALayout.Spectrum;
    FPanSpotLabels = Model::PanSpots::LayoutSpotLabels(ASpots, in);
    for (const Model::PanSpots::TPanSpotLabel& label : FPanSpotLabels) {
        // label.Spot is a position in ASpots, so the list must be the very one passed to the
        // layout, in the same order.
        const auto& spot = ASpots[std::size_t(label.Spot)];
        const auto colors = Model::PanSpots::SpotLabelColors(spot.Band, spot.FreqHz, AIsLight);
        Line(AG, QPointF(label.X, label.Box.bottom()), QPointF(label.X, S.bottom() - 3), Col(colors.Leader), 1);
        RoundedBox(AG, label.Box, 3, colors.Fill, colors.Outline, 1);
        // Outside text: plain, on one line, cut to its label.
        const QString text = metrics.elidedText(Model::PanSpots::SpotLabelText(spot.Callsign), Qt::ElideRight,
                                                std::max(0.0, label.Box.width() - 6));
        // setClipRect replaces the current clip instead of intersecting with it, so the state is
        // saved first. Without the restore, later drawing would be confined to this label's box.
        AG.save();
        AG.setClipRect(label.Box);
        AG.setFont(font);
        AG.setPen(Col(colors.Text));
        AG.drawText(label.Box, int(Qt::AlignHCenter | Qt::AlignVCenter) | Qt::TextSingleLine, text);
        AG.restore();
    }
}

// Works out layout, view and level range once and hands the same values to every layer, so that
// trace, ticks and markers line up. It also leaves state behind: FPanPlotRect, FPanSpotLabels and,
// through EnsureWaterfallBitmap, the waterfall bitmap. On a card too small to draw, only the card
// itself is painted and the labels are emptied.
void TRigTabPanadapter::HandlePanCanvasDraw(QPainter& AG, const QRectF& ARect, const TPanPaintContext& AContext)
{
    const TPanSchemeColors c = PanColorSchemeColors(PanColorScheme());
    const TPanCardLayout l = PanCardLayout(ARect, FPanExpanded);
    FPanPlotRect = l.Plot;
    if (!l.Drawable)
        FPanSpotLabels.clear();

    // Paired with a restore on both ways out, the early return and the end, so the caller's
    // painter comes back with its own pen, brush, font and hints.
    AG.save();
    AG.setRenderHint(QPainter::Antialiasing, true);
    // 1. Card.
    RoundedBox(AG, l.Card, 6, c.CardFill, c.CardBorder, 1);
    if (!l.Drawable) {
        AG.restore();
        return;
    }
    const double scale = PanDeviceScale(AContext.Scale);
    const QRectF& P = l.Plot;
    const QRectF& S = l.Spectrum;
    const QRectF& A = l.Axis;
    const QRectF& W = l.Waterfall;
    const TRigSnapshot& snap = AContext.Snap;
    const auto& priv = AContext.Privileges;
    const bool light = c.IsLight;
    // Without a linked check box peaks count as shown. The flag governs the peak hold line, the
    // peak markers and the spot labels together.
    const bool peaksShown = !FLinks.Peaks || FLinks.Peaks->isChecked();
    const std::int64_t active = snap.GetActiveFreqHz();
    const TPanView view = PanView(FPanFrame.ViewStartHz, FPanFrame.ViewEndHz,
                                  FPanService ? FPanService->ViewStartHz() : 0,
                                  FPanService ? FPanService->ViewEndHz() : 0, active);
    const auto x = [&](std::int64_t AHz) { return PanFreqToX(AHz, view, P); };
    // Band edges can lie outside the view; clamping cuts their rectangles at the spectrum's sides.
    const auto clampS = [&](double AX) { return ClampLo(AX, S.left(), S.right()); };

    // 2. Spectrum background.
    QLinearGradient back(S.topLeft(), S.bottomLeft());
    back.setColorAt(0, Col(c.SpectrumTop));
    back.setColorAt(1, Col(c.SpectrumBottom));
    AG.fillRect(S, back);
    Outline(AG, S, c.SpectrumFrame);

    // 3. dB scale.
    const TPanLevelRange range = PanLevelRange();
    const QFont scaleFont = MonoFont(8.2, false);
    // On a short card the labels would run into each other: every other one, or
    // only the ends, while all five lines stay.
    const double spacing = (S.height() - 16) / 4;
    const int labelEvery = spacing >= 11 ? 1 : spacing >= 5.5 ? 2 : 4;
    for (int k = 0; k <= 4; ++k) {
        // The first line sits 14 below the top, directly under the band strip, and the last 2
        // above the bottom. With a reference of -20 and a range of 80 the five labels read -20,
        // -40, -60, -80 and -100.
        const double y = S.top() + 14 + (k / 4.0) * (S.height() - 16);
        Line(AG, QPointF(S.left(), y), QPointF(S.right(), y), Col(c.GridLine), 1);
        if (k % labelEvery == 0)
            Text(AG, QRectF(QPointF(ARect.left() + 2, y - 7), QPointF(S.left() - 4, y + 7)),
                 FormatFixed(range.RefDb - (k / 4.0) * range.RangeDb, 0), scaleFont, Col(c.ScaleText),
                 Qt::AlignRight);
    }
    // 4. "dBFS".
    Text(AG, QRectF(QPointF(ARect.left() + 2, W.top() + 2), QPointF(W.left() - 4, W.top() + 16)),
         QStringLiteral("dBFS"), scaleFont, Col(c.ScaleText), Qt::AlignRight);
    // 5. Colour bar.
    if (W.height() > 32) {
        const QRectF bar(QPointF(W.left() - 13, W.top() + 18), QPointF(W.left() - 5, W.bottom() - 3));
        const double seg = bar.height() / 18;
        AG.setPen(Qt::NoPen);
        for (int k = 0; k < 18; ++k) {
            // Each segment takes the palette colour at its middle, strongest on top: k = 0 gives
            // about 0.97 and k = 17 about 0.03.
            AG.setBrush(Col(PanPaletteColor(PanColorScheme(), 1 - (k + 0.5) / 18)));
            // Segments overlap by 0.6 so antialiasing leaves no seams between them; the minimum
            // keeps the last one from passing the bar's bottom.
            AG.drawRect(QRectF(bar.left(), bar.top() + k * seg, bar.width(), std::min(seg + 0.6, bar.bottom() - (bar.top() + k * seg))));
        }
        Outline(AG, bar, c.SpectrumFrame);
    }

    // 6. Band-plan strip.
    std::int64_t bandStart = 0, bandEnd = 0;
    QString bandName, bandTitle;
    QList<Model::RigControl::TBandPlanSegment> segments;
    // The middle of the view decides the band, so a view panned away from the tuned frequency
    // shows the plan of what is on screen. The active frequency is tried only if that middle lies
    // in no band.
    bool band = Model::RigControl::GetBandPlanForFreq((view.StartHz + view.EndHz) / 2, priv.OperatorClass, bandStart,
                                                      bandEnd, bandName, bandTitle, segments);
    if (!band)
        band = Model::RigControl::GetBandPlanForFreq(active, priv.OperatorClass, bandStart, bandEnd, bandName,
                                                     bandTitle, segments);
    // Strict comparisons: a band that merely touches the edge of the view has nothing to show.
    if (band && view.StartHz < bandEnd && bandStart < view.EndHz) {
        const QRectF T(QPointF(S.left(), S.top() + 1), QPointF(S.right(), S.top() + 14));
        const std::uint32_t outOfBand = light ? 0x38DC2626 : 0x507F1D1D;
        AG.setPen(Qt::NoPen);
        if (view.StartHz < bandStart)
            AG.fillRect(QRectF(QPointF(S.left(), T.top()), QPointF(clampS(x(bandStart)), T.bottom())), Col(outOfBand));
        if (bandEnd < view.EndHz)
            AG.fillRect(QRectF(QPointF(clampS(x(bandEnd)), T.top()), QPointF(S.right(), T.bottom())), Col(outOfBand));
        const QFont bandFont = UiFont(7.6, true);
        const QString bandLabel = priv.ClassLabel + QStringLiteral(" ") + bandName;
        // Right edge of the band label box: 3 units of inset, the text, and 12 of padding, 6 on
        // each side once centred. Segment texts must start beyond it.
        const double labelEnd = S.left() + 3 + Width(bandFont, bandLabel) + 12;
        for (int i = 0; i < segments.size(); ++i) {
            const auto& s = segments[i];
            const double x0 = clampS(x(s.StartHz)), x1 = clampS(x(s.EndHz));
            // Besides slivers this drops segments wholly outside the view, since both their ends
            // clamp to the same edge.
            if (x1 <= x0 + 2)
                continue;
            const TPanSegmentColors sc = PanSegmentColors(s.Kind, light);
            AG.fillRect(QRectF(QPointF(x0, T.top()), QPointF(x1, T.bottom())), Col(sc.Fill));
            if (i > 0)
                Line(AG, QPointF(x0, T.top()), QPointF(x0, T.bottom()), WithAlpha(sc.Text, 0x66), 1);
            const QString label = s.Kind == Model::RigControl::bpsRestricted
                                      ? QStringLiteral("NO TX (") + s.ShortLabel + QStringLiteral(")")
                                      : s.ShortLabel;
            // The box for the text starts right of the band label even when the segment begins
            // under it. For a segment ending before that point the width is negative, so both
            // tests below fail and no text is drawn.
            const QRectF lr(QPointF(std::max(x0, labelEnd + 4), T.top()), QPointF(x1, T.bottom()));
            if (lr.width() > Width(bandFont, label) + 8)
                Text(AG, lr, label, bandFont, Col(sc.Text), Qt::AlignHCenter);
            else if (lr.width() > 28)
                Text(AG, lr, s.ShortLabel, bandFont, Col(sc.Text), Qt::AlignHCenter);
        }
        // Drawn after the segments so that it covers those running beneath it. Blue means the
        // operator may transmit here, red that he may not.
        const QRectF box(QPointF(S.left() + 3, T.top() + 0.5), QPointF(labelEnd, T.bottom() - 0.5));
        if (priv.IsAllowed)
            RoundedBox(AG, box, 3, 0xDD0F172A, 0xFF38BDF8, 1);
        else
            RoundedBox(AG, box, 3, 0xEE7F1D1D, 0xFFF87171, 1);
        Text(AG, box, bandLabel, bandFont, Qt::white, Qt::AlignHCenter);
    }

    // 7. Frequency axis.
    AG.fillRect(A, Col(c.AxisFill));
    Outline(AG, A, c.AxisBorder);
    const std::int64_t step = ChoosePanScaleStepHz(view.SpanHz, P.width());
    const QFont axisFont = MonoFont(8.5, true);
    // The grid line starts at top + 14 to leave the band strip clear, and each label is centred in
    // a box 76 wide around its tick.
    for (const std::int64_t tick : PanScaleTicks(view, step, P)) {
        const double tx = x(tick);
        Line(AG, QPointF(tx, S.top() + 14), QPointF(tx, S.bottom()), Col(c.GridLine), 1);
        Line(AG, QPointF(tx, A.top()), QPointF(tx, A.top() + 4), Col(c.ScaleText), 1);
        Line(AG, QPointF(tx, A.bottom() - 3), QPointF(tx, A.bottom()), Col(c.ScaleText), 1);
        Text(AG, QRectF(QPointF(tx - 38, A.top() + 2), QPointF(tx + 38, A.bottom() - 2)),
             FormatPanScaleMHz(tick, step), axisFont, Col(c.AxisText), Qt::AlignHCenter);
    }

    // 8. Waterfall, drawn 1:1 on device pixels when it fits them.
    if (W.width() > 16 && W.height() > 8) {
        const QRectF ws = SnapToDevicePixels(W, scale);
        // This has to come before the size comparison below, as it may replace FWaterfallBmp. The
        // lower limits apply to small cards too: a waterfall 200 device pixels wide still gets a
        // 256-pixel bitmap.
        EnsureWaterfallBitmap(int(ClampLo<std::int64_t>(RoundHalfEven(ws.width() * scale), 256, kWfMaxWidth)),
                              int(ClampLo<std::int64_t>(RoundHalfEven(ws.height() * scale), 64, kWfHistoryRows)));
        // A difference of up to 1.5 pixels counts as a match and is drawn without smoothing, which
        // keeps rows crisp. The 200-pixel waterfall with its 256-pixel bitmap differs by 56 and is
        // smoothed.
        const bool fast = std::fabs(ws.width() * scale - FWaterfallBmp.width()) <= 1.5 &&
                          std::fabs(ws.height() * scale - FWaterfallBmp.height()) <= 1.5;
        AG.setRenderHint(QPainter::SmoothPixmapTransform, !fast);
        AG.drawImage(ws, FWaterfallBmp);
        AG.setRenderHint(QPainter::SmoothPixmapTransform, false);
        Outline(AG, W, c.SpectrumFrame);
    }

    const bool warn = !priv.IsAllowed;
    // 9. Receive passband.
    if (view.Contains(active)) {
        const QRectF pb =
            PanPassbandRect(PanPassbandHz(snap.GetActiveMode(), active, snap.PassbandHz), active, view, P, S);
        // Red while transmitting, and also whenever the privileges do not allow transmitting, even
        // on receive.
        AG.fillRect(pb, Col(snap.IsTransmitting || warn ? 0x4CEF4444 : c.PassbandFill));
    }
    // 10. Trace.
    if (FPanFrame.BinsDb && FPanFrame.BinsDb->size() > 15)
        PaintTrace(AG, S, scale, c, range, peaksShown);
    // 11. Peak markers.
    if (peaksShown) {
        for (const auto& peak : FPanFrame.Peaks) {
            if (!view.Contains(peak.FreqHz))
                continue;
            const double px = x(peak.FreqHz);
            // The diamond floats 6 above its level but its centre stays at least 20 below the top.
            // Its half height of 3.5 then leaves the tip at 16.5, clear of the 14-unit band strip.
            const double py = std::max(S.top() + 20, PanLevelToY(peak.DbFs, range, FPanSensitivityPct, S) - 6);
            const QPolygonF diamond{QPointF(px, py - 3.5), QPointF(px + 3.5, py), QPointF(px, py + 3.5),
                                    QPointF(px - 3.5, py)};
            AG.setPen(QPen(Col(c.PeakMarkerBorder), 1));
            AG.setBrush(Col(c.PeakMarkerFill));
            AG.drawPolygon(diamond);
            AG.setBrush(Qt::NoBrush);
        }
    }
    // The privilege warning's and the status box's places, which the labels keep clear of.
    const QFont warnFont = UiFont(8.2, true);
    const QString warnText = warn ? PanWarningText(priv) : QString();
    // Measured here although the box is drawn later: the spot labels need its width to find their
    // starting lane, and the box must still end up on top of them.
    const double warnWidth = warn ? PanWarningBoxWidth(S, Width(warnFont, warnText)) : 0;
    const QFont statusFont = MonoFont(8.2, true);
    const QString statusText =
        PanStatusText(FPanFrame, PanAdapterSuffix(AContext.AdapterConfig), FPanSensitivityPct);
    const QRectF statusBox = PanStatusBox(S, Width(statusFont, statusText));
    // 12. Spot labels.
    FPanSpotLabels.clear();
    // The list was emptied just before, so hiding peaks or having no spots leaves no labels from
    // an earlier paint behind.
    if (peaksShown && AContext.Spots && !AContext.Spots->empty())
        PaintSpotLabels(AG, *AContext.Spots, view, l, PanSpotLaneStart(S, warn, warnWidth), statusBox.left(), light);
    // 13. Second VFO marker.
    const TPanSecondMarker second = PanSecondMarker(snap, view, P, S, light);
    if (second.Visible) {
        Line(AG, QPointF(second.X, S.top() + 13), QPointF(second.X, S.bottom()), Col(second.Line), 1.4);
        Line(AG, QPointF(second.X, W.top()), QPointF(second.X, W.bottom()), Col(second.Line), 1.4);
        RoundedBox(AG, second.LabelBox, 3, second.Fill, second.Outline, 1);
        Text(AG, second.LabelBox, second.Label, UiFont(7.8, true), Col(second.Text), Qt::AlignHCenter);
    }
    // 14. Main VFO marker.
    if (view.Contains(active)) {
        const double mx = x(active);
        const QColor mc = Col(snap.IsTransmitting || warn ? 0xFFEF4444 : c.VfoMarker);
        // Painted after the second marker, so it stays visible where the two coincide. Both
        // transmitting and a warning turn it red, but only a warning makes it thicker.
        Line(AG, QPointF(mx, S.top() + 1), QPointF(mx, S.bottom()), mc, warn ? 2.4 : 2);
        Line(AG, QPointF(mx, W.top()), QPointF(mx, W.bottom()), mc, warn ? 2.4 : 2);
    }
    // 15. Privilege warning.
    if (warn) {
        // Uses the warnWidth already given to the spot lanes; a different width here would let
        // labels run under the box.
        const QRectF box(QPointF(S.left() + 6, S.top() + 16), QPointF(S.left() + 6 + warnWidth, S.top() + 31));
        RoundedBox(AG, box, 4, 0xEE7F1D1D, 0xFFF87171, 1.4);
        FittedText(AG, box, warnText, warnFont, Qt::white);
    }
    // 16. Status box.
    {
        const QFont& f = statusFont;
        const QString& text = statusText;
        const QRectF& box = statusBox;
        // An overload takes the red box in both light and dark schemes; otherwise the fill follows
        // the scheme.
        if (FPanFrame.OverloadWarning) {
            RoundedBox(AG, box, 4, 0xEE991B1B, 0xFFF87171, 1);
            FittedText(AG, box, text, f, Qt::white);
        } else {
            RoundedBox(AG, box, 4, light ? 0xEEFFFFFF : 0xCC0F172A, c.AxisBorder, 1);
            FittedText(AG, box, text, f, Col(c.AxisText));
        }
    }
    // 17. Hover read-out.
    const TPanHoverState& hover = AContext.Hover;
    // Both plot edges count as inside. A pointer beyond them, over the dB scale for instance, gets
    // no read-out.
    if (hover.Active && P.left() <= hover.X && hover.X <= P.right()) {
        const QColor lc = Col(hover.Snapped ? 0xCC10B981 : light ? 0xAA334155 : 0x9994A3B8);
        Line(AG, QPointF(hover.X, S.top() + 13), QPointF(hover.X, S.bottom()), lc, 1.1);
        Line(AG, QPointF(hover.X, W.top()), QPointF(hover.X, W.bottom()), lc, 1.1);
        const QFont f1 = MonoFont(8.8, true);
        // The spot's call is outside text: without control characters, and a call
        // too long for the plot is cut so the box stays inside it.
        QString call = Model::PanSpots::SpotLabelText(hover.SpotCall);
        // A call made up entirely of removed characters would look like no spot at all, so a
        // question mark takes its place.
        if (call.isEmpty() && !hover.SpotCall.isEmpty())
            call = QStringLiteral("?");
        // Room left for the call: the plot width less 40 for margins and less the line with empty
        // brackets. A plot of 300 and a line of 180 leave 80. The cut below never goes under 20,
        // so a narrow plot still shows something.
        const double room = P.width() - 40 - Width(f1, PanHoverFreqLine(hover.FreqHz, QStringLiteral("[]"), true));
        if (!call.isEmpty())
            call = QFontMetricsF(f1).elidedText(call, Qt::ElideRight, std::max(room, 20.0));
        const QString first = PanHoverFreqLine(hover.FreqHz, call, hover.Snapped);
        const QString second =
            PanHoverHintLine(snap.IsVfoBActive(), AContext.TuneSnapHz, AContext.TuneStepLabel);
        // Both lines are measured in the larger font f1, though the second is drawn at 7.6, so the
        // box is wide enough for either.
        const QRectF box = PanHoverBox(hover.X, hover.Y, std::max(Width(f1, first), Width(f1, second)), P, S);
        RoundedBox(AG, box, 4, 0xEE0F172A, hover.Snapped ? 0xFF34D399 : c.Accent, 1.2);
        Text(AG, QRectF(QPointF(box.left() + 6, box.top() + 2), QPointF(box.right() - 6, box.top() + 17)), first, f1,
             Col(hover.Snapped ? 0xFF6EE7B7 : 0xFFF8FAFC), Qt::AlignLeft);
        Text(AG, QRectF(QPointF(box.left() + 6, box.top() + 16), QPointF(box.right() - 6, box.top() + 30)), second,
             MonoFont(7.6, true), Col(0xFF94A3B8), Qt::AlignLeft);
    }
    AG.restore();
}

} // namespace View::RigControl
