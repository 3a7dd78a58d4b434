// The glass VFO display's geometry: the face's rectangles by panel size, the
// function-badge hit test and one VFO row's inner layout.
#include "Model.GlassVfoLayout.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::GlassVfo;

// Takes edges, not sizes: the third and fourth numbers are the right and bottom coordinates, while
// the QRectF entries in the case table hold width and height. The tolerance of 1e-6 absorbs the
// rounding of fractional edges such as 441.48, and AWhat names the rectangle when an edge is off.
void ExpectRect(const QRectF& AActual, double ALeft, double ATop, double ARight, double ABottom, const char* AWhat)
{
    EXPECT_NEAR(AActual.left(), ALeft, 1e-6) << AWhat;
    EXPECT_NEAR(AActual.top(), ATop, 1e-6) << AWhat;
    EXPECT_NEAR(AActual.right(), ARight, 1e-6) << AWhat;
    EXPECT_NEAR(AActual.bottom(), ABottom, 1e-6) << AWhat;
}

TEST(GlassLayout, RectanglesBySize)
{
    // In every case the header and rows keep 9 pixels free at the left, and the content ends 9
    // pixels before the right edge: 400 wide gives 382.
    const struct
    {
        double W, H;
        bool Compact, Narrow, Wide;
        // Each is x, y, width, height. An empty Filter stands for a face without the sketch. On a
        // wide face the sketch takes 24 % of the width less 2: 598 · 0.24 = 143.52, so it starts
        // at 591 - 143.52 = 447.48 and the rows end at 441.48.
        QRectF VfoA, VfoB, Strip, Step, Filter;
        // An x coordinate, not a width. It lies 157 pixels before the right edge (400 gives 243),
        // or 125 on a narrow face (380 gives 255).
        double ChipRowEnd;
    } cases[] = {
        // Compact, not narrow: the 400-wide step badge spans x 53..161, y 32..52.
        {400, 180, true, false, false, {9, 56, 382, 40}, {9, 99, 382, 31}, {9, 133, 382, 13}, {53, 32, 108, 20}, {},
         243},
        // Narrow: the step badge is shortened and the chip row ends further right.
        {380, 180, true, true, false, {9, 56, 362, 40}, {9, 99, 362, 31}, {9, 133, 362, 13}, {53, 32, 66, 20}, {},
         255},
        // The wider header, but too low for the filter sketch.
        {480, 170, false, false, false, {9, 56, 462, 34}, {9, 93, 462, 27}, {9, 123, 462, 13}, {59, 32, 108, 20}, {},
         323},
        // Wide: filter sketch at the right, rows end 6 pixels before it, taller strip and gaps.
        {600, 240, false, false, true, {9, 56, 432.48, 71}, {9, 131, 432.48, 54}, {9, 189, 432.48, 17},
         {59, 32, 108, 20}, {447.48, 56, 143.52, 149}, 443},
        // The smallest wide panel, and one pixel less.
        {522, 188, false, false, true, {9, 56, 373.2, 45}, {9, 104, 373.2, 34}, {9, 141, 373.2, 13},
         {59, 32, 108, 20}, {388.2, 56, 124.8, 97}, 365},
        {521, 188, false, false, false, {9, 56, 503, 45}, {9, 104, 503, 34}, {9, 141, 503, 13}, {59, 32, 108, 20}, {},
         364},
        // Very low: the rows keep their 54-pixel minimum and run past the badges.
        {300, 120, true, true, false, {9, 56, 282, 31}, {9, 90, 282, 23}, {9, 116, 282, 13}, {53, 32, 66, 20}, {},
         175},
    };
    for (const auto& c : cases) {
        const TGlassLayout g = ComputeGlassLayout(QRectF(0, 0, c.W, c.H));
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
        EXPECT_EQ(g.Compact, c.Compact);
        EXPECT_EQ(g.Narrow, c.Narrow);
        EXPECT_EQ(g.Wide, c.Wide);
        ExpectRect(g.VfoA, c.VfoA.left(), c.VfoA.top(), c.VfoA.right(), c.VfoA.bottom(), "VFO A");
        ExpectRect(g.VfoB, c.VfoB.left(), c.VfoB.top(), c.VfoB.right(), c.VfoB.bottom(), "VFO B");
        ExpectRect(g.Strip, c.Strip.left(), c.Strip.top(), c.Strip.right(), c.Strip.bottom(), "strip");
        ExpectRect(g.StepPill, c.Step.left(), c.Step.top(), c.Step.right(), c.Step.bottom(), "step badge");
        // The flag and the rectangle have to agree: a panel that is not wide must leave the filter
        // rectangle empty, not merely unused.
        if (c.Wide)
            ExpectRect(g.FilterPanel, c.Filter.left(), c.Filter.top(), c.Filter.right(), c.Filter.bottom(), "filter");
        else
            EXPECT_TRUE(g.FilterPanel.isEmpty());
        EXPECT_DOUBLE_EQ(g.ChipRowEnd, c.ChipRowEnd);
        // The chips begin 4 pixels after the step badge, so shortening the badge moves them left:
        // 165 on the 400-wide face, 123 on the 380-wide one.
        EXPECT_DOUBLE_EQ(g.ChipRowStart, g.StepPill.right() + 4);
    }
}

TEST(GlassLayout, HeaderPillsFollowTheWidth)
{
    // With all four pills present, neighbours are 6 pixels apart and the link pill ends at 600 - 9
    // = 591. The status text gets what is left between the state and antenna pills, 121 to 315.
    const TGlassLayout wide = ComputeGlassLayout(QRectF(0, 0, 600, 240));
    ExpectRect(wide.StatePill, 9, 5, 115, 26, "state");
    ExpectRect(wide.AntennaPill, 321, 5, 381, 26, "antenna");
    ExpectRect(wide.MiddlePill, 387, 5, 457, 26, "middle");
    ExpectRect(wide.LinkPill, 463, 5, 591, 26, "link");
    ExpectRect(wide.StatusText, 121, 5, 315, 26, "status");
    EXPECT_DOUBLE_EQ(wide.SeparatorTop, 29);
    EXPECT_DOUBLE_EQ(wide.SeparatorBottom, 209);

    // The compact face shortens the state and link pills to 88 pixels and drops the middle one.
    // The antenna pill then sits 4 pixels before the link pill, and the status text still stops 6
    // pixels before the antenna pill.
    const TGlassLayout compact = ComputeGlassLayout(QRectF(0, 0, 400, 180));
    ExpectRect(compact.StatePill, 9, 5, 97, 26, "compact state");
    ExpectRect(compact.LinkPill, 303, 5, 391, 26, "compact link");
    ExpectRect(compact.AntennaPill, 249, 5, 299, 26, "compact antenna");
    EXPECT_TRUE(compact.MiddlePill.isEmpty());
    EXPECT_DOUBLE_EQ(compact.StatusText.right(), 243);

    // Without an antenna pill the status text runs on to 277, which is 6 pixels before an 88-wide
    // link pill ending at 371.
    const TGlassLayout narrow = ComputeGlassLayout(QRectF(0, 0, 380, 180));
    EXPECT_TRUE(narrow.AntennaPill.isEmpty());
    EXPECT_DOUBLE_EQ(narrow.StatusText.right(), 277);
}

TEST(GlassLayout, BadgesAreTwelveEqualSlotsAndTheHitTestUsesThem)
{
    const TGlassLayout g = ComputeGlassLayout(QRectF(0, 0, 400, 180));
    // The slots share the span from 9 to 391, so each is 382 / 12 = 31.83 pixels wide. The drawn
    // badge is 1 pixel narrower on each side than its slot, which is why the edges below carry + 1
    // and - 1.
    const double w = (398.0 - 16) / 12;
    ExpectRect(g.Badges[0], 10, 153, 9 + w - 1, 173, "first badge");
    ExpectRect(g.Badges[11], 9 + 11 * w + 1, 153, 391 - 1, 173, "last badge");

    const struct
    {
        double X, Y;
        // The slots, not the drawn badges, decide the hit, so no gap between badges is dead. A
        // slot owns its left edge but not its right one: x = 9 + w is already badge 1, and 391 is
        // outside. Both vertical edges count, so 153 and 173 hit while 152.9 and 173.1 give -1.
        int Badge;
    } cases[] = {
        {9, 160, 0},           {8.9, 160, -1},    {9 + w - 0.01, 160, 0}, {9 + w, 160, 1},
        {9 + 10.5 * w, 153, 10}, {390.9, 173, 11}, {391, 160, -1},         {200, 152.9, -1},
        {200, 173.1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FunctionBadgeAt(g, QPointF(c.X, c.Y)), c.Badge) << c.X << "," << c.Y;

    // A face 140 wide or less has no working badges.
    const TGlassLayout tiny = ComputeGlassLayout(QRectF(0, 0, 140, 180));
    // The point is the centre of a real slot, so only the face's width can turn the answer into
    // -1.
    EXPECT_EQ(FunctionBadgeAt(tiny, tiny.BadgeSlots[3].center()), -1);
    const TGlassLayout small = ComputeGlassLayout(QRectF(0, 0, 141, 180));
    EXPECT_EQ(FunctionBadgeAt(small, small.BadgeSlots[3].center()), 3);
}

// Monospace stand-in: 0.55 of the size per character.
double FakeMeasure(const QString& AText, double ASize, bool)
{
    // Widths depend on nothing but size and length, which lets the expected numbers be worked out
    // by hand: one character at size 22.4 is 12.32 wide. The third argument is ignored.
    return 0.55 * ASize * double(AText.size());
}

TEST(GlassVfoRow, DigitsPillsAndStepMarksOfAWideRow)
{
    const QRectF row(9, 56, 382, 40);
    const TVfoRowLayout v = ComputeVfoRowLayout(row, true, false, FakeMeasure);
    EXPECT_FALSE(v.Small);
    // Two pills of 14.4 and a gap of 3.2 fill the 32 pixels between 60 and 92, which leaves 4
    // pixels free above and below in the 40-high row.
    EXPECT_DOUBLE_EQ(v.PillHeight, 14.4);
    ExpectRect(v.LabelPill, 17.5, 60, 75.5, 74.4, "label");
    // The two halves are 28 wide with 2 between them, together exactly the 58 of the label pill
    // above.
    ExpectRect(v.RolePillLeft, 17.5, 77.6, 45.5, 92, "RX half");
    ExpectRect(v.RolePillRight, 47.5, 77.6, 75.5, 92, "TX half");
    ExpectRect(v.ModePill, 317, 60, 385, 74.4, "mode");
    ExpectRect(v.InfoPill, 317, 77.6, 385, 92, "info");
    EXPECT_DOUBLE_EQ(v.X1, 81);
    EXPECT_DOUBLE_EQ(v.X2, 313);
    EXPECT_DOUBLE_EQ(v.BigSize, 22.4);
    EXPECT_DOUBLE_EQ(v.UnitWidth, 26);
    // The small group is four characters, a dot and three digits, at 0.67 of the big size: 33.02
    // wide. Taken with the unit's 26 and a gap of 2 from X2, it starts at about 251.98.
    EXPECT_NEAR(v.HzLeft, 313 - 26 - 4 * 0.55 * 22.4 * 0.67 - 2, 1e-9);
    EXPECT_DOUBLE_EQ(v.CentreY, 75.5);
    EXPECT_FALSE(v.UnitRect.isEmpty());

    const struct
    {
        std::int64_t Step;
        // The mark lies under the highest decimal digit of the step, so 25000 and 10000 share the
        // 10 kHz digit. Steps of 1 kHz and up count big digits leftwards from HzLeft; smaller ones
        // count to the right and skip the dot's width first. Each bar is 1 pixel shorter than its
        // digit at both ends.
        double From, To;
    } marks[] = {
        {25000, v.HzLeft - 2 * v.DigitBig + 1, v.HzLeft - v.DigitBig - 1},
        {10000, v.HzLeft - 2 * v.DigitBig + 1, v.HzLeft - v.DigitBig - 1},
        {2500, v.HzLeft - v.DigitBig + 1, v.HzLeft - 1},
        {1000, v.HzLeft - v.DigitBig + 1, v.HzLeft - 1},
        {500, v.HzLeft + v.DigitSmall + 1, v.HzLeft + 2 * v.DigitSmall - 1},
        {50, v.HzLeft + 2 * v.DigitSmall + 1, v.HzLeft + 3 * v.DigitSmall - 1},
    };
    for (const auto& m : marks) {
        const QRectF bar = StepMarkRect(v, row.bottom(), m.Step);
        EXPECT_NEAR(bar.left(), m.From, 1e-9) << m.Step;
        EXPECT_NEAR(bar.right(), m.To, 1e-9) << m.Step;
        // The bar hangs from the digits' centre rather than the row: 75.5 + 12.544 = 88.044.
        EXPECT_NEAR(bar.bottom(), 75.5 + 0.56 * 22.4, 1e-9) << m.Step;
        EXPECT_NEAR(bar.height(), 2.2, 1e-9) << m.Step;
    }

    // Hovered rows lift the digits by one pixel.
    EXPECT_DOUBLE_EQ(ComputeVfoRowLayout(row, true, true, FakeMeasure).CentreY, 74.5);
}

TEST(GlassVfoRow, ANarrowRowShrinksItsDigitsAndDropsTheUnit)
{
    const QRectF row(9, 99, 200, 30);
    const TVfoRowLayout v = ComputeVfoRowLayout(row, false, false, FakeMeasure);
    EXPECT_TRUE(v.Small);
    EXPECT_DOUBLE_EQ(v.LabelWidth, 46);
    EXPECT_DOUBLE_EQ(v.ModeWidth, 52);
    // The 78 is 200 less the 46 label, the 52 mode pill and 24 of padding.
    EXPECT_DOUBLE_EQ(v.Room, 80); // the floor: the row leaves only 78
    // Too low for two 13-pixel pills: they share the height with a 2-pixel gap.
    EXPECT_DOUBLE_EQ(v.PillHeight, 10);
    EXPECT_DOUBLE_EQ(v.RolePill.top() - v.LabelPill.bottom(), 2);
    EXPECT_DOUBLE_EQ(v.InfoPill.top() - v.ModePill.bottom(), 2);
    // At 36 high the 28 usable pixels hold two pills of 13 and the gap of 2 exactly, so this is
    // the lowest row with full-sized pills.
    EXPECT_DOUBLE_EQ(ComputeVfoRowLayout(QRectF(9, 99, 200, 36), false, false, FakeMeasure).PillHeight, 13);
    EXPECT_DOUBLE_EQ(v.UnitWidth, 0);
    EXPECT_TRUE(v.UnitRect.isEmpty());
    // 16 (B's floor) scaled so both groups fit: (80 - 4) / (61.6 + 23.584).
    EXPECT_NEAR(v.BigSize, 16 * (76 / 85.184), 1e-9);
    // Both groups take the same scale, about 0.892, so their 0.67 ratio survives the shrinking.
    // The 61.6 is seven characters at size 16, the 23.584 four at 0.67 of it.
    EXPECT_NEAR(v.SmallSize, 16 * 0.67 * (76 / 85.184), 1e-9);

    // The scale never goes below 0.62.
    const TVfoRowLayout tight = ComputeVfoRowLayout(row, true, false, [](const QString& AText, double ASize, bool) {
        return 2.0 * ASize * double(AText.size());
    });
    // At 2.0 per character a fit would need a scale of about 0.2. The limit wins, so digits this
    // wide overrun the room instead of becoming unreadably small.
    EXPECT_NEAR(tight.BigSize, 20 * 0.62, 1e-9);
}

} // namespace
