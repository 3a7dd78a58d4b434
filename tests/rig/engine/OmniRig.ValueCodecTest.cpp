/*
 * Checks the conversion between 64-bit integers and fixed-length fields: FormatValue writes a
 * number into N bytes or refuses it, and UnformatValue reads it back or returns a TReadError.
 * Tables of expected bytes and values pin down the formats; a round trip from numbers and another
 * from byte patterns then look for disagreement between the two directions. A wrong layout shared
 * by both directions would pass the round trips, so the tables are needed as well. ScaleValue and
 * MatchesMask are tested on their own at the end.
 */
#include "OmniRig.RigObj.h"
#include "OmniRig.RigTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

using namespace OmniRig;
using namespace OmniRig::RigObj;
using RigTest::B;
using RigTest::H;

namespace {

// Fits is true by default, so a row spells it out only for a refusal; Expected is then not
// compared.
struct TWriteCase
{
    TValueFormat Format;
    int Len;
    std::int64_t Value;
    TBytes Expected; // empty with Fits false: the value does not fit
    bool Fits = true;
};

QString Describe(TValueFormat AFormat, int ALen, std::int64_t AValue)
{
    return QStringLiteral("%1 N=%2 v=%3").arg(RigCmds::ValueFormatToStr(AFormat)).arg(ALen).arg(AValue);
}

// Expected counts only while Error is reNone; in rows with an error it is not looked at.
struct TReadCase
{
    TValueFormat Format;
    TBytes Data;
    std::int64_t Expected;
    TReadError Error = reNone;
};

void ExpectReads(const std::vector<TReadCase>& ACases)
{
    for (const TReadCase& c : ACases) {
        const QString what =
            QStringLiteral("%1 %2").arg(RigCmds::ValueFormatToStr(c.Format), QString::fromLatin1(c.Data.toHex()));
        // No row expects -999, so a read that reports success without storing a number fails, even
        // where 0 is expected.
        std::int64_t v = -999;
        EXPECT_EQ(UnformatValue(c.Data, c.Format, v), c.Error) << what.toStdString();
        if (c.Error == reNone) {
            EXPECT_EQ(v, c.Expected) << what.toStdString();
        }
    }
}

} // namespace

TEST(ValueCodec, WritesEveryFormat)
{
    // 14074000 is 0x00D6C090: vfBinB gives 00 D6 C0 90 and vfBinL the same bytes from the low end.
    // BCD puts two decimal digits in a byte, so 00 14 07 40 00 turns into 00 40 07 14 00 with the
    // low pair first. For vfYaesu, 300 is 0x012C and the minus sets the top bit, giving 81 2C.
    // Some refusals are a matter of width: "14.074000" needs nine characters and "1234.00" seven.
    const TWriteCase cases[] = {
        // text: zero-padded, N - 1 digits after a minus
        {vfText, 11, 14074000, B("00014074000")},
        {vfText, 5, -20, B("-0020")},
        {vfText, 3, 0, B("000")},
        {vfText, 3, 12345, {}, false}, // would have been cut to "123"
        {vfText, 1, -5, {}, false},
        // binary, two's complement; fits as signed or unsigned
        {vfBinL, 4, 14074000, H("90C0D600")},
        {vfBinB, 4, 14074000, H("00D6C090")},
        {vfBinL, 2, -2, H("FEFF")},
        {vfBinB, 2, -2, H("FFFE")},
        {vfBinL, 2, 65535, H("FFFF")},
        {vfBinL, 2, 65536, {}, false},
        {vfBinL, 2, -32769, {}, false},
        {vfBinL, 10, -1, H("FFFFFFFFFFFFFFFFFFFF")},
        {vfBinL, 10, 1, H("01000000000000000000")},
        // unsigned BCD
        {vfBcdLU, 5, 14074000, H("0040071400")},
        {vfBcdBU, 5, 14074000, H("0014074000")},
        {vfBcdBU, 2, 9999, H("9999")},
        {vfBcdBU, 2, 10000, {}, false},
        {vfBcdLU, 5, -1, {}, false}, // would have been sent as five zero bytes
        // signed BCD: one byte is the sign
        {vfBcdBS, 3, -150, H("FF0150")},
        {vfBcdBS, 3, 150, H("000150")},
        {vfBcdLS, 3, -150, H("5001FF")},
        {vfBcdLS, 3, 9999, H("999900")},
        {vfBcdBS, 3, 10000, {}, false}, // would read back as a negative number
        // Yaesu: magnitude, sign in the top bit of the first byte
        {vfYaesu, 2, -300, H("812C")},
        {vfYaesu, 2, 300, H("012C")},
        {vfYaesu, 2, 32767, H("7FFF")},
        {vfYaesu, 2, 32768, {}, false},
        // MHz with six decimals
        {vfDPIcom, 10, 14074000, B("014.074000")},
        {vfDPIcom, 9, 14074000, B("14.074000")},
        {vfDPIcom, 8, 14074000, {}, false},
        {vfDPIcom, 10, -1000, B("-00.001000")},
        // sign letter and digits
        {vfTextUD, 5, -20, B("D0020")},
        {vfTextUD, 5, 150, B("U0150")},
        {vfTextUD, 5, 10000, {}, false},
        {vfTextUD, 1, 0, B("U")},
        // two decimals, right-aligned
        {vfFloat, 8, 1234, B(" 1234.00")},
        {vfFloat, 8, -5, B("   -5.00")},
        {vfFloat, 6, 1234, {}, false},
    };
    for (const TWriteCase& c : cases) {
        const QString what = Describe(c.Format, c.Len, c.Value);
        TBytes out;
        const bool fits = FormatValue(c.Value, c.Format, c.Len, out);
        EXPECT_EQ(fits, c.Fits) << what.toStdString();
        // Bytes are compared only when the value fitted as expected; a wrong verdict has already
        // been reported by the line above.
        if (c.Fits && fits) {
            EXPECT_EQ(out.toHex().toUpper(), c.Expected.toHex().toUpper()) << what.toStdString();
        }
    }
}

TEST(ValueCodec, ReadsEveryFormat)
{
    // Binary fields are read as signed: FE FF is 0xFFFE with the low byte first, hence -2. Reading
    // is more lenient than writing: depending on the format, blanks around the number, a plus
    // sign, a trailing "MHz" or a sign letter without digits are accepted. A BCD nibble above 9,
    // as in 1A, is an error.
    ExpectReads({
        {vfText, B("00014074000"), 14074000},
        {vfText, B(" +0150 "), 150},
        {vfText, B("-0020"), -20},
        {vfText, B("12a"), 0, reInvalidReply},
        {vfText, B("   "), 0, reInvalidReply},
        {vfBinL, H("90C0D600"), 14074000},
        {vfBinL, H("FEFF"), -2},
        {vfBinL, H("FF7F"), 32767},
        {vfBinB, H("00D6C090"), 14074000},
        {vfBinB, H("FFFE"), -2},
        {vfBcdLU, H("0040071400"), 14074000},
        {vfBcdBU, H("0014074000"), 14074000},
        {vfBcdBU, H("1A"), 0, reInvalidBcd},
        {vfBcdBU, H("99999999999999999999"), 0, reInvalidBcd}, // 20 digits: beyond 64 bits
        {vfBcdBS, H("FF0150"), -150},
        {vfBcdBS, H("010150"), -150}, // any non-zero sign byte is a minus
        {vfBcdBS, H("000150"), 150},
        {vfBcdLS, H("5001FF"), -150},
        {vfBcdLS, H("F001FF"), 0, reInvalidBcd},
        {vfYaesu, H("812C"), -300},
        {vfYaesu, H("012C"), 300},
        {vfDPIcom, B("14.074000MHz"), 14074000},
        {vfDPIcom, B(" 014.074000"), 14074000},
        {vfDPIcom, B("MHz"), 0, reInvalidReply},
        {vfTextUD, B("U0150"), 150},
        {vfTextUD, B("D0020"), -20},
        {vfTextUD, B("X0020"), 20}, // anything but "D" is positive
        {vfTextUD, B("U"), 0},
        {vfTextUD, B(""), 0},
        {vfTextUD, B("U0x"), 0, reInvalidTextUD},
        {vfFloat, B(" 1234.00"), 1234},
        {vfFloat, B("12.5"), 12}, // halves to the even neighbour
        {vfFloat, B("13.5"), 14},
        {vfFloat, B("1,5"), 0, reInvalidReply}, // "." whatever the locale
        {vfFloat, B("nan"), 0, reInvalidReply},
    });
}

// Whatever fits is read back as written.
TEST(ValueCodec, EveryFormatReadsBackWhatItWrote)
{
    const TValueFormat formats[] = {vfText,  vfBinL,  vfBinB,  vfBcdLU,  vfBcdLS, vfBcdBU,
                                    vfBcdBS, vfYaesu, vfFloat, vfTextUD, vfDPIcom};
    const std::int64_t values[] = {0,
                                   1,
                                   -1,
                                   9,
                                   10,
                                   99,
                                   -150,
                                   255,
                                   256,
                                   -256,
                                   32767,
                                   -32768,
                                   65535,
                                   999999,
                                   14074000,
                                   -14074000,
                                   1296000000,
                                   4294967295LL,
                                   99999999999LL,
                                   std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    // The edges of every field size: the largest magnitudes of 1 to 8 bytes and one beyond.
    std::vector<std::int64_t> all(std::begin(values), std::end(values));
    // For bits = 7 this adds 127, 128, -128, -129 and 255, the values around the limits of one
    // byte. The last round has bits = 55, because 1 << 63 is beyond the largest std::int64_t; the
    // 8-byte limits are in the list above.
    for (int bits = 7; bits < 63; bits += 8) {
        const std::int64_t edge = std::int64_t(1) << bits;
        for (std::int64_t v : {edge - 1, edge, -edge, -edge - 1, 2 * edge - 1})
            all.push_back(v);
    }
    // The lowest number whose magnitude still fits 63 bits, which matters where sign and magnitude
    // are stored apart.
    all.push_back(std::numeric_limits<std::int64_t>::min() + 1);
    for (TValueFormat f : formats) {
        for (int len = 1; len <= 16; ++len) {
            for (std::int64_t v : all) {
                TBytes out;
                // A refusal is no failure here; the table in WritesEveryFormat says for sample
                // values what must fit.
                if (!FormatValue(v, f, len, out))
                    continue;
                ASSERT_EQ(out.size(), len) << Describe(f, len, v).toStdString();
                std::int64_t back = 0;
                // An unsigned binary field holds values the signed reading sees as negative.
                const bool unsignedOnly =
                    (f == vfBinL || f == vfBinB) && len < 8 && v >= (std::int64_t(1) << (8 * len - 1));
                // 255 in one byte is FF, which reads as -1, so it cannot come back equal. The len
                // < 8 test stands before the shift and keeps it at 55 or less; from 8 bytes on,
                // the signed range covers every std::int64_t.
                if (unsignedOnly)
                    continue;
                ASSERT_EQ(UnformatValue(out, f, back), reNone) << Describe(f, len, v).toStdString();
                EXPECT_EQ(back, v) << Describe(f, len, v).toStdString();
            }
        }
    }
}

// Binary fields longer than 8 bytes: the number must fit 64 bits (the Yaesu magnitude
// 63), and the sign comes from where the format puts it. Fuzzing seeds: these once
// read the sign from the ninth-last byte, or negated the lowest 64-bit number.
TEST(ValueCodec, LongBinaryFieldsReadTheirSignWhereTheFormatPutsIt)
{
    // The vfYaesu sign is the top bit of the first byte whatever the length, so 80, seven zero
    // bytes and 01 2C make -300. In two's complement the bytes beyond the low eight must repeat
    // the sign: for vfBinL, FF FF at the end confirms a negative number, but 00 00 after eight FF
    // bytes means 2^64 - 1 and is refused. Text formats differ at the limits: vfTextUD refuses a
    // number that is too large, while vfDPIcom and vfFloat stop at the nearest 64-bit limit.
    ExpectReads({
        {vfYaesu, H("8000000000000000012C"), -300},
        {vfYaesu, H("0000000000000000000000000000D6C090"), 14074000},
        {vfYaesu, H("7FFFFFFFFFFFFFFF"), std::numeric_limits<std::int64_t>::max()},
        {vfYaesu, H("FFFFFFFFFFFFFFFF"), -std::numeric_limits<std::int64_t>::max()},
        {vfYaesu, H("007FFFFFFFFFFFFFFF"), std::numeric_limits<std::int64_t>::max()},
        {vfYaesu, H("808000000000000000"), 0, reInvalidReply}, // -2^63: no magnitude to negate
        {vfYaesu, H("008000000000000000"), 0, reInvalidReply}, // 2^63 read as negative before
        {vfYaesu, H("0000FFFFFFFFFFFFFFFF"), 0, reInvalidReply},
        {vfYaesu, H("00010000000000000000"), 0, reInvalidReply}, // beyond 64 bits
        {vfYaesu, H("80"), 0},                                   // minus zero
        {vfBinL, H("90C0D600000000000000"), 14074000},
        {vfBinL, H("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), -1},
        {vfBinL, H("0000000000000080FFFF"), std::numeric_limits<std::int64_t>::min()},
        {vfBinL, H("FFFFFFFFFFFFFFFF0000"), 0, reInvalidReply}, // 2^64 - 1
        {vfBinL, H("0000000000000080"), std::numeric_limits<std::int64_t>::min()},
        {vfBinL, H("00000000000000800000"), 0, reInvalidReply}, // 2^63
        {vfBinL, H("00000000000000000001"), 0, reInvalidReply},
        {vfBinB, H("000000000000000000D6C090"), 14074000},
        {vfBinB, H("FFFF7FFFFFFFFFFFFFFF"), 0, reInvalidReply},
        {vfTextUD, B("D-9223372036854775808"), 0, reInvalidTextUD},
        {vfTextUD, B("D9223372036854775807"), -std::numeric_limits<std::int64_t>::max()},
        {vfTextUD, B("U9223372036854775808"), 0, reInvalidTextUD},
        {vfBcdBS, H("FF09223372036854775807"), -std::numeric_limits<std::int64_t>::max()},
        {vfDPIcom, B("99999999999999999999.000000"), std::numeric_limits<std::int64_t>::max()},
        {vfDPIcom, B("-99999999999999999999.0"), std::numeric_limits<std::int64_t>::min()},
        {vfFloat, B("-1e300"), std::numeric_limits<std::int64_t>::min()},
    });
}

// Every byte pattern of every length from 1 to 16 reads without undefined behaviour, and
// a binary field that reads is written back byte for byte: no other sign, no other
// number.
TEST(ValueCodec, BinaryReadsAreExactForEveryFieldLength)
{
    const TValueFormat formats[] = {vfText,  vfBinL,  vfBinB,  vfBcdLU,  vfBcdLS, vfBcdBU,
                                    vfBcdBS, vfYaesu, vfFloat, vfTextUD, vfDPIcom};
    for (int len = 1; len <= 16; ++len) {
        std::vector<TBytes> patterns;
        // Each fill is used plain and with one marked byte at each position, so a sign bit or sign
        // letter turns up both where a format looks for it and where it does not. Length 16 gives
        // 6 * (1 + 5 * 16) = 486 patterns, some of them equal.
        for (char fill : {'\0', '\x7F', '\x80', '\xFF', '9', '-'}) {
            patterns.push_back(TBytes(len, fill));
            for (int at = 0; at < len; ++at)
                for (char mark : {'\x80', '\x7F', '\x01', '\xFF', 'D'}) {
                    TBytes b(len, fill);
                    b[at] = mark;
                    patterns.push_back(b);
                }
        }
        for (const TBytes& data : patterns) {
            for (TValueFormat f : formats) {
                const std::string what =
                    Describe(f, len, 0).toStdString() + " data " + data.toHex().toUpper().toStdString();
                std::int64_t v = 0;
                // All eleven formats are read, though the result is compared for three; an error
                // return is accepted.
                const TReadError e = UnformatValue(data, f, v);
                // The other formats have several spellings for one number: BCD sign bytes 01 and
                // FF both mean minus, and the text " +0150 " equals "0150", so their bytes need
                // not come back the same.
                const bool binary = f == vfBinL || f == vfBinB || f == vfYaesu;
                if (!binary || e != reNone)
                    continue;
                // 80 00 reads as 0, and that number no longer carries the sign, so writing it
                // cannot restore the top bit.
                const bool minusZero = f == vfYaesu && v == 0 && (quint8(data[0]) & 0x80);
                if (minusZero)
                    continue;
                TBytes back;
                ASSERT_TRUE(FormatValue(v, f, len, back)) << what << " read " << v;
                EXPECT_EQ(back.toHex().toUpper(), data.toHex().toUpper()) << what << " read " << v;
            }
        }
    }
}

// The second argument multiplies and the third is added before rounding, as in 14074000 * 1 - 600.
// Halves go to the even neighbour: 2.5 gives 2, where rounding half up would give 3.
TEST(ValueCodec, ScalingRoundsHalvesToEven)
{
    EXPECT_EQ(ScaleValue(1234, 0.1f, 0), 123); // 123.4
    EXPECT_EQ(ScaleValue(1234, 10, 0), 12340);
    EXPECT_EQ(ScaleValue(5, 0.5f, 0), 2); // 2.5
    EXPECT_EQ(ScaleValue(7, 0.5f, 0), 4); // 3.5
    EXPECT_EQ(ScaleValue(14074000, 1, -600), 14073400);
    EXPECT_EQ(ScaleValue(3, 1, 0.5f), 4); // 3.5
}

TEST(ValueCodec, MaskMatching)
{
    TBitMask m;
    EXPECT_TRUE(MatchesMask(B("anything"), m)); // empty mask: no test
    // FF bytes are compared and 00 bytes ignored: FE FE 94 E0 E0 under this mask gives FE FE 00 00
    // E0, which equals Flags, so the third and fourth bytes may hold anything.
    m.Mask = H("FFFF0000FF");
    m.Flags = H("FEFE0000E0");
    EXPECT_TRUE(MatchesMask(H("FEFE94E0E0"), m));
    EXPECT_FALSE(MatchesMask(H("FEFE94E0E1"), m));
    EXPECT_FALSE(MatchesMask(H("FEFE94E0"), m)); // length differs
    m.Flags = H("FEFE00");
    EXPECT_FALSE(MatchesMask(H("FEFE94E0E0"), m)); // flags of another length never match
}
