#pragma once
// TModesCwController: the Modes console's CW tab. It builds the tab's controls
// in the console's CW page, owns the CW modem, keeps the tab's settings in the
// CW store, and runs what the operator touches: the decoder and its receive
// settings, the keying method, the live transcript, the compose line and the
// eight macros, the saved conversations and the quick-log card, whose contacts
// reach the logbook through the console's quick-log event. It paints the
// spectrum with its waterfall and the signal quality card.
//
// The sections are parts (View.ModesCW.Parts), each owning its controls; this
// class holds the modem, the telemetry and the rig state, links the parts, and
// lays out and styles the tab's outer cards and the splitter between them.
//
// Main thread only, apart from the modem's four rig hooks, which pass straight
// to the rig control service (safe from any thread). No handler lets an
// exception out: a store or file error ends as a status text.
#include "Model.ModesCwTab.h"
#include "View.CardSplitter.h"
#include "View.ModesCW.Parts.h"
#include "View.ModesSeams.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace Service::CWModem {
class TCwModemService;
}
namespace View {
class TShapePanel;
}

namespace View::Modes {

// A panel whose drawing and mouse handling belong to the controller.
class TCwPaintPanel : public QWidget
{
public:
    TCwPaintPanel(const QString& AName, QWidget* AParent);
    std::function<void(QPainter&, const QRectF&)> OnPaint;
    std::function<void(QMouseEvent*)> OnMouseDown;
    std::function<void(QMouseEvent*)> OnMouseMove;
    std::function<void(QMouseEvent*)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
};

// The tab's controls (a missing one is skipped everywhere).
struct TModesCwControls
{
    View::TShapePanel* RecToolbar = nullptr;
    QPushButton* BtnDecodeToggle = nullptr;
    QLabel* LblInDev = nullptr;
    QComboBox* CmbInDev = nullptr;
    QPushButton* BtnRescanAudio = nullptr;
    QLabel* LblPitch = nullptr;
    QComboBox* CmbPitch = nullptr;
    QLabel* LblFilter = nullptr;
    QComboBox* CmbFilter = nullptr;
    QCheckBox* ChkAfc = nullptr;
    QPushButton* BtnZeroBeat = nullptr;
    QCheckBox* ChkAutoWpm = nullptr;
    QComboBox* CmbRxWpm = nullptr;
    QLabel* LblLevelMode = nullptr;
    QComboBox* CmbLevelMode = nullptr;
    QLabel* LblThresh = nullptr;
    QComboBox* CmbThresh = nullptr;
    QLabel* LblGain = nullptr;
    QComboBox* CmbGain = nullptr;
    QLabel* LblTxMode = nullptr;
    QComboBox* CmbTxMethod = nullptr;
    QComboBox* CmbOutDev = nullptr;
    QComboBox* CmbSerialPort = nullptr;
    QComboBox* CmbSerialLine = nullptr;
    QLabel* LblTxWpm = nullptr;
    QComboBox* CmbTxWpm = nullptr;
    QPushButton* BtnSyncWpm = nullptr;
    QLabel* LblVol = nullptr;
    QComboBox* CmbToneVol = nullptr;
    View::TShapePanel* PnlTuningDeck = nullptr;
    TCwPaintPanel* PnlSpectrumCanvas = nullptr;
    TCwPaintPanel* PnlQualityCard = nullptr;
    QWidget* LytMainSplit = nullptr;
    View::TShapePanel* PnlConsoleCard = nullptr;
    View::TShapePanel* RecTranscriptHdr = nullptr;
    QLabel* LblTranscriptTitle = nullptr;
    QPushButton* BtnCaptureToLog = nullptr;
    QPushButton* BtnSaveConv = nullptr;
    QPushButton* BtnNewSession = nullptr;
    QPlainTextEdit* MemoTranscript = nullptr;
    View::TShapePanel* RecMacroEditor = nullptr;
    QComboBox* CmbMacroSlot = nullptr;
    QLineEdit* EdtMacroTitle = nullptr;
    QLineEdit* EdtMacroBody = nullptr;
    QPushButton* BtnMacroSaveSlot = nullptr;
    QPushButton* BtnMacroResetDefaults = nullptr;
    View::TShapePanel* RecMacroBar = nullptr;
    std::array<QPushButton*, 8> BtnMacro{};
    QCheckBox* ChkMacroSendNow = nullptr;
    QPushButton* BtnEditMacros = nullptr;
    View::TShapePanel* RecComposeBar = nullptr;
    QLabel* LblComposeTitle = nullptr;
    QComboBox* CmbSendMode = nullptr;
    QComboBox* CmbWeight = nullptr;
    QComboBox* CmbFarnsworth = nullptr;
    QLabel* LblTxQueueStatus = nullptr;
    QLineEdit* EdtCompose = nullptr;
    QPushButton* BtnSendLine = nullptr;
    QPushButton* BtnAbortTx = nullptr;
    QWidget* SplitterRight = nullptr;
    View::TShapePanel* PnlHistoryCard = nullptr;
    View::TShapePanel* RecHistHdr = nullptr;
    QLabel* LblHistTitle = nullptr;
    QLineEdit* EdtHistSearch = nullptr;
    QTableWidget* GridConversations = nullptr;
    View::TShapePanel* RecHistFooter = nullptr;
    QPushButton* BtnHistLoad = nullptr;
    QPushButton* BtnHistExport = nullptr;
    QPushButton* BtnHistDelete = nullptr;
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
    QCheckBox* ChkAttachTranscript = nullptr;
    QPushButton* BtnLogQso = nullptr;
    QPushButton* BtnQsoClear = nullptr;
    QLabel* LblQsoStatus = nullptr;
};

// Creates the tab's controls in the console's CW page (the page's splitter is
// the one between the console and history cards).
TModesCwControls BuildCwControls(const TModesTabHost& AHost);

class TModesCwController : public QObject, public IModesCwController
{
public:
    // AModem null: a modem without sound devices (the simulator still decodes).
    TModesCwController(const TModesCwControls& AControls, const TModesDependencies& ADeps, TCwControllerEvents AEvents,
                       std::unique_ptr<Service::CWModem::TCwModemService> AModem = nullptr);
    ~TModesCwController() override;

    // IModesCwController
    void ShutdownModem() override;
    void ReloadConversations() override;
    void ApplyResponsiveLayout() override;
    void ApplyTheme(bool AIsDark) override;
    void RefreshFromConfig() override;
    void UpdateRigTelemetry(const TRigTelemetryState& AState) override;
    bool HandleTabEscapeKey() override;
    bool IsTextInputFocused() const override;
    Model::ModesCW::TCwSignalTelemetry Telemetry() const override { return FTelemetry; }

    // The controls were built for this controller (BuildCwControls): they are
    // freed with it.
    void OwnControls() { FOwnsControls = true; }

    bool StartDecoder(QString& AErrorMsg);
    void StopDecoder();

    // ---- the parts
    TCwSettingsPart& SettingsPart() const { return *FSettings; }
    TCwDisplayPart& Display() const { return *FDisplay; }
    TCwTranscriptPart& Transcript() const { return *FTranscript; }
    TCwMacroPart& Macros() const { return *FMacros; }
    TCwHistoryPart& History() const { return *FHistory; }
    TCwQuickLogPart& QuickLog() const { return *FQuickLog; }

    Service::CWModem::TCwModemService* Modem() const { return FModem.get(); }
    const TModesCwControls& Controls() const { return FCtrl; }
    const Model::ModesCW::TCwSettings& Settings() const { return FSettings->Settings(); }
    std::int64_t ActiveConversationId() const { return FHistory->ActiveConversationId(); }
    const QImage& Waterfall() const { return FDisplay->Waterfall(); }
    const std::array<float, 256>& LatestSpectrum() const { return FDisplay->LatestSpectrum(); }
    // Asked before the first use of a sound card (a device scan, the decoder,
    // sending); the device lists are read again after it.
    std::function<void()> OnNeedAudio;
    // The export dialog (tests answer it): the chosen path, empty on cancel.
    std::function<QString(QWidget* AParent, const QString& ASuggestedName)> PickExportPath;

    // The handlers the controls reach (public for the displays' tests).
    void HandleTelemetry(const Model::ModesCW::TCwSignalTelemetry& ATelemetry);
    void HandleSpectrumRow(const std::vector<float>& ABins, const Model::ModesCW::TCwSignalTelemetry& ATelemetry);
    void AppendTranscript(const QString& AText, bool ATransmit) { FTranscript->Append(AText, ATransmit); }
    void SpectrumMouseDown(double AX, double AWidth, bool AShift);
    void SetManualThresholdFromX(double AX, double AWidth);
    void ZeroBeat();
    void SyncWpm();

protected:
    // The tab page's resizes lay the tab out again.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept;
    void LinkParts();
    void LinkTextParts();
    void ToggleDecoder();
    void ReportDecoderActive(bool AActive);
    // The decoder flag of FTelemetry from the modem itself.
    void KeepLiveDecoderState();
    void TelemetryShown();
    void Send(const QString& AText);
    Model::ModesCW::TCwMacroContext BuildMacroContext() const;
    void NewSession();
    void SaveConversation();
    void StyleCards();
    void LayoutCards();

    TModesCwControls FCtrl;
    TModesDependencies FDeps;
    TCwControllerEvents FEvents;
    std::unique_ptr<Service::CWModem::TCwModemService> FModem;
    std::unique_ptr<TCwSettingsPart> FSettings;
    std::unique_ptr<TCwDisplayPart> FDisplay;
    std::unique_ptr<TCwTranscriptPart> FTranscript;
    std::unique_ptr<TCwMacroPart> FMacros;
    std::unique_ptr<TCwHistoryPart> FHistory;
    std::unique_ptr<TCwQuickLogPart> FQuickLog;
    Model::ModesCW::TCwSignalTelemetry FTelemetry;
    TCwRigView FRig;
    bool FIsDark = false;
    bool FLastReportedDecoderActive = false;
    bool FOwnsControls = false;
    // The history card's width, moved by dragging the splitter.
    int FHistoryWidth = Model::ModesCwTab::KDefaultHistoryWidth;
    View::TCardSplitterDrag FSplitter;
};

// The console's factory for the CW tab (AMakeModem: the modem each controller
// owns; default: one without sound devices).
TCwControllerFactory CwControllerFactory(
    std::function<std::unique_ptr<Service::CWModem::TCwModemService>()> AMakeModem = {},
    std::function<void()> ANeedAudio = {});

} // namespace View::Modes
