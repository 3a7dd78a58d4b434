// The recorder's sound-device side: the capture worker over the fake sound system,
// playback on the local speaker and on air with its gain, seek and automatic stop,
// silent pacing without a device, the start-up failures and their texts; a killed
// recording program; and real audio through a private PulseAudio daemon.
#include "Service.AudioRecorder.h"
#include "Storage.AudioRecording.h"
#include "Support.AudioMeasure.h"
#include "Support.FakeAudio.h"
#include "Support.PulseAudio.h"
#include "Support.TempDataDir.h"
#include "Support.WavFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace Service::AudioRecorder;
using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Platform::Audio::TAudioSystem;
using Storage::TAudioRecordingStorage;
using Support::TFakeAudioDevice;
using Support::TFakeAudioWorld;

namespace {

const QString kMic = QStringLiteral("Radio Codec In");
const QString kTxMic = QStringLiteral("Desk Mic");
const QString kSpeaker = QStringLiteral("Desk Speaker");
const QString kRigTx = QStringLiteral("Radio Codec Out");

// A WAV file of the samples (interleaved), 16-bit.
QString WriteWav(const QString& APath, const std::vector<std::int16_t>& ASamples, int ARate, int AChannels)
{
    TWavWriter w;
    QString error;
    // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions that
    // return void.
    EXPECT_TRUE(w.Create(APath, ARate, AChannels, error)) << error.toStdString();
    // Append wants frames, so the interleaved sample count is divided by the channels: 352800
    // stereo values are 176400 frames.
    w.Append(ASamples.data(), std::int64_t(ASamples.size()) / AChannels, error);
    w.Finish(error);
    return APath;
}

using Support::ReadWavSamples;

// Waits (pumping the main thread's events) until APred holds or ATimeoutMs passed.
template <typename P>
bool WaitFor(P APred, int ATimeoutMs = 5000)
{
    // The condition is tested before the deadline on each round, so one that already holds returns
    // true without sleeping, even with a short timeout.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!APred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The waiting thread is the main thread. Sleeping alone would leave events queued for it
        // undelivered, and a condition that depends on them would never come true.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Builds a service over four fake devices and a temporary recordings folder. The service gets
// plain pointers to the store and the audio system, so both must be made before it and outlive it;
// the fixture owns them all.
class RecorderDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FWorld = TFakeAudioWorld::Create();
        std::vector<TFakeAudioDevice> d(4);
        d[0].Name = kMic;
        d[1].Name = kTxMic;
        d[2].Name = kSpeaker;
        d[3].Name = kRigTx;
        FWorld->SetDevices(d, 0, 2);
        // Each microphone delivers its own constant value, so a recorded sample tells which device
        // it came from.
        FWorld->SetSignal(kMic, [](std::int64_t, int, int) { return std::int16_t(1000); });
        FWorld->SetSignal(kTxMic, [](std::int64_t, int, int) { return std::int16_t(400); });
        FSystem = std::make_unique<TAudioSystem>(FWorld->MakeBackend());
        FStore = std::make_unique<TAudioRecordingStorage>(QString(), Root());
        FService = std::make_unique<TAudioRecorderService>(FStore.get(), Root(), FSystem.get());
    }
    void TearDown() override
    {
        // The service goes first, while the system and store it points to still exist, and before
        // the world stops running in real time.
        FService.reset();
        FWorld->SetRealtime(false);
    }

    QString Root() const { return FData.DataDir() + QStringLiteral("/Recordings"); }

    // Changes a copy of the current configuration, so settings from earlier calls stay. The on-air
    // test relies on this when it first names the devices and later switches only the target.
    void Apply(const std::function<void(TAudioRecorderConfig&)>& AChange)
    {
        TAudioRecorderConfig c = FService->GetConfig();
        AChange(c);
        FService->ApplyConfig(c);
    }

    // Declared first and so destroyed last: the temporary folder outlives the store and the
    // service that work in it.
    Support::TTempDataDir FData;
    std::shared_ptr<TFakeAudioWorld> FWorld;
    std::unique_ptr<TAudioSystem> FSystem;
    std::unique_ptr<TAudioRecordingStorage> FStore;
    std::unique_ptr<TAudioRecorderService> FService;
};

} // namespace

TEST_F(RecorderDevices, TheCaptureWorkerRecordsBothDevicesInHundredMillisecondBlocks)
{
    EXPECT_EQ(FService->EnumerateInputDevices().front().DisplayName, QStringLiteral("System Default Input"));
    // Four fake devices and one more entry; in the input list above, the extra one is the system
    // default at the front.
    EXPECT_EQ(FService->EnumerateOutputDevices().size(), 5u);
    Apply([](TAudioRecorderConfig& c) {
        c.RxInputDeviceName = kMic;
        c.TxSourceKind = atsSeparateDevice;
        c.TxInputDeviceName = kTxMic.toUpper(); // found ignoring case
        c.ChannelMode = acmStereoSplitRxTx;
        c.PreBufferSeconds = 2;
    });
    // A pre-buffer alone keeps the worker running; no recording has been started yet.
    EXPECT_TRUE(FService->CaptureWorkerRunning());
    FWorld->SetRealtime(true);
    // A full second must be buffered before the recording starts, or the check on PreBufferUsedSec
    // below could not count on at least 1.
    ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().PreBufferReadySec >= 1.0; }));
    EXPECT_EQ(FWorld->LastOpenedRate(kMic), 16000);
    EXPECT_EQ(FWorld->LastOpenedRate(kTxMic), 16000);
    QString error;
    ASSERT_TRUE(FService->StartRecording({}, error)) << error.toStdString();
    ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().ElapsedMs >= 2500; }));
    TAudioRecordingRecord saved;
    ASSERT_TRUE(FService->StopRecording(saved));
    EXPECT_GE(saved.PreBufferUsedSec, 1);
    EXPECT_EQ(saved.DurationMs % 100, 0) << "whole 100 ms blocks";
    const std::vector<std::int16_t> s = ReadWavSamples(saved.FilePath);
    // Stereo samples are interleaved, so 2 * 16000 values are one second. The checks then look at
    // the last frame, well past the start, where the transmit side may not have delivered yet.
    ASSERT_GE(s.size(), 2u * 16000);
    // Left receive, right the separate transmit device (after its first block).
    EXPECT_EQ(s[s.size() - 2], 1000);
    EXPECT_EQ(s[s.size() - 1], 400);
    EXPECT_TRUE(FService->CaptureWorkerRunning()); // the pre-buffer is armed again

    // The bridge tap takes over from the capture worker and gives it back.
    FService->SetExternalBridgeTapActive(true);
    // Checked directly, without waiting: the worker has to be stopped, and started again, by the
    // time the call returns.
    EXPECT_FALSE(FService->CaptureWorkerRunning());
    FService->SetExternalBridgeTapActive(false);
    EXPECT_TRUE(FService->CaptureWorkerRunning());
    Apply([](TAudioRecorderConfig& c) { c.PreBufferSeconds = 0; });
    // With no pre-buffer to fill and no recording running, nothing needs the worker any more.
    EXPECT_FALSE(FService->CaptureWorkerRunning());
}

// A receive device that does not open, or opens and delivers nothing, is an error
// the recorder shows; it goes back to rest and keeps no empty recording.
TEST_F(RecorderDevices, AReceiveDeviceThatCannotOpenOrStaysSilentIsAnErrorAndKeepsNoRecording)
{
    // Both ways of failing must end in this one text, which names the recorder's input and not the
    // configured device.
    const QString kText = QStringLiteral("RX Audio Error: Unable to open Recorder RX In audio device at 16 kHz.");
    for (const bool refuse : {true, false})
    {
        SCOPED_TRACE(refuse ? "refuses to open" : "opens, delivers nothing");
        // The old service must be gone before FSystem is replaced, because it holds a plain
        // pointer to that system. The store stays the same for both rounds.
        FService.reset();
        std::vector<TFakeAudioDevice> d(1);
        d[0].Name = kMic;
        d[0].RefuseOpen = refuse;
        FWorld->SetDevices(d);
        FSystem = std::make_unique<TAudioSystem>(FWorld->MakeBackend());
        FService = std::make_unique<TAudioRecorderService>(FStore.get(), Root(), FSystem.get());
        Apply([](TAudioRecorderConfig& c) {
            c.RxInputDeviceName = kMic;
            c.PreBufferSeconds = 0;
        });
        // The world is not pumped: an opened stream never delivers a frame.
        QString error;
        // Starting succeeds even with a device that refuses to open. The failure shows up
        // afterwards in the telemetry, not in this return value or in error.
        ASSERT_TRUE(FService->StartRecording({}, error)) << error.toStdString();
        TAudioRecordingRecord draft;
        // The draft is fetched while the recording is still active, since its path is needed
        // afterwards to prove that the file has been removed.
        ASSERT_TRUE(FService->GetActiveRecordingDraft(draft));
        ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().State == arsIdle; }, 5000));
        const TAudioLiveTelemetry t = FService->GetTelemetry();
        EXPECT_EQ(t.StatusMessage, kText);
        EXPECT_FALSE(FService->CaptureWorkerRunning());
        EXPECT_FALSE(QFileInfo::exists(draft.FilePath)) << draft.FilePath.toStdString();
        EXPECT_TRUE(FStore->GetRecordings(QString()).empty());
        TAudioRecordingRecord saved;
        // The recorder has already ended the recording by itself, so there is nothing left to stop
        // or save.
        EXPECT_FALSE(FService->StopRecording(saved));
    }
}

TEST_F(RecorderDevices, PlaybackAppliesTheGainWithHalfEvenRoundingAndClipping)
{
    // The values are chosen for the edges: 1, 3, 5 and -3 land on halves at 150 %, 30000 and
    // -32768 leave the 16-bit range when amplified, and 0 must stay 0.
    const std::vector<std::int16_t> src = {1, 3, 5, -3, 30000, -32768, 100, 0};
    std::vector<std::int16_t> file;
    for (int i = 0; i < 2000; ++i)
        file.push_back(src[std::size_t(i) % src.size()]);
    const QString path = WriteWav(QDir(Root()).filePath(QStringLiteral("gain.wav")), file, 16000, 1);
    struct TCase
    {
        // At 150 %, -3 becomes -4.5 and rounds to the even -4, while 30000 becomes 45000 and is
        // clipped to 32767. A setting of 5 works as 10: -32768 gives -3276.8, rounded to -3277,
        // and 5 gives 0.5, rounded to the even 0.
        int Gain;
        std::vector<std::int16_t> Expected;
    } cases[] = {{100, src},
                 {150, {2, 4, 8, -4, 32767, -32768, 150, 0}}, // 1.5 -> 2, 4.5 -> 4, 7.5 -> 8
                 {200, {2, 6, 10, -6, 32767, -32768, 200, 0}},
                 {5, {0, 0, 0, 0, 3000, -3277, 10, 0}}}; // the gain is held at 10 %
    FWorld->SetRealtime(true);
    for (const TCase& c : cases)
    {
        Apply([&](TAudioRecorderConfig& cfg) {
            cfg.LocalOutputDeviceName = kSpeaker;
            cfg.PlaybackGainPct = c.Gain;
        });
        // Without this, the search below could find the samples of the previous gain.
        FWorld->ClearPlayed();
        QString error;
        ASSERT_TRUE(FService->StartPlayback(path, 0, error)) << error.toStdString();
        EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Playing (Local Speaker) -> gain.wav"));
        // 2000 samples at 16000 Hz last 125 ms.
        EXPECT_EQ(FService->GetTelemetry().TotalDurationMs, 125);
        ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().State == arsIdle; }));
        EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Playback complete"));
        const std::vector<std::int16_t> played = FWorld->Played(kSpeaker);
        EXPECT_EQ(FWorld->PlayedRate(kSpeaker), 16000);
        // The played stream may start with silence before the first chunk.
        const auto first = std::search(played.begin(), played.end(), c.Expected.begin(), c.Expected.end());
        // If the pattern is not found, first equals the end, the distance is 0 and this stops the
        // test before the next line reads past the samples.
        ASSERT_GE(std::distance(first, played.end()), 2000) << "gain " << c.Gain;
        // 1992 is a multiple of 8, so the last eight samples must be a whole pattern again. A
        // single sample lost or added on the way would shift it.
        EXPECT_EQ(std::vector<std::int16_t>(first + 1992, first + 2000), c.Expected) << "gain " << c.Gain;
    }
}

TEST_F(RecorderDevices, StartingPlaybackFailsWithTheTextsAndRestartsTheCaptureItStopped)
{
    QString error;
    // A blank path gets the same text as a path with no file behind it.
    EXPECT_FALSE(FService->StartPlayback(QStringLiteral("  "), 0, error));
    EXPECT_EQ(error, QStringLiteral("Recording WAV file was not found on disk."));
    EXPECT_FALSE(FService->StartPlayback(Root() + QStringLiteral("/missing.wav"), 0, error));
    EXPECT_EQ(error, QStringLiteral("Recording WAV file was not found on disk."));

    Apply([](TAudioRecorderConfig& c) {
        c.RxInputDeviceName = kMic;
        c.PreBufferSeconds = 5;
    });
    // Capture must be running before the failing start, otherwise the checks that it runs
    // afterwards would say nothing about its restart.
    ASSERT_TRUE(FService->CaptureWorkerRunning());
    QFile junk(QDir(Root()).filePath(QStringLiteral("junk.wav")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // 100 bytes without any WAV structure: the file exists and opens, so the start gets past the
    // first check and fails on the format.
    junk.write(QByteArray(100, 'j'));
    junk.close();
    EXPECT_FALSE(FService->StartPlayback(junk.fileName(), 0, error));
    EXPECT_EQ(error, QStringLiteral("Unsupported or empty WAV audio file."));
    EXPECT_TRUE(FService->CaptureWorkerRunning());
    // The state has to return to pre-buffer monitoring as well, not just the worker, so the failed
    // start leaves the recorder as it was.
    EXPECT_EQ(FService->GetTelemetry().State, arsMonitoringPreBuffer);

    const QString locked = WriteWav(QDir(Root()).filePath(QStringLiteral("locked.wav")), std::vector<std::int16_t>(800), 16000, 1);
    // The file is a valid WAV without any access rights, so opening it is what fails. Only the
    // start of the message is compared, which leaves the reason after the colon free.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    if (::geteuid() != 0) // root reads it anyway
    {
        EXPECT_FALSE(FService->StartPlayback(locked, 0, error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot open WAV file: "))) << error.toStdString();
        EXPECT_TRUE(FService->CaptureWorkerRunning());
    }
}

TEST_F(RecorderDevices, SeekOffsetsAndASecondStartStopTheFirst)
{
    FWorld->SetRealtime(true);
    const QString path =
        WriteWav(QDir(Root()).filePath(QStringLiteral("long.wav")), std::vector<std::int16_t>(16000 * 20, 500), 16000, 1);
    Apply([](TAudioRecorderConfig& c) { c.LocalOutputDeviceName = kSpeaker; });
    QString error;
    // The offset lies far beyond the 20 s of the file. That is no error: playback starts and ends
    // at once as complete.
    ASSERT_TRUE(FService->StartPlayback(path, 999999, error));
    ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().State == arsIdle; }));
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Playback complete"));

    FService->SeekPlaybackMs(5000); // not playing: telemetry only
    EXPECT_EQ(FService->GetTelemetry().ElapsedMs, 0);
    ASSERT_TRUE(FService->StartPlayback(path, 1000, error));
    // Read right after the start, so the offset must be in the telemetry before the first chunk
    // has been played.
    EXPECT_EQ(FService->GetTelemetry().ElapsedMs, 1000);
    // A negative position is held at 0, just as one past the end is held at the file's 20000 ms
    // further down.
    FService->SeekPlaybackMs(-50);
    EXPECT_EQ(FService->GetTelemetry().ElapsedMs, 0);
    FService->SeekPlaybackMs(15000);
    // Passing 15050 proves that playback goes on from the new position. Playing there from 0 would
    // take 15 s, three times what WaitFor allows, and the upper bound below catches a jump too
    // far.
    ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().ElapsedMs >= 15050; }));
    EXPECT_LT(FService->GetTelemetry().ElapsedMs, 17000);
    FService->SeekPlaybackMs(99999999);
    EXPECT_EQ(FService->GetTelemetry().ElapsedMs, 20000);
    ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().State == arsIdle; }));

    // 44100 * 2 * 4 values are 4 s of stereo, hence the 4000 ms below. The rate differs from the
    // first file so that the device shows which one is playing.
    const QString other =
        WriteWav(QDir(Root()).filePath(QStringLiteral("other.wav")), std::vector<std::int16_t>(44100 * 2 * 4, 7), 44100, 2);
    ASSERT_TRUE(FService->StartPlayback(path, 0, error));
    std::vector<QString> statuses;
    // The second start replaces the status at once, so the first playback's "Playback stopped" can
    // be seen only by collecting each update.
    FService->SetOnTelemetry([&](const TAudioLiveTelemetry& T) { statuses.push_back(T.StatusMessage); });
    ASSERT_TRUE(FService->StartPlayback(other, 0, error));
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), QStringLiteral("Playback stopped")), statuses.end());
    EXPECT_EQ(FService->GetTelemetry().TotalDurationMs, 4000);
    EXPECT_EQ(FService->GetTelemetry().ActiveFilePath, other);
    // The output has to be opened again at the second file's rate; a stream kept from the first
    // would still run at 16000.
    ASSERT_TRUE(WaitFor([&] { return FWorld->PlayedRate(kSpeaker) == 44100; }));
    FService->StopPlayback();
    EXPECT_EQ(FService->GetTelemetry().State, arsIdle);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Playback stopped"));
}

TEST_F(RecorderDevices, OnAirPlaybackRunsOnlyWhileTheRigTransmits)
{
    FWorld->SetRealtime(true);
    // The two files hold different constants, 900 here and 300 in the local one, so the samples on
    // the rig's output show which file went on air.
    const QString path =
        WriteWav(QDir(Root()).filePath(QStringLiteral("cq.wav")), std::vector<std::int16_t>(16000 * 10, 900), 16000, 1);
    const QString local =
        WriteWav(QDir(Root()).filePath(QStringLiteral("local.wav")), std::vector<std::int16_t>(16000 * 10, 300), 16000, 1);
    Apply([](TAudioRecorderConfig& c) {
        c.LocalOutputDeviceName = kSpeaker;
        c.OnAirTxOutputDeviceName = kRigTx;
    });
    QString error;
    ASSERT_TRUE(FService->StartPlayback(local, 0, error));
    // Switching the target does not disturb the playback already running; it counts for the next
    // start.
    Apply([](TAudioRecorderConfig& c) { c.PlaybackTarget = aptOnAirRigTx; });
    // Refused without TX; the local playback goes on.
    EXPECT_FALSE(FService->StartPlayback(path, 0, error));
    EXPECT_EQ(error, QStringLiteral("On-Air TX playback requires a connected transceiver actively in TX mode (PTT engaged)."));
    EXPECT_EQ(FService->GetTelemetry().StatusMessage,
              QStringLiteral("BLOCKED: Engage transceiver TX (PTT) before starting On-Air playback."));
    // The refusal changes the status text only. The state and active file still belong to the
    // local playback, so the transmit check must come before anything is stopped.
    EXPECT_EQ(FService->GetTelemetry().State, arsPlaying);
    EXPECT_EQ(FService->GetTelemetry().ActiveFilePath, local);
    FService->UpdateRigState(false, true, 14200, {}, {}, {}, {}); // transmitting but not connected
    EXPECT_FALSE(FService->StartPlayback(path, 0, error));

    FService->UpdateRigState(true, true, 14200, {}, {}, {}, {});
    ASSERT_TRUE(FService->StartPlayback(path, 0, error)) << error.toStdString();
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("ON-AIR TX PLAYBACK -> cq.wav"));
    ASSERT_TRUE(WaitFor([&] { return FService->GetTelemetry().TxPeakNorm > 0; }));
    // The level is the chunk's peak over 32767, about 0.027, with the playback gain left as
    // configured by default.
    EXPECT_FLOAT_EQ(FService->GetTelemetry().TxPeakNorm, 900.0f / 32767.0f);
    // Counts the samples instead of comparing the stream, since silence may come before the first
    // chunk. More than 1600 of them are over 100 ms of the file at 16000 Hz.
    ASSERT_TRUE(WaitFor([&] {
        const auto p = FWorld->Played(kRigTx);
        return std::count(p.begin(), p.end(), std::int16_t(900)) > 1600;
    }));
    FService->UpdateRigState(true, false, 14200, {}, {}, {}, {});
    // No waiting here: on-air playback must have ended by the time UpdateRigState returns, so
    // nothing more is sent once the rig has left transmit.
    EXPECT_EQ(FService->GetTelemetry().State, arsIdle);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage,
              QStringLiteral("On-Air playback stopped automatically (transceiver exited TX mode)."));
    EXPECT_EQ(FService->GetTelemetry().TxPeakNorm, 0.0f);
}

TEST(RecorderPlayback, WithoutADeviceItRunsSilentlyInRealTime)
{
    Support::TTempDataDir data;
    const QString root = data.DataDir() + QStringLiteral("/Recordings");
    // Neither a store nor an audio system is given, so playback has no device whose writes could
    // set its speed and must keep time by itself.
    TAudioRecorderService service(nullptr, root, nullptr);
    const QString path = WriteWav(root + QStringLiteral("/quiet.wav"), std::vector<std::int16_t>(4800, 100), 16000, 1);
    QString error;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(service.StartPlayback(path, 0, error));
    ASSERT_TRUE(WaitFor([&] { return service.GetTelemetry().State == arsIdle; }));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // 4800 samples at 16000 Hz are 300 ms. The bound leaves 20 ms for timer differences, while a
    // run without pacing would end almost at once.
    EXPECT_GE(ms, 280) << "300 ms of audio paced at real time";
    EXPECT_EQ(service.GetTelemetry().StatusMessage, QStringLiteral("Playback complete"));
    // Stopping during the pacing returns at once.
    const QString longer = WriteWav(root + QStringLiteral("/long.wav"), std::vector<std::int16_t>(160000, 100), 16000, 1);
    ASSERT_TRUE(service.StartPlayback(longer, 0, error));
    const auto t1 = std::chrono::steady_clock::now();
    service.StopPlayback();
    // The file lasts 10 s, so returning within 1 s shows that the pacing wait is interrupted and
    // not sat out.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t1).count(), 1000);
}

TEST(RecorderKill, AKilledRecordingLeavesEveryBlockAndAHeaderOfTheLastRefresh)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soxi")).isEmpty())
        GTEST_SKIP() << "soxi (sox) is not installed";
    Support::TTempDataDir data;
    const QString root = data.DataDir() + QStringLiteral("/Recordings");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Forked before any audio object exists. Only the calling thread lives on in a child, so the
    // world, the system and the service with its worker must be built on the child's side.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The fake sound system feeds the capture worker; the header clock moves 100 ms
        // per delivered block, so the refresh comes after 2.5 s of audio.
        auto world = TFakeAudioWorld::Create();
        std::vector<TFakeAudioDevice> d(1);
        d[0].Name = kMic;
        world->SetDevices(d);
        // Every sample is its frame number modulo 1000, so the parent can detect a lost, repeated
        // or misplaced block by position alone.
        world->SetSignal(kMic, [](std::int64_t AFrame, int, int) { return std::int16_t(AFrame % 1000); });
        TAudioSystem system(world->MakeBackend());
        // Atomic because this thread advances the clock while the recorder may read it from its
        // worker.
        std::atomic<std::uint64_t> tick{0};
        TAudioRecorderService rec(nullptr, root, &system, [&] { return tick.load(); });
        TAudioRecorderConfig c = rec.GetConfig();
        c.RxInputDeviceName = kMic;
        rec.ApplyConfig(c);
        QString error;
        if (!rec.StartRecording({}, error))
            _exit(2);
        // Waits up to 2.5 s (500 * 5 ms) for the worker to open the stream, since the block loop
        // counts on the first pumped frame reaching the recording.
        for (int i = 0; i < 500 && world->OpenStreamCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int block = 1; block <= 32; ++block)
        {
            world->PumpMs(100);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // The clock moves only after the block has been counted, which keeps both in step:
            // block 26 is written with the clock at 25 * 100 = 2500 ms. Moving it earlier could
            // bring the refresh at another block.
            while (rec.GetTelemetry().ElapsedMs < block * 100)
            {
                if (std::chrono::steady_clock::now() > until)
                    _exit(3);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            tick += 100;
        }
        TAudioRecordingRecord draft;
        // The recorder picks the file name itself, so the child has to send it. The message also
        // tells the parent that all 32 blocks are recorded.
        rec.GetActiveRecordingDraft(draft);
        const QByteArray path = draft.FilePath.toUtf8();
        (void)!write(ready[1], path.constData(), std::size_t(path.size()));
        close(ready[1]);
        for (;;)
            pause();
    }
    // Without this the read below would never see the end of the pipe if the child gave up early,
    // and the test would hang.
    close(ready[1]);
    QByteArray path(4096, 0);
    const ssize_t n = read(ready[0], path.data(), std::size_t(path.size()));
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Checked only after the kill and waitpid, so a failed child is cleaned up as well and its
    // exit status can be shown.
    ASSERT_GT(n, 0) << "the child did not record (status " << status << ")";
    path.resize(n);
    const QString wav = QString::fromUtf8(path);
    // Refreshed at the block that took the clock to 2500 ms (the 26th), not since.
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-s"), wav});
    ASSERT_TRUE(soxi.waitForFinished(10000));
    EXPECT_EQ(soxi.exitCode(), 0) << soxi.readAllStandardError().toStdString();
    // soxi goes by the header, which counts 26 * 1600 = 41600 samples, the refreshing block
    // included.
    EXPECT_EQ(QString::fromUtf8(soxi.readAllStandardOutput()).trimmed(), QString::number(26 * 1600));
    const std::vector<std::int16_t> s = ReadWavSamples(wav);
    // All 32 blocks, 51200 samples, must come back although the header declares 41600.
    // ReadWavSamples therefore cannot stop at the declared size.
    ASSERT_EQ(s.size(), 32u * 1600);
    for (std::size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(s[i], std::int16_t(i % 1000)) << i;
}

TEST(RecorderPulse, AToneRecordedFromTheMonitorKeepsItsFrequencyAndLevelAndPlaysBack)
{
    Support::TPrivatePulseAudio pulse;
    QString reason;
    if (!pulse.Start({QStringLiteral("radio"), QStringLiteral("speaker")}, reason))
        GTEST_SKIP() << "no private PulseAudio daemon: " << reason.toStdString();
    std::unique_ptr<TAudioSystem> system = TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    const QString radioSink = Support::TPrivatePulseAudio::PlaybackPcm("radio");
    const auto sinkId = system->FindDeviceIdByName(TAudioDirection::adPlayback, radioSink);
    ASSERT_TRUE(sinkId);
    QString error;
    // 960 frames at 48000 Hz are 20 ms, the same amount that the player thread hands over with
    // each write.
    auto player = system->OpenStream({*sinkId, TAudioDirection::adPlayback, 48000, 1, 960, 6}, error);
    ASSERT_TRUE(player) << error.toStdString();
    std::atomic<bool> stop{false};
    std::thread play([&] {
        std::int64_t pos = 0;
        while (!stop)
        {
            // pos carries the tone on from chunk to chunk, so the joins cause no jumps that would
            // add other frequencies.
            const auto tone = Support::MakeTone(1000, 0.3, 48000, 960, 1, pos);
            if (player->Write(tone.data(), 960, 2000) != TAudioIoResult::airOk)
                return;
            pos += 960;
        }
    });
    // A failed assertion returns early: the player still stops and is joined, so the
    // failure is reported and the private sound server ends with the test.
    struct TJoin
    {
        std::atomic<bool>& Stop;
        std::thread& Thread;
        // Declared after player, so it is destroyed first and the thread ends while its stream
        // still exists. Destroying a std::thread that is still joinable would end the whole
        // program; the check is needed because the normal path has already joined it.
        ~TJoin()
        {
            Stop = true;
            if (Thread.joinable())
                Thread.join();
        }
    } joinPlayer{stop, play};

    Support::TTempDataDir data;
    const QString root = data.DataDir() + QStringLiteral("/Recordings");
    TAudioRecorderService rec(nullptr, root, system.get());
    TAudioRecorderConfig c = rec.GetConfig();
    // The monitor of the sink that the player writes to, so the recorder hears exactly that tone.
    c.RxInputDeviceName = Support::TPrivatePulseAudio::MonitorPcm("radio");
    c.LocalOutputDeviceName = Support::TPrivatePulseAudio::PlaybackPcm("speaker");
    c.SampleRateHz = 48000;
    rec.ApplyConfig(c);
    ASSERT_TRUE(rec.StartRecording({}, error)) << error.toStdString();
    ASSERT_TRUE(WaitFor([&] { return rec.GetTelemetry().ElapsedMs >= 2000; }, 10000)) << rec.GetTelemetry().StatusMessage.toStdString();
    TAudioRecordingRecord saved;
    ASSERT_TRUE(rec.StopRecording(saved));
    stop = true;
    // The thread must be joined before player is reset, because it writes through that pointer
    // until it sees stop.
    play.join();
    player.reset();
    const std::vector<std::int16_t> s = ReadWavSamples(saved.FilePath);
    ASSERT_GE(s.size(), 48000u);
    // Only the last 24000 samples, half a second, are measured, so silence or settling at the
    // start of the recording does not lower the level.
    const std::vector<std::int16_t> tail(s.end() - 24000, s.end());
    EXPECT_NEAR(Support::ToneAmplitude(tail, 1000, 48000), 0.3, 0.03);
    // A frequency that was not played must be nearly absent; noise or distortion could pass the
    // check at 1000 Hz alone.
    EXPECT_LT(Support::ToneAmplitude(tail, 1500, 48000), 0.01);

    // Played back into the speaker sink, it comes out of its monitor.
    const auto monId = system->FindDeviceIdByName(TAudioDirection::adCapture, Support::TPrivatePulseAudio::MonitorPcm("speaker"));
    ASSERT_TRUE(monId);
    // Opened before the playback starts, so that the listener does not miss its beginning. 4800
    // frames are 100 ms.
    auto listen = system->OpenStream({*monId, TAudioDirection::adCapture, 48000, 1, 4800, 20}, error);
    ASSERT_TRUE(listen) << error.toStdString();
    ASSERT_TRUE(rec.StartPlayback(saved.FilePath, 0, error)) << error.toStdString();
    std::vector<std::int16_t> heard(4800);
    double best = 0;
    // The first blocks may hold silence or only part of the tone, so the loudest of up to 15 (1.5
    // s) counts. The loop stops at 0.25, the lowest level the final check of 0.3 with a tolerance
    // of 0.05 accepts.
    for (int i = 0; i < 15 && best < 0.25; ++i)
    {
        if (listen->Read(heard.data(), 4800, 3000) != TAudioIoResult::airOk)
            break;
        best = std::max(best, Support::ToneAmplitude(heard, 1000, 48000));
    }
    rec.StopPlayback();
    EXPECT_NEAR(best, 0.3, 0.05);
}
