/*
 * Pins the rules that turn a raw spot into a complete one: band and group from the frequency, mode
 * from feed, comment, callsign and frequency, activity type, locators, signal reports, time stamps
 * and the spot key. Most tests are tables of input and expected output that probe both sides of a
 * limit. FinalizeDerivedFields is tested after the single rules, since its results match what they
 * give, together with the question of which feed values survive. The last test feeds odd texts to
 * the parsers, which must answer with defaults.
 */
#include "Model.BandActivity.h"
#include "Support.TestValues.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Model::BandActivity;

namespace {

using Support::Utc;

// True when AValue is "now" (the fallback of the time reader).
bool IsAboutNow(const QDateTime& AValue)
{
    // The validity check comes first because secsTo gives 0 for an invalid time, which would pass
    // as "now". Five seconds either way allow for a slow run.
    return AValue.isValid() && std::llabs(AValue.secsTo(QDateTime::currentDateTimeUtc())) <= 5;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(BandActivityModel, BandAndGroupEdges)
{
    // Band and group are independent results: 2000.1 kHz lies in no band but is still HF, and
    // 137.8 kHz has a band but the group Other.
    const struct
    {
        // NaN fails every range comparison and so ends as Other twice, while infinity still
        // satisfies the open-ended top band.
        double KHz;
        // Both ends of a band belong to it, so 1800 and 2000 are 160m while 1799.9 and 2000.1 are
        // not. The last band, 13cm+, has no upper end.
        const char* Band;
        // A group starts at its lower limit and stops just before the next: 29999.9 is HF and
        // 30000 is VHF, 299999 is VHF and 300000 is UHF. From 3000000 up the group is Other again.
        const char* Group;
    } cases[] = {
        {135.7, "2200m", "Other"},
        {137.8, "2200m", "Other"},
        {137.9, "Other", "Other"},
        {472, "630m", "Other"},
        {479, "630m", "Other"},
        {1799.9, "Other", "Other"},
        {1800, "160m", "HF"},
        {2000, "160m", "HF"},
        {2000.1, "Other", "HF"},
        {3500, "80m", "HF"},
        {4000, "80m", "HF"},
        {5000, "60m", "HF"},
        {5500, "60m", "HF"},
        {7000, "40m", "HF"},
        {7300, "40m", "HF"},
        {10100, "30m", "HF"},
        {10150, "30m", "HF"},
        {14000, "20m", "HF"},
        {14350, "20m", "HF"},
        {14350.1, "Other", "HF"},
        {18068, "17m", "HF"},
        {18168, "17m", "HF"},
        {21450, "15m", "HF"},
        {24890, "12m", "HF"},
        {24990, "12m", "HF"},
        {28000, "10m", "HF"},
        {29700, "10m", "HF"},
        {29999.9, "Other", "HF"},
        {30000, "Other", "VHF"},
        {50000, "6m", "VHF"},
        {54000, "6m", "VHF"},
        {70000, "4m", "VHF"},
        {70500, "4m", "VHF"},
        {144000, "2m", "VHF"},
        {148000, "2m", "VHF"},
        {219000, "1.25m", "VHF"},
        {225000, "1.25m", "VHF"},
        {299999, "Other", "VHF"},
        {300000, "Other", "UHF"},
        {420000, "70cm", "UHF"},
        {450000, "70cm", "UHF"},
        {902000, "33cm", "UHF"},
        {928000, "33cm", "UHF"},
        {1240000, "23cm", "UHF"},
        {1300000, "23cm", "UHF"},
        {2300000, "13cm+", "UHF"},
        {2999999, "13cm+", "UHF"},
        {3000000, "13cm+", "Other"},
        {10368000, "13cm+", "Other"},
        {0, "Other", "Other"},
        {-14074, "Other", "Other"},
        {kNaN, "Other", "Other"},
        {std::numeric_limits<double>::infinity(), "13cm+", "Other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BandFromFrequencyKHz(c.KHz), QString::fromLatin1(c.Band)) << c.KHz;
        EXPECT_EQ(BandGroupFromFrequencyKHz(c.KHz), QString::fromLatin1(c.Group)) << c.KHz;
    }
}

TEST(BandActivityModel, InferSpotModeRuleOrder)
{
    // The first rule that matches wins, so the rows are grouped by rule and many carry a rival
    // hint for a later one. A new rule must keep this order or rows with two hints will change.
    const struct
    {
        // A feed mode beats everything else, so LSB with FT8 in the comment stays SSB. UNKNOWN
        // counts as no mode, whatever its case or blanks, and lets the later rules decide.
        const char* Feed;
        // The order of the word list decides, not the order in the text: "ft4 and ft8" gives FT8.
        // Words may match inside longer ones, as in JT65A or bpsk31, but AM needs the start of a
        // word, so "gram" gives OTHER.
        const char* Comment;
        // The endings /B and /BCN mark a beacon in either case, but just when the feed gave no
        // usable mode: the row with cw and Q9ZZZ/B stays CW.
        const char* Call;
        // The narrow digital windows are tried before the wide ones and include both ends: 7077 is
        // FT8, 7077.1 is not. The CW window stops short of its upper limit: 144109.9 is CW, 144110
        // is DIGI. Zero and NaN match no window.
        double KHz;
        const char* Mode;
    } cases[] = {
        // 1. feed mode, normalised
        {" usb ", "", "", 7074, "SSB"},
        {"LSB", "FT8", "", 7074, "SSB"},
        {"phone", "", "", 0, "SSB"},
        {"cw", "FT8 beacon", "Q9ZZZ/B", 14074, "CW"},
        {"olivia", "", "", 0, "OLIVIA"},
        {"UNKNOWN", "", "", 14074, "FT8"},
        {" unknown ", "", "", 14030, "CW"},
        // 2. beacons
        {"", "", "q9zzz/b", 14074, "BEACON"},
        {"", "", "Q9ZZZ/BCN", 14074, "BEACON"},
        {"", "ncdxf beacon FT8", "", 14100, "BEACON"},
        // 3. digital words in list order, before frequency windows
        {"", "ft4 and ft8", "", 14030, "FT8"},
        {"", "wspr", "", 0, "WSPR"},
        {"", "msk144 meteor", "", 0, "MSK144"},
        {"", "JT65A eme", "", 0, "JT65"},
        {"", "rtty contest", "", 0, "RTTY"},
        {"", "bpsk31", "", 0, "PSK"},
        {"", "sstv pics", "", 0, "SSTV"},
        {"", "FreeDV 700D", "", 14236, "FREEDV"},
        {"", "radev1 test", "", 0, "FREEDV"},
        {"", "varac chat", "", 0, "VARAC"},
        {"", "dmr tg91", "", 0, "DMR"},
        {"", "D-STAR ref", "", 0, "D-STAR"},
        {"", "c4fm wires", "", 0, "C4FM"},
        // 4. CW and SSB words
        {"", "cq 25 wpm", "", 14074, "CW"},
        {"", "CQ SSB", "", 14074, "SSB"},
        {"", "usb up 5", "", 7030, "SSB"},
        // 5. FM and AM as word starts
        {"", "fm simplex", "", 0, "FM"},
        {"", "on FM", "", 0, "FM"},
        {"", "nbfm", "", 0, "FM"}, // "FM " at a word end
        {"", "am broadcast", "", 0, "AM"},
        {"", "i am here", "", 0, "AM"},
        {"", "gram", "", 0, "OTHER"},
        // 6. frequency windows
        {"", "", "", 14074.0, "FT8"},
        {"", "", "", 1838, "FT8"},
        {"", "", "", 1837.9, "CW"},
        {"", "", "", 3576, "FT8"},
        {"", "", "", 5359, "FT8"},
        {"", "", "", 7077, "FT8"},
        {"", "", "", 7077.1, "OTHER"},
        {"", "", "", 432171, "FT8"},
        {"", "", "", 3577.5, "FT4"},
        {"", "", "", 7045.5, "FT4"},
        {"", "", "", 14082, "FT4"},
        {"", "", "", 28182, "FT4"},
        {"", "", "", 1800, "CW"},
        {"", "", "", 7044.9, "CW"},
        {"", "", "", 10129.9, "CW"},
        {"", "", "", 144109.9, "CW"},
        {"", "", "", 144110, "DIGI"},
        {"", "", "", 144189.9, "DIGI"},
        {"", "", "", 144190, "SSB"},
        {"", "", "", 1845, "SSB"},
        {"", "", "", 14350, "SSB"},
        {"", "", "", 432250, "SSB"},
        {"", "", "", 29600, "FM"},
        {"", "", "", 146520, "FM"},
        {"", "", "", 144340, "DIGI"},
        {"", "", "", 144400, "OTHER"},
        {"", "", "", 7100, "OTHER"},
        {"", "", "", 0, "OTHER"},
        {"", "", "", kNaN, "OTHER"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InferSpotMode(c.Feed, c.Comment, c.Call, c.KHz), QString::fromLatin1(c.Mode))
            << c.Feed << " / " << c.Comment << " / " << c.Call << " / " << c.KHz;
}

TEST(BandActivityModel, ClassifyActivityType)
{
    // The beacon test comes before the mode, so CW from Q9ZZZ/B is a Beacon. Unlike in
    // InferSpotMode, the ending /BCN does not count here and that row stays CW.
    const struct
    {
        // Mode names are trimmed and compared without case. AM is counted with SSB, and digital
        // voice such as C4FM with FM, whereas FREEDV is Digital.
        const char* Mode;
        const char* Comment;
        const char* Call;
        const char* Type;
    } cases[] = {
        {"BEACON", "", "", "Beacon"},    {"bcn", "", "", "Beacon"},     {"CW", "", "Q9ZZZ/B", "Beacon"},
        {"FT8", "Beacon", "", "Beacon"}, {"CW", "", "Q9ZZZ/BCN", "CW"}, {" cw ", "", "", "CW"},
        {"SSB", "", "", "SSB"},          {"usb", "", "", "SSB"},        {"AM", "", "", "SSB"},
        {"PHONE", "", "", "SSB"},        {"FM", "", "", "FM"},          {"D-STAR", "", "", "FM"},
        {"YSF", "", "", "FM"},           {"C4FM", "", "", "FM"},        {"FT8", "", "", "Digital"},
        {"PSK31", "", "", "Digital"},    {"DIGI", "", "", "Digital"},   {"DIGITALVOICE", "", "", "Digital"},
        {"MFSK", "", "", "Digital"},     {"FREEDV", "", "", "Digital"}, {"FreeDV-700D", "", "", "Digital"},
        {"RADEV1", "", "", "Digital"},   {"OTHER", "", "", "Other"},    {"", "", "", "Other"},
        {"PSK63", "", "", "Other"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyActivityType(c.Mode, c.Comment, c.Call), QString::fromLatin1(c.Type)) << c.Mode;
}

TEST(BandActivityModel, GridSquareToLatLon)
{
    // FN31 as an example: F is 5 and N is 13, so the longitude is 5 * 20 - 180 + 3 * 2 = -74 and
    // the latitude 13 * 10 - 90 + 1 = 41. Half a square is added to reach the centre, -73 and
    // 41.5. With six characters, p = 15 and r = 17 add 15.5 / 12 and 17.5 / 24 instead.
    const struct
    {
        // The first two letters run from A to R, so S fails in either place. A bad or half-given
        // subsquare does not reject the locator; it falls back to the centre of the four-character
        // square.
        const char* Grid;
        bool Ok;
        double Lat;
        double Lon;
    } cases[] = {
        {"FN31", true, 41.5, -73.0},
        {" fn31pr ", true, 41 + 17.5 / 24, -74 + 15.5 / 12},
        {"FN31PR", true, 41 + 17.5 / 24, -74 + 15.5 / 12},
        {"FN31pr44", true, 41 + 17.5 / 24, -74 + 15.5 / 12}, // after the sixth ignored
        {"FN31ZZ", true, 41.5, -73.0},                       // invalid subsquare: square centre
        {"FN31P", true, 41.5, -73.0},
        {"AA00aa", true, -90 + 0.5 / 24, -180 + 0.5 / 12},
        {"RR99xx", true, 89 + 23.5 / 24, 178 + 23.5 / 12},
        {"FN3", false, 0, 0},
        {"", false, 0, 0},
        {"SN31", false, 0, 0},
        {"FS31", false, 0, 0},
        {"FNA1", false, 0, 0},
        {"FN3X", false, 0, 0},
        {"31FN", false, 0, 0},
        {"\xc3\x84N31", false, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at 99 shows that a failed call really writes 0 to both outputs instead of
        // leaving them alone.
        double lat = 99, lon = 99;
        EXPECT_EQ(GridSquareToLatLon(QString::fromUtf8(c.Grid), lat, lon), c.Ok) << c.Grid;
        EXPECT_NEAR(lat, c.Lat, 1e-9) << c.Grid;
        EXPECT_NEAR(lon, c.Lon, 1e-9) << c.Grid;
    }
}

TEST(BandActivityModel, GridSquareFromLatLon)
{
    // For 41.714, -72.727 the shifted values are 131.714 and 107.273. They give N and F, then 1
    // and 3, and the rests 0.714 * 24 = 17.1 and 1.273 * 12 = 15.3 give r and p.
    const struct
    {
        double Lat;
        double Lon;
        // The upper limits 90 and 180 would fall one step past the last square and are held in
        // RR99xx. Anything beyond the limits, or NaN, gives an empty text.
        const char* Grid;
    } cases[] = {
        {41.714, -72.727, "FN31pr"},
        {90, 180, "RR99xx"},
        {-90, -180, "AA00aa"},
        {0, 0, "JJ00aa"},
        {-33.87, 151.21, "QF56od"},
        {51.51, -0.1, "IO91wm"},
        {90.0001, 0, ""},
        {0, -180.0001, ""},
        {kNaN, 0, ""},
        {0, kNaN, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GridSquareFromLatLon(c.Lat, c.Lon), QString::fromLatin1(c.Grid)) << c.Lat << "," << c.Lon;

    // The reader and the writer agree on the subsquare.
    double lat = 0, lon = 0;
    // The reader returns the centre of the subsquare, so small rounding errors on the way back
    // cannot push the point over an edge.
    ASSERT_TRUE(GridSquareToLatLon(QStringLiteral("KP20le"), lat, lon));
    EXPECT_EQ(GridSquareFromLatLon(lat, lon), QStringLiteral("KP20le"));
}

TEST(BandActivityModel, ExtractGridSquareFromText)
{
    // Six characters are accepted in any case and rewritten as FN31pr, but four count only in
    // capitals, so "fn31 alone" gives nothing. A six-character locator wins over an earlier
    // four-character one. The match must be a whole word, which rules out FN31PRX and xFN31.
    const struct
    {
        const char* Text;
        const char* Grid;
    } cases[] = {
        {"grid fn31PR", "FN31pr"},
        {"FN31pr", "FN31pr"},
        {"fN31Pr 73", "FN31pr"},
        {"fn31 alone", ""},
        {"at FN31 tonight", "FN31"},
        {"FN31PRX", ""},
        {"xFN31", ""},
        {"FN31 then EM12ab", "EM12ab"},
        {"SN31", ""},
        {"FN31ZZ", ""},
        {"", ""},
        {"cq cq de q9zzz", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractGridSquareFromText(c.Text), QString::fromLatin1(c.Grid)) << c.Text;
}

TEST(BandActivityModel, ExtractSignalReportText)
{
    // A number with dB is preferred over one after snr, so "snr -5 -12 dB" gives -12. After snr a
    // sign is required, which is why "snr 3" adds nothing. At most two digits are taken, so 123dB
    // reads as 23, and a speed is appended after a slash.
    const struct
    {
        const char* Text;
        const char* Report;
    } cases[] = {
        {"-12dB 18 wpm", "-12 dB / 18 WPM"},
        {"snr -5", "-5 dB"},
        {"snr -5 -12 dB", "-12 dB"},
        {"SNR+7", "+7 dB"},
        {"+5dB", "+5 dB"},
        {"cw 25 WPM", "25 WPM"},
        {"25wpm snr 3", "25 WPM"},
        {"-5 DB", "-5 dB"},
        {"123dB", "23 dB"},
        {"cq test", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractSignalReportText(c.Text), QString::fromLatin1(c.Report)) << c.Text;
}

TEST(BandActivityModel, IsoUtcTimestampTexts)
{
    EXPECT_EQ(FormatIsoUtcTimestamp(Utc(2024, 3, 9, 7, 5, 3)), QStringLiteral("2024-03-09T07:05:03Z"));
    // An invalid time is written as the zero date, so the text always has the same shape.
    EXPECT_EQ(FormatIsoUtcTimestamp(QDateTime()), QStringLiteral("1899-12-30T00:00:00Z"));
    EXPECT_EQ(FormatIsoUtcTimestamp(DateTimeZero()), QStringLiteral("1899-12-30T00:00:00Z"));
    // A time in another zone is written as its UTC instant, without the fraction.
    const QDateTime plus2(QDate(2024, 1, 1), QTime(1, 30, 0, 999), QTimeZone(7200));
    EXPECT_EQ(FormatIsoUtcTimestamp(plus2), QStringLiteral("2023-12-31T23:30:00Z"));

    const struct
    {
        // The digits are read at fixed positions and the separators are not checked, so the row
        // with slashes and dots is valid. Whatever follows the 19th character is ignored,
        // including +05:00, which does not shift the time.
        const char* Text;
        // Impossible dates and times are not rolled over: 30 February, hour 24 and second 60 fall
        // back to the current time, just as a text of 18 characters does.
        QDateTime Expected; // invalid: the current UTC time
    } cases[] = {
        {"2024-03-09T07:05:03Z", Utc(2024, 3, 9, 7, 5, 3)},
        {"  2024-03-09T07:05:03Z  ", Utc(2024, 3, 9, 7, 5, 3)},
        {"2024-03-09 07:05:03", Utc(2024, 3, 9, 7, 5, 3)},
        {"2024/03/09x07.05.03.123+05:00", Utc(2024, 3, 9, 7, 5, 3)},
        {"1899-12-30T00:00:00Z", Utc(1899, 12, 30)},
        {"2024-02-29T23:59:59Z", Utc(2024, 2, 29, 23, 59, 59)},
        {"2024-03-09T07:05:0", QDateTime()}, // 18 characters
        {"", QDateTime()},
        {"2024-02-30T00:00:00Z", QDateTime()},
        {"2023-02-29T00:00:00Z", QDateTime()},
        {"2024-13-01T00:00:00Z", QDateTime()},
        {"2024-01-01T24:00:00Z", QDateTime()},
        {"2024-01-01T00:60:00Z", QDateTime()},
        {"2024-01-01T00:00:60Z", QDateTime()},
        {"0000-01-01T00:00:00Z", QDateTime()},
        {"-999-01-01T00:00:00Z", QDateTime()},
        {"2024-0a-01T00:00:00Z", QDateTime()},
        {"not a time stamp at all", QDateTime()},
        // Positions count characters, not UTF-8 bytes.
        {"2024\u00e903-09T07:05:03Z", Utc(2024, 3, 9, 7, 5, 3)},
        {"2024-03-09T07:05:03\u00e9", Utc(2024, 3, 9, 7, 5, 3)},
        {"2024-03-09T07:05:0\u00e9", QDateTime()},
        {"\u00a02024-03-09T07:05:03Z", QDateTime()},
    };
    for (const auto& c : cases) {
        // From a string and from the UTF-8 bytes of a stored column alike.
        const QByteArray utf8(c.Text);
        // Both readers get the same text, so they cannot drift apart, above all in how they count
        // a character of several bytes.
        for (const QDateTime& t : {ParseIsoUtcTimestamp(QString::fromUtf8(utf8)),
                                   ParseIsoUtcTimestampUtf8(utf8.constData(), utf8.size())}) {
            if (c.Expected.isValid())
                EXPECT_EQ(t, c.Expected) << c.Text;
            else
                EXPECT_TRUE(IsAboutNow(t)) << c.Text;
            // Checked for the fallback too, because a comparison of two QDateTime values looks at
            // the instant and would not notice another time zone.
            EXPECT_EQ(t.timeSpec(), Qt::UTC) << c.Text;
        }
    }
    EXPECT_TRUE(IsAboutNow(ParseIsoUtcTimestampUtf8(nullptr, 0)));
    // Round trip through the text.
    const QDateTime t = Utc(2031, 12, 31, 23, 59, 58);
    EXPECT_EQ(ParseIsoUtcTimestamp(FormatIsoUtcTimestamp(t)), t);
    // From 1899-12-30 to 1970-01-01 are 25569 days, and 25569 * 86400 = 2209161600, hence the
    // negative value.
    EXPECT_EQ(ToUnixSeconds(QDateTime()), -2209161600LL);
    // A missing time survives being stored: it is written as the zero date and read back as the
    // zero date, not as the current time.
    EXPECT_TRUE(IsDateTimeZero(ParseIsoUtcTimestamp(FormatIsoUtcTimestamp(QDateTime()))));
}

TEST(BandActivityModel, SpotKey)
{
    // The 59 seconds must not show up in the key, which stops at the minute: 202405011307.
    const QDateTime t = Utc(2024, 5, 1, 13, 7, 59);
    const struct
    {
        const char* Source;
        const char* Call;
        // The frequency is rounded to whole kHz with halves going to the even number, so 7073.5
        // and 7074.5 both give 7074, while 7074.51 gives 7075. NaN is written as 0.
        double KHz;
        const char* Key;
    } cases[] = {
        {" pota ", " q9zzz/p ", 7074.5, "POTA|Q9ZZZ/P|7074|202405011307"},
        {"POTA", "Q9ZZZ", 7073.5, "POTA|Q9ZZZ|7074|202405011307"},
        {"POTA", "Q9ZZZ", 7074.51, "POTA|Q9ZZZ|7075|202405011307"},
        {"sota", "Q9ZZZ", 14285.49, "SOTA|Q9ZZZ|14285|202405011307"},
        {"", "", 0, "||0|202405011307"},
        {"X", "Y", kNaN, "X|Y|0|202405011307"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildSpotKey(c.Source, c.Call, c.KHz, t), QString::fromLatin1(c.Key)) << c.Key;
    EXPECT_EQ(BuildSpotKey("A", "B", 1, QDateTime()), QStringLiteral("A|B|1|189912300000"));
    // The key takes the UTC minute of a time given in another zone.
    const QDateTime local(QDate(2024, 5, 1), QTime(15, 7, 0), QTimeZone(7200));
    // 15:07 at two hours ahead of UTC is 13:07, so the same moment gives the same key whatever
    // zone it was reported in.
    EXPECT_EQ(BuildSpotKey("A", "B", 1, local), QStringLiteral("A|B|1|202405011307"));
}

TEST(BandActivityModel, FinalizeDerivesAndKeepsFeedValues)
{
    TBandSpot s;
    s.Source = "DXC";
    s.Callsign = "  q9zzz ";
    s.Spotter = " k1abc-# ";
    s.FrequencyKHz = 14074.0;
    s.Comments = "-12dB grid fn31PR";
    s.SpotTimeUTC = Utc(2024, 5, 1, 13, 7, 0);
    // Unlike the fields tested further down, the band is replaced even when it is filled, because
    // it must agree with the frequency.
    s.Band = "stale";
    // One result feeds the next here: the frequency gives the mode and the mode gives the activity
    // type, while the comment gives the locator and the locator gives the coordinates.
    s.FinalizeDerivedFields();
    EXPECT_EQ(s.Callsign, "Q9ZZZ");
    EXPECT_EQ(s.Spotter, "K1ABC-#");
    EXPECT_EQ(s.Band, "20m");
    EXPECT_EQ(s.BandGroup, "HF");
    EXPECT_EQ(s.Mode, "FT8");
    EXPECT_EQ(s.ActivityType, "Digital");
    EXPECT_EQ(s.SNR, "-12 dB");
    EXPECT_EQ(s.GridSquare, "FN31pr");
    EXPECT_TRUE(s.HasCoords);
    EXPECT_NEAR(s.Latitude, 41 + 17.5 / 24, 1e-9);
    EXPECT_NEAR(s.Longitude, -74 + 15.5 / 12, 1e-9);
    EXPECT_EQ(s.SpotKey, "DXC|Q9ZZZ|14074|202405011307");

    // What the feed filled stays; coordinates give the locator when none came.
    TBandSpot f;
    f.SpotKey = "feed-key";
    f.Callsign = "Q9ZZZ/B";
    // A given mode is kept in meaning but normalised, so usb becomes SSB. The activity type still
    // turns out as Beacon, because the callsign ends in /B.
    f.Mode = "usb";
    f.FrequencyKHz = 1799;
    f.SNR = "5 dB";
    f.Comments = "-12dB FN31pr";
    f.HasCoords = true;
    f.Latitude = 51.5;
    f.Longitude = -0.1;
    f.FinalizeDerivedFields();
    EXPECT_EQ(f.SpotKey, "feed-key");
    EXPECT_EQ(f.Mode, "SSB");
    EXPECT_EQ(f.ActivityType, "Beacon");
    EXPECT_EQ(f.Band, "Other");
    EXPECT_EQ(f.BandGroup, "Other");
    EXPECT_EQ(f.SNR, "5 dB");
    EXPECT_EQ(f.GridSquare, "FN31pr"); // from the comment, and the coordinates are kept
    // FN31pr lies near 41.7 degrees, so 51.5 shows that coordinates from the feed are not replaced
    // by the centre of a locator found in the comment.
    EXPECT_DOUBLE_EQ(f.Latitude, 51.5);

    TBandSpot g;
    g.Callsign = "Q9ZZZ";
    g.FrequencyKHz = 7100;
    g.HasCoords = true;
    g.Latitude = 51.51;
    g.Longitude = -0.1;
    g.FinalizeDerivedFields();
    EXPECT_EQ(g.GridSquare, "IO91wm");

    // A locator that does not read leaves the coordinates unset.
    TBandSpot h;
    h.Callsign = "Q9ZZZ";
    // Z lies past R, so this cannot be read as a locator. The text itself is kept as the feed sent
    // it.
    h.GridSquare = "ZZ99";
    h.FinalizeDerivedFields();
    EXPECT_FALSE(h.HasCoords);
    EXPECT_EQ(h.GridSquare, "ZZ99");
    EXPECT_EQ(h.Mode, "OTHER");
    // Empty parts keep their separators, and the missing frequency and time appear as 0 and the
    // zero date, so the key always has four parts.
    EXPECT_EQ(h.SpotKey, "|Q9ZZZ|0|189912300000");
}

TEST(BandActivityModel, OddTextsGiveDefaults)
{
    const QString odd[] = {QString(),
                           QString(1, QChar(0)),
                           QString::fromUtf8("\xf0\x9f\x93\xbb FN31pr"),
                           QString(20000, '9') + "dB",
                           QString(3, QChar(0xFFFF)),
                           "------T--:--:--Z"};
    for (const QString& s : odd) {
        double lat = 1, lon = 1;
        // The third text does contain a locator, but this reader wants the locator at the start of
        // the text and therefore refuses it.
        EXPECT_FALSE(GridSquareToLatLon(s, lat, lon));
        EXPECT_EQ(lat, 0);
        EXPECT_TRUE(IsAboutNow(ParseIsoUtcTimestamp(s)));
        EXPECT_FALSE(InferSpotMode(s, s, s, 0).isEmpty());
        // The results of these two calls are not compared in the loop; what counts is that they
        // return for each of the odd texts.
        ExtractSignalReportText(s);
        ExtractGridSquareFromText(s);
    }
    EXPECT_EQ(ExtractGridSquareFromText(odd[2]), "FN31pr");
    // Of the 20000 digits just the last two before the unit are used, so the length cannot
    // overflow a number.
    EXPECT_EQ(ExtractSignalReportText(odd[3]), "99 dB");
}
