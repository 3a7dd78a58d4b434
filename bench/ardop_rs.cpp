// The TNC's Reed-Solomon codec on one carrier block of 4PSK.2000.100 (64 data bytes,
// count byte and check code: 67, plus 32 parity bytes), against libfec in the same
// run. libfec runs twice: on the very same 255-symbol words (the layout the tests
// compare with, pad 0) and as a shortened code of the block's own length (pad 156),
// its fastest form for this size. Goal: at most 2.0 times libfec's time per block.
#include "ardop_rs.h"

extern "C" {
#include <fec.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Len comes to 99 bytes. T is the most unknown errors that 32 parity bytes can repair, 16.
constexpr int K = 67, R = 32, Len = K + R, T = R / 2, Blocks = 64;

// Holds the codecs and 64 prepared blocks for each of three layouts, so that no benchmark loop
// builds its own input. Index b ties the sets together: dirty[b] is clean[b] with 16 wrong bytes,
// and the two libfec pairs carry the same error values.
struct Fixture
{
    Ardop::RsCodec codec;
    void* fecFull = nullptr;
    void* fecShort = nullptr;
    std::vector<std::vector<uint8_t>> clean, dirty;             // ours
    std::vector<std::vector<uint8_t>> fullClean, fullDirty;     // libfec, 255 symbols
    std::vector<std::vector<uint8_t>> shortClean, shortDirty;   // libfec, shortened

    Fixture()
    {
        Ardop::init_rs(codec, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount);
        // Both libfec codes use the same field polynomial, first root and root count; only the pad
        // differs, 0 here and 255 - 99 = 156 below.
        fecFull = init_rs_char(8, 0x11d, 1, 1, R, 0);
        fecShort = init_rs_char(8, 0x11d, 1, 1, R, 255 - Len);
        // The fixed seed gives every run the same data and error positions, so timings compare
        // between runs.
        std::mt19937 rng(2000);
        for (int b = 0; b < Blocks; ++b) {
            std::vector<uint8_t> block(Len);
            for (int i = 0; i < K; ++i)
                block[i] = static_cast<uint8_t>(rng());
            Ardop::rs_append(codec, block.data(), K, R);
            std::vector<uint8_t> full(255, 0);
            // libfec's word runs the other way round: data byte 0 goes to index 66 and byte 66 to
            // index 0, parity byte 67 to 254 and byte 98 to 223. The 156 symbols between, 67 to
            // 222, stay zero.
            for (int i = 0; i < Len; ++i)
                full[i < K ? K - 1 - i : 254 - (i - K)] = block[i];
            std::vector<uint8_t> shortened(Len);
            // The shortened word has its own random data and its parity from libfec, in plain
            // order: data at 0 to 66, parity from 67.
            for (int i = 0; i < K; ++i)
                shortened[i] = static_cast<uint8_t>(rng());
            encode_rs_char(fecShort, shortened.data(), shortened.data() + K);
            clean.push_back(block);
            fullClean.push_back(full);
            shortClean.push_back(shortened);
            std::vector<int> pos(Len);
            for (int i = 0; i < Len; ++i)
                pos[i] = i;
            std::shuffle(pos.begin(), pos.end(), rng);
            std::vector<uint8_t> e(Len, 0);
            // The first 16 entries of a shuffled list are distinct positions, and 1 + rng() % 255
            // is never 0, so exactly T bytes change.
            for (int j = 0; j < T; ++j)
                e[pos[j]] = static_cast<uint8_t>(1 + rng() % 255);
            auto d = block;
            auto fd = full;
            auto sd = shortened;
            for (int i = 0; i < Len; ++i) {
                d[i] ^= e[i];
                // The index must be the same mapping as above, so that each error hits the same
                // symbol in both layouts.
                fd[i < K ? K - 1 - i : 254 - (i - K)] ^= e[i];
                sd[i] ^= e[i];
            }
            dirty.push_back(d);
            fullDirty.push_back(fd);
            shortDirty.push_back(sd);
        }
    }
    ~Fixture()
    {
        free_rs_char(fecFull);
        free_rs_char(fecShort);
    }
};

// Built on the first call, which each benchmark makes before its timed loop, so the set-up is not
// measured.
Fixture& fixture()
{
    static Fixture f;
    return f;
}

void correct(benchmark::State& state, bool withErrors)
{
    auto& f = fixture();
    const auto& src = withErrors ? f.dirty : f.clean;
    uint8_t buf[Len];
    int b = 0;
    for (auto _ : state) {
        // The decoder repairs buf in place, so each pass needs a fresh copy; its small cost is
        // part of the time.
        std::memcpy(buf, src[b].data(), Len);
        benchmark::DoNotOptimize(Ardop::rs_correct(f.codec, buf, Len, R, true, false));
        b = (b + 1) % Blocks;
    }
}

void fecCorrect(benchmark::State& state, bool withErrors, bool shortened)
{
    auto& f = fixture();
    const auto& src = shortened ? (withErrors ? f.shortDirty : f.shortClean) : (withErrors ? f.fullDirty : f.fullClean);
    void* fec = shortened ? f.fecShort : f.fecFull;
    const std::size_t n = shortened ? Len : 255;
    uint8_t buf[255];
    int b = 0;
    for (auto _ : state) {
        std::memcpy(buf, src[b].data(), n);
        // No erasure positions are passed, so libfec has to locate all 16 errors itself, its
        // hardest correctable case.
        benchmark::DoNotOptimize(decode_rs_char(fec, buf, nullptr, 0));
        b = (b + 1) % Blocks;
    }
}

void BM_RsCorrect_NoErrors(benchmark::State& s) { correct(s, false); }
void BM_RsCorrect_TErrors(benchmark::State& s) { correct(s, true); }
void BM_Fec255_Decode_NoErrors(benchmark::State& s) { fecCorrect(s, false, false); }
void BM_Fec255_Decode_TErrors(benchmark::State& s) { fecCorrect(s, true, false); }
void BM_FecShort_Decode_NoErrors(benchmark::State& s) { fecCorrect(s, false, true); }
void BM_FecShort_Decode_TErrors(benchmark::State& s) { fecCorrect(s, true, true); }

void BM_RsAppend(benchmark::State& state)
{
    auto& f = fixture();
    uint8_t buf[Len];
    int b = 0;
    for (auto _ : state) {
        // Only the 67 data bytes are copied in; rs_append writes the parity behind them.
        std::memcpy(buf, f.clean[b].data(), K);
        benchmark::DoNotOptimize(Ardop::rs_append(f.codec, buf, K, R));
        benchmark::ClobberMemory();
        b = (b + 1) % Blocks;
    }
}

void fecEncode(benchmark::State& state, bool shortened)
{
    auto& f = fixture();
    void* fec = shortened ? f.fecShort : f.fecFull;
    const auto& src = shortened ? f.shortClean : f.fullClean;
    uint8_t parity[R];
    int b = 0;
    for (auto _ : state) {
        // The cast only satisfies libfec's non-const parameter. It reads 223 data symbols, or 67
        // when shortened, and writes the parity to the local array, so the shared blocks stay
        // unchanged.
        encode_rs_char(fec, const_cast<uint8_t*>(src[b].data()), parity);
        benchmark::DoNotOptimize(parity);
        b = (b + 1) % Blocks;
    }
}
void BM_Fec255_Encode(benchmark::State& s) { fecEncode(s, false); }
void BM_FecShort_Encode(benchmark::State& s) { fecEncode(s, true); }

} // namespace

BENCHMARK(BM_RsCorrect_NoErrors);
BENCHMARK(BM_Fec255_Decode_NoErrors);
BENCHMARK(BM_FecShort_Decode_NoErrors);
BENCHMARK(BM_RsCorrect_TErrors);
BENCHMARK(BM_Fec255_Decode_TErrors);
BENCHMARK(BM_FecShort_Decode_TErrors);
BENCHMARK(BM_RsAppend);
BENCHMARK(BM_Fec255_Encode);
BENCHMARK(BM_FecShort_Encode);
BENCHMARK_MAIN();
