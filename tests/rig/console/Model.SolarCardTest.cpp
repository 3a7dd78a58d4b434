// The solar card's thresholds, texts and size switches.
#include "Model.SolarCard.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::SolarCard;
using C = TValueColor;

// Builds the state shown before the first fetch: placeholder texts in the fields it sets, and
// IsValid left as the report's own default. Tests start from this and overwrite just the field
// under test, so the expected footers further down depend on the exact texts here.
TSolarWeatherReport StartingReport()
{
    TSolarWeatherReport r;
    r.SolarFlux = r.SunspotNumber = r.AIndex = r.KIndex = r.XRay = r.SignalNoise = QStringLiteral("--");
    r.GeomagField = QStringLiteral("WAITING");
    r.AuroraStatus = r.Es6mStatus = r.Es2mStatus = QStringLiteral("Band Closed");
    r.UpdatedText = QStringLiteral("Fetching solar telemetry...");
    const char* ranges[4] = {"80m-40m", "30m-20m", "17m-15m", "12m-10m"};
    for (int i = 0; i < 4; ++i)
        r.HfBands[i] = {QString::fromLatin1(ranges[i]), QStringLiteral("--"), QStringLiteral("--")};
    return r;
}

// The leading true marks a service as present; a default-built TSolarServiceView stands for the
// "no service" case. The values are filled by position, so reordering the view's members would
// silently change what the tests pass.
TSolarServiceView Service(int ASeconds = 600, bool ABusy = false, const QString& AError = QString())
{
    return {true, ABusy, ASeconds, AError};
}

TEST(SolarTiles, IndexThresholds)
{
    // The rows sit on both sides of the limits. Flux 89 is Strong, 90 turns Blue, 120 is Green and
    // 150.2 is Strong again, so the colour does not simply climb with the number. A index 29 is
    // Amber and 30 Red; K index 3.99 is Green and 4 Amber. For X-ray the class letter decides, in
    // either case: "m1.2" is Red just as "X1" is.
    const struct
    {
        int Tile;
        const char* Field;
        const char* Text;
        C Color;
    } cases[] = {
        {0, "sfi", "89", C::Strong},   {0, "sfi", "90", C::Blue},    {0, "sfi", "120", C::Green},
        {0, "sfi", "150.2", C::Strong}, {2, "a", "29", C::Amber},    {2, "a", "30", C::Red},
        {2, "a", "15", C::Green},      {3, "k", "3.99", C::Green},   {3, "k", "4", C::Amber},
        {3, "k", "5.33", C::Red},      {4, "x", "m1.2", C::Red},     {4, "x", "B5.0", C::Green},
        {4, "x", "C3.1", C::Amber},    {4, "x", "X1", C::Red},
    };
    for (const auto& c : cases) {
        TSolarWeatherReport r = StartingReport();
        // A key other than sfi, a or k selects XRay, so a row for another field needs its own
        // branch here.
        QString* field = QString::fromLatin1(c.Field) == QLatin1String("sfi") ? &r.SolarFlux
                         : QString::fromLatin1(c.Field) == QLatin1String("a") ? &r.AIndex
                         : QString::fromLatin1(c.Field) == QLatin1String("k") ? &r.KIndex
                                                                               : &r.XRay;
        *field = QString::fromLatin1(c.Text);
        // Tiles are picked by position: 0 flux, 2 A index, 3 K index, 4 X-ray and, in the next
        // test, 5 geomagnetic field. A change in tile order breaks these indexes.
        const auto tile = BuildSolarTiles(r, false)[c.Tile];
        EXPECT_EQ(tile.Color, c.Color) << c.Field << "=" << c.Text;
        EXPECT_EQ(tile.Value, QString::fromLatin1(c.Text));
    }
}

TEST(SolarTiles, GeomagneticTileAndEmptyReport)
{
    // Value is the normal text and Narrow the three-letter one. Some words have their own short
    // form (UNSETTLD gives UNST, ACTIVE gives ACTV), while NORMAL and WAITING are cut after five
    // letters. An empty field gives "--" at both sizes.
    const struct
    {
        const char* Field;
        const char* Value;
        const char* Narrow;
        C Color;
    } cases[] = {
        {"MAJ STORM", "STORM", "STO", C::Red}, {"UNSETTLD", "UNST", "UNS", C::Amber},
        {"ACTIVE", "ACTV", "ACT", C::Amber},   {"VR QUIET", "QUIET", "QUI", C::Green},
        {"NORMAL", "NORMA", "NOR", C::Strong}, {"", "--", "--", C::Strong},
        {"WAITING", "WAITI", "WAI", C::Strong},
    };
    for (const auto& c : cases) {
        TSolarWeatherReport r = StartingReport();
        r.GeomagField = QString::fromLatin1(c.Field);
        EXPECT_EQ(BuildSolarTiles(r, false)[5].Value, QString::fromLatin1(c.Value)) << c.Field;
        EXPECT_EQ(BuildSolarTiles(r, true)[5].Value, QString::fromLatin1(c.Narrow)) << c.Field;
        EXPECT_EQ(BuildSolarTiles(r, false)[5].Color, c.Color) << c.Field;
    }
    // With nothing filled in, the tiles must still show "--" instead of blanks. The colours
    // differ: A, K and X-ray fall into their quiet Green range, while flux and geomagnetic field
    // stay Strong.
    TSolarWeatherReport empty;
    const auto tiles = BuildSolarTiles(empty, false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tiles[i].Value, QStringLiteral("--")) << i;
    EXPECT_EQ(tiles[0].Color, C::Strong);
    EXPECT_EQ(tiles[2].Color, C::Green);
    EXPECT_EQ(tiles[3].Color, C::Green);
    EXPECT_EQ(tiles[4].Color, C::Green);
    EXPECT_EQ(tiles[5].Color, C::Strong);
}

TEST(SolarCardTexts, CountdownPillsAndFooters)
{
    EXPECT_EQ(CountdownText(TSolarServiceView{}, false), QStringLiteral("10:00")) << "no service";
    // 65 seconds is 1 minute 5 seconds, both parts padded to two digits. An overdue count, as in
    // the next check, stops at 00:00 and shows no minus sign.
    EXPECT_EQ(CountdownText(Service(65), false), QStringLiteral("01:05"));
    EXPECT_EQ(CountdownText(Service(-3), false), QStringLiteral("00:00"));
    // Busy wins over the 65 seconds left; the last argument picks the short form.
    EXPECT_EQ(CountdownText(Service(65, true), false), QStringLiteral("Updating..."));
    EXPECT_EQ(CountdownText(Service(65, true), true), QStringLiteral("..."));

    // Blanks around the word and its case must not matter for the match.
    EXPECT_EQ(SolarConditionColors(QStringLiteral(" good "), true).Fill, 0xFF064E3Bu);
    // The text holds both words, so the order in which they are looked for decides the colour.
    EXPECT_EQ(SolarConditionColors(QStringLiteral("Poor/Fair"), false).Border, 0xFFD97706u) << "FAIR before POOR";
    EXPECT_EQ(SolarConditionColors(QStringLiteral("--"), false).Fill, 0xFFE2E8F0u);

    TSolarWeatherReport r = StartingReport();
    // While the report is not valid the footer has two forms: the fetching text without an error,
    // and the offline text once the service carries one. The shortest form drops the reason in
    // brackets.
    EXPECT_EQ(SolarFooterText(r, Service(), false, false),
              QStringLiteral("Fetching solar-terrestrial & HF band conditions (10m cycle)..."));
    EXPECT_EQ(SolarFooterText(r, Service(600, false, QStringLiteral("timed out")), false, false),
              QStringLiteral("Solar feed offline (timed out) - Click Refresh"));
    EXPECT_EQ(SolarFooterText(r, Service(600, false, QStringLiteral("x")), true, true), QStringLiteral("Solar offline"));
    // From here the footer is built from the report's data. The two flags shrink it in steps:
    // first Aurora goes and the labels tighten, then the source goes too and Noise becomes N.
    r.IsValid = true;
    r.Es6mStatus = QStringLiteral("50MHz ES");
    r.SignalNoise = QStringLiteral("S3");
    r.SourceName = QStringLiteral("NOAA SWPC");
    r.UpdatedText.clear();
    EXPECT_EQ(SolarFooterText(r, Service(), false, false),
              QStringLiteral("6m Es: 50MHz ES  \u2022  Aurora: Band Closed  \u2022  Noise: S3  \u2022  NOAA SWPC"));
    EXPECT_EQ(SolarFooterText(r, Service(), false, true),
              QStringLiteral("6m:50MHz ES  \u2022  Noise:S3  \u2022  NOAA SWPC"));
    EXPECT_EQ(SolarFooterText(r, Service(), true, true), QStringLiteral("6m:50MHz ES \u2022 N:S3"));
}

TEST(SolarCardLayout, SizeSwitchesAndBandRows)
{
    TSolarWeatherReport r = StartingReport();
    r.HfBands[0].DayCond = QStringLiteral(" good ");
    const auto normal = SolarCardLayout(QRectF(0, 0, 420, 220), r, Service());
    EXPECT_EQ(normal.Title, QStringLiteral("BAND CONDITIONS & SOLAR WEATHER"));
    EXPECT_TRUE(normal.HasBandRows);
    EXPECT_EQ(normal.Bands[0].DayText, QStringLiteral("DAY:  GOOD ")) << "upper-cased, blanks kept";
    EXPECT_EQ(normal.Bands[1].NightText, QStringLiteral("NIGHT: --"));
    // The pill ends 8 short of the card's right edge: 420 - 8 = 412.
    EXPECT_DOUBLE_EQ(normal.Bands[0].NightPill.right(), 412);

    // At 290 wide the title, tile labels and band names shorten ("80m-40m" loses its first m), but
    // the pills keep the long DAY text. That switch depends on the pill's width, not the card's.
    const auto narrow = SolarCardLayout(QRectF(0, 0, 290, 220), r, Service());
    EXPECT_EQ(narrow.Title, QStringLiteral("BAND CONDITIONS"));
    EXPECT_EQ(narrow.Bands[0].Band, QStringLiteral("80-40m"));
    EXPECT_EQ(narrow.Bands[0].DayText, QStringLiteral("DAY:  GOOD "));
    EXPECT_EQ(SolarCardLayout(QRectF(0, 0, 215, 220), r, Service()).Bands[0].DayText, QStringLiteral("D: GOOD "))
        << "pills narrower than 76";
    EXPECT_EQ(narrow.Tiles[2].Label, QStringLiteral("A"));

    // A middle title lies between the full one at 420 and the shortest at 290.
    EXPECT_EQ(SolarCardLayout(QRectF(0, 0, 360, 220), r, Service()).Title, QStringLiteral("BAND COND & SOLAR WX"));
    const auto low = SolarCardLayout(QRectF(0, 0, 420, 94), r, Service());
    EXPECT_FALSE(low.HasBody) << "title and countdown only";
    EXPECT_EQ(low.Countdown, QStringLiteral("10:00"));

    // Tiles 26 high from top+28 and a 15 footer: span = h - 15 - 3 - 58.
    EXPECT_FALSE(SolarCardLayout(QRectF(0, 0, 420, 112), r, Service()).HasBandRows) << "span of exactly 36";
    // 112.5 - 15 - 3 - 58 = 36.5, so the span has to be greater than 36, not equal to it.
    EXPECT_TRUE(SolarCardLayout(QRectF(0, 0, 420, 112.5), r, Service()).HasBandRows);
}

} // namespace
