#pragma once
// The widget side of the theme: the palette as Qt colours, the program's fonts,
// the desktop's light/dark preference, and the hooks that give tab strips,
// edits, memos and combos the program's look in both themes. All colours come
// from Model.Theme (re-exported here, so windows include this unit only).
//
// User-interface thread only. Nothing here keeps global state: hooks live as
// children of the control they serve.
#include "Model.Theme.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPalette>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QTabBar;
class QTabWidget;
class QTextEdit;
class QWidget;

namespace Theme::Manager {

using Model::Theme::TAlertRowColors;
using Model::Theme::TAlphaColor;
using Model::Theme::TChipColors;
using Model::Theme::TStatusColors;
using Model::Theme::TStatusKind;
using Model::Theme::TThemeMode;
using Model::Theme::TThemePalette;
using enum Model::Theme::TStatusKind;
using enum Model::Theme::TThemeMode;

using Model::Theme::ActivityChipIndex;
using Model::Theme::BandChipIndex;
using Model::Theme::BandGroupChipIndex;
using Model::Theme::ChipHashIndex;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::FillDarkPalette;
using Model::Theme::FillLightPalette;
using Model::Theme::GetActivityChipColors;
using Model::Theme::GetAlertRowColors;
using Model::Theme::GetBandAccentColor;
using Model::Theme::GetBandChipColors;
using Model::Theme::GetBandGroupChipColors;
using Model::Theme::GetChipTableColors;
using Model::Theme::GetFacetChipColors;
using Model::Theme::GetModeChipColors;
using Model::Theme::GetSourceChipColors;
using Model::Theme::GetStatusColors;
using Model::Theme::GetThemePalette;
using Model::Theme::kMonoFontFamily;
using Model::Theme::kUiFontFamily;
using Model::Theme::ModeChipIndex;
using Model::Theme::MonoFontFamilies;
using Model::Theme::ResolveThemeIsDark;
using Model::Theme::SourceChipIndex;
using Model::Theme::TextToThemeMode;
using Model::Theme::ThemeModeToText;
using Model::Theme::UiFontFamilies;

inline QColor ToQColor(TAlphaColor AColor)
{
    return QColor::fromRgba(AColor);
}

// The palette as a QPalette for a window (setPalette on the window, never on the
// application: the desktop fallback below reads the application palette).
// Window = WindowBackground, Base = CardBackground, Text/WindowText = PrimaryText,
// Button = SecondaryButtonFill, Highlight = SelectionFill, disabled roles from
// the Disabled* colours.
QPalette ToQPalette(const TThemePalette& APalette);

// Fonts. ADesignSize is the size the windows' designs give ("Segoe UI" 12): a
// size in 1/96-inch units, as the designs were drawn, so 12 is 12 pixels at
// 96 dpi (9 points). Families: the design family, then DejaVu Sans and Noto Sans
// (DejaVu Sans Mono for the monospace font).
QFont UiFont(double ADesignSize, bool ABold = false);
QFont MonoFont(double ADesignSize, bool ABold = false);

// Where the desktop's light/dark preference comes from; tests inject their own.
class IDesktopAppearance
{
public:
    virtual ~IDesktopAppearance() = default;
    // The freedesktop appearance "color-scheme" setting: 0 no preference,
    // 1 prefers dark, 2 prefers light; nothing when no session bus or settings
    // portal answers.
    virtual std::optional<std::uint32_t> ColorScheme() = 0;
    // Window colour of the application palette (the desktop's, as the
    // platform theme gave it).
    virtual QColor WindowColor() = 0;
};

// The real desktop: the settings portal on the session bus (a blocking call of
// at most 250 ms, skipped at once when no session bus address is known), and
// QGuiApplication::palette().
class TDesktopAppearance final : public IDesktopAppearance
{
public:
    std::optional<std::uint32_t> ColorScheme() override;
    QColor WindowColor() override;
};

// Dark when the desktop prefers dark (1), light when it prefers light (2);
// otherwise (no preference, no answer) dark when the window colour is darker
// than mid-grey.
bool IsDesktopDark(IDesktopAppearance& ADesktop);
// IsDesktopDark of the real desktop. Named as the rest of the program calls it.
bool IsWindowsDarkTheme();
// tmLight false, tmDark true, tmSystem the desktop's preference.
bool ResolveThemeIsDark(TThemeMode AMode);
bool ResolveThemeIsDark(TThemeMode AMode, IDesktopAppearance& ADesktop);

// Every window calls this when shown and in its ApplyTheme. It does nothing here:
// on Linux the window manager draws the title bar in the desktop's own theme
// and offers no per-window switch.
void ApplyDarkTitleBar(QWidget* AForm, bool AIsDark);

// A tool window's own palette from the theme, its background in the window
// colour (and its title bar, as above).
void ApplyToolWindowPalette(QWidget* AForm, const TThemePalette& APalette, bool AIsDark);

// The slim rounded scroll bars of the themed lists and grids: a 10 px track in
// ATrack, the handle in AHandle.
QString SlimScrollBarStyleSheet(TAlphaColor ATrack, TAlphaColor AHandle);

// ---- Control styling hooks ------------------------------------------------
//
// Each Apply* call finds the control's hook (a child QObject with the name below)
// or creates it, stores the arguments in it and restyles the control; calling it
// again, with the other dark flag or new sizes, restyles in place and never adds a
// second hook. The hook repaints the control from its stored values on every
// paint, hover, focus and size change, and restores its style sheet and font when
// something else replaced them. Null controls are ignored.

inline constexpr char kModernTabHookName[] = "__QuillModernTabHook";
inline constexpr char kModernEditHookName[] = "__QuillModernEditHook";

// Tab strip: tabs on top, the first ATabWidth + AFirstTabIndent + 1 wide, the
// others ATabWidth + 7, all ATabHeight + 6 high; the strip, the line under it, the
// selected, hovered and idle tabs and their labels are painted by the hook
// (Theme colours; "&&" in a tab text shows one "&"). For a QTabWidget the hook also
// paints the strip across the full width and the page area below it
// (WindowBackground), and switches the widget to document mode (no pane frame).
void ApplyModernTabStyle(QTabWidget* ATabs, bool AIsDark, double ATabWidth, double ATabHeight, double AFirstTabIndent);
void ApplyModernTabStyle(QTabBar* ATabs, bool AIsDark, double ATabWidth, double ATabHeight, double AFirstTabIndent);

// Height of the painted strip: the tab bar's height, else the tab height, else 42
// (a bar not laid out yet).
double ModernTabStripHeight(double ABarHeight, double ATabHeight);
// The label painted on a tab: "&&" (a literal "&" in a tab caption) shows one "&".
QString ModernTabLabel(const QString& ATabText);
// The painted tab inside its item rectangle; AInset is the item's left inset
// (the first tab's indent, 6 for the others; 6 when 0 or less).
QRectF ModernTabRect(const QRectF& AItemRect, double AInset);

// Edits and memos: a rounded box (radius 5) painted behind the text, 1 wide idle
// and hovered, 1.5 wide focused, in the fixed edit colours of the theme; text,
// caret, selection and placeholder colours; font "Segoe UI" at AFontSize (design
// units, see UiFont; 0 or less keeps the control's size), bold for edits when
// ABold (memos never). The hook never resizes the control: windows give it its
// design height (setFixedHeight), and restyling keeps it.
void ApplyModernEditStyle(QLineEdit* AEdit, bool AIsDark, double AFontSize, bool ABold);
void ApplyModernMemoStyle(QPlainTextEdit* AMemo, bool AIsDark, double AFontSize);
void ApplyModernMemoStyle(QTextEdit* AMemo, bool AIsDark, double AFontSize);

// Text margins of an edit of that height: left/top/right/bottom 6/1/6/1 up to
// 30.5 high, else 8/2/8/2.
QMarginsF ModernEditContentMargins(double AHeight);

// The fixed colours of edits and memos (not palette colours).
struct TEditColors
{
    TAlphaColor Text = 0; // text and caret
    TAlphaColor Selection = 0;
    TAlphaColor Prompt = 0;
    TAlphaColor Fill = 0, HoverFill = 0, FocusFill = 0;
    TAlphaColor Border = 0, HoverBorder = 0, FocusBorder = 0;
};
TEditColors GetEditColors(bool AIsDark);

// ---- Combo boxes and multi-select lists ---------------------------------------
//
// Every combo of the program goes through ApplyModernComboStyle: its closed face
// is painted by the hook (rounded, chevron, text shrunk to fit), its drop-down is
// a list below it with 28-high items in the palette's card and selection colours.
// A combo turned into a multi-select list (EnableMultiSelectCombo) shows a check
// box per item; its first item "ALL" stands for no filter, clicks keep the list
// open, and nothing checked means all, like everything checked.

inline constexpr char kModernComboHookName[] = "__QuillModernComboHook";

enum TMultiSelectBadgeKind : std::uint8_t
{
    msbkNone,
    msbkBand,     // dot in the band's accent colour
    msbkActivity, // dot in the activity chip's text colour
    msbkSource,   // dot in the source chip's text colour
};

using TComboSelectionChanged = std::function<void(QComboBox* ACombo)>;

// Styles the combo for the theme (the first call also sets it up) and keeps its
// selected item and, when editable, its typed text.
void ApplyModernComboStyle(QComboBox* ACombo, bool AIsDark);
// Makes the combo a multi-select list with every item checked: list-only, item 0
// becomes "ALL" (added to an empty list, else replaces item 0 unless that reads
// ALL in any case). AOnSelectionChanged is called after each click in the list.
void EnableMultiSelectCombo(QComboBox* ACombo, TComboSelectionChanged AOnSelectionChanged,
                            TMultiSelectBadgeKind ABadgeKind);
// The checked item texts in list order; AAll true and an empty list when none or
// all are checked. A plain combo reports its selected item unless item 0 (all) is
// selected. A null combo reports all.
QStringList GetMultiSelectComboSelection(QComboBox* ACombo, bool& AAll);
// Checks the items whose trimmed text equals one of the trimmed values (any case);
// ASelectAll, an empty list or no match at all checks everything. Multi-select
// lists only.
void SetMultiSelectComboSelection(QComboBox* ACombo, const QStringList& AValues, bool ASelectAll);

// The text on the closed face of a multi-select list ("ALL", "20m", "160m, 80m +2");
// empty for any other combo.
QString MultiSelectComboFaceText(QComboBox* ACombo);

// The rules of a multi-select list as plain functions over its check flags
// (entry 0 belongs to "ALL"), for the hook and for tests.
namespace MultiSelect {
// Every entry, "ALL" included, checked.
void CheckAll(std::vector<bool>& AChecked);
// Checked entries from 1 on.
int CheckedItemCount(const std::vector<bool>& AChecked);
// A click on ARow: toggles an item (unchecking the last one checks all again),
// or "ALL": clears everything when it is checked, else checks everything.
void Click(std::vector<bool>& AChecked, int ARow);
// Face text, hint, and whether the hint differs from the face. AItems includes
// item 0.
struct TDisplay
{
    QString Face;
    QString Hint;
    bool ShowHint = false;
};
TDisplay Display(const QStringList& AItems, const std::vector<bool>& AChecked);
} // namespace MultiSelect

// Geometry of a closed combo face.
struct TComboFaceGeometry
{
    QRectF Face; // rounded box
    double ChevronBox = 0;
    double TextInset = 0;
    QPointF ChevronCentre;
    QRectF TextRect;
    double FontSize = 0; // before shrinking to fit
};
TComboFaceGeometry ComboFaceGeometry(const QRectF& ARect);

// ---- Application logo ------------------------------------------------------
//
// The logo drawn into the largest square centred in ARect (design space 128 x
// 128): tile, status strip, seven level columns and the "QH" monogram. Nothing is
// drawn when the square is 4 or less; at 40 or less the small proportions
// (thicker strokes, taller columns) keep it readable. The painter's state is
// restored afterwards.
void DrawAppLogo(QPainter* APainter, const QRectF& ARect, bool AIsDark);

struct TAppLogoGeometry
{
    bool Visible = false;
    double Left = 0, Top = 0, Side = 0, Scale = 0;
    bool Small = false;
};
TAppLogoGeometry AppLogoGeometry(const QRectF& ARect);

} // namespace Theme::Manager
