// The qm_rade_ session over 60 s of speech on one core, as real-time factors
// (seconds of work per second of signal; the "rtf" counter), on the built-in
// stand-in tables:
// - qm_rade_tx_push_speech in blocks of 512 and qm_rade_tx_finish_over (goal at most 0.05);
// - qm_rade_rx_push_modem in blocks of 480 on noise alone, in search (goal at most 0.2);
// - qm_rade_rx_push_modem on the transmitted over with noise, in sync (goal at most 0.1).
// Run: build/bench/bench_rade_session

#include "quillhaven_rade.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Runs whole overs through the session interface, so block handling and buffering are timed along
// with the modem. Speech makes a synthetic 16 kHz signal, Transmit turns it into 8 kHz modem
// samples, and Receive pushes modem samples through a session and adds up the returned counts. The
// transmit benchmark times Transmit; the two receive benchmarks time Receive, on noise or on a
// noisy over prepared beforehand. Signals and sessions are set up outside the timed loops, and
// each benchmark adds up the signal time it processed for SetRtf.
constexpr int kSeconds = 60;

// Takes the signal time of all iterations together: 120 s of signal handled in 3 s of work give
// 0.025.
void SetRtf(benchmark::State& state, double signal_seconds)
{
    state.counters["rtf"] =
        benchmark::Counter(signal_seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A pitch pulse train through a moving resonance, with pauses.
std::vector<std::int16_t> Speech(int samples)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(samples));
    double y1 = 0, y2 = 0, phase = 0;
    for (int n = 0; n < samples; ++n) {
        const double t = n / 16000.0;
        // The pitch swings between 80 and 140 Hz; phase counts pitch periods, and a pulse is due
        // when it reaches 1.
        phase += (110.0 + 30.0 * std::sin(4.4 * t)) / 16000.0;
        double x = 0.02 * g(rng);
        // Pulses sound during the first 0.6 s of each 0.9 s. The phase is wrapped separately
        // below, so it keeps running through the pauses, where only the weak noise remains.
        if (std::fmod(t, 0.9) < 0.6 && phase >= 1.0)
            x += 1.0;
        if (phase >= 1.0)
            phase -= 1.0;
        const double w = 2.0 * 3.14159 * (500.0 + 300.0 * std::sin(8.2 * t)) / 16000.0;
        // Two-pole resonator with its centre moving between 200 and 800 Hz. The pole radius of
        // 0.97 is below 1, so the ringing dies away.
        const double y = x + 2.0 * 0.97 * std::cos(w) * y1 - 0.97 * 0.97 * y2;
        y2 = y1;
        y1 = y;
        out[std::size_t(n)] = std::int16_t(std::clamp(y * 800.0, -32767.0, 32767.0));
    }
    return out;
}


// Resets the transmitter first, so each call starts a new over on the same session. The over is
// finished after the last speech block, and that output is appended too. A negative return adds no
// samples.
std::vector<std::int16_t> Transmit(qm_rade_session* s, const std::vector<std::int16_t>& speech)
{
    std::vector<std::int16_t> modem;
    std::vector<std::int16_t> buf(8192);
    qm_rade_tx_reset(s);
    for (std::size_t i = 0; i < speech.size(); i += 512) {
        // Shortens the last block if the length is no multiple of 512; 60 s are 960000 samples,
        // exactly 1875 blocks.
        const int n = int(std::min<std::size_t>(512, speech.size() - i));
        const int w = qm_rade_tx_push_speech(s, speech.data() + i, n, buf.data(), int(buf.size()));
        modem.insert(modem.end(), buf.begin(), buf.begin() + std::max(w, 0));
    }
    const int w = qm_rade_tx_finish_over(s, buf.data(), int(buf.size()));
    modem.insert(modem.end(), buf.begin(), buf.begin() + std::max(w, 0));
    return modem;
}

// Blocks of 480 samples are 60 ms at 8 kHz. Each push may overwrite the output and the callsign,
// since only the summed counts are kept.
long Receive(qm_rade_session* s, const std::vector<std::int16_t>& modem)
{
    std::vector<std::int16_t> out(16384);
    char call[16];
    long speech = 0;
    for (std::size_t i = 0; i < modem.size(); i += 480) {
        const int n = int(std::min<std::size_t>(480, modem.size() - i));
        speech += qm_rade_rx_push_modem(s, modem.data() + i, n, out.data(), int(out.size()), call, sizeof call);
    }
    return speech;
}

void TxSession(benchmark::State& state)
{
    const auto speech = Speech(16000 * kSeconds);
    qm_rade_session* s = qm_rade_create(0);
    qm_rade_set_tx_callsign(s, "Q9ZZZ");
    double seconds = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Transmit(s, speech).size());
        seconds += kSeconds;
    }
    qm_rade_destroy(s);
    SetRtf(state, seconds);
}

void RxSessionSearch(benchmark::State& state)
{
    std::mt19937 rng(2);
    std::normal_distribution<double> g(0.0, 2000.0);
    std::vector<std::int16_t> noise(8000 * kSeconds);
    // Clamping before the cast matters: a double outside the range of int16_t has no defined
    // conversion.
    for (auto& v : noise)
        v = std::int16_t(std::clamp(g(rng), -32767.0, 32767.0));
    qm_rade_session* s = qm_rade_create(0);
    double seconds = 0.0;
    long speech = 0;
    // The session is not reset between passes, so each pass goes on from the state the previous
    // one left.
    for (auto _ : state) {
        speech += Receive(s, noise);
        seconds += kSeconds;
    }
    // Total over all passes, not an average; above zero it shows that speech came out of plain
    // noise.
    state.counters["speech"] = double(speech);
    qm_rade_destroy(s);
    SetRtf(state, seconds);
}

void RxSessionSync(benchmark::State& state)
{
    qm_rade_session* tx = qm_rade_create(0);
    auto modem = Transmit(tx, Speech(16000 * kSeconds));
    // The modem samples are a copy of their own, so the transmitting session can go before the
    // receiving one is created.
    qm_rade_destroy(tx);
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0.0, 300.0);
    for (auto& v : modem)
        v = std::int16_t(std::clamp(v + g(rng), -32767.0, 32767.0));
    qm_rade_session* s = qm_rade_create(0);
    double seconds = 0.0;
    long speech = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Makes each pass find sync anew from the same start. The reset itself is not timed, but
        // the search at the start of the over is.
        qm_rade_rx_reset(s);
        state.ResumeTiming();
        speech += Receive(s, modem);
        // Uses the real length of the over, since its end adds samples and it need not last
        // exactly kSeconds.
        seconds += double(modem.size()) / 8000.0;
    }
    // Average seconds of speech per pass: 1600000 samples from two passes are 100 s, which gives
    // 50.
    state.counters["speech_s"] = double(speech) / 16000.0 / double(state.iterations());
    qm_rade_destroy(s);
    SetRtf(state, seconds);
}

} // namespace

BENCHMARK(TxSession)->Unit(benchmark::kMillisecond);
BENCHMARK(RxSessionSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(RxSessionSync)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
