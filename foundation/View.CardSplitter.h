#pragma once
// The grip between a console and the card to its right (the CW history card, the
// FreeDV reporter card): it paints the window fill with three dots in the middle and
// turns a left-button drag into a new card width. Dragging left widens the card.
// The owner forwards the grip widget's events from its event filter.
#include <functional>

class QEvent;
class QWidget;

namespace View {

class TCardSplitterDrag
{
public:
    // The card's width on screen, read when a drag starts.
    std::function<int()> CardWidth;
    // A new width during the drag: the start width plus how far the grip went left.
    std::function<void(int)> Dragged;
    // The button let go after a drag.
    std::function<void()> Released;

    // Paints the grip (AGrip) or follows the drag; true when the event was taken.
    bool HandleEvent(QWidget* AGrip, QEvent* AEvent, bool AIsDark);

private:
    bool FDragging = false;
    double FStartX = 0;
    int FStartWidth = 0;
};

} // namespace View
