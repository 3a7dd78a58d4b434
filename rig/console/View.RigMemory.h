#pragma once
// TRigMemoryForm: the tool window "Quillhaven - VFO Memory Presets". An editor
// card for one preset (new or stored), the list of stored presets with a search
// box, and the actions: read the rig's last snapshot into the editor, tune the
// rig from the editor, save or update, delete with confirmation, save the current
// VFO as a new preset, and import the nearest FM repeaters of the repeater
// directory (through the outside-service client given to it; without one the
// button stays disabled), merging them into the store by name and frequency.
//
// The window never talks to the rig: it knows it only through the snapshots the
// main window hands in, and acts on it only by raising OnRecallPreset. Closing
// hides it; it lives as long as the main window. Theme changes restyle a visible
// window at once and a hidden one at its next show. Main thread only; no handler
// lets an exception out (a database error becomes an error status with SQLite's
// text, and the editor keeps what was entered).
#include "Model.Config.h"
#include "Model.RigControl.Records.h"
#include "Model.RigMemory.h"
#include "Model.ThemeKinds.h"
#include "Service.RigConsoleSeams.h"

#include "View.ShapePanel.h"
#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;
class TConfigCheckStyle;

namespace Storage {
class TConfigStorage;
class TRigMemoryStorage;
} // namespace Storage

namespace View::RigMemory {

using Model::RigControl::TRigMemoryPreset;
using Model::RigControl::TRigSnapshot;
using Model::Theme::TStatusKind;

class TRepeaterBookPrompt;

class TRigMemoryForm : public QWidget
{
    Q_OBJECT

public:
    explicit TRigMemoryForm(QWidget* AParent = nullptr);
    ~TRigMemoryForm() override;

    // The store, the configuration store and the service client are not owned; the
    // client must outlive the window. AStyleBook is only held (the window draws its
    // own theme). No configuration store or client keeps the previous one.
    void AttachDependencies(Storage::TRigMemoryStorage* AStorage, QObject* AStyleBook,
                            Storage::TConfigStorage* AConfigStorage,
                            Service::RigConsole::IExternalServiceClient* AServiceClient = nullptr);
    void ApplyTheme(bool AIsDark);
    void UpdateSnapshot(const TRigSnapshot& ASnap);
    // A preset stored elsewhere (the rig tab's "save current VFO"): shown only
    // while the window is visible.
    void NotifyExternalPresetSaved(const TRigMemoryPreset& APreset);
    void OpenWindow(const TRigSnapshot& ASnap);
    void ToggleWindow(const TRigSnapshot& ASnap);
    // Reloads the list for the search text (also after a restore replaced the file).
    void ReloadForSearch();

    // Events; an unassigned one is skipped.
    std::function<void(const TRigMemoryPreset&)> OnRecallPreset;
    std::function<void(const TRigMemoryPreset&)> OnPresetSavedFromWindow;
    std::function<void(QObject* ASender)> OnRequestHelp;
    // The Yes/No question before a delete (No is the default) and the message box
    // of a refused save; message boxes unless replaced (tests answer them).
    std::function<bool(const QString& AQuestion)> OnConfirm;
    std::function<void(const QString& AText)> OnShowMessage;

    bool IsDark() const { return FIsDark; }
    bool RepeaterBookBusy() const { return FRepeaterBookBusy; }
    bool ThemeDirty() const { return FThemeDirty; }
    TStatusKind StatusKind() const { return FStatusKind; }
    std::int64_t EditingId() const { return FEditingId; }
    QList<TRigMemoryPreset> Presets() const { return FPresets; }
    // The Id kept with a list row as the view shows it; 0 outside the list.
    std::int64_t PresetIdAtRow(int ARow) const;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void BuildControls();
    void FillEditorCombos();
    void WireHandlers();
    void LayoutWindow();
    void FitHeaderFont();
    void RestyleWindow();
    void RefreshStatusPill();

    void LoadEditorFromSnapshot(const TRigSnapshot& ASnap, bool AKeepIdentity);
    void LoadEditorFromPreset(const TRigMemoryPreset& APreset);
    void LoadEditorFields(const TRigMemoryPreset& APreset, bool AFromStore);
    Model::RigMemory::TMemoryEditorValues ReadEditor() const;
    bool TryBuildPresetFromEditor(TRigMemoryPreset& APreset, QString& AError);
    void ConfigureToneControls(int AToneMode, double ARxCtcssHz, std::int32_t ADcsCode, const QString& ADcsPolarity);
    void SelectNearestCtcss(QComboBox* ACombo, double AHz);
    static void SelectComboText(QComboBox* ACombo, const QString& AText);
    void RefreshEffectiveTx();
    void RefreshEditorHeader();
    void ReloadPresetList(std::int64_t ASelectId);
    void SelectPresetRow(std::int64_t AId);
    void SetStatus(TStatusKind AKind, const QString& AText);
    void RefreshRigPill();

    // Control handlers.
    void btnMemSaveCurrentVfoClick();
    void btnMemCaptureRigClick();
    void btnMemTuneClick();
    void btnMemSaveClick();
    void btnMemNewClick();
    void btnMemDeleteClick();
    void gridMemoriesCellClick(int ARow);
    void cmbMemModeAItemSelected();
    void cmbMemFilterPresetItemSelected();
    void cmbMemDuplexItemSelected();
    void cmbMemToneModeItemSelected();
    void cmbMemCtcssTxItemSelected();
    void cmbMemCtcssRxDcsItemSelected();
    void btnMemRepeaterBookClick();
    void HandleRepeaterBookQuery(int AResult, const QStringList& AValues);
    void HandleRepeaterBookResult(bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& APresets);
    void RefreshRepeaterBookButton();

    // Runs AFn; a failure becomes an error status and goes no further.
    template <class F> void Guarded(F&& AFn);

    Storage::TRigMemoryStorage* FStorage = nullptr;
    Storage::TConfigStorage* FConfigStorage = nullptr;
    Service::RigConsole::IExternalServiceClient* FServiceClient = nullptr;
    QObject* FStyleBookRef = nullptr;
    bool FIsDark = true;
    bool FThemeDirty = true;
    bool FUpdatingFields = false;
    bool FRepeaterBookBusy = false;
    // Captured at the click, kept until the import's result has run.
    Model::Config::TTransmitLocation FRbActiveLoc;
    Model::Config::TOperatorProfile FRbProf;
    Model::Config::TExternalServiceConfig FRbCfg;
    QString FRbQuery;
    TRepeaterBookPrompt* FRepeaterBookPrompt = nullptr;
    TRigSnapshot FSnap;
    QList<TRigMemoryPreset> FPresets;
    std::int64_t FEditingId = 0;
    double FEditorRxCtcssHz = 100.0;
    std::int32_t FEditorDcsCode = 23;
    QString FEditorDcsPolarity = QStringLiteral("NN");
    TStatusKind FStatusKind = Model::Theme::skReady;
    TStatusKind FRigPillKind = Model::Theme::skReady;
    TConfigCheckStyle* FCheckStyle = nullptr;

    // banner
    View::TShapePanel* recMemBanner = nullptr;
    QLabel* lblMemTitle = nullptr;
    QLabel* lblMemSubtitle = nullptr;
    QPushButton* btnMemHelp = nullptr;
    QPushButton* btnMemSaveCurrentVfo = nullptr;
    View::TShapePanel* recMemRigPill = nullptr;
    QLabel* lblMemRigStatus = nullptr;
    // editor card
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
    QComboBox* cmbMemDuplex = nullptr;
    QLineEdit* edtMemRptOffset = nullptr;
    QComboBox* cmbMemToneMode = nullptr;
    QComboBox* cmbMemCtcssTx = nullptr;
    QLabel* lblMemCtcssRxDcs = nullptr;
    QComboBox* cmbMemCtcssRxDcs = nullptr;
    QLabel* lblMemEffTxCaption = nullptr;
    QLabel* lblMemEffTx = nullptr;
    QLabel* lblMemNotes = nullptr;
    QPlainTextEdit* memoMemNotes = nullptr;
    QPushButton* btnMemCaptureRig = nullptr;
    QPushButton* btnMemTune = nullptr;
    QPushButton* btnMemSave = nullptr;
    QPushButton* btnMemNew = nullptr;
    QPushButton* btnMemDelete = nullptr;
    QList<QLabel*> FFieldLabels;
    // list card
    View::TShapePanel* pnlMemGridCard = nullptr;
    View::TShapePanel* recMemGridBar = nullptr;
    QLabel* lblMemCount = nullptr;
    QLineEdit* edtMemSearch = nullptr;
    QPushButton* btnMemRepeaterBook = nullptr;
    QTableView* gridMemories = nullptr;
    QStandardItemModel* FGridModel = nullptr;
    QSortFilterProxyModel* FGridSort = nullptr;
    // footer
    View::TShapePanel* recMemFooter = nullptr;
    QLabel* lblMemFooter = nullptr;
    QPushButton* btnMemClose = nullptr;
};

} // namespace View::RigMemory
