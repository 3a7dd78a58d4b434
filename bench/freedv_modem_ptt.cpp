// The voice modem service on the fake sound system running in real time, while
// every core is kept busy by spinning threads:
//  - abort: from StopTransmit(true) to the PTT-off request (goal p99 <= 5 ms);
//  - drain: from the last modem sample played by the transmit card (the last
//    non-zero sample the fake device consumed, seen by a 1 ms poller) to the
//    PTT-off request at the end of the drain (goal p99 <= 45 ms, one wait of the
//    transmit thread);
// p50 and p99 over the overs; then the CPU of a running modem receiving noise in
// each mode as a share of one core (goal <= 5 %), the fake sound system's own
// cost taken off.
//   bench_freedv_modem_ptt [overs, default 1000]
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <thread>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using namespace Support::FreeDvModemRig;
using TBenchClock = std::chrono::steady_clock;

namespace {

double Percentile(std::vector<double> AValues, double AP)
{
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    const std::size_t i = std::min(AValues.size() - 1, std::size_t(AP * double(AValues.size() - 1) + 0.5));
    return AValues[i];
}

double ProcessCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Wait(int AMs)
{
    const auto end = TBenchClock::now() + std::chrono::milliseconds(AMs);
    while (TBenchClock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int AArgc, char** AArgv)
{
    QCoreApplication app(AArgc, AArgv);
    const int overs = AArgc > 1 ? std::max(1, std::atoi(AArgv[1])) : 1000;
    if (!TModemBench::HaveLibraries()) {
        std::printf("skipped: no codec2 1.2 or no RADE library (run scripts/setup)\n");
        return 0;
    }
    TModemBench bench;
    bench.World->SetSignal(KOperatorMic, SpeechLikeSample);

    std::atomic<bool> spin{true};
    std::vector<std::thread> spinners;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        spinners.emplace_back([&] {
            volatile std::uint64_t x = 0;
            while (spin.load(std::memory_order_relaxed))
                x = x + 1;
        });

    auto service = bench.MakeService();
    std::atomic<std::int64_t> offAtNs{0};
    service->OnSetRigPtt = [&](bool AOn) {
        if (!AOn)
            offAtNs = TBenchClock::now().time_since_epoch().count();
    };
    QString error;
    if (!service->StartModem(error)) {
        std::printf("failed: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::vector<double> abortMs, drainMs;
    for (int i = 0; i < overs; ++i) {
        const bool abort = i % 2 == 0;
        bench.World->ClearPlayed();
        offAtNs = 0;
        if (!service->StartTransmit(error))
            return 1;
        Wait(150);
        if (abort) {
            const auto t0 = TBenchClock::now();
            service->StopTransmit(true);
            abortMs.push_back(double(offAtNs.load() - t0.time_since_epoch().count()) / 1e6);
            continue;
        }
        // Poll what the card has played until PTT is off; then find when the last
        // non-zero sample was consumed.
        std::vector<std::pair<std::size_t, std::int64_t>> progress; // played count, time
        service->StopTransmit(false);
        const auto limit = TBenchClock::now() + std::chrono::seconds(10);
        std::vector<std::int16_t> played;
        while (offAtNs.load() == 0 && TBenchClock::now() < limit) {
            played = bench.World->Played(KRadioTxCard);
            progress.emplace_back(played.size(), TBenchClock::now().time_since_epoch().count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        played = bench.World->Played(KRadioTxCard);
        std::size_t last = 0;
        for (std::size_t k = played.size(); k-- > 0;)
            if (played[k] != 0) {
                last = k + 1;
                break;
            }
        for (const auto& [count, at] : progress)
            if (count >= last) {
                drainMs.push_back(double(offAtNs.load() - at) / 1e6);
                break;
            }
    }
    std::printf("overs %d, cores busy %zu\n", overs, spinners.size());
    std::printf("abort -> PTT off:            p50 %.3f ms  p99 %.3f ms  (goal p99 <= 5 ms)\n", Percentile(abortMs, 0.5),
                Percentile(abortMs, 0.99));
    std::printf("last sample played -> PTT off: p50 %.3f ms  p99 %.3f ms  (goal p99 <= 45 ms, %zu measured)\n",
                Percentile(drainMs, 0.5), Percentile(drainMs, 0.99), drainMs.size());
    service->StopModem();
    spin = false;
    for (auto& t : spinners)
        t.join();

    // CPU while receiving noise, the fake sound system's own cost taken off.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 2000);
    std::vector<std::int16_t> table(48000 * 4);
    for (auto& s : table)
        s = std::int16_t(std::clamp(noise(rng), -32767.0, 32767.0));
    bench.World->SetSignal(KRadioRxCard, [&table](std::int64_t AFrame, int, int) {
        return table[std::size_t(AFrame) % table.size()];
    });
    constexpr int KRunMs = 5000;
    const double base0 = ProcessCpuSeconds();
    Wait(KRunMs);
    const double baseline = ProcessCpuSeconds() - base0;
    for (TFreeDvMode mode : {fdvModeRadeV1, fdvMode700D, fdvMode700E, fdvMode1600}) {
        auto s = service->GetSettings();
        s.Mode = mode;
        service->ApplySettings(s);
        if (!service->StartModem(error)) {
            std::printf("%s: %s\n", FreeDvModeDisplayName(mode).toUtf8().constData(), error.toUtf8().constData());
            continue;
        }
        Wait(300);
        const double c0 = ProcessCpuSeconds();
        Wait(KRunMs);
        const double used = ProcessCpuSeconds() - c0 - baseline;
        service->StopModem();
        std::printf("receiving noise, %-7s: %.2f %% of one core (goal <= 5 %%)\n",
                    FreeDvModeDisplayName(mode).toUtf8().constData(), 100.0 * used / (KRunMs / 1000.0));
    }
    return 0;
}
