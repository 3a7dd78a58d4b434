// The port through socat, a real outside peer: a pty pair with the fake radio on the
// far end, and a TCP listener that runs the fake_trx program for each connection.
#include "OmniRig.ComPort.h"
#include "OmniRig.ComPortTestSupport.h"
#include "Support.FakeTrx.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace OmniRig;
using namespace PortTest;

namespace {

// socat as a child process with its log on a pipe. Plain fork/exec rather than
// QProcess, whose vfork-style start confuses the thread sanitizer.
class TSocatProcess
{
public:
    ~TSocatProcess() { Terminate(); }

    bool Start(const QString& AProgram, const QStringList& AArgs)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::vector<QByteArray> args{AProgram.toLocal8Bit(), "-d", "-d"};
        for (const QString& a : AArgs)
            args.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        FLogFd = fds[0];
        return FPid > 0;
    }
    // Reads the log until it contains AText.
    bool WaitLog(const QByteArray& AText, std::chrono::milliseconds ATimeout = 20000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (!FLog.contains(AText)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{FLogFd, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(FLogFd, buf, sizeof buf);
            if (n <= 0)
                return false;
            FLog.append(buf, n);
        }
        return true;
    }
    const QByteArray& Log() const { return FLog; }
    void Terminate()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
        if (FLogFd >= 0) {
            ::close(FLogFd);
            FLogFd = -1;
        }
    }

private:
    pid_t FPid = -1;
    int FLogFd = -1;
    QByteArray FLog;
};

// A loopback port held for the whole test: bound with SO_REUSEPORT but never listening,
// so socat can listen on it beside us (same option, same user), no other program can
// take it meanwhile, and once socat is gone a connect is refused rather than reaching
// whatever else might have bound the port.
class TReservedPort
{
public:
    TReservedPort()
    {
        FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (FFd < 0 || ::setsockopt(FFd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
            ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        FPort = ntohs(a.sin_port);
    }
    ~TReservedPort()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TReservedPort(const TReservedPort&) = delete;
    TReservedPort& operator=(const TReservedPort&) = delete;
    std::uint16_t Port() const { return FPort; }

private:
    int FFd = -1;
    std::uint16_t FPort = 0;
};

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
    bool StartSocat(const QStringList& AArgs, const QByteArray& AReady)
    {
        if (!FProc.Start(FSocat, AArgs))
            return false;
        if (FProc.WaitLog(AReady))
            return true;
        ADD_FAILURE() << "socat did not get ready: " << FProc.Log().toStdString();
        return false;
    }

    QString FSocat;
    QTemporaryDir FDir;
    TSocatProcess FProc;
};

TEST_F(ComPortSocat, PtyPairToTheFakeRadio)
{
    const QString rig = FDir.filePath(QStringLiteral("rig"));
    const QString radio = FDir.filePath(QStringLiteral("radio"));
    ASSERT_TRUE(
        StartSocat({QStringLiteral("pty,raw,echo=0,link=") + rig, QStringLiteral("pty,raw,echo=0,link=") + radio},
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
    const TReservedPort reserved;
    const std::uint16_t tcpPort = reserved.Port();
    ASSERT_NE(tcpPort, 0);
    const QString record = FDir.filePath(QStringLiteral("received.bin"));
    ASSERT_TRUE(StartSocat(
        {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,reuseport").arg(tcpPort),
         QStringLiteral("EXEC:%1 --style icom --echo --record %2").arg(QStringLiteral(QH_FAKE_TRX_PROGRAM), record)},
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
    FProc.Terminate();
    ASSERT_TRUE(probe.WaitErrors(1));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastErrorText(), QStringLiteral("TCP remote host closed connection"));

    QFile rec(record);
    ASSERT_TRUE(rec.open(QIODevice::ReadOnly));
    EXPECT_EQ(rec.readAll(), cmd);

    // Nothing listens now (the port is still ours): the reopen after 2500 ms fails with
    // the connect text.
    clock.Advance(2500);
    // The dropped link's thread may still be finishing its report: opens are tried
    // until one has run.
    ASSERT_TRUE(WaitUntil([&] {
        port.SetOpen(true);
        return !port.IsConnecting() && port.LastErrorText().startsWith(QStringLiteral("TCP connect failed"));
    }));
    EXPECT_EQ(port.LastErrorText(),
              QStringLiteral("TCP connect failed (127.0.0.1:%1): Connection refused").arg(tcpPort));
#endif
}

} // namespace
