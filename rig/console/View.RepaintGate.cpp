#include "View.RepaintGate.h"

#include <QEvent>
#include <QPaintEvent>

namespace View::RigControl {

TRepaintGateBase::TRepaintGateBase(QWidget* AWidget, QObject* AParent) : QObject(AParent), FWidget(AWidget)
{
    if (FWidget)
        FWidget->installEventFilter(this);
}

TRepaintGateBase::~TRepaintGateBase()
{
    if (FWidget)
        FWidget->removeEventFilter(this);
}

bool TRepaintGateBase::Update()
{
    if (!FWidget)
        return false;
    // A hidden widget is painted afresh when it is shown.
    if (!FWidget->isVisible())
        return false;
    const std::optional<QRect> dirty = Dirty(FWidget->size());
    if (!dirty)
        return false;
    if (dirty->isNull())
        FWidget->update();
    else
        FWidget->update(*dirty);
    return true;
}

bool TRepaintGateBase::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FWidget && AEvent->type() == QEvent::Paint) {
        // A part painted brings the whole up to date only when everything that
        // differs lies inside it; otherwise the whole is unknown.
        const QRect painted = static_cast<QPaintEvent*>(AEvent)->rect();
        if (painted.contains(FWidget->rect())) {
            TakePainted(FWidget->size());
        } else if (const std::optional<QRect> dirty = Dirty(FWidget->size())) {
            if (!dirty->isNull() && painted.contains(*dirty))
                TakePainted(FWidget->size());
            else
                ForgetPainted();
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

} // namespace View::RigControl
