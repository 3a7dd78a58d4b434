#include "View.RemoteLogServer.h"

#include "Model.RemoteLogWindow.h"
#include "Model.Theme.h"
#include "Platform.Contained.h"
#include "Service.RemoteLog.h"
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
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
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

namespace {

template <class F> void Guarded(const char* AWhat, F&& AWork) noexcept
{
    Platform::RunContained(lcRemoteLogWindow, AWhat, std::forward<F>(AWork));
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

QString TimeStamp()
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
}

const QString KAllInterfacesQuestion = QStringLiteral(
    "Listen on all network interfaces?\n\nAny computer on your network can then add contacts to your logbook "
    "through this server. Choose this only on a network you trust.");

} // namespace

TRemoteLogServerForm::TRemoteLogServerForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("RemoteLogServerForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Remote QSO Log Server"));
    setMinimumSize(KMinWidth, KMinHeight);
    resize(KDesignWidth, KDesignHeight);
    FCheckStyle = new TConfigCheckStyle(this);
    BuildControls();
    WireHandlers();
    RefreshStatus();
}

TRemoteLogServerForm::~TRemoteLogServerForm()
{
    FDestroying = true;
    DetachServer();
}

void TRemoteLogServerForm::DetachServer()
{
    if (!FServer)
        return;
    FServer->SetOnTrafficLog({});
    FServer->SetOnStateChanged({});
    FServer = nullptr;
}

void TRemoteLogServerForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Banner: title and subtitle, the pill, the toggle and the help button.
    recRlgBanner = new View::TShapePanel(QStringLiteral("recRlgBanner"), View::TShapePanel::TShape::Card, this);
    recRlgBanner->setFixedHeight(74);
    auto* banner = new QHBoxLayout(recRlgBanner);
    banner->setContentsMargins(16, 10, 12, 10);
    banner->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    lblRlgTitle = PlainLabel(QStringLiteral("lblRlgTitle"), QStringLiteral("Remote QSO Log Server"), recRlgBanner);
    lblRlgSubtitle = PlainLabel(QStringLiteral("lblRlgSubtitle"),
                                QStringLiteral("Auto-log QSOs from WSJT-X, JTDX, GridTracker, FLDigi & N1MM"),
                                recRlgBanner);
    lblRlgTitle->setMinimumWidth(140);
    lblRlgSubtitle->setMinimumWidth(140);
    lblRlgSubtitle->setWordWrap(true); // at the smallest width it takes a second line
    titles->addWidget(lblRlgTitle);
    titles->addWidget(lblRlgSubtitle);
    banner->addLayout(titles, 1);
    recRlgStatusPill =
        new View::TShapePanel(QStringLiteral("recRlgStatusPill"), View::TShapePanel::TShape::Pill, recRlgBanner);
    recRlgStatusPill->setFixedHeight(30);
    auto* pill = new QHBoxLayout(recRlgStatusPill);
    pill->setContentsMargins(12, 0, 12, 0);
    lblRlgStatusPill =
        PlainLabel(QStringLiteral("lblRlgStatusPill"), QStringLiteral("INACTIVE \u2022 STOPPED"), recRlgStatusPill);
    lblRlgStatusPill->setAlignment(Qt::AlignCenter);
    pill->addWidget(lblRlgStatusPill);
    banner->addWidget(recRlgStatusPill);
    btnRlgToggleActive = View::ConfigWidgets::MakeButton(QStringLiteral("btnRlgToggleActive"),
                                                         QStringLiteral("Set Active (Start)"), TRole::Primary,
                                                         QSize(160, 34), recRlgBanner);
    btnRlgHelp = View::ConfigWidgets::MakeButton(QStringLiteral("btnRlgHelp"), QStringLiteral("?"), TRole::Secondary,
                                                 QSize(34, 34), recRlgBanner);
    banner->addWidget(btnRlgToggleActive);
    banner->addWidget(btnRlgHelp);
    root->addWidget(recRlgBanner);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(14, 12, 14, 12);
    body->setSpacing(12);

    // Configuration card.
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
    body->addWidget(recRlgConfigCard);

    // Monitor card.
    pnlRlgMonitorCard =
        new View::TShapePanel(QStringLiteral("pnlRlgMonitorCard"), View::TShapePanel::TShape::Card, this);
    auto* mon = new QVBoxLayout(pnlRlgMonitorCard);
    mon->setContentsMargins(1, 1, 1, 10);
    mon->setSpacing(8);
    recRlgMonBar =
        new View::TShapePanel(QStringLiteral("recRlgMonBar"), View::TShapePanel::TShape::Card, pnlRlgMonitorCard);
    recRlgMonBar->setFixedHeight(44);
    auto* bar = new QHBoxLayout(recRlgMonBar);
    bar->setContentsMargins(14, 4, 10, 4);
    bar->setSpacing(10);
    lblRlgMonHdr = PlainLabel(QStringLiteral("lblRlgMonHdr"), QStringLiteral("2. QSO MONITOR"), recRlgMonBar);
    lblRlgMonHdr->setMinimumWidth(160);
    chkRlgPauseLog =
        View::ConfigWidgets::MakeCheck(QStringLiteral("chkRlgPauseLog"), QStringLiteral("Pause Log"), recRlgMonBar);
    btnRlgClearLog = View::ConfigWidgets::MakeButton(QStringLiteral("btnRlgClearLog"), QStringLiteral("Clear Log"),
                                                     TRole::Secondary, QSize(100, 30), recRlgMonBar);
    bar->addWidget(lblRlgMonHdr, 1);
    bar->addWidget(chkRlgPauseLog);
    bar->addWidget(btnRlgClearLog);
    mon->addWidget(recRlgMonBar);
    memoRlgLog = new QPlainTextEdit(pnlRlgMonitorCard);
    memoRlgLog->setObjectName(QStringLiteral("memoRlgLog"));
    memoRlgLog->setReadOnly(true);
    memoRlgLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* memoRow = new QHBoxLayout;
    memoRow->setContentsMargins(10, 0, 10, 0);
    memoRow->addWidget(memoRlgLog);
    mon->addLayout(memoRow, 1);
    body->addWidget(pnlRlgMonitorCard, 1);
    root->addLayout(body, 1);

    // Footer.
    recRlgFooter = new View::TShapePanel(QStringLiteral("recRlgFooter"), View::TShapePanel::TShape::Card, this);
    recRlgFooter->setFixedHeight(52);
    auto* foot = new QHBoxLayout(recRlgFooter);
    foot->setContentsMargins(16, 8, 14, 8);
    lblRlgFooterHint = PlainLabel(QStringLiteral("lblRlgFooterHint"), QString(), recRlgFooter);
    btnRlgClose = View::ConfigWidgets::MakeButton(QStringLiteral("btnRlgClose"), QStringLiteral("Close"),
                                                  TRole::Secondary, QSize(100, 34), recRlgFooter);
    foot->addWidget(lblRlgFooterHint, 1);
    foot->addWidget(btnRlgClose);
    root->addWidget(recRlgFooter);
}

void TRemoteLogServerForm::WireHandlers()
{
    connect(btnRlgToggleActive, &QPushButton::clicked, this,
            [this] { Guarded("start or stop", [&] { btnRlgToggleActiveClick(); }); });
    connect(btnRlgApply, &QPushButton::clicked, this, [this] { Guarded("apply", [&] { btnRlgApplyClick(); }); });
    for (QCheckBox* c : {chkRlgWsjtxUdp, chkRlgAdifPort, chkRlgAutoEnrich, chkRlgStampStation, chkRlgAutoStart})
        connect(c, &QCheckBox::toggled, this, [this] { Guarded("option change", [&] { chkRlgOptionChanged(); }); });
    connect(cmbRlgBindAddr, &QComboBox::currentIndexChanged, this,
            [this] { Guarded("bind address", [&] { cmbRlgBindAddrChanged(); }); });
    connect(btnRlgClearLog, &QPushButton::clicked, this, [this] {
        FLines.clear();
        memoRlgLog->clear();
    });
    connect(btnRlgClose, &QPushButton::clicked, this, [this] { close(); });
    connect(btnRlgHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(btnRlgHelp); });
    });
}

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
    c.AllowedOrigins = FAllowedOrigins;
    return c;
}

void TRemoteLogServerForm::ApplyConfigToControls(const TRemoteLogConfig& AConfig)
{
    const bool was = FUpdatingUI;
    FUpdatingUI = true;
    cmbRlgBindAddr->setCurrentIndex(IsAllInterfaces(AConfig.BindAddress) ? 1 : 0);
    chkRlgWsjtxUdp->setChecked(AConfig.EnableWsjtxUdp);
    chkRlgAdifPort->setChecked(AConfig.EnableAdifPort);
    ShowPorts(AConfig);
    chkRlgAutoEnrich->setChecked(AConfig.AutoEnrichCallbook);
    chkRlgStampStation->setChecked(AConfig.StampStationMetadata);
    chkRlgAutoStart->setChecked(AConfig.AutoStartOnLaunch);
    edtRlgWsjtxPort->setEnabled(AConfig.EnableWsjtxUdp);
    edtRlgAdifPort->setEnabled(AConfig.EnableAdifPort);
    FUpdatingUI = was;
}

void TRemoteLogServerForm::ShowPorts(const TRemoteLogConfig& AConfig)
{
    edtRlgWsjtxPort->setText(QString::number(AConfig.WsjtxUdpPort == 0 ? KDefaultWsjtxPort : AConfig.WsjtxUdpPort));
    edtRlgAdifPort->setText(QString::number(AConfig.AdifPort == 0 ? KDefaultAdifPort : AConfig.AdifPort));
}

void TRemoteLogServerForm::LoadPersistedSettingsAndMaybeAutoStart()
{
    TRemoteLogConfig config = TRemoteLogConfig::CreateDefault();
    if (FAppStorage) {
        const TSettingReader read = [this](const QString& AKey, const QString& ADefault) {
            return FAppStorage->LoadSetting(AKey, ADefault);
        };
        config = ReadConfig(read);
        FAllowedOrigins = config.AllowedOrigins;
        const TWindowBounds b = ReadBounds(read, x(), y());
        if (b.Restore) {
            setGeometry(b.Left, b.Top, b.Width, b.Height);
            setAttribute(Qt::WA_Moved);
        }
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

void TRemoteLogServerForm::SayWhenListeningEverywhere()
{
    if (FServer && FServer->IsActive() && IsAllInterfaces(FServer->GetConfig().BindAddress))
        AppendMonitorLine(QStringLiteral(
            "[CONFIG] Listening on every network interface: any computer on the network can add contacts."));
}

void TRemoteLogServerForm::SavePersistedSettings()
{
    if (!FAppStorage)
        return;
    const QRect g = geometry();
    FAppStorage->SaveSettingsBatch(SettingsBatch(ReadConfigFromControls(), g.left(), g.top(), g.width(), g.height()));
}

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
            AppendMonitorLine(QStringLiteral("[ERROR] ") + status);
    }
    RefreshStatus();
}

void TRemoteLogServerForm::btnRlgApplyClick()
{
    if (!FServer)
        return;
    const TRemoteLogConfig config = ReadConfigFromControls();
    ShowPorts(config);
    const bool wasActive = FServer->IsActive();
    FServer->SetConfig(config);
    SavePersistedSettings();
    if (wasActive) {
        FServer->Stop();
        QString status;
        if (FServer->Start(status))
            AppendMonitorLine(QStringLiteral("[CONFIG] Restarted Remote Log Server with updated settings."));
        else
            AppendMonitorLine(QStringLiteral("[ERROR] ") + status);
    } else {
        AppendMonitorLine(QStringLiteral("[CONFIG] Saved Remote Log Server configuration."));
    }
    RefreshStatus();
}

void TRemoteLogServerForm::chkRlgOptionChanged()
{
    if (FUpdatingUI || !FServer)
        return;
    edtRlgWsjtxPort->setEnabled(chkRlgWsjtxUdp->isChecked());
    edtRlgAdifPort->setEnabled(chkRlgAdifPort->isChecked());
    // A running server keeps its listeners until it is started again.
    FServer->SetConfig(ReadConfigFromControls());
    SavePersistedSettings();
}

void TRemoteLogServerForm::cmbRlgBindAddrChanged()
{
    if (FUpdatingUI)
        return;
    if (cmbRlgBindAddr->currentIndex() == 1) {
        // Every interface opens the logbook to the whole network: ask first.
        bool yes = false;
        if (OnConfirm)
            yes = OnConfirm(KAllInterfacesQuestion);
        else
            yes = QMessageBox::question(this, windowTitle(), KAllInterfacesQuestion, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
        if (!yes) {
            const bool was = FUpdatingUI;
            FUpdatingUI = true;
            cmbRlgBindAddr->setCurrentIndex(0);
            FUpdatingUI = was;
            return;
        }
    }
    SavePersistedSettings();
}

void TRemoteLogServerForm::NotifySqliteSaved(const QString& ASummaryLine)
{
    if (FDestroying || chkRlgPauseLog->isChecked())
        return;
    AppendMonitorLine(TimeStamp() + QStringLiteral("  ") + ASummaryLine);
}

void TRemoteLogServerForm::HandleTraffic(const QString& ALine)
{
    if (FDestroying || chkRlgPauseLog->isChecked())
        return;
    AppendMonitorLine(ALine);
    if (isVisible())
        RefreshStatus();
}

void TRemoteLogServerForm::AppendMonitorLine(const QString& ALine)
{
    const qsizetype before = FLines.size();
    Model::RemoteLogWindow::AppendLine(FLines, ALine);
    if (FLines.size() <= before)
        memoRlgLog->setPlainText(FLines.join(u'\n'));
    else
        memoRlgLog->appendPlainText(ALine);
    memoRlgLog->verticalScrollBar()->setValue(memoRlgLog->verticalScrollBar()->maximum());
}

void TRemoteLogServerForm::RefreshStatus()
{
    const TRemoteLogServerStats stats = FServer ? FServer->GetStats() : TRemoteLogServerStats{};
    const TThemePalette pal = GetThemePalette(FIsDark);
    const TPillKind pk = PillKind(stats);
    const TStatusKind kind = pk == pkActive      ? TStatusKind::skSuccess
                             : pk == pkBindError ? TStatusKind::skError
                                                 : TStatusKind::skReady;
    const TStatusColors colors = GetStatusColors(FIsDark, kind);
    recRlgStatusPill->SetColors(ToQColor(colors.Fill), ToQColor(colors.Border));
    lblRlgStatusPill->setText(StatusPillText(stats));
    View::ConfigWidgets::SetTextColor(lblRlgStatusPill, colors.Text);

    const QString toggle = ToggleCaption(stats.IsActive);
    if (btnRlgToggleActive->text() != toggle)
        btnRlgToggleActive->setText(toggle);
    if (FRunningLook != stats.IsActive || btnRlgToggleActive->styleSheet().isEmpty()) {
        FRunningLook = stats.IsActive;
        View::ConfigWidgets::SetRole(btnRlgToggleActive, stats.IsActive ? TRole::Danger : TRole::Primary);
        View::ConfigWidgets::StyleButton(btnRlgToggleActive, pal);
        btnRlgToggleActive->setFont(UiFont(11.5, true));
    }
    lblRlgMonHdr->setText(MonitorHeaderText(stats));
    lblRlgSetupGuide->setText(SetupGuideText(stats, edtRlgWsjtxPort->text(), edtRlgAdifPort->text()));
    lblRlgFooterHint->setText(FooterHintText(ParsePortText(edtRlgAdifPort->text(), KDefaultAdifPort)));
}

void TRemoteLogServerForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    FThemeDirty = false;
    const TThemePalette pal = GetThemePalette(FIsDark);
    ApplyToolWindowPalette(this, pal, FIsDark);

    recRlgBanner->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recRlgFooter->SetColors(ToQColor(pal.HeaderBackground), ToQColor(pal.HeaderBorder));
    recRlgConfigCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    pnlRlgMonitorCard->SetColors(ToQColor(pal.CardBackground), ToQColor(pal.CardBorder));
    recRlgMonBar->SetColors(ToQColor(pal.SubtleSurface), QColor());

    StyleLabel(lblRlgTitle, pal.TitleText, 15, true);
    StyleLabel(lblRlgSubtitle, pal.SubtitleText, 10.6, false);
    lblRlgStatusPill->setFont(UiFont(10.8, true));
    StyleLabel(lblRlgCfgHdr, pal.AccentText, 11.2, true);
    StyleLabel(lblRlgMonHdr, pal.AccentText, 11, true);
    for (QLabel* l : FFieldLabels)
        StyleLabel(l, pal.SecondaryText, 11, true);
    StyleLabel(lblRlgSetupGuide, pal.SecondaryText, 10.6, false);
    StyleLabel(lblRlgFooterHint, pal.SecondaryText, 10.8, true);

    ApplyModernComboStyle(cmbRlgBindAddr, FIsDark);
    ApplyModernEditStyle(edtRlgWsjtxPort, FIsDark, 11.8, true);
    ApplyModernEditStyle(edtRlgAdifPort, FIsDark, 11.8, true);
    ApplyModernMemoStyle(memoRlgLog, FIsDark, 11.2);
    memoRlgLog->setFont(MonoFont(11.2));

    FCheckStyle->SetTheme(FIsDark);
    for (QCheckBox* c :
         {chkRlgWsjtxUdp, chkRlgAdifPort, chkRlgAutoEnrich, chkRlgStampStation, chkRlgAutoStart, chkRlgPauseLog}) {
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(UiFont(11.2, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    for (QPushButton* b : {btnRlgHelp, btnRlgApply, btnRlgClearLog, btnRlgClose}) {
        View::ConfigWidgets::StyleButton(b, pal);
        b->setFont(UiFont(11.5, true));
    }
    btnRlgToggleActive->setStyleSheet(QString()); // restyled by the status refresh
    RefreshStatus();
}

void TRemoteLogServerForm::OpenWindow()
{
    if (!testAttribute(Qt::WA_Moved) && parentWidget()) {
        const QRect host = parentWidget()->window()->geometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
    RefreshStatus();
}

void TRemoteLogServerForm::ToggleWindow()
{
    if (isVisible())
        close();
    else
        OpenWindow();
}

void TRemoteLogServerForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    Guarded("show", [&] { ApplyTheme(FIsDark); });
}

void TRemoteLogServerForm::closeEvent(QCloseEvent* AEvent)
{
    Guarded("save settings", [&] { SavePersistedSettings(); });
    AEvent->accept();
}

void TRemoteLogServerForm::keyPressEvent(QKeyEvent* AEvent)
{
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (AEvent->key() == Qt::Key_L && mods == (Qt::ControlModifier | Qt::AltModifier)) {
        close();
        return;
    }
    if (AEvent->key() == Qt::Key_F1) {
        if (OnRequestHelp)
            Guarded("help", [&] { OnRequestHelp(this); });
        return;
    }
    if (AEvent->key() == Qt::Key_Escape) {
        QWidget* focus = focusWidget();
        if (focus != edtRlgWsjtxPort && focus != edtRlgAdifPort && focus != memoRlgLog)
            close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

} // namespace View::RemoteLogServer
