#include "View.RigctldServer.h"

#include "Model.Numbers.h"
#include "Model.RigctldWindow.h"
#include "Platform.Contained.h"
#include "Model.Theme.h"
#include "Service.Rigctld.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcRigctldWindow, "quillhaven.rigctld.window")

namespace View::RigctldServer {

using namespace Model::RigctldWindow;
using namespace Model::Theme;
using namespace Theme::Manager;
using View::ConfigWidgets::TRole;

namespace {

template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcRigctldWindow, AWhat, std::forward<F>(AWork));
}

void StyleLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    View::ConfigWidgets::SetTextColor(ALabel, AColor);
}

QLabel* PlainLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* l = new QLabel(AText, AParent);
    if (!AName.isEmpty())
        l->setObjectName(AName);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

// ---- TRigctldServerForm ----

TRigctldServerForm::TRigctldServerForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("RigctldServerForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Hamlib rigctld CAT Server"));
    setMinimumSize(KMinWidth, KMinHeight);
    resize(780, 568);
    FCheckStyle = new TConfigCheckStyle(this);
    BuildControls();
    WireHandlers();
    RefreshStatus();
}

TRigctldServerForm::~TRigctldServerForm()
{
    FDestroying = true;
    DetachServer();
}

void TRigctldServerForm::DetachServer()
{
    if (!FServer)
        return;
    FServer->SetOnTrafficLog({});
    FServer->SetOnStateChanged({});
    FServer = nullptr;
}

void TRigctldServerForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner: title and subtitle, the pill, the toggle and the help button.
    recRctBanner = new View::TShapePanel(QStringLiteral("recRctBanner"), View::TShapePanel::TShape::Card, this);
    recRctBanner->setFixedHeight(74);
    auto* banner = new QHBoxLayout(recRctBanner);
    banner->setContentsMargins(16, 10, 12, 10);
    banner->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    lblRctTitle = PlainLabel(QStringLiteral("lblRctTitle"), QStringLiteral("Hamlib rigctld CAT Server"), recRctBanner);
    lblRctSubtitle = PlainLabel(QStringLiteral("lblRctSubtitle"),
                                QStringLiteral("ASCII TCP CAT Server for WSJT-X, JTDX, FLDigi & Loggers"), recRctBanner);
    lblRctTitle->setMinimumWidth(140);
    titles->addWidget(lblRctTitle);
    titles->addWidget(lblRctSubtitle);
    banner->addLayout(titles, 1);
    recRctStatusPill = new View::TShapePanel(QStringLiteral("recRctStatusPill"), View::TShapePanel::TShape::Pill, recRctBanner);
    recRctStatusPill->setFixedHeight(30);
    auto* pill = new QHBoxLayout(recRctStatusPill);
    pill->setContentsMargins(10, 0, 10, 0);
    lblRctStatusPill = PlainLabel(QStringLiteral("lblRctStatusPill"), QStringLiteral("INACTIVE"), recRctStatusPill);
    lblRctStatusPill->setAlignment(Qt::AlignCenter);
    pill->addWidget(lblRctStatusPill);
    banner->addWidget(recRctStatusPill);
    btnRctToggleActive = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctToggleActive"),
                                                         QStringLiteral("Set Active (Start)"), TRole::Primary,
                                                         QSize(160, 34), recRctBanner);
    btnRctHelp = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctHelp"), QStringLiteral("?"), TRole::Secondary,
                                                 QSize(34, 34), recRctBanner);
    banner->addWidget(btnRctToggleActive);
    banner->addWidget(btnRctHelp);
    root->addWidget(recRctBanner);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 12, 14, 12);
    body->setSpacing(12);

    // Configuration card.
    recRctConfigCard = new View::TShapePanel(QStringLiteral("recRctConfigCard"), View::TShapePanel::TShape::Card, this);
    auto* card = new QVBoxLayout(recRctConfigCard);
    card->setContentsMargins(14, 10, 14, 12);
    card->setSpacing(8);
    lblRctCfgHdr = PlainLabel(QStringLiteral("lblRctCfgHdr"),
                              QStringLiteral("1. NETWORK ENDPOINT & ACCESS PERMISSIONS"), recRctConfigCard);
    card->addWidget(lblRctCfgHdr);
    cmbRctBindAddr = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbRctBindAddr"), recRctConfigCard);
    cmbRctBindAddr->addItems({QStringLiteral("127.0.0.1 (Localhost Only - Safe Default)"),
                              QStringLiteral("0.0.0.0 (All LAN Network Interfaces)")});
    cmbRctBindAddr->setMinimumWidth(160);
    edtRctPort = View::ConfigWidgets::MakeEdit(QStringLiteral("edtRctPort"), QStringLiteral("4532"), recRctConfigCard);
    edtRctPort->setText(QStringLiteral("4532"));
    edtRctPort->setFixedWidth(106);
    cmbRctMaxClients = View::ConfigWidgets::MakeCombo(QStringLiteral("cmbRctMaxClients"), recRctConfigCard);
    cmbRctMaxClients->addItems({QStringLiteral("4 Clients"), QStringLiteral("8 Clients"),
                                QStringLiteral("16 Clients"), QStringLiteral("32 Clients")});
    cmbRctMaxClients->setCurrentIndex(1);
    cmbRctMaxClients->setFixedWidth(120);
    btnRctApply = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctApply"), QStringLiteral("Apply && Save"),
                                                  TRole::Secondary, QSize(156, 32), recRctConfigCard);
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
    body->addWidget(recRctConfigCard);

    // Monitor card.
    pnlRctMonitorCard = new View::TShapePanel(QStringLiteral("pnlRctMonitorCard"), View::TShapePanel::TShape::Card, this);
    auto* mon = new QVBoxLayout(pnlRctMonitorCard);
    mon->setContentsMargins(1, 1, 1, 10);
    mon->setSpacing(8);
    recRctMonBar = new View::TShapePanel(QStringLiteral("recRctMonBar"), View::TShapePanel::TShape::Card, pnlRctMonitorCard);
    recRctMonBar->setFixedHeight(44);
    auto* bar = new QHBoxLayout(recRctMonBar);
    bar->setContentsMargins(14, 4, 10, 4);
    bar->setSpacing(10);
    lblRctMonHdr = PlainLabel(QStringLiteral("lblRctMonHdr"), QStringLiteral("2. ASCII MONITOR"), recRctMonBar);
    lblRctMonHdr->setMinimumWidth(160);
    chkRctPauseLog =
        View::ConfigWidgets::MakeCheck(QStringLiteral("chkRctPauseLog"), QStringLiteral("Pause Log"), recRctMonBar);
    btnRctKickClients = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctKickClients"), QStringLiteral("Drop Clients"),
                                                        TRole::Secondary, QSize(120, 30), recRctMonBar);
    btnRctClearLog = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctClearLog"), QStringLiteral("Clear"),
                                                     TRole::Secondary, QSize(80, 30), recRctMonBar);
    bar->addWidget(lblRctMonHdr, 1);
    bar->addWidget(chkRctPauseLog);
    bar->addWidget(btnRctKickClients);
    bar->addWidget(btnRctClearLog);
    mon->addWidget(recRctMonBar);
    memoRctLog = new QPlainTextEdit(pnlRctMonitorCard);
    memoRctLog->setObjectName(QStringLiteral("memoRctLog"));
    memoRctLog->setReadOnly(true);
    memoRctLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* memoRow = new QHBoxLayout;
    memoRow->setContentsMargins(10, 0, 10, 0);
    memoRow->addWidget(memoRctLog);
    mon->addLayout(memoRow, 1);
    body->addWidget(pnlRctMonitorCard, 1);
    root->addLayout(body, 1);

    // Footer.
    recRctFooter = new View::TShapePanel(QStringLiteral("recRctFooter"), View::TShapePanel::TShape::Card, this);
    recRctFooter->setFixedHeight(52);
    auto* foot = new QHBoxLayout(recRctFooter);
    foot->setContentsMargins(16, 8, 14, 8);
    lblRctFooterHint = PlainLabel(QStringLiteral("lblRctFooterHint"), QString(), recRctFooter);
    btnRctClose = View::ConfigWidgets::MakeButton(QStringLiteral("btnRctClose"), QStringLiteral("Close"),
                                                  TRole::Secondary, QSize(100, 34), recRctFooter);
    foot->addWidget(lblRctFooterHint, 1);
    foot->addWidget(btnRctClose);
    root->addWidget(recRctFooter);
}

void TRigctldServerForm::WireHandlers()
{
    connect(btnRctToggleActive, &QPushButton::clicked, this,
            [this] { Guarded("start or stop", [&] { btnRctToggleActiveClick(); }); });
    connect(btnRctApply, &QPushButton::clicked, this, [this] { Guarded("apply", [&] { btnRctApplyClick(); }); });
    for (QCheckBox* c : {chkRctAllowTuning, chkRctAllowPtt, chkRctAllowOfflineVfo, chkRctAutoStart})
        connect(c, &QCheckBox::clicked, this, [this] { Guarded("option change", [&] { chkRctOptionChanged(); }); });
    for (QComboBox* c : {cmbRctBindAddr, cmbRctMaxClients})
        connect(c, &QComboBox::currentIndexChanged, this, [this] {
            if (!FUpdatingUI)
                Guarded("setting change", [&] { SavePersistedSettings(); });
        });
    connect(btnRctKickClients, &QPushButton::clicked, this,
            [this] { Guarded("drop clients", [&] { btnRctKickClientsClick(); }); });
    connect(btnRctClearLog, &QPushButton::clicked, this, [this] {
        FLines.clear();
        memoRctLog->clear();
    });
    connect(btnRctClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnRctHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(btnRctHelp); });
    });
}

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
    FServer->SetOnTrafficLog([self](const QString& ALine) {
        if (self)
            Guarded("traffic line", [&] { self->HandleTraffic(ALine); });
    });
    FServer->SetOnStateChanged([self] {
        if (self && !self->FDestroying)
            Guarded("state refresh", [&] { self->RefreshStatus(); });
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
    const bool was = FUpdatingUI;
    FUpdatingUI = true;
    cmbRctBindAddr->setCurrentIndex(
        AConfig.BindAddress.trimmed().compare(QLatin1String("0.0.0.0"), Qt::CaseInsensitive) == 0 ? 1 : 0);
    edtRctPort->setText(QString::number(AConfig.Port == 0 ? 4532 : AConfig.Port));
    cmbRctMaxClients->setCurrentIndex(MaxClientsIndex(AConfig.MaxClients));
    chkRctAllowTuning->setChecked(AConfig.AllowTuning);
    chkRctAllowPtt->setChecked(AConfig.AllowPttControl);
    chkRctAllowOfflineVfo->setChecked(AConfig.AllowOfflineVfo);
    chkRctAutoStart->setChecked(AConfig.AutoStartOnLaunch);
    FUpdatingUI = was;
}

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
            const int left = Model::Numbers::ParseInt64(read(QStringLiteral("rigctld_win_l"), QString())).value_or(x());
            const int top = Model::Numbers::ParseInt64(read(QStringLiteral("rigctld_win_t"), QString())).value_or(y());
            setGeometry(left, top, b.Width, b.Height);
            setAttribute(Qt::WA_Moved);
        }
    }
    ShowConfig(config);
    if (FServer) {
        FServer->SetConfig(config);
        if (config.AutoStartOnLaunch) {
            QString status;
            FServer->Start(status); // a failure shows as BIND ERROR
        }
    }
    RefreshStatus();
}

void TRigctldServerForm::SavePersistedSettings()
{
    if (!FAppStorage)
        return;
    const QRect g = geometry();
    FAppStorage->SaveSettingsBatch(SettingsBatch(ConfigFromControls(), g.left(), g.top(), g.width(), g.height()));
}

void TRigctldServerForm::btnRctToggleActiveClick()
{
    if (!FServer)
        return;
    const auto config = ConfigFromControls();
    edtRctPort->setText(QString::number(config.Port));
    FServer->SetConfig(config);
    SavePersistedSettings();
    if (FServer->IsActive()) {
        FServer->Stop();
    } else {
        QString status;
        if (!FServer->Start(status))
            AppendLine(QStringLiteral("[ERROR] ") + status);
    }
    RefreshStatus();
}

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
        if (FServer->Start(status))
            AppendLine(QStringLiteral("[CONFIG] Restarted rigctld with updated endpoint settings."));
        else
            AppendLine(QStringLiteral("[ERROR] ") + status);
    } else {
        AppendLine(QStringLiteral("[CONFIG] Saved rigctld configuration."));
    }
    RefreshStatus();
}

void TRigctldServerForm::chkRctOptionChanged()
{
    if (FUpdatingUI || !FServer)
        return;
    // The running listener keeps its address, port and limit until Apply or a restart.
    auto config = ConfigFromControls();
    const auto running = FServer->GetConfig();
    if (FServer->IsActive()) {
        config.BindAddress = running.BindAddress;
        config.Port = running.Port;
    }
    FServer->SetConfig(config);
    SavePersistedSettings();
}

void TRigctldServerForm::btnRctKickClientsClick()
{
    if (FServer)
        FServer->DisconnectAllClients();
    RefreshStatus();
}

void TRigctldServerForm::HandleTraffic(const QString& ALine)
{
    if (FDestroying || chkRctPauseLog->isChecked())
        return;
    AppendLine(ALine);
    if (isVisible())
        RefreshStatus();
}

void TRigctldServerForm::AppendLine(const QString& ALine)
{
    if (FLines.size() >= KLogKeepAbove) {
        FLines.erase(FLines.begin(), FLines.begin() + (FLines.size() - KLogKeep));
        memoRctLog->setPlainText(FLines.join(u'\n'));
    }
    FLines.append(ALine);
    memoRctLog->appendPlainText(ALine);
    memoRctLog->verticalScrollBar()->setValue(memoRctLog->verticalScrollBar()->maximum());
}

void TRigctldServerForm::RefreshStatus()
{
    const Model::Rigctld::TRigctldServerStats stats = FServer ? FServer->GetStats() : Model::Rigctld::TRigctldServerStats{};
    const TThemePalette pal = GetThemePalette(FIsDark);
    const TStatusKind kind = stats.IsActive                   ? TStatusKind::skSuccess
                             : !stats.LastErrorText.isEmpty() ? TStatusKind::skError
                                                              : TStatusKind::skReady;
    const TStatusColors colors = GetStatusColors(FIsDark, kind);
    recRctStatusPill->SetColors(ToQColor(colors.Fill), ToQColor(colors.Border));
    lblRctStatusPill->setText(StatusPillText(stats));
    View::ConfigWidgets::SetTextColor(lblRctStatusPill, colors.Text);

    const QString toggle = stats.IsActive ? QStringLiteral("Set Inactive (Stop)") : QStringLiteral("Set Active (Start)");
    if (btnRctToggleActive->text() != toggle)
        btnRctToggleActive->setText(toggle);
    if (FRunningLook != stats.IsActive || btnRctToggleActive->styleSheet().isEmpty()) {
        FRunningLook = stats.IsActive;
        View::ConfigWidgets::SetRole(btnRctToggleActive, stats.IsActive ? TRole::Danger : TRole::Primary);
        View::ConfigWidgets::StyleButton(btnRctToggleActive, pal);
        btnRctToggleActive->setFont(UiFont(11.5, true));
    }
    btnRctKickClients->setEnabled(stats.IsActive && stats.ConnectedClients > 0);
    lblRctMonHdr->setText(MonitorHeaderText(stats, FSnap));
    lblRctFooterHint->setText(FooterText(stats, edtRctPort->text()));
}

void TRigctldServerForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);

    recRctBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recRctFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recRctConfigCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    pnlRctMonitorCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    recRctMonBar->SetColors(ToQColor(pal.SubtleSurface), QColor());

    StyleLabel(lblRctTitle, pal.TitleText, 15, true);
    StyleLabel(lblRctSubtitle, pal.SubtitleText, 10.6, false);
    lblRctStatusPill->setFont(UiFont(10.8, true));
    StyleLabel(lblRctCfgHdr, pal.AccentText, 11.2, true);
    StyleLabel(lblRctMonHdr, pal.AccentText, 11, true);
    for (QLabel* l : FFieldLabels)
        StyleLabel(l, pal.SecondaryText, 11, true);
    StyleLabel(lblRctFooterHint, pal.SecondaryText, 10.8, true);

    ApplyModernComboStyle(cmbRctBindAddr, FIsDark);
    ApplyModernComboStyle(cmbRctMaxClients, FIsDark);
    ApplyModernEditStyle(edtRctPort, FIsDark, 11.8, true);
    ApplyModernMemoStyle(memoRctLog, FIsDark, 11.2);
    memoRctLog->setFont(MonoFont(11.2));

    FCheckStyle->SetTheme(FIsDark);
    for (QCheckBox* c : {chkRctAllowTuning, chkRctAllowPtt, chkRctAllowOfflineVfo, chkRctAutoStart, chkRctPauseLog}) {
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.2, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    for (QPushButton* b : {btnRctHelp, btnRctApply, btnRctKickClients, btnRctClearLog, btnRctClose}) {
        View::ConfigWidgets::StyleButton(b, pal);
        b->setFont(UiFont(11.5, true));
    }
    btnRctToggleActive->setStyleSheet(QString()); // restyled by the status refresh
    RefreshStatus();
}

void TRigctldServerForm::UpdateSnapshot(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (isVisible())
        RefreshStatus();
}

void TRigctldServerForm::OpenWindow(const TRigSnapshot& ASnap)
{
    FSnap = ASnap;
    if (!testAttribute(Qt::WA_Moved) && parentWidget()) {
        const QRect host = parentWidget()->window()->geometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    RefreshStatus();
}

void TRigctldServerForm::ToggleWindow(const TRigSnapshot& ASnap)
{
    if (isVisible())
        close();
    else
        OpenWindow(ASnap);
}

void TRigctldServerForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Guarded("show", [&] { ApplyTheme(FIsDark); });
}

void TRigctldServerForm::closeEvent(QCloseEvent* AEvent)
{
    Guarded("save settings", [&] { SavePersistedSettings(); });
    AEvent->accept();
}

void TRigctldServerForm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_F1) {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(this); });
        return;
    }
    if (AEvent->key() == Qt::Key_Escape) {
        QWidget* focus = focusWidget();
        if (focus != edtRctPort && focus != memoRctLog)
            close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

} // namespace View::RigctldServer
