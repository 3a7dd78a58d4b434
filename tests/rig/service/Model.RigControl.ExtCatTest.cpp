/*
 * Feeds canned CAT reply text to the ASCII reply parser and checks what changes in a TRigSnapshot.
 * The Yaesu, Kenwood and Elecraft tables hold one row for each reply; RunCases builds a fresh
 * snapshot per row, applies the row's setup, parses, and compares the result with the copy taken
 * just before. Separate tests cover how the family picks the rules, rated power and the model-name
 * checks. The same tables also supply AsciiReplyCorpus, so a row added here widens that corpus
 * too.
 */
#include "Model.RigControl.ExtCat.h"

#include "RigReplyTestSupport.h"

#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Model::RigControl;
using namespace RigReplyTest;

namespace {

// nullptr: LastCustomReply becomes the (single-answer) reply itself.
const char* const kAsciiUnchanged = "<unchanged>";

// One reply and what it must do. Rows are written as positional aggregates, so a new field belongs
// at the end; inserting one in the middle would shift the values in existing rows.
struct TAsciiCase
{
    // Must not be null: RunCases appends it to a std::string for the trace. An empty string is
    // allowed and is tested as a reply with no answer in it.
    const char* Reply;
    // Runs on the base snapshot before the "before" copy is taken, so what it sets does not count
    // as a change. A nullptr in the row makes an empty std::function, which RunCases skips.
    std::function<void(TRigSnapshot&)> Setup;
    // Fields the reply must change, with their new values. An empty list means the reply must
    // leave the snapshot's state alone, as for "TX3;" or the too short "SM012;".
    std::vector<TExpect> Expected;
    bool Tx = false;         // ATxChanged
    bool VfoChanged = false; // AVfoChanged, and then AVfoIsB = VfoIsB
    // Only read when VfoChanged is true. Otherwise the expected value comes from the snapshot as
    // it was before parsing.
    bool VfoIsB = false;
    // Needed when the text holds several answers, because the parser keeps the last one rather
    // than the whole text: "TX1;SM0120;" must leave "SM0120;".
    const char* LastReply = nullptr;
    const char* Model = nullptr; // the table's model when not set
};

// Starting point for the replies that cancel a shift. "OS00;" and "OS0;" must turn this into
// SIMPLEX with offset 0 and put transmit back on 145600000 Hz.
void FmMinus(TRigSnapshot& s)
{
    Fm2m(s);
    s.DuplexShift = "-";
    s.RepeaterOffsetHz = 600000;
}
// Lets a row show that a reply depends on the active VFO: "MD03;" sets ModeB from here on an
// FTDX10, but still ModeA on an FTDX101MP.
void VfoB(TRigSnapshot& s)
{
    s.ActiveVfo = "VFOB";
}
// Rows whose expected result is ramFast start from off, so that the fast setting, also the
// fallback for unreadable text such as "GT0-;", shows up as a real change.
void AgcOff(TRigSnapshot& s)
{
    s.AgcMode = ramOff;
}
// Starts well away from 2400 Hz, so a row expecting 2400 cannot pass on a value that was already
// there.
void NarrowPassband(TRigSnapshot& s)
{
    s.PassbandHz = 500;
}

// Runs a table against one family. AModel is the default radio; a row can name another where the
// same text reads differently, as "RA03;" does: 18 dB on the FTDX10 but 12 dB on the FT-991A.
void RunCases(const char* ATable, TCustomCatFamily AFamily, const char* AModel, const std::vector<TAsciiCase>& ACases)
{
    // The checks are EXPECT, not ASSERT, so a failing row does not stop the rows after it.
    for (const TAsciiCase& c : ACases) {
        // Names the table and the reply in a failure message; without it a failure would point
        // only at this shared loop.
        SCOPED_TRACE(std::string(ATable) + " " + c.Reply);
        TRigSnapshot s = BaseSnapshot(AFamily, c.Model ? c.Model : AModel);
        // A marker that no row sends, so "left alone" can be told apart from "written again".
        s.LastCustomReply = "old;";
        if (c.Setup)
            c.Setup(s);
        // Must come after Setup and before parsing. Taken earlier, the setup's own edits would
        // look like effects of the reply.
        const TRigSnapshot before = s;
        // Outputs start the other way round, so a parser that leaves them alone fails.
        bool tx = !c.Tx;
        bool vfoChanged = !c.VfoChanged;
        // With no VFO answer the parser must still report the VFO that was active before, so the
        // start value is the opposite of that and not simply the opposite of VfoIsB.
        bool vfoIsB = !(c.VfoChanged ? c.VfoIsB : before.IsVfoBActive());
        ParseAsciiCatReply(s, QString::fromLatin1(c.Reply), tx, vfoChanged, vfoIsB);

        ExpectChanges(before, s, c.Expected);
        EXPECT_EQ(tx, c.Tx);
        EXPECT_EQ(vfoChanged, c.VfoChanged);
        // AVfoIsB is an output even when AVfoChanged is false: it then has to match the snapshot's
        // active VFO.
        EXPECT_EQ(vfoIsB, c.VfoChanged ? c.VfoIsB : before.IsVfoBActive());
        // Compares pointers, not text. A row must use kAsciiUnchanged itself; a literal with the
        // same characters may have another address and would be taken as the expected reply.
        if (c.LastReply == kAsciiUnchanged)
            EXPECT_EQ(s.LastCustomReply, "old;");
        else
            EXPECT_EQ(s.LastCustomReply, QString::fromLatin1(c.LastReply ? c.LastReply : c.Reply).trimmed());
    }
}

// Some worked rows: "AG0125;" is 125 of 250, so 50 %; "RL007;" is 7 of 15, so 46.667 %, and is
// taken only while noise reduction is on. Keyer speed is held to 4..60, so 99 gives 60 and 1 gives
// 4. Meter 5 is not linear: 205 is 100 W but 180 is 78.448 W. A zero from that meter is ignored on
// receive and accepted on transmit.
const std::vector<TAsciiCase>& YaesuCases()
{
    // Built on the first call and then shared by the test and the corpus. Being local to the
    // function, it is ready even if it is asked for during another file's static initialisation.
    // Unreadable values are not handled alike, so check the row before changing a parser branch:
    // "PA0X;" falls back to 0 dB and "CN0XX;" to 100.0 Hz, while "RF0B;" and "CN01X23;" change
    // nothing.
    static const std::vector<TAsciiCase> cases = {
        // transmit state and VFO select
        {"TX1;SM0120;", nullptr, {{"IsTransmitting", true}}, true, false, false, "SM0120;"},
        {"TX2;", nullptr, {{"IsTransmitting", true}}, true},
        {"TX0;", Transmitting, {{"IsTransmitting", false}}, true},
        {"TX3;", nullptr, {}},
        {"TX11;", nullptr, {}},
        {"VS1;", nullptr, {{"ActiveVfo", "VFOB"}, {"RigSupportsVfoSelect", true}}, false, true, true},
        {"VS0;", VfoB, {{"ActiveVfo", "VFOA"}, {"RigSupportsVfoSelect", true}}, false, true, false},
        {"VS2;", nullptr, {}},
        // meters
        {"SM0120;", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", -3.333}}},
        {"SM0XYZ;", nullptr, {}},
        {"SM012;", nullptr, {}},
        {"RM1130000;", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", 0.0}}},
        {"RM1130000;", Transmitting, {}},
        {"RM5180000;", nullptr, {{"HasPowerMeter", true}, {"RfPowerWatts", 78.448}}},
        {"RM5000000;", nullptr, {}},
        {"RM5000000;", Transmitting, {{"HasPowerMeter", true}}},
        {"RM3135;", Transmitting, {{"HasCompMeter", true}, {"CompDb", 10.0}}},
        {"RM3135;", nullptr, {}},
        {"RM4128;", Transmitting, {{"HasAlcMeter", true}, {"AlcPct", 80.0}}},
        {"RM6089;", Transmitting, {{"HasSwrMeter", true}, {"SwrRatio", 2.0}}},
        {"RM7250;", Transmitting, {{"HasIdMeter", true}, {"IdAmps", 25.0}}},
        {"RM7999;", Transmitting, {{"HasIdMeter", true}, {"IdAmps", 30.0}}},
        {"RM7250;", nullptr, {}},
        {"RM8196;", nullptr, {{"HasVdMeter", true}, {"VdVolts", 13.8}}},
        {"RM8999;", nullptr, {{"HasVdMeter", true}, {"VdVolts", 17.5}}},
        {"RM9100;", nullptr, {}},
        {"RM8-5x;", nullptr, {}},
        // set points and levels
        {"PC050;",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50}, {"RfPowerDrivePct", 50.0}}},
        {"PC000;", nullptr, {}},
        {"PC05;", nullptr, {}},
        {"AG0125;", nullptr, {{"HasGainLevels", true}, {"AfGainPct", 50.0}}},
        {"RG0250;", nullptr, {{"HasGainLevels", true}, {"RfGainPct", 100.0}}},
        {"SQ0050;", nullptr, {{"SquelchPct", 50.0}}},
        {"SQ0250;", nullptr, {{"SquelchPct", 100.0}}},
        {"AG01;", nullptr, {}},
        {"RL007;", NrOn, {{"NrLevelPct", 46.667}}},
        {"RL015;", nullptr, {}},
        {"MG050;", nullptr, {{"MicGainPct", 50.0}}},
        {"KS025;", nullptr, {{"HasCwParams", true}, {"CwSpeedWpm", 25}}},
        {"KS099;", nullptr, {{"HasCwParams", true}, {"CwSpeedWpm", 60}}},
        {"KS001;", nullptr, {{"HasCwParams", true}, {"CwSpeedWpm", 4}}},
        // front-end and DSP switches
        {"PA01;", nullptr, {{"PreampDb", 10}}},
        {"PA02;", nullptr, {{"PreampDb", 20}}},
        {"PA0X;", [](TRigSnapshot& s) { s.PreampDb = 10; }, {{"PreampDb", 0}}},
        {"RA03;", nullptr, {{"AttenuatorDb", 18}}},
        {"RA01;", nullptr, {{"AttenuatorDb", 6}}},
        {"RA03;", nullptr, {{"AttenuatorDb", 12}}, false, false, false, nullptr, "FT-991A"},
        {"RA05;", [](TRigSnapshot& s) { s.AttenuatorDb = 12; }, {{"AttenuatorDb", 0}}},
        {"GT09;", nullptr, {{"AgcMode", int(ramAuto)}}},
        {"GT00;", nullptr, {{"AgcMode", int(ramOff)}}},
        {"GT02;", nullptr, {{"AgcMode", int(ramMedium)}}},
        {"GT03;", nullptr, {{"AgcMode", int(ramSlow)}}},
        {"GT0-;", AgcOff, {{"AgcMode", int(ramFast)}}},
        {"NB01;", nullptr, {{"NoiseBlanker", true}}},
        {"NR01;", nullptr, {{"NoiseReduction", true}}},
        {"NR00;", NrOn, {{"NoiseReduction", false}, {"NrLevelPct", 0.0}}},
        {"BC01;", nullptr, {{"AutoNotch", true}}},
        {"PR01;", nullptr, {{"CompressorOn", true}}},
        {"VX1;", nullptr, {{"VoxOn", true}}},
        {"BI1;", nullptr, {{"BreakInOn", true}}},
        {"LK1;", nullptr, {{"DialLocked", true}}},
        {"AN030;", nullptr, {{"AntennaPort", "ANT 3"}}},
        {"AN06;", nullptr, {}},
        {"AC001;", nullptr, {{"TunerOn", true}}},
        {"AC110;", [](TRigSnapshot& s) { s.TunerOn = true; }, {{"TunerOn", false}}},
        // mode and filters
        {"MD03;", nullptr, {{"ModeA", "CW"}}},
        {"MD13;", nullptr, {{"ModeB", "CW"}}},
        {"MD04;", nullptr, {{"ModeA", "FM"}, {"PassbandHz", 15000}}},
        {"MD0B;", nullptr, {{"ModeA", "FM"}, {"NarrowFilterOn", true}, {"PassbandHz", 9000}}},
        {"MD1B;", nullptr, {{"ModeB", "FM"}}},
        {"MD03;", VfoB, {{"ModeB", "CW"}}},
        {"MD03;", VfoB, {{"ModeA", "CW"}}, false, false, false, nullptr, "FTDX101MP"},
        {"MD0Z;", nullptr, {}},
        {"MD23;", nullptr, {}},
        {"NA01;", nullptr, {{"NarrowFilterOn", true}, {"PassbandHz", 1800}}},
        {"NA01;", [](TRigSnapshot& s) { s.HasPassbandCat = true; }, {{"NarrowFilterOn", true}}},
        {"NA01;",
         [](TRigSnapshot& s) {
             // Same flag as in the row before, where "NA01;" may then set only NarrowFilterOn
             // because the real passband is already known from CAT. The difference here is AM,
             // which still gets its 6000 Hz width.
             s.HasPassbandCat = true;
             s.ModeA = "AM";
         },
         {{"NarrowFilterOn", true}, {"PassbandHz", 6000}}},
        {"RF09;", nullptr, {{"RoofingFilterHz", 500}}},
        {"RF0a;", nullptr, {{"RoofingFilterHz", 300}}},
        {"RF06;", nullptr, {{"RoofingFilterHz", 12000}}},
        {"RF0B;", nullptr, {}},
        {"SH0010;", nullptr, {{"HasPassbandCat", true}, {"PassbandHz", 1950}}},
        {"SH012;", nullptr, {{"HasPassbandCat", true}, {"PassbandHz", 2250}}},
        {"SH00XX;", NarrowPassband, {{"HasPassbandCat", true}, {"PassbandHz", 2400}}},
        {"SH01;", nullptr, {}},
        // repeater shift and tones
        {"OS01;",
         Fm2m,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "+"}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 146200000}}},
        {"OS02;",
         Fm2m,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "-"}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 145000000}}},
        {"OS00;",
         FmMinus,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "SIMPLEX"}, {"RepeaterOffsetHz", 0}, {"TxFreqHz", 145600000}}},
        {"CT01;", nullptr, {{"HasToneCat", true}, {"ToneMode", int(rtmToneSql)}, {"ToneSqlEnabled", true}}},
        {"CT02;", nullptr, {{"HasToneCat", true}, {"ToneMode", int(rtmToneEnc)}}},
        {"CT04;", nullptr, {{"HasToneCat", true}, {"HasDcsCat", true}, {"ToneMode", int(rtmDcs)}}},
        {"CT00;",
         [](TRigSnapshot& s) {
             // The mode and its separate flag are both set, so "CT00;" has to clear both;
             // resetting only one would leave them in disagreement.
             s.ToneMode = rtmToneSql;
             s.ToneSqlEnabled = true;
         },
         {{"HasToneCat", true}, {"ToneMode", int(rtmOff)}, {"ToneSqlEnabled", false}}},
        {"CN00012;",
         [](TRigSnapshot& s) {
             // Both tones start at 0 so that the expected 100.0 Hz is a change on each. The tone
             // number counts from 0 here: 8 is 88.5 Hz and 12 is 100.0 Hz.
             s.CtcssToneHz = 0;
             s.RxCtcssToneHz = 0;
         },
         {{"HasToneCat", true}, {"CtcssToneHz", 100.0}, {"RxCtcssToneHz", 100.0}}},
        {"CN00008;", nullptr, {{"HasToneCat", true}, {"CtcssToneHz", 88.5}, {"RxCtcssToneHz", 88.5}}},
        {"CN008;", nullptr, {{"HasToneCat", true}, {"CtcssToneHz", 88.5}, {"RxCtcssToneHz", 88.5}}},
        {"CN0XX;",
         [](TRigSnapshot& s) { s.CtcssToneHz = s.RxCtcssToneHz = 88.5; },
         {{"HasToneCat", true}, {"CtcssToneHz", 100.0}, {"RxCtcssToneHz", 100.0}}},
        {"CN01023;", nullptr, {{"HasDcsCat", true}, {"DcsCode", 134}}},
        {"CN01023;",
         [](TRigSnapshot& s) { s.DcsPolarity.clear(); },
         {{"HasDcsCat", true}, {"DcsCode", 134}, {"DcsPolarity", "NN"}}},
        {"CN01X23;", nullptr, {}},
        {"CN00;", nullptr, {}},
        // refused, empty, padded, mixed case and concatenated replies
        {"?;", nullptr, {}, false, false, false, kAsciiUnchanged},
        {";;", nullptr, {}, false, false, false, kAsciiUnchanged},
        {"", nullptr, {}, false, false, false, kAsciiUnchanged},
        {"?;PC050",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50}, {"RfPowerDrivePct", 50.0}},
         false,
         false,
         false,
         "PC050;"},
        {" \r\nPC050; \r\n",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50}, {"RfPowerDrivePct", 50.0}}},
        {"ag0125;", nullptr, {{"HasGainLevels", true}, {"AfGainPct", 50.0}}},
        {"AG0125;RG0250;NB01;?;",
         nullptr,
         {{"HasGainLevels", true}, {"AfGainPct", 50.0}, {"RfGainPct", 100.0}, {"NoiseBlanker", true}},
         false,
         false,
         false,
         "NB01;"},
        {"TX1;RM6089;RM5205000;",
         nullptr,
         {{"IsTransmitting", true},
          {"HasSwrMeter", true},
          {"SwrRatio", 2.0},
          {"HasPowerMeter", true},
          {"RfPowerWatts", 100.0}},
         true,
         false,
         false,
         "RM5205000;"},
        {"ZZ123;", nullptr, {}},
    };
    // The last rows fix how text is split: "?;" answers and empty parts are dropped and never
    // become LastCustomReply, a missing final ";" is added, and lower case is understood but
    // stored as received. An unknown command such as "ZZ123;" changes no state, yet is still
    // recorded as the last reply.
    return cases;
}

// Field widths vary by radio here, so several lengths of one command are accepted: "PC050;" and
// "PC0500;" are both 50 W. Levels run to 255, so "AG0128;" is 128 / 255 = 50.196 %. "SM" is the S
// meter on receive and the power meter on transmit. On the TS-890S meters 2 and 3 are ALC and
// compressor, the other way round from the TS-590SG.
const std::vector<TAsciiCase>& KenwoodCases()
{
    // Some text means the opposite of the Yaesu table: "AC110;" is tuner on here and tuner off
    // there. "BW" counts in tens of hertz and is capped, so 0180 is 1800 Hz and 9999 gives 25000
    // Hz. "SH" and "SL" each store their own index and then work out PassbandHz again; an index
    // too long for an int is held at 2147483647 and must still give a valid width, 4800 Hz.
    static const std::vector<TAsciiCase> cases = {
        {"TQ1;", nullptr, {{"IsTransmitting", true}}, true},
        {"TQ0;", Transmitting, {{"IsTransmitting", false}}, true},
        {"TQ2;", nullptr, {}},
        {"TX2;", nullptr, {{"IsTransmitting", true}}, true},
        {"TX3;", nullptr, {}},
        {"FR1;", nullptr, {{"ActiveVfo", "VFOB"}, {"RigSupportsVfoSelect", true}}, false, true, true},
        {"FR0;", VfoB, {{"ActiveVfo", "VFOA"}, {"RigSupportsVfoSelect", true}}, false, true, false},
        {"FR2;", nullptr, {}},
        // meters
        {"SM0015;", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", 0.0}}},
        {"SM00030;", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", 60.0}}},
        {"SM0026;", Transmitting, {{"HasPowerMeter", true}, {"RfPowerWatts", 100.0}}},
        {"SM0X;", nullptr, {}},
        {"RM10006;", Transmitting, {{"HasSwrMeter", true}, {"SwrRatio", 1.5}}},
        {"RM10006;", nullptr, {}},
        {"RM20012;", Transmitting, {{"HasCompMeter", true}, {"CompDb", 12.0}}},
        {"RM30015;", Transmitting, {{"HasAlcMeter", true}, {"AlcPct", 75.0}}},
        {"RM20035;", Transmitting, {{"HasAlcMeter", true}, {"AlcPct", 75.0}}, false, false, false, nullptr, "TS-890S"},
        {"RM30035;", Transmitting, {{"HasCompMeter", true}, {"CompDb", 15.0}}, false, false, false, nullptr, "TS-890S"},
        {"RM40010;", Transmitting, {}},
        // Elecraft-only answers mean nothing from a Kenwood
        {"PO500;", nullptr, {}},
        {"TM0003000500500015;", Transmitting, {}},
        // set points and levels
        {"PC050;",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50}, {"RfPowerDrivePct", 50.0}}},
        {"PC0500;",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50}, {"RfPowerDrivePct", 50.0}}},
        {"AG0128;", nullptr, {{"HasGainLevels", true}, {"AfGainPct", 50.196}}},
        {"RG255;", nullptr, {{"HasGainLevels", true}, {"RfGainPct", 100.0}}},
        {"SQ0128;", nullptr, {{"SquelchPct", 50.196}}},
        {"AG12;", nullptr, {}},
        {"MG050;", nullptr, {{"MicGainPct", 50.0}}},
        {"KS030;", nullptr, {{"HasCwParams", true}, {"CwSpeedWpm", 30}}},
        // switches
        {"PA1;", nullptr, {{"PreampDb", 10}}},
        {"PA01;", nullptr, {{"PreampDb", 10}}},
        {"PA20;", nullptr, {{"PreampDb", 20}}},
        {"PAX;", [](TRigSnapshot& s) { s.PreampDb = 20; }, {{"PreampDb", 0}}},
        {"RA01;", nullptr, {{"AttenuatorDb", 12}}},
        {"RA1;", nullptr, {{"AttenuatorDb", 12}}},
        {"RA00;", [](TRigSnapshot& s) { s.AttenuatorDb = 12; }, {{"AttenuatorDb", 0}}},
        {"GC1;", nullptr, {{"AgcMode", int(ramSlow)}}},
        {"GC0;", nullptr, {{"AgcMode", int(ramOff)}}},
        {"GC2;", nullptr, {{"AgcMode", int(ramMedium)}}},
        {"GCX;", AgcOff, {{"AgcMode", int(ramFast)}}},
        {"GT005;", AgcOff, {{"AgcMode", int(ramFast)}}},
        {"GT010;", nullptr, {{"AgcMode", int(ramMedium)}}},
        {"GT020;", nullptr, {{"AgcMode", int(ramSlow)}}},
        {"GT000;", nullptr, {{"AgcMode", int(ramOff)}}},
        {"GT2;", nullptr, {{"AgcMode", int(ramMedium)}}},
        {"GT4;", nullptr, {{"AgcMode", int(ramAuto)}}},
        {"GTX;", AgcOff, {{"AgcMode", int(ramFast)}}},
        {"NB1;", nullptr, {{"NoiseBlanker", true}}},
        {"NR1;", nullptr, {{"NoiseReduction", true}}},
        {"NR0;", NrOn, {{"NoiseReduction", false}, {"NrLevelPct", 0.0}}},
        {"RL07;", NrOn, {{"NrLevelPct", 70.0}}},
        {"RL05;", nullptr, {}},
        {"NT1;", nullptr, {{"AutoNotch", true}}},
        {"PR1;", nullptr, {{"CompressorOn", true}}},
        {"VX1;", nullptr, {{"VoxOn", true}}},
        {"LK1;", nullptr, {{"DialLocked", true}}},
        {"AN2;", nullptr, {{"AntennaPort", "ANT 2"}}},
        {"AN03;", nullptr, {{"AntennaPort", "ANT 3"}}},
        {"AN9;", nullptr, {}},
        {"AC110;", nullptr, {{"TunerOn", true}}},
        {"AC010;", nullptr, {{"TunerOn", true}}},
        {"AC000;", [](TRigSnapshot& s) { s.TunerOn = true; }, {{"TunerOn", false}}},
        // filters
        {"BW0180;", nullptr, {{"HasPassbandCat", true}, {"PassbandHz", 1800}}},
        {"BW9999;", nullptr, {{"HasPassbandCat", true}, {"PassbandHz", 25000}}},
        {"FW0500;", nullptr, {{"HasPassbandCat", true}, {"PassbandHz", 500}}},
        {"FW0000;", nullptr, {}},
        {"SH05;", nullptr, {{"KenwoodShIdx", 5}, {"HasPassbandCat", true}, {"PassbandHz", 1800}}},
        {"SL05;", nullptr, {{"KenwoodSlIdx", 5}, {"HasPassbandCat", true}, {"PassbandHz", 2200}}},
        {"SH99999999999999;",
         nullptr,
         {{"KenwoodShIdx", 2147483647.0}, {"HasPassbandCat", true}, {"PassbandHz", 4800}}},
        {"SHXX;", nullptr, {}},
        // repeater shift, offset and tones
        {"OS1;",
         Fm2m,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "+"}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 146200000}}},
        {"OS0;",
         FmMinus,
         {{"HasRepeaterShiftCat", true}, {"DuplexShift", "SIMPLEX"}, {"RepeaterOffsetHz", 0}, {"TxFreqHz", 145600000}}},
        {"OS3;", Fm2m, {}},
        {"OF000600000;",
         [](TRigSnapshot& s) {
             // "OF" carries only the size of the offset; the direction comes from DuplexShift.
             // With "-" already set, transmit must be 145600000 - 600000 = 145000000 Hz.
             Fm2m(s);
             s.DuplexShift = "-";
         },
         {{"HasRepeaterOffsetCat", true}, {"RepeaterOffsetHz", 600000}, {"TxFreqHz", 145000000}}},
        {"OF00060000;", nullptr, {}},
        {"TO1;", nullptr, {{"HasToneCat", true}, {"IcomToneEncFlag", true}, {"ToneMode", int(rtmToneEnc)}}},
        {"CT1;",
         nullptr,
         {{"HasToneCat", true}, {"IcomToneSqlFlag", true}, {"ToneMode", int(rtmToneSql)}, {"ToneSqlEnabled", true}}},
        {"CT1;",
         [](TRigSnapshot& s) {
             // Tone squelch must win over DCS when both flags are set. IcomDtcsFlag is not among
             // the expected changes, so "CT1;" has to leave it set.
             s.IcomDtcsFlag = true;
             s.ToneMode = rtmDcs;
         },
         {{"HasToneCat", true}, {"IcomToneSqlFlag", true}, {"ToneMode", int(rtmToneSql)}, {"ToneSqlEnabled", true}}},
        {"CT2;", nullptr, {{"HasToneCat", true}, {"ToneMode", int(rtmCross)}}},
        {"CT2;TO0;", nullptr, {{"HasToneCat", true}, {"ToneMode", int(rtmCross)}}, false, false, false, "TO0;"},
        {"CT0;",
         [](TRigSnapshot& s) {
             // With the encoder flag also set, switching tone squelch off must drop back to
             // ToneEnc and not to off. The mode is worked out from the flags that remain.
             s.IcomToneSqlFlag = true;
             s.IcomToneEncFlag = true;
             s.ToneMode = rtmToneSql;
             s.ToneSqlEnabled = true;
         },
         {{"HasToneCat", true}, {"IcomToneSqlFlag", false}, {"ToneMode", int(rtmToneEnc)}, {"ToneSqlEnabled", false}}},
        {"DQ1;", nullptr, {{"HasDcsCat", true}, {"IcomDtcsFlag", true}, {"ToneMode", int(rtmDcs)}}},
        {"DQ0;",
         [](TRigSnapshot& s) {
             // The same fallback from DCS: the encoder flag is still set, so "DQ0;" ends in
             // ToneEnc. In the row after this one the mode is cross, and "DQ0;" must not disturb
             // it.
             s.IcomDtcsFlag = true;
             s.IcomToneEncFlag = true;
             s.ToneMode = rtmDcs;
         },
         {{"HasDcsCat", true}, {"IcomDtcsFlag", false}, {"ToneMode", int(rtmToneEnc)}}},
        {"DQ0;", [](TRigSnapshot& s) { s.ToneMode = rtmCross; }, {{"HasDcsCat", true}}},
        {"TN08;", nullptr, {{"HasToneCat", true}, {"CtcssToneHz", 85.4}, {"RxCtcssToneHz", 85.4}}},
        {"TN08;",
         [](TRigSnapshot& s) {
             // "TN" is the transmit tone. The receive tone normally follows it, but in tone
             // squelch mode it is a setting of its own, so 123.0 has to survive. Numbers count
             // from 1 here, so 8 is 85.4 Hz, where the Yaesu table has 88.5.
             s.ToneMode = rtmToneSql;
             s.RxCtcssToneHz = 123.0;
         },
         {{"HasToneCat", true}, {"CtcssToneHz", 85.4}}},
        {"TN08;",
         [](TRigSnapshot& s) {
             // Cross mode also keeps the two tones apart, so the receive tone must stay at 123.0.
             s.ToneMode = rtmCross;
             s.RxCtcssToneHz = 123.0;
         },
         {{"HasToneCat", true}, {"CtcssToneHz", 85.4}}},
        {"TN43;", nullptr, {}},
        {"TN00;", nullptr, {}},
        {"CN09;", nullptr, {{"HasToneCat", true}, {"RxCtcssToneHz", 88.5}}},
        {"CN09;",
         [](TRigSnapshot& s) { s.ToneMode = rtmToneSql; },
         {{"HasToneCat", true}, {"RxCtcssToneHz", 88.5}, {"CtcssToneHz", 88.5}}},
        {"QC023;", nullptr, {{"HasDcsCat", true}, {"DcsCode", 134}}},
        {"QC104;", nullptr, {}},
        // refused, partial and concatenated replies
        {"?;", nullptr, {}, false, false, false, kAsciiUnchanged},
        {"FR1;AG0128;?;",
         nullptr,
         {{"ActiveVfo", "VFOB"}, {"RigSupportsVfoSelect", true}, {"HasGainLevels", true}, {"AfGainPct", 50.196}},
         false,
         true,
         true,
         "AG0128;"},
        {"AG0128;AG01", nullptr, {{"HasGainLevels", true}, {"AfGainPct", 50.196}}, false, false, false, "AG01;"},
        {"IF00014074000;", nullptr, {}},
    };
    // An incomplete final answer is still recorded: "AG0128;AG01" keeps the gain from the first
    // part, takes nothing from the second, and leaves "AG01;" as the last reply.
    return cases;
}

// With four digits after "PC" the last one gives the scale: 0500 is 050 in tenths, so 5 W, while
// 0501 is 050 in whole watts, so 50 W. With three digits the value is plain watts.
const std::vector<TAsciiCase>& ElecraftCases()
{
    // "TM" packs four fields of four digits: 0003 0005 0050 0015 is ALC 38.571 %, 5 dB
    // compression, 50 W and SWR 1.5. On receive it counts only if the power is not zero. An
    // unreadable SWR field still marks the meter as present but leaves the ratio alone, and a text
    // one digit short is ignored as a whole. "PO" is in tenths of a watt, so 500 is 50 W.
    static const std::vector<TAsciiCase> cases = {
        {"PC0500;",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 5.0}, {"RfPowerDrivePct", 5.0}}},
        {"PC0501;",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50.0}, {"RfPowerDrivePct", 50.0}}},
        {"PC050;",
         nullptr,
         {{"HasPowerSetpoint", true}, {"HasPowerMeter", true}, {"RfPowerSetWatts", 50.0}, {"RfPowerDrivePct", 50.0}}},
        {"BW0240;", NarrowPassband, {{"HasPassbandCat", true}, {"PassbandHz", 2400}}},
        {"TM0003000500500015;",
         Transmitting,
         {{"HasAlcMeter", true},
          {"AlcPct", 38.571},
          {"HasCompMeter", true},
          {"CompDb", 5.0},
          {"HasPowerMeter", true},
          {"RfPowerWatts", 50.0},
          {"HasSwrMeter", true},
          {"SwrRatio", 1.5}}},
        {"TM0003000500500015;",
         nullptr,
         {{"HasAlcMeter", true},
          {"AlcPct", 38.571},
          {"HasCompMeter", true},
          {"CompDb", 5.0},
          {"HasPowerMeter", true},
          {"RfPowerWatts", 50.0},
          {"HasSwrMeter", true},
          {"SwrRatio", 1.5}}},
        {"TM0003000500000015;", nullptr, {}},
        {"TM000300050050XXXX;",
         Transmitting,
         {{"HasAlcMeter", true},
          {"AlcPct", 38.571},
          {"HasCompMeter", true},
          {"CompDb", 5.0},
          {"HasPowerMeter", true},
          {"RfPowerWatts", 50.0},
          {"HasSwrMeter", true}}},
        {"TM00030005005000;", Transmitting, {}},
        {"PO500;", nullptr, {{"HasPowerMeter", true}, {"RfPowerWatts", 50.0}}},
        {"PO000;", nullptr, {}},
        {"PO000;", Transmitting, {{"HasPowerMeter", true}}},
        {"POXX;", Transmitting, {}},
        {"SM0009;", nullptr, {{"HasSMeter", true}, {"SignalDbOverS9", 0.0}}},
        {"SM0009;", Transmitting, {}},
        {"GT004;", nullptr, {{"AgcMode", int(ramSlow)}}},
        {"GT000;", nullptr, {{"AgcMode", int(ramOff)}}},
        {"GT002;", AgcOff, {{"AgcMode", int(ramFast)}}},
        {"TQ1;PO500;",
         nullptr,
         {{"IsTransmitting", true}, {"HasPowerMeter", true}, {"RfPowerWatts", 50.0}},
         true,
         false,
         false,
         "PO500;"},
        {"?;", nullptr, {}, false, false, false, kAsciiUnchanged},
    };
    return cases;
}

TEST(RigExtCatReplies, YaesuNewCatReplies)
{
    RunCases("Yaesu", ccfYaesuNewCat, "FTDX10", YaesuCases());
}

TEST(RigExtCatReplies, KenwoodReplies)
{
    RunCases("Kenwood", ccfKenwoodAscii, "TS-590SG", KenwoodCases());
}

TEST(RigExtCatReplies, ElecraftReplies)
{
    RunCases("Elecraft", ccfElecraftAscii, "K3", ElecraftCases());
}

// Checks that the snapshot's family, and not the model name, picks the parser.
TEST(RigExtCatReplies, FamilyChoosesTheRules)
{
    // The same text means different things to each family.
    const QString reply = QStringLiteral("PC0500;");
    // The model stays "K3" throughout, so only the family can explain the different watts. ccfNone
    // is expected to read the value the Kenwood way.
    for (const auto& [family, watts] : std::vector<std::pair<TCustomCatFamily, double>>{
             {ccfElecraftAscii, 5.0}, {ccfKenwoodAscii, 50.0}, {ccfNone, 50.0}}) {
        // A new snapshot each time, so the watts of one family cannot hide a parser that wrote
        // nothing for the next.
        TRigSnapshot s = BaseSnapshot(family, "K3");
        bool tx = false, vfo = false, vfoIsB = false;
        ParseAsciiCatReply(s, reply, tx, vfo, vfoIsB);
        EXPECT_DOUBLE_EQ(s.RfPowerSetWatts, watts) << int(family);
    }
    // Yaesu reads "SQ" at chars 4-6 and on a 0..100 scale; Kenwood the last three on 0..255.
    TRigSnapshot yaesu = BaseSnapshot(ccfYaesuNewCat, "FTDX10");
    // Copied before parsing, so the general entry point and the Yaesu parser start from the same
    // state and must reach the same squelch. Read by the Kenwood rule, 050 would be 50 / 255,
    // about 19.6 %.
    TRigSnapshot direct = yaesu;
    bool tx = false, vfo = false, vfoIsB = false;
    ParseAsciiCatReply(yaesu, "SQ0050;", tx, vfo, vfoIsB);
    ParseYaesuNewCatReply(direct, "SQ0050;", tx, vfo, vfoIsB);
    EXPECT_DOUBLE_EQ(yaesu.SquelchPct, 50.0);
    EXPECT_DOUBLE_EQ(direct.SquelchPct, 50.0);
}

TEST(RigExtCatReplies, RatedPowerComesFromTheModel)
{
    // A 15 W radio: a 15 W set point is full drive.
    TRigSnapshot s = BaseSnapshot(ccfElecraftAscii, "KX3");
    // Deliberately not the radio's rating. The parser has to replace it with 15 W from the model
    // name; if it kept 100, a 15 W set point would come out as 15 % drive.
    s.MaxPowerWatts = 100;
    bool tx = false, vfo = false, vfoIsB = false;
    ParseAsciiCatReply(s, "PC015;", tx, vfo, vfoIsB);
    EXPECT_DOUBLE_EQ(s.MaxPowerWatts, 15.0);
    EXPECT_DOUBLE_EQ(s.RfPowerDrivePct, 100.0);
}

// These checks take the model name as it comes, so lower case, a missing dash, outer spaces and
// suffixes must still match, as " ts2000x " does. An empty name matches neither group.
TEST(RigExtCatModels, MainSubAndRepeaterModels)
{
    for (const char* model : {"FTDX101D", "ftdx5000", "FT-9000", "FT-2000", "FT-2K"})
        EXPECT_TRUE(IsYaesuMainSubModel(model)) << model;
    // "FTDX10" is also the start of "FTDX101D", which is in the group, so a match on that shorter
    // prefix would be wrong.
    for (const char* model : {"FTDX10", "FT-991A", ""})
        EXPECT_FALSE(IsYaesuMainSubModel(model)) << model;
    for (const char* model : {"TS-2000", " ts2000x ", "TH-D74", "TH-F6", "TM-D710", "TS-790"})
        EXPECT_TRUE(IsKenwoodRepeaterModel(model)) << model;
    for (const char* model : {"TS-590SG", "TS-890S", ""})
        EXPECT_FALSE(IsKenwoodRepeaterModel(model)) << model;
}

} // namespace

// Defined outside the unnamed namespace, with its full name, so that other test files can link to
// it. It returns only the reply texts, table after table; family, model, setup and expected
// results are left out, and repeated texts and the empty reply are kept.
std::vector<QByteArray> RigReplyTest::AsciiReplyCorpus()
{
    std::vector<QByteArray> corpus;
    for (const auto* table : {&YaesuCases(), &KenwoodCases(), &ElecraftCases()})
        for (const TAsciiCase& c : *table)
            corpus.push_back(QByteArray(c.Reply));
    return corpus;
}
