#pragma once
// The station configuration window: a modal editor over the configuration store.
// Every page loads from the store when the window opens and every save writes
// through the store at once, then raises OnConfigurationChanged. Closing with
// "Close" (or Esc, or the title bar) saves nothing and undoes the live preview of
// the hover-hint switch.
//
// Store failures (a locked or read-only database) never leave a slot: they show
// SQLite's text in the status line and every control keeps what was typed, so the
// operator can save again once the file is usable.
//
// The profile auto-fill and the service connection test call the lookup
// subsystem through the interfaces of Service.ConfigSeams; their answers are
// bound to a context object that the window destroys when it closes, so an answer
// that arrives after the window was closed (or freed) changes nothing.
//
// The window stands in the tool-window frame's dialog-row variant: the banner
// with title, subtitle and "?", the pages as the body, and the status line with
// its buttons as the footer.
//
// Main thread only.
#include "Model.Config.h"
#include "Model.ThemeKinds.h"
#include "View.ToolWindow.h"

#include <QDialog>
#include <QVector>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPushButton;
class QTabWidget;
class QTableView;
class QUrl;
class QWidget;
class TConfigBusyIndicator;
class TConfigCard;
class TConfigCheckStyle;
class TConfigGridModel;

namespace Storage {
class TConfigStorage;
}
namespace Service::ConfigSeams {
class IFCCLookupService;
class IExternalServiceClient;
} // namespace Service::ConfigSeams
namespace Model::Callsign {
struct TCallsignRecord;
}

class TConfigForm : public View::ToolWindow::TToolDialog
{
    Q_OBJECT

public:
    using TConfigurationChangedEvent = std::function<void()>;
    using TLiveHintSettingChangedEvent = std::function<void(bool AEnabled)>;
    // Sender: the window (F1) or the "?" button.
    using TRequestHelpEvent = std::function<void(QObject* ASender)>;

    explicit TConfigForm(QWidget* AParent = nullptr);
    ~TConfigForm() override;

    // Opens a web address; true when the desktop took it.
    using TUrlOpener = std::function<bool(const QUrl& AUrl)>;

    // Keeps the store and the two outside services (none owned; either service
    // may be absent, and its action then does nothing) and loads every page.
    void AttachDependencies(Storage::TConfigStorage* AStorage,
                            Service::ConfigSeams::IFCCLookupService* ALookupService = nullptr,
                            Service::ConfigSeams::IExternalServiceClient* AServiceClient = nullptr);
    // Replaces the desktop's opener (QDesktopServices::openUrl) for links.
    void SetUrlOpener(TUrlOpener AOpener);

    // Reloads every page from the store; the status line returns to READY.
    void ReloadAllFromStorage();
    // Reloads, selects the page when 0 <= APageIndex < page count (else the page
    // stays as it was), shows the window modally and returns when it is closed.
    // The result is QDialog::Accepted after "Save && Done", else Rejected.
    int OpenScreen(int APageIndex);
    // Restyles at once while visible, otherwise at the next show.
    void ApplyTheme(bool AIsDark);

    const TConfigurationChangedEvent& OnConfigurationChanged() const { return FOnConfigurationChanged; }
    void SetOnConfigurationChanged(TConfigurationChangedEvent AHandler);
    const TLiveHintSettingChangedEvent& OnLiveHintSettingChanged() const { return FOnLiveHintSettingChanged; }
    void SetOnLiveHintSettingChanged(TLiveHintSettingChangedEvent AHandler);
    void SetOnRequestHelp(TRequestHelpEvent AHandler);

    // The status line: kind, badge and text; recoloured by its kind.
    void SetStatus(Model::Theme::TStatusKind AKind, const QString& ABadge, const QString& AText);
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }
    // Busy indicator on and the outside actions (lookup, service test) disabled, or
    // the reverse.
    void SetBusy(bool ABusy);

    bool IsThemeDirty() const { return ThemeDirty(); }

    // "Close" and Esc come through here, as does the title bar's close button.
    void reject() override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;

private:
    void BuildStatusLine(View::TShapePanel* AFooter, QHBoxLayout* ARow);
    void BuildPages();
    QWidget* BuildProfilePage();
    QWidget* BuildDefaultsPage();
    QWidget* BuildCallsignsPage();
    QWidget* BuildLocationsPage();
    QWidget* BuildServicesPage();
    void FillComboLists();

    // Callsign page.
    void RefreshCallsignGrid();
    void ClearCallsignEditor();
    void LoadCallsignEditor(int ARow);
    void btnCsSaveClick();
    void btnCsSetActiveClick();
    void btnCsDeleteClick();
    void gridCfgCallsignsDblClick(const QModelIndex& AIndex);
    // Location page.
    void RefreshLocationGrid();
    void ClearLocationEditor();
    void LoadLocationEditor(int ARow);
    void btnLocSaveClick();
    void btnLocSetActiveClick();
    void btnLocDeleteClick();
    void btnLocSyncCoordsClick();
    void gridCfgLocationsDblClick(const QModelIndex& AIndex);
    // Services page.
    void RefreshServiceList(const QString& ACodeToSelect);
    // AAnnounce: the operator picked it (a stored secret that cannot be read is
    // then also named in the status line).
    void ShowServiceDetails(const QString& ACode, bool AAnnounce);
    bool ReadServiceFromUi(Model::Config::TExternalServiceConfig& AItem);
    // A warning in the status line when the shown service has a stored secret that
    // cannot be decrypted (it must be entered again).
    void AnnounceUnreadableSecrets();
    void chkSvcShowSecretsChange();
    void btnSvcSaveClick();
    void btnSvcOpenPortalClick();
    void btnSvcTestClick();
    // Auto-fill.
    void btnProfAutoFillClick();
    void AutoFillSucceeded(const QString& ACallsign, const Model::Callsign::TCallsignRecord& ARecord);
    void AutoFillFailed(const QString& AMessage);
    void ServiceTestAnswered(const QString& ACode, bool AOk, const QString& AMessage);

    // Asks a Yes/No question (No the default) without blocking; AOnYes runs only
    // for Yes.
    void Confirm(const QString& AText, std::function<void()> AOnYes);
    // The context of the one outside request in flight: a new one per request,
    // destroyed (dropping any late answer) when the window closes.
    QObject* NewRequestContext();
    void DropPendingRequest();
    // The answer of the request in flight arrived.
    void EndRequest();

    void LoadProfileToUi();
    Model::Config::TOperatorProfile ReadProfileFromUi();
    void RefreshSubtitle();
    void Notify();

    void btnProfSaveClick();
    void btnDefSaveClick();
    void chkDefShowHintsClick();
    void btnCfgSaveCloseClick();

    // Saves both profile pages; false (with the failure in the status line) when
    // the store refused.
    bool SaveProfileFromUi();
    // Runs one store step; a failure shows SQLite's text under ABadge and gives false.
    bool Guarded(const QString& ABadge, const std::function<void()>& AStep);

    void ApplyStatusColors();
    void StyleScrollBars(const Model::Theme::TThemePalette& APalette);
    void LayoutHeaderAndStatus();

    TConfigCheckStyle* FCheckStyle = nullptr; // a child, made after (so freed after) every control
    Storage::TConfigStorage* FStorage = nullptr;
    Service::ConfigSeams::IFCCLookupService* FLookupService = nullptr;
    Service::ConfigSeams::IExternalServiceClient* FServiceClient = nullptr;
    TUrlOpener FUrlOpener;
    QObject* FRequestContext = nullptr;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    TConfigurationChangedEvent FOnConfigurationChanged;
    TLiveHintSettingChangedEvent FOnLiveHintSettingChanged;
    // The hint setting as last read from or written to the store, for undoing the
    // live preview when the store cannot be read at close.
    bool FStoredShowHints = true;
    int FTabWidth = 0; // tab width the strip was last styled with; 0 before the first restyle

    QVector<Model::Config::TStationCallsign> FCallsigns;
    std::int64_t FEditingCallsignId = 0;
    QVector<Model::Config::TTransmitLocation> FLocations;
    std::int64_t FEditingLocationId = 0;
    QVector<Model::Config::TExternalServiceConfig> FServices;
    QString FSelectedServiceCode = QStringLiteral("QRZ");
    // The service row whose values the detail pane shows (empty code: none yet).
    Model::Config::TExternalServiceConfig FShownService;

    // The banner, "?" and Close are the frame's.
    TConfigCard* recCfgStatus = nullptr; // the frame's footer
    QLabel* lblCfgStatusBadge = nullptr;
    QLabel* lblCfgStatusText = nullptr;
    TConfigBusyIndicator* aniCfgBusy = nullptr;
    QPushButton* btnCfgSaveClose = nullptr;

    QTabWidget* tabConfigPages = nullptr;

    TConfigCard* recCfgProfileCard = nullptr;
    QLabel* lblProfHeader = nullptr;
    QLineEdit* edtProfCallsign = nullptr;
    QPushButton* btnProfAutoFill = nullptr;
    QLineEdit* edtProfFullName = nullptr;
    QLineEdit* edtProfHandle = nullptr;
    QComboBox* cmbProfClass = nullptr;
    QLineEdit* edtProfCountry = nullptr;
    QLineEdit* edtProfRadioId = nullptr;
    QLineEdit* edtProfCQZone = nullptr;
    QLineEdit* edtProfITUZone = nullptr;
    QLineEdit* edtProfEmail = nullptr;
    QComboBox* cmbProfQslRouting = nullptr;
    QLineEdit* edtProfClubs = nullptr;
    QLineEdit* edtProfWebsite = nullptr;
    QPushButton* btnProfSave = nullptr;

    TConfigCard* recCfgDefaultsCard = nullptr;
    QLabel* lblDefHeader = nullptr;
    QComboBox* cmbDefBand = nullptr;
    QComboBox* cmbDefMode = nullptr;
    QLineEdit* edtDefPower = nullptr;
    QComboBox* cmbDefUnits = nullptr;
    QLineEdit* edtDefRig = nullptr;
    QLineEdit* edtDefAntenna = nullptr;
    QComboBox* cmbDefSpotAge = nullptr;
    QComboBox* cmbDefModeWarn = nullptr;
    QCheckBox* chkDefAutoLookup = nullptr;
    QCheckBox* chkDefAdifStation = nullptr;
    QCheckBox* chkDefFollowBandConv = nullptr;
    QCheckBox* chkDefSdrFollowsRig = nullptr;
    QCheckBox* chkDefShowHints = nullptr;
    QCheckBox* chkDefCheckUpdates = nullptr;
    QPushButton* btnDefSave = nullptr;

    TConfigCard* recCfgCallEditor = nullptr;
    QLabel* lblCsHeader = nullptr;
    QLineEdit* edtCsCallsign = nullptr;
    QComboBox* cmbCsRole = nullptr;
    QLineEdit* edtCsOperator = nullptr;
    QComboBox* cmbCsClass = nullptr;
    QLineEdit* edtCsPower = nullptr;
    QLineEdit* edtCsNotes = nullptr;
    QCheckBox* chkCsActive = nullptr;
    QPushButton* btnCsSave = nullptr;
    QPushButton* btnCsNew = nullptr;
    QPushButton* btnCsSetActive = nullptr;
    QPushButton* btnCsDelete = nullptr;
    TConfigCard* pnlCfgCallGrid = nullptr;
    TConfigCard* recCfgCallGridBar = nullptr;
    QLabel* lblCsCount = nullptr;
    QTableView* gridCfgCallsigns = nullptr;
    TConfigGridModel* FCallsignModel = nullptr;

    TConfigCard* recCfgLocEditor = nullptr;
    QLabel* lblLocHeader = nullptr;
    QLineEdit* edtLocName = nullptr;
    QComboBox* cmbLocType = nullptr;
    QLineEdit* edtLocGrid = nullptr;
    QPushButton* btnLocSyncCoords = nullptr;
    QLineEdit* edtLocLat = nullptr;
    QLineEdit* edtLocLon = nullptr;
    QLineEdit* edtLocCity = nullptr;
    QLineEdit* edtLocState = nullptr;
    QLineEdit* edtLocCounty = nullptr;
    QLineEdit* edtLocCountry = nullptr;
    QLineEdit* edtLocElev = nullptr;
    QLineEdit* edtLocCQ = nullptr;
    QLineEdit* edtLocITU = nullptr;
    QComboBox* cmbLocSig = nullptr;
    QLineEdit* edtLocRef = nullptr;
    QLineEdit* edtLocRig = nullptr;
    QLineEdit* edtLocAntenna = nullptr;
    QLineEdit* edtLocNotes = nullptr;
    QCheckBox* chkLocActive = nullptr;
    QPushButton* btnLocSave = nullptr;
    QPushButton* btnLocNew = nullptr;
    QPushButton* btnLocSetActive = nullptr;
    QPushButton* btnLocDelete = nullptr;
    TConfigCard* pnlCfgLocGrid = nullptr;
    TConfigCard* recCfgLocGridBar = nullptr;
    QLabel* lblLocCount = nullptr;
    QTableView* gridCfgLocations = nullptr;
    TConfigGridModel* FLocationModel = nullptr;

    TConfigCard* pnlCfgSvcList = nullptr;
    TConfigCard* recCfgSvcListHdr = nullptr;
    QLabel* lblSvcListHdr = nullptr;
    QListWidget* lbCfgServices = nullptr;
    TConfigCard* pnlCfgSvcDetail = nullptr;
    TConfigCard* recCfgSvcInner = nullptr;
    QLabel* lblSvcTitle = nullptr;
    QLabel* lblSvcDesc = nullptr;
    QCheckBox* chkSvcEnabled = nullptr;
    QCheckBox* chkSvcAutoSync = nullptr;
    QLabel* lblSvcUsername = nullptr;
    QLineEdit* edtSvcUsername = nullptr;
    QLabel* lblSvcPassword = nullptr;
    QLineEdit* edtSvcPassword = nullptr;
    QLabel* lblSvcApiKey = nullptr;
    QLineEdit* edtSvcApiKey = nullptr;
    QCheckBox* chkSvcShowSecrets = nullptr;
    QLabel* lblSvcEndpoint = nullptr;
    QLineEdit* edtSvcEndpoint = nullptr;
    QLabel* lblSvcExtra1 = nullptr;
    QLineEdit* edtSvcExtra1 = nullptr;
    QLabel* lblSvcExtra2 = nullptr;
    QLineEdit* edtSvcExtra2 = nullptr;
    QLabel* lblSvcTestStatus = nullptr;
    QPushButton* btnSvcSave = nullptr;
    QPushButton* btnSvcTest = nullptr;
    QPushButton* btnSvcOpenPortal = nullptr;
};
