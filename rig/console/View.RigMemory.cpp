#include "View.RigMemory.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Tones.h"
#include "Storage.Config.h"
#include "Storage.Database.h"
#include "Storage.RigMemory.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.RepeaterBookPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <exception>

namespace View::RigMemory {

using namespace Model::RigControl;
using namespace Model::RigMemory;
using Model::Numbers::ClampLo;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetThemePalette;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
using View::ConfigWidgets::SetTextColor;

namespace {

constexpr int kIdRole = Qt::UserRole + 1;

// Draws the band and mode cells as chips and the bold and green cells of the
// list; everything else is drawn by the view.
class TMemoryCellDelegate : public QStyledItemDelegate
{
public:
    explicit TMemoryCellDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}
    void SetTheme(bool AIsDark) { FIsDark = AIsDark; }

    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override
    {
        QStyledItemDelegate::initStyleOption(AOption, AIndex);
        const TMemoryWindowColors own = GetMemoryWindowColors(FIsDark);
        const QString column = ColumnName(AIndex.column());
        const bool selected = AOption->state & QStyle::State_Selected;
        AOption->font =
            UiFont(11.5, selected || column == QLatin1String("name") || column == QLatin1String("freq_mhz"));
        if (column == QLatin1String("repeater") && IsActiveRepeaterCell(AOption->text)) {
            AOption->font.setBold(true);
            if (!selected)
                AOption->palette.setColor(QPalette::Text, ToQColor(own.Green));
        }
    }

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
        initStyleOption(&opt, AIndex);
        opt.text.clear();
        const QWidget* view = opt.widget;
        (view ? view->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, view);
        const QRectF rect = ChipRect(QRectF(AOption.rect));
        if (rect.isNull())
            return;
        APainter->save();
        APainter->setRenderHint(QPainter::Antialiasing, true);
        const double r = ChipRadius(rect);
        APainter->setPen(QPen(ToQColor(chip->Border), 1.0));
        APainter->setBrush(ToQColor(chip->Fill));
        APainter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        APainter->setPen(ToQColor(chip->Text));
        APainter->setFont(UiFont(10.5, true));
        APainter->drawText(rect, Qt::AlignCenter, text);
        APainter->restore();
    }

private:
    bool FIsDark = true;
};

// Case-insensitive header sort; the Id travels with its row.
class TMemorySortModel : public QSortFilterProxyModel
{
public:
    explicit TMemorySortModel(QObject* AParent) : QSortFilterProxyModel(AParent)
    {
        setSortCaseSensitivity(Qt::CaseInsensitive);
    }
};

QLineEdit* MakeEdit(const char* AName, const char* APrompt, QWidget* AParent)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(QLatin1String(AName));
    e->setPlaceholderText(QString::fromUtf8(APrompt));
    return e;
}

QComboBox* MakeCombo(const char* AName, const QStringList& AItems, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(QLatin1String(AName));
    c->addItems(AItems);
    return c;
}

QCheckBox* MakeCheck(const char* AName, const char* AText, QWidget* AParent)
{
    auto* c = new QCheckBox(QString::fromLatin1(AText), AParent);
    c->setObjectName(QLatin1String(AName));
    return c;
}

QLabel* MakeLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QLatin1String(AName));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* MakeButton(const char* AName, const char* AText, View::ConfigWidgets::TRole ARole, QWidget* AParent)
{
    auto* b = new QPushButton(QString::fromUtf8(AText), AParent);
    b->setObjectName(QLatin1String(AName));
    b->setFocusPolicy(Qt::TabFocus);
    View::ConfigWidgets::SetRole(b, ARole);
    return b;
}

void StyleLabel(QLabel* ALabel, Model::Theme::TAlphaColor AColor, double ASize, bool ABold)
{
    if (ASize > 0)
        ALabel->setFont(UiFont(ASize, ABold));
    SetTextColor(ALabel, AColor);
}

} // namespace

// ---- TRigMemoryForm: creation --------------------------------------------------

TRigMemoryForm::TRigMemoryForm(QWidget* AParent) : QWidget(AParent, Qt::Window), FSnap(TRigSnapshot::CreateDefault())
{
    setObjectName(QStringLiteral("RigMemoryForm"));
    setWindowTitle(QStringLiteral("Quillhaven - VFO Memory Presets"));
    setMinimumSize(kMinClientWidth, kMinClientHeight);
    resize(kDesignClientWidth, kDesignClientHeight);
    FCheckStyle = new TConfigCheckStyle(this);
    BuildControls();
    FillEditorCombos();
    WireHandlers();
    LoadEditorFromSnapshot(FSnap, false);
    LayoutWindow();
}

TRigMemoryForm::~TRigMemoryForm() = default;

void TRigMemoryForm::BuildControls()
{
    using View::ConfigWidgets::TRole;
    recMemBanner = new View::TShapePanel(QStringLiteral("recMemBanner"), View::TShapePanel::TShape::Square, this);
    lblMemTitle = MakeLabel("lblMemTitle", QStringLiteral("VFO MEMORY PRESETS"), recMemBanner);
    lblMemSubtitle = MakeLabel(
        "lblMemSubtitle", QStringLiteral("One-Click VFO Capture, Full Radio Recall & Free-Form Notes  |  Ctrl+Shift+M"),
        recMemBanner);
    btnMemHelp = MakeButton("btnMemHelp", "?", TRole::Secondary, recMemBanner);
    btnMemSaveCurrentVfo = MakeButton("btnMemSaveCurrentVfo", "+ Save Current VFO", TRole::Primary, recMemBanner);
    recMemRigPill = new View::TShapePanel(QStringLiteral("recMemRigPill"), View::TShapePanel::TShape::Pill, recMemBanner);
    lblMemRigStatus = MakeLabel("lblMemRigStatus", QStringLiteral("STANDBY"), recMemRigPill);
    lblMemRigStatus->setAlignment(Qt::AlignCenter);

    QWidget* card = recMemEditorCard =
        new View::TShapePanel(QStringLiteral("recMemEditorCard"), View::TShapePanel::TShape::Card, this);
    lblMemEditorTitle = MakeLabel("lblMemEditorTitle", QStringLiteral("NEW MEMORY PRESET"), card);
    recMemStatusPill = new View::TShapePanel(QStringLiteral("recMemStatusPill"), View::TShapePanel::TShape::Pill, card);
    lblMemStatusText = MakeLabel(
        "lblMemStatusText", QStringLiteral("Select any preset below to tune the rig, or click + Save Current VFO."),
        recMemStatusPill);

    const auto label = [&](const char* AName, const char* AText) {
        QLabel* l = MakeLabel(AName, QString::fromUtf8(AText), card);
        FFieldLabels << l;
        return l;
    };
    label("lblMemName", "Preset Name / Label");
    edtMemName = MakeEdit("edtMemName", "e.g. 20m Net, CW Calling...", card);
    label("lblMemFreqA", "VFO A (MHz)");
    edtMemFreqA = MakeEdit("edtMemFreqA", "14.0740", card);
    label("lblMemModeA", "Mode");
    cmbMemModeA = MakeCombo("cmbMemModeA", {}, card);
    label("lblMemFilterPreset", "Filter Preset");
    cmbMemFilterPreset = MakeCombo("cmbMemFilterPreset", {}, card);
    label("lblMemPassband", "BW (Hz)");
    edtMemPassband = MakeEdit("edtMemPassband", "2400", card);
    label("lblMemFreqB", "VFO B (MHz)");
    edtMemFreqB = MakeEdit("edtMemFreqB", "Optional", card);
    label("lblMemModeB", "VFO B Mode");
    cmbMemModeB = MakeCombo("cmbMemModeB", {}, card);
    chkMemSplit = MakeCheck("chkMemSplit", "Split TX", card);
    label("lblMemPreamp", "Preamp");
    cmbMemPreamp = MakeCombo("cmbMemPreamp", {}, card);
    label("lblMemAtt", "Attenuator");
    cmbMemAtt = MakeCombo("cmbMemAtt", {}, card);
    label("lblMemAgc", "AGC");
    cmbMemAgc = MakeCombo("cmbMemAgc", {}, card);
    label("lblMemAnt", "Antenna");
    cmbMemAnt = MakeCombo("cmbMemAnt", {}, card);
    label("lblMemPower", "Power (W)");
    edtMemPower = MakeEdit("edtMemPower", "100", card);
    label("lblMemRit", "RIT (Hz)");
    edtMemRit = MakeEdit("edtMemRit", "0", card);
    chkMemRit = MakeCheck("chkMemRit", "RIT", card);
    chkMemNb = MakeCheck("chkMemNb", "NB", card);
    chkMemNr = MakeCheck("chkMemNr", "NR", card);
    chkMemAnf = MakeCheck("chkMemAnf", "ANF", card);
    chkMemAtu = MakeCheck("chkMemAtu", "ATU", card);
    label("lblMemDuplex", "Repeater Shift");
    cmbMemDuplex = MakeCombo("cmbMemDuplex", {}, card);
    label("lblMemRptOffset", "Offset (kHz)");
    edtMemRptOffset = MakeEdit("edtMemRptOffset", "600", card);
    label("lblMemToneMode", "Tone / Squelch");
    cmbMemToneMode = MakeCombo("cmbMemToneMode", {}, card);
    label("lblMemCtcssTx", "TX CTCSS (Hz)");
    cmbMemCtcssTx = MakeCombo("cmbMemCtcssTx", {}, card);
    lblMemCtcssRxDcs = label("lblMemCtcssRxDcs", "RX Tone / DCS");
    cmbMemCtcssRxDcs = MakeCombo("cmbMemCtcssRxDcs", {}, card);
    lblMemEffTxCaption = label("lblMemEffTxCaption", "Effective Repeater Input (TX)");
    // The repeater summary can outrun its column: it shrinks a little, then ends in "…".
    auto* effTx = new View::TElidedLabel(card, 2.5);
    effTx->setObjectName(QStringLiteral("lblMemEffTx"));
    effTx->setText(QStringLiteral("Simplex"));
    lblMemEffTx = effTx;
    lblMemNotes = label("lblMemNotes", "Notes (Free-Form Text)");
    memoMemNotes = new QPlainTextEdit(card);
    memoMemNotes->setObjectName(QStringLiteral("memoMemNotes"));
    memoMemNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoMemNotes->setTabChangesFocus(true);
    btnMemCaptureRig = MakeButton("btnMemCaptureRig", "Read Rig", TRole::Secondary, card);
    btnMemTune = MakeButton("btnMemTune", "Tune Rig", TRole::Secondary, card);
    btnMemSave = MakeButton("btnMemSave", "Save Preset", TRole::Primary, card);
    btnMemNew = MakeButton("btnMemNew", "New / Clear", TRole::Secondary, card);
    btnMemDelete = MakeButton("btnMemDelete", "Delete", TRole::Danger, card);

    pnlMemGridCard = new View::TShapePanel(QStringLiteral("pnlMemGridCard"), View::TShapePanel::TShape::Card, this);
    recMemGridBar = new View::TShapePanel(QStringLiteral("recMemGridBar"), View::TShapePanel::TShape::Square, pnlMemGridCard);
    lblMemCount = MakeLabel("lblMemCount", QStringLiteral("0 Memory Presets"), recMemGridBar);
    edtMemSearch = MakeEdit("edtMemSearch", "Filter presets by name, freq, repeater, tone, notes...", recMemGridBar);
    btnMemRepeaterBook = MakeButton("btnMemRepeaterBook", "RepeaterBook...", TRole::Secondary, recMemGridBar);
    // Usable once the outside-service client is attached.
    btnMemRepeaterBook->setEnabled(false);

    gridMemories = new QTableView(pnlMemGridCard);
    gridMemories->setObjectName(QStringLiteral("gridMemories"));
    FGridModel = new QStandardItemModel(0, kColumnCount, this);
    for (int c = 0; c < kColumnCount; ++c)
        FGridModel->setHeaderData(c, Qt::Horizontal, ColumnHeader(c));
    FGridSort = new TMemorySortModel(this);
    FGridSort->setSourceModel(FGridModel);
    gridMemories->setModel(FGridSort);
    gridMemories->setItemDelegate(new TMemoryCellDelegate(gridMemories));
    gridMemories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridMemories->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridMemories->setSelectionMode(QAbstractItemView::SingleSelection);
    gridMemories->setSortingEnabled(true);
    gridMemories->sortByColumn(-1, Qt::AscendingOrder);
    gridMemories->setAlternatingRowColors(true);
    gridMemories->setWordWrap(false);
    gridMemories->verticalHeader()->hide();
    gridMemories->verticalHeader()->setDefaultSectionSize(29);
    gridMemories->horizontalHeader()->setFixedHeight(33);
    gridMemories->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    gridMemories->horizontalHeader()->setHighlightSections(false);
    gridMemories->setFrameShape(QFrame::NoFrame);

    recMemFooter = new View::TShapePanel(QStringLiteral("recMemFooter"), View::TShapePanel::TShape::Square, this);
    lblMemFooter =
        MakeLabel("lblMemFooter",
                  QStringLiteral("Toggle window anytime with Ctrl+Shift+M  |  Click any row to tune rig & load preset"),
                  recMemFooter);
    btnMemClose = MakeButton("btnMemClose", "Close", TRole::Secondary, recMemFooter);

    // Reading order: name ... notes, then the five editor buttons.
    const QList<QWidget*> order = {edtMemName,       edtMemFreqA,    cmbMemModeA,   cmbMemFilterPreset, edtMemPassband,
                                   edtMemFreqB,      cmbMemModeB,    chkMemSplit,   cmbMemPreamp,       cmbMemAtt,
                                   cmbMemAgc,        cmbMemAnt,      edtMemPower,   edtMemRit,          chkMemRit,
                                   chkMemNb,         chkMemNr,       chkMemAnf,     chkMemAtu,          cmbMemDuplex,
                                   edtMemRptOffset,  cmbMemToneMode, cmbMemCtcssTx, cmbMemCtcssRxDcs,   memoMemNotes,
                                   btnMemCaptureRig, btnMemTune,     btnMemSave,    btnMemNew,          btnMemDelete};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TRigMemoryForm::FillEditorCombos()
{
    FUpdatingFields = true;
    cmbMemModeA->addItems(ModeItems());
    cmbMemModeB->addItems(ModeItems());
    cmbMemFilterPreset->addItems(FilterPresetItems());
    cmbMemFilterPreset->setCurrentIndex(rfpNormal);
    cmbMemPreamp->addItems(PreampItems());
    cmbMemAtt->addItems(AttenuatorItems());
    cmbMemAgc->addItems(AgcItems());
    cmbMemAgc->setCurrentIndex(ramAuto);
    cmbMemAnt->addItems(AntennaItems());
    cmbMemDuplex->addItems(DuplexItems());
    cmbMemToneMode->addItems(ToneModeItems());
    cmbMemCtcssTx->addItems(CtcssItems());
    cmbMemCtcssTx->setCurrentIndex(CtcssToneIndex(100.0));
    FUpdatingFields = false;
    ConfigureToneControls(rtmOff, 100.0, 23, QStringLiteral("NN"));
}

void TRigMemoryForm::WireHandlers()
{
    connect(btnMemHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            Guarded([&] { OnRequestHelp(btnMemHelp); });
    });
    connect(btnMemSaveCurrentVfo, &QPushButton::clicked, this,
            [this] { Guarded([&] { btnMemSaveCurrentVfoClick(); }); });
    connect(btnMemCaptureRig, &QPushButton::clicked, this, [this] { Guarded([&] { btnMemCaptureRigClick(); }); });
    connect(btnMemTune, &QPushButton::clicked, this, [this] { Guarded([&] { btnMemTuneClick(); }); });
    connect(btnMemSave, &QPushButton::clicked, this, [this] { Guarded([&] { btnMemSaveClick(); }); });
    connect(btnMemNew, &QPushButton::clicked, this, [this] { Guarded([&] { btnMemNewClick(); }); });
    connect(btnMemDelete, &QPushButton::clicked, this, [this] { Guarded([&] { btnMemDeleteClick(); }); });
    connect(btnMemRepeaterBook, &QPushButton::clicked, this, [this] { Guarded([&] { btnMemRepeaterBookClick(); }); });
    connect(btnMemClose, &QPushButton::clicked, this, &QWidget::hide);
    connect(gridMemories, &QTableView::clicked, this,
            [this](const QModelIndex& AIndex) { Guarded([&] { gridMemoriesCellClick(AIndex.row()); }); });

    const auto typing = [this] {
        if (!FUpdatingFields)
            RefreshEffectiveTx();
    };
    connect(edtMemFreqA, &QLineEdit::textChanged, this, typing);
    connect(edtMemRptOffset, &QLineEdit::textChanged, this, typing);
    connect(edtMemSearch, &QLineEdit::textChanged, this, [this] { ReloadForSearch(); });
    connect(cmbMemModeA, &QComboBox::activated, this, [this] { cmbMemModeAItemSelected(); });
    connect(cmbMemFilterPreset, &QComboBox::activated, this, [this] { cmbMemFilterPresetItemSelected(); });
    connect(cmbMemDuplex, &QComboBox::activated, this, [this] { cmbMemDuplexItemSelected(); });
    connect(cmbMemToneMode, &QComboBox::activated, this, [this] { cmbMemToneModeItemSelected(); });
    connect(cmbMemCtcssTx, &QComboBox::activated, this, [this] { cmbMemCtcssTxItemSelected(); });
    connect(cmbMemCtcssRxDcs, &QComboBox::activated, this, [this] { cmbMemCtcssRxDcsItemSelected(); });

    // Ctrl+Shift+M hides the window from anywhere in it.
    auto* toggle = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+M")), this);
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, &QWidget::hide);
}

template <class F> void TRigMemoryForm::Guarded(F&& AFn)
{
    try {
        AFn();
    } catch (const Storage::TDatabaseError& e) {
        SetStatus(Model::Theme::skError, e.Text());
    } catch (const std::exception& e) {
        SetStatus(Model::Theme::skError, QString::fromUtf8(e.what()));
    } catch (...) {
        SetStatus(Model::Theme::skError, QStringLiteral("Unexpected error."));
    }
}

// ---- public operations ----------------------------------------------------------

void TRigMemoryForm::AttachDependencies(Storage::TRigMemoryStorage* AStorage, QObject* AStyleBook,
                                        Storage::TConfigStorage* AConfigStorage,
                                        Service::RigConsole::IExternalServiceClient* AServiceClient)
{
    FStorage = AStorage;
    FStyleBookRef = AStyleBook;
    if (AConfigStorage)
        FConfigStorage = AConfigStorage;
    if (AServiceClient)
        FServiceClient = AServiceClient;
    RefreshRepeaterBookButton();
    Guarded([&] { ReloadPresetList(0); });
}

void TRigMemoryForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    FThemeDirty = true;
    if (isVisible())
        RestyleWindow();
}

void TRigMemoryForm::UpdateSnapshot(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (isVisible())
        RefreshRigPill();
}

void TRigMemoryForm::NotifyExternalPresetSaved(const TRigMemoryPreset& APreset)
{
    if (!isVisible())
        return;
    Guarded([&] {
        LoadEditorFromPreset(APreset);
        ReloadPresetList(APreset.Id);
        SetStatus(Model::Theme::skSuccess, QStringLiteral("Saved from VFO: #%1 \"%2\" (%3 MHz %4).")
                                               .arg(APreset.Id)
                                               .arg(APreset.Name, APreset.GetFreqAMHzText(), APreset.ModeA));
    });
}

void TRigMemoryForm::OpenWindow(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (FEditingId <= 0)
        LoadEditorFromSnapshot(FSnap, false);
    Guarded([&] { ReloadPresetList(FEditingId); });
    RefreshRigPill();
    if (!isVisible() && parentWidget()) {
        const QRect host = parentWidget()->window()->frameGeometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void TRigMemoryForm::ToggleWindow(const TRigSnapshot& ASnap)
{
    if (isVisible())
        hide();
    else
        OpenWindow(ASnap);
}

void TRigMemoryForm::ReloadForSearch()
{
    Guarded([&] { ReloadPresetList(FEditingId); });
}

std::int64_t TRigMemoryForm::PresetIdAtRow(int ARow) const
{
    if (ARow < 0 || ARow >= FGridSort->rowCount())
        return 0;
    return FGridSort->index(ARow, 0).data(kIdRole).toLongLong();
}

// ---- window events --------------------------------------------------------------

void TRigMemoryForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (FThemeDirty)
        RestyleWindow();
    else
        Theme::Manager::ApplyDarkTitleBar(this, FIsDark);
    LayoutWindow();
    Guarded([&] { ReloadPresetList(FEditingId); });
    RefreshRigPill();
}

void TRigMemoryForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutWindow();
}

void TRigMemoryForm::closeEvent(QCloseEvent* AEvent)
{
    // A tool window: closing only hides it.
    AEvent->ignore();
    hide();
}

void TRigMemoryForm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_F1) {
        if (OnRequestHelp)
            Guarded([&] { OnRequestHelp(this); });
        AEvent->accept();
        return;
    }
    if (AEvent->key() == Qt::Key_Escape) {
        QWidget* focus = focusWidget();
        const bool typing = qobject_cast<QLineEdit*>(focus) || focus == memoMemNotes;
        if (!typing) {
            hide();
            AEvent->accept();
            return;
        }
    }
    QWidget::keyPressEvent(AEvent);
}

// ---- layout and look ------------------------------------------------------------

void TRigMemoryForm::LayoutWindow()
{
    const int cw = width();
    const int ch = height();
    recMemBanner->setGeometry(0, 0, cw, kBannerHeight);
    lblMemTitle->setGeometry(16, 6, BannerLabelWidth(cw, 16), 24);
    lblMemSubtitle->setGeometry(16, 30, BannerLabelWidth(cw, 16), 18);
    const QRect help(cw - 12 - 34, 11, 34, 32);
    btnMemHelp->setGeometry(help);
    const QRect save(help.x() - 8 - 152, 11, 152, 32);
    btnMemSaveCurrentVfo->setGeometry(save);
    recMemRigPill->setGeometry(save.x() - 8 - 200, 12, 200, 30);
    lblMemRigStatus->setGeometry(8, 0, 184, 30);

    const int cardW = cw - 24;
    recMemEditorCard->setGeometry(12, kBannerHeight + 10, cardW, kEditorCardHeight);
    lblMemEditorTitle->setGeometry(14, 5, 206, 23);
    for (const TPlacedControl& placed : LayoutEditorCard(cw)) {
        if (QWidget* w = recMemEditorCard->findChild<QWidget*>(placed.Name))
            w->setGeometry(placed.Bounds);
    }
    lblMemStatusText->setGeometry(10, 0, std::max(16, recMemStatusPill->width() - 20), recMemStatusPill->height());

    const int listTop = kBannerHeight + 10 + kEditorCardHeight + 8;
    const int listH = std::max(60, ch - kFooterHeight - 8 - listTop);
    pnlMemGridCard->setGeometry(12, listTop, cardW, listH);
    recMemGridBar->setGeometry(1, 1, cardW - 2, kListBarHeight);
    lblMemCount->setGeometry(12, 0, CountLabelWidth(cw), kListBarHeight);
    const QRect rb(cardW - 2 - 8 - 144, 4, 144, 30);
    btnMemRepeaterBook->setGeometry(rb);
    edtMemSearch->setGeometry(rb.x() - 8 - 270, 4, 270, 30);
    gridMemories->setGeometry(1, 1 + kListBarHeight, cardW - 2, listH - kListBarHeight - 2);
    if (FGridModel->columnCount() >= 8) {
        const QList<int> widths = ListColumnWidths(cw);
        for (int c = 0; c < widths.size(); ++c)
            gridMemories->setColumnWidth(c, widths[c]);
        FitHeaderFont();
    }

    recMemFooter->setGeometry(0, ch - kFooterHeight, cw, kFooterHeight);
    lblMemFooter->setGeometry(16, 0, std::max(16, cw - 16 - 84 - 24), kFooterHeight);
    btnMemClose->setGeometry(cw - 12 - 84, 8, 84, 30);
}

// The column titles in the design font, a little smaller where one would not
// fit its column with the fallback fonts (the widths are fixed shares).
void TRigMemoryForm::FitHeaderFont()
{
    constexpr int KSectionPadding = 14;
    QHeaderView* header = gridMemories->horizontalHeader();
    const QFont design = UiFont(11.5, true);
    QFont fitted = design;
    for (int c = 0; c < FGridModel->columnCount(); ++c) {
        const QFont f = View::TElidedLabel::FittedFont(FGridModel->headerData(c, Qt::Horizontal).toString(), design,
                                                      header->sectionSize(c) - KSectionPadding, 2.5);
        if (f.pointSizeF() < fitted.pointSizeF())
            fitted = f;
    }
    header->setFont(fitted);
}

void TRigMemoryForm::RestyleWindow()
{
    using namespace Theme::Manager;
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    const TMemoryWindowColors own = GetMemoryWindowColors(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);

    recMemBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recMemFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recMemEditorCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    pnlMemGridCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    recMemGridBar->SetColors(ToQColor(pal.SubtleSurface), QColor());

    StyleLabel(lblMemTitle, pal.TitleText, 15, true);
    StyleLabel(lblMemSubtitle, pal.SubtitleText, 11, false);
    StyleLabel(lblMemEditorTitle, pal.AccentText, 11.8, true);
    for (QLabel* l : FFieldLabels)
        StyleLabel(l, own.Label, 11, true);
    StyleLabel(lblMemEffTx, own.Green, 11.2, true);
    StyleLabel(lblMemCount, own.Label, 12, true);
    StyleLabel(lblMemFooter, pal.SecondaryText, 11, false);

    for (QLineEdit* e :
         {edtMemName, edtMemFreqA, edtMemPassband, edtMemFreqB, edtMemPower, edtMemRit, edtMemRptOffset, edtMemSearch})
        ApplyModernEditStyle(e, FIsDark, 11.8, false);
    ApplyModernMemoStyle(memoMemNotes, FIsDark, 11.5);
    for (QComboBox* c : {cmbMemModeA, cmbMemFilterPreset, cmbMemModeB, cmbMemPreamp, cmbMemAtt, cmbMemAgc, cmbMemAnt,
                         cmbMemDuplex, cmbMemToneMode, cmbMemCtcssTx, cmbMemCtcssRxDcs})
        ApplyModernComboStyle(c, FIsDark);
    FCheckStyle->SetTheme(FIsDark);
    for (QCheckBox* c : {chkMemSplit, chkMemRit, chkMemNb, chkMemNr, chkMemAnf, chkMemAtu}) {
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.2, true));
        SetTextColor(c, own.Label);
    }
    for (QPushButton* b : findChildren<QPushButton*>()) {
        View::ConfigWidgets::StyleButton(b, pal);
        // The captions fill the narrow buttons of the editor row.
        b->setStyleSheet(b->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
        b->setFont(UiFont(11.5, true));
    }

    if (auto* delegate = dynamic_cast<TMemoryCellDelegate*>(gridMemories->itemDelegate()))
        delegate->SetTheme(FIsDark);
    gridMemories->setFont(UiFont(11.5));
    FitHeaderFont();
    gridMemories->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
                       " gridline-color: %4; border: none; selection-background-color: %5; selection-color: %6; }"
                       "QTableView::item:selected { border: 1px solid %7; }"
                       "QHeaderView::section { background-color: %8; color: %9; border: none;"
                       " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 0px 6px; }"
                       "QHeaderView { background-color: %8; border: none; }"
                       "QTableCornerButton::section { background-color: %8; border: none; }")
            .arg(ColorToHtmlHex(own.ListFill), ColorToHtmlHex(own.BandedFill), ColorToHtmlHex(own.Label),
                 ColorToHtmlHex(own.CellLine), ColorToHtmlHex(own.SelectedFill), ColorToHtmlHex(own.SelectedText),
                 ColorToHtmlHex(pal.PrimaryButtonFill), ColorToHtmlHex(own.HeaderFill),
                 ColorToHtmlHex(own.HeaderText)));
    gridMemories->viewport()->update();
    const QString scrollBar =
        SlimScrollBarStyleSheet(own.ListFill, pal.SecondaryButtonBorder);
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(gridMemories), static_cast<QAbstractScrollArea*>(memoMemNotes)}) {
        area->verticalScrollBar()->setStyleSheet(scrollBar);
        area->horizontalScrollBar()->setStyleSheet(scrollBar);
    }

    if (FRepeaterBookPrompt)
        FRepeaterBookPrompt->ApplyTheme(FIsDark);
    RefreshStatusPill();
    RefreshRigPill();
}

void TRigMemoryForm::RefreshStatusPill()
{
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, FStatusKind);
    recMemStatusPill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    StyleLabel(lblMemStatusText, c.Text, 11, true);
}

void TRigMemoryForm::SetStatus(TStatusKind AKind, const QString& AText)
{
    FStatusKind = AKind;
    lblMemStatusText->setText(AText);
    RefreshStatusPill();
}

void TRigMemoryForm::RefreshRigPill()
{
    QString text;
    switch (FSnap.State) {
    case rcsConnecting:
        text = QStringLiteral("CONNECTING...");
        FRigPillKind = Model::Theme::skInfo;
        break;
    case rcsConnected:
        text = QStringLiteral("ONLINE \u2022 %1 %2").arg(FormatFreqMHz(FSnap.FreqAHz), FSnap.ModeA);
        FRigPillKind = Model::Theme::skSuccess;
        break;
    case rcsError:
        text = QStringLiteral("CAT ERROR");
        FRigPillKind = Model::Theme::skError;
        break;
    default:
        text = QStringLiteral("VFO \u2022 %1 %2").arg(FormatFreqMHz(FSnap.FreqAHz), FSnap.ModeA);
        FRigPillKind = Model::Theme::skReady;
        break;
    }
    lblMemRigStatus->setText(text);
    const Model::Theme::TStatusColors c = Model::Theme::GetStatusColors(FIsDark, FRigPillKind);
    recMemRigPill->SetColors(ToQColor(c.Fill), ToQColor(c.Border));
    StyleLabel(lblMemRigStatus, c.Text, 11, true);
}

// ---- editor ----------------------------------------------------------------------

void TRigMemoryForm::SelectComboText(QComboBox* ACombo, const QString& AText)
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

void TRigMemoryForm::SelectNearestCtcss(QComboBox* ACombo, double AHz)
{
    if (ACombo->count() == 0)
        return;
    ACombo->setCurrentIndex(ClampLo(CtcssToneIndex(AHz > 50 ? AHz : 100.0), 0, ACombo->count() - 1));
}

void TRigMemoryForm::LoadEditorFromSnapshot(const TRigSnapshot& ASnap, bool AKeepIdentity)
{
    const TRigMemoryPreset p = TRigMemoryPreset::CaptureFromSnapshot(ASnap, QString(), QString());
    const bool saved = FUpdatingFields;
    FUpdatingFields = true;
    if (!AKeepIdentity) {
        FEditingId = 0;
        edtMemName->setText(p.Name);
        memoMemNotes->clear();
    }
    FUpdatingFields = saved;
    LoadEditorFields(p, false);
}

void TRigMemoryForm::LoadEditorFromPreset(const TRigMemoryPreset& APreset)
{
    const bool saved = FUpdatingFields;
    FUpdatingFields = true;
    FEditingId = APreset.Id;
    edtMemName->setText(APreset.Name);
    memoMemNotes->setPlainText(APreset.Notes);
    FUpdatingFields = saved;
    LoadEditorFields(APreset, true);
}

void TRigMemoryForm::LoadEditorFields(const TRigMemoryPreset& APreset, bool AFromStore)
{
    const bool saved = FUpdatingFields;
    FUpdatingFields = true;
    edtMemFreqA->setText(APreset.GetFreqAMHzText());
    SelectComboText(cmbMemModeA, APreset.ModeA);
    cmbMemFilterPreset->setCurrentIndex(ClampLo<int>(APreset.FilterPreset, 0, 2));
    edtMemPassband->setText(
        Model::Numbers::FormatInt(AFromStore ? std::max<std::int32_t>(50, APreset.PassbandHz) : APreset.PassbandHz));
    edtMemFreqB->setText(APreset.GetFreqBMHzText());
    SelectComboText(cmbMemModeB, AFromStore && APreset.ModeB.trimmed().isEmpty() ? APreset.ModeA : APreset.ModeB);
    chkMemSplit->setChecked(APreset.SplitEnabled);
    cmbMemPreamp->setCurrentIndex(PreampIndexOfDb(APreset.PreampDb));
    cmbMemAtt->setCurrentIndex(AttenuatorIndexOfDb(APreset.AttenuatorDb));
    cmbMemAgc->setCurrentIndex(ClampLo<int>(APreset.AgcMode, 0, 5));
    SelectComboText(cmbMemAnt, AFromStore && APreset.AntennaPort.trimmed().isEmpty() ? QStringLiteral("ANT 1")
                                                                                     : APreset.AntennaPort);
    double watts = APreset.PowerWatts;
    if (AFromStore)
        watts = watts > 0 ? std::max(1.0, watts) : 100.0;
    edtMemPower->setText(Model::Numbers::FormatInt(Model::Numbers::RoundHalfEven(watts)));
    edtMemRit->setText(Model::Numbers::FormatInt(APreset.RitOffsetHz));
    chkMemRit->setChecked(APreset.RitEnabled);
    chkMemNb->setChecked(APreset.NoiseBlanker);
    chkMemNr->setChecked(APreset.NoiseReduction);
    chkMemAnf->setChecked(APreset.AutoNotch);
    chkMemAtu->setChecked(APreset.TunerOn);
    cmbMemDuplex->setCurrentIndex(ClampLo<int>(APreset.GetDuplexMode(), 0, 3));
    edtMemRptOffset->setText(FormatRepeaterOffsetKHz(APreset.RepeaterOffsetHz));
    cmbMemToneMode->setCurrentIndex(ClampLo<int>(APreset.ToneMode, 0, 4));
    SelectNearestCtcss(cmbMemCtcssTx, APreset.CtcssToneHz);
    FUpdatingFields = saved;
    const double rx = !AFromStore || APreset.RxCtcssToneHz >= 60 ? APreset.RxCtcssToneHz : APreset.CtcssToneHz;
    ConfigureToneControls(APreset.ToneMode, rx, APreset.DcsCode, APreset.DcsPolarity);
    RefreshEditorHeader();
    RefreshEffectiveTx();
}

void TRigMemoryForm::ConfigureToneControls(int AToneMode, double ARxCtcssHz, std::int32_t ADcsCode,
                                           const QString& ADcsPolarity)
{
    if (!cmbMemCtcssTx || !cmbMemCtcssRxDcs)
        return;
    const bool saved = FUpdatingFields;
    FUpdatingFields = true;
    FEditorRxCtcssHz = ARxCtcssHz >= 60 ? ARxCtcssHz : 100.0;
    FEditorDcsCode = ADcsCode > 0 ? DcsCodeAt(DcsCodeIndex(ADcsCode)) : 23;
    FEditorDcsPolarity = NormalizeDcsPolarity(ADcsPolarity);
    cmbMemCtcssRxDcs->clear();
    const TRigToneMode mode = TRigToneMode(ClampLo(AToneMode, 0, 4));
    if (mode == rtmDcs) {
        lblMemCtcssRxDcs->setText(QStringLiteral("DCS Code & Pol"));
        cmbMemCtcssTx->setEnabled(false);
        cmbMemCtcssRxDcs->setEnabled(true);
        cmbMemCtcssRxDcs->addItems(DcsItems());
        int index = DcsItemIndex(FEditorDcsCode, FEditorDcsPolarity);
        if (index < 0) {
            cmbMemCtcssRxDcs->addItem(DcsExtraItemText(FEditorDcsCode, FEditorDcsPolarity));
            index = cmbMemCtcssRxDcs->count() - 1;
        }
        cmbMemCtcssRxDcs->setCurrentIndex(index);
    } else {
        cmbMemCtcssRxDcs->addItems(CtcssItems());
        SelectNearestCtcss(cmbMemCtcssRxDcs, FEditorRxCtcssHz);
        switch (mode) {
        case rtmToneEnc:
            lblMemCtcssRxDcs->setText(QStringLiteral("RX Tone (Off)"));
            cmbMemCtcssTx->setEnabled(true);
            cmbMemCtcssRxDcs->setEnabled(false);
            break;
        case rtmToneSql:
            lblMemCtcssRxDcs->setText(QStringLiteral("RX TSQL (Sync)"));
            cmbMemCtcssTx->setEnabled(true);
            cmbMemCtcssRxDcs->setEnabled(false);
            cmbMemCtcssRxDcs->setCurrentIndex(cmbMemCtcssTx->currentIndex());
            break;
        case rtmCross:
            lblMemCtcssRxDcs->setText(QStringLiteral("RX CTCSS (Hz)"));
            cmbMemCtcssTx->setEnabled(true);
            cmbMemCtcssRxDcs->setEnabled(true);
            break;
        default:
            lblMemCtcssRxDcs->setText(QStringLiteral("RX Tone / DCS"));
            cmbMemCtcssTx->setEnabled(false);
            cmbMemCtcssRxDcs->setEnabled(false);
            break;
        }
    }
    const int shift = cmbMemDuplex->currentIndex();
    edtMemRptOffset->setEnabled(shift == rdmMinus || shift == rdmPlus);
    FUpdatingFields = saved;
}

TMemoryEditorValues TRigMemoryForm::ReadEditor() const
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
    v.DuplexIndex = cmbMemDuplex->currentIndex();
    v.Offset = edtMemRptOffset->text();
    v.ToneModeIndex = cmbMemToneMode->currentIndex();
    v.CtcssTxIndex = cmbMemCtcssTx->currentIndex();
    v.RxIndex = cmbMemCtcssRxDcs->currentIndex();
    v.RxText = cmbMemCtcssRxDcs->currentText();
    v.Notes = memoMemNotes->toPlainText();
    v.RememberedRxCtcssHz = FEditorRxCtcssHz;
    v.RememberedDcsCode = FEditorDcsCode;
    v.RememberedDcsPolarity = FEditorDcsPolarity;
    return v;
}

bool TRigMemoryForm::TryBuildPresetFromEditor(TRigMemoryPreset& APreset, QString& AError)
{
    TRigMemoryPreset start;
    if (FEditingId > 0 && FStorage) {
        TRigMemoryPreset stored;
        if (FStorage->GetPresetById(FEditingId, stored))
            start = stored;
    }
    return TryBuildPreset(ReadEditor(), FEditingId, start, FSnap.RigModel, APreset, AError);
}

void TRigMemoryForm::RefreshEffectiveTx()
{
    lblMemEffTx->setText(EffectiveTxText(ReadEditor()));
}

void TRigMemoryForm::RefreshEditorHeader()
{
    if (FEditingId <= 0) {
        lblMemEditorTitle->setText(QStringLiteral("NEW MEMORY PRESET"));
        btnMemSave->setText(QStringLiteral("Save Preset"));
        btnMemDelete->setEnabled(false);
    } else {
        lblMemEditorTitle->setText(QStringLiteral("EDITING PRESET #%1").arg(FEditingId));
        btnMemSave->setText(QStringLiteral("Update Preset"));
        btnMemDelete->setEnabled(true);
    }
}

// ---- list -------------------------------------------------------------------------

void TRigMemoryForm::ReloadPresetList(std::int64_t ASelectId)
{
    if (!FStorage)
        return;
    const QString search = edtMemSearch->text();
    const QList<TRigMemoryPreset> presets = FStorage->GetPresets(search);
    const int total = FStorage->GetCount();
    FPresets = presets;
    gridMemories->setUpdatesEnabled(false);
    FGridModel->removeRows(0, FGridModel->rowCount());
    for (const TRigMemoryPreset& p : FPresets) {
        QList<QStandardItem*> row;
        for (int c = 0; c < kColumnCount; ++c) {
            auto* item = new QStandardItem(CellText(p, c));
            item->setData(qlonglong(p.Id), kIdRole);
            const QString col = ColumnName(c);
            if (col == QLatin1String("band") || col == QLatin1String("mode"))
                item->setTextAlignment(Qt::AlignCenter);
            else
                item->setTextAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            row << item;
        }
        FGridModel->appendRow(row);
    }
    gridMemories->setUpdatesEnabled(true);
    lblMemCount->setText(CountText(int(FPresets.size()), total, !search.trimmed().isEmpty()));
    if (ASelectId > 0)
        SelectPresetRow(ASelectId);
}

void TRigMemoryForm::SelectPresetRow(std::int64_t AId)
{
    for (int r = 0; r < FGridSort->rowCount(); ++r) {
        if (PresetIdAtRow(r) == AId) {
            gridMemories->selectRow(r);
            gridMemories->scrollTo(FGridSort->index(r, 0));
            return;
        }
    }
}

// ---- actions ----------------------------------------------------------------------

void TRigMemoryForm::gridMemoriesCellClick(int ARow)
{
    const std::int64_t id = PresetIdAtRow(ARow);
    if (id <= 0 || !FStorage)
        return;
    TRigMemoryPreset p;
    if (!FStorage->GetPresetById(id, p))
        return;
    LoadEditorFromPreset(p);
    if (OnRecallPreset)
        OnRecallPreset(p);
    SetStatus(Model::Theme::skInfo,
              QStringLiteral("Recalled \"%1\" -> %2 MHz %3 (%4). Modify fields to update or Delete.")
                  .arg(p.Name, p.GetFreqAMHzText(), p.ModeA, p.GetFilterSummaryText()));
}

void TRigMemoryForm::btnMemTuneClick()
{
    TRigMemoryPreset p;
    QString error;
    if (!TryBuildPresetFromEditor(p, error)) {
        SetStatus(Model::Theme::skError, error);
        return;
    }
    if (OnRecallPreset)
        OnRecallPreset(p);
    SetStatus(Model::Theme::skInfo, QStringLiteral("Tuned rig to \"%1\" (%2 MHz %3, %4).")
                                        .arg(p.Name, p.GetFreqAMHzText(), p.ModeA, p.GetFilterSummaryText()));
}

void TRigMemoryForm::btnMemCaptureRigClick()
{
    const bool stored = FEditingId > 0;
    LoadEditorFromSnapshot(FSnap, stored);
    if (stored)
        SetStatus(Model::Theme::skInfo,
                  QStringLiteral("Captured live VFO/DSP settings into preset #%1. Click Update Preset to save.")
                      .arg(FEditingId));
    else
        SetStatus(Model::Theme::skInfo,
                  QStringLiteral("Captured live VFO (%1 MHz %2). Enter optional name/notes and click Save Preset.")
                      .arg(FormatFreqMHz(FSnap.FreqAHz), FSnap.ModeA));
}

void TRigMemoryForm::btnMemSaveCurrentVfoClick()
{
    if (!FStorage)
        return;
    TRigMemoryPreset p = TRigMemoryPreset::CaptureFromSnapshot(FSnap, QString(), QString());
    p.Id = 0;
    FStorage->SavePreset(p);
    LoadEditorFromPreset(p);
    ReloadPresetList(p.Id);
    if (OnPresetSavedFromWindow)
        OnPresetSavedFromWindow(p);
    SetStatus(Model::Theme::skSuccess, QStringLiteral("Saved VFO memory #%1 \"%2\" (%3 MHz %4, %5).")
                                           .arg(p.Id)
                                           .arg(p.Name, p.GetFreqAMHzText(), p.ModeA, p.GetFilterSummaryText()));
}

void TRigMemoryForm::btnMemSaveClick()
{
    if (!FStorage)
        return;
    TRigMemoryPreset p;
    QString error;
    if (!TryBuildPresetFromEditor(p, error)) {
        SetStatus(Model::Theme::skError, error);
        if (OnShowMessage)
            OnShowMessage(error);
        else
            QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    const std::int64_t asked = p.Id;
    FStorage->SavePreset(p);
    // A stored preset whose row had gone was stored as a new one: say so.
    const bool updated = asked > 0 && p.Id == asked;
    LoadEditorFromPreset(p);
    ReloadPresetList(p.Id);
    if (OnPresetSavedFromWindow)
        OnPresetSavedFromWindow(p);
    const QString format = updated ? QStringLiteral("Updated memory preset #%1 \"%2\" (%3 MHz %4).")
                                   : QStringLiteral("Saved new memory preset #%1 \"%2\" (%3 MHz %4).");
    SetStatus(Model::Theme::skSuccess, format.arg(p.Id).arg(p.Name, p.GetFreqAMHzText(), p.ModeA));
}

void TRigMemoryForm::btnMemNewClick()
{
    FEditingId = 0;
    LoadEditorFromSnapshot(FSnap, false);
    if (isVisible() && edtMemName->isEnabled())
        edtMemName->setFocus();
    SetStatus(Model::Theme::skReady,
              QStringLiteral("Ready for new memory preset \u2014 edit fields/notes or click Save Preset."));
}

void TRigMemoryForm::btnMemDeleteClick()
{
    if (FEditingId <= 0 || !FStorage)
        return;
    const std::int64_t id = FEditingId;
    const QString name = edtMemName->text().trimmed();
    const QString question = QStringLiteral("Delete memory preset #%1 (\"%2\")?").arg(id).arg(name);
    bool yes = false;
    if (OnConfirm)
        yes = OnConfirm(question);
    else
        yes = QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
    if (!yes || !FStorage->DeletePreset(id))
        return;
    FEditingId = 0;
    LoadEditorFromSnapshot(FSnap, false);
    ReloadPresetList(0);
    SetStatus(Model::Theme::skWarning, QStringLiteral("Deleted memory preset #%1 (\"%2\").").arg(id).arg(name));
}

// ---- editor change handlers ---------------------------------------------------------

void TRigMemoryForm::cmbMemModeAItemSelected()
{
    if (FUpdatingFields)
        return;
    const QString mode = cmbMemModeA->currentText().trimmed().toUpper();
    if (!mode.isEmpty())
        edtMemPassband->setText(Model::Numbers::FormatInt(
            DefaultPassbandHz(mode, TRigFilterPreset(ClampLo(cmbMemFilterPreset->currentIndex(), 0, 2)))));
    RefreshEffectiveTx();
}

void TRigMemoryForm::cmbMemFilterPresetItemSelected()
{
    if (FUpdatingFields)
        return;
    QString mode = cmbMemModeA->currentText().trimmed().toUpper();
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    edtMemPassband->setText(Model::Numbers::FormatInt(
        DefaultPassbandHz(mode, TRigFilterPreset(ClampLo(cmbMemFilterPreset->currentIndex(), 0, 2)))));
}

void TRigMemoryForm::cmbMemDuplexItemSelected()
{
    if (FUpdatingFields)
        return;
    const int shift = cmbMemDuplex->currentIndex();
    const bool minusOrPlus = shift == rdmMinus || shift == rdmPlus;
    edtMemRptOffset->setEnabled(minusOrPlus);
    FUpdatingFields = true;
    if (minusOrPlus && ParseOffsetKHzToHz(edtMemRptOffset->text()) <= 0) {
        const std::int64_t def = DefaultRepeaterOffsetHz(ParseFrequencyTextHz(edtMemFreqA->text()));
        if (def > 0)
            edtMemRptOffset->setText(FormatRepeaterOffsetKHz(def));
    }
    if (shift == rdmSplitTx)
        chkMemSplit->setChecked(true);
    FUpdatingFields = false;
    RefreshEffectiveTx();
}

void TRigMemoryForm::cmbMemToneModeItemSelected()
{
    if (FUpdatingFields)
        return;
    ConfigureToneControls(ClampLo(cmbMemToneMode->currentIndex(), 0, 4), FEditorRxCtcssHz, FEditorDcsCode,
                          FEditorDcsPolarity);
    RefreshEffectiveTx();
}

void TRigMemoryForm::cmbMemCtcssTxItemSelected()
{
    if (FUpdatingFields)
        return;
    if (cmbMemToneMode->currentIndex() == rtmToneSql) {
        FUpdatingFields = true;
        cmbMemCtcssRxDcs->setCurrentIndex(cmbMemCtcssTx->currentIndex());
        FEditorRxCtcssHz = CtcssHzOfIndex(cmbMemCtcssTx->currentIndex(), FEditorRxCtcssHz);
        FUpdatingFields = false;
    }
    RefreshEffectiveTx();
}

void TRigMemoryForm::cmbMemCtcssRxDcsItemSelected()
{
    if (FUpdatingFields)
        return;
    const int mode = cmbMemToneMode->currentIndex();
    if (mode == rtmDcs)
        ReadDcsFromValues(ReadEditor(), FEditorDcsCode, FEditorDcsPolarity);
    else if (mode == rtmCross)
        FEditorRxCtcssHz = CtcssHzOfIndex(cmbMemCtcssRxDcs->currentIndex(), 100.0);
    RefreshEffectiveTx();
}

// ---- repeater directory import -----------------------------------------------------

void TRigMemoryForm::RefreshRepeaterBookButton()
{
    btnMemRepeaterBook->setText(FRepeaterBookBusy ? QStringLiteral("Querying...") : QStringLiteral("RepeaterBook..."));
    btnMemRepeaterBook->setEnabled(FServiceClient && !FRepeaterBookBusy);
}

void TRigMemoryForm::btnMemRepeaterBookClick()
{
    if (FRepeaterBookBusy || !FStorage || !FServiceClient)
        return;
    FRbProf = Model::Config::TOperatorProfile::CreateDefault();
    FRbActiveLoc = Model::Config::TTransmitLocation();
    // No endpoint here: the client's own default export address applies.
    FRbCfg = Model::Config::TExternalServiceConfig();
    FRbCfg.ServiceCode = QStringLiteral("REPEATERBOOK");
    if (FConfigStorage) {
        FRbProf = FConfigStorage->LoadProfile();
        if (!FConfigStorage->GetActiveLocation(FRbActiveLoc))
            FRbActiveLoc = Model::Config::TTransmitLocation();
        if (!FConfigStorage->GetService(QStringLiteral("REPEATERBOOK"), FRbCfg))
            FRbCfg = Model::Config::TExternalServiceConfig();
    }
    if (!FRepeaterBookPrompt) {
        FRepeaterBookPrompt = new TRepeaterBookPrompt(this);
        connect(FRepeaterBookPrompt, &QDialog::finished, this, [this](int AResult) {
            Guarded([&] { HandleRepeaterBookQuery(AResult, FRepeaterBookPrompt->Values()); });
        });
    }
    FRepeaterBookPrompt->ApplyTheme(FIsDark);
    FRepeaterBookPrompt->SetValues(RepeaterBookDefaultQuery(FRbActiveLoc.StateProvince, FRbActiveLoc.City),
                                   RepeaterBookDefaultDistance(FRbActiveLoc.Latitude, FRbActiveLoc.Longitude));
    FRepeaterBookPrompt->open();
}

void TRigMemoryForm::HandleRepeaterBookQuery(int AResult, const QStringList& AValues)
{
    if (AResult != QDialog::Accepted || AValues.isEmpty() || FRepeaterBookBusy || !FServiceClient)
        return;
    const QString query = AValues.first().trimmed();
    if (query.isEmpty())
        return;
    FRbQuery = query;
    const double miles = AValues.size() > 1 ? RepeaterBookDistanceMiles(AValues.at(1)) : 0;
    FRepeaterBookBusy = true;
    RefreshRepeaterBookButton();
    SetStatus(Model::Theme::skInfo, QStringLiteral("Querying RepeaterBook for \"%1\"...").arg(FRbQuery));
    // The window is the context: a result that comes after it is gone is dropped.
    FServiceClient->FetchRepeaterBookPresetsAsync(
        FRbCfg, FRbProf.Email, FRbActiveLoc, FRbQuery, miles, this,
        [this](bool AOk, const QString& AMessage, const QList<TRigMemoryPreset>& APresets) {
            Guarded([&] { HandleRepeaterBookResult(AOk, AMessage, APresets); });
        });
}

void TRigMemoryForm::HandleRepeaterBookResult(bool AOk, const QString& AMessage,
                                              const QList<TRigMemoryPreset>& APresets)
{
    FRepeaterBookBusy = false;
    RefreshRepeaterBookButton();
    if (!AOk || APresets.isEmpty() || !FStorage) {
        SetStatus(Model::Theme::skWarning, AMessage);
        return;
    }
    // Matched against the list as it was before the import, so two received
    // presets never match each other.
    const QList<TRigMemoryPreset> stored = FStorage->GetPresets(QString());
    int added = 0;
    int updated = 0;
    std::int64_t firstId = 0;
    for (TRigMemoryPreset p : APresets) {
        const int match = FindRepeaterBookMatch(stored, p);
        if (match >= 0) {
            p.Id = stored.at(match).Id;
            p.CreatedAtUTC = stored.at(match).CreatedAtUTC;
            ++updated;
        } else {
            p.Id = 0;
            ++added;
        }
        FStorage->SavePreset(p);
        if (firstId == 0)
            firstId = p.Id;
    }
    ReloadPresetList(firstId);
    TRigMemoryPreset first;
    if (firstId > 0 && FStorage->GetPresetById(firstId, first))
        LoadEditorFromPreset(first);
    SetStatus(Model::Theme::skSuccess, QStringLiteral("RepeaterBook import complete: %1 added, %2 updated for \"%3\".")
                                           .arg(added)
                                           .arg(updated)
                                           .arg(FRbQuery));
}

} // namespace View::RigMemory
