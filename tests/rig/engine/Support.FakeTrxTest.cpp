// The fake transceiver's protocol answers, byte for byte, so tests built on it know
// what they are talking to.
#include "Support.FakeTrx.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace Support;

namespace {

// Sends the whole string as one chunk and returns whatever reply bytes come back. Lengths travel
// with the data in both directions, so a reply holding a zero byte, as in the garbage test below,
// is compared in full.
std::string Ask(TFakeTrx& ATrx, const std::string& ABytes)
{
    const TByteVec r = ATrx.Process(reinterpret_cast<const std::uint8_t*>(ABytes.data()), ABytes.size());
    return std::string(r.begin(), r.end());
}

// The binary twin of Ask. The bytes need not be a complete frame: the echo test passes one frame
// in two calls and relies on the transceiver keeping the first part in between.
TByteVec AskCiv(TFakeTrx& ATrx, const TByteVec& AFrame)
{
    return ATrx.Process(AFrame.data(), AFrame.size());
}

// One exchange. An empty Reply asserts silence, which is how a write or an unfinished command is
// expected to behave.
struct TTextCase
{
    const char* Send;
    const char* Reply;
};

// Runs all rows against one transceiver, so they form a script and their order matters: "MD3;" is
// silent, and the "MD;" after it proves the write by answering "MD3;". Moving or removing a row
// can change what later rows should expect.
void RunTextTable(TFakeCatStyle AStyle, std::initializer_list<TTextCase> ACases)
{
    TFakeTrx trx(AStyle);
    // The three meters get different values so a reply shows which one it was built from: in the
    // Yaesu table "RM5;" gives 045 and "RM6;" gives 003.
    trx.Update([](TFakeTrxState& S) {
        S.SMeter = 12;
        S.SwrMeter = 3;
        S.PowerMeter = 45;
    });
    // AG is stored as plain text, and the Kenwood table reads it back as "AG0100;" before
    // overwriting it with 0200.
    trx.SetTextValue("AG", "0100");
    for (const auto& c : ACases) {
        SCOPED_TRACE(c.Send);
        EXPECT_EQ(Ask(trx, c.Send), c.Reply);
    }
}

TEST(FakeTrxText, KenwoodAnswers)
{
    // In the IF answers the digit before the mode digit 3 turns 1 after "TX;" and returns to 0
    // after "RX;", and the third digit after it turns 1 after "FT1;". Unknown and malformed
    // commands get "?;". The last two rows belong together: "F" waits silently, then "A;MD;"
    // completes "FA;" and both commands are answered in one reply.
    RunTextTable(TFakeCatStyle::fcsKenwood, {{"FA;", "FA00014074000;"},
                                             {"FB00007074000;", ""},
                                             {"FB;", "FB00007074000;"},
                                             {"MD;", "MD2;"},
                                             {"MD3;", ""},
                                             {"MD;", "MD3;"},
                                             {"IF;", "IF00014074000     +00000000003000000 ;"},
                                             {"TX;", ""},
                                             {"IF;", "IF00014074000     +00000000013000000 ;"},
                                             {"RX;", ""},
                                             {"FT1;", ""},
                                             {"FT;", "FT1;"},
                                             {"IF;", "IF00014074000     +00000000003001000 ;"},
                                             {"SM0;", "SM00012;"},
                                             {"RM;", "RM10003;"},
                                             {"PC;", "PC100;"},
                                             {"ID;", "ID020;"},
                                             {"AG;", "AG0100;"},
                                             {"AG0200;", ""},
                                             {"AG;", "AG0200;"},
                                             {"ZZ;", "?;"},
                                             {"FAxyz;", "?;"},
                                             {"F", ""},
                                             {"A;MD;", "FA00014074000;MD3;"}});
}

TEST(FakeTrxText, YaesuAnswers)
{
    // Here "TX;" is a query and "TX1;" or "TX0;" the write, whereas in the Kenwood table "TX;"
    // itself starts transmitting. Frequencies have nine digits instead of eleven, and the mode
    // code may be a letter: after "MD0C;" the IF answer carries the C too.
    RunTextTable(TFakeCatStyle::fcsYaesu, {{"FA;", "FA014074000;"},
                                           {"MD0;", "MD02;"},
                                           {"MD0C;", ""},
                                           {"MD0;", "MD0C;"},
                                           {"IF;", "IF001014074000+000000C00000;"},
                                           {"TX;", "TX0;"},
                                           {"TX1;", ""},
                                           {"TX;", "TX1;"},
                                           {"TX0;", ""},
                                           {"SM0;", "SM0012;"},
                                           {"RM5;", "RM5045;"},
                                           {"RM6;", "RM6003;"},
                                           {"ID;", "ID0570;"}});
}

TEST(FakeTrxText, ElecraftAnswers)
{
    // Frequencies look as in the Kenwood style, but "SM;" takes no selector digit and answers with
    // four digits.
    RunTextTable(TFakeCatStyle::fcsElecraft,
                 {{"FA;", "FA00014074000;"}, {"SM;", "SM0012;"}, {"ID;", "ID017;"}, {"MD;", "MD2;"}});
}

TEST(FakeTrxText, StateFollowsWrites)
{
    TFakeTrx trx(TFakeCatStyle::fcsKenwood);
    // Two commands in one chunk. They must be split and recorded separately, terminators included,
    // while the raw byte record holds 14 + 3 = 17 bytes.
    Ask(trx, "FA00007030000;TX;");
    EXPECT_EQ(trx.State().FreqA, 7030000);
    EXPECT_TRUE(trx.State().Ptt);
    EXPECT_EQ(trx.TextCommands(), (std::vector<std::string>{"FA00007030000;", "TX;"}));
    EXPECT_EQ(trx.Received().size(), 17u);
    trx.ClearRecords();
    EXPECT_EQ(trx.CommandCount(), 0u);
}

TEST(FakeTrxText, FaultsCountDown)
{
    TFakeTrx trx(TFakeCatStyle::fcsKenwood);
    // A counted fault is used up per command, not per chunk: both "FA;" in the next call are
    // swallowed, the fault then resets itself to ffNone, and the third query is answered.
    trx.SetFault(TFakeFault::ffNoReply, 2);
    EXPECT_EQ(Ask(trx, "FA;FA;"), "");
    EXPECT_EQ(trx.Fault(), TFakeFault::ffNone);
    EXPECT_EQ(Ask(trx, "FA;"), "FA00014074000;");
    trx.SetGarbage({'x', 0x00, 0xFF});
    // Without a count the fault stays on until it is set to ffNone, as the check after two garbage
    // replies shows.
    trx.SetFault(TFakeFault::ffGarbage);
    // The explicit length 3 is needed: built from the bare literal, the string would end at the
    // zero byte and hold just "x".
    EXPECT_EQ(Ask(trx, "FA;"), std::string("x\0\xFF", 3));
    EXPECT_EQ(Ask(trx, "FB00007000000;"), std::string("x\0\xFF", 3)); // even where no reply is due
    EXPECT_EQ(trx.Fault(), TFakeFault::ffGarbage);
    trx.SetFault(TFakeFault::ffNone);
    EXPECT_EQ(Ask(trx, "FA;"), "FA00014074000;");
}

TEST(FakeTrxCiv, FramesAndAnswers)
{
    // All cases share this transceiver and run in order, so the reads after a set check what the
    // set stored. Replies swap the two address bytes, 94 E0 becoming E0 94. Frequencies are packed
    // decimal with the lowest pair first: 00 40 07 14 00 reads backwards as 0014074000, so
    // 14074000 Hz.
    TFakeTrx trx(TFakeCatStyle::fcsIcom);
    // The answer to a write that was accepted; ng below differs in a single byte, FA for FB.
    const TByteVec ok{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    const TByteVec ng{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    struct
    {
        const char* Name;
        TByteVec Send;
        // Empty means no answer at all, as for a frame sent to address 70. The unselected VFO
        // still reads 14074000 after the set, because that write changed FreqA alone. In the noise
        // case the stray bytes and the third FE are skipped before the frame is read.
        TByteVec Reply;
    } cases[] = {
        {"read frequency",
         {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         {0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}},
        {"set frequency", {0xFE, 0xFE, 0x94, 0xE0, 0x05, 0x00, 0x00, 0x03, 0x07, 0x00, 0xFD}, ok},
        {"read it back",
         {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD},
         {0xFE, 0xFE, 0xE0, 0x94, 0x03, 0x00, 0x00, 0x03, 0x07, 0x00, 0xFD}},
        {"read mode", {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, {0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x01, 0x01, 0xFD}},
        {"set mode CW, filter 2", {0xFE, 0xFE, 0x94, 0xE0, 0x06, 0x03, 0x02, 0xFD}, ok},
        {"read mode again", {0xFE, 0xFE, 0x94, 0xE0, 0x04, 0xFD}, {0xFE, 0xFE, 0xE0, 0x94, 0x04, 0x03, 0x02, 0xFD}},
        {"PTT on", {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}, ok},
        {"PTT read", {0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0xFD}, {0xFE, 0xFE, 0xE0, 0x94, 0x1C, 0x00, 0x01, 0xFD}},
        {"split on", {0xFE, 0xFE, 0x94, 0xE0, 0x0F, 0x01, 0xFD}, ok},
        {"split read", {0xFE, 0xFE, 0x94, 0xE0, 0x0F, 0xFD}, {0xFE, 0xFE, 0xE0, 0x94, 0x0F, 0x01, 0xFD}},
        {"S meter", {0xFE, 0xFE, 0x94, 0xE0, 0x15, 0x02, 0xFD}, {0xFE, 0xFE, 0xE0, 0x94, 0x15, 0x02, 0x01, 0x20, 0xFD}},
        {"unselected VFO",
         {0xFE, 0xFE, 0x94, 0xE0, 0x25, 0x01, 0xFD},
         {0xFE, 0xFE, 0xE0, 0x94, 0x25, 0x01, 0x00, 0x40, 0x07, 0x14, 0x00, 0xFD}},
        {"unknown command", {0xFE, 0xFE, 0x94, 0xE0, 0x7F, 0xFD}, ng},
        {"other address", {0xFE, 0xFE, 0x70, 0xE0, 0x03, 0xFD}, {}},
        {"noise and extra preamble",
         {0x11, 0xFE, 0x22, 0xFE, 0xFE, 0xFE, 0x94, 0xE0, 0x19, 0x00, 0xFD},
         {0xFE, 0xFE, 0xE0, 0x94, 0x19, 0x00, 0x94, 0xFD}},
    };
    // Sent as decimal digits, so 120 comes back as the bytes 01 20 and not as hex 78.
    trx.Update([](TFakeTrxState& S) { S.SMeter = 120; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(AskCiv(trx, c.Send), c.Reply);
    }
    EXPECT_TRUE(trx.State().Ptt);
    EXPECT_TRUE(trx.State().Split);
    EXPECT_EQ(trx.State().FreqA, 7030000);
}

TEST(FakeTrxCiv, EchoAndFrameSplitAcrossChunks)
{
    TFakeTrx trx(TFakeCatStyle::fcsIcom);
    trx.SetCivAddress(0xA4);
    trx.SetCivEcho(true);
    // With echo on, an unfinished frame still returns nothing: the echo waits for the closing FD.
    // The next call then yields the joined frame followed by the answer, which names A4 as its
    // sender.
    EXPECT_TRUE(AskCiv(trx, {0xFE, 0xFE, 0xA4}).empty());
    EXPECT_EQ(AskCiv(trx, {0xE0, 0x1C, 0x00, 0xFD}),
              (TByteVec{0xFE, 0xFE, 0xA4, 0xE0, 0x1C, 0x00, 0xFD, 0xFE, 0xFE, 0xE0, 0xA4, 0x1C, 0x00, 0x00, 0xFD}));
}

// A held reply is the radio's answer from when the query came: it leaves, with the
// replies behind it, only when released.
TEST(FakeTrxLink, AHeldReplyLeavesOnlyWhenReleasedAndPredatesLaterWrites)
{
    using namespace std::chrono_literals;
    TFakeTrx trx(TFakeCatStyle::fcsKenwood);
    const std::string path = trx.StartPty();
    ASSERT_FALSE(path.empty());
    // The test plays the client on the far end of the pseudo-terminal; O_NOCTTY keeps that
    // terminal from becoming the controlling one of the test process.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(fd, &raw), 0);
    ::cfmakeraw(&raw);
    // Raw mode is essential. In the default line mode a read would wait for a newline, which these
    // replies never contain, and echo would send the replies back to the transceiver as input.
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);
    // Armed before anything is written, so that it catches the first of the two IF queries.
    trx.HoldNextReply("IF;");
    const std::string ask = "IF;TX;IF;";
    ASSERT_EQ(::write(fd, ask.data(), ask.size()), ssize_t(ask.size()));
    ASSERT_TRUE(trx.WaitForHeldReply(10s));
    // Waiting for all three commands makes the silence check below meaningful; otherwise no reply
    // might just mean that the later commands had not been handled yet.
    ASSERT_TRUE(trx.WaitForCommands(3, 10s));
    EXPECT_TRUE(trx.State().Ptt);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 50), 0) << "a reply left while held";
    trx.ReleaseHeldReply();
    std::string got;
    // Two replies of 38 characters make 76. A read may return any part of them, so the pieces are
    // gathered until the total is reached or ten seconds pass without data.
    while (got.size() < 76 && ::poll(&p, 1, 10000) > 0) {
        char buf[128];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, std::size_t(n));
    }
    // The first answer still has 0 before the mode digit although TX was processed before the
    // release, so it was composed when the query arrived. The second has 1, and it comes behind
    // the first.
    EXPECT_EQ(got, "IF00014074000     +00000000002000000 ;IF00014074000     +00000000012000000 ;");
    ::close(fd);
}

} // namespace
