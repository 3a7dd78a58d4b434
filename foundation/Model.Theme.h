#pragma once
// Every colour decision of the user interface as plain values: the light and dark
// palettes, status pill colours, chip colours by facet, band accents, alert row
// colours, the HTML form of a colour, the theme modes with their stored texts and
// the font families. Qt Core only, so models (the spot popup) can use it too; the
// widget side (QColor, QFont, control hooks) is Theme.Manager.
//
// Everything here is a pure function over constant tables: no state, no
// allocation beyond the returned texts, safe on any thread.
#include "Model.ThemeKinds.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace Model::Theme {

// The complete colour set of one theme; passed by value. The 43 colours keep
// their fixed order (windows that mirror the palette index into it).
struct TThemePalette
{
    bool IsDark = false;
    TAlphaColor HeaderBackground = 0;   // fill of window banners and footers
    TAlphaColor HeaderBorder = 0;       // border of banners and footers
    TAlphaColor TitleText = 0;          // window title in the banner
    TAlphaColor SubtitleText = 0;       // subtitle under the window title
    TAlphaColor TabStripBackground = 0; // tab header strip
    TAlphaColor WindowBackground = 0;   // form background, tab content area, splitter bar
    TAlphaColor PanelBackground = 0;    // large panels (rig tab panels, filter bars)
    TAlphaColor SubtleSurface = 0;      // card header bars, grid header and banded rows, hovered tab, splitter hover
    TAlphaColor CardBackground = 0;     // cards, grids, lists, combo faces and drop-downs, selected tab
    TAlphaColor CardBorder = 0;         // card borders, line under the tab strip, selected tab border
    TAlphaColor DividerLine = 0;        // grid lines, card header borders, hovered tab border, drop-down item borders
    TAlphaColor PrimaryText = 0;        // ordinary text: labels, grid cells, list items, combo text
    TAlphaColor SecondaryText = 0;      // grid header text, field captions, footer hints
    TAlphaColor MutedText = 0;          // secondary information, unselected tab labels, splitter grip
    TAlphaColor AccentText = 0;         // section headers and accent labels
    TAlphaColor PrimaryButtonFill = 0;  // primary button fill and border; the accent of focus borders and checked boxes
    TAlphaColor PrimaryButtonHover = 0; // primary button hover fill and border
    TAlphaColor PrimaryButtonDown = 0;  // primary button pressed fill and border
    TAlphaColor PrimaryButtonText = 0;  // primary button text
    TAlphaColor TabIndicator = 0;       // bar under the selected tab
    TAlphaColor SecondaryButtonFill = 0;        // secondary button fill; closed combo face
    TAlphaColor SecondaryButtonHover = 0;       // secondary button hover fill; hovered combo face
    TAlphaColor SecondaryButtonDown = 0;        // secondary button pressed fill; open combo face
    TAlphaColor SecondaryButtonBorder = 0;      // secondary button border
    TAlphaColor SecondaryButtonHoverBorder = 0; // secondary button hover and pressed border; hovered combo border
    TAlphaColor SecondaryButtonText = 0;        // secondary button text
    TAlphaColor DangerButtonFill = 0;           // destructive-action button fill
    TAlphaColor DangerButtonHover = 0;          // destructive button hover fill
    TAlphaColor DangerButtonDown = 0;           // destructive button pressed fill
    TAlphaColor DangerButtonBorder = 0;         // destructive button border
    TAlphaColor DangerButtonText = 0;           // destructive button text, also its hover and pressed border
    TAlphaColor DisabledFill = 0;               // disabled buttons and combos
    TAlphaColor DisabledBorder = 0;             // disabled buttons and combos
    TAlphaColor DisabledText = 0;               // disabled buttons and combos
    TAlphaColor SelectionFill = 0;              // selected grid rows, list items, drop-down items
    TAlphaColor SelectionBorder = 0;            // border of selected rows and items
    TAlphaColor SelectionText = 0;              // text of selected rows and items
    TAlphaColor BadgeBackground = 0;            // neutral status badge fill
    TAlphaColor BadgeBorder = 0;                // neutral status badge border
    TAlphaColor BadgeText = 0;                  // neutral status badge text
    TAlphaColor BandGroupHfColor = 0;           // marker colour of the HF band group
    TAlphaColor BandGroupVhfColor = 0;          // marker colour of the VHF band group
    TAlphaColor BandGroupUhfColor = 0;          // marker colour of the UHF band group

    friend bool operator==(const TThemePalette&, const TThemePalette&) = default;
};

// Fill, border and text of a chip, status pill or alert row.
struct TChipColors
{
    TAlphaColor Fill = 0;
    TAlphaColor Border = 0;
    TAlphaColor Text = 0;

    friend bool operator==(const TChipColors&, const TChipColors&) = default;
};

// Colours of a grid row that breaks a rule, and of the chip cells in that row.
struct TAlertRowColors
{
    TChipColors Row;
    TChipColors Chip;

    friend bool operator==(const TAlertRowColors&, const TAlertRowColors&) = default;
};

// Chip table entries: 0..17 hues (the only ones the hash gives), 18 and 19 warm
// greys, 20 the neutral chip.
constexpr int kChipTableSize = 21;
constexpr int kChipHashHues = 18;
constexpr int kNeutralChipIndex = 20;

// The dark set when AIsDark, else the light set; IsDark equals the flag.
TThemePalette GetThemePalette(bool AIsDark);
void FillLightPalette(TThemePalette& APalette);
void FillDarkPalette(TThemePalette& APalette);

TStatusColors GetStatusColors(bool AIsDark, TStatusKind AKind);

// AIndex outside 0..20 gives the neutral chip.
TChipColors GetChipTableColors(bool AIsDark, int AIndex);
// FNV-1a (32 bit) over the UTF-16 code units, modulo 18.
int ChipHashIndex(const QString& AText);

// Facet chips. Values are trimmed; bands compare in lower case, the other facets
// in upper case (ASCII letters only); unknown values are hashed with a facet
// prefix, so one word lands on different hues in different facets.
int BandChipIndex(const QString& ABand);
int BandGroupChipIndex(const QString& ABandGroup);
int ModeChipIndex(const QString& AMode);
int SourceChipIndex(const QString& ASource);
int ActivityChipIndex(const QString& AActivityType);
TChipColors GetBandChipColors(bool AIsDark, const QString& ABand);
TChipColors GetBandGroupChipColors(bool AIsDark, const QString& ABandGroup);
TChipColors GetModeChipColors(bool AIsDark, const QString& AMode);
TChipColors GetSourceChipColors(bool AIsDark, const QString& ASource);
TChipColors GetActivityChipColors(bool AIsDark, const QString& AActivityType);

// Chip colours of one grid cell: the column keys "band", "band_group", "mode",
// "activity_type" and "source" (any letter case) with a value that is not blank;
// nothing for every other key or a blank value (the cell is drawn as text).
std::optional<TChipColors> GetFacetChipColors(bool AIsDark, const QString& AColKey, const QString& AValue);

// One colour per band, the same in both themes (colour dots, map markers).
TAlphaColor GetBandAccentColor(const QString& ABand);

// ASelected: the cell currently shows the palette's SelectionFill; AAlternateRow:
// odd grid rows (only changes the unselected row fill).
TAlertRowColors GetAlertRowColors(bool AIsDark, bool ASelected, bool AAlternateRow);

// "#RRGGBB" in upper case; alpha dropped.
QString ColorToHtmlHex(TAlphaColor AColor);

// "light", "dark", otherwise "system".
QString ThemeModeToText(TThemeMode AMode);
// Trimmed and lower-cased: "light", "dark"; anything else (also "system") tmSystem.
TThemeMode TextToThemeMode(const QString& AText);
// tmLight false, tmDark true, tmSystem ASystemIsDark (the desktop's preference,
// which Theme.Manager reads).
bool ResolveThemeIsDark(TThemeMode AMode, bool ASystemIsDark);

// Font families. Design sizes in the program are given for the UI family; the
// fallbacks are what a Debian machine has (scripts/debian-packages.txt installs them).
inline constexpr char kUiFontFamily[] = "Segoe UI";
inline constexpr char kMonoFontFamily[] = "Consolas";
// The family first, then its fallbacks, for QFont::setFamilies.
QStringList UiFontFamilies();
QStringList MonoFontFamilies();

} // namespace Model::Theme
