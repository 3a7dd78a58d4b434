// A memory preset put on the radio: what is shown and held at once, and the
// timed CAT sequence, bytes and pauses in order, recorded through a sink (the
// pauses as "P ms" lines, never slept).
#include "Service.RigControl.Preset.h"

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

// The tick handed to ApplyMemoryPreset as the current time, so a hold of 3200 ms ends at tick
// 73200. Being well above zero, it keeps a running hold apart from the 0 that stands for no hold.
constexpr std::uint64_t kPresetNow = 70000;

// This writable set has no split or RIT parameter, so with it a RIT offset can reach the radio
// only as a CAT text of the family. Tests that need the parameter path add those bits themselves.
constexpr std::uint32_t kPresetTextRig = Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmFreqB) | Bit(OmniRig::pmCW_U) |
                                   Bit(OmniRig::pmSSB_U) | Bit(OmniRig::pmSSB_L) | Bit(OmniRig::pmFM) |
                                   Bit(OmniRig::pmVfoAA) | Bit(OmniRig::pmVfoBB);

// Puts VFO A on 7.074 MHz, so a preset on 14 MHz crosses a band. Tests that want no band step
// first move FreqAHz into the preset's band.
TRigSnapshot PresetRig(TCustomCatFamily AFamily, const char* AModel)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = rcsConnected;
    s.CustomCatFamily = AFamily;
    s.RigModel = QString::fromLatin1(AModel);
    // Set for each family alike, though only the CI-V frames in the logs carry it.
    s.IcomCivAddr = 0x94;
    s.FreqAHz = 7074000;
    s.FreqBHz = 7100000;
    return s;
}

// The remaining fields keep the defaults of TRigMemoryPreset, so a log also shows what untouched
// switches send, such as NR0; in the Kenwood sequence.
TRigMemoryPreset Preset(std::int64_t AFreqHz, const char* AMode)
{
    TRigMemoryPreset p;
    p.FreqAHz = AFreqHz;
    p.ModeA = QString::fromLatin1(AMode);
    return p;
}

using RigTest::Civ;

// Keeps both steps of one run together: Snap and State as ApplyMemoryPreset left them, Write as
// the plan it filled in, and Sink with the lines RunMemoryPreset produced from that plan.
struct TRun
{
    TRigSnapshot Snap;
    TRigBuildState State;
    TPresetWrite Write;
    TRecordingSink Sink;
};

// Applies APreset to ASnap and runs the sequence into a sink writing AWritable.
TRun Apply(const TRigSnapshot& ASnap, const TRigMemoryPreset& APreset, std::uint32_t AWritable, bool AExt = true)
{
    TRun r;
    r.Snap = ASnap;
    r.State.ExtendedCatEnabled = AExt;
    // EXPECT and not ASSERT, because the fatal form returns without a value and does not compile
    // in a function that returns TRun.
    EXPECT_TRUE(ApplyMemoryPreset(r.Snap, r.State, APreset, kPresetNow, r.Write));
    // Has to be set before the run, since the sequence picks its commands by what the sink can
    // write.
    r.Sink.Writable = AWritable;
    auto pause = r.Sink.Pauser();
    RunMemoryPreset(&r.Sink, r.Write, [pause](int AMs) {
        pause(AMs);
        return true;
    });
    return r;
}

} // namespace

TEST(RigMemoryPreset, ShownAndHeldAtOnce)
{
    TRigSnapshot s = PresetRig(ccfKenwoodAscii, "TS-590");
    s.ActiveVfo = QStringLiteral("VFOB");
    s.NrLevelPct = 30;
    // A blank mode gives USB at 14.074 MHz, and the null mode B below ends as USB too.
    TRigMemoryPreset p = Preset(14074000, " ");
    p.ModeB = QString();
    p.RitEnabled = true;
    // RIT is limited to 9999 Hz, while the larger XIT offset below passes through unchanged.
    p.RitOffsetHz = 12000;
    p.XitEnabled = true;
    p.XitOffsetHz = 15000;
    // 25 dB is matched to preamp code 2, and the snapshot then shows 20 dB, not the value asked
    // for.
    p.PreampDb = 25;
    p.AntennaPort = QStringLiteral("ant 2");
    p.PowerWatts = 150;
    p.NoiseReduction = false;
    TRigBuildState st;
    // The state starts with VFO B as the VFO known from CAT. Applying the preset has to turn this
    // to A together with ActiveVfo, or the two would disagree.
    st.CatVfoKnown = true;
    st.CatVfoIsB = true;
    TPresetWrite w;
    ASSERT_TRUE(ApplyMemoryPreset(s, st, p, kPresetNow, w));

    EXPECT_EQ(s.ActiveVfo, QStringLiteral("VFOA"));
    EXPECT_EQ(s.FreqAHz, 14074000);
    EXPECT_EQ(s.FreqBHz, 7100000); // no B frequency in the preset
    EXPECT_EQ(s.ModeA, QStringLiteral("USB"));
    EXPECT_EQ(s.ModeB, QStringLiteral("USB"));
    EXPECT_EQ(s.PassbandHz, w.TargetPb);
    EXPECT_GT(w.TargetPb, 0); // the mode's default
    EXPECT_EQ(s.RitOffsetHz, 9999);
    EXPECT_EQ(s.XitOffsetHz, 15000); // as stored
    EXPECT_EQ(s.RxFreqHz, 14074000); // before RIT was applied
    EXPECT_EQ(w.PreCode, 2);
    EXPECT_EQ(s.PreampDb, 20);
    EXPECT_EQ(w.AntNum, 2);
    EXPECT_EQ(s.AntennaPort, QStringLiteral("ant 2"));
    EXPECT_EQ(w.ClampedPowerW, 100);
    EXPECT_EQ(s.RfPowerSetWatts, 100);
    EXPECT_EQ(s.RfPowerDrivePct, 100);
    EXPECT_EQ(s.NrLevelPct, 0);
    // ActiveVfo already reads VFOA by now, so this flag is what still tells that the radio was on
    // B.
    EXPECT_TRUE(w.PrevWasVfoB);
    // VFO A goes from 7.074 to 14.074 MHz, out of 40 m and into 20 m.
    EXPECT_TRUE(w.NeedBandSelect);
    EXPECT_EQ(w.TargetBandStr, QStringLiteral("20m"));
    EXPECT_FALSE(st.CatVfoIsB);

    // One hold time for everything the preset sets.
    const TRigPendingHolds& h = st.Holds;
    // Each deadline is 70000 + 3200 = 73200, so no part of the preset gives way to an old report
    // before the others do.
    for (std::uint64_t until : {h.VfoUntilTick, h.FreqAUntilTick, h.ModeUntilTick, h.ModeBUntilTick,
                                h.PassbandUntilTick, h.SplitUntilTick, h.PowerUntilTick, h.RepeaterUntilTick})
        EXPECT_EQ(until, kPresetNow + 3200);
    EXPECT_EQ(h.FreqBUntilTick, 0u);
    EXPECT_EQ(h.PowerWatts, 100);

    // No VFO A frequency: nothing changes.
    const TRigSnapshot before = s;
    // A fresh state, so a hold of 0 after the refused call shows that none was set, not that an
    // earlier one ended.
    TRigBuildState st2;
    EXPECT_FALSE(ApplyMemoryPreset(s, st2, Preset(0, "USB"), kPresetNow, w));
    EXPECT_EQ(s.FreqAHz, before.FreqAHz);
    EXPECT_EQ(st2.Holds.FreqAUntilTick, 0u);
}

TEST(RigMemoryPreset, DerivedValues)
{
    struct TCase
    {
        const char* Name;
        const char* Model;
        double MaxWatts;
        double PresetWatts;
        double Clamped;
    };
    // Limits apply in both directions: 150 W on a 100 W radio becomes 100, and 3 W becomes 5. With
    // a rating of 10 W the 5 W floor does not apply, so 3 W stays. 50.5 W gives 50, where rounding
    // half up would give 51.
    const TCase power[] = {
        {"above the rating", "TS-590", 100, 150, 100},  {"below the floor", "TS-590", 100, 3, 5},
        {"small rig keeps 3 W", "KX2", 10, 3, 3},       {"none", "TS-590", 100, 0, 0},
        {"rounded half even", "TS-590", 100, 50.5, 50},
    };
    for (const TCase& c : power) {
        TRigSnapshot s = PresetRig(ccfKenwoodAscii, c.Model);
        s.MaxPowerWatts = c.MaxWatts;
        // Read before the preset is applied, because a preset with 0 W must leave the set point as
        // it was.
        const double setBefore = s.RfPowerSetWatts;
        TRigMemoryPreset p = Preset(14074000, "USB");
        p.PowerWatts = c.PresetWatts;
        TRigBuildState st;
        TPresetWrite w;
        ASSERT_TRUE(ApplyMemoryPreset(s, st, p, kPresetNow, w));
        EXPECT_EQ(w.ClampedPowerW, c.Clamped) << c.Name;
        EXPECT_EQ(s.RfPowerSetWatts, c.Clamped > 0 ? c.Clamped : setBefore) << c.Name;
    }

    TRigSnapshot s = PresetRig(ccfKenwoodAscii, "TS-590");
    TRigMemoryPreset p = Preset(145500000, "fm");
    // The name holds no number, so AntNum is 0, yet the snapshot still shows the name as stored.
    p.AntennaPort = QStringLiteral("MAIN");
    p.PreampDb = 5;
    // The tone squelch flag below wins over this mode of off, and the plan asks for rtmToneSql.
    p.ToneMode = rtmOff;
    p.ToneSqlEnabled = true;
    // With this band text no band step is planned, although VFO A moves from 7.074 to 145.5 MHz.
    p.Band = QStringLiteral("gen");
    TRigBuildState st;
    TPresetWrite w;
    ASSERT_TRUE(ApplyMemoryPreset(s, st, p, kPresetNow, w));
    EXPECT_EQ(w.AntNum, 0);
    EXPECT_EQ(s.AntennaPort, QStringLiteral("MAIN"));
    EXPECT_EQ(w.PreCode, 0);
    EXPECT_EQ(w.WantToneMode, rtmToneSql);
    EXPECT_TRUE(s.ToneSqlEnabled);
    // The preset gives neither tones nor a DCS code, so 100.0 Hz and code 23 are filled in for the
    // display.
    EXPECT_EQ(s.CtcssToneHz, 100.0);
    EXPECT_EQ(s.RxCtcssToneHz, 100.0);
    EXPECT_EQ(s.DcsCode, 23);
    EXPECT_FALSE(w.NeedBandSelect);
    EXPECT_TRUE(w.IsFmPreset);
    EXPECT_TRUE(w.WriteRepeater);
}

TEST(RigMemoryPreset, KenwoodSequenceWithExtendedCat)
{
    TRigSnapshot s = PresetRig(ccfKenwoodAscii, "TS-590");
    // Starting on VFO B brings the VFO step into the log, and the start frequency of 7.074 MHz
    // brings in the band step.
    s.ActiveVfo = QStringLiteral("VFOB");
    TRigMemoryPreset p = Preset(14074000, "USB");
    p.PassbandHz = 2400;
    p.RitEnabled = true;
    p.RitOffsetHz = -250;
    p.PreampDb = 20;
    p.AttenuatorDb = 12;
    p.AgcMode = ramSlow;
    p.NoiseBlanker = true;
    p.AutoNotch = true;
    p.TunerOn = true;
    p.AntennaPort = QStringLiteral("ANT 2");
    p.PowerWatts = 50;
    const TRun r = Apply(s, p, kPresetTextRig);
    // Pauses stand after the VFO, band, mode and frequency steps, and the receiver texts follow
    // without any. RIT takes two texts: RC; clears the offset, then RD0250; moves it down by 250
    // Hz. Were RC; left out, the step would add to whatever offset the radio had. Power comes
    // last.
    EXPECT_EQ(r.Sink.Log,
              (V{"V pmVfoAA", "P 35",    "T BD04;", "P 90",    "W pmSSB_U=0", "P 65",   "W pmFreqA=14074000",
                 "P 25",      "T SL03;", "T SH08;", "T RC;",   "T RD0250;",   "T PA1;", "T RA01;",
                 "T GT020;",  "T NB1;",  "T NR0;",  "T NT10;", "T AC110;",    "T AN2;", "T PC050;"}));
}

TEST(RigMemoryPreset, IcomSequence)
{
    TRigSnapshot s = PresetRig(ccfIcomCiV, "IC-7300");
    s.FreqAHz = 14074000;
    TRigMemoryPreset p = Preset(14200000, "USB");
    p.FreqBHz = 14250000;
    p.ModeB = QStringLiteral("LSB");
    p.SplitEnabled = true;
    p.PassbandHz = 2400;
    // RIT is off but has an offset. The log shows both: the off command, then the offset frame,
    // where 50 02 is 0250 with the low digits first and 01 is the minus sign.
    p.RitEnabled = false;
    p.RitOffsetHz = -250;
    p.AgcMode = ramOff;
    p.AntennaPort = QStringLiteral("ANT1");
    p.PowerWatts = 50;
    const std::uint32_t w = Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmFreqB) | Bit(OmniRig::pmSSB_U) |
                            Bit(OmniRig::pmSSB_L) | Bit(OmniRig::pmSplitOn) | Bit(OmniRig::pmSplitOff) |
                            Bit(OmniRig::pmRitOff);
    // Mode B is LSB and writable, yet only mode A is written. The 50 W go out as 01 28, that is
    // 128 on a scale to 255, half of the radio's 100 W.
    const TRun r = Apply(s, p, w);
    // Same band, on VFO A: no VFO or band step. AGC off sends nothing to an Icom rig.
    EXPECT_EQ(r.Sink.Log,
              (V{"W pmSSB_U=0", "P 65", "W pmFreqA=14200000", "W pmFreqB=14250000", "SPLIT pmSplitOn", "P 25",
                 Civ("1A 03 28"), "RIT pmRitOff", Civ("21 00 50 02 01"), Civ("16 02 00"), Civ("11 00"), Civ("16 22 00"),
                 Civ("16 40 00"), Civ("16 41 00"), Civ("1C 01 00"), Civ("12 00"), Civ("14 0A 01 28")}));
}

TEST(RigMemoryPreset, WithoutExtendedCatOnlyTheDefinitionIsUsed)
{
    TRigSnapshot s = PresetRig(ccfKenwoodAscii, "TS-2000");
    s.FreqAHz = 145000000;
    TRigMemoryPreset p = Preset(145600000, "FM");
    p.DuplexShift = QStringLiteral("-");
    p.ToneMode = rtmToneEnc;
    p.CtcssToneHz = 88.5;
    p.RitEnabled = true;
    p.RitOffsetHz = 100;
    // The added RIT bits let the offset go out as parameters, so RIT still works with extended CAT
    // off. Shift and tone have no such path here and leave no line.
    const std::uint32_t w = kPresetTextRig | Bit(OmniRig::pmRitOn) | Bit(OmniRig::pmRitOffset);
    const TRun r = Apply(s, p, w, false);
    EXPECT_EQ(r.Sink.Log, (V{"W pmFM=0", "P 65", "W pmFreqA=145600000", "RIT pmRitOn", "RITOFS 100"}));

    // With it, the repeater follows the receiver settings.
    const TRun e = Apply(s, p, w, true);
    ASSERT_GE(e.Sink.Log.size(), 3u);
    // The minus shift goes out as a 600 kHz offset and OS2;. The 88.5 Hz tone becomes number 09,
    // and CT0; and DQ0; come before TO1;, so the other tone functions are off when the encoder
    // goes on.
    EXPECT_EQ(V(e.Sink.Log.end() - 6, e.Sink.Log.end()),
              (V{"T OF000600000;", "T OS2;", "T TN09;", "T CT0;", "T DQ0;", "T TO1;"}));
}

TEST(RigMemoryPreset, RepeaterEmulatedWithSplit)
{
    // Elecraft cannot shift: VFO B goes to the input frequency, split on, B in the A mode.
    TRigSnapshot s = PresetRig(ccfElecraftAscii, "K3");
    s.FreqAHz = 146000000;
    TRigMemoryPreset p = Preset(146940000, "FM");
    // Set to USB on purpose: the emulation must override it, or the repeater input would be called
    // in the wrong mode.
    p.ModeB = QStringLiteral("USB");
    p.DuplexShift = QStringLiteral("-");
    TRigBuildState st;
    TPresetWrite w;
    ASSERT_TRUE(ApplyMemoryPreset(s, st, p, kPresetNow, w));
    EXPECT_TRUE(w.UseSplitForRepeater);
    EXPECT_TRUE(s.SplitEnabled);
    // 146940000 - 600000 = 146340000 for the minus shift. With split on this is also the transmit
    // frequency, and unlike in a plain preset VFO B gets held although the preset names no B
    // frequency.
    EXPECT_EQ(s.FreqBHz, 146340000);
    EXPECT_EQ(s.ModeB, QStringLiteral("FM"));
    EXPECT_EQ(st.Holds.FreqBHz, 146340000);
    EXPECT_EQ(s.TxFreqHz, 146340000);
}

TEST(RigMemoryPreset, BandFallbackAndVfoSteps)
{
    // A band without a code for the family: VFO A's frequency and an 80 ms pause instead.
    TRigSnapshot s = PresetRig(ccfNone, "RIG");
    s.ActiveVfo = QStringLiteral("VFOB");
    TRigMemoryPreset p = Preset(14074000, "CW");
    // Both pmVfoA and pmVfoAA are writable here, and the log shows that pmVfoA is the one used.
    const std::uint32_t w = kPresetTextRig | Bit(OmniRig::pmVfoA);
    const TRun r = Apply(s, p, w);
    // VFO A is written twice: once as the band step before the mode, then at its usual place after
    // it. No CAT texts follow, although extended CAT is on, because ccfNone has none.
    EXPECT_EQ(r.Sink.Log, (V{"V pmVfoA", "P 35", "W pmFreqA=14074000", "P 80", "W pmCW_U=0", "P 65",
                             "W pmFreqA=14074000", "P 25"}));

    // Modern Yaesu without VFO commands in the definition.
    TRigSnapshot y = PresetRig(ccfYaesuNewCat, "FTDX10");
    y.ActiveVfo = QStringLiteral("VFOB");
    y.FreqAHz = 14010000;
    // Extended CAT is off, yet VS0; is sent: the VFO text depends on the family and on the lack of
    // a VFO parameter, not on that switch.
    const TRun ry = Apply(y, Preset(14074000, "USB"), kPresetTextRig & ~(Bit(OmniRig::pmVfoAA)), false);
    ASSERT_GE(ry.Sink.Log.size(), 2u);
    EXPECT_EQ(ry.Sink.Log[0], "T VS0;");
    EXPECT_EQ(ry.Sink.Log[1], "P 35");
}

TEST(RigMemoryPreset, APauseThatRefusesEndsTheSequence)
{
    TRigSnapshot s = PresetRig(ccfKenwoodAscii, "TS-590");
    s.ActiveVfo = QStringLiteral("VFOB");
    TRigBuildState st;
    st.ExtendedCatEnabled = true;
    TPresetWrite w;
    ASSERT_TRUE(ApplyMemoryPreset(s, st, Preset(14074000, "USB"), kPresetNow, w));
    // This sequence has four pauses, 35, 90, 65 and 25 ms, so the loop refuses each of them once.
    // With 3 allowed the 25 ms pause is refused, and none of the extended texts may follow.
    for (int allowed = 0; allowed < 4; ++allowed) {
        TRecordingSink sink;
        sink.Writable = kPresetTextRig;
        int pauses = 0;
        RunMemoryPreset(&sink, w, [&](int AMs) {
            // Logged before the answer is given, so the refused pause is itself the last line.
            sink.Log.push_back("P " + std::to_string(AMs));
            return pauses++ < allowed;
        });
        // Nothing follows the refused pause.
        ASSERT_FALSE(sink.Log.empty());
        EXPECT_EQ(sink.Log.back().substr(0, 2), "P ") << allowed;
    }
}

TEST(RigMemoryPreset, PowerCommandFloorsPerFamily)
{
    // A 3 W preset on a small rig stays 3 W; Yaesu and Kenwood take 5 at least, Elecraft 1.
    const std::pair<TCustomCatFamily, const char*> cases[] = {
        {ccfYaesuNewCat, "T PC005;"}, {ccfKenwoodAscii, "T PC005;"}, {ccfElecraftAscii, "T PC003;"}};
    for (const auto& [family, expected] : cases) {
        // Filled in by hand to pass by the limits of ApplyMemoryPreset, so only the floor that
        // RunMemoryPreset applies per family is seen.
        TPresetWrite w;
        w.Fam = family;
        w.UseExt = true;
        w.TargetFreqA = 14074000;
        w.ModeClean = w.SubModeClean = QStringLiteral("CW");
        w.ClampedPowerW = 3;
        w.RatedMax = 10;
        TRecordingSink sink;
        // An empty pause function does not end the sequence; the commands run through to the power
        // text.
        RunMemoryPreset(&sink, w, {});
        ASSERT_FALSE(sink.Log.empty());
        EXPECT_EQ(sink.Log.back(), expected) << family;
    }
}

TEST(RigMemoryPreset, YaesuSequenceWithExtendedCat)
{
    TRigSnapshot s = PresetRig(ccfYaesuNewCat, "FTDX101D");
    s.FreqAHz = 14010000;
    TRigMemoryPreset p = Preset(14074000, "USB");
    p.RitEnabled = true;
    // A positive offset goes out as RU0300; after RC;, where a negative one would use RD.
    p.RitOffsetHz = 300;
    p.PreampDb = 20;
    p.AttenuatorDb = 12;
    p.AgcMode = ramSuperFast;
    p.NoiseReduction = true;
    p.AntennaPort = QStringLiteral("ANT3");
    p.PowerWatts = 3;
    const TRun r = Apply(s, p, kPresetTextRig);
    // Same band: no band step. 12 dB is the second attenuator step, super-fast AGC goes out as
    // fast, and 3 W as the 5 W floor.
    EXPECT_EQ(r.Sink.Log,
              (V{"W pmSSB_U=0", "P 65", "W pmFreqA=14074000", "P 25", "T SH0020;", "T RC;", "T RU0300;", "T PA02;",
                 "T RA02;", "T GT01;", "T NB00;", "T NR01;", "T BC00;", "T AC000;", "T AN03;", "T PC005;"}));
}

TEST(RigMemoryPreset, AntennaPerFamily)
{
    struct TCase
    {
        TCustomCatFamily Family;
        const char* Model;
        int Antenna;
        const char* Expected; // nullptr: no antenna command
    };
    const TCase cases[] = {
        {ccfYaesuNewCat, "FTDX101D", 3, "T AN03;"}, {ccfYaesuNewCat, "FTDX101D", 4, nullptr},
        {ccfYaesuNewCat, "FTDX10", 1, nullptr}, // not a model that takes it
        {ccfKenwoodAscii, "TS-590", 2, "T AN2;"},   {ccfKenwoodAscii, "TS-590", 3, nullptr},
        {ccfElecraftAscii, "K3", 1, "T AN1;"},      {ccfIcomCiV, "IC-7610", 4, "H FE FE 94 E0 12 03 FD end=FD"},
        {ccfIcomCiV, "IC-7610", 5, nullptr},        {ccfNone, "RIG", 1, nullptr},
    };
    for (const TCase& c : cases) {
        TPresetWrite w;
        w.Fam = c.Family;
        w.RigModelStr = QString::fromLatin1(c.Model);
        w.CivAddr = 0x94;
        w.UseExt = true;
        w.TargetFreqA = 14074000;
        w.ModeClean = w.SubModeClean = QStringLiteral("CW");
        // Icom counts antennas from zero in the frame, so antenna 4 is sent as 03. A number beyond
        // what the family takes sends nothing and is not cut to the highest one.
        w.AntNum = c.Antenna;
        TRecordingSink sink;
        RunMemoryPreset(&sink, w, {});
        V antenna;
        // Keeps only the antenna commands, matched by their start. Comparing the whole list then
        // also catches a command sent twice.
        for (const std::string& line : sink.Log)
            if (line.rfind("T AN", 0) == 0 || line.rfind("H FE FE 94 E0 12 ", 0) == 0)
                antenna.push_back(line);
        // The test for null has to come first, since a std::string must not be built from a null
        // pointer.
        EXPECT_EQ(antenna, c.Expected ? V{c.Expected} : V{}) << c.Model << " " << c.Antenna;
    }
}
