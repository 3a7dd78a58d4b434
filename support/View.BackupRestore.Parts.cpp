/*
 * Builds the two parts of the backup window: an action card with options and buttons, and a
 * splitter body with an archives grid above a history grid. Each part creates its widgets, then
 * connects them to functions in its Handlers; the backup work itself is left to those handlers.
 * Data comes in through setters. SetArchives and SetHistory only store it, so a Refill or
 * RefillHistory must follow before the grids show it. Layout positions widgets by object name, and
 * ApplyTheme sets fonts and colours. Row colours are chosen while a grid is filled, so a theme
 * change needs a refill afterwards.
 */
#include "View.BackupRestore.Parts.h"

#include "Model.BackupRestoreWindow.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace View::BackupRestore {
using View::ToolWindow::NewButton;
using View::ToolWindow::TButtonKeys;

using namespace Model::BackupRestoreWindow;
using Model::Backup::FormatByteSize;
using Model::Backup::TBackupArchiveStatus;
using Model::Backup::TBackupOperationKind;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;

namespace {

QString Hex(TAlphaColor AColor)
{
    return Model::Theme::ColorToHtmlHex(AColor);
}

QColor Color(TAlphaColor AColor)
{
    return ::Theme::Manager::ToQColor(AColor);
}

// The object name matters: Place finds widgets by it, so it has to equal the key the layout
// functions return.
QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    // QLabel otherwise guesses the format, and text that looks like markup would be rendered
    // instead of shown letter for letter.
    l->setTextFormat(Qt::PlainText);
    l->setText(AText);
    return l;
}

// A section header: shrinks a little, then ends in "…", rather than being cut mid-letter.
QLabel* NewHeader(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* l = new View::TElidedLabel(AParent, 1.5);
    l->setObjectName(QString::fromLatin1(AName));
    l->setText(AText);
    return l;
}

QCheckBox* NewCheck(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(QString::fromLatin1(AName));
    return c;
}

// Starts with no rows and one column per header. The fill methods set the row count and must
// supply as many texts per row as there are headers here.
QTableWidget* NewGrid(QWidget* AParent, const char* AName, const QStringList& AHeaders)
{
    auto* g = new QTableWidget(0, int(AHeaders.size()), AParent);
    g->setObjectName(QString::fromLatin1(AName));
    g->setHorizontalHeaderLabels(AHeaders);
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setWordWrap(false);
    // Layout sets each column's width itself; a stretched last section would override the width
    // given to the last column.
    g->horizontalHeader()->setStretchLastSection(false);
    g->horizontalHeader()->setHighlightSections(false);
    return g;
}

// The flags leave out ItemIsEditable, so a cell stays read-only whatever edit triggers the grid
// has.
QTableWidgetItem* Cell(const QString& AText)
{
    auto* item = new QTableWidgetItem(AText);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// Moves the direct children of AParent whose object names are keys of the map. A name without a
// widget is skipped silently, so a misspelt name shows up as a widget that stays where it was.
// Deeper descendants are not searched, which is why each header strip is placed by its own call.
void Place(const std::map<QString, QRect>& ARects, QWidget* AParent)
{
    for (const auto& [name, rect] : ARects)
        if (QWidget* w = AParent->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly))
            w->setGeometry(rect);
}

// Compares absolute paths without regard to case, so a relative and an absolute spelling of one
// file match. An empty A matches nothing, which lets the caller pass "no wanted path" without
// selecting a row by accident.
bool SamePath(const QString& A, const QString& B)
{
    return !A.isEmpty() && QFileInfo(A).absoluteFilePath().compare(QFileInfo(B).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

// The size and weight go through the font and the style sheet carries only the colour. The
// transparent background lets the panel behind the label show through.
void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(::Theme::Manager::UiFont(ASize, ABold));
    ALabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Hex(AColor)));
}

QSplitter* NewSplitter(QWidget* AParent)
{
    auto* s = new QSplitter(Qt::Vertical, AParent);
    s->setObjectName(QStringLiteral("splitterBkpBody"));
    s->setHandleWidth(8);
    // A drag to the edge stops at a card's minimum size instead of hiding the card altogether.
    s->setChildrenCollapsible(false);
    return s;
}

// A card of the body: a rounded panel with a square header strip.
View::TShapePanel* NewCard(QWidget* AParent, const char* ACard, const char* AHeader, View::TShapePanel*& AHeaderPanel)
{
    // The header strip is made as a child of the card and handed back through AHeaderPanel,
    // because the caller puts the title and the buttons into the strip and not into the card.
    auto* card = new View::TShapePanel(QString::fromLatin1(ACard), View::TShapePanel::TShape::Card, AParent);
    card->SetCornerRadius(10);
    AHeaderPanel = new View::TShapePanel(QString::fromLatin1(AHeader), View::TShapePanel::TShape::Square, card);
    AHeaderPanel->SetCornerRadius(0);
    return card;
}

} // namespace

// Writes the font and a complete style sheet for one button, replacing the previous sheet, so it
// can be called again on each theme change. A kind that is neither Primary nor Danger gets the
// secondary colours. The disabled colours are the same for all kinds.
void StyleButton(QPushButton* AButton, TButtonKind AKind, const TThemePalette& P, double ASize)
{
    // The six colours share one type and are filled by position, so the compiler cannot notice two
    // swapped values. Keep the lists below in this member order.
    struct
    {
        TAlphaColor Fill, Border, Hover, HoverBorder, Down, Text;
    } c{};
    if (AKind == TButtonKind::Primary)
        c = {P.PrimaryButtonFill, P.PrimaryButtonFill, P.PrimaryButtonHover, P.PrimaryButtonHover, P.PrimaryButtonDown,
             P.PrimaryButtonText};
    else if (AKind == TButtonKind::Danger)
        c = {P.DangerButtonFill, P.DangerButtonBorder, P.DangerButtonHover, P.DangerButtonText, P.DangerButtonDown,
             P.DangerButtonText};
    else
        c = {P.SecondaryButtonFill,        P.SecondaryButtonBorder, P.SecondaryButtonHover,
             P.SecondaryButtonHoverBorder, P.SecondaryButtonDown,   P.SecondaryButtonText};
    AButton->setFont(::Theme::Manager::UiFont(ASize, true));
    // The arguments follow the numbers: %1 to %6 are the members of c in order, %7 to %9 the
    // disabled fill, border and text. The border colour %4 serves both hover and pressed.
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; color: %6; padding: 0 4px; }"
                       "QPushButton:hover { background: %3; border-color: %4; }"
                       "QPushButton:pressed { background: %5; border-color: %4; }"
                       "QPushButton:disabled { background: %7; border-color: %8; color: %9; }")
            .arg(Hex(c.Fill), Hex(c.Border), Hex(c.Hover), Hex(c.HoverBorder), Hex(c.Down), Hex(c.Text), Hex(P.DisabledFill),
                 Hex(P.DisabledBorder), Hex(P.DisabledText)));
}

// ---- card 1

TBackupActionCardPart::TBackupActionCardPart(QWidget* AParent) : FHolder(new QWidget(AParent))
{
    // Build has to run before Wire, which connects the widgets that Build creates.
    Build();
    // One style object serves all three check boxes. QWidget::setStyle takes no ownership, so this
    // object must live as long as the boxes use it.
    FCheckStyle = new ::TConfigCheckStyle(FHolder);
    Wire();
}

void TBackupActionCardPart::Build()
{
    // The card gets 148 pixels; the other 16 are the layout's margins, 10 above and 6 below.
    // Change the margins and this sum together.
    FHolder->setFixedHeight(148 + 16);
    auto* holderLayout = new QVBoxLayout(FHolder);
    holderLayout->setContentsMargins(12, 10, 12, 6);
    recBkpActionCard = new View::TShapePanel(QStringLiteral("recBkpActionCard"), View::TShapePanel::TShape::Card, FHolder);
    recBkpActionCard->SetCornerRadius(10);
    holderLayout->addWidget(recBkpActionCard);
    QWidget* card = recBkpActionCard;
    lblBkpActionHdr = NewHeader(card, "lblBkpActionHdr", QStringLiteral("1. CREATE, EXPORT OR IMPORT CROSS-PLATFORM BACKUP (.ZIP)"));
    lblBkpDataDir = NewLabel(card, "lblBkpDataDir", QString());
    lblBkpDataDir->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblBkpNote = NewLabel(card, "lblBkpNote", QStringLiteral("Backup Label / Note (Optional)"));
    edtBkpNote = new QLineEdit(card);
    edtBkpNote->setObjectName(QStringLiteral("edtBkpNote"));
    edtBkpNote->setPlaceholderText(QStringLiteral("e.g. Pre-Field Day, Clean Config..."));
    chkBkpIncludeAudio = NewCheck(card, "chkBkpIncludeAudio", QStringLiteral("Include WAV Audio Recordings in .zip"));
    chkBkpIncludeAudio->setChecked(true);
    chkBkpAutoOnExit = NewCheck(card, "chkBkpAutoOnExit", QStringLiteral("Automatically back up user data on exit"));
    chkBkpAutoPurge = NewCheck(card, "chkBkpAutoPurge", QStringLiteral("Auto-purge backups older than:"));
    cmbBkpPurgeDays = new QComboBox(card);
    cmbBkpPurgeDays->setObjectName(QStringLiteral("cmbBkpPurgeDays"));
    cmbBkpPurgeDays->addItems(PresetTexts());
    // The list and the edit both start from 30 days, so they agree until ShowSettings brings the
    // stored values.
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(30));
    // The popup may be wider than the closed box, so its entries stay readable when the box is
    // narrow.
    cmbBkpPurgeDays->view()->setMinimumWidth(140);
    edtBkpPurgeDays = new QLineEdit(QStringLiteral("30"), card);
    edtBkpPurgeDays->setObjectName(QStringLiteral("edtBkpPurgeDays"));
    edtBkpPurgeDays->setPlaceholderText(QStringLiteral("Days"));
    lblBkpPurgeDaysUnit = NewLabel(card, "lblBkpPurgeDaysUnit", QStringLiteral("days"));
    btnBkpPurgeNow =
        NewButton(card, QStringLiteral("btnBkpPurgeNow"), QStringLiteral("Purge Older Now"), TButtonKeys::TabOnly);
    btnBkpCreateNow =
        NewButton(card, QStringLiteral("btnBkpCreateNow"), QStringLiteral("Create Backup Now"), TButtonKeys::TabOnly);
    btnBkpExportZip =
        NewButton(card, QStringLiteral("btnBkpExportZip"), QStringLiteral("Export .zip..."), TButtonKeys::TabOnly);
    btnBkpImportZip =
        NewButton(card, QStringLiteral("btnBkpImportZip"), QStringLiteral("Import .zip..."), TButtonKeys::TabOnly);
    btnBkpOpenBackupsDir =
        NewButton(card, QStringLiteral("btnBkpOpenBackupsDir"), QStringLiteral("Backups Dir"), TButtonKeys::TabOnly);
    btnBkpOpenDataDir =
        NewButton(card, QStringLiteral("btnBkpOpenDataDir"), QStringLiteral("AppData Dir"), TButtonKeys::TabOnly);
}

// A handler that was not set is skipped; calling an empty std::function would throw
// std::bad_function_call.
void TBackupActionCardPart::Raise(const std::function<void()>& AHandler) const
{
    if (AHandler)
        AHandler();
}

void TBackupActionCardPart::Wire()
{
    // Captures a pointer to the member of THandlers, not the function itself, so the handler is
    // looked up at the click and the owner may fill Handlers after construction. The lambdas hold
    // this: the part must stay at its address for as long as FHolder's buttons can be clicked.
    const auto on = [this](QPushButton* AButton, std::function<void()> THandlers::*AHandler) {
        QObject::connect(AButton, &QPushButton::clicked, FHolder, [this, AHandler] { Raise(Handlers.*AHandler); });
    };
    on(btnBkpCreateNow, &THandlers::CreateNow);
    on(btnBkpExportZip, &THandlers::ExportZip);
    on(btnBkpImportZip, &THandlers::ImportZip);
    on(btnBkpPurgeNow, &THandlers::PurgeNow);
    on(btnBkpOpenBackupsDir, &THandlers::OpenBackupsDir);
    on(btnBkpOpenDataDir, &THandlers::OpenDataDir);
    // The clicked signal comes from the user, not from setChecked, so showing settings does not
    // report them back as changes. FUpdating guards the same rule a second time.
    QObject::connect(chkBkpIncludeAudio, &QCheckBox::clicked, FHolder, [this] {
        if (!FUpdating)
            Raise(Handlers.IncludeAudioClicked);
    });
    // Like the button helper, but passes on the box's state, which has already changed when
    // clicked arrives. Raise takes no argument, so the test for an empty handler is repeated here.
    const auto option = [this](QCheckBox* ABox, std::function<void(bool)> THandlers::*AHandler) {
        QObject::connect(ABox, &QCheckBox::clicked, FHolder, [this, ABox, AHandler] {
            if (!FUpdating && Handlers.*AHandler)
                (Handlers.*AHandler)(ABox->isChecked());
        });
    };
    option(chkBkpAutoOnExit, &THandlers::AutoOnExitClicked);
    option(chkBkpAutoPurge, &THandlers::AutoPurgeClicked);
    // The signal activated is sent for a user's choice, not for setCurrentIndex. An index at or
    // beyond KPresetCount has no entry in KPresetDays, so picking it leaves the typed number alone
    // and calls no handler.
    QObject::connect(cmbBkpPurgeDays, &QComboBox::activated, FHolder, [this](int AIndex) {
        if (FUpdating || AIndex < 0 || AIndex >= KPresetCount)
            return;
        FUpdating = true;
        edtBkpPurgeDays->setText(QString::number(KPresetDays[AIndex]));
        FUpdating = false;
        // Raised after the edit holds the new number, because the handler gets no argument and
        // PurgeDays reads the edit.
        Raise(Handlers.PresetPicked);
    });
    // Follows the typing with the preset list but reports nothing yet. Half-typed or unusable text
    // leaves the list as it is: "" and "abc" fail to parse, while "0" and "40000" fall outside 1
    // to 36500. Typing "30" syncs twice, first for 3 and then for 30.
    QObject::connect(edtBkpPurgeDays, &QLineEdit::textEdited, FHolder, [this](const QString& AText) {
        bool ok = false;
        const int v = AText.trimmed().toInt(&ok);
        if (ok && v >= 1 && v <= 36500)
            SyncPresetToDays(v);
    });
    // The number is reported once the edit is finished, so the handler does not run for each key.
    // The text may still be invalid here; PurgeDays passes it through ParsePurgeDays.
    QObject::connect(edtBkpPurgeDays, &QLineEdit::editingFinished, FHolder, [this] {
        if (!FUpdating)
            Raise(Handlers.DaysEdited);
    });
}

void TBackupActionCardPart::ShowSettings(const TWindowSettings& ASettings)
{
    // Restores the earlier value at the end instead of false, so a call made inside another update
    // does not lift the outer guard too early.
    const bool was = std::exchange(FUpdating, true);
    chkBkpIncludeAudio->setChecked(ASettings.IncludeAudio);
    chkBkpAutoOnExit->setChecked(ASettings.AutoOnExit);
    chkBkpAutoPurge->setChecked(ASettings.AutoPurge);
    edtBkpPurgeDays->setText(QString::number(ASettings.PurgeDays));
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(ASettings.PurgeDays));
    FUpdating = was;
}

// Writes these four fields and leaves the rest of ASettings as it was, so pass in the current
// settings, not a fresh object.
void TBackupActionCardPart::PutSettings(TWindowSettings& ASettings) const
{
    ASettings.IncludeAudio = IncludeAudio();
    ASettings.AutoOnExit = AutoOnExit();
    ASettings.AutoPurge = AutoPurge();
    ASettings.PurgeDays = PurgeDays();
}

bool TBackupActionCardPart::IncludeAudio() const { return chkBkpIncludeAudio->isChecked(); }
// A note made only of blanks comes back empty.
QString TBackupActionCardPart::Note() const { return edtBkpNote->text().trimmed(); }
void TBackupActionCardPart::ClearNote() { edtBkpNote->clear(); }
bool TBackupActionCardPart::AutoOnExit() const { return chkBkpAutoOnExit->isChecked(); }
// Calls no handler, since setChecked does not send clicked. The owner can therefore put the box
// back from within AutoOnExitClicked without a loop.
void TBackupActionCardPart::SetAutoOnExit(bool AValue) { chkBkpAutoOnExit->setChecked(AValue); }
bool TBackupActionCardPart::AutoPurge() const { return chkBkpAutoPurge->isChecked(); }
void TBackupActionCardPart::SetAutoPurge(bool AValue) { chkBkpAutoPurge->setChecked(AValue); }
// The edit is the one source of the day count. The preset list merely mirrors it, so code that
// changes the days must set the edit.
int TBackupActionCardPart::PurgeDays() const { return ParsePurgeDays(edtBkpPurgeDays->text()); }

void TBackupActionCardPart::ShowPurgeDays(int ADays)
{
    // Clamped once, before both widgets are set, so that the text and the preset cannot stand for
    // different numbers.
    const int days = ClampDays(ADays);
    const bool was = std::exchange(FUpdating, true);
    edtBkpPurgeDays->setText(QString::number(days));
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(days));
    FUpdating = was;
}

// Moves only the list. Setting the edit as well would disturb the text and cursor while the user
// is typing, which is when this is called.
void TBackupActionCardPart::SyncPresetToDays(int ADays)
{
    const bool was = std::exchange(FUpdating, true);
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(ADays));
    FUpdating = was;
}

// The text is made to fit the label's present width. Call this after Layout has placed the label,
// and again after a resize, because Layout does not refresh the text.
void TBackupActionCardPart::ShowDataFolder(const QString& APath)
{
    lblBkpDataDir->setText(DataFolderLabelText(APath, lblBkpDataDir->width()));
}

// The label's text doubles as the state: false until ShowDataFolder has produced some text.
bool TBackupActionCardPart::ShowsDataFolder() const
{
    return !lblBkpDataDir->text().isEmpty();
}

void TBackupActionCardPart::Layout()
{
    const int cw = recBkpActionCard->width();
    // At 400 pixels or less the widgets keep their last places. The header is measured in its
    // current font, with 2 pixels to spare, so run Layout again after ApplyTheme has changed the
    // font.
    if (cw > 400)
        Place(ActionCardLayout(cw, QFontMetrics(lblBkpActionHdr->font()).horizontalAdvance(lblBkpActionHdr->text()) + 2),
              recBkpActionCard);
}

void TBackupActionCardPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    const TThemePalette& pal = APalette;
    recBkpActionCard->SetColors(Color(pal.CardBackground), Color(pal.CardBorder));
    StyleLabel(lblBkpActionHdr, pal.AccentText, 10.5, true);
    StyleLabel(lblBkpDataDir, pal.MutedText, 10.2, true);
    StyleLabel(lblBkpNote, pal.SecondaryText, 10.5, true);
    StyleLabel(lblBkpPurgeDaysUnit, pal.SecondaryText, 10.8, true);
    FCheckStyle->SetTheme(AIsDark);
    for (QCheckBox* c : {chkBkpIncludeAudio, chkBkpAutoOnExit, chkBkpAutoPurge}) {
        // Each box gets the style once; later theme changes reach it through SetTheme on the
        // shared object, without setting the style anew.
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(::Theme::Manager::UiFont(11.2, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    ::Theme::Manager::ApplyModernEditStyle(edtBkpNote, AIsDark, 11.5, false);
    ::Theme::Manager::ApplyModernEditStyle(edtBkpPurgeDays, AIsDark, 11.5, true);
    ::Theme::Manager::ApplyModernComboStyle(cmbBkpPurgeDays, AIsDark);
    StyleButton(btnBkpCreateNow, TButtonKind::Primary, pal, 11.2);
    StyleButton(btnBkpPurgeNow, TButtonKind::Danger, pal, 11.2);
    for (QPushButton* b : {btnBkpExportZip, btnBkpImportZip, btnBkpOpenBackupsDir, btnBkpOpenDataDir})
        StyleButton(b, TButtonKind::Secondary, pal, 11.2);
}

// ---- cards 2 and 3

TBackupListsPart::TBackupListsPart(QWidget* AParent) : lytBkpBody(new QWidget(AParent))
{
    Build();
    Wire();
}

void TBackupListsPart::Build()
{
    lytBkpBody->setObjectName(QStringLiteral("lytBkpBody"));
    auto* bodyLayout = new QVBoxLayout(lytBkpBody);
    bodyLayout->setContentsMargins(12, 4, 12, 8);
    splitterBkpBody = NewSplitter(lytBkpBody);
    bodyLayout->addWidget(splitterBkpBody);

    pnlBkpArchivesCard = NewCard(splitterBkpBody, "pnlBkpArchivesCard", "recBkpArchivesHdr", recBkpArchivesHdr);
    lblBkpArchivesHdr = NewHeader(recBkpArchivesHdr, "lblBkpArchivesHdr", QStringLiteral("2. EXISTING BACKUPS (VERIFIED ON ACTIVATION)"));
    // The doubled ampersand shows as a single one. Alone, it would be taken as the mark of a
    // keyboard shortcut.
    btnBkpVerifyRefresh = NewButton(recBkpArchivesHdr, QStringLiteral("btnBkpVerifyRefresh"),
                                    QStringLiteral("Verify && Refresh"), TButtonKeys::TabOnly);
    btnBkpRestoreSelected = NewButton(recBkpArchivesHdr, QStringLiteral("btnBkpRestoreSelected"),
                                      QStringLiteral("Restore Selected"), TButtonKeys::TabOnly);
    btnBkpSaveCopyAs = NewButton(recBkpArchivesHdr, QStringLiteral("btnBkpSaveCopyAs"),
                                 QStringLiteral("Save Copy As..."), TButtonKeys::TabOnly);
    btnBkpDeleteSelected = NewButton(recBkpArchivesHdr, QStringLiteral("btnBkpDeleteSelected"),
                                     QStringLiteral("Delete"), TButtonKeys::TabOnly);
    // These seven headers, the texts array in FillArchivesGrid and its column numbers go together;
    // a new or moved column has to be changed in all of them and in the column widths.
    gridBkpArchives = NewGrid(pnlBkpArchivesCard, "gridBkpArchives",
                              {QStringLiteral("Created (UTC)"), QStringLiteral("Backup File (.zip)"), QStringLiteral("Status"),
                               QStringLiteral("Source OS"), QStringLiteral("Size"), QStringLiteral("Contents Summary"),
                               QStringLiteral("Label / Notes")});
    // Added first, so it is the upper pane. Layout relies on this order when it passes the two
    // heights to setSizes.
    splitterBkpBody->addWidget(pnlBkpArchivesCard);

    pnlBkpHistoryCard = NewCard(splitterBkpBody, "pnlBkpHistoryCard", "recBkpHistoryHdr", recBkpHistoryHdr);
    lblBkpHistoryHdr = NewHeader(recBkpHistoryHdr, "lblBkpHistoryHdr", QStringLiteral("3. BACKUP & RESTORE OPERATION HISTORY"));
    btnBkpClearHistory = NewButton(recBkpHistoryHdr, QStringLiteral("btnBkpClearHistory"),
                                   QStringLiteral("Clear History"), TButtonKeys::TabOnly);
    // Six columns, in the same order as the texts array in FillHistoryGrid.
    gridBkpHistory = NewGrid(pnlBkpHistoryCard, "gridBkpHistory",
                             {QStringLiteral("Timestamp (UTC)"), QStringLiteral("Operation"), QStringLiteral("Result"),
                              QStringLiteral("Archive File"), QStringLiteral("Size"), QStringLiteral("Summary / Details")});
    splitterBkpBody->addWidget(pnlBkpHistoryCard);
}

void TBackupListsPart::Wire()
{
    const auto on = [this](QPushButton* AButton, std::function<void()> THandlers::*AHandler) {
        QObject::connect(AButton, &QPushButton::clicked, lytBkpBody, [this, AHandler] {
            if (Handlers.*AHandler)
                (Handlers.*AHandler)();
        });
    };
    on(btnBkpVerifyRefresh, &THandlers::VerifyRefresh);
    on(btnBkpRestoreSelected, &THandlers::RestoreSelected);
    on(btnBkpSaveCopyAs, &THandlers::SaveCopyAs);
    on(btnBkpDeleteSelected, &THandlers::DeleteSelected);
    on(btnBkpClearHistory, &THandlers::ClearHistory);
    QObject::connect(gridBkpArchives, &QTableWidget::cellClicked, lytBkpBody, [this](int ARow, int) { SelectRow(ARow); });
    QObject::connect(gridBkpArchives, &QTableWidget::cellDoubleClicked, lytBkpBody, [this](int ARow, int) {
        // Selects first, because RestoreRow gets no row and its receiver has to go by the
        // selection. A row with an invalid archive is selected but not offered for restoring.
        SelectRow(ARow);
        if (ARow >= 0 && ARow < int(FArchives.size()) && FArchives[std::size_t(ARow)].IsValid && Handlers.RestoreRow)
            Handlers.RestoreRow();
    });
    QObject::connect(splitterBkpBody, &QSplitter::splitterMoved, lytBkpBody, [this] { OnSplitterMoved(); });
}

// Leaves the grid and the remembered path untouched. Until Refill runs, grid rows and FArchives
// may not correspond; the remembered path then lets the same archive be found again in the new
// list, even at another row.
void TBackupListsPart::SetArchives(std::vector<TBackupArchiveInfo> AArchives, int AValidCount, int ACorruptCount)
{
    FArchives = std::move(AArchives);
    FValidCount = AValidCount;
    FCorruptCount = ACorruptCount;
}

void TBackupListsPart::SetHistory(std::vector<TBackupHistoryEntry> AHistory)
{
    FHistory = std::move(AHistory);
}

// An empty AWantedPath means "keep the present selection". The buttons come last, since their
// state depends on the path that FillArchivesGrid settles on.
void TBackupListsPart::Refill(const QString& AWantedPath)
{
    FillArchivesGrid(AWantedPath.isEmpty() ? FSelectedFilePath : AWantedPath);
    FillHistoryGrid();
    UpdateButtons();
}

// Leaves the archives grid alone, so its selection and scroll position survive a new history
// entry.
void TBackupListsPart::RefillHistory()
{
    FillHistoryGrid();
    UpdateButtons();
}

void TBackupListsPart::FillArchivesGrid(const QString& AWantedPath)
{
    std::int64_t total = 0;
    // A negative size counts as zero: sizes of 100, -1 and 50 add up to 150, not 149.
    for (const TBackupArchiveInfo& a : FArchives)
        total += std::max<std::int64_t>(a.FileSizeBytes, 0);
    lblBkpArchivesHdr->setText(QStringLiteral("2. EXISTING BACKUPS (%1 VERIFIED  |  %2)").arg(FValidCount).arg(FormatByteSize(total)));
    // clearContents removes the cells but keeps the column headers, which clear would drop as
    // well.
    gridBkpArchives->clearContents();
    gridBkpArchives->setRowCount(int(FArchives.size()));
    // The first row is the fallback when the wanted path is not in the list, for instance after
    // that archive was deleted; -1 stands for an empty list.
    int selected = FArchives.empty() ? -1 : 0;
    for (int r = 0; r < int(FArchives.size()); ++r) {
        const TBackupArchiveInfo& a = FArchives[std::size_t(r)];
        if (SamePath(AWantedPath, a.FilePath))
            selected = r;
        const QString texts[] = {a.GetCreatedUtcText(), a.FileName, a.GetStatusBadgeText(), a.SourcePlatform,
                                 a.GetSizeText(), a.GetSummaryText(), LabelColumnText(a)};
        const Model::Theme::TAlertRowColors alert = Model::Theme::GetAlertRowColors(FIsDark, false, r % 2 == 1);
        for (int c = 0; c < 7; ++c) {
            QTableWidgetItem* item = Cell(texts[c]);
            QFont f = item->font();
            if (c == 1 || c == 2)
                f.setBold(true);
            item->setFont(f);
            if (c == 2)
                item->setTextAlignment(Qt::AlignCenter);
            if (c == 4 && a.IsValid)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // An invalid archive has all its cells in the alert colours, and this branch comes
            // first so that no status colour replaces them.
            if (!a.IsValid) {
                item->setBackground(Color(alert.Row.Fill));
                item->setForeground(Color(alert.Row.Text));
            } else if (c == 2) {
                const bool d = FIsDark;
                // Lighter shades serve the dark theme and darker ones the light theme. A valid
                // archive whose status is neither of the two named here gets the amber pair.
                const char* colour = a.Status == TBackupArchiveStatus::basValid         ? (d ? "#4ADE80" : "#15803D")
                                     : a.Status == TBackupArchiveStatus::basValidNoAudio ? (d ? "#38BDF8" : "#0369A1")
                                                                                          : (d ? "#FBBF24" : "#B45309");
                item->setForeground(QColor(QString::fromLatin1(colour)));
            }
            gridBkpArchives->setItem(r, c, item);
        }
    }
    // Remembers what is really selected, not what was asked for, so a vanished path does not
    // linger. With no archives it becomes empty.
    FSelectedFilePath = selected >= 0 ? FArchives[std::size_t(selected)].FilePath : QString();
    // Selecting from code sends no cellClicked, so SelectRow is not entered from here.
    if (selected >= 0)
        gridBkpArchives->selectRow(selected);
}

void TBackupListsPart::FillHistoryGrid()
{
    lblBkpHistoryHdr->setText(QStringLiteral("3. BACKUP & RESTORE OPERATION HISTORY (%1)").arg(FHistory.size()));
    gridBkpHistory->clearContents();
    gridBkpHistory->setRowCount(int(FHistory.size()));
    for (int r = 0; r < int(FHistory.size()); ++r) {
        const TBackupHistoryEntry& e = FHistory[std::size_t(r)];
        const QString texts[] = {e.GetTimestampUtcText(), e.GetOperationText(), e.GetResultText(),
                                 e.ArchiveFileName,        e.GetSizeText(),      e.Details};
        const Model::Theme::TAlertRowColors alert = Model::Theme::GetAlertRowColors(FIsDark, false, r % 2 == 1);
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem* item = Cell(texts[c]);
            if (c == 1 || c == 2) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setTextAlignment(Qt::AlignCenter);
            }
            if (c == 4 && e.Success)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A failed operation has its whole row in alert colours. In a successful one, only the
            // result and certain operation names are coloured.
            if (!e.Success) {
                item->setBackground(Color(alert.Row.Fill));
                item->setForeground(Color(alert.Row.Text));
            } else if (c == 2) {
                item->setForeground(QColor(QString::fromLatin1(FIsDark ? "#4ADE80" : "#15803D")));
            } else if (c == 1) {
                // Stays null for the kinds not listed, whose cell then keeps the grid's ordinary
                // text colour.
                const char* colour = nullptr;
                if (e.Operation == TBackupOperationKind::bokRestore)
                    colour = FIsDark ? "#60A5FA" : "#1D4ED8";
                else if (e.Operation == TBackupOperationKind::bokSafetyBackup)
                    colour = FIsDark ? "#FBBF24" : "#B45309";
                else if (e.Operation == TBackupOperationKind::bokPurge)
                    colour = FIsDark ? "#FB923C" : "#C2410C";
                if (colour)
                    item->setForeground(QColor(QString::fromLatin1(colour)));
            }
            gridBkpHistory->setItem(r, c, item);
        }
    }
}

// Returns -1 only when there are no archives; otherwise the index is valid for FArchives. The
// remembered path decides first, then the grid's current row, then row 0. So with three archives,
// an unknown path and no current row, the result is 0.
int TBackupListsPart::SelectedIndex() const
{
    if (FArchives.empty())
        return -1;
    for (int i = 0; i < int(FArchives.size()); ++i)
        if (FArchives[std::size_t(i)].FilePath.compare(FSelectedFilePath, Qt::CaseInsensitive) == 0)
            return i;
    const int row = gridBkpArchives->currentRow();
    return row >= 0 && row < int(FArchives.size()) ? row : 0;
}

void TBackupListsPart::SelectRow(int ARow)
{
    // A row outside the list changes nothing, neither the remembered path nor the buttons.
    if (ARow < 0 || ARow >= int(FArchives.size()))
        return;
    FSelectedFilePath = FArchives[std::size_t(ARow)].FilePath;
    gridBkpArchives->selectRow(ARow);
    UpdateButtons();
}

void TBackupListsPart::UpdateButtons()
{
    const int i = SelectedIndex();
    // Restoring needs a valid archive, while a damaged one can still be copied or deleted. The
    // test i >= 0 must come first, as it guards the index.
    btnBkpRestoreSelected->setEnabled(i >= 0 && FArchives[std::size_t(i)].IsValid);
    btnBkpSaveCopyAs->setEnabled(i >= 0);
    btnBkpDeleteSelected->setEnabled(i >= 0);
    btnBkpClearHistory->setEnabled(!FHistory.empty());
}

void TBackupListsPart::OnSplitterMoved()
{
    const int body = splitterBkpBody->height();
    // Layout ignores the ratio at this height too, so the last good ratio is kept for when the
    // window grows again.
    if (body <= 220)
        return;
    // Turns the dragged height into a share of the body, so later resizes keep the proportion. A
    // card of 300 in a body of 600 gives 0.5 before clamping. Layout then applies the clamped
    // value, which can move the handle back from where it was dragged.
    FSplitRatio = ClampSplitRatio(double(pnlBkpArchivesCard->height()) / double(body));
    Layout();
}

void TBackupListsPart::Layout()
{
    const int bh = splitterBkpBody->height();
    if (lytBkpBody->width() > 300 && bh > 220) {
        const int top = ArchivesCardHeight(bh - splitterBkpBody->handleWidth(), FSplitRatio);
        // OnSplitterMoved calls Layout, so signals are blocked while the sizes are set to keep the
        // two from calling each other.
        splitterBkpBody->blockSignals(true);
        // The handle's 8 pixels are taken off before sharing: with a body of 508 and an upper card
        // of 300, the lower one gets 508 - 8 - 300 = 200. The card sizes read below depend on this
        // step having been done.
        splitterBkpBody->setSizes({top, bh - splitterBkpBody->handleWidth() - top});
        splitterBkpBody->blockSignals(false);
    }
    const int aw = pnlBkpArchivesCard->width();
    recBkpArchivesHdr->setGeometry(1, 1, aw - 2, 38);
    if (aw > 420)
        Place(ArchivesHeaderLayout(aw - 2), recBkpArchivesHdr);
    // The grid starts below the header strip and leaves 8 pixels at the sides and bottom: 52 is 44
    // above plus 8 below, so a card of 300 holds a grid of 248. The lower bound of 0 avoids a
    // negative height in a very small card.
    gridBkpArchives->setGeometry(8, 44, aw - 16, std::max(0, pnlBkpArchivesCard->height() - 52));
    const int hw = pnlBkpHistoryCard->width();
    recBkpHistoryHdr->setGeometry(1, 1, hw - 2, 36);
    if (hw > 320)
        Place(HistoryHeaderLayout(hw - 2), recBkpHistoryHdr);
    // The same scheme with a strip 2 pixels lower in height: 42 above plus 8 below makes 50.
    gridBkpHistory->setGeometry(8, 42, hw - 16, std::max(0, pnlBkpHistoryCard->height() - 50));
    // The body the cards stand in, inside the margins of lytBkpBody.
    const int bodyWidth = splitterBkpBody->width();
    const std::vector<int> ac = ArchiveColumnWidths(bodyWidth);
    for (int c = 0; c < int(ac.size()); ++c)
        gridBkpArchives->setColumnWidth(c, ac[std::size_t(c)]);
    const std::vector<int> hc = HistoryColumnWidths(bodyWidth);
    for (int c = 0; c < int(hc.size()); ++c)
        gridBkpHistory->setColumnWidth(c, hc[std::size_t(c)]);
}

void TBackupListsPart::ApplyTheme(const TThemePalette& APalette, bool AIsDark)
{
    const TThemePalette& pal = APalette;
    // Kept for the fill methods, which pick the row colours from it. Rows already in the grids
    // keep their old colours until the next refill.
    FIsDark = AIsDark;
    for (View::TShapePanel* c : {pnlBkpArchivesCard, pnlBkpHistoryCard})
        c->SetColors(Color(pal.CardBackground), Color(pal.CardBorder));
    for (View::TShapePanel* h : {recBkpArchivesHdr, recBkpHistoryHdr})
        h->SetColors(Color(pal.SubtleSurface), Color(pal.DividerLine));
    for (QLabel* l : {lblBkpArchivesHdr, lblBkpHistoryHdr})
        StyleLabel(l, pal.AccentText, 10.5, true);
    StyleButton(btnBkpRestoreSelected, TButtonKind::Primary, pal, 11.2);
    StyleButton(btnBkpDeleteSelected, TButtonKind::Danger, pal, 11.2);
    for (QPushButton* b : {btnBkpVerifyRefresh, btnBkpSaveCopyAs, btnBkpClearHistory})
        StyleButton(b, TButtonKind::Secondary, pal, 11.2);
    for (QTableWidget* g : {gridBkpArchives, gridBkpHistory}) {
        g->verticalHeader()->setDefaultSectionSize(26);
        g->horizontalHeader()->setFixedHeight(28);
        g->setFont(::Theme::Manager::UiFont(11));
        g->horizontalHeader()->setFont(::Theme::Manager::UiFont(10.5, true));
        g->setShowGrid(true);
        g->setFrameShape(QFrame::NoFrame);
        // The numbers are positions in the argument list, and several are used more than once: %3
        // draws the grid lines and the header's borders, %4 and %5 the selection. Insert a new
        // colour at the end to keep the others in place.
        g->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; color: %2; gridline-color: %3; border: none; "
                           "selection-background-color: %4; selection-color: %5; }"
                           "QHeaderView { background: %6; border: none; }"
                           "QHeaderView::section { background: %6; color: %7; border: none; border-right: 1px solid %3; "
                           "border-bottom: 1px solid %3; padding: 0 4px; }"
                           "QTableWidget::item:selected { background: %4; color: %5; }"
                           "QTableWidget::item:focus { border: 1px solid %8; }")
                .arg(Hex(pal.CardBackground), Hex(pal.PrimaryText), Hex(pal.DividerLine), Hex(pal.SelectionFill),
                     Hex(pal.SelectionText), Hex(pal.SubtleSurface), Hex(pal.SecondaryText), Hex(pal.PrimaryButtonFill)));
    }
    // At rest the handle has the window's background colour and looks like a gap between the
    // cards; it stands out when hovered or dragged.
    splitterBkpBody->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; } QSplitter::handle:hover { background: %2; }"
                                                  "QSplitter::handle:pressed { background: %3; }")
                                       .arg(Hex(pal.WindowBackground), Hex(pal.SubtleSurface), Hex(pal.PrimaryButtonFill)));
}

} // namespace View::BackupRestore
