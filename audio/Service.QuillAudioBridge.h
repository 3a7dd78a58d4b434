#pragma once
// The audio bridge between the PC's sound devices and the radio's sound card: the
// radio's receive audio through the receive chain to the PC speaker, and in full
// transceive the PC microphone through the transmit chain to the radio's transmit
// input, keyed by CAT, CAT TX1, a serial line or the radio's own VOX. 48000 Hz mono,
// 20 ms blocks, two drift-following FIFOs between the capture and playback threads.
//
// Threads: the radio RX thread and the speaker-out thread always; the mic-in thread,
// the radio TX-out thread and the transmit watchdog in full transceive. The watchdog
// runs the transmit time-out and the VOX hang on its own clock, so PTT drops on time
// even when no microphone buffer arrives (a device that failed or vanished).
//
// Locks: FLock (re-entrant) guards settings, telemetry, flags, the DSP and both FIFOs;
// no thread holds it across a device wait or an outside callback, except the spectrum
// handler when callbacks are synchronous. FPttLock serialises every hardware PTT
// change from its decision to its action, so two threads (the operator's PTT and the
// watchdog) can never leave the line in the other's state; it is taken before FLock,
// never inside it, and held across the rig's PTT callback. FSerialLock guards the
// dedicated PTT port. Order: FPttLock, then FSerialLock or FLock, never those two together.
//
// Events: telemetry and spectrum go to the main thread as queued calls carrying
// copies, bound to a context object that dies with the service (late calls are
// dropped); PTT, shared-line and recorder-tap callbacks are called directly on the
// producing thread, outside FLock.
#include "Model.QuillAudio.h"
#include "Platform.Audio.h"
#include "Service.QuillAudioBridge.Dsp.h"

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace Service::QuillAudioBridge {

using Model::QuillAudio::TQuillAudioSettings;
using Model::QuillAudio::TQuillAudioTelemetry;
using Platform::Audio::TAudioDeviceItem;

inline constexpr int BlockSamples = 960;   // 20 ms at 48 kHz
inline constexpr int FifoCapacity = 48000; // each FIFO
inline constexpr int FifoTargetFill = 1920;
// A capture device that has delivered no frame this long after it opened counts as
// one that did not open (a sound server with no card behind it). A real sound
// server's monitor source was seen to take 1.6 s for its first block, so a second
// would refuse working devices.
inline constexpr int FirstFrameTimeoutMs = 3000;

// DTR or RTS of a port opened only to key the transmitter.
class IPttSerialLines
{
public:
    enum TLine
    {
        plDtr,
        plRts
    };
    virtual ~IPttSerialLines() = default;
    virtual bool Open(const QString& APath) = 0;
    virtual bool IsOpen() const = 0;
    virtual void SetLine(TLine ALine, bool AHigh) = 0;
    // Clears both lines, then closes.
    virtual void Close() = 0;
};
// The platform's port: opened as given (O_NOCTTY, exclusive, lines low at once) with
// HUPCL kept set, so the kernel lowers DTR and RTS whenever the port closes, even when
// the program is killed.
std::unique_ptr<IPttSerialLines> CreatePlatformPttSerialLines();

// Millisecond ticks of a monotonic clock.
using TTickClock = std::function<std::uint64_t()>;
std::uint64_t MonotonicTickMs();

class TQuillAudioBridgeService
{
public:
    using TSpectrumEvent = std::function<void(const std::array<float, SpectrumBins>& APreEqDb,
                                              const std::array<float, SpectrumBins>& APostEqDb,
                                              const std::array<float, SpectrumBins>& AFilterCurveDb,
                                              const TQuillAudioTelemetry& ATelemetry)>;
    using TTelemetryEvent = std::function<void(const TQuillAudioTelemetry& ATelemetry)>;
    // Only the first AFrameCount samples of each array count.
    using TRecorderTapEvent = std::function<void(const std::vector<std::int16_t>& APostEqRx48k,
                                                 const std::vector<std::int16_t>& APcMicTx48k, int AFrameCount,
                                                 int ASampleRate, bool AIsTransmitting)>;
    using TPttCallback = std::function<void(bool ATransmit, bool AUseDataAudioTx1)>;
    // First argument true for RTS, false for DTR; the result tells whether the line was set.
    using TSharedSerialLineCallback = std::function<bool(bool AUseRts, bool ALevelHigh)>;

    // AAudio: the sound system (not owned; null: no devices, only the demo input).
    // AClock: the watchdog's and the demo input's clock (monotonic ms by default).
    explicit TQuillAudioBridgeService(Platform::Audio::TAudioSystem* AAudio,
                                      std::function<std::unique_ptr<IPttSerialLines>()> ASerialLines = {},
                                      TTickClock AClock = {});
    ~TQuillAudioBridgeService();
    TQuillAudioBridgeService(const TQuillAudioBridgeService&) = delete;
    TQuillAudioBridgeService& operator=(const TQuillAudioBridgeService&) = delete;

    TQuillAudioSettings GetSettings() const;
    void ApplySettings(const TQuillAudioSettings& ASettings);
    TQuillAudioTelemetry GetTelemetry();

    std::vector<TAudioDeviceItem> EnumerateInputDevices(bool AIncludeSimulator) const;
    std::vector<TAudioDeviceItem> EnumerateOutputDevices() const;

    bool StartBridge(QString& AError);
    void StopBridge();
    bool IsRunning() const;
    bool IsPausedForDigitalModem() const;
    bool IsTransmitting() const;

    void NotifyDigitalModemActive(bool ADigitalModemRunning);
    void NotifyExternalRigState(bool ARigConnected, bool ARigIsTransmitting);
    bool SetManualPtt(bool ATransmit, QString& AError);
    void EmergencyAbortTx(const QString& AReason);

    // Offline processing: no threads, no devices, whether or not the bridge runs.
    void ProcessRxBlockDeterministic(const std::vector<std::int16_t>& AIn48k, std::vector<std::int16_t>& AOutSpeaker48k);
    void ProcessTxMicBlockDeterministic(const std::vector<std::int16_t>& AMic48k,
                                        std::vector<std::int16_t>& AOutRadioTx48k);
    void SynthesizeDemoRxBlock(int ACount, std::vector<std::int16_t>& ADemo48k);
    float EvaluateCompositeEqResponseDb(double AFreqHz) const;
    std::array<float, SpectrumBins> BuildFilterCurveBins() const;

    // The watchdog's step: drops PTT after the time-out and ends a VOX hold after its
    // hang. The watchdog thread calls it every few milliseconds.
    void CheckTransmitTimers();

    // Properties. Set them before the bridge starts (they are read under the lock).
    bool SynchronousCallbacks() const;
    void SetSynchronousCallbacks(bool AOn);
    void SetOnSpectrum(TSpectrumEvent AHandler);
    void SetOnTelemetry(TTelemetryEvent AHandler);
    void SetOnRecorderTap(TRecorderTapEvent AHandler);
    void SetOnSetRigPtt(TPttCallback AHandler);
    // How long a receive device may stay silent after it opened (FirstFrameTimeoutMs
    // unless set; tests that pump the devices by hand lengthen it). Before a start.
    void SetFirstFrameTimeoutMs(int AMs) { FFirstFrameTimeoutMs.store(AMs, std::memory_order_relaxed); }
    void SetOnSetSharedSerialLine(TSharedSerialLineCallback AHandler);

    // The latency figure the bridge reports, radio input to speaker output, for the
    // first frame of the block just pushed: its age when read (a 20 ms block when
    // nothing was measured, as with the demo input), the speaker FIFO's fill ahead of
    // it, and how long a frame written to the speaker now waits to be heard (our
    // playback queue and the device's own).
    static float LatencyEstimateMs(int AFifoCount, float ACaptureMs, float APlaybackMs)
    {
        const float capture = ACaptureMs > 0 ? ACaptureMs : 20.0f;
        return capture + float(std::max(0, AFifoCount - BlockSamples)) / 48.0f + std::max(0.0f, APlaybackMs);
    }

private:
    void RefreshStatusLocked();
    bool IsTransmittingNowLocked() const;
    void ApplyHardwarePtt(bool ATransmit);
    void SetSerialPttLine(bool ALevel);
    void CloseSerialPtt();
    void EmitTelemetrySnapshot();
    void DeliverSpectrumLocked(const TQuillAudioSpectrum& ASpectrum);
    void ProcessRxBlockLocked(const std::int16_t* AIn, int ACount, bool AToFifo, std::vector<std::int16_t>& AOut);
    void HandleRxBlock(const std::int16_t* AIn, int ACount);
    void SetDeviceError(const QString& AText);
    // A receive-path device that did not open, failed or delivers nothing: the bridge
    // cannot do its job, so it stops (the threads end; the next start, stop or the
    // destructor joins them), unkeys, and keeps the text as its status.
    void StopForDeviceError(const QString& AText);
    // Joins the threads of a bridge that stopped itself (main thread only).
    void JoinEndedThreads();
    bool Stopping() const { return FStopWorkers.load(std::memory_order_acquire); }
    void IdleUntilStopped();
    std::int32_t FindDevice(Platform::Audio::TAudioDirection ADirection, const QString& AName) const;

    void RadioRxThreadProc();
    void SpeakerOutThreadProc();
    void MicInThreadProc();
    void RadioTxOutThreadProc();
    void WatchdogThreadProc();

    Platform::Audio::TAudioSystem* FAudio;
    std::function<std::unique_ptr<IPttSerialLines>()> FSerialFactory;
    TTickClock FClock;

    mutable std::recursive_mutex FLock;
    std::recursive_mutex FPttLock;
    std::mutex FSerialLock;

    TQuillAudioDsp FDsp;
    TQuillAudioSettings FSettings;
    TQuillAudioTelemetry FTelemetry;
    QString FStatusOverride; // an error or abort reason, shown until the next refresh
    bool FSynchronousCallbacks = false;
    bool FRunning = false;
    bool FPausedForDigitalModem = false;
    bool FResumeAfterDigitalModem = false;
    bool FUserPttRequested = false;
    bool FRigExternalTxActive = false;
    bool FVoxTriggered = false;
    bool FMicFailed = false;
    bool FStoppedByError = false; // FStatusOverride says why the bridge stopped
    QString FMicError;
    std::uint64_t FVoxLastVoiceTick = 0;
    std::uint64_t FTxStartTick = 0;
    bool FPttHardwareAsserted = false;
    std::vector<std::int16_t> FLastTxMicBlock;
    TAdaptiveAudioFifo FSpeakerFifo{FifoCapacity};
    TAdaptiveAudioFifo FRadioTxFifo{FifoCapacity};
    std::vector<std::int16_t> FScratchPostEq; // the deterministic entry's post-EQ output

    std::unique_ptr<IPttSerialLines> FSerial; // under FSerialLock
    QString FSerialPath;                      // the port FSerial has open

    std::atomic<bool> FStopWorkers{false};
    std::atomic<int> FFirstFrameTimeoutMs{FirstFrameTimeoutMs};
    // Age of the newest block's first frame when it was read, in ms (0: not measured).
    std::atomic<float> FRxCaptureMs{0};
    // When the last frame written to the speaker will be heard, in ms of the steady
    // clock (0: nothing written yet).
    std::atomic<double> FSpeakerEndMs{0};
    std::vector<std::thread> FThreads;

    TSpectrumEvent FOnSpectrum;
    TTelemetryEvent FOnTelemetry;
    TRecorderTapEvent FOnRecorderTap;
    TPttCallback FOnSetRigPtt;
    TSharedSerialLineCallback FOnSetSharedSerialLine;

    // Context of the queued calls to the main thread; deleted with the service, which
    // drops the calls still queued.
    std::unique_ptr<QObject> FEventContext;
    // At most one telemetry and one spectrum delivery waits for the main thread; a
    // busy main thread skips the ones in between instead of piling them up.
    std::shared_ptr<std::atomic<bool>> FTelemetryQueued = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> FSpectrumQueued = std::make_shared<std::atomic<bool>>(false);
};

} // namespace Service::QuillAudioBridge
