// The rigctld server over loopback sockets: listener, sessions, limits, the
// snapshot copy, PTT safety, the traffic log and bad input.
#include "Gateways.TestSupport.h"
#include "Service.Rigctld.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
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

    TRigctldServer Server;
    QStringList Log;
    int StateEvents = 0;
    std::vector<std::string> Dispatched;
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

TEST_F(RigctldServerTest, OverlongTextKeepsOnlyItsTail)
{
    StartServer();
    TClient c;
    ASSERT_TRUE(c.Connect(Port));
    // Without the cut the line would start with "x" (an unknown command).
    c.Send(QByteArray(10000, 'x') + QByteArray(10000, ' ') + "f\n");
    EXPECT_EQ(c.ReadLines(1), QStringLiteral("14074000\n"));
    EXPECT_EQ(c.Ask(QStringLiteral("v")), QStringLiteral("VFOA\n"));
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
    ASSERT_TRUE(PumpUntil([&] { return Dispatched.size() == 4; }));
    EXPECT_EQ(Dispatched, (std::vector<std::string>{"rakSetPtt b=1", "rakSetPtt b=1", "rakSetPtt", "rakSetPtt"}));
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
    for (int i = 0; i < 100; ++i) {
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

} // namespace
