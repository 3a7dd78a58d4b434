// The Modes console in the main window: the CW store and the console are created
// once (the console hidden, as a child of this window); the console gets the rig
// tab's service and the program's lookup service, its events go to the routing
// handlers, every snapshot and rig-telemetry change reaches it, and it opens from
// the menu, Ctrl+Alt+M and the start-up switches. Every way the program lets go of
// the radio (close, destruction, a restore) disables all its modes first.
#include "View.Main.h"

#include "Platform.Audio.h"
#include "Service.CwAudio.h"
#include "Service.FCCLookup.h"
#include "Storage.CwConversations.h"
#include "View.Modes.h"
#include "View.ModesCW.h"
#include "View.RigControl.h"

void TMainForm::CreateCwStorage()
{
    // The FreeDV and ARQ stores are created beside it once those modes exist.
    FCwStorage = std::make_unique<Storage::TCwConversationStorage>(QString());
}

void TMainForm::CreateModesForm()
{
    FModesForm = std::make_unique<View::Modes::TModesForm>(this, ModesControllerFactories());
    FModesForm->AttachDependencies(FCwStorage.get(), FConfigStorage.get(), FLookupService.get(), RigControlService(),
                                   nullptr, nullptr);
    TToolWindowBinding b;
    b.Window = FModesForm.get();
    b.Open = [this] {
        if (FRigControl)
            FModesForm->UpdateRigSnapshot(FRigControl->GetCurrentSnapshot());
        FModesForm->OpenWindow();
    };
    b.Toggle = [this] {
        if (FModesForm->isVisible()) {
            FModesForm->CloseWindow();
            return;
        }
        FToolWindows.Open(Model::MainMenu::twModes);
    };
    b.Close = [this] { FModesForm->CloseWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FModesForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FModesForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twModes, std::move(b));
    FToolWindows.Remember(Model::WindowState::rwModes, FModesForm.get());
}

void TMainForm::WireModesForm()
{
    View::Modes::TModesForm& form = *FModesForm;
    form.OnLogQso = [this](Model::ContactLogSeams::TContactRecord& AContact) {
        std::int64_t id = 0;
        Contained("logging a contact of the operating modes", [&] { id = HandleModesLogQso(AContact); });
        return id;
    };
    form.OnDecoderActiveChanged = [this](bool AActive) {
        Contained("CW decoder state", [&] { HandleCwDecoderActiveChanged(AActive); });
    };
    form.OnFreeDvRigLockChanged = [this](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
        Contained("FreeDV rig lock", [&] { HandleFreeDvRigLockChanged(AActive, APolicy); });
    };
    form.OnArqRigLockChanged = [this](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
        Contained("ARQ rig lock", [&] { HandleArqRigLockChanged(AActive, APolicy); });
    };
    form.OnRequestQsy = [this](double AFreqKHz, const QString& ARigMode) {
        Contained("QSY request", [&] { HandleModesRequestQsy(AFreqKHz, ARigMode); });
    };
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscModes, [this](const Model::RigControl::TRigSnapshot& ASnap, bool) {
        if (FModesForm)
            FModesForm->UpdateRigSnapshot(ASnap);
    });
    if (FRigControl)
        form.UpdateRigSnapshot(FRigControl->GetCurrentSnapshot());
}

void TMainForm::OpenModesFromSwitches()
{
    if (!FModesForm)
        return;
    switch (FSwitches.Modes) {
    case Model::Switches::msNone:
        return;
    case Model::Switches::msArqData:
    case Model::Switches::msFreeDv:
        Trace(QStringLiteral("open ") + QString::fromLatin1(Model::MainMenu::ToolWindowName(Model::MainMenu::twModes)));
        if (FRigControl)
            FModesForm->UpdateRigSnapshot(FRigControl->GetCurrentSnapshot());
        if (FSwitches.Modes == Model::Switches::msArqData)
            FModesForm->OpenArqDataTab();
        else
            FModesForm->OpenFreeDvTab();
        return;
    case Model::Switches::msConsole:
        FToolWindows.Open(Model::MainMenu::twModes);
        return;
    }
}

void TMainForm::DisableModesConsole()
{
    if (FModesForm)
        Contained("disabling the operating modes", [this] { FModesForm->DisableAllModes(); });
}

void TMainForm::DestroyModesForm()
{
    // The console's destruction disables its modes again and frees its
    // controllers; then the stores it used.
    FRouting.BindRigSnapshotConsumer(TMainRouting::rscModes, {});
    FToolWindows.Unregister(Model::MainMenu::twModes);
    if (auto form = std::move(FModesForm)) {
        form->OnLogQso = {};
        form.reset();
    }
    FCwAudioBackend.reset();
    auto store = std::move(FCwStorage);
    store.reset();
}

View::Modes::TModesControllerFactories TMainForm::ModesControllerFactories()
{
    // The FreeDV and ARQ tab controllers join here as each arrives; until then
    // their tabs stay empty. The CW modem reaches the sound cards through a backend
    // that starts the sound system only when the tab first needs it.
    if (!FCwAudioBackend)
        FCwAudioBackend = std::make_shared<Service::CWModem::TLazyCwAudioBackend>(
            [] { return Platform::Audio::TAudioSystem::CreateDefault(); });
    std::shared_ptr<Service::CWModem::TLazyCwAudioBackend> audio = FCwAudioBackend;
    View::Modes::TModesControllerFactories f;
    f.Cw = View::Modes::CwControllerFactory(
        [audio] { return std::make_unique<Service::CWModem::TCwModemService>(audio.get()); },
        [audio] { audio->Activate(); });
    return f;
}
