// The ARQ modem's PTT release on the fake sound system running in real time, with
// its TNC server busy: a host on the data port that never reads, and eight hosts
// that flood the control port with commands without reading the replies (each new
// one replaces the last, which then connects again).
//  - abort: from AbortImmediate mid-burst to the rig-PTT handler's release;
//  - end of burst: from the last sample the transmit card played to the release
//    (the release waits the 160 ms tail after the last block was taken, and until
//    the card has played it);
// p50, p99 and max over the bursts (half of each kind). Goal p99 under 100 ms.
//   bench_arq_modem_ptt [bursts, default 1000]
#include "Service.ArqModem.h"
#include "Support.FreeDvModemRig.h"

#include "Base.Socket.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace Service::ArqModem;
using namespace Model::ArqData;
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

std::int64_t NowNs()
{
    return TBenchClock::now().time_since_epoch().count();
}

void Report(const char* AWhat, const std::vector<double>& AMs)
{
    std::printf("%-28s p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms  (%zu bursts)\n", AWhat, Percentile(AMs, 0.5),
                Percentile(AMs, 0.99), AMs.empty() ? 0.0 : *std::max_element(AMs.begin(), AMs.end()), AMs.size());
}

} // namespace

int main(int AArgc, char** AArgv)
{
    QCoreApplication app(AArgc, AArgv);
    const int bursts = AArgc > 1 ? std::max(2, std::atoi(AArgv[1])) : 1000;
    if (Support::FreeDvSignal::Codec2Dir().empty()) {
        std::printf("skipped: no codec2 1.2 (run scripts/setup)\n");
        return 0;
    }
    Support::FreeDvModemRig::TModemBench bench;
    TArqModemEnvironment env;
    env.Audio = bench.Audio.get();
    env.ProgramDir = Support::FreeDvSignal::Codec2Dir();
    env.SystemCodec2 = false;
    TArqModemService modem(std::move(env));
    std::atomic<std::int64_t> onAtNs{0}, offAtNs{0};
    modem.OnSetRigPtt = [&](bool AOn) { (AOn ? onAtNs : offAtNs) = NowNs(); };
    Base::Socket::TTcpListener probe;
    probe.Listen(0);
    const std::uint16_t port = probe.Port() > 60000 ? 23400 : probe.Port();
    probe.Close();
    auto s = modem.GetSettings();
    s.RxInputDevice = Support::FreeDvModemRig::KRadioRxCard;
    s.TxOutputDevice = Support::FreeDvModemRig::KRadioTxCard;
    s.TncServerMode = atsmVaraTcp;
    s.TncServerPort = port;
    modem.ApplySettings(s);
    QString status;
    if (!modem.StartModem(status) || !modem.GetTelemetry().TncServerListening) {
        std::printf("failed: %s (server: %s)\n", status.toUtf8().constData(),
                    modem.GetTelemetry().TncServerSummary.toUtf8().constData());
        return 1;
    }

    Base::Socket::TTcpSocket silent;
    silent.Connect("127.0.0.1", std::uint16_t(port + 1), Base::Socket::TMs(2000));
    std::atomic<bool> flood{true};
    std::vector<std::thread> flooders;
    for (int i = 0; i < 8; ++i)
        flooders.emplace_back([&] {
            const std::string lines = "VERSION\rBW2300\rLISTEN ON\rPUBLIC ON\r";
            while (flood.load()) {
                Base::Socket::TTcpSocket host;
                host.SetSendTimeout(Base::Socket::TMs(200));
                if (!host.Connect("127.0.0.1", port, Base::Socket::TMs(1000))) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                while (flood.load() && host.SendAll(lines.data(), lines.size())) {
                }
            }
        });

    std::vector<double> abortMs, endMs;
    std::vector<std::int16_t> block(KArqBlockSamples, 8000);
    for (int i = 0; i < bursts; ++i) {
        const bool abort = i % 2 == 0;
        bench.World->ClearPlayed();
        onAtNs = 0;
        offAtNs = 0;
        const auto limit = TBenchClock::now() + std::chrono::seconds(10);
        if (abort) {
            modem.QueueTxBurst(std::vector<std::int16_t>(KArqSampleRate, 8000));
            while (onAtNs.load() == 0 && TBenchClock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::int64_t t0 = NowNs();
            modem.AbortImmediate();
            abortMs.push_back(double(offAtNs.load() - t0) / 1e6);
            continue;
        }
        modem.QueueTxBurst(block);
        // Poll what the card has played until PTT is off; then find when the last
        // non-zero sample was consumed.
        std::vector<std::pair<std::size_t, std::int64_t>> progress;
        while (offAtNs.load() == 0 && TBenchClock::now() < limit) {
            progress.emplace_back(bench.World->Played(Support::FreeDvModemRig::KRadioTxCard).size(), NowNs());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto played = bench.World->Played(Support::FreeDvModemRig::KRadioTxCard);
        std::size_t last = 0;
        for (std::size_t k = played.size(); k-- > 0;)
            if (played[k] != 0) {
                last = k + 1;
                break;
            }
        for (const auto& [count, at] : progress)
            if (count >= last) {
                endMs.push_back(double(offAtNs.load() - at) / 1e6);
                break;
            }
    }
    flood = false;
    for (auto& t : flooders)
        t.join();
    modem.StopModem();
    std::printf("bursts %d, one silent data host, eight control flooders\n", bursts);
    Report("AbortImmediate -> PTT off:", abortMs);
    Report("last sample -> PTT off:", endMs);
    return 0;
}
