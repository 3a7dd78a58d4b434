// Data transfer in an ARQ session on a hand-driven clock: the mode lists, the queue,
// the quality average, and the gear shift judged by the data frames the ISS sends in
// answer to each DataACK and DataNAK.
#include "ArdopArqSupport.h"
#include "ardop_host_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ArdopTest;
using namespace Ardop;

namespace {

constexpr int KConAck2000 = 0x3C, KAck100 = 0xFF;

int Ack(int AQuality)
{
    return 0xE0 + (AQuality - 38) / 2;
}

int Nak(int AQuality)
{
    return (AQuality - 38) / 2;
}

void Queue(TArqBench& B, std::size_t ABytes)
{
    const std::vector<std::uint8_t> data(ABytes, 0x5A);
    AddDataToDataToSend(B.Ctx, data.data(), data.size());
}

// K1AB calls W1XY at 2000 Hz with data queued; the DataACK that confirms the session
// brings the first data frame.
void Connect(TArqBench& B)
{
    B.Ctx.Run.ConnectToCall = "W1XY";
    B.Ctx.Run.NeedConReq = 1;
    B.Run(500);
    B.Rx(KConAck2000);
    B.Run(500);
    B.Rx(KAck100);
}

// The names of the data frames sent from AFrom on.
std::vector<std::string> DataSent(const TArqBench& B, std::size_t AFrom = 0)
{
    std::vector<std::string> out;
    for (std::size_t i = AFrom; i < B.Sent.size(); ++i)
        if (IsDataFrame(B.Sent[i].Type))
            out.push_back(Name(std::uint8_t(B.Sent[i].Type)));
    return out;
}

} // namespace

TEST(ArdopArqData, ModeListsByBandwidthAndSettings)
{
    struct Row
    {
        int Bandwidth, FskOnly, Use600, TuningRange;
        std::vector<std::string> Modes;
    };
    const Row rows[] = {
        {200, 1, 0, 100, {"4FSK.200.50S.E"}},
        {200, 0, 0, 100, {"4FSK.200.50S.E", "4PSK.200.100S.E", "4PSK.200.100.E", "8PSK.200.100.E", "16QAM.200.100.E"}},
        {500, 1, 0, 100, {"4FSK.200.50S.E"}},
        {500, 0, 0, 100,
         {"4FSK.200.50S.E", "4PSK.200.100S.E", "4PSK.200.100.E", "4PSK.500.100.E", "8PSK.500.100.E",
          "16QAM.500.100.E"}},
        {1000, 1, 0, 100, {"4FSK.500.100S.E", "4FSK.500.100.E"}},
        {1000, 0, 0, 100,
         {"4FSK.500.100S.E", "4FSK.500.100.E", "4PSK.500.100.E", "4PSK.1000.100.E", "8PSK.1000.100.E",
          "16QAM.1000.100.E"}},
        {2000, 0, 1, 100, {"4FSK.500.100S.E", "4FSK.500.100.E", "4FSK.2000.600S.E", "4FSK.2000.600.E"}},
        {2000, 1, 0, 0, {"4FSK.500.100S.E", "4FSK.500.100.E", "4FSK.2000.600S.E", "4FSK.2000.600.E"}},
        {2000, 1, 0, 100, {"4FSK.500.100S.E", "4FSK.500.100.E"}},
        {2000, 0, 0, 100,
         {"4FSK.500.100S.E", "4FSK.500.100.E", "4PSK.500.100.E", "4PSK.1000.100.E", "4PSK.2000.100.E",
          "8PSK.2000.100.E", "16QAM.2000.100.E"}},
        {2500, 0, 0, 100, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Bandwidth << " Hz, FSKOnly " << r.FskOnly << ", 600 " << r.Use600
                                        << ", range " << r.TuningRange);
        TArqBench b;
        b.Ctx.Host.FSKOnly = r.FskOnly;
        b.Ctx.Host.Use600Modes = r.Use600;
        b.Ctx.Host.TuningRange = r.TuningRange;
        std::array<std::uint8_t, KMaxDataModes> modes{}, thresholds{};
        const int n = GetDataModes(b.Ctx, r.Bandwidth, modes, thresholds);
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i)
            names.push_back(Name(modes[std::size_t(i)]));
        EXPECT_EQ(names, r.Modes);
        // The session starts in the middle of its list, or at its slowest mode.
        for (const int fast : {1, 0}) {
            b.Ctx.Host.fastStart = fast;
            b.Ctx.Arq.intSessionBW = r.Bandwidth;
            int shift = 1, type = 0;
            EXPECT_EQ(GetNextFrameData(b.Ctx, shift, type, true), 0);
            EXPECT_EQ(shift, 0);
            if (n == 0) {
                EXPECT_EQ(b.Ctx.Arq.bytCurrentFrameType, 0);
            } else {
                EXPECT_EQ(Name(std::uint8_t(b.Ctx.Arq.bytCurrentFrameType)), r.Modes[std::size_t(fast ? n / 2 : 0)]);
            }
        }
    }
}

TEST(ArdopArqData, TheQueueAndTheQualityAverage)
{
    TArqBench b;
    Queue(b, 300);
    b.Notices();
    RemoveDataFromQueue(b.Ctx, 0);
    EXPECT_TRUE(b.Notices().empty());
    RemoveDataFromQueue(b.Ctx, 100);
    EXPECT_EQ(b.Notices(), std::vector<std::string>{"BUFFER 200"});
    EXPECT_EQ(b.Ctx.bytDataToSendLength(), 200u);
    RemoveDataFromQueue(b.Ctx, 500);
    EXPECT_EQ(b.Notices(), std::vector<std::string>{"BUFFER 0"});
    EXPECT_EQ(b.Ctx.bytDataToSendLength(), 0u);
    EXPECT_EQ(b.Ctx.Link.Leds[3], 0);

    ComputeQualityAvg(b.Ctx, 62);
    EXPECT_EQ(b.Ctx.Arq.intAvgQuality, 62);
    ComputeQualityAvg(b.Ctx, 80);
    EXPECT_EQ(b.Ctx.Arq.intAvgQuality, 71);
}

// At position 3 of the 2000 Hz list (threshold 76) two good DataACKs shift up; the
// first refusal in the new mode shifts back at once with the same queue bytes; that
// mode, tried and never working, is entered again only after five DataACKs. Each newly
// acknowledged frame flips even/odd, a frame sent again keeps it.
TEST(ArdopArqData, TheGearShiftFollowsTheAcknowledgements)
{
    TArqBench b;
    Queue(b, 5000);
    Connect(b);
    ASSERT_EQ(b.State(), ISS);
    ASSERT_EQ(DataSent(b), std::vector<std::string>{"4PSK.1000.100.E"});
    EXPECT_EQ(b.Ctx.Arq.bytQDataInProcessLen, 256);
    std::size_t from = b.Sent.size();
    for (int i = 0; i < 2; ++i) {
        b.Run(300);
        b.Rx(Ack(96));
    }
    b.Run(300);
    b.Rx(Nak(50));
    for (int i = 0; i < 5; ++i) {
        b.Run(300);
        b.Rx(Ack(96));
    }
    EXPECT_EQ(DataSent(b, from), (std::vector<std::string>{"4PSK.1000.100.O", "4PSK.2000.100.E", "4PSK.1000.100.E",
                                                           "4PSK.1000.100.O", "4PSK.1000.100.E", "4PSK.1000.100.O",
                                                           "4PSK.1000.100.E", "4PSK.2000.100.O"}));
    EXPECT_EQ(b.Ctx.Arq.intShiftUPs, 2);
    EXPECT_EQ(b.Ctx.Arq.intShiftDNs, 1);
    // Only acknowledged frames left the queue: 256 bytes each, seven of them.
    EXPECT_EQ(b.Ctx.bytDataToSendLength(), 5000u - 7 * 256);
    EXPECT_NE(b.Log().find("[ARDOPprotocol.Gearshift_9] intNAKCtr= 1 Shift down from Frame type 4PSK.2000.100 New "
                           "Mode: 4PSK.1000.100"),
              std::string::npos);
}

TEST(ArdopArqData, ShiftLimits)
{
    {
        SCOPED_TRACE("the queue fits the current mode: no shift up");
        TArqBench b;
        Queue(b, 600);
        Connect(b);
        for (int i = 0; i < 2; ++i) {
            b.Run(300);
            b.Rx(Ack(100));
        }
        EXPECT_EQ(DataSent(b), (std::vector<std::string>{"4PSK.1000.100.E", "4PSK.1000.100.O", "4PSK.1000.100.E"}));
        EXPECT_EQ(b.Ctx.Arq.bytQDataInProcessLen, 88);
        // The last bytes acknowledged: the queue is empty and the ISS idles.
        b.Run(300);
        b.Rx(Ack(100));
        EXPECT_EQ(b.State(), IDLE);
        EXPECT_EQ(b.Sent.back().Type, KIdle);
    }
    {
        SCOPED_TRACE("at the slowest mode refusals shift nothing");
        TArqBench b;
        b.Ctx.Host.fastStart = 0;
        Queue(b, 5000);
        Connect(b);
        const std::size_t sent = b.Sent.size();
        for (int i = 0; i < 3; ++i) {
            b.Run(100);
            b.Rx(Nak(40));
        }
        // Nothing sent at once: the repeat timer sends the frame again.
        EXPECT_EQ(b.Sent.size(), sent);
        EXPECT_EQ(DataSent(b), std::vector<std::string>{"4FSK.500.100S.E"});
        EXPECT_EQ(b.Ctx.Arq.intShiftDNs, 0);
    }
    {
        SCOPED_TRACE("a mode that worked is left at its second refusal in a row");
        TArqBench b;
        Queue(b, 5000);
        Connect(b);
        b.Run(300);
        b.Rx(Ack(70));
        const std::size_t sent = b.Sent.size();
        b.Run(100);
        b.Rx(Nak(50));
        EXPECT_EQ(b.Sent.size(), sent);
        b.Run(100);
        b.Rx(Nak(50));
        // The refused (odd) frame's bytes go out again, in the slower mode.
        EXPECT_EQ(DataSent(b, sent), std::vector<std::string>{"4PSK.500.100.O"});
    }
    {
        SCOPED_TRACE("at the fastest mode no shift up");
        TArqBench b;
        Queue(b, 5000);
        Connect(b);
        TArqLink& a = b.Ctx.Arq;
        a.intFrameTypePtr = a.bytFrameTypesForBWLength - 1;
        a.bytCurrentFrameType = a.bytFrameTypesForBW[std::size_t(a.intFrameTypePtr)];
        a.intACKctr = 4;
        a.intAvgQuality = 100;
        Gearshift_9(b.Ctx);
        EXPECT_EQ(a.intShiftUpDn, 0);
    }
}

// FEC sending: each frame once and then its repeats, even and odd types alternating,
// the queue reported after each new frame, then DISC.
TEST(ArdopFec, FramesGoOutWithTheirRepeatsAndAlternate)
{
    struct Row
    {
        int Repeats;
        bool SendId;
    };
    for (const Row& r : {Row{2, false}, Row{0, false}, Row{0, true}}) {
        SCOPED_TRACE(testing::Message() << r.Repeats << " repeats" << (r.SendId ? ", ID first" : ""));
        TArqBench b;
        b.Ctx.Host.ProtocolMode = FEC;
        Queue(b, 300);
        b.Notices();
        ASSERT_TRUE(StartFEC(b.Ctx, nullptr, 0, "4FSK.500.100", r.Repeats, r.SendId));
        EXPECT_EQ(b.State(), FECSEND);
        b.Run(60000);
        std::vector<std::string> want;
        if (r.SendId)
            want.push_back("IDFrame");
        for (const char* t : {".E", ".O", ".E", ".O", ".E"})
            for (int i = 0; i <= r.Repeats; ++i)
                want.push_back(std::string("4FSK.500.100") + t);
        std::vector<std::string> sent;
        for (const auto& f : b.Sent)
            sent.push_back(Name(std::uint8_t(f.Type)));
        EXPECT_EQ(sent, want);
        // Broadcast: no session.
        for (const auto& f : b.Sent)
            if (IsDataFrame(f.Type)) {
                EXPECT_EQ(f.Session, 0xFF);
            }
        std::vector<std::string> buffers;
        for (const auto& l : b.Notices())
            if (l.rfind("BUFFER", 0) == 0 || l.rfind("NEWSTATE", 0) == 0)
                buffers.push_back(l);
        EXPECT_EQ(buffers, (std::vector<std::string>{"NEWSTATE FECSEND ", "BUFFER 236", "BUFFER 172", "BUFFER 108",
                                                     "BUFFER 44", "BUFFER 0", "BUFFER 0", "NEWSTATE DISC "}));
        EXPECT_EQ(b.State(), DISC);
        EXPECT_FALSE(b.Ctx.Ptt.blnLastPTT);
    }
}

TEST(ArdopFec, StartRefusalsAndAbort)
{
    TArqBench b;
    b.Ctx.Host.ProtocolMode = FEC;
    EXPECT_FALSE(StartFEC(b.Ctx, nullptr, 0, "4FSK.500.100", 1, false)); // nothing queued
    Queue(b, 100);
    EXPECT_FALSE(StartFEC(b.Ctx, nullptr, 0, "4FSK.500.100", 6, false));
    EXPECT_FALSE(StartFEC(b.Ctx, nullptr, 0, "4FSK.500.99", 1, false));
    EXPECT_EQ(b.State(), DISC);
    Queue(b, 1000);
    ASSERT_TRUE(StartFEC(b.Ctx, nullptr, 0, "4FSK.500.100", 1, false));
    b.Run(3000);
    ASSERT_EQ(b.State(), FECSEND);
    // FECSEND FALSE: the queue goes, the transmitter is released, DISC.
    b.Ctx.Run.blnAbort = 1;
    b.Run(3000);
    EXPECT_EQ(b.State(), DISC);
    EXPECT_EQ(b.Ctx.bytDataToSendLength(), 0u);
    EXPECT_FALSE(b.Ctx.Ptt.blnLastPTT);
}
