/*
 * Checks the Morse side of the CW model: pattern and token lookup, key timing, the text sent to a
 * rig's keyer, macro expansion, reading contact details from a transcript, and the texts of
 * enumerations and records. The tests share no fixture, so they can run in any order. Much of the
 * work is table-driven, with a label on many checks that names the failing row. The timing tests
 * read a list of key-down and key-up stretches, in which a token marks the point where a character
 * or blank is complete, and they assert the list's length before indexing it.
 */
#include "Model.ModesCW.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Model::ModesCW;

namespace {

// The fields are named for reading patterns, but the token test uses the same struct the other way
// round: there Pattern holds the token and Text the expected dots and dashes.
struct TPatternCase
{
    const char* Pattern;
    const char* Text;
};

TEST(ModesCWMorse, PatternsReadInTableOrderWithErrorSigns)
{
    // Six to nine dots all read as the error sign, while five are still the digit 5. Where a
    // pattern has several meanings one fixed reading wins: "-.--." gives "<KN>", although "(" is
    // sent with the same pattern.
    const TPatternCase cases[] = {
        {".........", "<HH>"}, {"......", "<HH>"},   {".......", "<HH>"}, {"........", "<HH>"}, {"-.-.-.-", "*"},
        {".-.-", "AA"},        {"-...-", "="},      {"-.--.", "<KN>"},   {".-..-.", "\""},     {"...---...", "<SOS>"},
        {"", ""},              {".....", "5"},      {"-.-.-", "<KA>"},   {"..--..", "?"},
    };
    for (const TPatternCase& c : cases)
        EXPECT_EQ(MorsePatternToText(QString::fromLatin1(c.Pattern)), QString::fromLatin1(c.Text)) << c.Pattern;
}

TEST(ModesCWMorse, TokensToPatterns)
{
    // Lookup ignores case and surrounding blanks, and an unknown token gives an empty pattern
    // instead of an error. Different tokens may share a pattern, as "<ec>" and "+" do, so text
    // does not survive a round trip unchanged.
    const TPatternCase cases[] = {
        {"<bt>", "-...-"}, {"<ec>", ".-.-."}, {"(", "-.--."},  {")", "-.--.-"}, {"#", ""},     {"<XY>", ""},
        {"&", ".-..."},    {"+", ".-.-."},   {"=", "-...-"},  {"a", ".-"},     {" q ", "--.-"}, {"<SOS>", "...---..."},
        {"\"", ".-..-."},  {"", ""},
    };
    for (const TPatternCase& c : cases)
        EXPECT_EQ(TextTokenToPattern(QString::fromLatin1(c.Pattern)), QString::fromLatin1(c.Text)) << c.Pattern;
    QString p;
    // This lookup takes the bare name without brackets and returns the pattern through its second
    // argument.
    EXPECT_TRUE(TryProsignPattern(QStringLiteral("ERR"), p));
    EXPECT_EQ(p, QStringLiteral("........"));
    EXPECT_FALSE(TryProsignPattern(QStringLiteral("bt"), p)) << "names are given upper-cased";
}

TEST(ModesCWTiming, TeStAt20WpmElementByElement)
{
    const auto list = BuildKeyTiming(QStringLiteral("TE ST"), 20, 0, 50);
    // At 20 WPM a dot is 1200 / 20 = 60 ms, so a dash and a character gap are 180 and a word gap
    // is 7 * 60 = 420. A character's token sits on its last mark, which is why the first two dots
    // of "S" carry none; the word gap carries the blank. The list closes with one 60 ms gap.
    struct
    {
        bool Down;
        double Ms;
        const char* Token;
    } const expected[] = {
        {true, 180, "T"},  {false, 180, ""}, {true, 60, "E"},  {false, 420, " "}, {true, 60, ""},
        {false, 60, ""},   {true, 60, ""},   {false, 60, ""},  {true, 60, "S"},   {false, 180, ""},
        {true, 180, "T"},  {false, 60, ""},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].KeyDown, expected[i].Down) << i;
        EXPECT_NEAR(list[i].DurationMs, expected[i].Ms, 1e-9) << i;
        EXPECT_EQ(list[i].EmitTokenAfter, expected[i].Token) << i;
    }
}

// The first dot, the gap after it and the first dash of "A" at a speed and weight.
struct TShapeCase
{
    // Weight is a percentage with 50 as neutral.
    int Wpm, Weight;
    double Dot, Gap, Dash;
};

TEST(ModesCWTiming, WeightShapesElements)
{
    // Weight adds the same amount to dot and dash and takes it from the gap, so dot plus gap stays
    // two units. At 20 WPM and weight 65 that is 60 * 0.15 = 9 ms: 69, 51 and 189. At 60 WPM and
    // weight 35 it is 20 * -0.15 = -3 ms: 17, 23 and 57.
    const TShapeCase cases[] = {
        {20, 65, 69, 51, 189}, {60, 35, 17, 23, 57}, {20, 50, 60, 60, 180},
        {20, 99, 69, 51, 189}, // weight clamped to 65
        {2, 50, 240, 240, 720}, // speed clamped to 5
    };
    for (const TShapeCase& c : cases) {
        const auto list = BuildKeyTiming(QStringLiteral("A"), c.Wpm, 0, c.Weight);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_NEAR(list[0].DurationMs, c.Dot, 1e-9) << c.Wpm << "/" << c.Weight;
        EXPECT_NEAR(list[1].DurationMs, c.Gap, 1e-9);
        EXPECT_NEAR(list[2].DurationMs, c.Dash, 1e-9);
        EXPECT_EQ(list[2].EmitTokenAfter, "A");
    }
}

TEST(ModesCWTiming, FarnsworthStretchesOnlyTheGaps)
{
    // "E E": dot, word gap, dot, final dit.
    const auto f12 = BuildKeyTiming(QStringLiteral("E E"), 20, 12, 50);
    ASSERT_EQ(f12.size(), 4u);
    // The word PARIS has 50 units, 31 in its characters and 19 in the gaps between characters and
    // after the word. At 12 WPM overall it lasts 60000 / 12 = 5000 ms; the characters keep 31 * 60
    // = 1860 ms at 20 WPM, and the 19 gap units share the rest.
    const double unit = (5000.0 - 1860.0) / 19.0; // about 165.3 ms
    EXPECT_NEAR(f12[0].DurationMs, 60, 1e-9);
    EXPECT_NEAR(f12[1].DurationMs, 7 * unit, 1e-9);
    EXPECT_NEAR(f12[1].DurationMs, 1157, 0.5);
    const auto ee = BuildKeyTiming(QStringLiteral("EE"), 20, 12, 50);
    EXPECT_NEAR(ee[1].DurationMs, 3 * unit, 1e-9);
    EXPECT_NEAR(ee[1].DurationMs, 495.8, 0.1);
    // The gaps stay at normal length when the overall speed equals or exceeds the character speed
    // (20, 25), lies below the lowest speed of 5 (4), or is 0.
    for (int f : {20, 25, 4, 0}) {
        const auto plain = BuildKeyTiming(QStringLiteral("E E"), 20, f, 50);
        EXPECT_NEAR(plain[1].DurationMs, 420, 1e-9) << f;
    }
}

TEST(ModesCWTiming, GapsBlanksProsignsAndUnsendables)
{
    EXPECT_TRUE(BuildKeyTiming(QStringLiteral("  \t\r\n "), 20, 0, 50).empty());
    // "A#": only A; '#' adds no gap.
    const auto a = BuildKeyTiming(QStringLiteral("A#"), 20, 0, 50);
    // Dot, gap, dash: the list ends on a mark here, so code that walks it must not count on a
    // closing gap.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_TRUE(a[2].KeyDown);
    EXPECT_EQ(a[2].EmitTokenAfter, "A");
    // A trailing blank ends with a character gap carrying " ", no final dit.
    const auto t = BuildKeyTiming(QStringLiteral("T  "), 20, 0, 50);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_FALSE(t[1].KeyDown);
    EXPECT_NEAR(t[1].DurationMs, 180, 1e-9);
    EXPECT_EQ(t[1].EmitTokenAfter, " ");
    // A prosign is one character: no character gaps inside, its token after the last element.
    const auto kn = BuildKeyTiming(QStringLiteral("<kn>"), 20, 0, 50);
    // "-.--." has five marks, four inner gaps and the closing gap. Index 8 is therefore the last
    // mark, and the odd indexes below 9 are the inner gaps.
    ASSERT_EQ(kn.size(), 10u);
    EXPECT_EQ(kn[8].EmitTokenAfter, "<KN>");
    for (std::size_t i = 1; i < 9; i += 2)
        EXPECT_NEAR(kn[i].DurationMs, 60, 1e-9);
    // An unknown bracket name is sent letter by letter ('<' and '>' have no pattern).
    const auto xy = BuildKeyTiming(QStringLiteral("<XY>"), 20, 0, 50);
    // The first dash belongs to "X" and does not finish it, so it carries no token; only the last
    // marks of "X" and "Y" do, which gives the two counted below.
    EXPECT_EQ(xy.front().EmitTokenAfter.empty(), true);
    int tokens = 0;
    for (const auto& e : xy)
        tokens += e.EmitTokenAfter.empty() ? 0 : 1;
    EXPECT_EQ(tokens, 2);
    // The 4 ms floor.
    for (const auto& e : BuildKeyTiming(QStringLiteral("EISH5"), 60, 0, 35))
        EXPECT_GE(e.DurationMs, 4.0);
}

// The program's texts are UTF-16: a letter whose upper case is ASCII is keyed as
// that letter, any other character outside ASCII is skipped like '#', and a
// prosign's brackets are found as in the text itself.
TEST(ModesCWTiming, LettersOutsideAsciiKeyAsTheirUpperCaseOrNotAtAll)
{
    const struct
    {
        const char16_t* Text;
        const char* SameAs;
    } cases[] = {
        {u"\u0131", "I"},         {u"\u017Fos", "SOS"}, {u"<\u017Fk>", "<SK>"},
        {u"A\u00E9 B", "A B"},    {u"<K\u00E9>", "<K#>"},  {u"\u00E9\u20AC", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        const auto got = BuildKeyTiming(text, 20, 0, 50);
        const auto want = BuildKeyTiming(QString::fromLatin1(c.SameAs), 20, 0, 50);
        ASSERT_EQ(got.size(), want.size()) << c.SameAs;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].KeyDown, want[i].KeyDown) << c.SameAs << " " << i;
            // Exact comparison is enough, as both lists come from the same function with the same
            // speed and weight.
            EXPECT_EQ(got[i].DurationMs, want[i].DurationMs) << c.SameAs << " " << i;
            EXPECT_EQ(got[i].EmitTokenAfter, want[i].EmitTokenAfter) << c.SameAs << " " << i;
        }
    }
}

struct TTextCase
{
    const char* In;
    const char* Out;
};

TEST(ModesCWText, CatKeyerText)
{
    // Some prosigns become a single sign, "<SK>" is spelled out, and "<BK>" and "<EC>" vanish.
    // Each control blank becomes its own space, so "\r\n" leaves two.
    const TTextCase cases[] = {
        {"cq de q9zzz <kn>", "CQ DE Q9ZZZ ("}, {"<SK> tu", "SK TU"}, {"<BK>", ""},     {"a;b", "AB"},
        {"<AR> <bt>", "+ ="},                   {"<EC>X", "X"},       {"a\tb\r\nc", "A B  C"},
        {"<XY>", "XY"},                          {"599?/.,-=+", "599?/.,-=+"},
    };
    for (const TTextCase& c : cases)
        EXPECT_EQ(ToCatKeyerText(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

TEST(ModesCWText, MacroExpansion)
{
    TCwMacroContext empty;
    // With nothing filled in, the report falls back to 599 and the own call to the word MYCALL.
    // The other station's call becomes empty, and the blank it would leave at the front is
    // removed.
    EXPECT_EQ(ExpandCwMacro(QStringLiteral("<CALL> DE <MYCALL> UR RST <RST> <RST>"), empty),
              QStringLiteral("DE MYCALL UR RST 599 599"));
    TCwMacroContext c;
    c.MyCallsign = QStringLiteral(" q9zzz ");
    c.TheirCallsign = QStringLiteral("q9xyz");
    c.RstRcvd = QStringLiteral("579");
    c.FreqKHzText = QStringLiteral("14060.0 kHz");
    c.BandName = QStringLiteral("20m");
    // Macro names match in any case. Calls and band are upper-cased, but the surrounding text and
    // the frequency are not, and "<KN>" passes through because it is no macro.
    EXPECT_EQ(ExpandCwMacro(QStringLiteral("<call> de <MyCall> <rstr> <BAND> <FREQ> <KN>"), c),
              QStringLiteral("Q9XYZ de Q9ZZZ 579 20M 14060.0 kHz <KN>"));
}

TEST(ModesCWText, TranscriptFieldsAndHelpers)
{
    const TCwExtractedQsoFields f = ExtractQsoFieldsFromTranscript(
        QStringLiteral("CQ CQ DE Q9XYZ Q9XYZ K [TX: Q9XYZ DE Q9ZZZ] UR RST 5NN NAME IS BOB QTH DENVER FN42"),
        QStringLiteral("q9zzz"));
    EXPECT_EQ(f.Callsign, QStringLiteral("Q9XYZ"));
    EXPECT_EQ(f.RstRcvd, QStringLiteral("599"));
    EXPECT_EQ(f.Name, QStringLiteral("BOB"));
    EXPECT_EQ(f.Qth, QStringLiteral("DENVER"));
    EXPECT_EQ(f.Grid, QStringLiteral("FN42"));
    EXPECT_TRUE(f.HasAny());

    // A later "DE" call wins; my own call never does; an unclosed marker stays.
    const auto g = ExtractQsoFieldsFromTranscript(QStringLiteral("Q9ZZZ DE Q9AB [TX: hi DE Q9CD OP HR JO"),
                                                  QStringLiteral("Q9ZZZ"));
    EXPECT_EQ(g.Callsign, QStringLiteral("Q9CD"));
    // The "HR" after "OP" is skipped and not taken as the name.
    EXPECT_EQ(g.Name, QStringLiteral("JO"));
    EXPECT_FALSE(ExtractQsoFieldsFromTranscript(QStringLiteral("cq cq"), QString()).HasAny());
    // A closed marker leaves one blank behind, so the words on either side do not run together.
    EXPECT_EQ(StripTxMarkers(QStringLiteral("a[TX: b]c[TX: d")), QStringLiteral("a c[TX: d"));

    // Only the shape is judged: "5NN" passes although it is also a cut-number report, while "FN42"
    // is refused as a locator.
    const std::pair<const char*, bool> calls[] = {
        {"FN42", false}, {"Q9XYZ/P", true}, {"599", false}, {"POTA", false}, {"5NN", true},
        {"12AB", false}, {"Q9XY5", false},  {"AB", false},  {"P/Q9XYZ", true}, {"QQ9ZZZZZ", false},
    };
    for (const auto& [w, ok] : calls)
        EXPECT_EQ(LooksLikeCallsign(QString::fromLatin1(w)), ok) << w;
    EXPECT_TRUE(IsGridLocator(QStringLiteral("fn42ab")));
    // Field letters run from A to R and subsquare letters from A to X, so the Z here and the S
    // below are out of range.
    EXPECT_FALSE(IsGridLocator(QStringLiteral("FN42AZ")));
    EXPECT_FALSE(IsGridLocator(QStringLiteral("SN42")));
    // N stands for 9, readability ends at 5 ("609" fails) and a zero is refused ("590").
    const TTextCase rst[] = {{"5nn", "599"}, {"579", "579"}, {"609", ""}, {"590", ""}, {"59", ""}, {"N99", ""}};
    for (const TTextCase& c : rst)
        EXPECT_EQ(NormalizeRstText(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

TEST(ModesCWRecords, EnumerationTextsReadBack)
{
    EXPECT_EQ(TxMethodFromText(QStringLiteral(" cat_keyer ")), ctmCatKeyer);
    // Unknown text gives a fixed default and no error: sidetone only here, no line and automatic
    // threshold below.
    EXPECT_EQ(TxMethodFromText(QStringLiteral("SERIAL")), ctmSidetoneOnly);
    for (TCwTxMethod m : {ctmSidetoneOnly, ctmAudioTone, ctmCatKeyer, ctmSerialDtrRts})
        EXPECT_EQ(TxMethodFromText(TxMethodToText(m)), m);
    EXPECT_EQ(SerialLineFromText(QStringLiteral("rts ")), cslRts);
    EXPECT_EQ(SerialLineFromText(QStringLiteral("CTS")), cslNone);
    EXPECT_EQ(SendModeFromText(QStringLiteral(" live_word")), csmLiveWord);
    EXPECT_EQ(LevelModeFromText(QStringLiteral("Manual")), clmManualThreshold);
    EXPECT_EQ(LevelModeFromText(QStringLiteral("MAN")), clmAutoThreshold);
    EXPECT_EQ(QualityGradeToText(csqWeakNoisy), QStringLiteral("WEAK"));
}

TEST(ModesCWRecords, SettingsTelemetryAndConversationTexts)
{
    TCwSettings s = TCwSettings::CreateDefault();
    EXPECT_EQ(s.SerialPortName, QStringLiteral("CORRIX"));
    EXPECT_EQ(s.Macros[6].Title, QStringLiteral("TU 73"));
    EXPECT_FLOAT_EQ(s.ManualThresholdDbFs(), -44.0f);
    s.ManualThresholdPct = 1;
    EXPECT_FLOAT_EQ(s.ManualThresholdDbFs(), -76.0f);
    s.ManualThresholdPct = 95;
    EXPECT_FLOAT_EQ(s.ManualThresholdDbFs(), -4.0f);

    // Both values lie above their limits, so the idle record must show 1200 Hz and 60 WPM. Its
    // threshold comes from the 95 percent set just before.
    s.TargetPitchHz = 2000;
    s.ManualRxWpm = 70;
    TCwSignalTelemetry t = TCwSignalTelemetry::CreateIdle(s);
    EXPECT_EQ(t.TargetPitchHz, 1200);
    EXPECT_EQ(t.DetectedPitchHz, 1200);
    EXPECT_EQ(t.EstimatedRxWpm, 60);
    EXPECT_FLOAT_EQ(t.EffectiveThresholdDbFs, -4.0f);
    EXPECT_EQ(t.StatusMessage, QStringLiteral("Decoder Idle"));
    EXPECT_EQ(t.PitchOffsetText(), QStringLiteral("-- Hz"));
    // The offset reads "-- Hz" in the idle record, so both fields are set before the offsets are
    // tried.
    t.DecoderActive = true;
    t.QualityGrade = csqGood;
    // Up to 2.5 Hz either way counts as locked. Beyond that, halves round to the even number: 3.5
    // gives +4 and -12.5 gives -12.
    const std::pair<double, const char*> offsets[] = {
        {2.5, "0 Hz (LOCKED)"}, {-2.4, "0 Hz (LOCKED)"}, {3.5, "+4 Hz"}, {-12.5, "-12 Hz"}};
    for (const auto& [hz, text] : offsets) {
        t.PitchOffsetHz = hz;
        EXPECT_EQ(t.PitchOffsetText(), QString::fromLatin1(text)) << hz;
    }

    TCwConversationRecord r = TCwConversationRecord::CreateNew(
        QDateTime(QDate(2024, 3, 9), QTime(17, 5, 42, 318), Qt::UTC));
    // Seconds are cut off, not rounded, so 17:05:42 shows as 17:05.
    EXPECT_EQ(r.GetSummaryLine(), QStringLiteral("2024-03-09 17:05Z  |  CW Session  |  CW"));
    r.Title = QStringLiteral(" Evening ");
    r.Band = QStringLiteral("40m");
    EXPECT_EQ(r.GetSummaryLine(), QStringLiteral("2024-03-09 17:05Z  |  Evening  |  40m"));
    // A callsign takes the title's place, and a frequency, shown with one decimal, takes the
    // band's.
    r.Callsign = QStringLiteral(" q9xyz");
    r.FrequencyKHz = 14060.04;
    EXPECT_EQ(r.GetSummaryLine(), QStringLiteral("2024-03-09 17:05Z  |  Q9XYZ  |  14060.0 kHz"));
    r.SavedAtUTC = QDateTime();
    EXPECT_TRUE(r.GetSavedUtcDisplay().isEmpty());
}

} // namespace
