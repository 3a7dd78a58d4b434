#include "Service.Rigctld.h"

#include "Model.Numbers.h"
#include "Platform.Socket.h"
#include "Platform.ThreadCheck.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <exception>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcRigctld, "quillhaven.rigctld")

namespace Service::Rigctld {

using namespace Platform::Socket;
using Model::Rigctld::ApplyCommandToSnapshot;
using Model::Rigctld::MergeLiveFields;
using Model::Rigctld::ProcessCommandLine;
using Model::Rigctld::rakSetPtt;
using Model::Rigctld::TRigctldSession;
using Model::Rigctld::TrimControl;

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
    bool Closing = false;  // under FLock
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

TRigctldServer::TRigctldServer()
    : FConfig(TRigctldConfig::CreateDefault()), FSnapshot(TRigSnapshot::CreateDefault()),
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
    try {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(FLock);
                if (FStopping || S->Closing)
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
            AppendAscii(pending, buffer, n);
            if (pending.size() > kPendingLimit)
                pending = pending.right(kPendingKeep);
            if (!HandleLines(S, pending))
                break;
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
    {
        // One locked step: a session being closed by DisconnectAllClients is
        // removed there, never also here.
        std::lock_guard<std::mutex> g(FLock);
        if (!FStopping && !S->Closing) {
            const auto it = std::find(FClients.begin(), FClients.end(), S);
            if (it != FClients.end()) {
                FClients.erase(it);
                FEnded.push_back(S);
                removed = true;
            }
        }
    }
    if (removed)
        FinishRemoved(S, S->Proto.KeyedPtt);
}

bool TRigctldServer::HandleLines(const TSessionPtr& S, QString& APending)
{
    for (;;) {
        const qsizetype lf = APending.indexOf(u'\n');
        if (lf < 0)
            return true;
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
            line, snap, cfg, S->Proto, [this](const TRigctldControlCommand& c) { DispatchControl(c); }, quit);
        if (!reply.isEmpty()) {
            if (!S->Socket.SendAll(reply.toLatin1()))
                return false; // a stuck or gone client ends its session
            EmitLog(QStringLiteral("[%1 <<] %2").arg(S->PeerLabel, ShortenReplyForLog(reply)));
        }
        if (quit)
            return false;
    }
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
        FClients.erase(it);
        keyed = S->Proto.KeyedPtt; // its thread has ended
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
            // KeyedPtt is the session thread's; it is read once that thread has ended.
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
        anyKeyed = anyKeyed || s->Proto.KeyedPtt;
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

void TRigctldServer::DispatchControl(const TRigctldControlCommand& ACmd)
{
    bool hasHandler = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        ApplyCommandToSnapshot(FSnapshot, ACmd);
        hasHandler = bool(FOnDispatchCommand);
        if (hasHandler && !OnMainThread())
            ++FInFlightWrites; // counted before the queue, under the lock the snapshot pushes take
    }
    if (!hasHandler)
        return;
    if (OnMainThread()) {
        const TRigctldDispatchEvent h = FOnDispatchCommand;
        try {
            h(ACmd);
        } catch (...) {
            qCWarning(lcRigctld) << "dispatch handler failed";
        }
        return;
    }
    Platform::QueueCall(FContext.get(), [this, ACmd]() noexcept {
        try {
            if (FOnDispatchCommand)
                FOnDispatchCommand(ACmd);
        } catch (...) {
            qCWarning(lcRigctld) << "dispatch handler failed";
        }
        --FInFlightWrites;
    });
}

void TRigctldServer::EmitLog(const QString& AText)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        if (!FOnTrafficLog)
            return;
    }
    const QString line = TimeStamp() + QStringLiteral("  ") + AText;
    const auto deliver = [this, line]() noexcept {
        try {
            TRigctldLogEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnTrafficLog;
            }
            if (h)
                h(line);
        } catch (...) {
            qCWarning(lcRigctld) << "traffic log handler failed";
        }
    };
    if (OnMainThread())
        deliver();
    else
        Platform::QueueCall(FContext.get(), deliver);
}

void TRigctldServer::NotifyStateChanged()
{
    const auto deliver = [this]() noexcept {
        try {
            TRigctldNotifyEvent h;
            {
                std::lock_guard<std::mutex> g(FLock);
                h = FOnStateChanged;
            }
            if (h)
                h();
        } catch (...) {
            qCWarning(lcRigctld) << "state handler failed";
        }
    };
    if (OnMainThread())
        deliver();
    else
        Platform::QueueCall(FContext.get(), deliver);
}

} // namespace Service::Rigctld
