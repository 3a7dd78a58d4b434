/*
 * Builds the widgets of the CW tab and runs the controller that joins them to the modem, rig
 * service, storage and six tab parts. The parts do not hold one another: each has a Links struct
 * of callbacks that the controller fills, so a click in one part travels through the controller to
 * the modem, the rig or another part. Modem events come back as text, spectrum rows and telemetry;
 * the last telemetry is kept in FTelemetry and the rig state in FRig, and the parts read both
 * through their links. Links must be set before modem events are wired, and on destruction the
 * modem is stopped and dropped before any card is freed.
 */
#include "View.ModesCW.h"

#include "Model.Numbers.h"
#include "Platform.Contained.h"
#include "Service.CWModem.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"
#include "Storage.CwConversations.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ModesCW.Kit.h"
#include "View.ShapePanel.h"
#include "View.ToolWindow.h"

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

using namespace CwKit;

// ---- the paint panel

TCwPaintPanel::TCwPaintPanel(const QString& AName, QWidget* AParent) : QWidget(AParent)
{
    setObjectName(AName);
    // Without tracking, Qt delivers move events only while a button is held, so OnMouseMove sees
    // drags and not plain hovering.
    setMouseTracking(false);
}

// Draws through OnPaint, which gets the antialiased painter and the panel's own rectangle with its
// origin at 0,0. With no callback set, no painter is opened and the panel stays as Qt cleared it.
void TCwPaintPanel::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    Platform::RunContained(lcModesCw, "painting", [&] { OnPaint(p, QRectF(rect())); });
}

// The three mouse handlers do not call the QWidget base. Qt hands mouse events over as accepted,
// so a press here does not travel on to the parent card unless the callback ignores the event, and
// this holds even when no callback is set.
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

namespace {

View::TShapePanel* NewPanel(const char* AField, TShape AShape, QWidget* AParent)
{
    // CwName joins the prefix and the field into the object name; the sibling helpers differ in
    // the prefix, so a panel and a label may share a field such as "Pitch".
    return new View::TShapePanel(CwName("rec", AField), AShape, AParent);
}

QLabel* NewLabel(const char* AField, const char* AText, QWidget* AParent)
{
    auto* l = new QLabel(QString::fromUtf8(AText), AParent);
    l->setObjectName(CwName("lbl", AField));
    // Plain text keeps Qt from guessing that a caption containing angle brackets is rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* NewButton(const char* AField, const char* AText, QWidget* AParent)
{
    return View::ToolWindow::NewButton(AParent, CwName("btn", AField), QString::fromUtf8(AText));
}

QComboBox* NewCombo(const char* AField, QWidget* AParent)
{
    return TabParts::NewCombo(CwName("cmb", AField), AParent);
}

QCheckBox* NewCheck(const char* AField, const char* AText, QWidget* AParent)
{
    return TabParts::NewCheck(CwName("chk", AField), AText, AParent);
}

QLineEdit* NewEdit(const char* AField, const char* APrompt, QWidget* AParent)
{
    return TabParts::NewEdit(CwName("edt", AField), APrompt, AParent);
}

// The toolbar and the tuning deck.
void BuildCwToolbar(TModesCwControls& c, QWidget* tab)
{
    c.RecToolbar = NewPanel("Toolbar", TShape::Card, tab);
    // Everything down to the tone volume list is a child of the toolbar card, so it moves and is
    // destroyed with it. Qt's default tab order follows creation order, so reordering these lines
    // changes how the Tab key walks the bar.
    QWidget* t = c.RecToolbar;
    c.BtnDecodeToggle = NewButton("DecodeToggle", "Start Decoder", t);
    c.LblInDev = NewLabel("InDev", "Input", t);
    c.CmbInDev = NewCombo("InDev", t);
    c.BtnRescanAudio = NewButton("RescanAudio", "Scan", t);
    c.LblPitch = NewLabel("Pitch", "Pitch", t);
    c.CmbPitch = NewCombo("Pitch", t);
    c.LblFilter = NewLabel("Filter", "BW", t);
    c.CmbFilter = NewCombo("Filter", t);
    c.ChkAfc = NewCheck("Afc", "AFC", t);
    c.BtnZeroBeat = NewButton("ZeroBeat", "Zero-Beat Rig", t);
    c.ChkAutoWpm = NewCheck("AutoWpm", "Auto WPM", t);
    c.CmbRxWpm = NewCombo("RxWpm", t);
    c.LblLevelMode = NewLabel("LevelMode", "Level", t);
    c.CmbLevelMode = NewCombo("LevelMode", t);
    c.LblThresh = NewLabel("Thresh", "Thr", t);
    c.CmbThresh = NewCombo("Thresh", t);
    c.LblGain = NewLabel("Gain", "Gain", t);
    c.CmbGain = NewCombo("Gain", t);
    c.LblTxMode = NewLabel("TxMode", "Key", t);
    c.CmbTxMethod = NewCombo("TxMethod", t);
    c.CmbOutDev = NewCombo("OutDev", t);
    c.CmbSerialPort = NewCombo("SerialPort", t);
    c.CmbSerialLine = NewCombo("SerialLine", t);
    c.LblTxWpm = NewLabel("TxWpm", "TX", t);
    c.CmbTxWpm = NewCombo("TxWpm", t);
    c.BtnSyncWpm = NewButton("SyncWpm", "=RX", t);
    c.LblVol = NewLabel("Vol", "Tone", t);
    c.CmbToneVol = NewCombo("ToneVol", t);

    // The deck takes the "pnl" prefix, which NewPanel does not give, so it is built directly. Both
    // canvases are its children and are therefore placed in deck coordinates.
    c.PnlTuningDeck = new View::TShapePanel(CwName("pnl", "TuningDeck"), TShape::Card, tab);
    c.PnlSpectrumCanvas = new TCwPaintPanel(CwName("pnl", "SpectrumCanvas"), c.PnlTuningDeck);
    c.PnlQualityCard = new TCwPaintPanel(CwName("pnl", "QualityCard"), c.PnlTuningDeck);
}

// The console card: transcript, macros and the compose bar.
void BuildCwConsole(TModesCwControls& c)
{
    // LytMainSplit must exist already, since it becomes the parent here; BuildCwControls creates
    // it just before this call.
    c.PnlConsoleCard = new View::TShapePanel(CwName("pnl", "ConsoleCard"), TShape::Card, c.LytMainSplit);
    QWidget* cc = c.PnlConsoleCard;
    c.RecTranscriptHdr = NewPanel("TranscriptHdr", TShape::Bar, cc);
    c.LblTranscriptTitle = NewLabel("TranscriptTitle", "LIVE CW TRANSCRIPT", c.RecTranscriptHdr);
    c.BtnCaptureToLog = NewButton("CaptureToLog", "Capture RX -> QSO", c.RecTranscriptHdr);
    c.BtnSaveConv = NewButton("SaveConv", "Save Conversation", c.RecTranscriptHdr);
    c.BtnNewSession = NewButton("NewSession", "Clear / New", c.RecTranscriptHdr);
    c.MemoTranscript = new QPlainTextEdit(cc);
    c.MemoTranscript->setObjectName(CwName("memo", "Transcript"));
    c.RecMacroEditor = NewPanel("MacroEditor", TShape::Bar, cc);
    c.CmbMacroSlot = NewCombo("MacroSlot", c.RecMacroEditor);
    c.EdtMacroTitle = NewEdit("MacroTitle", "Label", c.RecMacroEditor);
    c.EdtMacroBody = NewEdit("MacroBody", "Macro template (<MYCALL> <CALL> <RST> <SK>...)", c.RecMacroEditor);
    c.BtnMacroSaveSlot = NewButton("MacroSaveSlot", "Save Macro", c.RecMacroEditor);
    c.BtnMacroResetDefaults = NewButton("MacroResetDefaults", "Defaults", c.RecMacroEditor);
    // The editor row starts hidden. ApplyResponsiveLayout reserves height for it only while the
    // macro part reports the editor as shown.
    c.RecMacroEditor->hide();
    c.RecMacroBar = NewPanel("MacroBar", TShape::Bar, cc);
    static const char* const macroCaptions[] = {"M1 CQ", "M2 ANS", "M3 RST", "M4 INFO",
                                                "M5 AGN?", "M6 QRZ?", "M7 TU 73", "M8 5NN TU"};
    // Names count from 1, while the tag and the array index count from 0: i = 0 gives btnCwMacro1,
    // caption "M1 CQ", tag 0 and BtnMacro[0]. The bound of 8 must match the caption list and the
    // BtnMacro array.
    for (int i = 0; i < 8; ++i) {
        // These captions are starting values; the Applied link has the macro part refresh them
        // from the settings.
        QPushButton* b = View::ToolWindow::NewButton(c.RecMacroBar, QStringLiteral("btnCwMacro%1").arg(i + 1),
                                                     QString::fromLatin1(macroCaptions[i]));
        b->setProperty("tag", i);
        c.BtnMacro[std::size_t(i)] = b;
    }
    c.ChkMacroSendNow = NewCheck("MacroSendNow", "Immediate", c.RecMacroBar);
    c.BtnEditMacros = NewButton("EditMacros", "Edit Macros", c.RecMacroBar);
    c.RecComposeBar = NewPanel("ComposeBar", TShape::Bar, cc);
    c.LblComposeTitle = NewLabel("ComposeTitle", "CW ENCODER", c.RecComposeBar);
    c.CmbSendMode = NewCombo("SendMode", c.RecComposeBar);
    c.CmbWeight = NewCombo("Weight", c.RecComposeBar);
    c.CmbFarnsworth = NewCombo("Farnsworth", c.RecComposeBar);
    c.LblTxQueueStatus = NewLabel("TxQueueStatus", "TX Ready (20 WPM)", c.RecComposeBar);
    c.LblTxQueueStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.EdtCompose = NewEdit(
        "Compose", "Type a full CW sentence or prosigns (<AR> <SK> <BT> <KN>), then press Enter or Send Line...",
        c.RecComposeBar);
    c.BtnSendLine = NewButton("SendLine", "Send Line", c.RecComposeBar);
    c.BtnAbortTx = NewButton("AbortTx", "Abort (Esc)", c.RecComposeBar);
}

// The history card beside the console, past the page's splitter.
void BuildCwHistory(TModesCwControls& c, QWidget* ASplitter)
{
    // The splitter comes from the page and is not created here; it is adopted into the same parent
    // as the two cards, so LayoutCards can place all three in one coordinate system.
    c.SplitterRight = TabParts::AdoptSplitter(ASplitter, c.LytMainSplit);
    c.PnlHistoryCard = new View::TShapePanel(CwName("pnl", "HistoryCard"), TShape::Card, c.LytMainSplit);
    QWidget* hc = c.PnlHistoryCard;
    c.RecHistHdr = NewPanel("HistHdr", TShape::Bar, hc);
    c.LblHistTitle = NewLabel("HistTitle", "SAVED CONVERSATIONS (0)", c.RecHistHdr);
    c.EdtHistSearch = NewEdit("HistSearch", "Search callsign, band, transcript...", c.RecHistHdr);
    c.GridConversations = new QTableWidget(hc);
    c.GridConversations->setObjectName(CwName("grid", "Conversations"));
    c.RecHistFooter = NewPanel("HistFooter", TShape::Bar, hc);
    c.BtnHistLoad = NewButton("HistLoad", "Load", c.RecHistFooter);
    c.BtnHistExport = NewButton("HistExport", "Export .txt", c.RecHistFooter);
    c.BtnHistDelete = NewButton("HistDelete", "Delete", c.RecHistFooter);
}

void BuildCwQuickLog(TModesCwControls& c, QWidget* tab)
{
    c.RecQuickLog = NewPanel("QuickLog", TShape::Card, tab);
    QWidget* q = c.RecQuickLog;
    c.LblQsoHdr = NewLabel("QsoHdr", "QUICK-LOG", q);
    c.EdtQsoCall = NewEdit("QsoCall", "Callsign", q);
    c.BtnQsoLookup = NewButton("QsoLookup", "Lookup", q);
    c.EdtQsoRstS = NewEdit("QsoRstS", "RST S", q);
    // Both reports start at 599; the controller's constructor calls ResetReports on the quick-log
    // part afterwards.
    c.EdtQsoRstS->setText(QStringLiteral("599"));
    c.EdtQsoRstR = NewEdit("QsoRstR", "RST R", q);
    c.EdtQsoRstR->setText(QStringLiteral("599"));
    c.EdtQsoName = NewEdit("QsoName", "Name", q);
    c.EdtQsoQth = NewEdit("QsoQth", "QTH", q);
    c.EdtQsoGrid = NewEdit("QsoGrid", "Grid", q);
    c.EdtQsoNotes = NewEdit("QsoNotes", "Notes / Park / Summit", q);
    c.ChkAttachTranscript = NewCheck("AttachTranscript", "Note Text", q);
    c.BtnLogQso = NewButton("LogQso", "Log QSO", q);
    c.BtnQsoClear = NewButton("QsoClear", "Clear", q);
    // Status texts carry calls and file names of any length: ended in "…" rather than cut.
    c.LblQsoStatus = new View::TElidedLabel(q);
    c.LblQsoStatus->setObjectName(CwName("lbl", "QsoStatus"));
    c.LblQsoStatus->setTextFormat(Qt::PlainText);
    c.LblQsoStatus->setText(QStringLiteral("CW Log Ready"));
}

} // namespace

TModesCwControls BuildCwControls(const TModesTabHost& AHost)
{
    // Without a tab the struct goes back with nothing built, which is why the controller tests
    // control pointers before many of its uses.
    TModesCwControls c;
    QWidget* tab = AHost.Tab;
    if (!tab)
        return c;
    BuildCwToolbar(c, tab);
    // The split container has to come before the console and history builders, which both use it
    // as parent.
    c.LytMainSplit = new QWidget(tab);
    c.LytMainSplit->setObjectName(CwName("lyt", "MainSplit"));
    BuildCwConsole(c);
    BuildCwHistory(c, AHost.Splitter);
    BuildCwQuickLog(c, tab);
    return c;
}

// ---- the controller

template <class F> void TModesCwController::Guarded(const char* AWhat, F&& AWork) noexcept
{
    // Guarded is noexcept, so an exception that got past Contained would end the program rather
    // than unwind into Qt's event loop or the modem. Work that may throw in a callback or in the
    // destructor goes through here.
    Contained(AWhat, std::forward<F>(AWork));
}

// Takes the given modem or makes a default one, then works in a fixed order: link the parts, hook
// up the modem, load and apply the settings, fill the lists, wire the controls, and last show the
// stored state. Moving a step up can make a part call a link that is still empty.
TModesCwController::TModesCwController(const TModesCwControls& AControls, const TModesDependencies& ADeps,
                                       TCwControllerEvents AEvents,
                                       std::unique_ptr<Service::CWModem::TCwModemService> AModem)
    : FCtrl(AControls), FDeps(ADeps), FEvents(std::move(AEvents)),
      FModem(AModem ? std::move(AModem) : std::make_unique<Service::CWModem::TCwModemService>()),
      FSettings(std::make_unique<TCwSettingsPart>(AControls)), FDisplay(std::make_unique<TCwDisplayPart>(AControls)),
      FTranscript(std::make_unique<TCwTranscriptPart>(AControls)), FMacros(std::make_unique<TCwMacroPart>(AControls)),
      FHistory(std::make_unique<TCwHistoryPart>(AControls)), FQuickLog(std::make_unique<TCwQuickLogPart>(AControls))
{
    // The parts are linked before the modem's events are wired: a setting applied
    // below reports telemetry at once on the main thread.
    LinkParts();
    LinkTextParts();
    Service::CWModem::TCwModemService& m = *FModem;
    // The false marks the text as received; the SendNow link passes true for text that is sent.
    m.OnDecodedText = [this](const QString& AText) { Guarded("decoded text", [&] { AppendTranscript(AText, false); }); };
    // Reports of sent tokens are dropped on purpose of display: macro text sent at once is already
    // written to the transcript by the SendNow link before it is queued.
    m.OnTxTokenSent = [](const QString&) {};
    m.OnSpectrumRow = [this](const std::vector<float>& ABins, const TCwSignalTelemetry& ATelemetry) {
        Guarded("spectrum row", [&] { HandleSpectrumRow(ABins, ATelemetry); });
    };
    m.OnTelemetry = [this](const TCwSignalTelemetry& ATelemetry) {
        Guarded("telemetry", [&] { HandleTelemetry(ATelemetry); });
    };
    // The rig hooks run on the keyer thread; the rig service takes them from any thread.
    Service::RigControl::TRigControlService* rig = FDeps.RigService;
    // These hooks hold a copy of the rig pointer and not the controller, so the keyer thread never
    // reads controller members through them. The rig service must therefore outlive the modem's
    // use of the hooks.
    m.OnSetRigPtt = [rig](bool ATransmit) {
        if (rig)
            rig->SetPtt(ATransmit);
    };
    // With no rig service the answer is false, which tells the modem that the chunk was not taken;
    // the shared serial line hook below answers the same way.
    m.OnSendCatCwChunk = [rig](const QString& AChunk, int AWpm) { return rig ? rig->SendCatCwChunk(AChunk, AWpm) : false; };
    m.OnAbortCatCw = [rig] {
        if (rig)
            rig->AbortCatCw();
    };
    m.OnSetSharedSerialLine = [rig](bool AUseDtr, bool AHigh) {
        return rig ? rig->SetSharedSerialLine(AUseDtr, AHigh) : false;
    };

    // Loading is guarded, so when storage is absent or fails the constructor goes on with the
    // settings the part already holds.
    if (FDeps.CwStorage)
        Guarded("loading the CW settings", [&] { FSettings->Load(FDeps.CwStorage->LoadSettings()); });
    m.ApplySettings(FSettings->Settings());
    // Takes a first snapshot so that the parts have telemetry to read before the next modem event.
    FTelemetry = m.GetTelemetry();
    // Stand-by rig state until the first UpdateRigTelemetry: not connected, 14060.0 kHz on 20m in
    // CW. Macros and saved conversations would use these values if no rig ever reported.
    FRig.Connected = false;
    FRig.FreqKHz = 14060.0;
    FRig.Band = QStringLiteral("20m");
    FRig.Mode = QStringLiteral("CW");
    FRig.PowerWatts.clear();

    FHistory->Setup(FIsDark);
    // Lists, macro slots and reports are filled before the Wire calls below, so the handlers
    // connected there do not take this filling for input from the operator.
    FSettings->FillLists();
    FMacros->FillSlots();
    FQuickLog->ResetReports();
    FSettings->Wire(this);
    FDisplay->Wire();
    FTranscript->Wire(this);
    FMacros->Wire(this);
    FHistory->Wire(this);
    FQuickLog->Wire(this);
    // The filter sits on the page that holds the toolbar, since the cards have no layout manager
    // and must be placed again by ApplyResponsiveLayout when the page changes.
    if (FCtrl.RecToolbar && FCtrl.RecToolbar->parentWidget())
        FCtrl.RecToolbar->parentWidget()->installEventFilter(this);
    if (FCtrl.SplitterRight) {
        // A drag is measured from the real width of the card and not from the wished width in
        // FHistoryWidth, which serves only when there is no card.
        FSplitter.CardWidth = [this] { return FCtrl.PnlHistoryCard ? FCtrl.PnlHistoryCard->width() : FHistoryWidth; };
        // The wished width is stored first because the layout reads it. If a drag asks for 900 and
        // the layout grants 600, FHistoryWidth ends at 600, and dragging back takes effect at once
        // instead of first using up the 300 surplus.
        FSplitter.Dragged = [this](int AWidth) {
            FHistoryWidth = AWidth;
            ApplyResponsiveLayout();
            // What the layout allowed, so the next drag step starts from it.
            FHistoryWidth = FCtrl.PnlHistoryCard ? FCtrl.PnlHistoryCard->width() : FHistoryWidth;
        };
        FCtrl.SplitterRight->installEventFilter(this);
    }
    FSettings->ApplyToControls();
    // Hands the station callsign to the modem's simulator; the member is also the way to pass on a
    // later change in the configuration.
    RefreshFromConfig();
    Guarded("listing the conversations", [&] { ReloadConversations(); });
    FTranscript->UpdateHeader();
    FQuickLog->SetStatus();
}

// Fills the callbacks of the settings, display and macro parts. They capture the controller and
// look up its members when called, so a part sees the current telemetry and settings and not those
// of link time. The parts must not call them after the controller is gone.
void TModesCwController::LinkParts()
{
    TCwSettingsPart::TLinks& s = FSettings->Links;
    s.Modem = [this]() -> Service::CWModem::TCwModemService& { return *FModem; };
    s.SerialPorts = [this] { return FDeps.RigService ? FDeps.RigService->GetAvailableComPorts() : QStringList(); };
    s.Save = [this](const TCwSettings& ASettings) {
        if (FDeps.CwStorage)
            FDeps.CwStorage->SaveSettings(ASettings);
    };
    // Committed settings can change which controls are shown and what the canvases draw, so both
    // are brought up to date.
    s.Committed = [this] {
        ApplyResponsiveLayout();
        FDisplay->Repaint();
    };
    s.Applied = [this] {
        FMacros->RefreshCaptions();
        FMacros->ShowInEditor(0);
    };
    // OnNeedAudio is looked up at each call because it is set only after construction; a request
    // made while the constructor runs does nothing.
    s.NeedAudio = [this] {
        if (OnNeedAudio)
            OnNeedAudio();
    };
    // The attach choice is held by the quick-log part but stored with the settings, so the
    // settings part reads and writes it through these two links. AttachToggled in LinkTextParts
    // closes the circle by committing when the operator changes it.
    s.AttachSnippet = [this] { return FQuickLog->AttachSnippet(); };
    s.SetAttachSnippet = [this](bool AOn) { FQuickLog->SetAttachSnippet(AOn); };
    s.DecodeToggled = [this] { ToggleDecoder(); };
    s.ZeroBeatClicked = [this] { ZeroBeat(); };
    s.SyncWpmClicked = [this] { SyncWpm(); };

    TCwDisplayPart::TLinks& d = FDisplay->Links;
    d.Settings = [this]() -> const TCwSettings& { return FSettings->Settings(); };
    d.Telemetry = [this]() -> const TCwSignalTelemetry& { return FTelemetry; };
    d.SpectrumClicked = [this](double AX, double AWidth, bool AShift) { SpectrumMouseDown(AX, AWidth, AShift); };
    d.ThresholdDragged = [this](double AX, double AWidth) { SetManualThresholdFromX(AX, AWidth); };

    TCwMacroPart::TLinks& m = FMacros->Links;
    // The macro part gets the settings to write to, unlike the display and transcript parts,
    // because its edits go into them; it then calls Save.
    m.Settings = [this]() -> TCwSettings& { return FSettings->Settings(); };
    m.Save = [this] { FSettings->Save(); };
    m.Context = [this] { return BuildMacroContext(); };
    // The text is entered and its line closed before it is queued, so the transcript shows it
    // ahead of anything that sending it sets off.
    m.SendNow = [this](const QString& AText) {
        FTranscript->Append(AText, true);
        FTranscript->CloseTxLine();
        Send(AText);
    };
    m.ToCompose = [this](const QString& AText) { FTranscript->AddToCompose(AText); };
    m.Relayout = [this] { ApplyResponsiveLayout(); };
}

// Fills the callbacks of the transcript, history and quick-log parts under the same rules as
// LinkParts.
void TModesCwController::LinkTextParts()
{
    TCwTranscriptPart::TLinks& t = FTranscript->Links;
    t.Settings = [this]() -> const TCwSettings& { return FSettings->Settings(); };
    t.Telemetry = [this]() -> const TCwSignalTelemetry& { return FTelemetry; };
    t.Rig = [this]() -> const TCwRigView& { return FRig; };
    t.ActiveConversationId = [this] { return FHistory->ActiveConversationId(); };
    t.MacroEditorShown = [this] { return FMacros->EditorShown(); };
    t.Send = [this](const QString& AText) { Send(AText); };
    t.Abort = [this] { FModem->AbortTx(); };
    t.CaptureClicked = [this] { FQuickLog->Capture(); };
    t.SaveClicked = [this] { SaveConversation(); };
    t.NewSessionClicked = [this] { NewSession(); };

    TCwHistoryPart::TLinks& h = FHistory->Links;
    h.Storage = [this] { return FDeps.CwStorage; };
    // Loading a conversation replaces the transcript and its start time, but callsign and notes
    // only where the record has them. A record without a callsign leaves the one now in the
    // quick-log standing.
    h.Loaded = [this](const Model::ModesCW::TCwConversationRecord& ARecord) {
        FTranscript->Restart(ARecord.TranscriptText, ARecord.StartedAtUTC);
        if (!ARecord.Callsign.isEmpty())
            FQuickLog->SetCallsign(ARecord.Callsign);
        if (!ARecord.Notes.isEmpty())
            FQuickLog->SetNotes(ARecord.Notes);
    };
    h.Status = [this](const QString& AText) { FQuickLog->SetStatus(AText); };
    h.ActiveChanged = [this] { FTranscript->UpdateHeader(); };
    // An empty path is returned when no picker has been set.
    h.PickExportPath = [this](QWidget* AParent, const QString& AName) {
        return PickExportPath ? PickExportPath(AParent, AName) : QString();
    };

    TCwQuickLogPart::TLinks& q = FQuickLog->Links;
    q.Lookup = [this] { return FDeps.LookupService; };
    q.CaptureText = [this] { return FTranscript->CaptureText(); };
    q.TranscriptText = [this] { return FTranscript->Text(); };
    // Uses BuildMacroContext so that the choice of callsign is made in one place. That method
    // calls FillMacroContext on the quick-log part, so FillMacroContext must not use this link, or
    // the two would call each other without end.
    q.MyCallsign = [this] { return BuildMacroContext().MyCallsign; };
    q.Rig = [this]() -> const TCwRigView& { return FRig; };
    // The contact is passed by reference, so the handler may change it. The return value is the
    // contact id, 0 when no handler is set, and the Logged link uses such an id to tie the
    // conversation to the contact.
    q.LogQso = [this](TContactRecord& AContact) -> std::int64_t {
        return FEvents.OnLogQso ? FEvents.OnLogQso(AContact) : 0;
    };
    q.Logged = [this](std::int64_t AContactId) { FHistory->LinkToContact(AContactId); };
    q.AttachToggled = [this] { FSettings->Commit(); };
}

TModesCwController::~TModesCwController()
{
    // Shutdown comes first, while callbacks, parts and controls are all still there, because it
    // reports the final telemetry to them.
    Guarded("stopping the CW modem", [&] { ShutdownModem(); });
    // Nothing of the modem reaches this controller from here on.
    TabParts::DropModem(FModem, &Service::CWModem::TCwModemService::OnDecodedText,
                        &Service::CWModem::TCwModemService::OnSpectrumRow,
                        &Service::CWModem::TCwModemService::OnTelemetry);
    // Freed only after the modem has been dropped, so no late event can draw on a dead card. The
    // console and history cards are not listed because they are children of LytMainSplit and go
    // with it.
    if (FOwnsControls)
        TabParts::FreeOwnedCards(this, {FCtrl.RecToolbar, FCtrl.PnlTuningDeck, FCtrl.LytMainSplit, FCtrl.RecQuickLog,
                                        FCtrl.SplitterRight});
}

// Page and splitter events go to the shared tab helper, which gets the drag state, the layout call
// and Guarded to run its work. True stops the event; otherwise the base class decides.
bool TModesCwController::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    return TabParts::FilterPageEvent(
               AWatched, AEvent, FCtrl.RecToolbar, FCtrl.SplitterRight, FSplitter, FIsDark,
               [this](const char* AWhat, const std::function<void()>& AWork) { Guarded(AWhat, AWork); },
               [this] { ApplyResponsiveLayout(); }) ||
           QObject::eventFilter(AWatched, AEvent);
}

// ---- decoder state

void TModesCwController::ToggleDecoder()
{
    // Asks the modem itself and not FTelemetry or the button, whose state may lag behind.
    if (FModem->IsDecoderActive()) {
        StopDecoder();
    } else {
        QString error;
        StartDecoder(error);
    }
}

// Makes sure audio is there, starts the modem and shows its state. AErrorMsg is emptied first, so
// text from an earlier attempt cannot remain after a success.
bool TModesCwController::StartDecoder(QString& AErrorMsg)
{
    AErrorMsg.clear();
    if (!FModem)
        return false;
    FSettings->EnsureAudio();
    const bool ok = FModem->StartDecoder(AErrorMsg);
    if (ok) {
        HandleTelemetry(FModem->GetTelemetry());
        // HandleTelemetry normally has reported the change already; ReportDecoderActive then sees
        // the same value and does nothing, so listeners hear of the start once.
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

// Closes the open sent line, aborts sending and stops decoding, then shows the resulting
// telemetry. The destructor relies on it, and a second call is harmless to listeners because an
// unchanged decoder state is not reported again.
void TModesCwController::ShutdownModem()
{
    FTranscript->CloseTxLine();
    if (FModem) {
        FModem->AbortTx();
        FModem->StopDecoder();
        HandleTelemetry(FModem->GetTelemetry());
    }
    // Stands outside the modem test, so listeners that were last told "active" still hear of the
    // end when there is no modem.
    ReportDecoderActive(false);
}

void TModesCwController::ReportDecoderActive(bool AActive)
{
    if (AActive == FLastReportedDecoderActive)
        return;
    // Stored before the event is raised, so a listener that calls back into the controller finds
    // the new state and does not cause a second report.
    FLastReportedDecoderActive = AActive;
    if (FEvents.OnDecoderActiveChanged)
        FEvents.OnDecoderActiveChanged(AActive);
}

// Takes over a telemetry copy, corrects its decoder flag from the modem, then updates the button
// and everything else that shows telemetry. The correction must come before ShowDecoderActive, or
// the button could flip on an old copy.
void TModesCwController::HandleTelemetry(const TCwSignalTelemetry& ATelemetry)
{
    FTelemetry = ATelemetry;
    KeepLiveDecoderState();
    FSettings->ShowDecoderActive(FTelemetry.DecoderActive, GetThemePalette(FIsDark));
    TelemetryShown();
}

// Common end of both telemetry paths. FTelemetry must be set before it runs, since the header and
// the canvases read it through their links.
void TModesCwController::TelemetryShown()
{
    FTranscript->UpdateHeader();
    FDisplay->Repaint();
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

// Each row updates FTelemetry, but the header, canvases and listeners follow only when the display
// part answers true to TakeRow. The decoder button is left alone here; HandleTelemetry takes care
// of it.
void TModesCwController::HandleSpectrumRow(const std::vector<float>& ABins, const TCwSignalTelemetry& ATelemetry)
{
    FTelemetry = ATelemetry;
    KeepLiveDecoderState();
    if (FDisplay->TakeRow(ABins))
        TelemetryShown();
}

void TModesCwController::UpdateRigTelemetry(const TRigTelemetryState& AState)
{
    // FRig changes first because the header and the status line read it through their links.
    FRig.Apply(AState.Connected, AState.FreqKHz, AState.Band, AState.Mode, AState.PowerWatts);
    FTranscript->UpdateHeader();
    FQuickLog->SetStatus();
}

void TModesCwController::RefreshFromConfig()
{
    // The last usable value wins: the placeholder call, then the profile's primary callsign, then
    // the active station callsign. Blank entries are passed over, so a profile with a primary call
    // and an active entry of spaces yields the primary call.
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

// ---- sending

void TModesCwController::Send(const QString& AText)
{
    // Audio is ensured before the text is queued. Compose lines and immediate macros both come
    // through here.
    FSettings->EnsureAudio();
    FModem->EnqueueTxText(AText);
}

// True means that a transmission was running and Escape was used to abort it. False leaves the key
// free for other uses. The abort goes through the transcript part, which has the Abort link to the
// modem.
bool TModesCwController::HandleTabEscapeKey()
{
    if (FModem && FModem->IsTransmitting()) {
        FTranscript->AbortTx();
        return true;
    }
    return false;
}

bool TModesCwController::IsTextInputFocused() const
{
    return FTranscript->IsTextInputFocused() || FHistory->IsTextInputFocused() || FMacros->IsTextInputFocused() ||
           FQuickLog->IsTextInputFocused();
}

// Gathers station, contact and rig values afresh for each call, so a profile edit shows in the
// next macro. Without config storage the station fields stay at their defaults.
Model::ModesCW::TCwMacroContext TModesCwController::BuildMacroContext() const
{
    Model::ModesCW::TCwMacroContext c;
    if (Storage::TConfigStorage* cfg = FDeps.ConfigStorage) {
        const Model::Config::TOperatorProfile profile = cfg->LoadProfile();
        c.MyCallsign = profile.PrimaryCallsign;
        Model::Config::TStationCallsign active;
        // Trimming serves only the test for blanks; the callsign is copied as stored. The active
        // callsign overrides the primary one from the profile.
        if (cfg->GetActiveCallsign(active) && !active.Callsign.trimmed().isEmpty())
            c.MyCallsign = active.Callsign;
        // The handle is preferred as the name, and the full name is used when the handle is blank.
        c.MyName = !profile.Handle.trimmed().isEmpty() ? profile.Handle : profile.FullName;
        Model::Config::TTransmitLocation loc;
        if (cfg->GetActiveLocation(loc) && !loc.GridSquare.trimmed().isEmpty())
            c.MyGrid = loc.GridSquare;
    }
    FQuickLog->FillMacroContext(c);
    c.BandName = FRig.Band;
    // One decimal, so 14060 kHz becomes "14060.0".
    c.FreqKHzText = FormatFixed(FRig.FreqKHz, 1);
    return c;
}

// ---- tuning

void TModesCwController::ZeroBeat()
{
    const TCwSettings& s = FSettings->Settings();
    if (!Tab::ZeroBeatIsNeeded(FTelemetry.DetectedPitchHz, s.TargetPitchHz))
        return;
    // Positive when the signal sounds above the target: 712.4 Hz heard against 700 Hz gives 12.
    // Exact halves go to the even number, so 12.5 also gives 12.
    const int delta = RoundHalfEvenInt(FTelemetry.DetectedPitchHz - s.TargetPitchHz);
    // The simulator is moved the opposite way, by -12 in that case, to bring its tone down to the
    // target. Returning here keeps the real rig from being retuned while the signal is simulated.
    if (FTelemetry.UsingSimulator) {
        FModem->NudgeSimulatorOffsetHz(-delta);
        return;
    }
    // The rig step is worked out from both pitches and the rig's mode, not taken from delta as the
    // simulator nudge is.
    if (FDeps.RigService)
        FDeps.RigService->StepActiveFreq(Tab::ZeroBeatRigStep(FTelemetry.DetectedPitchHz, s.TargetPitchHz, FRig.Mode));
}

void TModesCwController::SyncWpm()
{
    // SyncedTxWpm turns the estimated receive speed into the sending speed; the header is
    // refreshed afterwards because the settings have changed under it.
    FSettings->SetTxWpm(Tab::SyncedTxWpm(FTelemetry.EstimatedRxWpm));
    FTranscript->UpdateHeader();
}

void TModesCwController::SpectrumMouseDown(double AX, double AWidth, bool AShift)
{
    double f = 0;
    // f holds a frequency only when this returns true; a click that cannot be mapped is ignored.
    if (!Tab::SpectrumClickHz(AX, AWidth, f))
        return;
    // A plain click moves the target pitch to the signal. A Shift click keeps the pitch and moves
    // the signal to it, by way of the simulator or the rig.
    if (!AShift) {
        FSettings->SetPitch(Tab::ClickedPitchHz(f));
        FDisplay->Repaint();
        return;
    }
    // A Shift click at 850 Hz with a 700 Hz target gives 150: the simulator is nudged by -150, or
    // the rig is stepped by 150. For the rig, differences of -1, 0 and 1 are too small to act on.
    const int delta = RoundHalfEvenInt(f - FSettings->Settings().TargetPitchHz);
    if (FTelemetry.UsingSimulator)
        FModem->NudgeSimulatorOffsetHz(-delta);
    else if (FDeps.RigService && std::abs(delta) > 1)
        FDeps.RigService->StepActiveFreq(delta);
}

void TModesCwController::SetManualThresholdFromX(double AX, double AWidth)
{
    FSettings->SetManualThreshold(Tab::ManualThresholdFromX(AX, AWidth));
    // Only the quality card is redrawn, which keeps a threshold drag cheap.
    FDisplay->RepaintQuality();
}

// ---- conversations

void TModesCwController::NewSession()
{
    // The header shows the active conversation and session through links, so it is refreshed after
    // both have changed. The quick-log entries stay as they are; only the status line is set.
    FHistory->StartNew();
    FTranscript->Restart(QString(), QDateTime::currentDateTimeUtc());
    FTranscript->UpdateHeader();
    FQuickLog->SetStatus(QStringLiteral("Started new CW transcript"));
}

void TModesCwController::SaveConversation()
{
    // Without storage or a transcript box there is nothing to save, and no status is shown.
    if (!FDeps.CwStorage || !FTranscript->Memo())
        return;
    const QString transcript = FTranscript->Text();
    // A transcript of nothing but white space counts as empty and is refused with a message.
    if (transcript.trimmed().isEmpty()) {
        FQuickLog->SetStatus(QStringLiteral("Transcript is empty"));
        return;
    }
    const TCwSettings& s = FSettings->Settings();
    Model::ModesCW::TCwConversationRecord r = Model::ModesCW::TCwConversationRecord::CreateNew();
    // The record carries the time the session began, not the time of saving.
    r.StartedAtUTC = FTranscript->SessionStartedUtc();
    r.Callsign = FQuickLog->Callsign().toUpper();
    // The callsign typed in the quick-log comes first; only when it is empty is one looked for in
    // the transcript, with the station's own call passed along to the extraction.
    if (r.Callsign.isEmpty())
        r.Callsign = Model::ModesCW::ExtractQsoFieldsFromTranscript(transcript, BuildMacroContext().MyCallsign).Callsign;
    r.FrequencyKHz = FRig.FreqKHz;
    r.Band = FRig.Band;
    // Fixed to CW, whatever mode the rig last reported in FRig.Mode.
    r.Mode = QStringLiteral("CW");
    r.RxWpm = FTelemetry.EstimatedRxWpm;
    r.TxWpm = s.TxWpm;
    r.PitchHz = s.TargetPitchHz;
    r.TranscriptText = transcript;
    r.Notes = FQuickLog->Notes();
    r.Title.clear();
    FHistory->Save(r);
}

void TModesCwController::ReloadConversations()
{
    FHistory->Reload();
}

// ---- theme and layout

void TModesCwController::ApplyTheme(bool AIsDark)
{
    // Stored before anything else because StyleCards and later telemetry updates take their
    // palette from this member.
    FIsDark = AIsDark;
    const TThemePalette P = GetThemePalette(FIsDark);
    StyleCards();
    // The decoder state goes along because the toggle button is coloured by it as well as by the
    // theme.
    FSettings->ApplyTheme(P, FIsDark, FTelemetry.DecoderActive);
    FDisplay->ApplyTheme(FIsDark);
    FTranscript->ApplyTheme(P, FIsDark);
    FMacros->ApplyTheme(P, FIsDark);
    FHistory->ApplyTheme(P, FIsDark);
    FQuickLog->ApplyTheme(P, FIsDark);
    FDisplay->Repaint();
}

void TModesCwController::StyleCards()
{
    const TThemePalette P = GetThemePalette(FIsDark);
    // Cards and the bars inside them get different surfaces so that the bars stand out. Controls
    // that were not built are skipped.
    for (View::TShapePanel* card : {FCtrl.RecToolbar, FCtrl.PnlTuningDeck, FCtrl.PnlConsoleCard, FCtrl.PnlHistoryCard,
                                    FCtrl.RecQuickLog})
        if (card)
            card->SetColors(ToQColor(P.CardBackground), ToQColor(P.CardBorder));
    for (View::TShapePanel* bar : {FCtrl.RecTranscriptHdr, FCtrl.RecMacroEditor, FCtrl.RecMacroBar, FCtrl.RecComposeBar,
                                   FCtrl.RecHistHdr, FCtrl.RecHistFooter})
        if (bar)
            bar->SetColors(ToQColor(P.SubtleSurface), ToQColor(P.DividerLine));
    if (FCtrl.SplitterRight)
        FCtrl.SplitterRight->setStyleSheet(
            QStringLiteral("QFrame { background-color: %1; border: none; }").arg(ColorToHtmlHex(P.WindowBackground)));
}

// Places the outer cards from top to bottom, then the console, splitter and history from left to
// right. RecToolbar and its parent must exist; ApplyResponsiveLayout checks this before calling.
void TModesCwController::LayoutCards()
{
    QWidget* tab = FCtrl.RecToolbar->parentWidget();
    const int W = tab->width(), H = tab->height();
    // Held at zero so that a page narrower than its two margins does not give negative widths.
    const int inner = std::max(0, W - 2 * KMargin);
    // Outer cards: toolbar, tuning deck, the console/history split, quick-log.
    Place(FCtrl.RecToolbar, KMargin, KMargin, inner, KToolbarHeight);
    int y = KMargin + KToolbarHeight + KGap;
    Place(FCtrl.PnlTuningDeck, KMargin, y, inner, KDeckHeight);
    FDisplay->Layout(inner);
    y += KDeckHeight + KGap;
    // The quick-log keeps to the bottom of the page, but starts at least 120 pixels below the top
    // of the split. With y at 300 it starts at 420 or lower, so on a short page it runs past the
    // bottom edge rather than squeezing out the console.
    const int quickTop = std::max(y + 120, H - KMargin - KQuickLogHeight);
    Place(FCtrl.LytMainSplit, KMargin, y, inner, quickTop - KGap - y);
    Place(FCtrl.RecQuickLog, KMargin, quickTop, inner, KQuickLogHeight);

    const int splitH = FCtrl.LytMainSplit ? FCtrl.LytMainSplit->height() : 0;
    const int historyW = Tab::HistoryCardWidth(inner, FHistoryWidth);
    // The console takes what history and splitter leave. Were the splitter 8 wide, an inner width
    // of 1000 with 300 of history would leave 692. The positions below start at 0 because these
    // three are children of LytMainSplit.
    const int consoleW = std::max(0, inner - historyW - KSplitterWidth);
    Place(FCtrl.PnlConsoleCard, 0, 0, consoleW, splitH);
    Place(FCtrl.SplitterRight, consoleW, 0, KSplitterWidth, splitH);
    // Computed from the console width and not from historyW, so the three always fill the row: if
    // the console is held at 0, the history card shrinks by the splitter's width instead of
    // overflowing.
    Place(FCtrl.PnlHistoryCard, consoleW + KSplitterWidth, 0, inner - consoleW - KSplitterWidth, splitH);
}

void TModesCwController::ApplyResponsiveLayout()
{
    QWidget* tab = FCtrl.RecToolbar ? FCtrl.RecToolbar->parentWidget() : nullptr;
    if (!tab)
        return;
    // The outer cards come first because the parts arrange their contents by the sizes set here.
    LayoutCards();
    FSettings->Layout();
    if (FCtrl.PnlConsoleCard) {
        const Tab::TConsoleCardLayout cl = FTranscript->Layout();
        // Rows are stacked from the bottom edge up, with one pixel left for the border. Were the
        // card 500 high, the compose bar 90 and the other bars 40, compose would start at 409, the
        // macro bar at 369 and the editor at 329. With the editor hidden, editorTop equals
        // macroBarTop and takes no height.
        const int composeTop = FCtrl.PnlConsoleCard->height() - 1 - KComposeHeight;
        const int macroBarTop = composeTop - KBarHeight;
        const int editorTop = macroBarTop - (FMacros->EditorShown() ? KBarHeight : 0);
        // Needs the layout that FTranscript->Layout returned, so the transcript is arranged first.
        // The width loses one border pixel on each side.
        FMacros->Layout(cl, FCtrl.PnlConsoleCard->width() - 2, editorTop, macroBarTop);
    }
    FHistory->Layout();
    FQuickLog->Layout();
}

// Returns a function that makes one tab controller per call. AMakeModem may be empty, in which
// case the controller builds its own modem.
TCwControllerFactory CwControllerFactory(std::function<std::unique_ptr<Service::CWModem::TCwModemService>()> AMakeModem,
                                         std::function<void()> ANeedAudio)
{
    return [make = std::move(AMakeModem), need = std::move(ANeedAudio)](
               const TModesTabHost& AHost, const TModesDependencies& ADeps,
               TCwControllerEvents AEvents) -> std::unique_ptr<IModesCwController> {
        // Each controller builds the tab's controls and frees them with itself.
        auto c = TabParts::MakeOwning<TModesCwController>(BuildCwControls(AHost), ADeps, std::move(AEvents),
                                                          make ? make() : nullptr);
        // Copied and not moved, because the factory may be called again and each controller needs
        // its own callback.
        c->OnNeedAudio = need;
        return c;
    };
}

} // namespace View::Modes
