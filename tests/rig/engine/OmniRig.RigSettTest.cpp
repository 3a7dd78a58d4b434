// Slot settings in the engine settings file: how each key is read and written, the
// summary text, what a round trip keeps, and how settings reach a rig.
#include "OmniRig.MemIniFile.h"
#include "OmniRig.RigObj.h"
#include "OmniRig.RigSett.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace OmniRig;

namespace {

// Parses the text from memory, so the parsing tests need no settings file on disk. The text stops
// at its first zero byte, as QByteArray measures a C string.
TMemIniFile Ini(const char* AText)
{
    TMemIniFile ini;
    ini.LoadFromBytes(QByteArray(AText));
    return ini;
}

// Lays the [RIG1] section of AText over fresh settings and hands back a copy of the result. The
// port is set before FromIni because an absent Port key leaves the object's own value in place.
TRigSettings::TData Read(const char* AText, int ACurrentPort = 0)
{
    const TMemIniFile ini = Ini(AText);
    TRigSettings s;
    s.SetPort(ACurrentPort);
    s.FromIni(&ini, QStringLiteral("RIG1"));
    return s.Data();
}

} // namespace

TEST(MemIniFile, IntegerRuleDecimalHexAndGarbageAsAbsent)
{
    // The fallback 77 is none of the valid values here, so a result of 77 means the text counted
    // as absent. That covers a bare "0x", trailing letters and 99999999999, which does not fit in
    // 32 bits. "$FFFFFFFF" does fit as a bit pattern and reads as -1.
    struct TCase
    {
        const char* Text;
        std::int32_t Expected;
    } cases[] = {{"12", 12}, {" -3 ", -3},  {"0x10", 16}, {"$1F", 31},         {"$FFFFFFFF", -1}, {"abc", 77},
                 {"", 77},   {"12abc", 77}, {"0x", 77},   {"99999999999", 77}, {"+5", 5},         {"0X1a", 26}};
    for (const TCase& c : cases) {
        TMemIniFile ini = Ini((QByteArray("[S]\nK=") + c.Text + "\n").constData());
        // The file says [S] and K but the lookup uses s and k, so each case also depends on names
        // matching without regard to case.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("k"), 77), c.Expected) << c.Text;
    }
}

TEST(MemIniFile, FirstKeyAndFirstSectionWinCommentsAreNoEntries)
{
    // [a] repeats [A] under the case-blind match, so the whole second section is ignored: even z,
    // which the first one lacks, cannot be found. The line without an equals sign yields no key.
    TMemIniFile ini = Ini("; head\n[A]\nk = one \nK=two\n;x=3\nremark line\n[a]\nk=three\nz=4\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("K")), QStringLiteral("one"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral(";x")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("z")));
    EXPECT_EQ(ini.Keys(QStringLiteral("A")), QStringList{QStringLiteral("k")});
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("none"), QStringLiteral("b"), true));
}

TEST(MemIniFile, WritesKeepEveryUntouchedLineByteForByte)
{
    const QByteArray text = "; kept comment\r\n[Other]\r\nKey = Value with  blanks\r\nstray remark\r\n\r\n"
                            "[RIG1]\r\nRigType=X\r\nOld=1\r\n\r\n[Debug]\r\nLog=1\r\n";
    TMemIniFile ini;
    ini.LoadFromBytes(text);
    // Erasing takes the heading, its keys and the blank line after them. The next write to RIG1
    // therefore starts a new section at the end of the file, which is why it comes out after
    // [Debug].
    ini.EraseSection(QStringLiteral("rig1"));
    ini.WriteString(QStringLiteral("RIG1"), QStringLiteral("RigType"), QStringLiteral("Y"));
    // A new key goes after the last non-blank line of its section, here the stray remark, so the
    // blank line still separates it from the next heading. It takes the CRLF ending of the text
    // around it.
    ini.WriteString(QStringLiteral("Other"), QStringLiteral("Added"), QStringLiteral("2"));
    const QByteArray out = ini.ToBytes();
    EXPECT_EQ(out, QByteArray("; kept comment\r\n[Other]\r\nKey = Value with  blanks\r\nstray remark\r\nAdded=2\r\n\r\n"
                              "[Debug]\r\nLog=1\r\n\r\n[RIG1]\r\nRigType=Y\r\n"));
    // Replacing a value keeps its place.
    ini.WriteString(QStringLiteral("other"), QStringLiteral("KEY"), QStringLiteral("new"));
    // The replaced line is rewritten with the caller's spelling and no padding, so "Key = ..."
    // becomes "KEY=new".
    EXPECT_TRUE(ini.ToBytes().startsWith("; kept comment\r\n[Other]\r\nKEY=new\r\nstray remark\r\n"));
}

TEST(MemIniFile, ByteOrderMarkHidesNoSectionAndIsKept)
{
    // The three mark bytes stand directly before the bracket. Unless the parser steps over them,
    // the first line is no heading and RIG1 is lost.
    TMemIniFile ini = Ini("\xEF\xBB\xBF[RIG1]\r\nRigType=K3\r\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("RIG1"), QStringLiteral("RigType")), QStringLiteral("K3"));
    ini.WriteInteger(QStringLiteral("RIG1"), QStringLiteral("Port"), 2);
    EXPECT_EQ(ini.ToBytes(), QByteArray("\xEF\xBB\xBF[RIG1]\r\nRigType=K3\r\nPort=2\r\n"));
}

TEST(RigSettings, ReadsEachKeyByItsRule)
{
    // BaudRate 0 to 14 is a table index, so 6 gives 9600; other numbers are rates with a floor of
    // 110, so 15 becomes 110. DataBits 0 to 3 is an index to 5 to 8, so 3 gives 8; other numbers
    // are bit counts held within 5 to 8, so 4 becomes 5. A negative port is kept as read, though
    // SetPort turns one into 0.
    struct TCase
    {
        const char* Section;
        // A member pointer lets one table check different integer fields through the same loop.
        std::int32_t TRigSettings::TData::*Field;
        std::int32_t Expected;
    } cases[] = {
        {"BaudRate=6", &TRigSettings::TData::BaudRate, 9600},
        {"BaudRate=14", &TRigSettings::TData::BaudRate, 256000},
        {"BaudRate=0", &TRigSettings::TData::BaudRate, 110},
        {"BaudRate=-3", &TRigSettings::TData::BaudRate, 110},
        {"BaudRate=15", &TRigSettings::TData::BaudRate, 110},
        {"BaudRate=4800", &TRigSettings::TData::BaudRate, 4800},
        {"BaudRate=250000", &TRigSettings::TData::BaudRate, 250000},
        {"BaudRate=fast", &TRigSettings::TData::BaudRate, 9600},
        {"DataBits=3", &TRigSettings::TData::DataBits, 8},
        {"DataBits=0", &TRigSettings::TData::DataBits, 5},
        {"DataBits=7", &TRigSettings::TData::DataBits, 7},
        {"DataBits=12", &TRigSettings::TData::DataBits, 8},
        {"DataBits=4", &TRigSettings::TData::DataBits, 5},
        {"PollMs=10", &TRigSettings::TData::PollMs, 50},
        {"PollMs=0x100", &TRigSettings::TData::PollMs, 256},
        {"TimeoutMs=100000", &TRigSettings::TData::TimeoutMs, 60000},
        {"Port=-4", &TRigSettings::TData::Port, -4},
        {"Port=$A", &TRigSettings::TData::Port, 10},
    };
    for (const TCase& c : cases) {
        const QByteArray text = QByteArray("[RIG1]\n") + c.Section + "\n";
        EXPECT_EQ(Read(text.constData()).*c.Field, c.Expected) << c.Section;
    }
    // Enumeration numbers outside their range move to the nearest end: 9 to the last parity, -1 to
    // the first stop-bit setting.
    EXPECT_EQ(Read("[RIG1]\nParity=9\nStopBits=-1\n").Parity, ptSpace);
    EXPECT_EQ(Read("[RIG1]\nParity=9\nStopBits=-1\n").StopBits, sbOne);
    EXPECT_EQ(Read("[RIG1]\nRtsMode=7\nDtrMode=0\n").RtsMode, fcHandShake);
    EXPECT_EQ(Read("[RIG1]\nRigType=  IC-7300 \nCustomPortName= /dev/ttyUSB0 \n").RigType, QStringLiteral("IC-7300"));
    EXPECT_EQ(Read("[RIG1]\nCustomPortName= /dev/ttyUSB0 \n").CustomPortName, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(Read("[RIG1]\nRigType=   \n").RigType, QStringLiteral("NONE"));
}

TEST(RigSettings, MissingSectionGivesDefaultsButKeepsPortAndLineModes)
{
    TRigSettings s;
    s.SetPort(3);
    s.SetRtsMode(fcLow);
    s.SetDtrMode(fcHandShake);
    s.SetBaudRate(115200);
    s.SetCustomPortName(QStringLiteral("/dev/x"));
    const TMemIniFile ini = Ini("[RIG2]\nRigType=A\n");
    s.FromIni(&ini, QStringLiteral("RIG1"));
    // Baud rate and custom port name were changed above but are expected at their defaults, which
    // shows that a missing section still resets those fields.
    TRigSettings::TData expected;
    expected.Port = 3;
    expected.RtsMode = fcLow;
    expected.DtrMode = fcHandShake;
    EXPECT_EQ(s.Data(), expected);
    s.FromIni(nullptr, QStringLiteral("RIG1")); // no reader: nothing
    EXPECT_EQ(s.Data(), expected);
}

TEST(RigSettings, AbsentLineModeKeysNeverRaiseTheLines)
{
    // The rig service starts both slots low, then reads a file that names no line mode.
    TRigSettings s;
    // The defaults are high for both lines, as the text summary shows, so falling back to them for
    // an absent key would raise lines the owner had set low.
    s.SetRtsMode(fcLow);
    s.SetDtrMode(fcLow);
    const TMemIniFile ini = Ini("[RIG1]\nRigType=FT-991\nPort=0\nCustomPortName=/dev/ttyUSB0\nBaudRate=8\n");
    s.FromIni(&ini, QStringLiteral("RIG1"));
    EXPECT_EQ(s.RtsMode(), fcLow);
    EXPECT_EQ(s.DtrMode(), fcLow);
    // 8 is an index into the baud table, not a rate.
    EXPECT_EQ(s.BaudRate(), 19200);
}

TEST(RigSettings, ToIniWritesTableOrderAndErasesTheSection)
{
    TMemIniFile ini = Ini("[RIG1]\nStale=1\nCustomPortName=/dev/old\n[General]\nSetBothModes=1\n");
    TRigSettings s;
    s.SetRigType(QStringLiteral("K3"));
    s.SetPort(2);
    s.SetBaudRate(250000);
    s.SetDataBits(7);
    s.SetParity(ptEven);
    s.SetStopBits(sbTwo);
    s.SetRtsMode(fcLow);
    s.SetDtrMode(fcHandShake);
    s.SetPollMs(300);
    s.SetTimeoutMs(1000);
    s.ToIni(&ini, QStringLiteral("RIG1"));
    // The old custom port name must vanish along with Stale: the new one is empty, and an empty
    // name is not written. 250000 has no table index and is written as a plain rate, while 7 data
    // bits becomes index 2.
    EXPECT_EQ(ini.ToBytes(), QByteArray("[General]\nSetBothModes=1\n\n[RIG1]\nRigType=K3\nPort=2\nBaudRate=250000\n"
                                        "DataBits=2\nParity=2\nStopBits=2\nRtsMode=0\nDtrMode=2\nPollMs=300\n"
                                        "TimeoutMs=1000\n"));
    s.SetBaudRate(9600);
    s.SetCustomPortName(QStringLiteral("tcp://127.0.0.1:4532"));
    s.ToIni(&ini, QStringLiteral("RIG1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("RIG1"), QStringLiteral("BaudRate")), QStringLiteral("6"));
    EXPECT_EQ(ini.Keys(QStringLiteral("RIG1")).at(2), QStringLiteral("CustomPortName"));

    // What is written reads back the same.
    TRigSettings back;
    // Reading into a fresh object matters, since one already holding these values could hide a key
    // that was not written.
    back.FromIni(&ini, QStringLiteral("RIG1"));
    EXPECT_EQ(back.Data(), s.Data());
}

TEST(RigSettings, TextSummary)
{
    TRigSettings s;
    EXPECT_EQ(s.Text(), QStringLiteral("Rig=NONE|Port=COM0|Baud=9600|Data=8|Parity=None|Stop=1|RTS=High|DTR=High|"
                                       "Poll=500|Timeout=4000"));
    // A rig name containing %1 must come out unchanged. If the summary were built with chained
    // QString::arg calls, a later argument would replace it.
    s.SetRigType(QStringLiteral("%1 rig"));
    s.SetCustomPortName(QStringLiteral("/dev/ttyUSB0"));
    s.SetParity(ptMark);
    s.SetStopBits(sbOne_5);
    s.SetRtsMode(fcHandShake);
    s.SetDtrMode(fcLow);
    EXPECT_EQ(s.Text(), QStringLiteral("Rig=%1 rig|Port=/dev/ttyUSB0|Baud=9600|Data=8|Parity=Mark|Stop=1.5|"
                                       "RTS=Handshake|DTR=Low|Poll=500|Timeout=4000"));
}

TEST(RigSettings, SettersNormaliseAndSignalOnlyChanges)
{
    TRigSettings s;
    int changes = 0;
    // The three changes counted below are the baud rate (50 to 110), the poll interval (1 to 50)
    // and the time-out (70000 to 60000). Values are compared after normalising, so data bits 9
    // becomes the existing 8 and signals nothing.
    s.SetOnChange([&](TRigSettings*) { ++changes; });
    s.SetRigType(QStringLiteral("  "));
    s.SetPort(-2);
    s.SetBaudRate(50);
    s.SetDataBits(9);
    s.SetPollMs(1);
    s.SetTimeoutMs(70000);
    EXPECT_EQ(s.RigType(), QStringLiteral("NONE"));
    EXPECT_EQ(s.Port(), 0);
    EXPECT_EQ(s.BaudRate(), 110);
    EXPECT_EQ(s.DataBits(), 8);
    EXPECT_EQ(s.PollMs(), 50);
    EXPECT_EQ(s.TimeoutMs(), 60000);
    EXPECT_EQ(changes, 3); // type and port were already so; data bits 8 too
    TRigSettings other;
    other.SetRigType(QStringLiteral("X"));
    s.Assign(other);
    // Assign alters several fields at once but signals a single change.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(s.Data(), other.Data());
    EXPECT_EQ(TRigSettings::BaudRateToIndex(9600), 6);
    EXPECT_EQ(TRigSettings::BaudRateToIndex(9601), -1);
    // An index outside the table gives 9600 here, whereas 15 in a settings file is taken as a rate
    // and becomes 110.
    EXPECT_EQ(TRigSettings::IndexToBaudRate(15), 9600);
}

TEST(RigSettings, ToRigAppliesAndEnablesOnlyWithDefinitionAndPort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("T.ini"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[STATUS1]\nCommand=(FA;)\nReplyEnd=(;)\nValue1=2|11|vfText|1|0|pmFreqA\n");
    // Closing flushes the buffered text to disk before FromIni opens the same path.
    f.close();
    auto cmds = std::make_shared<TRigCommands>();
    cmds->FromIni(path);
    ASSERT_TRUE(cmds->FLog.isEmpty()) << cmds->FLog.join(u'\n').toStdString();

    TRig rig(1);
    TRigSettings s;
    s.SetBaudRate(4800);
    s.SetDataBits(7);
    s.SetParity(ptOdd);
    s.SetRtsMode(fcLow);
    s.SetDtrMode(fcHandShake);
    s.SetPollMs(250);
    s.SetTimeoutMs(900);
    // The settings and the definition reach the rig even when it cannot be enabled, as the checks
    // below show.
    s.ToRig(&rig, cmds, true); // no port: stays disabled
    EXPECT_FALSE(rig.Enabled());
    EXPECT_EQ(rig.RigCommands(), cmds);
    EXPECT_EQ(rig.ComPort().BaudRate(), 4800);
    EXPECT_EQ(rig.ComPort().DataBits(), 7);
    EXPECT_EQ(rig.ComPort().Parity(), ptOdd);
    EXPECT_EQ(rig.ComPort().DtrMode(), fcHandShake);
    EXPECT_EQ(rig.PollMs(), 250);
    EXPECT_EQ(rig.TimeoutMs(), 900);

    s.ToRig(&rig, nullptr, true); // no definition
    EXPECT_FALSE(rig.Enabled());

    // A simulated port counts as a usable one, so the rig can be enabled although the settings
    // still name no port.
    rig.ComPort().SetSimulated(true);
    s.ToRig(&rig, cmds, false); // not asked to enable
    EXPECT_FALSE(rig.Enabled());
    s.ToRig(&rig, cmds, true);
    EXPECT_TRUE(rig.Enabled());
    EXPECT_TRUE(rig.ComPort().IsOpen());

    TRigSettings back;
    back.FromRig(&rig);
    // The type comes from the definition's file name, T.ini, not from s, whose own rig type is
    // still NONE.
    EXPECT_EQ(back.RigType(), QStringLiteral("T"));
    EXPECT_EQ(back.BaudRate(), 4800);
    EXPECT_EQ(back.TimeoutMs(), 900);
    // Passing false also turns off a rig that is already running.
    s.ToRig(&rig, cmds, false);
    EXPECT_FALSE(rig.Enabled());
}
