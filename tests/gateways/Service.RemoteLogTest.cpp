// The remote log server over loopback sockets: listeners, WSJT-X traffic, the
// duplicate ring across threads, TCP framing, HTTP, limits and bad input.
#include "Gateways.TestSupport.h"
#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace Service::RemoteLog;
using namespace Model::RemoteLog;
using namespace std::chrono_literals;
using Platform::Socket::TTcpSocket;
using Platform::Socket::TUdpSocket;
using Platform::Socket::TWaitResult;
using Support::PumpUntil;

namespace {

// Holds copies of the three arguments of one received callback. The callback gets references, so
// tests that look at a contact later need their own copy.
struct TReceived
{
    TContactRecord Contact;
    QString Source;
    TRemoteLogConfig Config;
};

// The default time is a constant, so two calls with the same call sign describe the same contact
// and the server treats the second as a duplicate. Tests that need distinct contacts vary ACall;
// the duplicate tests rely on repeating it.
QByteArray QsoLoggedDatagram(const QString& ACall, const QString& AClientId = QStringLiteral("WSJT-X"),
                             const QDateTime& ATime = QDateTime(QDate(2026, 12, 1), QTime(10, 14), Qt::UTC))
{
    return BuildWsjtxQsoLoggedPacket(AClientId, ACall, QStringLiteral("FN31"), 14074000, QStringLiteral("FT8"),
                                     QStringLiteral("-05"), QStringLiteral("+02"), QString(), QString(), QString(),
                                     ATime, QString(), QStringLiteral("Q1ABC"), QString());
}

// The CALL length is taken from the string's character count, which matches the bytes on the wire
// for ASCII call signs. ATime must be six characters, because its tag promises six. Q9BIG becomes
// <CALL:5>Q9BIG.
QByteArray AdifRecord(const QString& ACall, const QString& ATime = QStringLiteral("101400"))
{
    // The length fills %1 first; the call and the time are then put in by one two-argument call,
    // so a percent sequence inside the call would not be taken for the place of the time.
    return QStringLiteral("<CALL:%1>%2 <QSO_DATE:8>20261201 <TIME_ON:6>%3 <BAND:3>40m <MODE:3>SSB <EOR>")
        .arg(ACall.size())
        .arg(ACall, ATime)
        .toUtf8();
}

// Everything the peer sends until it closes (or the time-out).
QByteArray ReadUntilClosed(TTcpSocket& ASock, std::chrono::milliseconds ATimeout = 5000ms)
{
    QByteArray out;
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < end) {
        // Waiting in slices of 20 ms lets the loop look at the deadline again even when the peer
        // sends nothing.
        if (ASock.WaitReadable(20ms) != TWaitResult::wrReady)
            continue;
        char b[4096];
        const auto n = ASock.Receive(b, sizeof b);
        if (n <= 0)
            break;
        out.append(b, n);
    }
    // A close, a receive error and the time-out all end here with whatever had arrived, so an
    // empty result says no more than that no byte came.
    return out;
}

// Data that arrives before the close is read and thrown away, so a pending reply does not hide the
// close. A receive error such as a reset counts as closed too; false means the time ran out first.
bool IsClosedByPeer(TTcpSocket& ASock, std::chrono::milliseconds ATimeout)
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ASock.WaitReadable(20ms) != TWaitResult::wrReady)
            continue;
        char b[256];
        if (ASock.Receive(b, sizeof b) <= 0)
            return true;
    }
    return false;
}

// Runs a real server on loopback and records what it reports. The callbacks append to Log and
// Received without a lock, which holds because they run on the test's own thread, while PumpUntil
// handles events or inside a direct call such as Stop or InjectTestAdif. A test must therefore
// pump before it expects a contact, and its helper threads must leave both containers alone.
class RemoteLogServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRemoteLogConfig c;
        c.WsjtxUdpPort = 0; // free ports: tests never collide
        c.AdifPort = 0;
        // The configuration and callbacks are in place before any test starts the server. Tests
        // that need other settings take GetConfig, change it and set it again before StartServer.
        Server.SetConfig(c);
        Server.SetOnTrafficLog([this](const QString& l) { Log.append(l); });
        Server.SetOnStateChanged([this] { ++StateEvents; });
        Server.SetOnQsoReceived([this](const TContactRecord& AContact, const QString& ASource,
                                       const TRemoteLogConfig& AConfig) {
            Received.push_back({AContact, ASource, AConfig});
        });
        // The server reads its time from Tick, so a test passes a limit of a minute by adding to a
        // number instead of sleeping.
        Server.SetTickSource([this] { return Tick.load(); });
        // The sender is bound up front so that Sender.Port() is known; several tests compare texts
        // that contain this address and port.
        ASSERT_TRUE(Sender.Bind(0, QStringLiteral("127.0.0.1")));
    }
    // The configured ports are 0, so the real numbers are known only after Start has bound them. A
    // second start may get other ports, and going through this helper again refreshes the three
    // fields. An ASSERT that fails in here leaves the helper, not the test that called it.
    void StartServer()
    {
        QString msg;
        ASSERT_TRUE(Server.Start(msg)) << msg.toStdString();
        WsjtxPort = std::uint16_t(Server.BoundWsjtxUdpPort());
        AdifUdpPort = std::uint16_t(Server.BoundAdifUdpPort());
        TcpPort = std::uint16_t(Server.BoundAdifTcpPort());
        ASSERT_GT(WsjtxPort, 0);
        ASSERT_GT(TcpPort, 0);
    }
    // Sends through the one shared socket, so datagrams to the same port come from one known
    // source. It belongs to the test's thread; tests with several sending threads open a socket in
    // each.
    void SendUdp(std::uint16_t APort, const QByteArray& ABytes)
    {
        ASSERT_TRUE(Sender.SendTo(QStringLiteral("127.0.0.1"), APort, ABytes)) << Sender.LastErrorText().toStdString();
    }
    // The monitor lines without their time stamps.
    QStringList Texts() const
    {
        QStringList out;
        // The time stamp takes the first 14 characters of a line. A stamp of another width would
        // break the comparisons built on Texts() and CountLines().
        for (const QString& l : Log)
            out.append(l.mid(14));
        return out;
    }
    // Counts over the whole log of the test, so numbers add up across its steps: a later step has
    // to expect the earlier lines as well.
    int CountLines(const QString& APrefix) const
    {
        int n = 0;
        for (const QString& t : Texts())
            n += t.startsWith(APrefix) ? 1 : 0;
        return n;
    }
    // ACount is the total since the test began, not the number of new contacts, and more than that
    // also passes. Where an exact number matters, the test pumps a little longer and then compares
    // Received.size().
    bool WaitReceived(std::size_t ACount, std::chrono::milliseconds ATimeout = 5000ms)
    {
        return PumpUntil([&] { return Received.size() >= ACount; }, ATimeout);
    }
    // A contact still goes through: the server kept serving.
    void ExpectStillServing(const QString& ACall)
    {
        // The count is taken before sending, so contacts from earlier steps do not satisfy the
        // wait. A late one arriving in between would, and back() would then be the wrong contact;
        // callers with traffic under way let it settle first.
        const std::size_t before = Received.size();
        SendUdp(WsjtxPort, QsoLoggedDatagram(ACall));
        ASSERT_TRUE(WaitReceived(before + 1)) << "no contact after the bad input";
        EXPECT_EQ(Received.back().Contact.Callsign, ACall);
    }
    // Gives nullopt when the connection fails, and an empty array when the server closed without
    // an answer or nothing came in time. Keeping the two apart lets a test tell a full port from a
    // silent close.
    std::optional<QByteArray> HttpExchange(const QByteArray& ARequest)
    {
        TTcpSocket c;
        if (!c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms))
            return std::nullopt;
        c.SendAll(ARequest);
        QByteArray reply;
        // The reply comes once the main thread has taken the contact.
        std::atomic<bool> done{false};
        // The socket is read on a second thread because this one has to keep pumping: the answer
        // to a post waits for the contact to be taken here, and a blocking read would hold up the
        // very step it waits for.
        std::thread reader([&] {
            reply = ReadUntilClosed(c);
            done = true;
        });
        // The reader gives up by itself after 5 s, well within these 10 s, so the join that
        // follows does not wait long. After the join, reply can be read without a lock.
        PumpUntil([&] { return done.load(); }, 10000ms);
        reader.join();
        return reply;
    }

    TRemoteLogServer Server;
    TUdpSocket Sender;
    QStringList Log;
    int StateEvents = 0;
    std::vector<TReceived> Received;
    // Milliseconds on the server's clock. It is atomic because server threads may read it while a
    // test moves it; 121000 added here is 121 s for the server and no time at all for the test.
    std::atomic<std::uint64_t> Tick{1000};
    std::uint16_t WsjtxPort = 0;
    std::uint16_t AdifUdpPort = 0;
    std::uint16_t TcpPort = 0;
};

TEST_F(RemoteLogServerTest, StartsAndStopsWithItsTexts)
{
    StartServer();
    EXPECT_TRUE(Server.IsActive());
    // The skip port equals the bound WSJT-X port while the server runs and goes back to 0 after
    // Stop.
    EXPECT_EQ(Server.LocalWsjtxSkipPort(), WsjtxPort);
    EXPECT_NE(AdifUdpPort, WsjtxPort);
    ASSERT_TRUE(PumpUntil([&] { return !Log.isEmpty(); }));
    EXPECT_EQ(Texts().value(0), QStringLiteral("[SERVER] Remote QSO Logger active (WSJT-X UDP 127.0.0.1:%1 | ADIF "
                                               "UDP/TCP 127.0.0.1:%2)")
                                    .arg(WsjtxPort)
                                    .arg(TcpPort));
    Server.Stop();
    EXPECT_FALSE(Server.IsActive());
    // No pumping is needed here: the last line is already in the log when Stop returns to this
    // thread.
    EXPECT_EQ(Texts().last(), "[SERVER] Stopped");
    const TRemoteLogServerStats s = Server.GetStats();
    // Port numbers are not negative, so a sum of 0 means that all three are 0.
    EXPECT_EQ(s.BoundWsjtxUdpPort + s.BoundAdifUdpPort + s.BoundAdifTcpPort, 0);
    EXPECT_EQ(Server.LocalWsjtxSkipPort(), 0);
    const int lines = int(Log.size());
    Server.Stop();
    EXPECT_EQ(Log.size(), lines) << "stopping a stopped server writes nothing";

    // Restarts keep the counters.
    StartServer();
    // The accepted contact is counted before the stop. Reading 1 after the next start shows that
    // starting again does not reset the statistics.
    SendUdp(AdifUdpPort, AdifRecord(QStringLiteral("Q9AAA")));
    ASSERT_TRUE(WaitReceived(1));
    Server.Stop();
    StartServer();
    EXPECT_EQ(Server.GetStats().QsosAccepted, 1);
}

TEST_F(RemoteLogServerTest, StartFailures)
{
    TRemoteLogConfig c = Server.GetConfig();
    c.EnableWsjtxUdp = false;
    c.EnableAdifPort = false;
    Server.SetConfig(c);
    QString msg;
    EXPECT_FALSE(Server.Start(msg));
    EXPECT_EQ(msg, "Enable at least one listener (WSJT-X UDP or Universal ADIF/HTTP) before activating.");
    EXPECT_EQ(Server.GetStats().LastErrorText, msg);

    // The ADIF port is taken by TCP: the WSJT-X socket opened before is closed again.
    Platform::Socket::TTcpListener taken;
    ASSERT_TRUE(taken.Listen(0));
    TUdpSocket probe;
    // Binding a probe to port 0 and closing it yields a number that is free just now. The test
    // needs a known number, because it binds the same one again after the failed start to prove
    // that the server let go of it.
    ASSERT_TRUE(probe.Bind(0));
    const std::uint16_t wsjtxPort = probe.Port();
    probe.Close();
    c.EnableWsjtxUdp = c.EnableAdifPort = true;
    c.WsjtxUdpPort = wsjtxPort;
    c.AdifPort = taken.Port();
    Server.SetConfig(c);
    EXPECT_FALSE(Server.Start(msg));
    EXPECT_EQ(msg, "Failed to bind Remote Log listener on 127.0.0.1 (Address already in use)");
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(Server.BoundWsjtxUdpPort(), 0);
    EXPECT_TRUE(probe.Bind(wsjtxPort)) << "no socket of the failed start is left open";
    // A condition that never holds turns PumpUntil into a wait that still handles events. Tests
    // use it before checking that something did not happen: without it, a line or contact still in
    // the event queue would go unnoticed.
    PumpUntil([] { return false; }, 20ms);
    EXPECT_EQ(CountLines(QStringLiteral("[SERVER]")), 0) << "a failed start writes no monitor line";
}

TEST_F(RemoteLogServerTest, SharedPortServesBothKinds)
{
    // Two ports set to 0 would come out as different numbers, so sharing needs a number fixed
    // beforehand that is free for UDP and TCP alike.
    const std::uint16_t port = GatewaysTest::FreeUdpAndTcpPort();
    ASSERT_NE(port, 0);
    TRemoteLogConfig c = Server.GetConfig();
    c.WsjtxUdpPort = c.AdifPort = port;
    c.BindAddress = QStringLiteral("ANY");
    Server.SetConfig(c);
    StartServer();
    EXPECT_EQ(Server.BoundAdifUdpPort(), Server.BoundWsjtxUdpPort());
    EXPECT_EQ(Server.BoundAdifTcpPort(), port);
    ASSERT_TRUE(PumpUntil([&] { return !Log.isEmpty(); }));
    EXPECT_EQ(Texts().value(0), QStringLiteral("[SERVER] Remote QSO Logger active (WSJT-X UDP ANY:%1 | ADIF UDP/TCP "
                                               "ANY:%1)")
                                    .arg(port));

    const QString xml = QStringLiteral("<?xml version=\"1.0\"?><contactinfo><call>Q9XML</call><band>20</band>"
                                       "<mode>USB</mode><timestamp>2026-12-01 10:14:00</timestamp></contactinfo>");
    SendUdp(port, xml.toUtf8());
    // Both kinds come to the same socket, so the server has to tell them apart by content. This
    // datagram carries a client id, which is trimmed to JTDX and becomes the source; the XML text
    // has none and is named after the listener and the sender's address.
    SendUdp(port, QsoLoggedDatagram(QStringLiteral("Q9WSJ"), QStringLiteral(" JTDX ")));
    ASSERT_TRUE(WaitReceived(2));
    EXPECT_EQ(Received[0].Contact.Callsign, "Q9XML");
    EXPECT_EQ(Received[0].Source, QStringLiteral("WSJTX-UDP 127.0.0.1:%1").arg(Sender.Port()));
    EXPECT_EQ(Received[1].Source, "JTDX");
}

TEST_F(RemoteLogServerTest, BlankBindAddressBindsLoopback)
{
    TRemoteLogConfig c = Server.GetConfig();
    c.BindAddress = QStringLiteral("   ");
    Server.SetConfig(c);
    EXPECT_EQ(Server.GetConfig().BindAddress, "127.0.0.1");
}

TEST_F(RemoteLogServerTest, WsjtxPairIsHandedOnOnce)
{
    TRemoteLogConfig c = Server.GetConfig();
    c.StampStationMetadata = false;
    Server.SetConfig(c);
    StartServer();
    TContactRecord contact;
    contact.Callsign = QStringLiteral("Q9XYZ");
    contact.ContactTimeUTC = QDateTime(QDate(2026, 12, 1), QTime(10, 14), Qt::UTC);
    contact.FrequencyKHz = 14074;
    contact.Band = QStringLiteral("20m");
    contact.Mode = QStringLiteral("FT8");
    contact.RstSent = QStringLiteral("-05");
    contact.RstRcvd = QStringLiteral("+02");
    // One contact gives two datagrams, a binary one and one with ADIF text. The duplicate check
    // must see them as equal although they are encoded differently.
    const TWsjtxContactPackets p = BuildContactPackets(QStringLiteral("WSJT-X"), contact, QDateTime());
    SendUdp(WsjtxPort, p.QsoLogged);
    SendUdp(WsjtxPort, p.LoggedAdif);
    // The duplicate line appears once the second datagram has been handled, so waiting for it
    // shows that both have been through. The short pump after it would bring in a contact handed
    // on by mistake.
    ASSERT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[DEDUP]")) == 1; }));
    PumpUntil([] { return false; }, 50ms);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].Source, "WSJT-X");
    EXPECT_FALSE(Received[0].Config.StampStationMetadata) << "the configuration copy travels along";
    EXPECT_TRUE(Texts().contains("[LOGGED] Q9XYZ | 14.0740 MHz (20m FT8) RST -05/+02 via WSJT-X"));
    EXPECT_TRUE(Texts().contains("[DEDUP] Skipped duplicate burst QSO: Q9XYZ (20m FT8) from WSJT-X"));
    const TRemoteLogServerStats s = Server.GetStats();
    EXPECT_EQ(s.PacketsReceived, 2);
    EXPECT_EQ(s.QsosAccepted, 1);
    EXPECT_EQ(s.DuplicatesSkipped, 1);

    // The ring's clock: 121 s after the first arrival the same contact counts again.
    Tick += 121000;
    // The repeat goes to the other port on purpose: the ADIF listener must understand a WSJT-X
    // datagram too.
    SendUdp(AdifUdpPort, p.QsoLogged);
    ASSERT_TRUE(WaitReceived(2));
}

TEST_F(RemoteLogServerTest, HeartbeatsAreReportedWhenTheSenderChanges)
{
    StartServer();
    // Builds the packet field by field: magic, schema 3, message type and client id, then the
    // highest schema, the version and the revision. Varying the version alone makes the sender
    // look changed while its address stays the same.
    const auto heartbeat = [](const QString& AVersion) {
        QByteArray b;
        QWriteUInt32(b, kWsjtxMagic);
        QWriteUInt32(b, 3);
        QWriteUInt32(b, kWsjtxHeartbeat);
        QWriteUtf8(b, QStringLiteral("WSJT-X"));
        QWriteUInt32(b, 3);
        QWriteUtf8(b, AVersion);
        QWriteUtf8(b, QStringLiteral("r1"));
        return b;
    };
    for (int i = 0; i < 3; ++i)
        SendUdp(WsjtxPort, heartbeat(QStringLiteral("2.6.1")));
    SendUdp(WsjtxPort, heartbeat(QStringLiteral("2.7.0")));
    // Four packets give two lines: the first 2.6.1 is reported, its two repeats are not, and 2.7.0
    // is reported as a change. Waiting for the packet count as well makes sure that the repeats
    // have been handled.
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == 4 && CountLines("[HEARTBEAT]") == 2; }));
    EXPECT_TRUE(Texts().contains(QStringLiteral("[HEARTBEAT] Connected WSJT-X 2.6.1 (127.0.0.1:%1)").arg(Sender.Port())));
    EXPECT_EQ(Server.GetStats().LastWsjtxPeer, QStringLiteral("WSJT-X 2.7.0 @ 127.0.0.1:%1").arg(Sender.Port()));
    EXPECT_TRUE(Received.empty());
}

// The two copies of a contact may be handled by two listeners at the same moment. If looking a
// contact up and entering it were separate steps, both could find nothing and both be accepted,
// and the counts below would exceed 15.
TEST_F(RemoteLogServerTest, CopiesOnTwoPortsAtOnceGiveOneContactEach)
{
    StartServer();
    constexpr int kContacts = 15; // both copies of every contact fit the ring of 32
    std::thread a([&] {
        TUdpSocket s;
        s.Bind(0);
        for (int i = 0; i < kContacts; ++i)
            s.SendTo(QStringLiteral("127.0.0.1"), WsjtxPort, QsoLoggedDatagram(QStringLiteral("Q%1A").arg(i)));
    });
    std::thread b([&] {
        TUdpSocket s;
        s.Bind(0);
        for (int i = 0; i < kContacts; ++i)
            s.SendTo(QStringLiteral("127.0.0.1"), AdifUdpPort, QsoLoggedDatagram(QStringLiteral("Q%1A").arg(i)));
    });
    a.join();
    b.join();
    // Fifteen contacts on two ports are 30 packets, which stays below the 32 places even if both
    // copies take one, so no entry is pushed out before its twin arrives.
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == 2 * kContacts; }));
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(Received.size(), std::size_t(kContacts));
    const TRemoteLogServerStats s = Server.GetStats();
    EXPECT_EQ(s.QsosAccepted, kContacts);
    EXPECT_EQ(s.DuplicatesSkipped, kContacts);
}

TEST_F(RemoteLogServerTest, BadDatagramsKeepTheListenerServing)
{
    StartServer();
    // The loop cuts this one packet at each length from 1 byte up to one byte short of whole, so
    // the end falls inside each field and each length prefix once.
    const QByteArray full = QsoLoggedDatagram(QStringLiteral("Q9CUT"));
    for (int n = 1; n < full.size(); ++n)
        SendUdp(WsjtxPort, full.left(n));
    QByteArray schema0, schema17, hugeCount;
    for (QByteArray* b : {&schema0, &schema17, &hugeCount}) {
        QWriteUInt32(*b, kWsjtxMagic);
        QWriteUInt32(*b, b == &schema0 ? 0 : b == &schema17 ? 17 : 3);
        QWriteUInt32(*b, kWsjtxQsoLogged);
    }
    // The length of the client id claims 262145 bytes while 1000 follow. The parser must compare
    // it with what is left of the datagram before it reads or reserves anything.
    QWriteUInt32(hugeCount, 262145);
    hugeCount.append(QByteArray(1000, 'x'));
    SendUdp(WsjtxPort, schema0);
    SendUdp(WsjtxPort, schema17);
    SendUdp(WsjtxPort, hugeCount);
    // The value holds bytes that are not valid UTF-8, so decoding has to survive them.
    SendUdp(AdifUdpPort, QByteArray("<CALL:5>\xC3\x28\xFF\xFE\x80 <EOR>"));
    SendUdp(AdifUdpPort, QByteArray(40000, '<'));
    // Lengths 1 to size - 1 make size - 1 datagrams; the other five are the two bad schemas, the
    // false length, the broken UTF-8 and the 40000 bytes. The oversized one counts as received
    // although it is dropped.
    const int sent = int(full.size()) - 1 + 5;
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == sent; }));
    PumpUntil([] { return false; }, 50ms);
    ExpectStillServing(QStringLiteral("Q9OK"));
    // Only truncations that keep every field through the time on give the
    // contact, whole each time: handed on once, the rest are its duplicates.
    int cut = 0;
    for (const TReceived& r : Received)
        cut += r.Contact.Callsign == QLatin1String("Q9CUT") ? 1 : 0;
    EXPECT_EQ(cut, 1);
    EXPECT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Dropped oversized datagram (40000 bytes")) == 1; }));
}

TEST_F(RemoteLogServerTest, DatagramsTheKernelDropsAreCounted)
{
    StartServer();
    // While the main thread takes nothing, the delivery queue fills, the receive
    // loop waits for room and the socket's buffer overflows.
    constexpr int kSent = 40000;
    // Nothing is pumped during this loop; that is what makes the queue fill up. Each call sign
    // differs, so the duplicate check plays no part.
    for (int i = 0; i < kSent; ++i)
        Sender.SendTo(QStringLiteral("127.0.0.1"), AdifUdpPort, AdifRecord(QStringLiteral("Q%1D").arg(i)));
    // The kernel's count travels with the next datagram it queues: probes carry it
    // once the buffer has room again, until every datagram sent is accounted for.
    int probes = 0;
    // Holds when each datagram sent is either received or counted as dropped, probes included,
    // since a probe can be dropped too. After one probe, 39000 received and 1001 dropped make
    // 40001, which is 40000 + 1. Requiring a drop keeps the test from passing without any
    // overflow.
    const auto accounted = [&] {
        const TRemoteLogServerStats s = Server.GetStats();
        return s.KernelDrops > 0 && s.PacketsReceived + s.KernelDrops == kSent + probes;
    };
    const auto end = std::chrono::steady_clock::now() + 30s;
    // Sends at most one probe per round and gives the server 50 ms to catch up in between. Sending
    // faster could keep the buffer full, and the count would trail behind for good.
    while (!accounted() && std::chrono::steady_clock::now() < end) {
        PumpUntil(accounted, 50ms);
        if (!accounted())
            Sender.SendTo(QStringLiteral("127.0.0.1"), AdifUdpPort,
                          AdifRecord(QStringLiteral("Q%1P").arg(++probes)));
    }
    const TRemoteLogServerStats s = Server.GetStats();
    ASSERT_TRUE(accounted()) << "received " << s.PacketsReceived << ", dropped " << s.KernelDrops << ", sent "
                             << kSent + probes;
    ASSERT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] The system dropped ")) >= 1; }));
    EXPECT_TRUE(Texts().filter(QStringLiteral("[WARN] The system dropped ")).value(0).contains(" on ADIF-UDP: "));
}

TEST_F(RemoteLogServerTest, OversizedDatagramIsDroppedWhole)
{
    StartServer();
    // A complete record stands on either side of 40000 blanks. A server that parsed the part that
    // fits its buffer would log Q9BIG, so the single contact at the end must be Q9NEXT.
    QByteArray big = AdifRecord(QStringLiteral("Q9BIG"));
    big.append(QByteArray(40000, ' '));
    big.append(AdifRecord(QStringLiteral("Q9TAIL")));
    SendUdp(AdifUdpPort, big);
    ASSERT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Dropped oversized datagram")) == 1; }));
    ExpectStillServing(QStringLiteral("Q9NEXT"));
    EXPECT_EQ(Received.size(), 1u) << "nothing of the cut datagram is logged";
}

TEST_F(RemoteLogServerTest, UnrecognisedTextIsWarnedBlankIgnored)
{
    StartServer();
    SendUdp(AdifUdpPort, "hello there");
    // Blank text still counts as a packet, which is why the test waits for two packets but for one
    // warning. The 11 bytes in the warning are the length of "hello there".
    SendUdp(AdifUdpPort, " \r\n ");
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return CountLines("[WARN]") == 1; }));
    EXPECT_TRUE(Texts().contains(
        QStringLiteral("[WARN] Ignored unrecognized payload (11 bytes) from ADIF-UDP 127.0.0.1:%1").arg(Sender.Port())));
}

TEST_F(RemoteLogServerTest, RawTcpRecords)
{
    StartServer();
    TTcpSocket c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    // The end tag is turned into lower case here, so this also checks that tags match in either
    // case.
    const QByteArray first = "<ADIF_VER:5>3.1.4 <EOH>\r\n" + AdifRecord(QStringLiteral("Q9ONE")).replace("<EOR>", "<eor>");
    const QByteArray second = QString::fromUtf8("<CALL:5>Q9TWO <NAME:4>Jürg <BAND:3>40m <MODE:2>CW <EOR>").toUtf8();
    // The cut falls between the two bytes of the ü. Decoding each read by itself would spoil the
    // name, so the bytes have to be joined first. The length 4 in the NAME tag counts characters:
    // Jürg takes five bytes.
    const qsizetype split = second.indexOf('\xC3') + 1;
    c.SendAll(first + second.left(split));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(Received[0].Contact.Callsign, "Q9ONE") << "the header travels with the first record";
    // Without this pause the two sends could arrive in one read, and the split character would not
    // be tested.
    std::this_thread::sleep_for(50ms);
    c.SendAll(second.mid(split) + "<CALL:7>Q9THREE <BAND:3>20m <MODE:3>FT8");
    ASSERT_TRUE(WaitReceived(2));
    EXPECT_EQ(Received[1].Contact.OperatorName, QString::fromUtf8("Jürg")) << "a character split over two reads";
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(Received.size(), 2u) << "the unterminated record waits";
    // An orderly close says that the sender has finished, so the waiting text is taken as a record
    // even without its end tag.
    c.Close();
    ASSERT_TRUE(WaitReceived(3)) << "left over at the orderly close";
    EXPECT_EQ(Received[2].Contact.Callsign, "Q9THREE");
    EXPECT_EQ(Received[2].Source.left(10), "TCP-ADIF (");
}

TEST_F(RemoteLogServerTest, ValueHoldingEohArrivesOnEveryPath)
{
    StartServer();
    const auto record = [](const char* ACall) {
        // The declared length of 5 makes <EOH> the value of the comment. Code that merely searches
        // the text for the header's end would cut off everything before it, and the call sign with
        // it.
        return QStringLiteral("<CALL:6>%1<COMMENT:5><EOH><EOR>").arg(QLatin1String(ACall));
    };
    SendUdp(AdifUdpPort, record("Q1EOHA").toUtf8());
    TTcpSocket c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    c.SendAll(record("Q1EOHB").toUtf8());
    SendUdp(WsjtxPort, BuildWsjtxLoggedAdifPacket(QStringLiteral("WSJT-X"), record("Q1EOHC")));
    ASSERT_TRUE(WaitReceived(3));
    QStringList calls;
    for (const TReceived& r : Received) {
        calls << r.Contact.Callsign;
        EXPECT_EQ(r.Contact.Notes, "<EOH>");
    }
    // The three paths run independently and may finish in any order, so the calls are sorted
    // before they are compared.
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"Q1EOHA", "Q1EOHB", "Q1EOHC"}));
}

TEST_F(RemoteLogServerTest, ResetOrStopDropsAnUnfinishedRecord)
{
    StartServer();
    {
        // A bare socket: closing it with a zero linger sends a reset, not a FIN.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(TcpPort);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        const char partial[] = "<CALL:5>Q9RST <BAND:3>20m <MODE:3>FT8";
        ASSERT_EQ(::send(fd, partial, sizeof partial - 1, 0), ssize_t(sizeof partial - 1));
        // Waits until the server has read the bytes. A reset sent earlier could discard them
        // unread, and the test would pass without an unfinished record ever having been held.
        ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == 1; }));
        const linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }
    TTcpSocket d;
    ASSERT_TRUE(d.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    // The second client stays connected, so its unfinished record is ended by Stop instead of by a
    // reset. The 300 ms of pumping before Stop also show that a pause alone does not complete a
    // record.
    d.SendAll("<CALL:5>Q9STP <BAND:3>20m <MODE:3>FT8");
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == 2; }));
    PumpUntil([] { return false; }, 300ms);
    Server.Stop();
    PumpUntil([] { return false; }, 50ms);
    EXPECT_TRUE(Received.empty()) << (Received.empty() ? std::string() : Received[0].Contact.Callsign.toStdString());
    EXPECT_TRUE(IsClosedByPeer(d, 1000ms));
}

TEST_F(RemoteLogServerTest, SeventeenthClientDropsTheLongestSilentSession)
{
    StartServer();
    // The vector keeps the sockets open; destroying one would free its place, and the server would
    // not need to drop anybody.
    std::vector<std::unique_ptr<TTcpSocket>> clients;
    for (int i = 0; i < kTcpMaxSessions; ++i) {
        clients.push_back(std::make_unique<TTcpSocket>());
        ASSERT_TRUE(clients.back()->Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
        // One at a time, so the order of their last records is known.
        clients.back()->SendAll(AdifRecord(QStringLiteral("Q%1A").arg(i + 10)));
        ASSERT_TRUE(WaitReceived(std::size_t(i + 1)));
    }
    TTcpSocket extra;
    ASSERT_TRUE(extra.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    extra.SendAll(AdifRecord(QStringLiteral("Q9EXTRA")));
    ASSERT_TRUE(WaitReceived(kTcpMaxSessions + 1)) << "the newcomer is served";
    EXPECT_EQ(Received.back().Contact.Callsign, "Q9EXTRA");
    EXPECT_TRUE(IsClosedByPeer(*clients[0], 3000ms)) << "the one silent longest made room";
    ASSERT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Dropped silent TCP session 127.0.0.1:")) == 1; }));
    EXPECT_TRUE(Texts().filter(QStringLiteral("[WARN] Dropped silent TCP session")).value(0).endsWith(" (1 dropped)"));
    EXPECT_EQ(Server.GetStats().TcpSessionsDropped, 1);
    for (int i = 1; i < kTcpMaxSessions; ++i)
        clients[std::size_t(i)]->SendAll(AdifRecord(QStringLiteral("Q%1B").arg(i + 10)));
    // Sixteen first records, the newcomer's one and fifteen more make 32, which is twice the limit
    // of 16.
    ASSERT_TRUE(WaitReceived(2 * kTcpMaxSessions)) << "the fifteen others are still served";
}

TEST_F(RemoteLogServerTest, SilentClientsNeitherFillThePortNorStayForEver)
{
    StartServer();
    // Two hundred clients that connect and say nothing, while a post and a raw
    // record arrive in the middle of them.
    std::vector<std::unique_ptr<TTcpSocket>> silent;
    const auto connectSilent = [&](int ACount) {
        for (int i = 0; i < ACount; ++i) {
            silent.push_back(std::make_unique<TTcpSocket>());
            ASSERT_TRUE(silent.back()->Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
            // Paced so that the listen backlog of 8 never overflows into SYN retries.
            std::this_thread::sleep_for(1ms);
        }
    };
    connectSilent(100);
    std::atomic<bool> floodOk{true};
    std::vector<std::unique_ptr<TTcpSocket>> flooded;
    std::thread flood([&] {
        for (int i = 0; i < 100; ++i) {
            flooded.push_back(std::make_unique<TTcpSocket>());
            // The connection attempt stands left of the &&, so the flood goes on after a failure
            // while the flag still remembers it. The other way round, the first failure would end
            // the load without a word.
            floodOk = flooded.back()->Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms) && floodOk;
            std::this_thread::sleep_for(1ms);
        }
    });
    const QByteArray json = R"({"call":"Q9POST","band":"20m","mode":"FT8"})";
    EXPECT_EQ(HttpExchange("POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json)
                  .value_or("no connection"),
              HttpLogReply(1));
    TTcpSocket raw;
    ASSERT_TRUE(raw.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    raw.SendAll(AdifRecord(QStringLiteral("Q9RAW")));
    ASSERT_TRUE(WaitReceived(2, 3000ms));
    flood.join();
    EXPECT_TRUE(floodOk);
    QStringList calls;
    for (const TReceived& r : Received)
        calls << r.Contact.Callsign;
    // The order is certain: the raw client connects after the post has been answered, and that
    // answer comes after the contact was taken.
    EXPECT_EQ(calls, (QStringList{"Q9POST", "Q9RAW"}));
    // Every silent client but the last sixteen made room for a later one.
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().TcpSessionsDropped >= 200 - kTcpMaxSessions; }));

    // The limit of silence: 61 s later on the server's clock every silent session is closed.
    connectSilent(3);
    // Accepted in order: once a later client is answered, the three are in.
    EXPECT_EQ(HttpExchange("GET / HTTP/1.1\r\n\r\n").value_or(""), HttpStatusReply());
    Tick += 61000;
    // The last three entries are the clients connected just above. They connected after the flood,
    // so the earlier wave cannot have pushed them out; the clock has to be what closes them.
    for (std::size_t i = silent.size() - 3; i < silent.size(); ++i)
        EXPECT_TRUE(IsClosedByPeer(*silent[i], 3000ms));
    EXPECT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Dropped silent TCP session")) >= 1 &&
                                       !Texts().filter(QStringLiteral("after 60 s without data")).isEmpty(); }));
}

TEST_F(RemoteLogServerTest, HttpRequests)
{
    StartServer();
    const QByteArray json = QString::fromUtf8(R"({"call":"Q9WEB","band":"20m","mode":"FT8","name":"Zoë"})").toUtf8();
    // The text for a failed connection differs from the replies expected here, so a refused
    // connection shows up as such in the failure message.
    const auto reply = [&](const QByteArray& ARequest) { return HttpExchange(ARequest).value_or("no connection"); };
    EXPECT_EQ(reply("get /whatever HTTP/1.1\r\n\r\n"), HttpStatusReply());
    EXPECT_EQ(reply("OPTIONS /log HTTP/1.1\r\nHost: localhost:2333\r\n\r\n"), HttpPreflightReply());
    // The same request as above plus an Origin header of another site: this alone turns the
    // preflight answer into a refusal.
    EXPECT_EQ(reply("OPTIONS /log HTTP/1.1\r\nHost: localhost:2333\r\nOrigin: http://web.example\r\n\r\n"),
              HttpOriginRefusedReply());
    EXPECT_EQ(reply("POST /api/qso HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                    QByteArray::number(json.size()) + "\r\n\r\n" + json),
              HttpLogReply(1));
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(Received[0].Contact.OperatorName, QString::fromUtf8("Zoë"));
    EXPECT_TRUE(Received[0].Source.startsWith("HTTP (127.0.0.1:"));
    EXPECT_EQ(reply("POST / HTTP/1.1\r\n\r\n" + json), HttpLogReply(1)) << "a duplicate is still counted";
    // A body without any contact is answered with the reply for -1, which keeps it apart from a
    // post whose contact is a duplicate and still counts as 1. The 12 bytes in the warning are the
    // length of "nothing here".
    EXPECT_EQ(reply("POST / HTTP/1.1\r\n\r\nnothing here"), HttpLogReply(-1));
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] Ignored unrecognized payload (12 bytes) from HTTP (")), 1);
    // The declared length alone leads to the refusal. No body follows, so a server that waited for
    // it first would not answer here.
    EXPECT_EQ(reply("POST / HTTP/1.1\r\nContent-Length: 300000\r\n\r\n"), HttpTooLargeReply());
    // The body would be accepted under a local host name. The Host header decides before the body
    // is looked at, so the number of contacts stays at 1.
    EXPECT_EQ(reply("POST / HTTP/1.1\r\nHost: rebind.example:2333\r\n\r\n" + json), HttpForbiddenReply());
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(Received.size(), 1u) << "the refused host logged nothing";
}

TEST_F(RemoteLogServerTest, PostIsAnsweredOnlyOnceTheLogbookHoldsIt)
{
    bool commit = true;
    int runs = 0;
    Server.SetOnQsoReceived([this](const TContactRecord& AContact, const QString& ASource,
                                   const TRemoteLogConfig& AConfig) {
        Received.push_back({AContact, ASource, AConfig});
        // Returning false reports that this one contact was not stored, although its batch is
        // committed.
        return AContact.Callsign != QLatin1String("Q9FAIL");
    });
    // The batch callback wraps the delivery: the contacts are handed over inside ADeliver, and its
    // own result tells whether the whole batch was kept. A post is answered as stored only if both
    // callbacks agree, so Q9ROLL fails although its own callback returned true.
    Server.SetOnQsoBatch([&](const std::function<void()>& ADeliver) {
        ++runs;
        ADeliver();
        return commit;
    });
    StartServer();
    const auto post = [](const char* ACall) {
        const QByteArray body = QStringLiteral(R"({"call":"%1","band":"20m","mode":"FT8"})")
                                    .arg(QLatin1String(ACall))
                                    .toUtf8();
        return "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    EXPECT_EQ(HttpExchange(post("Q9OK")).value_or(""), HttpLogReply(1));
    EXPECT_EQ(HttpExchange(post("Q9FAIL")).value_or(""), HttpNotStoredReply()) << "the logbook did not take it";
    commit = false;
    EXPECT_EQ(HttpExchange(post("Q9ROLL")).value_or(""), HttpNotStoredReply()) << "its batch was not committed";
    commit = true;
    // Three posts, one after another, need at least three runs, as each is answered before the
    // next is sent.
    EXPECT_GE(runs, 3);
    ASSERT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Contact from HTTP (")) == 2; }));

    // While the main thread does not take them, sixteen posts wait unanswered and
    // are busy: a seventeenth client finds no silent session to drop.
    std::vector<std::unique_ptr<TTcpSocket>> waiting;
    for (int i = 0; i < kTcpMaxSessions; ++i) {
        waiting.push_back(std::make_unique<TTcpSocket>());
        ASSERT_TRUE(waiting.back()->Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
        waiting.back()->SendAll(post(QStringLiteral("Q%1W").arg(i + 10).toLatin1().constData()));
    }
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Three posts came before, so 3 + 16 packets mean that all sixteen have been read. The loop
    // sleeps instead of pumping, because pumping would take the contacts and release the answers.
    while (Server.GetStats().PacketsReceived < 3 + kTcpMaxSessions && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms); // no pumping
    // Gives an answer sent too early the time to arrive; the check below does not wait at all.
    std::this_thread::sleep_for(100ms);
    for (auto& w : waiting)
        EXPECT_EQ(w->WaitReadable(0ms), TWaitResult::wrTimeout) << "answered before the logbook took it";
    TTcpSocket extra;
    ASSERT_TRUE(extra.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    EXPECT_EQ(ReadUntilClosed(extra, 3000ms), QByteArray()) << "closed without a word";
    // Sized before the threads start, so that each reader writes its own element and the vector
    // does not move under them.
    std::vector<QByteArray> replies(waiting.size());
    std::atomic<int> done{0};
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < waiting.size(); ++i)
        readers.emplace_back([&, i] {
            replies[i] = ReadUntilClosed(*waiting[i]);
            ++done;
        });
    // This pumping at last takes the sixteen contacts, and their answers follow.
    PumpUntil([&] { return done == int(waiting.size()); }, 10000ms);
    for (std::thread& r : readers)
        r.join();
    for (const QByteArray& r : replies)
        EXPECT_EQ(r, HttpLogReply(1));
    // The seventeenth client was turned away without a session being dropped for it, so the
    // counter stays at 0.
    EXPECT_EQ(Server.GetStats().TcpSessionsDropped, 0);
}

TEST_F(RemoteLogServerTest, StopWhileAPostWaitsForTheLogbook)
{
    StartServer();
    TTcpSocket c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    c.SendAll("POST / HTTP/1.1\r\n\r\n" + AdifRecord(QStringLiteral("Q9WAIT")));
    const auto end = std::chrono::steady_clock::now() + 5s;
    // A contact counts as accepted before the main thread takes it, so the counter shows that it
    // is queued while the post is still unanswered.
    while (Server.GetStats().QsosAccepted == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms); // no pumping: the contact stays queued
    ASSERT_EQ(Server.GetStats().QsosAccepted, 1);
    // The session waits for this thread, and this thread is inside Stop. If Stop waited for the
    // contact to be taken first, neither could go on.
    Server.Stop(); // returns although the session waits for the main thread
    EXPECT_FALSE(Server.IsActive());
    EXPECT_EQ(ReadUntilClosed(c, 2000ms), QByteArray()) << "no promise was made";
    // Stopping ends the connections but keeps the contacts already queued. The client got no
    // answer and may post again, so the contact must not be lost here.
    ASSERT_TRUE(WaitReceived(1)) << "the queued contact still reaches the logbook";
}

TEST_F(RemoteLogServerTest, HttpBodyInTwoReads)
{
    StartServer();
    const QByteArray body = QString::fromUtf8(R"({"call":"Q9TWO","band":"20m","mode":"FT8","comment":"grüße"})").toUtf8();
    TTcpSocket c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    c.SendAll("POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    // Cuts inside the first ü, as in the raw TCP test. The body has two bytes more than
    // characters, one for the ü and one for the ß.
    const qsizetype split = body.indexOf('\xC3') + 1;
    // Lets the header be read on its own, so the server has to hold it and wait for the body.
    std::this_thread::sleep_for(50ms);
    c.SendAll(body.left(split));
    PumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(Received.empty()) << "Content-Length counts bytes";
    c.SendAll(body.mid(split));
    QByteArray reply;
    // The reader takes the reply while this thread pumps in WaitReceived; the reply depends on
    // that pumping.
    std::thread reader([&] { reply = ReadUntilClosed(c); });
    ASSERT_TRUE(WaitReceived(1));
    reader.join();
    EXPECT_EQ(reply, HttpLogReply(1));
    EXPECT_EQ(Received[0].Contact.Notes, QString::fromUtf8("grüße"));
}

TEST_F(RemoteLogServerTest, SlowHttpClientsAreClosedAtTheDeadline)
{
    // Set before the start and counted on the server's clock, so one step of 700 ms in the loop
    // below passes the limit of 600.
    Server.SetHttpRequestDeadlineMs(600);
    StartServer();
    std::vector<std::unique_ptr<TTcpSocket>> slow;
    for (int i = 0; i < kTcpMaxSessions; ++i) {
        slow.push_back(std::make_unique<TTcpSocket>());
        ASSERT_TRUE(slow.back()->Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    }
    // Every client sends its header one byte at a time.
    const QByteArray header = "POST / HTTP/1.1\r\nContent-Length: 10\r\n";
    std::atomic<bool> done{false};
    std::thread dribble([&] {
        for (qsizetype k = 0; k < header.size() && !done; ++k) {
            for (auto& s : slow)
                s->SendAll(header.constData() + k, 1);
            std::this_thread::sleep_for(50ms);
        }
    });
    std::this_thread::sleep_for(100ms);
    // The deadline passes on the server's clock, again every round: on a busy machine a
    // session may read its first byte only after the clock moved, and its deadline runs
    // from that byte.
    std::vector<bool> closed(slow.size(), false);
    bool allClosed = false;
    for (int round = 0; round < 30 && !allClosed; ++round) {
        Tick += 700;
        allClosed = true;
        for (std::size_t i = 0; i < slow.size(); ++i) {
            // A session found closed is remembered and not asked again, so later rounds spend
            // their 100 ms on those still open.
            if (!closed[i])
                closed[i] = IsClosedByPeer(*slow[i], 100ms);
            allClosed = allClosed && closed[i];
        }
    }
    done = true;
    dribble.join();
    EXPECT_TRUE(allClosed);
    EXPECT_EQ(HttpExchange("GET / HTTP/1.1\r\n\r\n").value_or(""), HttpStatusReply()) << "a new client is served";
}

TEST_F(RemoteLogServerTest, EndlessStreamStaysBounded)
{
    StartServer();
    TTcpSocket c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
    c.SetSendTimeout(10000ms);
    // A hundred chunks of 1 MiB hold no end tag, so the server cannot keep all of it and has to
    // give up the start of the record.
    const QByteArray chunk(1 << 20, 'x');
    bool sent = true;
    std::thread writer([&] {
        for (int i = 0; i < 100 && sent; ++i)
            sent = c.SendAll(chunk);
        // The first end tag closes the endless junk, and the record after it must come through
        // whole. This shows that the reader finds its place again after cutting.
        sent = sent && c.SendAll("<EOR>" + AdifRecord(QStringLiteral("Q9END")));
    });
    // The join comes before any pumping: the server must go on reading the stream while the main
    // thread takes nothing.
    writer.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(WaitReceived(1));
    EXPECT_EQ(Received[0].Contact.Callsign, "Q9END") << "the record whose start was cut is dropped";
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(Received.size(), 1u);
}

TEST_F(RemoteLogServerTest, ConnectCloseCyclesAndStopWithClients)
{
    StartServer();
    for (int i = 0; i < 50; ++i) {
        {
            TTcpSocket c;
            ASSERT_TRUE(c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 2000ms));
            // Odd rounds send text, even ones close without a word. That makes 25 garbage clients
            // in 50 rounds, and after round i there are (i + 1) / 2 warnings: 1 after round 1 and
            // 25 after round 49.
            if (i % 2)
                c.SendAll("garbage without a record");
        }
        // Each garbage client is read before the next one comes: on a loaded machine
        // the closed silent ones may still hold their places, and a full server makes
        // room by dropping the session silent longest, unread bytes and all.
        if (i % 2) {
            ASSERT_TRUE(PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Ignored")) == (i + 1) / 2; })) << i;
        }
    }
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] Ignored")), 25);
    ExpectStillServing(QStringLiteral("Q9AFTER"));
    EXPECT_EQ(HttpExchange("GET / HTTP/1.1\r\n\r\n").value_or(""), HttpStatusReply());

    // Clients that come and go while Stop runs.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            TTcpSocket c;
            // Once the server has stopped, connecting is expected to fail; the short limit lets
            // the loop notice the flag soon.
            if (c.Connect(QStringLiteral("127.0.0.1"), TcpPort, 200ms))
                c.SendAll("<CALL:3>Q9Y <EOR>");
        }
    });
    // Gives the clients time to get going, so that Stop meets connections in all stages.
    std::this_thread::sleep_for(100ms);
    Server.Stop();
    stop = true;
    churn.join();
    EXPECT_FALSE(Server.IsActive());
}

TEST_F(RemoteLogServerTest, DestroyedServerDropsPendingDeliveries)
{
    // This test uses a server of its own, because it has to be destroyed in the middle of the test
    // while the event loop lives on.
    auto server = std::make_unique<TRemoteLogServer>();
    TRemoteLogConfig c;
    c.WsjtxUdpPort = 0;
    c.AdifPort = 0;
    server->SetConfig(c);
    int calls = 0;
    server->SetOnQsoReceived([&](const TContactRecord&, const QString&, const TRemoteLogConfig&) { ++calls; });
    QString msg;
    ASSERT_TRUE(server->Start(msg));
    const std::uint16_t port = std::uint16_t(server->BoundWsjtxUdpPort());
    SendUdp(port, QsoLoggedDatagram(QStringLiteral("Q9GONE")));
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (server->GetStats().QsosAccepted == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(5ms); // no event pumping: the delivery stays queued
    ASSERT_EQ(server->GetStats().QsosAccepted, 1);
    // The delivery is still in the event queue when the server goes. Pumping afterwards would run
    // it if it had not been dropped with its server. A mere Stop, in contrast, lets queued
    // contacts through.
    server.reset();
    PumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(calls, 0);
}

TEST_F(RemoteLogServerTest, InjectedTextIsProcessedOnTheCallingThread)
{
    // The server has not been started, and nothing is pumped. The text still takes the normal
    // path, so it counts as a packet as well.
    Server.InjectTestAdif(QString::fromUtf8(AdifRecord(QStringLiteral("Q9INJ"))), QStringLiteral("Test"));
    ASSERT_EQ(Received.size(), 1u) << "delivered at once on the main thread";
    EXPECT_EQ(Received[0].Source, "Test");
    EXPECT_EQ(Server.GetStats().PacketsReceived, 1);
}

TEST(RemoteLogBroadcast, SendsBothDatagramsToTheTarget)
{
    TUdpSocket listener;
    ASSERT_TRUE(listener.Bind(0));
    TContactRecord c;
    c.Callsign = QStringLiteral("Q9BC");
    c.ContactTimeUTC = QDateTime(QDate(2026, 12, 1), QTime(10, 14), Qt::UTC);
    c.FrequencyKHz = 14236;
    c.Band = QStringLiteral("20m");
    c.Mode = QStringLiteral("SSB");
    QString error;
    // The blanks around the address check that the host is trimmed before it is used.
    ASSERT_TRUE(TRemoteLogServer::BroadcastFreeDvQsoPackets(c, QStringLiteral(" 127.0.0.1 "), listener.Port(), 0, error))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    QList<quint32> types;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(listener.WaitReadable(2000ms), TWaitResult::wrReady);
        QByteArray b(kUdpDatagramLimit, '\0');
        QString addr;
        std::uint16_t port = 0;
        const auto n = listener.ReceiveFrom(b.data(), std::size_t(b.size()), addr, port);
        TWsjtxDatagram d;
        // The buffer is larger than the datagram, so the parser gets the received length n and
        // must not read the zeros behind it.
        ASSERT_TRUE(TryParseWsjtxDatagram(b, std::int32_t(n), d, QDateTime::currentDateTimeUtc()));
        EXPECT_EQ(d.ClientId, "FreeDV");
        types.append(d.MsgType);
    }
    EXPECT_EQ(types, (QList<quint32>{kWsjtxQsoLogged, kWsjtxLoggedAdif}));

    // The target is this machine, and the port equals the one given last as the own listener.
    // Nothing is sent, since the server would receive its own contact; the call still returns true
    // and explains the skip in error. A text in error is therefore no sign of failure by itself.
    EXPECT_TRUE(TRemoteLogServer::BroadcastQsoLoggedPackets(QStringLiteral("ARQ"), c, QStringLiteral("LOCALHOST"),
                                                            listener.Port(), listener.Port(), error));
    EXPECT_EQ(error, "Skipped loopback to Quillhaven internal listener.");
    EXPECT_EQ(listener.WaitReadable(100ms), TWaitResult::wrTimeout);
    EXPECT_FALSE(TRemoteLogServer::BroadcastQsoLoggedPackets(QStringLiteral("ARQ"), c, QString(), 0, 0, error));
    EXPECT_EQ(error, "Invalid WSJT-X UDP port (0).");
    // Names under .invalid are reserved and do not resolve, so this failure does not depend on the
    // network the test runs in.
    EXPECT_FALSE(TRemoteLogServer::BroadcastQsoLoggedPackets(QStringLiteral("ARQ"), c,
                                                             QStringLiteral("no-such-host.invalid"), 2237, 0, error));
    EXPECT_TRUE(error.startsWith("Cannot resolve host no-such-host.invalid")) << error.toStdString();
}

} // namespace
