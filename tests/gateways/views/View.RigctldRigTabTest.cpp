// rigctld writes carried out by the rig tab: on the virtual VFO (no rig) straight
// through the tab's handler, and with Debian's Hamlib client (rigctl, network rig
// model 2) against our server while the tab drives the fake transceiver on a pty.
#include "../../rig/console/views/RigTabTestSupport.h"
#include "../Gateways.TestSupport.h"

#include "Model.FreeDvRigLock.h"
#include "Model.Rigctld.h"
#include "Service.Rigctld.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

using namespace RigTabTest;
using namespace Model::RigControl;
using namespace Model::Rigctld;
using Service::Rigctld::TRigctldServer;
using Support::TFakeCatStyle;
using Support::TFakeTrx;

namespace {

TRigctldControlCommand Cmd(TRigctldActionKind AKind)
{
    TRigctldControlCommand c;
    c.Kind = AKind;
    return c;
}

bool Received(const TFakeTrx& AFake, const std::string& ACmd)
{
    const auto cmds = AFake.TextCommands();
    return std::find(cmds.begin(), cmds.end(), ACmd) != cmds.end();
}

bool ReceivedStarting(const TFakeTrx& AFake, const std::string& APrefix)
{
    const auto cmds = AFake.TextCommands();
    return std::any_of(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.rfind(APrefix, 0) == 0; });
}

class RigctldOnTheRigTab : public TRigTabFixture
{
public:
    void Run(const TRigctldControlCommand& ACmd) { Controller->ExecuteExternalRigctldCommand(ACmd); }
    TRigSnapshot Snap() const { return Controller->GetCurrentSnapshot(); }
};

} // namespace

TEST_F(RigctldOnTheRigTab, VirtualVfoTakesFrequencyModeVfoAndSplitWrites)
{
    StartController();
    std::vector<TRigSnapshot> raised;
    Controller->OnSnapshotChanged = [&](const TRigSnapshot& s) { raised.push_back(s); };

    auto f = Cmd(rakSetFreqA);
    f.FreqHz = 5000; // below the floor of client frequencies
    Run(f);
    EXPECT_EQ(Snap().FreqAHz, 30000);
    EXPECT_EQ(Controller->Service().GetLatestSnapshot().FreqAHz, 30000);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.back().FreqAHz, 30000);

    f.FreqHz = 7074000;
    Run(f);
    auto m = Cmd(rakSetModeAndPassband);
    m.ModeStr = QStringLiteral(" lsb ");
    Run(m);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(Snap().PassbandHz, 2400); // the mode's normal passband
    EXPECT_EQ(Combo("cmbRigMode")->currentText(), QStringLiteral("LSB"));
    EXPECT_EQ(Find<QLineEdit>("edtRigFreqInput")->text(), QStringLiteral("7.07400"));

    auto splitMode = Cmd(rakSetSplitModeAndPassband);
    splitMode.ModeStr = QStringLiteral("CW");
    Run(splitMode);
    auto split = Cmd(rakSetSplitVfo);
    split.BoolVal = true;
    Run(split);
    auto vfo = Cmd(rakSetActiveVfo);
    vfo.BoolVal = true;
    Run(vfo);
    const TRigSnapshot s = Controller->Service().GetLatestSnapshot();
    EXPECT_EQ(s.ModeB, QStringLiteral("CW"));
    EXPECT_TRUE(s.SplitEnabled);
    EXPECT_TRUE(s.IsVfoBActive());
    EXPECT_EQ(Snap().TxFreqHz, Snap().FreqAHz); // split while on B transmits on A

    // A mode lock replaces what it refuses, with that mode's normal passband.
    auto vfoA = Cmd(rakSetActiveVfo);
    Run(vfoA);
    Controller->SetMaintainFreeDvMode(true, Model::FreeDvRigLock::fdvRigLockData);
    auto usb = Cmd(rakSetModeAndPassband);
    usb.ModeStr = QStringLiteral("USB");
    Run(usb);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("PKTLSB")); // the data mode customary on 7 MHz
    EXPECT_EQ(Snap().PassbandHz, 500);
    Controller->SetMaintainFreeDvMode(false, Model::FreeDvRigLock::fdvRigLockData);

    auto xit = Cmd(rakSetXit);
    xit.IntVal = 120;
    Run(xit);
    EXPECT_TRUE(Snap().XitEnabled);
    EXPECT_EQ(Snap().XitOffsetHz, 120);
    EXPECT_EQ(raised.back().XitOffsetHz, 120);
}

TEST_F(RigctldOnTheRigTab, SwitchesToggleOnceAndTonesFollowTheRules)
{
    StartController();
    auto nb = Cmd(rakSetFunc);
    nb.TextVal = QStringLiteral("NB");
    nb.BoolVal = true;
    Run(nb);
    Run(nb); // the same request again changes nothing
    EXPECT_TRUE(Snap().NoiseBlanker);
    nb.BoolVal = false;
    Run(nb);
    EXPECT_FALSE(Snap().NoiseBlanker);

    auto tone = Cmd(rakSetCtcssTone);
    tone.FloatVal = 100.0;
    Run(tone);
    EXPECT_EQ(Snap().ToneMode, rtmToneEnc);
    auto sql = Cmd(rakSetCtcssSql);
    sql.FloatVal = 88.5;
    Run(sql);
    EXPECT_EQ(Snap().ToneMode, rtmCross);
    EXPECT_DOUBLE_EQ(Snap().CtcssToneHz, 100.0);
    EXPECT_DOUBLE_EQ(Snap().RxCtcssToneHz, 88.5);

    sql.FloatVal = 100.0;
    Run(sql);
    EXPECT_EQ(Snap().ToneMode, rtmToneSql);
    tone.FloatVal = 0; // the encoder off while tone squelch runs: nothing written
    Run(tone);
    EXPECT_EQ(Snap().ToneMode, rtmToneSql);

    auto dcs = Cmd(rakSetDcsCode);
    dcs.IntVal = 0; // DCS off switches off whatever tone mode runs
    Run(dcs);
    EXPECT_EQ(Snap().ToneMode, rtmOff);
    dcs.IntVal = 23;
    Run(dcs);
    EXPECT_EQ(Snap().ToneMode, rtmDcs);
    EXPECT_EQ(Snap().DcsCode, 23);

    auto shift = Cmd(rakSetRepeaterShift);
    shift.TextVal = QStringLiteral("-");
    auto f = Cmd(rakSetFreqA);
    f.FreqHz = 146940000;
    Run(f);
    Run(shift);
    EXPECT_EQ(Snap().GetDuplexMode(), rdmMinus);
    EXPECT_EQ(Snap().RepeaterOffsetHz, 600000); // the band's standard offset
}

// Debian's rigctl against our server; the rig tab carries the writes out on the
// fake transceiver, and the server's copy follows the tab's snapshots.
class RigctldHamlibPeer : public RigctldOnTheRigTab
{
public:
    void SetUp() override
    {
        RigctldOnTheRigTab::SetUp();
        Rigctl = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
        if (Rigctl.isEmpty())
            GTEST_SKIP() << "rigctl (libhamlib-utils) is not installed";
        Fake = std::make_unique<TFakeTrx>(Style());
        const std::string pty = Fake->StartPty();
        ASSERT_FALSE(pty.empty());
        StartController();
        auto config = Controller->Service().GetSlotConfig(crxRig1);
        config.CustomPortName = QString::fromStdString(pty);
        Controller->Service().SetSlotConfig(crxRig1, config);
        Idle();
        QTest::mouseClick(Button("btnRigScanPorts"), Qt::LeftButton);
        Select(Combo("cmbRigPort"), QString::fromStdString(pty));
        Select(Combo("cmbRigModel"), RigModel());
        Combo("cmbRigPollRate")->setCurrentIndex(0);
        QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->IsRigConnected(); }, 20s));

        // As the main window binds them.
        Server.SetOnDispatchCommand([this](const TRigctldControlCommand& c) { Controller->ExecuteExternalRigctldCommand(c); });
        Controller->OnSnapshotChanged = [this](const TRigSnapshot& s) { Server.UpdateRigSnapshot(s); };
        Server.UpdateRigSnapshot(Controller->GetCurrentSnapshot());
        TRigctldConfig c;
        c.Port = 0;
        Server.SetConfig(c);
        QString msg;
        ASSERT_TRUE(Server.Start(msg)) << msg.toStdString();
    }
    void TearDown() override
    {
        Server.SetOnDispatchCommand({});
        Server.SetOnTrafficLog({});
        Server.Stop();
        if (Controller)
            Controller->OnSnapshotChanged = {};
        RigctldOnTheRigTab::TearDown();
    }

    // One rigctl session with ACommands on its standard input; what it printed.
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
        EXPECT_TRUE(Support::PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 20s));
        return QString::fromLatin1(p.readAllStandardOutput() + p.readAllStandardError());
    }

    virtual TFakeCatStyle Style() const { return TFakeCatStyle::fcsKenwood; }
    virtual QString RigModel() const { return QStringLiteral("TS-590SG"); }

    std::unique_ptr<TFakeTrx> Fake;
    QString Rigctl;
    TRigctldServer Server;
};

TEST_F(RigctldHamlibPeer, ReadsTheRigState)
{
    QStringList log;
    Server.SetOnTrafficLog([&](const QString& l) { log.append(l); });
    // The power set point arrives with the extended poll, a little after the connect.
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().HasPowerSetpoint; }, 20s));
    const QString out = RunRigctl({QStringLiteral("f"), QStringLiteral("m"), QStringLiteral("v"), QStringLiteral("t"),
                                   QStringLiteral("s"), QStringLiteral("l RFPOWER"), QStringLiteral("\\chk_vfo")});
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

TEST_F(RigctldHamlibPeer, WritesReachTheRadioThroughTheTab)
{
    Fake->ClearRecords();
    const QString out = RunRigctl({QStringLiteral("F 7074000"), QStringLiteral("M CW 500"), QStringLiteral("T 1"),
                                   QStringLiteral("T 0"), QStringLiteral("S 1 VFOB"), QStringLiteral("L RFPOWER 0.5"),
                                   QStringLiteral("U NB 1"), QStringLiteral("G XCHG"), QStringLiteral("V VFOB"),
                                   QStringLiteral("f")});
    EXPECT_FALSE(out.contains(QStringLiteral("Feature not available"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("Invalid"))) << out.toStdString();
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(*Fake, "FA00007074000;"); }, 10s));
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(*Fake, "MD3;"); }, 10s));
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(*Fake, "TX;") && Received(*Fake, "RX;"); }, 10s));
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(*Fake, "PC050;"); }, 10s));
    ASSERT_TRUE(Support::PumpUntil([&] { return ReceivedStarting(*Fake, "NB1"); }, 10s));
    EXPECT_FALSE(Fake->State().Ptt);
}

TEST_F(RigctldHamlibPeer, WritesThisRigCannotTakeAreRefusedNotAcknowledged)
{
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().State == rcsConnected; }, 20s));
    Fake->ClearRecords();
    const QString out = RunRigctl({QStringLiteral("X LSB 2400"), QStringLiteral("Z 100"), QStringLiteral("F 14080000")});
    // The Kenwood family has no VFO B mode write in the service, and the service
    // no XIT write at all: the client hears so.
    EXPECT_GE(out.count(QStringLiteral("Feature not available")), 2) << out.toStdString();
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(*Fake, "FA00014080000;"); }, 10s));
    const auto cmds = Fake->TextCommands();
    // Nothing went to VFO B (the frequency sent behind the refusals is A's).
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(), [](const std::string& c) { return c.rfind("FB", 0) == 0 && c != "FB;"; }))
        << "a VFO B write went out";
    EXPECT_FALSE(Server.GetSnapshot().XitEnabled);
}

class RigctldHamlibPeerElecraft : public RigctldHamlibPeer
{
public:
    TFakeCatStyle Style() const override { return TFakeCatStyle::fcsElecraft; }
    QString RigModel() const override { return QStringLiteral("K3"); }
};

TEST_F(RigctldHamlibPeerElecraft, SplitModeReachesVfoB)
{
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().State == rcsConnected; }, 20s));
    Fake->ClearRecords();
    const QString out = RunRigctl({QStringLiteral("X CW 500"), QStringLiteral("x")});
    EXPECT_FALSE(out.contains(QStringLiteral("Feature not available"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("x CW"))) << out.toStdString();
    ASSERT_TRUE(Support::PumpUntil([&] { return Received(*Fake, "MD$3;"); }, 10s));
    EXPECT_EQ(Controller->GetCurrentSnapshot().ModeB, QStringLiteral("CW"));
}
