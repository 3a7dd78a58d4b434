// Received-frame delivery: where a finished frame goes by protocol mode and state,
// judged by what reaches the host (its command and data ports), what is sent on the
// air, the displays and the requests handed to the protocol engines.
#include "ArdopStationSupport.h"
#include "ardop_delivery.h"
#include "ardop_frames.h"
#include "ardop_program.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ArdopTest;

namespace {

struct TDelivery : TInProcessTnc
{
    std::uint64_t Now = 1000;
    std::vector<std::pair<int, std::string>> Web;

    bool Open()
    {
        if (!TInProcessTnc::Open())
            return false;
        // The clock runs only when the TNC sleeps, so waits are measured exactly.
        Ctx.Clock = [this] { return Now; };
        Ctx.Sound.Sleep = [this](int AMs) { Now += std::uint64_t(std::max(AMs, 0)); };
        Ctx.Dec.WebRxFrame = [this](int AState, const char* AText) { Web.emplace_back(AState, AText); };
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
constexpr int KId = 0x30, KConReq = 0x33, KPing = 0x3E;

} // namespace

// One table: mode, state, Monitor and the time-out flag against the frame type and
// its decode result.
TEST(ArdopDelivery, DecodedAndFailedFramesGoWhereModeAndStateSay)
{
    struct Row
    {
        const char* Name;
        int Mode, State, Monitor, Timeout;
        int Type;
        bool Decoded;
        int Arq, ConReq, Fec, Ping; // requests expected (-1: the FEC request with decoded 0)
        std::string HostData;       // the one data message expected, tag first ("": none)
        bool Led;
        int StateAfter;
    };
    using namespace Ardop;
    const std::string id = "ID:K2CD [FN42]:";
    const Row rows[] = {
        {"ARQ DISC monitor off, ID", ARQ, DISC, 0, 0, KId, true, 1, 0, 0, 0, "", false, DISC},
        {"ARQ DISC monitor on, ID", ARQ, DISC, 1, 0, KId, true, 1, 0, 0, 0, "IDF" + id, false, DISC},
        {"ARQ DISC monitor off, data", ARQ, DISC, 0, 0, KData, true, 1, 0, 0, 0, "", true, DISC},
        {"ARQ DISC monitor on, data", ARQ, DISC, 1, 0, KData, true, 1, 0, 1, 0, "FECabc", true, DISC},
        {"ARQ DISC monitor off, ConReq", ARQ, DISC, 0, 0, KConReq, true, 1, 0, 0, 0, "", false, DISC},
        {"ARQ DISC monitor on, ConReq", ARQ, DISC, 1, 0, KConReq, true, 1, 1, 0, 0, "", false, DISC},
        {"ARQ DISC monitor off, failed ID", ARQ, DISC, 0, 0, KId, false, 1, 0, 0, 0, "ERR" + id, false, DISC},
        {"ARQ DISC monitor off, failed data", ARQ, DISC, 0, 0, KData, false, 1, 0, -1, 0, "", false, DISC},
        {"ARQ IRS monitor on, ID", ARQ, IRS, 1, 0, KId, true, 1, 0, 0, 0, "", false, IRS},
        {"ARQ IRS failed data", ARQ, IRS, 1, 0, KData, false, 1, 0, 0, 0, "", false, IRS},
        {"ARQ timed out", ARQ, ISS, 1, 1, KData, true, 0, 0, 0, 0, "", true, ISS},
        {"FEC data", FEC, FECRCV, 1, 0, KData, true, 0, 0, 1, 0, "FECabc", true, DISC},
        {"FEC data while sending", FEC, FECSEND, 1, 0, KData, true, 0, 0, 1, 0, "FECabc", true, FECSEND},
        {"FEC failed data", FEC, FECRCV, 1, 0, KData, false, 0, 0, -1, 0, "", false, DISC},
        {"FEC ID", FEC, DISC, 0, 0, KId, true, 0, 0, 0, 0, "IDF" + id, false, DISC},
        {"FEC failed ID", FEC, DISC, 0, 0, KId, false, 0, 0, 0, 0, "ERR" + id, false, DISC},
        {"FEC ConReq", FEC, DISC, 0, 0, KConReq, true, 0, 1, 0, 0, "", false, DISC},
        {"FEC Ping", FEC, DISC, 0, 0, KPing, true, 0, 0, 0, 1, "", false, DISC},
        {"no mode", 0, DISC, 1, 0, KData, true, 0, 0, 0, 0, "", true, DISC},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Name);
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Host.ProtocolMode = r.Mode;
        t.Ctx.Run.ProtocolState = r.State;
        t.Ctx.Host.Monitor = r.Monitor;
        t.Ctx.Run.blnTimeoutTriggered = r.Timeout;
        t.Frame(r.Type, r.Type == KId ? id : "abc");
        Ardop::DeliverDecodedFrame(t.Ctx, r.Decoded);
        const Ardop::TArqCalls& c = t.Ctx.Arq.Calls;
        EXPECT_EQ(c.ArqFrames, r.Arq);
        if (r.Arq) {
            EXPECT_EQ(c.LastArqType, r.Type);
            EXPECT_EQ(c.LastArqDecoded, int(r.Decoded));
        }
        EXPECT_EQ(c.ConReqs, r.ConReq);
        EXPECT_EQ(c.FecFrames, r.Fec != 0);
        if (r.Fec) {
            EXPECT_EQ(c.LastFecDecoded, r.Fec > 0);
        }
        EXPECT_EQ(c.PingFrames, r.Ping);
        const auto data = t.Data();
        EXPECT_EQ(data, r.HostData.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.HostData});
        EXPECT_EQ(t.Ctx.Link.Leds[4], r.Led ? 1 : 0);
        EXPECT_EQ(t.Ctx.Sound.PKTLEDTimer, r.Led ? t.Now + Ardop::KPacketLedMs : 0u);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, r.StateAfter);
        // A received frame ends FEC reception: the state is DISC again and the session
        // values start afresh.
        if (r.Mode == FEC && r.State != FECSEND) {
            EXPECT_EQ(c.InitializeConnection, 1);
            EXPECT_TRUE(t.Has(t.Lines(), "NEWSTATE DISC ") || r.State == DISC);
        }
        if (r.Mode == 0) {
            EXPECT_NE(t.Log().find("Received Data, No State abc"), std::string::npos);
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
        EXPECT_EQ(t.Ctx.Arq.Calls.ArqFrames, 3);
        EXPECT_EQ(t.Ctx.Arq.Calls.LastArqLength, 0);
        EXPECT_EQ(t.Ctx.Fsk.DecodeCompleteTime, t.Now);
        // No packet indicator for control frames.
        EXPECT_EQ(t.Ctx.Link.Leds[4], 0);
        EXPECT_EQ(t.Ctx.Sound.PKTLEDTimer, 0u);
    }
    {
        // IRStoISS: a DataACK turns the link round after 250 ms and nothing else sees it.
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Run.ProtocolState = Ardop::IRStoISS;
        t.Ctx.Run.blnEnbARQRpt = 1;
        t.Ctx.Arq.ARQState = Ardop::IRSData;
        // Without sound nothing waits; the turnaround sends nothing itself, so its wait
        // is seen with sound on (no device open).
        t.Ctx.Sound.NoSound = false;
        const std::uint64_t before = t.Now;
        t.Frame(0xE5, "");
        Ardop::DeliverFrame(t.Ctx);
        EXPECT_EQ(t.Now - before, 250u);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::ISS);
        EXPECT_EQ(t.Ctx.Arq.ARQState, Ardop::ISSData);
        EXPECT_EQ(t.Ctx.Arq.intLinkTurnovers, 1);
        EXPECT_EQ(t.Ctx.Arq.intLastARQDataFrameToHost, -1);
        EXPECT_EQ(t.Ctx.Run.blnEnbARQRpt, 0);
        EXPECT_EQ(t.Ctx.Arq.Calls.NextFrameDataInits, 1);
        EXPECT_EQ(t.Ctx.Arq.Calls.SendData, 1);
        EXPECT_EQ(t.Ctx.Arq.Calls.ArqFrames, 0);
        EXPECT_TRUE(t.Has(t.Lines(), "NEWSTATE ISS "));
        EXPECT_NE(t.Log().find("ProtocolState=IRStoISS, substate = IRSData ACK received."), std::string::npos);
        // Any other short frame goes to the session.
        t.Ctx.Run.ProtocolState = Ardop::IRStoISS;
        t.Frame(0x24, "");
        Ardop::DeliverFrame(t.Ctx);
        EXPECT_EQ(t.Ctx.Arq.Calls.ArqFrames, 1);
        EXPECT_EQ(t.Ctx.Arq.Calls.LastArqType, 0x24);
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
        EXPECT_EQ(t.Ctx.Arq.Calls.ArqFrames, 0);
        EXPECT_EQ(t.Ctx.Mod.Encoded.bytEncodedBytes[0], 0x23);
        EXPECT_EQ(t.Ctx.Mod.Encoded.bytEncodedBytes[1], 0x23 ^ 0x42);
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
        // Decoded (here: it fails, nothing was demodulated) and delivered; the BREAK waits.
        EXPECT_EQ(t.Ctx.Arq.Calls.ArqFrames, 1);
        EXPECT_EQ(t.Ctx.Run.blnBREAKCmd, 1);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IRS);
        EXPECT_FALSE(t.Has(t.Lines(), "PTT TRUE"));
    }
    {
        TDelivery t;
        ASSERT_TRUE(t.Open());
        t.Ctx.Run.ProtocolState = Ardop::IRStoISS;
        t.Ctx.Ftd.bytSessionID = 0x42;
        t.Frame(next, "");
        Ardop::DeliverFrame(t.Ctx);
        EXPECT_EQ(t.Ctx.Arq.Calls.ArqFrames, 0);
        EXPECT_EQ(t.Ctx.Mod.Encoded.bytEncodedBytes[0], 0x23);
        EXPECT_EQ(t.Ctx.Run.blnEnbARQRpt, 1);
        EXPECT_EQ(t.Ctx.Run.ProtocolState, Ardop::IRStoISS);
        EXPECT_TRUE(t.Has(t.Lines(), "PTT TRUE"));
    }
}
