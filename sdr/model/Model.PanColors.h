#pragma once
// The panadapter card's seven colour schemes: the colours of its surfaces, scales,
// trace and markers, the waterfall palette, and the two curves that turn the
// sensitivity setting into a dynamic range and a palette shape. Pure: no state,
// callable from any thread.
#include <QString>

#include <cstdint>

namespace Model::PanColors {

// Stored by the card as the ordinal; a value outside 0..6 behaves like pcsThermal.
enum TPanColorScheme : std::int32_t
{
    pcsThermal = 0,
    pcsPhosphor = 1,
    pcsInferno = 2,
    pcsAmber = 3,
    pcsViridis = 4,
    pcsArctic = 5,
    pcsDaylight = 6,
};

inline constexpr int kPanColorSchemeCount = 7;

// 32-bit ARGB, alpha in the top byte; the roles in the order the card paints them.
struct TPanSchemeColors
{
    bool IsLight;
    std::uint32_t CardFill;
    std::uint32_t CardBorder;
    std::uint32_t SpectrumTop;
    std::uint32_t SpectrumBottom;
    std::uint32_t SpectrumFrame;
    std::uint32_t GridLine;
    std::uint32_t ScaleText;
    std::uint32_t AxisFill;
    std::uint32_t AxisBorder;
    std::uint32_t AxisText;
    std::uint32_t TraceFillTop;
    std::uint32_t TraceFillBottom;
    std::uint32_t TraceGlow;
    std::uint32_t TraceLine;
    std::uint32_t PeakHoldLine;
    std::uint32_t PeakMarkerFill;
    std::uint32_t PeakMarkerBorder;
    std::uint32_t PassbandFill;
    std::uint32_t VfoMarker;
    std::uint32_t WaterfallBack;
    std::uint32_t Accent;

    bool operator==(const TPanSchemeColors&) const = default;
};

QString PanColorSchemeName(TPanColorScheme AScheme);
TPanSchemeColors PanColorSchemeColors(TPanColorScheme AScheme);
// The waterfall colour of a level (clamped to 0..1) between the scheme's six stops,
// each channel rounded half to even; alpha FF.
std::uint32_t PanPaletteColor(TPanColorScheme AScheme, double ALevel);
// 106 − 0.6 × clamp(percent, 10, 100) dB.
float PanDynamicRangeDb(int ASensitivityPct);
// 0 up to a floor that falls with sensitivity, then a curve bent upward by it.
double PanSensitivityCurve(double ALevel, int ASensitivityPct);

} // namespace Model::PanColors
