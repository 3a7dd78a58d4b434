// Requests that concern the whole program: context help, the software-update
// check, the audio buttons' states,
// and the windows the start-up switches open after the first show.
#include "Model.Config.h"
#include "View.ControlHints.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "View.Chrome.h"
#include "View.Config.h"
#include "View.Main.h"

#include <QCursor>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

using namespace Model::MainMenu;
using Model::ShellSeams::TQuillUpdateManifest;

namespace {

QString NameOf(const QObject* AObject)
{
    return AObject ? AObject->objectName() : QStringLiteral("-");
}

} // namespace

void TMainForm::HandleRequestHelp(QObject* ASender)
{
    QWidget* form = this;
    QWidget* target = nullptr;
    auto* widget = qobject_cast<QWidget*>(ASender);
    if (widget && widget->isWindow()) {
        form = widget;
        if (FHintManager) {
            const QPoint screen = FOptions.CursorPos ? FOptions.CursorPos() : QCursor::pos();
            const QPoint client = form->mapFromGlobal(screen);
            if (client.x() >= 0 && client.y() >= 0 && client.x() < form->width() && client.y() < form->height()) {
                QString hint;
                target = FHintManager->ResolveHintControlAtClientPoint(form, QPointF(client), hint);
            }
        }
        if (!target)
            target = form->focusWidget();
    } else if (widget) {
        target = widget;
        form = widget->window();
    }
    OpenContextHelp(form, target);
}

void TMainForm::OpenContextHelp(QWidget* AForm, QWidget* ATarget)
{
    QWidget* form = AForm ? AForm : this;
    Trace(QStringLiteral("help %1 %2").arg(NameOf(form), NameOf(ATarget)));
    if (FHelpForm)
        FHelpForm->OpenForContext(form, ATarget, false);
}

void TMainForm::TriggerSoftwareUpdateCheck(bool AManual)
{
    if (FLifecycle.Ending() || !FUpdateService || !FUpdateForm)
        return;
    if (FUpdateService->IsDownloading()) {
        if (AManual && FUpdateForm->Window()) {
            FUpdateForm->Window()->show();
            FUpdateForm->Window()->raise();
        }
        return;
    }
    QString skipped;
    if (!AManual && FConfigStorage)
        skipped = FConfigStorage->LoadProfile().SkippedUpdateVersion;
    QPointer<TMainForm> self(this);
    FUpdateService->CheckForUpdatesAsync(
        AManual, skipped,
        [self, AManual](bool AHasUpdate, const TQuillUpdateManifest& AManifest, const QString& AError) {
            if (self)
                self->HandleUpdateCheckResult(AManual, AHasUpdate, AManifest, AError);
        });
}

void TMainForm::HandleUpdateCheckResult(bool AManual, bool AHasUpdate, const TQuillUpdateManifest& AManifest,
                                        const QString& AError)
{
    if (FLifecycle.Ending() || !FUpdateForm)
        return;
    // A check that was under way when the download began must not take the
    // window from the download's progress back to an offer.
    if (FUpdateService && FUpdateService->IsDownloading())
        return;
    if (AError.isEmpty()) {
        if (AHasUpdate && AManifest.IsValid)
            FUpdateForm->ShowUpdateAvailable(AManifest, GetUpdateBusyWarning());
        else if (AManual)
            FUpdateForm->ShowUpToDate(AManifest.Version);
    } else if (AManual) {
        FUpdateForm->ShowCheckError(AError);
    }
}

QString TMainForm::GetUpdateBusyWarning() const
{
    bool keyed = false;
    if (RigControlService()) {
        const auto snap = RigControlService()->GetLatestSnapshot();
        keyed = snap.State == Model::RigControl::rcsConnected && snap.IsTransmitting;
    }
    const auto* recorder = FAudio.AudioRecorder();
    const auto st = recorder ? recorder->GetTelemetry().State : Model::AudioRecording::arsIdle;
    const bool recording = st == Model::AudioRecording::arsRecording || st == Model::AudioRecording::arsPaused;
    return Model::StatusBanners::UpdateBusyWarning(recording, keyed);
}

void TMainForm::btnMenuCheckUpdatesClick()
{
    FMenu.CloseHamburgerMenu();
    TriggerSoftwareUpdateCheck(true);
}

void TMainForm::RefreshAudioBannerButtons()
{
    FAudio.SyncRecorderFeed();
    FChrome.ShowBridgeButtons(FAudio.BridgeButtons());
}

void TMainForm::StartupUpdateCheckTick()
{
    if (!isVisible() || FStartupUpdateChecked || FLifecycle.Ending())
        return;
    // Whatever follows, the check is never retried in this run.
    FStartupUpdateChecked = true;
    Trace(QStringLiteral("startup update check"));
    if (FSwitches.NoUpdateCheck || !FConfigStorage)
        return;
    if (FConfigStorage->LoadProfile().CheckUpdatesOnStartup)
        TriggerSoftwareUpdateCheck(false);
}

void TMainForm::RunSwitchOpenedWindows()
{
    if (FLifecycle.Destroying() || FLifecycle.Ending())
        return;
    // Modal: the windows of the switches below open once it is closed.
    if (FSwitches.OpenConfig && FConfigForm)
        OpenConfigScreen(0);
    if (FSwitches.OpenLookup)
        FToolWindows.Open(twCallsignLookup);
    if (FSwitches.OpenBandActivity)
        FToolWindows.Open(twBandActivity);
    OpenModesFromSwitches();
    if (FSwitches.OpenAudioBridge)
        FToolWindows.Open(twAudioBridge);
    if (FSwitches.CheckUpdateNow && !FStartupUpdateChecked) {
        FStartupUpdateChecked = true;
        Trace(QStringLiteral("startup update check"));
        TriggerSoftwareUpdateCheck(false);
    }
}
