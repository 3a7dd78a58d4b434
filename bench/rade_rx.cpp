// The RADE V1 receiver and transmitter on one core, each as a real-time factor
// (seconds of work per second of signal; the "rtf" counter), on the built-in
// stand-in tables:
// - rade_rx_process in search state (noise, the full pilot search; goal at most 0.15);
// - rade_rx_process in sync state (a 20 dB signal; goal at most 0.05);
// - rade_tx_process (goal at most 0.02);
// - the search correlation alone, its arithmetic rate ("flops") and that rate as
//   a fraction of the core's peak ("of_peak"), the peak measured here with a loop
//   of independent fused multiply-adds on the widest vectors the core has.
// Before them, a table: sync success and time to sync over 200 trials per SNR
// (-2 .. 10 dB in 2 dB steps) on the two-path fading channel; QH_RADE_SYNC_TRIALS
// sets the number of trials (0 skips the table).
// Run: build/bench/bench_rade_rx

#include "Support.RadeChannel.h"
#include "rade_acq.h"
#include "rade_rx.h"
#include "rade_tx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kFs = 8000.0;

// Thread CPU time: the machine may be shared, and both rates must see the same core.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void SetRtf(benchmark::State& state, double signal_seconds)
{
    state.counters["rtf"] =
        benchmark::Counter(signal_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<float> Features(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-20.0f, 20.0f);
    std::vector<float> f(RADE_FEATURES_IN_OUT);
    for (float& x : f)
        x = u(rng);
    return f;
}

std::unique_ptr<rade_rx_state> MakeRx()
{
    auto rx = std::make_unique<rade_rx_state>();
    rade_rx_init(rx.get(), nullptr, 3, 1, 1);
    rade_rx_set_verbose(rx.get(), 0);
    return rx;
}

double TxPower()
{
    auto tx = std::make_unique<rade_tx_state>();
    rade_tx_init(tx.get(), nullptr, 3, 1, 0);
    std::mt19937 rng(99);
    std::vector<RADE_COMP> out(RADE_NMF);
    double p = 0.0;
    for (int i = 0; i < 20; ++i) {
        const auto f = Features(rng);
        rade_tx_process(tx.get(), out.data(), f.data());
        p += Support::TRadeChannel::Power(out.data(), RADE_NMF);
    }
    return p / 20.0;
}

// frames modem frames of signal through the channel, as one stream.
std::vector<RADE_COMP> Stream(const Support::TRadeChannelParams& p, int frames)
{
    auto tx = std::make_unique<rade_tx_state>();
    rade_tx_init(tx.get(), nullptr, 3, 1, 0);
    Support::TRadeChannel ch(p);
    std::mt19937 rng(p.seed);
    std::vector<RADE_COMP> frame(RADE_NMF), out(std::size_t(frames) * RADE_NMF);
    for (int i = 0; i < frames; ++i) {
        const auto f = Features(rng);
        rade_tx_process(tx.get(), frame.data(), f.data());
        ch.Push(frame.data(), RADE_NMF);
    }
    ch.PushSilence(64);
    ch.Pull(out.data(), int(out.size()));
    return out;
}

void RxSearch(benchmark::State& state)
{
    auto rx = MakeRx();
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<RADE_COMP> in(RADE_RX_NIN_MAX);
    for (auto& x : in)
        x = {g(rng), g(rng)};
    std::vector<float> features(RADE_FEATURES_IN_OUT), eoo(RADE_NEOO_BITS);
    double seconds = 0.0;
    for (auto _ : state) {
        const int nin = rade_rx_nin(rx.get());
        benchmark::DoNotOptimize(rade_rx_process(rx.get(), features.data(), eoo.data(), in.data()));
        seconds += nin / kFs;
        if (rx->state == RADE_RX_SYNC)
            rade_rx_reset(rx.get());
    }
    SetRtf(state, seconds);
}

void RxSync(benchmark::State& state)
{
    Support::TRadeChannelParams p;
    p.snr_db = 20.0;
    p.signal_power = TxPower();
    // A whole number of frames: the stream repeats seamlessly.
    const std::vector<RADE_COMP> stream = Stream(p, 100);
    auto rx = MakeRx();
    std::vector<float> features(RADE_FEATURES_IN_OUT), eoo(RADE_NEOO_BITS);
    std::size_t pos = 0;
    auto feed = [&](std::vector<RADE_COMP>& in, int nin) {
        for (int i = 0; i < nin; ++i) {
            in[std::size_t(i)] = stream[pos];
            pos = (pos + 1) % stream.size();
        }
    };
    std::vector<RADE_COMP> in(RADE_RX_NIN_MAX);
    for (int i = 0; i < 10 && !rade_rx_sync(rx.get()); ++i) {
        feed(in, rade_rx_nin(rx.get()));
        rade_rx_process(rx.get(), features.data(), eoo.data(), in.data());
    }
    if (!rade_rx_sync(rx.get())) {
        state.SkipWithError("no sync");
        return;
    }
    double seconds = 0.0;
    long lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int nin = rade_rx_nin(rx.get());
        feed(in, nin);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rade_rx_process(rx.get(), features.data(), eoo.data(), in.data()));
        seconds += nin / kFs;
        lost += !rade_rx_sync(rx.get());
    }
    state.counters["lost"] = double(lost);
    SetRtf(state, seconds);
}

void TxProcess(benchmark::State& state)
{
    auto tx = std::make_unique<rade_tx_state>();
    rade_tx_init(tx.get(), nullptr, 3, 1, 0);
    std::mt19937 rng(2);
    const auto f = Features(rng);
    std::vector<RADE_COMP> out(RADE_NMF);
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rade_tx_process(tx.get(), out.data(), f.data()));
        seconds += RADE_NMF / kFs;
    }
    SetRtf(state, seconds);
}

// Peak single-precision rate: independent FMA chains on 8-wide vectors, enough
// of them to cover the latency of both FMA units.
typedef float v8 __attribute__((vector_size(32)));
__attribute__((target("avx2,fma"), noinline)) double FmaPeakFlops()
{
    v8 acc[12];
    for (int i = 0; i < 12; ++i)
        acc[i] = v8{} + float(i) * 1e-3f;
    const v8 a = v8{} + 0.999999f, b = v8{} + 1e-7f;
    constexpr long kIters = 20'000'000;
    const double t0 = CpuSeconds();
    for (long n = 0; n < kIters; ++n)
        for (int i = 0; i < 12; ++i)
            acc[i] = __builtin_ia32_vfmaddps256(acc[i], a, b);
    const double s = CpuSeconds() - t0;
    float sink = 0;
    for (int i = 0; i < 12; ++i)
        sink += acc[i][0];
    benchmark::DoNotOptimize(sink);
    return double(kIters) * 12 * 8 * 2 / s;
}

double PeakFlops()
{
    static const double peak = __builtin_cpu_supports("fma") ? FmaPeakFlops() : 0.0;
    return peak;
}

void SearchCorrelation(benchmark::State& state)
{
    auto rx = MakeRx();
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<RADE_COMP> buf(RADE_RX_BUF);
    for (auto& x : buf)
        x = {g(rng), g(rng)};
    int t = 0;
    float f = 0;
    double busy = 0.0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        benchmark::DoNotOptimize(rade_acq_detect_pilots(&rx->acq, buf.data(), &t, &f));
        busy += CpuSeconds() - t0;
    }
    // 960 positions x 2 pilots x 40 frequencies x 160 complex multiply-adds of 8 flops.
    const double flops = double(state.iterations()) * RADE_NMF * 2 * RADE_ACQ_MAX_FREQS * RADE_M * 8;
    state.counters["flops"] = benchmark::Counter(flops, benchmark::Counter::kIsRate);
    const double peak = PeakFlops();
    if (peak > 0.0 && busy > 0.0)
        state.counters["of_peak"] = flops / busy / peak;
    SetRtf(state, double(state.iterations()) * RADE_NMF / kFs);
}

void SyncTable()
{
    const char* env = std::getenv("QH_RADE_SYNC_TRIALS");
    const int trials = env ? std::atoi(env) : 200;
    if (trials <= 0)
        return;
    const double power = TxPower();
    constexpr int kMaxCalls = 84;  // 10 s
    std::printf("sync on the two-path channel (1 Hz Doppler, 2 ms), %d trials per SNR, 10 s each at most\n", trials);
    std::printf(" SNR dB  synced  mean s  median s  90%% s\n");
    for (int snr = -2; snr <= 10; snr += 2) {
        std::vector<double> times;
        for (int trial = 0; trial < trials; ++trial) {
            Support::TRadeChannelParams p;
            p.snr_db = snr;
            p.signal_power = power;
            p.two_path = true;
            p.seed = std::uint32_t(1000 * (snr + 10) + trial);
            std::mt19937 rng(p.seed);
            p.delay_samples = int(rng() % 960);
            p.freq_offset_hz = double(int(rng() % 81) - 40);
            auto tx = std::make_unique<rade_tx_state>();
            rade_tx_init(tx.get(), nullptr, 3, 1, 0);
            auto rx = MakeRx();
            Support::TRadeChannel ch(p);
            std::vector<RADE_COMP> frame(RADE_NMF), in(RADE_RX_NIN_MAX);
            std::vector<float> features(RADE_FEATURES_IN_OUT), eoo(RADE_NEOO_BITS);
            double t = 0.0;
            for (int call = 0; call < kMaxCalls; ++call) {
                const int nin = rade_rx_nin(rx.get());
                while (!ch.Pull(in.data(), nin)) {
                    const auto f = Features(rng);
                    rade_tx_process(tx.get(), frame.data(), f.data());
                    ch.Push(frame.data(), RADE_NMF);
                }
                rade_rx_process(rx.get(), features.data(), eoo.data(), in.data());
                t += nin / kFs;
                if (rade_rx_sync(rx.get())) {
                    times.push_back(t);
                    break;
                }
            }
        }
        std::sort(times.begin(), times.end());
        double mean = 0.0;
        for (double x : times)
            mean += x;
        const std::size_t n = times.size();
        std::printf("%7d  %5.1f%%  %6.2f  %8.2f  %5.2f\n", snr, 100.0 * double(n) / trials, n ? mean / double(n) : 0.0,
                    n ? times[n / 2] : 0.0, n ? times[std::min(n - 1, n * 9 / 10)] : 0.0);
        std::fflush(stdout);
    }
}

} // namespace

BENCHMARK(RxSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(RxSync)->Unit(benchmark::kMillisecond);
BENCHMARK(TxProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchCorrelation)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("peak single-precision rate of this core (FMA loop): %.1f GFLOP/s\n", PeakFlops() / 1e9);
    SyncTable();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
