#include "View.PaintedFrame.h"

#include <QPainter>

TPaintedFrame::TPaintedFrame(QWidget* AParent) : QFrame(AParent) {}

void TPaintedFrame::paintEvent(QPaintEvent* AEvent)
{
    QFrame::paintEvent(AEvent);
    if (!OnAfterDraw)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    try {
        OnAfterDraw(p, QRectF(rect()));
    } catch (...) {
        // A painting fault leaves the panel as drawn so far.
    }
}

void TPaintedFrame::resizeEvent(QResizeEvent* AEvent)
{
    QFrame::resizeEvent(AEvent);
    if (!OnResized)
        return;
    try {
        OnResized();
    } catch (...) {
        // A layout fault leaves the children where they were.
    }
}
