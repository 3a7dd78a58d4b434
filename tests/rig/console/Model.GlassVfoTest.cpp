// The glass VFO display's texts, colour choices and the RF power entry rules.
#include "Model.GlassVfo.h"

#include "Model.Theme.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::GlassVfo;
using namespace Model::RigControl;

TEST(GlassTexts, StepBadgeAndWheelHint)
{
    const struct
    {
        std::int64_t Step;
        // The k form is not used for every step above 1000: 2500 becomes "2.5k", yet 1500 stays in
        // hertz.
        const char* Text;
    } steps[] = {{10, "10Hz"}, {50, "50Hz"}, {500, "500Hz"}, {1000, "1k"}, {2500, "2.5k"}, {25000, "25k"}, {1500, "1500Hz"}};
    for (const auto& s : steps)
        EXPECT_EQ(StepText(s.Step), QString::fromUtf8(s.Text)) << s.Step;

    // The three wheel steps differ, so each text shows which one was read: the active VFO's
    // without hovering, otherwise that of the hovered row.
    TGlassVfoView v;
    v.WheelStepA = 100;
    v.WheelStepB = 1000;
    v.WheelStepActive = 10;
    EXPECT_EQ(StepBadgeText(v, false), QStringLiteral("STEP AUTO (10Hz)"));
    v.Hover = vhtVfoB;
    EXPECT_EQ(StepBadgeText(v, false), QStringLiteral("STEP AUTO (1k)"));
    v.Hover = vhtVfoA;
    EXPECT_EQ(StepBadgeText(v, true), QStringLiteral("STP 100Hz"));
    // A fixed tuning step replaces the automatic one and the word AUTO, even though VFO A is still
    // hovered with its own wheel step of 100.
    v.TuneSnapHz = 2500;
    EXPECT_EQ(StepBadgeText(v, false), QStringLiteral("STEP 2.5k"));
    EXPECT_EQ(StepBadgeText(v, true), QStringLiteral("STP 2.5k"));

    EXPECT_EQ(WheelHintText(2500, true, 300), QStringLiteral("WHEEL 2.5k"));
    // The click hint appears only on a row that is not selected and is at least 175 wide. One
    // pixel less leaves the wheel part alone.
    EXPECT_EQ(WheelHintText(50, false, 175), QStringLiteral("CLICK TO SELECT • WHEEL 50Hz"));
    EXPECT_EQ(WheelHintText(50, false, 174), QStringLiteral("WHEEL 50Hz"));
}

TEST(GlassTexts, DigitsPassbandAndInfoPills)
{
    EXPECT_EQ(MhzDigitsText(14074000), QStringLiteral("14.074"));
    EXPECT_EQ(HzDigitsText(14074000), QStringLiteral(".000"));
    // The two texts are drawn at different sizes but must join into one number, so the second
    // brings its own leading dot and both pad with zeros: 7001234 splits into "7.001" and ".234".
    EXPECT_EQ(MhzDigitsText(7001234) + HzDigitsText(7001234), QStringLiteral("7.001.234"));
    // A negative frequency reads as zero in both halves, without a minus sign.
    EXPECT_EQ(MhzDigitsText(-5), QStringLiteral("0.000"));
    EXPECT_EQ(HzDigitsText(-5), QStringLiteral(".000"));
    EXPECT_EQ(MhzDigitsText(1296100050), QStringLiteral("1296.100"));

    EXPECT_EQ(FormatPassbandText(2400), QStringLiteral("FIL 2.4k"));
    EXPECT_EQ(FormatPassbandText(12000), QStringLiteral("FIL 12k"));
    // Widths below 50 are shown as 50. From the kilohertz range on, the text drops a useless
    // decimal: 12000 is "12k", not "12.0k".
    EXPECT_EQ(FormatPassbandText(30), QStringLiteral("FIL 50"));
    EXPECT_EQ(FormatPassbandText(500), QStringLiteral("FIL 500"));

    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.FreqAHz = 14200000;
    s.FreqBHz = 14198500;
    s.PassbandHz = 2400;
    EXPECT_EQ(VfoInfoText(s, true), QStringLiteral("FIL 2.4k"));
    s.RitOffsetHz = -120;
    // A RIT offset takes the place of the passband in row A's pill.
    EXPECT_EQ(VfoInfoText(s, true), QStringLiteral("RIT -120"));
    // Split, receiving on A and transmitting on B 1.5 kHz lower.
    s.SplitEnabled = true;
    // The sign is transmit minus receive: 14198500 - 14200000 = -1500 Hz.
    EXPECT_EQ(VfoInfoText(s, false), QStringLiteral("-1.5k"));
    s.SplitEnabled = false;
    // The RIT offset of -120 is still set here, but row B does not show it and falls back to the
    // sub-band name.
    EXPECT_EQ(VfoInfoText(s, false), s.GetSubBandName());
}

TEST(GlassTexts, HeaderAndBadgesByState)
{
    // One snapshot is changed step by step down to the badges, so later expectations rest on
    // fields set earlier. Moving a block means carrying its fields along.
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.Slot = crxRig2;
    THeaderTexts h = HeaderTexts(s, false);
    EXPECT_EQ(h.State, QStringLiteral("STANDBY"));
    EXPECT_EQ(h.Link, QStringLiteral("CORRIX RIG2"));
    EXPECT_FALSE(h.LinkIsBlue);
    EXPECT_EQ(h.Middle, QStringLiteral("CORRIX"));
    // With no connection and no error the status falls back to the rig's model.
    EXPECT_EQ(h.Status, s.RigModel);

    s.State = rcsConnected;
    s.PollLatencyMs = 42;
    s.EventNotificationCount = 7;
    s.HasTempMeter = true;
    // The text rounds 49.9 to 50°C, but the colour compares the unrounded value with 50, so the
    // pill reads 50 and still has the cool fill.
    s.PaTempC = 49.9;
    h = HeaderTexts(s, false);
    EXPECT_EQ(h.State, QStringLiteral("RECEIVE • RX"));
    EXPECT_EQ(h.Link, QStringLiteral("EV 7 • 42 ms"));
    EXPECT_EQ(h.Middle, QStringLiteral("PA 50°C"));
    EXPECT_EQ(h.MiddleColors.Fill, 0xFF1E293Bu);
    s.PaTempC = 50.0;
    EXPECT_EQ(HeaderTexts(s, false).MiddleColors.Fill, 0xFF7C2D12u);
    h = HeaderTexts(s, true);
    EXPECT_EQ(h.State, QStringLiteral("ONLINE RX"));
    // The compact link text keeps the latency and drops the event count.
    EXPECT_EQ(h.Link, QStringLiteral("42 ms"));
    s.IsTransmitting = true;
    EXPECT_EQ(HeaderTexts(s, true).State, QStringLiteral("ON AIR TX"));
    EXPECT_EQ(HeaderTexts(s, false).State, QStringLiteral("ON AIR • TX"));
    // IsTransmitting stays set from above; the error state still puts its own text in the status
    // and raises the flag.
    s.State = rcsError;
    s.StatusText = QStringLiteral("Corrix Error");
    EXPECT_TRUE(HeaderTexts(s, false).StatusError);
    EXPECT_EQ(HeaderTexts(s, false).Status, QStringLiteral("Corrix Error"));

    s.PreampDb = 10;
    s.AgcMode = ramOff;
    s.DialLocked = true;
    const auto full = FunctionBadges(s, false);
    // The index is the badge's slot, the same 0 to 11 on every face. Text and lamp are separate:
    // "AGC OFF" names the mode while the badge is unlit.
    EXPECT_EQ(full[0].Text, QStringLiteral("PRE +10"));
    EXPECT_TRUE(full[0].On);
    EXPECT_EQ(full[1].Text, QStringLiteral("ATT 0"));
    EXPECT_FALSE(full[1].On);
    EXPECT_EQ(full[2].Text, QStringLiteral("AGC OFF"));
    EXPECT_FALSE(full[2].On);
    EXPECT_EQ(full[11].Text, QStringLiteral("LOCK"));
    EXPECT_TRUE(full[11].On);
    const auto compact = FunctionBadges(s, true);
    // The compact text loses the value, not the state: "PRE +10" becomes "PRE".
    EXPECT_EQ(compact[0].Text, QStringLiteral("PRE"));
    EXPECT_EQ(compact[6].Text, QStringLiteral("CMP"));
    EXPECT_EQ(compact[9].Text, QStringLiteral("BKN"));
}

TEST(GlassColours, FaceAndRowsByTransmitAndPrivilege)
{
    // The arguments are the privilege verdict, then transmitting. Colours are written as alpha,
    // red, green, blue.
    EXPECT_EQ(FaceColors(true, false).Border, 0xFF3B82F6u);
    EXPECT_DOUBLE_EQ(FaceColors(true, false).BorderWidth, 1.2);
    EXPECT_EQ(FaceColors(false, false).Border, 0xFFF97316u);
    EXPECT_EQ(FaceColors(false, false).Top, 0xFF140B14u);
    EXPECT_EQ(FaceColors(false, true).Border, 0xFFEF4444u); // red whatever the verdict
    EXPECT_DOUBLE_EQ(FaceColors(true, true).BorderWidth, 2.2);
    // The banner has no type of its own; the fill is chosen from the words in its text.
    EXPECT_EQ(BannerColors(QStringLiteral("dial locked • Click LOCK to tune")).Fill, 0xFF7C2D12u);
    EXPECT_EQ(BannerColors(QStringLiteral("MEM SAVED • Net")).Fill, 0xFF065F46u);

    // Split: receiver on A, transmitter on B, keyed and out of privileges.
    TGlassVfoView v;
    v.Snap.SplitEnabled = true;
    v.Verdict.IsAllowed = true;
    TVfoRowInput a = VfoRowInput(v, true), b = VfoRowInput(v, false);
    EXPECT_TRUE(a.RxHere && !a.TxHere && a.Active);
    EXPECT_TRUE(b.SplitTxRow && !b.Active);
    EXPECT_EQ(VfoRolePills(a, false).Whole.Text, QStringLiteral("MAIN RX"));
    EXPECT_EQ(VfoRolePills(b, false).Whole.Text, QStringLiteral("SPLIT TX"));
    EXPECT_EQ(VfoRolePills(b, true).Whole.Text, QStringLiteral("TX"));
    EXPECT_EQ(VfoRowColors(b).FaceBottom, 0xFF161007u);
    EXPECT_EQ(VfoRowColors(b).Border, 0xFFB45309u);
    EXPECT_EQ(VfoLabelText(a, false), QStringLiteral("> VFO A"));
    EXPECT_EQ(VfoLabelText(a, true), QStringLiteral("VFO A"));

    v.Snap.IsTransmitting = true;
    v.Verdict.IsAllowed = false;
    // The row input is derived from the view, so it has to be built again after the view changes.
    b = VfoRowInput(v, false);
    EXPECT_TRUE(b.Keyed && b.TxBlocked);
    EXPECT_EQ(VfoRowColors(b).Border, 0xFFEF4444u);
    EXPECT_EQ(VfoRowColors(b).Mhz, 0xFFFECACAu);
    // The refused verdict covers the transmitting row only.
    EXPECT_EQ(VfoRowColors(VfoRowInput(v, true)).Mhz, 0xFFF8FAFCu); // A receives only: not blocked

    // Same VFO receives and transmits: two halves, TX bright while keyed.
    v.Snap.SplitEnabled = false;
    // IsTransmitting is still set from the split case, which is what makes the right half bright.
    const TRolePills both = VfoRolePills(VfoRowInput(v, true), false);
    EXPECT_TRUE(both.Halves);
    EXPECT_EQ(both.Right.Colors.Fill, 0xFFB91C1Cu);
    // The selected VFO B without hardware selection neither receives nor transmits.
    v.Snap.State = rcsConnected;
    v.Snap.ActiveVfo = QStringLiteral("VFOB");
    const TVfoRowInput tuning = VfoRowInput(v, false);
    EXPECT_TRUE(tuning.Active && !tuning.RxHere && !tuning.TxHere);
    EXPECT_EQ(VfoRolePills(tuning, false).Whole.Text, QStringLiteral("TUNING"));
    // Row A keeps both roles while B is merely being tuned, hence two halves again.
    EXPECT_TRUE(VfoRolePills(VfoRowInput(v, true), false).Halves);
}

TEST(GlassPowerPrompt, RangeProposalAndEntries)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.RigModel = QStringLiteral("NONE");
    s.MaxPowerWatts = 100;
    TPowerPromptRange r = PowerPromptRange(s, 40);
    EXPECT_DOUBLE_EQ(r.Minimum, 5);
    EXPECT_DOUBLE_EQ(r.Proposed, 40);
    // The maximum is read back from the range, so the text check does not fix the upper limit for
    // this model.
    EXPECT_EQ(PowerPromptText(r), QStringLiteral("Enter RF Power setpoint in Watts (5 .. %1 W):").arg(r.Maximum));
    s.HasPowerSetpoint = true;
    s.RfPowerSetWatts = 2.5;
    EXPECT_DOUBLE_EQ(PowerPromptRange(s, 40).Proposed, 5); // rounded to 2, raised to the minimum
    s.MaxPowerWatts = 5;
    // The setpoint of 2.5 is still in force and wins over the fallback of 40. After rounding to 2
    // it lies above the new minimum of 1 and is kept.
    r = PowerPromptRange(s, 40);
    EXPECT_DOUBLE_EQ(r.Maximum, 10); // at least 10 W
    EXPECT_DOUBLE_EQ(r.Minimum, 1);
    EXPECT_DOUBLE_EQ(r.Proposed, 2); // 2.5 rounds to even

    const struct
    {
        const char* Text;
        // No value means the entry was refused. Blanks and a trailing W in either case are
        // accepted, and a fraction is kept. Zero, negative numbers, a decimal comma, words and a
        // bare unit are refused. The parser is given no range, so the limits of PowerPromptRange
        // are not applied here.
        std::optional<double> Watts;
    } entries[] = {{"50", 50},     {" 50 W ", 50}, {"50w", 50},          {"12.5", 12.5}, {"0", std::nullopt},
                   {"-3", std::nullopt}, {"", std::nullopt}, {"fifty", std::nullopt}, {"12,5", std::nullopt},
                   {"W", std::nullopt}};
    for (const auto& e : entries)
        EXPECT_EQ(ParsePowerEntry(QString::fromLatin1(e.Text)), e.Watts) << e.Text;
}

} // namespace
