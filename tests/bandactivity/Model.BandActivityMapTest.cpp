// The map's rules: spreading spots at one place, fitting the view, the split
// between map and grid, caption markup and script-string escaping.
#include "Model.BandActivityMap.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <numbers>

namespace {

using namespace Model::BandActivityMap;

// Sets the position alone. HasCoords is separate from the numbers, so a spot can hold a latitude
// and longitude that the map must ignore.
TBandSpot At(double ALat, double ALon, bool AHasCoords = true)
{
    TBandSpot s;
    s.Latitude = ALat;
    s.Longitude = ALon;
    s.HasCoords = AHasCoords;
    return s;
}

// Plain distance in degrees, without allowing for longitude shrinking towards the poles.
double Distance(const TPlotted& AP, const TBandSpot& AS)
{
    return std::hypot(AP.Latitude - AS.Latitude, AP.Longitude - AS.Longitude);
}

TEST(BandActivityMap, SpotsAtOnePlaceSpreadOnTheSpiral)
{
    // The first three lie within 0.0005 degrees and count as one place. The fourth has no
    // coordinates. The last is 0.002 degrees from the first and 0.0016 from the second, far enough
    // to stand alone.
    const QList<TBandSpot> park = {At(10, 20), At(10.0004, 20.0003), At(10, 20), At(50, 60, false), At(10.002, 20)};
    const auto p = SpreadPositions(park);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_DOUBLE_EQ(p[0].Latitude, 10);
    EXPECT_DOUBLE_EQ(p[0].Longitude, 20);
    // Dividing the longitude shift by this cosine makes up for meridians drawing closer, so the
    // spread looks round on the ground.
    const auto widen = [](double ALat) { return std::cos(ALat * std::numbers::pi / 180); };
    // Spot n at a place moves by the angle n × 2.39996 radians and the radius 0.016 × √n, measured
    // from its own position (10.0004 here) and not from the first spot's. The first one, n = 0,
    // does not move.
    EXPECT_NEAR(p[1].Latitude, 10.0004 + std::sin(2.399963229728653) * 0.016, 1e-12);
    EXPECT_NEAR(p[1].Longitude, 20.0003 + std::cos(2.399963229728653) * 0.016 / widen(10.0004), 1e-12);
    EXPECT_NEAR(p[2].Latitude, 10 + std::sin(2 * 2.399963229728653) * 0.016 * std::sqrt(2.0), 1e-12);
    // Undoing the widening gives the radius back: 0.016 × √2 = 0.0226.
    EXPECT_NEAR(std::hypot(p[2].Latitude - 10, (p[2].Longitude - 20) * widen(10)), 0.0226, 1e-4);
    EXPECT_DOUBLE_EQ(p[3].Latitude, 50) << "no coordinates: its own place, no marker";
    EXPECT_DOUBLE_EQ(p[4].Latitude, 10.002) << "0.0016 degrees from the nearest is another place";
    EXPECT_GT(Distance(p[1], park[1]), 0.0159);
}

TEST(BandActivityMap, SpreadNearThePolesIsClampedAndWidenedAtMostFivefold)
{
    // At 84.99 degrees the cosine is about 0.087, which would widen longitude more than
    // elevenfold, so the limit of five applies. The second spot would land near 85.0008 and is
    // held at 85.
    const auto p = SpreadPositions({At(84.99, 0), At(84.99, 0), At(84.99, 0), At(84.99, 0)});
    double maxLat = 0, maxLonSpread = 0, maxLatSpread = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        maxLat = std::max(maxLat, p[i].Latitude);
        const double j = double(i);
        // Ends at 0.016 × √3, about 0.0277, so longitude may move by 0.139 degrees at most.
        maxLatSpread = std::max(maxLatSpread, 0.016 * std::sqrt(j));
        maxLonSpread = std::max(maxLonSpread, std::fabs(p[i].Longitude));
    }
    EXPECT_DOUBLE_EQ(maxLat, 85) << "spread upwards, clamped";
    EXPECT_LE(maxLonSpread, 5 * maxLatSpread + 1e-12);
    const auto edge = SpreadPositions({At(0, 179.995), At(0, 179.995)});
    EXPECT_LE(edge[1].Longitude, 179.99);
}

TEST(BandActivityMap, FitTheView)
{
    // A spot without coordinates counts as none, which gives the fixed centre and zoom 3.
    const TFitView none = FitView({At(1, 2, false)});
    EXPECT_FALSE(none.ZoomToBounds);
    EXPECT_DOUBLE_EQ(none.CenterLat, 39.5);
    EXPECT_DOUBLE_EQ(none.CenterLon, -98.35);
    EXPECT_EQ(none.Zoom, 3);
    const TFitView one = FitView({At(45, 9), At(1, 2, false)});
    EXPECT_FALSE(one.ZoomToBounds);
    EXPECT_DOUBLE_EQ(one.CenterLat, 45);
    EXPECT_EQ(one.Zoom, 6);
    // Both spots at the same place stay in Points, so duplicates are not merged.
    const TFitView many = FitView({At(45, 9), At(45, 9), At(-30, 150)});
    EXPECT_TRUE(many.ZoomToBounds);
    EXPECT_EQ(many.Points.size(), 3u) << "the true positions, not the spread ones";
}

TEST(BandActivityMap, MapAndGridShareTheWorkspace)
{
    struct TCase
    {
        bool SideBySide;
        int Measure;
        double Ratio;
        int Expected;
    };
    // The ratio is first held between 0.18 and 0.82: 1000 × 0.125 becomes 180. Side by side, the
    // map keeps at least 240 and leaves the grid 260: 1200 × 0.82 = 984 is cut to 940. Stacked,
    // both limits are 140, so 400 splits into 140 or 260 at the extremes.
    const TCase cases[] = {
        {true, 1200, 0.48, 576}, {true, 1200, 0.95, 940}, {true, 600, 0.18, 240}, {true, 500, 0.5, 540},
        {true, 700, 0.82, 440},  {false, 700, 0.48, 336}, {false, 320, 0.5, 320}, {false, 400, 0.18, 140},
        {false, 400, 0.82, 260}, {false, 1000, 0.125, 180},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MapPanelSize(c.SideBySide, c.Measure, c.Ratio), c.Expected)
            << c.SideBySide << " " << c.Measure << " " << c.Ratio;
    EXPECT_DOUBLE_EQ(SplitRatioAfterDrag(true, 400, 1000, 0.48), 0.4);
    EXPECT_DOUBLE_EQ(SplitRatioAfterDrag(true, 950, 1000, 0.48), 0.82);
    EXPECT_DOUBLE_EQ(SplitRatioAfterDrag(true, 100, 320, 0.48), 0.48) << "too narrow to tell";
    // 30 / 241 is about 0.12, raised to 0.18.
    EXPECT_DOUBLE_EQ(SplitRatioAfterDrag(false, 30, 241, 0.48), 0.18);
    // The caption names the layout a click leads to, not the present one.
    EXPECT_EQ(LayoutButtonCaption(true), QStringLiteral("Rotate: Top / Bottom"));
    EXPECT_EQ(LayoutButtonCaption(false), QStringLiteral("Rotate: Left / Right"));
    EXPECT_EQ(ClampMapProvider(1), 0);
}

TEST(BandActivityMap, CaptionsEscapeSpotTextsAndScriptsCannotBeEnded)
{
    TBandSpot s;
    s.Callsign = QStringLiteral("Q9<b>X");
    s.Band = QStringLiteral("20m");
    s.Mode = QStringLiteral(" FT8 ");
    s.Source = QStringLiteral("dx cluster");
    const QString html = BuildCaptionHtml(s, true);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div class=\"qm-cap\" style=\"background:rgba(15,23,42,0.92);")));
    EXPECT_TRUE(html.contains(QStringLiteral(">Q9&lt;b&gt;X</span>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral(">FT8</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral(">DX</span>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</div>")));
    // Searches for a # followed by hex digits of which one is a capital letter.
    EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("#[0-9a-fA-F]*[A-F]")))) << "lower-case colours";
    // A spot with neither mode nor source gets no pill at all, not an empty one.
    s.Mode.clear();
    s.Source.clear();
    EXPECT_EQ(BuildCaptionHtml(s, false).count(QStringLiteral("qm-cap-pill")), 0);
    EXPECT_TRUE(BuildCaptionHtml(s, false).contains(QStringLiteral("rgba(255,255,255,0.94)")));

    // CR LF becomes a single \n escape. The angle brackets turn into \x3c and \x3e because a
    // browser ends a script block at </script> even inside a string.
    EXPECT_EQ(EscapeScriptString(QStringLiteral("a\r\nb\"c'd\\e</script>")),
              QStringLiteral("a\\nb\\\"c\\'d\\\\e\\x3c/script\\x3e"));
}

} // namespace
