// The guide tables against the engine they describe, and the texts the window shows.
#include "Model.RigIniEditor.h"
#include "OmniRig.RigCmds.h"
#include "Service.RigIniEditor.h"

#include <gtest/gtest.h>

using namespace Model::RigIniEditor;
using Service::RigIniEditor::TRigIniEditorService;

// The names are the engine's: if the engine's enums change, these tables must follow.
TEST(RigIniCatalogue, ParameterAndFormatNamesAreTheEnginesInOrder)
{
    // The engine's value 0 has no row in the table, so the list is one shorter than the enum and
    // sits one place behind it: params[0] is checked against TRigParam(1), which is pmFreq.
    const QStringList params = GetRigParamNames();
    // The size check has to abort the test, because the loop below indexes params up to
    // RigParamCount - 2 and would run past a shorter list.
    ASSERT_EQ(params.size(), OmniRig::RigParamCount - 1);
    for (int i = 1; i < OmniRig::RigParamCount; ++i)
        EXPECT_EQ(params[i - 1], OmniRig::TRigCommands::ParamToStr(OmniRig::TRigParam(i)));
    EXPECT_EQ(params.first(), QStringLiteral("pmFreq"));
    EXPECT_EQ(params.last(), QStringLiteral("pmFM"));
    EXPECT_EQ(GetNumericRigParamNames(),
              QStringList({"pmFreq", "pmFreqA", "pmFreqB", "pmPitch", "pmRitOffset"}));

    const auto formats = GetOmniRigFormatSpecs();
    // Same shift as for the parameters: formats[0] stands for TValueFormat(1), and a wrong size
    // must stop the test before the pairs are compared.
    ASSERT_EQ(formats.size(), size_t(OmniRig::ValueFormatCount - 1));
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i].FormatName, OmniRig::RigCmds::ValueFormatToStr(OmniRig::TValueFormat(i + 1)));
        // Each title was written for the format at this place.
        EXPECT_TRUE(formats[i].DisplayTitle.startsWith(formats[i].FormatName + QStringLiteral(" - ")))
            << formats[i].DisplayTitle.toStdString();
        // The bars on both sides demand a whole Value field, so a longer format name that merely
        // begins with this one does not count.
        EXPECT_TRUE(formats[i].ExampleValueLine.contains(u'|' + formats[i].FormatName + u'|'));
        // Keeps the three limits in order, lowest to highest; vfText, for example, is shown below
        // with 1, 12 and 32.
        EXPECT_LE(formats[i].MinBytes, formats[i].RecommendedMaxBytes);
        EXPECT_LE(formats[i].RecommendedMaxBytes, formats[i].MaxBytes);
    }
    // Every write row names a parameter the engine knows, with its numeric flag.
    int writeRows = 0;
    for (const TOmniRigCommandSpec& s : GetOmniRigCommandSpecs()) {
        if (s.SectionKind != rskWriteParam)
            continue;
        ++writeRows;
        // Going from name to enum and back compares the row's exact spelling with the engine's
        // own, even if the lookup itself were more lenient.
        const auto p = OmniRig::RigCmds::StrToParam(s.SectionKey);
        // Must abort: *p is read right after, and reading an empty optional is undefined.
        ASSERT_TRUE(p.has_value()) << s.SectionKey.toStdString();
        EXPECT_EQ(OmniRig::TRigCommands::ParamToStr(*p), s.SectionKey);
        EXPECT_EQ(OmniRig::IsNumericParam(*p), s.IsNumericParam) << s.SectionKey.toStdString();
    }
    // Fits the 30 places between INIT at index 0 and STATUS1 at index 31, and keeps the loop from
    // passing without having checked a row.
    EXPECT_EQ(writeRows, 30);
}

TEST(RigIniCatalogue, RowsInOrderWithExamplesThatValidate)
{
    const auto specs = GetOmniRigCommandSpecs();
    // The fixed indexes below, up to 39, and the loop over the first 32 rows rely on this size, so
    // a mismatch ends the test here.
    ASSERT_EQ(specs.size(), 43u);
    EXPECT_EQ(specs[0].SectionKey, QStringLiteral("INIT"));
    EXPECT_EQ(specs[1].SectionKey, QStringLiteral("pmFreqA"));
    EXPECT_EQ(specs[31].SectionKey, QStringLiteral("STATUS1"));
    EXPECT_EQ(specs[31].AllowedKeysSummary,
              QStringLiteral("Command (req), ReplyLength OR ReplyEnd (req), Validate, Value1..N (6 fields), Flag1..N (2 or "
                             "3 fields)"));
    EXPECT_EQ(specs[0].AllowedKeysSummary,
              QStringLiteral("Command (req), ReplyLength, ReplyEnd, Validate  [Value & Flag are NOT allowed]"));
    EXPECT_EQ(specs[6].SectionKey, QStringLiteral("pmRit0"));
    EXPECT_EQ(specs[6].AllowedKeysSummary,
              QStringLiteral("Command (req), ReplyLength, ReplyEnd, Validate  [Value is NOT allowed]"));
    EXPECT_EQ(specs[31].HowToUse.split(QStringLiteral("\r\n")).size(), 5);
    // The Value line follows from the mask: FA fills bytes 0 and 1, the nine dots start at byte 2,
    // hence 2|9. No parameter is named at the end, since the section itself is the parameter.
    EXPECT_EQ(specs[1].AsciiExample,
              QStringLiteral("[pmFreqA]\r\nCommand=(FA.........;)\r\nValue=2|9|vfText|1|0\r\nReplyLength=0"));

    const TOmniRigCommandSpec& text = specs[32];
    EXPECT_EQ(text.SectionKey, QStringLiteral("vfText"));
    EXPECT_EQ(text.SectionKind, rskFormatRef);
    EXPECT_EQ(text.Group, rcgFormatGuide);
    EXPECT_EQ(text.AllowedKeysSummary,
              QStringLiteral("Allowed Byte Length: 1..32 bytes (Recommended <= 12)  |  ASCII Most-Significant Digit "
                             "First  |  Signed: True"));
    // Here the line has a sixth field, the parameter, as the STATUS1 summary asks for. value(1)
    // yields an empty string if the example has no second line, so the comparison fails instead of
    // reading out of range.
    EXPECT_EQ(text.BinaryExample.split(QStringLiteral("\r\n")).value(1), QStringLiteral("Value=2|9|vfText|1|0|pmFreqA"));
    EXPECT_EQ(specs[39].BinaryExample.split(QStringLiteral("\r\n")).value(1),
              QStringLiteral("Value=12|2|vfYaesu|1.25|0|pmRitOffset")); // already has its parameter
    EXPECT_TRUE(specs[35].AllowedKeysSummary.endsWith(QStringLiteral("Signed: False"))); // vfBcdLU
    EXPECT_TRUE(text.HowToUse.contains(QStringLiteral("\r\n\r\nBYTE & MASK NOTATION QUICK GUIDE:\r\n- ASCII notation")));
    EXPECT_FALSE(text.HowToUse.endsWith(QStringLiteral("\r\n")));

    // Covers INIT, the write rows and STATUS1, indexes 0 to 31; the format rows start at 32 and
    // are left out.
    for (size_t i = 0; i < 32; ++i) {
        const TOmniRigCommandSpec& s = specs[i];
        SCOPED_TRACE(s.SectionKey.toStdString());
        EXPECT_FALSE(s.HowToUse.isEmpty());
        EXPECT_FALSE(s.AsciiExample.endsWith(QStringLiteral("\r\n")));
        // Every guide row's examples are definitions the validator and the engine accept.
        for (const QString& example : {s.AsciiExample, s.BinaryExample}) {
            // With true the engine's parser also runs once the validator finds no errors of its
            // own. The check is on the whole list of diagnostics, so a mere warning fails an
            // example too.
            const auto r = TRigIniEditorService::ValidateIniText(example, true);
            EXPECT_TRUE(r.Diagnostics.empty()) << example.toStdString() << "\n"
                                               << (r.Diagnostics.empty() ? std::string()
                                                                         : r.Diagnostics[0].Message.toStdString());
        }
    }
    // The guidance of the action rows names the rule the validator enforces.
    for (const char* key : {"pmRitOn", "pmVfoA", "pmTx", "pmFM"}) {
        for (const TOmniRigCommandSpec& s : specs) {
            if (s.SectionKey == QLatin1String(key)) {
                EXPECT_TRUE(s.HowToUse.contains(QStringLiteral("no Value= line"))) << key;
            }
        }
    }
}

TEST(RigIniCatalogue, LookupsAndTitles)
{
    // The lookups below share these two variables, so each call must overwrite what the one before
    // it left.
    QString name = QStringLiteral("x");
    bool numeric = true;
    // Blanks around the name and its letter case are ignored, and the result carries the table's
    // spelling, not the caller's.
    EXPECT_TRUE(TryResolveRigParamName(QStringLiteral(" pmfreqa "), name, numeric));
    EXPECT_EQ(name, QStringLiteral("pmFreqA"));
    EXPECT_TRUE(numeric);
    EXPECT_TRUE(TryResolveRigParamName(QStringLiteral("PMSSB_U"), name, numeric));
    EXPECT_FALSE(numeric);
    for (const char* bad : {"pmFreqC", "", "pmNone"}) {
        EXPECT_FALSE(TryResolveRigParamName(QString::fromLatin1(bad), name, numeric)) << bad;
        // A failed lookup clears the name: on the first pass it still holds pmSSB_U from the call
        // above.
        EXPECT_EQ(name, QString());
        EXPECT_FALSE(numeric);
    }
    TOmniRigFormatSpec f;
    EXPECT_TRUE(TryGetOmniRigFormatSpec(QStringLiteral("VFBCDLU"), f));
    EXPECT_EQ(f.FormatName, QStringLiteral("vfBcdLU"));
    EXPECT_EQ(f.RecommendedMaxBytes, 5);
    // The beginning of a valid name is not enough, and the failure must also wipe the vfBcdLU
    // entry still held in f.
    EXPECT_FALSE(TryGetOmniRigFormatSpec(QStringLiteral("vfBcd"), f));
    EXPECT_EQ(f.FormatName, QString());
    EXPECT_FALSE(TryGetOmniRigFormatSpec(QStringLiteral("vfNone"), f));

    EXPECT_EQ(OmniRigCmdGroupTitle(rcgStatus), QStringLiteral("7. Status Polling & Reply Decoding ([STATUS1..N])"));
    // A group number without a title of its own gets a general text, so the caller always has
    // something to show.
    EXPECT_EQ(OmniRigCmdGroupTitle(TOmniRigCmdGroup(8)), QStringLiteral("OmniRig Commands"));
    EXPECT_EQ(OmniRigCmdGroupShortTitle(TOmniRigCmdGroup(8)), QStringLiteral("Other"));
    EXPECT_EQ(OmniRigCmdGroupShortTitle(rcgPtt), QStringLiteral("PTT TX/RX"));
    EXPECT_EQ(RigIniTemplateTitle(ritIcomCivBcd), QStringLiteral("Icom CI-V Hex / Little-Endian BCD (FE FE addr E0 ... FD)"));
    EXPECT_EQ(RigIniTemplateTitle(TRigIniTemplateKind(5)), QStringLiteral("Custom OmniRig Template"));

    // A diagnostic whose severity was never set counts as an error, the strictest level.
    TRigIniDiagnostic d;
    EXPECT_EQ(d.SeverityLabel(), QStringLiteral("ERROR"));
    d.Severity = risWarning;
    EXPECT_EQ(d.SeverityLabel(), QStringLiteral("WARN"));
    d.Severity = risInfo;
    EXPECT_EQ(d.SeverityLabel(), QStringLiteral("INFO"));
    TRigIniSectionFields s;
    s.SectionName = QStringLiteral("a");
    s.FlagLines = {QStringLiteral("b")};
    s.Clear();
    EXPECT_TRUE(s.SectionName.isEmpty());
    EXPECT_TRUE(s.FlagLines.isEmpty());
}
