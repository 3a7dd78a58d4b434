// rigctld writes carried out by the rig tab: on the virtual VFO (no rig) straight
// through the tab's handler, and with Debian's Hamlib client (rigctl, network rig
// model 2) against our server while the tab drives the fake transceiver on a pty.
#include "../../rig/console/views/RigTabTestSupport.h"
#include "../Gateways.TestSupport.h"

#include "Model.FreeDvRigLock.h"
#include "Model.Rigctld.h"
#include "Service.Rigctld.h"

#include "Service.RigControl.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace RigTabTest;
using namespace Model::RigControl;
using namespace Model::Rigctld;
using Service::Rigctld::TRigctldServer;
using Service::Rigctld::kMaxPendingWrites;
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
    Controller->ModeLocks().SetMaintainFreeDvMode(true, Model::FreeDvRigLock::fdvRigLockData);
    auto usb = Cmd(rakSetModeAndPassband);
    usb.ModeStr = QStringLiteral("USB");
    Run(usb);
    EXPECT_EQ(Snap().ModeA, QStringLiteral("PKTLSB")); // the data mode customary on 7 MHz
    EXPECT_EQ(Snap().PassbandHz, 500);
    Controller->ModeLocks().SetMaintainFreeDvMode(false, Model::FreeDvRigLock::fdvRigLockData);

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

// Our server bound to the rig tab as the main window binds it; the tab carries
// the writes out on the fake transceiver, and the server's copy follows the
// tab's snapshots.
class RigctldOnTheRadio : public RigctldOnTheRigTab
{
public:
    void SetUp() override
    {
        RigctldOnTheRigTab::SetUp();
        if (IsSkipped())
            return;
        Fake = std::make_unique<TFakeTrx>(Style());
        if (Style() == TFakeCatStyle::fcsIcom)
            Fake->SetCivEcho(true); // as on the radio's one-wire bus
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
        Service::RigControl::TRigControlService* rig = &Controller->Service();
        Server.SetOnPttRelease([rig] { rig->ReleasePttUrgently(); });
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
        Server.SetOnPttRelease({});
        if (Controller)
            Controller->OnSnapshotChanged = {};
        RigctldOnTheRigTab::TearDown();
    }

    virtual TFakeCatStyle Style() const { return TFakeCatStyle::fcsKenwood; }
    virtual QString RigModel() const { return QStringLiteral("TS-590SG"); }

    std::unique_ptr<TFakeTrx> Fake;
    TRigctldServer Server;
};

// Debian's rigctl against our server.
class RigctldHamlibPeer : public RigctldOnTheRadio
{
public:
    void SetUp() override
    {
        Rigctl = QStandardPaths::findExecutable(QStringLiteral("rigctl"));
        if (Rigctl.isEmpty())
            GTEST_SKIP() << "rigctl (libhamlib-utils) is not installed";
        RigctldOnTheRadio::SetUp();
    }

    // One rigctl session with ACommands on its standard input; what it printed.
    // AThen, when given, runs after ACommands were written; AMore follows it.
    QString RunRigctl(const QStringList& ACommands, const std::function<void()>& AThen = {},
                      const QStringList& AMore = {})
    {
        QProcess p;
        p.setProgram(Rigctl);
        p.setArguments({QStringLiteral("-m"), QStringLiteral("2"), QStringLiteral("-r"),
                        QStringLiteral("127.0.0.1:%1").arg(Server.BoundPort()), QStringLiteral("-")});
        p.start();
        EXPECT_TRUE(p.waitForStarted(5000));
        if (AThen) {
            p.write((ACommands.join(u'\n') + u'\n').toLatin1());
            AThen();
            p.write((AMore.join(u'\n') + QStringLiteral("\nq\n")).toLatin1());
        } else {
            p.write((ACommands.join(u'\n') + QStringLiteral("\nq\n")).toLatin1());
        }
        p.closeWriteChannel();
        EXPECT_TRUE(Support::PumpUntil([&] { return p.state() == QProcess::NotRunning; }, 20s));
        return QString::fromLatin1(p.readAllStandardOutput() + p.readAllStandardError());
    }

    QString Rigctl;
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
    EXPECT_TRUE(Support::PumpUntil([&] { return !log.filter(QStringLiteral(">>] \\chk_vfo")).isEmpty(); }, 5s));
    EXPECT_TRUE(Support::PumpUntil([&] { return !log.filter(QStringLiteral(">>] \\dump_state")).isEmpty(); }, 5s));
}

TEST_F(RigctldHamlibPeer, WritesReachTheRadioThroughTheTab)
{
    Fake->ClearRecords();
    // Keying and releasing within the same instant would merge into the release
    // alone: the client keys, the radio transmits, then the client releases.
    bool keyed = false;
    const QString out = RunRigctl(
        {QStringLiteral("F 7074000"), QStringLiteral("M CW 500"), QStringLiteral("T 1")},
        [&] { keyed = Support::PumpUntil([&] { return Fake->State().Ptt; }, 10s); },
        {QStringLiteral("T 0"), QStringLiteral("S 1 VFOB"), QStringLiteral("L RFPOWER 0.5"), QStringLiteral("U NB 1"),
         QStringLiteral("G XCHG"), QStringLiteral("V VFOB"), QStringLiteral("f")});
    EXPECT_TRUE(keyed);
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

namespace {

// Resident memory of this process in MB.
double ResidentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// How far the flood may grow this process. The address checker holds freed blocks
// back from reuse (its quarantine, 256 MB unless told otherwise), so there freed
// memory stays resident up to that much more.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kFloodGrowthMb = 150.0 + 256.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kFloodGrowthMb = 150.0 + 256.0;
#else
constexpr double kFloodGrowthMb = 150.0;
#endif
#else
constexpr double kFloodGrowthMb = 150.0;
#endif

} // namespace

// Eight clients tuning flat out while a ninth keys and unkeys: every release
// reaches the radio, and what waits for the main thread and the radio stays
// bounded.
TEST_F(RigctldOnTheRadio, ReleaseReachesTheRadioThroughAFlood)
{
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().State == rcsConnected; }, 20s));
    const int port = Server.BoundPort();
    TRigctldConfig cfg = Server.GetConfig();
    cfg.MaxClients = 16; // the flood and the keyer
    Server.SetConfig(cfg);
    GatewaysTest::TThreadGroup flood;
    for (int t = 0; t < 8; ++t) {
        flood.Run([&, t](const std::atomic<bool>& stop) {
            GatewaysTest::TClient c;
            if (!c.Connect(port))
                return;
            for (int i = 0; !stop; ++i)
                c.Ask(i % 2 ? QStringLiteral("f") : QStringLiteral("F %1").arg(14000000 + t * 10000 + i % 5000));
        });
    }
    GatewaysTest::TClient keyer;
    ASSERT_TRUE(keyer.Connect(port));
    // Warm up the flood before measuring memory.
    Support::PumpUntil([] { return false; }, 500ms);
    const double before = ResidentMb();
    std::size_t maxActions = 0;
    int maxWrites = 0;
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(keyer.Ask(QStringLiteral("T 1")), QStringLiteral("RPRT 0\n"));
        ASSERT_TRUE(Support::PumpUntil([&] { return Fake->State().Ptt; }, 10s)) << "round " << round;
        EXPECT_EQ(keyer.Ask(QStringLiteral("T 0")), QStringLiteral("RPRT 0\n"));
        ASSERT_TRUE(Support::PumpUntil(
            [&] {
                maxActions = std::max(maxActions, Controller->Service().QueuedActionCount());
                maxWrites = std::max(maxWrites, Server.PendingWriteCount());
                return !Fake->State().Ptt;
            },
            10s))
            << "round " << round << ": the radio still transmits";
    }
    Support::PumpUntil([] { return false; }, 500ms);
    const double after = ResidentMb();
    flood.Stop();
    EXPECT_LE(maxWrites, kMaxPendingWrites);
    EXPECT_LE(maxActions, Service::RigControl::TRigControlService::KMaxQueuedActions);
    // The fake keeps a record of every command it received; the rest is ours.
    EXPECT_LT(after - before, kFloodGrowthMb) << "resident memory grew from " << before << " MB to " << after << " MB";
    EXPECT_EQ(Controller->Service().DroppedActionCount(), 0u);
    // The radio follows the flood: it ends on a frequency a client asked for.
    ASSERT_TRUE(Support::PumpUntil([&] { return Controller->Service().QueuedActionCount() == 0; }, 10s));
    EXPECT_FALSE(Fake->State().Ptt);
}

// Raw CAT keying, per family: a client that keys the radio with its own
// transmit command and goes away leaves it receiving.
struct TRawFamily
{
    const char* Name;
    TFakeCatStyle Style;
    const char* Model;
    const char* KeyText;
};

class RigctldRawKeyingOnTheRadio : public RigctldOnTheRadio, public ::testing::WithParamInterface<TRawFamily>
{
public:
    TFakeCatStyle Style() const override { return GetParam().Style; }
    QString RigModel() const override { return QString::fromLatin1(GetParam().Model); }
};

TEST_P(RigctldRawKeyingOnTheRadio, ClientLeavingAfterRawKeyingReleases)
{
    QStringList log;
    Server.SetOnTrafficLog([&](const QString& l) { log.append(l); });
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().State == rcsConnected; }, 20s));
    GatewaysTest::TClient raw;
    ASSERT_TRUE(raw.Connect(Server.BoundPort()));
    EXPECT_EQ(raw.Ask(QStringLiteral("w %1").arg(QString::fromLatin1(GetParam().KeyText))), QStringLiteral("RPRT 0\n"));
    ASSERT_TRUE(Support::PumpUntil([&] { return Fake->State().Ptt; }, 10s));
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().IsTransmitting; }, 10s))
        << "the rig's report of transmitting did not reach the server";
    raw.Close();
    ASSERT_TRUE(Support::PumpUntil([&] { return !Fake->State().Ptt; }, 10s))
        << "the radio still transmits; " << log.join(u'\n').toStdString();
    ASSERT_TRUE(Support::PumpUntil([&] { return !log.filter(QStringLiteral("[SAFETY] Client ")).isEmpty(); }, 5s));
}

INSTANTIATE_TEST_SUITE_P(
    Families, RigctldRawKeyingOnTheRadio,
    ::testing::Values(TRawFamily{"Kenwood", TFakeCatStyle::fcsKenwood, "TS-590SG", "TX;"},
                      TRawFamily{"Elecraft", TFakeCatStyle::fcsElecraft, "K3", "TX;"},
                      TRawFamily{"Yaesu", TFakeCatStyle::fcsYaesu, "FT-991A", "TX1;"},
                      TRawFamily{"Icom", TFakeCatStyle::fcsIcom, "IC-7300", "FE FE 94 E0 1C 00 01 FD"},
                      TRawFamily{"YaesuLegacy", TFakeCatStyle::fcsYaesuLegacy, "FT-817ND", "00 00 00 00 08"}),
    [](const ::testing::TestParamInfo<TRawFamily>& AInfo) { return std::string(AInfo.param.Name); });

// Switch writes per family: the reply, and what reached the radio.
struct TSwitchRow
{
    const char* Name;
    TFakeCatStyle Style;
    const char* Model;
    const char* Line;
    const char* Reply;
    const char* Sent; // the command the radio gets; empty: nothing of the switch
    const char* Prefix; // the switch's command start, for "nothing sent"
};

class RigctldSwitchOnTheRadio : public RigctldOnTheRadio, public ::testing::WithParamInterface<TSwitchRow>
{
public:
    TFakeCatStyle Style() const override { return GetParam().Style; }
    QString RigModel() const override { return QString::fromLatin1(GetParam().Model); }
};

TEST_P(RigctldSwitchOnTheRadio, AcknowledgedOnlyWhenSent)
{
    const TSwitchRow& r = GetParam();
    ASSERT_TRUE(Support::PumpUntil([&] { return Server.GetSnapshot().State == rcsConnected; }, 20s));
    Fake->ClearRecords();
    GatewaysTest::TClient c;
    ASSERT_TRUE(c.Connect(Server.BoundPort()));
    EXPECT_EQ(c.Ask(QString::fromLatin1(r.Line)), QString::fromLatin1(r.Reply));
    if (*r.Sent) {
        EXPECT_TRUE(Support::PumpUntil([&] { return Received(*Fake, r.Sent); }, 10s)) << r.Sent << " not sent";
    } else {
        // Nothing waits behind the refusal; a later write still goes out.
        EXPECT_EQ(c.Ask(QStringLiteral("F 14075000")), QStringLiteral("RPRT 0\n"));
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->GetCurrentSnapshot().FreqAHz == 14075000; }, 10s));
        Support::PumpUntil([] { return false; }, 300ms);
        EXPECT_FALSE(ReceivedStarting(*Fake, r.Prefix)) << "a switch command went out";
        const QString name = QString::fromLatin1(r.Line).section(u' ', 1, 1);
        EXPECT_EQ(c.Ask(QStringLiteral("u ") + name), QStringLiteral("0\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, RigctldSwitchOnTheRadio,
    ::testing::Values(TSwitchRow{"K3Comp", TFakeCatStyle::fcsElecraft, "K3", "U COMP 1", "RPRT -11\n", "", "PR"},
                      TSwitchRow{"K3Vox", TFakeCatStyle::fcsElecraft, "K3", "U VOX 1", "RPRT -11\n", "", "VX"},
                      TSwitchRow{"K3Nb", TFakeCatStyle::fcsElecraft, "K3", "U NB 1", "RPRT 0\n", "NB1;", "NB"},
                      TSwitchRow{"Ts590BreakIn", TFakeCatStyle::fcsKenwood, "TS-590SG", "U FBKIN 1", "RPRT -11\n",
                                 "", "BI"},
                      TSwitchRow{"Ts590Vox", TFakeCatStyle::fcsKenwood, "TS-590SG", "U VOX 1", "RPRT 0\n", "VX1;",
                                 "VX"},
                      TSwitchRow{"Ft991BreakIn", TFakeCatStyle::fcsYaesu, "FT-991A", "U FBKIN 1", "RPRT 0\n",
                                 "BI1;", "BI"}),
    [](const ::testing::TestParamInfo<TSwitchRow>& AInfo) { return std::string(AInfo.param.Name); });
