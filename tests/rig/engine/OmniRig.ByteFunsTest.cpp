/*
 * Pins down the byte-array helpers: search, comparison, AND, reversal and text conversion. Inputs
 * and expected values are written as hex text, and the cases lean on the edges, such as empty
 * arrays, unequal lengths and bytes above 7F.
 */
#include "OmniRig.ByteFuns.h"

#include <gtest/gtest.h>

using namespace OmniRig;
using namespace OmniRig::ByteFuns;

namespace {

TBytes Hex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

} // namespace

TEST(ByteFuns, BytesPosFindsFirstOccurrenceAndRejectsEmptyOrLongPatterns)
{
    EXPECT_EQ(BytesPos(Hex("3B"), Hex("46413B3B")), 2);
    EXPECT_EQ(BytesPos(Hex("413B"), Hex("46413B3B")), 1);
    EXPECT_EQ(BytesPos(Hex("46413B3B"), Hex("46413B3B")), 0);
    EXPECT_EQ(BytesPos(TBytes(), Hex("46413B3B")), -1);
    EXPECT_EQ(BytesPos(Hex("3B"), TBytes()), -1);
    // Five bytes sought in four: a pattern longer than the data is not found, even though its
    // first four bytes match.
    EXPECT_EQ(BytesPos(Hex("46413B3B00"), Hex("46413B3B")), -1);
    EXPECT_EQ(BytesPos(Hex("FD"), Hex("FEFE94E0")), -1);
    // high bytes compare as bytes, not as negative chars
    EXPECT_EQ(BytesPos(Hex("FD"), Hex("FEFE94E0FD")), 4);
}

TEST(ByteFuns, EqualAndAnd)
{
    EXPECT_TRUE(BytesEqual(TBytes(), TBytes()));
    EXPECT_TRUE(BytesEqual(Hex("FE00"), Hex("FE00")));
    EXPECT_FALSE(BytesEqual(Hex("FE00"), Hex("FE")));
    EXPECT_FALSE(BytesEqual(Hex("FE00"), Hex("FE01")));

    // The result has the shorter length: FF and F0 give F0, 0F and FF give 0F, and 81 has no
    // partner and is dropped.
    EXPECT_EQ(BytesAnd(Hex("FF0F81"), Hex("F0FF")), Hex("F00F"));
    EXPECT_EQ(BytesAnd(Hex("F0"), Hex("0F0F0F")), Hex("00"));
    EXPECT_TRUE(BytesAnd(TBytes(), Hex("FF")).isEmpty());
}

TEST(ByteFuns, ReverseInPlace)
{
    TBytes a = Hex("010203");
    ReverseBytes(a);
    EXPECT_EQ(a, Hex("030201"));
    TBytes one = Hex("AA");
    ReverseBytes(one);
    EXPECT_EQ(one, Hex("AA"));
    TBytes none;
    ReverseBytes(none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(ByteFuns, StringAndHexConversions)
{
    EXPECT_EQ(BytesToHex(Hex("0AFF")), QStringLiteral("0AFF"));
    EXPECT_EQ(BytesToHex(TBytes()), QString());

    // Each byte becomes one character of the same code, with no UTF-8 decoding and no stop at a
    // zero byte.
    const QString s = BytesToStr(Hex("41FE00"));
    ASSERT_EQ(s.size(), 3);
    EXPECT_EQ(s[0].unicode(), 0x41);
    EXPECT_EQ(s[1].unicode(), 0xFE);
    EXPECT_EQ(s[2].unicode(), 0x00);

    // a character above 255 keeps its low byte
    EXPECT_EQ(StrToBytes(QString(QChar(0x0141)) + u'A' + QChar(0xE9)), Hex("4141E9"));
    EXPECT_EQ(StrToBytes(BytesToStr(Hex("00FF7F80"))), Hex("00FF7F80"));
}
