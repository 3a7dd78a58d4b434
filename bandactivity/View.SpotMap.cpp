#include "View.SpotMap.h"

#include "Theme.Manager.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace View::BandActivity {

namespace {

namespace M = Model::BandActivityMap;

constexpr int KMarkerSize = 26;
constexpr int KPopupWidth = 250;
constexpr double KChipPad = 4;

QFont CaptionFont(double ASize)
{
    QFont f = Theme::Manager::UiFont(ASize * 0.75, true); // px sizes of the page as points
    return f;
}

} // namespace

TSpotMapView::TSpotMapView(QWidget* AParent) : QWidget(AParent)
{
    setMouseTracking(false);
    setMinimumSize(120, 100);
}

TSpotMapView::~TSpotMapView() = default;

void TSpotMapView::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (!FInitialized && !FInitQueued)
        Reinitialize();
}

void TSpotMapView::Reinitialize()
{
    FInitialized = false;
    FInitQueued = true;
    CloseAllPopups();
    // Like a page that loads: the initialised event comes after the call returns.
    QTimer::singleShot(0, this, [this] {
        FInitQueued = false;
        FInitialized = true;
        if (OnInitialized)
            OnInitialized();
        update();
    });
}

void TSpotMapView::BeginUpdate()
{
    ++FUpdateDepth;
}

void TSpotMapView::EndUpdate()
{
    if (FUpdateDepth > 0)
        --FUpdateDepth;
    Redraw();
}

void TSpotMapView::Redraw()
{
    if (FUpdateDepth == 0)
        update();
}

void TSpotMapView::ClearMarkers()
{
    FMarkers.clear();
    FCaptions.clear();
    Redraw();
}

QString TSpotMapView::AddMarker(double ALatitude, double ALongitude, const QString& ASpotKey, const QColor& AFill)
{
    TMapMarker m;
    m.Id = QStringLiteral("m%1").arg(FNextId++);
    m.SpotKey = ASpotKey;
    m.Latitude = ALatitude;
    m.Longitude = ALongitude;
    m.Fill = AFill;
    FMarkers.append(m);
    Redraw();
    return m.Id;
}

void TSpotMapView::SetCaptions(const QList<TMapCaption>& ACaptions)
{
    FCaptions = ACaptions;
    Redraw();
}

void TSpotMapView::SetCenter(double ALatitude, double ALongitude)
{
    FCenter = {std::clamp(ALatitude, -85.0, 85.0), ALongitude};
    Redraw();
}

void TSpotMapView::SetZoom(int AZoom)
{
    FZoom = std::clamp(AZoom, M::KMinZoom, M::KMaxZoom);
    Redraw();
}

void TSpotMapView::ZoomToBounds(const std::vector<M::TPlotted>& APoints)
{
    if (APoints.empty())
        return;
    double minLat = APoints.front().Latitude, maxLat = minLat;
    double minLon = APoints.front().Longitude, maxLon = minLon;
    for (const M::TPlotted& p : APoints) {
        minLat = std::min(minLat, p.Latitude);
        maxLat = std::max(maxLat, p.Latitude);
        minLon = std::min(minLon, p.Longitude);
        maxLon = std::max(maxLon, p.Longitude);
    }
    FZoom = M::ZoomToFit(APoints, QSizeF(size()));
    // The centre of the box in projected space.
    const QPointF a = M::ProjectToWorld(maxLat, minLon, FZoom);
    const QPointF b = M::ProjectToWorld(minLat, maxLon, FZoom);
    FCenter = M::UnprojectFromWorld((a + b) / 2, FZoom);
    Redraw();
}

QPointF TSpotMapView::ToView(double ALatitude, double ALongitude) const
{
    const QPointF c = M::ProjectToWorld(FCenter.Latitude, FCenter.Longitude, FZoom);
    const QPointF p = M::ProjectToWorld(ALatitude, ALongitude, FZoom);
    return p - c + QPointF(width() / 2.0, height() / 2.0);
}

QString TSpotMapView::ShowPopup(double ALatitude, double ALongitude, const QString& AHtml, int AOffsetX, int AOffsetY,
                                bool APanMap)
{
    FPopup = std::make_unique<QTextDocument>();
    FPopup->setDefaultFont(Theme::Manager::UiFont(9));
    FPopup->setDocumentMargin(6);
    FPopup->setHtml(AHtml);
    FPopup->setTextWidth(KPopupWidth);
    FPopupLat = ALatitude;
    FPopupLon = ALongitude;
    FPopupOffset = QPoint(AOffsetX, AOffsetY);
    FPopupId = QStringLiteral("p%1").arg(FNextId++);
    if (APanMap) {
        // Brings the whole card into view, as a map that pans to its popup.
        const QRectF r = PopupRect();
        double dx = 0, dy = 0;
        if (r.left() < 8)
            dx = r.left() - 8;
        else if (r.right() > width() - 8)
            dx = r.right() - (width() - 8);
        if (r.top() < 8)
            dy = r.top() - 8;
        if (dx != 0 || dy != 0) {
            const QPointF c = M::ProjectToWorld(FCenter.Latitude, FCenter.Longitude, FZoom) + QPointF(dx, dy);
            FCenter = M::UnprojectFromWorld(c, FZoom);
        }
    }
    Redraw();
    return FPopupId;
}

void TSpotMapView::ClosePopup(const QString& AId)
{
    if (!AId.isEmpty() && AId == FPopupId)
        CloseAllPopups();
}

void TSpotMapView::CloseAllPopups()
{
    FPopupId.clear();
    FPopup.reset();
    Redraw();
}

QString TSpotMapView::PopupPlainText() const
{
    return FPopup ? FPopup->toPlainText() : QString();
}

void TSpotMapView::SetDark(bool AIsDark)
{
    FIsDark = AIsDark;
    Redraw();
}

QRectF TSpotMapView::PopupRect() const
{
    if (!FPopup)
        return {};
    const QPointF at = ToView(FPopupLat, FPopupLon) + QPointF(FPopupOffset);
    const QSizeF s(KPopupWidth, FPopup->size().height());
    // The card stands above its point, with a 10 px tip.
    return QRectF(at.x() - s.width() / 2, at.y() - 10 - s.height(), s.width(), s.height());
}

QSizeF TSpotMapView::CaptionSize(const TMapCaption& ACaption) const
{
    const QFontMetricsF call(CaptionFont(10.5));
    const QFontMetricsF pill(CaptionFont(9.5));
    double w = 3 + call.horizontalAdvance(ACaption.Callsign) + 2 * KChipPad + 3;
    for (const QString& t : {ACaption.Mode, ACaption.Source})
        if (!t.isEmpty())
            w += pill.horizontalAdvance(t) + 2 * KChipPad + 3;
    return {w, call.height() + 2 + 4};
}

QList<TSpotMapView::TPlacedCaption> TSpotMapView::LayoutCaptions() const
{
    QList<M::TCaptionCandidate> candidates;
    for (qsizetype i = 0; i < FCaptions.size(); ++i)
        candidates.append({int(i), ToView(FCaptions[i].Latitude, FCaptions[i].Longitude), FCaptions[i].Selected});
    QList<TPlacedCaption> placed;
    for (const int i : M::PlaceCaptions(candidates, FZoom, QSizeF(size()))) {
        const QPointF at = candidates[i].Pos;
        const QSizeF s = CaptionSize(FCaptions[i]);
        // Centred just below the marker's point.
        placed.append({i, QRectF(at.x() - s.width() / 2, at.y() + 3, s.width(), s.height())});
    }
    return placed;
}

QList<QString> TSpotMapView::PlacedCaptionIds() const
{
    QList<QString> ids;
    for (const TPlacedCaption& p : LayoutCaptions())
        ids.append(FCaptions[p.Index].MarkerId);
    return ids;
}

void TSpotMapView::DrawGround(QPainter& AP) const
{
    AP.fillRect(rect(), FIsDark ? QColor(0x3A, 0x3F, 0x47) : QColor(0xDD, 0xDD, 0xDD));
    // The world's edge and a graticule, denser as the map zooms in.
    const QPointF tl = ToView(85.0511, -180);
    const QPointF br = ToView(-85.0511, 180);
    AP.fillRect(QRectF(tl, br), FIsDark ? QColor(0x44, 0x4A, 0x53) : QColor(0xE6, 0xE6, 0xE6));
    const double step = FZoom <= 3 ? 30 : FZoom <= 5 ? 10 : FZoom <= 7 ? 5 : 1;
    QPen line(FIsDark ? QColor(0x55, 0x5C, 0x66) : QColor(0xC8, 0xC8, 0xC8), 1);
    AP.setPen(line);
    for (double lon = -180; lon <= 180; lon += step) {
        const double x = ToView(0, lon).x();
        if (x >= 0 && x <= width())
            AP.drawLine(QPointF(x, std::max(0.0, tl.y())), QPointF(x, std::min(double(height()), br.y())));
    }
    for (double lat = -80; lat <= 80; lat += step) {
        const double y = ToView(lat, 0).y();
        if (y >= 0 && y <= height())
            AP.drawLine(QPointF(std::max(0.0, tl.x()), y), QPointF(std::min(double(width()), br.x()), y));
    }
    line.setColor(FIsDark ? QColor(0x6B, 0x72, 0x80) : QColor(0xB0, 0xB0, 0xB0));
    AP.setPen(line);
    const double eq = ToView(0, 0).y();
    AP.drawLine(QPointF(std::max(0.0, tl.x()), eq), QPointF(std::min(double(width()), br.x()), eq));
}

void TSpotMapView::DrawCaption(QPainter& AP, const TMapCaption& ACaption, const QRectF& ABox) const
{
    AP.setPen(QPen(ACaption.BandBorder, 1.5));
    AP.setBrush(FIsDark ? QColor(15, 23, 42, 235) : QColor(255, 255, 255, 240));
    AP.drawRoundedRect(ABox, 5, 5);
    double x = ABox.left() + 3;
    const auto chip = [&](const QString& AText, const QFont& AFont, const QColor& AFill, const QColor& ABorder,
                          const QColor& AText2) {
        const QFontMetricsF fm(AFont);
        const double w = fm.horizontalAdvance(AText) + 2 * KChipPad;
        const QRectF r(x, ABox.top() + 2, w, ABox.height() - 4);
        AP.setPen(QPen(ABorder, 1));
        AP.setBrush(AFill);
        AP.drawRoundedRect(r, 3, 3);
        AP.setFont(AFont);
        AP.setPen(AText2);
        AP.drawText(r, Qt::AlignCenter, AText);
        x += w + 3;
    };
    chip(ACaption.Callsign, CaptionFont(10.5), ACaption.BandFill, ACaption.BandBorder, ACaption.BandText);
    if (!ACaption.Mode.isEmpty())
        chip(ACaption.Mode, CaptionFont(9.5), ACaption.ModeFill, ACaption.ModeBorder, ACaption.ModeText);
    if (!ACaption.Source.isEmpty())
        chip(ACaption.Source, CaptionFont(9.5), ACaption.SourceFill, ACaption.SourceBorder, ACaption.SourceText);
}

void TSpotMapView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    DrawGround(p);
    // Markers: a pin whose point is the position.
    for (const TMapMarker& m : FMarkers) {
        const QPointF at = ToView(m.Latitude, m.Longitude);
        if (at.x() < -KMarkerSize || at.x() > width() + KMarkerSize || at.y() < -KMarkerSize ||
            at.y() > height() + KMarkerSize)
            continue;
        const double r = KMarkerSize * 0.32;
        const QPointF head(at.x(), at.y() - KMarkerSize + r + 1);
        QPainterPath pin;
        pin.moveTo(at);
        pin.lineTo(head.x() - r * 0.86, head.y() + r * 0.5);
        pin.arcTo(QRectF(head.x() - r, head.y() - r, 2 * r, 2 * r), 210, -240);
        pin.closeSubpath();
        p.setPen(QPen(QColor(0, 0, 0, 110), 1));
        p.setBrush(m.Fill);
        p.drawPath(pin);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawEllipse(head, r * 0.4, r * 0.4);
    }
    // Captions, the selected one above the others.
    const QList<TPlacedCaption> placed = LayoutCaptions();
    for (auto it = placed.crbegin(); it != placed.crend(); ++it)
        DrawCaption(p, FCaptions[it->Index], it->Box);
    if (FPopup) {
        const QRectF r = PopupRect();
        const QColor bg = FIsDark ? QColor(0x1E, 0x29, 0x3B) : QColor(0xFF, 0xFF, 0xFF);
        const QColor border = FIsDark ? QColor(0x47, 0x55, 0x69) : QColor(0xCB, 0xD5, 0xE1);
        QPainterPath card;
        card.addRoundedRect(r, 8, 8);
        QPainterPath tip;
        const QPointF at = ToView(FPopupLat, FPopupLon) + QPointF(FPopupOffset);
        tip.moveTo(at.x() - 9, r.bottom() - 1);
        tip.lineTo(at.x(), r.bottom() + 10);
        tip.lineTo(at.x() + 9, r.bottom() - 1);
        tip.closeSubpath();
        p.setPen(QPen(border, 1));
        p.setBrush(bg);
        p.drawPath(card.united(tip));
        p.save();
        p.translate(r.topLeft());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, FIsDark ? QColor(0xF8, 0xFA, 0xFC) : QColor(0x0F, 0x17, 0x2A));
        ctx.clip = QRectF(QPointF(0, 0), r.size());
        FPopup->documentLayout()->draw(&p, ctx);
        p.restore();
    }
}

void TSpotMapView::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    FPressed = true;
    FDragging = false;
    FPressPos = AEvent->position().toPoint();
    FPressCenter = FCenter;
}

void TSpotMapView::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (!FPressed)
        return;
    const QPoint d = AEvent->position().toPoint() - FPressPos;
    if (!FDragging && d.manhattanLength() < 4)
        return;
    FDragging = true;
    const QPointF c = M::ProjectToWorld(FPressCenter.Latitude, FPressCenter.Longitude, FZoom) - QPointF(d);
    FCenter = M::UnprojectFromWorld(c, FZoom);
    update();
}

void TSpotMapView::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton || !FPressed)
        return;
    FPressed = false;
    if (FDragging) {
        FDragging = false;
        return;
    }
    const QPointF at = AEvent->position();
    if (FPopup && PopupRect().contains(at))
        return;
    // Captions lie over the markers; the selected caption over the others.
    for (const TPlacedCaption& c : LayoutCaptions())
        if (c.Box.contains(at)) {
            const QString id = FCaptions[c.Index].MarkerId;
            for (const TMapMarker& m : FMarkers)
                if (m.Id == id) {
                    if (OnMarkerClick)
                        OnMarkerClick(m);
                    return;
                }
        }
    for (auto it = FMarkers.crbegin(); it != FMarkers.crend(); ++it) {
        const QPointF p = ToView(it->Latitude, it->Longitude);
        const QRectF hit(p.x() - KMarkerSize * 0.4, p.y() - KMarkerSize, KMarkerSize * 0.8, KMarkerSize + 2);
        if (hit.contains(at)) {
            const TMapMarker m = *it;
            if (OnMarkerClick)
                OnMarkerClick(m);
            return;
        }
    }
    if (OnMapClick)
        OnMapClick();
}

void TSpotMapView::wheelEvent(QWheelEvent* AEvent)
{
    const int steps = AEvent->angleDelta().y() / 120;
    if (steps != 0)
        SetZoom(FZoom + steps);
    AEvent->accept();
}

} // namespace View::BandActivity
