/*
 * Drives the rig-definition reader through real files and checks what it built. A fixture writes a
 * text into a temporary folder, has its command set parse it and returns the log, after which the
 * test looks into that same set for commands, masks and parameter sets. The set is reused within a
 * test, so checks after a second parse also rely on the reader starting from empty. The tests
 * without the fixture cover the name, mask and integer conversions directly, load the bundled
 * definitions from the source tree, and run their frequency scaling in both directions.
 */
#include "OmniRig.IniFile.h"
#include "OmniRig.RigCmdsCases.h"
#include "OmniRig.RigCmds.h"
#include "OmniRig.RigObj.h"

#include "Support.TreePaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace OmniRig;
using namespace OmniRig::RigCmds;

namespace {

using Support::BuildDir;
using Support::SourceDir;

class RigCmdsReader : public ::testing::Test
{
protected:
    // Overwrites a file of the same name, so repeated calls in a test reuse Test.ini. The QFile
    // closes when the function returns, which hands the bytes to the file before the caller passes
    // the path to the reader.
    QString Write(const QByteArray& AText, const QString& AName = QStringLiteral("Test.ini"))
    {
        const QString path = FDir.path() + u'/' + AName;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(AText);
        return path;
    }

    // The parsed commands stay in FCmds for the checks that follow; the next call replaces them.
    QStringList Parse(const QByteArray& AText)
    {
        FCmds.FromIni(Write(AText));
        return FCmds.FLog;
    }

    QTemporaryDir FDir;
    TRigCommands FCmds;
};

TBytes HexBytes(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

using RigCmdsCases::kGoodFile;

} // namespace

TEST_F(RigCmdsReader, GoodFileParsesWithEmptyLog)
{
    EXPECT_EQ(Parse(kGoodFile), QStringList());
    // The type name is the file name without its extension, here from the default Test.ini.
    EXPECT_EQ(FCmds.RigType, QStringLiteral("Test"));

    ASSERT_EQ(FCmds.InitCmd.size(), 2u);
    EXPECT_EQ(FCmds.InitCmd[0].Code, QByteArray("AI0;"));
    // The file spells this section [init2] and its entry "command", so names must match in any
    // case.
    EXPECT_EQ(FCmds.InitCmd[1].Code, HexBytes("FEFE94E003FD"));
    EXPECT_EQ(FCmds.InitCmd[1].ReplyLength, 16);

    const TRigCommand& fa = FCmds.WriteCmd[pmFreqA];
    EXPECT_EQ(fa.Code, QByteArray("FA...........;"));
    // Two letters, eleven dots and the semicolon. The dots stay in the code as room for the value,
    // which fills bytes 2 to 12.
    EXPECT_EQ(fa.Code.size(), 14);
    EXPECT_EQ(fa.Value.Start, 2);
    EXPECT_EQ(fa.Value.Len, 11);
    EXPECT_EQ(fa.Value.Format, vfText);
    EXPECT_FLOAT_EQ(fa.Value.Mult, 1.0f);
    // A write section names its parameter in its header, so the value itself carries none.
    EXPECT_EQ(fa.Value.Param, pmNone);
    EXPECT_EQ(FCmds.WriteCmd[pmSplitOn].Code, QByteArray("FT1;"));
    EXPECT_EQ(FCmds.WriteCmd[pmSplitOn].Value.Format, vfNone);
    // The [pmFreq] section holds just a comment, which leaves the parameter without a command and
    // logs nothing.
    EXPECT_TRUE(FCmds.WriteCmd[pmFreq].Code.isEmpty());

    ASSERT_EQ(FCmds.StatusCmd.size(), 2u);
    const TRigCommand& st = FCmds.StatusCmd[0];
    EXPECT_EQ(st.ReplyLength, 38);
    ASSERT_EQ(st.Values.size(), 2u); // the second Value1 is a repeat and loses
    EXPECT_EQ(st.Values[0].Param, pmFreq);
    EXPECT_EQ(st.Values[1].Param, pmRitOffset);
    EXPECT_FLOAT_EQ(st.Values[1].Mult, 0.5f);
    EXPECT_FLOAT_EQ(st.Values[1].Add, -1.25f);
    ASSERT_EQ(st.Flags.size(), 3u);
    EXPECT_EQ(st.Flags[0].Param, pmRx);
    EXPECT_EQ(st.Flags[0].Mask.size(), 38);
    // Flag1 has 28 dots before its 0, so byte 28 must equal the character 0, while a dot gives
    // mask 00 and leaves its byte free.
    EXPECT_EQ(quint8(st.Flags[0].Mask[28]), 0xFF);
    EXPECT_EQ(st.Flags[0].Flags[28], '0');
    EXPECT_EQ(quint8(st.Flags[0].Mask[27]), 0x00);
    EXPECT_EQ(st.Flags[0].Flags[27], '\0');
    EXPECT_EQ(st.Flags[2].Param, pmVfoA);
    // the Validate pattern: IF and ";" must match, the rest is free
    EXPECT_EQ(st.Validation.Mask.left(3), HexBytes("FFFF00"));
    EXPECT_EQ(st.Validation.Flags.left(3), HexBytes("494600"));
    EXPECT_EQ(quint8(st.Validation.Mask[37]), 0xFF);

    // pmPitch is absent because it stood in the repeated Value1 that was dropped.
    EXPECT_EQ(FCmds.ReadableParams, TRigParamSet({pmFreq, pmFreqB, pmRitOffset, pmRx, pmTx, pmVfoA}));
    EXPECT_EQ(FCmds.WriteableParams, TRigParamSet({pmFreqA, pmSplitOn}));
    EXPECT_EQ(TRigCommands::ParamListToStr(FCmds.WriteableParams), QStringLiteral("pmFreqA,pmSplitOn"));
}

// A definition saved with a byte-order mark or with lone CR line ends reads as the
// plain one: the first section (the init commands) is not lost.
TEST_F(RigCmdsReader, ByteOrderMarkAndLoneCrLineEndsReadAsThePlainFile)
{
    // Cuts the leading comment so that the mark sits directly before [INIT]. With the comment in
    // front, a reader that kept the mark would spoil just that comment line and the test would
    // still pass.
    const QByteArray plain = kGoodFile.mid(kGoodFile.indexOf("[INIT]"));
    QByteArray cr = plain;
    cr.replace("\r\n", "\r");
    for (const QByteArray& text : {QByteArray("\xEF\xBB\xBF") + plain, cr}) {
        EXPECT_EQ(Parse(text), QStringList());
        ASSERT_EQ(FCmds.InitCmd.size(), 2u);
        EXPECT_EQ(FCmds.InitCmd[0].Code, QByteArray("AI0;"));
        EXPECT_EQ(FCmds.StatusCmd.size(), 2u);
        EXPECT_EQ(FCmds.WriteCmd[pmSplitOn].Code, QByteArray("FT1;"));
    }
}

TEST_F(RigCmdsReader, ByteStringsAndMasks)
{
    EXPECT_EQ(Parse("[INIT]\nCommand=FE.FE.94.E0.03.FD\n[INIT2]\nCommand= FEFE94E003FD \n"
                    "[INIT3]\nCommand=(AB)\nValidate=FEFE0000E0\n"
                    "[INIT4]\nCommand=(x)\nValidate=FF.0F|12.03\n"),
              QStringList());
    ASSERT_EQ(FCmds.InitCmd.size(), 4u);
    EXPECT_EQ(FCmds.InitCmd[0].Code, HexBytes("FEFE94E003FD"));
    EXPECT_EQ(FCmds.InitCmd[1].Code, HexBytes("FEFE94E003FD"));
    // Without a separate mask the pattern supplies both parts: nonzero bytes must match and 00
    // bytes are free. In this hex form a zero byte therefore cannot be demanded; that takes a
    // written mask.
    EXPECT_EQ(FCmds.InitCmd[2].Validation.Mask, HexBytes("FFFF0000FF"));
    EXPECT_EQ(FCmds.InitCmd[2].Validation.Flags, HexBytes("FEFE0000E0"));
    // mask and flags written out are taken as they are
    EXPECT_EQ(FCmds.InitCmd[3].Validation.Mask, HexBytes("FF0F"));
    EXPECT_EQ(FCmds.InitCmd[3].Validation.Flags, HexBytes("1203"));

    // high Latin-1 characters in the text form become their bytes
    EXPECT_EQ(Parse("[INIT]\nCommand=(\xE9\xFF)\n"), QStringList());
    EXPECT_EQ(FCmds.InitCmd[0].Code, HexBytes("E9FF"));
}

TEST_F(RigCmdsReader, ReplyLengthForms)
{
    // Text that is no number counts as 0 without a log line, unlike the -1 and 4097 of the faulty
    // files. Both $1A and 0x10 are hex: 1 * 16 + 10 = 26, and 16.
    EXPECT_EQ(Parse("[INIT]\nCommand=(A;)\nReplyLength=abc\n[INIT2]\nCommand=(A;)\nReplyLength=$1A\n"
                    "[INIT3]\nCommand=(A;)\nReplyLength=0x10\n[INIT4]\nCommand=(A;)\nReplyLength=7\n"),
              QStringList());
    ASSERT_EQ(FCmds.InitCmd.size(), 4u);
    EXPECT_EQ(FCmds.InitCmd[0].ReplyLength, 0);
    EXPECT_EQ(FCmds.InitCmd[1].ReplyLength, 26);
    EXPECT_EQ(FCmds.InitCmd[2].ReplyLength, 16);
    EXPECT_EQ(FCmds.InitCmd[3].ReplyLength, 7);
}

// Each faulty file gives exactly these lines, and its faulty section adds nothing.
TEST_F(RigCmdsReader, FaultyFilesGiveTheirLogLines)
{
    for (const auto& c : RigCmdsCases::FaultyFiles()) {
        // An expectation, not an assertion, keeps the loop going after a failure, and the text in
        // the message tells which case it was.
        EXPECT_EQ(Parse(c.Text), c.Lines) << c.Text.toStdString();
        EXPECT_TRUE(FCmds.InitCmd.empty()) << c.Text.toStdString();
        EXPECT_TRUE(FCmds.StatusCmd.empty()) << c.Text.toStdString();
        EXPECT_TRUE(FCmds.WriteableParams.IsEmpty()) << c.Text.toStdString();
        EXPECT_TRUE(FCmds.ReadableParams.IsEmpty()) << c.Text.toStdString();
    }
}

TEST_F(RigCmdsReader, FailedSectionDropsOnlyItselfAndParsingRestarts)
{
    const QByteArray text =
        "[INIT]\nCommand=(A;)\n[INIT2]\nCommand=XY\n[pmFreqA]\nCommand=(FA..;)\nValue=2|2|vfText|1|0\n"
        "[pmFreqB]\nCommand=(FB..;)\nValue=2|2|vfText|1|0|pmFreq\n"
        "[STATUS]\nCommand=(IF;)\nReplyEnd=(;)\nValue1=2|2|vfText|1|0|pmFreqA\n";
    // XY in INIT2 gives two lines, the bad byte string and the missing code; the parameter name in
    // the value of pmFreqB gives the third.
    EXPECT_EQ(Parse(text).size(), 3);
    EXPECT_EQ(FCmds.InitCmd.size(), 1u);
    EXPECT_EQ(FCmds.WriteableParams, TRigParamSet({pmFreqA}));
    EXPECT_EQ(FCmds.ReadableParams, TRigParamSet({pmFreqA}));

    // a second parse starts from empty
    EXPECT_EQ(Parse("[INIT]\nCommand=(B;)\n"), QStringList());
    EXPECT_EQ(FCmds.InitCmd.size(), 1u);
    EXPECT_TRUE(FCmds.WriteableParams.IsEmpty());
    EXPECT_TRUE(FCmds.WriteCmd[pmFreqA].Code.isEmpty());
}

TEST_F(RigCmdsReader, IniRules)
{
    TIniFile ini;
    // The first of two equal keys wins, and a second section of the same name is ignored whole, so
    // Late is not found. The entry ahead of the first section belongs to none and is lost.
    ini.LoadFromBytes("key=before any section\n"
                      "[One]\n"
                      "  Key = first value  \r\n"
                      "KEY=second\n"
                      "; Other=comment\n"
                      "   ;Other=indented comment\n"
                      "remark without equals\n"
                      "=no key\n"
                      "Other=a=b\n"
                      "[ one ]\n"
                      "Late=1\n"
                      "[Two]\r"
                      "Only=\xE9\r");
    EXPECT_EQ(ini.Sections(), QStringList({"One", "Two"}));
    EXPECT_EQ(ini.Keys("ONE"), QStringList({"Key", "Other"}));
    EXPECT_EQ(ini.ReadString("one", "key"), QStringLiteral("first value"));
    EXPECT_EQ(ini.ReadString("One", "Other"), QStringLiteral("a=b"));
    EXPECT_FALSE(ini.ValueExists("One", "Late"));
    EXPECT_EQ(ini.ReadString("Two", "Only"), QString(QChar(0xE9)));
    EXPECT_EQ(ini.ReadString("Two", "Missing", "dflt"), QStringLiteral("dflt"));
}

TEST_F(RigCmdsReader, BadFilesNeverCrash)
{
    // missing file and a folder: no commands, no lines
    FCmds.FromIni(FDir.path() + "/Missing.ini");
    EXPECT_TRUE(FCmds.FLog.isEmpty());
    EXPECT_EQ(FCmds.RigType, QStringLiteral("Missing"));
    ASSERT_TRUE(QDir(FDir.path()).mkdir("Folder.ini"));
    FCmds.FromIni(FDir.path() + "/Folder.ini");
    EXPECT_TRUE(FCmds.FLog.isEmpty());
    EXPECT_TRUE(FCmds.InitCmd.empty());

    // a FIFO would block a reader that opened it
    ASSERT_EQ(mkfifo(QFile::encodeName(FDir.path() + "/Fifo.ini").constData(), 0600), 0);
    FCmds.FromIni(FDir.path() + "/Fifo.ini");
    EXPECT_TRUE(FCmds.FLog.isEmpty());

    // binary garbage, NULs included
    QByteArray junk(64 * 1024, '\0');
    QRandomGenerator rng(20261215);
    for (auto& b : junk)
        b = char(rng.bounded(256));
    // Taking the array with its size less one keeps the embedded NULs and drops the closing one; a
    // QByteArray made from a plain C string would end at the first NUL. [STATUS] has neither
    // ReplyLength nor ReplyEnd, so it yields no command.
    static const char kHead[] = "[STATUS]\nCommand=(\0\x01\x02)\nFlag1=(\0.)|pmRx\n[pm\0Freq]\nCommand=00\n";
    junk.prepend(QByteArray(kHead, sizeof(kHead) - 1));
    FCmds.FromIni(Write(junk));
    EXPECT_TRUE(FCmds.StatusCmd.empty());

    // an over-long line is read whole
    QByteArray longHex = "[INIT]\nCommand=" + QByteArray(400000, 'A') + "\n";
    // Two digits make a byte, so 400000 digits give 200000 bytes. The odd 300001 digits below
    // leave half a byte over, and the command is refused with two lines.
    EXPECT_EQ(Parse(longHex), QStringList());
    ASSERT_EQ(FCmds.InitCmd.size(), 1u);
    EXPECT_EQ(FCmds.InitCmd[0].Code.size(), 200000);
    QByteArray longBad = "[INIT]\nCommand=" + QByteArray(300001, 'A') + "\n";
    const QStringList log = Parse(longBad);
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("[INIT].Command:  invalid byte string in \"AAAA"));

    // a file beyond the size limit is not read at all
    QByteArray huge = "[Bogus]\nA=1\n" + QByteArray(TIniFile::MaxFileSize, ';');
    EXPECT_EQ(Parse(huge), QStringList());
}

TEST(RigCmdsNames, ParamsFormatsAndMasks)
{
    EXPECT_EQ(TRigCommands::ParamToStr(pmFreqA), QStringLiteral("pmFreqA"));
    EXPECT_EQ(TRigCommands::ParamToStr(pmFM), QStringLiteral("pmFM"));
    EXPECT_EQ(TRigCommands::ParamListToStr({}), QString());
    EXPECT_EQ(TRigCommands::ParamListToStr({pmFM, pmFreq, pmCW_U}), QStringLiteral("pmFreq,pmCW_U,pmFM"));
    EXPECT_EQ(StrToParam("PMSSB_u"), pmSSB_U);
    EXPECT_EQ(StrToParam("pmNone"), pmNone);
    // Parameter names match in any case but are not trimmed, while StrToInt32 below accepts blanks
    // around a number.
    EXPECT_EQ(StrToParam(" pmFreq"), std::nullopt);
    EXPECT_EQ(StrToValueFormat("vfdpicom"), vfDPIcom);
    EXPECT_EQ(StrToValueFormat("vfBcd"), std::nullopt);
    for (int i = 0; i < ValueFormatCount; ++i)
        EXPECT_EQ(StrToValueFormat(ValueFormatToStr(TValueFormat(i))), TValueFormat(i));
    for (int i = 0; i < RigParamCount; ++i) {
        EXPECT_EQ(StrToParam(TRigCommands::ParamToStr(TRigParam(i))), TRigParam(i));
        EXPECT_EQ(MaskToParam(ParamToMask(TRigParam(i))), TRigParam(i));
    }
    EXPECT_EQ(ParamToMask(pmFM), 1u << 30);
    // A mask with no bit, with two bits or with a bit past the last parameter does not name one
    // parameter, so it maps to pmNone.
    EXPECT_EQ(MaskToParam(0), pmNone);
    EXPECT_EQ(MaskToParam(ParamToMask(pmRx) | ParamToMask(pmTx)), pmNone);
    EXPECT_EQ(MaskToParam(1u << 31), pmNone);
    // pmFreq has bit 1 and pmFM bit 30; bit 31 belongs to no parameter and is dropped by FromInt.
    EXPECT_EQ(ParamSetToInt({pmFreq, pmFM}), (1u << 1) | (1u << 30));
    EXPECT_EQ(TRigParamSet::FromInt(0xFFFFFFFFu).ToInt(), 0x7FFFFFFFu);

    EXPECT_EQ(StrToInt32("$7FFFFFFF"), INT32_MAX);
    EXPECT_EQ(StrToInt32("-2147483648"), INT32_MIN);
    EXPECT_EQ(StrToInt32("2147483648"), std::nullopt);
    // Hex is read as a magnitude, not as a bit pattern: $FFFFFFFF is 4294967295 and out of range
    // rather than -1, while -$80000000 just fits.
    EXPECT_EQ(StrToInt32("$FFFFFFFF"), std::nullopt);
    EXPECT_EQ(StrToInt32("-$80000000"), INT32_MIN);
    EXPECT_EQ(StrToInt32("0X1a"), 26);
    EXPECT_EQ(StrToInt32("0x"), std::nullopt);
    EXPECT_EQ(StrToInt32(" 12 "), 12);
    EXPECT_EQ(StrToInt32("1 2"), std::nullopt);
}

// Every definition we ship must load without a single log line, and each must
// poll something and set a frequency.
TEST(BundledRigs, EveryDefinitionParsesWithEmptyLog)
{
    const QString dir = SourceDir() + QStringLiteral("/resources/rigs");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    // An empty listing would let the loop below pass without checking a single file.
    ASSERT_FALSE(files.isEmpty()) << dir.toStdString();
    for (const QString& name : files) {
        TRigCommands cmds;
        cmds.FromIni(dir + u'/' + name);
        EXPECT_EQ(cmds.FLog, QStringList()) << name.toStdString();
        EXPECT_EQ(cmds.RigType + QStringLiteral(".ini"), name);
        EXPECT_FALSE(cmds.StatusCmd.empty()) << name.toStdString();
        EXPECT_TRUE(cmds.WriteableParams.Contains(pmFreq) || cmds.WriteableParams.Contains(pmFreqA))
            << name.toStdString();
        EXPECT_TRUE(cmds.ReadableParams.Contains(pmFreq) || cmds.ReadableParams.Contains(pmFreqA))
            << name.toStdString();
        // One of the two modes is enough; the intersection is empty when neither can be set.
        EXPECT_TRUE((cmds.WriteableParams & TRigParamSet({pmSSB_U, pmCW_U})).ToInt() != 0) << name.toStdString();
    }
}

// A frequency written through a definition's scaling and read back through its
// status scaling is the frequency again, on every 10 Hz step up to 70 cm (a 32-bit
// multiplier such as 0.1 is not exact and must not move UHF writes to the next step).
TEST(BundledRigs, FrequencyScalingRoundTrips)
{
    const QString dir = SourceDir() + QStringLiteral("/resources/rigs");
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty()) << dir.toStdString();
    // In Hz and all multiples of 10, so a definition that sends 10 Hz steps loses nothing.
    // 145'999'990 and 439'999'990 lie one step below a round MHz, where an error of one step
    // carries into the higher digits.
    const std::int64_t freqs[] = {0,           1'810'000,   14'074'000,  50'313'010,
                                  145'999'990, 432'100'000, 439'999'990, 470'000'000};
    for (const QString& name : files) {
        TRigCommands cmds;
        cmds.FromIni(dir + u'/' + name);
        // Points into cmds, so it is valid for this pass of the loop. The first frequency value
        // found supplies the read scaling for all the write parameters tested below.
        const TParamValue* read = nullptr;
        for (const TRigCommand& st : cmds.StatusCmd)
            for (const TParamValue& v : st.Values)
                if (!read && (v.Param == pmFreq || v.Param == pmFreqA || v.Param == pmFreqB))
                    read = &v;
        ASSERT_NE(read, nullptr) << name.toStdString();
        for (const TRigParam p : {pmFreq, pmFreqA, pmFreqB}) {
            const TParamValue& w = cmds.WriteCmd[p].Value;
            if (cmds.WriteCmd[p].Code.isEmpty() || w.Format == vfNone)
                continue;
            for (const std::int64_t f : freqs) {
                // The 32-bit float nearest to 0.1 is about 0.1000000015, so 470'000'000 times it
                // is about 47'000'000.7. Plain rounding would send 47'000'001, which a read
                // multiplier of 10 turns into 470'000'010, one step too high.
                const std::int64_t sent = RigObj::ScaleValue(f, w.Mult, w.Add);
                EXPECT_EQ(RigObj::ScaleValue(sent, read->Mult, read->Add), f)
                    << name.toStdString() << " " << TRigCommands::ParamToStr(p).toStdString() << " " << f;
            }
        }
    }
}
