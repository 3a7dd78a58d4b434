#pragma once
// One TNC's ARQ engine on a hand-driven clock: frames are handed to it as the receiver
// would deliver them, main-loop passes run it on time, and the test reads back the
// frames it sent (type, session ID, when) and the lines it sent the host, in order.
// No sound: a frame plays at once.
#include "ardop_arq.h"
#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ArdopTest {

// A ConAck for 2000 Hz, and a DataACK of quality 100.
constexpr int KConAck2000 = 0x3C, KAck100 = 0xFF;

struct TSentFrame
{
    int Type;
    int Session;
    std::uint64_t At;
};

struct TArqBench
{
    Ardop::TArdopContext Ctx;
    std::uint64_t Now = 100000;
    std::vector<TSentFrame> Sent;
    char* Buf = nullptr;
    std::size_t Len = 0;
    std::FILE* Console = nullptr;
    std::size_t NoticesRead = 0;

    explicit TArqBench(const char* ACall = "K1AB")
    {
        Console = ::open_memstream(&Buf, &Len);
        Ctx.Log.SetConsole(Console);
        Ctx.Log.Start(false);
        Ctx.Log.SetLevelConsole(Ardop::LOGDEBUG);
        Ctx.Messages.context = &Ctx.Log;
        Ctx.Messages.write = [](void* ALog, int ALevel, const char* ALine) {
            static_cast<Ardop::TArdopLog*>(ALog)->Write(ALevel, "", "%s", ALine);
        };
        Ardop::init_rs(Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &Ctx.Messages);
        Ctx.Sound.NoSound = true;
        Ctx.Clock = [this] { return Now; };
        Ctx.Host.Callsign = ACall;
        Ctx.Random.seed(1);
        Ctx.Mod.WebTxFrame = [this](const char*) {
            const auto& b = Ctx.Mod.Encoded.bytEncodedBytes;
            Sent.push_back({b[0], b[0] ^ b[1], Now});
        };
    }
    ~TArqBench()
    {
        Ctx.Log.SetConsole(stdout);
        std::fclose(Console);
        std::free(Buf);
    }
    std::string Log()
    {
        std::fflush(Console);
        return std::string(Buf, Len);
    }
    // Every line sent to the host so far.
    std::vector<std::string> AllNotices()
    {
        std::vector<std::string> out;
        const std::string log = Log();
        const std::string key = " Command Trace TO Host ";
        for (auto at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
            const auto begin = at + key.size();
            out.push_back(log.substr(begin, log.find('\n', begin) - begin));
        }
        return out;
    }
    // The lines sent since the last call.
    std::vector<std::string> Notices()
    {
        auto all = AllNotices();
        std::vector<std::string> fresh(all.begin() + long(std::min(NoticesRead, all.size())), all.end());
        NoticesRead = all.size();
        return fresh;
    }
    std::vector<int> SentTypes(std::size_t AFrom = 0) const
    {
        std::vector<int> t;
        for (std::size_t i = AFrom; i < Sent.size(); ++i)
            t.push_back(Sent[i].Type);
        return t;
    }
    // Main-loop passes every 10 ms for AMs of protocol time.
    void Run(std::uint64_t AMs)
    {
        const std::uint64_t end = Now + AMs;
        while (Now < end) {
            Ardop::MainLoopPass(Ctx);
            Now += 10;
        }
    }
    // A received frame of AType (decoded or not); AQuality is its rated quality.
    void Rx(int AType, bool AOk = true, std::vector<std::uint8_t> AData = {}, int AQuality = 90)
    {
        Ctx.Fsk.intLastRcvdFrameQuality = AQuality;
        Ctx.Fsk.DecodeCompleteTime = Now;
        Ardop::ProcessRcvdARQFrame(Ctx, AType, AData.data(), int(AData.size()), AOk);
    }
    // A decoded ConReq (or Ping) from ACaller to ATarget, its leader ALeaderMs long.
    void RxCall(int AType, const char* ACaller, const char* ATarget, int ALeaderMs = 300)
    {
        Ardop::stationid_from_str(ACaller, Ctx.Fsk.LastDecodedStationCaller);
        Ardop::stationid_from_str(ATarget, Ctx.Fsk.LastDecodedStationTarget);
        Ctx.Fsk.bytData = std::string(ACaller) + " " + ATarget;
        Ctx.Ldr.intLeaderRcvdMs = ALeaderMs;
        Rx(AType);
    }
    int State() const { return Ctx.Run.ProtocolState; }
    int Sub() const { return Ctx.Arq.ARQState; }
};

inline std::uint8_t SessionOf(const char* ACaller, const char* ATarget)
{
    return Ardop::GenerateSessionID(ACaller, ATarget);
}

} // namespace ArdopTest
