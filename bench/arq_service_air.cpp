// Two native ARQ modem services over the tests' in-memory air channel at +10 dB:
// real codec2 bursts with the library's lengths, decoded through the receive path.
//  - BM_AirLinkThroughput: a stream of a few data frames per speed level, as bytes
//    delivered per second of air time (queuing to the last acknowledgement), as a
//    ratio to the level's nominal bit rate and to the stop-and-wait bound (one data
//    frame's payload over the data burst plus the DATAC13 acknowledgement burst,
//    both as the modem builds them). Goal: 0.9 of the bound.
//  - BM_AirFileTransfer: a file through SendFileTransfer until the peer saved it,
//    incompressible (random) and compressible (text), file bytes per second of air
//    time against the same figures. Goal: 0.85 of the bound for the random file.
// Levels come from the bandwidth: 2300 Hz -> 3 (DATAC1), 500 Hz -> 2 (DATAC3),
// 200 Hz -> 1 (DATAC4). Decoding costs real time (about 0.18 core-s per second of
// audio), so the streams and files are small: a few frames at each level.
// The channel puts each transmission on the air 400 ms after it was queued (the
// device buffers each way), and a station answers only once the other's turn has
// ended: the bursts-only bound leaves both out, to_bound_with_turns counts them.
#include "Model.ArqFrames.h"
#include "Service.ArqModem.h"
#include "Support.ArqAirChannel.h"
#include "Support.FreeDvSignalTools.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

using namespace Service::ArqModem;
using namespace Model::ArqData;
using Support::ArqAirChannel::TArqAirChannel;

struct TBenchPair
{
    explicit TBenchPair(TArqBandwidth ABandwidth)
    {
        for (int i = 0; i < 2; ++i) {
            TArqModemEnvironment e;
            e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
            e.SystemCodec2 = false;
            e.Clock = Air.Clock();
            M[i] = std::make_unique<TArqModemService>(std::move(e));
            M[i]->SynchronousCallbacks = true;
            M[i]->SetManualBurstDrainForTest(true);
            M[i]->SetStationIdentity(i == 0 ? QStringLiteral("Q9AAA") : QStringLiteral("Q9BBB"), QStringLiteral("FN31"));
            M[i]->SetDownloadsDir(Dir.path() + (i == 0 ? "/a" : "/b"));
            auto s = M[i]->GetSettings();
            s.Engine = aekCodec2Ofdm;
            s.TncServerMode = atsmOff;
            s.ListenEnabled = true;
            s.Bandwidth = ABandwidth;
            M[i]->ApplySettings(s);
        }
        M[1]->OnFileReceived = [this](const QString&, const QString&, const QString& APath, std::int64_t) {
            Saved = APath;
        };
        Air.Join(M[0].get(), M[1].get());
        Air.SnrDb = 10.0;
    }
    bool Connect()
    {
        QString status;
        for (auto& m : M)
            if (!m->StartModem(status))
                return false;
        if (!M[0]->ConnectPeer(QStringLiteral("Q9BBB"), status))
            return false;
        return Air.RunUntil(
                   [&] {
                       return M[0]->GetTelemetry().LinkState == alsConnected &&
                              M[1]->GetTelemetry().LinkState == alsConnected;
                   },
                   120000) &&
               Air.RunUntil([&] { return Air.Quiet(); }, 60000);
    }

    QTemporaryDir Dir;
    TArqAirChannel Air;
    std::unique_ptr<TArqModemService> M[2];
    QString Saved;
};

TArqBandwidth BandwidthOf(int ALevel)
{
    return ALevel == 3 ? abw2300 : ALevel == 2 ? abw500 : abw200;
}

struct TBound
{
    // Payload bytes of one data frame over a data burst and an acknowledgement burst.
    double Bursts = 0;
    // The same with the two turns between them: after each decoded frame a station
    // waits out the other's PTT tail and the turnaround margin, and what it sends
    // reaches the air the channel's latency later.
    double WithTurns = 0;
};

TBound StopAndWaitBound(TArqModemService& AModem, int ALevel, std::uint64_t ALatencyMs, int& APayload)
{
    const auto views = AModem.NativeSlotsForTest();
    APayload = views[std::size_t(ALevel)].PayloadBytes - Model::ArqFrames::KArqDataHeaderBytes;
    const auto data = AModem.EncodeRawDataBurst8k(views[std::size_t(ALevel)].ModeConst, QByteArray(4, 'x'));
    const auto ack = AModem.EncodeRawDataBurst8k(views[0].ModeConst, QByteArray(4, 'x'));
    const double bursts = double(data.size() + ack.size()) / 8000.0;
    const double turn = double(KPttTailDeviceMs + KTurnaroundMarginMs + ALatencyMs) / 1000.0;
    return {double(APayload) / bursts, double(APayload) / (bursts + 2 * turn)};
}

void Report(benchmark::State& AState, int ALevel, double ABytesPerS, const TBound& ABound)
{
    const int nominal = Model::ArqFrames::KArqSlots[std::size_t(ALevel)].NominalBps;
    AState.counters["bytes_per_air_s"] = ABytesPerS;
    AState.counters["to_nominal"] = ABytesPerS * 8.0 / nominal;
    AState.counters["bound_bytes_per_s"] = ABound.Bursts;
    AState.counters["to_bound"] = ABytesPerS / ABound.Bursts;
    AState.counters["to_bound_with_turns"] = ABytesPerS / ABound.WithTurns;
}

QByteArray RandomBytes(int ALength)
{
    std::mt19937 rng(5);
    QByteArray b(ALength, '\0');
    for (auto& c : b)
        c = char(rng() & 0xFF);
    return b;
}

QByteArray TextBytes(int ALength)
{
    QByteArray out;
    for (int i = 0; out.size() < ALength; ++i)
        out += "Line " + QByteArray::number(i) + ": signal report 59, QSB on 40 m, antenna dipole at 12 m.\n";
    return out.left(ALength);
}

constexpr int kStreamFrames = 4;

void BM_AirLinkThroughput(benchmark::State& AState)
{
    if (Support::FreeDvSignal::Codec2Dir().empty()) {
        AState.SkipWithError("the build has no codec2 1.2");
        return;
    }
    const int level = int(AState.range(0));
    double bps = 0;
    TBound bound;
    for (auto _ : AState) {
        TBenchPair p(BandwidthOf(level));
        if (!p.Connect()) {
            AState.SkipWithError("no link");
            return;
        }
        int payload = 0;
        bound = StopAndWaitBound(*p.M[0], level, p.Air.LatencyMs, payload);
        const QByteArray stream(payload * kStreamFrames, 'q');
        QString status;
        const std::uint64_t t0 = p.Air.NowMs;
        p.M[0]->SendRawStreamBytes(stream, status);
        if (!p.Air.RunUntil([&] { return p.M[0]->GetTelemetry().TxBytesTotal == stream.size(); }, 3600000) ||
            p.M[0]->GetTelemetry().SpeedLevel != level) {
            AState.SkipWithError("stream not delivered at its level");
            return;
        }
        bps = double(stream.size()) / (double(p.Air.NowMs - t0) / 1000.0);
    }
    Report(AState, level, bps, bound);
}

void BM_AirFileTransfer(benchmark::State& AState)
{
    if (Support::FreeDvSignal::Codec2Dir().empty()) {
        AState.SkipWithError("the build has no codec2 1.2");
        return;
    }
    const int level = int(AState.range(0));
    const bool text = AState.range(1) != 0;
    const int size = level == 3 ? 4096 : level == 2 ? 1024 : 512;
    const QByteArray file = text ? TextBytes(size) : RandomBytes(size);
    double bps = 0;
    TBound bound;
    for (auto _ : AState) {
        TBenchPair p(BandwidthOf(level));
        if (!p.Connect()) {
            AState.SkipWithError("no link");
            return;
        }
        int payload = 0;
        bound = StopAndWaitBound(*p.M[0], level, p.Air.LatencyMs, payload);
        const QString path = p.Dir.path() + QStringLiteral("/send.bin");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) {
            AState.SkipWithError("cannot write the file");
            return;
        }
        f.close();
        QString status;
        const std::uint64_t t0 = p.Air.NowMs;
        if (!p.M[0]->SendFileTransfer(path, status)) {
            AState.SkipWithError("the send was refused");
            return;
        }
        if (!p.Air.RunUntil([&] { return !p.Saved.isEmpty(); }, 3600000)) {
            AState.SkipWithError("file not saved");
            return;
        }
        QFile saved(p.Saved);
        if (!saved.open(QIODevice::ReadOnly) || saved.readAll() != file) {
            AState.SkipWithError("saved file differs");
            return;
        }
        bps = double(file.size()) / (double(p.Air.NowMs - t0) / 1000.0);
    }
    Report(AState, level, bps, bound);
    AState.counters["file_bytes"] = double(size);
}

} // namespace

BENCHMARK(BM_AirLinkThroughput)->Arg(3)->Arg(2)->Arg(1)->ArgName("level")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_AirFileTransfer)
    ->ArgsProduct({{3, 2, 1}, {0, 1}})
    ->ArgNames({"level", "text"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
