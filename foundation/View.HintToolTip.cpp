/*
 * Draws the hint tooltip and places it on the screen. ShowAt stores the text, measures it with
 * SizeForText, finds a position with PlaceBesideCursor and then shows the window. paintEvent draws
 * from the stored text and colours, so a change to either needs update() to reach the screen.
 */
#include "View.HintToolTip.h"

#include "Model.ControlHints.h"
#include "Theme.Manager.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

namespace {

constexpr int PadX = 8;
constexpr int PadY = 5;
// Shared by measuring and drawing; different flags would wrap the text differently from the size
// computed for it.
constexpr int TextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

} // namespace

THintToolTipWindow::THintToolTipWindow()
    : QWidget(nullptr,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
{
    setObjectName(QStringLiteral("qhHintToolTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(Theme::Manager::UiFont(12));
    ApplyTheme(false);
}

void THintToolTipWindow::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    // A small card over the window, with the stronger border of a hovered control so
    // it stands off a card behind it.
    const Theme::Manager::TThemePalette palette = Theme::Manager::GetThemePalette(AIsDark);
    FFill = Theme::Manager::ToQColor(palette.CardBackground);
    FBorder = Theme::Manager::ToQColor(palette.SecondaryButtonHoverBorder);
    FTextColor = Theme::Manager::ToQColor(palette.PrimaryText);
    update();
}

QSize THintToolTipWindow::SizeForText() const
{
    const QFontMetrics fm(font());
    const QRect r = fm.boundingRect(QRect(0, 0, Model::ControlHints::HintTipMaxWidth, 100000), TextFlags, FText);
    return QSize(r.width() + 2 * PadX, r.height() + 2 * PadY);
}

QPoint THintToolTipWindow::PlaceBesideCursor(QPoint ACursor, QSize ASize, const QRect& AScreen)
{
    QPoint p(ACursor.x() + Model::ControlHints::HintTipOffsetX, ACursor.y() + Model::ControlHints::HintTipOffsetY);
    if (AScreen.isEmpty())
        return p;
    // QRect::right() is left + width - 1, hence the + 1: on a screen 1920 wide from x = 0, a
    // tooltip 200 wide is moved back to x = 1720.
    if (p.x() + ASize.width() > AScreen.right() + 1)
        p.setX(AScreen.right() + 1 - ASize.width());
    // Flips above the cursor instead of sliding up, which could cover it: cursor y 1070 and height
    // 30 give 1036.
    if (p.y() + ASize.height() > AScreen.bottom() + 1)
        p.setY(ACursor.y() - ASize.height() - 4);
    // These come last, so a tooltip larger than the screen keeps its top left corner visible.
    p.setX(qMax(p.x(), AScreen.left()));
    p.setY(qMax(p.y(), AScreen.top()));
    return p;
}

void THintToolTipWindow::ShowAt(const QString& AText, QPoint ACursorScreenPt)
{
    FText = AText;
    const QSize size = SizeForText();
    const QScreen* screen = QGuiApplication::screenAt(ACursorScreenPt);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    setGeometry(QRect(PlaceBesideCursor(ACursorScreenPt, size, area), size));
    show();
    update();
}

void THintToolTipWindow::HideTip()
{
    hide();
}

void THintToolTipWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), FFill);
    p.setPen(FBorder);
    // drawRect with a one-pixel pen paints one pixel beyond the given width and height, hence the
    // - 1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(FTextColor);
    p.drawText(rect().adjusted(PadX, PadY, -PadX, -PadY), TextFlags, FText);
}
