/*
 * Holds the non-template half of the main window's creation, teardown and exit. The creation and
 * destruction templates walk the step tables and call in here for stage reports, the once-only
 * destruction guard and the catch-all that logs failures. A handful of flags shared by these
 * methods decide whether exit work still runs, so the order in which they are set matters.
 */
#include "View.Main.Lifecycle.h"

#include "View.Splash.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QObject>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

TMainLifecycle::TMainLifecycle(std::function<void(const QString&)> ATrace, View::Splash::TSplashHost* ASplash,
                               std::vector<TExitMaintenanceStep> AExtraExitSteps)
    : FTrace(std::move(ATrace)), FSplash(ASplash), FExtraExitSteps(std::move(AExtraExitSteps))
{
}

void TMainLifecycle::Contained(const char* AWhat, const std::function<void()>& AFn) noexcept
{
    try {
        AFn();
    } catch (const std::exception& e) {
        qCWarning(lcMain) << AWhat << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcMain) << AWhat << "failed";
    }
}

void TMainLifecycle::Trace(const QString& AText) const
{
    if (FTrace)
        FTrace(AText);
}

void TMainLifecycle::ReachStage(const TCreationStage* AStages, int ACount, int& AReached, int AStage) const
{
    // AReached is the caller's running count, so each stage is reported once. With AReached 0 and
    // AStage 2, entries 0 and 1 are reported and AReached becomes 2; another step of stage 2 then
    // reports nothing.
    while (AReached < AStage && AReached < ACount) {
        const TCreationStage& s = AStages[AReached++];
        const QString status = QString::fromUtf8(s.Status);
        Trace(QStringLiteral("progress %1 %2").arg(QLocale::c().toString(s.Progress, 'f', 2), status));
        if (FSplash)
            FSplash->ReportProgress(s.Progress, status);
    }
}

void TMainLifecycle::MarkCreationFailed()
{
    FShellStateSavedOnExit = true;
    FExitMaintenanceCompleted = true;
}

bool TMainLifecycle::BeginDestruction()
{
    if (FDestroying)
        return false;
    // Set before the hooks are deleted, so a nested call made during teardown gets false and runs
    // no step twice. A hook already gone with its control reads as null here, and deleting null
    // does nothing.
    FDestroying = true;
    for (const QPointer<QObject>& hook : FEventHooks)
        delete hook.data();
    FEventHooks.clear();
    return true;
}

void TMainLifecycle::ResetShutdownState()
{
    FExitMaintenanceCompleted = false;
    FShutdownInProgress = false;
    FShutdownCompleted = false;
    FShellStateSavedOnExit = false;
}

void TMainLifecycle::MarkCompleted()
{
    FShutdownCompleted = true;
    FShutdownInProgress = false;
}

void TMainLifecycle::MarkCompletedWithoutExitWork()
{
    FShutdownCompleted = true;
    FShellStateSavedOnExit = true;
    FExitMaintenanceCompleted = true;
}

void TMainLifecycle::AddExitStep(TExitMaintenanceStep AStep)
{
    FExitMaintenanceSteps.push_back(std::move(AStep));
}

void TMainLifecycle::RunExitMaintenance()
{
    if (FExitMaintenanceCompleted)
        return;
    // Set before the first step runs, so a step that fails or leads back here can't start the list
    // again.
    FExitMaintenanceCompleted = true;
    for (const auto* steps : {&FExitMaintenanceSteps, &FExtraExitSteps}) {
        for (const TExitMaintenanceStep& step : *steps) {
            Trace(QStringLiteral("exit ") + step.Name);
            // Keeps the UTF-8 bytes alive while Contained holds a bare pointer to them.
            const QByteArray what = step.Name.toUtf8();
            Contained(what.constData(), [&] {
                if (step.Run)
                    step.Run();
            });
        }
    }
}
