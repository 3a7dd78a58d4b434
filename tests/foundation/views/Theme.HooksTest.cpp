/*
 * Tests the styling of tabs, line edits, memo fields and the logo. Repeated styling must leave a
 * single hook object on a control, and switching themes must give the same pixels as styling once.
 * Most colour checks render a widget to an image and compare chosen points with the palette for
 * that theme, while sizes and margins are checked through plain geometry functions.
 */
#include "Theme.Manager.h"

#include "Support.QtPrinters.h"

#include <QCursor>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace Theme::Manager;

namespace {

// Only direct children count, so the caller must pass the object that carries the hook, such as
// the tab bar and not its tab widget.
int HookCount(QObject* AControl, const char* AName)
{
    return int(AControl->findChildren<QObject*>(QString::fromLatin1(AName), Qt::FindDirectChildrenOnly).size());
}

// The width of 700 leaves free strip beside the tabs: at the sizes used below they take 191 + 181
// + 181 = 553.
std::unique_ptr<QTabWidget> MakeTabs()
{
    auto tabs = std::make_unique<QTabWidget>();
    for (const char* title : {"Band Activity", "Log && Export", "Modes"})
        tabs->addTab(new QWidget, QString::fromLatin1(title));
    tabs->resize(700, 200);
    return tabs;
}

// Renders a top-level widget away from the mouse, so no control shows its hover look.
QImage Render(QWidget& AWidget)
{
    QCursor::setPos(0, 0);
    AWidget.move(300, 300);
    AWidget.show();
    QCoreApplication::processEvents();
    // A fixed pixel format lets two renderings be compared with == directly.
    return AWidget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Rounds to the nearest pixel and forces the alpha byte to opaque, so the result can be compared
// with a palette colour.
QRgb PixelAt(const QImage& AImage, QPointF APoint)
{
    return AImage.pixel(APoint.toPoint()) | 0xFF000000u;
}

} // namespace

TEST(ThemeTabs, OneHookAndTheDesignSizes)
{
    auto tabs = MakeTabs();
    ApplyModernTabStyle(tabs.get(), false, 174, 38, 16);
    ApplyModernTabStyle(tabs.get(), true, 174, 38, 16);
    EXPECT_EQ(HookCount(tabs->tabBar(), kModernTabHookName), 1);
    tabs->show();
    QCoreApplication::processEvents();
    // The main window's tool strip: first tab 174 + 16 + 1, the others 174 + 7, all 38 + 6 high.
    EXPECT_EQ(tabs->tabBar()->tabRect(0).size(), QSize(191, 44));
    EXPECT_EQ(tabs->tabBar()->tabRect(1).size(), QSize(181, 44));
    EXPECT_EQ(tabs->tabBar()->tabRect(2).size(), QSize(181, 44));
    ApplyModernTabStyle(static_cast<QTabWidget*>(nullptr), true, 174, 38, 16); // ignored
}

TEST(ThemeTabs, StripAndTabGeometry)
{
    // In these four cases the result is the largest of the two arguments and 42, so an empty strip
    // still has a height.
    EXPECT_EQ(ModernTabStripHeight(0, 0), 42);
    EXPECT_EQ(ModernTabStripHeight(1, 0), 42);
    EXPECT_EQ(ModernTabStripHeight(0, 44), 44);
    EXPECT_EQ(ModernTabStripHeight(50, 44), 50);
    EXPECT_EQ(ModernTabLabel(QStringLiteral("Log && Export")), QStringLiteral("Log & Export"));
    EXPECT_EQ(ModernTabLabel(QStringLiteral("Modes")), QStringLiteral("Modes"));
    // The first tab is indented by 16 and the next has a gap of 6, each with half a pixel for the
    // outline. Both come out 174 wide: 190.5 - 16.5 and 371.5 - 197.5.
    EXPECT_EQ(ModernTabRect(QRectF(0, 0, 191, 44), 16), QRectF(QPointF(16.5, 6.5), QPointF(190.5, 43.5)));
    EXPECT_EQ(ModernTabRect(QRectF(191, 0, 181, 44), 0), QRectF(QPointF(197.5, 6.5), QPointF(371.5, 43.5)));
}

TEST(ThemeTabs, PaintedColoursFollowTheThemeAndSurviveSwitching)
{
    auto fresh = MakeTabs();
    ApplyModernTabStyle(fresh.get(), true, 174, 38, 16);
    auto switched = MakeTabs();
    ApplyModernTabStyle(switched.get(), true, 174, 38, 16);
    // The detour through the light theme is the point of the test: any colour it left behind would
    // make the dark image differ from the fresh one.
    ApplyModernTabStyle(switched.get(), false, 174, 38, 16);
    const QImage light = Render(*switched);
    ApplyModernTabStyle(switched.get(), true, 174, 38, 16);
    const QImage dark = Render(*switched);
    EXPECT_EQ(dark, Render(*fresh));
    EXPECT_NE(dark, light);

    const TThemePalette d = GetThemePalette(true);
    const TThemePalette l = GetThemePalette(false);
    // tabRect() answers in tab bar coordinates while the image shows the whole tab widget; the two
    // agree as long as the bar starts at the widget's top left corner.
    const QRect first = switched->tabBar()->tabRect(0);
    const QRect second = switched->tabBar()->tabRect(1);
    // Inside the selected tab, near its top: the card colour; beside the tabs: the strip.
    const QPointF inSelected(first.center().x(), first.top() + 12);
    const QPointF besideTabs(switched->width() - 5, 10);
    const QPointF page(switched->width() / 2, 150);
    const QPointF inIdleTab(second.left() + 20, second.top() + 12);
    EXPECT_EQ(PixelAt(dark, inSelected), d.CardBackground);
    EXPECT_EQ(PixelAt(dark, besideTabs), d.TabStripBackground);
    // An idle tab has no fill of its own, so the strip's colour shows through.
    EXPECT_EQ(PixelAt(dark, inIdleTab), d.TabStripBackground);
    EXPECT_EQ(PixelAt(dark, page), d.WindowBackground);
    EXPECT_EQ(PixelAt(light, inSelected), l.CardBackground);
    EXPECT_EQ(PixelAt(light, besideTabs), l.TabStripBackground);
    EXPECT_EQ(PixelAt(light, page), l.WindowBackground);
    // The indicator bar under the selected tab.
    EXPECT_EQ(PixelAt(dark, QPointF(first.center().x(), first.bottom() - 1)), d.TabIndicator);
}

TEST(ThemeTabs, HoveredTabGetsTheSubtleSurface)
{
    auto tabs = MakeTabs();
    ApplyModernTabStyle(tabs.get(), true, 174, 38, 16);
    const QImage before = Render(*tabs);
    const QRect second = tabs->tabBar()->tabRect(1);
    const QPointF inIdleTab(second.left() + 20, second.top() + 12);
    EXPECT_EQ(PixelAt(before, inIdleTab), GetThemePalette(true).TabStripBackground);
    QTest::mouseMove(tabs->tabBar(), second.center());
    QCoreApplication::processEvents();
    // Grabbed directly, because Render() would park the pointer elsewhere and could end the hover.
    const QImage hovered = tabs->grab().toImage();
    EXPECT_EQ(PixelAt(hovered, inIdleTab), GetThemePalette(true).SubtleSurface);
    // sendEvent() delivers at once and does not take ownership, so the event can live on the
    // stack.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tabs->tabBar(), &leave);
    EXPECT_EQ(PixelAt(tabs->grab().toImage(), inIdleTab), GetThemePalette(true).TabStripBackground);
}

TEST(ThemeEdits, OneHookAndRestyleKeepsTheDesignHeight)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(QStringLiteral("K1ABC"));
    // The height is fixed before styling, and the font and margins set by the hook must not change
    // it, even after three stylings.
    edit->setFixedHeight(28);
    layout->addWidget(edit);
    ApplyModernEditStyle(edit, true, 12.5, true);
    ApplyModernEditStyle(edit, false, 12.5, true);
    ApplyModernEditStyle(edit, true, 12.5, true);
    EXPECT_EQ(HookCount(edit, kModernEditHookName), 1);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->height(), 28);
    EXPECT_TRUE(edit->font().bold());
    // The size is given in pixels and stored in points: at 96 dots per inch a pixel is 0.75 point,
    // so 12.5 becomes 9.375.
    EXPECT_DOUBLE_EQ(edit->font().pointSizeF(), 12.5 * 0.75);
    EXPECT_EQ(edit->font().families().constFirst(), QStringLiteral("Segoe UI"));
    ApplyModernEditStyle(nullptr, true, 12, false); // ignored
}

TEST(ThemeEdits, ContentMarginsByHeight)
{
    EXPECT_EQ(ModernEditContentMargins(30), QMarginsF(6, 1, 6, 1));
    EXPECT_EQ(ModernEditContentMargins(30.5), QMarginsF(6, 1, 6, 1));
    EXPECT_EQ(ModernEditContentMargins(34), QMarginsF(8, 2, 8, 2));
}

TEST(ThemeEdits, BoxColoursIdleFocusedAndAfterSwitching)
{
    QLineEdit fresh(QStringLiteral("abc"));
    // Without this, showing the window could give the field the focus, and the idle colours would
    // not be seen.
    fresh.setFocusPolicy(Qt::NoFocus);
    fresh.resize(160, 30);
    ApplyModernEditStyle(&fresh, true, 12, false);
    QLineEdit switched(QStringLiteral("abc"));
    switched.setFocusPolicy(Qt::NoFocus);
    switched.resize(160, 30);
    ApplyModernEditStyle(&switched, true, 12, false);
    ApplyModernEditStyle(&switched, false, 12, false);
    const QImage light = Render(switched);
    ApplyModernEditStyle(&switched, true, 12, false);
    const QImage dark = Render(switched);
    EXPECT_EQ(dark, Render(fresh));
    // The sheets are compared as well as the images, since a leftover rule need not show in this
    // one state.
    EXPECT_EQ(switched.styleSheet(), fresh.styleSheet());
    EXPECT_EQ(switched.palette().color(QPalette::Text), ToQColor(GetEditColors(true).Text));

    const TEditColors d = GetEditColors(true);
    const TEditColors l = GetEditColors(false);
    const QPointF inside(150, 15); // right of the text, inside the box
    EXPECT_EQ(PixelAt(dark, inside), d.Fill);
    EXPECT_EQ(PixelAt(light, inside), l.Fill);
    // Row 0 at half the width is the top edge, clear of the corners.
    EXPECT_EQ(PixelAt(dark, QPointF(80, 0)), d.Border);
    EXPECT_EQ(PixelAt(light, QPointF(80, 0)), l.Border);

    // Focused: the focus fill and the accent border.
    switched.setFocusPolicy(Qt::StrongFocus);
    switched.activateWindow();
    switched.setFocus();
    QCoreApplication::processEvents();
    // Fatal, because the colours below mean nothing if the window system did not grant the focus.
    ASSERT_TRUE(switched.hasFocus());
    const QImage focused = Render(switched);
    EXPECT_EQ(PixelAt(focused, inside), d.FocusFill);
    EXPECT_EQ(PixelAt(focused, QPointF(80, 0)), d.FocusBorder);
}

// The hook guards its own sheet: a foreign one is dropped and the saved text comes back.
TEST(ThemeEdits, AStyleSheetSetLaterIsReplacedByTheHook)
{
    QLineEdit edit;
    edit.setFixedSize(160, 30);
    ApplyModernEditStyle(&edit, true, 12, false);
    const QString sheet = edit.styleSheet();
    // Set while the field is still hidden, so the check waits until it has been shown and events
    // have run.
    edit.setStyleSheet(QStringLiteral("QLineEdit { background: red; }"));
    edit.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.styleSheet(), sheet);
    edit.setStyleSheet(QStringLiteral("QLineEdit { background: blue; }"));
    // No events are run in between: on a visible field the sheet must be back by the time
    // setStyleSheet() returns.
    EXPECT_EQ(edit.styleSheet(), sheet);
}

// Both kinds of text area share the hook name of the line edits, and their styling call has no
// bold argument to pass.
TEST(ThemeMemos, OneHookNeverBold)
{
    QPlainTextEdit memo(QStringLiteral("notes"));
    memo.setFocusPolicy(Qt::NoFocus);
    memo.resize(200, 80);
    ApplyModernMemoStyle(&memo, false, 11.5);
    ApplyModernMemoStyle(&memo, true, 11.5);
    EXPECT_EQ(HookCount(&memo, kModernEditHookName), 1);
    EXPECT_FALSE(memo.font().bold());
    const QImage image = Render(memo);
    // Near the lower right corner, away from the text. The dark fill also shows that the second
    // styling won over the first.
    EXPECT_EQ(PixelAt(image, QPointF(190, 70)), GetEditColors(true).Fill);

    QTextEdit rich;
    rich.setFocusPolicy(Qt::NoFocus);
    rich.resize(200, 80);
    ApplyModernMemoStyle(&rich, false, 12);
    ApplyModernMemoStyle(&rich, false, 12);
    EXPECT_EQ(HookCount(&rich, kModernEditHookName), 1);
    EXPECT_EQ(PixelAt(Render(rich), QPointF(190, 70)), GetEditColors(false).Fill);
    EXPECT_EQ(PixelAt(Render(rich), QPointF(100, 0)), GetEditColors(false).Border);
}

// The logo is a centred square with the shorter side as its size: in 200 by 100 the side is 100
// and the left edge (200 - 100) / 2 = 50.
TEST(ThemeLogo, GeometryAndDrawing)
{
    const TAppLogoGeometry wide = AppLogoGeometry(QRectF(0, 0, 200, 100));
    EXPECT_TRUE(wide.Visible);
    EXPECT_EQ(wide.Side, 100);
    EXPECT_EQ(wide.Left, 50);
    EXPECT_EQ(wide.Top, 0);
    EXPECT_FALSE(wide.Small);
    EXPECT_TRUE(AppLogoGeometry(QRectF(0, 0, 32, 32)).Small);
    EXPECT_FALSE(AppLogoGeometry(QRectF(0, 0, 4, 4)).Visible);

    QImage image(200, 100, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before alpha is used to tell what was
    // drawn.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&image);
        DrawAppLogo(&painter, QRectF(0, 0, 200, 100), true);
    }
    EXPECT_EQ(qAlpha(image.pixel(20, 50)), 0);  // left of the centred square
    EXPECT_EQ(qAlpha(image.pixel(180, 50)), 0); // right of it
    EXPECT_EQ(qAlpha(image.pixel(100, 50)), 255);

    QImage tiny(4, 4, QImage::Format_ARGB32);
    tiny.fill(Qt::transparent);
    {
        QPainter painter(&tiny);
        DrawAppLogo(&painter, QRectF(0, 0, 4, 4), false);
        // A null painter must be ignored, although this size would be large enough to draw.
        DrawAppLogo(nullptr, QRectF(0, 0, 40, 40), false);
    }
    // A 4 by 4 area is below the visible size, so every pixel must still be transparent.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(tiny.pixel(x, y)), 0);
}
