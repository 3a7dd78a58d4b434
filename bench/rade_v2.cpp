// The RADE V2 modem on one core, each as a real-time factor (seconds of work per
// second of signal; the "rtf" counter), on the built-in stand-in tables, goal at
// most 0.05 each:
// - rade_tx_v2_process with its band-pass filter;
// - rade_rx_v2_process while idle (noise: filter, AGC, the prefix correlation, rho);
// - rade_rx_v2_process in sync (a 20 dB signal: one symbol taken, demodulated and
//   scored per call, a frame decoded every other call).
// Run: build/bench/bench_rade_v2

#include "Support.RadeChannel.h"
#include "rade_rx_v2.h"
#include "rade_tx_v2.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kFs = 8000.0;

void SetRtf(benchmark::State& state, double signal_seconds)
{
    state.counters["rtf"] =
        benchmark::Counter(signal_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<float> Features(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-6.0f, 6.0f);
    std::vector<float> f(RADE_V2_FEATURES_IN_OUT);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = (i % 3 == 0 ? 2.4f : -1.8f) + u(rng);
    return f;
}

std::unique_ptr<rade_rx_v2_state> MakeRx()
{
    auto rx = std::make_unique<rade_rx_v2_state>();
    rade_rx_v2_init(rx.get(), 1);
    return rx;
}

// frames modem frames through a 20 dB channel, as one stream.
std::vector<RADE_COMP> Stream(int frames)
{
    auto tx = std::make_unique<rade_tx_v2_state>();
    rade_tx_v2_init(tx.get(), 1);
    std::mt19937 rng(3);
    std::vector<std::vector<RADE_COMP>> sent;
    double power = 0.0;
    for (int i = 0; i < frames; ++i) {
        const auto f = Features(rng);
        sent.emplace_back(RADE_V2_NMF);
        rade_tx_v2_process(tx.get(), sent.back().data(), f.data());
        power += Support::TRadeChannel::Power(sent.back().data(), RADE_V2_NMF) / frames;
    }
    Support::TRadeChannelParams p;
    p.snr_db = 20.0;
    p.signal_power = power;
    Support::TRadeChannel ch(p);
    for (const auto& s : sent)
        ch.Push(s.data(), RADE_V2_NMF);
    ch.PushSilence(64);
    std::vector<RADE_COMP> out(std::size_t(frames) * RADE_V2_NMF);
    ch.Pull(out.data(), int(out.size()));
    return out;
}

void TxV2(benchmark::State& state)
{
    auto tx = std::make_unique<rade_tx_v2_state>();
    rade_tx_v2_init(tx.get(), 1);
    std::mt19937 rng(2);
    const auto f = Features(rng);
    std::vector<RADE_COMP> out(RADE_V2_NMF);
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rade_tx_v2_process(tx.get(), out.data(), f.data()));
        seconds += RADE_V2_NMF / kFs;
    }
    SetRtf(state, seconds);
}

void RxV2Idle(benchmark::State& state)
{
    auto rx = MakeRx();
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0.0f, 0.1f);
    // Fresh noise every call (a repeated block would be a periodic signal).
    std::vector<RADE_COMP> noise(80007);
    for (auto& x : noise)
        x = {g(rng), g(rng)};
    std::vector<float> features(RADE_V2_FEATURES_IN_OUT);
    std::size_t pos = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const int nin = rade_rx_v2_nin(rx.get());
        if (pos + std::size_t(nin) > noise.size())
            pos = 0;
        benchmark::DoNotOptimize(rade_rx_v2_process(rx.get(), features.data(), noise.data() + pos));
        pos += std::size_t(nin);
        seconds += nin / kFs;
    }
    state.counters["synced"] = double(rx->n_acq);
    SetRtf(state, seconds);
}

void RxV2Sync(benchmark::State& state)
{
    // A whole number of frames: the stream repeats seamlessly.
    const std::vector<RADE_COMP> stream = Stream(200);
    auto rx = MakeRx();
    std::vector<float> features(RADE_V2_FEATURES_IN_OUT);
    std::size_t pos = 0;
    std::vector<RADE_COMP> in(RADE_V2_NIN_MAX);
    auto feed = [&](int nin) {
        for (int i = 0; i < nin; ++i) {
            in[std::size_t(i)] = stream[pos];
            pos = (pos + 1) % stream.size();
        }
    };
    for (int i = 0; i < 200 && rx->state != RADE_V2_SYNC; ++i) {
        feed(rade_rx_v2_nin(rx.get()));
        rade_rx_v2_process(rx.get(), features.data(), in.data());
    }
    if (rx->state != RADE_V2_SYNC) {
        state.SkipWithError("no sync");
        return;
    }
    double seconds = 0.0;
    long lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int nin = rade_rx_v2_nin(rx.get());
        feed(nin);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rade_rx_v2_process(rx.get(), features.data(), in.data()));
        seconds += nin / kFs;
        lost += rx->state != RADE_V2_SYNC;
    }
    state.counters["lost"] = double(lost);
    state.counters["decoded"] = double(rx->n_decoded);
    SetRtf(state, seconds);
}

} // namespace

BENCHMARK(TxV2);
BENCHMARK(RxV2Idle);
BENCHMARK(RxV2Sync);
BENCHMARK_MAIN();
