#pragma once
// The main window's responsive layout as a pure function of its client size,
// the warning banner, the rig tab's three saved proportions and the panadapter's
// state: the rows of the rig tab (toolbar, top deck, panadapter card, meters
// card, bottom deck), every control of the rig toolbar and of the panadapter
// card's toolbar and settings strip, the card widths of both decks with the
// controls inside them (Model.RigDeckLayout), and the Contact Log tab's entry
// card. The layout never goes below 996 x 724: a smaller client clips.
//
// Two width breakpoints (1300 for the rig toolbar, 1220 for the panadapter
// toolbar) and one height breakpoint (700 usable pixels: the short variant)
// choose between a compact and a roomy form. Qt Core only.
#include "Model.RigDeckLayout.h"

#include <QRect>

#include <optional>

namespace Model::MainLayout {

using Model::RigDeckLayout::TLayoutPlan;
using Model::RigDeckLayout::TPlacedControl;

inline constexpr int KLayoutMinWidth = 996;
inline constexpr int KLayoutMinHeight = 724;
// Banner, tab strip and footer together: the client height less this is the
// height the rig tab can use.
inline constexpr int KChromeHeight = 124;

// The heights of the rig tab's rows that an expanded panadapter keeps.
struct TRigRows
{
    int PanCardHeight = 0;
    int MetersHeight = 0;
    int MetersBottomMargin = 0;
    int BottomDeckMargin = 0;
};

struct TMainLayoutInput
{
    int ClientWidth = 0;
    int ClientHeight = 0;
    bool WarnBannerVisible = false;
    int WarnBannerHeight = 0;
    // Current bounds of the banner texts whose width follows the window (none
    // when the label does not exist).
    std::optional<QRect> SubtitleBounds;
    std::optional<QRect> WarnTextBounds;
    double TopLeftRatio = 0.33;
    double TopRightRatio = 0.305;
    double PanHeightRatio = -1;
    // The rig-tab controller sizes an expanded panadapter card itself; the card,
    // the meters card and the bottom margin then keep CurrentRows.
    bool PanExpanded = false;
    TRigRows CurrentRows;
    bool AdapterStripVisible = false;
    // Height of the rig tab's page as laid out; 0 takes the usable height. The
    // bottom deck fills the page down to its margin.
    int RigPageHeight = 0;
};

struct TMainLayout
{
    TLayoutPlan Plan;
    int LayoutWidth = 0;            // W
    int LayoutHeight = 0;           // H
    int UsableHeight = 0;           // U
    bool Short = false;             // U < 700
    bool NarrowToolbar = false;     // W < 1300
    bool CompactPanToolbar = false; // W < 1220: also the panadapter title's compact flag
    TRigRows Rows;
    // The card height less the adapter strip, for the rig-tab controller; none
    // while the panadapter is expanded.
    std::optional<double> SavedPanHeight;
    // What the deck layout was given.
    Model::RigDeckLayout::TRigDeckInput Deck;
};

TMainLayout ComputeMainLayout(const TMainLayoutInput& AInput);

} // namespace Model::MainLayout
