/*
 * Runs the recorder window's frame: it builds, lays out and themes the controls, keeps the audio
 * service's configuration in step with the routing lists, drives the transport and paints the
 * scope. A typical user action goes from a signal through Guard to a handler, which calls the
 * service and then lets RefreshTransportState set the buttons, pill and status from fresh
 * telemetry. State also comes back through the service's callbacks and a timer; both store it in
 * FLiveTelem, which painting and seeking read. Code that fills controls sets FUpdatingUi, and the
 * change handlers return at once while it is set. The controls must exist before wiring, layout
 * and theming, and recording and playback do nothing until AttachDependencies has supplied a
 * service.
 */
#include "View.AudioRecorder.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"
#include "Platform.Contained.h"
#include "Service.AudioRecorder.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QScopedValueRollback>
#include <QComboBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>

// Guard and the scope panel's contained calls log under this one category, so a failing handler
// can be traced, or its messages filtered, by a single logging rule.
Q_LOGGING_CATEGORY(lcAudioRecorderWindow, "quillhaven.audio.recorder.window")

namespace View::AudioRecorder {

using namespace Model::AudioRecording;
using namespace Model::AudioRecorderWindow;
using namespace Theme::Manager;
using View::ConfigWidgets::TRole;

namespace {

QColor C(TAlphaColor A)
{
    return ToQColor(A);
}

QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    // By default Qt guesses from the content whether a label holds rich text. Some of these labels
    // later show file paths and error texts, which must appear exactly as they are.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QComboBox* Combo(const QString& AName, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(AName);
    // Not editable, so the current text is one of the listed items or empty. DeviceNameOf and
    // ReadMetaFromUi read it on that basis.
    c->setEditable(false);
    return c;
}

QLineEdit* Edit(const QString& AName, const QString& APrompt, QWidget* AParent)
{
    auto* e = new QLineEdit(AParent);
    e->setObjectName(AName);
    e->setPlaceholderText(APrompt);
    return e;
}

QPushButton* Button(const QString& AName, const QString& AText, TRole ARole, QWidget* AParent)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(AName);
    View::ConfigWidgets::SetRole(b, ARole);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    // Reached by Tab but not by a mouse click, so clicking a button leaves the focus in the edit.
    // An edit's editingFinished therefore does not fire on such a click, which is why
    // btnAudRecordClick commits the pre-buffer itself.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The first item equal to the trimmed name ignoring case; no change without one.
void SelectComboItemByText(QComboBox* ACombo, const QString& AName)
{
    // A blank name, the stored form of the system default, matches no named item, so callers
    // select the entry they want as fallback before calling this.
    const QString name = AName.trimmed();
    for (int i = 0; i < ACombo->count(); ++i)
        if (ACombo->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
        {
            ACombo->setCurrentIndex(i);
            return;
        }
}

// A device list's text as a stored name: empty for the system default.
QString DeviceNameOf(const QComboBox* ACombo, const char* ADefaultLabel)
{
    // The counterpart of SelectComboItemByText: the default's label is turned into an empty name,
    // so the stored setting does not depend on the wording of that label. Any other entry is
    // stored as its trimmed text.
    const QString t = ACombo->currentText().trimmed();
    return t.compare(QLatin1String(ADefaultLabel), Qt::CaseInsensitive) == 0 ? QString() : t;
}

// The design font of a caption, kept on the control for FitCaptions.
void SetDesignFont(QWidget* AWidget, double ASize, bool ABold)
{
    // The wanted size has to be kept apart from the font itself, because FitFont may shrink the
    // font and must later find its way back to the full size.
    AWidget->setProperty("audFontSize", ASize);
    AWidget->setProperty("audFontBold", ABold);
    AWidget->setFont(UiFont(ASize, ABold));
}

// The design size, or down to 8 in quarter steps until the text fits AWidth.
void FitFont(QWidget* AWidget, const QString& AText, int AWidth)
{
    // A control that never got a design font, such as the child of a composite control, keeps the
    // font it has.
    const QVariant design = AWidget->property("audFontSize");
    if (!design.isValid())
        return;
    const bool bold = AWidget->property("audFontBold").toBool();
    // Each fit starts from the design size and not from the current font, so a caption that was
    // shrunk grows back when the window widens or the text gets shorter.
    double size = design.toDouble();
    QFont f = UiFont(size, bold);
    // From 11 the sizes tried are 11, 10.75, 10.5 and so on; twelve steps lead to 8, where the
    // loop ends even if the text is still too wide.
    while (size > 8 && QFontMetricsF(f).horizontalAdvance(AText) > AWidth)
    {
        size -= 0.25;
        f = UiFont(size, bold);
    }
    // An unchanged font is not set again, which spares the control a needless new layout and
    // repaint on the frequent refreshes.
    if (AWidget->font() != f)
        AWidget->setFont(f);
}

// The button look of the window: the shared three kinds at 11 bold, with
// the small padding the narrow transport buttons need.
void StyleAudButton(QPushButton* AButton, const TThemePalette& APalette)
{
    View::ConfigWidgets::StyleButton(AButton, APalette);
    // Appended after the shared sheet: of two rules with the same selector the later one wins, so
    // only the padding changes.
    AButton->setStyleSheet(AButton->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
    SetDesignFont(AButton, 11, true);
}

// The fills of a button at rest, under the mouse and pressed, then its border. The callers
// initialise it by position, so reordering the members would swap colours without a compile error.
struct TColouredLook
{
    TAlphaColor Fill, Hover, Down, Border;
};

// Gives a button its own colours and white text, while the disabled look still comes from the
// theme palette, so a disabled button matches the others.
void StyleColouredButton(QPushButton* AButton, const TColouredLook& L, const TThemePalette& P)
{
    using Model::Theme::ColorToHtmlHex;
    SetDesignFont(AButton, 11, true);
    // The seven colours are put in by one arg call, which matches them by number: the border is %4
    // although it stands second in the text.
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { color: #FFFFFF; background-color: %1; border: 1px solid %4; border-radius: 6px;"
                       " padding: 0px 2px; outline: none; }"
                       "QPushButton:hover { background-color: %2; }"
                       "QPushButton:pressed { background-color: %3; }"
                       "QPushButton:disabled { color: %5; background-color: %6; border-color: %7; }")
            .arg(ColorToHtmlHex(L.Fill), ColorToHtmlHex(L.Hover), ColorToHtmlHex(L.Down), ColorToHtmlHex(L.Border),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill), ColorToHtmlHex(P.DisabledBorder)));
}

} // namespace

// Runs a handler so that no exception leaves it, since one must not travel up through Qt's event
// loop. It is noexcept, so anything that did escape would end the program. The work stops where it
// threw; steps already taken are not undone.
void TAudioRecorderForm::Guard(const char* AWhat, const std::function<void()>& AWork) noexcept
{
    try
    {
        AWork();
    }
    catch (const std::exception& e)
    {
        qCWarning(lcAudioRecorderWindow) << AWhat << "failed:" << e.what();
        // Showing the error could itself throw, for instance when memory runs out, so this has its
        // own catch and gives up silently; the warning has been logged by then.
        try
        {
            SetStatus(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
        qCWarning(lcAudioRecorderWindow) << AWhat << "failed";
    }
}

// ---------------------------------------------------------------- TAudScopePanel

TAudScopePanel::TAudScopePanel(const QString& AObjectName, QWidget* AParent)
    : View::TShapePanel(AObjectName, TShape::Square, AParent)
{
    SetColors(QColor(), QColor());
}

void TAudScopePanel::paintEvent(QPaintEvent* AEvent)
{
    // The base class paints first and the hook draws over it. The second painter is opened only
    // after that call returns, because a widget can have just one active painter at a time.
    View::TShapePanel::paintEvent(AEvent);
    if (!OnAfterDraw)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Goes through RunContained and not the form's Guard, as the panel knows nothing of the form
    // beyond its two hooks.
    Platform::RunContained(lcAudioRecorderWindow, "scope paint", [&] { OnAfterDraw(p); });
}

void TAudScopePanel::mousePressEvent(QMouseEvent* AEvent)
{
    // Passes on a press of any button; the form's handler decides that only the left one seeks.
    if (OnMouseDown)
        Platform::RunContained(lcAudioRecorderWindow, "scope click",
                               [&] { OnMouseDown(AEvent->button(), AEvent->position()); });
}

// ---------------------------------------------------------------- creation

TAudioRecorderForm::TAudioRecorderForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("AudioRecorderForm"));
    setProperty("className", QStringLiteral("TAudioRecorderForm"));
    setWindowTitle(QStringLiteral("Quillhaven - TX/RX Audio Recorder & Player"));
    setMinimumSize(KMinWidth, KMinHeight);
    // For a hidden widget Qt holds the resize event back until just before it is shown, so
    // resizeEvent does not run here while the controls do not exist yet.
    resize(KDesignWidth, KDesignHeight);
    // A default snapshot stands in until the main window sends one, so the live pull can read
    // FRigSnap at any time.
    FRigSnap = Model::RigControl::TRigSnapshot::CreateDefault();
    // Starts with 240 silent peaks, which gives the scope a waveform to work with before a
    // recording is shown or made.
    FWaveformPeaks.assign(240, 0.0F);
    // The system dialogs sit behind replaceable functions. An empty result stands for a cancelled
    // dialog, and the export handler relies on that.
    Desktop.PickExportPath = [](QWidget* AParent, const QString& AProposedName) {
        QFileDialog dialog(AParent, QStringLiteral("Export Recording WAV File"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({QStringLiteral("WAV Audio (*.wav)"), QStringLiteral("All Files (*)")});
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        dialog.selectFile(AProposedName);
        // Keeps the dialog's own question before an existing file is replaced. The export
        // afterwards overwrites without asking, so this is the only confirmation.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    Desktop.OpenFolder = [](const QString& AFolder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); };
    // The order matters. Wiring needs the controls; the static lists are filled under a guard, so
    // the signals wired before do nothing; the layout sets the widths that ApplyTheme needs when
    // it fits the captions to the design fonts it assigns.
    BuildControls();
    WireHandlers();
    BuildStaticLists();
    LayoutResponsiveControls();
    ApplyTheme(true);
    // Created last, so no tick can reach a half-built window.
    tmrAudUi = new QTimer(this);
    tmrAudUi->setObjectName(QStringLiteral("tmrAudUi"));
    tmrAudUi->setInterval(KTimerMs);
    connect(tmrAudUi, &QTimer::timeout, this, [this] { Guard("timer", [&] { tmrAudUiTimer(); }); });
    tmrAudUi->start();
}

TAudioRecorderForm::~TAudioRecorderForm()
{
    // Set before anything else: callbacks already queued test this flag along with their window
    // pointer and turn into nothing.
    FDestroying = true;
    if (tmrAudUi)
        tmrAudUi->stop();
    if (FService)
    {
        // The service is not owned here and can outlive the window, so its two callbacks are taken
        // back.
        FService->SetOnTelemetry({});
        FService->SetOnRecordingSaved({});
    }
}

void TAudioRecorderForm::BuildControls()
{
    using View::TShapePanel;
    // Every control gets a parent and is deleted with it by Qt, so the members are plain pointers
    // that nothing here deletes.
    recAudBanner = new TShapePanel(QStringLiteral("recAudBanner"), TShapePanel::TShape::Square, this);
    lblAudTitle = PlainLabel(QStringLiteral("lblAudTitle"), QStringLiteral("TX/RX Audio Recorder & Player"), recAudBanner);
    lblAudSubtitle = PlainLabel(QStringLiteral("lblAudSubtitle"),
                                QStringLiteral("Station RX/TX Audio Capture, 0-45s Rolling Pre-Buffer, Waveform Player & "
                                               "QSO Log Attachment"),
                                recAudBanner);
    btnAudHelp = Button(QStringLiteral("btnAudHelp"), QStringLiteral("?"), TRole::Secondary, recAudBanner);
    recAudStatePill = new TShapePanel(QStringLiteral("recAudStatePill"), TShapePanel::TShape::Pill, recAudBanner);
    lblAudStatePill = PlainLabel(QStringLiteral("lblAudStatePill"), QStringLiteral("IDLE"), recAudStatePill);
    lblAudStatePill->setAlignment(Qt::AlignCenter);

    recAudTransportCard = new TShapePanel(QStringLiteral("recAudTransportCard"), TShapePanel::TShape::Card, this);
    recAudTransportCard->SetCornerRadius(10);
    // Short names for the cards serve as parents. A control's geometry is relative to its parent,
    // so moving one to another card also changes what its layout rectangle means.
    QWidget* t = recAudTransportCard;
    lblAudRxInput = PlainLabel(QStringLiteral("lblAudRxInput"), QStringLiteral("RX Audio Input"), t);
    cmbAudRxInput = Combo(QStringLiteral("cmbAudRxInput"), t);
    lblAudTxMode = PlainLabel(QStringLiteral("lblAudTxMode"), QStringLiteral("TX Audio Source"), t);
    cmbAudTxMode = Combo(QStringLiteral("cmbAudTxMode"), t);
    lblAudTxInput = PlainLabel(QStringLiteral("lblAudTxInput"), QStringLiteral("Separate TX Mic Input"), t);
    cmbAudTxInput = Combo(QStringLiteral("cmbAudTxInput"), t);
    lblAudFormat = PlainLabel(QStringLiteral("lblAudFormat"), QStringLiteral("WAV Sample Format"), t);
    cmbAudFormat = Combo(QStringLiteral("cmbAudFormat"), t);
    lblAudPreBufSec = PlainLabel(QStringLiteral("lblAudPreBufSec"), QStringLiteral("Pre-Buffer (0-45s)"), t);
    edtAudPreBufSec = Edit(QStringLiteral("edtAudPreBufSec"), QStringLiteral("0-45"), t);
    edtAudPreBufSec->setText(QStringLiteral("0"));
    btnAudRescanDevs = Button(QStringLiteral("btnAudRescanDevs"), QStringLiteral("Rescan"), TRole::Secondary, t);
    lblAudPlayTarget = PlainLabel(QStringLiteral("lblAudPlayTarget"), QStringLiteral("Playback Target"), t);
    cmbAudPlayTarget = Combo(QStringLiteral("cmbAudPlayTarget"), t);
    lblAudOutputDev = PlainLabel(QStringLiteral("lblAudOutputDev"), QStringLiteral("Speaker Output Device"), t);
    cmbAudOutputDev = Combo(QStringLiteral("cmbAudOutputDev"), t);
    // No shared role, as StyleTransportButtons gives this button its own red look.
    btnAudRecord = Button(QStringLiteral("btnAudRecord"), QStringLiteral("Record"), TRole::None, t);
    btnAudPause = Button(QStringLiteral("btnAudPause"), QStringLiteral("Pause"), TRole::Secondary, t);
    btnAudStop = Button(QStringLiteral("btnAudStop"), QStringLiteral("Stop"), TRole::Danger, t);
    btnAudPlay = Button(QStringLiteral("btnAudPlay"), QStringLiteral("Play"), TRole::Primary, t);
    btnAudBack5s = Button(QStringLiteral("btnAudBack5s"), QStringLiteral("-5s"), TRole::Secondary, t);
    btnAudFwd5s = Button(QStringLiteral("btnAudFwd5s"), QStringLiteral("+5s"), TRole::Secondary, t);
    lblAudVolume = PlainLabel(QStringLiteral("lblAudVolume"), QStringLiteral("Gain"), t);
    cmbAudVolume = Combo(QStringLiteral("cmbAudVolume"), t);
    pnlAudScope = new TAudScopePanel(QStringLiteral("pnlAudScope"), t);
    pnlAudScope->setCursor(Qt::PointingHandCursor);

    pnlAudListCard = new TShapePanel(QStringLiteral("pnlAudListCard"), TShapePanel::TShape::Card, this);
    pnlAudListCard->SetCornerRadius(10);
    QWidget* l = pnlAudListCard;
    recAudListBar = new TShapePanel(QStringLiteral("recAudListBar"), TShapePanel::TShape::Card, l);
    recAudListBar->SetCornerRadius(7);
    // The list controls are siblings of the bar behind them and not its children, so they are
    // placed in the card's coordinates.
    lblAudListCount = PlainLabel(QStringLiteral("lblAudListCount"), QStringLiteral("0 Recordings"), l);
    edtAudSearch = Edit(QStringLiteral("edtAudSearch"), QStringLiteral("Filter callsign, band, comments..."), l);
    btnAudOpenFolder = Button(QStringLiteral("btnAudOpenFolder"), QStringLiteral("Folder"), TRole::Secondary, l);
    btnAudExportWav = Button(QStringLiteral("btnAudExportWav"), QStringLiteral("Export WAV"), TRole::Secondary, l);
    btnAudDeleteRec = Button(QStringLiteral("btnAudDeleteRec"), QStringLiteral("Delete"), TRole::Danger, l);
    QVector<Model::ConfigWindow::TGridColumn> columns;
    const QStringList headers = GridHeaders();
    const std::vector<int> widths = GridColumnWidths();
    // The widths are indexed by header number, so GridColumnWidths must give at least as many
    // entries as GridHeaders.
    for (int i = 0; i < headers.size(); ++i)
        columns.push_back({headers.at(i), widths[std::size_t(i)]});
    FGridModel = new TConfigGridModel(columns, this);
    gridAudioRecordings = View::ConfigWidgets::MakeGrid(QStringLiteral("gridAudioRecordings"), FGridModel, columns, l);

    pnlAudMetaCard = new TShapePanel(QStringLiteral("pnlAudMetaCard"), TShapePanel::TShape::Card, this);
    pnlAudMetaCard->SetCornerRadius(10);
    QWidget* m = pnlAudMetaCard;
    lblAudMetaTitle = PlainLabel(QStringLiteral("lblAudMetaTitle"), QStringLiteral("QSO LOG DATA & COMMENTS"), m);
    lblAudLinkedBadge = PlainLabel(QStringLiteral("lblAudLinkedBadge"), QStringLiteral("UNLINKED"), m);
    lblAudLinkedBadge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The member pointers are taken by reference, because the lambda itself assigns them while
    // creating the pair of label and edit.
    const auto field = [m](QLabel*& ALabel, const char* ALabelName, const char* AText, QLineEdit*& AEdit,
                           const char* AName, const char* APrompt) {
        ALabel = PlainLabel(QLatin1String(ALabelName), QLatin1String(AText), m);
        AEdit = Edit(QLatin1String(AName), QLatin1String(APrompt), m);
    };
    field(lblAudCallsign, "lblAudCallsign", "Callsign", edtAudCallsign, "edtAudCallsign", "Q9XYZ");
    btnAudLookup = Button(QStringLiteral("btnAudLookup"), QStringLiteral("Lookup"), TRole::Secondary, m);
    field(lblAudUtc, "lblAudUtc", "UTC Date/Time", edtAudUtc, "edtAudUtc", "YYYY-MM-DD HH:MM");
    btnAudNowUtc = Button(QStringLiteral("btnAudNowUtc"), QStringLiteral("Now"), TRole::Secondary, m);
    field(lblAudFreq, "lblAudFreq", "Freq (MHz)", edtAudFreq, "edtAudFreq", "14.2250");
    lblAudBand = PlainLabel(QStringLiteral("lblAudBand"), QStringLiteral("Band"), m);
    cmbAudBand = Combo(QStringLiteral("cmbAudBand"), m);
    lblAudMode = PlainLabel(QStringLiteral("lblAudMode"), QStringLiteral("Mode"), m);
    cmbAudMode = Combo(QStringLiteral("cmbAudMode"), m);
    field(lblAudRstS, "lblAudRstS", "RST Sent", edtAudRstS, "edtAudRstS", "59");
    field(lblAudRstR, "lblAudRstR", "RST Rcvd", edtAudRstR, "edtAudRstR", "59");
    field(lblAudPower, "lblAudPower", "Power (W)", edtAudPower, "edtAudPower", "100");
    field(lblAudGrid, "lblAudGrid", "Grid Square", edtAudGrid, "edtAudGrid", "FN31");
    field(lblAudName, "lblAudName", "Operator Name", edtAudName, "edtAudName", "Name");
    field(lblAudLocation, "lblAudLocation", "QTH / State / Country", edtAudLocation, "edtAudLocation", "City, State");
    field(lblAudRef, "lblAudRef", "POTA / SOTA", edtAudRef, "edtAudRef", "US-1234");
    lblAudComments = PlainLabel(QStringLiteral("lblAudComments"), QStringLiteral("Comments & Signal / Audio Notes"), m);
    memoAudComments = new QPlainTextEdit(m);
    memoAudComments->setObjectName(QStringLiteral("memoAudComments"));
    memoAudComments->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    btnAudPullLive = Button(QStringLiteral("btnAudPullLive"), QStringLiteral("Pull Live"), TRole::Secondary, m);
    btnAudAttachQso = Button(QStringLiteral("btnAudAttachQso"), QStringLiteral("Attach QSO"), TRole::Secondary, m);
    btnAudLogAsQso = Button(QStringLiteral("btnAudLogAsQso"), QStringLiteral("Log QSO"), TRole::Secondary, m);
    // In a button text "&&" shows as a single "&"; one alone would mark a shortcut letter.
    // FitCaptions undoes the doubling before it measures.
    btnAudSaveMeta = Button(QStringLiteral("btnAudSaveMeta"), QStringLiteral("Save && Comments"), TRole::Primary, m);

    recAudFooter = new TShapePanel(QStringLiteral("recAudFooter"), TShapePanel::TShape::Square, this);
    lblAudStatusText = PlainLabel(QStringLiteral("lblAudStatusText"), QStringLiteral("Ready"), recAudFooter);
    btnAudClose = Button(QStringLiteral("btnAudClose"), QStringLiteral("Close"), TRole::Secondary, recAudFooter);

    // The window sees F1, Esc and Ctrl+Alt+A first wherever the focus is.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TAudioRecorderForm::WireHandlers()
{
    // Puts each handler behind Guard. AWhat names the handler in the log and is kept as a bare
    // pointer for as long as the connection lives, so it has to be a string literal.
    const auto click = [this](QPushButton* AButton, void (TAudioRecorderForm::*AHandler)(), const char* AWhat) {
        connect(AButton, &QPushButton::clicked, this, [this, AHandler, AWhat] { Guard(AWhat, [&] { (this->*AHandler)(); }); });
    };
    click(btnAudRescanDevs, &TAudioRecorderForm::btnAudRescanDevsClick, "rescan");
    click(btnAudRecord, &TAudioRecorderForm::btnAudRecordClick, "record");
    click(btnAudPause, &TAudioRecorderForm::btnAudPauseClick, "pause");
    click(btnAudStop, &TAudioRecorderForm::btnAudStopClick, "stop");
    click(btnAudPlay, &TAudioRecorderForm::btnAudPlayClick, "play");
    click(btnAudBack5s, &TAudioRecorderForm::btnAudBack5sClick, "-5s");
    click(btnAudFwd5s, &TAudioRecorderForm::btnAudFwd5sClick, "+5s");
    click(btnAudOpenFolder, &TAudioRecorderForm::btnAudOpenFolderClick, "folder");
    click(btnAudExportWav, &TAudioRecorderForm::btnAudExportWavClick, "export");
    click(btnAudDeleteRec, &TAudioRecorderForm::btnAudDeleteRecClick, "delete");
    click(btnAudLookup, &TAudioRecorderForm::btnAudLookupClick, "lookup");
    click(btnAudNowUtc, &TAudioRecorderForm::btnAudNowUtcClick, "now");
    click(btnAudPullLive, &TAudioRecorderForm::btnAudPullLiveClick, "pull live");
    click(btnAudAttachQso, &TAudioRecorderForm::btnAudAttachQsoClick, "attach");
    click(btnAudLogAsQso, &TAudioRecorderForm::btnAudLogAsQsoClick, "log qso");
    click(btnAudSaveMeta, &TAudioRecorderForm::btnAudSaveMetaClick, "save");
    // Wired by hand because the hook takes the button as its argument and may not be set.
    connect(btnAudHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            Guard("help", [&] { OnRequestHelp(btnAudHelp); });
    });
    // Only hides the window, so a recording in progress goes on.
    connect(btnAudClose, &QPushButton::clicked, this, [this] { hide(); });

    // currentIndexChanged also fires when code changes the selection, not just the user. That is
    // why code filling these lists sets FUpdatingUi first.
    for (QComboBox* c : {cmbAudRxInput, cmbAudTxMode, cmbAudTxInput, cmbAudFormat, cmbAudVolume})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Guard("routing", [&] { cmbAudRoutingChanged(); }); });
    connect(cmbAudPlayTarget, &QComboBox::currentIndexChanged, this,
            [this] { Guard("playback target", [&] { cmbAudPlayTargetChanged(); }); });
    connect(cmbAudOutputDev, &QComboBox::currentIndexChanged, this,
            [this] { Guard("output device", [&] { cmbAudOutputDevChanged(); }); });
    // Fires on Enter and when the focus leaves the edit, so a half-typed number is not applied on
    // each key.
    connect(edtAudPreBufSec, &QLineEdit::editingFinished, this,
            [this] { Guard("pre-buffer", [&] { edtAudPreBufSecExit(); }); });

    // Filters on every change of the text, so each key typed queries the storage again.
    connect(edtAudSearch, &QLineEdit::textChanged, this, [this] { Guard("search", [&] { edtAudSearchChangeTracking(); }); });
    connect(edtAudFreq, &QLineEdit::textChanged, this, [this] { Guard("frequency", [&] { edtAudFreqChangeTracking(); }); });
    // A double click also delivers its first click here, so the row is shown by that one before
    // the second signal shows it again and starts playback.
    connect(gridAudioRecordings, &QTableView::clicked, this,
            [this](const QModelIndex& AIndex) { Guard("row", [&] { gridAudioRecordingsCellClick(AIndex.row(), false); }); });
    connect(gridAudioRecordings, &QTableView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        Guard("row", [&] { gridAudioRecordingsCellClick(AIndex.row(), true); });
    });

    // No Guard here, as the panel already contains errors thrown while painting.
    pnlAudScope->OnAfterDraw = [this](QPainter& AP) { pnlAudScopeAfterDraw(AP); };
    pnlAudScope->OnMouseDown = [this](Qt::MouseButton AButton, QPointF APos) {
        Guard("seek", [&] { pnlAudScopeMouseDown(AButton, APos); });
    };
}

void TAudioRecorderForm::BuildStaticLists()
{
    // The signals are connected by now; without the guard each list filled would start its change
    // handler.
    QScopedValueRollback<bool> guard(FUpdatingUi, true);
    // The position is the meaning: ReadConfigFromUi casts the index straight to
    // TAudioTxSourceKind, and LoadPersistedSettings does the reverse. A new entry has to follow
    // the order of that enum.
    cmbAudTxMode->addItems({QStringLiteral("Same as RX Input"), QStringLiteral("Separate TX Mic"),
                            QStringLiteral("RX Only (Mute TX)")});
    cmbAudTxMode->setCurrentIndex(0);
    // ApplyFormatIndex and FormatIndexOf translate between these positions and the rate and
    // channel mode, so the order here and there must agree.
    cmbAudFormat->addItems({QStringLiteral("16 kHz Mono (Voice)"), QStringLiteral("16 kHz Stereo (L=RX/R=TX)"),
                            QStringLiteral("48 kHz Mono (Hi-Fi)"), QStringLiteral("48 kHz Stereo (L=RX/R=TX)")});
    cmbAudFormat->setCurrentIndex(0);
    // Index 1 is tested as the on-air target in several places, among them
    // SyncOutputDeviceForTarget and ReadConfigFromUi.
    cmbAudPlayTarget->addItems({QStringLiteral("Local Speaker (Default)"), QStringLiteral("On-Air Rig TX (Requires TX)")});
    cmbAudPlayTarget->setCurrentIndex(0);
    // One entry per gain value in table order, so the selected index reads the value straight back
    // from GainTable.
    for (int g : GainTable)
        cmbAudVolume->addItem(QStringLiteral("%1%").arg(g));
    cmbAudVolume->setCurrentIndex(GainIndexOf(100));
    cmbAudBand->addItems(BandItems());
    cmbAudBand->setCurrentIndex(0);
    cmbAudMode->addItems(ModeItems());
    cmbAudMode->setCurrentIndex(0);
    // The default entries alone, so the lists are not empty before RefreshDeviceLists replaces
    // them with the service's devices.
    cmbAudRxInput->addItem(QLatin1String(RecorderDefaultInputLabel));
    cmbAudTxInput->addItem(QLatin1String(RecorderDefaultInputLabel));
    cmbAudOutputDev->addItem(QLatin1String(RecorderDefaultOutputLabel));
    // Matches index 0 of the TX source, which uses no separate device.
    cmbAudTxInput->setEnabled(false);
}

// ---------------------------------------------------------------- public operations

void TAudioRecorderForm::AttachDependencies(Service::AudioRecorder::TAudioRecorderService* AService,
                                            Storage::TAudioRecordingStorage* AAudioStorage,
                                            Storage::TBandActivityStorage* ASettingsStorage,
                                            Storage::TContactLogStorage* AContactStorage,
                                            Storage::TConfigStorage* AConfigStorage,
                                            Service::ConfigSeams::IFCCLookupService* ALookupService)
{
    // A service being replaced must stop calling this window. Attaching the same one again skips
    // this, since its callbacks are overwritten below.
    if (FService && FService != AService)
    {
        FService->SetOnTelemetry({});
        FService->SetOnRecordingSaved({});
    }
    // None of these objects is owned, and each may be null; the handlers test the one they need
    // before using it.
    FService = AService;
    FAudioStorage = AAudioStorage;
    FSettingsStorage = ASettingsStorage;
    FContactStorage = AContactStorage;
    FConfigStorage = AConfigStorage;
    FLookupService = ALookupService;
    if (FService)
    {
        // Both arrive on the main thread (the service queues them there).
        QPointer<TAudioRecorderForm> self(this);
        // The callback holds a guarded pointer and not the bare this, so a call arriving after the
        // window is gone finds null.
        FService->SetOnTelemetry([self](const TAudioLiveTelemetry& ATelemetry) {
            if (self && !self->FDestroying)
                self->Guard("telemetry", [&] { self->HandleServiceTelemetry(ATelemetry); });
        });
        // The record is captured by value, since the hop may run after the caller's reference has
        // ended. On the window's own thread AutoConnection calls at once; from another it queues.
        FService->SetOnRecordingSaved([self](const TAudioRecordingRecord& ARecord) {
            if (!self || self->FDestroying)
                return;
            // A write error stops a recording on an audio thread; the service then
            // queues this call, but never mind: hop to the window's thread anyway.
            QMetaObject::invokeMethod(
                self.data(),
                [self, ARecord] {
                    if (self && !self->FDestroying)
                        self->Guard("recording saved", [&] { self->HandleRecordingSaved(ARecord); });
                },
                Qt::AutoConnection);
        });
    }
    // Guarded as a whole, so a failing device query or storage read is logged and shown, and does
    // not reach the code that attaches.
    Guard("attach", [&] {
        RefreshDeviceLists();
        ReloadRecordingsGrid(0);
    });
}

void TAudioRecorderForm::UpdateRigSnapshot(const Model::RigControl::TRigSnapshot& ASnap)
{
    // Kept even without a service, because the live pull reads the rig's frequency and mode from
    // this copy.
    FRigSnap = ASnap;
    if (!FService)
        return;
    const TRecorderRigState r = RigStateFromSnapshot(ASnap);
    FService->UpdateRigState(r.Connected, r.Transmitting, r.FreqKHz, r.Band, r.Mode, r.PowerWatts, r.RigModel);
}

// The rig state is refreshed on each call, but the position only when the window was hidden, so a
// window the user has moved stays where it is while open.
void TAudioRecorderForm::OpenWindow(const Model::RigControl::TRigSnapshot& ASnap)
{
    UpdateRigSnapshot(ASnap);
    if (!isVisible())
    {
        if (parentWidget())
        {
            const QRect host = parentWidget()->window()->geometry();
            // Centres on the main window: with the host's centre at 800, 450 and a size of 1200 by
            // 700, the top left corner goes to 200, 100.
            move(host.center() - QPoint(width() / 2, height() / 2));
        }
        show();
    }
    // Needed for a window that is already open but lies behind others, where show() is not called.
    raise();
    activateWindow();
}

void TAudioRecorderForm::ToggleWindow(const Model::RigControl::TRigSnapshot& ASnap)
{
    if (isVisible())
        hide();
    else
        OpenWindow(ASnap);
}

QString TAudioRecorderForm::StatusText() const
{
    return lblAudStatusText->text();
}

void TAudioRecorderForm::SetStatus(const QString& AText)
{
    // A plain-text label: outside texts (callsigns, paths, errors) never become markup.
    lblAudStatusText->setText(AText);
}

// Shows a window-modal box without waiting: open() returns at once and the box deletes itself when
// closed. The caller goes on directly and must not keep the returned pointer beyond the box's
// life.
QMessageBox* TAudioRecorderForm::ShowMessage(const QString& AText)
{
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillhaven"), AText, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("msgAudRecorder"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return box;
}

// ---------------------------------------------------------------- routing and format

void TAudioRecorderForm::RefreshDeviceLists()
{
    if (!FService)
        return;
    // The configuration and both device lists are fetched before the controls are touched, so a
    // failing query leaves the lists as they were.
    const TAudioRecorderConfig config = FService->GetConfig();
    const std::vector<TAudioDeviceItem> inputs = FService->EnumerateInputDevices();
    const std::vector<TAudioDeviceItem> outputs = FService->EnumerateOutputDevices();
    {
        // Clearing and refilling moves the selection several times. Without the guard the first
        // move would write a half-filled routing back to the service and the settings.
        QScopedValueRollback<bool> guard(FUpdatingUi, true);
        for (QComboBox* c : {cmbAudRxInput, cmbAudTxInput})
        {
            c->clear();
            for (const TAudioDeviceItem& d : inputs)
                c->addItem(d.DisplayName);
            if (c->count() > 0)
                c->setCurrentIndex(0);
        }
        // The first entry is already selected, so it remains when the stored name is empty or its
        // device is not in the list.
        SelectComboItemByText(cmbAudRxInput, config.RxInputDeviceName);
        SelectComboItemByText(cmbAudTxInput, config.TxInputDeviceName);
        cmbAudOutputDev->clear();
        for (const TAudioDeviceItem& d : outputs)
            cmbAudOutputDev->addItem(d.DisplayName);
        if (cmbAudOutputDev->count() > 0)
            cmbAudOutputDev->setCurrentIndex(0);
    }
    // The output list holds the same devices for both targets; which one is selected depends on
    // the target, so that step is left to the shared method.
    SyncOutputDeviceForTarget();
}

// Selects the output device that belongs to the chosen playback target and renames the caption to
// match. Each target has its own stored device, and a stored name that is not listed leaves the
// first entry selected.
void TAudioRecorderForm::SyncOutputDeviceForTarget()
{
    if (!FService)
        return;
    // The rollback restores the earlier value and does not simply clear it, so this also works
    // when called from code that already holds the flag.
    QScopedValueRollback<bool> guard(FUpdatingUi, true);
    const TAudioRecorderConfig config = FService->GetConfig();
    const bool onAir = cmbAudPlayTarget->currentIndex() == 1;
    lblAudOutputDev->setText(onAir ? QStringLiteral("Rig TX Audio Output Device")
                                   : QStringLiteral("Local Speaker Output Device"));
    // The two captions differ in length, so the font is fitted again from its design size.
    FitFont(lblAudOutputDev, lblAudOutputDev->text(), lblAudOutputDev->width());
    if (cmbAudOutputDev->count() > 0)
        cmbAudOutputDev->setCurrentIndex(0);
    SelectComboItemByText(cmbAudOutputDev, onAir ? config.OnAirTxOutputDeviceName : config.LocalOutputDeviceName);
}

// Builds a whole configuration from the controls without applying it.
TAudioRecorderConfig TAudioRecorderForm::ReadConfigFromUi() const
{
    // Starts from the service's current configuration, so that anything without a control here
    // keeps its value, as does the device name of the target not shown.
    TAudioRecorderConfig c = FService ? FService->GetConfig() : TAudioRecorderConfig::CreateDefault();
    c.RxInputDeviceName = DeviceNameOf(cmbAudRxInput, RecorderDefaultInputLabel);
    c.TxInputDeviceName = DeviceNameOf(cmbAudTxInput, RecorderDefaultInputLabel);
    // An index of -1, which a list without a selection gives, becomes 0; the upper bound keeps the
    // cast within the three listed sources.
    c.TxSourceKind = TAudioTxSourceKind(Model::Numbers::ClampLo(cmbAudTxMode->currentIndex(), 0, 2));
    ApplyFormatIndex(cmbAudFormat->currentIndex(), c);
    c.PreBufferSeconds = ParsePreBufferText(edtAudPreBufSec->text());
    c.PlaybackTarget = cmbAudPlayTarget->currentIndex() == 1 ? aptOnAirRigTx : aptLocalSpeaker;
    const QString out = DeviceNameOf(cmbAudOutputDev, RecorderDefaultOutputLabel);
    // The one output list serves both targets, so its text goes only to the target now selected.
    // With the local speaker chosen, the on-air device name stays as stored.
    if (c.PlaybackTarget == aptOnAirRigTx)
        c.OnAirTxOutputDeviceName = out;
    else
        c.LocalOutputDeviceName = out;
    // Clamped because an index of -1 would otherwise turn into a huge unsigned position in the
    // table.
    c.PlaybackGainPct = GainTable[std::size_t(Model::Numbers::ClampLo(cmbAudVolume->currentIndex(), 0, 6))];
    return c;
}

// Saves the service's configuration and not the controls, so a caller has to apply a change first
// or the old values are written.
void TAudioRecorderForm::SavePersistedSettings()
{
    if (!FSettingsStorage || !FService)
        return;
    QList<Storage::TSettingPair> pairs;
    for (const auto& p : SettingsPairs(FService->GetConfig()))
        pairs.push_back(p);
    FSettingsStorage->SaveSettingsBatch(pairs);
}

void TAudioRecorderForm::LoadPersistedSettings()
{
    if (!FService)
        return;
    TAudioRecorderConfig c = TAudioRecorderConfig::CreateDefault();
    // Without settings storage the defaults stay in force, and the window still gets a complete
    // configuration.
    if (FSettingsStorage)
        c = ConfigFromSettings(
            [this](const QString& AKey, const QString& ADefault) { return FSettingsStorage->LoadSetting(AKey, ADefault); });
    // The stored target is not taken over: each load starts on the local speaker, so playback goes
    // out over the rig only after someone has chosen that target since.
    c.PlaybackTarget = aptLocalSpeaker;
    // Applied before the device lists are refreshed, because RefreshDeviceLists reads the names to
    // select back from the service.
    FService->ApplyConfig(c);
    RefreshDeviceLists();
    {
        QScopedValueRollback<bool> guard(FUpdatingUi, true);
        // Uses the list order set up in BuildStaticLists, where the index equals the enum value.
        cmbAudTxMode->setCurrentIndex(int(c.TxSourceKind));
        cmbAudTxInput->setEnabled(c.TxSourceKind == atsSeparateDevice);
        cmbAudFormat->setCurrentIndex(FormatIndexOf(c.SampleRateHz, c.ChannelMode));
        cmbAudPlayTarget->setCurrentIndex(0);
        edtAudPreBufSec->setText(QString::number(c.PreBufferSeconds));
        cmbAudVolume->setCurrentIndex(GainIndexOf(c.PlaybackGainPct));
    }
    // Repeated because the sync inside RefreshDeviceLists ran while the target list could still
    // stand at on-air; only now does it show the local speaker.
    SyncOutputDeviceForTarget();
    RefreshTransportState();
}

// The common path for a change in the lists: controls to service, service to settings. It does
// nothing while code is filling the controls, so loading a configuration does not save it again.
void TAudioRecorderForm::ApplyRoutingFromUi(bool ASyncOutput, bool ARefreshTransport)
{
    if (FUpdatingUi || !FService)
        return;
    // Must come before ReadConfigFromUi. After a switch to on-air the output list still shows the
    // local device, and reading it first would store that name as the rig's device.
    if (ASyncOutput)
        SyncOutputDeviceForTarget();
    // Applied first and saved second, since SavePersistedSettings writes what the service holds.
    FService->ApplyConfig(ReadConfigFromUi());
    SavePersistedSettings();
    if (ARefreshTransport)
        RefreshTransportState();
}

void TAudioRecorderForm::cmbAudRoutingChanged()
{
    if (FUpdatingUi || !FService)
        return;
    // The second microphone list is open only for the separate source. Set here at once;
    // RefreshTransportState decides again with the transport state taken into account.
    cmbAudTxInput->setEnabled(cmbAudTxMode->currentIndex() == int(atsSeparateDevice));
    ApplyRoutingFromUi(false, true);
}

// The only caller that asks for the output sync, since only a change of target changes which
// stored device belongs in the list.
void TAudioRecorderForm::cmbAudPlayTargetChanged()
{
    ApplyRoutingFromUi(true, true);
}

// Skips the transport refresh, because TransportState does not look at the output device.
void TAudioRecorderForm::cmbAudOutputDevChanged()
{
    ApplyRoutingFromUi(false, false);
}

// Puts the parsed number back in the edit, so the user sees the value that will be used and not
// the text as typed.
void TAudioRecorderForm::CommitPreBufferEdit()
{
    QScopedValueRollback<bool> guard(FUpdatingUi, true);
    edtAudPreBufSec->setText(QString::number(ParsePreBufferText(edtAudPreBufSec->text())));
}

// Reached by leaving the edit, by Enter through eventFilter and by the Record button. Running it
// twice for one edit does no harm, as the second pass parses the number the first one wrote.
void TAudioRecorderForm::edtAudPreBufSecExit()
{
    if (FUpdatingUi || !FService)
        return;
    CommitPreBufferEdit();
    ApplyRoutingFromUi(false, true);
}

void TAudioRecorderForm::btnAudRescanDevsClick()
{
    RefreshDeviceLists();
    SetStatus(QStringLiteral("Audio input & output devices rescanned."));
}

// ---------------------------------------------------------------- transport

void TAudioRecorderForm::btnAudRecordClick()
{
    if (!FService)
        return;
    // A click on Record does not take the focus from the edit, so a pre-buffer length still being
    // typed is committed here, before the recording starts with it.
    edtAudPreBufSecExit();
    TAudioRecordingRecord meta;
    // The start time is set first, so the recording has a contact time even when no live QSO is
    // supplied.
    meta.ContactTimeUTC = NowUtcDayNumber();
    if (OnPullLiveQsoDraft)
    {
        meta.ApplyContactRecord(OnPullLiveQsoDraft(), false);
        meta.ContactLogId = 0; // a recording never starts linked
    }
    QString error;
    if (FService->StartRecording(meta, error))
    {
        // The panel shows the service's draft and not the local record, since the service may have
        // completed it at the start.
        TAudioRecordingRecord draft;
        if (FService->GetActiveRecordingDraft(draft))
            ShowRecordingMeta(draft);
        RefreshTransportState();
    }
    else
        ShowMessage(error);
}

void TAudioRecorderForm::btnAudPauseClick()
{
    if (!FService)
        return;
    // One button for both directions: the service decides from its state, and the refresh then
    // sets the matching caption.
    FService->PauseOrResumeRecording();
    RefreshTransportState();
}

void TAudioRecorderForm::btnAudStopClick()
{
    if (!FService)
        return;
    // An active draft means that a recording is running or paused, and Stop then ends that.
    // Without one the button belongs to playback.
    TAudioRecordingRecord draft;
    if (FService->GetActiveRecordingDraft(draft))
    {
        // Only the draft's own fields: with a stored row in the panel, the panel
        // belongs to that row and the draft keeps what was entered for it.
        if (PanelShowsDraft())
            FService->UpdateActiveRecordingDraftMeta(ReadMetaFromUi(draft));
        // The panel's fields have been handed over by now, as the draft is what gets stored. The
        // new row reaches the list through HandleRecordingSaved and not from here.
        TAudioRecordingRecord saved;
        QString storeError;
        FService->StopRecording(saved, &storeError);
        if (!storeError.isEmpty())
            SetStatus(storeError);
    }
    else
        FService->StopPlayback();
    RefreshTransportState();
}

void TAudioRecorderForm::btnAudPlayClick()
{
    if (!FService)
        return;
    // Brings the service in line with the controls before it plays. This also covers a pre-buffer
    // text not yet committed; the settings are not written here.
    FService->ApplyConfig(ReadConfigFromUi());
    // Looked up on disk at the moment of the click, because the button may have been enabled
    // before the file was moved or removed.
    if (!SelectedFileExists())
    {
        ShowMessage(QStringLiteral("Select a valid recording from the list to play back."));
        return;
    }
    QString error;
    if (!FService->StartPlayback(FSelectedRecord.FilePath, 0, error))
    {
        // A failed start can leave the service in another state than the buttons show, so they are
        // refreshed before the message opens.
        RefreshTransportState();
        ShowMessage(error);
        return;
    }
    RefreshTransportState();
}

void TAudioRecorderForm::btnAudBack5sClick()
{
    // Works from the telemetry last received, so the jump starts from the position most recently
    // shown and not from a new query.
    if (FService)
        FService->SeekPlaybackMs(BackFiveMs(FLiveTelem));
}

void TAudioRecorderForm::btnAudFwd5sClick()
{
    if (FService)
        FService->SeekPlaybackMs(ForwardFiveMs(FLiveTelem));
}

// True while the panel belongs to the recording in progress, which has no storage id yet. The flag
// rules out the empty panel, whose id is 0 as well.
bool TAudioRecorderForm::PanelShowsDraft() const
{
    return FHasShownRecord && FSelectedId <= 0;
}

// Asks the file system on each call and stores nothing. As RefreshTransportState uses it, the Play
// and Export buttons follow a file that disappears.
bool TAudioRecorderForm::SelectedFileExists() const
{
    return FHasShownRecord && !FSelectedRecord.FilePath.isEmpty() && QFileInfo(FSelectedRecord.FilePath).isFile();
}

// Needs a service, which both callers test first. Live peaks are copied only while recording or
// paused, so during playback the waveform loaded from the file stays.
void TAudioRecorderForm::ShowLiveTelemetry()
{
    if (FLiveTelem.State == arsRecording || FLiveTelem.State == arsPaused)
        FWaveformPeaks = FService->CopyLivePeaks();
    RefreshTransportState();
    pnlAudScope->update();
}

void TAudioRecorderForm::HandleServiceTelemetry(const TAudioLiveTelemetry& ATelemetry)
{
    FLiveTelem = ATelemetry;
    // The banner hears of every update, even with this window hidden; only the drawing below
    // depends on being visible.
    if (OnBannerTelemetryChanged)
        OnBannerTelemetryChanged(FLiveTelem);
    if (isVisible() && FService)
        ShowLiveTelemetry();
}

// Polls between the service's own reports, so levels and times keep moving even if nothing is
// pushed.
void TAudioRecorderForm::tmrAudUiTimer()
{
    if (!FService)
        return;
    FLiveTelem = FService->GetTelemetry();
    if (OnBannerTelemetryChanged)
        OnBannerTelemetryChanged(FLiveTelem);
    // In idle nothing moves, so the tick does not redraw. The change to idle itself is shown by
    // HandleServiceTelemetry, which has no such test.
    if (isVisible() && FLiveTelem.State != arsIdle)
        ShowLiveTelemetry();
}

void TAudioRecorderForm::HandleRecordingSaved(const TAudioRecordingRecord& ARecord)
{
    // Selecting the new id shows the stored recording in place of its draft, so later edits in the
    // panel go to the saved row.
    ReloadRecordingsGrid(ARecord.Id);
    RefreshTransportState();
}

void TAudioRecorderForm::RefreshTransportState()
{
    // Asks for fresh telemetry, so a handler can call the service and then this, and the buttons
    // reflect the result at once without waiting for the next tick.
    if (FService)
        FLiveTelem = FService->GetTelemetry();
    // All enabling is decided in TransportState from these inputs. A change of the rules belongs
    // there; the lines below only carry the answer to the controls.
    const TTransportState s = TransportState(FLiveTelem, SelectedFileExists(), FSelectedId, cmbAudTxMode->currentIndex(),
                                             cmbAudPlayTarget->currentIndex() == 1);
    btnAudRecord->setEnabled(s.Record);
    btnAudPause->setEnabled(s.Pause);
    btnAudPause->setText(s.PauseText);
    btnAudStop->setEnabled(s.Stop);
    btnAudPlay->setEnabled(s.Play);
    btnAudPlay->setText(s.PlayText);
    btnAudBack5s->setEnabled(s.Seek);
    btnAudFwd5s->setEnabled(s.Seek);
    btnAudExportWav->setEnabled(s.Export);
    btnAudDeleteRec->setEnabled(s.Delete);
    cmbAudRxInput->setEnabled(s.Routing);
    cmbAudTxMode->setEnabled(s.Routing);
    cmbAudFormat->setEnabled(s.Routing);
    cmbAudTxInput->setEnabled(s.TxInput);
    StyleTransportButtons(s);

    const TStatePill pill = StatePill(FLiveTelem, FIsDark);
    recAudStatePill->SetColors(C(pill.Fill), C(pill.Border));
    if (lblAudStatePill->text() != pill.Text)
        lblAudStatePill->setText(pill.Text);
    View::ConfigWidgets::SetTextColor(lblAudStatePill, pill.TextColour);
    // An empty message leaves the status line alone, so a text set by a handler stays until the
    // service has something to say.
    if (!FLiveTelem.StatusMessage.isEmpty())
        SetStatus(FLiveTelem.StatusMessage);
    // The captions of the pill and of these two buttons change with the state, so they are fitted
    // here and not only on a resize. The 8 pixels taken off leave room for border and padding.
    FitFont(lblAudStatePill, lblAudStatePill->text(), lblAudStatePill->width());
    for (QPushButton* b : {btnAudPause, btnAudPlay})
        FitFont(b, b->text(), b->width() - 8);
}

void TAudioRecorderForm::StyleTransportButtons(const TTransportState& S)
{
    const TThemePalette pal = GetThemePalette(FIsDark);
    const bool d = FIsDark;
    // Restyled only when the look changes: a style sheet set on every tick would
    // re-polish the buttons eight times a second.
    const auto look = [](QPushButton* AButton, const QString& AKey) {
        // A button never styled, or one whose mark ApplyTheme has cleared, has an empty property
        // that equals no key, so it is always styled.
        if (AButton->property("audLook").toString() == AKey)
            return false;
        AButton->setProperty("audLook", AKey);
        return true;
    };
    // The key joins theme and state: "d" or "l", with "a" added for amber. Going from pause to
    // resume in the dark theme changes "d" to "da" and restyles once.
    const QString theme = d ? QStringLiteral("d") : QStringLiteral("l");
    if (look(btnAudRecord, theme))
        StyleColouredButton(btnAudRecord,
                            {d ? 0xFFB91C1C : 0xFFDC2626, d ? 0xFFDC2626 : 0xFFEF4444, 0xFF991B1B,
                             d ? 0xFFF87171 : 0xFFB91C1C},
                            pal);
    // Shared by Pause and Play; the dark theme uses a deeper fill, while the pressed colour is the
    // same in both.
    const TColouredLook amber{d ? 0xFFB45309 : 0xFFD97706, d ? 0xFFD97706 : 0xFFF59E0B, 0xFF92400E, 0xFFFBBF24};
    if (look(btnAudPause, theme + (S.PauseAmber ? QStringLiteral("a") : QString())))
    {
        if (S.PauseAmber)
            StyleColouredButton(btnAudPause, amber, pal);
        else
            StyleAudButton(btnAudPause, pal);
    }
    if (look(btnAudPlay, theme + (S.PlayAmber ? QStringLiteral("a") : QString())))
    {
        // Takes the shared amber but for the border, which is darker in the light theme.
        if (S.PlayAmber)
            StyleColouredButton(btnAudPlay, {amber.Fill, amber.Hover, amber.Down, d ? 0xFFFBBF24 : 0xFFB45309}, pal);
        else
            StyleAudButton(btnAudPlay, pal);
    }
}

// ---------------------------------------------------------------- scope

void TAudioRecorderForm::pnlAudScopeAfterDraw(QPainter& AP)
{
    const QRectF R(QPointF(0, 0), QSizeF(pnlAudScope->size()));
    const TScopeGeometry g = ScopeGeometry(R);
    // Remembered for pnlAudScopeMouseDown, so a click is measured against the timeline as it was
    // last painted.
    FScopeTimelineRect = g.Timeline;
    const TAudioLiveTelemetry& T = FLiveTelem;
    const bool playing = T.State == arsPlaying;

    // Red while recording, green while playing; paused and idle share the blue.
    AP.setPen(QPen(C(T.State == arsRecording ? 0xFFEF4444 : playing ? 0xFF10B981 : 0xFF2563EB), 1.2));
    AP.setBrush(C(0xFF060D1A));
    AP.drawRoundedRect(g.Frame, 6, 6);

    // Level bars and the pre-buffer line.
    const auto bar = [&](double AY, const QString& ALabel, TAlphaColor ALabelColour, float APeak, TAlphaColor ANormal,
                         TAlphaColor AHot, double AHotAbove) {
        AP.setFont(MonoFont(8.4, true));
        AP.setPen(C(ALabelColour));
        AP.drawText(QRectF(g.Column.left(), AY, 22, 13), Qt::AlignLeft | Qt::AlignVCenter, ALabel);
        // Starts 24 pixels in, 2 past the label's 22, and is one pixel down and two pixels lower
        // than the label, so the two stay centred on each other.
        const QRectF track(g.Column.left() + 24, AY + 1, g.Column.width() - 24, 11);
        AP.setPen(QPen(C(0xFF1E293B), 1));
        AP.setBrush(C(0xFF0F172A));
        AP.drawRoundedRect(track, 3, 3);
        // Keeps the fill inside its track: on a track 100 wide a peak of 0.5 fills 50 and one of
        // 1.3 fills 100.
        const double v = Model::Numbers::ClampLo(double(APeak), 0.0, 1.0);
        // At 0.005 or less the track stays empty, as a rounded sliver of nearly no width would
        // only flicker.
        if (APeak > 0.005F)
        {
            AP.setPen(Qt::NoPen);
            AP.setBrush(C(v > AHotAbove ? AHot : ANormal));
            AP.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * v, track.height()), 3, 3);
        }
    };
    // The rows are 19 pixels apart with labels 13 high, so RX and TX do not touch. Each turns to
    // its warning colour at its own level: above 0.88 for RX, above 0.9 for TX.
    bar(g.Column.top() + 2, QStringLiteral("RX"), 0xFF38BDF8, T.RxPeakNorm, 0xFF22D3EE, 0xFFF59E0B, 0.88);
    bar(g.Column.top() + 21, QStringLiteral("TX"), 0xFFFB923C, T.TxPeakNorm, 0xFFF59E0B, 0xFFEF4444, 0.9);
    AP.setFont(MonoFont(8, true));
    AP.setPen(C(T.PreBufferConfiguredSec > 0 ? 0xFF93C5FD : 0xFF94A3B8));
    AP.drawText(QRectF(g.Column.left(), g.Column.bottom() - 14, g.Column.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                PreBufferCaption(T));

    // Timeline.
    const QRectF& TL = g.Timeline;
    AP.setPen(QPen(C(0xFF1E293B), 1));
    AP.setBrush(C(0xFF040913));
    AP.drawRoundedRect(TL, 4, 4);
    AP.setPen(QPen(C(0xFF172554), 1));
    AP.drawLine(QPointF(TL.left() + 2, g.CentreY), QPointF(TL.right() - 2, g.CentreY));
    const std::int64_t total = ScopeTotalMs(T, FSelectedRecord.DurationMs);
    const QColor tx = C(0xFFF59E0B);
    const QColor rx = C(0xFF38BDF8);
    for (const TScopeBar& b :
         ScopeBars(TL, FWaveformPeaks, FWaveformSegments, total, T.State == arsRecording && T.ActiveIsTx))
    {
        // Flat caps end the line exactly at the amplitude; square or round ones would lengthen
        // each bar by half its width at both ends.
        AP.setPen(QPen(b.IsTx ? tx : rx, b.Width, Qt::SolidLine, Qt::FlatCap));
        AP.drawLine(QPointF(b.X, g.CentreY - b.Amplitude), QPointF(b.X, g.CentreY + b.Amplitude));
    }
    // A negative position means that there is no play head to draw. Drawn after the bars, the head
    // stays visible on top of them.
    const double head = PlayHeadX(TL, T);
    if (head >= 0)
    {
        AP.setPen(QPen(Qt::white, 2));
        AP.drawLine(QPointF(head, TL.top() + 2), QPointF(head, TL.bottom() - 2));
    }
    AP.setFont(MonoFont(8.2, true));
    AP.setPen(C(0xFFF8FAFC));
    // The id tells the caption whether the shown record is a stored one or a draft.
    const QString caption = ScopeCaption(T, FSelectedId > 0, QFileInfo(FSelectedRecord.FilePath).fileName(),
                                         FSelectedRecord.GetDurationText());
    // Leaves 8 pixels free on either side. A caption that is too long loses its middle, so both
    // its start and its end stay readable.
    const QRectF captionRect(TL.left() + 8, TL.top() + 1, TL.width() - 16, 14);
    AP.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                AP.fontMetrics().elidedText(caption, Qt::ElideMiddle, int(captionRect.width())));
}

void TAudioRecorderForm::pnlAudScopeMouseDown(Qt::MouseButton AButton, QPointF APos)
{
    if (AButton != Qt::LeftButton || !FService)
        return;
    // Measured against the rectangle of the last paint or layout. A negative result means that
    // this click has no position to seek to.
    const std::int64_t target = SeekTargetMs(FScopeTimelineRect, APos, FLiveTelem);
    if (target >= 0)
        FService->SeekPlaybackMs(target);
}

// ---------------------------------------------------------------- keys and window events

bool TAudioRecorderForm::FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // Drops bits such as the keypad's, which say where a key sits and not which combination was
    // pressed.
    const Qt::KeyboardModifiers mods =
        AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift must be up, so Ctrl+Alt+Shift+A passes through. The window is visible when this runs
    // from its own keys, so hiding is all the shortcut has to do here.
    if (AKey == Qt::Key_A && (mods & Qt::ControlModifier) && (mods & Qt::AltModifier) && !(mods & Qt::ShiftModifier))
    {
        hide();
        return true;
    }
    if (AKey == Qt::Key_F1)
    {
        // F1 counts as handled even when no help hook is set, so it does not wander on to other
        // widgets.
        if (OnRequestHelp)
            OnRequestHelp(this);
        return true;
    }
    if (AKey == Qt::Key_Escape)
    {
        hide();
        return true;
    }
    // Returning false lets the key reach the focused control as usual, so typing is not disturbed.
    return false;
}

bool TAudioRecorderForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Sees the keys of the child controls before they do, as BuildControls has installed it on
    // each of them.
    if (AEvent->type() == QEvent::KeyPress && isVisible())
    {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        auto* w = qobject_cast<QWidget*>(AWatched);
        // A child can lie in a separate top-level window, such as an open list. Its keys are left
        // alone, so Esc closes that and not the recorder.
        if (w && w->window() == this)
        {
            // Enter in the pre-buffer edit commits it and is swallowed.
            if (AWatched == edtAudPreBufSec && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter))
            {
                // Commits directly, and the key does not reach the edit, so its own
                // editingFinished does not follow from the same press.
                Guard("pre-buffer", [&] { edtAudPreBufSecExit(); });
                return true;
            }
            // Stays false if the work throws, and the key then takes its normal way.
            bool handled = false;
            Guard("key", [&] { handled = FormKeyDown(k->key(), k->modifiers()); });
            if (handled)
                return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// For keys that arrive at the window itself, which the filter does not watch, and for those its
// children left unhandled.
void TAudioRecorderForm::keyPressEvent(QKeyEvent* AEvent)
{
    bool handled = false;
    Guard("key", [&] { handled = FormKeyDown(AEvent->key(), AEvent->modifiers()); });
    if (!handled)
        QWidget::keyPressEvent(AEvent);
}

void TAudioRecorderForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    // While the window is hidden, telemetry does not touch its controls and layout may be out of
    // date, so everything is brought up to date here. The reload asks for the same selection as
    // before.
    Guard("show", [&] {
        ApplyTheme(FIsDark);
        LayoutResponsiveControls();
        ReloadRecordingsGrid(FSelectedId);
        RefreshTransportState();
    });
}

void TAudioRecorderForm::closeEvent(QCloseEvent* AEvent)
{
    AEvent->accept(); // only hides; the window lives as long as the main window
}

void TAudioRecorderForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Layout may start before the window is visible, since Qt sends the held-back resize just
    // ahead of showing it.
    Guard("resize", [&] { LayoutResponsiveControls(); });
}

// ---------------------------------------------------------------- theme and layout

void TAudioRecorderForm::ApplyTheme(bool AIsDark)
{
    // Set first, because StyleGrid and RefreshTransportState read the theme from this member and
    // not from a parameter.
    FIsDark = AIsDark;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);
    recAudBanner->SetColors(C(pal.HeaderBackground), C(pal.HeaderBorder));
    recAudFooter->SetColors(C(pal.HeaderBackground), C(pal.HeaderBorder));
    for (View::TShapePanel* p : {recAudTransportCard, pnlAudListCard, pnlAudMetaCard})
        p->SetColors(C(pal.CardBackground), C(pal.CardBorder));
    recAudListBar->SetColors(C(pal.SubtleSurface), C(pal.DividerLine));

    // Resets each label to its full design size, which undoes earlier shrinking; FitCaptions near
    // the end shrinks again where needed.
    const auto label = [](QLabel* ALabel, TAlphaColor AColour, double ASize, bool ABold) {
        SetDesignFont(ALabel, ASize, ABold);
        View::ConfigWidgets::SetTextColor(ALabel, AColour);
    };
    label(lblAudTitle, pal.TitleText, 15, true);
    label(lblAudSubtitle, pal.SubtitleText, 11, false);
    for (QLabel* l : {lblAudRxInput, lblAudTxMode, lblAudTxInput, lblAudFormat, lblAudPreBufSec, lblAudPlayTarget,
                      lblAudOutputDev, lblAudVolume})
        label(l, pal.SecondaryText, 10.5, true);
    label(lblAudListCount, pal.AccentText, 11, true);
    label(lblAudMetaTitle, pal.AccentText, 11, true);
    label(lblAudLinkedBadge, pal.AccentText, 10.5, true);
    for (QLabel* l : {lblAudCallsign, lblAudUtc, lblAudFreq, lblAudBand, lblAudMode, lblAudRstS, lblAudRstR, lblAudPower,
                      lblAudGrid, lblAudName, lblAudLocation, lblAudRef, lblAudComments})
        label(l, pal.SecondaryText, 10.2, true);
    label(lblAudStatusText, pal.SecondaryText, 11, false);
    // Only the font: the pill's text colour depends on the state and is set by
    // RefreshTransportState.
    SetDesignFont(lblAudStatePill, 10.5, true);

    for (QComboBox* c : findChildren<QComboBox*>())
        ApplyModernComboStyle(c, FIsDark);
    for (QLineEdit* e : {edtAudPreBufSec, edtAudCallsign, edtAudFreq})
        ApplyModernEditStyle(e, FIsDark, 11.5, true);
    for (QLineEdit* e : {edtAudGrid, edtAudRef})
        ApplyModernEditStyle(e, FIsDark, 11, true);
    for (QLineEdit* e : {edtAudSearch, edtAudUtc, edtAudRstS, edtAudRstR, edtAudPower, edtAudName, edtAudLocation})
        ApplyModernEditStyle(e, FIsDark, 11, false);
    ApplyModernMemoStyle(memoAudComments, FIsDark, 11.2);
    // Record, Pause and Play are missing from this list on purpose, since their looks depend on
    // the transport state.
    for (QPushButton* b : {btnAudRescanDevs, btnAudBack5s, btnAudFwd5s, btnAudOpenFolder, btnAudExportWav, btnAudLookup,
                           btnAudNowUtc, btnAudPullLive, btnAudAttachQso, btnAudLogAsQso, btnAudHelp, btnAudClose,
                           btnAudStop, btnAudDeleteRec, btnAudSaveMeta})
        StyleAudButton(b, pal);
    // Clears the remembered looks, so that RefreshTransportState below restyles these three even
    // when the theme is the same as before.
    for (QPushButton* b : {btnAudRecord, btnAudPause, btnAudPlay})
        b->setProperty("audLook", QVariant());
    // Comes before FitCaptions, which measures the date column in the font that StyleGrid gives
    // the grid.
    StyleGrid();
    RefreshTransportState();
    // After the transport refresh, so the captions measured are the ones now showing.
    FitCaptions();
    pnlAudScope->update();
    update();
}

void TAudioRecorderForm::FitCaptions(bool ACountOnly)
{
    // The count takes the room its text needs (at most 190) from the search edit.
    const TBodyLayout B = LayoutBody(size());
    {
        // Back to the design font before measuring; otherwise a label shrunk earlier would ask for
        // too little room.
        SetDesignFont(lblAudListCount, 11, true);
        const int need = int(std::ceil(QFontMetricsF(lblAudListCount->font()).horizontalAdvance(lblAudListCount->text()))) + 2;
        // At least the width the layout plans and at most 190. With a planned width of 100, a need
        // of 140 gives 140 and one of 260 gives 190. std::clamp requires that the planned width is
        // not above 190.
        const int countW = std::clamp(need, B.ListCount.width(), 190);
        lblAudListCount->setGeometry(QRect(B.ListCount.topLeft(), QSize(countW, B.ListCount.height())));
        // The search edit moves right only when the count needs it: with the count at 10 and 140
        // wide, it starts at 156 unless the layout already places it further right.
        const int searchX = std::max(B.Search.left(), B.ListCount.left() + countW + 6);
        // The right edge stays fixed. QRect::right() is the last pixel inside, hence the 1 added:
        // from 156 to 299 makes 144. The edit never gets narrower than 60.
        edtAudSearch->setGeometry(QRect(searchX, B.Search.top(), std::max(60, B.Search.right() - searchX + 1), B.Search.height()));
    }
    // ReloadRecordingsGrid needs only the part above, so a search being typed does not measure
    // every caption in the window.
    if (ACountOnly)
        return;
    // The status line is left out: its texts vary widely in length, and its size would jump from
    // one message to the next.
    for (QLabel* l : findChildren<QLabel*>())
        if (l != lblAudStatusText)
            FitFont(l, l->text(), l->width());
    // Measures the text as it appears, with the doubled ampersand made single. The button's own
    // text is untouched, as the replacement works on a copy.
    for (QPushButton* b : findChildren<QPushButton*>())
        FitFont(b, b->text().replace(QLatin1String("&&"), QLatin1String("&")), b->width() - 8);
    // The date and time column fits its text in the grid's font (bold on the selected row).
    QFont bold = gridAudioRecordings->font();
    bold.setBold(true);
    // A sample of zeros with the shape of a date and time stands for any such text; the 18 pixels
    // added are room for the cell's margins.
    const int dateW = int(QFontMetricsF(bold).horizontalAdvance(QStringLiteral("0000-00-00 00:00"))) + 18;
    // Never narrower than the planned width, so this can only widen the first column where the
    // font needs more.
    gridAudioRecordings->setColumnWidth(0, std::max(GridColumnWidths()[0], dateW));
}

// Places everything from the rectangles that LayoutTransport and LayoutBody compute from the
// window's size; no position is worked out from another control. Each table pairs a control with
// its rectangle, and one missing here would stay where it was created.
void TAudioRecorderForm::LayoutResponsiveControls()
{
    const TTransportLayout T = LayoutTransport(width());
    const TBodyLayout B = LayoutBody(size());
    recAudBanner->setGeometry(B.Banner);
    lblAudTitle->setGeometry(B.Title);
    lblAudSubtitle->setGeometry(B.Subtitle);
    btnAudHelp->setGeometry(B.Help);
    recAudStatePill->setGeometry(B.StatePill);
    // Relative to the pill, with 6 pixels free on each side so that the text keeps clear of the
    // rounded ends.
    lblAudStatePill->setGeometry(QRect(6, 0, B.StatePill.width() - 12, B.StatePill.height()));

    recAudTransportCard->setGeometry(B.TransportCard);
    // These rectangles are relative to the transport card, the parent of all the controls in this
    // table.
    const std::pair<QWidget*, QRect> transport[] = {
        {lblAudRxInput, T.RxInputLabel}, {cmbAudRxInput, T.RxInput},       {lblAudTxMode, T.TxModeLabel},
        {cmbAudTxMode, T.TxMode},        {lblAudTxInput, T.TxInputLabel},  {cmbAudTxInput, T.TxInput},
        {lblAudFormat, T.FormatLabel},   {cmbAudFormat, T.Format},         {lblAudPreBufSec, T.PreBufLabel},
        {edtAudPreBufSec, T.PreBuf},     {btnAudRescanDevs, T.Rescan},     {lblAudPlayTarget, T.PlayTargetLabel},
        {cmbAudPlayTarget, T.PlayTarget}, {lblAudOutputDev, T.OutputLabel}, {cmbAudOutputDev, T.Output},
        {btnAudRecord, T.Record},        {btnAudPause, T.Pause},           {btnAudStop, T.Stop},
        {btnAudPlay, T.Play},            {btnAudBack5s, T.Back5s},         {btnAudFwd5s, T.Fwd5s},
        {lblAudVolume, T.VolumeLabel},   {cmbAudVolume, T.Volume},         {pnlAudScope, T.Scope}};
    for (const auto& [w, r] : transport)
        w->setGeometry(r);

    pnlAudListCard->setGeometry(B.ListCard);
    const std::pair<QWidget*, QRect> list[] = {{recAudListBar, B.ListBar},     {lblAudListCount, B.ListCount},
                                               {edtAudSearch, B.Search},       {btnAudOpenFolder, B.Folder},
                                               {btnAudExportWav, B.Export},    {btnAudDeleteRec, B.Delete},
                                               {gridAudioRecordings, B.Grid}};
    for (const auto& [w, r] : list)
        w->setGeometry(r);
    // Puts the bar behind its siblings in the card, so it serves as their background and does not
    // cover them or catch their clicks.
    recAudListBar->lower();

    pnlAudMetaCard->setGeometry(B.MetaCard);
    const std::pair<QWidget*, QRect> meta[] = {
        {lblAudMetaTitle, B.MetaTitle}, {lblAudLinkedBadge, B.Badge}, {lblAudCallsign, B.LblCallsign},
        {edtAudCallsign, B.Callsign},   {btnAudLookup, B.Lookup},     {lblAudUtc, B.LblUtc},
        {edtAudUtc, B.Utc},             {btnAudNowUtc, B.NowUtc},     {lblAudFreq, B.LblFreq},
        {edtAudFreq, B.Freq},           {lblAudBand, B.LblBand},      {cmbAudBand, B.Band},
        {lblAudMode, B.LblMode},        {cmbAudMode, B.Mode},         {lblAudRstS, B.LblRstS},
        {edtAudRstS, B.RstS},           {lblAudRstR, B.LblRstR},      {edtAudRstR, B.RstR},
        {lblAudPower, B.LblPower},      {edtAudPower, B.Power},       {lblAudGrid, B.LblGrid},
        {edtAudGrid, B.GridSquare},     {lblAudName, B.LblName},      {edtAudName, B.Name},
        {lblAudLocation, B.LblLocation}, {edtAudLocation, B.Location}, {lblAudRef, B.LblRef},
        {edtAudRef, B.Ref},             {lblAudComments, B.LblComments}, {memoAudComments, B.Comments},
        {btnAudPullLive, B.PullLive},   {btnAudAttachQso, B.AttachQso}, {btnAudLogAsQso, B.LogQso},
        {btnAudSaveMeta, B.SaveMeta}};
    for (const auto& [w, r] : meta)
        w->setGeometry(r);

    recAudFooter->setGeometry(B.Footer);
    lblAudStatusText->setGeometry(B.Status);
    btnAudClose->setGeometry(B.Close);
    // After all geometry is set, as fitting reads the widths just given. It also widens the count
    // label again, which the table above has put back to its planned width.
    FitCaptions();
    // Clicks may come before the first paint.
    FScopeTimelineRect = ScopeGeometry(QRectF(QPointF(0, 0), QSizeF(pnlAudScope->size()))).Timeline;
    pnlAudScope->update();
}

} // namespace View::AudioRecorder
