// Received-frame delivery: where a finished frame goes by protocol mode and state,
// judged by what reaches the host (its command and data ports), what is sent on the
// air, the displays and what the protocol engines did with the frame.
#include "ArdopStationSupport.h"
#include "ardop_decode.h"
#include "ardop_delivery.h"
#include "ardop_frames.h"
#include "ardop_program.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ArdopTest;

namespace {

struct TSent
{
    std::string Name;
    int Session;
    std::uint64_t At;
    bool operator==(const TSent&) const = default;
};

struct TDelivery : TInProcessTnc
{
    std::uint64_t Now = 1000;
    std::vector<std::pair<int, std::string>> Web;
    // The frames sent on the air, in order.
    std::vector<TSent> Sent;

    bool Open()
    {
        if (!TInProcessTnc::Open())
            return false;
        // The clock runs only when the TNC sleeps, so waits are measured exactly.
        Ctx.Clock = [this] { return Now; };
        Ctx.Sound.Sleep = [this](int AMs) { Now += std::uint64_t(std::max(AMs, 0)); };
        Ctx.Dec.WebRxFrame = [this](int AState, const char* AText) { Web.emplace_back(AState, AText); };
        Ctx.Mod.WebTxFrame = [this](const char*) {
            const auto& b = Ctx.Mod.Encoded.bytEncodedBytes;
            Sent.push_back({Ardop::Name(b[0]), b[0] ^ b[1], Now});
        };
        return true;
    }
    // A frame of type AType whose decoded data is AData.
    void Frame(int AType, const std::string& AData)
    {
        Ardop::TReceiveState& r = Ctx.Rx;
        r.intFrameType = AType;
        Ardop::FrameTypeInfo info{};
        r.strMod = Ardop::FrameInfo(std::uint8_t(AType), info) ? info.modulation : "";
        r.intNumCar = info.carriers;
        r.frameLen = int(AData.size());
        std::memcpy(Ctx.Dec.bytData.data(), AData.data(), AData.size());
    }
    // The calling and called stations a ConReq or Ping was decoded with.
    void Stations(const char* ACaller, const char* ATarget)
    {
        Ardop::stationid_from_str(ACaller, Ctx.Fsk.LastDecodedStationCaller);
        Ardop::stationid_from_str(ATarget, Ctx.Fsk.LastDecodedStationTarget);
        Ctx.Fsk.bytData = std::string(ACaller) + " " + ATarget;
    }
    std::vector<std::string> SentNames() const
    {
        std::vector<std::string> n;
        for (const auto& f : Sent)
            n.push_back(f.Name);
        return n;
    }
    // Every host line now waiting (after the host link's passes).
    std::vector<std::string> Lines()
    {
        Poll(5);
        std::vector<std::string> lines;
        while (auto l = Host.ReadLine(50ms))
            lines.push_back(*l);
        return lines;
    }
    // The tagged data messages waiting on the data port, as tag + data.
    std::vector<std::string> Data()
    {
        Poll(5);
        std::string in;
        char buf[4096];
        while (Host.Data.WaitReadable(50ms) == Base::Socket::TWaitResult::wrReady) {
            const auto n = Host.Data.Receive(buf, sizeof buf);
            if (n <= 0)
                break;
            in.append(buf, std::size_t(n));
        }
        std::vector<std::string> out;
        while (in.size() >= 2) {
            const std::size_t len = std::size_t(std::uint8_t(in[0])) << 8 | std::uint8_t(in[1]);
            if (in.size() < 2 + len)
                break;
            out.push_back(in.substr(2, len));
            in.erase(0, 2 + len);
        }
        return out;
    }
    bool Has(const std::vector<std::string>& ALines, const std::string& AText)
    {
        return std::find(ALines.begin(), ALines.end(), AText) != ALines.end();
    }
};

const int KData = Ardop::FrameCode("4PSK.200.100.E");
constexpr int KId = 0x30, KConReq = 0x33;

} // namespace

// One table: mode, state, Monitor and the time-out flag against the frame type and
// its decode result, judged by what the engines then do: the ARQ engine answers (a
// ConReq for another station cancels the pending call, a failed data frame of a session
// is refused, a good one goes to the host and is acknowledged) or logs a frame it has no
// use for; the FEC side passes data on, reports heard calls and answers a Ping to us.
TEST(ArdopDelivery, DecodedAndFailedFramesGoWhereModeAndStateSay)
{
    struct Row
    {
        const char* Name;
        int Mode, State, Sub, Monitor, Timeout;
        int Type;
        bool Decoded;
        bool Unexpected;            // the ARQ engine logged the frame as of no use in its state
        const char* Sent;           // the one frame sent in answer ("": none)
        const char* Line;           // a host line expected ("": none)
        std::vector<std::string> HostData; // the data messages expected, tag first
        bool Led;
        int StateAfter;
    };
    using namespace Ardop;
    const std::string id = "ID:K2CD [FN42]:";
    const std::string heard = std::string("ARQ [") + Name(std::uint8_t(KConReq)) + ": K2CD > K3EF]";
    const Row rows[] = {
        {"ARQ DISC monitor off, ID", ARQ, DISC, None, 0, 0, KId, true, true, "", "", {}, false, DISC},
        {"ARQ DISC monitor on, ID", ARQ, DISC, None, 1, 0, KId, true, true, "", "", {"IDF" + id}, false, DISC},
        {"ARQ DISC monitor off, data", ARQ, DISC, None, 0, 0, KData, true, true, "", "", {}, true, DISC},
        {"ARQ DISC monitor on, data", ARQ, DISC, None, 1, 0, KData, true, true, "", "", {"FECabc"}, true, DISC},
        {"ARQ DISC monitor off, ConReq", ARQ, DISC, None, 0, 0, KConReq, true, false, "", "CANCELPENDING", {}, false,
         DISC},
        {"ARQ DISC monitor on, ConReq", ARQ, DISC, None, 1, 0, KConReq, true, false, "", "CANCELPENDING", {heard},
         false, DISC},
        {"ARQ DISC monitor off, failed ID", ARQ, DISC, None, 0, 0, KId, false, true, "", "", {"ERR" + id}, false, DISC},
        {"ARQ DISC monitor off, failed data", ARQ, DISC, None, 0, 0, KData, false, true, "", "", {}, false, DISC},
        {"ARQ IRS monitor on, ID", ARQ, IRS, IRSData, 1, 0, KId, true, true, "", "", {}, false, IRS},
        {"ARQ IRS data", ARQ, IRS, IRSData, 1, 0, KData, true, false, "DataACK", "", {"ARQabc"}, true, IRS},
        {"ARQ IRS failed data", ARQ, IRS, IRSData, 1, 0, KData, false, false, "DataNAK", "", {}, false, IRS},
        {"ARQ timed out", ARQ, ISS, ISSData, 1, 1, KData, true, false, "", "", {}, true, ISS},
        {"FEC data", FEC, FECRCV, None, 1, 0, KData, true, false, "", "", {"FECabc"}, true, DISC},
        {"FEC data while sending", FEC, FECSEND, None, 1, 0, KData, true, false, "", "", {"FECabc"}, true, FECSEND},
        {"FEC failed data", FEC, FECRCV, None, 1, 0, KData, false, false, "", "", {}, false, DISC},
        {"FEC ID", FEC, DISC, None, 0, 0, KId, true, false, "", "", {"IDF" + id}, false, DISC},
        {"FEC failed ID", FEC, DISC, None, 0, 0, KId, false, false, "", "", {"ERR" + id}, false, DISC},
        {"FEC ConReq", FEC, DISC, None, 0, 0, KConReq, true, false, "", "", {heard}, false, DISC},
        {"FEC Ping to us", FEC, DISC, None, 0, 0, KPing, true, false, "PingAck", "PINGREPLY", {}, false, DISC},
        {"no mode", 0, DISC, None, 1, 0, KData, true, false, "", "", {}, true, DISC},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Host.ProtocolMode = r.Mode;
        t.Ctx.Run.ProtocolState = r.State;
        t.Ctx.Arq.ARQState = r.Sub;
        t.Ctx.Host.Monitor = r.Monitor;
        t.Ctx.Run.blnTimeoutTriggered = r.Timeout;
        t.Ctx.Ftd.bytSessionID = 0x42;
        t.Stations("K2CD", r.Type == Ardop::KPing ? "K1AB" : "K3EF");
        t.Frame(r.Type, r.Type == KId ? id : "abc");
        Ardop::DeliverDecodedFrame(t.Ctx, r.Decoded);
        const std::string log = t.Log();
        const std::string unexpected = std::string(r.Decoded ? "Received correctly decoded frame" : "Received (FAILED decode) frame") +
                                       " of unexpected FrameType=" + Name(std::uint8_t(r.Type));
        EXPECT_EQ(log.find(unexpected) != std::string::npos, r.Unexpected);
        EXPECT_EQ(t.SentNames(), *r.Sent ? std::vector<std::string>{r.Sent} : std::vector<std::string>{});
        EXPECT_EQ(t.Data(), r.HostData);
        const auto lines = t.Lines();
        if (*r.Line) {
            EXPECT_TRUE(t.Has(lines, r.Line));
        }
        EXPECT_EQ(t.Ctx.Link.Leds[4], r.Led ? 1 : 0);
        EXPECT_EQ(t.Ctx.Sound.PKTLEDTimer, r.Led ? t.Now + Ardop::KPacketLedMs : 0u);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, r.StateAfter);
        // A received frame ends FEC reception: the state is DISC again and the session
        // values start afresh.
        if (r.Mode == FEC && r.State != FECSEND) {
            EXPECT_EQ(t.Ctx.Ftd.bytSessionID, 0xFF);
            EXPECT_TRUE(t.Has(lines, "NEWSTATE DISC ") || r.State == DISC);
        }
        if (r.Mode == 0) {
            EXPECT_NE(log.find("Received Data, No State abc"), std::string::npos);
        }
        EXPECT_EQ(t.Ctx.Rx.State, Ardop::SearchingForLeader);
        // Failed frames are shown as failed.
        if (!r.Decoded) {
            ASSERT_FALSE(t.Web.empty());
            EXPECT_EQ(t.Web.back(), std::make_pair(2, std::string(Ardop::Name(std::uint8_t(r.Type)))));
        }
    }
}

TEST(ArdopDelivery, DataDecodesAreCountedByModulation)
{
    TDelivery t;
    ASSERT_TRUE(t.Open());
    t.Ctx.Host.ProtocolMode = Ardop::ARQ;
    for (const char* name : {"4FSK.500.100.E", "8PSK.200.100.O", "16QAM.500.100.E", "4PSK.200.100.E"})
        for (const bool ok : {true, false}) {
            t.Frame(Ardop::FrameCode(name), "x");
            Ardop::DeliverDecodedFrame(t.Ctx, ok);
        }
    // Control frames are not counted.
    t.Frame(0x30, "ID:");
    Ardop::DeliverDecodedFrame(t.Ctx, false);
    const Ardop::TDeliveryStats& s = t.Ctx.Stats;
    EXPECT_EQ(s.intGoodFSKFrameDataDecodes, 1);
    EXPECT_EQ(s.intFailedFSKFrameDataDecodes, 1);
    EXPECT_EQ(s.intGoodPSKFrameDataDecodes, 2);
    EXPECT_EQ(s.intFailedPSKFrameDataDecodes, 2);
    EXPECT_EQ(s.intGoodQAMFrameDataDecodes, 1);
    EXPECT_EQ(s.intFailedQAMFrameDataDecodes, 1);
}

// Short control frames: how they are shown, the turnaround by ACK, the END answering a
// DISC in FEC mode.
TEST(ArdopDelivery, ShortControlFrames)
{
    {
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Host.ProtocolMode = Ardop::ARQ;
        for (const int type : {0x00, 0xF0, 0x29}) {
            t.Frame(type, "");
            Ardop::DeliverFrame(t.Ctx);
        }
        const std::vector<std::pair<int, std::string>> want{
            {1, "DataNAK (Q<=38/100)"}, {1, "DataACK (Q=70/100)"}, {1, "DISC"}};
        EXPECT_EQ(t.Web, want);
        // All three reached the session at once: the acknowledgements are of no use
        // without one, the DISC of a session already ended is answered with END.
        const std::string log = t.Log();
        EXPECT_NE(log.find("unexpected FrameType=DataNAK"), std::string::npos);
        EXPECT_NE(log.find("unexpected FrameType=DataACK"), std::string::npos);
        EXPECT_EQ(t.SentNames(), std::vector<std::string>{"END"});
        EXPECT_EQ(t.Ctx.Arq.tmrFinalID, t.Now + 3000);
        EXPECT_EQ(t.Ctx.Fsk.DecodeCompleteTime, t.Now);
        // No packet indicator for control frames.
        EXPECT_EQ(t.Ctx.Link.Leds[4], 0);
        EXPECT_EQ(t.Ctx.Sound.PKTLEDTimer, 0u);
    }
    {
        // IRStoISS: a DataACK turns the link round and this side sends 250 ms later
        // (with nothing queued, the IDLE that keeps the session); the ACK itself goes to
        // nobody else.
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Host.ProtocolMode = Ardop::ARQ;
        t.Ctx.Run.ProtocolState = Ardop::IRStoISS;
        t.Ctx.Run.blnEnbARQRpt = 1;
        t.Ctx.Arq.ARQState = Ardop::IRSData;
        t.Ctx.Arq.intShiftUpDn = 1;
        t.Ctx.Ftd.bytSessionID = 0x42;
        // Without sound nothing waits: the wait is seen with sound on, and the frame then
        // plays without a device.
        t.Ctx.Sound.NoSound = false;
        auto recordSent = t.Ctx.Mod.WebTxFrame;
        t.Ctx.Mod.WebTxFrame = [&t, recordSent](const char* AText) {
            recordSent(AText);
            t.Ctx.Sound.NoSound = true;
        };
        const std::uint64_t before = t.Now;
        t.Frame(0xE5, "");
        Ardop::DeliverFrame(t.Ctx);
        EXPECT_EQ(t.Sent, (std::vector<TSent>{{"IDLE", 0x42, before + 250}}));
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IDLE);
        EXPECT_EQ(t.Ctx.Arq.ARQState, Ardop::ISSData);
        EXPECT_EQ(t.Ctx.Arq.intLinkTurnovers, 1);
        EXPECT_EQ(t.Ctx.Arq.intLastARQDataFrameToHost, -1);
        // The gear shift starts afresh; the IDLE is repeated until answered.
        EXPECT_EQ(t.Ctx.Arq.intShiftUpDn, 0);
        EXPECT_EQ(t.Ctx.Run.blnEnbARQRpt, 1);
        const auto lines = t.Lines();
        const auto iss = std::find(lines.begin(), lines.end(), "NEWSTATE ISS ");
        EXPECT_NE(iss, lines.end());
        EXPECT_NE(std::find(iss, lines.end(), "NEWSTATE IDLE "), lines.end());
        EXPECT_NE(t.Log().find("ProtocolState=IRStoISS, substate = IRSData ACK received."), std::string::npos);
        // Any other short frame does not turn the link round.
        t.Ctx.Run.ProtocolState = Ardop::IRStoISS;
        t.Frame(0x24, "");
        Ardop::DeliverFrame(t.Ctx);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IRStoISS);
        EXPECT_EQ(t.Ctx.Arq.intLinkTurnovers, 1);
        EXPECT_EQ(t.Sent.size(), 1u);
    }
    {
        // FEC mode: a DISC is answered by an END with the last session's ID.
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Host.ProtocolMode = Ardop::FEC;
        t.Ctx.Run.ProtocolState = Ardop::FECRCV;
        t.Ctx.Ftd.bytLastARQSessionID = 0x3C;
        t.Ctx.Run.blnEnbARQRpt = 1;
        t.Frame(0x29, "");
        const std::uint64_t before = t.Now;
        Ardop::DeliverFrame(t.Ctx);
        const std::uint8_t* f = t.Ctx.Mod.Encoded.bytEncodedBytes;
        EXPECT_EQ(f[0], 0x2C);
        EXPECT_EQ(f[1], 0x2C ^ 0x3C);
        EXPECT_EQ(t.Ctx.Arq.tmrFinalID, before + 3000);
        EXPECT_EQ(t.Ctx.Run.blnEnbARQRpt, 0);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::DISC);
        const auto lines = t.Lines();
        EXPECT_TRUE(t.Has(lines, "PTT TRUE"));
        EXPECT_TRUE(t.Has(lines, "NEWSTATE DISC "));
    }
}

// IRS with a BREAK pending: a new data frame is not decoded but answered with a
// BREAK; the repeat of the frame already acknowledged is decoded as usual.
TEST(ArdopDelivery, BreakAndTurnaroundSkipDecoding)
{
    const int acked = Ardop::FrameCode("4PSK.200.100.E"), next = Ardop::FrameCode("4PSK.200.100.O");
    {
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Run.ProtocolState = Ardop::IRS;
        t.Ctx.Arq.ARQState = Ardop::IRSData;
        t.Ctx.Run.blnBREAKCmd = 1;
        t.Ctx.Arq.bytLastACKedDataFrameType = acked;
        t.Ctx.Ftd.bytSessionID = 0x42;
        t.Frame(next, "");
        Ardop::DeliverFrame(t.Ctx);
        // Only the BREAK: the session never saw the frame (it would refuse it, nothing
        // was demodulated).
        EXPECT_EQ(t.SentNames(), std::vector<std::string>{"BREAK"});
        EXPECT_EQ(t.Sent[0].Session, 0x42);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IRStoISS);
        EXPECT_EQ(t.Ctx.Run.blnBREAKCmd, 0);
        EXPECT_EQ(t.Ctx.Run.blnEnbARQRpt, 1);
        EXPECT_GE(t.Ctx.Run.intFrameRepeatInterval, 1000);
        EXPECT_LE(t.Ctx.Run.intFrameRepeatInterval, 2999);
        const auto lines = t.Lines();
        EXPECT_TRUE(t.Has(lines, "STATUS QUEUE BREAK new Protocol State IRStoISS"));
        EXPECT_TRUE(t.Has(lines, "PTT TRUE"));
        EXPECT_EQ(t.Ctx.Rx.State, Ardop::SearchingForLeader);
    }
    {
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Run.ProtocolState = Ardop::IRS;
        t.Ctx.Arq.ARQState = Ardop::IRSData;
        t.Ctx.Run.blnBREAKCmd = 1;
        t.Ctx.Arq.bytLastACKedDataFrameType = acked;
        t.Frame(acked, "");
        Ardop::DeliverFrame(t.Ctx);
        // Decoded (here: it fails, nothing was demodulated) and delivered: the session
        // acknowledges the repeat again; the BREAK waits.
        EXPECT_EQ(t.SentNames(), std::vector<std::string>{"DataACK"});
        EXPECT_EQ(t.Ctx.Run.blnBREAKCmd, 1);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IRS);
    }
    {
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Run.ProtocolState = Ardop::IRStoISS;
        t.Ctx.Ftd.bytSessionID = 0x42;
        t.Frame(next, "");
        Ardop::DeliverFrame(t.Ctx);
        EXPECT_EQ(t.SentNames(), std::vector<std::string>{"BREAK"});
        EXPECT_EQ(t.Ctx.Run.blnEnbARQRpt, 1);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IRStoISS);
        EXPECT_TRUE(t.Has(t.Lines(), "PTT TRUE"));
    }
}

// FEC reception through delivery: repeats reach the host once; a failed copy is held
// back and dropped when a later copy decodes, or passed as "ERR" before the next frame
// of the other type.
TEST(ArdopDelivery, FecFramesReachTheHostOnceAndFailedOnesAsErr)
{
    const int e = Ardop::FrameCode("4FSK.500.100.E"), o = Ardop::FrameCode("4FSK.500.100.O");
    struct Copy
    {
        int Type;
        bool Ok;
        std::string Data;
    };
    struct Row
    {
        const char* Name;
        std::vector<Copy> Copies;
        std::vector<std::string> Host;
    };
    const Row rows[] = {
        {"first copy good", {{e, true, "one"}, {e, true, "one"}, {e, true, "one"}}, {"FECone"}},
        {"first copy fails, second decodes", {{e, false, "oXe"}, {e, true, "one"}, {e, true, "one"}}, {"FECone"}},
        {"all copies fail, next frame decodes",
         {{e, false, "oXe"}, {e, false, "oYe"}, {o, true, "two"}},
         {"ERRoYe", "FECtwo"}},
        {"a failed frame, then one of its own type", {{e, false, "oXe"}, {e, true, "one"}, {o, false, "tXo"}}, {"FECone"}},
        {"new data under a type seen before", {{e, true, "one"}, {o, true, "two"}, {e, true, "six"}},
         {"FECone", "FECtwo", "FECsix"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Host.ProtocolMode = Ardop::FEC;
        for (const Copy& c : r.Copies) {
            t.Ctx.Run.ProtocolState = Ardop::FECRCV;
            t.Frame(c.Type, c.Data);
            Ardop::DeliverDecodedFrame(t.Ctx, c.Ok);
        }
        EXPECT_EQ(t.Data(), r.Host);
    }
    {
        SCOPED_TRACE("memory ARQ gives the failed frame up");
        TDelivery t;
        ASSERT_TRUE(t.Open());
        Ardop::BindDelivery(t.Ctx);
        t.Ctx.Host.ProtocolMode = Ardop::FEC;
        t.Ctx.Run.ProtocolState = Ardop::FECRCV;
        t.Frame(e, "oXe");
        Ardop::DeliverDecodedFrame(t.Ctx, false);
        t.Ctx.Mem.MemarqTime = t.Now;
        t.Now += 30000;
        Ardop::CheckMemarqTime(t.Ctx);
        EXPECT_TRUE(t.Data().empty());
        t.Now += 7000;
        Ardop::CheckMemarqTime(t.Ctx);
        EXPECT_EQ(t.Data(), std::vector<std::string>{"ERRoXe"});
    }
}
