#pragma once
// TRigControlController drives the rig tab of the main window. It has no window of its
// own: it is given the tab's controls (TRigControlControls, found by object name), the
// settings and station configuration stores and the rig control service, which the main
// window's rig part owns (a tab given none, as in tests, makes its own). Through its units
// it owns the panadapter engine and the solar-weather service when given, and keeps FSnap,
// the tab's copy of the newest rig snapshot that the rest of the program reads through it.
//
// Units: View.RigControl.cpp (construction, combos, settings, configuration
// refresh, queries, the controls' events), TRigTabToolbar in
// View.RigControl.Toolbar.h (connection toolbar, rig definitions),
// View.RigControl.Snapshot.cpp (snapshot presentation, outward events,
// privileges; its meter state is TRigTabMeters), TRigTabTheme in
// View.RigControl.Theme.h (theme, toggles, band buttons, shared styles),
// TRigTabTuning in View.RigControl.Tuning.h
// (tuning, stepping, QSY, band and memory recall, the persisted VFO state),
// TRigTabVfoButtons in View.RigControl.VfoButtons.h (VFO, PTT and receiver
// buttons), View.RigControl.Vfo.cpp (mode, filter and mode-warning combos), TRigTabModeLocks in View.RigControl.ModeLock.h (mode
// locks, band conventions' automatic mode, badge and keypad texts),
// TRigTabActivity in View.RigControl.Activity.h (the band-activity grid),
// TRigTabSolar in View.RigControl.Solar.h (the solar card and its service),
// TRigTabPanadapter in View.RigControl.Panadapter.h (the panadapter engine and
// its card's stored settings), TRigTabPanSpots in View.RigControl.PanSpots.h
// (the card's spot overlays and pointer), View.RigControl.Cards.cpp (meters and chart
// cards), TRigTabGlass in
// View.RigControl.Glass.h (the glass VFO display's face and pointer input, the
// meters card's power prompt; the banners are View.RigControl.Glass.cpp).
//
// Threads: main thread only; snapshots arrive there through the service's
// mailbox. Failures: no handler, callback or the destructor lets an exception
// out; a failed connect shows on the status pill with the service's reason.
#include "Model.ActivityGrid.h"
#include "Model.Config.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Records.h"
#include "Model.RigControlTab.h"
#include "Service.RigConsoleSeams.h"
#include "Service.RigControl.Snapshot.h"
#include "View.RigControl.Activity.h"
#include "View.RigControl.Glass.h"
#include "View.RigControl.ModeLock.h"
#include "View.RigControl.PanSpots.h"
#include "View.RigControl.Panadapter.h"
#include "View.RigControl.Snapshot.h"
#include "View.RigControl.Solar.h"
#include "View.RigControl.Theme.h"
#include "View.RigControl.Toolbar.h"
#include "View.RigControl.Tuning.h"
#include "View.RigControl.VfoButtons.h"
#include "View.RepaintGate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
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
namespace Model::Rigctld {
struct TRigctldControlCommand;
}

namespace View::RigControl {

using Model::BandActivity::TBandSpot;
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
    // The program's rig service, made and freed by its owner after the tab; the
    // tab makes one of its own when none is given (tests).
    Service::RigControl::TRigControlService* Service = nullptr;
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
    const TRigControlControls& Controls() const { return FCtrl; }

    // ---- queries
    bool IsRigConnected() const;
    TRigSnapshot GetCurrentSnapshot() const { return FSnap; }
    bool TryGetConnectedLogTelemetry(double& AFreqKHz, QString& ABand, QString& AMode, QString& APowerWatts) const;
    void RefreshFromConfig();
    QString OperatorClassText() const { return FOperatorClassText; }
    Model::Config::TModeWarningPolicy ModeWarningPolicy() const { return FModeWarningPolicy; }
    // The panadapter card's settings and engine (View.RigControl.Panadapter.h).
    TRigTabPanadapter& Panadapter() { return FPan; }
    const TRigTabPanadapter& Panadapter() const { return FPan; }
    // The card's spot overlays and pointer (View.RigControl.PanSpots.h).
    TRigTabPanSpots& PanSpots() { return FPanSpots; }
    const TRigTabPanSpots& PanSpots() const { return FPanSpots; }
    // The meters card's needles and the chart card's history.
    const TRigTabMeters& Meters() const { return FMeters; }

    // ---- events (a null event is not raised)
    TRigSyncToLogEvent OnSyncToLog;
    TRigSyncToLogEvent OnLiveVfoTelemetry;
    std::function<void(const TRigSnapshot&)> OnSnapshotChanged;
    std::function<void(Model::Config::TModeWarningPolicy)> OnModeWarningPolicyChanged;
    // The panadapter card's height or expanded state changed.
    std::function<void()> OnPanLayoutChanged;
    // A copy of the spot double-clicked in the band-activity grid.
    std::function<void(const TBandSpot&)> OnActivitySpotDblClick;

    // ---- connection toolbar (TRigTabToolbar, View.RigControl.Toolbar.h)
    TRigTabToolbar& Toolbar() { return FToolbar; }
    void ReloadRigDefinitions(const QString& ASelectRigName) { FToolbar.ReloadRigDefinitions(ASelectRigName); }
    QString SendRawCatCommand(const QString& ACmd) { return FToolbar.SendRawCatCommand(ACmd); }

    // ---- snapshot presentation (View.RigControl.Snapshot.cpp)
    void ApplySnapshot(const TRigSnapshot& ASnap);
    void UpdateStatusPill();
    // The link is in error and the service keeps reopening it.
    bool LinkRetrying() const;
    void NotifySnapshotChanged();
    void NotifyLiveVfoTelemetry();
    Model::RigControl::TPrivilegeCheckResult CheckCurrentPrivileges() const;
    void SetOperatorClassText(const QString& AClassText);

    // ---- theme, toggles and band buttons (TRigTabTheme, View.RigControl.Theme.h)
    TRigTabTheme& Theme() { return FTheme; }
    const TRigTabTheme& Theme() const { return FTheme; }

    // ---- band-activity grid (TRigTabActivity, View.RigControl.Activity.h)
    TRigTabActivity& Activity() { return FActivity; }
    const TRigTabActivity& Activity() const { return FActivity; }

    // ---- owner-drawn cards (View.RigControl.Cards.cpp); each paints the whole
    // card into the panel's rectangle (its after-draw event)
    void HandleMetersCardDraw(QPainter& AGraphics, const QRectF& ARect);
    void HandleChartCardDraw(QPainter& AGraphics, const QRectF& ARect);
    // The panadapter card (TRigTabPanadapter::HandlePanCanvasDraw) with the rig
    // state, privileges and tuning step it shows.
    void HandlePanCanvasDraw(QPainter& AGraphics, const QRectF& ARect);

    // ---- band-conditions and solar-weather card (TRigTabSolar, View.RigControl.Solar.h)
    TRigTabSolar& Solar() { return FSolar; }
    const TRigTabSolar& Solar() const { return FSolar; }

    // ---- tuning, stepping and band recall (TRigTabTuning, View.RigControl.Tuning.h)
    TRigTabTuning& Tuning() { return FTuning; }
    const TRigTabTuning& Tuning() const { return FTuning; }
    void QsyToSpot(double AFreqKHz, const QString& AMode) { FTuning.QsyToSpot(AFreqKHz, AMode); }
    void RecallMemoryPreset(const Model::RigControl::TRigMemoryPreset& APreset) { FTuning.RecallMemoryPreset(APreset); }
    void ShowVfoBanner(const QString& AText, std::uint64_t ADurationMs) { FTuning.ShowVfoBanner(AText, ADurationMs); }
    QString VfoSavedBannerText() const { return FTuning.VfoSavedBannerText(); }

    // ---- VFO, PTT and receiver buttons (TRigTabVfoButtons, View.RigControl.VfoButtons.h)
    TRigTabVfoButtons& VfoButtons() { return FVfoButtons; }

    // ---- mode, filter and mode-warning combos (View.RigControl.Vfo.cpp)
    void HandleModeOrFilterChanged();
    void HandleModeWarnChanged();
    void SyncModeFilterCombos(const QString& AMode, std::int32_t APassbandHz);

    // ---- mode locks, band conventions and automatic mode (TRigTabModeLocks,
    // View.RigControl.ModeLock.h)
    TRigTabModeLocks& ModeLocks() { return FModeLocks; }
    const TRigTabModeLocks& ModeLocks() const { return FModeLocks; }

    // ---- glass VFO display and the meters card's pointer input (TRigTabGlass,
    // View.RigControl.Glass.h); its banners and its save-memory button
    // (View.RigControl.Glass.cpp)
    TRigTabGlass& Glass() { return FGlass; }
    const TRigTabGlass& Glass() const { return FGlass; }
    void NotifyMemorySavedOnVfo(const QString& APresetName);
    void NotifySelfSpotOnVfo(const QString& ASummaryBanner);
    void HandleSaveVfoMemoryClick();
    // Raised by HandleSaveVfoMemoryClick (the main window saves the preset).
    std::function<void()> OnSaveVfoMemory;

    // ---- rigctld clients (View.RigControl.Rigctld.cpp)
    // The rigctld server's dispatch handler: carries out one client write with the
    // tab's own rules, then raises OnSnapshotChanged. Main thread; never raises.
    void ExecuteExternalRigctldCommand(const Model::Rigctld::TRigctldControlCommand& ACmd);

protected:
    friend class TRigctldExecutor;
    friend class TRigTabTuning;
    friend class TRigTabToolbar;
    friend class TRigTabModeLocks;
    friend class TRigTabGlass;
    friend class TRigTabVfoButtons;
    friend class TRigTabPanSpots;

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
    // As GetStationPowerWatts, read from the store at most once a second: every
    // snapshot asks for it.
    double RecentStationPowerWatts();
    void LoadRigSettings();
    void SaveRigSettings();
    // Refills the model combo from the service and selects ASelect (or item 0).
    void RefillModelCombo(const QString& ASelect);
    // Once the service has loaded its definitions and slot settings.
    void HandleServiceReady();
    bool ExtendedCatWanted() const;
    QString LoadSetting(const QString& AKey, const QString& ADefault) const;

    // ---- toolbar helpers
    QString SelectedPortItem() const;
    void SelectPortText(const QString& AText);

    // ---- snapshot helpers
    void TrackRigSideChange(std::int64_t AFreqHz, const QString& AMode, const QString& AVfo);
    void SyncCombosFromSnapshot();
    void RepaintCards();
    // After a snapshot: only the cards whose drawing changed.
    void RepaintChangedCards();
    std::uint64_t Now() const;

    // Runs AWork with FUpdatingControls set, cleared afterwards even when it raises.
    template <class F> void Updating(F&& AWork);
    // Runs a handler's body, turning anything it raises into a logged warning.
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept;

    TRigControlControls FCtrl;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    QStringList FArguments;
    Service::RigControl::TRigTickClock FClock;

    // Owned services: created rig, panadapter (FPan), solar (FSolar); freed in reverse.
    std::unique_ptr<Service::RigControl::TRigControlService> FOwnedService;
    Service::RigControl::TRigControlService* FService = nullptr;

    TRigSnapshot FSnap;
    bool FUpdatingControls = false;

    double FRecentStationPowerW = 0;
    std::optional<std::uint64_t> FRecentStationPowerTick;

    TRigTabMeters FMeters;
    std::unique_ptr<TRepaintGateBase> FMetersGate;
    std::unique_ptr<TRepaintGateBase> FChartGate;
    // What the panadapter canvas last followed.
    std::int64_t FPanShownRxHz = -1;
    bool FPanShownTx = false;

    QString FOperatorClassText = QStringLiteral("Extra");
    Model::Config::TModeWarningPolicy FModeWarningPolicy = Model::Config::TModeWarningPolicy::mwpAllWarnings;

    // Puts its face on the display when built (after FCtrl), so its bindings
    // exist as long as the controller does.
    TRigTabGlass FGlass{*this};
    TRigTabTuning FTuning{*this};
    TRigTabToolbar FToolbar{*this};
    TRigTabModeLocks FModeLocks{*this};
    TRigTabVfoButtons FVfoButtons{*this};
    TRigTabActivity FActivity;
    TRigTabSolar FSolar;
    TRigTabPanadapter FPan;
    TRigTabTheme FTheme;
    TRigTabPanSpots FPanSpots{*this};
};

} // namespace View::RigControl
