/*
 * Records receive and transmit audio to WAV files, keeps a rolling pre-buffer while idle, and
 * plays recordings back. Blocks come from the capture worker or from an external bridge, are mixed
 * to the configured channels and then go by FState into the ring or the file. FLock guards the
 * shared state, and methods ending in Locked expect it held. Joining a worker, saving to storage
 * and calling handlers happen after FLock is released, since those paths take it themselves.
 * Worker threads hand handler calls and device failures to the main thread through FEventContext.
 */
#include "Service.AudioRecorder.h"

#include "Model.ContactLog.h"
#include "Model.Numbers.h"
#include "Storage.AudioRecording.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace Service::AudioRecorder {

using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Platform::Audio::TAudioStream;
using Platform::Audio::TAudioStreamRequest;

namespace {

std::uint64_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

// Without an application object there is no event loop to queue to, so the caller counts as the
// main thread and handlers run directly.
bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

std::int16_t Clamp16(std::int32_t AValue)
{
    return std::int16_t(std::clamp<std::int32_t>(AValue, -32768, 32767));
}

// The magnitude of -32768 is 32768, which would come out just above 1; the limit keeps the range
// at 0 to 1.
float PeakNorm(int APeak)
{
    return std::min(float(APeak) / 32767.0f, 1.0f);
}

QString FileNameOf(const QString& APath)
{
    return QFileInfo(APath).fileName();
}

constexpr int MaxNameTries = 100;

} // namespace

// Storage and audio system may both be null: a recording then skips the catalogue, the capture
// worker idles, and playback runs silently at real-time pace. The service holds plain pointers and
// does not delete them, so they must outlive it.
TAudioRecorderService::TAudioRecorderService(Storage::TAudioRecordingStorage* AStorage,
                                             const QString& ACustomRecordingsDir, Platform::Audio::TAudioSystem* AAudio,
                                             TTickClock AClock, TUtcClock ANow)
    : FStorage(AStorage), FAudio(AAudio), FClock(std::move(AClock)), FNow(std::move(ANow)),
      FEventContext(std::make_unique<QObject>())
{
    if (!FClock)
        FClock = MonotonicMs;
    if (!FNow)
        FNow = [] { return QDateTime::currentDateTimeUtc(); };
    if (!ACustomRecordingsDir.trimmed().isEmpty())
    {
        FRecordingsDir = ACustomRecordingsDir;
        QDir().mkpath(FRecordingsDir);
    }
    else
        FRecordingsDir = Storage::TAudioRecordingStorage::DefaultRecordingsRootDir();
    FConfig = TAudioRecorderConfig::CreateDefault();
    FStatusMsg = QStringLiteral("Ready (Local Speaker playback, Pre-buffer Off)");
}

// An active recording is saved first, while storage and handlers can still be used. The workers
// are joined before the members go, because destroying a joinable std::thread ends the program.
// FEventContext is reset only after the joins, as the workers queue calls through it.
TAudioRecorderService::~TAudioRecorderService()
{
    try
    {
        bool active = false;
        {
            // The lock covers just this look at the state; StopRecording takes FLock itself.
            std::lock_guard lock(FLock);
            active = FState == arsRecording || FState == arsPaused;
        }
        if (active)
        {
            TAudioRecordingRecord saved;
            StopRecording(saved);
        }
        StopPlayback();
        StopCaptureWorker();
    }
    catch (...)
    {
        // The workers are joined below whatever happened.
    }
    FPlayStop = true;
    FCaptureStop = true;
    FPlayWake.notify_all();
    if (FPlayThread && FPlayThread->joinable())
        FPlayThread->join();
    if (FCaptureThread && FCaptureThread->joinable())
        FCaptureThread->join();
    // Telemetry still queued for the main thread is dropped with its context.
    FEventContext.reset();
    if (FWav)
    {
        QString ignored;
        FWav->Finish(ignored);
    }
}

void TAudioRecorderService::SetOnTelemetry(TAudioTelemetryEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnTelemetry = std::move(AHandler);
}

void TAudioRecorderService::SetOnRecordingSaved(TAudioRecordingSavedEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnRecordingSaved = std::move(AHandler);
}

std::vector<TAudioDeviceItem> TAudioRecorderService::EnumerateInputDevices() const
{
    return RecorderInputDevices(FAudio);
}

std::vector<TAudioDeviceItem> TAudioRecorderService::EnumerateOutputDevices() const
{
    return RecorderOutputDevices(FAudio);
}

TAudioRecorderConfig TAudioRecorderService::GetConfig() const
{
    std::lock_guard lock(FLock);
    return FConfig;
}

std::int32_t TAudioRecorderService::EffectiveChannelsLocked() const
{
    return FConfig.ChannelMode == acmStereoSplitRxTx ? 2 : 1;
}

// Limits the values, stores them, and then brings the state and the capture worker into line. An
// open recording keeps its state and its worker, because the WAV's rate and channels were set when
// the file was created. During playback the state is left alone too; the end of playback chooses
// the next one from the new configuration.
void TAudioRecorderService::ApplyConfig(const TAudioRecorderConfig& AConfig)
{
    TAudioRecorderConfig c = AConfig;
    c.PreBufferSeconds = ClampPreBufferSeconds(c.PreBufferSeconds);
    // Two rates result: 22050 becomes 16000, 44100 becomes 48000.
    c.SampleRateHz = c.SampleRateHz < 44100 ? 16000 : 48000;
    c.PlaybackGainPct = Model::Numbers::ClampLo(c.PlaybackGainPct, 10, 200);
    bool restart = false;
    bool startCapture = false;
    {
        std::lock_guard lock(FLock);
        const bool open = FState == arsRecording || FState == arsPaused;
        // The capture worker reads its devices and rate once at its start, so a change to them
        // needs a new worker. For the pre-buffer only switching it on or off counts: going from 5
        // to 10 seconds keeps the worker and rebuilds the ring.
        if (!open)
            restart = c.RxInputDeviceName != FConfig.RxInputDeviceName || c.TxSourceKind != FConfig.TxSourceKind ||
                      c.TxInputDeviceName != FConfig.TxInputDeviceName || c.SampleRateHz != FConfig.SampleRateHz ||
                      c.ChannelMode != FConfig.ChannelMode ||
                      ((FConfig.PreBufferSeconds == 0) != (c.PreBufferSeconds == 0));
        FConfig = c;
        if (!open)
            EnsurePreRingLocked();
        if (FState == arsIdle || FState == arsMonitoringPreBuffer)
        {
            if (c.PreBufferSeconds > 0)
            {
                FState = arsMonitoringPreBuffer;
                FStatusMsg = QStringLiteral("Pre-buffer armed (%1s rolling window)").arg(c.PreBufferSeconds);
                startCapture = true;
            }
            else
            {
                FState = arsIdle;
                FStatusMsg = QStringLiteral("Ready");
            }
        }
    }
    // Stopped before the start below, because StartCaptureWorkerIfNeeded does nothing while a
    // worker is still held.
    if (restart)
        StopCaptureWorker();
    if (startCapture)
        StartCaptureWorkerIfNeeded();
    else
    {
        TAudioRecorderState state;
        {
            std::lock_guard lock(FLock);
            state = FState;
        }
        if (state != arsMonitoringPreBuffer && state != arsRecording && state != arsPaused)
            StopCaptureWorker();
    }
    QueueTelemetryNotify();
}

// Takes over the rig's state, splits the running recording's segments where transmit begins or
// ends, and ends on-air playback once the rig no longer transmits. A disconnected rig never counts
// as transmitting. Blank texts and a frequency of 0 leave the last known values, which
// StartRecording uses to fill gaps in its metadata.
void TAudioRecorderService::UpdateRigState(bool ARigConnected, bool AIsTransmitting, double AFreqKHz,
                                           const QString& ABand, const QString& AMode, const QString& APowerWatts,
                                           const QString& ARigModel)
{
    bool stopOnAir = false;
    {
        std::lock_guard lock(FLock);
        FRigConnected = ARigConnected;
        FRigIsTransmitting = ARigConnected && AIsTransmitting;
        if (AFreqKHz > 0)
            FRigFreqKHz = AFreqKHz;
        const auto keep = [](QString& AField, const QString& AValue) {
            if (!AValue.trimmed().isEmpty())
                AField = AValue.trimmed();
        };
        keep(FRigBand, ABand);
        keep(FRigMode, AMode);
        keep(FRigPowerWatts, APowerWatts);
        keep(FRigModel, ARigModel);
        const bool tx = RigTxLocked();
        if (FState == arsRecording && FWav && FWavSampleRate > 0)
        {
            if (tx)
                FActiveRecord.HasTxAudio = true;
            // The position comes from the audio written, not from the clock, so pauses do not
            // shift the segment borders.
            const std::int64_t now = FWavDataBytesWritten * 1000 / (std::int64_t(FWavSampleRate) * FWavChannels * 2);
            if (FSegments.empty())
            {
                FSegments.push_back({0, std::max<std::int64_t>(now, 1), tx});
                FLastSegmentIsTx = tx;
            }
            else if (FLastSegmentIsTx != tx)
            {
                // The old segment ends where the new one begins, and both last at least 1 ms. When
                // transmit starts 2000 ms into the file, the receive segment ends at 2000 and the
                // new one is {2000, 2001}; AppendWavFramesLocked then extends it.
                FSegments.back().EndMs = std::max(now, FSegments.back().StartMs + 1);
                FSegments.push_back({now, now + 1, tx});
                FLastSegmentIsTx = tx;
            }
        }
        stopOnAir = FState == arsPlaying && FActivePlayTarget == aptOnAirRigTx && !tx;
    }
    // Done outside the lock: stopping joins the playback worker, which needs FLock for its own
    // progress.
    if (stopOnAir)
        StopPlaybackWithStatus(QStringLiteral("On-Air playback stopped automatically (transceiver exited TX mode)."));
    else
        QueueTelemetryNotify();
}

// ---------------------------------------------------------------- pre-buffer ring

void TAudioRecorderService::EnsurePreRingLocked()
{
    const std::int32_t rate = FConfig.EffectiveSampleRateHz();
    const std::int32_t channels = EffectiveChannelsLocked();
    const std::int32_t seconds = ClampPreBufferSeconds(FConfig.PreBufferSeconds);
    const std::int64_t capacity = std::int64_t(rate) * seconds;
    // With the pre-buffer off the memory is given back, not just marked empty. Capacity 0 is also
    // what makes the push and the drain do nothing.
    if (capacity == 0)
    {
        FPreRingSamples.clear();
        FPreRingSamples.shrink_to_fit();
        FPreChunkIsTx.clear();
        FPreRingCapacityFrames = 0;
        FPreRingWriteFrame = 0;
        FPreRingFilledFrames = 0;
        FPreRingChannels = channels;
        FPreRingSampleRate = rate;
        return;
    }
    // The ring is rebuilt, and its audio dropped, when length, rate or channels changed. Otherwise
    // the call changes nothing, which matters because PushPreRingLocked makes it for each block.
    if (capacity != FPreRingCapacityFrames || channels != FPreRingChannels || rate != FPreRingSampleRate)
    {
        FPreRingCapacityFrames = capacity;
        FPreRingChannels = channels;
        FPreRingSampleRate = rate;
        FPreRingWriteFrame = 0;
        FPreRingFilledFrames = 0;
        FPreRingSamples.assign(std::size_t(capacity * channels), 0);
        // Ten transmit flags per second of ring, so each flag stands for 100 ms of audio.
        FPreChunkIsTx.assign(std::size_t(std::max(seconds * 10, 1)), false);
    }
}

// Copies a block into the ring frame by frame, overwriting the oldest audio once it is full. The
// ring holds a single format: a block with another rate or channel count is dropped, as happens
// when it was captured just before a change of configuration.
void TAudioRecorderService::PushPreRingLocked(const std::int16_t* ASamples, std::int64_t AFrames,
                                              std::int32_t AChannels, std::int32_t ARate, bool AIsTx)
{
    if (AFrames <= 0 || FConfig.PreBufferSeconds == 0)
        return;
    EnsurePreRingLocked();
    if (FPreRingCapacityFrames == 0 || AChannels != FPreRingChannels || ARate != FPreRingSampleRate)
        return;
    const auto flags = std::int64_t(FPreChunkIsTx.size());
    for (std::int64_t i = 0; i < AFrames; ++i)
    {
        for (std::int32_t ch = 0; ch < FPreRingChannels; ++ch)
            FPreRingSamples[std::size_t(FPreRingWriteFrame * FPreRingChannels + ch)] = ASamples[i * AChannels + ch];
        // Maps the write position to its flag. For 10 s at 16000 Hz there are 160000 frames and
        // 100 flags, so frame 24000 sets flag 15. Later audio in the same slot replaces the mark,
        // as it replaces the sound.
        if (flags > 0)
            FPreChunkIsTx[std::size_t(
                std::clamp<std::int64_t>(flags * FPreRingWriteFrame / FPreRingCapacityFrames, 0, flags - 1))] = AIsTx;
        if (++FPreRingWriteFrame >= FPreRingCapacityFrames)
            FPreRingWriteFrame = 0;
        FPreRingFilledFrames = std::min(FPreRingFilledFrames + 1, FPreRingCapacityFrames);
    }
}

// Hands over the buffered audio, oldest first, and leaves the ring empty but allocated.
// StartRecording calls it under the same lock under which it switches to recording, so no block
// can fall between ring and file.
TAudioRecorderService::TDrained TAudioRecorderService::DrainPreRingLocked()
{
    TDrained d;
    if (FPreRingCapacityFrames == 0 || FPreRingFilledFrames == 0)
        return d;
    d.Frames = std::min(FPreRingFilledFrames, FPreRingCapacityFrames);
    // Until the ring is full, writing began at frame 0 and the oldest frame is there. Once full,
    // the next frame to be overwritten is the oldest: with 4 frames and the write position at 1
    // the order is 1, 2, 3, 0.
    const std::int64_t oldest = FPreRingFilledFrames < FPreRingCapacityFrames ? 0 : FPreRingWriteFrame;
    const std::size_t ch = std::size_t(FPreRingChannels);
    d.Samples.reserve(std::size_t(d.Frames) * ch);
    const auto begin = FPreRingSamples.begin();
    if (oldest == 0)
        d.Samples.insert(d.Samples.end(), begin, begin + std::ptrdiff_t(std::size_t(d.Frames) * ch));
    else
    {
        d.Samples.insert(d.Samples.end(), begin + std::ptrdiff_t(std::size_t(oldest) * ch), FPreRingSamples.end());
        d.Samples.insert(d.Samples.end(), begin, begin + std::ptrdiff_t(std::size_t(oldest) * ch));
    }
    d.AnyTx = std::find(FPreChunkIsTx.begin(), FPreChunkIsTx.end(), true) != FPreChunkIsTx.end();
    // Whole seconds for the record and the status text; even 0.3 s counts as 1, so that a used
    // pre-buffer never shows as 0.
    d.Seconds = std::max(1, Model::Numbers::RoundHalfEvenInt(double(d.Frames) / double(FPreRingSampleRate)));
    FPreRingWriteFrame = 0;
    FPreRingFilledFrames = 0;
    // The flags describe the audio just handed over; a later, shorter pre-buffer must
    // not inherit a transmit mark from it.
    std::fill(FPreChunkIsTx.begin(), FPreChunkIsTx.end(), false);
    return d;
}

// ---------------------------------------------------------------- recording

bool TAudioRecorderService::StartRecording(const TAudioRecordingRecord& AInitialMeta, QString& AError)
{
    AError.clear();
    // Playback gives way to recording. This comes before the lock because it joins the playback
    // worker, and it moves the state out of arsPlaying.
    StopPlayback();
    const QDateTime t = FNow().toUTC();
    const QString folder = QDir(FRecordingsDir).filePath(t.toString(QStringLiteral("yyyy-MM")));
    QDir().mkpath(folder);
    TSaveJob job;
    {
        std::lock_guard lock(FLock);
        if (FState == arsRecording || FState == arsPaused)
        {
            AError = QStringLiteral("A recording is already active.");
            return false;
        }
        const std::int32_t rate = FConfig.EffectiveSampleRateHz();
        const std::int32_t channels = EffectiveChannelsLocked();
        // Values given by the caller win; the rig's last known values fill what is blank or not
        // above zero. The id is cleared because this is a new catalogue row.
        TAudioRecordingRecord rec = AInitialMeta;
        rec.Id = 0;
        rec.CreatedAtUTC = DayNumberFromDateTime(t);
        // Written as a negated comparison so that NaN is replaced as well.
        if (!(rec.ContactTimeUTC > 0))
            rec.ContactTimeUTC = rec.CreatedAtUTC;
        if (!(rec.FrequencyKHz > 0) && FRigFreqKHz > 0)
            rec.FrequencyKHz = FRigFreqKHz;
        if (rec.Band.trimmed().isEmpty())
            rec.Band = rec.FrequencyKHz > 0 ? Model::ContactLog::NormalizeBandName(QString(), rec.FrequencyKHz) : FRigBand;
        if (rec.Mode.trimmed().isEmpty())
            rec.Mode = FRigMode;
        if (rec.PowerWatts.trimmed().isEmpty())
            rec.PowerWatts = FRigPowerWatts;
        if (rec.MyRig.trimmed().isEmpty())
            rec.MyRig = FRigModel;

        const QString stamp = t.toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QString callStem = SafeFileStem(rec.Callsign);
        if (callStem.isEmpty())
            callStem = QStringLiteral("QSO");
        QString modeStem = SafeFileStem(rec.Mode);
        if (modeStem.isEmpty())
            modeStem = QStringLiteral("AUDIO");
        const std::int64_t kHz = rec.FrequencyKHz > 0 ? Model::Numbers::RoundHalfEven(rec.FrequencyKHz) : 0;
        auto wav = std::make_unique<TWavWriter>(FClock);
        // The arguments go in with one call, so a "%" sequence inside a callsign or mode is not
        // taken for a placeholder. With empty stems and no frequency the name ends in
        // "Z_QSO_0_AUDIO.wav".
        QString path = QDir(folder).filePath(
            QStringLiteral("%1Z_%2_%3_%4.wav").arg(stamp, callStem, QString::number(kHz), modeStem));
        QString error;
        bool exists = false;
        bool created = wav->Create(path, rate, channels, error, &exists);
        // A name already taken is never replaced: the fallback with the tick count,
        // then the next counts.
        const std::uint64_t tick = FClock();
        // Another name is tried only when the first was taken; any other error, such as a folder
        // that cannot be written, ends the attempts at once. From tick 19998 the numbers run 9998,
        // 9999, 0, 1.
        for (int n = 0; !created && exists && n < MaxNameTries; ++n)
        {
            path = QDir(folder).filePath(
                QStringLiteral("%1_%2_%3.wav").arg(stamp, QString::number((tick + std::uint64_t(n)) % 10000), callStem));
            created = wav->Create(path, rate, channels, error, &exists);
        }
        if (!created)
        {
            AError = QStringLiteral("Unable to create WAV file: ") + error;
            return false;
        }
        // The members change only after the file exists, so a failed creation leaves the service's
        // state as it was.
        FWav = std::move(wav);
        FWavSampleRate = rate;
        FWavChannels = channels;
        FWavDataBytesWritten = 0;
        rec.FilePath = path;
        rec.SampleRateHz = rate;
        rec.Channels = channels;
        rec.DurationMs = 0;
        rec.HasTxAudio = RigTxLocked();
        FActiveRecord = rec;
        FSegments.clear();
        FLastSegmentIsTx = false;
        FLivePeaks.fill(0);
        FLivePeakCount = 0;

        const TDrained pre = DrainPreRingLocked();
        FActiveRecord.PreBufferUsedSec = pre.Frames > 0 ? pre.Seconds : 0;
        // Set before the pre-buffer is written: if that write fails, FinishRecordingLocked chooses
        // the next state, and a later assignment here would undo it.
        FState = arsRecording;
        // The pre-buffer goes in as one segment from 0 ms, marked as transmit if any of its flags
        // was set. Live blocks follow behind it.
        if (pre.Frames > 0)
            AppendWavFramesLocked(pre.Samples.data(), std::int64_t(pre.Samples.size()), pre.Frames, pre.AnyTx, 0, job);
        if (job.Valid)
            AError = FStatusMsg; // the disk took not even the pre-buffer
        else
            FStatusMsg = FActiveRecord.PreBufferUsedSec > 0
                         ? QStringLiteral("Recording (+%1s pre-buffer prepended) -> %2")
                               .arg(FActiveRecord.PreBufferUsedSec)
                               .arg(FileNameOf(path))
                         : QStringLiteral("Recording -> ") + FileNameOf(path);
    }
    // The partial file was finalised under the lock; cataloguing it and calling the handler wait
    // until the lock is free.
    if (job.Valid)
    {
        FinishWriteFailure(job);
        QueueTelemetryNotify();
        return false;
    }
    // Does nothing when the pre-buffer's worker already runs or the bridge delivers the audio.
    StartCaptureWorkerIfNeeded();
    QueueTelemetryNotify();
    return true;
}

// Pausing leaves the file and the capture worker as they are. UseBlockLocked drops the blocks that
// arrive meanwhile, so the pause takes no time in the recording. In other states the call only
// sends telemetry.
void TAudioRecorderService::PauseOrResumeRecording()
{
    {
        std::lock_guard lock(FLock);
        if (FState == arsRecording)
        {
            FState = arsPaused;
            FStatusMsg = QStringLiteral("Recording paused");
        }
        else if (FState == arsPaused)
        {
            FState = arsRecording;
            FStatusMsg = QStringLiteral("Recording resumed");
        }
    }
    QueueTelemetryNotify();
}

// Closes the file, completes the record and picks the next state, all under the caller's lock. It
// does not touch the catalogue: the returned copy goes to StoreRecording once the lock is free.
TAudioRecordingRecord TAudioRecorderService::FinishRecordingLocked(const QString& AStatusPrefix)
{
    if (FWav)
    {
        QString error;
        FWav->Finish(error);
        FWavDataBytesWritten = FWav->DataBytesWritten();
        // Read after Finish, when the header is written and a torn last frame is cut, so the size
        // is that of the closed file.
        FActiveRecord.FileSizeBytes = QFileInfo(FActiveRecord.FilePath).size();
        FActiveRecord.DurationMs =
            FWavDataBytesWritten * 1000 / std::max<std::int64_t>(std::int64_t(FWavSampleRate) * FWavChannels * 2, 1);
        FWav.reset();
    }
    FActiveRecord.TxRxSegmentsJson = SegmentsToJson(FSegments);
    const TAudioRecordingRecord saved = FActiveRecord;
    // Pre-buffer settings changed during the recording take effect here, since ApplyConfig leaves
    // the ring alone while a file is open.
    EnsurePreRingLocked();
    const QString name = FileNameOf(saved.FilePath);
    if (FConfig.PreBufferSeconds > 0)
    {
        FState = arsMonitoringPreBuffer;
        FStatusMsg = AStatusPrefix + QStringLiteral("Saved %1 (%2) \u2022 Pre-buffer %3s armed")
                                         .arg(name, saved.GetDurationText())
                                         .arg(FConfig.PreBufferSeconds);
    }
    else
    {
        FState = arsIdle;
        FStatusMsg = AStatusPrefix + QStringLiteral("Saved %1 (%2)").arg(name, saved.GetDurationText());
    }
    return saved;
}

// Call it without FLock: the failure path takes the lock to set the status. Without storage it
// reports success, so the saved handler still runs. When the storage throws, the id is cleared and
// the WAV file stays on disk.
bool TAudioRecorderService::StoreRecording(TAudioRecordingRecord& ARecord, QString* AError)
{
    if (!FStorage)
        return true;
    try
    {
        FStorage->SaveRecording(ARecord);
        return true;
    }
    catch (const std::exception& e)
    {
        const QString why = QString::fromUtf8(e.what());
        if (AError)
            *AError = why;
        std::lock_guard lock(FLock);
        ARecord.Id = 0;
        FStatusMsg = QStringLiteral("Recording kept as %1, but the recordings list could not store it: %2")
                         .arg(FileNameOf(ARecord.FilePath), why);
        return false;
    }
}

// The result tells whether there was a recording to stop, not whether it was catalogued. A storage
// failure still returns true, with the reason in AStoreError and in the status, and the saved
// handler is then not called.
bool TAudioRecorderService::StopRecording(TAudioRecordingRecord& ASavedRecord, QString* AStoreError)
{
    ASavedRecord = {};
    TAudioRecordingRecord saved;
    bool preOff = false;
    {
        std::lock_guard lock(FLock);
        if (FState != arsRecording && FState != arsPaused)
            return false;
        saved = FinishRecordingLocked(QString());
        preOff = FConfig.PreBufferSeconds <= 0;
    }
    // With the pre-buffer off nothing needs the capture any more. The join must not happen under
    // FLock, because the worker may be waiting for that lock with its last block.
    if (preOff)
        StopCaptureWorker();
    const bool stored = StoreRecording(saved, AStoreError);
    ASavedRecord = saved;
    if (stored)
    {
        // Copied under the lock and called outside it, so the handler may call back into the
        // service.
        TAudioRecordingSavedEvent handler;
        {
            std::lock_guard lock(FLock);
            handler = FOnRecordingSaved;
        }
        if (handler)
            handler(saved);
    }
    QueueTelemetryNotify();
    return true;
}

// Completes a recording that a write error ended. AppendWavFramesLocked has already closed the
// file and put the record into AJob; this part does what must not run under FLock. Callers may
// pass a job that was never filled.
void TAudioRecorderService::FinishWriteFailure(TSaveJob& AJob)
{
    if (!AJob.Valid)
        return;
    // Cleared first, so a second call with the same job does not catalogue the recording twice.
    AJob.Valid = false;
    TAudioRecordingRecord saved = AJob.Record;
    bool stopCapture = false;
    bool onCaptureThread = false;
    {
        std::lock_guard lock(FLock);
        // Idle means that no pre-buffer is armed, so the capture has no further use.
        stopCapture = FState == arsIdle;
        onCaptureThread = FCaptureThread && FCaptureThread->get_id() == std::this_thread::get_id();
    }
    if (StoreRecording(saved, nullptr))
    {
        TAudioRecordingSavedEvent handler;
        {
            std::lock_guard lock(FLock);
            handler = FOnRecordingSaved;
        }
        if (handler)
        {
            if (OnMainThread())
                handler(saved);
            else
                Platform::QueueCall(FEventContext.get(), [handler, saved] { handler(saved); });
        }
    }
    if (stopCapture)
    {
        // The capture worker cannot join itself: the main thread stops it.
        if (onCaptureThread)
            Platform::QueueCall(FEventContext.get(), [this] {
                // The state is read again when the queued call runs: a recording started in the
                // meantime needs the worker to go on.
                TAudioRecorderState state;
                {
                    std::lock_guard lock(FLock);
                    state = FState;
                }
                if (state == arsIdle)
                    StopCaptureWorker();
            });
        else
            StopCaptureWorker();
    }
}

bool TAudioRecorderService::AttachLoggedContactToActiveRecording(const Model::ContactLog::TContactRecord& AContact)
{
    {
        std::lock_guard lock(FLock);
        if (FState != arsRecording && FState != arsPaused)
            return false;
        FActiveRecord.ApplyContactRecord(AContact, true);
        FStatusMsg = QStringLiteral("Auto-attached QSO #%1 (%2 %3 %4) to active recording")
                         .arg(AContact.Id)
                         .arg(AContact.Callsign, AContact.Band, AContact.Mode);
    }
    QueueTelemetryNotify();
    return true;
}

bool TAudioRecorderService::GetActiveRecordingDraft(TAudioRecordingRecord& ADraft) const
{
    std::lock_guard lock(FLock);
    if (FState != arsRecording && FState != arsPaused)
    {
        ADraft = {};
        return false;
    }
    ADraft = FActiveRecord;
    return true;
}

// Applies an edited form to the running recording. Unlike the rig's values, blanks overwrite here,
// so the operator can clear a field; only the contact time keeps its old value when none is given.
// Path, format, duration and segments are not taken over, as the recording itself maintains them.
void TAudioRecorderService::UpdateActiveRecordingDraftMeta(const TAudioRecordingRecord& M)
{
    std::lock_guard lock(FLock);
    if (FState != arsRecording && FState != arsPaused)
        return;
    TAudioRecordingRecord& R = FActiveRecord;
    R.ContactLogId = M.ContactLogId;
    R.Callsign = M.Callsign.trimmed().toUpper();
    if (M.ContactTimeUTC > 0)
        R.ContactTimeUTC = M.ContactTimeUTC;
    R.FrequencyKHz = M.FrequencyKHz;
    R.Band = M.Band.trimmed();
    R.Mode = M.Mode.trimmed();
    R.RstSent = M.RstSent.trimmed();
    R.RstRcvd = M.RstRcvd.trimmed();
    R.PowerWatts = M.PowerWatts.trimmed();
    R.OperatorName = M.OperatorName.trimmed();
    R.Location = M.Location.trimmed();
    R.Country = M.Country.trimmed();
    R.GridSquare = M.GridSquare.trimmed().toUpper();
    R.ActivityRef = M.ActivityRef.trimmed().toUpper();
    R.Comments = M.Comments;
}

// ---------------------------------------------------------------- ingest

void TAudioRecorderService::PushLivePeakLocked(float APeak)
{
    // One value per written block. When the array is full it moves left by one, so the newest peak
    // is at the end.
    if (FLivePeakCount < LivePeakCount)
        FLivePeaks[std::size_t(FLivePeakCount++)] = APeak;
    else
    {
        std::copy(FLivePeaks.begin() + 1, FLivePeaks.end(), FLivePeaks.begin());
        FLivePeaks.back() = APeak;
    }
}

// Appends one block to the file and updates duration, segments and live peaks. False means that
// the write failed and the recording is already closed, with its record in AJob; an ignored block
// returns true. AStartMs below 0 stands for the current end of the file.
bool TAudioRecorderService::AppendWavFramesLocked(const std::int16_t* ASamples, std::int64_t ASampleCount,
                                                  std::int64_t AFrames, bool AIsTx, std::int64_t AStartMs,
                                                  TSaveJob& AJob)
{
    if (!FWav || AFrames <= 0 || ASampleCount < AFrames * FWavChannels)
        return true;
    const std::int64_t bytesPerSecond = std::int64_t(FWavSampleRate) * FWavChannels * 2;
    const std::int64_t start = AStartMs < 0 ? FWavDataBytesWritten * 1000 / bytesPerSecond : AStartMs;
    QString error;
    const bool ok = FWav->Append(ASamples, AFrames, error);
    // Read back even after an error, because part of the block may have reached the file. At 16000
    // Hz mono, 3200 more bytes move the end by 100 ms.
    FWavDataBytesWritten = FWav->DataBytesWritten();
    const std::int64_t end = FWavDataBytesWritten * 1000 / bytesPerSecond;
    FActiveRecord.DurationMs = end;
    if (AIsTx)
        FActiveRecord.HasTxAudio = true;
    // A segment grows as long as the transmit state stays the same. UpdateRigState may have opened
    // the new segment already; then this only extends it.
    if (FSegments.empty() || FSegments.back().IsTx != AIsTx)
        FSegments.push_back({start, std::max(end, start + 1), AIsTx});
    else
        FSegments.back().EndMs = std::max(FSegments.back().EndMs, end);
    FLastSegmentIsTx = AIsTx;
    int peak = 0;
    for (std::int64_t i = 0; i < AFrames * FWavChannels; ++i)
        peak = std::max(peak, std::abs(int(ASamples[i])));
    PushLivePeakLocked(std::clamp(float(peak) / 32767.0f, 0.0f, 1.0f));
    if (!ok)
    {
        // A full disk or a file-size limit: what reached the file is finalised and
        // catalogued, and the operator is told why the recording ended.
        AJob.Record = FinishRecordingLocked(QStringLiteral("Recording stopped: cannot write the WAV file (%1) \u2022 ")
                                                .arg(error));
        AJob.Valid = true;
        return false;
    }
    return true;
}

// Sends a mixed block where the state wants it: into the file or into the ring. While paused, idle
// or playing it is dropped, and AUsed stays false so that no telemetry is sent for it.
void TAudioRecorderService::UseBlockLocked(const std::vector<std::int16_t>& ABlock, std::int32_t AFrames,
                                           std::int32_t AChannels, std::int32_t ARate, bool AIsTx, bool& AUsed,
                                           TSaveJob& AJob)
{
    if (FState == arsRecording)
    {
        AppendWavFramesLocked(ABlock.data(), std::int64_t(ABlock.size()), AFrames, AIsTx, -1, AJob);
        AUsed = true;
    }
    else if (FState == arsMonitoringPreBuffer)
    {
        PushPreRingLocked(ABlock.data(), AFrames, AChannels, ARate, AIsTx);
        AUsed = true;
    }
}

// Turns one captured block into the recording's channel layout. Receive and transmit sides are
// worked out per frame, then stored left and right or mixed to mono. A sample beyond the end of an
// input counts as silence, so a short transmit block does no harm. Both peaks are measured before
// mixing.
void TAudioRecorderService::IngestCapturedFrames(const std::vector<std::int16_t>& ARx,
                                                 const std::vector<std::int16_t>& ATx, std::int32_t ARxChannels,
                                                 std::int32_t ATxChannels, std::int32_t AFrameCount,
                                                 std::int32_t ASampleRate, bool AHasSeparateTx)
{
    if (AFrameCount <= 0)
        return;
    bool used = false;
    TSaveJob job;
    {
        std::lock_guard lock(FLock);
        const std::int32_t outCh = EffectiveChannelsLocked();
        const TAudioTxSourceKind kind = FConfig.TxSourceKind;
        const bool tx = RigTxLocked();
        // Needs the open stream as well as the setting: when the transmit device did not open or
        // has failed, the receive side is recorded alone.
        const bool separate = kind == atsSeparateDevice && AHasSeparateTx;
        std::vector<std::int16_t> block(std::size_t(AFrameCount) * std::size_t(outCh));
        int rxPeak = 0;
        int txPeak = 0;
        for (std::int64_t i = 0; i < AFrameCount; ++i)
        {
            std::int32_t rx = 0;
            if (ARxChannels >= 1 && std::size_t(i * ARxChannels) < ARx.size())
                rx = ARx[std::size_t(i * ARxChannels)];
            std::int32_t t = 0;
            // With receive only, the operator's own transmission is kept out of the recording as
            // silence, so the file's time still matches.
            if (kind == atsRxOnly)
            {
                if (tx)
                    rx = 0;
            }
            else if (separate && ATxChannels >= 1 && std::size_t(i * ATxChannels) < ATx.size())
                t = ATx[std::size_t(i * ATxChannels)];
            else if (kind == atsSameAsRx && tx)
            {
                // One device carries both directions, so while the rig transmits its signal moves
                // to the transmit side.
                t = rx;
                rx = 0;
            }
            rxPeak = std::max(rxPeak, std::abs(rx));
            txPeak = std::max(txPeak, std::abs(t));
            if (outCh == 2)
            {
                // Receive left, transmit right. A separate transmit device is recorded on the
                // right while receiving too, since stereo can keep the two apart.
                block[std::size_t(i * 2)] = Clamp16(rx);
                block[std::size_t(i * 2 + 1)] = Clamp16(t);
            }
            else if (separate)
                block[std::size_t(i)] = Clamp16(tx ? t + rx / 4 : rx);
            else
                block[std::size_t(i)] = Clamp16(tx && kind == atsSameAsRx ? t : rx);
        }
        FRxPeakNorm = PeakNorm(rxPeak);
        FTxPeakNorm = PeakNorm(txPeak);
        UseBlockLocked(block, AFrameCount, outCh, ASampleRate, tx, used, job);
    }
    // Does nothing unless the write failed; it runs here because the storage and the handlers must
    // not be called under FLock.
    FinishWriteFailure(job);
    if (used)
        QueueTelemetryNotify();
}

// Switches between the bridge and the recorder's own capture, so that the two do not feed the same
// recording. The flag is set before the worker stops, and StartCaptureWorkerIfNeeded refuses to
// start one while it is set. A repeated call with the same value changes nothing.
void TAudioRecorderService::SetExternalBridgeTapActive(bool AActive)
{
    bool restart = false;
    {
        std::lock_guard lock(FLock);
        if (FExternalBridgeTapActive == AActive)
            return;
        FExternalBridgeTapActive = AActive;
        if (!AActive)
            restart = FState == arsMonitoringPreBuffer || FState == arsRecording;
    }
    if (AActive)
        StopCaptureWorker();
    else if (restart)
        StartCaptureWorkerIfNeeded();
}

bool TAudioRecorderService::ExternalBridgeTapActive() const
{
    std::lock_guard lock(FLock);
    return FExternalBridgeTapActive;
}

// The bridge's counterpart of IngestCapturedFrames: the blocks come from outside, and the bridge's
// own transmit state counts besides the rig's. The microphone is recorded only during transmit, in
// stereo as well.
void TAudioRecorderService::IngestExternalBridgeFrames(const std::vector<std::int16_t>& ARx,
                                                       const std::vector<std::int16_t>& AMic, std::int32_t AFrameCount,
                                                       std::int32_t ASampleRate, bool ABridgeIsTransmitting)
{
    if (AFrameCount <= 0 || ASampleRate <= 0)
        return;
    bool used = false;
    TSaveJob job;
    {
        std::lock_guard lock(FLock);
        const bool recording = FState == arsRecording || FState == arsPaused;
        // An open file fixes the rate; otherwise the configuration decides.
        const std::int32_t target = recording ? std::max(FWavSampleRate, 8000) : FConfig.EffectiveSampleRateHz();
        // 48000 Hz into 16000 Hz takes three samples for one, so 4800 frames become 1600. A
        // remainder of one or two frames at the end of a block is dropped.
        const std::int32_t factor = ASampleRate == 48000 && target == 16000 ? 3 : 1;
        const std::int32_t frames = AFrameCount / factor;
        if (frames <= 0)
            return;
        const std::int32_t outCh = EffectiveChannelsLocked();
        const bool tx = ABridgeIsTransmitting || RigTxLocked();
        // Only the first AFrameCount samples of each block are the block.
        const std::size_t rxLen = std::min(ARx.size(), std::size_t(AFrameCount));
        const std::size_t micLen = std::min(AMic.size(), std::size_t(AFrameCount));
        const auto at = [](const std::vector<std::int16_t>& A, std::size_t ALen, std::size_t AIndex) -> std::int32_t {
            return AIndex < ALen ? A[AIndex] : 0;
        };
        std::vector<std::int16_t> block(std::size_t(frames) * std::size_t(outCh));
        int rxPeak = 0;
        int txPeak = 0;
        for (std::int32_t i = 0; i < frames; ++i)
        {
            const std::size_t j = std::size_t(i) * std::size_t(factor);
            std::int32_t rx = 0;
            std::int32_t t = 0;
            if (factor == 3)
            {
                // The mean of three neighbours: 300, 600 and 900 give 600. Samples past the end
                // count as 0; the microphone below needs all three, otherwise it stays silent.
                rx = (at(ARx, rxLen, j) + at(ARx, rxLen, j + 1) + at(ARx, rxLen, j + 2)) / 3;
                if (j + 2 < micLen)
                    t = (std::int32_t(AMic[j]) + AMic[j + 1] + AMic[j + 2]) / 3;
            }
            else
            {
                rx = at(ARx, rxLen, j);
                t = at(AMic, micLen, j);
            }
            if (!tx)
                t = 0;
            rxPeak = std::max(rxPeak, std::abs(rx));
            txPeak = std::max(txPeak, std::abs(t));
            if (outCh == 2)
            {
                block[std::size_t(i) * 2] = Clamp16(rx);
                block[std::size_t(i) * 2 + 1] = Clamp16(t);
            }
            else
                block[std::size_t(i)] = Clamp16(tx ? rx / 4 + t : rx);
        }
        FRxPeakNorm = PeakNorm(rxPeak);
        FTxPeakNorm = PeakNorm(txPeak);
        UseBlockLocked(block, frames, outCh, target, tx, used, job);
    }
    FinishWriteFailure(job);
    if (used)
        QueueTelemetryNotify();
}

// ---------------------------------------------------------------- telemetry

TAudioLiveTelemetry TAudioRecorderService::BuildTelemetryLocked() const
{
    TAudioLiveTelemetry t;
    t.State = FState;
    t.PlaybackTarget = FConfig.PlaybackTarget;
    t.RxPeakNorm = FRxPeakNorm;
    t.TxPeakNorm = FTxPeakNorm;
    t.PreBufferConfiguredSec = FConfig.PreBufferSeconds;
    // Seconds of audio actually in the ring, which climb to the configured length after arming and
    // fall to 0 when a recording takes them over.
    t.PreBufferReadySec = FPreRingSampleRate > 0 && FPreRingFilledFrames > 0
                              ? double(FPreRingFilledFrames) / double(FPreRingSampleRate)
                              : 0.0;
    if (FState == arsRecording || FState == arsPaused)
    {
        t.ElapsedMs = FActiveRecord.DurationMs;
        t.TotalDurationMs = FActiveRecord.DurationMs;
        t.ActiveCallsign = FActiveRecord.Callsign;
        t.ActiveFilePath = FActiveRecord.FilePath;
    }
    else if (FState == arsPlaying)
    {
        t.ElapsedMs = FPlayCurrentMs;
        t.TotalDurationMs = FPlayTotalMs;
        t.ActiveFilePath = FPlayFilePath;
    }
    t.ActiveIsTx = RigTxLocked();
    t.StatusMessage = FStatusMsg;
    return t;
}

TAudioLiveTelemetry TAudioRecorderService::GetTelemetry() const
{
    std::lock_guard lock(FLock);
    return BuildTelemetryLocked();
}

// The result has the same length whatever was recorded; places not filled yet are 0.
std::vector<float> TAudioRecorderService::CopyLivePeaks() const
{
    std::lock_guard lock(FLock);
    std::vector<float> out(LivePeakCount, 0.0f);
    std::copy(FLivePeaks.begin(), FLivePeaks.begin() + FLivePeakCount, out.begin());
    return out;
}

// Tells the handler about a change, directly on the main thread and queued from a worker. It takes
// FLock, so callers release the lock first. The handler runs outside the lock and may call the
// service.
void TAudioRecorderService::QueueTelemetryNotify()
{
    TAudioTelemetryEvent handler;
    {
        std::lock_guard lock(FLock);
        handler = FOnTelemetry;
    }
    if (!handler)
        return;
    if (OnMainThread())
    {
        handler(GetTelemetry());
        return;
    }
    // One delivery waits at a time; it reads the state when it runs. The handler is
    // read then too, and the call is dropped when the context (the service) is gone.
    if (FEventContext && !FTelemetryQueued->exchange(true))
        Platform::QueueCall(FEventContext.get(), [this, queued = FTelemetryQueued] {
            // Cleared before the state is read: a change that comes after the reading then queues
            // a new delivery and is not lost.
            queued->store(false);
            TAudioTelemetryEvent h;
            TAudioLiveTelemetry t;
            {
                std::lock_guard lock(FLock);
                h = FOnTelemetry;
                t = BuildTelemetryLocked();
            }
            if (h)
                h(t);
        });
}

// ---------------------------------------------------------------- workers

bool TAudioRecorderService::CaptureWorkerRunning() const
{
    // A worker that ended by itself still counts until StopCaptureWorker takes it away.
    std::lock_guard lock(FLock);
    return FCaptureThread != nullptr;
}

// The test and the start share one lock, so two callers cannot start two workers. The stop flag is
// reset here, before the new thread can read it.
void TAudioRecorderService::StartCaptureWorkerIfNeeded()
{
    std::lock_guard lock(FLock);
    if (FExternalBridgeTapActive || FCaptureThread)
        return;
    FCaptureStop = false;
    FCaptureThread = std::make_unique<std::thread>([this] { CaptureThreadProc(); });
}

// The thread object is moved out under the lock and joined outside it, because the worker takes
// FLock for its blocks and a join under the lock could wait for ever. A second caller finds
// nothing to join and returns.
void TAudioRecorderService::StopCaptureWorker()
{
    std::unique_ptr<std::thread> worker;
    {
        std::lock_guard lock(FLock);
        FCaptureStop = true;
        worker = std::move(FCaptureThread);
    }
    if (worker && worker->joinable())
    {
        if (worker->get_id() == std::this_thread::get_id())
            worker->detach(); // never: the capture worker does not stop itself
        else
            worker->join();
    }
}

// The capture worker: reads 100 ms blocks and passes them to IngestCapturedFrames until it is told
// to stop or the receive device fails. Devices and rate are read once at the start, which is why
// ApplyConfig replaces the worker when they change.
void TAudioRecorderService::CaptureThreadProc()
{
    std::int32_t rate = 16000;
    std::int32_t rxId = -1;
    std::int32_t txId = -1;
    bool useTx = false;
    {
        std::lock_guard lock(FLock);
        rate = FConfig.EffectiveSampleRateHz();
        rxId = RecorderFindInputDeviceIdByName(FAudio, FConfig.RxInputDeviceName);
        const QString txName = FConfig.TxInputDeviceName.trimmed();
        // A transmit device with the same name as the receive device is not opened a second time;
        // the recording then uses the receive stream alone.
        useTx = FConfig.TxSourceKind == atsSeparateDevice && !txName.isEmpty() &&
                txName.compare(FConfig.RxInputDeviceName.trimmed(), Qt::CaseInsensitive) != 0;
        if (useTx)
            txId = RecorderFindInputDeviceIdByName(FAudio, FConfig.TxInputDeviceName);
    }
    const int frames = rate / 10;
    std::unique_ptr<TAudioStream> rxStream;
    std::unique_ptr<TAudioStream> txStream;
    if (FAudio)
    {
        QString error;
        rxStream = FAudio->OpenStream({rxId, TAudioDirection::adCapture, rate, 1, frames, CaptureBufferCount}, error);
        // A transmit device that does not open is no reason to stop; the receive side goes on
        // without it.
        if (rxStream && useTx)
            txStream = FAudio->OpenStream({txId, TAudioDirection::adCapture, rate, 1, frames, CaptureBufferCount}, error);
    }
    std::vector<std::int16_t> rxBlock(std::size_t(frames), 0);
    std::vector<std::int16_t> txBlock(std::size_t(frames), 0);
    std::vector<std::int16_t> scratch(std::size_t(frames), 0);
    // A recorder that looks armed but hears nothing would keep empty recordings: a
    // device that fails is reported and ends the worker.
    const QString deviceText = QStringLiteral("RX Audio Error: Unable to open Recorder RX In audio device at %1 kHz.")
                                   .arg(rate / 1000);
    // Closes the streams first, then reports on the main thread, because the handling joins this
    // very thread. A worker that was asked to stop reports nothing, since its errors may come from
    // the stopping.
    const auto fail = [&](const QString& AText) {
        txStream.reset();
        rxStream.reset();
        if (!FCaptureStop.load())
            Platform::QueueCall(FEventContext.get(), [this, AText] { HandleCaptureDeviceFailure(AText); });
    };
    if (FAudio && !rxStream)
    {
        fail(deviceText);
        return;
    }
    constexpr int KReadWaitMs = 90;
    constexpr int KFirstFrameTimeoutMs = 3000; // as the bridge: a real server can take 1.6 s
    int waitedMs = 0; // in the reads' own waits
    bool delivered = false;
    try
    {
        while (!FCaptureStop.load())
        {
            // The short sleep bounds how long a stop has to wait for this branch.
            if (!rxStream)
            {
                // No sound system at all: idle, deliver nothing.
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
                continue;
            }
            const TAudioIoResult r = rxStream->Read(rxBlock.data(), frames, KReadWaitMs);
            // Checked again after the wait: a block that arrives during a stop is thrown away.
            if (FCaptureStop.load())
                break;
            if (r == TAudioIoResult::airError)
            {
                fail(QStringLiteral("RX Audio Error: Recorder RX In audio device stopped at %1 kHz (%2).")
                         .arg(rate / 1000)
                         .arg(rxStream->ErrorText()));
                return;
            }
            // Time-outs count only until the first block. With waits of 90 ms the limit is passed
            // at the 34th (3060 ms); once the device has delivered, a gap is tolerated.
            if (r == TAudioIoResult::airOk)
                delivered = true;
            else if (!delivered && (waitedMs += KReadWaitMs) >= KFirstFrameTimeoutMs)
            {
                fail(deviceText);
                return;
            }
            if (txStream)
            {
                // The last transmit block completed by now goes with this receive block.
                TAudioIoResult t;
                // A wait of 0 empties the queue without delaying the receive side, so transmit
                // audio cannot pile up and drift behind. scratch ends up with the newest complete
                // block.
                while ((t = txStream->Read(txBlock.data(), frames, 0)) == TAudioIoResult::airOk)
                    scratch = txBlock;
                // Losing the transmit device does not end the worker; from then on
                // IngestCapturedFrames is told that there is no separate transmit input.
                if (t == TAudioIoResult::airError)
                    txStream.reset();
            }
            if (r == TAudioIoResult::airOk)
                IngestCapturedFrames(rxBlock, scratch, 1, 1, frames, rate, txStream != nullptr);
        }
    }
    catch (...)
    {
        // Streams close on the way out; the worker ends.
    }
}

// Runs on the main thread after the capture worker has reported its device. Stopping the worker
// first joins the ended thread and clears its place, without which no new worker could start.
void TAudioRecorderService::HandleCaptureDeviceFailure(const QString& AText)
{
    StopCaptureWorker();
    bool recording = false;
    bool heardNothing = false;
    {
        std::lock_guard lock(FLock);
        if (FExternalBridgeTapActive)
            return; // the bridge feeds the recorder now
        recording = FState == arsRecording || FState == arsPaused;
        // A recording without a single data byte is deleted instead of being listed; one that has
        // audio, perhaps from the pre-buffer, is saved below in the usual way.
        heardNothing = recording && (!FWav || FWav->DataBytesWritten() == 0);
        if (heardNothing)
        {
            // The writer goes first: its destructor still writes the header and closes the file,
            // and only then is the file removed.
            FWav.reset();
            QFile::remove(FActiveRecord.FilePath);
            FActiveRecord = TAudioRecordingRecord();
            FSegments.clear();
            FWavDataBytesWritten = 0;
        }
    }
    if (recording && !heardNothing)
    {
        TAudioRecordingRecord saved;
        StopRecording(saved, nullptr);
    }
    {
        // Set last, because StopRecording puts its own state and status there and the device
        // message has to remain visible.
        std::lock_guard lock(FLock);
        FState = arsIdle; // nothing to monitor a pre-buffer from
        FStatusMsg = AText;
    }
    QueueTelemetryNotify();
}

// Checks the file and the state, stops whatever else uses the audio, and starts the playback
// worker. The WAV header is read here as well as in the worker, so that an unsupported file is
// refused with a message before the state changes.
bool TAudioRecorderService::StartPlayback(const QString& AFilePath, std::int64_t AStartOffsetMs, QString& AError)
{
    AError.clear();
    if (AFilePath.trimmed().isEmpty() || !QFileInfo(AFilePath).isFile())
    {
        AError = QStringLiteral("Recording WAV file was not found on disk.");
        return false;
    }
    TAudioPlaybackTarget target;
    {
        std::unique_lock lock(FLock);
        if (FState == arsRecording || FState == arsPaused)
        {
            AError = QStringLiteral("Stop active recording before starting audio playback.");
            return false;
        }
        target = FConfig.PlaybackTarget;
        // On-air playback goes out over the transmitter, so it is refused unless the rig is
        // transmitting at this moment. The worker repeats the test before each chunk.
        if (target == aptOnAirRigTx && !RigTxLocked())
        {
            AError = QStringLiteral("On-Air TX playback requires a connected transceiver actively in TX mode (PTT engaged).");
            FStatusMsg = QStringLiteral("BLOCKED: Engage transceiver TX (PTT) before starting On-Air playback.");
            lock.unlock();
            QueueTelemetryNotify();
            return false;
        }
    }
    // The order matters: stopping playback restarts the capture for an armed pre-buffer, and the
    // next call stops that again. It also joins the former worker, since assigning over a joinable
    // std::thread would end the program.
    StopPlayback();
    StopCaptureWorker();
    TWavInfo info;
    {
        QFile f(AFilePath);
        if (!f.open(QIODevice::ReadOnly))
            AError = QStringLiteral("Cannot open WAV file: ") + f.errorString();
        else
        {
            info = ReadWavInfo(&f);
            if (!info.Valid)
                AError = QStringLiteral("Unsupported or empty WAV audio file.");
        }
    }
    if (!AError.isEmpty())
    {
        // The capture stopped for this playback comes back for the armed pre-buffer.
        bool restart = false;
        {
            std::lock_guard lock(FLock);
            restart = FState == arsMonitoringPreBuffer;
        }
        if (restart)
            StartCaptureWorkerIfNeeded();
        return false;
    }
    {
        std::lock_guard lock(FLock);
        FActivePlayTarget = target;
        const std::int32_t deviceId =
            RecorderFindOutputDeviceIdByName(FAudio, target == aptOnAirRigTx ? FConfig.OnAirTxOutputDeviceName
                                                                             : FConfig.LocalOutputDeviceName);
        FPlayFilePath = AFilePath;
        FPlaySampleRate = info.SampleRate;
        FPlayTotalMs = info.DataSize * 1000 / std::max<std::int64_t>(std::int64_t(info.SampleRate) * info.Channels * 2, 1);
        FPlayCurrentMs = std::clamp<std::int64_t>(AStartOffsetMs, 0, std::max<std::int64_t>(FPlayTotalMs, 0));
        FPlaySeekRequestedFrame = -1;
        // Reset only now, when the former worker has been joined and can no longer miss its stop.
        FPlayStop = false;
        // The state is set and the thread started under one lock, so the worker sees the finished
        // set-up when it first takes FLock.
        FState = arsPlaying;
        FStatusMsg = (target == aptOnAirRigTx ? QStringLiteral("ON-AIR TX PLAYBACK -> ")
                                              : QStringLiteral("Playing (Local Speaker) -> ")) +
                     FileNameOf(AFilePath);
        FPlayThread = std::make_unique<std::thread>(
            [this, path = AFilePath, deviceId, AStartOffsetMs] { PlaybackThreadProc(path, deviceId, AStartOffsetMs); });
    }
    QueueTelemetryNotify();
    return true;
}

// Leaves a request for the worker, which takes it before its next chunk; -1 there means none. The
// position shown moves at once. At 16000 Hz a target of 2500 ms is frame 40000.
void TAudioRecorderService::SeekPlaybackMs(std::int64_t ATargetMs)
{
    {
        std::lock_guard lock(FLock);
        if (FState == arsPlaying && FPlaySampleRate > 0)
        {
            const std::int64_t target = std::clamp<std::int64_t>(ATargetMs, 0, std::max<std::int64_t>(FPlayTotalMs, 0));
            FPlayCurrentMs = target;
            FPlaySeekRequestedFrame = std::int64_t(FPlaySampleRate) * target / 1000;
        }
    }
    QueueTelemetryNotify();
}

void TAudioRecorderService::StopPlayback()
{
    StopPlaybackWithStatus(QStringLiteral("Playback stopped"));
}

// Stops the worker, waits for it and then chooses the next state. It also collects a worker that
// ended by itself and is still held in FPlayThread. It must not run on the playback thread, which
// cannot join itself. When nothing was playing, state and status stay as they are.
void TAudioRecorderService::StopPlaybackWithStatus(const QString& AStatus)
{
    std::unique_ptr<std::thread> worker;
    {
        std::lock_guard lock(FLock);
        FPlayStop = true;
        worker = std::move(FPlayThread);
    }
    {
        // Taking and releasing this lock closes a gap: a worker that has tested FPlayStop but not
        // yet begun to wait holds it, so the wake-up below cannot come too early and be lost.
        std::lock_guard wake(FPlayWakeLock);
    }
    FPlayWake.notify_all();
    if (worker && worker->joinable())
        worker->join();
    bool restart = false;
    {
        std::lock_guard lock(FLock);
        if (FState != arsPlaying)
            return;
        FState = FConfig.PreBufferSeconds >= 1 ? arsMonitoringPreBuffer : arsIdle;
        if (!AStatus.isEmpty())
            FStatusMsg = AStatus;
        FRxPeakNorm = 0;
        FTxPeakNorm = 0;
        restart = FConfig.PreBufferSeconds > 0;
    }
    if (restart)
        StartCaptureWorkerIfNeeded();
    QueueTelemetryNotify();
}

// Paces playback when there is no output device; a stop cuts the wait short.
void TAudioRecorderService::PlaybackPause(int AMs)
{
    std::unique_lock wake(FPlayWakeLock);
    FPlayWake.wait_for(wake, std::chrono::milliseconds(AMs), [this] { return FPlayStop.load(); });
}

// The playback worker: reads chunks of the file, applies the gain, feeds the device and publishes
// position and level. "ended" means that the file is finished or failed, autoStop that the rig
// left transmit. In those cases the worker changes the state itself; after a stop from outside,
// StopPlaybackWithStatus does it.
void TAudioRecorderService::PlaybackThreadProc(QString APath, std::int32_t ADeviceId, std::int64_t AStartOffsetMs)
{
    QString endStatus;
    bool ended = false;
    bool autoStop = false;
    try
    {
        QFile f(APath);
        TWavInfo info;
        if (!f.open(QIODevice::ReadOnly))
            endStatus = QStringLiteral("Cannot open WAV file: ") + f.errorString();
        else if (!(info = ReadWavInfo(&f)).Valid)
            endStatus = QStringLiteral("Unsupported or empty WAV audio file.");
        if (!endStatus.isEmpty())
            ended = true; // the file went between the start and the worker: playback ends
        else
        {
            const std::int32_t rate = std::max(info.SampleRate, 1);
            const std::int32_t channels = info.Channels;
            const std::int64_t align = std::int64_t(channels) * 2;
            const std::int64_t totalFrames = info.DataSize / align;
            // About 50 ms of audio, 800 frames at 16000 Hz, which sets how soon a seek, a new gain
            // or the end of transmit takes effect.
            const std::int32_t chunk = std::max(rate / 20, 256);
            std::vector<std::int16_t> buf(std::size_t(chunk) * std::size_t(channels));
            std::int64_t pos =
                std::clamp<std::int64_t>(std::int64_t(rate) * AStartOffsetMs / 1000, 0, std::max<std::int64_t>(totalFrames, 0));
            f.seek(info.DataOffset + pos * align);
            std::unique_ptr<TAudioStream> out;
            if (FAudio)
            {
                QString error;
                out = FAudio->OpenStream({ADeviceId, TAudioDirection::adPlayback, rate, channels, chunk,
                                          PlaybackBufferCount},
                                         error);
            }
            while (!FPlayStop.load() && pos < totalFrames)
            {
                std::int64_t seek = -1;
                double gain = 1.0;
                {
                    std::lock_guard lock(FLock);
                    // Tested before each chunk, so playback ends with the transmission even when
                    // no rig update calls the stop.
                    if (FActivePlayTarget == aptOnAirRigTx && !RigTxLocked())
                    {
                        autoStop = true;
                        FPlayStop = true;
                    }
                    // Taken and cleared under one lock, so a seek is carried out once and one that
                    // arrives later is not lost.
                    seek = FPlaySeekRequestedFrame;
                    FPlaySeekRequestedFrame = -1;
                    gain = FConfig.PlaybackGainPct / 100.0;
                }
                if (FPlayStop.load())
                    break;
                if (seek >= 0)
                {
                    // A seek to the very end leaves nothing to read, and the loop then ends as a
                    // normal completion.
                    pos = std::clamp<std::int64_t>(seek, 0, totalFrames);
                    f.seek(info.DataOffset + pos * align);
                }
                // Only the data chunk is played, not a chunk that may follow it.
                const std::int64_t want = std::min<std::int64_t>(chunk, totalFrames - pos);
                const qint64 got = want > 0 ? f.read(reinterpret_cast<char*>(buf.data()), want * align) : 0;
                const std::int64_t frames = got > 0 ? got / align : 0;
                if (frames < 1)
                {
                    ended = true;
                    break;
                }
                int peak = 0;
                for (std::int64_t i = 0; i < frames * channels; ++i)
                {
                    // The gain can exceed 100 %, so the result is limited: 30000 at 150 % would be
                    // 45000 and becomes 32767.
                    const auto v = std::int32_t(
                        std::clamp(std::nearbyint(double(buf[std::size_t(i)]) * gain), -32768.0, 32767.0));
                    buf[std::size_t(i)] = std::int16_t(v);
                    peak = std::max(peak, std::abs(v));
                }
                if (out)
                {
                    TAudioIoResult r = TAudioIoResult::airTimeout;
                    // Waits until the device has room for one more chunk. The short waits of 35 ms
                    // let a stop come through while the queue is full.
                    while (!FPlayStop.load() &&
                           (r = out->WaitForQueuedAtMost((PlaybackBufferCount - 1) * chunk, 35)) == TAudioIoResult::airTimeout)
                    {
                    }
                    if (FPlayStop.load())
                        break;
                    if (r == TAudioIoResult::airOk)
                        out->Write(buf.data(), int(frames), 35);
                    else
                        out.reset(); // the device went: go on silently at real-time pace
                }
                // Without a device the pause stands for the playing time: 800 frames at 16000 Hz
                // take 50 ms. This also covers the chunk at which the device was given up.
                if (!out)
                    PlaybackPause(std::max<int>(int(frames * 1000 / rate), 10));
                pos += frames;
                {
                    std::lock_guard lock(FLock);
                    FPlayCurrentMs = pos * 1000 / rate;
                    FRxPeakNorm = PeakNorm(peak);
                    if (FActivePlayTarget == aptOnAirRigTx)
                        FTxPeakNorm = FRxPeakNorm;
                }
                QueueTelemetryNotify();
            }
            if (pos >= totalFrames)
                ended = true;
            // The last chunks are still queued when the file has been read; the stream is kept
            // until they have been played or a stop comes.
            if (out && ended && !FPlayStop.load())
                while (!FPlayStop.load() && out->WaitForQueuedAtMost(0, 35) == TAudioIoResult::airTimeout)
                {
                }
        }
    }
    catch (...)
    {
        ended = true;
        endStatus = QStringLiteral("Playback stopped: the audio device failed.");
    }
    if (!ended && !autoStop)
        return; // someone else stopped playback and completes the change
    // The file ended just as a stop arrived: the stopping thread is waiting in its join and will
    // set the state and its own status.
    if (ended && FPlayStop.load() && !autoStop && endStatus.isEmpty())
        return;
    bool restart = false;
    {
        std::lock_guard lock(FLock);
        // Whoever changed the state first has completed the stop; the worker then leaves it
        // untouched.
        if (FState != arsPlaying)
            return;
        FState = FConfig.PreBufferSeconds > 0 ? arsMonitoringPreBuffer : arsIdle;
        FRxPeakNorm = 0;
        FTxPeakNorm = 0;
        FStatusMsg = autoStop ? QStringLiteral("On-Air playback stopped automatically (transceiver exited TX mode).")
                              : (endStatus.isEmpty() ? QStringLiteral("Playback complete") : endStatus);
        restart = FConfig.PreBufferSeconds > 0;
    }
    // Allowed on this thread, as it starts the capture worker without joining anything. The
    // playback thread's own object stays in FPlayThread until the next stop joins it.
    if (restart)
        StartCaptureWorkerIfNeeded();
    QueueTelemetryNotify();
}

bool TAudioRecorderService::ExtractWavPeaksAndInfo(const QString& AFilePath, std::vector<float>& APeaks,
                                                   std::int64_t& ADurationMs, std::int32_t& ASampleRate,
                                                   std::int32_t& AChannels)
{
    // The full qualification is needed: the bare name would find this member and call itself
    // without end.
    return Service::AudioRecorder::ExtractWavPeaksAndInfo(AFilePath, APeaks, ADurationMs, ASampleRate, AChannels);
}

} // namespace Service::AudioRecorder
