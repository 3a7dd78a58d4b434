/*
 * Paints three cards (meters, signal and power history, solar weather) and provides a widget for
 * each. The Paint functions take all they show as arguments and get rectangles, font sizes and
 * colours from the model's geometry functions, so the code here mostly turns those into QPainter
 * calls. Each widget stores its last state and theme; SetState and SetDark end in update(), and
 * paintEvent later hands the stored values to the Paint function. The small drawing helpers leave
 * their pen, brush or font set on the painter, so code that follows one has to set its own. The
 * solar card also holds two child widgets, a button and a turning indicator, placed by hand on
 * resize.
 */
#include "View.RigCards.h"

#include "Model.Numbers.h"
#include "Theme.Manager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace View::RigCards {

using namespace Model::RigMeters;
using Model::Numbers::ClampLo;
using Model::SolarCard::TSolarServiceView;
using Model::SolarCard::TSolarWeatherReport;
using Theme::Manager::MonoFont;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;

namespace {

// The border is centred on the edge of ARect, so half of AWidth falls outside it. Callers that
// need the border kept inside have to inset the rectangle first, as DrawCard does.
void RoundedBox(QPainter& APainter, const QRectF& ARect, double ARadius, TAlphaColor AFill, TAlphaColor ABorder,
                double AWidth = 1)
{
    APainter.setPen(QPen(ToQColor(ABorder), AWidth));
    APainter.setBrush(ToQColor(AFill));
    APainter.drawRoundedRect(ARect, ARadius, ARadius);
}

void Text(QPainter& APainter, const QRectF& ARect, const QString& AText, const QFont& AFont, TAlphaColor AColor,
          Qt::Alignment AAlign)
{
    APainter.setFont(AFont);
    APainter.setPen(ToQColor(AColor));
    APainter.drawText(ARect, int(AAlign) | Qt::TextSingleLine, AText);
}

// Titles and footers that may outrun their room end in "…" instead of running
// under the legend or off the card.
void ElidedText(QPainter& APainter, const QRectF& ARect, const QString& AText, const QFont& AFont, TAlphaColor AColor,
                Qt::Alignment AAlign)
{
    Text(APainter, ARect, QFontMetricsF(AFont).elidedText(AText, Qt::ElideRight, ARect.width()), AFont, AColor, AAlign);
}

// A text centred in ARect whose font shrinks, down to AFloor, to fit ALimit.
void FittedText(QPainter& APainter, const QRectF& ARect, const QString& AText, bool AMono, bool ABold, double ASize,
                double AFloor, double ALimit, TAlphaColor AColor)
{
    // The text is measured once, at the full size, and FitFontSize derives the final size from
    // that width and ALimit; the result is not measured again.
    auto font = [AMono, ABold](double ASizeNow) { return AMono ? MonoFont(ASizeNow, ABold) : UiFont(ASizeNow, ABold); };
    const double width = QFontMetricsF(font(ASize)).horizontalAdvance(AText);
    Text(APainter, ARect, AText, font(FitFontSize(ASize, AFloor, width, ALimit)), AColor, Qt::AlignCenter);
}

// AFraction is a position along the gauge's scale, which GaugeAngleDeg turns into degrees. Since y
// grows downwards in Qt, angles run clockwise: 90 degrees at radius 10 gives the point 10 below
// the centre.
QPointF OnArc(const QPointF& ACentre, double ARadius, double AFraction)
{
    const double a = GaugeAngleDeg(AFraction) * std::numbers::pi / 180.0;
    return QPointF(ACentre.x() + ARadius * std::cos(a), ACentre.y() + ARadius * std::sin(a));
}

// The drawing order is the stacking order: segments, scale labels, peak tick, needle, hub, then
// the texts. The hub must follow the needle to cover its inner end.
void DrawArcGauge(QPainter& APainter, const QRectF& ATile, const TGaugeSpec& AGauge, bool AIsDark)
{
    const TMeterColors& c = MeterColors(AIsDark);
    const TArcGaugeGeometry g = ArcGaugeGeometry(ATile);
    RoundedBox(APainter, ATile, 7, c.TileFill, c.TileBorder);
    Text(APainter, g.TitleRect, AGauge.Title, UiFont(g.TitleFont, true), c.Title, Qt::AlignCenter);

    for (int i = 0; i < KGaugeSegments; ++i) {
        const TSegmentRole role = GaugeSegmentRole(i, AGauge.Needle, AGauge.RedStart);
        APainter.setPen(QPen(ToQColor(SegmentColor(role, AGauge.Color, AIsDark)), g.SegmentWidth, Qt::SolidLine,
                             Qt::FlatCap));
        // Each segment is a straight line over the first 78% of its slot, leaving 22% as the gap.
        // The flat cap matters here, as a round one would add half the pen width at both ends and
        // eat into the gap.
        APainter.drawLine(OnArc(g.Centre, g.Radius, double(i) / KGaugeSegments),
                          OnArc(g.Centre, g.Radius, (i + 0.78) / KGaugeSegments));
    }

    const int n = int(AGauge.Labels.size());
    for (int j : VisibleScaleLabels(n, g.Compact)) {
        // Spreads the labels evenly with the first at 0 and the last at 1: of five labels, j = 1
        // sits at 1 / 4 = 0.25. The division needs a scale of at least two labels.
        const double f = double(j) / (n - 1);
        const QPointF at = OnArc(g.Centre, g.LabelRadius, f);
        // The 30 by 14 box is centred on the arc point, so labels of different widths stay centred
        // on their scale position.
        Text(APainter, QRectF(at.x() - 15, at.y() - 7, 30, 14), AGauge.Labels.at(j), UiFont(g.LabelFont, true),
             f >= AGauge.RedStart ? KRed : c.Muted, Qt::AlignCenter);
    }

    // A peak at or below 0.02 of the scale gets no tick. A larger one is held to the scale's end
    // and drawn across the arc, from 5 inside its radius to 4 outside.
    if (AGauge.Peak > 0.02) {
        const double peak = ClampLo(AGauge.Peak, 0.0, 1.0);
        APainter.setPen(QPen(ToQColor(KPeakTick), 2.2, Qt::SolidLine, Qt::RoundCap));
        APainter.drawLine(OnArc(g.Centre, g.Radius - 5, peak), OnArc(g.Centre, g.Radius + 4, peak));
    }
    const double needle = ClampLo(AGauge.Needle, 0.0, 1.0);
    // The colour is chosen from the unclamped value while the position uses the clamped one: a
    // needle of 1.2 points at the end of the scale and is still compared with RedStart as 1.2.
    APainter.setPen(QPen(ToQColor(AGauge.Needle >= AGauge.RedStart ? KRed : c.Strong), g.NeedleWidth, Qt::SolidLine,
                         Qt::RoundCap));
    APainter.drawLine(g.Centre, OnArc(g.Centre, g.Radius - 3, needle));
    APainter.setPen(QPen(ToQColor(c.Strong), 1.4));
    APainter.setBrush(ToQColor(AGauge.Color));
    APainter.drawEllipse(g.Centre, g.HubRadius, g.HubRadius);

    FittedText(APainter, g.ValueRect, AGauge.Value, true, true, g.ValueFont, 7.6, g.TextLimit, c.Strong);
    // An empty average leaves its row blank; the value and footer keep their places.
    if (!AGauge.Average.isEmpty())
        FittedText(APainter, g.AverageRect, AGauge.Average, false, true, g.AverageFont, 6.8, g.TextLimit, c.Accent);
    FittedText(APainter, g.FooterRect, AGauge.Footer, false, false, g.FooterFont, 6.5, g.TextLimit, c.Muted);
}

void DrawSegmentBar(QPainter& APainter, const QRectF& ARow, const TBarSpec& ABar, bool AIsDark)
{
    const TMeterColors& c = MeterColors(AIsDark);
    const TSegmentBarGeometry g = SegmentBarGeometry(ARow);
    Text(APainter, g.LabelRect, ABar.Label, UiFont(g.LabelFont, true), c.BarLabel, Qt::AlignLeft | Qt::AlignVCenter);
    Text(APainter, g.ValueRect, ABar.Value, MonoFont(g.ValueFont, true), c.Strong, Qt::AlignRight | Qt::AlignVCenter);
    // Text() has just left its pen on the painter; without this line the segments would be
    // outlined in the value's colour.
    APainter.setPen(Qt::NoPen);
    for (int i = 0; i < g.Segments; ++i) {
        // The role depends on the segment's index, the bar's fraction and the two zone starts, so
        // one bar can show several colours; KGreen is the base colour handed to SegmentColor.
        const TSegmentRole role = BarSegmentRole(i, g.Segments, ABar.Fraction, ABar.AmberStart, ABar.RedStart);
        APainter.setBrush(ToQColor(SegmentColor(role, KGreen, AIsDark)));
        APainter.drawRoundedRect(SegmentRect(g, i), 2, 2);
    }
}

// Expects exactly four bars in the spec and four rows in the geometry, paired by index.
void DrawBarTile(QPainter& APainter, const QRectF& ATile, const TBarTileSpec& ASpec, bool AIsDark)
{
    const TMeterColors& c = MeterColors(AIsDark);
    const TBarTileGeometry g = BarTileGeometry(ATile);
    RoundedBox(APainter, ATile, 7, c.TileFill, c.TileBorder);
    Text(APainter, g.TitleRect, ASpec.Title, UiFont(g.TitleFont, true), c.Title, Qt::AlignCenter);
    for (int k = 0; k < 4; ++k)
        DrawSegmentBar(APainter, g.Rows[k], ASpec.Bars[k], AIsDark);
}

void DrawCard(QPainter& APainter, const QRectF& ARect, TAlphaColor AFill, TAlphaColor ABorder)
{
    // Nothing here turns antialiasing off again, so it holds for the rest of the card. That is why
    // the Paint functions call DrawCard before drawing anything else.
    APainter.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the one-pixel border on whole pixels: on a card 100 wide the edges
    // lie at 0.5 and 99.5, and the border covers 0 to 1 and 99 to 100.
    RoundedBox(APainter, ARect.adjusted(0.5, 0.5, -0.5, -0.5), 8, AFill, ABorder);
}

} // namespace

// The three smoothed values go to the gauges alone; the bar tiles are built from the snapshot as
// it is. Tiles 0 to 2 hold the gauges and 3 to 5 the bars.
void PaintMetersCard(QPainter& APainter, const QRectF& ARect, const TRigSnapshot& ASnap, double ASmoothSMeter,
                     double ASmoothPower, double ASmoothSwr, bool AIsDark)
{
    const TMeterColors& c = MeterColors(AIsDark);
    DrawCard(APainter, ARect, c.CardFill, c.CardBorder);
    const auto tiles = MetersTileRects(ARect);
    const auto gauges = BuildGaugeSpecs(ASnap, ASmoothSMeter, ASmoothPower, ASmoothSwr);
    const auto bars = BuildBarTiles(ASnap);
    for (int i = 0; i < 3; ++i)
        DrawArcGauge(APainter, tiles[i], gauges[i], AIsDark);
    for (int i = 0; i < 3; ++i)
        DrawBarTile(APainter, tiles[3 + i], bars[i], AIsDark);
}

void PaintChartCard(QPainter& APainter, const QRectF& ARect, const TRigSnapshot& ASnap,
                    const TChartHistory& AHistory, bool AIsDark)
{
    const TMeterColors& mc = MeterColors(AIsDark);
    const TChartColors& c = ChartColors(AIsDark);
    DrawCard(APainter, ARect, mc.CardFill, mc.CardBorder);
    const TChartLayout l = ChartLayout(ARect);
    ElidedText(APainter, l.TitleRect, l.Title, UiFont(l.TitleFont, true), c.Title, Qt::AlignLeft | Qt::AlignVCenter);
    Text(APainter, l.RxLegendRect, l.RxLegend, UiFont(l.LegendFont, true), c.Signal, Qt::AlignRight | Qt::AlignVCenter);
    Text(APainter, l.TxLegendRect, l.TxLegend, UiFont(l.LegendFont, true), c.Tx, Qt::AlignRight | Qt::AlignVCenter);
    // Without room for a plot the card ends with its title and legends; the footer is left out as
    // well.
    if (!l.HasPlot)
        return;

    RoundedBox(APainter, l.Plot, 6, c.PlotFill, c.Grid);
    for (int k = 0; k <= 6; ++k) {
        const double y = ChartGridY(l.Plot, k);
        // Set again on each pass because Text() replaces the pen with the label's colour. The loop
        // draws seven lines, so GridLabels needs seven entries.
        APainter.setPen(QPen(ToQColor(c.Grid), 1));
        APainter.drawLine(QPointF(l.Plot.left(), y), QPointF(l.Plot.right(), y));
        Text(APainter, ChartGridLabelRect(ARect, l.Plot, k), l.GridLabels.at(k), UiFont(l.GridLabelFont), c.Muted,
             Qt::AlignRight | Qt::AlignVCenter);
    }

    // The signal points are framed by the plot's two bottom corners, so the polygon closes along
    // the bottom edge and fills the area under the curve.
    QPolygonF trace;
    trace.reserve(KHistoryLength + 2);
    trace.append(l.Plot.bottomLeft());
    for (int i = 0; i < KHistoryLength; ++i)
        trace.append(ChartSignalPoint(l.Plot, i, AHistory.SignalDb[i]));
    trace.append(l.Plot.bottomRight());
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(ToQColor(c.SignalFill));
    APainter.drawPolygon(trace);
    APainter.setPen(QPen(ToQColor(c.Signal), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Skips the first corner, and the count stops short of the last, so the line follows the
    // signal and not the frame. With 3 history points the polygon would have 5, and indices 1 to 3
    // would be drawn.
    APainter.drawPolyline(trace.constData() + 1, KHistoryLength);

    APainter.setPen(QPen(ToQColor(c.Tx), 2, Qt::SolidLine, Qt::RoundCap));
    // Each segment joins points i - 1 and i, hence the start at 1. Drawing them one by one lets
    // the line break wherever ChartPowerSegmentDrawn rejects a pair.
    for (int i = 1; i < KHistoryLength; ++i)
        if (ChartPowerSegmentDrawn(AHistory.IsTx, i))
            APainter.drawLine(ChartPowerPoint(l.Plot, i - 1, AHistory.PowerPct[i - 1]),
                              ChartPowerPoint(l.Plot, i, AHistory.PowerPct[i]));

    ElidedText(APainter, l.FooterRect, ChartFooterText(ASnap, l.Size), MonoFont(l.FooterFont, true), c.Muted,
         Qt::AlignLeft | Qt::AlignVCenter);
}

void PaintSolarCard(QPainter& APainter, const QRectF& ARect, const TSolarWeatherReport& AReport,
                    const TSolarServiceView& AService, bool AIsDark)
{
    using namespace Model::SolarCard;
    const TSolarColors& c = SolarColors(AIsDark);
    DrawCard(APainter, ARect, c.CardFill, c.CardBorder);
    const TSolarCardLayout l = SolarCardLayout(ARect, AReport, AService);
    ElidedText(APainter, l.TitleRect, l.Title, UiFont(l.TitleFont, true), c.Title, Qt::AlignLeft | Qt::AlignVCenter);
    Text(APainter, l.CountdownRect, l.Countdown, MonoFont(l.CountdownFont, true), c.Muted,
         Qt::AlignRight | Qt::AlignVCenter);
    // Without a body the card shows its title and countdown alone, with no tiles, bands or footer.
    if (!l.HasBody)
        return;

    for (int i = 0; i < 6; ++i) {
        const QRectF& t = l.TileRects[i];
        RoundedBox(APainter, t, 5, c.TileFill, c.TileBorder);
        // The label and value boxes overlap slightly: in a tile 50 high the label spans 1 to 22
        // and the value 20 to 49. Text() paints no background, so neither box erases the other.
        Text(APainter, QRectF(QPointF(t.left(), t.top() + 1), QPointF(t.right(), t.top() + 0.44 * t.height())),
             l.Tiles[i].Label, UiFont(l.TileLabelFont, true), c.Muted, Qt::AlignCenter);
        Text(APainter, QRectF(QPointF(t.left(), t.top() + 0.4 * t.height()), QPointF(t.right(), t.bottom() - 1)),
             l.Tiles[i].Value, MonoFont(l.TileValueFont, true), ValueColor(l.Tiles[i].Color, AIsDark),
             Qt::AlignCenter);
    }

    if (l.HasBandRows) {
        for (std::size_t i = 0; i < l.Bands.size(); ++i) {
            const TSolarBandRow& row = l.Bands[i];
            Text(APainter, row.BandRect, row.Band, MonoFont(row.BandFont, true), c.Strong,
                 Qt::AlignLeft | Qt::AlignVCenter);
            // The layout's rows and the report's bands are paired by index, so both must keep the
            // same order and HfBands must be at least as long as l.Bands.
            const auto& band = AReport.HfBands[i];
            // Each entry joins a pill's rectangle, the report's condition and the layout's text.
            // The condition picks the colours and the text is what is drawn, so the layout can
            // word it differently without changing the colour. The pointers refer to l and
            // AReport, which outlive the loop.
            const std::pair<const QRectF*, std::pair<const QString*, const QString*>> pills[2] = {
                {&row.DayPill, {&band.DayCond, &row.DayText}}, {&row.NightPill, {&band.NightCond, &row.NightText}}};
            for (const auto& pill : pills) {
                const TPillColors colors = SolarConditionColors(*pill.second.first, AIsDark);
                RoundedBox(APainter, *pill.first, 4, colors.Fill, colors.Border);
                Text(APainter, *pill.first, *pill.second.second, UiFont(row.PillFont, true), colors.Text,
                     Qt::AlignCenter);
            }
        }
    }
    ElidedText(APainter, l.FooterRect, l.Footer, MonoFont(l.FooterFont, true), c.Muted, Qt::AlignLeft | Qt::AlignVCenter);
}

// ---- widgets

TMetersCard::TMetersCard(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("PnlMetersCard"));
}

void TMetersCard::SetState(const TRigSnapshot& ASnap, double ASmoothSMeter, double ASmoothPower, double ASmoothSwr)
{
    FSnap = ASnap;
    FSmoothSMeter = ASmoothSMeter;
    FSmoothPower = ASmoothPower;
    FSmoothSwr = ASmoothSwr;
    // Only schedules the paint; Qt merges several calls made before the next paint event into one.
    update();
}

void TMetersCard::SetDark(bool AIsDark)
{
    FIsDark = AIsDark;
    update();
}

void TMetersCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintMetersCard(painter, QRectF(rect()), FSnap, FSmoothSMeter, FSmoothPower, FSmoothSwr, FIsDark);
}

TChartCard::TChartCard(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("PnlChartCard"));
}

void TChartCard::SetState(const TRigSnapshot& ASnap, const TChartHistory& AHistory)
{
    FSnap = ASnap;
    FHistory = AHistory;
    update();
}

void TChartCard::SetDark(bool AIsDark)
{
    FIsDark = AIsDark;
    update();
}

// Draws from the stored members alone, so a repaint Qt asks for by itself, as after a resize,
// shows the last state set.
void TChartCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintChartCard(painter, QRectF(rect()), FSnap, FHistory, FIsDark);
}

namespace {

// A small turning arc; turns only while shown.
class TSpinner : public QWidget
{
public:
    explicit TSpinner(QWidget* AParent) : QWidget(AParent)
    {
        // Twelve steps of 80 ms make one turn in 960 ms.
        FTimer.setInterval(80);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            FStep = (FStep + 1) % 12;
            update();
        });
    }
    void SetColor(TAlphaColor AColor)
    {
        FColor = AColor;
        update();
    }

protected:
    // Tying the timer to show and hide events means a hidden indicator causes no wake-ups; FStep
    // is kept, so it resumes where it stopped.
    void showEvent(QShowEvent*) override { FTimer.start(); }
    void hideEvent(QHideEvent*) override { FTimer.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(ToQColor(FColor), 2.2, Qt::SolidLine, Qt::RoundCap));
        // The inset leaves room for half the 2.2 pen width and its round caps inside the widget: a
        // 16-pixel indicator gets a circle 10 across.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // drawArc counts in sixteenths of a degree, counter-clockwise, so the minus sign turns the
        // arc clockwise by 30 degrees a step. Step 3 starts at -90 degrees, or -1440; the
        // 270-degree span leaves a quarter open.
        p.drawArc(r, -FStep * 30 * 16, 270 * 16);
    }

private:
    QTimer FTimer;
    int FStep = 0;
    TAlphaColor FColor = 0xFF38BDF8;
};

} // namespace

TSolarCard::TSolarCard(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("PnlSolarCard"));
    FReport.HfBands = {};
    auto* spinner = new TSpinner(this);
    spinner->setObjectName(QStringLiteral("AniSolarLoading"));
    spinner->hide();
    FLoading = spinner;
    FRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    FRefresh->setObjectName(QStringLiteral("BtnSolarRefresh"));
    FRefresh->setCursor(Qt::PointingHandCursor);
    // Has to come after both children exist, since SetDark colours the indicator and styles the
    // button.
    SetDark(true);
}

// Changes what is painted on the card itself; the button and the indicator are not touched here.
void TSolarCard::SetState(const TSolarWeatherReport& AReport, const TSolarServiceView& AService)
{
    FReport = AReport;
    FService = AService;
    update();
}

void TSolarCard::SetDark(bool AIsDark)
{
    FIsDark = AIsDark;
    const auto& c = Model::SolarCard::SolarColors(AIsDark);
    // The cast holds because the constructor stores a TSpinner in FLoading; putting another widget
    // type there would make it undefined behaviour.
    static_cast<TSpinner*>(FLoading)->SetColor(c.Blue);
    // name() gives the colour without its alpha, so the button gets opaque forms of the theme's
    // colours even where the painted tiles are translucent.
    FRefresh->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:5px;"
                                           "padding:0;}QPushButton:disabled{color:%4;}")
                                .arg(ToQColor(c.TileFill).name(), ToQColor(c.Title).name(),
                                     ToQColor(c.TileBorder).name(), ToQColor(c.Muted).name()));
    update();
}

void TSolarCard::PlaceControls()
{
    // Right of the countdown: the button in the corner, the indicator before it.
    const bool narrow = width() < 295;
    // Everything is measured leftwards from this edge. At width 300 it is 295, the button starts
    // at 251 and the indicator at 251 - 16 - 1 = 234; at width 280 the figures are 276, 236 and
    // 223.
    const int right = width() - (narrow ? 4 : 5);
    const int buttonWidth = narrow ? 40 : 44;
    const int spin = narrow ? 12 : 16;
    FRefresh->setFont(UiFont(narrow ? 8 : 9, true));
    FRefresh->setGeometry(right - buttonWidth, 6, buttonWidth, 19);
    // The two tops keep the centre at y = 15 for both sizes (9 + 6 and 7 + 8), level with the
    // button.
    FLoading->setGeometry(right - buttonWidth - spin - 1, narrow ? 9 : 7, spin, spin);
}

// Placement depends on the width alone, so a resize is enough to trigger it. Qt also delivers a
// resize event before a widget is first shown, which covers the initial placement.
void TSolarCard::resizeEvent(QResizeEvent*)
{
    PlaceControls();
}

// Qt paints child widgets after their parent, so the button and the indicator appear on top of the
// card drawn here.
void TSolarCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintSolarCard(painter, QRectF(rect()), FReport, FService, FIsDark);
}

} // namespace View::RigCards
