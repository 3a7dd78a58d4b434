/*
 * Drives the card splitter's drag logic with hand-made mouse events, then checks what it paints.
 * The drag reads the card's width through one callback at the press, reports new widths through a
 * second, and signals the end through a third. Its return value tells whether it took the event.
 * The paint test routes a widget's events through a filter into the same handler and compares
 * single pixels with the theme palette.
 */
#include "Theme.Manager.h"
#include "View.CardSplitter.h"

#include <QImage>

#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using View::TCardSplitterDrag;

bool Mouse(TCardSplitterDrag& ADrag, QWidget& AGrip, QEvent::Type AType, double AGlobalX, Qt::MouseButton AButton,
           Qt::MouseButtons AHeld)
{
    // The local position stays fixed and the global x alone varies, because the grip moves along
    // with the card during a real drag. AButton is the button that changed, none for a move; AHeld
    // is what is down afterwards.
    QMouseEvent e(AType, QPointF(2, 50), QPointF(2, 50), QPointF(AGlobalX, 300), AButton, AHeld, Qt::NoModifier);
    return ADrag.HandleEvent(&AGrip, &e, false);
}

TEST(CardSplitterDrag, LeftDragWidensTheCardFromItsWidthOnScreen)
{
    QWidget grip;
    grip.resize(6, 200);
    int onScreen = 400;
    std::vector<int> widths;
    int released = 0;
    TCardSplitterDrag drag;
    drag.CardWidth = [&] { return onScreen; };
    drag.Dragged = [&](int AWidth) { widths.push_back(AWidth); };
    drag.Released = [&] { ++released; };

    // Moves before a press, and a right-button press, start nothing.
    EXPECT_FALSE(Mouse(drag, grip, QEvent::MouseMove, 450, Qt::NoButton, Qt::LeftButton));
    EXPECT_FALSE(Mouse(drag, grip, QEvent::MouseButtonPress, 500, Qt::RightButton, Qt::RightButton));
    EXPECT_FALSE(Mouse(drag, grip, QEvent::MouseMove, 450, Qt::NoButton, Qt::RightButton));
    EXPECT_TRUE(widths.empty());

    EXPECT_TRUE(Mouse(drag, grip, QEvent::MouseButtonPress, 500, Qt::LeftButton, Qt::LeftButton));
    onScreen = 0; // read at the press only
    // Moving left widens: 400 + (500 - 449.6) = 450.4, reported as 450. The move to 520 gives 400
    // - 20 = 380, counted from the press and not from the previous move.
    EXPECT_TRUE(Mouse(drag, grip, QEvent::MouseMove, 449.6, Qt::NoButton, Qt::LeftButton));
    EXPECT_TRUE(Mouse(drag, grip, QEvent::MouseMove, 520, Qt::NoButton, Qt::LeftButton));
    // The button let go outside the window: moves without it are not the drag's.
    EXPECT_FALSE(Mouse(drag, grip, QEvent::MouseMove, 300, Qt::NoButton, Qt::NoButton));
    EXPECT_EQ(widths, (std::vector<int>{450, 380}));

    EXPECT_TRUE(Mouse(drag, grip, QEvent::MouseButtonRelease, 520, Qt::LeftButton, Qt::NoButton));
    EXPECT_EQ(released, 1);
    // A second release, and moves after it, belong to no drag.
    EXPECT_TRUE(Mouse(drag, grip, QEvent::MouseButtonRelease, 520, Qt::LeftButton, Qt::NoButton));
    EXPECT_FALSE(Mouse(drag, grip, QEvent::MouseMove, 400, Qt::NoButton, Qt::LeftButton));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(widths.size(), 2u);

    QEvent other(QEvent::Enter);
    EXPECT_FALSE(drag.HandleEvent(&grip, &other, true));
}

// Hands the grip's events to the drag, as the tab controllers' filters do.
class TForward : public QObject
{
public:
    // Held by reference, so the drag has to outlive the filter; the test declares it first.
    TCardSplitterDrag& Drag;
    bool Dark;
    TForward(TCardSplitterDrag& ADrag, bool ADark) : Drag(ADrag), Dark(ADark) {}
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        return Drag.HandleEvent(static_cast<QWidget*>(AWatched), AEvent, Dark);
    }
};

TEST(CardSplitterDrag, PaintsTheWindowFillWithAGripInTheThemesColours)
{
    for (const bool dark : {false, true}) {
        QWidget grip;
        grip.resize(6, 200);
        TCardSplitterDrag drag;
        TForward forward(drag, dark);
        grip.installEventFilter(&forward);
        QImage canvas(6, 200, QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, so a known fill makes the pixels depend on the
        // painting alone.
        canvas.fill(Qt::magenta);
        // Rendering sends the grip a paint event, which passes through the filter and so reaches
        // the drag.
        grip.render(&canvas);
        const auto P = Theme::Manager::GetThemePalette(dark);
        EXPECT_EQ(canvas.pixel(0, 0), Theme::Manager::ToQColor(P.WindowBackground).rgba()) << dark;
        // The middle dot of three.
        EXPECT_EQ(canvas.pixel(3, 100), Theme::Manager::ToQColor(P.MutedText).rgba()) << dark;
    }
}

} // namespace
