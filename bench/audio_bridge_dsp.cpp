// The audio bridge's receive chain with every stage on (pass band, ANF, DNR High,
// EQ, limiter) plus its transmit chain over 60 s of 48 kHz audio in 960-sample
// blocks, on one core. Reports the real-time factor: processing time / 60 s.
#include "Service.QuillAudioBridge.Dsp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace Service::QuillAudioBridge;
using namespace Model::QuillAudio;

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
// At 48 kHz a block is 20 ms, and the 2,880,000 samples of 60 s make exactly 3000 blocks. The
// total must stay a multiple of this, or the last round would read past the end of rx and mic.
constexpr int kBlock = 960;

void BM_BridgeChains60s(benchmark::State& AState)
{
    // The fixed seed gives each run the same noise, so figures can be compared.
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 0.02);
    std::vector<std::int16_t> rx(std::size_t(kRate) * kSeconds), mic(rx.size());
    for (std::size_t i = 0; i < rx.size(); ++i)
    {
        const double t = double(i) / kRate;
        // Tone and noise stay far below full scale: 0.1 plus noise of deviation 0.02, so the cast
        // to 16 bits does not overflow.
        rx[i] = std::int16_t(std::lrint((0.1 * std::sin(2 * std::numbers::pi * 1000 * t) + noise(gen)) * 32767));
        mic[i] = std::int16_t(std::lrint(0.2 * std::sin(2 * std::numbers::pi * 440 * t) * 32767));
    }
    TQuillAudioSettings s;
    s.BridgeMode = qabmFullTransceive;
    s.RxDnrLevel = qadnrHigh;
    s.RxAnfEnabled = true;
    std::vector<std::int16_t> speaker(kBlock), postEq(kBlock), txOut(kBlock);
    double seconds = 0;
    for (auto _ : AState)
    {
        // A new object each round starts without state from the round before; its set-up stays
        // outside the timed part.
        TQuillAudioDsp dsp;
        dsp.ApplySettings(s);
        dsp.SetSpectrumWanted(true);
        TQuillAudioTelemetry t;
        TQuillAudioSpectrum spectrum;
        bool voice = false;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t pos = 0; pos < rx.size(); pos += kBlock)
        {
            dsp.ProcessRxChain(rx.data() + pos, speaker.data(), postEq.data(), kBlock, false, t);
            dsp.TakeSpectrum(spectrum);
            dsp.ProcessTxChain(mic.data() + pos, txOut.data(), kBlock, true, voice, t);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(txOut.data());
    }
    // Three rounds taking 1.8 s together give 1.8 / 3 / 60 = 0.01, or 1 % of real time.
    AState.counters["realtime_factor"] = seconds / double(AState.iterations()) / kSeconds;
}

} // namespace

BENCHMARK(BM_BridgeChains60s)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
