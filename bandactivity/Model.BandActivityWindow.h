#pragma once
// The band-activity window's responsive filter bar as a pure function of the
// window's client width: two rows of controls scaled down below the design
// width, the search box taking the rest of the first row.
#include <QList>
#include <QRect>
#include <QString>

namespace Model::BandActivityWindow {

struct TPlacedControl
{
    const char* Name;
    QRect Bounds;
};

// Widths below 980 lay out as 980; the scale is min(1, (W - 16) / 1202) on x and
// width (not on y and height); every width is at least 16 and every height at
// least 12 after rounding (halves to even).
QList<TPlacedControl> FilterBarLayout(int AClientWidth);
// The title and subtitle width: W - R - 24, at least 200, where R is the help
// button's and the pill's widths plus 46 (284 when either is missing: <= 0).
int TitleWidth(int AClientWidth, int AHelpButtonWidth, int APillWidth);
// The footer hint: W - 128, at least 180.
int FooterHintWidth(int AClientWidth);

} // namespace Model::BandActivityWindow
