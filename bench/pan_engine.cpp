// The panadapter engine's hand-over to the main thread and its whole cost.
// (1) Mailbox hand-over: a worker publishes frames as fast as it can while the main
//     thread drains its events and stalls 100 ms every second. Reports the
//     worker's PublishFrame latency (p50, p99, max; goal p99 <= 20 us: it never
//     waits for the main thread), the deliveries the main thread ran per second,
//     and the deliveries still queued when the worker stops (never more than one).
// (2) The engine on the simulator at its 24 frames a second, worker plus
//     main-thread delivery without painting, as a share of one core (goal <= 3 %),
//     and the main thread's part of it.
#include "BenchThreadCpu.h"
#include "Service.SDRPlay.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Service::SDRPlay;
using namespace std::chrono;

namespace {

TSdrSpectrumFrame TypicalFrame()
{
    TSdrSpectrumFrame f;
    f.IsRunning = true;
    f.IsSimulated = true;
    f.DeviceName = QStringLiteral("RF Band Simulator (Demo)");
    f.StatusSummary = QStringLiteral("RF Band Simulator Active (Multi-SDR Engine Ready)");
    f.FamilyBadge = QStringLiteral("RF SIM");
    f.BinsDb = std::make_shared<const std::vector<float>>(4096, -100.0f);
    f.PeakBinsDb = std::make_shared<const std::vector<float>>(4096, -95.0f);
    for (int p = 0; p < 32; ++p)
        f.Peaks.push_back({14000000 + 10000 * p, -60.0f});
    return f;
}

// CPU time of the calling thread, in nanoseconds.
std::uint64_t CallingThreadCpuNs()
{
    std::ifstream sched("/proc/self/task/" + std::to_string(::gettid()) + "/schedstat");
    std::uint64_t ns = 0;
    sched >> ns;
    return ns;
}

double Percentile(std::vector<double>& AValues, double AFraction)
{
    if (AValues.empty())
        return 0;
    const auto at = std::size_t(AFraction * double(AValues.size() - 1));
    std::nth_element(AValues.begin(), AValues.begin() + std::ptrdiff_t(at), AValues.end());
    return AValues[at];
}

void BM_MailboxHandOver(benchmark::State& AState)
{
    const auto runFor = seconds(5);
    for (auto _ : AState) {
        TSdrPlayPanadapterService engine;
        std::atomic<long> delivered{0};
        engine.SetOnFrame([&](const TSdrSpectrumFrame&) { delivered.fetch_add(1, std::memory_order_relaxed); });
        const TSdrSpectrumFrame frame = TypicalFrame();
        // Latencies of the first 10 million calls (40 MB); every call is counted.
        constexpr std::size_t kKept = 10000000;
        std::vector<double> latencyUs;
        latencyUs.reserve(kKept);
        long published = 0;
        std::atomic<bool> stop{false};
        std::thread worker([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                const auto t0 = steady_clock::now();
                engine.PublishFrame(frame, false);
                const double us = double(duration_cast<nanoseconds>(steady_clock::now() - t0).count()) / 1000.0;
                if (latencyUs.size() < kKept)
                    latencyUs.push_back(us);
                ++published;
            }
        });
        const auto start = steady_clock::now();
        auto nextStall = start + seconds(1);
        while (steady_clock::now() - start < runFor) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (steady_clock::now() >= nextStall) {
                std::this_thread::sleep_for(milliseconds(100));
                nextStall += seconds(1);
            }
        }
        stop = true;
        worker.join();
        const long during = delivered.load();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const long backlog = delivered.load() - during;
        const double secs = duration_cast<std::chrono::duration<double>>(runFor).count();
        AState.counters["publishes_per_s"] = double(published) / secs;
        AState.counters["deliveries_per_s"] = double(during) / secs;
        AState.counters["queued_at_end"] = double(backlog);
        AState.counters["publish_p50_us"] = Percentile(latencyUs, 0.50);
        AState.counters["publish_p99_us"] = Percentile(latencyUs, 0.99);
        AState.counters["publish_max_us"] = *std::max_element(latencyUs.begin(), latencyUs.end());
        engine.SetOnFrame(nullptr);
    }
}
BENCHMARK(BM_MailboxHandOver)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EngineOnSimulator(benchmark::State& AState)
{
    for (auto _ : AState) {
        TSdrPlayPanadapterService engine;
        long frames = 0;
        engine.SetOnFrame([&](const TSdrSpectrumFrame& F) { frames += F.IsRunning ? 1 : 0; });
        QString status;
        engine.Start(0, status);
        // Let the first frames settle (FFTW and the ring filling), then measure.
        {
            QEventLoop loop;
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const long framesBefore = frames;
        const Bench::TThreadCost before = Bench::ThreadCost({});
        const std::uint64_t mainBefore = CallingThreadCpuNs();
        const auto t0 = steady_clock::now();
        {
            QEventLoop loop;
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const Bench::TThreadCost after = Bench::ThreadCost({});
        const std::uint64_t mainAfter = CallingThreadCpuNs();
        const double wallNs = double(duration_cast<nanoseconds>(steady_clock::now() - t0).count());
        engine.SetOnFrame(nullptr);
        engine.Stop();
        AState.counters["core_share_pct"] = 100.0 * double(after.CpuNs - before.CpuNs) / wallNs;
        AState.counters["main_thread_pct"] = 100.0 * double(mainAfter - mainBefore) / wallNs;
        AState.counters["fps"] = double(frames - framesBefore) / (wallNs / 1e9);
        AState.counters["wakeups_per_s"] = double(after.Wakeups - before.Wakeups) / (wallNs / 1e9);
    }
}
BENCHMARK(BM_EngineOnSimulator)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
