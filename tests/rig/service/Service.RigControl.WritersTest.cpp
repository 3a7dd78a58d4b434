// The family writers, byte for byte, through a sink that records what the
// engine would be asked to do.
#include "Service.RigControl.Writers.h"

#include "RecordingRigSink.h"

#include "Model.RigControl.Meters.h"
#include "Model.RigControl.Tones.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Service::RigControl;
using namespace Model::RigControl;
using OmniRig::TRigParam;

namespace {

using RigTest::Bit;
using RigTest::TRecordingSink;

// One writer call with the engine capabilities it sees and the exact log it must produce.
struct TCase
{
    const char* Name;
    // Bit masks of the engine parameters the sink reports as writable and readable. A writer that
    // goes through the engine picks its route from these.
    std::uint32_t Writable;
    std::uint32_t Readable;
    // Makes the sink report that the radio addresses its VFOs as selected and unselected instead
    // of as A and B.
    bool CivSelected;
    std::function<void(IRigCommandSink*)> Op;
    // The log in order of sending: "T" is a text command, "H" a binary one in hex with its reply
    // end if it has one, "W" a parameter written through the engine, and "V" a VFO selection or
    // swap. An empty list means that nothing may be sent.
    std::vector<std::string> Expected;
};

// Each case gets a new sink, so neither the log nor the last written mode carries over from the
// case before.
void RunCases(const std::vector<TCase>& ACases)
{
    for (const TCase& c : ACases) {
        TRecordingSink sink;
        sink.Writable = c.Writable;
        sink.Readable = c.Readable;
        sink.CivSelected = c.CivSelected;
        c.Op(&sink);
        EXPECT_EQ(sink.Log, c.Expected) << c.Name;
        // A mode written through the engine is also the engine's last written mode.
        std::string lastMode = TRecordingSink::Name(OmniRig::pmNone);
        // The expected last mode is worked out from the expected log itself: the last matching
        // line wins. For "V pmVfoA", "W pmCW_U=0", "V pmVfoB" it is pmCW_U, and the VFO change
        // after it doesn't matter. A mode sent as text, such as "T MD0C;", leaves it at pmNone.
        for (const std::string& line : c.Expected) {
            for (OmniRig::TRigParam m : {OmniRig::pmCW_U, OmniRig::pmCW_L, OmniRig::pmSSB_U, OmniRig::pmSSB_L,
                                         OmniRig::pmDIG_U, OmniRig::pmDIG_L, OmniRig::pmAM, OmniRig::pmFM}) {
                // Modes are written with the value 0, so the whole line can be compared.
                if (line == "W " + TRecordingSink::Name(m) + "=0")
                    lastMode = TRecordingSink::Name(m);
            }
        }
        EXPECT_EQ(TRecordingSink::Name(sink.LastWrittenMode), lastMode) << c.Name;
    }
}

// The models are chosen in pairs that part ways within a family: the TS-2000 has repeater commands
// and the TS-590 doesn't, the FTDX101D takes narrow AM as text and the FT-991A doesn't, the K4 has
// tone commands and the K3 doesn't.
const QString kTs590 = QStringLiteral("TS-590");
const QString kTs2000 = QStringLiteral("TS-2000");
const QString kFtdx101 = QStringLiteral("FTDX101D");
const QString kFt991 = QStringLiteral("FT-991A");
const QString kK3 = QStringLiteral("K3");
const QString kK4 = QStringLiteral("K4");
const QString kIc9700 = QStringLiteral("IC-9700");

// The ways to reach a VFO that isn't receiving: with the frequency alone there is none, with both
// VFO bits it can be selected and left again, and with the swap bit the two can be exchanged and
// exchanged back.
constexpr std::uint32_t kFreqOnly = Bit(OmniRig::pmFreq);
constexpr std::uint32_t kFreqVfoAB = Bit(OmniRig::pmFreq) | Bit(OmniRig::pmVfoA) | Bit(OmniRig::pmVfoB);
constexpr std::uint32_t kFreqSwap = Bit(OmniRig::pmFreq) | Bit(OmniRig::pmVfoSwap);
// AM, FM and the data modes are left out, so a case that uses this mask can only write sideband
// and upper CW through the engine.
constexpr std::uint32_t kModesAB =
    Bit(OmniRig::pmSSB_U) | Bit(OmniRig::pmSSB_L) | Bit(OmniRig::pmCW_U) | Bit(OmniRig::pmVfoA) | Bit(OmniRig::pmVfoB);

} // namespace

TEST(RigFamilyWriters, FramingOfCustomCommands)
{
    // A CI-V payload is wrapped as FE FE, radio address, E0, payload, FD, and the reply is also
    // expected to end in FD. A legacy frame goes out unchanged, but only with exactly five bytes;
    // any other length is dropped as a whole, not padded or cut.
    RunCases({
        {"civ frame",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::SendCivCommand(s, 0x94, QByteArray::fromHex("1A0305")); },
         {"H FE FE 94 E0 1A 03 05 FD end=FD"}},
        {"legacy 5 bytes",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::SendYaesuLegacyFrame(s, QByteArray::fromHex("8900000009")); },
         {"H 89 00 00 00 09"}},
        {"legacy 4 and 6 bytes send nothing",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             Writers::SendYaesuLegacyFrame(s, QByteArray::fromHex("89000009"));
             Writers::SendYaesuLegacyFrame(s, QByteArray::fromHex("890000000900"));
         },
         {}},
    });
    // A level becomes four decimal digits in two bytes, so 128 is 01 28. Values are limited to
    // 0..255 first: 300 gives the same bytes as 255, and -3 gives zero.
    EXPECT_EQ(Writers::CivLevelBcd(128), (std::array<std::uint8_t, 2>{0x01, 0x28}));
    EXPECT_EQ(Writers::CivLevelBcd(255), (std::array<std::uint8_t, 2>{0x02, 0x55}));
    EXPECT_EQ(Writers::CivLevelBcd(300), (std::array<std::uint8_t, 2>{0x02, 0x55}));
    EXPECT_EQ(Writers::CivLevelBcd(-3), (std::array<std::uint8_t, 2>{0x00, 0x00}));
}

// The routes are tried in order of how little they disturb the radio: the VFO's own write command,
// the family's text command, the plain frequency if the target is the receive VFO, and last a VFO
// change around the write. If none fits, nothing is sent, because a plain frequency write would
// tune the wrong VFO.
TEST(RigFamilyWriters, VfoFrequency)
{
    // The two flags are "target is VFO B" and "receiving on VFO B". With selected/unselected
    // addressing pmFreqA means the selected VFO, so target B while receiving on B is written as
    // pmFreqA, and target B while receiving on A as pmFreqB. Each VFO selection or swap must be
    // undone after the write, or the operator would be left on the other VFO. Kenwood and Elecraft
    // take 11 digits, Yaesu 9.
    RunCases({
        {"own write command",
         Bit(OmniRig::pmFreqB),
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfKenwoodAscii, 14074000); },
         {"W pmFreqB=14074000"}},
        {"kenwood FB 11 digits",
         kFreqOnly,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfKenwoodAscii, 14074000); },
         {"T FB00014074000;"}},
        {"elecraft FA 11 digits",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, false, false, ccfElecraftAscii, 7074000); },
         {"T FA00007074000;"}},
        {"yaesu FB 9 digits",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfYaesuNewCat, 14074000); },
         {"T FB014074000;"}},
        {"civ selected vfo, rx on B, target B",
         Bit(OmniRig::pmFreqA) | Bit(OmniRig::pmFreqB),
         0,
         true,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, true, ccfIcomCiV, 14074000); },
         {"W pmFreqA=14074000"}},
        {"civ selected vfo, rx on A, target B",
         0,
         0,
         true,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfIcomCiV, 14074000); },
         {"W pmFreqB=14074000"}},
        {"freq only, target is the receive vfo",
         kFreqOnly,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, true, ccfIcomCiV, 14074000); },
         {"W pmFreq=14074000"}},
        {"select B, write, back to A",
         kFreqVfoAB,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfIcomCiV, 14074000); },
         {"V pmVfoB", "W pmFreq=14074000", "V pmVfoA"}},
        {"select A, write, back to B",
         kFreqVfoAB,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, false, true, ccfNone, 7000000); },
         {"V pmVfoA", "W pmFreq=7000000", "V pmVfoB"}},
        {"swap around the write",
         kFreqSwap,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfYaesuLegacy5Byte, 14074000); },
         {"V pmVfoSwap", "W pmFreq=14074000", "V pmVfoSwap"}},
        {"no way to write",
         kFreqOnly,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoFrequency(s, true, false, ccfNone, 14074000); },
         {}},
    });
    // A null sink must be tolerated. There is no log to compare; the test passes this point if the
    // call returns.
    Writers::WriteVfoFrequency(nullptr, true, false, ccfKenwoodAscii, 14074000);
}

// The flags are again target B and receiving on B. An unselected VFO B is written only where the
// family has a command for it, as on the Yaesu dual receiver or Elecraft; for Kenwood nothing is
// sent, even though the engine could select the VFO. VFO A while receiving on B is reached by
// selecting it and going back.
TEST(RigFamilyWriters, VfoMode)
{
    // The passband takes part in choosing the mode: FM at 9000 Hz gives the narrow code B, at
    // 12000 Hz the normal 4. Narrow AM depends on the model too: the FTDX101D gets a text command,
    // the FT-991A plain AM through the engine. Mode names are accepted in lower case, and a blank
    // one counts as USB. For Elecraft data modes a DT$ part follows the mode to pick the kind of
    // data; CWR has none.
    RunCases({
        {"yaesu dual receiver sub, narrow FM",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, false, ccfYaesuNewCat, kFtdx101, "FM", 9000); },
         {"T MD1B;"}},
        {"yaesu dual receiver sub, normal FM",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, false, ccfYaesuNewCat, kFtdx101, "FM", 12000); },
         {"T MD14;"}},
        {"elecraft VFO B data",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, false, ccfElecraftAscii, kK3, "pktusb", 3000); },
         {"T MD$6;DT$0;"}},
        {"elecraft VFO B rtty",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, false, ccfElecraftAscii, kK3, "RTTY", 500); },
         {"T MD$6;DT$2;"}},
        {"elecraft VFO B cwr",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, false, ccfElecraftAscii, kK3, "CWR", 500); },
         {"T MD$7;"}},
        {"kenwood unselected VFO B: nothing",
         kModesAB,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, false, ccfKenwoodAscii, kTs590, "CW", 500); },
         {}},
        {"selected VFO B through the engine",
         kModesAB,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, true, true, ccfKenwoodAscii, kTs590, "LSB", 2400); },
         {"W pmSSB_L=0"}},
        {"VFO A while receiving on B",
         kModesAB,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, false, true, ccfKenwoodAscii, kTs590, "CW", 500); },
         {"V pmVfoA", "W pmCW_U=0", "V pmVfoB"}},
        {"blank mode is USB",
         kModesAB,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteVfoMode(s, false, false, ccfNone, "", " ", 0); },
         {"W pmSSB_U=0"}},
        {"yaesu data mode text",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteModeOnCurrentVfo(s, ccfYaesuNewCat, kFt991, "PKTUSB", 3000); },
         {"T MD0C;"}},
        {"yaesu modern narrow AM",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteModeOnCurrentVfo(s, ccfYaesuNewCat, kFtdx101, "AM", 6000); },
         {"T MD0D;"}},
        {"yaesu older narrow AM through the engine",
         Bit(OmniRig::pmAM),
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteModeOnCurrentVfo(s, ccfYaesuNewCat, kFt991, "AM", 6000); },
         {"W pmAM=0"}},
        {"CW falls back to CW-L where only that exists",
         Bit(OmniRig::pmCW_L),
         0,
         false,
         [](IRigCommandSink* s) { Writers::WriteModeOnCurrentVfo(s, ccfIcomCiV, kIc9700, "CW", 500); },
         {"W pmCW_L=0"}},
    });
}

TEST(RigFamilyWriters, Passband)
{
    QString sh, sl;
    // The builder fills SH first and SL second, while the writer has to send SL first, so the two
    // must not be mixed up here. The assertion ends the test if there are no commands to compare
    // with.
    ASSERT_TRUE(BuildKenwoodFilterCommands(2400, QStringLiteral("USB"), sh, sl));
    const std::string kenwoodUsb1 = "T " + sl.toStdString();
    const std::string kenwoodUsb2 = "T " + sh.toStdString();
    // The Yaesu and Icom expectations come from the same table functions too, so these cases check
    // the family, framing, address and order, not the table values themselves.
    const std::string yaesu = "T " + BuildYaesuFilterCommand(2400, QStringLiteral("USB"), kFtdx101).toStdString();
    const std::string icom =
        "H FE FE A2 E0 1A 03 " +
        QByteArray(1, char(IcomFilterWidthCode(2400, QStringLiteral("USB")))).toHex().toUpper().toStdString() +
        " FD end=FD";
    // Elecraft widths go out in steps of 10 Hz, with halves rounded to the even neighbour: 2405
    // gives 240.5 and so 0240, 2415 gives 241.5 and so 0242. A width of 20 is raised to 50 Hz,
    // hence 0005. A width of 0 means that none is known and sends nothing, as does a family
    // without a width command.
    RunCases({
        {"kenwood SL before SH",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfKenwoodAscii, 0, kTs590, "USB", 2400); },
         {kenwoodUsb1, kenwoodUsb2}},
        {"kenwood CW width clamped to 50",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfKenwoodAscii, 0, kTs590, "CW", 40); },
         {"T FW0050;"}},
        {"kenwood FM: nothing",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfKenwoodAscii, 0, kTs590, "FM", 12000); },
         {}},
        {"elecraft 2405 Hz to the even neighbour",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfElecraftAscii, 0, kK3, "USB", 2405); },
         {"T BW0240;"}},
        {"elecraft 2415 Hz",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfElecraftAscii, 0, kK3, "USB", 2415); },
         {"T BW0242;"}},
        {"elecraft floor",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfElecraftAscii, 0, kK3, "CW", 20); },
         {"T BW0005;"}},
        {"yaesu width table",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfYaesuNewCat, 0, kFtdx101, "USB", 2400); },
         {yaesu}},
        {"icom 1A 03",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfIcomCiV, 0xA2, kIc9700, "USB", 2400); },
         {icom}},
        {"no passband",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfKenwoodAscii, 0, kTs590, "USB", 0); },
         {}},
        {"no family",
         0,
         0,
         false,
         [](IRigCommandSink* s) { Writers::WritePassband(s, ccfYaesuLegacy5Byte, 0, "FT-817", "USB", 2400); },
         {}},
    });
}

TEST(RigFamilyWriters, RepeaterSettings)
{
    // After the mode and offset come the tone mode, transmit tone, receive tone, DCS code and
    // polarity. The last two flags say that split replaces the shift and that DCS is unsupported.
    RunCases({
        {"yaesu minus with tone",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // 100.0 Hz is entry 12 of the tone table counted from 0, as Yaesu sends it. Kenwood
             // and Elecraft count from 1, so the same tone is TN13 there.
             Writers::WriteRepeaterSettings(s, ccfYaesuNewCat, 0, kFt991, rdmMinus, 600000, rtmToneEnc, 100.0, 0, 23,
                                            "NN", false, false);
         },
         {"T OS02;", "T CN00012;", "T CT02;"}},
        {"yaesu plus dcs",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // Code 25 is the second DCS entry, index 1. Yaesu gets only the shift direction, no
             // offset.
             Writers::WriteRepeaterSettings(s, ccfYaesuNewCat, 0, kFt991, rdmPlus, 0, rtmDcs, 0, 0, 25, "NN", false,
                                            false);
         },
         {"T OS01;", "T CN01001;", "T CT03;"}},
        {"kenwood minus without offset gives 600 kHz",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // Tone mode off is written out in full: each of the three tone functions gets its own
             // off command, so none stays on from an earlier setting.
             Writers::WriteRepeaterSettings(s, ccfKenwoodAscii, 0, kTs2000, rdmMinus, 0, rtmOff, 0, 0, 23, "NN", false,
                                            false);
         },
         {"T OF000600000;", "T OS2;", "T TO0;", "T CT0;", "T DQ0;"}},
        {"kenwood tone squelch, DCS unsupported",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // The receive tone of 0 takes over the 88.5 Hz transmit tone (CN09). With DCS
             // unsupported the DQ command is left out, even in its off form.
             Writers::WriteRepeaterSettings(s, ccfKenwoodAscii, 0, kTs2000, rdmSimplex, 0, rtmToneSql, 88.5, 0, 23,
                                            "NN", false, true);
         },
         {"T OS0;", "T TN09;", "T CN09;", "T TO0;", "T CT1;"}},
        {"kenwood without repeater commands: tones only",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // The shift has no command on this model, and the DCS that is asked for is ruled out
             // by the last flag, so nothing remains to be sent.
             Writers::WriteRepeaterSettings(s, ccfKenwoodAscii, 0, kTs590, rdmPlus, 600000, rtmDcs, 0, 0, 23, "NN",
                                            false, true);
         },
         {}},
        {"elecraft K4 tone",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // Cross mode is treated as a transmit tone here. The plus shift produces no command,
             // as the family has none; a split does that job.
             Writers::WriteRepeaterSettings(s, ccfElecraftAscii, 0, kK4, rdmPlus, 0, rtmCross, 100.0, 0, 23, "NN",
                                            false, false);
         },
         {"T TN13;", "T TO1;"}},
        {"elecraft K3: nothing",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             Writers::WriteRepeaterSettings(s, ccfElecraftAscii, 0, kK3, rdmPlus, 0, rtmCross, 100.0, 0, 23, "NN",
                                            false, false);
         },
         {}},
        {"icom minus with offset and tone squelch",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // The tone goes out in tenths of a hertz as BCD: 100.0 Hz is 1000, so 00 10 00, once
             // for transmit (1B 00) and once for receive (1B 01). The two other tone functions are
             // switched off before 16 43 switches tone squelch on.
             Writers::WriteRepeaterSettings(s, ccfIcomCiV, 0xA2, kIc9700, rdmMinus, 600000, rtmToneSql, 100.0, 0, 23,
                                            "NN", false, false);
         },
         {"H FE FE A2 E0 0D 00 60 00 FD end=FD", "H FE FE A2 E0 0F 11 FD end=FD",
          "H FE FE A2 E0 1B 00 00 10 00 FD end=FD", "H FE FE A2 E0 1B 01 00 10 00 FD end=FD",
          "H FE FE A2 E0 16 42 00 FD end=FD", "H FE FE A2 E0 16 4B 00 FD end=FD", "H FE FE A2 E0 16 43 01 FD end=FD"}},
        {"icom split: shift off, tones follow",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // With split in use the radio's own shift must be off (0F 10), or it would be added
             // to the split, so the plus and the 600 kHz passed here are ignored. 67.0 Hz is 670
             // tenths, sent as 00 06 70.
             Writers::WriteRepeaterSettings(s, ccfIcomCiV, 0x94, kIc9700, rdmPlus, 600000, rtmToneEnc, 67.0, 0, 23,
                                            "NN", true, false);
         },
         {"H FE FE 94 E0 0F 10 FD end=FD", "H FE FE 94 E0 1B 00 00 06 70 FD end=FD", "H FE FE 94 E0 16 43 00 FD end=FD",
          "H FE FE 94 E0 16 4B 00 FD end=FD", "H FE FE 94 E0 16 42 01 FD end=FD"}},
        {"icom dcs",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // The byte before the code holds the polarity, one digit for each direction: "RN"
             // gives 10, where "NN" would give 00.
             Writers::WriteRepeaterSettings(s, ccfIcomCiV, 0x94, kIc9700, rdmSimplex, 0, rtmDcs, 0, 0, 23, "RN", false,
                                            false);
         },
         {"H FE FE 94 E0 0F 10 FD end=FD", "H FE FE 94 E0 1B 02 10 00 23 FD end=FD", "H FE FE 94 E0 16 42 00 FD end=FD",
          "H FE FE 94 E0 16 43 00 FD end=FD", "H FE FE 94 E0 16 4B 01 FD end=FD"}},
        {"yaesu legacy plus, off",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // The command is the last of the five bytes. The offset is BCD in steps of 10 Hz:
             // 600000 / 10 = 60000, sent as 00 06 00 00. Unlike on Icom, the shift direction goes
             // out before the offset.
             Writers::WriteRepeaterSettings(s, ccfYaesuLegacy5Byte, 0, "FT-817", rdmPlus, 600000, rtmOff, 0, 0, 23,
                                            "NN", false, false);
         },
         {"H 49 00 00 00 09", "H 00 06 00 00 F9", "H 8A 00 00 00 0A"}},
        {"yaesu legacy simplex tone",
         0,
         0,
         false,
         [](IRigCommandSink* s) {
             // Simplex needs no offset frame. The tone frame carries two tones, and the missing
             // receive tone is filled with the transmit one, so 88.5 Hz appears twice as 08 85.
             Writers::WriteRepeaterSettings(s, ccfYaesuLegacy5Byte, 0, "FT-817", rdmSimplex, 0, rtmToneEnc, 88.5, 0, 23,
                                            "NN", false, false);
         },
         {"H 89 00 00 00 09", "H 08 85 08 85 0B", "H 4A 00 00 00 0A"}},
    });
}
