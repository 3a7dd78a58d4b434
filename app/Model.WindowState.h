#pragma once
// The main window's remembered state as plain values: which windows keep their
// bounds under which settings keys and size thresholds, how a saved rectangle is
// read back and clamped onto a display's work area, which bounds count as normal
// bounds worth remembering, the main tab index, and the one batch of pairs that
// is written at exit, in its fixed order. Qt Core only: the window passes its
// screens and settings in, so every rule is tested without widgets.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace Model::WindowState {

// Same type as the settings store's pair.
using TSettingPair = std::pair<QString, QString>;
// Reads one setting: key and default, returns the stored text or the default.
using TSettingReader = std::function<QString(const QString& AKey, const QString& ADefault)>;

// The windows whose bounds are remembered, in the order they are restored and
// saved after the main window.
enum TRememberedWindow
{
    rwMain,
    rwLookup,
    rwBandMap,
    rwMemory,
    rwTelemetry,
    rwModes,
};
inline constexpr TRememberedWindow KToolWindowOrder[] = {rwLookup, rwBandMap, rwMemory, rwTelemetry, rwModes};

struct TRememberedWindowSpec
{
    const char* Prefix; // keys are Prefix + "left", "top", "width", "height"
    QSize Threshold;    // saved and restored only when at least this large
    QSize PlacementMin; // placed with at least this size
};
const TRememberedWindowSpec& Spec(TRememberedWindow AWindow);

// The main window's minimum size.
inline constexpr int KMainMinWidth = 1024;
inline constexpr int KMainMinHeight = 768;

// One display: its whole area and its work area (without panels and docks).
struct TScreenArea
{
    QRect Geometry;
    QRect WorkArea;
};

// The bounds a window gets for the wanted rectangle: the size raised to the
// minimum, then clamped into the work area of the display under the
// rectangle's centre (the nearest display when the centre is on none; the
// primary's when that work area is smaller than 320 x 240), never below the
// minimum size. Without a usable work area the position stays as given.
QRect PlaceWindowRect(int ALeft, int ATop, int AWidth, int AHeight, int AMinWidth, int AMinHeight,
                      const QList<TScreenArea>& AScreens, int APrimary);

// Current bounds worth remembering as the normal bounds: the window is neither
// maximized nor minimized and at least max(640, minimum) x max(480, minimum).
bool IsNormalBoundsWorthKeeping(bool ANormalState, const QSize& ASize, const QSize& AMinimum);

// A window's saved bounds when its saved width and height meet its threshold
// (missing or unreadable sizes read as 0); left and top default to ACurrentPos.
// The result still has to be placed (PlaceWindowRect with the placement minimum).
std::optional<QRect> ReadSavedBounds(const TSettingReader& ARead, TRememberedWindow AWindow, const QPoint& ACurrentPos);

// The four bounds pairs of a window, or none when the bounds are below its threshold.
QList<TSettingPair> BoundsPairs(TRememberedWindow AWindow, const QRect& ABounds);

// Integer setting as the settings are read everywhere: the whole trimmed text in
// decimal within the 32-bit range, else the default.
int ParseIntSetting(const QString& AText, int ADefault);

// The saved main tab clamped to 0 .. ATabCount - 1 (ATabCount > 0).
int RestoredMainTab(const QString& AText, int ATabCount);

// Ratios are written with four decimals in the invariant format ("0.3300").
QString FormatRatio(double AValue);

// What the exit batch is built from.
struct TUiStateToSave
{
    QString ThemeModeText;
    std::optional<int> MainTab; // none without a tab control
    QList<TSettingPair> LookupPairs;
    double TopLeftRatio = 0.33;
    double TopRightRatio = 0.305;
    double PanHeightRatio = -1;
    QRect NormalBounds;
    bool Maximized = false;
    // Bounds of the tool windows that exist, in KToolWindowOrder.
    QList<std::pair<TRememberedWindow, QRect>> ToolWindows;
};

// The batch in its fixed order: "theme_mode", "ui_main_tab_v2" (negative as 0),
// the lookup window's pairs, "rig_split_tl", "rig_split_tr", "rig_pan_h_ratio"
// (only from 0.14), the main window's bounds (only from its minimum size),
// "ui_win_maximized", then each tool window's bounds that meet its threshold.
QList<TSettingPair> BuildUiStateBatch(const TUiStateToSave& AState);

} // namespace Model::WindowState
