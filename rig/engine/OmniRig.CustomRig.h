#pragma once
// One rig slot of the CAT engine: owns the slot's port and its command queue, runs one
// command at a time through a send / receive / idle exchange, polls the radio every
// PollMs, gives up on a command after TimeoutMs and turns parameter changes into
// queued writes. How commands are built from a rig definition and how replies are
// decoded is TRig's (OmniRig.RigObj), reached through the virtual operations below.
//
// Threads: the engine thread (TimerTick, CheckQueue), the port's I/O thread (sent and
// received notifications, line changes) and callers that set parameters or queue custom
// commands. The rig lock is re-entrant (a TCP port raises OnSent inside SendBytes) and
// guards the queue, the phase, deadlines, transaction numbers and the definition; it is
// held across the port calls and across reply processing, so OnParamsChanged and
// OnCustomReply run under it, on the port thread. OnStatusChanged is raised after it is
// released. Lock order: rig lock, then the port's locks; the port never calls into the
// rig while holding one of its own. An event handler must not wait for another thread
// that needs this rig's lock, and nobody may stop the rig (SetEnabled(false), Stop,
// destruction) while holding it: stopping closes the port and joins its I/O thread,
// which may be waiting for the lock.
//
// The reported state (frequencies, switch groups) is written under the lock and kept in
// atomics, so any thread may read it; setters decide under the lock.
//
// Every deadline and poll time is on the injectable monotonic clock (milliseconds).
#include "OmniRig.ByteFuns.h"
#include "OmniRig.CmdQueue.h"
#include "OmniRig.ComPort.h"
#include "OmniRig.RigCmds.h"
#include "Platform.GuardedEvent.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace OmniRig {

enum TRigCtlStatus : std::uint8_t
{
    stNotConfigured,
    stDisabled,
    stPortBusy,
    stNotResponding,
    stOnLine
};

using TRigInternalNotifyEvent = std::function<void(int ARigNumber)>;
using TRigInternalParamsEvent = std::function<void(int ARigNumber, std::uint32_t AParams)>;
using TRigInternalCustomEvent =
    std::function<void(int ARigNumber, const TBytes& ACommand, const TBytes& AReply, std::int64_t ATag)>;
using TRigInternalLogEvent = std::function<void(int ARigNumber, const QString& AMsg)>;

namespace CustomRig {

// "Rig is not configured", "Rig is disabled", "Port is not available",
// "Rig is not responding", "On-line".
QString StatusText(TRigCtlStatus AStatus);

} // namespace CustomRig

class TCustomRig
{
public:
    static constexpr std::uint64_t KNoDeadline = UINT64_MAX;
    static constexpr int KDefaultPollMs = 500;
    static constexpr int KDefaultTimeoutMs = 4000;
    // The port keeps at most KRxBufferReplies of the longest reply the definition or the
    // command in flight can bring, and never less than KMinRxBufferLimit bytes.
    static constexpr int KRxBufferReplies = 4;
    static constexpr int KMinRxBufferLimit = 1024;
    // Logged byte strings show their first KMaxLoggedBytes bytes and their length.
    static constexpr int KMaxLoggedBytes = 256;

    explicit TCustomRig(int ARigNumber = 1);
    virtual ~TCustomRig();
    TCustomRig(const TCustomRig&) = delete;
    TCustomRig& operator=(const TCustomRig&) = delete;

    // ---- lock and pump ----
    void Lock() { FCritSect.lock(); }
    void Unlock() { FCritSect.unlock(); }
    void Start();
    void Stop();
    // Sends the head item when enabled, the port is open and nothing is in flight.
    void CheckQueue();
    // Called by the engine thread when something is due (NextDueTime): reopens the
    // port, queues poll passes on their deadlines, handles time-outs and the
    // second confirming read.
    void TimerTick();
    // Milliseconds until TimerTick has work (the next poll pass, the reply
    // deadline, a second confirming read), 0 when it has now; KNothingDue when
    // disabled, KTickRegularly while its port is being reopened.
    std::int64_t MsUntilDue() const;
    static constexpr std::int64_t KNothingDue = -1;
    static constexpr std::int64_t KTickRegularly = -2;
    // With confirming reads on, each write is followed at once by a read of the
    // status commands that report what it changes (not counted as a poll pass), so
    // the written value is known without waiting for the next pass; a radio that
    // has not applied it by then is read once more KConfirmRetryMs later. Off by
    // default.
    bool ConfirmWrites() const { return FConfirmWrites.load(); }
    void SetConfirmWrites(bool AValue) { FConfirmWrites.store(AValue); }
    static constexpr int KConfirmRetryMs = 50;
    static constexpr int KUnansweredRetryMs = 10000;

    // ---- urgent send ----
    // Under the lock: drops everything queued (writes, custom commands and polls; a
    // queued transmit write or a custom command that keys must not follow), ends the
    // exchange in flight (a reply still on its way becomes stray) and sends AItem at
    // once, ahead of anything else. What a command still being written had left goes
    // out first, whole. False when the rig is not enabled or its port is not open (nothing
    // was sent).
    bool SendUrgent(TQueueItem AItem);
    // After SendUrgent: waits until its bytes have left the port (serial: the driver has
    // sent them; TCP: written to the socket), at most ATimeoutMs on the rig's clock.
    // Without the lock; false when the bound passed first or nothing was sent.
    bool WaitUrgentSent(int ATimeoutMs);

    // ---- settings ----
    int RigNumber() const { return FRigNumber; }
    int PollMs() const { return FPollMs.load(); }
    void SetPollMs(int AValue) { FPollMs.store(AValue); }
    int TimeoutMs() const { return FTimeoutMs.load(); }
    void SetTimeoutMs(int AValue) { FTimeoutMs.store(AValue); }
    // Monotonic milliseconds for deadlines and polls (steady clock when unset). Set it
    // before the rig starts. The port keeps its own clock (ComPort().SetClock).
    void SetClock(TTickClock AClock);
    TAlCommPort& ComPort() { return *FComPort; }
    TPortBits& PortBits() { return *FPortBits; }

    // ---- definition ----
    // Shared: whoever holds the pointer (a reply in progress, a caller reading it
    // outside the lock) keeps the definition alive through a reload. Disable the rig
    // before changing it; raises OnRigTypeChanged, then OnStatusChanged, when the
    // object differs.
    std::shared_ptr<const TRigCommands> RigCommands() const;
    void SetRigCommands(std::shared_ptr<const TRigCommands> AValue);
    QString RigType() const; // "NONE" without a definition
    std::uint32_t ReadableParams() const;
    std::uint32_t WriteableParams() const;
    // The parameters of the status commands left out of the poll (unanswered twice
    // in a row: firmware without that command). One late reply on a slow link is
    // not that: its parameters are still the radio's to report.
    std::uint32_t UnansweredStatusParams() const;
    TRigParamSet ReadableParamSet() const;
    TRigParamSet WriteableParamSet() const;
    bool IsParamReadable(TRigParam AParam) const;
    bool IsParamWriteable(TRigParam AParam) const;
    bool IsParamReadable(std::uint32_t AParamMask) const;
    bool IsParamWriteable(std::uint32_t AParamMask) const;

    // ---- state ----
    bool Enabled() const { return FEnabled.load(); }
    void SetEnabled(bool AValue);
    TRigCtlStatus Status() const;
    QString StatusStr() const;
    bool SetBothModes() const { return FSetBothModes.load(); }
    void SetSetBothModes(bool AValue) { FSetBothModes.store(AValue); }
    // The mode last written to both VFOs; pmNone until then and after a reset.
    TRigParam LastWrittenMode() const { return FLastWrittenMode.load(); }
    // For a mode written on both VFOs by other means than SetMode.
    void SetLastWrittenMode(TRigParam AValue) { FLastWrittenMode.store(AValue); }
    bool HasPendingCustomCommands() const;
    // Writes and custom commands queued and not yet sent (the one in flight is not
    // counted): how far the callers are ahead of the port.
    int PendingWriteCount() const;

    // Reported state. The 32-bit forms are the low 32 bits of the 64-bit values.
    std::int32_t Freq() const { return LowBits(FFreq.load()); }
    std::int32_t FreqA() const { return LowBits(FFreqA.load()); }
    std::int32_t FreqB() const { return LowBits(FFreqB.load()); }
    std::int64_t Freq64() const { return FFreq.load(); }
    std::int64_t FreqA64() const { return FFreqA.load(); }
    std::int64_t FreqB64() const { return FFreqB.load(); }
    std::int32_t Pitch() const { return FPitch.load(); }
    std::int32_t RitOffset() const { return FRitOffset.load(); }
    TRigParam Vfo() const { return FVfo.load(); }
    // FSplit when reported, else derived from the VFO pair.
    TRigParam Split() const;
    TRigParam Rit() const { return FRit.load(); }
    TRigParam Xit() const { return FXit.load(); }
    TRigParam Tx() const { return FTx.load(); }
    TRigParam Mode() const { return FMode.load(); }

    // ---- parameter setters: each queues a write when its conditions hold ----
    void SetFreq(std::int32_t AValue) { SetFreq64(AValue); }
    void SetFreqA(std::int32_t AValue) { SetFreqA64(AValue); }
    void SetFreqB(std::int32_t AValue) { SetFreqB64(AValue); }
    void SetFreq64(std::int64_t AValue);
    void SetFreqA64(std::int64_t AValue);
    void SetFreqB64(std::int64_t AValue);
    void SetPitch(std::int32_t AValue);
    void SetRitOffset(std::int32_t AValue);
    void SetVfo(TRigParam AValue);
    void SetSplit(TRigParam AValue);
    void SetRit(TRigParam AValue);
    void SetXit(TRigParam AValue);
    void SetTx(TRigParam AValue);
    void SetMode(TRigParam AValue);
    // Queues the VFO write without comparing with the reported state (VFO sequences).
    void ForceVfo(TRigParam AValue);

    // ---- filled by TRig ----
    virtual void AddWriteCommand(TRigParam AParam, std::int64_t AValue) = 0;
    virtual void AddCustomCommand(const TBytes& ACode, std::int32_t ALen, const TBytes& AEnd, std::int64_t ATag) = 0;

    // ---- events; assign them before the rig is started ----
    void SetOnWakeQueue(TRigInternalNotifyEvent AHandler);
    void SetOnRigTypeChanged(TRigInternalNotifyEvent AHandler);
    void SetOnStatusChanged(TRigInternalNotifyEvent AHandler);
    void SetOnParamsChanged(TRigInternalParamsEvent AHandler);
    void SetOnCustomReply(TRigInternalCustomEvent AHandler);
    void SetOnLog(TRigInternalLogEvent AHandler);
    // From TimerTick, after the lock is released, when a poll deadline has come.
    void SetOnPollPass(TRigInternalNotifyEvent AHandler);
    // Which lines reach OnLog (rllAll unless set): the engine asks only for what
    // its log file and listeners want, so no text is built for nobody.
    enum TRigLogLevel : int
    {
        rllNone,
        rllErrors,
        rllAll
    };
    void SetLogLevel(int ALevel) { FLogLevel.store(ALevel); }
    int LogLevel() const { return FLogLevel.load(); }

protected:
    virtual void AddCommands(const TRigCommandArray& ACommands, TCommandKind AKind) = 0;
    virtual void ProcessInitReply(int ANumber, const TBytes& AData) = 0;
    virtual void ProcessStatusReply(int ANumber, const TBytes& AData) = 0;
    virtual void ProcessWriteReply(TRigParam AParam, const TBytes& AData) = 0;
    virtual void ProcessCustomReply(std::int64_t ATag, const TBytes& ACode, const TBytes& AData) = 0;

    // A derived destructor calls this first, so no port event reaches a half-destroyed
    // object: stops the rig and detaches the port's events.
    void Shutdown() noexcept;

    // OnWakeQueue(RigNumber) when assigned, else CheckQueue on this thread.
    void WakeQueue();
    bool LogEnabled(int ALevel) const;
    void Log(const QString& AMsg);
    // Build the text only when someone listens at that level: trace lines, and
    // error lines (those carrying "{!}").
    template <typename TMake> void LogFmt(TMake&& AMake)
    {
        if (LogEnabled(rllAll))
            Log(AMake());
    }
    template <typename TMake> void LogErrFmt(TMake&& AMake)
    {
        if (LogEnabled(rllErrors))
            Log(AMake());
    }
    // One "{!}" line when the port dropped received bytes (its buffer was full).
    void LogDropped(std::uint64_t ADropped);
    void RaiseParamsChanged(std::uint32_t AParams);
    // The queue item of an init or status command of the definition.
    static TQueueItem CommandItem(const TRigCommand& ACmd, TCommandKind AKind, std::size_t ANumber);
    // Under FCritSect: queues, right behind the writes, a read of every status
    // command that reports one of AMask's parameters.
    void QueueConfirmReads(std::uint32_t AMask, bool ARetry);
    // Under FCritSect: a first confirming read has been answered.
    void NoteConfirmReply(std::uint32_t AMask);
    // Under FCritSect: queues a poll pass. A status command that went unanswered
    // twice in a row is left out, and tried again once every KUnansweredRetryMs, so
    // a command the radio lacks does not hold every pass for its time-out.
    void AddStatusPass();
    // Under FCritSect: the outcome of status command ANumber (not a confirming read).
    void NoteStatusOutcome(std::int32_t ANumber, bool AAnswered);
    void RaiseCustomReply(const TBytes& ACommand, const TBytes& AReply, std::int64_t ATag);
    std::uint64_t Now() const;
    static std::int32_t LowBits(std::int64_t AValue) { return std::int32_t(std::uint32_t(std::uint64_t(AValue))); }

    // Declared first: the lock outlives everything that may take it.
    mutable std::recursive_mutex FCritSect;

    std::atomic<bool> FEnabled{false};
    std::atomic<bool> FOnline{false};
    std::shared_ptr<const TRigCommands> FRigCommands; // under FCritSect
    std::uint64_t FNextStatusTime = 0;                // under FCritSect
    std::uint64_t FDeadLineTime = KNoDeadline;        // under FCritSect
    // Parameters the last status reply changed (set by ProcessStatusReply).
    std::uint32_t FLastStatusChanged = 0;          // under FCritSect
    std::uint64_t FConfirmRetryTime = KNoDeadline; // under FCritSect
    std::uint32_t FConfirmRetryMask = 0;           // under FCritSect
    // The confirming reads answered since the last batch ended, and what they changed.
    std::uint32_t FConfirmBatchMask = 0;    // under FCritSect
    std::uint32_t FConfirmBatchChanged = 0; // under FCritSect
    // Per status command: its unanswered tries in a row (under FCritSect).
    std::vector<std::uint8_t> FStatusMisses;
    std::uint64_t FUnansweredRetryTime = 0; // under FCritSect
    std::uint32_t FActiveTxId = 0;          // under FCritSect
    std::uint32_t FSendingTxId = 0;         // under FCritSect
    std::atomic<bool> FSetBothModes{false};
    std::atomic<bool> FConfirmWrites{false};
    std::atomic<int> FLogLevel{rllAll};
    std::atomic<bool> FHasLogHandler{false};
    TCommandQueue FQueue;       // under FCritSect
    bool FUrgentHanded = false; // under FCritSect: the last urgent item went to the port

    // Reported state: written under FCritSect by the reply handling.
    std::atomic<std::int64_t> FFreq{0};
    std::atomic<std::int64_t> FFreqA{0};
    std::atomic<std::int64_t> FFreqB{0};
    std::atomic<std::int32_t> FRitOffset{0};
    std::atomic<std::int32_t> FPitch{0};
    std::atomic<TRigParam> FVfo{pmNone};
    std::atomic<TRigParam> FSplit{pmNone};
    std::atomic<TRigParam> FRit{pmNone};
    std::atomic<TRigParam> FXit{pmNone};
    std::atomic<TRigParam> FTx{pmNone};
    std::atomic<TRigParam> FMode{pmNone};
    std::atomic<TRigParam> FLastWrittenMode{pmNone};

private:
    void HandlePortReceived();
    void HandlePortSent();
    void HandlePortCtsDsr();
    void HandlePortError();
    void AdvanceTxId();
    void SetBothVfoModes(TRigParam AValue);

    const int FRigNumber;
    std::atomic<int> FPollMs{KDefaultPollMs};
    std::atomic<int> FTimeoutMs{KDefaultTimeoutMs};
    TTickClock FClock;

    Platform::TGuardedEvent<TRigInternalNotifyEvent> FOnWakeQueue;
    Platform::TGuardedEvent<TRigInternalNotifyEvent> FOnRigTypeChanged;
    Platform::TGuardedEvent<TRigInternalNotifyEvent> FOnStatusChanged;
    Platform::TGuardedEvent<TRigInternalParamsEvent> FOnParamsChanged;
    Platform::TGuardedEvent<TRigInternalCustomEvent> FOnCustomReply;
    Platform::TGuardedEvent<TRigInternalLogEvent> FOnLog;
    Platform::TGuardedEvent<TRigInternalNotifyEvent> FOnPollPass;

    // Destroyed before the lock and the queue.
    std::unique_ptr<TAlCommPort> FComPort;
    std::unique_ptr<TPortBits> FPortBits;
};

} // namespace OmniRig
