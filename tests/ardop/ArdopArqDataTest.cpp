// Data transfer in an ARQ session on a hand-driven clock: the mode lists, the queue,
// the quality average, and the gear shift judged by the data frames the ISS sends in
// answer to each DataACK and DataNAK.
#include "ArdopArqSupport.h"
#include "ArdopTestSupport.h"
#include "ardop_delivery.h"
#include "ardop_frametype.h"
#include "ardop_fsk.h"
#include "ardop_leader.h"
#include "ardop_psk.h"
#include "ardop_receive.h"
#include "ardop_host_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ArdopTest;
using namespace Ardop;

namespace {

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

// The session statistics block reaches the day's session file when the session ends,
// framed by its header and the asterisks; a family's section appears only once a frame
// of it was counted, a quality line only once a frame of its family was rated, and the
// next call starts from zero.
TEST(ArdopArqData, TheSessionStatisticsAreLoggedWhenTheSessionEnds)
{
    struct Row
    {
        const char* Case;
        bool Frames;
        std::string Want;
    };
    const std::string head = "2024-01-31T12:02:30,000000+00:00\n"
                             "************************* ARQ session stats with W1XY  2 minutes "
                             "****************************\n\n"
                             "     LeaderDetects= 14   AvgLeader S+N:N(3KHz noise BW)= 6.450000 dB  LeaderSyncs= 13\n"
                             "     AvgCorrelationMax:MaxProd= 0.500000 over 13  correlations\n"
                             "     FrameSyncs=12  Good Frame Type Decodes=11  Failed Frame Type Decodes =1\n"
                             "     Avg Frame Type decode distance= 0.750000 over 11 decodes\n";
    const std::string families =
        "\n  FSK:\n"
        "     Good FSK Data Frame Decodes= 2  RecoveredFSKCarriers with Summation=0  Failed FSK Data Frame Decodes=1\n"
        "     AccumFSKTracking= -3   over 320 symbols   Good Data Frame Decodes= 8   Failed Data Frame Decodes=3\n\n"
        "\n  PSK:\n"
        "     Good PSK Data Frame Decodes=5  RecoveredPSKCarriers with Summation=1  Failed PSK Data Frame Decodes=2\n"
        "     AccumPSKTracking=0  0 attempts over 400 total PSK Symbols\n\n"
        "\n  QAM:\n"
        "     Good QAM Data Frame Decodes=1  RecoveredQAMCarriers with Summation=0  Failed QAM Data Frame Decodes=0\n"
        "     AccumQAMTracking=0  0 attempts over 160 total QAM Symbols\n\n";
    const std::string shifts = "  Squelch= 5 BusyDet= 5 Mode Shift UPs= 2   Mode Shift DOWNs= 1  Link Turnovers= 3\n\n"
                               "  Received Frame Quality:\n";
    const std::string qualities = "     Avg 4FSK Quality=85 on 2 frame(s)\n"
                                  "     Avg 4PSK Quality=90 on 5 frame(s)\n"
                                  "     Avg QAM Quality=77 on 1 frame(s)\n";
    const std::string modes = "\nType              ACKS  NAKS\n"
                              "4FSK.500.100S.E      0     0\n"
                              "4FSK.500.100.E       0     0\n"
                              "4PSK.500.100.E       0     0\n"
                              "4PSK.1000.100.E      4     1\n"
                              "4PSK.2000.100.E      2     2\n"
                              "8PSK.2000.100.E      0     0\n"
                              "16QAM.2000.100.E     0     0\n" +
                              std::string(96, '*') + "\n";
    for (const Row& r : {Row{"frames of every family", true, head + families + shifts + qualities + modes},
                         Row{"no data frames", false, head + shifts + modes}}) {
        SCOPED_TRACE(r.Case);
        TTempDir dir;
        TArqBench b;
        b.Ctx.Log.SetDirectory(dir.Path.string());
        b.Ctx.Log.SetUtcClock([] { return std::int64_t(1706702550000); });
        b.Ctx.Log.Start(true);
        Queue(b, 5000);
        Connect(b);
        Ardop::TLeaderState& l = b.Ctx.Ldr;
        l.intLeaderDetects = 14;
        l.dblLeaderSNAvg = 30.25f;
        l.intLeaderSyncs = l.intEnvelopeCors = 13;
        l.dblAvgCorMaxToMaxProduct = 0.5f;
        l.intFrameSyncs = 12;
        b.Ctx.Ftd.intGoodFSKFrameTypes = b.Ctx.Ftd.intDecodeDistanceCount = 11;
        b.Ctx.Ftd.intFailedFSKFrameTypes = 1;
        b.Ctx.Ftd.dblAvgDecodeDistance = 0.75f;
        if (r.Frames) {
            b.Ctx.Stats = {2, 5, 1, 1, 2, 0};
            b.Ctx.Psk.intGoodPSKSummationDecodes = 1;
            b.Ctx.Psk.intPSKSymbolCnt = 400;
            b.Ctx.Psk.intQAMSymbolCnt = 160;
            b.Ctx.Fsk.intFSKSymbolCnt = 320;
            b.Ctx.Rx.Sdft.intAccumFSKTracking = -3;
            b.Ctx.Dec.int4FSKQuality = 170;
            b.Ctx.Dec.int4FSKQualityCnts = 2;
            b.Ctx.Psk.intPSKQuality = {450, 0};
            b.Ctx.Psk.intPSKQualityCnts = {5, 0};
            b.Ctx.Psk.intQAMQuality = 77;
            b.Ctx.Psk.intQAMQualityCnts = 1;
        }
        TArqLink& a = b.Ctx.Arq;
        a.intShiftUPs = 2;
        a.intShiftDNs = 1;
        a.intLinkTurnovers = 3;
        a.ModeHasWorked = {0, 0, 0, 4, 2};
        a.ModeNAKS = {0, 0, 0, 1, 2};
        // The peer ends the session two and a half minutes after the call.
        b.Now += 150000 - 1000;
        b.Rx(KDisc);
        EXPECT_EQ(b.State(), DISC);
        EXPECT_EQ(ReadFile(dir.Path / "ARDOPSession8515_20240131.log"), r.Want);

        // The next call counts afresh.
        b.Ctx.Run.ConnectToCall = "W1XY";
        b.Ctx.Run.NeedConReq = 1;
        b.Run(100);
        EXPECT_EQ(l.intLeaderDetects + l.intFrameSyncs + b.Ctx.Ftd.intGoodFSKFrameTypes, 0);
        EXPECT_EQ(b.Ctx.Stats.intGoodPSKFrameDataDecodes + b.Ctx.Psk.intQAMQualityCnts + b.Ctx.Dec.int4FSKQualityCnts,
                  0);
        EXPECT_EQ(b.Ctx.Rx.Sdft.intAccumFSKTracking, 0);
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

// The broadcast as the host drives it: FECSEND FALSE stops it at once; FECSEND TRUE
// with nothing queued refuses and later data waits for the next FECSEND TRUE; a later
// broadcast continues the even/odd alternation of the last one until FECMODE restarts
// it.
TEST(ArdopFec, HostCommandsDriveTheBroadcast)
{
    struct Step
    {
        const char* Line; // a host command, or nullptr for Bytes queued then RunMs run
        std::size_t Bytes;
        std::uint64_t RunMs;
    };
    struct Row
    {
        const char* Case;
        std::vector<Step> Steps;
        std::vector<std::string> Frames;
        std::vector<std::string> Lines; // the FECSEND, FAULT and NEWSTATE lines, in order
    };
    const std::string m = "4FSK.500.100";
    const Row rows[] = {
        {"FECSEND FALSE while sending",
         {{nullptr, 1000, 0}, {"FECREPEATS 1", 0, 0}, {"FECSEND TRUE", 0, 0}, {nullptr, 0, 1000},
          {"FECSEND FALSE", 0, 0}, {nullptr, 0, 5000}},
         {m + ".E", m + ".E", m + ".O"},
         {"NEWSTATE FECSEND ", "FECSEND now TRUE", "FECSEND now FALSE", "NEWSTATE DISC "}},
        {"nothing queued",
         {{"FECSEND TRUE", 0, 0}, {nullptr, 64, 3000}, {"FECSEND TRUE", 0, 0}, {nullptr, 0, 3000}},
         {m + ".E"},
         {"FAULT StartFEC failed for FECSEND TRUE.", "NEWSTATE FECSEND ", "FECSEND now TRUE", "NEWSTATE DISC "}},
        {"alternation across broadcasts",
         {{nullptr, 64, 0}, {"FECSEND TRUE", 0, 3000}, {nullptr, 64, 0}, {"FECSEND TRUE", 0, 3000},
          {"FECMODE 4PSK.500.100", 0, 0}, {nullptr, 64, 0}, {"FECSEND TRUE", 0, 3000}},
         {m + ".E", m + ".O", "4PSK.500.100.E"},
         {"NEWSTATE FECSEND ", "FECSEND now TRUE", "NEWSTATE DISC ", "NEWSTATE FECSEND ", "FECSEND now TRUE",
          "NEWSTATE DISC ", "NEWSTATE FECSEND ", "FECSEND now TRUE", "NEWSTATE DISC "}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Case);
        TArqBench b;
        ProcessCommandFromHost(b.Ctx, "PROTOCOLMODE FEC");
        for (const Step& s : r.Steps) {
            if (s.Line)
                ProcessCommandFromHost(b.Ctx, s.Line);
            if (s.Bytes)
                Queue(b, s.Bytes);
            b.Run(s.RunMs);
        }
        std::vector<std::string> frames, lines;
        for (const auto& f : b.Sent)
            frames.push_back(Name(std::uint8_t(f.Type)));
        for (const auto& l : b.AllNotices())
            if (l.rfind("FECSEND", 0) == 0 || l.rfind("FAULT", 0) == 0 || l.rfind("NEWSTATE", 0) == 0)
                lines.push_back(l);
        EXPECT_EQ(frames, r.Frames);
        EXPECT_EQ(lines, r.Lines);
        EXPECT_EQ(b.State(), DISC);
        EXPECT_EQ(b.Ctx.bytDataToSendLength(), 0u);
        EXPECT_FALSE(b.Ctx.Ptt.blnLastPTT);
    }
}
