// The owner lookups of the main window: the callsign cache store, the callbook
// session keys, the client of the outside services and the one lookup service,
// created after the stores they read and freed before them; and the callsign
// lookup window on top of them.
#include "View.Main.LookupPart.h"

#include "Model.MainMenu.h"
#include "Model.Routing.h"
#include "Model.WindowState.h"
#include "Service.ExternalServiceClient.h"
#include "Service.FCCLookup.h"
#include "Storage.CallsignCache.h"
#include "View.CallsignLookup.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.Main.ToolWindows.h"

#include <QKeyEvent>

TMainLookupPart::TMainLookupPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting, TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FRouting(ARouting), FLinks(std::move(ALinks))
{
}

// Defined here, where the included headers complete the types the unique_ptr members delete.
TMainLookupPart::~TMainLookupPart() = default;

void TMainLookupPart::CreateCallsignCache()
{
    FCache = std::make_unique<Storage::TCallsignCache>(QString());
}

// Call only after DestroyLookupService, because the cache adapter made there refers to this store.
// Moving the pointer out first leaves FCache null while the store is being destroyed.
void TMainLookupPart::DestroyCallsignCache()
{
    auto store = std::move(FCache);
    store.reset();
}

// Needs CreateCallsignCache first if lookups are to use the store. The objects are built from the
// bottom up, since the client refers to the sessions and the service to both the client and the
// adapter.
void TMainLookupPart::CreateLookupService(const QString& AServiceBaseUrl, Storage::TConfigStorage* AConfig)
{
    using namespace Service::ExternalServiceClient;
    const TServiceEndpoints endpoints =
        AServiceBaseUrl.isEmpty() ? TServiceEndpoints::Defaults() : TServiceEndpoints::At(AServiceBaseUrl);
    FCallbookSessions = std::make_unique<TCallbookSessions>();
    FServiceClient = std::make_unique<TExternalServiceClient>(endpoints, *FCallbookSessions);
    // With no store no adapter is made, and after DestroyLookupService the lookup service is then
    // given a null cache.
    if (FCache)
        FLookupCache = std::make_unique<Service::FCCLookup::TStoreCallsignCache>(*FCache);
    FLookupService = std::make_unique<Service::FCCLookup::TFCCLookupService>(FLookupCache.get(), *FServiceClient,
                                                                             &FRouting.LiveWork());
    FLookupService->SetConfigStorage(AConfig);
}

void TMainLookupPart::DestroyLookupService()
{
    // Each waits for its own tasks, which use the stores freed after this step.
    FLookupService.reset();
    // The service is already gone at this point, so nothing of it still uses the client or the
    // adapter. The client goes before the sessions it was built on.
    FServiceClient.reset();
    FCallbookSessions.reset();
    FLookupCache.reset();
}

// Run this after the cache and the lookup service exist: their pointers are read once here, and
// objects created later don't reach the form by themselves.
void TMainLookupPart::CreateCallsignLookupForm(Storage::TBandActivityStorage* ASettings)
{
    using View::CallsignLookup::TCallsignLookupForm;
    FCallsignLookupForm = std::make_unique<TCallsignLookupForm>(&FWindow);
    TCallsignLookupForm* form = FCallsignLookupForm.get();
    form->AttachDependencies(FCache.get(), FLookupService.get(), ASettings,
                             FLinks.LogbookStore ? FLinks.LogbookStore() : nullptr);
    // An exception from the link handler is logged here instead of travelling back into the form's
    // event handling.
    form->OnOpenUrl = [this](const QString& AUrl) { TMainLifecycle::Contained("lookup link", [&] { FLinks.OpenUrl(AUrl); }); };
    form->OnShowMessage = [this](const QString& AText) { FLinks.ShowMessage(AText, false); };
    form->OnForwardGlobalKey = [this](QKeyEvent* AEvent) {
        // Stays false when the shortcut handler throws, so the form is told the key was not used.
        bool consumed = false;
        TMainLifecycle::Contained("shortcut", [&] { consumed = FLinks.KeyDown(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
        return consumed;
    };
    // The binding's lambdas capture the bare form pointer, not this part, so they are valid only
    // until DestroyCallsignLookupForm frees the form.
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
}

// FCallsignLookupForm is already null while the window is being destroyed, so a call to the open,
// refresh or reload methods during that time finds no form and returns.
void TMainLookupPart::DestroyCallsignLookupForm()
{
    // Answers of lookups still in flight are dropped with the window.
    auto window = std::move(FCallsignLookupForm);
    window.reset();
}

// Without a form the request is dropped, not queued, so it can be called before creation and after
// freeing.
void TMainLookupPart::OpenCallsignLookupWindow(const QString& ACallsign, bool AAutoLookup)
{
    if (FCallsignLookupForm)
        FCallsignLookupForm->OpenWindow(ACallsign, AAutoLookup);
}

void TMainLookupPart::HandleSpotLookupRequest(const QString& ACallsign)
{
    // An empty result means there is no callsign to look up; the window is then neither opened nor
    // changed.
    const QString call = Model::Routing::SpotLookupCallsign(ACallsign);
    if (!call.isEmpty())
        OpenCallsignLookupWindow(call, true);
}

void TMainLookupPart::RefreshDiagnostics()
{
    if (FCallsignLookupForm)
        FCallsignLookupForm->RefreshDiagnostics();
}

void TMainLookupPart::ReloadLookupWindow()
{
    if (!FCallsignLookupForm)
        return;
    // The display is cleared first, then the history is listed again with the filter text the form
    // holds at that moment, and the diagnostics come last.
    FCallsignLookupForm->ClearDisplay();
    FCallsignLookupForm->RefreshHistoryList(FCallsignLookupForm->FilterText());
    FCallsignLookupForm->RefreshDiagnostics();
}
