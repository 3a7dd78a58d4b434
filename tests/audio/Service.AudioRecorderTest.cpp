// The recorder service without sound devices: blocks handed to its ingests, a fixed
// UTC time and tick clock, a real recordings store and the WAV files read back. The
// state table, the pre-buffer, file names, segments, source mixing, the bridge tap,
// live peaks, telemetry to the main thread, and what a full disk or a killed
// program leaves behind (child processes, checked with soxi and sqlite3).
#include "Service.AudioRecorder.h"
#include "Storage.AudioRecording.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Support.WavFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Service::AudioRecorder;
using Storage::TAudioRecordingStorage;

namespace {

using Support::HaveTool;
using Support::RunTool;
using Support::ReadWavSamples;

// Each test drives the service from outside: audio arrives only through the ingest calls and time
// moves only when a test changes FTick or FNow. File names are built from FNow, so a test that
// saves several recordings moves it on between starts unless it wants a name clash.
class Recorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store must exist before the service, which is handed its raw pointer.
        FStore = std::make_unique<TAudioRecordingStorage>(QString(), Root());
        FNow = QDateTime(QDate(2024, 5, 12), QTime(14, 30, 5), Qt::UTC);
        MakeService();
    }

    void MakeService()
    {
        // Both clocks capture this and read the members when called, so a later change to FTick or
        // FNow reaches the running service without building it again.
        FService = std::make_unique<TAudioRecorderService>(
            FStore.get(), Root(), nullptr, [this] { return FTick; }, [this] { return FNow; });
    }

    QString Root() const { return FData.DataDir() + QStringLiteral("/Recordings"); }

    // Starts from the current configuration and overwrites four fields. An argument left out is
    // reset to its default, not kept: Configure(5) after a stereo setup also returns to mono mix,
    // 16 kHz and the same source as receive.
    void Configure(int APreSeconds, TAudioChannelMode AMode = acmMonoMix, int ARate = 16000,
                   TAudioTxSourceKind AKind = atsSameAsRx)
    {
        TAudioRecorderConfig c = FService->GetConfig();
        c.PreBufferSeconds = APreSeconds;
        c.ChannelMode = AMode;
        c.SampleRateHz = ARate;
        c.TxSourceKind = AKind;
        FService->ApplyConfig(c);
    }

    // ABlocks blocks of 100 ms at 16 kHz mono; sample value = running frame count mod 30000.
    void FeedCounting(int ABlocks, int ARate = 16000)
    {
        // A tenth of a second of frames: 1600 at 16 kHz.
        const int n = ARate / 10;
        for (int b = 0; b < ABlocks; ++b)
        {
            std::vector<std::int16_t> rx(static_cast<std::size_t>(n));
            // FFrame lives in the fixture, so the count runs on across calls and a sample read
            // back tells its place in the whole stream. The modulus keeps the value inside 16
            // bits.
            for (int i = 0; i < n; ++i)
                rx[std::size_t(i)] = std::int16_t(FFrame++ % 30000);
            FService->IngestCapturedFrames(rx, {}, 1, 1, n, ARate, false);
            // The tick clock advances by the length of the block, as it would with a live device.
            FTick += 100;
        }
    }

    // Blocks are fixed at 1600 frames and 16 kHz whatever was configured, so ABlocks times 100 is
    // the length in milliseconds. ASeparate tells the service whether ATx came from a transmit
    // device of its own.
    void FeedConstant(int ABlocks, std::int16_t ARx, std::int16_t ATx, bool ASeparate = false)
    {
        for (int b = 0; b < ABlocks; ++b)
        {
            FService->IngestCapturedFrames(std::vector<std::int16_t>(1600, ARx), std::vector<std::int16_t>(1600, ATx), 1, 1,
                                           1600, 16000, ASeparate);
            FTick += 100;
        }
    }

    TAudioRecordingRecord Start(const QString& ACall = QStringLiteral("Q9ZZZ"), double AKHz = 14200,
                                const QString& AMode = QStringLiteral("USB"))
    {
        TAudioRecordingRecord meta;
        meta.Callsign = ACall;
        meta.FrequencyKHz = AKHz;
        meta.Mode = AMode;
        QString error;
        // EXPECT rather than ASSERT, because the fatal macros cannot be used in a function that
        // returns a value. After a failed start the test runs on with whatever the draft holds.
        EXPECT_TRUE(FService->StartRecording(meta, error)) << error.toStdString();
        TAudioRecordingRecord draft;
        // The draft is read while the recording is active, which gives tests the file path and the
        // pre-buffer seconds before anything is stopped.
        FService->GetActiveRecordingDraft(draft);
        return draft;
    }

    TAudioRecordingRecord Stop()
    {
        TAudioRecordingRecord saved;
        EXPECT_TRUE(FService->StopRecording(saved));
        return saved;
    }

    // Members are destroyed in reverse order: the service first, since it points to the store,
    // then the store, and the temporary folder last.
    Support::TTempDataDir FData;
    std::unique_ptr<TAudioRecordingStorage> FStore;
    std::unique_ptr<TAudioRecorderService> FService;
    std::uint64_t FTick = 100000;
    QDateTime FNow;
    // Number of the next sample FeedCounting will hand over.
    std::int64_t FFrame = 0;
};

} // namespace

TEST_F(Recorder, TheStateTableAndItsTexts)
{
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Ready (Local Speaker playback, Pre-buffer Off)"));
    EXPECT_EQ(FService->RecordingsDir(), Root());
    // A pre-buffer length above zero takes the idle service into monitoring, and setting it back
    // to zero returns it to idle.
    Configure(10);
    TAudioLiveTelemetry t = FService->GetTelemetry();
    EXPECT_EQ(t.State, arsMonitoringPreBuffer);
    EXPECT_EQ(t.StatusMessage, QStringLiteral("Pre-buffer armed (10s rolling window)"));
    EXPECT_EQ(t.PreBufferConfiguredSec, 10);
    Configure(0);
    EXPECT_EQ(FService->GetTelemetry().State, arsIdle);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Ready"));

    TAudioRecordingRecord saved;
    // Stopping with nothing active reports false.
    EXPECT_FALSE(FService->StopRecording(saved));
    const TAudioRecordingRecord draft = Start();
    EXPECT_EQ(FService->GetTelemetry().State, arsRecording);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Recording -> 20240512_143005Z_Q9ZZZ_14200_USB.wav"));
    QString error;
    // A refused start or playback leaves the running recording untouched; the blocks fed below
    // still land in its file.
    EXPECT_FALSE(FService->StartRecording({}, error));
    EXPECT_EQ(error, QStringLiteral("A recording is already active."));
    EXPECT_FALSE(FService->StartPlayback(draft.FilePath, 0, error));
    EXPECT_EQ(error, QStringLiteral("Stop active recording before starting audio playback."));
    FeedConstant(10, 1000, 0);
    FService->PauseOrResumeRecording();
    EXPECT_EQ(FService->GetTelemetry().State, arsPaused);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Recording paused"));
    FeedConstant(300, 2000, 0); // 30 s while paused: not in the file
    FService->PauseOrResumeRecording();
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Recording resumed"));
    FeedConstant(5, 3000, 0);
    saved = Stop();
    EXPECT_EQ(saved.DurationMs, 1500);
    EXPECT_EQ(saved.PreBufferUsedSec, 0);
    EXPECT_GT(saved.Id, 0);
    // A 44 byte WAV header, then 15 blocks of 1600 two-byte samples: 48044 bytes. The 300 paused
    // blocks add nothing.
    EXPECT_EQ(saved.FileSizeBytes, 44 + 15 * 3200);
    EXPECT_EQ(FService->GetTelemetry().State, arsIdle);
    // The length is cut to whole seconds, so 1500 ms shows as 00:01.
    EXPECT_EQ(FService->GetTelemetry().StatusMessage, QStringLiteral("Saved 20240512_143005Z_Q9ZZZ_14200_USB.wav (00:01)"));
    const std::vector<std::int16_t> samples = ReadWavSamples(saved.FilePath);
    ASSERT_EQ(samples.size(), 24000u);
    // Ten blocks end at index 15999 and the first resumed sample follows directly, with no silence
    // standing in for the pause.
    EXPECT_EQ(samples[15999], 1000);
    EXPECT_EQ(samples[16000], 3000);

    // With a pre-buffer configured, a stop goes back to monitoring instead of idle and the saved
    // text gains a suffix. No block is fed here, so this also shows that an empty recording is
    // saved, with length 00:00.
    Configure(5);
    FNow = FNow.addSecs(60);
    Start();
    saved = Stop();
    EXPECT_EQ(FService->GetTelemetry().State, arsMonitoringPreBuffer);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage,
              QStringLiteral("Saved 20240512_143105Z_Q9ZZZ_14200_USB.wav (00:00) \u2022 Pre-buffer 5s armed"));
}

TEST_F(Recorder, ThePreBufferHoldsTheLastSecondsBeforeTheStart)
{
    Configure(10);
    // 250 blocks are 400000 frames, while the window holds 160000, so the first 240000 must have
    // been pushed out.
    FeedCounting(250); // 25 s
    EXPECT_DOUBLE_EQ(FService->GetTelemetry().PreBufferReadySec, 10.0);
    const TAudioRecordingRecord draft = Start();
    EXPECT_EQ(draft.PreBufferUsedSec, 10);
    EXPECT_EQ(FService->GetTelemetry().StatusMessage,
              QStringLiteral("Recording (+10s pre-buffer prepended) -> 20240512_143005Z_Q9ZZZ_14200_USB.wav"));
    // Starting moves the buffered audio into the file and leaves the pre-buffer empty.
    EXPECT_DOUBLE_EQ(FService->GetTelemetry().PreBufferReadySec, 0.0);
    TAudioRecordingRecord saved = Stop();
    EXPECT_EQ(saved.DurationMs, 10000);
    // The buffered audio gets its own segment, starting at 0 in the file rather than at the moment
    // Start was called.
    EXPECT_EQ(saved.TxRxSegmentsJson, QStringLiteral(R"([{"s":0,"e":10000,"tx":false}])"));
    std::vector<std::int16_t> s = ReadWavSamples(saved.FilePath);
    ASSERT_EQ(s.size(), 160000u);
    // Oldest first: frames 240000 .. 399999 of the stream.
    EXPECT_EQ(s.front(), 240000 % 30000);
    // 399999 mod 30000 is 9999, the last sample fed before the start.
    EXPECT_EQ(s.back(), 399999 % 30000);
    // Every sample must be its neighbour plus one, modulo 30000, so a block lost, doubled or out
    // of order anywhere in the window is caught, not just wrong ends.
    for (std::size_t i = 1; i < s.size(); ++i)
        ASSERT_EQ((s[i - 1] + 1) % 30000, s[i]) << i;

    FNow = FNow.addSecs(1);
    FeedCounting(24); // 2.4 s after the drain
    saved = {};
    Start();
    saved = Stop();
    // The seconds are reported whole, 2 for 2.4, but the file gets all 24 blocks: 38400 samples.
    EXPECT_EQ(saved.PreBufferUsedSec, 2);
    s = ReadWavSamples(saved.FilePath);
    EXPECT_EQ(s.size(), 38400u);
    // 400000 mod 30000 is 10000, the first frame after the earlier drain; nothing already written
    // is written twice.
    EXPECT_EQ(s.front(), 400000 % 30000);
}

TEST_F(Recorder, TransmitMarksOfThePreBufferDoNotOutliveItsDrain)
{
    Configure(10);
    // The second argument is the transmit flag. It is set while the pre-buffer fills and cleared
    // before the start, so a TX mark in the recording can only come from the buffered blocks.
    FService->UpdateRigState(true, true, 14200, {}, {}, {}, {});
    FeedConstant(10, 500, 0);
    FService->UpdateRigState(true, false, 14200, {}, {}, {}, {});
    TAudioRecordingRecord saved;
    Start();
    saved = Stop();
    EXPECT_TRUE(saved.HasTxAudio);
    EXPECT_EQ(saved.TxRxSegmentsJson, QStringLiteral(R"([{"s":0,"e":1000,"tx":true}])"));
    // A later, shorter pre-buffer that never transmitted.
    FeedConstant(5, 500, 0);
    FNow = FNow.addSecs(1);
    Start();
    saved = Stop();
    // The earlier marks covered 0 to 1000 ms. Had they survived the drain, these 500 ms would
    // wrongly count as transmitted.
    EXPECT_FALSE(saved.HasTxAudio);
    EXPECT_EQ(saved.TxRxSegmentsJson, QStringLiteral(R"([{"s":0,"e":500,"tx":false}])"));
}

TEST_F(Recorder, FileNamesFromTheStartTimeCallFrequencyAndMode)
{
    // Expected paths show the cleaning rules. A slash becomes a dash and dots are dropped, so
    // "../../x" turns into "--x" and cannot leave the month folder. Letter case is kept.
    // Frequencies round to whole kHz with halves going to the even number: 14200.5 gives 14200,
    // 14201.5 gives 14202. A blank call becomes QSO and a blank mode AUDIO.
    struct TCase
    {
        QString Call;
        double KHz;
        QString Mode;
        const char* Expected;
    } cases[] = {
        {"Q9ZZZ/P", 14200.5, "USB", "2024-05/20240512_143005Z_Q9ZZZ-P_14200_USB.wav"},
        {"q9abc", 14201.5, "ft-8", "2024-05/20240512_143006Z_q9abc_14202_ft-8.wav"},
        {"  ", 0, "", "2024-05/20240512_143007Z_QSO_0_AUDIO.wav"},
        {"../../x", 7074, "F.M", "2024-05/20240512_143008Z_--x_7074_FM.wav"},
    };
    for (const TCase& c : cases)
    {
        const TAudioRecordingRecord d = Start(c.Call, c.KHz, c.Mode);
        EXPECT_EQ(QDir(Root()).relativeFilePath(d.FilePath), QLatin1String(c.Expected));
        Stop();
        // One second per case keeps the time stamps apart, so none of them falls back to the clash
        // name tested further down.
        FNow = FNow.addSecs(1);
    }
    // The rig's frequency, band and mode fill a blank start.
    FService->UpdateRigState(true, false, 7030.4, QStringLiteral("40m"), QStringLiteral("CW"), QStringLiteral("50"),
                             QStringLiteral("Rig X"));
    // Frequency 0 and an empty mode count as blank and are taken from the rig; 7030.4 is written
    // as 7030. In the table above no rig had reported yet, which is why its blank case ends in
    // 0_AUDIO.
    TAudioRecordingRecord d = Start(QStringLiteral("Q9A"), 0, QString());
    EXPECT_EQ(QFileInfo(d.FilePath).fileName(), QStringLiteral("20240512_143009Z_Q9A_7030_CW.wav"));
    EXPECT_EQ(d.Band, QStringLiteral("40m"));
    EXPECT_EQ(d.PowerWatts, QStringLiteral("50"));
    EXPECT_EQ(d.MyRig, QStringLiteral("Rig X"));
    Stop();

    // The same second again: the fallback with the tick count, never the old file.
    FTick = 123456;
    FNow = QDateTime(QDate(2024, 5, 12), QTime(14, 30, 5), Qt::UTC);
    // The file left by the first case of the table. Its 14200.5 was rounded to 14200, so the start
    // below asks for exactly this name.
    const QString first = QDir(Root()).filePath(QStringLiteral("2024-05/20240512_143005Z_Q9ZZZ-P_14200_USB.wav"));
    const qint64 firstSize = QFileInfo(first).size();
    d = Start(QStringLiteral("Q9ZZZ/P"), 14200, QStringLiteral("USB"));
    // The fallback leaves out the Z, the frequency and the mode, and puts in the last four digits
    // of the tick count: 123456 gives 3456.
    EXPECT_EQ(QFileInfo(d.FilePath).fileName(), QStringLiteral("20240512_143005_3456_Q9ZZZ-P.wav"));
    Stop();
    d = Start(QStringLiteral("Q9ZZZ/P"), 14200, QStringLiteral("USB"));
    // The tick clock has not moved, so 3456 is taken as well and the number counts up to 3457.
    EXPECT_EQ(QFileInfo(d.FilePath).fileName(), QStringLiteral("20240512_143005_3457_Q9ZZZ-P.wav"));
    Stop();
    EXPECT_EQ(QFileInfo(first).size(), firstSize);

    // A folder that cannot be written.
    TAudioRecorderService locked(nullptr, QStringLiteral("/proc/quillhaven-no-such"), nullptr);
    QString error;
    // No folder can be created under /proc, not even by root, so this fails whatever user runs the
    // tests. The service must stay idle after the failure.
    EXPECT_FALSE(locked.StartRecording({}, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to create WAV file: "))) << error.toStdString();
    EXPECT_EQ(locked.GetTelemetry().State, arsIdle);
}

TEST_F(Recorder, SegmentsFollowTheRigAndTheBlocks)
{
    FService->UpdateRigState(true, false, 14200, {}, {}, {}, {});
    Start();
    FeedConstant(123, 100, 0); // 12.3 s
    FService->UpdateRigState(true, true, 14200, {}, {}, {}, {});
    FeedConstant(10, 100, 0); // TX blocks extend the TX run
    FService->UpdateRigState(true, false, 14200, {}, {}, {}, {});
    FeedConstant(7, 100, 0);
    const TAudioRecordingRecord saved = Stop();
    EXPECT_TRUE(saved.HasTxAudio);
    EXPECT_EQ(saved.DurationMs, 14000);
    // 123 blocks end at 12300 ms, 10 more at 13300 and 7 more at 14000. Each run starts where the
    // one before ends, so the list covers the whole file without gaps.
    EXPECT_EQ(saved.TxRxSegmentsJson,
              QStringLiteral(R"([{"s":0,"e":12300,"tx":false},{"s":12300,"e":13300,"tx":true},{"s":13300,"e":14000,"tx":false}])"));
    // Stored as it was returned.
    TAudioRecordingRecord row;
    ASSERT_TRUE(FStore->GetRecordingById(saved.Id, row));
    EXPECT_EQ(row.TxRxSegmentsJson, saved.TxRxSegmentsJson);
    // Neither the rig nor the start named a band; 20m follows from 14200 kHz.
    EXPECT_EQ(row.Band, QStringLiteral("20m"));
    EXPECT_EQ(row.Mode, Model::ContactLog::MapAdifMode(QStringLiteral("USB"), {}));
}

TEST_F(Recorder, SourcesAreMixedPerKindAndChannelMode)
{
    // Receive 1000, transmit device 400 in every block.
    struct TCase
    {
        TAudioTxSourceKind Kind;
        TAudioChannelMode Mode;
        bool Separate; // the separate device delivered
        bool Tx;
        // The expected first frame. Its size doubles as the channel count: one value for mono,
        // receive then transmit for stereo. With the same source as receive, TX moves the audio to
        // the second channel; with receive only, TX is silence; a separate device fills its own
        // channel whether or not the rig transmits. In the mono mix under TX, receive is cut to a
        // quarter: 400 + 1000 / 4 = 650.
        std::vector<std::int16_t> Frame;
    } cases[] = {
        {atsSameAsRx, acmMonoMix, false, false, {1000}},
        {atsSameAsRx, acmMonoMix, false, true, {1000}},
        {atsSameAsRx, acmStereoSplitRxTx, false, false, {1000, 0}},
        {atsSameAsRx, acmStereoSplitRxTx, false, true, {0, 1000}},
        {atsRxOnly, acmMonoMix, false, true, {0}},
        {atsRxOnly, acmStereoSplitRxTx, false, true, {0, 0}},
        {atsRxOnly, acmStereoSplitRxTx, false, false, {1000, 0}},
        {atsSeparateDevice, acmMonoMix, true, true, {650}}, // tx + rx div 4
        {atsSeparateDevice, acmMonoMix, true, false, {1000}},
        {atsSeparateDevice, acmStereoSplitRxTx, true, true, {1000, 400}},
        {atsSeparateDevice, acmStereoSplitRxTx, true, false, {1000, 400}},
        {atsSeparateDevice, acmStereoSplitRxTx, false, true, {1000, 0}}, // the device did not open
    };
    for (const TCase& c : cases)
    {
        // Configuration and rig state are both set between recordings, so each case runs with one
        // mode from its first frame.
        Configure(0, c.Mode, 16000, c.Kind);
        FService->UpdateRigState(true, c.Tx, 14200, {}, {}, {}, {});
        Start();
        FeedConstant(1, 1000, 400, c.Separate);
        const TAudioLiveTelemetry t = FService->GetTelemetry();
        const TAudioRecordingRecord saved = Stop();
        const std::vector<std::int16_t> s = ReadWavSamples(saved.FilePath);
        // One block of 1600 frames, times the samples in a frame.
        ASSERT_EQ(s.size(), 1600u * c.Frame.size());
        EXPECT_EQ(std::vector<std::int16_t>(s.begin(), s.begin() + std::ptrdiff_t(c.Frame.size())), c.Frame)
            << "kind " << c.Kind << " mode " << c.Mode << " separate " << c.Separate << " tx " << c.Tx;
        EXPECT_EQ(saved.Channels, int(c.Frame.size()));
        EXPECT_GE(t.RxPeakNorm + t.TxPeakNorm, 0.0f);
        FNow = FNow.addSecs(1);
    }
}

TEST_F(Recorder, BridgeBlocksAreAveragedThreeToOneForSixteenKilohertz)
{
    Start();
    const auto feed = [&](int AFrames, int ARate, bool ATx, std::int16_t ARx = 300, std::int16_t AMic = 90) {
        FService->IngestExternalBridgeFrames(std::vector<std::int16_t>(std::size_t(AFrames), ARx),
                                             std::vector<std::int16_t>(std::size_t(AFrames), AMic), AFrames, ARate, ATx);
        return FService->GetTelemetry().ElapsedMs;
    };
    struct TCase
    {
        int Frames;
        int Rate;
        // Three input frames make one output frame and a remainder is dropped: 961 gives 320, and
        // 2 gives none. An empty block or a rate of 0 writes nothing.
        std::int64_t Frames16k; // frames written
    } cases[] = {{960, 48000, 320}, {961, 48000, 320}, {2, 48000, 0}, {0, 48000, 0}, {3, 0, 0}};
    std::int64_t written = 0;
    for (const TCase& c : cases)
    {
        feed(c.Frames, c.Rate, false);
        written += c.Frames16k;
        TAudioRecordingRecord d;
        FService->GetActiveRecordingDraft(d);
        // The running total in milliseconds: 20 after the first case, then 40 for the rest.
        EXPECT_EQ(d.DurationMs, written * 1000 / 16000) << c.Frames;
    }
    // Truncating toward zero, the microphone mixed under TX (rx div 4 + tx), only the
    // first AFrameCount samples of an oversized block.
    std::vector<std::int16_t> rx = {-1, -1, 0, 3, 3, 3, 7, 7, 7};
    // Both vectors are longer than the six frames announced below, and of different lengths, so
    // reading by vector size instead of by frame count would show up as extra output.
    std::vector<std::int16_t> mic = {0, 0, 0, 30, 30, 30, 30, 30};
    FService->IngestExternalBridgeFrames(rx, mic, 6, 48000, true);
    const TAudioRecordingRecord saved = Stop();
    const std::vector<std::int16_t> s = ReadWavSamples(saved.FilePath);
    // 640 frames from the table plus two from this block. A remainder carried from the 961 and 2
    // frame blocks would have added one more.
    ASSERT_EQ(s.size(), 642u);
    EXPECT_EQ(s[0], 300);
    EXPECT_EQ(s[640], 0); // (-1 -1 + 0) div 3 = 0, mic 0
    EXPECT_EQ(s[641], 3 / 4 + 30);
    // The two TX frames last only an eighth of a millisecond, yet their run still takes a full
    // one, 40 to 41, instead of vanishing.
    EXPECT_EQ(saved.TxRxSegmentsJson, QStringLiteral(R"([{"s":0,"e":40,"tx":false},{"s":40,"e":41,"tx":true}])"));

    // A 44100 Hz bridge with a 48 kHz recording is written sample for sample.
    Configure(0, acmStereoSplitRxTx, 48000);
    FNow = FNow.addSecs(1);
    Start();
    FService->IngestExternalBridgeFrames(std::vector<std::int16_t>(441, 5), std::vector<std::int16_t>(441, 6), 441, 44100,
                                         true);
    const TAudioRecordingRecord stereo = Stop();
    const std::vector<std::int16_t> st = ReadWavSamples(stereo.FilePath);
    // 441 frames of two channels, interleaved as receive then microphone.
    ASSERT_EQ(st.size(), 882u);
    EXPECT_EQ(st[0], 5);
    EXPECT_EQ(st[1], 6);
}

TEST_F(Recorder, LivePeaksScrollOverTheLast240Blocks)
{
    Start();
    // The list has its full length from the start, filled with zeros, so a reader never has to
    // handle a short one.
    EXPECT_EQ(FService->CopyLivePeaks(), std::vector<float>(240, 0.0f));
    // Block b peaks at b * 100. Of blocks 0 to 299 the last 240 are 60 to 299, hence 6000 at the
    // front and 29900 at the back, oldest first. The tick clock stands still here, so the
    // scrolling depends on blocks and not on time.
    for (int b = 0; b < 300; ++b)
        FService->IngestCapturedFrames(std::vector<std::int16_t>(160, std::int16_t(b * 100)), {}, 1, 1, 160, 16000, false);
    const std::vector<float> peaks = FService->CopyLivePeaks();
    ASSERT_EQ(peaks.size(), 240u);
    EXPECT_FLOAT_EQ(peaks.front(), 6000.0f / 32767.0f);
    EXPECT_FLOAT_EQ(peaks.back(), 29900.0f / 32767.0f);
    // Telemetry carries the peak of the latest block, not the highest or an average of the window.
    EXPECT_FLOAT_EQ(FService->GetTelemetry().RxPeakNorm, 29900.0f / 32767.0f);
    Stop();
}

TEST_F(Recorder, ALoggedContactAndTheDraftMetaReachTheRecording)
{
    // With no active recording there is nothing to attach to.
    EXPECT_FALSE(FService->AttachLoggedContactToActiveRecording({}));
    Start(QStringLiteral("Q9ZZZ"), 14200, QStringLiteral("USB"));
    TAudioRecordingRecord meta;
    meta.Callsign = QStringLiteral(" q9typ ");
    meta.Comments = QStringLiteral("  typed ");
    meta.Band = QStringLiteral("20m");
    meta.FrequencyKHz = 14205;
    // The typed values go in before the contact, so the checks below show which side wins for each
    // field: the contact replaces the callsign, while the typed comments stay, spaces included.
    FService->UpdateActiveRecordingDraftMeta(meta);
    Model::ContactLog::TContactRecord c;
    c.Id = 77;
    c.Callsign = QStringLiteral("Q9LOG");
    c.Band = QStringLiteral("20m");
    c.Mode = QStringLiteral("USB");
    c.Notes = QStringLiteral("from log");
    EXPECT_TRUE(FService->AttachLoggedContactToActiveRecording(c));
    EXPECT_EQ(FService->GetTelemetry().StatusMessage,
              QStringLiteral("Auto-attached QSO #77 (Q9LOG 20m USB) to active recording"));
    const TAudioRecordingRecord saved = Stop();
    EXPECT_EQ(saved.ContactLogId, 77);
    EXPECT_EQ(saved.Callsign, QStringLiteral("Q9LOG"));
    EXPECT_EQ(saved.Comments, QStringLiteral("  typed ")); // typed comments win
    // The contact was given no frequency, so the typed one replaces the 14200 of the start.
    EXPECT_EQ(saved.FrequencyKHz, 14205);
    // The name was fixed when the file was opened and does not follow later changes of callsign or
    // frequency.
    EXPECT_EQ(QFileInfo(saved.FilePath).fileName(), QStringLiteral("20240512_143005Z_Q9ZZZ_14200_USB.wav"));
}

TEST_F(Recorder, StoppingWithoutAStoreOrWithAFailingStoreKeepsTheFile)
{
    TAudioRecorderService bare(nullptr, Root(), nullptr, [this] { return FTick; }, [this] { return FNow; });
    int savedEvents = 0;
    bare.SetOnRecordingSaved([&](const TAudioRecordingRecord&) { ++savedEvents; });
    QString error;
    ASSERT_TRUE(bare.StartRecording({}, error));
    TAudioRecordingRecord saved;
    ASSERT_TRUE(bare.StopRecording(saved));
    // Without a store there is no row and so no id, but the recording still counts as saved and
    // the event is sent.
    EXPECT_EQ(saved.Id, 0);
    EXPECT_EQ(savedEvents, 1);

    FService->SetOnRecordingSaved([&](const TAudioRecordingRecord&) { ++savedEvents; });
    FNow = FNow.addSecs(1);
    Start();
    FeedConstant(3, 10, 0);
    // Suspended after the audio is in, so only the storing of the row can fail, not the recording
    // itself.
    FStore->SuspendConnection();
    QString storeError;
    // True means the audio was closed and kept. The failed row is reported through storeError and
    // the status text, and the id stays 0.
    ASSERT_TRUE(FService->StopRecording(saved, &storeError));
    FStore->ResumeConnection();
    EXPECT_FALSE(storeError.isEmpty());
    EXPECT_EQ(saved.Id, 0);
    EXPECT_EQ(savedEvents, 1); // not for the row that was not stored
    EXPECT_TRUE(QFile::exists(saved.FilePath));
    EXPECT_TRUE(FService->GetTelemetry().StatusMessage.startsWith(
        QStringLiteral("Recording kept as 20240512_143006Z_Q9ZZZ_14200_USB.wav, but the recordings list could not store it: ")))
        << FService->GetTelemetry().StatusMessage.toStdString();
    // A store failure must not leave the service stuck in recording.
    EXPECT_EQ(FService->GetTelemetry().State, arsIdle);
}

TEST_F(Recorder, TelemetryFromAudioThreadsReachesTheMainThreadAndStopsWithTheService)
{
    std::vector<TAudioLiveTelemetry> got;
    bool onMain = true;
    // onMain turns false at the first call from another thread and stays so. The vector needs no
    // lock as long as calls arrive on the main thread alone.
    FService->SetOnTelemetry([&](const TAudioLiveTelemetry& T) {
        onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
        got.push_back(T);
    });
    Start();
    // Start is called on this thread and may report directly; those entries would spoil the empty
    // check below.
    got.clear();
    std::thread audio([&] { FeedConstant(50, 100, 0); });
    // Joining first makes the fixture's members and the service's state from the audio thread
    // visible here before they are read.
    audio.join();
    EXPECT_TRUE(got.empty()); // queued, not called on the audio thread
    QCoreApplication::processEvents();
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.size(), 1u); // one delivery waits at a time
    EXPECT_TRUE(onMain);
    // The single delivery shows the state after all 50 blocks, not the one at the block that
    // queued it.
    EXPECT_EQ(got.back().ElapsedMs, 5000);
    EXPECT_EQ(got.back().State, arsRecording);
    EXPECT_EQ(got.back().ActiveCallsign, QStringLiteral("Q9ZZZ"));

    // A delivery still queued when the service goes is dropped.
    got.clear();
    std::thread late([&] { FeedConstant(1, 100, 0); });
    late.join();
    FService.reset(); // saves the recording (a direct call on this thread)
    // Counted after the destructor, whose direct calls are allowed. What processEvents adds after
    // this could only be the stale delivery from the late thread.
    const std::size_t atFree = got.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(got.size(), atFree);
}

namespace {

// Runs AChild in a forked process (exit code 0 when it returned true).
int RunChild(const std::function<bool()>& AChild)
{
    // The child works on a copy of this process, so nothing it changes in memory comes back; a
    // test gets results through the exit code or a file.
    const pid_t pid = fork();
    if (pid == 0)
    {
        bool ok = false;
        try
        {
            ok = AChild();
        }
        catch (...)
        {
        }
        // Leaves without running exit handlers or static destructors, which belong to the parent.
        // Together with the catch above it also keeps the child from returning into the test
        // runner and carrying on with the remaining tests.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 100 plus the signal number, for example 109 for SIGKILL,
    // which cannot be mistaken for the 0 or 1 of a normal end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

TEST_F(Recorder, AFullDiskStopsTheRecordingSaysWhyAndCataloguesWhatWasWritten)
{
    if (!HaveTool("soxi"))
        GTEST_SKIP() << "soxi (sox) is not installed";
    const QString statusFile = FData.Root() + QStringLiteral("/status.txt");
    // Both are released before the fork: an SQLite connection must not be carried into a child
    // process. The child opens its own.
    FStore.reset();
    FService.reset();
    const int code = RunChild([&] {
        // By default SIGXFSZ ends a process that writes past its file size limit. Ignored, the
        // write fails with EFBIG instead, which the service can see and report.
        signal(SIGXFSZ, SIG_IGN);
        TAudioRecordingStorage store(QString(), Root());
        std::uint64_t tick = 0;
        TAudioRecorderService rec(&store, Root(), nullptr, [&] { return tick; },
                                  [] { return QDateTime(QDate(2024, 5, 12), QTime(14, 30, 5), Qt::UTC); });
        TAudioRecordingRecord meta;
        meta.Callsign = QStringLiteral("Q9FULL");
        QString error;
        if (!rec.StartRecording(meta, error))
            return false;
        // Far above what the database file and its journal take, so only the WAV hits it.
        rlimit lim{};
        // 321044 bytes: the header, 100 full blocks and 1000 bytes of the next, so the limit falls
        // in the middle of a block. The kernel applies it to every file the child writes.
        lim.rlim_cur = lim.rlim_max = 44 + 3200 * 100 + 1000;
        setrlimit(RLIMIT_FSIZE, &lim);
        // The 101st block hits the limit. The count of 120 ends the loop even if the service never
        // notices, and the state check at the end then fails the child.
        for (int i = 0; i < 120 && rec.GetTelemetry().State == arsRecording; ++i)
        {
            rec.IngestCapturedFrames(std::vector<std::int16_t>(1600, 1234), {}, 1, 1, 1600, 16000, false);
            tick += 100;
        }
        QFile out(statusFile);
        out.open(QIODevice::WriteOnly);
        out.write(rec.GetTelemetry().StatusMessage.toUtf8());
        // StopRecording is never called here, so idle means the service ended the recording by
        // itself.
        return rec.GetTelemetry().State == arsIdle;
    });
    ASSERT_EQ(code, 0);
    QFile st(statusFile);
    ASSERT_TRUE(st.open(QIODevice::ReadOnly));
    const QString status = QString::fromUtf8(st.readAll());
    EXPECT_TRUE(status.startsWith(QStringLiteral("Recording stopped: cannot write the WAV file (File too large)")))
        << status.toStdString();
    // The partly written block counts too: 10031 ms, shown as 00:10.
    EXPECT_TRUE(status.contains(QStringLiteral("Saved 20240512_143005Z_Q9FULL_0_AUDIO.wav (00:10)"))) << status.toStdString();
    const QString wav = Root() + QStringLiteral("/2024-05/20240512_143005Z_Q9FULL_0_AUDIO.wav");
    const QString samples = RunTool(QStringLiteral("soxi"), {QStringLiteral("-s"), wav});
    // 321000 bytes of audio are 160500 mono samples, the 500 that fitted from the last block
    // included.
    EXPECT_EQ(samples, QString::number((3200 * 100 + 1000) / 2)) << "every whole frame that reached the disk";
    EXPECT_EQ(QFileInfo(wav).size(), 44 + 3200 * 100 + 1000);
    // Read with the sqlite3 program after the child has gone, so the row must really be in the
    // database file. 160500 frames at 16 kHz are 10031.25 ms, cut to 10031.
    EXPECT_EQ(Support::Sqlite3Lines(FData.DatabasePath(),
                                    QStringLiteral("SELECT Callsign, DurationMs, FileSizeBytes FROM AudioRecordings;")),
              QStringList{QStringLiteral("Q9FULL|10031|321044")});
}
