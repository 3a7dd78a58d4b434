/*
 * Pins what is derived from a rig's model name (CAT family, baud rate, CI-V address, rated power
 * and class flags) and how mode names translate to parameter bits and Yaesu mode codes. Each
 * table-driven test walks rows of inputs and literal expected results, turns the C strings into
 * QString and compares what the functions return. SCOPED_TRACE adds the current row to a failure,
 * because the assertion sits in a loop and its source line alone would not say which row broke.
 * Where rules can overlap, the rows fix which one wins.
 */
#include "Model.RigControl.Families.h"
#include "Support.TestValues.h"

#include <gtest/gtest.h>
#include "Support.TestValues.h"

#include <cmath>
#include "Support.TestValues.h"
#include <cstdint>
#include "Support.TestValues.h"

using namespace Model::RigControl;

namespace {

using Support::S;

// One row per model: everything the program derives from the name alone.
struct TModelCase
{
    const char* Model;
    TCustomCatFamily Family;
    std::int32_t Baud;
    // Checked for non-Icom rows too: a name without an address of its own must come back as 0x94,
    // so callers get a usable number for any model text in the table.
    std::uint8_t CivAddress;
};

// Family, baud rate and address are checked from the same name because a change to one matching
// rule can move a model in just one of them. Names that share a prefix are the delicate cases:
// "FT-100D" and "FT-100 MP" are legacy rigs while "FT-1000MP" has no family.
TEST(RigFamilies, ModelNameRulesInOrder)
{
    // The family does not settle the baud rate: FTDX10 and FT-710 are both ccfYaesuNewCat but
    // expect 38400 and 9600, and the Kenwood-style "SmartSDR CAT" expects 115200 where "FlexRadio
    // 6600" expects 9600. Unknown, blank and "NONE" names share the fallback ccfNone, 9600 and
    // 0x94.
    const TModelCase cases[] = {
        {"IC-7300", ccfIcomCiV, 115200, 0x94},
        {"IC-705", ccfIcomCiV, 115200, 0xA4},
        {"IC-9700", ccfIcomCiV, 115200, 0xA2},
        {"IC-7610", ccfIcomCiV, 115200, 0x98},
        {"IC-7100", ccfIcomCiV, 19200, 0x88},
        {"IC-7600", ccfIcomCiV, 19200, 0x7A},
        {"IC-7851", ccfIcomCiV, 19200, 0x8E},
        {"IC-7410", ccfIcomCiV, 19200, 0x80},
        {"IC-9100", ccfIcomCiV, 19200, 0x7C},
        {"IC-7200", ccfIcomCiV, 19200, 0x76},
        {"IC-7000", ccfIcomCiV, 19200, 0x70},
        {"IC-756PROIII", ccfIcomCiV, 19200, 0x64},
        {"IC-746", ccfIcomCiV, 19200, 0x66},
        {"IC-718", ccfIcomCiV, 19200, 0x94},
        {"ID-5100", ccfIcomCiV, 9600, 0x94},
        {"ICOM generic", ccfIcomCiV, 9600, 0x94},
        {"Xiegu G90", ccfIcomCiV, 19200, 0x70},
        {"XIEGU X6100", ccfIcomCiV, 19200, 0x94},
        {"FTDX10", ccfYaesuNewCat, 38400, 0x94},
        {"FTDX101MP", ccfYaesuNewCat, 38400, 0x94},
        {"FT-DX3000", ccfYaesuNewCat, 38400, 0x94},
        {"FT-991A", ccfYaesuNewCat, 38400, 0x94},
        {"FT-891", ccfYaesuNewCat, 38400, 0x94},
        {"FT-710", ccfYaesuNewCat, 9600, 0x94},
        {"FTX-1", ccfYaesuNewCat, 9600, 0x94},
        {"FT-450D", ccfYaesuNewCat, 9600, 0x94},
        {"FT-950", ccfYaesuNewCat, 9600, 0x94},
        {"FT-2000", ccfYaesuNewCat, 9600, 0x94},
        {"FT-5000", ccfYaesuNewCat, 9600, 0x94},
        {"FT-817ND", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-818ND", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-857D", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-897", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-847", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-100", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-100D", ccfYaesuLegacy5Byte, 9600, 0x94},
        {"FT-100 MP", ccfYaesuLegacy5Byte, 9600, 0x94},
        // No blank after "FT-100": not the legacy family, and no other rule names it.
        {"FT-1000MP", ccfNone, 9600, 0x94},
        {"K3S", ccfElecraftAscii, 38400, 0x94},
        {"K4D", ccfElecraftAscii, 38400, 0x94},
        {"KX3", ccfElecraftAscii, 9600, 0x94},
        {"KX2", ccfElecraftAscii, 9600, 0x94},
        {"K2", ccfElecraftAscii, 9600, 0x94},
        {"Elecraft KH1", ccfElecraftAscii, 9600, 0x94},
        {"TS-590SG", ccfKenwoodAscii, 115200, 0x94},
        {"TS-890S", ccfKenwoodAscii, 115200, 0x94},
        {"TS-990S", ccfKenwoodAscii, 115200, 0x94},
        {"TS-480", ccfKenwoodAscii, 9600, 0x94},
        {"TH-F7", ccfKenwoodAscii, 9600, 0x94},
        {"TM-D710", ccfKenwoodAscii, 9600, 0x94},
        {"Kenwood TS-2000", ccfKenwoodAscii, 9600, 0x94},
        {"QMX", ccfKenwoodAscii, 9600, 0x94},
        {"QCX-mini", ccfKenwoodAscii, 9600, 0x94},
        {"FlexRadio 6600", ccfKenwoodAscii, 9600, 0x94},
        {"SmartSDR CAT", ccfKenwoodAscii, 115200, 0x94},
        {"PowerSDR", ccfKenwoodAscii, 115200, 0x94},
        {"Thetis", ccfKenwoodAscii, 115200, 0x94},
        {"ExpertSDR3", ccfKenwoodAscii, 9600, 0x94},
        {"  ic-7300  ", ccfIcomCiV, 115200, 0x94}, // trimmed and upper-cased
        {"NONE", ccfNone, 9600, 0x94},
        {"none", ccfNone, 9600, 0x94},
        {"", ccfNone, 9600, 0x94},
        {"   ", ccfNone, 9600, 0x94},
        {"Some Unknown Rig", ccfNone, 9600, 0x94},
    };
    for (const TModelCase& c : cases) {
        SCOPED_TRACE(c.Model);
        // The name is passed on exactly as typed, so each of the three functions has to cope with
        // blanks and lower case itself.
        const QString model = QString::fromUtf8(c.Model);
        EXPECT_EQ(DetectCatFamily(model), c.Family);
        EXPECT_EQ(DefaultBaudRateForModel(model), c.Baud);
        EXPECT_EQ(IcomDefaultCivAddress(model), c.CivAddress);
    }
}

// A model with a known rating ignores the configured value, as IC-705 does when 100 W is
// configured and 10 W is returned. For other names the configured watts decide: below 5 gives 100,
// 5 and 50 are kept, 120 and 125 give 100, and 500 is kept.
TEST(RigFamilies, RatedPowerRules)
{
    // FTX-1 is the model whose answer depends on the configured value although it has a rule: 50 W
    // configured gives 100, 10 W gives 10. The 4.9 and 5 rows sit on either side of the lower
    // limit, and 125 is the last value still treated as a 100 W rig.
    const struct
    {
        const char* Model;
        double Configured;
        double Watts;
    } cases[] = {
        {"IC-7300", 100, 100},
        {"IC-705", 100, 10},
        {"Xiegu G90", 100, 20},
        {"FT-817ND", 100, 5},
        {"FT-818ND", 100, 6},
        {"FTDX101MP", 100, 200},
        {"KX3", 100, 15},
        {"KX2", 100, 12},
        {"Elecraft KX1", 100, 4},
        {"TS-990S", 100, 200},
        {"QMX", 100, 5},
        {"Xiegu X6100", 100, 10},
        {"Xiegu G106", 100, 5},
        {"IC-7851", 100, 200},
        {"FTX-1", 50, 100},
        {"FTX-1", 10, 10},
        {"FT-9000D", 400, 400},
        {"FT-9000D", 200, 200},
        {"NONE", 3, 100},
        {"NONE", 50, 50},
        {"Corrix Demo", 3, 100},
        {"", 5, 5},
        {"", 4.9, 100},
        {"Some Unknown Rig", 500, 500},
        {"Some Unknown Rig", 120, 100},
        {"Some Unknown Rig", 125, 100},
        {"Some Unknown Rig", NAN, 100},
    };
    for (const auto& c : cases) {
        // Several rows share a model name and differ in the configured power, so the trace needs
        // both to identify a row.
        SCOPED_TRACE(testing::Message() << c.Model << " @ " << c.Configured);
        // A NaN never compares equal, so the NAN row passes only if the function replaces it with
        // a real 100 instead of letting it through.
        EXPECT_DOUBLE_EQ(MaxPowerWattsForModel(QString::fromUtf8(c.Model), c.Configured), c.Watts);
    }
}

// The three flags are separate questions, not one generation number: FT-950 has the attenuator
// steps without the new filter handling, and FT-991A has neither. TS-990S counts as TS-890 class,
// TS-590SG does not, and "ft-dx10" must match like "FTDX10".
TEST(RigFamilies, ModelClasses)
{
    const struct
    {
        const char* Model;
        bool Ts890, YaesuAtt, YaesuNewFilter;
    } cases[] = {
        {"FTDX101MP", false, true, true}, {"FTDX10", false, true, true},   {"FT-710", false, true, true},
        {"FT-991A", false, false, false}, {"FT-950", false, true, false},  {"FTX-1", false, true, true},
        {"TS-890S", true, false, false},  {"TS-990S", true, false, false}, {"TS-590SG", false, false, false},
        {"ft-dx10", false, true, true},   {"", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Model);
        const QString model = QString::fromUtf8(c.Model);
        EXPECT_EQ(IsKenwoodTs890Class(model), c.Ts890);
        EXPECT_EQ(HasYaesuAttenuatorSteps(model), c.YaesuAtt);
        EXPECT_EQ(IsYaesuNewFilterModel(model), c.YaesuNewFilter);
    }
}

TEST(RigFamilies, DisplayNamesAndAgcTexts)
{
    EXPECT_EQ(S(CatFamilyDisplayName(ccfYaesuNewCat)), "Yaesu NewCAT (0-255 Calibrated Meters)");
    EXPECT_EQ(S(CatFamilyDisplayName(ccfKenwoodAscii)), "Kenwood / SDR ASCII CAT");
    EXPECT_EQ(S(CatFamilyDisplayName(ccfElecraftAscii)), "Elecraft K3/K4/KX ASCII CAT");
    EXPECT_EQ(S(CatFamilyDisplayName(ccfIcomCiV)), "Icom CI-V Binary Protocol");
    EXPECT_EQ(S(CatFamilyDisplayName(ccfYaesuLegacy5Byte)), "Yaesu Legacy 5-Byte BCD CAT");
    EXPECT_EQ(S(CatFamilyDisplayName(ccfNone)), "Standard Corrix INI Commands");
    // 42 lies outside the named families; the cast shows that such a value falls back to the
    // ccfNone text.
    EXPECT_EQ(S(CatFamilyDisplayName(TCustomCatFamily(42))), "Standard Corrix INI Commands");

    const char* agc[] = {"OFF", "S-FAST", "FAST", "MED", "SLOW", "AUTO"};
    // The loop casts the index to the enum, so the texts must stand in the order of the enum
    // values 0 to 5. Reordering TRigAgcMode means reordering this array.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(S(AgcModeToText(TRigAgcMode(i))), agc[i]);
    // The values just outside the range, -1 and 6, must both read as "FAST" and not index past a
    // table.
    EXPECT_EQ(S(AgcModeToText(TRigAgcMode(-1))), "FAST");
    EXPECT_EQ(S(AgcModeToText(TRigAgcMode(6))), "FAST");
}

// Goes from a parameter mask to a mode name, then from a mode name back to one parameter. The two
// are not exact inverses, since several names share a parameter and the second direction also
// weighs what the rig supports.
TEST(RigFamilies, ModeParameterTranslation)
{
    const struct
    {
        // When more than one mode bit is set the result follows a fixed priority: CW_U beats CW_L,
        // DIG_L beats AM and SSB_U beats FM. An empty mask, or one without a mode bit, reads as
        // USB.
        std::uint32_t Mask;
        const char* Mode;
    } toMode[] = {
        {0, "USB"},
        {ParamBit(OmniRig::pmSSB_L), "LSB"},
        {ParamBit(OmniRig::pmCW_L) | ParamBit(OmniRig::pmCW_U), "CW"},
        {ParamBit(OmniRig::pmCW_L), "CWR"},
        {ParamBit(OmniRig::pmDIG_U), "PKTUSB"},
        {ParamBit(OmniRig::pmDIG_L) | ParamBit(OmniRig::pmAM), "PKTLSB"},
        {ParamBit(OmniRig::pmAM), "AM"},
        {ParamBit(OmniRig::pmFM), "FM"},
        {ParamBit(OmniRig::pmFM) | ParamBit(OmniRig::pmSSB_U), "USB"},
        {ParamBit(1) | ParamBit(22), "USB"}, // no mode parameter
    };
    for (const auto& c : toMode) {
        SCOPED_TRACE(c.Mask);
        EXPECT_EQ(S(ModeParamsToRigMode(c.Mask)), c.Mode);
    }

    // A rig with both sidebands and CW_U but no digital modes and no CW_L. It forces the
    // substitutes: FT8 becomes pmSSB_U, PKTLSB becomes pmSSB_L and CWR becomes pmCW_U.
    const std::uint32_t noDigital = ParamBit(OmniRig::pmSSB_U) | ParamBit(OmniRig::pmSSB_L) | ParamBit(OmniRig::pmCW_U);
    const struct
    {
        const char* Mode;
        // Zero stands for no known restriction, so the first choice for the mode is returned. AM
        // has no substitute here: it stays pmAM even with noDigital, which lacks that bit.
        std::uint32_t Supported;
        int Param;
    } toParam[] = {
        {"USB", 0, OmniRig::pmSSB_U},
        {"LSB", 0, OmniRig::pmSSB_L},
        {"lsb ", noDigital, OmniRig::pmSSB_L},
        {"CW", 0, OmniRig::pmCW_U},
        {"CW", ParamBit(OmniRig::pmCW_L), OmniRig::pmCW_L},
        {"CWR", 0, OmniRig::pmCW_L},
        {"CWR", noDigital, OmniRig::pmCW_U},
        {"PKTUSB", 0, OmniRig::pmDIG_U},
        {"RTTY", 0, OmniRig::pmDIG_U},
        {"FT8", noDigital, OmniRig::pmSSB_U},
        {"ft4", 0, OmniRig::pmDIG_U},
        {"PKTLSB", 0, OmniRig::pmDIG_L},
        {"PKTLSB", noDigital, OmniRig::pmSSB_L},
        {"AM", noDigital, OmniRig::pmAM},
        {"FM", 0, OmniRig::pmFM},
        {"", 0, OmniRig::pmSSB_U},
        {"WFM", 0, OmniRig::pmSSB_U},
    };
    for (const auto& c : toParam) {
        SCOPED_TRACE(testing::Message() << c.Mode << " / " << c.Supported);
        EXPECT_EQ(RigModeToModeParam(QString::fromUtf8(c.Mode), c.Supported), c.Param);
    }
}

// Several codes decode to one mode, so encoding has to pick one of them: '4' and 'A' both read as
// FM but FM is written as '4', and RTTY reads from '6' or '9' but is written as '6'.
TEST(RigFamilies, YaesuModeCodes)
{
    // Letter codes are accepted in lower case. An unknown code gives an empty mode name and narrow
    // false, which lets a caller tell it from a real mode.
    const struct
    {
        char16_t Code;
        const char* Mode;
        bool Narrow;
    } codes[] = {
        {u'1', "LSB", false},    {u'2', "USB", false},    {u'3', "CW", false},     {u'4', "FM", false},
        {u'A', "FM", false},     {u'5', "AM", false},     {u'6', "RTTY", false},   {u'9', "RTTY", false},
        {u'7', "CWR", false},    {u'8', "PKTLSB", false}, {u'B', "FM", true},      {u'F', "FM", true},
        {u'C', "PKTUSB", false}, {u'c', "PKTUSB", false}, {u'E', "PKTUSB", false}, {u'D', "AM", true},
        {u'd', "AM", true},      {u'0', "", false},       {u'G', "", false},       {u' ', "", false},
    };
    for (const auto& c : codes) {
        SCOPED_TRACE(QString(QChar(c.Code)).toStdString());
        bool narrow = !c.Narrow; // must be overwritten
        EXPECT_EQ(S(YaesuModeCodeToRigMode(QChar(c.Code), narrow)), c.Mode);
        EXPECT_EQ(narrow, c.Narrow);
    }

    const struct
    {
        const char* Mode;
        // Matters for AM and FM, where it selects 'D' over '5' and 'B' over '4'. FT8 stays 'C'
        // when narrow, and an unknown mode such as WFM becomes the USB code '2' either way.
        bool Narrow;
        char16_t Code;
    } modes[] = {
        {"LSB", false, u'1'},  {"USB", false, u'2'},    {"CW", false, u'3'},     {"CWR", false, u'7'},
        {"RTTY", false, u'6'}, {"PKTLSB", false, u'8'}, {"PKTUSB", false, u'C'}, {"FT8", true, u'C'},
        {"ft4", false, u'C'},  {"AM", false, u'5'},     {"AM", true, u'D'},      {"FM", false, u'4'},
        {" fm ", true, u'B'},  {"", false, u'2'},       {"WFM", true, u'2'},
    };
    for (const auto& c : modes) {
        SCOPED_TRACE(c.Mode);
        EXPECT_EQ(RigModeToYaesuModeCode(QString::fromUtf8(c.Mode), c.Narrow), QChar(c.Code));
    }
}

} // namespace
