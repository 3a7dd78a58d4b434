// Time from a frequency write on the rig control service to the first snapshot
// delivered on the main thread after the radio has confirmed it, against the
// fake transceiver on a pseudo-terminal. Counters: median and 99th percentile
// in milliseconds.
#include "OmniRig.h"
#include "Service.RigControl.h"
#include "Support.FakeTrx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace Service::RigControl;
using namespace Model::RigControl;
using TClock = std::chrono::steady_clock;

std::string Pattern(int AWidth, std::initializer_list<std::pair<int, char>> AChars)
{
    std::string p(std::size_t(AWidth), '.');
    for (const auto& [pos, c] : AChars)
        p[std::size_t(pos)] = c;
    return "(" + p + ")";
}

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

double Percentile(std::vector<double> AValues, double AQ)
{
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    const std::size_t i = std::min(AValues.size() - 1, std::size_t(AQ * double(AValues.size() - 1) + 0.5));
    return AValues[i];
}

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

void BM_FreqWriteToConfirmingSnapshotPty(benchmark::State& AState)
{
    QTemporaryDir data;
    qputenv("APPDATA", data.path().toUtf8());
    const QString rigs = data.filePath(QStringLiteral("BenchRigs"));
    QDir().mkpath(rigs);
    QFile f(rigs + QStringLiteral("/TS-590 Bench.ini"));
    if (!f.open(QIODevice::WriteOnly)) {
        AState.SkipWithError("cannot write the rig definition");
        return;
    }
    f.write(QByteArray::fromStdString(KenwoodDefinition()));
    f.close();

    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    TRigControlService service(rigs);
    std::int64_t want = 0;
    bool confirmed = false;
    OmniRig::TRig* rig = nullptr;
    service.SetOnSnapshot([&](const TRigSnapshot& s) {
        if (want > 0 && rig && s.FreqAHz == want && rig->FreqA64() == want)
            confirmed = true;
    });
    TCorrixSlotConfig cfg = TCorrixSlotConfig::CreateDefault();
    cfg.RigType = QStringLiteral("TS-590 Bench");
    cfg.CustomPortName = QString::fromStdString(pty);
    cfg.PollMs = 50;
    cfg.TimeoutMs = 1000;
    service.Connect(crxRig1, cfg, 100, true);
    rig = service.CorrixComponent()->Rig1();
    if (!PumpUntil([&] { return service.GetLatestSnapshot().State == rcsConnected; }, std::chrono::seconds(5))) {
        AState.SkipWithError("the fake did not come online");
        return;
    }

    std::vector<double> ms;
    std::int64_t next = 7000000;
    for (auto _ : AState) {
        next += 10;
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
    service.SetOnSnapshot({});
    service.Disconnect();
}

} // namespace

BENCHMARK(BM_FreqWriteToConfirmingSnapshotPty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
