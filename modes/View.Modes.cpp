/*
 * Builds the console window from a banner with a status pill, three mode tabs and a footer, all
 * placed by explicit geometry. EnsureControllerCreated fills the tabs through the factories and
 * wires the controllers' events back into the form, which stops competing modes, recomputes the
 * pill and passes the news to the owner's callbacks. Rig state and theme travel the other way:
 * they are stored here first, then pushed to whichever controllers exist, so one made later can
 * still receive them. A controller may be missing, so its pointer is tested before use. Hiding and
 * destruction go through DisableAllModes, which needs the controllers and the callbacks' targets
 * still alive.
 */
#include "View.Modes.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Records.h"
#include "Platform.Contained.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ToolWindow.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QFontMetrics>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

Q_LOGGING_CATEGORY(lcModesForm, "quillhaven.modes")

namespace View::Modes {
using View::ToolWindow::NewButton;

using Model::Theme::ColorToHtmlHex;
using Model::Theme::GetStatusColors;
using Model::Theme::GetThemePalette;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;
using Theme::Manager::ToQColor;
using Theme::Manager::UiFont;

namespace {

// The banner and footer heights are fixed and the tabs get the rest: a window 800 high leaves 800
// - 64 - 46 = 690 for them.
constexpr int KBannerHeight = 64;
constexpr int KFooterHeight = 46;
constexpr int KHelpWidth = 34;
constexpr int KPillWidth = 236;
constexpr int KPillHeight = 30;
constexpr int KCloseWidth = 96;

void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    // No background fill of its own, so the banner, pill or footer panel behind the label shows
    // through.
    ALabel->setAutoFillBackground(false);
    ALabel->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

// The secondary button style of the console's "?" and "Close".
void StyleButton(QPushButton* AButton, const TThemePalette& P)
{
    // Without focus on click, the keyboard focus stays in the tab's field, which
    // AnyTextInputFocused relies on when Esc is pressed.
    AButton->setFocusPolicy(Qt::NoFocus);
    AButton->setFont(UiFont(11.5, true));
    // Nine colours fill the placeholders in order; %5, the hover border, serves both the hover and
    // the pressed state.
    AButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 0px; outline: none; }"
                       "QPushButton:hover { background-color: %4; border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; border-color: %5; }"
                       "QPushButton:disabled { color: %7; background-color: %8; border-color: %9; }")
            .arg(ColorToHtmlHex(P.SecondaryButtonText), ColorToHtmlHex(P.SecondaryButtonFill),
                 ColorToHtmlHex(P.SecondaryButtonBorder), ColorToHtmlHex(P.SecondaryButtonHover),
                 ColorToHtmlHex(P.SecondaryButtonHoverBorder), ColorToHtmlHex(P.SecondaryButtonDown),
                 ColorToHtmlHex(P.DisabledText), ColorToHtmlHex(P.DisabledFill), ColorToHtmlHex(P.DisabledBorder)));
}

QLabel* NewLabel(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QString::fromLatin1(AName));
    // Plain text keeps Qt from guessing at markup in a text set later, as the pill's is.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget* NewPage(const char* AName, const char* ASplitterName, QWidget*& ASplitter)
{
    // The page starts without a parent; addTab in BuildControls gives it to the tab widget, which
    // then owns it. The splitter is the page's child and goes with it.
    auto* page = new QWidget();
    page->setObjectName(QString::fromLatin1(AName));
    // The tab's controller places and shows its splitter.
    auto* splitter = new QFrame(page);
    splitter->setObjectName(QString::fromLatin1(ASplitterName));
    splitter->setCursor(Qt::SplitHCursor);
    splitter->hide();
    // Handed out as a QWidget, but it must stay a QFrame: the style sheet set in RestyleWindow
    // selects by that class.
    ASplitter = splitter;
    return page;
}

} // namespace

// Wraps work that Qt calls into, since an exception must not travel through Qt's event dispatch.
// Nothing is returned, so a result has to leave through a captured variable, as consumed does in
// keyPressEvent.
template <class F> void TModesForm::Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcModesForm, AWhat, std::forward<F>(AWork));
}

// The controls must exist before LayoutWindow and RefreshStatusPill, which use them without null
// checks. The resize before BuildControls does no harm because Qt holds back the resize event of a
// window not yet shown; that is also why the layout is called explicitly. No controller is made
// here.
TModesForm::TModesForm(QWidget* AParent, TModesControllerFactories AFactories)
    : QWidget(AParent, Qt::Window), FFactories(std::move(AFactories))
{
    setObjectName(QStringLiteral("ModesForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Operating Modes Console"));
    setMinimumSize(KMinWidth, KMinHeight);
    resize(KDesignWidth, KDesignHeight);
    BuildControls();
    if (AParent) {
        // Centres the design size over the host: a host at 0,0 of 1920 x 1080 has its centre at
        // 959,539, so the console goes to 399,139. The geometry is in screen coordinates when the
        // host is itself a top-level window.
        const QRect host = AParent->geometry();
        move(host.center() - QPoint(KDesignWidth / 2, KDesignHeight / 2));
    }
    LayoutWindow();
    RefreshStatusPill();
}

// Two separate guards, so the controllers are freed even when stopping the modes fails.
// DisableAllModes still raises the owner's events here, so whatever those callbacks capture must
// outlive this window. The controllers go before the QWidget base deletes the tab pages they were
// given.
TModesForm::~TModesForm()
{
    Guarded("closing the modes console", [&] { DisableAllModes(); });
    Guarded("freeing the mode controllers", [&] { FreeControllers(); });
}

void TModesForm::FreeControllers()
{
    // ARQ, FreeDV, then CW; each field is cleared before its controller goes.
    auto arq = std::move(FModesArqData);
    arq.reset();
    auto freedv = std::move(FModesFreeDV);
    freedv.reset();
    auto cw = std::move(FModesCW);
    cw.reset();
}

void TModesForm::SetControllerFactories(TModesControllerFactories AFactories)
{
    // Controllers that already exist are kept; a new factory takes effect for an empty slot, or
    // after AttachDependencies has dropped the old controllers.
    FFactories = std::move(AFactories);
}

// Creates the widgets and connects them, leaving sizes to LayoutWindow and colours to
// RestyleWindow. Qt parents own everything made here, so the fields are plain pointers. The pill
// sits inside the banner and its label inside the pill, which makes their coordinates relative to
// those panels.
void TModesForm::BuildControls()
{
    using TShape = View::TShapePanel::TShape;
    recModesBanner = new View::TShapePanel(QStringLiteral("recModesBanner"), TShape::Bar, this);
    lblModesTitle = NewLabel("lblModesTitle", QStringLiteral("Operating Modes Console"), recModesBanner);
    lblModesSubtitle =
        NewLabel("lblModesSubtitle",
                 QStringLiteral("Real-Time CW, FreeDV / RADE V1 Digital Voice & Unified ARQ Data (OFDM / ARDOP / VARA "
                                "TNC) Console"),
                 recModesBanner);
    btnModesHelp = NewButton(recModesBanner, QStringLiteral("btnModesHelp"), QStringLiteral("?"));
    recModesStatusPill = new View::TShapePanel(QStringLiteral("recModesStatusPill"), TShape::Pill, recModesBanner);
    lblModesStatusPill = NewLabel("lblModesStatusPill", QStringLiteral("IDLE | MODES OFF"), recModesStatusPill);
    lblModesStatusPill->setAlignment(Qt::AlignCenter);

    recModesFooter = new View::TShapePanel(QStringLiteral("recModesFooter"), TShape::Bar, this);
    lblModesFooterHint =
        NewLabel("lblModesFooterHint",
                 QStringLiteral("Ctrl+Alt+M toggles window  |  Closing window disables active modes  |  CW locks CW, "
                                "FreeDV & ARQ lock SSB/DATA"),
                 recModesFooter);
    btnModesClose = NewButton(recModesFooter, QStringLiteral("btnModesClose"), QStringLiteral("Close"));

    tabModesSub = new QTabWidget(this);
    tabModesSub->setObjectName(QStringLiteral("tabModesSub"));
    tabModeCW = NewPage("tabModeCW", "splitterCwRight", splitterCwRight);
    tabModeFreeDV = NewPage("tabModeFreeDV", "splitterFdvRight", splitterFdvRight);
    tabModeArqData = NewPage("tabModeArqData", "splitterArqRight", splitterArqRight);
    tabModesSub->addTab(tabModeCW, QStringLiteral("CW"));
    tabModesSub->addTab(tabModeFreeDV, QStringLiteral("FreeDV"));
    tabModesSub->addTab(tabModeArqData, QStringLiteral("ARQ Data"));

    connect(btnModesHelp, &QPushButton::clicked, this, [this] {
        Guarded("help request", [&] {
            // The button names itself as the sender, while F1 in keyPressEvent passes the window.
            if (OnRequestHelp)
                OnRequestHelp(btnModesHelp);
        });
    });
    connect(btnModesClose, &QPushButton::clicked, this, [this] { Guarded("closing", [&] { CloseWindow(); }); });
    // Connected after the tabs are added, because adding the first tab to an empty QTabWidget
    // already emits currentChanged.
    connect(tabModesSub, &QTabWidget::currentChanged, this,
            [this](int) { Guarded("tab change", [&] { HandleTabChanged(); }); });
}

// ---- controllers

void TModesForm::AttachDependencies(Storage::TCwConversationStorage* ACwStorage,
                                    Storage::TConfigStorage* AConfigStorage, IFCCLookupService* ALookupService,
                                    Service::RigControl::TRigControlService* ARigService,
                                    Storage::TFreeDVStorage* AFreeDvStorage, Storage::TArqDataStorage* AArqStorage)
{
    // The form stores these as plain pointers and deletes none of them. They are replaced before
    // the old controllers go, so the controllers made at the end get the new set.
    FDeps.CwStorage = ACwStorage;
    FDeps.FreeDvStorage = AFreeDvStorage;
    FDeps.ArqStorage = AArqStorage;
    FDeps.ConfigStorage = AConfigStorage;
    FDeps.LookupService = ALookupService;
    FDeps.RigService = ARigService;
    // Controllers made with the old references go, each after shutting its mode down.
    if (FModesArqData) {
        FModesArqData->ShutdownMode();
        FModesArqData.reset();
    }
    if (FModesFreeDV) {
        FModesFreeDV->ShutdownMode();
        FModesFreeDV.reset();
    }
    if (FModesCW) {
        FModesCW->ShutdownModem();
        FModesCW.reset();
    }
    // The replacements start with the last known rig state. The theme is not passed at this point;
    // showEvent hands it over through ApplyTheme.
    EnsureControllerCreated();
}

// Can be called repeatedly: it fills just the slots that are empty and have a factory. A factory
// that returns null leaves its slot empty, and the next call tries again.
void TModesForm::EnsureControllerCreated()
{
    if (!FModesCW && FFactories.Cw) {
        TCwControllerEvents e;
        e.OnLogQso = [this](TContactRecord& AContact) { return ForwardLogQso(AContact); };
        e.OnDecoderActiveChanged = [this](bool AActive) { HandleCwDecoderActiveChanged(AActive); };
        e.OnTelemetryChanged = [this] { RefreshStatusPill(); };
        // The field is still null while the factory runs, so an event raised during construction
        // is handled as if the tab had no controller.
        FModesCW = FFactories.Cw(CwTab(), FDeps, std::move(e));
        // Only a rig state the console was given: a tab keeps its own start values
        // (the CW tab's 14060.0 kHz) until the first rig update.
        if (FModesCW && FRigKnown)
            FModesCW->UpdateRigTelemetry(FRig);
    }
    // Builds the same event set for FreeDV and ARQ, which differ in two handlers passed as member
    // pointers: whom to stop and which lock event to raise. Both pointers are captured by value
    // because the stored events outlive this call.
    const auto modemEvents = [this](void (TModesForm::*AStopOthers)(),
                                    void (TModesForm::*ARigLock)(bool, TFreeDvRigLockPolicy)) {
        TModemControllerEvents e;
        e.OnLogQso = [this](TContactRecord& AContact) { return ForwardLogQso(AContact); };
        e.OnRequestStopOtherModes = [this, AStopOthers] { (this->*AStopOthers)(); };
        e.OnRigLockStateChanged = [this, ARigLock](bool AActive, TFreeDvRigLockPolicy APolicy) {
            (this->*ARigLock)(AActive, APolicy);
        };
        e.OnTelemetryChanged = [this] { RefreshStatusPill(); };
        e.OnRequestQsy = [this](double AFreqKHz, const QString& ARigMode) {
            if (OnRequestQsy)
                OnRequestQsy(AFreqKHz, ARigMode);
        };
        return e;
    };
    if (!FModesFreeDV && FFactories.FreeDv) {
        FModesFreeDV = FFactories.FreeDv(
            FreeDvTab(), FDeps,
            modemEvents(&TModesForm::HandleFreeDvStopOtherModes, &TModesForm::HandleFreeDvRigLockChanged));
        if (FModesFreeDV && FRigKnown)
            FModesFreeDV->UpdateRigTelemetry(FRig);
    }
    if (!FModesArqData && FFactories.Arq) {
        FModesArqData = FFactories.Arq(
            ArqTab(), FDeps, modemEvents(&TModesForm::HandleArqStopOtherModes, &TModesForm::HandleArqRigLockChanged));
        if (FModesArqData && FRigKnown)
            FModesArqData->UpdateRigTelemetry(FRig);
    }
}

std::int64_t TModesForm::ForwardLogQso(TContactRecord& AContact)
{
    // Without a handler the controller gets 0. The record is passed by reference, so changes the
    // owner makes to it are visible to the controller.
    return OnLogQso ? OnLogQso(AContact) : 0;
}

// ---- one mode at a time

void TModesForm::HandleCwDecoderActiveChanged(bool AActive)
{
    if (AActive) {
        if (FModesFreeDV && FModesFreeDV->Telemetry().ModemRunning)
            FModesFreeDV->StopModemOnly();
        if (FModesArqData && FModesArqData->Telemetry().ModemRunning)
            FModesArqData->StopModemOnly();
    }
    RefreshStatusPill();
    if (OnDecoderActiveChanged)
        OnDecoderActiveChanged(AActive);
}

void TModesForm::StopCwDecoderForOtherMode()
{
    // The decoder state is read before the shutdown, so the owner is told of a stop from here just
    // when the decoder had been running.
    if (FModesCW && FModesCW->Telemetry().DecoderActive) {
        FModesCW->ShutdownModem();
        if (OnDecoderActiveChanged)
            OnDecoderActiveChanged(false);
    }
}

// Clears the way for FreeDV by stopping CW and a running ARQ modem. FreeDV itself is left alone,
// since it is the one asking.
void TModesForm::HandleFreeDvStopOtherModes()
{
    StopCwDecoderForOtherMode();
    if (FModesArqData && FModesArqData->Telemetry().ModemRunning)
        FModesArqData->StopModemOnly();
}

void TModesForm::HandleArqStopOtherModes()
{
    StopCwDecoderForOtherMode();
    if (FModesFreeDV && FModesFreeDV->Telemetry().ModemRunning)
        FModesFreeDV->StopModemOnly();
}

void TModesForm::HandleFreeDvRigLockChanged(bool AActive, TFreeDvRigLockPolicy APolicy)
{
    // The pill is recomputed before the owner hears of the lock, so a callback that reads
    // StatusPill() gets the new state.
    RefreshStatusPill();
    if (OnFreeDvRigLockChanged)
        OnFreeDvRigLockChanged(AActive, APolicy);
}

void TModesForm::HandleArqRigLockChanged(bool AActive, TFreeDvRigLockPolicy APolicy)
{
    RefreshStatusPill();
    if (OnArqRigLockChanged)
        OnArqRigLockChanged(AActive, APolicy);
}

void TModesForm::DisableAllModes()
{
    // The events below may hide this window, whose hide disables all modes
    // again: that inner call has nothing left to do.
    if (FDisabling)
        return;
    FDisabling = true;
    // Clears the flag on leaving the method. If it stayed set, later calls would return at once
    // and hiding the window would leave modes running.
    struct TReset
    {
        bool& Flag;
        ~TReset() { Flag = false; }
    } reset{FDisabling};
    // Each step runs even when an earlier one failed: the transmitter is released
    // by whichever controller holds it.
    Guarded("stopping the CW modem", [&] {
        if (FModesCW)
            FModesCW->ShutdownModem();
    });
    Guarded("stopping FreeDV", [&] {
        if (FModesFreeDV)
            FModesFreeDV->ShutdownMode();
    });
    Guarded("stopping ARQ", [&] {
        if (FModesArqData)
            FModesArqData->ShutdownMode();
    });
    Guarded("status pill", [&] { RefreshStatusPill(); });
    // The three events go out even when no mode was running, so the owner ends with the decoder
    // off and both locks released. Its handlers must therefore accept a repeated false.
    Guarded("decoder event", [&] {
        if (OnDecoderActiveChanged)
            OnDecoderActiveChanged(false);
    });
    Guarded("FreeDV lock event", [&] {
        if (OnFreeDvRigLockChanged)
            OnFreeDvRigLockChanged(false, Model::FreeDvRigLock::fdvRigLockOff);
    });
    Guarded("ARQ lock event", [&] {
        if (OnArqRigLockChanged)
            OnArqRigLockChanged(false, Model::FreeDvRigLock::fdvRigLockOff);
    });
}

// ---- showing and hiding

void TModesForm::OpenWindow()
{
    // When the window is hidden, show() runs showEvent, which also themes the tabs and reloads the
    // conversations. When it is already visible that is skipped, and the steps below bring the
    // layout, reporter and pill up to date. On a fresh opening some steps run twice, so they must
    // bear repetition.
    EnsureControllerCreated();
    if (!isVisible())
        show();
    raise();
    activateWindow();
    LayoutBanner();
    if (FModesCW)
        FModesCW->ApplyResponsiveLayout();
    if (FModesFreeDV)
        FModesFreeDV->ApplyResponsiveLayout();
    if (FModesArqData)
        FModesArqData->ApplyResponsiveLayout();
    if (FModesFreeDV && tabModesSub->currentWidget() == tabModeFreeDV)
        FModesFreeDV->EnsureAutoConnectReporter();
    RefreshStatusPill();
}

void TModesForm::OpenFreeDvTab()
{
    EnsureControllerCreated();
    // The tab is chosen before the window opens. On a hidden window HandleTabChanged does not
    // start the reporter; OpenWindow does, because it then finds the FreeDV page current.
    tabModesSub->setCurrentWidget(tabModeFreeDV);
    OpenWindow();
}

void TModesForm::OpenArqDataTab()
{
    EnsureControllerCreated();
    tabModesSub->setCurrentWidget(tabModeArqData);
    OpenWindow();
}

void TModesForm::CloseWindow()
{
    // Runs even for a hidden window, so closing stops modes whether or not there is anything to
    // hide.
    DisableAllModes();
    // The base method is named explicitly to bypass the override below, which would disable the
    // modes and raise their events a second time. The visibility is tested after the events, since
    // one of them may already have hidden the window.
    if (isVisible())
        QWidget::setVisible(false);
}

void TModesForm::ToggleWindow()
{
    // Qt counts a minimized window as visible, so toggling one closes it.
    if (isVisible())
        CloseWindow();
    else
        OpenWindow();
}

void TModesForm::setVisible(bool AVisible)
{
    // Hiding by any path stops every mode first; the hide happens even when that fails.
    if (!AVisible && isVisible())
        Guarded("disabling modes before hiding", [&] { DisableAllModes(); });
    QWidget::setVisible(AVisible);
}

void TModesForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Guarded("showing the modes console", [&] {
        // Controllers come first so that ApplyTheme reaches the new ones too. The steps share one
        // guard: if one throws, the rest are skipped, but the window still appears.
        EnsureControllerCreated();
        ApplyTheme(FIsDark);
        LayoutBanner();
        if (FModesCW) {
            FModesCW->ReloadConversations();
            FModesCW->ApplyResponsiveLayout();
        }
        if (FModesFreeDV) {
            FModesFreeDV->ApplyResponsiveLayout();
            if (tabModesSub->currentWidget() == tabModeFreeDV)
                FModesFreeDV->EnsureAutoConnectReporter();
        }
        if (FModesArqData)
            FModesArqData->ApplyResponsiveLayout();
        RefreshStatusPill();
    });
}

void TModesForm::closeEvent(QCloseEvent* AEvent)
{
    // The close box hides the tool window (after disabling every mode).
    AEvent->ignore();
    Guarded("closing by the close box", [&] { CloseWindow(); });
}

void TModesForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    Guarded("layout", [&] {
        // The tab widget gets its new size first, so the controllers arrange their controls
        // against the current dimensions.
        LayoutWindow();
        ApplyResponsiveLayout();
    });
}

// ---- rig state, configuration

void TModesForm::RefreshFromConfig()
{
    if (FModesCW)
        FModesCW->RefreshFromConfig();
    if (FModesFreeDV)
        FModesFreeDV->RefreshFromConfig();
    if (FModesArqData)
        FModesArqData->RefreshFromConfig();
}

void TModesForm::ReloadConversations()
{
    if (FModesCW)
        FModesCW->ReloadConversations();
}

void TModesForm::UpdateRigTelemetry(bool ARigConnected, double AFreqKHz, const QString& ABand, const QString& AMode,
                                    const QString& APowerWatts)
{
    // The old state is copied before Apply overwrites it. The first report is passed on even if it
    // equals the initial FRig, because FRigKnown is still false; a repeat of the same values stops
    // at the comparison. Controllers made later receive the stored state in
    // EnsureControllerCreated.
    const TRigTelemetryState before = FRig;
    FRig.Apply(ARigConnected, AFreqKHz, ABand, AMode, APowerWatts);
    // The rig's state arrives with every poll; the tabs redraw their headers for
    // it, so they are told only of a change.
    if (FRigKnown && FRig == before)
        return;
    FRigKnown = true;
    if (FModesCW)
        FModesCW->UpdateRigTelemetry(FRig);
    if (FModesFreeDV)
        FModesFreeDV->UpdateRigTelemetry(FRig);
    if (FModesArqData)
        FModesArqData->UpdateRigTelemetry(FRig);
}

void TModesForm::UpdateRigSnapshot(const Model::RigControl::TRigSnapshot& ASnap)
{
    // The snapshot counts in Hz and the tabs in kHz: 14060500 Hz becomes 14060.5. Dividing by a
    // double keeps the part below 1 kHz.
    UpdateRigTelemetry(ASnap.State == Model::RigControl::rcsConnected, double(ASnap.GetActiveFreqHz()) / 1000.0,
                       ASnap.GetBandName(), ASnap.GetActiveMode(), Model::ModesConsole::PowerTextFromSnapshot(ASnap));
}

// ---- theme, layout, pill

void TModesForm::ApplyTheme(bool AIsDark)
{
    // Stored first because RestyleWindow and RefreshStatusPill read the field, not the parameter.
    // The pill comes last since RestyleWindow does not colour it.
    FIsDark = AIsDark;
    EnsureControllerCreated();
    RestyleWindow();
    if (FModesCW)
        FModesCW->ApplyTheme(AIsDark);
    if (FModesFreeDV)
        FModesFreeDV->ApplyTheme(AIsDark);
    if (FModesArqData)
        FModesArqData->ApplyTheme(AIsDark);
    RefreshStatusPill();
}

void TModesForm::RestyleWindow()
{
    const TThemePalette P = GetThemePalette(FIsDark);
    Theme::Manager::ApplyToolWindowPalette(this, P, FIsDark);
    recModesBanner->SetColors(ToQColor(P.HeaderBackground), ToQColor(P.HeaderBorder));
    recModesFooter->SetColors(ToQColor(P.HeaderBackground), ToQColor(P.HeaderBorder));
    StyleLabel(lblModesTitle, P.TitleText, 15, true);
    StyleLabel(lblModesSubtitle, P.SubtitleText, 11, false);
    StyleLabel(lblModesFooterHint, P.SecondaryText, 11, false);
    StyleButton(btnModesHelp, P);
    StyleButton(btnModesClose, P);
    Theme::Manager::ApplyModernTabStyle(tabModesSub, FIsDark, 148, 34, 12);
    for (QWidget* s : {splitterCwRight, splitterFdvRight, splitterArqRight})
        s->setStyleSheet(QStringLiteral("QFrame { background-color: %1; }").arg(ColorToHtmlHex(P.WindowBackground)));
    // StyleLabel has just put the subtitle back to size 11, so the banner layout must run again to
    // shrink it to the available width.
    LayoutBanner();
}

// Unlike LayoutWindow, this does not size the tab widget, so after a change of window size
// LayoutWindow has to run first.
void TModesForm::ApplyResponsiveLayout()
{
    LayoutBanner();
    if (FModesCW)
        FModesCW->ApplyResponsiveLayout();
    if (FModesFreeDV)
        FModesFreeDV->ApplyResponsiveLayout();
    if (FModesArqData)
        FModesArqData->ApplyResponsiveLayout();
}

void TModesForm::HandleTabChanged()
{
    if (FModesCW)
        FModesCW->ApplyResponsiveLayout();
    if (FModesFreeDV)
        FModesFreeDV->ApplyResponsiveLayout();
    if (FModesArqData)
        FModesArqData->ApplyResponsiveLayout();
    // The visibility test keeps a tab change made while the window is hidden from connecting the
    // reporter; opening the window does that later.
    if (isVisible() && FModesFreeDV && tabModesSub->currentWidget() == tabModeFreeDV)
        FModesFreeDV->EnsureAutoConnectReporter();
    RefreshStatusPill();
}

void TModesForm::LayoutBanner()
{
    // The text widths come from the model, which is told how much room the help button and the
    // pill take.
    const Model::ModesConsole::TBannerLayout l = Model::ModesConsole::ComputeBannerLayout(
        width(), btnModesHelp ? KHelpWidth : 0, recModesStatusPill ? KPillWidth : 0);
    const int w = width();
    recModesBanner->setGeometry(0, 0, w, KBannerHeight);
    lblModesTitle->setGeometry(16, 8, l.TitleWidth, 26);
    lblModesSubtitle->setGeometry(16, 35, l.SubtitleWidth, 20);
    // The long subtitle is set a little smaller (at most 2.5 below 11) before
    // it would be cut at narrow widths.
    for (double size = 11; size >= 8.5; size -= 0.5) {
        const QFont f = UiFont(size, false);
        lblModesSubtitle->setFont(f);
        if (QFontMetrics(f).horizontalAdvance(lblModesSubtitle->text()) <= l.SubtitleWidth)
            break;
    }
    // Placed from the right edge: in a window 1120 wide the help button starts at 1120 - 16 - 34 =
    // 1070 and the pill at 1070 - 10 - 236 = 824, both 17 down in the 64-high banner.
    btnModesHelp->setGeometry(w - 16 - KHelpWidth, (KBannerHeight - KPillHeight) / 2, KHelpWidth, KPillHeight);
    recModesStatusPill->setGeometry(w - 16 - KHelpWidth - 10 - KPillWidth, (KBannerHeight - KPillHeight) / 2,
                                    KPillWidth, KPillHeight);
    lblModesStatusPill->setGeometry(8, 0, KPillWidth - 16, KPillHeight);
    const int h = height();
    recModesFooter->setGeometry(0, h - KFooterHeight, w, KFooterHeight);
    lblModesFooterHint->setGeometry(16, 0, l.FooterHintWidth, KFooterHeight);
    // Relative to the footer panel: at a width of 1120 the button starts at 1008, and (46 - 30) /
    // 2 = 8 centres it vertically.
    btnModesClose->setGeometry(w - 16 - KCloseWidth, (KFooterHeight - 30) / 2, KCloseWidth, 30);
}

void TModesForm::LayoutWindow()
{
    LayoutBanner();
    // The height is held at 0 or more, so a window lower than banner and footer together gives no
    // negative size.
    tabModesSub->setGeometry(0, KBannerHeight, width(), std::max(0, height() - KBannerHeight - KFooterHeight));
}

// Computes the pill from the telemetry of all three modes, with default values standing in for a
// missing controller. It runs on the controllers' OnTelemetryChanged, so a controller's
// Telemetry() must not raise that event, or the calls would recurse.
void TModesForm::RefreshStatusPill()
{
    const Model::ModesCW::TCwSignalTelemetry cw = FModesCW ? FModesCW->Telemetry() : Model::ModesCW::TCwSignalTelemetry();
    const Model::ModesConsole::TFreeDvPillTelemetry fdv =
        FModesFreeDV ? FModesFreeDV->Telemetry() : Model::ModesConsole::TFreeDvPillTelemetry();
    const Model::ModesConsole::TArqPillTelemetry arq =
        FModesArqData ? FModesArqData->Telemetry() : Model::ModesConsole::TArqPillTelemetry();
    FPill = Model::ModesConsole::ComputeStatusPill(cw, fdv, arq);
    TAlphaColor fill, border, text;
    // Idle uses the palette's badge colours; otherwise the colours follow the kind the model
    // chose. Both depend on FIsDark, which is why a theme change ends with this method.
    if (FPill.Idle) {
        const TThemePalette P = GetThemePalette(FIsDark);
        fill = P.BadgeBackground;
        border = P.BadgeBorder;
        text = P.BadgeText;
    } else {
        const Model::Theme::TStatusColors c = GetStatusColors(FIsDark, FPill.Kind);
        fill = c.Fill;
        border = c.Border;
        text = c.Text;
    }
    recModesStatusPill->SetColors(ToQColor(fill), ToQColor(border));
    lblModesStatusPill->setText(FPill.Text);
    StyleLabel(lblModesStatusPill, text, 10.5, true);
    recModesStatusPill->update();
}

// ---- keys

bool TModesForm::AnyTextInputFocused() const
{
    if ((FModesCW && FModesCW->IsTextInputFocused()) || (FModesFreeDV && FModesFreeDV->IsTextInputFocused()) ||
        (FModesArqData && FModesArqData->IsTextInputFocused()))
        return true;
    // Text fields a tab holds count too, whoever made them.
    QWidget* focus = focusWidget();
    if (!focus || !tabModesSub->isAncestorOf(focus))
        return false;
    // A combo box that is not editable takes no typed text, so Esc may close the window while it
    // has the focus. The combo test at the end is therefore reached by editable ones alone.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && !combo->isEditable())
        return false;
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
           qobject_cast<QTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
           qobject_cast<QComboBox*>(focus);
}

// Sees keys that the focused child left unhandled. The order sets the priority: the window
// shortcut, then the FreeDV tab's own keys, then F1 and Esc.
void TModesForm::keyPressEvent(QKeyEvent* AEvent)
{
    bool consumed = false;
    Guarded("key", [&] {
        // Other modifier bits, such as the keypad flag, are masked out so they cannot spoil the
        // exact comparison; adding Shift does make it fail.
        const Qt::KeyboardModifiers mods =
            AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        if (mods == (Qt::ControlModifier | Qt::AltModifier) &&
            (AEvent->key() == Qt::Key_M || AEvent->text().compare(QLatin1String("m"), Qt::CaseInsensitive) == 0)) {
            // Set before closing, so the key counts as handled even if CloseWindow throws inside
            // the guard.
            consumed = true;
            CloseWindow();
            return;
        }
        if (FModesFreeDV && tabModesSub->currentWidget() == tabModeFreeDV) {
            int key = AEvent->key();
            // Keys such as the arrows carry no text; they pass a null character, as at(0) needs a
            // non-empty string.
            QChar ch = AEvent->text().isEmpty() ? QChar() : AEvent->text().at(0);
            if (FModesFreeDV->HandleTabKeyDown(key, ch, AEvent->modifiers())) {
                consumed = true;
                return;
            }
        }
        if (AEvent->key() == Qt::Key_F1) {
            consumed = true;
            if (OnRequestHelp)
                OnRequestHelp(this);
            return;
        }
        if (AEvent->key() == Qt::Key_Escape) {
            // The controllers are asked in the order CW, FreeDV, ARQ, whichever tab is current,
            // and the first to take the key ends the search.
            if ((FModesCW && FModesCW->HandleTabEscapeKey()) || (FModesFreeDV && FModesFreeDV->HandleTabEscapeKey()) ||
                (FModesArqData && FModesArqData->HandleTabEscapeKey())) {
                consumed = true;
                return;
            }
            // With a text field focused, Esc is left unconsumed, so it does not close the window
            // and stop the running modes in the middle of typing.
            if (AnyTextInputFocused())
                return;
            consumed = true;
            CloseWindow();
        }
    });
    if (consumed)
        AEvent->accept();
    else
        QWidget::keyPressEvent(AEvent);
}

} // namespace View::Modes
