// The main window's doors to its tool windows: the banner's controls, the
// hamburger menu with its state texts, the keyboard shortcuts, the tool windows'
// open and toggle operations, the tool tabs, the rig-definition import and
// opening web pages.
#include "App.Paths.h"
#include "Model.Product.h"
#include "Service.QuillAudioBridge.h"
#include "Service.RigControl.h"
#include "Service.RemoteLog.h"
#include "Service.Rigctld.h"
#include "View.About.h"
#include "View.Chrome.h"
#include "View.Config.h"
#include "View.ElidedLabel.h"
#include "View.Main.h"
#include "View.RigControl.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcMain)

using namespace Model::MainMenu;

namespace {

// The menu button: a plain button with three bars painted over it.
class THamburgerButton : public QPushButton
{
public:
    explicit THamburgerButton(QWidget* AParent) : QPushButton(AParent) {}
    QColor BarColor = Qt::black;

protected:
    void paintEvent(QPaintEvent* AEvent) override
    {
        QPushButton::paintEvent(AEvent);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(BarColor);
        const QPointF c = QRectF(rect()).center();
        for (double dy : {-5.2, 0.0, 5.2})
            p.drawRoundedRect(QRectF(c.x() - 8.5, c.y() + dy - 1, 17, 2), 1, 1);
    }
};

QPushButton* NewButton(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setAutoDefault(false);
    return b;
}

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText, Qt::TextFormat AFormat = Qt::PlainText)
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(AFormat);
    return l;
}

// The tool window each window entry of the menu opens.
constexpr std::optional<TToolWindow> EntryWindow(TMenuEntry AEntry)
{
    switch (AEntry) {
    case meCallsignLookup:
        return twCallsignLookup;
    case meBandActivity:
        return twBandActivity;
    case meModes:
        return twModes;
    case meRigTelemetry:
        return twTelemetry;
    case meMemoryPresets:
        return twMemoryPresets;
    case meRigctldServer:
        return twRigctldServer;
    case meRemoteLogServer:
        return twRemoteLogServer;
    case meAudioRecorder:
        return twAudioRecorder;
    case meAudioBridge:
        return twAudioBridge;
    case meRigIniEditor:
        return twRigIniEditor;
    case meBackupRestore:
        return twBackupRestore;
    case meAbout:
        return twAbout;
    default:
        return std::nullopt;
    }
}

constexpr int KWarnBannerHeight = 44;

} // namespace

void TMainForm::BuildChromeControls(QVBoxLayout* AColumn)
{
    auto* hamburger = new THamburgerButton(recAppBanner);
    btnHamburgerMenu = hamburger;
    btnHamburgerMenu->setObjectName(QStringLiteral("btnHamburgerMenu"));
    btnHamburgerMenu->setGeometry(12, 11, 36, 34);
    connect(btnHamburgerMenu, &QPushButton::clicked, this,
            [this] { Contained("opening the menu", [this] { btnHamburgerMenuClick(); }); });

    FBannerRight = new QWidget(recAppBanner);
    FBannerRight->setObjectName(QStringLiteral("pnlBannerRight"));
    auto* row = new QHBoxLayout(FBannerRight);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    btnBannerAudioRec = NewButton(FBannerRight, "btnBannerAudioRec", QStringLiteral("Audio Rec"));
    btnBannerQuillAudio = NewButton(FBannerRight, "btnBannerQuillAudio", QStringLiteral("Audio EQ"));
    lblTheme = NewLabel(FBannerRight, "lblTheme", QStringLiteral("Theme"));
    cmbTheme = new QComboBox(FBannerRight);
    cmbTheme->setObjectName(QStringLiteral("cmbTheme"));
    cmbTheme->addItems({QStringLiteral("Follow OS"), QStringLiteral("Light"), QStringLiteral("Dark")});
    btnBannerHelp = NewButton(FBannerRight, "btnBannerHelp", QStringLiteral("?"));
    for (QPushButton* b : {btnBannerAudioRec, btnBannerQuillAudio})
        b->setFixedSize(128, 32);
    cmbTheme->setFixedSize(132, 32);
    btnBannerHelp->setFixedSize(34, 32);
    row->addWidget(btnBannerAudioRec);
    row->addWidget(btnBannerQuillAudio);
    row->addSpacing(6);
    row->addWidget(lblTheme);
    row->addWidget(cmbTheme);
    row->addWidget(btnBannerHelp);
    // Their windows arrive with the audio subsystem.
    btnBannerAudioRec->setEnabled(false);
    btnBannerQuillAudio->setEnabled(false);
    connect(btnBannerAudioRec, &QPushButton::clicked, this, [this] { FToolWindows.Toggle(twAudioRecorder); });
    connect(btnBannerQuillAudio, &QPushButton::clicked, this, [this] { FToolWindows.Toggle(twAudioBridge); });
    connect(btnBannerHelp, &QPushButton::clicked, this,
            [this] { Contained("help", [this] { OpenContextHelp(this, btnBannerHelp); }); });
    connect(cmbTheme, &QComboBox::currentIndexChanged, this,
            [this](int AIndex) { Contained("theme pick", [&] { cmbThemeItemSelected(AIndex); }); });
    recAppBanner->OnResized = [this] { LayoutBannerControls(); };

    recStationWarnBanner = new TPaintedFrame();
    recStationWarnBanner->setObjectName(QStringLiteral("recStationWarnBanner"));
    recStationWarnBanner->setFixedHeight(KWarnBannerHeight);
    recStationWarnBadge = new TPaintedFrame(recStationWarnBanner);
    recStationWarnBadge->setObjectName(QStringLiteral("recStationWarnBadge"));
    recStationWarnBadge->setGeometry(12, 10, 132, 24);
    lblStationWarnBadge = NewLabel(recStationWarnBadge, "lblStationWarnBadge", QStringLiteral("CONFIG INCOMPLETE"));
    lblStationWarnBadge->setAlignment(Qt::AlignCenter);
    lblStationWarnBadge->setGeometry(0, 0, 132, 24);
    // A long warning ends in "..." before the banner's buttons rather than under them.
    lblStationWarnText = new View::TElidedLabel(recStationWarnBanner);
    lblStationWarnText->setObjectName(QStringLiteral("lblStationWarnText"));
    lblStationWarnText->setText(
        QStringLiteral("Station Callsign, License Class, or Grid Square is missing or invalid."));
    lblStationWarnText->setGeometry(156, 0, 600, KWarnBannerHeight);
    btnStationWarnDismiss = NewButton(recStationWarnBanner, "btnStationWarnDismiss", QStringLiteral("Dismiss"));
    btnStationWarnConfigure =
        NewButton(recStationWarnBanner, "btnStationWarnConfigure", QStringLiteral("Open Configuration..."));
    btnStationWarnDismiss->setFixedSize(96, 28);
    btnStationWarnConfigure->setFixedSize(170, 28);
    // The responsive layout gives the text its width.
    FLayoutControls.insert(QStringLiteral("recStationWarnBanner"), recStationWarnBanner);
    FLayoutControls.insert(QStringLiteral("lblStationWarnText"), lblStationWarnText);
    recStationWarnBanner->OnResized = [this] {
        const int w = recStationWarnBanner->width();
        btnStationWarnDismiss->move(w - 12 - 96, 8);
        btnStationWarnConfigure->move(w - 12 - 96 - 8 - 170, 8);
    };
    connect(btnStationWarnConfigure, &QPushButton::clicked, this,
            [this] { Contained("opening the configuration", [this] { btnStationWarnConfigureClick(); }); });
    connect(btnStationWarnDismiss, &QPushButton::clicked, this,
            [this] { Contained("dismissing the warning", [this] { btnStationWarnDismissClick(); }); });
    recStationWarnBanner->hide();
    AColumn->insertWidget(1, recStationWarnBanner);

    if (auto* footerRow = qobject_cast<QHBoxLayout*>(recAppFooter->layout())) {
        btnFooterWebsite = NewButton(recAppFooter, "btnFooterWebsite", Model::Product::Website());
        btnFooterWebsite->setCursor(Qt::PointingHandCursor);
        btnFooterWebsite->setFixedHeight(22);
        footerRow->insertWidget(1, btnFooterWebsite);
        connect(btnFooterWebsite, &QPushButton::clicked, this, [this] {
            CloseHamburgerMenu();
            OpenExternalUrl(TAboutForm::WebsiteUrl());
        });
    }
    BuildHamburgerMenu();
}

void TMainForm::LayoutBannerControls()
{
    if (!FBannerRight)
        return;
    const QSize hint = FBannerRight->sizeHint();
    FBannerRight->setGeometry(recAppBanner->width() - 12 - hint.width(), (recAppBanner->height() - hint.height()) / 2,
                              hint.width(), hint.height());
}

void TMainForm::BuildHamburgerMenu()
{
    popupHamburgerMenu = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
    popupHamburgerMenu->setObjectName(QStringLiteral("popupHamburgerMenu"));
    popupHamburgerMenu->setAttribute(Qt::WA_TranslucentBackground);
    auto* box = new QVBoxLayout(popupHamburgerMenu);
    box->setContentsMargins(0, 0, 0, 0);
    pnlHamburgerMenu = new TPaintedFrame(popupHamburgerMenu);
    pnlHamburgerMenu->setObjectName(QStringLiteral("pnlHamburgerMenu"));
    box->addWidget(pnlHamburgerMenu);
    lblHamburgerTitle = NewLabel(pnlHamburgerMenu, "lblHamburgerTitle", QStringLiteral("QUILLHAVEN MENU"));
    lblHamburgerTitle->setGeometry(14, 6, 260, 20);
    for (int i = 0; i < meCount; ++i) {
        const TMenuEntryInfo& info = MenuEntryInfo(TMenuEntry(i));
        QPushButton* b = NewButton(pnlHamburgerMenu, info.Name, QString::fromLatin1(info.DefaultText));
        FMenuButtons[i] = b;
        connect(b, &QPushButton::clicked, this,
                [this, i] { Contained(MenuEntryInfo(TMenuEntry(i)).Name, [&] { MenuEntryClick(TMenuEntry(i)); }); });
    }
    lblHamburgerFooter = NewLabel(pnlHamburgerMenu, "lblHamburgerFooter", QString(), Qt::RichText);
    View::Chrome::OnLabelClick(lblHamburgerFooter, [this] {
        CloseHamburgerMenu();
        OpenExternalUrl(TAboutForm::WebsiteUrl());
    });
    // Every entry starts as its part stands at start; opening the menu updates them.
    const TMenuProgramState state = MenuProgramState();
    for (int i = 0; i < meCount; ++i)
        FMenuButtons[i]->setEnabled(MenuEntryState(TMenuEntry(i), state, FMenuButtons[i]->text()).Enabled);
    LayoutHamburgerMenu();
}

void TMainForm::LayoutHamburgerMenu()
{
    if (!pnlHamburgerMenu)
        return;
    const TMenuLayout layout = Model::MainMenu::LayoutHamburgerMenu();
    for (int i = 0; i < meCount; ++i)
        if (FMenuButtons[i])
            FMenuButtons[i]->setGeometry(layout.Entries[i]);
    if (lblHamburgerFooter)
        lblHamburgerFooter->setGeometry(layout.Footer);
    pnlHamburgerMenu->setFixedSize(KMenuWidth, layout.PanelHeight);
    popupHamburgerMenu->setFixedSize(KMenuWidth, layout.PanelHeight);
}

TMenuProgramState TMainForm::MenuProgramState() const
{
    TMenuProgramState s;
    for (int i = 0; i < twCount; ++i) {
        s.WindowExists[i] = FToolWindows.Window(TToolWindow(i)) != nullptr;
        s.WindowVisible[i] = FToolWindows.IsVisible(TToolWindow(i));
    }
    s.RigServiceExists = bool(RigControlService());
    s.RigctldActive = FRigctldServer && FRigctldServer->IsActive();
    s.RigctldPort = FRigctldServer ? FRigctldServer->BoundPort() : 0;
    s.RemoteLogActive = FRemoteLogServer && FRemoteLogServer->IsActive();
    const auto* bridge = FAudio.QuillAudioBridge();
    s.BridgeRunning = bridge && bridge->IsRunning();
    s.RecorderRecording = FAudio.Recording();
    s.BridgeTransmitting = bridge && bridge->IsTransmitting();
    s.UpdateServiceExists = FUpdateService != nullptr;
    s.WindowExists[twUpdate] = s.WindowExists[twUpdate] || FUpdateForm != nullptr;
    s.UpdateDownloading = FUpdateService && FUpdateService->IsDownloading();
    s.WindowExists[twHelp] = s.WindowExists[twHelp] || FHelpForm != nullptr;
    s.VersionDisplay = App::Paths::GetAppVersionDisplay();
    return s;
}

void TMainForm::btnHamburgerMenuClick()
{
    if (!popupHamburgerMenu)
        return;
    const TMenuProgramState state = MenuProgramState();
    for (int i = 0; i < meCount; ++i) {
        QPushButton* b = FMenuButtons[i];
        if (!b)
            continue;
        const TMenuEntryState st = MenuEntryState(TMenuEntry(i), state, b->text());
        b->setText(st.Text);
        b->setEnabled(st.Enabled);
    }
    LayoutHamburgerMenu();
    FitMenuFonts();
    popupHamburgerMenu->move(
        btnHamburgerMenu->mapToGlobal(QPoint(0, btnHamburgerMenu->height() + KMenuGapBelowButton)));
    popupHamburgerMenu->show();
    popupHamburgerMenu->raise();
}

void TMainForm::FitMenuFonts()
{
    for (int i = 0; i < meCount; ++i) {
        if (!FMenuButtons[i])
            continue;
        // A state text can be longer than the default one: start from the full size.
        FMenuButtons[i]->setFont(Theme::Manager::UiFont(12, MenuEntryInfo(TMenuEntry(i)).Kind == bkPrimary));
        View::Chrome::FitButtonFont(FMenuButtons[i], 12);
    }
}

void TMainForm::CloseHamburgerMenu()
{
    if (popupHamburgerMenu && popupHamburgerMenu->isVisible())
        popupHamburgerMenu->hide();
}

void TMainForm::MenuEntryClick(TMenuEntry AEntry)
{
    CloseHamburgerMenu();
    if (const auto window = EntryWindow(AEntry)) {
        FToolWindows.Open(*window);
        return;
    }
    switch (AEntry) {
    case meImportRigIni:
        btnMenuImportRigIniClick();
        break;
    case meOpenConfig:
        OpenConfigScreen(0);
        break;
    case meHelp:
        OpenContextHelp(this, FMenuButtons[meHelp]);
        break;
    case meCheckUpdates:
        TriggerSoftwareUpdateCheck(true);
        break;
    case meExit:
        close();
        break;
    case meRefreshSolar:
        if (FRigControl)
            FRigControl->HandleSolarRefreshClick();
        break;
    default:
        // Refreshing spots belongs to a controller that does not exist yet.
        break;
    }
}

void TMainForm::OpenConfigScreen(int APageIndex)
{
    if (!FConfigForm)
        return;
    Trace(QStringLiteral("config page %1").arg(APageIndex));
    FConfigForm->OpenScreen(APageIndex);
}

bool TMainForm::KeyDown(int AKey, const QString& AText, Qt::KeyboardModifiers AModifiers)
{
    bool rigConnected = false;
    if (RigControlService())
        rigConnected = RigControlService()->GetLatestSnapshot().State == Model::RigControl::rcsConnected;
    const TShortcutAction action = MatchShortcut(AKey, AText, AModifiers, rigConnected);
    switch (action) {
    case saNone:
        return false;
    case saToggleCallsignLookup:
        FToolWindows.Toggle(twCallsignLookup);
        break;
    case saToggleBandActivity:
        FToolWindows.Toggle(twBandActivity);
        break;
    case saToggleModes:
        FToolWindows.Toggle(twModes);
        break;
    case saToggleRemoteLogServer:
        FToolWindows.Toggle(twRemoteLogServer);
        break;
    case saToggleAudioRecorder:
        FToolWindows.Toggle(twAudioRecorder);
        break;
    case saToggleAudioBridge:
        FToolWindows.Toggle(twAudioBridge);
        break;
    case saToggleRigMemory:
        FToolWindows.Toggle(twMemoryPresets);
        break;
    case saOpenSelfSpot:
        FToolWindows.Open(twSelfSpot);
        break;
    case saToggleRigctldServer:
        FToolWindows.Toggle(twRigctldServer);
        break;
    case saToggleRigIniEditor:
        FToolWindows.Toggle(twRigIniEditor);
        break;
    case saToggleBackupRestore:
        FToolWindows.Toggle(twBackupRestore);
        break;
    case saHelp:
        HandleRequestHelp(this);
        break;
    }
    return true;
}

void TMainForm::keyPressEvent(QKeyEvent* AEvent)
{
    bool consumed = false;
    Contained("shortcut", [&] { consumed = KeyDown(AEvent->key(), AEvent->text(), AEvent->modifiers()); });
    if (consumed)
        AEvent->accept();
    else
        QMainWindow::keyPressEvent(AEvent);
}

QWidget* TMainForm::RegisterToolTab(const QString& ATitle, QWidget* AContent)
{
    auto* tab = new QWidget();
    tabMainTools->addTab(tab, ATitle);
    if (AContent) {
        auto* fill = new QVBoxLayout(tab);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(AContent);
    }
    Theme::Manager::ApplyModernTabStyle(tabMainTools, FIsDark, 174, 38, 16);
    return tab;
}

void TMainForm::btnMenuImportRigIniClick()
{
    CloseHamburgerMenu();
    QString path;
    if (FOptions.PickRigIniFile) {
        path = FOptions.PickRigIniFile(this);
    } else {
        QFileDialog dialog(this, QStringLiteral("Import Corrix Radio Definition (.ini)"));
        dialog.setNameFilters({QStringLiteral("Corrix Radio Definitions (*.ini)"), QStringLiteral("All Files (*)")});
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.trimmed().isEmpty())
        return;
    ImportRigIniFromPath(path, QFileInfo(path).fileName());
}

void TMainForm::ImportRigIniFromPath(const QString& ASourcePath, const QString& ADisplayName)
{
    if (!RigControlService())
        return;
    Trace(QStringLiteral("import ") + ADisplayName);
    QPointer<TMainForm> self(this);
    // The service validates and copies on its worker and calls back on this thread.
    RigControlService()->ImportRigDefinitionFile(
        ASourcePath, ADisplayName, [self](bool AOk, const QString& ARigName, const QString& AError) {
            if (!self || self->FLifecycle.Destroying())
                return;
            Contained("rig-definition import", [&] {
                if (!AOk) {
                    self->ShowMessage(QStringLiteral("Corrix Import Error:\n") + AError, true);
                    return;
                }
                qsizetype models = 0;
                if (self->RigControlService())
                    models = std::max<qsizetype>(0, self->RigControlService()->GetAvailableRigModels().size() - 1);
                self->tabMainTools->setCurrentIndex(0);
                self->ShowMessage(QStringLiteral("Imported Corrix definition \"%1\" (%2 radio models loaded).")
                                      .arg(ARigName)
                                      .arg(models),
                                  false);
            });
        });
}

void TMainForm::ShowMessage(const QString& AText, bool AIsError)
{
    Trace((AIsError ? QStringLiteral("error ") : QStringLiteral("message ")) + AText);
    if (FOptions.ShowMessage) {
        FOptions.ShowMessage(AText, AIsError);
        return;
    }
    if (AIsError)
        QMessageBox::critical(this, QStringLiteral("Quillhaven"), AText);
    else
        QMessageBox::information(this, QStringLiteral("Quillhaven"), AText);
}

void TMainForm::OpenExternalUrl(const QString& AUrl)
{
    // Only web pages open, and only through the desktop's browser: addresses can
    // come from outside data, so no other scheme and never a shell.
    const QString text = AUrl.trimmed();
    if (text.isEmpty())
        return;
    QUrl url(text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        qCWarning(lcMain) << "not opening a web address that is not http or https";
        return;
    }
    Trace(QStringLiteral("url ") + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    if (FOptions.OpenUrl)
        FOptions.OpenUrl(url);
    else
        QDesktopServices::openUrl(url);
}

void TMainForm::ApplyMenuTheme(const Theme::Manager::TThemePalette& P)
{
    using Theme::Manager::ColorToHtmlHex;
    if (auto* hamburger = dynamic_cast<THamburgerButton*>(btnHamburgerMenu)) {
        StyleToolBarButton(hamburger, P, bkSecondary);
        hamburger->BarColor = Theme::Manager::ToQColor(P.TitleText);
        hamburger->update();
    }
    if (pnlHamburgerMenu) {
        pnlHamburgerMenu->setStyleSheet(QStringLiteral("QFrame#pnlHamburgerMenu { background: %1; border: 1px solid %2;"
                                                       " border-radius: 8px; }")
                                            .arg(ColorToHtmlHex(P.CardBackground), ColorToHtmlHex(P.CardBorder)));
        StyleHtmlLabel(lblHamburgerTitle, P.AccentText, 10.5, true);
        for (int i = 0; i < meCount; ++i)
            if (FMenuButtons[i])
                View::Chrome::StyleToolBarButton(FMenuButtons[i], P, MenuEntryInfo(TMenuEntry(i)).Kind, 0, true);
        FitMenuFonts();
    }
    if (lblHamburgerFooter) {
        lblHamburgerFooter->setText(
            QStringLiteral("<font color=\"%1\">%2</font>  <font color=\"%3\"><u><b>%4</b></u>"
                           "</font>")
                .arg(ColorToHtmlHex(P.MutedText),
                     (QStringLiteral("\u00A9 ") + Model::Product::CreditHolder()).toHtmlEscaped(),
                     ColorToHtmlHex(P.AccentText), Model::Product::Website().toHtmlEscaped()));
        StyleHtmlLabel(lblHamburgerFooter, P.MutedText, 10, false);
    }
    if (btnFooterWebsite) {
        StyleToolBarButton(btnFooterWebsite, P, bkSecondary);
        btnFooterWebsite->setFont(Theme::Manager::UiFont(10.5, true));
        btnFooterWebsite->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 10px;"
                           " padding: 0px 12px; outline: none; }"
                           "QPushButton:hover { color: %4; background-color: %5; border-color: %5; }"
                           "QPushButton:pressed { color: %4; background-color: %6; border-color: %6; }")
                .arg(ColorToHtmlHex(P.SelectionText), ColorToHtmlHex(P.SelectionFill),
                     ColorToHtmlHex(P.SelectionBorder), ColorToHtmlHex(P.PrimaryButtonText),
                     ColorToHtmlHex(P.PrimaryButtonFill), ColorToHtmlHex(P.PrimaryButtonDown)));
    }
}
