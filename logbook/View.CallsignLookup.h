#pragma once
// TCallsignLookupForm: the tool window "Quillhaven - Callsign Lookup". The operator
// types a callsign and gets its record from the callsign cache or, on a miss or a
// forced refresh, from the lookup service; the record shows as a hero card with
// class and status badges, a details tab (US licence or international layout),
// the raw JSON and a diagnostics card with the record counts of the shared
// database. On the left the cached callsigns are listed with a filter: a click
// recalls one from the cache; one row or the whole cache can be deleted.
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
#include "Model.CallsignLookupWindow.h"
#include "Model.Callsign.h"
#include "Model.ThemeKinds.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QModelIndex;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStandardItemModel;
class QTabWidget;

namespace Service::ConfigSeams {
class IFCCLookupService;
}
namespace Storage {
class TBandActivityStorage;
class TCallsignCache;
class TContactLogStorage;
} // namespace Storage
namespace View {
class TElidedLabel;
class TShapePanel;
} // namespace View
class TConfigBusyIndicator;

namespace View::CallsignLookup {

using Model::Callsign::TCallsignRecord;
using Model::Theme::TStatusKind;

class TDetailLineLabel;
class THistoryItemDelegate;

class TCallsignLookupForm : public QWidget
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
    void ApplyTheme(bool AIsDark);
    void ClearDisplay();
    void RefreshHistoryList(const QString& AFilter);
    void RefreshDiagnostics();
    void DoLookup(bool AForceRefresh);

    const TCallsignRecord& CurrentRecord() const { return FCurrentRecord; }
    // The filter box's text (the list is refilled with it after a restore).
    QString FilterText() const;
    bool IsBusy() const { return FIsBusy; }
    bool IsDark() const { return FIsDark; }
    TStatusKind LookupStatusKind() const { return FLookupStatusKind; }
    // The banner pill as shown: its text and colours.
    Model::CallsignLookupWindow::TPillState StatusPillState() const { return FPill; }
    // The licence status badge's colours.
    Model::CallsignLookupWindow::TBadgeState StatusBadgeState() const { return FStatusBadge; }

    // Opens a web address; unassigned: the desktop's browser, http and https only.
    std::function<void(const QString& AUrl)> OnOpenUrl;
    // The help button and F1.
    std::function<void(QObject* ASender)> OnRequestHelp;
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
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void BuildControls();
    QWidget* BuildLeftPanel();
    QWidget* BuildResultPanel();
    QWidget* BuildLicensePage();
    QWidget* BuildJsonPage();
    QWidget* BuildDiagnosticsPage();
    void WireHandlers();
    void LayoutBanner();
    bool HandleKey(QKeyEvent* AEvent);

    void SetStatusKind(TStatusKind AKind);
    void SetBusy(bool ABusy);
    void UpdateStatusPill();
    void UpdateStatusBadgeColours();
    void DisplayRecord(const TCallsignRecord& ARecord);
    void RenderDetails();
    void ShowLookupResult(const TCallsignRecord& ARecord);
    void ShowLookupError(const QString& AMessage);
    void SetBadgeText(QLabel* ALabel, View::TShapePanel* APill, const QString& AText);
    void ShowMessage(const QString& AText);
    void OpenUrl(const QString& AUrl);
    bool HasShownRecord() const { return !FCurrentRecord.Callsign.isEmpty(); }
    void StoreSetting(const char* AKey, int AValue);

    void lbHistoryItemClick(const QModelIndex& AIndex);
    void btnDeleteCachedClick();
    void btnClearCacheClick();
    void btnOpenMapClick();
    void btnOpenULSClick();
    void btnOpenQRZClick();
    void btnOpenCallookClick();
    void btnCopyJsonClick();
    void btnOpenCacheFolderClick();
    void tabDetailsChange(int AIndex);
    void HandleSplitterMoved();

    // Runs AFn; a store error becomes the status bar's error and goes no further.
    template <typename F> void Guarded(const char* AWhat, F&& AFn);

    Storage::TCallsignCache* FCache = nullptr;
    Service::ConfigSeams::IFCCLookupService* FService = nullptr;
    Storage::TBandActivityStorage* FBandStorage = nullptr;
    Storage::TContactLogStorage* FContactStorage = nullptr;
    TCallsignRecord FCurrentRecord;
    QString FRawJson;
    bool FIsBusy = false;
    bool FIsDark = true;
    TStatusKind FLookupStatusKind = Model::Theme::skReady;
    bool FUiStateRestored = false;
    // The list panel's width as the operator left it (or as restored), kept
    // apart from the widget so a window never shown stores its real width.
    int FLeftWidth = Model::CallsignLookupWindow::KLeftDesignWidth;
    Model::CallsignLookupWindow::TPillState FPill;
    Model::CallsignLookupWindow::TBadgeState FStatusBadge;

    // banner and footer
    View::TShapePanel* recClWinBanner = nullptr;
    QLabel* lblClWinTitle = nullptr;
    View::TElidedLabel* lblClWinSubtitle = nullptr;
    QPushButton* btnClWinHelp = nullptr;
    View::TShapePanel* recClWinStatusPill = nullptr;
    QLabel* lblClWinStatusPill = nullptr;
    View::TShapePanel* recClWinFooter = nullptr;
    View::TElidedLabel* lblClWinFooterHint = nullptr;
    QPushButton* btnClWinClose = nullptr;
    // list panel
    QSplitter* splitterLeft = nullptr;
    View::TShapePanel* pnlLeft = nullptr;
    QLabel* lblCacheCount = nullptr;
    QLineEdit* edtCacheFilter = nullptr;
    QListView* lbHistory = nullptr;
    QStandardItemModel* FHistoryModel = nullptr;
    THistoryItemDelegate* FHistoryDelegate = nullptr;
    QPushButton* btnDeleteCached = nullptr;
    QPushButton* btnClearCache = nullptr;
    // search row, status bar, hero card
    QLineEdit* edtCallsign = nullptr;
    QPushButton* btnLookup = nullptr;
    QPushButton* btnForceRefresh = nullptr;
    TConfigBusyIndicator* aniLoading = nullptr;
    View::TShapePanel* recStatusBar = nullptr;
    QLabel* lblSourceBadge = nullptr;
    View::TElidedLabel* lblStatusDetail = nullptr;
    View::TShapePanel* recHeroCard = nullptr;
    View::TElidedLabel* lblDisplayCallsign = nullptr;
    View::TElidedLabel* lblDisplayName = nullptr;
    View::TShapePanel* recClassBadge = nullptr;
    QLabel* lblClassBadge = nullptr;
    View::TShapePanel* recStatusBadge = nullptr;
    QLabel* lblStatusBadge = nullptr;
    // details
    QTabWidget* tabDetails = nullptr;
    View::TShapePanel* recGroupLicense = nullptr;
    QLabel* lblGrpLicenseTitle = nullptr;
    TDetailLineLabel* lblValClass = nullptr;
    TDetailLineLabel* lblValType = nullptr;
    TDetailLineLabel* lblValFRN = nullptr;
    TDetailLineLabel* lblValGrant = nullptr;
    TDetailLineLabel* lblValExpiry = nullptr;
    TDetailLineLabel* lblValLastAction = nullptr;
    View::TShapePanel* recGroupAddress = nullptr;
    QLabel* lblGrpAddressTitle = nullptr;
    TDetailLineLabel* lblValAddress1 = nullptr;
    TDetailLineLabel* lblValAddress2 = nullptr;
    TDetailLineLabel* lblValAttn = nullptr;
    View::TShapePanel* recGroupLocation = nullptr;
    QLabel* lblGrpLocationTitle = nullptr;
    TDetailLineLabel* lblValGrid = nullptr;
    TDetailLineLabel* lblValCoords = nullptr;
    QPushButton* btnOpenMap = nullptr;
    QPushButton* btnOpenULS = nullptr;
    QPushButton* btnOpenQRZ = nullptr;
    QPushButton* btnOpenCallook = nullptr;
    QPlainTextEdit* memoJson = nullptr;
    QPushButton* btnCopyJson = nullptr;
    View::TShapePanel* recDiagCard = nullptr;
    QLabel* lblDiagTitle = nullptr;
    TDetailLineLabel* lblDiagDbPath = nullptr;
    TDetailLineLabel* lblDiagRecords = nullptr;
    TDetailLineLabel* lblDiagHits = nullptr;
    TDetailLineLabel* lblDiagLastUpdate = nullptr;
    QPushButton* btnOpenCacheFolder = nullptr;
    QPushButton* btnRefreshStats = nullptr;
};

} // namespace View::CallsignLookup
