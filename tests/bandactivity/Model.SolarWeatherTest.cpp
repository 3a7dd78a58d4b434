// The HamQSL reader, the NOAA fallback rules and the cache text.
#include "Model.SolarWeather.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::SolarWeather;

// This instant is handed to the parsers as the current time, so fetch times can be compared
// exactly. The 5 seconds matter: the cache text must carry them (12:00:05.000Z), while the update
// text of a NOAA report stops at the minute (12:00 UTC).
const QDateTime KSolarNow(QDate(2024, 3, 1), QTime(12, 0, 5), Qt::UTC);

// Builds a HamQSL answer with AFlux as the flux and AExtra placed last inside solardata. A null
// AFlux leaves an empty solarflux element, which the refusal test relies on. There is no muf
// element here, so a test that needs one passes it in AExtra.
QString Doc(const QString& AFlux, const QString& AExtra = QString())
{
    // The kindexnt element stands right after kindex to catch a reader that matches tag names by
    // prefix, and the leading blank in updated shows that texts are trimmed.
    return QStringLiteral("<?xml version=\"1.0\"?><solar><solardata>"
                          "<updated> 01 Mar 2024 1200 GMT</updated><solarflux>%1</solarflux>"
                          "<aindex>12</aindex><kindex>3</kindex><kindexnt>No Report</kindexnt>"
                          "<xray>C1.2</xray><sunspots>140</sunspots><geomagfield>UNSETTLD</geomagfield>"
                          "<signalnoise>S2-S3</signalnoise><solarwind>410.3</solarwind>"
                          "<magneticfield>-2.1</magneticfield>%2</solardata></solar>")
        .arg(AFlux, AExtra);
}

TEST(SolarXml, ReadsTheIndicesBandsAndPhenomena)
{
    // The band elements vary in letter case and quote style, because both must be accepted in
    // names, times and attributes. The 30m-20m night is empty, and 160m belongs to none of the
    // four ranges, so its Good must not turn up in the report.
    const QString xml = Doc(QStringLiteral("152"),
                            QStringLiteral("<calculatedconditions>"
                                           "<band name=\"80m-40m\" time=\"day\">Fair</band>"
                                           "<band name=\"80M-40M\" time=\"Night\">Good</band>"
                                           "<band name='30m-20m' time='day'>Poor/Fair</band>"
                                           "<band name=\"30m-20m\" time=\"night\"></band>"
                                           "<band name=\"160m\" time=\"day\">Good</band>"
                                           "</calculatedconditions><calculatedvhfconditions>"
                                           "<phenomenon name=\"vhf-aurora\" location=\"northern_hemi\">High LAT AUR</phenomenon>"
                                           "<phenomenon name=\"E-Skip\" location=\"europe\">50MHz ES</phenomenon>"
                                           "<phenomenon name=\"E-Skip\" location=\"north_america\">Band Closed</phenomenon>"
                                           "<phenomenon name=\"E-Skip\" location=\"europe_6m\">Band Closed</phenomenon>"
                                           "</calculatedvhfconditions>"));
    TSolarWeatherReport r;
    ASSERT_TRUE(ParseHamQslXml(xml, KSolarNow, r));
    EXPECT_TRUE(r.IsValid);
    EXPECT_EQ(r.SolarFlux, QStringLiteral("152"));
    EXPECT_EQ(r.SunspotNumber, QStringLiteral("140"));
    EXPECT_EQ(r.KIndex, QStringLiteral("3")) << "kindexnt is another element";
    EXPECT_EQ(r.GeomagField, QStringLiteral("UNSETTLD"));
    EXPECT_EQ(r.MagneticBz, QStringLiteral("-2.1"));
    EXPECT_EQ(r.UpdatedText, QStringLiteral("01 Mar 2024 1200 GMT"));
    EXPECT_EQ(r.Muf, QStringLiteral("--")) << "a missing element reads as the cache reads it back";
    EXPECT_EQ(r.SourceName, QStringLiteral("HamQSL / NOAA"));
    EXPECT_EQ(r.FetchedAtUTC, KSolarNow);
    EXPECT_EQ(r.HfBands[0].DayCond, QStringLiteral("Fair"));
    EXPECT_EQ(r.HfBands[0].NightCond, QStringLiteral("Good"));
    EXPECT_EQ(r.HfBands[1].DayCond, QStringLiteral("Fair")) << "FAIR is tested before POOR";
    EXPECT_EQ(r.HfBands[1].NightCond, QStringLiteral("--"));
    // No band element names the fourth range, 12m-10m, so it keeps the placeholder.
    EXPECT_EQ(r.HfBands[3].DayCond, QStringLiteral("--"));
    EXPECT_EQ(r.AuroraStatus, QStringLiteral("High LAT AUR"));
    EXPECT_EQ(r.Es2mStatus, QStringLiteral("Band Closed"));
    EXPECT_EQ(r.Es6mStatus, QStringLiteral("Band Closed"))
        << "the later 6m e-skip overrides the one taken while 6m was closed";
}

// A document is refused when it has no solardata element or no flux, and the caller's report then
// has to be the default one, with nothing left over from the partial read.
TEST(SolarXml, FailsWithoutSolarDataOrFlux)
{
    TSolarWeatherReport r;
    EXPECT_FALSE(ParseHamQslXml(QStringLiteral("<html>down</html>"), KSolarNow, r));
    EXPECT_FALSE(r.IsValid);
    // The other indices are present here, so the empty flux alone causes the refusal.
    EXPECT_FALSE(ParseHamQslXml(Doc(QString()), KSolarNow, r));
    EXPECT_FALSE(r.IsValid);
    // Refused without a flux: the default report, not the values read before the check.
    EXPECT_EQ(ToCacheJson(r), ToCacheJson(CreateDefaultReport()));
    // The document has an aindex of 12 and a valid current time was passed in, yet neither may
    // remain in a refused report.
    EXPECT_FALSE(r.FetchedAtUTC.isValid());
    EXPECT_EQ(r.AIndex, QStringLiteral("--"));
    EXPECT_FALSE(ParseHamQslXml(QStringLiteral("<solardata><solarflux>12"), KSolarNow, r)) << "unterminated element";
}

TEST(SolarXml, ElementAttributeAndConditionHelpers)
{
    // The tag is found whatever its letter case, and line breaks around the text are trimmed along
    // with blanks.
    EXPECT_EQ(ExtractSolarXmlElement(QStringLiteral("<MUF>\n 12.3 </MUF>"), QStringLiteral("muf")),
              QStringLiteral("12.3"));
    // The search has to pass over mufx, whose name merely begins with muf, and still accept a
    // start tag that carries attributes.
    EXPECT_EQ(ExtractSolarXmlElement(QStringLiteral("<mufx>1</mufx><muf a='1'>2</muf>"), QStringLiteral("muf")),
              QStringLiteral("2"));
    // The text ends inside the start tag, so there is no content to return. QString() compares
    // equal to an empty string, so this does not tell null from empty.
    EXPECT_EQ(ExtractSolarXmlElement(QStringLiteral("<x/><muf"), QStringLiteral("muf")), QString());
    EXPECT_EQ(ReadSolarXmlAttribute(QStringLiteral("<band NAME=\" 80m-40m \">"), QStringLiteral("name")),
              QStringLiteral("80m-40m"));
    // An attribute value without quotes is not read and gives an empty text.
    EXPECT_EQ(ReadSolarXmlAttribute(QStringLiteral("<band name=80m>"), QStringLiteral("name")), QString());
    // Good, Fair and Poor come back in one spelling whatever the letter case or blanks, and a text
    // holding two of them gives Fair. An empty text becomes the placeholder, and other words such
    // as Closed are kept, trimmed.
    const struct
    {
        const char* In;
        const char* Out;
    } cases[] = {{" good ", "Good"}, {"Poor/Fair", "Fair"}, {"POOR", "Poor"}, {"", "--"}, {" Closed ", "Closed"}};
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeBandCondition(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

// Runs BuildNoaaReport on flux and Kp pairs that reach each of the four geomagnetic words: Kp 5
// gives STORM, 4.3 ACTIVE, 3 UNSETTLED, and the assumed 2 QUIET. The same two values decide day
// and night for each range. Both may arrive as JSON numbers or as texts.
TEST(SolarNoaa, BandRulesFromFluxAndKp)
{
    const struct
    {
        const char* Flux;
        const char* Kp;
        const char* Geomag;
        const char* Bands[8]; // day, night for the four ranges
    } cases[] = {
        {"{\"Flux\":150}", "{\"Kp\":5}", "STORM", {"Poor", "Poor", "Poor", "Poor", "Fair", "Fair", "Fair", "Poor"}},
        {"{\"Flux\":\"180\"}", "{\"Kp\":\"3\"}", "UNSETTLED", {"Fair", "Good", "Good", "Good", "Good", "Good", "Good", "Fair"}},
        // Flux that is not a number counts as 120; a missing Kp as 2.
        {"{\"Flux\":\"high\"}", "{}", "QUIET", {"Fair", "Good", "Good", "Good", "Good", "Fair", "Fair", "Poor"}},
        {"{\"Flux\":85}", "{\"Kp\":4.3}", "ACTIVE", {"Fair", "Good", "Fair", "Fair", "Poor", "Poor", "Poor", "Poor"}},
    };
    for (const auto& c : cases) {
        TSolarWeatherReport r;
        ASSERT_TRUE(BuildNoaaReport(c.Flux, c.Kp, "{\"WindSpeed\":\"388\"}", KSolarNow, r)) << c.Flux;
        EXPECT_EQ(r.GeomagField, QString::fromLatin1(c.Geomag)) << c.Flux;
        for (int i = 0; i < 4; ++i) {
            // The expected words lie in day and night pairs, so range i uses entries 2*i and
            // 2*i+1. For the third range, i = 2, these are entries 4 and 5, which are Fair and
            // Fair in the STORM row.
            EXPECT_EQ(r.HfBands[i].DayCond, QString::fromLatin1(c.Bands[2 * i])) << c.Flux << " band " << i;
            EXPECT_EQ(r.HfBands[i].NightCond, QString::fromLatin1(c.Bands[2 * i + 1])) << c.Flux << " band " << i;
        }
        EXPECT_EQ(r.SolarWind, QStringLiteral("388"));
        EXPECT_EQ(r.SourceName, QStringLiteral("NOAA SWPC"));
        // Only the day and the time are compared. The month between them is left open, and the
        // seconds of KSolarNow do not show.
        EXPECT_TRUE(r.UpdatedText.startsWith(QLatin1String("01 ")) && r.UpdatedText.endsWith(QLatin1String(" 12:00 UTC")))
            << qPrintable(r.UpdatedText);
    }
    TSolarWeatherReport r;
    // A null flux refuses the report, unlike the text "high" above, which is replaced by 120. Kp
    // is present here, so the flux alone decides.
    EXPECT_FALSE(BuildNoaaReport("{\"Flux\":null}", "{\"Kp\":3}", {}, KSolarNow, r));
    EXPECT_FALSE(BuildNoaaReport("not json", {}, {}, KSolarNow, r));
    EXPECT_FALSE(r.IsValid);
}

TEST(SolarCache, RoundTripKeepsEveryFieldInTheFixedOrder)
{
    TSolarWeatherReport r;
    // The third argument, the solar wind answer, is empty, and the report is still built: only the
    // flux is indispensable.
    ASSERT_TRUE(BuildNoaaReport("{\"Flux\":150}", "{\"Kp\":5}", {}, KSolarNow, r));
    // A character beyond ASCII and a pair of quotes force both kinds of escaping that the cache
    // text needs.
    r.SignalNoise = QStringLiteral("S1 \u00b5\"x\"");
    const QString json = ToCacheJson(r);
    // The keys are compared as raw text, so moving a field or renaming a key breaks this test even
    // if the JSON would still parse.
    EXPECT_TRUE(json.startsWith(QLatin1String("{\"valid\":true,\"sfi\":\"150\",\"sn\":\"--\",\"aindex\":")));
    EXPECT_TRUE(json.contains(QLatin1String("\"fetched_utc\":\"2024-03-01T12:00:05.000Z\",\"bands\":[{\"range\":\"80m-40m\"")));
    EXPECT_TRUE(json.contains(QLatin1String("S1 \\u00b5\\\"x\\\"")));
    // A blank directly before a quote would mean padding between keys and values, so this keeps
    // the text compact.
    EXPECT_FALSE(json.contains(QLatin1Char(' ') + QLatin1String("\"")));
    TSolarWeatherReport back;
    ASSERT_TRUE(FromCacheJson(json, back));
    // Writing the restored report again and comparing the two texts covers each field that the
    // cache holds, without naming them one by one.
    EXPECT_EQ(ToCacheJson(back), json);
    EXPECT_EQ(back.FetchedAtUTC, KSolarNow);
}

TEST(SolarCache, RejectsInvalidAndFillsDefaults)
{
    TSolarWeatherReport r;
    // The valid member has to be the JSON boolean true. The text "true", a false and a missing
    // member are refused just like input that is no object or is cut off.
    for (const char* bad : {"", "   ", "[1]", "{\"valid\":false}", "{\"valid\":\"true\"}", "{\"sfi\":\"100\"}", "{"})
        EXPECT_FALSE(FromCacheJson(QString::fromLatin1(bad), r)) << bad;
    EXPECT_FALSE(r.IsValid);

    // One accepted text with a defect in most fields: blanks around the flux, a blank geomagnetic
    // word, markup in the MUF, an unreadable time, and a bands array with a number among its
    // objects.
    ASSERT_TRUE(FromCacheJson(QStringLiteral("{\"valid\":true,\"sfi\":\" 99 \",\"geomag\":\" \",\"muf\":\"<b><MUF>14.2\","
                                             "\"fetched_utc\":\"junk\",\"bands\":[{\"range\":\"80m-40m\",\"day\":\"Good\"},"
                                             "5,{\"day\":\"Fair\",\"night\":\"Poor\"}]}"),
                              r));
    EXPECT_TRUE(r.IsValid);
    EXPECT_EQ(r.SolarFlux, QStringLiteral("99"));
    EXPECT_EQ(r.GeomagField, QStringLiteral("QUIET"));
    // When the cached MUF contains markup, the text after the muf tag is taken, here even without
    // a closing tag.
    EXPECT_EQ(r.Muf, QStringLiteral("14.2"));
    EXPECT_EQ(r.AuroraStatus, QStringLiteral("Band Closed"));
    EXPECT_EQ(r.UpdatedText, QString());
    // An unreadable time leaves the fetch time invalid but does not make the report invalid.
    EXPECT_FALSE(r.FetchedAtUTC.isValid());
    EXPECT_EQ(r.HfBands[0].DayCond, QStringLiteral("Good"));
    EXPECT_EQ(r.HfBands[0].NightCond, QStringLiteral("--"));
    EXPECT_EQ(r.HfBands[1].BandRange, QStringLiteral("30m-20m")) << "a non-object element leaves its entry";
    // Bands are matched by position in the array, not by range name. The third element has no
    // range, so the default name of the third entry stays while its conditions are filled in.
    EXPECT_EQ(r.HfBands[2].BandRange, QStringLiteral("17m-15m"));
    EXPECT_EQ(r.HfBands[2].NightCond, QStringLiteral("Poor"));
    EXPECT_EQ(r.HfBands[3].DayCond, QStringLiteral("--")) << "three bands leave the fourth at its default";

    // Markup without a muf tag gives the placeholder, not the raw text.
    ASSERT_TRUE(FromCacheJson(QStringLiteral("{\"valid\":true,\"muf\":\"<i>x\"}"), r));
    EXPECT_EQ(r.Muf, QStringLiteral("--"));
}

// What the feed gave reads back from the cache the same, and a second read-back
// changes nothing: one normal form.
TEST(SolarCache, FeedAndCacheReadBackAgree)
{
    // The elements are empty, blank or self-closing, except for the flux, without which the whole
    // document would be refused.
    const QString empties = QStringLiteral("<?xml version=\"1.0\"?><solar><solardata><solarflux>101</solarflux>"
                                           "<aindex></aindex><kindex> </kindex><xray/><geomagfield></geomagfield>"
                                           "<muf></muf><calculatedvhfconditions>"
                                           "<phenomenon name=\"vhf-aurora\" location=\"northern_hemi\"></phenomenon>"
                                           "</calculatedvhfconditions></solardata></solar>");
    // The documents cover a MUF that is missing, empty, the word NoRpt, and a number with blanks
    // around it.
    for (const QString& xml : {Doc(QStringLiteral("152")), empties,
                               Doc(QStringLiteral("99"), QStringLiteral("<muf>NoRpt</muf>")),
                               Doc(QStringLiteral("99"), QStringLiteral("<muf> 14.2 </muf>"))}) {
        TSolarWeatherReport fed;
        ASSERT_TRUE(ParseHamQslXml(xml, KSolarNow, fed)) << xml.toStdString();
        const QString json = ToCacheJson(fed);
        TSolarWeatherReport back;
        ASSERT_TRUE(FromCacheJson(json, back));
        EXPECT_EQ(ToCacheJson(back), json) << xml.toStdString();
    }
    // Agreement between feed and cache would also hold if both were wrong in the same way, so the
    // actual default words are checked here.
    TSolarWeatherReport r;
    ASSERT_TRUE(ParseHamQslXml(empties, KSolarNow, r));
    EXPECT_EQ(r.AIndex, QStringLiteral("--"));
    EXPECT_EQ(r.GeomagField, QStringLiteral("QUIET"));
    EXPECT_EQ(r.AuroraStatus, QStringLiteral("Band Closed"));
    EXPECT_EQ(r.Muf, QStringLiteral("--"));

    // MUF texts from older caches: read once, written and read again, the same.
    for (const char* muf : {"12<muf>", "<b><MUF>14.2", "<i>x", "x<muf>y<z", "NoRpt", ""}) {
        TSolarWeatherReport once, twice;
        // The MUF texts are inserted into the JSON unescaped, so an entry added to this list must
        // contain no quote or backslash.
        ASSERT_TRUE(FromCacheJson(QStringLiteral("{\"valid\":true,\"muf\":\"%1\"}").arg(QLatin1String(muf)), once));
        ASSERT_TRUE(FromCacheJson(ToCacheJson(once), twice));
        // The second reading is compared with the first, not with the raw text, since the first
        // may already have changed it.
        EXPECT_EQ(twice.Muf, once.Muf) << muf;
    }
}

TEST(SolarReport, StartingReport)
{
    // The starting report must not count as valid, and its WAITING differs from the QUIET that
    // stands in for a blank geomagnetic word in a real answer.
    const TSolarWeatherReport r = CreateDefaultReport();
    EXPECT_FALSE(r.IsValid);
    EXPECT_EQ(r.SolarFlux, QStringLiteral("--"));
    EXPECT_EQ(r.GeomagField, QStringLiteral("WAITING"));
    EXPECT_EQ(r.Es6mStatus, QStringLiteral("Band Closed"));
    EXPECT_EQ(r.UpdatedText, QStringLiteral("Fetching solar telemetry..."));
    EXPECT_EQ(r.HfBands[3].BandRange, QStringLiteral("12m-10m"));
    EXPECT_EQ(r.HfBands[3].NightCond, QStringLiteral("--"));
}

} // namespace
