#pragma once
// TMainForm: the main window and the composition root of the program. Its creation
// builds every store, service and window once, in a fixed order written as a
// table (KCreationSteps, View.Main.cpp), reporting progress on the start-up splash
// between the stages; each part gets its dependencies with one attach call, and
// notifications between parts go through small handlers of this window. Its
// destruction frees everything in a fixed order (KDestroySteps,
// View.Main.Shutdown.cpp); closing it signs off gracefully or at once.
//
// Units: View.Main.cpp (creation), View.Main.Form.cpp (the window's own controls),
// View.Main.Layout.cpp (the tabs' controls and the responsive layout),
// View.Main.WindowState.cpp (remembered bounds, tab and proportions),
// View.Main.Theme.cpp (its look), View.Main.Shutdown.cpp (close and destroy).
//
// Failures: a creation step that raises stops the start: whatever was built is
// freed in destroy order and the error leaves the constructor for the program
// entry to report. After that nothing raises out of an event handler, a timer or
// the destructor. Main thread only.
#include "Model.MainLayout.h"
#include "Model.RigControl.Records.h"
#include "Model.WindowState.h"
#include "Theme.Manager.h"

#include <QFrame>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QTabWidget;
class QTimer;
class QWidget;
class TConfigCheckStyle;

// A panel that paints over its own drawing (logos, card decorations).
class TPaintedFrame : public QFrame
{
public:
    explicit TPaintedFrame(QWidget* AParent = nullptr);
    std::function<void(QPainter&, const QRectF&)> OnAfterDraw;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
};

namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
class TRigMemoryStorage;
} // namespace Storage
namespace View::RigMemory {
class TRigMemoryForm;
}
namespace Service::RigControl {
class TRigControlService;
}
namespace View::Splash {
class TSplashHost;
}

// One exit-maintenance step: it runs at most once per run, and a failure it raises
// is contained (logged) so the program still closes.
struct TExitMaintenanceStep
{
    QString Name;
    std::function<void()> Run;
};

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

    Storage::TConfigStorage* ConfigStorage() const { return FConfigStorage.get(); }
    // The program's key/value settings store.
    Storage::TBandActivityStorage* SettingsStorage() const { return FSettingsStorage.get(); }
    Service::RigControl::TRigControlService* RigControlService() const { return FRigControlService.get(); }
    Storage::TRigMemoryStorage* RigMemoryStorage() const { return FRigMemoryStorage.get(); }
    View::RigMemory::TRigMemoryForm* RigMemoryForm() const { return FRigMemoryForm.get(); }

    Theme::Manager::TThemeMode ThemeMode() const { return FThemeMode; }
    bool IsDark() const { return FIsDark; }
    bool ShutdownInProgress() const { return FShutdownInProgress; }
    bool ShutdownCompleted() const { return FShutdownCompleted; }

    // The rig-tab splitter ratios as loaded at start.
    float RigTopLeftRatio() const { return FRigTopLeftRatio; }
    float RigTopRightRatio() const { return FRigTopRightRatio; }
    float RigPanHeightRatio() const { return FRigPanHeightRatio; }

    // The last responsive layout (tests and the screenshot program).
    const Model::MainLayout::TMainLayout& LastLayout() const { return FLayout; }
    // A control of the two built-in tabs by its object name, or null.
    QWidget* FindLayoutControl(const char* AName) const;
    template <typename T> T* LayoutControl(const char* AName) const
    {
        return qobject_cast<T*>(FindLayoutControl(AName));
    }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    struct TCreationStep
    {
        int Stage; // 0: before the first stage
        const char* Name;
        void (TMainForm::*Create)();
        void (TMainForm::*Wire)(); // may be empty
    };
    struct TCreationStage
    {
        double Progress;
        const char* Status;
    };
    struct TDestroyStep
    {
        const char* Name;
        void (TMainForm::*Run)();
    };
    static const TCreationStage KCreationStages[5];
    static const TCreationStep KCreationSteps[];
    static const TDestroyStep KDestroySteps[];

    // Runs AFn; a failure it raises is logged and goes no further (event
    // handlers, close and destroy steps).
    static void Contained(const char* AWhat, const std::function<void()>& AFn) noexcept;
    // Sets a flag for its lifetime, also when the scope is left by an exception.
    struct TFlagGuard
    {
        explicit TFlagGuard(bool& AFlag) : Flag(AFlag) { Flag = true; }
        ~TFlagGuard() { Flag = false; }
        TFlagGuard(const TFlagGuard&) = delete;
        TFlagGuard& operator=(const TFlagGuard&) = delete;
        bool& Flag;
    };

    void Trace(const QString& AText) const;
    bool HasSwitch(QStringView AName) const;

    // ---- creation (View.Main.cpp)
    void FormCreate();
    void CreateWindowFrame();
    void CreateConfigStorage();
    void InitState();
    void CreateSettingsStorage();
    void LoadSplitterRatios();
    void CreateRigMemoryStorage();
    void CreateRigMemoryForm();
    void WireRigMemoryForm();
    void CreateRigControlService();
    void RefreshStationIdentity();
    void InitThemeMode();
    void ApplyStartupLook();
    void MarkUiStateRestored();
    void InitShutdownState();

    // ---- the window's own controls (View.Main.Form.cpp)
    void BuildFormControls();

    // ---- look (View.Main.Theme.cpp)
    void ApplyThemeMode(Theme::Manager::TThemeMode AMode, bool AForce);
    void ApplyMainWindowTheme();
    void StylePanel(QFrame* APanel, Theme::Manager::TAlphaColor AFill, Theme::Manager::TAlphaColor AStroke,
                    bool AWithStroke);
    static void StyleHtmlLabel(QLabel* ALabel, Theme::Manager::TAlphaColor AColor, double ASize, bool ABold);

    // ---- the tabs' controls and the responsive layout (View.Main.Layout.cpp)
    void BuildLayoutControls();
    void ApplyResponsiveLayout();
    void ApplyLayoutPlan(const Model::RigDeckLayout::TLayoutPlan& APlan);
    void ApplyLayoutControlsTheme(const Theme::Manager::TThemePalette& APalette);
    void StyleLayoutControl(QWidget* AControl, const Theme::Manager::TThemePalette& APalette);
    void FormResize();
    void pnlRigDeckCardResize(QWidget* ASender);
    void tabMainToolsChange(int AIndex);

    // ---- remembered window state (View.Main.WindowState.cpp)
    void RestoreUiState();
    void SaveUiState();
    void RememberNormalBounds();
    void PlaceWindowOnScreen(QWidget* AForm, int ALeft, int ATop, int AWidth, int AHeight, int AMinWidth,
                             int AMinHeight);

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
    void DestroyRunExitMaintenance();
    void DestroyStopTimers();
    void DestroyRigControlService();
    void DestroyRigMemoryForm();
    void DestroyRigMemoryStorage();

    // ---- tool windows (View.Main.cpp)
    void OpenRigMemoryWindow();
    void ToggleRigMemoryWindow();
    // The rig state the tool windows are opened with.
    Model::RigControl::TRigSnapshot CurrentRigSnapshot() const;
    void DestroySettingsStorage();
    void DestroyConfigStorage();

    TMainFormOptions FOptions;
    // The exit-maintenance steps of the parts that have one, in running order.
    std::vector<TExitMaintenanceStep> FExitMaintenanceSteps;
    // Tool windows hidden at sign-off, in this order.
    std::vector<QPointer<QWidget>> FToolWindows;
    bool FShownOnce = false;
    bool FDestroying = false;

    // ---- owned parts, in the order they are created
    std::unique_ptr<Storage::TConfigStorage> FConfigStorage;
    // Until the band-activity controller exists, the main window opens the settings
    // store itself, in the controller's place.
    std::unique_ptr<Storage::TBandActivityStorage> FSettingsStorage;
    std::unique_ptr<Storage::TRigMemoryStorage> FRigMemoryStorage;
    std::unique_ptr<View::RigMemory::TRigMemoryForm> FRigMemoryForm;
    // Until the rig-tab controller exists, the main window owns the rig service, in
    // that controller's place.
    std::unique_ptr<Service::RigControl::TRigControlService> FRigControlService;

    // ---- state
    bool FExitMaintenanceCompleted = false;
    bool FShutdownInProgress = false;
    bool FShutdownCompleted = false;
    bool FShellStateSavedOnExit = false;
    Theme::Manager::TThemeMode FThemeMode = Theme::Manager::tmSystem;
    Theme::Manager::TThemeMode FPendingThemeMode = Theme::Manager::tmSystem;
    bool FStationConfigWarnDismissed = false;
    int FStationWarnConfigPageIdx = 0;
    bool FIsDark = false;
    bool FUpdatingThemeUI = false;
    bool FThemeSwitchQueued = false;
    bool FApplyingTheme = false;
    bool FLogTabThemeDirty = false;
    bool FRigTabThemeDirty = false;
    bool FInResponsiveLayout = false;
    float FRigTopLeftRatio = 0.33f;
    float FRigTopRightRatio = 0.305f;
    float FRigPanHeightRatio = -1.0f;
    bool FUiStateRestored = false;
    bool FRestoreMaximizedPending = false;
    QRect FNormalWinBounds;
    // Tool windows that remember their bounds, in restore and save order; each
    // tool window's creation step adds its row.
    std::vector<std::pair<Model::WindowState::TRememberedWindow, QPointer<QWidget>>> FRememberedWindows;
    Model::MainLayout::TMainLayout FLayout;

    // ---- controls (View.Main.Form.cpp)
    TPaintedFrame* recAppBanner = nullptr;
    QLabel* lblAppTitle = nullptr;
    QLabel* lblAppSubtitle = nullptr;
    QTabWidget* tabMainTools = nullptr;
    QWidget* tabRigControl = nullptr;
    QWidget* tabContactLog = nullptr;
    QFrame* recAppFooter = nullptr;
    QLabel* lblFooterCredit = nullptr;
    QLabel* lblFooterDataFolder = nullptr;
    QString FDataFolderText;
    QTimer* tmrThemeWatcher = nullptr;
    QTimer* tmrBandActivity = nullptr;
    QTimer* tmrSolarWeather = nullptr;
    // The controls the responsive layout places, by object name.
    QHash<QString, QPointer<QWidget>> FLayoutControls;
    TConfigCheckStyle* FCheckStyle = nullptr;
};
