/*
 * Paints a panel's fill and outline by hand in place of QFrame's own frame. The setters store
 * values and request a repaint through update(), and paintEvent reads them then, so several
 * changes in a row can share one paint.
 */
#include "View.ShapePanel.h"

#include <QPainter>

namespace View {

TShapePanel::TShapePanel(const QString& AObjectName, TShape AShape, QWidget* AParent) : QFrame(AParent), FShape(AShape), FCornerRadius(AShape == TShape::Card ? 8 : 0)
{
    setObjectName(AObjectName);
    setFrameShape(QFrame::NoFrame);
}

void TShapePanel::SetColors(const QColor& AFill, const QColor& ABorder)
{
    FFill = AFill;
    FBorder = ABorder;
    update();
}

void TShapePanel::SetCornerRadius(qreal ARadius)
{
    FCornerRadius = ARadius;
    update();
}

void TShapePanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A 1-pixel pen is centred on its path, so the inset keeps the border whole and sharp: a 100
    // by 30 panel is outlined from 0.5 to 99.5 and from 0.5 to 29.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(FBorder.isValid() ? QPen(FBorder, 1.0) : QPen(Qt::NoPen));
    p.setBrush(FFill.isValid() ? QBrush(FFill) : QBrush(Qt::NoBrush));
    switch (FShape) {
    case TShape::Card:
    case TShape::Square:
        if (FCornerRadius > 0)
            p.drawRoundedRect(r, FCornerRadius, FCornerRadius);
        else
            p.drawRect(r);
        break;
    case TShape::Pill:
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        break;
    case TShape::Bar:
        // fillRect uses no pen, so the fill reaches the side edges and the lines go on top.
        p.fillRect(rect(), p.brush());
        if (FBorder.isValid()) {
            p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
            p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
        }
        break;
    }
}

} // namespace View
