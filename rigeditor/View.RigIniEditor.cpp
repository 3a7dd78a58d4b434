#include "View.RigIniEditor.h"

#include "Model.RigIniEditorLayout.h"
#include "Service.RigIniEditor.h"
#include "Theme.Manager.h"
#include "View.ShapePanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcRigIniEditor, "quillhaven.rigeditor")

namespace View::RigIniEditor {

namespace {

using Service::RigIniEditor::ERigIniEngineCheckError;
using Service::RigIniEditor::TRigIniEditorService;
using ::Theme::Manager::ToQColor;
using namespace Model::Theme;
namespace L = Model::RigIniEditorLayout;

const QString kCrLf = QStringLiteral("\r\n");
const QString kWriteSection = QStringLiteral("(Write Section)");

QString Plural(int ACount, const char* APlural)
{
    return ACount == 1 ? QString() : QString::fromLatin1(APlural);
}

QString ColorHex(TAlphaColor AColor)
{
    return ToQColor(AColor).name(QColor::HexRgb).toUpper();
}

// A fixed caption for a rich-text label: "&&" is the caption form of one "&".
QString Caption(const QString& AText)
{
    QString t = AText;
    t.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return t.toHtmlEscaped();
}

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText, bool ARich)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(ARich ? Qt::RichText : Qt::PlainText);
    l->setText(ARich ? Caption(AText) : AText);
    return l;
}

QPushButton* NewButton(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLineEdit* NewEdit(QWidget* AParent, const char* AName, const QString& APrompt)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(QString::fromLatin1(AName));
    e->setPlaceholderText(APrompt);
    return e;
}

QComboBox* NewCombo(QWidget* AParent, const char* AName)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(QString::fromLatin1(AName));
    c->setEditable(false);
    return c;
}

QPlainTextEdit* NewMemo(QWidget* AParent, const char* AName, bool AWrap, bool AReadOnly)
{
    auto* m = new QPlainTextEdit(AParent);
    m->setObjectName(QString::fromLatin1(AName));
    m->setLineWrapMode(AWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m->setReadOnly(AReadOnly);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(AWrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    return m;
}

QTableWidget* NewGrid(QWidget* AParent, const char* AName, const QStringList& AHeaders, const QList<int>& AWidths,
                      int AStretch)
{
    auto* g = new QTableWidget(0, int(AHeaders.size()), AParent);
    g->setObjectName(QString::fromLatin1(AName));
    g->setHorizontalHeaderLabels(AHeaders);
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setWordWrap(false);
    for (int i = 0; i < AWidths.size(); ++i)
        g->setColumnWidth(i, AWidths[i]);
    g->horizontalHeader()->setSectionResizeMode(AStretch, QHeaderView::Stretch);
    return g;
}

QTableWidgetItem* Cell(const QString& AText)
{
    auto* item = new QTableWidgetItem(AText);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// The widest the window may be from the start: the design size, but never larger
// than the screen it opens on.
QSize DesignSize()
{
    QSize s(1260, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        s = s.boundedTo(screen->availableSize());
    return s.expandedTo(QSize(1040, 680));
}

QColor YesColor(bool AIsDark)
{
    return QColor(AIsDark ? 0x34D399 : 0x059669);
}
QColor ErrorColor(bool AIsDark)
{
    return QColor(AIsDark ? 0xF87171 : 0xDC2626);
}
QColor WarnColor(bool AIsDark)
{
    return QColor(AIsDark ? 0xFBBF24 : 0xD97706);
}

// The definition of a rig in the folder: the exact name, else the one file whose
// name matches without regard to case (definitions come from a system where
// names are compared that way).
QString FindRigFile(const QString& AFolder, const QString& ABaseName)
{
    const QString wanted = ABaseName + QStringLiteral(".ini");
    const QString exact = QDir(AFolder).filePath(wanted);
    if (QFileInfo::exists(exact))
        return exact;
    for (const QString& f : QDir(AFolder).entryList(QDir::Files))
        if (f.compare(wanted, Qt::CaseInsensitive) == 0)
            return QDir(AFolder).filePath(f);
    return QString();
}

} // namespace

QString TRigIniEditorForm::EscapeCaptionHtml(const QString& AText)
{
    return AText.toHtmlEscaped();
}

TRigIniEditorForm::TRigIniEditorForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("RigIniEditorForm"));
    setWindowTitle(QStringLiteral("Quillhaven - OmniRig INI Rig Editor"));
    setMinimumSize(1040, 680);
    resize(DesignSize());
    Dialogs.PickOpenFile = [](QWidget* AParent, const QString& ATitle, const QString& AStart, const QString& AFilter) {
        return QFileDialog::getOpenFileName(AParent, ATitle, AStart, AFilter);
    };
    Dialogs.AskYesNo = [](QWidget* AParent, const QString& AText, bool ADefaultYes) {
        return QMessageBox::warning(AParent, QStringLiteral("Quillhaven"), AText, QMessageBox::Yes | QMessageBox::No,
                                    ADefaultYes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
    };
    Dialogs.ShowError = [](QWidget* AParent, const QString& AText) {
        QMessageBox::critical(AParent, QStringLiteral("Quillhaven"), AText);
    };
    Dialogs.OpenFolder = [](const QString& AFolder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); };

    FIsDark = true;
    FAllSpecs = GetOmniRigCommandSpecs();
    BuildControls();
    SetupControls();
    WireHandlers();
    StartNewRigFromTemplate(ritYaesuNewCatAscii, QStringLiteral("Custom Transceiver"));
    ShowSpecGuide(FAllSpecs[1], true);
    RefreshCatalogGrid();
    LayoutResponsiveControls();
    ApplyTheme(true);
    hide();
}

TRigIniEditorForm::~TRigIniEditorForm() = default;

void TRigIniEditorForm::Contained(const char* AWhat, const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const std::exception& e) {
        qCWarning(lcRigIniEditor) << AWhat << "failed:" << e.what();
        SetFooterStatus(QStringLiteral("%1 failed: %2").arg(QString::fromLatin1(AWhat), QString::fromStdString(e.what())));
    } catch (...) {
        qCWarning(lcRigIniEditor) << AWhat << "failed";
    }
}

void TRigIniEditorForm::BuildControls()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    recRieBanner = new View::TShapePanel(QStringLiteral("recRieBanner"), View::TShapePanel::TShape::Bar, this);
    recRieBanner->setFixedHeight(56);
    lblRieTitle = NewLabel(recRieBanner, "lblRieTitle", QStringLiteral("OmniRig INI Rig Editor"), true);
    lblRieSubtitle = NewLabel(recRieBanner, "lblRieSubtitle",
                              QStringLiteral("Create && Edit Corrix / OmniRig Definitions  |  Grouped Command Guide  |  "
                                             "Pre-Save Syntax && Range Validator  |  Versioned Backups"),
                              true);
    btnRieHelp = NewButton(recRieBanner, "btnRieHelp", QStringLiteral("?"));
    recRieStatePill = new View::TShapePanel(QStringLiteral("recRieStatePill"), View::TShapePanel::TShape::Pill, recRieBanner);
    lblRieStatePill = NewLabel(recRieStatePill, "lblRieStatePill", QStringLiteral("READY"), true);
    lblRieStatePill->setAlignment(Qt::AlignCenter);
    column->addWidget(recRieBanner);

    auto* toolbarHolder = new QWidget(this);
    toolbarHolder->setFixedHeight(88);
    auto* toolbarBox = new QVBoxLayout(toolbarHolder);
    // The toolbar rows are placed in the full 88-pixel band.
    toolbarBox->setContentsMargins(12, 0, 12, 0);
    recRieToolbar = new View::TShapePanel(QStringLiteral("recRieToolbar"), View::TShapePanel::TShape::Card, toolbarHolder);
    recRieToolbar->SetCornerRadius(10);
    toolbarBox->addWidget(recRieToolbar);
    column->addWidget(toolbarHolder);
    QWidget* tb = recRieToolbar;
    lblRieSelectRig = NewLabel(tb, "lblRieSelectRig", QStringLiteral("Installed Rig:"), false);
    cmbRieRigList = NewCombo(tb, "cmbRieRigList");
    btnRieLoadRig = NewButton(tb, "btnRieLoadRig", QStringLiteral("Load"));
    btnRieOpenFile = NewButton(tb, "btnRieOpenFile", QStringLiteral("Open File..."));
    lblRieTemplate = NewLabel(tb, "lblRieTemplate", QStringLiteral("New Template:"), false);
    cmbRieTemplate = NewCombo(tb, "cmbRieTemplate");
    btnRieNewRig = NewButton(tb, "btnRieNewRig", QStringLiteral("New Rig"));
    lblRieRigName = NewLabel(tb, "lblRieRigName", QStringLiteral("Rig Name:"), false);
    edtRieRigName = NewEdit(tb, "edtRieRigName", QStringLiteral("Rig model name (.ini)"));
    lblRieBackups = NewLabel(tb, "lblRieBackups", QStringLiteral("Backups:"), false);
    cmbRieBackups = NewCombo(tb, "cmbRieBackups");
    btnRieRestoreBackup = NewButton(tb, "btnRieRestoreBackup", QStringLiteral("Restore Ver"));
    btnRieOpenBackupsDir = NewButton(tb, "btnRieOpenBackupsDir", QStringLiteral("Backup Folder"));
    btnRieCheckSyntax = NewButton(tb, "btnRieCheckSyntax", QStringLiteral("Check Syntax"));
    btnRieSaveRig = NewButton(tb, "btnRieSaveRig", QStringLiteral("Save Rig .ini"));

    pnlRieBody = new QWidget(this);
    pnlRieBody->setObjectName(QStringLiteral("pnlRieBody"));
    auto* bodyHolder = new QWidget(this);
    auto* bodyBox = new QVBoxLayout(bodyHolder);
    bodyBox->setContentsMargins(12, 8, 12, 8);
    bodyBox->addWidget(pnlRieBody);
    column->addWidget(bodyHolder, 1);
    pnlRieBody->installEventFilter(this);

    pnlRieCatalogCard = new View::TShapePanel(QStringLiteral("pnlRieCatalogCard"), View::TShapePanel::TShape::Card, pnlRieBody);
    QWidget* cc = pnlRieCatalogCard;
    lblRieCatalogTitle = NewLabel(cc, "lblRieCatalogTitle", QStringLiteral("COMMANDS && FORMATS BY GROUP"), true);
    cmbRieGroupFilter = NewCombo(cc, "cmbRieGroupFilter");
    edtRieCmdSearch = NewEdit(cc, "edtRieCmdSearch", QStringLiteral("Filter commands (pmFreqA, Split, vfBcd...)"));
    gridRieCommands = NewGrid(cc, "gridRieCommands", {QStringLiteral("Group"), QStringLiteral("Command / Format"),
                                                     QStringLiteral("INI")},
                              {86, 142, 38}, 1);

    pnlRieGuideCard = new View::TShapePanel(QStringLiteral("pnlRieGuideCard"), View::TShapePanel::TShape::Card, pnlRieBody);
    QWidget* gc = pnlRieGuideCard;
    lblRieCmdHeader = NewLabel(gc, "lblRieCmdHeader", QString(), true);
    lblRieAllowedKeys = NewLabel(gc, "lblRieAllowedKeys", QString(), true);
    memoRieExplanation = NewMemo(gc, "memoRieExplanation", true, true);
    btnRieUseAsciiEx = NewButton(gc, "btnRieUseAsciiEx", QStringLiteral("Load ASCII Example"));
    btnRieUseBinaryEx = NewButton(gc, "btnRieUseBinaryEx", QStringLiteral("Load Hex / BCD Example"));
    lblRieBuilderTitle = NewLabel(gc, "lblRieBuilderTitle", QStringLiteral("GUIDED SECTION && VALUE BUILDER"), true);
    lblRieSecName = NewLabel(gc, "lblRieSecName", QStringLiteral("Section:"), false);
    edtRieSecName = NewEdit(gc, "edtRieSecName", QStringLiteral("pmFreqA"));
    lblRieReplyLen = NewLabel(gc, "lblRieReplyLen", QStringLiteral("ReplyLen:"), false);
    edtRieReplyLen = NewEdit(gc, "edtRieReplyLen", QStringLiteral("0"));
    lblRieReplyEnd = NewLabel(gc, "lblRieReplyEnd", QStringLiteral("ReplyEnd:"), false);
    edtRieReplyEnd = NewEdit(gc, "edtRieReplyEnd", QStringLiteral("(;)"));
    lblRieCommand = NewLabel(gc, "lblRieCommand", QStringLiteral("Command:"), false);
    edtRieCommand = NewEdit(gc, "edtRieCommand", QStringLiteral("(FA.........;) or FEFE94E0.25.00.0000000000.FD"));
    lblRieValidate = NewLabel(gc, "lblRieValidate", QStringLiteral("Validate:"), false);
    edtRieValidate = NewEdit(gc, "edtRieValidate", QStringLiteral("Optional reply validation mask, e.g. (FA.........;)"));
    lblRieValBuilder = NewLabel(gc, "lblRieValBuilder",
                                QStringLiteral("Value Field Builder:  Start  |  Len  |  Format  |  Mult  |  Add  |  "
                                               "[STATUS Param]"),
                                true);
    edtRieValStart = NewEdit(gc, "edtRieValStart", QStringLiteral("St"));
    edtRieValLen = NewEdit(gc, "edtRieValLen", QStringLiteral("Ln"));
    cmbRieValFormat = NewCombo(gc, "cmbRieValFormat");
    edtRieValMult = NewEdit(gc, "edtRieValMult", QStringLiteral("Mult"));
    edtRieValAdd = NewEdit(gc, "edtRieValAdd", QStringLiteral("Add"));
    cmbRieValParam = NewCombo(gc, "cmbRieValParam");
    btnRieComposeValue = NewButton(gc, "btnRieComposeValue", QStringLiteral("+Val"));
    lblRieValues = NewLabel(gc, "lblRieValues",
                            QStringLiteral("Value Entry (1 line for Write [pm*], or multiple Value1..N lines for "
                                           "[STATUS*]):"),
                            false);
    memoRieValues = NewMemo(gc, "memoRieValues", false, false);
    lblRieFlags = NewLabel(gc, "lblRieFlags",
                           QStringLiteral("STATUS Flag1..N Entries (one per line: (Pattern)|pmParam or "
                                          "Mask|Flags|pmParam):"),
                           false);
    memoRieFlags = NewMemo(gc, "memoRieFlags", false, false);
    btnRieReadFromIni = NewButton(gc, "btnRieReadFromIni", QStringLiteral("Read from INI"));
    btnRieApplySection = NewButton(gc, "btnRieApplySection", QStringLiteral("Insert / Update Section in INI"));

    pnlRieEditorCard = new View::TShapePanel(QStringLiteral("pnlRieEditorCard"), View::TShapePanel::TShape::Card, pnlRieBody);
    QWidget* ec = pnlRieEditorCard;
    lblRieEditorTitle = NewLabel(ec, "lblRieEditorTitle", QStringLiteral("LIVE OMNIRIG .INI SOURCE"), true);
    lblRieLineInfo = NewLabel(ec, "lblRieLineInfo", QStringLiteral("0 lines"), true);
    lblRieLineInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    memoRieSource = NewMemo(ec, "memoRieSource", false, false);
    lblRieDiagHeader = NewLabel(ec, "lblRieDiagHeader",
                                QStringLiteral("SYNTAX && RANGE DIAGNOSTICS (Click row to jump to line)"), true);
    gridRieDiagnostics = NewGrid(ec, "gridRieDiagnostics",
                                 {QStringLiteral("Type"), QStringLiteral("Line"), QStringLiteral("Section / Key"),
                                  QStringLiteral("Diagnostic & Fix Guidance")},
                                 {58, 46, 118, 200}, 3);
    for (View::TShapePanel* card : {pnlRieCatalogCard, pnlRieGuideCard, pnlRieEditorCard})
        card->SetCornerRadius(10);

    recRieFooter = new View::TShapePanel(QStringLiteral("recRieFooter"), View::TShapePanel::TShape::Bar, this);
    recRieFooter->setFixedHeight(46);
    lblRieFooterStatus = NewLabel(recRieFooter, "lblRieFooterStatus", QStringLiteral("Ready"), true);
    btnRieClose = NewButton(recRieFooter, "btnRieClose", QStringLiteral("Close"));
    column->addWidget(recRieFooter);

    // The window sees its keys before the focused control does.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TRigIniEditorForm::SetupControls()
{
    FUpdatingUi = true;
    for (int k = ritKenwoodElecraftAscii; k <= ritBlank; ++k)
        cmbRieTemplate->addItem(RigIniTemplateTitle(TRigIniTemplateKind(k)));
    cmbRieTemplate->setCurrentIndex(0);
    cmbRieGroupFilter->addItem(QStringLiteral("All Command Groups (32 Commands + 11 Formats)"));
    for (int g = rcgInit; g <= rcgFormatGuide; ++g)
        cmbRieGroupFilter->addItem(OmniRigCmdGroupTitle(TOmniRigCmdGroup(g)));
    cmbRieGroupFilter->setCurrentIndex(0);
    for (const TOmniRigFormatSpec& f : GetOmniRigFormatSpecs())
        cmbRieValFormat->addItem(f.FormatName);
    cmbRieValFormat->setCurrentIndex(0);
    cmbRieValParam->addItem(kWriteSection);
    cmbRieValParam->addItems(GetNumericRigParamNames());
    cmbRieValParam->setCurrentIndex(0);
    edtRieValStart->setText(QStringLiteral("2"));
    edtRieValLen->setText(QStringLiteral("9"));
    edtRieValMult->setText(QStringLiteral("1"));
    edtRieValAdd->setText(QStringLiteral("0"));
    gridRieDiagnostics->setRowCount(1);
    FUpdatingUi = false;
}

void TRigIniEditorForm::WireHandlers()
{
    const auto on = [this](QPushButton* AButton, const char* AWhat, std::function<void()> AAction) {
        connect(AButton, &QPushButton::clicked, this, [this, AWhat, AAction] { Contained(AWhat, AAction); });
    };
    on(btnRieHelp, "help", [this] {
        if (OnRequestHelp)
            OnRequestHelp(btnRieHelp);
    });
    on(btnRieLoadRig, "loading the rig", [this] { LoadChosenRig(); });
    on(btnRieOpenFile, "opening a file", [this] { OpenFileClicked(); });
    on(btnRieNewRig, "a new rig", [this] { NewRigClicked(); });
    on(btnRieRestoreBackup, "restoring a backup", [this] { RestoreBackupClicked(); });
    on(btnRieOpenBackupsDir, "opening the backups folder", [this] { OpenBackupsFolderClicked(); });
    on(btnRieCheckSyntax, "the syntax check", [this] { RunSyntaxCheck(true); });
    on(btnRieSaveRig, "saving", [this] { SaveClicked(); });
    on(btnRieUseAsciiEx, "the example", [this] {
        if (FHasSelectedSpec && !FSelectedSpec.AsciiExample.isEmpty())
            LoadBuilderFromText(FSelectedSpec.AsciiExample);
    });
    on(btnRieUseBinaryEx, "the example", [this] {
        if (FHasSelectedSpec && !FSelectedSpec.BinaryExample.isEmpty())
            LoadBuilderFromText(FSelectedSpec.BinaryExample);
    });
    on(btnRieComposeValue, "composing a value", [this] { ComposeValue(); });
    on(btnRieReadFromIni, "reading the section", [this] { ReadSectionFromIni(); });
    on(btnRieApplySection, "applying the section", [this] { ApplySectionToIni(); });
    on(btnRieClose, "closing", [this] { hide(); });

    connect(cmbRieRigList, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!FUpdatingUi)
            Contained("choosing a rig", [this] { LoadChosenRig(); });
    });
    connect(cmbRieGroupFilter, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!FUpdatingUi)
            Contained("filtering", [this] { RefreshCatalogGrid(); });
    });
    connect(edtRieCmdSearch, &QLineEdit::textChanged, this, [this] {
        if (!FUpdatingUi)
            Contained("searching", [this] { RefreshCatalogGrid(); });
    });
    connect(edtRieRigName, &QLineEdit::textChanged, this, [this] {
        if (!FUpdatingUi)
            Contained("the rig name", [this] { RefreshBackupList(); });
    });
    connect(memoRieSource, &QPlainTextEdit::textChanged, this, [this] {
        if (FUpdatingUi)
            return;
        Contained("validating", [this] {
            FIsDirty = true;
            RunValidation(false);
        });
    });
    connect(gridRieDiagnostics, &QTableWidget::cellClicked, this,
            [this](int ARow, int) { Contained("jumping", [&] { DiagnosticClicked(ARow); }); });
    connect(gridRieCommands, &QTableWidget::cellClicked, this,
            [this](int ARow, int) { Contained("the catalogue", [&] { CatalogClicked(ARow, false); }); });
    connect(gridRieCommands, &QTableWidget::cellDoubleClicked, this,
            [this](int ARow, int) { Contained("the catalogue", [&] { CatalogClicked(ARow, true); }); });
}

// --- Rigs folder, lists, loading -------------------------------------------------

void TRigIniEditorForm::AttachRigsFolder(const QString& ARigsFolder, const QString& APreferredRigName)
{
    if (!ARigsFolder.trimmed().isEmpty())
        FRigsFolder = ARigsFolder.trimmed();
    RefreshRigList(APreferredRigName);
    const QString preferred = APreferredRigName.trimmed();
    if (!FRigsFolder.isEmpty() && !preferred.isEmpty() && preferred.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
        const QString path = FindRigFile(FRigsFolder, TRigIniEditorService::SanitizeRigBaseName(preferred));
        if (!path.isEmpty())
            LoadRigFromPath(path, QString());
        return;
    }
    if (cmbRieRigList->count() > 0 && !FIsDirty) {
        const int index = std::max(0, cmbRieRigList->currentIndex());
        const QString path = FindRigFile(FRigsFolder, cmbRieRigList->itemText(index));
        if (!path.isEmpty())
            LoadRigFromPath(path, QString());
    }
}

void TRigIniEditorForm::OpenWindow(const QString& APreferredRigName)
{
    RefreshRigList(APreferredRigName);
    const QString preferred = APreferredRigName.trimmed();
    if (!FIsDirty && !FRigsFolder.isEmpty() && !preferred.isEmpty() &&
        preferred.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
        const QString path = FindRigFile(FRigsFolder, TRigIniEditorService::SanitizeRigBaseName(preferred));
        if (!path.isEmpty())
            LoadRigFromPath(path, QString());
    }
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

void TRigIniEditorForm::RefreshRigList(const QString& APreferredName)
{
    FUpdatingUi = true;
    QStringList names;
    if (!FRigsFolder.isEmpty() && QFileInfo(FRigsFolder).isDir()) {
        for (const QString& f : QDir(FRigsFolder).entryList(QDir::Files)) {
            if (!f.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
                continue;
            const QString n = f.left(f.size() - 4);
            if (n.isEmpty() || n.compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0)
                continue;
            names << n;
        }
    }
    std::sort(names.begin(), names.end(),
              [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    QStringList unique;
    for (const QString& n : names)
        if (unique.isEmpty() || unique.last().compare(n, Qt::CaseInsensitive) != 0)
            unique << n;
    cmbRieRigList->clear();
    cmbRieRigList->addItems(unique);
    int chosen = -1;
    for (int i = 0; i < unique.size(); ++i)
        if (unique[i].compare(APreferredName.trimmed(), Qt::CaseInsensitive) == 0)
            chosen = i;
    if (chosen < 0 && !unique.isEmpty())
        chosen = 0;
    cmbRieRigList->setCurrentIndex(chosen);
    FUpdatingUi = false;
}

void TRigIniEditorForm::RefreshBackupList()
{
    const QString name = TRigIniEditorService::SanitizeRigBaseName(edtRieRigName->text());
    FBackups.clear();
    if (!FRigsFolder.isEmpty() && !name.isEmpty())
        FBackups = TRigIniEditorService::ListBackupsForRig(FRigsFolder, name);
    const bool was = FUpdatingUi;
    FUpdatingUi = true;
    cmbRieBackups->clear();
    for (const TRigIniBackupEntry& e : FBackups)
        cmbRieBackups->addItem(e.DisplayLabel());
    if (FBackups.empty())
        cmbRieBackups->addItem(QStringLiteral("No versioned backups yet for \"%1\"")
                                   .arg(name.isEmpty() ? QStringLiteral("New Rig") : name));
    cmbRieBackups->setCurrentIndex(0);
    btnRieRestoreBackup->setEnabled(!FBackups.empty());
    FUpdatingUi = was;
}

bool TRigIniEditorForm::LoadRigFromPath(const QString& AFilePath, const QString& AOverrideRigName)
{
    const QString path = AFilePath.trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QString text = TRigIniEditorService::DecodeDefinitionFile(f.readAll());
    const QString name = AOverrideRigName.trimmed().isEmpty() ? QFileInfo(path).completeBaseName() : AOverrideRigName.trimmed();
    FUpdatingUi = true;
    edtRieRigName->setText(name);
    SetSourceText(text);
    for (int i = 0; i < cmbRieRigList->count(); ++i)
        if (cmbRieRigList->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
            cmbRieRigList->setCurrentIndex(i);
    FUpdatingUi = false;
    FIsDirty = false;
    RefreshBackupList();
    RunSyntaxCheck(false);
    if (FHasSelectedSpec)
        ShowSpecGuide(FSelectedSpec, true);
    SetFooterStatus(QStringLiteral("Loaded \"%1\" (%2)  |  Backups folder: %3")
                        .arg(name, QFileInfo(path).fileName(), TRigIniEditorService::GetBackupsFolder(FRigsFolder)));
    return true;
}

void TRigIniEditorForm::StartNewRigFromTemplate(TRigIniTemplateKind AKind, const QString& ARigName)
{
    QString name = TRigIniEditorService::SanitizeRigBaseName(ARigName);
    if (name.isEmpty())
        name = QStringLiteral("Custom Transceiver");
    FUpdatingUi = true;
    edtRieRigName->setText(name);
    SetSourceText(TRigIniEditorService::BuildStarterTemplate(AKind, name));
    FUpdatingUi = false;
    FIsDirty = false;
    RefreshBackupList();
    RunSyntaxCheck(false);
    if (FHasSelectedSpec)
        ShowSpecGuide(FSelectedSpec, true);
    SetFooterStatus(QStringLiteral("Created new rig draft \"%1\" from %2.").arg(name, RigIniTemplateTitle(AKind)));
}

void TRigIniEditorForm::NewRigClicked()
{
    const int kind = std::clamp(cmbRieTemplate->currentIndex(), 0, 4);
    QString name = edtRieRigName->text().trimmed();
    if (name.isEmpty() ||
        (!FRigsFolder.isEmpty() && !FindRigFile(FRigsFolder, name).isEmpty()))
        name = QStringLiteral("Custom Rig");
    StartNewRigFromTemplate(TRigIniTemplateKind(kind), name);
}

void TRigIniEditorForm::LoadChosenRig()
{
    const int index = cmbRieRigList->currentIndex();
    if (index < 0 || FRigsFolder.isEmpty())
        return;
    const QString item = cmbRieRigList->itemText(index);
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
    if (!file.isEmpty())
        LoadRigFromPath(file, QString());
}

// --- Catalogue and guide -----------------------------------------------------------

bool TRigIniEditorForm::IsSpecDefinedInIni(const TOmniRigCommandSpec& ASpec) const
{
    if (ASpec.SectionKind == rskFormatRef)
        return false;
    for (const QString& s : FLastReport.DefinedSections) {
        if (s.compare(ASpec.SectionKey, Qt::CaseInsensitive) == 0)
            return true;
        if (ASpec.SectionKind == rskInit && s.startsWith(QLatin1String("INIT"), Qt::CaseInsensitive))
            return true;
        if (ASpec.SectionKind == rskStatus && s.startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void TRigIniEditorForm::RefreshCatalogGrid()
{
    const int filterIndex = cmbRieGroupFilter->currentIndex();
    const bool grouped = filterIndex >= 1;
    const int group = std::clamp(filterIndex - 1, 0, 7);
    const QString search = edtRieCmdSearch->text().trimmed().toLower();
    FFilteredSpecs.clear();
    for (const TOmniRigCommandSpec& s : FAllSpecs) {
        if (grouped && s.Group != group)
            continue;
        if (!search.isEmpty() && !s.SectionKey.toLower().contains(search) && !s.DisplayTitle.toLower().contains(search) &&
            !s.Summary.toLower().contains(search))
            continue;
        FFilteredSpecs.push_back(s);
    }
    const bool was = FUpdatingUi;
    FUpdatingUi = true;
    gridRieCommands->setUpdatesEnabled(false);
    gridRieCommands->clearContents();
    const QFont bold = ::Theme::Manager::UiFont(10.5, true);
    if (FFilteredSpecs.empty()) {
        gridRieCommands->setRowCount(1);
        gridRieCommands->setItem(0, 0, Cell(QStringLiteral("-")));
        gridRieCommands->setItem(0, 1, Cell(QStringLiteral("(No matching commands)")));
        gridRieCommands->setItem(0, 2, Cell(QString()));
    } else {
        gridRieCommands->setRowCount(int(FFilteredSpecs.size()));
        const TThemePalette pal = GetThemePalette(FIsDark);
        for (int i = 0; i < int(FFilteredSpecs.size()); ++i) {
            const TOmniRigCommandSpec& s = FFilteredSpecs[size_t(i)];
            auto* group0 = Cell(OmniRigCmdGroupShortTitle(s.Group));
            group0->setForeground(ToQColor(pal.SecondaryText));
            gridRieCommands->setItem(i, 0, group0);
            auto* key = Cell(s.SectionKind == rskFormatRef ? s.SectionKey : u'[' + s.SectionKey + u']');
            key->setFont(bold);
            gridRieCommands->setItem(i, 1, key);
            const bool yes = IsSpecDefinedInIni(s);
            auto* ini = Cell(yes ? QStringLiteral("YES") : QString());
            ini->setTextAlignment(Qt::AlignCenter);
            if (yes) {
                ini->setFont(bold);
                ini->setForeground(YesColor(FIsDark));
            }
            gridRieCommands->setItem(i, 2, ini);
        }
    }
    lblRieCatalogTitle->setText(Caption(QStringLiteral("COMMANDS && FORMATS (%1 shown)").arg(FFilteredSpecs.size())));
    int select = FFilteredSpecs.empty() ? -1 : 0;
    if (FHasSelectedSpec)
        for (int i = 0; i < int(FFilteredSpecs.size()); ++i)
            if (FFilteredSpecs[size_t(i)].SectionKey.compare(FSelectedSpec.SectionKey, Qt::CaseInsensitive) == 0)
                select = i;
    if (select >= 0)
        gridRieCommands->selectRow(select);
    gridRieCommands->setUpdatesEnabled(true);
    FUpdatingUi = was;
}

void TRigIniEditorForm::CatalogClicked(int ARow, bool ADouble)
{
    if (ARow < 0 || ARow >= int(FFilteredSpecs.size()))
        return;
    const TOmniRigCommandSpec spec = FFilteredSpecs[size_t(ARow)];
    ShowSpecGuide(spec, true);
    if (ADouble && spec.SectionKind != rskFormatRef) {
        TRigIniSectionFields fields;
        std::int32_t line = 0;
        if (TRigIniEditorService::TryExtractSectionFields(SourceText(), spec.SectionKey, fields, line))
            JumpToSourceLine(line);
    }
}

void TRigIniEditorForm::ShowSpecGuide(const TOmniRigCommandSpec& ASpec, bool AReadFromSource)
{
    FSelectedSpec = ASpec;
    FHasSelectedSpec = true;
    QString kind;
    switch (ASpec.SectionKind) {
    case rskInit:
        kind = QStringLiteral("INIT SEQUENCE");
        break;
    case rskStatus:
        kind = QStringLiteral("STATUS POLL");
        break;
    case rskFormatRef:
        kind = QStringLiteral("VALUE FORMAT");
        break;
    default:
        kind = ASpec.IsNumericParam ? QStringLiteral("NUMERIC WRITE") : QStringLiteral("ACTION WRITE");
        break;
    }
    const TThemePalette pal = GetThemePalette(FIsDark);
    lblRieCmdHeader->setText(QStringLiteral("<font color=\"%1\"><b>%2</b></font>&nbsp;&nbsp;<font color=\"%3\">[%4]</font>")
                                 .arg(ColorHex(pal.PrimaryText), EscapeCaptionHtml(ASpec.DisplayTitle),
                                      ColorHex(pal.AccentText), kind));
    lblRieAllowedKeys->setText(QStringLiteral("Allowed: ") + EscapeCaptionHtml(ASpec.AllowedKeysSummary));
    QString explanation = QStringLiteral("PURPOSE:") + kCrLf + ASpec.Summary + kCrLf + kCrLf +
                                     QStringLiteral("HOW TO USE:") + kCrLf + ASpec.HowToUse + kCrLf + kCrLf +
                                     QStringLiteral("ASCII CAT EXAMPLE (Kenwood / Elecraft / Yaesu NewCAT):") + kCrLf +
                                     ASpec.AsciiExample + kCrLf + kCrLf +
                                     QStringLiteral("HEX / BCD CAT EXAMPLE (Icom CI-V / Legacy Yaesu):") + kCrLf +
                                     ASpec.BinaryExample;
    // The memo keeps its lines apart by LF.
    explanation.replace(kCrLf, QStringLiteral("\n"));
    memoRieExplanation->setPlainText(explanation);
    if (ASpec.SectionKind == rskFormatRef) {
        const int i = cmbRieValFormat->findText(ASpec.SectionKey, Qt::MatchFixedString);
        if (i >= 0)
            cmbRieValFormat->setCurrentIndex(i);
        return;
    }
    const bool status = ASpec.SectionKind == rskStatus;
    cmbRieValParam->setEnabled(status);
    memoRieFlags->setEnabled(status);
    if (!status)
        cmbRieValParam->setCurrentIndex(0);
    else if (cmbRieValParam->currentIndex() <= 0)
        cmbRieValParam->setCurrentIndex(cmbRieValParam->findText(QStringLiteral("pmFreqA")));
    TRigIniSectionFields fields;
    std::int32_t line = 0;
    if (AReadFromSource && TRigIniEditorService::TryExtractSectionFields(SourceText(), ASpec.SectionKey, fields, line))
        ShowBuilderFields(fields);
    else
        LoadBuilderFromText(ASpec.AsciiExample);
}

void TRigIniEditorForm::ShowBuilderFields(const TRigIniSectionFields& AFields)
{
    edtRieSecName->setText(AFields.SectionName);
    edtRieCommand->setText(AFields.CommandStr);
    edtRieReplyLen->setText(AFields.ReplyLengthStr);
    edtRieReplyEnd->setText(AFields.ReplyEndStr);
    edtRieValidate->setText(AFields.ValidateStr);
    memoRieValues->setPlainText(AFields.ValueLines.join(u'\n'));
    memoRieFlags->setPlainText(AFields.FlagLines.join(u'\n'));
    if (!AFields.ValueLines.isEmpty())
        ParseValueLineIntoBuilder(AFields.ValueLines.first());
}

void TRigIniEditorForm::LoadBuilderFromText(const QString& AText)
{
    if (!FHasSelectedSpec)
        return;
    TRigIniSectionFields fields;
    std::int32_t line = 0;
    if (TRigIniEditorService::TryExtractSectionFields(AText, FSelectedSpec.SectionKey, fields, line))
        ShowBuilderFields(fields);
}

void TRigIniEditorForm::ParseValueLineIntoBuilder(const QString& AValueLine)
{
    const QStringList pieces = AValueLine.split(u'|');
    if (pieces.size() < 5)
        return;
    edtRieValStart->setText(pieces[0].trimmed());
    edtRieValLen->setText(pieces[1].trimmed());
    edtRieValMult->setText(pieces[3].trimmed());
    edtRieValAdd->setText(pieces[4].trimmed());
    const int f = cmbRieValFormat->findText(pieces[2].trimmed(), Qt::MatchFixedString);
    if (f >= 0)
        cmbRieValFormat->setCurrentIndex(f);
    if (pieces.size() < 6) {
        cmbRieValParam->setCurrentIndex(0);
        return;
    }
    for (int i = 1; i < cmbRieValParam->count(); ++i)
        if (cmbRieValParam->itemText(i).compare(pieces[5].trimmed(), Qt::CaseInsensitive) == 0) {
            cmbRieValParam->setCurrentIndex(i);
            break;
        }
}

void TRigIniEditorForm::ComposeValue()
{
    const auto orDefault = [](const QString& AText, const char* ADefault) {
        const QString t = AText.trimmed();
        return t.isEmpty() ? QString::fromLatin1(ADefault) : t;
    };
    const QString start = orDefault(edtRieValStart->text(), "0");
    const QString len = orDefault(edtRieValLen->text(), "4");
    const QString format = cmbRieValFormat->currentIndex() >= 0 ? cmbRieValFormat->currentText() : QStringLiteral("vfText");
    const QString mult = orDefault(edtRieValMult->text(), "1");
    const QString add = orDefault(edtRieValAdd->text(), "0");
    if (edtRieSecName->text().trimmed().startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive)) {
        const QString param = cmbRieValParam->currentIndex() <= 0 ? QStringLiteral("pmFreqA") : cmbRieValParam->currentText();
        const QString line = QStringList{start, len, format, mult, add, param}.join(u'|');
        if (memoRieValues->toPlainText().trimmed().isEmpty())
            memoRieValues->setPlainText(line);
        else
            memoRieValues->appendPlainText(line);
    } else {
        memoRieValues->setPlainText(QStringList{start, len, format, mult, add}.join(u'|'));
    }
}

TRigIniSectionFields TRigIniEditorForm::ReadBuilderFields() const
{
    TRigIniSectionFields f;
    f.SectionName = edtRieSecName->text().trimmed();
    if (f.SectionName.isEmpty())
        f.SectionName = FSelectedSpec.SectionKey;
    f.CommandStr = edtRieCommand->text().trimmed();
    f.ReplyLengthStr = edtRieReplyLen->text().trimmed();
    f.ReplyEndStr = edtRieReplyEnd->text().trimmed();
    f.ValidateStr = edtRieValidate->text().trimmed();
    const auto lines = [](const QString& AText, const char* APrefix) {
        QStringList out;
        for (const QString& raw : AText.split(u'\n')) {
            QString l = raw.trimmed();
            if (l.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive) && l.contains(u'='))
                l = l.mid(l.indexOf(u'=') + 1).trimmed();
            if (!l.isEmpty())
                out << l;
        }
        return out;
    };
    f.ValueLines = lines(memoRieValues->toPlainText(), "Value");
    f.FlagLines = lines(memoRieFlags->toPlainText(), "Flag");
    return f;
}

void TRigIniEditorForm::ReadSectionFromIni()
{
    QString name = edtRieSecName->text().trimmed();
    if (name.isEmpty())
        name = FSelectedSpec.SectionKey;
    TRigIniSectionFields fields;
    std::int32_t line = 0;
    if (!TRigIniEditorService::TryExtractSectionFields(SourceText(), name, fields, line)) {
        SetFooterStatus(QStringLiteral("Section [%1] is not yet defined in the current INI.").arg(name));
        return;
    }
    ShowBuilderFields(fields);
    JumpToSourceLine(line);
    SetFooterStatus(QStringLiteral("Loaded [%1] from line %2 into Guided Builder.").arg(fields.SectionName).arg(line));
}

void TRigIniEditorForm::ApplySectionToIni()
{
    const TRigIniSectionFields fields = ReadBuilderFields();
    std::int32_t line = 0;
    const QString text = TRigIniEditorService::UpsertSectionInIniText(SourceText(), fields, line);
    FUpdatingUi = true;
    SetSourceText(text);
    FUpdatingUi = false;
    FIsDirty = true;
    RunSyntaxCheck(false);
    JumpToSourceLine(line);
    SetFooterStatus(QStringLiteral("Applied section [%1] at line %2.").arg(fields.SectionName).arg(line));
}

// --- Source, validation, diagnostics ---------------------------------------------

QString TRigIniEditorForm::SourceText() const
{
    return memoRieSource->toPlainText();
}

void TRigIniEditorForm::SetSourceText(const QString& AText)
{
    // The memo keeps lines apart by LF; CR LF comes back on saving.
    QString t = AText;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    memoRieSource->setPlainText(t);
}

void TRigIniEditorForm::JumpToSourceLine(int ALineNumber)
{
    const int line = std::max(1, ALineNumber);
    const QString text = SourceText();
    int start = 0;
    for (int feeds = 0; feeds < line - 1; ++feeds) {
        const int next = int(text.indexOf(u'\n', start));
        if (next < 0) {
            start = int(text.size());
            break;
        }
        start = next + 1;
    }
    int end = start;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
        ++end;
    QTextCursor c = memoRieSource->textCursor();
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    memoRieSource->setTextCursor(c);
    memoRieSource->ensureCursorVisible();
    if (isVisible())
        memoRieSource->setFocus();
}

void TRigIniEditorForm::RunValidation(bool AEngineCheck)
{
    const QString text = SourceText();
    try {
        FLastReport = TRigIniEditorService::ValidateIniText(text, AEngineCheck);
    } catch (const ERigIniEngineCheckError& e) {
        // The engine check could not run: the window's own check stands, and says so.
        FLastReport = TRigIniEditorService::ValidateIniText(text, false);
        lblRieLineInfo->setText(EscapeCaptionHtml(
            QStringLiteral("%1 lines  |  %2 active sections").arg(memoRieSource->blockCount()).arg(FLastReport.ActiveCommandCount)));
        RefreshCatalogGrid();
        FillDiagnosticsGrid();
        SetStatePill(skError, QStringLiteral("ENGINE CHECK FAILED"));
        SetFooterStatus(QStringLiteral("Engine check could not run: ") + QString::fromStdString(e.what()));
        return;
    }
    lblRieLineInfo->setText(EscapeCaptionHtml(
        QStringLiteral("%1 lines  |  %2 active sections").arg(memoRieSource->blockCount()).arg(FLastReport.ActiveCommandCount)));
    RefreshCatalogGrid();
    FillDiagnosticsGrid();
    if (FLastReport.ErrorCount == 0 && FLastReport.WarningCount == 0)
        SetStatePill(skSuccess, QStringLiteral("SYNTAX OK (%1 CMDS)").arg(FLastReport.ActiveCommandCount));
    else if (FLastReport.ErrorCount == 0)
        SetStatePill(skWarning, QStringLiteral("VALID  |  %1 WARNING%2")
                                    .arg(FLastReport.WarningCount)
                                    .arg(Plural(FLastReport.WarningCount, "S")));
    else
        SetStatePill(skError, QStringLiteral("%1 ERROR%2  |  %3 WARN")
                                  .arg(FLastReport.ErrorCount)
                                  .arg(Plural(FLastReport.ErrorCount, "S"))
                                  .arg(FLastReport.WarningCount));
}

void TRigIniEditorForm::FillDiagnosticsGrid()
{
    gridRieDiagnostics->setUpdatesEnabled(false);
    gridRieDiagnostics->clearContents();
    const QFont bold = ::Theme::Manager::UiFont(10.5, true);
    const auto& list = FLastReport.Diagnostics;
    if (list.empty()) {
        gridRieDiagnostics->setRowCount(1);
        auto* ok = Cell(QStringLiteral("OK"));
        ok->setTextAlignment(Qt::AlignCenter);
        ok->setFont(bold);
        ok->setForeground(YesColor(FIsDark));
        gridRieDiagnostics->setItem(0, 0, ok);
        gridRieDiagnostics->setItem(0, 1, Cell(QStringLiteral("-")));
        gridRieDiagnostics->setItem(0, 2, Cell(QStringLiteral("All Sections")));
        gridRieDiagnostics->setItem(
            0, 3,
            Cell(QStringLiteral("0 syntax or range errors across %1 active command sections. Ready to save.")
                     .arg(FLastReport.ActiveCommandCount)));
    } else {
        gridRieDiagnostics->setRowCount(int(list.size()));
        for (int i = 0; i < int(list.size()); ++i) {
            const TRigIniDiagnostic& d = list[size_t(i)];
            auto* type = Cell(d.SeverityLabel());
            type->setTextAlignment(Qt::AlignCenter);
            type->setFont(bold);
            type->setForeground(d.Severity == risError ? ErrorColor(FIsDark) : WarnColor(FIsDark));
            gridRieDiagnostics->setItem(i, 0, type);
            auto* line = Cell(QString::number(d.LineNumber));
            line->setTextAlignment(Qt::AlignCenter);
            gridRieDiagnostics->setItem(i, 1, line);
            QString where = QStringLiteral("(Global)");
            if (!d.SectionName.isEmpty() && !d.KeyName.isEmpty())
                where = QStringLiteral("[%1] %2").arg(d.SectionName, d.KeyName);
            else if (!d.SectionName.isEmpty())
                where = u'[' + d.SectionName + u']';
            gridRieDiagnostics->setItem(i, 2, Cell(where));
            gridRieDiagnostics->setItem(
                i, 3, Cell(d.Suggestion.isEmpty() ? d.Message : d.Message + QStringLiteral("  ->  ") + d.Suggestion));
        }
    }
    gridRieDiagnostics->setUpdatesEnabled(true);
    const int e = FLastReport.ErrorCount, w = FLastReport.WarningCount;
    lblRieDiagHeader->setText(Caption(
        QStringLiteral("PRE-SAVE SYNTAX && RANGE CHECK  (%1 Error%2, %3 Warning%4 - click row to jump to line)")
            .arg(e)
            .arg(Plural(e, "s"))
            .arg(w)
            .arg(Plural(w, "s"))));
}

void TRigIniEditorForm::DiagnosticClicked(int ARow)
{
    if (ARow < 0 || ARow >= int(FLastReport.Diagnostics.size()))
        return; // the "OK" row
    JumpToSourceLine(FLastReport.Diagnostics[size_t(ARow)].LineNumber);
}

TRigIniValidationReport TRigIniEditorForm::RunSyntaxCheck(bool AJumpToFirstError)
{
    RunValidation(true);
    const auto& list = FLastReport.Diagnostics;
    if (AJumpToFirstError && !list.empty()) {
        int first = -1;
        for (int i = 0; i < int(list.size()); ++i)
            if (list[size_t(i)].Severity == risError) {
                first = i;
                break;
            }
        if (first >= 0) {
            gridRieDiagnostics->selectRow(first);
            JumpToSourceLine(list[size_t(first)].LineNumber);
            SetFooterStatus(QStringLiteral("Syntax check found %1 error(s) - jumped to line %2: %3")
                                .arg(FLastReport.ErrorCount)
                                .arg(list[size_t(first)].LineNumber)
                                .arg(list[size_t(first)].Message));
            return FLastReport;
        }
        gridRieDiagnostics->selectRow(0);
        JumpToSourceLine(list.front().LineNumber);
    }
    if (FLastReport.IsValid)
        SetFooterStatus(QStringLiteral("Syntax & range check passed: 0 errors (%1 warning(s), %2 active sections).")
                            .arg(FLastReport.WarningCount)
                            .arg(FLastReport.ActiveCommandCount));
    return FLastReport;
}

void TRigIniEditorForm::SetStatePill(TStatusKind AKind, const QString& AText)
{
    const TStatusColors c = GetStatusColors(FIsDark, AKind);
    recRieStatePill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    lblRieStatePill->setFont(::Theme::Manager::UiFont(10.5, true));
    lblRieStatePill->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ColorHex(c.Text)));
    lblRieStatePill->setText(EscapeCaptionHtml(AText));
}

void TRigIniEditorForm::SetFooterStatus(const QString& AText)
{
    lblRieFooterStatus->setText(EscapeCaptionHtml(AText));
}

// --- Save, restore, backups folder -----------------------------------------------

bool TRigIniEditorForm::SaveCurrentRigDirect(QString& ASavedFilePath, QString& ABackupFilePath,
                                             std::int32_t& ABackupVersion, QString& AErrorMsg,
                                             bool AAllowSaveWithErrors)
{
    ASavedFilePath.clear();
    ABackupFilePath.clear();
    ABackupVersion = 0;
    AErrorMsg.clear();
    const TRigIniValidationReport report = RunSyntaxCheck(true);
    if (!report.IsValid && !AAllowSaveWithErrors) {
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
    const QString name = TRigIniEditorService::SanitizeRigBaseName(edtRieRigName->text());
    if (name.isEmpty()) {
        AErrorMsg = QStringLiteral("Please enter a valid Rig Name before saving.");
        return false;
    }
    // The memo holds LF; a definition is written with CR LF, as the templates are.
    QString text = SourceText();
    text.replace(u'\n', kCrLf);
    if (!TRigIniEditorService::SaveRigIniWithVersionedBackup(FRigsFolder, name, text, ASavedFilePath, ABackupFilePath,
                                                             ABackupVersion, AErrorMsg))
        return false;
    FIsDirty = false;
    FUpdatingUi = true;
    edtRieRigName->setText(name);
    FUpdatingUi = false;
    if (FRigsFolder.isEmpty())
        FRigsFolder = QFileInfo(ASavedFilePath).path();
    RefreshRigList(name);
    RefreshBackupList();
    if (ABackupVersion <= 0) {
        SetStatePill(skSuccess, QStringLiteral("SAVED NEW RIG"));
        SetFooterStatus(QStringLiteral("Created new rig definition \"%1\"").arg(ASavedFilePath));
    } else {
        SetStatePill(skSuccess, QStringLiteral("SAVED + BACKUP v%1").arg(ABackupVersion, 3, 10, QLatin1Char('0')));
        SetFooterStatus(QStringLiteral("Saved \"%1.ini\" and archived previous version to Backups/%2")
                            .arg(name, QFileInfo(ABackupFilePath).fileName()));
    }
    if (OnRigSaved)
        OnRigSaved(name, ASavedFilePath);
    return true;
}

void TRigIniEditorForm::SaveClicked()
{
    const TRigIniValidationReport report = RunSyntaxCheck(true);
    QString saved, backup, error;
    std::int32_t version = 0;
    if (report.IsValid) {
        if (!SaveCurrentRigDirect(saved, backup, version, error, false) && Dialogs.ShowError)
            Dialogs.ShowError(this, QStringLiteral("Unable to Save Rig .ini:") + kCrLf + error);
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
        kCrLf + kCrLf +
        QStringLiteral("Line %1 [%2]: %3")
            .arg(first ? first->LineNumber : 1)
            .arg(first && !first->SectionName.isEmpty() ? first->SectionName : QStringLiteral("INI"),
                 first ? first->Message : QString()) +
        kCrLf + kCrLf + QStringLiteral("OmniRig will reject invalid sections until fixed. Save anyway?");
    if (!Dialogs.AskYesNo || !Dialogs.AskYesNo(this, question, false))
        return;
    if (!SaveCurrentRigDirect(saved, backup, version, error, true) && Dialogs.ShowError)
        Dialogs.ShowError(this, QStringLiteral("Save Rig .ini Failed:") + kCrLf + error);
}

void TRigIniEditorForm::RestoreBackupClicked()
{
    const int index = cmbRieBackups->currentIndex();
    if (FBackups.empty() || index < 0 || index >= int(FBackups.size()))
        return;
    const TRigIniBackupEntry entry = FBackups[size_t(index)];
    if (!QFileInfo(entry.FilePath).isFile())
        return;
    const QString question = QStringLiteral("Load backup version v%1 (%2) into the editor?")
                                 .arg(entry.VersionNumber, 3, 10, QLatin1Char('0'))
                                 .arg(entry.FileName);
    if (!Dialogs.AskYesNo || !Dialogs.AskYesNo(this, question, true))
        return;
    if (!LoadRigFromPath(entry.FilePath, entry.RigName))
        return;
    FIsDirty = true;
    SetStatePill(skInfo, QStringLiteral("RESTORED v%1").arg(entry.VersionNumber, 3, 10, QLatin1Char('0')));
    SetFooterStatus(QStringLiteral("Loaded backup %1 into editor - click \"Save Rig .ini\" to apply (current file will "
                                   "also be backed up).")
                        .arg(entry.FileName));
}

void TRigIniEditorForm::OpenBackupsFolderClicked()
{
    if (FRigsFolder.isEmpty())
        return;
    const QString folder = TRigIniEditorService::GetBackupsFolder(FRigsFolder);
    QDir().mkpath(folder);
    if (Dialogs.OpenFolder)
        Dialogs.OpenFolder(folder);
}

// --- Keys, showing, layout, theme ----------------------------------------------

bool TRigIniEditorForm::HandleKey(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)
{
    const Qt::KeyboardModifiers mods = AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (AKey == Qt::Key_F1) {
        if (OnRequestHelp)
            OnRequestHelp(this);
        return true;
    }
    if (AKey == Qt::Key_Escape && mods == Qt::NoModifier) {
        hide();
        return true;
    }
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

bool TRigIniEditorForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        bool consumed = false;
        Contained("a key", [&] { consumed = HandleKey(k->key(), k->text(), k->modifiers()); });
        if (consumed)
            return true;
    } else if (AWatched == pnlRieBody && AEvent->type() == QEvent::Resize) {
        LayoutResponsiveControls();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TRigIniEditorForm::keyPressEvent(QKeyEvent* AEvent)
{
    bool consumed = false;
    Contained("a key", [&] { consumed = HandleKey(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
    if (!consumed)
        QWidget::keyPressEvent(AEvent);
}

void TRigIniEditorForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Contained("showing", [this] {
        ApplyTheme(FIsDark);
        LayoutResponsiveControls();
        RefreshRigList(edtRieRigName->text().trimmed());
        RefreshBackupList();
    });
}

void TRigIniEditorForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutResponsiveControls();
}

void TRigIniEditorForm::LayoutResponsiveControls()
{
    if (width() <= 0 || height() <= 0 || !pnlRieBody)
        return;
    const int textWidth = L::BannerTextWidth(width());
    lblRieTitle->setGeometry(16, 6, textWidth, 26);
    lblRieSubtitle->setGeometry(16, 31, textWidth, 20);
    recRieStatePill->setGeometry(width() - 16 - 34 - 12 - 228, 13, 228, 30);
    lblRieStatePill->setGeometry(0, 0, 228, 30);
    btnRieHelp->setGeometry(width() - 16 - 34, 12, 34, 32);

    const L::TToolbarLayout t = L::LayoutToolbar(recRieToolbar->width());
    lblRieSelectRig->setGeometry(t.SelectRigLabel);
    cmbRieRigList->setGeometry(t.RigList);
    btnRieLoadRig->setGeometry(t.LoadRig);
    btnRieOpenFile->setGeometry(t.OpenFile);
    lblRieTemplate->setGeometry(t.TemplateLabel);
    cmbRieTemplate->setGeometry(t.Template);
    btnRieNewRig->setGeometry(t.NewRig);
    lblRieRigName->setGeometry(t.RigNameLabel);
    edtRieRigName->setGeometry(t.RigName);
    lblRieBackups->setGeometry(t.BackupsLabel);
    cmbRieBackups->setGeometry(t.Backups);
    btnRieRestoreBackup->setGeometry(t.RestoreBackup);
    btnRieOpenBackupsDir->setGeometry(t.OpenBackupsDir);
    btnRieCheckSyntax->setGeometry(t.CheckSyntax);
    btnRieSaveRig->setGeometry(t.SaveRig);

    const L::TBodyLayout b = L::LayoutBody(pnlRieBody->width(), pnlRieBody->height());
    pnlRieCatalogCard->setGeometry(b.CatalogCard);
    pnlRieGuideCard->setGeometry(b.GuideCard);
    pnlRieEditorCard->setGeometry(b.EditorCard);
    lblRieCatalogTitle->setGeometry(b.CatalogTitle);
    cmbRieGroupFilter->setGeometry(b.GroupFilter);
    edtRieCmdSearch->setGeometry(b.CmdSearch);
    gridRieCommands->setGeometry(b.CommandsGrid);
    lblRieCmdHeader->setGeometry(b.CmdHeader);
    lblRieAllowedKeys->setGeometry(b.AllowedKeys);
    memoRieExplanation->setGeometry(b.Explanation);
    btnRieUseAsciiEx->setGeometry(b.UseAsciiEx);
    btnRieUseBinaryEx->setGeometry(b.UseBinaryEx);
    lblRieBuilderTitle->setGeometry(b.BuilderTitle);
    lblRieSecName->setGeometry(b.SecNameLabel);
    edtRieSecName->setGeometry(b.SecName);
    lblRieReplyLen->setGeometry(b.ReplyLenLabel);
    edtRieReplyLen->setGeometry(b.ReplyLen);
    lblRieReplyEnd->setGeometry(b.ReplyEndLabel);
    edtRieReplyEnd->setGeometry(b.ReplyEnd);
    lblRieCommand->setGeometry(b.CommandLabel);
    edtRieCommand->setGeometry(b.Command);
    lblRieValidate->setGeometry(b.ValidateLabel);
    edtRieValidate->setGeometry(b.Validate);
    lblRieValBuilder->setGeometry(b.ValBuilderLabel);
    edtRieValStart->setGeometry(b.ValStart);
    edtRieValLen->setGeometry(b.ValLen);
    cmbRieValFormat->setGeometry(b.ValFormat);
    edtRieValMult->setGeometry(b.ValMult);
    edtRieValAdd->setGeometry(b.ValAdd);
    cmbRieValParam->setGeometry(b.ValParam);
    btnRieComposeValue->setGeometry(b.ComposeValue);
    lblRieValues->setGeometry(b.ValuesLabel);
    memoRieValues->setGeometry(b.Values);
    lblRieFlags->setGeometry(b.FlagsLabel);
    memoRieFlags->setGeometry(b.Flags);
    btnRieReadFromIni->setGeometry(b.ReadFromIni);
    btnRieApplySection->setGeometry(b.ApplySection);
    lblRieEditorTitle->setGeometry(b.EditorTitle);
    lblRieLineInfo->setGeometry(b.LineInfo);
    memoRieSource->setGeometry(b.Source);
    lblRieDiagHeader->setGeometry(b.DiagHeader);
    gridRieDiagnostics->setGeometry(b.Diagnostics);

    lblRieFooterStatus->setGeometry(L::FooterStatus(recRieFooter->width()));
    btnRieClose->setGeometry(recRieFooter->width() - 16 - 100, 8, 100, 30);
}

void TRigIniEditorForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    ::Theme::Manager::ApplyDarkTitleBar(this, AIsDark);
    const TThemePalette pal = GetThemePalette(AIsDark);
    const auto hex = [](TAlphaColor C) { return ColorHex(C); };
    setPalette(::Theme::Manager::ToQPalette(pal));
    setAutoFillBackground(true);
    recRieBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recRieFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    for (View::TShapePanel* card : {recRieToolbar, pnlRieCatalogCard, pnlRieGuideCard, pnlRieEditorCard})
        card->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));

    const auto label = [&](QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold) {
        ALabel->setFont(::Theme::Manager::UiFont(ASize, ABold));
        ALabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(hex(AColor)));
    };
    label(lblRieTitle, pal.TitleText, 15, true);
    label(lblRieSubtitle, pal.SubtitleText, 10.8, false);
    for (QLabel* l : {lblRieSelectRig, lblRieTemplate, lblRieRigName, lblRieBackups})
        label(l, pal.SecondaryText, 10.8, true);
    for (QLabel* l : {lblRieCatalogTitle, lblRieBuilderTitle, lblRieEditorTitle})
        label(l, pal.AccentText, 10.5, true);
    label(lblRieCmdHeader, pal.PrimaryText, 11.8, true);
    label(lblRieAllowedKeys, pal.MutedText, 10, false);
    for (QLabel* l : {lblRieSecName, lblRieReplyLen, lblRieReplyEnd, lblRieCommand, lblRieValidate})
        label(l, pal.SecondaryText, 10.5, true);
    label(lblRieValBuilder, pal.MutedText, 10, true);
    label(lblRieValues, pal.SecondaryText, 10, true);
    label(lblRieFlags, pal.SecondaryText, 10, true);
    label(lblRieLineInfo, pal.MutedText, 10.2, true);
    label(lblRieDiagHeader, pal.AccentText, 10.2, true);
    label(lblRieFooterStatus, pal.SecondaryText, 10.8, false);

    for (QComboBox* c : {cmbRieRigList, cmbRieTemplate, cmbRieBackups, cmbRieGroupFilter, cmbRieValFormat, cmbRieValParam})
        ::Theme::Manager::ApplyModernComboStyle(c, AIsDark);
    ::Theme::Manager::ApplyModernEditStyle(edtRieRigName, AIsDark, 11.2, true);
    ::Theme::Manager::ApplyModernEditStyle(edtRieSecName, AIsDark, 11, true);
    ::Theme::Manager::ApplyModernEditStyle(edtRieCommand, AIsDark, 11, true);
    for (QLineEdit* e : {edtRieCmdSearch, edtRieReplyLen, edtRieReplyEnd, edtRieValidate, edtRieValStart, edtRieValLen,
                         edtRieValMult, edtRieValAdd})
        ::Theme::Manager::ApplyModernEditStyle(e, AIsDark, 10.8, false);
    ::Theme::Manager::ApplyModernMemoStyle(memoRieExplanation, AIsDark, 10.8);
    ::Theme::Manager::ApplyModernMemoStyle(memoRieValues, AIsDark, 10.8);
    ::Theme::Manager::ApplyModernMemoStyle(memoRieFlags, AIsDark, 10.8);
    ::Theme::Manager::ApplyModernMemoStyle(memoRieSource, AIsDark, 11.5);
    memoRieValues->setFont(::Theme::Manager::MonoFont(10.8));
    memoRieFlags->setFont(::Theme::Manager::MonoFont(10.8));
    memoRieSource->setFont(::Theme::Manager::MonoFont(11.5));

    const auto buttonStyle = [&](QPushButton* AButton, const QString& AFill, const QString& ABorder, const QString& AHover,
                                 const QString& AHoverBorder, const QString& ADown, const QString& ADownBorder,
                                 const QString& AText) {
        AButton->setFont(::Theme::Manager::UiFont(11, true));
        AButton->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; color: %7; "
                           "padding: 0 6px; }"
                           "QPushButton:hover { background: %3; border-color: %4; }"
                           "QPushButton:pressed { background: %5; border-color: %6; }"
                           "QPushButton:disabled { background: %8; border-color: %9; color: %10; }")
                .arg(AFill, ABorder, AHover, AHoverBorder, ADown, ADownBorder, AText, hex(pal.DisabledFill),
                     hex(pal.DisabledBorder))
                .arg(hex(pal.DisabledText)));
    };
    for (QPushButton* b : {btnRieHelp, btnRieLoadRig, btnRieOpenFile, btnRieNewRig, btnRieRestoreBackup, btnRieOpenBackupsDir,
                           btnRieUseAsciiEx, btnRieUseBinaryEx, btnRieComposeValue, btnRieReadFromIni, btnRieClose})
        buttonStyle(b, hex(pal.SecondaryButtonFill), hex(pal.SecondaryButtonBorder), hex(pal.SecondaryButtonHover),
                    hex(pal.SecondaryButtonHoverBorder), hex(pal.SecondaryButtonDown), hex(pal.SecondaryButtonHoverBorder),
                    hex(pal.SecondaryButtonText));
    for (QPushButton* b : {btnRieSaveRig, btnRieApplySection})
        buttonStyle(b, hex(pal.PrimaryButtonFill), hex(pal.PrimaryButtonFill), hex(pal.PrimaryButtonHover),
                    hex(pal.PrimaryButtonHover), hex(pal.PrimaryButtonDown), hex(pal.PrimaryButtonDown),
                    hex(pal.PrimaryButtonText));
    // Check Syntax is teal in both themes.
    buttonStyle(btnRieCheckSyntax, AIsDark ? QStringLiteral("#0F766E") : QStringLiteral("#0D9488"),
                AIsDark ? QStringLiteral("#2DD4BF") : QStringLiteral("#0F766E"),
                AIsDark ? QStringLiteral("#0D9488") : QStringLiteral("#14B8A6"),
                AIsDark ? QStringLiteral("#2DD4BF") : QStringLiteral("#0F766E"), QStringLiteral("#115E59"),
                AIsDark ? QStringLiteral("#2DD4BF") : QStringLiteral("#0F766E"), QStringLiteral("#FFFFFF"));

    for (QTableWidget* g : {gridRieCommands, gridRieDiagnostics}) {
        const int rowHeight = g == gridRieCommands ? 25 : 24;
        g->verticalHeader()->setDefaultSectionSize(rowHeight);
        g->horizontalHeader()->setFixedHeight(rowHeight + 3);
        g->setFont(::Theme::Manager::UiFont(10.5));
        g->horizontalHeader()->setFont(::Theme::Manager::UiFont(10.2, true));
        g->setAlternatingRowColors(true);
        g->setShowGrid(true);
        g->setFrameShape(QFrame::NoFrame);
        g->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; alternate-background-color: %2; color: %3; gridline-color: %4; "
                           "border: none; selection-background-color: %5; selection-color: %6; }"
                           "QHeaderView::section { background: %2; color: %7; border: none; border-right: 1px solid %4; "
                           "border-bottom: 1px solid %4; padding: 0 4px; }"
                           "QTableWidget::item:selected { background: %5; color: %6; }")
                .arg(hex(pal.CardBackground), hex(pal.SubtleSurface), hex(pal.PrimaryText), hex(pal.DividerLine),
                     hex(pal.SelectionFill), hex(pal.SelectionText), hex(pal.SecondaryText)));
    }

    // The guide shows its row again with the row's own example, and the grids
    // take the theme's colours.
    if (FHasSelectedSpec)
        ShowSpecGuide(FSelectedSpec, false);
    RunValidation(false);
}

} // namespace View::RigIniEditor
