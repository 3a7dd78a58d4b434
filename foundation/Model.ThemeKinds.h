#pragma once
// The theme's small vocabulary (colour value, theme mode, status kind) and its
// records by name, for the many headers that only name them: the palette and chip
// tables (Model.Theme.h) then reach only the units that paint with them.
#include <cstdint>

namespace Model::Theme {

// 32-bit ARGB, alpha in the top byte: the same layout as QRgb, so
// QColor::fromRgba(AColor) converts without a table.
using TAlphaColor = std::uint32_t;

// Stored by the texts of ThemeModeToText under the settings key "theme_mode".
enum TThemeMode : std::uint8_t
{
    tmSystem, // follow the desktop's light/dark preference
    tmLight,
    tmDark,
};

// The kind of a status pill (connection, lookup, backup state ...).
enum TStatusKind : std::uint8_t
{
    skReady,
    skInfo,
    skSuccess,
    skWarning,
    skError,
};

struct TThemePalette;
struct TChipColors;
using TStatusColors = TChipColors;
struct TAlertRowColors;

} // namespace Model::Theme
