#pragma once
// TModesFreeDvController: the Modes console's FreeDV tab. It builds the tab's
// controls in the console's FreeDV page, owns the voice modem and the FreeDV
// Reporter client, keeps the tab's settings and receive history in the FreeDV
// store, and connects them: it starts and stops the modem, keys the rig through
// the rig control service, reports frequency, transmit state and decoded
// stations to the reporter, lists the reporter's stations with their QSY
// actions, keeps the session log and stages calls in the quick-log card.
//
// Its parts: TFreeDvDisplayPart paints the spectrum canvas over the scrolling
// waterfall and the statistics card; TFreeDvReporterGridPart fills and colours
// the reporter grid and keeps its selection by session id. Their rules are the
// pure functions of Model.FreeDvTab.
//
// Main thread only, apart from the modem's two PTT requests, which read no tab
// state and pass straight to the rig control service (safe from any thread; it
// guards itself with its own lock and does not block). No handler lets an
// exception out: a store error ends as a status text.
#include "Model.FreeDvTab.h"
#include "View.CardSplitter.h"
#include "View.ModesSeams.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace Service::FreeDVModem {
class TFreeDVModemService;
}
namespace Service::FreeDV {
class TFreeDVReporterService;
}
namespace Service::ModemAudio {
class IModemAudioBackend;
}
namespace View {
class TShapePanel;
}

namespace View::Modes {

using Model::FreeDV::TFreeDvReporterStation;
using Model::FreeDV::TFreeDvSettings;
using Model::FreeDV::TFreeDvTelemetry;

// A panel whose drawing belongs to its part.
class TFdvPaintPanel : public QWidget
{
public:
    TFdvPaintPanel(const QString& AName, QWidget* AParent);
    void SetOpaque(bool AOpaque);
    std::function<void(QPainter&, const QRectF&)> OnPaint;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
};

// The tab's controls in their order (a missing one is skipped everywhere).
struct TModesFreeDvControls
{
    View::TShapePanel* RecToolbar = nullptr;
    QPushButton* BtnStartStop = nullptr;
    QLabel* LblMode = nullptr;
    QComboBox* CmbMode = nullptr;
    QComboBox* CmbPath = nullptr;
    QLabel* LblRxIn = nullptr;
    QComboBox* CmbRxIn = nullptr;
    QLabel* LblTxOut = nullptr;
    QComboBox* CmbTxOut = nullptr;
    QPushButton* BtnScanAudio = nullptr;
    QLabel* LblRigLock = nullptr;
    QComboBox* CmbRigLock = nullptr;
    QLabel* LblSpkOut = nullptr;
    QComboBox* CmbSpkOut = nullptr;
    QLabel* LblMicIn = nullptr;
    QComboBox* CmbMicIn = nullptr;
    QLabel* LblPtt = nullptr;
    QComboBox* CmbPttMethod = nullptr;
    QComboBox* CmbComPort = nullptr;
    QCheckBox* ChkSquelch = nullptr;
    QComboBox* CmbSquelchDb = nullptr;
    QLabel* LblGains = nullptr;
    QComboBox* CmbMicGain = nullptr;
    QComboBox* CmbTxDrive = nullptr;
    QCheckBox* ChkUdpLog = nullptr;
    View::TShapePanel* PnlTuningDeck = nullptr;
    TFdvPaintPanel* PnlSpectrumCanvas = nullptr;
    QComboBox* CmbCallFreq = nullptr;
    QPushButton* BtnCallQsy = nullptr;
    TFdvPaintPanel* PnlStatsCard = nullptr;
    QPushButton* BtnReSync = nullptr;
    QWidget* LytMainSplit = nullptr;
    View::TShapePanel* PnlConsoleCard = nullptr;
    View::TShapePanel* RecRxHdr = nullptr;
    QLabel* LblRxTitle = nullptr;
    QPushButton* BtnStageLastCall = nullptr;
    QPushButton* BtnClearRxLog = nullptr;
    QPlainTextEdit* MemoRxLog = nullptr;
    View::TShapePanel* RecTxDeck = nullptr;
    QPushButton* BtnPtt = nullptr;
    QCheckBox* ChkVox = nullptr;
    QPushButton* BtnVoiceKeyer = nullptr;
    QPushButton* BtnPickWav = nullptr;
    QComboBox* CmbVkDelay = nullptr;
    QLabel* LblVkFile = nullptr;
    QLabel* LblBeacon = nullptr;
    QLineEdit* EdtBeaconText = nullptr;
    QPushButton* BtnApplyBeacon = nullptr;
    QWidget* SplitterRight = nullptr;
    View::TShapePanel* PnlReporterCard = nullptr;
    View::TShapePanel* RecRepHdr = nullptr;
    QLabel* LblRepTitle = nullptr;
    QComboBox* CmbRepRole = nullptr;
    QPushButton* BtnRepConnect = nullptr;
    QComboBox* CmbRepBand = nullptr;
    QLineEdit* EdtRepSearch = nullptr;
    QLineEdit* EdtRepMsg = nullptr;
    QPushButton* BtnRepMsgSet = nullptr;
    QTableView* GridReporter = nullptr;
    View::TShapePanel* RecRepFooter = nullptr;
    QPushButton* BtnRepQsy = nullptr;
    QPushButton* BtnRepReqQsy = nullptr;
    QPushButton* BtnRepToLog = nullptr;
    QLabel* LblRepStatus = nullptr;
    View::TShapePanel* RecQuickLog = nullptr;
    QLabel* LblQsoHdr = nullptr;
    QLineEdit* EdtQsoCall = nullptr;
    QPushButton* BtnQsoLookup = nullptr;
    QLineEdit* EdtQsoRstS = nullptr;
    QLineEdit* EdtQsoRstR = nullptr;
    QLineEdit* EdtQsoName = nullptr;
    QLineEdit* EdtQsoQth = nullptr;
    QLineEdit* EdtQsoGrid = nullptr;
    QLineEdit* EdtQsoNotes = nullptr;
    QCheckBox* ChkQsoIncSnr = nullptr;
    QPushButton* BtnLogQso = nullptr;
    QPushButton* BtnQsoClear = nullptr;
    QLabel* LblQsoStatus = nullptr;
};

// Creates the tab's controls in the console's FreeDV page (its splitter is the
// one between the console and reporter cards).
TModesFreeDvControls BuildFreeDvControls(const TModesTabHost& AHost);

// The spectrum canvas over the waterfall, and the statistics card.
class TFreeDvDisplayPart
{
public:
    struct TLinks
    {
        std::function<const TFreeDvSettings&()> Settings;
        std::function<const TFreeDvTelemetry&()> Telemetry;
        // The last decoded call and its SNR; false before the first.
        std::function<bool(QString&, double&)> LastDecoded;
    };
    explicit TFreeDvDisplayPart(const TModesFreeDvControls& AControls);

    // The row into the waterfall at once; the canvas and card at most every 30 ms.
    void PushRow(const std::vector<float>& ABins, std::int64_t ANowMs);
    void Repaint();
    void RepaintCard();
    void ApplyTheme(bool AIsDark);
    const std::vector<float>& LatestBins() const { return FLatestSpecBins; }
    const Model::FreeDvTab::TWaterfall& Waterfall() const { return FWaterfall; }
    const Model::FreeDvTab::TColorLut& ColorLut() const { return FColorLut; }

    TLinks Links;

private:
    void PaintCanvas(QPainter& AP, const QRectF& AR);
    void PaintCard(QPainter& AP, const QRectF& AR);
    // What the canvas's unchanging layers were drawn for.
    struct TBackdropKey
    {
        QSize Size;
        qreal Dpr = 0;
        double BandLo = 0, BandHi = 0;
        bool Sync = false;
        bool Dark = false;
        QString Title;
        bool operator==(const TBackdropKey&) const = default;
    };
    void RenderBackdrop(const TBackdropKey& AKey, const QRectF& AR);
    // What the statistics card's frame, pill, meter labels and tracks were drawn for.
    struct TCardKey
    {
        QSize Size;
        qreal Dpr = 0;
        bool Dark = false;
        int PillColors = 0, PillKind = 0;
        QString PillText, Labels;
        bool operator==(const TCardKey&) const = default;
    };
    void RenderCardBackdrop(const TCardKey& AKey, const QRectF& AR);

    TFdvPaintPanel* FCanvas = nullptr;
    TFdvPaintPanel* FCard = nullptr;
    std::vector<float> FLatestSpecBins;
    Model::FreeDvTab::TColorLut FColorLut{};
    Model::FreeDvTab::TWaterfall FWaterfall;
    // The canvas's fill, passband, grid and labels, and its title, drawn again
    // only when their key changes: text is most of a repaint's cost.
    TBackdropKey FBackdropKey;
    QPixmap FBackdrop;
    QPixmap FTitle;
    TCardKey FCardKey;
    QPixmap FCardBackdrop;
    std::int64_t FLastRepaintMs = -1000;
    bool FIsDark = true;
};

class TReporterCellDelegate;
class TReporterGridModel;

// The reporter grid: its rows, colours and the selection kept by session id.
class TFreeDvReporterGridPart
{
public:
    explicit TFreeDvReporterGridPart(const TModesFreeDvControls& AControls);
    void Setup();
    void SetStations(std::vector<TFreeDvReporterStation> AStations) { FAllStations = std::move(AStations); }
    // Filters the stations, fills the grid and the title.
    void Refresh(const QString& ABandFilter, const QString& ARigBand, const QString& ASearch);
    bool TryGetSelectedStation(TFreeDvReporterStation& AStation) const;
    void SelectRow(int ARow);
    void ApplyTheme(bool AIsDark);
    void LayoutColumns();
    const std::vector<TFreeDvReporterStation>& AllStations() const { return FAllStations; }
    const std::vector<TFreeDvReporterStation>& FilteredStations() const { return FFilteredStations; }

private:
    QTableView* FGrid = nullptr;
    QLabel* FTitle = nullptr;
    // Owned by the grid; gone with it.
    QPointer<TReporterGridModel> FModel;
    QPointer<TReporterCellDelegate> FDelegate;
    std::vector<TFreeDvReporterStation> FAllStations;
    std::vector<TFreeDvReporterStation> FFilteredStations;
    bool FIsDark = true;
};

// What the composition root (and tests) choose beyond the console's dependencies.
struct TFreeDvControllerOptions
{
    // The modem the controller owns; empty: one over no sound system.
    std::function<std::unique_ptr<Service::FreeDVModem::TFreeDVModemService>()> MakeModem;
    // The sound system the modem opens (not owned), for the device lists; null: none.
    Service::ModemAudio::IModemAudioBackend* Audio = nullptr;
    // Asked before the first use of a sound card; the device lists are read again after it.
    std::function<void()> NeedAudio;
    // The voice-keyer file dialog (tests answer it): the chosen file, empty on cancel.
    std::function<QString(QWidget* AParent, const QString& AStart)> PickWavFile;
    // Sends a logged contact as a WSJT-X QSO Logged and Logged ADIF pair to
    // AHost:APort, skipping this station's own listener on ASkipLocalPort: true
    // when sent or skipped as that loopback, else false with ANote. Empty: no copy.
    std::function<bool(const TContactRecord& AContact, const QString& AHost, std::uint16_t APort,
                       std::int32_t ASkipLocalPort, QString& ANote)>
        BroadcastQso;
};

class TModesFreeDvController : public QObject, public IModesFreeDvController
{
public:
    TModesFreeDvController(const TModesFreeDvControls& AControls, const TModesDependencies& ADeps,
                           TModemControllerEvents AEvents, TFreeDvControllerOptions AOptions = {});
    ~TModesFreeDvController() override;

    // IModesFreeDvController
    void ShutdownMode() override;
    void StopModemOnly() override;
    void ApplyResponsiveLayout() override;
    void ApplyTheme(bool AIsDark) override;
    void RefreshFromConfig() override;
    void UpdateRigTelemetry(const TRigTelemetryState& AState) override;
    bool HandleTabEscapeKey() override;
    bool IsTextInputFocused() const override;
    void EnsureAutoConnectReporter() override;
    bool HandleTabKeyDown(int& AKey, QChar& AChar, Qt::KeyboardModifiers AShift) override;
    Model::ModesConsole::TFreeDvPillTelemetry Telemetry() const override;

    // The controls were built for this controller: they are freed with it.
    void OwnControls() { FOwnsControls = true; }

    bool StartModemInteractive();
    void ConnectReporterNow();
    void DisconnectReporterNow();
    void TogglePtt();
    void ToggleVoiceKeyer();
    void ApplySettingsOverride(const TFreeDvSettings& ASettings);
    void LoadStationsSnapshotForDisplay(const std::vector<TFreeDvReporterStation>& AStations,
                                        const QString& AStatusBanner);
    void FeedSpectrumRowForDisplay(const std::vector<float>& ASpecDb, const TFreeDvTelemetry& ATelem,
                                   const QString& ALastCall, float ALastSnrDb);
    void RefreshReporterGrid();
    void QsyToSelectedStation();
    void RequestQsyFromSelectedStation();
    void StageSelectedStation();
    void AppendLogLine(const QString& AText);
    // "Log QSO" and "Clear" of the quick-log card.
    void LogQuickQso();
    void ClearQuickLog();

    // The modem's and the reporter's events (public for the displays' tests).
    void HandleSpectrumRow(const std::vector<float>& ABins, const TFreeDvTelemetry& ATelemetry);
    void HandleTelemetry(const TFreeDvTelemetry& ATelemetry);
    void HandleDecodedCallsign(const QString& ACallsign, const QString& AModeCode, float ASnrDb,
                               const QString& ASourceTag);
    void HandleReporterState(bool AConnected, bool AReporting, const QString& AText);
    void HandleQsyRequest(const Model::FreeDV::TFreeDvQsyRequest& ARequest);

    Service::FreeDVModem::TFreeDVModemService* Modem() const { return FModem.get(); }
    Service::FreeDV::TFreeDVReporterService* Reporter() const { return FReporter.get(); }
    const TFreeDvSettings& Settings() const { return FSettings; }
    const TFreeDvTelemetry& ModemTelemetry() const { return FTelemetry; }
    const TModesFreeDvControls& Controls() const { return FCtrl; }
    TFreeDvDisplayPart& Displays() { return FDisplays; }
    TFreeDvReporterGridPart& Grid() { return FGrid; }
    bool SuppressAutoConnect = false;
    int LocalBoundUdpPort = 0;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept;
    void WireModem();
    void WireReporter();
    void WireControls();
    void FillFixedLists();
    void FillDeviceLists();
    void EnsureAudio();
    void LoadHistory();
    void LoadSettingsIntoControls();
    void CollectSettingsFromControls();
    void SaveSettings();
    void PublishRigLockState();
    void RefreshControlStates();
    void CopyTelemetry();
    void SetQsoStatus(const QString& AText = QString());
    void RaiseTelemetryChanged();
    void RequestStopOtherModes();
    void CallQsy();
    void PickWav();
    void ApplyBeacon();
    void SetReporterMessage();
    void StageLastDecodedCall();
    void ClearRxLog();
    void HandleQsoLookupClick();
    TContactRecord BuildQuickLogContact(const QString& ACall) const;
    void StyleControls();
    void Identity(QString& ACallsign, QString& AGrid) const;

    TModesFreeDvControls FCtrl;
    TModesDependencies FDeps;
    TModemControllerEvents FEvents;
    TFreeDvControllerOptions FOptions;
    std::unique_ptr<Service::FreeDVModem::TFreeDVModemService> FModem;
    std::unique_ptr<Service::FreeDV::TFreeDVReporterService> FReporter;
    TFreeDvSettings FSettings;
    TFreeDvTelemetry FTelemetry;
    TFreeDvDisplayPart FDisplays;
    TFreeDvReporterGridPart FGrid;
    QString FEngineSummary;
    bool FReporterConnected = false;
    bool FReporterReporting = false;
    QString FReporterStatusText = QStringLiteral("Idle (Auto-Connect Ready)");
    QString FLastDecodedCallsign;
    QString FLastDecodedMode;
    float FLastDecodedSnrDb = 0;
    bool FHasDecodedCall = false;
    bool FLastReportedTx = false;
    TRigTelemetryState FRig;
    bool FIsDark = true;
    bool FUpdatingUI = false;
    int FQsoLookupSeq = 0;
    QString FQsoCountry;
    bool FOwnsControls = false;
    bool FAudioAsked = false;
    int FReporterWidth = 420;
    View::TCardSplitterDrag FSplitter;
};

// The console's factory for the FreeDV tab.
TFreeDvControllerFactory FreeDvControllerFactory(TFreeDvControllerOptions AOptions = {});

} // namespace View::Modes
