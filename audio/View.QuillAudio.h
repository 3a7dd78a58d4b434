#pragma once
// TQuillAudioForm: the audio bridge's tool window "Quillhaven - Quill Audio Bridge &
// RX Noise-Reduction EQ". It chooses the bridge mode, the four sound devices, the PTT
// method and port and the receive and transmit processing; starts and stops the
// bridge and keys it from the PC microphone; shows the state pill, the two-plot
// scope (spectrum, EQ curve with draggable passband edges), eight band faders and
// four level meters; keeps the settings in the settings store.
//
// The window never processes audio: every change becomes a whole settings record
// handed to the bridge, which reports back through its spectrum and telemetry
// events (queued to the main thread). It never owns the bridge or the store, hides
// on close, and lives as long as the main window. Main thread only; no handler lets
// an exception out.
#include "Model.QuillAudio.h"
#include "Model.QuillAudioWindow.h"
#include "Service.QuillAudioBridge.Dsp.h"
#include "View.ShapePanel.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QPainter;
class QMouseEvent;
class QWheelEvent;
class TConfigCheckStyle;

namespace Storage {
class TBandActivityStorage;
}
namespace Service::QuillAudioBridge {
class TQuillAudioBridgeService;
}

namespace View::QuillAudio {

using Model::QuillAudio::TQuillAudioSettings;
using Model::QuillAudio::TQuillAudioTelemetry;

// A card the window paints on after its own fill and border, with the mouse events
// the scope and the faders need.
class TQabPanel : public View::TShapePanel
{
    Q_OBJECT

public:
    TQabPanel(const QString& AObjectName, TShape AShape, QWidget* AParent);
    std::function<void(QPainter&)> OnAfterDraw;
    std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp, OnDoubleClick;
    std::function<bool(QWheelEvent*)> OnMouseWheel;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
};

class TQuillAudioForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int KDesignWidth = 1060;
    static constexpr int KDesignHeight = 680;
    static constexpr int KMinWidth = 920;
    static constexpr int KMinHeight = 610;

    explicit TQuillAudioForm(QWidget* AParent = nullptr);
    ~TQuillAudioForm() override;

    // Binds the bridge's two events to the window, loads the stored settings into the
    // bridge and the window. Once, right after creation.
    void AttachDependencies(Service::QuillAudioBridge::TQuillAudioBridgeService* AService,
                            Storage::TBandActivityStorage* AStorage);
    Service::QuillAudioBridge::TQuillAudioBridgeService* Service() const { return FService; }
    void ApplyTheme(bool AIsDark);
    void LayoutResponsiveControls();
    void OpenWindow();
    void ToggleWindow();
    // Starts or stops the bridge with the window's settings.
    bool ToggleBridgeQuick(QString& AError);
    QRectF ScopeRtaRect() const;
    QRectF ScopeCurveRect() const;
    void LoadPersistedSettings();
    void SavePersistedSettings();

    // Raised by "?" and F1 with the window as sender.
    std::function<void(QObject* ASender)> OnRequestHelp;
    std::function<void()> OnBridgeStateChanged;
    // The serial device paths offered after "(Shared CAT)" (the rig service's list).
    std::function<QStringList()> ListSerialPorts;

    bool IsDark() const { return FIsDark; }
    QString StatusText() const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    void WireHandlers();
    void FillChoiceLists();
    void RefreshDeviceLists(bool AKeepSelection);
    TQuillAudioSettings WindowToSettings() const;
    void SettingsToWindow(const TQuillAudioSettings& ASettings);
    void ApplyWindowSettings(bool ARestartOnRoutingChange);
    void RefreshFilterCurve();
    void InvalidateBandFaders();
    void RefreshBridgeState();
    void SetStatus(const QString& AText);
    void RaiseBridgeStateChanged();
    bool FormKeyDown(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers);
    TQuillAudioSettings CurrentSettings() const;

    void HandleTelemetry(const TQuillAudioTelemetry& ATelemetry);
    void HandleSpectrum(const std::array<float, Service::QuillAudioBridge::SpectrumBins>& APre,
                        const std::array<float, Service::QuillAudioBridge::SpectrumBins>& APost,
                        const std::array<float, Service::QuillAudioBridge::SpectrumBins>& ACurve,
                        const TQuillAudioTelemetry& ATelemetry);

    void btnQabStartStopClick();
    void btnQabRescanClick();
    void AnyEqComboSelected(QComboBox* ACombo);
    void cmbQabPresetItemSelected();
    void btnQabFlatClick();
    void btnQabSavePresetClick();
    void btnQabPttClick();
    void btnQabAbortTxClick();
    void ApplyEqEditAndShow(const TQuillAudioSettings& ASettings);

    // Scope, meters and faders.
    void PaintScope(QPainter& AP);
    void PaintMeters(QPainter& AP);
    void PaintFader(int ABand, QPainter& AP);
    void ScopeMouseDown(QMouseEvent* AEvent);
    void ScopeMouseMove(QMouseEvent* AEvent);
    void ScopeMouseUp(QMouseEvent* AEvent);
    void FaderMouseDown(int ABand, QMouseEvent* AEvent, bool ADoubleClick);
    void FaderMouseMove(int ABand, QMouseEvent* AEvent);
    void FaderMouseUp(int ABand, QMouseEvent* AEvent);
    bool FaderMouseWheel(int ABand, QWheelEvent* AEvent);
    void EditBand(int ABand, double AGainDb, bool AClearBypass, bool ASave);
    void ShowCustomPresetInCombo();

    Service::QuillAudioBridge::TQuillAudioBridgeService* FService = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    bool FIsDark = true;
    bool FUpdatingUI = false;
    bool FDestroying = false;
    int FDraggingBandIdx = -1;
    Model::QuillAudioWindow::TScopeDragTarget FScopeDrag = Model::QuillAudioWindow::sdtNone;
    int FCurrentHpfHz = 160;
    int FCurrentLpfHz = 2800;
    Model::QuillAudio::TQuillAudioEqPreset FCustomPreset;
    bool FHasCustomPreset = false;
    std::array<float, Service::QuillAudioBridge::SpectrumBins> FPreSpecDb{};
    std::array<float, Service::QuillAudioBridge::SpectrumBins> FPostSpecDb{};
    std::array<float, Service::QuillAudioBridge::SpectrumBins> FCurveBinsDb{};
    TQuillAudioTelemetry FLastTelemetry;
    QString FShownStoppedReason; // the stop reason the footer last showed
    TConfigCheckStyle* FCheckStyle = nullptr;

    View::TShapePanel* recQabBanner = nullptr;
    QLabel* lblQabTitle = nullptr;
    QLabel* lblQabSubtitle = nullptr;
    View::TShapePanel* recQabStatePill = nullptr;
    QLabel* lblQabStatePill = nullptr;
    QPushButton* btnQabHelp = nullptr;
    TQabPanel* recQabRoutingCard = nullptr;
    QPushButton* btnQabStartStop = nullptr;
    QLabel* lblQabMode = nullptr;
    QComboBox* cmbQabMode = nullptr;
    QLabel* lblQabRxIn = nullptr;
    QComboBox* cmbQabRxIn = nullptr;
    QLabel* lblQabSpkOut = nullptr;
    QComboBox* cmbQabSpkOut = nullptr;
    QPushButton* btnQabRescan = nullptr;
    QLabel* lblQabMicIn = nullptr;
    QComboBox* cmbQabMicIn = nullptr;
    QLabel* lblQabTxOut = nullptr;
    QComboBox* cmbQabTxOut = nullptr;
    QLabel* lblQabPttMethod = nullptr;
    QComboBox* cmbQabPttMethod = nullptr;
    QComboBox* cmbQabComPort = nullptr;
    QCheckBox* chkQabFeedRec = nullptr;
    View::TShapePanel* recQabFooter = nullptr;
    QLabel* lblQabFooterStatus = nullptr;
    QPushButton* btnQabClose = nullptr;
    QWidget* lytQabBody = nullptr;
    TQabPanel* pnlQabScopeCard = nullptr;
    QWidget* lytQabLower = nullptr;
    TQabPanel* pnlQabEqCard = nullptr;
    View::TShapePanel* recQabEqToolbar = nullptr;
    QLabel* lblQabPreset = nullptr;
    QComboBox* cmbQabPreset = nullptr;
    QPushButton* btnQabFlat = nullptr;
    QPushButton* btnQabSavePreset = nullptr;
    QCheckBox* chkQabBypass = nullptr;
    QLabel* lblQabHpf = nullptr;
    QComboBox* cmbQabHpf = nullptr;
    QLabel* lblQabLpf = nullptr;
    QComboBox* cmbQabLpf = nullptr;
    QLabel* lblQabDnr = nullptr;
    QComboBox* cmbQabDnr = nullptr;
    QCheckBox* chkQabAnf = nullptr;
    QCheckBox* chkQabQrnLim = nullptr;
    QLabel* lblQabRxGain = nullptr;
    QComboBox* cmbQabRxGain = nullptr;
    QWidget* lytQabBands = nullptr;
    std::array<TQabPanel*, 8> pnlQabBand{};
    TQabPanel* pnlQabTxCard = nullptr;
    View::TShapePanel* recQabTxHdr = nullptr;
    QLabel* lblQabTxHdr = nullptr;
    QLabel* lblQabMicGain = nullptr;
    QComboBox* cmbQabMicGain = nullptr;
    QLabel* lblQabTxDrive = nullptr;
    QComboBox* cmbQabTxDrive = nullptr;
    QLabel* lblQabGate = nullptr;
    QComboBox* cmbQabGate = nullptr;
    QCheckBox* chkQabTxHpf = nullptr;
    QCheckBox* chkQabTxPresence = nullptr;
    QCheckBox* chkQabTxLimiter = nullptr;
    QCheckBox* chkQabMuteOnTx = nullptr;
    TQabPanel* pnlQabMeters = nullptr;
    QPushButton* btnQabPtt = nullptr;
    QPushButton* btnQabAbortTx = nullptr;
};

} // namespace View::QuillAudio
