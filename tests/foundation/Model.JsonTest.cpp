// The JSON reader: numbers keep their text, members keep their order, strict
// syntax, and hostile nesting is refused without deep recursion.
#include "Support.QtPrinters.h"
#include "Model.Json.h"
#include "Model.JsonWriter.h"

#include <gtest/gtest.h>

using Model::Json::Parse;
using Model::Json::TJsonKind;
using Model::Json::TJsonValue;

TEST(JsonReader, NumbersKeepTheirTextAndMembersTheirOrder)
{
    // The raw literal leaves the backslashes in place, so the escapes are decoded by the reader
    // and not by the C++ compiler. The name "b" appears twice on purpose.
    const std::optional<TJsonValue> doc = Parse(
        uR"( {"b":5.9e1,"a":12345678901234567890123,"s":"x\u00e9\ud83d\udcfb\n\"\\\/","t":true,"f":false,"n":null,
              "arr":[1,-0.5E+3,{}],"b":"second"} )");
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->IsObject());
    const auto& m = doc->Members();
    // Both members named "b" are kept, at positions 0 and 7.
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0].first, QStringLiteral("b"));
    EXPECT_EQ(m[1].first, QStringLiteral("a"));
    EXPECT_EQ(m[7].first, QStringLiteral("b"));
    // With a repeated name Find() returns the first one, so "second" can only be reached through
    // Members().
    EXPECT_EQ(doc->Find(u"b")->Text(), QStringLiteral("5.9e1"));
    EXPECT_EQ(doc->Find(u"a")->Text(), QStringLiteral("12345678901234567890123"));
    EXPECT_EQ(doc->Find(u"s")->Text(), QString::fromUtf8("x\xC3\xA9\xF0\x9F\x93\xBB\n\"\\/"));
    EXPECT_EQ(doc->Find(u"t")->Text(), QStringLiteral("true"));
    EXPECT_EQ(doc->Find(u"f")->Text(), QStringLiteral("false"));
    EXPECT_TRUE(doc->Find(u"n")->IsNull());
    // Null, like the array below, has no text of its own and reads as an empty string.
    EXPECT_EQ(doc->Find(u"n")->Text(), QString());
    EXPECT_EQ(doc->Find(u"B"), nullptr);
    const TJsonValue& arr = *doc->Find(u"arr");
    ASSERT_EQ(arr.Items().size(), 3u);
    EXPECT_EQ(arr.Items()[1].Text(), QStringLiteral("-0.5E+3"));
    EXPECT_DOUBLE_EQ(*arr.Items()[1].AsDouble(), -500);
    EXPECT_EQ(arr.Items()[2].Kind(), TJsonKind::Object);
    EXPECT_EQ(arr.Text(), QString());
    EXPECT_EQ(*doc->Find(u"b")->AsDouble(), 59);
    // 23 digits do not fit into 64 bits, so there is no integer value, although the text above is
    // complete.
    EXPECT_FALSE(doc->Find(u"a")->AsInt64());
}

// Arrays of like objects share their member names; nested objects and arrays at
// every depth keep their own members and items.
TEST(JsonReader, LikeObjectsAndNestingKeepTheirOwnMembers)
{
    const std::optional<TJsonValue> doc =
        Parse(uR"([{"k":[{"k":1},{"k":2,"j":[]}],"x":{"k":"y","z":[3,[4,5],{}]}},{"k1":"e","k":"f"},[],{}])");
    ASSERT_TRUE(doc);
    const auto& top = doc->Items();
    ASSERT_EQ(top.size(), 4u);
    const TJsonValue& first = top[0];
    ASSERT_EQ(first.Members().size(), 2u);
    const auto& inner = first.Find(QLatin1String("k"))->Items();
    ASSERT_EQ(inner.size(), 2u);
    // Equal names in neighbouring and nested objects must not mix: "k" is an array outside, 1 and
    // 2 in the inner objects, and "y" inside "x".
    EXPECT_EQ(inner[0].Members().size(), 1u);
    EXPECT_EQ(inner[0].Find(u"k")->Text(), QStringLiteral("1"));
    ASSERT_EQ(inner[1].Members().size(), 2u);
    EXPECT_EQ(inner[1].Find(QLatin1String("k"))->Text(), QStringLiteral("2"));
    EXPECT_TRUE(inner[1].Find(u"j")->IsArray());
    EXPECT_TRUE(inner[1].Find(u"j")->Items().empty());
    const TJsonValue& x = *first.Find(u"x");
    EXPECT_EQ(x.Find(u"k")->Text(), QStringLiteral("y"));
    const auto& z = x.Find(u"z")->Items();
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(z[0].Text(), QStringLiteral("3"));
    ASSERT_EQ(z[1].Items().size(), 2u);
    EXPECT_EQ(z[1].Items()[1].Text(), QStringLiteral("5"));
    EXPECT_TRUE(z[2].IsObject());
    EXPECT_TRUE(z[2].Members().empty());
    const auto& second = top[1].Members();
    ASSERT_EQ(second.size(), 2u);
    // Here "k" comes second, after a name that merely starts with it, so neither the position in
    // the previous object nor a common beginning may decide a match.
    EXPECT_EQ(second[0].first, QStringLiteral("k1"));
    EXPECT_EQ(second[1].first, QStringLiteral("k"));
    EXPECT_EQ(top[1].Find(QLatin1String("k1"))->Text(), QStringLiteral("e"));
    EXPECT_EQ(top[1].Find(QLatin1String("K")), nullptr);
    EXPECT_TRUE(top[2].IsArray() && top[2].Items().empty());
    EXPECT_TRUE(top[3].IsObject() && top[3].Members().empty());
}

// Like objects share a repeated value with the object before; each still reads
// its own text and kind.
TEST(JsonReader, RepeatedValuesReadAsTheirOwn)
{
    const std::optional<TJsonValue> doc = Parse(
        uR"([{"s":"a"},{"s":"a"},{"s":"b"},{"s":"a"},{"s":""},{"s":1},{"s":"1"},{"s":"a\"b"},{"s":"a\"b"},{"s":null}])");
    ASSERT_TRUE(doc);
    // The values change, return and change kind. The number 1 followed by the string "1" has the
    // same text, so only the kind tells whether the earlier value was wrongly reused.
    const struct
    {
        const char* Text;
        TJsonKind Kind;
    } expected[] = {{"a", TJsonKind::String}, {"a", TJsonKind::String},   {"b", TJsonKind::String},
                    {"a", TJsonKind::String}, {"", TJsonKind::String},    {"1", TJsonKind::Number},
                    {"1", TJsonKind::String}, {"a\"b", TJsonKind::String}, {"a\"b", TJsonKind::String},
                    {"", TJsonKind::Null}};
    const auto& items = doc->Items();
    // The sizes have to agree before the loop indexes both lists.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const TJsonValue* v = items[i].Find(u"s");
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(v->Text(), QString::fromLatin1(expected[i].Text)) << i;
        EXPECT_EQ(v->Kind(), expected[i].Kind) << i;
    }
    // An empty JSON string also gives a null QString, so isNull() on the text does not detect a
    // JSON null; Kind() does.
    EXPECT_TRUE(items[4].Find(u"s")->Text().isNull());
    // Copies and moves keep the tree whole.
    TJsonValue copy = *doc;
    // The tree is copied, moved, then assigned back into the moved-from object, which has to be
    // usable again.
    TJsonValue moved = std::move(copy);
    copy = moved;
    EXPECT_EQ(copy.Items()[7].Find(u"s")->Text(), QStringLiteral("a\"b"));
    EXPECT_EQ(moved.Items().size(), items.size());
    // Asking an array for members, or an object for items, gives an empty list and no failure.
    EXPECT_TRUE(moved.Members().empty());
    EXPECT_TRUE(copy.Items()[0].Items().empty());
}

// With a list of member names the others are left out at every depth, but still
// read as JSON: a fault inside a left-out member fails the whole text.
TEST(JsonReader, MembersLeftOutAreStillChecked)
{
    Model::Json::TParseOptions keep;
    // "results" has to be listed as well, since a left-out member takes everything below it along.
    keep.Members = {QLatin1String("results"), QLatin1String("a"), QLatin1String("b")};
    const std::optional<TJsonValue> doc = Parse(
        uR"({"results":[{"a":1,"x":{"a":2,"y":[1,{"b":3}]},"b":"t","z":"\u00e9","a":4},
                        {"b":{"a":5,"q":6},"c":[[],{}]}],"other":[1,2]})",
        nullptr, keep);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->Members().size(), 1u);
    const auto& results = doc->Find(u"results")->Items();
    ASSERT_EQ(results.size(), 2u);
    const auto& first = results[0].Members();
    // "x" is dropped together with the listed names "a" and "b" inside it, while both direct
    // members "a" stay, in their order.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].first, QStringLiteral("a"));
    EXPECT_EQ(first[1].first, QStringLiteral("b"));
    EXPECT_EQ(first[2].first, QStringLiteral("a"));
    EXPECT_EQ(first[2].second.Text(), QStringLiteral("4"));
    const TJsonValue& b = *results[1].Find(u"b");
    ASSERT_EQ(b.Members().size(), 1u);
    EXPECT_EQ(b.Find(u"a")->Text(), QStringLiteral("5"));
    EXPECT_EQ(results[1].Find(u"c"), nullptr);

    // The faults sit in or directly at "x", which is not in the list: a trailing comma, an unknown
    // escape, a missing colon, a leading zero and a string that never ends.
    for (const char16_t* bad : {uR"({"a":1,"x":[1,]})", uR"({"x":"\q","a":1})", uR"({"x":{"y" 1}})",
                                uR"({"x":01})", uR"([{"x":"a])"}) {
        QString why;
        EXPECT_FALSE(Parse(bad, &why, keep)) << QString::fromUtf16(bad).toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
    // The depth limit also applies inside a member that is left out.
    QString deep = QStringLiteral("{\"x\":");
    deep += QString(Model::Json::kMaxDepth + 1, QLatin1Char('[')) + QString(Model::Json::kMaxDepth + 1, QLatin1Char(']'));
    deep += QLatin1Char('}');
    EXPECT_FALSE(Parse(deep, nullptr, keep));
}

TEST(JsonReader, RejectsWhatIsNotJson)
{
    // Covers empty input, trailing commas, names without quotes, number forms JSON does not allow,
    // cut-off words and strings, bad escapes, a raw tab inside a string and a second value after
    // the first.
    const char16_t* bad[] = {
        u"",         u"  ",        u"{",          u"[1,]",       u"{\"a\":1,}", u"{a:1}",     u"'x'",
        u"01",       u"1.",        u".5",         u"+1",         u"1e",         u"-",         u"tru",
        u"nul",      u"\"a",       u"\"\\x\"",    u"\"\\u12G4\"", u"\"a\tb\"",   u"[1] [2]",   u"{\"a\" 1}",
        u"NaN",      u"Infinity",  u"[1 2]",
    };
    for (const char16_t* b : bad) {
        QString why;
        EXPECT_FALSE(Parse(b, &why)) << QString::fromUtf16(b).toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
    // A bare value is a whole document, and blanks around it are allowed.
    for (const char16_t* good : {u"0", u"-0.0e-0", u"\"\"", u"[]", u"{}", u" null ", u"[[],[{}]]"})
        EXPECT_TRUE(Parse(good)) << QString::fromUtf16(good).toStdString();
}

TEST(JsonReader, NestingIsBounded)
{
    const auto nested = [](int ADepth) {
        return QString(ADepth, QLatin1Char('[')) + QString(ADepth, QLatin1Char(']'));
    };
    // The limit itself is still accepted; one level more is refused.
    EXPECT_TRUE(Parse(nested(Model::Json::kMaxDepth)));
    EXPECT_FALSE(Parse(nested(Model::Json::kMaxDepth + 1)));
    EXPECT_FALSE(Parse(nested(100000)));
    // The unclosed braces break the syntax at the second one already. The chain built next is
    // valid as far as it goes, so it really descends through objects.
    EXPECT_FALSE(Parse(QString(100000, QLatin1Char('{'))));
    QString objects;
    for (int i = 0; i < 100000; ++i)
        objects += QStringLiteral("{\"a\":");
    EXPECT_FALSE(Parse(objects));
}

// A member written from outside text is judged by this reader, at the depth it
// will sit: what the writer takes, the reader reads back with the numbers as
// they were written; what it refuses leaves no trace.
TEST(JsonWriter, RawTakesOnlyWhatTheReaderReadsBack)
{
    const auto nested = [](int ADepth) {
        return QByteArray(ADepth, '[') + QByteArray(ADepth, ']');
    };
    const struct
    {
        QByteArray Json;
        bool Taken;
    } cases[] = {
        {"1,2", false},
        {"\"a\\qb\"", false},
        {"[1] [2]", false},
        {"", false},
        {"{\"a\":1,}", false},
        // Raw inside Begin() sits one level down.
        {nested(Model::Json::kMaxDepth), false},
        {nested(Model::Json::kMaxDepth - 1), true},
        {" {\"id\": 12345678901234567, \"n\": 1000000, \"e\": 5.9e1, \"s\": \"caf\xc3\xa9 \\/\"} ", true},
        {"null", true},
    };
    for (const auto& c : cases) {
        Model::JsonWriter::TJsonWriter w(2);
        w.Begin();
        // With a member already written, a refused Raw() that left a comma or a name behind would
        // make the parse below fail.
        w.Text("before", QStringLiteral("x"));
        EXPECT_EQ(w.Raw("payload", c.Json), c.Taken) << c.Json.left(40).constData();
        w.End();
        const std::optional<TJsonValue> doc = Parse(w.Result());
        ASSERT_TRUE(doc) << c.Json.left(40).constData();
        EXPECT_EQ(doc->Find(u"payload") != nullptr, c.Taken) << c.Json.left(40).constData();
    }
    Model::JsonWriter::TJsonWriter w;
    w.Begin();
    // Entry 7 is the object with mixed values; adding a case before it would shift this index.
    ASSERT_TRUE(w.Raw("p", cases[7].Json));
    w.End();
    const std::optional<TJsonValue> doc = Parse(w.Result());
    ASSERT_TRUE(doc);
    const TJsonValue& p = *doc->Find(u"p");
    // This number is above 2^53 and would change its last digit if it passed through a double.
    EXPECT_EQ(p.Find(u"id")->Text(), QStringLiteral("12345678901234567"));
    EXPECT_EQ(p.Find(u"n")->Text(), QStringLiteral("1000000"));
    EXPECT_EQ(p.Find(u"e")->Text(), QStringLiteral("5.9e1"));
    EXPECT_EQ(p.Find(u"s")->Text(), QStringLiteral("caf\u00e9 /"));
    // Raw() does not copy bytes unchanged: the é given as UTF-8 comes out as an ASCII escape.
    EXPECT_TRUE(w.Result().contains(QLatin1String("caf\\u00E9")));
}
