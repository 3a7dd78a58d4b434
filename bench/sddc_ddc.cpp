// quillhaven_sddc's down-converter at the 64 MHz ADC rate.
// (1) The kernel on one core, for decimations 4, 16, 32 and 128: input samples per
//     second and the real-time factor at 64 MS/s (seconds of work per second of
//     signal). Goal: at most 0.5 at every decimation (128 million samples/s).
// (2) The whole stream through the stand-in libusb without pacing (transfer
//     completion, conversion and callback on the library's event thread): input
//     samples per second. Goal: at least 96 million (1.5 x the ADC rate). Also the
//     event thread's CPU time per second of signal (event_cpu_rtf), which a
//     shared machine does not inflate as it does the wall clock.
#include "FakeUsb.h"
#include "quillhaven_sddc.h"
#include "sddc_ddc.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr double kAdcRate = 64e6;
constexpr unsigned kTransferSamples = 65536;

std::vector<std::uint16_t> Signal(std::size_t n)
{
    std::vector<std::uint16_t> out(n);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double tone = 20000.0 * std::cos(2 * std::numbers::pi * 7.11e6 * double(i) / kAdcRate);
        out[i] = static_cast<std::uint16_t>(static_cast<std::int16_t>(tone + double(seed >> 28)));
    }
    return out;
}

void RealTime(benchmark::State& AState, double ASamplesPerIteration)
{
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * std::int64_t(ASamplesPerIteration));
    AState.counters["rtf_at_64MSps"] = benchmark::Counter(
        ASamplesPerIteration / kAdcRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One transfer's samples through the kernel in the streaming path's slices.
void BM_DdcProcessBlock(benchmark::State& AState)
{
    const auto decimation = static_cast<std::uint32_t>(AState.range(0));
    const auto input = Signal(kTransferSamples);
    sddc::ddc_state st{};
    sddc::ddc_reset(st, 7100000, 64000000, decimation, false);
    std::vector<float> out(2 * sddc::kMaxPairsPerBlock);
    const unsigned slice = std::min<unsigned>(kTransferSamples, st.cic_r * 8192u);
    for (auto _ : AState)
    {
        for (unsigned pos = 0; pos < kTransferSamples; pos += slice)
            benchmark::DoNotOptimize(
                sddc::ddc_process_block(&st, input.data() + pos, slice, 0, 0, out.data(), sddc::kMaxPairsPerBlock));
        benchmark::ClobberMemory();
    }
    RealTime(AState, kTransferSamples);
}
BENCHMARK(BM_DdcProcessBlock)->Arg(4)->Arg(16)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

struct Library
{
    void* module = dlopen(QH_SDDC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F bind(const char* name) const
    {
        return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
    }
};

std::atomic<std::uint64_t> gPairs{0};
// The event thread's CPU time at its latest callback: on a shared machine its
// share of one core says more than the wall clock does.
std::atomic<std::int64_t> gEventCpuNs{0};

void CountPairs(const float*, unsigned APairs, void*)
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    gEventCpuNs.store(std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec, std::memory_order_relaxed);
    gPairs.fetch_add(APairs, std::memory_order_relaxed);
}

// Input samples per second through the stand-in bus and the library, unpaced:
// every iteration waits for 64 transfers' worth of pairs.
void BM_StreamThroughFakeUsb(benchmark::State& AState)
{
    static Library lib;
    auto open = lib.bind<decltype(&qm_sddc_open)>("qm_sddc_open");
    auto close = lib.bind<decltype(&qm_sddc_close)>("qm_sddc_close");
    auto set_rates = lib.bind<decltype(&qm_sddc_set_rates)>("qm_sddc_set_rates");
    auto start = lib.bind<decltype(&qm_sddc_start_rx)>("qm_sddc_start_rx");
    auto stop = lib.bind<decltype(&qm_sddc_stop_rx)>("qm_sddc_stop_rx");
    if (!open || !start)
    {
        AState.SkipWithError("libquillhaven_sddc.so did not load");
        return;
    }
    const auto decimation = static_cast<unsigned>(AState.range(0));
    fakeusb_script("reset");
    fakeusb_script("add model=4;speed=4");
    const auto signal = Signal(64000);
    fakeusb_signal(1, reinterpret_cast<const std::int16_t*>(signal.data()), signal.size());
    sddc_device* dev = open(0);
    if (dev == nullptr)
    {
        AState.SkipWithError("open failed on the stand-in bus");
        return;
    }
    set_rates(dev, 64000000, decimation);
    const std::uint64_t pairsPerTransfer = kTransferSamples / decimation;
    constexpr unsigned kTransfersPerIteration = 64;
    gPairs.store(0);
    start(dev, &CountPairs, nullptr);
    std::uint64_t goal = 0;
    while (gPairs.load() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    goal = gPairs.load();
    const std::int64_t cpuStart = gEventCpuNs.load();
    for (auto _ : AState)
    {
        goal += kTransfersPerIteration * pairsPerTransfer;
        // Short sleeps, not a spin: the waiting thread must not take the event
        // thread's core.
        while (gPairs.load(std::memory_order_relaxed) < goal)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double eventCpu = double(gEventCpuNs.load() - cpuStart) * 1e-9;
    stop(dev);
    close(dev);
    RealTime(AState, double(kTransfersPerIteration) * kTransferSamples);
    // Seconds of event-thread CPU per second of signal at 64 MS/s.
    const double signalSeconds = double(AState.iterations()) * kTransfersPerIteration * kTransferSamples / kAdcRate;
    AState.counters["event_cpu_rtf"] = eventCpu / signalSeconds;
}
BENCHMARK(BM_StreamThroughFakeUsb)->Arg(4)->Arg(16)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
