#pragma once
// A panel that paints over its own drawing (logos, card decorations) and tells
// its owner when it was resized; a fault in either callback leaves the panel as
// it stands.
#include <QFrame>
#include <QRectF>

#include <functional>

class QPainter;

class TPaintedFrame : public QFrame
{
public:
    explicit TPaintedFrame(QWidget* AParent = nullptr);
    std::function<void(QPainter&, const QRectF&)> OnAfterDraw;
    std::function<void()> OnResized;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
};
