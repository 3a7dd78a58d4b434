/*
 * Paints the ARQ tab's spectrum with waterfall, its constellation card and its stats card, and
 * draws the cells of the station directory. PushSpectrumRow feeds both the trace and the
 * waterfall, and the next PaintSpectrumCanvas shows them. The three panels work alike:
 * slow-changing parts are drawn into a cached backdrop that PrepareBackdrop guards by key, then
 * the live parts go on top. Pens, brushes and fonts are built per theme in MakePaintTools, so a
 * new palette must go through ApplyTheme, which also discards the backdrops. The directory
 * delegate is separate and takes its look from the row's station role.
 */
#include "View.ArqDisplays.h"

#include "Theme.Manager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace View::ArqDisplays {

namespace D = Model::ArqDisplays;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetStatusColors;
using Model::Theme::GetThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;

namespace {

QPen Pen(D::TAlphaColor AColor, double AWidth = 1)
{
    QPen p(ToQColor(AColor));
    p.setWidthF(AWidth);
    return p;
}

QBrush Brush(D::TAlphaColor AColor)
{
    return QBrush(ToQColor(AColor));
}

// A crisp one-pixel outline of the whole panel.
QRectF Outline(const QRectF& AR)
{
    return AR.adjusted(0.5, 0.5, -0.5, -0.5);
}

// Text laid out from its top-left corner, as the card designs place it.
void TextAt(QPainter& AP, const QPointF& AAt, double AWidth, const QString& AText)
{
    // The width is held at zero or more, because on a narrow panel the callers' subtraction can go
    // negative and would turn the rectangle inside out.
    AP.drawText(QRectF(AAt, QSizeF(std::max(0.0, AWidth), 20)), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                AText);
}

const std::array<QString, 6>& ScaleTexts()
{
    // Built on first use and kept, so painting does not format numbers. PaintSpectrumCanvas
    // indexes these texts up to KScaleHz.size(), so the six here must match the number of scale
    // marks.
    static const std::array<QString, 6> texts = [] {
        std::array<QString, 6> t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = QString::number(D::KScaleHz[i]);
        return t;
    }();
    return texts;
}

// Slots 0 to 4 of FPills hold the status kinds by their numeric value, and slot 5 holds the idle
// look.
constexpr std::size_t KIdlePill = 5;

} // namespace

// ---------------------------------------------------------------- TArqDisplays

TArqDisplays::TArqDisplays() : FColorLut(D::BuildColorLut()), FPalette(GetThemePalette(false))
{
    // Room for a full row is set aside up front, so rows of up to KWaterfallColumns bins do not
    // allocate while the display runs. The two calls below need FColorLut and FPalette, which the
    // initialiser list has already set.
    FLatestBins.reserve(std::size_t(D::KWaterfallColumns));
    FTrace.reserve(std::size_t(D::KWaterfallColumns));
    ResetWaterfall();
    MakePaintTools();
}

void TArqDisplays::ResetWaterfall()
{
    // The image built below wraps the pixel buffer without copying it, so it is made after the
    // reset and the buffer must stay where it is for as long as the image is drawn. Anything that
    // reallocates Pixels has to rebuild the image as well.
    D::ResetWaterfall(FWaterfall, FColorLut);
    // Every colour of the map is opaque, so the premultiplied form is the
    // plain one and drawing needs no conversion.
    FWaterfallImage = QImage(reinterpret_cast<const uchar*>(FWaterfall.Pixels.data()), D::KWaterfallColumns,
                             D::KWaterfallRows, D::KWaterfallColumns * int(sizeof(D::TAlphaColor)),
                             QImage::Format_ARGB32_Premultiplied);
}

void TArqDisplays::ApplyTheme(const TThemePalette& APalette)
{
    // The palette is stored first because MakePaintTools reads it from the field.
    FPalette = APalette;
    MakePaintTools();
    // The backdrops were drawn in the old colours.
    for (TBackdrop* b : {&FSpectrumBackdrop, &FConstellationBackdrop, &FStatsBackdrop})
        b->Key = {};
}

// Turns the current palette into the pens, brushes and fonts used while painting, so that a paint
// does not have to create them. The spectrum and constellation colours are mostly fixed constants;
// the canvas border, the card and the pills follow the theme.
void TArqDisplays::MakePaintTools()
{
    const TThemePalette& P = FPalette;
    FCanvasBorder = Pen(P.IsDark ? D::KCanvasBorderDark : D::KCanvasBorderLight);
    FCanvasFill = Brush(D::KCanvasFill);
    FPassbandFill = Brush(D::KPassbandFill);
    FPassbandBusyFill = Brush(D::KPassbandBusyFill);
    FPassbandEdge = Pen(D::KPassbandEdge);
    FCentreLine = Pen(D::KCentreLine);
    FScaleLine = Pen(D::KScaleLine);
    FScaleText = Pen(D::KScaleText);
    FTraceRx = Pen(D::KTraceReceive, D::KTraceWidth);
    FTraceTx = Pen(D::KTraceTransmit, D::KTraceWidth);
    FCanvasTitle = Pen(D::KCanvasTitleText);

    FConstellationTitle = Pen(D::KConstellationTitleText);
    FAxes = Pen(D::KConstellationAxes);
    FReferenceRing = Pen(D::KReferenceRing);
    FDotFill = Brush(D::KConstellationDot);

    FCardBorder = Pen(P.CardBorder);
    FCardFill = Brush(P.CardBackground);
    FSecondaryText = Pen(P.SecondaryText);
    FPrimaryText = Pen(P.PrimaryText);
    FTrackBorder = Pen(P.DividerLine);
    FTrackFill = Brush(P.IsDark ? D::KMeterTrackDark : D::KMeterTrackLight);
    // Only the colours are wanted, so an empty telemetry is enough. They are fixed here until the
    // next theme change, which means a colour that varied with the live values would not show.
    const auto meters = D::StatsMeters(TArqTelemetry{});
    for (std::size_t i = 0; i < meters.size(); ++i)
        FMeterFills[i] = Brush(meters[i].Color);
    // The loop index doubles as the status kind, and PaintStatsCard finds a pill by that same
    // number, so the order must not change.
    for (std::size_t k = 0; k < KIdlePill; ++k) {
        const Model::Theme::TStatusColors c = GetStatusColors(P.IsDark, Model::Theme::TStatusKind(k));
        FPills[k] = {Pen(c.Border), Pen(c.Text), Brush(c.Fill)};
    }
    FPills[KIdlePill] = {Pen(P.BadgeBorder), Pen(P.BadgeText), Brush(P.BadgeBackground)};

    FScaleFont = UiFont(8.5);
    FCanvasTitleFont = UiFont(9.8, true);
    FConstellationTitleFont = UiFont(9.5, true);
    FPillFont = UiFont(9.8, true);
    FSummaryFont = UiFont(9, true);
    FMeterFont = UiFont(9.2, true);
}

void TArqDisplays::PushSpectrumRow(std::span<const float> ABins)
{
    // The newest row is kept apart from the waterfall, because the trace is recomputed from it on
    // each paint for the panel's current size.
    FLatestBins.assign(ABins.begin(), ABins.end());
    D::PushWaterfallRow(FWaterfall, ABins, FColorLut);
}

namespace {

qreal DeviceScale(const QPainter& AP)
{
    // A painter without a device counts as unscaled.
    return AP.device() ? AP.device()->devicePixelRatioF() : 1.0;
}

} // namespace

// Returns true when the caller must draw the backdrop again and false when the cached picture
// still fits. The key is stored before anything is drawn, so a caller that gets true has to draw
// at once; otherwise the next call would accept a blank fill as finished.
bool TArqDisplays::PrepareBackdrop(TBackdrop& AB, const TBackdropKey& AKey, D::TAlphaColor AFill)
{
    if (AB.Key == AKey && !AB.Image.isNull())
        return false;
    // Sizes are rounded up to whole device pixels so that the panel's edge is covered: 300.5 by
    // 120 at a scale of 1.25 gives 376 by 150. The minimum of 1 avoids a null image for an empty
    // panel.
    const QSize px(std::max(1, int(std::ceil(AKey.Size.width() * AKey.Dpr))),
                   std::max(1, int(std::ceil(AKey.Size.height() * AKey.Dpr))));
    if (AB.Image.size() != px)
        AB.Image = QImage(px, QImage::Format_RGB32); // opaque: drawn by a plain copy
    // With the ratio set, the callers draw in logical units and the picture comes out at device
    // resolution.
    AB.Image.setDevicePixelRatio(AKey.Dpr);
    AB.Image.fill(ToQColor(AFill));
    AB.Key = AKey;
    return true;
}

void TArqDisplays::PaintSpectrumCanvas(QPainter& AP, const QRectF& AR, const TArqTelemetry& ATelemetry,
                                       const TArqSettings& ASettings)
{
    const D::TSpectrumGeometry g = D::SpectrumGeometry(AR);
    if (!g.Drawn)
        return;
    // Everything but the trace and the waterfall changes only with the panel's
    // size, the passband and the busy flag: drawn once into the backdrop.
    const TBackdropKey key{AR.size(), DeviceScale(AP), int(ASettings.Bandwidth), ATelemetry.ChannelBusy,
                           D::SpectrumTitle(ASettings.Engine, ASettings.Bandwidth, ATelemetry.ChannelBusy)};
    // The engine has no key field of its own and counts through the title text, so a change of
    // engine redraws the backdrop when it changes the title.
    if (PrepareBackdrop(FSpectrumBackdrop, key, D::KCanvasFill)) {
        QPainter P(&FSpectrumBackdrop.Image);
        // The backdrop has its own origin, so the geometry is worked out again from (0, 0) as b.
        // The live parts further down use g, which is in the painter's coordinates; mixing the two
        // would shift the drawing by the panel's position.
        const QRectF R(QPointF(0, 0), AR.size());
        const D::TSpectrumGeometry b = D::SpectrumGeometry(R);
        P.setRenderHint(QPainter::Antialiasing, true);
        P.setPen(FCanvasBorder);
        P.setBrush(FCanvasFill);
        P.drawRect(Outline(R));

        const D::TPassband band = D::Passband(ASettings.Bandwidth);
        P.fillRect(D::PassbandRect(R, b, band), ATelemetry.ChannelBusy ? FPassbandBusyFill : FPassbandFill);
        P.setPen(FPassbandEdge);
        for (const double hz : {band.LoHz, band.HiHz}) {
            const double x = D::SpectrumX(R, hz);
            P.drawLine(QPointF(x, b.Y0), QPointF(x, R.bottom() - 2));
        }
        P.setPen(FCentreLine);
        const double xc = D::SpectrumX(R, D::KCentreHz);
        P.drawLine(QPointF(xc, b.Y0), QPointF(xc, b.Y0 + b.SH));

        P.setFont(FScaleFont);
        // The scale is drawn after the passband fill, so its lines and numbers stay visible across
        // it.
        for (std::size_t i = 0; i < D::KScaleHz.size(); ++i) {
            const double x = D::SpectrumX(R, D::KScaleHz[i]);
            P.setPen(FScaleLine);
            P.drawLine(QPointF(x, b.Y0), QPointF(x, b.Y0 + b.SH));
            P.setPen(FScaleText);
            TextAt(P, QPointF(x + 2, b.Y0 + 2), 60, ScaleTexts()[i]);
        }
        // The title sits above the spectrum, where neither trace nor waterfall reach.
        P.setFont(FCanvasTitleFont);
        P.setPen(FCanvasTitle);
        TextAt(P, QPointF(R.left() + 8, R.top() + 4), R.width() - 16, key.Text);
    }
    AP.drawImage(AR.topLeft(), FSpectrumBackdrop.Image);

    AP.setRenderHint(QPainter::Antialiasing, true);
    const int n = int(FLatestBins.size());
    // A line needs two points, so nothing is traced before the first row arrives or when a row has
    // a single bin.
    if (n >= 2) {
        FTrace.resize(std::size_t(n));
        for (int i = 0; i < n; ++i)
            FTrace[std::size_t(i)] = D::TracePoint(AR, g, i, n, FLatestBins[std::size_t(i)]);
        // The trace colour tells sending from receiving and is chosen on each paint, which is why
        // Transmitting is not part of the backdrop key.
        AP.setPen(ATelemetry.Transmitting ? FTraceTx : FTraceRx);
        AP.setBrush(Qt::NoBrush);
        AP.drawPolyline(FTrace.data(), n);
    }
    if (FWaterfall.Exists())
        AP.drawImage(D::WaterfallRect(AR, g), FWaterfallImage);
}

void TArqDisplays::PaintConstellationCard(QPainter& AP, const QRectF& AR, const TArqTelemetry& ATelemetry)
{
    const D::TConstellationGeometry g = D::ConstellationGeometry(AR);
    const TBackdropKey key{AR.size(), DeviceScale(AP), 0, false, {}};
    // The key holds just the size and the device scale, since the circle, axes and reference rings
    // do not depend on the telemetry. A theme change redraws them by clearing the key.
    if (PrepareBackdrop(FConstellationBackdrop, key, D::KConstellationFill)) {
        QPainter P(&FConstellationBackdrop.Image);
        const QRectF R(QPointF(0, 0), AR.size());
        const D::TConstellationGeometry b = D::ConstellationGeometry(R);
        P.setRenderHint(QPainter::Antialiasing, true);
        P.setPen(FCardBorder);
        P.setBrush(FCanvasFill);
        P.drawRect(Outline(R));

        P.setFont(FConstellationTitleFont);
        P.setPen(FConstellationTitle);
        TextAt(P, QPointF(R.left() + 7, R.top() + 4), R.width() - 14, QStringLiteral("IQ CONSTELLATION"));

        const double r = b.Radius;
        P.setBrush(Qt::NoBrush);
        P.setPen(FAxes);
        P.drawEllipse(QPointF(b.Cx, b.Cy), r, r);
        P.drawLine(QPointF(b.Cx - r, b.Cy), QPointF(b.Cx + r, b.Cy));
        P.drawLine(QPointF(b.Cx, b.Cy - r), QPointF(b.Cx, b.Cy + r));
        P.setPen(FReferenceRing);
        // The rings are placed by the same mapping as the reference points' coordinates require,
        // centred on b, so they follow the circle when the card is resized.
        for (const auto& pt : D::KReferencePoints)
            P.drawEllipse(D::ConstellationPlace(b, pt[0], pt[1]), D::KReferenceRingRadius, D::KReferenceRingRadius);
    }
    AP.drawImage(AR.topLeft(), FConstellationBackdrop.Image);

    AP.setRenderHint(QPainter::Antialiasing, true);
    AP.setPen(Qt::NoPen);
    AP.setBrush(FDotFill);
    // The loop indexes the points directly, so this count must not exceed what Constellation
    // holds.
    const int count = D::ConstellationDotCount(ATelemetry);
    for (int i = 0; i < count; ++i)
        AP.drawEllipse(D::ConstellationDot(g, ATelemetry.Constellation[std::size_t(i)]), D::KDotRadius, D::KDotRadius);
}

void TArqDisplays::PaintStatsCard(QPainter& AP, const QRectF& AR, const TArqTelemetry& ATelemetry,
                                  const TArqSettings& ASettings)
{
    const D::TStatsGeometry g = D::StatsGeometry(AR);
    const D::TStatsPill pill = D::StatsPill(ATelemetry);
    // The idle slot is reached only through the Idle colours. A status kind is limited to 4, so an
    // unexpected kind of 7 would take the look of slot 4 and not the idle one.
    const std::size_t pillTools =
        pill.Colors == D::TPillColors::Idle ? KIdlePill : std::min<std::size_t>(pill.Kind, KIdlePill - 1);
    const auto meters = D::StatsMeters(ATelemetry);
    // The card, the pill, the labels and the tracks change only with the size
    // and the pill: drawn once into the backdrop.
    const TBackdropKey key{AR.size(), DeviceScale(AP), int(pillTools), false, pill.Text};
    // The meter labels are drawn into the backdrop but are not in the key, so they have to stay
    // constant; a label that followed the telemetry would go stale.
    if (PrepareBackdrop(FStatsBackdrop, key, FPalette.CardBackground)) {
        QPainter P(&FStatsBackdrop.Image);
        const QRectF R(QPointF(0, 0), AR.size());
        const D::TStatsGeometry b = D::StatsGeometry(R);
        P.setRenderHint(QPainter::Antialiasing, true);
        P.setPen(FCardBorder);
        P.setBrush(FCardFill);
        P.drawRect(Outline(R));

        const TPillTools& tools = FPills[pillTools];
        P.setPen(tools.Border);
        P.setBrush(tools.Fill);
        P.drawRoundedRect(b.Pill, D::KPillRadius, D::KPillRadius);
        P.setFont(FPillFont);
        P.setPen(tools.Text);
        TextAt(P, b.PillText, b.Pill.right() - b.PillText.x() - 4, pill.Text);

        P.setFont(FMeterFont);
        for (int i = 0; i < int(meters.size()); ++i) {
            P.setPen(FSecondaryText);
            // The label may run up to two pixels before the bar, which starts at BX.
            TextAt(P, D::MeterLabelAt(b, i), b.BX - b.X0 - 2, meters[std::size_t(i)].Label);
            P.setPen(FTrackBorder);
            P.setBrush(FTrackFill);
            P.drawRoundedRect(D::MeterTrack(b, i), D::KTrackRadius, D::KTrackRadius);
        }
    }
    AP.drawImage(AR.topLeft(), FStatsBackdrop.Image);

    AP.setRenderHint(QPainter::Antialiasing, true);
    const double rightEdge = AR.right() - 4;
    AP.setFont(FSummaryFont);
    AP.setPen(FSecondaryText);
    TextAt(AP, g.Summary, rightEdge - g.Summary.x(), D::StatsSummary(ATelemetry, ASettings.Engine));

    AP.setFont(FMeterFont);
    for (int i = 0; i < int(meters.size()); ++i) {
        const D::TMeterBar& m = meters[std::size_t(i)];
        const QRectF fill = D::MeterFill(g, i, m.Fraction);
        // An empty bar is skipped, so a meter at zero shows its bare track.
        if (!fill.isEmpty()) {
            AP.setPen(Qt::NoPen);
            AP.setBrush(FMeterFills[std::size_t(i)]);
            AP.drawRoundedRect(fill, D::KFillRadius, D::KFillRadius);
        }
        // The pen is set again for the value because filling the bar switched it off.
        AP.setPen(FPrimaryText);
        const QPointF at = D::MeterValueAt(g, i);
        TextAt(AP, at, rightEdge - at.x(), m.Value);
    }
}

// ---------------------------------------------------------------- directory cells

TArqDirectoryCellDelegate::TArqDirectoryCellDelegate(QObject* AParent)
    : QStyledItemDelegate(AParent), FPalette(GetThemePalette(false)), FRegular(UiFont(D::KDirectoryFontSize)),
      FBold(UiFont(D::KDirectoryFontSize, true))
{
}

void TArqDirectoryCellDelegate::ApplyTheme(const TThemePalette& APalette)
{
    // Only the palette changes; the two fonts do not depend on the theme. Nothing here asks the
    // view to repaint.
    FPalette = APalette;
}

// Looks up the row's station role in the model and turns it, with the column, into weight and
// colour. Both initStyleOption and paint come here, so the font that is measured and the colour
// that is drawn follow the same rule.
D::TDirectoryCellStyle TArqDirectoryCellDelegate::CellStyle(const QModelIndex& AIndex) const
{
    const QVariant role = AIndex.data(KArqStationRoleDataRole);
    bool ok = false;
    const int r = role.toInt(&ok);
    // A row without a known role gets the plain look (no role matches -1).
    return D::HandleDirectoryCellLayout(FPalette, false, AIndex.column(),
                                        Model::ArqData::TArqStationRole(ok ? r : -1));
}

void TArqDirectoryCellDelegate::initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const
{
    // The base class goes first because it fills the option from the model, including the font and
    // palette that are overridden below.
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    const D::TDirectoryCellStyle s = CellStyle(AIndex);
    AOption->font = s.Bold ? FBold : FRegular;
    // The metrics must follow the new font, since paint shortens the text by them; bold text
    // measured with the regular font would be cut at the wrong place.
    AOption->fontMetrics = QFontMetrics(AOption->font);
    const QColor c = ToQColor(s.Color);
    AOption->palette.setColor(QPalette::Text, c);
    // Selected rows use the same colour, so a station keeps its role's colour under the highlight.
    AOption->palette.setColor(QPalette::HighlightedText, c);
}

void TArqDirectoryCellDelegate::paint(QPainter* AP, const QStyleOptionViewItem& AOption,
                                      const QModelIndex& AIndex) const
{
    QStyleOptionViewItem opt = AOption;
    initStyleOption(&opt, AIndex);
    const QWidget* w = opt.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    // The rectangle is asked for while the option still has its text, because a style may work out
    // the text area from it. Both must be taken before the text is cleared.
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    const QString text = opt.text;
    // The view paints the cell's background and selection; the text is painted
    // here so no style sheet colour overrides the cell's.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, AP, w);
    const D::TDirectoryCellStyle s = CellStyle(AIndex);
    // The painter is shared with the other cells, so the font and pen set here are undone
    // afterwards.
    AP->save();
    AP->setFont(opt.font);
    AP->setPen(ToQColor(s.Color));
    AP->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine,
                 opt.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    AP->restore();
}

void ApplyDirectoryHeaderLook(QHeaderView* AHeader, const TThemePalette& APalette)
{
    if (!AHeader)
        return;
    // The header is styled by the same rule as the cells, with the second argument true. It is
    // asked for column 0 alone, and the answer serves all sections.
    const D::TDirectoryCellStyle s = D::HandleDirectoryCellLayout(APalette, true, 0, Model::ArqData::asrCallingFreq);
    AHeader->setFont(UiFont(D::KDirectoryFontSize, s.Bold));
    // The weight is stated in the font and again in the style sheet, so both must come from the
    // same s.Bold.
    AHeader->setStyleSheet(QStringLiteral("QHeaderView::section { color: %1; font-weight: %2; }")
                               .arg(ColorToHtmlHex(s.Color), s.Bold ? QStringLiteral("bold") : QStringLiteral("normal")));
}

} // namespace View::ArqDisplays
