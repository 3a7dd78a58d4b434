// The spot feeds' JSON answers as the feeds document them, read into band spots.
#include "Model.SpotFeeds.h"

#include <gtest/gtest.h>

namespace {

using namespace Model::SpotFeeds;

// The current time handed to the parsers, which must come back as FetchedAtUTC. The POTA spot
// below is 90 seconds older, so mixing up the two times would show.
const QDateTime KFeedsNow(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);

TEST(SpotFeeds, PotaObjectFillsEveryMappedField)
{
    // name and grid6 are empty so that parkName and grid4 have to step in. The id is a number, the
    // frequency a text in kHz, the callsigns are in lower case, and spotTime has no zone and must
    // be read as UTC.
    const QByteArray body = R"([{"spotId": 4711, "activator": "q9abc/p", "spotter": "q9zz", "frequency": "14074",
        "mode": "FT8", "reference": "Q9-0001", "name": "", "parkName": "Lake Park", "locationDesc": "Q9-NO",
        "grid6": "", "grid4": "FN31", "latitude": 41.5, "longitude": -72.25, "comments": " tnx ",
        "spotTime": "2024-03-01T11:58:30"}])";
    const auto spots = ParsePotaSpots(body, KFeedsNow);
    ASSERT_EQ(spots.size(), 1);
    const auto& s = spots.first();
    EXPECT_EQ(s.Source, QStringLiteral("POTA"));
    EXPECT_EQ(s.SpotId, QStringLiteral("4711"));
    EXPECT_EQ(s.Callsign, QStringLiteral("Q9ABC/P"));
    EXPECT_EQ(s.Spotter, QStringLiteral("Q9ZZ"));
    EXPECT_DOUBLE_EQ(s.FrequencyKHz, 14074);
    EXPECT_EQ(s.Band, QStringLiteral("20m"));
    EXPECT_EQ(s.Reference, QStringLiteral("Q9-0001"));
    EXPECT_EQ(s.LocationName, QStringLiteral("Lake Park")) << "parkName only when name is empty";
    EXPECT_EQ(s.RegionCode, QStringLiteral("Q9-NO"));
    EXPECT_EQ(s.GridSquare, QStringLiteral("FN31"));
    EXPECT_TRUE(s.HasCoords);
    EXPECT_DOUBLE_EQ(s.Longitude, -72.25) << "POTA longitudes are taken as they are";
    EXPECT_EQ(s.Comments, QStringLiteral("tnx"));
    EXPECT_EQ(s.SpotTimeUTC, QDateTime(QDate(2024, 3, 1), QTime(11, 58, 30), Qt::UTC));
    EXPECT_EQ(s.FetchedAtUTC, KFeedsNow);
    // The key's exact form is left open here; it only has to be filled.
    EXPECT_FALSE(s.SpotKey.isEmpty());
}

TEST(SpotFeeds, FrequenciesAsNumbersAndTexts)
{
    struct TCase
    {
        // This is spliced into the body as it stands, so a JSON text needs its own escaped quotes:
        // 14074 is a number, "\"14074\"" a text.
        const char* Frequency; // the member's JSON
        bool Kept;
        double KHz;
    };
    // Blanks around a number are tolerated, a thousands comma is not. A frequency that is zero,
    // negative, null, a boolean or no number drops the whole spot; the KHz of such rows is not
    // read.
    const TCase cases[] = {
        {"14074", true, 14074},         {"\"14074\"", true, 14074}, {"\" 14074.5 \"", true, 14074.5},
        {"\"14,074\"", false, 0},       {"\"abc\"", false, 0},      {"0", false, 0},
        {"-7", false, 0},               {"null", false, 0},         {"true", false, 0},
    };
    for (const TCase& c : cases) {
        const QByteArray body = QByteArray(R"([{"activator":"Q9A","frequency":)") + c.Frequency + "}]";
        const auto spots = ParsePotaSpots(body, KFeedsNow);
        // This has to be an ASSERT, because first() below must not be called on an empty list.
        ASSERT_EQ(spots.size(), c.Kept ? 1 : 0) << c.Frequency;
        if (c.Kept) {
            EXPECT_DOUBLE_EQ(spots.first().FrequencyKHz, c.KHz) << c.Frequency;
        }
    }
}

TEST(SpotFeeds, SotaSpotsInMegahertzWithSummitNames)
{
    // Frequencies are in MHz, as a number or a text, so 7.032 becomes 7032 kHz. The rows also vary
    // the summit text: height and points, height with zero points, and neither. The deprecated
    // marker has to be found in any letter case.
    const QByteArray body = R"([
        {"id": 1, "activatorCallsign": "Q9S", "frequency": "7.032", "summitCode": "Q9/AB-001",
         "summitName": "Hill", "AltM": 1344.6, "points": 8, "activatorName": "Sam", "callsign": "Q9X",
         "timeStamp": "2024-03-01T11:50:00"},
        {"id": 2, "activatorCallsign": "Q9T", "frequency": 14.2855, "summitName": "Hill", "AltM": "1344.6",
         "points": 0},
        {"id": 3, "activatorCallsign": "Q9U", "frequency": 10.1, "summitName": "Hill"},
        {"id": 4, "activatorCallsign": "DePreCated", "frequency": 7.1},
        {"id": 5, "activatorCallsign": "", "frequency": 7.1},
        {"id": 6, "activatorCallsign": "Q9V", "frequency": 7.1, "summitName": "Peak", "AltM": 1000.5, "points": 2.5}
    ])";
    const auto spots = ParseSotaSpots(body, KFeedsNow);
    // Six rows less ids 4 and 5 leave four, so spots[3] below is id 6.
    ASSERT_EQ(spots.size(), 4) << "deprecated and empty activators are skipped";
    EXPECT_DOUBLE_EQ(spots[0].FrequencyKHz, 7032);
    EXPECT_EQ(spots[0].LocationName, QStringLiteral("Hill (1345m, 8 pts)"));
    EXPECT_EQ(spots[0].ActivatorName, QStringLiteral("Sam"));
    EXPECT_EQ(spots[0].Spotter, QStringLiteral("Q9X"));
    EXPECT_EQ(spots[0].Reference, QStringLiteral("Q9/AB-001"));
    EXPECT_DOUBLE_EQ(spots[1].FrequencyKHz, 14285.5);
    // A height sent as the text "1344.6" is rounded to 1345 like the number, and zero points are
    // left out of the bracket.
    EXPECT_EQ(spots[1].LocationName, QStringLiteral("Hill (1345m)"));
    EXPECT_EQ(spots[2].LocationName, QStringLiteral("Hill"));
    // Row 6 gives 1000.5 and 2.5, which round to 1000 and 2; rounding halves up would give 1001
    // and 3.
    EXPECT_EQ(spots[3].LocationName, QStringLiteral("Peak (1000m, 2 pts)")) << "halves go to the even neighbour";
}

TEST(SpotFeeds, DxClusterLongitudesAreWestPositive)
{
    // The feed counts longitudes positive to the west, so both are negated on reading: 10.5
    // becomes -10.5 and -75.2 becomes 75.2. Latitudes need no such change. The row with an empty
    // dx_call is dropped.
    const QByteArray body = R"([
        {"id": "a1", "dx_call": "q9dx", "de_call": "q9de", "frequency": 21074, "info": "FT8 -12 dB",
         "dx_country": "Ruritania", "dx_latitude": 45, "dx_longitude": 10.5, "de_latitude": 40,
         "de_longitude": -75.2, "time": "2024-03-01T11:59:00Z"},
        {"id": "a2", "dx_call": "Q9DY", "frequency": 7010, "dx_latitude": 0, "dx_longitude": 0},
        {"id": "a3", "dx_call": "", "frequency": 7010}
    ])";
    const auto spots = ParseDxClusterSpots(body, KFeedsNow);
    ASSERT_EQ(spots.size(), 2);
    const auto& s = spots.first();
    EXPECT_EQ(s.Source, QStringLiteral("DX Cluster"));
    EXPECT_EQ(s.Callsign, QStringLiteral("Q9DX"));
    EXPECT_EQ(s.LocationName, QStringLiteral("Ruritania"));
    EXPECT_EQ(s.RegionCode, QStringLiteral("Ruritania"));
    EXPECT_DOUBLE_EQ(s.Longitude, -10.5);
    EXPECT_DOUBLE_EQ(s.SpotterLon, 75.2);
    EXPECT_TRUE(s.HasCoords);
    EXPECT_TRUE(s.HasSpotterCoords);
    EXPECT_FALSE(s.Mode.isEmpty()) << "the mode is inferred";
    // A position of exactly 0, 0 counts as missing, but the spot itself is kept.
    EXPECT_FALSE(spots[1].HasCoords) << "0, 0 is no position from the feed";
}

TEST(SpotFeeds, AnswersThatAreNoArrayOfObjectsGiveNothing)
{
    // The bodies are empty, not JSON, a bare object, an array without objects, and an array that
    // is cut off. Each parser must return an empty list for all of them.
    for (const QByteArray& body : {QByteArray(""), QByteArray("garbage"), QByteArray("{\"activator\":\"Q9A\"}"),
                                   QByteArray("[1, \"x\", null, [2]]"), QByteArray("[{\"activator\":\"Q9A\",")}) {
        EXPECT_TRUE(ParsePotaSpots(body, KFeedsNow).isEmpty()) << body.constData();
        EXPECT_TRUE(ParseSotaSpots(body, KFeedsNow).isEmpty()) << body.constData();
        EXPECT_TRUE(ParseDxClusterSpots(body, KFeedsNow).isEmpty()) << body.constData();
    }
}

TEST(SpotFeeds, SummaryAndCommaText)
{
    EXPECT_EQ(RefreshSummaryText(0, 3, 5, 0), QStringLiteral("POTA: 0 | SOTA: 3 | DX Cluster: 5 | FreeDV: 0"));
    // An entry with a blank or a comma is put in quotes and quotes inside it are doubled, while a
    // plain word stays bare. The client's failure text has the same form, which is why its test
    // splits at quote, comma, quote.
    EXPECT_EQ(CommaText({QStringLiteral("POTA: refused"), QStringLiteral("plain"), QStringLiteral("a,b"),
                         QStringLiteral("say \"hi\"")}),
              QStringLiteral("\"POTA: refused\",plain,\"a,b\",\"say \"\"hi\"\"\""));
    EXPECT_EQ(CommaText({}), QString());
}

} // namespace
