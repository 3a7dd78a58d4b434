// How much delay the audio bridge adds between the radio's receive audio and the PC
// speaker, on real sound devices: a private PulseAudio daemon with the null sinks
// "radio" and "pc". A tone burst is played into "radio"; the plain loop hears it on
// the radio sink's own monitor, the bridge path on the pc sink's monitor after the
// bridge took it from the radio monitor. Both are measured in the same run with the
// same streams, so the sinks' own delay cancels: added = bridge path - plain loop.
// Goal: added at most 100 ms, and the bridge's LatencyEstMs within 20 ms of it.
#include "Service.QuillAudioBridge.h"
#include "audio/Support.AudioMeasure.h"
#include "audio/Support.PulseAudio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Service::QuillAudioBridge;
using namespace Model::QuillAudio;
using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Support::TPrivatePulseAudio;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 480; // 10 ms

// Plays silence with a 1 kHz burst on request; records when the burst's first frame
// left the device queue (write time + what was queued before it).
struct TBurstPlayer
{
    std::unique_ptr<Platform::Audio::TAudioStream> Stream;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Fire{false};
    std::atomic<std::int64_t> FiredAtNs{0};
    std::thread Thread;

    void Run()
    {
        Thread = std::thread([this] {
            std::vector<std::int16_t> silence(kBlock, 0);
            int burstLeft = 0;
            std::int64_t pos = 0;
            while (!Stop)
            {
                if (Fire.exchange(false))
                {
                    burstLeft = kRate / 5;
                    const int queued = Stream->QueuedFrames();
                    FiredAtNs = (TClock::now().time_since_epoch() + std::chrono::microseconds(
                                                                         std::int64_t(queued) * 1000000 / kRate))
                                    .count();
                }
                std::vector<std::int16_t> block = silence;
                if (burstLeft > 0)
                {
                    block = Support::MakeTone(1000, 0.3, kRate, kBlock, 1, pos);
                    burstLeft -= kBlock;
                }
                pos += kBlock;
                if (Stream->Write(block.data(), kBlock, 2000) != TAudioIoResult::airOk)
                    return;
            }
        });
    }
    ~TBurstPlayer()
    {
        Stop = true;
        if (Thread.joinable())
            Thread.join();
    }
};

// Milliseconds from the burst leaving the player to its onset in AIn; -1 on failure.
double MeasureOnce(TBurstPlayer& APlayer, Platform::Audio::TAudioStream& AIn)
{
    std::vector<std::int16_t> block(kBlock);
    // Let the path go quiet, then fire.
    for (int i = 0; i < 60; ++i)
        if (AIn.Read(block.data(), kBlock, 2000) != TAudioIoResult::airOk)
            return -1;
    APlayer.Fire = true;
    for (int i = 0; i < 300; ++i)
    {
        if (AIn.Read(block.data(), kBlock, 2000) != TAudioIoResult::airOk)
            return -1;
        const auto now = TClock::now();
        for (int j = 0; j < kBlock; ++j)
            if (std::abs(block[std::size_t(j)]) > 3000 && APlayer.FiredAtNs.load() != 0)
            {
                // Frame j arrived (kBlock - j) frames before this read returned.
                const double arrivedNs = double(now.time_since_epoch().count()) - double(kBlock - j) * 1e9 / kRate;
                const double ms = (arrivedNs - double(APlayer.FiredAtNs.exchange(0))) / 1e6;
                for (int k = 0; k < 40; ++k) // the rest of the burst
                    AIn.Read(block.data(), kBlock, 2000);
                return ms;
            }
    }
    return -1;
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
    auto system = Platform::Audio::TAudioSystem::CreateDefault();
    const auto radioSink = system->FindDeviceIdByName(TAudioDirection::adPlayback, TPrivatePulseAudio::PlaybackPcm("radio"));
    const auto radioMon = system->FindDeviceIdByName(TAudioDirection::adCapture, TPrivatePulseAudio::MonitorPcm("radio"));
    const auto pcMon = system->FindDeviceIdByName(TAudioDirection::adCapture, TPrivatePulseAudio::MonitorPcm("pc"));
    if (!radioSink || !radioMon || !pcMon)
    {
        AState.SkipWithError("the null sinks are not listed");
        return;
    }
    QString error;
    TBurstPlayer player;
    player.Stream = system->OpenStream({*radioSink, TAudioDirection::adPlayback, kRate, 1, kBlock, 4}, error);
    if (!player.Stream)
    {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }
    player.Run();

    TQuillAudioBridgeService bridge(system.get());
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.RadioRxInDevice = TPrivatePulseAudio::MonitorPcm("radio");
    s.PcSpeakerOutDevice = TPrivatePulseAudio::PlaybackPcm("pc");
    s.ApplyPreset(TQuillAudioEqPreset::BuiltIn(qaepFlat), qaepFlat);
    s.RxDnrLevel = qadnrOff;
    bridge.ApplySettings(s);
    float estimate = 0;
    bridge.SetSynchronousCallbacks(true);
    bridge.SetOnSpectrum([&](const auto&, const auto&, const auto&, const TQuillAudioTelemetry& T) {
        estimate = T.LatencyEstMs; // read after the bridge stopped
    });
    if (!bridge.StartBridge(error))
    {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }
    auto plainIn = system->OpenStream({*radioMon, TAudioDirection::adCapture, kRate, 1, kBlock, 20}, error);
    auto bridgeIn = system->OpenStream({*pcMon, TAudioDirection::adCapture, kRate, 1, kBlock, 20}, error);
    if (!plainIn || !bridgeIn)
    {
        AState.SkipWithError(error.toStdString().c_str());
        return;
    }
    double plainSum = 0, bridgeSum = 0;
    int n = 0;
    for (auto _ : AState)
    {
        const double plain = MeasureOnce(player, *plainIn);
        // The other capture stream kept filling meanwhile: start it fresh.
        const double viaBridge = MeasureOnce(player, *bridgeIn);
        if (plain < 0 || viaBridge < 0)
        {
            AState.SkipWithError("the burst did not arrive");
            break;
        }
        AState.SetIterationTime((viaBridge - plain) / 1000);
        plainSum += plain;
        bridgeSum += viaBridge;
        ++n;
    }
    bridge.StopBridge();
    if (n > 0)
    {
        AState.counters["plain_loop_ms"] = plainSum / n;
        AState.counters["bridge_path_ms"] = bridgeSum / n;
        AState.counters["added_ms"] = (bridgeSum - plainSum) / n;
        AState.counters["latency_est_ms"] = estimate;
    }
}

} // namespace

BENCHMARK(BM_BridgeAddedLatency)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
