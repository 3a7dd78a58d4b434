// The RTL-SDR streaming handler with the engine's intake behind it: one block of
// 32768 bytes (16384 pairs, what the library hands over) converted under the
// driver's lock into its scratch buffer, then pushed into the panadapter's IQ ring
// (DC removal and decimation). The driver is opened on the stand-in librtlsdr.so.0
// with its stream stalled, so this thread is the only one feeding it. Reported as
// the share of one core at 2.4 MS/s, the widest rate the driver picks. Goal: at
// most 3 %.
#include "Service.SdrReceiveChain.h"
#include "Service.SdrUsbDrivers.h"

#include "Base.Library.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t kBlockBytes = 32768;
constexpr double kRate = 2.4e6;

void BM_RtlStreamingHandler(benchmark::State& AState)
{
    Base::Library::TSharedLibrary script;
    void (*reset)() = nullptr;
    void (*addDevice)(const char*, const char*, const char*, const char*) = nullptr;
    void (*setStall)(int) = nullptr;
    if (!script.Open({std::string(QH_FAKE_RTLSDR_FULL_DIR) + "/librtlsdr.so.0"}) || !script.Bind("fakertl_reset", reset) ||
        !script.Bind("fakertl_add_device", addDevice) || !script.Bind("fakertl_set_stall", setStall)) {
        AState.SkipWithError("the stand-in librtlsdr.so.0 is missing");
        return;
    }
    reset();
    addDevice("Realtek", "RTL2838UHIDIR", "", "");
    setStall(1);

    Service::SdrReceiveChain::TSdrIqRing ring;
    ring.SetDecimFactor(int(AState.range(0)));
    Service::SdrUsbDrivers::TRtlSdrHardwareDriver driver(QH_FAKE_RTLSDR_FULL_DIR);
    QString error;
    if (!driver.OpenAndStart(QStringLiteral("RTLSDR:0"), 14074000, kRate, 1, 2, 0, {},
                             [&ring](const float* AIq, int APairs) { ring.PushFloatIq(AIq, APairs); }, error)) {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::vector<unsigned char> block(kBlockBytes);
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const double ph = 2 * M_PI * 0.0123 * double(i / 2);
        block[i] = static_cast<unsigned char>(std::lround(127.4 + 90 * std::cos(ph)));
        block[i + 1] = static_cast<unsigned char>(std::lround(127.4 + 90 * std::sin(ph)));
    }
    for (auto _ : AState) {
        driver.HandleAsyncBuffer(block.data(), kBlockBytes);
        benchmark::ClobberMemory();
    }
    driver.StopAndClose();
    const double pairs = kBlockBytes / 2;
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * std::int64_t(pairs));
    // Core share at 2.4 MS/s = seconds per block / (pairs / rate).
    AState.counters["core_at_2.4MSps"] = benchmark::Counter(
        pairs / kRate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

// Decimation 1 and 4: the intake's work per pair differs.
BENCHMARK(BM_RtlStreamingHandler)->Arg(1)->Arg(4)->UseRealTime();

BENCHMARK_MAIN();
