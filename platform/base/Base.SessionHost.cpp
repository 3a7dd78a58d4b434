/*
 * Runs a TCP server with one accept thread and one thread per session. AcceptLoop passes each
 * connection to Admit, which makes room if needed, builds the protocol and starts RunSession;
 * ServeSession then loops over time limits, queued output and input until there is a reason to
 * close. A session sits in FLive while it serves and moves to FEnded when it ends or is evicted,
 * where ReapEnded joins its thread; sessions taken by DisconnectAll are joined there instead.
 * FLock guards both lists and FSendLock a session's queue and closing; where both are held, FLock
 * is taken first.
 */
#include "Base.SessionHost.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

namespace Base::SessionHost {

using Socket::TWaitResult;

// A value outside the enum falls through to "closed", the same text as crProtocol, so the two
// cannot be told apart by name.
const char* CloseReasonName(TCloseReason AReason)
{
    switch (AReason) {
    case TCloseReason::crPeerClosed:
        return "peer closed";
    case TCloseReason::crBroken:
        return "connection broken";
    case TCloseReason::crIdle:
        return "idle";
    case TCloseReason::crLineTimeout:
        return "line time-out";
    case TCloseReason::crDeadline:
        return "deadline";
    case TCloseReason::crSendStalled:
        return "peer does not read";
    case TCloseReason::crSendOverflow:
        return "send queue full";
    case TCloseReason::crProtocol:
        return "closed";
    case TCloseReason::crEvicted:
        return "evicted";
    case TCloseReason::crStopped:
        return "stopped";
    case TCloseReason::crError:
        return "error";
    }
    return "closed";
}

// ---- TSession

TSession::~TSession() = default;

// RunSession stores the id as its first step. A Send from MakeProtocol runs on the accept thread
// and so counts as foreign.
bool TSession::OnOwnThread() const noexcept
{
    return FThreadId.load() == std::this_thread::get_id();
}

void TSession::Close(TCloseReason AReason) noexcept
{
    std::lock_guard<std::mutex> g(FSendLock);
    CloseLocked(AReason);
}

void TSession::CloseLocked(TCloseReason AReason) noexcept
{
    bool expected = false;
    // The first close wins: later calls find FClosing set and leave the reason alone.
    if (FClosing.compare_exchange_strong(expected, true)) {
        FReason = int(AReason);
        // A thread waiting on the socket or sending through it returns at once.
        FSocket.Shutdown();
        FWake.Signal();
    }
}

// CloseLocked sets FClosing before FReason, both under FSendLock. Taking the lock here means a
// caller that has just seen FClosing waits until the reason is stored as well.
TCloseReason TSession::ClosedReason() noexcept
{
    std::lock_guard<std::mutex> g(FSendLock);
    return TCloseReason(FReason.load());
}

void TSession::CloseSocket(bool AShutdownOnly) noexcept
{
    std::lock_guard<std::mutex> g(FSendLock);
    // Set without a reason, so a later Close does nothing and cannot touch a descriptor that is
    // already closed.
    FClosing = true;
    if (AShutdownOnly)
        FSocket.Shutdown();
    else
        FSocket.Close();
}

// Sends from FQueueHead until the queue is empty or the socket takes no more; false means the
// connection failed. The caller holds FSendLock. FLastMoved advances only when bytes really leave,
// which is what the stall checks measure.
bool TSession::FlushLocked(std::uint64_t ANow)
{
    while (FQueueHead < FQueue.size()) {
        const std::ptrdiff_t n = FSocket.SendSome(FQueue.data() + FQueueHead, FQueue.size() - FQueueHead);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        FQueueHead += std::size_t(n);
        FLastMoved = ANow;
    }
    if (FQueueHead == FQueue.size()) {
        FQueue.clear();
        FQueueHead = 0;
    } else if (FQueueHead > 65536 && FQueueHead * 2 > FQueue.size()) {
        // Sent bytes are cut off only once they are over 64 KiB and more than half of the string,
        // so the move stays cheap. With 200000 bytes, a head at 70000 is left alone and one at
        // 120000 moves the remaining 80000 down.
        FQueue.erase(0, FQueueHead);
        FQueueHead = 0;
    }
    FQueued = FQueue.size() - FQueueHead;
    return true;
}

// Blocks until at most AMark bytes are queued, or returns false once the session is closing. It
// runs on the session's own thread, which is the one that may reset FWake. The lock is released
// for each wait of up to 50 ms, so other threads can still queue data or close the session.
bool TSession::DrainTo(std::size_t AMark)
{
    for (;;) {
        if (FClosing)
            return false;
        {
            std::lock_guard<std::mutex> g(FSendLock);
            const std::uint64_t now = Now();
            if (!FlushLocked(now)) {
                CloseLocked(TCloseReason::crBroken);
                return false;
            }
            if (FQueued <= AMark)
                return true;
            if (now - FLastMoved >= std::uint64_t(FSendTimeoutMs)) {
                CloseLocked(TCloseReason::crSendStalled);
                return false;
            }
        }
        int err = 0;
        const TWaitResult w = Socket::PollWithWake(FSocket.Fd(), POLLOUT, 50, &FWake, err);
        if (w == TWaitResult::wrError) {
            Close(TCloseReason::crBroken);
            return false;
        }
        // A wake-up only says "look again": the flags and the queue are read at the top.
        if (w == TWaitResult::wrWoken)
            FWake.Reset();
    }
}

// Queues AData and sends what fits at once. True means accepted, not delivered. A foreign thread
// never waits for the peer; the session's own thread may block here until the queue is back down
// to FSendPauseBytes.
bool TSession::Send(std::string_view AData)
{
    if (FClosing)
        return false;
    bool wait = false;
    {
        std::lock_guard<std::mutex> g(FSendLock);
        const std::size_t queued = FQueue.size() - FQueueHead;
        const bool own = OnOwnThread();
        // With a limit of 1000 and 900 bytes queued, 100 more pass and 200 more close the session.
        // The own thread is exempt because it waits for the queue to drain instead.
        if (!own && queued + AData.size() > FSendQueueLimit) {
            CloseLocked(TCloseReason::crSendOverflow);
            return false;
        }
        const std::uint64_t now = Now();
        if (queued == 0)
            FLastMoved = now; // the stall clock starts when the queue fills
        FQueue.append(AData.data(), AData.size());
        if (!FlushLocked(now)) {
            CloseLocked(TCloseReason::crBroken);
            return false;
        }
        if (FQueued > 0 && !own)
            FWake.Signal(); // the session's thread adds the socket's write side to its wait
        wait = own && FQueued > FSendPauseBytes;
    }
    return !wait || DrainTo(FSendPauseBytes);
}

// ---- TSessionHost

TSessionHost::~TSessionHost()
{
    try {
        Stop();
    } catch (...) {
    }
}

bool TSessionHost::Start(const TSessionHostConfig& AConfig, TSessionHostHandlers AHandlers, std::string& AError)
{
    Stop();
    FConfig = AConfig;
    if (FConfig.BindAddress.empty())
        FConfig.BindAddress = Socket::kLoopback;
    FConfig.ReceiveBufferSize = std::max<std::size_t>(FConfig.ReceiveBufferSize, 256);
    // A pause mark above the limit would let foreign senders overflow the queue before reading
    // ever paused.
    FConfig.SendPauseBytes = std::min(FConfig.SendPauseBytes, FConfig.SendQueueLimit);
    FHandlers = std::move(AHandlers);
    SetMaxSessions(FConfig.MaxSessions);
    if (!FListener.Listen(FConfig.Port, FConfig.BindAddress, FConfig.Backlog)) {
        AError = FListener.LastErrorText();
        return false;
    }
    // Clears a wake-up left from an earlier run before the accept thread starts waiting on it.
    FWake.Reset();
    std::lock_guard<std::mutex> g(FLock);
    FStopping = false;
    FListening = true;
    FPort = FListener.Port();
    FAcceptThread = std::thread([this] {
        try {
            AcceptLoop();
        } catch (...) {
        }
    });
    return true;
}

// Must not run on the accept thread or a session's thread, since it joins them. The accept thread
// goes first, so no session can be added once DisconnectAll takes its list; ReapEnded(true) then
// waits for those that had already left FLive.
void TSessionHost::Stop()
{
    std::thread accept;
    {
        std::lock_guard<std::mutex> g(FLock);
        FStopping = true;
        FListening = false;
        FPort = 0;
        accept = std::move(FAcceptThread);
    }
    FWake.Signal();
    if (accept.joinable())
        accept.join();
    FListener.Close();
    DisconnectAll();
    ReapEnded(true);
    FWake.Reset();
}

void TSessionHost::DisconnectAll()
{
    std::vector<TSessionPtr> sessions;
    {
        std::lock_guard<std::mutex> g(FLock);
        sessions = FLive;
        for (const TSessionPtr& s : sessions) {
            // Set under the same lock RunSession uses to look at it, so exactly one side calls
            // OnClose.
            s->FTakenByStopper = true;
            s->Close(TCloseReason::crStopped);
        }
    }
    for (const TSessionPtr& s : sessions) {
        std::thread t;
        {
            // The thread is moved out under the lock but joined outside it, because RunSession
            // needs FLock to finish.
            std::lock_guard<std::mutex> g(FLock);
            t = std::move(s->FThread);
        }
        if (t.joinable())
            t.join();
        {
            std::lock_guard<std::mutex> g(FLock);
            std::erase(FLive, s);
        }
        try {
            // The session's thread has ended by now, so this call on the stopping thread cannot
            // overlap OnTick or OnData.
            s->FProtocol->OnClose(*s, TCloseReason::crStopped);
        } catch (...) {
        }
        s->CloseSocket(false);
    }
}

bool TSessionHost::IsListening() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FListening;
}

std::uint16_t TSessionHost::Port() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FPort;
}

int TSessionHost::SessionCount() const
{
    std::lock_guard<std::mutex> g(FLock);
    return int(FLive.size());
}

// The copy holds shared pointers, so a session stays valid for the caller even after it has left
// the list, though it may be closing.
std::vector<TSessionPtr> TSessionHost::Sessions() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FLive;
}

void TSessionHost::SetMaxSessions(int AMax) noexcept
{
    FMaxSessions = std::max(AMax, 1);
}

void TSessionHost::AcceptLoop()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> g(FLock);
            if (FStopping)
                return;
        }
        // Each pass joins the sessions that have finished, so their threads and descriptors do not
        // pile up while the host runs.
        ReapEnded(false);
        Socket::TTcpSocket sock = FListener.Accept(Socket::TMs(FConfig.AcceptWaitMs), &FWake);
        if (!sock.IsOpen()) {
            // Woken by Stop or by a session that ended: the loop's top tells which.
            FWake.Reset();
            continue;
        }
        Admit(std::move(sock));
    }
}

// Picks the session whose last received data is oldest, or null when every one is busy, closing or
// has input waiting. FActivitySeq is a counter drawn on admission and on each receive: if A gets
// 1, B gets 2 and A then receives (3), B is taken. The caller holds FLock.
TSessionPtr TSessionHost::TakeIdlestLocked()
{
    auto idlest = FLive.end();
    for (auto it = FLive.begin(); it != FLive.end(); ++it) {
        TSession& s = **it;
        if (s.FBusy || s.FClosing)
            continue;
        // Bytes waiting to be read (or the peer's close) are no silence.
        if (s.FSocket.IsOpen()) {
            pollfd p{s.FSocket.Fd(), POLLIN, 0};
            if (::poll(&p, 1, 0) != 0)
                continue;
        }
        if (idlest == FLive.end() || s.FActivitySeq < (*idlest)->FActivitySeq)
            idlest = it;
    }
    if (idlest == FLive.end())
        return nullptr;
    TSessionPtr s = *idlest;
    FLive.erase(idlest);
    // Left to the reaper like a session that ended by itself; its thread says crEvicted.
    s->FInEnded = true;
    FEnded.push_back(s);
    s->Close(TCloseReason::crEvicted);
    return s;
}

// Admit appends to FLive, so the front was admitted first. Unlike TakeIdlestLocked this ignores
// activity and takes busy sessions too. The caller holds FLock.
TSessionPtr TSessionHost::TakeOldestLocked()
{
    if (FLive.empty())
        return nullptr;
    TSessionPtr s = FLive.front();
    FLive.erase(FLive.begin());
    if (!s->FInEnded) {
        s->FInEnded = true;
        FEnded.push_back(s);
    }
    s->Close(TCloseReason::crEvicted);
    return s;
}

void TSessionHost::Admit(Socket::TTcpSocket ASocket)
{
    std::string addr;
    std::uint16_t peerPort = 0;
    std::string label = ASocket.PeerEndpoint(addr, peerPort) ? addr + ":" + std::to_string(peerPort) : std::string();
    TSessionPtr evicted;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FStopping)
            return;
        // An evicted session leaves FLive at once and frees its place, even though its thread may
        // still be running OnClose.
        if (int(FLive.size()) >= FMaxSessions.load()) {
            if (FConfig.WhenFull == TFullPolicy::fpEvictIdlest)
                evicted = TakeIdlestLocked();
            else if (FConfig.WhenFull == TFullPolicy::fpEvictOldest)
                evicted = TakeOldestLocked();
            if (!evicted) {
                if (!FConfig.RefusalText.empty()) {
                    ASocket.SetSendTimeout(Socket::TMs(200));
                    ASocket.SendAll(FConfig.RefusalText.data(), FConfig.RefusalText.size());
                }
                return; // the socket closes here
            }
        }
    }
    // The session that made room says so before the newcomer's first word.
    if (evicted && FHandlers.OnEvicted) {
        try {
            FHandlers.OnEvicted(*evicted, label);
        } catch (...) {
        }
    }
    if (FConfig.SendBufferBytes > 0) {
        const int bytes = FConfig.SendBufferBytes;
        ::setsockopt(ASocket.Fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    TSessionPtr s(new TSession());
    s->FId = ++FNextId;
    s->FPeerLabel = std::move(label);
    s->FOpenedMs = Now();
    s->FSocket = std::move(ASocket);
    s->FClock = FConfig.Clock;
    s->FSendTimeoutMs = FConfig.SendTimeoutMs;
    s->FSendQueueLimit = FConfig.SendQueueLimit;
    s->FSendPauseBytes = FConfig.SendPauseBytes;
    s->FActivitySeq = ++FActivitySeq;
    try {
        if (FHandlers.MakeProtocol)
            s->FProtocol = FHandlers.MakeProtocol(*s);
    } catch (...) {
    }
    // A handler that is missing, throws or returns null drops the connection here, before it was
    // ever listed.
    if (!s->FProtocol)
        return;
    // The session joins the list and gets its thread in one locked step, so
    // DisconnectAll never meets a session without its thread.
    std::lock_guard<std::mutex> g(FLock);
    // Looked at again because the lock was free while the handlers ran and Stop may have begun.
    if (FStopping)
        return;
    FLive.push_back(s);
    // The lambda's own copy of the pointer keeps the session alive until its thread returns.
    s->FThread = std::thread([this, s] { RunSession(s); });
}

void TSessionHost::RunSession(const TSessionPtr& S)
{
    S->FThreadId = std::this_thread::get_id();
    TCloseReason reason = TCloseReason::crError;
    try {
        reason = ServeSession(*S);
    } catch (...) {
        S->Close(TCloseReason::crError);
    }
    // A recorded reason outranks what the loop noticed: an eviction shuts the socket down, which
    // can read as crPeerClosed, yet OnClose must get crEvicted.
    if (S->FClosing)
        reason = S->ClosedReason();
    bool taken = false;
    {
        // One locked step: a session that Stop took over is closed by Stop.
        std::lock_guard<std::mutex> g(FLock);
        taken = S->FTakenByStopper;
        if (!taken) {
            std::erase(FLive, S);
            if (!S->FInEnded) {
                S->FInEnded = true;
                FEnded.push_back(S);
            }
        }
    }
    if (!taken) {
        try {
            S->FProtocol->OnClose(*S, reason);
        } catch (...) {
        }
        // The peer sees the end at once; the descriptor is closed when the thread is joined.
        S->CloseSocket(true);
    }
    // Set after OnClose, so the accept thread joins only sessions that are done and does not wait
    // on a slow handler. The wake-up makes it reap promptly.
    S->FFinished = true;
    FWake.Signal();
}

TCloseReason TSessionHost::ServeSession(TSession& S)
{
    S.FProtocol->OnOpen(S);
    std::vector<char> buffer(FConfig.ReceiveBufferSize);
    // Silence counts from the accept, not from when this thread first ran: under load
    // a session's thread can start long after the host admitted it.
    std::uint64_t lastByte = S.FOpenedMs;
    std::uint64_t lineStart = 0; // when the partial unit began; 0: none
    // Zero or a negative setting turns the limit off.
    const auto idleMs = std::uint64_t(std::max(FConfig.IdleTimeoutMs, 0));
    const auto lineMs = std::uint64_t(std::max(FConfig.LineTimeoutMs, 0));
    for (;;) {
        if (S.FClosing)
            return S.ClosedReason();
        const std::uint64_t now = Now();
        // The comparison before the subtraction keeps the unsigned difference from wrapping to a
        // huge value when the clock reads earlier than the stored time.
        if (idleMs && now >= lastByte && now - lastByte >= idleMs)
            return TCloseReason::crIdle;
        // Measured from the first bytes of an unfinished unit, and later bytes do not restart it.
        // With a limit of 5000, a unit begun at 1000 runs out at 6000 even if more arrived at
        // 4000.
        if (lineMs && lineStart && now >= lineStart && now - lineStart >= lineMs)
            return TCloseReason::crLineTimeout;
        if (const std::uint64_t d = S.FDeadline; d && now >= d)
            return TCloseReason::crDeadline;
        S.FProtocol->OnTick(S, now);
        if (S.FClosing)
            return S.ClosedReason();
        // Read without the lock to skip it when nothing is queued. Bytes a foreign Send leaves
        // queued after this signal FWake, so the wait below ends and the next pass sees them.
        const std::size_t queued = S.FQueued;
        if (queued) {
            std::lock_guard<std::mutex> g(S.FSendLock);
            if (!S.FlushLocked(now))
                return TCloseReason::crBroken;
            if (S.FQueued && now - S.FLastMoved >= std::uint64_t(S.FSendTimeoutMs))
                return TCloseReason::crSendStalled;
        }
        // A peer that does not collect its replies is not read from until the queue falls below
        // the mark, which keeps its requests from adding more output.
        const bool reading = S.FQueued < S.FSendPauseBytes;
        const short events = short((reading ? POLLIN : 0) | (S.FQueued ? POLLOUT : 0));
        int err = 0;
        short revents = 0;
        // The slice bounds the wait, so time limits and OnTick are looked at even on a silent
        // connection.
        const TWaitResult w = Socket::PollWithWake(S.FSocket.Fd(), events, FConfig.WaitSliceMs, &S.FWake, err, &revents);
        if (w == TWaitResult::wrWoken) {
            S.FWake.Reset();
            continue;
        }
        if (w == TWaitResult::wrTimeout)
            continue;
        if (w == TWaitResult::wrError)
            return TCloseReason::crBroken;
        if (!reading) {
            if (revents & (POLLERR | POLLHUP | POLLNVAL))
                return TCloseReason::crBroken;
            continue; // the flush at the loop's top sends what now fits
        }
        if (!(revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)))
            continue;
        const std::ptrdiff_t n = S.FSocket.Receive(buffer.data(), buffer.size());
        if (n == 0)
            return TCloseReason::crPeerClosed;
        if (n < 0) {
            const int e = S.FSocket.LastRecvError();
            if (e == EAGAIN || e == EWOULDBLOCK)
                continue;
            return TCloseReason::crBroken;
        }
        // Taken afresh because "now" dates from before the wait.
        lastByte = Now();
        S.FActivitySeq = ++FActivitySeq;
        const TDataResult r = S.FProtocol->OnData(S, std::span<const char>(buffer.data(), std::size_t(n)));
        if (r == TDataResult::drClose) {
            // What the protocol queued last (a reply, an error line) still goes out.
            if (!S.FClosing)
                S.DrainTo(0);
            return S.FClosing ? S.ClosedReason() : TCloseReason::crProtocol;
        }
        if (r == TDataResult::drComplete)
            lineStart = 0;
        else if (lineStart == 0)
            lineStart = lastByte;
    }
}

// Joins ended sessions and closes their sockets. With AAll false it takes just those that set
// FFinished, so the accept thread is hardly held up; with true it waits for all of them.
void TSessionHost::ReapEnded(bool AAll)
{
    std::vector<TSessionPtr> done;
    {
        std::lock_guard<std::mutex> g(FLock);
        for (auto it = FEnded.begin(); it != FEnded.end();) {
            if (AAll || (*it)->FFinished) {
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
            t = std::move(s->FThread);
        }
        if (t.joinable())
            t.join();
        // Closed only after the join, so the descriptor number cannot be reused while the
        // session's thread might still poll it.
        s->CloseSocket(false);
    }
}

} // namespace Base::SessionHost
