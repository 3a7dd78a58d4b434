/*
 * Receives logged contacts over UDP and TCP, as WSJT-X datagrams, ADIF text or HTTP posts, skips
 * recent duplicates and hands the rest to a handler on the main thread. Each UDP listener has its
 * own thread, and the TCP host drives one TSession per connection. Work from these threads passes
 * through a bounded queue that RunQueued empties on the main thread, where the optional batch
 * runner wraps the contacts. FLock guards configuration, counters and handlers, FQueueLock the
 * queue; handlers are copied out and called with neither held. Stop must join the network threads
 * without holding a lock they need.
 */
#include "Service.RemoteLog.h"

#include "Model.Text.h"
#include "Platform.Socket.Udp.h"
#include "Platform.Socket.h"
#include "Platform.ThreadCheck.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <exception>

Q_LOGGING_CATEGORY(lcRemoteLog, "quillhaven.remotelog")

namespace Service::RemoteLog {

using namespace Platform::Socket;
using namespace Model::RemoteLog;
using Model::Text::TrimLow;

// One bound UDP socket with the thread that reads it. Stop signals Wake, joins Thread and then
// closes Socket; the join has to come before destruction, because destroying a joinable
// std::thread ends the program.
struct TRemoteLogServer::TUdpListener
{
    TUdpSocket Socket;
    TWakeEvent Wake; // signalled by Stop so the wait ends at once
    QString Channel;
    std::thread Thread;
};

using Base::SessionHost::TCloseReason;
using Base::SessionHost::TDataResult;

// Adapter between the session host and the server: it holds one connection's state and forwards
// the host's callbacks. The plain reference to the server stays valid because the server's
// destructor runs Stop, which ends the sessions first.
struct TRemoteLogServer::TSession : Base::SessionHost::ISessionProtocol
{
    TSession(TRemoteLogServer& AServer, THostSession& AHost) : Server(AServer), Host(AHost) {}

    void OnOpen(THostSession&) override { Server.OpenTcpClient(*this); }
    TDataResult OnData(THostSession&, std::span<const char> AData) override
    {
        return Server.TcpClientData(*this, AData);
    }
    void OnClose(THostSession&, TCloseReason AReason) override { Server.CloseTcpClient(*this, AReason); }

    TRemoteLogServer& Server;
    THostSession& Host; // owns this object
    QString PeerLabel;
    // The session's own thread.
    QString RawSource;
    QString HttpSource;
    THttpPolicy Policy;
    // Copied from the server when the session opens, so a later SetHttpRequestDeadlineMs affects
    // new connections and not this one.
    int DeadlineMs = 0;
    // Bytes received but not yet used up. It also decides whether the stream is HTTP or raw ADIF.
    TTcpSessionBuffer Pending;
};

// Whether the logbook kept the contacts of one HTTP body.
struct TRemoteLogServer::TStoreAck
{
    std::mutex Lock;
    std::condition_variable Done;
    // Set by the barrier queued behind the body's contacts, so by then each of their results has
    // been recorded.
    bool Complete = false;
    // Starts true and can only fall to false. A body holding nothing but duplicates records no
    // result and so counts as kept; one refused contact among three makes the whole body fail.
    bool AllKept = true;

    void Record(bool AKept)
    {
        std::lock_guard<std::mutex> g(Lock);
        AllKept = AllKept && AKept;
    }
    void Finish()
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            Complete = true;
        }
        Done.notify_all();
    }
};

// One entry of the delivery queue. Kind tells which fields count: a call uses Call, a contact uses
// Contact, Source, Config and perhaps Ack, and a barrier uses Ack alone.
struct TRemoteLogServer::TQueued
{
    enum TKind
    {
        qkCall,
        qkContact,
        qkBarrier
    } Kind = qkCall;
    std::function<void()> Call;
    TContactRecord Contact;
    QString Source;
    TRemoteLogConfig Config;
    TStoreAckPtr Ack;
};

namespace {

QString TimeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

QDateTime NowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

// The steady clock does not jump when the system time is set, so time-outs and the duplicate
// window are measured with it unless a tick source is given.
std::uint64_t SteadyMs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// Logs whatever AFn throws and carries on. Thread functions and queued calls run through it
// because an exception leaving a std::thread ends the process.
template <class F> void Guarded(const char* AWhat, F&& AFn) noexcept
{
    try {
        AFn();
    } catch (const std::exception& e) {
        qCWarning(lcRemoteLog) << AWhat << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcRemoteLog) << AWhat << "failed";
    }
}

} // namespace

// FContext belongs to the thread that constructs the server, and OnMainThread compares against
// that thread. Construct the server where the handlers are meant to run.
TRemoteLogServer::TRemoteLogServer()
    : FConfig(TRemoteLogConfig::CreateDefault()), FContext(std::make_unique<QObject>())
{
}

// The handlers are cleared before Stop, so its closing log line and state notice do not call into
// an owner that is itself being destroyed.
TRemoteLogServer::~TRemoteLogServer()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FOnQsoReceived = {};
        FOnTrafficLog = {};
        FOnStateChanged = {};
    }
    Guarded("stopping the server", [this] { Stop(); });
}

bool TRemoteLogServer::OnMainThread() const
{
    return QThread::currentThread() == FContext->thread();
}

void TRemoteLogServer::SetOnQsoReceived(TRemoteLoggedQsoEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnQsoReceived = std::move(AHandler);
}

void TRemoteLogServer::SetOnQsoBatch(TRemoteLogBatchRunner ARunner)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnQsoBatch = std::move(ARunner);
}

void TRemoteLogServer::SetOnTrafficLog(TRemoteLogTrafficEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnTrafficLog = std::move(AHandler);
}

void TRemoteLogServer::SetOnStateChanged(TRemoteLogNotifyEvent AHandler)
{
    std::lock_guard<std::mutex> g(FLock);
    FOnStateChanged = std::move(AHandler);
}

void TRemoteLogServer::SetTickSource(TTickSource ASource)
{
    std::lock_guard<std::mutex> g(FLock);
    FTickSource = std::move(ASource);
}

void TRemoteLogServer::SetHttpRequestDeadlineMs(int AMs)
{
    std::lock_guard<std::mutex> g(FLock);
    FHttpDeadlineMs = AMs;
}

void TRemoteLogServer::SetTcpIdleLimitMs(int AMs)
{
    std::lock_guard<std::mutex> g(FLock);
    FTcpIdleLimitMs = AMs;
}

// The source is copied and called after the lock is released. FLock is not recursive, so callers
// must not hold it here either.
std::uint64_t TRemoteLogServer::NowTick() const
{
    TTickSource source;
    {
        std::lock_guard<std::mutex> g(FLock);
        source = FTickSource;
    }
    return source ? source() : SteadyMs();
}

// Stores the values without touching open sockets: ports and bind address take effect at the next
// Start. Contacts delivered from now on carry the new configuration, and new TCP sessions read
// their HTTP policy from it.
void TRemoteLogServer::SetConfig(const TRemoteLogConfig& AConfig)
{
    std::lock_guard<std::mutex> g(FLock);
    FConfig = AConfig;
    if (TrimLow(FConfig.BindAddress).isEmpty())
        FConfig.BindAddress = QStringLiteral("127.0.0.1");
}

TRemoteLogConfig TRemoteLogServer::GetConfig() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FConfig;
}

TRemoteLogServerStats TRemoteLogServer::GetStats() const
{
    // One lock over the whole copy, so the counters and ports belong to the same moment.
    std::lock_guard<std::mutex> g(FLock);
    TRemoteLogServerStats s;
    s.IsActive = FActive;
    s.BindAddress = FConfig.BindAddress;
    s.BoundWsjtxUdpPort = FBoundWsjtxUdpPort;
    s.BoundAdifUdpPort = FBoundAdifUdpPort;
    s.BoundAdifTcpPort = FBoundAdifTcpPort;
    s.PacketsReceived = FPacketsReceived;
    s.QsosAccepted = FQsosAccepted;
    s.DuplicatesSkipped = FDuplicatesSkipped;
    s.TcpSessionsDropped = FTcpSessionsDropped;
    s.KernelDrops = FKernelDrops;
    s.LastWsjtxPeer = FLastWsjtxPeer;
    s.LastErrorText = FLastError;
    return s;
}

bool TRemoteLogServer::IsActive() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FActive;
}

int TRemoteLogServer::BoundWsjtxUdpPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBoundWsjtxUdpPort;
}

int TRemoteLogServer::BoundAdifUdpPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBoundAdifUdpPort;
}

int TRemoteLogServer::BoundAdifTcpPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FBoundAdifTcpPort;
}

int TRemoteLogServer::LocalWsjtxSkipPort() const
{
    std::lock_guard<std::mutex> g(FLock);
    // Stop clears FActive before it zeroes the ports, so the test keeps a port that is being
    // closed from being returned.
    return FActive ? FBoundWsjtxUdpPort : 0;
}

// Also true before the first successful Start, since FActive is still false then.
bool TRemoteLogServer::Stopping() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FStopping || !FActive;
}

void TRemoteLogServer::ClearDeduplicationCache()
{
    std::lock_guard<std::mutex> g(FLock);
    FRecent.Clear();
}

// ---- start and stop

bool TRemoteLogServer::Start(QString& AStatusMsg)
{
    // Makes Start a restart: old listeners are joined and closed before their ports are bound
    // again.
    Stop();
    TRemoteLogConfig cfg;
    {
        std::lock_guard<std::mutex> g(FLock);
        cfg = FConfig;
        // Must be reset before the TCP host starts, because TcpClientData closes any session that
        // sees FStopping set.
        FStopping = false;
        FLastError.clear();
    }
    {
        std::lock_guard<std::mutex> q(FQueueLock);
        // With the queue closed, Enqueue would not wait for room and a contact meeting a full
        // queue would be given up at once.
        FQueueOpen = true;
    }
    // The text is stored before the notice goes out, so a handler that reads GetStats finds the
    // reason. FActive needs no reset, as Stop has left it false.
    const auto fail = [&](const QString& AMsg) {
        AStatusMsg = AMsg;
        {
            std::lock_guard<std::mutex> g(FLock);
            FLastError = AMsg;
        }
        NotifyStateChanged();
        return false;
    };
    if (!cfg.EnableWsjtxUdp && !cfg.EnableAdifPort)
        return fail(EnableListenerText());

    const QString addr = EffectiveBindAddress(cfg.BindAddress);
    std::unique_ptr<TUdpListener> wsjtx, adif;
    // Holds the first failure. Each later step runs only while it is empty, so the TCP host is not
    // started after a failed UDP bind.
    QString reason;
    if (cfg.EnableWsjtxUdp) {
        wsjtx = std::make_unique<TUdpListener>();
        wsjtx->Channel = QStringLiteral("WSJTX-UDP");
        if (!wsjtx->Socket.Bind(cfg.WsjtxUdpPort, addr))
            reason = wsjtx->Socket.LastErrorText();
    }
    // With both ports at 2237, one UDP socket serves both, since HandleDatagram tries the WSJT-X
    // format and then plain text. Port 0 is excluded because it asks the system for a free port,
    // and two such requests give two different ports.
    const bool shared = cfg.EnableWsjtxUdp && cfg.EnableAdifPort && cfg.AdifPort == cfg.WsjtxUdpPort && cfg.AdifPort != 0;
    if (reason.isEmpty() && cfg.EnableAdifPort && !shared) {
        adif = std::make_unique<TUdpListener>();
        adif->Channel = QStringLiteral("ADIF-UDP");
        if (!adif->Socket.Bind(cfg.AdifPort, addr))
            reason = adif->Socket.LastErrorText();
    }
    if (reason.isEmpty() && cfg.EnableAdifPort) {
        Base::SessionHost::TSessionHostConfig host;
        TTickSource ticks;
        {
            std::lock_guard<std::mutex> g(FLock);
            host.IdleTimeoutMs = FTcpIdleLimitMs;
            ticks = FTickSource;
        }
        host.BindAddress = addr.toStdString();
        host.Port = cfg.AdifPort;
        host.Backlog = 8;
        host.MaxSessions = kTcpMaxSessions;
        host.WhenFull = Base::SessionHost::TFullPolicy::fpEvictIdlest;
        host.SendTimeoutMs = kTcpSendTimeoutMs;
        host.ReceiveBufferSize = std::size_t(kTcpReceiveBufferSize);
        host.WaitSliceMs = kReceiveWaitMs;
        host.AcceptWaitMs = kTcpAcceptWaitMs;
        host.Clock = ticks;
        Base::SessionHost::TSessionHostHandlers handlers;
        handlers.MakeProtocol = [this](THostSession& AHost) -> std::unique_ptr<Base::SessionHost::ISessionProtocol> {
            auto c = std::make_unique<TSession>(*this, AHost);
            // The label is set here because OpenTcpClient builds the source texts from it as soon
            // as the session opens.
            c->PeerLabel =
                AHost.PeerLabel().empty() ? QStringLiteral("tcp-client") : QString::fromStdString(AHost.PeerLabel());
            return c;
        };
        handlers.OnEvicted = [this](THostSession& AEvicted, const std::string& ANewcomer) {
            // The cast holds because MakeProtocol creates nothing but TSession objects. The drop
            // is counted here, as CloseTcpClient returns early for an evicted session.
            const auto* c = static_cast<const TSession*>(AEvicted.Protocol());
            const QString newcomer = ANewcomer.empty() ? QStringLiteral("tcp-client") : QString::fromStdString(ANewcomer);
            CountDroppedSession(c->PeerLabel, QStringLiteral("to admit %1").arg(newcomer));
        };
        std::string why;
        if (!FTcpHost.Start(host, std::move(handlers), why))
            reason = QString::fromLocal8Bit(why);
    }
    if (!reason.isEmpty())
        return fail(BindFailedText(cfg.BindAddress, reason)); // the sockets close as they go

    int wsjtxPort = 0, tcpPort = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        // The larger value covers a configured port of 0: with 51234 assigned by the system,
        // max(0, 51234) reports 51234. A fixed port is reported as configured.
        FBoundWsjtxUdpPort = wsjtx ? std::max<int>(cfg.WsjtxUdpPort, wsjtx->Socket.Port()) : 0;
        FBoundAdifUdpPort = adif ? std::max<int>(cfg.AdifPort, adif->Socket.Port()) : (shared ? FBoundWsjtxUdpPort : 0);
        FBoundAdifTcpPort = FTcpHost.IsListening() ? std::max<int>(cfg.AdifPort, FTcpHost.Port()) : 0;
        wsjtxPort = FBoundWsjtxUdpPort;
        tcpPort = FBoundAdifTcpPort;
        // Moving the unique_ptr leaves the listener at its address, so the raw pointer each thread
        // captures stays good until Stop has joined it.
        FWsjtxUdp = std::move(wsjtx);
        FAdifUdp = std::move(adif);
        // Set before the threads start, because UdpReceiveLoop returns as soon as it finds the
        // server inactive.
        FActive = true;
        // The threads start under the lock, so Stop never meets a listener without its thread.
        for (TUdpListener* l : {FWsjtxUdp.get(), FAdifUdp.get()})
            if (l)
                l->Thread = std::thread([this, l] { Guarded("UDP receive loop", [&] { UdpReceiveLoop(*l); }); });
    }
    AStatusMsg = ActiveStatusText(cfg.BindAddress, wsjtxPort, tcpPort);
    EmitLog(QStringLiteral("[SERVER] ") + AStatusMsg);
    NotifyStateChanged();
    return true;
}

void TRemoteLogServer::Stop()
{
    bool wasActive = false;
    std::unique_ptr<TUdpListener> wsjtx, adif;
    {
        // The listeners are taken out under the lock but joined after it is released: their
        // threads take FLock themselves, so joining while holding it would deadlock. A second Stop
        // finds null pointers and has nothing to join.
        std::lock_guard<std::mutex> g(FLock);
        wasActive = FActive;
        FStopping = true;
        FActive = false;
        wsjtx = std::move(FWsjtxUdp);
        adif = std::move(FAdifUdp);
    }
    {
        // A contact waiting for room in the delivery queue gives up now.
        std::lock_guard<std::mutex> q(FQueueLock);
        FQueueOpen = false;
    }
    // Wakes threads waiting in Enqueue. When Stop runs on the main thread nobody empties the
    // queue, so without this the joins below could wait forever.
    FQueueRoom.notify_all();
    for (TUdpListener* l : {wsjtx.get(), adif.get()}) {
        if (!l)
            continue;
        l->Wake.Signal();
        // The join comes before the close, so the socket is not closed while its thread still uses
        // it.
        if (l->Thread.joinable())
            l->Thread.join();
        l->Socket.Close();
    }
    // Stops accepting, ends every session and joins every thread.
    FTcpHost.Stop();
    {
        std::lock_guard<std::mutex> g(FLock);
        FBoundWsjtxUdpPort = 0;
        FBoundAdifUdpPort = 0;
        FBoundAdifTcpPort = 0;
    }
    // Start calls Stop on an idle server too; that must not log a stop or send a notice.
    if (wasActive) {
        EmitLog(QStringLiteral("[SERVER] Stopped"));
        NotifyStateChanged();
    }
}

// ---- UDP

void TRemoteLogServer::UdpReceiveLoop(TUdpListener& L)
{
    QByteArray buffer(kUdpDatagramLimit, '\0');
    // A burst from another program waits in a large buffer; what still overflows
    // it is counted by the kernel and reported here, not lost unseen.
    L.Socket.SetReceiveBuffer(kUdpReceiveBufferBytes);
    L.Socket.EnableDropCount();
    // The count at the start is the baseline, so drops from before this loop are not reported.
    std::uint32_t drops = L.Socket.KernelDrops();
    for (;;) {
        if (Stopping())
            return;
        const TWaitResult w = L.Socket.WaitReadable(TMs(kReceiveWaitMs), &L.Wake);
        // A time-out only leads back to the Stopping test at the top.
        if (w == TWaitResult::wrTimeout)
            continue;
        if (w != TWaitResult::wrReady)
            return; // woken by Stop, or the socket is gone
        QString addr;
        std::uint16_t port = 0;
        const std::ptrdiff_t n = L.Socket.ReceiveFrom(buffer.data(), std::size_t(buffer.size()), addr, port);
        if (n <= 0)
            continue;
        if (const std::uint32_t now = L.Socket.KernelDrops(); now != drops) {
            // Example: a count going from 4294967290 to 4 gives 10 fresh drops, because the
            // subtraction is done in 32 unsigned bits. Losses are noticed when the next datagram
            // arrives.
            const std::int64_t fresh = std::uint32_t(now - drops); // wraps like the kernel's count
            drops = now;
            std::int64_t total = 0;
            {
                std::lock_guard<std::mutex> g(FLock);
                total = FKernelDrops += fresh;
            }
            EmitLog(KernelDropsLine(fresh, L.Channel, total));
            NotifyStateChanged();
        }
        const QString peer = QStringLiteral("%1:%2").arg(addr).arg(port);
        if (n > kUdpDatagramLimit) {
            // Cut by the buffer: half a record must not be logged.
            {
                std::lock_guard<std::mutex> g(FLock);
                // Counted here because HandleDatagram, which counts the other datagrams, is
                // skipped.
                ++FPacketsReceived;
            }
            EmitLog(OversizedDatagramLine(n, L.Channel + u' ' + peer));
            NotifyStateChanged();
            continue;
        }
        // A failure ends the handling of this datagram and not the receive loop.
        Guarded("handling a datagram", [&] { HandleDatagram(buffer, std::int32_t(n), peer, L.Channel); });
    }
}

void TRemoteLogServer::HandleDatagram(const QByteArray& ABytes, std::int32_t ACount, const QString& APeer,
                                      const QString& AChannel)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        ++FPacketsReceived;
    }
    TWsjtxDatagram d;
    // The binary format is tried first; what does not parse as a WSJT-X datagram is read as UTF-8
    // text.
    if (TryParseWsjtxDatagram(ABytes, ACount, d, NowUtc())) {
        const QString source = WsjtxSourceLabel(d.ClientId);
        // Any other message type ends here even without contacts, so it is counted but not passed
        // on as text.
        if (d.MsgType != kWsjtxHeartbeat) {
            for (const TContactRecord& c : d.Contacts)
                DispatchAcceptedContact(c, source);
            return;
        }
        const QString peerText = HeartbeatPeerText(source, d.ClientVersion, APeer);
        bool changed = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            // Heartbeats repeat, so a line and a notice go out only when the program, its version
            // or its address differs from the last one seen.
            changed = FLastWsjtxPeer != peerText;
            FLastWsjtxPeer = peerText;
        }
        if (changed) {
            EmitLog(HeartbeatLine(source, d.ClientVersion, APeer));
            NotifyStateChanged();
        }
        return;
    }
    ProcessTextPayload(QString::fromUtf8(ABytes.constData(), ACount), AChannel + u' ' + APeer);
}

// ---- payloads

int TRemoteLogServer::ProcessTextPayload(const QString& AText, const QString& ASource, const TStoreAckPtr& AAck)
{
    // Returns -1 when nothing usable was found, else the number of contacts parsed, duplicates
    // included. No barrier is queued on -1, so the caller must not wait on AAck then.
    const QString t = TrimLow(AText);
    if (t.isEmpty())
        return -1;
    const QList<TContactRecord> contacts = ParseTextPayload(t, NowUtc());
    if (contacts.isEmpty()) {
        EmitLog(IgnoredPayloadLine(t.size(), ASource));
        return -1;
    }
    for (const TContactRecord& c : contacts)
        DispatchAcceptedContact(c, ASource, AAck);
    // A duplicate's first copy was queued before this point, so it has been handed
    // on when the barrier runs.
    if (AAck)
        DeliverBarrier(AAck);
    return int(contacts.size());
}

bool TRemoteLogServer::IsRecentDuplicate(const TContactRecord& AContact)
{
    // Both clocks are read before the lock is taken, because NowTick locks FLock itself.
    const std::uint64_t now = NowTick();
    const QDateTime utc = NowUtc();
    // One locked step: two copies arriving on two threads are handed on once.
    std::lock_guard<std::mutex> g(FLock);
    if (FRecent.CheckAndRemember(AContact, now, utc)) {
        ++FDuplicatesSkipped;
        return true;
    }
    ++FQsosAccepted;
    return false;
}

void TRemoteLogServer::DispatchAcceptedContact(const TContactRecord& AContact, const QString& ASource,
                                               const TStoreAckPtr& AAck)
{
    // A duplicate leaves AAck untouched and therefore does not turn an HTTP reply into a failure.
    if (IsRecentDuplicate(AContact)) {
        EmitLog(DedupLine(AContact, ASource));
        NotifyStateChanged();
        return;
    }
    EmitLog(LoggedLine(AContact, ASource));
    NotifyStateChanged();
    TRemoteLogConfig cfg;
    bool handled = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        handled = bool(FOnQsoReceived);
        cfg = FConfig;
    }
    // With no handler, or a queue that took nothing, the failure is recorded at once. Otherwise
    // the result is recorded later, when the handler has run. AAck is null for contacts that did
    // not come by HTTP.
    if (!handled || !DeliverContact(AContact, ASource, cfg, AAck)) {
        if (AAck)
            AAck->Record(false);
    }
}

// Takes the same path as received text, so a test record counts as a packet, is checked for
// duplicates and reaches the real handler.
void TRemoteLogServer::InjectTestAdif(const QString& AAdifText, const QString& ASourceLabel)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        ++FPacketsReceived;
    }
    ProcessTextPayload(AAdifText, ASourceLabel);
}

// ---- TCP

void TRemoteLogServer::CountDroppedSession(const QString& APeer, const QString& AReason)
{
    std::int64_t count = 0;
    {
        std::lock_guard<std::mutex> g(FLock);
        count = ++FTcpSessionsDropped;
    }
    EmitLog(QStringLiteral("[WARN] Dropped silent TCP session %1 %2 (%3 dropped)").arg(APeer, AReason).arg(count));
    NotifyStateChanged();
}

void TRemoteLogServer::OpenTcpClient(TSession& C)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        // The Host check applies when the server is bound to a loopback address. The policy is
        // fixed for the life of the session.
        C.Policy.HostCheck = IsLoopbackAddress(EffectiveBindAddress(FConfig.BindAddress));
        C.Policy.AllowedOrigins = ParseAllowedOrigins(FConfig.AllowedOrigins);
        C.DeadlineMs = FHttpDeadlineMs;
    }
    C.RawSource = QStringLiteral("TCP-ADIF (") + C.PeerLabel + u')';
    C.HttpSource = QStringLiteral("HTTP (") + C.PeerLabel + u')';
    // A request that dribbles in holds a slot of 16: it gets a deadline (the host's
    // idle time-out is any session's limit of silence).
    if (C.Pending.MayBeHttp())
        C.Host.SetDeadline(C.Host.OpenedMs() + std::uint64_t(C.DeadlineMs));
}

void TRemoteLogServer::SendToClient(TSession& C, const QByteArray& AData)
{
    C.Host.Send(std::string_view(AData.constData(), std::size_t(AData.size())));
}

// Runs for each chunk the host receives. drComplete leaves the session open for more data and
// drClose ends it; an exception is logged and also ends it.
TDataResult TRemoteLogServer::TcpClientData(TSession& C, std::span<const char> AData)
{
    try {
        {
            std::lock_guard<std::mutex> g(FLock);
            // Tests FStopping alone, because a client can connect after the TCP host has started
            // but before Start sets FActive.
            if (FStopping)
                return TDataResult::drClose;
            ++FPacketsReceived;
        }
        C.Pending.Append(AData.data(), qsizetype(AData.size()));
        // Set again after every chunk but always counted from the opening, so a slow trickle of
        // bytes cannot extend it. Once the data can no longer be HTTP, 0 is passed instead.
        C.Host.SetDeadline(C.Pending.MayBeHttp() ? C.Host.OpenedMs() + std::uint64_t(C.DeadlineMs) : 0);
        if (!C.Pending.IsHttp()) {
            QString record;
            // One chunk may hold several records or just part of one. Complete records are taken
            // here, and the rest stays in Pending for the next chunk or the close.
            while (C.Pending.TakeRawRecord(record))
                ProcessTextPayload(record, C.RawSource);
            return TDataResult::drComplete;
        }
        const THttpRequest req = C.Pending.TakeHttpRequest(C.Policy);
        if (req.Kind == hrkIncomplete)
            return TDataResult::drComplete;
        C.Host.SetBusy(true);
        switch (req.Kind) {
        case hrkPreflight:
            SendToClient(C, HttpPreflightReply());
            break;
        case hrkStatus:
            SendToClient(C, HttpStatusReply());
            break;
        case hrkPost: {
            // Answered once the logbook has stored what the body held: a 200 is a promise.
            const auto ack = std::make_shared<TStoreAck>();
            const int found = ProcessTextPayload(req.Body, C.HttpSource, ack);
            // Nothing was queued, so waiting would just run into the time-out; the reply is built
            // from the negative count.
            if (found < 0) {
                SendToClient(C, HttpLogReply(found));
            } else if (WaitForStore(ack, C)) {
                SendToClient(C, HttpLogReply(found));
            } else if (!Stopping()) {
                // A server that is stopping sends no reply and just closes, as the outcome is
                // unknown.
                EmitLog(QStringLiteral("[WARN] Contact from %1 not stored: answered 503").arg(C.HttpSource));
                SendToClient(C, HttpNotStoredReply());
            }
            break;
        }
        case hrkForbidden:
            EmitLog(QStringLiteral("[WARN] Refused HTTP request naming another host from ") + C.PeerLabel);
            SendToClient(C, HttpForbiddenReply());
            break;
        case hrkOriginRefused:
            // The origin is text sent by the client, so it is cut to 120 characters to bound the
            // log line.
            EmitLog(QStringLiteral("[WARN] Refused HTTP request from web origin %1 (%2)")
                        .arg(req.Origin.left(120), C.PeerLabel));
            SendToClient(C, HttpOriginRefusedReply());
            break;
        case hrkTooLarge:
            EmitLog(QStringLiteral("[WARN] Refused HTTP body over %1 bytes from %2").arg(kHttpBodyLimit).arg(C.PeerLabel));
            SendToClient(C, HttpTooLargeReply());
            break;
        default:
            break;
        }
        return TDataResult::drClose; // one request per connection
    } catch (const std::exception& e) {
        qCWarning(lcRemoteLog) << "session" << C.PeerLabel << "failed:" << e.what();
        return TDataResult::drClose;
    }
}

void TRemoteLogServer::CloseTcpClient(TSession& C, TCloseReason AReason)
{
    // Stopped and evicted sessions drop what they hold; Stop and the eviction report.
    if (AReason == TCloseReason::crStopped || AReason == TCloseReason::crEvicted)
        return;
    try {
        // Leftover HTTP bytes are an unfinished request and are not logged as a contact; only raw
        // ADIF may end without a complete last record.
        if (AReason == TCloseReason::crPeerClosed && !Stopping() && !C.Pending.IsHttp()) {
            // Only an orderly close completes a last record; a reset drops it.
            const QString rest = C.Pending.TakeLeftover();
            if (!TrimLow(rest).isEmpty())
                ProcessTextPayload(rest, C.RawSource);
        }
        if (AReason == TCloseReason::crIdle) {
            int idleLimitMs = 0;
            {
                std::lock_guard<std::mutex> g(FLock);
                idleLimitMs = FTcpIdleLimitMs;
            }
            // Whole seconds: a limit of 90500 ms is shown as 90 s.
            CountDroppedSession(C.PeerLabel, QStringLiteral("after %1 s without data").arg(idleLimitMs / 1000));
        }
    } catch (const std::exception& e) {
        qCWarning(lcRemoteLog) << "session" << C.PeerLabel << "failed:" << e.what();
    }
    NotifyStateChanged();
}

// ---- deliveries

bool TRemoteLogServer::Enqueue(TQueued&& AItem, bool AMustDeliver)
{
    // Contacts and barriers wait for room, while log lines and notices are turned away when the
    // queue is full. The main thread must not wait here, since it is the one that makes room; the
    // Deliver methods run their work directly there.
    bool post = false;
    {
        std::unique_lock<std::mutex> q(FQueueLock);
        if (AMustDeliver)
            FQueueRoom.wait(q, [this] { return int(FQueue.size()) < kMaxPendingDeliveries || !FQueueOpen; });
        // Tested again because the wait also ends when Stop closes the queue, which may still be
        // full.
        if (int(FQueue.size()) >= kMaxPendingDeliveries)
            return false;
        FQueue.push_back(std::move(AItem));
        // Only the first item since the last run posts a call: five items queued before RunQueued
        // starts share one.
        post = !std::exchange(FRunPosted, true);
    }
    if (post)
        Platform::QueueCall(FContext.get(), [this]() noexcept { Guarded("remote log deliveries", [this] { RunQueued(); }); });
    return true;
}

bool TRemoteLogServer::Deliver(std::function<void()> AFn)
{
    // On the main thread the call runs before Deliver returns, so it can overtake items still
    // queued. False means the queue was full and the call is lost.
    if (OnMainThread()) {
        Guarded("remote log handler", AFn);
        return true;
    }
    TQueued item;
    item.Call = std::move(AFn);
    return Enqueue(std::move(item), false);
}

bool TRemoteLogServer::DeliverContact(const TContactRecord& AContact, const QString& ASource,
                                      const TRemoteLogConfig& AConfig, const TStoreAckPtr& AAck)
{
    if (OnMainThread()) {
        TRemoteLoggedQsoEvent h;
        {
            std::lock_guard<std::mutex> g(FLock);
            h = FOnQsoReceived;
        }
        // Stays false if the handler throws, so a failed contact is not acknowledged as kept.
        bool kept = false;
        Guarded("remote log handler", [&] { kept = h && h(AContact, ASource, AConfig); });
        if (AAck)
            AAck->Record(kept);
        // True even when the handler refused the contact, because AAck already holds that result.
        // False is left for a queue that took nothing.
        return true;
    }
    TQueued item;
    item.Kind = TQueued::qkContact;
    item.Contact = AContact;
    item.Source = ASource;
    item.Config = AConfig;
    item.Ack = AAck;
    // Waits for room, which slows a sending thread down instead of losing its contact.
    return Enqueue(std::move(item), true);
}

void TRemoteLogServer::DeliverBarrier(const TStoreAckPtr& AAck)
{
    if (OnMainThread()) {
        // On this thread the contacts before the barrier were handled directly, so their results
        // are already in.
        AAck->Finish();
        return;
    }
    TQueued item;
    item.Kind = TQueued::qkBarrier;
    item.Ack = AAck;
    // Finishing a refused barrier as failed lets the waiting session answer at once instead of
    // sitting out the time-out.
    if (!Enqueue(std::move(item), true)) {
        AAck->Record(false);
        AAck->Finish();
    }
}

void TRemoteLogServer::RunQueued()
{
    std::vector<TQueued> items;
    {
        std::lock_guard<std::mutex> q(FQueueLock);
        // The whole queue is taken and FRunPosted cleared in one locked step. An item added
        // afterwards then posts a new run; clearing the flag later could leave that item stranded.
        items.swap(FQueue);
        FRunPosted = false;
    }
    FQueueRoom.notify_all();
    TRemoteLoggedQsoEvent handler;
    TRemoteLogBatchRunner runner;
    {
        // Looked up when the run starts, so a handler cleared meanwhile is not called.
        std::lock_guard<std::mutex> g(FLock);
        handler = FOnQsoReceived;
        runner = FOnQsoBatch;
    }
    // Results are held back until the batch outcome is known.
    std::vector<std::pair<TStoreAckPtr, bool>> results;
    // Works through the items in arrival order. Each handler call is guarded, so one failing item
    // does not stop the rest.
    const auto deliver = [&] {
        for (TQueued& item : items) {
            switch (item.Kind) {
            case TQueued::qkCall:
                Guarded("remote log handler", item.Call);
                break;
            case TQueued::qkContact: {
                bool kept = false;
                Guarded("remote log handler",
                        [&] { kept = handler && handler(item.Contact, item.Source, item.Config); });
                if (item.Ack)
                    results.emplace_back(item.Ack, kept);
                break;
            }
            case TQueued::qkBarrier:
                break;
            }
        }
    };
    // Without a contact there is nothing to commit, so log lines and notices alone do not start a
    // batch.
    const bool anyContact = std::any_of(items.begin(), items.end(),
                                        [](const TQueued& I) { return I.Kind == TQueued::qkContact; });
    bool committed = true;
    if (anyContact && runner) {
        // False until the runner returns, so a runner that throws counts as not committed. Three
        // kept contacts in a failed batch are then all recorded as not kept.
        committed = false;
        Guarded("remote log batch", [&] { committed = runner(deliver); });
    } else {
        deliver();
    }
    // Acknowledged only now: a contact counts as kept once its batch is committed.
    for (const auto& [ack, kept] : results)
        ack->Record(kept && committed);
    // Barriers finish after every result of this run is recorded; finishing earlier could let a
    // session answer 200 before a failure is known.
    for (const TQueued& item : items)
        if (item.Kind == TQueued::qkBarrier)
            item.Ack->Finish();
}

bool TRemoteLogServer::WaitForStore(const TStoreAckPtr& AAck, const TSession& C)
{
    // True means the barrier has passed and nothing was refused. After a time-out, false says only
    // that storing was not confirmed, as the contacts may still be in the queue.
    const std::uint64_t end = NowTick() + std::uint64_t(kHttpStoreWaitMs);
    for (;;) {
        {
            // Stop waits for this thread, and the main thread may be the one stopping.
            std::lock_guard<std::mutex> l(FLock);
            if (FStopping || C.Host.IsClosing())
                return false;
        }
        // Sampled before the ack is examined, so a result that arrives right at the deadline is
        // still seen.
        const bool late = NowTick() >= end;
        std::unique_lock<std::mutex> g(AAck->Lock);
        // Waits in short slices because Stop does not signal Done; each round goes back to the
        // stop and closing tests above.
        if (!AAck->Complete && !late)
            AAck->Done.wait_for(g, std::chrono::milliseconds(kReceiveWaitMs));
        if (AAck->Complete)
            return AAck->AllKept;
        if (late)
            return false;
    }
}

void TRemoteLogServer::EmitLog(const QString& AText)
{
    {
        // Without a listener no line is built or queued.
        std::lock_guard<std::mutex> g(FLock);
        if (!FOnTrafficLog)
            return;
    }
    // The time stamp is taken now and captured, so the line shows when the event happened and not
    // when the main thread got to it.
    Deliver(
        [this, line = TimeStamp() + QStringLiteral("  ") + AText]() {
            TRemoteLogTrafficEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                // Looked up again on delivery, as the handler may have been changed or cleared
                // while the line was queued.
                h = FOnTrafficLog;
            }
            if (h)
                h(line);
        });
}

void TRemoteLogServer::NotifyStateChanged()
{
    // One pending notice is enough: the window reads the current stats when it runs.
    if (!OnMainThread() && FStatePending.exchange(true))
        return;
    const bool queued = Deliver(
        [this]() {
            // Cleared before the handler runs, so a change made while it reads the stats queues
            // another notice.
            FStatePending = false;
            TRemoteLogNotifyEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnStateChanged;
            }
            if (h)
                h();
        });
    // The queue was full, so no queued call will clear the flag; left set, it would suppress every
    // later notice from the network threads.
    if (!queued)
        FStatePending = false;
}

// ---- outbound

bool TRemoteLogServer::BroadcastQsoLoggedPackets(const QString& AClientId, const TContactRecord& AContact,
                                                 const QString& ATargetHost, std::uint16_t ATargetPort,
                                                 std::int32_t ASkipLocalPort, QString& AError)
{
    QString host;
    bool send = false;
    // True with send left false means there is deliberately nothing to send, which is reported as
    // success.
    const bool ok = CheckBroadcastTarget(ATargetHost, ATargetPort, ASkipLocalPort, host, AError, send);
    if (!ok || !send)
        return ok;
    try {
        const TWsjtxContactPackets p = BuildContactPackets(AClientId, AContact, NowUtc());
        TUdpSocket sock;
        // Port 0 lets the system pick a free local port. The chain stops at the first failure, so
        // a false result can mean that the first packet went out and the second did not.
        if (!sock.Bind(0, QStringLiteral("0.0.0.0")) || !sock.SendTo(host, ATargetPort, p.QsoLogged) ||
            !sock.SendTo(host, ATargetPort, p.LoggedAdif)) {
            AError = sock.LastErrorText();
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        AError = QString::fromLocal8Bit(e.what());
        return false;
    }
}

bool TRemoteLogServer::BroadcastFreeDvQsoPackets(const TContactRecord& AContact, const QString& ATargetHost,
                                                 std::uint16_t ATargetPort, std::int32_t ASkipLocalPort,
                                                 QString& AError)
{
    // Same path and same results, but with a fixed client name and the contact converted first.
    return BroadcastQsoLoggedPackets(QStringLiteral("FreeDV"), AsFreeDvContact(AContact), ATargetHost, ATargetPort,
                                     ASkipLocalPort, AError);
}

} // namespace Service::RemoteLog
