#pragma once
// The rig-definition editor's parts. TRigIniToolbarPart is the toolbar card: the
// installed rigs, the templates, the rig name, the backups and the check and save
// buttons. TRigIniCataloguePart is the catalogue card of the format's commands and
// value formats. TRigIniGuidePart is the top of the guide card (the selected
// command's header, keys, explanation and examples); TRigIniBuilderPart is the
// guided builder below it, in the same card. TRigIniSourcePart is the source card
// with the validator's findings. Each owns its controls and what they show; the
// window hears them through THandlers and reads them through their getters, and
// places them by the layout model. Main thread only.
#include "Model.RigIniEditor.h"
#include "Model.RigIniEditorLayout.h"
#include "Model.Theme.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace View {
class TShapePanel;
}

namespace View::RigIniEditor {

using namespace Model::RigIniEditor;
using Model::Theme::TThemePalette;

// The window's buttons: 11 pt bold in the secondary, primary or a fill of their own.
void StyleRigIniButton(QPushButton* AButton, const TThemePalette& APalette, bool APrimary);
// A label's font and text colour.
void StyleRigIniLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold);
// A fixed caption for a rich-text label: "&&" is the caption form of one "&".
QString RigIniCaption(const QString& AText);

class TRigIniToolbarPart
{
public:
    struct THandlers
    {
        std::function<void()> LoadRig, OpenFile, NewRig, RestoreBackup, OpenBackupsDir, CheckSyntax, Save;
        std::function<void()> RigChosen, RigNameEdited;
    };

    // Adds the toolbar band to ABody.
    TRigIniToolbarPart(QWidget* AParent, QVBoxLayout* ABody);
    TRigIniToolbarPart(const TRigIniToolbarPart&) = delete;
    TRigIniToolbarPart& operator=(const TRigIniToolbarPart&) = delete;

    void Layout();
    void ApplyTheme(const TThemePalette& APalette, bool AIsDark);
    QString RigName() const;
    void SetRigName(const QString& AName);
    int TemplateIndex() const;
    // The installed rigs, APreferred chosen (else the first); RigChosen is raised
    // as the choice changes.
    void ShowRigs(const QStringList& ANames, const QString& APreferred);
    QStringList Rigs() const;
    // The chosen rig's name; empty without one.
    QString ChosenRig() const;
    void ChooseRig(const QString& AName);
    // The backups of ARigName (empty: a new rig).
    void ShowBackups(const std::vector<TRigIniBackupEntry>& ABackups, const QString& ARigName);
    // The chosen backup; false without one.
    bool ChosenBackup(TRigIniBackupEntry& AEntry) const;

    THandlers Handlers;

private:
    void Wire();

    std::vector<TRigIniBackupEntry> FBackups;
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
};

class TRigIniCataloguePart
{
public:
    struct THandlers
    {
        std::function<void()> FilterChanged;
        std::function<void(int ARow, bool ADouble)> Clicked;
    };

    explicit TRigIniCataloguePart(QWidget* ABody);
    TRigIniCataloguePart(const TRigIniCataloguePart&) = delete;
    TRigIniCataloguePart& operator=(const TRigIniCataloguePart&) = delete;

    const std::vector<TOmniRigCommandSpec>& AllSpecs() const { return FAllSpecs; }
    // The specs of the filter and search; ADefined says which the source has. The
    // row of ASelectedKey (else the first) is selected.
    void Refresh(const std::function<bool(const TOmniRigCommandSpec&)>& ADefined, const QString& ASelectedKey,
                 bool AIsDark);
    // The spec shown in ARow; false outside the list.
    bool SpecAt(int ARow, TOmniRigCommandSpec& ASpec) const;
    void Layout(const Model::RigIniEditorLayout::TBodyLayout& ALayout);
    void ApplyTheme(const TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    std::vector<TOmniRigCommandSpec> FAllSpecs;
    std::vector<TOmniRigCommandSpec> FFilteredSpecs;
    View::TShapePanel* pnlRieCatalogCard = nullptr;
    QLabel* lblRieCatalogTitle = nullptr;
    QComboBox* cmbRieGroupFilter = nullptr;
    QLineEdit* edtRieCmdSearch = nullptr;
    QTableWidget* gridRieCommands = nullptr;
};

class TRigIniGuidePart
{
public:
    struct THandlers
    {
        std::function<void()> UseAsciiExample, UseBinaryExample;
    };

    explicit TRigIniGuidePart(QWidget* ABody);
    TRigIniGuidePart(const TRigIniGuidePart&) = delete;
    TRigIniGuidePart& operator=(const TRigIniGuidePart&) = delete;

    QWidget* Card() const;
    // The header, allowed keys and explanation of ASpec.
    void ShowSpec(const TOmniRigCommandSpec& ASpec, const TThemePalette& APalette);
    void Layout(const Model::RigIniEditorLayout::TBodyLayout& ALayout);
    void ApplyTheme(const TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    View::TShapePanel* pnlRieGuideCard = nullptr;
    QLabel* lblRieCmdHeader = nullptr;
    QLabel* lblRieAllowedKeys = nullptr;
    QPlainTextEdit* memoRieExplanation = nullptr;
    QPushButton* btnRieUseAsciiEx = nullptr;
    QPushButton* btnRieUseBinaryEx = nullptr;
    QLabel* lblRieBuilderTitle = nullptr;
};

class TRigIniBuilderPart
{
public:
    struct THandlers
    {
        std::function<void()> ReadFromIni, ApplySection;
    };

    // Creates the builder in the guide card ACard.
    explicit TRigIniBuilderPart(QWidget* ACard);
    TRigIniBuilderPart(const TRigIniBuilderPart&) = delete;
    TRigIniBuilderPart& operator=(const TRigIniBuilderPart&) = delete;

    void ShowFields(const TRigIniSectionFields& AFields);
    // The fields as typed; an empty section name is ADefaultSection.
    TRigIniSectionFields ReadFields(const QString& ADefaultSection) const;
    QString SectionName() const;
    void ParseValueLine(const QString& AValueLine);
    void ComposeValue();
    // A value format chosen in the catalogue.
    void SelectFormat(const QString& AFormat);
    // STATUS sections take a parameter and flags; a write section takes neither.
    void SetStatusSection(bool AStatus);
    void Layout(const Model::RigIniEditorLayout::TBodyLayout& ALayout);
    void ApplyTheme(const TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    void Build(QWidget* ACard);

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
};

class TRigIniSourcePart
{
public:
    struct THandlers
    {
        std::function<void()> Edited;
        std::function<void(int ARow)> DiagnosticClicked;
    };

    explicit TRigIniSourcePart(QWidget* ABody);
    TRigIniSourcePart(const TRigIniSourcePart&) = delete;
    TRigIniSourcePart& operator=(const TRigIniSourcePart&) = delete;

    QString Text() const;
    // Puts AText in the memo with its line ends as LF.
    void SetText(const QString& AText);
    // Selects line ALineNumber (from 1); AFocus moves the focus there.
    void JumpToLine(int ALineNumber, bool AFocus);
    // The line count and the findings of AReport.
    void ShowReport(const TRigIniValidationReport& AReport, bool AIsDark);
    void SelectDiagnostic(int ARow);
    void Layout(const Model::RigIniEditorLayout::TBodyLayout& ALayout);
    void ApplyTheme(const TThemePalette& APalette, bool AIsDark);

    THandlers Handlers;

private:
    void FillDiagnostics(const TRigIniValidationReport& AReport, bool AIsDark);

    View::TShapePanel* pnlRieEditorCard = nullptr;
    QLabel* lblRieEditorTitle = nullptr;
    QLabel* lblRieLineInfo = nullptr;
    QPlainTextEdit* memoRieSource = nullptr;
    QLabel* lblRieDiagHeader = nullptr;
    QTableWidget* gridRieDiagnostics = nullptr;
};

} // namespace View::RigIniEditor
