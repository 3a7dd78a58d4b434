/*
 * Checks the TNC host protocol with plain calls and no sockets. Command lines go through
 * HandleCommandLine with a TArqTncHostState, and the notice builders read and update the same
 * state, so a later query answers what an earlier command or notice left there. Received bytes go
 * through a line splitter or a KISS accumulator, which keep unfinished input between calls. Tests
 * and table rows start with a new state or decoder, but within a test the order of calls matters.
 * The process-wide setting touched is Qt's default locale, which NoticeTexts sets to C when it has
 * finished with German.
 */
#include "Model.ArqTncProtocol.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <random>
#include <string>
#include <vector>

using namespace Model::ArqTncProtocol;

namespace {

using K = TArqTncHostEventKind;

// Makes the CR visible, so a missing or doubled terminator shows in a failed comparison: "OK\r"
// becomes "OK<CR>". Other bytes pass unchanged and an empty reply stays empty.
std::string Show(const QByteArray& A)
{
    std::string out;
    for (const char c : A)
        out += c == '\r' ? std::string("<CR>") : std::string(1, c);
    return out;
}

// The defaults are expectations too. A row that leaves out Source, Target, Hz or Flag requires an
// empty call, 0 or false in the event, so the BW-5 row also proves that a refused width does not
// leak into it.
struct TCommandRow
{
    const char* Line;
    const char* Reply; // without its CR
    // hekNone stands for refused commands and also for accepted ones that raise nothing, such as
    // PUBLIC ON with its OK.
    K Kind;
    const char* Source = "";
    const char* Target = "";
    // For CQFRAME this is 500 in a fresh state when the width is left out or is no number, as in
    // "CQFRAME Q9ZZZ wide".
    int Hz = 0;
    // On or off for a listen event; for a disconnect it tells ABORT (true) from DISCONNECT
    // (false).
    bool Flag = false;
};

// One row per command form, from a fresh state.
const TCommandRow kRows[] = {
    {"MYCALL q9zzz Q9ZZZ-1", "OK", K::hekMyCall, "Q9ZZZ"},
    {"MYCALL", "WRONG", K::hekNone},
    {"VERSION", kVersionReply, K::hekNone},
    {"LISTEN ON", "OK", K::hekListen, "", "", 0, true},
    {"listen cq", "OK", K::hekListen, "", "", 0, true},
    {"LISTEN OFF", "OK", K::hekListen, "", "", 0, false},
    {"LISTEN MAYBE", "WRONG", K::hekNone},
    {"LISTEN", "WRONG", K::hekNone},
    {"BW2300", "OK", K::hekBandwidth, "", "", 2300},
    {"bw500", "OK", K::hekBandwidth, "", "", 500},
    {"BW", "WRONG", K::hekNone},
    {"BWabc", "WRONG", K::hekNone},
    {"BW0", "WRONG", K::hekNone},
    {"BW-5", "WRONG", K::hekNone},
    {"BW 2300", "WRONG", K::hekNone},
    {"PUBLIC ON", "OK", K::hekNone},
    {"COMPRESSION TEXT", "OK", K::hekNone},
    {"WINLINK SESSION", "OK", K::hekNone},
    {"P2P SESSION", "OK", K::hekNone},
    {"RETRIES 5", "OK", K::hekNone},
    {"CALLINT", "OK", K::hekNone},
    {"BUSYDETECT 3", "OK", K::hekNone},
    {"BUSYRESEED", "OK", K::hekNone},
    {"MONITOR ON", "OK", K::hekNone},
    {"CHAT ON", "OK", K::hekListen, "", "", 0, true},
    {"CHAT OFF", "OK", K::hekNone},
    {"CHAT", "WRONG", K::hekNone},
    {"SN", "SN 0.0", K::hekNone},
    {"BITRATE", "BITRATE (1) 87 BPS", K::hekNone},
    {"BUFFER", "BUFFER 0", K::hekNone},
    {"connect q9zzz q9xyz", "OK", K::hekConnect, "Q9ZZZ", "Q9XYZ"},
    {"CONNECT\tQ9ZZZ  \t Q9XYZ", "OK", K::hekConnect, "Q9ZZZ", "Q9XYZ"},
    {"CONNECT Q9ZZZ Q9XYZ VIA Q9RPT", "WRONG", K::hekNone},
    {"CONNECT Q9ZZZ", "WRONG", K::hekNone},
    {"CQFRAME Q9ZZZ", "OK", K::hekBeacon, "Q9ZZZ", "", 500},
    {"CQFRAME q9zzz 2300", "OK", K::hekBeacon, "Q9ZZZ", "", 2300},
    {"CQFRAME Q9ZZZ wide", "OK", K::hekBeacon, "Q9ZZZ", "", 500},
    {"CQFRAME", "WRONG", K::hekNone},
    {"PING q9xyz", "OK", K::hekPing, "", "Q9XYZ"},
    {"PING", "WRONG", K::hekNone},
    {"DISCONNECT", "OK", K::hekDisconnect, "", "", 0, false},
    {"ABORT", "OK", K::hekDisconnect, "", "", 0, true},
    {"CLEANTXBUFFER", "CLEANTXBUFFER OK", K::hekNone},
    {"TUNE ?", "TUNE -6", K::hekNone},
    {"TUNE 50", "OK", K::hekNone},
    {"TUNE", "OK", K::hekNone},
    {"CWID ON", "WRONG", K::hekNone},
    {"SNX", "WRONG", K::hekNone},
};

} // namespace

// A new state for each row keeps the rows independent: BUFFER answers 0 and CQFRAME falls back to
// 500 wherever they stand in the table.
TEST(ArqTncProtocol, EachCommandRepliesByteForByteAndRaisesItsEvent)
{
    for (const TCommandRow& row : kRows) {
        SCOPED_TRACE(row.Line);
        TArqTncHostState state;
        // The line goes in without a CR, in the form TArqTncLineSplitter hands lines out.
        const TArqTncCommandResult r = HandleCommandLine(QString::fromLatin1(row.Line), state);
        EXPECT_EQ(Show(r.Reply), std::string(row.Reply) + "<CR>");
        EXPECT_EQ(r.Event.Kind, row.Kind);
        EXPECT_EQ(r.Event.SourceCall.toStdString(), row.Source);
        EXPECT_EQ(r.Event.TargetCall.toStdString(), row.Target);
        EXPECT_EQ(r.Event.BandwidthHz, row.Hz);
        EXPECT_EQ(r.Event.Flag, row.Flag);
    }
}

// One state runs through all the steps, so an expectation rests on the commands above it and the
// steps cannot be reordered freely.
TEST(ArqTncProtocol, CommandsRememberWhatLaterOnesAnswer)
{
    TArqTncHostState s;
    // A blank line gets no reply at all, whereas an unknown word such as SNX gets WRONG.
    EXPECT_TRUE(HandleCommandLine(QStringLiteral(""), s).Reply.isEmpty());
    EXPECT_TRUE(HandleCommandLine(QStringLiteral(" \t "), s).Reply.isEmpty());

    HandleCommandLine(QStringLiteral("BW2300"), s);
    EXPECT_EQ(s.BandwidthHz, 2300);
    // Without a width of its own the beacon takes the one BW2300 stored, not the 500 of a fresh
    // state.
    EXPECT_EQ(HandleCommandLine(QStringLiteral("CQFRAME Q9ZZZ"), s).Event.BandwidthHz, 2300);
    // A refused width leaves the last one.
    HandleCommandLine(QStringLiteral("BW0"), s);
    EXPECT_EQ(s.BandwidthHz, 2300);

    // CHAT is one-sided: ON enables listening, OFF leaves the setting as it was. Both starting
    // values are tried, because with one alone a CHAT OFF that forced that value would pass as
    // well.
    HandleCommandLine(QStringLiteral("LISTEN ON"), s);
    HandleCommandLine(QStringLiteral("CHAT OFF"), s);
    EXPECT_TRUE(s.ListenEnabled);
    HandleCommandLine(QStringLiteral("LISTEN OFF"), s);
    HandleCommandLine(QStringLiteral("CHAT OFF"), s);
    EXPECT_FALSE(s.ListenEnabled);
    HandleCommandLine(QStringLiteral("CHAT ON"), s);
    EXPECT_TRUE(s.ListenEnabled);
}

// The notice reports at least 10 BPS and the query at least 50. A rate of 5 therefore reads 10 in
// the notice and 50 in the query after it, while 1200 lies above both floors and reads the same in
// each. A level of 0 is shown as 1.
TEST(ArqTncProtocol, BitrateNoticeAndQueryHaveTheirOwnFloors)
{
    TArqTncHostState s;
    EXPECT_EQ(Show(HandleCommandLine(QStringLiteral("BITRATE"), s).Reply), "BITRATE (1) 87 BPS<CR>");
    EXPECT_EQ(Show(BitrateNotice(s, 0, 5)), "BITRATE (1) 10 BPS<CR>");
    EXPECT_EQ(Show(HandleCommandLine(QStringLiteral("BITRATE"), s).Reply), "BITRATE (1) 50 BPS<CR>");
    EXPECT_EQ(Show(BitrateNotice(s, 4, 1200)), "BITRATE (4) 1200 BPS<CR>");
    EXPECT_EQ(Show(HandleCommandLine(QStringLiteral("bitrate"), s).Reply), "BITRATE (4) 1200 BPS<CR>");
}

TEST(ArqTncProtocol, BufferNoticeOnlyOnChangeOrForce)
{
    TArqTncHostState s;
    EXPECT_EQ(Show(HandleCommandLine(QStringLiteral("BUFFER"), s).Reply), "BUFFER 0<CR>");
    EXPECT_EQ(Show(BufferNotice(s, 100, false)), "BUFFER 100<CR>");
    EXPECT_TRUE(BufferNotice(s, 100, false).isEmpty());
    EXPECT_EQ(Show(BufferNotice(s, 100, true)), "BUFFER 100<CR>");
    EXPECT_EQ(Show(HandleCommandLine(QStringLiteral("BUFFER"), s).Reply), "BUFFER 100<CR>");
    // Negative counts are reported as 0. That differs from the 100 sent before, so the notice goes
    // out without force.
    EXPECT_EQ(Show(BufferNotice(s, -7, false)), "BUFFER 0<CR>");
    // A new link forgets the count, so the first report after it always goes out.
    BufferNotice(s, 0, false);
    // Without this connect the next notice would repeat the 0 reported just before and come back
    // empty.
    ConnectedNotice(s, QStringLiteral("A1A"), QStringLiteral("B1B"), 500);
    EXPECT_TRUE(s.SessionUp);
    EXPECT_EQ(Show(BufferNotice(s, 0, false)), "BUFFER 0<CR>");
    DisconnectedNotice(s);
    EXPECT_FALSE(s.SessionUp);
}

TEST(ArqTncProtocol, NoticeTexts)
{
    // The default locale must not reach the numbers.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TArqTncHostState s;
    // German writes a decimal comma, so a number formatted through the default locale would read
    // "SN -3,3" here. The value is rounded to one decimal, and 12 below keeps its ".0".
    EXPECT_EQ(Show(SnrNotice(s, -3.26f)), "SN -3.3<CR>");
    EXPECT_EQ(Show(HandleCommandLine(QStringLiteral("SN"), s).Reply), "SN -3.3<CR>");
    EXPECT_EQ(Show(SnrNotice(s, 12.0f)), "SN 12.0<CR>");
    // The default locale belongs to the whole process, so leaving German set would reach the tests
    // that run afterwards.
    QLocale::setDefault(QLocale::c());

    // Calls are trimmed and put in upper case. Narrow widths are raised to 200: the 0 here and the
    // 50 in the CQFRAME notice below both read 200, while 2300 passes as it is.
    EXPECT_EQ(Show(ConnectedNotice(s, QStringLiteral("q9zzz"), QStringLiteral(" q9xyz-2 "), 0)),
              "CONNECTED Q9ZZZ Q9XYZ-2 200<CR>");
    EXPECT_EQ(Show(ConnectedNotice(s, QStringLiteral("Q9ZZZ"), QStringLiteral("Q9XYZ"), 2300)),
              "CONNECTED Q9ZZZ Q9XYZ 2300<CR>");
    EXPECT_EQ(Show(CqFrameNotice(QStringLiteral("q9abc"), 50)), "CQFRAME Q9ABC 200<CR>");
    EXPECT_EQ(Show(CqFrameNotice(QStringLiteral("Q9ABC"), 2300)), "CQFRAME Q9ABC 2300<CR>");
    // A blank call gives no line at all, not a CQFRAME with a gap in it.
    EXPECT_TRUE(CqFrameNotice(QStringLiteral("  "), 500).isEmpty());
    EXPECT_EQ(Show(DisconnectedNotice(s)), "DISCONNECTED<CR>");
    EXPECT_EQ(Show(PttLine(true)) + Show(PttLine(false)), "PTT ON<CR>PTT OFF<CR>");
    EXPECT_EQ(Show(BusyLine(true)) + Show(BusyLine(false)), "BUSY ON<CR>BUSY OFF<CR>");
    EXPECT_EQ(Show(PendingLine(true)) + Show(PendingLine(false)), "PENDING<CR>CANCELPENDING<CR>");
    EXPECT_EQ(Show(KeepAliveLine()), "IAMALIVE<CR>");
}

// A CR ends a command, wherever the reads happen to cut the bytes; what follows the last CR waits
// for the next Append.
TEST(ArqTncProtocol, LineSplitter)
{
    struct TRow
    {
        // One Append call per chunk, so a row with several chunks is a stream cut across reads.
        std::vector<std::string> Chunks;
        QStringList Lines;
    };
    // The two strings sit on either side of the limit: kMaxLineBytes characters pass whole, one
    // more discards everything up to the next CR. A row below cuts longLine at 600, and substr
    // throws when its start lies past the end, so kMaxLineBytes must not fall below 599.
    const std::string longLine(kMaxLineBytes + 1, 'A');
    const std::string fullLine(kMaxLineBytes, 'B');
    const TRow rows[] = {
        {{"SN\r"}, {"SN"}},
        {{"SN\r\nBUFFER\r\n"}, {"SN", "BUFFER"}},
        {{"S", "N\r"}, {"SN"}},
        {{"SN\n", "BUFFER\n"}, {}},            // LF alone ends nothing
        {{"S\nN\r"}, {"SN"}},                  // LF bytes are dropped, not kept
        {{"\r\r  \t\r"}, {}},                  // empty lines are no commands
        {{"  CONNECT A B  \r"}, {"CONNECT A B"}},
        {{longLine + "DISCONNECT\rSN\r"}, {"SN"}}, // an over-long line's tail never runs
        {{longLine.substr(0, 600), longLine.substr(600) + "X\r", "SN\r"}, {"SN"}},
        {{fullLine + "\r"}, {QString::fromStdString(fullLine)}},
    };
    for (const TRow& row : rows) {
        // Forty characters tell the rows apart without printing an over-long line into the log.
        SCOPED_TRACE(row.Chunks.front().substr(0, 40));
        TArqTncLineSplitter split;
        QStringList lines;
        for (const std::string& c : row.Chunks)
            split.Append(c.data(), c.size(), lines);
        EXPECT_EQ(lines, row.Lines);
        EXPECT_LE(split.HeldBytes(), std::size_t(kMaxLineBytes));
    }
}

namespace {

// Takes ints because a braced 0xC0 does not fit a signed char and would be refused as a narrowing
// conversion.
QByteArray Bytes(std::initializer_list<int> AValues)
{
    QByteArray out;
    for (const int v : AValues)
        out.append(char(v));
    return out;
}

// The accumulator is the caller's, so several calls can feed one stream; the result holds just the
// frames completed by this call.
std::vector<QByteArray> Scan(TKissAccumulator& A, const QByteArray& AData)
{
    std::vector<QByteArray> frames;
    A.Append(AData.constData(), std::size_t(AData.size()), frames);
    return frames;
}

} // namespace

// A decoded frame has lost its FENDs and its command byte, and DB DC has become C0, DB DD has
// become DB. In the first row 41 DB DC 42 yields 41 C0 42.
TEST(ArqTncProtocol, KissFrames)
{
    struct TRow
    {
        const char* Name;
        QByteArray In;
        std::vector<QByteArray> Frames;
    };
    // One FEND can close a frame and open the next, as "back to back" shows. A broken escape costs
    // just the FESC: DB 41 yields 41. A DB in the command byte's place starts no escape.
    const TRow rows[] = {
        {"escapes", Bytes({0xC0, 0x00, 0x41, 0xDB, 0xDC, 0x42, 0xC0}), {Bytes({0x41, 0xC0, 0x42})}},
        {"FESC TFESC", Bytes({0xC0, 0x00, 0xDB, 0xDD, 0xC0}), {Bytes({0xDB})}},
        {"empty", Bytes({0xC0, 0xC0}), {}},
        {"command byte only", Bytes({0xC0, 0x00, 0xC0}), {}},
        {"command byte is not read", Bytes({0xC0, 0xDB, 0x41, 0xC0}), {Bytes({0x41})}},
        {"FESC then other byte", Bytes({0xC0, 0x00, 0xDB, 0x41, 0xC0}), {Bytes({0x41})}},
        {"FESC at the end", Bytes({0xC0, 0x00, 0x41, 0xDB, 0xC0}), {Bytes({0x41})}},
        {"bytes before the first FEND", Bytes({0x41, 0x42, 0xC0, 0x00, 0x43, 0xC0}), {Bytes({0x43})}},
        {"back to back", Bytes({0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0}), {Bytes({0x41}), Bytes({0x42})}},
        {"open frame waits", Bytes({0xC0, 0x00, 0x41}), {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        TKissAccumulator acc;
        EXPECT_EQ(Scan(acc, row.In), row.Frames);
    }
    EXPECT_EQ(KissEncode(Bytes({0x41, 0xC0, 0x42, 0xDB})), Bytes({0xC0, 0x00, 0x41, 0xDB, 0xDC, 0x42, 0xDB, 0xDD, 0xC0}));
    // An empty payload still gets its full wrapping, yet those three bytes decode to no frame, as
    // the "command byte only" row shows.
    EXPECT_EQ(KissEncode(QByteArray()), Bytes({0xC0, 0x00, 0xC0}));
}

// One accumulator goes through the whole test, so each step also shows that it recovers from the
// one before.
TEST(ArqTncProtocol, KissHeldBytesStayBounded)
{
    TKissAccumulator acc;
    // Never a FEND: nothing is kept.
    const QByteArray noFend(100000, 'x');
    EXPECT_TRUE(Scan(acc, noFend).empty());
    EXPECT_LE(acc.HeldBytes(), std::size_t(kMaxKissFrameBytes));

    // A FEND followed by endless bytes: the open frame is dropped at the cap and the
    // next frame after a FEND still arrives.
    Scan(acc, Bytes({0xC0, 0x00}));
    // A hundred rounds of 100,000 bytes make ten million in one open frame; the limit is checked
    // after every round, not just at the end.
    for (int i = 0; i < 100; ++i) {
        Scan(acc, noFend);
        ASSERT_LE(acc.HeldBytes(), std::size_t(kMaxKissFrameBytes));
    }
    EXPECT_EQ(Scan(acc, Bytes({0xC0, 0x00, 0x41, 0xC0})), std::vector<QByteArray>{Bytes({0x41})});

    // The cap itself: a frame body of exactly kMaxKissFrameBytes passes, one more does not.
    QByteArray atCap(kMaxKissFrameBytes, 'y');
    // The first byte is the command byte and counts towards the cap, so the largest frame that
    // passes carries kMaxKissFrameBytes - 1 bytes of payload.
    atCap[0] = 0;
    EXPECT_EQ(Scan(acc, Bytes({0xC0}) + atCap + Bytes({0xC0})).size(), 1u);
    // No FEND leads this frame or the next: the one that closed the frame before opens it. That
    // holds even after a refused frame, so the short frame below still arrives.
    EXPECT_TRUE(Scan(acc, atCap + QByteArray(1, 'y') + Bytes({0xC0})).empty());
    EXPECT_EQ(Scan(acc, Bytes({0x00, 0x42, 0xC0})), std::vector<QByteArray>{Bytes({0x42})});
}

// Cuts the encoded frame in two at every position. Some cuts fall between a FESC and the byte that
// completes it, which works only if the accumulator remembers an open escape between two Append
// calls.
TEST(ArqTncProtocol, KissRoundTripAtEverySplit)
{
    // The fixed seed lets a failing frame number and cut be reproduced with the same standard
    // library.
    std::mt19937 rng(102);
    std::uniform_int_distribution<int> byte(0, 255);
    // At least one byte, since an empty payload decodes to no frame and payload[0] is written
    // below.
    std::uniform_int_distribution<int> len(1, 300);
    for (int n = 0; n < 40; ++n) {
        QByteArray payload(len(rng), '\0');
        for (char& c : payload)
            c = char(byte(rng));
        // Every special byte in the mix, whatever the draw.
        payload[0] = kFend;
        // For a payload of one byte size() / 2 is 0, so FESC replaces the FEND just written; from
        // two bytes on both are present.
        payload[payload.size() / 2] = kFesc;
        const QByteArray wire = KissEncode(payload);
        // Both ends are included, so one of the two Append calls gets zero bytes at cut 0 and at
        // cut wire.size().
        for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
            TKissAccumulator acc;
            std::vector<QByteArray> frames;
            acc.Append(wire.constData(), std::size_t(cut), frames);
            acc.Append(wire.constData() + cut, std::size_t(wire.size() - cut), frames);
            ASSERT_EQ(frames.size(), 1u) << "frame " << n << " cut at " << cut;
            ASSERT_EQ(frames[0], payload) << "frame " << n << " cut at " << cut;
        }
    }
}
