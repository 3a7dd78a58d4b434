/*
 * Runs an ARQ data link over radio, either with a built-in Codec2 OFDM modem that works the sound
 * devices itself or by handing the link to an external TNC client, and offers that link to host
 * programs through a TNC server. StartModem brings up the chosen engine and starts the receive,
 * transmit and protocol threads; StopModem joins them and releases the transmitter. Native bursts
 * wait in FRadioTxFifo until the transmit thread keys the radio and plays them. FLock guards
 * settings, telemetry, FIFOs and link state; FPttLock puts key changes in order and is taken
 * before FLock. Log, telemetry, chat and heard-station events leave through Deliver, while the PTT
 * handlers are called directly.
 */
#include "Service.ArqModem.h"

#include "App.Paths.h"
#include "Service.FreeDVModem.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

namespace Service::ArqModem {

using namespace Model::ArqData;
using Model::CwSignal::cslDtr;
using Model::CwSignal::cslRts;
using Model::FreeDV::fdvPttCat;
using Model::FreeDV::fdvPttSerialDtr;
using Model::FreeDV::fdvPttSerialRts;
using Model::FreeDV::TFreeDvPttMethod;
using Service::FreeDVModem::TFreeDVModemService;

namespace {

// Four blocks of 400 queued each way (200 ms), as the Part's four device buffers.
constexpr Service::ModemAudio::TModemStreamShape KArqStreamShape{KArqSampleRate, KArqBlockSamples, 4, 0};
// The receive thread waits four times this, 60 ms, for a read. That is a little longer than the 50
// ms one block lasts, so a running device has time to fill it.
constexpr int KRxDeviceWaitMs = 15;
// Pause between two looks at an empty or held transmit FIFO. It also bounds how late the end of
// the PTT tail is noticed.
constexpr int KTxIdleMs = 16;
// Kept short because the write loop tests FModemStop only between two writes.
constexpr int KTxDeviceWaitMs = 10;

const QStringList KDefaultNames{QStringLiteral("Default"), QStringLiteral("Default System Input"),
                                QStringLiteral("Default System Output")};

} // namespace

// ---------------------------------------------------------------- devices

std::vector<TAudioDeviceItem> TArqModemService::EnumerateAudioInputDevices(IModemAudioBackend* ABackend)
{
    auto out = TFreeDVModemService::EnumerateAudioInputDevices(ABackend, false);
    // Added after the real devices, so the simulator can be chosen even where that list is empty.
    out.push_back({KArqSimulatorDeviceId, KArqSimulatorDeviceName});
    return out;
}

// The simulator is not listed here: picking it as the input device keeps the real output closed as
// well, see UsesRealDeviceLocked.
std::vector<TAudioDeviceItem> TArqModemService::EnumerateAudioOutputDevices(IModemAudioBackend* ABackend)
{
    return TFreeDVModemService::EnumerateAudioOutputDevices(ABackend);
}

int TArqModemService::FindWaveInDevice(IModemAudioBackend* ABackend, const QString& AName)
{
    // Without a backend the answer is -1, the same start value the audio threads give their index.
    return ABackend ? Service::ModemAudio::LookupDeviceIndex(ABackend->InputDeviceNames(), AName, KDefaultNames) : -1;
}

int TArqModemService::FindWaveOutDevice(IModemAudioBackend* ABackend, const QString& AName)
{
    return ABackend ? Service::ModemAudio::LookupDeviceIndex(ABackend->OutputDeviceNames(), AName, KDefaultNames)
                    : -1;
}

bool TArqModemService::IsSimulatedDeviceName(const QString& AName)
{
    const QString n = AName.trimmed();
    // Both the short key and the display name count, in any letter case and with blanks around
    // them, so " sim_arq_demo " matches.
    return n.compare(QStringLiteral("SIM_ARQ_DEMO"), Qt::CaseInsensitive) == 0 ||
           n.compare(KArqSimulatorDeviceName, Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- the TNC client

namespace {

class TArqTncClientAdapter final : public IArqExternalTncClient
{
public:
    explicit TArqTncClientAdapter(const QString& AProgramDir) : FClient(AProgramDir) {}

    // Replaces the whole set of handlers: an event left empty in AEvents clears the one set
    // before.
    void SetEvents(TEvents AEvents) override
    {
        FClient.OnPttChanged = std::move(AEvents.OnPttChanged);
        FClient.OnBusyChanged = std::move(AEvents.OnBusyChanged);
        FClient.OnLinkConnected = std::move(AEvents.OnLinkConnected);
        // The client passes itself to this event and the interface does not, so a wrapper drops
        // the argument. An empty handler is not wrapped, because the client would then see a
        // handler as set and calling it would fail.
        if (AEvents.OnLinkDisconnected)
            FClient.OnLinkDisconnected = [f = std::move(AEvents.OnLinkDisconnected)](
                                             Service::ArqTncBridge::TArqExternalTncClient&) { f(); };
        else
            FClient.OnLinkDisconnected = nullptr;
        FClient.OnPingReply = std::move(AEvents.OnPingReply);
        FClient.OnStationHeard = std::move(AEvents.OnStationHeard);
        FClient.OnSnrUpdated = std::move(AEvents.OnSnrUpdated);
        FClient.OnBitrateUpdated = std::move(AEvents.OnBitrateUpdated);
        FClient.OnBufferUpdated = std::move(AEvents.OnBufferUpdated);
        FClient.OnRxData = std::move(AEvents.OnRxData);
        FClient.OnLogLine = std::move(AEvents.OnLogLine);
    }
    bool StartManagedArdop(std::uint16_t APort, const QString& ARxDevice, const QString& ATxDevice,
                           const QString& AMyCall, const QString& AMyGrid, std::int32_t ABandwidthHz, bool AListenOn,
                           QString& AStatusMsg) override
    {
        return FClient.StartManagedArdop(APort, ARxDevice, ATxDevice, AMyCall, AMyGrid, ABandwidthHz, AListenOn,
                                         AStatusMsg);
    }
    bool ConnectExternal(TProtocol AProtocol, const QString& AHost, std::uint16_t AControlPort,
                         std::uint16_t ADataPort, const QString& AMyCall, const QString& AMyGrid,
                         std::int32_t ABandwidthHz, bool AListenOn, QString& AStatusMsg) override
    {
        using namespace Model::ArqTncProtocol;
        // Any value other than tpVaraTcp is treated as ARDOP over TCP.
        const TArqExternalProtocol protocol = AProtocol == tpVaraTcp ? aepVaraTcp : aepArdopTcp;
        return FClient.ConnectExternal(protocol, AHost, AControlPort, ADataPort, AMyCall, AMyGrid, ABandwidthHz,
                                       AListenOn, AStatusMsg);
    }
    void DisconnectTnc() override { FClient.DisconnectTnc(); }
    bool IsConnected() const override { return FClient.IsConnected(); }
    void StartConnectCall(const QString& AMyCall, const QString& ATargetCall, std::int32_t ARetries) override
    {
        FClient.StartConnectCall(AMyCall, ATargetCall, ARetries);
    }
    void SendPing(const QString& ATargetCall) override { FClient.SendPing(ATargetCall); }
    void SendBeacon(const QString& AMyCall, std::int32_t ABandwidthHz) override
    {
        FClient.SendBeacon(AMyCall, ABandwidthHz);
    }
    void DisconnectLink() override { FClient.DisconnectLink(); }
    void AbortLink() override { FClient.AbortLink(); }
    bool QueuePayloadData(const QByteArray& AData) override { return FClient.QueuePayloadData(AData); }

private:
    Service::ArqTncBridge::TArqExternalTncClient FClient;
};

} // namespace

// The constructor falls back on this when the environment brings no client factory. Callers get
// the interface alone, as the adapter is private to this unit.
std::unique_ptr<IArqExternalTncClient> CreateArqExternalTncClient(const QString& AProgramDir)
{
    return std::make_unique<TArqTncClientAdapter>(AProgramDir);
}

// ---------------------------------------------------------------- life

TArqModemService::TArqModemService(TArqModemEnvironment AEnvironment)
    : FEnv(std::move(AEnvironment)),
      FLinesFactory(FEnv.SerialLines ? FEnv.SerialLines : Service::CWModem::CreatePlatformSerialKeyLines),
      FCodec2Api({}, FEnv.ProgramDir), FLifeToken(std::make_unique<QObject>())
{
    FCodec2Api.SetSystemSearch(FEnv.SystemCodec2);
    // Chosen before WireEvents runs, which can attach handlers only to an existing client. A
    // supplied factory may return null, and the code that uses FExtClient tests for that.
    FExtClient = FEnv.TncClient ? FEnv.TncClient()
                                : CreateArqExternalTncClient(QString::fromStdString(FEnv.ProgramDir));
    FSettings = TArqSettings::CreateDefault();
    FTelemetry = TArqTelemetry();
    FTelemetry.Engine = FSettings.Engine;
    FTelemetry.Bandwidth = FSettings.Bandwidth;
    // -90 stands for no signal. ChangeTxKeyState puts the transmit level back to it at each
    // key-up.
    FTelemetry.RxLevelDbFs = -90;
    FTelemetry.TxLevelDbFs = -90;
    FLastSpecBins.fill(Model::ArqSignal::KSpectrumStartDb);
    FDownloadsDir = QDir(App::Paths::GetDataDir()).filePath(QStringLiteral("ArqDownloads"));
    Model::ArqSignal::BuildHannWindow(FHannWin);
    Model::ArqSignal::BuildDftBank(FDftBank);
    // Comes last, so an event cannot find settings or telemetry half set up.
    WireEvents();
}

TArqModemService::~TArqModemService()
{
    // An exception that leaves a destructor ends the program, so a failure while stopping or
    // closing is swallowed.
    try {
        // Stopped with the handlers still set, so a service freed while keyed
        // still sends the unkey; only then does nothing more reach the tab.
        StopModem();
        FClosing = true;
        OnSpectrumRow = nullptr;
        OnTelemetry = nullptr;
        OnChatMessage = nullptr;
        OnFileReceived = nullptr;
        OnStationHeard = nullptr;
        OnLogLine = nullptr;
        OnSetRigPtt = nullptr;
        OnSetSharedSerialLine = nullptr;
        std::lock_guard guard(FLock);
        CloseNativeModesLocked(FDecoders);
        CloseNativeModesLocked(FSimDecoders);
    } catch (...) {
    }
}

// Joins the two TNC sides to the service. Commands from a host at the server run the same
// operations the public methods offer, and events from the external client update telemetry and
// are mostly passed on to that host. The handlers hold a plain this pointer, which is one reason
// the destructor stops both sides through StopModem first.
void TArqModemService::WireEvents()
{
    FTncServer.OnHostConnect = [this](const QString& s, const QString& t) { HandleHostConnect(s, t); };
    FTncServer.OnHostBeacon = [this](const QString& s, std::int32_t bw) { HandleHostBeacon(s, bw); };
    // The host callback has no way to carry a result, so the status text is dropped.
    FTncServer.OnHostPing = [this](const QString& t) {
        QString ignored;
        SendPing(t, ignored);
    };
    FTncServer.OnHostDisconnect = [this](bool abort) { HandleHostDisconnect(abort); };
    FTncServer.OnHostBandwidth = [this](std::int32_t bw) { HandleHostBandwidth(bw); };
    FTncServer.OnHostListen = [this](bool on) { HandleHostListen(on); };
    FTncServer.OnHostMyCall = [this](const QString& c) { HandleHostMyCall(c); };
    FTncServer.OnHostTxData = [this](const QByteArray& d) { HandleHostTxData(d); };
    FTncServer.OnLogLine = [this](const QString& l) { EmitLog(l); };
    if (!FExtClient)
        return;
    IArqExternalTncClient::TEvents e;
    // An external TNC keys the radio through the same path as the native modem, so the PTT line,
    // telemetry and host notice follow it too.
    e.OnPttChanged = [this](bool down) { SetTxKeyState(down); };
    e.OnBusyChanged = [this](bool busy) { HandleTncBusy(busy); };
    e.OnLinkConnected = [this](const QString& r, std::int32_t bw) { HandleTncLinkConnected(r, bw); };
    e.OnLinkDisconnected = [this] { HandleTncLinkDisconnected(); };
    e.OnPingReply = [this](const QString& r, float snr) { HandleTncPingReply(r, snr); };
    e.OnStationHeard = [this](const QString& r, const QString& g, float snr) { HandleTncStationHeard(r, g, snr); };
    e.OnSnrUpdated = [this](float snr) { HandleTncSnr(snr); };
    e.OnBitrateUpdated = [this](std::int32_t l, std::int32_t bps) { HandleTncBitrate(l, bps); };
    e.OnBufferUpdated = [this](std::int32_t n) { HandleTncBuffer(n); };
    e.OnRxData = [this](const QByteArray& d) { HandleTncRxData(d); };
    e.OnLogLine = [this](const QString& l) { EmitLog(l); };
    FExtClient->SetEvents(std::move(e));
}

// ---------------------------------------------------------------- configuration

void TArqModemService::ApplySettings(const TArqSettings& ASettings)
{
    // Clamped as a copy before the lock is taken, so other threads see either the old or the new
    // valid set. A running modem keeps the sound devices its threads opened at their start, while
    // the PTT method and port are read again at each key-down.
    TArqSettings s = ASettings;
    s.ClampAndValidate();
    std::lock_guard guard(FLock);
    FSettings = s;
    FTelemetry.Engine = s.Engine;
    FTelemetry.Bandwidth = s.Bandwidth;
}

TArqSettings TArqModemService::GetSettings() const
{
    std::lock_guard guard(FLock);
    return FSettings;
}

void TArqModemService::SetStationIdentity(const QString& ACallsign, const QString& AGridSquare)
{
    std::lock_guard guard(FLock);
    FStationCallsign = NormalizeArqCallsign(ACallsign);
    FStationGrid = AGridSquare.trimmed().toUpper();
}

QString TArqModemService::StationCallsign() const
{
    std::lock_guard guard(FLock);
    return CallOrNoCallLocked();
}

// Methods ending in Locked expect the caller to hold FLock. The stored call stays empty when unset
// and is replaced only on reading, so "NOCALL" is not kept as if it were a real setting.
QString TArqModemService::CallOrNoCallLocked() const
{
    return FStationCallsign.isEmpty() ? QStringLiteral("NOCALL") : FStationCallsign;
}

// The state a link falls back to when no call or ping is under way.
TArqLinkState TArqModemService::IdleLinkStateLocked() const
{
    return FSettings.ListenEnabled ? alsListening : alsOffline;
}

// ARDOP started by this program counts as external too, since it is driven through the same TNC
// client as a TNC that runs elsewhere.
bool TArqModemService::ExternalEngineLocked() const
{
    return FSettings.Engine != aekCodec2Ofdm;
}

TArqTelemetry TArqModemService::GetTelemetry() const
{
    // Asked before FLock is taken: the server and the client have locks of their own.
    const bool listening = FTncServer.IsActive();
    // True for a host program attached to our server as well as for our client attached to an
    // outside TNC.
    const bool connected = FTncServer.HasConnectedHost() || (FExtClient && FExtClient->IsConnected());
    const QString summary = FTncServer.SummaryText();
    std::lock_guard guard(FLock);
    TArqTelemetry t = FTelemetry;
    // These three are overwritten with fresh answers, so a caller who polls sees a host that came
    // or went after FTelemetry was last written.
    t.TncServerListening = listening;
    t.TncClientConnected = connected;
    t.TncServerSummary = summary;
    return t;
}

QString TArqModemService::DownloadsDir() const
{
    std::lock_guard guard(FLock);
    return FDownloadsDir;
}

void TArqModemService::SetDownloadsDir(const QString& ADir)
{
    std::lock_guard guard(FLock);
    FDownloadsDir = ADir;
}

// The NowMs time before which the transmit thread does not start a burst. Zero, set by StartModem,
// means no hold.
std::uint64_t TArqModemService::TxNotBeforeMs() const
{
    std::lock_guard guard(FLock);
    return FTxNotBeforeMs;
}

int TArqModemService::RadioTxFifoCount() const
{
    std::lock_guard guard(FLock);
    return FRadioTxFifo.Count();
}

std::size_t TArqModemService::TxStreamQueueBytes() const
{
    std::lock_guard guard(FLock);
    return std::size_t(FLink.TxStreamQueue.size());
}

// ---------------------------------------------------------------- modem

bool TArqModemService::StartModem(QString& AStatusMsg)
{
    // Makes a second start a restart. It is also needed for the threads below: assigning to a
    // std::thread that is still joinable ends the program, and StopModem leaves all three members
    // empty.
    StopModem();
    TArqSettings s;
    QString call, grid;
    {
        // Copied so that opening a TNC, which can take time and raise events that need FLock, runs
        // without the lock.
        std::lock_guard guard(FLock);
        s = FSettings;
        call = CallOrNoCallLocked();
        grid = FStationGrid;
    }
    QString status;
    const std::int32_t bwHz = ArqBandwidthHz(s.Bandwidth);
    if (s.Engine == aekCodec2Ofdm) {
        std::lock_guard guard(FLock);
        FDecodersOpen = OpenNativeModesLocked(FDecoders, status);
        // A failed start returns before any thread is started, so the service stays in the stopped
        // state StopModem left it in.
        if (!FDecodersOpen) {
            AStatusMsg = status;
            return false;
        }
        status = QStringLiteral("Codec2 OFDM ARQ active (") + ArqBandwidthDisplayName(s.Bandwidth) + QStringLiteral(")");
    } else if (!FExtClient) {
        AStatusMsg = KNoTncClientText;
        return false;
    } else if (s.Engine == aekArdopNative) {
        if (!FExtClient->StartManagedArdop(s.ManagedArdopPort, s.RxInputDevice, s.TxOutputDevice, call, grid, bwHz,
                                           s.ListenEnabled, status)) {
            AStatusMsg = status;
            return false;
        }
    } else {
        // VARA is singled out and the remaining external engine is taken as ARDOP over TCP.
        const auto protocol = s.Engine == aekExternalVaraTnc ? IArqExternalTncClient::tpVaraTcp
                                                             : IArqExternalTncClient::tpArdopTcp;
        if (!FExtClient->ConnectExternal(protocol, s.ExtTncHost, s.ExtTncControlPort, s.ExtTncDataPort, call, grid,
                                         bwHz, s.ListenEnabled, status)) {
            AStatusMsg = status;
            return false;
        }
    }
    // The server would take the outside VARA TNC's own port on this computer.
    const bool collides = s.Engine == aekExternalVaraTnc &&
                          s.ExtTncHost.compare(QStringLiteral("127.0.0.1"), Qt::CaseInsensitive) == 0 &&
                          s.ExtTncControlPort == s.TncServerPort;
    if (s.TncServerMode != atsmOff && !collides) {
        QString msg;
        if (!FTncServer.Start(s.TncServerMode, s.TncServerPort, msg, QStringLiteral("127.0.0.1")))
            EmitLog(QStringLiteral("[TNC-SRV] Warning: ") + msg);
    }
    // Asked before FLock is taken, as in GetTelemetry.
    const bool listening = FTncServer.IsActive();
    const QString summary = FTncServer.SummaryText();
    TArqTelemetry copy;
    {
        std::lock_guard guard(FLock);
        // Leftovers of an earlier run go before the threads start. Otherwise old samples could be
        // sent or an old hold time could delay the first burst.
        FRadioTxFifo.Clear();
        FSimAirRxFifo.Clear();
        FSimAirTxTapFifo.Clear();
        FTxNotBeforeMs = 0;
        FSimLastBeaconTick = 0;
        FLink = Model::ArqLink::TArqLinkVars();
        FRetryBurst8k.clear();
        FAppRxStreamBuf.clear();
        FTelemetry = TArqTelemetry();
        auto& t = FTelemetry;
        t.ModemRunning = true;
        t.Engine = s.Engine;
        t.Bandwidth = s.Bandwidth;
        t.LinkState = IdleLinkStateLocked();
        // Each engine starts at level 1. An external TNC replaces level, rate and gear name
        // through HandleTncBitrate when it reports them.
        t.SpeedLevel = 1;
        t.GearName = s.Engine == aekCodec2Ofdm ? QStringLiteral("SL1 DATAC4") : ArqEngineShortName(s.Engine);
        t.BitrateBps = 87;
        t.RxLevelDbFs = -90;
        t.TxLevelDbFs = -90;
        t.NativeStatus = status;
        t.TncServerListening = listening;
        t.TncServerSummary = summary;
        copy = t;
        // Has to come before the threads are created: StopModem left the flag set and their loops
        // would end at once.
        FModemStop = false;
        // In the test mode no thread runs, and the caller takes the samples out with
        // DrainPendingTxBurstForTest.
        if (!FManualBurstDrainForTest) {
            // Raised before the threads exist, so that a thread which ends quickly cannot count
            // down first.
            FLiveThreads += 3;
            // FLock is still held here and both audio threads begin by taking it, so they wait
            // until the state above is complete. Each thread body catches everything, because an
            // exception leaving a thread function ends the program.
            FRxAudioThread = std::thread([this] {
                try {
                    RxAudioThreadProc();
                } catch (...) {
                }
                --FLiveThreads;
            });
            FTxAudioThread = std::thread([this] {
                try {
                    TxAudioThreadProc();
                } catch (...) {
                }
                --FLiveThreads;
            });
            FProtocolTickThread = std::thread([this] {
                try {
                    ProtocolTickThreadProc();
                } catch (...) {
                }
                --FLiveThreads;
            });
        }
    }
    // Reported after FLock is released, so a handler that calls back into the service, say
    // GetTelemetry, does not run into a lock held here.
    AStatusMsg = status;
    EmitLog(QStringLiteral("[MODEM] ") + status);
    DispatchTelemetrySnapshot(copy);
    return true;
}

// Raises the stop flag, wakes and joins the threads, unkeys, stops server and client, then resets
// state. It does no harm when nothing runs, and StartModem and the destructor rely on that. It
// must not be called with FLock held, nor from one of the three threads, as it joins them.
void TArqModemService::StopModem()
{
    std::thread rx, tx, tick;
    {
        std::lock_guard guard(FLock);
        FModemStop = true;
        // Swapped out under the lock, so of two stops at the same time only one gets each thread
        // to join.
        rx.swap(FRxAudioThread);
        tx.swap(FTxAudioThread);
        tick.swap(FProtocolTickThread);
        // Nothing more goes out: the transmit thread ends on an empty FIFO.
        FRadioTxFifo.Clear();
        // A block the transmit thread has already read carries the old number, and
        // ChangeTxKeyState refuses it.
        ++FTxAbortGen;
    }
    {
        // The empty locked section closes a gap. A thread in IdleWait may have tested FModemStop
        // just before it was set and not yet be asleep; once this lock has been held, that thread
        // is either asleep and gets the notice or will test again. Without it the notice could be
        // lost and the wait would run its full time.
        std::lock_guard wake(FWakeLock);
    }
    FWake.notify_all();
    for (std::thread* t : {&rx, &tx, &tick})
        if (t->joinable()) {
            try {
                t->join();
            } catch (...) {
            }
        }
    // The transmitter before the server and the client, whose stops wait for
    // their threads and sockets.
    SetTxKeyState(false);
    {
        // SetTxKeyState returns early when the key is already up, so the port is closed
        // separately. Methods ending in Held expect FPttLock to be held.
        std::lock_guard ptt(FPttLock);
        CloseSerialPttHeld();
    }
    FTncServer.Stop();
    if (FExtClient)
        FExtClient->DisconnectTnc();
    TArqTelemetry copy;
    {
        std::lock_guard guard(FLock);
        // Done after the join, so no block from the receive thread comes in behind the close.
        CloseNativeModesLocked(FDecoders);
        CloseNativeModesLocked(FSimDecoders);
        FDecodersOpen = FSimDecodersOpen = false;
        FRadioTxFifo.Clear();
        FSimAirRxFifo.Clear();
        FSimAirTxTapFifo.Clear();
        FLink = Model::ArqLink::TArqLinkVars();
        FRetryBurst8k.clear();
        // Engine and bandwidth are taken from the settings again, so the chosen mode stays on
        // show. The link state is offline even with ListenEnabled set, because nothing is
        // listening now.
        FTelemetry = TArqTelemetry();
        FTelemetry.Engine = FSettings.Engine;
        FTelemetry.Bandwidth = FSettings.Bandwidth;
        FTelemetry.LinkState = alsOffline;
        FTelemetry.RxLevelDbFs = -90;
        FTelemetry.TxLevelDbFs = -90;
        FTelemetry.TncServerSummary = QStringLiteral("TNC OFF");
        copy = FTelemetry;
    }
    DispatchTelemetrySnapshot(copy);
}

// ---------------------------------------------------------------- link operations

bool TArqModemService::SendBeacon(QString& AStatusMsg)
{
    QString call;
    std::int32_t bw;
    bool running, external;
    {
        // The values are copied and the lock released before the client is called, since the
        // client's events come back into handlers that take FLock.
        std::lock_guard guard(FLock);
        running = FTelemetry.ModemRunning;
        external = ExternalEngineLocked();
        call = CallOrNoCallLocked();
        bw = ArqBandwidthHz(FSettings.Bandwidth);
    }
    if (!running) {
        AStatusMsg = QStringLiteral("Start the ARQ Modem first.");
        return false;
    }
    if (external) {
        if (FExtClient)
            FExtClient->SendBeacon(call, bw);
        // True means only that the request was handed to the client, not that a beacon went out.
        // The status text is left as it was.
        return FExtClient != nullptr;
    }
    // The native link's rules live in Model::ArqLink as free functions. The lambda only picks the
    // one to run on the variables, telemetry, configuration, time and output that RunLinkOperation
    // hands it.
    return RunLinkOperation(
        [](auto& v, auto& t, const auto& c, std::uint64_t now, auto& o) {
            return Model::ArqLink::SendBeacon(v, t, c, now, o);
        },
        AStatusMsg);
}

bool TArqModemService::SendPing(const QString& ATargetCall, QString& AStatusMsg)
{
    const QString target = NormalizeArqCallsign(ATargetCall);
    // Tested after normalising, so input that normalises to nothing is refused as well.
    if (target.isEmpty()) {
        AStatusMsg = QStringLiteral("Enter a target callsign to Ping.");
        return false;
    }
    bool running, external;
    {
        std::lock_guard guard(FLock);
        running = FTelemetry.ModemRunning;
        external = ExternalEngineLocked();
    }
    if (!running) {
        AStatusMsg = QStringLiteral("Start the ARQ Modem first.");
        return false;
    }
    if (external) {
        if (FExtClient)
            FExtClient->SendPing(target);
        return FExtClient != nullptr;
    }
    return RunLinkOperation(
        [&target](auto& v, auto& t, const auto& c, std::uint64_t now, auto& o) {
            return Model::ArqLink::SendPing(v, t, c, target, now, o);
        },
        AStatusMsg);
}

bool TArqModemService::ConnectPeer(const QString& ATargetCall, QString& AStatusMsg)
{
    const QString target = NormalizeArqCallsign(ATargetCall);
    if (target.isEmpty()) {
        AStatusMsg = QStringLiteral("Enter a remote station or Winlink RMS callsign to connect.");
        return false;
    }
    bool running, external;
    QString call;
    std::int32_t retries;
    {
        std::lock_guard guard(FLock);
        running = FTelemetry.ModemRunning;
        external = ExternalEngineLocked();
        call = CallOrNoCallLocked();
        retries = FSettings.CallRetries;
    }
    if (!running) {
        AStatusMsg = QStringLiteral("Start the ARQ Modem first.");
        return false;
    }
    if (external) {
        if (FExtClient)
            FExtClient->StartConnectCall(call, target, retries);
        return FExtClient != nullptr;
    }
    // The link empties the receive stream for the new call (RxStreamReset).
    return RunLinkOperation(
        [&target](auto& v, auto& t, const auto& c, std::uint64_t now, auto& o) {
            return Model::ArqLink::ConnectPeer(v, t, c, target, now, o);
        },
        AStatusMsg);
}

// Does nothing on a stopped modem, and as there is no result to return, the status text is thrown
// away.
void TArqModemService::DisconnectPeer()
{
    bool external, running;
    {
        std::lock_guard guard(FLock);
        running = FTelemetry.ModemRunning;
        external = ExternalEngineLocked();
    }
    if (!running)
        return;
    if (external) {
        if (FExtClient)
            FExtClient->DisconnectLink();
        return;
    }
    QString ignored;
    RunLinkOperation(
        [](auto& v, auto& t, const auto& c, std::uint64_t now, auto& o) {
            Model::ArqLink::DisconnectPeer(v, t, c, now, o);
            // The link function gives no result, but RunLinkOperation expects a bool from its
            // operation.
            return true;
        },
        ignored);
}

// Stops sending at once and drops the link. Queued samples and the link state go first under one
// lock, then the key is released, and only then are the external TNC, the host and the event
// handlers dealt with. The link part also runs on a stopped modem; the external TNC is called only
// while the modem runs.
void TArqModemService::AbortImmediate()
{
    bool external;
    TArqRxBlockEvents events;
    std::vector<Model::ArqLink::TArqTncNotice> notices;
    {
        std::lock_guard guard(FLock);
        FRadioTxFifo.Clear();
        // Clearing the FIFO stops later blocks, and the new number stops the one already read. If
        // a block was read at number 7 and this makes it 8, ChangeTxKeyState sees the difference
        // and the block is dropped.
        ++FTxAbortGen;
        FRetryBurst8k.clear();
        external = ExternalEngineLocked() && FTelemetry.ModemRunning;
        Model::ArqLink::TArqLinkOutput out;
        Model::ArqLink::AbortImmediate(FLink, FTelemetry, LinkConfigLocked(), out);
        // Taken out before the output is applied, so the notices are held back until the
        // transmitter has been released.
        notices.swap(out.Notices);
        ApplyLinkOutputLocked(out, events);
    }
    // The transmitter first: a TNC that takes its time answering must not hold it.
    SetTxKeyState(false);
    if (external && FExtClient)
        FExtClient->AbortLink();
    {
        std::lock_guard guard(FLock);
        SendLinkNoticesLocked(notices);
    }
    RaiseBlockEvents(events);
}

bool TArqModemService::SendRawStreamBytes(const QByteArray& ABytes, QString& AStatusMsg)
{
    if (ABytes.isEmpty()) {
        AStatusMsg = QStringLiteral("Nothing to send.");
        return false;
    }
    bool external;
    {
        std::lock_guard guard(FLock);
        if (!FTelemetry.ModemRunning) {
            AStatusMsg = QStringLiteral("Start the ARQ Modem first.");
            return false;
        }
        external = ExternalEngineLocked();
    }
    if (!external)
        return RunLinkOperation(
            [&ABytes](auto& v, auto& t, const auto& c, std::uint64_t now, auto& o) {
                return Model::ArqLink::SendRawStreamBytes(v, t, c, ABytes, now, o);
            },
            AStatusMsg);
    // Tested from left to right, so a missing client is not called and nothing is queued without a
    // connection. The three failures share one text.
    if (!FExtClient || !FExtClient->IsConnected() || !FExtClient->QueuePayloadData(ABytes)) {
        AStatusMsg = QStringLiteral("External TNC is not connected.");
        return false;
    }
    AStatusMsg = QStringLiteral("Queued %1 bytes for ARQ delivery.").arg(ABytes.size());
    DispatchTelemetry();
    return true;
}

// ---------------------------------------------------------------- audio

std::vector<std::int16_t> TArqModemService::DrainPendingTxBurstForTest()
{
    std::lock_guard guard(FLock);
    // Sized from the count under the same lock as the read, then cut to what was really delivered.
    // An empty FIFO gives an empty vector.
    std::vector<std::int16_t> out(std::size_t(FRadioTxFifo.Count()));
    const int n = FRadioTxFifo.ReadSamples(out.data(), std::int32_t(out.size()));
    out.resize(std::size_t(n));
    return out;
}

// The input name decides for both directions, so choosing the simulator for receive also keeps the
// transmit sound off the real output. With an external engine no sound device is opened here.
bool TArqModemService::UsesRealDeviceLocked() const
{
    return !IsSimulatedDeviceName(FSettings.RxInputDevice) && FSettings.Engine == aekCodec2Ofdm;
}

// Sleeps for AMs at most and returns at once when a stop is requested, or already was. Loops built
// on it have to test FModemStop themselves, or they would spin after a stop.
void TArqModemService::IdleWait(int AMs)
{
    std::unique_lock wake(FWakeLock);
    FWake.wait_for(wake, std::chrono::milliseconds(AMs), [this] { return FModemStop.load(); });
}

// Feeds the receiver from the sound device or, when there is none, with made-up blocks of faint
// noise that carry the simulated channel's samples. The device is chosen once at thread start, so
// another choice takes effect with the next start.
void TArqModemService::RxAudioThreadProc()
{
    bool device, simulated;
    int index = -1;
    {
        std::lock_guard guard(FLock);
        device = UsesRealDeviceLocked();
        simulated = IsSimulatedDeviceName(FSettings.RxInputDevice);
        if (device)
            index = FindWaveInDevice(FEnv.Audio, FSettings.RxInputDevice);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> in;
    // A device that cannot be opened leaves this null, and the loop then takes the same branch as
    // with no device.
    if (device && FEnv.Audio)
        in = FEnv.Audio->OpenShapedInput(index, KArqStreamShape);
    std::vector<std::int16_t> block(KArqBlockSamples), air(KArqBlockSamples);
    // A fixed seed gives the same noise in each run. With peaks of 48 out of 32768 it lies near
    // -57 dBFS, well below a normal signal.
    std::minstd_rand noise(0x5EED1234u);
    std::uniform_int_distribution<int> dist(-48, 47);
    while (!FModemStop.load()) {
        if (in) {
            const int n = in->Read(block.data(), KArqBlockSamples, KRxDeviceWaitMs * 4);
            if (n < 0) {
                in.reset(); // gone: the no-device branch from here on
                continue;
            }
            // A short read is passed on with its real length, and zero just means another try. The
            // stop flag is tested again because it may have been set during the wait.
            if (n > 0 && !FModemStop.load())
                FeedRxSamples8k(block.data(), n);
            continue;
        }
        if (simulated)
            SimTick();
        int taken = 0;
        {
            std::lock_guard guard(FLock);
            // The simulated station is not heard while we send or have samples waiting, as with a
            // radio that cannot do both at once. Its samples stay in the FIFO until then.
            if (!FPttAsserted && FRadioTxFifo.Count() == 0)
                taken = FSimAirRxFifo.ReadSamples(air.data(), KArqBlockSamples);
        }
        for (int i = 0; i < KArqBlockSamples; ++i) {
            // Added as int and then clamped. 32767 plus 47 is 32814, which would turn into -32722
            // if it were cut straight to 16 bits.
            const int v = dist(noise) + (i < taken ? air[std::size_t(i)] : 0);
            block[std::size_t(i)] = std::int16_t(std::clamp(v, -32767, 32767));
        }
        FeedRxSamples8k(block.data(), KArqBlockSamples);
        // A block lasts 50 ms, so both waits run ahead of real time. With simulated samples
        // waiting, the 14 ms step moves them up to about 3.5 times faster.
        IdleWait(taken > 0 ? 14 : 38);
    }
}

// Takes one block at a time from FRadioTxFifo, keys the transmitter before the block is played and
// unkeys once the FIFO is empty and the tail has passed. Samples and abort number are read under
// one lock, so an abort between reading and keying is noticed.
void TArqModemService::TxAudioThreadProc()
{
    bool device;
    int index = -1;
    {
        std::lock_guard guard(FLock);
        device = UsesRealDeviceLocked();
        if (device)
            index = FindWaveOutDevice(FEnv.Audio, FSettings.TxOutputDevice);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> out;
    if (device && FEnv.Audio)
        out = FEnv.Audio->OpenShapedOutput(index, KArqStreamShape);
    std::vector<std::int16_t> block(KArqBlockSamples);
    std::uint64_t lastBlockTick = 0;
    while (!FModemStop.load()) {
        int n = 0;
        bool keyed, native;
        std::uint64_t gen;
        bool held = false;
        {
            std::lock_guard guard(FLock);
            keyed = FPttAsserted;
            // Only the start of a burst is held back: once keyed, the burst runs on whatever
            // FTxNotBeforeMs says. Held samples stay in the FIFO.
            held = !keyed && NowMs() < FTxNotBeforeMs;
            n = held ? 0 : FRadioTxFifo.ReadSamples(block.data(), KArqBlockSamples);
            gen = FTxAbortGen;
            native = FSettings.Engine == aekCodec2Ofdm;
        }
        if (held) {
            IdleWait(KTxIdleMs);
            continue;
        }
        if (n == 0) {
            // The tail of the device's own buffer (or the drained no-device
            // stream) has played once this much time has passed.
            const std::uint64_t tail = out ? KPttTailDeviceMs : KPttTailNoDeviceMs;
            const std::uint64_t since = NowMs() - lastBlockTick;
            // A sound server queues more than the four device buffers the tail was
            // made for: a device also has to have played what it took, so the end
            // of a burst is not cut off. A device that never says so is not waited
            // for beyond KPttDrainLimitMs.
            const bool played = !out || out->Drained() || since >= tail + KPttDrainLimitMs;
            // Only the native engine unkeys on an empty FIFO. With an external TNC the samples are
            // not ours, and the key follows that TNC's PTT events.
            if (keyed && native && since >= tail && played)
                SetTxKeyState(false);
            IdleWait(KTxIdleMs);
            continue;
        }
        // The end of a burst rarely fills a block. With 150 samples read, the other 250 become
        // silence instead of repeating the block before.
        std::fill(block.begin() + n, block.end(), std::int16_t(0));
        if (!ChangeTxKeyState(true, &gen))
            continue; // aborted meanwhile: the block is dropped
        // Renewed for each block, so the tail is counted from the last one.
        lastBlockTick = NowMs();
        if (!out) {
            {
                std::lock_guard guard(FLock);
                // Without a device the samples are thrown away. Three more blocks on top of the
                // one already read make 200 ms of sound for each 20 ms wait, about ten times real
                // time.
                for (int i = 0; i < 3; ++i)
                    FRadioTxFifo.ReadSamples(block.data(), KArqBlockSamples);
            }
            IdleWait(20);
            continue;
        }
        int pos = 0;
        while (pos < KArqBlockSamples && !FModemStop.load()) {
            // The device may take only part of the block, so the rest is offered again from pos.
            // Zero means it had no room within the wait.
            const int w = out->Write(block.data() + pos, KArqBlockSamples - pos, KTxDeviceWaitMs);
            if (w < 0) {
                out.reset(); // gone mid-burst: the rest drains without it
                break;
            }
            pos += w;
        }
    }
    // Covers a stop in the middle of a burst. StopModem unkeys again after the join, and whichever
    // comes second finds the key up and does nothing.
    SetTxKeyState(false);
}

void TArqModemService::ProtocolTickThreadProc()
{
    while (!FModemStop.load()) {
        RetryTick();
        IdleWait(KProtocolTickMs);
    }
}

// ---------------------------------------------------------------- PTT

void TArqModemService::SetTxKeyState(bool AKeyDown)
{
    // No abort number is given, so the change is made whatever has been aborted before.
    ChangeTxKeyState(AKeyDown, nullptr);
}

// Holds FPttLock from the state change to the end of the line change, so a key-down and a key-up
// from different threads cannot mix their steps. FLock is taken inside it and only for the shared
// state, hence callers must not hold FLock. The result is false only for a block from before an
// abort; finding the key already in the wanted state counts as success.
bool TArqModemService::ChangeTxKeyState(bool AKeyDown, const std::uint64_t* AAbortGen)
{
    std::lock_guard ptt(FPttLock);
    TFreeDvPttMethod method;
    QString port;
    TArqTelemetry copy;
    {
        std::lock_guard guard(FLock);
        // A block taken before an abort or a stop keys nothing.
        if (AAbortGen && *AAbortGen != FTxAbortGen)
            return false;
        // Tested after the abort number, so a stale block is refused in the middle of a burst too.
        // Repeated calls with the same state send no second notice and do not touch the line
        // again.
        if (AKeyDown == FPttAsserted)
            return true;
        FPttAsserted = AKeyDown;
        FTelemetry.Transmitting = AKeyDown;
        if (!AKeyDown)
            FTelemetry.TxLevelDbFs = -90;
        method = FSettings.PttMethod;
        port = FSettings.PttSerialPort.trimmed();
        copy = FTelemetry;
    }
    if (AKeyDown) {
        // Kept for the release, as the settings may change while the key is down.
        FKeyedMethod = method;
        FKeyedPort = port;
        // The host hears of the key-down before the line moves and of the key-up after it, so the
        // transmit time it sees covers the real one.
        FTncServer.NotifyPtt(true);
        DrivePttLineHeld(true, method, port);
    } else {
        // The line that was keyed, whatever the settings say now; released before
        // the host hears of it.
        DrivePttLineHeld(false, FKeyedMethod, FKeyedPort);
        FTncServer.NotifyPtt(false);
    }
    // Handed over while FPttLock is still held, so the snapshots leave in the order the key
    // changed.
    DispatchTelemetrySnapshot(copy);
    return true;
}

void TArqModemService::DrivePttLineHeld(bool AKeyDown, TFreeDvPttMethod AMethod, const QString& APort)
{
    // A handler or port that throws must not stop ChangeTxKeyState half way, before the host and
    // the telemetry are told.
    try {
        switch (AMethod) {
        case fdvPttCat:
            if (OnSetRigPtt)
                OnSetRigPtt(AKeyDown);
            break;
        case fdvPttSerialDtr:
        case fdvPttSerialRts:
            // The handler gets true for DTR and false for RTS. If it returns true it has set the
            // line on a port already shared, and our own port is left alone.
            if (OnSetSharedSerialLine && OnSetSharedSerialLine(AMethod == fdvPttSerialDtr, AKeyDown))
                break;
            SetSerialPttLineHeld(AKeyDown, AMethod, APort);
            break;
        default: // VOX: the radio keys itself from the audio
            break;
        }
    } catch (...) {
    }
}

void TArqModemService::SetSerialPttLineHeld(bool AKeyDown, TFreeDvPttMethod AMethod, const QString& APort)
{
    if (APort.isEmpty())
        return;
    // The port is the device path as the setting holds it; a relative name is
    // never opened, so nothing in the working folder can be keyed.
    if (AKeyDown && !FSerialOpen && APort.startsWith(u'/')) {
        // Created at the first key-down that needs it and kept afterwards. If the factory gives
        // nothing or the port does not open, FSerialOpen stays false, no line is set, and the next
        // key-down tries again.
        if (!FSerialLines)
            FSerialLines = FLinesFactory();
        FSerialOpen = FSerialLines && FSerialLines->Open(APort);
    }
    if (FSerialOpen)
        FSerialLines->SetLine(AMethod == fdvPttSerialDtr ? cslDtr : cslRts, AKeyDown);
    // The port is held only while keyed, so other programs can use it between transmissions.
    if (!AKeyDown)
        CloseSerialPttHeld();
}

void TArqModemService::CloseSerialPttHeld()
{
    if (!FSerialOpen || !FSerialLines)
        return;
    // Both lines are dropped, not just the one in use, so neither is left raised when the port is
    // closed. The test above makes repeated calls harmless.
    FSerialLines->SetLine(cslDtr, false);
    FSerialLines->SetLine(cslRts, false);
    FSerialLines->Close();
    FSerialOpen = false;
}

// ---------------------------------------------------------------- TNC server events

void TArqModemService::HandleHostConnect(const QString& ASourceCall, const QString& ATargetCall)
{
    // A blank source keeps the present callsign, while any other replaces it for the whole service
    // and not just for this call. The lock ends with this block because ConnectPeer takes it
    // again.
    if (!ASourceCall.trimmed().isEmpty()) {
        std::lock_guard guard(FLock);
        FStationCallsign = NormalizeArqCallsign(ASourceCall);
    }
    QString ignored;
    ConnectPeer(ATargetCall, ignored);
}

void TArqModemService::HandleHostBeacon(const QString& ASourceCall, std::int32_t ABandwidthHz)
{
    // Callsign and bandwidth are taken over together or not at all: a blank source with 500 Hz
    // changes neither, and the beacon goes out with the present settings.
    if (!ASourceCall.trimmed().isEmpty() && ABandwidthHz > 0) {
        std::lock_guard guard(FLock);
        FStationCallsign = NormalizeArqCallsign(ASourceCall);
        FSettings.Bandwidth = ArqBandwidthFromHz(ABandwidthHz);
    }
    QString ignored;
    SendBeacon(ignored);
}

void TArqModemService::HandleHostDisconnect(bool AImmediateAbort)
{
    if (AImmediateAbort)
        AbortImmediate();
    else
        DisconnectPeer();
}

void TArqModemService::HandleHostBandwidth(std::int32_t ABandwidthHz)
{
    std::lock_guard guard(FLock);
    // Setting and telemetry change under one lock, so a reader does not see them disagree.
    FSettings.Bandwidth = ArqBandwidthFromHz(ABandwidthHz);
    FTelemetry.Bandwidth = FSettings.Bandwidth;
}

void TArqModemService::HandleHostListen(bool AListenOn)
{
    {
        std::lock_guard guard(FLock);
        FSettings.ListenEnabled = AListenOn;
        auto& t = FTelemetry;
        // The setting is stored in any case, but the state on show changes only on an idle running
        // link. A call in progress is left alone, and IdleLinkStateLocked brings the new choice in
        // when it ends.
        if (!t.ModemRunning || (t.LinkState != alsOffline && t.LinkState != alsListening))
            return;
        t.LinkState = AListenOn ? alsListening : alsOffline;
    }
    DispatchTelemetry();
}

void TArqModemService::HandleHostMyCall(const QString& ACall)
{
    // A blank name is ignored, so a host cannot wipe the callsign.
    if (ACall.trimmed().isEmpty())
        return;
    std::lock_guard guard(FLock);
    FStationCallsign = NormalizeArqCallsign(ACall);
}

void TArqModemService::HandleHostTxData(const QByteArray& AData)
{
    // The server does not read this host's socket while we are here, so waiting
    // holds the host back through TCP instead of dropping what it sent.
    for (;;) {
        {
            std::lock_guard guard(FLock);
            // An external TNC has its own buffer and is not throttled here. The limit is tested
            // before the data is added, so a chunk that arrives just below it is still taken
            // whole.
            if (FModemStop.load() || !FTelemetry.ModemRunning || ExternalEngineLocked() ||
                std::size_t(FLink.TxStreamQueue.size()) < KTxStreamQueueLimit)
                break;
        }
        // Waits with FLock released, as the queue could not be drained while it was held.
        IdleWait(KHostThrottleStepMs);
        if (FModemStop.load())
            return;
    }
    QString ignored;
    SendRawStreamBytes(AData, ignored);
}

// ---------------------------------------------------------------- TNC client events

void TArqModemService::HandleTncBusy(bool ABusy)
{
    {
        // The handlers that follow share this shape: telemetry is changed under FLock, and the
        // host and the owner are told after it is released, so neither is called with the lock
        // held.
        std::lock_guard guard(FLock);
        FTelemetry.ChannelBusy = ABusy;
    }
    FTncServer.NotifyBusy(ABusy);
    DispatchTelemetry();
}

void TArqModemService::HandleTncLinkConnected(const QString& ARemoteCall, std::int32_t ABandwidthHz)
{
    QString own;
    {
        std::lock_guard guard(FLock);
        FTelemetry.LinkState = alsConnected;
        FTelemetry.RemoteCallsign = ARemoteCall;
        own = CallOrNoCallLocked();
    }
    FTncServer.NotifyConnected(own, ARemoteCall, ABandwidthHz);
    EmitLog(QStringLiteral("[LINK] External TNC connected with %1 (%2 Hz)").arg(ARemoteCall).arg(ABandwidthHz));
    DispatchTelemetry();
}

void TArqModemService::HandleTncLinkDisconnected()
{
    {
        std::lock_guard guard(FLock);
        // An event that arrives late, after StopModem has reset the telemetry, has to leave the
        // link offline and not show it as listening.
        FTelemetry.LinkState = FTelemetry.ModemRunning ? IdleLinkStateLocked() : alsOffline;
        FTelemetry.TxBufferBytes = 0;
    }
    FTncServer.NotifyDisconnected();
    EmitLog(QStringLiteral("[LINK] External TNC disconnected."));
    DispatchTelemetry();
}

void TArqModemService::HandleTncPingReply(const QString& ARemoteCall, float ASnrDb)
{
    QString who;
    {
        std::lock_guard guard(FLock);
        FTelemetry.SnrDb = ASnrDb;
        FTelemetry.HasSnr = true;
        // Only a waiting ping is ended. A reply that comes in during another state, such as a
        // connected link, leaves that state as it is.
        if (FTelemetry.LinkState == alsPinging)
            FTelemetry.LinkState = IdleLinkStateLocked();
        // A reply without a name is credited to the remote station in the telemetry.
        who = ARemoteCall.isEmpty() ? FTelemetry.RemoteCallsign : ARemoteCall;
    }
    EmitLog(QStringLiteral("[PING] Reply from %1: %2").arg(who, FormatArqSnrText(ASnrDb)));
    DispatchTelemetry();
}

void TArqModemService::HandleTncStationHeard(const QString& ARemoteCall, const QString& AGrid, float ASnrDb)
{
    std::int32_t bw;
    {
        std::lock_guard guard(FLock);
        // The event brings no bandwidth, so our own setting is reported with the station.
        bw = ArqBandwidthHz(FSettings.Bandwidth);
    }
    DispatchHeardEvent(ARemoteCall, AGrid, bw, ASnrDb, QStringLiteral("TNC Monitor"));
}

void TArqModemService::HandleTncSnr(float ASnrDb)
{
    {
        std::lock_guard guard(FLock);
        FTelemetry.SnrDb = ASnrDb;
        FTelemetry.HasSnr = true;
    }
    FTncServer.NotifySnr(ASnrDb);
    DispatchTelemetry();
}

void TArqModemService::HandleTncBitrate(std::int32_t ASpeedLevel, std::int32_t ABps)
{
    {
        std::lock_guard guard(FLock);
        FTelemetry.SpeedLevel = ASpeedLevel;
        FTelemetry.BitrateBps = ABps;
        // Level 3 at 1200 bit/s reads "SL3 (1200 bps)" and replaces the name set at start.
        FTelemetry.GearName = QStringLiteral("SL%1 (%2 bps)").arg(ASpeedLevel).arg(ABps);
    }
    FTncServer.NotifyBitrate(ASpeedLevel, ABps);
    DispatchTelemetry();
}

void TArqModemService::HandleTncBuffer(std::int32_t AQueuedBytes)
{
    // A negative count is shown as an empty buffer.
    const std::int32_t n = std::max(AQueuedBytes, 0);
    {
        std::lock_guard guard(FLock);
        FTelemetry.TxBufferBytes = n;
    }
    FTncServer.NotifyBuffer(n, false);
    DispatchTelemetry();
}

void TArqModemService::HandleTncRxData(const QByteArray& AData)
{
    if (AData.isEmpty())
        return;
    QString remote;
    {
        std::lock_guard guard(FLock);
        FTelemetry.RxBytesTotal += AData.size();
        remote = FTelemetry.RemoteCallsign.isEmpty() ? QStringLiteral("TNC") : FTelemetry.RemoteCallsign;
    }
    // The host gets the bytes unchanged. The chat gets them as trimmed UTF-8 text, so data of
    // nothing but blanks is counted and passed on but shows no message.
    FTncServer.PushRxDataToHost(AData);
    const QString text = QString::fromUtf8(AData).trimmed();
    if (!text.isEmpty())
        DispatchChatEvent(true, remote, text);
}

// ---------------------------------------------------------------- delivery

void TArqModemService::EmitLog(const QString& AText)
{
    if (!OnLogLine)
        return;
    // The handler is tested again inside the call, since the destructor may clear it between
    // posting and running. Text is captured by value because the caller's string may be gone by
    // then. The dispatch methods below do the same.
    Deliver([this, text = AText] {
        if (OnLogLine)
            OnLogLine(text);
    });
}

void TArqModemService::DispatchTelemetry()
{
    TArqTelemetry copy;
    {
        std::lock_guard guard(FLock);
        copy = FTelemetry;
    }
    DispatchTelemetrySnapshot(copy);
}

void TArqModemService::DispatchTelemetrySnapshot(const TArqTelemetry& ATelemetry)
{
    if (!OnTelemetry)
        return;
    Deliver([this, t = ATelemetry] {
        if (OnTelemetry)
            OnTelemetry(t);
    });
}

void TArqModemService::DispatchChatEvent(bool AIncoming, const QString& ARemoteCall, const QString& AText)
{
    if (!OnChatMessage)
        return;
    Deliver([this, AIncoming, r = ARemoteCall, t = AText] {
        if (OnChatMessage)
            OnChatMessage(AIncoming, r, t);
    });
}

void TArqModemService::DispatchHeardEvent(const QString& ACall, const QString& AGrid, std::int32_t ABandwidthHz,
                                          float ASnrDb, const QString& ANotes)
{
    if (!OnStationHeard)
        return;
    Deliver([this, c = ACall, g = AGrid, ABandwidthHz, ASnrDb, n = ANotes] {
        if (OnStationHeard)
            OnStationHeard(c, g, ABandwidthHz, ASnrDb, n);
    });
}

// Log, telemetry, chat and heard-station calls pass through here. Once FClosing is set no new call
// is posted; the destructor sets it after StopModem, so the last telemetry still goes out.
void TArqModemService::Deliver(std::function<void()> ACall)
{
    if (!FClosing.load())
        FDelivery.Post(FLifeToken.get(), SynchronousCallbacks.load(), std::move(ACall));
}

} // namespace Service::ArqModem
