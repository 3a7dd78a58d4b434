// Raw CAT texts and the CAT CW keyer as plain functions: what each text becomes
// on the wire (or why it is refused), which texts key or release the
// transmitter per family, and the keyer's speed, text and stop bytes per family.
#include "Service.RigControl.Keyer.h"
#include "Service.RigControl.RawCat.h"

#include "RecordingRigSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Service::RigControl;
using namespace Service::RigControl::Operations;
using namespace Model::RigControl;
using RigTest::TRecordingSink;
using V = std::vector<std::string>;

namespace {

using RigTest::Civ;

} // namespace

// Runs each text through ParseRawCatCommand and then RunRawCat, so the rows cover the choice
// between text and bytes, the added terminator and the reply end in one go.
TEST(RigRawCat, TextsOnTheWire)
{
    struct TCase
    {
        const char* Text;
        const char* Expected; // the sink's line; empty: nothing sent
        bool Refused;
    };
    // Two or more hex pairs make a byte command whose last byte is the reply end, so 12 34 ends at
    // 34. A single pair such as FD stays text, or FA could not be asked for. Among texts only a
    // query gets 3B as its reply end; AB is sent with a semicolon but expects no reply.
    const TCase cases[] = {
        {"FA", "T FA; end=3B", false},
        {"FA00014074000;", "T FA00014074000;", false},
        {"AB", "T AB;", false},
        {"  rx ", "T rx;", false},
        {"KY HELLO WORLD TEST", "T KY HELLO WORLD TEST", false}, // 15 characters or more: no ";"
        {"EX0060000", "T EX0060000;", false},
        {"FE FE 94 E0 03 FD", "H FE FE 94 E0 03 FD end=FD", false},
        {"fe,fe,94,e0,03,fd", "H FE FE 94 E0 03 FD end=FD", false},
        {"$FE $FE $94 $E0 $03 $FD", "H FE FE 94 E0 03 FD end=FD", false},
        {"12 34", "H 12 34 end=34", false},
        {"FD", "T FD; end=3B", false},
        {"SM0", "T SM0; end=3B", false},
        {"IF;", "T IF; end=3B", false},
        {"", "", false},
        {"   ", "", false},
        // Malformed byte lists are refused whole.
        {"FE FE 94 E0 100 FD", "", true},
        {"FE FE 94 E0 3 FD", "", true},
        {"$FE $G1", "", true},
        {"12 $", "", true},
        {"FA\x01;", "", true},
    };
    for (const TCase& c : cases) {
        const TRawCatCommand cmd = ParseRawCatCommand(QString::fromLatin1(c.Text));
        EXPECT_EQ(!cmd.Error.isEmpty(), c.Refused) << c.Text << " " << cmd.Error.toStdString();
        TRecordingSink sink;
        // Refused commands are run as well, to show that a command with an error sends nothing.
        RunRawCat(&sink, cmd);
        // The first character tells whether a line is expected: an empty string stands for an
        // empty log, not for an empty line.
        EXPECT_EQ(sink.Log, *c.Expected ? V{c.Expected} : V{}) << c.Text;
    }
    // G1 has a letter outside hex, so the whole line is taken as text. 100 is made of hex digits
    // but has the wrong length, which is an error, and so is G1 once a $ marks it as hex.
    EXPECT_EQ(ParseRawCatCommand(QStringLiteral("FE FE 94 E0 G1 FD")).Error.toStdString(), std::string())
        << "a piece that is not hex at all makes an ASCII command";
    // The message has to quote the faulty piece, so the user can find it in a long list.
    const QString bad = ParseRawCatCommand(QStringLiteral("FE FE 94 E0 100 FD")).Error;
    EXPECT_TRUE(bad.contains(QStringLiteral("\"100\""))) << bad.toStdString();
}

TEST(RigRawCat, Bounds)
{
    // Ends in a space, which must not count as one more piece: the list holds exactly
    // kMaxRawCatBytes bytes, and adding a single 00 goes over the limit.
    QString bytes;
    for (int i = 0; i < kMaxRawCatBytes; ++i)
        bytes += QStringLiteral("00 ");
    EXPECT_TRUE(ParseRawCatCommand(bytes).Error.isEmpty());
    EXPECT_EQ(ParseRawCatCommand(bytes).Bytes.size(), kMaxRawCatBytes);
    EXPECT_FALSE(ParseRawCatCommand(bytes + QStringLiteral("00")).Error.isEmpty());
    EXPECT_FALSE(ParseRawCatCommand(QString(kMaxRawCatTextLength + 1, u'0')).Error.isEmpty());
    // Without spaces this is text and not a byte list, and the same byte limit holds for it: one
    // more letter is refused.
    EXPECT_TRUE(ParseRawCatCommand(QString(kMaxRawCatBytes, u'A')).Error.isEmpty());
    EXPECT_FALSE(ParseRawCatCommand(QString(kMaxRawCatBytes + 1, u'A')).Error.isEmpty());
    // The accented letter would fit in one Latin-1 byte but lies outside ASCII, so it is refused.
    EXPECT_FALSE(ParseRawCatCommand(QStringLiteral("FA\u00e9")).Error.isEmpty());
}

TEST(RigRawCat, QueryRule)
{
    // Case and one closing semicolon do not matter, but a second semicolon does. Two letters alone
    // are not enough, as AB and VM show, and a digit decides per command: MD0 asks while MD2 sets.
    // FA with a frequency behind it is a write.
    const std::pair<const char*, bool> cases[] = {
        {"FA", true},  {"fa;", true}, {"AB", false},  {"RX;;", false}, {"VM", false}, {"SM0", true},
        {"BW$", true}, {"MD0", true}, {"MD2", false}, {"PA1", false},  {"EX?", true}, {"FA00014074000", false},
        {";", false},  {"", false},   {"A1", false},  {"IS0", true},   {"RM5", true}, {"XY1", false},
    };
    for (const auto& [text, query] : cases)
        EXPECT_EQ(IsAsciiCatQuery(QString::fromLatin1(text)), query) << text;
}

TEST(RigRawCat, TransmitCommandIsAQueryOnlyOnYaesuText)
{
    const std::pair<TCustomCatFamily, bool> cases[] = {
        {ccfKenwoodAscii, false}, {ccfElecraftAscii, false}, {ccfYaesuNewCat, true}, {ccfNone, false}};
    for (const auto& [family, query] : cases) {
        EXPECT_EQ(IsAsciiCatQuery(QStringLiteral("TX;"), family), query) << family;
        // ReplyEnd follows the query rule: a semicolon where TX reads the state, and nothing where
        // it keys the transmitter, since no answer is due then.
        EXPECT_EQ(ParseRawCatCommand(QStringLiteral("TX"), family).ReplyEnd, query ? QByteArray(";") : QByteArray())
            << family;
    }
    // A 5-byte keying block is answered with nothing; other blocks keep their last byte as the end.
    EXPECT_EQ(ParseRawCatCommand(QStringLiteral("00 00 00 00 08"), ccfYaesuLegacy5Byte).ReplyEnd, QByteArray());
    EXPECT_EQ(ParseRawCatCommand(QStringLiteral("00 00 00 00 88"), ccfYaesuLegacy5Byte).ReplyEnd, QByteArray());
    EXPECT_EQ(ParseRawCatCommand(QStringLiteral("00 00 00 00 03"), ccfYaesuLegacy5Byte).ReplyEnd, QByteArray("\x03"));
    // The same five bytes keep 08 as their reply end for Icom, so the exception depends on the
    // family and not on the bytes alone.
    EXPECT_EQ(ParseRawCatCommand(QStringLiteral("00 00 00 00 08"), ccfIcomCiV).ReplyEnd, QByteArray("\x08"));
}

TEST(RigRawCat, KeyingFormsPerFamily)
{
    struct TCase
    {
        TCustomCatFamily Family;
        const char* Text;
        TRawCatKeying Expected;
    };
    // A text is split into its commands and the last one that keys or releases wins, so TX;RX;
    // releases. Keying is read generously, with or without the semicolon, while a release needs
    // its exact form. Legacy Yaesu bytes are read in blocks of five: in the ten-byte row the
    // second block ends in 08 and keys, while 08 in the first place or in a four-byte text does
    // not.
    const TCase cases[] = {
        {ccfKenwoodAscii, "TX", rckKeys},
        {ccfKenwoodAscii, "tx;", rckKeys},
        {ccfKenwoodAscii, "TX0;", rckKeys},
        {ccfKenwoodAscii, "TX1", rckKeys},
        {ccfKenwoodAscii, "TX2;", rckKeys},
        {ccfKenwoodAscii, "TX3;", rckNone},
        {ccfKenwoodAscii, "RX;", rckReleases},
        {ccfKenwoodAscii, "rx", rckNone}, // a release counts only as the radio takes it
        {ccfKenwoodAscii, "FA00014074000;TX;", rckKeys},
        {ccfKenwoodAscii, "TX;RX;", rckReleases},
        {ccfKenwoodAscii, "RX;TX;FA;", rckKeys}, // the last keying command decides
        {ccfKenwoodAscii, "IF;", rckNone},
        {ccfElecraftAscii, "TX;", rckKeys},
        {ccfElecraftAscii, "TX1;", rckNone},
        {ccfElecraftAscii, "RX;", rckReleases},
        {ccfYaesuNewCat, "TX;", rckNone}, // a read there
        {ccfYaesuNewCat, "TX1;", rckKeys},
        {ccfYaesuNewCat, "TX2", rckKeys},
        {ccfYaesuNewCat, "MX1;", rckKeys},
        {ccfYaesuNewCat, "TX0;", rckReleases},
        {ccfYaesuNewCat, "RX;", rckNone},
        {ccfIcomCiV, "FE FE 94 E0 1C 00 01 FD", rckKeys},
        {ccfIcomCiV, "fe,fe,70,e0,1c,00,01,fd", rckKeys}, // any addresses
        {ccfIcomCiV, "FE FE 94 E0 1C 00 00 FD", rckReleases},
        {ccfIcomCiV, "FE FE 94 E0 03 FD FE FE 94 E0 1C 00 01 FD", rckKeys},
        {ccfIcomCiV, "FE FE 94 E0 1C 01 01 FD", rckNone}, // the tuner
        {ccfIcomCiV, "FE FE 94 E0 1C 00 FD", rckNone},    // reads the state
        {ccfIcomCiV, "FE FE 94 E0 1C 00 01", rckNone},    // no end of frame: the radio waits
        {ccfIcomCiV, "TX;", rckNone},
        {ccfYaesuLegacy5Byte, "00 00 00 00 08", rckKeys},
        {ccfYaesuLegacy5Byte, "00 00 00 00 88", rckReleases},
        {ccfYaesuLegacy5Byte, "14 07 40 00 01 00 00 00 00 08", rckKeys},
        {ccfYaesuLegacy5Byte, "00 00 00 08", rckNone},
        {ccfYaesuLegacy5Byte, "08 00 00 00 00", rckNone},
        {ccfNone, "TX;", rckNone},
        {ccfKenwoodAscii, "FE FE 94 E0 1C 00 01 FD", rckNone},
        {ccfKenwoodAscii, "TX\x01", rckNone}, // refused, never sent
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RawCatTextKeying(QString::fromLatin1(c.Text), c.Family), c.Expected) << c.Family << " " << c.Text;
}

TEST(RigRawCat, DefinitionWritesCountBesideTheFamilyForms)
{
    const TKeyingWrites zz{QByteArray("ZZTX1;"), QByteArray("ZZTX0;")};
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("ZZTX1;"), ccfKenwoodAscii, zz), rckKeys);
    // The last keying command decides across both sources: TX; keys by the family form, then the
    // definition's own write releases.
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("TX;ZZTX0;"), ccfKenwoodAscii, zz), rckReleases);
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("TX;"), ccfKenwoodAscii, zz), rckKeys);
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("ZZTX1;"), ccfKenwoodAscii), rckNone);
    // A family the name does not tell: only the definition's writes, the text taken whole.
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("ZZTX1"), ccfNone, zz), rckKeys);
    // The release write is empty, so this definition gives only a keying form.
    const TKeyingWrites civ{QByteArray::fromHex("FEFE5AE0160101FD"), QByteArray()};
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("FE FE 5A E0 16 01 01 FD"), ccfNone, civ), rckKeys);
    // The frame is none of Icom's own keying forms, so it counts only through the definition, here
    // beside a known family.
    EXPECT_EQ(RawCatTextKeying(QStringLiteral("FE FE 5A E0 16 01 01 FD"), ccfIcomCiV, civ), rckKeys);
}

TEST(RigCatKeyer, TextPerFamily)
{
    // The leading space goes, the tab becomes a space, letters become capitals and the semicolon
    // is dropped, as it would end the CAT command early. The trailing space stays and keeps this
    // text apart from the next one.
    const QString clean = CleanKeyerText(QStringLiteral(" cq\tde test; "));
    EXPECT_EQ(clean, QStringLiteral("CQ DE TEST "));
    struct TCase
    {
        TCustomCatFamily Family;
        QString Text;
        V Expected;
    };
    const QString sixty(60, u'E');
    // Builds the expected Icom frame: command 17 and then thirty times 45, the ASCII code of E.
    std::string thirtyE = "17";
    for (int i = 0; i < 30; ++i)
        thirtyE += " 45";
    // Kenwood pads the text to 24 characters, so the 11 of the cleaned text get 13 more spaces;
    // Elecraft sends it as it is. Yaesu needs two commands, the text and then KYA; to send it. The
    // sixty letters show the limits: 24 for Kenwood, 48 for Yaesu and 30 for Icom, with the rest
    // cut off.
    const TCase cases[] = {
        {ccfKenwoodAscii, clean, {"T KY CQ DE TEST              ;"}},
        {ccfElecraftAscii, clean, {"T KY CQ DE TEST ;"}},
        {ccfYaesuNewCat, clean, {"T KM5CQ DE TEST ;", "T KYA;"}},
        {ccfYaesuNewCat, sixty, {"T KM5" + std::string(48, 'E') + ";", "T KYA;"}},
        {ccfKenwoodAscii, sixty, {"T KY " + std::string(24, 'E') + ";"}},
        {ccfIcomCiV, QStringLiteral("CQ"), {Civ("17 43 51")}},
        {ccfIcomCiV, sixty, {Civ(thirtyE.c_str())}},
        {ccfYaesuLegacy5Byte, clean, {}},
        {ccfNone, clean, {}},
    };
    for (const TCase& c : cases) {
        TRecordingSink sink;
        RunKeyerText(&sink, c.Family, 0x94, c.Text);
        EXPECT_EQ(sink.Log, c.Expected) << c.Family;
    }
}

TEST(RigCatKeyer, SpeedAndStopPerFamily)
{
    struct TCase
    {
        TCustomCatFamily Family;
        int Wpm;
        V Expected;
    };
    // Speeds are limited again per family: 4 stays 4 on Kenwood but becomes 8 on Elecraft. Icom
    // takes a level from 0 to 255 over 6 to 48 words per minute, so 27 gives (27 - 6) / 42 * 255 =
    // 127.5, sent as 01 28, and 60 ends at the top like 48.
    const TCase speed[] = {
        {ccfElecraftAscii, ClampKeyerWpm(70), {"T KS050;"}},
        {ccfKenwoodAscii, ClampKeyerWpm(2), {"T KS004;"}},
        {ccfYaesuNewCat, 25, {"T KS025;"}},
        {ccfElecraftAscii, 4, {"T KS008;"}},
        {ccfIcomCiV, 48, {Civ("14 0C 02 55")}},
        {ccfIcomCiV, 6, {Civ("14 0C 00 00")}},
        {ccfIcomCiV, 60, {Civ("14 0C 02 55")}},
        {ccfIcomCiV, 27, {Civ("14 0C 01 28")}},
        {ccfYaesuLegacy5Byte, 20, {}},
    };
    for (const TCase& c : speed) {
        TRecordingSink sink;
        RunKeyerSpeed(&sink, c.Family, 0x94, c.Wpm);
        EXPECT_EQ(sink.Log, c.Expected) << c.Family << " " << c.Wpm;
    }
    // Stopping also ends transmission on the text families, with TX0; or RX; after the stop
    // command. Elecraft's stop holds a control byte and so goes out as bytes. The speed field is
    // not used in these rows.
    const TCase stop[] = {
        {ccfYaesuNewCat, 0, {"T KY0;", "T TX0;"}},
        {ccfKenwoodAscii, 0, {"T KY0;", "T RX;"}},
        {ccfElecraftAscii, 0, {"H 04 3B", "T RX;"}},
        {ccfIcomCiV, 0, {Civ("17 FF")}},
        {ccfYaesuLegacy5Byte, 0, {}},
    };
    for (const TCase& c : stop) {
        TRecordingSink sink;
        RunKeyerStop(&sink, c.Family, 0x94);
        EXPECT_EQ(sink.Log, c.Expected) << c.Family;
    }
    // The same stop commands joined into one block, for a caller that writes bytes and has no
    // sink.
    EXPECT_EQ(KeyerStopBytes(ccfKenwoodAscii, 0x94), QByteArray("KY0;RX;"));
    EXPECT_EQ(KeyerStopBytes(ccfIcomCiV, 0x94), QByteArray::fromHex("FEFE94E017FFFD"));
    // A family without a CAT keyer gives an empty block, in line with IsCatKeyerFamily below.
    EXPECT_TRUE(KeyerStopBytes(ccfYaesuLegacy5Byte, 0x94).isEmpty());
    EXPECT_TRUE(IsCatKeyerFamily(ccfIcomCiV));
    EXPECT_FALSE(IsCatKeyerFamily(ccfYaesuLegacy5Byte));
    EXPECT_FALSE(IsCatKeyerFamily(ccfNone));
}
