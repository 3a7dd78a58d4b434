/*
 * Tests how Icom CI-V replies are merged into a rig snapshot, together with the helpers for frame
 * text, meter peaks, rolling meter averages and repeater split. Most of it is table driven: a row
 * gives the input state and the expected result, and one loop runs the code under test on the
 * rows. The CI-V table serves twice, for the merge test here and as a corpus of raw replies handed
 * out through RigReplyTest. Output arguments start at the wrong value before a table row runs, so
 * code that forgets to write them fails.
 */
#include "Model.RigControl.CiV.h"

#include "RigReplyTestSupport.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Model::RigControl;
using namespace RigReplyTest;

namespace {

// A marker recognised by its address, not its text. Rows must name this constant; an equal string
// literal could have another address and would then be compared as reply text.
const char* const kCivUnchanged = "<unchanged>";

// Strips the spaces that keep the rows readable, then decodes the pairs, so "15 02" becomes the
// two bytes 0x15 and 0x02.
QByteArray Hex(const char* AText)
{
    return QByteArray::fromHex(QByteArray(AText).replace(' ', ""));
}

// One reply and its effect. Rows are filled by position, so a new field belongs at the end with a
// default, or the rows that stop early would shift or fail to compile.
struct TCivCase
{
    const char* Reply; // hex pairs
    // Runs before the reference copy is taken, so what it sets is the starting state and must not
    // be listed in Expected. May be null.
    std::function<void(TRigSnapshot&)> Setup;
    // Fields that must differ from the starting state. A field that is written with the value it
    // already had is not listed.
    std::vector<TExpect> Expected;
    // Expected value of the flag ParseCivReply hands back. It tells that a complete 1C 00 frame
    // was in the reply, not that the rig transmits: 1C 00 00 turns IsTransmitting off and still
    // gives true.
    bool Tx = false;
    // With several frames the last accepted one is kept. Echoes, FB and FA answers and frames
    // without the closing FD keep the earlier text, whereas a frame that is too short for its
    // command or has an unhandled one still replaces it.
    const char* LastReply = nullptr; // nullptr: the reply itself
    const char* Model = nullptr;     // "IC-7300" when not set
};

// Tone squelch with a receive tone of its own. The 123.0 Hz makes an unwanted overwrite visible: a
// 1B 00 reply must leave both tones alone in this state, while without tone squelch it sets both
// to 88.5.
void ToneSql(TRigSnapshot& s)
{
    s.IcomToneSqlFlag = true;
    s.ToneMode = rtmToneSql;
    s.ToneSqlEnabled = true;
    s.RxCtcssToneHz = 123.0;
}

// Built on first use and then shared by reference, so both users see the same rows in the same
// order.
const std::vector<TCivCase>& CivCases()
{
    // Values are BCD. Levels put the high digits first: 01 28 is 128, and 128 / 255 gives 50.196
    // percent. Offset and RIT put the low digits first: 00 60 00 reads as 006000 in steps of 100
    // Hz, so 600000 Hz, and 50 01 with sign byte 01 is -150 Hz. The filter index depends on the
    // mode: 10 means 600 Hz in the base mode but 2200 Hz in AM. The same meter frame appears with
    // and without Transmitting because several meters count in one of these states alone.
    static const std::vector<TCivCase> cases = {
        // meters
        {"FE FE E0 94 15 02 01 20 FD", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", 0.0}}},
        {"FE FE E0 94 15 02 01 20 FD", Transmitting, {}},
        {"FE FE E0 94 15 02 00 60 FD", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", -24.0}}},
        {"FE FE E0 94 15 11 02 13 FD", nullptr, {{"HasPowerMeter", true}, {"RfPowerWatts", 100.0}}},
        {"FE FE E0 94 15 11 00 00 FD", nullptr, {}},
        {"FE FE E0 94 15 11 00 00 FD", Transmitting, {{"HasPowerMeter", true}}},
        {"FE FE E0 94 15 12 00 48 FD", Transmitting, {{"HasSwrMeter", true}, {"SwrRatio", 1.5}}},
        {"FE FE E0 94 15 12 00 48 FD", nullptr, {}},
        {"FE FE E0 94 15 13 01 80 FD", Transmitting, {{"HasAlcMeter", true}, {"AlcPct", 100.0}}},
        {"FE FE E0 94 15 14 01 30 FD", Transmitting, {{"HasCompMeter", true}, {"CompDb", 15.0}}},
        {"FE FE E0 94 15 15 02 41 FD", nullptr, {{"HasVdMeter", true}, {"VdVolts", 16.0}}},
        {"FE FE E0 94 15 16 00 97 FD", Transmitting, {{"HasIdMeter", true}, {"IdAmps", 10.0}}},
        {"FE FE E0 94 15 16 00 97 FD", nullptr, {}},
        {"FE FE E0 94 15 02 01 FD", nullptr, {}},
        // transmit state, tuner, attenuator, antenna
        {"FE FE E0 94 1C 00 01 FD", nullptr, {{"IsTransmitting", true}}, true},
        {"FE FE E0 94 1C 00 00 FD", Transmitting, {{"IsTransmitting", false}}, true},
        {"FE FE 00 94 1C 00 01 FD", nullptr, {{"IsTransmitting", true}}, true},
        {"FE FE E0 94 1C 00 FD", nullptr, {}},
        {"FE FE E0 94 1C 01 01 FD", nullptr, {{"TunerOn", true}}},
        {"FE FE E0 94 11 12 FD", nullptr, {{"AttenuatorDb", 12}}},
        {"FE FE E0 94 11 03 FD", nullptr, {{"AttenuatorDb", 6}}},
        {"FE FE E0 94 11 20 FD", nullptr, {{"AttenuatorDb", 20}}},
        {"FE FE E0 94 11 00 FD", [](TRigSnapshot& s) { s.AttenuatorDb = 12; }, {{"AttenuatorDb", 0}}},
        {"FE FE E0 94 12 01 FD", nullptr, {{"AntennaPort", "ANT 2"}}},
        {"FE FE E0 94 12 07 FD", nullptr, {{"AntennaPort", "ANT 4"}}},
        // levels
        {"FE FE E0 94 14 01 01 28 FD", nullptr, {{"HasGainLevels", true}, {"AfGainPct", 50.196}}},
        {"FE FE E0 94 14 02 02 55 FD", nullptr, {{"HasGainLevels", true}, {"RfGainPct", 100.0}}},
        {"FE FE E0 94 14 03 01 28 FD", nullptr, {{"SquelchPct", 50.196}}},
        {"FE FE E0 94 14 06 02 55 FD", NrOn, {{"NrLevelPct", 100.0}}},
        {"FE FE E0 94 14 06 02 55 FD", nullptr, {}},
        {"FE FE E0 94 14 09 01 28 FD", nullptr, {{"HasCwParams", true}, {"CwPitchHz", 601}}},
        {"FE FE E0 94 14 0A 01 28 FD",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerDrivePct", 50.196}, {"RfPowerSetWatts", 50.0}}},
        {"FE FE E0 A4 14 0A 01 28 FD",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerDrivePct", 50.196}, {"RfPowerSetWatts", 5.0}},
         false,
         nullptr,
         "IC-705"},
        {"FE FE E0 A4 14 0A 00 00 FD",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 0.5}},
         false,
         nullptr,
         "IC-705"},
        {"FE FE E0 94 14 0B 02 55 FD", nullptr, {{"MicGainPct", 100.0}}},
        {"FE FE E0 94 14 0C 01 28 FD", nullptr, {{"HasCwParams", true}, {"CwSpeedWpm", 27}}},
        {"FE FE E0 94 14 0C 01 FD", nullptr, {}},
        // switches
        {"FE FE E0 94 16 02 01 FD", nullptr, {{"PreampDb", 10}}},
        {"FE FE E0 94 16 02 02 FD", nullptr, {{"PreampDb", 20}}},
        {"FE FE E0 94 16 12 03 FD", nullptr, {{"AgcMode", int(ramSlow)}}},
        {"FE FE E0 94 16 12 02 FD", nullptr, {{"AgcMode", int(ramMedium)}}},
        {"FE FE E0 94 16 12 00 FD", nullptr, {{"AgcMode", int(ramOff)}}},
        {"FE FE E0 94 16 22 01 FD", nullptr, {{"NoiseBlanker", true}}},
        {"FE FE E0 94 16 40 01 FD", nullptr, {{"NoiseReduction", true}}},
        {"FE FE E0 94 16 40 00 FD", NrOn, {{"NoiseReduction", false}, {"NrLevelPct", 0.0}}},
        {"FE FE E0 94 16 41 01 FD", nullptr, {{"AutoNotch", true}}},
        {"FE FE E0 94 16 44 01 FD", nullptr, {{"CompressorOn", true}}},
        {"FE FE E0 94 16 46 01 FD", nullptr, {{"VoxOn", true}}},
        {"FE FE E0 94 16 47 01 FD", nullptr, {{"BreakInOn", true}}},
        {"FE FE E0 94 16 50 01 FD", nullptr, {{"DialLocked", true}}},
        {"FE FE E0 94 16 50 FD", nullptr, {}},
        // tone switches
        {"FE FE E0 94 16 42 01 FD",
         nullptr,
         {{"HasToneCat", true}, {"IcomToneEncFlag", true}, {"ToneMode", int(rtmToneEnc)}}},
        {"FE FE E0 94 16 43 01 FD",
         nullptr,
         {{"HasToneCat", true}, {"IcomToneSqlFlag", true}, {"ToneMode", int(rtmToneSql)}, {"ToneSqlEnabled", true}}},
        {"FE FE E0 94 16 43 00 FD",
         [](TRigSnapshot& s) {
             // Both tone flags are on here, so clearing the squelch flag has to fall back to tone
             // encode rather than to no tone at all.
             ToneSql(s);
             s.IcomToneEncFlag = true;
         },
         {{"HasToneCat", true}, {"IcomToneSqlFlag", false}, {"ToneMode", int(rtmToneEnc)}, {"ToneSqlEnabled", false}}},
        {"FE FE E0 94 16 4B 01 FD",
         ToneSql,
         {{"HasDcsCat", true}, {"IcomDtcsFlag", true}, {"ToneMode", int(rtmDcs)}, {"ToneSqlEnabled", false}}},
        // repeater shift, offset, tones and codes
        {"FE FE E0 94 0F 11 FD",
         Fm2m,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "-"}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 145000000}}},
        {"FE FE E0 94 0F 12 FD",
         Fm2m,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "+"}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 146200000}}},
        {"FE FE E0 94 0F 10 FD",
         [](TRigSnapshot& s) {
             // Fm2m goes first because the next lines refine its state. Starting from an active
             // minus shift makes the return to simplex visible in shift, offset and transmit
             // frequency.
             Fm2m(s);
             s.DuplexShift = "-";
             s.RepeaterOffsetHz = 600000;
         },
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "SIMPLEX"}, {"RepeaterOffsetHz", 0}, {"TxFreqHz", 145600000}}},
        {"FE FE E0 94 0C 00 60 00 FD",
         [](TRigSnapshot& s) {
             // The offset frame carries no direction, so the shift must already be known for the
             // transmit frequency to move: 145600000 - 600000 = 145000000.
             Fm2m(s);
             s.DuplexShift = "-";
         },
         {{"HasRepeaterOffsetCat", true}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 145000000}}},
        {"FE FE E0 94 0C 00 60 FD", nullptr, {}},
        {"FE FE E0 94 1B 00 00 08 85 FD",
         nullptr,
         {{"HasToneCat", true}, {"CtcssToneHz", 88.5}, {"RxCtcssToneHz", 88.5}}},
        {"FE FE E0 94 1B 00 00 08 85 FD", ToneSql, {{"HasToneCat", true}}},
        {"FE FE E0 94 1B 01 00 08 85 FD", nullptr, {{"HasToneCat", true}, {"RxCtcssToneHz", 88.5}}},
        {"FE FE E0 94 1B 01 00 08 85 FD",
         ToneSql,
         {{"HasToneCat", true}, {"RxCtcssToneHz", 88.5}, {"CtcssToneHz", 88.5}}},
        {"FE FE E0 94 1B 02 11 07 54 FD", nullptr, {{"HasDcsCat", true}, {"DcsCode", 754}, {"DcsPolarity", "RR"}}},
        {"FE FE E0 94 1B 02 11 07 FD", nullptr, {}},
        // RIT and filter width
        {"FE FE E0 94 21 00 50 01 01 FD", nullptr, {{"RitOffsetHz", -150}}},
        {"FE FE E0 94 21 00 50 01 01 FD",
         [](TRigSnapshot& s) { s.XitEnabled = true; },
         {{"RitOffsetHz", -150}, {"XitOffsetHz", -150}}},
        {"FE FE E0 94 21 00 99 99 00 FD", nullptr, {{"RitOffsetHz", 9999}}},
        {"FE FE E0 94 21 00 FF FF 00 FD", nullptr, {{"RitOffsetHz", 9999}}},
        {"FE FE E0 94 1A 03 10 FD", nullptr, {{"HasPassbandCat", true}, {"PassbandHz", 600}}},
        {"FE FE E0 94 1A 03 00 28 FD",
         [](TRigSnapshot& s) { s.PassbandHz = 500; },
         {{"HasPassbandCat", true}, {"PassbandHz", 2400}}},
        {"FE FE E0 94 1A 03 10 FD",
         [](TRigSnapshot& s) { s.ModeA = "AM"; },
         {{"HasPassbandCat", true}, {"PassbandHz", 2200}}},
        {"FE FE E0 94 1A 03 FD", nullptr, {}},
        // echo, acknowledgements, framing
        {"FE FE 94 E0 15 02 FD", nullptr, {}, false, kCivUnchanged},
        {"FE FE 94 E0 15 02 FD FE FE E0 94 15 02 01 20 FD",
         nullptr,
         {{"HasSMeter", true}, {"SignalDbOverS9", 0.0}},
         false,
         "FE FE E0 94 15 02 01 20 FD"},
        {"FE FE E0 94 FB FD", nullptr, {}, false, kCivUnchanged},
        {"FE FE E0 94 FB 00 FD", nullptr, {}, false, kCivUnchanged},
        {"FE FE E0 94 FA 00 FD", nullptr, {}, false, kCivUnchanged},
        {"FE FE E0 94 15 02 01 20", nullptr, {}, false, kCivUnchanged},
        {"FE FE E0 94 FD", nullptr, {}, false, kCivUnchanged},
        {"00 FE FE FE E0 94 16 22 01 FD 13", nullptr, {{"NoiseBlanker", true}}, false, "FE FE E0 94 16 22 01 FD"},
        {"FE FE E0 94 16 22 01 FD FE FE E0 94 16 41 01 FD",
         nullptr,
         {{"NoiseBlanker", true}, {"AutoNotch", true}},
         false,
         "FE FE E0 94 16 41 01 FD"},
        {"FE FE E0 94 1C 00 01 FD FE FE E0 94 15 12 00 48 FD",
         nullptr,
         {{"IsTransmitting", true}, {"HasSwrMeter", true}, {"SwrRatio", 1.5}},
         true,
         "FE FE E0 94 15 12 00 48 FD"},
        {"FE FE E0 94 15 02 FD 01 20 FD", nullptr, {}, false, "FE FE E0 94 15 02 FD"},
        {"FE FE E0 94 19 00 94 FD", nullptr, {}},
        {"FE FE E0 94 1A 05 00 01 02 03 04 05 06 07 08 09 10 11 FD",
         nullptr,
         {},
         false,
         "FE FE E0 94 1A 05 00 01 02 03 04 05 06 07 08 09"},
        {"", nullptr, {}, false, kCivUnchanged},
    };
    return cases;
}

// Each row starts from a fresh snapshot, so no row depends on the one before it.
TEST(RigCivReplies, FramesMergeIntoTheSnapshot)
{
    for (const TCivCase& c : CivCases()) {
        SCOPED_TRACE(c.Reply);
        TRigSnapshot s = BaseSnapshot(ccfIcomCiV, c.Model ? c.Model : "IC-7300");
        // A recognisable earlier reply, which tells "kept" apart from "replaced" and from
        // "cleared".
        s.LastCustomReply = "old";
        if (c.Setup)
            c.Setup(s);
        // Taken after Setup and before the parse, so the comparison sees the effect of the reply
        // alone.
        const TRigSnapshot before = s;
        // Starts opposite to the expected value: the parser has to write the flag in both
        // directions, also when no frame is accepted.
        bool tx = !c.Tx;
        ParseCivReply(s, Hex(c.Reply), tx);
        ExpectChanges(before, s, c.Expected);
        EXPECT_EQ(tx, c.Tx);
        // Compares pointers on purpose, see kCivUnchanged.
        if (c.LastReply == kCivUnchanged)
            EXPECT_EQ(s.LastCustomReply, "old");
        else
            EXPECT_EQ(s.LastCustomReply, QString::fromLatin1(c.LastReply ? c.LastReply : c.Reply));
    }
}

// Frames have to be merged one by one into the same snapshot. If the second frame were judged by
// the state before the call, which is receiving, its S-meter value would be taken over.
TEST(RigCivReplies, TransmitFrameEarlierInTheReplyCounts)
{
    TRigSnapshot s = BaseSnapshot(ccfIcomCiV, "IC-7300");
    bool tx = false;
    // The S-meter frame after the transmit frame is read while transmitting.
    ParseCivReply(s, Hex("FE FE E0 94 1C 00 01 FD FE FE E0 94 15 02 01 20 FD"), tx);
    EXPECT_TRUE(tx);
    EXPECT_FALSE(s.HasSMeter);
}

TEST(RigCivHelpers, HexTextAndBcdLevels)
{
    EXPECT_EQ(CivFrameToHex(QByteArray()), "");
    EXPECT_EQ(CivFrameToHex(Hex("FE FE E0 94 15 02 01 20 FD")), "FE FE E0 94 15 02 01 20 FD");
    EXPECT_EQ(CivFrameToHex(Hex("0a")), "0A");
    // The text stops after 16 bytes: 32 digits and 15 spaces make 47 characters. The long 1A 05
    // row of the table relies on the same limit for its stored reply.
    EXPECT_EQ(CivFrameToHex(QByteArray(20, char(0xAB))).size(), 16 * 3 - 1);

    // The first byte counts hundreds, the second holds tens and units: 1 * 100 + 20 = 120.
    EXPECT_EQ(CivBcdLevel(0x01, 0x20), 120);
    EXPECT_EQ(CivBcdLevel(0x02, 0x55), 255);
    // Results above 255 are clamped, so a percentage computed from the level cannot pass 100.
    EXPECT_EQ(CivBcdLevel(0x02, 0x56), 255);
    EXPECT_EQ(CivBcdLevel(0x99, 0x99), 255);
    EXPECT_EQ(CivBcdLevel(0x00, 0x07), 7);
}

// A peak jumps up to a higher reading at once and otherwise falls by one step per call, but never
// below the reading.
TEST(RigMeterPeaks, PeaksFollowRisesAndDecayStepwise)
{
    struct TPeakCase
    {
        double Reading, Peak, Expected;
    };
    // The member pointers select one reading and its peak, so the same loop serves all three
    // meters. The reading itself must come out unchanged.
    const auto run = [](const std::vector<TPeakCase>& ACases, double TRigSnapshot::*AReading,
                        double TRigSnapshot::*APeak) {
        for (const TPeakCase& c : ACases) {
            TRigSnapshot s = TRigSnapshot::CreateDefault();
            s.*AReading = c.Reading;
            s.*APeak = c.Peak;
            DecayMeterPeaks(s);
            EXPECT_NEAR(s.*APeak, c.Expected, 1e-9) << c.Reading << " " << c.Peak;
            EXPECT_EQ(s.*AReading, c.Reading);
        }
    };
    // The step is 0.8 dB: 10 falls to 9.2. From -53.5 a full step would give -54.3, so the reading
    // of -54 stops it.
    run({{0, 10, 9.2}, {12, 10, 12}, {-54, -53.5, -54}, {10, 10, 10}}, &TRigSnapshot::SignalDbOverS9,
        &TRigSnapshot::SignalPeakDb);
    // The step is 2.5 W: 10 falls to 7.5, and 1 stops at the reading of 0 instead of going
    // negative.
    run({{0, 1, 0}, {0, 10, 7.5}, {50, 10, 50}}, &TRigSnapshot::RfPowerWatts, &TRigSnapshot::RfPowerPeakWatts);
    // The step is 0.12: 2.0 falls to 1.88, and 1.1 stops at 1.0.
    run({{1.0, 1.1, 1.0}, {1.0, 2.0, 1.88}, {3.0, 2.0, 3.0}}, &TRigSnapshot::SwrRatio, &TRigSnapshot::SwrPeak);
}

// A reading holds from its tick until the next one, and its weight is the part of that time inside
// the window. The queries jump back and forth in time, so ComputeAverage must not discard samples:
// the checks after the query at 20000 still need the reading from tick 0.
TEST(RigMeterWindow, TimeWeightedAverageOverFiveSeconds)
{
    TRollingMeterWindow5s w;
    w.Reset();
    // With no samples the caller's default comes back.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(1000, -7), -7);

    w.Push(0, 10, true);
    w.Push(4000, 20, true);
    // Window 1000..6000: 10 over 3000 ms, 20 over 2000 ms.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(6000, 0), 14);
    // At 4000 the second reading has held for no time yet.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(4000, 0), 10);
    // Later than five seconds after the last change only it counts.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(20000, 0), 20);

    // Inactive readings do not count, but they end the reading before them.
    w.Push(5000, 999, false);
    // The inactive second from 5000 to 6000 is left out of the divisor too, hence 4000 and not
    // 5000: 50000 / 4000 = 12.5.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(6000, 0), (10 * 3000.0 + 20 * 1000.0) / 4000.0);
    // The window is now 0..5000 and the inactive reading has just begun, so the full five seconds
    // count: 60000 / 5000 = 12.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(5000, 0), (10 * 4000.0 + 20 * 1000.0) / 5000.0);
}

// Two cases without any weighted time, with different answers: if no active reading exists the
// default is returned, and if one exists but has held for no time its value is.
TEST(RigMeterWindow, DefaultsAndLastReadingWhenNoTimeCounts)
{
    TRollingMeterWindow5s w;
    w.Push(1000, 5, false);
    // Two seconds have passed since the push, but inactive time does not count as data.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(3000, -54), -54);

    TRollingMeterWindow5s fresh;
    fresh.Push(1000, 5, true);
    EXPECT_DOUBLE_EQ(fresh.ComputeAverage(1000, -54), 5); // zero span: the last reading
    EXPECT_DOUBLE_EQ(fresh.ComputeAverage(500, -54), 5);  // a clock behind the sample
}

// Ticks in the buffer must not decrease, since the holding times are differences between
// neighbours. Push keeps this rule and also drops outdated samples.
TEST(RigMeterWindow, EarlierTickOverwritesAndOldSamplesGo)
{
    TRollingMeterWindow5s w;
    w.Push(10000, 1, true);
    w.Push(9000, 3, true); // clock went back: replaces the last reading
    ASSERT_EQ(w.Count, 1);
    // The later tick stays and the value alone is replaced. Storing 9000 would move the start of
    // the reading backwards.
    EXPECT_EQ(w.Samples[0].TickMs, 10000u);
    EXPECT_DOUBLE_EQ(w.Samples[0].Value, 3);
    // An equal tick overwrites as well, so no two samples share a tick.
    w.Push(10000, 4, true);
    ASSERT_EQ(w.Count, 1);
    EXPECT_DOUBLE_EQ(w.Samples[0].Value, 4);

    w.Push(12000, 5, true);
    w.Push(14000, 6, true);
    // At 17500 the window starts at 12500: 10000's reading has ended before it
    // and goes; 12000's still covers the start and stays.
    w.Push(17500, 7, true);
    ASSERT_EQ(w.Count, 3);
    EXPECT_EQ(w.Samples[0].TickMs, 12000u);
    // The window is 12500..17500: 5 counts from 12500 to 14000, 6 from 14000 to 17500, and the new
    // 7 for no time yet, which gives 5.7.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(17500, 0), (5 * 1500.0 + 6 * 3500.0) / 5000.0);
}

// All 600 ticks lie within five seconds, so age removes nothing and the capacity alone decides
// what goes.
TEST(RigMeterWindow, NeverHoldsMoreThan512Samples)
{
    TRollingMeterWindow5s w;
    for (std::uint64_t t = 1; t <= 600; ++t)
        w.Push(t, double(t), true);
    ASSERT_EQ(w.Count, TRollingMeterWindow5s::kCapacity);
    // The oldest go first: 600 - 512 = 88 samples are dropped, which leaves tick 89 at index 0.
    EXPECT_EQ(w.Samples[0].TickMs, 89u);
    EXPECT_EQ(w.Samples[511].TickMs, 600u);
    // 89..600 each held 1 ms, 600 for none yet.
    EXPECT_DOUBLE_EQ(w.ComputeAverage(600, 0), (89.0 + 599.0) / 2.0);
    // After a reset the default is returned again, so no sum or old sample may survive it.
    w.Reset();
    EXPECT_EQ(w.Count, 0);
    EXPECT_DOUBLE_EQ(w.ComputeAverage(600, 1.5), 1.5);
}

// Family up to Split describe the preset and the rig; the last four fields are the results
// expected from them.
struct TSplitCase
{
    const char* Name;
    TCustomCatFamily Family;
    const char* RigModel;
    const char* Mode;
    const char* Duplex;
    // Zero means that no offset is stored; the standard one for the receive frequency is then
    // used, 600000 Hz at 145.6 MHz.
    std::int64_t Offset;
    bool Split;
    // The return value. It is also given when nothing has to be emulated, as in the row that is
    // not FM, and is 0 for SIMPLEX and SPLIT.
    std::int64_t ExpectedOffset;
    std::int64_t ExpectedTx;
    bool ExpectedSplit;
    // True when the shift has to be imitated by split operation, with the transmit frequency
    // worked out from the offset.
    bool ExpectedEmulated;
};

// Emulation needs FM, a plus or minus shift, split not already on, and a rig that cannot set the
// shift itself. The Yaesu NewCAT rows depend on the offset: 600400 is close enough to the standard
// 600000, but 1234000 is not and gives 145600000 + 1234000 = 146834000.
TEST(RigRepeaterSplit, EachFamilyTakesWhatItCan)
{
    constexpr std::int64_t rx = 145600000;
    // Differs from every shifted frequency in the table, so a transmit frequency equal to b proves
    // that VFO B was left in charge.
    constexpr std::int64_t b = 145250000;
    const TSplitCase cases[] = {
        {"Elecraft has no repeater commands", ccfElecraftAscii, "K3", "FM", "-", 600000, false, 600000, 145000000, true,
         true},
        {"Icom takes any offset", ccfIcomCiV, "IC-9700", "FM", "-", 600000, false, 600000, b, false, false},
        {"Icom odd offset", ccfIcomCiV, "IC-9700", "FM", "+", 1234000, false, 1234000, b, false, false},
        {"Yaesu legacy any offset", ccfYaesuLegacy5Byte, "FT-817", "FM", "-", 1234000, false, 1234000, b, false, false},
        {"Yaesu standard offset", ccfYaesuNewCat, "FT-991A", "FM", "-", 600400, false, 600400, b, false, false},
        {"Yaesu odd offset", ccfYaesuNewCat, "FT-991A", "FM", "+", 1234000, false, 1234000, 146834000, true, true},
        {"Kenwood repeater model", ccfKenwoodAscii, "TS-2000", "FM", "-", 1234000, false, 1234000, b, false, false},
        {"Kenwood HF model", ccfKenwoodAscii, "TS-590SG", "FM", "-", 600000, false, 600000, 145000000, true, true},
        {"no family", ccfNone, "", "FM", "+", 0, false, 600000, 146200000, true, true},
        {"standard offset when none stored", ccfIcomCiV, "IC-9700", "FM", "-", 0, false, 600000, b, false, false},
        {"split already on", ccfElecraftAscii, "K3", "FM", "-", 600000, true, 600000, b, true, false},
        {"not FM", ccfElecraftAscii, "K3", " usb ", "-", 600000, false, 600000, b, false, false},
        {"FM narrow counts as FM", ccfElecraftAscii, "K3", "fm-n", "-", 600000, false, 600000, 145000000, true, true},
        {"simplex", ccfElecraftAscii, "K3", "FM", "SIMPLEX", 600000, false, 0, b, false, false},
        {"split shift", ccfElecraftAscii, "K3", "FM", "SPLIT", 600000, false, 0, b, false, false},
    };
    for (const TSplitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRigMemoryPreset p;
        p.FreqAHz = rx;
        p.FreqBHz = b;
        p.ModeA = c.Mode;
        p.DuplexShift = c.Duplex;
        p.RepeaterOffsetHz = c.Offset;
        p.SplitEnabled = c.Split;
        // A frequency that no row expects, so a result that was not written shows up.
        std::int64_t tx = -1;
        bool split = !c.ExpectedSplit;
        bool emulated = !c.ExpectedEmulated;
        EXPECT_EQ(ResolveRepeaterSplit(p, c.Family, c.RigModel, tx, split, emulated), c.ExpectedOffset);
        EXPECT_EQ(tx, c.ExpectedTx);
        EXPECT_EQ(split, c.ExpectedSplit);
        EXPECT_EQ(emulated, c.ExpectedEmulated);
        // The preset's own method gives the same answer.
        std::int64_t tx2 = -1;
        // Separate variables, again preset to the wrong values, so the results of the first call
        // cannot hide a missing write in the second.
        bool split2 = !c.ExpectedSplit;
        bool emulated2 = !c.ExpectedEmulated;
        EXPECT_EQ(p.ResolveRepeaterSplit(c.Family, c.RigModel, tx2, split2, emulated2), c.ExpectedOffset);
        EXPECT_EQ(tx2, c.ExpectedTx);
        EXPECT_EQ(split2, c.ExpectedSplit);
        EXPECT_EQ(emulated2, c.ExpectedEmulated);
    }
}

TEST(RigRepeaterSplit, OffsetOutsideRepeaterBands)
{
    // 28.5 MHz has no standard offset: nothing to resolve.
    TRigMemoryPreset p;
    p.FreqAHz = 28500000;
    p.ModeA = "FM";
    p.DuplexShift = "-";
    std::int64_t tx = 0;
    // Both start as true because the function has to clear them even when it returns early with no
    // offset.
    bool split = true, emulated = true;
    EXPECT_EQ(ResolveRepeaterSplit(p, ccfElecraftAscii, "K3", tx, split, emulated), 0);
    EXPECT_FALSE(split);
    EXPECT_FALSE(emulated);
}

} // namespace

// Stands outside the unnamed namespace so that other test sources can link to it. Rows added to
// the table enter the corpus by themselves. It holds incomplete frames as well, and replies that
// occur with several setups appear more than once.
std::vector<QByteArray> RigReplyTest::CivReplyCorpus()
{
    std::vector<QByteArray> corpus;
    for (const TCivCase& c : CivCases())
        corpus.push_back(Hex(c.Reply));
    return corpus;
}
