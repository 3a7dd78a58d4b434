// The controls of the two built-in tabs belong to the main window, their
// behaviour to the tab controllers. The Contact Log tab's entry card and the rig
// tab's quick-entry card forward each event to their contact-log controller (the
// forwarder tables below); the rig tab's own controls are bound by the rig-tab
// controller itself (BindControlEvents; "+ Save Mem" raises its OnSaveVfoMemory),
// except the few whose events route between parts, which are bound here. The rig tab's three splitters resize the
// cards beside them and store the operator's proportions.
//
// Every forwarder looks its controller up when the event comes and does nothing
// without one (during creation, after it is freed, or before it exists).
#include "Model.Numbers.h"
#include "Model.Routing.h"
#include "Storage.BandActivity.h"
#include "View.Main.h"
#include "View.Modes.h"
#include "View.RigControl.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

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

// Runs a function for the events of one watched object.
class TEventHook : public QObject
{
public:
    // Listed in AHooks, so the window can remove its hooks before the members they
    // reach are gone: child widgets still get events while ~QWidget deletes them.
    TEventHook(QObject* AWatched, std::vector<QPointer<QObject>>& AHooks, std::function<bool(QEvent*)> AFn)
        : QObject(AWatched), FFn(std::move(AFn))
    {
        AWatched->installEventFilter(this);
        AHooks.emplace_back(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        return AWatched == parent() && FFn(AEvent);
    }

private:
    std::function<bool(QEvent*)> FFn;
};

} // namespace

// ---- the controls each contact-log controller drives

TContactLogControls TMainForm::BuildLogControls(bool ACompact) const
{
    const auto find = [this](const char* AName, auto* ATag) {
        using T = std::remove_pointer_t<decltype(ATag)>;
        if (!AName)
            return static_cast<T*>(nullptr);
        QWidget* w = FindLayoutControl(AName);
        return qobject_cast<T*>(w ? w : findChild<QWidget*>(QString::fromLatin1(AName)));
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

TContactLogControls TMainForm::BuildContactLogControls() const
{
    return BuildLogControls(false);
}

TContactLogControls TMainForm::BuildRigQuickLogControls() const
{
    return BuildLogControls(true);
}

// ---- binding

void TMainForm::InstallTabForwarders()
{
    for (const TLogForwarder& f : KLogForwarders) {
        QWidget* control = FindLayoutControl(f.Control);
        if (!control)
            continue; // the logbook's list card arrives with the logbook
        const TLogTarget target = f.Target;
        const auto controller = [this, target] { return target == ltLogbook ? FContactLog : FRigQuickLog; };
        const auto run = [controller, op = f.Operation] {
            Contained("log forwarder", [&] {
                if (IContactLogController* c = controller())
                    (c->*op)();
            });
        };
        switch (f.Event) {
        case feClick:
            if (auto* b = qobject_cast<QPushButton*>(control))
                connect(b, &QPushButton::clicked, this, run);
            break;
        case feChangeTracking:
            if (auto* e = qobject_cast<QLineEdit*>(control))
                connect(e, &QLineEdit::textEdited, this, run);
            break;
        case feItemSelected:
            if (auto* cmb = qobject_cast<QComboBox*>(control))
                connect(cmb, &QComboBox::activated, this, run);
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
                Contained("log key", [&] {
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
                connect(grid, &QTableView::clicked, this, [controller](const QModelIndex& AIndex) {
                    Contained("log grid", [&] {
                        if (IContactLogController* c = controller())
                            c->HandleGridCellClick(AIndex.column(), AIndex.row());
                    });
                });
            break;
        }
    }

    // The rig tab's controls whose events route between parts.
    if (auto* b = LayoutControl<QPushButton>("btnVfoSelfSpot"))
        connect(b, &QPushButton::clicked, this, [this] { Contained("self-spot", [this] { btnVfoSelfSpotClick(); }); });
    // "+ Save Mem" reaches the main window through the rig tab's OnSaveVfoMemory.
    // The band-activity card's refresh button goes to the band-activity
    // controller's HandleRefreshClick once it exists.

    for (const char* name : {"splitterRigTopLeft", "splitterRigTopRight", "splitterRigPan"})
        if (QWidget* splitter = FindLayoutControl(name))
            new TEventHook(splitter, FLifecycle.EventHooks(), [this, splitter](QEvent* AEvent) {
                bool handled = false;
                Contained("splitter", [&] { handled = HandleSplitterMouse(splitter, AEvent); });
                return handled;
            });
}

// ---- routing handlers of the rig tab

void TMainForm::btnVfoSelfSpotClick()
{
    OpenSelfSpotWindow();
}

void TMainForm::HandleLogPullRigRequest(IContactLogController* ASender)
{
    if (ASender && (ASender == FContactLog || ASender == FRigQuickLog))
        PullRigTelemetryIntoLog(ASender);
}

void TMainForm::PullRigTelemetryIntoLog(IContactLogController* AController)
{
    if (!AController || !FRigControl || AController->IsEditingRecord())
        return;
    double khz = 0;
    QString band, mode, power;
    if (FRigControl->TryGetConnectedLogTelemetry(khz, band, mode, power))
        AController->ApplyRigTelemetry(khz, band, mode, power);
}

void TMainForm::HandleRigSendToLog(double AFreqKHz, const QString& ABand, const QString& AMode,
                                   const QString& APowerWatts)
{
    for (IContactLogController* c : {FRigQuickLog, FContactLog})
        if (c && !c->IsEditingRecord())
            c->ApplyRigTelemetry(AFreqKHz, ABand, AMode, APowerWatts);
    if (tabMainTools && tabMainTools->count() > 1)
        tabMainTools->setCurrentIndex(1);
}

void TMainForm::HandleRigTelemetryChanged(double AFreqKHz, const QString& ABand, const QString& AMode,
                                          const QString& APowerWatts)
{
    if (FRigQuickLog)
        FRigQuickLog->SyncLiveFromRigIfIdle(AFreqKHz, ABand, AMode, APowerWatts);
    if (FModesForm)
        FModesForm->UpdateRigTelemetry(FRigControl && FRigControl->IsRigConnected(), AFreqKHz, ABand, AMode,
                                       APowerWatts);
}

// ---- splitters

bool TMainForm::HandleSplitterMouse(QWidget* ASplitter, QEvent* AEvent)
{
    const bool vertical = ASplitter->objectName() == QLatin1String("splitterRigPan");
    const auto grab = [this](std::initializer_list<const char*> ANames) {
        std::vector<std::pair<QPointer<QWidget>, QRect>> out;
        for (const char* n : ANames)
            if (QWidget* w = FindLayoutControl(n))
                out.emplace_back(w, w->geometry());
        return out;
    };
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(AEvent);
        if (e->button() != Qt::LeftButton)
            return false;
        FSplitterDrag = {};
        FSplitterDrag.Splitter = ASplitter;
        FSplitterDrag.StartPos = e->globalPosition().toPoint();
        const QString name = ASplitter->objectName();
        if (name == QLatin1String("splitterRigTopLeft"))
            FSplitterDrag.Widgets = grab({"pnlRigGlassDisplay", "splitterRigTopLeft", "pnlRigLogCard"});
        else if (name == QLatin1String("splitterRigTopRight"))
            FSplitterDrag.Widgets = grab({"pnlRigLogCard", "splitterRigTopRight", "pnlRigKeypad"});
        else
            FSplitterDrag.Widgets =
                grab({"pnlRigPanadapterCard", "splitterRigPan", "pnlRigMetersCard", "lytRigBottomDeck", "pnlPanCanvas"});
        return true;
    }
    case QEvent::MouseMove: {
        if (FSplitterDrag.Splitter != ASplitter || FSplitterDrag.Widgets.size() < 3)
            return false;
        auto* e = static_cast<QMouseEvent*>(AEvent);
        const QPoint d = e->globalPosition().toPoint() - FSplitterDrag.StartPos;
        auto& w = FSplitterDrag.Widgets;
        // Neither neighbour shrinks below the splitter's minimum.
        constexpr int KMinSize = 30;
        if (!vertical) {
            const QRect l = w[0].second, s = w[1].second, r = w[2].second;
            const int dx = std::clamp(d.x(), KMinSize - l.width(), std::max(KMinSize - l.width(), r.width() - KMinSize));
            if (w[0].first)
                w[0].first->setGeometry(l.adjusted(0, 0, dx, 0));
            if (w[1].first)
                w[1].first->setGeometry(s.translated(dx, 0));
            if (w[2].first)
                w[2].first->setGeometry(r.adjusted(dx, 0, 0, 0));
        } else {
            // The card grows or shrinks; the rows below it follow, the bottom deck
            // taking up the difference.
            const QRect card = w[0].second;
            const int dy = std::max(d.y(), KMinSize - card.height());
            if (w[0].first)
                w[0].first->setGeometry(card.adjusted(0, 0, 0, dy));
            for (std::size_t i = 1; i < w.size(); ++i) {
                if (!w[i].first)
                    continue;
                const QString n = w[i].first->objectName();
                const QRect g = w[i].second;
                if (n == QLatin1String("lytRigBottomDeck"))
                    w[i].first->setGeometry(g.adjusted(0, dy, 0, 0));
                else if (n == QLatin1String("pnlPanCanvas"))
                    w[i].first->setGeometry(g.adjusted(0, 0, 0, dy));
                else
                    w[i].first->setGeometry(g.translated(0, dy));
            }
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (FSplitterDrag.Splitter != ASplitter)
            return false;
        FSplitterDrag = {};
        if (vertical)
            HandlePanSplitterMoved();
        else
            splitterRigTopMoved();
        return true;
    }
    default:
        return false;
    }
}

void TMainForm::splitterRigTopMoved()
{
    QWidget* deck = FindLayoutControl("lytRigTopDeck");
    if (FInResponsiveLayout || !deck)
        return;
    const auto widthOf = [this](const char* AName) {
        const QWidget* w = FindLayoutControl(AName);
        return w ? double(w->width()) : 0.0;
    };
    // The cards keep the widths the drag gave them; the next whole-window layout
    // applies the clamped proportions.
    const Model::Routing::TTopDeckRatios r =
        Model::Routing::TopDeckRatios(deck->width(), widthOf("pnlRigGlassDisplay"), widthOf("pnlRigKeypad"));
    FUiState.SetTopRatios(float(r.TopLeft), float(r.TopRight));
    // Lays out the cards' controls for their new widths and repaints them.
    pnlRigDeckCardResize(FindLayoutControl("pnlRigLogCard"));
    if (FSettingsStorage)
        FSettingsStorage->SaveSettingsBatch({
            {QStringLiteral("rig_split_tl"), Model::Numbers::FormatFixed(r.TopLeft, 4)},
            {QStringLiteral("rig_split_tr"), Model::Numbers::FormatFixed(r.TopRight, 4)},
        });
}

void TMainForm::HandlePanSplitterMoved()
{
    QWidget* card = FindLayoutControl("pnlRigPanadapterCard");
    if (FInResponsiveLayout || !card || (FRigControl && FRigControl->IsPanExpanded()))
        return;
    double banner = 0;
    if (QWidget* b = FindLayoutControl("recStationWarnBanner"); b && b->isVisibleTo(this))
        banner = b->height();
    const double cardHeight = card->height();
    const double ratio = Model::Routing::PanHeightRatio(height(), banner, cardHeight);
    FUiState.SetPanHeightRatio(float(ratio));
    // The splitter stores the full card height (the layout stores it less the
    // adapter strip).
    if (FRigControl)
        FRigControl->SetSavedPanHeight(cardHeight);
    for (const char* name : {"pnlPanCanvas", "pnlRigMetersCard"})
        if (QWidget* w = FindLayoutControl(name))
            w->update();
    if (FSettingsStorage)
        FSettingsStorage->SaveSettingsBatch({
            {QStringLiteral("rig_pan_h_ratio"), Model::Numbers::FormatFixed(ratio, 4)},
            {QStringLiteral("sdrplay_saved_h"), Model::Numbers::FormatFixed(cardHeight, 1)},
        });
}
