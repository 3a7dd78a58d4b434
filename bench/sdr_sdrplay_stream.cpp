// The SDRplay stream callback with the engine's intake behind it (DC removal and
// decimation into the IQ ring) while the DSP worker builds frames from the same
// ring: the stand-in libsdrplay_api.so streams 16-bit I/Q blocks of 1344 samples,
// paced to 8 MS/s, from its own stream thread, repeating one block so that its own
// work stays out of the measure; the stand-in times each callback on that thread's
// CPU clock. Reported as the share of one core the callback takes at 8 MS/s (the
// widest rate the engine picks, a 70 cm whole-band view). Goal: at most 5 %.
#include "Service.SDRPlay.h"

#include "Base.Library.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr double kRate = 8e6;

void BM_SdrPlayStreamCallback(benchmark::State& AState)
{
    const std::string dir = QH_FAKE_SDRPLAY_FULL_DIR;
    Base::Library::TSharedLibrary script;
    void (*reset)() = nullptr;
    void (*addDevice)(const char*, int) = nullptr;
    void (*setBenchmark)(int) = nullptr;
    void (*setBlock)(int) = nullptr;
    long long (*cpuNs)() = nullptr;
    long long (*samples)() = nullptr;
    if (!script.Open({dir + "/libsdrplay_api.so"}) || !script.Bind("fakesdrplay_reset", reset) ||
        !script.Bind("fakesdrplay_add_device", addDevice) || !script.Bind("fakesdrplay_set_benchmark", setBenchmark) ||
        !script.Bind("fakesdrplay_set_block_samples", setBlock) || !script.Bind("fakesdrplay_callback_cpu_ns", cpuNs) ||
        !script.Bind("fakesdrplay_callback_samples", samples)) {
        AState.SkipWithError("the stand-in libsdrplay_api.so is missing");
        return;
    }
    reset();
    addDevice("2108DX01", 4);
    setBenchmark(1);
    setBlock(1344);
    Service::SDRPlay::TSdrPlayPanadapterService engine(
        Service::SDRPlay::TSdrExtDrivers{}, std::make_unique<Api::SDRPlay::TSdrPlayApiLibrary>(dir));
    engine.NotifyRigState(432100000, false);
    QString status;
    if (!engine.Start(0, status) || engine.CurrentPlan().HwSampleRateHz != kRate) {
        AState.SkipWithError(("not streaming at 8 MS/s: " + status.toStdString()).c_str());
        return;
    }
    const long long cpu0 = cpuNs(), n0 = samples();
    for (auto _ : AState)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpu = double(cpuNs() - cpu0) * 1e-9;
    const double streamed = double(samples() - n0) / kRate;
    engine.Stop();
    reset();
    AState.counters["core_share_at_8MSps"] = streamed > 0 ? cpu / streamed : 0;
    AState.counters["stream_s"] = streamed;
}

} // namespace

BENCHMARK(BM_SdrPlayStreamCallback)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
