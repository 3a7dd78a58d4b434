// The line rules shared by the rig-definition reader and the settings file.
#include "OmniRig.IniFile.h"
#include "OmniRig.IniLines.h"
#include "OmniRig.MemIniFile.h"

#include <gtest/gtest.h>

using namespace OmniRig;

// A closing bracket makes a section: "[no close=1" has none, so it falls to the entry rule and
// splits at its equals sign, while "[no close" has neither and is no entry. The first equals sign
// splits, so "Other=a=b" keeps "a=b" as its value. Blanks around name and value go, blanks inside
// the value stay, and a line with an empty name is no entry.
TEST(IniLines, EachLineIsOneKind)
{
    struct TCase
    {
        const char* Line;
        TIniLineKind Kind;
        const char* Name;
        const char* Value;
    } cases[] = {
        {"", ilBlank, "", ""},
        {" \t ", ilBlank, "", ""},
        {"; Key=comment", ilComment, "", ""},
        {"   ;indented=comment", ilComment, "", ""},
        {"[Section]", ilSection, "Section", ""},
        {"  [ spaced name ]  trailing", ilSection, "spaced name", ""},
        {"[]", ilSection, "", ""},
        {"[no close=1", ilEntry, "[no close", "1"},
        {"[no close", ilOther, "", ""},
        {"Key=Value", ilEntry, "Key", "Value"},
        {"  Key \t=  value with  blanks \t", ilEntry, "Key", "value with  blanks"},
        {"Other=a=b", ilEntry, "Other", "a=b"},
        {"Empty=", ilEntry, "Empty", ""},
        {"=no key", ilOther, "", ""},
        {"remark without equals", ilOther, "", ""},
        {"Only=\xE9", ilEntry, "Only", "\xE9"},
    };
    for (const TCase& c : cases) {
        const TIniLine l = ParseIniLine(QByteArray(c.Line));
        EXPECT_EQ(l.Kind, c.Kind) << c.Line;
        EXPECT_EQ(l.Name, QByteArray(c.Name)) << c.Line;
        EXPECT_EQ(l.Value, QByteArray(c.Value)) << c.Line;
    }
}

TEST(IniLines, TextSplitsAtEveryLineEndAndDropsTheByteOrderMark)
{
    struct TCase
    {
        QByteArray Data;
        std::vector<QByteArray> Lines;
        // Set for the bytes EF BB BF at the very start of the data; after "x" the same bytes stay
        // part of the line.
        bool Bom;
        // Mixed text gives the style of its first line end, so "a\r\n\nb\rc" gives CR LF. Text
        // without a line end gives LF.
        QByteArray LineEnd;
        // True for empty text as well, which has no unfinished last line.
        bool EndsWithLineEnd;
    } cases[] = {
        {"", {}, false, "\n", true},
        {"a\nb\n", {"a", "b"}, false, "\n", true},
        {"a\r\nb", {"a", "b"}, false, "\r\n", false},
        {"a\rb\r", {"a", "b"}, false, "\r", true},
        {"a\r\n\nb\rc", {"a", "", "b", "c"}, false, "\r\n", false},
        {"\xEF\xBB\xBF[S]\r\nK=1\r\n", {"[S]", "K=1"}, true, "\r\n", true},
        {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}, false, "\n", false},
    };
    for (const TCase& c : cases) {
        const TIniText t = SplitIniText(c.Data);
        EXPECT_EQ(t.Lines, c.Lines) << c.Data.toStdString();
        EXPECT_EQ(t.ByteOrderMark, c.Bom) << c.Data.toStdString();
        EXPECT_EQ(t.LineEnd, c.LineEnd) << c.Data.toStdString();
        EXPECT_EQ(t.EndsWithLineEnd, c.EndsWithLineEnd) << c.Data.toStdString();
    }
}

// Both readers see the same sections and entries in the same text.
TEST(IniLines, BothReadersAgree)
{
    // The same two sections with CR LF, lone CR and LF. The last text adds lines that neither
    // reader may take as entries, and it has no final line end.
    const QByteArray texts[] = {
        "\xEF\xBB\xBF[One]\r\nKey=1\r\n[Two]\r\nOther = x \r\n",
        "[One]\rKey=1\r[Two]\rOther=x\r",
        "; head\n[One]\nKey=1\nremark\n=no key\n[Two]\nOther=x",
    };
    for (const QByteArray& text : texts) {
        TIniFile ini;
        ini.LoadFromBytes(text);
        TMemIniFile mem;
        mem.LoadFromBytes(text);
        EXPECT_EQ(ini.Sections(), (QStringList{"One", "Two"})) << text.toStdString();
        EXPECT_EQ(mem.Sections(), (QStringList{"One", "Two"})) << text.toStdString();
        EXPECT_EQ(ini.ReadString("One", "Key"), QStringLiteral("1"));
        EXPECT_EQ(mem.ReadString("One", "Key"), QStringLiteral("1"));
        EXPECT_EQ(ini.ReadString("Two", "Other"), QStringLiteral("x"));
        EXPECT_EQ(mem.ReadString("Two", "Other"), QStringLiteral("x"));
    }
}

TEST(IniLines, SettingsFileKeepsLoneCrLineEndsOnWrite)
{
    TMemIniFile mem;
    mem.LoadFromBytes("[RIG1]\rRigType=K3\r");
    // RIG1 has no Port entry yet, so one is appended, and it must end in the CR found at loading;
    // a fixed LF would leave the file with mixed line ends.
    mem.WriteInteger(QStringLiteral("RIG1"), QStringLiteral("Port"), 2);
    EXPECT_EQ(mem.ToBytes(), QByteArray("[RIG1]\rRigType=K3\rPort=2\r"));
}
