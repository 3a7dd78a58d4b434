// The digital-voice sample ring against memcpy of the same bytes on this machine:
// 512-sample blocks through a 64000-sample ring,
// - one writer and one reader alternating (each block written once, read once),
// - a writer alone on a full ring (every write drops the oldest 512 samples).
// Each ring case has a memcpy twin moving the same bytes through a buffer of the
// same size (the size hidden from the compiler, so both call the C library's
// memcpy rather than an inlined copy); items are samples through the ring per
// second. Goal: the ring at least 0.5 of its memcpy twin.
// Run: build/bench/bench_freedv_pcm_ring

#include "Model.PcmRingFifo.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using Model::PcmRingFifo::TPcmRingFifo;

constexpr int kBlock = 512;
constexpr int kRing = 64000;

// The block's byte count as the compiler cannot know it.
size_t OpaqueBlockBytes()
{
    size_t n = kBlock * sizeof(std::int16_t);
    benchmark::DoNotOptimize(n);
    return n;
}

std::vector<std::int16_t> Source()
{
    std::vector<std::int16_t> v(kBlock);
    for (int i = 0; i < kBlock; ++i)
        v[size_t(i)] = std::int16_t(i * 37);
    return v;
}

void BM_RingWriterAndReader(benchmark::State& AState)
{
    TPcmRingFifo ring(kRing);
    const auto in = Source();
    std::vector<std::int16_t> out(kBlock);
    for (auto _ : AState) {
        ring.WriteSamples(in.data(), kBlock);
        benchmark::DoNotOptimize(ring.ReadSamples(out.data(), kBlock));
        benchmark::ClobberMemory();
    }
    AState.SetItemsProcessed(AState.iterations() * kBlock);
}
BENCHMARK(BM_RingWriterAndReader);

void BM_MemcpyWriterAndReader(benchmark::State& AState)
{
    std::vector<std::int16_t> buf(kRing);
    const auto in = Source();
    std::vector<std::int16_t> out(kBlock);
    const size_t bytes = OpaqueBlockBytes();
    int pos = 0;
    for (auto _ : AState) {
        std::memcpy(buf.data() + pos, in.data(), bytes);
        std::memcpy(out.data(), buf.data() + pos, bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % (kRing - kRing % kBlock);
    }
    AState.SetItemsProcessed(AState.iterations() * kBlock);
}
BENCHMARK(BM_MemcpyWriterAndReader);

void BM_RingWriterDropping(benchmark::State& AState)
{
    TPcmRingFifo ring(kRing);
    const auto in = Source();
    for (int i = 0; i < kRing / kBlock + 1; ++i)
        ring.WriteSamples(in.data(), kBlock);
    for (auto _ : AState) {
        ring.WriteSamples(in.data(), kBlock);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(ring.Count());
    AState.SetItemsProcessed(AState.iterations() * kBlock);
}
BENCHMARK(BM_RingWriterDropping);

void BM_MemcpyWriterAlone(benchmark::State& AState)
{
    std::vector<std::int16_t> buf(kRing);
    const auto in = Source();
    const size_t bytes = OpaqueBlockBytes();
    int pos = 0;
    for (auto _ : AState) {
        std::memcpy(buf.data() + pos, in.data(), bytes);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % (kRing - kRing % kBlock);
    }
    AState.SetItemsProcessed(AState.iterations() * kBlock);
}
BENCHMARK(BM_MemcpyWriterAlone);

} // namespace

BENCHMARK_MAIN();
