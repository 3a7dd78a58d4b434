/*
 * Pins the tables that link bands, modes and passbands: the usual mode for a frequency, the
 * frequency and mode recalled for a band, filter widths, band select commands per radio family,
 * and the mapping between rig and log modes. Most tests walk a table of inputs and expected
 * results, tracing the row so a failure names its input. Band and mode text is accepted in mixed
 * case and with blanks around it, which some rows check on purpose. Inputs without a match give an
 * empty result or a fixed default rather than an error.
 */
#include "Model.RigControl.Bands.h"
#include "Support.TestValues.h"

#include <gtest/gtest.h>
#include "Support.TestValues.h"

#include <cstdint>
#include "Support.TestValues.h"

using namespace Model::RigControl;

namespace {

using Support::S;

// Narrow segments sit inside wider ones, so the most specific must win: 14230000 is SSTV and
// 14286000 is AM, while 14300000 gets the general USB entry of 20 m.
TEST(RigBands, ConventionBySegment)
{
    const struct
    {
        std::int64_t Hz;
        // Band name and segment name joined by a colon. The number in names like DATA2 tells
        // segments of one band apart and does not appear in ShortTag.
        const char* Key;
        TBandConventionCategory Category;
        const char* Mode;
        const char* Tag;
        // Set per segment and not simply by mode: PKTUSB has 2800 on 20 m but 2400 on 630 m, and
        // USB has 2800 on 60 m but 2400 on 20 m.
        std::int32_t Passband;
    } cases[] = {
        {14074000, "20m:DATA", bccData, "PKTUSB", "DATA", 2800},
        {14069999, "20m:CW1", bccCw, "CW", "CW", 500},
        {14230000, "20m:SSTV", bccSstv, "USB", "SSTV", 2800},
        {14286000, "20m:AM", bccAm, "AM", "AM", 6000},
        {14300000, "20m:USB", bccVoiceUsb, "USB", "USB", 2400},
        {14350000, "20m:USB", bccVoiceUsb, "USB", "USB", 2400},
        {144390000, "2m:APRS", bccData, "FM", "DATA", 12000},
        {144174000, "2m:DATA2", bccData, "PKTUSB", "DATA", 2800},
        {144200000, "2m:USB", bccVoiceUsb, "USB", "USB", 2400},
        {146520000, "2m:FM", bccFm, "FM", "FM", 12000},
        {432175000, "70cm:DATA", bccData, "PKTUSB", "DATA", 2800},
        {432050000, "70cm:CW", bccCw, "CW", "CW", 500},
        {432300000, "70cm:USB", bccVoiceUsb, "USB", "USB", 2400},
        {446000000, "70cm:FM", bccFm, "FM", "FM", 12000},
        {5407000, "60m:USB", bccVoiceUsb, "USB", "USB", 2800},
        {222100000, "1.25m:USB", bccVoiceUsb, "USB", "USB", 2400},
        {1885000, "160m:AM", bccAm, "AM", "AM", 6000},
        {1843000, "160m:LSB", bccVoiceLsb, "LSB", "LSB", 2400},
        {2000000, "160m:LSB", bccVoiceLsb, "LSB", "LSB", 2400},
        {3845000, "80m:SSTV", bccSstv, "LSB", "SSTV", 2800},
        {3885000, "80m:AM", bccAm, "AM", "AM", 6000},
        {3700000, "80m:LSB", bccVoiceLsb, "LSB", "LSB", 2400},
        {7074000, "40m:DATA2", bccData, "PKTUSB", "DATA", 2800},
        {7171000, "40m:SSTV", bccSstv, "LSB", "SSTV", 2800},
        {7290000, "40m:AM", bccAm, "AM", "AM", 6000},
        {7200000, "40m:LSB", bccVoiceLsb, "LSB", "LSB", 2400},
        {10136000, "30m:DATA", bccData, "PKTUSB", "DATA", 2800},
        {21340000, "15m:SSTV", bccSstv, "USB", "SSTV", 2800},
        {28680000, "10m:SSTV", bccSstv, "USB", "SSTV", 2800},
        {29600000, "10m:FM", bccFm, "FM", "FM", 12000},
        {50680000, "6m:SSTV", bccSstv, "USB", "SSTV", 2800},
        {135700, "2200m:CW", bccCw, "CW", "CW", 500},
        {475000, "630m:DATA", bccData, "PKTUSB", "DATA", 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Hz);
        const TBandModeConvention conv = GetBandModeConvention(c.Hz);
        EXPECT_TRUE(conv.Matched);
        EXPECT_EQ(S(conv.SegmentKey), c.Key);
        // The expected band is cut from the key, "20m:DATA" giving "20m", which also proves that
        // the two fields agree.
        EXPECT_EQ(S(conv.BandName), S(QString::fromUtf8(c.Key).section(u':', 0, 0)));
        EXPECT_EQ(conv.Category, c.Category);
        EXPECT_EQ(S(conv.RigMode), c.Mode);
        EXPECT_EQ(S(conv.ShortTag), c.Tag);
        EXPECT_EQ(conv.PassbandHz, c.Passband);
    }
    EXPECT_EQ(S(GetBandModeConvention(14074000).Description), "20m FT8 / FT4 / PSK / JS8 Data");
    // The description is free text: this frequency has the key 80m:LSB and yet is described as
    // 75m, so a band must not be parsed out of it.
    EXPECT_EQ(S(GetBandModeConvention(3700000).Description), "75m Phone (LSB)");
}

TEST(RigBands, OutsideEverySegmentIsUnmatched)
{
    // Several values lie one hertz beyond an edge: 135699 misses the segment that starts at
    // 135700, and 10150001 and 148000001 are just past a band top. Zero and negative values are
    // plain misses too.
    const std::int64_t outside[] = {0, -14074000, 5408000, 70200000, 1296000000, 135699, 137801, 148000001, 10150001};
    for (const std::int64_t hz : outside) {
        SCOPED_TRACE(hz);
        // A miss leaves all fields empty, zero or bccNone. Callers should test Matched before
        // using the mode, because an empty mode text means USB to other functions here.
        const TBandModeConvention conv = GetBandModeConvention(hz);
        EXPECT_FALSE(conv.Matched);
        EXPECT_TRUE(conv.BandName.isEmpty());
        EXPECT_TRUE(conv.SegmentKey.isEmpty());
        EXPECT_TRUE(conv.RigMode.isEmpty());
        EXPECT_TRUE(conv.ShortTag.isEmpty());
        EXPECT_TRUE(conv.Description.isEmpty());
        EXPECT_EQ(conv.Category, bccNone);
        EXPECT_EQ(conv.PassbandHz, 0);
    }
}

TEST(RigBands, MakeConventionFillsMissingPassband)
{
    // A passband of zero or less is replaced by the mode's normal width, 3000 for PKTUSB. The
    // segment tables give 2800 themselves, so that value is not the fallback.
    const TBandModeConvention conv =
        MakeBandModeConvention(QStringLiteral("40m"), QStringLiteral("DATA2"), bccData, QStringLiteral("PKTUSB"),
                               QStringLiteral("DATA"), QStringLiteral("d"), 0);
    EXPECT_TRUE(conv.Matched);
    EXPECT_EQ(S(conv.SegmentKey), "40m:DATA2");
    EXPECT_EQ(conv.PassbandHz, 3000);
    EXPECT_EQ(MakeBandModeConvention({}, {}, bccCw, QStringLiteral("cw"), {}, {}, -1).PassbandHz, 500);
    // A positive width is kept as given, even where it differs from the mode's normal 500.
    EXPECT_EQ(MakeBandModeConvention({}, {}, bccCw, QStringLiteral("CW"), {}, {}, 700).PassbandHz, 700);
}

TEST(RigBands, BandRecallDefaults)
{
    // The last rows show the fallback: a band without an entry, an empty name and "GEN" all recall
    // 14074000 in USB. A new band without its own entry would therefore silently jump to 20 m.
    const struct
    {
        const char* Band;
        std::int64_t Hz;
        const char* Mode;
    } cases[] = {
        {"160m", 1900000, "LSB"},    {"80m", 3850000, "LSB"},    {"60m", 5357000, "USB"},   {"40m", 7185000, "LSB"},
        {"30m", 10136000, "PKTUSB"}, {"20m", 14225000, "USB"},   {"17m", 18130000, "USB"},  {"15m", 21285000, "USB"},
        {"12m", 24950000, "USB"},    {"10m", 28400000, "USB"},   {"6m", 50125000, "USB"},   {"2m", 146520000, "FM"},
        {"70cm", 446000000, "FM"},   {" 20M ", 14225000, "USB"}, {"70CM", 446000000, "FM"}, {"1.25m", 14074000, "USB"},
        {"", 14074000, "USB"},       {"GEN", 14074000, "USB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Band);
        // Preset with a value no row expects, so the check fails if the mode is left unwritten.
        QString mode = QStringLiteral("stale");
        EXPECT_EQ(BandDefaultFreqAndMode(QString::fromUtf8(c.Band), mode), c.Hz);
        EXPECT_EQ(S(mode), c.Mode);
    }
}

TEST(RigBands, PassbandsAndNearestPreset)
{
    // An empty mode gets the same widths as USB and LSB.
    const struct
    {
        const char* Mode;
        std::int32_t Wide, Normal, Narrow;
    } passbands[] = {
        {"CW", 1200, 500, 250},        {"cwr", 1200, 500, 250},   {"RTTY", 2400, 500, 350},
        {"PKTLSB", 2400, 500, 350},    {"AM", 9000, 6000, 4000},  {"FM", 15000, 12000, 8000},
        {" pktusb", 3600, 3000, 1800}, {"USB", 3000, 2400, 1800}, {"LSB", 3000, 2400, 1800},
        {"", 3000, 2400, 1800},
    };
    for (const auto& c : passbands) {
        SCOPED_TRACE(c.Mode);
        const QString mode = QString::fromUtf8(c.Mode);
        EXPECT_EQ(DefaultPassbandHz(mode, rfpWide), c.Wide);
        EXPECT_EQ(DefaultPassbandHz(mode, rfpNormal), c.Normal);
        EXPECT_EQ(DefaultPassbandHz(mode, rfpNarrow), c.Narrow);
        // A preset outside the enum is read as normal, so a bad stored value still gives a usable
        // width.
        EXPECT_EQ(DefaultPassbandHz(mode, TRigFilterPreset(9)), c.Normal);
    }

    // The nearest width wins, and a tie goes to the preset away from normal: 2700 gives wide and
    // 2100 gives narrow. For CW, 900 is 300 from wide and 400 from normal, so wide. Zero and
    // negative widths do not take part and mean normal, although narrow would be closest.
    const struct
    {
        const char* Mode;
        std::int32_t Hz;
        TRigFilterPreset Preset;
    } presets[] = {
        {"USB", 2700, rfpWide},   // wide and normal both 300 Hz away
        {"USB", 2100, rfpNarrow}, // narrow and normal both 300 Hz away
        {"USB", 2300, rfpNormal}, {"USB", 0, rfpNormal},   {"USB", -100, rfpNormal},
        {"USB", 9000, rfpWide},   {"USB", 100, rfpNarrow}, {"CW", 500, rfpNormal},
        {"CW", 300, rfpNarrow},   {"CW", 900, rfpWide},    {"FM", 12000, rfpNormal},
    };
    for (const auto& c : presets) {
        SCOPED_TRACE(testing::Message() << c.Mode << " " << c.Hz);
        EXPECT_EQ(FilterPresetForPassband(QString::fromUtf8(c.Mode), c.Hz), c.Preset);
    }
}

// Builds the text that switches a radio's band. Both the family and the model matter, since models
// of one family differ in numbering, digit count and the bands they have.
TEST(RigBands, BandSelectCommands)
{
    const struct
    {
        TCustomCatFamily Family;
        const char* Model;
        const char* Band;
        // Empty means that there is nothing to send, which covers unknown bands, bands the model
        // lacks, families without such a command and a family value outside the enum.
        const char* Command;
    } cases[] = {
        {ccfYaesuNewCat, "FTDX10", "20m", "BS05;"},
        {ccfYaesuNewCat, "FTDX10", "160m", "BS00;"},
        {ccfYaesuNewCat, "FTDX10", "6m", "BS10;"},
        {ccfYaesuNewCat, "FTDX10", "2m", ""},
        {ccfYaesuNewCat, "FT-991A", "2m", "BS15;"},
        {ccfYaesuNewCat, "ft-991a", "70CM", "BS16;"},
        {ccfYaesuNewCat, "FT-991A", "60m", "BS02;"},
        {ccfKenwoodAscii, "TS-890S", "20m", "BD005;"},
        {ccfKenwoodAscii, "TS-990S", "6m", "BD010;"},
        {ccfKenwoodAscii, "TS-890S", "2m", ""},
        {ccfKenwoodAscii, "TS-590SG", "20m", "BD04;"},
        {ccfKenwoodAscii, "TS-590SG", "40m", "BD02;"},
        {ccfKenwoodAscii, "TS-590SG", "60m", ""},
        {ccfKenwoodAscii, "TS-590SG", "6m", "BD09;"},
        {ccfKenwoodAscii, "TS-480", "20m", ""},
        {ccfElecraftAscii, "K3", "20m", "BN05;"},
        {ccfElecraftAscii, "KX3", " 10M ", "BN09;"},
        {ccfElecraftAscii, "KX3", "70cm", ""},
        {ccfIcomCiV, "IC-7300", "20m", ""},
        {ccfYaesuLegacy5Byte, "FT-817", "20m", ""},
        {ccfNone, "FTDX10", "20m", ""},
        {ccfYaesuNewCat, "FTDX10", "", ""},
        {ccfYaesuNewCat, "FTDX10", "GEN", ""},
        {ccfYaesuNewCat, "FTDX10", "11m", ""},
        {TCustomCatFamily(99), "FTDX10", "20m", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Model << " " << c.Band);
        EXPECT_EQ(S(BuildBandSelectCommand(c.Family, QString::fromUtf8(c.Model), QString::fromUtf8(c.Band))),
                  c.Command);
    }
}

TEST(RigBands, LogModeMapping)
{
    // Data modes map by sideband: upper becomes FT8 and lower becomes RTTY. Blank text becomes
    // SSB, and plain modes pass through trimmed.
    const struct
    {
        const char* Rig;
        const char* Log;
    } toLog[] = {
        {"pktusb", "FT8"}, {"DIGU", "FT8"},  {"PKTLSB", "RTTY"}, {"digl", "RTTY"}, {"PKTFM", "FM"},
        {"CWR", "CW"},     {" usb ", "USB"}, {"AM", "AM"},       {"", "SSB"},      {"   ", "SSB"},
    };
    for (const auto& c : toLog) {
        SCOPED_TRACE(c.Rig);
        EXPECT_EQ(S(RigModeToLogMode(QString::fromUtf8(c.Rig))), c.Log);
    }

    // SSB turns from LSB to USB at exactly 10000000, and 60 m is an exception that gives USB at
    // 5300000 but no longer at 5500001. Digital voice modes follow the same rule. Frequency 0
    // means unknown and gives USB.
    const struct
    {
        const char* Log;
        std::int64_t Hz;
        const char* Rig;
    } toRig[] = {
        {"SSB", 5358500, "USB"},     {"SSB", 7100000, "LSB"},
        {"SSB", 0, "USB"},           {"ssb", 10000000, "USB"},
        {"SSB", 9999999, "LSB"},     {"SSB", 5300000, "USB"},
        {"SSB", 5500001, "LSB"},     {"DIGITALVOICE", 3700000, "LSB"},
        {"FreeDV", 14236000, "USB"}, {"RADEV1", 7177000, "LSB"},
        {"FT8", 7074000, "PKTUSB"},  {"js8", 0, "PKTUSB"},
        {"PSK31", 0, "PKTUSB"},      {"WSPR", 0, "PKTUSB"},
        {"DIGITAL", 0, "PKTUSB"},    {"cw", 0, "CW"},
        {"PKTLSB", 0, "PKTLSB"},     {"RTTY", 0, "RTTY"},
        {"JT65", 7076000, "USB"},    {"", 7100000, "USB"},
    };
    // The two mappings are not inverses: PKTLSB is logged as RTTY, but RTTY comes back as RTTY.
    // Empty text gives USB even at 7100000, where "SSB" would give LSB, and JT65 is not in the
    // data list, so it gives USB as well.
    for (const auto& c : toRig) {
        SCOPED_TRACE(testing::Message() << c.Log << " " << c.Hz);
        EXPECT_EQ(S(LogModeToRigMode(QString::fromUtf8(c.Log), c.Hz)), c.Rig);
    }
}

} // namespace
