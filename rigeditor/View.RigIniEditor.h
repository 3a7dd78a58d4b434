#pragma once
// TRigIniEditorForm: the tool window "Quillhaven - OmniRig INI Rig Editor", where the
// operator writes and repairs rig definitions: a catalogue of the format's commands
// and value formats, a guide card with a builder for one section, and the live
// source with the validator's findings (a click on one selects its line). It loads
// definitions from the rigs folder or any file, starts drafts from the templates,
// restores versioned backups and saves through the versioned save.
//
// Main thread only; it starts no thread and no timer, and no handler lets an
// exception out. The dialogs it needs (file picker, questions, message boxes, the
// desktop's folder opener) are replaceable, so tests answer them without blocking.
#include "Model.RigIniEditor.h"
#include "Model.ThemeKinds.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace View {
class TShapePanel;
}

namespace View::RigIniEditor {

using namespace Model::RigIniEditor;

using TRigIniSavedEvent = std::function<void(const QString& ASavedRigName, const QString& ASavedFilePath)>;

// The dialogs of the window; each has a default built on the desktop's own.
struct TRigIniEditorDialogs
{
    // A file to open, or empty when cancelled.
    std::function<QString(QWidget* AParent, const QString& ATitle, const QString& AStartFolder, const QString& AFilter)>
        PickOpenFile;
    // A warning or confirmation with Yes and No; true for Yes.
    std::function<bool(QWidget* AParent, const QString& AText, bool ADefaultYes)> AskYesNo;
    std::function<void(QWidget* AParent, const QString& AText)> ShowError;
    std::function<bool(const QString& AFolder)> OpenFolder;
};

class TRigIniEditorForm : public QWidget
{
    Q_OBJECT

public:
    explicit TRigIniEditorForm(QWidget* AParent = nullptr);
    ~TRigIniEditorForm() override;

    void AttachRigsFolder(const QString& ARigsFolder, const QString& APreferredRigName);
    void OpenWindow(const QString& APreferredRigName);
    void ToggleWindow(const QString& APreferredRigName);
    void ApplyTheme(bool AIsDark);
    void LayoutResponsiveControls();
    bool LoadRigFromPath(const QString& AFilePath, const QString& AOverrideRigName);
    void StartNewRigFromTemplate(TRigIniTemplateKind AKind, const QString& ARigName);
    TRigIniValidationReport RunSyntaxCheck(bool AJumpToFirstError);
    bool SaveCurrentRigDirect(QString& ASavedFilePath, QString& ABackupFilePath, std::int32_t& ABackupVersion,
                              QString& AErrorMsg, bool AAllowSaveWithErrors);
    void JumpToSourceLine(int ALineNumber);
    void ParseValueLineIntoBuilder(const QString& AValueLine);

    QString RigsFolder() const { return FRigsFolder; }
    const TRigIniValidationReport& LastValidationReport() const { return FLastReport; }
    bool IsDirty() const { return FIsDirty; }
    bool IsDark() const { return FIsDark; }
    const TOmniRigCommandSpec& SelectedSpec() const { return FSelectedSpec; }

    TRigIniSavedEvent OnRigSaved;
    // Raised by F1 (sender: the window) and "?" (sender: the button).
    std::function<void(QObject* ASender)> OnRequestHelp;
    TRigIniEditorDialogs Dialogs;

    // The "&", "<", ">" of a text made safe for a rich-text label.
    static QString EscapeCaptionHtml(const QString& AText);

protected:
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildControls();
    void SetupControls();
    void WireHandlers();
    bool HandleKey(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers);
    void RefreshRigList(const QString& APreferredName);
    void RefreshBackupList();
    void RefreshCatalogGrid();
    void ShowSpecGuide(const TOmniRigCommandSpec& ASpec, bool AReadFromSource);
    void ShowBuilderFields(const TRigIniSectionFields& AFields);
    void LoadBuilderFromText(const QString& AText);
    TRigIniSectionFields ReadBuilderFields() const;
    void RunValidation(bool AEngineCheck);
    void FillDiagnosticsGrid();
    void SetStatePill(Model::Theme::TStatusKind AKind, const QString& AText);
    void SetFooterStatus(const QString& AText);
    void SetSourceText(const QString& AText);
    QString SourceText() const;
    bool IsSpecDefinedInIni(const TOmniRigCommandSpec& ASpec) const;
    void ComposeValue();
    void ReadSectionFromIni();
    void ApplySectionToIni();
    void NewRigClicked();
    void LoadChosenRig();
    void OpenFileClicked();
    void RestoreBackupClicked();
    void OpenBackupsFolderClicked();
    void SaveClicked();
    void DiagnosticClicked(int ARow);
    void CatalogClicked(int ARow, bool ADouble);
    void Contained(const char* AWhat, const std::function<void()>& AAction);

    QString FRigsFolder;
    bool FIsDark = true;
    bool FUpdatingUi = false;
    bool FIsDirty = false;
    std::vector<TOmniRigCommandSpec> FAllSpecs;
    std::vector<TOmniRigCommandSpec> FFilteredSpecs;
    TOmniRigCommandSpec FSelectedSpec;
    bool FHasSelectedSpec = false;
    TRigIniValidationReport FLastReport;
    std::vector<TRigIniBackupEntry> FBackups;

    // Banner, toolbar, body cards, footer.
    View::TShapePanel* recRieBanner = nullptr;
    QLabel* lblRieTitle = nullptr;
    QLabel* lblRieSubtitle = nullptr;
    QPushButton* btnRieHelp = nullptr;
    View::TShapePanel* recRieStatePill = nullptr;
    QLabel* lblRieStatePill = nullptr;
    View::TShapePanel* recRieToolbar = nullptr;
    QLabel* lblRieSelectRig = nullptr;
    QComboBox* cmbRieRigList = nullptr;
    QPushButton* btnRieLoadRig = nullptr;
    QPushButton* btnRieOpenFile = nullptr;
    QLabel* lblRieTemplate = nullptr;
    QComboBox* cmbRieTemplate = nullptr;
    QPushButton* btnRieNewRig = nullptr;
    QLabel* lblRieRigName = nullptr;
    QLineEdit* edtRieRigName = nullptr;
    QLabel* lblRieBackups = nullptr;
    QComboBox* cmbRieBackups = nullptr;
    QPushButton* btnRieRestoreBackup = nullptr;
    QPushButton* btnRieOpenBackupsDir = nullptr;
    QPushButton* btnRieCheckSyntax = nullptr;
    QPushButton* btnRieSaveRig = nullptr;
    QWidget* pnlRieBody = nullptr;
    View::TShapePanel* pnlRieCatalogCard = nullptr;
    QLabel* lblRieCatalogTitle = nullptr;
    QComboBox* cmbRieGroupFilter = nullptr;
    QLineEdit* edtRieCmdSearch = nullptr;
    QTableWidget* gridRieCommands = nullptr;
    View::TShapePanel* pnlRieGuideCard = nullptr;
    QLabel* lblRieCmdHeader = nullptr;
    QLabel* lblRieAllowedKeys = nullptr;
    QPlainTextEdit* memoRieExplanation = nullptr;
    QPushButton* btnRieUseAsciiEx = nullptr;
    QPushButton* btnRieUseBinaryEx = nullptr;
    QLabel* lblRieBuilderTitle = nullptr;
    QLabel* lblRieSecName = nullptr;
    QLineEdit* edtRieSecName = nullptr;
    QLabel* lblRieReplyLen = nullptr;
    QLineEdit* edtRieReplyLen = nullptr;
    QLabel* lblRieReplyEnd = nullptr;
    QLineEdit* edtRieReplyEnd = nullptr;
    QLabel* lblRieCommand = nullptr;
    QLineEdit* edtRieCommand = nullptr;
    QLabel* lblRieValidate = nullptr;
    QLineEdit* edtRieValidate = nullptr;
    QLabel* lblRieValBuilder = nullptr;
    QLineEdit* edtRieValStart = nullptr;
    QLineEdit* edtRieValLen = nullptr;
    QComboBox* cmbRieValFormat = nullptr;
    QLineEdit* edtRieValMult = nullptr;
    QLineEdit* edtRieValAdd = nullptr;
    QComboBox* cmbRieValParam = nullptr;
    QPushButton* btnRieComposeValue = nullptr;
    QLabel* lblRieValues = nullptr;
    QPlainTextEdit* memoRieValues = nullptr;
    QLabel* lblRieFlags = nullptr;
    QPlainTextEdit* memoRieFlags = nullptr;
    QPushButton* btnRieReadFromIni = nullptr;
    QPushButton* btnRieApplySection = nullptr;
    View::TShapePanel* pnlRieEditorCard = nullptr;
    QLabel* lblRieEditorTitle = nullptr;
    QLabel* lblRieLineInfo = nullptr;
    QPlainTextEdit* memoRieSource = nullptr;
    QLabel* lblRieDiagHeader = nullptr;
    QTableWidget* gridRieDiagnostics = nullptr;
    View::TShapePanel* recRieFooter = nullptr;
    QLabel* lblRieFooterStatus = nullptr;
    QPushButton* btnRieClose = nullptr;
};

} // namespace View::RigIniEditor
