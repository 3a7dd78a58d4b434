#include "View.RepaintGate.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPicture>

namespace View::RigControl {

TRepaintGate::TRepaintGate(QWidget* AWidget, TDraw ADraw, QObject* AParent)
    : QObject(AParent), FWidget(AWidget), FDraw(std::move(ADraw))
{
    if (FWidget)
        FWidget->installEventFilter(this);
}

TRepaintGate::~TRepaintGate()
{
    if (FWidget)
        FWidget->removeEventFilter(this);
}

QByteArray TRepaintGate::Record() const
{
    if (!FWidget || !FDraw)
        return {};
    const QSize size = FWidget->size();
    QPicture picture;
    {
        QPainter painter(&picture);
        FDraw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    // The size is part of the picture: the same content at a new size is new.
    QByteArray out(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(picture.data(), int(picture.size()));
    return out;
}

bool TRepaintGate::Update()
{
    if (!FWidget)
        return false;
    // A hidden widget is painted afresh when it is shown.
    if (!FWidget->isVisible())
        return false;
    if (!FPainted.isEmpty() && Record() == FPainted)
        return false;
    FWidget->update();
    return true;
}

bool TRepaintGate::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FWidget && AEvent->type() == QEvent::Paint) {
        const QByteArray now = Record();
        // A part painted over older content leaves the whole unknown.
        if (static_cast<QPaintEvent*>(AEvent)->rect().contains(FWidget->rect()))
            FPainted = now;
        else if (now != FPainted)
            FPainted.clear();
    }
    return QObject::eventFilter(AWatched, AEvent);
}

} // namespace View::RigControl
