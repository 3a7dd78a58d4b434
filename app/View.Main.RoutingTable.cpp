/*
 * Fans each rig snapshot out to the bound sinks, keeps one flag per rig-holding mode, and holds
 * the latch and timer list of a restore. A suspend sets the latch and then records the timers it
 * stops; the resume clears the latch and starts those timers again.
 */
#include "View.Main.RoutingTable.h"

#include "View.Main.Lifecycle.h"

#include <QTimer>

#include <algorithm>
#include <utility>

void TMainRouting::BindRigSnapshotConsumer(TRigSnapshotConsumer AConsumer, TRigSnapshotSink ASink)
{
    // rscCount is the array's size, so it is refused along with negative values.
    if (AConsumer >= 0 && AConsumer < rscCount)
        FSnapshotSinks[AConsumer] = std::move(ASink);
}

void TMainRouting::HandleRigSnapshot(const Model::RigControl::TRigSnapshot& ASnap) const
{
    const bool connected = ASnap.State == Model::RigControl::rcsConnected;
    // Copies of the rows: a consumer may rebind rows while it runs.
    const auto sinks = FSnapshotSinks;
    for (const TRigSnapshotSink& sink : sinks)
        if (sink)
            TMainLifecycle::Contained("snapshot consumer", [&] { sink(ASnap, connected); });
}

void TMainRouting::SetModemActive(TRigHoldingMode AMode, bool AActive)
{
    if (AMode >= 0 && AMode < rhmCount)
        FModemActive[AMode] = AActive;
}

bool TMainRouting::AnyDigitalModemActive() const
{
    return std::any_of(FModemActive.begin(), FModemActive.end(), [](bool AActive) { return AActive; });
}

bool TMainRouting::BeginSuspend()
{
    if (FLiveStorageSuspended)
        return false;
    FLiveStorageSuspended = true;
    return true;
}

bool TMainRouting::BeginResume()
{
    if (!FLiveStorageSuspended)
        return false;
    FLiveStorageSuspended = false;
    return true;
}

void TMainRouting::StopTimersForRestore(std::initializer_list<QTimer*> ATimers)
{
    for (QTimer* t : ATimers)
        if (t && t->isActive()) {
            // An idle timer is not recorded, so it stays idle after the restore.
            t->stop();
            FTimersStoppedForRestore.push_back(t);
        }
}

void TMainRouting::RestartTimersAfterRestore()
{
    // Emptying the list first means a second call restarts nothing.
    const auto timers = std::exchange(FTimersStoppedForRestore, {});
    for (const QPointer<QTimer>& t : timers)
        if (t)
            t->start();
}
