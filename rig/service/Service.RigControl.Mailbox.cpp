#include "Service.RigControl.Mailbox.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Service::RigControl {

namespace {

// Qt's event queue synchronises inside the Qt library, where a thread checker
// cannot see it; posting under this lock and taking it again before a queued
// call reads its captures makes the hand-over visible as well as safe.
std::mutex& DeliveryFence()
{
    static std::mutex fence;
    return fence;
}

void PassFence()
{
    std::lock_guard<std::mutex> g(DeliveryFence());
}

} // namespace

bool TRigUiSnapshotMailbox::Enqueue(const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback)
{
    std::lock_guard<std::mutex> l(FLock);
    if (FDetached)
        return false;
    FPendingSnap = ASnap;
    FCallback = ACallback;
    FHasPending = true;
    if (FQueued)
        return false;
    FQueued = true;
    return true;
}

bool TRigUiSnapshotMailbox::TryDequeue(TRigSnapshot& ASnap, TRigSnapshotCallback& ACallback)
{
    ASnap = TRigSnapshot();
    ACallback = nullptr;
    std::lock_guard<std::mutex> l(FLock);
    FQueued = false;
    if (FDetached || !FHasPending)
        return false;
    ASnap = FPendingSnap;
    ACallback = FCallback;
    FHasPending = false;
    return bool(ACallback);
}

void TRigUiSnapshotMailbox::CancelPending(bool ADetach)
{
    std::lock_guard<std::mutex> l(FLock);
    FHasPending = false;
    FCallback = nullptr;
    if (ADetach)
        FDetached = true;
}

bool IsMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void QueueMailboxDrain(QObject* AContext, const std::shared_ptr<IRigUiSnapshotMailbox>& AMailbox)
{
    if (!AContext || !AMailbox)
        return;
    std::lock_guard<std::mutex> g(DeliveryFence());
    QMetaObject::invokeMethod(
        AContext,
        [AMailbox]() {
            PassFence();
            TRigSnapshot snap;
            TRigSnapshotCallback cb;
            if (!AMailbox->TryDequeue(snap, cb))
                return;
            try {
                cb(snap);
            } catch (...) {
                // A receiver's fault must not unwind through the event loop.
            }
        },
        Qt::QueuedConnection);
}

void QueueDirectDelivery(QObject* AContext, const TRigSnapshotCallback& ACallback, const TRigSnapshot& ASnap)
{
    if (!AContext || !ACallback)
        return;
    std::lock_guard<std::mutex> g(DeliveryFence());
    QMetaObject::invokeMethod(
        AContext,
        [ACallback, ASnap]() {
            PassFence();
            try {
                ACallback(ASnap);
            } catch (...) {
            }
        },
        Qt::QueuedConnection);
}

void PostThroughMailbox(QObject* AContext, const std::shared_ptr<IRigUiSnapshotMailbox>& AMailbox,
                        const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback)
{
    if (AMailbox && AMailbox->Enqueue(ASnap, ACallback))
        QueueMailboxDrain(AContext, AMailbox);
}

} // namespace Service::RigControl
