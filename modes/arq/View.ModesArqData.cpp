/*
 * Builds the ARQ tab's widgets and drives them from one controller. User actions are read out of
 * the controls into FSettings, which is validated, handed to the modem service and stored. Modem
 * callbacks bring spectrum rows, telemetry, chat, files and heard stations back, and FTelemetry
 * holds the newest snapshot for painting, button states and logging. FUpdatingUI is set while code
 * fills the controls, so that half-filled widgets are not read back as settings. Combo lists must
 * be filled before settings are selected in them, and the directory model must exist before the
 * first refresh.
 */
#include "View.ModesArqData.h"

#include "Model.BandActivity.h"
#include "Platform.Contained.h"
#include "Service.ArqModem.h"
#include "Service.RigControl.h"
#include "Storage.ArqData.h"
#include "Storage.Config.h"
#include "Theme.Manager.h"
#include "View.ArqDirectoryModel.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcModesArq, "quillhaven.modes.arq")

namespace View::Modes {

namespace Tab = Model::ArqTab;
namespace Dir = Model::ArqDirectory;
namespace QL = Model::ArqQuickLog;
using namespace Model::ArqData;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetThemePalette;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using Service::ArqModem::TArqModemService;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
using TShape = View::TShapePanel::TShape;

namespace {

// The tab's outer layout and the rows of the form (the responsive layout moves
// only X and widths inside them).
constexpr int KMargin = 8;
// Vertical space between the stacked cards. The tool bar starts at 8 and is 84 high, so the deck
// starts at 8 + 84 + 6 = 98, and the split at 98 + 170 + 6 = 274.
constexpr int KGap = 6;
// Holds two 30-pixel rows at Y 8 and 46: the second ends at 76, which leaves the same 8 pixels
// below as above. A change to the row constants has to be matched here.
constexpr int KToolbarHeight = 84;
constexpr int KRow1Y = 8;
constexpr int KRow2Y = 46;
constexpr int KRowH = 30;
// The three painted panels inside the deck are 12 pixels lower, 158, for a 6-pixel margin above
// and below.
constexpr int KDeckHeight = 170;
// The constellation and status cards keep fixed widths; the spectrum canvas takes what is left of
// the deck.
constexpr int KConstellationWidth = 170;
constexpr int KStatsWidth = 300;
constexpr int KSplitterWidth = 6;
constexpr int KQuickLogHeight = 50;
constexpr int KSessionBarHeight = 42;
constexpr int KComposeBarHeight = 44;
constexpr int KDirHdrHeight = 72;
constexpr int KDirFooterHeight = 40;
// When the page gets narrow the directory gives up its width first, so that the console keeps this
// much as long as the page has it.
constexpr int KMinConsoleWidth = 420;
constexpr int KComposeX = 10;
constexpr int KQuickNotesX = 570;
// Least time between repaints caused by spectrum rows, about 22 a second at most. Rows that arrive
// in between still go onto the waterfall.
constexpr std::uint64_t KRepaintIntervalMs = 45;

// Builds an object name from the kind, the fixed "Arq" and the field: "btn" and "Ping" give
// "btnArqPing". Both parts are read as Latin-1, so they must stay plain ASCII literals.
QString ArqName(const char* AKind, const char* AField)
{
    return QString::fromLatin1(AKind) + QStringLiteral("Arq") + QString::fromLatin1(AField);
}

// Event filter that hands the watched widget's events to a function; returning true there keeps
// the event from the widget. The instances are children of the controller, and Qt drops a filter
// from the watched widget when the filter object is destroyed.
class TKeyFilter : public QObject
{
public:
    TKeyFilter(QObject* AParent, std::function<bool(QEvent*)> AOnEvent) : QObject(AParent), FOnEvent(std::move(AOnEvent))
    {
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        // Stays false if the function throws, so the widget still gets its event.
        bool consumed = false;
        Platform::RunContained(lcModesArq, "key", [&] { consumed = FOnEvent(AEvent); });
        return consumed || QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<bool(QEvent*)> FOnEvent;
};

// True for the press of the main Return key or the keypad's Enter. The type is tested before the
// cast, since only key events are QKeyEvent objects; a release gives false, so one stroke counts
// once.
bool IsEnter(QEvent* AEvent)
{
    if (AEvent->type() != QEvent::KeyPress)
        return false;
    const int k = static_cast<QKeyEvent*>(AEvent)->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter;
}

// Sets a widget's whole geometry. A widget the host did not supply is skipped, and a width or
// height that a very small page makes negative becomes 0.
void Place(QWidget* AW, int AX, int AY, int AWidth, int AHeight)
{
    if (AW)
        AW->setGeometry(AX, AY, std::max(0, AWidth), std::max(0, AHeight));
}

// X and, when the span gives one, the width; the row and height stay.
void PlaceSpan(QWidget* AW, const Tab::TSpan& AS)
{
    if (AW)
        AW->setGeometry(AS.X, AW->y(), AS.W >= 0 ? AS.W : AW->width(), AW->height());
}

// Changes X and optionally the width, leaving Y and height as they were. The default of -1 keeps
// the present width, while an explicit 0 is applied as a width of 0.
void MoveX(QWidget* AW, int AX, int AWidth = -1)
{
    if (AW)
        AW->setGeometry(AX, AW->y(), AWidth >= 0 ? AWidth : AW->width(), AW->height());
}

// A missing widget counts as 0 pixels wide in the row calculations.
int WidthOf(const QWidget* AW)
{
    return AW ? AW->width() : 0;
}

// A caption that does not fit its button is set up to 3 pixels smaller (the
// fixed widths were drawn for a narrower face than the fallback fonts).
void FitButton(QPushButton* AB)
{
    // A width of 10 or less is taken as not laid out yet, and there is nothing to fit into;
    // StyleButton then sets the unfitted font itself.
    if (!AB || AB->width() <= 10)
        return;
    // The style sheet's 1-pixel border and 2-pixel padding take 6 pixels across both sides, so
    // taking off 8 leaves 2 to spare.
    AB->setFont(View::TElidedLabel::FittedFont(AB->text(), UiFont(11, true), AB->width() - 8, 3));
}

// Gives a button its font and its normal, hover, pressed and disabled colours. It runs again at
// every state update as well as at a theme change, because both the caption and the primary or
// secondary look can change while the tab is in use.
void StyleButton(QPushButton* AB, const TThemePalette& P, bool ASecondary)
{
    if (!AB)
        return;
    const Tab::TButtonLook b = Tab::ButtonLook(P, ASecondary);
    // A click on a button therefore leaves the focus in the edit being typed in, and no FocusOut
    // reaches the edits that commit on it. Code behind a button must read such fields itself, as
    // StartModemPath does by saving the settings first.
    AB->setFocusPolicy(Qt::NoFocus);
    AB->setFlat(false);
    AB->setIcon(QIcon());
    FitButton(AB);
    if (AB->width() <= 10)
        AB->setFont(UiFont(11, true));
    // The multi-argument arg() takes at most nine texts, so %10 is filled by a second call. By
    // then it is the lowest place marker left, which is the one a single arg() replaces.
    AB->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px 2px; text-align: center; outline: none; }"
                       "QPushButton:hover { color: %1; background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { color: %1; background-color: %6; border-color: %7; }"
                       "QPushButton:disabled { color: %8; background-color: %9; border-color: %10; }")
            .arg(ColorToHtmlHex(b.Text), ColorToHtmlHex(b.Fill), ColorToHtmlHex(b.Stroke), ColorToHtmlHex(b.HoverFill),
                 ColorToHtmlHex(b.HoverStroke), ColorToHtmlHex(b.DownFill), ColorToHtmlHex(b.DownStroke),
                 ColorToHtmlHex(b.DisabledText), ColorToHtmlHex(b.DisabledFill))
            .arg(ColorToHtmlHex(b.DisabledStroke)));
}

// Also used for check boxes, which is why it takes any widget; only a real QLabel has its
// background filling switched off.
void StyleLabel(QWidget* AL, TAlphaColor AColor, double ASize, bool ABold)
{
    if (!AL)
        return;
    AL->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(AL, AColor);
    if (auto* l = qobject_cast<QLabel*>(AL))
        l->setAutoFillBackground(false);
}

// Replaces the list, which also loses the old selection, so callers select again afterwards. The
// tab listens to activated, which Qt emits for a user's choice only, so filling a combo saves
// nothing.
void FillCombo(QComboBox* ACombo, const QStringList& AItems)
{
    if (!ACombo)
        return;
    ACombo->clear();
    ACombo->addItems(AItems);
}

// Limits the index to the rows the combo has: with 4 entries the bounds are 0 and 3. An empty
// combo is left alone, which is why lists are filled before settings are loaded.
void SelectIndex(QComboBox* ACombo, int AIndex)
{
    if (ACombo && ACombo->count() > 0)
        ACombo->setCurrentIndex(Tab::ClampIndex(AIndex, 0, ACombo->count() - 1));
}

// The texts in row order, so that an index found in the list is also the combo's row. No combo
// gives an empty list.
QStringList Items(const QComboBox* ACombo)
{
    QStringList out;
    if (ACombo)
        for (int i = 0; i < ACombo->count(); ++i)
            out << ACombo->itemText(i);
    return out;
}

// -1 stands both for a missing combo and for one without a selection. SaveSettingsFromControls
// tests for it and then keeps the stored value.
int Selected(const QComboBox* ACombo)
{
    return ACombo ? ACombo->currentIndex() : -1;
}

QString Trimmed(const QLineEdit* AEdit)
{
    return AEdit ? AEdit->text().trimmed() : QString();
}

void Enable(QWidget* AW, bool AOn)
{
    if (AW)
        AW->setEnabled(AOn);
}

// A text the tab writes into a narrow field shows from its start.
void PutText(QLineEdit* AEdit, const QString& AText)
{
    // An unchanged text is not written again, because setText would move the user's cursor and
    // clear the undo history.
    if (!AEdit || AEdit->text() == AText)
        return;
    AEdit->setText(AText);
    AEdit->setCursorPosition(0);
}

// setChecked does not emit clicked, the signal the tab saves on, so loading settings through here
// does not store them again.
void SetChecked(QCheckBox* AC, bool AOn)
{
    if (AC)
        AC->setChecked(AOn);
}

} // namespace

// ---------------------------------------------------------------- panels

TArqPaintPanel::TArqPaintPanel(const QString& AName, QWidget* AParent) : QWidget(AParent)
{
    setObjectName(AName);
    // Tells Qt not to clear the widget before painting. paintEvent must therefore cover every
    // pixel, which its first fillRect does; without that fill, old content would show through.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

// Stores the colours and schedules a repaint. An invalid colour is allowed: paintEvent then uses
// its own dark fill or border colour.
void TArqPaintPanel::SetBackground(const QColor& AFill, const QColor& AStroke)
{
    FFill = AFill;
    FStroke = AStroke;
    update();
}

// Paints fill and border first and then lets OnPaint draw over both. If OnPaint is unset or
// throws, the panel still shows its plain background instead of leftover pixels.
void TArqPaintPanel::paintEvent(QPaintEvent*)
{
    ++FPaintCount;
    QPainter p(this);
    // A 1-pixel pen is centred on its line, so half coordinates put it on whole pixels: at width
    // 100 the rectangle runs from 0.5 to 99.5 and covers columns 0 and 99.
    const QRectF r(0.5, 0.5, width() - 1.0, height() - 1.0);
    p.fillRect(rect(), FFill.isValid() ? FFill : QColor(0xFF08101E));
    p.setPen(FStroke.isValid() ? FStroke : QColor(0xFF1E293B));
    p.drawRect(r);
    if (OnPaint)
        Platform::RunContained(lcModesArq, "panel painter", [&] { OnPaint(p, QRectF(rect())); });
}

// ---------------------------------------------------------------- controls

TModesArqControls BuildArqControls(const TModesTabHost& AHost)
{
    // Creates the tab's widgets as children of the host's page, so Qt owns them, and returns the
    // pointers. Without a page nothing is created. Many are placed at X 0 with only their row,
    // height and starting width; ApplyResponsiveLayout moves them later. Widths given here matter,
    // because that layout keeps them where it has no width of its own.
    TModesArqControls c;
    QWidget* tab = AHost.Tab;
    if (!tab)
        return c;
    const auto panel = [](const char* AKind, const char* AField, TShape AShape, QWidget* AParent) {
        return new View::TShapePanel(ArqName(AKind, AField), AShape, AParent);
    };
    const auto label = [](const char* AField, const char* AText, QWidget* AParent, int AX, int AY, int AW, int AH) {
        auto* l = new View::TElidedLabel(AParent, 2);
        l->setText(QString::fromUtf8(AText));
        l->setObjectName(ArqName("lbl", AField));
        // Labels such as the quick-log status later show file names and error texts, which must
        // not be read as markup.
        l->setTextFormat(Qt::PlainText);
        l->setGeometry(AX, AY, AW, AH);
        return l;
    };
    const auto button = [](const char* AField, const char* AText, QWidget* AParent, int AX, int AY, int AW, int AH) {
        auto* b = new QPushButton(QString::fromUtf8(AText), AParent);
        b->setObjectName(ArqName("btn", AField));
        // Keeps Enter from pressing a button if the page ever sits inside a dialog.
        b->setAutoDefault(false);
        b->setGeometry(AX, AY, AW, AH);
        return b;
    };
    const auto combo = [](const char* AField, QWidget* AParent, int AX, int AY, int AW, int AH) {
        auto* b = new QComboBox(AParent);
        b->setObjectName(ArqName("cmb", AField));
        b->setGeometry(AX, AY, AW, AH);
        return b;
    };
    const auto check = [](const char* AField, const char* AText, QWidget* AParent, int AX, int AY, int AW, int AH) {
        auto* b = new QCheckBox(QString::fromUtf8(AText), AParent);
        b->setObjectName(ArqName("chk", AField));
        b->setGeometry(AX, AY, AW, AH);
        return b;
    };
    const auto edit = [](const char* AField, const char* APrompt, const char* AText, QWidget* AParent, int AX, int AY,
                         int AW, int AH) {
        auto* e = new QLineEdit(AParent);
        e->setObjectName(ArqName("edt", AField));
        e->setPlaceholderText(QString::fromUtf8(APrompt));
        e->setText(QString::fromUtf8(AText));
        e->setGeometry(AX, AY, AW, AH);
        return e;
    };

    c.RecToolbar = panel("rec", "Toolbar", TShape::Card, tab);
    QWidget* t = c.RecToolbar;
    const int y1 = KRow1Y, y2 = KRow2Y, h = KRowH;
    // The X of both tool bar rows comes from Tab::ToolbarRow1 and ToolbarRow2 at layout time; the
    // zeros here are never meant to be seen.
    c.BtnStartStop = button("StartStop", "Start Modem", t, 10, y1, 112, h);
    c.LblEngine = label("Engine", "Engine", t, 0, y1, 42, h);
    c.CmbEngine = combo("Engine", t, 0, y1, 184, h);
    c.LblBandwidth = label("Bandwidth", "BW", t, 0, y1, 24, h);
    c.CmbBandwidth = combo("Bandwidth", t, 0, y1, 136, h);
    c.LblRxIn = label("RxIn", "RX", t, 0, y1, 22, h);
    c.CmbRxIn = combo("RxIn", t, 0, y1, 130, h);
    c.LblTxOut = label("TxOut", "TX", t, 0, y1, 22, h);
    c.CmbTxOut = combo("TxOut", t, 0, y1, 120, h);
    c.BtnScanAudio = button("ScanAudio", "Scan", t, 0, y1, 52, h);
    c.LblRigLock = label("RigLock", "Lock", t, 0, y1, 32, h);
    c.CmbRigLock = combo("RigLock", t, 0, y1, 104, h);
    c.LblPtt = label("Ptt", "PTT", t, 10, y2, 28, h);
    c.CmbPttMethod = combo("PttMethod", t, 0, y2, 98, h);
    c.CmbComPort = combo("ComPort", t, 0, y2, 98, h);
    c.LblTxDrive = label("TxDrive", "Drive", t, 0, y2, 36, h);
    c.CmbTxDrive = combo("TxDrive", t, 0, y2, 74, h);
    c.ChkListen = check("Listen", "Listen", t, 0, y2, 66, h);
    c.ChkBusyDetect = check("BusyDetect", "Busy", t, 0, y2, 62, h);
    c.LblTncSrv = label("TncSrv", "TNC", t, 0, y2, 30, h);
    c.CmbTncServer = combo("TncServer", t, 0, y2, 118, h);
    c.EdtTncPort = edit("TncPort", "Port", "8300", t, 0, y2, 56, h);
    c.LblExtHost = label("ExtHost", "Ext TNC", t, 0, y2, 52, h);
    c.EdtExtEndpoint = edit("ExtEndpoint", "127.0.0.1:8300", "127.0.0.1:8300", t, 0, y2, 110, h);
    c.ChkUdpLog = check("UdpLog", "UDP Log", t, 0, y2, 80, h);

    c.PnlTuningDeck = panel("pnl", "TuningDeck", TShape::Card, tab);
    // The canvas is itself the parent of the frequency list and the QSY button, so they move with
    // it and stay on top of the painted spectrum.
    c.PnlSpectrumCanvas = new TArqPaintPanel(ArqName("pnl", "SpectrumCanvas"), c.PnlTuningDeck);
    // Y 4 is only a start. The layout moves the pair to the bottom corner: 170 - 12 - 4 - 26 = 128
    // for its height of 26.
    c.CmbCallFreq = combo("CallFreq", c.PnlSpectrumCanvas, 0, 4, 196, 26);
    c.BtnCallQsy = button("CallQsy", "QSY", c.PnlSpectrumCanvas, 0, 4, 50, 26);
    c.PnlConstellationCard = new TArqPaintPanel(ArqName("pnl", "ConstellationCard"), c.PnlTuningDeck);
    c.PnlStatsCard = new TArqPaintPanel(ArqName("pnl", "StatsCard"), c.PnlTuningDeck);

    // A plain container for the console card, the splitter and the directory card, whose positions
    // are relative to it. Deleting it deletes all that still sit in it.
    c.LytMainSplit = new QWidget(tab);
    c.LytMainSplit->setObjectName(ArqName("lyt", "MainSplit"));
    c.PnlConsoleCard = panel("pnl", "ConsoleCard", TShape::Card, c.LytMainSplit);
    QWidget* k = c.PnlConsoleCard;
    c.RecSessionBar = panel("rec", "SessionBar", TShape::Bar, k);
    QWidget* s = c.RecSessionBar;
    // 30-pixel controls in the 42-pixel bar leave 6 above and below. The same centring gives 7 in
    // the compose bar of 44, 5 in the directory footer of 40 and 10 in the quick-log row of 50.
    // The height sh is reused for those rows.
    const int sy = 6, sh = 30;
    c.LblTarget = label("Target", "Target", s, 10, sy, 44, sh);
    c.EdtTargetCall = edit("TargetCall", "W1AW / RMS", "W1AW", s, 56, sy, 80, sh);
    c.BtnPing = button("Ping", "Ping", s, 140, sy, 46, sh);
    c.BtnConnect = button("Connect", "Connect ARQ", s, 190, sy, 88, sh);
    c.BtnDisconnect = button("Disconnect", "Disconnect", s, 282, sy, 80, sh);
    c.BtnAbort = button("Abort", "Abort!", s, 366, sy, 52, sh);
    c.BtnBeacon = button("Beacon", "Beacon", s, 422, sy, 60, sh);
    c.BtnSaveSession = button("SaveSession", "Save Session", s, 490, sy, 88, sh);
    c.BtnClearLog = button("ClearLog", "Clear", s, 584, sy, 56, sh);
    c.MemoSessionLog = new QPlainTextEdit(k);
    c.MemoSessionLog->setObjectName(ArqName("memo", "SessionLog"));
    c.MemoSessionLog->setReadOnly(true);
    c.RecComposeBar = panel("rec", "ComposeBar", TShape::Bar, k);
    QWidget* m = c.RecComposeBar;
    const int my = 7;
    c.EdtCompose = edit("Compose", "Type P2P ARQ chat message and press Enter or Send...", "", m, KComposeX, my, 180, sh);
    c.BtnSendChat = button("SendChat", "Send", m, 0, my, 60, sh);
    c.BtnSendFile = button("SendFile", "Send File...", m, 0, my, 84, sh);
    c.BtnOpenRxFolder = button("OpenRxFolder", "RX Files", m, 0, my, 74, sh);
    c.ChkCompress = check("Compress", "ZLib", m, 0, my, 60, sh);
    // The splitter is not created here but lent by the host. It is null when the host has none,
    // and the controller's destructor hands it back.
    c.SplitterRight = AHost.Splitter;
    if (c.SplitterRight) {
        // Changing a widget's parent hides it, so it has to be shown again.
        c.SplitterRight->setParent(c.LytMainSplit);
        c.SplitterRight->show();
    }

    c.PnlDirectoryCard = panel("pnl", "DirectoryCard", TShape::Card, c.LytMainSplit);
    QWidget* d = c.PnlDirectoryCard;
    c.RecDirHdr = panel("rec", "DirHdr", TShape::Bar, d);
    c.LblDirTitle = label("DirTitle", "WINLINK HF RMS & HEARD STATIONS", c.RecDirHdr, 10, 6, 300, 26);
    c.CmbDirBand = combo("DirBand", c.RecDirHdr, 10, 38, 100, 28);
    c.CmbDirFilter = combo("DirFilter", c.RecDirHdr, 114, 38, 110, 28);
    c.EdtDirSearch = edit("DirSearch", "Filter callsign, grid, region...", "", c.RecDirHdr, 228, 38, 90, 28);
    c.GridDirectory = new QTableView(d);
    c.GridDirectory->setObjectName(ArqName("grid", "Directory"));
    c.RecDirFooter = panel("rec", "DirFooter", TShape::Bar, d);
    QWidget* f = c.RecDirFooter;
    c.BtnDirQsy = button("DirQsy", "QSY + Stage", f, 8, 5, 96, sh);
    c.BtnDirConnect = button("DirConnect", "QSY + Connect", f, 108, 5, 104, sh);
    c.BtnDirToLog = button("DirToLog", "Stage Log", f, 216, 5, 80, sh);
    // Only a starting text; the first RefreshDirectory replaces it with real counts.
    c.LblDirStatus = label("DirStatus", "16 entries (0 live heard)", f, 302, 5, 90, sh);

    c.RecQuickLog = panel("rec", "QuickLog", TShape::Card, tab);
    QWidget* q = c.RecQuickLog;
    const int qy = 10;
    c.LblQsoHdr = label("QsoHdr", "QUICK-LOG", q, 10, qy, 74, sh);
    c.EdtQsoCall = edit("QsoCall", "Callsign", "", q, 88, qy, 88, sh);
    c.BtnQsoLookup = button("QsoLookup", "Lookup", q, 180, qy, 62, sh);
    c.EdtQsoRstS = edit("QsoRstS", "RST S", "599", q, 246, qy, 44, sh);
    c.EdtQsoRstR = edit("QsoRstR", "RST R", "599", q, 294, qy, 44, sh);
    // The locator field holds a whole six-character locator.
    c.EdtQsoName = edit("QsoName", "Name", "", q, 342, qy, 77, sh);
    c.EdtQsoQth = edit("QsoQth", "QTH", "", q, 423, qy, 77, sh);
    c.EdtQsoGrid = edit("QsoGrid", "Grid", "", q, 504, qy, 62, sh);
    // The grid field ends at 504 + 62 = 566, so the notes start 4 pixels further on, at 570. The
    // width of 110 is replaced by the layout, which lets the notes take the spare room.
    c.EdtQsoNotes = edit("QsoNotes", "Notes / Message / Gateway", "", q, KQuickNotesX, qy, 110, sh);
    c.ChkQsoIncSnr = check("QsoIncSnr", "BW+SNR", q, 0, qy, 74, sh);
    c.BtnLogQso = button("LogQso", "Log QSO", q, 0, qy, 72, sh);
    c.BtnQsoClear = button("QsoClear", "Clear", q, 0, qy, 58, sh);
    c.LblQsoStatus = label("QsoStatus", "ADIF: DYNAMIC / FREEDATA", q, 0, qy, 80, sh);
    return c;
}

// ---------------------------------------------------------------- the controller

template <class F> void TModesArqDataController::Guarded(const char* AWhat, F&& AWork) noexcept
{
    // Runs one handler so that no exception leaves it. A std::exception is caught inside to keep
    // its message; anything else is left to RunContained. AWhat names the action in both the log
    // and the status line, so it should read well after "ARQ error".
    bool failed = false;
    QString message;
    Platform::RunContained(lcModesArq, AWhat, [&] {
        try {
            AWork();
        } catch (const std::exception& AError) {
            failed = true;
            message = QString::fromUtf8(AError.what());
        }
    });
    // Reporting is a second contained step, because writing the status touches widgets and may
    // itself throw, and this function is noexcept: an escaping exception would end the program.
    if (failed)
        Platform::RunContained(lcModesArq, "status", [&] {
            qCWarning(lcModesArq) << AWhat << "failed:" << message;
            SetQsoStatus(QStringLiteral("ARQ error (") + QString::fromLatin1(AWhat) + QStringLiteral("): ") + message);
        });
}

// Sets the tab up in a fixed order: the modem and its callbacks, the stored settings and station
// identity, the painters, the lists, the directory and quick-log, and then the settings into the
// controls. Control events are wired after the first load, and the layout and state updates at the
// end find everything in place.
TModesArqDataController::TModesArqDataController(const TModesArqControls& AControls, const TModesDependencies& ADeps,
                                                 TModemControllerEvents AEvents, TArqControllerOptions AOptions)
    : FCtrl(AControls), FDeps(ADeps), FEvents(std::move(AEvents)), FOptions(std::move(AOptions))
{
    // SendChat and SendFile go through these two options, so a caller may supply its own
    // functions; unset ones fall back to the modem's methods.
    if (!FOptions.SendChatMessage)
        FOptions.SendChatMessage = [](TArqModemService& AModem, const QString& AText, QString& AStatus) {
            return AModem.SendChatMessage(AText, AStatus);
        };
    if (!FOptions.SendFileTransfer)
        FOptions.SendFileTransfer = [](TArqModemService& AModem, const QString& APath, QString& AStatus) {
            return AModem.SendFileTransfer(APath, AStatus);
        };
    // The factory may be absent or return null; in both cases the standard service is built with
    // the audio given in the options. From here on FModem is non-null until the destructor, and
    // the methods use it without a test.
    FModem = FOptions.MakeModem ? FOptions.MakeModem() : nullptr;
    if (!FModem) {
        Service::ArqModem::TArqModemEnvironment env;
        env.Audio = FOptions.Audio;
        FModem = std::make_unique<TArqModemService>(std::move(env));
    }
    WireModem();
    // Defaults come first, so that a load that throws inside Guarded leaves a usable set behind.
    FSettings = TArqSettings::CreateDefault();
    if (FDeps.ArqStorage)
        Guarded("loading the ARQ settings", [&] { FSettings = FDeps.ArqStorage->LoadSettings(); });
    QString call, grid;
    ResolveStationIdentity(call, grid);
    FModem->SetStationIdentity(call, grid);
    FModem->ApplySettings(FSettings);
    // Gives the painters and the button states a snapshot to read before the modem has reported
    // anything.
    FTelemetry = FModem->GetTelemetry();
    FLatestSpecBins.assign(196, 0.0f);

    // The colour map and the empty waterfall come with the displays.
    if (FCtrl.PnlSpectrumCanvas)
        FCtrl.PnlSpectrumCanvas->OnPaint = [this](QPainter& AP, const QRectF& AR) {
            // Telemetry and settings are read at paint time, so a repaint shows the newest values
            // and not those of the moment it was requested.
            FDisplays.PaintSpectrumCanvas(AP, AR, FTelemetry, FSettings);
        };
    if (FCtrl.PnlConstellationCard)
        FCtrl.PnlConstellationCard->OnPaint = [this](QPainter& AP, const QRectF& AR) {
            FDisplays.PaintConstellationCard(AP, AR, FTelemetry);
        };
    if (FCtrl.PnlStatsCard)
        FCtrl.PnlStatsCard->OnPaint = [this](QPainter& AP, const QRectF& AR) {
            FDisplays.PaintStatsCard(AP, AR, FTelemetry, FSettings);
        };
    // setItemDelegate does not take ownership; the grid as parent is what deletes the delegate.
    if (FCtrl.GridDirectory)
        FCtrl.GridDirectory->setItemDelegate(new View::ArqDisplays::TArqDirectoryCellDelegate(FCtrl.GridDirectory));
    // The lists must be filled before LoadSettingsToControls, since selecting an index in an empty
    // combo does nothing. SetupDirectory must come before RefreshDirectory, which uses the model
    // without a null test.
    FillStaticLists();
    FillDeviceLists();
    SetupDirectory();
    CreateQuickLog();
    LoadSettingsToControls();
    WireControlEvents();
    RebuildSeedDirectory();
    RefreshDirectory();
    // The page's resize events are what drive the responsive layout, so the controller watches the
    // page itself.
    if (FCtrl.RecToolbar && FCtrl.RecToolbar->parentWidget())
        FCtrl.RecToolbar->parentWidget()->installEventFilter(this);
    if (FCtrl.SplitterRight) {
        FSplitter.CardWidth = [this] { return FCtrl.PnlDirectoryCard ? FCtrl.PnlDirectoryCard->width() : FDirectoryWidth; };
        // The wish is kept between 320 and 760 pixels: a drag to 900 stores 760. The layout may
        // show less on a narrow page without changing the stored wish.
        FSplitter.Dragged = [this](int AWidth) {
            FDirectoryWidth = std::clamp(AWidth, 320, 760);
            ApplyResponsiveLayout();
        };
        // The width is saved when the drag ends, not at each step, which would rewrite the
        // settings store and reapply them to the modem all the way along.
        FSplitter.Released = [this] { Guarded("settings", [&] { SaveSettingsFromControls(); }); };
        FCtrl.SplitterRight->installEventFilter(this);
    }
    UpdateControlStates();
    SetQsoStatus();
    for (QLineEdit* e : {FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR})
        if (e && e->text().trimmed().isEmpty())
            e->setText(QStringLiteral("599"));
    AppendSessionLog(Tab::KReadyLine);
}

// Takes things down in order of dependence: the modem is stopped, the quick-log goes, the modem's
// callbacks into this object are cleared, and then the modem is destroyed. Widgets go last,
// because stopping the modem still updates buttons and panels.
TModesArqDataController::~TModesArqDataController()
{
    Guarded("shutting ARQ down", [&] { ShutdownMode(); });
    // A lookup answering later finds nothing to fill.
    FQuickLog.reset();
    if (FModem) {
        // PTT requests still reach the rig as the modem goes (it releases a key
        // it holds); nothing else reaches this controller.
        FModem->OnSpectrumRow = {};
        FModem->OnTelemetry = {};
        FModem->OnChatMessage = {};
        FModem->OnFileReceived = {};
        FModem->OnStationHeard = {};
        FModem->OnLogLine = {};
    }
    FModem.reset();
    // Without OwnControls the widgets belong to whoever passed them in and stay as they are.
    if (!FOwnsControls || !FCtrl.RecToolbar)
        return;
    // The page is looked up through the tool bar, so this has to happen before the tool bar is
    // deleted below.
    QWidget* tab = FCtrl.RecToolbar->parentWidget();
    // The splitter has to leave LytMainSplit before that container is deleted, or it would be
    // deleted as its child.
    if (FCtrl.SplitterRight) {
        // The splitter is the console's: it goes back to the page, hidden.
        FCtrl.SplitterRight->removeEventFilter(this);
        FCtrl.SplitterRight->hide();
        FCtrl.SplitterRight->setParent(tab);
    }
    if (tab)
        tab->removeEventFilter(this);
    // These four are the direct children created on the page; the cards, bars and fields inside
    // them are deleted along with them.
    delete FCtrl.RecToolbar;
    delete FCtrl.PnlTuningDeck;
    delete FCtrl.LytMainSplit;
    delete FCtrl.RecQuickLog;
}

// Connects the modem's callbacks to the handlers. Those that touch the tab run inside Guarded, so
// an exception in a handler does not travel back into the modem. They capture this, which is why
// the destructor clears them before it lets the modem go.
void TModesArqDataController::WireModem()
{
    TArqModemService& m = *FModem;
    m.OnSpectrumRow = [this](const std::vector<float>& ABins, const TArqTelemetry& AT) {
        Guarded("spectrum row", [&] { HandleSpectrumRow(ABins, AT); });
    };
    m.OnTelemetry = [this](const TArqTelemetry& AT) { Guarded("telemetry", [&] { HandleModemTelemetry(AT); }); };
    m.OnChatMessage = [this](bool AIncoming, const QString& ARemote, const QString& AText) {
        Guarded("chat line", [&] { HandleChatMessage(AIncoming, ARemote, AText); });
    };
    m.OnFileReceived = [this](const QString& ARemote, const QString& AName, const QString& APath, std::int64_t ABytes) {
        Guarded("received file", [&] { HandleFileReceived(ARemote, AName, APath, ABytes); });
    };
    m.OnStationHeard = [this](const QString& ACall, const QString& AGrid, std::int32_t ABw, float ASnr,
                              const QString& ANotes) {
        Guarded("heard station", [&] { HandleStationHeard(ACall, AGrid, ABw, ASnr, ANotes); });
    };
    m.OnLogLine = [this](const QString& AText) { Guarded("log line", [&] { AppendSessionLog(AText); }); };
    // On the thread that changes PTT: no tab state, only the rig service, which
    // guards itself and does not block.
    Service::RigControl::TRigControlService* rig = FDeps.RigService;
    // Captures the rig pointer and not the controller, so it needs no tab state and keeps working
    // while the destructor takes the modem down. Without a rig that is connected or connecting,
    // the request is dropped.
    m.OnSetRigPtt = [rig](bool ATransmit) {
        if (rig && rig->IsConnectedOrConnecting())
            rig->SetPtt(ATransmit);
    };
    // Serial PTT on "(Shared CAT)" keys the CAT port's own DTR or RTS line, as the
    // CW tab does; false (no rig, or its port is not open) lets the modem key its
    // own port, which for the shared entry is none.
    m.OnSetSharedSerialLine = [rig](bool AUseDtr, bool AAsserted) {
        return rig ? rig->SetSharedSerialLine(AUseDtr, AAsserted) : false;
    };
}

// Fills the lists whose content never depends on the machine. The calling frequency and the two
// directory filters are not part of the saved settings, so they get their default rows here each
// time.
void TModesArqDataController::FillStaticLists()
{
    FUpdatingUI = true;
    FillCombo(FCtrl.CmbEngine, Tab::EngineItems());
    FillCombo(FCtrl.CmbBandwidth, Tab::BandwidthItems());
    FillCombo(FCtrl.CmbRigLock, Tab::RigLockItems());
    FillCombo(FCtrl.CmbPttMethod, Tab::PttMethodItems());
    FillCombo(FCtrl.CmbTncServer, Tab::TncServerItems());
    FillCombo(FCtrl.CmbTxDrive, Tab::TxDriveItems());
    FillCombo(FCtrl.CmbCallFreq, Tab::CallFrequencyItems());
    SelectIndex(FCtrl.CmbCallFreq, Tab::KDefaultCallFrequency);
    FillCombo(FCtrl.CmbDirBand, Dir::ArqDirBandItems());
    SelectIndex(FCtrl.CmbDirBand, 0);
    FillCombo(FCtrl.CmbDirFilter, Dir::ArqDirFilterItems());
    SelectIndex(FCtrl.CmbDirFilter, 0);
    FUpdatingUI = false;
}

// Lists audio and serial devices afresh. Clearing the combos loses their selection, so callers
// follow up with LoadSettingsToControls to pick the stored devices again.
void TModesArqDataController::FillDeviceLists()
{
    FUpdatingUI = true;
    QStringList in, out;
    // Row i of the combo belongs to entry i of these lists. They are cleared and filled together
    // with the names, since saving pairs a row's text with the ID at the same position.
    FInputIds.clear();
    FOutputIds.clear();
    for (const auto& d : TArqModemService::EnumerateAudioInputDevices(FOptions.Audio)) {
        in << d.DisplayName;
        FInputIds.push_back(d.DeviceId);
    }
    for (const auto& d : TArqModemService::EnumerateAudioOutputDevices(FOptions.Audio)) {
        out << d.DisplayName;
        FOutputIds.push_back(d.DeviceId);
    }
    FillCombo(FCtrl.CmbRxIn, in);
    FillCombo(FCtrl.CmbTxOut, out);
    // The station's serial devices as the rig tab finds them; no port names are
    // guessed when there are none.
    QStringList devices;
    // A supplied function takes precedence over the rig service, even when it returns an empty
    // list.
    if (FOptions.SerialDevices)
        devices = FOptions.SerialDevices();
    else if (FDeps.RigService)
        devices = FDeps.RigService->GetAvailableComPorts();
    FillCombo(FCtrl.CmbComPort, Tab::ComPortItems(devices));
    FUpdatingUI = false;
}

// Asks the host for audio once, then lists the devices again and reselects the stored ones.
// Without a NeedAudio function it does nothing.
void TModesArqDataController::EnsureAudio()
{
    if (FAudioAsked || !FOptions.NeedAudio)
        return;
    // Set before the call, so if NeedAudio throws it is not asked again at the next start; the
    // Scan button clears the flag and allows a new try.
    FAudioAsked = true;
    FOptions.NeedAudio();
    FillDeviceLists();
    LoadSettingsToControls();
}

// Finds the station's callsign and grid in the configuration, trimmed and in capitals. Both
// outputs are cleared first, so without a configuration the caller gets two empty texts and never
// leftovers.
void TModesArqDataController::ResolveStationIdentity(QString& ACallsign, QString& AGrid) const
{
    ACallsign.clear();
    AGrid.clear();
    Storage::TConfigStorage* cfg = FDeps.ConfigStorage;
    if (!cfg)
        return;
    Model::Config::TStationCallsign sc;
    // An active callsign that is only blanks counts as none, and the profile's primary callsign is
    // used instead.
    if (cfg->GetActiveCallsign(sc) && !sc.Callsign.trimmed().isEmpty())
        ACallsign = sc.Callsign.trimmed().toUpper();
    else
        ACallsign = cfg->LoadProfile().PrimaryCallsign.trimmed().toUpper();
    Model::Config::TTransmitLocation loc;
    // The grid has no such fallback: without an active location that names one it stays empty.
    if (cfg->GetActiveLocation(loc) && !loc.GridSquare.trimmed().isEmpty())
        AGrid = loc.GridSquare.trimmed().toUpper();
}

void TModesArqDataController::RefreshFromConfig()
{
    // Called after a configuration change. The station grid feeds both the seed list and the heard
    // stations' location data, so both are renewed before the directory is shown again.
    QString call, grid;
    ResolveStationIdentity(call, grid);
    FModem->SetStationIdentity(call, grid);
    RebuildSeedDirectory();
    RefreshDirectory();
}

// ---------------------------------------------------------------- settings

void TModesArqDataController::LoadSettingsToControls()
{
    // Shows FSettings in the controls. While the flag is set, HandleSelection and
    // SaveSettingsFromControls return at once, so controls not yet loaded cannot overwrite the
    // settings being shown.
    FUpdatingUI = true;
    // Clears the flag on every way out, also when a call below throws; left set, it would silently
    // stop all later saving.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FUpdatingUI};
    const TArqSettings& S = FSettings;
    // The enum values serve as row numbers here and are cast back when saving, so the order of the
    // combo items has to follow the order of the enums.
    SelectIndex(FCtrl.CmbEngine, int(S.Engine));
    SelectIndex(FCtrl.CmbBandwidth, int(S.Bandwidth));
    SelectIndex(FCtrl.CmbRigLock, int(S.RigLockPolicy));
    SelectIndex(FCtrl.CmbPttMethod, int(S.PttMethod));
    SelectIndex(FCtrl.CmbTncServer, int(S.TncServerMode));
    // The input is looked up by name and device ID, the output below by name alone; saving mirrors
    // this, storing both for the input and only the text for the output.
    if (FCtrl.CmbRxIn && FCtrl.CmbRxIn->count() > 0)
        SelectIndex(FCtrl.CmbRxIn, Tab::InputDeviceIndex(Items(FCtrl.CmbRxIn), FInputIds, S.RxInputDevice));
    if (FCtrl.CmbTxOut && FCtrl.CmbTxOut->count() > 0)
        SelectIndex(FCtrl.CmbTxOut, Tab::OutputDeviceIndex(Items(FCtrl.CmbTxOut), S.TxOutputDevice));
    SelectIndex(FCtrl.CmbComPort, Tab::ComPortIndex(Items(FCtrl.CmbComPort), S.PttSerialPort));
    SelectIndex(FCtrl.CmbTxDrive, Tab::TxDriveIndexOfDb(S.TxDriveDb));
    SetChecked(FCtrl.ChkListen, S.ListenEnabled);
    SetChecked(FCtrl.ChkBusyDetect, S.BusyChannelDetect);
    SetChecked(FCtrl.ChkUdpLog, S.BroadcastWsjtxUdp);
    SetChecked(FCtrl.ChkCompress, S.CompressTransfers);
    SetChecked(FCtrl.ChkQsoIncSnr, S.IncludeSnrAndBwInNotes);
    if (FCtrl.EdtTncPort)
        FCtrl.EdtTncPort->setText(QString::number(S.TncServerPort));
    if (FCtrl.EdtExtEndpoint)
        FCtrl.EdtExtEndpoint->setText(Tab::EndpointText(S));
    // A stored width below 320 is passed over and the present one kept, while a large one is cut:
    // 900 becomes 760.
    if (S.DirectoryPanelWidth >= 320) {
        FDirectoryWidth = int(std::min(760.0f, S.DirectoryPanelWidth));
        ApplyResponsiveLayout();
    }
}

void TModesArqDataController::SaveSettingsFromControls()
{
    // Controls being filled by code are not a user's choice and must not be read back.
    if (FUpdatingUI)
        return;
    TArqSettings& S = FSettings;
    // A combo that is missing or has no selection keeps the stored value. The upper limit of each
    // clamp is the highest enum value the cast may produce, so it has to grow with the enum.
    if (Selected(FCtrl.CmbEngine) >= 0)
        S.Engine = TArqEngineKind(Tab::ClampIndex(Selected(FCtrl.CmbEngine), 0, 3));
    if (Selected(FCtrl.CmbBandwidth) >= 0)
        S.Bandwidth = TArqBandwidth(Tab::ClampIndex(Selected(FCtrl.CmbBandwidth), 0, 5));
    if (Selected(FCtrl.CmbRigLock) >= 0)
        S.RigLockPolicy = TFreeDvRigLockPolicy(Tab::ClampIndex(Selected(FCtrl.CmbRigLock), 0, 2));
    if (Selected(FCtrl.CmbPttMethod) >= 0)
        S.PttMethod = Model::FreeDV::TFreeDvPttMethod(Tab::ClampIndex(Selected(FCtrl.CmbPttMethod), 0, 3));
    if (Selected(FCtrl.CmbTncServer) >= 0)
        S.TncServerMode = TArqTncServerMode(Tab::ClampIndex(Selected(FCtrl.CmbTncServer), 0, 2));
    const int rx = Selected(FCtrl.CmbRxIn);
    // The row is checked against the ID list and not only the combo, since the ID at that position
    // is read as well.
    if (rx >= 0 && rx < int(FInputIds.size()))
        S.RxInputDevice = Tab::StoredInputDevice(FCtrl.CmbRxIn->itemText(rx), FInputIds[std::size_t(rx)]);
    const int tx = Selected(FCtrl.CmbTxOut);
    // With no devices listed the selection is -1, so the stored device name survives until the
    // device appears again.
    if (tx >= 0 && tx < int(FOutputIds.size()))
        S.TxOutputDevice = FCtrl.CmbTxOut->itemText(tx);
    if (FCtrl.CmbComPort)
        S.PttSerialPort = Tab::ComPortOfIndex(Items(FCtrl.CmbComPort), Selected(FCtrl.CmbComPort));
    if (Selected(FCtrl.CmbTxDrive) >= 0)
        S.TxDriveDb = Tab::TxDriveDbOfIndex(Selected(FCtrl.CmbTxDrive));
    // Copies a check box into its setting; a missing box leaves the setting alone.
    const auto flag = [](const QCheckBox* C, bool& AField) {
        if (C)
            AField = C->isChecked();
    };
    flag(FCtrl.ChkListen, S.ListenEnabled);
    flag(FCtrl.ChkBusyDetect, S.BusyChannelDetect);
    flag(FCtrl.ChkUdpLog, S.BroadcastWsjtxUdp);
    flag(FCtrl.ChkCompress, S.CompressTransfers);
    flag(FCtrl.ChkQsoIncSnr, S.IncludeSnrAndBwInNotes);
    if (FCtrl.EdtTncPort)
        S.TncServerPort = Tab::ParseTncPort(FCtrl.EdtTncPort->text(), S.TncServerPort);
    if (FCtrl.EdtExtEndpoint)
        Tab::ApplyEndpointText(FCtrl.EdtExtEndpoint->text(), S);
    // Saves the width the card really has, within limits: a card squeezed to 250 pixels is stored
    // as 320, the smallest width that loading accepts.
    if (FCtrl.PnlDirectoryCard)
        S.DirectoryPanelWidth = float(std::clamp(FCtrl.PnlDirectoryCard->width(), 320, 760));
    // Validation comes before the modem and the store see the values, so both get the same
    // corrected set.
    S.ClampAndValidate();
    FModem->ApplySettings(S);
    if (FDeps.ArqStorage)
        FDeps.ArqStorage->SaveSettings(S);
    // The lock policy may just have changed, and enabled fields such as the COM port depend on the
    // settings, so both are brought up to date after each save.
    NotifyRigLockState();
    UpdateControlStates();
}

// Replaces the whole set from outside, stores it, applies it to the modem and then shows it. The
// controls come last and are only written, so their old contents are not read back over the new
// values.
void TModesArqDataController::ApplySettingsOverride(const TArqSettings& ASettings)
{
    FSettings = ASettings;
    if (FDeps.ArqStorage)
        FDeps.ArqStorage->SaveSettings(FSettings);
    FModem->ApplySettings(FSettings);
    LoadSettingsToControls();
    SetQsoStatus();
}

// ---------------------------------------------------------------- wiring

void TModesArqDataController::WireControlEvents()
{
    // Connects a button to a member function through Guarded. With the controller as context
    // object, Qt breaks the connection when the controller is destroyed.
    const auto click = [this](QPushButton* AB, const char* AWhat, void (TModesArqDataController::*AFn)()) {
        if (AB)
            connect(AB, &QPushButton::clicked, this, [this, AWhat, AFn] { Guarded(AWhat, [&] { (this->*AFn)(); }); });
    };
    // For modem requests that return false with a reason. Only a refusal is shown in the status
    // line here; results of an accepted request come back through the modem's callbacks.
    const auto withStatus = [this](QPushButton* AB, const char* AWhat,
                                   std::function<bool(TArqModemService&, QString&)> ACall) {
        if (AB)
            connect(AB, &QPushButton::clicked, this, [this, AWhat, ACall] {
                Guarded(AWhat, [&] {
                    QString status;
                    if (!ACall(*FModem, status))
                        SetQsoStatus(status);
                });
            });
    };
    click(FCtrl.BtnStartStop, "start/stop", &TModesArqDataController::StartStopClick);
    if (FCtrl.BtnScanAudio)
        connect(FCtrl.BtnScanAudio, &QPushButton::clicked, this, [this] {
            Guarded("rescan", [&] {
                // Clearing the flag makes EnsureAudio ask the host again. Without a NeedAudio
                // function the devices are simply listed anew, and in both cases the stored
                // choices are selected again.
                FAudioAsked = false;
                if (FOptions.NeedAudio)
                    EnsureAudio();
                else {
                    FillDeviceLists();
                    LoadSettingsToControls();
                }
                AppendSessionLog(QStringLiteral("Rescanned audio & serial PTT endpoints."));
            });
        });
    // activated also fires when the user picks the row already selected, but not when code changes
    // it. The combo is passed along because two of them have an effect on another field.
    for (QComboBox* c : {FCtrl.CmbEngine, FCtrl.CmbBandwidth, FCtrl.CmbRxIn, FCtrl.CmbTxOut, FCtrl.CmbRigLock,
                         FCtrl.CmbPttMethod, FCtrl.CmbComPort, FCtrl.CmbTxDrive, FCtrl.CmbTncServer})
        if (c)
            connect(c, &QComboBox::activated, this,
                    [this, c](int AIndex) { Guarded("settings", [&] { HandleSelection(c, AIndex); }); });
    // clicked comes from the user alone; toggled would also fire while settings are loaded.
    for (QCheckBox* c : {FCtrl.ChkListen, FCtrl.ChkBusyDetect, FCtrl.ChkUdpLog, FCtrl.ChkCompress, FCtrl.ChkQsoIncSnr})
        if (c)
            connect(c, &QCheckBox::clicked, this, [this](bool) { Guarded("settings", [&] { SaveSettingsFromControls(); }); });
    // Port and endpoint are taken over when the field loses the focus and not at each keystroke,
    // so a half-typed number is not applied to the modem.
    for (QLineEdit* e : {FCtrl.EdtTncPort, FCtrl.EdtExtEndpoint})
        if (e)
            e->installEventFilter(new TKeyFilter(this, [this](QEvent* AE) {
                if (AE->type() == QEvent::FocusOut)
                    Guarded("settings", [&] { SaveSettingsFromControls(); });
                // The edit must still see its own FocusOut, or it would go on behaving as if it
                // had the focus.
                return false;
            }));
    click(FCtrl.BtnCallQsy, "calling-frequency QSY", &TModesArqDataController::CallQsy);
    // The pointer is captured and its text read at click time, so each request uses what the field
    // holds then. A missing field gives an empty callsign.
    QLineEdit* target = FCtrl.EdtTargetCall;
    withStatus(FCtrl.BtnPing, "ping", [target](TArqModemService& M, QString& AStatus) {
        return M.SendPing(NormalizeArqCallsign(target ? target->text() : QString()), AStatus);
    });
    withStatus(FCtrl.BtnConnect, "connect", [target](TArqModemService& M, QString& AStatus) {
        return M.ConnectPeer(NormalizeArqCallsign(target ? target->text() : QString()), AStatus);
    });
    if (FCtrl.BtnDisconnect)
        connect(FCtrl.BtnDisconnect, &QPushButton::clicked, this,
                [this] { Guarded("disconnect", [&] { FModem->DisconnectPeer(); }); });
    if (FCtrl.BtnAbort)
        connect(FCtrl.BtnAbort, &QPushButton::clicked, this, [this] { Guarded("abort", [&] { FModem->AbortImmediate(); }); });
    withStatus(FCtrl.BtnBeacon, "beacon", [](TArqModemService& M, QString& AStatus) { return M.SendBeacon(AStatus); });
    click(FCtrl.BtnSaveSession, "saving the session", &TModesArqDataController::SaveSession);
    if (FCtrl.BtnClearLog)
        connect(FCtrl.BtnClearLog, &QPushButton::clicked, this, [this] {
            if (FCtrl.MemoSessionLog)
                FCtrl.MemoSessionLog->clear();
        });
    if (FCtrl.EdtCompose)
        FCtrl.EdtCompose->installEventFilter(new TKeyFilter(this, [this](QEvent* AE) {
            // Other keys go on to the edit; Enter is used up by sending, even when the send fails.
            if (!IsEnter(AE))
                return false;
            Guarded("chat", [&] { SendChat(); });
            return true;
        }));
    click(FCtrl.BtnSendChat, "chat", &TModesArqDataController::SendChat);
    click(FCtrl.BtnSendFile, "file send", &TModesArqDataController::SendFile);
    click(FCtrl.BtnOpenRxFolder, "received files", &TModesArqDataController::OpenRxFolder);

    for (QComboBox* c : {FCtrl.CmbDirBand, FCtrl.CmbDirFilter})
        if (c)
            connect(c, &QComboBox::activated, this, [this](int) { Guarded("directory", [&] { RefreshDirectory(); }); });
    if (FCtrl.EdtDirSearch)
        FCtrl.EdtDirSearch->installEventFilter(new TKeyFilter(this, [this](QEvent* AE) {
            // Waits for the release because a filter sees an event before the widget does: at the
            // press, the edit would not yet contain the new character.
            if (AE->type() == QEvent::KeyRelease)
                Guarded("directory", [&] { RefreshDirectory(); });
            return false;
        }));
    if (FCtrl.GridDirectory)
        connect(FCtrl.GridDirectory, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& AIndex) {
            // An invalid index is passed on as row and column -1, so DoubleClickStages alone
            // decides which cells react.
            if (Dir::DoubleClickStages(AIndex.isValid() ? AIndex.row() : -1, AIndex.isValid() ? AIndex.column() : -1))
                Guarded("directory QSY", [&] { DirQsyStage(); });
        });
    click(FCtrl.BtnDirQsy, "directory QSY", &TModesArqDataController::DirQsyStage);
    click(FCtrl.BtnDirConnect, "directory connect", &TModesArqDataController::DirQsyConnect);
    click(FCtrl.BtnDirToLog, "staging the quick-log", &TModesArqDataController::DirStageLog);

    click(FCtrl.BtnQsoLookup, "lookup", &TModesArqDataController::QsoLookup);
    click(FCtrl.BtnLogQso, "logging the contact", &TModesArqDataController::LogQso);
    click(FCtrl.BtnQsoClear, "clearing the quick-log", &TModesArqDataController::QsoClear);
    if (FCtrl.EdtQsoCall)
        FCtrl.EdtQsoCall->installEventFilter(new TKeyFilter(this, [this](QEvent* AE) {
            // Looks the station up when the user leaves a filled callsign field. Qt also sends
            // FocusOut when the window is deactivated, so the same callsign may be looked up more
            // than once.
            if (AE->type() == QEvent::FocusOut && !Trimmed(FCtrl.EdtQsoCall).isEmpty())
                Guarded("lookup", [&] { QsoLookup(); });
            return false;
        }));
}

void TModesArqDataController::HandleSelection(QComboBox* ACombo, int AIndex)
{
    // Choosing an engine can bring its own endpoint text, and a server mode its own port. Both are
    // written into their fields before the save below, so one save stores the choice and the text
    // that goes with it.
    if (FUpdatingUI)
        return;
    QString text;
    if (ACombo == FCtrl.CmbEngine && FCtrl.EdtExtEndpoint && Tab::EndpointForEngine(AIndex, FSettings.ExtTncHost, text))
        FCtrl.EdtExtEndpoint->setText(text);
    if (ACombo == FCtrl.CmbTncServer && FCtrl.EdtTncPort && Tab::TncPortForServerMode(AIndex, text))
        FCtrl.EdtTncPort->setText(text);
    SaveSettingsFromControls();
    // An empty text selects the engine's default status line, which is how the line follows a
    // change of engine.
    SetQsoStatus();
}

// Watches two objects: the page, whose resize starts a new layout and is then passed on, and the
// splitter, whose events are used up when the drag logic handles them.
bool TModesArqDataController::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::Resize && FCtrl.RecToolbar && AWatched == FCtrl.RecToolbar->parentWidget())
        Guarded("layout", [&] { ApplyResponsiveLayout(); });
    if (FCtrl.SplitterRight && AWatched == FCtrl.SplitterRight) {
        // Remains false if the drag logic throws, and the splitter then gets the event as usual.
        bool handled = false;
        Guarded("splitter", [&] { handled = FSplitter.HandleEvent(FCtrl.SplitterRight, AEvent, FIsDark); });
        if (handled)
            return true;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------- rig

void TModesArqDataController::UpdateRigTelemetry(const TRigTelemetryState& AState)
{
    // Takes over the rig's latest report. Frequency, band and mode keep their last known value
    // when a report leaves them out, so directory and logging can still use them.
    FRigConnected = AState.Connected;
    if (AState.FreqKHz > 0)
        FRigFreqKHz = AState.FreqKHz;
    const QString band = AState.Band.trimmed();
    // Decided before FRigBand is overwritten, because the comparison needs both the old and the
    // new band. A change in letter case alone does not count.
    const bool refresh = !band.isEmpty() && band.compare(FRigBand, Qt::CaseInsensitive) != 0 &&
                         Dir::RigBandChangeRefreshes(Selected(FCtrl.CmbDirBand), FRigBand, band);
    if (!band.isEmpty())
        FRigBand = band;
    if (!AState.Mode.trimmed().isEmpty())
        FRigMode = AState.Mode.trimmed();
    // Unlike band and mode, the power is replaced even by an empty text.
    FRigPowerWatts = AState.PowerWatts.trimmed();
    // Runs after FRigBand has its new value, since RefreshDirectory filters by it.
    if (refresh)
        RefreshDirectory();
}

void TModesArqDataController::CallQsy()
{
    // The lock policy goes into the plan together with the chosen row. The log line is written
    // whether or not anyone listens to the tuning request.
    const Tab::TCallQsy q = Tab::CallFrequencyQsy(Selected(FCtrl.CmbCallFreq), FSettings.RigLockPolicy);
    if (FEvents.OnRequestQsy)
        FEvents.OnRequestQsy(q.KHz, q.Mode);
    AppendSessionLog(q.LogText);
}

// ---------------------------------------------------------------- modem

void TModesArqDataController::RaiseTelemetryChanged()
{
    if (FEvents.OnTelemetryChanged)
        FEvents.OnTelemetryChanged();
}

void TModesArqDataController::StartStopClick()
{
    // The last telemetry snapshot decides between start and stop, which is why both paths fetch a
    // new one right after they have changed the modem.
    if (FTelemetry.ModemRunning) {
        StopModemOnly();
        AppendSessionLog(QStringLiteral("ARQ Data Modem stopped."));
        return;
    }
    StartModemPath();
}

// Starts the modem for the Start button and the directory's connect. Returns false, with the
// reason in the log and the status line, if the modem refuses; the settings are saved and the
// other modes have been asked to stop even then.
bool TModesArqDataController::StartModemPath()
{
    // Audio comes first, as it refills the device lists from FSettings. Saving then picks up
    // fields that have not lost the focus yet, and the modem starts with what is on screen.
    EnsureAudio();
    SaveSettingsFromControls();
    QString call, grid;
    ResolveStationIdentity(call, grid);
    FModem->SetStationIdentity(call, grid);
    // The other modes are asked to stop before this modem starts.
    if (FEvents.OnRequestStopOtherModes)
        FEvents.OnRequestStopOtherModes();
    QString status;
    if (!FModem->StartModem(status)) {
        AppendSessionLog(QStringLiteral("[ERROR] ") + status);
        SetQsoStatus(status);
        return false;
    }
    // Fetched directly instead of waiting for a callback, because the lock state and the buttons
    // below are worked out from FTelemetry.
    FTelemetry = FModem->GetTelemetry();
    NotifyRigLockState();
    UpdateControlStates();
    RaiseTelemetryChanged();
    return true;
}

// Stops the modem and brings the snapshot, the rig lock and the buttons in line with it, in that
// order, since the last two read the snapshot. It writes no log line; StartStopClick adds its own.
void TModesArqDataController::StopModemOnly()
{
    FModem->StopModem();
    FTelemetry = FModem->GetTelemetry();
    NotifyRigLockState();
    UpdateControlStates();
    RaiseTelemetryChanged();
}

void TModesArqDataController::ShutdownMode()
{
    StopModemOnly();
}

// Whether the lock is active depends on both the running modem and the policy, so this is called
// after a start, a stop and every save of the settings.
void TModesArqDataController::NotifyRigLockState()
{
    if (FEvents.OnRigLockStateChanged)
        FEvents.OnRigLockStateChanged(Tab::RigLockActive(FTelemetry.ModemRunning, FSettings.RigLockPolicy),
                                      FSettings.RigLockPolicy);
}

// A summary for the console: the link state comes from the modem's snapshot, engine and bandwidth
// from the settings, so these two are filled in even while the modem is stopped.
Model::ModesConsole::TArqPillTelemetry TModesArqDataController::Telemetry() const
{
    Model::ModesConsole::TArqPillTelemetry t;
    t.ModemRunning = FTelemetry.ModemRunning;
    t.Transmitting = FTelemetry.Transmitting;
    t.LinkConnected = FTelemetry.LinkState == alsConnected;
    t.RemoteCallsign = FTelemetry.RemoteCallsign;
    t.EngineShortName = ArqEngineShortName(FSettings.Engine);
    t.BandwidthHz = ArqBandwidthHz(FSettings.Bandwidth);
    return t;
}

// Takes one spectrum row with its telemetry. A row of fewer than 196 levels is not drawn, though
// its telemetry still counts; from a longer one the first 196 are used. The row enters the
// waterfall before the repaint limit is checked, so skipped repaints lose no rows.
void TModesArqDataController::HandleSpectrumRow(const std::vector<float>& ABins, const TArqTelemetry& ATelemetry)
{
    if (ABins.size() >= 196) {
        FLatestSpecBins.assign(ABins.begin(), ABins.begin() + 196);
        FDisplays.PushSpectrumRow(FLatestSpecBins);
    }
    FTelemetry = ATelemetry;
    const std::uint64_t now = Base::Clock::Read(FOptions.Clock);
    // The first row always repaints, whatever the clock reads. After a repaint at 1000 ms a row at
    // 1030 is skipped (30 < 45) and one at 1045 repaints. The difference is unsigned, so a clock
    // that steps back gives a huge value and a repaint, not a frozen panel.
    if (!FRepaintedOnce || now - FLastRepaintTick >= KRepaintIntervalMs) {
        FRepaintedOnce = true;
        FLastRepaintTick = now;
        ++FPanelRepaints;
        RepaintPanels();
    }
}

// update() only schedules painting, and Qt merges several requests into one paint event.
void TModesArqDataController::RepaintPanels()
{
    for (QWidget* w : {static_cast<QWidget*>(FCtrl.PnlSpectrumCanvas), static_cast<QWidget*>(FCtrl.PnlConstellationCard),
                       static_cast<QWidget*>(FCtrl.PnlStatsCard)})
        if (w)
            w->update();
}

void TModesArqDataController::HandleModemTelemetry(const TArqTelemetry& ATelemetry)
{
    // Read before the snapshot is replaced: the quick-log is filled only when this report is
    // connected and the one held until now was not.
    const TArqLinkState before = FTelemetry.LinkState;
    FTelemetry = ATelemetry;
    // A callsign the operator has already entered is left alone; only an empty field takes the
    // peer's callsign and grid and is then looked up.
    if (ATelemetry.LinkState == alsConnected && before != alsConnected && !ATelemetry.RemoteCallsign.isEmpty() &&
        FCtrl.EdtQsoCall && Trimmed(FCtrl.EdtQsoCall).isEmpty()) {
        PutText(FCtrl.EdtQsoCall, ATelemetry.RemoteCallsign);
        if (!ATelemetry.RemoteGrid.isEmpty())
            PutText(FCtrl.EdtQsoGrid, ATelemetry.RemoteGrid);
        QsoLookup();
    }
    UpdateControlStates();
    RaiseTelemetryChanged();
}

// Both callsigns are passed on with the direction, so that ChatLine can name the sender.
void TModesArqDataController::HandleChatMessage(bool AIncoming, const QString& ARemoteCall, const QString& AText)
{
    QString call, grid;
    ResolveStationIdentity(call, grid);
    AppendSessionLog(Tab::ChatLine(AIncoming, call, ARemoteCall, AText));
}

void TModesArqDataController::HandleFileReceived(const QString& ARemoteCall, const QString& AFileName,
                                                 const QString& ASavedPath, std::int64_t AOrigBytes)
{
    AppendSessionLog(Tab::FileReceivedLine(ARemoteCall, AFileName, ASavedPath, AOrigBytes));
    SetQsoStatus(QStringLiteral("Received ") + AFileName);
}

// Adds one line with the local time in front and scrolls to the end, even if the user had scrolled
// up. Without a log widget the line is dropped.
void TModesArqDataController::AppendSessionLog(const QString& AText)
{
    if (!FCtrl.MemoSessionLog)
        return;
    FCtrl.MemoSessionLog->appendPlainText(Tab::SessionLogLine(QTime::currentTime(), AText));
    if (QScrollBar* bar = FCtrl.MemoSessionLog->verticalScrollBar())
        bar->setValue(bar->maximum());
}

// ---------------------------------------------------------------- session, chat and files

void TModesArqDataController::SaveSession()
{
    if (!FDeps.ArqStorage || !FCtrl.MemoSessionLog)
        return;
    // Taken before the "Saved" line is added, so the stored transcript does not contain the note
    // about its own saving.
    const QString transcript = FCtrl.MemoSessionLog->toPlainText();
    // A log of blanks only is not worth a record, and no status is shown for it.
    if (transcript.trimmed().isEmpty())
        return;
    Tab::TSessionInputs in;
    in.HasTargetEdit = FCtrl.EdtTargetCall != nullptr;
    in.TargetText = FCtrl.EdtTargetCall ? FCtrl.EdtTargetCall->text() : QString();
    in.RigFreqKHz = FRigFreqKHz;
    in.RigBand = FRigBand;
    in.Transcript = transcript;
    in.NowUtc = QDateTime::currentDateTimeUtc();
    const std::int64_t id = FDeps.ArqStorage->SaveSessionRecord(Tab::BuildSessionRecord(FTelemetry, FSettings, in));
    SetQsoStatus(QStringLiteral("Saved session #%1 to DB").arg(id));
    AppendSessionLog(QStringLiteral("Saved ARQ session transcript #%1 to database.").arg(id));
}

void TModesArqDataController::SendChat()
{
    // A missing field gives an empty text too, so past the test below EdtCompose is known to
    // exist.
    const QString text = Trimmed(FCtrl.EdtCompose);
    if (text.isEmpty())
        return;
    // Shown if sending fails without a reason of its own, for instance when the sender does not
    // touch the status.
    QString status = KNoStreamText;
    const bool ok = FOptions.SendChatMessage && FOptions.SendChatMessage(*FModem, text, status);
    // The typed text is cleared after success only; after a refusal it stays for another try.
    if (ok)
        FCtrl.EdtCompose->clear();
    else
        SetQsoStatus(status);
}

// Picks a file and hands it to the modem. The dialog can be replaced through the options, and the
// console's window serves as its parent when there is one.
void TModesArqDataController::SendFile()
{
    QWidget* parent = FCtrl.PnlConsoleCard ? FCtrl.PnlConsoleCard->window() : nullptr;
    const QString path = FOptions.PickSendFile
                             ? FOptions.PickSendFile(parent, Tab::KSendFileTitle, Tab::KSendFileFilter)
                             : QFileDialog::getOpenFileName(parent, Tab::KSendFileTitle, QString(), Tab::KSendFileFilter);
    // An empty path means the dialog was cancelled, which is not an error.
    if (path.isEmpty())
        return;
    QString status = KNoStreamText;
    const bool ok = FOptions.SendFileTransfer && FOptions.SendFileTransfer(*FModem, path, status);
    if (!ok)
        AppendSessionLog(QStringLiteral("[FILE] ") + status);
    // The status is shown for success and failure alike; a failure is also written to the log
    // above, where later messages do not replace it.
    SetQsoStatus(status);
}

void TModesArqDataController::OpenRxFolder()
{
    const QString dir = FModem->DownloadsDir();
    // Creates the folder with any missing parents, so that opening it works before the first file
    // has arrived.
    QDir().mkpath(dir);
    if (FOptions.OpenFolder)
        FOptions.OpenFolder(dir);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
    SetQsoStatus(QStringLiteral("RX Folder: ") + dir);
}

// Shows a message, or the engine's default line when the text is empty, as it is when called
// without an argument.
void TModesArqDataController::SetQsoStatus(const QString& AText)
{
    if (!FCtrl.LblQsoStatus)
        return;
    FCtrl.LblQsoStatus->setText(AText.isEmpty() ? Tab::DefaultQsoStatus(FSettings.Engine) : AText);
    // The line is narrow at the console's sizes: the whole text on hover. A
    // tool tip reads markup, and the text may carry a peer's file name.
    FCtrl.LblQsoStatus->setToolTip(Qt::convertFromPlainText(FCtrl.LblQsoStatus->text()));
}

// ---------------------------------------------------------------- station directory

void TModesArqDataController::SetupDirectory()
{
    // Owned by the controller. Later methods use the model without a null test, so this has to run
    // before the first refresh or selection.
    FDirModel = new TArqDirectoryModel(this);
    SetupArqDirectoryView(FCtrl.GridDirectory, FDirModel);
}

// The rows now shown, after filtering. The reference points into the model, so take a copy if it
// is needed beyond the next refresh.
const QList<TArqStationEntry>& TModesArqDataController::FilteredDirectory() const
{
    return FDirModel->Entries();
}

// Builds the seed list anew for the station's grid. Heard stations are kept and only get their
// location data worked out again, since they cannot be rebuilt from anything.
void TModesArqDataController::RebuildSeedDirectory()
{
    QString call, grid;
    ResolveStationIdentity(call, grid);
    FSeedEntries = BuildArqSeedDirectory(grid);
    Dir::UpdateHeardGeo(FHeardEntries, grid);
}

void TModesArqDataController::RefreshDirectory()
{
    // Shows heard and seed entries that pass the band, role and text filters. The rig's band is
    // handed over as well, since the band choice can depend on it.
    Dir::TArqDirectoryFilter f;
    f.BandIndex = Selected(FCtrl.CmbDirBand);
    f.RoleIndex = Selected(FCtrl.CmbDirFilter);
    f.Search = FCtrl.EdtDirSearch ? FCtrl.EdtDirSearch->text() : QString();
    f.RigBand = FRigBand;
    QTableView* grid = FCtrl.GridDirectory;
    // Painting is held back during the refill, so the user sees neither an empty grid nor a lost
    // selection for a moment.
    if (grid)
        grid->setUpdatesEnabled(false);
    RefillKeepingSelection(grid, FDirModel, Dir::FilterDirectory(FHeardEntries, FSeedEntries, f));
    if (grid)
        grid->setUpdatesEnabled(true);
    // The first number counts the rows shown, the second all heard stations, including those the
    // filter hides.
    if (FCtrl.LblDirStatus)
        FCtrl.LblDirStatus->setText(Dir::DirectoryStatusText(int(FDirModel->Entries().size()), int(FHeardEntries.size())));
}

void TModesArqDataController::HandleStationHeard(const QString& ACallsign, const QString& AGrid,
                                                 std::int32_t ABandwidthHz, float ASnrDb, const QString& ANotes)
{
    // Merges one heard station into the list. Frequency, band and engine are those of this moment,
    // because the report itself carries none of them.
    Dir::TArqHeardContext ctx;
    ctx.RigFreqKHz = FRigFreqKHz;
    ctx.RigBand = FRigBand;
    ctx.Engine = FSettings.Engine;
    // Needed only because the identity call returns both values; the grid is what the merge uses.
    QString call;
    ResolveStationIdentity(call, ctx.StationGrid);
    ctx.NowUtc = QDateTime::currentDateTimeUtc();
    // The grid is refilled only when the merge reports a change.
    if (Dir::MergeStationHeard(FHeardEntries, {ACallsign, AGrid, ABandwidthHz, ASnrDb, ANotes}, ctx))
        RefreshDirectory();
}

// The view's current row is used directly as an index into the model's entries, which holds as
// long as no sorting proxy stands between them. No current row is passed on as -1.
bool TModesArqDataController::TryGetSelectedEntry(TArqStationEntry& AEntry) const
{
    const QModelIndex current = FCtrl.GridDirectory ? FCtrl.GridDirectory->currentIndex() : QModelIndex();
    return Dir::TryGetSelectedEntry(FDirModel->Entries(), current.isValid() ? current.row() : -1, AEntry);
}

// Tunes to the selected station and sets up bandwidth and target field as the plan says. Nothing
// happens without a selection; tuning also needs a listener for the request.
void TModesArqDataController::DirQsyStage()
{
    TArqStationEntry e;
    if (!TryGetSelectedEntry(e))
        return;
    const Dir::TArqQsyPlan p = Dir::PlanQsyStage(e, FSettings.RigLockPolicy);
    if (p.Tune && FEvents.OnRequestQsy)
        FEvents.OnRequestQsy(p.FreqKHz, p.RigMode);
    // The controls are loaded before saving on purpose: saving reads the bandwidth combo, and with
    // the old row still selected it would put the old bandwidth back.
    if (p.SetBandwidth) {
        FSettings.Bandwidth = p.Bandwidth;
        LoadSettingsToControls();
        SaveSettingsFromControls();
    }
    if (p.StageTarget)
        PutText(FCtrl.EdtTargetCall, p.Callsign);
    AppendSessionLog(p.LogLine);
}

void TModesArqDataController::DirQsyConnect()
{
    // Staging comes first, so the rig is asked to tune before any connection is tried.
    DirQsyStage();
    TArqStationEntry e;
    if (!TryGetSelectedEntry(e))
        return;
    const Dir::TArqConnectPlan p = Dir::PlanQsyConnect(e, FSettings.RigLockPolicy, FTelemetry.ModemRunning);
    // The plan may end with the tuning; its status text then says so and the modem is left alone.
    if (p.Step == Dir::acsTunedOnly) {
        SetQsoStatus(p.Status);
        return;
    }
    // StartModemPath has already shown the reason for a failure, so nothing is added here.
    if (p.Step == Dir::acsStartThenConnect && !StartModemPath())
        return;
    // The snapshot may say not running even after the plan, and connecting needs a running modem.
    if (!FTelemetry.ModemRunning)
        return;
    QString status;
    if (!FModem->ConnectPeer(p.Callsign, status))
        SetQsoStatus(status);
}

void TModesArqDataController::DirStageLog()
{
    TArqStationEntry e;
    if (!TryGetSelectedEntry(e))
        return;
    const Dir::TArqStageLogPlan p = Dir::PlanStageLog(e);
    if (!p.Stage)
        return;
    // Callsign and grid must be in their fields before the lookup, which reads the card from them.
    // The plan's status is set last, so it replaces whatever the lookup writes immediately.
    PutText(FCtrl.EdtQsoCall, p.Callsign);
    if (p.SetGrid)
        PutText(FCtrl.EdtQsoGrid, p.Grid);
    QsoLookup();
    SetQsoStatus(p.Status);
}

// ---------------------------------------------------------------- quick-log

void TModesArqDataController::CreateQuickLog()
{
    // Gives the quick-log its services and its way to the screen: it reads and writes the card
    // through two callbacks and reports through the status line and the session log. The callbacks
    // capture this, so the destructor drops FQuickLog before the rest.
    Service::ArqQuickLog::TArqQuickLogDeps deps;
    deps.Lookup = FDeps.LookupService;
    deps.Config = FDeps.ConfigStorage;
    deps.OnLogQso = FEvents.OnLogQso;
    deps.Broadcast = FOptions.Broadcast;
    Service::ArqQuickLog::TArqQuickLogEvents events;
    events.ReadCard = [this] { return ReadCard(); };
    events.WriteCard = [this](const QL::TArqQsoCard& ACard) { WriteCard(ACard); };
    events.OnStatus = [this](const QString& AText) { SetQsoStatus(AText); };
    events.OnLogLine = [this](const QString& AText) { AppendSessionLog(AText); };
    FQuickLog = std::make_unique<Service::ArqQuickLog::TArqQuickLog>(std::move(deps), std::move(events));
}

// The fields as typed, without trimming; a missing field reads as empty. Without the check box the
// stored setting decides about bandwidth and SNR in the notes.
QL::TArqQsoCard TModesArqDataController::ReadCard() const
{
    const auto text = [](const QLineEdit* AEdit) { return AEdit ? AEdit->text() : QString(); };
    QL::TArqQsoCard c;
    c.Call = text(FCtrl.EdtQsoCall);
    c.RstS = text(FCtrl.EdtQsoRstS);
    c.RstR = text(FCtrl.EdtQsoRstR);
    c.Name = text(FCtrl.EdtQsoName);
    c.Qth = text(FCtrl.EdtQsoQth);
    c.Grid = text(FCtrl.EdtQsoGrid);
    c.Notes = text(FCtrl.EdtQsoNotes);
    c.IncludeSnrAndBw = FCtrl.ChkQsoIncSnr ? FCtrl.ChkQsoIncSnr->isChecked() : FSettings.IncludeSnrAndBwInNotes;
    return c;
}

// Writes the text fields back through PutText, so unchanged ones keep their cursor. The check box
// is a setting of the tab and is not touched.
void TModesArqDataController::WriteCard(const QL::TArqQsoCard& ACard)
{
    PutText(FCtrl.EdtQsoCall, ACard.Call);
    PutText(FCtrl.EdtQsoRstS, ACard.RstS);
    PutText(FCtrl.EdtQsoRstR, ACard.RstR);
    PutText(FCtrl.EdtQsoName, ACard.Name);
    PutText(FCtrl.EdtQsoQth, ACard.Qth);
    PutText(FCtrl.EdtQsoGrid, ACard.Grid);
    PutText(FCtrl.EdtQsoNotes, ACard.Notes);
}

void TModesArqDataController::QsoLookup()
{
    if (FCtrl.EdtQsoCall)
        FQuickLog->Lookup();
}

void TModesArqDataController::LogQso()
{
    if (!FCtrl.EdtQsoCall)
        return;
    // Collects what the card does not show: engine and bandwidth, the signal report with its
    // HasSnr mark, the rig's last known state and the UDP target. HasSnr travels along because a
    // value of 0 dB alone would not tell a measurement from none.
    Service::ArqQuickLog::TArqQsoContext ctx;
    ctx.Engine.Engine = FSettings.Engine;
    ctx.Engine.Bandwidth = FSettings.Bandwidth;
    ctx.Engine.HasSnr = FTelemetry.HasSnr;
    ctx.Engine.SnrDb = FTelemetry.SnrDb;
    ctx.Rig.FreqKHz = FRigFreqKHz;
    ctx.Rig.Band = FRigBand;
    ctx.Rig.PowerWatts = FRigPowerWatts;
    ctx.BroadcastWsjtxUdp = FSettings.BroadcastWsjtxUdp;
    ctx.WsjtxUdpHost = FSettings.WsjtxUdpHost;
    ctx.WsjtxUdpPort = FSettings.WsjtxUdpPort;
    FQuickLog->LogQso(ctx);
}

void TModesArqDataController::QsoClear()
{
    FQuickLog->Clear(FSettings.Engine);
}

void TModesArqDataController::SetLocalBoundUdpPort(std::int32_t APort)
{
    FQuickLog->LocalBoundUdpPort = APort;
}

std::int32_t TModesArqDataController::LocalBoundUdpPort() const
{
    return FQuickLog->LocalBoundUdpPort;
}

// ---------------------------------------------------------------- Esc and focus

bool TModesArqDataController::HandleTabEscapeKey()
{
    // True tells the caller that Esc was used here. With nothing to abort it returns false, and
    // the key stays free for other uses.
    if (!Tab::EscapeAborts(FTelemetry))
        return false;
    Guarded("abort", [&] { FModem->AbortImmediate(); });
    return true;
}

bool TModesArqDataController::IsTextInputFocused() const
{
    // Lets the caller leave keystrokes to a field being edited. The session log counts too
    // although it is read-only, since keys move and select in it. A new edit field has to be added
    // to this list.
    for (const QLineEdit* e : {FCtrl.EdtTncPort, FCtrl.EdtExtEndpoint, FCtrl.EdtTargetCall, FCtrl.EdtCompose,
                               FCtrl.EdtDirSearch, FCtrl.EdtQsoCall, FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR,
                               FCtrl.EdtQsoName, FCtrl.EdtQsoNotes, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid})
        if (e && e->hasFocus())
            return true;
    return FCtrl.MemoSessionLog && FCtrl.MemoSessionLog->hasFocus();
}

// ---------------------------------------------------------------- states, theme, layout

void TModesArqDataController::UpdateControlStates()
{
    // Derives captions, enabled states and looks afresh from FTelemetry and FSettings, so it can
    // be called at any time and must be called after either has changed.
    const TThemePalette P = GetThemePalette(FIsDark);
    const Tab::TControlStates s = Tab::ComputeControlStates(FTelemetry, FSettings);
    if (FCtrl.BtnStartStop) {
        FCtrl.BtnStartStop->setText(s.StartStopText);
        // Restyled after the caption is set, because the font is fitted to the text.
        StyleButton(FCtrl.BtnStartStop, P, s.StartStopSecondary);
    }
    Enable(FCtrl.CmbComPort, s.ComPortEnabled);
    Enable(FCtrl.EdtTncPort, s.TncPortEnabled);
    Enable(FCtrl.EdtExtEndpoint, s.EndpointEnabled);
    Enable(FCtrl.BtnPing, s.PingEnabled);
    Enable(FCtrl.BtnBeacon, s.BeaconEnabled);
    Enable(FCtrl.BtnConnect, s.ConnectEnabled);
    StyleButton(FCtrl.BtnConnect, P, !s.ConnectPrimary);
    Enable(FCtrl.BtnDisconnect, s.DisconnectEnabled);
    Enable(FCtrl.BtnAbort, s.AbortEnabled);
    Enable(FCtrl.BtnSendChat, s.SendChatEnabled);
    StyleButton(FCtrl.BtnSendChat, P, !s.SendChatPrimary);
    Enable(FCtrl.BtnSendFile, s.SendFileEnabled);
    // Both cards paint from the same snapshot, so a state change is shown without waiting for the
    // next spectrum row.
    if (FCtrl.PnlStatsCard)
        FCtrl.PnlStatsCard->update();
    if (FCtrl.PnlConstellationCard)
        FCtrl.PnlConstellationCard->update();
}

void TModesArqDataController::ApplyTheme(bool AIsDark)
{
    // Stored first, as the two calls at the end read it. UpdateControlStates has to follow
    // StyleControls, which gives Connect and Send the primary look regardless of the link; the
    // state update then sets the look that fits.
    FIsDark = AIsDark;
    FDisplays.ApplyTheme(GetThemePalette(AIsDark));
    if (FCtrl.GridDirectory) {
        // A grid with some other delegate is simply passed over.
        if (auto* d = dynamic_cast<View::ArqDisplays::TArqDirectoryCellDelegate*>(FCtrl.GridDirectory->itemDelegate()))
            d->ApplyTheme(GetThemePalette(AIsDark));
    }
    StyleControls();
    UpdateControlStates();
}

void TModesArqDataController::StyleControls()
{
    // Colours every control for the current theme. Helpers and loops skip missing widgets, so a
    // partly filled set of controls is allowed.
    const TThemePalette P = GetThemePalette(FIsDark);
    for (View::TShapePanel* card : {FCtrl.RecToolbar, FCtrl.PnlTuningDeck, FCtrl.PnlConsoleCard, FCtrl.RecSessionBar,
                                    FCtrl.RecComposeBar, FCtrl.PnlDirectoryCard, FCtrl.RecDirHdr, FCtrl.RecDirFooter})
        if (card)
            card->SetColors(ToQColor(P.CardBackground), ToQColor(P.CardBorder));
    if (FCtrl.RecQuickLog)
        FCtrl.RecQuickLog->SetColors(ToQColor(P.SubtleSurface), ToQColor(P.CardBorder));
    for (QLabel* l : {FCtrl.LblEngine, FCtrl.LblBandwidth, FCtrl.LblRxIn, FCtrl.LblTxOut, FCtrl.LblRigLock, FCtrl.LblPtt,
                      FCtrl.LblTxDrive, FCtrl.LblTncSrv, FCtrl.LblExtHost})
        StyleLabel(l, P.SecondaryText, 10.5, true);
    StyleLabel(FCtrl.LblTarget, P.AccentText, 10.5, true);
    StyleLabel(FCtrl.LblQsoHdr, P.AccentText, 10.5, true);
    StyleLabel(FCtrl.LblDirTitle, P.AccentText, 11, true);
    StyleLabel(FCtrl.LblDirStatus, P.SecondaryText, 10, false);
    StyleLabel(FCtrl.LblQsoStatus, P.SecondaryText, 10, true);
    for (QComboBox* c : {FCtrl.CmbEngine, FCtrl.CmbBandwidth, FCtrl.CmbRxIn, FCtrl.CmbTxOut, FCtrl.CmbRigLock,
                         FCtrl.CmbPttMethod, FCtrl.CmbComPort, FCtrl.CmbTxDrive, FCtrl.CmbTncServer, FCtrl.CmbCallFreq,
                         FCtrl.CmbDirBand, FCtrl.CmbDirFilter})
        if (c)
            Theme::Manager::ApplyModernComboStyle(c, FIsDark);
    for (QLineEdit* e : {FCtrl.EdtTncPort, FCtrl.EdtExtEndpoint, FCtrl.EdtTargetCall, FCtrl.EdtCompose,
                         FCtrl.EdtDirSearch, FCtrl.EdtQsoCall, FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR, FCtrl.EdtQsoName,
                         FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid, FCtrl.EdtQsoNotes})
        if (e)
            Theme::Manager::ApplyModernEditStyle(e, FIsDark, 11.2, e == FCtrl.EdtQsoCall || e == FCtrl.EdtTargetCall);
    for (QCheckBox* c : {FCtrl.ChkListen, FCtrl.ChkBusyDetect, FCtrl.ChkUdpLog, FCtrl.ChkCompress, FCtrl.ChkQsoIncSnr})
        StyleLabel(c, P.PrimaryText, 10.5, false);
    for (QPushButton* b : {FCtrl.BtnConnect, FCtrl.BtnSendChat, FCtrl.BtnDirConnect, FCtrl.BtnLogQso})
        StyleButton(b, P, false);
    for (QPushButton* b : {FCtrl.BtnScanAudio, FCtrl.BtnCallQsy, FCtrl.BtnPing, FCtrl.BtnDisconnect, FCtrl.BtnAbort,
                           FCtrl.BtnBeacon, FCtrl.BtnSaveSession, FCtrl.BtnClearLog, FCtrl.BtnSendFile,
                           FCtrl.BtnOpenRxFolder, FCtrl.BtnDirQsy, FCtrl.BtnDirToLog, FCtrl.BtnQsoLookup,
                           FCtrl.BtnQsoClear})
        StyleButton(b, P, true);
    if (FCtrl.MemoSessionLog) {
        Theme::Manager::ApplyModernMemoStyle(FCtrl.MemoSessionLog, FIsDark, 12);
        FCtrl.MemoSessionLog->setFont(Theme::Manager::MonoFont(12));
    }
    if (FCtrl.SplitterRight) {
        FCtrl.SplitterRight->setStyleSheet(
            QStringLiteral("QFrame { background-color: %1; border: none; }").arg(ColorToHtmlHex(P.WindowBackground)));
        FCtrl.SplitterRight->update();
    }
    if (FCtrl.GridDirectory) {
        QTableView* g = FCtrl.GridDirectory;
        // Several changes follow that would each repaint the grid; they are shown together at the
        // end.
        g->setUpdatesEnabled(false);
        g->verticalHeader()->setDefaultSectionSize(25);
        g->verticalHeader()->hide();
        g->horizontalHeader()->setFixedHeight(27);
        g->setAlternatingRowColors(true);
        g->setStyleSheet(QStringLiteral("QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
                                        " border: none; gridline-color: %4; }"
                                        "QHeaderView { background-color: %2; border: none; }"
                                        "QHeaderView::section { background-color: %2; color: %5; border: none;"
                                        " border-bottom: 1px solid %4; }"
                                        "QTableCornerButton::section { background-color: %2; border: none; }")
                             .arg(ColorToHtmlHex(P.CardBackground), ColorToHtmlHex(P.SubtleSurface),
                                  ColorToHtmlHex(P.PrimaryText), ColorToHtmlHex(P.DividerLine),
                                  ColorToHtmlHex(P.AccentText)));
        // Comes after the grid's own sheet, to which the header's look is added.
        View::ArqDisplays::ApplyDirectoryHeaderLook(g->horizontalHeader(), P);
        g->setUpdatesEnabled(true);
        g->viewport()->update();
    }
    // The spectrum and the constellation keep this dark fill in both themes and change only their
    // borders; the status card takes its fill from the theme.
    const QColor deepFill(0xFF08101E);
    if (FCtrl.PnlSpectrumCanvas)
        FCtrl.PnlSpectrumCanvas->SetBackground(deepFill, FIsDark ? QColor(0xFF1E293B) : QColor(0xFF64748B));
    if (FCtrl.PnlConstellationCard)
        FCtrl.PnlConstellationCard->SetBackground(deepFill, ToQColor(P.CardBorder));
    if (FCtrl.PnlStatsCard)
        FCtrl.PnlStatsCard->SetBackground(ToQColor(P.CardBackground), ToQColor(P.CardBorder));
}

void TModesArqDataController::ApplyResponsiveLayout()
{
    // Works from the outside in: first the cards on the page, then the contents of each card from
    // the width it has just been given. Without a tool bar the page is unknown and the first half
    // is skipped, but the rows are still arranged within the cards' present sizes.
    QWidget* tab = FCtrl.RecToolbar ? FCtrl.RecToolbar->parentWidget() : nullptr;
    if (tab) {
        // The cards' outer places are the form's: tool bar, deck, the split and
        // the quick-log row stacked down the page.
        const int W = tab->width(), H = tab->height();
        // A page 1200 wide gives 1200 - 16 = 1184.
        const int inner = std::max(0, W - 2 * KMargin);
        Place(FCtrl.RecToolbar, KMargin, KMargin, inner, KToolbarHeight);
        int y = KMargin + KToolbarHeight + KGap;
        Place(FCtrl.PnlTuningDeck, KMargin, y, inner, KDeckHeight);
        // The two 12s are four 6-pixel spaces: left, right and between the three panels. At 1184
        // the canvas gets 1184 - 12 - 170 - 300 - 12 = 690, the constellation starts at 702 and
        // ends at 872, and the status card starts at 878.
        const int specW = inner - 12 - KConstellationWidth - KStatsWidth - 12;
        Place(FCtrl.PnlSpectrumCanvas, 6, 6, specW, KDeckHeight - 12);
        // The QSY pair sits in the canvas's bottom corner, clear of its title and scale.
        for (QWidget* w : {static_cast<QWidget*>(FCtrl.CmbCallFreq), static_cast<QWidget*>(FCtrl.BtnCallQsy)})
            if (w)
                w->setGeometry(w->x(), KDeckHeight - 12 - 4 - w->height(), w->width(), w->height());
        Place(FCtrl.PnlConstellationCard, 6 + specW + 6, 6, KConstellationWidth, KDeckHeight - 12);
        Place(FCtrl.PnlStatsCard, inner - 6 - KStatsWidth, 6, KStatsWidth, KDeckHeight - 12);
        y += KDeckHeight + KGap;
        // The quick-log row sits at the page's bottom but never less than 160 below the start of
        // the split at 274. At height 800 it is at 742 and the split gets 742 - 6 - 274 = 462. At
        // height 400 it stays at 434, past the lower edge, and the split keeps 154.
        const int quickTop = std::max(y + 160, H - KMargin - KQuickLogHeight);
        Place(FCtrl.LytMainSplit, KMargin, y, inner, quickTop - KGap - y);
        Place(FCtrl.RecQuickLog, KMargin, quickTop, inner, KQuickLogHeight);
        const int splitH = FCtrl.LytMainSplit ? FCtrl.LytMainSplit->height() : 0;
        // The wanted width is cut so that splitter and console still fit: at 1184 the limit is
        // 1184 - 6 - 420 = 758, so a wish of 400 is met and one of 760 gives 758. Below 426 the
        // directory gets nothing. FDirectoryWidth is not changed, so the wish returns when the
        // page grows.
        const int dirW = std::clamp(FDirectoryWidth, 0, std::max(0, inner - KSplitterWidth - KMinConsoleWidth));
        const int consoleW = std::max(0, inner - dirW - KSplitterWidth);
        Place(FCtrl.PnlConsoleCard, 0, 0, consoleW, splitH);
        Place(FCtrl.SplitterRight, consoleW, 0, KSplitterWidth, splitH);
        // Worked out from the console's width, so the three parts fill the row exactly: 778 + 6 +
        // 400 = 1184 for a directory of 400.
        Place(FCtrl.PnlDirectoryCard, consoleW + KSplitterWidth, 0, inner - consoleW - KSplitterWidth, splitH);
        if (FCtrl.PnlConsoleCard) {
            const int cw = FCtrl.PnlConsoleCard->width(), ch = FCtrl.PnlConsoleCard->height();
            Place(FCtrl.RecSessionBar, 1, 1, cw - 2, KSessionBarHeight);
            Place(FCtrl.RecComposeBar, 1, ch - 1 - KComposeBarHeight, cw - 2, KComposeBarHeight);
            // With a card height of 462 the log runs from 49 to 411, and the compose bar starts at
            // 462 - 1 - 44 = 417, 6 pixels further down.
            Place(FCtrl.MemoSessionLog, 8, KSessionBarHeight + 7, cw - 16, ch - KSessionBarHeight - KComposeBarHeight - 14);
        }
        if (FCtrl.PnlDirectoryCard) {
            const int dw = FCtrl.PnlDirectoryCard->width(), dh = FCtrl.PnlDirectoryCard->height();
            Place(FCtrl.RecDirHdr, 1, 1, dw - 2, KDirHdrHeight);
            Place(FCtrl.LblDirTitle, 10, 6, dw - 22, 26);
            // The header ends at 73 and the grid starts at 77. At a card height of 462 it is 340
            // high and ends at 417, 4 pixels above the footer at 421.
            Place(FCtrl.GridDirectory, 6, KDirHdrHeight + 5, dw - 12, dh - KDirHdrHeight - KDirFooterHeight - 10);
            Place(FCtrl.RecDirFooter, 1, dh - 1 - KDirFooterHeight, dw - 2, KDirFooterHeight);
        }
    }

    if (FCtrl.RecToolbar) {
        const int w = FCtrl.RecToolbar->width();
        // The order must match the row's index constants in Model::ArqTab, since spans1[i] is
        // applied to row1[i]. A widget added in the wrong place would take its neighbour's
        // position.
        const std::array<QWidget*, Tab::r1Count> row1 = {
            FCtrl.BtnStartStop, FCtrl.LblEngine, FCtrl.CmbEngine, FCtrl.LblBandwidth, FCtrl.CmbBandwidth, FCtrl.LblRxIn,
            FCtrl.CmbRxIn,      FCtrl.LblTxOut,  FCtrl.CmbTxOut,  FCtrl.BtnScanAudio, FCtrl.LblRigLock,   FCtrl.CmbRigLock};
        std::array<bool, Tab::r1Count> have1{};
        // Tells the calculation which widgets exist, so it can take absent ones into account.
        for (std::size_t i = 0; i < row1.size(); ++i)
            have1[i] = row1[i] != nullptr;
        const auto spans1 = Tab::ToolbarRow1(w, have1);
        for (std::size_t i = 0; i < row1.size(); ++i)
            PlaceSpan(row1[i], spans1[i]);
        const std::array<QWidget*, Tab::r2Count> row2 = {
            FCtrl.LblPtt,       FCtrl.CmbPttMethod,   FCtrl.CmbComPort, FCtrl.LblTxDrive, FCtrl.CmbTxDrive,
            FCtrl.ChkListen,    FCtrl.ChkBusyDetect,  FCtrl.LblTncSrv,  FCtrl.CmbTncServer, FCtrl.EdtTncPort,
            FCtrl.LblExtHost,   FCtrl.EdtExtEndpoint, FCtrl.ChkUdpLog};
        std::array<bool, Tab::r2Count> have2{};
        for (std::size_t i = 0; i < row2.size(); ++i)
            have2[i] = row2[i] != nullptr;
        const auto spans2 = Tab::ToolbarRow2(w, have2);
        for (std::size_t i = 0; i < row2.size(); ++i)
            PlaceSpan(row2[i], spans2[i]);
    }
    if (FCtrl.PnlSpectrumCanvas) {
        const Tab::TQsyPair p =
            Tab::SpectrumQsyPair(FCtrl.PnlSpectrumCanvas->width(), WidthOf(FCtrl.BtnCallQsy), WidthOf(FCtrl.CmbCallFreq));
        // Only X changes; the Y set with the canvas above stays.
        MoveX(FCtrl.BtnCallQsy, p.QsyX);
        MoveX(FCtrl.CmbCallFreq, p.CallFreqX);
    }
    if (FCtrl.PnlConsoleCard) {
        // The compose field's own X is the starting point of the row, and the constant stands in
        // when there is no field.
        const int composeX = FCtrl.EdtCompose ? FCtrl.EdtCompose->x() : KComposeX;
        const Tab::TConsoleRow r = Tab::ConsoleCardRow(FCtrl.PnlConsoleCard->width(), composeX, WidthOf(FCtrl.BtnSendChat),
                                                       WidthOf(FCtrl.BtnSendFile), WidthOf(FCtrl.BtnOpenRxFolder));
        // Clear and Save Session sit in the bar at the top of the card, the rest in the compose
        // bar; one calculation serves both, as the two bars have the same width.
        MoveX(FCtrl.BtnClearLog, r.ClearX);
        MoveX(FCtrl.BtnSaveSession, r.SaveX);
        if (FCtrl.EdtCompose)
            MoveX(FCtrl.EdtCompose, composeX, r.ComposeW);
        MoveX(FCtrl.BtnSendChat, r.SendX);
        MoveX(FCtrl.BtnSendFile, r.SendFileX);
        MoveX(FCtrl.BtnOpenRxFolder, r.RxFolderX);
        MoveX(FCtrl.ChkCompress, r.CompressX);
    }
    if (FCtrl.PnlDirectoryCard) {
        // Search field and status text keep their X and get a width that follows the card's.
        const int dw = FCtrl.PnlDirectoryCard->width();
        for (QWidget* w : {static_cast<QWidget*>(FCtrl.EdtDirSearch), static_cast<QWidget*>(FCtrl.LblDirStatus)})
            if (w)
                MoveX(w, w->x(), Tab::DirectoryFieldWidth(dw, w->x()));
    }
    if (FCtrl.RecQuickLog) {
        // The fields left of the notes are fixed, so the row is worked out from the notes' X:
        // notes and status text get new widths, while the check box and the two buttons only move.
        const int notesX = FCtrl.EdtQsoNotes ? FCtrl.EdtQsoNotes->x() : KQuickNotesX;
        const Tab::TQuickLogRow r = Tab::QuickLogRow(FCtrl.RecQuickLog->width(), notesX, WidthOf(FCtrl.ChkQsoIncSnr),
                                                     WidthOf(FCtrl.BtnLogQso), WidthOf(FCtrl.BtnQsoClear));
        if (FCtrl.EdtQsoNotes)
            MoveX(FCtrl.EdtQsoNotes, notesX, r.NotesW);
        MoveX(FCtrl.ChkQsoIncSnr, r.IncSnrX);
        MoveX(FCtrl.BtnLogQso, r.LogX);
        MoveX(FCtrl.BtnQsoClear, r.ClearX);
        MoveX(FCtrl.LblQsoStatus, r.StatusX, r.StatusW);
    }
}

// Wraps the options in a function that builds the widgets and a controller for them. The options
// are copied for each controller, so the factory can be called more than once.
TArqControllerFactory ArqControllerFactory(TArqControllerOptions AOptions)
{
    return [options = std::move(AOptions)](const TModesTabHost& AHost, const TModesDependencies& ADeps,
                                           TModemControllerEvents AEvents) -> std::unique_ptr<IModesArqDataController> {
        auto c = std::make_unique<TModesArqDataController>(BuildArqControls(AHost), ADeps, std::move(AEvents), options);
        // These widgets were made for this controller alone, so its destructor is told to delete
        // them and to give the splitter back.
        c->OwnControls();
        return c;
    };
}

} // namespace View::Modes
