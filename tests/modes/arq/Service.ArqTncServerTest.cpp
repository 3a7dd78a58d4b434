#include "Service.ArqTncBridge.h"

#include "Support.Threads.h"
#include "Support.TncHost.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace Service::ArqTncBridge;
using Model::ArqData::atsmKissTcp;
using Model::ArqData::atsmOff;
using Model::ArqData::atsmVaraTcp;
using Support::TTncHost;
using Support::TTncRecorder;

namespace {

// A server on system-chosen ports with a clock the test steps.
class ArqTncServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Server.SetClock([this] { return Now.load(); });
        Rec.Attach(Server);
    }

    void StartVara()
    {
        QString msg;
        ASSERT_TRUE(Server.Start(atsmVaraTcp, 0, msg)) << msg.toStdString();
        ControlPort = Server.BoundControlPort();
        DataPort = Server.BoundDataPort();
    }

    void StartKiss()
    {
        QString msg;
        ASSERT_TRUE(Server.Start(atsmKissTcp, 0, msg)) << msg.toStdString();
        ControlPort = Server.BoundControlPort();
    }

    // Connects and waits until the server has taken the host on.
    void Join(TTncHost& AHost, bool AData = false, int AReceiveBuffer = 0)
    {
        const char* text = AData ? "Data stream client connected" : "Host connected on port";
        const int before = Rec.CountLog(text);
        ASSERT_TRUE(AHost.Connect(AData ? DataPort : ControlPort, AReceiveBuffer));
        ASSERT_TRUE(Rec.WaitLog(text, before + 1));
    }

    std::atomic<std::uint64_t> Now{1000};
    TTncRecorder Rec;
    TArqTncServer Server;
    int ControlPort = 0;
    int DataPort = 0;
};

} // namespace

TEST_F(ArqTncServerTest, StartStopTextsPortsAndSummary)
{
    QString msg = QStringLiteral("stale");
    EXPECT_TRUE(Server.Start(atsmOff, 8300, msg));
    EXPECT_EQ(msg.toStdString(), "Local TNC server disabled.");
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Server.SummaryText().toStdString(), "TNC OFF");

    const int changes = Rec.StateChanges;
    StartVara();
    EXPECT_GT(Rec.StateChanges, changes);
    EXPECT_TRUE(Server.IsActive());
    EXPECT_GT(ControlPort, 0);
    EXPECT_GT(DataPort, 0);
    const QString vara = QStringLiteral("VARA :%1/:%2").arg(ControlPort).arg(DataPort);
    EXPECT_EQ(Server.SummaryText(), vara);
    EXPECT_EQ(Rec.CountLog(QStringLiteral("[TNC-SRV] VARA-compatible TNC Server listening on 127.0.0.1:%1 (Control) / :%2 (Data)")
                               .arg(ControlPort)
                               .arg(DataPort)
                               .toStdString()),
              1);

    TTncHost data;
    Join(data, true);
    EXPECT_TRUE(Server.HasConnectedHost());
    EXPECT_EQ(Server.SummaryText(), vara + " [HOST]");
    EXPECT_EQ(Rec.CountLog("[TNC-SRV] Data stream client connected on port " + std::to_string(DataPort)), 1);
    data.Close();
    ASSERT_TRUE(Rec.WaitLog("[TNC-SRV] Data stream client disconnected."));
    EXPECT_FALSE(Server.HasConnectedHost());
    EXPECT_EQ(Server.SummaryText(), vara);

    const int beforeStop = Rec.StateChanges;
    Server.Stop();
    EXPECT_GT(Rec.StateChanges, beforeStop);
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Server.SummaryText().toStdString(), "TNC OFF");

    // A fixed port: the data port is the one above it.
    const std::uint16_t port = Support::FreePortPair();
    ASSERT_TRUE(Server.Start(atsmVaraTcp, port, msg)) << msg.toStdString();
    EXPECT_EQ(Server.BoundControlPort(), port);
    EXPECT_EQ(Server.BoundDataPort(), port + 1);

    StartKiss();
    EXPECT_EQ(Server.BoundDataPort(), 0);
    EXPECT_EQ(Rec.CountLog("[TNC-SRV] KISS TCP TNC Server listening on 127.0.0.1:" + std::to_string(ControlPort)), 1);
    EXPECT_EQ(Server.SummaryText(), QStringLiteral("KISS :%1").arg(ControlPort));
    TTncHost kiss;
    Join(kiss);
    EXPECT_EQ(Server.SummaryText(), QStringLiteral("KISS :%1 [CLIENT]").arg(ControlPort));
}

TEST_F(ArqTncServerTest, PortInUseFailsWithTheBindTextAndLeavesItStopped)
{
    // A pair of free ports, the upper one then taken by someone else.
    const std::uint16_t below = Support::FreePortPair();
    Base::Socket::TTcpListener taken;
    ASSERT_TRUE(below && taken.Listen(std::uint16_t(below + 1)));
    const int port = taken.Port();
    struct TRow
    {
        const char* Name;
        std::uint16_t Port;
        Model::ArqData::TArqTncServerMode Mode;
    };
    // The taken port as the control port (both modes) and as the data port.
    const TRow rows[] = {{"control", std::uint16_t(port), atsmVaraTcp},
                         {"kiss", std::uint16_t(port), atsmKissTcp},
                         {"data", std::uint16_t(port - 1), atsmVaraTcp}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        StartVara(); // a running server is shut down by the failing start
        QString msg;
        const int logged = Rec.CountLog(QStringLiteral("[TNC-SRV] TNC Server bind failed on 127.0.0.1:%1 (").arg(row.Port).toStdString());
        EXPECT_FALSE(Server.Start(row.Mode, row.Port, msg));
        const QRegularExpression text(QStringLiteral("^TNC Server bind failed on 127\\.0\\.0\\.1:%1 \\(.+\\)$").arg(row.Port));
        EXPECT_TRUE(text.match(msg).hasMatch()) << msg.toStdString();
        EXPECT_EQ(Rec.CountLog("[TNC-SRV] " + msg.toStdString()), logged + 1);
        EXPECT_FALSE(Server.IsActive());
        EXPECT_EQ(Server.SummaryText().toStdString(), "TNC OFF");
        // The control port that did open is closed again.
        if (row.Port != port) {
            Base::Socket::TTcpListener again;
            EXPECT_TRUE(again.Listen(row.Port)) << row.Port;
        }
    }
}

TEST_F(ArqTncServerTest, ControlHostCommandsReplyFirstThenRaise)
{
    StartVara();
    TTncHost host;
    Join(host);
    // The reply must already be on the host's socket when the event is raised.
    std::atomic<int> replyFirst{0};
    Rec.BeforeEvent = [&] {
        pollfd p{host.Fd(), POLLIN, 0};
        replyFirst += ::poll(&p, 1, 0) == 1;
    };

    // Nothing reads the host's socket until the event is in.
    ASSERT_TRUE(host.Send("connect q9zzz q9xyz\r"));
    ASSERT_TRUE(Rec.WaitEvents(1));
    EXPECT_EQ(replyFirst, 1);
    ASSERT_TRUE(host.ReadUntil("OK\r"));
    host.In().clear();

    // A line split over two sends, LF-only lines ignored, blanks and tabs.
    ASSERT_TRUE(host.Send("MYCALL q9"));
    ASSERT_TRUE(host.Send("zzz Q9ZZZ-1\r\nLISTEN ON\nBW2300\r"));
    ASSERT_TRUE(host.Send("\tCQFRAME\t q9zzz \r  \r\nPING Q9XYZ\rDISCONNECT\rABORT\rCHAT ON\rBITRATE\rCWID ON\r"));
    ASSERT_TRUE(host.ReadUntil("BPS\rWRONG\r"));
    // "LISTEN ON" had no CR of its own: it and "BW2300" were one line.
    EXPECT_EQ(host.In(), "OK\rWRONG\rOK\rOK\rOK\rOK\rOK\rBITRATE (1) 87 BPS\rWRONG\r");
    ASSERT_TRUE(Rec.WaitEvents(7));
    const std::vector<std::string> expected = {"CONNECT Q9ZZZ Q9XYZ", "MYCALL Q9ZZZ", "BEACON Q9ZZZ 500",
                                               "PING Q9XYZ",          "DISCONNECT",   "ABORT",
                                               "LISTEN ON"};
    EXPECT_EQ(Rec.Events(), expected);
    EXPECT_EQ(Rec.CountLog("[TNC-RX] connect q9zzz q9xyz"), 1);
    EXPECT_EQ(Rec.CountLog("[TNC-RX] CQFRAME\t q9zzz"), 1);
    EXPECT_TRUE(Server.ListenEnabled());

    // What the host set survives a stop.
    host.In().clear();
    ASSERT_TRUE(host.Send("BW2300\r"));
    ASSERT_TRUE(host.ReadUntil("OK\r"));
    Server.Stop();
    EXPECT_EQ(Server.BandwidthHz(), 2300);
    EXPECT_TRUE(Server.ListenEnabled());
}

TEST_F(ArqTncServerTest, NoticesAndDataReachTheirHosts)
{
    StartVara();
    // Nobody connected: nothing goes anywhere, nothing fails, the values are kept.
    Server.NotifySnr(4.5f);
    Server.NotifyBitrate(3, 600);
    Server.PushRxDataToHost(QByteArray("lost"));

    TTncHost control, data;
    Join(control);
    Join(data, true);
    ASSERT_TRUE(control.Send("SN\rBITRATE\rBUFFER\r"));
    ASSERT_TRUE(control.ReadUntil("BUFFER 0\r"));
    EXPECT_EQ(control.In(), "SN 4.5\rBITRATE (3) 600 BPS\rBUFFER 0\r");
    control.In().clear();

    Server.NotifyPending(true);
    Server.NotifyConnected(QStringLiteral("q9xyz"), QStringLiteral("Q9ZZZ"), 0);
    Server.NotifyPtt(true);
    Server.NotifyPtt(false);
    Server.NotifyBusy(true);
    Server.NotifyBuffer(100);
    Server.NotifyBuffer(100);
    Server.NotifyBuffer(100, true);
    Server.NotifyBitrate(0, 5);
    Server.NotifyCqFrame(QStringLiteral(""), 500);
    Server.NotifyCqFrame(QStringLiteral("q9abc"), 2300);
    Server.NotifyPending(false);
    Server.NotifyDisconnected();
    ASSERT_TRUE(control.ReadUntil("DISCONNECTED\r"));
    EXPECT_EQ(control.In(), "PENDING\rCONNECTED Q9XYZ Q9ZZZ 200\rPTT ON\rPTT OFF\rBUSY ON\rBUFFER 100\rBUFFER 100\r"
                            "BITRATE (1) 10 BPS\rCQFRAME Q9ABC 2300\rCANCELPENDING\rDISCONNECTED\r");
    EXPECT_FALSE(Server.SessionUp());

    Server.PushRxDataToHost(QByteArray());
    Server.PushRxDataToHost(QByteArray("\r\x00\xC0 raw", 7));
    ASSERT_TRUE(data.ReadBytes(7));
    EXPECT_EQ(data.In(), std::string("\r\x00\xC0 raw", 7));
    // Nothing of the data went to the control port.
    ASSERT_TRUE(control.Send("SN\r"));
    control.In().clear();
    ASSERT_TRUE(control.ReadUntil("\r"));
    EXPECT_EQ(control.In(), "SN 4.5\r");

    ASSERT_TRUE(data.Send(std::string("up\rload\x00", 8)));
    ASSERT_TRUE(Rec.WaitFor([&] { return Rec.DataBytes() >= 8; }));
    std::string all;
    for (const std::string& d : Rec.Data())
        all += d;
    EXPECT_EQ(all, std::string("up\rload\x00", 8));
}

TEST_F(ArqTncServerTest, KeepAliveFollowsTheStepsOfTheClock)
{
    StartVara();
    TTncHost quiet; // connects and never sends a byte
    Join(quiet);
    Now += 54999;
    ASSERT_TRUE(quiet.Send("SN\r"));
    ASSERT_TRUE(quiet.ReadUntil("SN 0.0\r"));
    EXPECT_EQ(quiet.In(), "SN 0.0\r");
    quiet.In().clear();
    Now += 1;
    ASSERT_TRUE(quiet.ReadUntil("IAMALIVE\r"));
    EXPECT_EQ(quiet.In(), "IAMALIVE\r");
    // The next one 55 s after that one, not after the connect.
    quiet.In().clear();
    Now += 54000;
    ASSERT_TRUE(quiet.Send("SN\r"));
    ASSERT_TRUE(quiet.ReadUntil("SN 0.0\r"));
    Now += 1000;
    ASSERT_TRUE(quiet.ReadUntil("IAMALIVE\r"));
    EXPECT_EQ(quiet.In(), "SN 0.0\rIAMALIVE\r");

    // No keep-alive in KISS mode: no text at all goes to a KISS host.
    StartKiss();
    TTncHost kiss;
    Join(kiss);
    Now += 10 * 55000;
    EXPECT_FALSE(kiss.ReadUntil("IAMALIVE", 600));
    EXPECT_TRUE(kiss.In().empty());
}

TEST_F(ArqTncServerTest, NewestHostWinsEachPort)
{
    StartVara();
    TTncHost first, second;
    Join(first);
    Join(second);
    EXPECT_TRUE(first.WaitClosed());
    ASSERT_TRUE(Rec.WaitLog("[TNC-SRV] Control host disconnected."));
    // The old host's end left the new one connected.
    EXPECT_TRUE(Server.HasConnectedHost());
    ASSERT_TRUE(second.Send("SN\r"));
    EXPECT_TRUE(second.ReadUntil("SN 0.0\r"));
    Server.NotifyPtt(true);
    EXPECT_TRUE(second.ReadUntil("PTT ON\r"));

    TTncHost dataA, dataB;
    Join(dataA, true);
    Join(dataB, true);
    EXPECT_TRUE(dataA.WaitClosed());
    Server.PushRxDataToHost(QByteArray("to B"));
    EXPECT_TRUE(dataB.ReadUntil("to B"));
}

TEST_F(ArqTncServerTest, KissFramesBothWays)
{
    StartKiss();
    TTncHost host;
    Join(host);
    // One frame split over two sends, then two in one; C0 C0 is no frame.
    ASSERT_TRUE(host.Send(std::string("\xC0\x00\x41\xDB", 4)));
    ASSERT_TRUE(host.Send(std::string("\xDC\x42\xC0\xC0\xC0\x00\x43\xC0\x00\x44\xC0", 11)));
    ASSERT_TRUE(Rec.WaitFor([&] { return Rec.Data().size() >= 3; }));
    const std::vector<std::string> frames = {std::string("\x41\xC0\x42", 3), "C", "D"};
    EXPECT_EQ(Rec.Data(), frames);

    Server.PushRxDataToHost(QByteArray("\xC0\xDBZ", 3));
    ASSERT_TRUE(host.ReadBytes(8));
    EXPECT_EQ(host.In(), std::string("\xC0\x00\xDB\xDC\xDB\xDDZ\xC0", 8));
    // Notices are VARA only.
    Server.NotifyPtt(true);
    Server.NotifySnr(3.0f);
    host.In().clear();
    Server.PushRxDataToHost(QByteArray("x"));
    ASSERT_TRUE(host.ReadBytes(4));
    EXPECT_EQ(host.In(), std::string("\xC0\x00x\xC0", 4));
}

TEST_F(ArqTncServerTest, DataPortIsNotReadWhileTheHandlerRuns)
{
    StartVara();
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<int> calls{0};
    std::atomic<std::size_t> bytes{0};
    Server.OnHostTxData = [&](const QByteArray& A) {
        if (calls++ == 0) {
            std::lock_guard<std::mutex> wait(gate); // the first chunk's handler is slow
        }
        bytes += std::size_t(A.size());
        std::lock_guard<std::recursive_mutex> g(Rec.FLock);
        Rec.FCv.notify_all();
    };
    TTncHost host;
    Join(host, true);
    // Send until the socket takes no more: the server stopped reading.
    std::string block(65536, 'd');
    std::size_t sent = 0;
    for (;;) {
        pollfd p{host.Fd(), POLLOUT, 200};
        if (::poll(&p, 1, 200) != 1)
            break;
        const ssize_t n = ::send(host.Fd(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_GT(sent, std::size_t(kReceiveBufferSize));
    held.unlock();
    ASSERT_TRUE(Rec.WaitFor([&] { return bytes == sent; }, 10000)) << bytes << " of " << sent;
}

TEST_F(ArqTncServerTest, HostThatNeverReadsIsDroppedAndNeverWaitedFor)
{
    StartVara();
    TTncHost control, data;
    Join(control, false, 4096);
    Join(data, true, 4096);
    {
        Support::TWatchdog dog(60, "pushing to hosts that do not read");
        const QByteArray chunk(64 * 1024, 'r');
        for (int i = 0; i < 160; ++i) // 10 MB
            Server.PushRxDataToHost(chunk);
        for (int i = 0; i < 100000; ++i)
            Server.NotifySnr(float(i % 100));
    }
    ASSERT_TRUE(Rec.WaitLog("[TNC-SRV] Data stream client disconnected."));
    ASSERT_TRUE(Rec.WaitLog("[TNC-SRV] Control host disconnected."));
    EXPECT_FALSE(Server.HasConnectedHost());
    EXPECT_TRUE(data.WaitClosed(10000));

    // The ports serve the next hosts.
    TTncHost next, nextData;
    Join(next);
    Join(nextData, true);
    ASSERT_TRUE(next.Send("SN\r"));
    EXPECT_TRUE(next.ReadUntil("SN 99.0\r"));
    Server.PushRxDataToHost(QByteArray("again"));
    EXPECT_TRUE(nextData.ReadUntil("again"));
}

TEST_F(ArqTncServerTest, HostThatStopsTakingBytesIsDroppedAfterTenSeconds)
{
    StartKiss();
    TTncHost host;
    Join(host, false, 4096);
    // Below the queue's limit, but more than the small window takes.
    Server.PushRxDataToHost(QByteArray(900 * 1024, 'k'));
    // What the kernel still takes after the first send moves in the next wait slices,
    // before the clock moves on.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * kWaitSliceMs));
    Now += kHostStallMs - 1;
    EXPECT_FALSE(Rec.WaitLog("[TNC-SRV] Control host disconnected.", 1, 600));
    Now += 1;
    EXPECT_TRUE(Rec.WaitLog("[TNC-SRV] Control host disconnected."));
}

TEST_F(ArqTncServerTest, EndlessBytesWithoutTheirEndMark)
{
    StartVara();
    TTncHost host;
    Join(host);
    // 1 MB without CR, then one command: only the command is answered.
    ASSERT_TRUE(host.Send(std::string(1024 * 1024, 'A') + "DISCONNECT\rSN\r"));
    ASSERT_TRUE(host.ReadUntil("\r", 10000));
    EXPECT_EQ(host.In(), "SN 0.0\r");
    EXPECT_TRUE(Rec.Events().empty());

    // KISS: a FEND, then 10 MB without one; the next frame still arrives.
    StartKiss();
    TTncHost kiss;
    Join(kiss);
    ASSERT_TRUE(kiss.Send(std::string("\xC0\x00", 2)));
    const std::string junk(1024 * 1024, 'j');
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(kiss.Send(junk));
    ASSERT_TRUE(kiss.Send(std::string("\xC0\x00ok\xC0", 5)));
    ASSERT_TRUE(Rec.WaitFor([&] { return !Rec.Data().empty(); }, 10000));
    EXPECT_EQ(Rec.Data(), std::vector<std::string>{"ok"});
}

TEST_F(ArqTncServerTest, ThousandConnectsLeaveNoThreadOrDescriptor)
{
    const int fds = Support::OpenDescriptorCount();
    const int threads = Support::ThreadCount();
    std::atomic<int> taken{0};
    Server.OnLogLine = [&](const QString& A) { taken += A.contains(QLatin1String("connected on port")); };
    StartVara();
    // Each connect waits until the server took the last one on: the listen queue the
    // server asks for is short, and a full one costs a SYN retry of a second.
    auto takenBy = [&](int ACount) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (taken < ACount && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return taken >= ACount;
    };
    std::unique_ptr<TTncHost> last, lastData;
    for (int i = 0; i < 1000; ++i) {
        auto c = std::make_unique<TTncHost>();
        auto d = std::make_unique<TTncHost>();
        ASSERT_TRUE(c->Connect(ControlPort, 0, i + 1));
        ASSERT_TRUE(d->Connect(DataPort, 0, i + 1));
        ASSERT_TRUE(takenBy(2 * (i + 1))) << i;
        last = std::move(c);
        lastData = std::move(d);
    }
    // The last one won and works.
    ASSERT_TRUE(last->Send("SN\r"));
    EXPECT_TRUE(last->ReadUntil("SN 0.0\r"));
    Server.PushRxDataToHost(QByteArray("last"));
    EXPECT_TRUE(lastData->ReadUntil("last"));
    last.reset();
    lastData.reset();
    Server.Stop();
    EXPECT_EQ(Support::ThreadCount(), threads);
    EXPECT_EQ(Support::OpenDescriptorCount(), fds);
}

TEST_F(ArqTncServerTest, StopEndsHostsAtOnce)
{
    StartVara();
    const int threadsRunning = Support::ThreadCount();
    TTncHost control, data;
    Join(control);
    Join(data, true);
    EXPECT_EQ(Support::ThreadCount(), threadsRunning + 2);
    Server.Stop();
    EXPECT_TRUE(control.WaitClosed(1000));
    EXPECT_TRUE(data.WaitClosed(1000));
    EXPECT_EQ(Rec.CountLog("[TNC-SRV] Control host disconnected."), 1);
    EXPECT_EQ(Rec.CountLog("[TNC-SRV] Data stream client disconnected."), 1);
    EXPECT_FALSE(Server.HasConnectedHost());
}
