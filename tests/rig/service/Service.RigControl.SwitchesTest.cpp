// The receiver and transmitter switches and the repeater operations as plain
// functions: what each shows at once and the bytes its write sends, per family.
#include "Service.RigControl.Switches.h"

#include "RecordingRigSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Service::RigControl;
using namespace Service::RigControl::Operations;
using namespace Model::RigControl;
using RigTest::Bit;
using RigTest::TRecordingSink;
using V = std::vector<std::string>;

namespace {

// A fixed tick stands in for the clock, so a hold's deadline can be checked exactly: 50000 + 2800
// gives 52800.
constexpr std::uint64_t kSwitchesNow = 50000;

// Builds a connected snapshot that differs between cases only in family and model. The CI-V
// address 0x94 ends up in the Icom frames, so it has to agree with the address in the frames that
// Civ() builds for the expected logs.
TRigSnapshot SwitchRig(TCustomCatFamily AFamily, const char* AModel)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = rcsConnected;
    s.CustomCatFamily = AFamily;
    s.RigModel = QString::fromLatin1(AModel);
    s.IcomCivAddr = 0x94;
    return s;
}

using RigTest::Civ;

// The enumerator's value is the index, so the names must stand in the order of TRigSwitch, and a
// new switch tested here needs its name added at the same place. The result only labels failure
// messages.
const char* SwitchName(TRigSwitch ASwitch)
{
    static const char* kNames[] = {"NB", "NR", "ANF", "COMP", "VOX", "BKIN", "TUNER", "LOCK"};
    return kNames[ASwitch];
}

} // namespace

TEST(RigSwitches, ToggleCommandsPerFamily)
{
    // Each family has a pair of texts indexed by step: 0 is the toggle to on, 1 the toggle back to
    // off. The Icom pair holds only the command bytes in hex; the frame around them is added when
    // the expected log is built.
    struct TRow
    {
        TRigSwitch Switch;
        // on, then off; empty: nothing is sent
        const char* Yaesu[2];
        const char* Kenwood[2];
        const char* Elecraft[2];
        const char* Icom[2];
    };
    const TRow rows[] = {
        {rswNoiseBlanker, {"NB01;", "NB00;"}, {"NB1;", "NB0;"}, {"NB1;", "NB0;"}, {"16 22 01", "16 22 00"}},
        {rswNoiseReduction, {"NR01;", "NR00;"}, {"NR1;", "NR0;"}, {"NR1;", "NR0;"}, {"16 40 01", "16 40 00"}},
        {rswAutoNotch, {"BC01;", "BC00;"}, {"NT10;", "NT00;"}, {"NT1;", "NT0;"}, {"16 41 01", "16 41 00"}},
        {rswCompressor, {"PR01;", "PR00;"}, {"PR1;", "PR0;"}, {"", ""}, {"16 44 01", "16 44 00"}},
        {rswVox, {"VX1;", "VX0;"}, {"VX1;", "VX0;"}, {"", ""}, {"16 46 01", "16 46 00"}},
        {rswBreakIn, {"BI1;", "BI0;"}, {"", ""}, {"", ""}, {"16 47 01", "16 47 00"}},
        {rswTuner, {"AC001;", "AC000;"}, {"AC110;", "AC000;"}, {"", ""}, {"1C 01 01", "1C 01 00"}},
        {rswDialLock, {"LK1;", "LK0;"}, {"LK1;", "LK0;"}, {"", ""}, {"16 50 01", "16 50 00"}},
    };
    for (const TRow& r : rows) {
        // The last two families have no texts at all, which the null pointer marks. They still run
        // through both toggles, to prove that the snapshot logic works and that nothing reaches
        // the sink.
        const std::pair<TCustomCatFamily, const char* const*> families[] = {
            {ccfYaesuNewCat, r.Yaesu}, {ccfKenwoodAscii, r.Kenwood}, {ccfElecraftAscii, r.Elecraft},
            {ccfIcomCiV, r.Icom},      {ccfNone, nullptr},           {ccfYaesuLegacy5Byte, nullptr}};
        for (const auto& [family, texts] : families) {
            // A new snapshot for each family puts the switch back to off. Both steps share it,
            // since the second toggle must see the state the first one left.
            TRigSnapshot s = SwitchRig(family, "RIG");
            for (int step = 0; step < 2; ++step) {
                // ApplyToggle changes the snapshot and returns what to write; RunToggle later
                // sends that without needing the snapshot. The test keeps the two halves apart in
                // the same way.
                const TSwitchWrite w = ApplyToggle(s, r.Switch);
                // Every switch starts off, so the first toggle switches it on.
                EXPECT_EQ(w.On, step == 0);
                TRecordingSink sink;
                RunToggle(&sink, w);
                V expected;
                // The null check has to come first, because the second test reads the first
                // character of the text to tell an empty one. For break-in on Kenwood that
                // character is the terminator, so the expected log stays empty.
                if (texts && *texts[step])
                    expected.push_back(family == ccfIcomCiV ? Civ(texts[step]) : std::string("T ") + texts[step]);
                EXPECT_EQ(sink.Log, expected) << SwitchName(r.Switch) << " family " << family << " step " << step;
            }
        }
    }
}

TEST(RigSwitches, ToggleFlipsTheSnapshotField)
{
    TRigSnapshot s = SwitchRig(ccfKenwoodAscii, "TS-590");
    s.NoiseReduction = true;
    s.NrLevelPct = 40;
    ApplyToggle(s, rswNoiseReduction);
    EXPECT_FALSE(s.NoiseReduction);
    // Switching noise reduction off also clears its level, here from 40 to 0, so the snapshot
    // doesn't show a level for a function that is off.
    EXPECT_EQ(s.NrLevelPct, 0);
    ApplyToggle(s, rswNoiseReduction);
    EXPECT_TRUE(s.NoiseReduction);

    ApplyToggle(s, rswDialLock);
    EXPECT_TRUE(s.DialLocked);
    ApplyToggle(s, rswTuner);
    ApplyToggle(s, rswBreakIn);
    ApplyToggle(s, rswVox);
    ApplyToggle(s, rswCompressor);
    ApplyToggle(s, rswAutoNotch);
    ApplyToggle(s, rswNoiseBlanker);
    // Break-in is among these although the Kenwood family sends no bytes for it (see the table
    // above): the snapshot field flips whether or not the family has a command.
    EXPECT_TRUE(s.TunerOn && s.BreakInOn && s.VoxOn && s.CompressorOn && s.AutoNotch && s.NoiseBlanker);
}

TEST(RigSwitches, PreampCycles)
{
    struct TCase
    {
        TCustomCatFamily Family;
        const char* Model;
        V Expected; // three cycles from 0 dB
        // The gain shown in the snapshot after each cycle, parallel to the commands in Expected.
        std::vector<int> Db;
    };
    // The model decides the number of steps within a family: a TS-590SG goes 0, 10, 0, while a
    // TS-890S goes 0, 10, 20, 0. Without a family the snapshot still cycles through three steps,
    // but no command goes out.
    const TCase cases[] = {
        {ccfKenwoodAscii, "TS-590SG", {"T PA1;", "T PA0;", "T PA1;"}, {10, 0, 10}},
        {ccfKenwoodAscii, "TS-890S", {"T PA1;", "T PA2;", "T PA0;"}, {10, 20, 0}},
        {ccfElecraftAscii, "K3", {"T PA1;", "T PA0;", "T PA1;"}, {10, 0, 10}},
        {ccfYaesuNewCat, "FTDX10", {"T PA01;", "T PA02;", "T PA00;"}, {10, 20, 0}},
        {ccfIcomCiV, "IC-7300", {Civ("16 02 01"), Civ("16 02 02"), Civ("16 02 00")}, {10, 20, 0}},
        {ccfNone, "RIG", {}, {10, 20, 0}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = SwitchRig(c.Family, c.Model);
        TRecordingSink sink;
        std::vector<int> db;
        for (int i = 0; i < 3; ++i) {
            // The snapshot is changed while the argument is evaluated, before the write is sent,
            // so the gain read on the next line is already the new one.
            RunCyclePreamp(&sink, ApplyCyclePreamp(s));
            db.push_back(s.PreampDb);
        }
        EXPECT_EQ(sink.Log, c.Expected) << c.Model;
        EXPECT_EQ(db, c.Db) << c.Model;
    }
    // Any other value goes to 0.
    TRigSnapshot s = SwitchRig(ccfKenwoodAscii, "TS-890S");
    // 12 dB is not one of this model's steps (0, 10, 20), so there is no next step to find and the
    // cycle restarts at 0, in the code to send as well as in the snapshot.
    s.PreampDb = 12;
    EXPECT_EQ(ApplyCyclePreamp(s).Code, 0);
    EXPECT_EQ(s.PreampDb, 0);
}

TEST(RigSwitches, AttenuatorCycles)
{
    struct TCase
    {
        TCustomCatFamily Family;
        const char* Model;
        // Must equal the length of Expected and Db. Each case runs just long enough to come back
        // to 0 dB, which checks the wrap.
        int Cycles;
        V Expected;
        std::vector<int> Db;
    };
    // The steps depend on the model here too: the FTDX10 passes 6, 12 and 18 dB, the FT-891 of the
    // same family has only 12. The same code RA01 therefore means 6 dB on one and 12 dB on the
    // other.
    const TCase cases[] = {
        {ccfYaesuNewCat, "FTDX10", 4, {"T RA01;", "T RA02;", "T RA03;", "T RA00;"}, {6, 12, 18, 0}},
        {ccfYaesuNewCat, "FT-891", 2, {"T RA01;", "T RA00;"}, {12, 0}},
        {ccfKenwoodAscii, "TS-590", 2, {"T RA01;", "T RA00;"}, {12, 0}},
        {ccfElecraftAscii, "K3", 2, {"T RA01;", "T RA00;"}, {12, 0}},
        {ccfIcomCiV, "IC-7300", 2, {Civ("11 20"), Civ("11 00")}, {12, 0}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = SwitchRig(c.Family, c.Model);
        TRecordingSink sink;
        std::vector<int> db;
        for (int i = 0; i < c.Cycles; ++i) {
            RunCycleAttenuator(&sink, ApplyCycleAttenuator(s));
            db.push_back(s.AttenuatorDb);
        }
        EXPECT_EQ(sink.Log, c.Expected) << c.Model;
        EXPECT_EQ(db, c.Db) << c.Model;
    }
}

TEST(RigSwitches, AgcCyclesAndCommands)
{
    struct TCase
    {
        TCustomCatFamily Family;
        const char* Model;
        // The mode before the first cycle. Some cases start from a mode outside the family's own
        // cycle, to fix where the cycle is entered.
        TRigAgcMode From;
        std::vector<TRigAgcMode> Modes;
        V Expected;
    };
    // Icom never cycles to off, and the K3 skips medium: starting from medium it enters at off. On
    // the TS-990 super-fast counts as fast, so medium follows. Two modes can share one command, as
    // slow and auto do on the TS-590 (GT020) and fast and auto on the TS-990 (GC3), so the bytes
    // alone don't tell which mode is shown.
    const TCase cases[] = {
        {ccfIcomCiV,
         "IC-7300",
         ramOff,
         {ramFast, ramMedium, ramSlow, ramFast},
         {Civ("16 12 01"), Civ("16 12 02"), Civ("16 12 03"), Civ("16 12 01")}},
        {ccfElecraftAscii,
         "K3",
         ramMedium,
         {ramOff, ramFast, ramSlow, ramOff},
         {"T GT000;", "T GT002;", "T GT004;", "T GT000;"}},
        {ccfYaesuNewCat,
         "FTDX10",
         ramOff,
         {ramFast, ramMedium, ramSlow, ramAuto, ramOff},
         {"T GT01;", "T GT02;", "T GT03;", "T GT04;", "T GT00;"}},
        {ccfKenwoodAscii,
         "TS-590",
         ramOff,
         {ramFast, ramMedium, ramSlow, ramAuto, ramOff},
         {"T GT005;", "T GT010;", "T GT020;", "T GT020;", "T GT000;"}},
        {ccfKenwoodAscii,
         "TS-990",
         ramSuperFast,
         {ramMedium, ramSlow, ramAuto, ramOff, ramFast},
         {"T GC2;", "T GC1;", "T GC3;", "T GC0;", "T GC3;"}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = SwitchRig(c.Family, c.Model);
        s.AgcMode = c.From;
        TRecordingSink sink;
        std::vector<TRigAgcMode> modes;
        for (std::size_t i = 0; i < c.Modes.size(); ++i) {
            RunCycleAgc(&sink, ApplyCycleAgc(s));
            modes.push_back(s.AgcMode);
        }
        EXPECT_EQ(modes, c.Modes) << c.Model;
        EXPECT_EQ(sink.Log, c.Expected) << c.Model;
    }
    // The super-fast and off rows of the table.
    TRecordingSink sink;
    // These modes are not reached by the cycles above, so SendAgc is called directly. Super-fast
    // falls back to each family's fast command, and off on Icom, which the cycle leaves out, is
    // sent as slow (16 12 03).
    SendAgc(&sink, ccfElecraftAscii, 0x94, QStringLiteral("K3"), ramSuperFast);
    SendAgc(&sink, ccfKenwoodAscii, 0x94, QStringLiteral("TS-590"), ramSuperFast);
    SendAgc(&sink, ccfYaesuNewCat, 0x94, QStringLiteral("FT-991"), ramSuperFast);
    SendAgc(&sink, ccfIcomCiV, 0x94, QStringLiteral("IC-7300"), ramOff);
    EXPECT_EQ(sink.Log, (V{"T GT002;", "T GT005;", "T GT01;", Civ("16 12 03")}));
}

TEST(RigRepeater, ShiftAndOffset)
{
    // Minus without an offset on 2 m: the band's standard offset, to the radio natively.
    TRigSnapshot s = SwitchRig(ccfIcomCiV, "IC-9700");
    s.FreqAHz = 145290000;
    s.ModeA = QStringLiteral("FM");
    TRigBuildState st;
    // The offset of 0 asks for the band's standard one. The transmit frequency follows at once:
    // 145290000 - 600000 = 144690000. The same shift and offset are stored as holds until tick
    // 52800.
    TRepeaterWrite w = ApplyRepeaterShift(s, st, rdmMinus, 0, kSwitchesNow);
    EXPECT_EQ(s.DuplexShift, QStringLiteral("-"));
    EXPECT_EQ(s.RepeaterOffsetHz, 600000);
    EXPECT_FALSE(s.SplitEnabled);
    EXPECT_EQ(st.Holds.RepeaterUntilTick, kSwitchesNow + 2800);
    EXPECT_EQ(st.Holds.DuplexShift, QStringLiteral("-"));
    EXPECT_EQ(st.Holds.RepeaterOffsetHz, 600000);
    EXPECT_EQ(s.TxFreqHz, 144690000);
    TRecordingSink sink;
    RunRepeater(&sink, w);
    // Stops the test before the log is indexed if too little was sent. Only the first two entries
    // matter here; tone commands may follow them.
    ASSERT_GE(sink.Log.size(), 2u);
    // The offset goes out in steps of 100 Hz as BCD: 600000 / 100 = 6000, which gives 00 60 00. It
    // comes before the shift direction, 0F 11 for minus.
    EXPECT_EQ(sink.Log[0], Civ("0D 00 60 00"));
    EXPECT_EQ(sink.Log[1], Civ("0F 11"));

    // Simplex and split-transmit carry no offset; a negative one becomes the standard.
    for (TRigDuplexMode d : {rdmSimplex, rdmSplitTx}) {
        TRigSnapshot t = SwitchRig(ccfIcomCiV, "IC-9700");
        // An offset of 1 MHz is passed on purpose, to show that these two modes discard it.
        ApplyRepeaterShift(t, st, d, 1000000, kSwitchesNow);
        EXPECT_EQ(t.RepeaterOffsetHz, 0);
    }
    TRigSnapshot n = SwitchRig(ccfIcomCiV, "IC-9700");
    n.FreqAHz = 146940000;
    ApplyRepeaterShift(n, st, rdmPlus, -5, kSwitchesNow);
    EXPECT_EQ(n.RepeaterOffsetHz, 600000);
}

TEST(RigRepeater, SplitStandsInWhereTheRadioCannotShift)
{
    struct TCase
    {
        const char* Name;
        TCustomCatFamily Family;
        const char* Model;
        const char* Mode;
        std::int64_t OffsetHz;
        // True when the shift has to be replaced by a split, with VFO B as the transmit VFO.
        bool Emulated;
    };
    // Three things decide: the mode must be FM, the family or model must lack a native shift, or
    // the offset must be one it can't set. The Yaesu takes 600 kHz natively but not 1 MHz, while
    // the Icom takes both.
    const TCase cases[] = {
        {"elecraft always", ccfElecraftAscii, "K3", "FM", 600000, true},
        {"no extended CAT always", ccfNone, "RIG", "FM", 600000, true},
        {"kenwood without repeater commands", ccfKenwoodAscii, "TS-590", "FM", 600000, true},
        {"kenwood with repeater commands", ccfKenwoodAscii, "TS-2000", "FM", 600000, false},
        {"yaesu standard offset", ccfYaesuNewCat, "FT-991", "FM", 600000, false},
        {"yaesu odd offset", ccfYaesuNewCat, "FT-991", "FM", 1000000, true},
        {"icom never", ccfIcomCiV, "IC-9700", "FM", 1000000, false},
        {"not FM", ccfElecraftAscii, "K3", "USB", 600000, false},
    };
    for (const TCase& c : cases) {
        TRigSnapshot s = SwitchRig(c.Family, c.Model);
        s.FreqAHz = 146940000;
        // VFO B starts on another band and in another mode than VFO A, so the checks below can
        // only pass if both were really overwritten: 7 MHz USB becomes 147.54 MHz FM.
        s.FreqBHz = 7000000;
        s.ModeA = QString::fromLatin1(c.Mode);
        s.ModeB = QStringLiteral("USB");
        TRigBuildState st;
        const TRepeaterWrite w = ApplyRepeaterShift(s, st, rdmPlus, c.OffsetHz, kSwitchesNow);
        EXPECT_EQ(w.UseSplit, c.Emulated) << c.Name;
        EXPECT_EQ(s.SplitEnabled, c.Emulated) << c.Name;
        // The remaining checks describe the split on VFO B, which a native shift doesn't use.
        if (!c.Emulated)
            continue;
        EXPECT_EQ(s.FreqBHz, 146940000 + c.OffsetHz) << c.Name;
        EXPECT_EQ(s.ModeB, s.ModeA) << c.Name;
        EXPECT_EQ(st.Holds.FreqBHz, s.FreqBHz) << c.Name;
        EXPECT_EQ(st.Holds.FreqBUntilTick, kSwitchesNow + 2800) << c.Name;
        EXPECT_TRUE(st.Holds.Split) << c.Name;
        EXPECT_EQ(s.TxFreqHz, s.FreqBHz) << c.Name;
    }

    // Elecraft: VFO B, split on (when the definition can), then the writer with split.
    TRigSnapshot s = SwitchRig(ccfElecraftAscii, "K4");
    s.FreqAHz = 146940000;
    s.ModeA = QStringLiteral("FM");
    s.ToneMode = rtmToneEnc;
    TRigBuildState st;
    const TRepeaterWrite w = ApplyRepeaterShift(s, st, rdmPlus, 600000, kSwitchesNow);
    TRecordingSink sink;
    // Without this bit the definition can't switch split on, and the SPLIT entry would be absent
    // from the log.
    sink.Writable = Bit(OmniRig::pmSplitOn);
    RunRepeater(&sink, w);
    // VFO B gets the transmit frequency, 146940000 + 600000, before split goes on. The tone
    // commands come last; no shift command appears, since the split takes its place.
    EXPECT_EQ(sink.Log, (V{"T FB00147540000;", "SPLIT pmSplitOn", "T TN13;", "T TO1;"}));
}

TEST(RigRepeater, TonesAndDcs)
{
    TRigSnapshot s = SwitchRig(ccfKenwoodAscii, "TS-2000");
    s.DuplexShift = QStringLiteral("+");
    s.RepeaterOffsetHz = 600000;
    TRigBuildState st;
    // A receive tone of 0 follows the transmit tone (88.5), a DCS code of 0 becomes 23, and the
    // polarity text "inv" is normalised to "RR".
    TRepeaterWrite w = ApplyRepeaterTone(s, st, rtmToneSql, 88.5, 0, 0, QStringLiteral("inv"), kSwitchesNow);
    EXPECT_EQ(s.RxCtcssToneHz, 88.5);
    EXPECT_TRUE(s.ToneSqlEnabled);
    EXPECT_EQ(s.DcsCode, 23);
    EXPECT_EQ(s.DcsPolarity, QStringLiteral("RR"));
    EXPECT_EQ(st.Holds.ToneMode, rtmToneSql);
    EXPECT_EQ(st.Holds.DuplexShift, QStringLiteral("+"));
    EXPECT_EQ(st.Holds.RepeaterUntilTick, kSwitchesNow + 2800);
    // The shift goes out again with the tones.
    TRecordingSink sink;
    RunRepeater(&sink, w);
    // The other tone functions are switched off (TO0, DQ0) before tone squelch is switched on
    // (CT1).
    EXPECT_EQ(sink.Log, (V{"T OF000600000;", "T OS1;", "T TN09;", "T CN09;", "T TO0;", "T DQ0;", "T CT1;"}));

    // Transmit tone below 60 Hz (or not a number) gives 100 Hz; DCS snaps to a standard code.
    w = ApplyRepeaterTone(s, st, rtmDcs, std::nan(""), 50, 24, QStringLiteral("NN"), kSwitchesNow);
    EXPECT_EQ(s.CtcssToneHz, 100.0);
    EXPECT_EQ(s.RxCtcssToneHz, 100.0);
    EXPECT_EQ(s.DcsCode, 23);
    EXPECT_FALSE(s.ToneSqlEnabled);

    // A DCS write per family.
    struct TCase
    {
        TCustomCatFamily Family;
        const char* Model;
        V Expected;
    };
    // The fresh snapshots have no shift, so each family that has a shift command sends its simplex
    // form first. Code 23 is the first table entry, hence index 000 on Yaesu and Kenwood, while
    // Icom gets its digits, 00 23. The K4 gets no DCS command, only its tone switched off.
    const TCase cases[] = {
        {ccfYaesuNewCat, "FT-991", {"T OS00;", "T CN01000;", "T CT03;"}},
        {ccfKenwoodAscii, "TS-2000", {"T OS0;", "T QC000;", "T TO0;", "T CT0;", "T DQ1;"}},
        {ccfIcomCiV,
         "IC-9700",
         {Civ("0F 10"), Civ("1B 02 00 00 23"), Civ("16 42 00"), Civ("16 43 00"), Civ("16 4B 01")}},
        {ccfElecraftAscii, "K4", {"T TO0;"}},
    };
    for (const TCase& c : cases) {
        TRigSnapshot t = SwitchRig(c.Family, c.Model);
        TRecordingSink out;
        RunRepeater(&out, ApplyRepeaterTone(t, st, rtmDcs, 100, 100, 23, QStringLiteral("NN"), kSwitchesNow));
        EXPECT_EQ(out.Log, c.Expected) << c.Model;
    }
}
