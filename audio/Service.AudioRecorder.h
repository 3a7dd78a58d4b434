#pragma once
// The station's TX/RX recorder: per-contact WAV recordings of the receive and
// transmit audio, from its own capture worker or from the audio bridge's tap, with a
// rolling pre-buffer of up to 45 s, TX/RX segments, the contact's data, the row in
// the recordings store, live peaks and telemetry; and playback of a recording on the
// local speaker or into the transceiver's transmit audio while the rig transmits.
//
// Files: 16-bit PCM WAV in <root>/yyyy-mm/, created new (never replacing a file: the
// name is retried), every block written through to the kernel, the header refreshed
// at most every 2.5 s and at the end. A write error (a full disk) stops the recording
// with a status that says why; what was written is finalised and catalogued.
//
// Threads: the main thread (every public call but the ingests); the capture worker
// (IngestCapturedFrames); the bridge's receive thread (IngestExternalBridgeFrames);
// the playback worker.
// Locks: FLock (re-entrant) guards every field; ingest holds it for a whole block
// (the WAV file is written under it). It is never held while waiting for a worker,
// calling the store, or calling OnRecordingSaved or OnTelemetry. Workers read their
// stop flags without it. FPlayWakeLock only wakes a pacing playback worker; it is
// never taken with FLock held.
// Events: OnTelemetry runs on the main thread; from other threads one delivery at a
// time is queued (it reads the telemetry when it runs, so a busy main thread sees
// the latest state, never a backlog), bound to a context object that dies with the
// service. OnRecordingSaved runs on the thread that stopped the recording, after the
// row was stored; when a write error stopped it on an audio thread, it is queued to
// the main thread.
#include "Model.AudioRecording.h"
#include "Platform.Audio.h"
#include "Service.AudioRecorder.Wav.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace Storage {
class TAudioRecordingStorage;
}

namespace Service::AudioRecorder {

using namespace Model::AudioRecording;

inline constexpr int LivePeakCount = 240;
inline constexpr int CaptureBufferCount = 6;
inline constexpr int PlaybackBufferCount = 6;

class TAudioRecorderService
{
public:
    using TTickClock = std::function<std::uint64_t()>;
    using TUtcClock = std::function<QDateTime()>;

    // AStorage: not owned, may be null. ACustomRecordingsDir empty: the data folder's
    // recordings folder. AAudio: the sound system (not owned; null: no devices, the
    // capture worker idles and playback runs silently). AClock: monotonic ms (header
    // refresh, fallback names); ANow: UTC now (file names, time stamps).
    TAudioRecorderService(Storage::TAudioRecordingStorage* AStorage, const QString& ACustomRecordingsDir,
                          Platform::Audio::TAudioSystem* AAudio = nullptr, TTickClock AClock = {},
                          TUtcClock ANow = {});
    ~TAudioRecorderService();
    TAudioRecorderService(const TAudioRecorderService&) = delete;
    TAudioRecorderService& operator=(const TAudioRecorderService&) = delete;

    Storage::TAudioRecordingStorage* Storage() const { return FStorage; }
    QString RecordingsDir() const { return FRecordingsDir; }
    void SetOnTelemetry(TAudioTelemetryEvent AHandler);
    void SetOnRecordingSaved(TAudioRecordingSavedEvent AHandler);

    std::vector<TAudioDeviceItem> EnumerateInputDevices() const;
    std::vector<TAudioDeviceItem> EnumerateOutputDevices() const;

    TAudioRecorderConfig GetConfig() const;
    void ApplyConfig(const TAudioRecorderConfig& AConfig);
    void UpdateRigState(bool ARigConnected, bool AIsTransmitting, double AFreqKHz, const QString& ABand,
                        const QString& AMode, const QString& APowerWatts, const QString& ARigModel);

    bool StartRecording(const TAudioRecordingRecord& AInitialMeta, QString& AError);
    void PauseOrResumeRecording();
    // False when nothing was being recorded. When the store refuses the row the file
    // is kept, the result is true with an Id of 0, OnRecordingSaved is not called,
    // the status says so and AStoreError (when given) holds the store's reason.
    bool StopRecording(TAudioRecordingRecord& ASavedRecord, QString* AStoreError = nullptr);
    bool AttachLoggedContactToActiveRecording(const Model::ContactLog::TContactRecord& AContact);
    bool GetActiveRecordingDraft(TAudioRecordingRecord& ADraft) const;
    void UpdateActiveRecordingDraftMeta(const TAudioRecordingRecord& AMeta);

    // Mono (or the first channel of) 16-bit blocks of the capture devices.
    void IngestCapturedFrames(const std::vector<std::int16_t>& ARxMonoOrStereo,
                              const std::vector<std::int16_t>& ATxMonoOrStereo, std::int32_t ARxChannels,
                              std::int32_t ATxChannels, std::int32_t AFrameCount, std::int32_t ASampleRate,
                              bool AHasSeparateTx);
    void SetExternalBridgeTapActive(bool AActive);
    bool ExternalBridgeTapActive() const;
    // The bridge's post-EQ receive and PC-microphone blocks (48 kHz mono); only the
    // first AFrameCount samples count.
    void IngestExternalBridgeFrames(const std::vector<std::int16_t>& APostEqRxMono,
                                    const std::vector<std::int16_t>& APcMicTxMono, std::int32_t AFrameCount,
                                    std::int32_t ASampleRate, bool ABridgeIsTransmitting);

    TAudioLiveTelemetry GetTelemetry() const;
    // Always 240 values, oldest first; places not yet filled are 0.
    std::vector<float> CopyLivePeaks() const;

    bool StartPlayback(const QString& AFilePath, std::int64_t AStartOffsetMs, QString& AError);
    void SeekPlaybackMs(std::int64_t ATargetMs);
    void StopPlayback();
    static bool ExtractWavPeaksAndInfo(const QString& AFilePath, std::vector<float>& APeaks, std::int64_t& ADurationMs,
                                       std::int32_t& ASampleRate, std::int32_t& AChannels);

    // For tests: whether the capture worker exists, and its device reads so far.
    bool CaptureWorkerRunning() const;

private:
    struct TDrained
    {
        std::vector<std::int16_t> Samples;
        std::int64_t Frames = 0;
        bool AnyTx = false;
        std::int32_t Seconds = 0;
    };
    struct TSaveJob // a stopped recording on its way to the store
    {
        TAudioRecordingRecord Record;
        bool Valid = false;
    };

    std::int32_t EffectiveChannelsLocked() const;
    bool RigTxLocked() const { return FRigConnected && FRigIsTransmitting; }
    void EnsurePreRingLocked();
    void PushPreRingLocked(const std::int16_t* ASamples, std::int64_t AFrames, std::int32_t AChannels,
                           std::int32_t ARate, bool AIsTx);
    TDrained DrainPreRingLocked();
    // False when the write failed; the recording is then stopped (AJob filled).
    bool AppendWavFramesLocked(const std::int16_t* ASamples, std::int64_t ASampleCount, std::int64_t AFrames,
                               bool AIsTx, std::int64_t AStartMs, TSaveJob& AJob);
    void PushLivePeakLocked(float APeak);
    // Closes the file and leaves recording; the record to store.
    TAudioRecordingRecord FinishRecordingLocked(const QString& AStatusPrefix);
    // Stores the record (errors become the status); true when it was stored.
    bool StoreRecording(TAudioRecordingRecord& ARecord, QString* AError);
    void FinishWriteFailure(TSaveJob& AJob);
    void UseBlockLocked(const std::vector<std::int16_t>& ABlock, std::int32_t AFrames, std::int32_t AChannels,
                        std::int32_t ARate, bool AIsTx, bool& AUsed, TSaveJob& AJob);

    void StartCaptureWorkerIfNeeded();
    void StopCaptureWorker();
    void StopPlaybackWithStatus(const QString& AStatus);
    TAudioLiveTelemetry BuildTelemetryLocked() const;
    void QueueTelemetryNotify();
    void CaptureThreadProc();
    // The capture worker's receive device did not open, failed, or delivered no
    // frame within a second; the worker has ended. On the main thread: joins it,
    // drops a recording that got no audio (file and all), saves one that did, and
    // shows why with the recorder back at rest.
    void HandleCaptureDeviceFailure(const QString& AText);
    void PlaybackThreadProc(QString APath, std::int32_t ADeviceId, std::int64_t AStartOffsetMs);
    // Sleeps up to AMs, ending at once when playback is asked to stop.
    void PlaybackPause(int AMs);

    Storage::TAudioRecordingStorage* FStorage;
    QString FRecordingsDir;
    Platform::Audio::TAudioSystem* FAudio;
    TTickClock FClock;
    TUtcClock FNow;

    mutable std::recursive_mutex FLock;
    TAudioRecorderConfig FConfig;
    TAudioRecorderState FState = arsIdle;

    bool FRigConnected = false;
    bool FRigIsTransmitting = false;
    double FRigFreqKHz = 0;
    QString FRigBand, FRigMode, FRigPowerWatts, FRigModel;

    std::vector<std::int16_t> FPreRingSamples;
    std::int64_t FPreRingCapacityFrames = 0;
    std::int64_t FPreRingWriteFrame = 0;
    std::int64_t FPreRingFilledFrames = 0;
    std::int32_t FPreRingChannels = 1;
    std::int32_t FPreRingSampleRate = 16000;
    std::vector<bool> FPreChunkIsTx;

    std::unique_ptr<TWavWriter> FWav;
    std::int64_t FWavDataBytesWritten = 0;
    std::int32_t FWavSampleRate = 16000;
    std::int32_t FWavChannels = 1;
    TAudioRecordingRecord FActiveRecord;
    std::vector<TTxRxSegment> FSegments;
    bool FLastSegmentIsTx = false;

    std::array<float, LivePeakCount> FLivePeaks{};
    std::int32_t FLivePeakCount = 0;

    TAudioPlaybackTarget FActivePlayTarget = aptLocalSpeaker;
    QString FPlayFilePath;
    std::int64_t FPlayTotalMs = 0;
    std::int64_t FPlayCurrentMs = 0;
    std::int32_t FPlaySampleRate = 0;
    std::int64_t FPlaySeekRequestedFrame = -1;

    QString FStatusMsg;
    float FRxPeakNorm = 0;
    float FTxPeakNorm = 0;

    std::unique_ptr<std::thread> FCaptureThread;
    std::atomic<bool> FCaptureStop{false};
    std::unique_ptr<std::thread> FPlayThread;
    std::atomic<bool> FPlayStop{false};
    std::mutex FPlayWakeLock;
    std::condition_variable FPlayWake;
    bool FExternalBridgeTapActive = false;

    TAudioTelemetryEvent FOnTelemetry;
    TAudioRecordingSavedEvent FOnRecordingSaved;
    std::unique_ptr<QObject> FEventContext;
    std::shared_ptr<std::atomic<bool>> FTelemetryQueued = std::make_shared<std::atomic<bool>>(false);
};

} // namespace Service::AudioRecorder
