// The remote log server and its broadcasts against real peers from Debian:
// WSJT-X's udp_daemon decodes our datagrams, WSJT-X itself sends its Heartbeat
// and Status, curl speaks HTTP, socat sends datagrams and split streams.
#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Service.RemoteLog.h"
#include "Support.Pump.h"
#include "Support.UdpDaemon.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace Service::RemoteLog;
using namespace Model::RemoteLog;
using namespace std::chrono_literals;
using Support::PumpUntil;

namespace {

using Support::UdpDaemon::FreeUdpPort;
using Support::UdpDaemon::HavePeer;
using Support::UdpDaemon::UdpPortBound;

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the helper and let the test carry on. It expands to an if without braces, so do not
// place it directly before an else.
#define REQUIRE_PEER(p)                                                                                                \
    if (!HavePeer(p))                                                                                                  \
    GTEST_SKIP() << p << " is not installed (scripts/debian-packages.txt lists it)"

// Runs a peer to its end; its standard output (and error, merged).
QByteArray RunPeer(const QString& AProgram, const QStringList& AArgs, const QByteArray& AInput = QByteArray(),
                   int ATimeoutMs = 15000)
{
    // Output and error are merged into one stream, so a peer's complaint shows up in the text that
    // the failing comparison prints.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(AProgram, AArgs);
    // Returned as if it were output. It matches none of the expected replies, so the caller's
    // comparison fails and names the cause.
    if (!p.waitForStarted(5000))
        return "not started";
    if (!AInput.isEmpty())
        p.write(AInput);
    // Ends the peer's standard input once the pending bytes are written. Without it, curl reading
    // its body with "@-" would wait for more until the timeout.
    p.closeWriteChannel();
    // The main thread keeps pumping: the server's deliveries arrive meanwhile.
    PumpUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::milliseconds(ATimeoutMs));
    // The peer has outlived its time limit. It is killed and waited for, and whatever it printed
    // up to then is still returned.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
    return p.readAll();
}

// Holds one server on ports of its own and collects what it reports: Log gets the traffic lines
// and Received the accepted contacts. Both fill up while the test pumps events, so tests wait with
// PumpUntil before they look. SetUp only prepares the server; each test calls StartServer when its
// configuration is complete.
class RemoteLogPeersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRemoteLogConfig c;
        // Port 0 lets the system pick a free one, so the tests can run beside a real logger or
        // each other. The actual numbers are known after Start, through the Bound functions.
        c.WsjtxUdpPort = 0;
        c.AdifPort = 0;
        Server.SetConfig(c);
        // Drops the first 14 characters of each line, so that what is kept begins with its tag,
        // such as "[WARN]". CountLines compares from the start of the line and depends on this.
        Server.SetOnTrafficLog([this](const QString& l) { Log.append(l.mid(14)); });
        Server.SetOnQsoReceived([this](const TContactRecord& AContact, const QString& ASource,
                                       const TRemoteLogConfig&) { Received.push_back({AContact, ASource}); });
    }
    // Apart from SetUp so that a test can change the configuration first, as the test of allowed
    // origins does.
    void StartServer()
    {
        QString msg;
        ASSERT_TRUE(Server.Start(msg)) << msg.toStdString();
        // Built after Start, since the TCP port has no value before that.
        Url = QStringLiteral("http://127.0.0.1:%1/").arg(Server.BoundAdifTcpPort());
    }
    int CountLines(const QString& APrefix) const
    {
        int n = 0;
        for (const QString& t : Log)
            n += t.startsWith(APrefix) ? 1 : 0;
        return n;
    }

    TRemoteLogServer Server;
    QStringList Log;
    std::vector<std::pair<TContactRecord, QString>> Received;
    QString Url;
};

// Needs no server of ours, only the two static broadcast functions, and so does not use the
// fixture. Each contact goes out as a logged-QSO datagram and an ADIF datagram, and the daemon's
// printout shows whether a foreign decoder reads the same values we put in.
TEST(RemoteLogBroadcastPeer, UdpDaemonReadsEveryFieldOfBothDatagrams)
{
    REQUIRE_PEER("udp_daemon");
    const std::uint16_t port = FreeUdpPort();
    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The peer is started without a display, so Qt in it must not look for one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral("udp_daemon"), {QStringLiteral("-p"), QString::number(port)});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    // It binds some time after start-up; datagrams sent before that are lost.
    ASSERT_TRUE(PumpUntil([&] { return UdpPortBound(port); })) << "udp_daemon never bound port " << port;

    // One contact and the mode expected on the wire. Name and Comments hold UTF-8 with accented
    // letters and are read with fromUtf8; the empty ones check that blank fields do not shift
    // those after them. A voice contact sent through the FreeDV function must arrive as FREEDV,
    // not as SSB.
    struct TRow
    {
        const char* Call;
        const char* Name;
        const char* Comments;
        const char* Mode;
        bool FreeDv;
        const char* ModeOut;
    } rows[] = {
        {"Q9XYZ", "Jörg Ñúñez", "grüße 73", "FT8", false, "FT8"},
        {"Q9EMP", "", "", "FT4", false, "FT4"},
        {"Q9FDV", "Zoë", "RADE test", "SSB", true, "FREEDV"},
    };
    for (const TRow& row : rows) {
        TContactRecord c;
        c.Callsign = QString::fromLatin1(row.Call);
        // Seconds are included on purpose: the printout must show 10:14:30 for both the start and
        // the end time.
        c.ContactTimeUTC = QDateTime(QDate(2026, 12, 1), QTime(10, 14, 30), Qt::UTC);
        // Given in kHz but sent in Hz, hence the 14074000 looked for below.
        c.FrequencyKHz = 14074;
        c.Mode = QString::fromLatin1(row.Mode);
        c.RstSent = QStringLiteral("-05");
        c.RstRcvd = QStringLiteral("+02");
        c.OperatorName = QString::fromUtf8(row.Name);
        c.Notes = QString::fromUtf8(row.Comments);
        c.StationCallsign = QStringLiteral("Q1ABC");
        c.MyGridSquare = QStringLiteral("JO62");
        QString error;
        // The two functions are also given different hosts, an empty one and "localhost". Both
        // have to end up at the daemon on this machine.
        const bool ok = row.FreeDv ? TRemoteLogServer::BroadcastFreeDvQsoPackets(c, QString(), port, 0, error)
                                   : TRemoteLogServer::BroadcastQsoLoggedPackets(QStringLiteral("ARQ"), c,
                                                                                 QStringLiteral("localhost"), port, 0,
                                                                                 error);
        ASSERT_TRUE(ok) << error.toStdString();
    }
    QByteArray out;
    PumpUntil(
        [&] {
            // Waits up to 50 ms for more output on each round and collects it piece by piece, as a
            // line may arrive in parts.
            daemon.waitForReadyRead(50);
            out += daemon.readAll();
            // The ADIF line is the later of the things checked per contact, so three of them mean
            // that the output is complete and the wait can end early.
            return out.count("ADIF: ") >= 3;
        },
        10000ms);
    daemon.kill();
    daemon.waitForFinished(2000);
    const QString text = QString::fromUtf8(out);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Call);
        // Takes the text after this contact's dx_call up to the end of the line, which keeps one
        // contact's values from satisfying another's checks. The times are printed before dx_call,
        // so the next check has to search the whole text.
        const QString line = text.section(QStringLiteral("dx_call: \"%1\"").arg(QLatin1String(row.Call)), 1, 1)
                                 .section(u'\n', 0, 0);
        // An empty line means that the datagram did not arrive or was not understood; the full
        // output is printed, as the later checks would add nothing.
        ASSERT_FALSE(line.isEmpty()) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("time_on: QDateTime(2026-12-01 10:14:30.000 UTC Qt::UTC) time_off: "
                                                 "QDateTime(2026-12-01 10:14:30.000 UTC Qt::UTC) dx_call: \"%1\"")
                                      .arg(QLatin1String(row.Call))));
        EXPECT_TRUE(line.contains(QStringLiteral("freq: 14074000 mode: \"%1\"").arg(QLatin1String(row.ModeOut))));
        EXPECT_TRUE(line.contains(QStringLiteral("rpt_sent: \"-05\" rpt_rcvd: \"+02\" Tx_pwr: \"\"")));
        EXPECT_TRUE(line.contains(QStringLiteral("comments: \"%1\" name: \"%2\"")
                                      .arg(QString::fromUtf8(row.Comments), QString::fromUtf8(row.Name))))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("my_call: \"Q1ABC\" my_grid: \"JO62\"")));
    }
    // These come from the ADIF datagrams and are therefore searched for in the whole text. The
    // number in each tag is the length of its value, 5 for Q9XYZ and 12 for DIGITALVOICE.
    EXPECT_TRUE(text.contains(QStringLiteral("ADIF: \"<ADIF_VER:5>3.1.4 <PROGRAMID:3>ARQ <EOH><CALL:5>Q9XYZ ")));
    EXPECT_TRUE(text.contains(QStringLiteral("<MODE:12>DIGITALVOICE <SUBMODE:6>FREEDV ")));
    EXPECT_TRUE(text.contains(QStringLiteral("FreeDV(")));
}

// The real program is started with prepared settings and left to talk by itself. If it is not
// installed, cannot start or stays silent, the test is skipped, because that says something about
// the machine and nothing about our server.
TEST_F(RemoteLogPeersTest, WsjtxSendsHeartbeatAndStatus)
{
    REQUIRE_PEER("wsjtx");
    StartServer();
    // A throw-away home directory keeps the settings of the person running the test out of the
    // way, and is deleted with everything the program writes.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QDir(home.path()).mkpath(QStringLiteral("config"));
    QDir(home.path()).mkpath(QStringLiteral("data"));
    // Must match XDG_CONFIG_HOME set below, or the program would start with its defaults and send
    // to another port.
    QFile ini(home.filePath(QStringLiteral("config/WSJT-X.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Configuration]\nUDPServer=127.0.0.1\nUDPServerPort=%1\nMyCall=Q1ABC\nMyGrid=JO62\n")
                  .arg(Server.BoundWsjtxUdpPort())
                  .toUtf8());
    // Closed before the program starts, so that the settings are on disk when it reads them.
    ini.close();
    QProcess wsjtx;
    wsjtx.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    wsjtx.setProcessEnvironment(env);
    wsjtx.setWorkingDirectory(home.path());
    wsjtx.start(QStringLiteral("wsjtx"), {});
    if (!wsjtx.waitForStarted(5000))
        GTEST_SKIP() << "wsjtx could not start: " << wsjtx.errorString().toStdString();
    // Two packets are enough for a Heartbeat and a Status. The long limit allows for a slow
    // start-up.
    const bool heard = PumpUntil([&] { return Server.GetStats().PacketsReceived >= 2; }, 20000ms);
    const QByteArray output = wsjtx.readAll();
    // Asked before the kill below, since afterwards the state would be the same in both cases and
    // the skip message could not tell them apart.
    const bool died = wsjtx.state() == QProcess::NotRunning;
    wsjtx.kill();
    wsjtx.waitForFinished(3000);
    if (!heard)
        GTEST_SKIP() << "wsjtx sent nothing (" << (died ? "it ended" : "still starting")
                     << "): " << output.left(400).toStdString();
    // The packet counter may run ahead of the log line, so the line gets a little more time.
    PumpUntil([&] { return CountLines(QStringLiteral("[HEARTBEAT]")) >= 1; }, 2000ms);
    // One greeting per instance is expected, however many heartbeats arrive.
    EXPECT_EQ(CountLines(QStringLiteral("[HEARTBEAT] Connected WSJT-X ")), 1) << Log.join('\n').toStdString();
    EXPECT_EQ(CountLines(QStringLiteral("[WARN]")), 0) << "Status and other messages are recognised and ignored";
    // Neither message is a contact, so nothing may be delivered.
    EXPECT_TRUE(Received.empty());
}

// Compares complete replies byte for byte with those of the model's reply functions. Three of the
// posts carry a usable contact; the one without a contact and the one with a foreign Host must not
// add to Received.
TEST_F(RemoteLogPeersTest, CurlSpeaksHttp)
{
    REQUIRE_PEER("curl");
    StartServer();
    const QString curl = QStringLiteral("curl");
    // -s keeps the progress display out of the merged output and -i puts the reply's header into
    // it; without them the comparisons with whole replies would fail. The time limit is curl's own
    // and lies below RunPeer's 15 seconds.
    const QStringList base = {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                              QStringLiteral("10")};
    // The query after the path must not stop the status page from being found.
    EXPECT_EQ(RunPeer(curl, base + QStringList{Url + QStringLiteral("status?x=1")}), HttpStatusReply());
    EXPECT_EQ(RunPeer(curl, base + QStringList{QStringLiteral("-X"), QStringLiteral("OPTIONS"), Url}),
              HttpPreflightReply());

    const QByteArray json = QString::fromUtf8(R"({"call":"Q9CRL","band":"20m","mode":"FT8","name":"Jörg"})").toUtf8();
    EXPECT_EQ(RunPeer(curl, base + QStringList{QStringLiteral("--data-binary"), QStringLiteral("@-"), Url + "log"}, json),
              HttpLogReply(1));
    // No Content-Length: what came with the header is the body.
    const QByteArray adif = "<CALL:5>Q9NCL <BAND:3>40m <MODE:3>SSB <EOR>";
    EXPECT_EQ(RunPeer(curl, base + QStringList{QStringLiteral("-H"), QStringLiteral("Content-Length:"),
                                               QStringLiteral("--data-binary"), QStringLiteral("@-"), Url},
                      adif),
              HttpLogReply(1));
    // A body that dribbles in over several reads.
    QByteArray slow = QStringLiteral(R"({"call":"Q9SLO","band":"20m","mode":"FT8","comment":"%1"})")
                          .arg(QString(300, u'ß'))
                          .toUtf8();
    EXPECT_EQ(RunPeer(curl, base + QStringList{QStringLiteral("--limit-rate"), QStringLiteral("400"),
                                               QStringLiteral("--data-binary"), QStringLiteral("@-"), Url},
                      slow),
              HttpLogReply(1));
    // The request is well formed but holds no contact, and it gets its own reply instead of
    // HttpLogReply(1).
    EXPECT_EQ(RunPeer(curl, base + QStringList{QStringLiteral("--data-binary"), QStringLiteral("no contact"), Url}),
              HttpLogReply(-1));
    // The contact itself is fine and the request comes from this machine; it is refused for the
    // host name alone.
    EXPECT_EQ(RunPeer(curl, base + QStringList{QStringLiteral("-H"), QStringLiteral("Host: rebind.example"),
                                               QStringLiteral("--data-binary"), QStringLiteral("@-"), Url},
                      R"({"call":"Q9BAD","band":"20m","mode":"FT8"})"),
              HttpForbiddenReply());
    PumpUntil([&] { return Received.size() >= 3; }, 3000ms);
    // Pumps for another 50 ms after the third contact, so that a wrongly accepted fourth would
    // still arrive and break the count.
    PumpUntil([] { return false; }, 50ms);
    ASSERT_EQ(Received.size(), 3u);
    EXPECT_EQ(Received[0].first.OperatorName, QString::fromUtf8("Jörg"));
    EXPECT_EQ(Received[1].first.Callsign, "Q9NCL");
    EXPECT_EQ(Received[2].first.Notes, QString(300, u'ß'));
}

// Sends the same kind of contact with different browser headers. Listed origins are served, others
// are refused, and a request without such headers, as a plain program sends it, is served too.
TEST_F(RemoteLogPeersTest, CurlAsAWebPageIsRefusedUnlessItsOriginIsAllowed)
{
    REQUIRE_PEER("curl");
    TRemoteLogConfig c = Server.GetConfig();
    c.AllowedOrigins = QStringLiteral(" https://log.example/, http://127.0.0.1:8080 ");
    Server.SetConfig(c);
    StartServer();
    const QStringList base = {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--max-time"),
                              QStringLiteral("10")};
    // Posts one contact with the given extra headers and returns the whole reply. The call differs
    // per row, so the contacts received later show which rows got through.
    const auto post = [&](const QStringList& AHeaders, const char* ACall) {
        QStringList args = base;
        for (const QString& h : AHeaders)
            args << QStringLiteral("-H") << h;
        // text/plain: what a page may send without a pre-flight.
        args << QStringLiteral("-H") << QStringLiteral("Content-Type: text/plain") << QStringLiteral("--data-binary")
             << QStringLiteral(R"({"call":"%1","band":"20m","mode":"FT8"})").arg(QLatin1String(ACall)) << Url;
        return RunPeer(QStringLiteral("curl"), args);
    };
    // The rows also settle which header counts more. "Sec-Fetch-Site: cross-site" refuses a
    // request without an Origin, but an allowed Origin overrides it. The port is part of an
    // origin, so 8081 is refused although 8080 is listed.
    struct TRow
    {
        QStringList Headers;
        const char* Call;
        bool Served;
    } rows[] = {
        {{}, "Q9NOO", true},
        {{QStringLiteral("Origin: https://evil.example")}, "Q9EVL", false},
        {{QStringLiteral("Origin: null")}, "Q9NUL", false},
        {{QStringLiteral("Sec-Fetch-Site: cross-site")}, "Q9XST", false},
        {{QStringLiteral("Origin: HTTPS://LOG.example")}, "Q9LOG", true},
        {{QStringLiteral("Origin: http://127.0.0.1:8080"), QStringLiteral("Sec-Fetch-Site: cross-site")}, "Q9LCL",
         true},
        {{QStringLiteral("Origin: http://127.0.0.1:8081")}, "Q9PRT", false},
    };
    // Collected from the rows instead of written out, so a new row needs no change further down.
    QStringList served;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Call);
        EXPECT_EQ(post(row.Headers, row.Call), row.Served ? HttpLogReply(1) : HttpOriginRefusedReply());
        if (row.Served)
            served << QString::fromLatin1(row.Call);
    }
    // The pre-flight follows the same rule as the post, so a refused page learns nothing from
    // asking first.
    EXPECT_EQ(RunPeer(QStringLiteral("curl"), base + QStringList{QStringLiteral("-X"), QStringLiteral("OPTIONS"),
                                                                 QStringLiteral("-H"),
                                                                 QStringLiteral("Origin: https://evil.example"), Url}),
              HttpOriginRefusedReply());
    EXPECT_EQ(RunPeer(QStringLiteral("curl"), base + QStringList{QStringLiteral("-X"), QStringLiteral("OPTIONS"),
                                                                 QStringLiteral("-H"),
                                                                 QStringLiteral("Origin: https://log.example"), Url}),
              HttpPreflightReply());
    PumpUntil([&] { return Received.size() >= std::size_t(served.size()); }, 3000ms);
    // Waits for the log lines as well, as they arrive apart from the contacts and are counted
    // below.
    PumpUntil([&] { return CountLines(QStringLiteral("[WARN] Refused HTTP request from web origin")) >= 5; }, 3000ms);
    QStringList calls;
    for (const auto& r : Received)
        calls << r.first.Callsign;
    // Compares content and order, which also shows that no refused call got in.
    EXPECT_EQ(calls, served);
    // Once for the post of Q9EVL and once for the pre-flight.
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] Refused HTTP request from web origin https://evil.example (127.0.0.1:")),
              2);
    // Four refused rows and one refused pre-flight.
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] Refused HTTP request from web origin")), 5);
}

// First part: four formats, each sent to both UDP ports, to show that either port accepts any of
// them and that the second copy is dropped. Second part: a TCP stream that stops in the middle of
// a record.
TEST_F(RemoteLogPeersTest, SocatSendsEveryKindToBothPortsAndSplitStreams)
{
    REQUIRE_PEER("socat");
    StartServer();
    const QDateTime when(QDate(2026, 12, 1), QTime(10, 14), Qt::UTC);
    // One contact in each format: the binary WSJT-X message, ADIF, XML and JSON. The calls differ,
    // so that no contact passes for a copy of another.
    const QByteArray payloads[] = {
        BuildWsjtxQsoLoggedPacket(QStringLiteral("JTDX"), QStringLiteral("Q9WSJ"), QString(), 7074000,
                                  QStringLiteral("FT8"), QString(), QString(), QString(), QString(), QString(), when,
                                  QString(), QString(), QString()),
        "<CALL:5>Q9ADI <QSO_DATE:8>20261201 <TIME_ON:4>1014 <BAND:3>40m <MODE:3>SSB <EOR>",
        "<?xml version=\"1.0\"?><contactinfo><call>Q9XML</call><band>7</band><mode>USB</mode>"
        "<timestamp>2026-12-01 10:14:00</timestamp></contactinfo>",
        R"({"call":"Q9JSN","band":"40m","mode":"CW","qso_date":"20261201","time_on":"1014"})",
    };
    QTemporaryDir dir;
    int n = 0;
    for (const QByteArray& payload : payloads) {
        // Passed to socat as a file because the first payload is binary and must go out as one
        // unchanged datagram.
        const QString file = dir.filePath(QStringLiteral("p%1").arg(n++));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(payload);
        f.close();
        for (int port : {Server.BoundWsjtxUdpPort(), Server.BoundAdifUdpPort()})
            RunPeer(QStringLiteral("socat"), {QStringLiteral("-u"), QStringLiteral("FILE:") + file,
                                              QStringLiteral("UDP-SENDTO:127.0.0.1:%1").arg(port)});
    }
    // Four payloads to two ports make 8 packets. All must be in before the contacts are counted,
    // or a late copy could go unnoticed.
    ASSERT_TRUE(PumpUntil([&] { return Server.GetStats().PacketsReceived == 8; }, 5000ms));
    PumpUntil([&] { return Received.size() >= 4; }, 2000ms);
    PumpUntil([] { return false; }, 50ms);
    ASSERT_EQ(Received.size(), 4u) << "each contact once, whichever port it came to first";
    // Of the 8 packets, 4 became contacts and 4 were recognised as copies.
    EXPECT_EQ(Server.GetStats().DuplicatesSkipped, 4);
    QStringList calls;
    for (const auto& r : Received)
        calls << r.first.Callsign;
    // Sorted so that the check does not depend on the order in which the two ports are served.
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"Q9ADI", "Q9JSN", "Q9WSJ", "Q9XML"}));

    // A stream cut in the middle of a record, the rest after a pause.
    QProcess socat;
    socat.start(QStringLiteral("socat"),
                {QStringLiteral("-u"), QStringLiteral("STDIN"),
                 QStringLiteral("TCP:127.0.0.1:%1").arg(Server.BoundAdifTcpPort())});
    ASSERT_TRUE(socat.waitForStarted(5000));
    // One complete record and the start of a second, cut inside the call: the tag announces 5
    // characters and only "Q9T" has been sent.
    socat.write("<CALL:5>Q9TC1 <BAND:3>20m <MODE:3>FT8 <EOR><CALL:5>Q9T");
    socat.waitForBytesWritten(1000);
    // The complete record has to be delivered while the connection is still open, without waiting
    // for its end.
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 5; }, 5000ms));
    // A pause in which nothing may happen: the started record must be held back, neither delivered
    // with a short call nor thrown away.
    PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(Received.size(), 5u);
    // Joined to the held part this gives "Q9TC2", the call checked below.
    socat.write("C2 <BAND:3>20m <MODE:3>FT8 <EOR>");
    socat.closeWriteChannel();
    ASSERT_TRUE(PumpUntil([&] { return Received.size() == 6; }, 5000ms));
    EXPECT_EQ(Received[5].first.Callsign, "Q9TC2");
    // The source names the client's address and port. The port changes from run to run, so the
    // check stops before it.
    EXPECT_TRUE(Received[5].second.startsWith("TCP-ADIF (127.0.0.1:"));
    socat.waitForFinished(3000);
}

} // namespace
