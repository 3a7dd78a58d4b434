#pragma once
// TModesArqDataController: the Modes console's ARQ Data tab. It builds the tab's
// controls in the console's ARQ page, owns the ARQ modem service, keeps the
// tab's settings in the ARQ store and connects them: it starts and stops the
// modem, keys the rig through the rig control service (CAT PTT, and the CAT
// port's DTR or RTS line for serial PTT on the shared CAT port), turns the
// modem's events into the session log, chat and file lines, saves sessions,
// sends files and opens the folder of received ones.
//
// The tab's rules are the pure functions of Model.ArqTab; the spectrum over the
// waterfall, the constellation and the status card are painted by
// View.ArqDisplays; the station directory's rules are Model.ArqDirectory's,
// its grid's rows View.ArqDirectoryModel's; the quick-log card's work is
// Service.ArqQuickLog's. The tab owns the lists and the edits and carries
// their decisions out.
//
// Main thread only, apart from the modem's PTT and line requests, which read no
// tab state and pass straight to the rig control service (safe from any thread).
// No handler lets an exception out: a failure ends as a status text.
#include "Model.ArqDirectory.h"
#include "Model.ArqTab.h"
#include "Service.ArqQuickLog.h"
#include "View.ArqDisplays.h"
#include "View.CardSplitter.h"
#include "View.ModesSeams.h"

#include "Base.Clock.h"

#include <QObject>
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

namespace Service::ArqModem {
class TArqModemService;
}
namespace Service::ModemAudio {
class IModemAudioBackend;
}
namespace View {
class TShapePanel;
}
namespace View::Modes {
class TArqDirectoryModel;
}

namespace View::Modes {

using Model::ArqData::TArqSettings;
using Model::ArqData::TArqTelemetry;

// A panel whose drawing belongs to its painter; without one it fills its background.
class TArqPaintPanel : public QWidget
{
public:
    TArqPaintPanel(const QString& AName, QWidget* AParent);
    void SetBackground(const QColor& AFill, const QColor& AStroke);
    std::function<void(QPainter&, const QRectF&)> OnPaint;
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QColor FFill, FStroke;
    int FPaintCount = 0;
};

// The tab's 78 controls in their order (a missing one is skipped everywhere).
struct TModesArqControls
{
    View::TShapePanel* RecToolbar = nullptr;
    QPushButton* BtnStartStop = nullptr;
    QLabel* LblEngine = nullptr;
    QComboBox* CmbEngine = nullptr;
    QLabel* LblBandwidth = nullptr;
    QComboBox* CmbBandwidth = nullptr;
    QLabel* LblRxIn = nullptr;
    QComboBox* CmbRxIn = nullptr;
    QLabel* LblTxOut = nullptr;
    QComboBox* CmbTxOut = nullptr;
    QPushButton* BtnScanAudio = nullptr;
    QLabel* LblRigLock = nullptr;
    QComboBox* CmbRigLock = nullptr;
    QLabel* LblPtt = nullptr;
    QComboBox* CmbPttMethod = nullptr;
    QComboBox* CmbComPort = nullptr;
    QLabel* LblTxDrive = nullptr;
    QComboBox* CmbTxDrive = nullptr;
    QCheckBox* ChkListen = nullptr;
    QCheckBox* ChkBusyDetect = nullptr;
    QLabel* LblTncSrv = nullptr;
    QComboBox* CmbTncServer = nullptr;
    QLineEdit* EdtTncPort = nullptr;
    QLabel* LblExtHost = nullptr;
    QLineEdit* EdtExtEndpoint = nullptr;
    QCheckBox* ChkUdpLog = nullptr;
    View::TShapePanel* PnlTuningDeck = nullptr;
    TArqPaintPanel* PnlSpectrumCanvas = nullptr;
    QComboBox* CmbCallFreq = nullptr;
    QPushButton* BtnCallQsy = nullptr;
    TArqPaintPanel* PnlConstellationCard = nullptr;
    TArqPaintPanel* PnlStatsCard = nullptr;
    QWidget* LytMainSplit = nullptr;
    View::TShapePanel* PnlConsoleCard = nullptr;
    View::TShapePanel* RecSessionBar = nullptr;
    QLabel* LblTarget = nullptr;
    QLineEdit* EdtTargetCall = nullptr;
    QPushButton* BtnPing = nullptr;
    QPushButton* BtnConnect = nullptr;
    QPushButton* BtnDisconnect = nullptr;
    QPushButton* BtnAbort = nullptr;
    QPushButton* BtnBeacon = nullptr;
    QPushButton* BtnSaveSession = nullptr;
    QPushButton* BtnClearLog = nullptr;
    QPlainTextEdit* MemoSessionLog = nullptr;
    View::TShapePanel* RecComposeBar = nullptr;
    QLineEdit* EdtCompose = nullptr;
    QPushButton* BtnSendChat = nullptr;
    QPushButton* BtnSendFile = nullptr;
    QPushButton* BtnOpenRxFolder = nullptr;
    QCheckBox* ChkCompress = nullptr;
    QWidget* SplitterRight = nullptr;
    View::TShapePanel* PnlDirectoryCard = nullptr;
    View::TShapePanel* RecDirHdr = nullptr;
    QLabel* LblDirTitle = nullptr;
    QComboBox* CmbDirBand = nullptr;
    QComboBox* CmbDirFilter = nullptr;
    QLineEdit* EdtDirSearch = nullptr;
    QTableView* GridDirectory = nullptr;
    View::TShapePanel* RecDirFooter = nullptr;
    QPushButton* BtnDirQsy = nullptr;
    QPushButton* BtnDirConnect = nullptr;
    QPushButton* BtnDirToLog = nullptr;
    QLabel* LblDirStatus = nullptr;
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

// Creates the tab's controls in the console's ARQ page (its splitter is the
// one between the console and directory cards).
TModesArqControls BuildArqControls(const TModesTabHost& AHost);

// What the composition root (and tests) choose beyond the console's dependencies.
struct TArqControllerOptions
{
    // The modem the controller owns; empty: one over Audio.
    std::function<std::unique_ptr<Service::ArqModem::TArqModemService>()> MakeModem;
    // The sound system for the device lists (not owned); null: none.
    Service::ModemAudio::IModemAudioBackend* Audio = nullptr;
    // Asked before the first use of a sound card; the device lists are read again after it.
    std::function<void()> NeedAudio;
    // The station's serial devices; empty: the rig control service's list.
    std::function<QStringList()> SerialDevices;
    // The file to send (tests answer it): the chosen file, empty on cancel.
    std::function<QString(QWidget* AParent, const QString& ATitle, const QString& AFilter)> PickSendFile;
    // Opens a folder on the desktop; empty: the desktop's file manager.
    std::function<bool(const QString& AFolder)> OpenFolder;
    // A chat line and a file for the link; empty: the service's SendChatMessage and
    // SendFileTransfer.
    std::function<bool(Service::ArqModem::TArqModemService&, const QString&, QString&)> SendChatMessage;
    std::function<bool(Service::ArqModem::TArqModemService&, const QString&, QString&)> SendFileTransfer;
    // The repaint throttle's clock (ms); empty: the monotonic one.
    Base::Clock::TMsClock Clock;
    // Sends a logged contact to WSJT-X listeners (the remote log server's
    // BroadcastQsoLoggedPackets); empty: no copies.
    Service::ArqQuickLog::TBroadcastFunc Broadcast;
};
inline const QString KNoStreamText = QStringLiteral("ARQ chat and file records are not available in this build.");

class TModesArqDataController : public QObject, public IModesArqDataController
{
public:
    TModesArqDataController(const TModesArqControls& AControls, const TModesDependencies& ADeps,
                            TModemControllerEvents AEvents, TArqControllerOptions AOptions = {});
    ~TModesArqDataController() override;

    // IModesArqDataController
    void ShutdownMode() override;
    void StopModemOnly() override;
    void ApplyResponsiveLayout() override;
    void ApplyTheme(bool AIsDark) override;
    void RefreshFromConfig() override;
    void UpdateRigTelemetry(const TRigTelemetryState& AState) override;
    bool HandleTabEscapeKey() override;
    bool IsTextInputFocused() const override;
    Model::ModesConsole::TArqPillTelemetry Telemetry() const override;

    // The controls were built for this controller: they are freed with it.
    void OwnControls() { FOwnsControls = true; }

    void ApplySettingsOverride(const TArqSettings& ASettings);
    void AppendSessionLog(const QString& AText);

    // The modem's events (public for the displays' tests).
    void HandleSpectrumRow(const std::vector<float>& ABins, const TArqTelemetry& ATelemetry);
    void HandleModemTelemetry(const TArqTelemetry& ATelemetry);
    void HandleChatMessage(bool AIncoming, const QString& ARemoteCall, const QString& AText);
    void HandleFileReceived(const QString& ARemoteCall, const QString& AFileName, const QString& ASavedPath,
                            std::int64_t AOrigBytes);

    Service::ArqModem::TArqModemService* Modem() const { return FModem.get(); }
    const TArqSettings& Settings() const { return FSettings; }
    const TArqTelemetry& ModemTelemetry() const { return FTelemetry; }
    const TModesArqControls& Controls() const { return FCtrl; }
    const std::vector<float>& LatestSpecBins() const { return FLatestSpecBins; }
    const View::ArqDisplays::TArqDisplays& Displays() const { return FDisplays; }
    // Throttled repaints of the three panels since creation.
    int PanelRepaints() const { return FPanelRepaints; }
    // The UDP port of this station's own WSJT-X listener (0: none listens); the
    // main window writes it while it handles the log event, before the quick-log's
    // copy reads it.
    void SetLocalBoundUdpPort(std::int32_t APort);
    std::int32_t LocalBoundUdpPort() const;
    // The modem's heard-station event.
    void HandleStationHeard(const QString& ACallsign, const QString& AGrid, std::int32_t ABandwidthHz, float ASnrDb,
                            const QString& ANotes);
    // The directory's lists: the seed rows, the heard list (newest first) and
    // the rows the grid shows now.
    const QList<Model::ArqData::TArqStationEntry>& SeedEntries() const { return FSeedEntries; }
    const QList<Model::ArqData::TArqStationEntry>& HeardEntries() const { return FHeardEntries; }
    const QList<Model::ArqData::TArqStationEntry>& FilteredDirectory() const;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept;
    void WireModem();
    void WireControlEvents();
    void FillStaticLists();
    void FillDeviceLists();
    void EnsureAudio();
    void LoadSettingsToControls();
    void SaveSettingsFromControls();
    void HandleSelection(QComboBox* ACombo, int AIndex);
    void NotifyRigLockState();
    void UpdateControlStates();
    void SetQsoStatus(const QString& AText = QString());
    void RaiseTelemetryChanged();
    void StartStopClick();
    void CallQsy();
    void SaveSession();
    void SendChat();
    void SendFile();
    void OpenRxFolder();
    void ResolveStationIdentity(QString& ACallsign, QString& AGrid) const;
    void RepaintPanels();
    void StyleControls();
    bool StartModemPath();
    // The station directory.
    void SetupDirectory();
    void RebuildSeedDirectory();
    void RefreshDirectory();
    bool TryGetSelectedEntry(Model::ArqData::TArqStationEntry& AEntry) const;
    void DirQsyStage();
    void DirQsyConnect();
    void DirStageLog();
    // The quick-log card.
    void CreateQuickLog();
    Model::ArqQuickLog::TArqQsoCard ReadCard() const;
    void WriteCard(const Model::ArqQuickLog::TArqQsoCard& ACard);
    void QsoLookup();
    void LogQso();
    void QsoClear();

    TModesArqControls FCtrl;
    TModesDependencies FDeps;
    TModemControllerEvents FEvents;
    TArqControllerOptions FOptions;
    std::unique_ptr<Service::ArqModem::TArqModemService> FModem;
    TArqSettings FSettings;
    TArqTelemetry FTelemetry;
    std::vector<int> FInputIds, FOutputIds;
    std::vector<float> FLatestSpecBins;
    View::ArqDisplays::TArqDisplays FDisplays;
    bool FRigConnected = false;
    double FRigFreqKHz = 0;
    QString FRigBand, FRigMode, FRigPowerWatts;
    bool FIsDark = true;
    bool FUpdatingUI = false;
    std::uint64_t FLastRepaintTick = 0;
    bool FRepaintedOnce = false;
    int FPanelRepaints = 0;
    bool FOwnsControls = false;
    bool FAudioAsked = false;
    int FDirectoryWidth = 430;
    View::TCardSplitterDrag FSplitter;
    QList<Model::ArqData::TArqStationEntry> FSeedEntries;
    QList<Model::ArqData::TArqStationEntry> FHeardEntries;
    TArqDirectoryModel* FDirModel = nullptr; // a child of this controller
    std::unique_ptr<Service::ArqQuickLog::TArqQuickLog> FQuickLog;
};

// The console's factory for the ARQ Data tab.
TArqControllerFactory ArqControllerFactory(TArqControllerOptions AOptions = {});

} // namespace View::Modes
