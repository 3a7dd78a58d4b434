#pragma once
// The bridge between the ARQ modem and TNC host programs.
//
// TArqTncServer lets other programs on this computer drive the running ARQ engine
// as if it were a TNC: a VARA-style control port N (CR-terminated text) with a data
// port beside it, or KISS frames over TCP on port N alone. It holds no ARQ logic:
// host commands become events, and the modem reports the link through the Notify
// operations and PushRxDataToHost. One host per port; a newer connection replaces
// the older one.
//
// Threads: each listening port has an accept thread and each connected host a
// thread of its own (the session host's, Base.SessionHost). Host events
// (OnHost*), OnLogLine and OnStateChanged are raised on those threads, never with a
// lock of ours held; assign the handlers before Start. Start, Stop and the
// destructor belong to the owner's thread and must not be called from a handler.
// The Notify operations, PushRxDataToHost and the queries may be called from any
// thread and never wait on a host: they append to the host's bounded queue under
// a short lock and return.
//
// Bounds: every host has its own outgoing queue (kControlQueueLimit bytes on the
// control port, kDataQueueLimit on the data port and for KISS frames), drained by
// that host's thread with non-blocking sends; lines and frames are queued whole, so
// they never interleave. A host whose queue would overflow, or that has taken no
// byte for kHostStallMs while data waits, is dropped as a disconnect, and its port
// waits for the next host. While OnHostTxData runs, that host's socket is not read:
// a slow handler throttles the host through TCP instead of losing its data.
//
// Locks: FLock guards the fields below, then each session's send lock (taken
// inside TSession::Send, which never waits when called off the session's thread);
// the session host's own lock comes after FLock. No handler is called and no
// thread is joined with FLock held.
#include "Model.ArqData.h"
#include "Model.ArqTncProtocol.h"

#include "Base.Clock.h"
#include "Base.SessionHost.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Service::ArqTncBridge {

using Model::ArqData::TArqTncServerMode;

inline constexpr std::size_t kControlQueueLimit = 64 * 1024;
inline constexpr std::size_t kDataQueueLimit = 1024 * 1024;
// What the kernel may hold for one host beside its queue.
inline constexpr int kControlSendBuffer = 16 * 1024;
inline constexpr int kDataSendBuffer = 256 * 1024;
inline constexpr int kHostStallMs = 10000;
// Every blocking wait of the server's threads, so Stop takes effect at once.
inline constexpr int kWaitSliceMs = 250;
inline constexpr int kReceiveBufferSize = 4096;

using THostConnectEvent = std::function<void(const QString& ASourceCall, const QString& ATargetCall)>;
using THostBeaconEvent = std::function<void(const QString& ASourceCall, std::int32_t ABandwidthHz)>;
using THostPingEvent = std::function<void(const QString& ATargetCall)>;
using THostDisconnectEvent = std::function<void(bool AImmediateAbort)>;
using THostBandwidthEvent = std::function<void(std::int32_t ABandwidthHz)>;
using THostListenEvent = std::function<void(bool AListenOn)>;
using THostMyCallEvent = std::function<void(const QString& APrimaryCall)>;
using THostTxDataEvent = std::function<void(const QByteArray& AData)>;
using TLogLineEvent = std::function<void(const QString& ALine)>;

class TArqTncServer;
using TStateChangedEvent = std::function<void(TArqTncServer& AServer)>;

class TArqTncServer
{
public:
    TArqTncServer();
    ~TArqTncServer();
    TArqTncServer(const TArqTncServer&) = delete;
    TArqTncServer& operator=(const TArqTncServer&) = delete;

    // The clock of the keep-alive and of the stall limit (the monotonic one when
    // empty); set it before Start.
    void SetClock(Base::Clock::TMsClock AClock);

    // Stops first. Port 0 takes the system's choice for both ports; the bound ports
    // tell what was bound. False with the bind text when a port cannot be opened,
    // leaving the server stopped.
    bool Start(TArqTncServerMode AMode, std::uint16_t APort, QString& AStatusMsg,
               const QString& ABindHost = QStringLiteral("127.0.0.1"));
    // Closes every socket and joins every thread of the server before it returns.
    void Stop();

    bool IsActive() const;
    bool HasConnectedHost() const;
    int BoundControlPort() const;
    int BoundDataPort() const;
    QString SummaryText() const;

    // Lines to the control host (VARA mode only); the values are kept in every mode.
    void NotifyPtt(bool AKeyDown);
    void NotifyBusy(bool ABusy);
    void NotifyPending(bool APending);
    void NotifyConnected(const QString& ASourceCall, const QString& ADestCall, std::int32_t ABandwidthHz);
    void NotifyDisconnected();
    void NotifyBuffer(std::int32_t AQueuedBytes, bool AForce = false);
    void NotifySnr(float ASnrDb);
    void NotifyBitrate(std::int32_t ASpeedLevel, std::int32_t ABps);
    void NotifyCqFrame(const QString& ASourceCall, std::int32_t ABandwidthHz);
    // Link data for the host: one KISS frame, or the bytes as they are on the data
    // port; dropped when no host takes it.
    void PushRxDataToHost(const QByteArray& AData);

    // What the host asked last; survives a stop.
    bool ListenEnabled() const;
    std::int32_t BandwidthHz() const;
    bool SessionUp() const;

    THostConnectEvent OnHostConnect;
    THostBeaconEvent OnHostBeacon;
    THostPingEvent OnHostPing;
    THostDisconnectEvent OnHostDisconnect;
    THostBandwidthEvent OnHostBandwidth;
    THostListenEvent OnHostListen;
    THostMyCallEvent OnHostMyCall;
    THostTxDataEvent OnHostTxData;
    TLogLineEvent OnLogLine;
    TStateChangedEvent OnStateChanged;

private:
    struct THostSession;
    friend struct THostSession;

    void Log(const QString& ALine);
    void StateChanged();
    // Queues a whole line for the control host (VARA mode only), under FLock.
    void SendControlLocked(const QByteArray& ALine);
    void RaiseEvent(const Model::ArqTncProtocol::TArqTncHostEvent& AEvent);
    void RaiseTxData(const QByteArray& AData);

    // Session callbacks, on the session's thread.
    void HostOpened(THostSession& AHost);
    void HostClosed(THostSession& AHost);
    void HostLines(THostSession& AHost, const QStringList& ALines);
    void HostTick(THostSession& AHost, std::uint64_t ANowMs);

    mutable std::mutex FLock;
    TArqTncServerMode FMode = Model::ArqData::atsmOff;
    bool FActive = false;
    bool FStopping = false;
    QString FBindHost = QStringLiteral("127.0.0.1");
    std::uint16_t FRequestedPort = 0;
    std::int32_t FBoundControlPort = 0;
    std::int32_t FBoundDataPort = 0;
    Base::SessionHost::TSessionHost FControlListen;
    Base::SessionHost::TSessionHost FDataListen;
    // The one connected host of each port (its session lives while it is set here:
    // it is cleared under FLock before the session can go).
    Base::SessionHost::TSession* FControlClient = nullptr;
    Base::SessionHost::TSession* FDataClient = nullptr;
    Model::ArqTncProtocol::TArqTncHostState FState;
    Base::Clock::TMsClock FClock;
    std::atomic<bool> FQuiet{false}; // set by the destructor: no log or state event
};

} // namespace Service::ArqTncBridge

// ---- the client of an outside TNC or of our own quillhaven_ardop

#include "Platform.Socket.h"

#include "Base.Process.h"

#include <memory>
#include <thread>

namespace Service::ArqTncBridge {

using Model::ArqTncProtocol::aepArdopTcp;
using Model::ArqTncProtocol::aepVaraTcp;
using Model::ArqTncProtocol::TArqExternalProtocol;

// The managed TNC's file name, looked for beside the program and above it.
inline constexpr const char* kManagedArdopName = "quillhaven_ardop";
// Bounds every connect to a TNC, name look-up included.
inline constexpr int kTncConnectTimeoutMs = 5000;
inline constexpr int kManagedConnectAttempts = 6;
inline constexpr int kManagedRetryDelayMs = 200;
inline constexpr int kManagedSettleMs = 350;
inline constexpr int kManagedStopGraceMs = 500;

// The places the managed TNC may be, in order: the program folder, its parent and its
// grandparent. The other build's private sub-folders have no counterpart here and
// stay empty entries (never the working folder).
std::vector<QString> ManagedArdopCandidates(const QString& AProgramDir);
// The first candidate that is a file; empty when none is.
QString FindManagedArdopExe(const QString& AProgramDir);
// The capture and playback words of the managed TNC's command line.
QString ManagedCaptureArgument(const QString& ADevice);
QString ManagedPlaybackArgument(const QString& ADevice);

class TArqExternalTncClient;
using TArqClientConnectedEvent = std::function<void(const QString& ARemoteCall, std::int32_t ABandwidthHz)>;
using TArqClientPingReplyEvent = std::function<void(const QString& ARemoteCall, float ASnrDb)>;
using TArqClientHeardEvent = std::function<void(const QString& ARemoteCall, const QString& AGrid, float ASnrDb)>;
using TArqHostBytesEvent = std::function<void(const QByteArray& AData)>;
using TArqClientNotifyEvent = std::function<void(TArqExternalTncClient& ASender)>;

// The host side of a TNC reached over TCP: a control connection for CR-terminated
// lines and a data connection beside it, for VARA and ARDOP TNCs alike, and for
// aekArdopNative the child program quillhaven_ardop that it starts and ends itself.
//
// Threads: the owner's (every operation) and one reader per connection. Events are
// raised on the reader threads, except the PTT release of DisconnectTnc, and never
// with FLock held; assign the handlers before connecting and never call
// DisconnectTnc, ConnectExternal, StartManagedArdop or the destructor from a handler.
// FLock guards the fields and is held across every send, so lines and data frames
// never interleave; a send never waits longer than the socket's send time-out.
// Connects run without the lock, each within kTncConnectTimeoutMs.
//
// A TNC that closes either connection, a managed TNC that ends, and a TNC that takes
// no control line within the send time-out are noticed by the reader: the client
// stops counting itself connected, releases PTT, reports the link down when one was
// up and logs why; later commands send nothing.
class TArqExternalTncClient
{
public:
    // AProgramDir: where the managed TNC is looked for; the running program's folder
    // when empty.
    explicit TArqExternalTncClient(QString AProgramDir = {});
    ~TArqExternalTncClient();
    TArqExternalTncClient(const TArqExternalTncClient&) = delete;
    TArqExternalTncClient& operator=(const TArqExternalTncClient&) = delete;

    bool StartManagedArdop(std::uint16_t APort, const QString& ARxDevice, const QString& ATxDevice,
                           const QString& AMyCall, const QString& AMyGrid, std::int32_t ABandwidthHz, bool AListenOn,
                           QString& AStatusMsg);
    // A data port of 0 is the control port + 1.
    bool ConnectExternal(TArqExternalProtocol AProtocol, const QString& AHost, std::uint16_t AControlPort,
                         std::uint16_t ADataPort, const QString& AMyCall, const QString& AMyGrid,
                         std::int32_t ABandwidthHz, bool AListenOn, QString& AStatusMsg);
    void DisconnectTnc();
    bool IsConnected() const;

    void ConfigureLink(const QString& AMyCall, const QString& AMyGrid, std::int32_t ABandwidthHz, bool AListenOn);
    void StartConnectCall(const QString& AMyCall, const QString& ATargetCall, std::int32_t ARetries);
    void SendPing(const QString& ATargetCall);
    void SendBeacon(const QString& AMyCall, std::int32_t ABandwidthHz);
    void DisconnectLink();
    void AbortLink();
    // Empty: true. Not connected: false. False when a send failed (the rest not sent).
    bool QueuePayloadData(const QByteArray& AData);

    std::function<void(bool)> OnPttChanged;
    std::function<void(bool)> OnBusyChanged;
    TArqClientConnectedEvent OnLinkConnected;
    TArqClientNotifyEvent OnLinkDisconnected;
    TArqClientPingReplyEvent OnPingReply;
    TArqClientHeardEvent OnStationHeard;
    std::function<void(float)> OnSnrUpdated;
    std::function<void(std::int32_t, std::int32_t)> OnBitrateUpdated;
    std::function<void(std::int32_t)> OnBufferUpdated;
    TArqHostBytesEvent OnRxData;
    TLogLineEvent OnLogLine;

private:
    struct TConnection;

    bool LaunchManagedArdop(std::uint16_t APort, const QString& ARxDevice, const QString& ATxDevice,
                            QString& AMessage);
    void TerminateManagedArdop();
    // Closes sockets and readers (not a managed TNC) and releases PTT.
    void CloseConnection();
    void SendControlLine(const QByteArray& ALine);
    void ControlReadLoop(std::shared_ptr<TConnection> AConn);
    void DataReadLoop(std::shared_ptr<TConnection> AConn);
    void RaiseEvents(const std::vector<Model::ArqTncProtocol::TArqTncClientEvent>& AEvents);
    // A reader ended without being asked: the TNC went away.
    void ConnectionLost(TConnection& AConn, bool AControl, const QString& AReason);
    // The tail of a managed TNC's output, as log lines.
    void LogManagedOutput(Base::Process::TProcess& AProc);
    void Log(const QString& ALine);

    const QString FProgramDir;
    mutable std::mutex FLock;
    TArqExternalProtocol FProtocol = aepArdopTcp;
    bool FConnected = false;
    bool FStopping = false;
    bool FLinkUp = false;
    QString FHost;
    std::uint16_t FControlPort = 0;
    std::uint16_t FDataPort = 0;
    std::shared_ptr<TConnection> FConn;
    std::thread FControlReadThread;
    std::thread FDataReadThread;
    // Shared with the readers, which read the exit status of a managed TNC that ended.
    std::shared_ptr<Base::Process::TProcess> FManagedProc;
    bool FManagedProcStarted = false;
};

} // namespace Service::ArqTncBridge
