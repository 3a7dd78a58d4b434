/*
 * Checks TAlStringList through its public calls: splitting and joining delimited text, ordered
 * lookup, counts beside the strings, removal, key lookup, wrapping and file loading. ListOf and
 * Split build a fresh list for a case, and ToStringList makes the result one comparable value, so
 * order and duplicates are tested along with the text. Several operations change the sort mode as
 * a side effect, which is why Sorted() is checked after them.
 */
#include "OmniRig.StrList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace OmniRig;

namespace {

QStringList Split(const QString& AText)
{
    TAlStringList l;
    l.SetDelimText(AText);
    return l.ToStringList();
}

// The list is not in sorted mode while it is filled, so order and duplicates stay as given.
TAlStringList ListOf(const QStringList& AItems)
{
    TAlStringList l;
    for (const auto& s : AItems)
        l.Add(s);
    return l;
}

// A failed ASSERT leaves this helper but not the calling test. The destructor closes the file, so
// the data can be read after the call.
void WriteFile(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

} // namespace

TEST(StrList, SplitsDelimitedFields)
{
    struct TCase
    {
        QString Text;
        QStringList Fields;
    };
    // An empty field in front or in the middle counts, but a delimiter at the end opens no further
    // field. Blanks stay, while a tab between two texts separates them like the delimiter.
    const TCase cases[] = {
        {"0|9|vfBcdLU|1|0", {"0", "9", "vfBcdLU", "1", "0"}},
        {"\"a|b\"|c", {"a|b", "c"}},
        {"a||b", {"a", "", "b"}},
        {"a|b|", {"a", "b"}},
        {"|a", {"", "a"}},
        {" a | b ", {" a ", " b "}},
        {"\t\ta|\tb\r\n", {"a", "b"}},
        {"\"say \"\"hi\"\"\"|x", {"say \"hi\"", "x"}},
        {"\"open", {"open"}},
        {"", {}},
        {"a\tb", {"a", "b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.Text), c.Fields) << c.Text.toStdString();
}

TEST(StrList, SplitStopsAtNulAndHonoursOtherDelimiter)
{
    EXPECT_EQ(Split(QStringLiteral("a|b") + QChar(0) + QStringLiteral("|c")), QStringList({"a", "b"}));
    TAlStringList l;
    l.SetDelimiter(u',');
    l.SetDelimText("x,y|z");
    EXPECT_EQ(l.ToStringList(), QStringList({"x", "y|z"}));
    EXPECT_EQ(l.DelimText(), QStringLiteral("x,y|z,"));
}

TEST(StrList, DelimTextReadEndsWithDelimiter)
{
    // The closing delimiter is harmless to a later split: "a||b|" gives the same three fields
    // again.
    EXPECT_EQ(ListOf({"a", "", "b"}).DelimText(), QStringLiteral("a||b|"));
    EXPECT_EQ(TAlStringList().DelimText(), QString());
    EXPECT_EQ(TAlStringList().Delimiter(), QChar(124));
}

TEST(StrList, FindIsOrdinalAndFindIIgnoresCase)
{
    TAlStringList l = ListOf({"b", "B", "a", "C"});
    l.SetSorted(true);
    EXPECT_EQ(l.ToStringList(), QStringList({"B", "C", "a", "b"}));
    qsizetype idx = -1;
    EXPECT_TRUE(l.Find("a", idx));
    EXPECT_EQ(idx, 2);
    // A miss leaves the insertion point in idx: "A" sorts before "B", so 0, and "zz" goes after
    // the four items.
    EXPECT_FALSE(l.Find("A", idx));
    EXPECT_EQ(idx, 0);
    EXPECT_FALSE(l.Find("zz", idx));
    EXPECT_EQ(idx, 4);

    TAlStringList ci = ListOf({"alpha", "Beta", "gamma"});
    EXPECT_TRUE(ci.FindI("BETA", idx));
    EXPECT_EQ(idx, 1);
    EXPECT_FALSE(ci.FindI("Delta", idx));
    EXPECT_EQ(idx, 2);

    // sorted mode keeps order and ignores a string already there
    EXPECT_EQ(l.Add("Ba"), 1);
    // After "Ba" the list is B, Ba, C, a, b, so the existing "a" is reported at 3 and the count
    // stays 5.
    EXPECT_EQ(l.Add("a"), 3);
    EXPECT_EQ(l.Count(), 5);
}

TEST(StrList, CountingOperations)
{
    TAlStringList l;
    l.SetSorted(true);
    l.AddWithCount("FA", 3);
    l.AddWithCount("IF", 1);
    l.AddWithCount("FA", 2);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.GetCountOf("FA"), 5);
    EXPECT_EQ(l.GetCountOf("fa"), 0);
    qsizetype idx = 0;
    ASSERT_TRUE(l.Find("IF", idx));
    l.SetCounts(idx, 5000000000LL);
    EXPECT_EQ(l.Counts(idx), 5000000000LL);

    TAlStringList c = ListOf({"x", "y", "z"});
    c.SetCounts(0, 7);
    c.SetCounts(1, 123);
    c.SetCounts(2, -4);
    c.SetSorted(true);
    c.CountsToStrings(4);
    // The padded texts are no longer in ordinal order ("  -4  z" would sort before " 123  y"), so
    // the sorted mode has to go.
    EXPECT_FALSE(c.Sorted());
    EXPECT_EQ(c.ToStringList(), QStringList({"   7  x", " 123  y", "  -4  z"}));

    TAlStringList f = ListOf({"a", "b"});
    f.SetCounts(0, 1);
    f.SetCounts(1, 3);
    f.FractionsToStrings(2);
    EXPECT_EQ(f.ToStringList(), QStringList({"0.25  a", "0.75  b"}));

    // a fraction on a half rounds to the even last decimal, like every number text
    TAlStringList h = ListOf({"a", "b"});
    // 1 of 8 is 0.125 and 7 of 8 is 0.875, both exact in binary, so these are true halves.
    h.SetCounts(0, 1);
    h.SetCounts(1, 7);
    h.FractionsToStrings(2);
    EXPECT_EQ(h.ToStringList(), QStringList({"0.12  a", "0.88  b"}));

    // The counts add up to zero here, and the share must come out as 0 instead of a division by
    // zero.
    TAlStringList z = ListOf({"a"});
    z.FractionsToStrings(1);
    EXPECT_EQ(z.ToStringList(), QStringList({"0.0  a"}));
}

TEST(StrList, SubtractAndDeleteDupes)
{
    TAlStringList l = ListOf({"d", "a", "c", "b", "a"});
    l.Subtract(ListOf({"a", "c", "q"}));
    EXPECT_TRUE(l.Sorted());
    EXPECT_EQ(l.ToStringList(), QStringList({"b", "d"}));

    TAlStringList d = ListOf({"b", "a", "b", "B", "a"});
    d.DeleteDupes();
    EXPECT_EQ(d.ToStringList(), QStringList({"B", "a", "b"}));
    TAlStringList e;
    e.DeleteDupes();
    EXPECT_TRUE(e.IsEmpty());
}

TEST(StrList, StringOfAndValueOf)
{
    TAlStringList l = ListOf({"Zeta 9", "Port=5", "Port2=7", "Baud  9600 "});
    EXPECT_EQ(l.StringOf("Port"), QStringLiteral("Port=5"));
    EXPECT_EQ(l.ValueOf("Port"), QStringLiteral("5"));
    // The lookup has sorted the list, so an index taken before it may no longer hold.
    EXPECT_TRUE(l.Sorted());
    EXPECT_EQ(l.ValueOf("Baud"), QStringLiteral("9600"));
    EXPECT_EQ(l.StringOf("Zeta"), QStringLiteral("Zeta 9"));
    // The key must match whole and in case: "Por" does not find "Port=5", and a miss gives an
    // empty string.
    EXPECT_EQ(l.StringOf("Por"), QString());
    EXPECT_EQ(l.ValueOf("port"), QString());

    // the blank form wins over the "=" form
    TAlStringList both = ListOf({"Key=1", "Key 2"});
    EXPECT_EQ(both.ValueOf("Key"), QStringLiteral("2"));
}

TEST(StrList, WrapLines)
{
    TAlStringList l = ListOf({"aaa bbb ccc", "short", "abcdefghij"});
    // A blank used as a break is dropped; a word without one is cut at the limit, so ten letters
    // give two lines of five.
    l.WrapLines(5);
    EXPECT_EQ(l.ToStringList(), QStringList({"aaa", "bbb", "ccc", "short", "abcde", "fghij"}));

    // a blank at position MaxL+1 is still a break point; one at position 1 is not
    TAlStringList m = ListOf({"abc def", " abcdef"});
    m.WrapLines(3);
    EXPECT_EQ(m.ToStringList(), QStringList({"abc", "def", " ab", "cde", "f"}));

    TAlStringList z = ListOf({"abc"});
    z.WrapLines(0);
    EXPECT_EQ(z.ToStringList(), QStringList({"abc"}));
}

TEST(StrList, FilesAndFileLists)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    WriteFile(dir + "/b.ini", "x");
    WriteFile(dir + "/A.INI", "x");
    WriteFile(dir + "/c.txt", "x");
    ASSERT_TRUE(QDir(dir).mkdir("d.ini"));
    // The folder and the pipe match the mask by name but must not be listed, as they are not
    // regular files.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/e.ini").constData(), 0600), 0);

    TAlStringList files;
    files.Add("stale");
    files.LoadFileList(dir + "/*.ini");
    files.Sort();
    EXPECT_EQ(files.ToStringList(), QStringList({"A.INI", "b.ini"}));

    files.LoadFileList(dir + "/*.none");
    EXPECT_TRUE(files.IsEmpty());
    files.LoadFileList(dir + "/missing/*.ini");
    EXPECT_TRUE(files.IsEmpty());

    WriteFile(dir + "/list.txt", "z\r\ny\nx\r\n");
    TAlStringList loaded = TAlStringList::CreateTryLoad(dir + "/list.txt", true);
    EXPECT_TRUE(loaded.Sorted());
    EXPECT_EQ(loaded.ToStringList(), QStringList({"x", "y", "z"}));
    TAlStringList absent = TAlStringList::CreateTryLoad(dir + "/nothing.txt", false);
    EXPECT_TRUE(absent.IsEmpty());
    EXPECT_FALSE(absent.Sorted());
}
