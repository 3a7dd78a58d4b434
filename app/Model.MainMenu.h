#pragma once
// The main window's doors to its tool windows as data: the tool windows in the
// order a theme switch restyles them, the hamburger menu's nineteen entries with
// their texts per program state and their layout, and the keyboard shortcuts.
// Entries of windows or services that do not exist keep their text and are
// disabled. Qt Core only.
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace Model::MainMenu {

// The tool windows, in the order a theme switch restyles them.
enum TToolWindow : std::uint8_t
{
    twCallsignLookup,
    twBandActivity,
    twTelemetry,
    twMemoryPresets,
    twSelfSpot,
    twRigctldServer,
    twRemoteLogServer,
    twAudioRecorder,
    twAudioBridge,
    twRigIniEditor,
    twModes,
    twBackupRestore,
    twAbout,
    twUpdate,
    twConfig,
    twHelp,
    twCount
};

// Object names of the tool windows (tests and traces).
const char* ToolWindowName(TToolWindow AWindow);

// The menu entries, top to bottom.
enum TMenuEntry : std::uint8_t
{
    meCallsignLookup,
    meBandActivity,
    meModes,
    meRigTelemetry,
    meMemoryPresets,
    meRigctldServer,
    meRemoteLogServer,
    meAudioRecorder,
    meAudioBridge,
    meRigIniEditor,
    meImportRigIni,
    meOpenConfig,
    meBackupRestore,
    meRefreshSpots,
    meRefreshSolar,
    meHelp,
    meCheckUpdates,
    meAbout,
    meExit,
    meCount
};

// Button kinds of the main window's look: 0 primary, 1 secondary, 2 danger.
enum TButtonKind : std::uint8_t
{
    bkPrimary,
    bkSecondary,
    bkDanger
};

struct TMenuEntryInfo
{
    const char* Name;
    // "&&" shows one "&" on the button.
    const char* DefaultText;
    TButtonKind Kind;
};
const TMenuEntryInfo& MenuEntryInfo(TMenuEntry AEntry);

// What the menu reads of the program when it opens. Services that do not exist
// leave their fields at the defaults.
struct TMenuProgramState
{
    std::array<bool, twCount> WindowExists{};
    std::array<bool, twCount> WindowVisible{};
    bool RigServiceExists = false;
    bool RigTabExists = false;
    bool BandActivityExists = false;
    bool UpdateServiceExists = false;
    bool UpdateDownloading = false;
    bool RigctldActive = false;
    int RigctldPort = 0;
    bool RemoteLogActive = false;
    bool RecorderRecording = false;
    bool BridgeTransmitting = false;
    bool BridgeRunning = false;
    QString VersionDisplay; // "v" and the version
};

struct TMenuEntryState
{
    QString Text;
    bool Enabled = false;
};

// The entry as the menu shows it on opening; ACurrentText is what the button
// shows now (kept when its window or service does not exist).
TMenuEntryState MenuEntryState(TMenuEntry AEntry, const TMenuProgramState& AState, const QString& ACurrentText);

// The panel's layout: every entry 268 x 30 at left 10, from top 28 in steps of
// 33, the footer label under them, the panel as high as its content.
struct TMenuLayout
{
    std::array<QRect, meCount> Entries;
    QRect Footer;
    int PanelHeight = 0;
};
TMenuLayout LayoutHamburgerMenu();
inline constexpr int KMenuWidth = 288;
inline constexpr int KMenuGapBelowButton = 4;

// ---- keyboard shortcuts

enum TShortcutAction : std::uint8_t
{
    saNone,
    saToggleCallsignLookup,
    saToggleBandActivity,
    saToggleModes,
    saToggleRemoteLogServer,
    saToggleAudioRecorder,
    saToggleAudioBridge,
    saToggleRigMemory,
    saOpenSelfSpot,
    saToggleRigctldServer,
    saToggleRigIniEditor,
    saToggleBackupRestore,
    saHelp,
};

// The first row of the table that matches: Ctrl+Shift rows need Ctrl and Shift
// without Alt, Ctrl+Alt rows Ctrl and Alt without Shift; a letter matches by its
// key code or by the typed character in either case. F1 matches with any
// modifiers. Ctrl+Shift+S matches only while the rig is connected; otherwise the
// rows after it are tried.
TShortcutAction MatchShortcut(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers, bool ARigConnected);

} // namespace Model::MainMenu
