// How long an ARQ call takes to connect, on the lockstep clock at +20 dB, for each
// bandwidth: the time from the host's ARQCALL to "CONNECTED" at the caller as a
// multiple of the time the frames exchanged keep the two transmitters keyed plus the
// three 250 ms answer delays (ConReq, ConAck, ConAck, DataACK; goal <= 1.5).
//   bench_ardop_arq_connect
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_arq.h"
#include "ardop_decode.h"
#include "ardop_delivery.h"
#include "ardop_frames.h"
#include "ardop_program.h"
#include "ardop_sound.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

using Support::TTwoStationChannel;

// Two simulated stations, each on its own thread, call and answer over a shared channel whose time
// moves only with the lockstep clock. For each bandwidth the stations are set up, bound to clock
// and channel, given sound, and then run until a fixed end time. The caller's thread requests the
// call and, on the first pass that finds it connected, stores the time and both stations' keyed
// totals. After both threads are joined, these values give the ratio that decides the exit code.
struct TStation
{
    ArdopTest::TConsoleContext C;
    int Id = -1;
    std::uint64_t KeyedMs = 0;

    void Setup(const char* ACall, int ABandwidth)
    {
        Ardop::TArdopContext& x = C.Ctx;
        Ardop::init_rs(x.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, &x.Messages);
        Ardop::BindFrameStages(x);
        Ardop::BindDelivery(x);
        x.Host.Callsign = ACall;
        x.Host.ARQBandwidth = ABandwidth;
    }
    void Bind(Support::TLockstepClock& AClock, TTwoStationChannel& ACh, TTwoStationChannel::TStation AWho)
    {
        Id = AClock.Join();
        AClock.Bind(C.Ctx, Id, ACh, AWho);
        // Keyed time: the sleeps the sound layer makes while the transmitter is on.
        auto inner = C.Ctx.Sound.Sleep;
        // The wrapper goes on after AClock.Bind and calls the sleep found there, so time still
        // advances through it. It captures this, so the station must stay at its address from here
        // on.
        C.Ctx.Sound.Sleep = [this, inner](int AMs) {
            // The transmitter state is read before sleeping, so a whole sleep counts by the state
            // at its start.
            if (C.Ctx.Ptt.blnLastPTT)
                KeyedMs += std::uint64_t(AMs);
            inner(AMs);
        };
    }
};

} // namespace

int main()
{
    bool allMet = true;
    for (int bw = 4; bw <= 7; ++bw) {
        auto ch = TTwoStationChannel::Create();
        for (auto who : {TTwoStationChannel::stA, TTwoStationChannel::stB}) {
            Support::TChannelPath p;
            p.SnrDb = 20;
            // At 12 samples per millisecond this is a 10 ms path delay.
            p.DelaySamples = 120;
            p.Seed = 5 + unsigned(who);
            ch->SetPath(who, p);
        }
        // Turns clock milliseconds into 12 kHz samples: a 10 ms step moves the channel by 120
        // samples.
        Support::TLockstepClock clock([&](int AMs) { ch->Advance(AMs * 12); });
        TStation a, b;
        a.Setup("K1AB", bw);
        b.Setup("W1XY", bw);
        a.Bind(clock, *ch, TTwoStationChannel::stA);
        b.Bind(clock, *ch, TTwoStationChannel::stB);
        if (!Ardop::InitSound(a.C.Ctx, false) || !Ardop::InitSound(b.C.Ctx, false))
            return 1;
        constexpr std::uint64_t KCallAt = 1000, KEnd = 30000;
        std::uint64_t connectedAt = 0, keyedA = 0, keyedB = 0;
        std::thread ta([&] {
            Ardop::TArdopContext& x = a.C.Ctx;
            while (x.NowMs() < KEnd) {
                // A filled ConnectToCall keeps later passes from requesting the call again.
                if (x.NowMs() >= KCallAt && x.Run.ConnectToCall.empty()) {
                    x.Run.ConnectToCall = "W1XY";
                    x.Run.NeedConReq = 1;
                }
                Ardop::MainLoopPass(x);
                // Latches the first connected pass only, so later keying stays out of the ratio.
                // Passes are 10 ms apart or more, which limits the resolution.
                if (!connectedAt && x.Ftd.blnARQConnected) {
                    connectedAt = x.NowMs();
                    keyedA = a.KeyedMs;
                    keyedB = b.KeyedMs;
                }
                Ardop::PlatformSleep(x, 10);
            }
            clock.Leave(a.Id);
        });
        std::thread tb([&] {
            Ardop::TArdopContext& x = b.C.Ctx;
            while (x.NowMs() < KEnd) {
                Ardop::MainLoopPass(x);
                Ardop::PlatformSleep(x, 10);
            }
            clock.Leave(b.Id);
        });
        ta.join();
        tb.join();
        const char* name = Ardop::ARQBandwidths[bw].name;
        if (!connectedAt) {
            std::printf("%-8s no connection\n", name);
            allMet = false;
            continue;
        }
        const double elapsed = double(connectedAt - KCallAt);
        // With 700 and 800 ms keyed, the base is 2250 ms; connecting in 2700 ms would give 1.20.
        const double onAir = double(keyedA + keyedB) + 3 * 250.0;
        const double ratio = elapsed / onAir;
        allMet = allMet && ratio <= 1.5;
        std::printf("%-8s ARQCALL to CONNECTED %6.0f ms; keyed %5llu + %5llu ms + 750 ms of answer delays: %.2f x "
                    "(goal <= 1.5)\n",
                    name, elapsed, static_cast<unsigned long long>(keyedA), static_cast<unsigned long long>(keyedB),
                    ratio);
    }
    // Exit code 2 means a missed goal or no connection, while 1 means sound setup failed.
    return allMet ? 0 : 2;
}
