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

// Level of the 1.2 kHz tone over two seconds read from the capture stream.
double ReadToneAmplitude(Platform::Audio::TAudioStream& AIn)
{
    std::vector<std::int16_t> got(2 * 48000);
    // Drop what was queued before the call (audio from before a settings change).
    std::vector<std::int16_t> skip(4800);
    for (int i = 0; i < 5; ++i)
        if (AIn.Read(skip.data(), 4800, 3000) != TAudioIoResult::airOk)
            return -1;
    if (AIn.Read(got.data(), int(got.size()), 5000) != TAudioIoResult::airOk)
        return -1;
    // The upper quartile of the levels of the tenths of a second: a block the bridge's
    // FIFO dropped or repeated breaks the tone's phase, and a stall on a busy machine
    // leaves a gap; either only lowers the tenths it falls in, and the tenths that play
    // whole read the tone's level.
    return Support::ToneAmplitudeQuantile(got, 1200, 48000, 4800, 0.75);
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
    // A second to settle: the streams' first bursts and the FIFO's first trims.
    std::vector<std::int16_t> settle(48000);
    ASSERT_EQ(listen->Read(settle.data(), 48000, 5000), TAudioIoResult::airOk);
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
