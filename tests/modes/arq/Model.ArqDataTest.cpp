/*
 * Checks the ARQ data layer: enum texts, bandwidth classes, number formatting, callsign clean-up,
 * locator geometry, settings repair, telemetry bounds and the seed directory. The tests mostly
 * walk a table of inputs with their expected results and print the input on failure, so a broken
 * row names itself. Geometry is held against fixed numbers, then a closed formula, then the
 * external GeodSolve program, which gets its input through a pipe and whose test is skipped where
 * it is not installed. The tests share no data, but the default locale belongs to the whole
 * process, so a test that changes it has to put it back.
 */
#include "Model.ArqData.h"

#include "Model.BandActivity.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <functional>
#include <random>

using namespace Model::ArqData;

namespace {

// Number texts must not follow the default locale (German writes "14,1090").
class GermanLocale
{
public:
    // Process-wide from here until the object goes out of scope. The destructor sets the C locale
    // and not the one found on entry, so later tests run under C even after an early return from a
    // failed ASSERT.
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~GermanLocale() { QLocale::setDefault(QLocale::c()); }
};

// As std::string, a text compares by content with the const char* columns of the tables, and
// googletest prints it readably when a check fails.
std::string S(const QString& AText)
{
    return AText.toStdString();
}

} // namespace

// The stored ordinals are a file format.
static_assert(aekCodec2Ofdm == 0 && aekArdopNative == 1 && aekExternalVaraTnc == 2 && aekExternalArdopTnc == 3);
// The order counts here too: the round-trip loop over the widths counts from abw200 up to abw2750
// and expects to meet each one.
static_assert(abw200 == 0 && abw500 == 1 && abw1000 == 2 && abw1700 == 3 && abw2300 == 4 && abw2750 == 5);
static_assert(atsmOff == 0 && atsmVaraTcp == 1 && atsmKissTcp == 2);
// The state texts further down are looked up by these numbers, so a new state in the middle would
// shift every text after it.
static_assert(alsOffline == 0 && alsListening == 1 && alsCalling == 2 && alsConnected == 3 && alsPinging == 4 &&
              alsBeaconing == 5 && alsDisconnecting == 6);
static_assert(asrCallingFreq == 0 && asrWinlinkRms == 1 && asrHeardPeer == 2);

// Each type has its own fallback: an engine outside the range reads as ordinal 0, a bandwidth as
// ordinal 1 (500 Hz), a link state as OFFLINE and a station role as STATION. Ordinals just past
// the end and below zero are both tried, as a stored number may be either.
TEST(ArqModel, EveryDisplayTextAndItsFallbackForOrdinalsOutsideTheType)
{
    const struct
    {
        int Ordinal;
        const char* Display;
        const char* Short;
        const char* AdifMode;
        const char* AdifSubmode;
    } engines[] = {
        {0, "Codec2 OFDM (FreeDATA)", "OFDM", "DYNAMIC", "FREEDATA"},
        {1, "ARDOP (Built-in Winlink)", "ARDOP", "ARDOP", ""},
        {2, "External VARA / Mercury TCP", "VARA-TCP", "DYNAMIC", "VARA HF"},
        {3, "External ARDOP TCP", "ARDOP-TCP", "ARDOP", ""},
        {4, "Codec2 OFDM (FreeDATA)", "OFDM", "DYNAMIC", "FREEDATA"},
        {-1, "Codec2 OFDM (FreeDATA)", "OFDM", "DYNAMIC", "FREEDATA"},
    };
    for (const auto& c : engines) {
        const auto e = TArqEngineKind(c.Ordinal);
        EXPECT_EQ(S(ArqEngineDisplayName(e)), c.Display) << c.Ordinal;
        EXPECT_EQ(S(ArqEngineShortName(e)), c.Short) << c.Ordinal;
        // Filled beforehand so that an untouched output shows. Both ARDOP engines expect an empty
        // submode, and an empty start value would pass even if the function never wrote to it.
        QString mode = "x", sub = "x";
        ArqEngineAdifModeSubmode(e, mode, sub);
        EXPECT_EQ(S(mode), c.AdifMode) << c.Ordinal;
        EXPECT_EQ(S(sub), c.AdifSubmode) << c.Ordinal;
    }

    const struct
    {
        int Ordinal;
        int Hz;
        const char* Name;
    } widths[] = {
        {0, 200, "200 Hz (Ultra-Narrow)"}, {1, 500, "500 Hz (HF Narrow)"}, {2, 1000, "1000 Hz (Medium)"},
        {3, 1700, "1700 Hz (OFDM Fast)"},  {4, 2300, "2300 Hz (SSB Full)"}, {5, 2750, "2750 Hz (Tactical)"},
        {6, 500, "500 Hz (HF Narrow)"},    {-3, 500, "500 Hz (HF Narrow)"},
    };
    for (const auto& c : widths) {
        EXPECT_EQ(ArqBandwidthHz(TArqBandwidth(c.Ordinal)), c.Hz) << c.Ordinal;
        EXPECT_EQ(S(ArqBandwidthDisplayName(TArqBandwidth(c.Ordinal))), c.Name) << c.Ordinal;
    }

    const char* states[] = {"OFFLINE", "LISTENING", "CALLING...", "CONNECTED", "PINGING...", "BEACON TX", "CLOSING...",
                            "OFFLINE"};
    // Index 7 is the first value past alsDisconnecting. The value -1 has its own check because it
    // cannot index the table.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(S(ArqLinkStateText(TArqLinkState(i))), states[i]) << i;
    EXPECT_EQ(S(ArqLinkStateText(TArqLinkState(-1))), "OFFLINE");

    const char* badges[] = {"CALLING", "WINLINK RMS", "HEARD LIVE", "STATION", "STATION"};
    // The role type ends at 2, so 3 and 4 are the out-of-range cases and both give STATION.
    for (int i = 0; i < 5; ++i) {
        TArqStationEntry e;
        e.Role = TArqStationRole(i);
        EXPECT_EQ(S(e.GetRoleBadgeText()), badges[i]) << i;
    }
}

// The limits lie above the nominal widths and belong to the narrower class: 250, 600, 1200, 1900
// and 2500 Hz. So 600 is still abw500 and 601 is already abw1000. Zero and negative widths give
// abw200, and whatever passes 2500 gives abw2750.
TEST(ArqModel, AWidthInHzFallsIntoTheNarrowestBandwidthItDoesNotPass)
{
    const struct
    {
        int Hz;
        TArqBandwidth Expected;
    } cases[] = {{-5, abw200},    {0, abw200},     {250, abw200},   {251, abw500},    {600, abw500},
                 {601, abw1000},  {1200, abw1000}, {1201, abw1700}, {1900, abw1700},  {1901, abw2300},
                 {2500, abw2300}, {2501, abw2750}, {2750, abw2750}, {100000, abw2750}};
    for (const auto& c : cases)
        EXPECT_EQ(ArqBandwidthFromHz(c.Hz), c.Expected) << c.Hz;
    // Every width maps back onto its own bandwidth.
    for (int b = abw200; b <= abw2750; ++b)
        EXPECT_EQ(ArqBandwidthFromHz(ArqBandwidthHz(TArqBandwidth(b))), b);
}

TEST(ArqModel, NumberTextsUseThePointAndRoundHalvesToEven)
{
    // Lives to the end of the test, so all three tables below are formatted while the default
    // locale would write a comma.
    GermanLocale german;
    // The sign follows the rounded value: -0.04 rounds to zero and shows as "+0.0 dB", not "-0.0
    // dB". A float holds -12.25 exactly, so it is a true tie and goes to the even digit, -12.2.
    const struct
    {
        float Db;
        const char* Text;
    } snr[] = {{12.34f, "+12.3 dB"}, {0, "+0.0 dB"}, {-4, "-4.0 dB"}, {-0.04f, "+0.0 dB"}, {-12.25f, "-12.2 dB"}};
    for (const auto& c : snr)
        EXPECT_EQ(S(FormatArqSnrText(c.Db)), c.Text) << c.Db;

    // The field is in kHz and the text in MHz with four decimals, so 14109 reads "14.1090" and 0.1
    // reads "0.0001". Zero, negative and NaN give a dash; NaN needs its own row because every
    // ordered comparison with it is false, so a plain test for <= 0 would let it through.
    const struct
    {
        double KHz;
        const char* Text;
    } dials[] = {{14109, "14.1090"}, {3596, "3.5960"}, {0.1, "0.0001"}, {0, "-"}, {-7104, "-"}, {NAN, "-"}};
    for (const auto& c : dials) {
        TArqStationEntry e;
        e.DialFreqKHz = c.KHz;
        EXPECT_EQ(S(e.GetDialMHzText()), c.Text) << c.KHz;
    }

    // Distance and bearing round separately, ties to even: 2.5 km becomes 2 and 3.5 degrees
    // becomes 4. Rounding comes last, so 359.5 is shown as 360 and not wrapped to 0. Without
    // HasGeo the numbers are ignored, even when they are set.
    const struct
    {
        bool HasGeo;
        double Km, Deg;
        const char* Text;
    } distances[] = {{true, 6176.4, 52.6, "6176 km / 53 deg"},
                     {true, 2.5, 3.5, "2 km / 4 deg"},
                     {true, 0, 359.5, "0 km / 360 deg"},
                     {false, 100, 10, "-"}};
    for (const auto& c : distances) {
        TArqStationEntry e;
        e.HasGeo = c.HasGeo;
        e.DistanceKm = c.Km;
        e.BearingDeg = c.Deg;
        EXPECT_EQ(S(e.GetDistanceText()), c.Text) << c.Km;
    }
}

// Bad characters before the first good one are skipped; after it, the first bad one ends the
// callsign. "<Q9ZZZ>" therefore loses both brackets, and "Q9ZZZ Q9XYZ" yields the first call
// alone. Slash and hyphen count as good. Input with no good character gives an empty text.
TEST(ArqModel, TheArqCallsignFilterStopsAtTheFirstBadCharacterAndKeepsFifteen)
{
    const struct
    {
        const char* Text;
        const char* Arq;
    } cases[] = {
        {"  q9zzz/p  ", "Q9ZZZ/P"},
        {"<Q9ZZZ>", "Q9ZZZ"},
        {"Q9ZZZ Q9XYZ", "Q9ZZZ"},
        {"Q9ZZZ>Q9XYZ", "Q9ZZZ"},
        {"ABCDEFGHIJ0123456789", "ABCDEFGHIJ01234"},
        {"Q9ZZZ-10", "Q9ZZZ-10"},
        {"", ""},
        {"   \t ", ""},
        {"<>!?. ,", ""},
        {"\xc3\xa4Q9ZZZ", "Q9ZZZ"}, // a leading non-ASCII letter is skipped, never upper-cased into one
    };
    // The table holds UTF-8 bytes, so the two bytes before the last row's callsign must be decoded
    // as one letter.
    for (const auto& c : cases)
        EXPECT_EQ(S(NormalizeArqCallsign(QString::fromUtf8(c.Text))), c.Arq) << c.Text;

    // Where the two filters part: the FreeDV end-of-over rule skips bad
    // characters and keeps 8, the ARQ rule stops and keeps 15.
    const struct
    {
        const char* Text;
        const char* Arq;
        const char* FreeDv;
    } differ[] = {
        {"Q9ZZZ Q9XYZ", "Q9ZZZ", "Q9ZZZQ9X"},
        {"Q9ZZZ>Q9XYZ", "Q9ZZZ", "Q9ZZZQ9X"},
        {"Q9ZZZ/PORTABLE", "Q9ZZZ/PORTABLE", "Q9ZZZ/PO"},
        {"ABCDEFGHIJ0123456789", "ABCDEFGHIJ01234", "ABCDEFGH"},
        {"Q9.ZZZ", "Q9", "Q9ZZZ"},
        {"  q9zzz  ", "Q9ZZZ", "Q9ZZZ"}, // and where they agree
    };
    // On "Q9ZZZ Q9XYZ" the ARQ rule ends at the space, while the FreeDV rule drops the space and
    // fills up to eight characters from the second call, giving "Q9ZZZQ9X". The two functions
    // cannot stand in for each other.
    for (const auto& c : differ) {
        EXPECT_EQ(S(NormalizeArqCallsign(QString::fromUtf8(c.Text))), c.Arq) << c.Text;
        EXPECT_EQ(S(Model::FreeDV::NormalizeTxCallsign(QString::fromUtf8(c.Text))), c.FreeDv) << c.Text;
    }
}

TEST(ArqModel, DistanceAndBearingBetweenLocatorCentres)
{
    const struct
    {
        const char* From;
        const char* To;
        bool Ok;
        // A negative distance in the table means that no exact figure is given: the row then only
        // asks for more than 1 km.
        double Km, Deg;
    } cases[] = {
        {"FN20", "FN31", true, 201.323, 55.822},
        {"FN31pr", "FN31pr", true, 0, 0},
        {" fn31 ", "FN31", true, 0, 0},
        {"JO62", "JO62QM", true, -1, -1}, // a square's centre is not its first subsquare's
        {"FN3", "FN31", false, 0, 0},
        {"FN31", "FN3", false, 0, 0},
        {"", "FN31", false, 0, 0},
        {"ZZ99", "FN31", false, 0, 0},
        {"FN31", "FNAB", false, 0, 0},
        {"AA00", "RR99", true, -1, -1},
    };
    for (const auto& c : cases) {
        // Neither start value is a result that the table expects. The failing rows expect 0 and 0,
        // so the function has to clear both outputs when it returns false, not leave them as they
        // were.
        double km = 42, deg = 42;
        EXPECT_EQ(ArqGridDistanceBearing(c.From, c.To, km, deg), c.Ok) << c.From << " " << c.To;
        // The bearing range is half open, and it is checked on failing rows as well.
        EXPECT_GE(deg, 0.0);
        EXPECT_LT(deg, 360.0);
        if (c.Km >= 0) {
            EXPECT_NEAR(km, c.Km, 0.001) << c.From << " " << c.To;
            EXPECT_NEAR(deg, c.Deg, 0.001) << c.From << " " << c.To;
        } else {
            EXPECT_GT(km, 1.0) << c.From << " " << c.To;
        }
    }
    // The centre of a 4-character square: half a square in from its corner.
    double km = 0, deg = 0, lat = 0, lon = 0;
    // A square is 2 degrees wide and 1 degree high. FN31 has its corner at 41 N, 74 W, so its
    // centre is 41.5 N, 73 W. Halves and whole degrees are exact in binary, which is why the next
    // two checks can ask for equality.
    ASSERT_TRUE(Model::BandActivity::GridSquareToLatLon("FN31", lat, lon));
    EXPECT_EQ(lat, 41.5);
    EXPECT_EQ(lon, -73.0);
    ASSERT_TRUE(ArqGridDistanceBearing("FN31", "FN41", km, deg));
    EXPECT_NEAR(deg, 90.0, 1.0); // due east, a little north of it on the great circle
    // Both centres lie at 41.5 N and 2 degrees of longitude apart, so the haversine shrinks to 2R
    // asin(cos(lat) sin(1 degree)), about 166.6 km. The factor 6371 is the earth radius in km that
    // the function has to use for this to agree to 1e-9.
    EXPECT_NEAR(km, 2 * 6371 * std::asin(std::cos(41.5 * M_PI / 180) * std::sin(M_PI / 180)), 1e-9);
}

namespace {

// Letters run A to R for the field and a to x for the subsquare, digits 0 to 9, so each result is
// a valid locator. Every character is drawn in its own statement, which fixes the order in which
// the generator is used.
QString RandomLocator(std::mt19937& AGen, bool ASix)
{
    std::uniform_int_distribution<int> field(0, 17), digit(0, 9), sub(0, 23);
    QString t;
    t += QChar(u'A' + field(AGen));
    t += QChar(u'A' + field(AGen));
    t += QChar(u'0' + digit(AGen));
    t += QChar(u'0' + digit(AGen));
    if (ASix) {
        t += QChar(u'a' + sub(AGen));
        t += QChar(u'a' + sub(AGen));
    }
    return t;
}

// The locator of the square diametrically opposite a square's centre.
QString AntipodeOf(const QString& ALocator)
{
    // The latitude changes sign and the longitude moves by 180 degrees towards the other sign,
    // which keeps it within -180 to 180. FN31 at 41.5, -73 becomes -41.5, 107, which is OE38. For
    // a four-character square the opposite point is again the centre of a square, so cutting to
    // four characters loses nothing.
    double lat = 0, lon = 0;
    Model::BandActivity::GridSquareToLatLon(ALocator, lat, lon);
    return Model::BandActivity::GridSquareFromLatLon(-lat, lon > 0 ? lon - 180 : lon + 180).left(4);
}

} // namespace

// Our haversine against GeographicLib's exact geodesic on a sphere of the same
// radius, from the centres our locator reader gives.
TEST(ArqModel, DistanceAndBearingAgreeWithGeodSolveOnASphere)
{
    // The path is empty when the program is not on the search path; the skip below then leaves the
    // test at once.
    const QString geod = QStandardPaths::findExecutable(QStringLiteral("GeodSolve"));
    if (geod.isEmpty())
        GTEST_SKIP() << "GeodSolve (Debian geographiclib-tools) is not installed";

    // A fixed seed, so a failing pair turns up again on the next run.
    std::mt19937 gen(101);
    QList<std::pair<QString, QString>> pairs;
    // The two remainders mix the lengths: within every six pairs, all four combinations of four-
    // and six-character locators occur.
    for (int i = 0; i < 140; ++i)
        pairs.push_back({RandomLocator(gen, i % 2 == 0), RandomLocator(gen, i % 3 == 0)});
    for (int i = 0; i < 20; ++i) { // antipodes
        const QString a = RandomLocator(gen, false);
        pairs.push_back({a, AntipodeOf(a)});
    }
    for (int i = 0; i < 10; ++i) { // the rows next to both poles
        // The second letter picks the latitude field: A is the southernmost and R the
        // northernmost. With i = 9 the two locators are JA90 and QR09, whose centres lie at 89.5 S
        // and 89.5 N.
        pairs.push_back({QStringLiteral("%1A%2%3").arg(QChar(u'A' + i)).arg(i).arg(9 - i), RandomLocator(gen, true)});
        pairs.push_back({RandomLocator(gen, false), QStringLiteral("%1R%2%3").arg(QChar(u'H' + i)).arg(9 - i).arg(i)});
    }
    // First digit 9 under field R and 0 under field A put the centres at 179 and -179 degrees.
    // They are 2 degrees apart although the plain difference is 358. The remainder by 18 keeps the
    // second letter within A to R over the twenty rounds.
    for (int i = 0; i < 20; ++i) // across the date line
        pairs.push_back({QStringLiteral("R%1%2%3").arg(QChar(u'A' + i % 18)).arg(9).arg(i % 10),
                         QStringLiteral("A%1%2%3").arg(QChar(u'R' - i % 18)).arg(0).arg(9 - i % 10)});
    // 140 random, 20 opposite, 2 x 10 polar and 20 date line pairs.
    ASSERT_EQ(pairs.size(), 200);

    QByteArray input;
    for (const auto& [from, to] : pairs) {
        double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
        ASSERT_TRUE(Model::BandActivity::GridSquareToLatLon(from, lat1, lon1)) << S(from);
        ASSERT_TRUE(Model::BandActivity::GridSquareToLatLon(to, lat2, lon2)) << S(to);
        // Seventeen significant digits carry a double through text unchanged, so both sides work
        // on the same coordinates. QByteArray::number writes a point under any locale. One line
        // holds lat1 lon1 lat2 lon2.
        input += QByteArray::number(lat1, 'g', 17) + ' ' + QByteArray::number(lon1, 'g', 17) + ' ' +
                 QByteArray::number(lat2, 'g', 17) + ' ' + QByteArray::number(lon2, 'g', 17) + '\n';
    }
    QProcess p;
    // -i asks for the inverse problem, from two points to azimuths and distance. -e takes the
    // radius in metres and the flattening, and a flattening of 0 makes the body a sphere. -p sets
    // the output precision.
    p.start(geod, {"-i", "-e", "6371000", "0", "-p", "6"});
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(input);
    // The program reads until its input ends. Without this call it would go on waiting for lines,
    // and waitForFinished would run into its timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Trimming removes the last newline, which would otherwise add an empty entry to the split.
    // The count must match before the loop, since answer i is taken to belong to pair i.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), pairs.size());

    // The longest distance possible on this sphere, about 20015 km. How far a pair falls short of
    // it tells how near the two points are to being opposite.
    const double halfCircleKm = M_PI * 6371.0;
    int bearingsCompared = 0;
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        // The fields are the azimuth at the start, the azimuth at the end and the distance in
        // metres. The middle one is not compared.
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        ASSERT_EQ(f.size(), 3) << lines[i].toStdString();
        const double azi1 = f[0].toDouble();
        const double km = f[2].toDouble() / 1000.0;
        double ourKm = 0, ourDeg = 0;
        ASSERT_TRUE(ArqGridDistanceBearing(pairs[i].first, pairs[i].second, ourKm, ourDeg));
        const std::string what = S(pairs[i].first + " " + pairs[i].second);
        EXPECT_NEAR(ourKm, km, 0.001) << what;
        EXPECT_GE(ourDeg, 0.0) << what;
        EXPECT_LE(ourDeg, 360.0) << what;
        // Undefined between points that coincide or nearly face each other.
        if (km < 0.001 || halfCircleKm - km < 1.0)
            continue;
        // GeodSolve gives azimuths from -180 to 180, ours run from 0 up. The remainder removes
        // whole turns: 270 against -90 differs by 360 and becomes 0, and 359.9995 against -0.0004
        // becomes -0.0001.
        const double diff = std::remainder(ourDeg - azi1, 360.0);
        EXPECT_NEAR(diff, 0.0, 0.001) << what << " ours " << ourDeg << " GeodSolve " << azi1;
        ++bearingsCompared;
    }
    // Keeps the skip from emptying the test. The twenty opposite pairs drop out, which leaves at
    // most 180 of the 200.
    EXPECT_GT(bearingsCompared, 150);
}

// Changing a default means changing it here as well.
TEST(ArqModel, TheDefaultsAreThoseOfTheSettingsTable)
{
    const TArqSettings d = TArqSettings::CreateDefault();
    EXPECT_EQ(d.Engine, aekCodec2Ofdm);
    EXPECT_EQ(d.Bandwidth, abw500);
    EXPECT_TRUE(d.RxInputDevice.isEmpty() && d.TxOutputDevice.isEmpty() && d.PttSerialPort.isEmpty());
    EXPECT_EQ(d.TxDriveDb, -6.0f);
    EXPECT_EQ(d.RxGainDb, 0.0f);
    EXPECT_EQ(d.PttMethod, Model::FreeDV::fdvPttCat);
    EXPECT_EQ(d.RigLockPolicy, Model::FreeDvRigLock::fdvRigLockSsb);
    EXPECT_TRUE(d.ListenEnabled && d.BusyChannelDetect && d.AutoSaveRxFiles && d.CompressTransfers);
    EXPECT_EQ(d.CallRetries, 8);
    EXPECT_EQ(d.BeaconIntervalMin, 0);
    EXPECT_EQ(d.StatusBeaconText, "CQ ARQ");
    EXPECT_EQ(d.TncServerMode, atsmVaraTcp);
    EXPECT_EQ(d.TncServerPort, 8300);
    EXPECT_EQ(d.ExtTncHost, "127.0.0.1");
    EXPECT_EQ(d.ExtTncControlPort, 8300);
    EXPECT_EQ(d.ExtTncDataPort, 8301);
    EXPECT_EQ(d.ManagedArdopPort, 8525);
    EXPECT_TRUE(d.IncludeSnrAndBwInNotes && d.BroadcastWsjtxUdp);
    EXPECT_EQ(d.WsjtxUdpHost, "127.0.0.1");
    EXPECT_EQ(d.WsjtxUdpPort, 2237);
    EXPECT_EQ(d.DirectoryBandFilter, "ALL");
    EXPECT_EQ(d.DirectoryPanelWidth, 430.0f);
    // The repair must leave the defaults as they are. A default outside its own permitted range
    // would be altered here and fail the comparison.
    TArqSettings repaired = d;
    repaired.ClampAndValidate();
    EXPECT_EQ(repaired, d);
}

// Plain numbers go to the nearer bound: a drive of 3 becomes 0, and -30 becomes -24. Ports are
// replaced, not clamped: 80 becomes 8100 in KISS mode and 8300 otherwise, even with the server
// off. The control port is mended before the data port, because a bad data port becomes control
// port + 1: 0 and 65535 end as 8300 and 8301. Blank hosts get the loopback address, while a host
// with text keeps its outer spaces.
TEST(ArqModel, TheRepairMendsEachFieldInTheTablesOrder)
{
    const struct
    {
        const char* What;
        std::function<void(TArqSettings&)> Set;
        // Sees the whole record, so a row can also check that a neighbouring field came out right,
        // as the control and data port rows do.
        std::function<bool(const TArqSettings&)> Check;
    } cases[] = {
        {"drive high", [](auto& s) { s.TxDriveDb = 3; }, [](auto& s) { return s.TxDriveDb == 0; }},
        {"drive low", [](auto& s) { s.TxDriveDb = -30; }, [](auto& s) { return s.TxDriveDb == -24; }},
        {"gain", [](auto& s) { s.RxGainDb = 30; }, [](auto& s) { return s.RxGainDb == 24; }},
        {"gain low", [](auto& s) { s.RxGainDb = -13; }, [](auto& s) { return s.RxGainDb == -12; }},
        {"retries", [](auto& s) { s.CallRetries = 1; }, [](auto& s) { return s.CallRetries == 2; }},
        {"retries high", [](auto& s) { s.CallRetries = 50; }, [](auto& s) { return s.CallRetries == 20; }},
        {"beacon", [](auto& s) { s.BeaconIntervalMin = -1; }, [](auto& s) { return s.BeaconIntervalMin == 0; }},
        {"beacon high", [](auto& s) { s.BeaconIntervalMin = 61; }, [](auto& s) { return s.BeaconIntervalMin == 60; }},
        {"KISS port", [](auto& s) { s.TncServerMode = atsmKissTcp; s.TncServerPort = 80; },
         [](auto& s) { return s.TncServerPort == 8100; }},
        {"VARA port", [](auto& s) { s.TncServerPort = 80; }, [](auto& s) { return s.TncServerPort == 8300; }},
        {"off port", [](auto& s) { s.TncServerMode = atsmOff; s.TncServerPort = 65531; },
         [](auto& s) { return s.TncServerPort == 8300; }},
        {"server port kept", [](auto& s) { s.TncServerPort = 1024; }, [](auto& s) { return s.TncServerPort == 1024; }},
        {"host blank", [](auto& s) { s.ExtTncHost = " \t"; }, [](auto& s) { return s.ExtTncHost == "127.0.0.1"; }},
        {"host untrimmed", [](auto& s) { s.ExtTncHost = " tnc.local "; },
         [](auto& s) { return s.ExtTncHost == " tnc.local "; }},
        {"control port", [](auto& s) { s.ExtTncControlPort = 0; }, [](auto& s) { return s.ExtTncControlPort == 8300; }},
        {"control port high", [](auto& s) { s.ExtTncControlPort = 65531; },
         [](auto& s) { return s.ExtTncControlPort == 8300 && s.ExtTncDataPort == 8301; }},
        {"data port 0", [](auto& s) { s.ExtTncDataPort = 0; s.ExtTncControlPort = 9000; },
         [](auto& s) { return s.ExtTncDataPort == 9001; }},
        {"data port after the control port's repair", [](auto& s) { s.ExtTncDataPort = 65535; s.ExtTncControlPort = 0; },
         [](auto& s) { return s.ExtTncControlPort == 8300 && s.ExtTncDataPort == 8301; }},
        {"data port kept", [](auto& s) { s.ExtTncDataPort = 65534; }, [](auto& s) { return s.ExtTncDataPort == 65534; }},
        {"managed port", [](auto& s) { s.ManagedArdopPort = 1023; }, [](auto& s) { return s.ManagedArdopPort == 8525; }},
        {"managed port high", [](auto& s) { s.ManagedArdopPort = 65531; },
         [](auto& s) { return s.ManagedArdopPort == 8525; }},
        {"UDP host", [](auto& s) { s.WsjtxUdpHost = ""; }, [](auto& s) { return s.WsjtxUdpHost == "127.0.0.1"; }},
        {"UDP port", [](auto& s) { s.WsjtxUdpPort = 0; }, [](auto& s) { return s.WsjtxUdpPort == 2237; }},
        {"band filter", [](auto& s) { s.DirectoryBandFilter = "  "; },
         [](auto& s) { return s.DirectoryBandFilter == "ALL"; }},
        {"panel wide", [](auto& s) { s.DirectoryPanelWidth = 1000; }, [](auto& s) { return s.DirectoryPanelWidth == 760; }},
        {"panel narrow", [](auto& s) { s.DirectoryPanelWidth = 100; }, [](auto& s) { return s.DirectoryPanelWidth == 320; }},
    };
    for (const auto& c : cases) {
        // Fresh defaults for every row, so that one row's change cannot hide or cause another's
        // failure.
        TArqSettings s = TArqSettings::CreateDefault();
        c.Set(s);
        s.ClampAndValidate();
        EXPECT_TRUE(c.Check(s)) << c.What;
    }
}

// The count is a plain integer beside a fixed array and may hold anything. Reading goes through a
// count limited to 0 to 96: 97 and INT32_MAX give 96, negative values give 0.
TEST(ArqModel, TheTelemetryConstellationIsReadWithinItsNinetySixPoints)
{
    TArqTelemetry t;
    static_assert(std::tuple_size_v<decltype(t.Constellation)> == 96);
    for (int i = 0; i < 96; ++i)
        t.Constellation[size_t(i)] = {float(i), float(-i)};
    const struct
    {
        int Count, Valid;
    } cases[] = {{0, 0}, {5, 5}, {96, 96}, {97, 96}, {INT32_MAX, 96}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        t.ConstellationCount = c.Count;
        EXPECT_EQ(t.ValidConstellationCount(), c.Valid) << c.Count;
        const auto points = t.ValidConstellation();
        ASSERT_EQ(points.size(), size_t(c.Valid)) << c.Count;
        // back() on an empty range is undefined, and the counts 0, -1 and INT32_MIN all give an
        // empty one.
        if (!points.empty()) {
            // Point i holds (i, -i), so the last point shows where the view ends: a count of 97
            // must stop at point 95, which is (95, -95).
            EXPECT_EQ(points.back(), (TArqIqPoint{float(c.Valid - 1), float(1 - c.Valid)}));
        }
    }
    // A copy carries the whole record.
    t.ConstellationCount = 3;
    const TArqTelemetry copy = t;
    // All 96 points are compared although the count is 3, so the points past the count have to be
    // copied too.
    EXPECT_EQ(copy.Constellation, t.Constellation);
}

TEST(ArqModel, TheSeedDirectoryHoldsTheCallingChannelsAndGatewaysByBand)
{
    // With no own locator the directory still has all its rows, but distance and bearing stay 0
    // and HasGeo stays false.
    const QList<TArqStationEntry> none = BuildArqSeedDirectory(QString());
    ASSERT_EQ(none.size(), 16);
    for (const TArqStationEntry& e : none) {
        EXPECT_FALSE(e.HasGeo) << S(e.Callsign);
        EXPECT_EQ(e.DistanceKm, 0.0);
        EXPECT_EQ(e.BearingDeg, 0.0);
        EXPECT_EQ(e.CenterAudioHz, 1500);
        EXPECT_FALSE(e.HasSnr);
        EXPECT_EQ(e.LastSnrDb, 0.0f);
        EXPECT_FALSE(Model::FreeDV::IsAfterDateTimeZero(e.LastSeenUTC));
        // The band is stored beside the frequency, so the two could drift apart. Deriving it again
        // from the dial frequency ties them together.
        EXPECT_EQ(Model::BandActivity::BandFromFrequencyKHz(e.DialFreqKHz), e.Band) << S(e.Callsign);
    }

    struct TCalling
    {
        const char* Label;
        const char* Band;
        double KHz;
        int Hz;
        const char* Hint;
        const char* Notes;
    };
    const TCalling calling[] = {
        {"CQ-80M", "80m", 3596.0, 500, "OFDM / P2P Chat", "80m P2P ARQ & FreeDATA/VarAC Calling (USB)"},
        {"CQ-40M", "40m", 7104.0, 500, "OFDM / P2P Chat", "40m P2P ARQ & FreeDATA/VarAC Calling (USB/LSB)"},
        {"CQ-30M", "30m", 10147.0, 500, "OFDM / P2P 500Hz", "30m Narrowband 500 Hz P2P ARQ Calling (USB)"},
        {"CQ-20M", "20m", 14109.0, 500, "OFDM / P2P Chat", "20m International P2P ARQ & FreeDATA Calling (USB)"},
        {"CQ-20W", "20m", 14105.0, 2300, "OFDM / VARA Chat", "20m Wideband P2P File & Keyboard ARQ (USB)"},
        {"CQ-15M", "15m", 21107.0, 500, "OFDM / P2P Chat", "15m Daytime DX P2P ARQ Calling (USB)"},
        {"CQ-10M", "10m", 28127.0, 1700, "OFDM / Fast ARQ", "10m High-Speed OFDM / ARQ Calling (USB)"},
    };
    // Role by position: C calling channel, G gateway.
    const char* layout = "CGGCGGGCGCCGGCGC";
    // Row i of the directory is described by character i of the layout and by entry i here. A new
    // seed row needs an entry in both at the same place, and a calling channel needs one in the
    // calling table too.
    const char* bands[] = {"80m", "80m", "80m", "40m", "40m", "40m", "40m", "30m",
                           "30m", "20m", "20m", "20m", "20m", "15m", "15m", "10m"};

    const QList<TArqStationEntry> rows = BuildArqSeedDirectory(QStringLiteral("FN31PR"));
    ASSERT_EQ(rows.size(), 16);
    int nextCalling = 0;
    for (int i = 0; i < 16; ++i) {
        const TArqStationEntry& e = rows[i];
        const std::string what = std::to_string(i) + " " + S(e.Callsign);
        EXPECT_EQ(S(e.Band), bands[i]) << what;
        EXPECT_EQ(Model::BandActivity::BandFromFrequencyKHz(e.DialFreqKHz), e.Band) << what;
        EXPECT_EQ(e.CenterAudioHz, 1500) << what;
        if (layout[i] == 'C') {
            // Calling rows are used up in order, one for each C. The count after the loop shows
            // that all seven were reached.
            const TCalling& c = calling[nextCalling++];
            EXPECT_EQ(e.Role, asrCallingFreq) << what;
            EXPECT_EQ(S(e.Callsign), c.Label);
            EXPECT_EQ(S(e.Band), c.Band);
            EXPECT_EQ(e.DialFreqKHz, c.KHz);
            EXPECT_EQ(e.BandwidthHz, c.Hz);
            EXPECT_EQ(S(e.EngineHint), c.Hint);
            EXPECT_EQ(S(e.Notes), c.Notes);
            EXPECT_TRUE(e.GridSquare.isEmpty());
            EXPECT_FALSE(e.HasGeo) << what;
            continue;
        }
        EXPECT_EQ(e.Role, asrWinlinkRms) << what;
        EXPECT_TRUE(e.Callsign.startsWith(QStringLiteral("Q9"))) << what;
        // Filtering the stored callsign must change nothing, so it equals what the same text gives
        // after normalising.
        EXPECT_EQ(NormalizeArqCallsign(e.Callsign), e.Callsign) << what;
        EXPECT_EQ(e.GridSquare.size(), 4) << what;
        // Gateways on 30 m are listed as 500 Hz stations and the others as 2300 Hz, and the engine
        // hint changes along with the width.
        const bool thirtyMetres = e.Band == u"30m";
        EXPECT_EQ(e.BandwidthHz, thirtyMetres ? 500 : 2300) << what;
        EXPECT_EQ(S(e.EngineHint), thirtyMetres ? "ARDOP / VARA 500" : "ARDOP / VARA RMS") << what;
        EXPECT_FALSE(e.Notes.trimmed().isEmpty()) << what;
        double km = 0, deg = 0;
        ASSERT_TRUE(ArqGridDistanceBearing(QStringLiteral("FN31PR"), e.GridSquare, km, deg)) << what;
        EXPECT_TRUE(e.HasGeo) << what;
        // Exact equality holds because the same function on the same two locators gives the same
        // doubles. The own locator must come first: swapping the two would change the bearing.
        EXPECT_EQ(e.DistanceKm, km) << what;
        EXPECT_EQ(e.BearingDeg, deg) << what;
        EXPECT_GT(e.DistanceKm, 0.0) << what;
    }
    EXPECT_EQ(nextCalling, 7);
}
