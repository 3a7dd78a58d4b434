/*
 * Pins the texts a band spot shows to the user: frequency, time, age, coordinates, the grid fields
 * looked up by column key, and the HTML card of the popup. The spots are filled by hand, without
 * deriving fields first, and the current time is passed in, so the ages do not depend on the
 * clock. The popup tests build on the same pieces, since the card repeats the frequency, time and
 * age texts and escapes what came from outside. One test changes the default locale of the whole
 * process and must put it back.
 */
#include "Model.BandActivity.h"
#include "Model.Theme.h"

#include "Support.QtPrinters.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace Model::BandActivity;

namespace {

QDateTime TestDayUtc(int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(2026, 3, 14), QTime(h, mi, s, ms), Qt::UTC);
}

// A spot with every field the texts read; no coordinates.
TBandSpot SampleSpot()
{
    // The time is noon on the fixed day, so callers choose the age through the "now" they pass.
    // The comment holds markup on purpose: the grid field returns it raw, while the popup must
    // escape it.
    TBandSpot spot;
    spot.Callsign = QStringLiteral("KL7XYZ");
    spot.FrequencyKHz = 14074;
    spot.Band = QStringLiteral("20m");
    spot.BandGroup = QStringLiteral("HF");
    spot.Mode = QStringLiteral("FT8");
    spot.ActivityType = QStringLiteral("Digital");
    spot.Source = QStringLiteral("POTA");
    spot.SpotTimeUTC = TestDayUtc(12, 0, 0);
    spot.Spotter = QStringLiteral("W1AW");
    spot.ActivatorName = QStringLiteral("Jo");
    spot.Reference = QStringLiteral("K-0001");
    spot.LocationName = QStringLiteral("Alaska");
    spot.GridSquare = QStringLiteral("BP51");
    spot.SNR = QStringLiteral("-12 dB");
    spot.Comments = QStringLiteral("<b>x</b>&");
    return spot;
}

TBandSpot SpotAt(double AKHz)
{
    TBandSpot spot;
    spot.FrequencyKHz = AKHz;
    return spot;
}

} // namespace

TEST(BandSpotTexts, FrequencyTimeAgeAndCoordinates)
{
    // From 1000 kHz up the text is in MHz with three decimals, so 7074.25 reads 7.074. Below that
    // it is in kHz with one decimal. The unit is chosen before rounding: 999.96 stays in kHz
    // although it prints as 1000.0.
    const struct
    {
        double KHz;
        const char* Text;
    } freqs[] = {{14074, "14.074"},      {50313, "50.313"},    {7074.25, "7.074"}, {1000, "1.000"},
                 {999.96, "1000.0 kHz"}, {475.2, "475.2 kHz"}, {0, "0.0 kHz"}};
    for (const auto& f : freqs)
        EXPECT_EQ(SpotAt(f.KHz).GetFrequencyMHzText(), QString::fromLatin1(f.Text)) << f.KHz;

    // A fresh spot has neither a time nor coordinates, and each text shows the placeholder instead
    // of a made-up value. The zero date counts as no time in the same way.
    TBandSpot spot;
    EXPECT_EQ(spot.GetTimeUTCText(), QStringLiteral("--"));
    EXPECT_EQ(spot.GetAgeText(TestDayUtc(12, 0, 0)), QStringLiteral("--"));
    EXPECT_EQ(spot.GetCoordsText(), QStringLiteral("--"));
    spot.SpotTimeUTC = DateTimeZero();
    EXPECT_EQ(spot.GetTimeUTCText(), QStringLiteral("--"));

    spot.SpotTimeUTC = TestDayUtc(9, 5, 7);
    EXPECT_EQ(spot.GetTimeUTCText(), QStringLiteral("09:05:07Z"));
    // A local-time stamp still reads in UTC.
    spot.SpotTimeUTC = TestDayUtc(23, 59, 1).toOffsetFromUtc(3600);
    // With an offset of one hour the stamp reads 00:59:01 on the next day in its own zone, so
    // printing its fields without conversion would fail here.
    EXPECT_EQ(spot.GetTimeUTCText(), QStringLiteral("23:59:01Z"));

    spot.SpotTimeUTC = TestDayUtc(12, 0, 0);
    // Ages drop fractions, so 59.999 s is still 59s, and show at most two units: 1 h 2 min 5 s
    // loses its seconds. A time before the spot is held at 0s rather than shown as negative.
    const struct
    {
        QDateTime Now;
        const char* Age;
    } ages[] = {
        {TestDayUtc(12, 0, 0), "0s"},        {TestDayUtc(12, 0, 59, 999), "59s"}, {TestDayUtc(12, 1, 1), "1m 1s"},
        {TestDayUtc(12, 59, 59), "59m 59s"}, {TestDayUtc(13, 2, 5), "1h 2m"},     {TestDayUtc(11, 0, 0), "0s"}, // stamped in the future
    };
    for (const auto& a : ages)
        EXPECT_EQ(spot.GetAgeText(a.Now), QString::fromLatin1(a.Age)) << a.Age;

    // The numbers count only while HasCoords is set, as 0, 0 is a real place. Four decimals are
    // rounded, so 61.21806 gives 61.2181.
    spot.HasCoords = true;
    spot.Latitude = 61.21806;
    spot.Longitude = -149.90028;
    EXPECT_EQ(spot.GetCoordsText(), QStringLiteral("61.2181, -149.9003"));
}

TEST(BandSpotTexts, DecimalPointWhateverTheLocale)
{
    // A default-constructed QLocale copies the current default. It is restored on the last line;
    // without that, later tests in this process would run with a German decimal comma.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TBandSpot spot = SpotAt(7074.25);
    spot.HasCoords = true;
    spot.Latitude = 1.5;
    EXPECT_EQ(spot.GetFrequencyMHzText(), QStringLiteral("7.074"));
    EXPECT_EQ(spot.GetFieldValue(QStringLiteral("latitude"), QDateTime()), QStringLiteral("1.5000"));
    QLocale::setDefault(saved);
}

TEST(BandSpotTexts, FieldValuesByColumnKey)
{
    TBandSpot spot = SampleSpot();
    const QDateTime now = TestDayUtc(12, 0, 30);

    const struct
    {
        // Unknown keys give an empty text rather than an error. Latitude and longitude are empty
        // here because the sample has no coordinates.
        const char* Key;
        const char* Text;
    } cases[] = {
        {"time_utc", "12:00:00Z"}, {"age", "30s"},
        {"callsign", "KL7XYZ"},    {"freq_mhz", "14.074"},
        {"band", "20m"},           {"band_group", "HF"},
        {"mode", "FT8"},           {"activity_type", "Digital"},
        {"source", "POTA"},        {"spotter", "W1AW"},
        {"grid", "BP51"},          {"reference", "K-0001"},
        {"snr", "-12 dB"},         {"comments", "<b>x</b>&"},
        {"latitude", ""},          {"longitude", ""},
        {"Callsign", ""}, // keys match in exact case
        {"nonsense", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spot.GetFieldValue(QString::fromLatin1(c.Key), now), QString::fromLatin1(c.Text)) << c.Key;

    // The region goes in brackets after the location, unless the location already contains it, as
    // "Anchorage, AK" does. With one of the two empty the other stands alone, without brackets.
    const struct
    {
        const char* Location;
        const char* Region;
        const char* Text;
    } locations[] = {
        {"Alaska", "AK", "Alaska (AK)"},
        {"Anchorage, AK", "AK", "Anchorage, AK"},
        {"", "AK", "AK"},
        {"Alaska", "", "Alaska"},
        {"", "", ""},
    };
    for (const auto& l : locations) {
        spot.LocationName = QString::fromLatin1(l.Location);
        spot.RegionCode = QString::fromLatin1(l.Region);
        EXPECT_EQ(spot.GetFieldValue(QStringLiteral("location"), now), QString::fromLatin1(l.Text)) << l.Location;
    }

    spot.HasCoords = true;
    spot.Latitude = -33.5;
    spot.Longitude = 151.25;
    EXPECT_EQ(spot.GetFieldValue(QStringLiteral("latitude"), now), QStringLiteral("-33.5000"));
    EXPECT_EQ(spot.GetFieldValue(QStringLiteral("longitude"), now), QStringLiteral("151.2500"));
}

TEST(BandSpotTexts, DefaultGridColumns)
{
    // The size must be an ASSERT: the checks below read up to index 16 and would run past the end
    // of a shorter table.
    ASSERT_EQ(std::size(DefaultGridColumns), 17u);
    EXPECT_STREQ(DefaultGridColumns[0].Key, "time_utc");
    EXPECT_STREQ(DefaultGridColumns[11].Caption, "Ref (Park/Summit)");
    EXPECT_EQ(DefaultGridColumns[12].DefaultWidth, 185.0f);
    EXPECT_FALSE(DefaultGridColumns[15].DefaultVisible);
    EXPECT_STREQ(DefaultGridColumns[16].Key, "longitude");
    // Every column key has a field text (latitude/longitude need coordinates).
    TBandSpot spot;
    spot.HasCoords = true;
    for (const TGridColumnDef& col : DefaultGridColumns) {
        if (QLatin1String(col.Key) == QLatin1String("callsign") || QLatin1String(col.Key) == QLatin1String("band"))
            continue;
        // Time and frequency need no filling, because their texts are "--" and "0.0 kHz" when
        // unset, which is not empty.
        spot.Callsign = spot.Band = spot.BandGroup = spot.Mode = spot.ActivityType = spot.Source = spot.Spotter =
            spot.GridSquare = spot.Reference = spot.LocationName = spot.SNR = spot.Comments = QStringLiteral("x");
        EXPECT_FALSE(spot.GetFieldValue(QString::fromLatin1(col.Key), QDateTime()).isEmpty()) << col.Key;
    }
}

TEST(BandSpotTexts, EscapeHtml)
{
    // The ampersands of the new entities must not be escaped again, so "<" ends as &lt; and not as
    // &amp;lt;.
    EXPECT_EQ(EscapeHtml(QStringLiteral("<b>x</b>&")), QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;"));
    EXPECT_EQ(EscapeHtml(QStringLiteral("\"O'Neil\"")), QStringLiteral("&quot;O&#39;Neil&quot;"));
    // Text that already looks like an entity is treated as plain text, so the reader sees exactly
    // what was sent.
    EXPECT_EQ(EscapeHtml(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
    EXPECT_EQ(EscapeHtml(QString()), QString());
}

TEST(BandSpotPopup, GoldenLightCard)
{
    TBandSpot spot = SampleSpot();
    spot.HasCoords = true;
    spot.Latitude = 61.5;
    spot.Longitude = -149.25;

    // The whole card is compared, so a change of order, spacing or colour fails here and the
    // expected text has to be changed with it.
    const QString expected = QStringLiteral(
        "<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:12px;background:#FFFFFF;color:#0F172A;"
        "padding:6px;border-radius:6px;min-width:225px;line-height:1.45;\">"
        "<div style=\"display:flex;align-items:center;flex-wrap:wrap;gap:4px;margin-bottom:5px;\">"
        "<span style=\"font-size:15px;font-weight:700;color:#0F172A;margin-right:2px;\">KL7XYZ</span>"
        "<span style=\"background:#DBEAFE;color:#1E40AF;border:1px solid #93C5FD;padding:1px 6px;border-radius:4px;"
        "font-size:10.5px;font-weight:700;\">20m</span>"
        "<span style=\"background:#EDE9FE;color:#5B21B6;border:1px solid #C4B5FD;padding:1px 6px;border-radius:4px;"
        "font-size:10.5px;font-weight:700;\">FT8</span>"
        "<span style=\"background:#D1FAE5;color:#065F46;border:1px solid #6EE7B7;padding:1px 6px;border-radius:4px;"
        "font-size:10.5px;font-weight:700;\">POTA</span>"
        "</div>"
        "<div><b>Freq:</b> 14.074 MHz &nbsp; <b>Type:</b> Digital</div>"
        "<div><b>Time:</b> 12:00:00Z (1m 5s ago)</div>"
        "<div><b>Spotter:</b> W1AW</div>"
        "<div><b>Operator:</b> Jo</div>"
        "<div><b>Ref:</b> K-0001</div>"
        "<div><b>Location:</b> Alaska</div>"
        "<div><b>Grid:</b> BP51 (61.5000, -149.2500)</div>"
        "<div><b>Signal:</b> -12 dB</div>"
        "<div style=\"margin-top:4px;padding-top:4px;border-top:1px solid #CBD5E1;color:#334155;\">"
        "&lt;b&gt;x&lt;/b&gt;&amp;</div>"
        "</div>");
    // The spot is stamped 12:00:00 and now is 12:01:05, which gives the 1m 5s in the time line.
    // The false selects the light colours.
    EXPECT_EQ(spot.GetPopupHtml(TestDayUtc(12, 1, 5), false), expected);
}

TEST(BandSpotPopup, DarkCardWithoutOptionalFieldsAndOutsideTextEscaped)
{
    TBandSpot spot;
    // Tag brackets and both kinds of quote in one value, so that a callsign can neither open an
    // element nor end an attribute.
    spot.Callsign = QStringLiteral("<i>K1</i>\"'");
    spot.FrequencyKHz = 475.2;
    spot.Band = QStringLiteral("630m");
    spot.ActivityType = QStringLiteral("CW&SSB");
    const QString html = spot.GetPopupHtml(TestDayUtc(12, 0, 0), true);

    EXPECT_TRUE(html.startsWith(QStringLiteral("<div style=\"font-family:Segoe UI,Arial,sans-serif;font-size:12px;"
                                               "background:#1E293B;color:#F8FAFC;")));
    EXPECT_TRUE(html.contains(QStringLiteral(">&lt;i&gt;K1&lt;/i&gt;&quot;&#39;</span>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<i>")));
    // Band chip only, with the dark colours of chip 19.
    EXPECT_EQ(html.count(QStringLiteral("border-radius:4px")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("background:#2C1B17;color:#D7CCC8;border:1px solid #A1887F;")));
    // Below 1000 kHz the line keeps the frequency text's own unit.
    EXPECT_TRUE(html.contains(QStringLiteral("<div><b>Freq:</b> 475.2 kHz &nbsp; <b>Type:</b> CW&amp;SSB</div>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<div><b>Time:</b> -- (-- ago)</div>")));
    // An empty field must drop its whole line, label included. In this card border-top belongs to
    // the comment block, so its absence shows that no empty block was left behind.
    for (const char* absent : {"Spotter:", "Operator:", "Ref:", "Location:", "Grid:", "Signal:", "border-top"})
        EXPECT_FALSE(html.contains(QLatin1String(absent))) << absent;
    // The time line is directly followed by the end of the card, so nothing was added after it.
    EXPECT_TRUE(html.endsWith(QStringLiteral("(-- ago)</div></div>")));
}
