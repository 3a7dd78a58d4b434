// Status buttons are restyled on every status update (the recorder's timer, each
// rig snapshot): restyling with what they already have must not re-polish,
// change the font or repaint them.
#include "Theme.Manager.h"
#include "View.Chrome.h"

#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

namespace {

class TEventCounter : public QObject
{
public:
    std::map<QEvent::Type, int> Counts;

protected:
    bool eventFilter(QObject*, QEvent* AEvent) override
    {
        ++Counts[AEvent->type()];
        return false;
    }
};

TEST(ChromeStyle, RestylingAButtonWithItsOwnStyleChangesNothing)
{
    using Model::MainMenu::bkDanger;
    using Model::MainMenu::bkSecondary;
    const auto light = Theme::Manager::GetThemePalette(false);
    const auto dark = Theme::Manager::GetThemePalette(true);
    QWidget window;
    window.resize(300, 100);
    auto* button = new QPushButton(QStringLiteral("RX EQ LIVE"), &window);
    button->setGeometry(10, 10, 200, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The rig toolbar's copy is set in a smaller font than the standard one.
    for (const double size : {0.0, 9.0}) {
        SCOPED_TRACE(size);
        View::Chrome::StyleToolBarButton(button, light, bkSecondary, size);
        QCoreApplication::processEvents();
        const QFont font = button->font();
        TEventCounter seen;
        button->installEventFilter(&seen);
        for (int i = 0; i < 5; ++i) {
            View::Chrome::StyleToolBarButton(button, light, bkSecondary, size);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(seen.Counts[QEvent::StyleChange], 0);
        EXPECT_EQ(seen.Counts[QEvent::FontChange], 0);
        EXPECT_EQ(seen.Counts[QEvent::Paint], 0);
        EXPECT_EQ(button->font(), font);

        // A real change still restyles and repaints.
        for (const auto& [palette, kind] : {std::pair{dark, bkSecondary}, std::pair{light, bkDanger}}) {
            const QString before = button->styleSheet();
            const int painted = seen.Counts[QEvent::Paint];
            View::Chrome::StyleToolBarButton(button, palette, kind, size);
            QCoreApplication::processEvents();
            EXPECT_NE(button->styleSheet(), before);
            EXPECT_GT(seen.Counts[QEvent::Paint], painted);
        }
        button->removeEventFilter(&seen);
    }
    EXPECT_DOUBLE_EQ(button->font().pointSizeF(), Theme::Manager::UiFont(9).pointSizeF());
}

} // namespace
