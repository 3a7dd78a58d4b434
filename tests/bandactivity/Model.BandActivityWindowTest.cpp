// The band-activity window's filter bar at the widths that matter.
#include "Model.BandActivityWindow.h"

#include <gtest/gtest.h>

#include <QMap>

namespace {

using namespace Model::BandActivityWindow;

// Keyed by name, so the tests don't depend on layout order. Two controls with one name would
// collapse into a single entry, which the count of 23 would reveal.
QMap<QString, QRect> Bar(int AWidth)
{
    QMap<QString, QRect> out;
    for (const TPlacedControl& c : FilterBarLayout(AWidth))
        out.insert(QString::fromLatin1(c.Name), c.Bounds);
    return out;
}

TEST(BandActivityWindow, FilterBarScalesBelowTheDesignWidthOnly)
{
    const auto at980 = Bar(980);
    EXPECT_EQ(Bar(800), at980) << "narrower windows lay out as 980";
    ASSERT_EQ(at980.size(), 23);
    // f = 964 / 1202: x and widths scale, y and heights do not.
    EXPECT_EQ(at980["btnBaToggleLayout"], QRect(824, 50, 133, 32));
    EXPECT_EQ(at980["cmbBaBand"], QRect(269, 10, 79, 32));
    EXPECT_EQ(at980["aniBaLoading"].width(), 24) << "not scaled";
    // Starts at 856 × 0.802, rounded to 687, and runs to 18 short of the right edge: 980 − 18 −
    // 687 = 275.
    EXPECT_EQ(at980["edtBaSearch"], QRect(687, 10, 275, 32)) << "the rest of the row";
    EXPECT_GE(at980["lblBaSearch"].width(), 16);

    const auto at2000 = Bar(2000);
    EXPECT_EQ(at2000["btnBaToggleLayout"], QRect(1028, 50, 166, 32)) << "design positions";
    EXPECT_EQ(at2000["lblBaBands"], QRect(16, 14, 48, 24));
    EXPECT_EQ(at2000["edtBaSearch"], QRect(856, 10, 2000 - 856 - 18, 32)) << "the search box grows";
    EXPECT_EQ(Bar(1218)["btnBaToggleLayout"], QRect(1028, 50, 166, 32)) << "1218 is the design width";
}

TEST(BandActivityWindow, TitleAndFooterWidths)
{
    EXPECT_EQ(TitleWidth(1280, 36, 180), 1280 - (36 + 180 + 46) - 24);
    // When either width is missing, 284 replaces the whole bracket, giving 972.
    EXPECT_EQ(TitleWidth(1280, 0, 180), 1280 - 284 - 24) << "a missing pill or button";
    // 300 − 262 − 24 leaves only 14, so the minimum of 200 applies.
    EXPECT_EQ(TitleWidth(300, 36, 180), 200);
    // 128 is taken off the width, and the result never drops below 180.
    EXPECT_EQ(FooterHintWidth(1024), 896);
    EXPECT_EQ(FooterHintWidth(200), 180);
}

} // namespace
