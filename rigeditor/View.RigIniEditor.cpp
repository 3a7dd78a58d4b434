/*
 * Runs the window of the rig definition editor: it creates the parts, ties their handlers to its
 * own methods and moves text between files, the source memo and the guided builder. The memo's
 * text is the one being edited; loading, templates and applied sections replace it, and
 * RunValidation turns it into FLastReport, from which the findings, the catalogue marks and the
 * pill are drawn. FUpdatingUi is set while the program itself writes to controls, so edit handlers
 * stay quiet, and FIsDirty marks unsaved work. A save checks the text, hands it to the service for
 * backup and writing, then refreshes the window through ShowSaved.
 */
#include "View.RigIniEditor.h"

#include "Model.RigIniEditorLayout.h"
#include "Service.RigIniEditor.h"
#include "Theme.Manager.h"
#include "View.RigIniEditor.Parts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcRigIniEditor, "quillhaven.rigeditor")

namespace View::RigIniEditor {

namespace {

using Service::RigIniEditor::ERigIniEngineCheckError;
using Service::RigIniEditor::TRigIniEditorService;
using namespace Model::Theme;
namespace L = Model::RigIniEditorLayout;

// Also breaks the lines in the messages that SaveClicked puts together.
const QString kDefinitionLineEnd = QStringLiteral("\r\n");

// Gives nothing for exactly 1 and APlural for other counts, so the pill reads "1 WARNING" but "3
// WARNINGS".
QString PluralSuffix(int ACount, const char* APlural)
{
    return ACount == 1 ? QString() : QString::fromLatin1(APlural);
}

// The widest the window may be from the start: the design size, but never larger
// than the screen it opens on.
QSize DesignSize()
{
    QSize s(1260, 800);
    // Without a primary screen the size stays 1260 x 800.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        s = s.boundedTo(screen->availableSize());
    // The floor equals MinimumSize in FrameSpec and is applied last, so it wins: an available area
    // of 1366 x 728 gives 1260 x 728, while 1024 x 600 gives 1040 x 680.
    return s.expandedTo(QSize(1040, 680));
}

// The definition of a rig in the folder: the exact name, else the one file whose
// name matches without regard to case (definitions come from a system where
// names are compared that way).
QString FindRigFile(const QString& AFolder, const QString& ABaseName)
{
    // AFolder must not be empty: QDir takes an empty path as the current directory.
    const QString wanted = ABaseName + QStringLiteral(".ini");
    const QString exact = QDir(AFolder).filePath(wanted);
    if (QFileInfo::exists(exact))
        return exact;
    // The path is built from the name as the folder spells it, so it also opens where file names
    // are case-sensitive: "IC-7300" finds "ic-7300.INI". An empty result means there is no such
    // file.
    for (const QString& f : QDir(AFolder).entryList(QDir::Files))
        if (f.compare(wanted, Qt::CaseInsensitive) == 0)
            return QDir(AFolder).filePath(f);
    return QString();
}

// "NONE" in any case stands for no rig, both as a requested name and as a file, so a NONE.ini is
// not listed. AName is compared as it stands; callers trim a requested name first.
bool IsNamedRig(const QString& AName)
{
    return !AName.isEmpty() && AName.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0;
}

// The frame in this window's sizes, fonts and object names.
View::ToolWindow::TFrameSpec FrameSpec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("RigIniEditorForm");
    s.Caption = QStringLiteral("Quillhaven - OmniRig INI Rig Editor");
    s.Prefix = QStringLiteral("Rie");
    s.RichTitle = [](const TThemePalette&) { return RigIniCaption(QStringLiteral("OmniRig INI Rig Editor")); };
    s.Subtitle = RigIniCaption(QStringLiteral("Create && Edit Corrix / OmniRig Definitions  |  Grouped Command Guide  |  "
                                              "Pre-Save Syntax && Range Validator  |  Versioned Backups"));
    s.SubtitleRich = true;
    s.PillText = QStringLiteral("READY");
    s.PillName = QStringLiteral("StatePill");
    s.PillRich = true;
    s.MinimumSize = QSize(1040, 680);
    s.DesignSize = DesignSize();
    // Q_LOGGING_CATEGORY defines a function, so this is the function's address and not a category
    // object.
    s.Log = &lcRigIniEditor;
    s.Look = View::ToolWindow::TFrameLook::Bars;
    s.BannerHeight = 56;
    s.BannerMargins = QMargins(16, 6, 16, 5);
    s.BannerSpacing = 8; // "?" keeps 12 from the pill (the banner action below)
    s.TitleHeight = 26;
    s.TitleOverlap = 1;
    s.SubtitleHeight = 20;
    s.TitleSpacing = 0;
    s.PillHeight = 30;
    s.PillWidth = 228;
    s.PillPadding = 0;
    s.HelpButtonSize = QSize(34, 32);
    s.FooterHeight = 46;
    s.FooterMargins = QMargins(16, 8, 16, 8);
    s.FooterSpacing = 0;
    s.FooterName = QStringLiteral("lblRieFooterStatus");
    s.FooterRich = true;
    s.FooterBold = false;
    s.CloseButtonSize = QSize(100, 30);
    s.ButtonFocus = Qt::TabFocus;
    // The frame's buttons get the secondary look, as APrimary is false.
    s.StyleButton = [](QPushButton* AButton, const TThemePalette& APalette) { StyleRigIniButton(AButton, APalette, false); };
    s.TitleFont = 15;
    s.SubtitleFont = 10.8;
    s.PillFont = 10.5;
    s.FooterFont = 10.8;
    s.ButtonFont = 11;
    return s;
}

} // namespace

// Encodes <, >, & and double quotes, so that text shown in a rich-text label is not read as
// markup.
QString TRigIniEditorForm::EscapeCaptionHtml(const QString& AText)
{
    return AText.toHtmlEscaped();
}

// FrameSpec runs before the base class is constructed, which is why it is a free function that
// touches nothing of the window. The body is then built, wired, filled and laid out in that order,
// because each step uses what the one before it made.
TRigIniEditorForm::TRigIniEditorForm(QWidget* AParent) : TToolWindow(FrameSpec(), AParent)
{
    // The dialogs are replaceable functions with Qt's own as the default. Code that uses them
    // tests for an empty function first; an empty AskYesNo counts as "no".
    Dialogs.PickOpenFile = [](QWidget* AParent, const QString& ATitle, const QString& AStart, const QString& AFilter) {
        return QFileDialog::getOpenFileName(AParent, ATitle, AStart, AFilter);
    };
    Dialogs.AskYesNo = [](QWidget* AParent, const QString& AText, bool ADefaultYes) {
        // ADefaultYes decides which button Enter presses. A result other than Yes counts as "no",
        // so dismissing the box never confirms.
        return QMessageBox::warning(AParent, QStringLiteral("Quillhaven"), AText, QMessageBox::Yes | QMessageBox::No,
                                    ADefaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
    };
    Dialogs.ShowError = [](QWidget* AParent, const QString& AText) {
        QMessageBox::critical(AParent, QStringLiteral("Quillhaven"), AText);
    };
    Dialogs.OpenFolder = [](const QString& AFolder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); };

    // The 4 added to the row's spacing of 8 makes the 12 noted in FrameSpec. The second callback
    // creates the parts, so WireParts cannot run before this call.
    BuildFrame([](QWidget*, QHBoxLayout* ARow) { ARow->addSpacing(4); },
               [this](QVBoxLayout* ABody) { BuildBody(ABody); });
    SetFooterText(QStringLiteral("Ready"));
    WireParts();
    // The window sees its keys before the focused control does.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Puts a text in the memo before the guide is shown, because ShowSpecGuide below looks for its
    // section there.
    StartNewRigFromTemplate(ritYaesuNewCatAscii, QStringLiteral("Custom Transceiver"));
    // Needs at least two specs in the catalogue. It sets FSelectedSpec, whose key the grid refresh
    // on the next line uses to select the row.
    ShowSpecGuide(FCatalogue->AllSpecs()[1], true);
    RefreshCatalogGrid();
    LayoutResponsiveControls();
    ApplyTheme(true);
    hide();
}

// The parts are members, so they would be destroyed after this body but before QWidget's
// destructor deletes the child widgets. Only direct children are listed: each deletes its own
// descendants, and a full list would delete those twice.
TRigIniEditorForm::~TRigIniEditorForm()
{
    MarkDestroying();
    // The parts' widgets go first, so no signal of theirs reaches a part that is gone.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Creates the parts and the panel that carries the cards. The holder's layout gives the panel its
// margins; the cards inside it are placed by LayoutResponsiveControls. The guide must exist before
// the builder, which is created in the guide's card.
void TRigIniEditorForm::BuildBody(QVBoxLayout* ABody)
{
    FToolbar = std::make_unique<TRigIniToolbarPart>(this, ABody);
    pnlRieBody = new QWidget(this);
    pnlRieBody->setObjectName(QStringLiteral("pnlRieBody"));
    auto* bodyHolder = new QWidget(this);
    auto* bodyBox = new QVBoxLayout(bodyHolder);
    bodyBox->setContentsMargins(12, 8, 12, 8);
    bodyBox->addWidget(pnlRieBody);
    ABody->addWidget(bodyHolder, 1);
    // eventFilter lays the cards out again when this panel changes size. The constructor installs
    // the same filter on it once more; Qt then moves the filter instead of adding a second one, so
    // events still arrive once.
    pnlRieBody->installEventFilter(this);
    FCatalogue = std::make_unique<TRigIniCataloguePart>(pnlRieBody);
    FGuide = std::make_unique<TRigIniGuidePart>(pnlRieBody);
    FBuilder = std::make_unique<TRigIniBuilderPart>(FGuide->Card());
    FSource = std::make_unique<TRigIniSourcePart>(pnlRieBody);
}

// Keeps a standard exception from a handler out of Qt's event loop, which is not made to pass
// exceptions on. AWhat opens the footer sentence, as in "saving failed: ...", so it is worded as
// an activity or a thing.
void TRigIniEditorForm::Contained(const char* AWhat, const std::function<void()>& AAction)
{
    Guarded(AWhat, [&] {
        try {
            AAction();
        } catch (const std::exception& e) {
            qCWarning(lcRigIniEditor) << AWhat << "failed:" << e.what();
            // Both texts go in through one arg call, so a "%1" or "%2" inside the exception's text
            // is left as it is.
            SetFooterText(
                QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(AWhat), QString::fromStdString(e.what())));
        }
    });
}

// For signals that the program's own writes raise too. The flag is read when the signal comes, not
// when the handler is made. AWhat is kept as a pointer, so it must be a string literal or live as
// long as the handler.
std::function<void()> TRigIniEditorForm::OnEdit(const char* AWhat, std::function<void()> AAction)
{
    return [this, AWhat, AAction] {
        if (!FUpdatingUi)
            Contained(AWhat, AAction);
    };
}

void TRigIniEditorForm::WireToolbar()
{
    // Button clicks come from the user, so they need no FUpdatingUi test, unlike the two OnEdit
    // handlers below.
    const auto on = [this](const char* AWhat, std::function<void()> AAction) {
        return [this, AWhat, AAction] { Contained(AWhat, AAction); };
    };
    TRigIniToolbarPart::THandlers& t = FToolbar->Handlers;
    t.LoadRig = on("loading the rig", [this] { LoadChosenRig(); });
    t.OpenFile = on("opening a file", [this] { OpenFileClicked(); });
    t.NewRig = on("a new rig", [this] { NewRigClicked(); });
    t.RestoreBackup = on("restoring a backup", [this] { RestoreBackupClicked(); });
    t.OpenBackupsDir = on("opening the backups folder", [this] { OpenBackupsFolderClicked(); });
    t.CheckSyntax = on("the syntax check", [this] { RunSyntaxCheck(true); });
    t.Save = on("saving", [this] { SaveClicked(); });
    // Choosing a rig loads it at once. ShowRigs and ChooseRig can change the choice as well, and
    // without the guard a mere refresh of the list would load a file over the text.
    t.RigChosen = OnEdit("choosing a rig", [this] { LoadChosenRig(); });
    t.RigNameEdited = OnEdit("the rig name", [this] { RefreshBackupList(); });
}

void TRigIniEditorForm::WireParts()
{
    WireToolbar();
    const auto on = [this](const char* AWhat, std::function<void()> AAction) {
        return [this, AWhat, AAction] { Contained(AWhat, AAction); };
    };
    // The examples are INI text and go through the same extraction as a real section. They fill
    // the builder; the source changes only when the section is applied.
    FGuide->Handlers.UseAsciiExample = on("the example", [this] {
        if (FHasSelectedSpec && !FSelectedSpec.AsciiExample.isEmpty())
            LoadBuilderFromText(FSelectedSpec.AsciiExample);
    });
    FGuide->Handlers.UseBinaryExample = on("the example", [this] {
        if (FHasSelectedSpec && !FSelectedSpec.BinaryExample.isEmpty())
            LoadBuilderFromText(FSelectedSpec.BinaryExample);
    });
    FBuilder->Handlers.ReadFromIni = on("reading the section", [this] { ReadSectionFromIni(); });
    FBuilder->Handlers.ApplySection = on("applying the section", [this] { ApplySectionToIni(); });
    FCatalogue->Handlers.FilterChanged = OnEdit("filtering", [this] { RefreshCatalogGrid(); });
    FCatalogue->Handlers.Clicked = [this](int ARow, bool ADouble) {
        Contained("the catalogue", [&] { CatalogClicked(ARow, ADouble); });
    };
    // Typing gets the window's own check without the engine; the engine check is left to
    // RunSyntaxCheck. Text set by the program arrives with FUpdatingUi on, so it does not count as
    // an edit.
    FSource->Handlers.Edited = OnEdit("validating", [this] {
        FIsDirty = true;
        RunValidation(false);
    });
    FSource->Handlers.DiagnosticClicked = [this](int ARow) { Contained("jumping", [&] { DiagnosticClicked(ARow); }); };
}

// --- Rigs folder, lists, loading -------------------------------------------------

void TRigIniEditorForm::AttachRigsFolder(const QString& ARigsFolder, const QString& APreferredRigName)
{
    // A blank folder keeps the one already set.
    if (!ARigsFolder.trimmed().isEmpty())
        FRigsFolder = ARigsFolder.trimmed();
    RefreshRigList(APreferredRigName);
    const QString preferred = APreferredRigName.trimmed();
    // A named rig settles the matter even when the folder has no file for it: the editor then
    // keeps its text and does not fall back to the first rig.
    if (!FRigsFolder.isEmpty() && IsNamedRig(preferred)) {
        LoadFirstRig(preferred);
        return;
    }
    const QStringList rigs = FToolbar->Rigs();
    // Without a named rig, the chosen or first one is loaded, but not over unsaved work.
    if (!rigs.isEmpty() && !FIsDirty) {
        const QString chosen = FToolbar->ChosenRig();
        const QString path = FindRigFile(FRigsFolder, chosen.isEmpty() ? rigs.first() : chosen);
        if (!path.isEmpty())
            LoadRigFromPath(path, QString());
    }
}

// Loads the preferred rig's definition when the folder has it.
void TRigIniEditorForm::LoadFirstRig(const QString& APreferredRigName)
{
    // Saving stores a rig under its sanitized name, so the search uses the same form.
    const QString path = FindRigFile(FRigsFolder, TRigIniEditorService::SanitizeRigBaseName(APreferredRigName));
    if (!path.isEmpty())
        LoadRigFromPath(path, QString());
}

void TRigIniEditorForm::OpenWindow(const QString& APreferredRigName)
{
    // Unsaved work survives closing and reopening: the preferred rig is loaded only while FIsDirty
    // is off. The list is refreshed again by showEvent, then with the name in the rig name field.
    RefreshRigList(APreferredRigName);
    const QString preferred = APreferredRigName.trimmed();
    if (!FIsDirty && !FRigsFolder.isEmpty() && IsNamedRig(preferred))
        LoadFirstRig(preferred);
    show();
    raise();
    activateWindow();
    LayoutResponsiveControls();
}

void TRigIniEditorForm::ToggleWindow(const QString& APreferredRigName)
{
    if (isVisible())
        hide();
    else
        OpenWindow(APreferredRigName);
}

// Lists the definitions in the folder without their extension. A missing folder gives an empty
// list. FUpdatingUi is off at the end whatever it was before, so this must not be called inside a
// stretch that still needs it on.
void TRigIniEditorForm::RefreshRigList(const QString& APreferredName)
{
    QStringList names;
    if (!FRigsFolder.isEmpty() && QFileInfo(FRigsFolder).isDir()) {
        for (const QString& f : QDir(FRigsFolder).entryList(QDir::Files)) {
            if (!f.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
                continue;
            // Cuts the 4 characters of ".ini": "FT-991.INI" becomes "FT-991".
            const QString n = f.left(f.size() - 4);
            if (IsNamedRig(n))
                names << n;
        }
    }
    // Sorting without regard to case puts names that differ only in case side by side, which the
    // comparison with the last kept name below relies on: "IC-7300" and "ic-7300" become one
    // entry. std::sort leaves open which spelling stays.
    std::sort(names.begin(), names.end(),
              [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    QStringList unique;
    for (const QString& n : names)
        if (unique.isEmpty() || unique.last().compare(n, Qt::CaseInsensitive) != 0)
            unique << n;
    FUpdatingUi = true;
    FToolbar->ShowRigs(unique, APreferredName);
    FUpdatingUi = false;
}

void TRigIniEditorForm::RefreshBackupList()
{
    // Uses the name a save would store, so the list belongs to the file that would be replaced.
    // Without a folder or a usable name the list is empty.
    const QString name = TRigIniEditorService::SanitizeRigBaseName(FToolbar->RigName());
    std::vector<TRigIniBackupEntry> backups;
    if (!FRigsFolder.isEmpty() && !name.isEmpty())
        backups = TRigIniEditorService::ListBackupsForRig(FRigsFolder, name);
    // Restores the earlier value instead of clearing it, so that this can also run while a caller
    // has the flag on.
    const bool was = FUpdatingUi;
    FUpdatingUi = true;
    FToolbar->ShowBackups(backups, name);
    FUpdatingUi = was;
}

// Returns false before anything in the editor has changed, so a failed load leaves the text, the
// name and FIsDirty alone. AOverrideRigName replaces the name taken from the file, which a backup
// needs.
bool TRigIniEditorForm::LoadRigFromPath(const QString& AFilePath, const QString& AOverrideRigName)
{
    const QString path = AFilePath.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = TRigIniEditorService::DecodeDefinitionFile(f.readAll());
    // completeBaseName drops only the last extension: "IC-7300.v2.ini" gives "IC-7300.v2".
    const QString name = AOverrideRigName.trimmed().isEmpty() ? QFileInfo(path).completeBaseName() : AOverrideRigName.trimmed();
    // Without the flag, setting the text would mark it as edited, and choosing the rig would start
    // another load from inside this one. The backup list and the check, which the handlers would
    // have refreshed, are therefore run by hand below.
    FUpdatingUi = true;
    FToolbar->SetRigName(name);
    SetSourceText(text);
    FToolbar->ChooseRig(name);
    FUpdatingUi = false;
    FIsDirty = false;
    RefreshBackupList();
    RunSyntaxCheck(false);
    if (FHasSelectedSpec)
        ShowSpecGuide(FSelectedSpec, true);
    // Comes last, because a passed check writes its own footer text.
    SetFooterText(QStringLiteral("Loaded \"%1\" (%2)  |  Backups folder: %3")
                        .arg(name, QFileInfo(path).fileName(), TRigIniEditorService::GetBackupsFolder(FRigsFolder)));
    return true;
}

// Makes a draft in the editor; nothing is written to disk. FIsDirty ends up off, so an untouched
// draft may be replaced by the next rig that is loaded.
void TRigIniEditorForm::StartNewRigFromTemplate(TRigIniTemplateKind AKind, const QString& ARigName)
{
    QString name = TRigIniEditorService::SanitizeRigBaseName(ARigName);
    if (name.isEmpty())
        name = QStringLiteral("Custom Transceiver");
    FUpdatingUi = true;
    FToolbar->SetRigName(name);
    SetSourceText(TRigIniEditorService::BuildStarterTemplate(AKind, name));
    FUpdatingUi = false;
    FIsDirty = false;
    RefreshBackupList();
    RunSyntaxCheck(false);
    if (FHasSelectedSpec)
        ShowSpecGuide(FSelectedSpec, true);
    SetFooterText(QStringLiteral("Created new rig draft \"%1\" from %2.").arg(name, RigIniTemplateTitle(AKind)));
}

void TRigIniEditorForm::NewRigClicked()
{
    // The index is cast to the template kind, so the list must keep the order of the enum. No
    // selection, -1, becomes 0.
    const int kind = std::clamp(FToolbar->TemplateIndex(), 0, 4);
    QString name = FToolbar->RigName().trimmed();
    // A name that already has a file in the folder is not reused: with IC-7300.ini there,
    // "IC-7300" becomes "Custom Rig", so that saving the draft does not replace the installed rig.
    if (name.isEmpty() || (!FRigsFolder.isEmpty() && !FindRigFile(FRigsFolder, name).isEmpty()))
        name = QStringLiteral("Custom Rig");
    StartNewRigFromTemplate(TRigIniTemplateKind(kind), name);
}

void TRigIniEditorForm::LoadChosenRig()
{
    const QString item = FToolbar->ChosenRig();
    if (item.isEmpty() || FRigsFolder.isEmpty())
        return;
    const QString path = FindRigFile(FRigsFolder, item);
    if (!path.isEmpty())
        LoadRigFromPath(path, item);
}

void TRigIniEditorForm::OpenFileClicked()
{
    const QString start = QFileInfo(FRigsFolder).isDir() ? FRigsFolder : QString();
    // The filter in the dialog's own form: "OmniRig Definitions (*.ini)|*.ini|All Files (*.*)|*.*".
    const QString file = Dialogs.PickOpenFile
                             ? Dialogs.PickOpenFile(this, QStringLiteral("Open OmniRig Radio Definition (.ini)"), start,
                                                    QStringLiteral("OmniRig Definitions (*.ini);;All Files (*)"))
                             : QString();
    // An empty path means the dialog was cancelled. FRigsFolder stays as it is, so a later save
    // still names the rigs folder and not the folder of the opened file.
    if (!file.isEmpty())
        LoadRigFromPath(file, QString());
}

// --- Catalogue and guide -----------------------------------------------------------

bool TRigIniEditorForm::IsSpecDefinedInIni(const TOmniRigCommandSpec& ASpec) const
{
    // A value format is not a section, so it cannot be defined in the source. The answer for the
    // others comes from FLastReport, which must be up to date before the grid is refreshed.
    if (ASpec.SectionKind == rskFormatRef)
        return false;
    for (const QString& s : FLastReport.DefinedSections) {
        if (s.compare(ASpec.SectionKey, Qt::CaseInsensitive) == 0)
            return true;
        // INIT and STATUS sections are matched by their start, as their names vary: a [STATUS3] in
        // the source marks a status spec whose own key is STATUS1.
        if (ASpec.SectionKind == rskInit && s.startsWith(QLatin1String("INIT"), Qt::CaseInsensitive))
            return true;
        if (ASpec.SectionKind == rskStatus && s.startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Changes the grid alone. If the filter hides the selected spec, FSelectedSpec and the guide stay
// with it although the grid selects another row.
void TRigIniEditorForm::RefreshCatalogGrid()
{
    const bool was = FUpdatingUi;
    FUpdatingUi = true;
    FCatalogue->Refresh([this](const TOmniRigCommandSpec& ASpec) { return IsSpecDefinedInIni(ASpec); },
                        FHasSelectedSpec ? FSelectedSpec.SectionKey : QString(), IsDark());
    FUpdatingUi = was;
}

// A single click shows the spec; a double click also jumps to its section in the source, if there
// is one. Value formats have no section to jump to.
void TRigIniEditorForm::CatalogClicked(int ARow, bool ADouble)
{
    TOmniRigCommandSpec spec;
    if (!FCatalogue->SpecAt(ARow, spec))
        return;
    ShowSpecGuide(spec, true);
    if (ADouble && spec.SectionKind != rskFormatRef) {
        TRigIniSectionFields fields;
        std::int32_t line = 0;
        if (TRigIniEditorService::TryExtractSectionFields(SourceText(), spec.SectionKey, fields, line))
            JumpToSourceLine(line);
    }
}

// Makes ASpec the selected spec and fills the guide and the builder. Several callers pass
// FSelectedSpec itself, so ASpec may refer to the very field that is assigned here.
void TRigIniEditorForm::ShowSpecGuide(const TOmniRigCommandSpec& ASpec, bool AReadFromSource)
{
    FSelectedSpec = ASpec;
    FHasSelectedSpec = true;
    FGuide->ShowSpec(ASpec, GetThemePalette(IsDark()));
    // A value format only sets the builder's format; the section fields stay, so the format can be
    // used in the section being built.
    if (ASpec.SectionKind == rskFormatRef) {
        FBuilder->SelectFormat(ASpec.SectionKey);
        return;
    }
    FBuilder->SetStatusSection(ASpec.SectionKind == rskStatus);
    TRigIniSectionFields fields;
    std::int32_t line = 0;
    // The builder shows the section from the source, or the ASCII example when the source lacks it
    // or AReadFromSource is false. LoadBuilderFromText looks for FSelectedSpec's key, so that
    // field has to be set by now.
    if (AReadFromSource && TRigIniEditorService::TryExtractSectionFields(SourceText(), ASpec.SectionKey, fields, line))
        FBuilder->ShowFields(fields);
    else
        LoadBuilderFromText(ASpec.AsciiExample);
}

// AText must contain a section with the selected spec's key; otherwise the builder keeps what it
// shows.
void TRigIniEditorForm::LoadBuilderFromText(const QString& AText)
{
    if (!FHasSelectedSpec)
        return;
    TRigIniSectionFields fields;
    std::int32_t line = 0;
    if (TRigIniEditorService::TryExtractSectionFields(AText, FSelectedSpec.SectionKey, fields, line))
        FBuilder->ShowFields(fields);
}

void TRigIniEditorForm::ParseValueLineIntoBuilder(const QString& AValueLine)
{
    FBuilder->ParseValueLine(AValueLine);
}

// A section name typed in the builder goes before the selected spec, so [STATUS2] can be read
// while the guide shows another command. When the section is missing, the builder keeps its
// fields.
void TRigIniEditorForm::ReadSectionFromIni()
{
    QString name = FBuilder->SectionName();
    if (name.isEmpty())
        name = FSelectedSpec.SectionKey;
    TRigIniSectionFields fields;
    std::int32_t line = 0;
    if (!TRigIniEditorService::TryExtractSectionFields(SourceText(), name, fields, line)) {
        SetFooterText(QStringLiteral("Section [%1] is not yet defined in the current INI.").arg(name));
        return;
    }
    FBuilder->ShowFields(fields);
    JumpToSourceLine(line);
    SetFooterText(QStringLiteral("Loaded [%1] from line %2 into Guided Builder.").arg(fields.SectionName).arg(line));
}

void TRigIniEditorForm::ApplySectionToIni()
{
    // With no section name typed, the selected spec's key is used.
    const TRigIniSectionFields fields = FBuilder->ReadFields(FSelectedSpec.SectionKey);
    std::int32_t line = 0;
    const QString text = TRigIniEditorService::UpsertSectionInIniText(SourceText(), fields, line);
    // The memo's edit handler is held off, so FIsDirty is set by hand and one full check follows.
    // The jump needs the new text in place, because the line number counts in that text.
    FUpdatingUi = true;
    SetSourceText(text);
    FUpdatingUi = false;
    FIsDirty = true;
    RunSyntaxCheck(false);
    JumpToSourceLine(line);
    SetFooterText(QStringLiteral("Applied section [%1] at line %2.").arg(fields.SectionName).arg(line));
}

// --- Source, validation, diagnostics ---------------------------------------------

QString TRigIniEditorForm::SourceText() const
{
    return FSource->Text();
}

void TRigIniEditorForm::SetSourceText(const QString& AText)
{
    FSource->SetText(AText);
}

// Moves the focus only while the window is visible, so work done in a hidden window does not try
// to take it.
void TRigIniEditorForm::JumpToSourceLine(int ALineNumber)
{
    FSource->JumpToLine(ALineNumber, isVisible());
}

// FLastReport is replaced first, because both the findings and the catalogue's marks are drawn
// from it. With AEngineCheck off, the service is asked for the window's own check alone.
void TRigIniEditorForm::RunValidation(bool AEngineCheck)
{
    const QString text = SourceText();
    try {
        FLastReport = TRigIniEditorService::ValidateIniText(text, AEngineCheck);
    } catch (const ERigIniEngineCheckError& e) {
        // The engine check could not run: the window's own check stands, and says so.
        FLastReport = TRigIniEditorService::ValidateIniText(text, false);
        FSource->ShowReport(FLastReport, IsDark());
        RefreshCatalogGrid();
        SetStatus(skError, QStringLiteral("ENGINE CHECK FAILED"));
        SetFooterText(QStringLiteral("Engine check could not run: ") + QString::fromStdString(e.what()));
        // Leaves before ShowValidationPill, which would cover the failure with the result of the
        // window's own check.
        return;
    }
    FSource->ShowReport(FLastReport, IsDark());
    RefreshCatalogGrid();
    ShowValidationPill();
}

// No findings and 12 active commands give "SYNTAX OK (12 CMDS)"; 1 warning alone gives "VALID  |
// 1 WARNING"; 2 errors and 3 warnings give "2 ERRORS  |  3 WARN".
void TRigIniEditorForm::ShowValidationPill()
{
    const TRigIniValidationReport& r = FLastReport;
    if (r.ErrorCount == 0 && r.WarningCount == 0)
        SetStatus(skSuccess, QStringLiteral("SYNTAX OK (%1 CMDS)").arg(r.ActiveCommandCount));
    else if (r.ErrorCount == 0)
        SetStatus(skWarning,
                     QStringLiteral("VALID  |  %1 WARNING%2").arg(r.WarningCount).arg(PluralSuffix(r.WarningCount, "S")));
    else
        SetStatus(skError, QStringLiteral("%1 ERROR%2  |  %3 WARN")
                                  .arg(r.ErrorCount)
                                  .arg(PluralSuffix(r.ErrorCount, "S"))
                                  .arg(r.WarningCount));
}

// Grid rows stand for the report's findings in the same order, so ARow serves directly as the
// index.
void TRigIniEditorForm::DiagnosticClicked(int ARow)
{
    if (ARow < 0 || ARow >= int(FLastReport.Diagnostics.size()))
        return; // the "OK" row
    JumpToSourceLine(FLastReport.Diagnostics[size_t(ARow)].LineNumber);
}

// Runs the full check with the engine. With AJumpToFirstError it goes to the first error, passing
// over warnings before it; if there are only warnings, it goes to the first finding. Without the
// jump, an invalid report leaves the footer text to the caller.
TRigIniValidationReport TRigIniEditorForm::RunSyntaxCheck(bool AJumpToFirstError)
{
    RunValidation(true);
    const auto& list = FLastReport.Diagnostics;
    if (AJumpToFirstError && !list.empty()) {
        const auto first = std::find_if(list.begin(), list.end(),
                                        [](const TRigIniDiagnostic& ADiag) { return ADiag.Severity == risError; });
        if (first != list.end()) {
            FSource->SelectDiagnostic(int(first - list.begin()));
            JumpToSourceLine(first->LineNumber);
            // The message is filled in last, so a "%" marker inside it is not taken for one of the
            // footer's own.
            SetFooterText(QStringLiteral("Syntax check found %1 error(s) - jumped to line %2: %3")
                                .arg(FLastReport.ErrorCount)
                                .arg(first->LineNumber)
                                .arg(first->Message));
            return FLastReport;
        }
        FSource->SelectDiagnostic(0);
        JumpToSourceLine(list.front().LineNumber);
    }
    if (FLastReport.IsValid)
        SetFooterText(QStringLiteral("Syntax & range check passed: 0 errors (%1 warning(s), %2 active sections).")
                            .arg(FLastReport.WarningCount)
                            .arg(FLastReport.ActiveCommandCount));
    return FLastReport;
}

// --- Save, restore, backups folder -----------------------------------------------

bool TRigIniEditorForm::SaveCurrentRigDirect(QString& ASavedFilePath, QString& ABackupFilePath,
                                             std::int32_t& ABackupVersion, QString& AErrorMsg,
                                             bool AAllowSaveWithErrors)
{
    // Cleared first, so a failed save does not hand back paths from an earlier one. A version of 0
    // means that no backup was made.
    ASavedFilePath.clear();
    ABackupFilePath.clear();
    ABackupVersion = 0;
    AErrorMsg.clear();
    // Checks again even after SaveClicked has done so, since this method can also be called by
    // itself.
    const TRigIniValidationReport report = RunSyntaxCheck(true);
    if (!report.IsValid && !AAllowSaveWithErrors) {
        // Reports the first error and not the first finding, as warnings may stand before it.
        for (const TRigIniDiagnostic& d : report.Diagnostics)
            if (d.Severity == risError) {
                AErrorMsg = QStringLiteral("Syntax check failed with %1 error(s) (first at line %2: %3).")
                                .arg(report.ErrorCount)
                                .arg(d.LineNumber)
                                .arg(d.Message);
                break;
            }
        return false;
    }
    const QString name = TRigIniEditorService::SanitizeRigBaseName(FToolbar->RigName());
    if (name.isEmpty()) {
        AErrorMsg = QStringLiteral("Please enter a valid Rig Name before saving.");
        return false;
    }
    // The memo holds LF; a definition is written with CR LF, as the templates are.
    QString text = SourceText();
    // Right only because the text has bare LF here; a CR LF would turn into CR CR LF.
    text.replace(u'\n', kDefinitionLineEnd);
    // On failure the service's message is passed on and FIsDirty stays as it was, so the work
    // still counts as unsaved if it did before.
    if (!TRigIniEditorService::SaveRigIniWithVersionedBackup(FRigsFolder, name, text, ASavedFilePath, ABackupFilePath,
                                                             ABackupVersion, AErrorMsg))
        return false;
    ShowSaved(name, ASavedFilePath, ABackupFilePath, ABackupVersion);
    return true;
}

// After a save: the name as stored, the lists, the pill and the footer.
void TRigIniEditorForm::ShowSaved(const QString& AName, const QString& ASavedFilePath, const QString& ABackupFilePath,
                                  std::int32_t ABackupVersion)
{
    FIsDirty = false;
    FUpdatingUi = true;
    FToolbar->SetRigName(AName);
    FUpdatingUi = false;
    // After a first save without a folder, the saved file's folder becomes the rigs folder. This
    // has to come before the two lists are refreshed from it.
    if (FRigsFolder.isEmpty())
        FRigsFolder = QFileInfo(ASavedFilePath).path();
    RefreshRigList(AName);
    RefreshBackupList();
    // Version 0 or less means there was no earlier file to archive.
    if (ABackupVersion <= 0) {
        SetStatus(skSuccess, QStringLiteral("SAVED NEW RIG"));
        SetFooterText(QStringLiteral("Created new rig definition \"%1\"").arg(ASavedFilePath));
    } else {
        // The version is padded to three digits: 7 shows as "v007".
        SetStatus(skSuccess, QStringLiteral("SAVED + BACKUP v%1").arg(ABackupVersion, 3, 10, QLatin1Char('0')));
        SetFooterText(QStringLiteral("Saved \"%1.ini\" and archived previous version to Backups/%2")
                            .arg(AName, QFileInfo(ABackupFilePath).fileName()));
    }
    // Called last, when the window's lists, pill and footer already show the saved state.
    if (OnRigSaved)
        OnRigSaved(AName, ASavedFilePath);
}

// A valid text is saved at once; otherwise the user is asked, with "No" as the default, and a
// "yes" saves in spite of the errors.
void TRigIniEditorForm::SaveClicked()
{
    const TRigIniValidationReport report = RunSyntaxCheck(true);
    QString saved, backup, error;
    std::int32_t version = 0;
    if (report.IsValid) {
        if (!SaveCurrentRigDirect(saved, backup, version, error, false) && Dialogs.ShowError)
            Dialogs.ShowError(this, QStringLiteral("Unable to Save Rig .ini:") + kDefinitionLineEnd + error);
        return;
    }
    const TRigIniDiagnostic* first = report.Diagnostics.empty() ? nullptr : &report.Diagnostics.front();
    for (const TRigIniDiagnostic& d : report.Diagnostics)
        if (d.Severity == risError) {
            first = &d;
            break;
        }
    const QString question =
        QStringLiteral("Pre-save syntax & range check detected %1 error(s) (%2 warning(s)):")
            .arg(report.ErrorCount)
            .arg(report.WarningCount) +
        kDefinitionLineEnd + kDefinitionLineEnd +
        QStringLiteral("Line %1 [%2]: %3")
            .arg(first ? first->LineNumber : 1)
            .arg(first && !first->SectionName.isEmpty() ? first->SectionName : QStringLiteral("INI"),
                 first ? first->Message : QString()) +
        kDefinitionLineEnd + kDefinitionLineEnd + QStringLiteral("OmniRig will reject invalid sections until fixed. Save anyway?");
    if (!Dialogs.AskYesNo || !Dialogs.AskYesNo(this, question, false))
        return;
    if (!SaveCurrentRigDirect(saved, backup, version, error, true) && Dialogs.ShowError)
        Dialogs.ShowError(this, QStringLiteral("Save Rig .ini Failed:") + kDefinitionLineEnd + error);
}

void TRigIniEditorForm::RestoreBackupClicked()
{
    TRigIniBackupEntry entry;
    // The list may be older than the folder, so the file is looked for again before the question
    // is asked.
    if (!FToolbar->ChosenBackup(entry) || !QFileInfo(entry.FilePath).isFile())
        return;
    const QString question = QStringLiteral("Load backup version v%1 (%2) into the editor?")
                                 .arg(entry.VersionNumber, 3, 10, QLatin1Char('0'))
                                 .arg(entry.FileName);
    if (!Dialogs.AskYesNo || !Dialogs.AskYesNo(this, question, true))
        return;
    // Loads under the rig's own name instead of the backup's file name, so that saving replaces
    // the rig's definition.
    if (!LoadRigFromPath(entry.FilePath, entry.RigName))
        return;
    // The load has just cleared the flag, but the restored text is not yet the installed one.
    // Setting it keeps OpenWindow from loading the installed file over it.
    FIsDirty = true;
    SetStatus(skInfo, QStringLiteral("RESTORED v%1").arg(entry.VersionNumber, 3, 10, QLatin1Char('0')));
    SetFooterText(QStringLiteral("Loaded backup %1 into editor - click \"Save Rig .ini\" to apply (current file will "
                                   "also be backed up).")
                        .arg(entry.FileName));
}

void TRigIniEditorForm::OpenBackupsFolderClicked()
{
    if (FRigsFolder.isEmpty())
        return;
    const QString folder = TRigIniEditorService::GetBackupsFolder(FRigsFolder);
    // The folder may not exist before the first backup, and a missing one could not be opened.
    QDir().mkpath(folder);
    if (Dialogs.OpenFolder)
        Dialogs.OpenFolder(folder);
}

// --- Keys, showing, layout, theme ----------------------------------------------

bool TRigIniEditorForm::HandleKey(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)
{
    // Drops other modifiers such as the keypad's, which would make the comparison with NoModifier
    // fail. A result of true means the key is used up and must go no further.
    const Qt::KeyboardModifiers mods = AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (AKey == Qt::Key_F1) {
        // F1 is used up even when no help handler is set.
        if (OnRequestHelp)
            OnRequestHelp(this);
        return true;
    }
    if (AKey == Qt::Key_Escape && mods == Qt::NoModifier) {
        hide();
        return true;
    }
    // Alt is ruled out because AltGr arrives as Ctrl+Alt on Windows, and typing a character with
    // it must not save. The text is tested as well as the key; 0x13 is the control character that
    // Ctrl+S produces.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) &&
        (AKey == Qt::Key_S || AText == QLatin1String("S") || AText == QLatin1String("s") || AText == QChar(0x13))) {
        SaveClicked();
        return true;
    }
    if (AKey == Qt::Key_F7) {
        RunSyntaxCheck(true);
        return true;
    }
    return false;
}

// Installed on the widgets that exist at the end of the constructor's build, so Ctrl+S, F7, F1 and
// Escape work while the memo or a field has the focus. A widget added later needs the filter
// installed on it too.
bool TRigIniEditorForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // Stays false if the handling throws, and the key then goes on to the control.
        bool consumed = false;
        Contained("a key", [&] { consumed = HandleKey(k->key(), k->text(), k->modifiers()); });
        if (consumed)
            return true;
    } else if (AWatched == pnlRieBody && AEvent->type() == QEvent::Resize) {
        // The layout can size the panel after the window's own resizeEvent has run, so the cards
        // are placed again from the panel's final size.
        LayoutResponsiveControls();
    }
    return TToolWindow::eventFilter(AWatched, AEvent);
}

// Handles keys sent to the window itself. A key that a control ignored may also arrive here after
// the filter has seen it; HandleKey returned false for it then, so no command runs twice.
void TRigIniEditorForm::keyPressEvent(QKeyEvent* AEvent)
{
    bool consumed = false;
    Contained("a key", [&] { consumed = HandleKey(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
    if (!consumed)
        QWidget::keyPressEvent(AEvent);
}

void TRigIniEditorForm::showEvent(QShowEvent* AEvent)
{
    TToolWindow::showEvent(AEvent);
    Contained("showing", [this] {
        LayoutResponsiveControls();
        // Files may have come or gone while the window was hidden. Asking for the name in the
        // field keeps the edited rig chosen, and the refresh does not load it again.
        RefreshRigList(FToolbar->RigName().trimmed());
        RefreshBackupList();
    });
}

void TRigIniEditorForm::resizeEvent(QResizeEvent* AEvent)
{
    TToolWindow::resizeEvent(AEvent);
    LayoutResponsiveControls();
}

void TRigIniEditorForm::LayoutResponsiveControls()
{
    // A resize can come before BuildBody has made the panel.
    if (width() <= 0 || height() <= 0 || !pnlRieBody)
        return;
    FToolbar->Layout();
    // The cards share one computed layout, so their edges fit together; computing it separately
    // for each could use different sizes.
    const L::TBodyLayout b = L::LayoutBody(pnlRieBody->width(), pnlRieBody->height());
    FCatalogue->Layout(b);
    FGuide->Layout(b);
    FBuilder->Layout(b);
    FSource->Layout(b);
}

// Called with the new palette. Themes are passed to the parts first, then the guide and the report
// are shown again, since their contents carry colours of their own.
void TRigIniEditorForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    const bool dark = IsDark();
    FToolbar->ApplyTheme(APalette, dark);
    FCatalogue->ApplyTheme(APalette, dark);
    FGuide->ApplyTheme(APalette, dark);
    FBuilder->ApplyTheme(APalette, dark);
    FSource->ApplyTheme(APalette, dark);
    // The guide shows its row again with the row's own example, and the grids
    // take the theme's colours.
    if (FHasSelectedSpec)
        ShowSpecGuide(FSelectedSpec, false);
    // Repeats the check without the engine, which a change of colours does not call for. This also
    // sets the pill again, replacing a text such as "SAVED NEW RIG"; FIsDirty is not touched.
    RunValidation(false);
}

} // namespace View::RigIniEditor
