// The software update in the main window: the update service and its window,
// created once and bound to the shell's update seams; a skipped version is
// stored in the operator profile; a verified package closes the main window, and
// the program opens its folder after the message loop.
#include "View.Main.h"

#include "Model.Product.h"
#include "Service.Update.h"
#include "Storage.Config.h"
#include "View.Update.h"

namespace {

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

struct TMainForm::TUpdateParts
{
    std::unique_ptr<Service::Update::TUpdateService> Service;
    std::unique_ptr<View::Update::TUpdateForm> Form;
    std::unique_ptr<TUpdateServiceSeam> ServiceSeam;
    std::unique_ptr<TUpdateFormSeam> FormSeam;
};

void TMainForm::TUpdatePartsDeleter::operator()(TUpdateParts* AParts) const
{
    delete AParts;
}

void TMainForm::CreateUpdate()
{
    // The product's own host, a setting of the build: nothing stored can move it.
    const QString host = Model::Product::Website();
    Service::Update::TUpdateServiceOptions options;
    options.UpdateHost = host;
    options.ManifestSwitch = FSwitches.UpdateManifest;
    FUpdateParts.reset(new TUpdateParts);
    FUpdateParts->Service = std::make_unique<Service::Update::TUpdateService>(std::move(options));
    FUpdateParts->Form = std::make_unique<View::Update::TUpdateForm>(host, this);
    FUpdateParts->Form->AttachService(FUpdateParts->Service.get());
    FUpdateParts->ServiceSeam = std::make_unique<TUpdateServiceSeam>(*FUpdateParts->Service);
    FUpdateParts->FormSeam = std::make_unique<TUpdateFormSeam>(*FUpdateParts->Form);
    FUpdateService = FUpdateParts->ServiceSeam.get();
    FUpdateForm = FUpdateParts->FormSeam.get();
    TToolWindowBinding b;
    b.Window = FUpdateParts->Form.get();
    // Opened by the check's result only.
    b.Open = [] {};
    b.ApplyTheme = [this](bool AIsDark) { FUpdateParts->Form->ApplyTheme(AIsDark); };
    FToolWindows.Register(Model::MainMenu::twUpdate, std::move(b));
}

void TMainForm::WireUpdate()
{
    View::Update::TUpdateForm& form = *FUpdateParts->Form;
    form.OnSkipVersion = [this](const QString& AVersion) {
        Contained("storing the skipped version", [&] {
            if (FConfigStorage)
                FConfigStorage->SaveSkippedUpdateVersion(AVersion.trimmed());
        });
    };
    form.OnReadyToInstall = [this](const QString& AInstallerPath) {
        if (!AInstallerPath.trimmed().isEmpty())
            close();
    };
    form.OnRetryManualCheck = [this](QObject*) {
        Contained("update check", [this] { TriggerSoftwareUpdateCheck(true); });
    };
}

void TMainForm::DestroyUpdate()
{
    FUpdateService = nullptr;
    FUpdateForm = nullptr;
    FToolWindows.Unregister(Model::MainMenu::twUpdate);
    if (!FUpdateParts)
        return;
    auto parts = std::move(FUpdateParts);
    parts->FormSeam.reset();
    parts->ServiceSeam.reset();
    // The window first: it holds the service; the service's tasks outlive it
    // harmlessly and call nothing back.
    parts->Form.reset();
    parts->Service.reset();
}
