/*
 * Drives a radio modem (TNC) over two TCP sockets, one for command lines and one for payload, and
 * can launch and stop a local modem process. ConnectExternal opens both sockets and starts a
 * reader thread for each; the readers turn what arrives into events, raised on their own threads.
 * Senders and readers share the connection, its flags and the process under FLock, which is
 * released before handlers are raised so that they may call back in. CloseConnection ends the
 * readers on request, while ConnectionLost reports a connection that ended by itself.
 */
#include "Service.ArqTncBridge.h"

#include "Base.Library.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>

namespace Service::ArqTncBridge {

namespace P = Model::ArqTncProtocol;
using Platform::Socket::TTcpSocket;
using Platform::Socket::TWaitResult;
using Platform::Socket::TWakeEvent;

namespace {

QString JoinPath(const QString& ADir, const QString& AName)
{
    return ADir.isEmpty() ? QString() : ADir + QLatin1Char('/') + AName;
}

// Climbs one level, and returns empty at the top. A relative "bin" has the parent ".", whose own
// path is "." again; the comparison ends the climb there.
QString ParentOf(const QString& ADir)
{
    if (ADir.isEmpty() || ADir == QLatin1String("/"))
        return {};
    const QString up = QFileInfo(ADir).path();
    return up == ADir ? QString() : up;
}

// An empty name or "Default" in any case becomes device "0"; " default " is trimmed first and so
// counts too. Other names go through trimmed but otherwise unchanged, simulator names included
// when the device is for playback.
QString DeviceArgument(const QString& ADevice, bool ACapture)
{
    const QString d = ADevice.trimmed();
    if (d.isEmpty() || d.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("0");
    // The ARQ modem's simulator entries name no sound card.
    if (ACapture && (d.compare(QLatin1String("SIM_ARQ_DEMO"), Qt::CaseInsensitive) == 0 ||
                     d.compare(QLatin1String("ARQ Signal Sim (Demo Peer W1AW)"), Qt::CaseInsensitive) == 0))
        return QStringLiteral("0");
    return d;
}

// The system's text out of the process layer's "program: reason".
QString SystemText(const std::string& AError)
{
    // The last separator counts, so "a: b: reason" gives "reason"; text without one is used whole.
    const std::size_t at = AError.rfind(": ");
    return QString::fromLocal8Bit(at == std::string::npos ? AError : AError.substr(at + 2));
}

// Calls a handler if one is set. Exceptions stop here because one that left a thread function
// would end the whole program.
template <typename F, typename... A>
void Raise(const F& AEvent, A&&... AArgs)
{
    if (!AEvent)
        return;
    try {
        AEvent(std::forward<A>(AArgs)...);
    } catch (const std::exception&) {
        // A handler's fault must not end the reader.
    } catch (...) {
    }
}

} // namespace

// With "/opt/app/bin/" the name is tried in /opt/app/bin, then /opt/app, then /opt. The empty
// entries keep their places in the list and FindManagedArdopExe skips them.
std::vector<QString> ManagedArdopCandidates(const QString& AProgramDir)
{
    QString dir = AProgramDir;
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    const QString name = QString::fromLatin1(kManagedArdopName);
    const QString parent = ParentOf(dir);
    const QString grand = ParentOf(parent);
    return {JoinPath(dir, name), QString(), JoinPath(parent, name), JoinPath(grand, name), QString()};
}

QString FindManagedArdopExe(const QString& AProgramDir)
{
    for (const QString& c : ManagedArdopCandidates(AProgramDir))
        if (!c.isEmpty() && QFileInfo(c).isFile())
            return c;
    return {};
}

QString ManagedCaptureArgument(const QString& ADevice)
{
    return DeviceArgument(ADevice, true);
}

QString ManagedPlaybackArgument(const QString& ADevice)
{
    return DeviceArgument(ADevice, false);
}

// One connection to a TNC: its two sockets and the wake event that ends both readers.
struct TArqExternalTncClient::TConnection
{
    TArqExternalProtocol Protocol = aepArdopTcp;
    TTcpSocket Control;
    TTcpSocket Data;
    TWakeEvent Wake;
    // Set when a control line could not leave within the send time-out.
    std::atomic<bool> StoppedReading{false};

    // Takes no lock, so SendControlLine can call it while holding FLock. It gets the readers out
    // of their waits; CloseConnection closes the sockets afterwards.
    void ShutdownBoth()
    {
        Wake.Signal();
        Control.Shutdown();
        Data.Shutdown();
    }
};

TArqExternalTncClient::TArqExternalTncClient(QString AProgramDir)
    : FProgramDir(AProgramDir.isEmpty() ? QString::fromStdString(Base::Library::ProgramDir()) : std::move(AProgramDir))
{
}

// DisconnectTnc still raises OnPttChanged here, so what that handler uses must outlive the client.
TArqExternalTncClient::~TArqExternalTncClient()
{
    OnLogLine = nullptr;
    DisconnectTnc();
}

void TArqExternalTncClient::Log(const QString& ALine)
{
    Raise(OnLogLine, ALine);
}

bool TArqExternalTncClient::IsConnected() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FConnected;
}

// Takes the connection and both threads out under the lock, then works on its own copies. The
// joins must happen without FLock, since the readers take it on each pass and would otherwise
// never finish. A second call finds no connection and no joinable thread, so it has nothing left
// to stop.
void TArqExternalTncClient::CloseConnection()
{
    std::shared_ptr<TConnection> conn;
    std::thread control, data;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Set before the sockets go down, so ConnectionLost sees a requested stop and reports
        // nothing.
        FStopping = true;
        FConnected = false;
        FLinkUp = false;
        conn = std::move(FConn);
        control = std::move(FControlReadThread);
        data = std::move(FDataReadThread);
    }
    if (conn)
        conn->ShutdownBoth();
    // A handler that disconnects runs on a reader: that reader ends by itself.
    for (std::thread* t : {&control, &data}) {
        if (!t->joinable())
            continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
    if (conn) {
        // Closed after the joins, so that a joined reader can't be using a descriptor that is
        // already gone.
        conn->Control.Close();
        conn->Data.Close();
    }
}

// The readers go first, then the process, so its end isn't reported as a lost connection. PTT is
// raised false at the end even if nothing was connected.
void TArqExternalTncClient::DisconnectTnc()
{
    CloseConnection();
    TerminateManagedArdop();
    Raise(OnPttChanged, false);
}

// Replaces any current connection but leaves a managed process running, which StartManagedArdop
// relies on between attempts. On failure no connection is published, and AStatusMsg names the
// host, both ports and the reason.
bool TArqExternalTncClient::ConnectExternal(TArqExternalProtocol AProtocol, const QString& AHost,
                                            std::uint16_t AControlPort, std::uint16_t ADataPort,
                                            const QString& AMyCall, const QString& AMyGrid,
                                            std::int32_t ABandwidthHz, bool AListenOn, QString& AStatusMsg)
{
    AStatusMsg.clear();
    CloseConnection();
    Raise(OnPttChanged, false);

    QString host = AHost.trimmed();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    // Data port 0 means the one after the control port: control 8515 gives data 8516.
    const std::uint16_t dataPort = ADataPort != 0 ? ADataPort : std::uint16_t(AControlPort + 1);

    auto conn = std::make_shared<TConnection>();
    conn->Protocol = AProtocol;
    const Platform::Socket::TMs timeout(kTncConnectTimeoutMs);
    QString error;
    if (!conn->Control.Connect(host, AControlPort, timeout, &conn->Wake))
        error = conn->Control.LastErrorText();
    else if (!conn->Data.Connect(host, dataPort, timeout, &conn->Wake))
        error = conn->Data.LastErrorText();
    if (!error.isEmpty()) {
        conn->Control.Close();
        conn->Data.Close();
        AStatusMsg = QStringLiteral("Unable to connect to TNC at %1:%2/%3 (%4)")
                         .arg(host)
                         .arg(AControlPort)
                         .arg(dataPort)
                         .arg(error);
        return false;
    }

    {
        // The fields and threads are set up in one locked step. A reader's first act is to take
        // FLock and compare FConn with its own connection, so a reader that got in early would
        // find a mismatch and quit. The old threads were already moved out by CloseConnection;
        // assigning over a joinable std::thread terminates the program.
        std::lock_guard<std::mutex> g(FLock);
        FProtocol = AProtocol;
        FHost = host;
        FControlPort = AControlPort;
        FDataPort = dataPort;
        FConn = conn;
        FStopping = false;
        FConnected = true;
        FLinkUp = false;
        FControlReadThread = std::thread(&TArqExternalTncClient::ControlReadLoop, this, conn);
        FDataReadThread = std::thread(&TArqExternalTncClient::DataReadLoop, this, conn);
    }

    // Has to follow the block above: SendControlLine drops lines until FConnected and FConn are
    // set.
    ConfigureLink(AMyCall, AMyGrid, ABandwidthHz, AListenOn);

    AStatusMsg = QStringLiteral("%1 at %2:%3/%4")
                     .arg(AProtocol == aepArdopTcp ? QStringLiteral("Connected to ARDOP TNC")
                                                   : QStringLiteral("Connected to VARA/Mercury TNC"),
                          host)
                     .arg(AControlPort)
                     .arg(dataPort);
    Log(QStringLiteral("[TNC-CLI] ") + AStatusMsg);
    return true;
}

// Stops what is running, launches the modem and tries to connect until it answers or the attempts
// run out. If no attempt succeeds, the process is stopped again and AStatusMsg holds the text of
// the last one.
bool TArqExternalTncClient::StartManagedArdop(std::uint16_t APort, const QString& ARxDevice,
                                              const QString& ATxDevice, const QString& AMyCall,
                                              const QString& AMyGrid, std::int32_t ABandwidthHz, bool AListenOn,
                                              QString& AStatusMsg)
{
    AStatusMsg.clear();
    DisconnectTnc();
    if (!LaunchManagedArdop(APort, ARxDevice, ATxDevice, AStatusMsg))
        return false;
    for (int attempt = 1; attempt <= kManagedConnectAttempts; ++attempt) {
        if (ConnectExternal(aepArdopTcp, QStringLiteral("127.0.0.1"), APort, std::uint16_t(APort + 1), AMyCall,
                            AMyGrid, ABandwidthHz, AListenOn, AStatusMsg))
            return true;
        if (attempt < kManagedConnectAttempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(kManagedRetryDelayMs));
    }
    // Wait(0) holds a value only if the process has ended, so a modem that is alive but not
    // answering is stopped without this log. The pointer is copied so that the process can be used
    // without the lock.
    std::shared_ptr<Base::Process::TProcess> proc;
    {
        std::lock_guard<std::mutex> g(FLock);
        proc = FManagedProc;
    }
    if (proc)
        if (const std::optional<int> code = proc->Wait(0)) {
            Log(QStringLiteral("[TNC-CLI] quillhaven_ardop ended (exit status %1).").arg(*code));
            LogManagedOutput(*proc);
        }
    TerminateManagedArdop();
    return false;
}

bool TArqExternalTncClient::LaunchManagedArdop(std::uint16_t APort, const QString& ARxDevice,
                                               const QString& ATxDevice, QString& AMessage)
{
    TerminateManagedArdop();
    const QString exe = FindManagedArdopExe(FProgramDir);
    if (exe.isEmpty()) {
        AMessage = QStringLiteral("Companion quillhaven_ardop not found.");
        return false;
    }
    // An argument list, never a shell line: a device name is one word whatever it holds.
    Base::Process::TSpawnRequest req;
    req.Program = QFile::encodeName(exe).toStdString();
    req.Arguments = {std::to_string(APort), ManagedCaptureArgument(ARxDevice).toStdString(),
                     ManagedPlaybackArgument(ATxDevice).toStdString(), "-m"};
    req.WorkingDirectory = QFile::encodeName(QFileInfo(exe).path()).toStdString();
    req.Output = Base::Process::TOutputKind::okRead;
    req.OutputLimit = 16 * 1024;
    std::string error;
    std::unique_ptr<Base::Process::TProcess> proc = Base::Process::TProcess::Start(req, error);
    if (!proc) {
        AMessage = QStringLiteral("Failed to launch quillhaven_ardop (") + SystemText(error) + QStringLiteral(").");
        return false;
    }
    {
        std::lock_guard<std::mutex> g(FLock);
        FManagedProc = std::move(proc);
        FManagedProcStarted = true;
    }
    // Gives the new process time to open its ports before the first connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(kManagedSettleMs));
    return true;
}

void TArqExternalTncClient::TerminateManagedArdop()
{
    std::shared_ptr<Base::Process::TProcess> proc;
    {
        std::lock_guard<std::mutex> g(FLock);
        proc = std::move(FManagedProc);
        FManagedProcStarted = false;
    }
    if (!proc)
        return;
    proc->Terminate();
    // The test asks whether there is an exit status, not what it is: status 0 counts as ended.
    // Only a process still running after the grace time is killed.
    if (!proc->Wait(kManagedStopGraceMs)) {
        proc->Kill();
        proc->Wait(-1);
    }
    // The readers are joined before this runs, so this is the last holder: the
    // process object (and its output reader) goes here.
}

void TArqExternalTncClient::ConfigureLink(const QString& AMyCall, const QString& AMyGrid, std::int32_t ABandwidthHz,
                                          bool AListenOn)
{
    TArqExternalProtocol protocol;
    {
        std::lock_guard<std::mutex> g(FLock);
        protocol = FProtocol;
    }
    // Back to back: the TNC answers each line, and the readers log those answers.
    for (const QByteArray& line : P::ConfigureLinkLines(protocol, AMyCall, AMyGrid, ABandwidthHz, AListenOn))
        SendControlLine(line);
}

// Sends one line, or drops it silently when there is no connection. The lock is held for the whole
// send, so lines from different threads can't mix.
void TArqExternalTncClient::SendControlLine(const QByteArray& ALine)
{
    if (ALine.isEmpty())
        return;
    std::lock_guard<std::mutex> g(FLock);
    if (!FConnected || !FConn)
        return;
    // A TNC that takes no control line within the send time-out has stopped reading:
    // its reader ends on the shut socket and reports it gone.
    if (!FConn->Control.SendAll(ALine) && FConn->Control.LastSendError() == ETIMEDOUT) {
        // The flag goes up before the shutdown so that the reader it wakes finds the reason.
        // FConnected stays true, because ConnectionLost would otherwise take the loss as already
        // reported.
        FConn->StoppedReading = true;
        FConn->ShutdownBoth();
    }
}

// The protocol is copied and the lock released before sending: SendControlLine takes FLock itself,
// and a std::mutex can't be locked twice by one thread. SendPing and SendBeacon follow the same
// pattern.
void TArqExternalTncClient::StartConnectCall(const QString& AMyCall, const QString& ATargetCall,
                                             std::int32_t ARetries)
{
    TArqExternalProtocol protocol;
    {
        std::lock_guard<std::mutex> g(FLock);
        protocol = FProtocol;
    }
    SendControlLine(P::ConnectCallLine(protocol, AMyCall, ATargetCall, ARetries));
}

void TArqExternalTncClient::SendPing(const QString& ATargetCall)
{
    TArqExternalProtocol protocol;
    {
        std::lock_guard<std::mutex> g(FLock);
        protocol = FProtocol;
    }
    SendControlLine(P::PingLine(protocol, ATargetCall));
}

void TArqExternalTncClient::SendBeacon(const QString& AMyCall, std::int32_t ABandwidthHz)
{
    TArqExternalProtocol protocol;
    {
        std::lock_guard<std::mutex> g(FLock);
        protocol = FProtocol;
    }
    SendControlLine(P::BeaconLine(protocol, AMyCall, ABandwidthHz));
}

void TArqExternalTncClient::DisconnectLink()
{
    SendControlLine(P::DisconnectLinkLine(aepArdopTcp));
}

void TArqExternalTncClient::AbortLink()
{
    SendControlLine(P::AbortLinkLine(aepArdopTcp));
}

// True means the bytes were handed to the socket, not that the other station has them. Empty data
// succeeds even without a connection. After a failure part of the data may already have left, so
// sending it all again can repeat that part.
bool TArqExternalTncClient::QueuePayloadData(const QByteArray& AData)
{
    if (AData.isEmpty())
        return true;
    std::lock_guard<std::mutex> g(FLock);
    if (!FConnected || !FConn || !FConn->Data.IsOpen())
        return false;
    if (FProtocol == aepVaraTcp)
        return FConn->Data.SendAll(AData);
    // The frames in order, 64 of them a send (a multiple of the chunk size, so the
    // framing is the same); a failure leaves the rest unsent.
    constexpr std::size_t kSlice = 64 * std::size_t(P::kArdopChunkBytes);
    const std::size_t size = std::size_t(AData.size());
    for (std::size_t at = 0; at < size; at += kSlice)
        if (!FConn->Data.SendAll(P::ArdopDataStream(AData.constData() + at, std::min(kSlice, size - at))))
            return false;
    return true;
}

void TArqExternalTncClient::RaiseEvents(const std::vector<P::TArqTncClientEvent>& AEvents)
{
    using K = P::TArqTncClientEventKind;
    for (const P::TArqTncClientEvent& e : AEvents) {
        switch (e.Kind) {
        case K::cekPtt:
            Raise(OnPttChanged, e.Flag);
            break;
        case K::cekBusy:
            Raise(OnBusyChanged, e.Flag);
            break;
        case K::cekLinkConnected: {
            // The braces end the lock before the handler runs, so a handler that sends a line
            // doesn't block itself. FLinkUp is remembered for ConnectionLost, which raises the
            // disconnect if the link was still up.
            std::lock_guard<std::mutex> g(FLock);
            FLinkUp = true;
        }
            Raise(OnLinkConnected, e.Call, e.Value);
            break;
        case K::cekLinkDisconnected: {
            std::lock_guard<std::mutex> g(FLock);
            FLinkUp = false;
        }
            Raise(OnLinkDisconnected, *this);
            break;
        case K::cekBuffer:
            Raise(OnBufferUpdated, e.Value);
            break;
        case K::cekSnr:
            Raise(OnSnrUpdated, e.SnrDb);
            break;
        case K::cekPingReply:
            Raise(OnPingReply, e.Call, e.SnrDb);
            break;
        case K::cekStationHeard:
            Raise(OnStationHeard, e.Call, e.Grid, e.SnrDb);
            break;
        case K::cekBitrate:
            Raise(OnBitrateUpdated, e.Value, e.Value2);
            break;
        case K::cekLog:
            Log(e.Text);
            break;
        }
    }
}

// Waits in slices so that a stop is noticed even without a wake. The splitter lives here, so half
// a line from one connection can't run into the next.
void TArqExternalTncClient::ControlReadLoop(std::shared_ptr<TConnection> AConn)
{
    std::vector<char> buf(static_cast<std::size_t>(kReceiveBufferSize));
    P::TArqTncLineSplitter splitter(P::kClientMaxLineBytes);
    QStringList lines;
    QString reason;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            // Both tests are needed: if a handler on this thread disconnects and reconnects,
            // FStopping is false again, but FConn is a different connection and this loop must
            // end.
            if (FStopping || FConn != AConn)
                return;
        }
        const TWaitResult w = AConn->Control.WaitReadable(Platform::Socket::TMs(kWaitSliceMs), &AConn->Wake);
        if (w == TWaitResult::wrTimeout)
            continue;
        // SendControlLine can cause this wake too, so it goes on to ConnectionLost, which works
        // out whether there is something to report.
        if (w == TWaitResult::wrWoken)
            break;
        const std::ptrdiff_t n = w == TWaitResult::wrReady ? AConn->Control.Receive(buf.data(), buf.size()) : -1;
        if (n < 0 && (AConn->Control.LastRecvError() == EAGAIN || AConn->Control.LastRecvError() == EINTR))
            continue;
        if (n <= 0) {
            reason = n == 0 ? QString() : Platform::Socket::ErrorMessage(AConn->Control.LastRecvError());
            break;
        }
        lines.clear();
        splitter.Append(buf.data(), std::size_t(n), lines);
        for (const QString& line : lines)
            RaiseEvents(AConn->Protocol == aepArdopTcp ? P::HandleArdopControlLine(line)
                                                       : P::HandleVaraControlLine(line));
    }
    ConnectionLost(*AConn, true, reason);
}

// The same loop as ControlReadLoop, but on the payload socket. One receive may complete several
// frames or none, so the accumulator keeps its state across passes.
void TArqExternalTncClient::DataReadLoop(std::shared_ptr<TConnection> AConn)
{
    std::vector<char> buf(static_cast<std::size_t>(kReceiveBufferSize));
    P::TArdopDataAccumulator frames;
    std::vector<QByteArray> payloads;
    QString reason;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FStopping || FConn != AConn)
                return;
        }
        const TWaitResult w = AConn->Data.WaitReadable(Platform::Socket::TMs(kWaitSliceMs), &AConn->Wake);
        if (w == TWaitResult::wrTimeout)
            continue;
        if (w == TWaitResult::wrWoken)
            break;
        const std::ptrdiff_t n = w == TWaitResult::wrReady ? AConn->Data.Receive(buf.data(), buf.size()) : -1;
        if (n < 0 && (AConn->Data.LastRecvError() == EAGAIN || AConn->Data.LastRecvError() == EINTR))
            continue;
        if (n <= 0) {
            reason = n == 0 ? QString() : Platform::Socket::ErrorMessage(AConn->Data.LastRecvError());
            break;
        }
        if (AConn->Protocol == aepVaraTcp) {
            // Each piece as it comes: nothing is held back.
            Raise(OnRxData, QByteArray(buf.data(), qsizetype(n)));
            continue;
        }
        payloads.clear();
        frames.Append(buf.data(), std::size_t(n), payloads);
        for (const QByteArray& p : payloads)
            Raise(OnRxData, p);
    }
    ConnectionLost(*AConn, false, reason);
}

// Called by each reader that breaks out of its loop; the first one through clears FConnected, so
// the loss is reported once. FConn and the threads stay in place until CloseConnection collects
// them.
void TArqExternalTncClient::ConnectionLost(TConnection& AConn, bool AControl, const QString& AReason)
{
    bool linkUp = false;
    std::shared_ptr<Base::Process::TProcess> proc;
    {
        std::lock_guard<std::mutex> g(FLock);
        // Asked to stop, or the other reader got here first: nothing to report.
        if (FStopping || FConn.get() != &AConn || !FConnected)
            return;
        FConnected = false;
        linkUp = std::exchange(FLinkUp, false);
        proc = FManagedProc;
    }
    // The other reader ends on its own; it finds the client no longer connected.
    AConn.ShutdownBoth();
    // A lost modem can't send its own PTT-off, so it is raised here, ahead of the link event.
    Raise(OnPttChanged, false);
    if (linkUp)
        Raise(OnLinkDisconnected, *this);

    QString text = AConn.StoppedReading ? QStringLiteral("[TNC-CLI] The TNC stopped reading its control connection")
                                        : QStringLiteral("[TNC-CLI] The TNC closed the %1 connection")
                                              .arg(AControl ? QStringLiteral("control") : QStringLiteral("data"));
    if (!AReason.isEmpty())
        text += QStringLiteral(" (") + AReason + QLatin1Char(')');
    if (proc) {
        // Its sockets close as it dies; give the kernel a moment to report it.
        std::optional<int> code;
        // 25 tries of 20 ms make about half a second at most. A stop request cuts it short, since
        // CloseConnection may be waiting to join this thread.
        for (int i = 0; i < 25; ++i) {
            code = proc->Wait(0);
            if (code)
                break;
            {
                std::lock_guard<std::mutex> g(FLock);
                if (FStopping)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (code) {
            Log(text + QStringLiteral("; quillhaven_ardop ended (exit status ") + QString::number(*code) +
                QStringLiteral(")."));
            LogManagedOutput(*proc);
            return;
        }
    }
    Log(text + QLatin1Char('.'));
}

void TArqExternalTncClient::LogManagedOutput(Base::Process::TProcess& AProc)
{
    // The last words of a managed TNC that died say why.
    const QStringList tail = QString::fromLocal8Bit(AProc.TakeOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Logs the last ten lines: with 13 the loop starts at index 3. With fewer than ten the
    // difference is negative, and max brings it to 0.
    for (qsizetype i = std::max<qsizetype>(0, tail.size() - 10); i < tail.size(); ++i)
        Log(QStringLiteral("[ARDOP] ") + tail[i].trimmed());
}

} // namespace Service::ArqTncBridge
