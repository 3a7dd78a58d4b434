// The rig slot on the port's simulated transport: every send and reply runs through the
// real port framing, synchronously on the test thread, with a settable clock.
#include "OmniRig.CustomRig.h"
#include "OmniRig.RigObj.h"
#include "OmniRig.RigTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace OmniRig;
using namespace RigTest;

namespace {

std::string Digits(std::int64_t AValue, int AWidth)
{
    std::string s = std::to_string(AValue);
    return std::string(std::size_t(std::max(0, AWidth - int(s.size()))), '0') + s;
}

// The 38-byte IF reply of the Kenwood-style definition.
std::string IfReply(std::int64_t AFreq, int ARit, bool ARitOn, bool ATx, char AMode, int AVfo, bool ASplit)
{
    const std::string s = "IF" + Digits(AFreq, 11) + "     " + (ARit < 0 ? "-" : "+") + Digits(std::abs(ARit), 4) +
                          (ARitOn ? "1" : "0") + "0" + "0" + "00" + (ATx ? "1" : "0") + AMode + char('0' + AVfo) + "0" +
                          (ASplit ? "1" : "0") + "0" + "00" + " " + ";";
    EXPECT_EQ(s.size(), 38u);
    return s;
}

// A rig on the simulated transport with a parsed definition and a settable clock.
class TSimRig
{
public:
    explicit TSimRig(const std::string& AIni) : Def(AIni)
    {
        EXPECT_TRUE(Def.Log().isEmpty()) << Def.Log().join('\n').toStdString();
        Rec.Attach(Rig);
        Rig.SetClock([this] { return NowMs; });
        Rig.ComPort().SetSimulated(true);
        Rig.ComPort().SetOnSimulateSend([this](TAlCommPort* APort, const TBytes& AData) {
            Sent.push_back(AData);
            const auto it = AutoReply.find(AData);
            if (it != AutoReply.end()) // the reply arrives before the sent notification
                APort->SimulateReceive(it->second);
        });
        Rig.SetRigCommands(Def.Get());
    }

    void Reply(const std::string& AText)
    {
        Rig.ComPort().SimulateReceive(TBytes(AText.data(), qsizetype(AText.size())));
    }
    void Advance(std::uint64_t AMs)
    {
        NowMs += AMs;
        Rig.TimerTick();
    }
    QStringList SentText() const
    {
        QStringList out;
        for (const TBytes& b : Sent)
            out << QString::fromLatin1(b);
        return out;
    }
    QStringList SentHex() const
    {
        QStringList out;
        for (const TBytes& b : Sent)
            out << QString::fromLatin1(b.toHex().toUpper());
        return out;
    }
    // Enables the rig and answers the init and the first poll pass.
    void BringOnline(const std::string& AIf, std::int64_t AFreqA = 14074000, std::int64_t AFreqB = 14074000)
    {
        Rig.SetEnabled(true);
        Reply("ID020;");
        Reply(AIf);
        Reply("FA" + Digits(AFreqA, 11) + ";");
        Reply("FB" + Digits(AFreqB, 11) + ";");
        Sent.clear();
    }

    TDefinition Def;
    TRigRecorder Rec; // outlives the rig
    TRig Rig;
    std::uint64_t NowMs = 1000000;
    std::vector<TBytes> Sent;
    std::map<TBytes, TBytes> AutoReply;
};

} // namespace

TEST(CustomRig, StatusTexts)
{
    const std::pair<TRigCtlStatus, const char*> texts[] = {{stNotConfigured, "Rig is not configured"},
                                                           {stDisabled, "Rig is disabled"},
                                                           {stPortBusy, "Port is not available"},
                                                           {stNotResponding, "Rig is not responding"},
                                                           {stOnLine, "On-line"}};
    for (const auto& [status, text] : texts)
        EXPECT_EQ(CustomRig::StatusText(status), QString::fromLatin1(text));
}

TEST(CustomRig, WithoutDefinitionNothingStarts)
{
    TRigRecorder rec;
    TRig rig;
    rec.Attach(rig);
    rig.SetEnabled(true);
    EXPECT_FALSE(rig.Enabled());
    EXPECT_EQ(rec.StatusEvents(), 0);
    EXPECT_EQ(rig.Status(), stNotConfigured);
    EXPECT_EQ(rig.StatusStr(), QStringLiteral("Rig is not configured"));
    EXPECT_EQ(rig.RigType(), QStringLiteral("NONE"));
    EXPECT_EQ(rig.ReadableParams(), 0u);
    EXPECT_EQ(rig.WriteableParams(), 0u);
    rig.SetFreqA64(7074000);
    rig.SendCustomCommand(QStringLiteral("FA;"), 0, QStringLiteral(";"), 1);
    EXPECT_TRUE(rec.Log().filter(QStringLiteral("sending")).isEmpty());
}

TEST(CustomRig, DefinitionAndStatusThroughTheLifecycle)
{
    TSimRig s(KenwoodIni());
    EXPECT_EQ(s.Rec.TypeEvents(), 1);
    EXPECT_EQ(s.Rec.StatusEvents(), 1);
    s.Rig.SetRigCommands(s.Def.Get()); // the same object: no events
    EXPECT_EQ(s.Rec.TypeEvents(), 1);
    EXPECT_EQ(s.Rig.RigType(), QStringLiteral("TestRig"));
    EXPECT_TRUE(s.Rig.IsParamWriteable(pmFreqA));
    EXPECT_FALSE(s.Rig.IsParamWriteable(pmSplitOn)); // a section of comments only
    EXPECT_TRUE(s.Rig.IsParamReadable(Mask({pmSplitOn, pmVfoAB})));
    EXPECT_FALSE(s.Rig.IsParamReadable(Mask({pmSplitOn, pmPitch})));
    EXPECT_EQ(s.Rig.Status(), stDisabled);

    // A port that cannot be opened: the rig stays enabled and keeps trying.
    s.Rig.ComPort().SetSimulated(false);
    s.Rig.SetEnabled(true);
    EXPECT_TRUE(s.Rig.Enabled());
    EXPECT_EQ(s.Rig.Status(), stPortBusy);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!} Unable to open port")));
    s.Rig.ComPort().SetSimulated(true);
    s.Advance(1);
    EXPECT_EQ(s.Rig.Status(), stNotResponding);
    EXPECT_EQ(s.SentText(), QStringList{"ID;"});

    s.Reply("ID020;");
    EXPECT_EQ(s.Rig.Status(), stOnLine);
    EXPECT_EQ(s.Rig.StatusStr(), QStringLiteral("On-line"));
    EXPECT_EQ(s.Rec.StatusEvents(), 3); // definition, enabled, on-line

    s.Rig.SetEnabled(false);
    EXPECT_EQ(s.Rig.Status(), stDisabled);
    EXPECT_FALSE(s.Rig.ComPort().IsOpen());
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("Stopping RIG1")));
    EXPECT_EQ(s.Rec.StatusEvents(), 4);

    // A new start begins from the init commands again.
    s.Sent.clear();
    s.Rig.SetEnabled(true);
    EXPECT_EQ(s.SentText(), QStringList{"ID;"});
}

TEST(CustomRig, InitCommandsThenOnePollPassThenPollsEveryPollMs)
{
    TSimRig s(KenwoodIni());
    s.Rig.SetEnabled(true);
    EXPECT_EQ(s.SentText(), QStringList{"ID;"});
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 sending init command: 49443B")));

    s.Advance(1);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 Status commands already in queue")));

    // AI0; expects no reply: the sent notification alone completes it.
    s.Reply("ID020;");
    EXPECT_EQ(s.SentText(), (QStringList{"ID;", "AI0;", "IF;"}));
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Reply("FA00014074000;");
    s.Reply("FB00014074000;");
    EXPECT_EQ(s.SentText(), (QStringList{"ID;", "AI0;", "IF;", "FA;", "FB;"}));

    // The next pass comes no sooner than PollMs after the previous one was queued.
    s.Advance(500);
    EXPECT_EQ(s.Sent.size(), 5u);
    s.Advance(1);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 Adding status commands to queue")));
    EXPECT_EQ(s.SentText().last(), QStringLiteral("IF;"));
}

TEST(CustomRig, WritesOvertakePendingPollsButNotTheHeadAndRepliedCustomCommandsGoLast)
{
    TSimRig s(KenwoodIni());
    s.Rig.SetEnabled(true); // ID; in flight; AI0;, IF;, FA;, FB; queued
    s.Rig.SetFreqA64(7074000);
    s.Rig.SendCustomCommand(QStringLiteral("PC;"), 0, QStringLiteral(";"), 7);
    s.Rig.SendCustomCommand(QStringLiteral("KY TEST;"), 0, QString(), 8);
    s.Rig.SetTx(pmTx);
    s.Rig.SendCustomCommand(TBytes(), 0, TBytes(), 9); // empty: ignored
    EXPECT_TRUE(s.Rig.HasPendingCustomCommands());
    EXPECT_EQ(s.SentText(), QStringList{"ID;"});

    s.Reply("ID020;");
    EXPECT_EQ(s.SentText(), (QStringList{"ID;", "AI0;", "FA00007074000;", "KY TEST;", "TX;", "IF;"}));
    s.Reply(IfReply(7074000, 0, false, true, '2', 0, false));
    s.Reply("FA00007074000;");
    s.Reply("FB00014074000;");
    EXPECT_EQ(s.SentText().last(), QStringLiteral("PC;"));
    EXPECT_TRUE(s.Rec.Custom().empty());

    s.Reply("PC100;");
    const auto custom = s.Rec.Custom();
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].Command, B("PC;"));
    EXPECT_EQ(custom[0].Reply, B("PC100;"));
    EXPECT_EQ(custom[0].Tag, 7);
    EXPECT_FALSE(s.Rig.HasPendingCustomCommands());
}

TEST(CustomRig, AWriteWhilePollsAreQueuedGoesAfterTheCommandInFlight)
{
    TSimRig s(KenwoodIni());
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Advance(600); // IF; in flight, FA; and FB; queued
    ASSERT_EQ(s.SentText(), QStringList{"IF;"});
    s.Rig.SetMode(pmCW_U);
    s.Rig.SetMode(pmSSB_L);
    EXPECT_EQ(s.SentText(), QStringList{"IF;"});
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false));
    EXPECT_EQ(s.SentText(), (QStringList{"IF;", "MD3;", "MD1;", "FA;"}));
}

TEST(CustomRig, StatusReplyDecodesNumbersAndSwitchStates)
{
    TSimRig s(KenwoodIni());
    s.Rig.SetEnabled(true);
    s.Reply("ID020;");
    s.Reply(IfReply(14074000, 150, true, false, '3', 0, true));

    EXPECT_EQ(s.Rig.Freq64(), 14074000);
    EXPECT_EQ(s.Rig.Freq(), 14074000);
    EXPECT_EQ(s.Rig.RitOffset(), 150);
    EXPECT_EQ(s.Rig.Rit(), pmRitOn);
    EXPECT_EQ(s.Rig.Xit(), pmXitOff);
    EXPECT_EQ(s.Rig.Tx(), pmRx);
    EXPECT_EQ(s.Rig.Mode(), pmCW_U);
    EXPECT_EQ(s.Rig.Vfo(), pmVfoAB);
    EXPECT_EQ(s.Rig.Split(), pmSplitOn); // derived from the VFO pair
    ASSERT_EQ(s.Rec.Params().size(), 1u);
    EXPECT_EQ(s.Rec.Params()[0], Mask({pmFreq, pmRitOffset, pmRitOn, pmXitOff, pmRx, pmCW_U, pmVfoAB}));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 status changed: pmFreq = 14074000")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 status changed: pmCW_U enabled")));

    s.Reply("FA00014074000;");
    s.Reply("FB00014076000;");
    EXPECT_EQ(s.Rig.FreqA64(), 14074000);
    EXPECT_EQ(s.Rig.FreqB64(), 14076000);
    EXPECT_EQ(s.Rig.GetRxFrequency64(), 14074150); // VFO A plus the RIT offset
    EXPECT_EQ(s.Rig.GetTxFrequency64(), 14076000); // VFO B, no XIT
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 Leaving GetTxFrequency 14076000")));

    // No pitch command and no pitch reading: the written pitch is the state.
    s.Rig.SetPitch(600);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}Write command not supported for pmPitch")));
    EXPECT_EQ(s.Rig.Pitch(), 600);
    EXPECT_EQ(s.Rig.FrequencyOfTone64(700), 14074000 + 100);

    // The same reply again changes nothing and raises nothing.
    s.Advance(600);
    s.Reply(IfReply(14074000, 150, true, false, '3', 0, true));
    EXPECT_EQ(s.Rec.Params().size(), 3u);

    // A reply that fails validation changes nothing but still completes its command.
    s.Reply("FA;");
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("{!}RIG1 reply validation failed")));
    EXPECT_EQ(s.Rig.FreqA64(), 14074000);
    EXPECT_EQ(s.SentText().last(), QStringLiteral("FB;"));

    s.Reply("FB00014076000;");
    s.Advance(600);
    s.Reply(IfReply(7074000, 0, false, false, '1', 0, false));
    EXPECT_EQ(s.Rig.Mode(), pmSSB_L);
    EXPECT_EQ(s.Rig.FrequencyOfTone64(700), 7074000 - 700);
}

TEST(CustomRig, ValuesFailIndependentlyAndTheLastMatchingFlagOfAGroupWins)
{
    TSimRig s(R"(
[STATUS1]
Command=(ST;)
ReplyEnd=(;)
Value1=2|4|vfText|0.1|0|pmPitch
Value2=6|4|vfText|1|0|pmRitOffset
Value3=12|2|vfText|1|0|pmFreq
Flag1=(..........U;)|pmSSB_U
Flag2=(..........U;)|pmDIG_U
Flag3=(...........;)|pmRx
)");
    s.Rig.SetEnabled(true);
    s.Rig.SetMode(pmAM); // some other mode before
    s.Reply("ST1234abcdU;");
    EXPECT_EQ(s.Rig.Pitch(), 123); // 123.4 rounded
    EXPECT_EQ(s.Rig.RitOffset(), 0);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1: {!}invalid reply")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1: {!}reply too short")));
    EXPECT_EQ(s.Rig.Mode(), pmDIG_U);
    ASSERT_EQ(s.Rec.Params().size(), 1u);
    EXPECT_EQ(s.Rec.Params()[0], Mask({pmPitch, pmSSB_U, pmDIG_U, pmRx}));

    // A reply of another length than the flags' masks.
    s.Advance(600);
    s.Reply("ST1234abcdU;X");
    EXPECT_EQ(s.Rec.CountLines(QStringLiteral("{!}RIG1: incorrect reply length")), 3);

    // A value that does not fit inside its command, from a definition built in code (the
    // parser refuses such a file): refused before any value bytes are made, even for a
    // length that would take gigabytes.
    for (std::int32_t len : {11, 2000000000}) {
        TRigCommand& fb = s.Def.Mutable()->WriteCmd[pmFreqB];
        fb.Code = "FB;";
        fb.Value = {2, len, vfText, 1, 0, pmNone};
        s.Def.Mutable()->WriteableParams.Include(pmFreqB);
        s.Rec.ClearLog();
        s.Rig.SetFreqB64(7074000 + len);
        EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}Generating command: {!}Value too long")));
    }
}

TEST(CustomRig, TimeOutsDropWaitedRepliesAndGoOfflineOnce)
{
    TSimRig s(KenwoodIni());
    s.Rig.SetEnabled(true);
    EXPECT_EQ(s.Rec.StatusEvents(), 2); // definition, enabled

    s.Advance(4000);
    EXPECT_EQ(s.Rec.CountLines(QStringLiteral("recv timeout")), 0);
    s.Advance(1);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}recv timeout. RX Buffer: \"\"")));
    EXPECT_EQ(s.SentText(), (QStringList{"ID;", "AI0;", "IF;"})); // ID; dropped, the queue moved on
    EXPECT_EQ(s.Rec.StatusEvents(), 2);                           // never answered: no status event

    s.Reply("IF000"); // part of a reply, no end byte
    s.Advance(4001);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}recv timeout. RX Buffer: \"4946303030\"")));
    EXPECT_EQ(s.SentText().last(), QStringLiteral("FA;"));

    s.Reply("FA00014074000;");
    EXPECT_EQ(s.Rig.Status(), stOnLine);
    EXPECT_EQ(s.Rec.StatusEvents(), 3);

    // FB; goes unanswered: offline, one status event.
    s.Advance(4001);
    EXPECT_EQ(s.Rig.Status(), stNotResponding);
    EXPECT_EQ(s.Rec.StatusEvents(), 4);

    // Polls keep being queued and time out one by one without further status events:
    // each tick gives up the command in flight and sends the next, or queues a new pass
    // once the last one is gone.
    const std::size_t before = s.Sent.size();
    for (int i = 0; i < 8; ++i)
        s.Advance(4001);
    EXPECT_EQ(s.Sent.size(), before + 6);
    EXPECT_EQ(s.SentText().mid(s.SentText().size() - 6), (QStringList{"IF;", "FA;", "FB;", "IF;", "FA;", "FB;"}));
    EXPECT_EQ(s.Rec.StatusEvents(), 4);

    // The next answer brings it back.
    s.Advance(600);
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false));
    EXPECT_EQ(s.Rig.Status(), stOnLine);
    EXPECT_EQ(s.Rec.StatusEvents(), 5);
}

TEST(CustomRig, AReplyBeforeTheSentNotificationIsAccepted)
{
    TSimRig s(KenwoodIni());
    s.AutoReply[B("ID;")] = B("ID020;");
    s.Rig.SetEnabled(true);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 0 bytes in TX buffer, accepting reply")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 reply received: 49443032303B")));
    EXPECT_EQ(s.Rig.Status(), stOnLine);
    EXPECT_EQ(s.SentText(), (QStringList{"ID;", "AI0;", "IF;"}));
    // IF; still waits for its own reply: the late notification of ID; changed nothing.
    s.Advance(4001);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}recv timeout. RX Buffer: \"\"")));
    EXPECT_EQ(s.SentText().last(), QStringLiteral("FA;"));
}

TEST(CustomRig, StrayBytesAreReportedAndPurged)
{
    TSimRig s(KenwoodIni());
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Reply("?;");
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}unexpected data received: 3F3B")));
    s.Advance(600);
    EXPECT_EQ(s.SentText(), QStringList{"IF;"});
}

TEST(CustomRig, SettersQueueOnlyWhatTheirConditionsAllow)
{
    TSimRig s(KenwoodIni());
    s.BringOnline(IfReply(14074000, 0, true, false, '2', 0, false)); // VFO AA, RIT on, XIT off, RX, USB

    s.Rig.SetTx(pmTx);
    s.Rig.SetTx(pmTx);          // no comparison: two writes
    s.Rig.SetFreqA64(14074000); // the reported value: none
    s.Rig.SetFreqA64(14075000); // one
    s.Rig.SetFreqB64(14074000); // reported: none
    s.Rig.SetRit(pmRitOn);      // reported: none
    s.Rig.SetRit(pmRitOff);     // one
    s.Rig.SetRit(pmTx);         // not a RIT state: ignored
    s.Rig.SetXit(pmXitOff);     // reported: none
    s.Rig.SetVfo(pmVfoAA);      // reported: none
    s.Rig.SetVfo(pmVfoBB);      // one
    s.Rig.SetVfo(pmCW_U);       // not a VFO state: ignored
    s.Rig.SetMode(pmSSB_U);     // no comparison: one
    s.Rig.SetMode(pmNone);      // ignored
    s.Rig.ClearRit();
    s.Rig.SetSplit(pmSplitOn); // no split command: the VFO pair becomes AB
    EXPECT_EQ(s.SentText(),
              (QStringList{"TX;", "TX;", "FA00014075000;", "RT0;", "FR1;FT1;", "MD2;", "RC;", "FR0;FT1;"}));
    EXPECT_EQ(s.Rec.CountLines(QStringLiteral("RIG1 Entered SetFreqA")), 2);
    EXPECT_EQ(s.Rec.CountLines(QStringLiteral("RIG1 Exiting SetFreqA")), 2);

    // An unsupported write only logs.
    s.Rig.SetFreq64(7074000);
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}Write command not supported for pmFreq")));

    // Nothing is queued while disabled.
    s.Rig.SetEnabled(false);
    s.Sent.clear();
    s.Rig.SetTx(pmRx);
    s.Rig.SetFreqA64(7000000);
    s.Rig.SetEnabled(true);
    EXPECT_EQ(s.SentText(), QStringList{"ID;"});
}

TEST(CustomRig, AValueThatDoesNotFitItsFieldIsNotSent)
{
    TSimRig s(KenwoodIni());
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Rig.SetFreqA64(123456789012);
    EXPECT_TRUE(s.Sent.empty());
    EXPECT_TRUE(s.Rec.HasLine(
        QStringLiteral("RIG1 {!}Generating command: {!}Value 123456789012 for pmFreqA does not fit its field")));
    s.Rig.SetFreqA64(14074001);
    EXPECT_EQ(s.SentText(), QStringList{"FA00014074001;"});
}

TEST(CustomRig, ANegativeValueForAnUnsignedBcdFieldIsNotSent)
{
    // The offset makes the scaled value negative; the log names what the caller passed.
    TSimRig s(KenwoodIni() + R"(
[pmRitOffset]
Command=FEFE94E0050000000000FD
Value=5|5|vfBcdLU|1|-100
[pmPitch]
Command=FEFE94E0140000FD
Value=6|2|vfBcdBU|1|0
)");
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Rig.SetRitOffset(50);
    s.Rig.SetPitch(-1);
    EXPECT_TRUE(s.Sent.empty());
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1: {!}user passed invalid value: 50")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1: {!}user passed invalid value: -1")));
    s.Rig.SetRitOffset(1100);
    EXPECT_EQ(s.SentHex(), QStringList{"FEFE94E0050010000000FD"});
}

TEST(CustomRig, ModeOnBothVfosIsWrittenOnceUntilTheRigGoesOffline)
{
    TSimRig s(KenwoodIni());
    s.BringOnline(IfReply(14074000, 0, false, false, '3', 0, false));
    s.Rig.SetSetBothModes(true);
    s.Rig.SetMode(pmSSB_U);
    const QStringList sequence{"FR1;FT1;", "MD2;", "FR0;FT0;", "MD2;"};
    EXPECT_EQ(s.SentText(), sequence);
    EXPECT_EQ(s.Rig.LastWrittenMode(), pmSSB_U);
    s.Rig.SetMode(pmSSB_U);
    EXPECT_EQ(s.Sent.size(), 4u);

    // Going offline forgets it.
    s.Advance(600);
    s.Advance(4001);
    EXPECT_EQ(s.Rig.Status(), stNotResponding);
    EXPECT_EQ(s.Rig.LastWrittenMode(), pmNone);
    s.Reply("FA00014074000;"); // answers FA; and brings the rig back
    s.Reply("FB00014074000;");
    s.Sent.clear();
    s.Rig.SetMode(pmSSB_U);
    EXPECT_EQ(s.SentText(), sequence);

    // A reported mode other than the one written forgets it too.
    s.Advance(600);
    s.Reply(IfReply(14074000, 0, false, false, '1', 0, false));
    EXPECT_EQ(s.Rig.LastWrittenMode(), pmNone);
}

namespace {

// CI-V style: frequency as little-endian BCD, VFO A/B and split commands.
const char* KCivIni = R"(
[pmFreq]
Command=FEFE94E0.05.0000000000.FD
Value=5|5|vfBcdLU|1|0

[pmVfoA]
Command=FEFE94E0.07.00.FD
[pmVfoB]
Command=FEFE94E0.07.01.FD
[pmSplitOn]
Command=FEFE94E0.0F.01.FD
[pmSplitOff]
Command=FEFE94E0.0F.00.FD

[STATUS1]
Command=FEFE94E0.03.FD
ReplyLength=11
Validate=FEFEE094.03.0000000000.FD
Value1=5|5|vfBcdLU|1|0|pmFreq
)";

} // namespace

TEST(CustomRig, SplitAndSimplexSequencesOverVfoAAndB)
{
    TSimRig s(KCivIni);
    s.Rig.SetEnabled(true);
    s.Reply(std::string(H("FEFEE094030040071400FD").constData(), 11));
    ASSERT_EQ(s.Rig.Freq64(), 14074000);
    s.Sent.clear();

    s.Rig.SetSplitMode64(14074000, 14076000);
    EXPECT_EQ(s.SentHex(), (QStringList{"FEFE94E00701FD", "FEFE94E0050060071400FD", "FEFE94E00700FD",
                                        "FEFE94E0050040071400FD", "FEFE94E00F01FD"}));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}Write command not supported for pmRitOff")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 {!}Write command not supported for pmXitOff")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 Entering SetSplitMode")));
    EXPECT_TRUE(s.Rec.HasLine(QStringLiteral("RIG1 Leaving SetSplitMode")));

    s.Sent.clear();
    s.Rig.SetSimplexMode64(7074000);
    EXPECT_EQ(s.SentHex(), (QStringList{"FEFE94E00701FD", "FEFE94E0050040070700FD", "FEFE94E00700FD",
                                        "FEFE94E0050040070700FD", "FEFE94E00F00FD"}));
}

TEST(CustomRig, TransmitFrequencyFollowsTheSplitOfASingleVfo)
{
    TSimRig s(R"(
[STATUS1]
Command=(VS;)
ReplyEnd=(;)
Value1=2|8|vfText|1|0|pmFreqA
Value2=10|8|vfText|1|0|pmFreq
Flag1=(..................A.;)|pmVfoA
Flag2=(..................B.;)|pmVfoB
Flag3=(...................1;)|pmSplitOn
Flag4=(...................0;)|pmSplitOff
Flag5=(....................;)|pmTx
)");
    s.Rig.SetEnabled(true);
    s.Reply("VS0707400014074000A1;");
    ASSERT_EQ(s.Rig.Vfo(), pmVfoA);
    ASSERT_EQ(s.Rig.Split(), pmSplitOn);
    // Split on VFO A transmits on B even though B is never read.
    EXPECT_EQ(s.Rig.GetTxFrequency64(), s.Rig.FreqB64());
    EXPECT_EQ(s.Rig.GetRxFrequency64(), 7074000);

    s.Advance(600);
    s.Reply("VS0707400014074000A0;");
    EXPECT_EQ(s.Rig.GetTxFrequency64(), 7074000);
}

// ---- confirming reads and poll deadlines ----

TEST(CustomRig, AWriteIsReadBackAtOnceWithoutTakingThePollPassesPlace)
{
    TSimRig s(KenwoodIni());
    s.Rig.SetConfirmWrites(true);
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Advance(1); // the first periodic pass
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Reply("FA00014074000;");
    s.Reply("FB00014074000;");
    s.Sent.clear();

    // The write, then every status command that reports a frequency, in order.
    s.Rig.SetFreqA64(7074000);
    EXPECT_EQ(s.SentText(), (QStringList{"FA00007074000;", "IF;"}));
    s.Reply(IfReply(7074000, 0, false, false, '2', 0, false));
    s.Reply("FA00007074000;");
    EXPECT_EQ(s.Rig.FreqA64(), 7074000);
    s.Reply("FB00014074000;");
    EXPECT_EQ(s.SentText(), (QStringList{"FA00007074000;", "IF;", "FA;", "FB;"}));
    // It applied: no second read; the pass keeps its own deadline.
    s.Advance(100);
    EXPECT_EQ(s.Sent.size(), 4u);
    s.Advance(401); // past the deadline 500 ms after the first pass
    EXPECT_EQ(s.SentText().last(), QStringLiteral("IF;"));

    // A mode write reads only what reports the mode; a write queued while the
    // pass is pending still goes first, and the pass is not held up.
    s.Reply(IfReply(7074000, 0, false, false, '2', 0, false));
    s.Sent.clear();
    s.Rig.SetMode(pmCW_U);
    s.Reply("FA00007074000;"); // the pass goes on, behind the write and its read
    EXPECT_EQ(s.SentText().mid(0, 2), (QStringList{"MD3;", "IF;"}));
}

TEST(CustomRig, ARadioThatAppliesAWriteLateIsReadOnceMore)
{
    TSimRig s(KenwoodIni());
    s.Rig.SetConfirmWrites(true);
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Advance(1);
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false));
    s.Reply("FA00014074000;");
    s.Reply("FB00014074000;");
    s.Sent.clear();

    s.Rig.SetFreqA64(7074000);
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false)); // not yet
    s.Reply("FA00014074000;");
    s.Reply("FB00014074000;");
    s.Advance(TCustomRig::KConfirmRetryMs - 1);
    EXPECT_EQ(s.Sent.size(), 4u);
    s.Advance(1);
    EXPECT_EQ(s.SentText().last(), QStringLiteral("IF;"));
    s.Reply(IfReply(14074000, 0, false, false, '2', 0, false)); // still not: no third read
    s.Reply("FA00014074000;");
    s.Reply("FB00014074000;");
    s.Advance(TCustomRig::KConfirmRetryMs * 3);
    EXPECT_EQ(s.Sent.size(), 7u);

    // Off (the default): a write is followed by nothing but the next pass.
    TSimRig plain(KenwoodIni());
    plain.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    plain.Rig.SetFreqA64(7074000);
    EXPECT_EQ(plain.SentText(), QStringList{"FA00007074000;"});
}

TEST(CustomRig, PollPassesKeepTheirPhaseAndTheRigSaysWhenItIsDue)
{
    TSimRig s(KenwoodIni());
    EXPECT_EQ(s.Rig.MsUntilDue(), TCustomRig::KNothingDue);
    s.BringOnline(IfReply(14074000, 0, false, false, '2', 0, false));
    auto answerPass = [&] {
        s.Reply(IfReply(14074000, 0, false, false, '2', 0, false));
        s.Reply("FA00014074000;");
        s.Reply("FB00014074000;");
    };
    EXPECT_EQ(s.Rig.MsUntilDue(), 0); // the first pass is due at once
    s.Advance(1);                     // pass at t+1, the next due after t+501
    answerPass();
    EXPECT_EQ(s.Rig.MsUntilDue(), 501);
    s.Advance(520); // a late tick (t+521) still keeps the phase
    EXPECT_EQ(s.SentText().last(), QStringLiteral("IF;"));
    answerPass();
    const std::size_t sent = s.Sent.size();
    EXPECT_EQ(s.Rig.MsUntilDue(), 481);
    s.Advance(481); // t+1002: due after t+1001, not after t+1021
    EXPECT_EQ(s.Sent.size(), sent + 1);
    // In flight: due no later than a time-out from now.
    EXPECT_LE(s.Rig.MsUntilDue(), s.Rig.TimeoutMs());
    answerPass();

    // A port that is not open wants regular ticks (it is being reopened).
    s.Rig.SetEnabled(false);
    s.Rig.ComPort().SetSimulated(false);
    s.Rig.SetEnabled(true);
    EXPECT_EQ(s.Rig.MsUntilDue(), TCustomRig::KTickRegularly);
}
