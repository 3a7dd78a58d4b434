#pragma once
// TArqModemService: the engine behind the ARQ tab. It runs one of four engines
// (the native ARQ over codec2's raw-data modes, the managed quillhaven_ardop, an
// outside VARA or ARDOP TNC), keys the transmitter by CAT, a serial line or not at
// all (VOX), keeps one telemetry record, raises the tab's events and optionally
// runs the local TNC server so host programs drive whichever engine runs.
//
// Audio is 8 kHz mono 16-bit in blocks of 400 samples (the audio layer converts
// for devices that run only at 48 kHz). Three threads while the modem runs:
// receive (each block to FeedRxSamples8k), transmit (plays the radio TX FIFO, keys
// on the first block and releases KPttTailDeviceMs / KPttTailNoDeviceMs after the
// last block was taken, on the service's clock, and once a device has played what
// it took) and the protocol tick (RetryTick
// every 120 ms). A device that cannot open, fails or vanishes mid-stream puts its
// thread in the no-device branch, so a burst always drains and PTT is released.
//
// Threads and locks, in the order they may be taken:
//   FPttLock  serialises PTT changes with their requests, so the rig hears them in
//             the order they were made; held across OnSetRigPtt,
//             OnSetSharedSerialLine, the own port's line calls and the server's
//             NotifyPtt (which never waits on a host). Never taken with FLock held.
//             The PTT handlers must not call back into the service.
//   FLock     guards settings, telemetry, identity, link variables, FIFOs, decoder
//             slots and the PTT flag. Never held while joining a thread, raising an
//             event, calling the TNC client, or keying; held only around the
//             server's non-blocking Notify calls.
//   FWakeLock leaf; the threads' idle waits and the host-data throttle.
// Called without any lock of ours: every event handler, the TNC client, thread
// joins, FTncServer.Start/Stop.
//
// Events (OnSpectrumRow … OnLogLine) get copies, are queued to the main thread
// through a life token (a delivery still queued when the service is freed is
// dropped) unless SynchronousCallbacks is set or the caller is the main thread.
// OnSetRigPtt and OnSetSharedSerialLine run at once on the thread changing PTT.
//
// A release reaches the line first and the TNC server afterwards, so no host can
// stand between an unkey and the radio. Destruction stops the modem (releasing
// PTT through the handlers, still set) before it clears the handlers.
#include "Model.ArqData.h"
#include "Model.ArqLink.h"
#include "Model.ArqSignal.h"
#include "Model.PcmRingFifo.h"
#include "Service.ArqTncBridge.h"
#include "Service.CWModem.h"
#include "Service.ModemAudio.h"

#include "Api.FreeDV.h"
#include "Base.Clock.h"

#include <QByteArray>
#include <QObject>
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

namespace Service::ArqModem {

using Model::ArqData::TArqSettings;
using Model::ArqData::TArqTelemetry;
using Service::ModemAudio::IModemAudioBackend;
using Service::ModemAudio::TAudioDeviceItem;

inline constexpr int KArqSampleRate = 8000;
inline constexpr int KArqBlockSamples = 400;
inline constexpr int KArqFifoSamples = 480000;
inline constexpr int KArqSimulatorDeviceId = -99;
inline const QString KArqSimulatorDeviceName = QStringLiteral("ARQ Signal Sim (Demo Peer W1AW)");
inline constexpr std::uint64_t KPttTailDeviceMs = 160;
inline constexpr std::uint64_t KPttTailNoDeviceMs = 70;
// The longest a release waits past the tail for the device to have played its queue.
inline constexpr std::uint64_t KPttDrainLimitMs = 2000;
// Added to the rest of the other station's turn (postamble, trailing silence, PTT
// tail) before we key after decoding its frame: its receiver must be listening
// again when our preamble arrives, and a burst it sends next in the same turn must
// have had time to bring a decoder into sync (about 400 ms of its preamble).
inline constexpr std::uint64_t KTurnaroundMarginMs = 450;
// While a decoder is in sync, nothing keys for this long after each block.
inline constexpr std::uint64_t KInSyncHoldMs = 100;
inline constexpr int KProtocolTickMs = 120;
// Native stream bytes waiting for the link: host data waits (its socket is not
// read) while this much is queued, and the tab's own sends past it are refused.
inline constexpr std::size_t KTxStreamQueueLimit = 1024 * 1024;
inline constexpr int KHostThrottleStepMs = 250;
inline const QString KTxQueueFullText =
    QStringLiteral("The ARQ transmit queue is full (1 MiB); wait until the link has sent some of it.");
inline const QString KNoTncClientText = QStringLiteral("The TNC client is not available in this build.");

// One opened codec2 raw-data mode.
struct TArqCodec2DecoderSlot
{
    std::int32_t ModeConst = 0;
    std::int32_t GearLevel = 0;
    QString GearLabel;
    std::int32_t NominalBps = 0;
    Api::FreeDV::TFreeDvHandle Handle = nullptr;
    std::int32_t BytesPerFrame = 0;
    std::int32_t PayloadBytes = 0;
    std::int32_t MaxModemSamples = 0;
    std::int32_t NomModemSamples = 0;
    std::vector<std::int16_t> RxRing;
    std::int32_t RxRingLen = 0;
};
using TArqDecoderSlots = std::array<TArqCodec2DecoderSlot, 4>;

// A frame one of the receive slots decoded (tests read them).
struct TArqDecodedFrame
{
    int Slot = -1;
    QByteArray Bytes;
    float SnrDb = 0;
};
inline constexpr std::size_t KDecodedFramesKept = 64;

// What a receive slot looks like from outside (tests).
struct TArqNativeSlotView
{
    std::int32_t ModeConst = 0;
    QString GearLabel;
    bool Open = false;
    std::int32_t BytesPerFrame = 0;
    std::int32_t PayloadBytes = 0;
    std::int32_t RxRingLen = 0;
    // Opens of this slot's decoder since the service was made.
    int Opens = 0;
};

// What the frame handler sets aside during one received block, raised after the
// lock in this order; each carries the last value set.
struct TArqRxBlockEvents
{
    QByteArray HostData; // stream bytes for the TNC server's host, in order
    std::vector<QString> LogLines;
    bool HasHeard = false;
    QString HeardCall, HeardGrid, HeardNotes;
    std::int32_t HeardBandwidthHz = 500;
    float HeardSnrDb = 0;
    bool HasChat = false;
    QString ChatFrom, ChatText;
    bool HasFile = false;
    QString FileRemote, FileName, FileSavedPath;
    std::int64_t FileOrigBytes = 0;
    bool TelemetryDue = false; // a telemetry event after the others
};

// What the service needs of the client of an outside or managed TNC. The client
// calls its events on its own reader threads, never with a lock of its held.
class IArqExternalTncClient
{
public:
    enum TProtocol
    {
        tpVaraTcp,
        tpArdopTcp
    };
    struct TEvents
    {
        std::function<void(bool AKeyDown)> OnPttChanged;
        std::function<void(bool ABusy)> OnBusyChanged;
        std::function<void(const QString& ARemoteCall, std::int32_t ABandwidthHz)> OnLinkConnected;
        std::function<void()> OnLinkDisconnected;
        std::function<void(const QString& ARemoteCall, float ASnrDb)> OnPingReply;
        std::function<void(const QString& ARemoteCall, const QString& AGrid, float ASnrDb)> OnStationHeard;
        std::function<void(float ASnrDb)> OnSnrUpdated;
        std::function<void(std::int32_t ASpeedLevel, std::int32_t ABps)> OnBitrateUpdated;
        std::function<void(std::int32_t AQueuedBytes)> OnBufferUpdated;
        std::function<void(const QByteArray& AData)> OnRxData;
        std::function<void(const QString& ALine)> OnLogLine;
    };
    virtual ~IArqExternalTncClient() = default;
    // Before any connect.
    virtual void SetEvents(TEvents AEvents) = 0;
    virtual bool StartManagedArdop(std::uint16_t APort, const QString& ARxDevice, const QString& ATxDevice,
                                   const QString& AMyCall, const QString& AMyGrid, std::int32_t ABandwidthHz,
                                   bool AListenOn, QString& AStatusMsg) = 0;
    virtual bool ConnectExternal(TProtocol AProtocol, const QString& AHost, std::uint16_t AControlPort,
                                 std::uint16_t ADataPort, const QString& AMyCall, const QString& AMyGrid,
                                 std::int32_t ABandwidthHz, bool AListenOn, QString& AStatusMsg) = 0;
    // Closes the connections, ends a managed TNC and releases its PTT.
    virtual void DisconnectTnc() = 0;
    virtual bool IsConnected() const = 0;
    virtual void StartConnectCall(const QString& AMyCall, const QString& ATargetCall, std::int32_t ARetries) = 0;
    virtual void SendPing(const QString& ATargetCall) = 0;
    virtual void SendBeacon(const QString& AMyCall, std::int32_t ABandwidthHz) = 0;
    virtual void DisconnectLink() = 0;
    virtual void AbortLink() = 0;
    virtual bool QueuePayloadData(const QByteArray& AData) = 0;
};

// The TNC client over TCP (and the managed TNC looked for in AProgramDir, the
// running program's folder when empty).
std::unique_ptr<IArqExternalTncClient> CreateArqExternalTncClient(const QString& AProgramDir = {});

// What the service runs on besides its libraries.
struct TArqModemEnvironment
{
    // Not owned; must outlive the service. Null: every device fails to open.
    IModemAudioBackend* Audio = nullptr;
    // Makes the own port's lines for serial PTT; empty: the platform's serial port.
    std::function<std::unique_ptr<Service::CWModem::ISerialKeyLines>()> SerialLines;
    // Makes the TNC client; empty: CreateArqExternalTncClient over ProgramDir. A
    // factory that returns null leaves the outside and managed engines refusing to
    // start with KNoTncClientText.
    std::function<std::unique_ptr<IArqExternalTncClient>()> TncClient;
    // The folder searched as the program's by the codec2 binding; empty: the running program's.
    std::string ProgramDir;
    // False: the system's codec2 is not tried.
    bool SystemCodec2 = true;
    // The PTT tail reads this clock; empty: the monotonic one.
    Base::Clock::TMsClock Clock;
};

class TArqModemService
{
public:
    explicit TArqModemService(TArqModemEnvironment AEnvironment = {});
    ~TArqModemService();
    TArqModemService(const TArqModemService&) = delete;
    TArqModemService& operator=(const TArqModemService&) = delete;

    // The FreeDV capture list without its simulator, then the ARQ simulator (-99).
    static std::vector<TAudioDeviceItem> EnumerateAudioInputDevices(IModemAudioBackend* ABackend);
    static std::vector<TAudioDeviceItem> EnumerateAudioOutputDevices(IModemAudioBackend* ABackend);
    // A device name to a position in the backend's list: trimmed; blank or
    // "Default" (any case) is the system default (-1); else the first equal or
    // containing name, ignoring case; none: -1.
    static int FindWaveInDevice(IModemAudioBackend* ABackend, const QString& AName);
    static int FindWaveOutDevice(IModemAudioBackend* ABackend, const QString& AName);
    static bool IsSimulatedDeviceName(const QString& AName);

    void ApplySettings(const TArqSettings& ASettings);
    TArqSettings GetSettings() const;
    void SetStationIdentity(const QString& ACallsign, const QString& AGridSquare);
    QString StationCallsign() const; // "NOCALL" when empty
    TArqTelemetry GetTelemetry() const;

    // Main thread.
    bool StartModem(QString& AStatusMsg);
    void StopModem();

    bool SendBeacon(QString& AStatusMsg);
    bool SendPing(const QString& ATargetCall, QString& AStatusMsg);
    bool ConnectPeer(const QString& ATargetCall, QString& AStatusMsg);
    void DisconnectPeer();
    void AbortImmediate();
    bool SendRawStreamBytes(const QByteArray& ABytes, QString& AStatusMsg);

    // One block of received 8 kHz samples (the receive thread, or the caller in manual
    // mode): level, spectrum, busy detector and, on the native engine, the decoders.
    void FeedRxSamples8k(const std::int16_t* ASamples, int ACount);
    // A burst for the transmit thread (appended to the radio TX FIFO); the native
    // engine only. The link keeps its own copy of a burst it may resend.
    void QueueTxBurst(const std::vector<std::int16_t>& ASamples);
    // One single-frame burst of a codec2 raw-data mode at a drive of -3 dB; empty when
    // the library cannot make it. Its own codec2 instance.
    std::vector<std::int16_t> EncodeRawDataBurst8k(std::int32_t AModeConst, const QByteArray& APayload);
    // The same at any drive (clamped to -24..0 dB).
    std::vector<std::int16_t> BuildRawDataBurstForTest(std::int32_t AModeConst, const QByteArray& APayload,
                                                       float ADriveDb);
    // Every payload a fresh decoder finds in ASamples8k, in order; AOutSnrDb the SNR
    // of the last one (0 when none).
    std::vector<QByteArray> DecodeRawDataBurst8k(std::int32_t AModeConst, const std::vector<std::int16_t>& ASamples8k,
                                                 float& AOutSnrDb);
    std::array<TArqNativeSlotView, 4> NativeSlotsForTest() const;
    // The frames decoded since the last call (at most KDecodedFramesKept, the newest).
    std::vector<TArqDecodedFrame> TakeDecodedFramesForTest();
    // Manual mode: every sample waiting in the radio TX FIFO.
    std::vector<std::int16_t> DrainPendingTxBurstForTest();
    // Any thread; one request per change.
    void SetTxKeyState(bool AKeyDown);

    Service::ArqTncBridge::TArqTncServer& TncServer() { return FTncServer; }
    QString DownloadsDir() const;
    void SetDownloadsDir(const QString& ADir);
    // Set before StartModem: no thread is started.
    void SetManualBurstDrainForTest(bool AOn) { FManualBurstDrainForTest = AOn; }
    bool ManualBurstDrainForTest() const { return FManualBurstDrainForTest; }
    int RadioTxFifoCount() const;
    // No new transmission keys before this time (the other station's turn after the
    // frame we last decoded); what is queued waits in the radio TX FIFO.
    std::uint64_t TxNotBeforeMs() const;
    std::int64_t RxSamplesFed() const { return FRxSamplesFed.load(); }
    std::size_t TxStreamQueueBytes() const;
    // Audio threads that have not returned yet.
    int LiveThreads() const { return FLiveThreads.load(); }

    std::atomic<bool> SynchronousCallbacks{false};

    std::function<void(const std::vector<float>& ASpectrumDb, const TArqTelemetry& ATelemetry)> OnSpectrumRow;
    std::function<void(const TArqTelemetry& ATelemetry)> OnTelemetry;
    std::function<void(bool AIncoming, const QString& ARemoteCall, const QString& AText)> OnChatMessage;
    std::function<void(const QString& ARemoteCall, const QString& AFileName, const QString& ASavedPath,
                       std::int64_t AOrigBytes)>
        OnFileReceived;
    std::function<void(const QString& ACallsign, const QString& AGrid, std::int32_t ABandwidthHz, float ASnrDb,
                       const QString& ANotes)>
        OnStationHeard;
    std::function<void(const QString& AText)> OnLogLine;
    std::function<void(bool AKeyDown)> OnSetRigPtt;
    // True when the owner of a shared port set the line.
    std::function<bool(bool AUseDtr, bool AAsserted)> OnSetSharedSerialLine;

private:
    void RxAudioThreadProc();
    void TxAudioThreadProc();
    void ProtocolTickThreadProc();
    void RetryTick();
    void IdleWait(int AMs);
    std::uint64_t NowMs() const { return Base::Clock::Read(FEnv.Clock); }
    bool UsesRealDeviceLocked() const;
    // False (nothing changed) when AAbortGen is given and an abort or stop came since.
    bool ChangeTxKeyState(bool AKeyDown, const std::uint64_t* AAbortGen);
    bool OpenNativeModesLocked(TArqDecoderSlots& ASlots, QString& AMessage);
    void CloseNativeModesLocked(TArqDecoderSlots& ASlots);
    // The native modem (Service.ArqModem.Native.cpp), with FLock held.
    void ReopenOtherDecodersLocked(TArqDecoderSlots& ASlots, std::size_t AKeep);
    std::vector<std::int16_t> BuildRawDataBurstLocked(std::int32_t AModeConst, const QByteArray& APayload,
                                                      float ADriveDb);
    void QueueTxBurstLocked(const std::vector<std::int16_t>& ASamples);
    // True when a spectrum row is due.
    bool ScaleIntoFftRingLocked(const std::int16_t* ASamples, int ACount, std::vector<std::int16_t>& AScaled);
    void UpdateSpectrumAndBusyLocked();
    void UpdateConstellationLocked(const Api::FreeDV::TFreeDvModemStats* AStats);
    bool FeedNativeSlotsLocked(const std::vector<std::int16_t>& ABlock, TArqRxBlockEvents& AEvents);
    // Every frame a receive slot decoded (the link protocol's entry).
    void HandleArqFrame(int ASlot, const QByteArray& AFrame, const Api::FreeDV::TFreeDvStatsReading& AStats,
                        TArqRxBlockEvents& AEvents);
    bool ExternalEngineLocked() const;

    // With FPttLock held.
    void DrivePttLineHeld(bool AKeyDown, Model::FreeDV::TFreeDvPttMethod AMethod, const QString& APort);
    void SetSerialPttLineHeld(bool AKeyDown, Model::FreeDV::TFreeDvPttMethod AMethod, const QString& APort);
    void CloseSerialPttHeld();

    // The server's and the client's events.
    void WireEvents();
    void HandleHostConnect(const QString& ASourceCall, const QString& ATargetCall);
    void HandleHostBeacon(const QString& ASourceCall, std::int32_t ABandwidthHz);
    void HandleHostDisconnect(bool AImmediateAbort);
    void HandleHostBandwidth(std::int32_t ABandwidthHz);
    void HandleHostListen(bool AListenOn);
    void HandleHostMyCall(const QString& ACall);
    void HandleHostTxData(const QByteArray& AData);
    void HandleTncBusy(bool ABusy);
    void HandleTncLinkConnected(const QString& ARemoteCall, std::int32_t ABandwidthHz);
    void HandleTncLinkDisconnected();
    void HandleTncPingReply(const QString& ARemoteCall, float ASnrDb);
    void HandleTncStationHeard(const QString& ARemoteCall, const QString& AGrid, float ASnrDb);
    void HandleTncSnr(float ASnrDb);
    void HandleTncBitrate(std::int32_t ASpeedLevel, std::int32_t ABps);
    void HandleTncBuffer(std::int32_t AQueuedBytes);
    void HandleTncRxData(const QByteArray& AData);

    QString CallOrNoCallLocked() const;
    Model::ArqData::TArqLinkState IdleLinkStateLocked() const;
    void EmitLog(const QString& AText);
    void DispatchTelemetrySnapshot(const TArqTelemetry& ATelemetry);
    void DispatchTelemetry();
    void DispatchChatEvent(bool AIncoming, const QString& ARemoteCall, const QString& AText);
    void DispatchHeardEvent(const QString& ACall, const QString& AGrid, std::int32_t ABandwidthHz, float ASnrDb,
                            const QString& ANotes);
    void Deliver(std::function<void()> ACall);

    TArqModemEnvironment FEnv;
    std::function<std::unique_ptr<Service::CWModem::ISerialKeyLines>()> FLinesFactory;

    std::mutex FPttLock;
    mutable std::mutex FLock;
    Api::FreeDV::TCodec2ApiLibrary FCodec2Api;
    Service::ArqTncBridge::TArqTncServer FTncServer;
    std::unique_ptr<IArqExternalTncClient> FExtClient; // null without a client
    TArqSettings FSettings;
    TArqTelemetry FTelemetry;
    QString FStationCallsign;
    QString FStationGrid;
    QString FDownloadsDir;
    TArqDecoderSlots FDecoders;
    bool FDecodersOpen = false;
    TArqDecoderSlots FSimDecoders;
    bool FSimDecodersOpen = false;
    std::uint64_t FSimLastBeaconTick = 0;
    Model::ArqSignal::THannWindow FHannWin{};
    Model::ArqSignal::TArqDftBank FDftBank;
    std::array<float, Model::ArqSignal::KFftSize> FFftRing{};
    int FFftWritePos = 0;
    int FFftHopCounter = 0;
    Model::ArqSignal::TSpectrumRow FLastSpecBins{};
    float FNoiseFloorDb = Model::ArqSignal::KNoiseFloorStartDb;
    std::array<int, 4> FDecoderOpens{};
    std::vector<TArqDecodedFrame> FDecodedForTest;
    std::vector<std::int16_t> FRxScaled;
    std::vector<std::uint8_t> FRxFrameBuf;
    Model::PcmRingFifo::TPcmRingFifo FRadioTxFifo{KArqFifoSamples};
    Model::PcmRingFifo::TPcmRingFifo FSimAirRxFifo{KArqFifoSamples};
    Model::PcmRingFifo::TPcmRingFifo FSimAirTxTapFifo{KArqFifoSamples};
    bool FPttAsserted = false;
    std::uint64_t FTxAbortGen = 0; // counts aborts and stops

    // The line keyed last, released whatever the settings say by then (under FPttLock).
    Model::FreeDV::TFreeDvPttMethod FKeyedMethod = Model::FreeDV::fdvPttCat;
    QString FKeyedPort;
    // Own port for serial PTT (under FPttLock).
    std::unique_ptr<Service::CWModem::ISerialKeyLines> FSerialLines;
    bool FSerialOpen = false;

    std::atomic<bool> FModemStop{true};
    std::atomic<bool> FManualBurstDrainForTest{false};
    std::atomic<int> FLiveThreads{0};
    std::atomic<std::int64_t> FRxSamplesFed{0};
    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::thread FRxAudioThread, FTxAudioThread, FProtocolTickThread; // under FLock

    std::atomic<bool> FClosing{false};
    std::unique_ptr<QObject> FLifeToken;
    Service::ModemAudio::TMainThreadDelivery FDelivery;

    // ---- the native link and its application stream
public:
    // A chat line on the link (a record natively, a CR LF line through an outside
    // TNC), echoed to the tab once queued.
    bool SendChatMessage(const QString& AText, QString& AStatusMsg);
    // A file of at most 256 KB as one record on the stream (native or outside TNC).
    bool SendFileTransfer(const QString& AFilePath, QString& AStatusMsg);
    // Manual mode: one protocol tick, as the tick thread runs it.
    void RetryTickForTest() { RetryTick(); }

private:
    Model::ArqLink::TArqLinkConfig LinkConfigLocked() const;
    // Turns the link's frames into bursts, its notices into the server's, and its
    // stream bytes into chat lines and files; the rest into AEvents for after the lock.
    void ApplyLinkOutputLocked(Model::ArqLink::TArqLinkOutput& AOut, TArqRxBlockEvents& AEvents);
    void SendLinkNoticesLocked(const std::vector<Model::ArqLink::TArqTncNotice>& ANotices);
    // Raises what a block or an operation set aside, after the lock.
    void RaiseBlockEvents(const TArqRxBlockEvents& AEvents);
    void MeasureBurstAirTimesLocked();
    using TLinkOperation = std::function<bool(Model::ArqLink::TArqLinkVars&, TArqTelemetry&,
                                              const Model::ArqLink::TArqLinkConfig&, std::uint64_t,
                                              Model::ArqLink::TArqLinkOutput&)>;
    // One link operation under the lock, its output applied, its events raised after.
    bool RunLinkOperation(const TLinkOperation& AOperation, QString& AStatusMsg);

    Model::ArqLink::TArqLinkVars FLink;
    // The burst of the frame awaiting its answer: what a retry queues again.
    std::vector<std::int16_t> FRetryBurst8k;
    // Per slot, the length of one burst in ms and what a frame carries (from the library).
    std::array<std::int32_t, 4> FBurstAirMs{};
    // Per slot, what of a burst follows its last frame: postamble and trailing silence.
    std::array<std::int32_t, 4> FBurstTrailMs{};
    std::uint64_t FTxNotBeforeMs = 0;
    QByteArray FAppRxStreamBuf; // received stream bytes not yet parsed

    // ======== the demo peer (Service.ArqModem.DemoPeer.cpp) ========
public:
    // Manual mode: one turn of the demo peer, as the receive thread runs it.
    void SimTickForTest() { SimTick(); }
    // Every sample waiting in the simulated air FIFO (the peer's bursts).
    std::vector<std::int16_t> TakeSimAirForTest();

private:
    // Feeds a chunk to a set of receive slots: each slot's ring, the library's input
    // steps, a frame handed to AOnFrame (slot, frame) before the other slots'
    // decoders are re-opened and the later slots skip the chunk. True when a frame
    // came. Touches only ASlots, AFrameBuf and the loaded binding: the caller keeps
    // every other thread off the two (FLock for the station's slots).
    bool FeedDecoderSlots(TArqDecoderSlots& ASlots, std::vector<std::uint8_t>& AFrameBuf,
                          const std::int16_t* ASamples, int ACount,
                          const std::function<void(int, const QByteArray&)>& AOnFrame);
    // One turn of the peer (the receive thread's no-device loop while simulated).
    // FLock is held to take the tap, decide on a beacon and write the air, not while
    // the demo decoders run or bursts are built: a PTT release waits behind none of it.
    void SimTick();
    // The peer's state below is the receive thread's alone while the modem runs
    // (StopModem closes the demo slots after joining it).
    // The peer's answer to one decoded frame.
    void SimHandleFrame(const QByteArray& AFrame, std::vector<std::vector<std::int16_t>>& ABursts);
    // Takes every complete record out of FSimAppRxBuf and answers it.
    void SimReadRecords(std::uint8_t ASessionId, std::vector<std::vector<std::int16_t>>& ABursts);
    // One data frame in demo slot 2's mode, the payload cut to what the frame holds.
    void SimAddDataBurst(std::uint8_t ASessionId, const QByteArray& APayload,
                         std::vector<std::vector<std::int16_t>>& ABursts);
    QString FSimConnectedToCall;
    std::uint8_t FSimSessionId = 0;
    std::uint8_t FSimTxSeq = 1;
    QByteArray FSimAppRxBuf;
    std::vector<std::int16_t> FSimChunk;
    std::vector<std::uint8_t> FSimFrameBuf;
    // ======== end of the demo peer ========
};

} // namespace Service::ArqModem
