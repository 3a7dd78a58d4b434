// The validator: byte strings, whole and decimal numbers, and a table of texts with
// every finding they must give, verbatim.
#include "Service.RigIniEditor.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace Service::RigIniEditor;

namespace {

// One expected diagnostic. The strings are UTF-8 and are compared in full, so a reworded message
// in the validator needs the same change in the tables here.
struct TFinding
{
    TRigIniSeverity Severity;
    // Counted from 1. A finding about a section as a whole, such as a required key that is absent,
    // carries the line of its header; one about the text as a whole carries 1.
    int Line;
    const char* Section;
    // The key as the text spells it: a second "command" is reported in lower case. For a required
    // key that is absent, the name of the expected key stands here. It is empty when the finding
    // concerns a header or a whole line.
    const char* Key;
    const char* Message;
    const char* Hint;
};

// Puts each diagnostic on a line of its own. The result serves as failure output only; the
// comparison itself goes field by field in ExpectFindings.
std::string Describe(const std::vector<TRigIniDiagnostic>& AList)
{
    std::string out;
    for (const TRigIniDiagnostic& d : AList)
        out += d.SeverityLabel().toStdString() + " " + std::to_string(d.LineNumber) + " [" +
               d.SectionName.toStdString() + "] " + d.KeyName.toStdString() + " | " + d.Message.toStdString() +
               " | " + d.Suggestion.toStdString() + "\n";
    return out;
}

// Checks the findings by position, so their order is part of what is tested, and then checks that
// the totals of the report agree with the list.
void ExpectFindings(const QString& AText, const std::vector<TFinding>& AWanted)
{
    const TRigIniValidationReport r = TRigIniEditorService::ValidateIniText(AText, false);
    const std::string got = Describe(r.Diagnostics);
    // The sizes must match before the loop uses one index for both lists. A mismatch leaves this
    // function only, so the remaining rows of the table still run, and the full list is printed to
    // show which finding is extra or absent.
    ASSERT_EQ(r.Diagnostics.size(), AWanted.size()) << AText.toStdString() << "\n" << got;
    int errors = 0, warnings = 0;
    for (size_t i = 0; i < AWanted.size(); ++i) {
        const TRigIniDiagnostic& d = r.Diagnostics[i];
        const TFinding& w = AWanted[i];
        EXPECT_EQ(d.Severity, w.Severity) << got;
        EXPECT_EQ(d.LineNumber, w.Line) << got;
        EXPECT_EQ(d.SectionName, QString::fromUtf8(w.Section)) << got;
        EXPECT_EQ(d.KeyName, QString::fromUtf8(w.Key)) << got;
        EXPECT_EQ(d.Message, QString::fromUtf8(w.Message)) << got;
        EXPECT_EQ(d.Suggestion, QString::fromUtf8(w.Hint)) << got;
        // A comparison yields 1 or 0, so the two sums count the expected errors and warnings. They
        // are compared with the counters that the validator keeps itself.
        errors += w.Severity == risError;
        warnings += w.Severity == risWarning;
    }
    EXPECT_EQ(r.ErrorCount, errors);
    EXPECT_EQ(r.WarningCount, warnings);
    // Warnings do not make a text invalid; a single error does.
    EXPECT_EQ(r.IsValid, errors == 0);
}

// Builds a valid hex string of a given length for the limit rows. Two digits make one byte, so
// Hex(513) has 1026 characters and is one byte over the command limit of 512, while Hex(65) is one
// over the ReplyEnd limit of 64.
QString Hex(int ABytes)
{
    return QString(ABytes * 2, u'A');
}

constexpr auto E = risError;
constexpr auto W = risWarning;

// Shared by the rows whose Command cannot be parsed. The message differs with the cause, the hint
// does not. A command that parses but is too long has a hint of its own.
const char* kCmdHint = "Use \"(ASCII;)\" in parentheses or even-length hex pairs such as \"FEFE.94.E0.03.FD\".";
// Used when a status section has neither a usable ReplyLength nor a usable ReplyEnd. That covers
// values that were present but rejected, such as -5 or a ReplyEnd of 65 bytes.
const char* kMustSpecifyHint = "Add ReplyEnd=(;) for semicolon-terminated ASCII rigs or ReplyLength=<byte count> for "
                               "binary/BCD rigs.";
// Belongs to a multiplier that is positive but outside the scale range. Zero and text that is no
// number are told apart and get other hints.
const char* kMultHint = "Choose a realistic Hz scaling multiplier (typically between 0.001 and 1000000).";

} // namespace

TEST(RigIniByteStrings, NotationsAndTheirErrors)
{
    // One notation with its expected result. Rows with an error expect empty bytes and an empty
    // mask, so a failed parse must not hand back a half-filled result.
    struct TCase
    {
        const char* Raw;
        // Decides what a dot inside parentheses means: a wildcard when true, the plain character
        // 2E when false. In hex notation a dot is a separator either way.
        bool Wildcard;
        const char* Bytes; // hex of the bytes
        // FF marks a byte that is compared and 00 a wildcard. The mask has as many bytes as the
        // result.
        const char* Mask;  // hex of the mask
        // Empty means that the parse succeeds; the loop derives the expected return value from it.
        const char* Error;
    };
    // "(F.;)" with wildcards gives 46 00 3B under the mask FF 00 FF; without them the middle byte
    // is 2E under a full mask. Error positions start at 1, so ";" in "FA;" is at 3. For hex the
    // dots are not counted: "F.E.Gx" is read as F, E, G, which also puts G at 3. A parenthesis at
    // one end alone is enough to be treated as unclosed ASCII, so "FA;)" does not get the hex
    // message. "FE.F" has three digits and cannot form whole bytes.
    const TCase cases[] = {
        {"(FA;)", false, "46413B", "FFFFFF", ""},
        {" (F.;) ", true, "46003B", "FF00FF", ""},
        {"(F.;)", false, "462E3B", "FFFFFF", ""},
        {"(a(b)c)", false, "61286229" "63", "FFFFFFFFFF", ""}, // inner parentheses are plain characters
        {"(\xC3\xA9)", false, "E9", "FF", ""},                 // U+00E9 is one byte
        {"fe.FE.94", true, "FEFE94", "FEFE94", ""},
        {"", false, "", "",
         "Byte sequence is empty; wrap ASCII in parentheses \"(FA;)\" or enter hex byte pairs \"FEFE94E003FD\"."},
        {"(FA;", false, "", "",
         "Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching \"(\" and \")\"."},
        {"FA;)", false, "", "",
         "Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching \"(\" and \")\"."},
        {")", false, "", "", "Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching \"(\" and \")\"."},
        {"()", false, "", "", "Empty ASCII byte string \"()\": put at least 1 character inside parentheses."},
        {"(A\xE2\x82\xAC)", false, "", "",
         "Non-ASCII character \"\xE2\x82\xAC\" (U+20AC) at position 2 cannot be encoded as a CAT byte."},
        {"...", false, "", "", "Hex byte string contains only \".\" separators and no hex digits."},
        {"FA;", false, "", "",
         "Invalid hex character \";\" at position 3. (If this is an ASCII command like \"FA;\", enclose it in "
         "parentheses \"(FA;)\".)"},
        {"F.E.Gx", false, "", "",
         "Invalid hex character \"G\" at position 3. (If this is an ASCII command like \"F.E.Gx\", enclose it in "
         "parentheses \"(F.E.Gx)\".)"},
        {"FE FE", false, "", "", "Invalid character \" \" in hex byte sequence (only 0-9, A-F, and \".\" are allowed)."},
        {"FE.F", false, "", "",
         "Odd number of hex digits (3 digits after removing \".\"); each byte requires 2 hex digits (e.g. 0A)."},
    };
    for (const TCase& c : cases) {
        // Declared inside the loop, so every row starts empty and the result of one cannot hide a
        // parse that wrote nothing.
        QByteArray bytes, mask;
        QString err;
        const bool ok =
            TRigIniEditorService::TryParseByteString(QString::fromUtf8(c.Raw), c.Wildcard, bytes, mask, err);
        // The first character of an empty C string is the terminating zero, so the right side is
        // true exactly for the rows without an error text.
        EXPECT_EQ(ok, *c.Error == 0) << c.Raw;
        EXPECT_EQ(err, QString::fromUtf8(c.Error)) << c.Raw;
        // toHex writes lower-case digits, the table upper-case ones.
        EXPECT_EQ(bytes.toHex().toUpper(), QByteArray(c.Bytes)) << c.Raw;
        EXPECT_EQ(mask.toHex().toUpper(), QByteArray(c.Mask)) << c.Raw;
    }
}

TEST(RigIniNumbers, WholeNumbersAndDecimalsInAnyLocale)
{
    // One text with the answer expected from the whole-number parser; Value has a meaning only
    // where Ok is true.
    struct TWhole
    {
        const char* Text;
        bool Ok;
        std::int32_t Value;
    };
    // Hex is accepted after "$", "x" or "0x" in either case, and a sign comes before the prefix:
    // "-$10" is -16. Both 32-bit limits are accepted and 2147483648, one above the maximum, is
    // refused instead of wrapping round. $100000000 is 2 to the power of 32 and would become 0 if
    // it were cut to 32 bits. A prefix without digits, an inner space and trailing letters are
    // refused as well.
    for (const TWhole& c : std::initializer_list<TWhole>{{"12", true, 12},
                                                         {" +7 ", true, 7},
                                                         {"-5", true, -5},
                                                         {"$1A", true, 26},
                                                         {"x1a", true, 26},
                                                         {"0X1A", true, 26},
                                                         {"-$10", true, -16},
                                                         {"2147483647", true, INT32_MAX},
                                                         {"-2147483648", true, INT32_MIN},
                                                         {"2147483648", false, 0},
                                                         {"$100000000", false, 0},
                                                         {"1.5", false, 0},
                                                         {"0x", false, 0},
                                                         {"", false, 0},
                                                         {"1 2", false, 0},
                                                         {"12a", false, 0}}) {
        std::int32_t v = 0;
        EXPECT_EQ(TRigIniEditorService::TryParseWholeNumber(QString::fromLatin1(c.Text), v), c.Ok) << c.Text;
        // After a refusal the content of v is left open, so that the tests do not bind the parser
        // to a value nobody may use.
        if (c.Ok) {
            EXPECT_EQ(v, c.Value) << c.Text;
        }
    }

    // A German locale must not turn "1,5" into a number nor refuse "1.5".
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // Qt and the C library keep separate locales, and a parser could depend on either, so both are
    // switched. The old C name was copied into a string first because a later setlocale call may
    // overwrite the text behind the returned pointer.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Where this locale is not installed, setlocale returns null and changes nothing; the checks
    // below then run under the German Qt locale alone.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    double d = 0;
    EXPECT_TRUE(TRigIniEditorService::TryParseDecimal(QStringLiteral("1.5"), d));
    EXPECT_DOUBLE_EQ(d, 1.5);
    // An exponent is allowed with either letter: -2.5e3 is -2500.
    EXPECT_TRUE(TRigIniEditorService::TryParseDecimal(QStringLiteral("-2.5e3"), d));
    EXPECT_DOUBLE_EQ(d, -2500);
    EXPECT_TRUE(TRigIniEditorService::TryParseDecimal(QStringLiteral("1E-6"), d));
    // Under German rules "1,5" would be one and a half and "1.000,5" a thousand and a half. Rig
    // definitions use the point on every machine, so both are refused.
    EXPECT_FALSE(TRigIniEditorService::TryParseDecimal(QStringLiteral("1,5"), d));
    EXPECT_FALSE(TRigIniEditorService::TryParseDecimal(QStringLiteral("1.000,5"), d));
    // The same rule seen through the validator: the multiplier 0.1 and the offset -2.5e3 must pass
    // without a finding while the German locale is active.
    const auto r = TRigIniEditorService::ValidateIniText(
        QStringLiteral("[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|0.1|-2.5e3\n"), false);
    EXPECT_TRUE(r.Diagnostics.empty()) << Describe(r.Diagnostics);
    // The locales belong to the whole process, so they are reset for the tests that follow. The
    // checks above are EXPECT and do not leave the test early, which means a failure cannot skip
    // this.
    std::setlocale(LC_ALL, saved.c_str());
    QLocale::setDefault(QLocale::c());
}

TEST(RigIniValidator, ReportCountsAndDefinedSections)
{
    // An empty text is an error and not a valid definition with nothing in it; the single finding
    // is the one about absent sections.
    const auto empty = TRigIniEditorService::ValidateIniText(QString(), true);
    EXPECT_EQ(empty.SectionCount, 0);
    EXPECT_FALSE(empty.IsValid);
    ASSERT_EQ(empty.Diagnostics.size(), 1u);

    // The comment "; not supported" excuses the section from needing a Command. The section still
    // counts as present, but it adds no active command and is not listed as defined. Without that
    // comment, a section that lacks Command is an error.
    const auto unsupported = TRigIniEditorService::ValidateIniText(QStringLiteral("[pmFreqA]\n; not supported\n"), true);
    EXPECT_TRUE(unsupported.Diagnostics.empty());
    EXPECT_TRUE(unsupported.IsValid);
    EXPECT_EQ(unsupported.SectionCount, 1);
    EXPECT_EQ(unsupported.ActiveCommandCount, 0);
    EXPECT_TRUE(unsupported.DefinedSections.isEmpty());

    // Write sections count by their canonical name once; the others as written.
    const auto r = TRigIniEditorService::ValidateIniText(
        QStringLiteral("[pmfreqa]\nCommand=(FA.........;)\nValue=2|9|vfText|1|0\n"
                       "[INIT1]\nCommand=(AI0;)\n[init1]\nCommand=(AI0;)\n[PMFREQA]\nCommand=(FA.........;)\n"
                       "Value=2|9|vfText|1|0\n[pmRx]\n; not supported\n"),
        false);
    // "pmfreqa" and "PMFREQA" fold into one entry with the standard spelling, whereas INIT1 and
    // init1 stay two entries. pmRx is absent because it has no command.
    EXPECT_EQ(r.DefinedSections, QStringList({"pmFreqA", "INIT1", "init1"}));
    // Counts headers, repeated ones included: pmfreqa, INIT1, init1, PMFREQA and pmRx.
    EXPECT_EQ(r.SectionCount, 5);
    // The five sections less pmRx, which is marked as not supported. The repeated section counts
    // here again, unlike in DefinedSections.
    EXPECT_EQ(r.ActiveCommandCount, 4);
    EXPECT_EQ(r.WarningCount, 3) << Describe(r.Diagnostics); // two casings, one duplicate
    // Three warnings and no error leave the report valid.
    EXPECT_TRUE(r.IsValid);
}

// One row per text: every finding, in order, with line, section, key, message and hint.
TEST(RigIniValidator, FindingsOfEachText)
{
    struct TCase
    {
        // Apart from the point under test a row is kept complete, with the keys its kind of
        // section requires, because an absent one would add a finding of its own. The ranges are
        // chosen likewise. With ReplyLength=19, Value1=13|6 ends at byte 18 and still fits, so
        // only the precision warning appears; 10|9 also ends at 18, leaving only the error about
        // the length of the format.
        QString Text;
        // An empty list states that the text must give no finding at all. Those rows sit on the
        // permitted side of a limit, next to a row just beyond it: 512 and 513 command bytes,
        // Start 4095 and 4096, multiplier 0.000001 and 0.0000009.
        std::vector<TFinding> Findings;
    };
    // Built from its code because the character is invisible in the source. It must not count as
    // text before the first section, and it must not shift the line numbers.
    const QString kBom = QString(QChar(0xFEFF));
    // One line can give several findings. Value=2|65 ends at 2 + 65 - 1 = 66, beyond the 14 bytes
    // of Command, and 65 also breaks the general and the vfText limit: three errors. Without
    // ReplyLength the length of Validate stands in: "(FA.........;)" has 12 bytes, so 5|9, ending
    // at 13, is too long. A flag bit must lie inside its mask: in ff.f0|0f.01 byte 0 passes, but
    // 01 is outside F0 at byte 1. Repeated [pmRx] sections warn, repeated [STATUS1] sections do
    // not. Columns start at 1, which puts the character after "Command=(A" at 11.
    const std::vector<TCase> cases = {
        {"", {{E, 1, "", "", "INI file contains no OmniRig [Section] definitions.",
               "Add at least one command or [STATUS1] section (or choose a Starter Template)."}}},
        // The byte-order mark changes no line number.
        {kBom + "; rig\n[pmRit0]\nCommand=(RC;)\nValue=1|2|vfText|1|0\n",
         {{E, 4, "pmRit0", "Value", "Non-numeric command [pmRit0] must not contain a Value= entry.",
           "Remove Value= from this section (only pmFreq, pmFreqA, pmFreqB, pmPitch, and pmRitOffset take Value=)."}}},
        {"[pmFreqA\nCommand=(FA;)\n",
         {{E, 1, "", "", "Malformed section header \"[pmFreqA\": missing closing \"]\" or empty section name.",
           "Format section headers as [SectionName], for example [INIT], [pmFreqA], or [STATUS1]."},
          {E, 2, "", "", "Statement \"Command=(FA;)\" appears before any [Section] header.",
           "Prefix comments with \";\" or add a section header such as [INIT] above this line."},
          {E, 1, "", "", "INI file contains no OmniRig [Section] definitions.",
           "Add at least one command or [STATUS1] section (or choose a Starter Template)."}}},
        {"[]\nCommand=(A;)\n",
         {{E, 1, "", "", "Unknown OmniRig section \"[]\".",
           "Valid sections are [INIT*], [STATUS*], or the 30 rig parameters ([pmFreqA], [pmFreqB], [pmFreq], "
           "[pmPitch], [pmRitOffset], [pmRit0], [pmVfo*], [pmSplit*], [pmRit*], [pmXit*], [pmRx], [pmTx], "
           "[pmCW_U]..[pmFM])."}}},
        {"[INIT] Command=(A;)\nCommand=(A;)\njunk line\n",
         {{E, 1, "INIT", "", "Unexpected text \"Command=(A;)\" after closing \"]\" on section header.",
           "Place comments after a semicolon \";\" or move key=value assignments onto the next line."},
          {E, 3, "INIT", "", "Invalid syntax \"junk line\": expected Key=Value assignment or \";\" comment.",
           "Prefix descriptive notes with \";\" or write a valid Key=Value entry."}}},
        {"[INIT]\nCommand=(FA;\n",
         {{E, 2, "INIT", "Command",
           "Invalid Command byte syntax: Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching "
           "\"(\" and \")\".",
           kCmdHint}}},
        {"[INIT]\nCommand=FA;\n",
         {{E, 2, "INIT", "Command",
           "Invalid Command byte syntax: Invalid hex character \";\" at position 3. (If this is an ASCII command like "
           "\"FA;\", enclose it in parentheses \"(FA;)\".)",
           kCmdHint}}},
        {"[INIT]\nCommand=FE FE\n",
         {{E, 2, "INIT", "Command",
           "Invalid Command byte syntax: Invalid character \" \" in hex byte sequence (only 0-9, A-F, and \".\" are "
           "allowed).",
           kCmdHint}}},
        {"[INIT]\nCommand=FE.F\n",
         {{E, 2, "INIT", "Command",
           "Invalid Command byte syntax: Odd number of hex digits (3 digits after removing \".\"); each byte requires "
           "2 hex digits (e.g. 0A).",
           kCmdHint}}},
        {"[INIT]\nCommand=" + Hex(513) + "\n",
         {{E, 2, "INIT", "Command", "Command length (513 bytes) is out of range (maximum 512 bytes).",
           "Shorten the CAT command byte sequence."}}},
        {"[INIT]\nCommand=" + Hex(512) + "\n", {}},
        {"[INIT]\nReplyLength=0\n",
         {{E, 1, "INIT", "Command", "Section [INIT] is missing required Command= entry.",
           "Add Command=(...) or Command=HEX...; or comment out unsupported sections with \"; not supported\"."}}},
        {"[INIT]\nCommand=(A;)\nReplyLength=300\n",
         {{W, 3, "INIT", "ReplyLength", "ReplyLength (300 bytes) is unusually large for a serial CAT frame.",
           "Double-check the transceiver CAT manual for the exact reply frame byte count."}}},
        // 5000 stays the reply length for the later checks.
        {"[INIT]\nCommand=(A;)\nReplyLength=5000\nValidate=(A;)\n",
         {{E, 3, "INIT", "ReplyLength", "ReplyLength (5000) is out of range: must be between 0 and 4096 bytes.",
           "Specify a valid CAT reply length in bytes (0..4096)."},
          {E, 4, "INIT", "Validate", "Validate length (2 bytes) does not equal ReplyLength (5000 bytes).",
           "Adjust Validate to 5000 bytes or update ReplyLength=2."}}},
        // -5 counts as 0, so the status section has no framing.
        {"[STATUS1]\nCommand=(IF;)\nReplyLength=-5\nValue1=0|2|vfText|1|0|pmFreq\n",
         {{E, 3, "STATUS1", "ReplyLength", "ReplyLength (-5) is out of range: must be between 0 and 4096 bytes.",
           "Specify a valid CAT reply length in bytes (0..4096)."},
          {E, 1, "STATUS1", "ReplyLength", "Status section [STATUS1] must specify ReplyLength (> 0) or ReplyEnd.",
           kMustSpecifyHint}}},
        {"[INIT]\nCommand=(A;)\nReplyLength=ten\n",
         {{E, 3, "INIT", "ReplyLength", "Invalid ReplyLength \"ten\": must be an integer byte count.",
           "Set ReplyLength=0 (no reply / ReplyEnd-terminated) or a positive byte count."}}},
        {"[STATUS1]\nCommand=(IF;)\nReplyEnd=" + Hex(65) + "\nValue1=0|2|vfText|1|0|pmFreq\n",
         {{E, 3, "STATUS1", "ReplyEnd", "ReplyEnd (65 bytes) is out of range (maximum 64 bytes).",
           "Keep ReplyEnd to 1..4 terminator bytes (such as \"(;)\" or \"FD\")."},
          {E, 1, "STATUS1", "ReplyLength", "Status section [STATUS1] must specify ReplyLength (> 0) or ReplyEnd.",
           kMustSpecifyHint}}},
        {"[INIT]\nCommand=(A;)\nReplyLength=1\nReplyEnd=(;;)\n",
         {{E, 3, "INIT", "ReplyLength", "ReplyEnd (2 bytes) is longer than ReplyLength (1 bytes).",
           "Increase ReplyLength or shorten ReplyEnd."}}},
        {"[INIT]\nCommand=(IF;)\nValidate=(IF...;)|pmRx\n",
         {{E, 3, "INIT", "Validate", "Validate must not contain parameter name \"pmRx\".",
           "Remove the \"|pm*\" suffix from Validate (use Flag1=... in [STATUS*] to decode flags)."}}},
        {"[INIT]\nCommand=(IF;)\nValidate=FF|FF|FF\n",
         {{E, 3, "INIT", "Validate", "Validate has 3 pipe-separated fields (maximum 2: Mask or Mask|Flags).",
           "Use Validate=(IF...;) for ASCII or Validate=HexMask[|HexFlags] for binary replies."}}},
        {"[INIT]\nCommand=(IF;)\nValidate=FF00|0F\n",
         {{E, 3, "INIT", "Validate", "Validate Mask length (2 bytes) does not match Flags length (1 bytes).",
           "Make both halves of Validate=Mask|Flags the exact same byte length."}}},
        {"[INIT]\nCommand=(IF;)\nValidate=FF|GG\n",
         {{E, 3, "INIT", "Validate",
           "Invalid 2-part Validate mask/flags: Invalid hex character \"G\" at position 1. (If this is an ASCII "
           "command like \"GG\", enclose it in parentheses \"(GG)\".)",
           "Ensure both Mask and Flags are valid equal-length byte sequences."}}},
        {"[INIT]\nCommand=(IF;)\nValidate=(IF\n",
         {{E, 3, "INIT", "Validate",
           "Invalid Validate pattern: Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching "
           "\"(\" and \")\".",
           "Use \"(ASCII...)\" where \".\" is wildcard, or hex bytes matching the reply."}}},
        // The mask hides bits of the flags: hex digits in upper case.
        {"[INIT]\nCommand=(A;)\nValidate=ff.f0|0f.01\n",
         {{E, 3, "INIT", "Validate", "Validate mask hides set bits in Flags at byte index 1 (Mask=$F0, Flags=$01).",
           "Every bit set to 1 in Flags must also be 1 in Mask."}}},
        {"[INIT]\nCommand=(ID;)\nReplyEnd=(;)\nValidate=(ID..:)\n",
         {{E, 4, "INIT", "Validate", "Validate pattern does not end with the ReplyEnd terminator bytes.",
           "Ensure the end of Validate matches ReplyEnd (for example ending with \";\" when ReplyEnd=(;))."}}},
        {"[STATUS1]\nCommand=(A;)\nReplyLength=2\nFlag1=ff0f|00f0|pmRx\n",
         {{E, 4, "STATUS1", "Flag1",
           "Flag1 mask hides required flag bits at byte 1 (Mask=$0F, Flags=$F0; OmniRig error: \"mask hides valid "
           "bits\").",
           "Ensure every bit set in Flags is also set to 1 in Mask."}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1|0|pmFreqA\n",
         {{E, 3, "pmFreqA", "Value",
           "Write section [pmFreqA] Value= must have 5 fields; trailing parameter \"pmFreqA\" is only allowed in "
           "[STATUS*].",
           "Use 5 pipe-separated fields: Value=Start|Len|Format|Mult|Add."}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText\n",
         {{E, 3, "pmFreqA", "Value",
           "Value= in [pmFreqA] has 3 field(s); expected 5 fields: Start|Len|Format|Mult|Add.",
           "Example: Value=2|9|vfText|1|0"}}},
        {"[pmFreqA]\nCommand=(FA.........;)\n",
         {{E, 1, "pmFreqA", "Value", "Numeric write section [pmFreqA] is missing required Value=Start|Len|Format|Mult|Add.",
           "Add Value=Start|Len|Format|Mult|Add to specify where the frequency/offset is encoded in Command."}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|0.0000009|0\n",
         {{E, 3, "pmFreqA", "Value", "Multiplier (0.0000009) is out of supported scale range (1e-6 .. 1e9).", kMultHint}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|0.000001|0\n", {}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1000000000|-1e10\n", {}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|0|0\n",
         {{E, 3, "pmFreqA", "Value", "Multiplier (0) is out of range: Mult must be strictly greater than 0.",
           "OmniRig requires Mult > 0 (for negative offsets use a signed TValueFormat or negative Add)."}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1,5|0\n",
         {{E, 3, "pmFreqA", "Value", "Invalid Multiplier \"1,5\": must be a positive number using \".\" as decimal point.",
           "Use Mult=1 (or e.g. 0.1, 10, 2.362205)."}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1|1.5e10\n",
         {{E, 3, "pmFreqA", "Value", "Add offset (1.5e10) is out of range (-1e10 .. +1e10).",
           "Keep Add within standard radio frequency/pitch range."}}},
        {"[pmFreqA]\nCommand=(FA.........;)\nValue=2|9|vfText|1|zero\n",
         {{E, 3, "pmFreqA", "Value", "Invalid Add offset \"zero\": must be a number using \".\" as decimal point.",
           "Use Add=0 (or e.g. -30, 300)."}}},
        {"[STATUS1]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=4095|1|vfText|1|0|pmFreq\n", {}},
        {"[STATUS1]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=4096|1|vfText|1|0|pmFreq\n",
         {{E, 4, "STATUS1", "Value1", "Value Start offset (4096) is out of range (must be >= 0).",
           "Use a non-negative 0-based byte index."}}},
        {"[STATUS1]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=a|b|vfText|1|0|pmFreq\n",
         {{E, 4, "STATUS1", "Value1", "Invalid Value Start offset \"a\": must be a 0-based integer.",
           "Set Start to the 0-based byte index where the value begins."},
          {E, 4, "STATUS1", "Value1", "Invalid Value byte length \"b\": must be a positive integer.",
           "Set Len to the number of bytes occupied by the encoded value."}}},
        // Len 65: the byte-length error, the range of the command, the format range.
        {"[pmFreqA]\nCommand=(FA...........;)\nValue=2|65|vfText|1|0\n",
         {{E, 3, "pmFreqA", "Value", "Value byte length (65) is out of range (must be >= 1).",
           "Set Len to a positive byte count matching the chosen Value Format."},
          {E, 3, "pmFreqA", "Value", "Value byte range [2..66] (Start=2, Len=65) exceeds Command length (14 bytes).",
           "Ensure Start + Len <= 14 (or add placeholder bytes to Command=)."},
          {E, 3, "pmFreqA", "Value", "Len=65 is out of range for format vfText (supported range: 1..32 bytes).",
           "Adjust Len to 1..12 bytes for vfText."}}},
        {"[STATUS1]\nCommand=FEFE94E0.2500.FD\nReplyLength=19\nValue1=13|5|vfBcdLU|1|0|pmFreqA\n", {}},
        {"[STATUS1]\nCommand=FEFE94E0.2500.FD\nReplyLength=19\nValue1=13|6|vfBcdLU|1|0|pmFreqA\n",
         {{W, 4, "STATUS1", "Value1", "Len=6 exceeds typical 32-bit integer precision (5 bytes) for vfBcdLU.",
           "Most transceivers use <= 5 bytes with vfBcdLU."}}},
        {"[STATUS1]\nCommand=FEFE94E0.2500.FD\nReplyLength=19\nValue1=10|9|vfbcdlu|1|0|pmFreqA\n",
         {{E, 4, "STATUS1", "Value1", "Len=9 is out of range for format vfBcdLU (supported range: 1..8 bytes).",
           "Adjust Len to 1..5 bytes for vfBcdLU."}}},
        {"[STATUS1]\nCommand=(FA;)\nReplyEnd=(;)\nValidate=(FA.........;)\nValue1=5|9|vfText|1|0|pmFreqA\n",
         {{E, 5, "STATUS1", "Value1",
           "Value1 byte range [5..13] (Start=5, Len=9) exceeds expected reply length (12 bytes).",
           "Ensure Start + Len <= 12."}}},
        {"[STATUS1]\nCommand=(FA;)\nReplyEnd=(;)\nValue1=2|9|vfQuux|1|0|pmSplitOn\nValue2=2|9|vfText|1|0|pmFoo\n"
         "Value3=2|9|vfText|1\n",
         {{E, 4, "STATUS1", "Value1", "Unknown Value Format \"vfQuux\".",
           "Allowed formats: vfText, vfBinL, vfBinB, vfBcdLU, vfBcdLS, vfBcdBU, vfBcdBS, vfYaesu, vfDPIcom, vfTextUD, "
           "vfFloat."},
          {E, 4, "STATUS1", "Value1", "Parameter \"pmSplitOn\" is non-numeric and cannot be decoded by Value1.",
           "Use Flag1=...||pmSplitOn for discrete mode/VFO/PTT/RIT flags."},
          {E, 5, "STATUS1", "Value2", "Unknown OmniRig target parameter \"pmFoo\" in Value2.",
           "Numeric Value* lines accept pmFreq, pmFreqA, pmFreqB, pmPitch, or pmRitOffset."},
          {E, 6, "STATUS1", "Value3", "Value3 in [STATUS1] has 4 field(s); expected 6 fields: Start|Len|Format|Mult|Add|Param.",
           "Example: Value1=2|9|vfText|1|0|pmFreqA"}}},
        // A flag naming a numeric parameter warns and is still checked as a pattern.
        {"[STATUS1]\nCommand=(FT;)\nReplyEnd=(;)\nValidate=(FT.;)\nFlag1=(..1.)|pmFreqA\nFlag2=(..1|pmRx\n"
         "Flag3=(..1..)|pmBogus\nFlag4=(.)\n",
         {{W, 5, "STATUS1", "Flag1", "Numeric parameter \"pmFreqA\" is referenced in Flag1 instead of Value*.",
           "Use Value1=Start|Len|Format|Mult|Add|pmFreqA to decode numeric values."},
          {E, 6, "STATUS1", "Flag2",
           "Invalid Flag2 pattern: Unclosed parenthesis in ASCII byte string: expected \"(...)\" with matching \"(\" "
           "and \")\".",
           "Wrap ASCII patterns in \"(...)\" using \".\" for wildcard bytes, or use even hex digit pairs."},
          {E, 7, "STATUS1", "Flag3", "Unknown OmniRig parameter \"pmBogus\" in Flag3.",
           "Use a valid pm* parameter such as pmSSB_U, pmCW_U, pmSplitOn, pmRx, pmTx, pmRitOn, or pmVfoAA."},
          {W, 7, "STATUS1", "Flag3", "Flag3 length (5 bytes) differs from Validate length (4 bytes).",
           "Match Flag pattern length to the expected reply length in Validate."},
          {E, 8, "STATUS1", "Flag4",
           "Flag4 in [STATUS1] has 1 field(s); expected \"(Pattern)|pmParam\" (2 fields) or \"HexMask|HexFlags|pmParam\" "
           "(3 fields).",
           "Example: Flag1=(..1.)|pmSplitOn or Flag1=00FF00|000100|pmSSB_U"}}},
        {"[STATUS1]\nCommand=(A;)\nReplyLength=2\nFlag1=FF|01|pmRx\nFlag2=FF.FF|01|pmTx\n",
         {{E, 4, "STATUS1", "Flag1", "Flag1 mask length (1 bytes) does not match ReplyLength (2 bytes).",
           "Adjust Flag1 pattern to 2 bytes."},
          {E, 5, "STATUS1", "Flag2", "Flag2 Mask length (2 bytes) does not match Flags length (1 bytes).",
           "Make Mask and Flags the exact same byte length."}}},
        {"[STATUS1]\nCommand=(IF;)\nReplyEnd=(;)\n",
         {{W, 1, "STATUS1", "",
           "Status section [STATUS1] has no Value* or Flag* lines, so its reply will not update any rig state.",
           "Add at least one Value1=... or Flag1=... decoder entry."}}},
        {"[INITX]\nCommand=(A;)\n[INIT2]\nCommand=(A;)\n[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\nFlag1=(..)|pmRx\n",
         {{W, 1, "INITX", "", "Unusual initialization section name \"[INITX]\".",
           "Prefer [INIT] or numbered [INIT1], [INIT2], [INIT3] sections."},
          {W, 5, "STATUS", "", "Status section \"[STATUS]\" has no numeric suffix.",
           "Prefer numbered status sections: [STATUS1], [STATUS2], [STATUS3], ..."}}},
        {"[pmfreqa]\nCommand=(FA.........;)\nValue=2|9|vfText|1|0\n",
         {{W, 1, "pmfreqa", "", "Non-canonical section casing \"[pmfreqa]\" (standard OmniRig casing is \"[pmFreqA]\").",
           "Rename header to [pmFreqA] for consistency."}}},
        {"[pmRx]\nCommand=(RX;)\n\n[pmRx]\nCommand=(RX;)\ncommand=(RX;)\n[STATUS1]\nCommand=(A;)\nReplyLength=1\n"
         "Flag1=(0)|pmRx\n[STATUS1]\nCommand=(A;)\nReplyLength=1\nFlag1=(0)|pmRx\n",
         {{W, 4, "pmRx", "", "Duplicate write section \"[pmRx]\" (already defined at line 1).",
           "Remove the duplicate section so only one definition exists for each pm* command."},
          {W, 6, "pmRx", "command",
           "Duplicate key \"command\" in [pmRx] (first defined at line 5); OmniRig only reads the first occurrence.",
           "Rename sequential decoders to Value1, Value2 / Flag1, Flag2 or delete the duplicate line."}}},
        {"[INIT]\nCommand=(A;)\nValue=1\n[pmRx]\nCommand=(RX;)\nFlag1=1\n[STATUS1]\nCommand=(A;)\nReplyLength=1\n"
         "Flag1=(0)|pmRx\nWhat=1\n",
         {{E, 3, "INIT", "Value", "Key \"Value\" is not allowed in initialization section [INIT].",
           "INIT sections only accept Command, ReplyLength, ReplyEnd, and Validate."},
          {E, 6, "pmRx", "Flag1", "Key \"Flag1\" is not valid in write section [pmRx].",
           "Write [pm*] sections only accept Command, Value (for numeric params), ReplyLength, ReplyEnd, and Validate."},
          {E, 11, "STATUS1", "What", "Key \"What\" is not valid in [STATUS1].",
           "STATUS sections accept Command, ReplyLength, ReplyEnd, Validate, Value1..N, and Flag1..N."}}},
        // A character a Latin-1 file cannot hold is refused where it stands.
        {"; r\xC3\xA9glage \xE2\x84\xA6\n[INIT]\nCommand=(A\xE2\x82\xAC;)\n",
         {{E, 1, "", "",
           "Character \"\xE2\x84\xA6\" (U+2126) at column 11 cannot be stored in a rig definition file (Latin-1 only).",
           "Replace it with a Latin-1 character; rig definitions are read byte by byte as Latin-1 (use hex notation "
           "for other bytes)."},
          {E, 3, "INIT", "",
           "Character \"\xE2\x82\xAC\" (U+20AC) at column 11 cannot be stored in a rig definition file (Latin-1 only).",
           "Replace it with a Latin-1 character; rig definitions are read byte by byte as Latin-1 (use hex notation "
           "for other bytes)."},
          {E, 3, "INIT", "Command",
           "Invalid Command byte syntax: Non-ASCII character \"\xE2\x82\xAC\" (U+20AC) at position 2 cannot be "
           "encoded as a CAT byte.",
           kCmdHint}}},
    };
    for (const TCase& c : cases) {
        // The rows have no names, so the text itself is attached to each failure raised inside
        // ExpectFindings; its own checks print only the findings.
        SCOPED_TRACE(c.Text.toStdString());
        // A fatal failure in there returns to this loop, so one broken row does not hide the
        // results of those after it.
        ExpectFindings(c.Text, c.Findings);
    }
}
