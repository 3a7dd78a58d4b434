// Requests that concern the whole program: context help, the software-update
// check, the station-configuration warning banner, the audio buttons' states,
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
    CloseHamburgerMenu();
    TriggerSoftwareUpdateCheck(true);
}

void TMainForm::RefreshStationConfigWarningBanner()
{
    if (!FConfigStorage || !recStationWarnBanner)
        return;
    const Model::Config::TStationConfigValidationResult result = FConfigStorage->ValidateStationConfiguration();
    const bool visible = recStationWarnBanner->isVisibleTo(this);
    if (result.IsValid) {
        FStationConfigWarnDismissed = false;
        FStationWarnConfigPageIdx = 0;
        if (visible) {
            recStationWarnBanner->hide();
            ApplyResponsiveLayout();
        }
        return;
    }
    FStationWarnConfigPageIdx = result.SuggestedConfigPageIndex;
    lblStationWarnText->setText(Model::StatusBanners::StationWarningText(result.SummaryMessage));
    const bool wanted = !FStationConfigWarnDismissed;
    if (wanted != visible) {
        recStationWarnBanner->setVisible(wanted);
        ApplyStationWarnBannerTheme(Theme::Manager::GetThemePalette(FIsDark));
        ApplyResponsiveLayout();
    }
}

void TMainForm::btnStationWarnConfigureClick()
{
    OpenConfigScreen(FStationWarnConfigPageIdx);
}

void TMainForm::btnStationWarnDismissClick()
{
    FStationConfigWarnDismissed = true;
    if (recStationWarnBanner && recStationWarnBanner->isVisibleTo(this)) {
        recStationWarnBanner->hide();
        ApplyResponsiveLayout();
    }
}

void TMainForm::ApplyStationWarnBannerTheme(const Theme::Manager::TThemePalette& P)
{
    if (!recStationWarnBanner)
        return;
    const Model::Theme::TStatusColors c = Theme::Manager::GetStatusColors(P.IsDark, Theme::Manager::skWarning);
    StylePanel(recStationWarnBanner, c.Fill, c.Border, true);
    recStationWarnBadge->setStyleSheet(
        QStringLiteral("QFrame#recStationWarnBadge { background: %1; border: 1px solid "
                       "%2; border-radius: 12px; }")
            .arg(Theme::Manager::ColorToHtmlHex(P.CardBackground), Theme::Manager::ColorToHtmlHex(c.Border)));
    StyleHtmlLabel(lblStationWarnBadge, c.Text, 9.8, true);
    StyleHtmlLabel(lblStationWarnText, c.Text, 11.5, true);
    StyleToolBarButton(btnStationWarnConfigure, P, bkPrimary, 11);
    StyleToolBarButton(btnStationWarnDismiss, P, bkSecondary, 11);
}

void TMainForm::RefreshAudioBannerButtons()
{
    FAudio.SyncRecorderFeed();
    const Model::StatusBanners::TBridgeButtons st = FAudio.BridgeButtons();
    const Theme::Manager::TThemePalette p = Theme::Manager::GetThemePalette(FIsDark);
    const auto apply = [&](QPushButton* AButton, const QString& AText, double AFontSize) {
        if (!AButton)
            return;
        StyleToolBarButton(AButton, p, st.Kind, AFontSize);
        if (AButton->text() != AText) {
            AButton->setText(AText);
            AButton->update();
        }
    };
    apply(btnBannerQuillAudio, st.BannerText, 0);
    // The rig toolbar's buttons are set smaller than the banner's.
    apply(findChild<QPushButton*>(QStringLiteral("btnRigAudioBridge")), st.RigTabText, 9);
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
