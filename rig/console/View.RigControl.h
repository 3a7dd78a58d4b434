#pragma once
// TRigControlController drives the rig tab of the main window. It has no window
// of its own: it is given the tab's controls (TRigControlControls, found by
// object name), the settings store and the station configuration store; it owns
// the rig control service and, when given, the panadapter engine and the
// solar-weather service, and keeps FSnap, the tab's copy of the newest rig
// snapshot that the rest of the program reads through it.
//
// Units: View.RigControl.cpp (construction, combos, settings, configuration
// refresh, queries), View.RigControl.Toolbar.cpp (connection toolbar, rig
// definitions), View.RigControl.Snapshot.cpp (snapshot presentation, outward
// events, privileges), View.RigControl.Theme.cpp (theme, toggles, band buttons),
// View.RigControl.Tuning.cpp (control events, frequency entry, mode and filter combos and the
// VFO state they persist).
//
// Threads: main thread only; snapshots arrive there through the service's
// mailbox. Failures: no handler, callback or the destructor lets an exception
// out; a failed connect shows on the status pill with the service's reason.
#include "Model.Config.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Records.h"
#include "Model.RigControlTab.h"
#include "Service.RigConsoleSeams.h"
#include "Service.RigControl.Snapshot.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
} // namespace Storage
namespace Service::RigControl {
class TRigControlService;
}

namespace View::RigControl {

using Model::RigControl::TCorrixSlot;
using Model::RigControl::TCorrixSlotConfig;
using Model::RigControl::TRigSnapshot;

// The rig tab's controls; the main window owns them, any may be null except
// CmbEngine, CmbPollRate, CmbMode, CmbFilter and EdtFreqInput.
struct TRigControlControls
{
    // Connection toolbar.
    QWidget* RecToolbar = nullptr;
    QLabel* LblEngine = nullptr;
    QComboBox* CmbEngine = nullptr;
    QComboBox* CmbModel = nullptr;
    QLabel* LblPoll = nullptr;
    QComboBox* CmbPort = nullptr;
    QPushButton* BtnScanPorts = nullptr;
    QComboBox* CmbBaud = nullptr;
    QComboBox* CmbLines = nullptr;
    QComboBox* CmbPollRate = nullptr;
    QCheckBox* ChkExtMeters = nullptr;
    QPushButton* BtnConnect = nullptr;
    QPushButton* BtnSyncToLog = nullptr;
    QWidget* RecStatusPill = nullptr;
    QLabel* LblStatusInfo = nullptr;
    // Top deck.
    QWidget* LytTopDeck = nullptr;
    QWidget* PnlGlassDisplay = nullptr;
    QPushButton* BtnVfoSelfSpot = nullptr;
    QPushButton* BtnVfoSaveMem = nullptr;
    QWidget* PnlKeypad = nullptr;
    QLabel* LblKeypadTitle = nullptr;
    QComboBox* CmbModeWarn = nullptr;
    QLineEdit* EdtFreqInput = nullptr;
    QPushButton* BtnQsy = nullptr;
    QComboBox* CmbTuneStep = nullptr;
    QPushButton* BtnSelectVfo = nullptr;
    QPushButton* BtnSwapAB = nullptr;
    QPushButton* BtnEqAB = nullptr;
    QPushButton* BtnSplit = nullptr;
    QPushButton* BtnRitZero = nullptr;
    std::array<QPushButton*, 8> BtnSteps{}; // -100k, -10k, -1k, -100, +100, +1k, +10k, +100k
    QComboBox* CmbMode = nullptr;
    QComboBox* CmbFilter = nullptr;
    QPushButton* BtnPreamp = nullptr;
    QPushButton* BtnAtt = nullptr;
    QPushButton* BtnAgc = nullptr;
    QPushButton* BtnNb = nullptr;
    QPushButton* BtnNr = nullptr;
    QPushButton* BtnAtu = nullptr;
    QPushButton* BtnPtt = nullptr;
    std::array<QPushButton*, 13> BtnBands{}; // 160m ... 70cm, in BandButtonBands order
    // Panadapter card.
    QWidget* PnlPanCard = nullptr;
    QWidget* RecPanToolbar = nullptr;
    QLabel* LblPanTitle = nullptr;
    QComboBox* CmbPanDevice = nullptr;
    QPushButton* BtnPanScan = nullptr;
    QPushButton* BtnPanStart = nullptr;
    QComboBox* CmbPanSpan = nullptr;
    QComboBox* CmbPanAnt = nullptr;
    QComboBox* CmbPanGain = nullptr;
    QComboBox* CmbPanRef = nullptr;
    QComboBox* CmbPanPalette = nullptr;
    QWidget* PnlPanSens = nullptr;
    QCheckBox* ChkPanTrack = nullptr;
    QCheckBox* ChkPanPeaks = nullptr;
    QPushButton* BtnPanCfg = nullptr;
    QPushButton* BtnPanExpand = nullptr;
    QLabel* LblPanStatus = nullptr;
    QWidget* RecPanAdapterCfg = nullptr;
    QLabel* LblPanFreqMode = nullptr;
    QComboBox* CmbPanFreqMode = nullptr;
    QLabel* LblPanFreqVal = nullptr;
    QLineEdit* EdtPanFreqMHz = nullptr;
    QLabel* LblPanPpm = nullptr;
    QLineEdit* EdtPanPpm = nullptr;
    QCheckBox* ChkPanSwapIq = nullptr;
    QCheckBox* ChkPanBiasTee = nullptr;
    QLabel* LblPanNetHost = nullptr;
    QLineEdit* EdtPanNetHost = nullptr;
    QCheckBox* ChkPanProbeHl2 = nullptr;
    QCheckBox* ChkPanProbeSoapy = nullptr;
    QPushButton* BtnPanApplyCfg = nullptr;
    QWidget* PnlPanCanvas = nullptr;
    QWidget* SplitterPan = nullptr;
    // Bottom deck.
    QWidget* PnlMetersCard = nullptr;
    QWidget* LytBottomDeck = nullptr;
    QWidget* PnlChartCard = nullptr;
    QWidget* PnlSolarCard = nullptr;
    QWidget* AniSolarLoading = nullptr;
    QPushButton* BtnSolarRefresh = nullptr;
    QWidget* PnlActivityCard = nullptr;
    QWidget* RecActivityHdr = nullptr;
    QLabel* LblActivityHdr = nullptr;
    QLabel* LblActivityCount = nullptr;
    QPushButton* BtnActivityRefresh = nullptr;
    QTableView* GridActivity = nullptr;
};

// The record from the children of ARoot by their object names (the rig tab's
// layout names them); a control that is missing stays null.
TRigControlControls FindRigControlControls(QWidget* ARoot);

// What the owner hands the controller besides the controls and stores.
struct TRigControlOptions
{
    // Owned; null until their subsystems exist.
    std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> Panadapter;
    std::unique_ptr<Service::RigConsole::ISolarWeatherService> Solar;
    // The command line without the program name ("testclass").
    QStringList Arguments;
    // Monotonic milliseconds for the quiet windows (steady clock when empty).
    Service::RigControl::TRigTickClock Clock;
};

// The method type of OnSyncToLog and OnLiveVfoTelemetry.
using TRigSyncToLogEvent =
    std::function<void(double AFreqKHz, const QString& ABand, const QString& AMode, const QString& APowerWatts)>;

class TRigControlController : public QObject
{
public:
    // Never connects the rig. Raises when a step fails (the half-built parts
    // are freed first).
    TRigControlController(const TRigControlControls& AControls, Storage::TBandActivityStorage* AAppStorage,
                          Storage::TConfigStorage* AConfigStorage, TRigControlOptions AOptions = {});
    ~TRigControlController() override;
    TRigControlController(const TRigControlController&) = delete;
    TRigControlController& operator=(const TRigControlController&) = delete;

    // Binds the controls' events to the handlers below (the owner calls it once).
    void BindControlEvents();

    Service::RigControl::TRigControlService& Service() const { return *FService; }
    Service::RigConsole::ISdrPlayPanadapterService* PanadapterService() const { return FPanService.get(); }
    Service::RigConsole::ISolarWeatherService* SolarService() const { return FSolarService.get(); }

    // ---- queries
    bool IsRigConnected() const;
    TRigSnapshot GetCurrentSnapshot() const { return FSnap; }
    bool TryGetConnectedLogTelemetry(double& AFreqKHz, QString& ABand, QString& AMode, QString& APowerWatts) const;
    void RefreshFromConfig();
    QString OperatorClassText() const { return FOperatorClassText; }
    Model::Config::TModeWarningPolicy ModeWarningPolicy() const { return FModeWarningPolicy; }
    bool FollowBandConventions() const { return FFollowBandConventions; }
    bool SdrFollowsRigConnection() const { return FSdrFollowsRigConnection; }
    std::int64_t GetTuneSnapHz() const { return FTuneSnapHz; }
    int PanColorScheme() const { return FPanColorScheme; }
    int PanSensitivityPct() const { return FPanSensitivityPct; }
    bool IsPanExpanded() const { return FPanExpanded; }
    double SavedPanHeight() const { return FSavedPanHeight; }
    bool IsDark() const { return FIsDark; }
    // Smoothed meter fractions and the chart history, oldest first (the cards).
    double SmoothSMeter() const { return FSmoothSMeter; }
    double SmoothPower() const { return FSmoothPower; }
    double SmoothSwr() const { return FSmoothSwr; }
    int HistCount() const { return FHistCount; }
    const std::array<double, 120>& HistSignalDb() const { return FHistSignalDb; }
    const std::array<double, 120>& HistPowerPct() const { return FHistPowerPct; }
    const std::array<bool, 120>& HistIsTx() const { return FHistIsTx; }
    Service::RigConsole::TSolarWeatherReport SolarReport() const { return FSolarReport; }

    // ---- events (a null event is not raised)
    TRigSyncToLogEvent OnSyncToLog;
    TRigSyncToLogEvent OnLiveVfoTelemetry;
    std::function<void(const TRigSnapshot&)> OnSnapshotChanged;
    std::function<void(Model::Config::TModeWarningPolicy)> OnModeWarningPolicyChanged;

    // ---- connection toolbar (View.RigControl.Toolbar.cpp)
    void HandleSlotChanged();
    void HandleModelChanged();
    void HandleSerialParamChanged();
    void HandleScanPortsClick();
    void HandlePollRateChanged();
    void HandleExtMetersChanged();
    void HandleConnectClick();
    void HandleSyncToLogClick();
    // Copies a rig-definition file into the rigs folder and reloads; ADone gets
    // the outcome and the message to show (on the main thread).
    void ImportRigIniFile(const QString& ASourcePath, const QString& AOriginalFileName,
                          std::function<void(bool AOk, const QString& AStatusMsg)> ADone);
    void ReloadRigDefinitions(const QString& ASelectRigName);
    // One raw CAT command, handed to the service exactly as typed (the service
    // trims it); a blank one is dropped. Returns why the service refused it,
    // empty when queued or dropped, for the console that typed it.
    QString SendRawCatCommand(const QString& ACmd);

    // ---- snapshot presentation (View.RigControl.Snapshot.cpp)
    void ApplySnapshot(const TRigSnapshot& ASnap);
    void UpdateStatusPill();
    void NotifySnapshotChanged();
    void NotifyLiveVfoTelemetry();
    void SetThemeTransitioning(bool AActive);
    Model::RigControl::TPrivilegeCheckResult CheckCurrentPrivileges() const;
    void SetOperatorClassText(const QString& AClassText);

    // ---- theme and band buttons (View.RigControl.Theme.cpp)
    void ApplyTheme(bool AIsDark);
    void ApplyBandButtonColors();
    void ApplyVfoToggleColors();
    void ApplyBandButtonStyles(bool AForce);

    // ---- frequency entry, mode and filter (View.RigControl.Tuning.cpp)
    void HandleQsyClick();
    void HandleModeOrFilterChanged();
    void HandleModeWarnChanged();
    void HandleTuneSnapChanged();
    void SyncModeFilterCombos(const QString& AMode, std::int32_t APassbandHz);
    void UpdateFreqEntryText(std::int64_t AFreqHz);
    void RememberBandLastState(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz);
    void SaveVfoStateSettings();

protected:
    // Refits the status text's font when the pill's label is resized.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // ---- construction and settings (View.RigControl.cpp)
    void Create();
    void Destroy() noexcept;
    void FillStaticCombos();
    void RefreshPortCombo();
    void EnsurePortListed(const QString& APort);
    void LoadSlotConfigIntoControls(TCorrixSlot ASlot);
    TCorrixSlotConfig BuildSlotConfigFromControls() const;
    TCorrixSlot GetSelectedSlot() const;
    int GetSelectedPollMs() const;
    double GetStationPowerWatts() const;
    void LoadRigSettings();
    void SaveRigSettings();
    // Refills the model combo from the service and selects ASelect (or item 0).
    void RefillModelCombo(const QString& ASelect);
    // Once the service has loaded its definitions and slot settings.
    void HandleServiceReady();
    bool ExtendedCatWanted() const;
    // The band-activity grid's column widths: applied by name on load, measured
    // for the save (the stored text is kept while the grid has no columns).
    void ApplyActivityColumnWidths();
    QString ActivityColumnWidthsText() const;
    QString LoadSetting(const QString& AKey, const QString& ADefault) const;

    // ---- toolbar helpers
    void ApplyConfiguration(const TCorrixSlotConfig& AConfig, const QString& AStandbyModel);
    void ApplySerialParamsFromControls();
    void RescanComPorts();
    void SelectPortText(const QString& AText);

    // ---- snapshot helpers
    void TrackRigSideChange(std::int64_t AFreqHz, const QString& AMode, const QString& AVfo);
    void PushMeterHistory(const TRigSnapshot& ASnap);
    void SyncCombosFromSnapshot();
    void RepaintCards();
    std::uint64_t Now() const;

    // ---- theme helpers
    void StyleToggleButton(QPushButton* AButton, bool AOn, Model::Theme::TAlphaColor AFill,
                           Model::Theme::TAlphaColor AHoverFill, Model::Theme::TAlphaColor ADownFill,
                           Model::Theme::TAlphaColor ABorder);
    void StyleHtmlLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold);
    void StyleRigEdit(QLineEdit* AEdit);
    void StyleRigCheckBox(QCheckBox* ACheckBox, Model::Theme::TAlphaColor AColor);
    void StyleCardPanel(QWidget* APanel, Model::Theme::TAlphaColor AFill, Model::Theme::TAlphaColor ABorder,
                        bool AWithBorder);

    // Runs AWork with FUpdatingControls set, cleared afterwards even when it raises.
    template <class F> void Updating(F&& AWork);
    // Runs a handler's body, turning anything it raises into a logged warning.
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept;

    TRigControlControls FCtrl;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    QStringList FArguments;
    Service::RigControl::TRigTickClock FClock;

    // Owned services: created rig, panadapter, solar; freed in reverse.
    std::unique_ptr<Service::RigControl::TRigControlService> FService;
    std::unique_ptr<Service::RigConsole::ISdrPlayPanadapterService> FPanService;
    std::unique_ptr<Service::RigConsole::ISolarWeatherService> FSolarService;

    TRigSnapshot FSnap;
    bool FIsDark = false;
    bool FThemeTransitioning = false;
    bool FUpdatingControls = false;
    int FGridRefreshCounter = 0;

    double FSmoothSMeter = 0;
    double FSmoothPower = 0;
    double FSmoothSwr = 0;
    std::array<double, 120> FHistSignalDb{};
    std::array<double, 120> FHistPowerPct{};
    std::array<bool, 120> FHistIsTx{};
    int FHistCount = 0;

    // Panadapter card settings kept for the card (persisted here).
    int FPanColorScheme = 0;
    int FPanSensitivityPct = 60;
    bool FPanExpanded = false;
    double FSavedPanHeight = 224;
    int FPanSpan = 0;
    int FPanAnt = 0;
    int FPanGain = 0;
    int FPanRef = 0;

    std::int64_t FTuneSnapHz = 0;
    bool FOnlineBandTracked = false;
    QString FLastOnlineVfo;
    std::int64_t FLastOnlineFreqHz = 0;
    std::int64_t FLastOnlineFreqBHz = 0;
    QString FLastOnlineMode;
    QString FLastOnlineModeB;
    std::int32_t FLastOnlinePassbandHz = 0;
    std::uint64_t FProgrammaticTuneUntilTick = 0;

    QString FOperatorClassText = QStringLiteral("Extra");
    Model::Config::TModeWarningPolicy FModeWarningPolicy = Model::Config::TModeWarningPolicy::mwpAllWarnings;
    bool FFollowBandConventions = true;
    bool FAutoModeManualOverride = false;
    QString FLastAutoSegmentKey;
    QString FLastStyledBand;

    QString FLastValidPortText;
    // The status pill as last styled (restyled only when its look changes).
    int FLastPillKind = -1;
    bool FLastPillDark = false;
    QString FActivityColumnWidths;

    QString FSavedSdrDeviceSerial;
    QString FSavedSdrDeviceName;
    bool FSavedSdrWasHardware = false;
    bool FSdrFollowsRigConnection = false;

    Service::RigConsole::TSolarWeatherReport FSolarReport;
};

} // namespace View::RigControl
