/*
 * Builds the preset editor, the preset list and the RepeaterBook import of a radio memory window.
 * The editor loads its fields from a rig snapshot or a stored preset and hands them back through
 * Read as raw texts and indexes; its tone fields are a helper that reports back through Links. The
 * three parts do not call each other: they report through Handlers, which the owner fills in and
 * uses to connect them. FUpdating flags keep the editor from reacting while code sets its fields.
 * Import results are saved to storage first, then announced to the owner.
 */
#include "View.RigMemory.Parts.h"

#include "Model.Numbers.h"
#include "Model.Text.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Tones.h"
#include "Storage.Config.h"
#include "Storage.RigMemory.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.RepeaterBookPrompt.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace View::RigMemory {

using namespace Model::RigControl;
using namespace Model::RigMemory;
using Model::Numbers::ClampLo;
using Model::Theme::ColorToHtmlHex;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
using View::ConfigWidgets::SetTextColor;
using View::ConfigWidgets::TRole;
using View::ToolWindow::NewButton;
using View::ToolWindow::StyleLabel;
using View::ToolWindow::TButtonKeys;

namespace {

// AButton in its role's look.
QPushButton* RoleButton(QPushButton* AButton, TRole ARole)
{
    View::ConfigWidgets::SetRole(AButton, ARole);
    return AButton;
}

// The preset's Id is stored under this role in each cell of its row, so a row on screen can be
// turned back into a preset whatever the sort order is.
constexpr int kIdRole = Qt::UserRole + 1;

// Draws the band and mode cells as chips and the bold and green cells of the
// list; everything else is drawn by the view.
class TMemoryCellDelegate : public QStyledItemDelegate
{
public:
    explicit TMemoryCellDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}
    // The view does not notice a change made here, so the caller has to repaint it, as
    // TMemoryListPart::ApplyTheme does with its viewport update.
    void SetTheme(bool AIsDark) { FIsDark = AIsDark; }

    // Runs for ordinary cells too, because QStyledItemDelegate::paint calls this virtual method
    // before it draws. The heavier font goes to the name and frequency columns, and to every
    // column of the selected row.
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        const TMemoryWindowColors own = GetMemoryWindowColors(FIsDark);
        const QString column = ColumnName(AIndex.column());
        const bool selected = AOption->state & QStyle::State_Selected;
        AOption->font =
            UiFont(11.5, selected || column == QLatin1String("name") || column == QLatin1String("freq_mhz"));
        // An active repeater cell turns bold and green. In a selected row it stays bold but keeps
        // the selection's text colour, so the green does not have to be readable on the selection
        // fill.
        if (column == QLatin1String("repeater") && IsActiveRepeaterCell(AOption->text)) {
            AOption->font.setBold(true);
            if (!selected)
                AOption->palette.setColor(QPalette::Text, ToQColor(own.Green));
        }
    }

    // Asks for chip colours by column name and cell text. Cells without them take the standard
    // path; for the others the background and the chip are drawn in two steps.
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const QString text = AIndex.data(Qt::DisplayRole).toString();
        const auto chip = Model::Theme::GetFacetChipColors(FIsDark, ColumnName(AIndex.column()), text);
        if (!chip) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        // The cell background as usual, then the chip in place of the text.
        QStyleOptionViewItem opt = AOption;
        // The option passed to paint does not yet hold the cell's text, font and colours, so a
        // copy is filled in here. Its text is then cleared, so that the style draws the background
        // and selection without writing the text beneath the chip.
        initStyleOption(&opt, AIndex);
        opt.text.clear();
        const QWidget* view = opt.widget;
        (view ? view->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, view);
        // A null rectangle leaves the cell with just its background. The painter has not been
        // saved yet at this point, so the early return needs no restore.
        const QRectF rect = ChipRect(QRectF(AOption.rect));
        if (rect.isNull())
            return;
        // The painter is shared with the cells drawn after this one, so the pen, brush, font and
        // antialiasing set below have to be undone by the restore at the end.
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, true);
        const double r = ChipRadius(rect);
        APainter->setPen(QPen(ToQColor(chip->Border), 1.0));
        APainter->setBrush(ToQColor(chip->Fill));
        // A 1 pixel pen is centred on its path, so the outline is moved in by half a pixel to keep
        // the border inside the chip. A chip from 0 to 40 gets a path from 0.5 to 39.5, which
        // paints exactly 0 to 40.
        APainter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        APainter->setPen(ToQColor(chip->Text));
        APainter->setFont(UiFont(10.5, true));
        APainter->drawText(rect, Qt::AlignCenter, text);
        APainter->restore();
    }

private:
    bool FIsDark = true;
};

// The object name given here and in the two helpers below matters for the editor:
// TMemoryEditorPart::Layout finds the controls it places by that name. Renaming one without
// changing its layout entry leaves the control unplaced.
QLineEdit* MakeEdit(const char* AName, const char* APrompt, QWidget* AParent)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(QLatin1String(AName));
    e->setPlaceholderText(QString::fromUtf8(APrompt));
    return e;
}

QComboBox* MakeCombo(const char* AName, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(QLatin1String(AName));
    return c;
}

QCheckBox* MakeCheck(const char* AName, const char* AText, QWidget* AParent)
{
    auto* c = new QCheckBox(QString::fromLatin1(AText), AParent);
    c->setObjectName(QLatin1String(AName));
    return c;
}

// Compares trimmed texts without regard to case, so " usb" selects "USB". An empty text, or one
// that is not in the list, leaves the current choice as it was.
void SelectComboText(QComboBox* ACombo, const QString& AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return;
    for (int i = 0; i < ACombo->count(); ++i) {
        if (ACombo->itemText(i).trimmed().compare(text, Qt::CaseInsensitive) == 0) {
            ACombo->setCurrentIndex(i);
            return;
        }
    }
}

void SelectNearestCtcss(QComboBox* ACombo, double AHz)
{
    if (ACombo->count() == 0)
        return;
    // A tone of 50 Hz or less counts as not set and 100.0 is looked up instead, so 0 selects the
    // same item as 100.0. The clamp keeps the index inside the list; with an empty combo its upper
    // bound would be -1, which is why that case returns earlier.
    ACombo->setCurrentIndex(ClampLo(CtcssToneIndex(AHz > 50 ? AHz : 100.0), 0, ACombo->count() - 1));
}

void StyleScrollBars(QAbstractScrollArea* AArea, const TThemePalette& APalette, const TMemoryWindowColors& AOwn)
{
    const QString sheet = Theme::Manager::SlimScrollBarStyleSheet(AOwn.ListFill, APalette.SecondaryButtonBorder);
    AArea->verticalScrollBar()->setStyleSheet(sheet);
    AArea->horizontalScrollBar()->setStyleSheet(sheet);
}

// The import button's caption and the fetch's context.
const QString KRepeaterBookCode = QStringLiteral("REPEATERBOOK");

} // namespace

// The padding rule is added to the sheet after StyleButton has run. Of two equal rules in a Qt
// style sheet the later one wins, so the order of these two calls matters.
void StyleMemoryButton(QPushButton* AButton, const TThemePalette& APalette)
{
    View::ConfigWidgets::StyleButton(AButton, APalette);
    AButton->setStyleSheet(AButton->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
}

// ---- TMemoryToneFields -------------------------------------------------------------

TMemoryToneFields::TMemoryToneFields(QWidget* ACard, const std::function<QLabel*(const char*, const char*)>& ALabel)
{
    // ALabel makes a caption on the card and records it with the editor, which styles it later. It
    // is called during construction and is not kept. The one caption stored here is the RX one,
    // because Configure changes its text with the tone mode.
    ALabel("lblMemDuplex", "Repeater Shift");
    cmbMemDuplex = MakeCombo("cmbMemDuplex", ACard);
    ALabel("lblMemRptOffset", "Offset (kHz)");
    edtMemRptOffset = MakeEdit("edtMemRptOffset", "600", ACard);
    ALabel("lblMemToneMode", "Tone / Squelch");
    cmbMemToneMode = MakeCombo("cmbMemToneMode", ACard);
    ALabel("lblMemCtcssTx", "TX CTCSS (Hz)");
    cmbMemCtcssTx = MakeCombo("cmbMemCtcssTx", ACard);
    lblMemCtcssRxDcs = ALabel("lblMemCtcssRxDcs", "RX Tone / DCS");
    cmbMemCtcssRxDcs = MakeCombo("cmbMemCtcssRxDcs", ACard);
    Wire();
}

// The order is the tab order: the editor inserts this list between its check boxes and the notes
// field.
QList<QWidget*> TMemoryToneFields::Controls() const
{
    return {cmbMemDuplex, edtMemRptOffset, cmbMemToneMode, cmbMemCtcssTx, cmbMemCtcssRxDcs};
}

// Has to run before the first Load, since an index can be set only on a filled combo. The
// Configure call fills the RX list and disables both tone combos, as tone mode off takes no tone
// choice; 100.0 Hz and DCS 23 NN become the remembered values.
void TMemoryToneFields::FillItems()
{
    FUpdating = true;
    cmbMemDuplex->addItems(DuplexItems());
    cmbMemToneMode->addItems(ToneModeItems());
    cmbMemCtcssTx->addItems(CtcssItems());
    cmbMemCtcssTx->setCurrentIndex(CtcssToneIndex(100.0));
    FUpdating = false;
    Configure(rtmOff, 100.0, 23, QStringLiteral("NN"));
}

// QComboBox emits activated for a user's choice and not for setCurrentIndex, so loading a preset
// does not run the handlers below. QLineEdit emits textChanged for setText as well, so the offset
// field needs the FUpdating check. The lambdas hold this object's address, so it must not move
// while the controls live.
void TMemoryToneFields::Wire()
{
    QObject::connect(edtMemRptOffset, &QLineEdit::textChanged, edtMemRptOffset, [this] {
        if (!FUpdating)
            Links.Changed();
    });
    QObject::connect(cmbMemDuplex, &QComboBox::activated, cmbMemDuplex, [this] { DuplexChosen(); });
    QObject::connect(cmbMemToneMode, &QComboBox::activated, cmbMemToneMode, [this] { ToneModeChosen(); });
    QObject::connect(cmbMemCtcssTx, &QComboBox::activated, cmbMemCtcssTx, [this] { CtcssTxChosen(); });
    QObject::connect(cmbMemCtcssRxDcs, &QComboBox::activated, cmbMemCtcssRxDcs, [this] { CtcssRxDcsChosen(); });
}

// Sets the shift, the tone mode and the TX tone before Configure, which reads the shift combo to
// enable the offset and the TX combo to mirror it in tone squelch mode. The earlier FUpdating
// value is put back rather than cleared, so the call can be nested in another update.
void TMemoryToneFields::Load(const TRigMemoryPreset& APreset, bool AFromStore)
{
    const bool saved = FUpdating;
    FUpdating = true;
    cmbMemDuplex->setCurrentIndex(ClampLo<int>(APreset.GetDuplexMode(), 0, 3));
    edtMemRptOffset->setText(FormatRepeaterOffsetKHz(APreset.RepeaterOffsetHz));
    cmbMemToneMode->setCurrentIndex(ClampLo<int>(APreset.ToneMode, 0, 4));
    SelectNearestCtcss(cmbMemCtcssTx, APreset.CtcssToneHz);
    FUpdating = saved;
    // A stored RX tone below 60 Hz counts as missing and takes the TX tone: RX 0 with TX 88.5
    // gives 88.5. A rig snapshot's tone is passed on as it is, and Configure turns a value below
    // 60 into 100.0.
    const double rx = !AFromStore || APreset.RxCtcssToneHz >= 60 ? APreset.RxCtcssToneHz : APreset.CtcssToneHz;
    Configure(APreset.ToneMode, rx, APreset.DcsCode, APreset.DcsPolarity);
}

// Rebuilds the RX combo for the tone mode, since it lists either DCS codes or CTCSS tones. The RX
// tone, code and polarity are put in fields first, because clearing the combo loses its selection
// and because the kind not on show has no other place to be kept.
void TMemoryToneFields::Configure(int AToneMode, double ARxCtcssHz, std::int32_t ADcsCode, const QString& ADcsPolarity)
{
    const bool saved = FUpdating;
    FUpdating = true;
    FRxCtcssHz = ARxCtcssHz >= 60 ? ARxCtcssHz : 100.0;
    // A positive code is passed through the code table, so the remembered value is one the table
    // holds. Zero or a negative code becomes 23.
    FDcsCode = ADcsCode > 0 ? DcsCodeAt(DcsCodeIndex(ADcsCode)) : 23;
    FDcsPolarity = NormalizeDcsPolarity(ADcsPolarity);
    cmbMemCtcssRxDcs->clear();
    const TRigToneMode mode = TRigToneMode(ClampLo(AToneMode, 0, 4));
    // The RX caption, then whether the TX and the RX combo take a choice.
    struct TToneLook
    {
        const char* Caption;
        bool Tx, Rx;
    };
    // This look stays in place when no branch below replaces it, as with tone mode off: the plain
    // caption and both combos disabled.
    TToneLook look{"RX Tone / DCS", false, false};
    if (mode == rtmDcs) {
        look = {"DCS Code & Pol", false, true};
        cmbMemCtcssRxDcs->addItems(DcsItems());
        int index = DcsItemIndex(FDcsCode, FDcsPolarity);
        // A code and polarity pair that the standard list does not hold gets an item of its own at
        // the end, so that a preset using it still shows it. The item disappears at the next
        // Configure, which clears the list.
        if (index < 0) {
            cmbMemCtcssRxDcs->addItem(DcsExtraItemText(FDcsCode, FDcsPolarity));
            index = cmbMemCtcssRxDcs->count() - 1;
        }
        cmbMemCtcssRxDcs->setCurrentIndex(index);
    } else {
        cmbMemCtcssRxDcs->addItems(CtcssItems());
        SelectNearestCtcss(cmbMemCtcssRxDcs, FRxCtcssHz);
        if (mode == rtmToneEnc)
            look = {"RX Tone (Off)", true, false};
        else if (mode == rtmToneSql)
            look = {"RX TSQL (Sync)", true, false};
        else if (mode == rtmCross)
            look = {"RX CTCSS (Hz)", true, true};
        // In tone squelch mode the RX combo shows the TX choice instead of the remembered RX tone.
        // Copying the index works because both combos are filled from CtcssItems. FRxCtcssHz is
        // left alone here, so it can come back when the mode changes.
        if (mode == rtmToneSql)
            cmbMemCtcssRxDcs->setCurrentIndex(cmbMemCtcssTx->currentIndex());
    }
    lblMemCtcssRxDcs->setText(QString::fromLatin1(look.Caption));
    cmbMemCtcssTx->setEnabled(look.Tx);
    cmbMemCtcssRxDcs->setEnabled(look.Rx);
    // The offset applies to a minus or plus shift. The shift is read from the combo, so it must be
    // set before this method is called.
    const int shift = cmbMemDuplex->currentIndex();
    edtMemRptOffset->setEnabled(shift == rdmMinus || shift == rdmPlus);
    FUpdating = saved;
}

// Hands over the remembered RX values along with what the combos show. In DCS mode the RX combo
// lists codes, so FRxCtcssHz is the one source for the RX tone, and in the CTCSS modes the same
// holds for the code and polarity.
void TMemoryToneFields::ReadInto(TMemoryEditorValues& AValues) const
{
    AValues.DuplexIndex = cmbMemDuplex->currentIndex();
    AValues.Offset = edtMemRptOffset->text();
    AValues.ToneModeIndex = cmbMemToneMode->currentIndex();
    AValues.CtcssTxIndex = cmbMemCtcssTx->currentIndex();
    AValues.RxIndex = cmbMemCtcssRxDcs->currentIndex();
    AValues.RxText = cmbMemCtcssRxDcs->currentText();
    AValues.RememberedRxCtcssHz = FRxCtcssHz;
    AValues.RememberedDcsCode = FDcsCode;
    AValues.RememberedDcsPolarity = FDcsPolarity;
}

void TMemoryToneFields::ApplyTheme(bool AIsDark)
{
    Theme::Manager::ApplyModernEditStyle(edtMemRptOffset, AIsDark, 11.8, false);
    for (QComboBox* c : {cmbMemDuplex, cmbMemToneMode, cmbMemCtcssTx, cmbMemCtcssRxDcs})
        Theme::Manager::ApplyModernComboStyle(c, AIsDark);
}

// Reacts to a shift chosen by the user. FUpdating is held over the automatic offset, so that
// setText does not report a change of its own and Links.Changed runs once, when the fields agree.
void TMemoryToneFields::DuplexChosen()
{
    if (FUpdating)
        return;
    const int shift = cmbMemDuplex->currentIndex();
    const bool minusOrPlus = shift == rdmMinus || shift == rdmPlus;
    edtMemRptOffset->setEnabled(minusOrPlus);
    FUpdating = true;
    // An offset above zero that is already in the field is kept. Otherwise the default for the VFO
    // A frequency is filled in, and if that is zero or less the field stays as it was.
    if (minusOrPlus && ParseOffsetKHzToHz(edtMemRptOffset->text()) <= 0) {
        const std::int64_t def = DefaultRepeaterOffsetHz(ParseFrequencyTextHz(Links.FreqAText()));
        if (def > 0)
            edtMemRptOffset->setText(FormatRepeaterOffsetKHz(def));
    }
    // Choosing the split shift also ticks the Split TX box. Choosing another shift later does not
    // untick it.
    if (shift == rdmSplitTx)
        Links.ChooseSplit();
    FUpdating = false;
    Links.Changed();
}

// Passes the remembered values back to Configure, so a change of mode does not lose them. With
// 88.5 Hz chosen in cross mode, going to DCS and back to cross selects 88.5 again.
void TMemoryToneFields::ToneModeChosen()
{
    if (FUpdating)
        return;
    Configure(ClampLo(cmbMemToneMode->currentIndex(), 0, 4), FRxCtcssHz, FDcsCode, FDcsPolarity);
    Links.Changed();
}

void TMemoryToneFields::CtcssTxChosen()
{
    if (FUpdating)
        return;
    // In tone squelch mode the RX combo is disabled and has to follow the TX tone here. FRxCtcssHz
    // follows too, so a later switch to cross mode starts from the tone last chosen for TX.
    if (cmbMemToneMode->currentIndex() == rtmToneSql) {
        FUpdating = true;
        cmbMemCtcssRxDcs->setCurrentIndex(cmbMemCtcssTx->currentIndex());
        FRxCtcssHz = CtcssHzOfIndex(cmbMemCtcssTx->currentIndex(), FRxCtcssHz);
        FUpdating = false;
    }
    Links.Changed();
}

// Stores the choice under the value that the current mode shows: the code and polarity in DCS
// mode, the RX tone in cross mode. In the other modes Configure has disabled this combo, so there
// is nothing to store.
void TMemoryToneFields::CtcssRxDcsChosen()
{
    if (FUpdating)
        return;
    const int mode = cmbMemToneMode->currentIndex();
    if (mode == rtmDcs) {
        // The code is read through the same editor values that Read delivers, so the remembered
        // code and polarity follow one set of rules for both. ReadDcsFromValues writes its result
        // into the two fields.
        TMemoryEditorValues v;
        ReadInto(v);
        ReadDcsFromValues(v, FDcsCode, FDcsPolarity);
    } else if (mode == rtmCross) {
        FRxCtcssHz = CtcssHzOfIndex(cmbMemCtcssRxDcs->currentIndex(), 100.0);
    }
    Links.Changed();
}

// ---- TMemoryEditorPart -------------------------------------------------------------

TMemoryEditorPart::TMemoryEditorPart(QWidget* AParent)
{
    // The three calls below depend on their order: FillItems and Wire use the controls and the
    // tone helper that Build creates. Handlers may still be empty now, as they are looked up at
    // the click.
    recMemEditorCard = new View::TShapePanel(QStringLiteral("recMemEditorCard"), View::TShapePanel::TShape::Card, AParent);
    Build();
    FillItems();
    Wire();
}

QWidget* TMemoryEditorPart::Card() const
{
    return recMemEditorCard;
}

void TMemoryEditorPart::Build()
{
    QWidget* card = recMemEditorCard;
    lblMemEditorTitle = View::ToolWindow::PlainLabel(QStringLiteral("lblMemEditorTitle"),
                                                     QStringLiteral("NEW MEMORY PRESET"), card);
    recMemStatusPill = new View::TShapePanel(QStringLiteral("recMemStatusPill"), View::TShapePanel::TShape::Pill, card);
    lblMemStatusText = View::ToolWindow::PlainLabel(
        QStringLiteral("lblMemStatusText"),
        QStringLiteral("Select any preset below to tune the rig, or click + Save Current VFO."), recMemStatusPill);

    // Remembers each caption in FFieldLabels, so ApplyTheme can style captions that have no member
    // of their own. The tone fields get the same function, which puts their captions in the list
    // too.
    const auto label = [this, card](const char* AName, const char* AText) {
        QLabel* l = View::ToolWindow::PlainLabel(QLatin1String(AName), QString::fromUtf8(AText), card);
        FFieldLabels << l;
        return l;
    };
    label("lblMemName", "Preset Name / Label");
    edtMemName = MakeEdit("edtMemName", "e.g. 20m Net, CW Calling...", card);
    label("lblMemFreqA", "VFO A (MHz)");
    edtMemFreqA = MakeEdit("edtMemFreqA", "14.0740", card);
    label("lblMemModeA", "Mode");
    cmbMemModeA = MakeCombo("cmbMemModeA", card);
    label("lblMemFilterPreset", "Filter Preset");
    cmbMemFilterPreset = MakeCombo("cmbMemFilterPreset", card);
    label("lblMemPassband", "BW (Hz)");
    edtMemPassband = MakeEdit("edtMemPassband", "2400", card);
    label("lblMemFreqB", "VFO B (MHz)");
    edtMemFreqB = MakeEdit("edtMemFreqB", "Optional", card);
    label("lblMemModeB", "VFO B Mode");
    cmbMemModeB = MakeCombo("cmbMemModeB", card);
    chkMemSplit = MakeCheck("chkMemSplit", "Split TX", card);
    label("lblMemPreamp", "Preamp");
    cmbMemPreamp = MakeCombo("cmbMemPreamp", card);
    label("lblMemAtt", "Attenuator");
    cmbMemAtt = MakeCombo("cmbMemAtt", card);
    label("lblMemAgc", "AGC");
    cmbMemAgc = MakeCombo("cmbMemAgc", card);
    label("lblMemAnt", "Antenna");
    cmbMemAnt = MakeCombo("cmbMemAnt", card);
    label("lblMemPower", "Power (W)");
    edtMemPower = MakeEdit("edtMemPower", "100", card);
    label("lblMemRit", "RIT (Hz)");
    edtMemRit = MakeEdit("edtMemRit", "0", card);
    chkMemRit = MakeCheck("chkMemRit", "RIT", card);
    chkMemNb = MakeCheck("chkMemNb", "NB", card);
    chkMemNr = MakeCheck("chkMemNr", "NR", card);
    chkMemAnf = MakeCheck("chkMemAnf", "ANF", card);
    chkMemAtu = MakeCheck("chkMemAtu", "ATU", card);
    // The tone controls are children of the card, but the helper object belongs to this part. It
    // is made here so that its five controls exist when the tab order is built.
    FTone = std::make_unique<TMemoryToneFields>(card, label);
    label("lblMemEffTxCaption", "Effective Repeater Input (TX)");
    // The repeater summary can outrun its column: it shrinks a little, then ends in "…".
    auto* effTx = new View::TElidedLabel(card, 2.5);
    effTx->setObjectName(QStringLiteral("lblMemEffTx"));
    effTx->setText(QStringLiteral("Simplex"));
    lblMemEffTx = effTx;
    label("lblMemNotes", "Notes (Free-Form Text)");
    memoMemNotes = new QPlainTextEdit(card);
    memoMemNotes->setObjectName(QStringLiteral("memoMemNotes"));
    memoMemNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the Read Rig button instead of typing a tab character into the notes, which
    // keeps the keyboard path below unbroken.
    memoMemNotes->setTabChangesFocus(true);
    btnMemCaptureRig = RoleButton(
        NewButton(card, QStringLiteral("btnMemCaptureRig"), QStringLiteral("Read Rig"), TButtonKeys::TabOnly),
        TRole::Secondary);
    btnMemTune =
        RoleButton(NewButton(card, QStringLiteral("btnMemTune"), QStringLiteral("Tune Rig"), TButtonKeys::TabOnly),
                   TRole::Secondary);
    btnMemSave =
        RoleButton(NewButton(card, QStringLiteral("btnMemSave"), QStringLiteral("Save Preset"), TButtonKeys::TabOnly),
                   TRole::Primary);
    btnMemNew =
        RoleButton(NewButton(card, QStringLiteral("btnMemNew"), QStringLiteral("New / Clear"), TButtonKeys::TabOnly),
                   TRole::Secondary);
    btnMemDelete = RoleButton(
        NewButton(card, QStringLiteral("btnMemDelete"), QStringLiteral("Delete"), TButtonKeys::TabOnly), TRole::Danger);
    // Made after the check boxes, so it is freed after them.
    FCheckStyle = new TConfigCheckStyle(card);

    // Reading order: name ... notes, then the five editor buttons.
    QList<QWidget*> order = {edtMemName, edtMemFreqA, cmbMemModeA, cmbMemFilterPreset, edtMemPassband,
                             edtMemFreqB, cmbMemModeB, chkMemSplit, cmbMemPreamp,      cmbMemAtt,
                             cmbMemAgc,  cmbMemAnt,   edtMemPower, edtMemRit,          chkMemRit,
                             chkMemNb,   chkMemNr,    chkMemAnf,   chkMemAtu};
    order << FTone->Controls();
    order << QList<QWidget*>{memoMemNotes, btnMemCaptureRig, btnMemTune, btnMemSave, btnMemNew, btnMemDelete};
    // Qt sets the tab order in pairs, and each pair has to start where the previous one ended. The
    // 19 controls above, 5 tone controls and 6 last ones make 30 widgets, joined by 29 calls.
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The first item added to an empty combo becomes its current one, so just the combos that should
// start elsewhere are set: the filter to normal and the AGC to automatic.
void TMemoryEditorPart::FillItems()
{
    FUpdating = true;
    cmbMemModeA->addItems(ModeItems());
    cmbMemModeB->addItems(ModeItems());
    cmbMemFilterPreset->addItems(FilterPresetItems());
    cmbMemFilterPreset->setCurrentIndex(rfpNormal);
    cmbMemPreamp->addItems(PreampItems());
    cmbMemAtt->addItems(AttenuatorItems());
    cmbMemAgc->addItems(AgcItems());
    cmbMemAgc->setCurrentIndex(ramAuto);
    cmbMemAnt->addItems(AntennaItems());
    FTone->FillItems();
    FUpdating = false;
}

// Fills the tone helper's links, which its handlers call without checking them. They must
// therefore be set before the user can reach the tone controls.
void TMemoryEditorPart::Wire()
{
    FTone->Links.FreqAText = [this] { return edtMemFreqA->text(); };
    FTone->Links.ChooseSplit = [this] { chkMemSplit->setChecked(true); };
    FTone->Links.Changed = [this] { RefreshEffectiveTx(); };
    // Keeps a reference to the handler and not a copy, so the owner can set or replace Handlers
    // after construction. It also means this part must stay at the same address as long as its
    // buttons live. A handler that is not set makes the click do nothing.
    const auto click = [](QPushButton* AButton, std::function<void()>& AHandler) {
        QObject::connect(AButton, &QPushButton::clicked, AButton, [&AHandler] {
            if (AHandler)
                AHandler();
        });
    };
    click(btnMemCaptureRig, Handlers.CaptureRig);
    click(btnMemTune, Handlers.Tune);
    click(btnMemSave, Handlers.Save);
    click(btnMemNew, Handlers.New);
    click(btnMemDelete, Handlers.Delete);
    // Typing a frequency updates the effective TX text at once. The check skips the setText calls
    // of a load, when the other fields still hold the previous preset; LoadFields refreshes the
    // text once at its end.
    QObject::connect(edtMemFreqA, &QLineEdit::textChanged, edtMemFreqA, [this] {
        if (!FUpdating)
            RefreshEffectiveTx();
    });
    QObject::connect(cmbMemModeA, &QComboBox::activated, cmbMemModeA, [this] { ModeAChosen(); });
    QObject::connect(cmbMemFilterPreset, &QComboBox::activated, cmbMemFilterPreset, [this] { FilterPresetChosen(); });
}

// The positions come as a list of object names and rectangles for the client width. The search
// covers nested children of the card, and a name that matches no widget is skipped.
void TMemoryEditorPart::Layout(int AClientWidth)
{
    lblMemEditorTitle->setGeometry(14, 5, 206, 23);
    for (const TPlacedControl& placed : LayoutEditorCard(AClientWidth)) {
        if (QWidget* w = recMemEditorCard->findChild<QWidget*>(placed.Name))
            w->setGeometry(placed.Bounds);
    }
    // Measures the pill, so it has to follow the loop that places the controls. A pill 500 wide
    // gives a text width of 480; one of 30 would give 10, so the minimum of 16 applies.
    lblMemStatusText->setGeometry(10, 0, std::max(16, recMemStatusPill->width() - 20), recMemStatusPill->height());
}

// With AKeepIdentity the Id, name and notes stay, so the rig's values replace the settings of the
// preset being edited and a save can still go to that preset. Without it the editor starts a new
// preset under the captured name, with empty notes.
void TMemoryEditorPart::LoadFromSnapshot(const TRigSnapshot& ASnap, bool AKeepIdentity)
{
    const TRigMemoryPreset p = TRigMemoryPreset::CaptureFromSnapshot(ASnap, QString(), QString());
    const bool saved = FUpdating;
    FUpdating = true;
    if (!AKeepIdentity) {
        // An Id of 0 marks a preset that is not stored yet. It has to be set before LoadFields,
        // which ends by drawing the title and the Save and Delete buttons from it.
        FEditingId = 0;
        edtMemName->setText(p.Name);
        memoMemNotes->clear();
    }
    FUpdating = saved;
    LoadFields(p, false);
}

// Sets the identity fields here and leaves the settings to LoadFields, so both ways of loading
// share that code. The preset is marked as stored, which turns on the fallbacks for missing
// values.
void TMemoryEditorPart::LoadFromPreset(const TRigMemoryPreset& APreset)
{
    const bool saved = FUpdating;
    FUpdating = true;
    FEditingId = APreset.Id;
    edtMemName->setText(APreset.Name);
    memoMemNotes->setPlainText(APreset.Notes);
    FUpdating = saved;
    LoadFields(APreset, true);
}

// Fills the fields from a preset. AFromStore replaces missing values of a stored preset with
// usable ones, while a snapshot is shown as the rig reported it, apart from the tone rules in
// Configure. Indexes are clamped to their range, so an out-of-range number selects the nearest
// end.
void TMemoryEditorPart::LoadFields(const TRigMemoryPreset& APreset, bool AFromStore)
{
    const bool saved = FUpdating;
    FUpdating = true;
    edtMemFreqA->setText(APreset.GetFreqAMHzText());
    SelectComboText(cmbMemModeA, APreset.ModeA);
    cmbMemFilterPreset->setCurrentIndex(ClampLo<int>(APreset.FilterPreset, 0, 2));
    // A stored passband below 50 Hz is shown as 50, so a preset saved with 0 does not bring 0 into
    // the field. A snapshot's value is not raised.
    edtMemPassband->setText(
        Model::Numbers::FormatInt(AFromStore ? std::max<std::int32_t>(50, APreset.PassbandHz) : APreset.PassbandHz));
    edtMemFreqB->setText(APreset.GetFreqBMHzText());
    // A stored preset without a VFO B mode shows the VFO A mode. SelectComboText ignores an empty
    // text, so without this the mode of the previously loaded preset would remain in the combo.
    SelectComboText(cmbMemModeB, AFromStore && APreset.ModeB.trimmed().isEmpty() ? APreset.ModeA : APreset.ModeB);
    chkMemSplit->setChecked(APreset.SplitEnabled);
    cmbMemPreamp->setCurrentIndex(PreampIndexOfDb(APreset.PreampDb));
    cmbMemAtt->setCurrentIndex(AttenuatorIndexOfDb(APreset.AttenuatorDb));
    cmbMemAgc->setCurrentIndex(ClampLo<int>(APreset.AgcMode, 0, 5));
    SelectComboText(cmbMemAnt, AFromStore && APreset.AntennaPort.trimmed().isEmpty() ? QStringLiteral("ANT 1")
                                                                                     : APreset.AntennaPort);
    double watts = APreset.PowerWatts;
    // For a stored preset, 0 W or less means that no power was set and gives 100 W, while a small
    // value is raised to at least 1 W: 0.4 becomes 1. A snapshot keeps its number, including 0.
    if (AFromStore)
        watts = watts > 0 ? std::max(1.0, watts) : 100.0;
    edtMemPower->setText(Model::Numbers::FormatInt(Model::Numbers::RoundHalfEven(watts)));
    edtMemRit->setText(Model::Numbers::FormatInt(APreset.RitOffsetHz));
    chkMemRit->setChecked(APreset.RitEnabled);
    chkMemNb->setChecked(APreset.NoiseBlanker);
    chkMemNr->setChecked(APreset.NoiseReduction);
    chkMemAnf->setChecked(APreset.AutoNotch);
    chkMemAtu->setChecked(APreset.TunerOn);
    FTone->Load(APreset, AFromStore);
    FUpdating = saved;
    // Both refreshes come after the last field is set, since the effective TX text is worked out
    // from the whole editor.
    RefreshHeader();
    RefreshEffectiveTx();
}

// Collects the fields as they stand, including text that may not be a number; nothing is checked
// or converted here. RefreshEffectiveTx calls it while the user types, so it has to stay cheap and
// free of side effects.
TMemoryEditorValues TMemoryEditorPart::Read() const
{
    TMemoryEditorValues v;
    v.Name = edtMemName->text();
    v.FreqA = edtMemFreqA->text();
    v.ModeA = cmbMemModeA->currentText();
    v.FilterIndex = cmbMemFilterPreset->currentIndex();
    v.Passband = edtMemPassband->text();
    v.FreqB = edtMemFreqB->text();
    v.ModeB = cmbMemModeB->currentText();
    v.Split = chkMemSplit->isChecked();
    v.PreampIndex = cmbMemPreamp->currentIndex();
    v.AttIndex = cmbMemAtt->currentIndex();
    v.AgcIndex = cmbMemAgc->currentIndex();
    v.Antenna = cmbMemAnt->currentText();
    v.Power = edtMemPower->text();
    v.Rit = edtMemRit->text();
    v.RitOn = chkMemRit->isChecked();
    v.Nb = chkMemNb->isChecked();
    v.Nr = chkMemNr->isChecked();
    v.Anf = chkMemAnf->isChecked();
    v.Atu = chkMemAtu->isChecked();
    FTone->ReadInto(v);
    v.Notes = memoMemNotes->toPlainText();
    return v;
}

QString TMemoryEditorPart::NameText() const
{
    return edtMemName->text();
}

void TMemoryEditorPart::FocusName()
{
    if (edtMemName->isEnabled())
        edtMemName->setFocus();
}

// Works from the current fields and not from the stored preset, so the text shows what unsaved
// changes would do.
void TMemoryEditorPart::RefreshEffectiveTx()
{
    lblMemEffTx->setText(EffectiveTxText(Read()));
}

// An Id above 0 means a stored preset: with Id 7 the title reads "EDITING PRESET #7" and Save
// becomes "Update Preset". Delete is enabled just in that state, as a new preset has nothing in
// storage to delete.
void TMemoryEditorPart::RefreshHeader()
{
    const bool stored = FEditingId > 0;
    lblMemEditorTitle->setText(stored ? QStringLiteral("EDITING PRESET #%1").arg(FEditingId)
                                      : QStringLiteral("NEW MEMORY PRESET"));
    btnMemSave->setText(stored ? QStringLiteral("Update Preset") : QStringLiteral("Save Preset"));
    btnMemDelete->setEnabled(stored);
}

void TMemoryEditorPart::SetStatus(Model::Theme::TStatusKind AKind, const QString& AText)
{
    // The kind is remembered because PaintStatus runs again on a theme change, when the same
    // status needs the other theme's colours.
    FStatusKind = AKind;
    lblMemStatusText->setText(AText);
    PaintStatus();
}

void TMemoryEditorPart::PaintStatus()
{
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, FStatusKind);
    recMemStatusPill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    StyleLabel(lblMemStatusText, c.Text, 11, true);
}

void TMemoryEditorPart::ApplyTheme(const TThemePalette& APalette, const TMemoryWindowColors& AOwn, bool AIsDark)
{
    using namespace Theme::Manager;
    // Has to be set before PaintStatus at the end, which picks the status colours by this flag.
    FIsDark = AIsDark;
    recMemEditorCard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    StyleLabel(lblMemEditorTitle, APalette.AccentText, 11.8, true);
    for (QLabel* l : FFieldLabels)
        StyleLabel(l, AOwn.Label, 11, true);
    StyleLabel(lblMemEffTx, AOwn.Green, 11.2, true);
    for (QLineEdit* e : {edtMemName, edtMemFreqA, edtMemPassband, edtMemFreqB, edtMemPower, edtMemRit})
        ApplyModernEditStyle(e, AIsDark, 11.8, false);
    ApplyModernMemoStyle(memoMemNotes, AIsDark, 11.5);
    for (QComboBox* c : {cmbMemModeA, cmbMemFilterPreset, cmbMemModeB, cmbMemPreamp, cmbMemAtt, cmbMemAgc, cmbMemAnt})
        ApplyModernComboStyle(c, AIsDark);
    FTone->ApplyTheme(AIsDark);
    FCheckStyle->SetTheme(AIsDark);
    for (QCheckBox* c : {chkMemSplit, chkMemRit, chkMemNb, chkMemNr, chkMemAnf, chkMemAtu}) {
        // Setting a style makes Qt polish the widget again, so this is skipped when the shared
        // style is already in place. Its colours were changed by the SetTheme call above.
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.2, true));
        SetTextColor(c, AOwn.Label);
    }
    for (QPushButton* b : {btnMemCaptureRig, btnMemTune, btnMemSave, btnMemNew, btnMemDelete}) {
        StyleMemoryButton(b, APalette);
        b->setFont(UiFont(11.5, true));
    }
    StyleScrollBars(memoMemNotes, APalette, AOwn);
    PaintStatus();
}

// Replaces the passband with the default for the new mode and the current filter, and so
// overwrites a width typed by hand. Loading a preset does not come through here, so its own
// passband survives.
void TMemoryEditorPart::ModeAChosen()
{
    if (FUpdating)
        return;
    const QString mode = cmbMemModeA->currentText().trimmed().toUpper();
    if (!mode.isEmpty())
        edtMemPassband->setText(Model::Numbers::FormatInt(
            DefaultPassbandHz(mode, TRigFilterPreset(ClampLo(cmbMemFilterPreset->currentIndex(), 0, 2)))));
    RefreshEffectiveTx();
}

void TMemoryEditorPart::FilterPresetChosen()
{
    if (FUpdating)
        return;
    QString mode = cmbMemModeA->currentText().trimmed().toUpper();
    // With no mode chosen the width is looked up for USB, so the filter choice still has an
    // effect. ModeAChosen leaves the passband alone in that case.
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    edtMemPassband->setText(Model::Numbers::FormatInt(
        DefaultPassbandHz(mode, TRigFilterPreset(ClampLo(cmbMemFilterPreset->currentIndex(), 0, 2)))));
}

// ---- TMemoryListPart ---------------------------------------------------------------

TMemoryListPart::TMemoryListPart(QWidget* AParent)
{
    pnlMemGridCard = new View::TShapePanel(QStringLiteral("pnlMemGridCard"), View::TShapePanel::TShape::Card, AParent);
    recMemGridBar = new View::TShapePanel(QStringLiteral("recMemGridBar"), View::TShapePanel::TShape::Square, pnlMemGridCard);
    lblMemCount = View::ToolWindow::PlainLabel(QStringLiteral("lblMemCount"), QStringLiteral("0 Memory Presets"),
                                               recMemGridBar);
    edtMemSearch = MakeEdit("edtMemSearch", "Filter presets by name, freq, repeater, tone, notes...", recMemGridBar);
    btnMemRepeaterBook = RoleButton(NewButton(recMemGridBar, QStringLiteral("btnMemRepeaterBook"),
                                              QStringLiteral("RepeaterBook..."), TButtonKeys::TabOnly),
                                    TRole::Secondary);
    // Usable once the outside-service client is attached.
    btnMemRepeaterBook->setEnabled(false);

    gridMemories = new QTableView(pnlMemGridCard);
    gridMemories->setObjectName(QStringLiteral("gridMemories"));
    // The data runs from this model through the sorting proxy to the view. Rows that the view
    // reports are therefore proxy rows and must not be used as indexes into FGridModel or
    // FPresets.
    FGridModel = new QStandardItemModel(0, kColumnCount, pnlMemGridCard);
    for (int c = 0; c < kColumnCount; ++c)
        FGridModel->setHeaderData(c, Qt::Horizontal, ColumnHeader(c));
    // Case-insensitive header sort; the Id travels with its row.
    FGridSort = new QSortFilterProxyModel(pnlMemGridCard);
    FGridSort->setSortCaseSensitivity(Qt::CaseInsensitive);
    FGridSort->setSourceModel(FGridModel);
    gridMemories->setModel(FGridSort);
    // A view does not take ownership of its delegate, so the grid is also passed as the parent
    // that frees it.
    gridMemories->setItemDelegate(new TMemoryCellDelegate(gridMemories));
    gridMemories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridMemories->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridMemories->setSelectionMode(QAbstractItemView::SingleSelection);
    gridMemories->setSortingEnabled(true);
    // Turning sorting on makes the view sort by a column at once. Column -1 undoes that and keeps
    // the order in which Fill received the presets until the user clicks a header.
    gridMemories->sortByColumn(-1, Qt::AscendingOrder);
    gridMemories->setAlternatingRowColors(true);
    gridMemories->setWordWrap(false);
    gridMemories->verticalHeader()->hide();
    gridMemories->verticalHeader()->setDefaultSectionSize(29);
    gridMemories->horizontalHeader()->setFixedHeight(33);
    gridMemories->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    gridMemories->horizontalHeader()->setHighlightSections(false);
    gridMemories->setFrameShape(QFrame::NoFrame);

    // Passes on the row as the view shows it. PresetIdAtRow expects the same numbering, so the two
    // can be used together under any sort order.
    QObject::connect(gridMemories, &QTableView::clicked, gridMemories, [this](const QModelIndex& AIndex) {
        if (Handlers.RowClicked)
            Handlers.RowClicked(AIndex.row());
    });
    QObject::connect(edtMemSearch, &QLineEdit::textChanged, edtMemSearch, [this] {
        if (Handlers.SearchChanged)
            Handlers.SearchChanged();
    });
    QObject::connect(btnMemRepeaterBook, &QPushButton::clicked, btnMemRepeaterBook, [this] {
        if (Handlers.RepeaterBook)
            Handlers.RepeaterBook();
    });
}

QWidget* TMemoryListPart::Card() const
{
    return pnlMemGridCard;
}

// Places the card's contents from the right edge inwards and leaves 1 pixel around them for the
// card's border. Column widths depend on the client width, not on the card's bounds.
void TMemoryListPart::Layout(int AClientWidth, const QRect& ABounds)
{
    const int cardW = ABounds.width();
    const int listH = ABounds.height();
    pnlMemGridCard->setGeometry(ABounds);
    recMemGridBar->setGeometry(1, 1, cardW - 2, kListBarHeight);
    lblMemCount->setGeometry(12, 0, CountLabelWidth(AClientWidth), kListBarHeight);
    // The button ends 8 pixels before the right edge of the bar, which is 2 narrower than the
    // card. For a card of 1000 its left edge is at 846, and the search field, 270 wide with a gap
    // of 8, starts at 568.
    const QRect rb(cardW - 2 - 8 - 144, 4, 144, 30);
    btnMemRepeaterBook->setGeometry(rb);
    edtMemSearch->setGeometry(rb.x() - 8 - 270, 4, 270, 30);
    gridMemories->setGeometry(1, 1 + kListBarHeight, cardW - 2, listH - kListBarHeight - 2);
    const QList<int> widths = ListColumnWidths(AClientWidth);
    for (int c = 0; c < widths.size(); ++c)
        gridMemories->setColumnWidth(c, widths[c]);
    // Must come after the column widths, because it measures the header sections.
    FitHeaderFont();
}

// The column titles in the design font, a little smaller where one would not
// fit its column with the fallback fonts (the widths are fixed shares).
void TMemoryListPart::FitHeaderFont()
{
    // Covers the 6 pixels of padding that the style sheet in ApplyTheme puts on both sides of a
    // header section, 12 in all, and leaves 2 more. If that padding changes, this number has to
    // change with it.
    constexpr int KSectionPadding = 14;
    QHeaderView* header = gridMemories->horizontalHeader();
    const QFont design = UiFont(11.5, true);
    QFont fitted = design;
    // One font serves the whole header, so the smallest size that any title needs is used for all
    // of them. Starting again from the design font lets the titles grow back when the columns get
    // wider.
    for (int c = 0; c < FGridModel->columnCount(); ++c) {
        const QFont f = View::TElidedLabel::FittedFont(FGridModel->headerData(c, Qt::Horizontal).toString(), design,
                                                      header->sectionSize(c) - KSectionPadding, 2.5);
        if (f.pointSizeF() < fitted.pointSizeF())
            fitted = f;
    }
    header->setFont(fitted);
}

QString TMemoryListPart::SearchText() const
{
    return edtMemSearch->text();
}

// Rebuilds the rows and so loses the selection; SelectPreset can set it again by Id. Just the rows
// are removed, so the column headers stay. The proxy puts the new rows into the sort order in use.
void TMemoryListPart::Fill(const QList<TRigMemoryPreset>& APresets, int ATotal)
{
    FPresets = APresets;
    // Painting is held back while rows are removed and added one at a time, so the half-filled
    // list is not drawn.
    gridMemories->setUpdatesEnabled(false);
    FGridModel->removeRows(0, FGridModel->rowCount());
    for (const TRigMemoryPreset& p : FPresets) {
        QList<QStandardItem*> row;
        for (int c = 0; c < kColumnCount; ++c) {
            auto* item = new QStandardItem(CellText(p, c));
            // Stored as qlonglong to match toLongLong() in PresetIdAtRow. Having the Id in every
            // cell of the row lets that method read it from column 0 whatever the column shows.
            item->setData(qlonglong(p.Id), kIdRole);
            const QString col = ColumnName(c);
            const bool chip = col == QLatin1String("band") || col == QLatin1String("mode");
            item->setTextAlignment(chip ? Qt::AlignCenter : Qt::AlignVCenter | Qt::AlignLeft);
            row << item;
        }
        FGridModel->appendRow(row);
    }
    gridMemories->setUpdatesEnabled(true);
    // The count text depends on the number shown, the total and whether a search is active. A
    // search of blanks alone counts as none.
    lblMemCount->setText(CountText(int(FPresets.size()), ATotal, !SearchText().trimmed().isEmpty()));
}

// ARow is a row as shown on screen, after sorting. A row outside the list gives 0, the same value
// that marks a preset not yet stored, so callers have to treat 0 as no preset.
std::int64_t TMemoryListPart::PresetIdAtRow(int ARow) const
{
    if (ARow < 0 || ARow >= FGridSort->rowCount())
        return 0;
    return FGridSort->index(ARow, 0).data(kIdRole).toLongLong();
}

// Goes by Id because row numbers change with each fill or sort. An Id that is not in the list, for
// example one hidden by the search, leaves the selection alone. Selecting from code does not emit
// clicked, so Handlers.RowClicked is not called.
void TMemoryListPart::SelectPreset(std::int64_t AId)
{
    for (int r = 0; r < FGridSort->rowCount(); ++r) {
        if (PresetIdAtRow(r) == AId) {
            gridMemories->selectRow(r);
            gridMemories->scrollTo(FGridSort->index(r, 0));
            return;
        }
    }
}

void TMemoryListPart::ShowImportState(bool ABusy, bool AAvailable)
{
    btnMemRepeaterBook->setText(ABusy ? QStringLiteral("Querying...") : QStringLiteral("RepeaterBook..."));
    // Disabling the button during a query prevents a second start; TRepeaterImportPart::Start also
    // refuses one on its own.
    btnMemRepeaterBook->setEnabled(AAvailable && !ABusy);
}

void TMemoryListPart::ApplyTheme(const TThemePalette& APalette, const TMemoryWindowColors& AOwn, bool AIsDark)
{
    pnlMemGridCard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    recMemGridBar->SetColors(ToQColor(APalette.SubtleSurface), QColor());
    StyleLabel(lblMemCount, AOwn.Label, 12, true);
    Theme::Manager::ApplyModernEditStyle(edtMemSearch, AIsDark, 11.8, false);
    StyleMemoryButton(btnMemRepeaterBook, APalette);
    btnMemRepeaterBook->setFont(UiFont(11.5, true));
    if (auto* delegate = dynamic_cast<TMemoryCellDelegate*>(gridMemories->itemDelegate()))
        delegate->SetTheme(AIsDark);
    gridMemories->setFont(UiFont(11.5));
    FitHeaderFont();
    // The nine colours are filled in by a single arg call, so the repeated %4 and %8 each get one
    // colour throughout. Colours of cells that the delegate draws itself do not come from this
    // sheet.
    gridMemories->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
                       " gridline-color: %4; border: none; selection-background-color: %5; selection-color: %6; }"
                       "QTableView::item:selected { border: 1px solid %7; }"
                       "QHeaderView::section { background-color: %8; color: %9; border: none;"
                       " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 0px 6px; }"
                       "QHeaderView { background-color: %8; border: none; }"
                       "QTableCornerButton::section { background-color: %8; border: none; }")
            .arg(ColorToHtmlHex(AOwn.ListFill), ColorToHtmlHex(AOwn.BandedFill), ColorToHtmlHex(AOwn.Label),
                 ColorToHtmlHex(AOwn.CellLine), ColorToHtmlHex(AOwn.SelectedFill), ColorToHtmlHex(AOwn.SelectedText),
                 ColorToHtmlHex(APalette.PrimaryButtonFill), ColorToHtmlHex(AOwn.HeaderFill),
                 ColorToHtmlHex(AOwn.HeaderText)));
    // The delegate's theme was changed without the view knowing, so the visible cells are asked to
    // paint again.
    gridMemories->viewport()->update();
    StyleScrollBars(gridMemories, APalette, AOwn);
}

// ---- TRepeaterImportPart -----------------------------------------------------------

TRepeaterImportPart::TRepeaterImportPart(QWidget* AHost) : FHost(AHost) {}

// A null configuration store or service client leaves the one attached earlier in place, so a
// later call can bring just the missing one. The preset storage is replaced in any case, and a
// null there stops imports.
void TRepeaterImportPart::Attach(Storage::TRigMemoryStorage* AStorage, Storage::TConfigStorage* AConfigStorage,
                                 Service::RigConsole::IExternalServiceClient* AServiceClient)
{
    FStorage = AStorage;
    if (AConfigStorage)
        FConfigStorage = AConfigStorage;
    if (AServiceClient)
        FServiceClient = AServiceClient;
}

void TRepeaterImportPart::SetBusy(bool ABusy)
{
    // The flag changes before the owner is told, so a handler that asks for the state sees the new
    // one.
    FBusy = ABusy;
    if (Handlers.StateChanged)
        Handlers.StateChanged();
}

void TRepeaterImportPart::ApplyTheme(bool AIsDark)
{
    // The prompt does not exist until the first Start, which applies the theme itself, so there
    // may be nothing to do here.
    if (FPrompt)
        FPrompt->ApplyTheme(AIsDark);
}

// Reads the profile, location and service settings again at each start, so changed settings take
// effect without a new window. Without a configuration store the defaults are used. It returns as
// soon as the prompt is open, and the work goes on in HandleQuery.
void TRepeaterImportPart::Start(bool AIsDark)
{
    if (FBusy || !FStorage || !FServiceClient)
        return;
    FProfile = Model::Config::TOperatorProfile::CreateDefault();
    FActiveLoc = Model::Config::TTransmitLocation();
    // No endpoint here: the client's own default export address applies.
    FService = Model::Config::TExternalServiceConfig();
    FService.ServiceCode = KRepeaterBookCode;
    if (FConfigStorage) {
        FProfile = FConfigStorage->LoadProfile();
        // A failed read may have left part of the data behind, so the location is reset to an
        // empty one.
        if (!FConfigStorage->GetActiveLocation(FActiveLoc))
            FActiveLoc = Model::Config::TTransmitLocation();
        if (!FConfigStorage->GetService(KRepeaterBookCode, FService))
            FService = Model::Config::TExternalServiceConfig();
    }
    // The prompt is created once and used again. The connection is made along with it, because
    // connecting at every start would run HandleQuery several times for one closing.
    if (!FPrompt) {
        FPrompt = new TRepeaterBookPrompt(FHost);
        QObject::connect(FPrompt, &QDialog::finished, FPrompt, [this](int AResult) {
            // The inner lambda holds references to local values, so Handlers.Run has to call it
            // before it returns. Run, Status and Imported are called without a check and must be
            // set before the first Start.
            Handlers.Run([&] { HandleQuery(AResult, FPrompt->Values()); });
        });
    }
    FPrompt->ApplyTheme(AIsDark);
    FPrompt->SetValues(RepeaterBookDefaultQuery(FActiveLoc.StateProvince, FActiveLoc.City),
                       RepeaterBookDefaultDistance(FActiveLoc.Latitude, FActiveLoc.Longitude));
    // open() does not wait for the user; the answer arrives through the finished signal connected
    // above.
    FPrompt->open();
}

// Repeats the checks from Start, because the state may have changed while the prompt was open. A
// cancelled prompt or an empty query ends here without a message.
void TRepeaterImportPart::HandleQuery(int AResult, const QStringList& AValues)
{
    if (AResult != QDialog::Accepted || AValues.isEmpty() || FBusy || !FServiceClient)
        return;
    const QString query = Model::Text::TrimLow(AValues.first());
    if (query.isEmpty())
        return;
    FQuery = query;
    // The first value is the search text and the second the distance. If the second is missing, 0
    // is passed on.
    const double miles = AValues.size() > 1 ? RepeaterBookDistanceMiles(AValues.at(1)) : 0;
    // The busy state is set before the request goes out, so that the result, however soon it
    // comes, is what clears it.
    SetBusy(true);
    Handlers.Status(Model::Theme::skInfo, QStringLiteral("Querying RepeaterBook for \"%1\"...").arg(FQuery));
    // The host is the context: a result that comes after the window is gone is dropped.
    FServiceClient->FetchRepeaterBookPresetsAsync(
        FService, FProfile.Email, FActiveLoc, FQuery, miles, FHost,
        [this](bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& APresets) {
            Handlers.Run([&] { HandleResult(AOk, AMessage, APresets); });
        });
}

void TRepeaterImportPart::HandleResult(bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& APresets)
{
    // Cleared before anything else, so that a failed or empty result also makes a new query
    // possible.
    SetBusy(false);
    // An empty list counts as a failure even if the query succeeded, and the client's message is
    // shown as a warning. Nothing has been written to storage at this point.
    if (!AOk || APresets.isEmpty() || !FStorage) {
        Handlers.Status(Model::Theme::skWarning, AMessage);
        return;
    }
    // Matched against the list as it was before the import, so two received
    // presets never match each other.
    const QList<TRigMemoryPreset> stored = FStorage->GetPresets(QString());
    int added = 0;
    int updated = 0;
    std::int64_t firstId = 0;
    // Works on a copy, since the Id and creation time are changed for the save. With five received
    // presets of which two match, the message reports 3 added and 2 updated.
    for (TRigMemoryPreset p : APresets) {
        const int match = FindRepeaterBookMatch(stored, p);
        if (match >= 0) {
            // Taking over the stored Id makes the save an update of that preset, and its creation
            // time is kept. The remaining fields stay as received.
            p.Id = stored.at(match).Id;
            p.CreatedAtUTC = stored.at(match).CreatedAtUTC;
            ++updated;
        } else {
            p.Id = 0;
            ++added;
        }
        FStorage->SavePreset(p);
        // Read after SavePreset, because a new preset goes in with Id 0. The first Id found is
        // handed to the owner below.
        if (firstId == 0)
            firstId = p.Id;
    }
    // The owner is told before the final status is set, so a status written while it handles the
    // import does not replace the success message.
    Handlers.Imported(firstId);
    Handlers.Status(Model::Theme::skSuccess, QStringLiteral("RepeaterBook import complete: %1 added, %2 updated for \"%3\".")
                                                 .arg(added)
                                                 .arg(updated)
                                                 .arg(FQuery));
}

} // namespace View::RigMemory
