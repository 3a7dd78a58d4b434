/*
 * Lays out the About window over a painted canvas and turns its clicks into callbacks for the
 * owner. The constructor fixes the geometry and wires the buttons, while RefreshAboutTheme
 * supplies the colours and the final label texts. That method runs from ApplyTheme while the
 * window is visible, and otherwise from showEvent when the dirty flag is set. The flag starts out
 * true, so the first show styles the window even if ApplyTheme was never called. Closing only
 * hides the form, so its state carries over to the next OpenWindow.
 */
#include "View.About.h"

#include "App.Paths.h"
#include "Model.Product.h"
#include "Theme.Manager.h"
#include "View.Chrome.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

using namespace Theme::Manager;

// The painted background: card, version pill, badge, information panel, logo.
class TAboutCanvas : public QWidget
{
public:
    explicit TAboutCanvas(QWidget* AParent) : QWidget(AParent) { setObjectName(QStringLiteral("pnlAboutCanvas")); }
    // Set by RefreshAboutTheme before it asks for a repaint; the palette is fetched anew in each
    // paintEvent, so changing this value and repainting is enough to switch theme.
    bool IsDark = true;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TThemePalette pal = GetThemePalette(IsDark);
        const double R = width(), B = height();
        p.fillRect(rect(), ToQColor(pal.WindowBackground));
        // Leaves its pen and brush set on the painter, so text drawn afterwards needs its own
        // setPen or it would take the border's colour.
        const auto rounded = [&](const QRectF& ARect, TAlphaColor AFill, QColor AStroke, double AWidth,
                                 double ARadius) {
            p.setPen(QPen(AStroke, AWidth));
            p.setBrush(ToQColor(AFill));
            p.drawRoundedRect(ARect, ARadius, ARadius);
        };
        rounded(QRectF(QPointF(12, 12), QPointF(R - 12, B - 12)), pal.CardBackground, ToQColor(pal.CardBorder), 1.2,
                10);

        // Placed from the right edge: at the client width of 492 it runs from 370 to 466. The
        // radius of 12 is half its height of 24, which makes the ends full half circles.
        const QRectF pill(QPointF(R - 122, 29), QPointF(R - 26, 53));
        rounded(pill, pal.SelectionFill, ToQColor(pal.SelectionBorder), 1.2, 12);
        p.setFont(MonoFont(9.8, true));
        p.setPen(ToQColor(pal.SelectionText));
        p.drawText(pill, Qt::AlignCenter, App::Paths::GetAppVersionDisplay());

        // Sits at a fixed place behind the title label, which spans 124 to 364 and lets it show
        // through. Its colours are literals chosen by IsDark, so changes to the palette do not
        // reach it.
        const QRectF badge(QPointF(268, 30), QPointF(340, 52));
        const QColor badgeFill(IsDark ? 0x082F49 : 0xE0F2FE), badgeBorder(IsDark ? 0x0284C7 : 0x7DD3FC),
            badgeText(IsDark ? 0x38BDF8 : 0x0369A1);
        p.setPen(QPen(badgeBorder, 1.2));
        p.setBrush(badgeFill);
        p.drawRoundedRect(badge, 11, 11);
        p.setFont(MonoFont(8.6, true));
        p.setPen(badgeText);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("SDR+CAT"));

        rounded(QRectF(QPointF(24, 130), QPointF(R - 24, 234)), pal.SubtleSurface, ToQColor(pal.DividerLine), 1, 8);
        DrawAppLogo(&p, QRectF(QPointF(26, 26), QPointF(108, 108)), IsDark);
    }
};

namespace {

// The text is always read as markup, so values put into it have to be escaped by the caller, as
// the version and credit texts are. The label belongs to AParent, which deletes it.
QLabel* HtmlLabel(QWidget* AParent, const char* AName, QRect ABounds)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(Qt::RichText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setGeometry(ABounds);
    return l;
}

void StyleAboutLabel(QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold)
{
    ALabel->setFont(UiFont(ASize, ABold));
    QPalette pal = ALabel->palette();
    // Only text outside a font tag takes this colour, as the tags in the label's markup carry
    // their own.
    pal.setColor(QPalette::WindowText, ToQColor(AColor));
    ALabel->setPalette(pal);
    // Without a fill of its own the label lets the canvas behind it show, including the panel and
    // the badge.
    ALabel->setAutoFillBackground(false);
}

QString Hex(TAlphaColor AColor)
{
    return ColorToHtmlHex(AColor);
}

} // namespace

TAboutForm::TAboutForm(QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("AboutForm"));
    // CustomizeWindowHint switches off the default title-bar hints, so just those listed are
    // requested and there is no minimize or maximize button among them.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(KClientWidth, KClientHeight);
    setWindowTitle(QStringLiteral("About Quillhaven (v%1)").arg(App::Paths::GetAppVersion()));

    pnlAboutCanvas = new TAboutCanvas(this);
    pnlAboutCanvas->setGeometry(0, 0, KClientWidth, KClientHeight);
    lblAboutTitle = HtmlLabel(pnlAboutCanvas, "lblAboutTitle", QRect(124, 26, 240, 36));
    lblAboutSubtitle = HtmlLabel(pnlAboutCanvas, "lblAboutSubtitle", QRect(126, 64, 342, 22));
    lblAboutVersion = HtmlLabel(pnlAboutCanvas, "lblAboutVersion", QRect(126, 88, 342, 20));
    // Stands in until RefreshAboutTheme writes the coloured version of this line on the first
    // show.
    lblAboutVersion->setText(QStringLiteral("Version %1  |  Corrix CAT  |  SDRplay  |  Band Map")
                                 .arg(App::Paths::GetAppVersion().toHtmlEscaped()));
    lblAboutAuthor = HtmlLabel(pnlAboutCanvas, "lblAboutAuthor", QRect(36, 142, 420, 24));
    lblAboutWebsite = HtmlLabel(pnlAboutCanvas, "lblAboutWebsite", QRect(36, 170, 420, 24));
    // Clicks on the web-page line go where the button goes.
    View::Chrome::OnLabelClick(lblAboutWebsite, [this] { btnAboutWebsiteClick(); });
    lblAboutCopyright = HtmlLabel(pnlAboutCanvas, "lblAboutCopyright", QRect(36, 202, 420, 22));

    const auto button = [this](const char* AName, const QString& AText, QRect ABounds) {
        auto* b = new QPushButton(AText, pnlAboutCanvas);
        b->setObjectName(QString::fromLatin1(AName));
        b->setGeometry(ABounds);
        // Push buttons in a dialog are auto-default otherwise, and a focused one would take Enter
        // as a click before keyPressEvent could use it to hide the window.
        b->setAutoDefault(false);
        return b;
    };
    btnAboutCheckUpdates = button("btnAboutCheckUpdates", QStringLiteral("Check for Updates"), QRect(24, 248, 156, 32));
    btnAboutCheckUpdates->setCursor(Qt::PointingHandCursor);
    // Wider than a short site name needs, into the gap after "Check for Updates":
    // our site name is long enough that the smallest font still clipped it.
    btnAboutWebsite =
        button("btnAboutWebsite", QStringLiteral("Visit ") + Model::Product::Website(), QRect(196, 248, 180, 32));
    btnAboutWebsite->setCursor(Qt::PointingHandCursor);
    btnAboutClose = button("btnAboutClose", QStringLiteral("Close"), QRect(384, 248, 84, 32));
    connect(btnAboutCheckUpdates, &QPushButton::clicked, this, &TAboutForm::btnAboutCheckUpdatesClick);
    connect(btnAboutWebsite, &QPushButton::clicked, this, &TAboutForm::btnAboutWebsiteClick);
    connect(btnAboutClose, &QPushButton::clicked, this, &TAboutForm::reject);
}

TAboutForm::~TAboutForm() = default;

QString TAboutForm::WebsiteUrl()
{
    // Website() has to come without a scheme, since the same text is also shown on the button and
    // in the label.
    return QStringLiteral("https://") + Model::Product::Website();
}

void TAboutForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    // Set even when the theme is unchanged. Several calls while the window is hidden cost a single
    // restyle, at the next show.
    FThemeDirty = true;
    if (isVisible())
        RefreshAboutTheme();
}

void TAboutForm::OpenWindow()
{
    // Centred on the owner only when it is about to appear, so calling this for an open window
    // leaves it where the user moved it.
    if (parentWidget() && !isVisible())
        move(parentWidget()->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    // Also covers a window that was already visible, for which show() sends no show event.
    ApplyDarkTitleBar(this, FIsDark);
}

// QDialog sends the title bar's close here too. The base method is not called, so no result is set
// and no rejected signal is emitted.
void TAboutForm::reject()
{
    hide();
}

// Styling comes before the base call and the first paint, so the old colours do not flash up. With
// a clean flag only the title bar is done again.
void TAboutForm::showEvent(QShowEvent* AEvent)
{
    if (FThemeDirty)
        RefreshAboutTheme();
    else
        ApplyDarkTitleBar(this, FIsDark);
    QDialog::showEvent(AEvent);
}

void TAboutForm::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_F1:
        // F1 is consumed even without a help handler, so it does not travel on to the owner
        // window.
        AEvent->accept();
        if (OnRequestHelp)
            OnRequestHelp(this);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        AEvent->accept();
        hide();
        return;
    default:
        QDialog::keyPressEvent(AEvent);
    }
}

void TAboutForm::RefreshAboutTheme()
{
    FThemeDirty = false;
    ++FRestyleCount;
    setWindowTitle(QStringLiteral("About Quillhaven (v%1)").arg(App::Paths::GetAppVersion()));
    ApplyDarkTitleBar(this, FIsDark);
    const TThemePalette P = GetThemePalette(FIsDark);
    setPalette(ToQPalette(P));
    // The canvas must have the new value before the update() at the end, which repaints with it.
    pnlAboutCanvas->IsDark = FIsDark;

    // The colours are embedded in the markup, so a theme change has to rebuild each text; a new
    // palette alone would leave the old colours in place.
    lblAboutTitle->setText(QStringLiteral("<font color=\"%1\"><b>Quillhaven</b></font>").arg(Hex(P.TitleText)));
    StyleAboutLabel(lblAboutTitle, P.TitleText, 23, true);
    lblAboutSubtitle->setText(QStringLiteral("<font color=\"%1\"><b>--... ...--</b></font>  <font color=\"%2\">"
                                             "&#8226;  Integrated Ham Radio Workstation</font>")
                                  .arg(Hex(P.AccentText), Hex(P.PrimaryText)));
    StyleAboutLabel(lblAboutSubtitle, P.AccentText, 11.8, true);
    lblAboutVersion->setText(
        QStringLiteral("<font color=\"%1\"><b>Version %2</b></font>  <font color=\"%3\">|  "
                       "Corrix CAT  &#8226;  SDRplay  &#8226;  Band Map</font>")
            .arg(Hex(P.AccentText), App::Paths::GetAppVersion().toHtmlEscaped(), Hex(P.MutedText)));
    StyleAboutLabel(lblAboutVersion, P.MutedText, 11, false);
    lblAboutAuthor->setText(
        QStringLiteral("<font color=\"%1\">Created by</font>  <font color=\"%2\"><b>%3</b></font>")
            .arg(Hex(P.MutedText), Hex(P.PrimaryText), Model::Product::CreditHolder().toHtmlEscaped()));
    StyleAboutLabel(lblAboutAuthor, P.PrimaryText, 13, false);
    lblAboutWebsite->setText(QStringLiteral("<font color=\"%1\">Website:</font>  <font color=\"%2\"><u><b>%3</b></u>"
                                            "</font>")
                                 .arg(Hex(P.MutedText), Hex(P.AccentText), Model::Product::Website().toHtmlEscaped()));
    StyleAboutLabel(lblAboutWebsite, P.AccentText, 13, false);
    lblAboutCopyright->setText(QStringLiteral("<font color=\"%1\">Copyright &copy; %2 %3. All rights reserved.</font>")
                                   .arg(Hex(P.MutedText), Model::Product::CreditYear().toHtmlEscaped(),
                                        Model::Product::CreditHolder().toHtmlEscaped()));
    StyleAboutLabel(lblAboutCopyright, P.MutedText, 11.5, false);

    View::Chrome::StyleToolBarButton(btnAboutCheckUpdates, P, Model::MainMenu::bkSecondary);
    View::Chrome::StyleToolBarButton(btnAboutClose, P, Model::MainMenu::bkSecondary);
    View::Chrome::StyleToolBarButton(btnAboutWebsite, P, Model::MainMenu::bkPrimary);
    // Must follow the styling, which sets the font back to 12. It leaves 148 pixels for the text,
    // the button's width of 180 less 32.
    View::Chrome::FitButtonFont(btnAboutWebsite, 32);
    pnlAboutCanvas->update();
}

void TAboutForm::btnAboutCheckUpdatesClick()
{
    // Hidden before the handler runs, so a window that the handler opens does not compete with
    // this one. The website click, by contrast, leaves the form open.
    hide();
    if (OnCheckUpdates)
        OnCheckUpdates(this);
}

void TAboutForm::btnAboutWebsiteClick()
{
    if (OnOpenUrl)
        OnOpenUrl(WebsiteUrl());
}
