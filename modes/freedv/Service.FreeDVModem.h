#pragma once
// TFreeDVModemService: the FreeDV tab's digital-voice modem around the signal
// paths (Service.FreeDVSignalPath). It opens the mode engine, runs four audio
// threads on the station's sound cards (radio receive, speaker, microphone,
// radio transmit), keys the transmitter by CAT, a serial line or not at all
// (VOX audio), ends every over with its end-of-over audio before it unkeys, and
// reports telemetry, spectrum rows, decoded callsigns and log lines.
//
// All audio is 16 kHz mono 16-bit in blocks of 512 samples. A device that cannot
// be opened, or that fails or vanishes mid-stream, idles its thread (the FIFO it
// would drain is discarded), so an over always drains and PTT is always released.
//
// Threads and locks, in the order they may be taken:
//   FPttLock   serialises PTT changes and their requests, so the rig hears the
//              changes in the order they were made; held across OnSetRigPtt and
//              OnSetSharedSerialLine and the own port's line calls, never taken
//              with FLock held. The handlers must not call SetHardwarePtt,
//              StartTransmit, StopTransmit or StopModem (they may read state).
//   FLock      guards settings, telemetry, station identity, the engine and the
//              signal-path state, both FIFOs and the PTT flags. The signal paths
//              (library calls included) run under it; nothing is called out with
//              it held: no PTT request, no event delivery, no thread join.
//   FWakeLock  leaf; only the idle waits of the audio threads and StopModem's
//              wake-up take it.
// FModemStop is atomic and read by the threads without a lock. Thread joins
// happen with no lock held.
//
// Events: OnSpectrumRow, OnTelemetry, OnDecodedCallsign and OnLogLine get copies
// taken at once, queued to the main thread through a life token (a delivery still
// queued when the service is freed is dropped) unless SynchronousCallbacks is set
// or the caller is the main thread. OnSetRigPtt and OnSetSharedSerialLine are
// called at once on the thread that changes PTT. Handlers are set before the
// modem starts.
//
// Destruction releases PTT (with the handlers still set, so the rig hears the
// unkey) and closes the own port before anything else, then stops and joins the
// threads; no other event is delivered once it has begun.
#include "Base.Clock.h"
#include "Model.FreeDV.h"
#include "Model.FreeDVText.h"
#include "Service.CWModem.h"
#include "Service.FreeDVSignalPath.h"
#include "Service.ModemAudio.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace Service::FreeDVModem {

using Model::FreeDV::TFreeDvMode;
using Model::FreeDV::TFreeDvSettings;
using Model::FreeDV::TFreeDvTelemetry;
using Service::ModemAudio::IModemAudioBackend;
using Service::ModemAudio::TAudioDeviceItem;

inline constexpr int KFreeDvSimulatorDeviceId = -2;
inline const QString KFreeDvSimulatorDeviceName = QStringLiteral("FreeDV Signal Sim (Demo QSO)");
inline constexpr int KFreeDvBlockSamples = 512;
// The threads' waits for their device (ms).
inline constexpr int KRadioRxWaitMs = 45;
inline constexpr int KSpeakerWaitMs = 20;
inline constexpr int KMicWaitMs = 32;
inline constexpr int KRadioTxWaitMs = 20;
// Modem audio queued before an over starts playing (384 ms): more than the
// largest modem frame an engine hands over at once, with room for the jitter of
// the microphone thread.
inline constexpr int KTxPrerollSamples = 12 * KFreeDvBlockSamples;

// What the service runs on besides its libraries.
struct TFreeDvModemEnvironment
{
    // Not owned; must outlive the service. Null: every device fails to open.
    IModemAudioBackend* Audio = nullptr;
    // Makes the own port's lines for serial PTT; empty: the platform's serial port.
    std::function<std::unique_ptr<Service::CWModem::ISerialKeyLines>()> SerialLines;
    // The folder searched as the program's by both bindings; empty: the running program's.
    std::string ProgramDir;
    // False: the system's codec2 is not tried (tests of a missing library).
    bool SystemCodec2 = true;
    // The voice keyer's pause and the VOX hang read this clock; empty: the monotonic one.
    Base::Clock::TMsClock Clock;
    // Tests: the microphone thread only idles, and MicrophonePass runs its passes.
    bool ManualMicrophone = false;
    // False (tests): the signal simulator sends its blocks as fast as they are taken.
    bool SimulatorRealTime = true;
};

class TFreeDVModemService
{
public:
    explicit TFreeDVModemService(const QString& ACustomDllDir = {}, TFreeDvModemEnvironment AEnvironment = {});
    ~TFreeDVModemService();
    TFreeDVModemService(const TFreeDVModemService&) = delete;
    TFreeDVModemService& operator=(const TFreeDVModemService&) = delete;

    // "Default System Input" (-1), the backend's capture devices by id and full
    // name in the system's order, then the simulator (-2) when asked.
    static std::vector<TAudioDeviceItem> EnumerateAudioInputDevices(IModemAudioBackend* ABackend,
                                                                    bool AIncludeSimulator);
    static std::vector<TAudioDeviceItem> EnumerateAudioOutputDevices(IModemAudioBackend* ABackend);
    // A device name to a position in the backend's list (-1: the default device):
    // blank, "System Default …", "DEFAULT" and the list's "Default System …" give
    // the default; then the exact name ignoring case, then the first containing it.
    static int ResolveWaveInDevice(IModemAudioBackend* ABackend, const QString& AName);
    static int ResolveWaveOutDevice(IModemAudioBackend* ABackend, const QString& AName);

    // A voice-keyer recording as 16 kHz mono (see Model.FreeDVClips).
    static bool LoadWavFileMono16k(const QString& AFilePath, std::vector<std::int16_t>& ASamples16k, QString& AError);

    // The signal simulator's demonstration over for AMode at 16 kHz: the demo
    // source through the mode's modem (RADE ends it with an end-of-over frame
    // naming W1AW and 0.8 s of silence), or the source itself without the library.
    std::vector<std::int16_t> BuildDemoOver(TFreeDvMode AMode);

    // Main thread. True when either library loaded.
    bool CheckNativeLibraries(bool& ACodec2Loaded, bool& ARadeLoaded, QString& ASummary);
    void SetStationIdentity(const QString& ACallsign, const QString& AGridSquare);
    QString StationCallsign() const;
    QString StationGrid() const;
    TFreeDvSettings GetSettings() const;
    void ApplySettings(const TFreeDvSettings& ASettings);
    TFreeDvTelemetry GetTelemetry() const;

    // Main thread; StartModem is always a restart.
    bool StartModem(QString& AError);
    void StopModem();
    bool IsModemRunning() const;
    bool StartTransmit(QString& AError);
    // Abort: unkey at once and empty the transmit FIFO. Otherwise the end of the
    // over (and its end-of-over audio) is queued and PTT held until it has played.
    void StopTransmit(bool AImmediateAbort);
    bool IsTransmitting() const;
    // Main thread. Loads the recording (or takes the built-in test call), starts
    // the modem when it does not run and the first over; the call is sent over
    // and over, VoiceKeyerRepeatSec after each over has played out, until it is
    // stopped, an over is aborted, the modem stops or a station answers in a pause.
    bool StartVoiceKeyer(QString& AError);
    // An over in progress ends with its end-of-over signal.
    void StopVoiceKeyer();
    bool IsVoiceKeyerActive() const;
    // One pass of the microphone thread: the voice keyer's step, then the block
    // captured (empty: none) through VOX and, while transmitting, the modulator.
    // The thread runs it; tests with ManualMicrophone call it instead.
    void MicrophonePass(std::span<const std::int16_t> ABlock);

    // Any thread; one request per change.
    void SetHardwarePtt(bool AOn);
    bool IsHardwarePttAsserted() const;
    void ForceReSync();

    // The signal paths under the lock, with their events delivered after it.
    std::vector<std::int16_t> IngestRxPcm16kSamples(std::span<const std::int16_t> ASamples, int ACount);
    std::vector<std::int16_t> ModulateSpeech16kChunk(std::span<const std::int16_t> ASpeech16k, bool AFinishOver);

    // Samples waiting in the FIFOs.
    int SpeakerFifoCount() const;
    int RadioTxFifoCount() const;
    // Ids of the audio threads now running (empty when stopped).
    std::vector<std::thread::id> AudioThreadIds() const;
    // Audio threads that have not returned yet.
    int LiveAudioThreads() const { return FLiveThreads.load(); }
    // Audio threads started since the service was made.
    int AudioThreadsStarted() const { return FStartedThreads.load(); }
    // Text lines and callsigns the text channel has raised since the service was made.
    std::size_t TextEventsRaised() const;

    std::atomic<bool> SynchronousCallbacks{false};

    std::function<void(const std::vector<float>& ASpectrumDb, const TFreeDvTelemetry& ATelemetry)> OnSpectrumRow;
    std::function<void(const TFreeDvTelemetry& ATelemetry)> OnTelemetry;
    std::function<void(const QString& ACallsign, const QString& AModeCode, float ASnrDb, const QString& ASourceTag)>
        OnDecodedCallsign;
    std::function<void(const QString& AText)> OnLogLine;
    std::function<void(bool ATransmit)> OnSetRigPtt;
    // First argument true for RTS, false for DTR; true when the shared CAT port set it.
    std::function<bool(bool AUseRts, bool AAssert)> OnSetSharedSerialLine;

private:
    void RadioRxThreadProc(int ADevice, bool ASimulator);
    void SimulatorThreadProc();
    std::vector<std::int16_t> BuildDemoOverLocked(TFreeDvMode AMode);
    void SpeakerOutThreadProc(int ADevice);
    void MicInThreadProc(int ADevice);
    void RadioTxOutThreadProc(int ADevice);
    void RunThread(void (TFreeDVModemService::*AProc)(int), int ADevice);
    void VoiceKeyerStep();
    void MicBlock(std::span<const std::int16_t> ABlock);
    std::uint64_t NowMs() const { return Base::Clock::Read(FEnv.Clock); }
    // Sleeps up to AMs; returns at once when the modem stops.
    void IdleWait(int AMs);
    bool OpenEngineLocked(TFreeDvMode AMode, QString& AError);
    // With FPttLock held (and FLock not): one request per change. Keying reads the
    // line from the settings; a release drives the line that was keyed before it
    // touches FLock, which the sound threads hold through their codec calls, so an
    // unkey never waits for one.
    void ChangePttHeld(bool AOn);
    void KeyPttLineHeld(Model::FreeDV::TFreeDvPttMethod AMethod, const QString& APort);
    void ReleasePttLineHeld();
    void DrivePttLine(bool AOn, Model::FreeDV::TFreeDvPttMethod AMethod, const QString& APort);
    void SetSerialPttHeld(bool AOn, Model::FreeDV::TFreeDvPttMethod AMethod, const QString& APort);
    void CloseSerialPttHeld();
    // The receive path under the lock, then its events (the text channel's held
    // ones included) delivered with the lock released.
    void IngestAndDeliver(std::span<const std::int16_t> ASamples, int ACount, std::vector<std::int16_t>& ASpeaker);
    void DeliverRxEvents(const Service::FreeDVSignalPath::TFreeDvRxEvents& AEvents,
                         const std::vector<Model::FreeDVText::TFreeDvTextEvent>& ATexts);

    // The codec2 text channel, under FLock (codec2 calls it from inside Tx and
    // Rx). Received lines are only held here: codec2's call is still running on
    // the engine, so nothing may be delivered (and the lock never released)
    // before the block has ended.
    void RebuildVaricodeTxString();
    char NextVaricodeTxChar();
    void HandleVaricodeRxChar(char AChar);
    class TTextLink : public Service::FreeDVSignalPath::IFreeDvTextChannel
    {
    public:
        explicit TTextLink(TFreeDVModemService& AService) : FService(AService) {}
        void RestartTx() override;
        void ClearRx() override;
        char NextTxChar() override { return FService.NextVaricodeTxChar(); }
        void HandleRxChar(char AChar) override { FService.HandleVaricodeRxChar(AChar); }

    private:
        TFreeDVModemService& FService;
    };

    void EmitTelemetry(const TFreeDvTelemetry& ATelemetry);
    void EmitLog(const QString& AText);
    void Deliver(std::function<void()> ACall);

    TFreeDvModemEnvironment FEnv;
    std::function<std::unique_ptr<Service::CWModem::ISerialKeyLines>()> FLinesFactory;

    std::mutex FPttLock;
    mutable std::mutex FLock;
    Api::FreeDV::TCodec2ApiLibrary FCodec2Api;
    Api::FreeDV::TRadeApiLibrary FRadeApi;
    // Before the path, which reaches them through its text channel until it is gone.
    Model::FreeDVText::TFreeDvVaricodeText FVaricode;
    TTextLink FTextLink{*this};
    // Settings, telemetry, engine, rings, resamplers, spectrum and both FIFOs.
    Service::FreeDVSignalPath::TFreeDvSignalPath FPath;
    QString FStationGrid;
    bool FPttRequested = false;
    bool FEooDrainPending = false;
    bool FVoxTriggered = false;
    std::uint64_t FVoxLastVoiceTick = 0;
    // The voice keyer (its pause flag is the path's, which the receiver clears).
    std::vector<std::int16_t> FVoiceKeyerSamples16k;
    std::size_t FVoiceKeyerReadPos = 0;
    std::uint64_t FVoiceKeyerPauseStartTick = 0;
    std::vector<std::int16_t> FKeyerBlock; // the microphone thread's block of the clip
    std::vector<std::int16_t> FRxScratch;  // the radio receive thread's decoded block
    std::vector<std::int16_t> FMicScratch; // the microphone thread's modulated block

    // Own port for serial PTT (under FPttLock).
    std::unique_ptr<Service::CWModem::ISerialKeyLines> FSerialLines;
    bool FSerialOpen = false;

    std::atomic<bool> FModemStop{true};
    std::atomic<int> FLiveThreads{0};
    std::atomic<int> FStartedThreads{0};
    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::vector<std::thread> FThreads; // speaker, radio transmit, radio receive, microphone (under FLock)

    // Set first by the destructor: nothing more is delivered but PTT requests.
    std::atomic<bool> FClosing{false};
    std::unique_ptr<QObject> FLifeToken;
    // With FPttLock: the line keyed last, and a count of StopTransmit calls, so a
    // StartTransmit that a stop overtook while it prepared the over keys nothing.
    struct TPttLine
    {
        bool Keyed = false;
        Model::FreeDV::TFreeDvPttMethod Method{};
        QString Port;
    };
    TPttLine FPttLine;
    std::uint64_t FPttStops = 0;
    Service::ModemAudio::TMainThreadDelivery FDelivery;
};

} // namespace Service::FreeDVModem
