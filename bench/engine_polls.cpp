// The CAT engine against the fake transceiver over a pseudo-terminal, replies at once:
//  - BM_EnginePollsPerSecond: status polls answered per second by one slot, with a
//    definition of 32 status commands so the exchanges run back to back (one pass per
//    engine tick otherwise bounds the rate);
//  - BM_EngineFreqWriteToWire: time from a frequency write on the slot to the last byte
//    of its command arriving at the fake, while the slot polls every 500 ms;
//  - BM_EngineIdleCostPerPoll: CPU time and wake-ups of the engine's threads per poll
//    pass of an idle slot polling every 50 ms (two status commands, the engine tick
//    the rig service sets for that period), the fake's thread left out.
#include "BenchThreadCpu.h"
#include "OmniRig.h"
#include "Support.FakeTrx.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace OmniRig;
using TClock = std::chrono::steady_clock;

QByteArray Definition(int AStatusCommands)
{
    QByteArray d = "[pmFreqA]\nCommand=(FA...........;)\nValue=2|11|vfText|1|0\nReplyLength=0\n\n";
    for (int i = 1; i <= AStatusCommands; ++i)
        d += "[STATUS" + QByteArray::number(i) +
             "]\nCommand=(FA;)\nReplyEnd=(;)\nValidate=(FA...........;)\nValue1=2|11|vfText|1|0|pmFreqA\n\n";
    return d;
}

// One engine with slot 1 on the fake's pty; everything in a private temporary folder.
struct TBench
{
    QTemporaryDir Dir;
    Support::TFakeTrx Fake{Support::TFakeCatStyle::fcsKenwood};
    std::unique_ptr<TOmniRig> Engine;

    std::set<int> FakeThreads;

    bool Start(int AStatusCommands, int APollMs, int ATimerMs = 10)
    {
        const QString rigs = Dir.filePath(QStringLiteral("Rigs"));
        QDir().mkpath(rigs);
        QFile f(rigs + QStringLiteral("/Bench.ini"));
        if (!f.open(QIODevice::WriteOnly) || f.write(Definition(AStatusCommands)) < 0)
            return false;
        f.close();
        const std::set<int> before = Bench::ThreadIds();
        const std::string pty = Fake.StartPty();
        if (pty.empty())
            return false;
        FakeThreads = Bench::NewThreads(before, Bench::ThreadIds());
        Engine = std::make_unique<TOmniRig>();
        Engine->SetEventDispatch(edAsyncThread);
        Engine->SetSettingsFile(Dir.filePath(QStringLiteral("OmniRig.ini")));
        Engine->LoadRigDefinitions(rigs);
        Engine->Sett1()->SetRigType(QStringLiteral("Bench"));
        Engine->Sett1()->SetCustomPortName(QString::fromStdString(pty));
        Engine->Sett1()->SetBaudRate(115200);
        Engine->SetTimerIntervalMs(ATimerMs);
        Engine->SetActive(true);
        // Below the settings' floor of 50 ms: a new pass as soon as the last one is done.
        Engine->Rig1()->SetPollMs(APollMs);
        const auto until = TClock::now() + std::chrono::seconds(5);
        while (Engine->Rig1()->Status() != stOnLine && TClock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Engine->Rig1()->Status() == stOnLine;
    }
    ~TBench()
    {
        Engine.reset();
        Fake.Stop();
    }
};

void BM_EnginePollsPerSecond(benchmark::State& AState)
{
    TBench b;
    if (!b.Start(32, 0)) {
        AState.SkipWithError("engine did not come on-line");
        return;
    }
    const std::size_t first = b.Fake.CommandCount();
    const auto t0 = TClock::now();
    for (auto _ : AState) {
        const std::size_t want = b.Fake.CommandCount() + 100;
        if (!b.Fake.WaitForCommands(want, std::chrono::seconds(5))) {
            AState.SkipWithError("polls stopped");
            break;
        }
    }
    const double secs = std::chrono::duration<double>(TClock::now() - t0).count();
    const double polls = double(b.Fake.CommandCount() - first);
    AState.counters["polls_per_s"] = secs > 0 ? polls / secs : 0;
}
BENCHMARK(BM_EnginePollsPerSecond)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EngineFreqWriteToWire(benchmark::State& AState)
{
    TBench b;
    if (!b.Start(1, 500)) {
        AState.SkipWithError("engine did not come on-line");
        return;
    }
    std::mutex lock;
    std::condition_variable cv;
    std::string seen;
    b.Fake.SetOnReceived([&](const std::uint8_t* D, std::size_t N) {
        std::lock_guard<std::mutex> g(lock);
        seen.append(reinterpret_cast<const char*>(D), N);
        cv.notify_all();
    });
    std::int64_t freq = 14000000;
    for (auto _ : AState) {
        ++freq; // always differs from the reported frequency, so the write is queued
        char cmd[32];
        std::snprintf(cmd, sizeof cmd, "FA%011lld;", static_cast<long long>(freq));
        {
            std::lock_guard<std::mutex> g(lock);
            seen.clear();
        }
        const auto t0 = TClock::now();
        b.Engine->Rig1()->SetFreqA64(freq);
        std::unique_lock<std::mutex> g(lock);
        if (!cv.wait_for(g, std::chrono::seconds(5), [&] { return seen.find(cmd) != std::string::npos; })) {
            AState.SkipWithError("write did not arrive");
            break;
        }
        AState.SetIterationTime(std::chrono::duration<double>(TClock::now() - t0).count());
    }
    b.Fake.SetOnReceived({});
}
BENCHMARK(BM_EngineFreqWriteToWire)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_EngineIdleCostPerPoll(benchmark::State& AState)
{
    TBench b;
    if (!b.Start(2, 50, 40)) {
        AState.SkipWithError("engine did not come on-line");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpuUs = 0, wakeups = 0, passes = 0;
    for (auto _ : AState) {
        const std::size_t first = b.Fake.CommandCount();
        const Bench::TThreadCost c0 = Bench::ThreadCost(b.FakeThreads);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const Bench::TThreadCost c1 = Bench::ThreadCost(b.FakeThreads);
        passes += double(b.Fake.CommandCount() - first) / 2.0;
        cpuUs += double(c1.CpuNs - c0.CpuNs) / 1000.0;
        wakeups += double(c1.Wakeups - c0.Wakeups);
    }
    AState.counters["cpu_us_per_poll"] = passes > 0 ? cpuUs / passes : 0;
    AState.counters["wakeups_per_poll"] = passes > 0 ? wakeups / passes : 0;
    AState.counters["poll_period_ms"] = passes > 0 ? 2000.0 * double(AState.iterations()) / passes : 0;
}
BENCHMARK(BM_EngineIdleCostPerPoll)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
