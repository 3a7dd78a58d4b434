/*
 * Turns lines of text from TCP clients into replies and rig commands. Bytes pass on a session's
 * thread from HandleData through HandleLines to ProcessCommandLine, which answers from a copy of
 * the snapshot and hands writes to DispatchControl. DispatchControl changes the shared snapshot at
 * once and leaves the command in a mailbox that DrainWrites empties on the main thread. Traffic
 * lines and state events cross to the main thread in a similar way. When a session ends,
 * CloseClient decides under FLock whether its client was keying, and FinishRemoved then sends the
 * PTT release.
 */
#include "Service.Rigctld.h"

#include "Model.Numbers.h"
#include "Platform.ThreadCheck.h"
#include "Model.Text.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <typeinfo>
#include <utility>

Q_LOGGING_CATEGORY(lcRigctld, "quillhaven.rigctld")

namespace Service::Rigctld {

using Model::Rigctld::ApplyCommandToSnapshot;
using Model::Rigctld::MergeLiveFields;
using Model::Rigctld::ProcessCommandLine;
using Model::Rigctld::rakRawCat;
using Model::Rigctld::rakSetFunc;
using Model::Rigctld::rakSetPtt;
using Model::Rigctld::rakVfoOpCopyAB;
using Model::Rigctld::rakVfoOpSwapAB;
using Model::Rigctld::rakVfoOpTune;
using Model::Rigctld::TRigctldSession;
using Model::Text::TrimLow;
using Service::RigControl::Operations::rckKeys;
using Service::RigControl::Operations::rckNone;
using Service::RigControl::Operations::rckReleases;
using Service::RigControl::Operations::TRawCatKeying;

using Base::SessionHost::TCloseReason;
using Base::SessionHost::TDataResult;

// Adapter between the session host and the server: the host's callbacks are passed straight on,
// and the state of one connection is kept here. The callbacks run on the session's thread, while
// UpdateRigSnapshot and other sessions look at some fields too, hence the atomic and the fields
// under FLock.
struct TRigctldServer::TSession : Base::SessionHost::ISessionProtocol
{
    TSession(TRigctldServer& AServer, THostSession& AHost) : Server(AServer), Host(AHost) {}

    void OnOpen(THostSession&) override { Server.OpenClient(*this); }
    TDataResult OnData(THostSession&, std::span<const char> AData) override { return Server.HandleData(*this, AData); }
    void OnClose(THostSession&, TCloseReason AReason) override { Server.CloseClient(*this, AReason); }

    TRigctldServer& Server;
    THostSession& Host; // owns this object
    // Set by the factory in Start before the host gets the object and left unchanged after that,
    // so GetConnectedClientPeers can read it from another thread.
    QString PeerLabel;
    TRigctldSession Proto; // ActiveVfo and KeyedPtt: the session's own thread only
    // Proto.KeyedPtt as the other threads may read it.
    std::atomic<bool> HoldsPtt{false};
    // Raw CAT keying, under FLock. RawKeyed: its last raw CAT that keys or
    // releases keyed, and no PTT release came after it. RawKeying: the rig
    // transmitted after (or while) this session's other raw CAT; a rig that
    // reports transmitting before the watch ends counts as keyed by it.
    bool RawKeyed = false;
    bool RawKeying = false;
    // End of the watch, on the clock of Now(). Zero means no watch, because no unsigned time is
    // below it.
    std::uint64_t RawWatchUntil = 0;
    // The session's own thread: text not yet a line, and whether the rest of an
    // overlong line is being dropped up to its line feed.
    QString Pending;
    bool Discarding = false;
};

namespace {

QString TimeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// ASCII: a byte above 127 is no character of the protocol.
void AppendAscii(QString& APending, const char* AData, std::ptrdiff_t ASize)
{
    APending.reserve(APending.size() + ASize);
    for (std::ptrdiff_t i = 0; i < ASize; ++i) {
        // Plain char may be signed, and a negative value would pass the test below 128. As
        // unsigned, the UTF-8 bytes C3 A9 are 195 and 169, and each becomes a question mark.
        const auto b = static_cast<unsigned char>(AData[i]);
        APending.append(b < 128 ? QChar(b) : QChar(u'?'));
    }
}

// Writes that set one value: a later one of the same kind (and function) takes
// the place of one still waiting. The VFO operations and raw CAT are actions,
// kept in order; nothing merges across them.
bool Mergeable(const TRigctldControlCommand& C)
{
    return C.Kind != rakVfoOpCopyAB && C.Kind != rakVfoOpSwapAB && C.Kind != rakVfoOpTune && C.Kind != rakRawCat;
}

// Two function writes match only when they name the same function, so switching one function does
// not wipe out a waiting write to another.
bool SameTarget(const TRigctldControlCommand& A, const TRigctldControlCommand& B)
{
    return A.Kind == B.Kind && (A.Kind != rakSetFunc || A.TextVal == B.TextVal);
}

// Adds ACmd to the mailbox: merged, appended, or (false) refused when full.
// A PTT write is never refused. AAppended: a new entry was made.
bool AddToMailbox(std::vector<TRigctldControlCommand>& ABox, const TRigctldControlCommand& ACmd, bool& AAppended)
{
    AAppended = false;
    if (Mergeable(ACmd)) {
        // Searches from the newest entry back to the nearest action. With frequency A, a VFO swap
        // and frequency B waiting, a new frequency C replaces B; A stays, because it was meant for
        // the state before the swap.
        for (auto it = ABox.rbegin(); it != ABox.rend(); ++it) {
            if (!Mergeable(*it))
                break;
            // The new value takes the old entry's place in the order and adds nothing, so this
            // also works when the box is full. A PTT-on still waiting is overwritten by a later
            // PTT-off.
            if (SameTarget(*it, ACmd)) {
                *it = ACmd;
                return true;
            }
        }
    }
    // With 64 entries waiting a further write is refused, but a PTT write is still appended, so
    // the box can grow past the limit.
    if (int(ABox.size()) >= kMaxPendingWrites && ACmd.Kind != rakSetPtt)
        return false;
    ABox.push_back(ACmd);
    AAppended = true;
    return true;
}

// The answer to a line too long for any command.
QString OverlongLineReply()
{
    return QStringLiteral("RPRT %1\n").arg(Model::Rigctld::kRprtInvalid);
}

// Pacing of the traffic log uses this clock and not FClock, since the wait in DrainLogSoon is a Qt
// timer that runs in real time.
std::uint64_t SteadyMs()
{
    return Base::Clock::MonotonicMs();
}

} // namespace

QString ShortenReplyForLog(const QString& AReply)
{
    QString s = AReply;
    s.replace(u'\n', QStringLiteral(" | "));
    s = s.trimmed();
    // The length is measured after the line feeds were widened to three characters. A reply of
    // "14074000" and a line feed is logged as "14074000 |".
    if (s.size() > kLoggedReplyLimit)
        s = s.left(kLoggedReplyLimit - 3) + QStringLiteral("...");
    return s;
}

// FContext belongs to the thread that runs this constructor, and that is what OnMainThread
// compares against. Creating the server elsewhere would move every queued delivery to that thread.
TRigctldServer::TRigctldServer(TRigctldClock AClock)
    : FClock(std::move(AClock)), FConfig(TRigctldConfig::CreateDefault()), FSnapshot(TRigSnapshot::CreateDefault()),
      FContext(std::make_unique<QObject>())
{
}

// The state and log handlers go first, so Stop cannot call into an owner that is being torn down.
// The dispatch and PTT release handlers stay set, because Stop may still have to release the
// transmitter. An exception must not leave a destructor, so it is caught and logged.
TRigctldServer::~TRigctldServer()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FOnStateChanged = {};
        FOnTrafficLog = {};
    }
    try {
        Stop();
    } catch (...) {
        qCWarning(lcRigctld) << "stopping the server failed";
    }
}

bool TRigctldServer::OnMainThread() const
{
    return QThread::currentThread() == FContext->thread();
}

std::uint64_t TRigctldServer::Now() const
{
    return Base::Clock::Read(FClock);
}

int TRigctldServer::PendingWriteCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return int(FPendingWrites.size());
}

int TRigctldServer::PendingLogLineCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return int(FPendingLog.size());
}

std::int64_t TRigctldServer::DroppedLogLineCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FDroppedLogTotal;
}

// A client's thread may have copied the old handler just before the change and can still call it
// after this returns, so what the old handler uses must outlive that call.
void TRigctldServer::SetOnPttRelease(TRigctldNotifyEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnPttRelease = std::move(AHandler);
}

void TRigctldServer::SetOnRawCatKeying(TRigctldRawCatKeyingEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnRawCatKeying = std::move(AHandler);
}

void TRigctldServer::SetOnDispatchCommand(TRigctldDispatchEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnDispatchCommand = std::move(AHandler);
}

void TRigctldServer::SetOnTrafficLog(TRigctldLogEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnTrafficLog = std::move(AHandler);
}

void TRigctldServer::SetOnStateChanged(TRigctldNotifyEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnStateChanged = std::move(AHandler);
}

void TRigctldServer::SetConfig(const TRigctldConfig& AConfig)
{
    std::lock_guard<std::mutex> g(FLock);
    FConfig = AConfig;
    if (FConfig.BindAddress.trimmed().isEmpty())
        FConfig.BindAddress = QStringLiteral("127.0.0.1");
    FConfig.MaxClients = Model::Numbers::ClampLo(FConfig.MaxClients, 1, 32);
    // The new limit goes to the host at once, also while it is running, unlike the address and
    // port. Calling the host with FLock held keeps to the lock order.
    FHost.SetMaxSessions(FConfig.MaxClients);
}

TRigctldConfig TRigctldServer::GetConfig() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FConfig;
}

void TRigctldServer::UpdateRigSnapshot(const TRigSnapshot& ASnap)
{
    std::lock_guard<std::mutex> g(FLock);
    // Raw CAT keying follows what the rig reports, not the copy's optimistic state.
    const std::uint64_t now = Now();
    // A report of receiving ends RawKeying but leaves RawKeyed, which follows the command texts.
    // Raw CAT sent at 1000 ms sets the watch to 11000: a transmitting report at 10999 counts, one
    // at 11000 does not. Once set, RawKeying outlasts the watch until a release or a report of
    // receiving.
    for (TSession* s : ClientsOf(FHost.Sessions())) {
        if (!ASnap.IsTransmitting)
            s->RawKeying = false;
        else if (now < s->RawWatchUntil)
            s->RawKeying = true;
    }
    // While writes are in flight, a report may be older than they are. Taking it whole would bring
    // back the old frequency, say, and a client that had just set a new one would read the old
    // value.
    if (FInFlightWrites.load() <= 0)
        FSnapshot = ASnap;
    else
        MergeLiveFields(FSnapshot, ASnap);
}

TRigSnapshot TRigctldServer::GetSnapshot() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FSnapshot;
}

TRigctldServerStats TRigctldServer::GetStats() const
{
    std::lock_guard<std::mutex> g(FLock);
    TRigctldServerStats s;
    s.IsActive = FActive;
    s.BindAddress = FConfig.BindAddress;
    // Without an active listener the configured port is shown, so the window has a number to
    // display before the first Start.
    s.BoundPort = FActive && FBoundPort > 0 ? FBoundPort : int(FConfig.Port);
    s.ConnectedClients = FHost.SessionCount();
    s.TotalCommandsProcessed = FTotalCommands;
    s.LastErrorText = FLastError;
    return s;
}

QStringList TRigctldServer::GetConnectedClientPeers() const
{
    std::lock_guard<std::mutex> g(FLock);
    QStringList out;
    for (const TSession* s : ClientsOf(FHost.Sessions()))
        out.append(s->PeerLabel);
    return out;
}

bool TRigctldServer::IsActive() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FActive;
}

int TRigctldServer::BoundPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBoundPort;
}

// The cast holds because the factory in Start creates every protocol object as a TSession. The
// returned pointers own nothing.
std::vector<TRigctldServer::TSession*>
TRigctldServer::ClientsOf(const std::vector<Base::SessionHost::TSessionPtr>& ASessions) const
{
    std::vector<TSession*> out;
    out.reserve(ASessions.size());
    for (const Base::SessionHost::TSessionPtr& s : ASessions)
        out.push_back(static_cast<TSession*>(s->Protocol()));
    return out;
}

// Restarts from a known state: Stop ends the previous run, the configuration is copied, and the
// host is started without FLock, since its threads call back into methods that take it.
bool TRigctldServer::Start(QString& AStatusMsg)
{
    Stop();
    TRigctldConfig cfg;
    {
        std::lock_guard<std::mutex> g(FLock);
        cfg = FConfig;
        // Must be cleared before the host starts, because HandleData closes any session that sends
        // data while it is set.
        FStopping = false;
        FLastError.clear();
    }
    QString addr = cfg.BindAddress.trimmed();
    if (addr.compare(QLatin1String("0.0.0.0")) == 0 || addr == QLatin1String("*") ||
        addr.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        addr = QStringLiteral("0.0.0.0");
    else if (addr.isEmpty())
        addr = QStringLiteral("127.0.0.1");

    Base::SessionHost::TSessionHostConfig host;
    host.BindAddress = addr.toStdString();
    host.Port = cfg.Port;
    // The queue of connections not yet accepted holds at least 4: with MaxClients at 1 it is 4,
    // with 10 it is 10.
    host.Backlog = std::max(cfg.MaxClients, 4);
    host.MaxSessions = cfg.MaxClients;
    host.WhenFull = Base::SessionHost::TFullPolicy::fpRefuse;
    host.RefusalText = "RPRT -11\n"; // the refusal line, then the connection is closed
    host.IdleTimeoutMs = kIdleTimeoutMs;
    host.LineTimeoutMs = kLineTimeoutMs;
    host.SendTimeoutMs = kSendTimeoutMs;
    host.ReceiveBufferSize = kReceiveBufferSize;
    host.WaitSliceMs = kReceiveWaitMs;
    host.AcceptWaitMs = kAcceptWaitMs;
    host.Clock = FClock;
    Base::SessionHost::TSessionHostHandlers handlers;
    // Makes the protocol object of one connection. It captures the server by pointer, so the host
    // must be stopped before the server goes away; the destructor sees to that through Stop.
    handlers.MakeProtocol = [this](THostSession& AHost) -> std::unique_ptr<Base::SessionHost::ISessionProtocol> {
        auto c = std::make_unique<TSession>(*this, AHost);
        c->PeerLabel = AHost.PeerLabel().empty() ? QStringLiteral("client") : QString::fromStdString(AHost.PeerLabel());
        return c;
    };
    std::string why;
    // On failure FActive and FBoundPort keep the values Stop gave them, false and 0. The host's
    // reason goes into the status text and, through FLastError, into GetStats.
    if (!FHost.Start(host, std::move(handlers), why)) {
        AStatusMsg = QStringLiteral("Failed to bind rigctld TCP server on %1:%2 (%3)")
                         .arg(cfg.BindAddress)
                         .arg(cfg.Port)
                         .arg(QString::fromLocal8Bit(why));
        {
            std::lock_guard<std::mutex> g(FLock);
            FLastError = AStatusMsg;
        }
        NotifyStateChanged();
        return false;
    }
    int port = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The port the host reports comes before the configured one, which is used only when the
        // host gives none.
        FBoundPort = FHost.Port() > 0 ? int(FHost.Port()) : int(cfg.Port);
        port = FBoundPort;
        FActive = true;
    }
    AStatusMsg = QStringLiteral("Hamlib rigctld active on %1:%2").arg(cfg.BindAddress).arg(port);
    EmitLog(QStringLiteral("[SERVER] Listening on ") + AStatusMsg);
    NotifyStateChanged();
    return true;
}

void TRigctldServer::Stop()
{
    bool wasActive = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Remembered so that stopping an idle server, as the first Start does, neither logs a line
        // nor raises a state event.
        wasActive = FActive;
        FStopping = true;
        FActive = false;
        // Cleared before the sessions are closed. CloseClient sets it from their threads, and it
        // is read once they have ended.
        FStoppedKeyed = false;
    }
    // Stops accepting, ends every session (CloseClient releases what each keyed)
    // and joins every thread.
    FHost.Stop();
    bool keyed = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        FBoundPort = 0;
        // Reads and clears the flag in one step under the lock, so a later stop does not release
        // again for clients already dealt with.
        keyed = std::exchange(FStoppedKeyed, false);
    }
    if (keyed)
        ReleaseAfterDisconnect();
    if (wasActive) {
        EmitLog(QStringLiteral("[SERVER] Stopped"));
        NotifyStateChanged();
    }
}

// Uses the same flag as Stop but leaves FStopping alone, so the server goes on serving clients
// that connect afterwards. FLock is free during the host call because CloseClient needs it on the
// sessions' threads; holding it while waiting for them would deadlock.
void TRigctldServer::DisconnectAllClients()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FStoppedKeyed = false;
    }
    FHost.DisconnectAll();
    bool keyed = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        keyed = std::exchange(FStoppedKeyed, false);
    }
    if (keyed)
        ReleaseAfterDisconnect();
}

void TRigctldServer::ReleaseAfterDisconnect()
{
    // Once more after every client is gone, so no late write of theirs leaves it keyed.
    TRigctldControlCommand off;
    off.Kind = rakSetPtt;
    off.BoolVal = false;
    // No session is passed, as the clients are gone. On the main thread this call first drains the
    // mailbox, so the PTT-off comes after the writes that were still waiting there.
    DispatchControl(off);
}

void TRigctldServer::OpenClient(TSession& C)
{
    // Logged here, so the connect line comes before the session's first command.
    EmitLog(QStringLiteral("[CONNECT] %1").arg(C.PeerLabel));
    NotifyStateChanged();
}

// Adds the received bytes to Pending and runs the complete lines in it. One call may bring half a
// line or several: after "F 14074000", a line feed and "f", the first line is run, "f" stays, and
// drPartial is returned.
TDataResult TRigctldServer::HandleData(TSession& C, std::span<const char> AData)
{
    try {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FStopping)
                return TDataResult::drClose;
        }
        AppendAscii(C.Pending, AData.data(), std::ptrdiff_t(AData.size()));
        // The start of an overlong line was dropped earlier. What belongs to it goes too, up to
        // its line feed; text after that is kept as the next command.
        if (C.Discarding) {
            const qsizetype lf = C.Pending.indexOf(u'\n');
            if (lf < 0) {
                C.Pending.clear();
                return TDataResult::drComplete;
            }
            C.Pending.remove(0, lf + 1);
            C.Discarding = false;
        }
        if (!HandleLines(C))
            return TDataResult::drClose;
        // HandleLines has used up every line feed, so what is left is one unfinished line. The
        // error is sent here once, and the end of that line brings no second answer.
        if (C.Pending.size() > kPendingLimit) {
            // No command is that long: the line is dropped whole, not cut into one.
            C.Pending.clear();
            C.Discarding = true;
            if (!SendReply(C, OverlongLineReply()))
                return TDataResult::drClose;
        }
        return C.Pending.isEmpty() ? TDataResult::drComplete : TDataResult::drPartial;
    } catch (const std::exception& e) {
        bool quiet = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            // An exception while the server or this connection is being closed is expected, so it
            // ends the session without a log line.
            quiet = FStopping || C.Host.IsClosing();
        }
        if (!quiet)
            EmitLog(QStringLiteral("[LOOP-ERR %1] %2: %3")
                        .arg(C.PeerLabel, QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what())));
        return TDataResult::drClose;
    }
}

void TRigctldServer::CloseClient(TSession& C, TCloseReason AReason)
{
    if (AReason == TCloseReason::crIdle)
        EmitLog(QStringLiteral("[TIMEOUT] %1 sent nothing for %2 s").arg(C.PeerLabel).arg(kIdleTimeoutMs / 1000));
    else if (AReason == TCloseReason::crLineTimeout)
        EmitLog(QStringLiteral("[TIMEOUT] %1 left a line incomplete for %2 s").arg(C.PeerLabel).arg(kLineTimeoutMs / 1000));
    bool keyed = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Decided under FLock, as the raw CAT fields and the other clients' PTT state come into
        // it. The release itself is sent after the lock is let go, because DispatchControl takes
        // it again.
        keyed = KeyingLocked(C);
        if (AReason == TCloseReason::crStopped && keyed)
            FStoppedKeyed = true;
    }
    FinishRemoved(C, keyed);
}

bool TRigctldServer::SendReply(TSession& C, const QString& AReply)
{
    const QByteArray bytes = AReply.toLatin1();
    // The traffic line is written after the send has succeeded, so the log shows no reply that
    // failed to go out.
    if (!C.Host.Send(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        return false; // a stuck or gone client ends its session
    EmitLog(QStringLiteral("[%1 <<] %2").arg(C.PeerLabel, ShortenReplyForLog(AReply)));
    return true;
}

bool TRigctldServer::HandleLines(TSession& C)
{
    QString& pending = C.Pending;
    for (;;) {
        const qsizetype lf = pending.indexOf(u'\n');
        // No complete line is left; the rest waits in Pending for more data.
        if (lf < 0)
            return true;
        // Here the overlong line is already complete, so it is cut out at its line feed and
        // Discarding is not needed. The loop goes on with the text behind it.
        if (lf > kPendingLimit) {
            pending.remove(0, lf + 1);
            if (!SendReply(C, OverlongLineReply()))
                return false;
            continue;
        }
        QString line = pending.left(lf);
        pending.remove(0, lf + 1);
        // Makes "f" ended by CR LF the same command as "f" ended by LF alone. A line that is then
        // blank gets no reply and is not counted.
        line.remove(u'\r');
        line = TrimLow(line);
        if (line.isEmpty())
            continue;
        EmitLog(QStringLiteral("[%1 >>] %2").arg(C.PeerLabel, line));
        // The command runs on copies, so FLock is free when ProcessCommandLine calls
        // DispatchControl. That takes the same non-recursive mutex and would deadlock otherwise.
        TRigSnapshot snap;
        TRigctldConfig cfg;
        {
            std::lock_guard<std::mutex> g(FLock);
            ++FTotalCommands;
            snap = FSnapshot;
            cfg = FConfig;
        }
        bool quit = false;
        // The callback passes the session along, so raw CAT keying and PTT releases are booked on
        // the client that sent them. It returns false when the mailbox is full.
        const QString reply = ProcessCommandLine(
            line, snap, cfg, C.Proto, [this, &C](const TRigctldControlCommand& c) { return DispatchControl(c, &C); },
            quit);
        // Published before the reply is sent: if the send fails and the session ends, CloseClient
        // already sees that this client holds PTT.
        C.HoldsPtt = C.Proto.KeyedPtt;
        if (!reply.isEmpty() && !SendReply(C, reply))
            return false;
        if (quit)
            return false;
    }
}

bool TRigctldServer::KeyingLocked(const TSession& C) const
{
    // These two come from the client's own commands, so they count whatever other clients are
    // doing.
    if (C.HoldsPtt || C.RawKeyed)
        return true;
    if (!C.RawKeying)
        return false;
    // Keyed by raw CAT: released only when no other client holds PTT.
    const std::vector<TSession*> clients = ClientsOf(FHost.Sessions());
    // RawKeying is only inferred from the rig transmitting. If client B holds PTT while A's raw
    // CAT was being watched, B explains the transmission, and A leaving must not cut B off.
    return std::none_of(clients.begin(), clients.end(),
                        [&](const TSession* o) { return o != &C && o->HoldsPtt.load(); });
}

// The release goes out before the log line and the state event. It carries no session, because the
// keying record of the leaving client no longer matters.
void TRigctldServer::FinishRemoved(const TSession& C, bool AKeyed)
{
    if (AKeyed) {
        TRigctldControlCommand off;
        off.Kind = rakSetPtt;
        off.BoolVal = false;
        DispatchControl(off);
        EmitLog(QStringLiteral("[SAFETY] Client %1 disconnected while TX active -> Auto-dropped PTT to RX")
                    .arg(C.PeerLabel));
    } else {
        EmitLog(QStringLiteral("[DISCONNECT] %1").arg(C.PeerLabel));
    }
    NotifyStateChanged();
}

void TRigctldServer::ReleasePttNow()
{
    TRigctldNotifyEvent h;
    {
        std::lock_guard<std::mutex> g(FLock);
        h = FOnPttRelease;
    }
    if (!h)
        return;
    // An exception from the urgent path is caught so that DispatchControl still queues the
    // ordinary PTT-off.
    try {
        h();
    } catch (...) {
        qCWarning(lcRigctld) << "PTT release handler failed";
    }
}

TRawCatKeying TRigctldServer::RawCatKeyingOf(const QString& AText) const
{
    TRigctldRawCatKeyingEvent h;
    Model::RigControl::TCustomCatFamily family;
    {
        std::lock_guard<std::mutex> g(FLock);
        h = FOnRawCatKeying;
        family = FSnapshot.CustomCatFamily;
    }
    if (h) {
        try {
            return h(AText);
        } catch (...) {
            qCWarning(lcRigctld) << "raw CAT keying handler failed";
        }
    }
    // Used when no handler is set and also when the handler threw, so a failing handler still
    // leaves a reading of the text.
    return Service::RigControl::Operations::RawCatTextKeying(AText, family);
}

// Applies a write to the snapshot and passes it on. On the main thread the handler is called
// directly; on a client's thread the write goes into the mailbox. AFrom is the sending session, or
// null for the server's own releases, which touch no keying record.
bool TRigctldServer::DispatchControl(const TRigctldControlCommand& ACmd, TSession* AFrom)
{
    // A release reaches the rig's urgent path before anything is queued.
    if (ACmd.Kind == rakSetPtt && !ACmd.BoolVal)
        ReleasePttNow();
    // Read before the text is queued: a client that keys and leaves at once is
    // released even though the rig has not reported transmitting yet.
    const TRawCatKeying rawKeying = AFrom && ACmd.Kind == rakRawCat ? RawCatKeyingOf(ACmd.TextVal) : rckNone;
    const bool main = OnMainThread();
    bool hasHandler = false;
    bool queue = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        hasHandler = bool(FOnDispatchCommand);
        if (hasHandler && !main) {
            bool appended = false;
            if (!AddToMailbox(FPendingWrites, ACmd, appended))
                return false; // nothing applied: the client hears the queue is full
            // A merged write is not counted, because the entry it replaced already was and
            // DrainWrites counts down once per entry.
            if (appended)
                ++FInFlightWrites; // counted before the queue, under the lock the snapshot pushes take
            // The first write after a drain queues a delivery; those that follow before it runs
            // travel with it.
            queue = !FWritesQueued;
            FWritesQueued = true;
        }
        // Applied before the rig has done anything, so the client's next read shows its own write.
        // A write refused above has returned already and leaves the copy unchanged.
        ApplyCommandToSnapshot(FSnapshot, ACmd);
        if (AFrom) {
            if (rawKeying == rckKeys) {
                AFrom->RawKeyed = true;
            } else if (rawKeying == rckReleases) {
                // A known release also closes the watch, so a late report of transmitting is not
                // put down to this client.
                AFrom->RawKeyed = false;
                AFrom->RawKeying = false;
                AFrom->RawWatchUntil = 0;
            } else if (ACmd.Kind == rakRawCat) {
                // The text is no known keying or release form, so the rig's reports decide during
                // the watch. If the copy shows it transmitting already, the client counts as
                // keying at once.
                AFrom->RawWatchUntil = Now() + std::uint64_t(kRawCatWatchMs);
                if (FSnapshot.IsTransmitting)
                    AFrom->RawKeying = true;
            } else if (ACmd.Kind == rakSetPtt && !ACmd.BoolVal) {
                AFrom->RawKeyed = false;
                AFrom->RawKeying = false;
            }
        }
    }
    // Without a handler the write changes the copy alone and still counts as accepted.
    if (!hasHandler)
        return true;
    if (main) {
        // Writes still waiting were made first: none of them may follow a release.
        DrainWrites();
        TRigctldDispatchEvent h;
        {
            std::lock_guard<std::mutex> g(FLock);
            h = FOnDispatchCommand;
        }
        try {
            if (h)
                h(ACmd);
        } catch (...) {
            qCWarning(lcRigctld) << "dispatch handler failed";
        }
        return true;
    }
    if (queue)
        Platform::QueueCall(FContext.get(), [this]() noexcept { DrainWrites(); });
    return true;
}

void TRigctldServer::DrainWrites()
{
    std::vector<TRigctldControlCommand> batch;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The batch is taken and the flag cleared under one lock. A write that arrives afterwards
        // finds the flag false and queues its own delivery, so none is left waiting.
        batch.swap(FPendingWrites);
        FWritesQueued = false;
    }
    for (const TRigctldControlCommand& c : batch) {
        try {
            TRigctldDispatchEvent h;
            {
                // The handler is read again for every command, so one that is cleared or replaced
                // midway takes effect for the rest of the batch.
                std::lock_guard<std::mutex> g(FLock);
                h = FOnDispatchCommand;
            }
            if (h)
                h(c);
        } catch (...) {
            qCWarning(lcRigctld) << "dispatch handler failed";
        }
        // Counted down after the handler has run, and also when it threw or was not set. A missed
        // step would keep the count above zero, and UpdateRigSnapshot would go on merging and
        // never take a full snapshot.
        --FInFlightWrites;
    }
}

// Sends a line to the traffic log: directly on the main thread, through the bounded mailbox from
// other threads. Without a handler nothing is stored or counted as dropped.
void TRigctldServer::EmitLog(const QString& AText)
{
    const bool main = OnMainThread();
    bool queue = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FOnTrafficLog)
            return;
        if (!main) {
            if (FPendingLog.size() >= kMaxPendingLogLines) {
                ++FDroppedLog;
                ++FDroppedLogTotal;
                return;
            }
            // Stamped when the event happens, since delivery may come a good deal later.
            FPendingLog.append(TimeStamp() + QStringLiteral("  ") + AText);
            queue = !FLogQueued;
            FLogQueued = true;
        }
    }
    if (main) {
        // Lines still waiting come first.
        DrainLog();
        try {
            TRigctldLogEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnTrafficLog;
            }
            if (h)
                h(TimeStamp() + QStringLiteral("  ") + AText);
        } catch (...) {
            qCWarning(lcRigctld) << "traffic log handler failed";
        }
        return;
    }
    if (queue)
        Platform::QueueCall(FContext.get(), [this]() noexcept { DrainLogSoon(); });
}

// Spaces the queued deliveries. With the last drain at 10000 ms and now at 10100, the timer waits
// the remaining 150 ms. FLogQueued stays true meanwhile, so new lines gather without queuing more
// calls. Zero means nothing was drained yet, and the first delivery goes at once.
void TRigctldServer::DrainLogSoon()
{
    std::uint64_t last;
    {
        std::lock_guard<std::mutex> g(FLock);
        last = FLastLogDrain;
    }
    const std::uint64_t now = SteadyMs();
    if (last != 0 && now - last < std::uint64_t(kLogIntervalMs)) {
        QTimer::singleShot(std::chrono::milliseconds(kLogIntervalMs - (now - last)), FContext.get(),
                           [this]() noexcept { DrainLog(); });
        return;
    }
    DrainLog();
}

void TRigctldServer::DrainLog()
{
    QStringList lines;
    std::int64_t dropped = 0;
    TRigctldLogEvent h;
    {
        std::lock_guard<std::mutex> g(FLock);
        lines.swap(FPendingLog);
        dropped = FDroppedLog;
        FDroppedLog = 0;
        FLogQueued = false;
        FLastLogDrain = SteadyMs();
        h = FOnTrafficLog;
    }
    // With the handler gone, the lines just taken out are discarded and do not wait for a new
    // handler.
    if (!h)
        return;
    if (dropped > 0)
        lines.append(TimeStamp() + QStringLiteral("  [MONITOR] %1 lines not shown: traffic came faster than the monitor shows")
                                       .arg(dropped));
    // One try covers the whole batch: if the handler throws on a line, the lines after it are not
    // delivered.
    try {
        for (const QString& l : lines)
            h(l);
    } catch (...) {
        qCWarning(lcRigctld) << "traffic log handler failed";
    }
}

// Calls the state handler at once on the main thread; from other threads it queues a single
// delivery that stands for all changes made until it runs.
void TRigctldServer::NotifyStateChanged()
{
    const auto deliver = [this]() noexcept {
        try {
            TRigctldNotifyEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnStateChanged;
                // Cleared before the handler runs, so a change made while it is reading the state
                // queues another delivery and is not lost.
                FStateQueued = false;
            }
            if (h)
                h();
        } catch (...) {
            qCWarning(lcRigctld) << "state handler failed";
        }
    };
    if (OnMainThread()) {
        deliver();
        return;
    }
    {
        // One delivery reads the state for every change before it runs.
        std::lock_guard<std::mutex> g(FLock);
        if (FStateQueued)
            return;
        FStateQueued = true;
    }
    Platform::QueueCall(FContext.get(), deliver);
}

} // namespace Service::Rigctld
