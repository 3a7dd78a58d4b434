// The rigctld server over loopback sockets: listener, sessions, limits, the
// snapshot copy, PTT safety, the traffic log and bad input.
#include "Gateways.TestSupport.h"
#include "Service.Rigctld.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <sys/socket.h>
#include <random>
#include <thread>
#include <vector>

using namespace Service::Rigctld;
using namespace Model::Rigctld;
using namespace Model::RigControl;
using namespace GatewaysTest;
using Support::PumpUntil;

namespace {

// Steady milliseconds plus what the test has moved on.
struct TTestClock
{
    std::shared_ptr<std::atomic<std::uint64_t>> Offset = std::make_shared<std::atomic<std::uint64_t>>(0);
    TRigctldClock Fn() const
    {
        auto o = Offset;
        return [o] {
            return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count()) +
                   o->load();
        };
    }
    void Advance(std::uint64_t AMs) const { *Offset += AMs; }
};

class RigctldServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRigctldConfig c;
        c.Port = 0; // a free port; tests never collide
        Server.SetConfig(c);
        Server.SetOnTrafficLog([this](const QString& l) { Log.append(l); });
        Server.SetOnStateChanged([this] { ++StateEvents; });
        Server.SetOnDispatchCommand([this](const TRigctldControlCommand& c) { Dispatched.push_back(Describe(c)); });
        TRigSnapshot s = TRigSnapshot::CreateDefault();
        s.State = rcsConnected;
        s.RigModel = QStringLiteral("TS-590 Test");
        s.CustomCatFamily = ccfKenwoodAscii;
        Server.UpdateRigSnapshot(s);
    }
    void StartServer()
    {
        QString msg;
        ASSERT_TRUE(Server.Start(msg)) << msg.toStdString();
        Port = Server.BoundPort();
        ASSERT_GT(Port, 0);
    }
    // The log lines without their time stamps.
    QStringList Texts() const
    {
        QStringList out;
        for (const QString& l : Log)
            out.append(l.mid(14));
        return out;
    }
    bool HasLog(const QString& AText) const { return Texts().contains(AText); }
    int Clients() const { return Server.GetStats().ConnectedClients; }

    TTestClock Clock;
    QStringList Log;
    int StateEvents = 0;
    std::vector<std::string> Dispatched;
    // After what its callbacks fill, so it is stopped (and a held PTT released into
    // them) before they go.
    TRigctldServer Server{Clock.Fn()};
    int Port = 0;
};

TEST_F(RigctldServerTest, StartsOnAFreePortAndAnswersLines)
{
    StartServer();
    EXPECT_EQ(Texts().value(0), QStringLiteral("[SERVER] Listening on Hamlib rigctld active on 127.0.0.1:%1").arg(Port));
    EXPECT_TRUE(Log.value(0).contains(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  \\["))));
    EXPECT_EQ(StateEvents, 1);

    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    // CR LF, LF alone, a carriage return inside, several commands in one segment.
    c.Send("f\r\nv\n\r\nt\r\r\n");
    EXPECT_EQ(c.ReadLines(3), QStringLiteral("14074000\nVFOA\n0\n"));
    // One command split over two segments is processed when its line feed arrives.
    c.Send("F 1407");
    EXPECT_EQ(c.ReadLines(1, 300ms), QString());
    c.Send("6000\n");
    EXPECT_EQ(c.ReadLines(1), QStringLiteral("RPRT 0\n"));
    // Blank lines get no reply and are not counted.
    c.Send("   \n\n");
    EXPECT_EQ(c.Ask(QStringLiteral("f")), QStringLiteral("14076000\n"));
    EXPECT_EQ(Server.GetStats().TotalCommandsProcessed, 5);

    ASSERT_TRUE(PumpUntil([&] { return !Dispatched.empty(); }));
    EXPECT_EQ(Dispatched, std::vector<std::string>{"rakSetFreqA f=14076000"});
    ASSERT_TRUE(PumpUntil([&] { return Log.size() >= 12; }));
    const QString peer = Server.GetConnectedClientPeers().value(0);
    EXPECT_TRUE(peer.startsWith(QStringLiteral("127.0.0.1:"))) << peer.toStdString();
    EXPECT_TRUE(HasLog(QStringLiteral("[CONNECT] %1").arg(peer)));
    EXPECT_TRUE(HasLog(QStringLiteral("[%1 >>] F 14076000").arg(peer)));
    // The logged reply keeps the bar of its final line feed.
    EXPECT_TRUE(HasLog(QStringLiteral("[%1 <<] RPRT 0 |").arg(peer)));

    c.Close();
    ASSERT_TRUE(PumpUntil([&] { return HasLog(QStringLiteral("[DISCONNECT] %1").arg(peer)); }));
    EXPECT_EQ(Clients(), 0);
}

TEST_F(RigctldServerTest, ClientLimitRefusesWithTheResultLine)
{
    StartServer();
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TClient>());
        ASSERT_TRUE(clients.back()->Connect(Port));
        ASSERT_EQ(clients.back()->Ask(QStringLiteral("t")), QStringLiteral("0\n"));
    }
    TClient ninth;
    ASSERT_TRUE(ninth.Connect(Port));
    EXPECT_EQ(ninth.ReadLines(1), QStringLiteral("RPRT -11\n"));
    EXPECT_TRUE(ninth.WaitClosed());
    for (auto& c : clients)
        EXPECT_EQ(c->Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));

    clients.front()->Close();
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 7; }));
    TClient late;
    ASSERT_TRUE(late.Connect(Port));
    EXPECT_EQ(late.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
}

TEST_F(RigctldServerTest, OverlongLineIsDroppedWholeWithAnError)
{
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    // Its tail alone would be a command that tunes the rig.
    c.Send(QByteArray(20000, ' ') + "F 7000000\nf\n");
    EXPECT_EQ(c.ReadLines(2), QStringLiteral("RPRT -1\n14074000\n"));
    // Arriving in pieces, the error comes once the limit is passed; the rest of
    // the line up to its line feed is dropped too.
    for (int i = 0; i < 12; ++i)
        c.Send(QByteArray(2000, 'F'));
    EXPECT_EQ(c.ReadLines(1), QStringLiteral("RPRT -1\n"));
    c.Send(QByteArray(3000, ' ') + "F 7000000\nv\n");
    EXPECT_EQ(c.ReadLines(1), QStringLiteral("VFOA\n"));
    // Exactly the limit is still a line.
    const QByteArray atLimit = QByteArray(kPendingLimit - 1, ' ') + "f\n";
    c.Send(atLimit);
    EXPECT_EQ(c.ReadLines(1), QStringLiteral("14074000\n"));
    PumpUntil([&] { return !Dispatched.empty(); }, 300ms);
    EXPECT_TRUE(Dispatched.empty());
}

TEST_F(RigctldServerTest, ClientLeavingKeyedReleasesThePtt)
{
    StartServer();
    TClient keyed, released;
    ASSERT_TRUE(keyed.Connect(Port));
    ASSERT_TRUE(released.Connect(Port));
    EXPECT_EQ(keyed.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
    EXPECT_EQ(released.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
    EXPECT_EQ(released.Ask(QStringLiteral("T 0")), QStringLiteral("RPRT 0\n"));
    ASSERT_TRUE(PumpUntil([&] { return Server.GetConnectedClientPeers().size() == 2; }));
    const QStringList peers = Server.GetConnectedClientPeers();

    released.Close();
    ASSERT_TRUE(PumpUntil([&] { return HasLog(QStringLiteral("[DISCONNECT] %1").arg(peers[1])); }));
    keyed.Close();
    ASSERT_TRUE(PumpUntil([&] {
        return HasLog(QStringLiteral("[SAFETY] Client %1 disconnected while TX active -> Auto-dropped PTT to RX")
                          .arg(peers[0]));
    }));
    // The three writes waited together: the latest of them is what the rig got.
    ASSERT_TRUE(PumpUntil([&] { return Dispatched.size() == 2; }));
    EXPECT_EQ(Dispatched, (std::vector<std::string>{"rakSetPtt", "rakSetPtt"}));
    EXPECT_FALSE(Server.GetSnapshot().IsTransmitting);
}

TEST_F(RigctldServerTest, DropClientsReleasesPttOnceMore)
{
    StartServer();
    TClient keyed, idle;
    ASSERT_TRUE(keyed.Connect(Port));
    ASSERT_TRUE(idle.Connect(Port));
    EXPECT_EQ(keyed.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
    EXPECT_EQ(idle.Ask(QStringLiteral("t")), QStringLiteral("1\n"));
    ASSERT_TRUE(PumpUntil([&] { return Dispatched.size() == 1; }));
    Dispatched.clear();
    Log.clear();

    Server.DisconnectAllClients();
    EXPECT_EQ(Clients(), 0);
    EXPECT_TRUE(keyed.WaitClosed());
    EXPECT_TRUE(idle.WaitClosed());
    EXPECT_EQ(Dispatched, (std::vector<std::string>{"rakSetPtt", "rakSetPtt"}));
    EXPECT_EQ(Texts().filter(QStringLiteral("[SAFETY]")).size(), 1);
    EXPECT_EQ(Texts().filter(QStringLiteral("[DISCONNECT]")).size(), 1);
    // Still listening.
    TClient again;
    ASSERT_TRUE(again.Connect(Port));
    EXPECT_EQ(again.Ask(QStringLiteral("t")), QStringLiteral("0\n"));
}

TEST_F(RigctldServerTest, ReadBackSurvivesAStaleSnapshot)
{
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    const TRigSnapshot stale = Server.GetSnapshot();
    // No events are run here, so the write stays queued to this thread.
    EXPECT_EQ(c.Ask(QStringLiteral("F 14225000")), QStringLiteral("RPRT 0\n"));
    TRigSnapshot older = stale;
    older.SignalDbOverS9 = -12;
    Server.UpdateRigSnapshot(older);
    EXPECT_EQ(c.Ask(QStringLiteral("f")), QStringLiteral("14225000\n"));
    EXPECT_EQ(Server.GetSnapshot().SignalDbOverS9, -12); // meters still follow

    ASSERT_TRUE(PumpUntil([&] { return Dispatched.size() == 1; }));
    Server.UpdateRigSnapshot(stale); // the write has run: the copy is replaced whole
    EXPECT_EQ(c.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
}

TEST_F(RigctldServerTest, BindFailureAndStopOfAnIdleServer)
{
    Platform::Socket::TTcpListener taken;
    ASSERT_TRUE(taken.Listen(0));
    TRigctldConfig c = Server.GetConfig();
    c.Port = taken.Port();
    Server.SetConfig(c);
    Log.clear();
    StateEvents = 0;
    Server.Stop(); // inactive: no log, no state event
    EXPECT_TRUE(Log.isEmpty());
    EXPECT_EQ(StateEvents, 0);

    QString msg;
    EXPECT_FALSE(Server.Start(msg));
    EXPECT_EQ(msg, QStringLiteral("Failed to bind rigctld TCP server on 127.0.0.1:%1 (Address already in use)")
                       .arg(taken.Port()));
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Server.GetStats().LastErrorText, msg);
    EXPECT_TRUE(Log.isEmpty());
    EXPECT_EQ(StateEvents, 1);

    c.Port = 0;
    c.BindAddress = QStringLiteral("  ");
    Server.SetConfig(c);
    EXPECT_EQ(Server.GetConfig().BindAddress, QStringLiteral("127.0.0.1"));
    StartServer();
    EXPECT_TRUE(Server.GetStats().LastErrorText.isEmpty());
}

TEST_F(RigctldServerTest, AnyAddressListensOnAllInterfaces)
{
    for (const char* any : {"0.0.0.0", "*", "ANY"}) {
        TRigctldConfig c = Server.GetConfig();
        c.BindAddress = QString::fromLatin1(any);
        Server.SetConfig(c);
        StartServer();
        TClient cl;
        ASSERT_TRUE(cl.Connect(Port)) << any;
        EXPECT_EQ(cl.Ask(QStringLiteral("v")), QStringLiteral("VFOA\n")) << any;
        Server.Stop();
    }
}

TEST_F(RigctldServerTest, RestartClosesClientsAndListensAgain)
{
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    EXPECT_EQ(c.Ask(QStringLiteral("t")), QStringLiteral("0\n"));
    QString msg;
    ASSERT_TRUE(Server.Start(msg));
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_TRUE(HasLog(QStringLiteral("[SERVER] Stopped")));
    TClient d;
    ASSERT_TRUE(d.Connect(Server.BoundPort()));
    EXPECT_EQ(d.Ask(QStringLiteral("t")), QStringLiteral("0\n"));
}

TEST_F(RigctldServerTest, LongRepliesAreShortenedInTheLogOnly)
{
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    const QString dump = c.Ask(QStringLiteral("\\dump_state"), 34);
    EXPECT_EQ(dump.count(u'\n'), 34);
    const QString expected = ShortenReplyForLog(dump);
    EXPECT_EQ(expected.size(), 140);
    EXPECT_TRUE(expected.endsWith(QStringLiteral("...")));
    EXPECT_TRUE(expected.startsWith(QStringLiteral("1 | 2 | 2 | 100000.000000")));
    ASSERT_TRUE(PumpUntil([&] { return Texts().filter(QStringLiteral("<<] ")).size() == 1; }));
    EXPECT_TRUE(Texts().filter(QStringLiteral("<<] ")).value(0).endsWith(expected));
}

TEST_F(RigctldServerTest, BinaryJunkKeepsTheServerUp)
{
    StartServer();
    TClient junk;
    ASSERT_TRUE(junk.Connect(Port));
    std::mt19937 rng(31);
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i) {
        const char b = char(rng() & 0xff);
        bytes.append(b == 'q' ? 'Q' : b); // a "q" starting a line would end the session
    }
    junk.Send(bytes);
    junk.Send("\nf\n");
    // Every line gets at most one reply; the last is the frequency.
    ASSERT_TRUE(PumpUntil([&] { return Texts().filter(QStringLiteral(">>] f")).size() >= 1; }, 10000ms));
    TClient other;
    ASSERT_TRUE(other.Connect(Port));
    EXPECT_EQ(other.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
}

TEST_F(RigctldServerTest, ClientThatNeverReadsIsDroppedAndOthersAreServed)
{
    StartServer();
    TClient stuck;
    ASSERT_TRUE(stuck.Connect(Port));
    int rcv = 4096;
    ::setsockopt(stuck.Socket().Fd(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    // Dump-state replies pile up until the server's send gives up.
    QByteArray many;
    for (int i = 0; i < 40000; ++i)
        many.append("1\n");
    stuck.Socket().SetSendTimeout(200ms);
    stuck.Send(many);
    TClient other;
    ASSERT_TRUE(other.Connect(Port));
    EXPECT_EQ(other.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
    // Filling the server's send buffer takes thousands of replies; under a sanitizer on a
    // busy machine that is many seconds before the send time-out can start.
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 1; }, 60000ms));
    EXPECT_EQ(other.Ask(QStringLiteral("t")), QStringLiteral("0\n"));
}

TEST_F(RigctldServerTest, HundredConnectCyclesLeaveNoSession)
{
    StartServer();
    const int cap = TRigctldConfig().MaxClients;
    const auto ended = [&] { return int(Texts().filter(QStringLiteral("[DISCONNECT]")).size()); };
    for (int i = 0; i < 100; ++i) {
        // A closed client holds its place under the cap until it has been accepted and
        // its session has read the end, which on a busy machine can come after the next
        // connect; a full server refusing it is the cap at work, not a leak. So at most
        // cap cycles are left unfinished at once, and the end shows none is left over.
        ASSERT_TRUE(PumpUntil([&] { return i - ended() < cap; })) << i;
        TClient c;
        ASSERT_TRUE(c.Connect(Port)) << i;
        if (i % 2 == 0) {
            EXPECT_EQ(c.Ask(QStringLiteral("f")), QStringLiteral("14074000\n")) << i;
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return Texts().filter(QStringLiteral("[DISCONNECT]")).size() == 100; }));
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    EXPECT_EQ(c.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
}

TEST_F(RigctldServerTest, EightClientsPollingAtOnce)
{
    StartServer();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            TClient c;
            if (!c.Connect(Port))
                return;
            for (int i = 0; i < 200; ++i)
                if (c.Ask(QStringLiteral("f")) == QStringLiteral("14074000\n"))
                    ++good;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 8 * 200);
    EXPECT_EQ(Server.GetStats().TotalCommandsProcessed, 8 * 200);
}

TEST_F(RigctldServerTest, DestroyedServerDropsQueuedDeliveries)
{
    auto server = std::make_unique<TRigctldServer>();
    TRigctldConfig c;
    c.Port = 0;
    server->SetConfig(c);
    int calls = 0;
    server->SetOnDispatchCommand([&](const TRigctldControlCommand&) { ++calls; });
    QString msg;
    ASSERT_TRUE(server->Start(msg));
    TClient cl;
    ASSERT_TRUE(cl.Connect(server->BoundPort()));
    EXPECT_EQ(cl.Ask(QStringLiteral("F 7000000")), QStringLiteral("RPRT 0\n"));
    server.reset(); // stops, joins every thread; the queued write dies with it
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

// Clients flooding writes while the main thread is busy elsewhere: what waits
// for it stays bounded, writes of one kind merge, and a release reaches the
// urgent path before its client is answered.
TEST_F(RigctldServerTest, FloodWaitsBoundedAndReleaseGoesAtOnce)
{
    // Shared, not on the stack: the fixture's server outlives the test body and its
    // stop may still release a client's PTT.
    auto urgentCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& urgent = *urgentCount;
    Server.SetOnPttRelease([urgentCount] { ++*urgentCount; });
    TRigctldConfig cfg = Server.GetConfig();
    cfg.MaxClients = 16; // the flood and the keyer
    Server.SetConfig(cfg);
    StartServer();
    std::atomic<int> maxWrites{0}, maxLines{0};
    TThreadGroup flood;
    for (int t = 0; t < 8; ++t) {
        flood.Run([&, t](const std::atomic<bool>& stop) {
            TClient c;
            if (!c.Connect(Port))
                return;
            for (int i = 0; !stop; ++i) {
                const QString cmd = i % 2 ? QStringLiteral("f") : QStringLiteral("F %1").arg(14000000 + t * 1000 + i % 1000);
                c.Ask(cmd);
            }
        });
    }
    TClient keyer;
    ASSERT_TRUE(keyer.Connect(Port));
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(keyer.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
        const int before = urgent.load();
        EXPECT_EQ(keyer.Ask(QStringLiteral("T 0")), QStringLiteral("RPRT 0\n"));
        EXPECT_EQ(urgent.load(), before + 1) << "round " << round; // no event was run meanwhile
        maxWrites = std::max(maxWrites.load(), Server.PendingWriteCount());
        maxLines = std::max(maxLines.load(), Server.PendingLogLineCount());
        std::this_thread::sleep_for(10ms);
    }
    flood.Stop();
    EXPECT_LE(maxWrites.load(), 2); // one frequency and the PTT
    EXPECT_LE(maxLines.load(), kMaxPendingLogLines);
    EXPECT_GT(Server.DroppedLogLineCount(), 0);

    ASSERT_TRUE(PumpUntil([&] { return Server.PendingWriteCount() == 0 && !Dispatched.empty(); }));
    // Every frequency but the latest was merged away; the PTT ended released.
    EXPECT_LE(Dispatched.size(), 2u);
    EXPECT_EQ(std::count(Dispatched.begin(), Dispatched.end(), "rakSetPtt"), 1);
    ASSERT_TRUE(PumpUntil([&] { return !Texts().filter(QStringLiteral("[MONITOR] ")).isEmpty(); }));
    EXPECT_TRUE(Texts().filter(QStringLiteral("[MONITOR] ")).value(0).endsWith(
        QStringLiteral(" lines not shown: traffic came faster than the monitor shows")));
    EXPECT_LE(Log.size(), 2 * kMaxPendingLogLines + 10);
    // The next write after the drain goes through at once.
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    Dispatched.clear();
    EXPECT_EQ(c.Ask(QStringLiteral("F 7074000")), QStringLiteral("RPRT 0\n"));
    ASSERT_TRUE(PumpUntil([&] { return !Dispatched.empty(); }));
    EXPECT_EQ(Dispatched.back(), "rakSetFreqA f=7074000");
}

TEST_F(RigctldServerTest, WritesMergeOnlyUpToAnActionAndAFullQueueRefuses)
{
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    for (const char* line : {"F 7000000", "M CW 500", "F 7001000", "U NB 1", "U NR 1", "U NB 0", "G XCHG", "F 7002000"})
        EXPECT_EQ(c.Ask(QString::fromLatin1(line)), QStringLiteral("RPRT 0\n")) << line;
    // Raw CAT is an action each time; the queue holds a bounded number of them.
    int refused = 0;
    for (int i = 0; i < kMaxPendingWrites + 5; ++i) {
        const QString r = c.Ask(QStringLiteral("w FA;"));
        if (r == QStringLiteral("RPRT -9\n"))
            ++refused;
        else
            EXPECT_EQ(r, QStringLiteral("RPRT 0\n"));
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(Server.PendingWriteCount(), kMaxPendingWrites + 1);
    // A release is never refused.
    EXPECT_EQ(c.Ask(QStringLiteral("T 0")), QStringLiteral("RPRT 0\n"));
    ASSERT_TRUE(PumpUntil([&] { return Server.PendingWriteCount() == 0; }));
    ASSERT_GE(Dispatched.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(Dispatched.begin(), Dispatched.begin() + 6),
              (std::vector<std::string>{"rakSetFreqA f=7001000", "rakSetModeAndPassband m=CW pb=500",
                                        "rakSetFunc t=NB", "rakSetFunc b=1 t=NR", "rakVfoOpSwapAB",
                                        "rakSetFreqA f=7002000"}));
    EXPECT_EQ(Dispatched.back(), "rakSetPtt");
    // Once drained, writes are taken again.
    EXPECT_EQ(c.Ask(QStringLiteral("w FA;")), QStringLiteral("RPRT 0\n"));
}

TEST_F(RigctldServerTest, SilentAndStalledClientsAreDropped)
{
    TRigctldConfig cfg = Server.GetConfig();
    cfg.MaxClients = 4;
    Server.SetConfig(cfg);
    StartServer();
    std::vector<std::unique_ptr<TClient>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<TClient>());
        ASSERT_TRUE(silent.back()->Connect(Port));
    }
    TClient stalled;
    ASSERT_TRUE(stalled.Connect(Port));
    stalled.Send("f"); // a line never finished
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 4; }));
    // The session takes the byte at once; the time-out counts from then.
    PumpUntil([] { return false; }, 300ms);
    TClient refused;
    ASSERT_TRUE(refused.Connect(Port));
    EXPECT_EQ(refused.ReadLines(1), QStringLiteral("RPRT -11\n"));

    // A client that keeps talking stays; the stalled line ends its client first.
    Clock.Advance(kLineTimeoutMs + 500);
    EXPECT_TRUE(stalled.WaitClosed()) << Texts().join(u'\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 3; }));
    TClient talker;
    ASSERT_TRUE(talker.Connect(Port));
    EXPECT_EQ(talker.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
    Clock.Advance(kIdleTimeoutMs - kLineTimeoutMs - 2000);
    EXPECT_EQ(talker.Ask(QStringLiteral("t")), QStringLiteral("0\n"));
    Clock.Advance(3000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 1; }));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    for (std::size_t i = 0; i < silent.size(); ++i)
        EXPECT_TRUE(silent[i]->WaitClosed()) << i << " after " << waited.count() << " ms; " << Texts().join(u'\n').toStdString();
    EXPECT_EQ(talker.Ask(QStringLiteral("v")), QStringLiteral("VFOA\n"));
    TClient newcomer;
    ASSERT_TRUE(newcomer.Connect(Port));
    EXPECT_EQ(newcomer.Ask(QStringLiteral("f")), QStringLiteral("14074000\n"));
    ASSERT_TRUE(PumpUntil([&] { return Texts().filter(QStringLiteral("[TIMEOUT] ")).size() == 4; }));
    EXPECT_EQ(Texts().filter(QStringLiteral(" sent nothing for 60 s")).size(), 3);
    EXPECT_EQ(Texts().filter(QStringLiteral(" left a line incomplete for 5 s")).size(), 1);
}

// Raw CAT keying: which sessions count as keying when they leave. A keying form
// of the rig's family counts at once, whatever the rig reports; other raw CAT
// counts when the rig reports transmitting soon after it.
struct TRawCase
{
    const char* Name;
    TCustomCatFamily Family;
    const char* Raw;     // the raw CAT line
    const char* After;   // a line the client sends next, or empty
    bool TxBeforeRaw;    // the rig transmits when the raw CAT is sent
    bool TxReported;     // the rig then reports transmitting
    int ReportAfterMs;   // how long after the raw CAT
    bool OtherHoldsPtt;  // another client keyed with T 1
    bool Released;       // the leaving client's PTT is dropped
};

class RigctldRawKeying : public RigctldServerTest, public ::testing::WithParamInterface<TRawCase>
{
};

TEST_P(RigctldRawKeying, LeavingReleasesWhatItsRawCatKeyed)
{
    const TRawCase& k = GetParam();
    // Shared, not on the stack: the fixture's server outlives the test body and its
    // stop may still release a client's PTT.
    auto urgentCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& urgent = *urgentCount;
    Server.SetOnPttRelease([urgentCount] { ++*urgentCount; });
    StartServer();
    TRigSnapshot snap = Server.GetSnapshot();
    snap.CustomCatFamily = k.Family;
    snap.IsTransmitting = k.TxBeforeRaw;
    Server.UpdateRigSnapshot(snap);
    TClient other, raw;
    ASSERT_TRUE(other.Connect(Port));
    ASSERT_TRUE(raw.Connect(Port));
    if (k.OtherHoldsPtt) {
        EXPECT_EQ(other.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
    }
    EXPECT_EQ(raw.Ask(QLatin1String(k.Raw)), QStringLiteral("RPRT 0\n"));
    if (*k.After) {
        EXPECT_EQ(raw.Ask(QLatin1String(k.After)), QStringLiteral("RPRT 0\n"));
    }
    ASSERT_TRUE(PumpUntil([&] { return Server.PendingWriteCount() == 0; }));
    // The rig side reports (no write is in flight, so the push is taken whole).
    Clock.Advance(std::uint64_t(k.ReportAfterMs));
    snap = Server.GetSnapshot();
    snap.IsTransmitting = k.TxReported;
    Server.UpdateRigSnapshot(snap);
    const QString peer = Server.GetConnectedClientPeers().value(1);
    Dispatched.clear();
    const int urgentBefore = urgent.load();
    raw.Close();
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return Texts().filter(peer).size() >= (*k.After ? 6 : 4); }));
    const bool safety = HasLog(QStringLiteral("[SAFETY] Client %1 disconnected while TX active -> Auto-dropped PTT to RX").arg(peer));
    EXPECT_EQ(safety, k.Released);
    EXPECT_EQ(HasLog(QStringLiteral("[DISCONNECT] %1").arg(peer)), !k.Released);
    EXPECT_EQ(Dispatched, k.Released ? std::vector<std::string>{"rakSetPtt"} : std::vector<std::string>{});
    EXPECT_EQ(urgent.load() - urgentBefore, k.Released ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RigctldRawKeying,
    ::testing::Values(
        TRawCase{"KeyingFormWhateverTheRigReports", ccfKenwoodAscii, "w TX;", "", false, false, 200, false, true},
        TRawCase{"KeyingFormLongBeforeTheRigReports", ccfKenwoodAscii, "w TX1", "", false, true,
                 kRawCatWatchMs + 1000, false, true},
        TRawCase{"KeyingFormWhileAnotherHoldsPtt", ccfKenwoodAscii, "w TX;", "", false, true, 200, true, true},
        TRawCase{"KeyingFormThenReleaseForm", ccfKenwoodAscii, "w TX;", "w RX;", false, true, 200, false, false},
        TRawCase{"KeyingFormThenPttOff", ccfKenwoodAscii, "w TX;", "T 0", false, true, 200, false, false},
        TRawCase{"CiVKeyingForm", ccfIcomCiV, "w FE FE 94 E0 1C 00 01 FD", "", false, false, 0, false, true},
        TRawCase{"FiveByteKeyingForm", ccfYaesuLegacy5Byte, "w 00 00 00 00 08", "", false, false, 0, false, true},
        TRawCase{"YaesuTextReadIsNoKeying", ccfYaesuNewCat, "w TX;", "", false, false, 200, false, false},
        TRawCase{"OtherRawCatKeysTheRig", ccfKenwoodAscii, "w EX0060001;", "", false, true, 200, false, true},
        TRawCase{"OtherRawCatWhileTransmitting", ccfKenwoodAscii, "w FA;", "", true, true, 0, false, true},
        TRawCase{"OtherRawCatRigStayedReceiving", ccfKenwoodAscii, "w FA;", "", false, false, 200, false, false},
        TRawCase{"OtherRawCatRigKeyedLongAfter", ccfKenwoodAscii, "w FA;", "", false, true, kRawCatWatchMs + 1000,
                 false, false},
        TRawCase{"OtherRawCatAnotherClientHoldsPtt", ccfKenwoodAscii, "w FA;", "", false, true, 200, true, false}),
    [](const ::testing::TestParamInfo<TRawCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(RigctldServerTest, RawCatKeyingIsReadByTheRigServiceWhenItIsBound)
{
    // The rig service knows the definition's own writes: its reading wins.
    auto seen = std::make_shared<QStringList>();
    auto urgentCount = std::make_shared<std::atomic<int>>(0);
    Server.SetOnPttRelease([urgentCount] { ++*urgentCount; });
    Server.SetOnRawCatKeying([seen](const QString& AText) {
        seen->append(AText);
        return AText == QLatin1String("ZZTX1;") ? Service::RigControl::Operations::rckKeys
                                                : Service::RigControl::Operations::rckNone;
    });
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    EXPECT_EQ(c.Ask(QStringLiteral("w TX;")), QStringLiteral("RPRT 0\n"));
    EXPECT_EQ(c.Ask(QStringLiteral("w ZZTX1;")), QStringLiteral("RPRT 0\n"));
    EXPECT_EQ(*seen, QStringList({QStringLiteral("TX;"), QStringLiteral("ZZTX1;")}));
    const QString peer = Server.GetConnectedClientPeers().value(0);
    c.Close();
    ASSERT_TRUE(PumpUntil([&] { return Clients() == 0 && Texts().filter(peer).size() >= 6; }));
    EXPECT_TRUE(HasLog(QStringLiteral("[SAFETY] Client %1 disconnected while TX active -> Auto-dropped PTT to RX").arg(peer)));
    EXPECT_EQ(urgentCount->load(), 1);
}

TEST_F(RigctldServerTest, StopDuringAFloodReleasesTheKeyedClient)
{
    // Shared, not on the stack: the fixture's server outlives the test body and its
    // stop may still release a client's PTT.
    auto urgentCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& urgent = *urgentCount;
    Server.SetOnPttRelease([urgentCount] { ++*urgentCount; });
    TRigctldConfig cfg = Server.GetConfig();
    cfg.MaxClients = 16;
    Server.SetConfig(cfg);
    StartServer();
    TThreadGroup flood;
    for (int t = 0; t < 8; ++t) {
        flood.Run([&](const std::atomic<bool>& stop) {
            TClient c;
            if (!c.Connect(Port))
                return;
            while (!stop && c.Ask(QStringLiteral("F 14074000")) == QStringLiteral("RPRT 0\n")) {
            }
        });
    }
    TClient keyed;
    ASSERT_TRUE(keyed.Connect(Port));
    EXPECT_EQ(keyed.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
    std::this_thread::sleep_for(200ms);
    Server.Stop();
    EXPECT_EQ(Clients(), 0);
    EXPECT_GE(urgent.load(), 1);
    EXPECT_FALSE(Server.GetSnapshot().IsTransmitting);
    flood.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Server.PendingWriteCount() == 0 && !Dispatched.empty(); }));
    EXPECT_EQ(Dispatched.back(), "rakSetPtt");
}

} // namespace
