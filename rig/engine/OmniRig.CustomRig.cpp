/*
 * Drives one rig slot as a command queue with at most one exchange in flight on its port. Start
 * queues the init and status commands, CheckQueue hands the head to the port, HandlePortSent turns
 * a finished send into a wait for the reply, and HandlePortReceived passes that reply on, removes
 * the head and pumps again. TimerTick supplies what no event brings: reopening, poll passes,
 * repeated confirm reads and time-outs. Queue, phase, deadlines and definition are shared between
 * the engine and port threads under FCritSect, which is recursive because port events can run
 * inside SendBytes; the port is closed without that lock.
 */
#include "OmniRig.CustomRig.h"

#include <chrono>
#include <exception>

namespace OmniRig {

using ByteFuns::BytesToHex;

namespace CustomRig {

QString StatusText(TRigCtlStatus AStatus)
{
    // The switch has no default, so a compiler can warn when a new status is not handled here; a
    // value outside the enum falls through to an empty string.
    switch (AStatus) {
    case stNotConfigured:
        return QStringLiteral("Rig is not configured");
    case stDisabled:
        return QStringLiteral("Rig is disabled");
    case stPortBusy:
        return QStringLiteral("Port is not available");
    case stNotResponding:
        return QStringLiteral("Rig is not responding");
    case stOnLine:
        return QStringLiteral("On-line");
    }
    return QString();
}

} // namespace CustomRig

namespace {

std::uint64_t AddMs(std::uint64_t ANow, int AMs)
{
    // A negative span counts as zero, since its cast to unsigned would otherwise put the deadline
    // far into the future: AddMs(1000, 50) is 1050 and AddMs(1000, -50) is 1000.
    return ANow + std::uint64_t(AMs > 0 ? AMs : 0);
}

// Hex of the first KMaxLoggedBytes bytes, and the length when there are more: a log
// line never grows with what a link sends.
QString LoggedBytes(const TBytes& AData)
{
    if (AData.size() <= TCustomRig::KMaxLoggedBytes)
        return BytesToHex(AData);
    return BytesToHex(AData.left(TCustomRig::KMaxLoggedBytes)) + QStringLiteral(" ... (%1 bytes)").arg(AData.size());
}

// The number of ";"-ended commands when ACode is printable text ending in ";", else 0.
int TextCommandCount(const TBytes& ACode)
{
    // The ending is tested first, so "FA;FB;" counts 2 while "FA;FB" counts 0: a text without the
    // final ";" is not treated as a list of commands.
    if (ACode.isEmpty() || ACode.back() != ';')
        return 0;
    // One byte outside printable ASCII makes the command binary. The test holds whether char is
    // signed or not: 0xFE is either negative, so below 0x20, or above 0x7E.
    for (char c : ACode)
        if (c < 0x20 || c > 0x7E)
            return 0;
    return int(ACode.count(';'));
}

QString OnOff(bool AValue)
{
    return AValue ? QStringLiteral("ON") : QStringLiteral("OFF");
}

} // namespace

// FPortBits takes the raw pointer of FComPort, so FComPort has to be declared, and thus
// initialised, before it. The handlers capture this, which is why Shutdown must close the port and
// detach them before the members go.
TCustomRig::TCustomRig(int ARigNumber)
    : FRigNumber(ARigNumber), FComPort(std::make_unique<TAlCommPort>()),
      FPortBits(std::make_unique<TPortBits>(FComPort.get()))
{
    FComPort->SetOnReceived([this](TAlCommPort*) { HandlePortReceived(); });
    FComPort->SetOnSent([this](TAlCommPort*) { HandlePortSent(); });
    FComPort->SetOnCtsDsr([this](TAlCommPort*) { HandlePortCtsDsr(); });
    FComPort->SetOnError([this](TAlCommPort*) { HandlePortError(); });
}

TCustomRig::~TCustomRig()
{
    Shutdown();
}

// Never call this with FCritSect held or from a port event: closing joins the I/O thread, whose
// handlers take that lock. A second call does no harm, because Stop returns early on a disabled
// rig and the handlers are just emptied again. Exceptions end here, as one leaving the destructor
// would terminate the program.
void TCustomRig::Shutdown() noexcept
{
    try {
        Stop();
        // Closes also a port that someone opened behind the rig's back, and joins its
        // I/O thread, so no event can arrive after this.
        FComPort->SetOpen(false);
        FComPort->SetOnReceived({});
        FComPort->SetOnSent({});
        FComPort->SetOnCtsDsr({});
        FComPort->SetOnError({});
    } catch (...) {
    }
}

// Only the rig's own deadlines follow this clock; the port has a separate SetClock and is not
// passed this one here.
void TCustomRig::SetClock(TTickClock AClock)
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    FClock = std::move(AClock);
}

std::uint64_t TCustomRig::Now() const
{
    // No lock is taken here. The callers in this file hold FCritSect, which also guards FClock.
    return FClock ? FClock() : SteadyTickMs();
}

// ---- events ----

void TCustomRig::SetOnWakeQueue(TRigInternalNotifyEvent AHandler)
{
    FOnWakeQueue.Set(std::move(AHandler));
}

void TCustomRig::SetOnRigTypeChanged(TRigInternalNotifyEvent AHandler)
{
    FOnRigTypeChanged.Set(std::move(AHandler));
}

void TCustomRig::SetOnStatusChanged(TRigInternalNotifyEvent AHandler)
{
    FOnStatusChanged.Set(std::move(AHandler));
}

void TCustomRig::SetOnParamsChanged(TRigInternalParamsEvent AHandler)
{
    FOnParamsChanged.Set(std::move(AHandler));
}

void TCustomRig::SetOnCustomReply(TRigInternalCustomEvent AHandler)
{
    FOnCustomReply.Set(std::move(AHandler));
}

void TCustomRig::SetOnPollPass(TRigInternalNotifyEvent AHandler)
{
    FOnPollPass.Set(std::move(AHandler));
}

void TCustomRig::SetOnLog(TRigInternalLogEvent AHandler)
{
    // The flag has to be taken before the handler is moved away in the next statement. It lets
    // LogEnabled answer from two atomics, without touching the event.
    FHasLogHandler.store(bool(AHandler));
    FOnLog.Set(std::move(AHandler));
}

void TCustomRig::RaiseParamsChanged(std::uint32_t AParams)
{
    FOnParamsChanged.Raise(FRigNumber, AParams);
}

void TCustomRig::RaiseCustomReply(const TBytes& ACommand, const TBytes& AReply, std::int64_t ATag)
{
    FOnCustomReply.Raise(FRigNumber, ACommand, AReply, ATag);
}

bool TCustomRig::LogEnabled(int ALevel) const
{
    // A message passes when the configured level is at least its own: with level 2 set, messages
    // of levels 1 and 2 pass and level 3 does not.
    return FLogLevel.load() >= ALevel && FHasLogHandler.load();
}

void TCustomRig::LogDropped(std::uint64_t ADropped)
{
    if (ADropped == 0)
        return;
    LogErrFmt(
        [&] { return QStringLiteral("RIG%1 {!}receive buffer full, %2 bytes dropped").arg(FRigNumber).arg(ADropped); });
}

void TCustomRig::Log(const QString& AMsg)
{
    FOnLog.Raise(FRigNumber, AMsg);
}

void TCustomRig::WakeQueue()
{
    // When Raise reports that nobody took the wake-up, the queue is pumped right here on the
    // calling thread, so a rig without an engine thread still sends.
    if (!FOnWakeQueue.Raise(FRigNumber))
        CheckQueue();
}

// ---- definition ----

std::shared_ptr<const TRigCommands> TCustomRig::RigCommands() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    return FRigCommands;
}

void TCustomRig::SetRigCommands(std::shared_ptr<const TRigCommands> AValue)
{
    // Holds the previous definition until the function ends, so if this was the last reference its
    // destruction happens after the lock has been released.
    std::shared_ptr<const TRigCommands> old;
    {
        std::lock_guard<std::recursive_mutex> l(FCritSect);
        // Compares pointers, not contents: a reloaded definition with equal contents still counts
        // as a change and raises both events, while setting the same object again raises none.
        if (FRigCommands == AValue)
            return;
        old = std::exchange(FRigCommands, std::move(AValue));
    }
    FOnRigTypeChanged.Raise(FRigNumber);
    FOnStatusChanged.Raise(FRigNumber);
}

QString TCustomRig::RigType() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    return FRigCommands ? FRigCommands->RigType : QStringLiteral("NONE");
}

TRigParamSet TCustomRig::ReadableParamSet() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    return FRigCommands ? FRigCommands->ReadableParams : TRigParamSet();
}

TRigParamSet TCustomRig::WriteableParamSet() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    return FRigCommands ? FRigCommands->WriteableParams : TRigParamSet();
}

std::uint32_t TCustomRig::ReadableParams() const
{
    return ReadableParamSet().ToInt();
}

std::uint32_t TCustomRig::WriteableParams() const
{
    return WriteableParamSet().ToInt();
}

bool TCustomRig::IsParamReadable(TRigParam AParam) const
{
    return ReadableParamSet().Contains(AParam);
}

bool TCustomRig::IsParamWriteable(TRigParam AParam) const
{
    return WriteableParamSet().Contains(AParam);
}

bool TCustomRig::IsParamReadable(std::uint32_t AParamMask) const
{
    // True as soon as one of the asked bits is readable, not only when they all are: mask 0x6
    // against readable 0x2 gives true. A zero mask gives false.
    return (ReadableParams() & AParamMask) != 0;
}

bool TCustomRig::IsParamWriteable(std::uint32_t AParamMask) const
{
    return (WriteableParams() & AParamMask) != 0;
}

// ---- state ----

void TCustomRig::SetEnabled(bool AValue)
{
    if (AValue == FEnabled.load())
        return;
    // Enabling without a definition is ignored and raises no event, so the rig stays in
    // stNotConfigured.
    if (AValue && !RigCommands())
        return;
    if (AValue)
        Start();
    else
        Stop();
    FOnStatusChanged.Raise(FRigNumber);
    // The radio's mode is unknown after a change of session, so the remembered one is dropped;
    // otherwise SetBothVfoModes would skip the first request for the same mode.
    FLastWrittenMode.store(pmNone);
}

// The checks run from the outermost condition inwards and the first that fails names the status.
// An enabled rig whose TCP connect is still running therefore reads stPortBusy, and one with an
// open port but no reply yet reads stNotResponding.
TRigCtlStatus TCustomRig::Status() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return stNotConfigured;
    if (!FEnabled.load())
        return stDisabled;
    if (!FComPort->IsOpen())
        return stPortBusy;
    return FOnline.load() ? stOnLine : stNotResponding;
}

QString TCustomRig::StatusStr() const
{
    return CustomRig::StatusText(Status());
}

bool TCustomRig::HasPendingCustomCommands() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    return FQueue.HasCustomCommands();
}

int TCustomRig::PendingWriteCount() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    return FQueue.PendingWriteCount();
}

TRigParam TCustomRig::Split() const
{
    // A split state the radio reported itself wins over one derived from the VFO pair. With FSplit
    // at pmNone, pmVfoAB gives pmSplitOn and pmVfoBB gives pmSplitOff; a value that is not one of
    // the four pairs leaves the split unknown.
    const TRigParam split = FSplit.load();
    if (split != pmNone)
        return split;
    switch (FVfo.load()) {
    case pmVfoAA:
    case pmVfoBB:
        return pmSplitOff;
    case pmVfoAB:
    case pmVfoBA:
        return pmSplitOn;
    default:
        return pmNone;
    }
}

// ---- start, stop, pump ----

void TCustomRig::AdvanceTxId()
{
    // 0 means "no send in progress" to the sent notification, so it is skipped.
    if (++FActiveTxId == 0)
        FActiveTxId = 1;
}

void TCustomRig::Start()
{
    std::unique_lock<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return;
    LogFmt([&] { return QStringLiteral("Starting RIG%1").arg(FRigNumber); });
    if (FEnabled.load())
        return;
    // Set before the port is opened, because the port's event handlers discard what reaches them
    // while the rig is disabled.
    FEnabled.store(true);
    // A new session knows nothing of the radio yet: what an earlier one read may
    // have changed since (the operator turned the dial while the link was down).
    FFreq.store(0);
    FFreqA.store(0);
    FFreqB.store(0);
    FRitOffset.store(0);
    FPitch.store(0);
    for (std::atomic<TRigParam>* p : {&FVfo, &FSplit, &FRit, &FXit, &FTx, &FMode})
        p->store(pmNone);
    FQueue.Clear();
    FQueue.Phase = phIdle;
    FDeadLineTime = KNoDeadline;
    // Zero is already past, so the first tick with an open port finds a poll due. The status
    // commands queued below are not doubled by it: TimerTick adds no pass while one is still
    // queued.
    FNextStatusTime = 0;
    FConfirmRetryTime = KNoDeadline;
    FConfirmRetryMask = 0;
    FConfirmBatchMask = 0;
    FConfirmBatchChanged = 0;
    // One miss counter per status command, found by the item's Number, which is the command's
    // index in StatusCmd.
    FStatusMisses.assign(FRigCommands->StatusCmd.size(), 0);
    FUnansweredRetryTime = 0;
    AddCommands(FRigCommands->InitCmd, ckInit);
    AddCommands(FRigCommands->StatusCmd, ckStatus);
    try {
        // Opening under the rig's lock is allowed, unlike closing. A failure is not final: the rig
        // stays enabled with its queue filled, and TimerTick tries the port again.
        FComPort->SetOpen(true);
    } catch (...) {
    }
    l.unlock();

    if (FComPort->IsOpen())
        CheckQueue();
    else if (!FComPort->IsConnecting()) // a TCP connect in progress is not a failure yet
        LogErrFmt([&] { return QStringLiteral("RIG%1 {!} Unable to open port").arg(FRigNumber); });
}

void TCustomRig::Stop()
{
    bool wasEnabled;
    {
        std::lock_guard<std::recursive_mutex> l(FCritSect);
        // The exchange lets only one of two simultaneous callers go on to close the port. The
        // state is cleared even when the rig was already disabled.
        wasEnabled = FEnabled.exchange(false);
        FOnline.store(false);
        FQueue.Clear();
        FQueue.Phase = phIdle;
        FDeadLineTime = KNoDeadline;
    }
    if (!wasEnabled)
        return;
    LogFmt([&] { return QStringLiteral("Stopping RIG%1").arg(FRigNumber); });
    try {
        // Done outside the lock: the close waits for the I/O thread, and a handler on that thread
        // may be waiting for FCritSect, so holding it here would deadlock.
        FComPort->SetOpen(false);
    } catch (...) {
    }
}

void TCustomRig::CheckQueue()
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    // These guards make the call harmless at any moment: it sends only when the port is open, no
    // exchange is running and something is queued. That is why the handlers and setters can pump
    // freely.
    if (!FEnabled.load() || !FComPort->IsOpen() || FQueue.Phase != phIdle || FQueue.IsEmpty())
        return;

    // Bytes present before the send cannot belong to it, for instance the late answer to a command
    // that timed out. Left in place they would become the start of the next reply and spoil its
    // framing.
    const TBytes stray = FComPort->RxBuffer();
    if (!stray.isEmpty()) {
        LogDropped(FComPort->RxDroppedBytes());
        LogErrFmt([&] {
            return QStringLiteral("RIG%1 {!}unexpected bytes in RX buffer: %2").arg(FRigNumber).arg(LoggedBytes(stray));
        });
        FComPort->PurgeRx();
    }

    // A copy: the send may complete the head (and pump the next one) before it returns.
    const TQueueItem item = FQueue.CurrentCmd();
    // Room for a few of the longest replies the definition (or this command) can bring;
    // a link that sends more without the end bytes loses the excess, not the memory.
    const std::int64_t longest = std::max<std::int64_t>(FRigCommands ? FRigCommands->LongestReply() : 0,
                                                        std::min(item.ReplyLength, MaxReplyLength));
    // ReplyLength of the item is capped at MaxReplyLength before it is multiplied, so a custom
    // command that claims a huge reply cannot inflate the buffer. KMinRxBufferLimit keeps room
    // when no length is known at all.
    FComPort->SetRxBufferLimit(int(std::max<std::int64_t>(KMinRxBufferLimit, KRxBufferReplies * longest)));
    FComPort->SetRxBlockSize(item.ReplyLength);
    FComPort->SetRxBlockTerminator(item.ReplyEnd);
    FComPort->SetRxBlockEndCount(0);
    // End bytes take precedence over a length. With neither of them the port delivers chunk by
    // chunk, and the first chunk counts as the whole reply. The end count was reset above so that
    // one left by an earlier command does not end this reply early.
    if (!item.ReplyEnd.isEmpty()) {
        FComPort->SetRxBlockMode(rbTerminator);
    } else if (item.ReplyLength <= 0) {
        FComPort->SetRxBlockMode(rbChar);
    } else {
        FComPort->SetRxBlockMode(rbBlockSize);
        // Text commands answer one ";"-ended reply each; a radio that refuses one
        // ("?;") sends fewer bytes, and the reply ends there instead of at the
        // reply time-out (it then fails validation).
        if (const int n = TextCommandCount(item.Code); n > 0) {
            // For the code "FA;FB;" n is 2, so the reply is complete at ReplyLength bytes or at
            // the second ";", whichever comes first.
            FComPort->SetRxBlockTerminator(TBytes(1, ';'));
            FComPort->SetRxBlockEndCount(n);
        }
    }

    LogFmt([&] {
        QString kind;
        switch (item.Kind) {
        case ckInit:
            kind = QStringLiteral("init");
            break;
        case ckWrite:
            kind = TRigCommands::ParamToStr(item.Param);
            break;
        case ckStatus:
            kind = QStringLiteral("status");
            break;
        case ckCustom:
            kind = QStringLiteral("custom");
            break;
        }
        return QStringLiteral("RIG%1 sending %2 command: %3").arg(FRigNumber).arg(kind, LoggedBytes(item.Code));
    });

    // Phase, deadline and send number must be in place before SendBytes, since the sent and
    // received events can run inside that call and they test these fields.
    FQueue.Phase = phSending;
    FDeadLineTime = AddMs(Now(), FTimeoutMs.load());
    AdvanceTxId();
    // Saved because sends can nest: if send 5 completes within SendBytes, its event pumps send 6
    // from inside, and the number returns to 5 when that inner call ends. A further notice raised
    // by the outer call then carries 5 against an active 6, and HandlePortSent ignores it.
    const std::uint32_t savedSendingTxId = FSendingTxId;
    FSendingTxId = FActiveTxId;
    try {
        // A throwing send is swallowed and leaves the phase at phSending; the deadline set above
        // then makes TimerTick release the queue and send the head again.
        FComPort->SendBytes(item.Code);
    } catch (...) {
    }
    FSendingTxId = savedSendingTxId;
    if (item.Urgent)
        FUrgentHanded = true;

    LogFmt([&] {
        return QStringLiteral("RIG%1 ComPort.SendBytes called, %2 bytes in TX buffer")
            .arg(FRigNumber)
            .arg(FComPort->TxQueue());
    });
}

// Puts one command ahead of everything by discarding the queue, including an exchange in flight.
// The lock is held throughout, so no other thread can queue or send in between. With an empty code
// or a closed port it returns false and leaves the queue as it was.
bool TCustomRig::SendUrgent(TQueueItem AItem)
{
    if (AItem.Code.isEmpty())
        return false;
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FEnabled.load() || !FComPort->IsOpen())
        return false;
    const int dropped = FQueue.Count();
    FQueue.Clear();
    AItem.Urgent = true;
    FQueue.Add(std::move(AItem));
    // The phase has to be forced to idle, because CheckQueue would otherwise wait for the reply of
    // the command that was just dropped.
    FQueue.Phase = phIdle;
    FDeadLineTime = KNoDeadline;
    // Cleared first, so the result tells whether this call reached the port and not whether an
    // earlier one did.
    FUrgentHanded = false;
    LogFmt(
        [&] { return QStringLiteral("RIG%1 urgent send, %2 queued commands dropped").arg(FRigNumber).arg(dropped); });
    CheckQueue();
    return FUrgentHanded;
}

bool TCustomRig::WaitUrgentSent(int ATimeoutMs)
{
    {
        std::lock_guard<std::recursive_mutex> l(FCritSect);
        if (!FUrgentHanded)
            return false;
    }
    try {
        // The lock is released before waiting, so port events can still be handled while the
        // output drains. An exception from the port counts as not sent.
        return FComPort->DrainTx(ATimeoutMs);
    } catch (...) {
        return false;
    }
}

void TCustomRig::HandlePortError()
{
    // A link that dropped (TCP peer gone, serial device unplugged) ends the exchange in
    // flight at once instead of after the reply time-out, and the status change is told
    // now: the port reads as closed until the next tick reopens it.
    try {
        bool changed = false;
        {
            std::lock_guard<std::recursive_mutex> l(FCritSect);
            // Only an error that left the port closed is handled here. One reported while it still
            // reads as open leaves the exchange to its normal reply or time-out.
            if (!FEnabled.load() || FComPort->IsOpen())
                return;
            // Only the phase and the deadline are reset. The item stays at the head of the queue,
            // which is what makes the command go out again after the reopen.
            if (FQueue.Phase != phIdle) {
                // The command in flight is sent again once the port is back.
                FQueue.Phase = phIdle;
                FDeadLineTime = KNoDeadline;
            }
            changed = FOnline.exchange(false);
            if (changed)
                FLastWrittenMode.store(pmNone);
        }
        LogErrFmt(
            [&] { return QStringLiteral("RIG%1 {!}port error: %2").arg(FRigNumber).arg(FComPort->LastErrorText()); });
        Q_UNUSED(changed);
        // Raised even if the rig was not online, because the status still moves, for example from
        // stNotResponding to stPortBusy.
        FOnStatusChanged.Raise(FRigNumber);
        // The engine thread looks again: a closed port is ticked to reopen it.
        WakeQueue();
    } catch (...) {
    }
}

void TCustomRig::HandlePortSent()
{
    try {
        const int txQueue = FComPort->TxQueue();
        LogFmt([&] { return QStringLiteral("RIG%1 data sent, %2 bytes in TX buffer").arg(FRigNumber).arg(txQueue); });
        // Part of the data is still waiting in the port; the phase stays phSending until a notice
        // arrives with the queue at zero.
        if (txQueue > 0)
            return;

        std::lock_guard<std::recursive_mutex> l(FCritSect);
        // The phase test also covers a reply that overtook this notice: HandlePortReceived has
        // then moved the phase on, and the finished exchange must not be touched again.
        if (!FEnabled.load() || !FComPort->IsOpen() || FQueue.Phase != phSending || FQueue.IsEmpty())
            return;
        // A notification that belongs to an older send is ignored.
        if (FSendingTxId != 0 && FSendingTxId != FActiveTxId)
            return;
        if (FQueue.CurrentCmd().NeedsReply()) {
            FQueue.Phase = phReceiving;
            FDeadLineTime = AddMs(Now(), FTimeoutMs.load()); // the reply time starts when the last byte has left
        } else {
            // A command without a reply is finished once sent, so it is removed and the next one
            // follows at once from this event.
            FQueue.DeleteCurrent();
            FQueue.Phase = phIdle;
            FDeadLineTime = KNoDeadline;
            CheckQueue();
        }
    } catch (...) {
    }
}

void TCustomRig::HandlePortReceived()
{
    try {
        std::uint64_t dropped = 0;
        // Taking the buffer empties the port in one step, so bytes that arrive from here on are
        // not mixed into this reply.
        const TBytes data = FComPort->TakeRxBuffer(&dropped);
        bool wentOnline = false;
        {
            std::lock_guard<std::recursive_mutex> l(FCritSect);
            LogDropped(dropped);
            // A fast radio, or a simulated link, can answer before the sent notice has been
            // handled. The reply proves that the command went out, so it is accepted instead of
            // being logged as unexpected.
            if (FQueue.Phase == phSending) {
                FQueue.Phase = phReceiving;
                LogFmt([&] {
                    return QStringLiteral("RIG%1 %2 bytes in TX buffer, accepting reply")
                        .arg(FRigNumber)
                        .arg(FComPort->TxQueue());
                });
            }
            if (FQueue.Phase == phReceiving)
                LogFmt(
                    [&] { return QStringLiteral("RIG%1 reply received: %2").arg(FRigNumber).arg(LoggedBytes(data)); });
            else
                LogErrFmt([&] {
                    return QStringLiteral("RIG%1 {!}unexpected data received: %2")
                        .arg(FRigNumber)
                        .arg(LoggedBytes(data));
                });

            // Data that arrives with no exchange waiting has been logged above and ends here; it
            // changes neither the queue nor the online state.
            if (FEnabled.load() && FComPort->IsOpen() && FQueue.Phase == phReceiving && !FQueue.IsEmpty()) {
                // A copy: a reply handler may queue commands, which moves items around.
                const TQueueItem item = FQueue.CurrentCmd();
                try {
                    switch (item.Kind) {
                    case ckInit:
                        ProcessInitReply(item.Number, data);
                        break;
                    case ckWrite:
                        ProcessWriteReply(item.Param, data);
                        break;
                    case ckStatus:
                        ProcessStatusReply(item.Number, data);
                        // Replies to repeated confirm reads are left out. Counting them would let
                        // a value that never changes schedule one repeat after another.
                        if (item.Confirm && !item.ConfirmRetry)
                            NoteConfirmReply(item.ConfirmMask);
                        break;
                    case ckCustom:
                        ProcessCustomReply(item.CustTag, item.Code, data);
                        break;
                    }
                } catch (const std::exception& e) {
                    // A reply that cannot be processed is only logged. The item is still removed
                    // below, so one bad answer does not block the commands behind it.
                    LogErrFmt([&] {
                        return QStringLiteral("RIG%1 {!}Processing reply: %2")
                            .arg(FRigNumber)
                            .arg(QString::fromUtf8(e.what()));
                    });
                } catch (...) {
                    LogErrFmt(
                        [&] { return QStringLiteral("RIG%1 {!}Processing reply: unknown error").arg(FRigNumber); });
                }

                // Any reply counts as an answer, also one that fails validation.
                if (!FOnline.load()) {
                    FOnline.store(true);
                    wentOnline = true;
                }
                FQueue.DeleteCurrent();
                FQueue.Phase = phIdle;
                FDeadLineTime = KNoDeadline;
                // Retires the number of the finished send, so a sent notice raised late from
                // inside that SendBytes call no longer matches and cannot complete the next
                // command.
                AdvanceTxId();
                CheckQueue();
            }
        }
        if (wentOnline)
            FOnStatusChanged.Raise(FRigNumber);
    } catch (...) {
    }
}

void TCustomRig::HandlePortCtsDsr()
{
    // The lines are only logged; they take no part in the queue or in the rig's status.
    try {
        LogFmt([&] {
            return QStringLiteral("RIG%1 ctrl bits: CTS=%2 DSR=%3 RLS=%4")
                .arg(FRigNumber)
                .arg(OnOff(FComPort->CtsBit()), OnOff(FComPort->DsrBit()), OnOff(FComPort->RlsdBit()));
        });
    } catch (...) {
    }
}

// The order matters: the port is reopened first, due polls and confirm reads are queued next, an
// expired exchange is then cleared, and CheckQueue finally sends whatever is at the head. Status
// and poll events are collected in flags and raised after the lock is released.
void TCustomRig::TimerTick()
{
    bool wentOffline = false;
    bool pollPass = false;
    {
        std::lock_guard<std::recursive_mutex> l(FCritSect);
        if (!FEnabled.load())
            return;
        if (!FComPort->IsOpen()) {
            try {
                FComPort->SetOpen(true);
            } catch (...) {
            }
        }
        // One reading serves the poll, confirm and exchange deadlines, so they are judged at the
        // same instant.
        const std::uint64_t now = Now();
        if (FComPort->IsOpen() && now > FNextStatusTime) {
            // A poll pass on each deadline, never while one is still queued, so polls
            // do not pile up. The deadlines keep their phase; a pass that came more
            // than a period late starts them again from now.
            if (FQueue.HasStatusCommands()) {
                LogFmt([&] { return QStringLiteral("RIG%1 Status commands already in queue").arg(FRigNumber); });
            } else if (FRigCommands) {
                LogFmt([&] { return QStringLiteral("RIG%1 Adding status commands to queue").arg(FRigNumber); });
                AddStatusPass();
            }
            // At least 1 ms, since a period of zero or less would never move the deadline forward.
            const int period = std::max(1, FPollMs.load());
            const std::uint64_t next = AddMs(FNextStatusTime, period);
            // With a deadline of 1000 and a period of 500, a tick at 1001 gives 1500, which keeps
            // the rhythm. A tick at 1700 finds 1500 already past and starts again at 2200. The
            // zero set by Start also counts from now.
            FNextStatusTime = (FNextStatusTime != 0 && next >= now) ? next : AddMs(now, period);
            pollPass = true;
        }
        if (FComPort->IsOpen() && now >= FConfirmRetryTime) {
            // The mask is copied and both fields are reset before queueing, so the repeat happens
            // once per request.
            const std::uint32_t mask = FConfirmRetryMask;
            FConfirmRetryTime = KNoDeadline;
            FConfirmRetryMask = 0;
            QueueConfirmReads(mask, true);
        }
        if (now > FDeadLineTime) {
            // A status command that already went unanswered is one the radio lacks:
            // its time-out says nothing of the link, the other commands are answered.
            bool lacking = false;
            std::int32_t missed = -1;
            if (FQueue.Phase == phReceiving && !FQueue.IsEmpty()) {
                const TQueueItem& item = FQueue.CurrentCmd();
                if (item.Kind == ckStatus && !item.Confirm && item.Number >= 0 &&
                    std::size_t(item.Number) < FStatusMisses.size()) {
                    lacking = FStatusMisses[std::size_t(item.Number)] > 0;
                    // Copied out because the item is deleted further down; -1 stands for an
                    // exchange that was not a plain status poll, and NoteStatusOutcome ignores it.
                    missed = item.Number;
                }
            }
            // The first miss of a status command takes the rig offline, since it may mean a dead
            // link. On a second miss the counter is already 1, so lacking is true and an online
            // rig stays online.
            if (FOnline.load() && !lacking) {
                FOnline.store(false);
                FLastWrittenMode.store(pmNone);
                wentOffline = true;
            }
            if (FQueue.Phase == phSending) {
                // Sent again: the radio may simply not have taken the bytes.
                LogErrFmt([&] {
                    return QStringLiteral("RIG%1 {!}send timeout, %2 bytes still in TX buffer")
                        .arg(FRigNumber)
                        .arg(FComPort->TxQueue());
                });
                // Drops what was not sent, so the repeated command does not follow the tail of its
                // own first attempt. The item stays at the head, and CheckQueue sends it again
                // below.
                FComPort->PurgeTx();
            } else if (FQueue.Phase == phReceiving) {
                // Dropped: the queue moves on.
                LogDropped(FComPort->RxDroppedBytes());
                LogErrFmt([&] {
                    return QStringLiteral("RIG%1 {!}recv timeout. RX Buffer: \"%2\"")
                        .arg(FRigNumber)
                        .arg(LoggedBytes(FComPort->RxBuffer()));
                });
                // The partial reply goes together with its command; otherwise CheckQueue would
                // find it before the next send and report it as unexpected.
                FComPort->PurgeRx();
                FComPort->SetRxBlockMode(rbChar);
                FQueue.DeleteCurrent();
                NoteStatusOutcome(missed, false);
            }
            FQueue.Phase = phIdle;
            FDeadLineTime = KNoDeadline;
        }
    }
    if (wentOffline)
        FOnStatusChanged.Raise(FRigNumber);
    CheckQueue();
    if (pollPass)
        FOnPollPass.Raise(FRigNumber);
}

std::int64_t TCustomRig::MsUntilDue() const
{
    // Tells the caller how long it may sleep before TimerTick has work. A disabled rig never has
    // any, while a closed port needs regular ticks because the reopen is tried there.
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FEnabled.load())
        return KNothingDue;
    if (!FComPort->IsOpen())
        return KTickRegularly;
    const std::uint64_t now = Now();
    // TimerTick acts once the poll and reply deadlines have passed.
    auto after = [](std::uint64_t ATick) { return ATick == KNoDeadline ? ATick : ATick + 1; };
    // TimerTick tests poll and exchange deadlines with ">" but the confirm time with ">=", so only
    // the first two get the extra millisecond: with a poll at 1000 and now at 990 the answer is
    // 11. KNoDeadline is passed through unchanged so that adding one cannot wrap it.
    std::uint64_t due = std::min({after(FNextStatusTime), after(FDeadLineTime), FConfirmRetryTime});
    // A send in flight gets its reply deadline once the last byte has left, which is
    // no sooner than a time-out from now.
    if (FQueue.Phase != phIdle && FDeadLineTime == KNoDeadline)
        due = std::min(due, AddMs(now, FTimeoutMs.load()));
    if (due == KNoDeadline)
        return KNothingDue;
    // The comparison comes first because both values are unsigned, and an overdue deadline would
    // otherwise give a huge wait instead of 0.
    return due <= now ? 0 : std::int64_t(due - now);
}

void TCustomRig::NoteConfirmReply(std::uint32_t AMask)
{
    // Several status commands can be needed to confirm one group of writes, so asked and changed
    // parameters are collected until the last read is answered. Changes outside the asked mask do
    // not count: asked 0x6 with changed 0x8 adds nothing.
    FConfirmBatchMask |= AMask;
    FConfirmBatchChanged |= FLastStatusChanged & AMask;
    if (FQueue.HasQueuedConfirmReads())
        return;
    // The last read behind the writes: when none of them showed a change, the
    // radio still reports the old values; ask once more shortly.
    if (!FConfirmBatchChanged) {
        // Masks of several batches are merged into one repeat. A time already set is kept, so a
        // steady run of writes cannot keep pushing the repeat back.
        FConfirmRetryMask |= FConfirmBatchMask;
        if (FConfirmRetryTime == KNoDeadline)
            FConfirmRetryTime = AddMs(Now(), KConfirmRetryMs);
    }
    FConfirmBatchMask = 0;
    FConfirmBatchChanged = 0;
}

void TCustomRig::AddStatusPass()
{
    const TRigCommandArray& status = FRigCommands->StatusCmd;
    // A definition with a different number of status commands makes the old counters meaningless,
    // so they start again at zero. The caller has to make sure that FRigCommands is set.
    if (FStatusMisses.size() != status.size())
        FStatusMisses.assign(status.size(), 0);
    const std::uint64_t now = Now();
    const bool retry = now >= FUnansweredRetryTime;
    bool skipped = false;
    for (std::size_t i = 0; i < status.size(); ++i) {
        // A command is left out after two misses in a row, except in a retry pass, which asks for
        // everything again in case the radio now answers.
        if (FStatusMisses[i] >= 2 && !retry) {
            skipped = true;
            continue;
        }
        FQueue.Add(CommandItem(status[i], ckStatus, i));
    }
    // While nothing is skipped the retry time moves along with each pass, so the first skipped
    // command waits close to a full KUnansweredRetryMs. Once something is skipped the time stands
    // still until the retry pass has run.
    if (retry || !skipped)
        FUnansweredRetryTime = AddMs(now, KUnansweredRetryMs);
}

void TCustomRig::NoteStatusOutcome(std::int32_t ANumber, bool AAnswered)
{
    if (ANumber < 0 || std::size_t(ANumber) >= FStatusMisses.size())
        return;
    std::uint8_t& misses = FStatusMisses[std::size_t(ANumber)];
    if (AAnswered) {
        misses = 0;
        return;
    }
    // The counter stops at 2, so it cannot overflow and the message appears only on the step from
    // 1 to 2. Failed retries stay silent until an answer has reset the counter.
    if (misses < 2 && ++misses == 2 && FRigCommands)
        LogErrFmt([&] {
            return QStringLiteral("RIG%1 {!}status command %2 unanswered: left out of the poll, tried again every %3 s")
                .arg(FRigNumber)
                .arg(LoggedBytes(FRigCommands->StatusCmd[std::size_t(ANumber)].Code))
                .arg(KUnansweredRetryMs / 1000);
        });
}

std::uint32_t TCustomRig::UnansweredStatusParams() const
{
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    std::uint32_t mask = 0;
    if (!FRigCommands)
        return mask;
    // Bounded by both sizes, because after a change of definition the counters keep their old
    // length until the next poll pass adjusts them.
    for (std::size_t i = 0; i < FStatusMisses.size() && i < FRigCommands->StatusCmd.size(); ++i) {
        if (FStatusMisses[i] < 2)
            continue;
        const TRigCommand& cmd = FRigCommands->StatusCmd[i];
        for (const TParamValue& v : cmd.Values)
            mask |= RigCmds::ParamToMask(v.Param);
        for (const TBitMask& f : cmd.Flags)
            mask |= RigCmds::ParamToMask(f.Param);
    }
    return mask;
}

TQueueItem TCustomRig::CommandItem(const TRigCommand& ACmd, TCommandKind AKind, std::size_t ANumber)
{
    TQueueItem item;
    item.Code = ACmd.Code;
    item.Kind = AKind;
    // The index travels with the item, so a reply or time-out can be traced back to its command in
    // the definition and to its miss counter.
    item.Number = std::int32_t(ANumber);
    item.ReplyLength = ACmd.ReplyLength;
    item.ReplyEnd = ACmd.ReplyEnd;
    return item;
}

void TCustomRig::QueueConfirmReads(std::uint32_t AMask, bool ARetry)
{
    if (!FRigCommands || AMask == 0)
        return;
    for (std::size_t i = 0; i < FRigCommands->StatusCmd.size(); ++i) {
        const TRigCommand& cmd = FRigCommands->StatusCmd[i];
        std::uint32_t reported = 0;
        for (const TParamValue& v : cmd.Values)
            reported |= RigCmds::ParamToMask(v.Param);
        for (const TBitMask& f : cmd.Flags)
            reported |= RigCmds::ParamToMask(f.Param);
        // One shared parameter is enough: with 0x5 asked, a command that reports 0xC is queued for
        // the common bit 0x4. A status command with no asked parameter is not sent.
        if (!(reported & AMask))
            continue;
        TQueueItem item = CommandItem(cmd, ckStatus, i);
        item.Confirm = true;
        item.ConfirmRetry = ARetry;
        // The whole asked mask is stored, not just the part this command reports, so the batch as
        // a whole can be judged in NoteConfirmReply.
        item.ConfirmMask = AMask;
        FQueue.AddConfirmRead(std::move(item));
    }
}

// ---- parameter setters ----

void TCustomRig::SetFreq64(std::int64_t AValue)
{
    // Written even when the value equals the known one, unlike SetFreqA64 and SetFreqB64, which
    // drop a request that changes nothing.
    if (FEnabled.load())
        AddWriteCommand(pmFreq, AValue);
}

void TCustomRig::SetFreqA64(std::int64_t AValue)
{
    LogFmt([&] { return QStringLiteral("RIG%1 Entered SetFreqA").arg(FRigNumber); });
    if (FEnabled.load() && AValue != FFreqA.load())
        AddWriteCommand(pmFreqA, AValue);
    LogFmt([&] { return QStringLiteral("RIG%1 Exiting SetFreqA").arg(FRigNumber); });
}

void TCustomRig::SetFreqB64(std::int64_t AValue)
{
    if (FEnabled.load() && AValue != FFreqB.load())
        AddWriteCommand(pmFreqB, AValue);
}

void TCustomRig::SetPitch(std::int32_t AValue)
{
    // The lock spans the write and the update of FPitch, so the definition cannot be exchanged
    // between them.
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FEnabled.load() || !FRigCommands)
        return;
    AddWriteCommand(pmPitch, AValue);
    // Nothing will report it back, so the written value is the state.
    if (!FRigCommands->ReadableParams.Contains(pmPitch))
        FPitch.store(AValue);
}

void TCustomRig::SetRitOffset(std::int32_t AValue)
{
    if (FEnabled.load() && AValue != FRitOffset.load())
        AddWriteCommand(pmRitOffset, AValue);
}

void TCustomRig::SetRit(TRigParam AValue)
{
    if ((AValue == pmRitOn || AValue == pmRitOff) && FEnabled.load() && AValue != FRit.load())
        AddWriteCommand(AValue, 0);
}

void TCustomRig::SetXit(TRigParam AValue)
{
    if ((AValue == pmXitOn || AValue == pmXitOff) && FEnabled.load() && AValue != FXit.load())
        AddWriteCommand(AValue, 0);
}

void TCustomRig::SetTx(TRigParam AValue)
{
    // There is no comparison with the known state here, in contrast to SetRit and SetXit: a
    // request is sent even if FTx already shows that value.
    if ((AValue == pmRx || AValue == pmTx) && FEnabled.load())
        AddWriteCommand(AValue, 0);
}

void TCustomRig::SetVfo(TRigParam AValue)
{
    // A range test on the enum, so it depends on pmVfoAA to pmVfoSwap staying contiguous in
    // TRigParam; the same goes for pmCW_U to pmFM in SetMode.
    if (AValue >= pmVfoAA && AValue <= pmVfoSwap && FEnabled.load() && AValue != FVfo.load())
        AddWriteCommand(AValue, 0);
}

void TCustomRig::ForceVfo(TRigParam AValue)
{
    // Skips the comparison with FVfo that SetVfo makes. SetBothVfoModes needs this, because its
    // selections must go out even when they match the last known VFO.
    if (FEnabled.load())
        AddWriteCommand(AValue, 0);
}

void TCustomRig::SetMode(TRigParam AValue)
{
    if (AValue < pmCW_U || AValue > pmFM || !FEnabled.load())
        return;
    if (FSetBothModes.load())
        SetBothVfoModes(AValue);
    else
        AddWriteCommand(AValue, 0);
}

void TCustomRig::SetBothVfoModes(TRigParam AValue)
{
    // Under the lock, so the sequence stays together in the queue.
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return;
    LogFmt([&] { return QStringLiteral("RIG%1 Entering SetMode (both VFOs)").arg(FRigNumber); });
    // A repeated request for the same mode would switch the VFOs back and forth for nothing. The
    // remembered mode is cleared when the rig is enabled or disabled or goes offline, so the next
    // request is then sent in full.
    if (AValue != FLastWrittenMode.load()) {
        FLastWrittenMode.store(AValue);
        const TRigParamSet w = FRigCommands->WriteableParams;
        // Two swaps bring the radio back to the VFO it started on, with the mode written once on
        // either side.
        if (w.Contains(pmVfoSwap)) {
            ForceVfo(pmVfoSwap);
            AddWriteCommand(AValue, 0);
            ForceVfo(pmVfoSwap);
            AddWriteCommand(AValue, 0);
        } else if (w.Contains(pmVfoB)) {
            ForceVfo(pmVfoB);
            AddWriteCommand(AValue, 0);
            // The B side is written first so that the sequence ends with A selected; the pmVfoBB
            // branch below follows the same order.
            ForceVfo(pmVfoA);
            AddWriteCommand(AValue, 0);
        } else if (w.Contains(pmVfoBB)) {
            ForceVfo(pmVfoBB);
            AddWriteCommand(AValue, 0);
            ForceVfo(pmVfoAA);
            AddWriteCommand(AValue, 0);
        } else {
            AddWriteCommand(AValue, 0);
            if (w.Contains(pmVfoEqual))
                ForceVfo(pmVfoEqual);
        }
    }
    LogFmt([&] { return QStringLiteral("RIG%1 Leaving SetMode (both VFOs)").arg(FRigNumber); });
}

void TCustomRig::SetSplit(TRigParam AValue)
{
    if ((AValue != pmSplitOn && AValue != pmSplitOff) || !FEnabled.load())
        return;
    // Held from the test to the write, so Split and FVfo are judged against one definition. SetVfo
    // and AddWriteCommand are called inside it, which the recursive lock permits.
    std::lock_guard<std::recursive_mutex> l(FCritSect);
    if (!FRigCommands)
        return;
    LogFmt([&] { return QStringLiteral("RIG%1 Entering SetSplit").arg(FRigNumber); });
    if (FRigCommands->WriteableParams.Contains(AValue) && AValue != Split()) {
        AddWriteCommand(AValue, 0);
    } else {
        // No split command: switch the VFO pair instead.
        const TRigParam vfo = FVfo.load();
        // The first letter of the pair stays and only the second changes: pmVfoAA becomes pmVfoAB
        // for split on, and pmVfoBA becomes pmVfoBB for split off. From any other VFO state
        // nothing is sent.
        if (AValue == pmSplitOn) {
            if (vfo == pmVfoAA)
                SetVfo(pmVfoAB);
            else if (vfo == pmVfoBB)
                SetVfo(pmVfoBA);
        } else {
            if (vfo == pmVfoAB)
                SetVfo(pmVfoAA);
            else if (vfo == pmVfoBA)
                SetVfo(pmVfoBB);
        }
    }
    LogFmt([&] { return QStringLiteral("RIG%1 Leaving SetSplit").arg(FRigNumber); });
}

} // namespace OmniRig
