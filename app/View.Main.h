#pragma once
// TMainForm: the main window and the composition root of the program. Its creation
// builds every store, service and window once, in a fixed order written as a
// table (KCreationSteps, View.Main.Steps.cpp), reporting progress on the start-up
// splash between the stages; each part gets its dependencies with one attach call,
// and notifications between parts go through small handlers of this window. Its
// destruction frees everything in a fixed order (KDestroySteps, same file);
// closing it signs off gracefully or at once.
//
// Owned units with their own state: TMainLifecycle (View.Main.Lifecycle.h: runs
// the two tables, the shutdown state, exit maintenance), TToolWindowHost
// (View.Main.ToolWindows.h: the tool windows' rows and remembered bounds),
// TMainRouting (View.Main.RoutingTable.h: the snapshot fan-out, the modes that
// hold the rig, the live-storage gate), TMainChrome (View.Main.Chrome.h: banner,
// footer, station warning banner), THamburgerMenu (View.Main.HamburgerMenu.h),
// TMainTheme (View.Main.Theme.h: the theme mode and its switching),
// TMainResponsiveLayout (View.Main.Layout.h: the tabs' controls by name, their
// layout and look, the rig tab's splitter drags) and the subsystem parts:
// TMainLookupPart (View.Main.LookupPart.h: the callsign cache, the lookup
// service and the callsign lookup window), TMainAudioPart (View.Main.AudioPart.h: the recorder and the audio bridge),
// TMainBandActivityPart (View.Main.BandActivityPart.h: spots and self-spots),
// TMainModesPart (View.Main.ModesPart.h: the Modes console and its CW store),
// TMainLogbookPart (View.Main.LogbookPart.h: the two contact logs and the remote
// QSO log server), TMainRigPart (View.Main.RigPart.h: the rig service, the rig
// tab, the memories, the telemetry window and the rigctld server), TMainHelpPart
// (View.Main.HelpPart.h: help, hints, the About and configuration windows) and
// TMainServicesPart (View.Main.ServicesPart.h: the software update, backup and
// restore, the rig-definition editor).
//
// This window's own files: View.Main.cpp (creation steps, first show),
// View.Main.Steps.cpp (the creation and destroy tables), View.Main.PartLinks.cpp
// (what each part is given of the window and its neighbours), View.Main.Form.cpp
// (the window's own controls and its look), View.Main.WindowState.cpp
// (remembered bounds, tab and proportions, resizes and tab changes),
// View.Main.Menu.cpp (the menu's state and commands, shortcuts),
// View.Main.Banners.cpp (the audio buttons' states, the switches' windows),
// View.Main.Routing.cpp (the configuration change and the stores around a
// restore, which visit every part in one order), View.Main.Forwarding.cpp (the
// tabs' controls that route between parts, the splitters) and
// View.Main.Shutdown.cpp (close and destroy).
//
// Failures: a creation step that raises stops the start: whatever was built is
// freed in destroy order and the error leaves the constructor for the program
// entry to report. After that nothing raises out of an event handler, a timer or
// the destructor. Main thread only.
#include "Model.BandActivity.h"
#include "Model.ContactLogSeams.h"
#include "Model.FreeDvRigLock.h"
#include "Model.MainLayout.h"
#include "Model.MainMenu.h"
#include "Model.RigControl.Records.h"
#include "Model.ShellSeams.h"
#include "Model.StatusBanners.h"
#include "Model.Switches.h"
#include "Model.WindowState.h"
#include "Storage.LiveWork.h"
#include "Theme.Manager.h"
#include "View.Main.AudioPart.h"
#include "View.Main.BandActivityPart.h"
#include "View.Main.Chrome.h"
#include "View.Main.HamburgerMenu.h"
#include "View.Main.HelpPart.h"
#include "View.Main.Layout.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.LogbookPart.h"
#include "View.Main.LookupPart.h"
#include "View.Main.ModesPart.h"
#include "View.Main.RigPart.h"
#include "View.Main.RoutingTable.h"
#include "View.Main.ServicesPart.h"
#include "View.Main.Theme.h"
#include "View.Main.ToolWindows.h"
#include "View.Main.UiState.h"
#include "View.PaintedFrame.h"

#include <QFrame>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QUrl;
class QPainter;
class QTabWidget;
class QTimer;
class QWidget;

namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
} // namespace Storage
namespace View::Splash {
class TSplashHost;
}
namespace Platform::Audio {
class TAudioSystem;
}

// What the program entry hands the main window.
struct TMainFormOptions
{
    // The command line without the program name.
    QStringList Arguments;
    // The splash slots; none means no splash at all.
    View::Splash::TSplashHost* Splash = nullptr;
    // Observes the building and freeing, in order: "progress <fraction> <text>",
    // "create <step>", "destroy <step>", "exit <step>" (tests).
    std::function<void(const QString&)> OnTrace;
    // Run after the program's own exit-maintenance steps (tests stand in for parts
    // that contribute steps).
    std::vector<TExitMaintenanceStep> ExtraExitSteps;
    // Where "Follow OS" reads the desktop's light or dark setting (default: the
    // real desktop).
    Theme::Manager::IDesktopAppearance* Desktop = nullptr;
    // Opens a checked web address (default: the desktop's browser).
    std::function<void(const QUrl&)> OpenUrl;
    // Asks for a rig-definition file; empty when none was picked (default: the
    // open-file dialog).
    std::function<QString(QWidget* AParent)> PickRigIniFile;
    // Shows a message to the operator (default: a message box).
    std::function<void(const QString& AText, bool AIsError)> ShowMessage;
    // The pointer position in screen coordinates for F1 help (default: QCursor).
    std::function<QPoint()> CursorPos;
    // Every outside service (callbooks, lookups, connection tests) under this base
    // address instead of the real hosts (tests).
    QString ServiceBaseUrl;
    // The sound system of the audio parts (default: PortAudio; tests: a fake).
    std::function<std::unique_ptr<Platform::Audio::TAudioSystem>()> MakeAudioSystem;
};

class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    // Design client size, minimum size.
    static constexpr int KDesignClientWidth = 1280;
    static constexpr int KDesignClientHeight = 920;
    static constexpr int KMinWidth = 1024;
    static constexpr int KMinHeight = 768;

    // Builds everything (see above); raises the first creation error.
    explicit TMainForm(TMainFormOptions AOptions = {}, QWidget* AParent = nullptr);
    ~TMainForm() override;

    // The callsign lookup cache (created first of all stores), the lookup service
    // and the callsign lookup window.
    TMainLookupPart& Lookup() { return FLookup; }
    const TMainLookupPart& Lookup() const { return FLookup; }
    Storage::TConfigStorage* ConfigStorage() const { return FConfigStorage.get(); }
    // The program's key/value settings store (the band-activity controller's).
    Storage::TBandActivityStorage* SettingsStorage() const { return FSettingsStorage; }
    // The band-activity window and its controller, the self-spot window.
    TMainBandActivityPart& Bands() { return FBands; }
    const TMainBandActivityPart& Bands() const { return FBands; }
    // The rig service, the rig tab's controller, the memories, the telemetry
    // window and the rigctld server.
    TMainRigPart& Rig() { return FRig; }
    const TMainRigPart& Rig() const { return FRig; }
    // The Modes console and its CW store.
    TMainModesPart& Modes() { return FModes; }
    const TMainModesPart& Modes() const { return FModes; }
    // The Contact Log tab's and the rig tab's quick-entry contact logs and the
    // remote QSO log server with its window.
    TMainLogbookPart& Logbook() { return FLogbook; }
    const TMainLogbookPart& Logbook() const { return FLogbook; }
    // The recorder and the audio bridge with their windows.
    TMainAudioPart& Audio() { return FAudio; }
    const TMainAudioPart& Audio() const { return FAudio; }
    // The software update, backup and restore, the rig-definition editor.
    TMainServicesPart& Services() { return FServices; }
    const TMainServicesPart& Services() const { return FServices; }

    Theme::Manager::TThemeMode ThemeMode() const { return FTheme.ThemeMode(); }
    bool IsDark() const { return FTheme.IsDark(); }
    bool ShutdownInProgress() const { return FLifecycle.ShutdownInProgress(); }
    bool ShutdownCompleted() const { return FLifecycle.ShutdownCompleted(); }

    // Context help, control hints, the About and the configuration window.
    TMainHelpPart& Help() { return FHelp; }
    const TMainHelpPart& Help() const { return FHelp; }
    // The tool windows: the parts' creation steps fill their rows (before the hint
    // manager is made, which registers the windows then present).
    TToolWindowHost& ToolWindows() { return FToolWindows; }
    const TToolWindowHost& ToolWindows() const { return FToolWindows; }

    // The window's key handler, also reached from other windows: true when a
    // shortcut consumed the key.
    bool KeyDown(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers);
    // A new tab of the tool tab control; AContent (may be null) fills it.
    QWidget* RegisterToolTab(const QString& ATitle, QWidget* AContent);

    // ---- routing between parts (View.Main.Routing.cpp)
    // The snapshot fan-out, the modes that hold the rig and the live-storage gate.
    TMainRouting& Routing() { return FRouting; }
    const TMainRouting& Routing() const { return FRouting; }

    // The remembered bounds and the rig tab's splitter proportions (loaded at start,
    // changed by a splitter drag).
    const TMainUiState& UiState() const { return FUiState; }

    // The tabs' controls by name and the responsive layout that places them.
    TMainResponsiveLayout& Layout() { return FResponsiveLayout; }
    const TMainResponsiveLayout& Layout() const { return FResponsiveLayout; }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    friend struct TMainPartLinks;

    static void Contained(const char* AWhat, const std::function<void()>& AFn) noexcept
    {
        TMainLifecycle::Contained(AWhat, AFn);
    }
    void Trace(const QString& AText) const { FLifecycle.Trace(AText); }

    // ---- handlers of the parts' events (bound by the wiring; tests raise the events)
    // Around a restore of the database file (the backup service's events): every
    // store closes, the timers that tick the parts stop and work in flight that
    // uses a store is waited for; resuming reopens and reloads everything in order.
    void SuspendLiveStorage();
    void ResumeLiveStorage();

    // ---- creation (View.Main.cpp)
    void FormCreate();
    void CreateWindowFrame();
    // The configuration window's change: every part reloads what it shows.
    void HandleConfigurationChanged();
    void RefreshStationIdentity();
    void ApplyStartupLook();

    // ---- the window's own controls (View.Main.Form.cpp)
    void BuildFormControls();

    // ---- the menu's state and commands, shortcuts, tool windows (View.Main.Menu.cpp)
    Model::MainMenu::TMenuProgramState MenuProgramState() const;
    // The menu entries that open no tool window.
    void RunMenuEntry(Model::MainMenu::TMenuEntry AEntry, QWidget* AButton);
    void OpenExternalUrl(const QString& AUrl);
    void ShowMessage(const QString& AText, bool AIsError);

    // ---- help, update check, banners (View.Main.Banners.cpp)
    void RefreshAudioBannerButtons();
    void RunSwitchOpenedWindows();

    // ---- look (View.Main.Theme.cpp)
    void ApplyMainWindowTheme();

    // ---- the tool tabs
    void tabMainToolsChange(int AIndex);

    // ---- remembered window state (View.Main.WindowState.cpp)
    void RestoreUiState();
    void SaveUiState();

    // ---- routing and forwarding helpers (View.Main.Routing.cpp, View.Main.Forwarding.cpp)
    void InstallTabForwarders();

    // ---- first show (View.Main.cpp)
    void FormShow();

    // ---- close and destroy (View.Main.Shutdown.cpp)
    void FormCloseQuery(bool& ACanClose);
    bool TakesGracefulPath() const;
    void CompleteShutdown();
    void HideAllToolWindows();
    void RunExitMaintenance();
    void FormDestroy();
    void DestroySaveUiState();

    TMainFormOptions FOptions;
    Model::Switches::TStartupSwitches FSwitches;
    // The creation and destroy tables' runner, the shutdown state and the exit
    // maintenance.
    TMainLifecycle FLifecycle;
    TToolWindowHost FToolWindows;
    bool FShownOnce = false;

    // ---- owned parts, in the order they are created
    // The callsign cache, the callbook session keys, the outside-service client,
    // the one lookup service of the program and the callsign lookup window.
    TMainLookupPart FLookup;
    std::unique_ptr<Storage::TConfigStorage> FConfigStorage;
    // The band-activity and self-spot windows; the band-activity controller
    // creates and owns the settings store, which everything else reaches through
    // FSettingsStorage (not owned).
    TMainBandActivityPart FBands;
    Storage::TBandActivityStorage* FSettingsStorage = nullptr;
    // The rig service, the rig tab, the memories, the telemetry window and the
    // rigctld server.
    TMainRigPart FRig;
    // The CW store, the CW modem's sound cards and the Modes console.
    TMainModesPart FModes;
    // The sound system, the recorder and the audio bridge with their windows.
    TMainAudioPart FAudio;
    // The rig-definition editor, backup and restore, the software update.
    TMainServicesPart FServices;
    // The help window, the hint manager, the About and configuration windows.
    TMainHelpPart FHelp;
    // The two contact logs, the remote QSO log server and its window.
    TMainLogbookPart FLogbook;

    // ---- routing (View.Main.Routing.cpp)
    TMainRouting FRouting;

    // ---- state
    // The theme mode and its switching (View.Main.Theme.h).
    TMainTheme FTheme;
    // The remembered bounds and the rig tab's proportions.
    TMainUiState FUiState;
    // The tabs' controls and their layout (View.Main.Layout.h).
    TMainResponsiveLayout FResponsiveLayout;

    // ---- controls (View.Main.Form.cpp)
    QTabWidget* tabMainTools = nullptr;
    QWidget* tabRigControl = nullptr;
    QWidget* tabContactLog = nullptr;
    QTimer* tmrBandActivity = nullptr;
    QTimer* tmrSolarWeather = nullptr;

    // ---- the banner, footer and warning banner, and the menu (View.Main.Chrome.h,
    // View.Main.HamburgerMenu.h)
    TMainChrome FChrome;
    THamburgerMenu FMenu;
};
