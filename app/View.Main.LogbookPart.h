#pragma once
// TMainLogbookPart: the main window's logbook. It owns the Contact Log tab's and
// the rig tab's quick-entry contact-log controllers (each on its own contact store
// of the shared database file) and the remote QSO log server with its window (the
// window never owns the server); it creates, wires and frees them, fills the
// window's tool-window row and the snapshot rows of both logs, and forwards the
// two entry cards' control events to the log attached now. It attaches the two
// logs (tests attach stand-ins in their place) and handles their events: a pull
// from the rig, a saved contact for the recorder, a change in one log reloads the
// other. Contacts from other parts (the remote log server's among them) come in
// here, and so do the rig tab's "send to log", its live VFO and its activity
// grid's lookups. Its neighbours reach it through TLinks given at construction.
// Main thread only.
#include "Model.ContactLogSeams.h"
#include "View.Main.Neighbours.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class TMainLifecycle;
class TMainRouting;
class TToolWindowHost;
namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
class TStore;
} // namespace Storage
namespace Service::ConfigSeams {
class IFCCLookupService;
}
namespace Service::RemoteLog {
class TRemoteLogServer;
}
namespace View::RemoteLogServer {
class TRemoteLogServerForm;
}
namespace View::ContactLog {
class TContactLogController;
}

class TMainLogbookPart
{
public:
    using TContactRecord = Model::ContactLogSeams::TContactRecord;
    using TContactLogControls = Model::ContactLogSeams::TContactLogControls;
    using IContactLogController = Model::ContactLogSeams::IContactLogController;

    // What the part asks of its neighbours; each may return null.
    struct TLinks
    {
        // The rig tab and the rig snapshot contacts are logged with.
        TMainNeighbours Neighbours;
        // What both contact-log controllers are made with.
        std::function<Service::ConfigSeams::IFCCLookupService*()> LookupService;
        std::function<Model::ContactLogSeams::IBandActivityController*()> BandActivity;
        std::function<void(const QString& AText, bool AIsError)> ShowMessage;
        // A control of the tabs by name (the responsive layout's); null when it
        // has none.
        std::function<QWidget*(const char* AName)> FindLayoutControl;
        // A contact saved in either log (the recording in progress).
        std::function<void(const TContactRecord& AContact)> ContactSaved;
        // The contacts of either log changed (the lookup window's diagnostics).
        std::function<void()> ContactsChanged;
        // The rig's live VFO for the Modes console.
        std::function<void(bool ARigConnected, double AFreqKHz, const QString& ABand, const QString& AMode,
                           const QString& APowerWatts)>
            ModesRigTelemetry;
        // Shows the Contact Log tab (after the rig tab's "send to log").
        std::function<void()> ShowLogTab;
    };

    // AWindow: the remote log server window's parent and the owner of the tabs'
    // controls (the main window).
    TMainLogbookPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting,
                     TMainLifecycle& ALifecycle, TLinks ALinks);
    ~TMainLogbookPart();
    TMainLogbookPart(const TMainLogbookPart&) = delete;
    TMainLogbookPart& operator=(const TMainLogbookPart&) = delete;

    // ---- creation, wiring and freeing (the main window's tables)
    // The entry cards' forwarders, before any controller exists (the window's frame).
    void InstallLogForwarders();
    void CreateContactLog(Storage::TConfigStorage* AConfig);
    void CreateRigQuickLog(Storage::TConfigStorage* AConfig);
    void WireContactLogs();
    void DestroyRigQuickLog();
    void DestroyContactLog();
    void CreateRemoteLogServer();
    // The server may start here when its stored settings ask for it.
    void WireRemoteLogServer(Storage::TBandActivityStorage* ASettings);
    void DestroyRemoteLogServer();

    // ---- what the window's other parts ask
    // The two contact-log controllers the part creates.
    View::ContactLog::TContactLogController* ContactLog() const { return FContactLogController.get(); }
    View::ContactLog::TContactLogController* RigQuickLog() const { return FRigQuickLogController.get(); }
    // The logs attached now (the part's own unless a test attached others).
    IContactLogController* AttachedLogbook() const { return FContactLog; }
    IContactLogController* AttachedQuickLog() const { return FRigQuickLog; }
    // Their contact stores (suspended and resumed around a restore).
    Storage::TStore* LogbookStore() const;
    Storage::TStore* QuickLogStore() const;
    Service::RemoteLog::TRemoteLogServer* RemoteLogServer() const { return FRemoteLogServer.get(); }
    View::RemoteLogServer::TRemoteLogServerForm* RemoteLogServerForm() const { return FRemoteLogServerForm.get(); }
    // The port the mode tabs must not send their WSJT-X broadcasts to: the remote
    // log server's WSJT-X listener while it runs, else 0.
    int RemoteLogLocalWsjtxPort() const;

    // The logbook's two controllers (not owned; null detaches). Binds their
    // events and their snapshot rows; the entry cards' forwarders reach them.
    void AttachContactLogControllers(IContactLogController* ALogbook, IContactLogController* AQuickLog);
    // The controls each of them drives.
    TContactLogControls BuildContactLogControls() const;
    TContactLogControls BuildRigQuickLogControls() const;
    // The activity reference typed in the rig tab's quick entry; empty without one.
    QString QuickEntryReference() const;

    // A contact another part hands to the logbook; its Id (0 or less: not logged,
    // also when there is no logbook).
    std::int64_t IngestContact(TContactRecord& ARec, const QString& ASourceApp, bool AStampStationAndRig,
                               bool AAutoEnrichLookup, bool& AWasDuplicate);
    // A contact of the remote log server for the logbook, reported in the
    // server's window and on the VFO display; its Id as above.
    std::int64_t HandleRemoteQsoReceived(const TContactRecord& AContact, const QString& ASourceApp,
                                         bool AStampStationMetadata, bool AAutoEnrichCallbook);

    // ---- the rig tab's events (bound by its wiring)
    // "Send to log": both logs not editing take the rig's values; the Contact Log
    // tab shows.
    void HandleRigSendToLog(double AFreqKHz, const QString& ABand, const QString& AMode, const QString& APowerWatts);
    // The live VFO: the quick entry follows it when idle, and the Modes console.
    void HandleRigTelemetryChanged(double AFreqKHz, const QString& ABand, const QString& AMode,
                                   const QString& APowerWatts);
    // A spot double-clicked in the activity grid: its callsign is looked up in
    // the quick entry.
    void HandleRigLookupRequest(const Model::BandActivity::TBandSpot& ASpot);

    // ---- look and configuration
    void ApplyContactLogTheme(bool AIsDark);
    void ApplyQuickLogTheme(bool AIsDark);
    void RefreshFromConfig();

private:
    TContactLogControls BuildLogControls(bool ACompact) const;
    void BindContactLogEvents(IContactLogController* AController);
    void HandleLogContactSaved();
    void HandleQuickLogContactSaved();
    void HandleLogPullRigRequest(IContactLogController* ASender);
    void PullRigTelemetryIntoLog(IContactLogController* AController);
    // The remote log server window's monitor line for a logged contact.
    void NotifyRemoteLogSaved(const QString& ASummaryLine);
    QWidget* FindLayoutControl(const char* AName) const;

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainRouting& FRouting;
    TMainLifecycle& FLifecycle;
    TLinks FLinks;
    IContactLogController* FContactLog = nullptr;
    IContactLogController* FRigQuickLog = nullptr;
    // The two contact-log controllers the part creates (attached unless a test
    // attaches others).
    std::unique_ptr<View::ContactLog::TContactLogController> FContactLogController;
    std::unique_ptr<View::ContactLog::TContactLogController> FRigQuickLogController;
    // The remote QSO log server; it hands contacts to the logbook's intake.
    std::unique_ptr<Service::RemoteLog::TRemoteLogServer> FRemoteLogServer;
    // Its window; it never owns the server.
    std::unique_ptr<View::RemoteLogServer::TRemoteLogServerForm> FRemoteLogServerForm;
};
