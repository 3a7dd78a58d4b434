#pragma once
// Latest-wins hand-over of rig snapshots to the main thread. A worker stores
// the newest snapshot with its receiver; only the first store after a delivery
// asks for a main-thread call, and that call takes whatever is newest when it
// runs, so a burst of snapshots costs the user interface one call.
//
// The main-thread call is queued to a context object: when the object is gone
// (its owner was destroyed) the call is dropped unrun.
#include "Model.RigControl.Records.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

namespace Service::RigControl {

using Model::RigControl::TRigSnapshot;
using TRigSnapshotCallback = std::function<void(const TRigSnapshot&)>;

class IRigUiSnapshotMailbox
{
public:
    virtual ~IRigUiSnapshotMailbox() = default;
    // Stores the newest snapshot and its receiver; true only when no delivery
    // call is outstanding (the caller then queues one). False once detached.
    virtual bool Enqueue(const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback) = 0;
    // Clears the outstanding mark in every case; true with the newest snapshot
    // and an assigned receiver when one is pending.
    virtual bool TryDequeue(TRigSnapshot& ASnap, TRigSnapshotCallback& ACallback) = 0;
    // Drops the pending snapshot; with ADetach nothing is taken any more.
    virtual void CancelPending(bool ADetach) = 0;
    // A snapshot pending for a delivery on its way is replaced by ASnap; nothing
    // else changes and no delivery is asked for. For a change the main thread has
    // already read without a delivery: the one on its way must not take it back.
    virtual void RefreshPending(const TRigSnapshot& ASnap) = 0;
};

class TRigUiSnapshotMailbox final : public IRigUiSnapshotMailbox
{
public:
    TRigUiSnapshotMailbox() = default;
    bool Enqueue(const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback) override;
    bool TryDequeue(TRigSnapshot& ASnap, TRigSnapshotCallback& ACallback) override;
    void CancelPending(bool ADetach) override;
    void RefreshPending(const TRigSnapshot& ASnap) override;

private:
    std::mutex FLock;
    TRigSnapshot FPendingSnap;
    TRigSnapshotCallback FCallback;
    bool FHasPending = false;
    bool FQueued = false;
    bool FDetached = false;
};

// True on the thread of the application object (or when there is none).
bool IsMainThread();

// Queues one main-thread call to AContext that drains AMailbox and calls the
// dequeued receiver. Nothing when AContext is null; dropped when it dies first.
void QueueMailboxDrain(QObject* AContext, const std::shared_ptr<IRigUiSnapshotMailbox>& AMailbox);

// Queues one main-thread call of ACallback with a copy of ASnap to AContext.
void QueueDirectDelivery(QObject* AContext, const TRigSnapshotCallback& ACallback, const TRigSnapshot& ASnap);

// Stores ASnap in AMailbox and queues a drain when the mailbox asks for one:
// the delivery path of a snapshot published off the main thread.
void PostThroughMailbox(QObject* AContext, const std::shared_ptr<IRigUiSnapshotMailbox>& AMailbox,
                        const TRigSnapshot& ASnap, const TRigSnapshotCallback& ACallback);

} // namespace Service::RigControl
