#include "Service.Rigctld.h"

#include "Model.Numbers.h"
#include "Platform.Socket.h"
#include "Platform.ThreadCheck.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThread>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcRigctld, "quillhaven.rigctld")

namespace Service::Rigctld {

using namespace Platform::Socket;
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
using Model::Rigctld::TrimControl;
using Service::RigControl::Operations::rckKeys;
using Service::RigControl::Operations::rckNone;
using Service::RigControl::Operations::rckReleases;
using Service::RigControl::Operations::TRawCatKeying;

class TListenerBox
{
public:
    TTcpListener Listener;
    TWakeEvent Wake; // signalled by Stop so the accept wait ends at once
};

struct TRigctldServer::TSession
{
    TTcpSocket Socket;
    QString PeerLabel;
    TRigctldSession Proto; // ActiveVfo and KeyedPtt: the session's own thread only
    // Proto.KeyedPtt as the other threads may read it.
    std::atomic<bool> HoldsPtt{false};
    bool Closing = false;  // under FLock
    // Raw CAT keying, under FLock. RawKeyed: its last raw CAT that keys or
    // releases keyed, and no PTT release came after it. RawKeying: the rig
    // transmitted after (or while) this session's other raw CAT; a rig that
    // reports transmitting before the watch ends counts as keyed by it.
    bool RawKeyed = false;
    bool RawKeying = false;
    std::uint64_t RawWatchUntil = 0;
    TWakeEvent Wake;       // signalled when the session is to close
    std::thread Thread;
    std::atomic<bool> Finished{false};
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
        for (auto it = ABox.rbegin(); it != ABox.rend(); ++it) {
            if (!Mergeable(*it))
                break;
            if (SameTarget(*it, ACmd)) {
                *it = ACmd;
                return true;
            }
        }
    }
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

std::uint64_t SteadyMs()
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

} // namespace

QString ShortenReplyForLog(const QString& AReply)
{
    QString s = AReply;
    s.replace(u'\n', QStringLiteral(" | "));
    s = s.trimmed();
    if (s.size() > kLoggedReplyLimit)
        s = s.left(kLoggedReplyLimit - 3) + QStringLiteral("...");
    return s;
}

TRigctldServer::TRigctldServer(TRigctldClock AClock)
    : FClock(std::move(AClock)), FConfig(TRigctldConfig::CreateDefault()), FSnapshot(TRigSnapshot::CreateDefault()),
      FListener(std::make_unique<TListenerBox>()), FContext(std::make_unique<QObject>())
{
}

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
    return FClock ? FClock() : SteadyMs();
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
    for (const TSessionPtr& s : FClients) {
        if (!ASnap.IsTransmitting)
            s->RawKeying = false;
        else if (now < s->RawWatchUntil)
            s->RawKeying = true;
    }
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
    s.BoundPort = FActive && FBoundPort > 0 ? FBoundPort : int(FConfig.Port);
    s.ConnectedClients = int(FClients.size());
    s.TotalCommandsProcessed = FTotalCommands;
    s.LastErrorText = FLastError;
    return s;
}

QStringList TRigctldServer::GetConnectedClientPeers() const
{
    std::lock_guard<std::mutex> g(FLock);
    QStringList out;
    for (const TSessionPtr& s : FClients)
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

bool TRigctldServer::Start(QString& AStatusMsg)
{
    Stop();
    TRigctldConfig cfg;
    {
        std::lock_guard<std::mutex> g(FLock);
        cfg = FConfig;
        FStopping = false;
        FLastError.clear();
    }
    QString addr = cfg.BindAddress.trimmed();
    if (addr.compare(QLatin1String("0.0.0.0")) == 0 || addr == QLatin1String("*") ||
        addr.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        addr = QStringLiteral("0.0.0.0");
    else if (addr.isEmpty())
        addr = QStringLiteral("127.0.0.1");

    auto box = std::make_unique<TListenerBox>();
    if (!box->Listener.Listen(cfg.Port, addr, std::max(cfg.MaxClients, 4))) {
        AStatusMsg = QStringLiteral("Failed to bind rigctld TCP server on %1:%2 (%3)")
                         .arg(cfg.BindAddress)
                         .arg(cfg.Port)
                         .arg(box->Listener.LastErrorText());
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
        FBoundPort = box->Listener.Port() > 0 ? int(box->Listener.Port()) : int(cfg.Port);
        port = FBoundPort;
        FListener = std::move(box);
        FActive = true;
        FAcceptThread = std::thread([this] {
            try {
                AcceptLoop();
            } catch (const std::exception& e) {
                qCWarning(lcRigctld) << "accept loop failed:" << e.what();
            } catch (...) {
                qCWarning(lcRigctld) << "accept loop failed";
            }
        });
    }
    AStatusMsg = QStringLiteral("Hamlib rigctld active on %1:%2").arg(cfg.BindAddress).arg(port);
    EmitLog(QStringLiteral("[SERVER] Listening on ") + AStatusMsg);
    NotifyStateChanged();
    return true;
}

void TRigctldServer::Stop()
{
    bool wasActive = false;
    std::thread accept;
    {
        std::lock_guard<std::mutex> g(FLock);
        wasActive = FActive;
        FStopping = true;
        FActive = false;
        accept = std::move(FAcceptThread);
    }
    FListener->Wake.Signal();
    if (accept.joinable())
        accept.join();
    FListener->Listener.Close();
    FListener->Wake.Reset();
    DisconnectAllClients();
    ReapEnded(true);
    {
        std::lock_guard<std::mutex> g(FLock);
        FBoundPort = 0;
    }
    if (wasActive) {
        EmitLog(QStringLiteral("[SERVER] Stopped"));
        NotifyStateChanged();
    }
}

void TRigctldServer::AcceptLoop()
{
    for (;;) {
        int maxClients = 0;
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FStopping || !FListener->Listener.IsListening())
                return;
            maxClients = FConfig.MaxClients;
        }
        ReapEnded(false);
        TTcpSocket sock = FListener->Listener.Accept(TMs(kAcceptWaitMs), &FListener->Wake);
        if (!sock.IsOpen())
            continue;
        QString addr;
        std::uint16_t peerPort = 0;
        const QString label =
            sock.PeerEndpoint(addr, peerPort) ? QStringLiteral("%1:%2").arg(addr).arg(peerPort) : QStringLiteral("client");
        TSessionPtr session;
        {
            // The session joins the list and gets its thread in one locked step,
            // so DisconnectAllClients never meets a session without its thread.
            std::lock_guard<std::mutex> g(FLock);
            if (!FStopping && int(FClients.size()) < maxClients) {
                session = std::make_shared<TSession>();
                session->Socket = std::move(sock);
                session->PeerLabel = label;
                FClients.push_back(session);
                session->Thread = std::thread([this, session] {
                    try {
                        ServeClient(session);
                    } catch (...) {
                        qCWarning(lcRigctld) << "client thread failed";
                    }
                    session->Finished = true;
                });
            }
        }
        if (!session) {
            // A full server: the refusal line, then the connection is closed.
            sock.SetSendTimeout(TMs(200));
            sock.SendAll(QByteArrayLiteral("RPRT -11\n"));
            sock.Close();
        }
    }
}

void TRigctldServer::ServeClient(const TSessionPtr& S)
{
    // Logged here, so the connect line comes before the session's first command.
    EmitLog(QStringLiteral("[CONNECT] %1").arg(S->PeerLabel));
    NotifyStateChanged();
    S->Socket.SetSendTimeout(TMs(kSendTimeoutMs));
    char buffer[kReceiveBufferSize];
    QString pending;
    // The rest of an overlong line is dropped up to its line feed.
    bool discarding = false;
    std::uint64_t lastByte = Now();
    std::uint64_t lineStart = 0; // when the incomplete line in pending began; 0: none
    try {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(FLock);
                if (FStopping || S->Closing)
                    break;
            }
            const std::uint64_t now = Now();
            if (now - lastByte >= std::uint64_t(kIdleTimeoutMs)) {
                EmitLog(QStringLiteral("[TIMEOUT] %1 sent nothing for %2 s").arg(S->PeerLabel).arg(kIdleTimeoutMs / 1000));
                break;
            }
            if (lineStart != 0 && now - lineStart >= std::uint64_t(kLineTimeoutMs)) {
                EmitLog(QStringLiteral("[TIMEOUT] %1 left a line incomplete for %2 s")
                            .arg(S->PeerLabel)
                            .arg(kLineTimeoutMs / 1000));
                break;
            }
            const TWaitResult w = S->Socket.WaitReadable(TMs(kReceiveWaitMs), &S->Wake);
            if (w == TWaitResult::wrTimeout || w == TWaitResult::wrWoken)
                continue;
            if (w == TWaitResult::wrError)
                break;
            const std::ptrdiff_t n = S->Socket.Receive(buffer, sizeof buffer);
            if (n <= 0)
                break; // the peer closed or the link broke
            lastByte = Now();
            AppendAscii(pending, buffer, n);
            if (discarding) {
                const qsizetype lf = pending.indexOf(u'\n');
                if (lf < 0) {
                    pending.clear();
                    continue;
                }
                pending.remove(0, lf + 1);
                discarding = false;
                lineStart = 0;
            }
            if (!HandleLines(S, pending))
                break;
            if (pending.size() > kPendingLimit) {
                // No command is that long: the line is dropped whole, not cut into one.
                pending.clear();
                discarding = true;
                if (!SendReply(S, OverlongLineReply()))
                    break;
            }
            if (pending.isEmpty())
                lineStart = 0;
            else if (lineStart == 0)
                lineStart = lastByte;
        }
    } catch (const std::exception& e) {
        bool quiet = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            quiet = FStopping || S->Closing;
        }
        if (!quiet)
            EmitLog(QStringLiteral("[LOOP-ERR %1] %2: %3")
                        .arg(S->PeerLabel, QString::fromLatin1(typeid(e).name()), QString::fromLocal8Bit(e.what())));
    }
    bool removed = false;
    bool keyed = false;
    {
        // One locked step: a session being closed by DisconnectAllClients is
        // removed there, never also here.
        std::lock_guard<std::mutex> g(FLock);
        if (!FStopping && !S->Closing) {
            const auto it = std::find(FClients.begin(), FClients.end(), S);
            if (it != FClients.end()) {
                keyed = KeyingLocked(S);
                FClients.erase(it);
                FEnded.push_back(S);
                removed = true;
            }
        }
    }
    if (removed)
        FinishRemoved(S, keyed);
}

bool TRigctldServer::SendReply(const TSessionPtr& S, const QString& AReply)
{
    if (!S->Socket.SendAll(AReply.toLatin1()))
        return false; // a stuck or gone client ends its session
    EmitLog(QStringLiteral("[%1 <<] %2").arg(S->PeerLabel, ShortenReplyForLog(AReply)));
    return true;
}

bool TRigctldServer::HandleLines(const TSessionPtr& S, QString& APending)
{
    for (;;) {
        const qsizetype lf = APending.indexOf(u'\n');
        if (lf < 0)
            return true;
        if (lf > kPendingLimit) {
            APending.remove(0, lf + 1);
            if (!SendReply(S, OverlongLineReply()))
                return false;
            continue;
        }
        QString line = APending.left(lf);
        APending.remove(0, lf + 1);
        line.remove(u'\r');
        line = TrimControl(line);
        if (line.isEmpty())
            continue;
        EmitLog(QStringLiteral("[%1 >>] %2").arg(S->PeerLabel, line));
        TRigSnapshot snap;
        TRigctldConfig cfg;
        {
            std::lock_guard<std::mutex> g(FLock);
            ++FTotalCommands;
            snap = FSnapshot;
            cfg = FConfig;
        }
        bool quit = false;
        const QString reply = ProcessCommandLine(
            line, snap, cfg, S->Proto,
            [this, &S](const TRigctldControlCommand& c) { return DispatchControl(c, S.get()); }, quit);
        S->HoldsPtt = S->Proto.KeyedPtt;
        if (!reply.isEmpty() && !SendReply(S, reply))
            return false;
        if (quit)
            return false;
    }
}

bool TRigctldServer::KeyingLocked(const TSessionPtr& S) const
{
    if (S->HoldsPtt || S->RawKeyed)
        return true;
    if (!S->RawKeying)
        return false;
    // Keyed by raw CAT: released only when no other client holds PTT.
    return std::none_of(FClients.begin(), FClients.end(),
                        [&](const TSessionPtr& o) { return o != S && o->HoldsPtt.load(); });
}

void TRigctldServer::FinishRemoved(const TSessionPtr& S, bool AKeyed)
{
    if (AKeyed) {
        TRigctldControlCommand off;
        off.Kind = rakSetPtt;
        off.BoolVal = false;
        DispatchControl(off);
        EmitLog(QStringLiteral("[SAFETY] Client %1 disconnected while TX active -> Auto-dropped PTT to RX")
                    .arg(S->PeerLabel));
    } else {
        EmitLog(QStringLiteral("[DISCONNECT] %1").arg(S->PeerLabel));
    }
    S->Socket.Shutdown();
    NotifyStateChanged();
}

void TRigctldServer::RemoveClient(const TSessionPtr& S)
{
    if (!S)
        return;
    bool keyed = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        const auto it = std::find(FClients.begin(), FClients.end(), S);
        if (it == FClients.end())
            return;
        keyed = KeyingLocked(S); // its thread has ended
        FClients.erase(it);
    }
    FinishRemoved(S, keyed);
    S->Socket.Close();
}

void TRigctldServer::DisconnectAllClients()
{
    std::vector<TSessionPtr> sessions;
    bool anyKeyed = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        sessions = FClients;
        for (const TSessionPtr& s : sessions) {
            s->Closing = true;
            s->Socket.Shutdown();
            s->Wake.Signal();
        }
    }
    for (const TSessionPtr& s : sessions) {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(FLock);
            t = std::move(s->Thread);
        }
        if (t.joinable())
            t.join();
        {
            std::lock_guard<std::mutex> g(FLock);
            anyKeyed = anyKeyed || KeyingLocked(s);
        }
        RemoveClient(s);
    }
    if (anyKeyed) {
        TRigctldControlCommand off;
        off.Kind = rakSetPtt;
        off.BoolVal = false;
        DispatchControl(off);
    }
}

void TRigctldServer::ReapEnded(bool AAll)
{
    std::vector<TSessionPtr> done;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (auto it = FEnded.begin(); it != FEnded.end();) {
            if (AAll || (*it)->Finished) {
                done.push_back(*it);
                it = FEnded.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const TSessionPtr& s : done) {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(FLock);
            t = std::move(s->Thread);
        }
        if (t.joinable())
            t.join();
        s->Socket.Close();
    }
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
    return Service::RigControl::Operations::RawCatTextKeying(AText, family);
}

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
            if (appended)
                ++FInFlightWrites; // counted before the queue, under the lock the snapshot pushes take
            queue = !FWritesQueued;
            FWritesQueued = true;
        }
        ApplyCommandToSnapshot(FSnapshot, ACmd);
        if (AFrom) {
            if (rawKeying == rckKeys) {
                AFrom->RawKeyed = true;
            } else if (rawKeying == rckReleases) {
                AFrom->RawKeyed = false;
                AFrom->RawKeying = false;
                AFrom->RawWatchUntil = 0;
            } else if (ACmd.Kind == rakRawCat) {
                AFrom->RawWatchUntil = Now() + std::uint64_t(kRawCatWatchMs);
                if (FSnapshot.IsTransmitting)
                    AFrom->RawKeying = true;
            } else if (ACmd.Kind == rakSetPtt && !ACmd.BoolVal) {
                AFrom->RawKeyed = false;
                AFrom->RawKeying = false;
            }
        }
    }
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
        batch.swap(FPendingWrites);
        FWritesQueued = false;
    }
    for (const TRigctldControlCommand& c : batch) {
        try {
            TRigctldDispatchEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnDispatchCommand;
            }
            if (h)
                h(c);
        } catch (...) {
            qCWarning(lcRigctld) << "dispatch handler failed";
        }
        --FInFlightWrites;
    }
}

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
    if (!h)
        return;
    if (dropped > 0)
        lines.append(TimeStamp() + QStringLiteral("  [MONITOR] %1 lines not shown: traffic came faster than the monitor shows")
                                       .arg(dropped));
    try {
        for (const QString& l : lines)
            h(l);
    } catch (...) {
        qCWarning(lcRigctld) << "traffic log handler failed";
    }
}

void TRigctldServer::NotifyStateChanged()
{
    const auto deliver = [this]() noexcept {
        try {
            TRigctldNotifyEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnStateChanged;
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
