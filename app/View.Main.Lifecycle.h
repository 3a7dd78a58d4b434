#pragma once
// TMainLifecycle: how the main window comes to life and goes. It runs the
// creation table stage by stage (progress on the start-up splash between the
// stages, a trace line per step) and the destroy table once, each destroy step
// contained; it holds the shutdown state of the sign-off and runs the exit
// maintenance at most once per run, each step contained. The tables themselves
// name the main window's steps (View.Main.Steps.cpp). Main thread only.
#include <QPointer>
#include <QString>

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

class QObject;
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

// Progress and status text reported at the start of a creation stage.
struct TCreationStage
{
    double Progress;
    const char* Status;
};

// A step is the owner's own function or a function of the owner that calls one
// of its parts (a captureless lambda in the table).
template <class TOwner> struct TStepFn
{
    using TMember = void (TOwner::*)();
    using TFree = void (*)(TOwner&);
    constexpr TStepFn() = default;
    constexpr TStepFn(std::nullptr_t) {}
    constexpr TStepFn(TMember AMember) : Member(AMember) {}
    constexpr TStepFn(TFree AFree) : Free(AFree) {}
    template <class TFn, class = std::enable_if_t<std::is_convertible_v<TFn, TFree>>>
    constexpr TStepFn(TFn AFn) : Free(static_cast<TFree>(AFn))
    {
    }
    explicit constexpr operator bool() const { return Member || Free; }
    void operator()(TOwner& AOwner) const
    {
        if (Member)
            (AOwner.*Member)();
        else if (Free)
            Free(AOwner);
    }
    TMember Member = nullptr;
    TFree Free = nullptr;
};

template <class TOwner> struct TCreationStep
{
    int Stage; // 0: before the first stage
    const char* Name;
    TStepFn<TOwner> Create;
    TStepFn<TOwner> Wire; // may be empty
};

template <class TOwner> struct TDestroyStep
{
    const char* Name;
    TStepFn<TOwner> Run;
};

class TMainLifecycle
{
public:
    // ATrace hears "progress <fraction> <text>", "create <step>", "destroy <step>"
    // and "exit <step>"; ASplash may be null (no splash). AExtraExitSteps run after
    // the program's own exit steps.
    TMainLifecycle(std::function<void(const QString&)> ATrace, View::Splash::TSplashHost* ASplash,
                   std::vector<TExitMaintenanceStep> AExtraExitSteps);

    // Runs AFn; a failure it raises is logged and goes no further (event
    // handlers, close and destroy steps).
    static void Contained(const char* AWhat, const std::function<void()>& AFn) noexcept;
    void Trace(const QString& AText) const;

    // Every step in order, each stage reported once before its first step and the
    // stages without steps at the end; the first failure leaves (the caller frees
    // what was built).
    template <class TOwner, std::size_t NStages, std::size_t NSteps>
    void RunCreation(TOwner& AOwner, const TCreationStage (&AStages)[NStages],
                     const TCreationStep<TOwner> (&ASteps)[NSteps])
    {
        int stage = 0;
        for (const TCreationStep<TOwner>& step : ASteps) {
            ReachStage(AStages, int(NStages), stage, step.Stage);
            Trace(QStringLiteral("create ") + QString::fromLatin1(step.Name));
            step.Create(AOwner);
            if (step.Wire)
                step.Wire(AOwner);
        }
        ReachStage(AStages, int(NStages), stage, int(NStages));
    }
    // A failed creation saves no window state and runs no exit maintenance.
    void MarkCreationFailed();

    // The first call removes the event hooks, then runs every step contained; later
    // calls do nothing.
    template <class TOwner, std::size_t NSteps>
    void RunDestruction(TOwner& AOwner, const TDestroyStep<TOwner> (&ASteps)[NSteps])
    {
        if (!BeginDestruction())
            return;
        for (const TDestroyStep<TOwner>& step : ASteps) {
            Trace(QStringLiteral("destroy ") + QString::fromLatin1(step.Name));
            Contained(step.Name, [&] { step.Run(AOwner); });
        }
    }
    bool Destroying() const { return FDestroying; }
    // Event filters on controls that call into the main window; removed first on
    // the way out.
    std::vector<QPointer<QObject>>& EventHooks() { return FEventHooks; }

    // ---- shutdown state
    // All four false (the last creation step).
    void ResetShutdownState();
    bool ShutdownInProgress() const { return FShutdownInProgress; }
    bool ShutdownCompleted() const { return FShutdownCompleted; }
    // The sign-off or the end of the run is under way: no new update check.
    bool Ending() const { return FShutdownInProgress || FShutdownCompleted; }
    bool ShellStateSavedOnExit() const { return FShellStateSavedOnExit; }
    void BeginSignOff() { FShutdownInProgress = true; }
    void MarkShellStateSaved() { FShellStateSavedOnExit = true; }
    // The next close request is granted at once.
    void MarkCompleted();
    // Closing for the installer hand-off: no window state, no exit maintenance.
    void MarkCompletedWithoutExitWork();

    // ---- exit maintenance
    void AddExitStep(TExitMaintenanceStep AStep);
    // The program's steps, then the extra ones; at most once per run.
    void RunExitMaintenance();

private:
    void ReachStage(const TCreationStage* AStages, int ACount, int& AReached, int AStage) const;
    bool BeginDestruction();

    std::function<void(const QString&)> FTrace;
    View::Splash::TSplashHost* FSplash = nullptr;
    std::vector<TExitMaintenanceStep> FExitMaintenanceSteps;
    std::vector<TExitMaintenanceStep> FExtraExitSteps;
    std::vector<QPointer<QObject>> FEventHooks;
    bool FDestroying = false;
    bool FExitMaintenanceCompleted = false;
    bool FShutdownInProgress = false;
    bool FShutdownCompleted = false;
    bool FShellStateSavedOnExit = false;
};
