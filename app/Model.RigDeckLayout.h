#pragma once
// Where the controls inside the rig tab's deck cards go for the card widths
// given: the VFO display's two buttons, the quick log-entry card's header and
// four field rows, the keypad's four rows, the solar card's refresh button and
// the band-activity card's header. Button texts and font sizes switch with the
// card widths so that the cards stay usable from the smallest window to a wide
// one. Pure functions returning a layout plan (Qt Core only); the main window
// applies the plan to its controls by object name.
#include <QRect>

#include <optional>
#include <string_view>
#include <vector>

namespace Model::RigDeckLayout {

// One control of a plan: its object name, the object name of the control it
// sits in (its bounds are in that control's coordinates), and what changes.
struct TPlacedControl
{
    const char* Name = "";
    const char* Parent = "";
    QRect Bounds;
    std::optional<bool> Visible; // none: unchanged
    double FontSize = 0;         // design size (see Theme::Manager::UiFont); 0: unchanged
    const char* Text = nullptr;  // none: unchanged
};

class TLayoutPlan
{
public:
    // Bounds (round(x), round(y), max(16, round(w)), max(12, round(h))), rounding
    // halves to even. Returns the entry to add the font, text or visibility to.
    TPlacedControl& Place(const char* AName, const char* AParent, double AX, double AY, double AW, double AH);
    // Bounds as given, without the minimum size (the gaps between cards).
    TPlacedControl& PlaceExact(const char* AName, const char* AParent, const QRect& ABounds);
    // The control's entry, to change its font, text or visibility; a new entry
    // without bounds when it has none yet.
    TPlacedControl& Restyle(const char* AName, const char* AParent);

    const std::vector<TPlacedControl>& Controls() const { return FControls; }
    // The last entry of that name, or null.
    const TPlacedControl* Find(std::string_view AName) const;
    void Append(const TLayoutPlan& AOther);

private:
    std::vector<TPlacedControl> FControls;
};

// The five card widths and the deck height the deck layout works from, and the
// VFO display's own width.
struct TRigDeckInput
{
    double LogCardWidth = 0;      // L
    double TopDeckHeight = 0;     // D
    double KeypadWidth = 0;       // K
    double SolarCardWidth = 0;    // S
    double ActivityWidth = 0;     // A
    double GlassDisplayWidth = 0; // G
};

// The placement of every control inside the VFO display, the quick log card,
// the keypad, the solar card and the band-activity card's header.
//
// The quick log card's rows keep the fixed minimum widths of their fields;
// where those add up to more than the card's inner width (a log card below
// 336 pixels, as at the smallest window), the row's fields are narrowed in
// proportion so that the row ends inside the card instead of past its edge.
TLayoutPlan LayoutRigDeck(const TRigDeckInput& AInput);

} // namespace Model::RigDeckLayout
