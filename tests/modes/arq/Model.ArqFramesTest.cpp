/*
 * Checks how link frames are turned into bytes and read back, and the small rules that go with
 * them: the mode a frame travels in, the speed level, SNR texts and the beacon note. Built frames
 * are compared with literal bytes first, so that a builder and a parser sharing one mistake can't
 * agree with each other. Later tests feed the parser padded, short and malformed input. One test
 * changes the process-wide default locale and has to set it back before it ends.
 */
#include "Model.ArqFrames.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <string>

using namespace Model::ArqFrames;
using namespace Model::ArqData;

namespace {

QByteArray FrHex(const char* AHex)
{
    return QByteArray::fromHex(AHex);
}

// The header in hex, then the text as it stands.
QByteArray FrFrame(const char* AHeaderHex, const char* AText)
{
    // The text is taken up to its first NUL, so frames with zero bytes in their body have to be
    // written wholly in hex.
    return FrHex(AHeaderHex) + QByteArray(AText);
}

// Converted so that a failed comparison prints readable text.
std::string FrText(const QString& A)
{
    return A.toStdString();
}

// Mode is the one expected at speed level 3, which matters only for the data frame.
struct TFrBuildRow
{
    const char* Name;
    QByteArray Built;
    QByteArray Expected;
    std::int32_t Mode;
};

} // namespace

// Every frame type and text form, byte for byte, with the mode it travels in.
TEST(ArqFrames, EveryTypeBuildsByteExact)
{
    // The four header bytes are 5A, type, session and sequence. A data frame adds its payload
    // length in two bytes, high byte first, so three bytes read 0003. SNR has one decimal with
    // halves to even: -3.25 becomes -3.2. A small negative such as -0.04 must lose its sign and
    // read 0.0.
    const TFrBuildRow rows[] = {
        {"beacon", BuildBeaconFrame("Q9AAA", "JO01", 2300, "CQ ARQ"), FrFrame("5A010000", "Q9AAA|JO01|2300|CQ ARQ"), 18},
        {"beacon, no grid", BuildBeaconFrame("NOCALL", "", 500, "QRV"), FrFrame("5A010000", "NOCALL||500|QRV"), 18},
        {"ping", BuildPingFrame(7, "Q9AAA", "Q9BBB", "JO01"), FrFrame("5A020700", "Q9AAA|Q9BBB|JO01"), 18},
        {"ping session 0", BuildPingFrame(0, "Q9AAA", "Q9BBB", "JO01"), FrFrame("5A020000", "Q9AAA|Q9BBB|JO01"), 18},
        {"ping ack", BuildPingAckFrame(7, 3, "Q9BBB", "Q9AAA", "JN48", -3.25f),
         FrFrame("5A030703", "Q9BBB|Q9AAA|JN48|-3.2"), 18},
        {"connect", BuildConnectFrame(1, "Q9AAA", "Q9BBB", 2300, "JO01"), FrFrame("5A040100", "Q9AAA|Q9BBB|2300|JO01"),
         18},
        {"connect ack", BuildConnectAckFrame(0xFE, "Q9BBB", "Q9AAA", 500, "JN48"),
         FrFrame("5A05FE00", "Q9BBB|Q9AAA|500|JN48"), 18},
        {"disconnect", BuildDisconnectFrame(9, "Q9AAA"), FrFrame("5A060900", "Q9AAA"), 19},
        {"disconnect ack", BuildDisconnectAckFrame(9, "Q9BBB"), FrFrame("5A070900", "Q9BBB"), 19},
        {"data", BuildDataFrame(1, 0xFF, QByteArray("abc")), FrHex("5A0801FF0003616263"), 10},
        {"data, empty", BuildDataFrame(1, 2, QByteArray()), FrHex("5A0801020000"), 10},
        {"data ack", BuildDataAckFrame(1, 0xFF, 12.0f), FrFrame("5A0901FF", "12.0"), 19},
        {"data ack, small negative", BuildDataAckFrame(1, 4, -0.04f), FrFrame("5A090104", "0.0"), 19},
        {"data ack, negative", BuildDataAckFrame(1, 4, -7.96f), FrFrame("5A090104", "-8.0"), 19},
    };
    for (const TFrBuildRow& r : rows) {
        EXPECT_EQ(r.Built.toHex(' ').toStdString(), r.Expected.toHex(' ').toStdString()) << r.Name;
        // The type is read back from byte 1 of the built frame, so the mode is checked against
        // what is really sent.
        EXPECT_EQ(ArqFrameMode(std::uint8_t(r.Built[1]), 3), r.Mode) << r.Name;
    }
}

TEST(ArqFrames, ModeTableAndSlots)
{
    for (std::uint8_t t : {1, 2, 3, 4, 5})
        EXPECT_EQ(ArqFrameMode(t), KArqModeDatac4) << int(t);
    for (std::uint8_t t : {6, 7, 9})
        EXPECT_EQ(ArqFrameMode(t), KArqModeDatac13) << int(t);
    // Only data frames follow the speed level; the control types above have a fixed mode.
    EXPECT_EQ(ArqFrameMode(aftData, 1), KArqModeDatac4);
    EXPECT_EQ(ArqFrameMode(aftData, 2), KArqModeDatac3);
    EXPECT_EQ(ArqFrameMode(aftData, 3), KArqModeDatac1);
    EXPECT_EQ(ArqSlotOfMode(19), 0);
    EXPECT_EQ(ArqSlotOfMode(10), 3);
    // A mode that has no slot gives -1, so a caller has to check before using the result as an
    // index.
    EXPECT_EQ(ArqSlotOfMode(0), -1);
}

TEST(ArqFrames, ControlTextCutTo48BytesOnACharacterBoundary)
{
    const QString sixty(60, QLatin1Char('X'));
    EXPECT_EQ(BuildControlFrame(aftBeacon, 0, 0, sixty).size(), 4 + 48);
    // 47 ASCII bytes and a two-byte character: the character does not fit and is
    // left out whole rather than split into invalid UTF-8.
    const QString mixed = QString(47, QLatin1Char('a')) + QChar(0xE9);
    // The two-byte character would make 49 bytes, one over the limit, so 47 remain. With 46
    // letters before it, as in the last check below, it ends exactly at 48 and is kept.
    const QByteArray f = BuildControlFrame(aftBeacon, 0, 0, mixed);
    EXPECT_EQ(f.size(), 4 + 47);
    TArqFrame p;
    ASSERT_TRUE(ParseArqFrame(f, p));
    EXPECT_FALSE(p.Text.contains(QChar(0xFFFD)));
    EXPECT_EQ(BuildControlFrame(aftBeacon, 0, 0, QString(46, QLatin1Char('a')) + QChar(0xE9)).size(), 4 + 48);
}

TEST(ArqFrames, ReadsWhatWasBuiltWithAndWithoutModemPadding)
{
    const QByteArray f = BuildConnectFrame(0x21, "Q9AAA", "Q9BBB", 1700, "JO01");
    QByteArray padded = f;
    // Control frames carry no length, so the parser has to drop the zero bytes that fill up a
    // modem frame. Both forms must read the same.
    padded.append(QByteArray(54 - f.size(), '\0'));
    for (const QByteArray& bytes : {f, padded}) {
        TArqFrame p;
        ASSERT_TRUE(ParseArqFrame(bytes, p));
        EXPECT_EQ(p.Type, aftConnect);
        EXPECT_EQ(p.SessionId, 0x21);
        EXPECT_EQ(p.Sequence, 0);
        EXPECT_EQ(FrText(p.Text), "Q9AAA|Q9BBB|1700|JO01");
        EXPECT_EQ(p.Fields.size(), 4);
        EXPECT_EQ(FrText(p.Call()), "Q9AAA");
        // Fields count from 1, and asking past the last one gives an empty string.
        EXPECT_EQ(FrText(p.Field(3)), "1700");
        EXPECT_EQ(FrText(p.Field(5)), "");
    }
    // NULs inside the text go too, and the rest is trimmed; field 1 is normalised.
    TArqFrame p;
    // The length is given because the literal contains NULs and would otherwise end at the first
    // one. Text only loses the NULs and its outer blanks; Call() also trims and upper-cases its
    // field.
    ASSERT_TRUE(ParseArqFrame(FrHex("5A020300") + QByteArray(" q9a\0aa |Q9BBB| jo01 \0\0", 24), p));
    EXPECT_EQ(FrText(p.Text), "q9aaa |Q9BBB| jo01");
    EXPECT_EQ(FrText(p.Call()), "Q9AAA");

    // This payload begins with a zero byte, which must survive: in data frames the declared
    // length, not the NULs, separates content from padding. Bytes still counts the whole padded
    // frame.
    const QByteArray payload("\x00\x01\xFF payload", 11);
    QByteArray data = BuildDataFrame(3, 200, payload);
    data.append(QByteArray(126 - data.size(), '\0'));
    ASSERT_TRUE(ParseArqFrame(data, p));
    EXPECT_TRUE(p.HasDataHeader);
    EXPECT_EQ(p.DeclaredLength, 11);
    EXPECT_EQ(p.Payload, payload);
    EXPECT_EQ(p.Sequence, 200);
    EXPECT_EQ(p.Bytes, 126);
}

TEST(ArqFrames, BadInputIsRefusedOrHeldToWhatIsThere)
{
    TArqFrame p;
    // A marker value: a refused frame must leave the caller's result as it was.
    p.Type = 99;
    for (const QByteArray& bad : {QByteArray(), FrHex("5A"), FrHex("5A0101"), FrHex("5B010000"), FrHex("00080100")}) {
        EXPECT_FALSE(ParseArqFrame(bad, p)) << bad.toHex().toStdString();
        EXPECT_EQ(p.Type, 99) << "untouched";
    }

    struct TDataRow
    {
        const char* Name;
        QByteArray Bytes;
        bool Header;
        std::int32_t Declared;
        QByteArray Payload;
    };
    // Below six bytes there is no complete length, so the frame is accepted without a data header.
    // DeclaredLength keeps the number as sent, even 0xFFFF, while the payload is held to the three
    // bytes present; a shorter length cuts the rest off.
    const TDataRow rows[] = {
        {"header only", FrHex("5A080100"), false, 0, {}},
        {"half a length", FrHex("5A08010000"), false, 0, {}},
        {"length past the end", FrHex("5A080101FFFF616263"), true, 0xFFFF, "abc"},
        {"length shorter than the frame", FrHex("5A0801010002616263"), true, 2, "ab"},
        {"zero length", FrHex("5A0801010000616263"), true, 0, {}},
    };
    for (const TDataRow& r : rows) {
        ASSERT_TRUE(ParseArqFrame(r.Bytes, p)) << r.Name;
        EXPECT_EQ(p.HasDataHeader, r.Header) << r.Name;
        EXPECT_EQ(p.DeclaredLength, r.Declared) << r.Name;
        EXPECT_EQ(p.Payload, r.Payload) << r.Name;
    }

    // Invalid UTF-8 is replaced, never trusted.
    ASSERT_TRUE(ParseArqFrame(FrHex("5A010000") + FrHex("FFFE51394141417C") + "JO01|500|x", p));
    // The two bad bytes stay visible in field 1 as replacement characters, but Call() leaves them
    // out.
    EXPECT_TRUE(p.Field(1).contains(QChar(0xFFFD)));
    EXPECT_EQ(FrText(p.Call()), "Q9AAA");
    EXPECT_EQ(FrText(p.Field(2)), "JO01");

    // A thousand separators: a thousand and one empty fields.
    ASSERT_TRUE(ParseArqFrame(FrHex("5A010000") + QByteArray(1000, '|'), p));
    EXPECT_EQ(p.Fields.size(), 1001);
    EXPECT_TRUE(p.Call().isEmpty());
    EXPECT_TRUE(p.Field(1000).isEmpty());
}

// The speed-level rows (bandwidth, SNR or none, level).
TEST(ArqFrames, ChooseSpeedLevelTable)
{
    struct TRow
    {
        TArqBandwidth Bw;
        bool HasSnr;
        float Snr;
        int Level;
    };
    // The bandwidth caps the level: 200 Hz stays at 1 and 500 or 1000 Hz at 2, however good the
    // SNR. Within the cap, -0.5 dB is enough for level 2 and 5 dB for level 3; both limits are
    // inclusive. Without an SNR the level is 2, or the cap if that is lower.
    const TRow rows[] = {
        {abw500, true, 2.0f, 2},   {abw500, false, 0.0f, 2},  {abw200, true, 30.0f, 1},  {abw200, false, 0, 1},
        {abw2300, true, 6.0f, 3},  {abw1700, true, 4.9f, 2},  {abw1700, true, 5.0f, 3},  {abw2300, false, 0, 2},
        {abw500, true, -0.5f, 2},  {abw500, true, -0.6f, 1},  {abw1000, true, 20.0f, 2}, {abw2750, true, -3.0f, 1},
        {abw1000, true, 5.0f, 2},
    };
    for (const TRow& r : rows)
        EXPECT_EQ(ChooseSpeedLevel(r.Bw, r.HasSnr, r.Snr), r.Level)
            << ArqBandwidthHz(r.Bw) << " Hz, " << (r.HasSnr ? r.Snr : -99.0f) << " dB";
}

TEST(ArqFrames, SnrTextsIgnoreTheLocale)
{
    // German uses a decimal comma, yet frames must carry a point: both ends have to read the same
    // text whatever their settings.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FrText(FormatFrameSnr(7.25f)), "7.2");
    EXPECT_EQ(FrText(FormatFrameSnr(12.0f)), "12.0");
    EXPECT_EQ(ParseFrameSnr("7.5"), 7.5f);
    EXPECT_EQ(ParseFrameSnr(" -3.0 "), -3.0f);
    // The whole text, apart from outer blanks, has to be a finite number, so a comma, a unit or
    // nan gives no value rather than a partial one.
    EXPECT_EQ(ParseFrameSnr("7,5"), std::nullopt);
    EXPECT_EQ(ParseFrameSnr("nan"), std::nullopt);
    EXPECT_EQ(ParseFrameSnr(""), std::nullopt);
    EXPECT_EQ(ParseFrameSnr("12dB"), std::nullopt);
    // The default is process-wide and would otherwise stay German for later tests.
    QLocale::setDefault(QLocale::c());
}

// A blank note is replaced by the default call. Others are trimmed before being cut, so leading
// blanks don't use up any of the 18 characters that are left here.
TEST(ArqFrames, BeaconNote)
{
    EXPECT_EQ(FrText(ArqBeaconNote("   ")), "CQ ARQ");
    EXPECT_EQ(FrText(ArqBeaconNote("  QRV 14.109 MHz USB tonight ")), "QRV 14.109 MHz USB");
    EXPECT_EQ(FrText(ArqBeaconNote("short")), "short");
}
