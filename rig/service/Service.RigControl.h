#pragma once
// TRigControlService: the one object that talks to the transceiver. It owns the
// CAT engine with its two rig slots (one live at a time), keeps the current rig
// snapshot, runs a worker thread that executes queued rig actions in call order
// and polls, turns engine events and local writes into snapshots (with the
// optimistic holds of Service.RigControl.Snapshot) and hands them to the main
// thread through the latest-wins mailbox.
//
// Threads: operations may be called from any thread. One worker thread lives
// as long as the service: it runs the lifecycle calls (below) one after another
// in call order, and while a rig is connected it also runs the queued rig
// actions and polls. The engine's threads call the event handlers (events run
// on the raising thread). The periodic extended-CAT query and snapshot rebuild
// ride on the engine's poll passes (on the engine thread, no wake-up of their own)
// whenever those come at least as often; the worker polls by its own timer only
// when they do not (a keyed rig read faster than the engine polls, a port being
// reopened). Locks, outermost first: FExtPollLock, then the engine's (a rig's lock,
// then its port's), then FLock, then the snapshot mailbox's. FExtPollLock serialises
// the extended-CAT poll (the worker's and the engine thread's) and is held across the
// engine calls that send it; the disconnect takes it and FLock inside it to end the
// link, and lets both go before stopping the engine, whose thread may be waiting for
// it. FLock guards the service's state; it is never held while calling into the
// engine, and engine locks may be held when it is taken (events run under a rig's lock).
//
// Which calls return at once and which complete later:
// - Queued to the worker, returning at once (file I/O, port opens, waits and
//   joins happen there): the construction's unpacking and loading of the rig
//   definitions, Connect, Disconnect, ImportRigDefinitionFile, SetRigsFolder,
//   the reload behind GetAvailableRigModels, SetSlotConfig, SetPollIntervalMs.
//   Each takes an optional completion callback, called once the call has
//   completed: on the main thread (queued; dropped when the service is gone
//   first), or on the worker when there is no application object. Results show
//   in the snapshot (published as usual) and reach the callback; WhenIdle calls
//   back once everything queued before it has completed.
// - At once: the getters (they read what the completed calls left), the rig
//   operations (their CAT work is queued as rig actions) and
//   SetExtendedCatEnabled.
//
// Safety: disconnecting (also by Connect, a reload while connected, or the
// destructor) while the rig may be keyed first sends the receive command as an
// urgent send of the engine (nothing queued may follow it, the exchange in
// flight is ended) and waits a bounded time, on the injectable clock, for its
// bytes to leave the port, so the transmitter is never left keyed; after keyer
// text (or with a keyer stop dropped) the keyer stop goes the same way first.
// Timed sequences (a memory preset's) run on the worker; a disconnect ends them
// between steps and drops the rest of the actions queued. A failure of
// the engine to start becomes an error snapshot; no call raises into its caller.
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"
#include "Service.RigControl.Mailbox.h"
#include "Service.RigControl.RawCat.h"
#include "Service.RigControl.Snapshot.h"
#include "Service.RigControl.Writers.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
// Completion of a queued call.
using TRigServiceDone = std::function<void()>;
// Completion of an import: AOk with the stored rig name, or AError.
using TRigImportDone = std::function<void(bool AOk, const QString& ARigName, const QString& AError)>;

// What a queued action does, where the service must know it: a receive or keyer
// stop is never dropped while the rig may be keyed.
enum TRigActionKind : std::uint8_t
{
    rakGeneral,
    rakPttRelease,
    rakKeyerStop,
    // Keyer speed and text: skipped once a keyer stop was asked for after them.
    rakKeyerText
};

class TRigControlService
{
public:
    // The bound on the wait for the receive command to leave at disconnect.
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
    // A receiver that is assigned gets the newest snapshot at once (queued to the main
    // thread), so nothing published before it was set is missed.
    void SetOnSnapshot(TRigSnapshotCallback AHandler);

    QString GetRigsFolder() const;
    void SetRigsFolder(const QString& AFolder, TRigServiceDone ADone = {});
    // Validates and stores the file in the rigs folder, disconnecting first when
    // connected (the operator reconnects); never raises.
    void ImportRigDefinitionFile(const QString& ASourceFile, const QString& ADisplayFileName, TRigImportDone ADone);
    // The loaded rig types ("NONE" first). With none loaded, a reload from the
    // rigs folder is queued: ADone tells when it has completed.
    QStringList GetAvailableRigModels(TRigServiceDone ADone = {});
    QStringList GetAvailableComPorts();
    // Whether a typed port is a network endpoint ("tcp://host:port", "host:port")
    // that a slot can reach instead of a serial device.
    static bool IsNetworkEndpoint(const QString& AEndpoint);
    TCorrixSlotConfig GetSlotConfig(TCorrixSlot ASlot) const;
    void SetSlotConfig(TCorrixSlot ASlot, const TCorrixSlotConfig& AConfig, TRigServiceDone ADone = {});

    void Connect(TCorrixSlot ASlot, const TCorrixSlotConfig& AConfig, double AMaxPowerWatts, bool AExtendedCat,
                 TRigServiceDone ADone = {});
    void Disconnect(TRigServiceDone ADone = {});
    // True from Connect until Disconnect while a connect is pending, the snapshot
    // reads connecting or connected, or the link is up in error (the engine keeps
    // reopening the port until Disconnect).
    bool IsConnectedOrConnecting() const;
    TRigSnapshot GetLatestSnapshot() const;
    void SetPollIntervalMs(int AIntervalMs, TRigServiceDone ADone = {});
    void SetExtendedCatEnabled(bool AEnabled);
    // Calls back once every call queued before it has completed.
    void WhenIdle(TRigServiceDone ADone);

    // Rig operations: the snapshot changes and is published at once (with holds
    // until the rig reports the new values), the CAT work is queued to the worker.
    // None blocks or raises. Frequencies are at least 10 kHz; the dial lock refuses
    // SetFreqA, SetFreqB, SwapVfoAB and TuneBandModeAndFreq. Without a running
    // engine only SetOfflineVfoState, SetActiveVfo, TuneBandModeAndFreq,
    // SetModeAndFilter and SetRfPowerWatts change the snapshot; nothing is sent.
    void SetOfflineVfoState(std::int64_t AFreqAHz, std::int64_t AFreqBHz, const QString& AModeA, const QString& AModeB,
                            std::int32_t APassbandHz, bool ASplitEnabled, const QString& AActiveVfo);
    void SetActiveVfo(bool AVfoB);
    void ToggleActiveVfo();
    void SetFreqA(std::int64_t AFreqHz);
    void SetFreqB(std::int64_t AFreqHz);
    void SetActiveFreq(std::int64_t AFreqHz);
    void StepActiveFreq(std::int64_t ADeltaHz);
    void SwapVfoAB();
    void CopyVfoAtoB();
    void SetSplit(bool AEnabled);
    void TuneBandModeAndFreq(const QString& ABand, std::int64_t AFreqAHz, const QString& AMode,
                             std::int32_t APassbandHz, bool AForceBandSelect, bool ATargetVfoB);
    void SetModeAndFilter(const QString& AMode, std::int32_t APassbandHz);
    void SetRitOffset(std::int32_t AOffsetHz, bool AEnabled);
    void SetRfPowerWatts(double AWatts);
    // Any thread; a release is never dropped while the rig may be keyed. A release
    // also goes out at once as the engine's urgent receive command (ahead of every
    // write queued, which it drops), and keying or raw CAT queued before it is
    // skipped, so nothing queued keys the rig again.
    void SetPtt(bool ATransmit);
    void SetDataAudioPtt(bool ATransmit);
    // The urgent half of a release alone, without changing the snapshot: for a
    // caller on another thread (a rigctld client leaving keyed) whose ordinary
    // release follows through the main thread. Sent only while the rig may be
    // transmitting; false when nothing was sent.
    bool ReleasePttUrgently();

    // Receiver and transmitter switches: the next value of the shown one is shown
    // at once (no hold: the next extended-CAT reply corrects it) and sent with the
    // family's command; with the engine stopped, or a family without the command,
    // only the snapshot changes. The dial lock is the one SetFreqA and the other
    // frequency operations obey.
    void CyclePreamp();
    void CycleAttenuator();
    void CycleAgc();
    void ToggleNoiseBlanker();
    void ToggleNoiseReduction();
    void ToggleAutoNotch();
    void ToggleCompressor();
    void ToggleVox();
    void ToggleBreakIn();
    void ToggleTuner();
    void ToggleDialLock();

    // The repeater configuration of the active VFO, held for the repeater hold
    // time; each write sends the whole configuration (shift, offset, tones, DCS).
    // A shift the radio cannot be told over CAT is made with split (VFO B on the
    // repeater's input frequency).
    void SetRepeaterShiftAndOffset(Model::RigControl::TRigDuplexMode ADuplex, std::int64_t AOffsetHz);
    void SetRepeaterTone(Model::RigControl::TRigToneMode AToneMode, double ATxToneHz, double ARxToneHz,
                         std::int32_t ADcsCode, const QString& ADcsPolarity);

    // Shows the preset at once (held for the preset hold time) and queues its timed
    // CAT sequence to the worker; returns without waiting. A preset without a VFO A
    // frequency is ignored. The sequence's pauses run on the worker (the sleeper
    // given at construction); a disconnect ends a sequence between its steps.
    void ApplyMemoryPreset(const Model::RigControl::TRigMemoryPreset& APreset);

    // One CAT command as typed: hex bytes or an ASCII command, with a reply awaited
    // for queries (Service.RigControl.RawCat.h). Queued to the worker; returns why
    // the text was refused, empty when it was queued (or was blank, or no engine runs).
    // A text that keys the rig counts as keying it at once, so a release that follows
    // goes out urgently before the rig reports transmitting.
    QString SendRawCustomCat(const QString& ACommandText);
    // Whether the text keys or releases the transmitter, by the connected rig's family
    // and definition. Any thread; takes only short locks.
    Operations::TRawCatKeying RawCatKeying(const QString& ACommandText) const;

    // The radio's own CW keyer, for the keyer families (Yaesu NewCAT, Kenwood,
    // Elecraft, Icom CI-V) while connected; every other family is refused. Any
    // thread; nothing blocks.
    bool SupportsCatCwKeyer() const;
    // 4..60 WPM (each family narrows it to its own range).
    void SetCatCwSpeedWpm(int AWpm);
    // Queues the speed (when AWpm > 0) and then the piece; true exactly when the
    // piece was queued.
    bool SendCatCwChunk(const QString& AChunk, int AWpm);
    // Drops pieces not yet sent and queues the family's stop sequence. A stop that
    // a disconnect drops is still sent, urgently, before the link closes; so is one
    // whenever text went out since the connect.
    void AbortCatCw();
    // Sets DTR (AUseDtr) or RTS of the open CAT port at once on the caller's thread;
    // false when no port is open. On a network link only the level is kept.
    bool SetSharedSerialLine(bool AUseDtr, bool ALevelHigh);

    // Hands an action to the worker while a connection is up or wanted; runs it
    // at once on this thread otherwise (an exception it raises is swallowed).
    // AMergeKey (not 0): the action sets one value (a VFO's frequency, the mode);
    // it replaces a queued action of the same key that has not run, unless an
    // action without a key lies between them. The queue holds at most
    // KMaxQueuedActions; beyond that an ordinary action is dropped (logged), a
    // release or keyer stop never.
    void EnqueueRigAction(TRigAction AAction, TRigActionKind AKind = rakGeneral, std::uint8_t AMergeKey = 0);
    static constexpr std::size_t KMaxQueuedActions = 256;
    // The worker hands ordinary writes to the engine only while fewer than this
    // many wait there for the port; the rest wait (and merge) in the action queue.
    static constexpr int KEngineBacklogLimit = 4;
    // Actions queued and not yet run (tests).
    std::size_t QueuedActionCount() const;
    // Ordinary actions dropped because the queue was full (tests).
    std::uint64_t DroppedActionCount() const;

    // Whether the worker serves a connection: polls and runs rig actions (tests).
    bool HasWorker() const;
    // The worker thread's id (tests).
    std::thread::id WorkerThreadId() const;

private:
    struct TQueuedAction
    {
        TRigAction Fn;
        TRigActionKind Kind = rakGeneral;
        std::uint8_t MergeKey = 0;
    };

    std::uint64_t Now() const;
    bool EngineActive() const;
    QString ResolveRigsFolder() const;
    OmniRig::TRig* GetSlotRig(TCorrixSlot ASlot) const;
    OmniRig::TRigSettings* GetSlotSettings(TCorrixSlot ASlot) const;
    OmniRig::TRig* GetActiveRig() const;
    // The loaded definition's transmit and receive writes; empty without one.
    Operations::TKeyingWrites DefinitionKeyingWrites() const;
    static void ApplySlotConfigToSettings(const TCorrixSlotConfig& AConfig, OmniRig::TRigSettings* ASettings);
    static TCorrixSlotConfig SlotConfigFromSettings(const OmniRig::TRigSettings* ASettings);
    void UpdateRigsFolderInSnapshot(const QString& AFolder);
    void SaveEngineSettings();

    struct TConnectRequest
    {
        TCorrixSlot Slot = Model::RigControl::crxRig1;
        TCorrixSlotConfig Config;
        double MaxPowerWatts = 100.0;
        bool ExtendedCat = true;
    };

    // Queues a lifecycle call and its completion to the worker.
    void QueueJob(std::function<void()> AJob, TRigServiceDone ADone);
    // Delivers a completion on the main thread (or here without an application).
    void DeliverDone(TRigServiceDone ADone);
    // Under FLock: drops the queued rig actions; a dropped release or keyer stop
    // leaves the receive command owed at disconnect.
    void DropActionsLocked();
    void WakeWorker();
    void RunServiceWorker();
    void RunQueuedRigActions();
    // The extended-CAT period and whether the engine's poll passes come often enough
    // to carry it (they do unless a keyed rig wants it faster than the engine polls).
    struct TExtPollPlan
    {
        int PeriodMs = 500;
        bool EngineMayDrive = false;
    };
    TExtPollPlan PlanExtPoll(TCorrixSlot ASlot, bool ATransmitting) const;
    // One extended-CAT query (at most one in flight); nothing once the link is down.
    void PollExtendedCat();

    // The worker's parts of the lifecycle calls.
    void LoadAtStart(const QString& ACustomRigsFolder);
    void DoConnect(const TConnectRequest& ARequest);
    void DoDisconnect();
    // Reloads the definitions from AFolder; a live rig is disconnected first and
    // connected again with the same request afterwards.
    void ReloadDefinitions(const QString& AFolder);
    bool DoImport(const QString& ASourceFile, const QString& ADisplayFileName, QString& ARigName, QString& AError);
    // Sends the receive command of the live rig urgently and waits a bounded
    // time for it to leave; when the rig may be keyed.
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
    void HandleEngineCustomReply(int ARigNumber, const QByteArray& ACommand, const QByteArray& AReply);
    void HandleEngineLog(const QString& ALine);
    // On the engine thread: a status pass has started; the extended poll and the
    // periodic rebuild ride on its wake-up when they are due.
    void HandleEnginePollPass(int ARigNumber);

    void SetFreqOfVfo(bool AVfoB, std::int64_t AFreqHz);
    void ToggleSwitch(std::uint8_t ASwitch);
    // A pause of a timed sequence on the worker; false once the link is given up
    // (the rest of the sequence is dropped).
    bool SequencePause(int AMs);
    bool LinkWanted() const;
    // The family and CI-V address for a keyer action; false when none may be queued.
    bool KeyerTarget(Model::RigControl::TCustomCatFamily& AFamily, std::uint8_t& ACivAddr) const;
    // Queues keyer speed or text, skipped when a keyer stop is asked for before it runs.
    void EnqueueKeyerWrite(std::function<void(IRigCommandSink*)> AWrite);
    void ApplyPttLocked(bool ATransmit, TRigSnapshot& ACopy);
    bool RigMayBeTransmittingLocked() const;
    // Skips keying queued before it; when AKeyed, sends the receive command as
    // the engine's urgent send.
    bool SendUrgentRelease(bool AKeyed);
    // Under FLock: AApply changes the snapshot and returns whether the operation
    // goes on; when it does, the new snapshot is published after the lock.
    template <class F> bool ChangeAndPublish(F&& AApply);
    // Queues AWrite over the active rig, skipped when the engine has stopped.
    void EnqueueRigWrite(std::function<void(IRigCommandSink*)> AWrite, TRigActionKind AKind = rakGeneral,
                         std::uint8_t AMergeKey = 0);
    // Queues AWrite, which may key the rig: skipped when a release comes first.
    void EnqueueKeyingWrite(std::function<void(IRigCommandSink*)> AWrite, std::uint8_t AMergeKey = 0);
    // Whether the engine has room for another ordinary write.
    bool EngineHasRoom() const;

    TRigTickClock FClock;
    std::function<void(int)> FSleeper;

    mutable std::mutex FLock;
    // Auto-reset wake event of the worker.
    std::condition_variable FWakeCv;
    bool FWakeSignalled = false;

    // The worker, for the service's whole life.
    std::thread FMeterWorker;
    std::atomic<std::thread::id> FWorkerId{};
    // The worker leaves once the queued lifecycle calls are done (destructor).
    bool FStopWorker = false;
    std::deque<std::function<void()>> FJobs;
    bool FJobBusy = false;
    // A connection was asked for (Connect) and not yet given up (Disconnect).
    bool FLinkWanted = false;
    int FConnectsPending = 0;
    // The worker serves a connection: the engine was activated for it.
    bool FLinkUp = false;
    // The last connection asked for, for a reconnect after a reload.
    TConnectRequest FLastConnect;
    bool FReloadQueued = false;
    std::vector<TQueuedAction> FActionQueue;
    bool FForceMeterPoll = false;
    // The periodic extended poll and rebuild: when the next is due, and whether the
    // engine's poll passes carry it (the worker then only watches that they come).
    std::uint64_t FNextExtPoll = 0;
    bool FEngineDrivesPoll = false;
    std::uint64_t FEnginePollTick = 0; // the last pass the engine told of
    // Held across PollExtendedCat (the worker's and the engine thread's), and while
    // the link is given up, so no query is queued behind the disconnect's receive.
    std::mutex FExtPollLock;
    // The rig was keyed (by us or as it reported) since Connect: a receive command
    // is owed at disconnect even when a release is already on its way.
    bool FMayBeKeyed = false;
    // Raw CAT that keys the rig was sent and no release since: a release is owed
    // even before the rig reports transmitting.
    bool FRawCatKeyed = false;
    // Keyer text went out since Connect (or a keyer stop was dropped): the keyer
    // stop is owed at disconnect.
    bool FKeyerUsed = false;
    // Counts keyer stops; keyer speed and text queued before the latest stop are skipped.
    std::atomic<std::uint32_t> FKeyerStopGen{0};
    // Counts PTT releases; keying and raw CAT queued before the latest are skipped.
    std::atomic<std::uint32_t> FPttReleaseGen{0};
    std::uint64_t FDroppedActions = 0; // under FLock

    TCorrixSlot FActiveSlot = Model::RigControl::crxRig1;
    QString FRigsFolder;

    TRigSnapshot FSnapshot;
    TRigBuildState FBuild;
    // Engine readings begun, and the newest one applied to FSnapshot (RebuildSnapshot).
    std::uint64_t FReadingsBegun = 0;
    std::uint64_t FReadingApplied = 0;
    std::shared_ptr<IRigUiSnapshotMailbox> FUiMailbox;
    TRigSnapshotCallback FOnSnapshot;
    // Main-thread deliveries are queued to it; gone with the service, so late
    // deliveries are dropped.
    QPointer<QObject> FDeliveryContext;

    // The extended-CAT poll (Model.RigControl.ExtCatPoll), all under FLock: the
    // poll reads and advances them there and sends after releasing it.
    std::int32_t FCustomTick = 0;
    std::int32_t FCustomUnanswered = 0;
    // An engine parameter report has come since the connect.
    bool FFirstParamsSeen = false;
    std::int32_t FRptPollStep = 0;
    bool FNeedImmediateFmRptPoll = true;
    // Repeater command groups the rig refused (TUnsupportedGroup bits).
    std::uint8_t FUnsupportedRpt = 0;

    // Last: its threads call into everything above.
    std::unique_ptr<OmniRig::TOmniRig> FOmniRig;
};

} // namespace Service::RigControl
