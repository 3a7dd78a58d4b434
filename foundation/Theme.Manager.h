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
#include <QPalette>

#include <cstdint>
#include <optional>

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
using Model::Theme::ResolveThemeIsDark;
using Model::Theme::TextToThemeMode;
using Model::Theme::ThemeModeToText;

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

} // namespace Theme::Manager
