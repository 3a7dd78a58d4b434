// The client side of the TNC host protocols as bytes: the commands per protocol, the
// TNC's lines as events, and the ARDOP data framing both ways.
#include "Model.ArqTncProtocol.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <string>
#include <vector>

namespace ArqTncClientProtocolTest {

using namespace Model::ArqTncProtocol;


using K = TArqTncClientEventKind;


// Every line is closed with a bar, so one string comparison covers the number of lines, their
// order and their bytes. The carriage return stays in the text, and a missing one fails the test.
std::string Show(const std::vector<QByteArray>& ALines)
{
    std::string out;
    for (const QByteArray& l : ALines)
        out += l.toStdString() + "|";
    return out;
}

std::string Show(const QByteArray& ALine)
{
    return ALine.toStdString();
}


// The whole sequence is compared, as the order counts as much as the wording: ARDOP starts with
// INITIALIZE and sets the call before LISTEN, and in VARA's sequence the listen state follows the
// call and the bandwidth.
TEST(ArqTncClientCommands, SetUpLinesPerProtocolInOrder)
{
    struct TRow
    {
        TArqExternalProtocol Protocol;
        const char* Call;
        const char* Grid;
        int Hz;
        bool Listen;
        const char* Expect;
    };
    // The raw call and locator come from the user, so they are upper-cased, trimmed and freed of
    // brackets here: "<Q9XYZ>" becomes Q9XYZ. The VARA rows show that a locator is left out even
    // when a good one is given. The same 2300 Hz becomes 2000MAX for ARDOP and BW2300 for VARA.
    const TRow rows[] = {
        {aepArdopTcp, "q9zzz/p", " fn31pr ", 500, true,
         "INITIALIZE\r|PROTOCOLMODE ARQ\r|MYCALL Q9ZZZ/P\r|GRIDSQUARE FN31PR\r|ARQBW 500MAX\r|ENABLEPINGACK TRUE\r|"
         "LISTEN TRUE\r|"},
        // Three characters: no locator line; eight: cut to six; an empty call is NOCALL.
        {aepArdopTcp, "", "FN3", 200, false,
         "INITIALIZE\r|PROTOCOLMODE ARQ\r|MYCALL NOCALL\r|ARQBW 200MAX\r|ENABLEPINGACK TRUE\r|LISTEN FALSE\r|"},
        {aepArdopTcp, "<Q9XYZ>", "fn31pr12", 2300, true,
         "INITIALIZE\r|PROTOCOLMODE ARQ\r|MYCALL Q9XYZ\r|GRIDSQUARE FN31PR\r|ARQBW 2000MAX\r|ENABLEPINGACK TRUE\r|"
         "LISTEN TRUE\r|"},
        {aepVaraTcp, "q9zzz", "FN31pr", 2300, true,
         "MYCALL Q9ZZZ\r|PUBLIC ON\r|BW2300\r|CHAT ON\r|LISTEN ON\r|VERSION\r|"},
        {aepVaraTcp, " ", "", 500, false, "MYCALL NOCALL\r|PUBLIC ON\r|BW500\r|CHAT ON\r|LISTEN OFF\r|VERSION\r|"},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Expect);
        EXPECT_EQ(Show(ConfigureLinkLines(r.Protocol, r.Call, r.Grid, r.Hz, r.Listen)), r.Expect);
    }
}

// Each pair sits on both sides of a limit. For ARDOP the limit itself belongs to the narrower
// word, 250 giving 200MAX and 251 giving 500MAX. VARA's last step differs: 2500 already takes the
// wider word.
TEST(ArqTncClientCommands, BandwidthWordsAtTheirEdges)
{
    const std::pair<int, const char*> ardop[] = {{250, "ARQBW 200MAX"},  {251, "ARQBW 500MAX"},
                                                  {600, "ARQBW 500MAX"},  {601, "ARQBW 1000MAX"},
                                                  {1200, "ARQBW 1000MAX"}, {1201, "ARQBW 2000MAX"}};
    for (const auto& [hz, word] : ardop)
        EXPECT_EQ(ArdopBandwidthCommand(hz), word) << hz;
    const std::pair<int, const char*> vara[] = {
        {600, "BW500"}, {601, "BW2300"}, {2499, "BW2300"}, {2500, "BW2750"}};
    for (const auto& [hz, word] : vara)
        EXPECT_EQ(VaraBandwidthCommand(hz), word) << hz;
}

// An unusable target gives an empty line, so there is nothing to send, whereas an empty own call
// becomes NOCALL and the command still goes out. The count after ARQCALL is held to 2..15, as 1
// and 30 show, and VARA's CONNECT carries none. A target such as "Q9XYZ>Q9AAA" is cut at the
// bracket.
TEST(ArqTncClientCommands, LinkCommandsPerProtocol)
{
    struct TRow
    {
        QByteArray Got;
        const char* Expect;
    };
    const TRow rows[] = {
        {ConnectCallLine(aepArdopTcp, "Q9ZZZ", "q9xyz", 30), "ARQCALL Q9XYZ 15\r"},
        {ConnectCallLine(aepArdopTcp, "Q9ZZZ", "Q9XYZ", 1), "ARQCALL Q9XYZ 2\r"},
        {ConnectCallLine(aepArdopTcp, "Q9ZZZ", "Q9XYZ", 8), "ARQCALL Q9XYZ 8\r"},
        {ConnectCallLine(aepVaraTcp, "q9zzz", "Q9XYZ>Q9AAA", 8), "CONNECT Q9ZZZ Q9XYZ\r"},
        {ConnectCallLine(aepVaraTcp, "", "Q9XYZ", 8), "CONNECT NOCALL Q9XYZ\r"},
        {ConnectCallLine(aepArdopTcp, "Q9ZZZ", " <> ", 8), ""},
        {ConnectCallLine(aepVaraTcp, "Q9ZZZ", "", 8), ""},
        {PingLine(aepArdopTcp, "q9xyz"), "PING Q9XYZ 3\r"},
        {PingLine(aepVaraTcp, "q9xyz"), "CQFRAME Q9XYZ 500\r"},
        {PingLine(aepArdopTcp, "*"), ""},
        {BeaconLine(aepArdopTcp, "Q9ZZZ", 500), "SENDID\r"},
        {BeaconLine(aepVaraTcp, "q9zzz", 500), "CQFRAME Q9ZZZ 500\r"},
        {BeaconLine(aepVaraTcp, "Q9ZZZ", 2300), "CQFRAME Q9ZZZ 2300\r"},
        {BeaconLine(aepVaraTcp, "", 2750), "CQFRAME NOCALL 2750\r"},
        {DisconnectLinkLine(aepArdopTcp), "DISCONNECT\r"},
        {DisconnectLinkLine(aepVaraTcp), "DISCONNECT\r"},
        {AbortLinkLine(aepArdopTcp), "ABORT\r"},
        {AbortLinkLine(aepVaraTcp), "ABORT\r"},
    };
    for (const TRow& r : rows)
        EXPECT_EQ(Show(r.Got), r.Expect);
}


// One event as text: "ptt:1", "conn:Q9XYZ:500", "heard:Q9ZZZ:FN31:12", "log:[ARDOP] X".
std::string Show(const std::vector<TArqTncClientEvent>& AEvents)
{
    // Every event ends in a semicolon, so a line that raises two events, or none, differs from one
    // that raises a single event. A field that a kind does not print here is not checked by the
    // tables.
    std::string out;
    for (const TArqTncClientEvent& e : AEvents) {
        // The C locale is named outright because one test below changes the default to German. A
        // number printed through that default would show a comma and fail even if the parser had
        // read it correctly.
        const std::string snr = QLocale::c().toString(double(e.SnrDb), 'g', 6).toStdString();
        switch (e.Kind) {
        case K::cekPtt: out += std::string("ptt:") + (e.Flag ? "1" : "0"); break;
        case K::cekBusy: out += std::string("busy:") + (e.Flag ? "1" : "0"); break;
        case K::cekLinkConnected: out += "conn:" + e.Call.toStdString() + ":" + std::to_string(e.Value); break;
        case K::cekLinkDisconnected: out += "disc"; break;
        case K::cekBuffer: out += "buf:" + std::to_string(e.Value); break;
        case K::cekSnr: out += "snr:" + snr; break;
        case K::cekPingReply: out += "pingreply:" + e.Call.toStdString() + ":" + snr; break;
        case K::cekStationHeard:
            out += "heard:" + e.Call.toStdString() + ":" + e.Grid.toStdString() + ":" + snr;
            break;
        case K::cekBitrate: out += "rate:" + std::to_string(e.Value) + ":" + std::to_string(e.Value2); break;
        case K::cekLog: out += "log:" + e.Text.toStdString(); break;
        }
        out += ";";
    }
    return out;
}

// One TNC line and the events it must raise, in the text form Show writes. An empty expectation
// means that the line is swallowed without a log entry.
struct TLineRow
{
    const char* Line;
    const char* Expect;
};

// Every row of the ARDOP table, and the fallbacks.
const TLineRow kArdopRows[] = {
    {"PTT TRUE", "ptt:1;"},
    {"ptt false", "ptt:0;"},
    {"KEYED TRUE", "ptt:1;"},
    {"BUSY TRUE", "busy:1;"},
    {"BUSY FALSE", "busy:0;"},
    {"CONNECTED q9xyz 500", "conn:Q9XYZ:500;"},
    {"CONNECTED Q9XYZ 2000", "conn:Q9XYZ:2000;"},
    {"CONNECTED Q9XYZ", "conn:Q9XYZ:500;"},
    {"CONNECTED Q9XYZ wide", "conn:Q9XYZ:500;"},
    {"DISCONNECTED", "disc;"},
    {"NEWSTATE DISC", "disc;"},
    {"newstate disc", "disc;"},
    {"NEWSTATE IRS", "log:[ARDOP] NEWSTATE IRS;"},
    {"BUFFER 1234", "buf:1234;"},
    {"BUFFER x", "buf:0;"},
    {"PINGACK 7 80", "snr:7;pingreply::7;"},
    {"PINGACK -3.5 40", "snr:-3.5;pingreply::-3.5;"},
    {"PINGACK", "snr:0;pingreply::0;"},
    {"PING Q9ZZZ>Q9XYZ 12 90", "heard:Q9ZZZ::12;"},
    {"PING Q9ZZZ>Q9XYZ", "heard:Q9ZZZ::0;"},
    {"PING ***>Q9XYZ 1 10", "heard:::1;"}, // the target is never taken for the caller
    {"PING >Q9XYZ 1 10", "heard:::1;"},
    {"IDF Q9ZZZ", "heard:Q9ZZZ::0;"},
    {"IDF q9zzz fn31pr", "heard:Q9ZZZ:FN31PR:0;"},
    {"INPUTPEAKS -100 100", ""},
    {"INITIALIZE", "log:[ARDOP] INITIALIZE;"},
    {"FAULT MYCALL not set", "log:[ARDOP] FAULT MYCALL not set;"},
    {"PTT ON", "ptt:0;"},
};

// VARA switches with ON and OFF, so "PTT TRUE" reads as off. CONNECTED names the own call first
// and the peer second; with one call there is no peer and no event. A missing bandwidth becomes
// 2300. An unreadable SN raises nothing, while an unreadable BUFFER counts as 0. In BITRATE the
// level must stand in parentheses, otherwise it is 1, and a missing rate becomes 100.
const TLineRow kVaraRows[] = {
    {"PTT ON", "ptt:1;"},
    {"PTT OFF", "ptt:0;"},
    {"PTT TRUE", "ptt:0;"},
    {"BUSY ON", "busy:1;"},
    {"BUSY OFF", "busy:0;"},
    {"CONNECTED Q9ZZZ q9xyz 2300", "conn:Q9XYZ:2300;"},
    {"CONNECTED Q9ZZZ Q9XYZ 500", "conn:Q9XYZ:500;"},
    {"CONNECTED Q9ZZZ Q9XYZ", "conn:Q9XYZ:2300;"},
    {"CONNECTED Q9ZZZ", ""},
    {"DISCONNECTED", "disc;"},
    {"SN 4.5", "snr:4.5;"},
    {"SN -12", "snr:-12;"},
    {"SN abc", ""},
    {"SN", ""},
    {"BITRATE (3) 1200 BPS", "rate:3:1200;"},
    {"BITRATE 3 1200", "rate:1:1200;"},
    {"BITRATE () 1200", "rate:1:1200;"},
    {"BITRATE )3( 1200", "rate:1:1200;"},
    {"BITRATE (x) 1200", "rate:1:1200;"},
    {"BITRATE (3)", "rate:3:100;"},
    {"BITRATE (3) fast", "rate:3:100;"},
    {"BUFFER 77", "buf:77;"},
    {"BUFFER -", "buf:0;"},
    {"CQFRAME q9xyz 500", "heard:Q9XYZ::0;"},
    {"CQFRAME", ""},
    {"IAMALIVE", ""},
    {"OK", ""},
    {"NEWSTATE DISC", "log:[TNC] NEWSTATE DISC;"},
    {"VERSION 4.8", "log:[TNC] VERSION 4.8;"},
};


TEST(ArqTncClientLines, ArdopLinesBecomeTheirEvents)
{
    // A PINGACK raises two events, the SNR first and then the reply, and both carry the same
    // value. The reply's call is empty because the line names no station. A CONNECTED without a
    // readable bandwidth becomes 500 here, not 2300 as in the VARA table.
    for (const TLineRow& r : kArdopRows)
        EXPECT_EQ(Show(HandleArdopControlLine(QString::fromLatin1(r.Line))), r.Expect) << r.Line;
}

TEST(ArqTncClientLines, VaraLinesBecomeTheirEvents)
{
    for (const TLineRow& r : kVaraRows)
        EXPECT_EQ(Show(HandleVaraControlLine(QString::fromLatin1(r.Line))), r.Expect) << r.Line;
}

// Two settings are switched because they are separate: Qt's conversions can follow the default
// QLocale, while strtod and its relatives follow LC_NUMERIC. A parser leaning on either one would
// misread the point in "-3.5".
TEST(ArqTncClientLines, NumbersAreReadTheSameUnderAGermanLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The result is copied into a string at once, as a later setlocale call may overwrite the
    // buffer the pointer leads to.
    const std::string was = std::setlocale(LC_NUMERIC, nullptr);
    // On a machine without this locale the call fails and changes nothing. The test then still
    // covers the Qt side.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(Show(HandleArdopControlLine("PINGACK -3.5 40")), "snr:-3.5;pingreply::-3.5;");
    EXPECT_EQ(Show(HandleVaraControlLine("SN 4.5")), "snr:4.5;");
    // A comma is no decimal point here.
    EXPECT_EQ(Show(HandleVaraControlLine("SN 4,5")), "");
    std::setlocale(LC_NUMERIC, was.c_str());
    QLocale::setDefault(before);
}

TEST(ArqTncClientLines, TheControlSplitterDropsALineLongerThanTheClientLimit)
{
    TArqTncLineSplitter s(kClientMaxLineBytes);
    QStringList lines;
    const QByteArray longest(kClientMaxLineBytes, 'A');
    // No carriage return has arrived yet, so the splitter must hold exactly the permitted number
    // of bytes without giving up. The next read begins with the missing return and completes the
    // line, which proves that the limit itself is allowed.
    s.Append(longest.constData(), std::size_t(longest.size()), lines);
    s.Append("\rPTT TRUE\r", 10, lines);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), kClientMaxLineBytes);
    EXPECT_EQ(lines[1], "PTT TRUE");
    // One byte more: that line is gone whole, its tail never becomes a line.
    lines.clear();
    // No return stands between the B's and the first PTT TRUE, so these belong to one line that is
    // too long. If the splitter merely emptied its buffer at the limit, the rest would come out as
    // a genuine PTT command and key the radio.
    const QByteArray over = QByteArray(kClientMaxLineBytes + 1, 'B') + "PTT TRUE\rBUSY TRUE\r";
    s.Append(over.constData(), std::size_t(over.size()), lines);
    EXPECT_EQ(lines, QStringList{"BUSY TRUE"});
    EXPECT_EQ(s.HeldBytes(), 0u);
}

// 3000 bytes make two full chunks of 1024 and a rest of 952. The frames are compared by length, by
// content once joined, and with the single stream that ArdopDataStream builds.
TEST(ArqTncClientData, OutgoingPayloadIsCutIntoLengthPrefixedChunks)
{
    const QByteArray payload(3000, 'x');
    const std::vector<QByteArray> frames = ArdopDataFrames(payload.constData(), std::size_t(payload.size()));
    // This is an ASSERT and not an EXPECT because the code below indexes three frames; with fewer
    // it would read beyond the vector.
    ASSERT_EQ(frames.size(), 3u);
    const int lengths[] = {1024, 1024, 952};
    QByteArray joined;
    for (std::size_t i = 0; i < 3; ++i) {
        // The bytes are read as unsigned because plain char may be signed: 952 is 0x03B8, and 0xB8
        // would turn negative and spoil the sum. The high byte comes first, and the length does
        // not count its own two bytes.
        const auto* f = reinterpret_cast<const unsigned char*>(frames[i].constData());
        EXPECT_EQ((int(f[0]) << 8) | int(f[1]), lengths[i]);
        EXPECT_EQ(frames[i].size(), lengths[i] + 2);
        joined += frames[i].mid(2);
    }
    EXPECT_EQ(joined, payload);
    EXPECT_EQ(ArdopDataStream(payload.constData(), std::size_t(payload.size())), frames[0] + frames[1] + frames[2]);
    EXPECT_TRUE(ArdopDataFrames("", 0).empty());
    EXPECT_TRUE(ArdopDataStream("", 0).isEmpty());
    const std::vector<QByteArray> one = ArdopDataFrames("abc", 3);
    ASSERT_EQ(one.size(), 1u);
    // The literal is split because a hex escape takes in all hex digits that follow, and a, b and
    // c are such digits. The explicit size of 5 is needed as the leading zero byte would otherwise
    // end the string.
    EXPECT_EQ(one[0], QByteArray("\x00\x03" "abc", 5));
}


// Builds a frame as the TNC sends it: unlike the outgoing frames it has a tag, and the length
// counts it. "hello" gives 5 + 3 = 8, so ten bytes in all. The tag has to be three characters
// long, as the 3 is fixed.
QByteArray Frame(const char* ATag, const QByteArray& APayload)
{
    const int n = int(APayload.size()) + 3;
    QByteArray f;
    f.append(char(n >> 8));
    f.append(char(n & 0xFF));
    return f + ATag + APayload;
}

// A bare length prefix, which lets a row announce a size that does not match what follows.
QByteArray Length(int AValue)
{
    QByteArray f;
    f.append(char(AValue >> 8));
    f.append(char(AValue & 0xFF));
    return f;
}


TEST(ArqTncClientData, IncomingFramesAreDeliveredWholeAndBadLengthsEmptyTheBuffer)
{
    struct TRow
    {
        const char* Name;
        std::vector<QByteArray> Reads;
        std::vector<QByteArray> Expect;
        std::size_t HeldAfter;
    };
    const QByteArray big(8189, 'z'); // tag + data = 8192, the largest frame taken
    // After an impossible length nothing tells where the next frame begins, so the good "lost"
    // frame in the same read goes as well; a later read starts afresh. The partial row holds 2
    // length bytes, 3 tag bytes and 1 data byte, hence 6.
    const TRow rows[] = {
        {"one ARQ frame", {Frame("ARQ", "hello")}, {"hello"}, 0},
        {"FEC is delivered too", {Frame("FEC", "fec!")}, {"fec!"}, 0},
        {"split over two reads", {Frame("ARQ", "hello").left(4), Frame("ARQ", "hello").mid(4)}, {"hello"}, 0},
        {"split inside the length", {Frame("ARQ", "hi").left(1), Frame("ARQ", "hi").mid(1)}, {"hi"}, 0},
        {"two frames in one read", {Frame("ARQ", "one") + Frame("FEC", "two")}, {"one", "two"}, 0},
        {"IDF and ERR are dropped", {Frame("IDF", "Q9ZZZ") + Frame("ERR", "bad") + Frame("ARQ", "ok")}, {"ok"}, 0},
        {"an empty ARQ frame raises nothing", {Frame("ARQ", "") + Frame("ARQ", "x")}, {"x"}, 0},
        {"the largest frame", {Frame("ARQ", big)}, {big}, 0},
        {"8193 empties the buffer", {Length(8193) + "ARQ" + QByteArray(100, 'q')}, {}, 0},
        {"below 3 empties the buffer", {Length(2) + "ARQ" + Frame("ARQ", "lost")}, {}, 0},
        {"reading resumes after an emptied buffer", {Length(9000) + "ARQxx", Frame("ARQ", "next")}, {"next"}, 0},
        {"a partial frame waits", {Frame("ARQ", "hello").left(6)}, {}, 6},
    };
    for (const TRow& r : rows) {
        SCOPED_TRACE(r.Name);
        // A new accumulator per row keeps held bytes from leaking into the next case. Within a row
        // the same one takes all reads, as it has to remember the part of a frame that came first.
        TArdopDataAccumulator acc;
        std::vector<QByteArray> got;
        for (const QByteArray& read : r.Reads)
            acc.Append(read.constData(), std::size_t(read.size()), got);
        EXPECT_EQ(got, r.Expect);
        EXPECT_EQ(acc.HeldBytes(), r.HeldAfter);
    }
}

} // namespace ArqTncClientProtocolTest
