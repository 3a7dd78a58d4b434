#pragma once
// TMainTheme: the main window's theme mode and its switching: the operator's
// stored choice and the start-up switch's, a pick in the banner's combo applied
// as one queued switch after the combo's own event (a second pick before it runs
// only changes the mode it applies), the application of a mode to every window
// in a fixed order, the tab that is not shown restyled when it is next shown,
// and following the desktop in "Follow OS" mode on the watcher's tick. Main
// thread only.
#include "Model.ThemeKinds.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QTimer;
class QWidget;
namespace Theme::Manager {
class IDesktopAppearance;
}

class TMainTheme
{
public:
    using TThemeMode = Model::Theme::TThemeMode;

    // What a switch restyles and whom it tells.
    struct TDeps
    {
        // The main window (its title bar; visible or not).
        QWidget* Window = nullptr;
        std::function<void(const QString&)> Trace;
        // Where "Follow OS" reads the desktop's setting; null: the real desktop.
        Theme::Manager::IDesktopAppearance* Desktop = nullptr;
        std::function<bool()> Destroying;
        // The rig tab holds its refreshes while everything restyles.
        std::function<void(bool ATransitioning)> SetRigTransitioning;
        // Restyles the window, the tool windows and the hints for the new mode.
        std::function<void()> RestyleWindow;
        // The index of the tab shown, and the look of the contact-log controllers
        // of the rig tab (the quick log) and of the Contact Log tab.
        std::function<int()> CurrentTab;
        std::function<void(bool AIsDark)> ApplyQuickLogTheme;
        std::function<void(bool AIsDark)> ApplyContactLogTheme;
        // Stores the operator's pick ("theme_mode").
        std::function<void(const QString& AModeText)> SaveMode;
        // Shows a mode in the banner's combo (its index: Follow OS, Light, Dark).
        std::function<void(int AIndex)> ShowModeIndex;
        // Run after each watcher tick's theme check.
        std::function<void()> AfterWatcherTick;
    };

    explicit TMainTheme(TDeps ADeps);
    ~TMainTheme();
    TMainTheme(const TMainTheme&) = delete;
    TMainTheme& operator=(const TMainTheme&) = delete;

    TThemeMode ThemeMode() const { return FThemeMode; }
    bool IsDark() const { return FIsDark; }
    // What is saved at exit: a start-up switch acts on one run and is never saved.
    TThemeMode StoredThemeMode() const { return FStoredThemeMode; }

    // The mode of this run from the stored text and the start-up switch, shown in
    // the combo.
    void InitThemeMode(const QString& AStoredText, std::optional<TThemeMode> ASwitch);
    // The operator picked the combo's entry AIndex (Follow OS, Light, Dark).
    void cmbThemeItemSelected(int AIndex);
    // Applies AMode; without AForce only when it changes light or dark.
    void ApplyThemeMode(TThemeMode AMode, bool AForce);
    // The shown tab takes a theme switched while it was hidden.
    void ApplyPendingTabTheme();

    // The watcher (every 3 s), a child of AParent named "tmrThemeWatcher".
    QTimer* CreateWatcher(QObject* AParent);
    QTimer* Watcher() const { return tmrThemeWatcher; }
    // A switch not yet run is dropped (the window is going).
    void DropQueuedSwitch();

private:
    void ApplyQueuedThemeSwitch();
    void tmrThemeWatcherTimer();
    bool ResolveIsDark(TThemeMode AMode) const;

    TDeps FDeps;
    TThemeMode FThemeMode = Model::Theme::tmSystem;
    TThemeMode FPendingThemeMode = Model::Theme::tmSystem;
    TThemeMode FStoredThemeMode = Model::Theme::tmSystem;
    bool FIsDark = false;
    bool FUpdatingThemeUI = false;
    bool FThemeSwitchQueued = false;
    bool FApplyingTheme = false;
    bool FLogTabThemeDirty = false;
    bool FRigTabThemeDirty = false;
    // Context of the queued theme switch: freeing it drops a switch not yet run.
    std::unique_ptr<QObject> FThemeSwitchToken;
    QTimer* tmrThemeWatcher = nullptr;
};
