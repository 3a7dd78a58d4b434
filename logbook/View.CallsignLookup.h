#pragma once
// TCallsignLookupForm: the tool window "Quillhaven - Callsign Lookup". The operator
// types a callsign and gets its record from the callsign cache or, on a miss or a
// forced refresh, from the lookup service; the record shows as a hero card with
// class and status badges, a details tab (US licence or international layout),
// the raw JSON and a diagnostics card with the record counts of the shared
// database. On the left the cached callsigns are listed with a filter: a click
// recalls one from the cache; one row or the whole cache can be deleted.
// It stands in the tool-window frame (bars look); the list, the search side and
// the details tabs are three parts (View.CallsignLookup.Parts).
//
// Callbook data is outside text: detail lines escape it, the list and the hero
// card draw it as plain text, and links carry the callsign percent-encoded and go
// through OnOpenUrl (the main window's checked opener).
//
// Every reference is optional and not owned: without the service a lookup does
// nothing, without the cache the list, diagnostics, delete and clear do nothing,
// without the settings store nothing is stored, without the contact store the
// contact count is 0. Closing only hides the window. Main thread only; a store
// error in a handler becomes the status bar's error, never an exception out of it.
#include "Model.Callsign.h"
#include "Model.CallsignLookupWindow.h"
#include "Model.Theme.h"
#include "View.ToolWindow.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class QKeyEvent;
class QSplitter;
class QVBoxLayout;

namespace Service::ConfigSeams {
class IFCCLookupService;
}
namespace Storage {
class TBandActivityStorage;
class TCallsignCache;
class TContactLogStorage;
} // namespace Storage

namespace View::CallsignLookup {

using Model::Callsign::TCallsignRecord;
using Model::Theme::TStatusKind;

class TCacheListPart;
class TLookupDetailsPart;
class TLookupSearchPart;

class TCallsignLookupForm : public View::ToolWindow::TToolWindow
{
    Q_OBJECT

public:
    explicit TCallsignLookupForm(QWidget* AParent = nullptr);
    ~TCallsignLookupForm() override;

    // Keeps the four references, then clears the display and fills the list and
    // the diagnostics.
    void AttachDependencies(Storage::TCallsignCache* ACache, Service::ConfigSeams::IFCCLookupService* AService,
                            Storage::TBandActivityStorage* ABandStorage, Storage::TContactLogStorage* AContactStorage);
    // Applies the stored list width and details tab; from then on a splitter
    // move or a tab change is stored at once.
    void LoadPersistedUiState();
    // ("ui_details_tab", tab) and ("ui_lookup_left_w", width), for the main
    // window's settings batch.
    void AppendPersistedUiSettings(QList<std::pair<QString, QString>>& AList) const;

    void OpenWindow(const QString& AInitialCallsign, bool AAutoLookup);
    void CloseWindow();
    void ToggleWindow();
    void ClearDisplay();
    void RefreshHistoryList(const QString& AFilter);
    void RefreshDiagnostics();
    void DoLookup(bool AForceRefresh);

    const TCallsignRecord& CurrentRecord() const { return FCurrentRecord; }
    // The filter box's text (the list is refilled with it after a restore).
    QString FilterText() const;
    bool IsBusy() const { return FIsBusy; }
    TStatusKind LookupStatusKind() const;
    // The banner pill as shown: its text and colours.
    Model::CallsignLookupWindow::TPillState StatusPillState() const { return FPill; }
    // The licence status badge's colours.
    Model::CallsignLookupWindow::TBadgeState StatusBadgeState() const { return FStatusBadge; }

    // Opens a web address; unassigned: the desktop's browser, http and https only.
    std::function<void(const QString& AUrl)> OnOpenUrl;
    // Ctrl with Shift or Alt pressed in this window (other than Ctrl+Shift+L);
    // true when the main window consumed it.
    std::function<bool(QKeyEvent* AEvent)> OnForwardGlobalKey;
    // Message boxes and the Yes/No question (No the default); unassigned: real
    // dialogs. Tests answer them.
    std::function<void(const QString& AText)> OnShowMessage;
    std::function<bool(const QString& AQuestion)> OnConfirm;
    // Opens a local folder; unassigned: the desktop's file manager.
    std::function<void(const QString& AFolder)> OnOpenFolder;

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    bool EscapeCloses(QWidget* AFocus) const override;

private:
    void BuildBody(QVBoxLayout* ABody);
    void WireParts();
    bool HandleKey(QKeyEvent* AEvent);

    void SetBusy(bool ABusy);
    void UpdateStatusPill();
    void UpdateStatusBadgeColours();
    void DisplayRecord(const TCallsignRecord& ARecord);
    void RenderDetails();
    void ShowMessage(const QString& AText);
    void OpenUrl(const QString& AUrl);
    void OpenRecordUrl(const QString& AUrl, const QString& AMissing);
    bool HasShownRecord() const { return !FCurrentRecord.Callsign.isEmpty(); }
    void StoreSetting(const char* AKey, int AValue);
    void ApplySplitterSizes();

    void DeleteCached();
    void ClearCache();
    void OpenRegistry();
    void CopyJson();
    void OpenCacheFolder();
    void DetailsTabChanged(int AIndex);
    void SplitterMoved();

    // Runs AFn; a store error becomes the status bar's error and goes no further.
    template <typename F> void WithStoreErrors(const char* AWhat, F&& AFn);

    Storage::TCallsignCache* FCache = nullptr;
    Service::ConfigSeams::IFCCLookupService* FService = nullptr;
    Storage::TBandActivityStorage* FBandStorage = nullptr;
    Storage::TContactLogStorage* FContactStorage = nullptr;
    TCallsignRecord FCurrentRecord;
    QString FRawJson;
    bool FIsBusy = false;
    bool FUiStateRestored = false;
    // The list panel's width as the operator left it (or as restored), kept
    // apart from the widget so a window never shown stores its real width.
    int FLeftWidth = Model::CallsignLookupWindow::KLeftDesignWidth;
    Model::CallsignLookupWindow::TPillState FPill;
    Model::CallsignLookupWindow::TBadgeState FStatusBadge;

    QSplitter* splitterLeft = nullptr;
    std::unique_ptr<TCacheListPart> FList;
    std::unique_ptr<TLookupSearchPart> FSearch;
    std::unique_ptr<TLookupDetailsPart> FDetails;
};

} // namespace View::CallsignLookup
