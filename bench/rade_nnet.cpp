// RADE networks and opus speech side on one core, each as a real-time factor
// (seconds of work per second of speech; the "rtf" counter):
// - one V1 encoder plus decoder step per 40 ms on the pseudo-random stand-in
//   tables (goal at most 0.05);
// - FARGAN synthesis per 10 ms frame (goal at most 0.02);
// - LPCNet feature analysis per 10 ms frame (goal at most 0.01).
// The architecture selector opus chose is printed first.
// Run: build/bench/bench_rade_nnet

#include "rade_nnet.h"
#include "rade_speech.h"
#include "rade_standin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times three parts of the speech chain separately, each repeating one step on prepared input and
// passing the speech time per step to SetRtf. The network benchmark builds weight tables, lists
// them through Entries, binds both models and feeds the encoder's latents straight to the decoder.
// The other two work on a synthetic tone: one analyses it frame by frame, the other analyses it
// beforehand and times only the synthesis from those features. main prints the architecture
// selector before any benchmark runs.
std::vector<WeightArray> Entries(const rade_standin_table& t)
{
    std::vector<WeightArray> e;
    // The entries borrow the names and bytes of the table, so the table has to outlive the list
    // and whatever still uses its pointers.
    for (const auto& a : t.arrays)
        e.push_back({a.name.c_str(), a.type, static_cast<int>(a.bytes.size()), a.bytes.data()});
    // The list is handed over without a count; this null entry marks its end.
    e.push_back({nullptr, 0, 0, nullptr});
    return e;
}

// Call it after the loop, when the iteration count is final. For example, 1000 steps of 0.010 s
// are 10 s of speech; done in 0.1 s of work they give 0.01.
void SetRtf(benchmark::State& state, double seconds_per_item)
{
    // (iterations x seconds of speech) per second of work, inverted.
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * seconds_per_item,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void EncoderDecoder(benchmark::State& state)
{
    // Both tables stay in scope for the whole benchmark because the entry lists point into them.
    // Fixed seeds give the same weights in every run.
    const auto te = rade_standin_make(rade_network::enc, rade_standin_set::pseudo_random, 1);
    const auto td = rade_standin_make(rade_network::dec, rade_standin_set::pseudo_random, 2);
    const auto ee = Entries(te), ed = Entries(td);
    rade_enc_model enc;
    rade_dec_model dec;
    if (init_radeenc(&enc, ee.data(), RADE_FEATURE_WIDTH) != 0 || init_radedec(&dec, ed.data(), RADE_FEATURE_WIDTH) != 0) {
        state.SkipWithError("binding failed");
        return;
    }
    auto es = std::make_unique<rade_enc_state>();
    auto ds = std::make_unique<rade_dec_state>();
    rade_init_encoder(es.get());
    rade_init_decoder(ds.get());
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> in(RADE_FEATURE_WIDTH), z(RADE_LATENTS), out(RADE_FEATURE_WIDTH);
    for (auto& x : in)
        x = u(rng);
    // The input stays the same, but both states carry over from step to step, as they would in a
    // continuous stream.
    for (auto _ : state) {
        rade_core_encoder(es.get(), &enc, z.data(), in.data(), 0, 0);
        rade_core_decoder(ds.get(), &dec, out.data(), z.data(), 0);
        benchmark::DoNotOptimize(out.data());
    }
    SetRtf(state, 0.040);
}
BENCHMARK(EncoderDecoder);

// One second at 16 kHz. The amplitudes add up to at most 11000, well inside the range of a short.
std::vector<short> Tone()
{
    std::vector<short> pcm(16000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = short(8000 * std::sin(2 * 3.14159265 * 180 * double(i) / 16000) +
                       3000 * std::sin(2 * 3.14159265 * 720 * double(i) / 16000));
    return pcm;
}

void FeatureAnalysis(benchmark::State& state)
{
    rade_vocoder vocoder;
    rade_feature_analyser analyser;
    const auto pcm = Tone();
    float features[RADE_TOTAL_FEATURES];
    std::size_t at = 0;
    for (auto _ : state) {
        analyser.analyse(pcm.data() + at, features, vocoder.arch());
        // The modulus keeps the start below size minus one frame, so a full frame can be read from
        // each position.
        at = (at + RADE_SPEECH_FRAME) % (pcm.size() - RADE_SPEECH_FRAME);
        benchmark::DoNotOptimize(features);
    }
    SetRtf(state, 0.010);
}
BENCHMARK(FeatureAnalysis);

void FarganSynthesis(benchmark::State& state)
{
    rade_vocoder vocoder;
    rade_feature_analyser analyser;
    const auto pcm = Tone();
    std::vector<float> features(100 * RADE_TOTAL_FEATURES);
    // 100 frames of 10 ms use up the one-second tone; more frames would read past its end.
    for (int f = 0; f < 100; ++f)
        analyser.analyse(pcm.data() + f * RADE_SPEECH_FRAME, features.data() + f * RADE_TOTAL_FEATURES, vocoder.arch());
    std::vector<float> prime(RADE_VOCODER_CONT_FRAMES * 20), zeros(RADE_VOCODER_CONT_SAMPLES, 0.f);
    for (int f = 0; f < RADE_VOCODER_CONT_FRAMES; ++f)
        for (int k = 0; k < 20; ++k)
            prime[std::size_t(f * 20 + k)] = features[std::size_t(f * RADE_TOTAL_FEATURES + k)];
    vocoder.prime(zeros.data(), prime.data());
    float out[RADE_SPEECH_FRAME];
    // Synthesis continues behind the frames used for priming. After frame 99 it returns to this
    // one and not to 0, without priming again.
    int f = RADE_VOCODER_CONT_FRAMES;
    for (auto _ : state) {
        vocoder.synthesize(out, features.data() + f * RADE_TOTAL_FEATURES);
        f = f + 1 < 100 ? f + 1 : RADE_VOCODER_CONT_FRAMES;
        benchmark::DoNotOptimize(out);
    }
    SetRtf(state, 0.010);
}
BENCHMARK(FarganSynthesis);

}  // namespace

int main(int argc, char** argv)
{
    {
        // The scope ends this vocoder before the benchmarks create their own.
        rade_vocoder v;
        std::printf("opus architecture selector: %d\n", v.arch());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
