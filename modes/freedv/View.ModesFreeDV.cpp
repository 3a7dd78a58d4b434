/*
 * Builds the controls of the digital-voice tab and runs them, with one settings record, one
 * telemetry copy and one remembered decode between the widgets, the modem and the reporter
 * service. Operator changes flow through CollectSettingsFromControls into the settings, which are
 * clamped, given to the modem and saved; LoadSettingsIntoControls goes the other way. Modem and
 * reporter callbacks arrive through WireModem and WireReporter, update the shared state and
 * refresh buttons, displays and grid. Before a start, the device lists and station identity are
 * brought up to date, and then the settings are collected.
 */
#include "View.ModesFreeDV.h"

#include "Model.Numbers.h"
#include "Platform.Contained.h"
#include "Service.FreeDVModem.h"
#include "Service.FreeDVReporter.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "Storage.FreeDV.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ModesTabParts.h"
#include "View.ShapePanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcModesFreeDv, "quillhaven.modes.freedv")

namespace View::Modes {

namespace Tab = Model::FreeDvTab;
using Model::FreeDV::TFreeDvMode;
using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetThemePalette;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using Service::FreeDV::TFreeDVReporterService;
using Service::FreeDVModem::TFreeDVModemService;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;
using TShape = View::TShapePanel::TShape;

namespace {

// The tab's outer layout (the cards place their own controls by formula).
constexpr int KMargin = 8;
constexpr int KGap = 6;
constexpr int KToolbarHeight = 88;
// The spectrum and stats panels inside the deck are 12 pixels lower than this, 138, which leaves 6
// above and 6 below.
constexpr int KDeckHeight = 150;
// This is an upper limit. On a narrow tab the stats panel takes half the inner width instead: with
// 600 pixels it gets 300.
constexpr int KStatsWidth = 330;
constexpr int KSplitterWidth = 6;
constexpr int KQuickLogHeight = 50;
// These strip heights also decide what is left over for the receive log and the station grid in
// ApplyResponsiveLayout, so a change here resizes those too.
constexpr int KRxHdrHeight = 36;
constexpr int KTxDeckHeight = 80;
constexpr int KRepHdrHeight = 72;
constexpr int KRepFooterHeight = 40;
// The console is given this width before the reporter card gets any, so a tab that becomes narrow
// shrinks the reporter first.
constexpr int KMinConsoleWidth = 420;

// Reads the steady clock, which does not jump when the system time is set. The value has no
// calendar meaning, only differences between two readings do; it stamps the rows given to the
// displays.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Joins the kind, "Fdv" and the field into an object name: "btn" and "Ptt" give "btnFdvPtt".
QString FdvName(const char* AKind, const char* AField)
{
    return QString::fromLatin1(AKind) + QStringLiteral("Fdv") + QString::fromLatin1(AField);
}

using TabParts::FillCombo;
using TabParts::IsEnter;
using TabParts::Items;
using TabParts::Place;
using TabParts::Selected;
using TabParts::StyleLabel;
using TabParts::Trimmed;

// Reduces the full telemetry to the values the console's pill shows. Telemetry() returns this
// form, and HandleTelemetry compares two of them to decide whether the console must be told.
Model::ModesConsole::TFreeDvPillTelemetry PillOf(const TFreeDvTelemetry& AT)
{
    Model::ModesConsole::TFreeDvPillTelemetry t;
    t.ModemRunning = AT.ModemRunning;
    t.Transmitting = AT.Transmitting;
    t.SyncLocked = AT.SyncLocked;
    t.SnrDb = AT.SnrDb;
    t.ModeName = Model::FreeDV::FreeDvModeDisplayName(AT.Mode);
    return t;
}

// Compares the SNR as displayed text rather than as a number: 3.12 and 3.14 dB both read 3.1 and
// count as equal, so tiny changes do not trigger a console update.
bool operator!=(const Model::ModesConsole::TFreeDvPillTelemetry& A, const Model::ModesConsole::TFreeDvPillTelemetry& B)
{
    // The pill shows the SNR with one decimal.
    return A.ModemRunning != B.ModemRunning || A.Transmitting != B.Transmitting || A.SyncLocked != B.SyncLocked ||
           A.ModeName != B.ModeName || Model::Numbers::FormatFixed(A.SnrDb, 1) != Model::Numbers::FormatFixed(B.SnrDb, 1);
}

// Takes the rectangles that the layout formulas return. On a narrow tab a formula can come out
// negative, so width and height are held at 0 or more; a missing widget is skipped.
void Place(QWidget* AW, const Tab::TRect& AR)
{
    if (AW)
        AW->setGeometry(AR.X, AR.Y, std::max(0, AR.W), std::max(0, AR.H));
}

// A caption that does not fit its button is set up to 3 pixels smaller (the
// tab's fixed widths were drawn for a narrower face than the fallback fonts).
void FitButton(QPushButton* AB)
{
    // A width of 10 or less means the button has not been laid out yet, and fitting a caption to
    // it would give a meaningless size. ApplyResponsiveLayout calls this again once the real
    // widths are known.
    if (!AB || AB->width() <= 10)
        return;
    AB->setFont(View::TElidedLabel::FittedFont(AB->text(), UiFont(10.8, true), AB->width() - 8, 3));
}

// Selects the palette colours in StyleButton, where a value without a case of its own is drawn as
// Secondary.
enum class TButtonKind
{
    Primary,
    Secondary,
    Danger
};

// Sets the whole look of a button from the palette. It fits the font to the present caption, so a
// caller that changes the text must do so first, as the state lambda in RefreshControlStates does.
void StyleButton(QPushButton* AB, const TThemePalette& P, TButtonKind AKind)
{
    if (!AB)
        return;
    TAlphaColor fill, border, hover, hoverBorder, down, downBorder, text;
    switch (AKind) {
    case TButtonKind::Primary:
        fill = border = P.PrimaryButtonFill;
        hover = hoverBorder = P.PrimaryButtonHover;
        down = downBorder = P.PrimaryButtonDown;
        text = P.PrimaryButtonText;
        break;
    case TButtonKind::Danger:
        fill = P.DangerButtonFill;
        border = P.DangerButtonBorder;
        hover = P.DangerButtonHover;
        // The danger set has no border of its own for hover: its text colour.
        hoverBorder = downBorder = P.DangerButtonText;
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
    // A button holding the focus would react to the space bar itself, while HandleTabKeyDown uses
    // that key for PTT. Refusing the focus also leaves the cursor in the field the operator was
    // typing in.
    AB->setFocusPolicy(Qt::NoFocus);
    AB->setFlat(true);
    AB->setIcon(QIcon());
    FitButton(AB);
    // FitButton does nothing at such a width, so the button gets the unfitted font until the
    // layout has run.
    if (AB->width() <= 10)
        AB->setFont(UiFont(10.8, true));
    // QString::arg takes at most nine strings in one call, so the tenth colour needs a second one.
    // The first call fills %1 to %9 and leaves %10, which Qt reads as a two-digit marker, for the
    // last arg.
    AB->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px 2px; text-align: center; outline: none; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %7; }"
                       "QPushButton:disabled { color: %8; background-color: %9; border-color: %10; }")
            .arg(ColorToHtmlHex(text), ColorToHtmlHex(fill), ColorToHtmlHex(border), ColorToHtmlHex(hover),
                 ColorToHtmlHex(hoverBorder), ColorToHtmlHex(down), ColorToHtmlHex(downBorder),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill))
            .arg(ColorToHtmlHex(P.DisabledBorder)));
}

// An empty combo is left alone because it has no row to select. Otherwise the wanted index is
// brought into the range of the rows that exist, so a stale stored value cannot address a missing
// one.
void SelectIndex(QComboBox* ACombo, int AIndex)
{
    if (ACombo && ACombo->count() > 0)
        ACombo->setCurrentIndex(Tab::ClampIndex(AIndex, ACombo->count()));
}

} // namespace

// ---------------------------------------------------------------- controls

TModesFreeDvControls BuildFreeDvControls(const TModesTabHost& AHost)
{
    // Creates the widgets and their parent links but gives them no positions or colours;
    // ApplyResponsiveLayout and ApplyTheme do that later. Widgets are owned by their Qt parents,
    // and the returned record holds plain pointers to them.
    TModesFreeDvControls c;
    QWidget* tab = AHost.Tab;
    // Without a page there is nothing to attach to, so the record goes back with no control built.
    // The controller checks the pointers it uses for this reason.
    if (!tab)
        return c;
    // These small builders add the kind prefix, so each call below names just the field, the text
    // and the parent.
    const auto panel = [](const char* AKind, const char* AField, TShape AShape, QWidget* AParent) {
        return new View::TShapePanel(FdvName(AKind, AField), AShape, AParent);
    };
    const auto label = [](const char* AField, const char* AText, QWidget* AParent) {
        return TabParts::NewLabel(FdvName("lbl", AField), AText, AParent);
    };
    const auto button = [](const char* AField, const char* AText, QWidget* AParent) {
        return TabParts::NewButton(FdvName("btn", AField), AText, AParent);
    };
    const auto combo = [](const char* AField, QWidget* AParent) {
        return TabParts::NewCombo(FdvName("cmb", AField), AParent);
    };
    const auto check = [](const char* AField, const char* AText, QWidget* AParent) {
        return TabParts::NewCheck(FdvName("chk", AField), AText, AParent);
    };
    const auto edit = [](const char* AField, const char* APrompt, QWidget* AParent) {
        return TabParts::NewEdit(FdvName("edt", AField), APrompt, AParent);
    };

    // The parent given here is also the origin for the later layout: a toolbar control is placed
    // in toolbar coordinates, so moving it to another card means changing its parent and its
    // layout entry together.
    c.RecToolbar = panel("rec", "Toolbar", TShape::Card, tab);
    QWidget* t = c.RecToolbar;
    c.BtnStartStop = button("StartStop", "Start Modem", t);
    c.LblMode = label("Mode", "Mode", t);
    c.CmbMode = combo("Mode", t);
    c.CmbPath = combo("Path", t);
    c.LblRxIn = label("RxIn", "RX In", t);
    c.CmbRxIn = combo("RxIn", t);
    c.LblTxOut = label("TxOut", "TX Out", t);
    c.CmbTxOut = combo("TxOut", t);
    c.BtnScanAudio = button("ScanAudio", "Scan", t);
    c.LblRigLock = label("RigLock", "Lock", t);
    c.CmbRigLock = combo("RigLock", t);
    c.LblSpkOut = label("SpkOut", "Spk", t);
    c.CmbSpkOut = combo("SpkOut", t);
    c.LblMicIn = label("MicIn", "Mic", t);
    c.CmbMicIn = combo("MicIn", t);
    c.LblPtt = label("Ptt", "PTT", t);
    c.CmbPttMethod = combo("PttMethod", t);
    c.CmbComPort = combo("ComPort", t);
    c.ChkSquelch = check("Squelch", "SQL", t);
    c.CmbSquelchDb = combo("SquelchDb", t);
    c.LblGains = label("Gains", "Gains", t);
    c.CmbMicGain = combo("MicGain", t);
    c.CmbTxDrive = combo("TxDrive", t);
    c.ChkUdpLog = check("UdpLog", "UDP 2237", t);

    c.PnlTuningDeck = panel("pnl", "TuningDeck", TShape::Card, tab);
    // The two paint panels sit inside the deck and carry controls of their own, which therefore
    // move with the panel and are placed relative to it.
    c.PnlSpectrumCanvas = new TFdvPaintPanel(FdvName("pnl", "SpectrumCanvas"), c.PnlTuningDeck);
    c.CmbCallFreq = combo("CallFreq", c.PnlSpectrumCanvas);
    c.BtnCallQsy = button("CallQsy", "QSY", c.PnlSpectrumCanvas);
    c.PnlStatsCard = new TFdvPaintPanel(FdvName("pnl", "StatsCard"), c.PnlTuningDeck);
    c.BtnReSync = button("ReSync", "Re-Sync", c.PnlStatsCard);

    // A plain widget without a Qt layout. Its children are the console card, the splitter and the
    // reporter card, and ApplyResponsiveLayout sets their geometry by hand.
    c.LytMainSplit = new QWidget(tab);
    c.LytMainSplit->setObjectName(FdvName("lyt", "MainSplit"));
    c.PnlConsoleCard = panel("pnl", "ConsoleCard", TShape::Card, c.LytMainSplit);
    QWidget* k = c.PnlConsoleCard;
    c.RecRxHdr = panel("rec", "RxHdr", TShape::Bar, k);
    c.LblRxTitle = label("RxTitle", "DECODED RX CALLSIGNS & SESSION LOG", c.RecRxHdr);
    c.BtnStageLastCall = button("StageLastCall", "Stage Last Call", c.RecRxHdr);
    c.BtnClearRxLog = button("ClearRxLog", "Clear", c.RecRxHdr);
    c.MemoRxLog = new QPlainTextEdit(k);
    c.MemoRxLog->setObjectName(FdvName("memo", "RxLog"));
    c.MemoRxLog->setReadOnly(true);
    c.RecTxDeck = panel("rec", "TxDeck", TShape::Bar, k);
    QWidget* d = c.RecTxDeck;
    c.BtnPtt = button("Ptt", "PTT TX (Space)", d);
    c.ChkVox = check("Vox", "Mic VOX", d);
    c.BtnVoiceKeyer = button("VoiceKeyer", "CQ Voice Keyer", d);
    c.BtnPickWav = button("PickWav", "WAV...", d);
    c.CmbVkDelay = combo("VkDelay", d);
    c.LblVkFile = label("VkFile", "Built-in CQ Voice", d);
    c.LblBeacon = label("Beacon", "TX Text / EOO", d);
    c.EdtBeaconText = edit("BeaconText", "CQ DE <MYCALL> <MYGRID> (700D/1600 Varicode + RADE EOO Callsign)", d);
    c.BtnApplyBeacon = button("ApplyBeacon", "Apply", d);
    // The splitter comes from the host rather than being created here. It has to live in the split
    // area because its position is worked out in that widget's coordinates.
    c.SplitterRight = TabParts::AdoptSplitter(AHost.Splitter, c.LytMainSplit);

    c.PnlReporterCard = panel("pnl", "ReporterCard", TShape::Card, c.LytMainSplit);
    QWidget* r = c.PnlReporterCard;
    c.RecRepHdr = panel("rec", "RepHdr", TShape::Bar, r);
    c.LblRepTitle = label("RepTitle", "FREEDV REPORTER (0)", c.RecRepHdr);
    c.CmbRepRole = combo("RepRole", c.RecRepHdr);
    c.BtnRepConnect = button("RepConnect", "Connect", c.RecRepHdr);
    c.CmbRepBand = combo("RepBand", c.RecRepHdr);
    c.EdtRepSearch = edit("RepSearch", "Filter callsign, grid, mode...", c.RecRepHdr);
    c.EdtRepMsg = edit("RepMsg", "My status msg...", c.RecRepHdr);
    c.BtnRepMsgSet = button("RepMsgSet", "Set", c.RecRepHdr);
    c.GridReporter = new QTableView(r);
    c.GridReporter->setObjectName(FdvName("grid", "Reporter"));
    c.RecRepFooter = panel("rec", "RepFooter", TShape::Bar, r);
    c.BtnRepQsy = button("RepQsy", "QSY + Match Mode", c.RecRepFooter);
    c.BtnRepReqQsy = button("RepReqQsy", "Request QSY", c.RecRepFooter);
    c.BtnRepToLog = button("RepToLog", "Stage -> Log", c.RecRepFooter);
    c.LblRepStatus = label("RepStatus", "Auto-Connect Ready", c.RecRepFooter);

    c.RecQuickLog = panel("rec", "QuickLog", TShape::Card, tab);
    QWidget* q = c.RecQuickLog;
    c.LblQsoHdr = label("QsoHdr", "QUICK-LOG", q);
    c.EdtQsoCall = edit("QsoCall", "Callsign", q);
    c.BtnQsoLookup = button("QsoLookup", "Lookup", q);
    c.EdtQsoRstS = edit("QsoRstS", "RS S", q);
    // Both reports start at 59, the value ClearQuickLog puts back and ReportOf assumes for a blank
    // field.
    c.EdtQsoRstS->setText(QStringLiteral("59"));
    c.EdtQsoRstR = edit("QsoRstR", "RS R", q);
    c.EdtQsoRstR->setText(QStringLiteral("59"));
    c.EdtQsoName = edit("QsoName", "Name", q);
    c.EdtQsoQth = edit("QsoQth", "QTH", q);
    c.EdtQsoGrid = edit("QsoGrid", "Grid", q);
    c.EdtQsoNotes = edit("QsoNotes", "Notes / Park / Rig", q);
    c.ChkQsoIncSnr = check("QsoIncSnr", "Mode+SNR", q);
    c.BtnLogQso = button("LogQso", "Log QSO", q);
    c.BtnQsoClear = button("QsoClear", "Clear", q);
    c.LblQsoStatus = label("QsoStatus", "ADIF: DIGITALVOICE / FREEDV", q);
    return c;
}

// ---------------------------------------------------------------- the controller

template <class F> void TModesFreeDvController::Guarded(const char* AWhat, F&& AWork) noexcept
{
    // Runs a piece of work under the tab's error handling and shows a failure on the quick-log
    // status line, with AWhat naming the action. The method is noexcept, so an exception that got
    // past it would end the program. The template body is in this source file, so another source
    // file calling it would have nothing to instantiate.
    TabParts::Guarded(lcModesFreeDv, AWhat, std::forward<F>(AWork), [&](const QString& AMessage) {
        SetQsoStatus(QStringLiteral("FreeDV error (") + QString::fromLatin1(AWhat) + QStringLiteral("): ") + AMessage);
    });
}

// The order of the steps matters. Settings and modem come first because later steps use them, the
// lists are filled before LoadSettingsIntoControls picks rows in them, and signals are connected
// after that, so the initial filling runs no handler.
TModesFreeDvController::TModesFreeDvController(const TModesFreeDvControls& AControls, const TModesDependencies& ADeps,
                                               TModemControllerEvents AEvents, TFreeDvControllerOptions AOptions)
    : FCtrl(AControls), FDeps(ADeps), FEvents(std::move(AEvents)), FOptions(std::move(AOptions)), FDisplays(AControls),
      FGrid(AControls)
{
    FSettings = TFreeDvSettings::CreateDefault();
    // The defaults are already in place, and a load that throws does not reach the assignment, so
    // the tab then starts with default settings instead of half-read ones.
    if (FDeps.FreeDvStorage)
        Guarded("loading the FreeDV settings", [&] { FSettings = FDeps.FreeDvStorage->LoadSettings(); });

    // The option lets the creator of the tab supply its own modem. When it is absent or returns
    // nothing the standard service is made, so FModem is set from here on and the code below uses
    // it unchecked.
    FModem = FOptions.MakeModem ? FOptions.MakeModem() : nullptr;
    if (!FModem)
        FModem = std::make_unique<TFreeDVModemService>();
    WireModem();
    // The call wants both flags, but here just the summary text is used, for the log line at the
    // end of the constructor.
    bool codec2 = false, rade = false;
    FModem->CheckNativeLibraries(codec2, rade, FEngineSummary);

    FReporter = std::make_unique<TFreeDVReporterService>();
    WireReporter();

    // The displays ask for state when they need it and hold no copy. The written reference return
    // types matter: without them the lambdas would return a copy of the record.
    FDisplays.Links.Settings = [this]() -> const TFreeDvSettings& { return FSettings; };
    FDisplays.Links.Telemetry = [this]() -> const TFreeDvTelemetry& { return FTelemetry; };
    // The result says whether there has been a decode at all; when it is false the call and SNR
    // handed out are just the initial members.
    FDisplays.Links.LastDecoded = [this](QString& ACall, double& ASnr) {
        ACall = FLastDecodedCallsign;
        ASnr = FLastDecodedSnrDb;
        return FHasDecodedCall;
    };
    FGrid.Setup();
    // CollectSettingsFromControls does nothing while this flag is up, so half-filled lists cannot
    // overwrite the loaded settings.
    FUpdatingUI = true;
    FillFixedLists();
    FillDeviceLists();
    FUpdatingUI = false;
    // The modem gets callsign and grid before LoadSettingsIntoControls passes it the settings.
    RefreshFromConfig();
    LoadSettingsIntoControls();
    WireControls();
    // The page itself is watched, not the toolbar, since the layout depends on the size of the
    // page. The filter's work is in eventFilter.
    if (FCtrl.RecToolbar && FCtrl.RecToolbar->parentWidget())
        FCtrl.RecToolbar->parentWidget()->installEventFilter(this);
    if (FCtrl.SplitterRight) {
        // A drag starts from the width the card really has, which can be less than FReporterWidth
        // when the tab is too narrow for the wish.
        FSplitter.CardWidth = [this] { return FCtrl.PnlReporterCard ? FCtrl.PnlReporterCard->width() : FReporterWidth; };
        FSplitter.Dragged = [this](int AWidth) {
            // A drag is held between 320 and 680 pixels: a pull to 250 stores 320. The layout may
            // still show less when the console needs the room.
            FReporterWidth = std::clamp(AWidth, 320, 680);
            ApplyResponsiveLayout();
        };
        // Saving waits for the release. CollectSettingsFromControls then reads the final card
        // width, so a drag does not write settings at every mouse move.
        FSplitter.Released = [this] { CollectSettingsFromControls(); };
        FCtrl.SplitterRight->installEventFilter(this);
    }
    // LoadHistory empties the log box first, so the engine line has to come after it or it would
    // be wiped.
    LoadHistory();
    AppendLogLine(QStringLiteral("FreeDV Engine Ready: ") + FEngineSummary);
    // RefreshControlStates reads this copy for the keyer and the running state, so it is fetched
    // first.
    FTelemetry = FModem->GetTelemetry();
    RefreshControlStates();
    SetQsoStatus();
}

// Takes things down in the reverse of their dependence: transmitter and modem stop, the reporter
// goes, the modem is dropped, and the widgets are freed last because the earlier steps still write
// to labels and buttons.
TModesFreeDvController::~TModesFreeDvController()
{
    Guarded("shutting FreeDV down", [&] { ShutdownMode(); });
    // ShutdownMode above still needs the reporter, so it is released after that. The callbacks
    // capture this controller and are emptied first, so that closing the service cannot call back
    // into a half-destroyed object.
    if (FReporter) {
        FReporter->SetOnStateChanged({});
        FReporter->SetOnStationsUpdated({});
        FReporter->SetOnQsyRequest({});
    }
    FReporter.reset();
    // PTT requests still reach the rig as the modem goes (it releases a key it
    // holds); nothing else reaches this controller.
    TabParts::DropModem(FModem, &TFreeDVModemService::OnSpectrumRow, &TFreeDVModemService::OnTelemetry,
                        &TFreeDVModemService::OnDecodedCallsign, &TFreeDVModemService::OnLogLine);
    // Cards built for somebody else's page stay with that page. They are freed here just when this
    // controller was given ownership of them.
    if (FOwnsControls)
        TabParts::FreeOwnedCards(this, {FCtrl.RecToolbar, FCtrl.PnlTuningDeck, FCtrl.LytMainSplit, FCtrl.RecQuickLog,
                                        FCtrl.SplitterRight});
}

// Connects the modem's events to the handlers. Those that touch tab state go through Guarded, so
// an error in one is shown on the status line and does not travel back into the modem.
void TModesFreeDvController::WireModem()
{
    TFreeDVModemService& m = *FModem;
    m.OnSpectrumRow = [this](const std::vector<float>& ABins, const TFreeDvTelemetry& AT) {
        Guarded("spectrum row", [&] { HandleSpectrumRow(ABins, AT); });
    };
    m.OnTelemetry = [this](const TFreeDvTelemetry& AT) { Guarded("telemetry", [&] { HandleTelemetry(AT); }); };
    m.OnDecodedCallsign = [this](const QString& ACall, const QString& ACode, float ASnr, const QString& ATag) {
        Guarded("decoded callsign", [&] { HandleDecodedCallsign(ACall, ACode, ASnr, ATag); });
    };
    m.OnLogLine = [this](const QString& AText) { Guarded("log line", [&] { AppendLogLine(AText); }); };
    // On the thread that changes PTT: no tab state, only the rig service, which
    // guards itself and queues the command.
    Service::RigControl::TRigControlService* rig = FDeps.RigService;
    // Captures the rig pointer and not this controller, so it can still run while the destructor
    // drops the modem. With no rig, or one neither connected nor connecting, the request is
    // ignored.
    m.OnSetRigPtt = [rig](bool ATransmit) {
        if (rig && rig->IsConnectedOrConnecting())
            rig->SetPtt(ATransmit);
    };
    // This tab owns no shared line: serial PTT keys the modem's own port.
    m.OnSetSharedSerialLine = [](bool, bool) { return false; };
}

// Connects the reporter's three events. The destructor empties the same three, so an event added
// here needs its counterpart there.
void TModesFreeDvController::WireReporter()
{
    FReporter->SetOnStateChanged([this](bool AConnected, bool AReporting, const QString& AText) {
        Guarded("reporter state", [&] { HandleReporterState(AConnected, AReporting, AText); });
    });
    FReporter->SetOnStationsUpdated([this](const std::vector<TFreeDvReporterStation>& AStations) {
        Guarded("reporter stations", [&] {
            // The list is stored first and then filtered, so RefreshReporterGrid can be run again
            // for a new band or search text without fresh data from the service.
            FGrid.SetStations(AStations);
            RefreshReporterGrid();
        });
    });
    FReporter->SetOnQsyRequest([this](const Model::FreeDV::TFreeDvQsyRequest& ARequest) {
        Guarded("QSY request", [&] { HandleQsyRequest(ARequest); });
    });
}

// These lists do not change while the program runs. For mode, path, rig lock, PTT method and
// reporter role the row number is used directly as the enum value, so the items must stay in the
// order of their enums.
void TModesFreeDvController::FillFixedLists()
{
    FillCombo(FCtrl.CmbMode, Tab::ModeItems());
    FillCombo(FCtrl.CmbPath, Tab::PathItems());
    FillCombo(FCtrl.CmbRigLock, Tab::RigLockItems());
    FillCombo(FCtrl.CmbPttMethod, Tab::PttMethodItems());
    FillCombo(FCtrl.CmbSquelchDb, Tab::SquelchItems());
    FillCombo(FCtrl.CmbMicGain, Tab::MicGainItems());
    FillCombo(FCtrl.CmbTxDrive, Tab::TxDriveItems());
    FillCombo(FCtrl.CmbVkDelay, Tab::VkDelayItems());
    FillCombo(FCtrl.CmbRepRole, Tab::RepRoleItems());
    FillCombo(FCtrl.CmbRepBand, Tab::RepBandItems());
    FillCombo(FCtrl.CmbCallFreq, Tab::CallFrequencyItems());
    SelectIndex(FCtrl.CmbCallFreq, 0);
}

// Fills the lists that depend on the machine. It can replace items that were selected, so callers
// raise FUpdatingUI around it and run LoadSettingsIntoControls afterwards to select the stored
// devices again.
void TModesFreeDvController::FillDeviceLists()
{
    // The modem's backend stays where the environment put it; the lists come
    // from the same sound system the modem opens.
    const auto names = [](const std::vector<Service::ModemAudio::TAudioDeviceItem>& AItems) {
        QStringList out;
        // The display name is what the combo shows and also what the settings store, so a device
        // is found again by that text.
        for (const auto& d : AItems)
            out << d.DisplayName;
        return out;
    };
    Service::ModemAudio::IModemAudioBackend* audio = FOptions.Audio;
    FillCombo(FCtrl.CmbRxIn, names(TFreeDVModemService::EnumerateAudioInputDevices(audio, true)));
    FillCombo(FCtrl.CmbMicIn, names(TFreeDVModemService::EnumerateAudioInputDevices(audio, false)));
    // Asked for once and used for both the radio and the speaker output.
    const QStringList out = names(TFreeDVModemService::EnumerateAudioOutputDevices(audio));
    FillCombo(FCtrl.CmbTxOut, out);
    FillCombo(FCtrl.CmbSpkOut, out);
    // The device paths the rig service sees; no port names are guessed when it
    // finds none.
    QStringList ports;
    if (FDeps.RigService)
        for (const QString& p : FDeps.RigService->GetAvailableComPorts())
            if (!p.trimmed().isEmpty())
                ports << p.trimmed();
    FillCombo(FCtrl.CmbComPort, ports);
}

// Asks the host for audio the first time it is needed, then rebuilds the device lists. Call it
// before CollectSettingsFromControls, which reads the device names out of those lists.
void TModesFreeDvController::EnsureAudio()
{
    // After the first request the method returns at once. The Scan button clears the flag to make
    // it ask again; without a NeedAudio hook there is nothing to ask.
    if (FAudioAsked || !FOptions.NeedAudio)
        return;
    FAudioAsked = true;
    FOptions.NeedAudio();
    FUpdatingUI = true;
    FillDeviceLists();
    FUpdatingUI = false;
    // New lists lose the old selection, so the stored devices are picked again; this also passes
    // the settings to the modem.
    LoadSettingsIntoControls();
}

// Shows the last 40 stored decodes. The box is emptied even without storage, so old text does not
// remain.
void TModesFreeDvController::LoadHistory()
{
    if (!FCtrl.MemoRxLog)
        return;
    FCtrl.MemoRxLog->clear();
    if (!FDeps.FreeDvStorage)
        return;
    Guarded("reading the receive history", [&] {
        const QList<Model::FreeDV::TFreeDvRxLogEntry> rows = FDeps.FreeDvStorage->GetRecentRxLogEntries(40);
        // Walks the rows backwards, so the first one returned ends up at the bottom, next to where
        // AppendLogLine puts new lines.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            FCtrl.MemoRxLog->appendPlainText(Tab::HistoryLine(*it));
    });
}

// Stamps the line with the current UTC time. It goes to the box on screen and not to storage;
// without a box the text is dropped.
void TModesFreeDvController::AppendLogLine(const QString& AText)
{
    if (FCtrl.MemoRxLog)
        TabParts::AppendLine(FCtrl.MemoRxLog, Tab::LogLine(QDateTime::currentDateTimeUtc(), AText));
}

// ---------------------------------------------------------------- settings

void TModesFreeDvController::LoadSettingsIntoControls()
{
    // Copies the settings to the widgets and then to the modem. It does not save, so a caller that
    // has changed the settings must also call SaveSettings or CollectSettingsFromControls.
    FUpdatingUI = true;
    // The destructor lowers the flag on each way out, also when a step below throws. A flag stuck
    // at true would make CollectSettingsFromControls ignore the operator from then on. It sets
    // false and does not restore an earlier value.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FUpdatingUI};
    const TFreeDvSettings& S = FSettings;
    // The enum value serves as the row number here, and CollectSettingsFromControls casts it back.
    // A list in another order would silently select the wrong mode.
    SelectIndex(FCtrl.CmbMode, int(S.Mode));
    SelectIndex(FCtrl.CmbPath, int(S.AudioPath));
    SelectIndex(FCtrl.CmbRigLock, int(S.RigLockPolicy));
    SelectIndex(FCtrl.CmbPttMethod, int(S.PttMethod));
    // Ports and devices are looked up by stored text among the items now present, because their
    // row numbers can change between scans.
    SelectIndex(FCtrl.CmbComPort, Tab::SelectDeviceItem(Items(FCtrl.CmbComPort), S.PttSerialPort));
    SelectIndex(FCtrl.CmbRxIn, Tab::SelectDeviceItem(Items(FCtrl.CmbRxIn), S.RadioRxInputDevice));
    SelectIndex(FCtrl.CmbTxOut, Tab::SelectDeviceItem(Items(FCtrl.CmbTxOut), S.RadioTxOutputDevice));
    SelectIndex(FCtrl.CmbSpkOut, Tab::SelectDeviceItem(Items(FCtrl.CmbSpkOut), S.SpeakerOutputDevice));
    SelectIndex(FCtrl.CmbMicIn, Tab::SelectDeviceItem(Items(FCtrl.CmbMicIn), S.MicInputDevice));
    // The lists hold fixed steps, so a stored level goes through a lookup to a row and comes back
    // through the matching function in CollectSettingsFromControls; the two functions of a pair
    // must agree.
    SelectIndex(FCtrl.CmbSquelchDb, Tab::SquelchIndexOfDb(S.SquelchThresholdDb));
    SelectIndex(FCtrl.CmbMicGain, Tab::MicGainIndexOfDb(S.MicGainDb));
    SelectIndex(FCtrl.CmbTxDrive, Tab::TxDriveIndexOfDb(S.TxDriveDb));
    SelectIndex(FCtrl.CmbVkDelay, Tab::VkDelayIndexOfSec(S.VoiceKeyerRepeatSec));
    SelectIndex(FCtrl.CmbRepRole, int(S.ReporterRole));
    SelectIndex(FCtrl.CmbRepBand, Tab::SelectBandFilterItem(Items(FCtrl.CmbRepBand), S.ReporterBandFilter));
    // A serial port matters just for the two serial PTT methods, DTR and RTS.
    // CollectSettingsFromControls repeats this rule for a method the operator has just picked.
    if (FCtrl.CmbComPort)
        FCtrl.CmbComPort->setEnabled(S.PttMethod == Model::FreeDV::fdvPttSerialDtr ||
                                     S.PttMethod == Model::FreeDV::fdvPttSerialRts);
    if (FCtrl.ChkSquelch)
        FCtrl.ChkSquelch->setChecked(S.SquelchEnabled);
    if (FCtrl.ChkUdpLog)
        FCtrl.ChkUdpLog->setChecked(S.BroadcastWsjtxUdp);
    if (FCtrl.ChkVox)
        FCtrl.ChkVox->setChecked(S.VoxEnabled);
    if (FCtrl.ChkQsoIncSnr)
        FCtrl.ChkQsoIncSnr->setChecked(S.IncludeModeAndSnrInNotes);
    if (FCtrl.EdtBeaconText)
        FCtrl.EdtBeaconText->setText(S.TxBeaconText);
    if (FCtrl.EdtRepMsg)
        FCtrl.EdtRepMsg->setText(S.ReporterStatusMsg);
    // A stored width below 320 is ignored and the current one kept. Otherwise the page is laid out
    // again at once, so the card takes its saved size.
    if (S.ReporterPanelWidth >= 320) {
        FReporterWidth = Tab::ReporterCardWidth(S.ReporterPanelWidth);
        ApplyResponsiveLayout();
    }
    if (FCtrl.LblVkFile)
        FCtrl.LblVkFile->setText(S.VoiceKeyerWavPath.trimmed().isEmpty() ? QStringLiteral("Built-in CQ Voice")
                                                                          : QFileInfo(S.VoiceKeyerWavPath).fileName());
    // Loading also reaches the modem through this line, so callers need not apply the settings
    // themselves.
    FModem->ApplySettings(S);
}

// Reads the widgets into the settings, validates them, and passes them to the modem, storage and
// rig lock. A missing widget, a combo without a selection or a blank device name leaves its old
// value in place.
void TModesFreeDvController::CollectSettingsFromControls()
{
    // While code is filling the widgets they hold a mixture of old and new values, which must not
    // be read back.
    if (FUpdatingUI)
        return;
    TFreeDvSettings& S = FSettings;
    // The number given to ClampIndex is the count of enum values: 4 modes, 2 paths, 3 lock
    // policies, 4 PTT methods. Adding a value means raising its number here, or the new row would
    // be clamped away.
    if (Selected(FCtrl.CmbMode) >= 0)
        S.Mode = TFreeDvMode(Tab::ClampIndex(Selected(FCtrl.CmbMode), 4));
    if (Selected(FCtrl.CmbPath) >= 0)
        S.AudioPath = Model::FreeDV::TFreeDvAudioPath(Tab::ClampIndex(Selected(FCtrl.CmbPath), 2));
    if (Selected(FCtrl.CmbRigLock) >= 0)
        S.RigLockPolicy = Model::FreeDvRigLock::TFreeDvRigLockPolicy(Tab::ClampIndex(Selected(FCtrl.CmbRigLock), 3));
    if (Selected(FCtrl.CmbPttMethod) >= 0)
        S.PttMethod = Model::FreeDV::TFreeDvPttMethod(Tab::ClampIndex(Selected(FCtrl.CmbPttMethod), 4));
    if (FCtrl.CmbComPort)
        FCtrl.CmbComPort->setEnabled(S.PttMethod == Model::FreeDV::fdvPttSerialDtr ||
                                     S.PttMethod == Model::FreeDV::fdvPttSerialRts);
    // An empty combo, as on a machine with no devices found, keeps the stored name, so the choice
    // is still there when the device returns.
    const auto text = [](const QComboBox* C, QString& AField) {
        if (C && !C->currentText().trimmed().isEmpty())
            AField = C->currentText().trimmed();
    };
    text(FCtrl.CmbComPort, S.PttSerialPort);
    text(FCtrl.CmbRxIn, S.RadioRxInputDevice);
    text(FCtrl.CmbTxOut, S.RadioTxOutputDevice);
    text(FCtrl.CmbSpkOut, S.SpeakerOutputDevice);
    text(FCtrl.CmbMicIn, S.MicInputDevice);
    if (FCtrl.ChkSquelch)
        S.SquelchEnabled = FCtrl.ChkSquelch->isChecked();
    if (FCtrl.ChkUdpLog)
        S.BroadcastWsjtxUdp = FCtrl.ChkUdpLog->isChecked();
    if (FCtrl.ChkVox)
        S.VoxEnabled = FCtrl.ChkVox->isChecked();
    if (FCtrl.ChkQsoIncSnr)
        S.IncludeModeAndSnrInNotes = FCtrl.ChkQsoIncSnr->isChecked();
    if (Selected(FCtrl.CmbSquelchDb) >= 0)
        S.SquelchThresholdDb = float(Tab::SquelchDbOfIndex(Selected(FCtrl.CmbSquelchDb)));
    if (Selected(FCtrl.CmbMicGain) >= 0)
        S.MicGainDb = float(Tab::MicGainDbOfIndex(Selected(FCtrl.CmbMicGain)));
    if (Selected(FCtrl.CmbTxDrive) >= 0)
        S.TxDriveDb = float(Tab::TxDriveDbOfIndex(Selected(FCtrl.CmbTxDrive)));
    if (Selected(FCtrl.CmbVkDelay) >= 0)
        S.VoiceKeyerRepeatSec = Tab::VkDelaySecOfIndex(Selected(FCtrl.CmbVkDelay));
    if (FCtrl.EdtBeaconText)
        S.TxBeaconText = FCtrl.EdtBeaconText->text().trimmed();
    if (Selected(FCtrl.CmbRepRole) >= 0)
        S.ReporterRole = Model::FreeDV::TFreeDvReporterRole(Tab::ClampIndex(Selected(FCtrl.CmbRepRole), 2));
    if (FCtrl.CmbRepBand && !FCtrl.CmbRepBand->currentText().trimmed().isEmpty())
        S.ReporterBandFilter = FCtrl.CmbRepBand->currentText().trimmed();
    if (FCtrl.EdtRepMsg)
        S.ReporterStatusMsg = FCtrl.EdtRepMsg->text().trimmed();
    // A card that is not laid out yet, or is squeezed on a narrow tab, can be much smaller than
    // the operator's choice. Widths under 300 are therefore not stored.
    if (FCtrl.PnlReporterCard && FCtrl.PnlReporterCard->width() >= 300)
        S.ReporterPanelWidth = float(FCtrl.PnlReporterCard->width());
    // Validation comes before both the modem and storage, so the two get the same corrected
    // values.
    S.ClampAndValidate();
    FModem->ApplySettings(S);
    // The analog SSB path means no digital signal to report, so the reporter is told each time the
    // settings are collected; a change of path then takes effect without reconnecting.
    if (FReporter->IsRunning())
        FReporter->SetAnalogHidden(S.AudioPath == Model::FreeDV::fdvPathAnalogSsb);
    SaveSettings();
    PublishRigLockState();
    // This puts the default text back on the status line, so a caller with a message of its own
    // must set it after this method.
    SetQsoStatus();
    FDisplays.Repaint();
}

// Writes the whole settings record. Without storage it does nothing, and the settings last as long
// as the controller.
void TModesFreeDvController::SaveSettings()
{
    if (FDeps.FreeDvStorage)
        FDeps.FreeDvStorage->SaveSettings(FSettings);
}

// Replaces the settings from outside. The values are validated before they reach the widgets, and
// LoadSettingsIntoControls passes them to the modem, so nothing is read back from the widgets
// here.
void TModesFreeDvController::ApplySettingsOverride(const TFreeDvSettings& ASettings)
{
    FSettings = ASettings;
    FSettings.ClampAndValidate();
    LoadSettingsIntoControls();
    SaveSettings();
    PublishRigLockState();
    SetQsoStatus();
}

// ---------------------------------------------------------------- wiring

void TModesFreeDvController::WireControls()
{
    // Connects a button to a member function under Guarded. Just the pointer AWhat is kept for the
    // life of the connection, so it must be a string literal.
    const auto click = [this](QPushButton* AB, const char* AWhat, void (TModesFreeDvController::*AFn)()) {
        if (AB)
            connect(AB, &QPushButton::clicked, this, [this, AWhat, AFn] { Guarded(AWhat, [&] { (this->*AFn)(); }); });
    };
    if (FCtrl.BtnStartStop)
        connect(FCtrl.BtnStartStop, &QPushButton::clicked, this, [this] {
            Guarded("start/stop", [&] {
                // The modem is asked and not the button caption, so the click does the right thing
                // even if the modem stopped by itself a moment ago.
                if (FModem->IsModemRunning())
                    StopModemOnly();
                else
                    StartModemInteractive();
            });
        });
    if (FCtrl.BtnScanAudio)
        connect(FCtrl.BtnScanAudio, &QPushButton::clicked, this, [this] {
            Guarded("audio rescan", [&] {
                // Clearing the flag makes EnsureAudio ask the host again. Without the NeedAudio
                // hook EnsureAudio would return at once, so the other branch does the same refill
                // directly.
                FAudioAsked = false;
                if (FOptions.NeedAudio) {
                    EnsureAudio();
                } else {
                    FUpdatingUI = true;
                    FillDeviceLists();
                    FUpdatingUI = false;
                    LoadSettingsIntoControls();
                }
                CollectSettingsFromControls();
                AppendLogLine(QStringLiteral("Audio input/output endpoints rescanned."));
            });
        });
    // The activated signal comes from the operator's choice and not from setCurrentIndex, so
    // loading settings does not trigger a save. The calling-frequency combo is absent because
    // CallQsy reads it on demand; role and band have handlers of their own below.
    for (QComboBox* c : {FCtrl.CmbMode, FCtrl.CmbPath, FCtrl.CmbRxIn, FCtrl.CmbTxOut, FCtrl.CmbRigLock, FCtrl.CmbSpkOut,
                         FCtrl.CmbMicIn, FCtrl.CmbPttMethod, FCtrl.CmbComPort, FCtrl.CmbSquelchDb, FCtrl.CmbMicGain,
                         FCtrl.CmbTxDrive, FCtrl.CmbVkDelay})
        if (c)
            connect(c, &QComboBox::activated, this, [this](int) { Guarded("settings", [&] { CollectSettingsFromControls(); }); });
    // The clicked signal is likewise silent for setChecked, so LoadSettingsIntoControls can set
    // the boxes freely.
    for (QCheckBox* c : {FCtrl.ChkSquelch, FCtrl.ChkUdpLog, FCtrl.ChkVox, FCtrl.ChkQsoIncSnr})
        if (c)
            connect(c, &QCheckBox::clicked, this, [this](bool) { Guarded("settings", [&] { CollectSettingsFromControls(); }); });
    click(FCtrl.BtnCallQsy, "calling-frequency QSY", &TModesFreeDvController::CallQsy);
    if (FCtrl.BtnReSync)
        connect(FCtrl.BtnReSync, &QPushButton::clicked, this, [this] { Guarded("re-sync", [&] { FModem->ForceReSync(); }); });
    click(FCtrl.BtnPtt, "PTT", &TModesFreeDvController::TogglePtt);
    click(FCtrl.BtnVoiceKeyer, "voice keyer", &TModesFreeDvController::ToggleVoiceKeyer);
    click(FCtrl.BtnPickWav, "voice keyer file", &TModesFreeDvController::PickWav);
    click(FCtrl.BtnApplyBeacon, "beacon text", &TModesFreeDvController::ApplyBeacon);
    // Enter in the field acts like the Apply button. Returning true eats the key, so neither the
    // field nor the tab handles it again; other events pass through.
    if (FCtrl.EdtBeaconText)
        FCtrl.EdtBeaconText->installEventFilter(new TabParts::TKeyFilter(this, lcModesFreeDv, [this](QEvent* AE) {
            if (!IsEnter(AE))
                return false;
            ApplyBeacon();
            return true;
        }));
    click(FCtrl.BtnStageLastCall, "staging the last call", &TModesFreeDvController::StageLastDecodedCall);
    click(FCtrl.BtnClearRxLog, "clearing the receive log", &TModesFreeDvController::ClearRxLog);
    if (FCtrl.BtnRepConnect)
        connect(FCtrl.BtnRepConnect, &QPushButton::clicked, this, [this] {
            Guarded("reporter connection", [&] {
                // A running reporter is disconnected. Otherwise the widgets are collected first,
                // so the role and message now on screen are the ones used to connect.
                if (FReporter->IsRunning()) {
                    DisconnectReporterNow();
                } else {
                    CollectSettingsFromControls();
                    ConnectReporterNow();
                }
            });
        });
    if (FCtrl.CmbRepRole)
        connect(FCtrl.CmbRepRole, &QComboBox::activated, this, [this](int) {
            Guarded("reporter role", [&] {
                if (FUpdatingUI)
                    return;
                CollectSettingsFromControls();
                // The role is passed to the service when connecting, so a running connection is
                // made anew to change it; a stopped one picks it up next time.
                if (FReporter->IsRunning())
                    ConnectReporterNow();
            });
        });
    if (FCtrl.CmbRepBand)
        connect(FCtrl.CmbRepBand, &QComboBox::activated, this, [this](int) {
            Guarded("reporter band", [&] {
                if (FUpdatingUI)
                    return;
                // The grid takes its band from the combo itself; collecting stores the choice for
                // the next start.
                CollectSettingsFromControls();
                RefreshReporterGrid();
            });
        });
    if (FCtrl.EdtRepSearch)
        connect(FCtrl.EdtRepSearch, &QLineEdit::textChanged, this, [this](const QString&) {
            Guarded("reporter search", [&] {
                if (FUpdatingUI)
                    return;
                CollectSettingsFromControls();
                RefreshReporterGrid();
            });
        });
    click(FCtrl.BtnRepMsgSet, "reporter message", &TModesFreeDvController::SetReporterMessage);
    if (FCtrl.EdtRepMsg)
        FCtrl.EdtRepMsg->installEventFilter(new TabParts::TKeyFilter(this, lcModesFreeDv, [this](QEvent* AE) {
            if (!IsEnter(AE))
                return false;
            SetReporterMessage();
            return true;
        }));
    if (FCtrl.GridReporter)
        connect(FCtrl.GridReporter, &QTableView::doubleClicked, this, [this](const QModelIndex& AIndex) {
            Guarded("reporter QSY", [&] {
                if (AIndex.isValid())
                    QsyToSelectedStation();
            });
        });
    click(FCtrl.BtnRepQsy, "reporter QSY", &TModesFreeDvController::QsyToSelectedStation);
    click(FCtrl.BtnRepReqQsy, "QSY request", &TModesFreeDvController::RequestQsyFromSelectedStation);
    click(FCtrl.BtnRepToLog, "staging the station", &TModesFreeDvController::StageSelectedStation);
    // Leaving the callsign field with something in it starts the lookup. The filter returns false
    // so that the line edit still handles the loss of focus itself.
    if (FCtrl.EdtQsoCall)
        FCtrl.EdtQsoCall->installEventFilter(new TabParts::TKeyFilter(this, lcModesFreeDv, [this](QEvent* AE) {
            if (AE->type() == QEvent::FocusOut && !Trimmed(FCtrl.EdtQsoCall).isEmpty())
                HandleQsoLookupClick();
            return false;
        }));
    click(FCtrl.BtnQsoLookup, "lookup", &TModesFreeDvController::HandleQsoLookupClick);
    click(FCtrl.BtnLogQso, "logging the contact", &TModesFreeDvController::LogQuickQso);
    click(FCtrl.BtnQsoClear, "clearing the quick-log", &TModesFreeDvController::ClearQuickLog);
}

// Hands page and splitter events to the common helper with this tab's guard and layout. The base
// class is asked just when the helper did not take the event.
bool TModesFreeDvController::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    return TabParts::FilterPageEvent(
               AWatched, AEvent, FCtrl.RecToolbar, FCtrl.SplitterRight, FSplitter, FIsDark,
               [this](const char* AWhat, const std::function<void()>& AWork) { Guarded(AWhat, AWork); },
               [this] { ApplyResponsiveLayout(); }) ||
           QObject::eventFilter(AWatched, AEvent);
}

// ---------------------------------------------------------------- identity and rig

void TModesFreeDvController::Identity(QString& ACallsign, QString& AGrid) const
{
    // Both results are emptied first, so without configuration the caller gets blanks and no
    // leftovers. A nonblank active callsign wins over the profile's primary one.
    ACallsign.clear();
    AGrid.clear();
    Storage::TConfigStorage* cfg = FDeps.ConfigStorage;
    if (!cfg)
        return;
    Model::Config::TStationCallsign sc;
    if (cfg->GetActiveCallsign(sc) && !sc.Callsign.trimmed().isEmpty())
        ACallsign = sc.Callsign.trimmed();
    else
        ACallsign = cfg->LoadProfile().PrimaryCallsign.trimmed();
    // Without an active location the grid stays empty; there is no fallback for it.
    Model::Config::TTransmitLocation loc;
    if (cfg->GetActiveLocation(loc))
        AGrid = loc.GridSquare.trimmed();
}

// Gives the modem the present callsign and grid. It runs before the modem, PTT or keyer starts, so
// a change of station profile is picked up at the next start.
void TModesFreeDvController::RefreshFromConfig()
{
    if (!FDeps.ConfigStorage)
        return;
    QString call, grid;
    Identity(call, grid);
    FModem->SetStationIdentity(call, grid);
}

// Takes over the rig state and passes it on to those that show or report it. A frequency of zero
// is not reported, since it means that none is known.
void TModesFreeDvController::UpdateRigTelemetry(const TRigTelemetryState& AState)
{
    FRig.Apply(AState.Connected, AState.FreqKHz, AState.Band, AState.Mode, AState.PowerWatts);
    if (FReporter->IsRunning() && FRig.FreqKHz > 0)
        FReporter->ReportFrequencyHz(Tab::HzOfKHz(FRig.FreqKHz));
    // With the filter on the active band, the visible rows depend on the rig's band, so a band
    // change must refilter the grid. Other filters do not follow the rig.
    if (FCtrl.CmbRepBand && FCtrl.CmbRepBand->currentText().trimmed().compare(Tab::KActiveBand, Qt::CaseInsensitive) == 0)
        RefreshReporterGrid();
    SetQsoStatus();
}

// ---------------------------------------------------------------- reporter

void TModesFreeDvController::EnsureAutoConnectReporter()
{
    // Connects when the operator's setting asks for it, unless suppressed from outside. An
    // existing connection is left alone, so restarting the modem does not drop it.
    if (!SuppressAutoConnect && FSettings.AutoConnectReporter && !FReporter->IsRunning())
        ConnectReporterNow();
}

// Opens the connection and then sends the state a new session lacks: frequency, status message and
// whether the station is hidden because it is on analog SSB. It is also used on a running
// connection when the role changes.
void TModesFreeDvController::ConnectReporterNow()
{
    QString call, grid;
    Identity(call, grid);
    FReporter->Connect(FSettings.ReporterHostname, call, grid, QStringLiteral("Quillhaven FreeDV"),
                       FSettings.ReporterRole, false);
    if (FRig.FreqKHz > 0)
        FReporter->ReportFrequencyHz(Tab::HzOfKHz(FRig.FreqKHz));
    if (!FSettings.ReporterStatusMsg.trimmed().isEmpty())
        FReporter->UpdateStatusMessage(FSettings.ReporterStatusMsg.trimmed());
    FReporter->SetAnalogHidden(FSettings.AudioPath == Model::FreeDV::fdvPathAnalogSsb);
    RefreshControlStates();
}

void TModesFreeDvController::DisconnectReporterNow()
{
    FReporter->Disconnect();
    // Written after Disconnect, so whatever the service reported while closing, the fields end up
    // saying disconnected.
    FReporterConnected = false;
    FReporterReporting = false;
    FReporterStatusText = QStringLiteral("Disconnected");
    RefreshControlStates();
}

// Keeps the service's answer in members, because RefreshControlStates rebuilds the button and
// label from them at many other times too.
void TModesFreeDvController::HandleReporterState(bool AConnected, bool AReporting, const QString& AText)
{
    FReporterConnected = AConnected;
    FReporterReporting = AReporting;
    FReporterStatusText = AText;
    RefreshControlStates();
}

// An incoming request is shown in the log and on the status line and nothing more; the rig is not
// moved.
void TModesFreeDvController::HandleQsyRequest(const Model::FreeDV::TFreeDvQsyRequest& ARequest)
{
    const QString text = Tab::QsyRequestText(ARequest);
    AppendLogLine(text);
    SetQsoStatus(text);
}

void TModesFreeDvController::SetReporterMessage()
{
    // Collecting copies the typed message into the settings and saves it. If the reporter is not
    // running it waits there, and ConnectReporterNow sends it later.
    CollectSettingsFromControls();
    if (FReporter->IsRunning()) {
        FReporter->UpdateStatusMessage(FSettings.ReporterStatusMsg);
        AppendLogLine(QStringLiteral("Updated FreeDV Reporter status message."));
    }
}

void TModesFreeDvController::RefreshReporterGrid()
{
    // The text in the combo is preferred; the stored filter stands in when that control does not
    // exist. The rig's band goes along for the active-band choice.
    const QString band = FCtrl.CmbRepBand ? FCtrl.CmbRepBand->currentText() : FSettings.ReporterBandFilter;
    FGrid.Refresh(band, FRig.Band, FCtrl.EdtRepSearch ? FCtrl.EdtRepSearch->text() : QString());
}

// Shows a given station list without a live connection. A nonempty banner also marks the reporter
// as connected, which turns the button to Disconnect.
void TModesFreeDvController::LoadStationsSnapshotForDisplay(const std::vector<TFreeDvReporterStation>& AStations,
                                                            const QString& AStatusBanner)
{
    FGrid.SetStations(AStations);
    if (!AStatusBanner.isEmpty()) {
        FReporterConnected = true;
        FReporterStatusText = AStatusBanner;
    }
    RefreshReporterGrid();
    RefreshControlStates();
}

// Moves the rig to the selected station, takes over its mode and prepares the quick-log card. Each
// part stands alone: an unknown mode or a missing frequency skips just that part.
void TModesFreeDvController::QsyToSelectedStation()
{
    TFreeDvReporterStation st;
    if (!FGrid.TryGetSelectedStation(st))
        return;
    TFreeDvMode mode;
    if (Model::FreeDV::TryParseFreeDvMode(st.Mode, mode) && mode != FSettings.Mode) {
        FSettings.Mode = mode;
        // The combo must show the new mode before collecting. Otherwise
        // CollectSettingsFromControls would read the old row back and undo the change; it then
        // also saves the mode and updates the rig lock.
        LoadSettingsIntoControls();
        CollectSettingsFromControls();
    }
    if (st.FreqHz != 0) {
        // Hertz to kilohertz, as a floating-point division so that fractions survive: 14236500 Hz
        // becomes 14236.5 kHz.
        const double kHz = double(st.FreqHz) / 1000.0;
        if (FEvents.OnRequestQsy)
            FEvents.OnRequestQsy(kHz, Tab::RigModeForStationQsy(kHz, FSettings.RigLockPolicy));
    }
    if (FCtrl.EdtQsoCall)
        FCtrl.EdtQsoCall->setText(st.Callsign);
    // A station without a grid leaves the field as it is, so that an entry already there is not
    // blanked.
    if (FCtrl.EdtQsoGrid && !st.GridSquare.isEmpty())
        FCtrl.EdtQsoGrid->setText(st.GridSquare);
    HandleQsoLookupClick();
}

// Asks the other station to come to our frequency. That needs a session in a reporting role, a
// selected row and a known rig frequency; the first is explained to the operator, the other two
// end quietly.
void TModesFreeDvController::RequestQsyFromSelectedStation()
{
    if (!FReporter->IsReporting()) {
        SetQsoStatus(QStringLiteral("Connect FreeDV Reporter in Report TX/RX role to send QSY requests"));
        return;
    }
    TFreeDvReporterStation st;
    if (!FGrid.TryGetSelectedStation(st) || !(FRig.FreqKHz > 0))
        return;
    FReporter->RequestQsy(st.Sid, Tab::HzOfKHz(FRig.FreqKHz), FSettings.ReporterStatusMsg);
    AppendLogLine(QStringLiteral("Sent QSY request to %1 -> %2 MHz.").arg(st.Callsign, Tab::MHzText(FRig.FreqKHz)));
}

// Fills the quick-log card from the selected row without touching the rig or the mode, unlike
// QsyToSelectedStation.
void TModesFreeDvController::StageSelectedStation()
{
    TFreeDvReporterStation st;
    if (!FGrid.TryGetSelectedStation(st))
        return;
    if (FCtrl.EdtQsoCall)
        FCtrl.EdtQsoCall->setText(st.Callsign);
    if (FCtrl.EdtQsoGrid && !st.GridSquare.isEmpty())
        FCtrl.EdtQsoGrid->setText(st.GridSquare);
    HandleQsoLookupClick();
    // Set after the lookup has been started. An answer that arrives later replaces this text with
    // its own.
    SetQsoStatus(QStringLiteral("Staged ") + st.Callsign + QStringLiteral(" in Quick-Log"));
}

void TModesFreeDvController::CallQsy()
{
    // The clamp keeps the index inside the frequency table when the combo has no selection. The
    // combo rows and the table must therefore stay in the same order.
    const int i = Tab::ClampIndex(Selected(FCtrl.CmbCallFreq), int(Tab::KCallFrequencies.size()));
    const Tab::TCallFrequency& f = Tab::KCallFrequencies[std::size_t(i)];
    if (FEvents.OnRequestQsy)
        FEvents.OnRequestQsy(f.KHz, Tab::RigModeForQsy(f.KHz, FSettings.RigLockPolicy, QString::fromLatin1(f.Mode)));
}

// ---------------------------------------------------------------- modem

void TModesFreeDvController::RequestStopOtherModes()
{
    // Tells the host that this tab wants the radio. It is called before the modem, a transmission
    // or the keyer is started, so the others can let go first.
    if (FEvents.OnRequestStopOtherModes)
        FEvents.OnRequestStopOtherModes();
}

// Fetches the modem's present state without waiting for its next event. It notifies nobody, so
// callers follow it with RefreshControlStates.
void TModesFreeDvController::CopyTelemetry()
{
    FTelemetry = FModem->GetTelemetry();
}

void TModesFreeDvController::RaiseTelemetryChanged()
{
    if (FEvents.OnTelemetryChanged)
        FEvents.OnTelemetryChanged();
}

// Starts the modem from the operator's button. The other modes stop first, then audio lists,
// identity and settings are brought up to date in that order, because collecting reads the device
// names from the refreshed lists.
bool TModesFreeDvController::StartModemInteractive()
{
    RequestStopOtherModes();
    EnsureAudio();
    RefreshFromConfig();
    CollectSettingsFromControls();
    QString error;
    const bool ok = FModem->StartModem(error);
    CopyTelemetry();
    if (ok) {
        AppendLogLine(Tab::StartedText(FSettings.Mode, FSettings.AudioPath));
        // The reporter is connected just after a successful start, so a failed one does not
        // announce a station that cannot receive.
        EnsureAutoConnectReporter();
    } else {
        AppendLogLine(QStringLiteral("ERROR starting FreeDV Modem: ") + error);
        // Comes after the collecting above, which resets the status line and would otherwise erase
        // the error.
        SetQsoStatus(QStringLiteral("Modem Error: ") + error);
    }
    // Done on success and on failure alike: the lock follows whether the modem really runs, and
    // the host hears the outcome either way.
    PublishRigLockState();
    RefreshControlStates();
    RaiseTelemetryChanged();
    return ok;
}

// Stops from the outside in: the keyer first, so that it cannot begin another over, then the
// transmission, then the modem. The reporter stays connected, which is the difference from
// ShutdownMode.
void TModesFreeDvController::StopModemOnly()
{
    if (FModem->IsVoiceKeyerActive())
        FModem->StopVoiceKeyer();
    if (FModem->IsTransmitting())
        FModem->StopTransmit(true);
    FModem->StopModem();
    CopyTelemetry();
    // The stopped modem may send no more telemetry, so the end of the over is reported from here.
    // The flag is lowered first, so that HandleTelemetry does not report it a second time.
    if (FLastReportedTx && FReporter->IsRunning()) {
        FLastReportedTx = false;
        FReporter->ReportTransmit(Model::FreeDV::FreeDvModeCode(FSettings.Mode), false);
    }
    PublishRigLockState();
    RefreshControlStates();
    RaiseTelemetryChanged();
}

void TModesFreeDvController::ShutdownMode()
{
    // The transmitter is released before anything else goes.
    StopModemOnly();
    DisconnectReporterNow();
}

// Switches between sending and receiving for the PTT button and the space bar. A press during a
// keyer over stops the keyer and, if the modem is still transmitting, ends that over; a press in
// the pause starts the operator's own.
void TModesFreeDvController::TogglePtt()
{
    if (!FModem)
        return;
    // The operator's hand takes over from the keyer; in its pause between
    // overs nothing is on the air, so the press starts a transmission.
    if (FModem->IsVoiceKeyerActive())
        FModem->StopVoiceKeyer();
    if (FModem->IsTransmitting()) {
        FModem->StopTransmit(false); // the over ends with its end-of-over audio
    } else {
        RequestStopOtherModes();
        // Identity and settings are refreshed at the last moment, so that the over goes out with
        // the callsign, beacon text and levels now shown.
        RefreshFromConfig();
        CollectSettingsFromControls();
        QString error;
        if (!FModem->StartTransmit(error))
            AppendLogLine(QStringLiteral("PTT Start Error: ") + error);
        PublishRigLockState();
    }
    // Runs after success and failure, so the button shows what the modem really did.
    CopyTelemetry();
    RefreshControlStates();
}

// Starts or stops the repeated voice call. Starting follows the same order as
// StartModemInteractive, since the keyer may have to bring the modem up.
void TModesFreeDvController::ToggleVoiceKeyer()
{
    if (!FModem)
        return;
    if (FModem->IsVoiceKeyerActive()) {
        FModem->StopVoiceKeyer();
    } else {
        RequestStopOtherModes();
        EnsureAudio(); // the keyer starts the modem when it is stopped
        RefreshFromConfig();
        CollectSettingsFromControls();
        QString error;
        if (FModem->StartVoiceKeyer(error))
            AppendLogLine(QStringLiteral("CQ Voice Keyer started (auto-halts on RX sync)."));
        else
            AppendLogLine(QStringLiteral("Voice Keyer Error: ") + error);
        // The keyer may have started the modem, which can make the rig lock active.
        PublishRigLockState();
    }
    CopyTelemetry();
    RefreshControlStates();
}

// Handles the space bar as PTT and returns true when it has used the key. Held with Shift, Control
// or Alt it is left to others.
bool TModesFreeDvController::HandleTabKeyDown(int& AKey, QChar& AChar, Qt::KeyboardModifiers AShift)
{
    if (AShift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    // Either sign of the space bar is enough, the key code or the character; the key is passed on
    // just when neither matches.
    if (AKey != Qt::Key_Space && AChar != QLatin1Char(' '))
        return false;
    // In a text field the space bar has to type a space, and with the modem stopped there is
    // nothing to key.
    if (IsTextInputFocused() || !FModem || !FModem->IsModemRunning())
        return false;
    // Both values are emptied, so the caller sees no key left to process.
    AKey = 0;
    AChar = QChar();
    Guarded("PTT", [&] { TogglePtt(); });
    return true;
}

// Stops sending and reports whether there was anything to stop, so an idle Escape remains free for
// other uses. With the keyer active, the first press ends the keyer, and a second one can cut an
// over that is still running.
bool TModesFreeDvController::HandleTabEscapeKey()
{
    if (!FModem)
        return false;
    if (FModem->IsVoiceKeyerActive())
        FModem->StopVoiceKeyer(); // the keyer only: its over ends normally
    else if (FModem->IsTransmitting())
        FModem->StopTransmit(true);
    else
        return false;
    CopyTelemetry();
    RefreshControlStates();
    return true;
}

// Has to list each editable line on the tab. A new QLineEdit left out here would lose its spaces
// to the PTT key while the modem runs.
bool TModesFreeDvController::IsTextInputFocused() const
{
    for (const QLineEdit* e : {FCtrl.EdtBeaconText, FCtrl.EdtRepSearch, FCtrl.EdtRepMsg, FCtrl.EdtQsoCall,
                               FCtrl.EdtQsoRstS, FCtrl.EdtQsoRstR, FCtrl.EdtQsoName, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid,
                               FCtrl.EdtQsoNotes})
        if (e && e->hasFocus())
            return true;
    return false;
}

// The lock is active when the modem runs and the policy is not off. Callers use this after a
// change to either, and the host gets both the result and the policy.
void TModesFreeDvController::PublishRigLockState()
{
    const bool active = FModem->IsModemRunning() && FSettings.RigLockPolicy != Model::FreeDvRigLock::fdvRigLockOff;
    if (FEvents.OnRigLockStateChanged)
        FEvents.OnRigLockStateChanged(active, FSettings.RigLockPolicy);
}

Model::ModesConsole::TFreeDvPillTelemetry TModesFreeDvController::Telemetry() const
{
    return PillOf(FTelemetry);
}

// A spectrum row brings telemetry with it. The row goes to the display with its arrival time, and
// the rest is handled like a separate telemetry event.
void TModesFreeDvController::HandleSpectrumRow(const std::vector<float>& ABins, const TFreeDvTelemetry& ATelemetry)
{
    FDisplays.PushRow(ABins, NowMs());
    HandleTelemetry(ATelemetry);
}

void TModesFreeDvController::HandleTelemetry(const TFreeDvTelemetry& ATelemetry)
{
    // The old copy is kept so that the tests below can tell which parts of the screen need work.
    const TFreeDvTelemetry before = FTelemetry;
    FTelemetry = ATelemetry;
    // The last reported state moves just while the reporter runs. If it connects in the middle of
    // an over, the flag is still false while the modem sends, so the next telemetry reports the
    // transmission.
    if (ATelemetry.Transmitting != FLastReportedTx && FReporter->IsRunning()) {
        FLastReportedTx = ATelemetry.Transmitting;
        FReporter->ReportTransmit(Model::FreeDV::FreeDvModeCode(ATelemetry.Mode), ATelemetry.Transmitting);
    }
    // Restyling builds new style sheets for the buttons, so it is done when one of the three
    // states they show has flipped and not for each row.
    if (before.ModemRunning != ATelemetry.ModemRunning || before.Transmitting != ATelemetry.Transmitting ||
        before.VoiceKeyerActive != ATelemetry.VoiceKeyerActive)
        RefreshControlStates();
    FDisplays.RepaintCard();
    // Spectrum rows bring telemetry many times a second: the console's pill hears
    // of a change of what it shows.
    if (PillOf(before) != Telemetry())
        RaiseTelemetryChanged();
}

// Takes a decoded callsign to the places that use it: the remembered last call, storage, the
// reporter, the log box and the quick-log card. A text that does not normalise to a callsign is
// dropped before it changes anything.
void TModesFreeDvController::HandleDecodedCallsign(const QString& ACallsign, const QString& AModeCode, float ASnrDb,
                                                   const QString& ASourceTag)
{
    const QString call = Model::FreeDV::NormalizeTxCallsign(ACallsign);
    if (call.isEmpty())
        return;
    FLastDecodedCallsign = call;
    FLastDecodedMode = AModeCode;
    FLastDecodedSnrDb = ASnrDb;
    FHasDecodedCall = true;
    if (FDeps.FreeDvStorage)
        Guarded("storing the receive history", [&] {
            Model::FreeDV::TFreeDvRxLogEntry e;
            e.LoggedAtUTC = QDateTime::currentDateTimeUtc();
            e.FrequencyKHz = FRig.FreqKHz;
            e.Band = FRig.Band;
            e.FreeDvMode = AModeCode;
            e.RemoteCallsign = call;
            e.SnrDb = ASnrDb;
            e.DecodedText = ASourceTag;
            FDeps.FreeDvStorage->AppendRxLogEntry(e);
        });
    if (FReporter->IsRunning())
        FReporter->ReportReceive(call, AModeCode, Model::Numbers::RoundHalfEvenInt(ASnrDb));
    AppendLogLine(Tab::DecodedLine(call, ASourceTag, AModeCode, ASnrDb, FRig.FreqKHz));
    // Just an empty callsign field is filled, so a decode does not replace a station the operator
    // is already working on.
    if (FCtrl.EdtQsoCall && Trimmed(FCtrl.EdtQsoCall).isEmpty()) {
        FCtrl.EdtQsoCall->setText(call);
        HandleQsoLookupClick();
    }
    FDisplays.RepaintCard();
}

// Puts given data on the displays without the modem having produced it. Unlike the live path it
// stores nothing and tells the reporter nothing.
void TModesFreeDvController::FeedSpectrumRowForDisplay(const std::vector<float>& ASpecDb, const TFreeDvTelemetry& ATelem,
                                                       const QString& ALastCall, float ALastSnrDb)
{
    if (!ALastCall.trimmed().isEmpty()) {
        FLastDecodedCallsign = ALastCall.trimmed();
        FLastDecodedSnrDb = ALastSnrDb;
        FHasDecodedCall = true;
    }
    FDisplays.PushRow(ASpecDb, NowMs());
    FTelemetry = ATelem;
    // The copied telemetry is enough to show the modem as running, but the PTT button still
    // follows the modem's own transmit state.
    RefreshControlStates();
    FDisplays.RepaintCard();
    RaiseTelemetryChanged();
}

// ---------------------------------------------------------------- console card and quick-log

void TModesFreeDvController::PickWav()
{
    // The dialog opens at the previous file if it still exists, and otherwise at its default
    // place.
    const QString start = QFileInfo::exists(FSettings.VoiceKeyerWavPath) ? FSettings.VoiceKeyerWavPath : QString();
    QWidget* parent = FCtrl.RecTxDeck ? FCtrl.RecTxDeck->window() : nullptr;
    const QString file =
        FOptions.PickWavFile ? FOptions.PickWavFile(parent, start)
                             : QFileDialog::getOpenFileName(parent, QStringLiteral("Select FreeDV CQ Voice Keyer WAV File"),
                                                            start, QStringLiteral("WAV Audio Files (*.wav);;All Files (*)"));
    // An empty name means the dialog was cancelled, and the earlier choice stays.
    if (file.isEmpty())
        return;
    // No editable control holds this path, so it goes straight into the settings; the collecting
    // below then validates, applies and saves it with the rest.
    FSettings.VoiceKeyerWavPath = file;
    const QString name = QFileInfo(file).fileName();
    if (FCtrl.LblVkFile)
        FCtrl.LblVkFile->setText(name);
    CollectSettingsFromControls();
    AppendLogLine(QStringLiteral("Voice Keyer WAV selected: ") + name);
}

void TModesFreeDvController::ApplyBeacon()
{
    // The text is read, applied to the modem and saved along with the other controls, so there is
    // no separate path for it.
    CollectSettingsFromControls();
    AppendLogLine(QStringLiteral("Updated FreeDV TX Beacon / EOO text."));
}

void TModesFreeDvController::ClearRxLog()
{
    // Storage is emptied first. If that throws, the box still shows the entries, which matches
    // what may still be stored.
    if (FDeps.FreeDvStorage)
        FDeps.FreeDvStorage->ClearRxLogEntries();
    if (FCtrl.MemoRxLog)
        FCtrl.MemoRxLog->clear();
}

// Puts the last decode into the callsign field even if something is there, because the operator
// asked for it; HandleDecodedCallsign fills just an empty field.
void TModesFreeDvController::StageLastDecodedCall()
{
    if (!FHasDecodedCall) {
        SetQsoStatus(QStringLiteral("No decoded FreeDV callsign yet"));
        return;
    }
    if (FCtrl.EdtQsoCall)
        FCtrl.EdtQsoCall->setText(FLastDecodedCallsign);
    HandleQsoLookupClick();
    SetQsoStatus(QStringLiteral("Staged %1 (%2 dB)").arg(FLastDecodedCallsign, Tab::SignedOneDecimal(FLastDecodedSnrDb)));
}

void TModesFreeDvController::HandleQsoLookupClick()
{
    // Looks up the callsign in the card and fills the remaining blanks when the answer comes. It
    // returns before the answer, and the field is put in capitals even if it turns out to be
    // empty.
    if (!FDeps.LookupService || !FCtrl.EdtQsoCall)
        return;
    const QString call = Trimmed(FCtrl.EdtQsoCall).toUpper();
    FCtrl.EdtQsoCall->setText(call);
    if (call.isEmpty())
        return;
    // Numbers the requests so that a late answer can be recognised. If request 1 is still open
    // when request 2 starts, the counter is 2 and answer 1 is discarded instead of filling the
    // card with the wrong station.
    const int seq = ++FQsoLookupSeq;
    FDeps.LookupService->LookupAsync(
        call, false, this,
        [this, seq, call](const Model::Callsign::TCallsignRecord& ARec) {
            Guarded("lookup answer", [&] {
                if (seq != FQsoLookupSeq)
                    return;
                // Writes to a field just when it is empty and there is something to write, so what
                // the operator typed, or a grid staged from the reporter, wins over the lookup.
                const auto fill = [](QLineEdit* E, const QString& V) {
                    if (E && E->text().trimmed().isEmpty() && !V.isEmpty())
                        View::ConfigWidgets::SetTextFromStart(E, V);
                };
                fill(FCtrl.EdtQsoName, ARec.Name.trimmed());
                fill(FCtrl.EdtQsoQth, ARec.AddressLine2.trimmed());
                fill(FCtrl.EdtQsoGrid, ARec.GridSquare.trimmed().toUpper());
                // Kept in a member because the card has no field for it; BuildQuickLogContact puts
                // it in the record.
                FQsoCountry = ARec.Country.trimmed();
                SetQsoStatus(QStringLiteral("Resolved ") + call);
            });
        },
        [this, seq, call](const QString& AError) {
            Guarded("lookup error", [&] {
                // An error for an overtaken request is as outdated as its answer, so the same
                // number test applies. A blank error text is not shown.
                if (seq == FQsoLookupSeq && !AError.isEmpty())
                    SetQsoStatus(QStringLiteral("Lookup: ") + call);
            });
        },
        {});
}

// An empty text selects the default line, which is built from the rig frequency, the lock policy
// and the rig mode. That is why callers use it without text after one of these has changed.
void TModesFreeDvController::SetQsoStatus(const QString& AText)
{
    if (!FCtrl.LblQsoStatus)
        return;
    FCtrl.LblQsoStatus->setText(AText.isEmpty() ? Tab::DefaultQsoStatus(FRig.FreqKHz, FSettings.RigLockPolicy, FRig.Mode)
                                                : AText);
    // The line is narrow at the console's sizes: the whole text on hover.
    FCtrl.LblQsoStatus->setToolTip(FCtrl.LblQsoStatus->text());
}

// ---------------------------------------------------------------- states, theme, layout

void TModesFreeDvController::RefreshControlStates()
{
    // Sets caption and colours of the four buttons that change with the state. It reads the
    // telemetry copy as well as the modem, so callers that have just acted on the modem call
    // CopyTelemetry first.
    const TThemePalette P = GetThemePalette(FIsDark);
    // Either source is enough, so data supplied through FeedSpectrumRowForDisplay also shows the
    // tab as running.
    const bool active = FModem->IsModemRunning() || FTelemetry.ModemRunning;
    // The modem's own state, not the last telemetry: a row taken just before
    // the key went down may arrive after it.
    const bool tx = active && FModem->IsTransmitting();
    const bool keyer = active && FTelemetry.VoiceKeyerActive;
    // The caption is set before the style because StyleButton fits the font to it: "DROP PTT
    // (Space)" may need a smaller one than "PTT TX (Space)".
    const auto state = [&](QPushButton* B, bool AOn, const char* AOnText, TButtonKind AOnKind, const char* AOffText,
                           TButtonKind AOffKind) {
        if (!B)
            return;
        B->setText(QString::fromLatin1(AOn ? AOnText : AOffText));
        StyleButton(B, P, AOn ? AOnKind : AOffKind);
    };
    state(FCtrl.BtnStartStop, active, "Stop Modem", TButtonKind::Danger, "Start Modem", TButtonKind::Primary);
    state(FCtrl.BtnPtt, tx, "DROP PTT (Space)", TButtonKind::Danger, "PTT TX (Space)", TButtonKind::Primary);
    state(FCtrl.BtnVoiceKeyer, keyer, "Stop Keyer", TButtonKind::Danger, "CQ Voice Keyer", TButtonKind::Secondary);
    // IsRunning covers a connection still being set up, so the button already offers to give it
    // up; the flag covers a snapshot shown without a live service.
    state(FCtrl.BtnRepConnect, FReporter->IsRunning() || FReporterConnected, "Disconnect", TButtonKind::Secondary,
          "Connect", TButtonKind::Primary);
    if (FCtrl.LblRepStatus) {
        FCtrl.LblRepStatus->setText(FReporterStatusText);
        FCtrl.LblRepStatus->setToolTip(FReporterStatusText);
    }
}

// The flag is stored first, because StyleControls and RefreshControlStates both read the palette
// through it.
void TModesFreeDvController::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    StyleControls();
    RefreshControlStates();
    FDisplays.ApplyTheme(AIsDark);
    FGrid.ApplyTheme(AIsDark);
}

void TModesFreeDvController::StyleControls()
{
    // Colours the controls whose look does not depend on the running state. The four changing
    // buttons are missing from the lists below because RefreshControlStates styles them, so the
    // two belong together after a theme change.
    const TThemePalette P = GetThemePalette(FIsDark);
    for (View::TShapePanel* card :
         {FCtrl.RecToolbar, FCtrl.PnlTuningDeck, FCtrl.PnlConsoleCard, FCtrl.PnlReporterCard, FCtrl.RecQuickLog})
        if (card)
            card->SetColors(ToQColor(P.CardBackground), ToQColor(P.CardBorder));
    for (View::TShapePanel* strip : {FCtrl.RecRxHdr, FCtrl.RecTxDeck, FCtrl.RecRepHdr, FCtrl.RecRepFooter})
        if (strip)
            strip->SetColors(ToQColor(P.SubtleSurface), ToQColor(P.DividerLine));
    for (QComboBox* c : {FCtrl.CmbMode, FCtrl.CmbPath, FCtrl.CmbRxIn, FCtrl.CmbTxOut, FCtrl.CmbRigLock, FCtrl.CmbSpkOut,
                         FCtrl.CmbMicIn, FCtrl.CmbPttMethod, FCtrl.CmbComPort, FCtrl.CmbSquelchDb, FCtrl.CmbMicGain,
                         FCtrl.CmbTxDrive, FCtrl.CmbCallFreq, FCtrl.CmbVkDelay, FCtrl.CmbRepRole, FCtrl.CmbRepBand})
        if (c)
            Theme::Manager::ApplyModernComboStyle(c, FIsDark);
    for (QLineEdit* e : {FCtrl.EdtBeaconText, FCtrl.EdtRepSearch, FCtrl.EdtRepMsg, FCtrl.EdtQsoCall, FCtrl.EdtQsoRstS,
                         FCtrl.EdtQsoRstR, FCtrl.EdtQsoName, FCtrl.EdtQsoQth, FCtrl.EdtQsoGrid, FCtrl.EdtQsoNotes})
        if (e)
            Theme::Manager::ApplyModernEditStyle(e, FIsDark, 11.2, e == FCtrl.EdtQsoCall);
    if (FCtrl.MemoRxLog) {
        Theme::Manager::ApplyModernMemoStyle(FCtrl.MemoRxLog, FIsDark, 12);
        // Set after the memo style, so that the fixed-width font is the one that remains.
        FCtrl.MemoRxLog->setFont(Theme::Manager::MonoFont(12));
    }
    for (QLabel* l : {FCtrl.LblMode, FCtrl.LblRxIn, FCtrl.LblTxOut, FCtrl.LblRigLock, FCtrl.LblSpkOut, FCtrl.LblMicIn,
                      FCtrl.LblPtt, FCtrl.LblGains, FCtrl.LblBeacon})
        StyleLabel(l, P.SecondaryText, 10.2, true);
    StyleLabel(FCtrl.LblVkFile, P.SecondaryText, 10, false);
    StyleLabel(FCtrl.LblRepStatus, P.SecondaryText, 10, true);
    StyleLabel(FCtrl.LblQsoStatus, P.SecondaryText, 10, true);
    StyleLabel(FCtrl.LblRxTitle, P.AccentText, 11, true);
    StyleLabel(FCtrl.LblRepTitle, P.AccentText, 11, true);
    StyleLabel(FCtrl.LblQsoHdr, P.AccentText, 10.8, true);
    for (QCheckBox* c : {FCtrl.ChkSquelch, FCtrl.ChkUdpLog, FCtrl.ChkVox, FCtrl.ChkQsoIncSnr})
        StyleLabel(c, P.PrimaryText, 10.5, false);
    for (QPushButton* b : {FCtrl.BtnCallQsy, FCtrl.BtnRepQsy, FCtrl.BtnLogQso})
        StyleButton(b, P, TButtonKind::Primary);
    for (QPushButton* b : {FCtrl.BtnScanAudio, FCtrl.BtnReSync, FCtrl.BtnPickWav, FCtrl.BtnApplyBeacon,
                           FCtrl.BtnStageLastCall, FCtrl.BtnClearRxLog, FCtrl.BtnRepMsgSet, FCtrl.BtnRepReqQsy,
                           FCtrl.BtnRepToLog, FCtrl.BtnQsoLookup, FCtrl.BtnQsoClear})
        StyleButton(b, P, TButtonKind::Secondary);
    if (FCtrl.SplitterRight) {
        FCtrl.SplitterRight->setStyleSheet(
            QStringLiteral("QFrame { background-color: %1; border: none; }").arg(ColorToHtmlHex(P.WindowBackground)));
        FCtrl.SplitterRight->update();
    }
}

// Works out the geometry from the page size: toolbar, deck, split area and quick-log from top to
// bottom, then the contents of each card. Outer cards come first because the inner formulas read
// their new widths. It runs for a page resize, a splitter drag and a loaded panel width.
void TModesFreeDvController::ApplyResponsiveLayout()
{
    QWidget* tab = FCtrl.RecToolbar ? FCtrl.RecToolbar->parentWidget() : nullptr;
    if (!tab)
        return;
    const int W = tab->width(), H = tab->height();
    // A page 1200 wide gives 1184 inside the two 8 pixel margins. The toolbar takes rows 8 to 96
    // and the deck starts at 102.
    const int inner = std::max(0, W - 2 * KMargin);
    Place(FCtrl.RecToolbar, KMargin, KMargin, inner, KToolbarHeight);
    int y = KMargin + KToolbarHeight + KGap;
    Place(FCtrl.PnlTuningDeck, KMargin, y, inner, KDeckHeight);
    const int sw = std::min(KStatsWidth, inner / 2);
    // With an inner width of 1184 and 330 for the stats, the canvas gets 836 and ends at 842. The
    // stats panel starts at 848, so the gap is 6, the same as at the edges.
    Place(FCtrl.PnlSpectrumCanvas, 6, 6, inner - sw - 18, KDeckHeight - 12);
    Place(FCtrl.PnlStatsCard, inner - sw - 6, 6, sw, KDeckHeight - 12);
    y += KDeckHeight + KGap;
    // On a page 800 high the quick-log starts at 742 and the split area, from 258, is 478 high. At
    // 400 high, 258 + 120 = 378 wins over 342, so the split area keeps 114 pixels and the
    // quick-log runs past the lower edge.
    const int quickTop = std::max(y + 120, H - KMargin - KQuickLogHeight);
    Place(FCtrl.LytMainSplit, KMargin, y, inner, quickTop - KGap - y);
    Place(FCtrl.RecQuickLog, KMargin, quickTop, inner, KQuickLogHeight);

    const int splitH = FCtrl.LytMainSplit ? FCtrl.LytMainSplit->height() : 0;
    // The reporter gets its wanted width as far as the console keeps 420. Inside 1184 a wish of
    // 480 fits and the console has 698; inside 600 just 174 is left for it. The inner max keeps
    // the upper limit from falling below 0, which std::clamp requires. FReporterWidth itself is
    // unchanged, so the wish returns when the page grows.
    const int repW = std::clamp(FReporterWidth, 0, std::max(0, inner - KSplitterWidth - KMinConsoleWidth));
    const int consoleW = std::max(0, inner - repW - KSplitterWidth);
    Place(FCtrl.PnlConsoleCard, 0, 0, consoleW, splitH);
    Place(FCtrl.SplitterRight, consoleW, 0, KSplitterWidth, splitH);
    // Takes the whole remainder, so the three parts add up to the inner width exactly.
    Place(FCtrl.PnlReporterCard, consoleW + KSplitterWidth, 0, inner - consoleW - KSplitterWidth, splitH);

    const Tab::TToolbarLayout tl = Tab::ToolbarLayout(FCtrl.RecToolbar->width());
    Place(FCtrl.BtnStartStop, tl.StartStop);
    Place(FCtrl.LblMode, tl.LblMode);
    Place(FCtrl.CmbMode, tl.Mode);
    Place(FCtrl.CmbPath, tl.Path);
    Place(FCtrl.LblRxIn, tl.LblRxIn);
    Place(FCtrl.CmbRxIn, tl.RxIn);
    Place(FCtrl.LblTxOut, tl.LblTxOut);
    Place(FCtrl.CmbTxOut, tl.TxOut);
    Place(FCtrl.BtnScanAudio, tl.ScanAudio);
    Place(FCtrl.LblRigLock, tl.LblRigLock);
    Place(FCtrl.CmbRigLock, tl.RigLock);
    Place(FCtrl.LblSpkOut, tl.LblSpkOut);
    Place(FCtrl.CmbSpkOut, tl.SpkOut);
    Place(FCtrl.LblMicIn, tl.LblMicIn);
    Place(FCtrl.CmbMicIn, tl.MicIn);
    Place(FCtrl.LblPtt, tl.LblPtt);
    Place(FCtrl.CmbPttMethod, tl.PttMethod);
    Place(FCtrl.CmbComPort, tl.ComPort);
    Place(FCtrl.ChkSquelch, tl.Squelch);
    Place(FCtrl.CmbSquelchDb, tl.SquelchDb);
    Place(FCtrl.LblGains, tl.LblGains);
    Place(FCtrl.CmbMicGain, tl.MicGain);
    Place(FCtrl.CmbTxDrive, tl.TxDrive);
    Place(FCtrl.ChkUdpLog, tl.UdpLog);

    // The controls inside a card are placed relative to it, so the formulas need its width and not
    // its position.
    if (FCtrl.PnlSpectrumCanvas) {
        const Tab::TCanvasLayout cl = Tab::CanvasLayout(FCtrl.PnlSpectrumCanvas->width());
        Place(FCtrl.CmbCallFreq, cl.CallFreq);
        Place(FCtrl.BtnCallQsy, cl.CallQsy);
    }
    if (FCtrl.PnlStatsCard)
        Place(FCtrl.BtnReSync, Tab::ReSyncRect(FCtrl.PnlStatsCard->width()));

    if (FCtrl.PnlConsoleCard) {
        const int cw = FCtrl.PnlConsoleCard->width(), ch = FCtrl.PnlConsoleCard->height();
        Place(FCtrl.RecRxHdr, 1, 1, cw - 2, KRxHdrHeight);
        const Tab::TConsoleHeaderLayout hl = Tab::ConsoleHeaderLayout(cw - 2);
        Place(FCtrl.LblRxTitle, hl.RxTitle);
        Place(FCtrl.BtnStageLastCall, hl.StageLastCall);
        Place(FCtrl.BtnClearRxLog, hl.ClearRxLog);
        // The deck sits one pixel above the card's lower border. In a card 478 high it starts at
        // 397; the log box runs from 43 to 391, which leaves 6 pixels above and below it.
        const int deckTop = ch - 1 - KTxDeckHeight;
        Place(FCtrl.MemoRxLog, 8, KRxHdrHeight + 7, cw - 16, deckTop - KRxHdrHeight - 13);
        Place(FCtrl.RecTxDeck, 1, deckTop, cw - 2, KTxDeckHeight);
        const Tab::TTxDeckLayout dl = Tab::TxDeckLayout(cw - 2);
        Place(FCtrl.BtnPtt, dl.Ptt);
        Place(FCtrl.ChkVox, dl.Vox);
        Place(FCtrl.BtnVoiceKeyer, dl.VoiceKeyer);
        Place(FCtrl.BtnPickWav, dl.PickWav);
        Place(FCtrl.CmbVkDelay, dl.VkDelay);
        Place(FCtrl.LblVkFile, dl.VkFile);
        Place(FCtrl.LblBeacon, dl.LblBeacon);
        Place(FCtrl.EdtBeaconText, dl.BeaconText);
        Place(FCtrl.BtnApplyBeacon, dl.ApplyBeacon);
    }
    if (FCtrl.PnlReporterCard) {
        const int rw = FCtrl.PnlReporterCard->width(), rh = FCtrl.PnlReporterCard->height();
        Place(FCtrl.RecRepHdr, 1, 1, rw - 2, KRepHdrHeight);
        const Tab::TRepHeaderLayout hl = Tab::RepHeaderLayout(rw - 2);
        Place(FCtrl.LblRepTitle, hl.Title);
        Place(FCtrl.CmbRepRole, hl.Role);
        Place(FCtrl.BtnRepConnect, hl.Connect);
        Place(FCtrl.CmbRepBand, hl.Band);
        Place(FCtrl.EdtRepSearch, hl.Search);
        Place(FCtrl.EdtRepMsg, hl.Msg);
        Place(FCtrl.BtnRepMsgSet, hl.MsgSet);
        // In a card 478 high the grid starts at 77 and is 356 high, ending at 433; the footer
        // starts at 437. The 4 pixel gaps match the one below the header.
        Place(FCtrl.GridReporter, 6, KRepHdrHeight + 5, rw - 12, rh - KRepHdrHeight - KRepFooterHeight - 10);
        Place(FCtrl.RecRepFooter, 1, rh - 1 - KRepFooterHeight, rw - 2, KRepFooterHeight);
        const Tab::TRepFooterLayout fl = Tab::RepFooterLayout(rw - 2);
        Place(FCtrl.BtnRepQsy, fl.Qsy);
        Place(FCtrl.BtnRepReqQsy, fl.ReqQsy);
        Place(FCtrl.BtnRepToLog, fl.ToLog);
        Place(FCtrl.LblRepStatus, fl.Status);
        // The columns are set after the grid has its new width, which they have to share.
        FGrid.LayoutColumns();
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
        Place(FCtrl.ChkQsoIncSnr, ql.IncSnr);
        Place(FCtrl.BtnLogQso, ql.LogQso);
        Place(FCtrl.BtnQsoClear, ql.Clear);
        Place(FCtrl.LblQsoStatus, ql.Status);
    }
    // Captions are fitted last, because the right font size depends on the widths just given. The
    // list has to name each button of the tab; one left out keeps the font of its former width.
    for (QPushButton* b :
         {FCtrl.BtnStartStop, FCtrl.BtnScanAudio, FCtrl.BtnCallQsy, FCtrl.BtnReSync, FCtrl.BtnStageLastCall,
          FCtrl.BtnClearRxLog, FCtrl.BtnPtt, FCtrl.BtnVoiceKeyer, FCtrl.BtnPickWav, FCtrl.BtnApplyBeacon,
          FCtrl.BtnRepConnect, FCtrl.BtnRepMsgSet, FCtrl.BtnRepQsy, FCtrl.BtnRepReqQsy, FCtrl.BtnRepToLog,
          FCtrl.BtnQsoLookup, FCtrl.BtnLogQso, FCtrl.BtnQsoClear})
        FitButton(b);
}

// Returns a function that builds the widgets and their controller for a given page. The options
// are kept inside it and not moved out, so the same factory can be called more than once.
TFreeDvControllerFactory FreeDvControllerFactory(TFreeDvControllerOptions AOptions)
{
    return [options = std::move(AOptions)](const TModesTabHost& AHost, const TModesDependencies& ADeps,
                                           TModemControllerEvents AEvents) -> std::unique_ptr<IModesFreeDvController> {
        return TabParts::MakeOwning<TModesFreeDvController>(BuildFreeDvControls(AHost), ADeps, std::move(AEvents),
                                                            options);
    };
}

} // namespace View::Modes
