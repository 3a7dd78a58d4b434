/*
 * Computes the bounds of the filter bar's controls from a table of design positions, and the
 * widths of the title and footer texts. FilterBarLayout scales the table horizontally by one
 * factor and returns the controls in table order, for the caller to match by name.
 */
#include "Model.BandActivityWindow.h"

#include "Model.Numbers.h"

#include <algorithm>

namespace Model::BandActivityWindow {

namespace {

// Name must point to a string that outlives the layout, as the literals below do, because only the
// pointer is passed on.
struct TDesign
{
    const char* Name;
    int X;
    int Width; // 0: computed (the search box)
    int Y;
    int Height;
    bool ScaleWidth;
};

constexpr TDesign KBar[] = {
    {"lblBaBands", 16, 48, 14, 24, true},
    {"chkBaHF", 68, 64, 14, 24, true},
    {"chkBaVHF", 136, 70, 14, 24, true},
    {"chkBaUHF", 210, 70, 14, 24, true},
    {"lblBaBand", 292, 40, 14, 24, true},
    {"cmbBaBand", 336, 98, 10, 32, true},
    {"lblBaType", 448, 54, 14, 24, true},
    {"cmbBaActivityType", 506, 114, 10, 32, true},
    {"lblBaSource", 634, 50, 14, 24, true},
    {"cmbBaSource", 688, 114, 10, 32, true},
    {"lblBaSearch", 816, 36, 14, 24, true},
    {"edtBaSearch", 856, 0, 10, 32, false},
    {"btnBaRefresh", 16, 118, 50, 32, true},
    {"aniBaLoading", 140, 24, 54, 24, false},
    {"chkBaAutoRefresh", 172, 108, 54, 24, true},
    {"lblBaRate", 286, 40, 54, 24, true},
    {"cmbBaRefreshRate", 330, 92, 50, 32, true},
    {"lblBaMap", 436, 36, 54, 24, true},
    {"cmbBaMapProvider", 476, 140, 50, 32, true},
    {"btnBaFitMap", 630, 114, 50, 32, true},
    {"btnBaLookupSelected", 754, 132, 50, 32, true},
    {"btnBaPruneDb", 896, 122, 50, 32, true},
    {"btnBaToggleLayout", 1028, 166, 50, 32, true},
};

int Round(double AValue)
{
    return int(Model::Numbers::RoundHalfEven(AValue));
}

} // namespace

QList<TPlacedControl> FilterBarLayout(int AClientWidth)
{
    const int w = std::max(980, AClientWidth);
    // Reaches 1 at a client width of 1218. At the minimum of 980 it is 964 / 1202, about 0.802, so
    // a 118 px button becomes 95 px.
    const double f = std::min(1.0, double(w - 16) / 1202.0);
    QList<TPlacedControl> out;
    for (const TDesign& d : KBar) {
        const int x = Round(d.X * f);
        int width = 0;
        // The search box stretches to 18 px from the right edge: at 1218 it starts at 856 and is
        // 344 wide. ScaleWidth has no effect on it.
        if (d.Width == 0)
            width = std::max(140, Round(w - d.X * f - 18));
        else
            width = d.ScaleWidth ? Round(d.Width * f) : d.Width;
        out.append({d.Name, QRect(x, d.Y, std::max(16, width), std::max(12, d.Height))});
    }
    return out;
}

int TitleWidth(int AClientWidth, int AHelpButtonWidth, int APillWidth)
{
    const int r = AHelpButtonWidth > 0 && APillWidth > 0 ? AHelpButtonWidth + APillWidth + 46 : 284;
    return std::max(200, AClientWidth - r - 24);
}

int FooterHintWidth(int AClientWidth)
{
    return std::max(180, AClientWidth - 128);
}

} // namespace Model::BandActivityWindow
