#include "View.ModesCW.h"

#include "Model.Numbers.h"
#include "Platform.Contained.h"
#include "Service.CWModem.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "Storage.CwConversations.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ShapePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTextBlock>

#include <cstring>

Q_LOGGING_CATEGORY(lcModesCw, "quillhaven.modes.cw")

namespace View::Modes {

using Model::ModesCW::TCwSettings;
using Model::ModesCW::TCwSignalTelemetry;
using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;
using Model::Numbers::RoundHalfEvenInt;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetThemePalette;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
namespace Tab = Model::ModesCwTab;
using TShape = View::TShapePanel::TShape;

namespace {

// The tab's outer layout (the cards place their own controls by formula).
constexpr int KMargin = 8;
constexpr int KGap = 6;
constexpr int KToolbarHeight = 88;
constexpr int KDeckHeight = 160;
constexpr int KQualityWidth = 330;
constexpr int KSplitterWidth = 6;
constexpr int KQuickLogHeight = 50;
constexpr int KHdrHeight = 32;
constexpr int KBarHeight = 40;
constexpr int KComposeHeight = 80;

std::int64_t NowMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

QString CwName(const char* AKind, const char* AField)
{
    return QString::fromLatin1(AKind) + QStringLiteral("Cw") + QString::fromLatin1(AField);
}

// Keys of a line edit go to the controller first; true consumes them.
class TKeyFilter : public QObject
{
public:
    TKeyFilter(QObject* AParent, std::function<bool(int)> AOnKey) : QObject(AParent), FOnKey(std::move(AOnKey)) {}

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(AEvent);
            bool consumed = false;
            Platform::RunContained(lcModesCw, "key", [&] { consumed = FOnKey(k->key()); });
            if (consumed)
                return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<bool(int)> FOnKey;
};

void Place(QWidget* AW, const Tab::TRect& AR)
{
    if (AW)
        AW->setGeometry(AR.X, AR.Y, AR.W, AR.H);
}

void Place(QWidget* AW, int AX, int AY, int AWidth, int AHeight)
{
    if (AW)
        AW->setGeometry(AX, AY, std::max(0, AWidth), std::max(0, AHeight));
}

enum class TButtonStyle
{
    Primary,
    Secondary,
    Danger
};

void StyleCwButton(QPushButton* AB, const TThemePalette& P, TButtonStyle AStyle)
{
    if (!AB)
        return;
    TAlphaColor fill, border, hover, hoverBorder, down, downBorder, text;
    switch (AStyle) {
    case TButtonStyle::Primary:
        fill = border = P.PrimaryButtonFill;
        hover = hoverBorder = P.PrimaryButtonHover;
        down = downBorder = P.PrimaryButtonDown;
        text = P.PrimaryButtonText;
        break;
    case TButtonStyle::Danger:
        fill = P.DangerButtonFill;
        border = hoverBorder = downBorder = P.DangerButtonBorder;
        hover = P.DangerButtonHover;
        down = P.DangerButtonDown;
        text = P.DangerButtonText;
        break;
    default:
        fill = P.SecondaryButtonFill;
        border = P.SecondaryButtonBorder;
        hover = P.SecondaryButtonHover;
        hoverBorder = downBorder = P.SecondaryButtonHoverBorder;
        down = P.SecondaryButtonDown;
        text = P.SecondaryButtonText;
        break;
    }
    AB->setFocusPolicy(Qt::NoFocus);
    AB->setFont(UiFont(11, true));
    AB->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px 4px; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %7; }"
                       "QPushButton:disabled { color: %8; background-color: %9; border-color: %10; }")
            .arg(ColorToHtmlHex(text), ColorToHtmlHex(fill), ColorToHtmlHex(border), ColorToHtmlHex(hover),
                 ColorToHtmlHex(hoverBorder), ColorToHtmlHex(down), ColorToHtmlHex(downBorder),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill))
            .arg(ColorToHtmlHex(P.DisabledBorder)));
}

void StyleCwLabel(QWidget* AL, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!AL)
        return;
    AL->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(AL, AColor);
}

// A long label text is set a little smaller, from AFrom down to ATo points,
// before it would be cut.
void FitLabelFont(QLabel* AL, double AFrom, double ATo)
{
    if (!AL || AL->width() <= 0)
        return;
    for (double size = AFrom; size >= ATo - 0.01; size -= 0.5) {
        AL->setFont(UiFont(size, true));
        if (QFontMetrics(AL->font()).horizontalAdvance(AL->text()) <= AL->width())
            break;
    }
}

void FillCombo(QComboBox* ACombo, const QStringList& AItems)
{
    if (!ACombo)
        return;
    ACombo->clear();
    ACombo->addItems(AItems);
}

void SelectIndex(QComboBox* ACombo, int AIndex)
{
    if (ACombo && AIndex >= 0 && AIndex < ACombo->count())
        ACombo->setCurrentIndex(AIndex);
}

// The table value of a combo's selected item; false without a valid selection.
bool SelectedValue(const QComboBox* ACombo, const std::vector<int>& ATable, int& AValue)
{
    if (!ACombo)
        return false;
    const int i = ACombo->currentIndex();
    if (i < 0 || i >= int(ATable.size()))
        return false;
    AValue = ATable[std::size_t(i)];
    return true;
}

QString Trimmed(const QLineEdit* AEdit)
{
    return AEdit ? AEdit->text().trimmed() : QString();
}

void SetText(QLineEdit* AEdit, const QString& AText)
{
    if (AEdit)
        AEdit->setText(AText);
}

} // namespace

// The history grid's cells: banded rows, the focused row in its own blue with
// the accent border, text left-aligned and cut with an ellipsis.
class THistoryCellDelegate : public QStyledItemDelegate
{
public:
    explicit THistoryCellDelegate(QObject* AParent) : QStyledItemDelegate(AParent) {}
    void SetDark(bool AIsDark) { FIsDark = AIsDark; }

    void paint(QPainter* AP, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        const auto* view = qobject_cast<const QAbstractItemView*>(AOption.widget);
        const bool focusedRow = view && view->currentIndex().isValid() && view->currentIndex().row() == AIndex.row();
        const TThemePalette P = GetThemePalette(FIsDark);
        Tab::THistoryCellColors c = Tab::HistoryCellColors(FIsDark, AIndex.row(), focusedRow);
        if (!focusedRow && (AOption.state & QStyle::State_Selected))
            c.Fill = P.SelectionFill;
        AP->save();
        AP->fillRect(AOption.rect, ToQColor(c.Fill));
        AP->setPen(ToQColor(c.Border));
        AP->setBrush(Qt::NoBrush);
        AP->drawRect(QRect(AOption.rect).adjusted(0, 0, -1, -1));
        QStyleOptionViewItem o = AOption;
        initStyleOption(&o, AIndex);
        const QVariant fg = AIndex.data(Qt::ForegroundRole);
        AP->setPen(fg.isValid() ? fg.value<QBrush>().color() : ToQColor(P.PrimaryText));
        AP->setFont(o.font);
        const QRect text = AOption.rect.adjusted(5, 0, -4, 0);
        AP->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(o.font).elidedText(o.text, Qt::ElideRight, text.width()));
        AP->restore();
    }

private:
    bool FIsDark = false;
};

// ---- the paint panel

TCwPaintPanel::TCwPaintPanel(const QString& AName, QWidget* AParent) : QWidget(AParent)
{
    setObjectName(AName);
    setMouseTracking(false);
}

void TCwPaintPanel::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    Platform::RunContained(lcModesCw, "painting", [&] { OnPaint(p, QRectF(rect())); });
}

void TCwPaintPanel::mousePressEvent(QMouseEvent* AEvent)
{
    if (OnMouseDown)
        Platform::RunContained(lcModesCw, "mouse", [&] { OnMouseDown(AEvent); });
}

void TCwPaintPanel::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (OnMouseMove)
        Platform::RunContained(lcModesCw, "mouse", [&] { OnMouseMove(AEvent); });
}

void TCwPaintPanel::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (OnMouseUp)
        Platform::RunContained(lcModesCw, "mouse", [&] { OnMouseUp(AEvent); });
}

// ---- the tab's controls

TModesCwControls BuildCwControls(const TModesTabHost& AHost)
{
    TModesCwControls c;
    QWidget* tab = AHost.Tab;
    if (!tab)
        return c;
    const auto panel = [](const char* AField, TShape AShape, QWidget* AParent) {
        return new View::TShapePanel(CwName("rec", AField), AShape, AParent);
    };
    const auto label = [](const char* AField, const char* AText, QWidget* AParent) {
        auto* l = new QLabel(QString::fromUtf8(AText), AParent);
        l->setObjectName(CwName("lbl", AField));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    const auto button = [](const char* AField, const char* AText, QWidget* AParent) {
        auto* b = new QPushButton(QString::fromUtf8(AText), AParent);
        b->setObjectName(CwName("btn", AField));
        b->setAutoDefault(false);
        return b;
    };
    const auto combo = [](const char* AField, QWidget* AParent) {
        auto* b = new QComboBox(AParent);
        b->setObjectName(CwName("cmb", AField));
        return b;
    };
    const auto check = [](const char* AField, const char* AText, QWidget* AParent) {
        auto* b = new QCheckBox(QString::fromUtf8(AText), AParent);
        b->setObjectName(CwName("chk", AField));
        return b;
    };
    const auto edit = [](const char* AField, const char* APrompt, QWidget* AParent) {
        auto* e = new QLineEdit(AParent);
        e->setObjectName(CwName("edt", AField));
        e->setPlaceholderText(QString::fromUtf8(APrompt));
        return e;
    };

    c.RecToolbar = panel("Toolbar", TShape::Card, tab);
    QWidget* t = c.RecToolbar;
    c.BtnDecodeToggle = button("DecodeToggle", "Start Decoder", t);
    c.LblInDev = label("InDev", "Input", t);
    c.CmbInDev = combo("InDev", t);
    c.BtnRescanAudio = button("RescanAudio", "Scan", t);
    c.LblPitch = label("Pitch", "Pitch", t);
    c.CmbPitch = combo("Pitch", t);
    c.LblFilter = label("Filter", "BW", t);
    c.CmbFilter = combo("Filter", t);
    c.ChkAfc = check("Afc", "AFC", t);
    c.BtnZeroBeat = button("ZeroBeat", "Zero-Beat Rig", t);
    c.ChkAutoWpm = check("AutoWpm", "Auto WPM", t);
    c.CmbRxWpm = combo("RxWpm", t);
    c.LblLevelMode = label("LevelMode", "Level", t);
    c.CmbLevelMode = combo("LevelMode", t);
    c.LblThresh = label("Thresh", "Thr", t);
    c.CmbThresh = combo("Thresh", t);
    c.LblGain = label("Gain", "Gain", t);
    c.CmbGain = combo("Gain", t);
    c.LblTxMode = label("TxMode", "Key", t);
    c.CmbTxMethod = combo("TxMethod", t);
    c.CmbOutDev = combo("OutDev", t);
    c.CmbSerialPort = combo("SerialPort", t);
    c.CmbSerialLine = combo("SerialLine", t);
    c.LblTxWpm = label("TxWpm", "TX", t);
    c.CmbTxWpm = combo("TxWpm", t);
    c.BtnSyncWpm = button("SyncWpm", "=RX", t);
    c.LblVol = label("Vol", "Tone", t);
    c.CmbToneVol = combo("ToneVol", t);

    c.PnlTuningDeck = new View::TShapePanel(CwName("pnl", "TuningDeck"), TShape::Card, tab);
    c.PnlSpectrumCanvas = new TCwPaintPanel(CwName("pnl", "SpectrumCanvas"), c.PnlTuningDeck);
    c.PnlQualityCard = new TCwPaintPanel(CwName("pnl", "QualityCard"), c.PnlTuningDeck);

    c.LytMainSplit = new QWidget(tab);
    c.LytMainSplit->setObjectName(CwName("lyt", "MainSplit"));
    c.PnlConsoleCard = new View::TShapePanel(CwName("pnl", "ConsoleCard"), TShape::Card, c.LytMainSplit);
    QWidget* cc = c.PnlConsoleCard;
    c.RecTranscriptHdr = panel("TranscriptHdr", TShape::Bar, cc);
    c.LblTranscriptTitle = label("TranscriptTitle", "LIVE CW TRANSCRIPT", c.RecTranscriptHdr);
    c.BtnCaptureToLog = button("CaptureToLog", "Capture RX -> QSO", c.RecTranscriptHdr);
    c.BtnSaveConv = button("SaveConv", "Save Conversation", c.RecTranscriptHdr);
    c.BtnNewSession = button("NewSession", "Clear / New", c.RecTranscriptHdr);
    c.MemoTranscript = new QPlainTextEdit(cc);
    c.MemoTranscript->setObjectName(CwName("memo", "Transcript"));
    c.RecMacroEditor = panel("MacroEditor", TShape::Bar, cc);
    c.CmbMacroSlot = combo("MacroSlot", c.RecMacroEditor);
    c.EdtMacroTitle = edit("MacroTitle", "Label", c.RecMacroEditor);
    c.EdtMacroBody = edit("MacroBody", "Macro template (<MYCALL> <CALL> <RST> <SK>...)", c.RecMacroEditor);
    c.BtnMacroSaveSlot = button("MacroSaveSlot", "Save Macro", c.RecMacroEditor);
    c.BtnMacroResetDefaults = button("MacroResetDefaults", "Defaults", c.RecMacroEditor);
    c.RecMacroEditor->hide();
    c.RecMacroBar = panel("MacroBar", TShape::Bar, cc);
    static const char* const macroCaptions[] = {"M1 CQ", "M2 ANS", "M3 RST", "M4 INFO",
                                                "M5 AGN?", "M6 QRZ?", "M7 TU 73", "M8 5NN TU"};
    for (int i = 0; i < 8; ++i) {
        auto* b = new QPushButton(QString::fromLatin1(macroCaptions[i]), c.RecMacroBar);
        b->setObjectName(QStringLiteral("btnCwMacro%1").arg(i + 1));
        b->setAutoDefault(false);
        b->setProperty("tag", i);
        c.BtnMacro[std::size_t(i)] = b;
    }
    c.ChkMacroSendNow = check("MacroSendNow", "Immediate", c.RecMacroBar);
    c.BtnEditMacros = button("EditMacros", "Edit Macros", c.RecMacroBar);
    c.RecComposeBar = panel("ComposeBar", TShape::Bar, cc);
    c.LblComposeTitle = label("ComposeTitle", "CW ENCODER", c.RecComposeBar);
    c.CmbSendMode = combo("SendMode", c.RecComposeBar);
    c.CmbWeight = combo("Weight", c.RecComposeBar);
    c.CmbFarnsworth = combo("Farnsworth", c.RecComposeBar);
    c.LblTxQueueStatus = label("TxQueueStatus", "TX Ready (20 WPM)", c.RecComposeBar);
    c.LblTxQueueStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.EdtCompose = edit("Compose",
                        "Type a full CW sentence or prosigns (<AR> <SK> <BT> <KN>), then press Enter or Send Line...",
                        c.RecComposeBar);
    c.BtnSendLine = button("SendLine", "Send Line", c.RecComposeBar);
    c.BtnAbortTx = button("AbortTx", "Abort (Esc)", c.RecComposeBar);

    c.SplitterRight = AHost.Splitter;
    if (c.SplitterRight) {
        c.SplitterRight->setParent(c.LytMainSplit);
        c.SplitterRight->show();
    }
    c.PnlHistoryCard = new View::TShapePanel(CwName("pnl", "HistoryCard"), TShape::Card, c.LytMainSplit);
    QWidget* hc = c.PnlHistoryCard;
    c.RecHistHdr = panel("HistHdr", TShape::Bar, hc);
    c.LblHistTitle = label("HistTitle", "SAVED CONVERSATIONS (0)", c.RecHistHdr);
    c.EdtHistSearch = edit("HistSearch", "Search callsign, band, transcript...", c.RecHistHdr);
    c.GridConversations = new QTableWidget(hc);
    c.GridConversations->setObjectName(CwName("grid", "Conversations"));
    c.RecHistFooter = panel("HistFooter", TShape::Bar, hc);
    c.BtnHistLoad = button("HistLoad", "Load", c.RecHistFooter);
    c.BtnHistExport = button("HistExport", "Export .txt", c.RecHistFooter);
    c.BtnHistDelete = button("HistDelete", "Delete", c.RecHistFooter);

    c.RecQuickLog = panel("QuickLog", TShape::Card, tab);
    QWidget* q = c.RecQuickLog;
    c.LblQsoHdr = label("QsoHdr", "QUICK-LOG", q);
    c.EdtQsoCall = edit("QsoCall", "Callsign", q);
    c.BtnQsoLookup = button("QsoLookup", "Lookup", q);
    c.EdtQsoRstS = edit("QsoRstS", "RST S", q);
    c.EdtQsoRstS->setText(QStringLiteral("599"));
    c.EdtQsoRstR = edit("QsoRstR", "RST R", q);
    c.EdtQsoRstR->setText(QStringLiteral("599"));
    c.EdtQsoName = edit("QsoName", "Name", q);
    c.EdtQsoQth = edit("QsoQth", "QTH", q);
    c.EdtQsoGrid = edit("QsoGrid", "Grid", q);
    c.EdtQsoNotes = edit("QsoNotes", "Notes / Park / Summit", q);
    c.ChkAttachTranscript = check("AttachTranscript", "Note Text", q);
    c.BtnLogQso = button("LogQso", "Log QSO", q);
    c.BtnQsoClear = button("QsoClear", "Clear", q);
    c.LblQsoStatus = label("QsoStatus", "CW Log Ready", q);
    return c;
}

// ---- the controller

template <class F> void TModesCwController::Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcModesCw, AWhat, std::forward<F>(AWork));
}

TModesCwController::TModesCwController(const TModesCwControls& AControls, const TModesDependencies& ADeps,
                                       TCwControllerEvents AEvents,
                                       std::unique_ptr<Service::CWModem::TCwModemService> AModem)
    : FCtrl(AControls), FDeps(ADeps), FEvents(std::move(AEvents)),
      FModem(AModem ? std::move(AModem) : std::make_unique<Service::CWModem::TCwModemService>())
{
    Service::CWModem::TCwModemService& m = *FModem;
    m.OnDecodedText = [this](const QString& AText) { Guarded("decoded text", [&] { AppendTranscript(AText, false); }); };
    m.OnTxTokenSent = [](const QString&) {};
    m.OnSpectrumRow = [this](const std::vector<float>& ABins, const TCwSignalTelemetry& ATelemetry) {
        Guarded("spectrum row", [&] { HandleSpectrumRow(ABins, ATelemetry); });
    };
    m.OnTelemetry = [this](const TCwSignalTelemetry& ATelemetry) {
        Guarded("telemetry", [&] { HandleTelemetry(ATelemetry); });
    };
    // The rig hooks run on the keyer thread; the rig service takes them from any thread.
    Service::RigControl::TRigControlService* rig = FDeps.RigService;
    m.OnSetRigPtt = [rig](bool ATransmit) {
        if (rig)
            rig->SetPtt(ATransmit);
    };
    m.OnSendCatCwChunk = [rig](const QString& AChunk, int AWpm) { return rig ? rig->SendCatCwChunk(AChunk, AWpm) : false; };
    m.OnAbortCatCw = [rig] {
        if (rig)
            rig->AbortCatCw();
    };
    m.OnSetSharedSerialLine = [rig](bool AUseDtr, bool AHigh) {
        return rig ? rig->SetSharedSerialLine(AUseDtr, AHigh) : false;
    };

    FLatestSpecBins.fill(-90.0f);
    FColorLut = Tab::BuildWaterfallPalette();
    FWaterfall = QImage(256, 180, QImage::Format_ARGB32);
    FWaterfall.fill(QColor(0x05, 0x0B, 0x16));

    FSessionStartedUtc = QDateTime::currentDateTimeUtc();
    FRig.Connected = false;
    FRig.FreqKHz = 14060.0;
    FRig.Band = QStringLiteral("20m");
    FRig.Mode = QStringLiteral("CW");
    FRig.PowerWatts.clear();

    FSettings = TCwSettings::CreateDefault();
    if (FDeps.CwStorage)
        Guarded("loading the CW settings", [&] { FSettings = FDeps.CwStorage->LoadSettings(); });
    m.ApplySettings(FSettings);
    FTelemetry = m.GetTelemetry();

    if (QTableWidget* g = FCtrl.GridConversations) {
        g->setColumnCount(5);
        g->setHorizontalHeaderLabels({QStringLiteral("Saved UTC"), QStringLiteral("Call"), QStringLiteral("Freq / Band"),
                                      QStringLiteral("WPM"), QStringLiteral("Title / Preview")});
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        g->horizontalHeader()->setStretchLastSection(true);
        g->verticalHeader()->hide();
        g->verticalHeader()->setDefaultSectionSize(26);
        g->horizontalHeader()->setFixedHeight(28);
        g->setSortingEnabled(true);
        g->setAlternatingRowColors(true);
        g->setShowGrid(false);
        FHistoryDelegate = new THistoryCellDelegate(g);
        FHistoryDelegate->SetDark(FIsDark);
        g->setItemDelegate(FHistoryDelegate);
        // The focused row is painted whole, also when only the current cell moves.
        connect(g->selectionModel(), &QItemSelectionModel::currentRowChanged, g->viewport(),
                [v = g->viewport()] { v->update(); });
        for (int col = 0; col < 5; ++col)
            g->setColumnWidth(col, std::array<int, 5>{112, 70, 96, 56, 160}[std::size_t(col)]);
    }
    FUpdatingUI = true;
    FillFixedLists();
    for (QLineEdit* e : {FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR})
        if (e && e->text().trimmed().isEmpty())
            e->setText(QStringLiteral("599"));
    FillDeviceLists();
    FUpdatingUI = false;
    WireControls();
    if (FCtrl.RecToolbar && FCtrl.RecToolbar->parentWidget())
        FCtrl.RecToolbar->parentWidget()->installEventFilter(this);
    if (FCtrl.SplitterRight)
        FCtrl.SplitterRight->installEventFilter(this);
    ApplySettingsToControls();
    RefreshFromConfig();
    Guarded("listing the conversations", [&] { ReloadConversations(); });
    UpdateTranscriptHeader();
    SetQsoStatus();
}

TModesCwController::~TModesCwController()
{
    Guarded("stopping the CW modem", [&] { ShutdownModem(); });
    if (FModem) {
        // Nothing of the modem reaches this controller from here on.
        FModem->OnDecodedText = {};
        FModem->OnSpectrumRow = {};
        FModem->OnTelemetry = {};
    }
    FModem.reset();
    if (!FOwnsControls || !FCtrl.RecToolbar)
        return;
    QWidget* tab = FCtrl.RecToolbar->parentWidget();
    if (FCtrl.SplitterRight) {
        // The splitter is the console's: it goes back to the page, hidden.
        FCtrl.SplitterRight->removeEventFilter(this);
        FCtrl.SplitterRight->hide();
        FCtrl.SplitterRight->setParent(tab);
    }
    delete FCtrl.RecToolbar;
    delete FCtrl.PnlTuningDeck;
    delete FCtrl.LytMainSplit;
    delete FCtrl.RecQuickLog;
}

void TModesCwController::FillFixedLists()
{
    FillCombo(FCtrl.CmbPitch, Tab::PitchItems());
    FillCombo(FCtrl.CmbFilter, Tab::FilterItems());
    FillCombo(FCtrl.CmbRxWpm, Tab::WpmItems());
    FillCombo(FCtrl.CmbLevelMode, Tab::LevelModeItems());
    FillCombo(FCtrl.CmbThresh, Tab::ThresholdItems(FSettings.LevelMode == Model::ModesCW::clmManualThreshold));
    FillCombo(FCtrl.CmbGain, Tab::GainItems());
    FillCombo(FCtrl.CmbTxMethod, Tab::TxMethodItems());
    FillCombo(FCtrl.CmbSerialLine, Tab::SerialLineItems());
    FillCombo(FCtrl.CmbTxWpm, Tab::WpmItems());
    FillCombo(FCtrl.CmbToneVol, Tab::ToneVolItems());
    FillCombo(FCtrl.CmbSendMode, Tab::SendModeItems());
    FillCombo(FCtrl.CmbWeight, Tab::WeightItems());
    FillCombo(FCtrl.CmbFarnsworth, Tab::FarnsworthItems());
    FillCombo(FCtrl.CmbMacroSlot, Tab::MacroSlotItems());
    SelectIndex(FCtrl.CmbMacroSlot, 0);
}

void TModesCwController::FillDeviceLists()
{
    QStringList in, out;
    for (const auto& d : FModem->EnumerateAudioInputDevices())
        in << d.DisplayName;
    for (const auto& d : FModem->EnumerateAudioOutputDevices())
        out << d.DisplayName;
    FillCombo(FCtrl.CmbInDev, in);
    FillCombo(FCtrl.CmbOutDev, out);
    // The rig's own port first, then the device paths the rig service sees; no
    // port names are guessed when it finds none.
    QStringList ports{QStringLiteral("CORRIX (Shared Port)")};
    if (FDeps.RigService)
        for (const QString& p : FDeps.RigService->GetAvailableComPorts())
            if (!p.trimmed().isEmpty())
                ports << p.trimmed();
    FillCombo(FCtrl.CmbSerialPort, ports);
}

void TModesCwController::RefillThreshold()
{
    const bool manual = FSettings.LevelMode == Model::ModesCW::clmManualThreshold;
    FillCombo(FCtrl.CmbThresh, Tab::ThresholdItems(manual));
    SelectIndex(FCtrl.CmbThresh, manual ? Tab::NearestValueIndex(Tab::KManualThresholdValues, FSettings.ManualThresholdPct)
                                        : Tab::NearestValueIndex(Tab::KAutoMarginValues, FSettings.AutoMarginDb));
}

void TModesCwController::ApplySettingsToControls()
{
    FUpdatingUI = true;
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FUpdatingUI};
    const TCwSettings& S = FSettings;
    const auto items = [](QComboBox* C) {
        QStringList out;
        if (C)
            for (int i = 0; i < C->count(); ++i)
                out << C->itemText(i);
        return out;
    };
    SelectIndex(FCtrl.CmbInDev, Tab::SelectItemByText(items(FCtrl.CmbInDev), S.InputDeviceName));
    SelectIndex(FCtrl.CmbOutDev, Tab::SelectItemByText(items(FCtrl.CmbOutDev), S.OutputDeviceName));
    SelectIndex(FCtrl.CmbPitch, Tab::NearestValueIndex(Tab::KPitchValues, S.TargetPitchHz));
    SelectIndex(FCtrl.CmbFilter, Tab::NearestValueIndex(Tab::KFilterValues, S.FilterBandwidthHz));
    SelectIndex(FCtrl.CmbRxWpm, Tab::NearestValueIndex(Tab::KWpmValues, S.ManualRxWpm));
    SelectIndex(FCtrl.CmbGain, Tab::NearestValueIndex(Tab::KGainValues, S.InputGainDb));
    SelectIndex(FCtrl.CmbTxWpm, Tab::NearestValueIndex(Tab::KWpmValues, S.TxWpm));
    SelectIndex(FCtrl.CmbToneVol, Tab::NearestValueIndex(Tab::KToneVolValues, S.SidetoneVolumePct));
    SelectIndex(FCtrl.CmbWeight, Tab::NearestValueIndex(Tab::KWeightValues, S.WeightPct));
    SelectIndex(FCtrl.CmbFarnsworth, Tab::NearestValueIndex(Tab::KFarnsworthValues, S.FarnsworthWpm));
    if (FCtrl.ChkAfc)
        FCtrl.ChkAfc->setChecked(S.AfcEnabled);
    if (FCtrl.ChkAutoWpm)
        FCtrl.ChkAutoWpm->setChecked(S.AutoRxWpm);
    if (FCtrl.ChkAttachTranscript)
        FCtrl.ChkAttachTranscript->setChecked(S.AppendSnippetToQsoNotes);
    if (FCtrl.CmbRxWpm)
        FCtrl.CmbRxWpm->setEnabled(!S.AutoRxWpm);
    SelectIndex(FCtrl.CmbLevelMode, S.LevelMode == Model::ModesCW::clmManualThreshold ? 1 : 0);
    RefillThreshold();
    SelectIndex(FCtrl.CmbTxMethod, int(S.TxMethod));
    SelectIndex(FCtrl.CmbSendMode, S.SendMode == Model::ModesCW::csmLiveWord ? 1 : 0);
    const QString port = S.SerialPortName.trimmed();
    if (port.isEmpty() || port.compare(QLatin1String(Model::ModesCW::KCatSharedPortName), Qt::CaseInsensitive) == 0)
        SelectIndex(FCtrl.CmbSerialPort, 0);
    else
        SelectIndex(FCtrl.CmbSerialPort, Tab::SelectItemByText(items(FCtrl.CmbSerialPort), port));
    SelectIndex(FCtrl.CmbSerialLine, Tab::SerialLineItemOf(S.SerialKeyLine, S.SerialPttLine));
    UpdateKeyMethodControls();
    RefreshMacroButtonCaptions();
    ShowMacroInEditor(0);
}

void TModesCwController::UpdateKeyMethodControls()
{
    const bool serial = FSettings.TxMethod == Model::ModesCW::ctmSerialDtrRts;
    if (FCtrl.CmbSerialPort)
        FCtrl.CmbSerialPort->setVisible(serial);
    if (FCtrl.CmbSerialLine)
        FCtrl.CmbSerialLine->setVisible(serial);
    if (FCtrl.CmbOutDev)
        FCtrl.CmbOutDev->setVisible(!serial);
}

void TModesCwController::CommitSettingsFromControls()
{
    if (FUpdatingUI)
        return;
    TCwSettings& S = FSettings;
    const auto device = [](const QComboBox* C, const char* ADefault, QString& AName) {
        if (!C || C->currentIndex() < 0)
            return;
        const QString t = C->currentText();
        AName = t.compare(QLatin1String(ADefault), Qt::CaseInsensitive) == 0 ? QString() : t;
    };
    device(FCtrl.CmbInDev, "Default System Input", S.InputDeviceName);
    device(FCtrl.CmbOutDev, "Default System Output", S.OutputDeviceName);
    SelectedValue(FCtrl.CmbPitch, Tab::KPitchValues, S.TargetPitchHz);
    SelectedValue(FCtrl.CmbFilter, Tab::KFilterValues, S.FilterBandwidthHz);
    SelectedValue(FCtrl.CmbRxWpm, Tab::KWpmValues, S.ManualRxWpm);
    SelectedValue(FCtrl.CmbGain, Tab::KGainValues, S.InputGainDb);
    if (FCtrl.CmbTxMethod && FCtrl.CmbTxMethod->currentIndex() >= 0 && FCtrl.CmbTxMethod->currentIndex() < 4)
        S.TxMethod = Model::ModesCW::TCwTxMethod(FCtrl.CmbTxMethod->currentIndex());
    SelectedValue(FCtrl.CmbTxWpm, Tab::KWpmValues, S.TxWpm);
    SelectedValue(FCtrl.CmbToneVol, Tab::KToneVolValues, S.SidetoneVolumePct);
    SelectedValue(FCtrl.CmbWeight, Tab::KWeightValues, S.WeightPct);
    SelectedValue(FCtrl.CmbFarnsworth, Tab::KFarnsworthValues, S.FarnsworthWpm);
    if (S.LevelMode == Model::ModesCW::clmManualThreshold)
        SelectedValue(FCtrl.CmbThresh, Tab::KManualThresholdValues, S.ManualThresholdPct);
    else
        SelectedValue(FCtrl.CmbThresh, Tab::KAutoMarginValues, S.AutoMarginDb);
    if (FCtrl.CmbSendMode)
        S.SendMode = FCtrl.CmbSendMode->currentIndex() == 1 ? Model::ModesCW::csmLiveWord
                                                             : Model::ModesCW::csmBufferedLine;
    if (FCtrl.ChkAfc)
        S.AfcEnabled = FCtrl.ChkAfc->isChecked();
    if (FCtrl.ChkAutoWpm) {
        S.AutoRxWpm = FCtrl.ChkAutoWpm->isChecked();
        if (FCtrl.CmbRxWpm)
            FCtrl.CmbRxWpm->setEnabled(!S.AutoRxWpm);
    }
    if (FCtrl.ChkAttachTranscript)
        S.AppendSnippetToQsoNotes = FCtrl.ChkAttachTranscript->isChecked();
    if (FCtrl.CmbSerialPort && FCtrl.CmbSerialPort->currentIndex() >= 0)
        S.SerialPortName = FCtrl.CmbSerialPort->currentIndex() == 0 ? QString::fromLatin1(Model::ModesCW::KCatSharedPortName)
                                                                    : FCtrl.CmbSerialPort->currentText().trimmed();
    Tab::SerialLinesOfItem(FCtrl.CmbSerialLine ? FCtrl.CmbSerialLine->currentIndex() : 0, S.SerialKeyLine,
                           S.SerialPttLine);
    UpdateKeyMethodControls();
    ApplyResponsiveLayout();
    FModem->ApplySettings(S);
    SaveSettings();
    RepaintDisplays();
}

void TModesCwController::EnsureAudio()
{
    if (FAudioAsked || !OnNeedAudio)
        return;
    FAudioAsked = true;
    OnNeedAudio();
    FUpdatingUI = true;
    FillDeviceLists();
    FUpdatingUI = false;
    ApplySettingsToControls();
}

void TModesCwController::SaveSettings()
{
    if (FDeps.CwStorage)
        FDeps.CwStorage->SaveSettings(FSettings);
}

void TModesCwController::WireControls()
{
    const auto click = [this](QPushButton* AB, const char* AWhat, void (TModesCwController::*AFn)()) {
        if (AB)
            connect(AB, &QPushButton::clicked, this, [this, AWhat, AFn] { Guarded(AWhat, [&] { (this->*AFn)(); }); });
    };
    if (FCtrl.BtnDecodeToggle)
        connect(FCtrl.BtnDecodeToggle, &QPushButton::clicked, this, [this] {
            Guarded("decoder toggle", [&] {
                if (FModem->IsDecoderActive()) {
                    StopDecoder();
                } else {
                    QString error;
                    StartDecoder(error);
                }
            });
        });
    if (FCtrl.BtnRescanAudio)
        connect(FCtrl.BtnRescanAudio, &QPushButton::clicked, this, [this] {
            Guarded("rescanning devices", [&] {
                if (!FAudioAsked && OnNeedAudio) {
                    EnsureAudio();
                    return;
                }
                FUpdatingUI = true;
                FillDeviceLists();
                FUpdatingUI = false;
                ApplySettingsToControls();
            });
        });
    for (QComboBox* c : {FCtrl.CmbInDev, FCtrl.CmbOutDev, FCtrl.CmbPitch, FCtrl.CmbFilter, FCtrl.CmbRxWpm, FCtrl.CmbThresh,
                         FCtrl.CmbGain, FCtrl.CmbTxMethod, FCtrl.CmbSerialPort, FCtrl.CmbSerialLine, FCtrl.CmbTxWpm,
                         FCtrl.CmbToneVol, FCtrl.CmbSendMode, FCtrl.CmbWeight, FCtrl.CmbFarnsworth})
        if (c)
            connect(c, &QComboBox::activated, this, [this](int) { Guarded("settings", [&] { CommitSettingsFromControls(); }); });
    for (QCheckBox* c : {FCtrl.ChkAfc, FCtrl.ChkAutoWpm, FCtrl.ChkAttachTranscript})
        if (c)
            connect(c, &QCheckBox::toggled, this, [this](bool) { Guarded("settings", [&] { CommitSettingsFromControls(); }); });
    if (FCtrl.CmbLevelMode)
        connect(FCtrl.CmbLevelMode, &QComboBox::activated, this, [this](int AIndex) {
            Guarded("level mode", [&] {
                if (FUpdatingUI)
                    return;
                FSettings.LevelMode = AIndex == 1 ? Model::ModesCW::clmManualThreshold : Model::ModesCW::clmAutoThreshold;
                FUpdatingUI = true;
                RefillThreshold();
                FUpdatingUI = false;
                CommitSettingsFromControls();
            });
        });
    click(FCtrl.BtnZeroBeat, "zero-beat", &TModesCwController::ZeroBeat);
    click(FCtrl.BtnSyncWpm, "=RX", &TModesCwController::SyncWpm);
    click(FCtrl.BtnCaptureToLog, "capture", &TModesCwController::CaptureRxToQso);
    click(FCtrl.BtnSaveConv, "saving the conversation", &TModesCwController::SaveConversationClick);
    click(FCtrl.BtnNewSession, "new transcript", &TModesCwController::NewSession);
    for (QPushButton* b : FCtrl.BtnMacro)
        if (b)
            connect(b, &QPushButton::clicked, this, [this, b] {
                Guarded("macro", [&] { MacroClick(b->property("tag").toInt()); });
            });
    if (FCtrl.BtnEditMacros)
        connect(FCtrl.BtnEditMacros, &QPushButton::clicked, this, [this] {
            Guarded("macro editor", [&] {
                if (!FCtrl.RecMacroEditor)
                    return;
                const bool show = FCtrl.RecMacroEditor->isHidden();
                FCtrl.RecMacroEditor->setVisible(show);
                if (show)
                    ShowMacroInEditor(FCtrl.CmbMacroSlot && FCtrl.CmbMacroSlot->currentIndex() >= 0
                                          ? FCtrl.CmbMacroSlot->currentIndex()
                                          : 0);
                ApplyResponsiveLayout();
            });
        });
    if (FCtrl.CmbMacroSlot)
        connect(FCtrl.CmbMacroSlot, &QComboBox::activated, this, [this](int AIndex) {
            Guarded("macro slot", [&] {
                if (AIndex >= 0)
                    ShowMacroInEditor(AIndex);
            });
        });
    click(FCtrl.BtnMacroSaveSlot, "saving the macro", &TModesCwController::SaveMacroSlot);
    click(FCtrl.BtnMacroResetDefaults, "macro defaults", &TModesCwController::ResetMacroDefaults);
    if (FCtrl.EdtCompose) {
        FCtrl.EdtCompose->installEventFilter(new TKeyFilter(this, [this](int AKey) {
            if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
                SendLine();
                return true;
            }
            if (AKey == Qt::Key_Escape) {
                AbortTx();
                return true;
            }
            return false;
        }));
        connect(FCtrl.EdtCompose, &QLineEdit::textEdited, this,
                [this](const QString& AText) { Guarded("live word", [&] { ComposeTextChanged(AText); }); });
    }
    click(FCtrl.BtnSendLine, "send line", &TModesCwController::SendLine);
    click(FCtrl.BtnAbortTx, "abort", &TModesCwController::AbortTx);
    if (FCtrl.EdtHistSearch)
        connect(FCtrl.EdtHistSearch, &QLineEdit::textEdited, this,
                [this](const QString&) { Guarded("history search", [&] { ReloadConversations(); }); });
    if (FCtrl.GridConversations)
        connect(FCtrl.GridConversations, &QTableWidget::cellDoubleClicked, this, [this](int ARow, int AColumn) {
            Guarded("loading the conversation", [&] {
                if (ARow >= 0 && AColumn >= 0)
                    LoadConversation();
            });
        });
    click(FCtrl.BtnHistLoad, "loading the conversation", &TModesCwController::LoadConversation);
    click(FCtrl.BtnHistExport, "exporting the conversation", &TModesCwController::ExportConversation);
    click(FCtrl.BtnHistDelete, "deleting the conversation", &TModesCwController::DeleteConversation);
    if (FCtrl.EdtQsoCall)
        FCtrl.EdtQsoCall->installEventFilter(new TKeyFilter(this, [this](int AKey) {
            if (AKey != Qt::Key_Return && AKey != Qt::Key_Enter)
                return false;
            HandleQsoLookupClick();
            return true;
        }));
    click(FCtrl.BtnQsoLookup, "lookup", &TModesCwController::HandleQsoLookupClick);
    click(FCtrl.BtnLogQso, "logging the contact", &TModesCwController::LogQsoClick);
    click(FCtrl.BtnQsoClear, "clearing the quick-log", &TModesCwController::ClearQuickLog);

    if (FCtrl.PnlSpectrumCanvas) {
        FCtrl.PnlSpectrumCanvas->OnPaint = [this](QPainter& AP, const QRectF& AR) { PaintSpectrum(AP, AR); };
        FCtrl.PnlSpectrumCanvas->OnMouseDown = [this](QMouseEvent* AE) {
            if (AE->button() == Qt::LeftButton)
                SpectrumMouseDown(AE->position().x(), FCtrl.PnlSpectrumCanvas->width(),
                                  AE->modifiers().testFlag(Qt::ShiftModifier));
        };
    }
    if (FCtrl.PnlQualityCard) {
        TCwPaintPanel* card = FCtrl.PnlQualityCard;
        card->OnPaint = [this](QPainter& AP, const QRectF& AR) { PaintQualityCard(AP, AR); };
        card->OnMouseDown = [this, card](QMouseEvent* AE) {
            if (AE->button() == Qt::LeftButton && Tab::IsOnLevelBar(AE->position().y())) {
                FDraggingLevelBar = true;
                SetManualThresholdFromX(AE->position().x(), card->width());
            }
        };
        card->OnMouseMove = [this, card](QMouseEvent* AE) {
            if (FDraggingLevelBar && AE->buttons().testFlag(Qt::LeftButton))
                SetManualThresholdFromX(AE->position().x(), card->width());
        };
        card->OnMouseUp = [this](QMouseEvent* AE) {
            if (AE->button() == Qt::LeftButton || AE->buttons() == Qt::NoButton || AE->position().x() < 0 ||
                AE->position().y() < 0)
                FDraggingLevelBar = false;
        };
    }
}

bool TModesCwController::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::Resize && FCtrl.RecToolbar && AWatched == FCtrl.RecToolbar->parentWidget())
        Guarded("layout", [&] { ApplyResponsiveLayout(); });
    if (FCtrl.SplitterRight && AWatched == FCtrl.SplitterRight) {
        bool handled = false;
        Guarded("splitter", [&] { handled = HandleSplitterEvent(AEvent); });
        if (handled)
            return true;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

bool TModesCwController::HandleSplitterEvent(QEvent* AEvent)
{
    QWidget* s = FCtrl.SplitterRight;
    switch (AEvent->type()) {
    case QEvent::Paint: {
        // The splitter fill with a grip of three dots in the middle.
        const TThemePalette P = GetThemePalette(FIsDark);
        QPainter p(s);
        p.fillRect(s->rect(), ToQColor(P.WindowBackground));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(ToQColor(P.MutedText));
        const QPointF c = QRectF(s->rect()).center();
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(c.x(), c.y() + i * 7), 1.5, 1.5);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(AEvent);
        if (m->button() != Qt::LeftButton)
            return false;
        FSplitDragging = true;
        FSplitDragStartX = m->globalPosition().x();
        // The width the layout shows, so a drag starts from what is on screen.
        FSplitDragStartWidth = FCtrl.PnlHistoryCard ? FCtrl.PnlHistoryCard->width() : FHistoryWidth;
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(AEvent);
        if (!FSplitDragging || !(m->buttons() & Qt::LeftButton))
            return false;
        // Dragging left widens the history card.
        FHistoryWidth = FSplitDragStartWidth + int(std::lround(FSplitDragStartX - m->globalPosition().x()));
        ApplyResponsiveLayout();
        FHistoryWidth = FCtrl.PnlHistoryCard ? FCtrl.PnlHistoryCard->width() : FHistoryWidth;
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(AEvent)->button() != Qt::LeftButton)
            return false;
        FSplitDragging = false;
        return true;
    default:
        return false;
    }
}

// ---- decoder state

bool TModesCwController::StartDecoder(QString& AErrorMsg)
{
    AErrorMsg.clear();
    if (!FModem)
        return false;
    EnsureAudio();
    const bool ok = FModem->StartDecoder(AErrorMsg);
    if (ok) {
        HandleTelemetry(FModem->GetTelemetry());
        ReportDecoderActive(true);
    }
    return ok;
}

void TModesCwController::StopDecoder()
{
    if (!FModem)
        return;
    FModem->StopDecoder();
    HandleTelemetry(FModem->GetTelemetry());
    ReportDecoderActive(false);
}

void TModesCwController::ShutdownModem()
{
    FTxLineOpen = false;
    if (FModem) {
        FModem->AbortTx();
        FModem->StopDecoder();
        HandleTelemetry(FModem->GetTelemetry());
    }
    ReportDecoderActive(false);
}

void TModesCwController::ReportDecoderActive(bool AActive)
{
    if (AActive == FLastReportedDecoderActive)
        return;
    FLastReportedDecoderActive = AActive;
    if (FEvents.OnDecoderActiveChanged)
        FEvents.OnDecoderActiveChanged(AActive);
}

void TModesCwController::HandleTelemetry(const TCwSignalTelemetry& ATelemetry)
{
    FTelemetry = ATelemetry;
    KeepLiveDecoderState();
    if (FCtrl.BtnDecodeToggle && FStyledDecoderActive != FTelemetry.DecoderActive) {
        FCtrl.BtnDecodeToggle->setText(FTelemetry.DecoderActive ? QStringLiteral("Stop Decoder")
                                                                : QStringLiteral("Start Decoder"));
        StyleCwButton(FCtrl.BtnDecodeToggle, GetThemePalette(FIsDark),
                      FTelemetry.DecoderActive ? TButtonStyle::Danger : TButtonStyle::Primary);
        FStyledDecoderActive = FTelemetry.DecoderActive;
    }
    UpdateTranscriptHeader();
    RepaintDisplays();
    ReportDecoderActive(FTelemetry.DecoderActive);
    if (FEvents.OnTelemetryChanged)
        FEvents.OnTelemetryChanged();
}

void TModesCwController::KeepLiveDecoderState()
{
    // A copy queued from the modem's threads (the keyer's idle report every round) may
    // predate a start or stop made here since: the modem's own state wins, so a stale
    // copy neither flips the button nor reports the decoder stopped and started again.
    if (FModem)
        FTelemetry.DecoderActive = FModem->IsDecoderActive();
}

void TModesCwController::HandleSpectrumRow(const std::vector<float>& ABins, const TCwSignalTelemetry& ATelemetry)
{
    FTelemetry = ATelemetry;
    KeepLiveDecoderState();
    if (ABins.size() == 256)
        std::copy(ABins.begin(), ABins.end(), FLatestSpecBins.begin());
    PushWaterfallRow(ABins);
    const std::int64_t now = NowMs();
    if (now - FLastRepaintMs <= 32)
        return;
    FLastRepaintMs = now;
    RepaintDisplays();
    UpdateTranscriptHeader();
    ReportDecoderActive(FTelemetry.DecoderActive);
    if (FEvents.OnTelemetryChanged)
        FEvents.OnTelemetryChanged();
}

void TModesCwController::PushWaterfallRow(const std::vector<float>& ABins)
{
    if (FWaterfall.isNull() || ABins.size() < 256)
        return;
    const int stride = int(FWaterfall.bytesPerLine());
    uchar* bits = FWaterfall.bits();
    std::memmove(bits + stride, bits, std::size_t(stride) * std::size_t(FWaterfall.height() - 1));
    auto* row = reinterpret_cast<QRgb*>(bits);
    for (int i = 0; i < 256; ++i)
        row[i] = FColorLut[std::size_t(Tab::WaterfallIndex(ABins[std::size_t(i)]))];
}

void TModesCwController::RepaintDisplays()
{
    if (FCtrl.PnlSpectrumCanvas)
        FCtrl.PnlSpectrumCanvas->update();
    if (FCtrl.PnlQualityCard)
        FCtrl.PnlQualityCard->update();
}

// ---- texts

void TModesCwController::UpdateTranscriptHeader()
{
    if (QLabel* title = FCtrl.LblTranscriptTitle) {
        // Fitted again only when the title or the room for it changed: telemetry
        // arrives every keyer round, mostly with the same title.
        const QString text = Tab::TranscriptTitle(FRig.FreqKHz, FRig.Band, FRig.Mode, FActiveConversationId);
        if (text != title->text() || title->width() != FTitleFittedWidth) {
            title->setText(text);
            FitLabelFont(title, 11.2, 9.2);
            FTitleFittedWidth = title->width();
        }
    }
    if (FCtrl.LblTxQueueStatus)
        FCtrl.LblTxQueueStatus->setText(Tab::TxQueueStatus(FTelemetry, FSettings.TxWpm));
}

void TModesCwController::SetQsoStatus(const QString& AText)
{
    QLabel* l = FCtrl.LblQsoStatus;
    if (!l)
        return;
    l->setText(AText.isEmpty() ? Tab::IdleQsoStatus(FRig.FreqKHz, FRig.Band) : AText);
    FitLabelFont(l, 10.2, 8.2);
}

void TModesCwController::UpdateRigTelemetry(const TRigTelemetryState& AState)
{
    FRig.Apply(AState.Connected, AState.FreqKHz, AState.Band, AState.Mode, AState.PowerWatts);
    UpdateTranscriptHeader();
    SetQsoStatus();
}

void TModesCwController::RefreshFromConfig()
{
    QString call = QStringLiteral("Q9ZZZ");
    if (Storage::TConfigStorage* cfg = FDeps.ConfigStorage) {
        const QString primary = cfg->LoadProfile().PrimaryCallsign.trimmed();
        if (!primary.isEmpty())
            call = primary;
        Model::Config::TStationCallsign active;
        if (cfg->GetActiveCallsign(active) && !active.Callsign.trimmed().isEmpty())
            call = active.Callsign.trimmed();
    }
    FModem->SetSimulatorStationCall(call);
}

// ---- transcript and sending

void TModesCwController::AppendTranscript(const QString& AText, bool ATransmit)
{
    QPlainTextEdit* memo = FCtrl.MemoTranscript;
    if (!memo || AText.isEmpty())
        return;
    Tab::TTranscript t;
    const QString all = memo->toPlainText();
    if (!all.isEmpty() || memo->document()->blockCount() > 1)
        t.Lines = all.split(QLatin1Char('\n'));
    t.RxLineOpen = FRxLineOpen;
    t.TxLineOpen = FTxLineOpen;
    const int before = int(t.Lines.size());
    if (Tab::AppendTranscript(t, AText, ATransmit))
        FSessionStartedUtc = QDateTime::currentDateTimeUtc();
    FRxLineOpen = t.RxLineOpen;
    FTxLineOpen = t.TxLineOpen;
    // Only the last line changes or lines are added: edit the tail, not the whole memo.
    QTextCursor c(memo->document());
    if (before > 0) {
        c.movePosition(QTextCursor::End);
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        c.insertText(t.Lines.at(before - 1));
    } else if (!t.Lines.isEmpty()) {
        c.movePosition(QTextCursor::End);
    }
    for (int i = std::max(before, 0); i < t.Lines.size(); ++i) {
        if (i > 0 || before > 0)
            c.insertBlock();
        c.insertText(t.Lines.at(i));
    }
    memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

void TModesCwController::SendLine()
{
    const QString text = Trimmed(FCtrl.EdtCompose);
    if (text.isEmpty())
        return;
    FUpdatingUI = true;
    FCtrl.EdtCompose->clear();
    FUpdatingUI = false;
    AppendTranscript(text, true);
    FTxLineOpen = false;
    EnsureAudio();
    FModem->EnqueueTxText(text);
    FCtrl.EdtCompose->setFocus();
}

void TModesCwController::ComposeTextChanged(const QString& AText)
{
    if (FUpdatingUI || FSettings.SendMode != Model::ModesCW::csmLiveWord)
        return;
    if (AText.size() < 2 || !AText.back().isSpace())
        return;
    const QString word = AText.trimmed();
    if (word.isEmpty())
        return;
    FUpdatingUI = true;
    FCtrl.EdtCompose->clear();
    FUpdatingUI = false;
    AppendTranscript(word + QLatin1Char(' '), true);
    EnsureAudio();
    FModem->EnqueueTxText(word);
}

void TModesCwController::AbortTx()
{
    FTxLineOpen = false;
    FModem->AbortTx();
}

bool TModesCwController::HandleTabEscapeKey()
{
    if (FModem && FModem->IsTransmitting()) {
        AbortTx();
        return true;
    }
    return false;
}

bool TModesCwController::IsTextInputFocused() const
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             FCtrl.EdtCompose, FCtrl.MemoTranscript, FCtrl.EdtHistSearch, FCtrl.EdtMacroTitle, FCtrl.EdtMacroBody,
             FCtrl.EdtQsoCall, FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR, FCtrl.EdtQsoName, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid,
             FCtrl.EdtQsoNotes})
        if (w && w->hasFocus())
            return true;
    return false;
}

// ---- macros

Model::ModesCW::TCwMacroContext TModesCwController::BuildMacroContext() const
{
    Model::ModesCW::TCwMacroContext c;
    if (Storage::TConfigStorage* cfg = FDeps.ConfigStorage) {
        const Model::Config::TOperatorProfile profile = cfg->LoadProfile();
        c.MyCallsign = profile.PrimaryCallsign;
        Model::Config::TStationCallsign active;
        if (cfg->GetActiveCallsign(active) && !active.Callsign.trimmed().isEmpty())
            c.MyCallsign = active.Callsign;
        c.MyName = !profile.Handle.trimmed().isEmpty() ? profile.Handle : profile.FullName;
        Model::Config::TTransmitLocation loc;
        if (cfg->GetActiveLocation(loc) && !loc.GridSquare.trimmed().isEmpty())
            c.MyGrid = loc.GridSquare;
    }
    c.TheirCallsign = Trimmed(FCtrl.EdtQsoCall);
    c.RstSent = Trimmed(FCtrl.EdtQsoRstS);
    c.RstRcvd = Trimmed(FCtrl.EdtQsoRstR);
    c.TheirName = Trimmed(FCtrl.EdtQsoName);
    c.TheirQth = Trimmed(FCtrl.EdtQsoQth);
    c.TheirGrid = Trimmed(FCtrl.EdtQsoGrid);
    c.BandName = FRig.Band;
    c.FreqKHzText = FormatFixed(FRig.FreqKHz, 1);
    return c;
}

void TModesCwController::MacroClick(int ASlot)
{
    const int slot = ClampLo(ASlot, 0, 7);
    const QString text = Model::ModesCW::ExpandCwMacro(FSettings.Macros[std::size_t(slot)].TemplateText, BuildMacroContext());
    if (text.isEmpty())
        return;
    if (FCtrl.ChkMacroSendNow && FCtrl.ChkMacroSendNow->isChecked()) {
        AppendTranscript(text, true);
        FTxLineOpen = false;
        EnsureAudio();
        FModem->EnqueueTxText(text);
        return;
    }
    if (!FCtrl.EdtCompose)
        return;
    QString compose = FCtrl.EdtCompose->text();
    while (!compose.isEmpty() && compose.back().isSpace())
        compose.chop(1);
    FCtrl.EdtCompose->setText(compose.trimmed().isEmpty() ? text : compose + QLatin1Char(' ') + text);
    FCtrl.EdtCompose->setFocus();
}

void TModesCwController::ShowMacroInEditor(int ASlot)
{
    const auto& m = FSettings.Macros[std::size_t(ClampLo(ASlot, 0, 7))];
    SetText(FCtrl.EdtMacroTitle, m.Title);
    SetText(FCtrl.EdtMacroBody, m.TemplateText);
}

void TModesCwController::SaveMacroSlot()
{
    const int slot = ClampLo(FCtrl.CmbMacroSlot ? FCtrl.CmbMacroSlot->currentIndex() : 0, 0, 7);
    auto& m = FSettings.Macros[std::size_t(slot)];
    if (!Trimmed(FCtrl.EdtMacroTitle).isEmpty())
        m.Title = Trimmed(FCtrl.EdtMacroTitle);
    m.TemplateText = Trimmed(FCtrl.EdtMacroBody);
    RefreshMacroButtonCaptions();
    SaveSettings();
}

void TModesCwController::ResetMacroDefaults()
{
    const TCwSettings defaults = TCwSettings::CreateDefault();
    FSettings.Macros = defaults.Macros;
    RefreshMacroButtonCaptions();
    ShowMacroInEditor(FCtrl.CmbMacroSlot && FCtrl.CmbMacroSlot->currentIndex() >= 0 ? FCtrl.CmbMacroSlot->currentIndex()
                                                                                    : 0);
    SaveSettings();
}

void TModesCwController::RefreshMacroButtonCaptions()
{
    for (int i = 0; i < 8; ++i)
        if (QPushButton* b = FCtrl.BtnMacro[std::size_t(i)])
            b->setText(QStringLiteral("M%1 %2").arg(i + 1).arg(FSettings.Macros[std::size_t(i)].Title));
}

// ---- tuning

void TModesCwController::ZeroBeat()
{
    if (!Tab::ZeroBeatIsNeeded(FTelemetry.DetectedPitchHz, FSettings.TargetPitchHz))
        return;
    const int delta = RoundHalfEvenInt(FTelemetry.DetectedPitchHz - FSettings.TargetPitchHz);
    if (FTelemetry.UsingSimulator) {
        FModem->NudgeSimulatorOffsetHz(-delta);
        return;
    }
    if (FDeps.RigService)
        FDeps.RigService->StepActiveFreq(Tab::ZeroBeatRigStep(FTelemetry.DetectedPitchHz, FSettings.TargetPitchHz, FRig.Mode));
}

void TModesCwController::SyncWpm()
{
    FSettings.TxWpm = Tab::SyncedTxWpm(FTelemetry.EstimatedRxWpm);
    FUpdatingUI = true;
    SelectIndex(FCtrl.CmbTxWpm, Tab::NearestValueIndex(Tab::KWpmValues, FSettings.TxWpm));
    FUpdatingUI = false;
    CommitSettingsFromControls();
    UpdateTranscriptHeader();
}

void TModesCwController::SpectrumMouseDown(double AX, double AWidth, bool AShift)
{
    double f = 0;
    if (!Tab::SpectrumClickHz(AX, AWidth, f))
        return;
    if (!AShift) {
        FSettings.TargetPitchHz = Tab::ClickedPitchHz(f);
        FUpdatingUI = true;
        SelectIndex(FCtrl.CmbPitch, Tab::NearestValueIndex(Tab::KPitchValues, FSettings.TargetPitchHz));
        FUpdatingUI = false;
        FModem->ApplySettings(FSettings);
        SaveSettings();
        RepaintDisplays();
        return;
    }
    const int delta = RoundHalfEvenInt(f - FSettings.TargetPitchHz);
    if (FTelemetry.UsingSimulator)
        FModem->NudgeSimulatorOffsetHz(-delta);
    else if (FDeps.RigService && std::abs(delta) > 1)
        FDeps.RigService->StepActiveFreq(delta);
}

void TModesCwController::SetManualThresholdFromX(double AX, double AWidth)
{
    FSettings.LevelMode = Model::ModesCW::clmManualThreshold;
    FSettings.ManualThresholdPct = Tab::ManualThresholdFromX(AX, AWidth);
    FUpdatingUI = true;
    SelectIndex(FCtrl.CmbLevelMode, 1);
    RefillThreshold();
    FUpdatingUI = false;
    FModem->ApplySettings(FSettings);
    SaveSettings();
    if (FCtrl.PnlQualityCard)
        FCtrl.PnlQualityCard->update();
}

// ---- conversations and the quick-log

void TModesCwController::CaptureRxToQso()
{
    QString text;
    if (FCtrl.MemoTranscript) {
        text = FCtrl.MemoTranscript->textCursor().selectedText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        if (text.trimmed().isEmpty())
            text = FCtrl.MemoTranscript->toPlainText();
    }
    if (text.trimmed().isEmpty())
        return;
    const Model::ModesCW::TCwExtractedQsoFields f =
        Model::ModesCW::ExtractQsoFieldsFromTranscript(text, BuildMacroContext().MyCallsign);
    const auto put = [](QLineEdit* E, const QString& V) {
        if (E && !V.isEmpty())
            E->setText(V);
    };
    put(FCtrl.EdtQsoCall, f.Callsign);
    put(FCtrl.EdtQsoRstR, f.RstRcvd);
    put(FCtrl.EdtQsoName, f.Name);
    put(FCtrl.EdtQsoQth, f.Qth);
    put(FCtrl.EdtQsoGrid, f.Grid);
    if (!f.Callsign.isEmpty()) {
        SetQsoStatus(QStringLiteral("Captured ") + f.Callsign);
        HandleQsoLookupClick();
    } else if (f.HasAny()) {
        SetQsoStatus(QStringLiteral("Captured QSO fields from RX"));
    } else {
        SetQsoStatus(QStringLiteral("No callsign found in RX text yet"));
    }
}

void TModesCwController::NewSession()
{
    FActiveConversationId = 0;
    FSessionStartedUtc = QDateTime::currentDateTimeUtc();
    FRxLineOpen = FTxLineOpen = false;
    if (FCtrl.MemoTranscript)
        FCtrl.MemoTranscript->clear();
    UpdateTranscriptHeader();
    SetQsoStatus(QStringLiteral("Started new CW transcript"));
}

void TModesCwController::SaveConversationClick()
{
    if (!FDeps.CwStorage || !FCtrl.MemoTranscript)
        return;
    const QString transcript = FCtrl.MemoTranscript->toPlainText();
    if (transcript.trimmed().isEmpty()) {
        SetQsoStatus(QStringLiteral("Transcript is empty"));
        return;
    }
    Model::ModesCW::TCwConversationRecord r = Model::ModesCW::TCwConversationRecord::CreateNew();
    r.Id = FActiveConversationId;
    r.StartedAtUTC = FSessionStartedUtc;
    r.Callsign = Trimmed(FCtrl.EdtQsoCall).toUpper();
    if (r.Callsign.isEmpty())
        r.Callsign = Model::ModesCW::ExtractQsoFieldsFromTranscript(transcript, BuildMacroContext().MyCallsign).Callsign;
    r.FrequencyKHz = FRig.FreqKHz;
    r.Band = FRig.Band;
    r.Mode = QStringLiteral("CW");
    r.RxWpm = FTelemetry.EstimatedRxWpm;
    r.TxWpm = FSettings.TxWpm;
    r.PitchHz = FSettings.TargetPitchHz;
    r.TranscriptText = transcript;
    r.Notes = Trimmed(FCtrl.EdtQsoNotes);
    r.Title.clear();
    try {
        FActiveConversationId = FDeps.CwStorage->SaveConversation(r);
    } catch (const std::exception& e) {
        SetQsoStatus(QStringLiteral("Save failed: ") + QString::fromUtf8(e.what()));
        return;
    }
    ReloadConversations();
    UpdateTranscriptHeader();
    SetQsoStatus(QStringLiteral("Saved CW Conversation #") + FormatInt(FActiveConversationId));
}

std::int64_t TModesCwController::SelectedConversationId() const
{
    QTableWidget* g = FCtrl.GridConversations;
    if (!g || !g->currentItem())
        return 0;
    const QTableWidgetItem* first = g->item(g->currentRow(), 0);
    return first ? first->data(Qt::UserRole).toLongLong() : 0;
}

void TModesCwController::LoadConversation()
{
    const std::int64_t id = SelectedConversationId();
    Model::ModesCW::TCwConversationRecord r;
    if (id <= 0 || !FDeps.CwStorage || !FDeps.CwStorage->GetConversationById(id, r))
        return;
    FActiveConversationId = r.Id;
    FSessionStartedUtc = r.StartedAtUTC;
    FRxLineOpen = FTxLineOpen = false;
    if (FCtrl.MemoTranscript)
        FCtrl.MemoTranscript->setPlainText(r.TranscriptText);
    if (!r.Callsign.isEmpty())
        SetText(FCtrl.EdtQsoCall, r.Callsign);
    if (!r.Notes.isEmpty())
        SetText(FCtrl.EdtQsoNotes, r.Notes);
    UpdateTranscriptHeader();
    SetQsoStatus(QStringLiteral("Loaded Conversation #") + FormatInt(r.Id));
}

void TModesCwController::DeleteConversation()
{
    const std::int64_t id = SelectedConversationId();
    if (id <= 0 || !FDeps.CwStorage)
        return;
    FDeps.CwStorage->DeleteConversation(id);
    if (id == FActiveConversationId)
        FActiveConversationId = 0;
    ReloadConversations();
    UpdateTranscriptHeader();
    SetQsoStatus(QStringLiteral("Deleted saved conversation"));
}

void TModesCwController::ExportConversation()
{
    const std::int64_t id = SelectedConversationId();
    Model::ModesCW::TCwConversationRecord r;
    if (id <= 0 || !FDeps.CwStorage || !FDeps.CwStorage->GetConversationById(id, r))
        return;
    const QString suggested = Tab::SuggestedExportName(r);
    QString path;
    if (PickExportPath) {
        path = PickExportPath(FCtrl.PnlHistoryCard, suggested);
    } else {
        QFileDialog dialog(FCtrl.PnlHistoryCard ? FCtrl.PnlHistoryCard->window() : nullptr,
                           QStringLiteral("Export CW Conversation Transcript"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")});
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.selectFile(suggested);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    if (path.isEmpty())
        return;
    QString error;
    if (Storage::TCwConversationStorage::ExportConversationToTextFile(r, path, &error))
        SetQsoStatus(QStringLiteral("Exported ") + QFileInfo(path).fileName());
    else
        SetQsoStatus(QStringLiteral("Export failed: ") + error);
}

void TModesCwController::ReloadConversations()
{
    if (!FDeps.CwStorage)
        return;
    const QString filter = Trimmed(FCtrl.EdtHistSearch);
    FConversations = FDeps.CwStorage->GetConversations(filter);
    if (FCtrl.LblHistTitle)
        FCtrl.LblHistTitle->setText(QStringLiteral("SAVED CONVERSATIONS (%1)").arg(FConversations.size()));
    QTableWidget* g = FCtrl.GridConversations;
    if (!g)
        return;
    g->setUpdatesEnabled(false);
    g->setSortingEnabled(false);
    g->clearContents();
    g->setRowCount(int(FConversations.size()));
    for (int row = 0; row < FConversations.size(); ++row) {
        const QStringList cells = Tab::HistoryRow(FConversations.at(row));
        for (int col = 0; col < 5; ++col) {
            auto* item = new QTableWidgetItem(cells.at(col));
            if (col == 0)
                item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(FConversations.at(row).Id));
            if (col == 1) {
                item->setFont(UiFont(10, true));
                item->setForeground(ToQColor(GetThemePalette(FIsDark).AccentText));
            }
            g->setItem(row, col, item);
        }
    }
    g->setSortingEnabled(true);
    g->setUpdatesEnabled(true);
}

void TModesCwController::HandleQsoLookupClick()
{
    if (!FDeps.LookupService || !FCtrl.EdtQsoCall)
        return;
    const QString call = Trimmed(FCtrl.EdtQsoCall).toUpper();
    if (call.isEmpty())
        return;
    FCtrl.EdtQsoCall->setText(call);
    const int seq = ++FQsoLookupSeq;
    FDeps.LookupService->LookupAsync(
        call, false, this,
        [this, seq, call](const Model::Callsign::TCallsignRecord& ARec) {
            Guarded("lookup answer", [&] {
                if (seq != FQsoLookupSeq)
                    return;
                const auto fill = [](QLineEdit* E, const QString& V) {
                    if (E && E->text().trimmed().isEmpty() && !V.trimmed().isEmpty())
                        E->setText(V);
                };
                fill(FCtrl.EdtQsoName, ARec.Name);
                fill(FCtrl.EdtQsoQth, ARec.AddressLine2);
                fill(FCtrl.EdtQsoGrid, ARec.GridSquare.toUpper());
                FQsoCountry = ARec.Country.trimmed();
                SetQsoStatus(QStringLiteral("Resolved ") + call);
            });
        },
        [this, seq, call](const QString& AError) {
            Guarded("lookup error", [&] {
                if (seq == FQsoLookupSeq && !AError.isEmpty())
                    SetQsoStatus(QStringLiteral("Lookup: ") + call);
            });
        },
        {});
}

void TModesCwController::LogQsoClick()
{
    QString call = Trimmed(FCtrl.EdtQsoCall).toUpper();
    if (call.isEmpty()) {
        CaptureRxToQso();
        call = Trimmed(FCtrl.EdtQsoCall).toUpper();
    }
    if (call.isEmpty()) {
        SetQsoStatus(QStringLiteral("Enter or capture Callsign first"));
        return;
    }
    TContactRecord c;
    c.Callsign = call;
    c.ContactTimeUTC = QDateTime::currentDateTimeUtc();
    c.FrequencyKHz = FRig.FreqKHz;
    c.Band = FRig.Band;
    c.Mode = QStringLiteral("CW");
    c.RstSent = Trimmed(FCtrl.EdtQsoRstS).isEmpty() ? QStringLiteral("599") : Trimmed(FCtrl.EdtQsoRstS);
    c.RstRcvd = Trimmed(FCtrl.EdtQsoRstR).isEmpty() ? QStringLiteral("599") : Trimmed(FCtrl.EdtQsoRstR);
    c.PowerWatts = FRig.PowerWatts;
    c.OperatorName = Trimmed(FCtrl.EdtQsoName);
    c.Location = Trimmed(FCtrl.EdtQsoQth);
    c.Country = FQsoCountry;
    c.GridSquare = Trimmed(FCtrl.EdtQsoGrid).toUpper();
    c.Notes = Tab::NotesWithSnippet(Trimmed(FCtrl.EdtQsoNotes),
                                    FCtrl.MemoTranscript ? FCtrl.MemoTranscript->toPlainText() : QString(),
                                    FCtrl.ChkAttachTranscript && FCtrl.ChkAttachTranscript->isChecked());
    const std::int64_t id = FEvents.OnLogQso ? FEvents.OnLogQso(c) : 0;
    if (id < 1) {
        SetQsoStatus(QStringLiteral("Failed to log QSO"));
        return;
    }
    if (FActiveConversationId > 0 && FDeps.CwStorage) {
        FDeps.CwStorage->LinkConversationToContact(FActiveConversationId, id);
        ReloadConversations();
    }
    const QString status = QStringLiteral("Logged %1 (#%2)").arg(call, FormatInt(id));
    SetQsoStatus(status);
    ClearQuickLog();
    SetQsoStatus(status);
}

void TModesCwController::ClearQuickLog()
{
    FQsoCountry.clear();
    for (QLineEdit* e : {FCtrl.EdtQsoCall, FCtrl.EdtQsoName, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid, FCtrl.EdtQsoNotes})
        if (e)
            e->clear();
    SetText(FCtrl.EdtQsoRstS, QStringLiteral("599"));
    SetText(FCtrl.EdtQsoRstR, QStringLiteral("599"));
    SetQsoStatus();
}

// ---- painting

void TModesCwController::PaintSpectrum(QPainter& AP, const QRectF& R)
{
    const Tab::TSpectrumGeometry g = Tab::SpectrumGeometry(R);
    if (!g.Drawn)
        return;
    AP.fillRect(R, QColor(0x06, 0x0C, 0x18));
    AP.setPen(QPen(QColor(0x1E, 0x3A, 0x5F), 1));
    AP.drawRect(R.adjusted(0.5, 0.5, -0.5, -0.5));
    const QColor grid(0x17, 0x25, 0x3B);
    AP.setFont(UiFont(8));
    for (int k = 1; k <= 4; ++k) {
        const double y = g.SpecTop + k / 5.0 * g.SpecHeight;
        AP.setPen(grid);
        AP.drawLine(QPointF(R.left() + 34, y), QPointF(R.right() - 8, y));
        AP.setPen(QColor(0x94, 0xA3, 0xB8));
        AP.drawText(QRectF(R.left() + 2, y - 7, 30, 14), Qt::AlignRight | Qt::AlignVCenter,
                    QStringLiteral("-") + FormatInt(k * 20));
    }
    for (int f = 200; f <= 1500; f += 100) {
        const double x = Tab::SpectrumX(R, f);
        AP.setPen(grid);
        AP.drawLine(QPointF(x, g.SpecTop), QPointF(x, g.SpecBottom));
        if (f <= 1400 ? f % 200 == 0 : f == 1500) {
            const Tab::TAxisLabel l = Tab::SpectrumAxisLabel(R, g.SpecBottom, f);
            AP.setPen(QColor(0x94, 0xA3, 0xB8));
            AP.drawText(l.Rect, (l.AlignRight ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter, FormatInt(f));
        }
    }
    AP.drawImage(QRectF(R.left() + 34, g.WaterTop, R.width() - 42, g.WaterHeight), FWaterfall);
    const double x1 = Tab::SpectrumX(R, FTelemetry.EffectivePitchHz - FSettings.FilterBandwidthHz / 2.0);
    const double x2 = Tab::SpectrumX(R, FTelemetry.EffectivePitchHz + FSettings.FilterBandwidthHz / 2.0);
    const QColor passFill(0x38, 0xBD, 0xF8, 0x38), passLine(0x38, 0xBD, 0xF8, 0x88);
    AP.fillRect(QRectF(x1, g.SpecTop, x2 - x1, g.SpecHeight), passFill);
    AP.setPen(passLine);
    AP.drawRect(QRectF(x1, g.SpecTop, x2 - x1, g.SpecHeight));
    AP.drawLine(QPointF(x1, g.WaterTop), QPointF(x1, g.WaterTop + g.WaterHeight));
    AP.drawLine(QPointF(x2, g.WaterTop), QPointF(x2, g.WaterTop + g.WaterHeight));
    QPolygonF trace;
    for (int i = 0; i < 256; ++i)
        trace << QPointF(Tab::SpectrumX(R, 200 + i / 255.0 * 1300), Tab::TraceY(g, FLatestSpecBins[std::size_t(i)]));
    QPolygonF area = trace;
    area.prepend(QPointF(Tab::SpectrumX(R, 200), g.SpecBottom));
    area.append(QPointF(Tab::SpectrumX(R, 1500), g.SpecBottom));
    AP.setPen(Qt::NoPen);
    AP.setBrush(QColor(0x0E, 0xA5, 0xE9, 0x28));
    AP.drawPolygon(area);
    AP.setBrush(Qt::NoBrush);
    AP.setPen(QPen(QColor(0x38, 0xBD, 0xF8), 1.5));
    AP.drawPolyline(trace);
    const double xt = Tab::SpectrumX(R, FSettings.TargetPitchHz);
    AP.setPen(QPen(QColor(0xFB, 0xBF, 0x24), 1.6));
    AP.drawLine(QPointF(xt, g.SpecTop), QPointF(xt, g.WaterTop + g.WaterHeight));
    if (FTelemetry.DecoderActive && FTelemetry.SnrDb >= 5.5f) {
        const double xd = Tab::SpectrumX(R, FTelemetry.DetectedPitchHz);
        AP.setPen(QPen(QColor(0x34, 0xD3, 0x99), 1.4));
        AP.drawLine(QPointF(xd, g.SpecTop), QPointF(xd, g.SpecBottom));
        AP.setPen(Qt::NoPen);
        AP.setBrush(QColor(0x34, 0xD3, 0x99));
        AP.drawEllipse(QRectF(xd - 3.5, g.SpecTop + 2, 7, 7));
        AP.setBrush(Qt::NoBrush);
    }
    AP.setFont(UiFont(8.5));
    AP.setPen(QColor(0xE2, 0xE8, 0xF0));
    AP.drawText(QRectF(R.left() + 40, g.SpecTop + 2, R.width() - 52, 14), Qt::AlignRight | Qt::AlignVCenter,
                QStringLiteral("Target %1 Hz  |  BW %2 Hz  |  Click spectrum to set Pitch (Shift+Click = Zero-Beat)")
                    .arg(FormatInt(FSettings.TargetPitchHz), FormatInt(FSettings.FilterBandwidthHz)));
}

void TModesCwController::PaintQualityCard(QPainter& AP, const QRectF& R)
{
    const TThemePalette P = GetThemePalette(FIsDark);
    const TCwSignalTelemetry& t = FTelemetry;
    const double x0 = R.left() + 12, w = std::max(80.0, R.width() - 24);
    const QColor track = FIsDark ? QColor(0x0B, 0x13, 0x24) : QColor(0xE2, 0xE8, 0xF0);
    QColor grade;
    switch (t.QualityGrade) {
    case Model::ModesCW::csqWeakNoisy:
        grade = QColor(0xEF, 0x44, 0x44);
        break;
    case Model::ModesCW::csqFair:
        grade = QColor(0xF5, 0x9E, 0x0B);
        break;
    case Model::ModesCW::csqGood:
        grade = QColor(0x0E, 0xA5, 0xE9);
        break;
    case Model::ModesCW::csqExcellent:
        grade = QColor(0x10, 0xB9, 0x81);
        break;
    default:
        grade = QColor(0x64, 0x74, 0x8B);
        break;
    }
    AP.setPen(QPen(ToQColor(P.CardBorder), 1));
    AP.setBrush(ToQColor(P.CardBackground));
    AP.drawRoundedRect(R.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    double y = R.top() + 8;
    AP.setFont(UiFont(9.5, true));
    AP.setPen(ToQColor(P.AccentText));
    AP.drawText(QRectF(x0, y, w - 76, 18), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("SIGNAL QUALITY: %1 (%2%)").arg(t.QualityLabel(), FormatInt(t.QualityScorePct)));
    const QRectF pill(R.right() - 80, y + 1, 68, 16);
    if (t.KeyDown) {
        AP.setPen(QColor(0x67, 0xE8, 0xF9));
        AP.setBrush(QColor(0x22, 0xD3, 0xEE));
    } else {
        AP.setPen(ToQColor(P.CardBorder));
        AP.setBrush(FIsDark ? QColor(0x1E, 0x29, 0x3B) : QColor(0xCB, 0xD5, 0xE1));
    }
    AP.drawRoundedRect(pill, 8, 8);
    AP.setFont(UiFont(8));
    AP.setPen(t.KeyDown ? QColor(0x04, 0x13, 0x1D) : ToQColor(P.MutedText));
    AP.drawText(pill, Qt::AlignCenter, t.KeyDown ? QStringLiteral("KEY ON") : QStringLiteral("KEY"));
    y += 21;
    AP.setPen(Qt::NoPen);
    AP.setBrush(track);
    AP.drawRoundedRect(QRectF(x0, y, w, 10), 4, 4);
    const double q = ClampLo(t.QualityScorePct / 100.0, 0.0, 1.0);
    if (q > 0.01) {
        AP.setBrush(grade);
        AP.drawRoundedRect(QRectF(x0, y, w * q, 10), 4, 4);
    }
    y += 16;
    AP.setFont(UiFont(8.5));
    AP.setPen(ToQColor(P.SecondaryText));
    AP.drawText(QRectF(x0, y, w, 15), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Level / Thr (%1 %2 dB)  -  Click bar to set Manual")
                    .arg(FSettings.LevelMode == Model::ModesCW::clmManualThreshold ? QStringLiteral("MAN")
                                                                                  : QStringLiteral("AUTO"),
                         FormatFixed(t.EffectiveThresholdDbFs, 0)));
    y += 16;
    AP.setPen(QPen(ToQColor(P.CardBorder), 1));
    AP.setBrush(track);
    AP.drawRoundedRect(QRectF(x0, y, w, 16), 4, 4);
    const auto frac = [](float ADb) { return ClampLo((double(ADb) + 85) / 85, 0.0, 1.0); };
    const double noise = frac(t.NoiseFloorDbFs), peak = frac(t.SignalPeakDbFs), thr = frac(t.EffectiveThresholdDbFs);
    AP.setPen(Qt::NoPen);
    if (noise > 0.01) {
        AP.setBrush(QColor(0x47, 0x55, 0x69));
        AP.drawRoundedRect(QRectF(x0, y + 2, w * noise, 12), 3, 3);
    }
    if (peak > noise)
        AP.fillRect(QRectF(x0 + w * noise, y + 2, w * (peak - noise), 12), QColor(0x0E, 0xA5, 0xE9));
    AP.setPen(QPen(QColor(0xFB, 0xBF, 0x24), 2));
    AP.drawLine(QPointF(x0 + w * thr, y - 2), QPointF(x0 + w * thr, y + 18));
    y += 21;
    AP.setPen(ToQColor(P.SecondaryText));
    AP.drawText(QRectF(x0, y, w, 15), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Tuning Offset: ") + t.PitchOffsetText());
    y += 16;
    AP.setPen(QPen(ToQColor(P.CardBorder), 1));
    AP.setBrush(track);
    AP.drawRoundedRect(QRectF(x0, y, w, 12), 4, 4);
    AP.setPen(ToQColor(P.MutedText));
    AP.drawLine(QPointF(x0 + w / 2, y), QPointF(x0 + w / 2, y + 12));
    if (t.DecoderActive && t.QualityGrade != Model::ModesCW::csqNoSignal) {
        const double x = Tab::OffsetDotX(x0, w, t.PitchOffsetHz);
        AP.setPen(Qt::NoPen);
        AP.setBrush(std::abs(t.PitchOffsetHz) <= 8 ? QColor(0x10, 0xB9, 0x81) : QColor(0xFB, 0xBF, 0x24));
        AP.drawEllipse(QRectF(x - 5, y + 1, 10, 10));
    }
    y += 16;
    AP.setFont(UiFont(8.8, true));
    AP.setPen(ToQColor(P.PrimaryText));
    AP.drawText(QRectF(x0, y, w, std::max(0.0, R.bottom() - 3 - y)), Qt::AlignCenter,
                QStringLiteral("SNR %1 dB   |   RX %2 WPM   |   Stab %3%")
                    .arg(FormatFixed(t.SnrDb, 1), FormatFixed(t.EstimatedRxWpm, 1), FormatFixed(t.TimingStabilityPct, 0)));
}

// ---- theme and layout

void TModesCwController::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    StyleControls();
    RepaintDisplays();
}

void TModesCwController::StyleControls()
{
    const TThemePalette P = GetThemePalette(FIsDark);
    for (View::TShapePanel* card : {FCtrl.RecToolbar, FCtrl.PnlTuningDeck, FCtrl.PnlConsoleCard, FCtrl.PnlHistoryCard,
                                    FCtrl.RecQuickLog})
        if (card)
            card->SetColors(ToQColor(P.CardBackground), ToQColor(P.CardBorder));
    for (View::TShapePanel* bar : {FCtrl.RecTranscriptHdr, FCtrl.RecMacroEditor, FCtrl.RecMacroBar, FCtrl.RecComposeBar,
                                   FCtrl.RecHistHdr, FCtrl.RecHistFooter})
        if (bar)
            bar->SetColors(ToQColor(P.SubtleSurface), ToQColor(P.DividerLine));
    for (QComboBox* c : {FCtrl.CmbInDev, FCtrl.CmbOutDev, FCtrl.CmbPitch, FCtrl.CmbFilter, FCtrl.CmbRxWpm, FCtrl.CmbLevelMode,
                         FCtrl.CmbThresh, FCtrl.CmbGain, FCtrl.CmbTxMethod, FCtrl.CmbSerialPort, FCtrl.CmbSerialLine,
                         FCtrl.CmbTxWpm, FCtrl.CmbToneVol, FCtrl.CmbMacroSlot, FCtrl.CmbSendMode, FCtrl.CmbWeight,
                         FCtrl.CmbFarnsworth})
        if (c)
            Theme::Manager::ApplyModernComboStyle(c, FIsDark);
    for (QLineEdit* e : {FCtrl.EdtMacroTitle, FCtrl.EdtMacroBody, FCtrl.EdtCompose, FCtrl.EdtHistSearch, FCtrl.EdtQsoCall,
                         FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR, FCtrl.EdtQsoName, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid,
                         FCtrl.EdtQsoNotes})
        if (e)
            Theme::Manager::ApplyModernEditStyle(e, FIsDark, 11.5, e == FCtrl.EdtQsoCall);
    if (FCtrl.MemoTranscript) {
        Theme::Manager::ApplyModernMemoStyle(FCtrl.MemoTranscript, FIsDark, 13);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(UiFont(13).pointSizeF());
        FCtrl.MemoTranscript->setFont(mono);
    }
    for (QLabel* l : {FCtrl.LblInDev, FCtrl.LblPitch, FCtrl.LblFilter, FCtrl.LblLevelMode, FCtrl.LblThresh, FCtrl.LblGain,
                      FCtrl.LblTxMode, FCtrl.LblTxWpm, FCtrl.LblVol})
        StyleCwLabel(l, P.SecondaryText, 10.5, true);
    StyleCwLabel(FCtrl.LblTranscriptTitle, P.AccentText, 11.2, true);
    FitLabelFont(FCtrl.LblTranscriptTitle, 11.2, 9.2);
    for (QLabel* l : {FCtrl.LblComposeTitle, FCtrl.LblTxQueueStatus, FCtrl.LblHistTitle, FCtrl.LblQsoHdr})
        StyleCwLabel(l, P.AccentText, 10.8, true);
    StyleCwLabel(FCtrl.LblQsoStatus, P.SecondaryText, 10.2, true);
    for (QCheckBox* c : {FCtrl.ChkAfc, FCtrl.ChkAutoWpm, FCtrl.ChkMacroSendNow, FCtrl.ChkAttachTranscript})
        StyleCwLabel(c, P.PrimaryText, 10.8, false);
    for (QPushButton* b : {FCtrl.BtnSaveConv, FCtrl.BtnMacroSaveSlot, FCtrl.BtnSendLine, FCtrl.BtnHistLoad, FCtrl.BtnLogQso})
        StyleCwButton(b, P, TButtonStyle::Primary);
    for (QPushButton* b : {FCtrl.BtnAbortTx, FCtrl.BtnHistDelete})
        StyleCwButton(b, P, TButtonStyle::Danger);
    StyleCwButton(FCtrl.BtnDecodeToggle, P, FTelemetry.DecoderActive ? TButtonStyle::Danger : TButtonStyle::Primary);
    if (FCtrl.BtnDecodeToggle && FStyledDecoderActive != FTelemetry.DecoderActive) {
        FCtrl.BtnDecodeToggle->setText(FTelemetry.DecoderActive ? QStringLiteral("Stop Decoder")
                                                                : QStringLiteral("Start Decoder"));
        FStyledDecoderActive = FTelemetry.DecoderActive;
    }
    for (QPushButton* b : {FCtrl.BtnRescanAudio, FCtrl.BtnZeroBeat, FCtrl.BtnSyncWpm, FCtrl.BtnCaptureToLog,
                           FCtrl.BtnNewSession, FCtrl.BtnEditMacros, FCtrl.BtnMacroResetDefaults, FCtrl.BtnHistExport,
                           FCtrl.BtnQsoLookup, FCtrl.BtnQsoClear})
        StyleCwButton(b, P, TButtonStyle::Secondary);
    // The eight macro buttons share the bar: their captions a little smaller.
    for (QPushButton* b : FCtrl.BtnMacro) {
        StyleCwButton(b, P, TButtonStyle::Secondary);
        if (b)
            b->setFont(UiFont(9.5, true));
    }
    if (FCtrl.SplitterRight)
        FCtrl.SplitterRight->setStyleSheet(
            QStringLiteral("QFrame { background-color: %1; border: none; }").arg(ColorToHtmlHex(P.WindowBackground)));
    if (FHistoryDelegate)
        FHistoryDelegate->SetDark(FIsDark);
    if (QTableWidget* g = FCtrl.GridConversations) {
        g->setFont(UiFont(10));
        g->horizontalHeader()->setFont(UiFont(10, true));
        g->setStyleSheet(
            QStringLiteral("QTableWidget { background-color: %1; alternate-background-color: %2; color: %3; border: none;"
                           " selection-background-color: %4; selection-color: %3; }"
                           "QHeaderView::section { background-color: %2; color: %5; border: none;"
                           " border-bottom: 1px solid %6; padding: 2px 4px; }")
                .arg(ColorToHtmlHex(P.CardBackground), ColorToHtmlHex(P.SubtleSurface), ColorToHtmlHex(P.PrimaryText),
                     ColorToHtmlHex(P.SelectionFill), ColorToHtmlHex(P.AccentText), ColorToHtmlHex(P.DividerLine)));
        for (int row = 0; row < g->rowCount(); ++row)
            if (QTableWidgetItem* it = g->item(row, 1))
                it->setForeground(ToQColor(P.AccentText));
    }
}

void TModesCwController::ApplyResponsiveLayout()
{
    QWidget* tab = FCtrl.RecToolbar ? FCtrl.RecToolbar->parentWidget() : nullptr;
    if (!tab)
        return;
    const int W = tab->width(), H = tab->height();
    const int inner = std::max(0, W - 2 * KMargin);
    // Outer cards: toolbar, tuning deck, the console/history split, quick-log.
    Place(FCtrl.RecToolbar, KMargin, KMargin, inner, KToolbarHeight);
    int y = KMargin + KToolbarHeight + KGap;
    Place(FCtrl.PnlTuningDeck, KMargin, y, inner, KDeckHeight);
    const int qw = std::min(KQualityWidth, inner / 2);
    Place(FCtrl.PnlSpectrumCanvas, 6, 6, inner - qw - 18, KDeckHeight - 12);
    Place(FCtrl.PnlQualityCard, inner - qw - 6, 6, qw, KDeckHeight - 12);
    y += KDeckHeight + KGap;
    const int quickTop = std::max(y + 120, H - KMargin - KQuickLogHeight);
    Place(FCtrl.LytMainSplit, KMargin, y, inner, quickTop - KGap - y);
    Place(FCtrl.RecQuickLog, KMargin, quickTop, inner, KQuickLogHeight);

    const int splitH = FCtrl.LytMainSplit ? FCtrl.LytMainSplit->height() : 0;
    const int historyW = Tab::HistoryCardWidth(inner, FHistoryWidth);
    const int consoleW = std::max(0, inner - historyW - KSplitterWidth);
    Place(FCtrl.PnlConsoleCard, 0, 0, consoleW, splitH);
    Place(FCtrl.SplitterRight, consoleW, 0, KSplitterWidth, splitH);
    Place(FCtrl.PnlHistoryCard, consoleW + KSplitterWidth, 0, inner - consoleW - KSplitterWidth, splitH);

    const bool serial = FSettings.TxMethod == Model::ModesCW::ctmSerialDtrRts;
    const Tab::TToolbarLayout tl = Tab::ToolbarLayout(FCtrl.RecToolbar->width(), serial);
    Place(FCtrl.BtnDecodeToggle, tl.DecodeToggle);
    Place(FCtrl.LblInDev, tl.LblInDev);
    Place(FCtrl.CmbInDev, tl.InDev);
    Place(FCtrl.BtnRescanAudio, tl.RescanAudio);
    Place(FCtrl.LblPitch, tl.LblPitch);
    Place(FCtrl.CmbPitch, tl.Pitch);
    Place(FCtrl.LblFilter, tl.LblFilter);
    Place(FCtrl.CmbFilter, tl.Filter);
    Place(FCtrl.ChkAfc, tl.Afc);
    Place(FCtrl.BtnZeroBeat, tl.ZeroBeat);
    Place(FCtrl.ChkAutoWpm, tl.AutoWpm);
    Place(FCtrl.CmbRxWpm, tl.RxWpm);
    Place(FCtrl.LblLevelMode, tl.LblLevelMode);
    Place(FCtrl.CmbLevelMode, tl.LevelMode);
    Place(FCtrl.LblThresh, tl.LblThresh);
    Place(FCtrl.CmbThresh, tl.Thresh);
    Place(FCtrl.LblGain, tl.LblGain);
    Place(FCtrl.CmbGain, tl.Gain);
    Place(FCtrl.LblTxMode, tl.LblTxMode);
    Place(FCtrl.CmbTxMethod, tl.TxMethod);
    if (serial) {
        Place(FCtrl.CmbSerialPort, tl.SerialPort);
        Place(FCtrl.CmbSerialLine, tl.SerialLine);
    } else {
        Place(FCtrl.CmbOutDev, tl.OutDev);
    }
    Place(FCtrl.LblTxWpm, tl.LblTxWpm);
    Place(FCtrl.CmbTxWpm, tl.TxWpm);
    Place(FCtrl.BtnSyncWpm, tl.SyncWpm);
    Place(FCtrl.LblVol, tl.LblVol);
    Place(FCtrl.CmbToneVol, tl.ToneVol);

    if (FCtrl.PnlConsoleCard) {
        const int cw = FCtrl.PnlConsoleCard->width(), ch = FCtrl.PnlConsoleCard->height();
        const Tab::TConsoleCardLayout cl = Tab::ConsoleCardLayout(cw);
        // Bars span the card's own width, their controls the layout's (at least 520).
        const int barW = cw - 2;
        int cy = 1;
        Place(FCtrl.RecTranscriptHdr, 1, cy, barW, KHdrHeight);
        Place(FCtrl.BtnNewSession, cl.NewSession.X, 2, cl.NewSession.W, cl.NewSession.H);
        Place(FCtrl.BtnSaveConv, cl.SaveConv.X, 2, cl.SaveConv.W, cl.SaveConv.H);
        Place(FCtrl.BtnCaptureToLog, cl.CaptureToLog.X, 2, cl.CaptureToLog.W, cl.CaptureToLog.H);
        Place(FCtrl.LblTranscriptTitle, cl.TranscriptTitle.X, 4, cl.TranscriptTitle.W, cl.TranscriptTitle.H);
        FitLabelFont(FCtrl.LblTranscriptTitle, 11.2, 9.2);
        cy += KHdrHeight;
        const bool editor = FCtrl.RecMacroEditor && !FCtrl.RecMacroEditor->isHidden();
        const int bottom = ch - 1;
        const int composeTop = bottom - KComposeHeight;
        const int macroBarTop = composeTop - KBarHeight;
        const int editorTop = macroBarTop - (editor ? KBarHeight : 0);
        Place(FCtrl.MemoTranscript, 8, cy + 6, cw - 16, editorTop - cy - 12);
        if (editor) {
            Place(FCtrl.RecMacroEditor, 1, editorTop, barW, KBarHeight);
            Place(FCtrl.CmbMacroSlot, cl.MacroSlot.X, 5, cl.MacroSlot.W, cl.MacroSlot.H);
            Place(FCtrl.EdtMacroTitle, cl.MacroTitle.X, 5, cl.MacroTitle.W, cl.MacroTitle.H);
            Place(FCtrl.EdtMacroBody, cl.MacroBody.X, 5, cl.MacroBody.W, cl.MacroBody.H);
            Place(FCtrl.BtnMacroSaveSlot, cl.MacroSaveSlot.X, 5, cl.MacroSaveSlot.W, cl.MacroSaveSlot.H);
            Place(FCtrl.BtnMacroResetDefaults, cl.MacroResetDefaults.X, 5, cl.MacroResetDefaults.W,
                  cl.MacroResetDefaults.H);
        }
        Place(FCtrl.RecMacroBar, 1, macroBarTop, barW, KBarHeight);
        Place(FCtrl.BtnEditMacros, cl.EditMacros.X, 5, cl.EditMacros.W, cl.EditMacros.H);
        Place(FCtrl.ChkMacroSendNow, cl.MacroSendNow.X, 8, cl.MacroSendNow.W, cl.MacroSendNow.H);
        for (int i = 0; i < 8; ++i)
            Place(FCtrl.BtnMacro[std::size_t(i)], cl.Macros[std::size_t(i)].X, 5, cl.Macros[std::size_t(i)].W,
                  cl.Macros[std::size_t(i)].H);
        Place(FCtrl.RecComposeBar, 1, composeTop, barW, KComposeHeight);
        if (FCtrl.LblComposeTitle)
            FCtrl.LblComposeTitle->setText(Tab::ComposeTitle(cw));
        Place(FCtrl.LblComposeTitle, cl.ComposeTitle);
        Place(FCtrl.CmbSendMode, cl.SendMode);
        Place(FCtrl.CmbWeight, cl.Weight);
        Place(FCtrl.CmbFarnsworth, cl.Farnsworth);
        Place(FCtrl.LblTxQueueStatus, cl.TxQueueStatus);
        Place(FCtrl.EdtCompose, cl.Compose);
        Place(FCtrl.BtnSendLine, cl.SendLine);
        Place(FCtrl.BtnAbortTx, cl.AbortTx);
    }
    if (FCtrl.PnlHistoryCard) {
        const int hw = FCtrl.PnlHistoryCard->width(), hh = FCtrl.PnlHistoryCard->height();
        const Tab::THistoryCardLayout hl = Tab::HistoryCardLayout(hw);
        Place(FCtrl.RecHistHdr, 1, 1, hw - 2, 68);
        Place(FCtrl.LblHistTitle, hl.Title);
        Place(FCtrl.EdtHistSearch, hl.Search);
        Place(FCtrl.RecHistFooter, 1, hh - 41, hw - 2, 40);
        Place(FCtrl.BtnHistLoad, hl.Load);
        Place(FCtrl.BtnHistExport, hl.Export);
        Place(FCtrl.BtnHistDelete, hl.Delete);
        Place(FCtrl.GridConversations, 6, 72, hw - 12, hh - 72 - 44);
    }
    if (FCtrl.RecQuickLog) {
        const Tab::TQuickLogLayout ql = Tab::QuickLogLayout(FCtrl.RecQuickLog->width());
        Place(FCtrl.LblQsoHdr, ql.Hdr);
        Place(FCtrl.EdtQsoCall, ql.Call);
        Place(FCtrl.BtnQsoLookup, ql.Lookup);
        Place(FCtrl.EdtQsoRstS, ql.RstS);
        Place(FCtrl.EdtQsoRstR, ql.RstR);
        Place(FCtrl.EdtQsoName, ql.Name);
        Place(FCtrl.EdtQsoQth, ql.Qth);
        Place(FCtrl.EdtQsoGrid, ql.Grid);
        Place(FCtrl.EdtQsoNotes, ql.Notes);
        Place(FCtrl.ChkAttachTranscript, ql.AttachTranscript);
        Place(FCtrl.BtnLogQso, ql.LogQso);
        Place(FCtrl.BtnQsoClear, ql.Clear);
        Place(FCtrl.LblQsoStatus, ql.Status);
        if (FCtrl.LblQsoStatus)
            SetQsoStatus(FCtrl.LblQsoStatus->text());
    }
}

TCwControllerFactory CwControllerFactory(std::function<std::unique_ptr<Service::CWModem::TCwModemService>()> AMakeModem,
                                         std::function<void()> ANeedAudio)
{
    return [make = std::move(AMakeModem), need = std::move(ANeedAudio)](
               const TModesTabHost& AHost, const TModesDependencies& ADeps,
               TCwControllerEvents AEvents) -> std::unique_ptr<IModesCwController> {
        // Each controller builds the tab's controls and frees them with itself.
        auto c = std::make_unique<TModesCwController>(BuildCwControls(AHost), ADeps, std::move(AEvents),
                                                      make ? make() : nullptr);
        c->OwnControls();
        c->OnNeedAudio = need;
        return c;
    };
}

} // namespace View::Modes
