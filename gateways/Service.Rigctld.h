#pragma once
// TRigctldServer: a TCP server of the rigctld text protocol that lets other
// station programs read and tune the rig. It answers every command from its
// own copy of the rig state and turns every write into a TRigctldControlCommand,
// applied to that copy first and then handed to the main thread through
// OnDispatchCommand; it never talks to the rig itself. One thread accepts, one
// thread serves each client.
//
// Threads: public operations, the handlers and the queued deliveries run on the
// thread that created the server (the main thread). Deliveries queued from the
// client threads are dropped once the server is gone.
//
// Locks: FLock guards the configuration, the snapshot copy, the client lists,
// the flags and counters. It is never held while waiting for a socket, a thread
// or the main thread, and no handler is called with it held.
//
// The listener, the accept loop, the session threads and the reaper are the
// session host's (Base.SessionHost); FLock is taken before the host's lock.
//
// Stop (and the destructor) return only when no thread of the server runs:
// the accept thread, every session thread, also one whose client left on its
// own. A client that keyed the transmitter and goes away (or is dropped) gets
// the transmitter released through a PTT-off command. Keying by raw CAT counts
// the same, read from the text as it arrives by the rig family's command forms
// (OnRawCatKeying): a client whose last keying raw CAT was not followed by a
// release is released, whatever the rig reports. Raw CAT that is no known
// keying form counts when the rig reported transmitting after it (or it was
// sent while the rig transmitted) and no other client holds PTT.
//
// Bounded hand-over: writes wait for the main thread in one mailbox where a
// write of a kind already waiting replaces it (the latest frequency wins), at
// most kMaxPendingWrites of them; one delivery drains it. A PTT release also
// goes at once, on the client's thread, to OnPttRelease (the rig's urgent
// path). Traffic lines wait in a second mailbox of at most kMaxPendingLogLines,
// delivered at most every kLogIntervalMs; lines beyond that are dropped and a
// line says how many. State events are merged into one delivery.
//
// Sessions: a client whose line is not complete within kLineTimeoutMs, or that
// sends nothing for kIdleTimeoutMs, is dropped; a line longer than kPendingLimit
// is dropped whole and answered with an error; a client whose replies have not
// moved for kSendTimeoutMs (it does not read) is dropped.
#include "Model.Rigctld.Protocol.h"
#include "Model.Rigctld.h"
#include "Service.RigControl.RawCat.h"

#include "Base.SessionHost.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class QObject;

namespace Service::Rigctld {

using Model::RigControl::TRigSnapshot;
using Model::Rigctld::TRigctldConfig;
using Model::Rigctld::TRigctldControlCommand;
using Model::Rigctld::TRigctldServerStats;

using TRigctldDispatchEvent = std::function<void(const TRigctldControlCommand&)>;
using TRigctldLogEvent = std::function<void(const QString&)>;
using TRigctldNotifyEvent = std::function<void()>;
using TRigctldRawCatKeyingEvent = std::function<Service::RigControl::Operations::TRawCatKeying(const QString&)>;

// Sizes and waits of a session.
inline constexpr int kReceiveBufferSize = 2048;
inline constexpr int kPendingLimit = 16384; // above it only the last kPendingKeep characters stay
inline constexpr int kPendingKeep = 4096;
inline constexpr int kSendTimeoutMs = 3000;
inline constexpr int kAcceptWaitMs = 250;
inline constexpr int kReceiveWaitMs = 200;
inline constexpr int kLoggedReplyLimit = 140;
inline constexpr int kLineTimeoutMs = 5000;
inline constexpr int kIdleTimeoutMs = 60000;
// After a client's raw CAT, how long a transmitting rig counts as keyed by it.
inline constexpr int kRawCatWatchMs = 10000;
inline constexpr int kMaxPendingWrites = 64;
inline constexpr int kMaxPendingLogLines = 1000;
inline constexpr int kLogIntervalMs = 250;

// Monotonic milliseconds for the session time-outs (steady clock when empty).
using TRigctldClock = std::function<std::uint64_t()>;

class TRigctldServer
{
public:
    explicit TRigctldServer(TRigctldClock AClock = {});
    ~TRigctldServer();
    TRigctldServer(const TRigctldServer&) = delete;
    TRigctldServer& operator=(const TRigctldServer&) = delete;

    // Stops first, then listens with the current configuration; AStatusMsg says
    // what happened. True when listening.
    bool Start(QString& AStatusMsg);
    void Stop();
    // Drops every client and releases a transmitter any of them keyed; waits
    // for their threads.
    void DisconnectAllClients();

    // Blank address becomes 127.0.0.1, MaxClients is clamped to 1..32. A running
    // listener keeps its address and port until the next Start.
    void SetConfig(const TRigctldConfig& AConfig);
    TRigctldConfig GetConfig() const;
    // A new rig state for the copy; while writes are still queued to the main
    // thread only link state, model and meters are taken.
    void UpdateRigSnapshot(const TRigSnapshot& ASnap);
    // The server's copy of the rig state (tests, the window).
    TRigSnapshot GetSnapshot() const;
    TRigctldServerStats GetStats() const;
    QStringList GetConnectedClientPeers() const;

    bool IsActive() const;
    int BoundPort() const;

    // Writes waiting for the main thread and traffic lines waiting for the
    // monitor, and the lines dropped so far (tests, the bench).
    int PendingWriteCount() const;
    int PendingLogLineCount() const;
    std::int64_t DroppedLogLineCount() const;

    // Handlers; set and cleared on the main thread.
    void SetOnDispatchCommand(TRigctldDispatchEvent AHandler);
    // Called at once on the releasing thread (a client's, or the main thread)
    // before a PTT release is queued: thread-safe and never blocking.
    void SetOnPttRelease(TRigctldNotifyEvent AHandler);
    // What a raw CAT text does to the transmitter (the rig service's reading, by
    // the connected rig's family and definition). Called on a client's thread
    // before the text is queued: thread-safe, taking only short locks and never
    // waiting for the rig. Unset, the text is read by the family in the
    // snapshot copy.
    void SetOnRawCatKeying(TRigctldRawCatKeyingEvent AHandler);
    void SetOnTrafficLog(TRigctldLogEvent AHandler);
    void SetOnStateChanged(TRigctldNotifyEvent AHandler);

private:
    // A client's protocol state; the host owns one per session.
    struct TSession;
    using THostSession = Base::SessionHost::TSession;

    void OpenClient(TSession& AClient);
    Base::SessionHost::TDataResult HandleData(TSession& AClient, std::span<const char> AData);
    void CloseClient(TSession& AClient, Base::SessionHost::TCloseReason AReason);
    // Pending text to complete lines: processes each, sends its reply; false
    // when the session is to end (quit, a failed send).
    bool HandleLines(TSession& AClient);
    bool SendReply(TSession& AClient, const QString& AReply);
    // Under FLock: whether the client counts as keying the transmitter now.
    bool KeyingLocked(const TSession& AClient) const;
    // The client is out of the list: releases PTT it keyed, logs.
    void FinishRemoved(const TSession& AClient, bool AKeyed);
    // The clients in order of arrival (FLock may be held: it comes before the host's).
    std::vector<TSession*> ClientsOf(const std::vector<Base::SessionHost::TSessionPtr>& ASessions) const;
    // False when the write could not be queued (the mailbox is full).
    bool DispatchControl(const TRigctldControlCommand& ACmd, TSession* AFrom = nullptr);
    void ReleasePttNow();
    void ReleaseAfterDisconnect();
    Service::RigControl::Operations::TRawCatKeying RawCatKeyingOf(const QString& AText) const;
    void DrainWrites();
    void EmitLog(const QString& AText);
    void DrainLogSoon();
    void DrainLog();
    void NotifyStateChanged();
    bool OnMainThread() const;
    std::uint64_t Now() const;

    TRigctldClock FClock;
    mutable std::mutex FLock;
    TRigctldConfig FConfig;
    TRigSnapshot FSnapshot;
    // The listener, the sessions and their threads.
    Base::SessionHost::TSessionHost FHost;
    // A client that Stop or DisconnectAllClients closed held the transmitter.
    bool FStoppedKeyed = false;
    bool FActive = false;
    bool FStopping = false;
    int FBoundPort = 0;
    std::int64_t FTotalCommands = 0;
    std::atomic<int> FInFlightWrites{0};
    QString FLastError;
    TRigctldDispatchEvent FOnDispatchCommand;
    TRigctldNotifyEvent FOnPttRelease;
    TRigctldRawCatKeyingEvent FOnRawCatKeying;
    TRigctldLogEvent FOnTrafficLog;
    TRigctldNotifyEvent FOnStateChanged;
    // The mailboxes to the main thread and whether a delivery of each is queued.
    std::vector<TRigctldControlCommand> FPendingWrites;
    bool FWritesQueued = false;
    QStringList FPendingLog;
    std::int64_t FDroppedLog = 0;      // dropped and not yet told
    std::int64_t FDroppedLogTotal = 0; // since creation
    bool FLogQueued = false;
    std::uint64_t FLastLogDrain = 0;
    bool FStateQueued = false;
    // Lives on the main thread; queued deliveries are bound to it and die with it.
    std::unique_ptr<QObject> FContext;
};

// The logged form of a reply: line feeds as " | ", trimmed, cut to 137
// characters and "..." when longer than 140.
QString ShortenReplyForLog(const QString& AReply);

} // namespace Service::Rigctld
