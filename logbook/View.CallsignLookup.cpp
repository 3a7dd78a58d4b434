/*
 * Runs the callsign lookup window by joining the list, search and details panels to the cache, the
 * lookup service and the settings store. A button reaches a method here through the handlers set
 * in WireParts; a lookup then goes from DoLookup through the service's callback to DisplayRecord,
 * which fills the panels. FCurrentRecord and FRawJson hold what is on show, and the badges, pill,
 * details and diagnostics are rebuilt from them after a change of record or theme. The stores
 * arrive through AttachDependencies, and the stored layout is read afterwards by
 * LoadPersistedUiState. Until that has run, changes of tab or width are not written back.
 */
#include "View.CallsignLookup.h"

#include "Model.Text.h"
#include "Model.WebLink.h"
#include "Service.ConfigSeams.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.ContactLog.h"
#include "Theme.Manager.h"
#include "View.CallsignLookup.Parts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcLookupWindow, "quillhaven.logbook.lookupwindow")

namespace View::CallsignLookup {

namespace {

namespace W = Model::CallsignLookupWindow;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;
using Model::Theme::TThemePalette;

// A neutral state takes the theme's plain badge colours and its Kind is ignored; otherwise Kind
// picks the status colours.
Model::Theme::TChipColors BadgeColors(bool AIsDark, const W::TBadgeState& AState)
{
    if (!AState.Neutral)
        return Model::Theme::GetStatusColors(AIsDark, AState.Kind);
    const TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    return {pal.BadgeBackground, pal.BadgeBorder, pal.BadgeText};
}

// The frame in this window's sizes, fonts and object names.
View::ToolWindow::TFrameSpec FrameSpec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("CallsignLookupForm");
    s.Caption = QStringLiteral("Quillhaven - Callsign Lookup");
    s.Prefix = QStringLiteral("ClWin");
    s.Title = QStringLiteral("Callsign Lookup");
    s.Subtitle = QStringLiteral("US FCC ULS & International DXCC Callsign Lookup with Instant Local SQLite Cache");
    s.MinimumSize = QSize(W::KDesignWidth, W::KDesignHeight);
    s.DesignSize = QSize(W::KDesignWidth, W::KDesignHeight);
    // Q_LOGGING_CATEGORY defines a function, so this passes that function's address, which stays
    // valid for the whole run.
    s.Log = &lcLookupWindow;
    s.Look = View::ToolWindow::TFrameLook::Bars;
    s.BannerHeight = 56;
    s.BannerMargins = QMargins(16, 6, 16, 6);
    s.TitleHeight = 24;
    s.SubtitleHeight = 18;
    s.TitleSpacing = 1;
    s.PillHeight = 28;
    s.PillWidth = 230;
    s.PillPadding = 8;
    s.HelpButtonSize = QSize(34, 32);
    s.HelpAsWindow = true;
    s.FooterHeight = 40;
    s.FooterMargins = QMargins(16, 5, 16, 5);
    s.CloseButtonSize = QSize(96, 30);
    s.FooterBold = false;
    s.TitleFont = 15;
    s.SubtitleFont = 11;
    s.PillFont = 10.5;
    s.FooterFont = 11;
    s.ButtonFont = 12;
    return s;
}

} // namespace

// Runs AFn and stops its exceptions here. A std::exception is logged and put in the status bar,
// anything else is only logged. Steps AFn finished before the throw stay done, so callers order
// their work with that in mind. FSearch must exist already.
template <typename F> void TCallsignLookupForm::WithStoreErrors(const char* AWhat, F&& AFn)
{
    try {
        AFn();
    } catch (const std::exception& e) {
        qCWarning(lcLookupWindow) << AWhat << "failed:" << e.what();
        FSearch->SetStatus(Model::Theme::skError, QStringLiteral("ERROR"), QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcLookupWindow) << AWhat << "failed";
    }
}

// ---- creation

TCallsignLookupForm::TCallsignLookupForm(QWidget* AParent) : TToolWindow(FrameSpec(), AParent)
{
    // BuildBody creates the three parts during this call. WireParts, ApplyTheme and ClearDisplay
    // below use them without a null check, so the frame has to come first.
    BuildFrame({}, [this](QVBoxLayout* ABody) { BuildBody(ABody); });
    SetFooterText(QStringLiteral("Ctrl+Shift+L toggles window  |  Enter callsign & press Enter to search  |  Click "
                                 "cached callsign for instant recall"));
    WireParts();
    // Keys are seen before the focused control gets them.
    qApp->installEventFilter(this);
    ApplyTheme(IsDark());
    ClearDisplay();
}

// The splitter's parent is the body widget made in BuildBody, so deleting it takes both sides of
// the window with it while FList, FSearch and FDetails still exist. From then on the parts hold
// pointers to deleted widgets and must not be called.
TCallsignLookupForm::~TCallsignLookupForm()
{
    MarkDestroying();
    // HandleKey reads the parts' edit boxes, so the filter goes before their widgets do.
    qApp->removeEventFilter(this);
    // The parts' widgets go first, so no signal of theirs reaches a part that is gone.
    delete splitterLeft->parentWidget();
}

// The order of adding matters: the list panel becomes index 0 and the result side index 1, which
// the stretch factors, ApplySplitterSizes and the handle styling rely on. In the result column the
// search part adds its rows first, so the tabs end up below them.
void TCallsignLookupForm::BuildBody(QVBoxLayout* ABody)
{
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(12, 10, 12, 10);
    splitterLeft = new QSplitter(Qt::Horizontal, body);
    splitterLeft->setObjectName(QStringLiteral("splitterLeft"));
    // Neither side can be dragged down to nothing; the result side also keeps at least its minimum
    // width of 320.
    splitterLeft->setChildrenCollapsible(false);
    splitterLeft->setHandleWidth(8);
    FList = std::make_unique<TCacheListPart>(splitterLeft);
    splitterLeft->addWidget(FList->Panel());
    auto* result = new QWidget(splitterLeft);
    result->setObjectName(QStringLiteral("pnlResult"));
    result->setMinimumWidth(320);
    auto* col = new QVBoxLayout(result);
    col->setContentsMargins(4, 0, 0, 0);
    col->setSpacing(8);
    FSearch = std::make_unique<TLookupSearchPart>(result, col);
    FDetails = std::make_unique<TLookupDetailsPart>(result, col);
    splitterLeft->addWidget(result);
    // The list keeps its width when the window grows; the result side takes the rest.
    splitterLeft->setStretchFactor(0, 0);
    splitterLeft->setStretchFactor(1, 1);
    bodyLayout->addWidget(splitterLeft);
    ABody->addWidget(body, 1);
}

// Each handler runs its work through Guarded under a short name. The inner lambdas capture by
// reference, so they have to finish before the handler returns. The outer ones keep this, so no
// button may fire once the window is gone.
void TCallsignLookupForm::WireParts()
{
    FSearch->Handlers.Lookup = [this](bool AForce) { Guarded("lookup", [&] { DoLookup(AForce); }); };
    // A reference, as is d below: the assignments must land in the part's own Handlers, and a copy
    // would leave its buttons without effect.
    TCacheListPart::THandlers& list = FList->Handlers;
    list.FilterChanged = [this](const QString& AText) { Guarded("filter", [&] { RefreshHistoryList(AText); }); };
    list.RowClicked = [this](const QString& ACall) {
        Guarded("recall", [&] {
            // DoLookup takes its callsign from the search box, so the clicked one has to be put
            // there first. It replaces whatever was typed.
            FSearch->CallsignEdit()->setText(ACall);
            DoLookup(false);
        });
    };
    list.DeleteSelected = [this] { Guarded("delete", [&] { DeleteCached(); }); };
    list.ClearAll = [this] { Guarded("clear", [&] { ClearCache(); }); };
    TLookupDetailsPart::THandlers& d = FDetails->Handlers;
    d.TabChanged = [this](int AIndex) { Guarded("tab", [&] { DetailsTabChanged(AIndex); }); };
    d.OpenMap = [this] {
        Guarded("map", [&] {
            OpenRecordUrl(FCurrentRecord.GetMapUrl(),
                          QStringLiteral("No coordinates or location available for this license."));
        });
    };
    d.OpenRegistry = [this] { Guarded("registry", [&] { OpenRegistry(); }); };
    d.OpenQRZ = [this] {
        Guarded("qrz", [&] { OpenRecordUrl(FCurrentRecord.GetQRZUrl(), QStringLiteral("No callsign available.")); });
    };
    d.OpenCallook = [this] {
        Guarded("callook", [&] {
            OpenRecordUrl(FCurrentRecord.GetCallookWebUrl(), QStringLiteral("No callsign available."));
        });
    };
    d.CopyJson = [this] { Guarded("copy", [&] { CopyJson(); }); };
    d.OpenCacheFolder = [this] { Guarded("folder", [&] { OpenCacheFolder(); }); };
    d.RefreshStats = [this] { Guarded("stats", [&] { RefreshDiagnostics(); }); };
    // Qt emits splitterMoved for a dragged handle but not for setSizes, so ApplySplitterSizes does
    // not cause a save.
    connect(splitterLeft, &QSplitter::splitterMoved, this, [this] { Guarded("splitter", [&] { SplitterMoved(); }); });
}

// ---- references and stored layout

void TCallsignLookupForm::AttachDependencies(Storage::TCallsignCache* ACache,
                                             Service::ConfigSeams::IFCCLookupService* AService,
                                             Storage::TBandActivityStorage* ABandStorage,
                                             Storage::TContactLogStorage* AContactStorage)
{
    // Any of the four may be null: each use in this window tests its pointer first and skips the
    // work. They are kept as plain pointers, so the stores must outlive their use here.
    FCache = ACache;
    FService = AService;
    FBandStorage = ABandStorage;
    FContactStorage = AContactStorage;
    // Drops the record on show before the list and the counts are read from the new stores.
    ClearDisplay();
    RefreshHistoryList(QString());
    RefreshDiagnostics();
}

void TCallsignLookupForm::LoadPersistedUiState()
{
    if (FBandStorage) {
        WithStoreErrors("reading the layout", [&] {
            // No value from RestoredLeftWidth means the stored text is not usable, and FLeftWidth
            // keeps what it had. A setting that was never stored is read as "0".
            if (const std::optional<int> w =
                    W::RestoredLeftWidth(FBandStorage->LoadSetting(QLatin1String(W::KLeftWidthKey), QStringLiteral("0"))))
                FLeftWidth = *w;
            // Changing the tab can fire TabChanged and so StoreSetting. On the first restore
            // FUiStateRestored is still false, so the value just read is not written back.
            FDetails->SetCurrentTab(W::RestoredDetailsTab(
                FBandStorage->LoadSetting(QLatin1String(W::KDetailsTabKey), QStringLiteral("0")), FDetails->TabCount()));
        });
    }
    // A hidden window gets the width from showEvent instead.
    if (isVisible())
        ApplySplitterSizes();
    // Set even without a store or after a failed read, so that later changes by the operator are
    // saved.
    FUiStateRestored = true;
}

// Hands the current tab and width to the caller and writes nothing itself. It does not look at
// FUiStateRestored: before the restore it gives the starting values. The Saved helpers are the
// same ones the immediate saves use, so both ways store the same form.
void TCallsignLookupForm::AppendPersistedUiSettings(QList<std::pair<QString, QString>>& AList) const
{
    AList.append({QLatin1String(W::KDetailsTabKey), QString::number(W::SavedDetailsTab(FDetails->CurrentTab()))});
    AList.append({QLatin1String(W::KLeftWidthKey), QString::number(W::SavedLeftWidth(FLeftWidth))});
}

void TCallsignLookupForm::StoreSetting(const char* AKey, int AValue)
{
    if (!FUiStateRestored || !FBandStorage)
        return;
    WithStoreErrors("storing the layout",
                    [&] { FBandStorage->SaveSetting(QLatin1String(AKey), QString::number(AValue)); });
}

void TCallsignLookupForm::ApplySplitterSizes()
{
    // With a splitter 900 wide and FLeftWidth 300 the result side asks for 600; with one only 200
    // wide the difference is -100 and the floor of 1 applies. The handle's width is not
    // subtracted, as QSplitter fits the two sizes to the room it has.
    splitterLeft->setSizes({FLeftWidth, std::max(1, splitterLeft->width() - FLeftWidth)});
}

void TCallsignLookupForm::SplitterMoved()
{
    // The width is kept in the form it is stored in, so the value in memory and the saved one
    // agree.
    FLeftWidth = W::SavedLeftWidth(FList->Panel()->width());
    StoreSetting(W::KLeftWidthKey, FLeftWidth);
}

void TCallsignLookupForm::DetailsTabChanged(int AIndex)
{
    // The JSON view is filled again from FRawJson whenever its tab is opened.
    if (AIndex == W::KJsonTabIndex)
        FDetails->SetJson(FRawJson);
    StoreSetting(W::KDetailsTabKey, W::SavedDetailsTab(AIndex));
}

// ---- opening and closing

void TCallsignLookupForm::OpenWindow(const QString& AInitialCallsign, bool AAutoLookup)
{
    if (!isVisible())
        show();
    raise();
    activateWindow();
    const QString call = UpperAscii(TrimLow(AInitialCallsign));
    // Without a callsign AAutoLookup has no effect: the old search text stays and the box gets the
    // focus. With one, the text is replaced, and the lookup reads it from the box.
    if (!call.isEmpty()) {
        FSearch->CallsignEdit()->setText(call);
        if (AAutoLookup)
            DoLookup(false);
    } else {
        FSearch->CallsignEdit()->setFocus();
    }
}

// Hiding destroys nothing: the record, the list and a running lookup carry on, and ToggleWindow
// brings the window back with them as they are.
void TCallsignLookupForm::CloseWindow()
{
    if (isVisible())
        hide();
}

void TCallsignLookupForm::ToggleWindow()
{
    if (isVisible())
        CloseWindow();
    else
        OpenWindow(QString(), false);
}

void TCallsignLookupForm::showEvent(QShowEvent* AEvent)
{
    TToolWindow::showEvent(AEvent);
    ApplySplitterSizes();
}

// ---- keys

bool TCallsignLookupForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Installed on the application, this sees the events of every widget in the program, so the
    // cheap test on the type comes first.
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    // Qt also delivers key events to QWindow objects, which are no widgets; the cast gives null
    // for them. A message box opened over this window is a window of its own, so its keys are left
    // alone too.
    auto* w = qobject_cast<QWidget*>(AWatched);
    if (!w || w->window() != this || !isVisible())
        return false;
    // Each key once, at the control that has the focus (or the window itself).
    if (w != QApplication::focusWidget() && w != this)
        return false;
    // True ends the key here; false lets it go on to the control.
    return HandleKey(static_cast<QKeyEvent*>(AEvent));
}

bool TCallsignLookupForm::HandleKey(QKeyEvent* AEvent)
{
    QWidget* focus = QApplication::focusWidget();
    // The same key can mean different things in the search box, the filter box and elsewhere, so
    // ClassifyKey is told the place and whether there is filter text to clear.
    const W::TFocusPlace place = focus == FSearch->CallsignEdit() ? W::fpSearchBox
                                 : focus == FList->FilterEdit()   ? W::fpFilterBox
                                                                  : W::fpOther;
    switch (W::ClassifyKey(AEvent->key(), AEvent->text(), AEvent->modifiers(), place, !FilterText().isEmpty())) {
    case W::kaCloseWindow:
    case W::kaEscapeClose:
        CloseWindow();
        return true;
    case W::kaForward:
        // The key counts as used only if a handler is set and returns true. The test for a handler
        // comes first because calling an empty std::function throws.
        return OnForwardGlobalKey && OnForwardGlobalKey(AEvent);
    case W::kaHelp:
        // Help uses up the key even when nobody listens.
        if (OnRequestHelp)
            OnRequestHelp(this);
        return true;
    case W::kaClearFilter:
        FList->ClearFilter();
        return true;
    case W::kaNone:
        break;
    }
    return false;
}

bool TCallsignLookupForm::EscapeCloses(QWidget* /*AFocus*/) const
{
    // The key filter has decided already: an Escape that reaches the window came
    // from the search box, which keeps the window open.
    return false;
}

// ---- status bar, busy state, pill and badges

TStatusKind TCallsignLookupForm::LookupStatusKind() const
{
    return FSearch->StatusKind();
}

void TCallsignLookupForm::SetBusy(bool ABusy)
{
    // Set before UpdateStatusPill, which reads it.
    FIsBusy = ABusy;
    FSearch->SetBusy(ABusy);
    UpdateStatusPill();
}

void TCallsignLookupForm::UpdateStatusPill()
{
    std::int32_t total = 0;
    if (FCache) {
        QDateTime latest, oldest;
        // Has its own try instead of WithStoreErrors, so a failed count for the pill is logged but
        // leaves the status bar's message alone.
        try {
            FCache->GetStats(total, latest, oldest);
        } catch (const std::exception& e) {
            qCWarning(lcLookupWindow) << "reading the cache statistics failed:" << e.what();
            // GetStats may have written the total before it threw.
            total = 0;
        }
    }
    FPill = W::StatusPill(FIsBusy, HasShownRecord() ? &FCurrentRecord : nullptr, total);
    SetStatusColors(BadgeColors(IsDark(), FPill.Colors), FPill.Text);
}

// Depends on both FCurrentRecord and the theme, so it has to be called after either changes.
void TCallsignLookupForm::UpdateStatusBadgeColours()
{
    FStatusBadge = W::StatusBadgeState(HasShownRecord() ? &FCurrentRecord : nullptr);
    FSearch->SetStatusBadgeColors(BadgeColors(IsDark(), FStatusBadge), Model::Theme::GetThemePalette(IsDark()));
}

// ---- lookups

void TCallsignLookupForm::DoLookup(bool AForceRefresh)
{
    if (!FService)
        return;
    const QString call = UpperAscii(TrimLow(FSearch->CallsignEdit()->text()));
    if (call.isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a callsign to search."));
        return;
    }
    // Comes before LookupAsync, so that even a callback made during that call leaves the busy
    // state off at the end.
    SetBusy(true);
    FSearch->SetStatus(Model::Theme::skInfo, QStringLiteral("SEARCHING"), W::LookupStartedDetail(call));
    const auto shown = [this](const TCallsignRecord& ARecord) {
        // Busy ends first, so an error while showing the record cannot leave the search row
        // disabled. The list is then read again with the operator's filter kept.
        SetBusy(false);
        WithStoreErrors("showing the record", [&] {
            DisplayRecord(ARecord);
            RefreshHistoryList(FilterText());
        });
    };
    const auto failed = [this](const QString& AMessage) {
        SetBusy(false);
        // The status bar says it; a box over the main window would hide this one.
        FSearch->SetStatus(Model::Theme::skError, QStringLiteral("ERROR"), AMessage);
    };
    // All three callbacks hold this, so none may run after the window is destroyed.
    FService->LookupAsync(call, AForceRefresh, this, shown, failed,
                          [this](const QString& AText) { FSearch->SetStatusDetail(AText); });
}

void TCallsignLookupForm::DisplayRecord(const TCallsignRecord& ARecord)
{
    // Copied before anything is drawn: the badge, details, diagnostics and pill below read
    // FCurrentRecord, not the argument.
    FCurrentRecord = ARecord;
    const TCallsignRecord& r = FCurrentRecord;
    FSearch->ShowHero(r.Callsign, r.Name, UpperAscii(r.GetOperClassPretty()), UpperAscii(r.Status));
    UpdateStatusBadgeColours();
    FSearch->SetStatus(W::RecordStatusKind(r), r.GetSourceBadgeText(), W::RecordStatusDetail(r));
    RenderDetails();
    FDetails->ShowLinks(&r);
    FRawJson = r.RawJson;
    FDetails->SetJson(FRawJson);
    // If reading the counts fails, the error replaces the record's status set above.
    RefreshDiagnostics();
    UpdateStatusPill();
}

// The palette goes into the lines as they are built, so a change of theme needs this call again,
// not only a new record.
void TCallsignLookupForm::RenderDetails()
{
    FDetails->ShowDetails(W::BuildDetails(HasShownRecord() ? &FCurrentRecord : nullptr, QDate::currentDate()),
                          Model::Theme::GetThemePalette(IsDark()));
}

// Empties the record first, so the details, badge and pill are drawn as for no record. The search
// text and the busy state stay. It sets the READY status, so a caller with its own message must
// set it afterwards, as DeleteCached and ClearCache do.
void TCallsignLookupForm::ClearDisplay()
{
    FCurrentRecord = TCallsignRecord();
    FSearch->ShowHero(QStringLiteral("--"), QStringLiteral("No callsign selected"), QStringLiteral("CLASS"),
                      QStringLiteral("STATUS"));
    RenderDetails();
    FDetails->ShowLinks(nullptr);
    FRawJson.clear();
    FDetails->SetJson(QString());
    FSearch->SetStatus(Model::Theme::skReady, QStringLiteral("READY"),
              QStringLiteral("Enter a callsign or choose from cached records."));
    UpdateStatusBadgeColours();
    UpdateStatusPill();
}

// ---- cached callsigns

QString TCallsignLookupForm::FilterText() const
{
    return FList->FilterText();
}

void TCallsignLookupForm::RefreshHistoryList(const QString& AFilter)
{
    if (!FCache)
        return;
    // The rows are fetched before Fill is entered, so a failed read leaves the old list standing.
    WithStoreErrors("listing the cache", [&] { FList->Fill(FCache->GetHistory(AFilter)); });
    UpdateStatusPill();
}

void TCallsignLookupForm::DeleteCached()
{
    if (!FCache)
        return;
    // The selected row wins over the search box: with N0CALL selected, whatever is typed is
    // ignored. The typed callsign counts only without a selection.
    QString call = FList->SelectedCallsign();
    if (call.isEmpty())
        call = UpperAscii(TrimLow(FSearch->CallsignEdit()->text()));
    if (call.isEmpty()) {
        ShowMessage(QStringLiteral("Select a cached callsign to delete."));
        return;
    }
    WithStoreErrors("deleting a cached callsign", [&] {
        // When DeleteRecord reports false, the list, the record on show and the status text stay
        // as they are.
        if (!FCache->DeleteRecord(call))
            return;
        RefreshHistoryList(FilterText());
        RefreshDiagnostics();
        // Another callsign's record stays on show; the comparison ignores case.
        if (HasShownRecord() && FCurrentRecord.Callsign.compare(call, Qt::CaseInsensitive) == 0)
            ClearDisplay();
        FSearch->SetStatusDetail(QStringLiteral("Removed [%1] from local cache.").arg(call));
    });
}

void TCallsignLookupForm::ClearCache()
{
    if (!FCache)
        return;
    const QString question = QStringLiteral("Are you sure you want to clear all cached callsigns from the local database?");
    // Only a clear yes goes on. In the box No is the default button, so a stray Enter deletes
    // nothing.
    bool yes = false;
    if (OnConfirm)
        yes = OnConfirm(question);
    else
        yes = QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    if (!yes)
        return;
    WithStoreErrors("clearing the cache", [&] {
        QString warning;
        FCache->ClearCache(&warning);
        // A failed compaction does not undo the clearing, so it is logged and the window still
        // reports success.
        if (!warning.isEmpty())
            qCWarning(lcLookupWindow) << "the cache rows are gone, compacting the file failed:" << warning;
        ClearDisplay();
        RefreshHistoryList(QString());
        RefreshDiagnostics();
        FSearch->SetStatusDetail(QStringLiteral("Local cache database cleared."));
    });
}

// ---- diagnostics

void TCallsignLookupForm::RefreshDiagnostics()
{
    // Collects the figures of all stores before drawing. If one of them throws, ShowDiagnostics is
    // not reached and the card keeps its earlier figures.
    if (!FCache)
        return;
    WithStoreErrors("counting the database records", [&] {
        W::TDiagnosticsInput in;
        in.DatabasePath = FCache->DatabasePath();
        QDateTime oldest;
        FCache->GetStats(in.CachedTotal, in.LatestCached, oldest);
        if (FContactStorage) {
            QDateTime latestContact;
            FContactStorage->GetStats(in.Contacts, latestContact);
        }
        if (FBandStorage) {
            // Tells a store with no spots apart from no store at all, as both would leave the
            // counts at zero.
            in.HasSpotStore = true;
            FBandStorage->GetSpotCounts(in.Spots, in.SpotsLast15Min);
        }
        // Points into this window's own record, so it holds only for the BuildDiagnostics call
        // that follows.
        in.Shown = HasShownRecord() ? &FCurrentRecord : nullptr;
        FDetails->ShowDiagnostics(W::BuildDiagnostics(in), Model::Theme::GetThemePalette(IsDark()));
    });
}

// ---- links, clipboard, folder

void TCallsignLookupForm::ShowMessage(const QString& AText)
{
    // Without a hook the message box blocks until it is closed, while other events, such as a
    // lookup's callbacks, can still run.
    if (OnShowMessage)
        OnShowMessage(AText);
    else
        QMessageBox::information(this, windowTitle(), AText);
}

void TCallsignLookupForm::OpenUrl(const QString& AUrl)
{
    if (TrimLow(AUrl).isEmpty())
        return;
    // A hook gets the address as it came; SafeWebUrl is applied only on the direct way to the
    // desktop.
    if (OnOpenUrl) {
        OnOpenUrl(AUrl);
        return;
    }
    const QUrl url = Model::WebLink::SafeWebUrl(AUrl);
    // An address that SafeWebUrl turns down opens nothing and shows no message.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void TCallsignLookupForm::OpenRecordUrl(const QString& AUrl, const QString& AMissing)
{
    if (AUrl.isEmpty())
        ShowMessage(AMissing);
    else
        OpenUrl(AUrl);
}

void TCallsignLookupForm::OpenRegistry()
{
    if (!HasShownRecord()) {
        ShowMessage(QStringLiteral("No callsign selected."));
        return;
    }
    if (FCurrentRecord.IsInternational) {
        OpenUrl(FCurrentRecord.GetHamQTHWebUrl());
        return;
    }
    // The registry's search page takes no callsign in its address: the operator
    // pastes it there.
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->setText(FCurrentRecord.Callsign);
    // The page is opened before the explanation, since the message box would hold it back until
    // closed. The callsign is on the clipboard by then.
    OpenUrl(W::UsRegistrySearchUrl());
    ShowMessage(W::UsRegistryExplanation(FCurrentRecord.Callsign));
}

void TCallsignLookupForm::CopyJson()
{
    // The trimmed text only decides whether there is anything to copy; the clipboard gets FRawJson
    // unchanged.
    if (TrimLow(FRawJson).isEmpty()) {
        ShowMessage(QStringLiteral("No JSON data to copy."));
        return;
    }
    if (QClipboard* clip = QGuiApplication::clipboard()) {
        clip->setText(FRawJson);
        ShowMessage(QStringLiteral("Raw callsign JSON copied to clipboard."));
    }
}

void TCallsignLookupForm::OpenCacheFolder()
{
    if (!FCache)
        return;
    // The directory without the file name: /data/logs/cache.db gives /data/logs. Below,
    // fromLocalFile is needed because a bare path such as C:/data would have its drive letter read
    // as a URL scheme.
    const QString folder = QFileInfo(FCache->DatabasePath()).absolutePath();
    if (OnOpenFolder)
        OnOpenFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// ---- theme

void TCallsignLookupForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    const bool dark = IsDark();
    Theme::Manager::ApplyDarkTitleBar(this, dark);
    FList->ApplyTheme(APalette, dark);
    FSearch->ApplyTheme(APalette, dark);
    FDetails->ApplyTheme(APalette, dark);
    // On the handle alone: a style sheet on the splitter would take over the
    // palettes of everything in it.
    if (QSplitterHandle* handle = splitterLeft->handle(1))
        handle->setStyleSheet(QStringLiteral("QSplitterHandle { background-color: %1; }"
                                             "QSplitterHandle:hover { background-color: %2; }")
                                  .arg(Theme::Manager::ColorToHtmlHex(APalette.WindowBackground),
                                       Theme::Manager::ColorToHtmlHex(APalette.SubtleSurface)));
    // The parts have their new colours by now, but the badges, detail lines and diagnostics were
    // drawn with the old palette and have to be built again.
    UpdateStatusBadgeColours();
    RenderDetails();
    if (FCache) {
        RefreshHistoryList(FilterText());
        RefreshDiagnostics();
    }
    // Without a cache nothing above has touched the pill, so it is recoloured here.
    UpdateStatusPill();
}

} // namespace View::CallsignLookup
