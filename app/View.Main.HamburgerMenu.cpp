// The main window's hamburger menu (see View.Main.HamburgerMenu.h).
#include "View.Main.HamburgerMenu.h"

#include "Model.Product.h"
#include "Theme.Manager.h"
#include "View.Chrome.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"
#include "View.PaintedFrame.h"
#include "View.ToolWindow.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

using namespace Model::MainMenu;
using View::ToolWindow::NewButton;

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

} // namespace

THamburgerMenu::THamburgerMenu(TDeps ADeps) : FDeps(std::move(ADeps)) {}

void THamburgerMenu::BuildButton(QWidget* ABanner)
{
    btnHamburgerMenu = new THamburgerButton(ABanner);
    btnHamburgerMenu->setObjectName(QStringLiteral("btnHamburgerMenu"));
    btnHamburgerMenu->setGeometry(12, 11, 36, 34);
    QObject::connect(btnHamburgerMenu, &QPushButton::clicked, FDeps.Window,
                     [this] { TMainLifecycle::Contained("opening the menu", [this] { btnHamburgerMenuClick(); }); });
}

void THamburgerMenu::BuildHamburgerMenu()
{
    popupHamburgerMenu = new QFrame(FDeps.Window, Qt::Popup | Qt::FramelessWindowHint);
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
        QPushButton* b =
            NewButton(pnlHamburgerMenu, QString::fromLatin1(info.Name), QString::fromLatin1(info.DefaultText));
        FMenuButtons[i] = b;
        QObject::connect(b, &QPushButton::clicked, FDeps.Window, [this, i] {
            TMainLifecycle::Contained(MenuEntryInfo(TMenuEntry(i)).Name, [&] { MenuEntryClick(TMenuEntry(i)); });
        });
    }
    lblHamburgerFooter = NewLabel(pnlHamburgerMenu, "lblHamburgerFooter", QString(), Qt::RichText);
    View::Chrome::OnLabelClick(lblHamburgerFooter, [this] { FDeps.OpenWebsite(); });
    // Every entry starts as its part stands at start; opening the menu updates them.
    const TMenuProgramState state = FDeps.ProgramState();
    for (int i = 0; i < meCount; ++i)
        FMenuButtons[i]->setEnabled(MenuEntryState(TMenuEntry(i), state, FMenuButtons[i]->text()).Enabled);
    LayoutHamburgerMenu();
}

void THamburgerMenu::LayoutHamburgerMenu()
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

void THamburgerMenu::btnHamburgerMenuClick()
{
    if (!popupHamburgerMenu)
        return;
    const TMenuProgramState state = FDeps.ProgramState();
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

void THamburgerMenu::FitMenuFonts()
{
    for (int i = 0; i < meCount; ++i) {
        if (!FMenuButtons[i])
            continue;
        // A state text can be longer than the default one: start from the full size.
        FMenuButtons[i]->setFont(Theme::Manager::UiFont(12, MenuEntryInfo(TMenuEntry(i)).Kind == bkPrimary));
        View::Chrome::FitButtonFont(FMenuButtons[i], 12);
    }
}

void THamburgerMenu::CloseHamburgerMenu()
{
    if (popupHamburgerMenu && popupHamburgerMenu->isVisible())
        popupHamburgerMenu->hide();
}

void THamburgerMenu::MenuEntryClick(TMenuEntry AEntry)
{
    CloseHamburgerMenu();
    if (const auto window = EntryWindow(AEntry)) {
        FDeps.ToolWindows->Open(*window);
        return;
    }
    FDeps.RunEntry(AEntry, FMenuButtons[AEntry]);
}

void THamburgerMenu::ApplyMenuTheme(const Theme::Manager::TThemePalette& P)
{
    using Theme::Manager::ColorToHtmlHex;
    if (auto* hamburger = dynamic_cast<THamburgerButton*>(btnHamburgerMenu)) {
        View::Chrome::StyleToolBarButton(hamburger, P, bkSecondary);
        hamburger->BarColor = Theme::Manager::ToQColor(P.TitleText);
        hamburger->update();
    }
    if (pnlHamburgerMenu) {
        pnlHamburgerMenu->setStyleSheet(QStringLiteral("QFrame#pnlHamburgerMenu { background: %1; border: 1px solid %2;"
                                                       " border-radius: 8px; }")
                                            .arg(ColorToHtmlHex(P.CardBackground), ColorToHtmlHex(P.CardBorder)));
        View::Chrome::StyleHtmlLabel(lblHamburgerTitle, P.AccentText, 10.5, true);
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
        View::Chrome::StyleHtmlLabel(lblHamburgerFooter, P.MutedText, 10, false);
    }
}
