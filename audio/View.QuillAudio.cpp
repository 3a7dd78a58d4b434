/*
 * Runs the audio bridge's tool window: widget changes and mouse edits on the scope and faders
 * become a settings record, which goes to the bridge service and then into storage. The service's
 * spectrum and telemetry callbacks come back the other way and are kept in members that the panels
 * paint from. FUpdatingUI is raised while code moves the widgets, so that their change signals do
 * not write half-updated settings back. The service holds the settings in force, including the
 * band gains, which no ordinary widget carries. Service and storage arrive through
 * AttachDependencies after construction, and both may be null.
 */
#include "View.QuillAudio.h"

#include "Model.Numbers.h"
#include "Model.Theme.h"
#include "Platform.Contained.h"
#include "Service.QuillAudioBridge.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QScopedValueRollback>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcQuillAudioWindow, "quillhaven.audio.window")

namespace View::QuillAudio {

using namespace Model::QuillAudio;
using namespace Model::QuillAudioWindow;
using namespace Theme::Manager;
using Model::Numbers::ClampLo;
using Service::QuillAudioBridge::SpectrumBins;
using View::ConfigWidgets::TRole;

namespace {

// Puts one log category and one containment call around the window's event work. Being noexcept,
// it would end the program if an exception still got out of RunContained, rather than let it
// unwind into Qt's event loop.
template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcQuillAudioWindow, AWhat, std::forward<F>(AWork));
}

// Stands in the footer from construction until the first SetStatus call replaces it; nothing here
// puts it back.
const QString KKeySummary = QStringLiteral("Ctrl+Alt+E toggles window | Space toggles PTT | Esc aborts TX | Drag or "
                                           "wheel EQ sliders (Right-click resets to 0 dB)");

// Plain text is set explicitly because a QLabel otherwise guesses the format and would render a
// text that looks like markup. The parent owns the label.
QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QComboBox* Combo(const QString& AName, QWidget* AParent)
{
    auto* c = new QComboBox(AParent);
    c->setObjectName(AName);
    c->setEditable(false);
    return c;
}

QCheckBox* Check(const QString& AName, const QString& AText, bool AOn, QWidget* AParent)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(AName);
    c->setChecked(AOn);
    return c;
}

QColor C(TAlphaColor A)
{
    return ToQColor(A);
}

// Callers pass only the horizontal alignment; the text is centred vertically in the rectangle and
// kept on one line, so a tick label can be placed by giving a box around the tick's y.
void Text(QPainter& AP, const QRectF& AR, Qt::Alignment AAlign, const QString& AText)
{
    AP.drawText(AR, int(AAlign | Qt::AlignVCenter | Qt::TextSingleLine), AText);
}

// The index of the combo's item, clamped to its table.
int Index(const QComboBox* ACombo, int AMax)
{
    // An empty or unselected combo reports -1, so the index is clamped before callers cast it to
    // an enum or use it as an array subscript.
    return ClampLo(ACombo->currentIndex(), 0, AMax);
}

// The lists offer fixed steps while settings may hold values between them, so the display picks
// the closest step. The exact value has to be kept elsewhere if it matters, as is done for the two
// filter edges.
template <std::size_t N> int Nearest(const std::array<int, N>& ASteps, double AValue)
{
    return NearestIndex(ASteps.data(), int(N), AValue);
}

// Selects the first item whose trimmed text equals AName (ignoring case); without a
// name and with the codec guess, the first item that looks like a radio's sound card;
// else item 0.
void SelectComboItemByName(QComboBox* ACombo, const QString& AName, bool APreferRadioCodec)
{
    // An empty list is left without a selection. Callers hold FUpdatingUI during this call,
    // because each setCurrentIndex below can raise the combo's change signal.
    if (!ACombo || ACombo->count() == 0)
        return;
    // Clearing the selection first lets the last test tell a match from no match; adding items to
    // an empty combo has already made item 0 current by itself.
    ACombo->setCurrentIndex(-1);
    const QString name = AName.trimmed();
    if (!name.isEmpty())
    {
        for (int i = 0; i < ACombo->count(); ++i)
            if (ACombo->itemText(i).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            {
                ACombo->setCurrentIndex(i);
                return;
            }
    }
    else if (APreferRadioCodec)
    {
        // The radio guess runs only when no name was given. The first item in list order
        // containing one of the three words wins, so with "Speakers, USB Audio CODEC, DAX 1" the
        // second item is taken.
        for (int i = 0; i < ACombo->count(); ++i)
        {
            const QString t = ACombo->itemText(i);
            if (t.contains(QLatin1String("CODEC"), Qt::CaseInsensitive) ||
                t.contains(QLatin1String("USB Audio"), Qt::CaseInsensitive) ||
                t.contains(QLatin1String("DAX"), Qt::CaseInsensitive))
            {
                ACombo->setCurrentIndex(i);
                return;
            }
        }
    }
    // Reached when nothing matched. A named device that is no longer plugged in lands here as
    // well: it falls back to item 0 and not to the radio guess.
    if (ACombo->currentIndex() < 0)
        ACombo->setCurrentIndex(0);
}

// The shared button look with the small padding these narrow buttons need.
void StyleQabButton(QPushButton* AButton, const TThemePalette& APalette)
{
    View::ConfigWidgets::StyleButton(AButton, APalette);
    // The padding rule is appended after the shared sheet because, between style rules of equal
    // weight, the later one wins.
    AButton->setStyleSheet(AButton->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
    AButton->setFont(UiFont(10.5, true));
}

} // namespace

// ---------------------------------------------------------------- TQabPanel

TQabPanel::TQabPanel(const QString& AObjectName, TShape AShape, QWidget* AParent)
    : View::TShapePanel(AObjectName, AShape, AParent)
{
}

// Panels without OnAfterDraw, such as the routing card, stay plain cards and do not create a
// second painter.
void TQabPanel::paintEvent(QPaintEvent* AEvent)
{
    // The base class paints first because its card background would otherwise cover the extra
    // drawing, and because a widget can have only one active painter at a time.
    View::TShapePanel::paintEvent(AEvent);
    if (!OnAfterDraw)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    Guarded("paint", [&] { OnAfterDraw(p); });
}

// The base handler is not called, and Qt delivers mouse events already accepted, so a press stops
// at this panel whether or not a handler is set.
void TQabPanel::mousePressEvent(QMouseEvent* AEvent)
{
    if (OnMouseDown)
        Guarded("mouse down", [&] { OnMouseDown(AEvent); });
}

// With mouse tracking off, which is Qt's default, moves arrive only while a button is held down,
// so a handler sees drags and not plain hovering.
void TQabPanel::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (OnMouseMove)
        Guarded("mouse move", [&] { OnMouseMove(AEvent); });
}

void TQabPanel::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (OnMouseUp)
        Guarded("mouse up", [&] { OnMouseUp(AEvent); });
}

// Qt sends the first click's press and release before the double click, so OnMouseDown has already
// acted once when this runs.
void TQabPanel::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    if (OnDoubleClick)
        Guarded("double click", [&] { OnDoubleClick(AEvent); });
}

// The flag stays false when there is no handler or when the handler throws, and the event then
// counts as not handled.
void TQabPanel::wheelEvent(QWheelEvent* AEvent)
{
    bool handled = false;
    if (OnMouseWheel)
        Guarded("wheel", [&] { handled = OnMouseWheel(AEvent); });
    // An ignored wheel event is passed on to the parent widget, an accepted one ends here.
    if (handled)
        AEvent->accept();
    else
        AEvent->ignore();
}

// ---------------------------------------------------------------- creation

TQuillAudioForm::TQuillAudioForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("QuillAudioForm"));
    setProperty("className", QStringLiteral("TQuillAudioForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Quill Audio Bridge & RX Noise-Reduction EQ"));
    setMinimumSize(KMinWidth, KMinHeight);
    // Qt holds back the resize event of a hidden widget until it is shown, so this does not run
    // the layout while the child pointers are still null. The explicit layout call at the end of
    // the constructor does the first placement.
    resize(KDesignWidth, KDesignHeight);
    // The value lies just under the lowest scope label, which is -14 - 18 * 4 = -86, so both
    // traces start out as silence until the first spectrum arrives.
    FPreSpecDb.fill(-88);
    FPostSpecDb.fill(-88);
    FCurveBinsDb.fill(0);
    // Only a filler: FHasCustomPreset tells whether a user curve exists, and while it is false
    // this value is neither stored nor used for the Custom choice.
    FCustomPreset = TQuillAudioEqPreset::BuiltIn(qaepCustom);
    FLastTelemetry.LatencyEstMs = 40;
    // Has to exist before ApplyTheme, which dereferences it. Being a child of the window, it is
    // deleted along with it.
    FCheckStyle = new TConfigCheckStyle(this);
    // The order matters: the controls must exist before they are wired, and the lists must be
    // filled before SettingsToWindow can select items in them. The signals are live from
    // WireHandlers on, so the steps after it raise FUpdatingUI while they change the widgets.
    BuildControls();
    WireHandlers();
    FillChoiceLists();
    RefreshDeviceLists(false);
    SettingsToWindow(TQuillAudioSettings::CreateDefault());
    ApplyTheme(true);
    LayoutResponsiveControls();
}

TQuillAudioForm::~TQuillAudioForm()
{
    // Set before anything else, so that a callback or a close event arriving during destruction
    // finds the flag and leaves the window alone.
    FDestroying = true;
    if (FService)
    {
        // Empty functions replace the callbacks that point at this window. This calls into the
        // service, so the service has to outlive the window.
        FService->SetOnSpectrum({});
        FService->SetOnTelemetry({});
    }
}

// Ownership follows the Qt parent given here, so nothing is deleted by hand. The key filter at the
// end goes onto the children that exist at that moment; a control created after it would not pass
// its keys through FormKeyDown first.
void TQuillAudioForm::BuildControls()
{
    using View::TShapePanel;
    // Sized by the layout, so without the makers' fixed sizes.
    const auto button = [](const QString& AName, const QString& AText, TRole ARole, QWidget* AParent) {
        auto* b = new QPushButton(AText, AParent);
        b->setObjectName(AName);
        View::ConfigWidgets::SetRole(b, ARole);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        return b;
    };

    recQabBanner = new TShapePanel(QStringLiteral("recQabBanner"), TShapePanel::TShape::Square, this);
    lblQabTitle = PlainLabel(QStringLiteral("lblQabTitle"), QStringLiteral("Quill Audio Bridge & RX Noise-Reduction EQ"),
                             recQabBanner);
    lblQabSubtitle = PlainLabel(QStringLiteral("lblQabSubtitle"),
                                QStringLiteral("Low-Latency PC Mic/Speakers <-> Radio Sound Card Routing, 8-Band "
                                               "Communications EQ, DNR & ANF"),
                                recQabBanner);
    recQabStatePill = new TShapePanel(QStringLiteral("recQabStatePill"), TShapePanel::TShape::Pill, recQabBanner);
    lblQabStatePill = PlainLabel(QStringLiteral("lblQabStatePill"), QStringLiteral("AUDIO BRIDGE OFF"), recQabStatePill);
    lblQabStatePill->setAlignment(Qt::AlignCenter);
    btnQabHelp = button(QStringLiteral("btnQabHelp"), QStringLiteral("?"), TRole::Secondary, recQabBanner);

    recQabRoutingCard = new TQabPanel(QStringLiteral("recQabRoutingCard"), TShapePanel::TShape::Card, this);
    recQabRoutingCard->SetCornerRadius(7);
    QWidget* rc = recQabRoutingCard;
    btnQabStartStop = button(QStringLiteral("btnQabStartStop"), QStringLiteral("Start Audio Bridge"), TRole::Primary, rc);
    lblQabMode = PlainLabel(QStringLiteral("lblQabMode"), QStringLiteral("Mode:"), rc);
    cmbQabMode = Combo(QStringLiteral("cmbQabMode"), rc);
    lblQabRxIn = PlainLabel(QStringLiteral("lblQabRxIn"), QStringLiteral("Radio RX In:"), rc);
    cmbQabRxIn = Combo(QStringLiteral("cmbQabRxIn"), rc);
    lblQabSpkOut = PlainLabel(QStringLiteral("lblQabSpkOut"), QStringLiteral("PC Spk Out:"), rc);
    cmbQabSpkOut = Combo(QStringLiteral("cmbQabSpkOut"), rc);
    btnQabRescan = button(QStringLiteral("btnQabRescan"), QStringLiteral("Scan"), TRole::Secondary, rc);
    lblQabMicIn = PlainLabel(QStringLiteral("lblQabMicIn"), QStringLiteral("PC Mic In:"), rc);
    cmbQabMicIn = Combo(QStringLiteral("cmbQabMicIn"), rc);
    lblQabTxOut = PlainLabel(QStringLiteral("lblQabTxOut"), QStringLiteral("Radio TX Out:"), rc);
    cmbQabTxOut = Combo(QStringLiteral("cmbQabTxOut"), rc);
    lblQabPttMethod = PlainLabel(QStringLiteral("lblQabPttMethod"), QStringLiteral("PTT:"), rc);
    cmbQabPttMethod = Combo(QStringLiteral("cmbQabPttMethod"), rc);
    cmbQabComPort = Combo(QStringLiteral("cmbQabComPort"), rc);
    // The check states given in this method last only until the constructor runs SettingsToWindow,
    // which sets them from the default settings.
    chkQabFeedRec = Check(QStringLiteral("chkQabFeedRec"), QStringLiteral("Feed Audio Rec"), true, rc);

    recQabFooter = new TShapePanel(QStringLiteral("recQabFooter"), TShapePanel::TShape::Square, this);
    lblQabFooterStatus = PlainLabel(QStringLiteral("lblQabFooterStatus"), KKeySummary, recQabFooter);
    btnQabClose = button(QStringLiteral("btnQabClose"), QStringLiteral("Close"), TRole::Secondary, recQabFooter);

    lytQabBody = new QWidget(this);
    lytQabBody->setObjectName(QStringLiteral("lytQabBody"));
    lytQabBody->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Child of the window itself, not of lytQabBody, so its geometry is in window coordinates. The
    // EQ and TX cards are children of lytQabLower and need their positions converted in
    // LayoutResponsiveControls.
    pnlQabScopeCard = new TQabPanel(QStringLiteral("pnlQabScopeCard"), TShapePanel::TShape::Card, this);
    pnlQabScopeCard->SetCornerRadius(7);
    pnlQabScopeCard->setMouseTracking(false);
    lytQabLower = new QWidget(this);
    lytQabLower->setObjectName(QStringLiteral("lytQabLower"));

    pnlQabEqCard = new TQabPanel(QStringLiteral("pnlQabEqCard"), TShapePanel::TShape::Card, lytQabLower);
    pnlQabEqCard->SetCornerRadius(7);
    recQabEqToolbar = new TShapePanel(QStringLiteral("recQabEqToolbar"), TShapePanel::TShape::Card, pnlQabEqCard);
    recQabEqToolbar->SetCornerRadius(6);
    QWidget* tb = recQabEqToolbar;
    lblQabPreset = PlainLabel(QStringLiteral("lblQabPreset"), QStringLiteral("Preset:"), tb);
    cmbQabPreset = Combo(QStringLiteral("cmbQabPreset"), tb);
    btnQabFlat = button(QStringLiteral("btnQabFlat"), QStringLiteral("Flat 0 dB"), TRole::Secondary, tb);
    btnQabSavePreset = button(QStringLiteral("btnQabSavePreset"), QStringLiteral("Save Custom"), TRole::Secondary, tb);
    chkQabBypass = Check(QStringLiteral("chkQabBypass"), QStringLiteral("Bypass EQ"), false, tb);
    lblQabHpf = PlainLabel(QStringLiteral("lblQabHpf"), QStringLiteral("HPF:"), tb);
    cmbQabHpf = Combo(QStringLiteral("cmbQabHpf"), tb);
    lblQabLpf = PlainLabel(QStringLiteral("lblQabLpf"), QStringLiteral("LPF:"), tb);
    cmbQabLpf = Combo(QStringLiteral("cmbQabLpf"), tb);
    lblQabDnr = PlainLabel(QStringLiteral("lblQabDnr"), QStringLiteral("DNR:"), tb);
    cmbQabDnr = Combo(QStringLiteral("cmbQabDnr"), tb);
    chkQabAnf = Check(QStringLiteral("chkQabAnf"), QStringLiteral("ANF Notch"), false, tb);
    chkQabQrnLim = Check(QStringLiteral("chkQabQrnLim"), QStringLiteral("QRN Lim"), true, tb);
    lblQabRxGain = PlainLabel(QStringLiteral("lblQabRxGain"), QStringLiteral("Out:"), tb);
    cmbQabRxGain = Combo(QStringLiteral("cmbQabRxGain"), tb);
    lytQabBands = new QWidget(pnlQabEqCard);
    lytQabBands->setObjectName(QStringLiteral("lytQabBands"));
    // The loop index is the band number everywhere: it picks the panel, the gain in RxEqBandsDb,
    // the label and the rectangle from the layout, so the order of these panels must not change on
    // its own.
    for (int i = 0; i < 8; ++i)
    {
        auto* b = new TQabPanel(QStringLiteral("pnlQabBand%1").arg(i), TShapePanel::TShape::Card, lytQabBands);
        b->SetCornerRadius(6);
        b->setProperty("Tag", i);
        pnlQabBand[std::size_t(i)] = b;
    }

    pnlQabTxCard = new TQabPanel(QStringLiteral("pnlQabTxCard"), TShapePanel::TShape::Card, lytQabLower);
    pnlQabTxCard->SetCornerRadius(7);
    QWidget* tx = pnlQabTxCard;
    recQabTxHdr = new TShapePanel(QStringLiteral("recQabTxHdr"), TShapePanel::TShape::Card, tx);
    recQabTxHdr->SetCornerRadius(6);
    lblQabTxHdr = PlainLabel(QStringLiteral("lblQabTxHdr"), QStringLiteral("TX MIC CONDITIONING & LIVE PTT"), recQabTxHdr);
    lblQabMicGain = PlainLabel(QStringLiteral("lblQabMicGain"), QStringLiteral("Mic Gain:"), tx);
    cmbQabMicGain = Combo(QStringLiteral("cmbQabMicGain"), tx);
    lblQabTxDrive = PlainLabel(QStringLiteral("lblQabTxDrive"), QStringLiteral("Drive:"), tx);
    cmbQabTxDrive = Combo(QStringLiteral("cmbQabTxDrive"), tx);
    lblQabGate = PlainLabel(QStringLiteral("lblQabGate"), QStringLiteral("Mic Gate:"), tx);
    cmbQabGate = Combo(QStringLiteral("cmbQabGate"), tx);
    chkQabTxHpf = Check(QStringLiteral("chkQabTxHpf"), QStringLiteral("150 Hz Rumble"), true, tx);
    chkQabTxPresence = Check(QStringLiteral("chkQabTxPresence"), QStringLiteral("2.1k Presence"), true, tx);
    chkQabTxLimiter = Check(QStringLiteral("chkQabTxLimiter"), QStringLiteral("ALC Limiter"), true, tx);
    chkQabMuteOnTx = Check(QStringLiteral("chkQabMuteOnTx"), QStringLiteral("Mute Spk on TX"), true, tx);
    pnlQabMeters = new TQabPanel(QStringLiteral("pnlQabMeters"), TShapePanel::TShape::Card, tx);
    pnlQabMeters->SetCornerRadius(6);
    btnQabPtt = button(QStringLiteral("btnQabPtt"), QStringLiteral("PTT TX (Space)"), TRole::Primary, tx);
    btnQabAbortTx = button(QStringLiteral("btnQabAbortTx"), QStringLiteral("Abort (Esc)"), TRole::Danger, tx);

    // The window sees every key first (Space, Esc, F1) wherever the focus is.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // Buttons take the focus by Tab only, so clicking one leaves the focus where it was.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setFocusPolicy(Qt::TabFocus);
}

// Meant to run once, because a second call would connect each signal twice and, for example,
// toggle the bridge on and straight off again with one click.
void TQuillAudioForm::WireHandlers()
{
    // The text is captured as a bare pointer and read at each click, so pass a string literal or
    // something that lives as long as the button.
    const auto click = [this](QPushButton* AButton, void (TQuillAudioForm::*AHandler)(), const char* AWhat) {
        connect(AButton, &QPushButton::clicked, this, [this, AHandler, AWhat] { Guarded(AWhat, [&] { (this->*AHandler)(); }); });
    };
    click(btnQabStartStop, &TQuillAudioForm::btnQabStartStopClick, "start/stop");
    click(btnQabRescan, &TQuillAudioForm::btnQabRescanClick, "rescan");
    click(btnQabFlat, &TQuillAudioForm::btnQabFlatClick, "flat");
    click(btnQabSavePreset, &TQuillAudioForm::btnQabSavePresetClick, "save custom");
    click(btnQabPtt, &TQuillAudioForm::btnQabPttClick, "ptt");
    click(btnQabAbortTx, &TQuillAudioForm::btnQabAbortTxClick, "abort");
    connect(btnQabHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(this); });
    });
    connect(btnQabClose, &QPushButton::clicked, this, [this] { close(); });

    // All of these ask for a restart check, but ApplyWindowSettings compares only the mode and the
    // four sound devices. A new PTT method or COM port is therefore applied without stopping the
    // bridge.
    for (QComboBox* c : {cmbQabMode, cmbQabRxIn, cmbQabSpkOut, cmbQabMicIn, cmbQabTxOut, cmbQabPttMethod, cmbQabComPort})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            if (!FUpdatingUI)
                Guarded("routing", [&] { ApplyWindowSettings(true); });
        });
    // These switches are passed on to a running bridge without a restart check. The flag test
    // matters because setChecked from code raises toggled just as a click does.
    for (QCheckBox* c : {chkQabFeedRec, chkQabBypass, chkQabAnf, chkQabQrnLim, chkQabTxHpf, chkQabTxPresence,
                         chkQabTxLimiter, chkQabMuteOnTx})
        connect(c, &QCheckBox::toggled, this, [this] {
            if (!FUpdatingUI)
                Guarded("check", [&] { ApplyWindowSettings(false); });
        });
    // The combo is captured by value, since the loop variable is gone when the signal fires;
    // AnyEqComboSelected needs it to tell the filter edges from the rest.
    for (QComboBox* c : {cmbQabHpf, cmbQabLpf, cmbQabDnr, cmbQabRxGain, cmbQabMicGain, cmbQabTxDrive, cmbQabGate})
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] {
            if (!FUpdatingUI)
                Guarded("eq combo", [&] { AnyEqComboSelected(c); });
        });
    connect(cmbQabPreset, &QComboBox::currentIndexChanged, this, [this] {
        if (!FUpdatingUI)
            Guarded("preset", [&] { cmbQabPresetItemSelected(); });
    });

    // No containment is needed around these handlers, because the panel's own event methods
    // already run them through Guarded.
    pnlQabScopeCard->OnAfterDraw = [this](QPainter& AP) { PaintScope(AP); };
    pnlQabScopeCard->OnMouseDown = [this](QMouseEvent* E) { ScopeMouseDown(E); };
    pnlQabScopeCard->OnMouseMove = [this](QMouseEvent* E) { ScopeMouseMove(E); };
    pnlQabScopeCard->OnMouseUp = [this](QMouseEvent* E) { ScopeMouseUp(E); };
    pnlQabMeters->OnAfterDraw = [this](QPainter& AP) { PaintMeters(AP); };
    for (int i = 0; i < 8; ++i)
    {
        TQabPanel* b = pnlQabBand[std::size_t(i)];
        b->OnAfterDraw = [this, i](QPainter& AP) { PaintFader(i, AP); };
        b->OnMouseDown = [this, i](QMouseEvent* E) { FaderMouseDown(i, E, false); };
        // The last argument marks the double click, which makes FaderMouseDown reset the band to 0
        // dB instead of starting a drag or a nudge.
        b->OnDoubleClick = [this, i](QMouseEvent* E) { FaderMouseDown(i, E, true); };
        b->OnMouseMove = [this, i](QMouseEvent* E) { FaderMouseMove(i, E); };
        b->OnMouseUp = [this, i](QMouseEvent* E) { FaderMouseUp(i, E); };
        b->OnMouseWheel = [this, i](QWheelEvent* E) { return FaderMouseWheel(i, E); };
    }
}

void TQuillAudioForm::FillChoiceLists()
{
    // The signals are already wired, and the first addItems on an empty combo selects item 0 by
    // itself. Without the flag, AnyEqComboSelected would overwrite the current filter edges even
    // though no service is attached yet.
    QScopedValueRollback<bool> guard(FUpdatingUI, true);
    cmbQabMode->addItems(ModeItems());
    // The index choices in this method are starting points only; in the constructor
    // SettingsToWindow selects the items for the default settings right afterwards.
    cmbQabMode->setCurrentIndex(1);
    cmbQabPttMethod->addItems(PttMethodItems());
    cmbQabPttMethod->setCurrentIndex(0);
    cmbQabPreset->addItems(PresetItems());
    cmbQabPreset->setCurrentIndex(1);
    cmbQabHpf->addItems(HzItems(HpfStepsHz.data(), int(HpfStepsHz.size())));
    cmbQabHpf->setCurrentIndex(4);
    cmbQabLpf->addItems(HzItems(LpfStepsHz.data(), int(LpfStepsHz.size())));
    cmbQabLpf->setCurrentIndex(5);
    cmbQabDnr->addItems(DnrItems());
    cmbQabDnr->setCurrentIndex(1);
    cmbQabRxGain->addItems(DbItems(RxGainStepsDb.data(), int(RxGainStepsDb.size())));
    cmbQabRxGain->setCurrentIndex(3);
    cmbQabMicGain->addItems(DbItems(MicGainStepsDb.data(), int(MicGainStepsDb.size())));
    cmbQabMicGain->setCurrentIndex(2);
    cmbQabTxDrive->addItems(DbItems(TxDriveStepsDb.data(), int(TxDriveStepsDb.size())));
    cmbQabTxDrive->setCurrentIndex(4);
    cmbQabGate->addItems(GateItems());
    cmbQabGate->setCurrentIndex(2);
}

// Rebuilds the four sound device lists and the port list, keeping each selection by its text
// because positions can shift when a device comes or goes. It changes only the window: the service
// learns of a different selection at the next WindowToSettings that gets applied.
void TQuillAudioForm::RefreshDeviceLists(bool AKeepSelection)
{
    // The positions here match those in names: 0 and 3 are the radio side, 1 and 2 the PC side, 4
    // the serial port. The select calls below rely on that order.
    QComboBox* combos[] = {cmbQabRxIn, cmbQabSpkOut, cmbQabMicIn, cmbQabTxOut, cmbQabComPort};
    QString names[5];
    // Without AKeepSelection the names stay empty, which lets the two radio combos guess a radio
    // sound card and puts the other three on item 0.
    if (AKeepSelection)
        for (int i = 0; i < 5; ++i)
            if (combos[i]->currentIndex() >= 0)
                names[i] = combos[i]->currentText();
    // With no service attached, each list holds just its default entry, so the combos are not
    // empty.
    std::vector<Platform::Audio::TAudioDeviceItem> radioIn{{-1, QLatin1String(DefaultInputLabel)}};
    std::vector<Platform::Audio::TAudioDeviceItem> micIn = radioIn;
    std::vector<Platform::Audio::TAudioDeviceItem> outs{{-1, QLatin1String(DefaultOutputLabel)}};
    if (FService)
    {
        radioIn = FService->EnumerateInputDevices(true);
        micIn = FService->EnumerateInputDevices(false);
        outs = FService->EnumerateOutputDevices();
    }
    // Raised before the first clear(), because emptying and refilling a combo changes its index
    // several times and each change would otherwise apply routing settings.
    QScopedValueRollback<bool> guard(FUpdatingUI, true);
    const auto fill = [](QComboBox* ACombo, const std::vector<Platform::Audio::TAudioDeviceItem>& AItems) {
        ACombo->clear();
        for (const auto& d : AItems)
            ACombo->addItem(d.DisplayName);
    };
    fill(cmbQabRxIn, radioIn);
    fill(cmbQabSpkOut, outs);
    fill(cmbQabMicIn, micIn);
    fill(cmbQabTxOut, outs);
    // The radio guess is allowed for the radio input and the radio output only. It has no effect
    // when a previous name was kept.
    SelectComboItemByName(cmbQabRxIn, names[0], true);
    SelectComboItemByName(cmbQabSpkOut, names[1], false);
    SelectComboItemByName(cmbQabMicIn, names[2], false);
    SelectComboItemByName(cmbQabTxOut, names[3], true);
    cmbQabComPort->clear();
    // The shared entry comes first, so it is also what a vanished port falls back to as item 0.
    QStringList ports{QLatin1String(SharedCatPortName)};
    if (ListSerialPorts)
        for (const QString& p : ListSerialPorts())
        {
            // Names are trimmed and compared without case, so "COM3" and "com3 " give one entry,
            // and a blank name gives none.
            const QString t = p.trimmed();
            if (!t.isEmpty() && !ports.contains(t, Qt::CaseInsensitive))
                ports << t;
        }
    cmbQabComPort->addItems(ports);
    SelectComboItemByName(cmbQabComPort, names[4], false);
}

// ---------------------------------------------------------------- settings mapping

TQuillAudioSettings TQuillAudioForm::CurrentSettings() const
{
    // Without a service the defaults stand in, which lets the painting and mapping code work on a
    // window that has not been attached yet.
    return FService ? FService->GetSettings() : TQuillAudioSettings::CreateDefault();
}

TQuillAudioSettings TQuillAudioForm::WindowToSettings() const
{
    // Starts from the settings in force and overwrites only what the window has a control for. The
    // eight band gains have none, so starting from an empty record would flatten the EQ at every
    // change of a check box.
    TQuillAudioSettings s = CurrentSettings();
    s.BridgeMode = TQuillAudioBridgeMode(Index(cmbQabMode, 1));
    // A combo without a selection leaves the stored device name as it is instead of blanking it.
    const auto device = [](const QComboBox* ACombo, QString& AField) {
        if (ACombo->currentIndex() >= 0)
            AField = ACombo->currentText();
    };
    device(cmbQabRxIn, s.RadioRxInDevice);
    device(cmbQabSpkOut, s.PcSpeakerOutDevice);
    device(cmbQabMicIn, s.PcMicInDevice);
    device(cmbQabTxOut, s.RadioTxOutDevice);
    s.PttMethod = TQuillAudioPttMethod(Index(cmbQabPttMethod, 4));
    device(cmbQabComPort, s.SerialPttPort);
    s.FeedAudioRecorder = chkQabFeedRec->isChecked();
    s.ActivePreset = TQuillAudioEqPresetKind(Index(cmbQabPreset, 6));
    s.EqBypass = chkQabBypass->isChecked();
    // The edges come from the exact members and not from the combos, because a drag on the scope
    // can set a frequency between two list steps.
    s.RxHpfHz = ClampLo(FCurrentHpfHz, 50, 600);
    // Keeps the passband at least 200 Hz wide whatever the members hold: with the HPF at 600 and
    // the LPF at 700, the LPF becomes max(700, 600 + 200) = 800.
    s.RxLpfHz = std::max(ClampLo(FCurrentLpfHz, 700, 4000), s.RxHpfHz + 200);
    s.RxDnrLevel = TQuillAudioDnrLevel(Index(cmbQabDnr, 3));
    s.RxAnfEnabled = chkQabAnf->isChecked();
    s.RxQrnLimiterEnabled = chkQabQrnLim->isChecked();
    // The list position is the subscript into the step table, so the items must keep the table's
    // order and the literal upper bound must stay inside the table. A stored gain between two
    // steps is shown at the nearest one and therefore comes back from here as that step.
    s.RxOutputGainDb = float(RxGainStepsDb[std::size_t(Index(cmbQabRxGain, 6))]);
    s.TxMicGainDb = float(MicGainStepsDb[std::size_t(Index(cmbQabMicGain, 6))]);
    s.TxDriveDb = float(TxDriveStepsDb[std::size_t(Index(cmbQabTxDrive, 5))]);
    s.TxNoiseGateDbFs = float(GateStepsDbFs[std::size_t(Index(cmbQabGate, 4))]);
    s.TxHpf150Enabled = chkQabTxHpf->isChecked();
    s.TxPresenceBoostEnabled = chkQabTxPresence->isChecked();
    s.TxAlcLimiterEnabled = chkQabTxLimiter->isChecked();
    s.RxMuteOnTx = chkQabMuteOnTx->isChecked();
    return s;
}

void TQuillAudioForm::SettingsToWindow(const TQuillAudioSettings& S)
{
    {
        // Each set call below would otherwise fire a handler that reads the window while only part
        // of it holds the new settings. The block ends the guard before the repaint request.
        QScopedValueRollback<bool> guard(FUpdatingUI, true);
        cmbQabMode->setCurrentIndex(ClampLo(int(S.BridgeMode), 0, 1));
        // Names are looked up in the lists as they are now, so the device lists have to be filled
        // first. A name that is not listed shows as item 0.
        SelectComboItemByName(cmbQabRxIn, S.RadioRxInDevice, true);
        SelectComboItemByName(cmbQabSpkOut, S.PcSpeakerOutDevice, false);
        SelectComboItemByName(cmbQabMicIn, S.PcMicInDevice, false);
        SelectComboItemByName(cmbQabTxOut, S.RadioTxOutDevice, true);
        cmbQabPttMethod->setCurrentIndex(ClampLo(int(S.PttMethod), 0, 4));
        SelectComboItemByName(cmbQabComPort, S.SerialPttPort, false);
        chkQabFeedRec->setChecked(S.FeedAudioRecorder);
        cmbQabPreset->setCurrentIndex(ClampLo(int(S.ActivePreset), 0, 6));
        chkQabBypass->setChecked(S.EqBypass);
        // Uses the same limits and the same 200 Hz gap as WindowToSettings, so that a round trip
        // does not move the edges. A stored pair of 20 and 300 becomes 50 and max(700, 250) = 700.
        FCurrentHpfHz = ClampLo(S.RxHpfHz, 50, 600);
        FCurrentLpfHz = std::max(ClampLo(S.RxLpfHz, 700, 4000), FCurrentHpfHz + 200);
        // The combo shows the closest step while the member keeps the exact frequency.
        cmbQabHpf->setCurrentIndex(Nearest(HpfStepsHz, FCurrentHpfHz));
        cmbQabLpf->setCurrentIndex(Nearest(LpfStepsHz, FCurrentLpfHz));
        cmbQabDnr->setCurrentIndex(ClampLo(int(S.RxDnrLevel), 0, 3));
        chkQabAnf->setChecked(S.RxAnfEnabled);
        chkQabQrnLim->setChecked(S.RxQrnLimiterEnabled);
        cmbQabRxGain->setCurrentIndex(Nearest(RxGainStepsDb, S.RxOutputGainDb));
        cmbQabMicGain->setCurrentIndex(Nearest(MicGainStepsDb, S.TxMicGainDb));
        cmbQabTxDrive->setCurrentIndex(Nearest(TxDriveStepsDb, S.TxDriveDb));
        cmbQabGate->setCurrentIndex(Nearest(GateStepsDbFs, S.TxNoiseGateDbFs));
        chkQabTxHpf->setChecked(S.TxHpf150Enabled);
        chkQabTxPresence->setChecked(S.TxPresenceBoostEnabled);
        chkQabTxLimiter->setChecked(S.TxAlcLimiterEnabled);
        chkQabMuteOnTx->setChecked(S.RxMuteOnTx);
    }
    // The faders paint from CurrentSettings and not from S, so a caller with a service should
    // apply the settings there first; otherwise the old gains are drawn again.
    InvalidateBandFaders();
}

// Common path for the routing combos, the check boxes and the EQ and gain combos: compare, apply,
// store, then refresh. Without a service it does nothing, so changes made then stay in the widgets
// alone.
void TQuillAudioForm::ApplyWindowSettings(bool ARestartOnRoutingChange)
{
    if (!FService)
        return;
    // Fetched before anything is applied, since the restart decision needs the settings the bridge
    // is running with.
    const TQuillAudioSettings oldS = FService->GetSettings();
    const TQuillAudioSettings newS = WindowToSettings();
    // Ignores case just as SelectComboItemByName does, so a name that differs from the list only
    // in its case does not cause a restart.
    const auto differs = [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) != 0; };
    // A restart interrupts the audio, so it happens only for a running bridge whose mode or one of
    // the four devices really changed.
    const bool restart = ARestartOnRoutingChange && FService->IsRunning() &&
                         (oldS.BridgeMode != newS.BridgeMode || differs(oldS.RadioRxInDevice, newS.RadioRxInDevice) ||
                          differs(oldS.PcSpeakerOutDevice, newS.PcSpeakerOutDevice) ||
                          differs(oldS.PcMicInDevice, newS.PcMicInDevice) ||
                          differs(oldS.RadioTxOutDevice, newS.RadioTxOutDevice));
    if (restart)
    {
        // The new routing is applied between stop and start, so that the start already works with
        // the new devices. If the start fails, the status line shows why and the new settings are
        // still stored below.
        FService->StopBridge();
        FService->ApplySettings(newS);
        QString error;
        if (!FService->StartBridge(error))
            SetStatus(error);
    }
    else
        FService->ApplySettings(newS);
    // Comes after the apply, because what gets stored is the service's copy and not the widgets.
    SavePersistedSettings();
    InvalidateBandFaders();
    RefreshFilterCurve();
    RefreshBridgeState();
    RaiseBridgeStateChanged();
}

// Only the two filter lists need work of their own, since their exact values live in members. The
// other combos go straight to the apply call, where WindowToSettings reads them.
void TQuillAudioForm::AnyEqComboSelected(QComboBox* ACombo)
{
    if (ACombo == cmbQabHpf)
    {
        // Picking a step replaces a frequency that had been dragged between steps. The other edge
        // is moved up if the gap got too small: with the LPF at 700, an HPF of 600 pushes it to
        // 800.
        FCurrentHpfHz = HpfStepsHz[std::size_t(Index(cmbQabHpf, 8))];
        if (FCurrentLpfHz < FCurrentHpfHz + 200)
            FCurrentLpfHz = std::min(FCurrentHpfHz + 200, 4000);
    }
    else if (ACombo == cmbQabLpf)
        FCurrentLpfHz = std::max(LpfStepsHz[std::size_t(Index(cmbQabLpf, 8))], FCurrentHpfHz + 200);
    ApplyWindowSettings(false);
}

// Expects an attached service; both callers test for it first.
void TQuillAudioForm::ApplyEqEditAndShow(const TQuillAudioSettings& ASettings)
{
    FService->ApplySettings(ASettings);
    // Read back from the service, so that the window shows what the service kept and not just what
    // was sent. It also brings the filter and DNR lists in line with a preset.
    SettingsToWindow(FService->GetSettings());
    SavePersistedSettings();
    InvalidateBandFaders();
    RefreshFilterCurve();
    RefreshBridgeState();
    RaiseBridgeStateChanged();
}

void TQuillAudioForm::cmbQabPresetItemSelected()
{
    if (!FService)
        return;
    // The list position doubles as the preset kind, so the items must stay in the order of the
    // enum.
    const int k = Index(cmbQabPreset, 6);
    // The user's curve is taken only once one was saved or loaded; until then the Custom choice
    // uses the built-in entry of that kind.
    const TQuillAudioEqPreset preset = k == qaepCustom && FHasCustomPreset
                                           ? FCustomPreset
                                           : TQuillAudioEqPreset::BuiltIn(TQuillAudioEqPresetKind(k));
    // Taken from the window first, so that whatever the preset does not set, such as routing and
    // TX switches, is kept.
    TQuillAudioSettings s = WindowToSettings();
    s.ApplyPreset(preset, TQuillAudioEqPresetKind(k));
    // Choosing a preset ends a bypass, because the chosen curve would otherwise have no audible
    // effect.
    s.EqBypass = false;
    ApplyEqEditAndShow(s);
}

void TQuillAudioForm::btnQabFlatClick()
{
    if (!FService)
        return;
    TQuillAudioSettings s = WindowToSettings();
    // Clears the band gains only. The filter edges, DNR and notch keep their settings, as this
    // path does not go through ApplyPreset.
    s.RxEqBandsDb.fill(0);
    s.EqBypass = false;
    s.ActivePreset = qaepFlat;
    ApplyEqEditAndShow(s);
}

void TQuillAudioForm::btnQabSavePresetClick()
{
    // Works without a service too: the curve is then exported from the default gains plus the
    // window's controls, and only the preset is stored, not the settings.
    TQuillAudioSettings s = WindowToSettings();
    FCustomPreset = s.ExportAsPreset(QStringLiteral("Custom User Curve"));
    FHasCustomPreset = true;
    s.ActivePreset = qaepCustom;
    // Applied before the window is refreshed, since the faders read their gains from the service.
    if (FService)
        FService->ApplySettings(s);
    SettingsToWindow(s);
    SavePersistedSettings();
    SetStatus(QStringLiteral("Saved current 8-band EQ, HPF/LPF, DNR, and ANF curve to Custom User Curve."));
}

// ---------------------------------------------------------------- persistence

void TQuillAudioForm::SavePersistedSettings()
{
    if (!FAppStorage)
        return;
    // Stores what the service holds, so any edit has to be applied there before this is called.
    if (FService)
        FAppStorage->SaveSetting(QStringLiteral("quill_audio_settings"), FService->GetSettings().ToJsonString());
    // The filler preset from the constructor is not written, because the flag is set only by
    // saving or loading a user curve.
    if (FHasCustomPreset)
        FAppStorage->SaveSetting(QStringLiteral("quill_audio_custom_preset"), FCustomPreset.ToJsonText());
    // Width and height are checked and stored separately, while loading takes both or neither.
    if (width() >= 900)
        FAppStorage->SaveSetting(QStringLiteral("qab_win_w"), QString::number(width()));
    if (height() >= 600)
        FAppStorage->SaveSetting(QStringLiteral("qab_win_h"), QString::number(height()));
}

void TQuillAudioForm::LoadPersistedSettings()
{
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    if (FAppStorage)
    {
        const QString preset = FAppStorage->LoadSetting(QStringLiteral("quill_audio_custom_preset")).trimmed();
        if (!preset.isEmpty())
        {
            // A text that is not valid JSON yields an empty document, which is no object, so the
            // preset then stays unset and the Custom choice falls back to the built-in one.
            const QJsonDocument doc = QJsonDocument::fromJson(preset.toUtf8());
            if (doc.isObject())
            {
                FCustomPreset.LoadFromJsonObject(doc.object());
                FHasCustomPreset = true;
            }
        }
        const QString json = FAppStorage->LoadSetting(QStringLiteral("quill_audio_settings")).trimmed();
        if (!json.isEmpty())
            s.LoadFromJsonString(json);
        // A missing or unreadable size counts as 0, fails the minimum test below and so leaves the
        // current size unchanged.
        const int w = Model::Numbers::ParseInt64(FAppStorage->LoadSetting(QStringLiteral("qab_win_w"), QStringLiteral("0")))
                          .value_or(0);
        const int h = Model::Numbers::ParseInt64(FAppStorage->LoadSetting(QStringLiteral("qab_win_h"), QStringLiteral("0")))
                          .value_or(0);
        if (w >= KMinWidth && h >= KMinHeight)
            resize(w, h);
    }
    // The service gets the settings before the window shows them, because the faders are painted
    // from the service's copy.
    if (FService)
        FService->ApplySettings(s);
    SettingsToWindow(s);
}

// ---------------------------------------------------------------- public operations

void TQuillAudioForm::AttachDependencies(Service::QuillAudioBridge::TQuillAudioBridgeService* AService,
                                         Storage::TBandActivityStorage* AStorage)
{
    FService = AService;
    FAppStorage = AStorage;
    if (FService)
    {
        // The callbacks can outlast the window inside the service. The guarded pointer turns null
        // once the widget base is destroyed, and FDestroying covers the stretch from the start of
        // the destructor until then. The handlers are called directly, so the service has to raise
        // both callbacks on the GUI thread.
        QPointer<TQuillAudioForm> self(this);
        FService->SetOnSpectrum([self](const auto& APre, const auto& APost, const auto& ACurve, const auto& ATel) {
            if (self && !self->FDestroying)
                Guarded("spectrum", [&] { self->HandleSpectrum(APre, APost, ACurve, ATel); });
        });
        FService->SetOnTelemetry([self](const TQuillAudioTelemetry& ATel) {
            if (self && !self->FDestroying)
                Guarded("telemetry", [&] { self->HandleTelemetry(ATel); });
        });
        // Comes before LoadPersistedSettings, which can select a stored device only if it is
        // already in the lists.
        RefreshDeviceLists(false);
    }
    LoadPersistedSettings();
    RefreshFilterCurve();
    RefreshBridgeState();
}

void TQuillAudioForm::OpenWindow()
{
    // Centred over the main window only when it was hidden, so an open window stays where the user
    // put it. With the host's centre at (960, 540), a window of 1000 x 700 moves to (460, 190).
    if (!isVisible() && parentWidget())
    {
        const QRect host = parentWidget()->window()->geometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    // show() on a window that is already visible sends no show event, so the refresh is repeated
    // here for that case.
    LayoutResponsiveControls();
    RefreshFilterCurve();
    RefreshBridgeState();
}

void TQuillAudioForm::ToggleWindow()
{
    // Goes through closeEvent, so toggling the window away during a transmission drops the PTT as
    // well.
    if (isVisible())
        close();
    else
        OpenWindow();
}

// Starts or stops the bridge without needing the window to be visible. True means the requested
// change worked, whether that was a start or a stop; on false AError holds the reason.
bool TQuillAudioForm::ToggleBridgeQuick(QString& AError)
{
    AError.clear();
    if (!FService)
    {
        AError = QStringLiteral("Audio Bridge service is not initialized.");
        return false;
    }
    bool ok = true;
    if (FService->IsRunning())
        FService->StopBridge();
    else
    {
        // The start uses what the window shows at this moment, including a device selection
        // changed by a rescan that had not been applied yet.
        FService->ApplySettings(WindowToSettings());
        ok = FService->StartBridge(AError);
    }
    // Runs after a failed start as well, so the buttons and the pill follow the service's real
    // state and not the attempted one.
    RefreshBridgeState();
    SavePersistedSettings();
    RaiseBridgeStateChanged();
    return ok;
}

QRectF TQuillAudioForm::ScopeRtaRect() const
{
    // The namespace is spelled out because this member hides the free function of the same name;
    // without it the call would find only the member, which takes no arguments.
    return Model::QuillAudioWindow::ScopeRtaRect(pnlQabScopeCard->size());
}

QRectF TQuillAudioForm::ScopeCurveRect() const
{
    return Model::QuillAudioWindow::ScopeCurveRect(pnlQabScopeCard->size());
}

QString TQuillAudioForm::StatusText() const
{
    return lblQabFooterStatus->text();
}

void TQuillAudioForm::SetStatus(const QString& AText)
{
    // A plain-text label: the bridge's texts show as they are ("&" once), never as markup.
    lblQabFooterStatus->setText(AText);
}

void TQuillAudioForm::RaiseBridgeStateChanged()
{
    if (OnBridgeStateChanged)
        OnBridgeStateChanged();
}

void TQuillAudioForm::RefreshFilterCurve()
{
    // Fetches the response right after an edit instead of waiting for the next spectrum callback,
    // which keeps the curve correct while the bridge is stopped. Without a service it stays at the
    // zeros from the constructor.
    if (FService)
        FCurveBinsDb = FService->BuildFilterCurveBins();
    pnlQabScopeCard->update();
}

void TQuillAudioForm::InvalidateBandFaders()
{
    for (TQabPanel* b : pnlQabBand)
        b->update();
}

// The one place that derives the pill, the button texts and the enabled states from the service,
// so call it after anything that may change bridge mode, running state or PTT. Without a service
// it all reads as stopped.
void TQuillAudioForm::RefreshBridgeState()
{
    const bool tx = FService && FService->IsTransmitting();
    const bool running = FService && FService->IsRunning();
    const bool paused = FService && FService->IsPausedForDigitalModem();
    const TPillLook look = StatePill(tx, running, chkQabBypass->isChecked(), paused, FIsDark);
    recQabStatePill->SetColors(C(look.Fill), C(look.Border));
    lblQabStatePill->setText(look.Text);
    View::ConfigWidgets::SetTextColor(lblQabStatePill, look.TextColor);
    lblQabStatePill->setFont(UiFont(10.5, true));

    const TThemePalette pal = GetThemePalette(FIsDark);
    // Item 1 of the mode list is the one that uses the microphone and the transmit path; in mode 0
    // the controls for those are disabled.
    const bool full = cmbQabMode->currentIndex() == 1;
    const auto style = [&](QPushButton* AButton, const QString& AText, TRole ARole) {
        AButton->setText(AText);
        // The role has to be on the button before it is styled, as the styling call receives no
        // role of its own.
        View::ConfigWidgets::SetRole(AButton, ARole);
        StyleQabButton(AButton, pal);
    };
    style(btnQabStartStop, running ? QStringLiteral("Stop Audio Bridge") : QStringLiteral("Start Audio Bridge"),
          running ? TRole::Danger : TRole::Primary);
    cmbQabMicIn->setEnabled(full);
    cmbQabTxOut->setEnabled(full);
    cmbQabPttMethod->setEnabled(full);
    const int method = cmbQabPttMethod->currentIndex();
    // The port matters for the two serial line methods only, so any other method locks it.
    cmbQabComPort->setEnabled(full && (method == qapttSerialDtr || method == qapttSerialRts));
    // Stricter than the abort button below, which depends on the transmit state alone and so stays
    // usable for as long as a transmission lasts.
    btnQabPtt->setEnabled(running && full);
    btnQabAbortTx->setEnabled(tx);
    if (tx)
        style(btnQabPtt, QStringLiteral("ON AIR - DROP PTT"), TRole::Danger);
    else
        style(btnQabPtt, QStringLiteral("PTT TX (Space)"), running && full ? TRole::Primary : TRole::Secondary);
    pnlQabMeters->update();
    pnlQabScopeCard->update();
}

void TQuillAudioForm::HandleTelemetry(const TQuillAudioTelemetry& ATelemetry)
{
    // Saved before the record is replaced, because the change test at the end compares against it.
    const TQuillAudioBridgeState previous = FLastTelemetry.State;
    FLastTelemetry = ATelemetry;
    // A bridge that stopped on its own says why, once.
    const QString reason = Model::QuillAudioWindow::StoppedReason(ATelemetry);
    // Telemetry repeats, so a reason is written to the status line only when it differs from the
    // last one. Three reports with the same reason set the text once, and an empty reason in
    // between re-arms it, so a later identical stop is shown again.
    if (!reason.isEmpty() && reason != FShownStoppedReason)
        SetStatus(reason);
    FShownStoppedReason = reason;
    // A hidden window skips the redraw, but the status text above and the state notice below still
    // happen, because the owner may show the bridge's state elsewhere.
    if (isVisible())
    {
        RefreshBridgeState();
        pnlQabMeters->update();
    }
    if (ATelemetry.State != previous)
        RaiseBridgeStateChanged();
}

void TQuillAudioForm::HandleSpectrum(const std::array<float, SpectrumBins>& APre,
                                     const std::array<float, SpectrumBins>& APost,
                                     const std::array<float, SpectrumBins>& ACurve,
                                     const TQuillAudioTelemetry& ATelemetry)
{
    // The data is kept even while the window is hidden, so the first paint after it is shown uses
    // the latest spectrum.
    FPreSpecDb = APre;
    FPostSpecDb = APost;
    FCurveBinsDb = ACurve;
    FLastTelemetry = ATelemetry;
    if (isVisible())
    {
        pnlQabScopeCard->update();
        pnlQabMeters->update();
    }
}

// ---------------------------------------------------------------- buttons and keys

void TQuillAudioForm::btnQabStartStopClick()
{
    QString error;
    // Also true after a stop, so the state is asked again to choose the text: running shows the
    // service's status, stopped with a known reason shows that reason, and stopped without one
    // shows the plain message.
    if (ToggleBridgeQuick(error))
    {
        const Model::QuillAudio::TQuillAudioTelemetry t =
            FService ? FService->GetTelemetry() : Model::QuillAudio::TQuillAudioTelemetry();
        const QString reason = Model::QuillAudioWindow::StoppedReason(t);
        SetStatus(FService && FService->IsRunning() ? t.StatusText
                  : !reason.isEmpty()               ? reason
                                                    : QStringLiteral("Audio Bridge stopped."));
    }
    else
        SetStatus(QStringLiteral("Audio Bridge Error: ") + error);
}

void TQuillAudioForm::btnQabRescanClick()
{
    RefreshDeviceLists(true);
    SetStatus(QStringLiteral("Rescanned PC & Radio audio devices and serial COM ports."));
}

void TQuillAudioForm::btnQabPttClick()
{
    if (!FService)
        return;
    // The state before the call decides both the direction of the toggle and the text afterwards.
    const bool was = FService->IsTransmitting();
    QString error;
    // Space reaches this method even while the PTT button is disabled, so the service has the last
    // word and its refusal goes to the status line.
    if (!FService->SetManualPtt(!was, error))
        SetStatus(error);
    else
        SetStatus(was ? QStringLiteral("Returned to RX.")
                      : QStringLiteral("ON AIR TX: Routing PC Microphone -> Radio TX Sound Card (Press Space or Esc to "
                                       "drop PTT)."));
    RefreshBridgeState();
    RaiseBridgeStateChanged();
}

void TQuillAudioForm::btnQabAbortTxClick()
{
    if (!FService)
        return;
    FService->EmergencyAbortTx(QStringLiteral("TX aborted immediately."));
    SetStatus(QStringLiteral("TX aborted and PTT dropped."));
    RefreshBridgeState();
    RaiseBridgeStateChanged();
}

bool TQuillAudioForm::FormKeyDown(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)
{
    // Drops flags such as the keypad modifier, which would otherwise make the test for an
    // unmodified Space fail.
    const Qt::KeyboardModifiers mods = AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                     Qt::MetaModifier);
    // F1 is used up even when no help handler is set, so it does not travel on to another widget.
    if (AKey == Qt::Key_F1)
    {
        if (OnRequestHelp)
            OnRequestHelp(this);
        return true;
    }
    // The key can arrive here only while this window has the keyboard, so toggling means closing.
    // The text is compared too, for the case that the key code is not reported as E.
    if ((mods & Qt::ControlModifier) && (mods & Qt::AltModifier) &&
        (AKey == Qt::Key_E || AText.compare(QLatin1String("e"), Qt::CaseInsensitive) == 0))
    {
        close();
        return true;
    }
    // While transmitting, Esc drops the PTT and leaves the window open; pressed again on receive,
    // it closes the window.
    if (AKey == Qt::Key_Escape || AText == QStringLiteral("\x1b"))
    {
        if (FService && FService->IsTransmitting())
        {
            FService->EmergencyAbortTx(QStringLiteral("Emergency Esc TX abort - PTT dropped"));
            RefreshBridgeState();
            RaiseBridgeStateChanged();
        }
        else
            close();
        return true;
    }
    // Only a plain Space toggles the PTT; Shift+Space and the like return false and reach the
    // focused control.
    if ((AKey == Qt::Key_Space || AText == QStringLiteral(" ")) && mods == Qt::NoModifier)
    {
        btnQabPttClick();
        return true;
    }
    return false;
}

bool TQuillAudioForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && isVisible())
    {
        auto* k = static_cast<QKeyEvent*>(AEvent);
        // An open drop-down list keeps its own keys.
        auto* w = qobject_cast<QWidget*>(AWatched);
        // A widget whose top-level window is another one, such as a drop-down popup, is skipped,
        // so Space and Esc still work inside an open list.
        if (w && w->window() == this)
        {
            bool handled = false;
            Guarded("key", [&] { handled = FormKeyDown(k->key(), k->text(), k->modifiers()); });
            // Returning true ends the event here. A focused button or check box therefore does not
            // also react to the Space that toggled the PTT.
            if (handled)
                return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// The filter sits on the children only, so keys sent to the window itself arrive here. Keys a
// child ignored also end up here and simply fail the same tests again.
void TQuillAudioForm::keyPressEvent(QKeyEvent* AEvent)
{
    bool handled = false;
    Guarded("key", [&] { handled = FormKeyDown(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
    if (!handled)
        QWidget::keyPressEvent(AEvent);
}

void TQuillAudioForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Guarded("show", [&] {
        // Devices may have come or gone while the window was hidden, so the lists are rebuilt at
        // each show, with the selections kept by name.
        RefreshDeviceLists(true);
        ApplyTheme(FIsDark);
        LayoutResponsiveControls();
        RefreshFilterCurve();
        RefreshBridgeState();
    });
}

void TQuillAudioForm::closeEvent(QCloseEvent* AEvent)
{
    Guarded("close", [&] {
        // Hiding the window would take the PTT button and its state out of sight, so a
        // transmission ends first. The bridge itself is not stopped and goes on running behind the
        // hidden window.
        if (FService && FService->IsTransmitting())
        {
            // Nobody is left to read the message, and a refused release must not keep the window
            // open.
            QString ignored;
            FService->SetManualPtt(false, ignored);
        }
        SavePersistedSettings();
    });
    AEvent->accept(); // hides; the window lives as long as the main window
    // Contained separately, so that a failure while storing the settings does not suppress the
    // notice to the owner.
    if (!FDestroying)
        Guarded("close", [&] { RaiseBridgeStateChanged(); });
}

void TQuillAudioForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    Guarded("resize", [&] { LayoutResponsiveControls(); });
}

// ---------------------------------------------------------------- theme and layout

void TQuillAudioForm::ApplyTheme(bool AIsDark)
{
    // Stored first, since RefreshBridgeState and the paint methods pick their colours from this
    // member.
    FIsDark = AIsDark;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);
    const QColor cardBorder = C(FIsDark ? 0xFF334155 : 0xFF94A3B8);
    recQabBanner->SetColors(C(pal.HeaderBackground), C(pal.HeaderBorder));
    for (View::TShapePanel* p : {static_cast<View::TShapePanel*>(recQabRoutingCard),
                                 static_cast<View::TShapePanel*>(pnlQabEqCard),
                                 static_cast<View::TShapePanel*>(pnlQabTxCard)})
        p->SetColors(C(pal.CardBackground), cardBorder);
    pnlQabScopeCard->SetColors(C(FIsDark ? 0xFF070E1B : 0xFFF1F5F9), cardBorder);
    recQabEqToolbar->SetColors(C(pal.SubtleSurface), QColor());
    recQabTxHdr->SetColors(C(pal.SubtleSurface), QColor());
    for (TQabPanel* b : pnlQabBand)
        b->SetColors(C(pal.PanelBackground), C(pal.DividerLine));
    pnlQabMeters->SetColors(C(pal.PanelBackground), C(pal.DividerLine));
    recQabFooter->SetColors(C(pal.PanelBackground), C(pal.DividerLine));

    const auto label = [](QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold) {
        ALabel->setFont(UiFont(ASize, ABold));
        View::ConfigWidgets::SetTextColor(ALabel, AColor);
    };
    label(lblQabTitle, pal.TitleText, 15, true);
    label(lblQabSubtitle, pal.SubtitleText, 11.2, false);
    // The field labels and check boxes a size below the design's 11: the fallback
    // families run wider than the design font, and the labels' widths are fixed.
    for (QLabel* l : {lblQabMode, lblQabRxIn, lblQabSpkOut, lblQabMicIn, lblQabTxOut, lblQabPttMethod, lblQabPreset,
                      lblQabHpf, lblQabLpf, lblQabDnr, lblQabRxGain, lblQabMicGain, lblQabTxDrive, lblQabGate})
        label(l, pal.SecondaryText, 9.8, true);
    label(lblQabTxHdr, pal.AccentText, 10.5, true);
    label(lblQabFooterStatus, pal.SecondaryText, 11, false);
    for (QComboBox* c : findChildren<QComboBox*>())
        ApplyModernComboStyle(c, FIsDark);
    FCheckStyle->SetTheme(FIsDark);
    for (QCheckBox* c : findChildren<QCheckBox*>())
    {
        // Setting a style makes Qt polish the widget again, so it is done once per check box and
        // later theme changes go through SetTheme. QWidget::setStyle takes no ownership, which
        // lets all the boxes share one style object.
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(10, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    // The start/stop and PTT buttons are left out on purpose: their role depends on the bridge's
    // state, and RefreshBridgeState below styles them.
    for (QPushButton* b : {btnQabHelp, btnQabRescan, btnQabFlat, btnQabSavePreset, btnQabClose, btnQabAbortTx})
        StyleQabButton(b, pal);
    RefreshBridgeState();
    update();
}

void TQuillAudioForm::LayoutResponsiveControls()
{
    // All rectangles come from one calculation on the window size, so this method can run at any
    // time and as often as needed without results adding up.
    const TQuillAudioLayout L = LayoutQuillAudioWindow(size());
    recQabBanner->setGeometry(L.Banner);
    btnQabHelp->setGeometry(L.Help);
    recQabStatePill->setGeometry(L.StatePill);
    // Leaves 8 pixels free on each side, so a pill 160 wide gives its text 144.
    lblQabStatePill->setGeometry(QRect(8, 0, L.StatePill.width() - 16, L.StatePill.height()));
    lblQabTitle->setGeometry(L.Title);
    lblQabSubtitle->setGeometry(L.Subtitle);

    recQabRoutingCard->setGeometry(L.RoutingCard);
    const std::pair<QWidget*, QRect> routing[] = {
        {btnQabStartStop, L.StartStop}, {lblQabMode, L.LblMode},     {cmbQabMode, L.Mode},
        {lblQabRxIn, L.LblRxIn},        {cmbQabRxIn, L.RxIn},        {lblQabSpkOut, L.LblSpkOut},
        {cmbQabSpkOut, L.SpkOut},       {btnQabRescan, L.Rescan},    {lblQabMicIn, L.LblMicIn},
        {cmbQabMicIn, L.MicIn},         {lblQabTxOut, L.LblTxOut},   {cmbQabTxOut, L.TxOut},
        {lblQabPttMethod, L.LblPtt},    {cmbQabPttMethod, L.PttMethod}, {cmbQabComPort, L.ComPort},
        {chkQabFeedRec, L.FeedRec}};
    for (const auto& [w, r] : routing)
        w->setGeometry(r);

    // At a height of 700 this leaves 700 - 44 - 6 - 152 = 498 pixels; the lower bound of 0 keeps a
    // very short window from producing a negative height.
    lytQabBody->setGeometry(QRect(10, 152, width() - 20, std::max(0, height() - 44 - 6 - 152)));
    // It takes mouse events and overlaps the scope card and the lower area, so it has to stay
    // beneath these siblings.
    lytQabBody->lower();
    pnlQabScopeCard->setGeometry(L.ScopeCard);
    lytQabLower->setGeometry(QRect(10, L.EqCard.top(), width() - 20, L.LowerHeight));
    pnlQabEqCard->setGeometry(QRect(0, 0, L.EqWidth, L.LowerHeight));
    // The layout gives the card in window coordinates while its parent starts at x = 10, so 10 is
    // subtracted: a card at window x 700 sits at 690 inside the parent.
    pnlQabTxCard->setGeometry(QRect(L.TxCard.left() - 10, 0, L.TxWidth, L.LowerHeight));
    recQabEqToolbar->setGeometry(L.EqToolbar);
    const std::pair<QWidget*, QRect> toolbar[] = {
        {lblQabPreset, L.LblPreset}, {cmbQabPreset, L.Preset}, {btnQabFlat, L.Flat}, {btnQabSavePreset, L.SavePreset},
        {chkQabBypass, L.Bypass},    {lblQabHpf, L.LblHpf},    {cmbQabHpf, L.Hpf},   {lblQabLpf, L.LblLpf},
        {cmbQabLpf, L.Lpf},          {lblQabDnr, L.LblDnr},    {cmbQabDnr, L.Dnr},   {chkQabAnf, L.Anf},
        {chkQabQrnLim, L.QrnLim},    {lblQabRxGain, L.LblRxGain}, {cmbQabRxGain, L.RxGain}};
    for (const auto& [w, r] : toolbar)
        w->setGeometry(r);
    lytQabBands->setGeometry(L.Bands);
    for (int i = 0; i < 8; ++i)
        pnlQabBand[std::size_t(i)]->setGeometry(L.Band[std::size_t(i)]);

    const std::pair<QWidget*, QRect> txCard[] = {
        {recQabTxHdr, L.TxHdr},       {lblQabMicGain, L.LblMicGain},   {cmbQabMicGain, L.MicGain},
        {lblQabTxDrive, L.LblTxDrive}, {cmbQabTxDrive, L.TxDrive},      {lblQabGate, L.LblGate},
        {cmbQabGate, L.Gate},         {chkQabTxHpf, L.TxHpf},          {chkQabTxPresence, L.TxPresence},
        {chkQabTxLimiter, L.TxLimiter}, {chkQabMuteOnTx, L.MuteOnTx},  {pnlQabMeters, L.Meters},
        {btnQabPtt, L.Ptt},           {btnQabAbortTx, L.AbortTx}};
    for (const auto& [w, r] : txCard)
        w->setGeometry(r);
    lblQabTxHdr->setGeometry(QRect(10, 0, L.TxHdr.width() - 18, L.TxHdr.height()));

    recQabFooter->setGeometry(L.Footer);
    btnQabClose->setGeometry(L.Close);
    lblQabFooterStatus->setGeometry(L.FooterStatus);
    InvalidateBandFaders();
    pnlQabMeters->update();
    pnlQabScopeCard->update();
}

// ---------------------------------------------------------------- scope

void TQuillAudioForm::PaintScope(QPainter& AP)
{
    // Read from the service at each paint, so the edges, the tags and the bypass state shown are
    // the ones in force and not those of the lists.
    const TQuillAudioSettings S = CurrentSettings();
    const bool running = FService && FService->IsRunning();
    const QSizeF card = pnlQabScopeCard->size();
    const QRectF rta = Model::QuillAudioWindow::ScopeRtaRect(card);
    const QRectF cur = Model::QuillAudioWindow::ScopeCurveRect(card);
    const bool d = FIsDark;
    const QColor grid = C(d ? 0xFF1E293B : 0xFFCBD5E1);
    const QColor labelC = C(d ? 0xFF94A3B8 : 0xFF475569);
    const QColor plotBg = C(d ? 0xFF040914 : 0xFFF8FAFC);
    const QColor gold = C(d ? 0xFFFACC15 : 0xFFD97706);
    const QColor goldArea = C(d ? 0x18FACC15 : 0x18D97706);
    const QColor cyan = C(d ? 0xFF38BDF8 : 0xFF0284C7);
    const QColor cyanArea = C(d ? 0x3038BDF8 : 0x240284C7);
    const QColor green = C(d ? 0xFF10B981 : 0xFF059669);
    const QColor bypassGrey = C(d ? 0xFF64748B : 0xFF94A3B8);
    const QColor pointFill = C(d ? 0xFF064E3B : 0xFFD1FAE5);
    const QColor zeroLine = C(d ? 0x7734D399 : 0x77059669);
    const QColor shade = C(d ? 0x500F172A : 0x3494A3B8);
    const QColor edge = C(d ? 0xFFF59E0B : 0xFFD97706);
    const QColor tagFill = C(d ? 0xDD451A03 : 0xEEFEF3C7);
    const QColor tagText = C(d ? 0xFFFDE68A : 0xFF92400E);
    const QColor idleFill = C(d ? 0xCC0F172A : 0xDDE2E8F0);
    const QColor idleText = C(d ? 0xFFCBD5E1 : 0xFF334155);

    const auto pen = [&](const QColor& AColor, double AWidth, Qt::PenStyle AStyle = Qt::SolidLine) {
        AP.setPen(QPen(AColor, AWidth, AStyle));
    };
    const auto plotBackground = [&](const QRectF& R) {
        AP.setBrush(plotBg);
        pen(grid, 1);
        AP.drawRect(R);
    };

    AP.setFont(UiFont(9.2, true));
    pen(cyan, 1);
    // Drawing text at a point places its baseline there, so adding the ascent puts the top of the
    // letters at y = 5.
    AP.drawText(QPointF(rta.left() - 24, 5 + AP.fontMetrics().ascent()),
                QStringLiteral("REAL-TIME RX SPECTRUM (0 - 4.0 kHz)  |  GOLD = PRE-EQ   CYAN = POST-EQ"));
    plotBackground(rta);
    AP.setFont(UiFont(8));
    for (int k = 0; k <= 4; ++k)
    {
        const double y = rta.top() + k / 4.0 * rta.height();
        pen(grid, 1);
        AP.drawLine(QPointF(rta.left(), y), QPointF(rta.right(), y));
        pen(labelC, 1);
        // The labels run from -14 at the top in steps of 18: k = 2 gives -50 and k = 4 gives -86
        // at the bottom edge.
        Text(AP, QRectF(QPointF(2, y - 7), QPointF(rta.left() - 3, y + 7)), Qt::AlignRight,
             QString::number(-14 - 18 * k));
    }
    for (int k = 0; k <= 8; ++k)
    {
        const double x = FreqToX(rta, 500.0 * k);
        pen(grid, 1);
        AP.drawLine(QPointF(x, rta.top()), QPointF(x, rta.bottom()));
        pen(labelC, 1);
        Text(AP, QRectF(QPointF(x - 18, rta.bottom() + 2), QPointF(x + 18, rta.bottom() + 17)), Qt::AlignHCenter,
             FreqGridLabel(k));
    }
    const auto trace = [&](const std::array<float, SpectrumBins>& AData, const QColor& AArea, const QColor& ALine,
                           double AWidth) {
        QPolygonF line;
        for (int i = 0; i < SpectrumBins; ++i)
            line << QPointF(BinToX(rta, i), DbfsToRtaY(rta, AData[std::size_t(i)]));
        // The filled area appears only while the bridge runs. When it is idle the last spectrum
        // stays visible as bare lines. The two bottom corners close the polygon, so the fill
        // reaches down to the plot's edge.
        if (running)
        {
            QPolygonF area;
            area << QPointF(rta.left(), rta.bottom()) << line << QPointF(rta.right(), rta.bottom());
            AP.setPen(Qt::NoPen);
            AP.setBrush(AArea);
            AP.drawPolygon(area);
        }
        AP.setBrush(Qt::NoBrush);
        pen(ALine, AWidth);
        AP.drawPolyline(line);
    };
    // The order decides what is on top: the pre-EQ line is drawn second and stays visible where
    // both traces coincide.
    trace(FPostSpecDb, cyanArea, cyan, 1.8);
    trace(FPreSpecDb, goldArea, gold, 1.9);
    pen(grid, 1);
    if (!running)
    {
        // The note is 210 wide and hangs at the right edge. In a plot from 50 to 450 it runs from
        // 234 to 444, and in a narrow plot its left side stops 8 pixels inside the frame.
        const QRectF note(QPointF(std::max(rta.left() + 8, rta.right() - 216), rta.top() + 6),
                          QPointF(rta.right() - 6, rta.top() + 24));
        AP.setBrush(idleFill);
        pen(grid, 1);
        AP.drawRoundedRect(note, 8, 8);
        AP.setFont(UiFont(7.9, true));
        pen(idleText, 1);
        Text(AP, note, Qt::AlignHCenter, QStringLiteral("IDLE - Click Start Audio Bridge"));
    }

    const QString notch = NotchText(S.RxAnfEnabled, FLastTelemetry.AnfLockedHz);
    AP.setFont(UiFont(9.2, true));
    pen(green, 1);
    AP.drawText(QPointF(cur.left(), 5 + AP.fontMetrics().ascent()),
                S.EqBypass ? QStringLiteral("EQ RESPONSE (BYPASSED 0 dB)") : QStringLiteral("EQ & PASSBAND CURVE"));
    AP.setFont(UiFont(8.4, true));
    pen(labelC, 1);
    Text(AP, QRectF(QPointF(cur.left() + 140, 4), QPointF(cur.right() + 30, 22)), Qt::AlignRight,
         ScopeInfoLine(S.RxHpfHz, S.RxLpfHz, FLastTelemetry.NoiseReductionEstDb, notch));
    plotBackground(cur);
    AP.setFont(UiFont(8));
    for (int g : {12, 0, -12, -24})
    {
        const double y = DbToCurveY(cur, g);
        if (g == 0)
            pen(zeroLine, 1, Qt::DashLine);
        else
            pen(grid, 1);
        AP.drawLine(QPointF(cur.left(), y), QPointF(cur.right(), y));
        pen(g == 0 ? green : labelC, 1);
        Text(AP, QRectF(QPointF(cur.right() + 3, y - 7), QPointF(cur.right() + 34, y + 7)), Qt::AlignLeft,
             g == 12 ? QStringLiteral("+12") : g == 0 ? QStringLiteral("0dB") : QString::number(g));
    }
    for (int k = 0; k <= 8; ++k)
    {
        const double x = FreqToX(cur, 500.0 * k);
        pen(grid, 1);
        AP.drawLine(QPointF(x, cur.top()), QPointF(x, cur.bottom()));
        // Every second line gets a label, which leaves 0, 1000, 2000, 3000 and 4000 Hz for this
        // plot.
        if (k % 2 == 0)
        {
            pen(labelC, 1);
            Text(AP, QRectF(QPointF(x - 18, cur.bottom() + 2), QPointF(x + 18, cur.bottom() + 17)), Qt::AlignHCenter,
                 FreqGridLabel(k));
        }
    }
    // With the EQ bypassed the filter edges are not drawn, so the plot does not suggest a passband
    // limit that is not being applied.
    if (!S.EqBypass)
    {
        const double xh = FreqToX(cur, S.RxHpfHz);
        const double xl = FreqToX(cur, S.RxLpfHz);
        AP.setPen(Qt::NoPen);
        AP.setBrush(shade);
        // A shaded strip of a pixel or less is skipped, as is its counterpart on the right.
        if (xh > cur.left() + 1)
            AP.drawRect(QRectF(QPointF(cur.left(), cur.top()), QPointF(xh, cur.bottom())));
        if (cur.right() - 1 > xl)
            AP.drawRect(QRectF(QPointF(xl, cur.top()), QPointF(cur.right(), cur.bottom())));
        pen(edge, 1.6);
        AP.drawLine(QPointF(xh, cur.top()), QPointF(xh, cur.bottom()));
        AP.drawLine(QPointF(xl, cur.top()), QPointF(xl, cur.bottom()));
        AP.setFont(UiFont(7.6, true));
        const auto tag = [&](const QRectF& R, const QString& AText) {
            AP.setBrush(tagFill);
            pen(edge, 1);
            AP.drawRoundedRect(R, 3, 3);
            pen(tagText, 1);
            Text(AP, R, Qt::AlignHCenter, AText);
        };
        tag(HpfTagRect(cur, xh), QStringLiteral("HPF %1").arg(S.RxHpfHz));
        tag(LpfTagRect(cur, xl), QStringLiteral("LPF %1").arg(S.RxLpfHz));
    }
    const QColor curveColor = S.EqBypass ? bypassGrey : green;
    QPolygonF curve;
    for (int i = 0; i < SpectrumBins; ++i)
        curve << QPointF(BinToX(cur, i), DbToCurveY(cur, FCurveBinsDb[std::size_t(i)]));
    AP.setBrush(Qt::NoBrush);
    pen(curveColor, 2.3);
    AP.drawPolyline(curve);
    for (int b = 0; b < EqBandCount; ++b)
    {
        const double f = EqBandCenterHz[std::size_t(b)];
        // The dot shows the combined response at the band's centre and not the fader's own gain,
        // so it sits on the curve even where neighbouring bands or a filter edge pull the level
        // away. Without a service only the band's own gain is known.
        const double gain = FService ? double(FService->EvaluateCompositeEqResponseDb(f))
                                     : (S.EqBypass ? 0.0 : double(S.RxEqBandsDb[std::size_t(b)]));
        AP.setBrush(pointFill);
        pen(curveColor, 1.5);
        AP.drawEllipse(QPointF(FreqToX(cur, f), DbToCurveY(cur, gain)), 3.2, 3.2);
    }
}

void TQuillAudioForm::ScopeMouseDown(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton || !FService)
        return;
    const TQuillAudioSettings s = FService->GetSettings();
    bool outside = false;
    // Uses the panel size and the exact frequencies in force, the same inputs as the painting, so
    // the edges are grabbed where they are drawn.
    const TScopeDragTarget t =
        ScopeHitTest(pnlQabScopeCard->size(), AEvent->position().x(), AEvent->position().y(), s.RxHpfHz, s.RxLpfHz, outside);
    // A press that counts as outside starts no drag, and the moves that follow are then ignored.
    if (!outside)
        FScopeDrag = t;
}

void TQuillAudioForm::ScopeMouseMove(QMouseEvent* AEvent)
{
    // A move event reports no single button, so the held buttons are tested instead. This also
    // ends the editing when the left button was released without this panel noticing.
    if (FScopeDrag == sdtNone || !(AEvent->buttons() & Qt::LeftButton) || !FService)
        return;
    const int f = ScopeDragFrequency(pnlQabScopeCard->size(), AEvent->position().x());
    // Taken from the service and not from the window, so a drag changes the edges and the preset
    // kind and nothing else.
    TQuillAudioSettings s = FService->GetSettings();
    ApplyScopeDrag(FScopeDrag, f, s.RxHpfHz, s.RxLpfHz);
    {
        // Without the flag, selecting the nearest step would run AnyEqComboSelected, which would
        // replace the dragged frequency with that step and make the edge jump from step to step.
        QScopedValueRollback<bool> guard(FUpdatingUI, true);
        if (FScopeDrag == sdtHpf)
        {
            FCurrentHpfHz = s.RxHpfHz;
            cmbQabHpf->setCurrentIndex(Nearest(HpfStepsHz, FCurrentHpfHz));
        }
        else
        {
            FCurrentLpfHz = s.RxLpfHz;
            cmbQabLpf->setCurrentIndex(Nearest(LpfStepsHz, FCurrentLpfHz));
        }
        cmbQabPreset->setCurrentIndex(qaepCustom);
    }
    s.ActivePreset = qaepCustom;
    // Applied at each move so the change is heard during the drag, but not stored; ScopeMouseUp
    // writes it once at the end.
    FService->ApplySettings(s);
    RefreshFilterCurve();
}

void TQuillAudioForm::ScopeMouseUp(QMouseEvent*)
{
    if (FScopeDrag == sdtNone)
        return;
    FScopeDrag = sdtNone;
    SavePersistedSettings();
}

// ---------------------------------------------------------------- meters

void TQuillAudioForm::PaintMeters(QPainter& AP)
{
    const QSizeF size = pnlQabMeters->size();
    const bool d = FIsDark;
    struct TRow
    {
        const char* Label;
        float Value;
        TAlphaColor Color;
        bool Limiting;
    };
    const TQuillAudioTelemetry& T = FLastTelemetry;
    // Three rows show RMS levels and the last a peak. Only the RX POST and RIG TX rows can report
    // limiting, which overrides their own colour.
    const TRow rows[4] = {{"RX PRE", T.RxPreRmsDbFs, 0xFFF59E0B, false},
                          {"RX POST", T.RxPostRmsDbFs, 0xFF38BDF8, T.RxLimiting},
                          {"PC MIC", T.TxMicRmsDbFs, 0xFF10B981, false},
                          {"RIG TX", T.TxOutPeakDbFs, 0xFFEF4444, T.TxAlcLimiting}};
    AP.setFont(UiFont(9.2, true));
    for (int i = 0; i < 4; ++i)
    {
        // The same level gives the bar's length here and the text at the end of the row, so the
        // two cannot disagree.
        const TMeterRow g = MeterRowGeometry(size, i, rows[i].Value);
        AP.setPen(C(d ? 0xFFCBD5E1 : 0xFF334155));
        Text(AP, g.Label, Qt::AlignLeft, QString::fromLatin1(rows[i].Label));
        AP.setPen(Qt::NoPen);
        AP.setBrush(C(d ? 0xFF0F172A : 0xFFE2E8F0));
        AP.drawRoundedRect(g.Track, 3, 3);
        // An almost empty bar is left out, because a rounded rectangle with hardly any width would
        // show as a stray mark.
        if (g.Fill > 0.01)
        {
            AP.setBrush(C(rows[i].Limiting ? 0xFFF59E0B : rows[i].Color));
            AP.drawRoundedRect(g.Bar, 3, 3);
        }
        AP.setPen(C(rows[i].Limiting ? 0xFFF59E0B : (d ? 0xFF94A3B8 : 0xFF475569)));
        Text(AP, g.Value, Qt::AlignRight, MeterValueText(rows[i].Value));
    }
}

// ---------------------------------------------------------------- faders

void TQuillAudioForm::PaintFader(int ABand, QPainter& AP)
{
    const TQuillAudioSettings S = CurrentSettings();
    // A gain outside the scale, say 15 dB, is drawn as 12, so the knob stays on its track and the
    // text below it agrees with the knob.
    const double gain = ClampLo(double(S.RxEqBandsDb[std::size_t(ABand)]), -12.0, 12.0);
    const TQabPanel* panel = pnlQabBand[std::size_t(ABand)];
    const TFaderGeometry g = FaderGeometry(panel->size());
    const bool d = FIsDark;
    const QColor labelC = C(d ? 0xFFE2E8F0 : 0xFF0F172A);
    const QColor scaleC = C(0xFF64748B);
    const QColor grooveC = C(d ? 0xFF0F172A : 0xFFCBD5E1);
    const QColor boxC = C(d ? 0xFF1E293B : 0xFFE2E8F0);
    const QColor borderC = C(d ? 0xFF334155 : 0xFF94A3B8);
    const QColor knobC = C(d ? 0xFF1E293B : 0xFFFFFFFF);
    const QColor lc = C(FaderLevelColor(gain, S.EqBypass, d));

    AP.setFont(UiFont(9.8, true));
    AP.setPen(labelC);
    Text(AP, g.Label, Qt::AlignHCenter, QString::fromLatin1(EqBandLabels[std::size_t(ABand)]));
    AP.setFont(UiFont(9.5, true));
    for (const auto& [box, sign] : {std::pair{g.PlusBox, QStringLiteral("+")}, std::pair{g.MinusBox, QStringLiteral("-")}})
    {
        AP.setBrush(boxC);
        AP.setPen(QPen(borderC, 1));
        AP.drawRoundedRect(box, 4, 4);
        AP.setPen(labelC);
        Text(AP, box, Qt::AlignHCenter, sign);
    }
    AP.setFont(UiFont(7.5));
    for (int t : {12, 6, 0, -6, -12})
    {
        const double y = g.GainToY(t);
        // The 0 dB tick takes the level colour, which sets the middle of the scale apart from the
        // other marks.
        AP.setPen(QPen(t == 0 ? lc : borderC, 1));
        AP.drawLine(QPointF(g.CX - 16, y), QPointF(g.CX - 7, y));
        AP.drawLine(QPointF(g.CX + 7, y), QPointF(g.CX + 14, y));
        AP.setPen(scaleC);
        Text(AP, QRectF(QPointF(2, y - 6), QPointF(g.CX - 17, y + 6)), Qt::AlignRight, FaderScaleLabel(t));
    }
    AP.setBrush(grooveC);
    AP.setPen(QPen(borderC, 1));
    AP.drawRoundedRect(QRectF(QPointF(g.CX - 4, 45), QPointF(g.CX + 4, g.Y1)), 4, 4);
    const double yv = g.GainToY(gain);
    // The middle of the travel stands for 0 dB, because the scale is symmetrical at -12 to +12.
    // With a travel of 120 it lies at 45 + 60 = 105.
    const double yc = 45 + g.D / 2;
    // Close to 0 dB there would be nothing but a sliver behind the knob, so no level bar is drawn.
    if (std::fabs(yv - yc) > 1.5)
    {
        AP.setPen(Qt::NoPen);
        AP.setBrush(lc);
        // The bar runs from the middle to the knob. Screen y grows downwards, so a positive gain
        // puts the knob above the middle; taking the minimum and maximum keeps the rectangle's
        // height positive both ways.
        AP.drawRoundedRect(QRectF(QPointF(g.CX - 3.5, std::min(yc, yv)), QPointF(g.CX + 3.5, std::max(yc, yv))), 3, 3);
    }
    AP.setBrush(knobC);
    AP.setPen(QPen(lc, 2));
    // Drawn after the groove and the bar, so the knob, 34 wide and 16 high, lies on top of both.
    AP.drawRoundedRect(QRectF(QPointF(g.CX - 17, yv - 8), QPointF(g.CX + 17, yv + 8)), 4, 4);
    AP.setPen(QPen(lc, 1));
    AP.drawLine(QPointF(g.CX - 9, yv), QPointF(g.CX + 9, yv));
    AP.setPen(QPen(scaleC, 1));
    AP.drawLine(QPointF(g.CX - 6, yv - 3.5), QPointF(g.CX + 6, yv - 3.5));
    AP.drawLine(QPointF(g.CX - 6, yv + 3.5), QPointF(g.CX + 6, yv + 3.5));
    AP.setFont(UiFont(9.3, true));
    AP.setPen(lc);
    Text(AP, g.Value, Qt::AlignHCenter, FormatDbText(float(gain), 1));
}

void TQuillAudioForm::ShowCustomPresetInCombo()
{
    // Without the flag the change would run cmbQabPresetItemSelected, which would load the saved
    // custom curve over the edit just made.
    QScopedValueRollback<bool> guard(FUpdatingUI, true);
    cmbQabPreset->setCurrentIndex(qaepCustom);
}

// Single path for nudge, drag, wheel and reset. It expects an attached service, which the fader
// handlers test first, and changes one band on top of the settings in force.
void TQuillAudioForm::EditBand(int ABand, double AGainDb, bool AClearBypass, bool ASave)
{
    TQuillAudioSettings s = FService->GetSettings();
    s.RxEqBandsDb[std::size_t(ABand)] = float(AGainDb);
    s.ActivePreset = qaepCustom;
    // Moving a fader ends a bypass so that the change can be heard, and the check box follows
    // silently under the flag. A reset to 0 dB passes false and leaves the bypass as it was.
    if (AClearBypass)
    {
        s.EqBypass = false;
        QScopedValueRollback<bool> guard(FUpdatingUI, true);
        chkQabBypass->setChecked(false);
    }
    FService->ApplySettings(s);
    ShowCustomPresetInCombo();
    pnlQabBand[std::size_t(ABand)]->update();
    RefreshFilterCurve();
    // Drags pass false, as they call this for each mouse move; FaderMouseUp then stores the result
    // once.
    if (ASave)
        SavePersistedSettings();
}

void TQuillAudioForm::FaderMouseDown(int ABand, QMouseEvent* AEvent, bool ADoubleClick)
{
    if (!FService)
        return;
    const QSizeF size = pnlQabBand[std::size_t(ABand)]->size();
    if (AEvent->button() == Qt::RightButton || ADoubleClick)
    {
        // The first press of a double click may have started a drag. Clearing the index keeps
        // small movements after the reset from changing the gain again.
        FDraggingBandIdx = -1;
        EditBand(ABand, 0, false, true);
        return;
    }
    if (AEvent->button() != Qt::LeftButton)
        return;
    // Shift makes the nudge four times as large, 2.0 instead of 0.5 dB.
    const double step = (AEvent->modifiers() & Qt::ShiftModifier) ? 2.0 : 0.5;
    const double gain = ClampLo(double(FService->GetSettings().RxEqBandsDb[std::size_t(ABand)]), -12.0, 12.0);
    switch (FaderPressKind(size, AEvent->position().y()))
    {
    // Each nudge is complete in itself, so it is stored at once and sets no dragging index.
    case fpNudgeUp: EditBand(ABand, FaderNudge(gain, step), true, true); break;
    case fpNudgeDown: EditBand(ABand, FaderNudge(gain, -step), true, true); break;
    case fpDrag:
        // The press already moves the gain to the pointer's height, and the index marks this band
        // as the one that later moves may edit.
        FDraggingBandIdx = ABand;
        EditBand(ABand, FaderGainFromY(size, AEvent->position().y()), true, false);
        break;
    }
}

void TQuillAudioForm::FaderMouseMove(int ABand, QMouseEvent* AEvent)
{
    // Both the band and the held button must match, so a move left over from a reset or a nudge
    // changes nothing.
    if (!FService || FDraggingBandIdx != ABand || !(AEvent->buttons() & Qt::LeftButton))
        return;
    EditBand(ABand, FaderGainFromY(pnlQabBand[std::size_t(ABand)]->size(), AEvent->position().y()), true, false);
}

void TQuillAudioForm::FaderMouseUp(int, QMouseEvent*)
{
    // Nudges and resets have stored their result already and leave the index at -1, so only the
    // end of a drag gets written here.
    if (FDraggingBandIdx < 0)
        return;
    FDraggingBandIdx = -1;
    SavePersistedSettings();
}

bool TQuillAudioForm::FaderMouseWheel(int ABand, QWheelEvent* AEvent)
{
    // False lets the panel ignore the event, which then goes on to its parent.
    if (!FService)
        return false;
    // Some systems turn a wheel turned with Shift into a horizontal one.
    const int delta = AEvent->angleDelta().y() != 0 ? AEvent->angleDelta().y() : AEvent->angleDelta().x();
    // Size and direction in one number: turning down with Shift held gives 2.0 * -1 = -2.0 dB,
    // turning up without it gives +0.5.
    const double step = ((AEvent->modifiers() & Qt::ShiftModifier) ? 2.0 : 0.5) * (delta < 0 ? -1 : 1);
    const double gain = ClampLo(double(FService->GetSettings().RxEqBandsDb[std::size_t(ABand)]), -12.0, 12.0);
    // There is no release event after a wheel turn, so each step is stored right away.
    EditBand(ABand, FaderWheel(gain, step), true, true);
    return true;
}

} // namespace View::QuillAudio
