/*
 * Checks the plain-value rules of the FreeDV model: naming and parsing modes, cutting callsigns
 * out of text, bringing settings into range, and turning a reporter station into grid texts and a
 * band spot. Tables of cases drive most of it, and the failing input is usually streamed into the
 * message so the row can be found. The station tests come in two steps, first the display texts
 * and then ToBandSpot, which has to agree with them on rounding and on which signal report wins.
 * The current time is always passed in, so results do not depend on the clock.
 */
#include "Model.FreeDV.h"

#include "Model.SpotFeeds.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace Model::FreeDV;

namespace {

// Number texts must not follow the default locale (German writes "14,2360").
class GermanLocale
{
public:
    // QLocale::setDefault changes the whole process, not just this object, so the guard has to
    // live for the full test body that formats numbers.
    GermanLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early. It sets the C
    // locale rather than the one in force before.
    ~GermanLocale() { QLocale::setDefault(QLocale::c()); }
};

// One fixed date in UTC keeps expected times comparable by their clock part alone and free of the
// machine's time zone.
QDateTime Utc(int AHour, int AMinute, int ASecond)
{
    return QDateTime(QDate(2025, 6, 14), QTime(AHour, AMinute, ASecond), Qt::UTC);
}

} // namespace

// Ordinals 0 to 3 are the real modes. Any other tested number, below or above, must answer exactly
// like RADE V1, so a bad value still yields a usable name, code and engine.
TEST(FreeDvModel, TheModeTableGivesTextsAndCodec2NumbersAndRadeForEveryOtherOrdinal)
{
    const struct
    {
        int Ordinal;
        const char* Name;
        const char* Code;
        TFreeDvEngine Engine;
        // The codec2 library has its own mode numbers, unrelated to the ordinal: ordinal 2 is 13
        // there. Since 1600 is number 0 in codec2, zero cannot mean "none", and RADE carries -1
        // instead.
        int Codec2;
    } cases[] = {
        {0, "RADE V1", "RADEV1", fdvEngineRade, -1}, {1, "700D", "700D", fdvEngineCodec2, 7},
        {2, "700E", "700E", fdvEngineCodec2, 13},     {3, "1600", "1600", fdvEngineCodec2, 0},
        {4, "RADE V1", "RADEV1", fdvEngineRade, -1},  {-1, "RADE V1", "RADEV1", fdvEngineRade, -1},
        {99, "RADE V1", "RADEV1", fdvEngineRade, -1},
    };
    for (const auto& c : cases) {
        // The cast lets numbers without an enumerator, such as 99, reach the lookups.
        const TFreeDvMode m = TFreeDvMode(c.Ordinal);
        EXPECT_EQ(FreeDvModeDisplayName(m), QLatin1String(c.Name)) << c.Ordinal;
        EXPECT_EQ(FreeDvModeCode(m), QLatin1String(c.Code)) << c.Ordinal;
        EXPECT_EQ(FreeDvModeInfo(m).Engine, c.Engine) << c.Ordinal;
        EXPECT_EQ(FreeDvModeInfo(m).Codec2ModeNumber, c.Codec2) << c.Ordinal;
    }
    // Breaks the build, not just the test run, if the lookup stops being usable in constant
    // expressions.
    static_assert(FreeDvModeInfo(fdvMode700E).Codec2ModeNumber == 13);
}

// Matching ignores case and looks for a name anywhere in the text, so the search order decides
// when two names occur. A blank inside a name spoils it: "700 D" holds no mode.
TEST(FreeDvModel, AModeIsParsedFromTheFirstNameTheTextContains)
{
    const struct
    {
        const char* Text;
        bool Ok;
        TFreeDvMode Mode;
    } cases[] = {
        {"  freedv 700e \t", true, fdvMode700E},
        {"RADE 700D", true, fdvModeRadeV1}, // RADE is looked for first
        {"radev1", true, fdvModeRadeV1},
        {"700D", true, fdvMode700D},
        {"1600 700E", true, fdvMode700E}, // 700E before 1600
        {"FreeDV 1600", true, fdvMode1600},
        {"", false, fdvModeRadeV1},
        {"   ", false, fdvModeRadeV1},
        {"2020", false, fdvModeRadeV1},
        {"700 D", false, fdvModeRadeV1},
    };
    for (const auto& c : cases) {
        // Starting from 1600 shows that a failed parse also writes its output: "2020" returns
        // false and must leave RADE V1 here. Had m started as RADE V1, an untouched output would
        // go unnoticed.
        TFreeDvMode m = fdvMode1600;
        EXPECT_EQ(TryParseFreeDvMode(QString::fromUtf8(c.Text), m), c.Ok) << c.Text;
        EXPECT_EQ(m, c.Mode) << c.Text;
    }
}

// Letters are raised to upper case, and only A-Z, digits, "/" and "-" count towards the eight.
// "q9zzz/portable" fills up at "Q9ZZZ/PO" and the rest is cut. Unicode upper-casing would map
// dotless i to a plain I, so a character must not become acceptable through the case change.
TEST(FreeDvModel, TheEndOfOverCallsignKeepsEightAllowedCharactersSkippingTheRest)
{
    const struct
    {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"q9zzz/portable", "Q9ZZZ/PO"},
        {"Q9 ZZZ", "Q9ZZZ"}, // a bad character is skipped, the walk goes on
        {"q9-zz_z!", "Q9-ZZZ"},
        {" ab1 cdefghij", "AB1CDEFG"}, // skipped characters do not count
        {"ABCDEFGHIJ", "ABCDEFGH"},
        {"q9zz\xc3\xa9", "Q9ZZ"},   // é is dropped
        {"q9\xc4\xb1z", "Q9Z"},     // dotless i is not turned into I
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeTxCallsign(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Expected)) << c.Text;
}

// A token qualifies when it has a digit, ends in a letter, is at most 12 characters long, uses
// only letters, digits and "/", and is not a locator. When the last token fails, an earlier one
// may still win: "Q9AAA Q9ZZZ/1" gives Q9AAA. Punctuation such as commas and brackets parts tokens
// just as blanks do, while "-" makes the token unfit.
TEST(FreeDvModel, TheLastTokenThatLooksLikeACallsignIsFoundInReceivedText)
{
    const struct
    {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"CQ FREEDV DE Q9ZZZ FN31 K", "Q9ZZZ"}, // K too short, FN31 a locator
        {"DE Q9ZZZ QTH FN31", "Q9ZZZ"},
        {"73 TNX", ""}, // TNX has no digit
        {"Q9XYZ DE Q9ZZZ", "Q9ZZZ"},
        {"de q9zzz", "Q9ZZZ"},
        {"Q9ZZZ/P", "Q9ZZZ/P"},
        {"Q9ZZZ/1", ""}, // ends in a digit
        {"Q9AAA Q9ZZZ/1", "Q9AAA"},
        {"Q9ZZZZZZZZZZ", "Q9ZZZZZZZZZZ"}, // 12 characters
        {"Q9ZZZZZZZZZZZ", ""},           // 13 characters
        {"Q9AAA Q9ZZZZZZZZZZZ", "Q9AAA"},
        {"DE Q9ZZZ FN31PR", "Q9ZZZ"}, // six-character locator
        {"FS31PR", "FS31PR"},         // S is no locator field
        {"A1B", "A1B"},
        {"Q9ZZZ,(Q9AAA);", "Q9AAA"},
        {"[Q9ZZZ]:\r\n", "Q9ZZZ"},
        {"Q9ZZZ DE Q9-YY", "Q9ZZZ"}, // "-" is not allowed
        {"Q9ZZ\xc3\x84", ""},       // Ä
        {"q9zz\xc5\xbf", ""},       // long s does not become S
        {"", ""},
    };
    // The bytes are decoded as UTF-8 so that a case like long s arrives as one character. An empty
    // expected text means that no token qualified.
    for (const auto& c : cases)
        EXPECT_EQ(ExtractCallsignFromText(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Expected)) << c.Text;
}

TEST(FreeDvModel, DefaultsAreInRangeAndNameTheSharedReporterHost)
{
    const TFreeDvSettings d = TFreeDvSettings::CreateDefault();
    // The reporter and the spot feed share one constant, so changing the host there must change
    // this default too.
    EXPECT_EQ(d.ReporterHostname, QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost));
    EXPECT_EQ(d.WsjtxUdpHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d.WsjtxUdpPort, 2237);
    EXPECT_EQ(d.ReporterBandFilter, QStringLiteral("All"));
    // Clamping a copy must change nothing. This catches a new default that lies outside its own
    // range, without listing each field here.
    TFreeDvSettings clamped = d;
    clamped.ClampAndValidate();
    EXPECT_EQ(clamped, d);
}

// Numbers beyond a limit take that limit, while in-range values stay as they are, fractions
// included. Blank texts get their default back, but a host with content keeps even its outer
// blanks. Port 0 is the exception among the numbers: it becomes the default 2237, not the nearest
// valid port 1. An unknown mode is left alone, because the mode lookups already treat it as RADE
// V1.
TEST(FreeDvModel, ClampAndValidateBringsNumbersIntoRangeAndRefillsBlanks)
{
    const struct
    {
        const char* What;
        std::function<void(TFreeDvSettings&)> Set;
        std::function<bool(const TFreeDvSettings&)> Check;
    } cases[] = {
        {"vox hang 50", [](auto& s) { s.VoxHangMs = 50; }, [](auto& s) { return s.VoxHangMs == 150; }},
        {"vox hang 9999", [](auto& s) { s.VoxHangMs = 9999; }, [](auto& s) { return s.VoxHangMs == 2500; }},
        {"tx drive 3", [](auto& s) { s.TxDriveDb = 3; }, [](auto& s) { return s.TxDriveDb == 0; }},
        {"tx drive -31", [](auto& s) { s.TxDriveDb = -31; }, [](auto& s) { return s.TxDriveDb == -30; }},
        {"tx drive -12.5", [](auto& s) { s.TxDriveDb = -12.5; }, [](auto& s) { return s.TxDriveDb == -12.5f; }},
        {"squelch -11", [](auto& s) { s.SquelchThresholdDb = -11; }, [](auto& s) { return s.SquelchThresholdDb == -10; }},
        {"squelch 21", [](auto& s) { s.SquelchThresholdDb = 21; }, [](auto& s) { return s.SquelchThresholdDb == 20; }},
        {"mic gain -19", [](auto& s) { s.MicGainDb = -19; }, [](auto& s) { return s.MicGainDb == -18; }},
        {"mic gain 25", [](auto& s) { s.MicGainDb = 25; }, [](auto& s) { return s.MicGainDb == 24; }},
        {"monitor -25", [](auto& s) { s.RxMonitorGainDb = -25; }, [](auto& s) { return s.RxMonitorGainDb == -24; }},
        {"monitor 19", [](auto& s) { s.RxMonitorGainDb = 19; }, [](auto& s) { return s.RxMonitorGainDb == 18; }},
        {"vox -56", [](auto& s) { s.VoxThresholdDb = -56; }, [](auto& s) { return s.VoxThresholdDb == -55; }},
        {"vox -5", [](auto& s) { s.VoxThresholdDb = -5; }, [](auto& s) { return s.VoxThresholdDb == -6; }},
        {"repeat 1", [](auto& s) { s.VoiceKeyerRepeatSec = 1; }, [](auto& s) { return s.VoiceKeyerRepeatSec == 2; }},
        {"repeat 31", [](auto& s) { s.VoiceKeyerRepeatSec = 31; }, [](auto& s) { return s.VoiceKeyerRepeatSec == 30; }},
        {"panel 299", [](auto& s) { s.ReporterPanelWidth = 299; }, [](auto& s) { return s.ReporterPanelWidth == 300; }},
        {"panel 721", [](auto& s) { s.ReporterPanelWidth = 721; }, [](auto& s) { return s.ReporterPanelWidth == 720; }},
        {"band filter blank", [](auto& s) { s.ReporterBandFilter = QStringLiteral(" \t "); },
         [](auto& s) { return s.ReporterBandFilter == u"All"; }},
        {"udp host blank", [](auto& s) { s.WsjtxUdpHost = QStringLiteral("  "); },
         [](auto& s) { return s.WsjtxUdpHost == u"127.0.0.1"; }},
        {"udp host kept", [](auto& s) { s.WsjtxUdpHost = QStringLiteral(" 10.0.0.2 "); },
         [](auto& s) { return s.WsjtxUdpHost == u" 10.0.0.2 "; }},
        {"udp port 0", [](auto& s) { s.WsjtxUdpPort = 0; }, [](auto& s) { return s.WsjtxUdpPort == 2237; }},
        {"udp port 1", [](auto& s) { s.WsjtxUdpPort = 1; }, [](auto& s) { return s.WsjtxUdpPort == 1; }},
        {"reporter host empty", [](auto& s) { s.ReporterHostname.clear(); },
         [](auto& s) { return s.ReporterHostname == QLatin1String(Model::SpotFeeds::KDefaultFreeDvHost); }},
        {"mode left", [](auto& s) { s.Mode = fdvMode1600; }, [](auto& s) { return s.Mode == fdvMode1600; }},
        {"bad ordinal left", [](auto& s) { s.Mode = TFreeDvMode(9); }, [](auto& s) { return s.Mode == TFreeDvMode(9); }},
    };
    for (const auto& c : cases) {
        // Fresh defaults for each row, so that one case's change cannot hide or cause a failure in
        // the next.
        TFreeDvSettings s = TFreeDvSettings::CreateDefault();
        c.Set(s);
        s.ClampAndValidate();
        EXPECT_TRUE(c.Check(s)) << c.What;
    }
}

TEST(FreeDvModel, ReporterGridTextsUseThePointAndRoundHalvesToEven)
{
    GermanLocale german;
    const struct
    {
        // Whole hertz become megahertz with four decimals, so 100 Hz is the smallest step shown:
        // 100 gives "0.0001". Zero means that no frequency is known.
        std::uint64_t Hz;
        const char* Text;
    } freqs[] = {{0, "--"}, {14236000, "14.2360"}, {3573000, "3.5730"}, {144000000, "144.0000"}, {100, "0.0001"}};
    for (const auto& f : freqs) {
        TFreeDvReporterStation s;
        s.FreqHz = f.Hz;
        EXPECT_EQ(s.GetFrequencyMHzText(), QLatin1String(f.Text)) << f.Hz;
    }

    const struct
    {
        // The flags decide whether a number counts: 7 and 9 with both flags off still give "--".
        // The halves used here, such as 2.5 and -12.5, are exact in a float, so they really test
        // rounding to even and not a representation error.
        bool HasHeard;
        float Heard;
        bool HasRx;
        float Rx;
        const char* Text;
    } snrs[] = {
        {false, 7, false, 9, "--"},   {true, 2.5f, false, 0, "2 dB"}, {true, 3.5f, false, 0, "4 dB"},
        {false, 0, true, -0.4f, "0 dB"}, // rounds to zero: no "-0"
        {true, -0.6f, false, 0, "-1 dB"}, {true, 5, true, 9, "5 dB"},      // heard-by first
        {false, 5, true, -12.5f, "-12 dB"}, {true, 12.25f, false, 0, "12 dB"},
    };
    for (const auto& c : snrs) {
        TFreeDvReporterStation s;
        s.HasLastHeardSnr = c.HasHeard;
        s.LastHeardSnrDb = c.Heard;
        s.HasLastRxSnr = c.HasRx;
        s.LastRxSnrDb = c.Rx;
        EXPECT_EQ(s.GetSnrDisplayText(), QLatin1String(c.Text)) << c.Text;
    }

    const struct
    {
        // The first rule that fits wins: transmitting, then receive only, then the last station
        // heard, then idle. The first row sets all of them and must still read "TX 700D". A blank
        // mode on air is replaced by "FDV".
        bool Tx;
        const char* Mode;
        bool RxOnly;
        const char* LastRx;
        const char* Text;
    } states[] = {
        {true, "700D", true, "Q9AAA", "TX 700D"}, {true, "", false, "", "TX FDV"},
        {false, "700D", true, "Q9AAA", "RX Only"}, {false, "", false, "Q9AAA", "RX Q9AAA"},
        {false, "RADEV1", false, "", "Idle / RX"},
    };
    for (const auto& c : states) {
        TFreeDvReporterStation s;
        s.Transmitting = c.Tx;
        s.Mode = QLatin1String(c.Mode);
        s.RxOnly = c.RxOnly;
        s.LastRxCallsign = QLatin1String(c.LastRx);
        EXPECT_EQ(s.GetStateDisplayText(), QLatin1String(c.Text)) << c.Text;
    }
}

// Texts carry stray blanks and lower case on purpose, since the conversion must trim them and
// raise callsigns, mode and grid.
TEST(FreeDvModel, AReporterStationBecomesADigitalBandSpot)
{
    GermanLocale german;
    const QDateTime now = Utc(12, 0, 30);
    TFreeDvReporterStation st;
    st.Sid = QStringLiteral("sid-42");
    st.Callsign = QStringLiteral(" q9zzz ");
    st.GridSquare = QStringLiteral(" fn31pr");
    st.Version = QStringLiteral(" 2.0.1 ");
    st.FreqHz = 14236000;
    st.Mode = QStringLiteral(" 700d ");
    st.Transmitting = true;
    st.StatusMessage = QStringLiteral(" beacon test "); // would make it a "Beacon" spot
    st.LastRxCallsign = QStringLiteral(" q9aaa");
    st.LastHeardByCall = QStringLiteral(" q9bbb ");
    st.HasLastHeardSnr = true;
    st.LastHeardSnrDb = 7.5f;
    // Both reports are present, so the 7.5 from the hearing station has to beat this -3 in the
    // spot.
    st.HasLastRxSnr = true;
    st.LastRxSnrDb = -3;
    st.LastUpdateUTC = Utc(11, 58, 0);

    const TBandSpot s = st.ToBandSpot(now);
    EXPECT_EQ(s.Source, QStringLiteral("FreeDV Reporter"));
    EXPECT_EQ(s.SpotId, QStringLiteral("sid-42"));
    EXPECT_EQ(s.Callsign, QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(s.Spotter, QStringLiteral("Q9BBB"));
    EXPECT_DOUBLE_EQ(s.FrequencyKHz, 14236.0);
    EXPECT_EQ(s.Mode, QStringLiteral("FREEDV 700D"));
    EXPECT_EQ(s.GridSquare, QStringLiteral("FN31PR"));
    double lat = 0, lon = 0;
    // The expected position comes from the shared grid converter, so the test checks that the spot
    // uses it and not the converter's own arithmetic.
    ASSERT_TRUE(Model::BandActivity::GridSquareToLatLon(QStringLiteral("FN31PR"), lat, lon));
    EXPECT_TRUE(s.HasCoords);
    EXPECT_DOUBLE_EQ(s.Latitude, lat);
    EXPECT_DOUBLE_EQ(s.Longitude, lon);
    EXPECT_EQ(s.SNR, QStringLiteral("8 dB")); // 7.5 heard-by, halves to even
    // The parts come in a fixed order with " | " between them. Blank parts leave no empty
    // separator, as the bare station shows.
    EXPECT_EQ(s.Comments, QStringLiteral("[TX NOW] | 700D | beacon test | RX Q9AAA | 2.0.1"));
    // The spot is dated by the station's last update, while FetchedAtUTC takes the time passed in.
    // Mixing them up would make old stations look new.
    EXPECT_EQ(s.SpotTimeUTC, Utc(11, 58, 0));
    EXPECT_EQ(s.FetchedAtUTC, now);
    EXPECT_EQ(s.Band, QStringLiteral("20m"));
    EXPECT_EQ(s.BandGroup, QStringLiteral("HF"));
    // The key must be built from the normalized callsign, the frequency in kHz and the update
    // time, or the same spot would get a different key elsewhere.
    EXPECT_EQ(s.SpotKey, Model::BandActivity::BuildSpotKey(s.Source, s.Callsign, 14236.0, Utc(11, 58, 0)));
    EXPECT_EQ(s.ActivityType, QStringLiteral("Digital"));
}

TEST(FreeDvModel, ABareReporterStationGivesABareSpotStampedNow)
{
    const QDateTime now = Utc(12, 0, 30);
    // "Never updated" can arrive as an invalid QDateTime or as the shared zero date. Both must
    // fall back to now.
    for (const QDateTime& update : {QDateTime(), Model::BandActivity::DateTimeZero()}) {
        TFreeDvReporterStation st;
        st.Callsign = QStringLiteral("Q9ZZZ");
        st.LastHeardByCall = QStringLiteral("   ");
        st.LastRxSnrDb = 9; // not valid without its flag
        st.LastUpdateUTC = update;
        EXPECT_EQ(st.GetFrequencyMHzText(), QStringLiteral("--"));
        const TBandSpot s = st.ToBandSpot(now);
        EXPECT_EQ(s.FrequencyKHz, 0);
        EXPECT_EQ(s.Spotter, QStringLiteral("FDV-RPT"));
        EXPECT_EQ(s.Mode, QStringLiteral("FREEDV"));
        // GetSnrDisplayText gives "--" for a station without a report, but the spot field stays
        // empty, so the placeholder must not leak into it.
        EXPECT_TRUE(s.SNR.isEmpty()) << s.SNR.toStdString();
        EXPECT_TRUE(s.Comments.isEmpty()) << s.Comments.toStdString();
        EXPECT_TRUE(s.GridSquare.isEmpty());
        EXPECT_FALSE(s.HasCoords);
        EXPECT_EQ(s.SpotTimeUTC, now);
        EXPECT_EQ(s.FetchedAtUTC, now);
        EXPECT_EQ(s.ActivityType, QStringLiteral("Digital"));
    }
}
