/*
 * Paints a grip as three dots and turns a left-button drag on it into card widths. A press records
 * the pointer's x and the card's width, each move reports a width worked out from those two fixed
 * values, and the release ends the drag and tells the owner once. Events it does not take return
 * false.
 */
#include "View.CardSplitter.h"

#include "Theme.Manager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <utility>

namespace View {

using Theme::Manager::GetThemePalette;
using Theme::Manager::ToQColor;

bool TCardSplitterDrag::HandleEvent(QWidget* AGrip, QEvent* AEvent, bool AIsDark)
{
    switch (AEvent->type()) {
    case QEvent::Paint: {
        const auto P = GetThemePalette(AIsDark);
        QPainter p(AGrip);
        p.fillRect(AGrip->rect(), ToQColor(P.WindowBackground));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(ToQColor(P.MutedText));
        const QPointF c = QRectF(AGrip->rect()).center();
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(c.x(), c.y() + i * 7), 1.5, 1.5);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(AEvent);
        if (m->button() != Qt::LeftButton)
            return false;
        FDragging = true;
        // Screen coordinates, because the grip itself moves while the card is resized.
        FStartX = m->globalPosition().x();
        // The width the layout shows, so a drag starts from what is on screen.
        FStartWidth = CardWidth ? CardWidth() : 0;
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(AEvent);
        if (!FDragging || !(m->buttons() & Qt::LeftButton))
            return false;
        // Counted from the press, so rounding never adds up: width 300 pressed at x 900 and moved
        // to 880 gives 320.
        if (Dragged)
            Dragged(FStartWidth + int(std::lround(FStartX - m->globalPosition().x())));
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(AEvent)->button() != Qt::LeftButton)
            return false;
        if (std::exchange(FDragging, false) && Released)
            Released();
        return true;
    default:
        return false;
    }
}

} // namespace View
