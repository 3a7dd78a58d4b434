/*
 * Pins down the results of the callsign helper functions and of TCallsignRecord with GoogleTest.
 * Most rule tests run a table of inputs and expected results through one loop and stream the input
 * into the failure message, so covering a new case usually means adding a row. The record tests
 * fill a TCallsignRecord by hand or through FromJson and then read its display texts, links and
 * validity. Several of them reuse one record whose fields build up step by step, so the order of
 * the statements matters there. Expiry checks mostly pass a fixed day as today, which keeps their
 * results independent of the clock.
 */
#include "Model.Callsign.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <limits>

using namespace Model::Callsign;

TEST(CallsignRules, ExtractBaseCallsign)
{
    // Among the pieces between slashes that hold both a letter and a digit, the longest wins:
    // VE3/Q9ZZZ has two, of 3 and 5 characters, and gives Q9ZZZ. When no piece has both, length
    // alone decides, so ABC/DEFG gives DEFG. Blanks around a piece and empty pieces drop out, and
    // the result is upper case.
    const struct
    {
        const char* In;
        const char* Base;
    } cases[] = {
        {"Q9ZZZ/P", "Q9ZZZ"},
        {"VE3/Q9ZZZ", "Q9ZZZ"},
        {"Q9ZZZ/QRP", "Q9ZZZ"},
        {"ABC/DEFG", "DEFG"},
        {" q9zzz/mm ", "Q9ZZZ"},
        {"Q9ZZZ//P", "Q9ZZZ"},
        {"/", ""},
        {"AB/CD", "AB"},
        {"", ""},
        {"   ", ""},
        {"q9zzz", "Q9ZZZ"},
        {"Q9ZZZ/ P ", "Q9ZZZ"},
        {"Q9ZZZ/QRPP", "Q9ZZZ"},
        {"POTA/Q9ZZZ", "Q9ZZZ"},
        {"Q9ZZZ/BCN", "Q9ZZZ"},
        {"DL/Q9ZZZ/P", "Q9ZZZ"},
        {"KH6/K1A", "KH6"},    // equally long qualifying pieces: the first
        {"QRPP/SOTA", "QRPP"}, // nothing qualifies: longest, first of equals
        {"\tw1aw/4\r\n", "W1AW"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractBaseCallsign(QString::fromLatin1(c.In)), QString::fromLatin1(c.Base)) << c.In;
    // Both kinds of character are required; letters alone or digits alone do not count.
    EXPECT_TRUE(HasLetterAndDigit("Q9"));
    EXPECT_FALSE(HasLetterAndDigit("QRP"));
    EXPECT_FALSE(HasLetterAndDigit("123"));
}

TEST(CallsignRules, UsAndCanadianCalls)
{
    // The accepted shape is a prefix of one or two letters, one digit and a suffix of one to three
    // letters. AL7AB passes and AM1A fails because the two-letter prefixes starting with A end at
    // AL. K9ZZ/P passes since the portable suffix is removed before the shape is checked.
    const struct
    {
        const char* Call;
        bool Us;
    } us[] = {
        {"W1AW", true},     {"K9ZZ/P", true}, {"K1A", true},    {"W9XYZ", true},   {"AA1BB", true},
        {"KA1ABC", true},   {"N0A", true},    {"al7ab", true},  {"Q9ZZZ", false},  {"AL7", false},
        {"KB1ABCD", false}, {"AM1A", false},  {"K12AB", false}, {"W1ABCD", false}, {"K1", false},
        {"W1A-B", false},   {"KA12", false},  {"", false},      {"VE3ABC", false}, {"KAA1A", false},
    };
    for (const auto& c : us)
        EXPECT_EQ(IsUsCallsign(c.Call), c.Us) << c.Call;

    // The rows sit on both sides of the prefix blocks: CF and CK pass but CL fails, VG passes but
    // VH fails, XO passes but XP fails. A Canadian area in front of or behind a US call does not
    // make it Canadian, because the base of VE3/W1AW is W1AW.
    const struct
    {
        const char* Call;
        bool Ca;
    } ca[] = {
        {"VE3ABC", true},   {"CY0A", true},  {"VA7XX", true},     {"VG1A", true},      {"VO1AA", true},
        {"VX9A", true},     {"VY2ZZ", true}, {"CF3A", true},      {"CK9A", true},      {"CZ1A", true},
        {"XJ1A", true},     {"XO9A", true},  {"VE3/W1AW", false}, {"W1AW/VE3", false}, {"VE3", false},
        {"VEXAB", false},   {"VH3A", false}, {"CL3A", false},     {"XP1A", false},     {"", false},
        {"ve3abc/p", true},
    };
    for (const auto& c : ca)
        EXPECT_EQ(IsCanadianCallsign(c.Call), c.Ca) << c.Call;
}

TEST(CallsignRules, LatLonToGridSquare)
{
    // Comparisons with NaN are false, so a check of the form "below the minimum or above the
    // maximum" would let it through. The two NaN rows demand an empty grid instead.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked row: longitude -72.727 + 180 = 107.273 gives field F (5 x 20), square 3 (7.273 / 2)
    // and subsquare p (1.273 x 12 = 15.3). Latitude 41.714 + 90 = 131.714 gives N, 1 and r in the
    // same way, hence FN31pr. The upper limits 90 and 180 would fall one past the last field, so
    // they are held in RR99xx. Exactly 0, 0 counts as no position, while 0.0001, 0 is a real one.
    const struct
    {
        double Lat;
        double Lon;
        const char* Grid;
    } cases[] = {
        {0, 0, ""},
        {90, 180, "RR99xx"},
        {-90, -180, "AA00aa"},
        {41.714, -72.727, "FN31pr"},
        {-33.87, 151.21, "QF56od"},
        {0.0001, 0, "JJ00aa"},
        {90.01, 0, ""},
        {0, 180.01, ""},
        {nan, 10, ""},
        {10, nan, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LatLonToGridSquare(c.Lat, c.Lon), QString::fromLatin1(c.Grid)) << c.Lat << "," << c.Lon;
}

TEST(CallsignRules, DescribeUsOperClassAndUsDate)
{
    // Codes are trimmed and matched in either case. An unlisted single letter becomes "Class X", a
    // longer text comes back trimmed and in upper case, and a blank one gives "Unknown", so the
    // result can be shown without an empty check.
    const struct
    {
        const char* Code;
        const char* Text;
    } classes[] = {
        {" e ", "Amateur Extra"}, {"G", "General"},         {"t", "Technician"},   {"A", "Advanced"},
        {"N", "Novice"},          {"P", "Technician Plus"}, {"C", "Club Station"}, {"M", "Military Recreation"},
        {"R", "RACES"},           {"X", "Class X"},         {"x", "Class X"},      {"VE", "VE"},
        {" extra ", "EXTRA"},     {"", "Unknown"},          {"  ", "Unknown"},
    };
    for (const auto& c : classes)
        EXPECT_EQ(DescribeUsOperClass(c.Code), QString::fromLatin1(c.Text)) << c.Code;

    // An expected QDate() is the null date and means the text is rejected. Month comes first,
    // leading zeros are optional, and the day must exist in that year: February 29 passes for 2024
    // but not for 2023. Accepted years run from 1900 to 9999, and a number too large for an int
    // must fail, not wrap around.
    const struct
    {
        const char* Text;
        QDate Date;
    } dates[] = {
        {"1/5/2030", QDate(2030, 1, 5)},
        {"02/29/2024", QDate(2024, 2, 29)},
        {"01/01/1900", QDate(1900, 1, 1)},
        {"02/30/2024", QDate()},
        {"02/29/2023", QDate()},
        {"2024-01-05", QDate()},
        {"12/31/1899", QDate()},
        {"13/01/2024", QDate()},
        {"00/10/2024", QDate()},
        {"1/32/2024", QDate()},
        {"1/5/2030/1", QDate()},
        {"a/b/c", QDate()},
        {"", QDate()},
        {"//", QDate()},
        {"99999999999/1/2024", QDate()},
        {"12/31/9999", QDate(9999, 12, 31)},
        {"1/1/10000", QDate()},
        {"1/1/2147483647", QDate()},
    };
    for (const auto& c : dates)
        EXPECT_EQ(ParseUsDate(c.Text), c.Date) << c.Text;
}

TEST(CallsignRecord, ExpiryTexts)
{
    const QDate today(2025, 6, 1);
    // The record keeps its expiry as month/day/year text, so the helper formats the date and the
    // methods under test have to parse it back.
    auto rec = [](const QDate& d) {
        TCallsignRecord r;
        r.ExpiryDate = d.toString(QStringLiteral("MM/dd/yyyy"));
        return r;
    };
    // These checks step across the limits: 61 days is plain, 60 down to 1 asks for renewal, 0 has
    // its own wording, and a negative count is shown as a positive number of days ago.
    EXPECT_EQ(rec(today.addDays(61)).GetExpirySummary(today), "Expires 08/01/2025 (61 days remaining)");
    EXPECT_EQ(rec(today.addDays(60)).GetExpirySummary(today), "Expires 07/31/2025 (Renew Soon: 60 days left)");
    EXPECT_EQ(rec(today.addDays(1)).GetExpirySummary(today), "Expires 06/02/2025 (Renew Soon: 1 days left)");
    EXPECT_EQ(rec(today).GetExpirySummary(today), "Expires TODAY (06/01/2025)");
    EXPECT_EQ(rec(today.addDays(-1)).GetExpirySummary(today), "EXPIRED on 05/31/2025 (1 days ago)");
    // The expiry day itself still counts as licensed; IsExpired turns true on the day after.
    EXPECT_TRUE(rec(today.addDays(-1)).IsExpired(today));
    EXPECT_FALSE(rec(today).IsExpired(today));
    EXPECT_EQ(rec(today.addDays(-400)).DaysUntilExpiry(today), -400);

    TCallsignRecord r;
    // Without an expiry text the count is 0 and the record is not expired. A count of 0 is
    // therefore no proof that a licence ends today.
    EXPECT_EQ(r.GetExpirySummary(today), "Unknown");
    EXPECT_EQ(r.DaysUntilExpiry(today), 0);
    EXPECT_FALSE(r.IsExpired(today));
    // February 30 does not parse, so the summary falls back to the stored text and the record is
    // not treated as expired.
    r.ExpiryDate = "02/30/2024";
    EXPECT_EQ(r.GetExpirySummary(today), "02/30/2024");
    EXPECT_FALSE(r.IsExpired(today));
    // A year beyond the calendar is no date: the text is shown, no day count.
    r.ExpiryDate = "01/01/2147483647";
    EXPECT_EQ(r.GetExpirySummary(today), "01/01/2147483647");
    EXPECT_EQ(r.DaysUntilExpiry(today), 0);
    // A date text that looks like a placeholder is shown, never expanded.
    r.ExpiryDate = "%1/%2";
    EXPECT_EQ(r.GetExpirySummary(today), "%1/%2");
    // The versions without a date use the local calendar date.
    EXPECT_EQ(rec(QDate::currentDate().addDays(-3)).DaysUntilExpiry(), -3);
}

TEST(CallsignRecord, DisplayTexts)
{
    // With nothing filled in, links are empty strings, so there is no link that lacks its target.
    // The badge still reads "LIVE US", because neither the cache flag nor the international flag
    // is set.
    TCallsignRecord r;
    EXPECT_EQ(r.GetCoordinatesText(), "N/A");
    EXPECT_EQ(r.GetMapUrl(), "");
    EXPECT_EQ(r.GetQRZUrl(), "");
    EXPECT_EQ(r.GetCallookWebUrl(), "");
    EXPECT_EQ(r.GetHamQTHWebUrl(), "");
    EXPECT_EQ(r.GetFullAddress(), "");
    EXPECT_EQ(r.FormatCachedAt(), "Not cached");
    EXPECT_EQ(r.GetOperClassPretty(), "Unknown");
    EXPECT_EQ(r.GetSourceBadgeText(), "LIVE US");
    EXPECT_FALSE(r.IsValid());

    // The map query uses the best location at hand. The country is used only until an address is
    // present, and the address only until coordinates are, so each step below replaces the query
    // of the step before.
    r.Country = "Ruritania";
    EXPECT_TRUE(r.GetMapUrl().endsWith("/maps/search/?api=1&query=Ruritania"));
    r.AddressLine1 = "1 Main St";
    r.AddressLine2 = "Newington, CT 06111";
    EXPECT_TRUE(r.GetMapUrl().endsWith("/maps/search/?api=1&query=1%20Main%20St%20Newington%2C%20CT%2006111"))
        << r.GetMapUrl().toStdString();
    r.Latitude = 41.714776;
    r.Longitude = -72.727260;
    // The display text rounds to five decimals, 41.714776 to 41.71478, while the map link carries
    // six and keeps its comma unencoded.
    EXPECT_EQ(r.GetCoordinatesText(), "41.71478, -72.72726");
    EXPECT_TRUE(r.GetMapUrl().endsWith("/maps/search/?api=1&query=41.714776,-72.727260"));
    EXPECT_TRUE(r.GetMapUrl().startsWith("https://"));

    // A portable call stays one path segment: "/" cannot climb out of the page.
    r.Callsign = "Q9ZZZ/P";
    EXPECT_TRUE(r.GetQRZUrl().endsWith("/db/Q9ZZZ%2FP"));
    EXPECT_TRUE(r.GetCallookWebUrl().endsWith("/Q9ZZZ%2FP"));
    EXPECT_TRUE(r.GetHamQTHWebUrl().endsWith("/Q9ZZZ%2FP"));
    r.Callsign = "../../x";
    // FullyEncoded keeps %2F visible in the parsed path, which proves that the slashes were
    // encoded and the whole call is a single segment.
    EXPECT_EQ(QUrl(r.GetHamQTHWebUrl()).path(QUrl::FullyEncoded), "/..%2F..%2Fx");
    // A callsign from a callbook cannot start a query or a fragment of the link.
    r.Callsign = "Q9Z?x=1#y";
    EXPECT_TRUE(r.GetQRZUrl().endsWith("/db/Q9Z%3Fx%3D1%23y"));
    // The Callook link goes empty although the callsign is still set. For an international record
    // the class text shows the country, or "International" when that is blank.
    r.IsInternational = true;
    EXPECT_EQ(r.GetCallookWebUrl(), "");
    EXPECT_EQ(r.GetSourceBadgeText(), "LIVE INTL");
    EXPECT_EQ(r.GetOperClassPretty(), "Ruritania");
    r.Country.clear();
    EXPECT_EQ(r.GetOperClassPretty(), "International");
    // For a US record a stored description beats the one derived from the code: "g" gives General
    // until "Foundation" is set.
    r.IsInternational = false;
    r.OperClassCode = "g";
    EXPECT_EQ(r.GetOperClassPretty(), "General");
    r.OperClassDescription = "Foundation";
    EXPECT_EQ(r.GetOperClassPretty(), "Foundation");
    r.DataSource = "HamDB (US)";
    EXPECT_EQ(r.GetSourceBadgeText(), "LIVE HAMDB");
    // The cache flag takes precedence over the data source, which is still HamDB here.
    r.IsFromCache = true;
    EXPECT_EQ(r.GetSourceBadgeText(), "LOCAL CACHE");

    // Validity needs both a status of valid, in either case, and a callsign; clearing the callsign
    // alone is enough to lose it.
    r.Status = "valid";
    EXPECT_TRUE(r.IsValid());
    r.Callsign.clear();
    EXPECT_FALSE(r.IsValid());

    r.CachedAt = QDateTime(QDate(2024, 3, 9), QTime(7, 5, 3), Qt::LocalTime);
    EXPECT_EQ(r.FormatCachedAt(), "2024-03-09 07:05:03");

    // Separators appear only between parts that are present. The "%1" row guards against chained
    // QString::arg calls, where a placeholder inside an inserted text would be filled by the next
    // call.
    const struct
    {
        const char* L1;
        const char* L2;
        const char* Attn;
        const char* Full;
    } addresses[] = {
        {"1 Main St", "Newington, CT", "", "1 Main St, Newington, CT"},
        {"", "Newington, CT", "", "Newington, CT"},
        {"", "", "X", "(Attn: X)"},
        {"1 Main St", "", "X", "1 Main St (Attn: X)"},
        {"1 Main St", "Newington", "%1", "1 Main St, Newington (Attn: %1)"},
    };
    for (const auto& a : addresses) {
        TCallsignRecord x;
        x.AddressLine1 = a.L1;
        x.AddressLine2 = a.L2;
        x.Attn = a.Attn;
        EXPECT_EQ(x.GetFullAddress(), QString::fromLatin1(a.Full));
    }
}

TEST(CallsignRecord, FromJsonOfACallookReply)
{
    // The value types are mixed on purpose: latitude is a quoted number, longitude a bare one, and
    // attn is null. The empty callsign under "previous" must not replace the one under "current".
    const QString reply = QStringLiteral(R"({
      "status": "VALID", "type": "CLUB", "name": "Test Radio Club",
      "current": {"callsign": "Q9ZZZ", "operClass": "e"},
      "previous": {"callsign": "", "operClass": ""},
      "address": {"line1": "1 Main St", "line2": "Newington, CT 06111", "attn": null},
      "location": {"latitude": "41.714775", "longitude": -72.72726, "gridsquare": "FN31pr"},
      "otherInfo": {"grantDate": "05/20/2019", "expiryDate": "05/20/2029", "lastActionDate": "05/20/2019",
                    "frn": "0001234567", "ulsUrl": "http://example.invalid/uls?x=1"}
    })");
    const TCallsignRecord r = TCallsignRecord::FromJson(reply);
    EXPECT_EQ(r.Status, "VALID");
    EXPECT_EQ(r.LicenseType, "CLUB");
    EXPECT_EQ(r.Name, "Test Radio Club");
    EXPECT_EQ(r.Callsign, "Q9ZZZ");
    EXPECT_EQ(r.OperClassCode, "e");
    // The reply has no description; it is derived from the code "e", while the code itself stays
    // as received.
    EXPECT_EQ(r.OperClassDescription, "Amateur Extra");
    EXPECT_EQ(r.AddressLine1, "1 Main St");
    EXPECT_EQ(r.AddressLine2, "Newington, CT 06111");
    EXPECT_EQ(r.Attn, "");
    EXPECT_EQ(r.GridSquare, "FN31pr");
    EXPECT_DOUBLE_EQ(r.Latitude, 41.714775);
    EXPECT_DOUBLE_EQ(r.Longitude, -72.72726);
    EXPECT_EQ(r.ExpiryDate, "05/20/2029");
    EXPECT_EQ(r.FRN, "0001234567");
    EXPECT_EQ(r.ULSUrl, "http://example.invalid/uls?x=1");
    // Country, source and hit count are not in the reply either. FromJson sets them, also for the
    // unusable texts tested below.
    EXPECT_EQ(r.Country, "United States");
    EXPECT_EQ(r.DataSource, "Callook (US)");
    EXPECT_EQ(r.HitCount, 1);
    EXPECT_FALSE(r.IsFromCache);
    EXPECT_FALSE(r.IsInternational);
    EXPECT_EQ(r.RawJson, reply);
    EXPECT_TRUE(r.IsValid());
    // Some time passes between parsing and this check, so a difference of up to five seconds is
    // accepted in either direction.
    EXPECT_LE(std::llabs(r.CachedAt.secsTo(QDateTime::currentDateTime())), 5);

    // Broken JSON, a top level that is not an object, and values of the wrong type all end in the
    // same default record, which keeps the raw text. The texts "nan" and "-inf" can convert to a
    // double, yet they must leave the coordinates at 0.
    for (const char* bad : {"", "not json", "[1,2]", "\"text\"", "{\"status\": 5, \"location\": []}",
                            "{\"location\": {\"latitude\": \"north\", \"longitude\": null}}",
                            "{\"location\": {\"latitude\": \"nan\", \"longitude\": \"-inf\"}}",
                            // Not JSON to the program's reader: an unknown escape, a second value.
                            "{\"current\": {\"callsign\": \"W1\\qAW\"}}", "{\"current\": {\"callsign\": \"W1AW\"}},1"}) {
        const TCallsignRecord b = TCallsignRecord::FromJson(QString::fromLatin1(bad));
        EXPECT_EQ(b.RawJson, QString::fromLatin1(bad));
        EXPECT_EQ(b.Country, "United States") << bad;
        EXPECT_EQ(b.DataSource, "Callook (US)");
        EXPECT_EQ(b.HitCount, 1);
        EXPECT_EQ(b.Callsign, "");
        EXPECT_EQ(b.OperClassDescription, "");
        EXPECT_EQ(b.Latitude, 0);
        EXPECT_EQ(b.Longitude, 0);
    }
    EXPECT_EQ(TCallsignRecord::FromJson("{\"status\": 5}").Status, "5");
    // Numbers keep every digit as written.
    const TCallsignRecord n =
        TCallsignRecord::FromJson(R"({"otherInfo": {"frn": 12345678901234567, "lastActionDate": 1000000}})");
    // This number is above 2^53, so a detour through a double would change its last digit;
    // likewise 1000000 must not turn into exponent form.
    EXPECT_EQ(n.FRN, "12345678901234567");
    EXPECT_EQ(n.LastActionDate, "1000000");
}

TEST(CallsignRecord, ToJsonIsOrderedAsciiAndReadsBack)
{
    TCallsignRecord r;
    r.Status = "VALID";
    r.LicenseType = "PERSON";
    // The name combines what needs escaping: letters outside ASCII, quotes, a backslash, a tab and
    // a character beyond 16 bits, written here as UTF-8 bytes.
    r.Name = "J\xc3\xb6rg \"Q\" M\xc3\xbcller\\\t\xf0\x9f\x93\xbb";
    r.DataSource = "HamQTH";
    r.IsInternational = true;
    r.Callsign = "Q9ZZZ";
    r.OperClassCode = "E";
    r.AddressLine1 = "a";
    r.GridSquare = "JO62qm";
    r.Latitude = 52.5;
    r.Longitude = 13.25;
    r.Country = "Ruritania";
    r.DXCCCode = "230";
    r.ExpiryDate = "01/02/2030";

    const QString json = r.ToJson();
    EXPECT_EQ(json, QStringLiteral(R"({"status":"VALID","type":"PERSON","name":"J\u00F6rg \"Q\" M\u00FCller\\\u0009)"
                                   R"(\uD83D\uDCFB","source":"HamQTH","isInternational":true,)"
                                   R"("current":{"callsign":"Q9ZZZ","operClass":"E"},)"
                                   R"("address":{"line1":"a","line2":"","attn":""},)"
                                   R"("location":{"gridsquare":"JO62qm","latitude":52.5,"longitude":13.25},)"
                                   R"("dxcc":{"country":"Ruritania","continent":"","cqZone":"","ituZone":"",)"
                                   R"("dxccAdif":"230","radioId":""},)"
                                   R"("otherInfo":{"grantDate":"","expiryDate":"01/02/2030","lastActionDate":"",)"
                                   R"("frn":"","ulsUrl":""}})"));
    for (QChar c : json)
        ASSERT_LT(c.unicode(), 128);
    // Any JSON reader gets the texts back.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    EXPECT_EQ(o.value("name").toString(), r.Name);
    EXPECT_EQ(o.value("location").toObject().value("latitude").toDouble(), 52.5);
    const TCallsignRecord back = TCallsignRecord::FromJson(json);
    EXPECT_EQ(back.Name, r.Name);
    EXPECT_EQ(back.Callsign, "Q9ZZZ");
    EXPECT_EQ(back.GridSquare, "JO62qm");
}

TEST(CallsignRules, OddInputsGiveDefaults)
{
    // These inputs must pass through each function without a false match: null and empty strings,
    // bare separators, a NUL character, text outside ASCII and a piece of 5000 letters.
    const QString odd[] = {QString(),
                           "",
                           "/",
                           "///",
                           QString(1, QChar(0)),
                           QString::fromUtf8("\xc3\x9f/\xc3\x9f\xc3\x9f\xc3\x9f/\xf0\x9f\x93\xbb"),
                           QString(5000, 'W') + "/1",
                           "K",
                           "K1",
                           "VE",
                           " / 9 / A1 ",
                           "//\t//"};
    for (const QString& s : odd) {
        const QString base = ExtractBaseCallsign(s);
        // The base is a piece of the input and may not outgrow it. Full Unicode upper-casing would
        // break this, since it turns a sharp s into SS.
        EXPECT_LE(base.size(), s.size());
        EXPECT_FALSE(IsUsCallsign(s));
        EXPECT_FALSE(IsCanadianCallsign(s));
        EXPECT_FALSE(ParseUsDate(s).isValid());
        EXPECT_FALSE(DescribeUsOperClass(s).isEmpty());
        const TCallsignRecord r = TCallsignRecord::FromJson(s);
        EXPECT_EQ(r.Callsign, "");
    }
    // Upper-casing touches ASCII only: a sharp s stays one character.
    EXPECT_EQ(ExtractBaseCallsign(QString::fromUtf8("q9\xc3\x9f")), QString::fromUtf8("Q9\xc3\x9f"));
}
