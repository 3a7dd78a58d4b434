/*
 * Hands snapshots from a worker to the context object's thread. PostThroughMailbox stores one and,
 * if no drain is under way, queues a call that takes it out again and runs its receiver. One lock
 * guards the pending snapshot, its receiver and three flags: something is pending, a drain is
 * queued, the mailbox is detached.
 */
#include "Service.RigControl.Mailbox.h"

#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Service::RigControl {

bool TRigUiSnapshotMailbox::Enqueue(const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback)
{
    std::lock_guard<std::mutex> l(FLock);
    if (FDetached)
        return false;
    // Overwritten even while a drain is queued: three stores in a row return true, false, false,
    // and the one drain delivers the third.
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
    // Cleared before the early return. A drain that finds its snapshot cancelled would otherwise
    // leave the mark set, and no later store would ask for a drain.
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
    // FQueued stays as it is, since a queued drain still runs and can deliver a snapshot stored in
    // the meantime.
    FHasPending = false;
    FCallback = nullptr;
    if (ADetach)
        FDetached = true;
}

void TRigUiSnapshotMailbox::RefreshPending(const TRigSnapshot& ASnap)
{
    std::lock_guard<std::mutex> l(FLock);
    if (FHasPending && !FDetached)
        FPendingSnap = ASnap;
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
    Platform::QueueCall(AContext, [AMailbox] {
        TRigSnapshot snap;
        TRigSnapshotCallback cb;
        if (!AMailbox->TryDequeue(snap, cb))
            return;
        try {
            // The lock is already released here, so the receiver may store a new snapshot without
            // blocking itself.
            cb(snap);
        } catch (...) {
            // A receiver's fault must not unwind through the event loop.
        }
    });
}

void QueueDirectDelivery(QObject* AContext, const TRigSnapshotCallback& ACallback, const TRigSnapshot& ASnap)
{
    if (!AContext || !ACallback)
        return;
    // The snapshot is captured by value, so each call delivers its own and none are merged.
    Platform::QueueCall(AContext, [ACallback, ASnap] {
        try {
            ACallback(ASnap);
        } catch (...) {
        }
    });
}

void PostThroughMailbox(QObject* AContext, const std::shared_ptr<IRigUiSnapshotMailbox>& AMailbox,
                        const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback)
{
    if (AMailbox && AMailbox->Enqueue(ASnap, ACallback))
        QueueMailboxDrain(AContext, AMailbox);
}

} // namespace Service::RigControl
