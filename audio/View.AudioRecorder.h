#pragma once
// TAudioRecorderForm: the recorder's tool window "Quillhaven - TX/RX Audio Recorder &
// Player". It sets the recorder's routing and WAV format, runs the transport
// (record, pause, stop, play, seek), shows the live state in a pill and a waveform
// scope, lists the stored recordings with a search, and edits the QSO data of the
// selected recording or of the one in progress: lookup, the live QSO of the main
// window, linking a logged contact, logging it as a new one, export and delete.
//
// The window does no audio work: it drives the recorder service and shows its
// telemetry. It owns none of its dependencies, hides on close and lives as long as
// the main window. Its 120 ms timer runs while it is hidden, so the main window's
// banner keeps getting telemetry. Main thread only; no handler lets an exception
// out (store and service failures become the status line or a message).
//
// Message boxes are window-modal and asynchronous (QMessageBox::open), named
// "msgAudRecorder"; the delete question answers through its finished signal.
#include "Model.AudioRecorderWindow.h"
#include "Model.AudioRecording.h"
#include "Model.RigControl.Records.h"
#include "View.ShapePanel.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class TConfigGridModel;

namespace Storage {
class TAudioRecordingStorage;
class TBandActivityStorage;
class TConfigStorage;
class TContactLogStorage;
} // namespace Storage
namespace Service::AudioRecorder {
class TAudioRecorderService;
}
namespace Service::ConfigSeams {
class IFCCLookupService;
}

namespace View::AudioRecorder {

using Model::AudioRecording::TAudioLiveTelemetry;
using Model::AudioRecording::TAudioRecordingRecord;
using Model::ContactLog::TContactRecord;

// A card with the scope's painting and mouse press.
class TAudScopePanel : public View::TShapePanel
{
    Q_OBJECT

public:
    TAudScopePanel(const QString& AObjectName, QWidget* AParent);
    std::function<void(QPainter&)> OnAfterDraw;
    std::function<void(Qt::MouseButton, QPointF)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
};

// The window's outside effects that tests replace.
struct TRecorderDesktop
{
    // The chosen export path, empty when cancelled.
    std::function<QString(QWidget* AParent, const QString& AProposedName)> PickExportPath;
    std::function<bool(const QString& AFolder)> OpenFolder;
};

class TAudioRecorderForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int KDesignWidth = 1020;
    static constexpr int KDesignHeight = 672;
    static constexpr int KMinWidth = 900;
    static constexpr int KMinHeight = 610;
    static constexpr int KTimerMs = 120;

    explicit TAudioRecorderForm(QWidget* AParent = nullptr);
    ~TAudioRecorderForm() override;

    // There is no style book here; the window takes its look
    // from ApplyTheme.
    void AttachDependencies(Service::AudioRecorder::TAudioRecorderService* AService,
                            Storage::TAudioRecordingStorage* AAudioStorage, Storage::TBandActivityStorage* ASettingsStorage,
                            Storage::TContactLogStorage* AContactStorage, Storage::TConfigStorage* AConfigStorage,
                            Service::ConfigSeams::IFCCLookupService* ALookupService);
    void LoadPersistedSettings();
    void ApplyTheme(bool AIsDark);
    void UpdateRigSnapshot(const Model::RigControl::TRigSnapshot& ASnap);
    void NotifyLoggedContactSaved(const TContactRecord& AContact);
    void OpenWindow(const Model::RigControl::TRigSnapshot& ASnap);
    void ToggleWindow(const Model::RigControl::TRigSnapshot& ASnap);
    void ReloadRecordingsGrid(std::int64_t ASelectId);
    void LayoutResponsiveControls();

    std::function<TContactRecord()> OnPullLiveQsoDraft;
    std::function<std::int64_t(TContactRecord& AContact)> OnLogRecordingAsQso;
    std::function<void(const TAudioLiveTelemetry& ATelemetry)> OnBannerTelemetryChanged;
    std::function<void(QObject* ASender)> OnRequestHelp;
    TRecorderDesktop Desktop;

    // What the window shows, for the shell and the tests.
    bool IsDark() const { return FIsDark; }
    std::int64_t SelectedId() const { return FSelectedId; }
    const TAudioRecordingRecord& SelectedRecord() const { return FSelectedRecord; }
    const std::vector<TAudioRecordingRecord>& Recordings() const { return FRecordings; }
    const TAudioLiveTelemetry& LiveTelemetry() const { return FLiveTelem; }
    QRectF ScopeTimelineRect() const { return FScopeTimelineRect; }
    const std::vector<float>& WaveformPeaks() const { return FWaveformPeaks; }
    QString StatusText() const;
    Service::AudioRecorder::TAudioRecorderService* Service() const { return FService; }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    void WireHandlers();
    void BuildStaticLists();
    bool FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);

    // Routing and format (View.AudioRecorder.cpp).
    void RefreshDeviceLists();
    void SyncOutputDeviceForTarget();
    Model::AudioRecording::TAudioRecorderConfig ReadConfigFromUi() const;
    void SavePersistedSettings();
    void ApplyRoutingFromUi(bool ASyncOutput, bool ARefreshTransport);
    void CommitPreBufferEdit();
    void cmbAudRoutingChanged();
    void cmbAudPlayTargetChanged();
    void cmbAudOutputDevChanged();
    void edtAudPreBufSecExit();
    void btnAudRescanDevsClick();

    // Transport and telemetry.
    void btnAudRecordClick();
    void btnAudPauseClick();
    void btnAudStopClick();
    void btnAudPlayClick();
    void btnAudBack5sClick();
    void btnAudFwd5sClick();
    void tmrAudUiTimer();
    void HandleServiceTelemetry(const TAudioLiveTelemetry& ATelemetry);
    void HandleRecordingSaved(const TAudioRecordingRecord& ARecord);
    void ShowLiveTelemetry();
    void RefreshTransportState();
    bool SelectedFileExists() const;
    // The metadata panel shows the active recording's draft, not a stored row.
    bool PanelShowsDraft() const;
    void StyleTransportButtons(const Model::AudioRecorderWindow::TTransportState& AState);

    // Scope.
    void pnlAudScopeAfterDraw(QPainter& AP);
    void pnlAudScopeMouseDown(Qt::MouseButton AButton, QPointF APos);

    // Recordings and QSO data (View.AudioRecorder.List.cpp).
    void ShowRecordingMeta(const TAudioRecordingRecord& ARecord);
    TAudioRecordingRecord ReadMetaFromUi(const TAudioRecordingRecord& ABase) const;
    std::int64_t GetRowRecordingId(int ARow) const;
    void ShowLinkBadge();
    void edtAudSearchChangeTracking();
    void gridAudioRecordingsCellClick(int ARow, bool ADoubleClick);
    void btnAudOpenFolderClick();
    void btnAudExportWavClick();
    void btnAudDeleteRecClick();
    void DeleteConfirmed(std::int64_t AId);
    void btnAudLookupClick();
    void btnAudNowUtcClick();
    void edtAudFreqChangeTracking();
    void btnAudPullLiveClick();
    void btnAudAttachQsoClick();
    void btnAudLogAsQsoClick();
    void btnAudSaveMetaClick();
    // Stores a shown stored recording and reloads, or puts the metadata into the
    // recording in progress; false when the store refused it (the status says why).
    bool StoreShownMeta(const TAudioRecordingRecord& AMeta, bool AShowDraft);
    void StyleGrid();

    // Sets every caption at its design size, or smaller where the wider fallback
    // families would cut it off in its place; the count label grows into the search.
    void FitCaptions(bool ACountOnly = false);
    void SetStatus(const QString& AText);
    // A window-modal message box that does not block the caller.
    QMessageBox* ShowMessage(const QString& AText);
    // Runs a handler's work; an exception becomes the status line and the log.
    void Guard(const char* AWhat, const std::function<void()>& AWork) noexcept;

    Service::AudioRecorder::TAudioRecorderService* FService = nullptr;
    Storage::TAudioRecordingStorage* FAudioStorage = nullptr;
    Storage::TBandActivityStorage* FSettingsStorage = nullptr;
    Storage::TContactLogStorage* FContactStorage = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    Service::ConfigSeams::IFCCLookupService* FLookupService = nullptr;
    bool FIsDark = true;
    bool FUpdatingUi = false;
    bool FDestroying = false;
    Model::RigControl::TRigSnapshot FRigSnap;
    std::vector<TAudioRecordingRecord> FRecordings;
    std::int64_t FSelectedId = 0;
    TAudioRecordingRecord FSelectedRecord;
    bool FHasShownRecord = false;
    std::vector<float> FWaveformPeaks;
    std::vector<Model::AudioRecording::TTxRxSegment> FWaveformSegments;
    TAudioLiveTelemetry FLiveTelem;
    QRectF FScopeTimelineRect;
    // Lookup answers of an older request than this one are dropped.
    std::uint64_t FLookupSerial = 0;

    QTimer* tmrAudUi = nullptr;
    View::TShapePanel* recAudBanner = nullptr;
    QLabel* lblAudTitle = nullptr;
    QLabel* lblAudSubtitle = nullptr;
    QPushButton* btnAudHelp = nullptr;
    View::TShapePanel* recAudStatePill = nullptr;
    QLabel* lblAudStatePill = nullptr;

    View::TShapePanel* recAudTransportCard = nullptr;
    QLabel* lblAudRxInput = nullptr;
    QComboBox* cmbAudRxInput = nullptr;
    QLabel* lblAudTxMode = nullptr;
    QComboBox* cmbAudTxMode = nullptr;
    QLabel* lblAudTxInput = nullptr;
    QComboBox* cmbAudTxInput = nullptr;
    QLabel* lblAudFormat = nullptr;
    QComboBox* cmbAudFormat = nullptr;
    QLabel* lblAudPreBufSec = nullptr;
    QLineEdit* edtAudPreBufSec = nullptr;
    QPushButton* btnAudRescanDevs = nullptr;
    QLabel* lblAudPlayTarget = nullptr;
    QComboBox* cmbAudPlayTarget = nullptr;
    QLabel* lblAudOutputDev = nullptr;
    QComboBox* cmbAudOutputDev = nullptr;
    QPushButton* btnAudRecord = nullptr;
    QPushButton* btnAudPause = nullptr;
    QPushButton* btnAudStop = nullptr;
    QPushButton* btnAudPlay = nullptr;
    QPushButton* btnAudBack5s = nullptr;
    QPushButton* btnAudFwd5s = nullptr;
    QLabel* lblAudVolume = nullptr;
    QComboBox* cmbAudVolume = nullptr;
    TAudScopePanel* pnlAudScope = nullptr;

    View::TShapePanel* pnlAudListCard = nullptr;
    View::TShapePanel* recAudListBar = nullptr;
    QLabel* lblAudListCount = nullptr;
    QLineEdit* edtAudSearch = nullptr;
    QPushButton* btnAudOpenFolder = nullptr;
    QPushButton* btnAudExportWav = nullptr;
    QPushButton* btnAudDeleteRec = nullptr;
    QTableView* gridAudioRecordings = nullptr;
    TConfigGridModel* FGridModel = nullptr;

    View::TShapePanel* pnlAudMetaCard = nullptr;
    QLabel* lblAudMetaTitle = nullptr;
    QLabel* lblAudLinkedBadge = nullptr;
    QLabel* lblAudCallsign = nullptr;
    QLineEdit* edtAudCallsign = nullptr;
    QPushButton* btnAudLookup = nullptr;
    QLabel* lblAudUtc = nullptr;
    QLineEdit* edtAudUtc = nullptr;
    QPushButton* btnAudNowUtc = nullptr;
    QLabel* lblAudFreq = nullptr;
    QLineEdit* edtAudFreq = nullptr;
    QLabel* lblAudBand = nullptr;
    QComboBox* cmbAudBand = nullptr;
    QLabel* lblAudMode = nullptr;
    QComboBox* cmbAudMode = nullptr;
    QLabel* lblAudRstS = nullptr;
    QLineEdit* edtAudRstS = nullptr;
    QLabel* lblAudRstR = nullptr;
    QLineEdit* edtAudRstR = nullptr;
    QLabel* lblAudPower = nullptr;
    QLineEdit* edtAudPower = nullptr;
    QLabel* lblAudGrid = nullptr;
    QLineEdit* edtAudGrid = nullptr;
    QLabel* lblAudName = nullptr;
    QLineEdit* edtAudName = nullptr;
    QLabel* lblAudLocation = nullptr;
    QLineEdit* edtAudLocation = nullptr;
    QLabel* lblAudRef = nullptr;
    QLineEdit* edtAudRef = nullptr;
    QLabel* lblAudComments = nullptr;
    QPlainTextEdit* memoAudComments = nullptr;
    QPushButton* btnAudPullLive = nullptr;
    QPushButton* btnAudAttachQso = nullptr;
    QPushButton* btnAudLogAsQso = nullptr;
    QPushButton* btnAudSaveMeta = nullptr;

    View::TShapePanel* recAudFooter = nullptr;
    QLabel* lblAudStatusText = nullptr;
    QPushButton* btnAudClose = nullptr;
};

} // namespace View::AudioRecorder
