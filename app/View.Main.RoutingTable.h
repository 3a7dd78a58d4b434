#pragma once
// TMainRouting: the state the main window routes by. Who hears each rig snapshot,
// in a fixed order (a part's creation step binds its row; an unbound row is
// skipped; a consumer that raises is contained and the rest still hear it); which
// operating modes hold the rig (the audio bridge pauses while any does); and the
// gate that work off the main thread passes to use a store, with the timers a
// restore stopped. The handlers that act on the parts are the main window's
// (View.Main.Routing.cpp). Main thread only, except the gate (any thread).
#include "Model.RigControl.Records.h"
#include "Storage.LiveWork.h"

#include <QPointer>

#include <array>
#include <functional>
#include <initializer_list>
#include <vector>

class QTimer;

class TMainRouting
{
public:
    // Who hears of each rig snapshot, in this order.
    enum TRigSnapshotConsumer
    {
        rscLogbook,       // SetRigConnected (bound with the contact-log controllers)
        rscQuickLog,      // SetRigConnected
        rscModes,         // Modes console: UpdateRigSnapshot
        rscTelemetry,     // telemetry window: UpdateSnapshot, not forced
        rscMemory,        // memory presets window: UpdateSnapshot
        rscSelfSpot,      // self-spot window: UpdateSnapshot
        rscRigctldServer, // rigctld server: UpdateRigSnapshot
        rscRigctldWindow, // rigctld window: UpdateSnapshot
        rscRecorder,      // audio recorder window: UpdateRigSnapshot
        rscAudioBridge,   // audio bridge: NotifyExternalRigState, then RefreshAudioBannerButtons
        rscCount
    };
    // AConnected: only a connected rig (rcsConnected) counts.
    using TRigSnapshotSink = std::function<void(const Model::RigControl::TRigSnapshot& ASnap, bool AConnected)>;
    // An empty sink unbinds the row.
    void BindRigSnapshotConsumer(TRigSnapshotConsumer AConsumer, TRigSnapshotSink ASink);
    // Every bound row in order.
    void HandleRigSnapshot(const Model::RigControl::TRigSnapshot& ASnap) const;

    // ---- operating modes that hold the rig
    enum TRigHoldingMode
    {
        rhmCw,
        rhmFreeDv,
        rhmArq,
        rhmCount
    };
    void SetModemActive(TRigHoldingMode AMode, bool AActive);
    bool AnyDigitalModemActive() const;

    // ---- the stores around a restore
    // Work off the main thread that uses a store takes its tickets here.
    Storage::TLiveWorkGate& LiveWork() { return FLiveWork; }
    bool LiveStorageSuspended() const { return FLiveStorageSuspended; }
    // False when already suspended (resp. not suspended): nothing to do.
    bool BeginSuspend();
    bool BeginResume();
    // Stops the running ones of ATimers and remembers them; restarts those still alive.
    void StopTimersForRestore(std::initializer_list<QTimer*> ATimers);
    void RestartTimersAfterRestore();

private:
    std::array<TRigSnapshotSink, rscCount> FSnapshotSinks;
    std::array<bool, rhmCount> FModemActive{};
    Storage::TLiveWorkGate FLiveWork;
    bool FLiveStorageSuspended = false;
    std::vector<QPointer<QTimer>> FTimersStoppedForRestore;
};
