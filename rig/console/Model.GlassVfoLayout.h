#pragma once
// Geometry of the glass VFO display: one pure function from the panel's
// rectangle to every fixed rectangle of the face (frame, header pills, chip
// row, the two VFO rows, band-plan strip, filter sketch, function badges), and
// the inner layout of one VFO row from measured text widths. The painting and
// the pointer handling both use these, so a click lands on what is drawn.
// Qt Core only; all coordinates are panel pixels.
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace Model::GlassVfo {

// Inner widths below which the face switches to its compact and narrow forms.
inline constexpr double KCompactWidth = 475;
inline constexpr double KNarrowWidth = 385;
inline constexpr int KFunctionBadgeCount = 12;

struct TGlassLayout
{
    QRectF Inner; // the paint rectangle inset by 1
    bool Compact = false;
    bool Narrow = false;
    bool Wide = false; // the filter sketch is shown

    // Header row.
    QRectF StatePill;
    QRectF StatusText;
    QRectF AntennaPill; // empty when narrow
    QRectF MiddlePill;  // temperature or definition count; empty when compact
    QRectF LinkPill;    // latency / events, or the engine pill

    // Chip row: the band chip and step badge are fixed; the chips after the
    // step badge run from ChipRowStart while they fit before ChipRowEnd.
    QRectF BandChip;
    QRectF StepPill;
    double ChipRowStart = 0;
    double ChipRowEnd = 0;
    double ChipTop = 0;
    double ChipBottom = 0;

    double SeparatorTop = 0;    // y of the line under the header
    double SeparatorBottom = 0; // y of the line over the badges

    QRectF VfoA;
    QRectF VfoB;
    QRectF Strip;
    QRectF FilterPanel; // empty unless wide

    // The twelve function badges as drawn, and the slots they sit in (the slot
    // is the badge plus its one-pixel margins; clicks are tested on slots).
    std::array<QRectF, KFunctionBadgeCount> Badges;
    std::array<QRectF, KFunctionBadgeCount> BadgeSlots;
};

TGlassLayout ComputeGlassLayout(const QRectF& ARect);

// The function badge under APoint of a face laid out as ALayout, -1 for none.
// Nothing is hit on a face 140 pixels wide or less, or with slots of 4 pixels
// or less.
int FunctionBadgeAt(const TGlassLayout& ALayout, const QPointF& APoint);

// Width of a text in the bold face at a design size; AMono for the digits' font.
using TTextMeasure = std::function<double(const QString& AText, double ASize, bool AMono)>;

struct TVfoRowLayout
{
    bool Small = false; // row narrower than 300
    double LabelWidth = 0;
    double ModeWidth = 0;
    double PillHeight = 0;
    QRectF Accent;
    QRectF LabelPill;
    QRectF RolePill;      // the whole role area (one pill)
    QRectF RolePillLeft;  // "RX" half when receiver and transmitter share the row
    QRectF RolePillRight; // "TX" half
    QRectF ModePill;
    QRectF InfoPill;

    double X1 = 0, X2 = 0, Room = 0;
    double BigSize = 0, SmallSize = 0, UnitSize = 0;
    double UnitWidth = 0; // 0 when "MHz" is left out
    double DigitBig = 0, DigitSmall = 0; // width of "0" at each size
    double HzLeft = 0;
    double CentreY = 0;
    QRectF MhzRect;
    QRectF HzRect;
    QRectF UnitRect; // empty when UnitWidth is 0
    QRectF HintRect;
};

TVfoRowLayout ComputeVfoRowLayout(const QRectF& ARow, bool AIsA, bool AHovered, const TTextMeasure& AMeasure);

// The bar under the digit one wheel notch of AStepHz changes.
QRectF StepMarkRect(const TVfoRowLayout& ARow, double ARowBottom, std::int64_t AStepHz);

} // namespace Model::GlassVfo
