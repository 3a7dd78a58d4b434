#pragma once
// The memory window's parts. TMemoryEditorPart is the editor card: the preset's
// fields, its status pill, the effective repeater input and the five editor
// buttons; its repeater shift and tone fields are TMemoryToneFields, which also
// keeps the tone values remembered while another tone mode shows. TMemoryListPart
// is the list card: the count, the search box, the import button and the list.
// TRepeaterImportPart runs the repeater directory import: the prompt, the fetch
// through the outside-service client and the merge into the store. Each owns its
// controls and what they show; the window hears them through THandlers and reads
// them through their getters. Main thread only.
#include "Model.Config.h"
#include "Model.RigControl.Records.h"
#include "Model.RigMemory.h"
#include "Model.Theme.h"
#include "Service.RigConsoleSeams.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class QWidget;
class TConfigCheckStyle;

namespace Storage {
class TConfigStorage;
class TRigMemoryStorage;
} // namespace Storage

namespace View {
class TShapePanel;
}

namespace View::RigMemory {

using Model::RigControl::TRigMemoryPreset;
using Model::RigControl::TRigSnapshot;
using Model::RigMemory::TMemoryEditorValues;
using Model::RigMemory::TMemoryWindowColors;
using Model::Theme::TThemePalette;

class TRepeaterBookPrompt;

// The window's buttons: the theme's look with captions that fill narrow buttons.
void StyleMemoryButton(QPushButton* AButton, const TThemePalette& APalette);

class TMemoryToneFields
{
public:
    struct TLinks
    {
        std::function<QString()> FreqAText;  // the editor's VFO A text
        std::function<void()> ChooseSplit;   // "Split TX" shift: the editor's split box goes on
        std::function<void()> Changed;       // the effective repeater input is to be shown again
    };

    // Creates the fields in ACard; ALabel makes a field label of the card.
    TMemoryToneFields(QWidget* ACard, const std::function<QLabel*(const char*, const char*)>& ALabel);
    TMemoryToneFields(const TMemoryToneFields&) = delete;
    TMemoryToneFields& operator=(const TMemoryToneFields&) = delete;

    // In reading order: shift, offset, tone mode, TX tone, RX tone or DCS.
    QList<QWidget*> Controls() const;
    void FillItems();
    void Load(const TRigMemoryPreset& APreset, bool AFromStore);
    // The tone combos and the RX caption for AToneMode, keeping the given values.
    void Configure(int AToneMode, double ARxCtcssHz, std::int32_t ADcsCode, const QString& ADcsPolarity);
    void ReadInto(TMemoryEditorValues& AValues) const;
    void ApplyTheme(bool AIsDark);

    TLinks Links;

private:
    void Wire();
    void DuplexChosen();
    void ToneModeChosen();
    void CtcssTxChosen();
    void CtcssRxDcsChosen();

    bool FUpdating = false;
    double FRxCtcssHz = 100.0;
    std::int32_t FDcsCode = 23;
    QString FDcsPolarity = QStringLiteral("NN");
    QComboBox* cmbMemDuplex = nullptr;
    QLineEdit* edtMemRptOffset = nullptr;
    QComboBox* cmbMemToneMode = nullptr;
    QComboBox* cmbMemCtcssTx = nullptr;
    QLabel* lblMemCtcssRxDcs = nullptr;
    QComboBox* cmbMemCtcssRxDcs = nullptr;
};

class TMemoryEditorPart
{
public:
    struct THandlers
    {
        std::function<void()> CaptureRig, Tune, Save, New, Delete;
    };

    explicit TMemoryEditorPart(QWidget* AParent);
    TMemoryEditorPart(const TMemoryEditorPart&) = delete;
    TMemoryEditorPart& operator=(const TMemoryEditorPart&) = delete;

    QWidget* Card() const;
    // The card's controls by the layout formula for a window AClientWidth wide.
    void Layout(int AClientWidth);

    // The editor as the snapshot has it; AKeepIdentity keeps the stored preset's
    // Id, name and notes.
    void LoadFromSnapshot(const TRigSnapshot& ASnap, bool AKeepIdentity);
    void LoadFromPreset(const TRigMemoryPreset& APreset);
    TMemoryEditorValues Read() const;
    // The stored preset the editor shows; 0 for a new one.
    std::int64_t EditingId() const { return FEditingId; }
    QString NameText() const;
    void FocusName();
    QPlainTextEdit* NotesMemo() const { return memoMemNotes; }

    void SetStatus(Model::Theme::TStatusKind AKind, const QString& AText);
    Model::Theme::TStatusKind StatusKind() const { return FStatusKind; }
    void ApplyTheme(const TThemePalette& APalette, const TMemoryWindowColors& AOwn, bool AIsDark);

    THandlers Handlers;

private:
    void Build();
    void FillItems();
    void Wire();
    void LoadFields(const TRigMemoryPreset& APreset, bool AFromStore);
    void RefreshEffectiveTx();
    void RefreshHeader();
    void PaintStatus();
    void ModeAChosen();
    void FilterPresetChosen();

    bool FIsDark = true;
    bool FUpdating = false;
    std::int64_t FEditingId = 0;
    Model::Theme::TStatusKind FStatusKind = Model::Theme::skReady;
    View::TShapePanel* recMemEditorCard = nullptr;
    QLabel* lblMemEditorTitle = nullptr;
    View::TShapePanel* recMemStatusPill = nullptr;
    QLabel* lblMemStatusText = nullptr;
    QLineEdit* edtMemName = nullptr;
    QLineEdit* edtMemFreqA = nullptr;
    QComboBox* cmbMemModeA = nullptr;
    QComboBox* cmbMemFilterPreset = nullptr;
    QLineEdit* edtMemPassband = nullptr;
    QLineEdit* edtMemFreqB = nullptr;
    QComboBox* cmbMemModeB = nullptr;
    QCheckBox* chkMemSplit = nullptr;
    QComboBox* cmbMemPreamp = nullptr;
    QComboBox* cmbMemAtt = nullptr;
    QComboBox* cmbMemAgc = nullptr;
    QComboBox* cmbMemAnt = nullptr;
    QLineEdit* edtMemPower = nullptr;
    QLineEdit* edtMemRit = nullptr;
    QCheckBox* chkMemRit = nullptr;
    QCheckBox* chkMemNb = nullptr;
    QCheckBox* chkMemNr = nullptr;
    QCheckBox* chkMemAnf = nullptr;
    QCheckBox* chkMemAtu = nullptr;
    QLabel* lblMemEffTx = nullptr;
    QPlainTextEdit* memoMemNotes = nullptr;
    QPushButton* btnMemCaptureRig = nullptr;
    QPushButton* btnMemTune = nullptr;
    QPushButton* btnMemSave = nullptr;
    QPushButton* btnMemNew = nullptr;
    QPushButton* btnMemDelete = nullptr;
    QList<QLabel*> FFieldLabels;
    TConfigCheckStyle* FCheckStyle = nullptr;
    std::unique_ptr<TMemoryToneFields> FTone;
};

class TMemoryListPart
{
public:
    struct THandlers
    {
        std::function<void(int ARow)> RowClicked;
        std::function<void()> SearchChanged, RepeaterBook;
    };

    explicit TMemoryListPart(QWidget* AParent);
    TMemoryListPart(const TMemoryListPart&) = delete;
    TMemoryListPart& operator=(const TMemoryListPart&) = delete;

    QWidget* Card() const;
    // The card at ABounds inside its parent, for a window AClientWidth wide.
    void Layout(int AClientWidth, const QRect& ABounds);
    QString SearchText() const;
    // The rows of APresets (ATotal stored) and the count above them.
    void Fill(const QList<TRigMemoryPreset>& APresets, int ATotal);
    void SelectPreset(std::int64_t AId);
    const QList<TRigMemoryPreset>& Presets() const { return FPresets; }
    std::int64_t PresetIdAtRow(int ARow) const;
    // The import button: "Querying..." while busy, usable when available and idle.
    void ShowImportState(bool ABusy, bool AAvailable);
    void ApplyTheme(const TThemePalette& APalette, const TMemoryWindowColors& AOwn, bool AIsDark);

    THandlers Handlers;

private:
    void FitHeaderFont();

    QList<TRigMemoryPreset> FPresets;
    View::TShapePanel* pnlMemGridCard = nullptr;
    View::TShapePanel* recMemGridBar = nullptr;
    QLabel* lblMemCount = nullptr;
    QLineEdit* edtMemSearch = nullptr;
    QPushButton* btnMemRepeaterBook = nullptr;
    QTableView* gridMemories = nullptr;
    QStandardItemModel* FGridModel = nullptr;
    QSortFilterProxyModel* FGridSort = nullptr;
};

class TRepeaterImportPart
{
public:
    struct THandlers
    {
        // Runs a step of the import with its errors turned into the window's status.
        std::function<void(const std::function<void()>& AStep)> Run;
        std::function<void()> StateChanged;
        std::function<void(Model::Theme::TStatusKind AKind, const QString& AText)> Status;
        // The import is stored: AFirstId is the first received preset's row.
        std::function<void(std::int64_t AFirstId)> Imported;
    };

    // The prompt opens over AHost.
    explicit TRepeaterImportPart(QWidget* AHost);
    TRepeaterImportPart(const TRepeaterImportPart&) = delete;
    TRepeaterImportPart& operator=(const TRepeaterImportPart&) = delete;

    // A null configuration store or client keeps the previous one.
    void Attach(Storage::TRigMemoryStorage* AStorage, Storage::TConfigStorage* AConfigStorage,
                Service::RigConsole::IExternalServiceClient* AServiceClient);
    bool Busy() const { return FBusy; }
    bool Available() const { return FServiceClient != nullptr; }
    // Asks for the query with the active location's defaults.
    void Start(bool AIsDark);
    void ApplyTheme(bool AIsDark);

    THandlers Handlers;

private:
    void HandleQuery(int AResult, const QStringList& AValues);
    void HandleResult(bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& APresets);
    void SetBusy(bool ABusy);

    QWidget* FHost;
    Storage::TRigMemoryStorage* FStorage = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    Service::RigConsole::IExternalServiceClient* FServiceClient = nullptr;
    bool FBusy = false;
    // Captured at the click, kept until the import's result has run.
    Model::Config::TTransmitLocation FActiveLoc;
    Model::Config::TOperatorProfile FProfile;
    Model::Config::TExternalServiceConfig FService;
    QString FQuery;
    TRepeaterBookPrompt* FPrompt = nullptr;
};

} // namespace View::RigMemory
