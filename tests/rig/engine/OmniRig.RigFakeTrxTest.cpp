// The rig slot end to end: the real port over a pseudo-terminal (and once over TCP) to
// the fake transceiver. The test thread plays the engine thread, ticking the rig; the
// rig's clock only moves when a test moves it, so time-outs need no sleeping.
#include "OmniRig.RigObj.h"
#include "OmniRig.RigTestSupport.h"
#include "Support.FakeTrx.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace OmniRig;
using namespace RigTest;
using Support::TFakeCatStyle;
using Support::TFakeFault;
using Support::TFakeTrx;

namespace {

class RigFakeTrx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Def.Log().isEmpty()) << Def.Log().join('\n').toStdString();
        Fake = std::make_unique<TFakeTrx>(TFakeCatStyle::fcsKenwood);
        Rec.Attach(Rig);
        Rig.SetClock([this] { return NowMs.load(); });
        Rig.ComPort().SetClock([this] { return NowMs.load(); });
        Rig.SetRigCommands(Def.Get());
    }

    void UsePty()
    {
        const std::string path = Fake->StartPty();
        ASSERT_FALSE(path.empty());
        Rig.ComPort().SetCustomPortName(QString::fromStdString(path));
        Rig.ComPort().SetBaudRate(38400);
    }

    // Ticks the rig as the engine thread would until APred holds; false after ALimit of
    // real time.
    bool Pump(const std::function<bool()>& APred, std::chrono::milliseconds ALimit = 5s)
    {
        const auto until = std::chrono::steady_clock::now() + ALimit;
        while (std::chrono::steady_clock::now() < until) {
            Rig.TimerTick();
            if (APred())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return APred();
    }
    void Advance(std::uint64_t AMs) { NowMs += AMs; }
    // Moves the clock, ticks once and waits until the fake has taken every command sent.
    void AdvanceAndSettle(std::uint64_t AMs)
    {
        Advance(AMs);
        Rig.TimerTick();
        Idle();
        std::this_thread::sleep_for(2ms);
    }
    bool Idle()
    {
        return Pump([&] { return Fake->CommandCount() == SentCount(); }, 2s);
    }
    std::size_t SentCount() const { return std::size_t(Rec.CountLines(QStringLiteral("ComPort.SendBytes called"))); }

    void BringOnline()
    {
        Rig.SetEnabled(true);
        ASSERT_TRUE(Pump([&] { return Rig.Status() == stOnLine && Rec.Params().size() >= 3; }))
            << Rec.Log().join('\n').toStdString();
    }

    TDefinition Def{KenwoodIni()};
    std::unique_ptr<TFakeTrx> Fake; // outlives the rig
    TRigRecorder Rec;
    std::atomic<std::uint64_t> NowMs{1000000};
    TRig Rig;
};

} // namespace

TEST_F(RigFakeTrx, InitialisedPolledWrittenAndAnswersCustomCommands)
{
    UsePty();
    Fake->Update([](Support::TFakeTrxState& S) { S.FreqB = 14076000; });
    BringOnline();
    EXPECT_EQ(Fake->TextCommands(), (std::vector<std::string>{"ID;", "AI0;", "IF;", "FA;", "FB;"}));
    EXPECT_EQ(Rig.Freq64(), 14074000);
    EXPECT_EQ(Rig.FreqA64(), 14074000);
    EXPECT_EQ(Rig.FreqB64(), 14076000);
    EXPECT_EQ(Rig.Mode(), pmSSB_U);
    EXPECT_EQ(Rig.Vfo(), pmVfoAA);
    EXPECT_EQ(Rig.Tx(), pmRx);

    // Writes reach the radio; the next poll reports them.
    Rig.SetFreqA64(7074000);
    Rig.SetMode(pmCW_U);
    ASSERT_TRUE(Pump([&] { return Fake->State().FreqA == 7074000 && Fake->State().Mode == 3; }));
    EXPECT_EQ(Rig.FreqA64(), 14074000);
    Advance(600);
    ASSERT_TRUE(Pump([&] { return Rig.FreqA64() == 7074000 && Rig.Mode() == pmCW_U && Rig.Freq64() == 7074000; }));

    Rig.SendCustomCommand(QStringLiteral("PC;"), 0, QStringLiteral(";"), 42);
    ASSERT_TRUE(Pump([&] { return !Rec.Custom().empty(); }));
    EXPECT_EQ(Rec.Custom()[0].Command, B("PC;"));
    EXPECT_EQ(Rec.Custom()[0].Reply, B("PC100;"));
    EXPECT_EQ(Rec.Custom()[0].Tag, 42);

    Rig.SetTx(pmTx);
    ASSERT_TRUE(Pump([&] { return Fake->State().Ptt; }));
    Advance(600);
    ASSERT_TRUE(Pump([&] { return Rig.Tx() == pmTx; }));
    Rig.SetTx(pmRx);
    ASSERT_TRUE(Pump([&] { return !Fake->State().Ptt; }));

    EXPECT_EQ(Rec.CountLines(QStringLiteral("{!}")), 0) << Rec.Log().join('\n').toStdString();
}

TEST_F(RigFakeTrx, ASilentRadioTimesOutCommandByCommandAndComesBack)
{
    UsePty();
    BringOnline();
    const int events = Rec.StatusEvents();

    Fake->SetFault(TFakeFault::ffNoReply);
    AdvanceAndSettle(600); // IF; goes out and is not answered
    ASSERT_TRUE(Idle());
    AdvanceAndSettle(4001);
    EXPECT_EQ(Rig.Status(), stNotResponding);
    EXPECT_EQ(Rec.StatusEvents(), events + 1);
    EXPECT_TRUE(Rec.HasLine(QStringLiteral("RIG1 {!}recv timeout. RX Buffer: \"\"")));

    // Every command in flight is given up in turn; passes keep being queued.
    const std::size_t before = Fake->CommandCount();
    for (int i = 0; i < 8; ++i)
        AdvanceAndSettle(4001);
    ASSERT_TRUE(Idle());
    EXPECT_GE(Fake->CommandCount(), before + 6);
    EXPECT_EQ(Rec.StatusEvents(), events + 1);

    Fake->SetFault(TFakeFault::ffNone);
    AdvanceAndSettle(4001);
    ASSERT_TRUE(Pump([&] { return Rig.Status() == stOnLine; }));
    EXPECT_EQ(Rec.StatusEvents(), events + 2);
}

TEST_F(RigFakeTrx, ARadioThatNeverAnswersRaisesNoStatusEventFromTimeOuts)
{
    UsePty();
    Fake->SetFault(TFakeFault::ffNoReply);
    Rig.SetEnabled(true);
    const int events = Rec.StatusEvents();
    for (int i = 0; i < 6; ++i)
        AdvanceAndSettle(4001);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Fake->TextCommands().front(), "ID;");
    EXPECT_GE(Fake->CommandCount(), 5u);
    EXPECT_EQ(Rec.StatusEvents(), events);
    EXPECT_EQ(Rig.Status(), stNotResponding);
}

TEST_F(RigFakeTrx, ASlowRadioWithinTheTimeOutIsWaitedFor)
{
    UsePty();
    BringOnline();
    Fake->SetReplyDelay(50ms);
    Fake->SetFault(TFakeFault::ffSlowReply, 3);
    Fake->Update([](Support::TFakeTrxState& S) { S.FreqA = 3573000; });
    Advance(600);
    ASSERT_TRUE(Pump([&] { return Rig.FreqA64() == 3573000 && Rig.Freq64() == 3573000; }));
    EXPECT_EQ(Rig.Status(), stOnLine);
    EXPECT_EQ(Rec.CountLines(QStringLiteral("timeout")), 0);
}

TEST_F(RigFakeTrx, ARadioSlowerThanTheTimeOutLeavesNoWrongState)
{
    UsePty();
    Fake->Update([](Support::TFakeTrxState& S) { S.FreqB = 21074000; });
    BringOnline();
    Fake->SetReplyDelay(100ms);
    Fake->SetFault(TFakeFault::ffSlowReply, 1);
    AdvanceAndSettle(600); // IF; answered late
    ASSERT_TRUE(Idle());
    AdvanceAndSettle(4001); // given up: FA; goes out, the late IF reply arrives meanwhile
    EXPECT_TRUE(Rec.HasLine(QStringLiteral("RIG1 {!}recv timeout. RX Buffer: \"\"")));
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(
        Pump([&] { return Fake->CommandCount() == SentCount() && Rec.CountLines("sending") == int(SentCount()); }));
    // Replies that belong to other commands fail their validation instead of being read.
    EXPECT_EQ(Rig.FreqA64(), 14074000);
    EXPECT_EQ(Rig.FreqB64(), 21074000);

    // The next passes read the radio as it is.
    Fake->Update([](Support::TFakeTrxState& S) { S.FreqB = 28074000; });
    for (int i = 0; i < 3 && Rig.FreqB64() != 28074000; ++i) {
        Advance(4001);
        Pump([&] { return Rig.FreqB64() == 28074000; }, 500ms);
    }
    EXPECT_EQ(Rig.FreqB64(), 28074000);
    EXPECT_EQ(Rig.FreqA64(), 14074000);
    EXPECT_EQ(Rig.Status(), stOnLine);
}

TEST_F(RigFakeTrx, GarbledRepliesTimeOutOrFailValidation)
{
    UsePty();
    BringOnline();

    // No end byte: the reply never completes.
    Fake->SetFault(TFakeFault::ffGarbage, 1);
    AdvanceAndSettle(600);
    ASSERT_TRUE(Pump([&] { return !Rig.ComPort().RxBuffer().isEmpty(); }));
    AdvanceAndSettle(4001);
    EXPECT_TRUE(Rec.HasLine(QStringLiteral("RIG1 {!}recv timeout. RX Buffer: \"23242526\"")));
    ASSERT_TRUE(Pump([&] { return Rig.Status() == stOnLine; })); // FA; and FB; are answered

    // With an end byte: completed, rejected, state kept, still on-line.
    Fake->SetGarbage({'I', 'F', '?', ';'});
    Fake->SetFault(TFakeFault::ffGarbage, 1);
    // A new pass is queued only once the last one is done, so keep polling until the
    // garbled reply has come.
    const auto rejected = [&] { return Rec.HasLine(QStringLiteral("{!}RIG1 reply validation failed")); };
    for (int i = 0; i < 20 && !rejected(); ++i) {
        Advance(600);
        Pump(rejected, 200ms);
    }
    ASSERT_TRUE(rejected()) << Rec.Log().join('\n').toStdString();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Rig.Freq64(), 14074000);
    EXPECT_TRUE(Pump([&] { return Rig.Status() == stOnLine; }));
}

TEST_F(RigFakeTrx, DisablingWhileACommandIsInFlightDoesNotHang)
{
    UsePty();
    Fake->SetFault(TFakeFault::ffNoReply);
    Rig.SetEnabled(true);
    ASSERT_TRUE(Fake->WaitForCommands(1, 2s));
    Rig.SetEnabled(false);
    EXPECT_EQ(Rig.Status(), stDisabled);
    EXPECT_FALSE(Rig.ComPort().IsOpen());
    Rig.SetFreqA64(7000000);
    Rig.TimerTick();
    EXPECT_EQ(Fake->CommandCount(), 1u);
}

TEST_F(RigFakeTrx, OverTcpWithAReconnectAfterTheLinkDrops)
{
    const std::uint16_t port = Fake->StartTcp();
    ASSERT_NE(port, 0);
    Rig.ComPort().SetCustomPortName(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    Rig.SetEnabled(true);
    // The connect runs in the background; a tick finds the port open.
    ASSERT_TRUE(Pump([&] { return Rig.Status() == stOnLine && Rec.Params().size() >= 3; }))
        << Rec.Log().join('\n').toStdString();
    EXPECT_FALSE(Rec.HasLine(QStringLiteral("RIG1 {!} Unable to open port")));
    EXPECT_EQ(Rig.FreqA64(), 14074000);

    Fake->DropConnection();
    ASSERT_TRUE(Pump([&] { return Rig.Status() == stPortBusy; }));
    // The port waits before it reconnects; the rig does not hang meanwhile.
    Advance(4001);
    Rig.TimerTick();
    Fake->Update([](Support::TFakeTrxState& S) { S.FreqA = 10136000; });
    ASSERT_TRUE(Pump([&] {
        Advance(100);
        return Rig.Status() == stOnLine && Rig.FreqA64() == 10136000;
    })) << Rec.Log().join('\n').toStdString();
    EXPECT_GE(Fake->ConnectionCount(), 2u);
}

TEST_F(RigFakeTrx, SettersFromAnotherThreadWhileRepliesArrive)
{
    UsePty();
    BringOnline();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::int64_t f = 7000000;
        while (!stop.load()) {
            Rig.SetFreqA64(f += 10);
            Rig.SetMode(f % 20 ? pmCW_U : pmSSB_U);
            (void)Rig.GetRxFrequency64();
            (void)Rig.Status();
            std::this_thread::sleep_for(1ms);
        }
    });
    // 200 ticks of 10 ms: polls run, and no reply can time out.
    for (int i = 0; i < 200; ++i) {
        Advance(10);
        Rig.TimerTick();
        std::this_thread::sleep_for(1ms);
    }
    stop.store(true);
    writer.join();
    // Everything queued drains, and the last write is what the radio holds.
    ASSERT_TRUE(Idle());
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Rec.CountLines(QStringLiteral("{!}")), 0) << Rec.Log().filter("{!}").join('\n').toStdString();
    Advance(600);
    const std::int64_t radio = Fake->State().FreqA;
    ASSERT_TRUE(Pump([&] { return Rig.FreqA64() == radio; }));
}

// A pty whose far end reads nothing: a long command cannot leave, its send times out,
// is given up at the port and sent again, and completes once the far end reads.
TEST(RigStalledPty, ASendThatCannotLeaveTimesOutAndIsSentAgain)
{
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    TDefinition def(R"(
[pmRx]
Command=(RX;)
)");
    TRigRecorder rec;
    std::atomic<std::uint64_t> now{1000000};
    {
        TRig rig;
        rec.Attach(rig);
        rig.SetClock([&] { return now.load(); });
        rig.ComPort().SetCustomPortName(QString::fromLatin1(name));
        rig.SetRigCommands(def.Get());
        rig.SetEnabled(true);
        ASSERT_TRUE(rig.ComPort().IsOpen()) << rig.ComPort().LastErrorText().toStdString();

        const TBytes big(1 << 20, 'x');
        rig.SendCustomCommand(big, 0, TBytes(), 1);
        ASSERT_TRUE(rig.HasPendingCustomCommands());
        now += 4001;
        rig.TimerTick();
        EXPECT_EQ(rec.CountLines(QStringLiteral("RIG1 {!}send timeout, ")), 1) << rec.Log().join('\n').toStdString();
        EXPECT_EQ(rec.CountLines(QStringLiteral("RIG1 sending custom command")), 2); // sent again at once
        ASSERT_TRUE(rig.HasPendingCustomCommands());

        // The far end reads: the command leaves and completes without a reply.
        std::size_t got = 0;
        char buf[65536];
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (rig.HasPendingCustomCommands() && std::chrono::steady_clock::now() < until) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                got += std::size_t(n);
            else
                std::this_thread::sleep_for(1ms);
            rig.TimerTick();
        }
        EXPECT_FALSE(rig.HasPendingCustomCommands());
        // What the driver took may still wait in the pty for the far end.
        for (int idle = 0; idle < 20;) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                got += std::size_t(n);
                idle = 0;
            } else {
                ++idle;
                std::this_thread::sleep_for(1ms);
            }
        }
        EXPECT_GE(got, big.size());
        EXPECT_EQ(rec.CountLines(QStringLiteral("send timeout")), 1);
        rig.SetEnabled(false);
    }
    ::close(slave);
    ::close(master);
}

// CI-V on a one-wire bus: every frame comes back as an echo before the radio's answer,
// so the reply lengths and masks of the definition hold both.
TEST_F(RigFakeTrx, CivRadioWithEchoIsPolledAndWrittenInBcd)
{
    const TDefinition civ(R"(
[pmFreq]
Command=FEFE94E0.05.0000000000.FD
Value=5|5|vfBcdLU|1|0
ReplyLength=17
Validate=FEFE94E0.05.0000000000.FD.FEFEE094FBFD

[pmSplitOn]
Command=FEFE94E0.0F.01.FD
ReplyLength=13
Validate=FEFE94E0.0F.01.FD.FEFEE094FBFD
[pmSplitOff]
Command=FEFE94E0.0F.00.FD
ReplyLength=13
Validate=FEFE94E0.0F.00.FD.FEFEE094FBFD

[STATUS1]
Command=FEFE94E0.03.FD
ReplyLength=17
Validate=FEFE94E0.03.FD.FEFEE094.03.0000000000.FD
Value1=11|5|vfBcdLU|1|0|pmFreq

[STATUS2]
Command=FEFE94E0.0F.FD
ReplyLength=13
Validate=FEFE94E0.0F.FD.FEFEE094.0F.00.FD
Flag1=0000000000000000000000FF00|00000000000000000000000000|pmSplitOff
Flag2=0000000000000000000000FF00|00000000000000000000000100|pmSplitOn
)",
                          QStringLiteral("IC-Test"));
    ASSERT_TRUE(civ.Log().isEmpty()) << civ.Log().join('\n').toStdString();
    Fake = std::make_unique<TFakeTrx>(TFakeCatStyle::fcsIcom);
    Fake->SetCivEcho(true);
    UsePty();
    Rig.SetRigCommands(civ.Get());
    Rig.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return Rig.Status() == stOnLine && Rig.Split() == pmSplitOff; }))
        << Rec.Log().join('\n').toStdString();
    EXPECT_EQ(Rig.Freq64(), 14074000);

    Rig.SetFreq64(7074000);
    Rig.SetSplit(pmSplitOn);
    ASSERT_TRUE(Pump([&] { return Fake->State().FreqA == 7074000 && Fake->State().Split; }));
    Advance(600);
    ASSERT_TRUE(Pump([&] { return Rig.Freq64() == 7074000 && Rig.Split() == pmSplitOn; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Rec.CountLines(QStringLiteral("{!}")), 0) << Rec.Log().join('\n').toStdString();
}

TEST_F(RigFakeTrx, AnUrgentSendGoesOutAtOnceAheadOfEverythingQueued)
{
    UsePty();
    BringOnline();
    // A poll pass whose first command gets no answer is in flight; a transmit write
    // and a frequency write wait behind it.
    Fake->SetFault(TFakeFault::ffNoReply, 1);
    AdvanceAndSettle(TCustomRig::KDefaultPollMs + 1);
    const std::size_t before = Fake->CommandCount();
    Rig.SetTx(pmTx);
    Rig.SetFreqA64(7000000);

    ASSERT_TRUE(Rig.SendUrgentReceive({}, 0, {}, 0));
    EXPECT_TRUE(Rig.WaitUrgentSent(500));
    ASSERT_TRUE(Pump([&] { return Fake->CommandCount() > before; }));
    const auto cmds = Fake->TextCommands();
    EXPECT_EQ(std::vector<std::string>(cmds.begin() + std::ptrdiff_t(before), cmds.end()),
              std::vector<std::string>{"RX;"});
    EXPECT_EQ(Rec.CountLines(QStringLiteral("urgent send")), 1);

    // The rig goes on polling afterwards.
    AdvanceAndSettle(TCustomRig::KDefaultPollMs + 1);
    const auto later = Fake->TextCommands();
    EXPECT_NE(std::find(later.begin() + std::ptrdiff_t(before) + 1, later.end(), "IF;"), later.end());
}

TEST_F(RigFakeTrx, ACombinedStatusWithARefusedCommandEndsAtTheRefusal)
{
    // "XX" is no command of the fake: it answers "MD2;?;", two bytes short of the
    // reply length. The clock stands still, so only the refusal can end the reply.
    const TDefinition def{"[STATUS1]\nCommand=(MD;XX;)\nReplyLength=8\nValidate=(MD.;XX.;)\n"
                          "Flag1=(MD2;XX.;)|pmSSB_U\n"
                          "[pmFreqA]\nCommand=(FA...........;)\nValue=2|11|vfText|1|0\n"};
    ASSERT_TRUE(def.Log().isEmpty()) << def.Log().join('\n').toStdString();
    UsePty();
    Rig.SetRigCommands(def.Get());
    Rig.SetEnabled(true);
    ASSERT_TRUE(Pump([&] { return Rec.CountLines(QStringLiteral("reply validation failed")) >= 1; }))
        << Rec.Log().join('\n').toStdString();
    Rig.SetFreqA64(7000000);
    ASSERT_TRUE(Pump([&] { return Fake->State().FreqA == 7000000; })) << Rec.Log().join('\n').toStdString();
    EXPECT_EQ(Rec.CountLines(QStringLiteral("timeout")), 0);
    EXPECT_EQ(Rig.Status(), stOnLine); // a refusal is an answer
}
