// RADE library figures on one core:
// - the end-of-over callsign decoder: share of 10,000 noisy payloads decoded per
//   Es/N0 step (0..8 dB; goal at least 99 % at 6 dB) and the time per payload
//   (goal under 1 ms);
// - one OFDM modulation plus demodulation per 120 ms modem frame as a real-time
//   factor (goal at most 0.005).
// Run: build/bench/bench_rade_modem

#include "quillhaven_rade.h"
#include "rade_ofdm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kPayload = 180;
constexpr int kPayloads = 10000;
constexpr double kFrameSeconds = 0.120;

// Random callsigns of up to eight alphabet characters (no trailing space), each
// payload with complex white noise for the Es/N0 of its unit-energy symbols.
struct TNoisyPayloads
{
    std::vector<std::string> calls;
    std::vector<std::vector<float>> payloads;
};

TNoisyPayloads MakePayloads(int esn0_db)
{
    const std::string alphabet = "&'()*+,-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/ ";
    std::mt19937 rng(std::uint32_t(100 + esn0_db));
    std::uniform_int_distribution<int> length(1, 8);
    std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 2);  // no space
    std::uniform_int_distribution<int> any(0, int(alphabet.size()) - 1);
    std::normal_distribution<float> noise(0.0f, float(std::sqrt(std::pow(10.0, -esn0_db / 10.0) / 2.0)));
    TNoisyPayloads t;
    for (int i = 0; i < kPayloads; ++i) {
        std::string call;
        const int n = length(rng);
        for (int c = 0; c + 1 < n; ++c)
            call += alphabet[std::size_t(any(rng))];
        call += alphabet[std::size_t(pick(rng))];
        std::vector<float> p(kPayload);
        qm_rade_encode_eoo_callsign(call.c_str(), p.data(), kPayload);
        for (float& v : p)
            v += noise(rng);
        t.calls.push_back(call);
        t.payloads.push_back(std::move(p));
    }
    return t;
}

void BM_EooCallsignDecode(benchmark::State& state)
{
    const int esn0 = int(state.range(0));
    const TNoisyPayloads t = MakePayloads(esn0);
    int decoded = 0;
    for (int i = 0; i < kPayloads; ++i) {
        char text[16];
        decoded += qm_rade_decode_eoo_callsign(t.payloads[std::size_t(i)].data(), kPayload, text, sizeof text) &&
                   t.calls[std::size_t(i)] == text;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        char text[16];
        benchmark::DoNotOptimize(qm_rade_decode_eoo_callsign(t.payloads[i].data(), kPayload, text, sizeof text));
        i = (i + 1) % t.payloads.size();
    }
    state.counters["decoded_pct"] = 100.0 * decoded / kPayloads;
}
BENCHMARK(BM_EooCallsignDecode)->DenseRange(0, 8, 1)->Unit(benchmark::kMicrosecond);

void BM_OfdmModDemodFrame(benchmark::State& state)
{
    auto ofdm = std::make_unique<rade_ofdm>();
    rade_ofdm_init(ofdm.get(), 3);
    std::mt19937 rng(7);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> latents(RADE_NLATENTS);
    for (float& v : latents)
        v = g(rng);
    // A frame and the next frame's pilot, as the receiver hands them over.
    std::vector<RADE_COMP> rx(RADE_NMF + RADE_NSYM);
    std::vector<RADE_COMP> tx(RADE_NMF);
    float out[RADE_NLATENTS];
    for (auto _ : state) {
        rade_ofdm_mod_frame(ofdm.get(), tx.data(), latents.data());
        std::memcpy(rx.data(), tx.data(), sizeof(RADE_COMP) * RADE_NMF);
        std::memcpy(rx.data() + RADE_NMF, tx.data(), sizeof(RADE_COMP) * RADE_NSYM);
        float snr = 0.0f;
        rade_ofdm_demod_frame(ofdm.get(), out, rx.data(), -16, 0, 1, &snr);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(snr);
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OfdmModDemodFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
