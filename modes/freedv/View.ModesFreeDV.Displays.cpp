// The FreeDV tab's painted parts: the spectrum canvas over the waterfall, the
// statistics card and the reporter grid with its cell colours.
#include "View.ModesFreeDV.h"

#include "Platform.Contained.h"
#include "Theme.Manager.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcFreeDvDisplays, "quillhaven.modes.freedv.displays")

namespace View::Modes {

namespace Tab = Model::FreeDvTab;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetThemePalette;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;

namespace {

// The top byte is the alpha: 0x3810B981 is colour 10B981 at 56 of 255. fromRgba keeps that byte,
// whereas the QColor constructor taking a QRgb ignores it.
QColor Argb(std::uint32_t AColor)
{
    return QColor::fromRgba(AColor);
}

// Repaints a panel around the controls that sit on it: a style-sheet control
// costs more to paint than the panel, and nothing under it changes.
void UpdateAround(QWidget* APanel)
{
    if (!APanel)
        return;
    // Child geometry is in the panel's own coordinates, so it can be cut straight from the panel's
    // rectangle. Hidden children are left in the region, since the panel shows through where they
    // would be.
    QRegion dirty(APanel->rect());
    for (QObject* o : APanel->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible())
            dirty -= w->geometry();
    APanel->update(dirty);
}

} // namespace

// ---------------------------------------------------------------- paint panel

TFdvPaintPanel::TFdvPaintPanel(const QString& AName, QWidget* AParent) : QWidget(AParent)
{
    setObjectName(AName);
}

void TFdvPaintPanel::SetOpaque(bool AOpaque)
{
    // A panel that fills every pixel spares its parents a repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, AOpaque);
}

void TFdvPaintPanel::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The handler gets the whole widget rectangle, not the part that is due; Qt's clip limits what
    // reaches the screen. Layout therefore comes out the same for a partial repaint.
    Platform::RunContained(lcFreeDvDisplays, "painting", [&] { OnPaint(p, QRectF(rect())); });
}

// ---------------------------------------------------------------- displays

TFreeDvDisplayPart::TFreeDvDisplayPart(const TModesFreeDvControls& AControls)
    : FCanvas(AControls.PnlSpectrumCanvas), FCard(AControls.PnlStatsCard), FColorLut(Tab::BuildColorLut()),
      FWaterfall(Tab::BlankWaterfall(FColorLut))
{
    // The callbacks set here capture this, so the display part must stay alive and in place for as
    // long as the panels can paint. A missing panel is skipped.
    if (FCanvas) {
        FCanvas->SetOpaque(true);
        FCanvas->OnPaint = [this](QPainter& AP, const QRectF& AR) { PaintCanvas(AP, AR); };
    }
    if (FCard) {
        FCard->SetOpaque(true);
        FCard->OnPaint = [this](QPainter& AP, const QRectF& AR) { PaintCard(AP, AR); };
    }
}

// Each row goes into the waterfall, but repaints come at least 30 ms apart. After a repaint at
// 1000 ms, a row at 1020 is only stored and one at 1040 repaints, showing both.
void TFreeDvDisplayPart::PushRow(const std::vector<float>& ABins, std::int64_t ANowMs)
{
    FLatestSpecBins = ABins;
    Tab::PushWaterfallRow(FWaterfall, ABins, FColorLut);
    if (ANowMs - FLastRepaintMs >= 30) {
        FLastRepaintMs = ANowMs;
        Repaint();
    }
}

void TFreeDvDisplayPart::Repaint()
{
    UpdateAround(FCanvas);
    RepaintCard();
}

void TFreeDvDisplayPart::RepaintCard()
{
    UpdateAround(FCard);
}

// No cached pixmap is dropped here: the theme is part of both cache keys, so the next paint sees a
// different key and renders the backdrops again.
void TFreeDvDisplayPart::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    Repaint();
}

// Draws the parts of the canvas that change rarely into two pixmaps, so a new spectrum row costs
// only the trace and the waterfall. Whatever is drawn here must depend on the key or on constants
// alone; any other input would go stale in the cache.
void TFreeDvDisplayPart::RenderBackdrop(const TBackdropKey& AKey, const QRectF& AR)
{
    // The pixmap has its own origin, so only the size of AR counts; PaintCanvas puts the result at
    // the real corner.
    const QRectF R(QPointF(0, 0), AR.size());
    const Tab::TSpectrumGeometry g = Tab::SpectrumGeometry(R);
    // Allocated in device pixels and then drawn in logical ones: a 400 x 200 canvas at ratio 1.5
    // gets 600 x 300 pixels, and the coordinates below stay those of the widget.
    FBackdrop = QPixmap(AKey.Size * AKey.Dpr);
    FBackdrop.setDevicePixelRatio(AKey.Dpr);
    FBackdrop.fill(Argb(Tab::KCanvasFill)); // the canvas is opaque: no pixel left undefined
    {
        QPainter P(&FBackdrop);
        P.setRenderHint(QPainter::Antialiasing, true);
        P.setPen(Argb(Tab::KCanvasBorder));
        P.setBrush(Argb(Tab::KCanvasFill));
        // The half-pixel inset centres the one-pixel border on whole pixels; on the edge itself,
        // antialiasing would smear it over two.
        P.drawRect(R.adjusted(0.5, 0.5, -0.5, -0.5));
        const double xl = Tab::SpectrumX(R, AKey.BandLo), xh = Tab::SpectrumX(R, AKey.BandHi);
        // The passband tint is translucent, green in sync and blue otherwise, which is why the
        // sync state has to be in the key.
        P.fillRect(QRectF(QPointF(xl, g.Y0), QPointF(xh, g.Y0 + g.Hs)), Argb(AKey.Sync ? 0x3810B981u : 0x380284C7u));
        P.setFont(UiFont(9));
        for (int f = 500; f <= 3000; f += 500) {
            const double x = Tab::SpectrumX(R, f);
            P.setPen(Argb(0xFF1E293Bu));
            P.drawLine(QPointF(x, g.Y0), QPointF(x, R.bottom() - 2));
            P.setPen(Argb(0xFFCBD5E1u));
            P.drawText(QRectF(x + 3, g.Y0 + 2, 80, 16), Qt::AlignLeft | Qt::AlignTop,
                       QString::number(f) + QStringLiteral(" Hz"));
        }
        const double centre = (xl + xh) / 2;
        P.setPen(Argb(0x6694A3B8u));
        P.drawLine(QPointF(centre, g.Y0), QPointF(centre, R.bottom() - 2));
    }
    // The title goes over the trace, so it is a layer of its own.
    const QSize titleSize(std::max(1, int(std::ceil(R.width() - 16))), 18);
    // For a canvas 400 wide the layer is 384 x 18. The minimum width of 1 keeps a very narrow
    // canvas from asking for an empty pixmap, on which a painter cannot start.
    FTitle = QPixmap(titleSize * AKey.Dpr);
    FTitle.setDevicePixelRatio(AKey.Dpr);
    FTitle.fill(Qt::transparent);
    {
        QPainter P(&FTitle);
        P.setRenderHint(QPainter::Antialiasing, true);
        P.setFont(UiFont(10, true));
        P.setPen(Argb(0xFFE2E8F0u));
        P.drawText(QRectF(0, 0, R.width() - 16, 18), Qt::AlignLeft | Qt::AlignTop, AKey.Title);
    }
    // Stored once both layers are finished, so the key describes pixmaps that are complete.
    FBackdropKey = AKey;
}

// Paints back to front: cached backdrop, offset mark, trace, waterfall image, title. The order
// matters, as the later layers cover the earlier ones.
void TFreeDvDisplayPart::PaintCanvas(QPainter& P, const QRectF& R)
{
    const Tab::TSpectrumGeometry g = Tab::SpectrumGeometry(R);
    if (!g.Drawn || !Links.Settings || !Links.Telemetry)
        return;
    const TFreeDvSettings& S = Links.Settings();
    const TFreeDvTelemetry& T = Links.Telemetry();
    const Tab::TPassband band = Tab::Passband(S.Mode, S.AudioPath);
    const bool sync = T.SyncLocked;
    // Holds what the backdrop is drawn from. The device pixel ratio is included so that a move to
    // a screen with another scale renders it again instead of stretching it.
    const TBackdropKey key{R.size().toSize(), P.device() ? P.device()->devicePixelRatioF() : 1.0, band.Lo,
                           band.Hi, sync, FIsDark, Tab::SpectrumTitle(S.Mode, S.AudioPath)};
    if (!(key == FBackdropKey) || FBackdrop.isNull())
        RenderBackdrop(key, R);
    P.drawPixmap(R.topLeft(), FBackdrop);

    if (sync) {
        const double x = Tab::OffsetMarkX(R, band, T.FreqOffsetHz);
        P.setPen(Argb(0xFF34D399u));
        P.drawLine(QPointF(x, g.Y0), QPointF(x, g.Y0 + g.Hs));
    }

    const std::size_t n = FLatestSpecBins.size();
    if (n >= 2) {
        QPen pen(Argb(sync ? 0xFF34D399u : 0xFF38BDF8u));
        pen.setWidthF(1.5);
        P.setPen(pen);
        QPainterPath path;
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by n - 1 puts the first bin on the left edge and the last on the right: 5
            // bins over 400 pixels fall at 0, 100, 200, 300 and 400. The check for two bins keeps
            // the divisor above zero.
            const QPointF pt(R.left() + double(i) / double(n - 1) * R.width(), Tab::TraceY(g, FLatestSpecBins[i]));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        // With a brush set, drawPath would also fill the area between the curve and the line
        // joining its ends.
        P.setBrush(Qt::NoBrush);
        P.drawPath(path);
        P.setPen(QPen(pen.color(), 1));
    }

    // The image wraps the waterfall's pixels without copying them, so the buffer must not move or
    // change until drawImage has returned. The stride is four bytes a pixel with no padding.
    const QImage img(reinterpret_cast<const uchar*>(FWaterfall.Pixels.data()), Tab::KWaterfallColumns,
                     Tab::KWaterfallRows, Tab::KWaterfallColumns * 4,
                     QImage::Format_ARGB32_Premultiplied); // opaque: no conversion per paint
    P.drawImage(QRectF(QPointF(R.left() + 1, g.Yw), QPointF(R.right() - 1, g.Yw + g.Hw)), img);

    P.drawPixmap(QPointF(R.left() + 8, R.top() + 5), FTitle);
}

// Renders what stays the same while the meters move: the card, the pill with its text, the row
// labels and the empty meter tracks. PaintCard adds the bars and values on top.
void TFreeDvDisplayPart::RenderCardBackdrop(const TCardKey& AKey, const QRectF& R)
{
    const TThemePalette C = GetThemePalette(AKey.Dark);
    FCardBackdrop = QPixmap(AKey.Size * AKey.Dpr);
    FCardBackdrop.setDevicePixelRatio(AKey.Dpr);
    // The card sits on the tuning deck, whose fill this is: outside the rounded
    // corners the card paints what lies below it, so the deck need not repaint.
    FCardBackdrop.fill(ToQColor(C.CardBackground));
    QPainter P(&FCardBackdrop);
    P.setRenderHint(QPainter::Antialiasing, true);
    P.setPen(ToQColor(C.CardBorder));
    P.setBrush(ToQColor(C.CardBackground));
    P.drawRoundedRect(R.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const Tab::TStatsGeometry g = Tab::StatsGeometry(R);
    // Starts from the badge colours. The neutral case replaces only the text colour, the status
    // case all three; PillKind is read for the status case alone.
    Model::Theme::TAlphaColor fill = C.BadgeBackground, border = C.BadgeBorder, text = C.BadgeText;
    const auto colors = Tab::TPillColors(AKey.PillColors);
    if (colors == Tab::TPillColors::NeutralLabelText) {
        text = C.SecondaryText;
    } else if (colors == Tab::TPillColors::Status) {
        const Model::Theme::TStatusColors sc =
            Model::Theme::GetStatusColors(AKey.Dark, Model::Theme::TStatusKind(AKey.PillKind));
        fill = sc.Fill;
        border = sc.Border;
        text = sc.Text;
    }
    P.setPen(ToQColor(border));
    P.setBrush(ToQColor(fill));
    P.drawRoundedRect(g.Pill, 6, 6);
    P.setFont(UiFont(10, true));
    P.setPen(ToQColor(text));
    P.drawText(QRectF(g.Xl + 10, R.top() + 10, std::max(0.0, g.Pill.right() - g.Xl - 14), 18),
               Qt::AlignLeft | Qt::AlignTop, AKey.PillText);

    // The labels travel in the key as one string joined by line breaks, so a label must not
    // contain one. The loop stops at the shorter of rows and labels.
    const QStringList labels = AKey.Labels.split(u'\n');
    P.setFont(UiFont(9.5, true));
    for (std::size_t i = 0; i < g.RowY.size() && i < std::size_t(labels.size()); ++i) {
        const double y = g.RowY[i];
        P.setPen(ToQColor(C.SecondaryText));
        P.drawText(QRectF(g.Xl, y - 1, 36, 16), Qt::AlignLeft | Qt::AlignTop, labels[qsizetype(i)]);
        P.setPen(ToQColor(C.DividerLine));
        P.setBrush(Argb(AKey.Dark ? 0xFF0F172Au : 0xFFE2E8F0u));
        // The track runs from y + 1 to y + 12. The bar in PaintCard is inset by one pixel on each
        // side, so a change to either rectangle needs the same change in the other.
        P.drawRoundedRect(QRectF(QPointF(g.Xb, y + 1), QPointF(g.Xb + g.Wb, y + 12)), 4, 4);
    }
    FCardKey = AKey;
}

void TFreeDvDisplayPart::PaintCard(QPainter& P, const QRectF& R)
{
    const TThemePalette C = GetThemePalette(FIsDark);
    if (!Links.Settings || !Links.Telemetry) {
        P.fillRect(R, ToQColor(C.CardBackground));
        return;
    }
    const TFreeDvSettings& S = Links.Settings();
    const TFreeDvTelemetry& T = Links.Telemetry();
    const Tab::TStatsGeometry g = Tab::StatsGeometry(R);
    const Tab::TStatsPill pill = Tab::StatsPill(T);
    const auto meters = Tab::StatsMeters(T);
    QStringList labels;
    for (const Tab::TMeterRow& m : meters)
        labels << m.Label;
    // Meter values and fractions are left out on purpose of caching: a moving level keeps the key
    // equal and redraws only the bars, while a new pill text or label renders the backdrop again.
    const TCardKey key{R.size().toSize(), P.device() ? P.device()->devicePixelRatioF() : 1.0, FIsDark,
                       int(pill.Colors), int(pill.Kind), pill.Text, labels.join(u'\n')};
    if (!(key == FCardKey) || FCardBackdrop.isNull())
        RenderCardBackdrop(key, R);
    P.drawPixmap(R.topLeft(), FCardBackdrop);

    P.setFont(UiFont(9.5, true));
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const double y = g.RowY[i];
        const Tab::TMeterRow& m = meters[i];
        // Fractions up to 0.01 draw no bar, as it would be a sliver narrower than its rounded
        // corners. Otherwise the width scales inside the inset: with Wb 102 and a fraction of 0.5
        // the bar is 50 wide.
        if (m.Fraction > 0.01) {
            P.setPen(Qt::NoPen);
            P.setBrush(Argb(m.Color));
            P.drawRoundedRect(QRectF(QPointF(g.Xb + 1, y + 2), QPointF(g.Xb + 1 + (g.Wb - 2) * m.Fraction, y + 11)), 3,
                              3);
        }
        P.setPen(ToQColor(C.PrimaryText));
        P.drawText(QRectF(g.Xb + g.Wb + 6, y - 1, std::max(0.0, R.right() - g.Xb - g.Wb - 8), 16),
                   Qt::AlignLeft | Qt::AlignTop, m.Value);
        // The threshold mark belongs to the first meter only, so the order of the rows from
        // StatsMeters matters here.
        if (i == 0 && S.SquelchEnabled) {
            const double x = Tab::SquelchMarkX(g, S.SquelchThresholdDb);
            P.setPen(QPen(Argb(0xFFF59E0Bu), 1.5));
            P.drawLine(QPointF(x, y - 1), QPointF(x, y + 14));
        }
    }

    QString call;
    double snr = 0;
    // Without a link, or when it reports nothing decoded, has is false and the footer is built
    // without a decoded station.
    const bool has = Links.LastDecoded && Links.LastDecoded(call, snr);
    P.setPen(ToQColor(C.AccentText));
    P.drawText(QRectF(g.Xl, R.bottom() - 20, R.width() - 20, 16), Qt::AlignLeft | Qt::AlignTop,
               Tab::StatsFooter(T.FreqOffsetHz, has, call, snr));
}

// ---------------------------------------------------------------- reporter grid

class TReporterGridModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The two vectors are filled together and share the row index. A model reset makes the view
    // drop its current index, so the caller has to note the selection before and set it again
    // afterwards.
    void SetRows(const std::vector<TFreeDvReporterStation>& AStations)
    {
        beginResetModel();
        FRows.clear();
        FTransmitting.clear();
        FRows.reserve(AStations.size());
        for (const auto& s : AStations) {
            FRows.push_back(Tab::ReporterRow(s));
            FTransmitting.push_back(s.Transmitting);
        }
        endResetModel();
    }
    bool Transmitting(int ARow) const
    {
        return ARow >= 0 && std::size_t(ARow) < FTransmitting.size() && FTransmitting[std::size_t(ARow)];
    }
    // The table is flat: a valid parent is a cell, and cells have no children, so both counts are
    // 0 for it.
    int rowCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : int(FRows.size()); }
    int columnCount(const QModelIndex& AParent = {}) const override { return AParent.isValid() ? 0 : 8; }
    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        if (!AIndex.isValid() || ARole != Qt::DisplayRole || std::size_t(AIndex.row()) >= FRows.size())
            return {};
        // QStringList::value gives an empty string for a column the row does not have, where
        // indexing would run out of range.
        return FRows[std::size_t(AIndex.row())].value(AIndex.column());
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < 8)
            return QString::fromLatin1(Tab::KReporterColumns[std::size_t(ASection)]);
        return {};
    }

private:
    std::vector<QStringList> FRows;
    std::vector<bool> FTransmitting;
};

// Each cell in the colours of its row: focused, transmitting or banded.
class TReporterCellDelegate : public QStyledItemDelegate
{
public:
    TReporterCellDelegate(TReporterGridModel* AModel, QObject* AParent) : QStyledItemDelegate(AParent), FModel(AModel) {}
    void SetDark(bool AIsDark) { FIsDark = AIsDark; }

    // Paints the cell completely and does not call the base class, so the style's own selection
    // and focus look does not appear. Focus is judged by row, so all cells of the current row are
    // highlighted together.
    void paint(QPainter* AP, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(AOption.widget);
        const bool focused = view && view->currentIndex().isValid() && view->currentIndex().row() == AIndex.row();
        // The style function is given the row counted from 1, so the first row arrives as 1.
        const Tab::TCellStyle s = Tab::ReporterCellStyle(FIsDark, AIndex.row() + 1, AIndex.column(), focused,
                                                         FModel && FModel->Transmitting(AIndex.row()));
        AP->save();
        AP->fillRect(AOption.rect, Argb(s.Fill));
        AP->setPen(Argb(s.Border));
        AP->setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size on the
        // right and at the bottom; the shrink keeps the border inside its own cell.
        AP->drawRect(QRect(AOption.rect).adjusted(0, 0, -1, -1));
        const QFont f = UiFont(9.8, s.Bold);
        AP->setFont(f);
        AP->setPen(Argb(s.Text));
        const QRect text = AOption.rect.adjusted(5, 0, -4, 0);
        // A cell 100 wide leaves 91 for text after the margins of 5 and 4. Longer text is cut to
        // that width with an ellipsis, measured in the same font that draws it.
        AP->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(f).elidedText(AIndex.data().toString(), Qt::ElideRight, text.width()));
        AP->restore();
    }

private:
    // Turns null when the model is destroyed, after which no row counts as transmitting.
    QPointer<TReporterGridModel> FModel;
    bool FIsDark = true;
};

TFreeDvReporterGridPart::TFreeDvReporterGridPart(const TModesFreeDvControls& AControls)
    : FGrid(AControls.GridReporter), FTitle(AControls.LblRepTitle)
{
}

// Has to run before Refresh can fill the grid. The model and the delegate are children of the grid
// and die with it. setModel comes before the currentRowChanged connection, because it gives the
// view a new selection model and a connection to an earlier one would miss the changes.
void TFreeDvReporterGridPart::Setup()
{
    if (!FGrid)
        return;
    FModel = new TReporterGridModel(FGrid);
    FGrid->setModel(FModel);
    FDelegate = new TReporterCellDelegate(FModel, FGrid);
    FGrid->setItemDelegate(FDelegate);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setShowGrid(false);
    FGrid->setWordWrap(false);
    FGrid->verticalHeader()->hide();
    FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FGrid->verticalHeader()->setDefaultSectionSize(Tab::KReporterRowHeight);
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    FGrid->horizontalHeader()->setFixedHeight(Tab::KReporterHeaderHeight);
    FGrid->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < 8; ++c)
        FGrid->setColumnWidth(c, Tab::KReporterColumnWidths[std::size_t(c)]);
    // The focused row is painted whole, also when only the current cell moves.
    QObject::connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, FGrid->viewport(),
                     [v = FGrid->viewport()] { v->update(); });
}

// The selected station is copied out first, since TryGetSelectedStation looks it up in the
// filtered list that the next step replaces. The list and the title are updated even when there is
// no grid.
void TFreeDvReporterGridPart::Refresh(const QString& ABandFilter, const QString& ARigBand, const QString& ASearch)
{
    TFreeDvReporterStation selected;
    const bool hadSelection = TryGetSelectedStation(selected);
    FFilteredStations = Tab::FilterStations(FAllStations, ABandFilter, ARigBand, ASearch);
    if (FTitle)
        FTitle->setText(Tab::ReporterTitle(int(FFilteredStations.size())));
    if (!FGrid || !FModel)
        return;
    // Updates stay off between the reset and the restored selection, so the state without a
    // selection is not shown.
    FGrid->setUpdatesEnabled(false);
    FModel->SetRows(FFilteredStations);
    // Matched by Sid and not by row: a station that moves from row 2 to row 5 stays selected, and
    // one the filter removed leaves nothing selected.
    if (hadSelection)
        for (std::size_t i = 0; i < FFilteredStations.size(); ++i)
            if (FFilteredStations[i].Sid == selected.Sid) {
                SelectRow(int(i));
                break;
            }
    FGrid->setUpdatesEnabled(true);
    FGrid->viewport()->update();
}

// The current row indexes FFilteredStations directly, which works because the model is filled from
// that list in the same order. AStation is written only when the result is true.
bool TFreeDvReporterGridPart::TryGetSelectedStation(TFreeDvReporterStation& AStation) const
{
    if (!FGrid || !FGrid->selectionModel())
        return false;
    const QModelIndex cur = FGrid->currentIndex();
    if (!cur.isValid() || cur.row() < 0 || std::size_t(cur.row()) >= FFilteredStations.size())
        return false;
    AStation = FFilteredStations[std::size_t(cur.row())];
    return true;
}

// Takes the first column as current cell; with whole-row selection this selects the entire row. A
// row outside the model is ignored.
void TFreeDvReporterGridPart::SelectRow(int ARow)
{
    if (!FGrid || !FModel || ARow < 0 || ARow >= FModel->rowCount())
        return;
    FGrid->setCurrentIndex(FModel->index(ARow, 0));
}

// Call it after Setup, as a new delegate starts out dark and learns the theme only here. The
// delegate colours the cells; the style sheet covers the rest, that is the header and the area
// without rows.
void TFreeDvReporterGridPart::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    if (!FGrid)
        return;
    if (FDelegate)
        FDelegate->SetDark(AIsDark);
    const TThemePalette P = GetThemePalette(AIsDark);
    FGrid->horizontalHeader()->setFont(UiFont(9.8, true));
    FGrid->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; border: none; gridline-color: %3; }"
                       "QHeaderView { background-color: %2; border: none; }"
                       "QHeaderView::section { background-color: %2; color: %4; border: none;"
                       " border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 0px 4px; }"
                       "QTableCornerButton::section { background-color: %2; border: none; }")
            .arg(ColorToHtmlHex(P.CardBackground), ColorToHtmlHex(P.SubtleSurface), ColorToHtmlHex(P.DividerLine),
                 ColorToHtmlHex(P.AccentText)));
    FGrid->viewport()->update();
}

// Column 7 is the last of the eight. Its width is derived from the grid's present width, so this
// has to be called again when the grid is resized.
void TFreeDvReporterGridPart::LayoutColumns()
{
    if (FGrid)
        FGrid->setColumnWidth(7, Tab::StatusColumnWidth(FGrid->width()));
}

} // namespace View::Modes
