/*
 * Runs the window of the rigctld server: it edits the endpoint and the access permissions, starts
 * and stops the server, drops its clients and mirrors its traffic. Settings go from the store
 * through ShowConfig into the controls, and back through ConfigFromControls to the server and the
 * store. Two server callbacks lead to HandleTraffic and RefreshStatus, and the rig snapshot handed
 * in by the caller is kept in FSnap for the monitor header. Server and store have to be attached
 * before the stored settings are loaded.
 */
#include "View.RigctldServer.h"

#include "Model.Numbers.h"
#include "Model.RigctldWindow.h"
#include "Model.Theme.h"
#include "Service.Rigctld.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ShapePanel.h"
#include "View.TrafficMonitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRigctldWindow, "quillhaven.rigctld.window")

namespace View::RigctldServer {

using namespace Model::RigctldWindow;
using namespace Model::Theme;
using namespace Theme::Manager;
using View::ConfigWidgets::TRole;
using View::ToolWindow::PlainLabel;
using View::ToolWindow::StyleLabel;

namespace {

// Evaluated before the base class is constructed, so it must not depend on the form. The pill text
// is a starting value that the first RefreshStatus replaces.
View::ToolWindow::TFrameSpec FrameSpec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("RigctldServerForm");
    s.Caption = QStringLiteral("Quillhaven - Hamlib rigctld CAT Server");
    s.Prefix = QStringLiteral("Rct");
    s.Title = QStringLiteral("Hamlib rigctld CAT Server");
    s.Subtitle = QStringLiteral("ASCII TCP CAT Server for WSJT-X, JTDX, FLDigi & Loggers");
    s.PillText = QStringLiteral("INACTIVE");
    s.MinimumSize = QSize(KMinWidth, KMinHeight);
    s.DesignSize = QSize(780, 568);
    s.Log = &lcRigctldWindow;
    return s;
}

View::TrafficMonitor::TMonitorSpec MonitorSpec()
{
    View::TrafficMonitor::TMonitorSpec s;
    s.Prefix = QStringLiteral("Rct");
    s.Header = QStringLiteral("2. ASCII MONITOR");
    s.ClearText = QStringLiteral("Clear");
    s.ClearSize = QSize(80, 30);
    // The place in this list is the button's handle: the constructor fetches it with BarButton(0),
    // so a further entry has to go behind it or that index must change.
    s.Buttons = {{QStringLiteral("btnRctKickClients"), QStringLiteral("Drop Clients"), QSize(120, 30)}};
    s.KeepAbove = KLogKeepAbove;
    s.KeepLines = KLogKeep;
    return s;
}

} // namespace

// BuildFrame has to come first, because WireHandlers connects buttons that its callbacks create,
// the drop button of the monitor part among them. Values set while building trigger no save, as no
// signal is connected yet.
TRigctldServerForm::TRigctldServerForm(QWidget* AParent) : TToolWindow(FrameSpec(), AParent)
{
    FCheckStyle = new TConfigCheckStyle(this);
    BuildFrame(
        [this](QWidget* ABanner, QHBoxLayout* ARow) {
            btnRctToggleActive = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctToggleActive"),
                                                                 QStringLiteral("Set Active (Start)"), TRole::Primary,
                                                                 QSize(160, 34), ABanner);
            ARow->addWidget(btnRctToggleActive);
        },
        [this](QVBoxLayout* ABody) {
            ABody->setContentsMargins(14, 12, 14, 12);
            ABody->setSpacing(12);
            BuildEndpointCard(ABody);
            FMonitor = std::make_unique<View::TrafficMonitor::TTrafficMonitorPart>(MonitorSpec(), this);
            btnRctKickClients = FMonitor->BarButton(0);
            ABody->addWidget(FMonitor->Card(), 1);
        });
    WireHandlers();
    RefreshStatus();
}

// The flag is set before detaching, so a late server event is turned away by the Destroying() test
// in the callbacks instead of reaching a half-destroyed form.
TRigctldServerForm::~TRigctldServerForm()
{
    MarkDestroying();
    DetachServer();
}

// Takes both callbacks back and then forgets the server, without stopping it. The pointer is used
// here, so a server that is freed before the form must first be replaced through
// AttachServerAndStorage.
void TRigctldServerForm::DetachServer()
{
    if (!FServer)
        return;
    FServer->SetOnTrafficLog({});
    FServer->SetOnStateChanged({});
    FServer = nullptr;
}

void TRigctldServerForm::BuildEndpointCard(QVBoxLayout* ABody)
{
    recRctConfigCard = new View::TShapePanel(QStringLiteral("recRctConfigCard"), View::TShapePanel::TShape::Card, this);
    auto* card = new QVBoxLayout(recRctConfigCard);
    card->setContentsMargins(14, 10, 14, 12);
    card->setSpacing(8);
    lblRctCfgHdr = PlainLabel(QStringLiteral("lblRctCfgHdr"),
                              QStringLiteral("1. NETWORK ENDPOINT & ACCESS PERMISSIONS"), recRctConfigCard);
    card->addWidget(lblRctCfgHdr);
    cmbRctBindAddr = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbRctBindAddr"), recRctConfigCard);
    // Filling an empty combo selects its first entry, so localhost is the initial choice.
    // ConfigFromControls and ShowConfig both rely on index 1 being 0.0.0.0.
    cmbRctBindAddr->addItems({QStringLiteral("127.0.0.1 (Localhost Only - Safe Default)"),
                              QStringLiteral("0.0.0.0 (All LAN Network Interfaces)")});
    cmbRctBindAddr->setMinimumWidth(160);
    edtRctPort = View::ConfigWidgets::MakeEdit(QStringLiteral("edtRctPort"), QStringLiteral("4532"), recRctConfigCard);
    edtRctPort->setText(QStringLiteral("4532"));
    edtRctPort->setFixedWidth(106);
    cmbRctMaxClients = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbRctMaxClients"), recRctConfigCard);
    // The index, not the text, is passed to MaxClientsAt and comes back from MaxClientsIndex, so
    // the order here has to match those two functions. Index 1, set below, is the entry "8
    // Clients".
    cmbRctMaxClients->addItems({QStringLiteral("4 Clients"), QStringLiteral("8 Clients"),
                                QStringLiteral("16 Clients"), QStringLiteral("32 Clients")});
    cmbRctMaxClients->setCurrentIndex(1);
    cmbRctMaxClients->setFixedWidth(120);
    btnRctApply = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctApply"), QStringLiteral("Apply && Save"),
                                                  TRole::Secondary, QSize(156, 32), recRctConfigCard);
    // Puts a caption above its control and returns the column. The caption also joins
    // FFieldLabels, without which ApplyBodyTheme would not colour it. Capturing by reference works
    // because the lambda is used only inside this method.
    const auto field = [&](const QString& ACaption, QWidget* AControl) {
        auto* col = new QVBoxLayout;
        col->setSpacing(4);
        auto* caption = PlainLabel(QString(), ACaption, recRctConfigCard);
        FFieldLabels.append(caption);
        col->addWidget(caption);
        col->addWidget(AControl);
        return col;
    };
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addLayout(field(QStringLiteral("Listen Bind Address"), cmbRctBindAddr), 1);
    row->addLayout(field(QStringLiteral("TCP Port"), edtRctPort));
    row->addLayout(field(QStringLiteral("Max Clients"), cmbRctMaxClients));
    // The stretch above the button pushes it to the bottom of the row, level with the inputs and
    // not with their captions.
    auto* applyCol = new QVBoxLayout;
    applyCol->addStretch(1);
    applyCol->addWidget(btnRctApply);
    row->addLayout(applyCol);
    card->addLayout(row);
    chkRctAllowTuning = View::ConfigWidgets::MakeCheck(QStringLiteral("chkRctAllowTuning"),
                                                       QStringLiteral("Allow Frequency, Mode && Split CAT writes"),
                                                       recRctConfigCard);
    chkRctAllowPtt = View::ConfigWidgets::MakeCheck(QStringLiteral("chkRctAllowPtt"),
                                                    QStringLiteral("Allow PTT TX control (drops TX on disconnect)"),
                                                    recRctConfigCard);
    chkRctAllowOfflineVfo = View::ConfigWidgets::MakeCheck(QStringLiteral("chkRctAllowOfflineVfo"),
                                                           QStringLiteral("Allow Virtual VFO when hardware rig is offline"),
                                                           recRctConfigCard);
    chkRctAutoStart = View::ConfigWidgets::MakeCheck(QStringLiteral("chkRctAutoStart"),
                                                     QStringLiteral("Activate rigctld server on Quillhaven startup"),
                                                     recRctConfigCard);
    for (QCheckBox* c : {chkRctAllowTuning, chkRctAllowPtt, chkRctAllowOfflineVfo})
        c->setChecked(true);
    auto* checks = new QGridLayout;
    checks->setHorizontalSpacing(10);
    checks->setVerticalSpacing(6);
    checks->addWidget(chkRctAllowTuning, 0, 0);
    checks->addWidget(chkRctAllowPtt, 0, 1);
    checks->addWidget(chkRctAllowOfflineVfo, 1, 0);
    checks->addWidget(chkRctAutoStart, 1, 1);
    checks->setColumnStretch(0, 1);
    checks->setColumnStretch(1, 1);
    card->addLayout(checks);
    ABody->addWidget(recRctConfigCard);
}

void TRigctldServerForm::WireHandlers()
{
    connect(btnRctToggleActive, &QPushButton::clicked, this,
            [this] { Guarded("start or stop", [&] { btnRctToggleActiveClick(); }); });
    connect(btnRctApply, &QPushButton::clicked, this, [this] { Guarded("apply", [&] { btnRctApplyClick(); }); });
    // clicked fires for a user's action but not for setChecked, so filling the boxes in ShowConfig
    // does not run this handler.
    for (QCheckBox* c : {chkRctAllowTuning, chkRctAllowPtt, chkRctAllowOfflineVfo, chkRctAutoStart})
        connect(c, &QCheckBox::clicked, this, [this] { Guarded("option change", [&] { chkRctOptionChanged(); }); });
    // The combos save a new choice but do not call SetConfig, so a running server goes on as it is
    // until Apply hands the choice over. Unlike clicked, currentIndexChanged also fires for
    // changes made by code.
    for (QComboBox* c : {cmbRctBindAddr, cmbRctMaxClients})
        connect(c, &QComboBox::currentIndexChanged, this,
                [this] { Guarded("setting change", [&] { SavePersistedSettings(); }); });
    connect(btnRctKickClients, &QPushButton::clicked, this,
            [this] { Guarded("drop clients", [&] { btnRctKickClientsClick(); }); });
}

// Can be called again to exchange the server, since the old one loses its callbacks first. With a
// null server the method ends after storing the pointers, and saving still works through the
// storage.
void TRigctldServerForm::AttachServerAndStorage(Service::Rigctld::TRigctldServer* AServer,
                                                Storage::TBandActivityStorage* AStorage)
{
    DetachServer();
    FServer = AServer;
    FAppStorage = AStorage;
    if (!FServer)
        return;
    // Both arrive on the main thread; a window being destroyed takes none.
    QPointer<TRigctldServerForm> self(this);
    // The callback outlives no check: self turns null when the form is gone, and Destroying()
    // covers the time in which the destructor is still at work.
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

Model::Rigctld::TRigctldConfig TRigctldServerForm::ConfigFromControls() const
{
    auto c = Model::Rigctld::TRigctldConfig::CreateDefault();
    c.BindAddress = cmbRctBindAddr->currentIndex() == 1 ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
    c.Port = std::uint16_t(ParsePortText(edtRctPort->text()));
    c.MaxClients = MaxClientsAt(cmbRctMaxClients->currentIndex());
    c.AllowTuning = chkRctAllowTuning->isChecked();
    c.AllowPttControl = chkRctAllowPtt->isChecked();
    c.AllowOfflineVfo = chkRctAllowOfflineVfo->isChecked();
    c.AutoStartOnLaunch = chkRctAutoStart->isChecked();
    return c;
}

void TRigctldServerForm::ShowConfig(const Model::Rigctld::TRigctldConfig& AConfig)
{
    // Both combos emit currentIndexChanged when set from code. A save started by the first of them
    // would write the controls that are not filled yet over the stored values, so the filling is
    // done inside the scope.
    const TRestoreScope restoring(*this);
    cmbRctBindAddr->setCurrentIndex(
        AConfig.BindAddress.trimmed().compare(QLatin1String("0.0.0.0"), Qt::CaseInsensitive) == 0 ? 1 : 0);
    edtRctPort->setText(QString::number(AConfig.Port == 0 ? 4532 : AConfig.Port));
    cmbRctMaxClients->setCurrentIndex(MaxClientsIndex(AConfig.MaxClients));
    chkRctAllowTuning->setChecked(AConfig.AllowTuning);
    chkRctAllowPtt->setChecked(AConfig.AllowPttControl);
    chkRctAllowOfflineVfo->setChecked(AConfig.AllowOfflineVfo);
    chkRctAutoStart->setChecked(AConfig.AutoStartOnLaunch);
}

// Stored values replace the defaults when there is a store, and the result goes to the controls
// first and then to the server. The last refresh also shows the outcome of an automatic start.
void TRigctldServerForm::LoadPersistedSettingsAndMaybeAutoStart()
{
    auto config = Model::Rigctld::TRigctldConfig::CreateDefault();
    if (FAppStorage) {
        const TSettingReader read = [this](const QString& AKey, const QString& ADefault) {
            return FAppStorage->LoadSetting(AKey, ADefault);
        };
        config = ReadConfig(read);
        const TWindowBounds b = ReadBounds(read);
        if (b.Restore) {
            // A missing key is read as an empty string; a text that gives no number leaves the
            // window at its current left or top.
            const int left = Model::Numbers::ParseInt64(read(QStringLiteral("rigctld_win_l"), QString())).value_or(x());
            const int top = Model::Numbers::ParseInt64(read(QStringLiteral("rigctld_win_t"), QString())).value_or(y());
            RestoreBounds({left, top, b.Width, b.Height, true});
        }
    }
    ShowConfig(config);
    if (FServer) {
        // Has to precede Start, which would otherwise run with the config the server held before.
        FServer->SetConfig(config);
        if (config.AutoStartOnLaunch) {
            QString status;
            FServer->Start(status); // a failure shows as BIND ERROR
        }
    }
    RefreshStatus();
}

// Reads the controls afresh, so what is stored is what the window shows, not what the server was
// last given. Place and size go into the same batch.
void TRigctldServerForm::SavePersistedSettings()
{
    if (!FAppStorage)
        return;
    const QRect g = geometry();
    FAppStorage->SaveSettingsBatch(SettingsBatch(ConfigFromControls(), g.left(), g.top(), g.width(), g.height()));
}

void TRigctldServerForm::SaveOnClose()
{
    SavePersistedSettings();
}

// The server's own state decides between start and stop. Config and store are brought up to date
// before either, so settings changed while running are in place for the next start.
void TRigctldServerForm::btnRctToggleActiveClick()
{
    if (!FServer)
        return;
    const auto config = ConfigFromControls();
    // Shows the port as it was parsed, so the edit and the config passed on below hold the same
    // number.
    edtRctPort->setText(QString::number(config.Port));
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

// Saves in either case, but restarts only a server that was running. Stop and Start are both
// needed because the open listener keeps its endpoint.
void TRigctldServerForm::btnRctApplyClick()
{
    if (!FServer)
        return;
    const bool wasRunning = FServer->IsActive();
    const auto config = ConfigFromControls();
    edtRctPort->setText(QString::number(config.Port));
    FServer->SetConfig(config);
    SavePersistedSettings();
    if (wasRunning) {
        FServer->Stop();
        QString status;
        // A failed start leaves the server stopped with the new settings; the reason goes to the
        // monitor and the former endpoint is not reopened.
        if (FServer->Start(status))
            FMonitor->Append(QStringLiteral("[CONFIG] Restarted rigctld with updated endpoint settings."));
        else
            FMonitor->Append(QStringLiteral("[ERROR] ") + status);
    } else {
        FMonitor->Append(QStringLiteral("[CONFIG] Saved rigctld configuration."));
    }
    RefreshStatus();
}

// Passes a changed permission to the server at once, with no restart. Without a server it returns
// before saving.
void TRigctldServerForm::chkRctOptionChanged()
{
    if (!FServer)
        return;
    // The running listener keeps its address, port and limit until Apply or a restart.
    auto config = ConfigFromControls();
    const auto running = FServer->GetConfig();
    if (FServer->IsActive()) {
        config.BindAddress = running.BindAddress;
        config.Port = running.Port;
    }
    FServer->SetConfig(config);
    // The batch is built from the controls and not from the config above. With the server on port
    // 4532 and 4533 typed in the edit, the server's config stays at 4532 while 4533 is stored for
    // later.
    SavePersistedSettings();
}

// The refresh follows even without a server, so the button's enabled state and the client display
// are brought into line with the stats.
void TRigctldServerForm::btnRctKickClientsClick()
{
    if (FServer)
        FServer->DisconnectAllClients();
    RefreshStatus();
}

// A paused monitor drops the line for good. For a hidden window the line is added but the redraw
// left out, as OpenWindow refreshes when it shows the form.
void TRigctldServerForm::HandleTraffic(const QString& ALine)
{
    if (FMonitor->IsPaused())
        return;
    FMonitor->Append(ALine);
    if (isVisible())
        RefreshStatus();
}

QStringList TRigctldServerForm::MonitorLines() const
{
    return FMonitor->Lines();
}

void TRigctldServerForm::RefreshStatus()
{
    const Model::Rigctld::TRigctldServerStats stats = FServer ? FServer->GetStats() : Model::Rigctld::TRigctldServerStats{};
    // Running outranks an error: an active server shows success even if LastErrorText still holds
    // something, and the text counts only once the server is down.
    SetStatus(stats.IsActive                   ? TStatusKind::skSuccess
              : !stats.LastErrorText.isEmpty() ? TStatusKind::skError
                                               : TStatusKind::skReady,
              StatusPillText(stats));
    StyleToggle(stats.IsActive);
    // Needs both conditions, so the button is dead when the server is stopped and when nobody is
    // connected.
    btnRctKickClients->setEnabled(stats.IsActive && stats.ConnectedClients > 0);
    FMonitor->SetHeader(MonitorHeaderText(stats, FSnap));
    SetFooterText(FooterText(stats, edtRctPort->text()));
}

// Text and look are handled apart, because restyling costs more than a compare and this runs with
// each refresh. The look is redone when the running state flips or when the style sheet is empty,
// as it is after ApplyBodyTheme clears it.
void TRigctldServerForm::StyleToggle(bool AIsActive)
{
    const QString toggle = AIsActive ? QStringLiteral("Set Inactive (Stop)") : QStringLiteral("Set Active (Start)");
    if (btnRctToggleActive->text() != toggle)
        btnRctToggleActive->setText(toggle);
    if (FRunningLook != AIsActive || btnRctToggleActive->styleSheet().isEmpty()) {
        FRunningLook = AIsActive;
        View::ConfigWidgets::SetRole(btnRctToggleActive, AIsActive ? TRole::Danger : TRole::Primary);
        View::ConfigWidgets::StyleButton(btnRctToggleActive, GetThemePalette(IsDark()));
        btnRctToggleActive->setFont(UiFont(11.5, true));
    }
}

// Colours the card, its controls and the monitor from the palette. The toggle is not styled here
// but through the closing RefreshStatus, so that call must stay after its sheet is cleared.
void TRigctldServerForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    const bool dark = IsDark();
    recRctConfigCard->SetColors(ToQColor(APalette.CardBackground), ToQColor(APalette.CardBorder));
    StyleLabel(lblRctCfgHdr, APalette.AccentText, 11.2, true);
    for (QLabel* l : FFieldLabels)
        StyleLabel(l, APalette.SecondaryText, 11, true);
    ApplyModernComboStyle(cmbRctBindAddr, dark);
    ApplyModernComboStyle(cmbRctMaxClients, dark);
    ApplyModernEditStyle(edtRctPort, dark, 11.8, true);

    FCheckStyle->SetTheme(dark);
    for (QCheckBox* c : {chkRctAllowTuning, chkRctAllowPtt, chkRctAllowOfflineVfo, chkRctAutoStart}) {
        // The form keeps the style object, as setStyle does not take it over; the test avoids
        // another polish when it is already set.
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.2, true));
        View::ConfigWidgets::SetTextColor(c, APalette.PrimaryText);
    }
    View::ConfigWidgets::StyleButton(btnRctApply, APalette);
    btnRctApply->setFont(UiFont(11.5, true));
    FMonitor->ApplyTheme(APalette, FCheckStyle);
    btnRctToggleActive->setStyleSheet(QString()); // restyled by the status refresh
    RefreshStatus();
}

// The snapshot is stored even while the window is hidden, so a refresh from another cause does not
// use an old one; only the redraw waits for a visible window.
void TRigctldServerForm::UpdateSnapshot(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (isVisible())
        RefreshStatus();
}

// The snapshot is stored before the refresh, because RefreshStatus reads FSnap for the monitor
// header.
void TRigctldServerForm::OpenWindow(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    ShowOnHost();
    RefreshStatus();
}

// When the window is open the call closes it and ignores ASnap; FSnap then keeps its last value.
void TRigctldServerForm::ToggleWindow(const TRigSnapshot& ASnap)
{
    if (isVisible())
        close();
    else
        OpenWindow(ASnap);
}

// The port edit and the monitor's text keep Escape from closing the window; with the focus
// elsewhere, the combos included, or with none, it may close.
bool TRigctldServerForm::EscapeCloses(QWidget* AFocus) const
{
    return AFocus != edtRctPort && AFocus != FMonitor->Memo();
}

} // namespace View::RigctldServer
