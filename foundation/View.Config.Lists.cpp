// The configuration window's callsign and location pages: an editor card above a
// grid of the stored entries. Add, update, set active and delete go through the
// store at once; the store keeps exactly one entry active whenever any exist.
#include "View.Config.h"

#include "Model.ConfigWindow.h"
#include "Model.LocatorSync.h"
#include "Model.Text.h"
#include "Storage.Config.h"
#include "View.ConfigWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Model::Config;
using namespace Model::ConfigWindow;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using namespace View::ConfigWidgets;

namespace {

// The page: the editor card on top, the list card (its bar with the count, then
// the grid) below it.
QWidget* ListPage(const QString& AName, TConfigCard* AEditor, TConfigCard* AList, TConfigCard* ABar, QLabel* ACount,
                  QTableView* AGrid, QWidget* AParent)
{
    // The editor and list cards arrive without a parent; adding them to this page's layout makes
    // them its children, so the page must exist first and owns them from then on.
    auto* page = new QWidget(AParent);
    page->setObjectName(AName);
    auto* box = new QVBoxLayout(page);
    box->setContentsMargins(16, 14, 16, 14);
    box->setSpacing(12);
    box->addWidget(AEditor);

    auto* barBox = new QHBoxLayout(ABar);
    barBox->setContentsMargins(12, 0, 12, 0);
    barBox->addWidget(ACount);
    auto* listBox = new QVBoxLayout(AList);
    // The one-pixel margin keeps the bar and the grid off the card's outermost edge.
    listBox->setContentsMargins(1, 1, 1, 1);
    listBox->setSpacing(0);
    listBox->addWidget(ABar);
    // Both stretches of 1 send spare height to the grid: the list card takes what the editor
    // leaves on the page, and inside it the grid takes what the bar leaves.
    listBox->addWidget(AGrid, 1);
    box->addWidget(AList, 1);
    return page;
}

// Object names are read as Latin-1 and prompts as UTF-8, so only the prompt may hold characters
// outside Latin-1.
QLineEdit* EditorEdit(const char* AName, const char* APrompt, QWidget* AParent)
{
    return MakeEdit(QString::fromLatin1(AName), QString::fromUtf8(APrompt), AParent);
}

// For a field with a single control. Both overloads fix the label role, so captions in the two
// editors share one look.
QVBoxLayout* EditorField(const char* ACaption, QWidget* AControl, QWidget* AParent)
{
    return Field(QString::fromUtf8(ACaption), AControl, AParent, TRole::EditorFieldLabel);
}

// For a field whose caption covers several controls, such as the grid square edit with its sync
// button.
QVBoxLayout* EditorField(const char* ACaption, QLayout* AControls, QWidget* AParent)
{
    return Field(QString::fromUtf8(ACaption), AControls, AParent, TRole::EditorFieldLabel);
}

// The notes field, the active check box and the four buttons of an editor.
QHBoxLayout* EditorActionRow(QLayout* ANotes, QCheckBox* AActive, std::initializer_list<QPushButton*> AButtons)
{
    // The notes take all spare width through their stretch of 1, while the check box and buttons
    // on the right keep the width they need.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addLayout(ANotes, 1);
    auto* right = new QVBoxLayout;
    // The stretch above the buttons pushes them to the bottom of the row when the notes column is
    // taller.
    right->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(AActive);
    buttons->addSpacing(8);
    for (QPushButton* b : AButtons)
        buttons->addWidget(b);
    right->addLayout(buttons);
    row->addLayout(right);
    return row;
}

} // namespace

// ---------------------------------------------------------------------------
// Building

QWidget* TConfigForm::BuildCallsignsPage()
{
    // Created without a parent; ListPage puts the card into the page at the end. The controls
    // built below are children of the card, so they move with it.
    recCfgCallEditor = new TConfigCard(QStringLiteral("recCfgCallEditor"), TConfigCard::TKind::Card);
    recCfgCallEditor->setFixedHeight(168);
    QWidget* c = recCfgCallEditor;
    auto* box = HeaderedColumn(c, QStringLiteral("lblCsHeader"), QStringLiteral("STATION & TACTICAL CALLSIGNS"),
                               QMargins(16, 12, 16, 12), 8, lblCsHeader);

    edtCsCallsign = EditorEdit("edtCsCallsign", "e.g. Q9XYZ or Q9XYZ/P", c);
    cmbCsRole = MakeCombo(QStringLiteral("cmbCsRole"), c);
    edtCsOperator = EditorEdit("edtCsOperator", "Optional OPERATOR tag", c);
    cmbCsClass = MakeCombo(QStringLiteral("cmbCsClass"), c);
    edtCsPower = EditorEdit("edtCsPower", "100", c);
    box->addLayout(FieldRow({{EditorField("Station Callsign", edtCsCallsign, c), 3},
                             {EditorField("Callsign Role / Type", cmbCsRole, c), 3},
                             {EditorField("Operator Call (Club / Guest)", edtCsOperator, c), 3},
                             {EditorField("License Class", cmbCsClass, c), 2},
                             {EditorField("Default Power (W)", edtCsPower, c), 2}}));

    edtCsNotes = EditorEdit("edtCsNotes", "e.g. Home primary, POTA portable, local club...", c);
    chkCsActive = MakeCheck(QStringLiteral("chkCsActive"), QStringLiteral("Active TX Callsign"), c);
    btnCsSave = MakeButton(QStringLiteral("btnCsSave"), QStringLiteral("Save Callsign"), TRole::Primary, {140, 32}, c);
    btnCsNew = MakeButton(QStringLiteral("btnCsNew"), QStringLiteral("New / Clear"), TRole::Secondary, {110, 32}, c);
    btnCsSetActive =
        MakeButton(QStringLiteral("btnCsSetActive"), QStringLiteral("Set Active"), TRole::Secondary, {100, 32}, c);
    btnCsDelete = MakeButton(QStringLiteral("btnCsDelete"), QStringLiteral("Delete"), TRole::Danger, {84, 32}, c);
    box->addLayout(EditorActionRow(EditorField("Notes / Description", edtCsNotes, c), chkCsActive,
                                   {btnCsSave, btnCsNew, btnCsSetActive, btnCsDelete}));
    // Only Save, Set Active and Delete reach the store. New just resets the editor, so typed text
    // that was not saved is dropped without a question.
    connect(btnCsSave, &QPushButton::clicked, this, &TConfigForm::btnCsSaveClick);
    connect(btnCsNew, &QPushButton::clicked, this, &TConfigForm::ClearCallsignEditor);
    connect(btnCsSetActive, &QPushButton::clicked, this, &TConfigForm::btnCsSetActiveClick);
    connect(btnCsDelete, &QPushButton::clicked, this, &TConfigForm::btnCsDeleteClick);

    pnlCfgCallGrid = new TConfigCard(QStringLiteral("pnlCfgCallGrid"), TConfigCard::TKind::Card);
    recCfgCallGridBar = new TConfigCard(QStringLiteral("recCfgCallGridBar"), TConfigCard::TKind::Bar, pnlCfgCallGrid);
    recCfgCallGridBar->setFixedHeight(36);
    lblCsCount = MakeLabel(QStringLiteral("lblCsCount"), QStringLiteral("Configured Callsigns (0)"), TRole::CountLabel,
                           recCfgCallGridBar);
    FCallsignModel = new TConfigGridModel(CallsignGridColumns(), nullptr);
    gridCfgCallsigns =
        MakeGrid(QStringLiteral("gridCfgCallsigns"), FCallsignModel, CallsignGridColumns(), pnlCfgCallGrid);
    // A double-click in a Qt view sends clicked for its first click, so the row is already loaded
    // into the editor when gridCfgCallsignsDblClick runs.
    connect(gridCfgCallsigns, &QTableView::clicked, this,
            [this](const QModelIndex& AIndex) { LoadCallsignEditor(AIndex.row()); });
    connect(gridCfgCallsigns, &QTableView::doubleClicked, this, &TConfigForm::gridCfgCallsignsDblClick);

    return ListPage(QStringLiteral("tabCfgCallsigns"), recCfgCallEditor, pnlCfgCallGrid, recCfgCallGridBar, lblCsCount,
                    gridCfgCallsigns, tabConfigPages);
}

QWidget* TConfigForm::BuildLocationsPage()
{
    // Built like the callsign page, with three rows of fields above the notes instead of one,
    // hence the greater fixed height (278 against 168). A further row needs a larger value here.
    recCfgLocEditor = new TConfigCard(QStringLiteral("recCfgLocEditor"), TConfigCard::TKind::Card);
    recCfgLocEditor->setFixedHeight(278);
    QWidget* c = recCfgLocEditor;
    auto* box = HeaderedColumn(c, QStringLiteral("lblLocHeader"),
                               QStringLiteral("TRANSMIT LOCATIONS (HOME QTH, PORTABLE, POTA, SOTA, MOBILE)"),
                               QMargins(16, 12, 16, 12), 8, lblLocHeader);

    edtLocName = EditorEdit("edtLocName", "e.g. Home Quill, Cabin, Park QTH", c);
    cmbLocType = MakeCombo(QStringLiteral("cmbLocType"), c);
    edtLocGrid = EditorEdit("edtLocGrid", "FN31pr", c);
    // The edit shares its field with the sync button, which keeps its own width. The minimum stops
    // a narrow window from squeezing the edit below 80 pixels.
    edtLocGrid->setMinimumWidth(80);
    btnLocSyncCoords = MakeButton(QStringLiteral("btnLocSyncCoords"), QStringLiteral("Sync Grid / Coords"),
                                  TRole::Secondary, {0, 32}, c);
    auto* gridRow = new QHBoxLayout;
    gridRow->setSpacing(6);
    gridRow->addWidget(edtLocGrid, 1);
    gridRow->addWidget(btnLocSyncCoords);
    edtLocLat = EditorEdit("edtLocLat", "41.7147", c);
    edtLocLon = EditorEdit("edtLocLon", "-72.7272", c);
    box->addLayout(FieldRow({{EditorField("Location Name", edtLocName, c), 4},
                             {EditorField("Location Type", cmbLocType, c), 3},
                             {EditorField("Grid Square", gridRow, c), 4},
                             {EditorField("Latitude", edtLocLat, c), 2},
                             {EditorField("Longitude", edtLocLon, c), 2}}));
    // Sync works on the texts in the editor alone; the stored entry changes only when Save is
    // pressed.
    connect(btnLocSyncCoords, &QPushButton::clicked, this, &TConfigForm::btnLocSyncCoordsClick);

    edtLocCity = EditorEdit("edtLocCity", "City / QTH", c);
    edtLocState = EditorEdit("edtLocState", "CT / ON", c);
    edtLocCounty = EditorEdit("edtLocCounty", "Hartford", c);
    edtLocCountry = EditorEdit("edtLocCountry", "United States", c);
    edtLocElev = EditorEdit("edtLocElev", "50", c);
    edtLocCQ = EditorEdit("edtLocCQ", "5", c);
    edtLocITU = EditorEdit("edtLocITU", "8", c);
    box->addLayout(FieldRow({{EditorField("City / Town", edtLocCity, c), 3},
                             {EditorField("State / Prov", edtLocState, c), 2},
                             {EditorField("County", edtLocCounty, c), 2},
                             {EditorField("Country", edtLocCountry, c), 3},
                             {EditorField("Elev (m)", edtLocElev, c), 1},
                             {EditorField("CQ Zone", edtLocCQ, c), 1},
                             {EditorField("ITU Zone", edtLocITU, c), 1}}));

    cmbLocSig = MakeCombo(QStringLiteral("cmbLocSig"), c);
    edtLocRef = EditorEdit("edtLocRef", "e.g. US-0123 or W7W/LC-001", c);
    edtLocRig = EditorEdit("edtLocRig", "e.g. Icom IC-7300 / IC-705", c);
    edtLocAntenna = EditorEdit("edtLocAntenna", "e.g. 40-10m EFHW / 3-el Yagi", c);
    box->addLayout(FieldRow({{EditorField("Award Program (MY_SIG)", cmbLocSig, c), 2},
                             {EditorField("Park / Summit Ref (MY_SIG_INFO)", edtLocRef, c), 3},
                             {EditorField("Location Transceiver / Rig", edtLocRig, c), 3},
                             {EditorField("Location Antenna", edtLocAntenna, c), 3}}));

    edtLocNotes = EditorEdit("edtLocNotes", "Optional station / site notes", c);
    chkLocActive = MakeCheck(QStringLiteral("chkLocActive"), QStringLiteral("Active TX Location"), c);
    btnLocSave =
        MakeButton(QStringLiteral("btnLocSave"), QStringLiteral("Save Location"), TRole::Primary, {140, 32}, c);
    btnLocNew = MakeButton(QStringLiteral("btnLocNew"), QStringLiteral("New / Clear"), TRole::Secondary, {110, 32}, c);
    btnLocSetActive =
        MakeButton(QStringLiteral("btnLocSetActive"), QStringLiteral("Set Active"), TRole::Secondary, {100, 32}, c);
    btnLocDelete = MakeButton(QStringLiteral("btnLocDelete"), QStringLiteral("Delete"), TRole::Danger, {84, 32}, c);
    box->addLayout(EditorActionRow(EditorField("Notes", edtLocNotes, c), chkLocActive,
                                   {btnLocSave, btnLocNew, btnLocSetActive, btnLocDelete}));
    connect(btnLocSave, &QPushButton::clicked, this, &TConfigForm::btnLocSaveClick);
    connect(btnLocNew, &QPushButton::clicked, this, &TConfigForm::ClearLocationEditor);
    connect(btnLocSetActive, &QPushButton::clicked, this, &TConfigForm::btnLocSetActiveClick);
    connect(btnLocDelete, &QPushButton::clicked, this, &TConfigForm::btnLocDeleteClick);

    pnlCfgLocGrid = new TConfigCard(QStringLiteral("pnlCfgLocGrid"), TConfigCard::TKind::Card);
    recCfgLocGridBar = new TConfigCard(QStringLiteral("recCfgLocGridBar"), TConfigCard::TKind::Bar, pnlCfgLocGrid);
    recCfgLocGridBar->setFixedHeight(34);
    lblLocCount = MakeLabel(QStringLiteral("lblLocCount"), QStringLiteral("Configured Transmit Locations (0)"),
                            TRole::CountLabel, recCfgLocGridBar);
    FLocationModel = new TConfigGridModel(LocationGridColumns(), nullptr);
    gridCfgLocations =
        MakeGrid(QStringLiteral("gridCfgLocations"), FLocationModel, LocationGridColumns(), pnlCfgLocGrid);
    connect(gridCfgLocations, &QTableView::clicked, this,
            [this](const QModelIndex& AIndex) { LoadLocationEditor(AIndex.row()); });
    connect(gridCfgLocations, &QTableView::doubleClicked, this, &TConfigForm::gridCfgLocationsDblClick);

    return ListPage(QStringLiteral("tabCfgLocations"), recCfgLocEditor, pnlCfgLocGrid, recCfgLocGridBar, lblLocCount,
                    gridCfgLocations, tabConfigPages);
}

// ---------------------------------------------------------------------------
// Shared

void TConfigForm::Confirm(const QString& AText, std::function<void()> AOnYes)
{
    // Asks without blocking: open() shows the box modal to this window and returns at once, so
    // AOnYes runs later from the event loop. Callers must capture by value what they need, since
    // their local variables are gone by then.
    auto* box = new QMessageBox(QMessageBox::Question, windowTitle(), AText, QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("dlgCfgConfirm"));
    // No is both the default and the escape button, so Enter, Esc or closing the box leaves the
    // entry alone.
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    // The question contains text the user typed. With Qt's automatic format a name holding
    // something like <b> could be shown as markup instead of as written.
    box->setTextFormat(Qt::PlainText);
    // The box frees itself once closed, so no pointer to it is kept. That deletion is deferred, so
    // the handler below can still ask it which button was clicked.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The form is the context object, which drops the connection when the form is destroyed, so
    // onYes cannot run on a form that is gone. The result code is ignored; the clicked button
    // decides.
    connect(box, &QMessageBox::finished, this, [box, onYes = std::move(AOnYes)](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes))
            onYes();
    });
    box->open();
}

// ---------------------------------------------------------------------------
// Callsigns

void TConfigForm::RefreshCallsignGrid()
{
    if (!FStorage)
        return;
    // This list and the grid model are filled together in the same order, so a row number means
    // the same entry in both. LoadCallsignEditor depends on that; sorting only one of them would
    // load the wrong entry.
    FCallsigns = FStorage->GetCallsigns();
    QVector<QStringList> cells;
    QVector<qint64> ids;
    for (const TStationCallsign& cs : FCallsigns) {
        cells << CallsignGridCells(cs);
        ids << cs.Id;
    }
    // The ids go in beside the cells, one per row, so that the double-click handler can get an
    // entry's id back from its row.
    FCallsignModel->SetRows(cells, ids);
    lblCsCount->setText(CallsignCountText(int(FCallsigns.size())));
}

// Puts the editor into its adding state, where FEditingCallsignId is 0. Call it after
// RefreshCallsignGrid when the stored entries have changed, because the check box below depends on
// the fresh list.
void TConfigForm::ClearCallsignEditor()
{
    FEditingCallsignId = 0;
    edtCsCallsign->clear();
    edtCsOperator->clear();
    edtCsNotes->clear();
    cmbCsRole->setCurrentIndex(0);
    // Chosen by position, so reordering the items of this combo changes the default licence class.
    cmbCsClass->setCurrentIndex(2);
    edtCsPower->setText(QStringLiteral("100"));
    // The first callsign is offered as the active one. After that one is saved the list holds one
    // entry, so the next new callsign starts unticked.
    chkCsActive->setChecked(FCallsigns.isEmpty());
    lblCsHeader->setText(QStringLiteral("ADD STATION / TACTICAL CALLSIGN"));
    btnCsSave->setText(QStringLiteral("Save Callsign"));
    // Delete and Set Active work on the entry being edited, and with id 0 there is none.
    btnCsDelete->setEnabled(false);
    btnCsSetActive->setEnabled(false);
}

void TConfigForm::LoadCallsignEditor(int ARow)
{
    // Covers an invalid index, whose row is -1, and the double-click handler's request for row 0
    // when the list is empty. The editor then keeps its contents.
    if (ARow < 0 || ARow >= FCallsigns.size())
        return;
    const TStationCallsign& cs = FCallsigns.at(ARow);
    // From here on Save updates this entry instead of adding one, until ClearCallsignEditor sets
    // the id back to 0.
    FEditingCallsignId = cs.Id;
    edtCsCallsign->setText(cs.Callsign);
    SelectComboItemByText(cmbCsRole, cs.RoleLabel);
    edtCsOperator->setText(cs.OperatorCallsign);
    SelectComboItemByText(cmbCsClass, cs.LicenseClass);
    edtCsPower->setText(cs.DefaultPowerWatts);
    edtCsNotes->setText(cs.Notes);
    chkCsActive->setChecked(cs.IsActive);
    lblCsHeader->setText(QStringLiteral("EDITING CALLSIGN: %1").arg(cs.Callsign));
    btnCsSave->setText(QStringLiteral("Update Callsign"));
    btnCsDelete->setEnabled(true);
    // An entry that is already active has nothing to switch, so the button stays off for it.
    btnCsSetActive->setEnabled(!cs.IsActive);
}

void TConfigForm::btnCsSaveClick()
{
    if (!FStorage)
        return;
    TStationCallsign cs;
    // Adding and updating share this path: the id is 0 for a new callsign, or that of the entry
    // loaded from the grid.
    cs.Id = FEditingCallsignId;
    // Normalised before the empty check, so the test sees the text that would be stored; q9xyz/p
    // becomes Q9XYZ/P.
    cs.Callsign = UpperAscii(TrimLow(edtCsCallsign->text()));
    if (cs.Callsign.isEmpty()) {
        SetStatus(Model::Theme::skWarning, QStringLiteral("MISSING CALLSIGN"),
                  QStringLiteral("Enter a station or tactical callsign before saving."));
        return;
    }
    cs.RoleLabel = TrimLow(cmbCsRole->currentText());
    cs.OperatorCallsign = UpperAscii(TrimLow(edtCsOperator->text()));
    cs.LicenseClass = TrimLow(cmbCsClass->currentText());
    cs.DefaultPowerWatts = TrimLow(edtCsPower->text());
    cs.Notes = TrimLow(edtCsNotes->text());
    cs.IsActive = chkCsActive->isChecked();
    // Saving and re-reading count as one step. If it fails, the editor keeps its text and id, so
    // the user can correct the entry and press Save again.
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] {
            FStorage->SaveCallsign(cs);
            RefreshCallsignGrid();
        }))
        return;
    // Comes after the refresh, because it looks at FCallsigns to set the active box. The message
    // below uses cs, as the edits are empty by now.
    ClearCallsignEditor();
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("CALLSIGN SAVED"),
              QStringLiteral("Saved callsign %1 (%2).").arg(cs.Callsign, cs.RoleLabel));
}

void TConfigForm::btnCsSetActiveClick()
{
    // Without a loaded entry there is no id to activate.
    if (!FStorage || FEditingCallsignId <= 0)
        return;
    if (!Guarded(QStringLiteral("SAVE FAILED"), [this] {
            FStorage->SetActiveCallsign(FEditingCallsignId);
            RefreshCallsignGrid();
        }))
        return;
    // The entry stays loaded, so the check box and button are brought into line by hand. Reloading
    // the row would throw away edits not saved yet.
    chkCsActive->setChecked(true);
    btnCsSetActive->setEnabled(false);
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("ACTIVE CALLSIGN"),
              QStringLiteral("%1 is now the active transmitting callsign.").arg(edtCsCallsign->text()));
}

void TConfigForm::gridCfgCallsignsDblClick(const QModelIndex& AIndex)
{
    // Read before the refresh below, which replaces the model's rows; afterwards the same row
    // number may belong to another entry.
    const std::int64_t id = FCallsignModel->IdOfRow(AIndex.row());
    if (!FStorage || id <= 0)
        return;
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] {
            FStorage->SetActiveCallsign(id);
            RefreshCallsignGrid();
        }))
        return;
    // Loads the first row, not the one clicked. This relies on GetCallsigns returning the active
    // entry first: double-clicking row 3 is expected to bring that entry to row 0.
    LoadCallsignEditor(0);
    Notify();
    // The name comes from the refreshed list; the empty check is needed because first() must not
    // be called on an empty list.
    SetStatus(Model::Theme::skSuccess, QStringLiteral("ACTIVE CALLSIGN"),
              QStringLiteral("%1 set as Active TX Callsign.")
                  .arg(FCallsigns.isEmpty() ? QString() : FCallsigns.first().Callsign));
}

void TConfigForm::btnCsDeleteClick()
{
    if (!FStorage || FEditingCallsignId <= 0)
        return;
    // The id and text are copied now because the answer arrives after this method has returned,
    // and the question, the deletion and the final message must all name the same entry.
    const std::int64_t id = FEditingCallsignId;
    const QString callsign = edtCsCallsign->text();
    Confirm(QStringLiteral("Remove configured callsign %1?").arg(callsign), [this, id, callsign] {
        // The store is checked again because this runs later, when the user answers. The inner
        // lambda may capture by reference, as Guarded has finished with it before the outer one
        // goes on.
        if (!FStorage || !Guarded(QStringLiteral("DELETE FAILED"), [&] {
                FStorage->DeleteCallsign(id);
                RefreshCallsignGrid();
            }))
            return;
        // The editor still shows the deleted entry and its id; clearing it keeps a later Save from
        // using that id. Once the last callsign is gone, the active box comes up ticked.
        ClearCallsignEditor();
        Notify();
        SetStatus(Model::Theme::skWarning, QStringLiteral("REMOVED"),
                  QStringLiteral("Removed callsign %1.").arg(callsign));
    });
}

// ---------------------------------------------------------------------------
// Locations

void TConfigForm::RefreshLocationGrid()
{
    if (!FStorage)
        return;
    // As with the callsigns, list and grid rows must stay in the same order, since
    // LoadLocationEditor picks the entry by row number. The DXCC code kept on save is also looked
    // up in this list.
    FLocations = FStorage->GetLocations();
    QVector<QStringList> cells;
    QVector<qint64> ids;
    for (const TTransmitLocation& l : FLocations) {
        cells << LocationGridCells(l);
        ids << l.Id;
    }
    FLocationModel->SetRows(cells, ids);
    lblLocCount->setText(LocationCountText(int(FLocations.size())));
}

void TConfigForm::ClearLocationEditor()
{
    FEditingLocationId = 0;
    // The country edit is left out of this loop because it gets a default text below. A new edit
    // on this page must be added here, or its old text would carry over into the next new
    // location.
    for (QLineEdit* e : {edtLocName, edtLocGrid, edtLocLat, edtLocLon, edtLocCity, edtLocState, edtLocCounty,
                         edtLocElev, edtLocCQ, edtLocITU, edtLocRef, edtLocRig, edtLocAntenna, edtLocNotes})
        e->clear();
    edtLocCountry->setText(QStringLiteral("United States"));
    cmbLocType->setCurrentIndex(0);
    cmbLocSig->setCurrentIndex(0);
    // Ticked only while no location is stored, so the first one is offered as active; this needs
    // FLocations to be up to date.
    chkLocActive->setChecked(FLocations.isEmpty());
    lblLocHeader->setText(QStringLiteral("ADD TRANSMIT LOCATION / OPERATING QTH"));
    btnLocSave->setText(QStringLiteral("Save Location"));
    btnLocDelete->setEnabled(false);
    btnLocSetActive->setEnabled(false);
}

void TConfigForm::LoadLocationEditor(int ARow)
{
    if (ARow < 0 || ARow >= FLocations.size())
        return;
    const TTransmitLocation& l = FLocations.at(ARow);
    FEditingLocationId = l.Id;
    edtLocName->setText(l.Name);
    SelectComboItemByText(cmbLocType, l.LocationType);
    edtLocGrid->setText(l.GridSquare);
    // The stored coordinates are numbers; the conversion to edit texts is left to LocatorSync,
    // which also works on these texts when the user presses the sync button.
    const Model::LocatorSync::TCoordinateTexts coords =
        Model::LocatorSync::CoordinateEditTexts(l.Latitude, l.Longitude);
    edtLocLat->setText(coords.Latitude);
    edtLocLon->setText(coords.Longitude);
    edtLocCity->setText(l.City);
    edtLocState->setText(l.StateProvince);
    edtLocCounty->setText(l.County);
    edtLocCountry->setText(l.Country);
    edtLocElev->setText(Model::LocatorSync::ElevationEditText(l.ElevationMeters));
    edtLocCQ->setText(l.CQZone);
    edtLocITU->setText(l.ITUZone);
    // A location without an award program shows item 0. Saving passes the item's index along with
    // its text to ActivitySigFromItem, so item 0 has to remain the entry for no program.
    if (TrimLow(l.ActivitySig).isEmpty())
        cmbLocSig->setCurrentIndex(0);
    else
        SelectComboItemByText(cmbLocSig, l.ActivitySig);
    edtLocRef->setText(l.ActivityRef);
    edtLocRig->setText(l.RigOverride);
    edtLocAntenna->setText(l.AntennaOverride);
    edtLocNotes->setText(l.Notes);
    chkLocActive->setChecked(l.IsActive);
    lblLocHeader->setText(QStringLiteral("EDITING TRANSMIT LOCATION: %1").arg(l.Name));
    btnLocSave->setText(QStringLiteral("Update Location"));
    btnLocDelete->setEnabled(true);
    btnLocSetActive->setEnabled(!l.IsActive);
}

void TConfigForm::btnLocSaveClick()
{
    if (!FStorage)
        return;
    // Starts from an empty record, not the stored one, so a field not filled below reaches the
    // store with its default value. A stored field without a control here has to be carried over
    // like the DXCC code.
    TTransmitLocation l;
    l.Id = FEditingLocationId;
    l.Name = TrimLow(edtLocName->text());
    // The name is the one field that must be filled in; the others may be left blank.
    if (l.Name.isEmpty()) {
        SetStatus(Model::Theme::skWarning, QStringLiteral("NAME REQUIRED"),
                  QStringLiteral("Enter a Location Name (e.g. Home Quill, POTA US-0123) before saving."));
        return;
    }
    using Model::LocatorSync::NumberOrZero;
    l.LocationType = TrimLow(cmbLocType->currentText());
    l.GridSquare = TrimLow(edtLocGrid->text());
    l.Latitude = NumberOrZero(edtLocLat->text());
    l.Longitude = NumberOrZero(edtLocLon->text());
    l.ElevationMeters = NumberOrZero(edtLocElev->text());
    // Must follow the reading of the grid and both coordinates and precede the save, since it
    // completes these three values in place. The success message therefore shows the grid as
    // stored, which may differ from the typed one.
    Model::LocatorSync::CompleteOnSave(l.GridSquare, l.Latitude, l.Longitude);
    l.City = TrimLow(edtLocCity->text());
    l.StateProvince = TrimLow(edtLocState->text());
    l.County = TrimLow(edtLocCounty->text());
    l.Country = TrimLow(edtLocCountry->text());
    l.CQZone = TrimLow(edtLocCQ->text());
    l.ITUZone = TrimLow(edtLocITU->text());
    l.ActivitySig = ActivitySigFromItem(cmbLocSig->currentIndex(), cmbLocSig->currentText());
    // References are kept in capitals: us-0123 is stored as US-0123.
    l.ActivityRef = UpperAscii(TrimLow(edtLocRef->text()));
    l.RigOverride = TrimLow(edtLocRig->text());
    l.AntennaOverride = TrimLow(edtLocAntenna->text());
    l.Notes = TrimLow(edtLocNotes->text());
    l.IsActive = chkLocActive->isChecked();
    // The editor has no field for the DXCC code: an update keeps the stored one
    // (an auto-filled home location has it from the lookup).
    for (const TTransmitLocation& stored : FLocations)
        if (l.Id > 0 && stored.Id == l.Id)
            l.DXCCCode = stored.DXCCCode;
    // On failure the method stops here with the editor untouched, so a long form does not have to
    // be typed again.
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] {
            FStorage->SaveLocation(l);
            RefreshLocationGrid();
        }))
        return;
    // Also sets the editing id back to 0, so pressing Save again adds a new location instead of
    // changing this one.
    ClearLocationEditor();
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("LOCATION SAVED"),
              QStringLiteral("Saved transmit location \"%1\" (%2).").arg(l.Name, l.GridSquare));
}

void TConfigForm::btnLocSetActiveClick()
{
    if (!FStorage || FEditingLocationId <= 0)
        return;
    if (!Guarded(QStringLiteral("SAVE FAILED"), [this] {
            FStorage->SetActiveLocation(FEditingLocationId);
            RefreshLocationGrid();
        }))
        return;
    // Only these two controls change, so other edits still waiting for Save stay in the editor.
    chkLocActive->setChecked(true);
    btnLocSetActive->setEnabled(false);
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("ACTIVE TX LOCATION"),
              QStringLiteral("\"%1\" is now the active transmit location.").arg(edtLocName->text()));
}

void TConfigForm::gridCfgLocationsDblClick(const QModelIndex& AIndex)
{
    // The id has to be taken before the refresh replaces the rows. An id of 0 or less is treated
    // as no entry.
    const std::int64_t id = FLocationModel->IdOfRow(AIndex.row());
    if (!FStorage || id <= 0)
        return;
    if (!Guarded(QStringLiteral("SAVE FAILED"), [&] {
            FStorage->SetActiveLocation(id);
            RefreshLocationGrid();
        }))
        return;
    // Expects GetLocations to list the active location first; if that order changed, the editor
    // and the message below would show a different entry from the one activated.
    LoadLocationEditor(0);
    Notify();
    SetStatus(Model::Theme::skSuccess, QStringLiteral("ACTIVE TX LOCATION"),
              QStringLiteral("\"%1\" set as Active TX Location.")
                  .arg(FLocations.isEmpty() ? QString() : FLocations.first().Name));
}

void TConfigForm::btnLocDeleteClick()
{
    if (!FStorage || FEditingLocationId <= 0)
        return;
    // Copied for the same reason as in btnCsDeleteClick: the confirmation is answered after this
    // method has ended.
    const std::int64_t id = FEditingLocationId;
    const QString name = edtLocName->text();
    Confirm(QStringLiteral("Delete transmit location \"%1\"?").arg(name), [this, id, name] {
        if (!FStorage || !Guarded(QStringLiteral("DELETE FAILED"), [&] {
                FStorage->DeleteLocation(id);
                RefreshLocationGrid();
            }))
            return;
        // Runs only after a successful delete and refresh; when the delete fails, the location
        // stays loaded in the editor.
        ClearLocationEditor();
        Notify();
        SetStatus(Model::Theme::skWarning, QStringLiteral("LOCATION REMOVED"),
                  QStringLiteral("Removed transmit location \"%1\".").arg(name));
    });
}

// Needs no store, as it reads and writes the editor alone. All three edits are replaced by the
// result, and the result also brings the kind, badge and text of the status message, so success
// and problems take the same path.
void TConfigForm::btnLocSyncCoordsClick()
{
    const Model::LocatorSync::TSyncResult r =
        Model::LocatorSync::SyncGridAndCoords(edtLocGrid->text(), edtLocLat->text(), edtLocLon->text());
    edtLocGrid->setText(r.Grid);
    edtLocLat->setText(r.Latitude);
    edtLocLon->setText(r.Longitude);
    SetStatus(r.Kind, r.Badge, r.Text);
}
