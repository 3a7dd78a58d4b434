#pragma once
// TRigControlService: the one object that talks to the transceiver. It owns the
// CAT engine with its two rig slots (one live at a time), keeps the current rig
// snapshot, runs a worker thread that executes queued rig actions in call order
// and polls, turns engine events and local writes into snapshots (with the
// optimistic holds of Service.RigControl.Snapshot) and hands them to the main
// thread through the latest-wins mailbox.
//
// Threads: operations may be called from any thread. The worker runs actions
// and polls; the engine's threads call the event handlers (events run on the
// raising thread). FLock guards the service's state; it is never held while
// calling into the engine, and engine locks may be held when it is taken.
//
// Safety: disconnecting or destroying the service while the rig transmits, or
// with a receive command still queued, first sends the receive command straight
// to the engine and waits a bounded time for it to leave, so the transmitter is
// never left keyed. A failure of the engine to start becomes an error snapshot.
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"
#include "Service.RigControl.Mailbox.h"
#include "Service.RigControl.Snapshot.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace OmniRig {
class TOmniRig;
class TRig;
class TRigSettings;
} // namespace OmniRig

namespace Service::RigControl {

using Model::RigControl::TCorrixSlot;
using Model::RigControl::TCorrixSlotConfig;
using Model::RigControl::TRigSnapshot;

using TRigAction = std::function<void()>;

// What a queued action does, where the service must know it: a receive or keyer
// stop is never dropped while the rig may be keyed.
enum TRigActionKind : std::uint8_t
{
    rakGeneral,
    rakPttRelease,
    rakKeyerStop
};

class TRigControlService
{
public:
    // The bound on the wait for the receive command at disconnect.
    static constexpr int KUnkeyWaitMs = 750;

    // AClock: monotonic milliseconds for holds, polls and latencies (steady clock
    // when empty). ASleeper: the worker's pauses between writes (sleeps when empty).
    explicit TRigControlService(const QString& ACustomRigsFolder, TRigTickClock AClock = {},
                                std::function<void(int)> ASleeper = {});
    ~TRigControlService();
    TRigControlService(const TRigControlService&) = delete;
    TRigControlService& operator=(const TRigControlService&) = delete;

    OmniRig::TOmniRig* CorrixComponent() const { return FOmniRig.get(); }
    TRigSnapshotCallback OnSnapshot() const;
    void SetOnSnapshot(TRigSnapshotCallback AHandler);

    QString GetRigsFolder() const;
    void SetRigsFolder(const QString& AFolder);
    bool ImportRigDefinitionFile(const QString& ASourceFile, const QString& ADisplayFileName, QString& ARigName,
                                 QString& AError);
    QStringList GetAvailableRigModels();
    QStringList GetAvailableComPorts();
    TCorrixSlotConfig GetSlotConfig(TCorrixSlot ASlot) const;
    void SetSlotConfig(TCorrixSlot ASlot, const TCorrixSlotConfig& AConfig);

    void Connect(TCorrixSlot ASlot, const TCorrixSlotConfig& AConfig, double AMaxPowerWatts, bool AExtendedCat);
    void Disconnect();
    bool IsConnectedOrConnecting() const;
    TRigSnapshot GetLatestSnapshot() const;
    void SetPollIntervalMs(int AIntervalMs);
    void SetExtendedCatEnabled(bool AEnabled);

    // Rig operations: the snapshot changes and is published at once, the CAT work
    // is queued to the worker.
    void SetFreqA(std::int64_t AFreqHz);
    void SetFreqB(std::int64_t AFreqHz);
    void SetActiveFreq(std::int64_t AFreqHz);
    void SetModeAndFilter(const QString& AMode, std::int32_t APassbandHz);
    void SetPtt(bool ATransmit);
    void SetDataAudioPtt(bool ATransmit);

    // Hands an action to the worker; runs it at once on this thread when no
    // worker runs (an exception it raises then reaches the caller).
    void EnqueueRigAction(TRigAction AAction, TRigActionKind AKind = rakGeneral);

    // Whether the worker thread runs (tests).
    bool HasWorker() const;
    // The worker thread's id while it runs (tests).
    std::thread::id WorkerThreadId() const;

private:
    struct TQueuedAction
    {
        TRigAction Fn;
        TRigActionKind Kind = rakGeneral;
    };

    std::uint64_t Now() const;
    bool EngineActive() const;
    QString ResolveRigsFolder() const;
    OmniRig::TRig* GetSlotRig(TCorrixSlot ASlot) const;
    OmniRig::TRigSettings* GetSlotSettings(TCorrixSlot ASlot) const;
    OmniRig::TRig* GetActiveRig() const;
    static void ApplySlotConfigToSettings(const TCorrixSlotConfig& AConfig, OmniRig::TRigSettings* ASettings);
    static TCorrixSlotConfig SlotConfigFromSettings(const OmniRig::TRigSettings* ASettings);
    void UpdateRigsFolderInSnapshot(const QString& AFolder);
    void SaveEngineSettings();

    void StartWorker();
    void StopWorker();
    void WakeWorker();
    void RunMeterWorker();
    void RunQueuedRigActions();
    void PollExtendedCat();
    // Sends the receive command of the live rig ahead of its queue and waits a
    // bounded time for it to leave; when the rig transmits or a release is queued.
    void UnkeyBeforeStop();

    TRigEngineReading ReadEngine();
    void RebuildSnapshot(bool AParamsChanged);
    // Delivers the current snapshot (every caller has just stored ASnapshot).
    void PublishSnapshot(const TRigSnapshot& ASnapshot, bool ADirect);
    void ResetPendingHoldsLocked();
    void ResetMeterWindowsLocked();

    void HandleEngineRigTypeChanged(int ARigNumber);
    void HandleEngineStatusChanged(int ARigNumber);
    void HandleEngineParamsChanged(int ARigNumber, std::uint32_t AParams);
    void HandleEngineCustomReply(int ARigNumber, const QByteArray& ACommand, const QByteArray& AReply,
                                 std::int64_t ATag);
    void HandleEngineLog(const QString& ALine);

    void SetFreqOfVfo(bool AVfoB, std::int64_t AFreqHz);
    void ApplyPttLocked(bool ATransmit, TRigSnapshot& ACopy);
    void Pause(int AMs) const;

    TRigTickClock FClock;
    std::function<void(int)> FSleeper;

    mutable std::mutex FLock;
    // Auto-reset wake event of the worker.
    std::condition_variable FWakeCv;
    bool FWakeSignalled = false;

    std::unique_ptr<std::thread> FMeterWorker;
    std::atomic<std::thread::id> FWorkerId{};
    bool FStopWorker = false;
    std::vector<TQueuedAction> FActionQueue;
    bool FForceMeterPoll = false;
    // The rig was keyed (by us or as it reported) since Connect: a receive command
    // is owed at disconnect even when a release is already on its way.
    bool FMayBeKeyed = false;
    // Serialises Connect, Disconnect and the destructor.
    std::mutex FLifecycleLock;

    TCorrixSlot FActiveSlot = Model::RigControl::crxRig1;
    QString FRigsFolder;

    TRigSnapshot FSnapshot;
    TRigBuildState FBuild;
    std::shared_ptr<IRigUiSnapshotMailbox> FUiMailbox;
    TRigSnapshotCallback FOnSnapshot;
    // Main-thread deliveries are queued to it; gone with the service, so late
    // deliveries are dropped.
    QPointer<QObject> FDeliveryContext;

    std::int32_t FCustomTick = 0;
    std::int32_t FCustomUnanswered = 0;
    std::int32_t FRptPollStep = 0;
    bool FNeedImmediateFmRptPoll = true;
    // Read by the writers on the worker without the lock.
    std::atomic<bool> FUnsupportedAsciiRptOs{false};
    std::atomic<bool> FUnsupportedAsciiRptOf{false};
    std::atomic<bool> FUnsupportedAsciiRptTone{false};
    std::atomic<bool> FUnsupportedAsciiRptDcs{false};
    std::atomic<bool> FUnsupportedIcomRpt{false};

    // Last: its threads call into everything above.
    std::unique_ptr<OmniRig::TOmniRig> FOmniRig;
};

} // namespace Service::RigControl
