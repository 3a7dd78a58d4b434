/*
 * Builds the window that configures, starts and stops the remote log server and shows what it
 * reports. The controls hold the working copy of the settings: ReadConfigFromControls turns them
 * into one config for the server and the store, and ApplyConfigToControls goes the other way at
 * start-up. The server answers through two callbacks, one for traffic lines and one for state
 * changes, and RefreshStatus redraws the status parts from its stats. AttachServerAndStorage has
 * to run before LoadPersistedSettingsAndMaybeAutoStart, which without the two pointers shows
 * defaults and starts nothing.
 */
#include "View.RemoteLogServer.h"

#include "Model.RemoteLogWindow.h"
#include "Model.Theme.h"
#include "View.ShapePanel.h"
#include "View.TrafficMonitor.h"
#include "Service.RemoteLog.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>


Q_LOGGING_CATEGORY(lcRemoteLogWindow, "quillhaven.remotelog.window")

namespace View::RemoteLogServer {

using namespace Model::RemoteLogWindow;
using namespace Model::Theme;
using namespace Theme::Manager;
using Model::RemoteLog::TRemoteLogConfig;
using Model::RemoteLog::TRemoteLogServerStats;
using View::ConfigWidgets::TRole;
using View::ToolWindow::PlainLabel;
using View::ToolWindow::StyleLabel;

namespace {

// A free function, not a member: the spec is an argument to the base class constructor, at a time
// when the form's own members do not exist yet.
View::ToolWindow::TFrameSpec FrameSpec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("RemoteLogServerForm");
    s.Caption = QStringLiteral("Quillhaven - Remote QSO Log Server");
    s.Prefix = QStringLiteral("Rlg");
    s.Title = QStringLiteral("Remote QSO Log Server");
    s.Subtitle = QStringLiteral("Auto-log QSOs from WSJT-X, JTDX, GridTracker, FLDigi & N1MM");
    s.PillText = QStringLiteral("INACTIVE \u2022 STOPPED");
    s.MinimumSize = QSize(KMinWidth, KMinHeight);
    s.DesignSize = QSize(KDesignWidth, KDesignHeight);
    // Q_LOGGING_CATEGORY defines lcRemoteLogWindow as a function, so what the spec carries is a
    // function address and not a category object.
    s.Log = &lcRemoteLogWindow;
    s.PillPadding = 12;
    s.SubtitleWraps = true; // at the smallest width it takes a second line
    return s;
}

View::TrafficMonitor::TMonitorSpec MonitorSpec()
{
    View::TrafficMonitor::TMonitorSpec s;
    s.Prefix = QStringLiteral("Rlg");
    s.Header = QStringLiteral("2. QSO MONITOR");
    s.ClearText = QStringLiteral("Clear Log");
    s.ClearSize = QSize(100, 30);
    s.KeepAbove = KLogKeepAbove;
    s.KeepLines = KLogKeep;
    return s;
}

// Local time in 24-hour form with milliseconds, for instance 09:05:03.042, so it is twelve
// characters wide at each hour of the day.
QString TimeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// One text for both ways of asking in cmbRlgBindAddrChanged, so a replaced OnConfirm receives the
// same question that the message box shows.
const QString KAllInterfacesQuestion = QStringLiteral(
    "Listen on all network interfaces?\n\nAny computer on your network can then add contacts to your logbook "
    "through this server. Choose this only on a network you trust.");

} // namespace

// The order matters: BuildFrame creates the controls through its two callbacks, WireHandlers
// connects them, and RefreshStatus writes to them and to FMonitor. As the signals are connected
// after the build, the setChecked and setCurrentIndex calls in BuildListenerCard reach no handler
// and save nothing.
TRemoteLogServerForm::TRemoteLogServerForm(QWidget* AParent) : TToolWindow(FrameSpec(), AParent)
{
    // One style object serves the five check boxes and the monitor part. QWidget::setStyle takes
    // no ownership, so the style has to live as long as they use it.
    FCheckStyle = new TConfigCheckStyle(this);
    BuildFrame(
        [this](QWidget* ABanner, QHBoxLayout* ARow) {
            btnRlgToggleActive = View::ConfigWidgets::MakeButton(QStringLiteral("btnRlgToggleActive"),
                                                                 QStringLiteral("Set Active (Start)"), TRole::Primary,
                                                                 QSize(160, 34),
                                                                 ABanner);
            ARow->addWidget(btnRlgToggleActive);
        },
        [this](QVBoxLayout* ABody) {
            ABody->setContentsMargins(14, 12, 14, 12);
            ABody->setSpacing(12);
            BuildListenerCard(ABody);
            FMonitor = std::make_unique<View::TrafficMonitor::TTrafficMonitorPart>(MonitorSpec(), this);
            // The stretch factor gives the spare height to the monitor; the settings card is added
            // without one.
            ABody->addWidget(FMonitor->Card(), 1);
        });
    WireHandlers();
    RefreshStatus();
}

// MarkDestroying comes first, so a callback that fires while the server is being detached finds
// Destroying() true and does nothing. FMonitor still exists here, because members are destroyed
// after this body.
TRemoteLogServerForm::~TRemoteLogServerForm()
{
    MarkDestroying();
    DetachServer();
}

// Empty functions replace both callbacks before the pointer is dropped, which ends the server's
// way into this window. The server must still exist at this point, so whoever frees it earlier has
// to attach a null server first. A second call finds FServer null and returns.
void TRemoteLogServerForm::DetachServer()
{
    if (!FServer)
        return;
    FServer->SetOnTrafficLog({});
    FServer->SetOnStateChanged({});
    FServer = nullptr;
}

// Stacks the header, the bind address row, the port row, the option grid and the setup guide. The
// guide starts empty, because RefreshStatus fills it from the stats and the two port texts.
void TRemoteLogServerForm::BuildListenerCard(QVBoxLayout* ABody)
{
    recRlgConfigCard = new View::TShapePanel(QStringLiteral("recRlgConfigCard"), View::TShapePanel::TShape::Card, this);
    auto* card = new QVBoxLayout(recRlgConfigCard);
    card->setContentsMargins(14, 10, 14, 12);
    card->setSpacing(8);
    lblRlgCfgHdr = PlainLabel(QStringLiteral("lblRlgCfgHdr"),
                              QStringLiteral("1. LISTENER ENDPOINTS, PORTS & ENRICHMENT OPTIONS"), recRlgConfigCard);
    card->addWidget(lblRlgCfgHdr);

    auto* bindRow = new QHBoxLayout;
    bindRow->setSpacing(10);
    auto* bindCaption = PlainLabel(QString(), QStringLiteral("Bind Network Interface"), recRlgConfigCard);
    // The caption has no member of its own; ApplyBodyTheme reaches it through this list.
    FFieldLabels.append(bindCaption);
    cmbRlgBindAddr = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbRlgBindAddr"), recRlgConfigCard);
    cmbRlgBindAddr->addItems({QStringLiteral("127.0.0.1 (Localhost Only - Safe Default)"),
                              QStringLiteral("0.0.0.0 (All LAN Network Interfaces)")});
    cmbRlgBindAddr->setCurrentIndex(0);
    cmbRlgBindAddr->setMinimumWidth(200);
    bindRow->addWidget(bindCaption);
    bindRow->addWidget(cmbRlgBindAddr, 1);
    card->addLayout(bindRow);

    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(10);
    chkRlgWsjtxUdp =
        View::ConfigWidgets::MakeCheck(QStringLiteral("chkRlgWsjtxUdp"), QStringLiteral("WSJT-X UDP"), recRlgConfigCard);
    edtRlgWsjtxPort =
        View::ConfigWidgets::MakeEdit(QStringLiteral("edtRlgWsjtxPort"), QStringLiteral("2237"), recRlgConfigCard);
    edtRlgWsjtxPort->setText(QStringLiteral("2237"));
    edtRlgWsjtxPort->setFixedWidth(96);
    chkRlgAdifPort =
        View::ConfigWidgets::MakeCheck(QStringLiteral("chkRlgAdifPort"), QStringLiteral("ADIF / HTTP"), recRlgConfigCard);
    edtRlgAdifPort =
        View::ConfigWidgets::MakeEdit(QStringLiteral("edtRlgAdifPort"), QStringLiteral("2333"), recRlgConfigCard);
    edtRlgAdifPort->setText(QStringLiteral("2333"));
    edtRlgAdifPort->setFixedWidth(96);
    // In button and check box texts a single ampersand marks a shortcut key; the doubled one shows
    // as a plain "&".
    btnRlgApply = View::ConfigWidgets::MakeButton(QStringLiteral("btnRlgApply"), QStringLiteral("Apply && Save"),
                                                  TRole::Secondary, QSize(150, 32), recRlgConfigCard);
    for (QCheckBox* c : {chkRlgWsjtxUdp, chkRlgAdifPort})
        c->setChecked(true);
    portRow->addWidget(chkRlgWsjtxUdp);
    portRow->addWidget(edtRlgWsjtxPort);
    portRow->addSpacing(12);
    portRow->addWidget(chkRlgAdifPort);
    portRow->addWidget(edtRlgAdifPort);
    portRow->addStretch(1);
    portRow->addWidget(btnRlgApply);
    card->addLayout(portRow);

    chkRlgAutoEnrich = View::ConfigWidgets::MakeCheck(
        QStringLiteral("chkRlgAutoEnrich"), QStringLiteral("Auto-enrich Callbook && POTA/SOTA details"), recRlgConfigCard);
    chkRlgStampStation = View::ConfigWidgets::MakeCheck(
        QStringLiteral("chkRlgStampStation"), QStringLiteral("Fill missing My Call, Grid && TX Power"), recRlgConfigCard);
    chkRlgAutoStart = View::ConfigWidgets::MakeCheck(QStringLiteral("chkRlgAutoStart"),
                                                     QStringLiteral("Activate Remote Log Server on Quillhaven startup"),
                                                     recRlgConfigCard);
    chkRlgAutoEnrich->setChecked(true);
    chkRlgStampStation->setChecked(true);
    auto* checks = new QGridLayout;
    checks->setHorizontalSpacing(10);
    checks->setVerticalSpacing(6);
    checks->addWidget(chkRlgAutoEnrich, 0, 0);
    checks->addWidget(chkRlgStampStation, 0, 1);
    checks->addWidget(chkRlgAutoStart, 1, 0, 1, 2);
    checks->setColumnStretch(0, 1);
    checks->setColumnStretch(1, 1);
    card->addLayout(checks);
    lblRlgSetupGuide = PlainLabel(QStringLiteral("lblRlgSetupGuide"), QString(), recRlgConfigCard);
    lblRlgSetupGuide->setWordWrap(true);
    card->addWidget(lblRlgSetupGuide);
    ABody->addWidget(recRlgConfigCard);
}

// Each handler runs inside Guarded under a short name for the action. The port edits are not
// connected: a typed port is picked up when a button, an option or a save next reads the controls.
void TRemoteLogServerForm::WireHandlers()
{
    connect(btnRlgToggleActive, &QPushButton::clicked, this,
            [this] { Guarded("start or stop", [&] { btnRlgToggleActiveClick(); }); });
    connect(btnRlgApply, &QPushButton::clicked, this, [this] { Guarded("apply", [&] { btnRlgApplyClick(); }); });
    // toggled also fires when code calls setChecked, so ApplyConfigToControls has to change these
    // boxes inside a TRestoreScope.
    for (QCheckBox* c : {chkRlgWsjtxUdp, chkRlgAdifPort, chkRlgAutoEnrich, chkRlgStampStation, chkRlgAutoStart})
        connect(c, &QCheckBox::toggled, this, [this] { Guarded("option change", [&] { chkRlgOptionChanged(); }); });
    connect(cmbRlgBindAddr, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("bind address", [&] { cmbRlgBindAddrChanged(); }); });
}

// Detaches the previous server first, so that one stops writing to this window. A null server is
// accepted and just detaches; the storage pointer is taken all the same, so settings can still be
// saved.
void TRemoteLogServerForm::AttachServerAndStorage(Service::RemoteLog::TRemoteLogServer* AServer,
                                                  Storage::TBandActivityStorage* AStorage)
{
    DetachServer();
    FServer = AServer;
    FAppStorage = AStorage;
    if (!FServer)
        return;
    // Both arrive on the main thread; a window being destroyed takes none.
    QPointer<TRemoteLogServerForm> self(this);
    // The two tests cover different moments: the QPointer is null once the object is gone, while
    // Destroying() is already true during the destructor, when the pointer may still be set.
    FServer->SetOnTrafficLog([self](const QString& ALine) {
        if (self && !self->Destroying())
            self->RunContained("traffic line", [&] { self->HandleTraffic(ALine); });
    });
    FServer->SetOnStateChanged([self] {
        if (self && !self->Destroying())
            self->RunContained("state refresh", [&] { self->RefreshStatus(); });
    });
    RefreshStatus();
}

// Starts from the defaults and overwrites the fields that have a control. A port is read even when
// its listener is unticked, so switching a listener off does not lose its number. The edits are
// left as typed; writing the parsed numbers back is up to ShowPorts.
TRemoteLogConfig TRemoteLogServerForm::ReadConfigFromControls() const
{
    TRemoteLogConfig c = TRemoteLogConfig::CreateDefault();
    c.BindAddress = cmbRlgBindAddr->currentIndex() == 1 ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
    c.EnableWsjtxUdp = chkRlgWsjtxUdp->isChecked();
    c.WsjtxUdpPort = std::uint16_t(ParsePortText(edtRlgWsjtxPort->text(), KDefaultWsjtxPort));
    c.EnableAdifPort = chkRlgAdifPort->isChecked();
    c.AdifPort = std::uint16_t(ParsePortText(edtRlgAdifPort->text(), KDefaultAdifPort));
    c.AutoEnrichCallbook = chkRlgAutoEnrich->isChecked();
    c.StampStationMetadata = chkRlgStampStation->isChecked();
    c.AutoStartOnLaunch = chkRlgAutoStart->isChecked();
    // No control shows the origins, so the loaded value is carried along. Without this line a
    // config built from the controls would hand the default origins to the server.
    c.AllowedOrigins = FAllowedOrigins;
    return c;
}

void TRemoteLogServerForm::ApplyConfigToControls(const TRemoteLogConfig& AConfig)
{
    // The setters below emit the signals that WireHandlers connected. A handler acting halfway
    // would save a mix of old and new values, and selecting index 1 would raise the network
    // question, so the changes are made inside the scope.
    const TRestoreScope restoring(*this);
    cmbRlgBindAddr->setCurrentIndex(IsAllInterfaces(AConfig.BindAddress) ? 1 : 0);
    chkRlgWsjtxUdp->setChecked(AConfig.EnableWsjtxUdp);
    chkRlgAdifPort->setChecked(AConfig.EnableAdifPort);
    ShowPorts(AConfig);
    chkRlgAutoEnrich->setChecked(AConfig.AutoEnrichCallbook);
    chkRlgStampStation->setChecked(AConfig.StampStationMetadata);
    chkRlgAutoStart->setChecked(AConfig.AutoStartOnLaunch);
    // Set directly, because chkRlgOptionChanged, which does the same for a user's click, returns
    // early when no server is attached.
    edtRlgWsjtxPort->setEnabled(AConfig.EnableWsjtxUdp);
    edtRlgAdifPort->setEnabled(AConfig.EnableAdifPort);
}

// Replaces the typed text with the number the config holds, so the user sees how the entry was
// read. A port of 0 is shown as the default port.
void TRemoteLogServerForm::ShowPorts(const TRemoteLogConfig& AConfig)
{
    edtRlgWsjtxPort->setText(QString::number(AConfig.WsjtxUdpPort == 0 ? KDefaultWsjtxPort : AConfig.WsjtxUdpPort));
    edtRlgAdifPort->setText(QString::number(AConfig.AdifPort == 0 ? KDefaultAdifPort : AConfig.AdifPort));
}

// The order is fixed: defaults, then stored values if there is a store, then the controls, then
// the server, and last the start, which has to find the loaded config in place.
void TRemoteLogServerForm::LoadPersistedSettingsAndMaybeAutoStart()
{
    TRemoteLogConfig config = TRemoteLogConfig::CreateDefault();
    if (FAppStorage) {
        const TSettingReader read = [this](const QString& AKey, const QString& ADefault) {
            return FAppStorage->LoadSetting(AKey, ADefault);
        };
        config = ReadConfig(read);
        // Until this runs the field is empty, so the settings have to be loaded before a config is
        // read back from the controls.
        FAllowedOrigins = config.AllowedOrigins;
        const TWindowBounds b = ReadBounds(read, x(), y());
        RestoreBounds({b.Left, b.Top, b.Width, b.Height, b.Restore});
    }
    ApplyConfigToControls(config);
    if (FServer) {
        FServer->SetConfig(config);
        if (config.AutoStartOnLaunch) {
            QString status;
            if (FServer->Start(status)) // a failure shows as BIND ERROR
                SayWhenListeningEverywhere();
        }
    }
    RefreshStatus();
}

// Asks the server and not the combo, because the two can differ: cmbRlgBindAddrChanged saves a new
// choice without passing it to the server.
void TRemoteLogServerForm::SayWhenListeningEverywhere()
{
    if (FServer && FServer->IsActive() && IsAllInterfaces(FServer->GetConfig().BindAddress))
        FMonitor->Append(QStringLiteral(
            "[CONFIG] Listening on every network interface: any computer on the network can add contacts."));
}

// Options and window geometry go out as one batch, so a handler that saves an option also records
// the current place and size. Without a store it does nothing.
void TRemoteLogServerForm::SavePersistedSettings()
{
    if (!FAppStorage)
        return;
    const QRect g = geometry();
    FAppStorage->SaveSettingsBatch(SettingsBatch(ReadConfigFromControls(), g.left(), g.top(), g.width(), g.height()));
}

void TRemoteLogServerForm::SaveOnClose()
{
    SavePersistedSettings();
}

// One button starts and stops, and the server's IsActive decides which, not the caption. The
// controls are passed on and saved first in both cases, so a stop also leaves the server with the
// settings for its next start.
void TRemoteLogServerForm::btnRlgToggleActiveClick()
{
    if (!FServer)
        return;
    const TRemoteLogConfig config = ReadConfigFromControls();
    ShowPorts(config);
    FServer->SetConfig(config);
    SavePersistedSettings();
    if (FServer->IsActive()) {
        FServer->Stop();
    } else {
        QString status;
        if (!FServer->Start(status))
            FMonitor->Append(QStringLiteral("[ERROR] ") + status);
    }
    RefreshStatus();
}

void TRemoteLogServerForm::btnRlgApplyClick()
{
    if (!FServer)
        return;
    const TRemoteLogConfig config = ReadConfigFromControls();
    ShowPorts(config);
    // Remembered because it decides about the restart: Apply does not start a server that was at
    // rest.
    const bool wasActive = FServer->IsActive();
    FServer->SetConfig(config);
    SavePersistedSettings();
    if (wasActive) {
        FServer->Stop();
        QString status;
        // When the new start fails, for instance because the port is taken, the monitor gets the
        // reason and the former listeners are not brought back.
        if (FServer->Start(status))
            FMonitor->Append(QStringLiteral("[CONFIG] Restarted Remote Log Server with updated settings."));
        else
            FMonitor->Append(QStringLiteral("[ERROR] ") + status);
    } else {
        FMonitor->Append(QStringLiteral("[CONFIG] Saved Remote Log Server configuration."));
    }
    RefreshStatus();
}

// Shared by the five check boxes. The whole config is rebuilt from the controls, so a port typed
// but not yet applied goes to the server and the store together with the option.
void TRemoteLogServerForm::chkRlgOptionChanged()
{
    if (!FServer)
        return;
    edtRlgWsjtxPort->setEnabled(chkRlgWsjtxUdp->isChecked());
    edtRlgAdifPort->setEnabled(chkRlgAdifPort->isChecked());
    // A running server keeps its listeners until it is started again.
    FServer->SetConfig(ReadConfigFromControls());
    SavePersistedSettings();
}

// Index 1 is saved only after a yes, index 0 at once. The choice is stored but not given to the
// server here; the next Apply, start or option change does that.
void TRemoteLogServerForm::cmbRlgBindAddrChanged()
{
    if (cmbRlgBindAddr->currentIndex() == 1) {
        // Every interface opens the logbook to the whole network: ask first.
        bool yes = false;
        // Only an explicit Yes counts, so closing the message box is a refusal.
        if (OnConfirm)
            yes = OnConfirm(KAllInterfacesQuestion);
        else
            yes = QMessageBox::question(this, windowTitle(), KAllInterfacesQuestion, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
        if (!yes) {
            // The combo already shows index 1 while the question is open, so a refusal has to put
            // it back. That emits currentIndexChanged once more, hence the scope. Returning here
            // leaves the store as it was.
            const TRestoreScope restoring(*this);
            cmbRlgBindAddr->setCurrentIndex(0);
            return;
        }
    }
    SavePersistedSettings();
}

// Adds the time itself, as in 14:03:07.125, two spaces and the summary, whereas HandleTraffic
// appends its lines as they come. While the monitor is paused the line is dropped, not kept for
// later.
void TRemoteLogServerForm::NotifySqliteSaved(const QString& ASummaryLine)
{
    if (Destroying() || FMonitor->IsPaused())
        return;
    FMonitor->Append(TimeStamp() + QStringLiteral("  ") + ASummaryLine);
}

// A hidden window still collects lines but skips the redraw, which OpenWindow makes up for. When
// paused, a line brings no redraw either; state changes still do, through their own callback.
void TRemoteLogServerForm::HandleTraffic(const QString& ALine)
{
    if (FMonitor->IsPaused())
        return;
    FMonitor->Append(ALine);
    if (isVisible())
        RefreshStatus();
}

QStringList TRemoteLogServerForm::MonitorLines() const
{
    return FMonitor->Lines();
}

// What it shows is worked out anew from one stats value, so repeated calls are harmless. With no
// server attached, default-built stats are used. It needs the controls and FMonitor to exist.
void TRemoteLogServerForm::RefreshStatus()
{
    const TRemoteLogServerStats stats = FServer ? FServer->GetStats() : TRemoteLogServerStats{};
    const TPillKind pk = PillKind(stats);
    SetStatus(pk == pkActive      ? TStatusKind::skSuccess
              : pk == pkBindError ? TStatusKind::skError
                                  : TStatusKind::skReady,
              StatusPillText(stats));
    StyleToggle(stats.IsActive);
    FMonitor->SetHeader(MonitorHeaderText(stats));
    lblRlgSetupGuide->setText(SetupGuideText(stats, edtRlgWsjtxPort->text(), edtRlgAdifPort->text()));
    SetFooterText(FooterHintText(ParsePortText(edtRlgAdifPort->text(), KDefaultAdifPort)));
}

// Runs on each refresh, so also for traffic lines, and therefore restyles only when needed. With
// FRunningLook false and AIsActive true the role becomes Danger and the flag true; the next call
// finds the two equal and, with the sheet filled, leaves the button alone.
void TRemoteLogServerForm::StyleToggle(bool AIsActive)
{
    const QString toggle = ToggleCaption(AIsActive);
    if (btnRlgToggleActive->text() != toggle)
        btnRlgToggleActive->setText(toggle);
    if (FRunningLook != AIsActive || btnRlgToggleActive->styleSheet().isEmpty()) {
        FRunningLook = AIsActive;
        View::ConfigWidgets::SetRole(btnRlgToggleActive, AIsActive ? TRole::Danger : TRole::Primary);
        View::ConfigWidgets::StyleButton(btnRlgToggleActive, GetThemePalette(IsDark()));
        btnRlgToggleActive->setFont(UiFont(11.5, true));
    }
}

void TRemoteLogServerForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    const bool dark = IsDark();
    recRlgConfigCard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    StyleLabel(lblRlgCfgHdr, APalette.AccentText, 11.2, true);
    for (QLabel* l : FFieldLabels)
        StyleLabel(l, APalette.SecondaryText, 11, true);
    StyleLabel(lblRlgSetupGuide, APalette.SecondaryText, 10.6, false);
    ApplyModernComboStyle(cmbRlgBindAddr, dark);
    ApplyModernEditStyle(edtRlgWsjtxPort, dark, 11.8, true);
    ApplyModernEditStyle(edtRlgAdifPort, dark, 11.8, true);

    FCheckStyle->SetTheme(dark);
    for (QCheckBox* c : {chkRlgWsjtxUdp, chkRlgAdifPort, chkRlgAutoEnrich, chkRlgStampStation, chkRlgAutoStart}) {
        // Setting a style makes Qt polish the widget again, so it is skipped when the shared style
        // is already in place.
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.2, true));
        View::ConfigWidgets::SetTextColor(c, APalette.PrimaryText);
    }
    View::ConfigWidgets::StyleButton(btnRlgApply, APalette);
    btnRlgApply->setFont(UiFont(11.5, true));
    FMonitor->ApplyTheme(APalette, FCheckStyle);
    // A theme change does not alter the running state that StyleToggle compares, so the emptied
    // sheet is what makes it restyle.
    btnRlgToggleActive->setStyleSheet(QString()); // restyled by the status refresh
    RefreshStatus();
}

void TRemoteLogServerForm::OpenWindow()
{
    ShowOnHost();
    RefreshStatus();
}

void TRemoteLogServerForm::ToggleWindow()
{
    if (isVisible())
        close();
    else
        OpenWindow();
}

// Escape pressed in a port edit or in the monitor's text does not close the window. With no focus
// widget the null pointer differs from the three, and the answer is true.
bool TRemoteLogServerForm::EscapeCloses(QWidget* AFocus) const
{
    return AFocus != edtRlgWsjtxPort && AFocus != edtRlgAdifPort && AFocus != FMonitor->Memo();
}

void TRemoteLogServerForm::keyPressEvent(QKeyEvent* AEvent)
{
    // The shortcut that opened the window closes it again.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // mods keeps just Ctrl, Alt and Shift, so a flag such as the keypad's cannot spoil the match,
    // while Ctrl+Alt+Shift+L differs and goes on to the base class.
    if (AEvent->key() == Qt::Key_L && mods == (Qt::ControlModifier | Qt::AltModifier)) {
        close();
        return;
    }
    TToolWindow::keyPressEvent(AEvent);
}

} // namespace View::RemoteLogServer
