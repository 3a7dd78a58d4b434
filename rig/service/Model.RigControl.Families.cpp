/*
 * Derives rig properties from a model name, and translates modes, by searching constant tables
 * from top to bottom. The name is trimmed and upper-cased first, then Matches compares it with
 * '|'-separated pattern lists through the Detail helpers. FirstMatch serves the family, baud rate
 * and CI-V address tables; rated power has its own loop because its rules can also depend on the
 * configured maximum. The first fitting row wins, so row order is part of the rules: a narrow
 * pattern must stand above a wider one that also covers it.
 */
#include "Model.RigControl.Families.h"

#include "OmniRig.RigCmds.h"

#include <QLatin1String>

#include <optional>

namespace Model::RigControl {

namespace Detail {

namespace {

// Calls AFn for each '|'-separated pattern until it returns true.
template <typename Fn> bool AnyPattern(std::string_view APatterns, Fn AFn)
{
    if (APatterns.empty())
        return false;
    for (;;) {
        const std::size_t bar = APatterns.find('|');
        // Without a further bar the position is npos, and substr then takes the whole rest as the
        // last pattern. The view is not terminated at the bar, so the length is passed along
        // explicitly.
        const std::string_view part = APatterns.substr(0, bar);
        if (AFn(QLatin1String(part.data(), qsizetype(part.size()))))
            return true;
        if (bar == std::string_view::npos)
            return false;
        APatterns.remove_prefix(bar + 1);
    }
}

} // namespace

// Comparison is case-sensitive, as in the two tests below, so patterns are written in upper case
// and the text must be normalised.
bool EqualsAny(const QString& AText, std::string_view APatterns)
{
    return AnyPattern(APatterns, [&](QLatin1String p) { return AText == p; });
}

bool BeginsWithAny(const QString& AText, std::string_view APatterns)
{
    // Every text starts with an empty string, so a stray bar such as "K3|" would match all names
    // without the emptiness check. ContainsAny needs it for the same reason.
    return AnyPattern(APatterns, [&](QLatin1String p) { return !p.isEmpty() && AText.startsWith(p); });
}

bool ContainsAny(const QString& AText, std::string_view APatterns)
{
    return AnyPattern(APatterns, [&](QLatin1String p) { return !p.isEmpty() && AText.contains(p); });
}

QString NormalizeName(const QString& AText)
{
    return AText.trimmed().toUpper();
}

} // namespace Detail

namespace {

using Detail::BeginsWithAny;
using Detail::ContainsAny;
using Detail::EqualsAny;
using Detail::NormalizeName;

// One model test: the name is empty (when OrEmpty), equals, begins with or
// contains one of the listed patterns. A test without any pattern is the
// "anything else" row and matches every name.
struct TModelMatch
{
    bool OrEmpty = false;
    std::string_view Equals;
    std::string_view BeginsWith;
    std::string_view Contains;
};

bool Matches(const TModelMatch& AMatch, const QString& AModel)
{
    // A row with no test at all is the catch-all. OrEmpty has to be checked too, since a row that
    // accepts only the empty name has no patterns either.
    if (!AMatch.OrEmpty && AMatch.Equals.empty() && AMatch.BeginsWith.empty() && AMatch.Contains.empty())
        return true;
    // The tests are alternatives: one hit in one list is enough.
    return (AMatch.OrEmpty && AModel.isEmpty()) || EqualsAny(AModel, AMatch.Equals) ||
           BeginsWithAny(AModel, AMatch.BeginsWith) || ContainsAny(AModel, AMatch.Contains);
}

template <typename T> struct TModelRule
{
    TModelMatch Match;
    T Result;
};

// The first rule that matches decides; every table ends with an "anything else" row.
template <typename T, std::size_t N> T FirstMatch(const TModelRule<T> (&ARules)[N], const QString& AModel)
{
    // Normalised once here, so the rows can compare directly and callers may pass the name as
    // typed.
    const QString model = NormalizeName(AModel);
    for (const TModelRule<T>& rule : ARules)
        if (Matches(rule.Match, model))
            return rule.Result;
    return ARules[N - 1].Result;
}

// A bare "FT-100" needs the Equals column, because trimming removes the blank that the prefix
// "FT-100 " relies on. "FT-1000MP" fits neither form nor another row and ends as ccfNone.
constexpr TModelRule<TCustomCatFamily> kFamilyRules[] = {
    {{true, "NONE", "", ""}, ccfNone},
    {{false, "", "IC-", ""}, ccfIcomCiV},
    {{false, "", "ID-|ICOM", "XIEGU|G90"}, ccfIcomCiV},
    {{false, "", "FTDX|FT-DX|FT-991|FT-891|FT-710|FTX|FT-450|FT-950|FT-2000|FT-2K|FT-5000", ""}, ccfYaesuNewCat},
    {{false, "", "FT-817|FT-818", ""}, ccfYaesuLegacy5Byte},
    // "FT-100 " keeps its blank so that FT-1000 models do not fall into the legacy family.
    {{false, "FT-100", "FT-857|FT-897|FT-847|FT-100 |FT-100D", ""}, ccfYaesuLegacy5Byte},
    {{false, "", "ELECRAFT|K3|K4|KX2|KX3|K2", ""}, ccfElecraftAscii},
    {{false, "", "TS-|TH-F|TM-|KENWOOD", "POWERSDR|THETIS|SMARTSDR|EXPERTSDR|FLEX|QMX|QCX"}, ccfKenwoodAscii},
    {{}, ccfNone},
};

// Model numbers stand above the general "IC-" row: "IC-7300" gets 115200 from the first row, while
// "IC-7100" passes on to 19200. A name such as "TS-480" reaches the last row and gets 9600.
constexpr TModelRule<std::int32_t> kBaudRules[] = {
    {{false, "", "", "7300|7610|9700|705|SMARTSDR|POWERSDR|THETIS|TS-590"}, 115200},
    {{false, "", "", "TS-890|TS-990"}, 115200},
    {{false, "", "", "G90|XIEGU"}, 19200},
    {{false, "", "", "FT-891|FT-991|FTDX|FT-DX|K3|K4"}, 38400},
    {{false, "", "IC-", ""}, 19200},
    {{}, 9600},
};

// Digits are searched anywhere in the name, so "785" covers both IC-7850 and IC-7851. A name
// without a match gets 0x94, the same value as the 7300 row.
constexpr TModelRule<std::uint8_t> kCivAddressRules[] = {
    {{false, "", "", "7300"}, 0x94},     {{false, "", "", "7610"}, 0x98},
    {{false, "", "", "705"}, 0xA4},      {{false, "", "", "9700"}, 0xA2},
    {{false, "", "", "7100"}, 0x88},     {{false, "", "", "7600"}, 0x7A},
    {{false, "", "", "785"}, 0x8E},      {{false, "", "", "7410"}, 0x80},
    {{false, "", "", "9100"}, 0x7C},     {{false, "", "", "7200"}, 0x76},
    {{false, "", "", "G90|7000"}, 0x70}, {{false, "", "", "756"}, 0x64},
    {{false, "", "", "746"}, 0x66},      {{}, 0x94},
};

// Rated power: a rule may also require the configured maximum to lie above a
// bound, and its watts may depend on the configured maximum.
struct TPowerRule
{
    TModelMatch Match;
    // Without a value the rule applies whatever the configured maximum is. With one, the maximum
    // must be strictly greater.
    std::optional<double> ConfiguredAbove;
    double (*Watts)(double AConfigured);
};

// An FTDX9000D configured for 400 W takes the "9000D" row and gets 400; configured for 200 W it
// misses that bound and gets 200 from the "9000" pattern below. For a name no other row lists, a
// configured 150 W is returned as it is, and 125 W or less gives 100.
constexpr TPowerRule kPowerRules[] = {
    {{true, "NONE", "CORRIX", ""}, std::nullopt, [](double c) { return c >= 5 ? c : 100.0; }},
    {{false, "", "", "KX1"}, std::nullopt, [](double) { return 4.0; }},
    {{false, "", "", "FT-818|FT818"}, std::nullopt, [](double) { return 6.0; }},
    {{false, "", "", "FT-817|FT817|QMX|QCX|X5105|KH1"}, std::nullopt, [](double) { return 5.0; }},
    {{false, "", "", "IC-705|IC705|IC-703|X6100|X6200"}, std::nullopt, [](double) { return 10.0; }},
    {{false, "", "", "FTX"}, std::nullopt, [](double c) { return c >= 50 ? 100.0 : 10.0; }},
    {{false, "", "", "KX2"}, std::nullopt, [](double) { return 12.0; }},
    {{false, "", "", "KX3"}, std::nullopt, [](double) { return 15.0; }},
    {{false, "", "", "G90"}, std::nullopt, [](double) { return 20.0; }},
    {{false, "", "", "G106|G1M"}, std::nullopt, [](double) { return 5.0; }},
    {{false, "", "", "9000D"}, 250.0, [](double) { return 400.0; }},
    {{false, "", "", "101MP|5000|9000|TS-990|TS990|IC-7800|IC-7850|IC-7851|IC-775"},
     std::nullopt,
     [](double) { return 200.0; }},
    {{}, 125.0, [](double c) { return c; }},
    {{}, std::nullopt, [](double) { return 100.0; }},
};

struct TModeParamText
{
    int Param;
    const char16_t* Text;
};

// Order decides when a mask holds several mode parameters.
constexpr TModeParamText kModeParamTexts[] = {
    {OmniRig::pmSSB_U, u"USB"},    {OmniRig::pmSSB_L, u"LSB"},    {OmniRig::pmCW_U, u"CW"}, {OmniRig::pmCW_L, u"CWR"},
    {OmniRig::pmDIG_U, u"PKTUSB"}, {OmniRig::pmDIG_L, u"PKTLSB"}, {OmniRig::pmAM, u"AM"},   {OmniRig::pmFM, u"FM"},
};

struct TRigModeParam
{
    std::string_view Modes;
    int Preferred;
    int Fallback; // used when the radio does not support the preferred parameter
};

// USB has no row and is covered by the default in RigModeToModeParam. Where both columns are equal
// there is no substitute mode.
constexpr TRigModeParam kRigModeParams[] = {
    {"LSB", OmniRig::pmSSB_L, OmniRig::pmSSB_L},    {"CW", OmniRig::pmCW_U, OmniRig::pmCW_L},
    {"CWR", OmniRig::pmCW_L, OmniRig::pmCW_U},      {"PKTUSB|RTTY|FT8|FT4", OmniRig::pmDIG_U, OmniRig::pmSSB_U},
    {"PKTLSB", OmniRig::pmDIG_L, OmniRig::pmSSB_L}, {"AM", OmniRig::pmAM, OmniRig::pmAM},
    {"FM", OmniRig::pmFM, OmniRig::pmFM},
};

struct TYaesuCode
{
    std::string_view Codes;
    const char16_t* Mode;
    bool Narrow;
};

// Several codes can share a mode, so a round trip may change the code: '9' reads as RTTY and is
// written back as '6', 'F' reads as narrow FM and is written as 'B'.
constexpr TYaesuCode kYaesuCodes[] = {
    {"1", u"LSB", false}, {"2", u"USB", false},      {"3", u"CW", false},  {"4|A", u"FM", false},
    {"5", u"AM", false},  {"6|9", u"RTTY", false},   {"7", u"CWR", false}, {"8", u"PKTLSB", false},
    {"B|F", u"FM", true}, {"C|E", u"PKTUSB", false}, {"D", u"AM", true},
};

struct TYaesuModeOut
{
    std::string_view Modes;
    char Code;
    char NarrowCode;
};

// Only AM and FM have a separate narrow code; for the other modes the narrow flag changes nothing.
constexpr TYaesuModeOut kYaesuModesOut[] = {
    {"LSB", '1', '1'},
    {"USB", '2', '2'},
    {"CW", '3', '3'},
    {"CWR", '7', '7'},
    {"RTTY", '6', '6'},
    {"PKTLSB", '8', '8'},
    {"PKTUSB|FT8|FT4", 'C', 'C'},
    {"AM", '5', 'D'},
    {"FM", '4', 'B'},
};

} // namespace

TCustomCatFamily DetectCatFamily(const QString& AModel)
{
    return FirstMatch(kFamilyRules, AModel);
}

QString CatFamilyDisplayName(TCustomCatFamily AFamily)
{
    // ccfNone and a value outside the enumeration both reach the text after the switch. Leaving
    // out a default lets compilers that check enum switches report a new family.
    switch (AFamily) {
    case ccfYaesuNewCat:
        return QStringLiteral("Yaesu NewCAT (0-255 Calibrated Meters)");
    case ccfKenwoodAscii:
        return QStringLiteral("Kenwood / SDR ASCII CAT");
    case ccfElecraftAscii:
        return QStringLiteral("Elecraft K3/K4/KX ASCII CAT");
    case ccfIcomCiV:
        return QStringLiteral("Icom CI-V Binary Protocol");
    case ccfYaesuLegacy5Byte:
        return QStringLiteral("Yaesu Legacy 5-Byte BCD CAT");
    case ccfNone:
        break;
    }
    return QStringLiteral("Standard Corrix INI Commands");
}

std::int32_t DefaultBaudRateForModel(const QString& AModel)
{
    return FirstMatch(kBaudRules, AModel);
}

double MaxPowerWattsForModel(const QString& AModel, double AConfiguredMaxWatts)
{
    const QString model = NormalizeName(AModel);
    for (const TPowerRule& rule : kPowerRules) {
        if (!Matches(rule.Match, model))
            continue;
        // Written as a negated comparison so that a NaN maximum also fails the bound and moves on
        // to the next rule.
        if (rule.ConfiguredAbove && !(AConfiguredMaxWatts > *rule.ConfiguredAbove))
            continue;
        return rule.Watts(AConfiguredMaxWatts);
    }
    return 100;
}

std::uint8_t IcomDefaultCivAddress(const QString& AModel)
{
    return FirstMatch(kCivAddressRules, AModel);
}

// Chooses "GC;" over "GT;" in the Kenwood slow list. Only the digits are tested, so the caller
// must already know the family.
bool IsKenwoodTs890Class(const QString& AModel)
{
    return ContainsAny(NormalizeName(AModel), "890|990");
}

bool HasYaesuAttenuatorSteps(const QString& AModel)
{
    return ContainsAny(NormalizeName(AModel), "FTDX|FT-DX|710|FTX|950|2000|2K|5000|9000");
}

// Decides in the poll whether "MD1;" replaces "LK;" and whether "VS;" may be used. An FT-991 is a
// NewCAT rig but not in this class.
bool IsYaesuNewFilterModel(const QString& AModel)
{
    return ContainsAny(NormalizeName(AModel), "FTDX10|FT-DX10|101|710|FTX");
}

QString ModeParamsToRigMode(std::uint32_t AParamMask)
{
    for (const TModeParamText& entry : kModeParamTexts)
        if (AParamMask & ParamBit(entry.Param))
            return QString::fromUtf16(entry.Text);
    return QStringLiteral("USB");
}

int RigModeToModeParam(const QString& AMode, std::uint32_t ASupportedMask)
{
    const QString mode = NormalizeName(AMode);
    const std::uint32_t supported = ASupportedMask == 0 ? ~std::uint32_t(0) : ASupportedMask;
    for (const TRigModeParam& entry : kRigModeParams)
        if (EqualsAny(mode, entry.Modes))
            return (supported & ParamBit(entry.Preferred)) ? entry.Preferred : entry.Fallback;
    return OmniRig::pmSSB_U;
}

QString YaesuModeCodeToRigMode(QChar ACode, bool& ANarrow)
{
    // Cleared first, so an unknown code leaves a defined value along with the empty text.
    ANarrow = false;
    const QString code(ACode.toUpper());
    for (const TYaesuCode& entry : kYaesuCodes) {
        if (EqualsAny(code, entry.Codes)) {
            ANarrow = entry.Narrow;
            return QString::fromUtf16(entry.Mode);
        }
    }
    return QString();
}

QChar RigModeToYaesuModeCode(const QString& AMode, bool ANarrow)
{
    const QString mode = NormalizeName(AMode);
    for (const TYaesuModeOut& entry : kYaesuModesOut)
        if (EqualsAny(mode, entry.Modes))
            return QChar::fromLatin1(ANarrow ? entry.NarrowCode : entry.Code);
    // An unknown or empty mode is sent as USB, matching the default of RigModeToModeParam.
    return u'2';
}

QString AgcModeToText(TRigAgcMode AMode)
{
    switch (AMode) {
    case ramOff:
        return QStringLiteral("OFF");
    case ramSuperFast:
        return QStringLiteral("S-FAST");
    case ramFast:
        return QStringLiteral("FAST");
    case ramMedium:
        return QStringLiteral("MED");
    case ramSlow:
        return QStringLiteral("SLOW");
    case ramAuto:
        return QStringLiteral("AUTO");
    }
    // Reached only by a value outside the listed enumerators.
    return QStringLiteral("FAST");
}

} // namespace Model::RigControl
