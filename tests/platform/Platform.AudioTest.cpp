// The audio layer over the fake sound system (lists, ids, rate conversion, waits,
// failures) and over real audio through a private PulseAudio daemon.
#include "Platform.Audio.h"
#include "Platform.Audio.PortAudio.h"
#include "Support.AudioMeasure.h"
#include "Support.FakeAudio.h"
#include "Support.PulseAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <atomic>
#include <thread>

using namespace Platform::Audio;
using Support::TFakeAudioWorld;

namespace {

class AudioFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FWorld = TFakeAudioWorld::Create();
        FWorld->SetDevices(TFakeAudioWorld::StandardDevices(), 0, 2);
        FSystem = std::make_unique<TAudioSystem>(FWorld->MakeBackend());
    }

    std::unique_ptr<TAudioStream> Open(std::int32_t AId, TAudioDirection ADir, int ARate, int AChannels = 1)
    {
        QString error;
        auto s = FSystem->OpenStream({AId, ADir, ARate, AChannels, 320, 6}, error);
        EXPECT_TRUE(s) << error.toStdString();
        return s;
    }

    std::shared_ptr<TFakeAudioWorld> FWorld;
    std::unique_ptr<TAudioSystem> FSystem;
};

const QString kUsbName = QStringLiteral("USB Audio CODEC: Line In and Speaker Out (hw:2,0)");

} // namespace

TEST_F(AudioFake, ListsKeepTheSystemOrderFullNamesAndIdsWithoutBlankOrUnreadableDevices)
{
    const std::vector<TAudioDeviceItem> inputs = FSystem->EnumerateDevices(TAudioDirection::adCapture);
    const std::vector<TAudioDeviceItem> expectedIn{{0, QStringLiteral("Fake Mic")},
                                                   {1, kUsbName},
                                                   {2, QStringLiteral("Only 48k Card")},
                                                   {3, QStringLiteral("Busy Card")},
                                                   {4, QStringLiteral("Vanishing Headset")}};
    EXPECT_EQ(inputs, expectedIn);
    EXPECT_GT(kUsbName.size(), 31);

    // The microphone has no outputs: the playback list starts at id 1, not renumbered.
    const std::vector<TAudioDeviceItem> outputs = FSystem->EnumerateDevices(TAudioDirection::adPlayback);
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs.front(), (TAudioDeviceItem{1, kUsbName}));

    struct TCase
    {
        const char* Name;
        std::optional<std::int32_t> Id;
    } cases[] = {{"fake mic", 0},
                 {"  usb audio codec: line in and speaker out (hw:2,0) ", 1},
                 {"USB Audio CODEC", std::nullopt}, // whole names only
                 {"", std::nullopt},
                 {"Unreadable", std::nullopt},
                 {"default", std::nullopt}};
    for (const TCase& c : cases)
        EXPECT_EQ(FSystem->FindDeviceIdByName(TAudioDirection::adCapture, QString::fromUtf8(c.Name)), c.Id) << c.Name;
}

TEST_F(AudioFake, DefaultIdOpensTheSystemDefaultAndSimulatorIdsNeverReachIt)
{
    // Default input is index 0 and default output index 2 in this table.
    auto in = Open(-1, TAudioDirection::adCapture, 16000);
    auto out = Open(-1, TAudioDirection::adPlayback, 48000);
    EXPECT_EQ(FWorld->LastOpenedRate(QStringLiteral("Fake Mic")), 16000);
    EXPECT_EQ(FWorld->LastOpenedRate(QStringLiteral("Only 48k Card")), 48000);
    EXPECT_EQ(FWorld->OpenStreamCount(), 2);

    for (const std::int32_t id : {-2, -99})
    {
        QString error;
        EXPECT_FALSE(FSystem->OpenStream({id, TAudioDirection::adCapture, 16000, 1, 320, 6}, error));
        EXPECT_TRUE(error.contains(QStringLiteral("simulator"))) << error.toStdString();
    }
    EXPECT_EQ(FWorld->OpenStreamCount(), 2);
}

TEST_F(AudioFake, OpenFailuresSayWhichDeviceAndWhy)
{
    QString error;
    EXPECT_FALSE(FSystem->OpenStream({3, TAudioDirection::adCapture, 16000, 1, 320, 6}, error));
    EXPECT_TRUE(error.contains(QStringLiteral("Busy Card"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Device unavailable"))) << error.toStdString();

    error.clear();
    EXPECT_FALSE(FSystem->OpenStream({0, TAudioDirection::adPlayback, 16000, 1, 320, 6}, error)); // a microphone
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(FSystem->OpenStream({42, TAudioDirection::adCapture, 16000, 1, 320, 6}, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FSystem->OpenStreamCount(), 0);
}

TEST_F(AudioFake, A48kHzDeviceServesA16kHzCallerWithTheToneKeptAndAliasesRemoved)
{
    struct TCase
    {
        double Hz;
        double MeasureHz; // where the tone lands at 16 kHz
        double MinDb, MaxDb;
    } cases[] = {{1000, 1000, -0.1, 0.1}, {10000, 6000, -400, -60}};
    for (const TCase& c : cases)
    {
        const double amplitude = 0.5;
        FWorld->SetSignal(QStringLiteral("Only 48k Card"), [&](std::int64_t AFrame, int, int ARate) {
            return std::int16_t(std::lrint(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * c.Hz * double(AFrame) / ARate)));
        });
        auto in = Open(2, TAudioDirection::adCapture, 16000);
        ASSERT_TRUE(in);
        EXPECT_TRUE(in->IsConverting());
        EXPECT_EQ(in->DeviceSampleRate(), 48000);

        std::vector<std::int16_t> got;
        std::vector<std::int16_t> block(320);
        FWorld->PumpFrames(4800); // a lead covers the converter's delay
        for (int i = 0; i < 100; ++i) // 2 s
        {
            FWorld->PumpFrames(960);
            ASSERT_EQ(in->Read(block.data(), 320, 0), TAudioIoResult::airOk) << i;
            got.insert(got.end(), block.begin(), block.end());
        }
        const std::vector<std::int16_t> tail(got.begin() + 16000, got.end()); // past the converter's start
        const double db = Support::ToDb(Support::ToneAmplitude(tail, c.MeasureHz, 16000) / amplitude);
        EXPECT_GE(db, c.MinDb) << c.Hz;
        EXPECT_LE(db, c.MaxDb) << c.Hz;
    }
}

TEST_F(AudioFake, PlaybackAt16kHzReachesA48kHzDeviceAtItsFrequencyAndLevel)
{
    auto out = Open(2, TAudioDirection::adPlayback, 16000, 2);
    ASSERT_TRUE(out);
    // Left 700 Hz, right 1500 Hz: the channels stay apart through the conversion.
    std::vector<std::int16_t> tone(16000 * 2);
    const auto left = Support::MakeTone(700, 0.4, 16000, 16000);
    const auto right = Support::MakeTone(1500, 0.2, 16000, 16000);
    for (std::size_t i = 0; i < 16000; ++i)
    {
        tone[2 * i] = left[i];
        tone[2 * i + 1] = right[i];
    }
    // Five blocks of lead, then one block out per block in: the device never runs dry.
    for (int pos = 0; pos < 16000; pos += 320)
    {
        int written = 0;
        ASSERT_EQ(out->Write(tone.data() + 2 * pos, 320, 0, &written), TAudioIoResult::airOk);
        EXPECT_EQ(written, 320);
        if (pos >= 5 * 320)
            FWorld->PumpFrames(960);
    }
    EXPECT_EQ(out->UnderrunFrames(), 0u);
    const std::vector<std::int16_t> played = FWorld->Played(QStringLiteral("Only 48k Card"));
    ASSERT_GT(played.size(), 2u * 40000u);
    const std::vector<std::int16_t> mid(played.begin() + 2 * 4800, played.begin() + 2 * 40000);
    EXPECT_NEAR(Support::ToDb(Support::ToneAmplitude(mid, 700, 48000, 2, 0) / 0.4), 0, 0.1);
    EXPECT_NEAR(Support::ToDb(Support::ToneAmplitude(mid, 1500, 48000, 2, 1) / 0.2), 0, 0.1);
    EXPECT_LT(Support::ToneAmplitude(mid, 1500, 48000, 2, 0), 1e-3);
}

TEST_F(AudioFake, ATimedOutReadLosesNothing)
{
    FWorld->SetSignal(QStringLiteral("Fake Mic"), [](std::int64_t AFrame, int, int) { return std::int16_t(AFrame % 30000); });
    auto in = Open(0, TAudioDirection::adCapture, 16000);
    ASSERT_TRUE(in);
    EXPECT_FALSE(in->IsConverting());
    std::vector<std::int16_t> block(160);
    FWorld->PumpFrames(100);
    EXPECT_EQ(in->Read(block.data(), 160, 0), TAudioIoResult::airTimeout);
    FWorld->PumpFrames(100);
    ASSERT_EQ(in->Read(block.data(), 160, 0), TAudioIoResult::airOk);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ(block[std::size_t(i)], i);
}

TEST_F(AudioFake, BufferedFramesCountsWhatWasCapturedAndNotReadAtTheCallersRate)
{
    struct TCase
    {
        std::int32_t Id;
        std::int64_t DeviceFrames; // pumped at the device's rate
        int Expected, Tolerance;   // the converter's rounding
    } cases[] = {{0, 1000, 840, 0}, {2, 3000, 840, 2}};
    for (const TCase& c : cases)
    {
        auto in = Open(c.Id, TAudioDirection::adCapture, 16000);
        ASSERT_TRUE(in);
        std::vector<std::int16_t> block(160);
        FWorld->PumpFrames(c.DeviceFrames);
        EXPECT_EQ(in->BufferedFrames(), 1000) << c.Id; // all still in the ring
        ASSERT_EQ(in->Read(block.data(), 160, 0), TAudioIoResult::airOk);
        EXPECT_NEAR(in->BufferedFrames(), c.Expected, c.Tolerance) << c.Id;
        // The fake gives no times and no latency of its own: the unread frames are the delay.
        EXPECT_NEAR(in->DelayNowMs(), in->BufferedFrames() * 1000.0 / 16000, 0.1) << c.Id;
    }
}

TEST(AudioDeviceEdge, CallbackTimesPlaceTheDeviceSideOnTheSteadyClock)
{
    struct TCase
    {
        TAudioDirection Direction;
        double Delay, Expected; // seconds: the host's figure, the edge less now
    } cases[] = {
        // Playback: the buffer's last frame is heard after the queue ahead of it and itself.
        {TAudioDirection::adPlayback, 0.030, 0.030 + 0.020},
        {TAudioDirection::adPlayback, -0.002, 0.020},
        // Capture: the newest frame came in the delay ago, never in the future...
        {TAudioDirection::adCapture, 0.004, -0.004},
        {TAudioDirection::adCapture, -0.002, 0},
        // ... and never longer ago than the device's buffer holds: 380 ms reported at
        // the start of a stream with a 40 ms buffer is not believed.
        {TAudioDirection::adCapture, 0.380, -0.060},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(DeviceEdgeSeconds(c.Direction, 1000, c.Delay, 0.020, 0.060) - 1000, c.Expected, 1e-9)
            << c.Delay;
}

TEST_F(AudioFake, AVanishingDeviceEndsTheWaitWithAnErrorAndLeavesTheList)
{
    auto in = Open(4, TAudioDirection::adCapture, 48000);
    ASSERT_TRUE(in);
    QString error;
    EXPECT_FALSE(FSystem->Rescan(error)); // refused while a stream is open
    EXPECT_FALSE(error.isEmpty());

    // Up to the moment the device vanishes the stream delivers.
    std::vector<std::int16_t> block(960);
    for (int i = 0; i < 50; ++i) // the device's last 48000 frames
    {
        FWorld->PumpFrames(960);
        ASSERT_EQ(in->Read(block.data(), 960, 0), TAudioIoResult::airOk) << i;
    }
    // A reader that waits far longer than the test runs: only the failure can end its wait.
    TAudioIoResult last = TAudioIoResult::airOk;
    std::thread reader([&] {
        std::vector<std::int16_t> b(960);
        last = in->Read(b.data(), 960, 120000);
    });
    FWorld->PumpFrames(960);
    reader.join();
    EXPECT_EQ(last, TAudioIoResult::airError);
    EXPECT_TRUE(in->HasFailed());
    EXPECT_TRUE(in->ErrorText().contains(QStringLiteral("Vanishing Headset"))) << in->ErrorText().toStdString();
    EXPECT_EQ(in->Read(block.data(), 960, 120000), TAudioIoResult::airError);

    in.reset();
    EXPECT_EQ(FSystem->OpenStreamCount(), 0);
    const int inits = FWorld->InitializeCount();
    const auto list = FSystem->EnumerateDevices(TAudioDirection::adCapture);
    EXPECT_GT(FWorld->InitializeCount(), inits);
    for (const TAudioDeviceItem& item : list)
        EXPECT_NE(item.DisplayName, QStringLiteral("Vanishing Headset"));
}

TEST_F(AudioFake, ListsAreNotReReadWhileAStreamIsOpen)
{
    auto in = Open(0, TAudioDirection::adCapture, 16000);
    const int inits = FWorld->InitializeCount();
    EXPECT_EQ(FSystem->EnumerateDevices(TAudioDirection::adCapture).size(), 5u);
    EXPECT_EQ(FWorld->InitializeCount(), inits);
}

TEST_F(AudioFake, PlaybackRunsSilentWhenTheCallerFallsBehindAndWritesWaitForRoom)
{
    auto out = Open(1, TAudioDirection::adPlayback, 16000);
    ASSERT_TRUE(out);
    FWorld->PumpFrames(480);
    EXPECT_EQ(out->UnderrunFrames(), 480u);
    const auto tone = Support::MakeTone(1000, 0.5, 16000, 8192);
    int written = 0;
    // The ring holds 4096 frames: a long write times out with the rest dropped.
    EXPECT_EQ(out->Write(tone.data(), 8192, 0, &written), TAudioIoResult::airTimeout);
    EXPECT_EQ(written, 4096);
    EXPECT_EQ(out->QueuedFrames(), 4096);
}

// ------------------------------------------------------------------ real audio

TEST(AudioPulse, AToneThroughANullSinkComesBackFromItsMonitorAtItsFrequencyAndLevel)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("radio")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();

    std::unique_ptr<TAudioSystem> system = TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    const auto sinkId = system->FindDeviceIdByName(TAudioDirection::adPlayback, Support::TPrivatePulseAudio::PlaybackPcm("radio"));
    const auto monId = system->FindDeviceIdByName(TAudioDirection::adCapture, Support::TPrivatePulseAudio::MonitorPcm("radio"));
    ASSERT_TRUE(sinkId && monId);

    QString error;
    auto in = system->OpenStream({*monId, TAudioDirection::adCapture, 16000, 1, 1600, 6}, error);
    ASSERT_TRUE(in) << error.toStdString();
    auto out = system->OpenStream({*sinkId, TAudioDirection::adPlayback, 16000, 1, 800, 6}, error);
    ASSERT_TRUE(out) << error.toStdString();

    std::atomic<bool> stop{false};
    TAudioIoResult writeResult = TAudioIoResult::airOk;
    std::thread player([&] {
        std::int64_t pos = 0;
        while (!stop)
        {
            const auto tone = Support::MakeTone(1000, 0.25, 16000, 800, 1, pos);
            writeResult = out->Write(tone.data(), 800, 2000);
            if (writeResult != TAudioIoResult::airOk)
                return;
            pos += 800;
        }
    });
    std::vector<std::int16_t> got;
    std::vector<std::int16_t> block(1600);
    for (int i = 0; i < 30; ++i) // 3 s
    {
        const TAudioIoResult r = in->Read(block.data(), 1600, 3000);
        if (r != TAudioIoResult::airOk)
        {
            ADD_FAILURE() << "read failed: " << in->ErrorText().toStdString();
            break;
        }
        got.insert(got.end(), block.begin(), block.end());
    }
    // PulseAudio's buffers stand between the ring and the sink, and the stream says how long.
    const double outQueuedMs = out->QueuedFrames() * 1000.0 / 16000;
    const double outLatencyMs = out->DelayNowMs();
    stop = true;
    player.join();
    EXPECT_EQ(writeResult, TAudioIoResult::airOk) << out->ErrorText().toStdString();
    EXPECT_GT(outLatencyMs, outQueuedMs);
    EXPECT_LT(outLatencyMs, 1000);
    ASSERT_EQ(got.size(), 48000u);
    // The last second in tenths, the median of each figure: a stall of this busy
    // machine's threads leaves a gap that spoils only the tenths it falls in.
    const std::vector<std::int16_t> tail(got.end() - 16000, got.end());
    EXPECT_NEAR(Support::ToDb(Support::ToneAmplitudeQuantile(tail, 1000, 16000, 1600, 0.5) / 0.25), 0, 0.5);
    // Its frequency: the tone stands far above its neighbours 100 Hz away.
    EXPECT_LT(Support::ToneAmplitudeQuantile(tail, 900, 16000, 1600, 0.5), 0.25 / 100);
    EXPECT_LT(Support::ToneAmplitudeQuantile(tail, 1100, 16000, 1600, 0.5), 0.25 / 100);
}
