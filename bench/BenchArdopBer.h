#pragma once
// The TNC benches' bit-error-rate trial: a modulated frame through the two-station
// channel without noise (an offset of -30, 0 or +30 Hz, 600 samples of delay, a
// lead-in that moves with the trial), then Gaussian noise band-limited to 3 kHz added
// from the payload's first sample on, so the leader and type symbols are found at
// every point and a table shows the demodulator, not the acquisition; and a receiver
// fed in the sound layer's 20 ms blocks that counts one core's decode time.
#include "ArdopRxSupport.h"

#include <cmath>
#include <ctime>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace Bench {

inline double ThreadCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Gaussian noise of ASigma per sample (white to 6 kHz) low-passed at 3 kHz, as a
// radio's receive audio is: the in-band density stays that of the white noise, and the
// receiver's real mixer at 3 kHz folds no noise from above 3 kHz onto the signal.
inline std::vector<double> BandLimitedNoise(std::size_t ACount, double ASigma, std::mt19937& ARandom)
{
    constexpr int half = 48;
    static const std::vector<double> taps = [] {
        std::vector<double> h(2 * half + 1);
        for (int k = -half; k <= half; ++k) {
            const double x = k == 0 ? 0.5 : std::sin(std::numbers::pi * 0.5 * k) / (std::numbers::pi * k);
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * k / (half + 1)) +
                             0.08 * std::cos(2 * std::numbers::pi * k / (half + 1));
            h[std::size_t(k + half)] = x * w;
        }
        return h;
    }();
    std::normal_distribution<double> noise(0, ASigma);
    std::vector<double> white(ACount + 2 * half), out(ACount);
    for (auto& v : white)
        v = noise(ARandom);
    for (std::size_t i = 0; i < ACount; ++i) {
        double s = 0;
        for (std::size_t k = 0; k < taps.size(); ++k)
            s += taps[k] * white[i + k];
        out[i] = s;
    }
    return out;
}

// Trial AK of the point at AEbN0Db: AModulated through the channel, with noise of
// ASigma from sample AHeaderSamples of the frame (its payload) on.
inline std::vector<std::int16_t> HeardWithPayloadNoise(const std::vector<std::int16_t>& AModulated, int AK,
                                                       int AEbN0Db, std::size_t AHeaderSamples, double ASigma,
                                                       std::mt19937& ARandom)
{
    Support::TChannelPath p;
    p.OffsetHz = double(AK % 3 - 1) * 30;
    p.DelaySamples = 600;
    p.Seed = std::uint64_t(AK + 1000 * AEbN0Db + 1);
    const std::size_t before = 3000 + 37 * std::size_t(AK % 20);
    auto heard = ArdopTest::ThroughChannel(ArdopTest::Padded(AModulated, before, 3000), p);
    const std::size_t payloadAt = before + 600 + AHeaderSamples;
    const auto noise = BandLimitedNoise(heard.size() - payloadAt, ASigma, ARandom);
    for (std::size_t i = payloadAt; i < heard.size(); ++i)
        heard[i] = std::int16_t(std::clamp(std::nearbyint(heard[i] + noise[i - payloadAt]), -32768.0, 32767.0));
    return heard;
}

// A receiver on its own clock: ABind sets its frame stages and what a decoded frame does.
struct TBerReceiver
{
    ArdopTest::TConsoleContext C;
    std::uint64_t Now = 1;
    double Cpu = 0;
    explicit TBerReceiver(const std::function<void(Ardop::TArdopContext&)>& ABind)
    {
        C.Ctx.Clock = [this] { return Now; };
        C.Ctx.Log.SetLevelConsole(Ardop::LOGERROR);
        Ardop::init_rs(C.Ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
        ABind(C.Ctx);
    }
    TBerReceiver(const TBerReceiver&) = delete;
    TBerReceiver& operator=(const TBerReceiver&) = delete;
    void Feed(const std::vector<std::int16_t>& AX)
    {
        const double t0 = ThreadCpuSeconds();
        for (std::size_t at = 0; at + 240 <= AX.size(); at += 240) {
            Now += 20;
            Ardop::ProcessNewSamples(C.Ctx, AX.data() + at, 240);
        }
        Cpu += ThreadCpuSeconds() - t0;
    }
};

} // namespace Bench
