// The logbook's two contact-log controllers: the Contact Log tab's and the rig
// tab's quick entry, created one after the other on the controls of the main
// window and attached to its routing; their events, the contacts other parts
// hand to the logbook and the rig tab's events that reach the logs.
#include "View.Main.LogbookPart.h"

#include "Model.Routing.h"
#include "Service.RemoteLog.h"
#include "Storage.Config.h"
#include "View.ContactLog.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.RoutingTable.h"
#include "View.RemoteLogServer.h"
#include "View.RigControl.h"

#include <QLineEdit>

using Model::RigControl::TRigSnapshot;

namespace {

// AShowMessage is taken by value and moved into the options, so a caller that passes a stored
// callback keeps its own and each controller gets a separate copy.
View::ContactLog::TContactLogOptions LogOptions(std::function<void(const QString&, bool)> AShowMessage)
{
    View::ContactLog::TContactLogOptions options;
    options.ShowMessage = std::move(AShowMessage);
    return options;
}

} // namespace

TMainLogbookPart::TMainLogbookPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainRouting& ARouting,
                                   TMainLifecycle& ALifecycle, TLinks ALinks)
    : FWindow(AWindow), FToolWindows(AToolWindows), FRouting(ARouting), FLifecycle(ALifecycle),
      FLinks(std::move(ALinks))
{
}

// Defaulted here because destroying the owned controllers needs their complete type, which this
// file includes.
TMainLogbookPart::~TMainLogbookPart() = default;

// Only builds and owns the controller. Nothing is routed to it and its events go nowhere until
// WireContactLogs attaches it. A getter link that isn't set gives a null service instead of a
// failed call.
void TMainLogbookPart::CreateContactLog(Storage::TConfigStorage* AConfig)
{
    // Each controller opens its own contact store on the shared database file.
    FContactLogController = std::make_unique<View::ContactLog::TContactLogController>(
        BuildContactLogControls(), FLinks.LookupService ? FLinks.LookupService() : nullptr,
        FLinks.BandActivity ? FLinks.BandActivity() : nullptr, AConfig, LogOptions(FLinks.ShowMessage));
}

void TMainLogbookPart::CreateRigQuickLog(Storage::TConfigStorage* AConfig)
{
    FRigQuickLogController = std::make_unique<View::ContactLog::TContactLogController>(
        BuildRigQuickLogControls(), FLinks.LookupService ? FLinks.LookupService() : nullptr,
        FLinks.BandActivity ? FLinks.BandActivity() : nullptr, AConfig, LogOptions(FLinks.ShowMessage));
}

void TMainLogbookPart::WireContactLogs()
{
    // Passes plain pointers; ownership stays with the two unique_ptr members. A controller that
    // was not created arrives as null, which leaves its slot empty and its rig consumer unbound.
    AttachContactLogControllers(FContactLogController.get(), FRigQuickLogController.get());
}

void TMainLogbookPart::DestroyRigQuickLog()
{
    // Detach before deleting: the attached pointer is a plain one, and the routing consumer and
    // other handlers read it. The logbook is passed again so that it stays attached. If some other
    // controller sits in the slot, it is left alone.
    if (FRigQuickLog && FRigQuickLog == FRigQuickLogController.get())
        AttachContactLogControllers(FContactLog, nullptr);
    FRigQuickLogController.reset();
}

void TMainLogbookPart::DestroyContactLog()
{
    // The same order as for the quick entry: the slot is emptied first, then the controller is
    // deleted, while a quick entry that is still attached keeps working.
    if (FContactLog && FContactLog == FContactLogController.get())
        AttachContactLogControllers(nullptr, FRigQuickLog);
    FContactLogController.reset();
}

Storage::TStore* TMainLogbookPart::LogbookStore() const
{
    // Asks the attached controller, not the owned one, so the result is null before
    // WireContactLogs and after the detach. The store belongs to the controller, so callers must
    // not keep the pointer beyond it.
    return FContactLog ? FContactLog->ContactStorage() : nullptr;
}

Storage::TStore* TMainLogbookPart::QuickLogStore() const
{
    return FRigQuickLog ? FRigQuickLog->ContactStorage() : nullptr;
}

// ---- the logbook's controllers

void TMainLogbookPart::AttachContactLogControllers(IContactLogController* ALogbook, IContactLogController* AQuickLog)
{
    // Controllers that drop out of both slots lose their handlers, which capture this part. One
    // that stays in either slot is skipped: with (logbook, nullptr) only the quick entry is
    // cleared. This has to run before the two fields are overwritten below.
    for (IContactLogController* old : {FContactLog, FRigQuickLog})
        if (old && old != ALogbook && old != AQuickLog) {
            old->SetOnContactsChanged({});
            old->SetOnContactSaved({});
            old->SetOnPullFromRig({});
        }
    FContactLog = ALogbook;
    FRigQuickLog = AQuickLog;
    if (FContactLog) {
        BindContactLogEvents(FContactLog);
        FContactLog->SetOnContactsChanged([this] { TMainLifecycle::Contained("logbook saved", [this] { HandleLogContactSaved(); }); });
        // The consumer reads the field on each snapshot instead of capturing the pointer, so it
        // follows whatever is attached at that moment.
        FRouting.BindRigSnapshotConsumer(TMainRouting::rscLogbook, [this](const TRigSnapshot&, bool AConnected) {
            if (FContactLog)
                FContactLog->SetRigConnected(AConnected);
        });
    } else {
        // An empty consumer replaces the earlier one, so snapshots stop reaching this slot.
        FRouting.BindRigSnapshotConsumer(TMainRouting::rscLogbook, {});
    }
    if (FRigQuickLog) {
        BindContactLogEvents(FRigQuickLog);
        FRigQuickLog->SetOnContactsChanged(
            [this] { TMainLifecycle::Contained("quick log saved", [this] { HandleQuickLogContactSaved(); }); });
        FRouting.BindRigSnapshotConsumer(TMainRouting::rscQuickLog, [this](const TRigSnapshot&, bool AConnected) {
            if (FRigQuickLog)
                FRigQuickLog->SetRigConnected(AConnected);
        });
    } else {
        FRouting.BindRigSnapshotConsumer(TMainRouting::rscQuickLog, {});
    }
    // The quick entry follows the rig from the start.
    if (View::RigControl::TRigControlController* rig = FLinks.Neighbours.Tab(); rig && FRigQuickLog)
        rig->NotifyLiveVfoTelemetry();
}

void TMainLogbookPart::BindContactLogEvents(IContactLogController* AController)
{
    // Both controllers share this handler; the sender tells which of them asked, so the rig's
    // values go back to that one alone.
    AController->SetOnPullFromRig([this](IContactLogController* ASender) {
        TMainLifecycle::Contained("pull from rig", [&] { HandleLogPullRigRequest(ASender); });
    });
    // Each saved contact also goes to the recorder window, for the recording in
    // progress.
    AController->SetOnContactSaved([this](const TContactRecord& AContact) {
        TMainLifecycle::Contained("contact for the recorder", [&] {
            if (FLinks.ContactSaved)
                FLinks.ContactSaved(AContact);
        });
    });
}

void TMainLogbookPart::HandleLogContactSaved()
{
    // The two controllers have separate stores on one database file, so the one that did not save
    // has to reload to show the new contact.
    if (FRigQuickLog)
        FRigQuickLog->ReloadFromDatabase();
    if (FLinks.ContactsChanged)
        FLinks.ContactsChanged();
}

void TMainLogbookPart::HandleQuickLogContactSaved()
{
    if (FContactLog)
        FContactLog->ReloadFromDatabase();
    if (FLinks.ContactsChanged)
        FLinks.ContactsChanged();
}

void TMainLogbookPart::ApplyContactLogTheme(bool AIsDark)
{
    if (FContactLog)
        FContactLog->ApplyTheme(AIsDark);
}

void TMainLogbookPart::ApplyQuickLogTheme(bool AIsDark)
{
    if (FRigQuickLog)
        FRigQuickLog->ApplyTheme(AIsDark);
}

void TMainLogbookPart::RefreshFromConfig()
{
    if (FContactLog)
        FContactLog->RefreshFromConfig();
    if (FRigQuickLog)
        FRigQuickLog->RefreshFromConfig();
}

// ---- contacts from other parts

std::int64_t TMainLogbookPart::IngestContact(TContactRecord& ARec, const QString& ASourceApp,
                                             bool AStampStationAndRig, bool AAutoEnrichLookup, bool& AWasDuplicate)
{
    // Set before the early return, so the caller's flag is defined even when no logbook is
    // attached and the result is 0.
    AWasDuplicate = false;
    if (!FContactLog)
        return 0;
    return FContactLog->IngestExternalContact(ARec, ASourceApp, AStampStationAndRig, AAutoEnrichLookup,
                                              FLinks.Neighbours.Snapshot(), AWasDuplicate);
}

std::int64_t TMainLogbookPart::HandleRemoteQsoReceived(const TContactRecord& AContact, const QString& ASourceApp,
                                                       bool AStampStationMetadata, bool AAutoEnrichCallbook)
{
    if (!FContactLog)
        return 0;
    // Ingesting takes a record it may change, so it works on a copy. The report line and the VFO
    // notice are then built from that copy, not from the contact as received.
    TContactRecord rec = AContact;
    bool duplicate = false;
    const std::int64_t id = IngestContact(rec, ASourceApp, AStampStationMetadata, AAutoEnrichCallbook, duplicate);
    // Zero or a negative id means nothing to announce. With id 42 and the duplicate flag set, the
    // report line still goes out but the VFO notice does not, and 42 is returned.
    if (id <= 0)
        return id;
    NotifyRemoteLogSaved(Model::Routing::RemoteQsoReportLine(id, duplicate, rec));
    if (View::RigControl::TRigControlController* rig = FLinks.Neighbours.Tab(); !duplicate && rig)
        rig->NotifySelfSpotOnVfo(Model::Routing::RemoteQsoVfoNotice(rec));
    return id;
}

// ---- the rig tab's events

void TMainLogbookPart::HandleLogPullRigRequest(IContactLogController* ASender)
{
    // The sender is only compared with the attached controllers before use, so a request from one
    // that has been detached is dropped.
    if (ASender && (ASender == FContactLog || ASender == FRigQuickLog))
        PullRigTelemetryIntoLog(ASender);
}

void TMainLogbookPart::PullRigTelemetryIntoLog(IContactLogController* AController)
{
    View::RigControl::TRigControlController* rig = FLinks.Neighbours.Tab();
    // A record open for editing keeps its own frequency, band, mode and power; the rig's values
    // must not replace them.
    if (!AController || !rig || AController->IsEditingRecord())
        return;
    double khz = 0;
    QString band, mode, power;
    // The four values are used only when the rig tab reports success, so the zero and empty
    // defaults never reach the entry.
    if (rig->TryGetConnectedLogTelemetry(khz, band, mode, power))
        AController->ApplyRigTelemetry(khz, band, mode, power);
}

void TMainLogbookPart::HandleRigSendToLog(double AFreqKHz, const QString& ABand, const QString& AMode,
                                          const QString& APowerWatts)
{
    // Fills both entries, each judged on its own: if the logbook is editing a record, the quick
    // entry still gets the values. The log tab is shown in either case.
    for (IContactLogController* c : {FRigQuickLog, FContactLog})
        if (c && !c->IsEditingRecord())
            c->ApplyRigTelemetry(AFreqKHz, ABand, AMode, APowerWatts);
    if (FLinks.ShowLogTab)
        FLinks.ShowLogTab();
}

void TMainLogbookPart::HandleRigTelemetryChanged(double AFreqKHz, const QString& ABand, const QString& AMode,
                                                 const QString& APowerWatts)
{
    // This runs on telemetry changes, not on the operator's request, so it uses the idle-only sync
    // instead of ApplyRigTelemetry and leaves the logbook's entry alone.
    if (FRigQuickLog)
        FRigQuickLog->SyncLiveFromRigIfIdle(AFreqKHz, ABand, AMode, APowerWatts);
    if (FLinks.ModesRigTelemetry) {
        View::RigControl::TRigControlController* rig = FLinks.Neighbours.Tab();
        // Without a rig tab the connected flag is false, but the telemetry values are still passed
        // on as they came.
        FLinks.ModesRigTelemetry(rig && rig->IsRigConnected(), AFreqKHz, ABand, AMode, APowerWatts);
    }
}

void TMainLogbookPart::HandleRigLookupRequest(const Model::BandActivity::TBandSpot& ASpot)
{
    // The field is found by its object name; if it is missing or is not a QLineEdit the cast gives
    // null and the request is ignored.
    auto* edit = qobject_cast<QLineEdit*>(FindLayoutControl("edtRigLogCallsign"));
    if (!FRigQuickLog || !edit)
        return;
    // The lookup call carries no callsign, so the spot's callsign has to be in the field before it
    // is triggered.
    edit->setText(ASpot.Callsign);
    FRigQuickLog->TriggerCallsignLookup(false);
}
