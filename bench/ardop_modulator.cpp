// Building the transmit audio of each frame type, through the whole sample path
// (symbols, drive level, transmit filter, blocks), without a sound card. Reported as
// the counter "rtf": time to build ÷ audio duration on one core (goal: at most 0.01
// for every type).
#include "ardop_context.h"
#include "ardop_frames.h"
#include "ardop_modulator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

void BM_Modulate(benchmark::State& state)
{
    const std::uint8_t type = std::uint8_t(state.range(0));
    Ardop::TArdopContext ctx;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    ctx.Log.SetConsole(devnull);
    ctx.Log.Start(false);
    ctx.Sound.NoSound = true;
    Ardop::init_rs(ctx.Rs, Ardop::ArdopRsLengths, Ardop::ArdopRsLengthCount, nullptr);
    Ardop::FrameTypeInfo info{};
    Ardop::FrameInfo(type, info);
    std::vector<std::uint8_t> data(std::size_t(std::max(info.dataPerCarrier * info.carriers, 1)));
    std::mt19937 r{7};
    for (auto& b : data)
        b = std::uint8_t(r());
    Ardop::FrameBuffer f;
    int n;
    if (std::strcmp(info.modulation, "4FSK") != 0)
        n = Ardop::EncodePSKData(ctx.Rs, type, data.data(), int(data.size()), 0x3F, f);
    else if (info.dataPerCarrier > 0)
        n = Ardop::EncodeFSKData(ctx.Rs, type, data.data(), int(data.size()), 0x3F, f);
    else
        n = Ardop::Encode4FSKControl(type, 0x3F, f);
    double seconds = 0, audio = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Ardop::ModulateFrame(ctx, f.bytEncodedBytes, n, 240);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        audio += ctx.Mod.Filter.SampleNo / 12000.0;
    }
    state.SetLabel(info.name);
    state.counters["rtf"] = audio > 0 ? seconds / audio : 0;
    std::fclose(devnull);
}

void Types(benchmark::internal::Benchmark* ABench)
{
    ABench->Arg(0x29); // DISC, a control frame
    for (std::size_t i = 0; i < Ardop::FrameTypeTableSize; ++i)
        if (Ardop::FrameTypeTable[i].bandwidth > 0 && !(Ardop::FrameTypeTable[i].first & 1))
            ABench->Arg(Ardop::FrameTypeTable[i].first);
}

} // namespace

BENCHMARK(BM_Modulate)->Apply(Types)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
