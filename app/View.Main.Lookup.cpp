// The owner lookups of the main window: the callbook session keys, the client of
// the outside services and the one lookup service, created after the stores they
// read and freed before them; and the callsign lookup window on top of them.
#include "View.Main.h"

#include "Model.MainMenu.h"
#include "Model.WindowState.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.ContactLog.h"
#include "View.CallsignLookup.h"
#include "View.ContactLog.h"

#include <QKeyEvent>

void TMainForm::CreateLookupService()
{
    using namespace Service::ExternalServiceClient;
    const TServiceEndpoints endpoints = FOptions.ServiceBaseUrl.isEmpty()
                                            ? TServiceEndpoints::Defaults()
                                            : TServiceEndpoints::At(FOptions.ServiceBaseUrl);
    FCallbookSessions = std::make_unique<TCallbookSessions>();
    FServiceClient = std::make_unique<TExternalServiceClient>(endpoints, *FCallbookSessions);
    if (FCache)
        FLookupCache = std::make_unique<Service::FCCLookup::TStoreCallsignCache>(*FCache);
    FLookupService =
        std::make_unique<Service::FCCLookup::TFCCLookupService>(FLookupCache.get(), *FServiceClient, &FRouting.LiveWork());
    FLookupService->SetConfigStorage(FConfigStorage.get());
}

void TMainForm::DestroyLookupService()
{
    // Each waits for its own tasks, which use the stores freed after this step.
    FLookupService.reset();
    FServiceClient.reset();
    FCallbookSessions.reset();
    FLookupCache.reset();
}

void TMainForm::CreateCallsignLookupForm()
{
    using View::CallsignLookup::TCallsignLookupForm;
    FCallsignLookupForm = std::make_unique<TCallsignLookupForm>(this);
    TCallsignLookupForm* form = FCallsignLookupForm.get();
    form->AttachDependencies(FCache.get(), FLookupService.get(), FSettingsStorage,
                             FLogbook.ContactLog() ? &FLogbook.ContactLog()->LogStorage() : nullptr);
    form->OnOpenUrl = [this](const QString& AUrl) { Contained("lookup link", [&] { OpenExternalUrl(AUrl); }); };
    form->OnShowMessage = [this](const QString& AText) { ShowMessage(AText, false); };
    form->OnForwardGlobalKey = [this](QKeyEvent* AEvent) {
        bool consumed = false;
        Contained("shortcut", [&] { consumed = KeyDown(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
        return consumed;
    };
    TToolWindowBinding b;
    b.Window = form;
    b.Open = [form] { form->OpenWindow(QString(), false); };
    b.Toggle = [form] { form->ToggleWindow(); };
    b.Close = [form] { form->CloseWindow(); };
    b.ApplyTheme = [form](bool AIsDark) { form->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [form](std::function<void(QObject*)> AHandler) { form->OnRequestHelp = std::move(AHandler); };
    FToolWindows.Register(Model::MainMenu::twCallsignLookup, std::move(b));
    // First in the restore and save order of the remembered windows.
    FToolWindows.Remember(Model::WindowState::rwLookup, form, true);
    OpenCallsignLookupWindow = [form](const QString& ACallsign, bool AAutoLookup) {
        form->OpenWindow(ACallsign, AAutoLookup);
    };
}

void TMainForm::DestroyCallsignLookupForm()
{
    // Answers of lookups still in flight are dropped with the window.
    OpenCallsignLookupWindow = {};
    auto window = std::move(FCallsignLookupForm);
    window.reset();
}
