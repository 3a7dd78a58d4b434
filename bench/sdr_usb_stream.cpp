// The HackRF and Airspy R2 streaming handlers with the engine's intake behind
// them: one transfer of the size the library hands over converted under the
// driver's lock into its scratch buffer, then pushed into the panadapter's IQ
// ring (DC removal and decimation). Each driver is opened on its stand-in library
// with the stream stalled, so this thread is the only one feeding it. Reported as
// the share of one core at the widest rate: HackRF signed 8-bit pairs at 20 MS/s
// (goal: at most 15 %), Airspy R2 float pairs at 10 MS/s (goal: at most 10 %).
#include "Service.SdrReceiveChain.h"
#include "Service.SdrUsbDrivers.h"

#include "Base.Library.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Stalls the stand-in's stream and lists one device; false when it is missing.
bool PrepareFake(const std::string& APath, const char* ASerial, Base::Library::TSharedLibrary& ALib)
{
    void (*reset)() = nullptr;
    void (*addDevice)(const char*) = nullptr;
    void (*setStall)(int) = nullptr;
    if (!ALib.Open({APath}) || !ALib.Bind("fakesdr_reset", reset) || !ALib.Bind("fakesdr_add_device", addDevice) ||
        !ALib.Bind("fakesdr_set_stall", setStall))
        return false;
    reset();
    addDevice(ASerial);
    setStall(1);
    return true;
}

void ReportCoreShare(benchmark::State& AState, double APairs, double ARate, const char* AName)
{
    AState.SetItemsProcessed(std::int64_t(AState.iterations()) * std::int64_t(APairs));
    // Core share = seconds per transfer / (pairs / rate).
    AState.counters[AName] =
        benchmark::Counter(APairs / ARate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_HackRfHandler20MSps(benchmark::State& AState)
{
    constexpr int kBytes = 262144;
    constexpr double kRate = 20e6;
    Base::Library::TSharedLibrary script;
    if (!PrepareFake(std::string(QH_FAKE_HACKRF_DIR) + "/libhackrf.so.0", "a", script)) {
        AState.SkipWithError("the stand-in libhackrf.so.0 is missing");
        return;
    }
    Service::SdrReceiveChain::TSdrIqRing ring;
    ring.SetDecimFactor(int(AState.range(0)));
    Service::SdrUsbDrivers::THackRfHardwareDriver driver(QH_FAKE_HACKRF_DIR);
    QString error;
    if (!driver.OpenAndStart(QStringLiteral("HACKRF:0"), 14074000, kRate, 1, 0, 3, {},
                             [&ring](const float* AIq, int APairs) { ring.PushFloatIq(AIq, APairs); }, error)) {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::vector<std::uint8_t> block(kBytes);
    for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
        const double ph = 2 * M_PI * 0.0123 * double(i / 2);
        block[i] = std::uint8_t(std::int8_t(std::lround(90 * std::cos(ph))));
        block[i + 1] = std::uint8_t(std::int8_t(std::lround(90 * std::sin(ph))));
    }
    hackrf_transfer t{};
    t.buffer = block.data();
    t.buffer_length = t.valid_length = kBytes;
    t.rx_ctx = &driver;
    for (auto _ : AState) {
        driver.HandleTransfer(t);
        benchmark::ClobberMemory();
    }
    driver.StopAndClose();
    ReportCoreShare(AState, kBytes / 2, kRate, "core_at_20MSps");
}

void BM_AirspyR2FloatHandler10MSps(benchmark::State& AState)
{
    constexpr int kPairs = 65536;
    constexpr double kRate = 10e6;
    Base::Library::TSharedLibrary script;
    if (!PrepareFake(std::string(QH_FAKE_AIRSPY_DIR) + "/libairspy.so.0", "1", script)) {
        AState.SkipWithError("the stand-in libairspy.so.0 is missing");
        return;
    }
    Service::SdrReceiveChain::TSdrIqRing ring;
    ring.SetDecimFactor(int(AState.range(0)));
    Service::SdrUsbDrivers::TAirspyR2HardwareDriver driver(QH_FAKE_AIRSPY_DIR);
    QString error;
    if (!driver.OpenAndStart(QStringLiteral("AIRSPY:1"), 145000000, kRate, 1, 0, 0, {},
                             [&ring](const float* AIq, int APairs) { ring.PushFloatIq(AIq, APairs); }, error)) {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::vector<float> block(2 * kPairs);
    for (std::size_t k = 0; k < std::size_t(kPairs); ++k) {
        const double ph = 2 * M_PI * 0.0123 * double(k);
        block[2 * k] = float(0.5 * std::cos(ph));
        block[2 * k + 1] = float(0.5 * std::sin(ph));
    }
    airspy_transfer_t t{};
    t.ctx = &driver;
    t.samples = block.data();
    t.sample_count = kPairs;
    t.sample_type = AIRSPY_SAMPLE_FLOAT32_IQ;
    for (auto _ : AState) {
        driver.HandleTransfer(t);
        benchmark::ClobberMemory();
    }
    driver.StopAndClose();
    ReportCoreShare(AState, kPairs, kRate, "core_at_10MSps");
}

} // namespace

// Decimation 1 and the widest the engine uses at these rates.
BENCHMARK(BM_HackRfHandler20MSps)->Arg(1)->Arg(32)->UseRealTime();
BENCHMARK(BM_AirspyR2FloatHandler10MSps)->Arg(1)->Arg(16)->UseRealTime();

BENCHMARK_MAIN();
