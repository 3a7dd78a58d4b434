/*
 * Runs a contact entry card and, unless CompactMode is set, the table of logged contacts below it.
 * The card's texts are read into one TCardTexts, turned into a record by the Model functions and
 * saved in the store this controller owns; LoadContacts then reads the list again and refills the
 * table. FEditingId separates the two card states: 0 is a new contact, a positive number a stored
 * one that rig data, new config defaults and the running clock must leave alone. FUpdatingFields
 * is raised while the program itself writes the card, so that the frequency and mode handlers stay
 * quiet. Contacts from other programs pass through FIntake and callsign lookups through
 * FCardLookup, both of which use this object as their host. Store and config errors in the
 * handlers mostly end in Guarded, which shows them in the status bar and tells the handler to
 * stop.
 */
#include "View.ContactLog.h"

#include "Model.BandActivity.h"
#include "Model.Config.h"
#include "Model.ContactLogCard.h"
#include "Model.Text.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ContactLogGrid.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <exception>

Q_LOGGING_CATEGORY(lcContactLog, "quillhaven.logbook.controller")

namespace View::ContactLog {

using Model::ContactLogCard::kBandItems;
using Model::ContactLogCard::kModeItems;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using Model::Theme::skError;
using Model::Theme::skReady;
using Model::Theme::skSuccess;
using Model::Theme::skWarning;
using namespace Theme::Manager;

namespace {

// Joined to the folder of the database file in HandleExportAdifClick, so a repeated export uses
// the same path.
constexpr char KExportFileName[] = "quillhaven_log.adi";

// A string_view need not end in a zero byte, so the length is passed along.
QString Latin(std::string_view AText)
{
    return QString::fromLatin1(AText.data(), qsizetype(AText.size()));
}

// A control the window does not have reads as empty text, which lets the same code serve cards
// with fewer boxes.
QString Text(const QLineEdit* AEdit)
{
    return AEdit ? AEdit->text() : QString();
}

// A text the program puts into a box shows from its start.
void SetText(QLineEdit* AEdit, const QString& AText)
{
    if (!AEdit)
        return;
    // setText emits textChanged but not textEdited, so a time written here does not count as
    // typing and leaves the clock following switched on.
    AEdit->setText(AText);
    AEdit->setCursorPosition(0);
}

// Selects the item a text stands for ("Other" for a text the list lacks); an
// empty text changes nothing. True when the text was not in the list.
template <size_t N>
bool SelectComboItem(QComboBox* ACombo, const std::array<std::string_view, N>& AItems, const QString& AText)
{
    if (!ACombo)
        return false;
    // The index comes from the table, not from the combo, so the combo must hold the same items in
    // the same order, as FillBandAndModeLists puts them there.
    const int index = Model::ContactLogCard::ComboIndexFor(AItems, AText);
    if (index < 0 || index >= ACombo->count())
        return false;
    if (ACombo->currentIndex() != index)
        ACombo->setCurrentIndex(index);
    return index == ACombo->count() - 1 && TrimLow(AText).compare(ACombo->itemText(index), Qt::CaseInsensitive) != 0;
}

QString ErrorText(const std::exception& AError)
{
    return QString::fromUtf8(AError.what());
}

} // namespace

// The order matters: the store comes first because the intake gets a pointer to it, and the table
// is set up before the first LoadContacts fills it. An exception from opening the store or from
// the profile read in ResetFormForNewContact leaves the constructor; LoadContacts handles its own.
TContactLogController::TContactLogController(const TContactLogControls& AControls,
                                             Service::ConfigSeams::IFCCLookupService* ALookupService,
                                             IBandActivityController* ABandActivity,
                                             Storage::TConfigStorage* AConfigStorage, TContactLogOptions AOptions)
    : FCtrl(AControls), FOptions(std::move(AOptions)), FConfigStorage(AConfigStorage), FLookupService(ALookupService),
      FBandActivity(ABandActivity)
{
    FStorage = std::make_unique<Storage::TContactLogStorage>(FOptions.DatabasePath, FOptions.Clock);
    Service::ContactLogIntake::TContactLogIntakeDeps intake;
    // Borrowed: the controller keeps the ownership, so FStorage must not be replaced while the
    // intake is in use.
    intake.Store = FStorage.get();
    intake.Config = FConfigStorage;
    intake.BandActivity = FBandActivity;
    intake.Lookup = FLookupService;
    intake.Clock = FOptions.Clock;
    FIntake = std::make_unique<Service::ContactLogIntake::TContactLogIntake>(std::move(intake),
                                                                            static_cast<IContactLogIntakeHost&>(*this));
    Service::ContactLogLookup::TCardLookupDeps lookup;
    lookup.Config = FConfigStorage;
    lookup.BandActivity = FBandActivity;
    lookup.Lookup = FLookupService;
    lookup.Clock = FOptions.Clock;
    FCardLookup = std::make_unique<Service::ContactLogLookup::TCardLookup>(std::move(lookup),
                                                                          static_cast<ICardLookupHost&>(*this));
    // With these pointers null, the usual null checks switch off the list code, so the methods
    // that serve the list need no test for compact mode.
    if (FCtrl.CompactMode) {
        // The quick entry has no list, whatever it was handed.
        FCtrl.PnlGridCard = nullptr;
        FCtrl.RecGridToolbar = nullptr;
        FCtrl.LblLogCount = nullptr;
        FCtrl.EdtSearch = nullptr;
        FCtrl.BtnExportAdif = nullptr;
        FCtrl.Grid = nullptr;
    }
    if (FCtrl.Grid) {
        // The view shows the proxy and the proxy reads the model. After a sort the view's row
        // numbers are the proxy's, not positions in FContacts, which is why GetRowContactId asks
        // the proxy.
        FGridModel = new View::ContactLogGrid::TContactGridModel(this);
        FGridProxy = new View::ContactLogGrid::TContactGridProxy(this);
        FGridProxy->setSourceModel(FGridModel);
        FGridDelegate = new View::ContactLogGrid::TContactGridDelegate(this);
        FCtrl.Grid->setModel(FGridProxy);
        FCtrl.Grid->setItemDelegate(FGridDelegate);
        FCtrl.Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        FCtrl.Grid->setSelectionMode(QAbstractItemView::SingleSelection);
        // Switching sorting on sorts at once by the header's current indicator, so the call with
        // column -1 has to come after it.
        FCtrl.Grid->setSortingEnabled(true);
        FCtrl.Grid->sortByColumn(-1, Qt::AscendingOrder); // the store's order (newest first) until a header is clicked
        FCtrl.Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        FCtrl.Grid->setWordWrap(false);
        FCtrl.Grid->horizontalHeader()->setHighlightSections(false);
        FCtrl.Grid->horizontalHeader()->setStretchLastSection(true);
        FCtrl.Grid->verticalHeader()->setDefaultSectionSize(30);
        // Widths in pixels by column from the left. They can be set only once the model is in
        // place, since a header without a model has no sections to resize. The last section also
        // stretches to fill the view.
        static constexpr int KWidths[] = {128, 90, 120, 130, 104, 88, 70, 84, 54, 54, 60, 84, 120};
        for (int c = 0; c < int(std::size(KWidths)); ++c)
            FCtrl.Grid->setColumnWidth(c, KWidths[c]);
        // The edit is saved once the editor has closed, not while the view still
        // holds it (the save refills the rows).
        FGridModel->OnCellEdited = [this](std::int64_t AId, int AColumn, const QString& AText) {
            // The arguments are captured by value because AText would be gone by the time the
            // queued call runs. With this as the context object, Qt drops the call if the
            // controller is destroyed first.
            QMetaObject::invokeMethod(
                this, [this, AId, AColumn, AText] { HandleGridCellEdited(AId, AColumn, AText); },
                Qt::QueuedConnection);
        };
    }
    // The timer exists only together with the time box, so FollowUtcClock uses its presence as the
    // test. Typing in the box ends the following at once; otherwise the next tick would overwrite
    // what the operator types.
    if (FCtrl.EdtUtcTime) {
        FUtcClockTimer = new QTimer(this);
        FUtcClockTimer->setInterval(KUtcClockTickMs);
        connect(FUtcClockTimer, &QTimer::timeout, this, [this] { RefreshFollowedUtcTime(); });
        connect(FCtrl.EdtUtcTime, &QLineEdit::textEdited, this, [this] { FollowUtcClock(false); });
    }
    // The lists are filled first: SelectComboItem rejects an index beyond the combo's count, so
    // with empty combos the reset could not select the default band and mode.
    FillBandAndModeLists();
    ResetFormForNewContact();
    LoadContacts();
}

// The proxy is a child of this controller and dies with it, so it is taken off the view first. A
// view that has been given another model since then keeps it.
TContactLogController::~TContactLogController()
{
    if (FCtrl.Grid && FCtrl.Grid->model() == FGridProxy)
        FCtrl.Grid->setModel(nullptr);
}

QDateTime TContactLogController::Now() const
{
    // The clock option replaces the system time throughout the controller and is handed to the
    // store and both helpers too, so they all agree on the time.
    return FOptions.Clock ? FOptions.Clock() : QDateTime::currentDateTimeUtc();
}

// Switches between a time box that runs with the clock and one that holds a fixed time. Without a
// time box the flag stays false, whatever is asked for.
void TContactLogController::FollowUtcClock(bool AFollow)
{
    FUtcFollowsClock = AFollow && FCtrl.EdtUtcTime;
    if (!FUtcClockTimer)
        return;
    if (FUtcFollowsClock)
        FUtcClockTimer->start();
    else
        FUtcClockTimer->stop();
}

void TContactLogController::RefreshFollowedUtcTime()
{
    if (!FUtcFollowsClock)
        return;
    const QString now = Model::ContactLog::FormatUtcDateTimeText(Now());
    // Writing only a changed text keeps the cursor and selection in the box from being reset on a
    // tick that brings nothing new.
    if (Text(FCtrl.EdtUtcTime) != now)
        SetText(FCtrl.EdtUtcTime, now);
}

// While the clock is followed the box can lag by up to one tick, so the time is computed afresh
// here. Once the operator has typed a time, or a stored contact is loaded, the box's text counts.
QString TContactLogController::CardUtcTimeText() const
{
    return FUtcFollowsClock ? Model::ContactLog::FormatUtcDateTimeText(Now()) : Text(FCtrl.EdtUtcTime);
}

// The pointer is borrowed and valid as long as this controller lives.
Storage::TStore* TContactLogController::ContactStorage()
{
    return FStorage.get();
}

void TContactLogController::FillBandAndModeLists()
{
    const auto fill = [](QComboBox* ACombo, const auto& AItems, const char* ASelected) {
        if (!ACombo)
            return;
        // Clearing and refilling would otherwise emit index changes, and what is connected to the
        // combo would take them for a choice by the operator.
        const QSignalBlocker block(ACombo);
        ACombo->clear();
        for (std::string_view item : AItems)
            ACombo->addItem(Latin(item));
        // findText gives -1 for a text that is not in the list, and the combo then shows no
        // selection.
        ACombo->setCurrentIndex(ACombo->findText(QString::fromLatin1(ASelected)));
    };
    fill(FCtrl.CmbBand, kBandItems, "20m");
    fill(FCtrl.CmbMode, kModeItems, "SSB");
}

// ---- card states

void TContactLogController::ResetFormForNewContact()
{
    // These values stand when there is no config or its fields are blank. Power has three levels:
    // the active callsign's own value beats the profile's, which beats 100. With 50 in the profile
    // and 5 at the callsign the card gets 5; with the callsign's blank it gets 50. All of this is
    // read before the first field is touched, so an error in these reads leaves the card as it
    // was.
    QString band = QStringLiteral("20m");
    QString mode = QStringLiteral("SSB");
    QString power = QStringLiteral("100");
    int spotAge = 10;
    if (FConfigStorage) {
        const Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
        if (!TrimLow(profile.DefaultBand).isEmpty())
            band = profile.DefaultBand;
        if (!TrimLow(profile.DefaultMode).isEmpty())
            mode = profile.DefaultMode;
        if (!TrimLow(profile.DefaultPowerWatts).isEmpty())
            power = profile.DefaultPowerWatts;
        Model::Config::TStationCallsign active;
        if (FConfigStorage->GetActiveCallsign(active) && !TrimLow(active.DefaultPowerWatts).isEmpty())
            power = TrimLow(active.DefaultPowerWatts);
        // Zero or a negative age counts as not set: 0 gives 10 minutes, 30 stays 30.
        spotAge = profile.SpotMaxAgeMinutes > 0 ? profile.SpotMaxAgeMinutes : 10;
    }
    FSpotAgeMinutes = spotAge;
    const QString report = Model::ContactLog::DefaultRstForMode(mode, QString());

    // Must be raised before the mode is selected: HandleModeChanged would otherwise react to the
    // program's own change and work on a half-filled card.
    FUpdatingFields = true;
    FEditingId = 0;
    FBandStandIn = FModeStandIn = false;
    // The lookup is restarted with empty texts because a new card has no callsign or spot source
    // yet. Busy is cleared right after, so that a lookup begun for the previous card does not
    // leave the Lookup button disabled.
    FCardLookup->Restart(QString(), QString());
    SetBusy(false);
    SetText(FCtrl.EdtCallsign, QString());
    SetText(FCtrl.EdtUtcTime, Model::ContactLog::FormatUtcDateTimeText(Now()));
    // Comes after the time has been written, and restarts the timer, so the first tick is a full
    // interval away.
    FollowUtcClock(true);
    SetText(FCtrl.EdtFreq, QString());
    SelectComboItem(FCtrl.CmbBand, kBandItems, band);
    SelectComboItem(FCtrl.CmbMode, kModeItems, mode);
    SetText(FCtrl.EdtRstSent, report);
    SetText(FCtrl.EdtRstRcvd, report);
    SetText(FCtrl.EdtPower, power);
    for (QLineEdit* e : {FCtrl.EdtName, FCtrl.EdtLocation, FCtrl.EdtCountry, FCtrl.EdtGrid, FCtrl.EdtActivityRef,
                         FCtrl.EdtNotes})
        SetText(e, QString());
    UpdateEntryHeader();
    SetStatus(skReady, QStringLiteral("READY"), ReadyDetail());
    FUpdatingFields = false;
}

// The text quotes FSpotAgeMinutes, so the reset stores the age before it asks for this line.
QString TContactLogController::ReadyDetail() const
{
    if (FCtrl.CompactMode)
        return FRigConnected ? QStringLiteral("Live VFO sync active") : QStringLiteral("Connect rig to sync or pull VFO");
    return QStringLiteral("Enter a callsign to auto-lookup owner name, location, and live Band Activity (< %1 min). "
                          "Click any logged row below to edit.")
        .arg(FSpotAgeMinutes);
}

// Brings the title and the three buttons in line with FEditingId and the rig state, so it has to
// run after either the edit state or the station changes. It reads the config and can throw.
void TContactLogController::UpdateEntryHeader()
{
    QString summary;
    if (FConfigStorage) {
        summary = FConfigStorage->GetActiveStationSummary();
        // This text is the config's answer when no station is set up. It is dropped so that the
        // title does not carry it as if it were a station.
        if (summary.compare(QStringLiteral("Station Profile Not Configured"), Qt::CaseInsensitive) == 0)
            summary.clear();
    }
    const bool editing = FEditingId > 0;
    if (FCtrl.LblEntryTitle) {
        QString title;
        if (editing)
            title = QStringLiteral("EDITING CONTACT #%1").arg(FEditingId);
        else if (!FCtrl.CompactMode && !summary.isEmpty())
            title = QStringLiteral("NEW CONTACT LOG ENTRY  \u2014  ") + summary;
        else
            title = QStringLiteral("NEW CONTACT LOG ENTRY");
        FCtrl.LblEntryTitle->setText(title);
    }
    if (FCtrl.BtnSave)
        FCtrl.BtnSave->setText(editing              ? QStringLiteral("Update Contact")
                               : FCtrl.CompactMode ? QStringLiteral("Save")
                                                   : QStringLiteral("Save Contact"));
    if (FCtrl.BtnDelete)
        FCtrl.BtnDelete->setEnabled(editing);
    if (FCtrl.BtnPullRig) {
        // Rig values belong to a contact being made now, so the button is off while a stored one
        // is edited. SetRigConnected applies the same condition; the two must stay alike.
        FCtrl.BtnPullRig->setEnabled(FRigConnected && FEditingId == 0);
        FCtrl.BtnPullRig->update();
    }
}

void TContactLogController::RefreshFromConfig()
{
    if (!Guarded([this] { UpdateEntryHeader(); }))
        return;
    // New defaults go only into an untouched new card. A callsign in the box means an entry has
    // been started, and its band, mode and power must not change under the operator.
    if (FEditingId > 0 || !FConfigStorage || !TrimLow(Text(FCtrl.EdtCallsign)).isEmpty())
        return;
    Guarded([this] {
        const Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
        Model::Config::TStationCallsign active;
        const bool hasActive = FConfigStorage->GetActiveCallsign(active);
        FUpdatingFields = true;
        // Unlike in the reset, a blank default changes nothing here: the card keeps the band it
        // shows instead of going back to 20m.
        if (!TrimLow(profile.DefaultBand).isEmpty())
            SelectComboItem(FCtrl.CmbBand, kBandItems, profile.DefaultBand);
        if (!TrimLow(profile.DefaultMode).isEmpty()) {
            SelectComboItem(FCtrl.CmbMode, kModeItems, profile.DefaultMode);
            const QString report = Model::ContactLog::DefaultRstForMode(profile.DefaultMode, QString());
            SetText(FCtrl.EdtRstSent, report);
            SetText(FCtrl.EdtRstRcvd, report);
        }
        if (hasActive && !TrimLow(active.DefaultPowerWatts).isEmpty())
            SetText(FCtrl.EdtPower, TrimLow(active.DefaultPowerWatts));
        else if (!TrimLow(profile.DefaultPowerWatts).isEmpty())
            SetText(FCtrl.EdtPower, profile.DefaultPowerWatts);
        FUpdatingFields = false;
    });
    // Repeated outside the guarded part: an exception in there skips the line above, and with the
    // flag left up the frequency and mode handlers would ignore the operator from then on.
    FUpdatingFields = false;
}

void TContactLogController::SetRigConnected(bool AConnected)
{
    FRigConnected = AConnected;
    const bool enabled = AConnected && FEditingId == 0;
    // Touches the button only when its state really changes, so repeated reports of the same
    // connection state cause no repaint.
    if (FCtrl.BtnPullRig && FCtrl.BtnPullRig->isEnabled() != enabled) {
        FCtrl.BtnPullRig->setEnabled(enabled);
        FCtrl.BtnPullRig->update();
    }
}

// Puts a stored contact on the card and enters edit mode, replacing whatever the card held. The
// lookup is restarted with the contact's own spot source, which HandleSaveClick reads back through
// ActiveSpotSource.
void TContactLogController::LoadContactIntoForm(const TContactRecord& ARecord)
{
    FUpdatingFields = true;
    FEditingId = ARecord.Id;
    FCardLookup->Restart(ARecord.Callsign, ARecord.SpotSource);
    SetBusy(false);
    SetText(FCtrl.EdtCallsign, ARecord.Callsign);
    // The clock is stopped before the stored time is written, so no tick can replace it with the
    // present time.
    FollowUtcClock(false);
    SetText(FCtrl.EdtUtcTime, ARecord.GetUtcDateTimeText());
    SetText(FCtrl.EdtFreq, ARecord.GetFrequencyMHzText());
    FBandStandIn = SelectComboItem(FCtrl.CmbBand, kBandItems, ARecord.Band);
    FModeStandIn = SelectComboItem(FCtrl.CmbMode, kModeItems, ARecord.GetDisplayModeText());
    SetText(FCtrl.EdtRstSent, ARecord.RstSent);
    SetText(FCtrl.EdtRstRcvd, ARecord.RstRcvd);
    SetText(FCtrl.EdtPower, ARecord.PowerWatts);
    SetText(FCtrl.EdtName, ARecord.OperatorName);
    SetText(FCtrl.EdtLocation, ARecord.Location);
    SetText(FCtrl.EdtCountry, ARecord.Country);
    SetText(FCtrl.EdtGrid, ARecord.GridSquare);
    SetText(FCtrl.EdtActivityRef, ARecord.ActivityRef);
    SetText(FCtrl.EdtNotes, ARecord.Notes);
    Guarded([this] { UpdateEntryHeader(); });
    // The callsign and time go into one arg call, which fills both places in a single pass. A
    // percent sign with a digit in the callsign is therefore not taken for a place to fill.
    SetStatus(skWarning, QStringLiteral("EDIT MODE"),
              QStringLiteral("Editing contact #%1 (%2 from %3 UTC). Modify any field and click Update Contact, or "
                             "click New / Clear.")
                  .arg(ARecord.Id)
                  .arg(ARecord.Callsign, ARecord.GetUtcDateTimeText()));
    FUpdatingFields = false;
}

// Looks in the loaded list first and asks the store only on a miss, for instance when the search
// text hides the contact being edited. The record is emptied first so that nothing from an earlier
// use remains. The store can throw, so callers wrap this in Guarded.
bool TContactLogController::FindContactById(std::int64_t AId, TContactRecord& ARecord)
{
    ARecord = TContactRecord();
    for (const TContactRecord& r : FContacts)
        if (r.Id == AId) {
            ARecord = r;
            return true;
        }
    return FStorage->GetContactById(AId, ARecord);
}

// ---- the card as a record

namespace {

// Takes the texts exactly as shown, without trimming. WriteCard compares against the same reading
// to find out which fields differ.
Model::ContactLogCard::TCardTexts ReadCardTexts(const TContactLogControls& C)
{
    Model::ContactLogCard::TCardTexts t;
    t.Callsign = Text(C.EdtCallsign);
    t.UtcTime = Text(C.EdtUtcTime);
    t.Freq = Text(C.EdtFreq);
    t.Band = C.CmbBand ? C.CmbBand->currentText() : QString();
    t.Mode = C.CmbMode ? C.CmbMode->currentText() : QString();
    t.RstSent = Text(C.EdtRstSent);
    t.RstRcvd = Text(C.EdtRstRcvd);
    t.Power = Text(C.EdtPower);
    t.Name = Text(C.EdtName);
    t.Location = Text(C.EdtLocation);
    t.Country = Text(C.EdtCountry);
    t.Grid = Text(C.EdtGrid);
    t.ActivityRef = Text(C.EdtActivityRef);
    t.Notes = Text(C.EdtNotes);
    return t;
}

bool ShowsStandIn(const QComboBox* ACombo)
{
    return ACombo && ACombo->count() > 0 && ACombo->currentIndex() == ACombo->count() - 1;
}

} // namespace

// Reads the card without changing it. The time is replaced by the clock's while that is followed,
// so the draft is current even between two ticks.
TContactRecord TContactLogController::BuildCurrentDraftContact() const
{
    Model::ContactLogCard::TCardTexts card = ReadCardTexts(FCtrl);
    card.UtcTime = CardUtcTimeText();
    return Model::ContactLogCard::BuildDraftContact(card, FEditingId, Now());
}

// Adds the operator's own station to a record, provided the profile asks for it; otherwise the
// record stays as it is. HandleSaveClick calls it for new contacts alone, because an old contact
// was made under the station that was active then, not under today's.
void TContactLogController::StampStation(TContactRecord& R)
{
    if (!FConfigStorage)
        return;
    const Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
    if (!profile.IncludeStationInAdif)
        return;
    Model::Config::TStationCallsign call;
    if (FConfigStorage->GetActiveCallsign(call)) {
        R.StationCallsign = call.Callsign;
        R.OperatorCallsign = call.OperatorCallsign;
    }
    Model::Config::TTransmitLocation loc;
    if (FConfigStorage->GetActiveLocation(loc)) {
        R.MyGridSquare = loc.GridSquare;
        R.MyLocationName = loc.GetCityStateCountry();
        // A location without city, state and country still gets a label: its own name.
        if (R.MyLocationName.isEmpty())
            R.MyLocationName = loc.Name;
        R.MySig = loc.ActivitySig;
        R.MySigInfo = loc.ActivityRef;
        // The location's rig goes before the profile's default rig. Without an active location the
        // default rig is used by itself, if there is one.
        R.MyRig = !TrimLow(loc.RigOverride).isEmpty() ? loc.RigOverride : profile.DefaultRig;
    } else if (!TrimLow(profile.DefaultRig).isEmpty()) {
        R.MyRig = profile.DefaultRig;
    }
}

// ---- save, delete, list

void TContactLogController::HandleSaveClick()
{
    // Trimmed and in capitals, so a box with nothing but blanks counts as empty and is refused
    // before anything is read or stored.
    const QString callsign = UpperAscii(TrimLow(Text(FCtrl.EdtCallsign)));
    if (callsign.isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a callsign before saving the contact."), false);
        return;
    }
    // The contact is stamped with the time the box shows now.
    RefreshFollowedUtcTime();
    // Kept in a local because the later steps change FEditingId: the reset sets it to 0 while the
    // choice between the two outcomes must stay the same.
    const bool editing = FEditingId > 0;
    TContactRecord saved;
    const bool ok = Guarded([&] {
        // For an edit the record is built on top of the stored one, so the builder also has the
        // fields the card does not show. For a new contact the base is empty.
        TContactRecord base;
        if (editing) {
            FindContactById(FEditingId, base);
            base.Id = FEditingId;
        }
        TContactRecord rec = Model::ContactLogCard::BuildContactFromCard(ReadCardTexts(FCtrl), base,
                                                                                FCardLookup->ActiveSpotSource(), Now());
        if (editing) {
            // "Other" stood in for a value the lists lack: keep the stored one.
            if (FBandStandIn && ShowsStandIn(FCtrl.CmbBand))
                rec.Band = base.Band;
            // The combo shows one text for what the record keeps in two fields, so Mode and
            // Submode have to be put back together.
            if (FModeStandIn && ShowsStandIn(FCtrl.CmbMode)) {
                rec.Mode = base.Mode;
                rec.Submode = base.Submode;
            }
        } else {
            StampStation(rec);
        }
        FStorage->SaveContact(rec);
        // Copied after the save has returned. If the store throws, ok is false and none of the
        // steps below run, so the card keeps what the operator typed.
        saved = rec;
    });
    if (!ok)
        return;
    // The list is read again before the callbacks run, so a listener that looks at this controller
    // already finds the saved contact's current state.
    LoadContacts();
    if (FOnContactsChanged)
        FOnContactsChanged();
    if (FOnContactSaved)
        FOnContactSaved(saved);
    if (editing) {
        // Shows the record as it was saved and stays in edit mode. Loading sets the EDIT MODE
        // status, so the UPDATED status has to follow it.
        LoadContactIntoForm(saved);
        SetStatus(skSuccess, QStringLiteral("UPDATED"),
                  QStringLiteral("Contact #%1 (%2) updated in local logbook.").arg(saved.Id).arg(saved.Callsign));
    } else {
        // The contact is already stored here. If the reset fails, its error stays in the status
        // bar instead of being covered by SAVED.
        if (!Guarded([this] { ResetFormForNewContact(); }))
            return;
        SetStatus(skSuccess, QStringLiteral("SAVED"),
                  QStringLiteral("Logged contact #%1 with %2 (%3 %4). Ready for next contact.")
                      .arg(saved.Id)
                      .arg(saved.Callsign, saved.Band, saved.Mode));
    }
}

void TContactLogController::HandleNewClick()
{
    // Also leaves edit mode; changes not yet saved on the card are dropped.
    Guarded([this] { ResetFormForNewContact(); });
}

void TContactLogController::HandleNowUtcClick()
{
    SetText(FCtrl.EdtUtcTime, Model::ContactLog::FormatUtcDateTimeText(Now()));
    // A new contact's box follows the clock again; a stored contact's time stays put.
    FollowUtcClock(FEditingId == 0);
}

void TContactLogController::HandleDeleteClick()
{
    if (FEditingId <= 0)
        return;
    // The number and callsign are copied now, because the reset below clears both and the final
    // status still names them.
    const std::int64_t id = FEditingId;
    const QString callsign = UpperAscii(TrimLow(Text(FCtrl.EdtCallsign)));
    if (!Confirm(QStringLiteral("Delete logged contact #%1 (%2)?").arg(id).arg(callsign)))
        return;
    bool deleted = false;
    // An exception and a plain "not deleted" both end here, with the contact still on the card.
    if (!Guarded([&] { deleted = FStorage->DeleteContact(id); }) || !deleted)
        return;
    LoadContacts();
    // The reset sets the READY status, so the DELETED status comes after it.
    Guarded([this] { ResetFormForNewContact(); });
    SetStatus(skWarning, QStringLiteral("DELETED"), QStringLiteral("Deleted contact #%1 (%2).").arg(id).arg(callsign));
    if (FOnContactsChanged)
        FOnContactsChanged();
}

void TContactLogController::ReloadFromDatabase()
{
    LoadContacts();
}

void TContactLogController::HandleSearchChanged()
{
    // The store applies the search text, so a change of the filter means reading the list again.
    LoadContacts();
}

// Reads the contacts that match the search box, or the whole list when there is no such box. The
// result goes into a local first, so a failed read leaves the previous list and table in place.
void TContactLogController::LoadContacts()
{
    const QString filter = FCtrl.EdtSearch ? FCtrl.EdtSearch->text() : QString();
    QList<TContactRecord> contacts;
    if (!Guarded([&] { contacts = FStorage->GetContacts(filter); }))
        return;
    FContacts = std::move(contacts);
    // In compact mode the work ends here, but FContacts has been filled, and FindContactById makes
    // use of it.
    if (!FCtrl.Grid || !FGridModel)
        return;
    if (FCtrl.LblLogCount)
        FCtrl.LblLogCount->setText(QStringLiteral("Logged Contacts (%1)").arg(FContacts.size()));
    // Painting is held back while the rows are exchanged, so the table does not flicker through a
    // half-replaced state.
    FCtrl.Grid->setUpdatesEnabled(false);
    FGridModel->SetContacts(FContacts);
    FCtrl.Grid->setUpdatesEnabled(true);
}

// ---- grid

std::int64_t TContactLogController::GetRowContactId(int ARow) const
{
    // 0 stands for "no contact", for a row outside the table as well as for a controller without
    // one; callers accept positive numbers only.
    if (!FGridProxy || ARow < 0 || ARow >= FGridProxy->rowCount())
        return 0;
    return FGridProxy->index(ARow, 0).data(View::ContactLogGrid::ContactIdRole).toLongLong();
}

// The column plays no part: a click anywhere in a row loads that contact into the card.
void TContactLogController::HandleGridCellClick(int, int ARow)
{
    const std::int64_t id = GetRowContactId(ARow);
    if (id <= 0)
        return;
    TContactRecord rec;
    bool found = false;
    if (Guarded([&] { found = FindContactById(id, rec); }) && found)
        LoadContactIntoForm(rec);
}

// Arrives through the event queue after the editor has closed. By then the rows may have been
// sorted or refilled, so the contact is found by its id and not by its row.
void TContactLogController::HandleGridCellEdited(std::int64_t AId, int AColumn, const QString& AText)
{
    if (AId <= 0 || AColumn < 0 || AColumn >= int(Model::ContactLogCard::kGridColumns.size()))
        return;
    TContactRecord rec;
    bool found = false;
    if (!Guarded([&] { found = FindContactById(AId, rec); }) || !found)
        return;
    // The change is made on a copy. FContacts gets it only when the list is read again after a
    // successful save, so a failed save leaves the list with the stored value.
    Model::ContactLogCard::ApplyGridEdit(rec, AColumn, AText);
    if (!Guarded([&] { FStorage->SaveContact(rec); }))
        return;
    LoadContacts();
    // If the same contact is on the card it is loaded again; otherwise a later Update Contact
    // would write the card's old text over this edit.
    if (FEditingId == rec.Id)
        LoadContactIntoForm(rec);
    SetStatus(skSuccess, QStringLiteral("UPDATED"),
              QStringLiteral("Saved inline edit to contact #%1 (%2).").arg(rec.Id).arg(rec.Callsign));
    if (FOnContactsChanged)
        FOnContactsChanged();
}

void TContactLogController::HandleExportAdifClick()
{
    // The file goes next to the database: a database in /data gives /data/quillhaven_log.adi.
    const QString path = QDir(QFileInfo(FStorage->DatabasePath()).absolutePath()).filePath(QLatin1String(KExportFileName));
    // Has its own handler instead of Guarded because an export error gets its own badge and a
    // message box. The search text is not passed on, so it does not narrow the export.
    try {
        const std::int32_t count = FStorage->ExportAllToAdif(path);
        SetStatus(skSuccess, QStringLiteral("ADIF EXPORTED"), QStringLiteral("Exported %1 contacts to %2").arg(count).arg(path));
        ShowMessage(QStringLiteral("Exported %1 contact(s) in ADIF 3.1.4 format to:\r\n%2").arg(count).arg(path), false);
    } catch (const std::exception& e) {
        const QString text = ErrorText(e);
        SetStatus(skError, QStringLiteral("EXPORT ERROR"), text);
        ShowMessage(QStringLiteral("Failed to export ADIF: ") + text, true);
    }
}

// ---- status, busy, theme

void TContactLogController::SetStatus(TStatusKind AKind, const QString& ABadge, const QString& ADetail)
{
    // The kind is kept, not just used, because ApplyTheme must work out the colours again for the
    // same status when the theme changes.
    FStatusKind = AKind;
    if (FCtrl.LblStatusBadge)
        FCtrl.LblStatusBadge->setText(ABadge);
    if (FCtrl.LblStatusDetail) {
        FCtrl.LblStatusDetail->setText(ADetail);
        // The tooltip repeats the whole detail for the case that the label is too narrow to show
        // it.
        FCtrl.LblStatusDetail->setToolTip(ADetail);
    }
    ApplyStatusColors();
}

void TContactLogController::ApplyStatusColors()
{
    // Called for every contact a busy intake stores: a style sheet set again,
    // even the same one, re-polishes the widget, so only a change is set.
    const auto sheet = [](QWidget* AWidget, const QString& ASheet) {
        if (AWidget->styleSheet() != ASheet)
            AWidget->setStyleSheet(ASheet);
    };
    const Model::ContactLogCard::TLogStatusColors c = Model::ContactLogCard::GetLogStatusColors(FStatusKind, FIsDark);
    if (FCtrl.RecStatusBar) {
        // A plain QWidget paints a style sheet's background only with this attribute set.
        FCtrl.RecStatusBar->setAttribute(Qt::WA_StyledBackground, true);
        // The selector names the bar itself, so the border and fill are not inherited by the
        // labels inside it. The bar therefore needs an object name.
        sheet(FCtrl.RecStatusBar, QStringLiteral("#%1 { background: %2; border: 1.5px solid %3; border-radius: 4px; }")
                                      .arg(FCtrl.RecStatusBar->objectName(), ColorToHtmlHex(c.Fill),
                                           ColorToHtmlHex(c.Border)));
    }
    const double size = FCtrl.CompactMode ? 8.5 : 10;
    const auto style = [&](QLabel* ALabel, bool ABold) {
        if (!ALabel)
            return;
        // The detail can hold callsigns, paths and error texts; as plain text, an angle bracket in
        // them is shown and not read as markup.
        ALabel->setTextFormat(Qt::PlainText);
        const QFont font = UiFont(size, ABold);
        if (ALabel->font() != font)
            ALabel->setFont(font);
        sheet(ALabel, QStringLiteral("QLabel { color: %1; background: transparent; border: none; }")
                          .arg(ColorToHtmlHex(c.Text)));
    };
    style(FCtrl.LblStatusBadge, true);
    style(FCtrl.LblStatusDetail, !FCtrl.CompactMode);
}

// Ties the busy indicator and the Lookup button together. Both resets of the card clear this
// state, so it belongs to the card's current contact.
void TContactLogController::SetBusy(bool ABusy)
{
    FIsBusy = ABusy;
    if (FCtrl.AniLoading)
        FCtrl.AniLoading->setVisible(ABusy);
    if (FCtrl.BtnLookup)
        FCtrl.BtnLookup->setEnabled(!ABusy);
}

void TContactLogController::ApplyTheme(bool AIsDark)
{
    // Must be stored first, since ApplyStatusColors picks its colours by FIsDark.
    FIsDark = AIsDark;
    const TThemePalette p = GetThemePalette(AIsDark);
    ApplyStatusColors();
    // The window may supply another kind of widget here; the cast then gives null and the widget
    // keeps its own colours.
    if (auto* busy = qobject_cast<TConfigBusyIndicator*>(FCtrl.AniLoading))
        busy->SetColor(ToQColor(p.PrimaryButtonFill));
    if (FCtrl.LblLogCount) {
        FCtrl.LblLogCount->setFont(UiFont(12, true));
        FCtrl.LblLogCount->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(ColorToHtmlHex(p.AccentText)));
    }
    if (FCtrl.EdtSearch) {
        ApplyModernEditStyle(FCtrl.EdtSearch, AIsDark, 10.5, false);
        FCtrl.EdtSearch->setPlaceholderText(QStringLiteral("Search"));
    }
    if (FCtrl.Grid) {
        if (FGridDelegate)
            FGridDelegate->SetDark(AIsDark);
        if (FGridModel)
            FGridModel->SetEditable(true);
        FCtrl.Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        FCtrl.Grid->setSelectionMode(QAbstractItemView::SingleSelection);
        FCtrl.Grid->setSortingEnabled(true);
        FCtrl.Grid->setAlternatingRowColors(true);
        FCtrl.Grid->setFont(UiFont(10));
        FCtrl.Grid->horizontalHeader()->setFont(UiFont(10, true));
        // Some colours serve several places: %2 is used for alternate rows, header and corner
        // alike, and %4 for the grid lines and the header's borders.
        FCtrl.Grid->setStyleSheet(
            QStringLiteral("QTableView { background: %1; alternate-background-color: %2; color: %3;"
                           " gridline-color: %4; border: none; selection-background-color: %5;"
                           " selection-color: %6; }"
                           "QTableView:focus { outline: none; }"
                           "QHeaderView::section { background: %2; color: %7; border: none;"
                           " border-bottom: 1px solid %4; border-right: 1px solid %4; padding: 4px 6px;"
                           " font-weight: bold; }"
                           "QTableCornerButton::section { background: %2; border: none; }")
                .arg(ColorToHtmlHex(p.CardBackground), ColorToHtmlHex(p.SubtleSurface), ColorToHtmlHex(p.PrimaryText),
                     ColorToHtmlHex(p.DividerLine), ColorToHtmlHex(p.SelectionFill), ColorToHtmlHex(p.SelectionText),
                     ColorToHtmlHex(p.SecondaryText)));
        FCtrl.Grid->viewport()->update();
    }
}

// ---- messages

void TContactLogController::ShowMessage(const QString& AText, bool AIsError)
{
    // An assigned option replaces the dialog entirely. Otherwise the box opens over the window
    // that holds the card, or without a parent when there is no card panel.
    if (FOptions.ShowMessage) {
        FOptions.ShowMessage(AText, AIsError);
        return;
    }
    QWidget* parent = FCtrl.RecEntryCard ? FCtrl.RecEntryCard->window() : nullptr;
    if (AIsError)
        QMessageBox::critical(parent, QStringLiteral("Quillhaven"), AText);
    else
        QMessageBox::information(parent, QStringLiteral("Quillhaven"), AText);
}

bool TContactLogController::Confirm(const QString& AQuestion)
{
    if (FOptions.Confirm)
        return FOptions.Confirm(AQuestion);
    QWidget* parent = FCtrl.RecEntryCard ? FCtrl.RecEntryCard->window() : nullptr;
    // No is the default button, so pressing Enter by reflex does not delete a contact.
    return QMessageBox::question(parent, QStringLiteral("Quillhaven"), AQuestion, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Runs an operation that may throw and reports whether it finished. On false the status bar
// already shows the error, so the caller should return before setting another status. Steps done
// before the exception are not undone, and only exceptions derived from std::exception are caught.
bool TContactLogController::Guarded(const std::function<void()>& AOperation)
{
    try {
        AOperation();
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcContactLog) << "store error:" << e.what();
        SetStatus(skError, QStringLiteral("ERROR"), ErrorText(e));
    }
    return false;
}

// ---- contacts from other parts

std::int64_t TContactLogController::IngestExternalContact(TContactRecord& ARec, const QString& ASourceApp,
                                                          bool AStampStationAndRig, bool AAutoEnrichLookup,
                                                          const Model::RigControl::TRigSnapshot& ARigSnap,
                                                          bool& AWasDuplicate)
{
    // Not wrapped in Guarded: an exception from the intake reaches the caller. Within the work
    // given to RunIntakeBatch this is needed, as that method learns of a failure through the
    // exception.
    return FIntake->Ingest(ARec, ASourceApp, AStampStationAndRig, AAutoEnrichLookup, ARigSnap, AWasDuplicate);
}

// Inside a batch it only notes that something changed, so a batch of 200 contacts does not read
// the list 200 times. Outside a batch the list and the listeners are refreshed at once, without
// the pacing of FlushIntakeRefresh.
void TContactLogController::IntakeStoreChanged()
{
    FIntakeChanged = true;
    if (FIntakeBatchDepth > 0)
        return; // refreshed after the batch, at its pace
    FIntakeChanged = false;
    LoadContacts();
    if (FOnContactsChanged)
        FOnContactsChanged();
}

std::uint64_t TContactLogController::TickMs() const
{
    if (FOptions.TickMs)
        return FOptions.TickMs();
    // A steady clock, since only differences matter: setting the computer's time must not lengthen
    // or skip the pause between refreshes.
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// Refreshes after intake batches at most once per KIntakeRefreshMs; a request that comes too early
// is left to a timer.
void TContactLogController::FlushIntakeRefresh()
{
    // The timer may still fire after a later batch has already refreshed the list; it then finds
    // nothing left to do.
    if (!FIntakeChanged)
        return;
    const std::uint64_t now = TickMs();
    // The first refresh, or a tick count that went backwards, counts as a full interval and is due
    // at once. With K for KIntakeRefreshMs, a last refresh at 10000 and now at 10000 + K/4, the
    // age is K/4 and the timer below waits the remaining 3K/4.
    const std::uint64_t age = FIntakeRefreshed && now >= FLastIntakeRefreshMs ? now - FLastIntakeRefreshMs
                                                                             : std::uint64_t(KIntakeRefreshMs);
    if (age < std::uint64_t(KIntakeRefreshMs)) {
        if (!FIntakeRefreshTimer) {
            FIntakeRefreshTimer = new QTimer(this);
            FIntakeRefreshTimer->setSingleShot(true);
            connect(FIntakeRefreshTimer, &QTimer::timeout, this, [this] { FlushIntakeRefresh(); });
        }
        // A running timer is not started again. Otherwise a steady flow of batches would push the
        // refresh further and further away.
        if (!FIntakeRefreshTimer->isActive())
            FIntakeRefreshTimer->start(int(std::uint64_t(KIntakeRefreshMs) - age));
        return;
    }
    // Cleared before the list is read and the listener called, so a change reported during those
    // calls is noted anew and not wiped out afterwards.
    FIntakeChanged = false;
    FIntakeRefreshed = true;
    FLastIntakeRefreshMs = now;
    LoadContacts();
    if (FOnContactsChanged)
        FOnContactsChanged();
}

// Runs the work in one store transaction and returns whether it was kept. An exception from the
// work is logged and shown in the status bar but not passed on, so the caller has to look at the
// result.
bool TContactLogController::RunIntakeBatch(const std::function<void()>& AWork)
{
    ++FIntakeBatchDepth;
    bool kept = false;
    try {
        FStorage->RunInTransaction(AWork);
        kept = true;
    } catch (const std::exception& e) {
        qCWarning(lcContactLog) << "contacts from other programs not stored:" << e.what();
        SetStatus(skError, QStringLiteral("ERROR"), ErrorText(e));
    }
    --FIntakeBatchDepth;
    // A rolled-back batch changed nothing, but what the lists show may be stale.
    FIntakeChanged = FIntakeChanged || !kept;
    // Batches may be nested; only the outermost one refreshes, after its transaction has ended.
    if (FIntakeBatchDepth == 0)
        FlushIntakeRefresh();
    return kept;
}

void TContactLogController::IntakeContactSaved(const TContactRecord& ARecord)
{
    if (FOnContactSaved)
        FOnContactSaved(ARecord);
}

void TContactLogController::IntakeShowStatus(const Model::ContactLogFill::TCardStatus& AStatus)
{
    SetStatus(AStatus.Kind, AStatus.Badge, AStatus.Detail);
}

// ---- card lookups

Model::ContactLogCard::TCardTexts TContactLogController::ReadCard() const
{
    return ReadCardTexts(FCtrl);
}

// Writes back a card that was read with ReadCard and then changed. Fields the change left alone
// compare equal and are not touched, so the box the operator is typing in keeps its cursor and
// selection.
void TContactLogController::WriteCard(const Model::ContactLogCard::TCardTexts& ACard)
{
    const Model::ContactLogCard::TCardTexts shown = ReadCard();
    // The former value is put back at the end instead of false, so a call made while the card is
    // already being filled does not lower the flag too early.
    const bool wasUpdating = FUpdatingFields;
    FUpdatingFields = true;
    const auto put = [](QLineEdit* AEdit, const QString& AOld, const QString& ANew) {
        if (AOld != ANew)
            SetText(AEdit, ANew);
    };
    put(FCtrl.EdtCallsign, shown.Callsign, ACard.Callsign);
    put(FCtrl.EdtUtcTime, shown.UtcTime, ACard.UtcTime);
    put(FCtrl.EdtFreq, shown.Freq, ACard.Freq);
    if (shown.Band != ACard.Band)
        SelectComboItem(FCtrl.CmbBand, kBandItems, ACard.Band);
    if (shown.Mode != ACard.Mode)
        SelectComboItem(FCtrl.CmbMode, kModeItems, ACard.Mode);
    put(FCtrl.EdtRstSent, shown.RstSent, ACard.RstSent);
    put(FCtrl.EdtRstRcvd, shown.RstRcvd, ACard.RstRcvd);
    put(FCtrl.EdtPower, shown.Power, ACard.Power);
    put(FCtrl.EdtName, shown.Name, ACard.Name);
    put(FCtrl.EdtLocation, shown.Location, ACard.Location);
    put(FCtrl.EdtCountry, shown.Country, ACard.Country);
    put(FCtrl.EdtGrid, shown.Grid, ACard.Grid);
    put(FCtrl.EdtActivityRef, shown.ActivityRef, ACard.ActivityRef);
    put(FCtrl.EdtNotes, shown.Notes, ACard.Notes);
    FUpdatingFields = wasUpdating;
}

void TContactLogController::ShowStatus(const Model::ContactLogFill::TCardStatus& AStatus)
{
    SetStatus(AStatus.Kind, AStatus.Badge, AStatus.Detail);
}

// AForce is true for the Lookup button and the Enter key, and false when the operator merely
// leaves the callsign box.
void TContactLogController::TriggerCallsignLookup(bool AForce)
{
    Guarded([&] { FCardLookup->Trigger(AForce); });
}

void TContactLogController::HandleCallsignKeyDown(int& AKey)
{
    if (AKey != Qt::Key_Return && AKey != Qt::Key_Enter)
        return;
    // Setting the key to 0 through the reference tells the caller that it has been used up here.
    AKey = 0;
    TriggerCallsignLookup(true);
}

void TContactLogController::HandleLookupClick()
{
    TriggerCallsignLookup(true);
}

void TContactLogController::HandleCallsignExit()
{
    bool lookUp = false;
    // Whether leaving the box starts a lookup is asked first, and an error in that question counts
    // as no. Nothing is looked up while the program itself is filling the card.
    if (!Guarded([&] { lookUp = FCardLookup->LooksUpOnExit(); }) || !lookUp || FUpdatingFields)
        return;
    if (!TrimLow(Text(FCtrl.EdtCallsign)).isEmpty())
        TriggerCallsignLookup(false);
}

// ---- the rig and the card's own changes

void TContactLogController::HandleFreqChanged()
{
    if (FUpdatingFields)
        return;
    const double kHz = Model::ContactLog::ParseFrequencyKHz(Text(FCtrl.EdtFreq));
    // Written as a negated comparison so that a NaN is turned away too, along with zero and
    // negative values.
    if (!(kHz > 0))
        return;
    const QString band = Model::BandActivity::BandFromFrequencyKHz(kHz);
    // A frequency outside the known bands leaves the selection alone, so the band does not jump
    // while a number is still half typed. For 14074 kHz the band is 20m.
    if (band.isEmpty())
        return;
    FUpdatingFields = true;
    SelectComboItem(FCtrl.CmbBand, kBandItems, band);
    // Can simply be set to false, as the check at the top has made sure that it was false on
    // entry.
    FUpdatingFields = false;
}

void TContactLogController::HandleModeChanged()
{
    // When the operator picks a mode, the signal reports on the card are adapted to it. WriteCard
    // raises the flag while it writes, so the result does not come back here as another change.
    if (FUpdatingFields)
        return;
    Model::ContactLogCard::TCardTexts card = ReadCard();
    Model::ContactLogFill::ApplyModeChangeReports(card);
    WriteCard(card);
}

void TContactLogController::HandlePullFromRigClick()
{
    // Only passes the request on, together with this controller, so the receiver knows which card
    // asked. The conditions are checked again here and do not rely on the button being disabled.
    if (FRigConnected && FEditingId == 0 && FOnPullFromRig)
        FOnPullFromRig(this);
}

void TContactLogController::ApplyRigTelemetry(double AFreqKHz, const QString& ABand, const QString& AMode,
                                              const QString& APowerWatts)
{
    // Answers a deliberate pull, so it needs a connected rig and a new contact, and it reports the
    // outcome in the status bar.
    if (!FRigConnected || FEditingId > 0)
        return;
    Model::ContactLogCard::TCardTexts card = ReadCard();
    Model::ContactLogFill::ApplyRigTelemetry(card, {AFreqKHz, ABand, AMode, APowerWatts}, Now());
    WriteCard(card);
    // The combos may show "Other" for what they cannot list: the status says what the card shows.
    ShowStatus(Model::ContactLogFill::RigPulledStatus(ReadCard(), FCtrl.CompactMode));
}

void TContactLogController::SyncLiveFromRigIfIdle(double AFreqKHz, const QString& ABand, const QString& AMode,
                                                  const QString& APowerWatts)
{
    // The quiet counterpart of ApplyRigTelemetry: it follows the rig without setting a status.
    if (FEditingId > 0)
        return;
    // A box that has the keyboard focus may be in the middle of being typed in, so the sync is
    // told which of the two it is.
    const bool freqFocused = FCtrl.EdtFreq && FCtrl.EdtFreq->hasFocus();
    const bool powerFocused = FCtrl.EdtPower && FCtrl.EdtPower->hasFocus();
    Model::ContactLogCard::TCardTexts card = ReadCard();
    // False means the card already agrees with the rig, and nothing is written.
    if (Model::ContactLogFill::SyncLiveFromRig(card, {AFreqKHz, ABand, AMode, APowerWatts}, freqFocused, powerFocused))
        WriteCard(card);
}

} // namespace View::ContactLog
