// The audio bridge on real sound devices: a private PulseAudio daemon with the null
// sinks "radio" and "pc". A 1.2 kHz tone played into "radio" is taken from its
// monitor by the bridge and comes out of "pc", and the 1.2 kHz band's fader changes
// its level by the band gain less the EQ's headroom.
#include "Service.QuillAudioBridge.h"
#include "Support.AudioMeasure.h"
#include "Support.PulseAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace Service::QuillAudioBridge;
using namespace Model::QuillAudio;
using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Support::TPrivatePulseAudio;

namespace {

// Level of the 1.2 kHz tone over one second read from the capture stream.
double ReadToneAmplitude(Platform::Audio::TAudioStream& AIn)
{
    std::vector<std::int16_t> got(48000);
    // Drop what was queued before the call (audio from before a settings change).
    std::vector<std::int16_t> skip(4800);
    for (int i = 0; i < 5; ++i)
        if (AIn.Read(skip.data(), 4800, 3000) != TAudioIoResult::airOk)
            return -1;
    if (AIn.Read(got.data(), 48000, 5000) != TAudioIoResult::airOk)
        return -1;
    // The level of each tenth of a second, and their median: a block the bridge's
    // FIFO dropped or repeated to hold its fill breaks the tone's phase, which would
    // cancel part of a one-second measurement but leaves all other tenths whole.
    std::vector<double> levels;
    for (std::size_t at = 0; at + 4800 <= got.size(); at += 4800)
        levels.push_back(Support::ToneAmplitude(
            {got.begin() + std::ptrdiff_t(at), got.begin() + std::ptrdiff_t(at + 4800)}, 1200, 48000));
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    return levels[levels.size() / 2];
}

} // namespace

TEST(BridgePulse, AToneThroughTheBridgeFollowsTheBandFader)
{
    TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("radio"), QStringLiteral("pc")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    std::unique_ptr<Platform::Audio::TAudioSystem> system = Platform::Audio::TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    const auto radioSink = system->FindDeviceIdByName(TAudioDirection::adPlayback, TPrivatePulseAudio::PlaybackPcm("radio"));
    const auto pcMonitor = system->FindDeviceIdByName(TAudioDirection::adCapture, TPrivatePulseAudio::MonitorPcm("pc"));
    ASSERT_TRUE(radioSink && pcMonitor);

    QString error;
    auto player = system->OpenStream({*radioSink, TAudioDirection::adPlayback, 48000, 1, 960, 6}, error);
    ASSERT_TRUE(player) << error.toStdString();
    std::atomic<bool> stop{false};
    std::thread play([&] {
        std::int64_t pos = 0;
        while (!stop)
        {
            const auto tone = Support::MakeTone(1200, 0.25, 48000, 960, 1, pos);
            if (player->Write(tone.data(), 960, 2000) != TAudioIoResult::airOk)
                return;
            pos += 960;
        }
    });

    TQuillAudioBridgeService bridge(system.get());
    TQuillAudioSettings s = TQuillAudioSettings::CreateDefault();
    s.RadioRxInDevice = TPrivatePulseAudio::MonitorPcm("radio");
    s.PcSpeakerOutDevice = TPrivatePulseAudio::PlaybackPcm("pc");
    s.ApplyPreset(TQuillAudioEqPreset::BuiltIn(qaepFlat), qaepFlat);
    s.RxAnfEnabled = false;
    s.RxDnrLevel = qadnrOff;
    bridge.ApplySettings(s);
    ASSERT_TRUE(bridge.StartBridge(error)) << error.toStdString();

    auto listen = system->OpenStream({*pcMonitor, TAudioDirection::adCapture, 48000, 1, 4800, 20}, error);
    ASSERT_TRUE(listen) << error.toStdString();
    const double flat = ReadToneAmplitude(*listen);
    EXPECT_GT(flat, 0.25 / 2) << bridge.GetTelemetry().StatusText.toStdString();

    s.RxEqBandsDb[4] = 6; // the 1.2 kHz band
    bridge.ApplySettings(s);
    const double boosted = ReadToneAmplitude(*listen);
    stop = true;
    play.join();
    bridge.StopBridge();
    ASSERT_GT(flat, 0);
    EXPECT_NEAR(Support::ToDb(boosted / flat), 6 - 1.225, 0.5);
}
