// How much delay the audio bridge adds between the radio's receive audio and the PC
// speaker, on real sound devices: a private PulseAudio daemon with the null sinks
// "radio" and "pc", and the daemon's own clients as the reference. pacat plays
// silence with a 1 kHz burst now and then into "radio"; one parec records the radio
// sink's monitor (the plain pacat -> parec loop), another the pc sink's monitor, which
// the bridge feeds from the radio monitor. Both hear the same burst in the same run,
// so added = bridge path - plain loop holds only what the bridge puts in between: its
// capture stream, FIFO, playback queue and playback stream.
// Goal: added at most 100 ms, and the bridge's LatencyEstMs within 20 ms of it.
#include "Service.QuillAudioBridge.h"
#include "audio/Support.AudioMeasure.h"
#include "audio/Support.PulseAudio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Service::QuillAudioBridge;
using namespace Model::QuillAudio;
using Support::TPrivatePulseAudio;
using Support::TPulseClientProcess;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480; // 10 ms
constexpr int kBurstBlocks = 20;
constexpr int kThreshold = 3000;

double NowMs()
{
    return std::chrono::duration<double, std::milli>(TClock::now().time_since_epoch()).count();
}

QStringList ClientArgs(const char* ADevice)
{
    return {QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
            QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10"),
            QStringLiteral("--device=") + QString::fromLatin1(ADevice)};
}

// Feeds pacat in real time: 10 ms blocks on the clock, so its pipe and stream stay
// nearly empty; a burst on request, with the time its first frame went to the pipe.
struct TBurstFeeder
{
    int Fd = -1;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Fire{false};
    std::atomic<double> FiredAtMs{0};
    std::atomic<bool> Failed{false};
    std::thread Thread;

    void Run()
    {
        Thread = std::thread([this] {
            const std::vector<std::int16_t> silence(kBlock, 0);
            std::int64_t pos = 0;
            int burstLeft = 0;
            auto next = TClock::now();
            while (!Stop)
            {
                next += std::chrono::milliseconds(10);
                // pacat reads its pipe only as fast as it plays: what the pipe still
                // holds (from its start, or a late round) would stay in the plain
                // loop's delay, so a block of silence is left out instead.
                int queued = 0;
                if (burstLeft == 0 && ::ioctl(Fd, FIONREAD, &queued) == 0 && queued > kBlock * 2)
                {
                    std::this_thread::sleep_until(next);
                    continue;
                }
                std::vector<std::int16_t> block = silence;
                if (burstLeft == 0 && Fire.exchange(false))
                {
                    burstLeft = kBurstBlocks;
                    FiredAtMs = NowMs();
                }
                if (burstLeft > 0)
                {
                    block = Support::MakeTone(1000, 0.3, kRate, kBlock, 1, pos);
                    --burstLeft;
                }
                pos += kBlock;
                const auto* p = reinterpret_cast<const char*>(block.data());
                std::size_t left = block.size() * sizeof(std::int16_t);
                while (left > 0)
                {
                    const ssize_t n = ::write(Fd, p, left);
                    if (n <= 0)
                    {
                        Failed = true;
                        return;
                    }
                    p += n;
                    left -= std::size_t(n);
                }
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~TBurstFeeder()
    {
        Stop = true;
        if (Thread.joinable())
            Thread.join();
    }
};

// Reads parec's output all the time (so nothing piles up in its pipe); when armed,
// notes when the first loud frame arrived: the read's time less the frames after it.
struct TOnsetListener
{
    int Fd = -1;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Armed{false};
    std::atomic<double> OnsetMs{0};
    std::thread Thread;

    void Run()
    {
        Thread = std::thread([this] {
            std::vector<std::int16_t> buf(4800);
            std::size_t carry = 0; // a byte of a frame split by the pipe
            char* bytes = reinterpret_cast<char*>(buf.data());
            while (!Stop)
            {
                pollfd p{Fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::read(Fd, bytes + carry, buf.size() * 2 - carry);
                if (n <= 0)
                    return;
                const double now = NowMs();
                const std::size_t total = carry + std::size_t(n);
                const std::size_t frames = total / 2;
                if (Armed)
                    for (std::size_t j = 0; j < frames; ++j)
                        if (std::abs(int(buf[j])) > kThreshold)
                        {
                            OnsetMs = now - double(frames - j) * 1000.0 / kRate;
                            Armed = false;
                            break;
                        }
                carry = total % 2;
                if (carry)
                    bytes[0] = bytes[total - 1];
            }
        });
    }
    ~TOnsetListener()
    {
        Stop = true;
        if (Thread.joinable())
            Thread.join();
    }
};

bool WaitFor(const std::function<bool()>& ADone, int AMs)
{
    const auto until = TClock::now() + std::chrono::milliseconds(AMs);
    while (TClock::now() < until)
    {
        if (ADone())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ADone();
}

void BM_BridgeAddedLatency(benchmark::State& AState)
{
    TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("radio"), QStringLiteral("pc")}, reason))
    {
        AState.SkipWithError(("no private PulseAudio daemon: " + reason.toStdString()).c_str());
        return;
    }
    QString error;
    const std::unique_ptr<TPulseClientProcess> pacat =
        pulse.StartClient(QStringLiteral("pacat"), QStringList{QStringLiteral("--playback")} + ClientArgs("radio"), error);
    const std::unique_ptr<TPulseClientProcess> plainRec =
        pacat ? pulse.StartClient(QStringLiteral("parec"), ClientArgs("radio.monitor"), error) : nullptr;
    const std::unique_ptr<TPulseClientProcess> bridgeRec =
        plainRec ? pulse.StartClient(QStringLiteral("parec"), ClientArgs("pc.monitor"), error) : nullptr;
    if (!bridgeRec)
    {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }

    auto system = Platform::Audio::TAudioSystem::CreateDefault();
    TQuillAudioBridgeService bridge(system.get());
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.RadioRxInDevice = TPrivatePulseAudio::MonitorPcm("radio");
    s.PcSpeakerOutDevice = TPrivatePulseAudio::PlaybackPcm("pc");
    s.ApplyPreset(TQuillAudioEqPreset::BuiltIn(qaepFlat), qaepFlat);
    s.RxDnrLevel = qadnrOff;
    bridge.ApplySettings(s);
    std::mutex estimateLock;
    float estimate = 0;
    bridge.SetSynchronousCallbacks(true);
    bridge.SetOnSpectrum([&](const auto&, const auto&, const auto&, const TQuillAudioTelemetry& T) {
        std::lock_guard lock(estimateLock);
        estimate = T.LatencyEstMs;
    });
    if (!bridge.StartBridge(error))
    {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }

    TBurstFeeder feeder;
    feeder.Fd = pacat->InFd();
    feeder.Run();
    TOnsetListener plain, viaBridge;
    plain.Fd = plainRec->OutFd();
    viaBridge.Fd = bridgeRec->OutFd();
    plain.Run();
    viaBridge.Run();
    // Every stream running and the bridge settled before the first burst.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    double plainSum = 0, bridgeSum = 0, estimateSum = 0, worstEstimateError = 0;
    int n = 0;
    for (auto _ : AState)
    {
        plain.Armed = viaBridge.Armed = true;
        feeder.Fire = true;
        const bool arrived = WaitFor([&] { return !plain.Armed && !viaBridge.Armed; }, 3000);
        if (!arrived || feeder.Failed)
        {
            AState.SkipWithError("the burst did not arrive");
            break;
        }
        float est = 0;
        {
            std::lock_guard lock(estimateLock);
            est = estimate;
        }
        const double plainMs = plain.OnsetMs - feeder.FiredAtMs;
        const double bridgeMs = viaBridge.OnsetMs - feeder.FiredAtMs;
        const double added = bridgeMs - plainMs;
        AState.SetIterationTime(added / 1000);
        plainSum += plainMs;
        bridgeSum += bridgeMs;
        estimateSum += est;
        worstEstimateError = std::max(worstEstimateError, std::abs(double(est) - added));
        ++n;
        // The rest of the burst passes and the path goes quiet again.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    feeder.Stop = true;
    bridge.StopBridge();
    if (n > 0)
    {
        AState.counters["plain_loop_ms"] = plainSum / n;
        AState.counters["bridge_path_ms"] = bridgeSum / n;
        AState.counters["added_ms"] = (bridgeSum - plainSum) / n;
        AState.counters["latency_est_ms"] = estimateSum / n;
        AState.counters["worst_est_error_ms"] = worstEstimateError;
    }
}

} // namespace

BENCHMARK(BM_BridgeAddedLatency)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
