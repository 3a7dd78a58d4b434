// The main window's theme switching (see View.Main.Theme.h).
#include "View.Main.Theme.h"

#include "Theme.Manager.h"
#include "View.Main.Lifecycle.h"

#include <QObject>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWidget>

using namespace Theme::Manager;

TMainTheme::TMainTheme(TDeps ADeps) : FDeps(std::move(ADeps)), FThemeSwitchToken(std::make_unique<QObject>()) {}

TMainTheme::~TMainTheme() = default;

QTimer* TMainTheme::CreateWatcher(QObject* AParent)
{
    tmrThemeWatcher = new QTimer(AParent);
    tmrThemeWatcher->setObjectName(QStringLiteral("tmrThemeWatcher"));
    tmrThemeWatcher->setInterval(3000);
    QObject::connect(tmrThemeWatcher, &QTimer::timeout, AParent,
                     [this] { TMainLifecycle::Contained("theme watcher", [this] { tmrThemeWatcherTimer(); }); });
    return tmrThemeWatcher;
}

void TMainTheme::InitThemeMode(const QString& AStoredText, std::optional<TThemeMode> ASwitch)
{
    FStoredThemeMode = TextToThemeMode(AStoredText);
    FThemeMode = ASwitch.value_or(FStoredThemeMode);
    FPendingThemeMode = FThemeMode;
    // The combo's selection event must not take this for the operator's pick.
    const QScopedValueRollback guard(FUpdatingThemeUI, true);
    if (FDeps.ShowModeIndex)
        FDeps.ShowModeIndex(int(FThemeMode));
}

void TMainTheme::cmbThemeItemSelected(int AIndex)
{
    if (FUpdatingThemeUI)
        return;
    FPendingThemeMode = AIndex == 1 ? tmLight : AIndex == 2 ? tmDark : tmSystem;
    if (FThemeSwitchQueued || !FThemeSwitchToken)
        return;
    // Never inside the combo's own event: the switch restyles the combo too. A
    // second pick before it runs only changes the pending mode.
    FThemeSwitchQueued = true;
    QMetaObject::invokeMethod(
        FThemeSwitchToken.get(),
        [this] { TMainLifecycle::Contained("theme switch", [this] { ApplyQueuedThemeSwitch(); }); },
        Qt::QueuedConnection);
}

void TMainTheme::DropQueuedSwitch()
{
    FThemeSwitchToken.reset();
    FThemeSwitchQueued = false;
}

void TMainTheme::ApplyQueuedThemeSwitch()
{
    FThemeSwitchQueued = false;
    if (FDeps.Destroying())
        return;
    ApplyThemeMode(FPendingThemeMode, true);
    FStoredThemeMode = FPendingThemeMode;
    if (FDeps.SaveMode)
        FDeps.SaveMode(ThemeModeToText(FPendingThemeMode));
}

bool TMainTheme::ResolveIsDark(TThemeMode AMode) const
{
    return FDeps.Desktop ? ResolveThemeIsDark(AMode, *FDeps.Desktop) : ResolveThemeIsDark(AMode);
}

void TMainTheme::ApplyThemeMode(TThemeMode AMode, bool AForce)
{
    if (FApplyingTheme)
        return;
    FThemeMode = AMode;
    const bool dark = ResolveIsDark(AMode);
    if (!AForce && dark == FIsDark)
        return;
    const QScopedValueRollback guard(FApplyingTheme, true);
    // The rig tab holds its refreshes while everything restyles, and takes the
    // snapshot again at the end, however the application ends.
    struct TRigTransition
    {
        const std::function<void(bool)>& Set;
        explicit TRigTransition(const std::function<void(bool)>& ASet) : Set(ASet)
        {
            if (Set)
                Set(true);
        }
        ~TRigTransition()
        {
            if (Set)
                Set(false);
        }
        TRigTransition(const TRigTransition&) = delete;
        TRigTransition& operator=(const TRigTransition&) = delete;
    } transition(FDeps.SetRigTransitioning);
    FIsDark = dark;
    FDeps.Trace(QStringLiteral("theme %1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    ApplyDarkTitleBar(FDeps.Window, FIsDark);
    FDeps.RestyleWindow();
    // Only the visible tab is restyled now; the other when it is next shown.
    FLogTabThemeDirty = true;
    FRigTabThemeDirty = true;
    if (FDeps.Window->isVisible()) {
        ApplyPendingTabTheme();
    } else {
        // Both now, and again once each tab is shown: the window's own restyle at
        // the first show goes over what the tabs' controllers set here.
        FDeps.ApplyContactLogTheme(FIsDark);
        FDeps.ApplyQuickLogTheme(FIsDark);
    }
}

void TMainTheme::ApplyPendingTabTheme()
{
    const int index = FDeps.CurrentTab ? FDeps.CurrentTab() : 0;
    // The rig tab's controller restyles with the window.
    if (index == 0 && FRigTabThemeDirty) {
        FRigTabThemeDirty = false;
        FDeps.ApplyQuickLogTheme(FIsDark);
    } else if (index == 1 && FLogTabThemeDirty) {
        FLogTabThemeDirty = false;
        FDeps.ApplyContactLogTheme(FIsDark);
    }
}

void TMainTheme::tmrThemeWatcherTimer()
{
    if (FThemeMode == tmSystem)
        ApplyThemeMode(tmSystem, false);
    if (FDeps.AfterWatcherTick)
        FDeps.AfterWatcherTick();
}
