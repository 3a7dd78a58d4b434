#pragma once
// TRemoteLogServer: lets the operator's other station programs hand finished
// contacts to the logbook. It listens for WSJT-X messages on one UDP port and
// for ADIF, contact XML and JSON on another port (UDP datagrams, raw ADIF over
// TCP, single HTTP requests on the same TCP port), turns every payload into
// contacts, drops repeats through a short duplicate ring and hands each new
// contact to the main thread through OnQsoReceived. It never writes the logbook.
//
// Threads: one per UDP socket (at most two), one accepting TCP clients, one per
// TCP session (at most 16); the TCP side is the session host's (Base.SessionHost). Public operations, the handlers and the deliveries
// run on the thread that created the server (the main thread). Deliveries wait
// in one queue, in order, and the main thread takes all that wait in one call (a
// run), bound to a context object of the server and dropped once it is gone. At
// most kMaxPendingDeliveries wait: monitor lines beyond it are dropped, a contact
// waits for room (or for Stop), so none is lost and memory stays bounded. The
// contacts of a run reach OnQsoReceived inside the batch hook, so the receiver
// can store a burst in one transaction. An HTTP post is answered only when the
// receiver has said whether it kept every contact of the body: 200, else 503.
//
// Locks: FLock guards the configuration, the client list, the duplicate ring,
// the flags, counters and texts; it is held only for short copies and updates,
// never across a socket wait, a send, a parse, a join or a handler. FQueueLock
// guards the delivery queue only and is never held with FLock; a store
// acknowledgement's own lock is taken alone. FLock is never held across a call
// into the session host.
//
// Stop (and the destructor) return only when no thread of the server runs: the
// socket threads, the accept thread and every session thread, also those whose
// clients left on their own. Text a session still holds at Stop is dropped.
#include "Model.RemoteLog.h"

#include "Base.SessionHost.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>

class QObject;

namespace Service::RemoteLog {

using Model::ContactLog::TContactRecord;
using Model::RemoteLog::TRemoteLogConfig;
using Model::RemoteLog::TRemoteLogServerStats;

// True when the logbook holds the contact (stored, or merged into a stored one).
using TRemoteLoggedQsoEvent =
    std::function<bool(const TContactRecord& AContact, const QString& ASourceApp, const TRemoteLogConfig& AConfig)>;
// Runs ADeliver, which hands the run's contacts to OnQsoReceived; true when what
// they stored is kept (a transaction around them committed).
using TRemoteLogBatchRunner = std::function<bool(const std::function<void()>& ADeliver)>;
using TRemoteLogTrafficEvent = std::function<void(const QString& ALine)>;
using TRemoteLogNotifyEvent = std::function<void()>;
// Milliseconds of a monotonic clock.
using TTickSource = std::function<std::uint64_t()>;

inline constexpr int kMaxPendingDeliveries = 4096;
// How long an HTTP post waits for the logbook before it is answered 503.
inline constexpr int kHttpStoreWaitMs = 10000;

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
    // A handler that returns nothing counts every contact as kept.
    template <class F, std::enable_if_t<std::is_void_v<std::invoke_result_t<F&, const TContactRecord&, const QString&,
                                                                             const TRemoteLogConfig&>>,
                                        int> = 0>
    void SetOnQsoReceived(F AHandler)
    {
        SetOnQsoReceived(TRemoteLoggedQsoEvent(
            [h = std::move(AHandler)](const TContactRecord& C, const QString& S, const TRemoteLogConfig& G) mutable {
                h(C, S, G);
                return true;
            }));
    }
    // Without a runner the contacts of a run are handed on one by one.
    void SetOnQsoBatch(TRemoteLogBatchRunner ARunner);
    void SetOnTrafficLog(TRemoteLogTrafficEvent AHandler);
    void SetOnStateChanged(TRemoteLogNotifyEvent AHandler);

    // The duplicate ring's and the TCP sessions' clock (tests; the sessions take it at
    // the next Start); steady_clock by default.
    void SetTickSource(TTickSource ASource);
    // How long an HTTP request may take from connect to its last byte (tests).
    void SetHttpRequestDeadlineMs(int AMs);
    // How long a TCP session may stay silent (tests; from the next Start);
    // kTcpIdleLimitMs by default.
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
    // A TCP client's protocol state; the host owns one per session.
    struct TSession;
    using THostSession = Base::SessionHost::TSession;
    struct TStoreAck;
    using TStoreAckPtr = std::shared_ptr<TStoreAck>;
    struct TQueued;

    void UdpReceiveLoop(TUdpListener& AListener);
    void HandleDatagram(const QByteArray& ABytes, std::int32_t ACount, const QString& APeer,
                        const QString& AChannel);
    // AAck (may be null) learns whether the logbook kept every contact found.
    int ProcessTextPayload(const QString& AText, const QString& ASource, const TStoreAckPtr& AAck = nullptr);
    bool IsRecentDuplicate(const TContactRecord& AContact);
    void DispatchAcceptedContact(const TContactRecord& AContact, const QString& ASource,
                                 const TStoreAckPtr& AAck = nullptr);
    // False when the logbook did not keep them, the wait ran out or the session closes.
    bool WaitForStore(const TStoreAckPtr& AAck, const TSession& ASession);

    void OpenTcpClient(TSession& AClient);
    Base::SessionHost::TDataResult TcpClientData(TSession& AClient, std::span<const char> AData);
    void CloseTcpClient(TSession& AClient, Base::SessionHost::TCloseReason AReason);
    void SendToClient(TSession& AClient, const QByteArray& AData);
    void CountDroppedSession(const QString& APeer, const QString& AReason);

    bool Stopping() const;
    std::uint64_t NowTick() const;
    void EmitLog(const QString& AText);
    void NotifyStateChanged();
    // Runs AFn on the main thread: at once when already there, else queued;
    // dropped (false) when the queue is full.
    bool Deliver(std::function<void()> AFn);
    // Hands a contact to OnQsoReceived on the main thread (at once when already
    // there); waits for room in the queue. False when Stop gave up on it.
    bool DeliverContact(const TContactRecord& AContact, const QString& ASource, const TRemoteLogConfig& AConfig,
                        const TStoreAckPtr& AAck);
    // Completes AAck on the main thread once everything queued before it has run.
    void DeliverBarrier(const TStoreAckPtr& AAck);
    bool Enqueue(TQueued&& AItem, bool AMustDeliver);
    // Main thread: one run of everything queued.
    void RunQueued();
    bool OnMainThread() const;

    mutable std::mutex FLock;
    TRemoteLogConfig FConfig;
    std::unique_ptr<TUdpListener> FWsjtxUdp;
    std::unique_ptr<TUdpListener> FAdifUdp;
    // The TCP listener, its sessions and their threads. A full port makes room by
    // dropping its longest silent session, so clients that connect and say nothing
    // cannot lock it; when every session is busy with a request, the newcomer is closed.
    Base::SessionHost::TSessionHost FTcpHost;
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
    std::int64_t FKernelDrops = 0;
    QString FLastWsjtxPeer;
    QString FLastError;
    TRemoteLoggedQsoEvent FOnQsoReceived;
    TRemoteLogBatchRunner FOnQsoBatch;
    TRemoteLogTrafficEvent FOnTrafficLog;
    TRemoteLogNotifyEvent FOnStateChanged;
    TTickSource FTickSource;
    int FHttpDeadlineMs = Model::RemoteLog::kHttpRequestDeadlineMs;
    int FTcpIdleLimitMs = Model::RemoteLog::kTcpIdleLimitMs;

    std::mutex FQueueLock;
    std::condition_variable FQueueRoom;
    std::atomic<bool> FStatePending{false}; // a state notice is queued
    std::vector<TQueued> FQueue; // under FQueueLock, in order
    bool FRunPosted = false;    // under FQueueLock: a run is queued to the main thread
    bool FQueueOpen = true;     // under FQueueLock: false while Stop runs
    // Lives on the main thread; queued deliveries are bound to it and die with it.
    std::unique_ptr<QObject> FContext;
};

} // namespace Service::RemoteLog
