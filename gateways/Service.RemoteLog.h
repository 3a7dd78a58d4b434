#pragma once
// TRemoteLogServer: lets the operator's other station programs hand finished
// contacts to the logbook. It listens for WSJT-X messages on one UDP port and
// for ADIF, contact XML and JSON on another port (UDP datagrams, raw ADIF over
// TCP, single HTTP requests on the same TCP port), turns every payload into
// contacts, drops repeats through a short duplicate ring and hands each new
// contact to the main thread through OnQsoReceived. It never writes the logbook.
//
// Threads: one per UDP socket (at most two), one accepting TCP clients, one per
// TCP session (at most 16). Public operations, the handlers and the deliveries
// run on the thread that created the server (the main thread). Deliveries are
// queued to a context object of the server and dropped once it is gone. At most
// kMaxPendingDeliveries wait in that queue: monitor lines beyond it are dropped,
// a contact waits for room (or for Stop), so none is lost and memory stays bounded.
//
// Locks: FLock guards the configuration, the client list, the duplicate ring,
// the flags, counters and texts; it is held only for short copies and updates,
// never across a socket wait, a send, a parse, a join or a handler. FQueueLock
// guards the pending-delivery count only and is never held with FLock.
//
// Stop (and the destructor) return only when no thread of the server runs: the
// socket threads, the accept thread and every session thread, also those whose
// clients left on their own. Text a session still holds at Stop is dropped.
#include "Model.RemoteLog.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace Service::RemoteLog {

using Model::ContactLog::TContactRecord;
using Model::RemoteLog::TRemoteLogConfig;
using Model::RemoteLog::TRemoteLogServerStats;

using TRemoteLoggedQsoEvent =
    std::function<void(const TContactRecord& AContact, const QString& ASourceApp, const TRemoteLogConfig& AConfig)>;
using TRemoteLogTrafficEvent = std::function<void(const QString& ALine)>;
using TRemoteLogNotifyEvent = std::function<void()>;
// Milliseconds of a monotonic clock.
using TTickSource = std::function<std::uint64_t()>;

inline constexpr int kMaxPendingDeliveries = 4096;

class TRemoteLogServer
{
public:
    TRemoteLogServer();
    ~TRemoteLogServer();
    TRemoteLogServer(const TRemoteLogServer&) = delete;
    TRemoteLogServer& operator=(const TRemoteLogServer&) = delete;

    // Stops first, then opens the listeners of the configuration; AStatusMsg says
    // what happened. True when listening.
    bool Start(QString& AStatusMsg);
    // Closes the listeners, drops the TCP clients and joins every thread.
    void Stop();

    // A blank bind address becomes 127.0.0.1. Takes effect at the next Start.
    void SetConfig(const TRemoteLogConfig& AConfig);
    TRemoteLogConfig GetConfig() const;
    TRemoteLogServerStats GetStats() const;
    bool IsActive() const;
    int BoundWsjtxUdpPort() const;
    int BoundAdifUdpPort() const;
    int BoundAdifTcpPort() const;
    // The WSJT-X port the mode tabs must not broadcast to: the bound one while
    // active, else 0.
    int LocalWsjtxSkipPort() const;

    void ClearDeduplicationCache();
    // Processes a text as if it had been received, with the given source label.
    void InjectTestAdif(const QString& AAdifText, const QString& ASourceLabel);

    // Handlers; set and cleared on the main thread.
    void SetOnQsoReceived(TRemoteLoggedQsoEvent AHandler);
    void SetOnTrafficLog(TRemoteLogTrafficEvent AHandler);
    void SetOnStateChanged(TRemoteLogNotifyEvent AHandler);

    // The duplicate ring's and the HTTP deadline's clock (tests); steady_clock by default.
    void SetTickSource(TTickSource ASource);
    // How long an HTTP request may take from connect to its last byte (tests).
    void SetHttpRequestDeadlineMs(int AMs);
    // How long a TCP session may stay silent (tests); kTcpIdleLimitMs by default.
    void SetTcpIdleLimitMs(int AMs);

    // Sends one contact as a QSO Logged and a Logged ADIF datagram to
    // ATargetHost:ATargetPort. True when both went out or the target was this
    // program's own WSJT-X listener (ASkipLocalPort, with AError saying so); false
    // with AError otherwise. Blocks for the name look-up and the two sends.
    static bool BroadcastQsoLoggedPackets(const QString& AClientId, const TContactRecord& AContact,
                                          const QString& ATargetHost, std::uint16_t ATargetPort,
                                          std::int32_t ASkipLocalPort, QString& AError);
    // The same for a FreeDV contact, as client "FreeDV" with mode DIGITALVOICE/FREEDV.
    static bool BroadcastFreeDvQsoPackets(const TContactRecord& AContact, const QString& ATargetHost,
                                          std::uint16_t ATargetPort, std::int32_t ASkipLocalPort, QString& AError);

private:
    struct TUdpListener;
    struct TSession;
    using TSessionPtr = std::shared_ptr<TSession>;

    void UdpReceiveLoop(TUdpListener& AListener);
    void HandleDatagram(const QByteArray& ABytes, std::int32_t ACount, const QString& APeer,
                        const QString& AChannel);
    int ProcessTextPayload(const QString& AText, const QString& ASource);
    bool IsRecentDuplicate(const TContactRecord& AContact);
    void DispatchAcceptedContact(const TContactRecord& AContact, const QString& ASource);

    void TcpAcceptLoop();
    void ServeTcpClient(const TSessionPtr& ASession);
    void RemoveTcpClient(const TSessionPtr& ASession);
    void DisconnectAllTcpClients();
    void ReapEnded(bool AAll);
    // Under FLock: takes the session silent longest out of the list to make room;
    // null when every session is busy with a request.
    TSessionPtr TakeIdlestSession();
    void CountDroppedSession(const QString& APeer, const QString& AReason);

    bool Stopping() const;
    std::uint64_t NowTick() const;
    void EmitLog(const QString& AText);
    void NotifyStateChanged();
    // Runs AFn on the main thread: at once when already there, else queued. A
    // contact (AMustDeliver) waits for room in the queue; anything else is dropped
    // when the queue is full. False when it was dropped.
    template <class F> bool Deliver(F AFn, bool AMustDeliver);
    bool OnMainThread() const;

    mutable std::mutex FLock;
    TRemoteLogConfig FConfig;
    std::unique_ptr<TUdpListener> FWsjtxUdp;
    std::unique_ptr<TUdpListener> FAdifUdp;
    std::unique_ptr<class TTcpListenerBox> FTcp;
    std::thread FTcpAcceptThread;
    std::vector<TSessionPtr> FTcpClients;
    std::vector<TSessionPtr> FEnded; // sessions that ended on their own, joined later
    Model::RemoteLog::TRemoteLogRecentRing FRecent;
    bool FActive = false;
    bool FStopping = false;
    int FBoundWsjtxUdpPort = 0;
    int FBoundAdifUdpPort = 0;
    int FBoundAdifTcpPort = 0;
    std::int64_t FPacketsReceived = 0;
    std::int64_t FQsosAccepted = 0;
    std::int64_t FDuplicatesSkipped = 0;
    std::int64_t FTcpSessionsDropped = 0;
    std::uint64_t FActivitySeq = 0; // orders the sessions' last receipts
    QString FLastWsjtxPeer;
    QString FLastError;
    TRemoteLoggedQsoEvent FOnQsoReceived;
    TRemoteLogTrafficEvent FOnTrafficLog;
    TRemoteLogNotifyEvent FOnStateChanged;
    TTickSource FTickSource;
    int FHttpDeadlineMs = Model::RemoteLog::kHttpRequestDeadlineMs;
    int FTcpIdleLimitMs = Model::RemoteLog::kTcpIdleLimitMs;

    std::mutex FQueueLock;
    std::condition_variable FQueueRoom;
    std::atomic<bool> FStatePending{false}; // a state notice is queued
    int FPending = 0;       // under FQueueLock
    bool FQueueOpen = true; // under FQueueLock: false while Stop runs
    // Lives on the main thread; queued deliveries are bound to it and die with it.
    std::unique_ptr<QObject> FContext;
};

} // namespace Service::RemoteLog
