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
// Stop (and the destructor) return only when no thread of the server runs:
// the accept thread, every session thread, also one whose client left on its
// own. A client that keyed the transmitter and goes away (or is dropped) gets
// the transmitter released through a PTT-off command.
#include "Model.Rigctld.Protocol.h"
#include "Model.Rigctld.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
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

// Sizes and waits of a session.
inline constexpr int kReceiveBufferSize = 2048;
inline constexpr int kPendingLimit = 16384; // above it only the last kPendingKeep characters stay
inline constexpr int kPendingKeep = 4096;
inline constexpr int kSendTimeoutMs = 3000;
inline constexpr int kAcceptWaitMs = 250;
inline constexpr int kReceiveWaitMs = 200;
inline constexpr int kLoggedReplyLimit = 140;

class TRigctldServer
{
public:
    TRigctldServer();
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

    // Handlers; set and cleared on the main thread.
    void SetOnDispatchCommand(TRigctldDispatchEvent AHandler);
    void SetOnTrafficLog(TRigctldLogEvent AHandler);
    void SetOnStateChanged(TRigctldNotifyEvent AHandler);

private:
    struct TSession;
    using TSessionPtr = std::shared_ptr<TSession>;

    void AcceptLoop();
    void ServeClient(const TSessionPtr& ASession);
    // Pending text to complete lines: processes each, sends its reply; false
    // when the session is to end (quit, a failed send).
    bool HandleLines(const TSessionPtr& ASession, QString& APending);
    // The session is out of the list: releases PTT it keyed, logs, closes.
    void FinishRemoved(const TSessionPtr& ASession, bool AKeyed);
    void RemoveClient(const TSessionPtr& ASession);
    void ReapEnded(bool AAll);
    void DispatchControl(const TRigctldControlCommand& ACmd);
    void EmitLog(const QString& AText);
    void NotifyStateChanged();
    bool OnMainThread() const;

    mutable std::mutex FLock;
    TRigctldConfig FConfig;
    TRigSnapshot FSnapshot;
    std::unique_ptr<class TListenerBox> FListener;
    std::thread FAcceptThread;
    std::vector<TSessionPtr> FClients;
    // Sessions that ended on their own; their threads are joined later.
    std::vector<TSessionPtr> FEnded;
    bool FActive = false;
    bool FStopping = false;
    int FBoundPort = 0;
    std::int64_t FTotalCommands = 0;
    std::atomic<int> FInFlightWrites{0};
    QString FLastError;
    TRigctldDispatchEvent FOnDispatchCommand;
    TRigctldLogEvent FOnTrafficLog;
    TRigctldNotifyEvent FOnStateChanged;
    // Lives on the main thread; queued deliveries are bound to it and die with it.
    std::unique_ptr<QObject> FContext;
};

// The logged form of a reply: line feeds as " | ", trimmed, cut to 137
// characters and "..." when longer than 140.
QString ShortenReplyForLog(const QString& AReply);

} // namespace Service::Rigctld
