// The rig-tab controller's construction and destruction, the fixed combo
// contents, the port list, the mapping between the connection combos and a slot
// configuration, the tab's persisted settings, the configuration refresh and the
// queries other parts use.
#include "View.RigControl.Internal.h"

#include "View.ActivityGrid.h"
#include "View.RigCards.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

// Defines the logging category behind lcRigTab; the quoted name is what Qt's logging filter rules
// match.
Q_LOGGING_CATEGORY(lcRigTab, "quillhaven.rigtab")

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using Model::Numbers::FormatInt;

namespace {

// A device path the program puts into the port box shows from its start.
void ShowPortFromStart(QComboBox* ACombo)
{
    // A combo that is not editable has no line edit, so for it this does nothing.
    if (ACombo && ACombo->lineEdit())
        ACombo->lineEdit()->setCursorPosition(0);
}

// Looks up a control by object name and class. A null root, an unknown name or a control of
// another class all give null, which is how an optional control comes to be absent.
template <class T> T* Child(QWidget* ARoot, const char* AName)
{
    if (!ARoot)
        return nullptr;
    const QString name = QString::fromLatin1(AName);
    // findChild searches descendants and leaves out the object it is called on, so the root has to
    // be tested separately.
    if (ARoot->objectName() == name)
        return qobject_cast<T*>(ARoot);
    return ARoot->findChild<T*>(name);
}

// Builds the keys for the last run's VFO state: "freq_a" becomes "rig_last_freq_a". Loading and
// saving both use it, so the two sides agree on the spelling.
QString RigLastKey(const char* ASuffix)
{
    return QStringLiteral("rig_last_") + QLatin1String(ASuffix);
}

// What the meters and chart cards draw from.
struct TMetersCardState
{
    TRigSnapshot Snap;
    double SMeter = 0, Power = 0, Swr = 0;
    bool Dark = false;
    // The defaulted comparison covers every field, doubles by exact value. Anything new that the
    // card draws has to become a field here, or a change in it will not make two states differ.
    bool operator==(const TMetersCardState&) const = default;
};

// Works like the meters state, but carries the history as well, so a new sample makes the state
// differ even while the snapshot stays the same.
struct TChartCardState
{
    TRigSnapshot Snap;
    View::RigCards::TChartHistory History;
    bool Dark = false;
    bool operator==(const TChartCardState&) const = default;
};

} // namespace

// Collects the tab's controls by object name. Nothing is reported for a missing one: its pointer
// is null, and the code using it either tests for that or relies on the constructor having
// required it.
TRigControlControls FindRigControlControls(QWidget* ARoot)
{
    TRigControlControls c;
    c.RecToolbar = Child<QWidget>(ARoot, "recRigToolbar");
    c.LblEngine = Child<QLabel>(ARoot, "lblRigEngine");
    c.CmbEngine = Child<QComboBox>(ARoot, "cmbRigEngine");
    c.CmbModel = Child<QComboBox>(ARoot, "cmbRigModel");
    c.LblPoll = Child<QLabel>(ARoot, "lblRigPoll");
    c.CmbPort = Child<QComboBox>(ARoot, "cmbRigPort");
    c.BtnScanPorts = Child<QPushButton>(ARoot, "btnRigScanPorts");
    c.CmbBaud = Child<QComboBox>(ARoot, "cmbRigBaud");
    c.CmbLines = Child<QComboBox>(ARoot, "cmbRigLines");
    c.CmbPollRate = Child<QComboBox>(ARoot, "cmbRigPollRate");
    c.ChkExtMeters = Child<QCheckBox>(ARoot, "chkRigExtMeters");
    c.BtnConnect = Child<QPushButton>(ARoot, "btnRigConnect");
    c.BtnSyncToLog = Child<QPushButton>(ARoot, "btnRigSyncToLog");
    c.RecStatusPill = Child<QWidget>(ARoot, "recRigStatusPill");
    c.LblStatusInfo = Child<QLabel>(ARoot, "lblRigStatusInfo");
    c.LytTopDeck = Child<QWidget>(ARoot, "lytRigTopDeck");
    c.PnlGlassDisplay = Child<QWidget>(ARoot, "pnlRigGlassDisplay");
    c.BtnVfoSelfSpot = Child<QPushButton>(ARoot, "btnVfoSelfSpot");
    c.BtnVfoSaveMem = Child<QPushButton>(ARoot, "btnVfoSaveMem");
    c.PnlKeypad = Child<QWidget>(ARoot, "pnlRigKeypad");
    c.LblKeypadTitle = Child<QLabel>(ARoot, "lblRigKeypadTitle");
    c.CmbModeWarn = Child<QComboBox>(ARoot, "cmbRigModeWarn");
    c.EdtFreqInput = Child<QLineEdit>(ARoot, "edtRigFreqInput");
    c.BtnQsy = Child<QPushButton>(ARoot, "btnRigQsy");
    c.CmbTuneStep = Child<QComboBox>(ARoot, "cmbRigTuneStep");
    c.BtnSelectVfo = Child<QPushButton>(ARoot, "btnRigSelectVfo");
    c.BtnSwapAB = Child<QPushButton>(ARoot, "btnRigSwapAB");
    c.BtnEqAB = Child<QPushButton>(ARoot, "btnRigEqAB");
    c.BtnSplit = Child<QPushButton>(ARoot, "btnRigSplit");
    c.BtnRitZero = Child<QPushButton>(ARoot, "btnRigRitZero");
    // The order matters: BindControlEvents pairs the button at index i with
    // KStepButtonDeltasHz[i]. The list runs from the largest step down to the largest step up and
    // needs a name for each slot of BtnSteps.
    static const char* const kSteps[] = {"btnStepM100k", "btnStepM10k", "btnStepM1k",  "btnStepM100",
                                         "btnStepP100",  "btnStepP1k",  "btnStepP10k", "btnStepP100k"};
    for (std::size_t i = 0; i < c.BtnSteps.size(); ++i)
        c.BtnSteps[i] = Child<QPushButton>(ARoot, kSteps[i]);
    c.CmbMode = Child<QComboBox>(ARoot, "cmbRigMode");
    c.CmbFilter = Child<QComboBox>(ARoot, "cmbRigFilter");
    c.BtnPreamp = Child<QPushButton>(ARoot, "btnRigPreamp");
    c.BtnAtt = Child<QPushButton>(ARoot, "btnRigAtt");
    c.BtnAgc = Child<QPushButton>(ARoot, "btnRigAgc");
    c.BtnNb = Child<QPushButton>(ARoot, "btnRigNb");
    c.BtnNr = Child<QPushButton>(ARoot, "btnRigNr");
    c.BtnAtu = Child<QPushButton>(ARoot, "btnRigAtu");
    c.BtnPtt = Child<QPushButton>(ARoot, "btnRigPtt");
    // The button's index is the band's index in BandButtonBands, and BindControlEvents reads the
    // same list again to label the clicks. The list must not be longer than BtnBands, as the loop
    // runs to the list's length.
    const QStringList bands = BandButtonBands();
    for (qsizetype i = 0; i < bands.size(); ++i)
        c.BtnBands[std::size_t(i)] = Child<QPushButton>(ARoot, ("btnBand" + bands[i].toStdString()).c_str());
    c.PnlPanCard = Child<QWidget>(ARoot, "pnlRigPanadapterCard");
    c.RecPanToolbar = Child<QWidget>(ARoot, "recPanToolbar");
    c.LblPanTitle = Child<QLabel>(ARoot, "lblPanTitle");
    c.CmbPanDevice = Child<QComboBox>(ARoot, "cmbPanDevice");
    c.BtnPanScan = Child<QPushButton>(ARoot, "btnPanScan");
    c.BtnPanStart = Child<QPushButton>(ARoot, "btnPanStart");
    c.CmbPanSpan = Child<QComboBox>(ARoot, "cmbPanSpan");
    c.CmbPanAnt = Child<QComboBox>(ARoot, "cmbPanAnt");
    c.CmbPanGain = Child<QComboBox>(ARoot, "cmbPanGain");
    c.CmbPanRef = Child<QComboBox>(ARoot, "cmbPanRef");
    c.CmbPanPalette = Child<QComboBox>(ARoot, "cmbPanPalette");
    c.PnlPanSens = Child<QWidget>(ARoot, "pnlPanSens");
    c.ChkPanTrack = Child<QCheckBox>(ARoot, "chkPanTrack");
    c.ChkPanPeaks = Child<QCheckBox>(ARoot, "chkPanPeaks");
    c.BtnPanCfg = Child<QPushButton>(ARoot, "btnPanCfg");
    c.BtnPanExpand = Child<QPushButton>(ARoot, "btnPanExpand");
    c.LblPanStatus = Child<QLabel>(ARoot, "lblPanStatus");
    c.RecPanAdapterCfg = Child<QWidget>(ARoot, "recPanAdapterCfg");
    c.LblPanFreqMode = Child<QLabel>(ARoot, "lblPanFreqMode");
    c.CmbPanFreqMode = Child<QComboBox>(ARoot, "cmbPanFreqMode");
    c.LblPanFreqVal = Child<QLabel>(ARoot, "lblPanFreqVal");
    c.EdtPanFreqMHz = Child<QLineEdit>(ARoot, "edtPanFreqMHz");
    c.LblPanPpm = Child<QLabel>(ARoot, "lblPanPpm");
    c.EdtPanPpm = Child<QLineEdit>(ARoot, "edtPanPpm");
    c.ChkPanSwapIq = Child<QCheckBox>(ARoot, "chkPanSwapIq");
    c.ChkPanBiasTee = Child<QCheckBox>(ARoot, "chkPanBiasTee");
    c.LblPanNetHost = Child<QLabel>(ARoot, "lblPanNetHost");
    c.EdtPanNetHost = Child<QLineEdit>(ARoot, "edtPanNetHost");
    c.ChkPanProbeHl2 = Child<QCheckBox>(ARoot, "chkPanProbeHl2");
    c.ChkPanProbeSoapy = Child<QCheckBox>(ARoot, "chkPanProbeSoapy");
    c.BtnPanApplyCfg = Child<QPushButton>(ARoot, "btnPanApplyCfg");
    c.PnlPanCanvas = Child<QWidget>(ARoot, "pnlPanCanvas");
    c.SplitterPan = Child<QWidget>(ARoot, "splitterRigPan");
    c.PnlMetersCard = Child<QWidget>(ARoot, "pnlRigMetersCard");
    c.LytBottomDeck = Child<QWidget>(ARoot, "lytRigBottomDeck");
    c.PnlChartCard = Child<QWidget>(ARoot, "pnlRigChartCard");
    c.PnlSolarCard = Child<QWidget>(ARoot, "pnlRigSolarCard");
    c.AniSolarLoading = Child<QWidget>(ARoot, "aniSolarLoading");
    c.BtnSolarRefresh = Child<QPushButton>(ARoot, "btnSolarRefresh");
    c.PnlActivityCard = Child<QWidget>(ARoot, "pnlRigActivityCard");
    c.RecActivityHdr = Child<QWidget>(ARoot, "recRigActivityHdr");
    c.LblActivityHdr = Child<QLabel>(ARoot, "lblRigActivityHdr");
    c.LblActivityCount = Child<QLabel>(ARoot, "lblRigActivityCount");
    c.BtnActivityRefresh = Child<QPushButton>(ARoot, "btnRigActivityRefresh");
    c.GridActivity = Child<QTableView>(ARoot, "gridRigActivity");
    return c;
}

// ---- construction and destruction

TRigControlController::TRigControlController(const TRigControlControls& AControls,
                                             Storage::TBandActivityStorage* AAppStorage,
                                             Storage::TConfigStorage* AConfigStorage, TRigControlOptions AOptions)
    : FCtrl(AControls), FAppStorage(AAppStorage), FConfigStorage(AConfigStorage),
      FArguments(std::move(AOptions.Arguments)),
      FClock(AOptions.Clock ? std::move(AOptions.Clock)
                            : Service::RigControl::TRigTickClock(&Service::RigControl::SteadyTickMs)),
      FActivity(TRigTabActivityLinks{FCtrl.GridActivity, FCtrl.LblActivityCount, &FOperatorClassText,
                                     FAppStorage ? std::function<QString(const QString&, const QString&)>(
                                                       [this](const QString& AKey, const QString& ADefault) {
                                                           // FCtrl and FAppStorage are read while the helper
                                                           // members are being built, so the class has to
                                                           // declare them ahead of those helpers. The link
                                                           // lambdas capture this and may reach helpers built
                                                           // later, so they must not be called until
                                                           // construction has finished.
                                                           return LoadSetting(AKey, ADefault);
                                                       })
                                                 : nullptr,
                                     [this](const TBandSpot& ASpot) {
                                         // The rig is tuned to the spot first and the outside
                                         // listener told afterwards, so the listener finds the
                                         // tuning already requested.
                                         FTuning.QsyToSpot(ASpot.FrequencyKHz, ASpot.Mode);
                                         if (OnActivitySpotDblClick)
                                             OnActivitySpotDblClick(ASpot);
                                     },
                                     [this](const QList<TBandSpot>& ASpots) {
                                         Guarded("panadapter spots", [&] { FPanSpots.UpdateFilteredBandSpots(ASpots); });
                                     }}),
      FSolar(TRigTabSolarLinks{FCtrl.PnlSolarCard, FCtrl.AniSolarLoading, FCtrl.BtnSolarRefresh,
                               [this] { return FTheme.IsDark(); }},
             std::move(AOptions.Solar)),
      FPan(TRigTabPanadapterLinks{FCtrl.CmbPanSpan, FCtrl.CmbPanAnt, FCtrl.CmbPanGain, FCtrl.CmbPanRef,
                                  FCtrl.CmbPanPalette, FCtrl.ChkPanTrack, FCtrl.ChkPanPeaks, FCtrl.BtnPanStart,
                                  FCtrl.LblPanStatus, FCtrl.PnlPanCanvas,
                                  [this] { return FTheme.IsThemeTransitioning(); },
                                  FCtrl.CmbPanDevice, FCtrl.BtnPanScan, FCtrl.LblPanTitle, FCtrl.PnlPanSens,
                                  FCtrl.BtnPanCfg, FCtrl.BtnPanExpand, FCtrl.PnlPanCard, FCtrl.RecPanAdapterCfg,
                                  FCtrl.CmbPanFreqMode, FCtrl.LblPanFreqVal, FCtrl.EdtPanFreqMHz, FCtrl.EdtPanPpm,
                                  FCtrl.ChkPanSwapIq, FCtrl.ChkPanBiasTee, FCtrl.EdtPanNetHost, FCtrl.ChkPanProbeHl2,
                                  FCtrl.ChkPanProbeSoapy, FCtrl.BtnPanApplyCfg, FCtrl.SplitterPan, FCtrl.PnlMetersCard,
                                  FCtrl.LytBottomDeck, &FUpdatingControls,
                                  [this] { SaveRigSettings(); },
                                  [this] { return IsRigConnected(); },
                                  [this] { return std::pair{FSnap.GetEffectiveRxFreqHz(), FSnap.IsTransmitting}; },
                                  [this] { return FTheme.IsDark(); },
                                  [this] {
                                      if (OnPanLayoutChanged)
                                          OnPanLayoutChanged();
                                  },
                                  [this] { FPanSpots.RefreshPanRecentSpots(false); }},
           std::move(AOptions.Panadapter)),
      FTheme(TRigTabThemeLinks{FCtrl, FSnap, FActivity, [this] { UpdateStatusPill(); },
                               [this] {
                                   // The copy keeps the argument separate from FSnap; passing
                                   // FSnap itself would let it change under ApplySnapshot while
                                   // that is still reading it.
                                   const TRigSnapshot snap = FSnap;
                                   ApplySnapshot(snap);
                                   NotifySnapshotChanged();
                               }})
{
    // These five are used without null tests in the rest of the class, for example in
    // GetSelectedSlot and GetSelectedPollMs, so a form lacking one is refused before Create
    // touches anything. The other controls are optional.
    if (!FCtrl.CmbEngine || !FCtrl.CmbPollRate || !FCtrl.CmbMode || !FCtrl.CmbFilter || !FCtrl.EdtFreqInput)
        throw std::invalid_argument(
            "rig tab: the slot, poll, mode and filter combos and the frequency entry are required");
    // A service passed in is borrowed and outlives the controller's use of it. Null makes Create
    // build one that FOwnedService owns.
    FService = AOptions.Service;
    try {
        Create();
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so the cleanup is
        // called by hand before the exception goes on.
        Destroy();
        throw;
    }
}

TRigControlController::~TRigControlController()
{
    Destroy();
}

// Ticks are in milliseconds, from the clock in the options or from SteadyTickMs when none was
// given. An injected clock therefore also drives the power cache and a service created here.
std::uint64_t TRigControlController::Now() const
{
    return FClock();
}

// Brings the tab up in dependent steps: service, empty grid and combos, stored settings,
// configuration, then the first drawing. Settings are applied by choosing combo rows, so the rows
// must exist before LoadRigSettings, and the service must exist before the combos are filled.
void TRigControlController::Create()
{
    FUpdatingControls = false;
    FSnap = TRigSnapshot::CreateDefault();
    FMeters.Reset();
    // The gate gets a function that collects the values the card is drawn from. It reads FSnap,
    // FMeters and FTheme through this, so the gate must not outlive them; Destroy resets it first.
    FMetersGate = std::make_unique<TRepaintGate<TMetersCardState>>(FCtrl.PnlMetersCard, [this] {
        return TMetersCardState{DrawnSnapshot(FSnap, false), FMeters.SmoothSMeter(), FMeters.SmoothPower(),
                                FMeters.SmoothSwr(), FTheme.IsDark()};
    });
    FChartGate = std::make_unique<TRepaintGate<TChartCardState>>(FCtrl.PnlChartCard, [this] {
        TChartCardState state{DrawnSnapshot(FSnap, false), {}, FTheme.IsDark()};
        // The three histories are copied into the state so that a later comparison is against the
        // values of that moment, not against buffers that have moved on.
        state.History.SignalDb = FMeters.HistSignalDb();
        state.History.PowerPct = FMeters.HistPowerPct();
        state.History.IsTx = FMeters.HistIsTx();
        return state;
    });

    if (FCtrl.PnlPanCanvas)
        FCtrl.PnlPanCanvas->setCursor(Qt::CrossCursor);
    if (FCtrl.PnlPanSens)
        FCtrl.PnlPanSens->setCursor(Qt::PointingHandCursor);
    // The label's events now pass through this object's eventFilter before the label sees them.
    if (FCtrl.LblStatusInfo)
        FCtrl.LblStatusInfo->installEventFilter(this);

    // An empty folder: the data folder's default rigs folder.
    if (!FService) {
        // It shares FClock, so the tab and its service measure time alike. FService is a plain
        // pointer used for both cases; ownership rests with FOwnedService alone.
        FOwnedService = std::make_unique<Service::RigControl::TRigControlService>(QString(), FClock);
        FService = FOwnedService.get();
    }
    FService->SetOnSnapshot([this](const TRigSnapshot& ASnap) { Guarded("snapshot", [&] { ApplySnapshot(ASnap); }); });
    FSolar.Attach();
    if (FCtrl.BtnSolarRefresh)
        connect(FCtrl.BtnSolarRefresh, &QPushButton::clicked, this, [this] { FSolar.HandleSolarRefreshClick(); });

    FActivity.SetupActivityGrid();
    FToolbar.SetupPortEntry();
    FillStaticCombos();
    LoadRigSettings();
    RefreshFromConfig();

    // This replaces the whole snapshot, including the slot and the power limit RefreshFromConfig
    // has just set. The fields the tab supplies itself are therefore written again below, and the
    // combos and entry text are synced after that.
    FSnap = FService->GetLatestSnapshot();
    FSnap.Slot = GetSelectedSlot();
    FSnap.EndpointSummary = BuildSlotConfigFromControls().FramingSummary();
    FSnap.MaxPowerWatts = GetStationPowerWatts();

    SyncModeFilterCombos(FSnap.GetActiveMode(), FSnap.PassbandHz);
    FTuning.UpdateFreqEntryText(FSnap.GetActiveFreqHz());
    FTheme.ApplyVfoToggleColors();
    FTheme.ApplyBandButtonStyles(true);

    if (FCtrl.BtnConnect)
        FCtrl.BtnConnect->setText(QStringLiteral("Connect"));
    // A borrowed service may already be connected at this point, so the buttons follow the state
    // instead of simply starting disabled.
    const bool connected = FSnap.State == rcsConnected;
    for (QPushButton* b : {FCtrl.BtnSyncToLog, FCtrl.BtnVfoSelfSpot})
        if (b)
            b->setEnabled(connected);

    UpdateStatusPill();
    NotifySnapshotChanged();
    FPanSpots.RefreshPanRecentSpots(true);
    if (Service::RigConsole::ISdrPlayPanadapterService* pan = FPan.PanadapterService()) {
        // The panadapter needs the receive frequency. B counts only while it is the receiving VFO
        // and has a frequency: receiving on B with FreqBHz at 0 reports FreqAHz.
        const std::int64_t f = FSnap.IsRxOnVfoB() && FSnap.FreqBHz > 0 ? FSnap.FreqBHz : FSnap.FreqAHz;
        pan->NotifyRigState(f, FSnap.IsTransmitting);
    }
    // A fetch starts with the program.
    FSolar.HandleSolarRefreshClick();
    if (FCtrl.BtnPanStart)
        FCtrl.BtnPanStart->setText(QStringLiteral("Start SDR"));
    if (FCtrl.LblPanStatus)
        FCtrl.LblPanStatus->setText(QStringLiteral("Disconnected"));
    FPan.UpdatePanadapterFollowState();

    // The service loads its rig definitions and the slots' serial settings on its
    // worker; once that is done the combos show them.
    FService->GetAvailableRigModels([this] { Guarded("definitions loaded", [&] { HandleServiceReady(); }); });
}

// Runs once the definitions have been loaded. The model list is refilled first because
// LoadSlotConfigIntoControls can only choose a model that has a row, and the summary is rebuilt
// last because it is read from the combos.
void TRigControlController::HandleServiceReady()
{
    Updating([&] { RefillModelCombo(FService->GetSlotConfig(GetSelectedSlot()).RigType); });
    LoadSlotConfigIntoControls(GetSelectedSlot());
    FSnap.EndpointSummary = BuildSlotConfigFromControls().FramingSummary();
}

// Serves both the destructor and a failed construction, so it has to cope with a controller that
// Create only partly set up; hence the tests on FService.
void TRigControlController::Destroy() noexcept
{
    // The gates hold functions that read the rest of the controller, so they are dropped before
    // anything they read is released.
    FMetersGate.reset();
    FChartGate.reset();
    if (FService) {
        // The band state and the settings are saved while the helpers and the service still exist:
        // SaveRigSettings reads the grid, the panadapter and the slot configuration, and hands the
        // latter to the service.
        Guarded("saving the band state",
                [&] { FTuning.RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz); });
        Guarded("saving the rig tab settings", [&] { SaveRigSettings(); });
    }
    FActivity.ReleaseActivityGrid();
    FSolar.Release();
    FPan.Release();
    if (FService) {
        // Cleared first, so no snapshot reaches the half-destroyed controller;
        // the service's destructor (here or at its owner) unkeys, disconnects
        // and joins.
        Guarded("rig service", [&] {
            FService->SetOnSnapshot({});
            FService->Disconnect();
        });
        // The pointer is cleared before an owned service is destroyed, so no code reached during
        // that destruction finds it pointing at a dying object.
        FService = nullptr;
        FOwnedService.reset();
    }
}

// ---- combos

void TRigControlController::FillStaticCombos()
{
    // Updating covers the tab's own handlers; the blocker in fill also silences any other listener
    // while a list is emptied and refilled.
    Updating([&] {
        const auto fill = [](QComboBox* ACombo, const QStringList& AItems, int ASelected) {
            if (!ACombo)
                return;
            const QSignalBlocker block(ACombo);
            ACombo->clear();
            ACombo->addItems(AItems);
            // An empty list gets -1, no selection, because there is no row for ASelected to refer
            // to.
            ACombo->setCurrentIndex(AItems.isEmpty() ? -1 : ASelected);
        };
        // Row 0 is the first rig and row 1 the second, as GetSelectedSlot reads them. This combo
        // is filled before RefreshPortCombo, which asks for the selected slot's port.
        fill(FCtrl.CmbEngine, EngineItems(), 0);
        fill(FCtrl.CmbModel, FService->GetAvailableRigModels(), 0);
        RefreshPortCombo();
        fill(FCtrl.CmbBaud, BaudItems(), KDefaultBaudItem);
        fill(FCtrl.CmbLines, LineItems(), 0);
        fill(FCtrl.CmbPollRate, PollRateItems(), 1);
        fill(FCtrl.CmbTuneStep, TuneStepItems(), 0);
        // The step combo has just been put on row 0 with its signals blocked, so the snap is set
        // by hand to match.
        FTuning.SetTuneSnapHz(0);
        fill(FCtrl.CmbMode, ModeItems(), 0);
        fill(FCtrl.CmbFilter, FilterItems(), 1);
        // The rows stand in the order of the policy's values, so the policy converts directly to a
        // row. HandleModeWarnChanged makes the reverse conversion.
        fill(FCtrl.CmbModeWarn, ModeWarnItems(), int(FModeWarningPolicy));
        // This widens only the drop-down list, so long entries can be read while the combo itself
        // stays narrow.
        if (FCtrl.CmbModeWarn)
            FCtrl.CmbModeWarn->view()->setMinimumWidth(230);
        FPan.FillPanCombos();
    });
}

// Rebuilds the model list and reselects ASelect, falling back to the first row when the name is
// not listed. With no models yet, the combo stays empty and BuildSlotConfigFromControls keeps the
// stored rig type.
void TRigControlController::RefillModelCombo(const QString& ASelect)
{
    if (!FCtrl.CmbModel)
        return;
    const QStringList models = FService->GetAvailableRigModels();
    const QSignalBlocker block(FCtrl.CmbModel);
    FCtrl.CmbModel->clear();
    FCtrl.CmbModel->addItems(models);
    if (!models.isEmpty()) {
        const int i = IndexOfText(models, ASelect.trimmed());
        FCtrl.CmbModel->setCurrentIndex(i >= 0 ? i : 0);
    }
}

void TRigControlController::RefreshPortCombo()
{
    if (!FCtrl.CmbPort)
        return;
    Updating([&] {
        FCtrl.CmbPort->view()->setMinimumWidth(280);
        // The selection is noted before the list is cleared. The custom TCP row is a command, not
        // a port, so the last real port is remembered in its place.
        QString remembered = SelectedPortItem().trimmed();
        if (remembered == KCustomTcpItem)
            remembered = FToolbar.LastValidPortText();
        // The stored TCP endpoint and the slot's own port are passed in beside the detected ports,
        // as a port in use by the configuration need not be among those detected now.
        const QString stored = LoadSetting(QStringLiteral("corrix_custom_tcp"), QString()).trimmed();
        const QString slotPort = FService->GetSlotConfig(GetSelectedSlot()).CustomPortName.trimmed();
        const QStringList items = BuildPortItems(FService->GetAvailableComPorts(), stored, slotPort);
        const QSignalBlocker block(FCtrl.CmbPort);
        FCtrl.CmbPort->clear();
        FCtrl.CmbPort->addItems(items);
        const int i = IndexOfText(items, remembered);
        // A remembered port that is gone from the new list falls back to the first row.
        FCtrl.CmbPort->setCurrentIndex(i >= 0 ? i : 0);
        ShowPortFromStart(FCtrl.CmbPort);
        // The first row may itself be the custom TCP row; in that case the earlier port text is
        // kept.
        if (SelectedPortItem() != KCustomTcpItem)
            FToolbar.LastValidPortText() = SelectedPortItem();
    });
}

// With nothing selected the index is -1, for which itemText gives an empty string.
QString TRigControlController::SelectedPortItem() const
{
    // The item chosen, not a text still being typed into the combo.
    return FCtrl.CmbPort ? FCtrl.CmbPort->itemText(FCtrl.CmbPort->currentIndex()) : QString();
}

// Adds one row for a port the combo lacks. The combo's texts are copied to a list, the model
// function decides whether and where the port goes, and the same row is then inserted, which
// spares a refill that would lose the selection.
void TRigControlController::EnsurePortListed(const QString& APort)
{
    if (!FCtrl.CmbPort)
        return;
    QStringList items;
    for (int i = 0; i < FCtrl.CmbPort->count(); ++i)
        items << FCtrl.CmbPort->itemText(i);
    const QStringList before = items;
    // The qualified name is needed: inside this class the plain name finds this method, not the
    // model's function. False means the list was left as it was, so the combo needs no new row.
    if (!Model::RigControlTab::EnsurePortListed(items, APort))
        return;
    // The position comes from the updated list: if the port landed at index 2 there, it is
    // inserted as row 2 here, and both lists stay in the same order.
    const int at = int(items.indexOf(APort.trimmed()));
    const QSignalBlocker block(FCtrl.CmbPort);
    FCtrl.CmbPort->insertItem(at, APort.trimmed());
}

// Selects the first row that matches without regard to case. If none does, the selection is left
// alone, so callers set their fallback row beforehand.
void TRigControlController::SelectPortText(const QString& AText)
{
    if (!FCtrl.CmbPort)
        return;
    for (int i = 0; i < FCtrl.CmbPort->count(); ++i)
        if (FCtrl.CmbPort->itemText(i).compare(AText, Qt::CaseInsensitive) == 0) {
            FCtrl.CmbPort->setCurrentIndex(i);
            return;
        }
}

// Shows a slot's stored configuration in the connection combos, the reverse of
// BuildSlotConfigFromControls. It runs inside Updating so that choosing the rows is not handled as
// a change by the operator.
void TRigControlController::LoadSlotConfigIntoControls(TCorrixSlot ASlot)
{
    const TCorrixSlotConfig config = FService->GetSlotConfig(ASlot);
    Updating([&] {
        if (FCtrl.CmbModel && FCtrl.CmbModel->count() > 0) {
            // The first row is the fallback when the slot's rig type has no definition in the
            // list.
            FCtrl.CmbModel->setCurrentIndex(0);
            for (int i = 0; i < FCtrl.CmbModel->count(); ++i)
                if (FCtrl.CmbModel->itemText(i).compare(config.RigType, Qt::CaseInsensitive) == 0) {
                    FCtrl.CmbModel->setCurrentIndex(i);
                    break;
                }
        }
        if (FCtrl.CmbPort) {
            const QString text = config.PortDisplayText();
            // The port is listed before it is selected; a device that is not plugged in would
            // otherwise have no row and the combo would stay on row 0.
            EnsurePortListed(text);
            FCtrl.CmbPort->setCurrentIndex(0);
            SelectPortText(text);
            ShowPortFromStart(FCtrl.CmbPort);
            FToolbar.LastValidPortText() = SelectedPortItem();
        }
        if (FCtrl.CmbBaud) {
            // Rows are compared as numbers. A rate of 19200 selects the row whose text reads as
            // 19200; a text that is no number counts as -1 and does not match a real rate. Without
            // a match the default row stays.
            FCtrl.CmbBaud->setCurrentIndex(KDefaultBaudItem);
            for (int i = 0; i < FCtrl.CmbBaud->count(); ++i)
                if (Model::Numbers::ParseInt64(FCtrl.CmbBaud->itemText(i)).value_or(-1) == config.BaudRate) {
                    FCtrl.CmbBaud->setCurrentIndex(i);
                    break;
                }
        }
        if (FCtrl.CmbLines)
            FCtrl.CmbLines->setCurrentIndex(int(config.LinePreset));
        FCtrl.CmbPollRate->setCurrentIndex(PollItemForMs(config.PollMs));
    });
}

// Starts from the slot's stored configuration and overwrites what the combos show, so fields that
// have no control here survive a save.
TCorrixSlotConfig TRigControlController::BuildSlotConfigFromControls() const
{
    TCorrixSlotConfig config = FService->GetSlotConfig(GetSelectedSlot());
    if (FCtrl.CmbModel) {
        const QString model = FCtrl.CmbModel->currentText().trimmed();
        // The model combo can still be empty while the definitions load; the stored rig type must
        // not be wiped by that.
        if (!model.isEmpty())
            config.RigType = model;
    }
    if (FCtrl.CmbPort) {
        const QString port = SelectedPortItem().trimmed();
        // The custom TCP row names no endpoint, so while it is selected the stored port stays in
        // the configuration.
        if (port != KCustomTcpItem)
            ApplyPortTextToSlotConfig(config, port);
    }
    // A rate that cannot be read becomes 38400.
    if (FCtrl.CmbBaud)
        config.BaudRate = std::int32_t(ReadInt(FCtrl.CmbBaud->currentText(), 38400));
    if (FCtrl.CmbLines && FCtrl.CmbLines->currentIndex() >= 0)
        config.LinePreset =
            TCorrixLinePreset(Model::Numbers::ClampLo(FCtrl.CmbLines->currentIndex(), 0, int(rlpRtsHandshake)));
    config.PollMs = GetSelectedPollMs();
    return config;
}

// Row 1 is the second rig. Every other index, including -1 for no selection, means the first, so
// callers get a usable slot in each case.
TCorrixSlot TRigControlController::GetSelectedSlot() const
{
    return FCtrl.CmbEngine->currentIndex() == 1 ? crxRig2 : crxRig1;
}

int TRigControlController::GetSelectedPollMs() const
{
    return PollMsForItem(FCtrl.CmbPollRate->currentIndex());
}

// A form without the check box counts as wanting the extended data, which matches the default "1"
// in LoadRigSettings.
bool TRigControlController::ExtendedCatWanted() const
{
    return !FCtrl.ChkExtMeters || FCtrl.ChkExtMeters->isChecked();
}

// Takes the first positive power from the active callsign, then from the operator profile, then
// 100. A configured value is raised to at least 10: "5" gives 10 and "50" gives 50, while an
// empty, unreadable or negative text moves on to the next source.
double TRigControlController::GetStationPowerWatts() const
{
    if (!FConfigStorage)
        return 100;
    const auto positive = [](const QString& AText) {
        return Model::Numbers::ParseDouble(AText.trimmed()).value_or(0.0);
    };
    Model::Config::TStationCallsign call;
    if (FConfigStorage->GetActiveCallsign(call))
        if (const double w = positive(call.DefaultPowerWatts); w > 0)
            return std::max(10.0, w);
    if (const double w = positive(FConfigStorage->LoadProfile().DefaultPowerWatts); w > 0)
        return std::max(10.0, w);
    return 100;
}

// Keeps the station power for one second so that frequent callers do not go to the configuration
// storage each time. A value read at tick 5000 is reused at 5999 and read again at 6000. The empty
// tick forces the first read, and a configuration change can take up to a second to show here.
double TRigControlController::RecentStationPowerWatts()
{
    const std::uint64_t now = Now();
    if (!FRecentStationPowerTick || now - *FRecentStationPowerTick >= 1000) {
        FRecentStationPowerW = GetStationPowerWatts();
        FRecentStationPowerTick = now;
    }
    return FRecentStationPowerW;
}

// ---- settings

QString TRigControlController::LoadSetting(const QString& AKey, const QString& ADefault) const
{
    // Without storage the caller's default is returned, so the tab runs on defaults.
    return FAppStorage ? FAppStorage->LoadSetting(AKey, ADefault) : ADefault;
}

void TRigControlController::LoadRigSettings()
{
    // Declared outside the lambda because the slot's configuration is loaded after it. Without
    // storage the lambda returns early, and the entry text and the first slot's configuration are
    // still shown.
    TCorrixSlot slot = crxRig1;
    Updating([&] {
        if (!FAppStorage)
            return;
        slot = CorrixSlotFromKey(LoadSetting(QStringLiteral("corrix_slot"), QStringLiteral("rig1")));
        FCtrl.CmbEngine->setCurrentIndex(slot == crxRig2 ? 1 : 0);
        if (FCtrl.ChkExtMeters)
            FCtrl.ChkExtMeters->setChecked(
                ReadOnFlag(LoadSetting(QStringLiteral("corrix_ext_cat"), QStringLiteral("1"))));

        // The step in hertz takes precedence. Only when that key is empty is the older row number
        // read and converted, so settings that have just the row number still load.
        const QString stepText = LoadSetting(QStringLiteral("corrix_tune_step_hz"), QString()).trimmed();
        std::int64_t stepHz = 0;
        if (!stepText.isEmpty())
            stepHz = ReadInt(stepText, 0);
        else
            stepHz = LegacyTuneSnapHz(ReadInt(LoadSetting(QStringLiteral("corrix_tune_snap"), QStringLiteral("0")), 0));
        // The step is turned into a table row and the snap is then taken from the table, so the
        // combo and the snap agree even if the stored value was not a listed step.
        const int stepItem = TuneStepItemForHz(stepHz);
        FTuning.SetTuneSnapHz(KTuneStepTableHz[std::size_t(stepItem)]);
        if (FCtrl.CmbTuneStep)
            FCtrl.CmbTuneStep->setCurrentIndex(stepItem);

        // The VFO state of the last run, shown while no rig is connected.
        const TRigSnapshot idle = TRigSnapshot::CreateDefault();
        // Only "VFOB", in any case and with blanks allowed, selects B; a missing or damaged value
        // means A.
        const QString vfo =
            LoadSetting(RigLastKey("active_vfo"), QStringLiteral("VFOA")).trimmed().toUpper() == QLatin1String("VFOB")
                ? QStringLiteral("VFOB")
                : QStringLiteral("VFOA");
        const std::int64_t freqA = ReadInt(LoadSetting(RigLastKey("freq_a"), QString()), idle.FreqAHz);
        const std::int64_t freqB = ReadInt(LoadSetting(RigLastKey("freq_b"), QString()), idle.FreqBHz);
        // An empty mode for A becomes USB, and an empty one for B then copies A. The order
        // matters, since B relies on A already being filled.
        QString modeA = LoadSetting(RigLastKey("mode_a"), idle.ModeA).trimmed().toUpper();
        if (modeA.isEmpty())
            modeA = QStringLiteral("USB");
        QString modeB = LoadSetting(RigLastKey("mode_b"), idle.ModeB).trimmed().toUpper();
        if (modeB.isEmpty())
            modeB = modeA;
        std::int64_t passband = ReadInt(LoadSetting(RigLastKey("passband"), QString()), 0);
        // A missing or zero passband is replaced by the normal width for the active VFO's mode, so
        // it must wait until both modes and the VFO are known.
        if (passband < 1)
            passband = DefaultPassbandHz(vfo == QLatin1String("VFOB") ? modeB : modeA, rfpNormal);
        const bool split = LoadSetting(RigLastKey("split"), QStringLiteral("0")) == QLatin1String("1");
        // The restored state goes to the service and is read back from there, so the tab and the
        // service start from one and the same snapshot.
        FService->SetOfflineVfoState(freqA, freqB, modeA, modeB, std::int32_t(passband), split, vfo);
        FSnap = FService->GetLatestSnapshot();

        FPan.LoadSettings([this](const QString& AKey, const QString& ADefault) { return LoadSetting(AKey, ADefault); });

        FActivity.ApplyActivityColumnWidths(LoadSetting(QStringLiteral("rig_act_col_widths"), QString()));
    });
    Updating([&] { FCtrl.EdtFreqInput->setText(FormatFreqMHz(FSnap.GetActiveFreqHz())); });
    // Comes last because it needs the slot just read; it uses its own Updating block, being
    // outside the one above.
    LoadSlotConfigIntoControls(slot);
}

void TRigControlController::SaveRigSettings()
{
    // The slot configuration goes to the service even when there is no settings storage, so the
    // early return below skips only the tab's own pairs.
    FService->SetSlotConfig(GetSelectedSlot(), BuildSlotConfigFromControls());
    if (!FAppStorage)
        return;
    const auto flag = [](bool AOn) { return AOn ? QStringLiteral("1") : QStringLiteral("0"); };
    // The row is used as an index into the step table below, so it is bounded first. Without a
    // step combo, the row is found from the snap in force.
    const int stepItem = FCtrl.CmbTuneStep ? Model::Numbers::ClampLo(FCtrl.CmbTuneStep->currentIndex(), 0, 9)
                                           : TuneStepItemForHz(FTuning.GetTuneSnapHz());
    // The grid's first sort level; both pairs are skipped (empty keys) while it has none.
    const QList<Model::ActivityGrid::TSortKey> sort = FActivity.ActivitySortKeys();
    const bool sorted = !sort.isEmpty();
    // These keys must stay the same as those LoadRigSettings reads. The step is written both as a
    // row and in hertz; loading prefers the hertz value.
    QList<Storage::TSettingPair> pairs = {
        {QStringLiteral("corrix_slot"), CorrixSlotToKey(GetSelectedSlot())},
        {QStringLiteral("corrix_ext_cat"), flag(ExtendedCatWanted())},
        {QStringLiteral("corrix_tune_snap"), FormatInt(stepItem)},
        {QStringLiteral("corrix_tune_step_hz"), FormatInt(KTuneStepTableHz[std::size_t(stepItem)])},
        {RigLastKey("active_vfo"), FSnap.IsVfoBActive() ? QStringLiteral("VFOB") : QStringLiteral("VFOA")},
        {RigLastKey("freq_a"), FormatInt(FSnap.FreqAHz)},
        {RigLastKey("freq_b"), FormatInt(FSnap.FreqBHz)},
        {RigLastKey("mode_a"), FSnap.ModeA},
        {RigLastKey("mode_b"), FSnap.ModeB},
        {RigLastKey("passband"), FormatInt(FSnap.PassbandHz)},
        {RigLastKey("split"), flag(FSnap.SplitEnabled)},
    };
    pairs += FPan.SettingPairs();
    pairs += QList<Storage::TSettingPair>{
        {QStringLiteral("rig_act_col_widths"), FActivity.ActivityColumnWidthsText()},
        {sorted ? QStringLiteral("rig_act_sort_col") : QString(),
         sorted ? QString::fromLatin1(Model::ActivityGrid::KActivityColumns[sort.front().Column].Key) : QString()},
        {sorted ? QStringLiteral("rig_act_sort_dir") : QString(),
         sorted && !sort.front().Descending ? QStringLiteral("asc") : QStringLiteral("desc")},
    };
    // The pairs are handed over as one batch, not setting by setting.
    FAppStorage->SaveSettingsBatch(pairs);
}

// ---- configuration refresh and queries

void TRigControlController::RefreshFromConfig()
{
    // The licence class is settled by precedence: the command-line switch, then the active
    // callsign's class, then the profile's, then "Extra". A callsign without a class and a profile
    // set to "General" give "General".
    QString cls;
    if (FConfigStorage) {
        const Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
        FModeLocks.SetFollowBandConventions(profile.FollowBandConventions);
        // The follow flag is set before the follow state is updated, since that update is meant to
        // act on the new setting.
        FPan.SetSdrFollowsRigConnection(profile.SdrFollowsRigConnection);
        FPan.UpdatePanadapterFollowState();
        FModeWarningPolicy = profile.ModeWarningPolicy;
        Model::Config::TStationCallsign call;
        // A record whose callsign is blank does not count, even if it carries a class.
        if (FConfigStorage->GetActiveCallsign(call) && !call.Callsign.trimmed().isEmpty())
            cls = call.LicenseClass.trimmed();
        if (cls.isEmpty() && !profile.LicenseClass.trimmed().isEmpty())
            cls = profile.LicenseClass.trimmed();
    }
    if (const QString test = SwitchValue(FArguments, QStringLiteral("testclass")).trimmed(); !test.isEmpty())
        cls = test;
    if (cls.isEmpty())
        cls = QStringLiteral("Extra");
    // The activity helper was given the address of this string at construction, so assigning to it
    // in place is enough for the helper to see the new class.
    FOperatorClassText = cls;
    // The limit depends on both the rig model and the station power, so it is recomputed whenever
    // the configuration is reread.
    FSnap.MaxPowerWatts = MaxPowerWattsForModel(FSnap.RigModel, GetStationPowerWatts());
    // Updating keeps HandleModeWarnChanged from treating the value just loaded as a new choice.
    if (FCtrl.CmbModeWarn)
        Updating([&] { FCtrl.CmbModeWarn->setCurrentIndex(int(FModeWarningPolicy)); });
    FModeLocks.UpdateKeypadTitle(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode());
    RepaintCards();
}

// True for an established connection only; a rig still connecting gives false here, unlike the
// service's IsConnectedOrConnecting.
bool TRigControlController::IsRigConnected() const
{
    return FSnap.State == rcsConnected;
}

// Fills the log fields from the current snapshot. The outputs are written even when the result is
// false, so a caller must test the result before using them and must not expect its earlier values
// to survive.
bool TRigControlController::TryGetConnectedLogTelemetry(double& AFreqKHz, QString& ABand, QString& AMode,
                                                        QString& APowerWatts) const
{
    TLogTelemetry t;
    const bool ok = LogTelemetryFor(FSnap, MaxPowerWattsForModel(FSnap.RigModel, GetStationPowerWatts()), t);
    AFreqKHz = t.FreqKHz;
    ABand = t.Band;
    AMode = t.Mode;
    APowerWatts = t.PowerWatts;
    return ok;
}

// Connects the controls to their handlers, skipping those that are null. It must be called once,
// because a second call would connect the lambdas again and run each handler twice. Passing this
// as the context ends the connections when the controller is destroyed.
void TRigControlController::BindControlEvents()
{
    FPan.BindControls(this);
    const auto onIndex = [this](QComboBox* ACombo, void (TRigControlController::*AHandler)()) {
        if (ACombo)
            connect(ACombo, &QComboBox::currentIndexChanged, this, [this, AHandler] { (this->*AHandler)(); });
    };
    // The control and signal types are left open so that the same helper serves combos and
    // buttons.
    const auto onToolbar = [this](auto* AControl, auto ASignal, void (TRigTabToolbar::*AHandler)()) {
        if (AControl)
            connect(AControl, ASignal, this, [this, AHandler] { (FToolbar.*AHandler)(); });
    };
    const auto onClick = [this](QPushButton* AButton, void (TRigTabVfoButtons::*AHandler)()) {
        if (AButton)
            connect(AButton, &QPushButton::clicked, this, [this, AHandler] { (FVfoButtons.*AHandler)(); });
    };
    onToolbar(FCtrl.CmbEngine, &QComboBox::currentIndexChanged, &TRigTabToolbar::HandleSlotChanged);
    onToolbar(FCtrl.CmbModel, &QComboBox::currentIndexChanged, &TRigTabToolbar::HandleModelChanged);
    // Port, rate and line preset share one handler, which has to read the combos to learn what
    // changed, as the new index is not passed on.
    onToolbar(FCtrl.CmbPort, &QComboBox::currentIndexChanged, &TRigTabToolbar::HandleSerialParamChanged);
    onToolbar(FCtrl.CmbBaud, &QComboBox::currentIndexChanged, &TRigTabToolbar::HandleSerialParamChanged);
    onToolbar(FCtrl.CmbLines, &QComboBox::currentIndexChanged, &TRigTabToolbar::HandleSerialParamChanged);
    onToolbar(FCtrl.CmbPollRate, &QComboBox::currentIndexChanged, &TRigTabToolbar::HandlePollRateChanged);
    onIndex(FCtrl.CmbMode, &TRigControlController::HandleModeOrFilterChanged);
    onIndex(FCtrl.CmbFilter, &TRigControlController::HandleModeOrFilterChanged);
    onIndex(FCtrl.CmbModeWarn, &TRigControlController::HandleModeWarnChanged);
    // This signal also fires when code changes the row, so handlers behind it depend on Updating
    // or a signal blocker to tell the two apart.
    if (FCtrl.CmbTuneStep)
        connect(FCtrl.CmbTuneStep, &QComboBox::currentIndexChanged, this, [this] { FTuning.HandleTuneSnapChanged(); });
    // The clicked signal comes from the operator and not from setChecked, so loading the stored
    // flag does not run the handler.
    if (FCtrl.ChkExtMeters)
        connect(FCtrl.ChkExtMeters, &QCheckBox::clicked, this, [this] { FToolbar.HandleExtMetersChanged(); });
    onToolbar(FCtrl.BtnScanPorts, &QPushButton::clicked, &TRigTabToolbar::HandleScanPortsClick);
    onToolbar(FCtrl.BtnConnect, &QPushButton::clicked, &TRigTabToolbar::HandleConnectClick);
    onToolbar(FCtrl.BtnSyncToLog, &QPushButton::clicked, &TRigTabToolbar::HandleSyncToLogClick);
    if (FCtrl.BtnQsy)
        connect(FCtrl.BtnQsy, &QPushButton::clicked, this, [this] { FTuning.HandleQsyClick(); });
    onClick(FCtrl.BtnSelectVfo, &TRigTabVfoButtons::HandleSelectVfoClick);
    onClick(FCtrl.BtnSwapAB, &TRigTabVfoButtons::HandleSwapABClick);
    onClick(FCtrl.BtnEqAB, &TRigTabVfoButtons::HandleEqualABClick);
    onClick(FCtrl.BtnSplit, &TRigTabVfoButtons::HandleSplitClick);
    onClick(FCtrl.BtnRitZero, &TRigTabVfoButtons::HandleRitZeroClick);
    onClick(FCtrl.BtnPtt, &TRigTabVfoButtons::HandlePttClick);
    onClick(FCtrl.BtnPreamp, &TRigTabVfoButtons::HandlePreampClick);
    onClick(FCtrl.BtnAtt, &TRigTabVfoButtons::HandleAttClick);
    onClick(FCtrl.BtnAgc, &TRigTabVfoButtons::HandleAgcClick);
    onClick(FCtrl.BtnNb, &TRigTabVfoButtons::HandleNbClick);
    onClick(FCtrl.BtnNr, &TRigTabVfoButtons::HandleNrClick);
    onClick(FCtrl.BtnAtu, &TRigTabVfoButtons::HandleAtuClick);
    for (std::size_t i = 0; i < FCtrl.BtnSteps.size(); ++i)
        if (QPushButton* b = FCtrl.BtnSteps[i]) {
            // The button and its step share the index i, following the order of the names in
            // FindRigControlControls. The step is captured by value, so the click does not depend
            // on the property set beside it.
            const std::int64_t delta = Model::RigTuning::KStepButtonDeltasHz[i];
            b->setProperty("Tag", QVariant::fromValue<qlonglong>(delta));
            connect(b, &QPushButton::clicked, this, [this, delta] { FTuning.HandleStepFreq(delta); });
        }
    const QStringList bands = BandButtonBands();
    for (std::size_t i = 0; i < FCtrl.BtnBands.size(); ++i)
        if (QPushButton* b = FCtrl.BtnBands[i]) {
            // The name is copied into the lambda, as the list is local and gone by the time of a
            // click. The index matches because FindRigControlControls filled BtnBands from the
            // same list.
            const QString band = bands[qsizetype(i)];
            connect(b, &QPushButton::clicked, this, [this, band] { FTuning.HandleBandRecall(band); });
        }
    // Enter and Escape in the entry field go through HandleFreqInputKeyDown.
    FCtrl.EdtFreqInput->installEventFilter(this);
}

} // namespace View::RigControl
