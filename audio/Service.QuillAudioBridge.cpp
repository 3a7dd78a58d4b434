/*
 * Carries audio between the radio's sound device and the PC's speaker and microphone, and keys the
 * radio for it. One thread reads received blocks, runs them through the signal kernel and fills a
 * FIFO that a second thread plays to the speaker; full transceive adds a microphone thread, a
 * thread playing to the radio and a watchdog for the transmit timers. FLock guards the settings,
 * kernel, FIFOs, request flags and telemetry, and methods ending in Locked expect the caller to
 * hold it. Threads are joined and the radio is keyed without it. Where FPttLock is needed too, it
 * is taken before FLock.
 */
#include "Service.QuillAudioBridge.h"

#include "Model.Numbers.h"
#include "Platform.Serial.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <ctime>

#include <termios.h>

namespace Service::QuillAudioBridge {

using namespace Model::QuillAudio;
using Model::Numbers::ClampLo;
using Platform::Audio::TAudioDirection;
using Platform::Audio::TAudioIoResult;
using Platform::Audio::TAudioStreamRequest;

namespace {

// Upper limit handed to each device wait, so that the worker loops come round to look at the stop
// flag even when a device delivers nothing.
constexpr int KWaitMs = 25;
constexpr int KIdleMs = 40;
constexpr int KDemoSleepMs = 8;
constexpr int KWatchdogMs = 5;
// Blocks kept queued before a playback device: enough to ride over a late round,
// short enough that the bridge adds little delay (the FIFO's 40 ms target fill sits
// in front of it).
constexpr int KPlaybackQueueBlocks = 2;
// The radio receive and speaker devices call back every 5 ms: the sound system then
// hands over capture in 5 ms pieces and keeps only a short queue before the speaker,
// while our blocks stay 20 ms.
constexpr int KDeviceCallbackFrames = 240;
// The speaker device's own queue (what rides over a late callback) and the fill of our
// ring at which the speaker thread pops the next block (what rides over a late round of
// that thread). With 20 ms callbacks these were 50 ms and 20 ms.
constexpr int KSpeakerDeviceLatencyMs = 20;
// At 48 kHz this is 15 ms, so the next 20 ms block is written while some audio is still queued.
constexpr int KSpeakerRefillAtFrames = 720;
// A playback FIFO holding more than this over its target fill has a backlog: its
// reader stalled, or the capture side caught up in a burst after a stall. Beyond it the
// oldest audio is dropped; up to it, the extra fill rides out the next stall on a busy
// machine and the drift step works it off.
constexpr int KBacklogSlack = 3 * BlockSamples;

// Owns one serial port used for its DTR and RTS lines alone. FFd is -1 while closed, and every
// method goes by that value; closing drops both lines first.
class TPlatformPttSerialLines final : public IPttSerialLines
{
public:
    ~TPlatformPttSerialLines() override { Close(); }
    bool Open(const QString& APath) override
    {
        Close();
        int err = 0;
        if (Platform::Serial::OpenDevice(APath, Platform::Serial::TLineSettings(), FFd, err) !=
            Platform::Serial::TOpenResult::orOk)
        {
            // IsOpen judges by FFd alone, so a failed open must leave it at -1 whatever the call
            // has put there.
            FFd = -1;
            return false;
        }
        // Only keying happens on this port: let the kernel drop the lines on any close.
        termios tio{};
        // If the attributes cannot be read or set the port is still used; Close lowers the lines
        // itself in the ordinary case.
        if (tcgetattr(FFd, &tio) == 0)
        {
            tio.c_cflag |= HUPCL;
            tcsetattr(FFd, TCSANOW, &tio);
        }
        return true;
    }
    bool IsOpen() const override { return FFd >= 0; }
    void SetLine(TLine ALine, bool AHigh) override
    {
        if (FFd >= 0)
            Platform::Serial::SetModemLine(FFd, ALine == plRts ? Platform::Serial::mlRts : Platform::Serial::mlDtr,
                                           AHigh);
    }
    void Close() override
    {
        if (FFd < 0)
            return;
        // Both lines go low, not just the one in use, before the descriptor is given up, so the
        // transmitter is not left keyed.
        Platform::Serial::SetModemLine(FFd, Platform::Serial::mlDtr | Platform::Serial::mlRts, false);
        Platform::Serial::CloseDevice(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

// The age of the first frame of a block read just now: the block itself and how long
// ago the frame after it came in (the device's delay and what was captured since). The
// later frames are younger by their offset, which they then spend longer in the FIFO,
// so this counts for all of them.
float CaptureDelayMs(const Platform::Audio::TAudioStream& AStream)
{
    // A block of 960 frames lasts 20 ms; with 5 ms of device delay the first frame is 25 ms old.
    return float(double(BlockSamples) / 48.0 + AStream.DelayNowMs());
}

// Common time base for FSpeakerEndMs, which the speaker thread writes and DeliverSpectrumLocked
// compares. It is apart from FClock, which a caller may replace.
double SteadyMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the caller counts as
    // the main thread and handlers run directly.
    return !app || QThread::currentThread() == app->thread();
}

void SleepMs(int AMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
}

} // namespace

std::unique_ptr<IPttSerialLines> CreatePlatformPttSerialLines()
{
    return std::make_unique<TPlatformPttSerialLines>();
}

std::uint64_t MonotonicTickMs()
{
    // The monotonic clock does not jump when the time of day is set, which the hang and time-out
    // comparisons depend on.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000;
}

TQuillAudioBridgeService::TQuillAudioBridgeService(Platform::Audio::TAudioSystem* AAudio,
                                                   std::function<std::unique_ptr<IPttSerialLines>()> ASerialLines,
                                                   TTickClock AClock)
    : FAudio(AAudio), FSerialFactory(std::move(ASerialLines)), FClock(std::move(AClock)),
      FLastTxMicBlock(BlockSamples, 0), FEventContext(std::make_unique<QObject>())
{
    // An empty factory or clock means the platform's own. Both are settled here, so the rest of
    // the class can call them without a check.
    if (!FSerialFactory)
        FSerialFactory = CreatePlatformPttSerialLines;
    if (!FClock)
        FClock = MonotonicTickMs;
    FSettings = TQuillAudioSettings::CreateDefault();
    FDsp.ApplySettings(FSettings);
    FDsp.ResetDspState();
    FTelemetry.State = qabsStopped;
    FTelemetry.LatencyEstMs = 28;
    // Called without the lock, as no other thread can know the object yet.
    RefreshStatusLocked();
}

TQuillAudioBridgeService::~TQuillAudioBridgeService()
{
    // The workers must have ended before the event context goes, since they queue their handler
    // calls to it. StopBridge also sends a last telemetry snapshot, so a handler that is still set
    // gets called during destruction.
    StopBridge();
    CloseSerialPtt();
    FEventContext.reset();
}

// ---------------------------------------------------------------- settings, status

TQuillAudioSettings TQuillAudioBridgeService::GetSettings() const
{
    std::lock_guard lock(FLock);
    return FSettings;
}

void TQuillAudioBridgeService::ApplySettings(const TQuillAudioSettings& ASettings)
{
    {
        std::lock_guard lock(FLock);
        TQuillAudioSettings s = ASettings;
        // The same limits as in the kernel's filter design, applied here so that GetSettings
        // returns what is really in use. A high-pass of 600 Hz and a low-pass of 700 Hz are stored
        // as 600 and 800.
        s.RxHpfHz = ClampLo(s.RxHpfHz, 50, 600);
        s.RxLpfHz = std::max(ClampLo(s.RxLpfHz, 700, 4000), s.RxHpfHz + 200);
        // Filters, levels and modes count from the next block. The device names are read once as
        // each thread starts, so a new device is used only after the bridge is started again.
        FSettings = s;
        FDsp.ApplySettings(s);
        FStatusOverride.clear();
        RefreshStatusLocked();
    }
    // Runs after the block above has released FLock, because it takes that lock itself.
    EmitTelemetrySnapshot();
}

TQuillAudioTelemetry TQuillAudioBridgeService::GetTelemetry()
{
    std::lock_guard lock(FLock);
    RefreshStatusLocked();
    return FTelemetry;
}

// A transmission of the rig itself counts here, so the speaker mute and the transmit audio follow
// it, although it does not make ApplyHardwarePtt key anything.
bool TQuillAudioBridgeService::IsTransmittingNowLocked() const
{
    return FRunning && !FPausedForDigitalModem && FSettings.BridgeMode == qabmFullTransceive &&
           (FUserPttRequested || FVoxTriggered || FRigExternalTxActive);
}

void TQuillAudioBridgeService::RefreshStatusLocked()
{
    TQuillAudioTelemetry& t = FTelemetry;
    // The order is the priority: a pause hides that the bridge is stopped, and transmitting hides
    // the receive texts.
    if (FPausedForDigitalModem)
    {
        t.State = qabsPausedForDigital;
        t.StatusText = QStringLiteral("PAUSED FOR DIGITAL MODEM (CW / FreeDV / ARQ active)");
    }
    else if (!FRunning)
    {
        t.State = qabsStopped;
        t.StatusText = QStringLiteral("Audio Bridge stopped");
    }
    else if (IsTransmittingNowLocked())
    {
        t.State = qabsTransmitting;
        t.StatusText = QStringLiteral("ON AIR TX: PC Mic -> Radio Sound Card");
    }
    else if (FSettings.EqBypass)
    {
        t.State = qabsRunningRx;
        t.StatusText = QStringLiteral("RX LIVE (EQ Bypassed - Flat A/B Reference)");
    }
    else
    {
        t.State = qabsRunningRx;
        t.StatusText = QStringLiteral("RX LIVE | %1 | HPF %2 Hz - LPF %3 Hz | %4%5")
                           .arg(EqPresetDisplayName(FSettings.ActivePreset))
                           .arg(FSettings.RxHpfHz)
                           .arg(FSettings.RxLpfHz)
                           .arg(DnrLevelDisplayName(FSettings.RxDnrLevel),
                                FSettings.RxAnfEnabled ? QStringLiteral(" + ANF") : QString());
    }
    // A device error or a dropped-PTT reason stays visible until the operator acts
    // (start, stop, PTT, settings): the meters refresh the status many times a second.
    if (!FStatusOverride.isEmpty() && (FRunning || FPausedForDigitalModem || FStoppedByError))
        t.StatusText = FStatusOverride;
}

std::vector<TAudioDeviceItem> TQuillAudioBridgeService::EnumerateInputDevices(bool AIncludeSimulator) const
{
    // Entry -1 stands for the system default, as it does in FindDevice. The simulator's -2 is for
    // the list only: RadioRxThreadProc recognises it by name before any device is opened.
    std::vector<TAudioDeviceItem> list{{-1, QLatin1String(DefaultInputLabel)}};
    if (AIncludeSimulator)
        list.push_back({-2, QLatin1String(DemoInputName)});
    if (FAudio)
        for (const TAudioDeviceItem& d : FAudio->EnumerateDevices(TAudioDirection::adCapture))
            list.push_back(d);
    return list;
}

std::vector<TAudioDeviceItem> TQuillAudioBridgeService::EnumerateOutputDevices() const
{
    std::vector<TAudioDeviceItem> list{{-1, QLatin1String(DefaultOutputLabel)}};
    if (FAudio)
        for (const TAudioDeviceItem& d : FAudio->EnumerateDevices(TAudioDirection::adPlayback))
            list.push_back(d);
    return list;
}

// Turns a stored name into a device id. An empty name, the default label and a name that is not
// found all give -1, so a device that has been unplugged falls back to the default one.
std::int32_t TQuillAudioBridgeService::FindDevice(TAudioDirection ADirection, const QString& AName) const
{
    const QString name = AName.trimmed();
    const QLatin1String label(ADirection == TAudioDirection::adCapture ? DefaultInputLabel : DefaultOutputLabel);
    if (name.isEmpty() || name.compare(label, Qt::CaseInsensitive) == 0 || !FAudio)
        return -1;
    for (const TAudioDeviceItem& d : FAudio->EnumerateDevices(ADirection))
    {
        const QString dn = d.DisplayName.trimmed();
        // The first entry that equals or contains the name wins, ignoring case, so "USB" finds
        // "USB Audio" and the order of the list matters.
        if (dn.compare(name, Qt::CaseInsensitive) == 0 || dn.contains(name, Qt::CaseInsensitive))
            return d.DeviceId;
    }
    return -1;
}

// ---------------------------------------------------------------- start and stop

bool TQuillAudioBridgeService::StartBridge(QString& AError)
{
    AError.clear();
    bool full = false;
    // Threads that ended after a device error are still joinable and have to be joined before new
    // ones are added. This comes before the lock because those threads may need FLock to finish.
    JoinEndedThreads();
    {
        std::lock_guard lock(FLock);
        // Starting a running bridge succeeds and changes nothing, so its audio is not interrupted.
        if (FRunning)
            return true;
        if (FPausedForDigitalModem)
        {
            AError = QStringLiteral(
                "Stop the active CW / FreeDV / ARQ Digital Modem before starting the Quill Voice Audio Bridge.");
            return false;
        }
        QString warning;
        // Refused before any state changes, with the warning as the error text.
        if (FSettings.HasLoopbackHazard(warning))
        {
            AError = warning;
            return false;
        }
        // Nothing of an earlier session may be heard: filter memories, both FIFOs and the
        // recorder's microphone block start empty, and old PTT requests are dropped so that
        // starting cannot key the radio.
        FDsp.ResetDspState();
        FDsp.RebuildFilters();
        FSpeakerFifo.Clear();
        FRadioTxFifo.Clear();
        std::fill(FLastTxMicBlock.begin(), FLastTxMicBlock.end(), std::int16_t(0));
        FUserPttRequested = false;
        FVoxTriggered = false;
        FMicFailed = false;
        FMicError.clear();
        FStatusOverride.clear();
        FStoppedByError = false;
        // Cleared before the threads are created, otherwise they would see the old stop request
        // and leave at once.
        FStopWorkers.store(false, std::memory_order_release);
        // Zero means not measured yet; DeliverSpectrumLocked then counts no playback delay.
        FRxCaptureMs.store(0, std::memory_order_relaxed);
        FSpeakerEndMs.store(0, std::memory_order_relaxed);
        FRunning = true;
        // Copied under the lock, so that the choice of threads fits the settings checked above.
        full = FSettings.BridgeMode == qabmFullTransceive;
        RefreshStatusLocked();
    }
    FThreads.emplace_back([this] { RadioRxThreadProc(); });
    FThreads.emplace_back([this] { SpeakerOutThreadProc(); });
    // Receive-only needs just the two threads above, with no microphone opened and no transmit
    // timers to watch.
    if (full)
    {
        FThreads.emplace_back([this] { MicInThreadProc(); });
        FThreads.emplace_back([this] { RadioTxOutThreadProc(); });
        FThreads.emplace_back([this] { WatchdogThreadProc(); });
    }
    EmitTelemetrySnapshot();
    return true;
}

// Ends the workers and brings everything back to rest: release PTT, raise the stop flag, join,
// close the port, then clear. Don't call it from a worker thread, which would have to join itself,
// or with FLock held, which the workers need to finish.
void TQuillAudioBridgeService::StopBridge()
{
    // The transmitter is released before anything waits for a thread.
    ApplyHardwarePtt(false);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(FLock);
        FStopWorkers.store(true, std::memory_order_release);
        FRunning = false;
        FUserPttRequested = false;
        FVoxTriggered = false;
        // Taking the list over under the lock lets the joins below run without it and leaves
        // FThreads empty for the next start.
        threads.swap(FThreads);
    }
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
    // After the joins, so that no worker can open the port again for a late keying.
    CloseSerialPtt();
    {
        std::lock_guard lock(FLock);
        // Cleared only now, because the workers may have written audio and meter values up to
        // their last round.
        FDsp.ResetDspState();
        FSpeakerFifo.Clear();
        FRadioTxFifo.Clear();
        FTelemetry.RxPreRmsDbFs = FTelemetry.RxPostRmsDbFs = FTelemetry.RxPeakDbFs = -96;
        FTelemetry.TxMicRmsDbFs = FTelemetry.TxOutPeakDbFs = -96;
        FTelemetry.RxLimiting = FTelemetry.TxAlcLimiting = false;
        FTelemetry.AnfLockedHz = 0;
        FStatusOverride.clear();
        FStoppedByError = false;
        FMicFailed = false;
        RefreshStatusLocked();
    }
    EmitTelemetrySnapshot();
}

// Collects threads left behind by StopForDeviceError, which runs on one of them and so cannot
// join. While the bridge runs it does nothing.
void TQuillAudioBridgeService::JoinEndedThreads()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(FLock);
        if (FRunning)
            return;
        threads.swap(FThreads);
    }
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
}

bool TQuillAudioBridgeService::IsRunning() const
{
    std::lock_guard lock(FLock);
    return FRunning;
}

bool TQuillAudioBridgeService::IsPausedForDigitalModem() const
{
    std::lock_guard lock(FLock);
    return FPausedForDigitalModem;
}

bool TQuillAudioBridgeService::IsTransmitting() const
{
    std::lock_guard lock(FLock);
    return IsTransmittingNowLocked();
}

void TQuillAudioBridgeService::NotifyDigitalModemActive(bool ADigitalModemRunning)
{
    bool wasRunning = false;
    bool resume = false;
    {
        std::lock_guard lock(FLock);
        wasRunning = FRunning;
        if (ADigitalModemRunning)
        {
            // Set but not cleared here, so a second notice of an active modem, arriving when the
            // bridge has already stopped, does not lose the wish to resume. Running, then true,
            // true, false starts the bridge again.
            if (wasRunning)
                FResumeAfterDigitalModem = true;
            // Set before StopBridge is called below, so from this moment no key-down passes and no
            // start is accepted.
            FPausedForDigitalModem = true;
        }
        else
        {
            FPausedForDigitalModem = false;
            resume = FResumeAfterDigitalModem;
            FResumeAfterDigitalModem = false;
        }
        RefreshStatusLocked();
    }
    if (ADigitalModemRunning && wasRunning)
        StopBridge();
    else if (!ADigitalModemRunning && resume)
    {
        QString ignored;
        // If the start is refused, the bridge simply stays stopped; the snapshot below shows that
        // state.
        StartBridge(ignored);
    }
    EmitTelemetrySnapshot();
}

void TQuillAudioBridgeService::NotifyExternalRigState(bool ARigConnected, bool ARigIsTransmitting)
{
    {
        std::lock_guard lock(FLock);
        // A rig that is not connected cannot be transmitting, whatever the second argument says.
        FRigExternalTxActive = ARigConnected && ARigIsTransmitting;
        RefreshStatusLocked();
    }
    EmitTelemetrySnapshot();
}

bool TQuillAudioBridgeService::SetManualPtt(bool ATransmit, QString& AError)
{
    AError.clear();
    // Release has no conditions and does not fail. It withdraws the VOX request as well, so that
    // the radio does not stay keyed by a voice still within its hang time.
    if (!ATransmit)
    {
        {
            std::lock_guard lock(FLock);
            FUserPttRequested = false;
            FVoxTriggered = false;
            FStatusOverride.clear();
            RefreshStatusLocked();
        }
        ApplyHardwarePtt(false);
        return true;
    }
    {
        std::lock_guard lock(FLock);
        if (!FRunning)
        {
            AError = QStringLiteral("Start the Audio Bridge before engaging PC Microphone PTT.");
            return false;
        }
        if (FSettings.BridgeMode != qabmFullTransceive)
        {
            AError = QStringLiteral("Switch Bridge Mode to \"Full Transceive (PC Mic + Speaker)\" to transmit from "
                                    "your PC Microphone.");
            return false;
        }
        // Without a working microphone the transmitter would carry silence.
        if (FMicFailed)
        {
            AError = FMicError;
            return false;
        }
        // The request has to be stored before ApplyHardwarePtt(true), which keys only while a
        // request stands. If an abort comes in between, the key-down is dropped.
        FUserPttRequested = true;
        FStatusOverride.clear();
        RefreshStatusLocked();
    }
    ApplyHardwarePtt(true);
    // True means that the request was accepted; the result of opening a serial port is not passed
    // back here.
    return true;
}

// Withdraws every reason to transmit and empties the queued transmit audio, so that the remains
// are not sent with the next key-down. An empty reason leaves the present status text alone. Used
// by the time-out and by a failed microphone.
void TQuillAudioBridgeService::EmergencyAbortTx(const QString& AReason)
{
    {
        std::lock_guard lock(FLock);
        FUserPttRequested = false;
        FVoxTriggered = false;
        // Holds until the next NotifyExternalRigState reports the rig's state anew.
        FRigExternalTxActive = false;
        FRadioTxFifo.Clear();
        if (!AReason.isEmpty())
            FStatusOverride = AReason;
        RefreshStatusLocked();
    }
    ApplyHardwarePtt(false);
}

// ---------------------------------------------------------------- PTT

void TQuillAudioBridgeService::ApplyHardwarePtt(bool ATransmit)
{
    // Held until the method returns, so that key-down and release reach the radio in the order
    // they were decided. FLock covers only the decision. The rig callback, and a telemetry handler
    // that is called directly, therefore run with FPttLock held.
    std::lock_guard pttLock(FPttLock);
    TQuillAudioPttMethod method = qapttCatStandard;
    TPttCallback rigPtt;
    bool tx = false;
    {
        std::lock_guard lock(FLock);
        // Key only while something still asks for it: a release decided on another
        // thread in the meantime wins over this key-down.
        tx = ATransmit && FRunning && !FPausedForDigitalModem && FSettings.BridgeMode == qabmFullTransceive &&
             (FUserPttRequested || FVoxTriggered);
        // Repeated calls for the same state end here, so the radio sees only changes and the
        // time-out is not restarted while it is keyed.
        if (tx == FPttHardwareAsserted)
            return;
        FPttHardwareAsserted = tx;
        if (tx)
        {
            const std::uint64_t now = FClock();
            // Zero in FTxStartTick means not keyed, so a clock that happens to read 0 is stored as
            // 1.
            FTxStartTick = now == 0 ? 1 : now;
        }
        else
            FTxStartTick = 0;
        RefreshStatusLocked();
        method = FSettings.PttMethod;
        rigPtt = FOnSetRigPtt;
    }
    switch (method)
    {
    case qapttCatStandard:
    case qapttCatDataTx1:
        if (rigPtt)
            rigPtt(tx, method == qapttCatDataTx1);
        break;
    case qapttSerialDtr:
    case qapttSerialRts:
        SetSerialPttLine(tx);
        break;
    // No line is driven in this mode, but the start tick is set above, so the time-out works here
    // too.
    case qapttVox:
        break;
    }
    EmitTelemetrySnapshot();
}

void TQuillAudioBridgeService::SetSerialPttLine(bool ALevel)
{
    // The settings are copied and FLock is let go before the port is touched, so a slow open does
    // not hold up the audio threads.
    QString port;
    TQuillAudioPttMethod method;
    TSharedSerialLineCallback shared;
    {
        std::lock_guard lock(FLock);
        port = FSettings.SerialPttPort.trimmed();
        method = FSettings.PttMethod;
        shared = FOnSetSharedSerialLine;
    }
    const bool rts = method == qapttSerialRts;
    // An empty port name counts as the shared CAT port. That one is already open elsewhere, so the
    // line is set through the callback instead of opening it again.
    if (port.isEmpty() || port.compare(QLatin1String(SharedCatPortName), Qt::CaseInsensitive) == 0)
    {
        if (shared)
            shared(rts, ALevel);
        return;
    }
    std::lock_guard serialLock(FSerialLock);
    if (!FSerial)
        FSerial = FSerialFactory();
    if (!FSerial)
        return;
    // The port stays open between keyings. It is changed only when the settings name another one,
    // and the old port is closed first, which lowers its lines.
    if (FSerial->IsOpen() && port != FSerialPath)
        FSerial->Close();
    if (!FSerial->IsOpen())
    {
        if (!FSerial->Open(port))
            return; // the next keying tries again
        FSerialPath = port;
    }
    FSerial->SetLine(rts ? IPttSerialLines::plRts : IPttSerialLines::plDtr, ALevel);
}

void TQuillAudioBridgeService::CloseSerialPtt()
{
    std::lock_guard serialLock(FSerialLock);
    if (FSerial && FSerial->IsOpen())
        FSerial->Close();
}

// Ends a VOX transmission after its hang time and any transmission after the time-out. It decides
// under the lock and acts afterwards, since both actions take FPttLock, which comes before FLock.
// The watchdog and the microphone thread both call it.
void TQuillAudioBridgeService::CheckTransmitTimers()
{
    bool abort = false;
    bool keyUp = false;
    int tot = 0;
    {
        std::lock_guard lock(FLock);
        // Read under the lock, so a key-down or a voice block stamped on another
        // thread cannot fall between the reading and the comparison; a tick later
        // than the reading still counts as no time gone, never as a wrapped-round age.
        const std::uint64_t now = FClock();
        const auto since = [now](std::uint64_t ATick) { return now > ATick ? now - ATick : 0; };
        // The hang is at least 120 ms, so a setting of 50 still bridges the gaps between words for
        // 120.
        if (FVoxTriggered && since(FVoxLastVoiceTick) >= std::uint64_t(std::max(120, FSettings.VoxHangMs)))
        {
            FVoxTriggered = false;
            // When VOX ends while the operator holds PTT, the radio stays keyed.
            keyUp = !FUserPttRequested;
            RefreshStatusLocked();
        }
        tot = FSettings.TotTimeoutSec;
        // A time-out of 0 switches the limit off; 180 compares against 180000 ms. The start tick
        // is set only for keying done by the bridge, so the rig's own transmissions are not timed.
        abort = FTxStartTick != 0 && tot > 0 && since(FTxStartTick) >= std::uint64_t(tot) * 1000;
    }
    // The time-out comes first because it releases everything, including what the end of the hang
    // would release.
    if (abort)
        EmergencyAbortTx(QStringLiteral("TOT Watchdog (%1s) dropped PTT automatically").arg(tot));
    else if (keyUp)
        ApplyHardwarePtt(false);
}

// ---------------------------------------------------------------- events

void TQuillAudioBridgeService::EmitTelemetrySnapshot()
{
    // Copies the handler out and calls it without FLock, so a handler may query the service. Must
    // not be called with FLock held.
    TTelemetryEvent handler;
    bool sync = false;
    {
        std::lock_guard lock(FLock);
        handler = FOnTelemetry;
        sync = FSynchronousCallbacks;
    }
    if (!handler)
        return;
    const TQuillAudioTelemetry t = GetTelemetry();
    if (sync || OnMainThread())
        handler(t);
    else if (FEventContext && !FTelemetryQueued->exchange(true))
        Platform::QueueCall(FEventContext.get(), [handler, queued = FTelemetryQueued, t] {
            // Lowered before the handler runs, so that a change occurring during the handler can
            // queue the next snapshot.
            queued->store(false);
            handler(t);
        });
}

void TQuillAudioBridgeService::DeliverSpectrumLocked(const TQuillAudioSpectrum& ASpectrum)
{
    if (!FOnSpectrum)
        return;
    RefreshStatusLocked();
    // Everything ahead of a sample drains at the speaker's rate, so a block pushed just
    // now plays after the FIFO ahead of it and the speaker's queue as it stands now,
    // whatever the phase of the speaker thread's rounds.
    const double speakerEnd = FSpeakerEndMs.load(std::memory_order_relaxed);
    // If the speaker's queue ends at 1030 ms and it is now 1000 ms, 30 ms are still to play. A
    // time already past counts as 0.
    const double playback = speakerEnd > 0 ? std::max(0.0, speakerEnd - SteadyMs()) : 0.0;
    FTelemetry.LatencyEstMs =
        LatencyEstimateMs(FSpeakerFifo.Count(), FRxCaptureMs.load(std::memory_order_relaxed), float(playback));
    const TQuillAudioTelemetry t = FTelemetry;
    // On this path the handler runs with FLock held, unlike the telemetry handler, so it must not
    // call methods that take that lock.
    if (FSynchronousCallbacks || OnMainThread())
        FOnSpectrum(ASpectrum.PreDb, ASpectrum.PostDb, ASpectrum.CurveDb, t);
    else if (FEventContext && !FSpectrumQueued->exchange(true))
    {
        TSpectrumEvent handler = FOnSpectrum;
        Platform::QueueCall(FEventContext.get(), [handler, queued = FSpectrumQueued, ASpectrum, t] {
            queued->store(false);
            handler(ASpectrum.PreDb, ASpectrum.PostDb, ASpectrum.CurveDb, t);
        });
    }
}

bool TQuillAudioBridgeService::SynchronousCallbacks() const
{
    std::lock_guard lock(FLock);
    return FSynchronousCallbacks;
}

void TQuillAudioBridgeService::SetSynchronousCallbacks(bool AOn)
{
    std::lock_guard lock(FLock);
    FSynchronousCallbacks = AOn;
}

void TQuillAudioBridgeService::SetOnSpectrum(TSpectrumEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnSpectrum = std::move(AHandler);
    // An empty handler also switches the computation off, which saves the transforms while nobody
    // looks.
    FDsp.SetSpectrumWanted(bool(FOnSpectrum));
}

void TQuillAudioBridgeService::SetOnTelemetry(TTelemetryEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnTelemetry = std::move(AHandler);
}

void TQuillAudioBridgeService::SetOnRecorderTap(TRecorderTapEvent AHandler)
{
    std::lock_guard lock(FLock);
    FOnRecorderTap = std::move(AHandler);
}

void TQuillAudioBridgeService::SetOnSetRigPtt(TPttCallback AHandler)
{
    std::lock_guard lock(FLock);
    FOnSetRigPtt = std::move(AHandler);
}

void TQuillAudioBridgeService::SetOnSetSharedSerialLine(TSharedSerialLineCallback AHandler)
{
    std::lock_guard lock(FLock);
    FOnSetSharedSerialLine = std::move(AHandler);
}

// ---------------------------------------------------------------- offline processing

void TQuillAudioBridgeService::ProcessRxBlockDeterministic(const std::vector<std::int16_t>& AIn48k,
                                                           std::vector<std::int16_t>& AOutSpeaker48k)
{
    // Sends a block through the live receive chain on the caller's thread, without devices or
    // FIFOs. It shares filter memories and meters with the running bridge. Input and output must
    // be different vectors, as the output is zeroed first.
    AOutSpeaker48k.assign(AIn48k.size(), 0);
    if (AIn48k.empty())
        return;
    std::lock_guard lock(FLock);
    const int n = int(AIn48k.size());
    if (int(FScratchPostEq.size()) < n)
        FScratchPostEq.resize(std::size_t(n));
    FDsp.ProcessRxChain(AIn48k.data(), AOutSpeaker48k.data(), FScratchPostEq.data(), n, IsTransmittingNowLocked(),
                        FTelemetry);
    TQuillAudioSpectrum spectrum;
    if (FOnSpectrum && FDsp.TakeSpectrum(spectrum))
        DeliverSpectrumLocked(spectrum);
}

void TQuillAudioBridgeService::ProcessTxMicBlockDeterministic(const std::vector<std::int16_t>& AMic48k,
                                                              std::vector<std::int16_t>& AOutRadioTx48k)
{
    AOutRadioTx48k.assign(AMic48k.size(), 0);
    if (AMic48k.empty())
        return;
    std::lock_guard lock(FLock);
    // The result is discarded, so audio given here does not trigger VOX or key the radio; the
    // chain itself still passes a block in which it hears a voice.
    bool voice = false;
    FDsp.ProcessTxChain(AMic48k.data(), AOutRadioTx48k.data(), int(AMic48k.size()), IsTransmittingNowLocked(), voice,
                        FTelemetry);
}

void TQuillAudioBridgeService::SynthesizeDemoRxBlock(int ACount, std::vector<std::int16_t>& ADemo48k)
{
    const int n = std::max(1, ACount);
    std::lock_guard lock(FLock);
    FDsp.SynthesizeDemoSamples(ADemo48k, n);
    // The kernel only grows the vector, so a longer one from the caller is cut to the requested
    // length here.
    ADemo48k.resize(std::size_t(n));
}

float TQuillAudioBridgeService::EvaluateCompositeEqResponseDb(double AFreqHz) const
{
    std::lock_guard lock(FLock);
    return FDsp.EvaluateCompositeEqResponseDb(AFreqHz);
}

std::array<float, SpectrumBins> TQuillAudioBridgeService::BuildFilterCurveBins() const
{
    std::array<float, SpectrumBins> curve{};
    std::lock_guard lock(FLock);
    FDsp.BuildFilterCurveBins(curve);
    return curve;
}

// ---------------------------------------------------------------- audio threads

void TQuillAudioBridgeService::SetDeviceError(const QString& AText)
{
    {
        // Only reports: the bridge keeps running. It is used for the radio's transmit output,
        // whose loss leaves reception intact.
        std::lock_guard lock(FLock);
        FStatusOverride = AText;
        RefreshStatusLocked();
    }
    EmitTelemetrySnapshot();
}

// Ends the bridge from within a worker whose receive or speaker device has failed. It cannot join,
// so it raises the stop flag and leaves the threads in FThreads for the next StartBridge or
// StopBridge.
void TQuillAudioBridgeService::StopForDeviceError(const QString& AText)
{
    {
        std::lock_guard lock(FLock);
        // The first failure wins; a second device failing as a result does not overwrite the
        // reason shown.
        if (!FRunning || Stopping())
            return; // stopping anyway (the operator, a modem or another device)
        FStopWorkers.store(true, std::memory_order_release);
        FRunning = false;
        FUserPttRequested = false;
        FVoxTriggered = false;
        FStatusOverride = AText;
        FStoppedByError = true;
        FTelemetry.RxPreRmsDbFs = FTelemetry.RxPostRmsDbFs = FTelemetry.RxPeakDbFs = -96;
        FTelemetry.TxMicRmsDbFs = FTelemetry.TxOutPeakDbFs = -96;
        RefreshStatusLocked();
    }
    // FRunning is already false, so this releases the radio and no key-down from another thread
    // can follow.
    ApplyHardwarePtt(false);
    EmitTelemetrySnapshot();
}

void TQuillAudioBridgeService::IdleUntilStopped()
{
    // Parks a worker without a device while the rest of the bridge goes on, looking at the stop
    // flag about every 40 ms.
    while (!Stopping())
        SleepMs(KIdleMs);
}

void TQuillAudioBridgeService::HandleRxBlock(const std::int16_t* AIn, int ACount)
{
    // Per-thread working arrays: only the radio RX thread calls this.
    thread_local std::vector<std::int16_t> speaker, postEq, mic;
    if (int(speaker.size()) < ACount)
    {
        speaker.resize(std::size_t(ACount));
        postEq.resize(std::size_t(ACount));
    }
    TRecorderTapEvent tap;
    bool tx = false;
    {
        std::lock_guard lock(FLock);
        // Taken once, so that the mute and the flag passed to the recorder describe the same
        // moment.
        tx = IsTransmittingNowLocked();
        FDsp.ProcessRxChain(AIn, speaker.data(), postEq.data(), ACount, tx, FTelemetry);
        FSpeakerFifo.PushSamples(speaker.data(), ACount);
        TQuillAudioSpectrum spectrum;
        if (FOnSpectrum && FDsp.TakeSpectrum(spectrum))
            DeliverSpectrumLocked(spectrum);
        if (FSettings.FeedAudioRecorder && FOnRecorderTap)
        {
            tap = FOnRecorderTap;
            // Zeros first, then as much of the last transmit block as there is, so the recorder
            // gets a full channel even when that block is shorter.
            mic.assign(std::size_t(ACount), 0);
            const std::size_t m = std::min(std::size_t(ACount), FLastTxMicBlock.size());
            std::copy_n(FLastTxMicBlock.begin(), m, mic.begin());
        }
    }
    // Called after the lock is released, so a slow recorder does not hold up the other audio
    // threads. The vectors are reused for the next block and postEq can be longer than ACount, so
    // the handler must go by the count.
    if (tap)
        tap(postEq, mic, ACount, 48000, tx);
}

void TQuillAudioBridgeService::RadioRxThreadProc()
{
    QString device;
    {
        std::lock_guard lock(FLock);
        device = FSettings.RadioRxInDevice.trimmed();
    }
    if (device.compare(QLatin1String(DemoInputName), Qt::CaseInsensitive) == 0)
    {
        std::vector<std::int16_t> block;
        const std::uint64_t start = FClock();
        std::uint64_t produced = 0;
        while (!Stopping())
        {
            // The clock runs in milliseconds and 48 samples make one. The extra block makes the
            // first due at once: 960 at 0 ms, 1920 at 20 ms. Counting from the start keeps the
            // average rate exact however long the sleeps are.
            std::uint64_t due = (FClock() - start) * 48 + BlockSamples;
            // After a long stall (a suspended machine) pick up from now instead of
            // producing the whole gap at once.
            if (due > produced + FifoCapacity)
                produced = due - BlockSamples;
            while (produced < due && !Stopping())
            {
                {
                    std::lock_guard lock(FLock);
                    FDsp.SynthesizeDemoSamples(block, BlockSamples);
                }
                // HandleRxBlock takes FLock itself, which is why the synthesis above has its own
                // short locked section.
                HandleRxBlock(block.data(), BlockSamples);
                produced += BlockSamples;
            }
            SleepMs(KDemoSleepMs);
        }
        return;
    }
    QString error;
    std::unique_ptr<Platform::Audio::TAudioStream> stream;
    if (FAudio)
        stream = FAudio->OpenStream(
            TAudioStreamRequest{FindDevice(TAudioDirection::adCapture, device), TAudioDirection::adCapture, 48000, 1,
                                BlockSamples, 6, 0, KDeviceCallbackFrames},
            error);
    // Also reached when there is no audio system at all. Without reception the bridge has no use,
    // so it stops instead of idling.
    if (!stream)
    {
        StopForDeviceError(QStringLiteral("RX Audio Error: Unable to open Radio RX In audio device at 48 kHz."));
        return;
    }
    std::vector<std::int16_t> buf(BlockSamples);
    // Time waited for the first frame, counted in the reads' own waits (the tick
    // clock belongs to the transmit timers, which tests move by hand).
    int waitedMs = 0;
    bool delivered = false;
    while (!Stopping())
    {
        const TAudioIoResult r = stream->Read(buf.data(), BlockSamples, KWaitMs);
        if (r == TAudioIoResult::airOk)
        {
            delivered = true;
            // Stored before the block is handled, because the latency estimate sent with a
            // spectrum reads it.
            FRxCaptureMs.store(CaptureDelayMs(*stream), std::memory_order_relaxed);
            HandleRxBlock(buf.data(), BlockSamples);
        }
        else if (r == TAudioIoResult::airError)
        {
            // The text is built before the stream is destroyed, as the stream supplies it.
            const QString text = QStringLiteral("RX Audio Error: Radio RX In audio device stopped at 48 kHz (%1).")
                                     .arg(stream->ErrorText());
            stream.reset();
            StopForDeviceError(text);
            return;
        }
        else if (!delivered && (waitedMs += KWaitMs) >= FFirstFrameTimeoutMs.load(std::memory_order_relaxed))
        {
            stream.reset();
            StopForDeviceError(QStringLiteral("RX Audio Error: Unable to open Radio RX In audio device at 48 kHz."));
            return;
        }
    }
}

void TQuillAudioBridgeService::SpeakerOutThreadProc()
{
    QString device;
    {
        std::lock_guard lock(FLock);
        device = FSettings.PcSpeakerOutDevice;
    }
    QString error;
    std::unique_ptr<Platform::Audio::TAudioStream> stream;
    if (FAudio)
        stream = FAudio->OpenStream(
            TAudioStreamRequest{FindDevice(TAudioDirection::adPlayback, device), TAudioDirection::adPlayback, 48000,
                                1, BlockSamples, 6, KSpeakerDeviceLatencyMs, KDeviceCallbackFrames},
            error);
    if (!stream)
    {
        StopForDeviceError(QStringLiteral("Speaker Audio Error: Unable to open PC Speaker Out audio device at 48 kHz."));
        return;
    }
    std::vector<std::int16_t> buf(BlockSamples, 0);
    // Two silent blocks give the device 40 ms to play while the FIFO is being filled.
    for (int i = 0; i < KPlaybackQueueBlocks; ++i)
        stream->Write(buf.data(), BlockSamples, KWaitMs);
    // The receive thread has been filling the FIFO while this device opened: start
    // from the target fill, not from what piled up meanwhile.
    bool first = true;
    // Fill kept over the target after a backlog: none until the FIFO has run dry, then
    // a block more each time it does, so a quiet machine keeps the shortest delay and a
    // busy one the cushion its stalls need.
    int slack = 0;
    while (!Stopping())
    {
        const TAudioIoResult r = stream->WaitForQueuedAtMost(KSpeakerRefillAtFrames, KWaitMs);
        if (r == TAudioIoResult::airOk)
        {
            {
                std::lock_guard lock(FLock);
                FSpeakerFifo.TrimBacklog(first ? FifoTargetFill : FifoTargetFill + slack);
                // Compared with the state after the pop: changing from primed to not primed means
                // that the FIFO ran dry. Each time adds 960 samples of slack, so after three times
                // the limit of 2880 is reached.
                const bool primed = FSpeakerFifo.IsPrimed();
                FSpeakerFifo.PopAdaptiveBlock(buf.data(), BlockSamples, FifoTargetFill);
                if (primed && !FSpeakerFifo.IsPrimed())
                    slack = std::min(KBacklogSlack, slack + BlockSamples);
            }
            first = false;
            // Written outside the lock, since it may wait for the device while the receive thread
            // needs FLock to push.
            stream->Write(buf.data(), BlockSamples, KWaitMs);
            // The moment at which all that is queued now will have been played, measured after the
            // write so that the new block is included.
            FSpeakerEndMs.store(SteadyMs() + stream->DelayNowMs(), std::memory_order_relaxed);
        }
        else if (r == TAudioIoResult::airError)
        {
            const QString text = QStringLiteral("Speaker Audio Error: PC Speaker Out audio device stopped at 48 kHz (%1).")
                                     .arg(stream->ErrorText());
            stream.reset();
            StopForDeviceError(text);
            return;
        }
    }
}

void TQuillAudioBridgeService::MicInThreadProc()
{
    QString device;
    {
        std::lock_guard lock(FLock);
        device = FSettings.PcMicInDevice;
    }
    // Marks the microphone as failed, drops PTT and waits for the stop. Reception goes on. The
    // mark comes before the abort, so that SetManualPtt already refuses a new request when the old
    // one is withdrawn.
    const auto fail = [this](const QString& AText) {
        {
            std::lock_guard lock(FLock);
            FMicFailed = true;
            FMicError = AText;
        }
        // Nothing more reaches the radio: release a PTT that the operator or VOX holds.
        EmergencyAbortTx(AText);
        IdleUntilStopped();
    };
    QString error;
    std::unique_ptr<Platform::Audio::TAudioStream> stream;
    if (FAudio)
        stream = FAudio->OpenStream(
            TAudioStreamRequest{FindDevice(TAudioDirection::adCapture, device), TAudioDirection::adCapture, 48000, 1,
                                BlockSamples, 6},
            error);
    if (!stream)
    {
        fail(QStringLiteral("Mic Audio Error: Unable to open PC Mic In audio device at 48 kHz."));
        return;
    }
    std::vector<std::int16_t> buf(BlockSamples), out(BlockSamples);
    while (!Stopping())
    {
        const TAudioIoResult r = stream->Read(buf.data(), BlockSamples, KWaitMs);
        if (r == TAudioIoResult::airError)
        {
            const QString text =
                QStringLiteral("Mic Audio Error: PC Mic In audio device stopped at 48 kHz (%1).").arg(stream->ErrorText());
            stream.reset();
            fail(text);
            return;
        }
        // An empty wait only leads back to the stop flag; the watchdog thread looks after the
        // timers meanwhile.
        if (r != TAudioIoResult::airOk)
            continue;
        const std::uint64_t now = FClock();
        bool keyDown = false;
        {
            std::lock_guard lock(FLock);
            bool voice = false;
            FDsp.ProcessTxChain(buf.data(), out.data(), BlockSamples, IsTransmittingNowLocked(), voice, FTelemetry);
            // Silence is pushed too while not transmitting; RadioTxOutThreadProc throws it away
            // until the radio is keyed.
            FRadioTxFifo.PushSamples(out.data(), BlockSamples);
            if (FLastTxMicBlock.size() < std::size_t(BlockSamples))
                FLastTxMicBlock.resize(std::size_t(BlockSamples));
            std::copy(out.begin(), out.end(), FLastTxMicBlock.begin());
            if (voice)
            {
                // Each block with voice renews the hang time, but only the first one asks for the
                // key-down.
                FVoxLastVoiceTick = now;
                if (!FVoxTriggered)
                {
                    FVoxTriggered = true;
                    keyDown = true;
                    RefreshStatusLocked();
                }
            }
        }
        // Done after the lock is released, because ApplyHardwarePtt takes FPttLock and then FLock.
        if (keyDown)
            ApplyHardwarePtt(true);
        // The hang and the time-out also run here, so they never wait for the watchdog's round.
        CheckTransmitTimers();
    }
}

void TQuillAudioBridgeService::RadioTxOutThreadProc()
{
    QString device;
    {
        std::lock_guard lock(FLock);
        device = FSettings.RadioTxOutDevice;
    }
    QString error;
    std::unique_ptr<Platform::Audio::TAudioStream> stream;
    if (FAudio)
        stream = FAudio->OpenStream(
            TAudioStreamRequest{FindDevice(TAudioDirection::adPlayback, device), TAudioDirection::adPlayback, 48000,
                                1, BlockSamples, 6},
            error);
    if (!stream)
    {
        // Only the message appears and this thread idles, so that the operator can go on
        // listening.
        SetDeviceError(QStringLiteral("TX Audio Error: Unable to open Radio TX Out audio device at 48 kHz."));
        IdleUntilStopped();
        return;
    }
    std::vector<std::int16_t> buf(BlockSamples, 0);
    for (int i = 0; i < KPlaybackQueueBlocks; ++i)
        stream->Write(buf.data(), BlockSamples, KWaitMs);
    while (!Stopping())
    {
        // Lets the device play down to one queued block before the next is written, so between one
        // and two blocks lie ahead of it.
        const TAudioIoResult r = stream->WaitForQueuedAtMost((KPlaybackQueueBlocks - 1) * BlockSamples, KWaitMs);
        if (r == TAudioIoResult::airOk)
        {
            {
                std::lock_guard lock(FLock);
                if (IsTransmittingNowLocked())
                {
                    FRadioTxFifo.TrimBacklog(FifoTargetFill + KBacklogSlack);
                    FRadioTxFifo.PopAdaptiveBlock(buf.data(), BlockSamples, FifoTargetFill);
                }
                else
                {
                    // Emptied in every round while not transmitting, so a transmission starts with
                    // fresh microphone audio. Silence is written in its place to keep the device
                    // supplied.
                    FRadioTxFifo.Clear();
                    std::fill(buf.begin(), buf.end(), std::int16_t(0));
                }
            }
            stream->Write(buf.data(), BlockSamples, KWaitMs);
        }
        else if (r == TAudioIoResult::airError)
        {
            SetDeviceError(QStringLiteral("TX Audio Error: Radio TX Out audio device stopped at 48 kHz (%1).")
                               .arg(stream->ErrorText()));
            stream.reset();
            IdleUntilStopped();
            return;
        }
    }
}

void TQuillAudioBridgeService::WatchdogThreadProc()
{
    // Checks the timers about every 5 ms on a thread that waits for no sound device, so the
    // time-out still works when the microphone delivers nothing.
    while (!Stopping())
    {
        CheckTransmitTimers();
        SleepMs(KWatchdogMs);
    }
}

} // namespace Service::QuillAudioBridge
