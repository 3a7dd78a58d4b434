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
// It stands in the tool-window frame (bars look); the toolbar, the catalogue, the
// guide, the builder and the source are parts (View.RigIniEditor.Parts).
#include "Model.RigIniEditor.h"
#include "Model.ThemeKinds.h"
#include "View.ToolWindow.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QResizeEvent;
class QVBoxLayout;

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

class TRigIniToolbarPart;
class TRigIniCataloguePart;
class TRigIniGuidePart;
class TRigIniBuilderPart;
class TRigIniSourcePart;

class TRigIniEditorForm : public View::ToolWindow::TToolWindow
{
    Q_OBJECT

public:
    explicit TRigIniEditorForm(QWidget* AParent = nullptr);
    ~TRigIniEditorForm() override;

    void AttachRigsFolder(const QString& ARigsFolder, const QString& APreferredRigName);
    void OpenWindow(const QString& APreferredRigName);
    void ToggleWindow(const QString& APreferredRigName);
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
    const TOmniRigCommandSpec& SelectedSpec() const { return FSelectedSpec; }

    TRigIniSavedEvent OnRigSaved;
    // Help: OnRequestHelp of the frame (F1: the window, "?": the button).
    TRigIniEditorDialogs Dialogs;

    // The "&", "<", ">" of a text made safe for a rich-text label.
    static QString EscapeCaptionHtml(const QString& AText);

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildBody(QVBoxLayout* ABody);
    void WireParts();
    void WireToolbar();
    bool HandleKey(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers);
    void RefreshRigList(const QString& APreferredName);
    void RefreshBackupList();
    void RefreshCatalogGrid();
    void ShowSpecGuide(const TOmniRigCommandSpec& ASpec, bool AReadFromSource);
    void LoadBuilderFromText(const QString& AText);
    void RunValidation(bool AEngineCheck);
    void ShowValidationPill();
    void SetSourceText(const QString& AText);
    QString SourceText() const;
    bool IsSpecDefinedInIni(const TOmniRigCommandSpec& ASpec) const;
    void LoadFirstRig(const QString& APreferredRigName);
    void ReadSectionFromIni();
    void ApplySectionToIni();
    void NewRigClicked();
    void LoadChosenRig();
    void OpenFileClicked();
    void RestoreBackupClicked();
    void OpenBackupsFolderClicked();
    void SaveClicked();
    void ShowSaved(const QString& AName, const QString& ASavedFilePath, const QString& ABackupFilePath,
                   std::int32_t ABackupVersion);
    void DiagnosticClicked(int ARow);
    void CatalogClicked(int ARow, bool ADouble);
    // Runs AAction through the frame's guard; a failure is logged and shown in the footer.
    void Contained(const char* AWhat, const std::function<void()>& AAction);
    // Contained, and not while the window fills its own controls.
    std::function<void()> OnEdit(const char* AWhat, std::function<void()> AAction);

    QString FRigsFolder;
    bool FUpdatingUi = false;
    bool FIsDirty = false;
    TOmniRigCommandSpec FSelectedSpec;
    bool FHasSelectedSpec = false;
    TRigIniValidationReport FLastReport;

    QWidget* pnlRieBody = nullptr;
    std::unique_ptr<TRigIniToolbarPart> FToolbar;
    std::unique_ptr<TRigIniCataloguePart> FCatalogue;
    std::unique_ptr<TRigIniGuidePart> FGuide;
    std::unique_ptr<TRigIniBuilderPart> FBuilder;
    std::unique_ptr<TRigIniSourcePart> FSource;
};

} // namespace View::RigIniEditor
