// The controls of the two contact logs belong to the main window, their
// behaviour to the contact-log controllers. The Contact Log tab's entry card and
// the rig tab's quick-entry card forward each event to their contact-log
// controller (the forwarder table below).
//
// Every forwarder looks its controller up when the event comes and does nothing
// without one (during creation, after it is freed, or before it exists).
#include "View.Main.LogbookPart.h"

#include "View.Main.EventHook.h"
#include "View.Main.Lifecycle.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

using Model::ContactLogSeams::IContactLogController;
using Model::ContactLogSeams::TContactLogControls;

namespace {

// What a forwarder listens to.
enum TForwardedEvent
{
    feClick,          // button click
    feChangeTracking, // the operator edits the text
    feItemSelected,   // the operator picks an item (text and index ignored)
    feKeyDown,        // key press; the controller may swallow the key
    feExit,           // focus leaves the control
    feCellClick,      // grid cell click (column, row)
};

// Which of the two contact-log controllers a forwarder reaches.
enum TLogTarget
{
    ltLogbook,
    ltQuickLog,
};

struct TLogForwarder
{
    const char* Control;
    TForwardedEvent Event;
    TLogTarget Target;
    // The operation for the events without arguments.
    void (IContactLogController::*Operation)();
};

// Contact Log tab, then the rig tab's quick-entry card (the same operations).
const TLogForwarder KLogForwarders[] = {
    {"edtLogCallsign", feKeyDown, ltLogbook, nullptr}, // HandleCallsignKeyDown (Key)
    {"edtLogCallsign", feExit, ltLogbook, &IContactLogController::HandleCallsignExit},
    {"btnLogLookup", feClick, ltLogbook, &IContactLogController::HandleLookupClick},
    {"btnLogNowUtc", feClick, ltLogbook, &IContactLogController::HandleNowUtcClick},
    {"edtLogFreq", feChangeTracking, ltLogbook, &IContactLogController::HandleFreqChanged},
    {"cmbLogMode", feItemSelected, ltLogbook, &IContactLogController::HandleModeChanged},
    {"btnLogPullRig", feClick, ltLogbook, &IContactLogController::HandlePullFromRigClick},
    {"btnLogSave", feClick, ltLogbook, &IContactLogController::HandleSaveClick},
    {"btnLogNew", feClick, ltLogbook, &IContactLogController::HandleNewClick},
    {"btnLogDelete", feClick, ltLogbook, &IContactLogController::HandleDeleteClick},
    {"edtLogSearch", feChangeTracking, ltLogbook, &IContactLogController::HandleSearchChanged},
    {"btnLogExportAdif", feClick, ltLogbook, &IContactLogController::HandleExportAdifClick},
    {"gridContactLog", feCellClick, ltLogbook, nullptr}, // HandleGridCellClick (column, row)
    // The grid's cell layout, cell drawing and in-place editor events go to the
    // logbook's grid delegate, which the logbook brings with its grid.

    {"edtRigLogCallsign", feKeyDown, ltQuickLog, nullptr},
    {"edtRigLogCallsign", feExit, ltQuickLog, &IContactLogController::HandleCallsignExit},
    {"btnRigLogLookup", feClick, ltQuickLog, &IContactLogController::HandleLookupClick},
    {"btnRigLogNow", feClick, ltQuickLog, &IContactLogController::HandleNowUtcClick},
    {"edtRigLogFreq", feChangeTracking, ltQuickLog, &IContactLogController::HandleFreqChanged},
    {"cmbRigLogMode", feItemSelected, ltQuickLog, &IContactLogController::HandleModeChanged},
    {"btnRigLogPullRig", feClick, ltQuickLog, &IContactLogController::HandlePullFromRigClick},
    {"btnRigLogSave", feClick, ltQuickLog, &IContactLogController::HandleSaveClick},
    {"btnRigLogNew", feClick, ltQuickLog, &IContactLogController::HandleNewClick},
    {"btnRigLogDelete", feClick, ltQuickLog, &IContactLogController::HandleDeleteClick},
};

} // namespace

// ---- the controls each contact-log controller drives

QWidget* TMainLogbookPart::FindLayoutControl(const char* AName) const
{
    return FLinks.FindLayoutControl ? FLinks.FindLayoutControl(AName) : nullptr;
}

TContactLogControls TMainLogbookPart::BuildLogControls(bool ACompact) const
{
    const auto find = [this](const char* AName, auto* ATag) {
        using T = std::remove_pointer_t<decltype(ATag)>;
        if (!AName)
            return static_cast<T*>(nullptr);
        QWidget* w = FindLayoutControl(AName);
        return qobject_cast<T*>(w ? w : FWindow.findChild<QWidget*>(QString::fromLatin1(AName)));
    };
    // Each row: the field, its type, the Contact Log tab's control and the quick
    // entry's (null: the quick entry has none).
    TContactLogControls c;
#define QH_LOG_FIELD(F, T, L, Q) c.F = find(ACompact ? Q : L, static_cast<T*>(nullptr))
    QH_LOG_FIELD(RecEntryCard, QWidget, "recLogEntryCard", "pnlRigLogCard");
    QH_LOG_FIELD(LblEntryTitle, QLabel, "lblLogEntryTitle", "lblRigLogTitle");
    QH_LOG_FIELD(LblCallsign, QLabel, "lblLogCallsign", "lblRigLogCallsign");
    QH_LOG_FIELD(EdtCallsign, QLineEdit, "edtLogCallsign", "edtRigLogCallsign");
    QH_LOG_FIELD(BtnLookup, QPushButton, "btnLogLookup", "btnRigLogLookup");
    QH_LOG_FIELD(AniLoading, QWidget, "aniLogLoading", "aniRigLogLoading");
    QH_LOG_FIELD(LblUtcTime, QLabel, "lblLogUtcTime", "lblRigLogUtc");
    QH_LOG_FIELD(EdtUtcTime, QLineEdit, "edtLogUtcTime", "edtRigLogUtc");
    QH_LOG_FIELD(BtnNowUtc, QPushButton, "btnLogNowUtc", "btnRigLogNow");
    QH_LOG_FIELD(LblFreq, QLabel, "lblLogFreq", "lblRigLogFreq");
    QH_LOG_FIELD(EdtFreq, QLineEdit, "edtLogFreq", "edtRigLogFreq");
    QH_LOG_FIELD(LblBand, QLabel, "lblLogBand", "lblRigLogBand");
    QH_LOG_FIELD(CmbBand, QComboBox, "cmbLogBand", "cmbRigLogBand");
    QH_LOG_FIELD(LblMode, QLabel, "lblLogMode", "lblRigLogMode");
    QH_LOG_FIELD(CmbMode, QComboBox, "cmbLogMode", "cmbRigLogMode");
    QH_LOG_FIELD(LblRstSent, QLabel, "lblLogRstSent", "lblRigLogRstS");
    QH_LOG_FIELD(EdtRstSent, QLineEdit, "edtLogRstSent", "edtRigLogRstS");
    QH_LOG_FIELD(LblRstRcvd, QLabel, "lblLogRstRcvd", "lblRigLogRstR");
    QH_LOG_FIELD(EdtRstRcvd, QLineEdit, "edtLogRstRcvd", "edtRigLogRstR");
    QH_LOG_FIELD(LblPower, QLabel, "lblLogPower", "lblRigLogPower");
    QH_LOG_FIELD(EdtPower, QLineEdit, "edtLogPower", "edtRigLogPower");
    QH_LOG_FIELD(LblName, QLabel, "lblLogName", "lblRigLogName");
    QH_LOG_FIELD(EdtName, QLineEdit, "edtLogName", "edtRigLogName");
    QH_LOG_FIELD(LblLocation, QLabel, "lblLogLocation", "lblRigLogLocation");
    QH_LOG_FIELD(EdtLocation, QLineEdit, "edtLogLocation", "edtRigLogLocation");
    QH_LOG_FIELD(LblCountry, QLabel, "lblLogCountry", "lblRigLogCountry");
    QH_LOG_FIELD(EdtCountry, QLineEdit, "edtLogCountry", "edtRigLogCountry");
    QH_LOG_FIELD(LblGrid, QLabel, "lblLogGrid", "lblRigLogGrid");
    QH_LOG_FIELD(EdtGrid, QLineEdit, "edtLogGrid", "edtRigLogGrid");
    QH_LOG_FIELD(LblActivityRef, QLabel, "lblLogActivityRef", "lblRigLogRef");
    QH_LOG_FIELD(EdtActivityRef, QLineEdit, "edtLogActivityRef", "edtRigLogRef");
    QH_LOG_FIELD(LblNotes, QLabel, "lblLogNotes", "lblRigLogNotes");
    QH_LOG_FIELD(EdtNotes, QLineEdit, "edtLogNotes", "edtRigLogNotes");
    QH_LOG_FIELD(BtnPullRig, QPushButton, "btnLogPullRig", "btnRigLogPullRig");
    QH_LOG_FIELD(BtnSave, QPushButton, "btnLogSave", "btnRigLogSave");
    QH_LOG_FIELD(BtnNew, QPushButton, "btnLogNew", "btnRigLogNew");
    QH_LOG_FIELD(BtnDelete, QPushButton, "btnLogDelete", "btnRigLogDelete");
    QH_LOG_FIELD(RecStatusBar, QWidget, "recLogStatus", "recRigLogStatus");
    QH_LOG_FIELD(LblStatusBadge, QLabel, "lblLogStatusBadge", "lblRigLogStatusBadge");
    QH_LOG_FIELD(LblStatusDetail, QLabel, "lblLogStatusDetail", "lblRigLogStatusDetail");
    // The quick entry has no list.
    QH_LOG_FIELD(PnlGridCard, QWidget, "pnlLogGridCard", nullptr);
    QH_LOG_FIELD(RecGridToolbar, QWidget, "recLogGridToolbar", nullptr);
    QH_LOG_FIELD(LblLogCount, QLabel, "lblLogCount", nullptr);
    QH_LOG_FIELD(EdtSearch, QLineEdit, "edtLogSearch", nullptr);
    QH_LOG_FIELD(BtnExportAdif, QPushButton, "btnLogExportAdif", nullptr);
    QH_LOG_FIELD(Grid, QTableView, "gridContactLog", nullptr);
#undef QH_LOG_FIELD
    c.CompactMode = ACompact;
    return c;
}

TContactLogControls TMainLogbookPart::BuildContactLogControls() const
{
    return BuildLogControls(false);
}

TContactLogControls TMainLogbookPart::BuildRigQuickLogControls() const
{
    return BuildLogControls(true);
}

QString TMainLogbookPart::QuickEntryReference() const
{
    const QLineEdit* ref = BuildRigQuickLogControls().EdtActivityRef;
    return ref ? ref->text() : QString();
}

// ---- binding

void TMainLogbookPart::InstallLogForwarders()
{
    for (const TLogForwarder& f : KLogForwarders) {
        QWidget* control = FindLayoutControl(f.Control);
        if (!control)
            continue; // the logbook's list card arrives with the logbook
        const TLogTarget target = f.Target;
        const auto controller = [this, target] { return target == ltLogbook ? FContactLog : FRigQuickLog; };
        const auto run = [controller, op = f.Operation] {
            TMainLifecycle::Contained("log forwarder", [&] {
                if (IContactLogController* c = controller())
                    (c->*op)();
            });
        };
        switch (f.Event) {
        case feClick:
            if (auto* b = qobject_cast<QPushButton*>(control))
                QObject::connect(b, &QPushButton::clicked, &FWindow, run);
            break;
        case feChangeTracking:
            if (auto* e = qobject_cast<QLineEdit*>(control))
                QObject::connect(e, &QLineEdit::textEdited, &FWindow, run);
            break;
        case feItemSelected:
            if (auto* cmb = qobject_cast<QComboBox*>(control))
                QObject::connect(cmb, &QComboBox::activated, &FWindow, run);
            break;
        case feExit:
            new TEventHook(control, FLifecycle.EventHooks(), [run](QEvent* AEvent) {
                if (AEvent->type() == QEvent::FocusOut)
                    run();
                return false;
            });
            break;
        case feKeyDown:
            new TEventHook(control, FLifecycle.EventHooks(), [controller](QEvent* AEvent) {
                if (AEvent->type() != QEvent::KeyPress)
                    return false;
                bool swallowed = false;
                TMainLifecycle::Contained("log key", [&] {
                    if (IContactLogController* c = controller()) {
                        int key = static_cast<QKeyEvent*>(AEvent)->key();
                        c->HandleCallsignKeyDown(key);
                        swallowed = key == 0;
                    }
                });
                return swallowed;
            });
            break;
        case feCellClick:
            if (auto* grid = qobject_cast<QTableView*>(control))
                QObject::connect(grid, &QTableView::clicked, &FWindow, [controller](const QModelIndex& AIndex) {
                    TMainLifecycle::Contained("log grid", [&] {
                        if (IContactLogController* c = controller())
                            c->HandleGridCellClick(AIndex.column(), AIndex.row());
                    });
                });
            break;
        }
    }
}
