// The test-frame sender: its tokeniser and hex reader on their own, then every frame
// name and parameter form through a host connected to a TNC in this process (no
// sound: a frame is built and played at once), judged by the frame left in the frame
// buffer, the host's lines and the log.
#include "ArdopStationSupport.h"
#include "ardop_frames.h"
#include "ardop_txframe.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ArdopTest;

namespace {

std::uint8_t Code(const char* AName)
{
    return Ardop::FrameCode(AName);
}

} // namespace

TEST(ArdopTxFrame, TokensAndHexDigits)
{
    struct Row
    {
        std::string Text;
        std::vector<std::string> Tokens;
    };
    const Row rows[] = {
        {"TXFRAME DISC", {"TXFRAME", "DISC"}},
        {"TXFRAME  DISC", {"TXFRAME", "", "DISC"}},
        {"TXFRAME X \"a b\" 5", {"TXFRAME", "X", "\"a b\"", "5"}},
        // The character after the closing quote ends the token, whatever it is.
        {"TXFRAME X \"a\"b c", {"TXFRAME", "X", "\"a\"", "", "c"}},
        {"TXFRAME X \"open to the end", {"TXFRAME", "X", "\"open to the end"}},
        {"TXFRAME X /NONE/ 7", {"TXFRAME", "X", "", "7"}},
        {"TXFRAME X", {"TXFRAME", "X"}},
        {"TXFRAME a b c d e f g", {"TXFRAME", "a", "b", "c", "d"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Text);
        Ardop::TTxFrameTokens t;
        const std::size_t n = Ardop::parse_params(r.Text, t);
        ASSERT_EQ(n, r.Tokens.size());
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(t[i], r.Tokens[i]);
    }
    std::uint8_t out[4] = {};
    EXPECT_EQ(Ardop::hex2int("0aFf10", 3, out), 0);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x10);
    EXPECT_EQ(Ardop::hex2int("01G2", 2, out), 1);
    // Fewer digits than bytes asked for: refused, nothing read past the text.
    EXPECT_EQ(Ardop::hex2int("010", 2, out), 1);
}

TEST(ArdopTxFrame, EveryFormThroughTheHost)
{
    TInProcessTnc s;
    ASSERT_TRUE(s.Open());
    const std::string longHex(2976, 'a');
    const std::string longText(2000, 'x');
    struct Row
    {
        std::string Line;
        bool Sent;
        int Type;            // the frame's type byte (-1: not checked)
        int SessionId;       // -1: not checked
        std::string Payload; // from the third byte (empty: not checked)
        std::string LogText; // a line the log must hold
    };
    const std::string hello = std::string("\x0B") + "hello world";
    const Row rows[] = {
        {"TXFRAME 4FSK.500.100.E", true, Code("4FSK.500.100.E"), 0xFF, "\x40",
         "TXFRAME 4FSK.500.100.E with 64 bytes of data using sessionid=FF: "},
        {"TXFRAME 4PSK.200.100.O \"hello world\" 0x5A", true, Code("4PSK.200.100.O"), 0x5A, hello, ""},
        {"TXFRAME 8PSK.200.100.E _20", true, Code("8PSK.200.100.E"), 0xFF, "\x14", ""},
        {"TXFRAME 8PSK.200.100.E _200", true, Code("8PSK.200.100.E"), 0xFF, "\x6C",
         "TXFRAME requested 200 random bytes, but only 108 are allowed for 8PSK.200.100.E."},
        {"TXFRAME 4FSK.200.50S.E 0102ZZ", false, -1, -1, "", "TXFRAME 4FSK.200.50S.E error parsing hex data."},
        {"TXFRAME 16QAM.200.100.E 01020", false, -1, -1, "", "TXFRAME 16QAM.200.100.E error parsing hex data."},
        {"TXFRAME 4FSK.200.50S.E 0102 0x21", true, Code("4FSK.200.50S.E"), 0x21, std::string("\x02\x01\x02", 3), ""},
        // A line just under the host's limit: its hex is cut to the capacity.
        {"TXFRAME 4FSK.200.50S.E " + longHex, true, Code("4FSK.200.50S.E"), 0xFF, "\x10\xAA\xAA",
         "TXFRAME 4FSK.200.50S.E is discarding 1472 bytes since only 16 can be sent."},
        {"TXFRAME 4PSK.200.100.E \"" + longText + "\"", true, Code("4PSK.200.100.E"), 0xFF, "\x40xx",
         "TXFRAME 4PSK.200.100.E is discarding 1936 bytes since only 64 can be sent."},
        // Without its closing quote the token is no quoted text: it is no hex either.
        {"TXFRAME 4PSK.200.100.E \"abc", false, -1, -1, "", "TXFRAME 4PSK.200.100.E error parsing hex data."},
        {"TXFRAME 4PSK.200.100.E \"\"", false, -1, -1, "", "ERROR: In txframe() 4PSK Invalid EncLen (0)."},
        {"TXFRAME ConReq500M", false, -1, -1, "", "TXFRAME ConReq requires an explicit target callsign."},
        {"TXFRAME ConReq500M K2CD", true, 0x32, -1, "", "TXFRAME ConReq500MAX K1AB>K2CD"},
        {"TXFRAME ConReq K2CD _ 1000FORCED", true, 0x37, -1, "", "TXFRAME ConReq1000FORCED K1AB>K2CD"},
        {"TXFRAME ConReq K2CD _ 1000", false, -1, -1, "", "TXFRAME ConReq: invalid bandwidth='1000'."},
        {"TXFRAME ConReq300X K2CD", false, -1, -1, "", "TXFRAME ConReq: invalid bandwidth indicator. 'ConReq300X'."},
        {"TXFRAME ConReq K2-CD-99", false, -1, -1, "", "Invalid target callsign \"K2-CD-99\" for TXFRAME ConReq: "},
        {"TXFRAME ConAck200 120 0x44", true, 0x39, 0x44, "\x0C\x0C\x0C", "TXFRAME ConAck 200 120 44 (frame type = 39)"},
        {"TXFRAME ConAck 120 0x44 2000", true, 0x3C, 0x44, "", ""},
        {"TXFRAME ConAck 120 0x44 300", false, -1, -1, "",
         "TXFRAME ConAck requires an implicit or explicit bandwidth of 200, 500, 1000, or 2000"},
        {"TXFRAME DISC", true, 0x29, 0xFF, "", "TXFRAME DISC 0xFF"},
        {"TXFRAME END 0x12", true, 0x2C, 0x12, "", "TXFRAME END 0x12"},
        {"TXFRAME BREAK 010", true, 0x23, 8, "", "TXFRAME BREAK 0x08"},
        {"TXFRAME DataACK 70 0x33", true, 0xF0, 0x33, "", "TXFRAME DataACK 70 0x33"},
        {"TXFRAME DataNAK /NONE/ 0x10", true, -1, -1, "", "TXFRAME DataNAK 0 0x10"},
        {"TXFRAME PingAck 5 101", false, -1, -1, "", "TXFRAME PingAck requires 30 <= quality <= 100, but 101 was provided."},
        {"TXFRAME PingAck 25 100", true, 0x3D, -1, "\xFF\xFF\xFF", "TXFRAME PingAck 25 100."},
        {"TXFRAME Ping", false, -1, -1, "", "TXFRAME Ping requires an explicit target."},
        {"TXFRAME Ping K2CD", true, 0x3E, -1, "", "TXFRAME Ping K1AB>K2CD"},
        {"TXFRAME IDFrame _ ZZ99", true, 0x30, -1, "", "TXFRAME IDFrame invalid grid square: ZZ99"},
        {"TXFRAME IDFrame W1AW FN31", true, 0x30, -1, "", "TXFRAME IDFrame W1AW [FN31]"},
        {"TXFRAME disc", false, -1, -1, "", "TXFRAME: Unknown frame type=disc"},
        {"TXFRAME ConAck300", false, -1, -1, "", "TXFRAME: Unknown frame type=ConAck300"},
        {"TXFRAME  DISC", false, -1, -1, "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Line.substr(0, 60));
        s.Ctx.Run.blnEnbARQRpt = 1;
        const std::size_t logAt = s.Log().size();
        const auto lines = s.Command(r.Line);
        if (r.Sent) {
            // The echo is a host line: cut at its limit.
            const std::vector<std::string> want{"PTT TRUE", "PTT FALSE", r.Line.substr(0, Ardop::KMaxHostLine)};
            EXPECT_EQ(lines, want);
            if (r.Type >= 0) {
                EXPECT_EQ(s.Frame()[0], r.Type);
            }
            if (r.SessionId >= 0) {
                EXPECT_EQ(s.Frame()[1], std::uint8_t(s.Frame()[0] ^ r.SessionId));
            }
            for (std::size_t i = 0; i < r.Payload.size(); ++i)
                EXPECT_EQ(s.Frame()[2 + i], std::uint8_t(r.Payload[i])) << "byte " << i;
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"FAULT FAILED TXFRAME"});
        }
        if (!r.LogText.empty()) {
            EXPECT_NE(s.Log().find(r.LogText, logAt), std::string::npos) << s.Log().substr(logAt);
        }
        // Pending repeats are off; the session ID used for one frame is not kept.
        EXPECT_EQ(s.Ctx.Run.blnEnbARQRpt, 0);
        EXPECT_EQ(s.Ctx.Ftd.bytSessionID, 0xFF);
    }
}

TEST(ArdopTxFrame, DefaultsComeFromTheSettings)
{
    TInProcessTnc s;
    ASSERT_TRUE(s.Open());
    // ConAck's bandwidth from ARQBandwidth; none when it is UNDEFINED.
    s.Ctx.Host.ARQBandwidth = 1; // 500FORCED
    s.Ctx.Ldr.intLeaderRcvdMs = 250;
    EXPECT_EQ(s.Command("TXFRAME ConAck").back(), "TXFRAME ConAck");
    EXPECT_EQ(s.Frame()[0], 0x3A);
    EXPECT_EQ(s.Frame()[2], 25);
    s.Ctx.Host.ARQBandwidth = 8;
    EXPECT_EQ(s.Command("TXFRAME ConAck").back(), "FAULT FAILED TXFRAME");
    // ConReq's from CallBandwidth, or ARQBandwidth when that is UNDEFINED.
    s.Ctx.Host.CallBandwidth = 8;
    s.Ctx.Host.ARQBandwidth = 5; // 500MAX
    EXPECT_EQ(s.Command("TXFRAME ConReq K2CD").back(), "TXFRAME ConReq K2CD");
    EXPECT_EQ(s.Frame()[0], Ardop::ARQBandwidths[5].conReqType);
    s.Ctx.Host.ARQBandwidth = 8;
    EXPECT_EQ(s.Command("TXFRAME ConReq K2CD").back(), "FAULT FAILED TXFRAME");
    EXPECT_NE(s.Log().find("TXFRAME ConReq requires an implicit or explicit bandwidth."), std::string::npos);
    // Short frames and data carry the current session's ID.
    s.Ctx.Ftd.bytSessionID = 0x5C;
    EXPECT_EQ(s.Command("TXFRAME IDLE").back(), "TXFRAME IDLE");
    EXPECT_EQ(s.Frame()[1], 0x24 ^ 0x5C);
    // The ID frame's callsign and grid from MYCALL and GRIDSQUARE.
    s.Ctx.Host.GridSquare = "FN42";
    EXPECT_EQ(s.Command("TXFRAME IDFrame").back(), "TXFRAME IDFrame");
    EXPECT_NE(s.Log().find("TXFRAME IDFrame K1AB [FN42]"), std::string::npos);
    // PingAck from the last Ping received.
    s.Ctx.Fsk.stcLastPingintRcvdSN = 12;
    s.Ctx.Fsk.stcLastPingintQuality = 80;
    EXPECT_EQ(s.Command("TXFRAME PingAck").back(), "TXFRAME PingAck");
    EXPECT_NE(s.Log().find("TXFRAME PingAck 12 80."), std::string::npos);
}
