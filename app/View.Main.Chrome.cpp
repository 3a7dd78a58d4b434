// The main window's banner, footer and station-configuration warning banner
// (see View.Main.Chrome.h).
#include "View.Main.Chrome.h"

#include "App.Paths.h"
#include "Model.Product.h"
#include "Theme.Manager.h"
#include "View.Chrome.h"
#include "View.ElidedLabel.h"
#include "View.Main.Layout.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"
#include "View.PaintedFrame.h"
#include "View.ToolWindow.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Model::MainMenu;
using View::ToolWindow::NewButton;

namespace {

// Plain text is set explicitly because a QLabel otherwise guesses the format, and text that looks
// like markup would be rendered as such. Callers that want HTML switch the label to rich text
// afterwards.
QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText = QString())
{
    auto* l = new QLabel(AText, AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The banner's children are placed by hand to suit this height: the badge takes 10 + 24 + 10 = 44
// and the buttons 8 + 28 + 8 = 44. Changing it means changing their offsets too.
constexpr int KWarnBannerHeight = 44;

} // namespace

TMainChrome::TMainChrome(TDeps ADeps) : FDeps(std::move(ADeps)) {}

// Runs before BuildControls, which parents the button group to recAppBanner and hooks its resize.
void TMainChrome::BuildBanner(QWidget* AParent, QVBoxLayout* AColumn)
{
    recAppBanner = new TPaintedFrame(AParent);
    recAppBanner->setObjectName(QStringLiteral("recAppBanner"));
    // The logo square runs from (58, 11) to (92, 45), so it is 34 by 34 with 11 pixels free above
    // and below in the 56-pixel banner. The title and subtitle start at x 104, 12 pixels to its
    // right. IsDark is asked at each paint, so an update of the banner is enough to change the
    // logo with the theme.
    recAppBanner->OnAfterDraw = [this](QPainter& APainter, const QRectF& ARect) {
        if (ARect.width() > 0)
            Theme::Manager::DrawAppLogo(&APainter, QRectF(QPointF(58, 11), QPointF(92, 45)), IsDark());
    };
    recAppBanner->setFixedHeight(56);
    lblAppTitle = NewLabel(recAppBanner, "lblAppTitle");
    // NewLabel made it plain text, which would show the bold tags literally.
    lblAppTitle->setTextFormat(Qt::RichText);
    lblAppTitle->setText(QStringLiteral("<b>Quillhaven</b>"));
    lblAppTitle->setGeometry(104, 4, 200, 28);
    // The subtitle ends in "..." where the banner's buttons begin on narrow windows.
    lblAppSubtitle = new View::TElidedLabel(recAppBanner);
    lblAppSubtitle->setObjectName(QStringLiteral("lblAppSubtitle"));
    lblAppSubtitle->setGeometry(104, 30, 640, 20);
    AColumn->addWidget(recAppBanner);
    // The layout reads the subtitle's place (the banner's buttons end it).
    FDeps.Layout->Add(QStringLiteral("recAppBanner"), recAppBanner);
    FDeps.Layout->Add(QStringLiteral("lblAppSubtitle"), lblAppSubtitle);
}

void TMainChrome::BuildFooter(QWidget* AParent, QVBoxLayout* AColumn)
{
    recAppFooter = new QFrame(AParent);
    recAppFooter->setObjectName(QStringLiteral("recAppFooter"));
    recAppFooter->setFixedHeight(30);
    auto* footerRow = new QHBoxLayout(recAppFooter);
    footerRow->setContentsMargins(14, 0, 14, 0);
    lblFooterCredit = NewLabel(recAppFooter, "lblFooterCredit");
    lblFooterCredit->setText(
        QStringLiteral("\u00A9 %1 %2").arg(Model::Product::CreditYear(), Model::Product::CreditHolder()));
    lblFooterDataFolder = NewLabel(recAppFooter, "lblFooterDataFolder");
    lblFooterDataFolder->setTextFormat(Qt::RichText);
    // Kept unescaped because ApplyFooterTheme rebuilds the label around it with the theme's
    // colours. Each use escapes it, since the label is rich text: a folder named R&D has to be
    // written as R&amp;D.
    FDataFolderText = App::Paths::GetDefaultDataDir();
    lblFooterDataFolder->setText(QStringLiteral("Data folder: ") + FDataFolderText.toHtmlEscaped());
    footerRow->addWidget(lblFooterCredit);
    // The stretch sits at index 1 and pushes the data folder to the right edge. BuildControls
    // later inserts the website button at that index, which gives credit, website, stretch,
    // folder.
    footerRow->addStretch(1);
    footerRow->addWidget(lblFooterDataFolder);
    AColumn->addWidget(recAppFooter);
}

// Needs both BuildBanner and BuildFooter to have run: it uses recAppBanner as a parent and reads
// the layout of recAppFooter without testing either for null.
void TMainChrome::BuildControls(QVBoxLayout* AColumn)
{
    FBannerRight = new QWidget(recAppBanner);
    FBannerRight->setObjectName(QStringLiteral("pnlBannerRight"));
    auto* row = new QHBoxLayout(FBannerRight);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    btnBannerAudioRec = NewButton(FBannerRight, QStringLiteral("btnBannerAudioRec"), QStringLiteral("Audio Rec"));
    btnBannerQuillAudio = NewButton(FBannerRight, QStringLiteral("btnBannerQuillAudio"), QStringLiteral("Audio EQ"));
    lblTheme = NewLabel(FBannerRight, "lblTheme", QStringLiteral("Theme"));
    cmbTheme = new QComboBox(FBannerRight);
    cmbTheme->setObjectName(QStringLiteral("cmbTheme"));
    // The order matters, since ThemePicked receives the bare index: 0 for Follow OS, 1 for Light,
    // 2 for Dark.
    cmbTheme->addItems({QStringLiteral("Follow OS"), QStringLiteral("Light"), QStringLiteral("Dark")});
    btnBannerHelp = NewButton(FBannerRight, QStringLiteral("btnBannerHelp"), QStringLiteral("?"));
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
    QWidget* window = FDeps.Window;
    // The main window is the context object for the connections here, so they end with it. The
    // lambdas capture this, so the chrome has to stay alive for as long as the window can deliver
    // clicks.
    QObject::connect(btnBannerAudioRec, &QPushButton::clicked, window,
                     [this] { FDeps.ToolWindows->Toggle(twAudioRecorder); });
    QObject::connect(btnBannerQuillAudio, &QPushButton::clicked, window,
                     [this] { FDeps.ToolWindows->Toggle(twAudioBridge); });
    QObject::connect(btnBannerHelp, &QPushButton::clicked, window,
                     [this] { TMainLifecycle::Contained("help", [this] { FDeps.OpenHelp(btnBannerHelp); }); });
    // Connected after the items were added: filling an empty combo box moves its index from -1 to
    // 0, which would otherwise count as a pick. Later index changes made by code are still
    // reported as picks.
    QObject::connect(cmbTheme, &QComboBox::currentIndexChanged, window,
                     [this](int AIndex) { TMainLifecycle::Contained("theme pick", [&] { FDeps.ThemePicked(AIndex); }); });
    // The button group is not in a layout of the banner, so it has to be moved by hand each time
    // the banner changes size.
    recAppBanner->OnResized = [this] { LayoutBannerControls(); };

    // Created without a parent; the insertion into the column below gives it one. It is hidden
    // before that, so it neither appears as a window of its own nor shows up along with the
    // column.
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
    btnStationWarnDismiss =
        NewButton(recStationWarnBanner, QStringLiteral("btnStationWarnDismiss"), QStringLiteral("Dismiss"));
    btnStationWarnConfigure = NewButton(recStationWarnBanner, QStringLiteral("btnStationWarnConfigure"),
                                        QStringLiteral("Open Configuration..."));
    btnStationWarnDismiss->setFixedSize(96, 28);
    btnStationWarnConfigure->setFixedSize(170, 28);
    // The responsive layout gives the text its width.
    FDeps.Layout->Add(QStringLiteral("recStationWarnBanner"), recStationWarnBanner);
    FDeps.Layout->Add(QStringLiteral("lblStationWarnText"), lblStationWarnText);
    recStationWarnBanner->OnResized = [this] {
        const int w = recStationWarnBanner->width();
        // Both buttons are placed from the right edge, and 96 and 170 repeat the fixed widths set
        // above, so they must change together. In a banner 900 wide, Dismiss starts at 900 - 12 -
        // 96 = 792 and Open Configuration at 614, ending at 784 with a gap of 8.
        btnStationWarnDismiss->move(w - 12 - 96, 8);
        btnStationWarnConfigure->move(w - 12 - 96 - 8 - 170, 8);
    };
    QObject::connect(btnStationWarnConfigure, &QPushButton::clicked, window,
                     [this] { TMainLifecycle::Contained("opening the configuration", [this] { btnStationWarnConfigureClick(); }); });
    QObject::connect(btnStationWarnDismiss, &QPushButton::clicked, window,
                     [this] { TMainLifecycle::Contained("dismissing the warning", [this] { btnStationWarnDismissClick(); }); });
    recStationWarnBanner->hide();
    // Index 1 puts the warning directly under the app banner, provided that banner is the first
    // entry of the column.
    AColumn->insertWidget(1, recStationWarnBanner);

    if (auto* footerRow = qobject_cast<QHBoxLayout*>(recAppFooter->layout())) {
        btnFooterWebsite = NewButton(recAppFooter, QStringLiteral("btnFooterWebsite"), Model::Product::Website());
        btnFooterWebsite->setCursor(Qt::PointingHandCursor);
        btnFooterWebsite->setFixedHeight(22);
        footerRow->insertWidget(1, btnFooterWebsite);
        QObject::connect(btnFooterWebsite, &QPushButton::clicked, window, [this] { FDeps.OpenWebsite(); });
    }
}

void TMainChrome::LayoutBannerControls()
{
    // Lets the method be called before BuildControls has made the button group.
    if (!FBannerRight)
        return;
    // The size hint is read afresh each time, because the Theme label's width depends on its font.
    // With a banner 1200 wide and a hint of 600 by 32, the group lands at x 1200 - 12 - 600 = 588
    // and y (56 - 32) / 2 = 12.
    const QSize hint = FBannerRight->sizeHint();
    FBannerRight->setGeometry(recAppBanner->width() - 12 - hint.width(), (recAppBanner->height() - hint.height()) / 2,
                              hint.width(), hint.height());
}

void TMainChrome::SetSubtitle(const QString& AText)
{
    if (lblAppSubtitle)
        lblAppSubtitle->setText(AText);
}

// Does nothing until BuildControls has made the button, so an early call is lost and not
// remembered.
void TMainChrome::EnableRecorderButton()
{
    if (btnBannerAudioRec)
        btnBannerAudioRec->setEnabled(true);
}

void TMainChrome::EnableBridgeButton()
{
    if (btnBannerQuillAudio)
        btnBannerQuillAudio->setEnabled(true);
}

// Compares the wanted visibility with the present one and runs the responsive layout just when it
// changes, so it can be called after any configuration change at little cost.
void TMainChrome::RefreshStationConfigWarningBanner()
{
    const std::optional<Model::Config::TStationConfigValidationResult> result =
        FDeps.ValidateStation ? FDeps.ValidateStation() : std::nullopt;
    // No result means the station could not be judged: the banner, the dismissal and the
    // remembered page all stay as they were.
    if (!result || !recStationWarnBanner)
        return;
    // Asks whether the banner would show if the main window did. isVisible would be false until
    // the window itself is on screen, and the comparison below would then be wrong.
    const bool visible = recStationWarnBanner->isVisibleTo(FDeps.Window);
    if (result->IsValid) {
        // A valid station ends the dismissal, so the next invalid one raises the warning again.
        FStationConfigWarnDismissed = false;
        FStationWarnConfigPageIdx = 0;
        if (visible) {
            recStationWarnBanner->hide();
            FDeps.Layout->ApplyResponsiveLayout();
        }
        return;
    }
    // Page and text are updated even while the warning stays dismissed, so both are current when
    // it next appears.
    FStationWarnConfigPageIdx = result->SuggestedConfigPageIndex;
    lblStationWarnText->setText(Model::StatusBanners::StationWarningText(result->SummaryMessage));
    const bool wanted = !FStationConfigWarnDismissed;
    // After a dismissal both sides are false and nothing happens. On the first invalid result
    // wanted is true and visible false, so the banner is shown, coloured and given its room in the
    // layout.
    if (wanted != visible) {
        recStationWarnBanner->setVisible(wanted);
        ApplyStationWarnBannerTheme(Theme::Manager::GetThemePalette(IsDark()));
        FDeps.Layout->ApplyResponsiveLayout();
    }
}

void TMainChrome::btnStationWarnConfigureClick()
{
    // The page is the one suggested by the last invalid result, or 0 after a valid one.
    FDeps.OpenConfigScreen(FStationWarnConfigPageIdx);
}

void TMainChrome::btnStationWarnDismissClick()
{
    // The dismissal is held in memory and lasts until a refresh finds the station valid; a refresh
    // that still finds it invalid keeps the banner hidden.
    FStationConfigWarnDismissed = true;
    if (recStationWarnBanner && recStationWarnBanner->isVisibleTo(FDeps.Window)) {
        recStationWarnBanner->hide();
        FDeps.Layout->ApplyResponsiveLayout();
    }
}

void TMainChrome::ApplyStationWarnBannerTheme(const Model::Theme::TThemePalette& P)
{
    if (!recStationWarnBanner)
        return;
    // The light or dark choice comes from the palette passed in and not from IsDark, so the caller
    // decides which theme is applied.
    const Model::Theme::TStatusColors c = Theme::Manager::GetStatusColors(P.IsDark, Theme::Manager::skWarning);
    View::Chrome::StylePanel(recStationWarnBanner, c.Fill, c.Border, true);
    // The radius of 12 is half the badge's height of 24, which makes its ends fully round. The two
    // must change together.
    recStationWarnBadge->setStyleSheet(
        QStringLiteral("QFrame#recStationWarnBadge { background: %1; border: 1px solid "
                       "%2; border-radius: 12px; }")
            .arg(Theme::Manager::ColorToHtmlHex(P.CardBackground), Theme::Manager::ColorToHtmlHex(c.Border)));
    View::Chrome::StyleHtmlLabel(lblStationWarnBadge, c.Text, 9.8, true);
    View::Chrome::StyleHtmlLabel(lblStationWarnText, c.Text, 11.5, true);
    View::Chrome::StyleToolBarButton(btnStationWarnConfigure, P, bkPrimary, 11);
    View::Chrome::StyleToolBarButton(btnStationWarnDismiss, P, bkSecondary, 11);
}

// Skips the restyle when nothing has changed, as setting a style sheet makes Qt polish the widget
// again and the button states are refreshed often. IsDark is read here and not passed in, so it
// must already give the new theme when a theme change reaches this method.
void TMainChrome::StyleStatusButton(QPushButton* AButton, Model::MainMenu::TButtonKind AKind, double AFontSize)
{
    // What the button was last styled with here, and the sheet that gave; a sheet set
    // since by anyone else is styled over again.
    const QString key = QString::number(int(AKind)) + (IsDark() ? u'd' : u'l') + QString::number(AFontSize);
    const auto it = FStatusStyles.constFind(AButton);
    if (it != FStatusStyles.constEnd() && it->first == key && it->second == AButton->styleSheet())
        return;
    View::Chrome::StyleToolBarButton(AButton, Theme::Manager::GetThemePalette(IsDark()), AKind, AFontSize);
    // The sheet is read back after styling, so the next call compares with what the button really
    // holds.
    FStatusStyles.insert(AButton, {key, AButton->styleSheet()});
}

void TMainChrome::ShowBridgeButtons(const Model::StatusBanners::TBridgeButtons& AState)
{
    const auto apply = [&](QPushButton* AButton, const QString& AText, double AFontSize) {
        if (!AButton)
            return;
        StyleStatusButton(AButton, AState.Kind, AFontSize);
        // Text and style are checked separately: a state can change the wording and keep the
        // colours, or the other way round, and an unchanged text causes no repaint.
        if (AButton->text() != AText) {
            AButton->setText(AText);
            AButton->update();
        }
    };
    apply(btnBannerQuillAudio, AState.BannerText, 0);
    // The rig toolbar's buttons are set smaller than the banner's.
    if (!FRigBridgeButton)
        FRigBridgeButton = FDeps.Window->findChild<QPushButton*>(QStringLiteral("btnRigAudioBridge"));
    apply(FRigBridgeButton, AState.RigTabText, 9);
}

void TMainChrome::ShowRecorderButton(const Model::StatusBanners::TBannerButton& st)
{
    if (!btnBannerAudioRec)
        return;
    // Goes through the same style cache as the bridge buttons, so repeated telemetry with an
    // unchanged state costs two comparisons.
    StyleStatusButton(btnBannerAudioRec, st.Kind, 0);
    if (btnBannerAudioRec->text() != st.Text) {
        btnBannerAudioRec->setText(st.Text);
        btnBannerAudioRec->update();
    }
}

// Covers the banner, the station warning and the footer's panel; the theme box and the footer's
// contents are done by ApplyFooterTheme, so a theme change needs both calls.
void TMainChrome::ApplyBannerTheme(const Model::Theme::TThemePalette& p)
{
    using Theme::Manager::ColorToHtmlHex;
    View::Chrome::StylePanel(recAppBanner, p.HeaderBackground, p.HeaderBorder, true);
    // The audio buttons' last states, restyled.
    if (FDeps.RestyleAudioButtons)
        FDeps.RestyleAudioButtons();
    View::Chrome::StyleToolBarButton(btnBannerHelp, p, bkSecondary);
    if (btnBannerHelp)
        btnBannerHelp->setFont(Theme::Manager::UiFont(12, true));
    if (lblAppTitle) {
        // The colour is written into the markup, so the title has to be built again for each
        // theme.
        lblAppTitle->setText(
            QStringLiteral("<font color=\"%1\"><b>Quillhaven</b></font>").arg(ColorToHtmlHex(p.TitleText)));
        View::Chrome::StyleHtmlLabel(lblAppTitle, p.TitleText, 19, true);
    }
    View::Chrome::StyleHtmlLabel(lblAppSubtitle, p.SubtitleText, 12, false);
    View::Chrome::StyleHtmlLabel(lblTheme, p.MutedText, 12, true);
    if (recAppBanner)
        recAppBanner->update();
    // Done even while the warning is hidden, so it has the right colours whenever it is shown.
    ApplyStationWarnBannerTheme(p);
    View::Chrome::StylePanel(recAppFooter, p.HeaderBackground, p.HeaderBorder, true);
}

void TMainChrome::ApplyFooterTheme(const Model::Theme::TThemePalette& P)
{
    using Theme::Manager::ColorToHtmlHex;
    if (btnFooterWebsite) {
        View::Chrome::StyleToolBarButton(btnFooterWebsite, P, bkSecondary);
        btnFooterWebsite->setFont(Theme::Manager::UiFont(10.5, true));
        // This replaces the whole sheet set by the toolbar styling above, so every state the
        // button needs has to be listed here. Markers %4, %5 and %6 serve the hover and pressed
        // states, and a marker used twice is filled in both places.
        btnFooterWebsite->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3; border-radius: 10px;"
                           " padding: 0px 12px; outline: none; }"
                           "QPushButton:hover { color: %4; background-color: %5; border-color: %5; }"
                           "QPushButton:pressed { color: %4; background-color: %6; border-color: %6; }")
                .arg(ColorToHtmlHex(P.SelectionText), ColorToHtmlHex(P.SelectionFill),
                     ColorToHtmlHex(P.SelectionBorder), ColorToHtmlHex(P.PrimaryButtonText),
                     ColorToHtmlHex(P.PrimaryButtonFill), ColorToHtmlHex(P.PrimaryButtonDown)));
    }
    Theme::Manager::ApplyModernComboStyle(cmbTheme, IsDark());
    View::Chrome::StyleHtmlLabel(lblFooterCredit, P.MutedText, 11, false);
    if (lblFooterDataFolder) {
        // The muted caption and the bold path have their own colours inside the markup, so the
        // text is rebuilt per theme. The single arg call matters here: a folder name containing %1
        // is inserted as it stands and not replaced by a colour.
        lblFooterDataFolder->setText(QStringLiteral("<font color=\"%1\">Data folder: </font>"
                                                    "<font color=\"%2\"><b>%3</b></font>")
                                         .arg(ColorToHtmlHex(P.MutedText), ColorToHtmlHex(P.PrimaryText),
                                              FDataFolderText.toHtmlEscaped()));
        View::Chrome::StyleHtmlLabel(lblFooterDataFolder, P.PrimaryText, 11, false);
    }
}
