/*
 * Pins the tone and repeater helpers to fixed pairs of input and result: texts, offsets, transmit
 * frequencies, tone and code tables, and the byte frames for Icom and older Yaesu radios. The
 * tests walk local tables, and SCOPED_TRACE names the row at fault; EXPECT lets the remaining rows
 * run after a mismatch. The Icom rows feed the encoder's bytes straight into the decoder, so they
 * fix both the wire format and the value left after rounding and clamping. Yaesu frames are only
 * built, not decoded. The tests share no state and can run in any order.
 */
#include "Model.RigControl.Tones.h"
#include "Support.TestValues.h"

#include <gtest/gtest.h>
#include "Support.TestValues.h"

#include <cmath>
#include "Support.TestValues.h"
#include <cstdint>
#include "Support.TestValues.h"
#include <vector>
#include "Support.TestValues.h"

using namespace Model::RigControl;

namespace {

using Support::S;

// Widens the bytes to int, so they compare with plain number lists and gtest prints them as
// numbers instead of characters. N is deduced, which lets the three-byte Icom and five-byte Yaesu
// arrays share it.
template <std::size_t N> std::vector<int> Bytes(const std::array<std::uint8_t, N>& AArray)
{
    return std::vector<int>(AArray.begin(), AArray.end());
}

// Covers the texts shown to the user and the forgiving parsers that read such texts back. Input
// they do not recognise gives the neutral value, simplex or NN, and not an error.
TEST(RigTones, DuplexToneAndPolarityTexts)
{
    EXPECT_EQ(S(DuplexModeToText(rdmSimplex)), "SIMPLEX");
    EXPECT_EQ(S(DuplexModeToText(rdmMinus)), "-");
    EXPECT_EQ(S(DuplexModeToText(rdmPlus)), "+");
    EXPECT_EQ(S(DuplexModeToText(rdmSplitTx)), "SPLIT");
    // A value outside the named modes must still give a usable text.
    EXPECT_EQ(S(DuplexModeToText(TRigDuplexMode(9))), "SIMPLEX");

    // Case, outer blanks and the side the sign stands on do not matter, but the whole word must
    // match: "SPLITX" is not split, and "DUP" without a sign or "--" falls back to simplex.
    const struct
    {
        const char* Text;
        TRigDuplexMode Mode;
    } duplex[] = {
        {"-", rdmMinus},       {"DUP-", rdmMinus},  {"-dup", rdmMinus},     {" minus ", rdmMinus},   {"RPT-", rdmMinus},
        {"+", rdmPlus},        {"dup+", rdmPlus},   {"+DUP", rdmPlus},      {"Plus", rdmPlus},       {"rpt+", rdmPlus},
        {"SPLIT", rdmSplitTx}, {"spl", rdmSplitTx}, {"SPLITX", rdmSimplex}, {"SIMPLEX", rdmSimplex}, {"", rdmSimplex},
        {"DUP", rdmSimplex},   {"--", rdmSimplex},
    };
    for (const auto& c : duplex) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseDuplexMode(QString::fromUtf8(c.Text)), c.Mode);
    }

    EXPECT_EQ(S(ToneModeToText(rtmOff)), "Off");
    EXPECT_EQ(S(ToneModeToText(rtmToneEnc)), "Tone (ENC)");
    EXPECT_EQ(S(ToneModeToText(rtmToneSql)), "TSQL (ENC+DEC)");
    EXPECT_EQ(S(ToneModeToText(rtmDcs)), "DCS (DTCS)");
    EXPECT_EQ(S(ToneModeToText(rtmCross)), "Cross Tone");
    EXPECT_EQ(S(ToneModeToText(TRigToneMode(-3))), "Off");

    // A lone "I", "r" or "inv" stands for both directions and becomes "RR". Empty, single "N" and
    // unknown texts become "NN".
    const struct
    {
        const char* Text;
        const char* Polarity;
    } polarity[] = {
        {"NN", "NN"}, {"nr", "NR"},  {" RN ", "RN"}, {"RR", "RR"}, {"I", "RR"},
        {"r", "RR"},  {"inv", "RR"}, {"", "NN"},     {"N", "NN"},  {"XY", "NN"},
    };
    for (const auto& c : polarity) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(S(NormalizeDcsPolarity(QString::fromUtf8(c.Text))), c.Polarity);
    }
}

// Follows the offset from the band's default, through the check for a standard value, to the
// resulting transmit frequency.
TEST(RigTones, RepeaterOffsetsAndTransmitFrequency)
{
    // Several rows sit at the edge of a range: 29000000 still gets 100 kHz while 29700001 gets 0,
    // and 51999999 gets 500 kHz while 53000000 gets 1 MHz. A result of 0 means that no default is
    // known, as for zero and negative frequencies.
    const struct
    {
        std::int64_t Hz, Offset;
    } offsets[] = {
        {29620000, 100000},     {29000000, 100000},    {29700001, 0},
        {51500000, 500000},     {51999999, 500000},    {53000000, 1000000},
        {50000000, 1000000},    {146940000, 600000},   {223500000, 1600000},
        {442000000, 5000000},   {915000000, 25000000}, {927500000, 12000000},
        {1282000000, 20000000}, {28500000, 0},         {0, 0},
        {-146940000, 0},
    };
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.Hz);
        EXPECT_EQ(DefaultRepeaterOffsetHz(c.Hz), c.Offset);
    }

    // The comparison allows a small error: 500 Hz off 600 kHz in either direction passes, 1000 Hz
    // does not. An offset of 0 counts as standard.
    EXPECT_TRUE(IsStandardRepeaterOffset(146940000, 600500));
    EXPECT_FALSE(IsStandardRepeaterOffset(146940000, 601000));
    EXPECT_TRUE(IsStandardRepeaterOffset(146940000, 599500));
    EXPECT_TRUE(IsStandardRepeaterOffset(146940000, 0));
    EXPECT_TRUE(IsStandardRepeaterOffset(28500000, 0));
    EXPECT_FALSE(IsStandardRepeaterOffset(28500000, 100000));
    // Where the band has no default the tolerance does not apply, and even 1 Hz is refused.
    EXPECT_FALSE(IsStandardRepeaterOffset(28500000, 1));

    // Offset 0 means the band's default: 146.94 MHz minus 600 kHz gives 146.34 MHz, while an
    // explicit 1 MHz gives 145.94 MHz. Split uses the split frequency, or the receive frequency
    // when that is 0. Simplex and unknown modes ignore both offset and split frequency. A receive
    // frequency of 0 or less gives 0.
    const struct
    {
        std::int64_t Rx, Offset;
        TRigDuplexMode Duplex;
        std::int64_t Split, Tx;
    } tx[] = {
        {146940000, 0, rdmMinus, 0, 146340000},
        {146940000, 0, rdmPlus, 0, 147540000},
        {146940000, 1000000, rdmMinus, 0, 145940000},
        {300000, 600000, rdmMinus, 0, 0},     // never below 0
        {28500000, 0, rdmMinus, 0, 28500000}, // no standard offset on this band
        {146940000, 0, rdmSplitTx, 0, 146940000},
        {146940000, 0, rdmSplitTx, 147000000, 147000000},
        {146940000, 600000, rdmSimplex, 147000000, 146940000},
        {146940000, 600000, TRigDuplexMode(7), 0, 146940000},
        {0, 600000, rdmPlus, 0, 0},
        {-5, 600000, rdmPlus, 0, 0},
    };
    for (const auto& c : tx) {
        SCOPED_TRACE(testing::Message() << c.Rx << " " << c.Offset << " " << c.Duplex);
        EXPECT_EQ(RepeaterTxFreqHz(c.Rx, c.Offset, c.Duplex, c.Split), c.Tx);
    }
}

// Checks the short display texts, from the single badge and code up to the line that combines
// them.
TEST(RigTones, BadgesAndSummaries)
{
    // Below 1 MHz the offset is cut to whole kHz, so 999999 shows 999k and not 1M. From 1 MHz on
    // it has at most one decimal, and 1.25 is an exact tie in binary, hence 1.2M. Zero or a
    // negative offset leaves the bare sign; simplex and split give no badge.
    const struct
    {
        std::int64_t Offset;
        TRigDuplexMode Duplex;
        const char* Badge;
    } badges[] = {
        {600000, rdmMinus, "DUP- 600k"}, {1600000, rdmPlus, "DUP+ 1.6M"},
        {5000000, rdmMinus, "DUP- 5M"},  {0, rdmPlus, "DUP+"},
        {-5, rdmMinus, "DUP-"},          {999999, rdmPlus, "DUP+ 999k"},
        {1250000, rdmPlus, "DUP+ 1.2M"}, // halves to even
        {1000000, rdmMinus, "DUP- 1M"},  {600000, rdmSimplex, ""},
        {600000, rdmSplitTx, ""},
    };
    for (const auto& c : badges) {
        SCOPED_TRACE(c.Badge);
        EXPECT_EQ(S(FormatDuplexBadge(c.Offset, c.Duplex)), c.Badge);
    }

    // The code is first moved to the nearest standard one, so 24 and 0 show 023 and 999 shows 754.
    // NN shortens to N and RR to I; mixed polarities keep both letters.
    const struct
    {
        std::int32_t Code;
        const char* Polarity;
        const char* Text;
    } dcs[] = {
        {23, "NN", "D023N"},   {754, "RR", "D754I"}, {131, "NR", "D131NR"}, {131, "rn", "D131RN"},
        {754, "inv", "D754I"}, {24, "", "D023N"},    {0, "NN", "D023N"},    {999, "NN", "D754N"},
    };
    for (const auto& c : dcs) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(S(FormatDcsCodeText(c.Code, QString::fromUtf8(c.Polarity))), c.Text);
    }

    // The long form joins its parts with a bullet, the compact one with a blank. TSQL names both
    // tones only if they differ: 100 and 100.1 count as equal, 100 and 123 do not. A missing
    // receive tone follows the transmit tone, as in 67.0/67.0, and with neither set 100.0 is used.
    // Simplex drops the badge even when an offset is given.
    const struct
    {
        TRigDuplexMode Duplex;
        std::int64_t Offset;
        TRigToneMode Tone;
        double Tx, Rx;
        std::int32_t Code;
        const char* Polarity;
        bool Compact;
        const char* Text;
    } summaries[] = {
        {rdmMinus, 600000, rtmToneEnc, 88.5, 0, 23, "NN", false, "DUP- 600k \u2022 TONE 88.5"},
        {rdmMinus, 600000, rtmToneEnc, 88.5, 0, 23, "NN", true, "DUP- 600k T 88.5"},
        {rdmPlus, 0, rtmDcs, 0, 0, 23, "NN", false, "DUP+ \u2022 D023N"},
        {rdmSimplex, 600000, rtmToneSql, 100, 100.1, 23, "NN", false, "TSQL 100.0"},
        {rdmSimplex, 0, rtmToneSql, 100, 123, 23, "NN", false, "TSQL 100.0/123.0"},
        {rdmSimplex, 0, rtmToneSql, 0, 0, 23, "NN", true, "TSQL 100.0"},
        {rdmPlus, 5000000, rtmCross, 67, 0, 23, "NN", true, "DUP+ 5M X-TONE 67.0/67.0"},
        {rdmMinus, 600000, rtmOff, 88.5, 0, 23, "NN", false, "DUP- 600k"},
        {rdmSplitTx, 600000, rtmOff, 88.5, 0, 23, "NN", false, ""},
        {rdmSimplex, 0, rtmOff, 0, 0, 0, "", true, ""},
        {rdmSimplex, 0, TRigToneMode(17), 88.5, 0, 23, "NN", false, ""},
    };
    for (const auto& c : summaries) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(S(FormatRepeaterSummary(c.Duplex, c.Offset, c.Tone, c.Tx, c.Rx, c.Code, QString::fromUtf8(c.Polarity),
                                          c.Compact)),
                  c.Text);
    }
}

// Checks the lookups in both directions: a value to its nearest entry, and an index back to its
// value with the index held inside the table.
TEST(RigTones, ToneAndCodeTables)
{
    // Zero, negative and NaN inputs give index 12, the 100.0 Hz tone, whereas a small positive
    // value such as 1 goes to the nearest entry, index 0.
    const struct
    {
        double Hz;
        int Index;
    } ctcss[] = {{88.0, 8},
                 {88.5, 8},
                 {300, 49},
                 {0, 12},
                 {-5, 12},
                 {NAN, 12},
                 {1, 0},
                 {67.0, 0},
                 {254.1, 49},
                 // 158.25 lies between 156.7 and 159.8 at equal distance: the lower index wins.
                 {158.25, 25}};
    for (const auto& c : ctcss) {
        SCOPED_TRACE(c.Hz);
        EXPECT_EQ(CtcssToneIndex(c.Hz), c.Index);
    }
    EXPECT_DOUBLE_EQ(CtcssToneAt(0), 67.0);
    EXPECT_DOUBLE_EQ(CtcssToneAt(12), 100.0);
    EXPECT_DOUBLE_EQ(CtcssToneAt(26), 159.8);
    EXPECT_DOUBLE_EQ(CtcssToneAt(49), 254.1);
    // Indexes past either end give the first or last tone instead of reading outside the table of
    // 50.
    EXPECT_DOUBLE_EQ(CtcssToneAt(-1), 67.0);
    EXPECT_DOUBLE_EQ(CtcssToneAt(50), 254.1);

    // Kenwood numbers start at 1, so 100 Hz is 13 here and index 12 above. Adding one to a
    // CtcssToneIndex result does not work in general: 254.1 is index 49 there but number 42 here.
    EXPECT_EQ(KenwoodToneNumber(0), 13);
    EXPECT_EQ(KenwoodToneNumber(100), 13);
    EXPECT_EQ(KenwoodToneNumber(67), 1);
    // The distances are 2.4 Hz up to 162.2 and 3.1 Hz down to 156.7.
    EXPECT_EQ(KenwoodToneNumber(159.8), 27); // not a Kenwood tone: 162.2 is nearer than 156.7
    EXPECT_EQ(KenwoodToneNumber(254.1), 42);
    EXPECT_DOUBLE_EQ(KenwoodToneAt(1), 67.0);
    EXPECT_DOUBLE_EQ(KenwoodToneAt(27), 162.2);
    EXPECT_DOUBLE_EQ(KenwoodToneAt(0), 67.0);
    EXPECT_DOUBLE_EQ(KenwoodToneAt(43), 254.1);

    // Codes are compared as ordinary decimal numbers. 24 is equally far from 23 and 25 and takes
    // the lower index, as with the tones; values beyond the ends stop at 0 or 103.
    const struct
    {
        std::int32_t Code;
        int Index;
    } codes[] = {{23, 0}, {24, 0}, {25, 1}, {0, 0}, {-1, 0}, {754, 103}, {9999, 103}, {115, 17}, {100, 16}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(DcsCodeIndex(c.Code), c.Index);
    }
    EXPECT_EQ(DcsCodeAt(0), 23);
    EXPECT_EQ(DcsCodeAt(51), 306);
    EXPECT_EQ(DcsCodeAt(103), 754);
    EXPECT_EQ(DcsCodeAt(-4), 23);
    EXPECT_EQ(DcsCodeAt(104), 754);
}

// Encodes a value, checks the exact bytes and decodes them again. Decoded differs from the input
// where the format rounds, clamps or replaces it.
TEST(RigTones, IcomCivEncodings)
{
    // Three BCD bytes in steps of 100 Hz, lowest pair first: 1600000 becomes 016000 and is sent as
    // 00 60 01. Digits below 100 Hz are lost, so 123456 comes back as 123400.
    const struct
    {
        std::int64_t Hz;
        std::vector<int> Bytes;
        std::int64_t Decoded;
    } offsets[] = {
        {600000, {0x00, 0x60, 0x00}, 600000},     {5000000, {0x00, 0x00, 0x05}, 5000000},
        {1600000, {0x00, 0x60, 0x01}, 1600000},   {123456, {0x34, 0x12, 0x00}, 123400},
        {99999999, {0x99, 0x99, 0x99}, 99999900}, {500000000, {0x99, 0x99, 0x99}, 99999900}, // clamped
        {-600000, {0x00, 0x00, 0x00}, 0},
    };
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.Hz);
        const TCivBytes b = EncodeCivOffsetBcd(c.Hz);
        EXPECT_EQ(Bytes(b), c.Bytes);
        EXPECT_EQ(DecodeCivOffsetBcd(b[0], b[1], b[2]), c.Decoded);
    }

    // Tones are in tenths of a hertz with the highest pair first, the reverse of the offsets: 88.5
    // becomes 000885. A tone that is too high is held at 260.0, while 50 and NaN become 100.0.
    const struct
    {
        double Hz;
        std::vector<int> Bytes;
        double Decoded;
    } tones[] = {
        {88.5, {0x00, 0x08, 0x85}, 88.5}, {50, {0x00, 0x10, 0x00}, 100.0},  {254.1, {0x00, 0x25, 0x41}, 254.1},
        {67.0, {0x00, 0x06, 0x70}, 67.0}, {300, {0x00, 0x26, 0x00}, 260.0}, {NAN, {0x00, 0x10, 0x00}, 100.0},
    };
    for (const auto& c : tones) {
        SCOPED_TRACE(c.Hz);
        const TCivBytes b = EncodeCivToneBcd(c.Hz);
        EXPECT_EQ(Bytes(b), c.Bytes);
        EXPECT_NEAR(DecodeCivToneBcd(b[0], b[1], b[2]), c.Decoded, 1e-9);
    }
    // The decoder does not clamp like the encoder: both 300.0 and 50.0 Hz on the wire are replaced
    // by 100.0.
    EXPECT_DOUBLE_EQ(DecodeCivToneBcd(0x00, 0x30, 0x00), 100.0);
    EXPECT_DOUBLE_EQ(DecodeCivToneBcd(0x00, 0x05, 0x00), 100.0);

    // The first byte holds the polarity, one digit per letter with 1 for R, so "RN" is 10 and "NR"
    // is 01. The code follows as four BCD digits: 754 is 07 54.
    const struct
    {
        std::int32_t Code;
        const char* Polarity;
        std::vector<int> Bytes;
        std::int32_t DecodedCode;
        const char* DecodedPolarity;
    } dcs[] = {
        {754, "RR", {0x11, 0x07, 0x54}, 754, "RR"}, {23, "NN", {0x00, 0x00, 0x23}, 23, "NN"},
        {131, "NR", {0x01, 0x01, 0x31}, 131, "NR"}, {131, "RN", {0x10, 0x01, 0x31}, 131, "RN"},
        {24, "inv", {0x11, 0x00, 0x23}, 23, "RR"},  {0, "", {0x00, 0x00, 0x23}, 23, "NN"},
    };
    for (const auto& c : dcs) {
        SCOPED_TRACE(c.Code);
        const TCivBytes b = EncodeCivDcsBcd(c.Code, QString::fromUtf8(c.Polarity));
        EXPECT_EQ(Bytes(b), c.Bytes);
        // Starts at a value that is no code, so a decoder that returned the result but left the
        // output argument alone would be noticed.
        std::int32_t code = -1;
        QString polarity;
        EXPECT_EQ(DecodeCivDcsBcd(b[0], b[1], b[2], code, polarity), c.DecodedCode);
        EXPECT_EQ(code, c.DecodedCode);
        EXPECT_EQ(S(polarity), c.DecodedPolarity);
    }
    // A code that is not standard decodes to the nearest one; an unknown polarity byte to NN.
    std::int32_t code = 0;
    QString polarity;
    // The code bytes read as 133, one away from 132.
    EXPECT_EQ(DecodeCivDcsBcd(0x22, 0x01, 0x33, code, polarity), 132);
    EXPECT_EQ(S(polarity), "NN");
}

// These frames have five bytes: four of data, then the command.
TEST(RigTones, YaesuLegacyFrames)
{
    // Transmit and receive tones take two BCD bytes each, in tenths of a hertz: 88.5 is 08 85. A
    // transmit tone of 0 becomes 100.0. The upper limit is 254.1, not the 260.0 of the Icom
    // encoding.
    const struct
    {
        double Tx, Rx;
        std::vector<int> Bytes;
    } ctcss[] = {
        {88.5, 88.5, {0x08, 0x85, 0x08, 0x85, 0x0B}},
        {0, 0, {0x10, 0x00, 0x10, 0x00, 0x0B}},
        {88.5, 0, {0x08, 0x85, 0x08, 0x85, 0x0B}}, // receive follows transmit
        {254.1, 67.0, {0x25, 0x41, 0x06, 0x70, 0x0B}},
        {300, 61, {0x25, 0x41, 0x06, 0x70, 0x0B}}, // clamped to 67.0..254.1
    };
    for (const auto& c : ctcss) {
        SCOPED_TRACE(testing::Message() << c.Tx << "/" << c.Rx);
        EXPECT_EQ(Bytes(BuildYaesuLegacyCtcssFrame(c.Tx, c.Rx)), c.Bytes);
    }

    // Eight BCD digits in steps of 10 Hz, highest first: 600000 becomes 00060000. 123456789 loses
    // its last digit, 2000000000 would need nine digits and is held at 99999999, and a negative
    // offset becomes 0.
    const struct
    {
        std::int64_t Hz;
        std::vector<int> Bytes;
    } offsets[] = {
        {600000, {0x00, 0x06, 0x00, 0x00, 0xF9}},    {5000000, {0x00, 0x50, 0x00, 0x00, 0xF9}},
        {123456789, {0x12, 0x34, 0x56, 0x78, 0xF9}}, {2000000000, {0x99, 0x99, 0x99, 0x99, 0xF9}},
        {-10, {0x00, 0x00, 0x00, 0x00, 0xF9}},
    };
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.Hz);
        EXPECT_EQ(Bytes(BuildYaesuLegacyOffsetFrame(c.Hz)), c.Bytes);
    }

    // The code is written twice as four digits, and 0 is replaced by 23, the lowest standard code.
    EXPECT_EQ(Bytes(BuildYaesuLegacyDcsFrame(23)), (std::vector<int>{0x00, 0x23, 0x00, 0x23, 0x0C}));
    EXPECT_EQ(Bytes(BuildYaesuLegacyDcsFrame(754)), (std::vector<int>{0x07, 0x54, 0x07, 0x54, 0x0C}));
    EXPECT_EQ(Bytes(BuildYaesuLegacyDcsFrame(0)), (std::vector<int>{0x00, 0x23, 0x00, 0x23, 0x0C}));
}

} // namespace
