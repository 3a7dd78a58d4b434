#pragma once
// What the main window needs of a contact-log controller: the set of controls it
// hands each controller, and the operations and events its routing and the tabs'
// forwarders use. TContactLogController (View.ContactLog) implements
// IContactLogController (two instances: the Contact Log tab and the rig tab's
// quick entry); the main window's handlers do nothing while it holds none.
// IBandActivityController is what the logbook asks of the band-activity part.
#include "Model.BandActivity.h"
#include "Model.ContactLog.h"
#include "Model.RigControl.Fwd.h"

#include <QString>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace Storage {
class TStore;
}

namespace Model::ContactLogSeams {

// The program's one contact record.
using TContactRecord = Model::ContactLog::TContactRecord;

// The controls one contact-log controller drives; a field whose control the tab
// does not have stays null.
struct TContactLogControls
{
    QWidget* RecEntryCard = nullptr;
    QLabel* LblEntryTitle = nullptr;
    QLabel* LblCallsign = nullptr;
    QLineEdit* EdtCallsign = nullptr;
    QPushButton* BtnLookup = nullptr;
    QWidget* AniLoading = nullptr;
    QLabel* LblUtcTime = nullptr;
    QLineEdit* EdtUtcTime = nullptr;
    QPushButton* BtnNowUtc = nullptr;
    QLabel* LblFreq = nullptr;
    QLineEdit* EdtFreq = nullptr;
    QLabel* LblBand = nullptr;
    QComboBox* CmbBand = nullptr;
    QLabel* LblMode = nullptr;
    QComboBox* CmbMode = nullptr;
    QLabel* LblRstSent = nullptr;
    QLineEdit* EdtRstSent = nullptr;
    QLabel* LblRstRcvd = nullptr;
    QLineEdit* EdtRstRcvd = nullptr;
    QLabel* LblPower = nullptr;
    QLineEdit* EdtPower = nullptr;
    QLabel* LblName = nullptr;
    QLineEdit* EdtName = nullptr;
    QLabel* LblLocation = nullptr;
    QLineEdit* EdtLocation = nullptr;
    QLabel* LblCountry = nullptr;
    QLineEdit* EdtCountry = nullptr;
    QLabel* LblGrid = nullptr;
    QLineEdit* EdtGrid = nullptr;
    QLabel* LblActivityRef = nullptr;
    QLineEdit* EdtActivityRef = nullptr;
    QLabel* LblNotes = nullptr;
    QLineEdit* EdtNotes = nullptr;
    QPushButton* BtnPullRig = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnNew = nullptr;
    QPushButton* BtnDelete = nullptr;
    QWidget* RecStatusBar = nullptr;
    QLabel* LblStatusBadge = nullptr;
    QLabel* LblStatusDetail = nullptr;
    QWidget* PnlGridCard = nullptr;
    QWidget* RecGridToolbar = nullptr;
    QLabel* LblLogCount = nullptr;
    QLineEdit* EdtSearch = nullptr;
    QPushButton* BtnExportAdif = nullptr;
    QTableView* Grid = nullptr;
    bool CompactMode = false;
};

// The band-activity controller as the logbook uses it: the spot that pre-fills
// a contact. The band-activity controller implements it; the main window hands
// it to both contact-log controllers.
class IBandActivityController
{
public:
    virtual ~IBandActivityController() = default;
    // The newest spot of ACallsign or its base callsign younger than
    // AMaxAgeMinutes; false (ASpot cleared) when there is none.
    virtual bool FindRecentSpot(const QString& ACallsign, std::int32_t AMaxAgeMinutes,
                                Model::BandActivity::TBandSpot& ASpot) = 0;
};

class IContactLogController
{
public:
    virtual ~IContactLogController() = default;

    // ---- routing
    virtual void SetRigConnected(bool AConnected) = 0;
    // Logs a contact another part hands in (normalised in place); the contact's
    // Id, 0 or less when nothing was logged.
    virtual std::int64_t IngestExternalContact(TContactRecord& ARec, const QString& ASourceApp,
                                               bool AStampStationAndRig, bool AAutoEnrichLookup,
                                               const Model::RigControl::TRigSnapshot& ARigSnap,
                                               bool& AWasDuplicate) = 0;
    virtual void ReloadFromDatabase() = 0;
    // Runs AWork, which hands several contacts to IngestExternalContact, in one
    // store transaction and refreshes the lists once after it; true when the
    // contacts it stored are kept (the commit went through).
    virtual bool RunIntakeBatch(const std::function<void()>& AWork)
    {
        AWork();
        return true;
    }
    virtual void RefreshFromConfig() = 0;
    virtual TContactRecord BuildCurrentDraftContact() const = 0;
    virtual bool IsEditingRecord() const = 0;
    virtual void ApplyRigTelemetry(double AFreqKHz, const QString& ABand, const QString& AMode,
                                   const QString& APowerWatts) = 0;
    virtual void SyncLiveFromRigIfIdle(double AFreqKHz, const QString& ABand, const QString& AMode,
                                       const QString& APowerWatts) = 0;
    virtual void TriggerCallsignLookup(bool AForce) = 0;
    // Restyles the card (and the grid side) for the theme.
    virtual void ApplyTheme(bool AIsDark) = 0;
    // The controller's own contact store (suspended and resumed around a restore).
    virtual Storage::TStore* ContactStorage() = 0;

    // ---- events the main window binds (an empty handler unbinds)
    virtual void SetOnContactsChanged(std::function<void()> AHandler) = 0;
    virtual void SetOnContactSaved(std::function<void(const TContactRecord&)> AHandler) = 0;
    virtual void SetOnPullFromRig(std::function<void(IContactLogController* ASender)> AHandler) = 0;

    // ---- the entry card's controls (the tabs' forwarders)
    // Key by reference, so that the controller can swallow it (set it to 0).
    virtual void HandleCallsignKeyDown(int& AKey) = 0;
    virtual void HandleCallsignExit() = 0;
    virtual void HandleLookupClick() = 0;
    virtual void HandleNowUtcClick() = 0;
    virtual void HandleFreqChanged() = 0;
    virtual void HandleModeChanged() = 0;
    virtual void HandlePullFromRigClick() = 0;
    virtual void HandleSaveClick() = 0;
    virtual void HandleNewClick() = 0;
    virtual void HandleDeleteClick() = 0;
    virtual void HandleSearchChanged() = 0;
    virtual void HandleExportAdifClick() = 0;
    // A click on a grid cell; ARow is the row as the (sorted) view shows it.
    virtual void HandleGridCellClick(int AColumn, int ARow) = 0;
};

} // namespace Model::ContactLogSeams
