/*
 * Serves host programs over TCP on behalf of the modem: one listener in KISS mode, a control and a
 * data listener in VARA mode. Each connection gets a THostSession, which turns received bytes into
 * payload or command lines; a command line changes FState, is answered, and then surfaces as a
 * host event. The other way, the Notify operations and PushRxDataToHost write to the sessions
 * registered in FControlClient and FDataClient. FLock covers that shared state and is released
 * before handlers run or listeners stop, because both lead back to code that takes it.
 */
#include "Service.ArqTncBridge.h"

#include <QLoggingCategory>

#include <exception>
#include <string>
#include <vector>

// Off unless asked for (QT_LOGGING_RULES): a host line each is a lot of trace.
Q_LOGGING_CATEGORY(lcArqTncServer, "quillhaven.arq.tncserver", QtInfoMsg)

namespace Service::ArqTncBridge {

namespace AP = Model::ArqTncProtocol;
using Base::SessionHost::TCloseReason;
using Base::SessionHost::TDataResult;
using Base::SessionHost::TSession;
using Model::ArqData::atsmKissTcp;
using Model::ArqData::atsmOff;
using Model::ArqData::atsmVaraTcp;

// Control and Mode are fixed at construction, so a session keeps parsing by the mode its listener
// was started with even after Stop has set FMode to off. The splitter and the accumulator are
// members so that anything they hold between reads belongs to one connection; a replacing host
// starts with fresh ones.
struct TArqTncServer::THostSession : Base::SessionHost::ISessionProtocol
{
    THostSession(TArqTncServer& AServer, TSession& ASession, bool AControl, TArqTncServerMode AMode)
        : Server(AServer), Session(ASession), Control(AControl), Mode(AMode)
    {
    }

    void OnOpen(TSession&) override { Server.HostOpened(*this); }
    void OnTick(TSession&, std::uint64_t ANowMs) override { Server.HostTick(*this, ANowMs); }
    void OnClose(TSession&, TCloseReason) override { Server.HostClosed(*this); }

    TDataResult OnData(TSession&, std::span<const char> AData) override
    {
        // Data port bytes go on exactly as read. Chunk borders come from TCP and carry no meaning,
        // so OnHostTxData must treat them as a stream.
        if (!Control) {
            Server.RaiseTxData(QByteArray(AData.data(), qsizetype(AData.size())));
        } else if (Mode == atsmKissTcp) {
            // One read may complete no frame, one or several; each completed frame is raised on
            // its own, in order.
            std::vector<QByteArray> frames;
            Kiss.Append(AData.data(), AData.size(), frames);
            for (const QByteArray& f : frames)
                Server.RaiseTxData(f);
        } else {
            QStringList lines;
            Lines.Append(AData.data(), AData.size(), lines);
            if (!lines.isEmpty())
                Server.HostLines(*this, lines);
        }
        return TDataResult::drComplete;
    }

    TArqTncServer& Server;
    TSession& Session;
    const bool Control;
    const TArqTncServerMode Mode;
    AP::TArqTncLineSplitter Lines;
    AP::TKissAccumulator Kiss;
    // Clock reading in milliseconds from which the next keep-alive is counted; HostOpened sets it,
    // HostTick moves it on.
    std::uint64_t KeepAliveAt = 0;
};

TArqTncServer::TArqTncServer() = default;

TArqTncServer::~TArqTncServer()
{
    // The owner hears nothing more of a server it is freeing; host threads may still
    // be ending, so the handlers are silenced, not reassigned under them.
    FQuiet = true;
    // A destructor is noexcept by default, so an exception leaving Stop here would terminate the
    // program.
    try {
        Stop();
    } catch (...) {
    }
}

void TArqTncServer::SetClock(Base::Clock::TMsClock AClock)
{
    // Start copies this clock into the listener configuration while HostOpened reads FClock
    // directly. HostTick compares a time it is handed with that reading, so changing the clock
    // while running would mix two time bases.
    std::lock_guard<std::mutex> g(FLock);
    FClock = std::move(AClock);
}

// Call without FLock: the handler may ask for SummaryText or another query, and std::mutex cannot
// be locked twice by one thread. A throwing handler is swallowed so that it cannot break off Start
// or a host's session.
void TArqTncServer::Log(const QString& ALine)
{
    // Without noquote, Qt would wrap the line in quotes and escape its special characters.
    qCDebug(lcArqTncServer).noquote() << ALine;
    if (OnLogLine && !FQuiet) {
        try {
            OnLogLine(ALine);
        } catch (...) {
        }
    }
}

// Call without FLock, after the change is stored, so a handler that queries the server sees the
// new state.
void TArqTncServer::StateChanged()
{
    if (OnStateChanged && !FQuiet) {
        try {
            OnStateChanged(*this);
        } catch (...) {
        }
    }
}

bool TArqTncServer::Start(TArqTncServerMode AMode, std::uint16_t APort, QString& AStatusMsg, const QString& ABindHost)
{
    AStatusMsg.clear();
    // Stop raises a state change even when nothing was running, so a successful start raises two:
    // one for the stop, one for the new listeners.
    Stop();
    // Choosing a mode that serves nothing counts as success, since the Stop above has already done
    // the work.
    if (AMode != atsmVaraTcp && AMode != atsmKissTcp) {
        AStatusMsg = QStringLiteral("Local TNC server disabled.");
        return true;
    }
    QString bindHost = ABindHost.trimmed();
    if (bindHost.isEmpty())
        bindHost = QStringLiteral("127.0.0.1");
    const bool vara = AMode == atsmVaraTcp;

    Base::SessionHost::TSessionHostConfig cfg;
    cfg.BindAddress = bindHost.toStdString();
    cfg.Backlog = 2;
    cfg.MaxSessions = 1;
    // A host that reconnects while its old connection still hangs gets the port at once. The old
    // session's close can therefore arrive after the new one's open, which HostClosed has to allow
    // for.
    cfg.WhenFull = Base::SessionHost::TFullPolicy::fpEvictOldest;
    cfg.IdleTimeoutMs = 0;
    cfg.LineTimeoutMs = 0;
    cfg.SendTimeoutMs = kHostStallMs;
    cfg.ReceiveBufferSize = kReceiveBufferSize;
    cfg.WaitSliceMs = kWaitSliceMs;
    cfg.AcceptWaitMs = kWaitSliceMs;
    {
        std::lock_guard<std::mutex> g(FLock);
        cfg.Clock = FClock;
        // The host threads read these as soon as the listeners run.
        FMode = AMode;
        // Cleared only after Stop has finished and before a listener runs: HostOpened turns away
        // every session that arrives while this is set.
        FStopping = false;
        FBindHost = bindHost;
        FRequestedPort = APort;
        // No real byte count equals -1, so nothing from the previous run passes for the current
        // buffer level. The rest of FState, such as the listen flag and the bandwidth, carries
        // over.
        FState.LastBufferBytes = -1;
    }

    // The lambdas outlive this call, so the role and mode are captured by value. The captured this
    // stays valid because the destructor stops both listeners before the members go.
    auto makeHandlers = [this, AMode](bool AControl) {
        Base::SessionHost::TSessionHostHandlers h;
        h.MakeProtocol = [this, AControl, AMode](TSession& S) -> std::unique_ptr<Base::SessionHost::ISessionProtocol> {
            return std::make_unique<THostSession>(*this, S, AControl, AMode);
        };
        return h;
    };

    std::string error;
    Base::SessionHost::TSessionHostConfig control = cfg;
    control.Port = APort;
    // In KISS mode the control port carries the payload itself, so it gets the 1 MiB data limit
    // instead of the 64 KiB meant for short text lines.
    control.SendQueueLimit = vara ? kControlQueueLimit : kDataQueueLimit;
    // A host that sends commands and reads no replies stops being read once its
    // replies fill the queue; notices from other threads then overflow it.
    control.SendPauseBytes = control.SendQueueLimit;
    control.SendBufferBytes = vara ? kControlSendBuffer : kDataSendBuffer;
    bool ok = FControlListen.Start(control, makeHandlers(true), error);
    if (ok) {
        // A host may connect before this start returns: its log line names the port.
        std::lock_guard<std::mutex> g(FLock);
        FBoundControlPort = FControlListen.Port() ? FControlListen.Port() : APort;
        // Provisional until the data listener reports its own port. With APort 8300 this gives
        // 8301, which stays; with APort 0 the system might pick 50000 here and 50007 for data, and
        // 50001 is then replaced below.
        FBoundDataPort = vara ? FBoundControlPort + 1 : 0;
    }
    if (ok && vara) {
        Base::SessionHost::TSessionHostConfig data = cfg;
        // Zero is passed on as zero, because adding one would ask for port 1. The two ports chosen
        // by the system need not be neighbours.
        if (APort == 0) {
            data.Port = 0;
        } else if (APort == 65535) {
            // 65535 + 1 would wrap to 0 in 16 bits and quietly request a system-chosen port. The
            // control listener is already running by now and is shut down in the failure branch.
            ok = false;
            error = "no port above it for the data stream";
        } else {
            data.Port = std::uint16_t(APort + 1);
        }
        data.SendQueueLimit = kDataQueueLimit;
        data.SendPauseBytes = kDataQueueLimit;
        data.SendBufferBytes = kDataSendBuffer;
        if (ok)
            ok = FDataListen.Start(data, makeHandlers(false), error);
        if (ok && FDataListen.Port()) {
            std::lock_guard<std::mutex> g(FLock);
            FBoundDataPort = FDataListen.Port();
        }
    }
    if (!ok) {
        // A host may already be on the control port when the data port fails, so both listeners
        // are stopped. FLock is taken only afterwards, since the closing sessions need it.
        FControlListen.Stop();
        FDataListen.Stop();
        {
            std::lock_guard<std::mutex> g(FLock);
            FMode = atsmOff;
            FActive = false;
        }
        // The port named is the requested control port, even when the data port was the one that
        // failed.
        AStatusMsg = QStringLiteral("TNC Server bind failed on %1:%2 (%3)")
                         .arg(bindHost)
                         .arg(APort)
                         .arg(QString::fromLocal8Bit(error.c_str()));
        Log(QStringLiteral("[TNC-SRV] ") + AStatusMsg);
        StateChanged();
        return false;
    }

    std::int32_t controlPort = 0;
    std::int32_t dataPort = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Set only once every listener is up, so a fast host can be connected while IsActive still
        // says false. The ports are copied out so that the message is logged without the lock.
        FActive = true;
        controlPort = FBoundControlPort;
        dataPort = FBoundDataPort;
    }
    if (vara)
        AStatusMsg = QStringLiteral("VARA-compatible TNC Server listening on %1:%2 (Control) / :%3 (Data)")
                         .arg(bindHost)
                         .arg(controlPort)
                         .arg(dataPort);
    else
        AStatusMsg = QStringLiteral("KISS TCP TNC Server listening on %1:%2").arg(bindHost).arg(controlPort);
    Log(QStringLiteral("[TNC-SRV] ") + AStatusMsg);
    StateChanged();
    return true;
}

void TArqTncServer::Stop()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // The flags come first: from here HostOpened refuses new sessions, and with the mode off
        // notices, link data and further command lines are dropped while the listeners wind down.
        // FStopping stays set until the next Start.
        FStopping = true;
        FActive = false;
        FMode = atsmOff;
    }
    // Joins the accept and host threads; their close callbacks take FLock.
    FControlListen.Stop();
    FDataListen.Stop();
    StateChanged();
}

bool TArqTncServer::IsActive() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FActive;
}

bool TArqTncServer::HasConnectedHost() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FControlClient || FDataClient;
}

// Stop does not clear the bound ports, so a nonzero value does not prove that the server is
// running; ask IsActive for that.
int TArqTncServer::BoundControlPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBoundControlPort;
}

int TArqTncServer::BoundDataPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBoundDataPort;
}

QString TArqTncServer::SummaryText() const
{
    std::lock_guard<std::mutex> g(FLock);
    if (!FActive)
        return QStringLiteral("TNC OFF");
    const bool host = FControlClient || FDataClient;
    if (FMode == atsmKissTcp)
        return QStringLiteral("KISS :%1").arg(FBoundControlPort) + (host ? QStringLiteral(" [CLIENT]") : QString());
    // FActive is set only in the two serving modes, so what is not KISS here is VARA, for example
    // "VARA :8300/:8301 [HOST]".
    return QStringLiteral("VARA :%1/:%2").arg(FBoundControlPort).arg(FBoundDataPort) +
           (host ? QStringLiteral(" [HOST]") : QString());
}

bool TArqTncServer::ListenEnabled() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FState.ListenEnabled;
}

std::int32_t TArqTncServer::BandwidthHz() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FState.BandwidthHz;
}

bool TArqTncServer::SessionUp() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FState.SessionUp;
}

void TArqTncServer::SendControlLocked(const QByteArray& ALine)
{
    // Off the host's thread Send only queues: it never waits on the socket, and a
    // host whose queue is full is dropped by it.
    if (FMode == atsmVaraTcp && FControlClient && !ALine.isEmpty())
        FControlClient->Send(std::string_view(ALine.constData(), std::size_t(ALine.size())));
}

void TArqTncServer::NotifyPtt(bool AKeyDown)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::PttLine(AKeyDown));
}

void TArqTncServer::NotifyBusy(bool ABusy)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::BusyLine(ABusy));
}

void TArqTncServer::NotifyPending(bool APending)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::PendingLine(APending));
}

void TArqTncServer::NotifyConnected(const QString& ASourceCall, const QString& ADestCall, std::int32_t ABandwidthHz)
{
    std::lock_guard<std::mutex> g(FLock);
    // The notice is built before SendControlLocked checks for a host, so FState is passed through
    // it even when nobody is there to receive the line. One lock around both steps keeps the lines
    // in the same order as the state changes.
    SendControlLocked(AP::ConnectedNotice(FState, ASourceCall, ADestCall, ABandwidthHz));
}

void TArqTncServer::NotifyDisconnected()
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::DisconnectedNotice(FState));
}

void TArqTncServer::NotifyBuffer(std::int32_t AQueuedBytes, bool AForce)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::BufferNotice(FState, AQueuedBytes, AForce));
}

void TArqTncServer::NotifySnr(float ASnrDb)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::SnrNotice(FState, ASnrDb));
}

void TArqTncServer::NotifyBitrate(std::int32_t ASpeedLevel, std::int32_t ABps)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::BitrateNotice(FState, ASpeedLevel, ABps));
}

void TArqTncServer::NotifyCqFrame(const QString& ASourceCall, std::int32_t ABandwidthHz)
{
    std::lock_guard<std::mutex> g(FLock);
    SendControlLocked(AP::CqFrameNotice(ASourceCall, ABandwidthHz));
}

void TArqTncServer::PushRxDataToHost(const QByteArray& AData)
{
    if (AData.isEmpty())
        return;
    bool kiss = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FMode == atsmVaraTcp) {
            // Without a data client the bytes are dropped, not kept for a later host.
            if (FDataClient)
                FDataClient->Send(std::string_view(AData.constData(), std::size_t(AData.size())));
            return;
        }
        kiss = FMode == atsmKissTcp && FControlClient;
    }
    if (!kiss)
        return;
    // Framed off the lock; the frame goes whole to whichever host holds the port now.
    const QByteArray frame = AP::KissEncode(AData);
    std::lock_guard<std::mutex> g(FLock);
    // Checked again because the host may have left or the server stopped while the frame was
    // built. No session pointer is carried over from the first lock, as it could be dangling by
    // now.
    if (FMode == atsmKissTcp && FControlClient)
        FControlClient->Send(std::string_view(frame.constData(), std::size_t(frame.size())));
}

void TArqTncServer::RaiseTxData(const QByteArray& AData)
{
    if (OnHostTxData) {
        // This runs inside the session's OnData, so an exception from the handler must not escape
        // into the session host.
        try {
            OnHostTxData(AData);
        } catch (...) {
        }
    }
}

void TArqTncServer::RaiseEvent(const AP::TArqTncHostEvent& E)
{
    try {
        switch (E.Kind) {
        case AP::TArqTncHostEventKind::hekNone:
            break;
        case AP::TArqTncHostEventKind::hekConnect:
            if (OnHostConnect)
                OnHostConnect(E.SourceCall, E.TargetCall);
            break;
        case AP::TArqTncHostEventKind::hekBeacon:
            if (OnHostBeacon)
                OnHostBeacon(E.SourceCall, E.BandwidthHz);
            break;
        case AP::TArqTncHostEventKind::hekPing:
            if (OnHostPing)
                OnHostPing(E.TargetCall);
            break;
        // Flag depends on the kind: here it asks for an immediate abort, for hekListen it is the
        // new listen setting.
        case AP::TArqTncHostEventKind::hekDisconnect:
            if (OnHostDisconnect)
                OnHostDisconnect(E.Flag);
            break;
        case AP::TArqTncHostEventKind::hekBandwidth:
            if (OnHostBandwidth)
                OnHostBandwidth(E.BandwidthHz);
            break;
        case AP::TArqTncHostEventKind::hekListen:
            if (OnHostListen)
                OnHostListen(E.Flag);
            break;
        case AP::TArqTncHostEventKind::hekMyCall:
            if (OnHostMyCall)
                OnHostMyCall(E.SourceCall);
            break;
        }
    } catch (...) {
    }
}

void TArqTncServer::HostOpened(THostSession& H)
{
    std::int32_t port = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // A connection accepted just as Stop began is closed without being registered, so no other
        // thread can send to it.
        if (FStopping) {
            H.Session.Close(TCloseReason::crStopped);
            return;
        }
        (H.Control ? FControlClient : FDataClient) = &H.Session;
        port = H.Control ? FBoundControlPort : FBoundDataPort;
        // Counting from the connect puts the first keep-alive a full interval later, not on the
        // first tick.
        H.KeepAliveAt = Base::Clock::Read(FClock);
    }
    Log(H.Control ? QStringLiteral("[TNC-SRV] Host connected on port %1").arg(port)
                  : QStringLiteral("[TNC-SRV] Data stream client connected on port %1").arg(port));
    StateChanged();
}

void TArqTncServer::HostClosed(THostSession& H)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // If host B has replaced A, the slot already points to B when A closes; clearing it
        // regardless would cut B off from all notices and link data.
        TSession*& slot = H.Control ? FControlClient : FDataClient;
        // A newer host may hold the port already: leave it alone.
        if (slot == &H.Session)
            slot = nullptr;
    }
    Log(H.Control ? QStringLiteral("[TNC-SRV] Control host disconnected.")
                  : QStringLiteral("[TNC-SRV] Data stream client disconnected."));
    StateChanged();
}

void TArqTncServer::HostTick(THostSession& H, std::uint64_t ANowMs)
{
    // The data port and KISS streams carry payload, and a text line in between would corrupt it.
    if (!H.Control || H.Mode != atsmVaraTcp)
        return;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FControlClient != &H.Session)
            return;
        if (ANowMs - H.KeepAliveAt < std::uint64_t(AP::kKeepAliveMs))
            return;
        // Counted from now, not from the missed due time, so a late tick delays the following
        // lines instead of sending several in a burst.
        H.KeepAliveAt = ANowMs;
    }
    const QByteArray line = AP::KeepAliveLine();
    // Sent after FLock is released: on the session's own thread Send may wait for a slow host, and
    // every Notify caller would wait with it.
    H.Session.Send(std::string_view(line.constData(), std::size_t(line.size())));
}

void TArqTncServer::HostLines(THostSession& H, const QStringList& ALines)
{
    for (const QString& line : ALines) {
        Log(QStringLiteral("[TNC-RX] ") + line);
        AP::TArqTncCommandResult r;
        {
            std::lock_guard<std::mutex> g(FLock);
            // Tested for each line, so when the host is replaced or the server stops in the middle
            // of a batch, the remaining commands are not carried out.
            if (FMode != atsmVaraTcp || FControlClient != &H.Session)
                return;
            r = AP::HandleCommandLine(line, FState);
        }
        // The reply goes out before the event it triggers is raised.
        if (!r.Reply.isEmpty() &&
            !H.Session.Send(std::string_view(r.Reply.constData(), std::size_t(r.Reply.size()))))
            return;
        // Raised without FLock, so the handler may call the Notify operations. A failed reply
        // returns before this point, leaving the event unraised and the later lines unread, though
        // FState already holds the command's effect.
        RaiseEvent(r.Event);
    }
}

} // namespace Service::ArqTncBridge
