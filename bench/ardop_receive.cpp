// The TNC's receive pipeline: one core's CPU time for 10 minutes of noisy audio with a
// frame every five seconds (mixing, band filter, leader search, busy detector; the
// real-time factor, goal <= 0.05); the leader detection probability against S:N in
// 3 kHz from -10 to +10 dB, 200 leaders each through the two-station channel; and
// leaders accepted in an hour of noise alone at the default squelch.
//   bench_ardop_receive [leaders per S:N, default 200] [minutes of noise, default 60]
#include "ArdopRxSupport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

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
    using namespace ArdopTest;
    const int leaders = AArgc > 1 ? std::max(1, std::atoi(AArgv[1])) : 200;
    const int minutes = AArgc > 2 ? std::max(1, std::atoi(AArgv[2])) : 60;
    const std::uint8_t disc = Ardop::FrameCode("DISC");
    const auto frame = ModulatedFrame(disc);
    const double leaderRms = Rms(frame, 0, 2400);

    // 10 minutes at 5 dB S:N with a frame every 5 s.
    {
        const double sigma = leaderRms / std::sqrt(std::pow(10.0, 0.5) * 0.5);
        auto audio = GaussianNoise(12000 * 600, sigma, 1);
        for (std::size_t at = 12000; at + frame.size() < audio.size(); at += 60000)
            for (std::size_t i = 0; i < frame.size(); ++i)
                audio[at + i] = std::int16_t(std::clamp(int(audio[at + i]) + frame[i], -32768, 32767));
        TRxStation s;
        const double cpu0 = ThreadCpuSeconds();
        s.Feed(audio);
        const double cpu = ThreadCpuSeconds() - cpu0;
        int typed = 0;
        for (const auto& t : s.Types)
            typed += t.Type == disc;
        std::printf("pipeline: 600 s of audio in %.3f s CPU: real-time factor %.4f (goal <= 0.05); %d of %d frames "
                    "reached their type\n",
                    cpu, cpu / 600, typed, int((audio.size() - 12000 - frame.size()) / 60000) + 1);
    }

    // Detection against S:N.
    std::printf("\nS:N (3 kHz)  leader found  frame type right   (%d leaders each, offsets -40..+40 Hz)\n", leaders);
    for (int snr = -10; snr <= 10; snr += 2) {
        int found = 0, typed = 0;
        for (int i = 0; i < leaders; ++i) {
            Support::TChannelPath p;
            p.OffsetHz = double(i % 5 - 2) * 20;
            p.SnrDb = snr;
            p.SignalRms = leaderRms;
            p.DelaySamples = 600;
            p.Seed = std::uint64_t(1000 + i);
            TRxStation s;
            s.Feed(ThroughChannel(Padded(frame, 3000 + std::size_t(37 * (i % 20)), 3000), p));
            for (const float o : s.LeaderOffsets)
                if (std::fabs(o - p.OffsetHz) < 2.9) {
                    ++found;
                    break;
                }
            for (const auto& t : s.Types)
                if (t.Type == disc) {
                    ++typed;
                    break;
                }
        }
        std::printf("%+5d dB      %5.1f %%       %5.1f %%\n", snr, 100.0 * found / leaders, 100.0 * typed / leaders);
    }

    // Noise alone.
    std::printf("\nnoise alone, %d min at squelch 5:\n", minutes);
    TRxStation s;
    int accepted = 0, framed = 0, synced = 0;
    for (int m = 0; m < minutes; ++m) {
        s.Feed(GaussianNoise(12000 * 60, 3000, std::uint32_t(77 + m)));
        accepted = s.C.Ctx.Ldr.intLeaderDetects;
        framed = s.C.Ctx.Ldr.intLeaderSyncs;
        synced = s.C.Ctx.Ldr.intFrameSyncs;
    }
    const double hours = minutes / 60.0;
    std::printf("leaders accepted %.1f/h, framed %.1f/h, frame syncs %.1f/h\n", accepted / hours, framed / hours,
                synced / hours);
    return 0;
}
