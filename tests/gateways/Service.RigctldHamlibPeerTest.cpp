// Debian's Hamlib client (rigctl, network rig model 2) against our server, with
// the rig side on the rig control service and the fake transceiver on a pty: what
// the client reads and what reaches the radio's wire.
#include "../rig/service/RigServiceTestSupport.h"
#include "Gateways.TestSupport.h"
#include "Service.Rigctld.h"
#include "Support.RigctldServiceExecutor.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace RigServiceTest;
using namespace Service::Rigctld;
using Model::Rigctld::TRigctldConfig;

namespace {

class RigctldHamlibPeerTest : public TServiceFixture
{
protected:
    void SetUp() override
    {
        Rigctl = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
        if (Rigctl.isEmpty())
            GTEST_SKIP() << "rigctl (libhamlib-utils) is not installed";
        TServiceFixture::SetUp();
        const std::string pty = Fake.StartPty();
        ASSERT_FALSE(pty.empty());
        ConnectOnline(QString::fromStdString(pty));

        Executor = std::make_unique<GatewaysTest::TServiceExecutor>(*Service);
        Server.SetOnDispatchCommand([this](const TRigctldControlCommand& c) { Executor->Execute(c); });
        // Every published rig state reaches the server's copy, as the shell fans it out.
        Service->SetOnSnapshot([this](const TRigSnapshot& s) {
            Last = s;
            ++Delivered;
            Server.UpdateRigSnapshot(s);
        });
        Server.UpdateRigSnapshot(Service->GetLatestSnapshot());
        TRigctldConfig c;
        c.Port = 0;
        Server.SetConfig(c);
        QString msg;
        ASSERT_TRUE(Server.Start(msg)) << msg.toStdString();
    }
    void TearDown() override
    {
        Server.Stop();
        Server.SetOnDispatchCommand({});
        TServiceFixture::TearDown();
    }

    // Runs one rigctl session with ACommands on its standard input; returns
    // what it printed (standard output), the main thread's events running meanwhile.
    QString RunRigctl(const QStringList& ACommands)
    {
        QProcess p;
        p.setProgram(Rigctl);
        p.setArguments({QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                        QStringLiteral("127.0.0.1:%1").arg(Server.BoundPort()), QStringLiteral("-")});
        p.start();
        EXPECT_TRUE(p.waitForStarted(5000));
        p.write((ACommands.join(u'\n') + QStringLiteral("\nq\n")).toLatin1());
        p.closeWriteChannel();
        EXPECT_TRUE(Support::PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 20000ms));
        Stderr = QString::fromLatin1(p.readAllStandardError());
        return QString::fromLatin1(p.readAllStandardOutput());
    }

    QString Rigctl;
    QStringList TrafficLog; // before Server: outlives everything the server logs
    TRigctldServer Server;
    std::unique_ptr<GatewaysTest::TServiceExecutor> Executor;
    QString Stderr;
};

TEST_F(RigctldHamlibPeerTest, ReadsTheRigState)
{
    // A member, not a local: the server still logs while TearDown stops it.
    Server.SetOnTrafficLog([this](const QString& l) { TrafficLog.append(l); });
    const QStringList& log = TrafficLog;
    // The power set point arrives with the extended poll, a little after the connect.
    ASSERT_TRUE(Support::PumpUntil([&] { return Last.HasPowerSetpoint; }, 20000ms));
    const QString out = RunRigctl({QStringLiteral("f"), QStringLiteral("m"), QStringLiteral("v"), QStringLiteral("t"),
                                   QStringLiteral("s"), QStringLiteral("l RFPOWER")});
    EXPECT_TRUE(out.contains(QStringLiteral("f 14074000"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("m USB\n2400"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("v VFOA"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("t 0"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("s 0\nVFOA"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("l RFPOWER 1.000000"))) << out.toStdString();
    // The client opens its session with these two.
    EXPECT_FALSE(log.filter(QStringLiteral(">>] \\chk_vfo")).isEmpty());
    EXPECT_FALSE(log.filter(QStringLiteral(">>] \\dump_state")).isEmpty());
}

TEST_F(RigctldHamlibPeerTest, WritesReachTheRadio)
{
    Fake.ClearRecords();
    const QString out = RunRigctl({QStringLiteral("F 7074000"), QStringLiteral("M CW 500"), QStringLiteral("T 1"),
                                   QStringLiteral("T 0"), QStringLiteral("S 1 VFOB"), QStringLiteral("L RFPOWER 0.5"),
                                   QStringLiteral("G XCHG"), QStringLiteral("V VFOB"), QStringLiteral("f")});
    EXPECT_FALSE(out.contains(QStringLiteral("Feature not available"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Invalid"))) << out.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "FA00007074000;"); }, 5000ms));
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "MD3;"); }, 5000ms));
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "TX;") && HasCommand(Fake, "RX;"); }, 5000ms));
    EXPECT_LT(IndexOf(Fake, "TX;"), IndexOf(Fake, "RX;"));
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "PC050;"); }, 5000ms));
    EXPECT_FALSE(Fake.State().Ptt);
}

} // namespace
