/*
 * Paints a rig face with two VFO rows and can repaint a small part of it cheaply. PaintGlassVfo
 * computes the layout from the full rectangle, whatever part is exposed, then draws the box,
 * header, chip row, VFO rows, bottom strip, filter panel and badges in that order, skipping
 * text-bearing parts outside the exposed area. The face widget and its patch share this routine,
 * the patch by shifting the painter into the face's coordinates, so both follow the same layout.
 * Text widths are shared through a static cache, and the face hands the paint result, with the
 * layout and the auto-mode pill's place, to OnPainted.
 */
#include "View.GlassVfo.h"

#include "Model.Numbers.h"
#include "Model.RigControl.BandPlan.h"
#include "Theme.Manager.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLineF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace View::GlassVfo {

using namespace Model::GlassVfo;
using Model::Numbers::ClampLo;
using Model::RigControl::TBandPlanSegment;
using Model::Theme::TAlphaColor;
using Model::Theme::TChipColors;
using Theme::Manager::MonoFont;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;

namespace {

QRectF Span(double ALeft, double ATop, double ARight, double ABottom)
{
    return QRectF(QPointF(ALeft, ATop), QPointF(ARight, ABottom));
}

// Pills are sized and fitted by their text's width on every repaint, and the same few
// texts come back: measuring (text shaping) is the costly part, so widths are kept.
// Painting runs on the main thread only.
double TextWidth(const QString& AText, double ASize)
{
    static QHash<QString, double> widths;
    // The key holds text and size but no font: the widths are those of the bold UI font, so
    // monospaced text must not be measured through here.
    QString key = AText;
    key += QChar(0x1F);
    key += QString::number(ASize);
    if (const auto it = widths.constFind(key); it != widths.constEnd())
        return *it;
    // Banner and warning texts vary, so the cache is bounded: at 512 entries it starts over empty,
    // and the texts still in use are measured once more.
    if (widths.size() >= 512)
        widths.clear();
    const double w = QFontMetricsF(UiFont(ASize, true)).horizontalAdvance(AText);
    widths.insert(key, w);
    return w;
}

using TShown = std::function<bool(const QRectF&)>;

// Whether every corner of ARect lies inside the rounded box ABox (corner radius
// ARadius), at least AMargin clear of its edge.
bool InsideRoundedBox(const QRectF& ARect, const QRectF& ABox, double ARadius, double AMargin)
{
    // In a box smaller than two radii the clamp ranges below would be inverted, which std::clamp
    // does not allow.
    if (ABox.width() < 2 * ARadius || ABox.height() < 2 * ARadius)
        return false;
    const auto inside = [&](QPointF P) {
        // c is the nearest point of the box shrunk by the radius on each side; the distance to it
        // is held against the radius less the margin. With a box of 100 by 50 at the origin,
        // radius 8 and margin 2.5, (3, 25) maps to (8, 25) at distance 5 and passes, while (2, 25)
        // at distance 6 does not.
        const QPointF c(std::clamp(P.x(), ABox.left() + ARadius, ABox.right() - ARadius),
                        std::clamp(P.y(), ABox.top() + ARadius, ABox.bottom() - ARadius));
        return QLineF(P, c).length() <= ARadius - AMargin;
    };
    // The area that passes the test is convex, so four corners inside put the whole rectangle
    // inside.
    return inside(ARect.topLeft()) && inside(ARect.topRight()) && inside(ARect.bottomLeft()) &&
           inside(ARect.bottomRight());
}

// The gradient runs straight down the box. The outline is centred on the edge, so half of AWidth
// lies outside ARect.
void GradientBox(QPainter& APainter, const QRectF& ARect, double ARadius, TAlphaColor ATop, TAlphaColor ABottom,
                 TAlphaColor ABorder, double AWidth)
{
    QLinearGradient fill(ARect.topLeft(), ARect.bottomLeft());
    fill.setColorAt(0, ToQColor(ATop));
    fill.setColorAt(1, ToQColor(ABottom));
    APainter.setBrush(fill);
    APainter.setPen(QPen(ToQColor(ABorder), AWidth));
    APainter.drawRoundedRect(ARect, ARadius, ARadius);
}

void SolidBox(QPainter& APainter, const QRectF& ARect, double ARadius, TAlphaColor AFill)
{
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ToQColor(AFill));
    APainter.drawRoundedRect(ARect, ARadius, ARadius);
}

// Flat caps end the line exactly at its points; Qt's default square cap would add half the width
// at both ends, 1.2 for a marker 2.4 wide.
void Line(QPainter& APainter, QPointF AFrom, QPointF ATo, TAlphaColor AColor, double AWidth)
{
    APainter.setPen(QPen(ToQColor(AColor), AWidth, Qt::SolidLine, Qt::FlatCap));
    APainter.drawLine(AFrom, ATo);
}

void Text(QPainter& APainter, const QRectF& ARect, const QString& AText, const QFont& AFont, TAlphaColor AColor,
          Qt::Alignment AAlign)
{
    APainter.setFont(AFont);
    APainter.setPen(ToQColor(AColor));
    APainter.drawText(ARect, int(AAlign) | Qt::TextSingleLine, AText);
}

// A left-aligned text cut with an ellipsis where it would run past ARect.
void ElidedText(QPainter& APainter, const QRectF& ARect, const QString& AText, double ASize, TAlphaColor AColor)
{
    if (ARect.width() <= 4)
        return;
    const QFont font = UiFont(ASize, true);
    const QString shown = QFontMetricsF(font).elidedText(AText, Qt::ElideRight, ARect.width());
    Text(APainter, ARect, shown, font, AColor, Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- the VFO rows

void DrawVfoRow(QPainter& APainter, const QRectF& ARect, const TVfoRowInput& ARow)
{
    const TVfoRowColors c = VfoRowColors(ARow);
    // MeasureGlassText is handed to the layout so that it can measure texts with the same font
    // families and weight as the drawing below.
    const TVfoRowLayout v = ComputeVfoRowLayout(ARect, ARow.IsA, ARow.Hovered, MeasureGlassText);

    GradientBox(APainter, ARect, 6, c.FaceTop, c.FaceBottom, c.Border, c.BorderWidth);
    SolidBox(APainter, v.Accent, 2, c.Accent);
    DrawGlassPill(APainter, v.LabelPill, VfoLabelText(ARow, v.Small), c.Label, ARow.Active ? 8.6 : 8.2, 3.5);

    const TRolePills roles = VfoRolePills(ARow, v.Small);
    if (roles.Halves) {
        DrawGlassPill(APainter, v.RolePillLeft, roles.Whole.Text, roles.Whole.Colors, roles.Whole.FontSize, 3);
        DrawGlassPill(APainter, v.RolePillRight, roles.Right.Text, roles.Right.Colors, roles.Right.FontSize, 3);
    } else {
        DrawGlassPill(APainter, v.RolePill, roles.Whole.Text, roles.Whole.Colors, roles.Whole.FontSize, 3);
    }
    const QString mode = ARow.Mode.trimmed().isEmpty() ? QStringLiteral("USB") : ARow.Mode;
    DrawGlassPill(APainter, v.ModePill, mode, c.ModePill, ARow.Active ? 8.8 : 8.2, 3.5);
    DrawGlassPill(APainter, v.InfoPill, ARow.InfoText, c.InfoPill, 7.5, 3);

    // Digits: the MHz group right-aligned up to the Hz group, both on one
    // baseline whatever the fallback font's ascent.
    QFont big = MonoFont(v.BigSize, true);
    const QString mhz = MhzDigitsText(ARow.FreqHz);
    // Four MHz digits (1000 MHz and up) do not fit the "888.888" the sizes
    // were set from: that group alone is set smaller, clear of the label pill.
    const double mhzWidth = QFontMetricsF(big).horizontalAdvance(mhz);
    // With a rectangle 84 wide the room is 80; digits measuring 100 bring the size down to 0.8 of
    // BigSize.
    const double mhzRoom = v.MhzRect.width() - 4;
    if (mhzWidth > mhzRoom)
        big = MonoFont(v.BigSize * mhzRoom / mhzWidth, true);
    const QFontMetricsF bigMetrics(big);
    // Puts the middle of the font's height on the middle of the rectangle: with ascent 20 and
    // descent 6 the baseline lies 7 below the centre. The metrics are those of the font after any
    // shrinking.
    const double baseline = v.MhzRect.center().y() + (bigMetrics.ascent() - bigMetrics.descent()) / 2;
    APainter.setFont(big);
    APainter.setPen(ToQColor(c.Mhz));
    APainter.drawText(QPointF(v.MhzRect.right() - bigMetrics.horizontalAdvance(mhz), baseline), mhz);
    APainter.setFont(MonoFont(v.SmallSize, true));
    APainter.setPen(ToQColor(c.Hz));
    APainter.drawText(QPointF(v.HzRect.left(), baseline), HzDigitsText(ARow.FreqHz));
    if (!v.UnitRect.isEmpty())
        Text(APainter, v.UnitRect, QStringLiteral("MHz"), UiFont(v.UnitSize, true), c.Unit,
             Qt::AlignRight | Qt::AlignVCenter);

    if (ARow.Active || ARow.Hovered)
        SolidBox(APainter, StepMarkRect(v, ARect.bottom(), ARow.WheelStepHz), 1.2, c.StepMark);
    if (ARow.Hovered && v.Room >= 145)
        Text(APainter, v.HintRect, WheelHintText(ARow.WheelStepHz, ARow.Active, v.Room), UiFont(7.1, true),
             c.StepMark, Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- bottom strip and filter sketch

struct TSegmentLook
{
    TAlphaColor Fill;
    TAlphaColor Label;
};

TSegmentLook SegmentLook(Model::RigControl::TBandPlanSegmentKind AKind)
{
    using namespace Model::RigControl;
    // bpsAllModes shares the look after the switch with any value not listed, so a kind without a
    // case of its own is still drawn.
    switch (AKind) {
    case bpsRestricted:
        return {0x66991B1B, 0xFFFCA5A5};
    case bpsCwOnly:
        return {0x5506B6D4, 0xFF67E8F9};
    case bpsCwData:
        return {0x558B5CF6, 0xFFC4B5FD};
    case bpsChannelized:
        return {0x5514B8A6, 0xFF99F6E4};
    case bpsAllModes:
        break;
    }
    return {0x4810B981, 0xFF6EE7B7};
}

void DrawBandPlanStrip(QPainter& APainter, const QRectF& AStrip, const TGlassVfoView& AView)
{
    const auto& s = AView.Snap;
    std::int64_t low = 0, high = 0;
    QString name, title;
    QList<TBandPlanSegment> segments;
    Model::RigControl::GetBandPlanForFreq(s.GetActiveFreqHz(), AView.Verdict.OperatorClass, low, high, name, title,
                                          segments);
    // At least 1000 Hz, so a band range that comes back empty or inverted cannot lead to a
    // division by zero below.
    const double span = double(std::max<std::int64_t>(1000, high - low));
    const double left = AStrip.left(), top = AStrip.top(), bottom = AStrip.bottom(), width = AStrip.width();
    // Maps a frequency to a pixel, two pixels in from both ends; one beyond the band lands on its
    // edge. On a strip 204 wide for 14000000 to 14350000 Hz, 14175000 is fraction 0.5 and so left
    // + 102.
    const auto x = [&](double AFreq) { return left + 2 + ClampLo((AFreq - double(low)) / span, 0.0, 1.0) * (width - 4); };

    APainter.setPen(QPen(ToQColor(0xFF334155), 1));
    APainter.setBrush(ToQColor(0xFF050A14));
    APainter.drawRoundedRect(AStrip, 3.5, 3.5);

    const QFont labelFont = UiFont(7.2, true);
    const QFontMetricsF labelMetrics(labelFont);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const TBandPlanSegment& seg = segments[i];
        const double x0 = x(double(seg.StartHz)), x1 = x(double(seg.EndHz));
        if (!(x0 <= x1 - 2))
            continue;
        const TSegmentLook look = SegmentLook(seg.Kind);
        const QRectF r = Span(x0, top + 1.5, x1, bottom - 1.5);
        APainter.fillRect(r, ToQColor(look.Fill));
        if (i > 0)
            Line(APainter, QPointF(x0, r.top()), QPointF(x0, r.bottom()), 0x66475569, 1);
        if (r.width() > labelMetrics.horizontalAdvance(seg.ShortLabel) + 6)
            Text(APainter, r, seg.ShortLabel, labelFont, look.Label, Qt::AlignCenter);
    }

    // The inactive VFO is marked when it lies in this band. Its colour changes when split is on
    // and the transmitting VFO is not the active one: with A active and TX on B the comparison is
    // true != false.
    const std::int64_t other = s.GetInactiveFreqHz();
    if (low <= other && other <= high) {
        const bool splitAway = s.SplitEnabled && s.IsTxOnVfoB() != s.IsVfoBActive();
        Line(APainter, QPointF(x(double(other)), top - 1.5), QPointF(x(double(other)), bottom + 1.5),
             splitAway ? 0xFFF59E0B : 0xFF38BDF8, 2);
    }
    // Held between 0.01 and 0.99 to keep this wider marker off the strip's rounded ends: at a
    // width of 204 it stays from left + 4 to left + 200. Drawn last, it covers the other marker
    // where they meet.
    const double at =
        left + 2 + ClampLo((double(s.GetActiveFreqHz()) - double(low)) / span, 0.01, 0.99) * (width - 4);
    Line(APainter, QPointF(at, top - 2), QPointF(at, bottom + 2), 0xFFFFFFFF, 2.4);
}

void DrawBottomStrip(QPainter& APainter, const QRectF& AStrip, const TGlassVfoView& AView)
{
    if (!(AStrip.width() > 90 && AStrip.height() >= 11))
        return;
    // One message at a time: a banner hides the no-transmit warning, and either of them hides the
    // band plan.
    if (!AView.Banner.isEmpty()) {
        DrawGlassPill(APainter, AStrip, AView.Banner, BannerColors(AView.Banner), 8.4, 3.5);
        return;
    }
    if (!AView.Verdict.IsAllowed) {
        DrawGlassPill(APainter, AStrip, QStringLiteral("! ") + AView.Verdict.WarningDetail,
                      {0xCC7F1D1D, 0xFFF87171, 0xFFFEE2E2}, 8, 3.5);
        return;
    }
    DrawBandPlanStrip(APainter, AStrip, AView);
}

void DrawFilterPanel(QPainter& APainter, const QRectF& APanel, const TGlassVfoView& AView)
{
    if (!(APanel.width() > 96 && APanel.height() > 56))
        return;
    const bool allowed = AView.Verdict.IsAllowed;
    const auto& s = AView.Snap;
    const double left = APanel.left(), top = APanel.top(), right = APanel.right(), bottom = APanel.bottom();
    const double cx = APanel.center().x(), width = APanel.width();

    APainter.setPen(QPen(ToQColor(allowed ? 0xFF1E3A8A : 0xFF991B1B), 1));
    APainter.setBrush(ToQColor(0xFF050A14));
    APainter.drawRoundedRect(APanel, 6, 6);
    Text(APainter, Span(left + 4, top + 3, right - 4, top + 18), QStringLiteral("IF %1 Hz").arg(s.PassbandHz),
         UiFont(width < 135 ? 8 : 8.6, true), 0xFF93C5FD, Qt::AlignCenter);

    // Leaves 17 pixels under the axis for the mode and pitch caption drawn at the end.
    const double base = bottom - 17;
    Line(APainter, QPointF(cx, top + 19), QPointF(cx, base), 0xFF475569, 1);
    Line(APainter, QPointF(left + 8, base), QPointF(right - 8, base), 0xFF475569, 1);

    // The passband on a logarithmic scale where 16000 Hz would give 1. The floor of 200 Hz also
    // keeps the logarithm defined for a passband of 0. So 2400 Hz yields ln 16 / ln 106.6667,
    // about 0.59, while 200 Hz yields about 0.06 and is raised to 0.14.
    const double r = ClampLo(std::log(std::max(200.0, double(s.PassbandHz)) / 150.0) / std::log(106.6667), 0.14, 0.88);
    // The top comes out narrower than the base, which gives the sloping sides: a panel 146 wide at
    // 2400 Hz has a top of about 48 and a base of about 71.
    const double topWidth = (width - 26) * r * 0.68;
    const double baseWidth = (width - 16) * std::min(0.95, 0.92 * r);
    const QPolygonF shape({QPointF(cx - baseWidth / 2, base), QPointF(cx - topWidth / 2, top + 22),
                           QPointF(cx + topWidth / 2, top + 22), QPointF(cx + baseWidth / 2, base)});
    APainter.setPen(QPen(ToQColor(allowed ? 0xFF38BDF8 : 0xFFF87171), 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    APainter.setBrush(ToQColor(allowed ? 0x552563EB : 0x55DC2626));
    APainter.drawPolygon(shape);

    Text(APainter, Span(left + 4, base + 1, right - 4, bottom - 2),
         QStringLiteral("%1 • %2 Hz").arg(s.GetActiveMode()).arg(s.CwPitchHz), UiFont(8, true), 0xFF94A3B8,
         Qt::AlignCenter);
}

// ---- header and chip row

// AShown tells which parts lie in the exposed area; the others are not drawn.
void DrawHeader(QPainter& APainter, const TGlassLayout& AG, const TGlassVfoView& AView, const TShown& AShown)
{
    const THeaderTexts h = HeaderTexts(AView.Snap, AG.Compact);
    const TChipColors blue{0xFF172554, 0xFF60A5FA, 0xFFDBEAFE};
    const TChipColors engine{0xFF1E293B, 0xFF475569, 0xFF94A3B8};
    const TChipColors info{0xFF1E293B, 0xFF475569, 0xFFE2E8F0};
    // Exposure is tested before DrawGlassPill, because that call measures and shapes the text.
    const auto pill = [&](const QRectF& ARect, const QString& AText, const TChipColors& AColors, double ASize) {
        if (AShown(ARect))
            DrawGlassPill(APainter, ARect, AText, AColors, ASize, 4.5);
    };
    pill(AG.StatePill, h.State, h.StateColors, 8.8);
    if (AG.Compact) {
        pill(AG.LinkPill, h.Link, h.LinkIsBlue ? blue : engine, h.LinkIsBlue ? 8.4 : 8.2);
        if (!AG.AntennaPill.isEmpty())
            pill(AG.AntennaPill, h.Antenna, info, 8.2);
    } else {
        pill(AG.AntennaPill, h.Antenna, info, 8.6);
        pill(AG.MiddlePill, h.Middle, h.MiddleColors, 8.6);
        pill(AG.LinkPill, h.Link, h.LinkIsBlue ? blue : engine, 8.6);
    }
    if (AShown(AG.StatusText))
        ElidedText(APainter, AG.StatusText, h.Status, AG.Compact ? 9.8 : 10.8, h.StatusError ? 0xFFFCA5A5 : 0xFF93C5FD);
}

// The chip row's pills; returns where the auto-mode pill is, drawn or not.
QRectF DrawChipRow(QPainter& APainter, const TGlassLayout& AG, const TGlassVfoView& AView, const TShown& AShown)
{
    const auto& s = AView.Snap;
    const auto& p = AView.Verdict;
    const double top = AG.ChipTop, bottom = AG.ChipBottom, rl = AG.ChipRowEnd;
    const auto pill = [&](const QRectF& ARect, const QString& AText, const TChipColors& AColors, double ASize) {
        if (AShown(ARect))
            DrawGlassPill(APainter, ARect, AText, AColors, ASize, 4.5);
    };
    const QString band = s.GetBandName();
    pill(AG.BandChip, band, BandChipColors(p, band), 8.6);
    pill(AG.StepPill, StepBadgeText(AView, AG.Narrow),
         StepBadgeColors(AView.Hover == vhtStepBadge, AView.TuneSnapHz != 0), 8.2);
    // x is the left edge of the next pill. It advances even when AShown keeps a pill from being
    // drawn, so positions stay the same in a partial repaint.
    double x = AG.ChipRowStart;

    if (p.IsAllowed) {
        // The chip of an allowed class is shown at full width or left out; in that case x stays
        // and the auto-mode pill can take its place.
        const double width = std::max(46.0, TextWidth(p.ClassLabel, 8.2) + 12);
        if (x + width <= rl) {
            pill(Span(x, top, x + width, bottom), p.ClassLabel, ClassChipColors(true), 8.2);
            x += width + 4;
        }
    } else {
        const QString text =
            AG.Compact ? QStringLiteral("! NO TX") : QStringLiteral("! NO TX • ") + p.ClassLabel;
        // The warning is squeezed where the allowed chip would be dropped: with 70 left in the row
        // and a text 100 wide it takes min(70, 112) = 70, and DrawGlassPill then shrinks the text.
        const double width = std::min(std::max(50.0, rl - x), std::max(58.0, TextWidth(text, 8.2) + 12));
        if (rl >= x + 44) {
            pill(Span(x, top, x + width, bottom), text, ClassChipColors(false), 8.2);
            x += width + 4;
        }
    }

    QRectF autoPill;
    const QString autoText = AG.Compact ? AView.AutoModeTextCompact : AView.AutoModeText;
    // With less than 52 left in the row the pill is left out, and the function returns an empty
    // rectangle.
    if (rl >= x + 52) {
        const double width = std::min(std::max(56.0, TextWidth(autoText, 8) + 12), rl - x);
        autoPill = Span(x, top, x + width, bottom);
        if (AShown(autoPill))
            DrawGlassPill(APainter, autoPill, autoText,
                          AutoModeBadgeColors(AView.FollowBandConventions, AView.AutoModeOverride,
                                              AView.Hover == vhtAutoModeBadge),
                          8, 4.5);
        x = autoPill.right() + 4;
    }

    const QString repeater = s.GetRepeaterBadgeText(AG.Compact);
    if (!repeater.isEmpty() && rl >= x + 46) {
        const double width = std::min(rl - x, std::max(48.0, TextWidth(repeater, 8) + 12));
        pill(Span(x, top, x + width, bottom), repeater, {0xFF064E3B, 0xFF2DD4BF, 0xFFCCFBF1}, 8);
    }
    return autoPill;
}

} // namespace

double MeasureGlassText(const QString& AText, double ASize, bool AMono)
{
    return QFontMetricsF(AMono ? MonoFont(ASize, true) : UiFont(ASize, true)).horizontalAdvance(AText);
}

void DrawGlassPill(QPainter& APainter, const QRectF& ARect, const QString& AText, const TChipColors& AColors,
                   double AFontSize, double ARadius)
{
    APainter.setPen(QPen(ToQColor(AColors.Border), 1));
    APainter.setBrush(ToQColor(AColors.Fill));
    APainter.drawRoundedRect(ARect, ARadius, ARadius);
    if (AText.isEmpty())
        return;
    double size = AFontSize;
    const double room = ARect.width() - 4;
    const double width = TextWidth(AText, size);
    // Shrinks in proportion, but not below 0.72 of the requested size. At 8.4 with a room of 60, a
    // text 75 wide gets 6.72; one 100 wide would need 5.04 and gets about 6.05, so a long text can
    // still be wider than the pill.
    if (width > room && room > 0)
        size = std::max(AFontSize * 0.72, size * room / width);
    Text(APainter, ARect, AText, UiFont(size, true), AColors.Text, Qt::AlignCenter);
}

// An empty AExposed means that everything is drawn. The returned layout and auto-mode pill
// describe the whole face in either case, so a partial repaint reports the same places as a full
// one.
TGlassPaintResult PaintGlassVfo(QPainter& APainter, const QRectF& ARect, const TGlassVfoView& AView,
                                const QRectF& AExposed)
{
    TGlassPaintResult out;
    out.Layout = ComputeGlassLayout(ARect);
    const TGlassLayout& g = out.Layout;
    const double L = g.Inner.left(), R = g.Inner.right();
    // Most of a repaint's time is text layout: a part outside the exposed area is skipped.
    const TShown shown = [&AExposed](const QRectF& APart) {
        return AExposed.isEmpty() || AExposed.intersects(APart);
    };

    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, true);
    APainter.setRenderHint(QPainter::TextAntialiasing, true);

    const TFaceColors face = FaceColors(AView.Verdict.IsAllowed, AView.Snap.IsTransmitting);
    // An exposed area clear of the outline can be filled as a plain rectangle. The gradient is
    // still anchored to the whole inner box, so its colours join those of the surrounding face.
    if (!AExposed.isEmpty() && InsideRoundedBox(AExposed, g.Inner, 8, face.BorderWidth + 1)) {
        // Only the box's inside is exposed: its gradient, without the rounded outline.
        QLinearGradient fill(g.Inner.topLeft(), g.Inner.bottomLeft());
        fill.setColorAt(0, ToQColor(face.Top));
        fill.setColorAt(1, ToQColor(face.Bottom));
        APainter.fillRect(AExposed, fill);
    } else {
        GradientBox(APainter, g.Inner, 8, face.Top, face.Bottom, face.Border, face.BorderWidth);
    }
    Line(APainter, QPointF(L + 8, g.SeparatorTop), QPointF(R - 8, g.SeparatorTop), 0xFF1E293B, 1);
    Line(APainter, QPointF(L + 8, g.SeparatorBottom), QPointF(R - 8, g.SeparatorBottom), 0xFF1E293B, 1);

    if (shown(QRectF(QPointF(L, g.Inner.top()), QPointF(R, g.SeparatorTop))))
        DrawHeader(APainter, g, AView, shown);
    // Called without an exposure test because its result is needed on each paint; it skips
    // unexposed pills itself.
    out.AutoModePill = DrawChipRow(APainter, g, AView, shown);
    if (shown(g.VfoA))
        DrawVfoRow(APainter, g.VfoA, VfoRowInput(AView, true));
    if (shown(g.VfoB))
        DrawVfoRow(APainter, g.VfoB, VfoRowInput(AView, false));
    if (shown(g.Strip))
        DrawBottomStrip(APainter, g.Strip, AView);
    if (g.Wide && shown(g.FilterPanel))
        DrawFilterPanel(APainter, g.FilterPanel, AView);

    const auto badges = FunctionBadges(AView.Snap, g.Compact);
    // Badges and rectangles are matched by index, so the layout has to supply a rectangle for each
    // badge.
    for (std::size_t i = 0; i < badges.size(); ++i)
        if (shown(g.Badges[i]))
            DrawGlassPill(APainter, g.Badges[i], badges[i].Text, FunctionBadgeColors(badges[i].On),
                          g.Compact ? 7.4 : 8.4, 4.5);
    APainter.restore();
    return out;
}

TGlassVfoDisplay::TGlassVfoDisplay(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("pnlRigGlassFace"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TGlassVfoDisplay::SetView(const TGlassVfoView& AView)
{
    FView = AView;
    update();
}

void TGlassVfoDisplay::paintEvent(QPaintEvent* AEvent)
{
    try {
        // With OnQueryView set, the view is fetched at paint time and the one stored by SetView is
        // not used.
        const TGlassVfoView view = OnQueryView ? OnQueryView() : FView;
        QPainter painter(this);
        const QRect exposed = AEvent ? AEvent->rect() : rect();
        // A full repaint is passed as an empty rectangle, which PaintGlassVfo takes as no
        // restriction, so the box is drawn with its outline.
        const TGlassPaintResult drawn =
            PaintGlassVfo(painter, QRectF(rect()), view, exposed.contains(rect()) ? QRectF() : QRectF(exposed));
        if (OnPainted)
            OnPainted(drawn);
    } catch (...) {
        // A fault while painting leaves the face as drawn so far.
    }
}

TGlassVfoPatch::TGlassVfoPatch(TGlassVfoDisplay* AFace) : QWidget(AFace), FFace(AFace)
{
    setObjectName(QStringLiteral("pnlRigGlassLinkPatch"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted: nothing under the patch is drawn for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

// Moves and shows the patch when it fits, else hides it and returns false. The margin of 2.5 meets
// PaintGlassVfo's own test for outlines up to 1.5 wide; the background is then filled as a plain
// rectangle with no corner left unpainted, which the opaque-paint attribute depends on.
bool TGlassVfoPatch::Place(const QRect& ARect, const TGlassLayout& ALayout)
{
    // The face's background is the rounded box of its inner rectangle: the patch lies
    // inside it, clear of its outline at its widest.
    if (ARect.isEmpty() || !InsideRoundedBox(QRectF(ARect), ALayout.Inner, 8, 2.5)) {
        hide();
        return false;
    }
    if (geometry() != ARect)
        setGeometry(ARect);
    if (isHidden())
        show();
    return true;
}

void TGlassVfoPatch::paintEvent(QPaintEvent* /*AEvent*/)
{
    try {
        QPainter painter(this);
        // Shifts the face's coordinates to the patch's: with the patch at (40, 12), the face's
        // point (45, 20) is painted at (5, 8). The layout thus comes from the face's rectangle,
        // and the patch's geometry serves as the exposed area.
        painter.translate(-QPointF(pos()));
        PaintGlassVfo(painter, QRectF(FFace->rect()), FFace->CurrentView(), QRectF(geometry()));
    } catch (...) {
        // A fault while painting leaves the patch as drawn so far.
    }
}

} // namespace View::GlassVfo
