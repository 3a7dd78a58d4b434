#pragma once
// TContactLogController: the controller behind one contact entry card of the
// main window. Two instances write the one ContactLog table: the Contact Log
// tab's (full card, status bar and the contact grid under it) and the rig tab's
// quick entry (CompactMode: the same card and status bar, no grid side).
//
// It turns the card into contact rows, lists and edits stored contacts (on the
// card or in place in the grid, always reached by the contact's Id), deletes
// after a Yes/No question, exports the log as ADIF beside the database file, and
// tells the operator on its status bar what just happened. A store error never
// leaves a handler: it becomes an error status with SQLite's text and the card
// keeps what was typed.
//
// Main thread only; the controller keeps no lock (its store serialises itself).
// It only uses the controls and services it was given.
#include "Model.ContactLogSeams.h"
#include "Model.ThemeKinds.h"
#include "Service.ContactLogIntake.h"
#include "Service.ContactLogLookup.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;

#include <cstdint>
#include <functional>
#include <memory>

namespace Storage {
class TConfigStorage;
class TContactLogStorage;
} // namespace Storage
namespace Service::ConfigSeams {
class IFCCLookupService;
}
namespace View::ContactLogGrid {
class TContactGridModel;
class TContactGridProxy;
class TContactGridDelegate;
} // namespace View::ContactLogGrid

namespace View::ContactLog {

using Model::ContactLogSeams::IBandActivityController;
using Model::ContactLogSeams::IContactLogController;
using Model::ContactLogSeams::TContactLogControls;
using Model::ContactLogSeams::TContactRecord;
using Model::Theme::TStatusKind;

struct TContactLogOptions
{
    // The contact store's file; empty for the shared database file.
    QString DatabasePath;
    // The current UTC time (the system clock when empty).
    std::function<QDateTime()> Clock;
    // The Yes/No question before a delete, No the default (a message box when empty).
    std::function<bool(const QString& AQuestion)> Confirm;
    // A message to the operator (a message box when empty).
    std::function<void(const QString& AText, bool AIsError)> ShowMessage;
    // Milliseconds of a monotonic clock for the lists' refresh pace (steady_clock when empty).
    std::function<std::uint64_t()> TickMs;
};

// Batches of contacts from other parts refresh the lists at most once in this many ms.
inline constexpr int KIntakeRefreshMs = 250;
// An untouched time box of a new contact is brought up to the clock this often.
inline constexpr int KUtcClockTickMs = 1000;

class TContactLogController : public QObject,
                              public IContactLogController,
                              private Service::ContactLogIntake::IContactLogIntakeHost,
                              private Service::ContactLogLookup::ICardLookupHost
{
    Q_OBJECT

public:
    // Opens its own contact store, fills the combos, resets the card and lists
    // the contacts. The lookup service, the band-activity controller and the
    // configuration store may be null and are not owned; each must outlive the
    // controller. Store errors at creation are raised.
    TContactLogController(const TContactLogControls& AControls, Service::ConfigSeams::IFCCLookupService* ALookupService,
                          IBandActivityController* ABandActivity, Storage::TConfigStorage* AConfigStorage,
                          TContactLogOptions AOptions = {});
    ~TContactLogController() override;

    Storage::TContactLogStorage& LogStorage() const { return *FStorage; }
    bool RigConnected() const { return FRigConnected; }
    std::int64_t EditingId() const { return FEditingId; }
    TStatusKind StatusKind() const { return FStatusKind; }
    bool IsDark() const { return FIsDark; }
    bool IsBusy() const { return FIsBusy; }
    // The card lookups' sequence: it moves on with every lookup, reset and load.
    int LookupSequence() const { return FCardLookup->Sequence(); }
    const QList<TContactRecord>& Contacts() const { return FContacts; }
    const TContactLogControls& Controls() const { return FCtrl; }
    // Replaces the delete question (tests answer it).
    void SetConfirm(std::function<bool(const QString& AQuestion)> AConfirm) { FOptions.Confirm = std::move(AConfirm); }

    void ResetFormForNewContact();
    void UpdateEntryHeader();
    void LoadContactIntoForm(const TContactRecord& ARecord);
    bool FindContactById(std::int64_t AId, TContactRecord& ARecord);
    // The Id of the contact on a grid row as the view shows it (0 outside).
    std::int64_t GetRowContactId(int ARow) const;
    // An in-place edit of one grid cell of the contact with that Id.
    void HandleGridCellEdited(std::int64_t AId, int AColumn, const QString& AText);

    // ---- IContactLogController
    void SetRigConnected(bool AConnected) override;
    std::int64_t IngestExternalContact(TContactRecord& ARec, const QString& ASourceApp, bool AStampStationAndRig,
                                       bool AAutoEnrichLookup, const Model::RigControl::TRigSnapshot& ARigSnap,
                                       bool& AWasDuplicate) override;
    void ReloadFromDatabase() override;
    bool RunIntakeBatch(const std::function<void()>& AWork) override;
    void RefreshFromConfig() override;
    TContactRecord BuildCurrentDraftContact() const override;
    bool IsEditingRecord() const override { return FEditingId > 0; }
    void ApplyRigTelemetry(double AFreqKHz, const QString& ABand, const QString& AMode,
                           const QString& APowerWatts) override;
    void SyncLiveFromRigIfIdle(double AFreqKHz, const QString& ABand, const QString& AMode,
                               const QString& APowerWatts) override;
    void TriggerCallsignLookup(bool AForce) override;
    void ApplyTheme(bool AIsDark) override;
    Storage::TStore* ContactStorage() override;
    void SetOnContactsChanged(std::function<void()> AHandler) override { FOnContactsChanged = std::move(AHandler); }
    void SetOnContactSaved(std::function<void(const TContactRecord&)> AHandler) override
    {
        FOnContactSaved = std::move(AHandler);
    }
    void SetOnPullFromRig(std::function<void(IContactLogController*)> AHandler) override
    {
        FOnPullFromRig = std::move(AHandler);
    }
    void HandleCallsignKeyDown(int& AKey) override;
    void HandleCallsignExit() override;
    void HandleLookupClick() override;
    void HandleNowUtcClick() override;
    void HandleFreqChanged() override;
    void HandleModeChanged() override;
    void HandlePullFromRigClick() override;
    void HandleSaveClick() override;
    void HandleNewClick() override;
    void HandleDeleteClick() override;
    void HandleSearchChanged() override;
    void HandleExportAdifClick() override;
    void HandleGridCellClick(int AColumn, int ARow) override;

private:
    // ---- IContactLogIntakeHost
    void IntakeStoreChanged() override;
    // The lists' refresh after a batch of contacts from other parts: at once when
    // the last one is KIntakeRefreshMs old, else when that time is up, so a burst
    // costs a few reloads a second instead of one per contact. A contact handed
    // on alone refreshes them at once.
    void FlushIntakeRefresh();
    std::uint64_t TickMs() const;
    void IntakeContactSaved(const TContactRecord& ARecord) override;
    bool IntakeMayShowStatus() const override { return FEditingId == 0 && !FIsBusy; }
    void IntakeShowStatus(const Model::ContactLogFill::TCardStatus& AStatus) override;
    // ---- ICardLookupHost
    Model::ContactLogCard::TCardTexts ReadCard() const override;
    void WriteCard(const Model::ContactLogCard::TCardTexts& ACard) override;
    bool IsEditing() const override { return FEditingId > 0; }
    void ShowStatus(const Model::ContactLogFill::TCardStatus& AStatus) override;

    QDateTime Now() const;
    // The time box follows UTC until the operator types into it: a card cleared
    // minutes before the contact must not stamp it with the time of the clear.
    void FollowUtcClock(bool AFollow);
    void RefreshFollowedUtcTime();
    QString CardUtcTimeText() const;
    void FillBandAndModeLists();
    void SetStatus(TStatusKind AKind, const QString& ABadge, const QString& ADetail);
    void ApplyStatusColors();
    void SetBusy(bool ABusy) override;
    void LoadContacts();
    void StampStation(TContactRecord& ARecord);
    void ShowMessage(const QString& AText, bool AIsError);
    bool Confirm(const QString& AQuestion);
    // Runs a store operation; a failure becomes the error status. False on failure.
    bool Guarded(const std::function<void()>& AOperation);
    QString ReadyDetail() const;

    TContactLogControls FCtrl;
    TContactLogOptions FOptions;
    std::unique_ptr<Storage::TContactLogStorage> FStorage;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    Service::ConfigSeams::IFCCLookupService* FLookupService = nullptr;
    IBandActivityController* FBandActivity = nullptr;
    // After the store: freed before it.
    std::unique_ptr<Service::ContactLogIntake::TContactLogIntake> FIntake;
    std::unique_ptr<Service::ContactLogLookup::TCardLookup> FCardLookup;
    View::ContactLogGrid::TContactGridModel* FGridModel = nullptr;
    View::ContactLogGrid::TContactGridProxy* FGridProxy = nullptr;
    View::ContactLogGrid::TContactGridDelegate* FGridDelegate = nullptr;

    QList<TContactRecord> FContacts;
    std::int64_t FEditingId = 0;
    int FSpotAgeMinutes = 10;
    bool FIsBusy = false;
    bool FIsDark = false;
    bool FRigConnected = false;
    bool FUpdatingFields = false;
    bool FUtcFollowsClock = false;
    QTimer* FUtcClockTimer = nullptr;
    // The contact on the card has a band or mode that the fixed lists cannot
    // show; the combo shows "Other" for it, and a save keeps the stored value
    // unless the operator picked another item.
    bool FBandStandIn = false;
    bool FModeStandIn = false;
    TStatusKind FStatusKind = Model::Theme::skReady;

    int FIntakeBatchDepth = 0;
    bool FIntakeChanged = false;
    bool FIntakeRefreshed = false; // FLastIntakeRefreshMs holds a time
    std::uint64_t FLastIntakeRefreshMs = 0;
    QTimer* FIntakeRefreshTimer = nullptr;

    std::function<void()> FOnContactsChanged;
    std::function<void(const TContactRecord&)> FOnContactSaved;
    std::function<void(IContactLogController*)> FOnPullFromRig;
};

} // namespace View::ContactLog
