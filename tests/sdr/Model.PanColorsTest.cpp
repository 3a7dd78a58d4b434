// The colour schemes against the published rows (written out here as text and
// parsed, not taken from the code), the palette's half-even rounding, and the
// sensitivity curves with their clamps.
#include "Model.PanColors.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Model::PanColors;

namespace {

// Compares the colour functions with literal rows, most of them in two file-level tables indexed
// by scheme ordinal. Each role row holds one role for the seven schemes, while a stop row holds
// one scheme's six palette stops. RolesOf flattens a scheme into an array whose index matches the
// role row, and Hex turns the table text into numbers, so both sides meet as plain 32-bit values.
// Adding a role therefore means changing the table and RolesOf together, in the same position. The
// sensitivity test keeps its own rows and computes the wanted values by formula.
struct TRoleRow
{
    const char* Role;
    std::array<const char*, 7> Values; // one per scheme, in ordinal order
};

// Role, then the seven schemes' ARGB values.
const std::vector<TRoleRow> kRoleRows = {
    {"CardFill", {"FF060C18", "FF040D07", "FF080510", "FF0D0904", "FF0A091B", "FF040914", "FFF1F5F9"}},
    {"CardBorder", {"FF24344D", "FF163D24", "FF3B1F54", "FF4A3212", "FF2E2B5F", "FF1E3A5F", "FF94A3B8"}},
    {"SpectrumTop", {"FF050A14", "FF020905", "FF06030D", "FF090602", "FF080716", "FF030710", "FFFFFFFF"}},
    {"SpectrumBottom", {"FF0B162C", "FF061B0E", "FF170B2B", "FF1C1206", "FF161336", "FF0A1930", "FFEFF6FF"}},
    {"SpectrumFrame", {"FF1E293B", "FF144327", "FF3B1D5E", "FF452C0C", "FF2D2A5E", "FF1E3A5F", "FF94A3B8"}},
    {"GridLine", {"FF14223A", "FF0D2E1B", "FF24123D", "FF2B1B07", "FF1D1B42", "FF112645", "FFDBEAFE"}},
    {"ScaleText", {"FF7C8FA6", "FF6EE7B7", "FFC4B5FD", "FFD6B88A", "FF99F6E4", "FF93C5FD", "FF334155"}},
    {"AxisFill", {"FF0F172A", "FF071A0F", "FF130924", "FF170F05", "FF12102B", "FF0B192E", "FFE2E8F0"}},
    {"AxisBorder", {"FF334155", "FF1B4D2E", "FF4C1D95", "FF5C3D14", "FF3730A3", "FF2563EB", "FF94A3B8"}},
    {"AxisText", {"FFCBD5E1", "FFD1FAE5", "FFEDE9FE", "FFFEF3C7", "FFE0E7FF", "FFE0F2FE", "FF0F172A"}},
    {"TraceFillTop", {"6E06B6D4", "6E10B981", "70EC4899", "6ED97706", "6E14B8A6", "7038BDF8", "662563EB"}},
    {"TraceFillBottom", {"120891B2", "10064E3B", "144C1D95", "12451A03", "14312E81", "120C4A6E", "1093C5FD"}},
    {"TraceGlow", {"4422D3EE", "4A4ADE80", "48FB923C", "48FBBF24", "4834D399", "4CE0F2FE", "383B82F6"}},
    {"TraceLine", {"FF22D3EE", "FF4ADE80", "FFFB923C", "FFFBBF24", "FF5EEAD4", "FFF0F9FF", "FF1D4ED8"}},
    {"PeakHoldLine", {"8060A5FA", "88A3E635", "85F472B6", "85FDE68A", "88A3E635", "857DD3FC", "997C3AED"}},
    {"PeakMarkerFill", {"FFFBBF24", "FFFDE047", "FFFEF08A", "FF38BDF8", "FFFDE725", "FFFB923C", "FFEA580C"}},
    {"PeakMarkerBorder", {"FF78350F", "FF3F6212", "FF7C2D12", "FF0C4A6E", "FF3F6212", "FF7C2D12", "FFFFFFFF"}},
    {"PassbandFill", {"3C38BDF8", "3834D399", "38C084FC", "36F59E0B", "382DD4BF", "3860A5FA", "330284C7"}},
    {"VfoMarker", {"FFF8FAFC", "FFF8FAFC", "FFF8FAFC", "FFF8FAFC", "FFF8FAFC", "FFF8FAFC", "FF0F172A"}},
    {"WaterfallBack", {"FF050B16", "FF030B06", "FF07040F", "FF0A0703", "FF0B091E", "FF040812", "FFF1F5F9"}},
    {"Accent", {"FF06B6D4", "FF22C55E", "FFEC4899", "FFF59E0B", "FF14B8A6", "FF38BDF8", "FF2563EB"}},};

// RGB of the six stops at 0, 0.2, 0.44, 0.68, 0.88 and 1.0, one row per scheme.
const std::vector<std::array<const char*, 6>> kStopRows = {
    {"050B16", "0B254A", "06B6D4", "EAB308", "EF4444", "FFFFFF"}, // pcsThermal
    {"030B06", "062E14", "10B981", "84CC16", "D9F99D", "FFFFFF"}, // pcsPhosphor
    {"07040F", "3B0F70", "8C2981", "DE4968", "FE9F6D", "FCFDBF"}, // pcsInferno
    {"0A0703", "2E1A05", "92400E", "D97706", "FBBF24", "FFFBEB"}, // pcsAmber
    {"0B091E", "3B2F6E", "21918C", "35B779", "90D743", "FDE725"}, // pcsViridis
    {"040812", "0C2447", "0369A1", "38BDF8", "BAE6FD", "FFFFFF"}, // pcsArctic
    {"F1F5F9", "BFDBFE", "3B82F6", "1D4ED8", "7C3AED", "DC2626"}, // pcsDaylight
};

// Eight digits give a full ARGB value. Six digits leave the top byte zero, which is why the
// palette test ORs in 0xFF000000 before it compares. Text that is not hex gives 0 without an
// error.
std::uint32_t Hex(const char* AText)
{
    return std::uint32_t(std::strtoul(AText, nullptr, 16));
}

// The order must follow kRoleRows, since element r is compared with row r and a mismatch is
// reported under that row's name. An initialiser with fewer than 21 entries still compiles and
// leaves zeros at the end.
std::array<std::uint32_t, 21> RolesOf(const TPanSchemeColors& A)
{
    return {A.CardFill,       A.CardBorder,      A.SpectrumTop,    A.SpectrumBottom, A.SpectrumFrame,
            A.GridLine,       A.ScaleText,       A.AxisFill,       A.AxisBorder,     A.AxisText,
            A.TraceFillTop,   A.TraceFillBottom, A.TraceGlow,      A.TraceLine,      A.PeakHoldLine,
            A.PeakMarkerFill, A.PeakMarkerBorder, A.PassbandFill,  A.VfoMarker,      A.WaterfallBack,
            A.Accent};
}

} // namespace

TEST(PanColors, SchemesMatchThePublishedTable)
{
    // This has to stop the test on failure, because the loop below uses the table's size to index
    // a 21-element array.
    ASSERT_EQ(kRoleRows.size(), 21u);
    for (int s = 0; s < kPanColorSchemeCount; ++s) {
        const TPanSchemeColors c = PanColorSchemeColors(TPanColorScheme(s));
        EXPECT_EQ(c.IsLight, s == pcsDaylight) << s;
        const auto roles = RolesOf(c);
        for (std::size_t r = 0; r < kRoleRows.size(); ++r)
            EXPECT_EQ(roles[r], Hex(kRoleRows[r].Values[std::size_t(s)])) << kRoleRows[r].Role << " of scheme " << s;
        // The six dark schemes share one near-white marker and the light scheme has a dark one;
        // this states the rule apart from the table rows.
        if (s != pcsDaylight) {
            EXPECT_EQ(c.VfoMarker, 0xFFF8FAFCu);
        }
    }
    EXPECT_EQ(PanColorSchemeColors(pcsDaylight).VfoMarker, 0xFF0F172Au);
    // Valid ordinals are 0 to 6. One step past either end must give the whole Thermal scheme, not
    // just some of its fields.
    EXPECT_EQ(PanColorSchemeColors(TPanColorScheme(7)), PanColorSchemeColors(pcsThermal));
    EXPECT_EQ(PanColorSchemeColors(TPanColorScheme(-1)), PanColorSchemeColors(pcsThermal));
}

TEST(PanColors, Names)
{
    // The position in this list is the scheme's ordinal.
    const std::vector<const char*> names = {"SDRuno Thermal", "CRT Phosphor", "Magma Inferno", "Yaesu Amber",
                                            "Viridis DX",     "Arctic Ice",   "Daylight Paper"};
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(PanColorSchemeName(TPanColorScheme(s)), QString::fromLatin1(names[std::size_t(s)]));
    EXPECT_EQ(PanColorSchemeName(TPanColorScheme(7)), "SDRuno Thermal");
}

TEST(PanColors, PaletteStopsEndsAndHalfEvenRounding)
{
    // At a stop the result must be exactly that stop's colour, opaque: scheme 0 at 0.44 gives
    // 06B6D4 with alpha FF.
    const std::array<double, 6> levels{0.0, 0.2, 0.44, 0.68, 0.88, 1.0};
    for (int s = 0; s < 7; ++s)
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_EQ(PanPaletteColor(TPanColorScheme(s), levels[k]), 0xFF000000u | Hex(kStopRows[std::size_t(s)][k]))
                << "scheme " << s << " stop " << k;
    EXPECT_EQ(PanPaletteColor(pcsThermal, 0.44), 0xFF06B6D4u);
    // Levels outside 0 to 1 take the nearest end stop: -3 gives the first colour and 7 the last.
    EXPECT_EQ(PanPaletteColor(pcsThermal, -3.0), 0xFF050B16u);
    EXPECT_EQ(PanPaletteColor(pcsThermal, 7.0), 0xFFFFFFFFu);
    EXPECT_EQ(PanPaletteColor(pcsDaylight, 2.0), 0xFFDC2626u);
    // 0.32 lies exactly halfway between 0B254A and 06B6D4: red 8.5 -> 8 and green
    // 109.5 -> 110 (both to even; halves away from zero would give 9), blue 143.
    EXPECT_EQ(PanPaletteColor(pcsThermal, 0.32), 0xFF086E8Fu);
    // The fallback to Thermal must hold between stops too, so this repeats the halfway case under
    // an unknown ordinal.
    EXPECT_EQ(PanPaletteColor(TPanColorScheme(7), 0.32), 0xFF086E8Fu);
    // Inside a segment, each channel lies between its two stops.
    const std::uint32_t mid = PanPaletteColor(pcsViridis, 0.78);
    // 0.78 falls between the stops at 0.68 and 0.88. Red and green rise there while blue falls
    // from 79 to 43 (hex), so the bounds need min and max for each channel.
    for (int shift : {16, 8, 0}) {
        const int v = int((mid >> shift) & 0xFF);
        const int a = int((0x35B779u >> shift) & 0xFF), b = int((0x90D743u >> shift) & 0xFF);
        EXPECT_GE(v, std::min(a, b));
        EXPECT_LE(v, std::max(a, b));
    }
}

TEST(PanColors, DynamicRangeAndSensitivityCurve)
{
    // The range shrinks by 0.6 dB per percent: from 10 to 60 that is 30 dB, so 100 becomes 70.
    // Percentages outside 10 to 100 are clamped, so 0 acts as 10 and 250 as 100.
    const std::vector<std::pair<int, float>> ranges = {{10, 100.0f}, {60, 70.0f}, {100, 46.0f}, {0, 100.0f}, {250, 46.0f}};
    for (const auto& [pct, db] : ranges)
        EXPECT_FLOAT_EQ(PanDynamicRangeDb(pct), db) << pct;

    struct TRow
    {
        double X;
        int Pct;
        double Want;
    };
    // The curve subtracts a floor, rescales the rest to 0..1 and raises it to a power; both floor
    // and exponent drop as the percentage grows. At 60 percent, 0.5 becomes 0.364 / 0.864 = 0.421,
    // and to the power 0.948 about 0.441. The same level gives about 0.253 at 10 percent and 0.606
    // at 100. Levels at or below the floor give 0, and those at or above 1 give 1.
    const std::vector<TRow> rows = {
        {0.1, 60, 0.0},
        {0.136, 60, 0.0},                                         // at the floor
        {0.231, 10, 0.0},
        {1.0, 10, 1.0}, {1.0, 60, 1.0}, {1.0, 100, 1.0}, {5.0, 60, 1.0},
        {-1.0, 100, 0.0},
        {0.5, 60, std::pow((0.5 - 0.136) / 0.864, 0.948)},
        {0.5, 10, std::pow((0.5 - 0.231) / 0.769, 1.308)},
        {0.5, 100, std::pow((0.5 - 0.06) / 0.94, 0.66)},
        {0.5, 0, std::pow((0.5 - 0.231) / 0.769, 1.308)},          // percent clamped to 10
    };
    for (const TRow& r : rows)
        EXPECT_NEAR(PanSensitivityCurve(r.X, r.Pct), r.Want, 1e-12) << r.X << " " << r.Pct;
    // A higher sensitivity never shows a level darker.
    for (double x = 0; x <= 1.0; x += 0.05)
        EXPECT_GE(PanSensitivityCurve(x, 100), PanSensitivityCurve(x, 10)) << x;
}
