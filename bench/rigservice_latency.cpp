// The rig control service against the fake transceiver on a pseudo-terminal,
// polling every 50 ms:
//  - BM_FreqWriteToConfirmingSnapshotPty: time from a frequency write to the first
//    snapshot delivered on the main thread after the radio has confirmed it, one
//    write right after the other (/0) or at random times, 0 to 120 ms after the
//    last confirmation (/1). Counters: median and 99th percentile in milliseconds.
//  - BM_IdleCostPerPoll: CPU time and wake-ups of all threads but the fake's per
//    engine poll pass while nothing is written, and the measured poll period;
//    without (/0) and with (/1) the service's own extended queries.
#include "BenchRigDefinition.h"
#include "BenchThreadCpu.h"
#include "OmniRig.h"
#include "Service.RigControl.h"
#include "Support.FakeTrx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Service::RigControl;
using namespace Model::RigControl;
using TClock = std::chrono::steady_clock;
using BenchRig::Pattern;
using BenchRig::Percentile;

// A value field gives start and length: 2|11 takes characters 2 to 12 of "FA...........;", which
// is 2 + 11 + 1 = 14 long. The IF reply is 38 long, with its semicolon at index 37 and the mode
// digit at index 29. BM_IdleCostPerPoll counts "IF;" commands as poll passes, so STATUS1 must keep
// sending it exactly once.
std::string KenwoodDefinition()
{
    return "[INIT1]\nCommand=(ID;)\nReplyEnd=(;)\nValidate=(ID...;)\n"
           "[pmFreqA]\nCommand=(FA...........;)\nValue=2|11|vfText|1|0\n"
           "[pmSSB_U]\nCommand=(MD2;)\n"
           "[STATUS1]\nCommand=(IF;)\nReplyEnd=(;)\nValidate=" +
           Pattern(38, {{0, 'I'}, {1, 'F'}, {37, ';'}}) +
           "\nValue1=2|11|vfText|1|0|pmFreq\nFlag1=" + Pattern(38, {{29, '2'}}) +
           "|pmSSB_U\n"
           "[STATUS2]\nCommand=(FA;)\nReplyEnd=(;)\nValidate=(FA...........;)\nValue1=2|11|vfText|1|0|pmFreqA\n";
}

// The condition is tested before the deadline, so one that already holds succeeds even with a zero
// timeout. It runs on the calling thread between event batches, so flags set by callbacks
// delivered there need no atomics.
template <typename TPred> bool PumpUntil(TPred ADone, std::chrono::milliseconds ATimeout)
{
    const auto end = TClock::now() + ATimeout;
    while (!ADone()) {
        if (TClock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A connected service over the fake; Ok() false when it did not come online.
struct TBenchRig
{
    QTemporaryDir Data;
    Support::TFakeTrx Fake{Support::TFakeCatStyle::fcsKenwood};
    std::set<int> FakeThreads;
    std::unique_ptr<TRigControlService> Service;
    QString Error;

    // A failure is left in Error instead of being thrown. Callers must check it first, because
    // Service stays null when the definition cannot be written.
    explicit TBenchRig(bool AExtendedCat = true)
    {
        qputenv("APPDATA", Data.path().toUtf8());
        const QString rigs = Data.filePath(QStringLiteral("BenchRigs"));
        QDir().mkpath(rigs);
        QFile f(rigs + QStringLiteral("/TS-590 Bench.ini"));
        if (!f.open(QIODevice::WriteOnly)) {
            Error = QStringLiteral("cannot write the rig definition");
            return;
        }
        f.write(QByteArray::fromStdString(KenwoodDefinition()));
        f.close();
        // The two listings enclose only StartPty, and the service is created afterwards. The
        // difference is thus the fake's threads alone, and the service's threads stay in the
        // measured cost.
        const std::set<int> before = Bench::ThreadIds();
        const std::string pty = Fake.StartPty();
        FakeThreads = Bench::NewThreads(before, Bench::ThreadIds());
        Service = std::make_unique<TRigControlService>(rigs);
        TCorrixSlotConfig cfg = TCorrixSlotConfig::CreateDefault();
        cfg.RigType = QStringLiteral("TS-590 Bench");
        cfg.CustomPortName = QString::fromStdString(pty);
        cfg.PollMs = 50;
        cfg.TimeoutMs = 1000;
        Service->Connect(crxRig1, cfg, 100, AExtendedCat);
        if (!PumpUntil([&] { return Service->GetLatestSnapshot().State == rcsConnected; }, std::chrono::seconds(5)))
            Error = QStringLiteral("the fake did not come online");
    }
    ~TBenchRig()
    {
        // Service is null after an early failure. The callback goes first because it may refer to
        // locals of the benchmark function, which were declared after this object and are already
        // destroyed.
        if (Service) {
            Service->SetOnSnapshot({});
            Service->Disconnect();
            Service.reset();
        }
    }
};

// Runs the event loop for AMs without spinning (deliveries are counted, waiting is not).
void RunEventLoopFor(int AMs)
{
    // exec sleeps until an event arrives, unlike the polling in PumpUntil, whose own CPU use would
    // swamp the idle cost.
    QEventLoop loop;
    QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdleCostPerPoll(benchmark::State& AState)
{
    TBenchRig b(AState.range(0) != 0);
    if (!b.Error.isEmpty()) {
        AState.SkipWithError(b.Error.toStdString().c_str());
        return;
    }
    // Lets about six poll periods pass, so that start-up traffic stays out of the figures.
    RunEventLoopFor(300);
    double cpuUs = 0, wakeups = 0, passes = 0;
    for (auto _ : AState) {
        const auto count = [&] {
            const auto cmds = b.Fake.TextCommands();
            return double(std::count(cmds.begin(), cmds.end(), std::string("IF;")));
        };
        // Both counts lie outside the two cost readings, so copying and scanning the command list
        // is not charged to the service.
        const double first = count();
        const Bench::TThreadCost c0 = Bench::ThreadCost(b.FakeThreads);
        RunEventLoopFor(2000);
        const Bench::TThreadCost c1 = Bench::ThreadCost(b.FakeThreads);
        passes += count() - first;
        cpuUs += double(c1.CpuNs - c0.CpuNs) / 1000.0;
        wakeups += double(c1.Wakeups - c0.Wakeups);
    }
    AState.counters["cpu_us_per_poll"] = passes > 0 ? cpuUs / passes : 0;
    AState.counters["wakeups_per_poll"] = passes > 0 ? wakeups / passes : 0;
    // The 2000 must match the wait in the loop: 3 iterations with 120 passes in total give 2000 *
    // 3 / 120 = 50 ms.
    AState.counters["poll_period_ms"] = passes > 0 ? 2000.0 * double(AState.iterations()) / passes : 0;
}

void BM_FreqWriteToConfirmingSnapshotPty(benchmark::State& AState)
{
    const bool randomTimes = AState.range(0) != 0;
    // The fixed seed gives the same sequence of gaps in every run.
    std::mt19937 random(24);
    std::uniform_int_distribution<int> gapMs(0, 120);
    TBenchRig b;
    if (!b.Error.isEmpty()) {
        AState.SkipWithError(b.Error.toStdString().c_str());
        return;
    }
    TRigControlService& service = *b.Service;
    OmniRig::TRig* rig = service.CorrixComponent()->Rig1();
    std::int64_t want = 0;
    bool confirmed = false;
    // A snapshot counts only if it carries the wanted frequency and the rig object reports it too.
    // While want is 0, before the first write, nothing matches.
    service.SetOnSnapshot([&](const TRigSnapshot& s) {
        if (want > 0 && s.FreqAHz == want && rig->FreqA64() == want)
            confirmed = true;
    });

    std::vector<double> ms;
    std::int64_t next = 7000000;
    for (auto _ : AState) {
        if (randomTimes) {
            const auto until = TClock::now() + std::chrono::milliseconds(gapMs(random));
            // The gap is at most 120 ms, so the 1 s limit never cuts it short; events are still
            // served meanwhile.
            PumpUntil([&] { return TClock::now() >= until; }, std::chrono::seconds(1));
        }
        // A new value for each write keeps a late snapshot of the previous one from matching; 200
        // iterations run from 7000010 to 7002000.
        next += 10;
        // The flag and the target are set before the write, so a delivery is never compared with
        // the previous target.
        confirmed = false;
        want = next;
        const auto t0 = TClock::now();
        service.SetFreqA(next);
        if (!PumpUntil([&] { return confirmed; }, std::chrono::seconds(3))) {
            AState.SkipWithError("no confirming snapshot within 3 s");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
    }
    AState.counters["median_ms"] = Percentile(ms, 0.50);
    AState.counters["p99_ms"] = Percentile(ms, 0.99);
}

} // namespace

// With 200 samples, two lie in the slowest 1 percent. Real time is used because the thread mostly
// waits for the radio's answer.
BENCHMARK(BM_FreqWriteToConfirmingSnapshotPty)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);
// Each iteration lasts 2 s by design, so the count is fixed at 3 instead of being left to the
// framework.
BENCHMARK(BM_IdleCostPerPoll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // The application object must exist before any benchmark pumps events, hence a main of its
    // own.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
