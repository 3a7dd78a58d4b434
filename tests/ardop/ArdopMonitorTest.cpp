// The receive-only monitor: its own frame-type decision and session-ID recovery on
// measured tone magnitudes, the reports of received frames in the log and to the
// host, and how the receive-only mode is left.
#include "ArdopStationSupport.h"
#include "ardop_frames.h"
#include "ardop_monitor.h"

#include <gtest/gtest.h>

#include <array>

using namespace ArdopTest;

namespace {

// The ten type symbols of AType sent with ASessionId: the expected tone of each
// symbol gets ATypeShare (session-free symbols) or AIdShare (symbols 6-9) of the
// symbol's 100, the next tone up the rest.
std::array<std::int32_t, 40> Symbols(int AType, int ASessionId, int ATypeShare, int AIdShare)
{
    std::array<std::int32_t, 40> m{};
    const auto put = [&](int ASymbol, int ATone, int AShare) {
        m[std::size_t(4 * ASymbol + ATone)] = AShare;
        m[std::size_t(4 * ASymbol + (ATone + 1) % 4)] = 100 - AShare;
    };
    const std::uint8_t t = std::uint8_t(AType), x = std::uint8_t(AType ^ ASessionId);
    const int parity = Ardop::ComputeTypeParity(t);
    for (int k = 0; k < 4; ++k) {
        put(k, (t >> (6 - 2 * k)) & 3, ATypeShare);
        put(5 + k, (x >> (6 - 2 * k)) & 3, AIdShare);
    }
    put(4, parity, ATypeShare);
    put(9, parity, ATypeShare);
    return m;
}

} // namespace

TEST(ArdopMonitor, TypeDecisionAndSessionId)
{
    TInProcessTnc t;
    ASSERT_TRUE(t.Open());
    const int type = Ardop::FrameCode("8PSK.500.100.O");
    // The type at distance 0.25 takes an ID up to 0.27; at 0.28 the prior one stays.
    struct Row
    {
        int TypeShare, IdShare;
        int Type;
        std::uint8_t IdAfter;
    };
    const Row rows[] = {
        {75, 73, type, 0x5A},
        {75, 72, type, 0x11},
        {100, 98, type, 0x5A},
        {100, 70, type, 0x11},
        // No candidate closer than 0.3: no frame at all.
        {70, 100, -1, 0x11},
        {25, 100, -1, 0x11},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.TypeShare << " " << r.IdShare);
        t.Ctx.Ftd.bytSessionID = 0x11;
        const auto m = Symbols(type, 0x5A, r.TypeShare, r.IdShare);
        EXPECT_EQ(Ardop::RxoMinimalDistanceFrameType(t.Ctx, m.data()), r.Type);
        EXPECT_EQ(t.Ctx.Ftd.bytSessionID, r.IdAfter);
    }
    EXPECT_NE(t.Log().find("[RXO DecodeSessionID FAIL] Decoded ID=H5A Dist=0.28 (0.27 Max). (Retain prior ID=H11)"),
              std::string::npos);
    EXPECT_NE(t.Log().find("[RXO DecodeSessionID OK  ] Decoded ID=H5A Dist=0.27 (0.27 Max). (Prior ID=H11)"),
              std::string::npos);
    // Two sessions interleaved: each frame is labelled with its own ID as it decodes,
    // and the decision never looks at the session half.
    const std::uint8_t ids[] = {0x21, 0xC4, 0x21, 0xC4};
    for (const std::uint8_t id : ids) {
        const auto m = Symbols(0xE7, id, 90, 90);
        EXPECT_EQ(Ardop::RxoMinimalDistanceFrameType(t.Ctx, m.data()), 0xE7);
        EXPECT_EQ(t.Ctx.Ftd.bytSessionID, id);
    }
    // A symbol without power counts as the farthest, with no division by zero.
    std::array<std::int32_t, 40> silent{};
    EXPECT_DOUBLE_EQ(Ardop::RxoComputeDecodeDistance(silent.data(), type), 1.0);
    EXPECT_FALSE(Ardop::RxoDecodeSessionID(t.Ctx, type, silent.data(), 0.5));
}

TEST(ArdopMonitor, ReportsInTheLogAndToTheHost)
{
    struct Row
    {
        const char* Name;
        int Type;
        std::string Data;
        bool Decoded;
        std::vector<std::string> Log; // texts the log holds
        std::vector<std::string> Not; // texts it must not hold
        std::string Status;
    };
    const int text = Ardop::FrameCode("4FSK.500.100.E");
    const Row rows[] = {
        {"DataACK quality", 0xF0, "", true,
         {"    [RXO 5A] DataAck FrameType (0xF0) indicates decode quality (70/100). 60+ typically required for "
          "decoding.",
          "    [RXO 5A] DataACK frame received OK.  frameLen = 0"},
         {"bytes of data"},
         "STATUS [RXO 5A] DataACK frame received OK."},
        {"DataNAK quality", 0x03, "", true, {"    [RXO 5A] DataNak FrameType (0x03) indicates decode quality (44/100)."}, {}, ""},
        {"lone CRs", text, "a\rb\r\n", true,
         {"    [RXO 5A] 5 bytes of data as hex values:\n61 0D 62 0D 0A \n",
          "    [RXO 5A] 5 bytes of data as UTF-8 text:\na\nb\r\n"},
         {},
         "STATUS [RXO 5A] 4FSK.500.100.E frame received OK."},
        {"binary", text, std::string("A\0B", 3), true,
         {"    [RXO 5A] 3 bytes of data as hex values:\n41 00 42 ",
          "    [RXO 5A] Data does not appear to be valid UTF-8 text."},
         {"as UTF-8 text"},
         ""},
        {"ill-formed UTF-8", text, "ab\xC3", true, {"    [RXO 5A] Data does not appear to be valid UTF-8 text."}, {}, ""},
        {"a NUL at the end is text", text, std::string("ok\0", 3), true, {"    [RXO 5A] 3 bytes of data as UTF-8 text:"},
         {"not appear"}, ""},
        {"failed", text, "zz", false,
         {"    [RXO 5A] 4FSK.500.100.E frame decode FAIL.  frameLen = 2"},
         {},
         "STATUS [RXO 5A] 4FSK.500.100.E frame decode FAIL."},
        {"ConReq text", 0x33, std::string("K1AB K2CD\0\0\0", 12), true,
         {"    [RXO 5A] ConReq data is callerID targetID", "frame received OK.  frameLen = 9"},
         {},
         ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        TInProcessTnc t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Ftd.bytSessionID = 0x5A;
        t.Ctx.Mem.LastDataFrameType = r.Type;
        std::vector<std::uint8_t> data(r.Data.begin(), r.Data.end());
        data.push_back(0);
        Ardop::ProcessRXOFrame(t.Ctx, r.Type, int(r.Data.size()), data.data(), r.Decoded);
        const std::string log = t.Log();
        for (const auto& l : r.Log)
            EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
        for (const auto& l : r.Not)
            EXPECT_EQ(log.find(l), std::string::npos) << l << "\n" << log;
        if (!r.Status.empty()) {
            t.Poll(5);
            EXPECT_EQ(t.Host.ReadLine(), r.Status);
        }
        // Only a decoded data frame empties the memory of earlier copies.
        const bool reset = r.Decoded && Ardop::IsDataType(std::uint8_t(r.Type));
        EXPECT_EQ(t.Ctx.Mem.LastDataFrameType, reset ? -1 : r.Type);
    }
}

// The report's hex line stays one log line within 4096 characters, however long the
// frame.
TEST(ArdopMonitor, TheLongestFrameIsLoggedWithinOneLine)
{
    TInProcessTnc t;
    ASSERT_TRUE(t.Open());
    std::vector<std::uint8_t> data(Ardop::KDecodedDataCap, 0xAB);
    Ardop::ProcessRXOFrame(t.Ctx, Ardop::FrameCode("16QAM.2000.100.E"), 2000, data.data(), true);
    const std::string log = t.Log();
    const auto at = log.find("bytes of data as hex values:\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(log.find("1024 bytes of data"), std::string::npos);
    const auto end = log.find('\n', at + 29);
    EXPECT_EQ(end - (at + 29), 1024u * 3);
}

// In receive-only mode no host command is served; the start-up list (-H) still runs
// and can leave the mode.
TEST(ArdopMonitor, TheStartupListLeavesReceiveOnlyMode)
{
    TTnc tnc({"-H", "PROTOCOLMODE RXO;PROTOCOLMODE ARQ"});
    THostClient host;
    ASSERT_TRUE(host.Connect(tnc.Port));
    ASSERT_TRUE(WaitForText([&] { return tnc.Child->Out(); }, "Setting ProtocolMode to ARQ", 5s) ||
                WaitForText([&] { return tnc.Child->Out(); }, "PROTOCOLMODE now ARQ", 1s))
        << tnc.Child->Out();
    ASSERT_TRUE(host.SendLine("PROTOCOLMODE"));
    EXPECT_EQ(host.ReadLine(), "PROTOCOLMODE ARQ");
    EXPECT_EQ(tnc.Stop(), 0);
}
