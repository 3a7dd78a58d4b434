/*
 * Looks up colours, a display name and a waterfall palette for a scheme in constant tables, and
 * turns a sensitivity percentage into a decibel range and a level curve. The scheme lookups all go
 * through one index helper, so an ordinal out of range picks the same fallback row in each table.
 * The tables are tied together by row position alone: a scheme that is added or moved must change
 * place in all of them and in the enum. The two sensitivity functions don't depend on the scheme.
 */
#include "Model.PanColors.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Model::PanColors {

namespace {

using Model::Numbers::ClampLo;

// One scheme per row, in ordinal order; the colours in the roles' order.
constexpr std::array<TPanSchemeColors, kPanColorSchemeCount> kSchemes{{
    // pcsThermal
    {false, 0xFF060C18, 0xFF24344D, 0xFF050A14, 0xFF0B162C, 0xFF1E293B, 0xFF14223A, 0xFF7C8FA6, 0xFF0F172A, 0xFF334155, 0xFFCBD5E1, 0x6E06B6D4, 0x120891B2, 0x4422D3EE, 0xFF22D3EE, 0x8060A5FA, 0xFFFBBF24, 0xFF78350F, 0x3C38BDF8, 0xFFF8FAFC, 0xFF050B16, 0xFF06B6D4},
    // pcsPhosphor
    {false, 0xFF040D07, 0xFF163D24, 0xFF020905, 0xFF061B0E, 0xFF144327, 0xFF0D2E1B, 0xFF6EE7B7, 0xFF071A0F, 0xFF1B4D2E, 0xFFD1FAE5, 0x6E10B981, 0x10064E3B, 0x4A4ADE80, 0xFF4ADE80, 0x88A3E635, 0xFFFDE047, 0xFF3F6212, 0x3834D399, 0xFFF8FAFC, 0xFF030B06, 0xFF22C55E},
    // pcsInferno
    {false, 0xFF080510, 0xFF3B1F54, 0xFF06030D, 0xFF170B2B, 0xFF3B1D5E, 0xFF24123D, 0xFFC4B5FD, 0xFF130924, 0xFF4C1D95, 0xFFEDE9FE, 0x70EC4899, 0x144C1D95, 0x48FB923C, 0xFFFB923C, 0x85F472B6, 0xFFFEF08A, 0xFF7C2D12, 0x38C084FC, 0xFFF8FAFC, 0xFF07040F, 0xFFEC4899},
    // pcsAmber
    {false, 0xFF0D0904, 0xFF4A3212, 0xFF090602, 0xFF1C1206, 0xFF452C0C, 0xFF2B1B07, 0xFFD6B88A, 0xFF170F05, 0xFF5C3D14, 0xFFFEF3C7, 0x6ED97706, 0x12451A03, 0x48FBBF24, 0xFFFBBF24, 0x85FDE68A, 0xFF38BDF8, 0xFF0C4A6E, 0x36F59E0B, 0xFFF8FAFC, 0xFF0A0703, 0xFFF59E0B},
    // pcsViridis
    {false, 0xFF0A091B, 0xFF2E2B5F, 0xFF080716, 0xFF161336, 0xFF2D2A5E, 0xFF1D1B42, 0xFF99F6E4, 0xFF12102B, 0xFF3730A3, 0xFFE0E7FF, 0x6E14B8A6, 0x14312E81, 0x4834D399, 0xFF5EEAD4, 0x88A3E635, 0xFFFDE725, 0xFF3F6212, 0x382DD4BF, 0xFFF8FAFC, 0xFF0B091E, 0xFF14B8A6},
    // pcsArctic
    {false, 0xFF040914, 0xFF1E3A5F, 0xFF030710, 0xFF0A1930, 0xFF1E3A5F, 0xFF112645, 0xFF93C5FD, 0xFF0B192E, 0xFF2563EB, 0xFFE0F2FE, 0x7038BDF8, 0x120C4A6E, 0x4CE0F2FE, 0xFFF0F9FF, 0x857DD3FC, 0xFFFB923C, 0xFF7C2D12, 0x3860A5FA, 0xFFF8FAFC, 0xFF040812, 0xFF38BDF8},
    // pcsDaylight
    {true, 0xFFF1F5F9, 0xFF94A3B8, 0xFFFFFFFF, 0xFFEFF6FF, 0xFF94A3B8, 0xFFDBEAFE, 0xFF334155, 0xFFE2E8F0, 0xFF94A3B8, 0xFF0F172A, 0x662563EB, 0x1093C5FD, 0x383B82F6, 0xFF1D4ED8, 0x997C3AED, 0xFFEA580C, 0xFFFFFFFF, 0x330284C7, 0xFF0F172A, 0xFFF1F5F9, 0xFF2563EB},
}};

// Shared by all schemes and unevenly spaced. The levels must keep rising strictly from 0 to 1,
// because the interpolation divides by the gap between neighbours.
constexpr std::array<double, 6> kStopLevels{0.0, 0.2, 0.44, 0.68, 0.88, 1.0};

// Rows follow the scheme ordinal; within a row, colour n belongs to kStopLevels[n].
constexpr std::array<std::array<std::uint32_t, 6>, kPanColorSchemeCount> kStops{{
    {0xFF050B16, 0xFF0B254A, 0xFF06B6D4, 0xFFEAB308, 0xFFEF4444, 0xFFFFFFFF}, // pcsThermal
    {0xFF030B06, 0xFF062E14, 0xFF10B981, 0xFF84CC16, 0xFFD9F99D, 0xFFFFFFFF}, // pcsPhosphor
    {0xFF07040F, 0xFF3B0F70, 0xFF8C2981, 0xFFDE4968, 0xFFFE9F6D, 0xFFFCFDBF}, // pcsInferno
    {0xFF0A0703, 0xFF2E1A05, 0xFF92400E, 0xFFD97706, 0xFFFBBF24, 0xFFFFFBEB}, // pcsAmber
    {0xFF0B091E, 0xFF3B2F6E, 0xFF21918C, 0xFF35B779, 0xFF90D743, 0xFFFDE725}, // pcsViridis
    {0xFF040812, 0xFF0C2447, 0xFF0369A1, 0xFF38BDF8, 0xFFBAE6FD, 0xFFFFFFFF}, // pcsArctic
    {0xFFF1F5F9, 0xFFBFDBFE, 0xFF3B82F6, 0xFF1D4ED8, 0xFF7C3AED, 0xFFDC2626}, // pcsDaylight
}};

constexpr std::array<const char*, kPanColorSchemeCount> kNames{
    "SDRuno Thermal", "CRT Phosphor", "Magma Inferno", "Yaesu Amber", "Viridis DX", "Arctic Ice", "Daylight Paper",
};

std::size_t IndexOf(TPanColorScheme AScheme)
{
    const int i = int(AScheme);
    // Guards the array accesses of the callers: a stored value of -1 or 7 gives row 0.
    return i >= 0 && i < kPanColorSchemeCount ? std::size_t(i) : std::size_t(pcsThermal);
}

} // namespace

QString PanColorSchemeName(TPanColorScheme AScheme)
{
    return QString::fromLatin1(kNames[IndexOf(AScheme)]);
}

TPanSchemeColors PanColorSchemeColors(TPanColorScheme AScheme)
{
    return kSchemes[IndexOf(AScheme)];
}

std::uint32_t PanPaletteColor(TPanColorScheme AScheme, double ALevel)
{
    const auto& stops = kStops[IndexOf(AScheme)];
    const double x = ClampLo(ALevel, 0.0, 1.0);
    // Segment 4 (0.88 to 1.0) is the default, since the loop tests only the upper ends of segments
    // 0 to 3. A level exactly on a stop belongs to the segment above it, with t = 0.
    std::size_t seg = 4;
    for (std::size_t s = 0; s < 4; ++s)
        if (x < kStopLevels[s + 1]) {
            seg = s;
            break;
        }
    const double lo = kStopLevels[seg];
    const double hi = kStopLevels[seg + 1];
    // Thermal at level 0.5 falls in segment 2: t = 0.06 / 0.24 = 0.25, so red goes from 0x06 to
    // 0xEA as 6 + 228 * 0.25 = 63, and the result is 0xFF3FB5A1.
    const double t = ClampLo((x - lo) / (hi - lo), 0.0, 1.0);
    std::uint32_t argb = 0xFF000000u;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double a = double((stops[seg] >> shift) & 0xFFu);
        const double b = double((stops[seg + 1] >> shift) & 0xFFu);
        // nearbyint follows the current floating-point rounding mode; ties go to even only under
        // the default one.
        const auto channel = std::uint32_t(std::nearbyint(a + (b - a) * t));
        argb |= (channel & 0xFFu) << shift;
    }
    return argb;
}

float PanDynamicRangeDb(int ASensitivityPct)
{
    // 10 % gives 100 dB, 50 % gives 76 dB and 100 % gives 46 dB, so more sensitivity means a
    // narrower range.
    return float(106.0 - 0.6 * ClampLo(ASensitivityPct, 10, 100));
}

double PanSensitivityCurve(double ALevel, int ASensitivityPct)
{
    const double x = ClampLo(ALevel, 0.0, 1.0);
    const double k = ClampLo(ASensitivityPct, 10, 100) / 100.0;
    // The floor is 0.231 at 10 % and 0.06 at 100 %.
    const double floorLevel = 0.25 - 0.19 * k;
    // Must come before the power: a negative base with a fractional exponent would give NaN.
    if (x <= floorLevel)
        return 0.0;
    const double base = (x - floorLevel) / std::max(0.05, 1.0 - floorLevel);
    // The exponent drops from 1.308 at 10 % to 0.66 at 100 %. Level 0.5 therefore comes out near
    // 0.25 at the low end and near 0.61 at the high end.
    return ClampLo(std::pow(base, 1.38 - 0.72 * k), 0.0, 1.0);
}

} // namespace Model::PanColors
