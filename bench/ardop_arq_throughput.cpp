// ARQ throughput on the lockstep clock: 99,999 queued bytes (the queue's limit) sent
// over a 200MAX, 500MAX, 1000MAX and 2000MAX session at +25, +10, 0 and -5 dB S:N in
// 3 kHz, as payload bytes acknowledged per second of channel time (from the session's
// first data frame to the last acknowledgement, or to the time limit), and as a ratio
// to the raw rate of the session's fastest data mode (its data bytes per frame over the
// keyed time of one such frame, measured in the +25 dB run); goal at +25 dB: >= 0.5.
//   bench_ardop_arq_throughput
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_arq.h"
#include "ardop_delivery.h"
#include "ardop_frames.h"
#include "ardop_host_commands.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Support::TTwoStationChannel;

constexpr std::size_t KBytes = 99999;
constexpr std::uint64_t KLimitMs = 1800000;

struct TStation
{
    ArdopTest::TConsoleContext C;
    int Id = -1;
    // Keyed time and count by the type of the frame on the air.
    std::map<int, std::pair<std::uint64_t, int>> Keyed;
    int Playing = -1;

    void Setup(const char* ACall, int ABandwidth)
    {
        Ardop::TArdopContext& x = C.Ctx;
        Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
        Ardop::BindFrameStages(x);
        Ardop::BindDelivery(x);
        x.Host.Callsign = ACall;
        x.Host.ARQBandwidth = ABandwidth;
        x.Mod.WebTxFrame = [this](const char*) {
            Playing = C.Ctx.Mod.Encoded.bytEncodedBytes[0];
            ++Keyed[Playing].second;
        };
    }
    void Bind(Support::TLockstepClock& AClock, TTwoStationChannel& ACh, TTwoStationChannel::TStation AWho)
    {
        Id = AClock.Join();
        AClock.Bind(C.Ctx, Id, ACh, AWho);
        auto inner = C.Ctx.Sound.Sleep;
        C.Ctx.Sound.Sleep = [this, inner](int AMs) {
            if (C.Ctx.Ptt.blnLastPTT && Playing >= 0)
                Keyed[Playing].first += std::uint64_t(AMs);
            inner(AMs);
        };
    }
};

struct TResult
{
    double BytesPerS = 0;
    int FastestType = 0;
    double FastestFrameMs = 0;
    std::size_t Acked = 0;
};

TResult Run(int ABandwidth, double ASnrDb)
{
    auto ch = TTwoStationChannel::Create();
    for (auto who : {TTwoStationChannel::stA, TTwoStationChannel::stB}) {
        Support::TChannelPath p;
        p.SnrDb = ASnrDb;
        p.DelaySamples = 120;
        p.Seed = 9 + unsigned(who);
        ch->SetPath(who, p);
    }
    Support::TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
    TStation a, b;
    a.Setup("K1AB", ABandwidth);
    b.Setup("W1XY", ABandwidth);
    a.Bind(clock, *ch, TTwoStationChannel::stA);
    b.Bind(clock, *ch, TTwoStationChannel::stB);
    TResult res;
    if (!Ardop::InitSound(a.C.Ctx, false) || !Ardop::InitSound(b.C.Ctx, false))
        return res;
    const std::vector<std::uint8_t> data(KBytes, 0xA5);
    std::uint64_t firstData = 0, lastAck = 0;
    std::atomic<bool> aDone{false};
    std::thread ta([&] {
        Ardop::TArdopContext& x = a.C.Ctx;
        Ardop::AddDataToDataToSend(x, data.data(), data.size());
        x.Run.ConnectToCall = "W1XY";
        x.Run.NeedConReq = 1;
        std::size_t left = KBytes;
        while (x.NowMs() < KLimitMs && left > 0) {
            Ardop::MainLoopPass(x);
            if (!firstData && x.Arq.blnLastFrameSentData)
                firstData = x.NowMs();
            // Only acknowledgements empty the queue while connected (a failed call clears it).
            if (x.Ftd.blnARQConnected && x.bytDataToSendLength() < left) {
                left = x.bytDataToSendLength();
                lastAck = x.NowMs();
            }
            if (x.Arq.bytFrameTypesForBWLength > 0)
                res.FastestType = x.Arq.bytFrameTypesForBW[std::size_t(x.Arq.bytFrameTypesForBWLength - 1)];
            Ardop::PlatformSleep(x, 10);
        }
        res.Acked = KBytes - left;
        aDone = true;
        clock.Leave(a.Id);
    });
    std::thread tb([&] {
        Ardop::TArdopContext& x = b.C.Ctx;
        while (!aDone && x.NowMs() < KLimitMs) {
            Ardop::MainLoopPass(x);
            Ardop::PlatformSleep(x, 10);
        }
        clock.Leave(b.Id);
    });
    ta.join();
    tb.join();
    if (firstData && lastAck > firstData)
        res.BytesPerS = double(res.Acked) / (double(lastAck - firstData) / 1000.0);
    for (int t : {res.FastestType, res.FastestType | 1}) {
        const auto it = a.Keyed.find(t);
        if (it != a.Keyed.end() && it->second.second > 0) {
            res.FastestFrameMs = double(it->second.first) / it->second.second;
            break;
        }
    }
    return res;
}

} // namespace

int main()
{
    bool allMet = true;
    for (int bw = 4; bw <= 7; ++bw) {
        double raw = 0;
        for (const double snr : {25.0, 10.0, 0.0, -5.0}) {
            const TResult r = Run(bw, snr);
            if (snr == 25.0 && r.FastestFrameMs > 0)
                raw = Ardop::FrameSize[std::size_t(r.FastestType & 0xFF)] / (r.FastestFrameMs / 1000.0);
            const double ratio = raw > 0 ? r.BytesPerS / raw : 0;
            if (snr == 25.0)
                allMet = allMet && ratio >= 0.5;
            std::printf("%-8s %+4.0f dB  %6zu bytes acknowledged  %8.1f bytes/s  fastest %s %.1f bytes/s  ratio %.2f%s\n",
                        Ardop::ARQBandwidths[bw].name, snr, r.Acked, r.BytesPerS,
                        r.FastestType ? Ardop::Name(std::uint8_t(r.FastestType)) : "(no session)", raw, ratio, snr == 25.0 ? " (goal >= 0.5)" : "");
            std::fflush(stdout);
        }
    }
    return allMet ? 0 : 2;
}
