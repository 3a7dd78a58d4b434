// The two-station test channel's cost: one core's CPU time per second of two-way
// audio with noise, frequency offset, delay and drift on both paths (the real-time
// factor; goal <= 0.02), and the wall time of two idle TNCs for 10 minutes of the
// lockstep clock (goal < 10 s).
//   bench_ardop_channel [seconds of audio, default 120]
#include "ArdopStationSupport.h"
#include "Support.ArdopChannel.h"
#include "ardop_sound.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

int main(int AArgc, char** AArgv)
{
    const int seconds = AArgc > 1 ? std::max(1, std::atoi(AArgv[1])) : 120;
    using Support::TTwoStationChannel;
    auto ch = TTwoStationChannel::Create();
    for (auto who : {TTwoStationChannel::stA, TTwoStationChannel::stB}) {
        Support::TChannelPath p;
        p.SnrDb = 5;
        p.OffsetHz = who == TTwoStationChannel::stA ? 12.5 : -30;
        p.DelaySamples = 600;
        p.DriftPpm = who == TTwoStationChannel::stA ? 80 : -40;
        p.Seed = 11 + unsigned(who);
        ch->SetPath(who, p);
    }
    // Both playback streams fed, both capture streams read, as two TNCs would.
    Base::Audio::TAudioSystem a(ch->MakeBackend(TTwoStationChannel::stA));
    Base::Audio::TAudioSystem b(ch->MakeBackend(TTwoStationChannel::stB));
    std::string err;
    using Base::Audio::TAudioDirection;
    auto outA = a.OpenStream({1, TAudioDirection::adPlayback, 12000, 1, 1200, 3, 0, 0}, err);
    auto outB = b.OpenStream({1, TAudioDirection::adPlayback, 12000, 1, 1200, 3, 0, 0}, err);
    auto inA = a.OpenStream({0, TAudioDirection::adCapture, 12000, 1, 240, 40, 0, 0}, err);
    auto inB = b.OpenStream({0, TAudioDirection::adCapture, 12000, 1, 240, 40, 0, 0}, err);
    std::vector<std::int16_t> tone(240), sink(240);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = std::int16_t(20000 * std::sin(ArdopTest::KTwoPi * 1500 * double(n) / 12000));
    const double cpu0 = ThreadCpuSeconds();
    for (int step = 0; step < seconds * 50; ++step) {
        outA->Write(tone.data(), 240, 0);
        outB->Write(tone.data(), 240, 0);
        ch->Advance(240);
        inA->Read(sink.data(), 240, 0);
        inB->Read(sink.data(), 240, 0);
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    std::printf("channel: %d s of two-way audio in %.3f s CPU: real-time factor %.4f (goal <= 0.02)\n", seconds, cpu,
                cpu / seconds);

    // Two idle TNCs, 10 minutes of the lockstep clock.
    auto idle = TTwoStationChannel::Create();
    Support::TLockstepClock clock([&](int AMs) { idle->Advance(AMs * 12); });
    ArdopTest::TConsoleContext ca, cb;
    const int ia = clock.Join(), ib = clock.Join();
    clock.Bind(ca.Ctx, ia, *idle, TTwoStationChannel::stA);
    clock.Bind(cb.Ctx, ib, *idle, TTwoStationChannel::stB);
    Ardop::InitSound(ca.Ctx, false);
    Ardop::InitSound(cb.Ctx, false);
    const auto t0 = std::chrono::steady_clock::now();
    auto run = [&](Ardop::TArdopContext& AX, int AId) {
        while (AX.NowMs() < 600000) {
            Ardop::PollReceivedSamples(AX);
            Ardop::PlatformSleep(AX, 10);
        }
        clock.Leave(AId);
    };
    std::thread ta(run, std::ref(ca.Ctx), ia), tb(run, std::ref(cb.Ctx), ib);
    ta.join();
    tb.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("lockstep: 600 s of two idle TNCs in %.2f s of wall time (goal < 10 s)\n", wall);
    return 0;
}
