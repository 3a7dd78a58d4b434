// The RX888 driver's streaming handler with the engine's intake behind it, on our
// own libquillhaven_sddc over the tests' stand-in libusb: a SuperSpeed receiver is
// opened at the 64 MHz ADC clock for 8 MS/s (decimation 8) with its bulk stream
// held, so this thread is the only one feeding the driver, and each iteration hands
// it one block of the 4096 pairs the library delivers, pushed on into the
// panadapter's IQ ring. Reported as the share of one core at 8 MS/s for the driver
// and intake alone (the library's own share is in the down-converter's bench);
// goal: at most 10 %, with and without the IQ swap.
#include "Service.SdrReceiveChain.h"
#include "Service.SdrUsbDrivers.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kRx888BenchPairs = 4096;
constexpr double kRx888BenchRate = 8e6;

// The stand-in bus, loaded before the receiver library asks for libusb; one held
// SuperSpeed receiver on it. False when it is missing.
bool PrepareRx888Bus()
{
    static void* module = dlopen(QH_FAKE_USB_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    if (!module)
        return false;
    auto script = reinterpret_cast<const char* (*)(const char*)>(dlsym(module, "fakeusb_script"));
    if (!script)
        return false;
    script("reset");
    script("add speed=4;stream=hold");
    return true;
}

void BM_Rx888Handler8MSps(benchmark::State& AState)
{
    if (!PrepareRx888Bus()) {
        AState.SkipWithError("the stand-in libusb-1.0.so.0 is missing");
        return;
    }
    Service::SdrReceiveChain::TSdrIqRing ring;
    ring.SetDecimFactor(int(AState.range(0)));
    Service::SdrUsbDrivers::TRx888HardwareDriver driver(QH_SDDC_LIBRARY_DIR);
    Model::Sdr::TSdrAdapterConfig cfg = Model::Sdr::TSdrAdapterConfig::CreateDefault();
    cfg.SwapIQ = AState.range(1) != 0;
    QString error;
    if (!driver.OpenAndStart(QStringLiteral("RX888:0"), 14074000, kRx888BenchRate, 1, 0, 0, cfg,
                             [&ring](const float* AIq, int APairs) { ring.PushFloatIq(AIq, APairs); }, error) ||
        driver.AdcRateHz() != 64000000 || driver.DdcDecim() != 8) {
        AState.SkipWithError(error.isEmpty() ? "not at 64 MHz / 8" : error.toStdString().c_str());
        return;
    }
    std::vector<float> block(2 * kRx888BenchPairs);
    for (std::size_t k = 0; k < std::size_t(kRx888BenchPairs); ++k) {
        const double ph = 2 * M_PI * 0.0123 * double(k);
        block[2 * k] = float(0.5 * std::cos(ph));
        block[2 * k + 1] = float(0.5 * std::sin(ph));
    }
    for (auto _ : AState) {
        driver.HandleIqBlock(block.data(), kRx888BenchPairs);
        benchmark::ClobberMemory();
    }
    driver.StopAndClose();
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * kRx888BenchPairs);
    // Core share = seconds per block / (pairs / rate).
    AState.counters["core_at_8MSps"] = benchmark::Counter(
        kRx888BenchPairs / kRx888BenchRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Decimation 1 and the widest the engine uses at 8 MS/s; without and with the swap.
BENCHMARK(BM_Rx888Handler8MSps)->Args({1, 0})->Args({1, 1})->Args({16, 0})->UseRealTime();

BENCHMARK_MAIN();
