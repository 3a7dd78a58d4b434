#pragma once
// Repaints a painted widget only when what it would draw now differs from what
// it drew last: the rig tab's cards and display are refreshed on every snapshot
// of the radio, and an idle radio sends the same picture many times a second.
// What is drawn is compared as recorded painter commands (QPicture), so any
// text, colour or shape the paint routine takes from anywhere counts. The
// picture of the last paint is taken when the widget receives its paint event,
// so repaints the gate did not ask for (hover, resize, theme) are accounted too.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <functional>

class QPainter;

namespace View::RigControl {

class TRepaintGate : public QObject
{
public:
    // ADraw paints the widget's changing content into a rectangle of its size.
    using TDraw = std::function<void(QPainter&, const QRectF&)>;
    TRepaintGate(QWidget* AWidget, TDraw ADraw, QObject* AParent = nullptr);
    ~TRepaintGate() override;

    // Schedules a repaint when the drawing differs from the last one painted.
    // Returns whether it did.
    bool Update();
    // The next Update() repaints whatever it finds.
    void Forget() { FPainted.clear(); }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    QByteArray Record() const;

    QPointer<QWidget> FWidget;
    TDraw FDraw;
    QByteArray FPainted; // the picture of the last whole paint; empty: unknown
};

} // namespace View::RigControl
