// The software update in the main window: the update service and its window,
// created once and bound to the shell's update seams; a skipped version is
// stored in the operator profile; a verified package closes the main window, and
// the program opens its folder after the message loop.
#include "View.Main.ServicesPart.h"

#include "Model.MainMenu.h"
#include "Model.Product.h"
#include "Model.StatusBanners.h"
#include "Service.Backup.h"
#include "Service.RigControl.h"
#include "Service.Update.h"
#include "Storage.Config.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"
#include "View.BackupRestore.h"
#include "View.RigIniEditor.h"
#include "View.Update.h"

#include <QPointer>

namespace {

// Passes the shell's update calls on to the service. It holds a plain reference and owns nothing,
// so the service must outlive it.
class TUpdateServiceSeam final : public Model::ShellSeams::IUpdateService
{
public:
    explicit TUpdateServiceSeam(Service::Update::TUpdateService& AService) : FService(AService) {}
    bool IsDownloading() const override { return FService.IsDownloading(); }
    void CheckForUpdatesAsync(bool AManualCheck, const QString& ASkippedVersion,
                              Model::ShellSeams::TUpdateCheckCallback AOnComplete) override
    {
        FService.CheckForUpdatesAsync(AManualCheck, ASkippedVersion, std::move(AOnComplete));
    }

private:
    Service::Update::TUpdateService& FService;
};

// The same for the update window: the main window's code shows results through this interface, and
// the form must outlive the seam.
class TUpdateFormSeam final : public Model::ShellSeams::IUpdateForm
{
public:
    explicit TUpdateFormSeam(View::Update::TUpdateForm& AForm) : FForm(AForm) {}
    QWidget* Window() override { return &FForm; }
    void ShowUpdateAvailable(const Model::ShellSeams::TQuillUpdateManifest& AManifest,
                             const QString& AStationBusyWarning) override
    {
        FForm.ShowUpdateAvailable(AManifest, AStationBusyWarning);
    }
    void ShowUpToDate(const QString& ALatestVersion) override { FForm.ShowUpToDate(ALatestVersion); }
    void ShowCheckError(const QString& AErrorMsg) override { FForm.ShowCheckError(AErrorMsg); }

private:
    View::Update::TUpdateForm& FForm;
};

} // namespace

// Owns the four update objects. Members are destroyed in reverse order, seams, then form, then
// service, so the order of the fields matters: it matches DestroyUpdate even when the deleter runs
// without it.
struct TMainServicesPart::TUpdateParts
{
    std::unique_ptr<Service::Update::TUpdateService> Service;
    std::unique_ptr<View::Update::TUpdateForm> Form;
    std::unique_ptr<TUpdateServiceSeam> ServiceSeam;
    std::unique_ptr<TUpdateFormSeam> FormSeam;
};

// Defined here because TUpdateParts is complete only in this file, and delete needs the complete
// type.
void TMainServicesPart::TUpdatePartsDeleter::operator()(TUpdateParts* AParts) const
{
    delete AParts;
}

TMainServicesPart::TMainServicesPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainLifecycle& ALifecycle,
                                     TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FLifecycle(ALifecycle), FLinks(std::move(ALinks))
{
}

TMainServicesPart::~TMainServicesPart() = default;

// Asks the link on each call instead of keeping the pointer; the result may be null, and callers
// test it.
Storage::TConfigStorage* TMainServicesPart::ConfigStorage() const
{
    return FLinks.ConfigStorage ? FLinks.ConfigStorage() : nullptr;
}

void TMainServicesPart::CreateUpdate(const std::optional<QString>& AManifestSwitch)
{
    // The product's own host, a setting of the build: nothing stored can move it.
    const QString host = Model::Product::Website();
    Service::Update::TUpdateServiceOptions options;
    options.UpdateHost = host;
    options.ManifestSwitch = AManifestSwitch;
    FUpdateParts.reset(new TUpdateParts);
    FUpdateParts->Service = std::make_unique<Service::Update::TUpdateService>(std::move(options));
    FUpdateParts->Form = std::make_unique<View::Update::TUpdateForm>(host, &FWindow);
    FUpdateParts->Form->AttachService(FUpdateParts->Service.get());
    FUpdateParts->ServiceSeam = std::make_unique<TUpdateServiceSeam>(*FUpdateParts->Service);
    FUpdateParts->FormSeam = std::make_unique<TUpdateFormSeam>(*FUpdateParts->Form);
    // These two point into FUpdateParts without owning anything. The rest of the part tests them
    // for null to learn whether the update exists.
    FUpdateService = FUpdateParts->ServiceSeam.get();
    FUpdateForm = FUpdateParts->FormSeam.get();
    TToolWindowBinding b;
    b.Window = FUpdateParts->Form.get();
    // Opened by the check's result only.
    b.Open = [] {};
    // The callback goes through FUpdateParts, so the row must be emptied before the parts are
    // moved away, as DestroyUpdate does.
    b.ApplyTheme = [this](bool AIsDark) { FUpdateParts->Form->ApplyTheme(AIsDark); };
    FToolWindows.Register(Model::MainMenu::twUpdate, std::move(b));
}

// Needs CreateUpdate first: the form is taken from FUpdateParts without a test.
void TMainServicesPart::WireUpdate()
{
    View::Update::TUpdateForm& form = *FUpdateParts->Form;
    form.OnSkipVersion = [this](const QString& AVersion) {
        TMainLifecycle::Contained("storing the skipped version", [&] {
            // Without a config storage the skip is not stored and the operator is not told.
            if (Storage::TConfigStorage* config = ConfigStorage())
                config->SaveSkippedUpdateVersion(AVersion.trimmed());
        });
    };
    form.OnReadyToInstall = [this](const QString& AInstallerPath) {
        // The path is only tested for being blank here. Closing sends the ordinary close event, so
        // the main window's own closing rules still apply.
        if (!AInstallerPath.trimmed().isEmpty())
            FWindow.close();
    };
    // A retry counts as a manual check, so its outcome is shown even when it is an error or "up to
    // date".
    form.OnRetryManualCheck = [this](QObject*) {
        TMainLifecycle::Contained("update check", [this] { TriggerSoftwareUpdateCheck(true); });
    };
}

// May be called twice or without CreateUpdate. The interface pointers are cleared first, so a
// check started or answered from here on finds them null and returns.
void TMainServicesPart::DestroyUpdate()
{
    FUpdateService = nullptr;
    FUpdateForm = nullptr;
    FToolWindows.Unregister(Model::MainMenu::twUpdate);
    if (!FUpdateParts)
        return;
    auto parts = std::move(FUpdateParts);
    // The seams go before the objects they refer to.
    parts->FormSeam.reset();
    parts->ServiceSeam.reset();
    // The window first: it holds the service; the service's tasks outlive it
    // harmlessly and call nothing back.
    parts->Form.reset();
    parts->Service.reset();
}

void TMainServicesPart::TriggerSoftwareUpdateCheck(bool AManual)
{
    if (FLifecycle.Ending() || !FUpdateService || !FUpdateForm)
        return;
    // No second check starts during a download. A manual request brings the window with the
    // download forward; an automatic one does nothing.
    if (FUpdateService->IsDownloading()) {
        if (AManual && FUpdateForm->Window()) {
            FUpdateForm->Window()->show();
            FUpdateForm->Window()->raise();
        }
        return;
    }
    QString skipped;
    // Only an automatic check reads the skipped version from the profile; one the operator asks
    // for goes out without it.
    if (Storage::TConfigStorage* config = ConfigStorage(); !AManual && config)
        skipped = config->LoadProfile().SkippedUpdateVersion;
    // The part lives as long as the window.
    QPointer<QWidget> window(&FWindow);
    // The answer may come after the window has gone. The callback tests the window before it
    // touches this object, and HandleUpdateCheckResult then tests whether the program is ending or
    // the form was destroyed.
    FUpdateService->CheckForUpdatesAsync(
        AManual, skipped,
        [this, window, AManual](bool AHasUpdate, const Model::ShellSeams::TQuillUpdateManifest& AManifest,
                                const QString& AError) {
            if (window)
                HandleUpdateCheckResult(AManual, AHasUpdate, AManifest, AError);
        });
}

// Shows the outcome of a check. An automatic check speaks up only for a valid update and keeps
// errors and "up to date" to itself, so a start without a network stays quiet; a manual check
// reports those too.
void TMainServicesPart::HandleUpdateCheckResult(bool AManual, bool AHasUpdate,
                                                const Model::ShellSeams::TQuillUpdateManifest& AManifest,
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

QString TMainServicesPart::GetUpdateBusyWarning() const
{
    bool keyed = false;
    if (Service::RigControl::TRigControlService* rig = FLinks.Neighbours.Rig()) {
        const auto snap = rig->GetLatestSnapshot();
        // Both conditions are needed: a transmit flag in a snapshot whose state is not connected
        // does not count. Without a rig service, keyed stays false.
        keyed = snap.State == Model::RigControl::rcsConnected && snap.IsTransmitting;
    }
    const bool recording = FLinks.RecorderBusy && FLinks.RecorderBusy();
    // Two bools in a row: recording comes first, keyed second, and the compiler would not notice a
    // swap.
    return Model::StatusBanners::UpdateBusyWarning(recording, keyed);
}

void TMainServicesPart::btnMenuCheckUpdatesClick()
{
    if (FLinks.CloseMenu)
        FLinks.CloseMenu();
    TriggerSoftwareUpdateCheck(true);
}

void TMainServicesPart::StartupUpdateCheckTick(bool ANoUpdateCheck)
{
    // Ticks before the window is visible leave the flag unset, so the check waits for a later tick
    // instead of being lost.
    if (!FWindow.isVisible() || FStartupUpdateChecked || FLifecycle.Ending())
        return;
    // Whatever follows, the check is never retried in this run.
    FStartupUpdateChecked = true;
    FLifecycle.Trace(QStringLiteral("startup update check"));
    Storage::TConfigStorage* config = ConfigStorage();
    if (ANoUpdateCheck || !config)
        return;
    // The profile's setting governs this automatic check only; the menu's and the switch's checks
    // do not read it.
    if (config->LoadProfile().CheckUpdatesOnStartup)
        TriggerSoftwareUpdateCheck(false);
}

// Shares FStartupUpdateChecked with the tick, so whichever comes first uses up the run's one
// start-up check: after a tick that ended at ANoUpdateCheck, this does nothing. Unlike the tick,
// it does not wait for the window to be visible.
void TMainServicesPart::CheckForUpdateFromSwitch()
{
    if (FStartupUpdateChecked)
        return;
    FStartupUpdateChecked = true;
    FLifecycle.Trace(QStringLiteral("startup update check"));
    TriggerSoftwareUpdateCheck(false);
}
