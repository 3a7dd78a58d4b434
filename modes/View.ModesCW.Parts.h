#pragma once
// The CW tab controller's parts, one per section of the tab:
// - TCwSettingsPart: the toolbar and the other controls that hold a receive or
//   keying setting, the settings themselves and their store;
// - TCwDisplayPart: the tuning deck, the spectrum with its waterfall and the
//   signal quality card, and their mouse handling;
// - TCwTranscriptPart: the transcript header, the live transcript and the
//   compose bar;
// - TCwMacroPart: the macro bar and the macro editor;
// - TCwHistoryPart: the saved conversations card;
// - TCwQuickLogPart: the quick-log card.
//
// Each owns its controls (any may be null) and what they show; the controller
// reaches them through their getters and they reach it through their TLinks.
// Main thread only.
#include "Model.ModesCW.h"
#include "Model.ModesContact.h"
#include "Model.ModesCwTab.h"
#include "Model.Theme.h"
#include "View.ModesSeams.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>
#include <cstdint>
#include <functional>

class QCheckBox;
class QColor;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRectF;
class QTableWidget;
class QWidget;

namespace Service::CWModem {
class TCwModemService;
}
namespace Storage {
class TCwConversationStorage;
}
namespace View {
class TShapePanel;
}

namespace View::Modes {

struct TModesCwControls;
class TCwPaintPanel;
class THistoryCellDelegate;

// The rig as the tab shows it.
using TCwRigView = TRigTelemetryState;

class TCwSettingsPart
{
public:
    struct TLinks
    {
        std::function<Service::CWModem::TCwModemService&()> Modem;
        std::function<QStringList()> SerialPorts; // the rig service's device paths
        std::function<void(const Model::ModesCW::TCwSettings&)> Save;
        std::function<void()> Committed;     // the controls' settings are in force
        std::function<void()> Applied;       // the settings went into the controls
        std::function<void()> NeedAudio;     // the sound cards, asked once
        std::function<bool()> AttachSnippet; // the quick-log's "Note Text"
        std::function<void(bool)> SetAttachSnippet;
        std::function<void()> DecodeToggled;
        std::function<void()> ZeroBeatClicked;
        std::function<void()> SyncWpmClicked;
    };

    explicit TCwSettingsPart(const TModesCwControls& AControls);
    TCwSettingsPart(const TCwSettingsPart&) = delete;
    TCwSettingsPart& operator=(const TCwSettingsPart&) = delete;

    void Load(const Model::ModesCW::TCwSettings& ASettings) { FSettings = ASettings; }
    void FillLists();
    void Wire(QObject* AContext);
    void ApplyToControls();
    // The controls' values into the settings, the modem and the store.
    void Commit();
    // The sound cards once, then the device lists again.
    void EnsureAudio();
    void Rescan();
    void SetPitch(int AHz);
    void SetManualThreshold(int APct);
    void SetTxWpm(int AWpm);
    void ShowDecoderActive(bool AActive, const Model::Theme::TThemePalette& APalette);
    void Layout();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark, bool ADecoderActive);
    void Save() const;

    const Model::ModesCW::TCwSettings& Settings() const { return FSettings; }
    Model::ModesCW::TCwSettings& Settings() { return FSettings; }

    TLinks Links;

private:
    void FillDeviceLists();
    void RefillThreshold();
    void UpdateKeyMethodControls();
    void ChooseLevelMode(int AIndex);

    View::TShapePanel* FRecToolbar = nullptr;
    QPushButton* FBtnDecodeToggle = nullptr;
    // The decoder state the toggle button was last styled for: the keyer reports its
    // telemetry every round, and a restyle parses a style sheet.
    std::optional<bool> FShownDecoderActive;
    std::array<QLabel*, 9> FLabels{}; // input, pitch, filter, level, threshold, gain, key, TX, tone
    QComboBox* FCmbInDev = nullptr;
    QPushButton* FBtnRescanAudio = nullptr;
    QComboBox* FCmbPitch = nullptr;
    QComboBox* FCmbFilter = nullptr;
    QCheckBox* FChkAfc = nullptr;
    QPushButton* FBtnZeroBeat = nullptr;
    QCheckBox* FChkAutoWpm = nullptr;
    QComboBox* FCmbRxWpm = nullptr;
    QComboBox* FCmbLevelMode = nullptr;
    QComboBox* FCmbThresh = nullptr;
    QComboBox* FCmbGain = nullptr;
    QComboBox* FCmbTxMethod = nullptr;
    QComboBox* FCmbOutDev = nullptr;
    QComboBox* FCmbSerialPort = nullptr;
    QComboBox* FCmbSerialLine = nullptr;
    QComboBox* FCmbTxWpm = nullptr;
    QPushButton* FBtnSyncWpm = nullptr;
    QComboBox* FCmbToneVol = nullptr;
    QComboBox* FCmbSendMode = nullptr;
    QComboBox* FCmbWeight = nullptr;
    QComboBox* FCmbFarnsworth = nullptr;
    Model::ModesCW::TCwSettings FSettings;
    bool FUpdatingUI = false;
    bool FAudioAsked = false;
};

class TCwDisplayPart
{
public:
    struct TLinks
    {
        std::function<const Model::ModesCW::TCwSettings&()> Settings;
        std::function<const Model::ModesCW::TCwSignalTelemetry&()> Telemetry;
        std::function<void(double AX, double AWidth, bool AShift)> SpectrumClicked;
        std::function<void(double AX, double AWidth)> ThresholdDragged;
    };

    explicit TCwDisplayPart(const TModesCwControls& AControls);
    TCwDisplayPart(const TCwDisplayPart&) = delete;
    TCwDisplayPart& operator=(const TCwDisplayPart&) = delete;

    void Wire();
    // A spectrum row: kept and pushed onto the waterfall; true when a repaint is due.
    bool TakeRow(const std::vector<float>& ABins);
    void Repaint();
    void RepaintQuality();
    void Layout(int AInner);
    void ApplyTheme(bool AIsDark) { FIsDark = AIsDark; }

    const QImage& Waterfall() const { return FWaterfall; }
    const std::array<float, 256>& LatestSpectrum() const { return FLatestSpecBins; }

    TLinks Links;

private:
    void PaintSpectrum(QPainter& AP, const QRectF& AR);
    void PaintQualityCard(QPainter& AP, const QRectF& AR);
    // The tuning offset bar and the figures line, from AAt's top over its width.
    void PaintQualityOffset(QPainter& AP, const QRectF& AR, const QRectF& AAt, const QColor& ATrack);

    TCwPaintPanel* FSpectrum = nullptr;
    TCwPaintPanel* FQuality = nullptr;
    std::array<float, 256> FLatestSpecBins{};
    QImage FWaterfall;
    std::array<std::uint32_t, 256> FColorLut{};
    std::int64_t FLastRepaintMs = -1000;
    bool FDraggingLevelBar = false;
    bool FIsDark = false;
};

class TCwTranscriptPart
{
public:
    struct TLinks
    {
        std::function<const Model::ModesCW::TCwSettings&()> Settings;
        std::function<const Model::ModesCW::TCwSignalTelemetry&()> Telemetry;
        std::function<const TCwRigView&()> Rig;
        std::function<std::int64_t()> ActiveConversationId;
        std::function<bool()> MacroEditorShown;
        std::function<void(const QString&)> Send; // text for the keyer
        std::function<void()> Abort;
        std::function<void()> CaptureClicked;
        std::function<void()> SaveClicked;
        std::function<void()> NewSessionClicked;
    };

    explicit TCwTranscriptPart(const TModesCwControls& AControls);
    TCwTranscriptPart(const TCwTranscriptPart&) = delete;
    TCwTranscriptPart& operator=(const TCwTranscriptPart&) = delete;

    void Wire(QObject* AContext);
    void Append(const QString& AText, bool ATransmit);
    void AbortTx();
    // A line sent from elsewhere (a macro) ends the transmit line.
    void CloseTxLine() { FTxLineOpen = false; }
    // A new session, or a saved one: the transcript and its start time.
    void Restart(const QString& AText, const QDateTime& AStartedUtc);
    void UpdateHeader();
    // Puts a macro's text after what is typed.
    void AddToCompose(const QString& AText);
    // The console card; returns the bottom of the memo's room (where the macro
    // editor or bar starts) and the card's layout.
    Model::ModesCwTab::TConsoleCardLayout Layout();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);
    bool IsTextInputFocused() const;

    QString Text() const;
    // The selected text, else the whole transcript.
    QString CaptureText() const;
    const QDateTime& SessionStartedUtc() const { return FSessionStartedUtc; }
    QPlainTextEdit* Memo() const { return FMemo; }

    TLinks Links;

private:
    void SendLine();
    void ComposeTextChanged(const QString& AText);

    View::TShapePanel* FConsoleCard = nullptr;
    View::TShapePanel* FRecHeader = nullptr;
    QLabel* FLblTitle = nullptr;
    // The width the title's font was last fitted to.
    int FTitleFittedWidth = -1;
    QPushButton* FBtnCaptureToLog = nullptr;
    QPushButton* FBtnSaveConv = nullptr;
    QPushButton* FBtnNewSession = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    View::TShapePanel* FRecComposeBar = nullptr;
    QLabel* FLblComposeTitle = nullptr;
    QLabel* FLblTxQueueStatus = nullptr;
    QLineEdit* FEdtCompose = nullptr;
    QPushButton* FBtnSendLine = nullptr;
    QPushButton* FBtnAbortTx = nullptr;
    QComboBox* FCmbSendMode = nullptr; // the settings part's; placed here
    QComboBox* FCmbWeight = nullptr;
    QComboBox* FCmbFarnsworth = nullptr;
    QDateTime FSessionStartedUtc;
    bool FRxLineOpen = false;
    bool FTxLineOpen = false;
    bool FClearing = false;
};

class TCwMacroPart
{
public:
    struct TLinks
    {
        std::function<Model::ModesCW::TCwSettings&()> Settings;
        std::function<void()> Save;
        std::function<Model::ModesCW::TCwMacroContext()> Context;
        std::function<void(const QString&)> SendNow; // into the transcript and to the keyer
        std::function<void(const QString&)> ToCompose;
        std::function<void()> Relayout;
    };

    explicit TCwMacroPart(const TModesCwControls& AControls);
    TCwMacroPart(const TCwMacroPart&) = delete;
    TCwMacroPart& operator=(const TCwMacroPart&) = delete;

    void FillSlots();
    void Wire(QObject* AContext);
    void RefreshCaptions();
    void ShowInEditor(int ASlot);
    bool EditorShown() const;
    // The bar at AMacroBarTop and, when shown, the editor at AEditorTop.
    void Layout(const Model::ModesCwTab::TConsoleCardLayout& ACard, int ABarWidth, int AEditorTop, int AMacroBarTop);
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);
    bool IsTextInputFocused() const;

    TLinks Links;

private:
    void Click(int ASlot);
    void SaveSlot();
    void ResetDefaults();
    void ToggleEditor();
    int CurrentSlot() const;

    View::TShapePanel* FRecEditor = nullptr;
    QComboBox* FCmbSlot = nullptr;
    QLineEdit* FEdtTitle = nullptr;
    QLineEdit* FEdtBody = nullptr;
    QPushButton* FBtnSaveSlot = nullptr;
    QPushButton* FBtnResetDefaults = nullptr;
    View::TShapePanel* FRecBar = nullptr;
    std::array<QPushButton*, 8> FBtnMacro{};
    QCheckBox* FChkSendNow = nullptr;
    QPushButton* FBtnEdit = nullptr;
};

class TCwHistoryPart
{
public:
    struct TLinks
    {
        std::function<Storage::TCwConversationStorage*()> Storage;
        std::function<void(const Model::ModesCW::TCwConversationRecord&)> Loaded;
        std::function<void(const QString&)> Status; // the quick-log's status line
        std::function<void()> ActiveChanged;
        // The export dialog (tests answer it): the chosen path, empty on cancel.
        std::function<QString(QWidget* AParent, const QString& ASuggestedName)> PickExportPath;
    };

    explicit TCwHistoryPart(const TModesCwControls& AControls);
    TCwHistoryPart(const TCwHistoryPart&) = delete;
    TCwHistoryPart& operator=(const TCwHistoryPart&) = delete;

    void Setup(bool AIsDark);
    void Wire(QObject* AContext);
    void Reload();
    // Saves ARecord as the active conversation; false (with the reason in the
    // status line) when the store refused.
    bool Save(Model::ModesCW::TCwConversationRecord ARecord);
    // The active conversation is linked to a logged contact.
    void LinkToContact(std::int64_t AContactId);
    void StartNew() { FActiveConversationId = 0; }
    void Layout();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);
    bool IsTextInputFocused() const;

    std::int64_t ActiveConversationId() const { return FActiveConversationId; }
    QWidget* Card() const;

    TLinks Links;

private:
    std::int64_t SelectedId() const;
    void Load();
    void Delete();
    void Export();

    View::TShapePanel* FCard = nullptr;
    View::TShapePanel* FRecHeader = nullptr;
    QLabel* FLblTitle = nullptr;
    QLineEdit* FEdtSearch = nullptr;
    QTableWidget* FGrid = nullptr;
    View::TShapePanel* FRecFooter = nullptr;
    QPushButton* FBtnLoad = nullptr;
    QPushButton* FBtnExport = nullptr;
    QPushButton* FBtnDelete = nullptr;
    QPointer<THistoryCellDelegate> FDelegate; // owned by the grid; gone with it
    QList<Model::ModesCW::TCwConversationRecord> FConversations;
    std::int64_t FActiveConversationId = 0;
    bool FIsDark = false;
};

class TCwQuickLogPart
{
public:
    struct TLinks
    {
        std::function<IFCCLookupService*()> Lookup;
        std::function<QString()> CaptureText; // the transcript's selection, else all of it
        std::function<QString()> TranscriptText;
        std::function<QString()> MyCallsign;
        std::function<const TCwRigView&()> Rig;
        std::function<std::int64_t(Model::ModesContact::TContactRecord&)> LogQso; // the new id, < 1 on failure
        std::function<void(std::int64_t AContactId)> Logged;
        std::function<void()> AttachToggled;
    };

    explicit TCwQuickLogPart(const TModesCwControls& AControls);
    TCwQuickLogPart(const TCwQuickLogPart&) = delete;
    TCwQuickLogPart& operator=(const TCwQuickLogPart&) = delete;

    void ResetReports();
    void Wire(QObject* AContext);
    void Capture();
    void Lookup();
    void Log();
    void Clear();
    // Empty: the idle text of the rig's frequency and band.
    void SetStatus(const QString& AText = QString());
    void Layout();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);
    bool IsTextInputFocused() const;

    QString Callsign() const;
    QString Notes() const;
    void SetCallsign(const QString& AText);
    void SetNotes(const QString& AText);
    bool AttachSnippet() const;
    void SetAttachSnippet(bool AOn);
    // Their station for the macros.
    void FillMacroContext(Model::ModesCW::TCwMacroContext& AContext) const;

    TLinks Links;

private:
    View::TShapePanel* FCard = nullptr;
    QLabel* FLblHeader = nullptr;
    QLineEdit* FEdtCall = nullptr;
    QPushButton* FBtnLookup = nullptr;
    QLineEdit* FEdtRstS = nullptr;
    QLineEdit* FEdtRstR = nullptr;
    QLineEdit* FEdtName = nullptr;
    QLineEdit* FEdtQth = nullptr;
    QLineEdit* FEdtGrid = nullptr;
    QLineEdit* FEdtNotes = nullptr;
    QCheckBox* FChkAttach = nullptr;
    QPushButton* FBtnLog = nullptr;
    QPushButton* FBtnClear = nullptr;
    QLabel* FLblStatus = nullptr;
    QObject* FContext = nullptr; // the lookup answers' context
    int FLookupSeq = 0;
    QString FCountry;
};

} // namespace View::Modes
