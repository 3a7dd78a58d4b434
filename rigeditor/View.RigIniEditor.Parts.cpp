/*
 * Creates and drives the widgets of the rig-definition editor, split into a toolbar, a command
 * catalogue, a command guide, a section builder and the INI source with its diagnostics. A part
 * makes its widgets in its constructor, passes user actions on through optional callbacks in
 * Handlers, and is filled from outside by calls such as ShowRigs, Refresh, ShowSpec, ShowFields
 * and ShowReport. Widgets on a card have no Qt layout, so Layout must run to place them and
 * ApplyTheme to give them fonts and colours. The rig backups and filtered commands are kept beside
 * their lists, so a row number can be turned back into its entry until the next fill. Some colours
 * are written into the filled content itself, so a theme change needs a refill as well as
 * ApplyTheme.
 */
#include "View.RigIniEditor.Parts.h"

#include "Theme.Manager.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

namespace View::RigIniEditor {
using View::ToolWindow::NewButton;
using View::ToolWindow::TButtonKeys;

namespace {

using ::Theme::Manager::ToQColor;
using ::Theme::Manager::UiFont;
using namespace Model::Theme;
namespace L = Model::RigIniEditorLayout;

// Used only while the guide text is put together; ShowSpec turns it into LF before the memo gets
// the text.
const QString kCrLf = QStringLiteral("\r\n");
// Entry 0 of the parameter combo, meaning that the value line carries no parameter. Code that
// looks for a real parameter therefore starts at index 1 or tests for an index above 0.
const QString kWriteSection = QStringLiteral("(Write Section)");

// Gives "#RRGGBB" in capitals for use in style sheets and rich text. The alpha part is dropped, so
// a translucent palette colour comes out opaque.
QString ColorHex(TAlphaColor AColor)
{
    return ToQColor(AColor).name(QColor::HexRgb).toUpper();
}

// Returns the ending for any count but 1, zero included: "0 Errors", "1 Error", "2 Errors".
QString Plural(int ACount, const char* APlural)
{
    return ACount == 1 ? QString() : QString::fromLatin1(APlural);
}

// A rich label gets its text through RigIniCaption, so "&&" shows as one "&" and markup characters
// are escaped. A plain label takes the text as it is. Later setText calls on a rich label have to
// escape for themselves.
QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText, bool ARich)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(ARich ? Qt::RichText : Qt::PlainText);
    l->setText(ARich ? RigIniCaption(AText) : AText);
    return l;
}

QLineEdit* NewEdit(QWidget* AParent, const char* AName, const QString& APrompt)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(QString::fromLatin1(AName));
    e->setPlaceholderText(APrompt);
    return e;
}

// Not editable, so the current text is one of the items, or empty at index -1.
QComboBox* NewCombo(QWidget* AParent, const char* AName)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(QString::fromLatin1(AName));
    c->setEditable(false);
    return c;
}

// Wrapping and the horizontal scroll bar exclude each other: a wrapped memo has no need to scroll
// sideways, an unwrapped one shows the bar permanently so the text area keeps its height.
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

// Starts with no rows. AWidths holds one width per column from the left, but the width of column
// AStretch has no lasting effect, as that column takes whatever the others leave.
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
    // Has to name an existing column; with the catalogue's widths 86, 142 and 38 and stretch
    // column 1, the middle column grows and shrinks with the grid.
    g->horizontalHeader()->setSectionResizeMode(AStretch, QHeaderView::Stretch);
    return g;
}

// The returned item has no owner until setItem hands it to a grid, which then deletes it on
// clearContents or when the cell is replaced.
QTableWidgetItem* Cell(const QString& AText)
{
    auto* item = new QTableWidgetItem(AText);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

View::TShapePanel* NewCard(const char* AName, QWidget* AParent)
{
    auto* card = new View::TShapePanel(QString::fromLatin1(AName), View::TShapePanel::TShape::Card, AParent);
    card->SetCornerRadius(10);
    return card;
}

// The lighter shade is for the dark theme. The number is read as RGB without alpha, so the colour
// is opaque; ErrorColor and WarnColor work the same way.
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

// A button's fill, border and text in its three states.
struct TButtonLook
{
    // The looks are filled by position, so changing this order silently swaps colours in every
    // brace list that builds one. The strings go into the style sheet unchanged and must be valid
    // colour names.
    QString Fill, Border, Hover, HoverBorder, Down, DownBorder, Text;
};

// The hover and pressed rules set no text colour, so the text keeps the one from the base rule.
// The disabled rule stands last because, among rules of equal weight, the later one wins.
void StyleButtonAs(QPushButton* AButton, const TThemePalette& APalette, const TButtonLook& ALook)
{
    AButton->setFont(UiFont(11, true));
    // The first arg call fills %1 to %9 in one pass, and the second fills the lowest marker left,
    // %10. The inserted colours contain no percent sign, so the second pass cannot mistake them
    // for a marker.
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; color: %7; "
                       "padding: 0 6px; }"
                       "QPushButton:hover { background: %3; border-color: %4; }"
                       "QPushButton:pressed { background: %5; border-color: %6; }"
                       "QPushButton:disabled { background: %8; border-color: %9; color: %10; }")
            .arg(ALook.Fill, ALook.Border, ALook.Hover, ALook.HoverBorder, ALook.Down, ALook.DownBorder, ALook.Text,
                 ColorHex(APalette.DisabledFill), ColorHex(APalette.DisabledBorder))
            .arg(ColorHex(APalette.DisabledText)));
}

// The header is three pixels taller than a row: 25 gives 28 for the catalogue, 24 gives 27 for the
// diagnostics.
void StyleGrid(QTableWidget* AGrid, int ARowHeight, const TThemePalette& APalette)
{
    const auto hex = [](TAlphaColor C) { return ColorHex(C); };
    // The vertical header is hidden by NewGrid but still decides the height of the rows.
    AGrid->verticalHeader()->setDefaultSectionSize(ARowHeight);
    AGrid->horizontalHeader()->setFixedHeight(ARowHeight + 3);
    AGrid->setFont(UiFont(10.5));
    AGrid->horizontalHeader()->setFont(UiFont(10.2, true));
    AGrid->setAlternatingRowColors(true);
    AGrid->setShowGrid(true);
    AGrid->setFrameShape(QFrame::NoFrame);
    // Markers %2, %4, %5 and %6 occur more than once and one argument fills each occurrence, so
    // the argument order must follow the numbers and not the places in the text.
    AGrid->setStyleSheet(
        QStringLiteral("QTableWidget { background: %1; alternate-background-color: %2; color: %3; gridline-color: %4; "
                       "border: none; selection-background-color: %5; selection-color: %6; }"
                       "QHeaderView::section { background: %2; color: %7; border: none; border-right: 1px solid %4; "
                       "border-bottom: 1px solid %4; padding: 0 4px; }"
                       "QTableWidget::item:selected { background: %5; color: %6; }")
            .arg(hex(APalette.CardBackground), hex(APalette.SubtleSurface), hex(APalette.PrimaryText),
                 hex(APalette.DividerLine), hex(APalette.SelectionFill), hex(APalette.SelectionText),
                 hex(APalette.SecondaryText)));
}

void StyleCard(View::TShapePanel* ACard, const TThemePalette& APalette)
{
    ACard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
}

// Keeps a reference to the handler, not a copy, and tests it at the moment of the click. The owner
// can thus assign the handler after the part is built, and an unset one is simply skipped. In
// return the std::function must stay at the same address for as long as the button can be clicked.
void Click(QPushButton* AButton, std::function<void()>& AHandler)
{
    // The button is also the context object, so the connection ends when the button is destroyed.
    QObject::connect(AButton, &QPushButton::clicked, AButton, [&AHandler] {
        if (AHandler)
            AHandler();
    });
}

} // namespace

// Turns a caption written with doubled ampersands into HTML for a rich label: "A && B" becomes "A
// &amp; B" and is shown as "A & B".
QString RigIniCaption(const QString& AText)
{
    QString t = AText;
    // Must come before the escaping, which would turn "&&" into "&amp;&amp;" and leave nothing to
    // match here.
    t.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return t.toHtmlEscaped();
}

// A primary button uses its fill as border colour too, so no separate edge shows. A secondary one
// has its own border, and keeps the hover border while pressed.
void StyleRigIniButton(QPushButton* AButton, const TThemePalette& APalette, bool APrimary)
{
    const auto hex = [](TAlphaColor C) { return ColorHex(C); };
    const TThemePalette& p = APalette;
    if (APrimary)
        StyleButtonAs(AButton, p,
                      {hex(p.PrimaryButtonFill), hex(p.PrimaryButtonFill), hex(p.PrimaryButtonHover),
                       hex(p.PrimaryButtonHover), hex(p.PrimaryButtonDown), hex(p.PrimaryButtonDown),
                       hex(p.PrimaryButtonText)});
    else
        StyleButtonAs(AButton, p,
                      {hex(p.SecondaryButtonFill), hex(p.SecondaryButtonBorder), hex(p.SecondaryButtonHover),
                       hex(p.SecondaryButtonHoverBorder), hex(p.SecondaryButtonDown), hex(p.SecondaryButtonHoverBorder),
                       hex(p.SecondaryButtonText)});
}

// The transparent background lets the card's colour show through the label.
void StyleRigIniLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    ALabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ColorHex(AColor)));
}

// ---- TRigIniToolbarPart ------------------------------------------------------------

TRigIniToolbarPart::TRigIniToolbarPart(QWidget* AParent, QVBoxLayout* ABody)
{
    auto* holder = new QWidget(AParent);
    // The height is fixed and only the width follows the window, which is why Layout needs nothing
    // but the card's width.
    holder->setFixedHeight(88);
    auto* box = new QVBoxLayout(holder);
    // The toolbar rows are placed in the full 88-pixel band.
    box->setContentsMargins(12, 0, 12, 0);
    recRieToolbar = NewCard("recRieToolbar", holder);
    box->addWidget(recRieToolbar);
    ABody->addWidget(holder);
    QWidget* tb = recRieToolbar;
    lblRieSelectRig = NewLabel(tb, "lblRieSelectRig", QStringLiteral("Installed Rig:"), false);
    cmbRieRigList = NewCombo(tb, "cmbRieRigList");
    btnRieLoadRig = NewButton(tb, QStringLiteral("btnRieLoadRig"), QStringLiteral("Load"), TButtonKeys::TabOnly);
    btnRieOpenFile =
        NewButton(tb, QStringLiteral("btnRieOpenFile"), QStringLiteral("Open File..."), TButtonKeys::TabOnly);
    lblRieTemplate = NewLabel(tb, "lblRieTemplate", QStringLiteral("New Template:"), false);
    cmbRieTemplate = NewCombo(tb, "cmbRieTemplate");
    btnRieNewRig = NewButton(tb, QStringLiteral("btnRieNewRig"), QStringLiteral("New Rig"), TButtonKeys::TabOnly);
    lblRieRigName = NewLabel(tb, "lblRieRigName", QStringLiteral("Rig Name:"), false);
    edtRieRigName = NewEdit(tb, "edtRieRigName", QStringLiteral("Rig model name (.ini)"));
    lblRieBackups = NewLabel(tb, "lblRieBackups", QStringLiteral("Backups:"), false);
    cmbRieBackups = NewCombo(tb, "cmbRieBackups");
    btnRieRestoreBackup =
        NewButton(tb, QStringLiteral("btnRieRestoreBackup"), QStringLiteral("Restore Ver"), TButtonKeys::TabOnly);
    btnRieOpenBackupsDir =
        NewButton(tb, QStringLiteral("btnRieOpenBackupsDir"), QStringLiteral("Backup Folder"), TButtonKeys::TabOnly);
    btnRieCheckSyntax =
        NewButton(tb, QStringLiteral("btnRieCheckSyntax"), QStringLiteral("Check Syntax"), TButtonKeys::TabOnly);
    btnRieSaveRig =
        NewButton(tb, QStringLiteral("btnRieSaveRig"), QStringLiteral("Save Rig .ini"), TButtonKeys::TabOnly);
    // Relies on the template kinds being consecutive. The items follow the enum order, so
    // TemplateIndex is the distance from ritKenwoodElecraftAscii.
    for (int k = ritKenwoodElecraftAscii; k <= ritBlank; ++k)
        cmbRieTemplate->addItem(RigIniTemplateTitle(TRigIniTemplateKind(k)));
    cmbRieTemplate->setCurrentIndex(0);
    // Comes after the widgets exist, since connecting needs valid pointers. The handlers are still
    // unset at this point and are looked up when a signal arrives.
    Wire();
}

// Joins the widgets to Handlers. The template and backup combos are not connected; their choice is
// read through TemplateIndex and ChosenBackup when it is needed.
void TRigIniToolbarPart::Wire()
{
    Click(btnRieLoadRig, Handlers.LoadRig);
    Click(btnRieOpenFile, Handlers.OpenFile);
    Click(btnRieNewRig, Handlers.NewRig);
    Click(btnRieRestoreBackup, Handlers.RestoreBackup);
    Click(btnRieOpenBackupsDir, Handlers.OpenBackupsDir);
    Click(btnRieCheckSyntax, Handlers.CheckSyntax);
    Click(btnRieSaveRig, Handlers.Save);
    // This signal also comes from changes made by code. While ShowRigs refills the list, RigChosen
    // can run several times, once with no rig chosen, so the handler has to cope with an empty
    // ChosenRig.
    QObject::connect(cmbRieRigList, &QComboBox::currentIndexChanged, cmbRieRigList, [this](int) {
        if (Handlers.RigChosen)
            Handlers.RigChosen();
    });
    // Also runs when SetRigName changes the text, not only on typing. Setting the same text again
    // raises no signal.
    QObject::connect(edtRieRigName, &QLineEdit::textChanged, edtRieRigName, [this] {
        if (Handlers.RigNameEdited)
            Handlers.RigNameEdited();
    });
}

// Places the controls in the card's own coordinates. The card must already have its current width,
// so this has to run again after each change of size.
void TRigIniToolbarPart::Layout()
{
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
}

void TRigIniToolbarPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    StyleCard(recRieToolbar, APalette);
    for (QLabel* l : {lblRieSelectRig, lblRieTemplate, lblRieRigName, lblRieBackups})
        StyleRigIniLabel(l, APalette.SecondaryText, 10.8, true);
    for (QComboBox* c : {cmbRieRigList, cmbRieTemplate, cmbRieBackups})
        ::Theme::Manager::ApplyModernComboStyle(c, AIsDark);
    ::Theme::Manager::ApplyModernEditStyle(edtRieRigName, AIsDark, 11.2, true);
    // Save is left out of this list because it is the toolbar's one primary button, and Check
    // Syntax because it has its own colours.
    for (QPushButton* b : {btnRieLoadRig, btnRieOpenFile, btnRieNewRig, btnRieRestoreBackup, btnRieOpenBackupsDir})
        StyleRigIniButton(b, APalette, false);
    StyleRigIniButton(btnRieSaveRig, APalette, true);
    // Check Syntax is teal in both themes.
    const QString edge = AIsDark ? QStringLiteral("#2DD4BF") : QStringLiteral("#0F766E");
    // The values follow the member order of TButtonLook: fill, border, hover, hover border, down,
    // down border, text. One edge colour serves the three borders, so only the fill changes with
    // the state.
    StyleButtonAs(btnRieCheckSyntax, APalette,
                  {AIsDark ? QStringLiteral("#0F766E") : QStringLiteral("#0D9488"), edge,
                   AIsDark ? QStringLiteral("#0D9488") : QStringLiteral("#14B8A6"), edge, QStringLiteral("#115E59"), edge,
                   QStringLiteral("#FFFFFF")});
}

QString TRigIniToolbarPart::RigName() const
{
    return edtRieRigName->text();
}

void TRigIniToolbarPart::SetRigName(const QString& AName)
{
    edtRieRigName->setText(AName);
}

int TRigIniToolbarPart::TemplateIndex() const
{
    return cmbRieTemplate->currentIndex();
}

// Replaces the rig list and chooses the preferred name, ignoring case and outer spaces. With
// "Alpha" and "Beta" and the preference " beta ", index 1 is chosen. Without a match the first rig
// is taken.
void TRigIniToolbarPart::ShowRigs(const QStringList& ANames, const QString& APreferred)
{
    cmbRieRigList->clear();
    cmbRieRigList->addItems(ANames);
    // Stays at -1 only for an empty list, which leaves the combo without a choice. If several
    // names match, the last one wins, as the loop runs on.
    int chosen = -1;
    for (int i = 0; i < ANames.size(); ++i)
        if (ANames[i].compare(APreferred.trimmed(), Qt::CaseInsensitive) == 0)
            chosen = i;
    if (chosen < 0 && !ANames.isEmpty())
        chosen = 0;
    cmbRieRigList->setCurrentIndex(chosen);
}

QStringList TRigIniToolbarPart::Rigs() const
{
    QStringList out;
    for (int i = 0; i < cmbRieRigList->count(); ++i)
        out << cmbRieRigList->itemText(i);
    return out;
}

// Empty when no rig is chosen, which is the case for an empty list.
QString TRigIniToolbarPart::ChosenRig() const
{
    const int index = cmbRieRigList->currentIndex();
    return index < 0 ? QString() : cmbRieRigList->itemText(index);
}

// Leaves the choice alone when no item matches. Unlike ShowRigs it does not trim the name. A real
// change of index raises RigChosen before this returns.
void TRigIniToolbarPart::ChooseRig(const QString& AName)
{
    for (int i = 0; i < cmbRieRigList->count(); ++i)
        if (cmbRieRigList->itemText(i).compare(AName, Qt::CaseInsensitive) == 0)
            cmbRieRigList->setCurrentIndex(i);
}

// Fills the backup combo so that its row i belongs to FBackups[i]; the order given by the caller
// is kept. ChosenBackup relies on this match, so the list and the combo must be changed together.
void TRigIniToolbarPart::ShowBackups(const std::vector<TRigIniBackupEntry>& ABackups, const QString& ARigName)
{
    FBackups = ABackups;
    cmbRieBackups->clear();
    for (const TRigIniBackupEntry& e : FBackups)
        cmbRieBackups->addItem(e.DisplayLabel());
    // This row is only a message and has no entry in FBackups. It gets index 0 like a real backup,
    // so the index alone does not tell whether there is something to restore.
    if (FBackups.empty())
        cmbRieBackups->addItem(QStringLiteral("No versioned backups yet for \"%1\"")
                                   .arg(ARigName.isEmpty() ? QStringLiteral("New Rig") : ARigName));
    cmbRieBackups->setCurrentIndex(0);
    btnRieRestoreBackup->setEnabled(!FBackups.empty());
}

// Returns false and leaves AEntry untouched when nothing can be restored, including when the combo
// shows only its message row. On success the caller gets a copy that outlives the next
// ShowBackups.
bool TRigIniToolbarPart::ChosenBackup(TRigIniBackupEntry& AEntry) const
{
    const int index = cmbRieBackups->currentIndex();
    if (FBackups.empty() || index < 0 || index >= int(FBackups.size()))
        return false;
    AEntry = FBackups[size_t(index)];
    return true;
}

// ---- TRigIniCataloguePart ----------------------------------------------------------

TRigIniCataloguePart::TRigIniCataloguePart(QWidget* ABody) : FAllSpecs(GetOmniRigCommandSpecs())
{
    pnlRieCatalogCard = NewCard("pnlRieCatalogCard", ABody);
    QWidget* cc = pnlRieCatalogCard;
    lblRieCatalogTitle = NewLabel(cc, "lblRieCatalogTitle", QStringLiteral("COMMANDS && FORMATS BY GROUP"), true);
    cmbRieGroupFilter = NewCombo(cc, "cmbRieGroupFilter");
    edtRieCmdSearch = NewEdit(cc, "edtRieCmdSearch", QStringLiteral("Filter commands (pmFreqA, Split, vfBcd...)"));
    // The middle column stretches; its 142 is only the starting width.
    gridRieCommands = NewGrid(cc, "gridRieCommands",
                              {QStringLiteral("Group"), QStringLiteral("Command / Format"), QStringLiteral("INI")},
                              {86, 142, 38}, 1);
    // Takes index 0, so the group titles start at index 1. Refresh depends on this offset.
    cmbRieGroupFilter->addItem(QStringLiteral("All Command Groups (32 Commands + 11 Formats)"));
    for (int g = rcgInit; g <= rcgFormatGuide; ++g)
        cmbRieGroupFilter->addItem(OmniRigCmdGroupTitle(TOmniRigCmdGroup(g)));
    cmbRieGroupFilter->setCurrentIndex(0);
    const auto filter = [this] {
        if (Handlers.FilterChanged)
            Handlers.FilterChanged();
    };
    // The same callback serves the group combo and the search field. It only reports the change;
    // the owner is expected to answer with Refresh, which needs data this part does not hold.
    QObject::connect(cmbRieGroupFilter, &QComboBox::currentIndexChanged, cmbRieGroupFilter, filter);
    QObject::connect(edtRieCmdSearch, &QLineEdit::textChanged, edtRieCmdSearch, filter);
    QObject::connect(gridRieCommands, &QTableWidget::cellClicked, gridRieCommands, [this](int ARow, int) {
        if (Handlers.Clicked)
            Handlers.Clicked(ARow, false);
    });
    // The first click of a double click has already raised cellClicked, so the handler sees the
    // row with false before it sees it with true.
    QObject::connect(gridRieCommands, &QTableWidget::cellDoubleClicked, gridRieCommands, [this](int ARow, int) {
        if (Handlers.Clicked)
            Handlers.Clicked(ARow, true);
    });
}

// Rebuilds the grid from FAllSpecs through the group and search filters. ADefined is asked once
// for each command shown and decides its "YES" mark. ASelectedKey is matched without regard to
// case so the selection survives a change of filter.
void TRigIniCataloguePart::Refresh(const std::function<bool(const TOmniRigCommandSpec&)>& ADefined,
                                   const QString& ASelectedKey, bool AIsDark)
{
    const int filterIndex = cmbRieGroupFilter->currentIndex();
    const bool grouped = filterIndex >= 1;
    // Index 1 stands for group 0 and index 8 for group 7, so the group enum must start at 0 and
    // follow the order of the combo. For index 0 the clamp gives 0 as well, but then grouped is
    // false and the value is not used.
    const int group = std::clamp(filterIndex - 1, 0, 7);
    const QString search = edtRieCmdSearch->text().trimmed().toLower();
    FFilteredSpecs.clear();
    for (const TOmniRigCommandSpec& s : FAllSpecs) {
        if (grouped && s.Group != group)
            continue;
        // The search text is already in lower case, so the fields are lowered to match. A hit in
        // the key, the title or the summary is enough, and an empty search lets everything
        // through.
        if (!search.isEmpty() && !s.SectionKey.toLower().contains(search) && !s.DisplayTitle.toLower().contains(search) &&
            !s.Summary.toLower().contains(search))
            continue;
        FFilteredSpecs.push_back(s);
    }
    // Painting is held back until the grid is complete, to avoid flicker; it must be switched on
    // again at the end, so an early return in between would leave the grid frozen.
    gridRieCommands->setUpdatesEnabled(false);
    gridRieCommands->clearContents();
    const QFont bold = UiFont(10.5, true);
    // Shows one message row when nothing matches. The row has to exist before its cells are set,
    // because setItem ignores a cell outside the grid.
    if (FFilteredSpecs.empty()) {
        gridRieCommands->setRowCount(1);
        gridRieCommands->setItem(0, 0, Cell(QStringLiteral("-")));
        gridRieCommands->setItem(0, 1, Cell(QStringLiteral("(No matching commands)")));
        gridRieCommands->setItem(0, 2, Cell(QString()));
    }
    // At least one row is kept, so the message row set above is not cut off again.
    gridRieCommands->setRowCount(std::max(1, int(FFilteredSpecs.size())));
    const TThemePalette pal = GetThemePalette(AIsDark);
    // The first row is the fallback when the selected key has been filtered out; -1 means only the
    // message row is there and nothing is selected.
    int select = FFilteredSpecs.empty() ? -1 : 0;
    for (int i = 0; i < int(FFilteredSpecs.size()); ++i) {
        const TOmniRigCommandSpec& s = FFilteredSpecs[size_t(i)];
        auto* group0 = Cell(OmniRigCmdGroupShortTitle(s.Group));
        group0->setForeground(ToQColor(pal.SecondaryText));
        gridRieCommands->setItem(i, 0, group0);
        // Value formats are not INI sections, so they are shown without the brackets that section
        // names get.
        auto* key = Cell(s.SectionKind == rskFormatRef ? s.SectionKey : u'[' + s.SectionKey + u']');
        key->setFont(bold);
        gridRieCommands->setItem(i, 1, key);
        const bool yes = ADefined(s);
        auto* ini = Cell(yes ? QStringLiteral("YES") : QString());
        ini->setTextAlignment(Qt::AlignCenter);
        if (yes) {
            ini->setFont(bold);
            ini->setForeground(YesColor(AIsDark));
        }
        gridRieCommands->setItem(i, 2, ini);
        if (!ASelectedKey.isEmpty() && s.SectionKey.compare(ASelectedKey, Qt::CaseInsensitive) == 0)
            select = i;
    }
    lblRieCatalogTitle->setText(RigIniCaption(QStringLiteral("COMMANDS && FORMATS (%1 shown)").arg(FFilteredSpecs.size())));
    // Selecting by code raises no cellClicked, so the Clicked handler does not run. The
    // highlighted row can therefore differ from the command the owner still has selected.
    if (select >= 0)
        gridRieCommands->selectRow(select);
    gridRieCommands->setUpdatesEnabled(true);
}

// Turns a grid row into its command through the list of the last Refresh. The message row fails
// here because that list is then empty. ASpec is a copy, so it stays valid after a refill.
bool TRigIniCataloguePart::SpecAt(int ARow, TOmniRigCommandSpec& ASpec) const
{
    if (ARow < 0 || ARow >= int(FFilteredSpecs.size()))
        return false;
    ASpec = FFilteredSpecs[size_t(ARow)];
    return true;
}

void TRigIniCataloguePart::Layout(const L::TBodyLayout& b)
{
    pnlRieCatalogCard->setGeometry(b.CatalogCard);
    lblRieCatalogTitle->setGeometry(b.CatalogTitle);
    cmbRieGroupFilter->setGeometry(b.GroupFilter);
    edtRieCmdSearch->setGeometry(b.CmdSearch);
    gridRieCommands->setGeometry(b.CommandsGrid);
}

void TRigIniCataloguePart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    StyleCard(pnlRieCatalogCard, APalette);
    StyleRigIniLabel(lblRieCatalogTitle, APalette.AccentText, 10.5, true);
    ::Theme::Manager::ApplyModernComboStyle(cmbRieGroupFilter, AIsDark);
    ::Theme::Manager::ApplyModernEditStyle(edtRieCmdSearch, AIsDark, 10.8, false);
    StyleGrid(gridRieCommands, 25, APalette);
}

// ---- TRigIniGuidePart --------------------------------------------------------------

TRigIniGuidePart::TRigIniGuidePart(QWidget* ABody)
{
    pnlRieGuideCard = NewCard("pnlRieGuideCard", ABody);
    QWidget* gc = pnlRieGuideCard;
    // This label and the next stay empty until the first ShowSpec.
    lblRieCmdHeader = NewLabel(gc, "lblRieCmdHeader", QString(), true);
    lblRieAllowedKeys = NewLabel(gc, "lblRieAllowedKeys", QString(), true);
    memoRieExplanation = NewMemo(gc, "memoRieExplanation", true, true);
    btnRieUseAsciiEx =
        NewButton(gc, QStringLiteral("btnRieUseAsciiEx"), QStringLiteral("Load ASCII Example"), TButtonKeys::TabOnly);
    btnRieUseBinaryEx = NewButton(gc, QStringLiteral("btnRieUseBinaryEx"), QStringLiteral("Load Hex / BCD Example"),
                                  TButtonKeys::TabOnly);
    lblRieBuilderTitle = NewLabel(gc, "lblRieBuilderTitle", QStringLiteral("GUIDED SECTION && VALUE BUILDER"), true);
    Click(btnRieUseAsciiEx, Handlers.UseAsciiExample);
    Click(btnRieUseBinaryEx, Handlers.UseBinaryExample);
}

// The builder part makes no card of its own but takes one as parent; its title label is already on
// this one.
QWidget* TRigIniGuidePart::Card() const
{
    return pnlRieGuideCard;
}

// Fills the header, the allowed keys and the explanation for one command. The header's colours are
// fixed in its HTML, so this has to run again with the new palette after a theme change.
void TRigIniGuidePart::ShowSpec(const TOmniRigCommandSpec& ASpec, const TThemePalette& APalette)
{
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
        // Sections other than init, status and format references are writes; they are told apart
        // by whether they carry a numeric value.
        kind = ASpec.IsNumericParam ? QStringLiteral("NUMERIC WRITE") : QStringLiteral("ACTION WRITE");
        break;
    }
    // The title is escaped because the label reads HTML. The four arguments go in with one call,
    // so a percent sign inside the title is not taken for a marker.
    lblRieCmdHeader->setText(QStringLiteral("<font color=\"%1\"><b>%2</b></font>&nbsp;&nbsp;<font color=\"%3\">[%4]</font>")
                                 .arg(ColorHex(APalette.PrimaryText), ASpec.DisplayTitle.toHtmlEscaped(),
                                      ColorHex(APalette.AccentText), kind));
    lblRieAllowedKeys->setText(QStringLiteral("Allowed: ") + ASpec.AllowedKeysSummary.toHtmlEscaped());
    // Puts purpose, usage and both examples into one text with a blank line between the blocks.
    // The spec texts go in unescaped, as the memo shows plain text.
    QString explanation = QStringLiteral("PURPOSE:") + kCrLf + ASpec.Summary + kCrLf + kCrLf +
                          QStringLiteral("HOW TO USE:") + kCrLf + ASpec.HowToUse + kCrLf + kCrLf +
                          QStringLiteral("ASCII CAT EXAMPLE (Kenwood / Elecraft / Yaesu NewCAT):") + kCrLf +
                          ASpec.AsciiExample + kCrLf + kCrLf +
                          QStringLiteral("HEX / BCD CAT EXAMPLE (Icom CI-V / Legacy Yaesu):") + kCrLf + ASpec.BinaryExample;
    // The memo keeps its lines apart by LF.
    explanation.replace(kCrLf, QStringLiteral("\n"));
    memoRieExplanation->setPlainText(explanation);
}

void TRigIniGuidePart::Layout(const L::TBodyLayout& b)
{
    pnlRieGuideCard->setGeometry(b.GuideCard);
    lblRieCmdHeader->setGeometry(b.CmdHeader);
    lblRieAllowedKeys->setGeometry(b.AllowedKeys);
    memoRieExplanation->setGeometry(b.Explanation);
    btnRieUseAsciiEx->setGeometry(b.UseAsciiEx);
    btnRieUseBinaryEx->setGeometry(b.UseBinaryEx);
    lblRieBuilderTitle->setGeometry(b.BuilderTitle);
}

// The header's base colour matters only for text outside its font tags, as ShowSpec colours the
// title and the kind itself.
void TRigIniGuidePart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    StyleCard(pnlRieGuideCard, APalette);
    StyleRigIniLabel(lblRieBuilderTitle, APalette.AccentText, 10.5, true);
    StyleRigIniLabel(lblRieCmdHeader, APalette.PrimaryText, 11.8, true);
    StyleRigIniLabel(lblRieAllowedKeys, APalette.MutedText, 10, false);
    ::Theme::Manager::ApplyModernMemoStyle(memoRieExplanation, AIsDark, 10.8);
    for (QPushButton* b : {btnRieUseAsciiEx, btnRieUseBinaryEx})
        StyleRigIniButton(b, APalette, false);
}

// ---- TRigIniBuilderPart ------------------------------------------------------------

TRigIniBuilderPart::TRigIniBuilderPart(QWidget* ACard)
{
    // Has to come first: the lines below fill combos and edits that do not exist before it.
    Build(ACard);
    for (const TOmniRigFormatSpec& f : GetOmniRigFormatSpecs())
        cmbRieValFormat->addItem(f.FormatName);
    cmbRieValFormat->setCurrentIndex(0);
    // Must be the first item, since index 0 is read as "no parameter" throughout this part.
    cmbRieValParam->addItem(kWriteSection);
    cmbRieValParam->addItems(GetNumericRigParamNames());
    cmbRieValParam->setCurrentIndex(0);
    // Starting values for the value builder. For a write section with format F, "+Val" would give
    // "2|9|F|1|0" straight away.
    edtRieValStart->setText(QStringLiteral("2"));
    edtRieValLen->setText(QStringLiteral("9"));
    edtRieValMult->setText(QStringLiteral("1"));
    edtRieValAdd->setText(QStringLiteral("0"));
    // Handled inside the part, since composing needs only the builder's own fields. The other two
    // buttons touch the INI text and go to the owner.
    QObject::connect(btnRieComposeValue, &QPushButton::clicked, btnRieComposeValue, [this] { ComposeValue(); });
    Click(btnRieReadFromIni, Handlers.ReadFromIni);
    Click(btnRieApplySection, Handlers.ApplySection);
}

// Only creates the widgets, without choices or signals. The hints shown in empty fields are not
// values: ReadFields returns an empty string for such a field.
void TRigIniBuilderPart::Build(QWidget* gc)
{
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
    btnRieComposeValue =
        NewButton(gc, QStringLiteral("btnRieComposeValue"), QStringLiteral("+Val"), TButtonKeys::TabOnly);
    lblRieValues = NewLabel(gc, "lblRieValues",
                            QStringLiteral("Value Entry (1 line for Write [pm*], or multiple Value1..N lines for "
                                           "[STATUS*]):"),
                            false);
    // Without wrapping, one visible line is one entry, which is how ReadFields later splits the
    // text.
    memoRieValues = NewMemo(gc, "memoRieValues", false, false);
    lblRieFlags = NewLabel(gc, "lblRieFlags",
                           QStringLiteral("STATUS Flag1..N Entries (one per line: (Pattern)|pmParam or "
                                          "Mask|Flags|pmParam):"),
                           false);
    memoRieFlags = NewMemo(gc, "memoRieFlags", false, false);
    btnRieReadFromIni =
        NewButton(gc, QStringLiteral("btnRieReadFromIni"), QStringLiteral("Read from INI"), TButtonKeys::TabOnly);
    btnRieApplySection = NewButton(gc, QStringLiteral("btnRieApplySection"),
                                   QStringLiteral("Insert / Update Section in INI"), TButtonKeys::TabOnly);
}

// Overwrites the whole form, so a field missing from the section is cleared. The small value
// builder takes only the first value line; with no value lines it keeps what it showed before.
void TRigIniBuilderPart::ShowFields(const TRigIniSectionFields& AFields)
{
    edtRieSecName->setText(AFields.SectionName);
    edtRieCommand->setText(AFields.CommandStr);
    edtRieReplyLen->setText(AFields.ReplyLengthStr);
    edtRieReplyEnd->setText(AFields.ReplyEndStr);
    edtRieValidate->setText(AFields.ValidateStr);
    memoRieValues->setPlainText(AFields.ValueLines.join(u'\n'));
    memoRieFlags->setPlainText(AFields.FlagLines.join(u'\n'));
    if (!AFields.ValueLines.isEmpty())
        ParseValueLine(AFields.ValueLines.first());
}

// Collects the form into section fields without checking them. Texts are trimmed, and
// ADefaultSection stands in when the section name is empty.
TRigIniSectionFields TRigIniBuilderPart::ReadFields(const QString& ADefaultSection) const
{
    TRigIniSectionFields f;
    f.SectionName = edtRieSecName->text().trimmed();
    if (f.SectionName.isEmpty())
        f.SectionName = ADefaultSection;
    f.CommandStr = edtRieCommand->text().trimmed();
    f.ReplyLengthStr = edtRieReplyLen->text().trimmed();
    f.ReplyEndStr = edtRieReplyEnd->text().trimmed();
    f.ValidateStr = edtRieValidate->text().trimmed();
    // Makes clean entries from a memo: one per line, trimmed, blank lines dropped. A pasted INI
    // line loses its key, so "Value1 = 2|9|vfText|1|0" becomes "2|9|vfText|1|0".
    const auto lines = [](const QString& AText, const char* APrefix) {
        QStringList out;
        for (const QString& raw : AText.split(u'\n')) {
            QString l = raw.trimmed();
            // Needs both the prefix and an equals sign before it cuts, and cuts at the first one
            // only, so a later "=" in the entry survives. A bare "Value3=" becomes empty and is
            // dropped below.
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

QString TRigIniBuilderPart::SectionName() const
{
    return edtRieSecName->text().trimmed();
}

// Splits a line into start, length, format, multiplier, addend and an optional parameter, and puts
// them into the builder. It is the reverse of ComposeValue and does not change the value memo.
void TRigIniBuilderPart::ParseValueLine(const QString& AValueLine)
{
    const QStringList pieces = AValueLine.split(u'|');
    // A line with fewer than five pieces is ignored as a whole, so the builder is not left half
    // filled.
    if (pieces.size() < 5)
        return;
    edtRieValStart->setText(pieces[0].trimmed());
    edtRieValLen->setText(pieces[1].trimmed());
    edtRieValMult->setText(pieces[3].trimmed());
    edtRieValAdd->setText(pieces[4].trimmed());
    // Goes through SelectFormat, so an unknown format name leaves the previous format chosen while
    // the other fields change.
    SelectFormat(pieces[2].trimmed());
    // Five pieces are a write value without a parameter. "2|9|vfText|1|0" ends here, while
    // "2|9|vfText|1|0|pmFreqA" goes on to look up pmFreqA.
    if (pieces.size() < 6) {
        cmbRieValParam->setCurrentIndex(0);
        return;
    }
    // Index 0 is skipped because it is the "(Write Section)" entry and not a parameter name. If no
    // name matches, the earlier choice stays.
    for (int i = 1; i < cmbRieValParam->count(); ++i)
        if (cmbRieValParam->itemText(i).compare(pieces[5].trimmed(), Qt::CaseInsensitive) == 0) {
            cmbRieValParam->setCurrentIndex(i);
            break;
        }
}

// Joins the builder's fields into one value line. A write section holds a single value, so the
// memo is replaced; a section whose name starts with STATUS can hold many, so the line is added.
void TRigIniBuilderPart::ComposeValue()
{
    // Replaces a blank field by its default, so the line has no empty pieces. With all number
    // fields blank a write line becomes "0|4|F|1|0", F being the chosen format.
    const auto orDefault = [](const QString& AText, const char* ADefault) {
        const QString t = AText.trimmed();
        return t.isEmpty() ? QString::fromLatin1(ADefault) : t;
    };
    const QString start = orDefault(edtRieValStart->text(), "0");
    const QString len = orDefault(edtRieValLen->text(), "4");
    const QString format = cmbRieValFormat->currentIndex() >= 0 ? cmbRieValFormat->currentText() : QStringLiteral("vfText");
    const QString mult = orDefault(edtRieValMult->text(), "1");
    const QString add = orDefault(edtRieValAdd->text(), "0");
    if (!SectionName().startsWith(QLatin1String("STATUS"), Qt::CaseInsensitive)) {
        memoRieValues->setPlainText(QStringList{start, len, format, mult, add}.join(u'|'));
        return;
    }
    // A status value has to name the parameter it reports, so the "(Write Section)" entry or no
    // choice at all falls back to pmFreqA.
    const QString param = cmbRieValParam->currentIndex() <= 0 ? QStringLiteral("pmFreqA") : cmbRieValParam->currentText();
    const QString line = QStringList{start, len, format, mult, add, param}.join(u'|');
    // A memo with nothing but white space is replaced, as appending would keep its blank lines
    // above the first entry.
    if (memoRieValues->toPlainText().trimmed().isEmpty())
        memoRieValues->setPlainText(line);
    else
        memoRieValues->appendPlainText(line);
}

// Compares the whole name without regard to case. An unknown name changes nothing, so the combo
// does not lose its choice.
void TRigIniBuilderPart::SelectFormat(const QString& AFormat)
{
    const int i = cmbRieValFormat->findText(AFormat, Qt::MatchFixedString);
    if (i >= 0)
        cmbRieValFormat->setCurrentIndex(i);
}

// Switches the controls that only make sense for a status section. Their contents are not cleared
// when disabled: flag lines stay in the memo and ReadFields still returns them.
void TRigIniBuilderPart::SetStatusSection(bool AStatus)
{
    cmbRieValParam->setEnabled(AStatus);
    memoRieFlags->setEnabled(AStatus);
    // Leaving status mode puts the combo back to "(Write Section)". Entering it keeps a parameter
    // that is already chosen, for example by ParseValueLine, and sets pmFreqA only when there is
    // none. If that name were not in the list, the index would become -1, which ComposeValue also
    // reads as pmFreqA.
    if (!AStatus)
        cmbRieValParam->setCurrentIndex(0);
    else if (cmbRieValParam->currentIndex() <= 0)
        cmbRieValParam->setCurrentIndex(cmbRieValParam->findText(QStringLiteral("pmFreqA")));
}

// The rectangles are relative to the card the builder was given as parent, not to the window.
void TRigIniBuilderPart::Layout(const L::TBodyLayout& b)
{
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
}

void TRigIniBuilderPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    using namespace ::Theme::Manager;
    for (QLabel* l : {lblRieSecName, lblRieReplyLen, lblRieReplyEnd, lblRieCommand, lblRieValidate})
        StyleRigIniLabel(l, APalette.SecondaryText, 10.5, true);
    StyleRigIniLabel(lblRieValBuilder, APalette.MutedText, 10, true);
    StyleRigIniLabel(lblRieValues, APalette.SecondaryText, 10, true);
    StyleRigIniLabel(lblRieFlags, APalette.SecondaryText, 10, true);
    for (QComboBox* c : {cmbRieValFormat, cmbRieValParam})
        ApplyModernComboStyle(c, AIsDark);
    ApplyModernEditStyle(edtRieSecName, AIsDark, 11, true);
    ApplyModernEditStyle(edtRieCommand, AIsDark, 11, true);
    for (QLineEdit* e : {edtRieReplyLen, edtRieReplyEnd, edtRieValidate, edtRieValStart, edtRieValLen, edtRieValMult,
                         edtRieValAdd})
        ApplyModernEditStyle(e, AIsDark, 10.8, false);
    for (QPlainTextEdit* m : {memoRieValues, memoRieFlags}) {
        ApplyModernMemoStyle(m, AIsDark, 10.8);
        // Set after the shared memo style, so that a font chosen there does not replace the
        // fixed-pitch one. The entries are columns of short codes and are easier to compare this
        // way.
        m->setFont(MonoFont(10.8));
    }
    for (QPushButton* b : {btnRieComposeValue, btnRieReadFromIni})
        StyleRigIniButton(b, APalette, false);
    StyleRigIniButton(btnRieApplySection, APalette, true);
}

// ---- TRigIniSourcePart -------------------------------------------------------------

TRigIniSourcePart::TRigIniSourcePart(QWidget* ABody)
{
    pnlRieEditorCard = NewCard("pnlRieEditorCard", ABody);
    QWidget* ec = pnlRieEditorCard;
    lblRieEditorTitle = NewLabel(ec, "lblRieEditorTitle", QStringLiteral("LIVE OMNIRIG .INI SOURCE"), true);
    lblRieLineInfo = NewLabel(ec, "lblRieLineInfo", QStringLiteral("0 lines"), true);
    lblRieLineInfo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Editable and unwrapped, so a text block is one source line and block counts agree with the
    // line numbers of the diagnostics.
    memoRieSource = NewMemo(ec, "memoRieSource", false, false);
    lblRieDiagHeader = NewLabel(ec, "lblRieDiagHeader",
                                QStringLiteral("SYNTAX && RANGE DIAGNOSTICS (Click row to jump to line)"), true);
    gridRieDiagnostics = NewGrid(ec, "gridRieDiagnostics",
                                 {QStringLiteral("Type"), QStringLiteral("Line"), QStringLiteral("Section / Key"),
                                  QStringLiteral("Diagnostic & Fix Guidance")},
                                 {58, 46, 118, 200}, 3);
    // Gives an empty row until the first ShowReport fills the grid.
    gridRieDiagnostics->setRowCount(1);
    // Also raised by SetText, so Edited runs after loading a text as well as on typing. A handler
    // that calls SetText in turn would come back here.
    QObject::connect(memoRieSource, &QPlainTextEdit::textChanged, memoRieSource, [this] {
        if (Handlers.Edited)
            Handlers.Edited();
    });
    QObject::connect(gridRieDiagnostics, &QTableWidget::cellClicked, gridRieDiagnostics, [this](int ARow, int) {
        if (Handlers.DiagnosticClicked)
            Handlers.DiagnosticClicked(ARow);
    });
}

QString TRigIniSourcePart::Text() const
{
    return memoRieSource->toPlainText();
}

void TRigIniSourcePart::SetText(const QString& AText)
{
    // The memo keeps lines apart by LF; CR LF comes back on saving.
    QString t = AText;
    // The pair has to be replaced before the single CR. In the other order "a", CR, LF, "b" would
    // become two line feeds and gain an empty line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    // Drops the memo's undo history and raises textChanged.
    memoRieSource->setPlainText(t);
}

void TRigIniSourcePart::JumpToLine(int ALineNumber, bool AFocus)
{
    const int line = std::max(1, ALineNumber);
    const QString text = Text();
    int start = 0;
    for (int feeds = 0; feeds < line - 1; ++feeds) {
        // Each round moves past one line feed, so line n needs n - 1 of them. If the text ends
        // earlier, the cursor goes to the very end with an empty selection.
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
    // Offsets in the plain text can be used as cursor positions because a block break counts as
    // one character in both. The first call drops the old selection, the second extends from there
    // to the line's end.
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    memoRieSource->setTextCursor(c);
    memoRieSource->ensureCursorVisible();
    // Optional, so a caller can show the line while the keyboard stays with another widget.
    if (AFocus)
        memoRieSource->setFocus();
}

// The line count comes from the memo and the section count from the report, so the report should
// be of the text now shown. An empty memo still counts as 1 line.
void TRigIniSourcePart::ShowReport(const TRigIniValidationReport& AReport, bool AIsDark)
{
    lblRieLineInfo->setText(QStringLiteral("%1 lines  |  %2 active sections")
                                .arg(memoRieSource->blockCount())
                                .arg(AReport.ActiveCommandCount)
                                .toHtmlEscaped());
    FillDiagnostics(AReport, AIsDark);
}

// Row i shows entry i of the report, so the row passed to DiagnosticClicked indexes the same list.
// With no findings there is still one row, the "OK" row, which has no entry behind it; a click on
// it also reaches the handler.
void TRigIniSourcePart::FillDiagnostics(const TRigIniValidationReport& AReport, bool AIsDark)
{
    gridRieDiagnostics->setUpdatesEnabled(false);
    gridRieDiagnostics->clearContents();
    const QFont bold = UiFont(10.5, true);
    const auto& list = AReport.Diagnostics;
    // The row count is set in both branches before cells are filled. For an empty list the loop
    // further down does not run, so the "OK" row stays as it is.
    if (list.empty()) {
        gridRieDiagnostics->setRowCount(1);
        auto* ok = Cell(QStringLiteral("OK"));
        ok->setTextAlignment(Qt::AlignCenter);
        ok->setFont(bold);
        ok->setForeground(YesColor(AIsDark));
        gridRieDiagnostics->setItem(0, 0, ok);
        gridRieDiagnostics->setItem(0, 1, Cell(QStringLiteral("-")));
        gridRieDiagnostics->setItem(0, 2, Cell(QStringLiteral("All Sections")));
        gridRieDiagnostics->setItem(
            0, 3,
            Cell(QStringLiteral("0 syntax or range errors across %1 active command sections. Ready to save.")
                     .arg(AReport.ActiveCommandCount)));
    } else {
        gridRieDiagnostics->setRowCount(int(list.size()));
    }
    for (int i = 0; i < int(list.size()); ++i) {
        const TRigIniDiagnostic& d = list[size_t(i)];
        auto* type = Cell(d.SeverityLabel());
        type->setTextAlignment(Qt::AlignCenter);
        type->setFont(bold);
        // Anything that is not an error gets the warning colour.
        type->setForeground(d.Severity == risError ? ErrorColor(AIsDark) : WarnColor(AIsDark));
        gridRieDiagnostics->setItem(i, 0, type);
        auto* line = Cell(QString::number(d.LineNumber));
        line->setTextAlignment(Qt::AlignCenter);
        gridRieDiagnostics->setItem(i, 1, line);
        // A finding without a section is shown as "(Global)", even if it names a key. Section and
        // key give "[name] key", a section alone gives "[name]".
        QString where = QStringLiteral("(Global)");
        if (!d.SectionName.isEmpty() && !d.KeyName.isEmpty())
            where = QStringLiteral("[%1] %2").arg(d.SectionName, d.KeyName);
        else if (!d.SectionName.isEmpty())
            where = u'[' + d.SectionName + u']';
        gridRieDiagnostics->setItem(i, 2, Cell(where));
        // The suggestion shares the message's cell after an arrow, and the arrow is left out when
        // there is none.
        gridRieDiagnostics->setItem(
            i, 3, Cell(d.Suggestion.isEmpty() ? d.Message : d.Message + QStringLiteral("  ->  ") + d.Suggestion));
    }
    gridRieDiagnostics->setUpdatesEnabled(true);
    const int e = AReport.ErrorCount, w = AReport.WarningCount;
    // The endings are separate arguments, so one error and two warnings read "1 Error, 2
    // Warnings". The text passes through RigIniCaption because the label is rich.
    lblRieDiagHeader->setText(RigIniCaption(
        QStringLiteral("PRE-SAVE SYNTAX && RANGE CHECK  (%1 Error%2, %3 Warning%4 - click row to jump to line)")
            .arg(e)
            .arg(Plural(e, "s"))
            .arg(w)
            .arg(Plural(w, "s"))));
}

// Only moves the highlight. It raises no cellClicked, so DiagnosticClicked does not run and the
// source cursor stays where it is.
void TRigIniSourcePart::SelectDiagnostic(int ARow)
{
    gridRieDiagnostics->selectRow(ARow);
}

void TRigIniSourcePart::Layout(const L::TBodyLayout& b)
{
    pnlRieEditorCard->setGeometry(b.EditorCard);
    lblRieEditorTitle->setGeometry(b.EditorTitle);
    lblRieLineInfo->setGeometry(b.LineInfo);
    memoRieSource->setGeometry(b.Source);
    lblRieDiagHeader->setGeometry(b.DiagHeader);
    gridRieDiagnostics->setGeometry(b.Diagnostics);
}

// The "OK" mark and the severity colours are set on the cells by FillDiagnostics, so they change
// only with the next ShowReport.
void TRigIniSourcePart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    StyleCard(pnlRieEditorCard, APalette);
    StyleRigIniLabel(lblRieEditorTitle, APalette.AccentText, 10.5, true);
    StyleRigIniLabel(lblRieLineInfo, APalette.MutedText, 10.2, true);
    StyleRigIniLabel(lblRieDiagHeader, APalette.AccentText, 10.2, true);
    ::Theme::Manager::ApplyModernMemoStyle(memoRieSource, AIsDark, 11.5);
    // Follows the memo style for the same reason as in the builder: the fixed-pitch font has to be
    // the last one set.
    memoRieSource->setFont(::Theme::Manager::MonoFont(11.5));
    StyleGrid(gridRieDiagnostics, 24, APalette);
}

} // namespace View::RigIniEditor
