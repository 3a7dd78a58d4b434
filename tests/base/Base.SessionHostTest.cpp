// The session host over loopback sockets: a small line-echo protocol on it,
// flooded, never read, left, killed, capped and left silent.
#include "Base.SessionHost.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Base::SessionHost;
using namespace std::chrono_literals;
using Base::Socket::TTcpSocket;
using Base::Socket::TWaitResult;

namespace {

// What the sessions did, for the test thread to wait on.
struct TJournal
{
    // Guards Closed, Evicted and Opened, which the host's threads write while the test thread
    // reads them.
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<TCloseReason> Closed;
    std::vector<std::string> Evicted;
    int Opened = 0;

    // The lock is released before the notification, so a woken waiter does not run straight into a
    // held lock.
    void Add(TCloseReason AReason)
    {
        {
            std::lock_guard<std::mutex> g(Lock);
            Closed.push_back(AReason);
        }
        Changed.notify_all();
    }
    // Returns at once when enough sessions have already closed, so a close that came before the
    // call is not missed. False means the time ran out; with a time-out of 0 it only looks.
    bool WaitClosed(std::size_t ACount, std::chrono::milliseconds ATimeout = 10s)
    {
        std::unique_lock<std::mutex> g(Lock);
        return Changed.wait_for(g, ATimeout, [&] { return Closed.size() >= ACount; });
    }
    // A copy, so that the caller can go through it without the lock while further sessions close.
    std::vector<TCloseReason> ClosedCopy()
    {
        std::lock_guard<std::mutex> g(Lock);
        return Closed;
    }
};

// "text\n" is answered "echo:text\n"; "flood N\n" sends N blocks of 1 KiB from the
// session's thread; "quit\n" is answered "bye\n" and ends the session; "busy\n"
// marks the session busy.
class TEchoProtocol : public ISessionProtocol
{
public:
    // Only a reference is kept: the journal must outlive every session.
    explicit TEchoProtocol(TJournal& AJournal) : FJournal(AJournal) {}

    void OnOpen(TSession&) override
    {
        // Changed is not notified for an opening, so a test that waits for Opened has to poll.
        std::lock_guard<std::mutex> g(FJournal.Lock);
        ++FJournal.Opened;
    }
    TDataResult OnData(TSession& ASession, std::span<const char> AData) override
    {
        // Data comes in pieces that need not match lines, so it is gathered here and cut at each
        // line feed. After "a\nb\nc" two replies are sent and "c" stays behind with drPartial; a
        // later "d\n" completes it to "cd".
        FPending.append(AData.data(), AData.size());
        for (std::size_t lf; (lf = FPending.find('\n')) != std::string::npos;) {
            const std::string line = FPending.substr(0, lf);
            FPending.erase(0, lf + 1);
            // Closing by result lets the queued "bye" still go out. Lines after "quit" are not
            // looked at.
            if (line == "quit") {
                ASession.Send(std::string_view("bye\n"));
                return TDataResult::drClose;
            }
            if (line == "busy") {
                // No reply is sent, so a client cannot wait for one. The mark is never cleared,
                // and later lines are still answered.
                ASession.SetBusy(true);
                continue;
            }
            if (line.rfind("flood ", 0) == 0) {
                const std::string block(1024, 'x');
                // A false from Send means the session takes no more data, so the rest of the flood
                // is given up.
                for (int i = std::stoi(line.substr(6)); i > 0; --i)
                    if (!ASession.Send(std::string_view(block)))
                        return TDataResult::drClose;
                continue;
            }
            if (!ASession.Send("echo:" + line + "\n"))
                return TDataResult::drClose;
        }
        // Tells the host whether the start of an unfinished line is being held.
        return FPending.empty() ? TDataResult::drComplete : TDataResult::drPartial;
    }
    void OnClose(TSession&, TCloseReason AReason) override { FJournal.Add(AReason); }

private:
    TJournal& FJournal;
    std::string FPending;
};

// A client that reads lines as they come.
class TClient
{
public:
    bool Connect(std::uint16_t APort) { return FSock.Connect("127.0.0.1", APort, 2000ms); }
    bool Send(const std::string& AText) { return FSock.SendAll(AText.data(), AText.size()); }
    // Reads until ACount line feeds have come (or the time-out, or the end).
    std::string ReadLines(int ACount, std::chrono::milliseconds ATimeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        // Counts what FIn already holds, so lines left from an earlier read are used before the
        // socket is touched. The 20 ms waits let the loop look at its deadline again.
        while (std::count(FIn.begin(), FIn.end(), '\n') < ACount && std::chrono::steady_clock::now() < end) {
            if (FSock.WaitReadable(20ms) != TWaitResult::wrReady)
                continue;
            char buf[4096];
            const std::ptrdiff_t n = FSock.Receive(buf, sizeof buf);
            // The end of the connection or an error stops the reading, but lines that came before
            // it are still handed out below.
            if (n <= 0)
                break;
            FIn.append(buf, std::size_t(n));
        }
        std::string out;
        // Takes at most ACount lines and leaves the rest in FIn for the next call. On a time-out
        // the result has fewer lines, and an unfinished line is never returned.
        for (int i = 0; i < ACount; ++i) {
            const std::size_t lf = FIn.find('\n');
            if (lf == std::string::npos)
                break;
            out += FIn.substr(0, lf + 1);
            FIn.erase(0, lf + 1);
        }
        return out;
    }
    // Returns the first line not yet read, so earlier replies must be read first or the answer
    // belongs to an older question.
    std::string Ask(const std::string& ALine)
    {
        Send(ALine + "\n");
        return ReadLines(1);
    }
    // True when the server closed the connection within ATimeout (what came before is read away).
    bool WaitClosed(std::chrono::milliseconds ATimeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (std::chrono::steady_clock::now() < end) {
            if (FSock.WaitReadable(20ms) != TWaitResult::wrReady)
                continue;
            char buf[65536];
            const std::ptrdiff_t n = FSock.Receive(buf, sizeof buf);
            // 0 is an orderly close, and an error other than EAGAIN, such as a reset, counts as
            // closed too. EAGAIN only means nothing was there after all.
            if (n == 0 || (n < 0 && FSock.LastRecvError() != EAGAIN))
                return true;
            if (n > 0)
                FIn.append(buf, std::size_t(n));
        }
        return false;
    }
    const std::string& Received() const { return FIn; }
    TTcpSocket& Socket() { return FSock; }

private:
    TTcpSocket FSock;
    std::string FIn;
};

class SessionHostTest : public ::testing::Test
{
protected:
    void Start(TSessionHostConfig AConfig = {})
    {
        // Real time plus Offset: a test moves the host an hour on by adding to Offset, without
        // sleeping. This replaces any clock in the caller's config.
        AConfig.Clock = [this] { return Base::Clock::MonotonicMs() + Offset.load(); };
        TSessionHostHandlers h;
        // Each session gets its own protocol object, and so its own unfinished line; the journal
        // is shared by all.
        h.MakeProtocol = [this](TSession&) { return std::make_unique<TEchoProtocol>(Journal); };
        h.OnEvicted = [this](TSession& AEvicted, const std::string& ANewcomer) {
            std::lock_guard<std::mutex> g(Journal.Lock);
            Journal.Evicted.push_back(AEvicted.PeerLabel() + " for " + ANewcomer);
        };
        std::string why;
        ASSERT_TRUE(Host.Start(AConfig, std::move(h), why)) << why;
        // The tests set no port themselves, so the one the host listens on is read back after each
        // start.
        Port = Host.Port();
        ASSERT_GT(Port, 0);
    }
    // Polls, because sessions come and go on other threads. The count must be met exactly, and it
    // is read once more at the end, so a number passed only briefly may be missed.
    bool WaitSessions(int ACount, std::chrono::milliseconds ATimeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (Host.SessionCount() != ACount && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return Host.SessionCount() == ACount;
    }

    TJournal Journal;
    // Milliseconds added to the host's clock; atomic because the test thread changes it while the
    // host may be reading the clock.
    std::atomic<std::uint64_t> Offset{0};
    TSessionHost Host; // after what its sessions write into
    std::uint16_t Port = 0;
};

TEST_F(SessionHostTest, EchoesLinesAndEndsWhenAsked)
{
    Start();
    EXPECT_TRUE(Host.IsListening());
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    EXPECT_EQ(c.Ask("hello"), "echo:hello\n");
    // Two lines in one write and one line in two writes.
    c.Send("a\nb\nc");
    EXPECT_EQ(c.ReadLines(2), "echo:a\necho:b\n");
    c.Send("d\n");
    EXPECT_EQ(c.ReadLines(1), "echo:cd\n");
    ASSERT_TRUE(WaitSessions(1));
    // rfind from position 0 tests for a prefix; the port after the colon differs from run to run.
    EXPECT_EQ(Host.Sessions().front()->PeerLabel().rfind("127.0.0.1:", 0), 0u);
    // The reply queued last still goes out before the end.
    EXPECT_EQ(c.Ask("quit"), "bye\n");
    EXPECT_TRUE(c.WaitClosed());
    ASSERT_TRUE(Journal.WaitClosed(1));
    // The reason is the protocol's own drClose, although the client's socket is still open.
    EXPECT_EQ(Journal.ClosedCopy(), std::vector<TCloseReason>{TCloseReason::crProtocol});
    EXPECT_TRUE(WaitSessions(0));
}

TEST_F(SessionHostTest, EightClientsFloodingAreEachAnsweredInOrder)
{
    Start();
    constexpr int kLines = 2000;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            TClient c;
            if (!c.Connect(Port))
                return;
            // Pipelined in bursts of 100 lines, read back after each burst.
            for (int i = 0; i < kLines; i += 100) {
                // The expected text is built in sending order, so one comparison finds lost,
                // changed and swapped replies.
                std::string burst, expect;
                for (int k = i; k < i + 100; ++k) {
                    burst += std::to_string(t) + "-" + std::to_string(k) + "\n";
                    expect += "echo:" + std::to_string(t) + "-" + std::to_string(k) + "\n";
                }
                c.Send(burst);
                if (c.ReadLines(100) == expect)
                    good += 100;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Only whole bursts count: 8 clients with 20 bursts of 100 lines give 16000, and one wrong
    // line costs its burst's 100.
    EXPECT_EQ(good.load(), 8 * kLines);
    ASSERT_TRUE(Journal.WaitClosed(8));
    // Each client's socket closes when its thread ends, which the host must see as an orderly
    // close.
    for (const TCloseReason r : Journal.ClosedCopy())
        EXPECT_EQ(r, TCloseReason::crPeerClosed);
}

TEST_F(SessionHostTest, PeerThatNeverReadsIsDroppedWhileOthersAreServed)
{
    TSessionHostConfig cfg;
    cfg.SendTimeoutMs = 300;
    Start(cfg);
    TClient stuck;
    // A small receive buffer, so that the client's kernel takes in little of the flood and the
    // sender stalls early.
    int rcv = 4096;
    ASSERT_TRUE(stuck.Connect(Port));
    ::setsockopt(stuck.Socket().Fd(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    // 64 MiB of replies that it never reads: far more than the kernel's buffers.
    stuck.Send("flood 65536\n");
    TClient other;
    ASSERT_TRUE(other.Connect(Port));
    // Answered while the first session is still sending or stuck, so one peer must not hold up
    // another.
    EXPECT_EQ(other.Ask("still here"), "echo:still here\n");
    ASSERT_TRUE(Journal.WaitClosed(1));
    EXPECT_EQ(Journal.ClosedCopy().front(), TCloseReason::crSendStalled);
    // Only the stalled session is gone; the other one stays and is asked again below.
    EXPECT_TRUE(WaitSessions(1));
    EXPECT_EQ(other.Ask("after"), "echo:after\n");
}

TEST_F(SessionHostTest, SendsFromOtherThreadsNeverWaitAndAreBounded)
{
    TSessionHostConfig cfg;
    cfg.SendQueueLimit = 64 * 1024;
    cfg.SendPauseBytes = 16 * 1024;
    cfg.SendTimeoutMs = 60000; // only the queue's bound can end it
    Start(cfg);
    TClient stuck;
    ASSERT_TRUE(stuck.Connect(Port));
    ASSERT_TRUE(WaitSessions(1));
    // The test thread sends through this pointer itself, so these calls do not come from the
    // session's own thread.
    const TSessionPtr s = Host.Sessions().front();
    const std::string block(1000, 'n');
    std::size_t maxQueued = 0;
    int accepted = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // Ends at the first refused block. The count of 100000 is only a stop for a queue that would
    // never refuse.
    while (s->Send(std::string_view(block)) && accepted < 100000) {
        ++accepted;
        maxQueued = std::max(maxQueued, s->QueuedBytes());
    }
    // Far below the 60 s send time-out, so a Send that waited for the peer would show here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    // The refusal must come from a queue that filled up, not from a session that took nothing at
    // all.
    EXPECT_GT(accepted, 10);
    EXPECT_LE(maxQueued, cfg.SendQueueLimit);
    ASSERT_TRUE(Journal.WaitClosed(1));
    EXPECT_EQ(Journal.ClosedCopy().front(), TCloseReason::crSendOverflow);
    EXPECT_TRUE(stuck.WaitClosed());
}

// A client that goes away in the middle of a line, by an orderly close or a reset
// (as the kernel does for a killed process with unread data): its session ends, is
// reaped, and the host serves on.
TEST_F(SessionHostTest, DyingClientsAreReapedAndTheHostServesOn)
{
    Start();
    constexpr int kClients = 40;
    for (int i = 0; i < kClients; ++i) {
        // A raw descriptor, so the reset ones can close without a FIN first.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(Port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(::send(fd, "half a li", 9, 0), 9);
        const auto end = std::chrono::steady_clock::now() + 5s;
        // The session must be open before the socket closes. Clients come one at a time, so after
        // client i exactly i + 1 sessions have been opened.
        for (;;) {
            {
                std::lock_guard<std::mutex> g(Journal.Lock);
                if (Journal.Opened == i + 1)
                    break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), end);
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(2ms); // the partial line has been read
        if (i % 2) {
            // Lingering on with a time of 0 makes close send a reset instead of a FIN. Odd clients
            // do this, so of the 40 sessions 20 end as crBroken and 20 as crPeerClosed.
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
    }
    ASSERT_TRUE(Journal.WaitClosed(kClients));
    ASSERT_TRUE(WaitSessions(0));
    const auto closed = Journal.ClosedCopy();
    EXPECT_EQ(std::count(closed.begin(), closed.end(), TCloseReason::crPeerClosed), kClients / 2);
    EXPECT_EQ(std::count(closed.begin(), closed.end(), TCloseReason::crBroken), kClients / 2);
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    EXPECT_EQ(c.Ask("x"), "echo:x\n");
}

TEST_F(SessionHostTest, CapRefusesWithItsTextAndAdmitsOnceASessionLeaves)
{
    TSessionHostConfig cfg;
    cfg.MaxSessions = 2;
    cfg.RefusalText = "FULL\n";
    Start(cfg);
    // Held by pointer so that reset() can close this one connection in the middle of the test.
    auto a = std::make_unique<TClient>();
    TClient b;
    ASSERT_TRUE(a->Connect(Port));
    ASSERT_TRUE(b.Connect(Port));
    // A connect succeeds in the kernel before the host has taken the client in, so both places
    // must be seen filled before the third client comes.
    ASSERT_TRUE(WaitSessions(2));
    TClient refused;
    // The refused client does connect; the refusal is the text it reads, followed by the close.
    ASSERT_TRUE(refused.Connect(Port));
    EXPECT_EQ(refused.ReadLines(1), "FULL\n");
    EXPECT_TRUE(refused.WaitClosed());
    EXPECT_EQ(Host.SessionCount(), 2);
    a.reset();
    // Without this wait the next client could arrive before the place is free and be refused.
    ASSERT_TRUE(WaitSessions(1));
    TClient late;
    ASSERT_TRUE(late.Connect(Port));
    EXPECT_EQ(late.Ask("in"), "echo:in\n");
    // A lowered cap holds for the next client.
    Host.SetMaxSessions(1);
    // Two sessions are still in, already above the new cap of 1, so this client is refused.
    TClient over;
    ASSERT_TRUE(over.Connect(Port));
    EXPECT_EQ(over.ReadLines(1), "FULL\n");
}

TEST_F(SessionHostTest, FullHostEvictsTheLongestSilentSessionThatIsNotBusy)
{
    TSessionHostConfig cfg;
    cfg.MaxSessions = 3;
    cfg.WhenFull = TFullPolicy::fpEvictIdlest;
    Start(cfg);
    TClient busy, first, second;
    ASSERT_TRUE(busy.Connect(Port));
    // Each client waits for its reply before the next one connects, which fixes the order in which
    // they fell silent.
    EXPECT_EQ(busy.Ask("x"), "echo:x\n");
    busy.Send("busy\n");
    ASSERT_TRUE(first.Connect(Port));
    EXPECT_EQ(first.Ask("1"), "echo:1\n");
    ASSERT_TRUE(second.Connect(Port));
    EXPECT_EQ(second.Ask("2"), "echo:2\n");
    // The busy one is silent longest, but answering: the first one makes room.
    TClient newcomer;
    ASSERT_TRUE(newcomer.Connect(Port));
    EXPECT_EQ(newcomer.Ask("new"), "echo:new\n");
    EXPECT_TRUE(first.WaitClosed());
    ASSERT_TRUE(Journal.WaitClosed(1));
    EXPECT_EQ(Journal.ClosedCopy().front(), TCloseReason::crEvicted);
    {
        std::lock_guard<std::mutex> g(Journal.Lock);
        ASSERT_EQ(Journal.Evicted.size(), 1u);
        EXPECT_NE(Journal.Evicted[0].find(" for 127.0.0.1:"), std::string::npos);
    }
    // The busy session and the younger one must both have been left alone.
    EXPECT_EQ(busy.Ask("y"), "echo:y\n");
    EXPECT_EQ(second.Ask("z"), "echo:z\n");
}

TEST_F(SessionHostTest, EvictOldestLetsTheNewestInEvenOverABusyOrTalkingSession)
{
    TSessionHostConfig cfg;
    cfg.MaxSessions = 1;
    cfg.WhenFull = TFullPolicy::fpEvictOldest;
    Start(cfg);
    TClient old;
    ASSERT_TRUE(old.Connect(Port));
    EXPECT_EQ(old.Ask("x"), "echo:x\n");
    old.Send("busy\n");
    ASSERT_TRUE(old.Send("unread\n")); // bytes waiting are no reason to stay either
    TClient newest;
    ASSERT_TRUE(newest.Connect(Port));
    // The reply proves that the newcomer got a real session, not just a connection.
    EXPECT_EQ(newest.Ask("new"), "echo:new\n");
    // Any reply still under way to the old client is read away before its close is seen.
    EXPECT_TRUE(old.WaitClosed());
    ASSERT_TRUE(Journal.WaitClosed(1));
    EXPECT_EQ(Journal.ClosedCopy().front(), TCloseReason::crEvicted);
    EXPECT_EQ(Host.SessionCount(), 1);
}

TEST_F(SessionHostTest, IdleAndLineTimeOutsFollowTheInjectedClock)
{
    TSessionHostConfig cfg;
    cfg.IdleTimeoutMs = 60000;
    cfg.LineTimeoutMs = 5000;
    cfg.WaitSliceMs = 20;
    Start(cfg);
    TClient silent, partial, talker;
    ASSERT_TRUE(silent.Connect(Port));
    ASSERT_TRUE(partial.Connect(Port));
    ASSERT_TRUE(talker.Connect(Port));
    partial.Send("no line feed");
    EXPECT_EQ(talker.Ask("t"), "echo:t\n");
    ASSERT_TRUE(WaitSessions(3));
    std::this_thread::sleep_for(100ms); // the partial line has been read
    // Past the 5 s line limit but far below the 60 s idle limit, so only the client with the
    // unfinished line goes.
    Offset += 5500;
    EXPECT_TRUE(partial.WaitClosed());
    ASSERT_TRUE(Journal.WaitClosed(1));
    EXPECT_EQ(Journal.ClosedCopy().front(), TCloseReason::crLineTimeout);
    // This line starts the talker's silence anew at 5.5 s; without it the next jump would put the
    // talker over the idle limit as well.
    EXPECT_EQ(talker.Ask("t"), "echo:t\n");
    Offset += 56000; // 61.5 s after the silent one's connect, 56 s after the talker's line
    EXPECT_TRUE(silent.WaitClosed());
    ASSERT_TRUE(Journal.WaitClosed(2));
    EXPECT_EQ(Journal.ClosedCopy().back(), TCloseReason::crIdle);
    EXPECT_EQ(talker.Ask("still"), "echo:still\n");
    EXPECT_EQ(Host.SessionCount(), 1);
}

TEST_F(SessionHostTest, StopEndsEverySessionAlsoOneBlockedOnAStuckPeer)
{
    TSessionHostConfig cfg;
    // So long that only Stop, not the send time-out, can free the blocked session within the
    // test's 2 s.
    cfg.SendTimeoutMs = 60000;
    Start(cfg);
    TClient stuck, idle;
    ASSERT_TRUE(stuck.Connect(Port));
    ASSERT_TRUE(idle.Connect(Port));
    stuck.Send("flood 65536\n"); // its thread now waits in Send for room
    ASSERT_TRUE(WaitSessions(2));
    // Gives the flood time to fill the queue, so that its thread is really waiting when Stop
    // comes.
    std::this_thread::sleep_for(200ms);
    const auto t0 = std::chrono::steady_clock::now();
    Host.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_FALSE(Host.IsListening());
    EXPECT_EQ(Host.SessionCount(), 0);
    // No waiting allowed: both OnClose calls must have happened before Stop returned.
    ASSERT_TRUE(Journal.WaitClosed(2, 0ms));
    for (const TCloseReason r : Journal.ClosedCopy())
        EXPECT_EQ(r, TCloseReason::crStopped);
    EXPECT_TRUE(idle.WaitClosed());
    // And it starts again.
    Start(cfg);
    // Start has read the port again, so this client reaches the host as it listens now.
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    EXPECT_EQ(c.Ask("again"), "echo:again\n");
}

TEST(SessionHostBind, BindsLoopbackUnlessTold)
{
    TSessionHostConfig cfg;
    EXPECT_EQ(cfg.BindAddress, "127.0.0.1");
    TSessionHost host;
    TSessionHostHandlers h;
    // Never asked for a protocol, since neither start below gets as far as listening.
    h.MakeProtocol = [](TSession&) -> std::unique_ptr<ISessionProtocol> { return nullptr; };
    std::string why;
    cfg.BindAddress = "192.0.2.1"; // not an address of this machine
    // The handlers are passed without a move, so the second start on the same host still has them.
    EXPECT_FALSE(host.Start(cfg, h, why));
    EXPECT_EQ(why, "Cannot assign requested address");
    cfg.BindAddress = "not an address";
    EXPECT_FALSE(host.Start(cfg, h, why));
    EXPECT_EQ(why, "Invalid argument");
}

} // namespace
