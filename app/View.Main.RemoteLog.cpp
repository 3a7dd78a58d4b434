// The remote QSO log server in the main window: the server (inactive until its
// window starts it) hands each contact from the network to the logbook's intake,
// and its window shows the logbook's result; freed so that no contact reaches
// the logbook once the server goes.
#include "View.Main.LogbookPart.h"

#include "Model.MainMenu.h"
#include "Model.RemoteLog.h"
#include "Service.RemoteLog.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"
#include "View.RemoteLogServer.h"

void TMainLogbookPart::CreateRemoteLogServer()
{
    // Inactive until its window starts it; the window is hidden until opened.
    FRemoteLogServer = std::make_unique<Service::RemoteLog::TRemoteLogServer>();
    FRemoteLogServerForm = std::make_unique<View::RemoteLogServer::TRemoteLogServerForm>(&FWindow);
    TToolWindowBinding b;
    b.Window = FRemoteLogServerForm.get();
    b.Open = [this] { FRemoteLogServerForm->OpenWindow(); };
    b.Toggle = [this] { FRemoteLogServerForm->ToggleWindow(); };
    b.ApplyTheme = [this](bool AIsDark) { FRemoteLogServerForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FRemoteLogServerForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twRemoteLogServer, std::move(b));
}

void TMainLogbookPart::WireRemoteLogServer(Storage::TBandActivityStorage* ASettings)
{
    // Wired before anything can start the server, so no contact finds it unbound.
    // The server is told whether the logbook holds each contact: an HTTP peer is
    // answered only then.
    FRemoteLogServer->SetOnQsoReceived([this](const TContactRecord& AContact, const QString& ASourceApp,
                                              const Model::RemoteLog::TRemoteLogConfig& AConfig) {
        bool kept = false;
        TMainLifecycle::Contained("remote contact", [&] {
            kept = HandleRemoteQsoReceived(AContact, ASourceApp, AConfig.StampStationMetadata,
                                           AConfig.AutoEnrichCallbook) > 0;
        });
        return kept;
    });
    // A burst is stored in one transaction of the logbook tab's store, and its
    // lists are refreshed once after it.
    FRemoteLogServer->SetOnQsoBatch([this](const std::function<void()>& ADeliver) {
        if (!FContactLog) {
            ADeliver();
            return false;
        }
        return FContactLog->RunIntakeBatch(ADeliver);
    });
    // The server may start here when its stored settings ask for it.
    FRemoteLogServerForm->AttachServerAndStorage(FRemoteLogServer.get(), ASettings);
    FRemoteLogServerForm->LoadPersistedSettingsAndMaybeAutoStart();
}

void TMainLogbookPart::NotifyRemoteLogSaved(const QString& ASummaryLine)
{
    if (FRemoteLogServerForm)
        FRemoteLogServerForm->NotifySqliteSaved(ASummaryLine);
}

int TMainLogbookPart::RemoteLogLocalWsjtxPort() const
{
    return FRemoteLogServer ? FRemoteLogServer->LocalWsjtxSkipPort() : 0;
}

void TMainLogbookPart::DestroyRemoteLogServer()
{
    // No contact reaches the logbook from here on; Stop joins every thread. The
    // window saves its settings and lets go of the server's events as it goes.
    if (FRemoteLogServer) {
        FRemoteLogServer->SetOnQsoReceived({});
        FRemoteLogServer->SetOnQsoBatch({});
        FRemoteLogServer->Stop();
    }
    FToolWindows.Unregister(Model::MainMenu::twRemoteLogServer);
    if (auto form = std::move(FRemoteLogServerForm)) {
        form->SavePersistedSettings();
        form.reset();
    }
    FRemoteLogServer.reset();
}
