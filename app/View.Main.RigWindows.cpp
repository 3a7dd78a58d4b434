// The rig's tool windows in the main window: the telemetry window (its CAT
// console reaches the rig tab when a command is sent), the memory store and the
// memory presets window (a recall goes through the rig tab), and the rigctld
// server with its window (client writes go to the rig tab on this thread, a PTT
// release straight to the service from the client's thread). Each window is
// hidden until opened, lives as long as the main window and opens with the
// current rig snapshot.
#include "View.Main.RigPart.h"

#include "Model.MainMenu.h"
#include "Service.RigControl.h"
#include "Service.Rigctld.h"
#include "Storage.RigMemory.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.RigTelemetry.h"
#include "View.RigctldServer.h"

// ---- telemetry

void TMainRigPart::CreateRigTelemetryForm()
{
    FRigTelemetryForm = std::make_unique<View::RigTelemetry::TRigTelemetryForm>(&FWindow);
    TToolWindowBinding b;
    b.Window = FRigTelemetryForm.get();
    b.Open = [this] { FRigTelemetryForm->OpenWindow(CurrentRigSnapshot()); };
    b.ApplyTheme = [this](bool AIsDark) { FRigTelemetryForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FRigTelemetryForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twTelemetry, std::move(b));
}

void TMainRigPart::WireRigTelemetryForm()
{
    // The rig tab is created later; the console reaches it when a command is sent.
    FRigTelemetryForm->OnSendCustomCat = [this](const QString& ACommand) {
        return FRigControl ? FRigControl->SendRawCatCommand(ACommand) : QString();
    };
    FRigTelemetryForm->OnToggleMemories = [this] { FToolWindows.Toggle(Model::MainMenu::twMemoryPresets); };
}

void TMainRigPart::DestroyRigTelemetryForm()
{
    FToolWindows.Unregister(Model::MainMenu::twTelemetry);
    auto form = std::move(FRigTelemetryForm);
    form.reset();
}

// ---- memories

void TMainRigPart::CreateRigMemoryStorage()
{
    FRigMemoryStorage = std::make_unique<Storage::TRigMemoryStorage>(QString());
}

void TMainRigPart::DestroyRigMemoryStorage()
{
    auto store = std::move(FRigMemoryStorage);
    store.reset();
}

void TMainRigPart::CreateRigMemoryForm(Storage::TConfigStorage* AConfig,
                                       Service::RigConsole::IExternalServiceClient* AServiceClient)
{
    FRigMemoryForm = std::make_unique<View::RigMemory::TRigMemoryForm>(&FWindow);
    // The repeater directory import goes through the logbook's outside-service client.
    FRigMemoryForm->AttachDependencies(FRigMemoryStorage.get(), nullptr, AConfig, AServiceClient);
    TToolWindowBinding b;
    b.Window = FRigMemoryForm.get();
    b.Open = [this] { OpenRigMemoryWindow(); };
    b.Toggle = [this] { ToggleRigMemoryWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FRigMemoryForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FRigMemoryForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twMemoryPresets, std::move(b));
    FToolWindows.Remember(Model::WindowState::rwMemory, FRigMemoryForm.get());
}

void TMainRigPart::WireRigMemoryForm()
{
    // A recalled preset goes through the rig tab (its mode locks, band memory).
    FRigMemoryForm->OnRecallPreset = [this](const TRigMemoryPreset& APreset) {
        TMainLifecycle::Contained("memory recall", [&] { HandleMemoryRecall(APreset); });
    };
    FRigMemoryForm->OnPresetSavedFromWindow = [this](const TRigMemoryPreset& APreset) {
        TMainLifecycle::Contained("memory saved", [&] { HandleMemoryPresetSaved(APreset); });
    };
}

void TMainRigPart::OpenRigMemoryWindow()
{
    if (FRigMemoryForm)
        FRigMemoryForm->OpenWindow(CurrentRigSnapshot());
}

void TMainRigPart::ToggleRigMemoryWindow()
{
    if (FRigMemoryForm)
        FRigMemoryForm->ToggleWindow(CurrentRigSnapshot());
}

void TMainRigPart::DestroyRigMemoryForm()
{
    FToolWindows.Unregister(Model::MainMenu::twMemoryPresets);
    auto form = std::move(FRigMemoryForm);
    form.reset();
}

// ---- rigctld

void TMainRigPart::CreateRigctldServer(Storage::TBandActivityStorage* ASettings)
{
    FRigctldServer = std::make_unique<Service::Rigctld::TRigctldServer>();
    FRigctldForm = std::make_unique<View::RigctldServer::TRigctldServerForm>(&FWindow);
    FRigctldForm->AttachServerAndStorage(FRigctldServer.get(), ASettings);
    TToolWindowBinding b;
    b.Window = FRigctldForm.get();
    b.Open = [this] { FRigctldForm->OpenWindow(CurrentRigSnapshot()); };
    b.Toggle = [this] { FRigctldForm->ToggleWindow(CurrentRigSnapshot()); };
    b.ApplyTheme = [this](bool AIsDark) { FRigctldForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FRigctldForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twRigctldServer, std::move(b));
}

void TMainRigPart::WireRigctldServer()
{
    // Client writes go straight to the rig tab, which runs them on this thread.
    if (FRigControl) {
        FRigctldServer->SetOnDispatchCommand([this](const Model::Rigctld::TRigctldControlCommand& ACmd) {
            if (FRigControl)
                FRigControl->ExecuteExternalRigctldCommand(ACmd);
        });
        // A release goes to the rig at once from the client's thread, ahead of the
        // writes queued for the rig and whatever this thread is busy with.
        Service::RigControl::TRigControlService* rig = &FRigControl->Service();
        FRigctldServer->SetOnPttRelease([rig] { rig->ReleasePttUrgently(); });
        // Raw CAT that keys is read by the connected rig's family and definition.
        FRigctldServer->SetOnRawCatKeying([rig](const QString& AText) { return rig->RawCatKeying(AText); });
        FRigctldServer->UpdateRigSnapshot(FRigControl->GetCurrentSnapshot());
    }
    FRigctldForm->LoadPersistedSettingsAndMaybeAutoStart();
}

void TMainRigPart::DestroyRigctldServer()
{
    // No client write reaches the rig tab from here on; the window saves its
    // settings and lets go of the server, which then stops its threads.
    if (FRigctldServer)
        FRigctldServer->SetOnDispatchCommand({});
    FToolWindows.Unregister(Model::MainMenu::twRigctldServer);
    if (auto form = std::move(FRigctldForm)) {
        form->SavePersistedSettings();
        form.reset();
    }
    if (auto server = std::move(FRigctldServer)) {
        server->Stop(); // a client still keyed is released through the urgent path
        server->SetOnPttRelease({});
        server->SetOnRawCatKeying({});
        server.reset();
    }
}
