// The TNC server against real host programs from Debian: a Winlink client over its
// VARA transport, and socat as a raw control-port session.
#include "Service.ArqTncBridge.h"

#include "Support.PatClient.h"
#include "Support.TncHost.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <thread>

using namespace Service::ArqTncBridge;
using Model::ArqData::atsmVaraTcp;
using Support::TTncRecorder;

namespace {

// Tries up to five times, because a pair that FreePortPair finds free can be taken by another
// process before Start binds it. A port of 0 counts as a failed try. On success APort is the port
// the server runs on; after a failure it is only the last one tried.
bool StartOnPair(TArqTncServer& AServer, std::uint16_t& APort)
{
    for (int i = 0; i < 5; ++i) {
        APort = Support::FreePortPair();
        QString msg;
        if (APort && AServer.Start(atsmVaraTcp, APort, msg))
            return true;
    }
    return false;
}

} // namespace

TEST(ArqTncServerPeer, WinlinkClientRunsItsSessionThroughTheServer)
{
    const QString pat = Support::PatProgram();
    if (pat.isEmpty())
        GTEST_SKIP() << "pat-winlink (Debian package pat) is not installed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());

    TArqTncServer server;
    TTncRecorder rec;
    rec.Attach(server);
    std::string fromHost;
    // Set after Attach, so this handler is the one that stands. The bytes can arrive in several
    // chunks, so each is appended under the recorder's lock and signalled for the wait on "FF\r"
    // below to look again.
    server.OnHostTxData = [&](const QByteArray& A) {
        std::lock_guard<std::recursive_mutex> g(rec.FLock);
        fromHost += A.toStdString();
        rec.FCv.notify_all();
    };
    // The modem's side: an incoming call is pending, then up.
    server.OnHostConnect = [&](const QString& ASource, const QString& ATarget) {
        // Records the call in the form the list of expected events uses.
        rec.Add("CONNECT " + ASource + " " + ATarget);
        server.NotifyPending(true);
        server.NotifyConnected(ASource, ATarget, 2300);
    };
    std::uint16_t port = 0;
    ASSERT_TRUE(StartOnPair(server, port));

    QProcess client;
    ASSERT_TRUE(Support::StartPatConnect(client, pat, home.path(), port, 2300, QStringLiteral("Q9XYZ")));

    // The banner goes out once the client's data stream is up.
    ASSERT_TRUE(rec.WaitLog("[TNC-SRV] Data stream client connected", 1, 30000)) << client.readAll().toStdString();
    server.PushRxDataToHost(QByteArray("[WL2K-5.0-B2FWIHJM$]\rHarbrook Sim CMS >\r"));
    // The text names the client's version, so another release of the client fails the exact
    // comparison below.
    const std::string handshake = ";FW: Q9ZZZ\r[Pat-0.13.1-B2FHMG$]\r; Q9XYZ DE Q9ZZZ (FN31PR)\rFF\r";
    // "FF\r" ends the handshake and TCP keeps the order, so the lines before it have arrived by
    // then too.
    const bool answered = rec.WaitFor([&] { return fromHost.find("FF\r") != std::string::npos; }, 30000);
    server.NotifyDisconnected();
    const bool ended = client.waitForFinished(30000);
    const std::string out = client.readAll().toStdString();
    if (!ended)
        client.kill();
    // Checked only after the disconnect and the wait for the client's end, so the message can show
    // the client's output up to there.
    ASSERT_TRUE(answered) << out;
    EXPECT_EQ(fromHost, handshake);
    EXPECT_TRUE(ended) << out;
    EXPECT_NE(out.find("Harbrook Sim CMS >"), std::string::npos) << out;

    const std::vector<std::string> events = rec.Events();
    // It answers our DISCONNECTED with a DISCONNECT of its own.
    const std::vector<std::string> expected = {"MYCALL Q9ZZZ", "LISTEN ON", "CONNECT Q9ZZZ Q9XYZ", "DISCONNECT"};
    EXPECT_EQ(events, expected);
    // The commands it sent, the one our table has no word for among them.
    for (const char* line : {"[TNC-RX] PUBLIC ON", "[TNC-RX] CWID ON", "[TNC-RX] COMPRESSION TEXT",
                             "[TNC-RX] WINLINK SESSION", "[TNC-RX] CONNECT Q9ZZZ Q9XYZ"})
        EXPECT_EQ(rec.CountLog(line), 1) << line;
    // The handlers use rec and fromHost, which are destroyed before the server, so it is stopped
    // while both still exist.
    server.Stop();
}

TEST(ArqTncServerPeer, RawControlSessionThroughSocat)
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    if (socat.isEmpty())
        GTEST_SKIP() << "socat is not installed";
    TArqTncServer server;
    TTncRecorder rec;
    rec.Attach(server);
    QString msg;
    // Port 0 lets the system choose; BoundControlPort gives the real number for socat.
    ASSERT_TRUE(server.Start(atsmVaraTcp, 0, msg));

    QProcess peer;
    // With -t5 socat waits up to five seconds for the other side after its input ends, which fits
    // in the ten seconds allowed for its exit below.
    peer.start(socat, {QStringLiteral("-t5"), QStringLiteral("-"),
                       QStringLiteral("TCP:127.0.0.1:%1").arg(server.BoundControlPort())});
    ASSERT_TRUE(peer.waitForStarted(10000));
    ASSERT_TRUE(rec.WaitLog("[TNC-SRV] Host connected on port"));
    // A line split over two writes, and LF-only lines that end nothing.
    peer.write("MYCALL Q9");
    // No event loop runs here, so this call is what pushes the first half out; the pause then
    // gives the server time to read it alone.
    peer.waitForBytesWritten();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer.write("ZZZ\rLISTEN ON\n");
    peer.write("\rSN\r");
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.find("SN 0.0\r") == std::string::npos && std::chrono::steady_clock::now() < end) {
        peer.waitForReadyRead(200);
        got += peer.readAll().toStdString();
    }
    // "MYCALL Q9" and "ZZZ\r" join into one command, "LISTEN ON\n" ends only at the next write's
    // "\r", and "SN\r" is the third: two OKs and one value.
    EXPECT_EQ(got, "OK\rOK\rSN 0.0\r");
    EXPECT_EQ(rec.Events(), (std::vector<std::string>{"MYCALL Q9ZZZ", "LISTEN ON"}));
    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(10000));
    EXPECT_TRUE(rec.WaitLog("[TNC-SRV] Control host disconnected."));
}
