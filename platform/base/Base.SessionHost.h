#pragma once
// TSessionHost: the one TCP session host of the program and its companions. It
// listens (on 127.0.0.1 unless the caller names another address), accepts clients up
// to a cap, gives each session its own thread that reads and hands the bytes to the
// session's protocol object, and keeps every session bounded: a send queue of at most
// SendQueueLimit bytes, an idle time-out, a line time-out, a deadline the protocol may
// set, and a peer that stops reading is dropped once its queue has not moved for
// SendTimeoutMs. Ended sessions are joined by one reaper (the accept thread; Stop
// after it). The rigctld and remote log servers stand on it; the TNC's host ports and
// the FreeDV and ARQ listeners are meant to as well, instead of an accept loop of
// their own.
//
// Threads: Start, Stop and DisconnectAll on one owning thread; Sessions, SessionCount
// and SetMaxSessions from any thread. MakeProtocol and OnEvicted run on the accept
// thread; OnOpen, OnData and OnClose on the session's thread, except that OnClose of
// a session that Stop or DisconnectAll ends runs on their caller's thread once the
// session's thread has been joined. OnClose runs exactly once per opened session.
// TSession::Send and Close may be called from any thread.
//
// Locks: FLock (the session lists and flags), then each session's FSendLock (its
// queue and the socket's descriptor); FLock is never taken under a FSendLock. No
// callback is called with either held (the clock excepted: it must take no lock that
// is held across a Send), so a caller may hold its own lock while it calls Sessions()
// or Send (its lock before ours), as long as its callbacks never wait for that lock
// being released by a thread that waits on the host.
//
// Stop (and the destructor) return only when no thread of the host runs.
#include "Base.Clock.h"
#include "Base.Socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Base::SessionHost {

enum class TCloseReason
{
    crPeerClosed,   // the peer closed its side
    crBroken,       // a reset or any other socket error
    crIdle,         // nothing received for IdleTimeoutMs
    crLineTimeout,  // a partial unit (OnData said drPartial) waited LineTimeoutMs
    crDeadline,     // the protocol's own deadline (SetDeadline) passed
    crSendStalled,  // queued bytes did not move for SendTimeoutMs: the peer does not read
    crSendOverflow, // a send would have taken the queue past SendQueueLimit
    crProtocol,     // the protocol ended the session (drClose or Close())
    crEvicted,      // dropped to make room for a newcomer (fpEvictIdlest)
    crStopped,      // Stop or DisconnectAll
    crError         // a protocol callback threw
};

const char* CloseReasonName(TCloseReason AReason);

// What OnData leaves behind.
enum class TDataResult
{
    drComplete, // nothing incomplete is held
    drPartial,  // an incomplete unit is held: the line time-out runs from its first byte
    drClose     // end the session once what is queued has gone out
};

// What a full host does with one more client.
enum class TFullPolicy
{
    fpRefuse,     // sends RefusalText (if any) and closes it
    fpEvictIdlest, // drops the session silent longest that is not busy; refuses when all are
    fpEvictOldest  // drops the oldest session whatever it does: the newest client always wins
};

struct TSessionHostConfig
{
    std::string BindAddress = Socket::kLoopback;
    std::uint16_t Port = 0; // 0: a free port, Port() tells which
    int Backlog = 8;
    int MaxSessions = 16;
    TFullPolicy WhenFull = TFullPolicy::fpRefuse;
    std::string RefusalText;
    int IdleTimeoutMs = 60000; // 0: none
    int LineTimeoutMs = 0;     // 0: none
    int SendTimeoutMs = 3000;
    // A send from another thread past this is refused and the session dropped.
    std::size_t SendQueueLimit = 256 * 1024;
    // Above this the session stops reading, and a send on its own thread waits
    // (at most SendTimeoutMs without progress) until the queue is below it again.
    std::size_t SendPauseBytes = 64 * 1024;
    std::size_t ReceiveBufferSize = 4096;
    // The kernel's send buffer of each session (SO_SNDBUF; 0: the system's), so the
    // bytes a peer that does not read can pin stay near SendQueueLimit.
    int SendBufferBytes = 0;
    // How often a waiting session looks at its clocks, and the accept wait.
    int WaitSliceMs = 200;
    int AcceptWaitMs = 250;
    // Every time-out reads this clock (MonotonicMs when empty).
    Clock::TMsClock Clock;
};

class ISessionProtocol;

class TSession
{
public:
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;
    ~TSession();

    std::uint64_t Id() const noexcept { return FId; }
    // "address:port" of the peer, empty when unknown.
    const std::string& PeerLabel() const noexcept { return FPeerLabel; }
    // The host clock's reading when the client was accepted.
    std::uint64_t OpenedMs() const noexcept { return FOpenedMs; }
    ISessionProtocol* Protocol() const noexcept { return FProtocol.get(); }

    // Queues AData and sends what the socket takes now. From the session's own thread
    // it waits while the queue is above SendPauseBytes; from any other thread it never
    // waits. False when the session is ending or was dropped by this send.
    bool Send(std::string_view AData);
    // Asks the session to end (its OnClose says AReason); any thread, never waits.
    void Close(TCloseReason AReason = TCloseReason::crProtocol) noexcept;
    bool IsClosing() const noexcept { return FClosing.load(); }
    std::size_t QueuedBytes() const noexcept { return FQueued.load(); }

    // A busy session (answering a request) is never evicted.
    void SetBusy(bool ABusy) noexcept { FBusy = ABusy; }
    // An absolute reading of the host clock at which the session ends (crDeadline);
    // 0 clears it.
    void SetDeadline(std::uint64_t AMs) noexcept { FDeadline = AMs; }

private:
    friend class TSessionHost;
    TSession() = default;

    bool OnOwnThread() const noexcept;
    // Under FSendLock.
    void CloseLocked(TCloseReason AReason) noexcept;
    // Marks the session closing and shuts its socket down (or closes it, once its
    // thread is joined), under FSendLock so no send races the descriptor.
    void CloseSocket(bool AShutdownOnly) noexcept;
    // Why Close was called (read under FSendLock, which Close holds while it sets both).
    TCloseReason ClosedReason() noexcept;
    // Under FSendLock: one non-blocking send of the queue head; false on a socket error.
    bool FlushLocked(std::uint64_t ANow);
    // Waits (off the lock) until the queue is at most AMark bytes; false when the
    // session ends first or the queue does not move for SendTimeoutMs.
    bool DrainTo(std::size_t AMark);
    std::uint64_t Now() const { return Clock::Read(FClock); }

    std::uint64_t FId = 0;
    std::string FPeerLabel;
    std::uint64_t FOpenedMs = 0;
    Socket::TTcpSocket FSocket;
    Socket::TWakeEvent FWake; // Send from another thread, Close
    std::unique_ptr<ISessionProtocol> FProtocol;
    Clock::TMsClock FClock;
    int FSendTimeoutMs = 3000;
    std::size_t FSendQueueLimit = 0;
    std::size_t FSendPauseBytes = 0;

    std::atomic<bool> FClosing{false};
    std::atomic<int> FReason{int(TCloseReason::crProtocol)};
    std::atomic<bool> FBusy{false};
    std::atomic<std::uint64_t> FDeadline{0};
    std::atomic<std::uint64_t> FActivitySeq{0}; // orders the sessions' last receipts
    std::atomic<std::size_t> FQueued{0};
    std::atomic<std::thread::id> FThreadId{};

    std::mutex FSendLock;
    std::string FQueue;          // under FSendLock; bytes from FQueueHead on are unsent
    std::size_t FQueueHead = 0;  // under FSendLock
    std::uint64_t FLastMoved = 0; // under FSendLock: when the queue last moved or filled

    // Under the host's FLock.
    bool FTakenByStopper = false;
    bool FInEnded = false;
    std::thread FThread;
    std::atomic<bool> FFinished{false};
};

using TSessionPtr = std::shared_ptr<TSession>;

// One per session, made by the host's MakeProtocol.
class ISessionProtocol
{
public:
    virtual ~ISessionProtocol() = default;
    // Before the first read, on the session's thread.
    virtual void OnOpen(TSession& ASession) { (void)ASession; }
    virtual TDataResult OnData(TSession& ASession, std::span<const char> AData) = 0;
    // Each time the session's thread looks at its clocks (at least every WaitSliceMs
    // while nothing arrives), on that thread, with the host clock's reading.
    virtual void OnTick(TSession& ASession, std::uint64_t ANowMs) { (void)ASession, (void)ANowMs; }
    virtual void OnClose(TSession& ASession, TCloseReason AReason) { (void)ASession, (void)AReason; }
};

struct TSessionHostHandlers
{
    // A protocol object for an admitted client (null refuses it).
    std::function<std::unique_ptr<ISessionProtocol>(TSession&)> MakeProtocol;
    // AEvicted was dropped to admit a client from ANewcomer.
    std::function<void(TSession& AEvicted, const std::string& ANewcomer)> OnEvicted;
};

class TSessionHost
{
public:
    TSessionHost() = default;
    ~TSessionHost();
    TSessionHost(const TSessionHost&) = delete;
    TSessionHost& operator=(const TSessionHost&) = delete;

    // Stops first, then listens; AError holds the system's reason on failure.
    bool Start(const TSessionHostConfig& AConfig, TSessionHostHandlers AHandlers, std::string& AError);
    void Stop();
    // Ends every session (crStopped) and joins its thread; the listener stays.
    void DisconnectAll();

    bool IsListening() const;
    std::uint16_t Port() const;
    int SessionCount() const;
    // The open sessions, oldest first.
    std::vector<TSessionPtr> Sessions() const;
    // The cap for clients accepted from now on (at least 1).
    void SetMaxSessions(int AMax) noexcept;

private:
    void AcceptLoop();
    void Admit(Socket::TTcpSocket ASocket);
    void RunSession(const TSessionPtr& ASession);
    TCloseReason ServeSession(TSession& ASession);
    // Under FLock: the session silent longest that may be dropped, or null.
    TSessionPtr TakeIdlestLocked();
    // Under FLock: the oldest session, taken out of the list like an evicted one.
    TSessionPtr TakeOldestLocked();
    void ReapEnded(bool AAll);
    std::uint64_t Now() const { return Clock::Read(FConfig.Clock); }

    TSessionHostConfig FConfig;
    TSessionHostHandlers FHandlers;
    Socket::TTcpListener FListener;
    Socket::TWakeEvent FWake; // Stop, and a session that ended (for the reaper)
    std::thread FAcceptThread;
    std::atomic<int> FMaxSessions{16};
    std::atomic<std::uint64_t> FActivitySeq{0};
    std::uint64_t FNextId = 0;

    mutable std::mutex FLock;
    std::vector<TSessionPtr> FLive;  // under FLock
    std::vector<TSessionPtr> FEnded; // under FLock: out of FLive, thread not joined yet
    bool FStopping = false;          // under FLock
    bool FListening = false;         // under FLock
    std::uint16_t FPort = 0;         // under FLock
};

} // namespace Base::SessionHost
