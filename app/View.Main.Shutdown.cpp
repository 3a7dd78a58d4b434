// Closing the main window: the graceful sign-off with its splash, the immediate
// close, exit maintenance, and the order in which everything is freed.
#include "Model.Config.h"
#include "View.ControlHints.h"
#include "Service.RigControl.h"
#include "Platform.Audio.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Service.Rigctld.h"
#include "Service.Backup.h"
#include "Service.Update.h"
#include "Storage.BandActivity.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.CwConversations.h"
#include "Storage.AudioRecording.h"
#include "Storage.RigMemory.h"
#include "View.About.h"
#include "View.BackupRestore.h"
#include "View.BandActivity.h"
#include "View.BandActivityMap.h"
#include "View.CallsignLookup.h"
#include "View.Config.h"
#include "View.Main.h"
#include "View.Modes.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.SelfSpot.h"
#include "View.RigIniEditor.h"
#include "View.AudioRecorder.h"
#include "View.QuillAudio.h"
#include "View.RigctldServer.h"
#include "View.RigTelemetry.h"
#include "View.Splash.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

TMainForm::~TMainForm()
{
    // Runs here because the window's members are destroyed only after this body ends.
    FormDestroy();
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
    bool canClose = true;
    try {
        FormCloseQuery(canClose);
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "close failed, closing at once:" << e.what();
        // The sign-off may have broken off halfway. The completed state lets a repeated close
        // event pass, and quit ends the message loop even if the window is already hidden.
        FLifecycle.MarkCompleted();
        canClose = true;
        QCoreApplication::quit();
    } catch (...) {
        qCWarning(lcMain) << "close failed, closing at once";
        FLifecycle.MarkCompleted();
        canClose = true;
        QCoreApplication::quit();
    }
    if (canClose)
        AEvent->accept();
    else
        AEvent->ignore();
}

// A window parked far off screen closes at once: x = -1500 fails the test, x = -1499 passes it.
bool TMainForm::TakesGracefulPath() const
{
    // Without splash slots nothing would ever complete a sign-off.
    return FOptions.Splash && isVisible() && !FSwitches.NoSplash && x() > -1500 && y() > -1500;
}

// Decides each close event by the lifecycle state. A graceful close comes through twice: the first
// call refuses it and starts the sign-off, and the close() in CompleteShutdown brings the second,
// which the completed state lets through.
void TMainForm::FormCloseQuery(bool& ACanClose)
{
    if (FLifecycle.ShutdownCompleted()) {
        ACanClose = true;
        return;
    }
    if (FLifecycle.ShutdownInProgress()) {
        ACanClose = false;
        return;
    }
    if (Service::Update::HasPendingInstaller()) {
        // A verified package waits for the hand-off after the message loop: the
        // window closes at once without the sign-off or exit maintenance; the
        // destructor still stops and frees everything.
        FLifecycle.MarkCompletedWithoutExitWork();
        ACanClose = true;
        Contained("stopping the audio bridge", [&] { FAudio.StopBridge(); });
        HideAllToolWindows();
        QCoreApplication::quit();
        return;
    }
    if (!TakesGracefulPath()) {
        // Immediate: the window closes now and the destructor does the rest,
        // exit maintenance included.
        FLifecycle.MarkCompleted();
        ACanClose = true;
        return;
    }

    // Set before the work below, so a close event arriving meanwhile is refused by the in-progress
    // test above.
    FLifecycle.BeginSignOff();
    ACanClose = false;
    Contained("saving the window state", [&] { SaveUiState(); });
    // Keeps DestroySaveUiState from saving again later, when the windows are already hidden.
    FLifecycle.MarkShellStateSaved();
    Contained("stopping the audio bridge", [&] { FAudio.StopBridge(); });
    for (QTimer* t : {FTheme.Watcher(), tmrBandActivity, tmrSolarWeather})
        if (t)
            t->stop();
    FModes.DisableModesConsole();
    HideAllToolWindows();
    hide();

    QString callsign;
    // Without a store, or when the read raises, the callsign stays empty and the splash still
    // shows.
    if (FConfigStorage)
        Contained("reading the operator profile", [&] { callsign = FConfigStorage->LoadProfile().PrimaryCallsign; });
    // The splash calls back later; the guarded pointer turns null if the window is gone by then.
    QPointer<TMainForm> self(this);
    FOptions.Splash->ShowShutdownSplash(callsign.trimmed(), [self] {
        if (self)
            self->CompleteShutdown();
    });
    RunExitMaintenance();
    // Reported after the maintenance returns, so the splash does not announce a finished close too
    // early.
    FOptions.Splash->MarkShutdownWorkDone(QStringLiteral("73! Station closed cleanly."));
}

void TMainForm::CompleteShutdown()
{
    // Must precede close(): its close event would otherwise find the sign-off in progress and be
    // refused.
    FLifecycle.MarkCompleted();
    close();
    QCoreApplication::quit();
}

void TMainForm::HideAllToolWindows()
{
    FMenu.CloseHamburgerMenu();
    FToolWindows.HideAll();
}

void TMainForm::RunExitMaintenance()
{
    FLifecycle.RunExitMaintenance();
}

// Covers the immediate close, which leaves the saving to the destructor.
void TMainForm::DestroySaveUiState()
{
    if (!FLifecycle.ShellStateSavedOnExit())
        SaveUiState();
}

