// The port through socat, a real outside peer: a pty pair with the fake radio on the
// far end, and a TCP listener that runs the fake_trx program for each connection.
#include "OmniRig.ComPort.h"
#include "OmniRig.ComPortTestSupport.h"
#include "Platform.Socket.h"
#include "Support.FakeTrx.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace OmniRig;
using namespace PortTest;

namespace {

class ComPortSocat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSocat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (FSocat.isEmpty())
            GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.terminate();
            FProc.waitForFinished(3000);
        }
    }
    // Starts socat with -d -d and waits until its log says AReady.
    bool StartSocat(const QStringList& AArgs, const QByteArray& AReady)
    {
        FProc.setProcessChannelMode(QProcess::SeparateChannels);
        FProc.start(FSocat, QStringList{QStringLiteral("-d"), QStringLiteral("-d")} + AArgs);
        if (!FProc.waitForStarted(3000))
            return false;
        QByteArray log;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            FProc.waitForReadyRead(50);
            log += FProc.readAllStandardError();
            if (log.contains(AReady))
                return true;
        }
        ADD_FAILURE() << "socat did not get ready: " << log.toStdString();
        return false;
    }

    QString FSocat;
    QTemporaryDir FDir;
    QProcess FProc;
};

TEST_F(ComPortSocat, PtyPairToTheFakeRadio)
{
    const QString rig = FDir.filePath(QStringLiteral("rig"));
    const QString radio = FDir.filePath(QStringLiteral("radio"));
    ASSERT_TRUE(StartSocat({QStringLiteral("pty,raw,echo=0,link=") + rig, QStringLiteral("pty,raw,echo=0,link=") + radio},
                           "starting data transfer loop"));
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(rig) && QFileInfo::exists(radio); }));

    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsYaesu);
    ASSERT_TRUE(fake.StartDevice(radio.toStdString()));
    fake.SetReplyChunking(2, 2ms);

    TAlCommPort port;
    TEventProbe probe(port);
    port.SetCustomPortName(rig);
    port.SetOpen(true);
    ASSERT_EQ(port.ActiveTransport(), ctkWinSerial) << port.LastErrorText().toStdString();
    port.SetRxBlockMode(rbTerminator);
    port.SetRxBlockTerminator(B(";"));
    port.Send(QStringLiteral("FA;"));
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], B("FA014074000;"));

    port.SetRxBlockMode(rbBlockSize);
    port.SetRxBlockSize(28);
    port.Send(QStringLiteral("IF;"));
    ASSERT_TRUE(probe.WaitReplies(2));
    EXPECT_EQ(probe.Replies()[1], B("IF001014074000+000000200000;"));
    EXPECT_EQ(fake.TextCommands(), (std::vector<std::string>{"FA;", "IF;"}));
}

TEST_F(ComPortSocat, TcpListenerRunningTheFakeProgram)
{
#ifndef QH_FAKE_TRX_PROGRAM
    GTEST_SKIP() << "fake_trx program not known to this build";
#else
    std::uint16_t tcpPort;
    {
        Platform::Socket::TTcpListener probePort;
        ASSERT_TRUE(probePort.Listen());
        tcpPort = probePort.Port();
    }
    const QString record = FDir.filePath(QStringLiteral("received.bin"));
    ASSERT_TRUE(StartSocat({QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(tcpPort),
                            QStringLiteral("EXEC:%1 --style icom --echo --record %2")
                                .arg(QStringLiteral(QH_FAKE_TRX_PROGRAM), record)},
                           "listening on"));

    TManualClock clock;
    TAlCommPort port;
    port.SetClock(clock.Fn());
    TEventProbe probe(port);
    port.SetCustomPortName(QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort));
    ASSERT_TRUE(OpenLikeEngine(port)) << port.LastErrorText().toStdString();

    const TBytes cmd = B({0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD});
    const TBytes reply = B({0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD});
    port.SetRxBlockMode(rbBlockSize);
    port.SetRxBlockSize(int(cmd.size() + reply.size()));
    port.SendBytes(cmd);
    ASSERT_TRUE(probe.WaitReplies(1));
    EXPECT_EQ(probe.Replies()[0], cmd + reply);

    // socat ends (it serves one connection): the port sees the peer close and waits.
    FProc.terminate();
    ASSERT_TRUE(probe.WaitErrors(1));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastErrorText(), QStringLiteral("TCP remote host closed connection"));
    FProc.waitForFinished(3000);

    QFile rec(record);
    ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
    EXPECT_EQ(rec.readAll(), cmd);

    // Nothing listens now: the reopen after 2500 ms fails with the connect text.
    clock.Advance(2500);
    port.SetOpen(true);
    ASSERT_TRUE(WaitUntil([&] { return !port.IsConnecting(); }));
    EXPECT_EQ(port.LastErrorText(),
              QStringLiteral("TCP connect failed (127.0.0.1:%1): Connection refused").arg(tcpPort));
#endif
}

} // namespace
