/*
 * Runs a panadapter engine over several SDR backends and a built-in simulator. A scan fills a
 * device list; Start picks an entry, turns the rig's VFO and the span preset into a tuning plan,
 * and opens the source that fills the sample ring. A worker thread then turns ring contents into
 * spectrum frames, which reach the handler on the main thread through a mailbox that keeps just
 * the newest. FLock guards the shared state: methods copy what they need under it and release it
 * before calling drivers, the handler or each other. Setters store their value first, then
 * recompute the plan and retune or restart a live stream.
 */
#include "Service.SDRPlay.h"

#include "Service.SdrNetworkDrivers.h"
#include "Service.SdrUsbDrivers.h"

#include "Model.Json.h"
#include "Model.Numbers.h"
#include "Model.OrderedJson.h"
#include "Model.RigControl.BandPlan.h"
#include "Platform.ThreadCheck.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Service::SDRPlay {

using namespace Model::Sdr;
using Model::Numbers::RoundHalfEven;
using Service::SdrReceiveChain::TSdrFrameInputs;
using Service::SdrReceiveChain::TSdrSimInputs;

namespace {

// Longest pause between frames: with nothing signalled the worker makes at most about 1000 / 42,
// or 23, frames a second.
constexpr auto kWorkerWait = std::chrono::milliseconds(42);

// The steady clock keeps frame times from jumping when the wall clock is set. Its origin is
// arbitrary, so only differences between two values mean something.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// These kinds are listed after the simulator and left out of the physical receiver count.
// Hermes-Lite 2 is not among them, although its driver comes from the network drivers too.
bool IsNetworkKind(TSdrBackendKind AKind)
{
    return AKind == sbkRtlTcp || AKind == sbkSpyServer;
}

// Both conditions are needed: with an IF below 100 kHz the configuration is planned like ordinary
// tuning, even if the mode asks for the tap.
bool UsesFixedRigIfTap(const TSdrAdapterConfig& ACfg)
{
    return ACfg.FreqMode == sftFixedRigIfTap && ACfg.FixedIfFreqHz >= 100000;
}

// "%.2f MS/s" from 1 MS/s up, "%.0f kS/s" below, in the invariant format.
QString RateText(double ARateHz)
{
    // For example 2400000 gives "2.40 MS/s" and 250000 gives "250 kS/s". The choice is made before
    // rounding, so 999999 reads "1000 kS/s".
    if (ARateHz >= 1000000)
        return Model::Numbers::FormatFixed(ARateHz / 1000000, 2) + QStringLiteral(" MS/s");
    return Model::Numbers::FormatFixed(ARateHz / 1000, 0) + QStringLiteral(" kS/s");
}

} // namespace

// ---------------------------------------------------------------- mailbox

bool TSdrUiFrameMailbox::Enqueue(const TSdrSpectrumFrame& AFrame, TSdrFrameHandler ACallback)
{
    // Returns true only when the caller must post a call that will run TryDequeue. A frame that
    // arrives while another waits replaces it together with its handler, so a slow UI skips frames
    // instead of falling behind.
    std::lock_guard lock(FLock);
    if (FDetached)
        return false;
    FPendingFrame = AFrame;
    FCallback = std::move(ACallback);
    FHasPending = true;
    // A call is already on its way and will pick up the frame just stored; posting a second one
    // would only find the mailbox empty.
    if (FQueued)
        return false;
    FQueued = true;
    return true;
}

// Takes the pending frame and handler out, so the caller can run the handler with the mailbox lock
// released. The outputs are cleared before locking, and stay empty when it returns false early.
bool TSdrUiFrameMailbox::TryDequeue(TSdrSpectrumFrame& AFrame, TSdrFrameHandler& ACallback)
{
    AFrame = TSdrSpectrumFrame();
    ACallback = nullptr;
    std::lock_guard lock(FLock);
    // Cleared before the checks, because the posted call has now run even if CancelPending emptied
    // the mailbox meanwhile. If it stayed set, Enqueue would never again ask for a call.
    FQueued = false;
    if (FDetached || !FHasPending)
        return false;
    AFrame = std::move(FPendingFrame);
    ACallback = std::move(FCallback);
    FPendingFrame = TSdrSpectrumFrame();
    FCallback = nullptr;
    FHasPending = false;
    return bool(ACallback);
}

// With false the mailbox drops its content but goes on working; with true it refuses every later
// frame. FQueued is left alone in both cases, since a posted call may still be outstanding and
// clears it on arrival.
void TSdrUiFrameMailbox::CancelPending(bool ADetach)
{
    TSdrFrameHandler dropped;
    TSdrSpectrumFrame droppedFrame;
    {
        std::lock_guard lock(FLock);
        FHasPending = false;
        // The handler and frame are released after the lock: their captures may
        // own anything.
        dropped = std::move(FCallback);
        droppedFrame = std::move(FPendingFrame);
        FCallback = nullptr;
        FPendingFrame = TSdrSpectrumFrame();
        if (ADetach)
            FDetached = true;
    }
}

// ---------------------------------------------------------------- tuning plan

TSdrPanTuningPlan ComputeTuningPlan(std::int64_t AVfoHz, TSdrSpanPreset ASpanPreset,
                                    const TSdrDriverCapabilities& ACaps, const QString& ADeviceId,
                                    ISdrHardwareDriver* ADriver, const TSdrAdapterConfig& ACfg,
                                    std::int32_t APortOptionIndex)
{
    // A VFO of zero or below 100 kHz is planned as 100 kHz.
    const std::int64_t v = std::max<std::int64_t>(AVfoHz, 100000);
    // The floor keeps the view widths below positive even when the capabilities report no clean
    // span.
    const std::int64_t usable = std::max<std::int64_t>(50000, RoundHalfEven(ACaps.MaxCleanSpanHz));
    std::int64_t start = 0, end = 0, centre = 0;
    // With an IF tap the view stays centred on the VFO. Whole band then means 500 kHz around it,
    // not the band edges: a VFO of 14100000 with 2 MHz usable gives 13850000 to 14350000.
    if (UsesFixedRigIfTap(ACfg)) {
        const std::int64_t preset = ASpanPreset == sspWholeBand ? 500000 : SdrSpanPresetHz(ASpanPreset);
        const std::int64_t w = std::min(usable, preset);
        start = v - w / 2;
        end = v + w / 2;
        centre = v;
    } else if (ASpanPreset == sspWholeBand) {
        std::int64_t bandStart = 0, bandEnd = 0, mark = 0, phone = 0;
        QString label;
        if (Model::RigControl::TryGetBandSpan(v, bandStart, bandEnd, mark, phone, label)) {
            // Adds 4% of the band on each side, at least 5 kHz. A band from 14000000 to 14350000
            // gets a margin of 14000, so lo is 13986000 and hi 14364000.
            const std::int64_t width = std::max<std::int64_t>(bandEnd - bandStart, 40000);
            const std::int64_t margin = std::max<std::int64_t>(RoundHalfEven(0.04 * double(width)), 5000);
            const std::int64_t lo = bandStart - margin;
            const std::int64_t hi = bandEnd + margin;
            // The band does not fit, so a window of the usable width is centred on the VFO and
            // slid back inside lo and hi. With lo 13986000, 200000 usable and a VFO of 14010000,
            // the start of 13910000 lies below lo, and the view becomes 13986000 to 14186000.
            if (hi - lo > usable) {
                start = v - usable / 2;
                end = start + usable;
                if (start < lo) {
                    start = lo;
                    end = lo + usable;
                } else if (end > hi) {
                    end = hi;
                    start = hi - usable;
                }
            } else {
                start = lo;
                end = hi;
            }
            // Here the centre is the middle of the window, so the VFO may sit off centre; the
            // other branches centre on the VFO itself.
            centre = (start + end) / 2;
        } else {
            // Outside a known band the view is 500 kHz around the VFO, or the usable span if that
            // is smaller.
            centre = v;
            const std::int64_t half = usable > 500000 ? 250000 : usable / 2;
            start = v - half;
            end = v + half;
        }
    } else {
        centre = v;
        const std::int64_t w = std::min(usable, SdrSpanPresetHz(ASpanPreset));
        start = v - w / 2;
        end = v + w / 2;
    }

    // The 20 kHz floor only serves the choice of rate and the plan builder; the view edges keep
    // their own values.
    const double span = double(std::max<std::int64_t>(20000, end - start));
    double rate = 0;
    std::int32_t decim = 1;
    // The selected driver has first say, since it knows the rates its device offers. Without a
    // driver, or when it declines, each branch below sets both rate and decimation, so nothing it
    // may have written is left over.
    if (!ADriver || !ADriver->ChooseSampleRateForSpan(ADeviceId, span, APortOptionIndex, rate, decim)) {
        if (span > 4200000) {
            rate = 8000000;
            decim = 1;
        } else if (span > 1850000) {
            rate = 5000000;
            decim = 1;
        } else {
            rate = 2000000;
            decim = 1;
            // Halves the rate as long as the result still covers the span with 12% to spare. For a
            // span of 500000 the first halving leaves 1000000, above 560000, but the next would
            // leave 500000, so the factor stays at 2. The limit of 32 leaves 62500 samples a
            // second.
            while (decim < 32 && 2000000.0 / (2.0 * decim) >= 1.12 * span)
                decim *= 2;
        }
    }

    const TSdrTuningPlan built = BuildSdrTuningPlan(centre, v, span, rate, ACaps, ACfg);
    TSdrPanTuningPlan plan;
    // HwCenterHz is the centre of the view, while HwTuneHz is what the drivers are told to tune.
    // Code that moves the hardware must use the latter.
    plan.HwCenterHz = built.ViewCenterHz;
    plan.HwTuneHz = built.HardwareCenterHz;
    plan.FftCenterDisplayHz = built.IqCenterRfHz;
    plan.ViewStartHz = start;
    plan.ViewEndHz = end;
    plan.HwSampleRateHz = rate;
    // Frame building divides the sample rate by this factor, so it must not be zero.
    plan.DecimFactor = std::max<std::int32_t>(1, decim);
    return plan;
}

// A slot's position must agree with kSdrExtDriverKinds, because the scan sorts slots into network
// and other kinds by that table while calling the driver at the same index.
TSdrExtDrivers CreateSdrExtDrivers()
{
    // Slots by driver index: RTL-SDR, Airspy HF+, Airspy R2, HackRF, RX888,
    // Hermes-Lite 2, SoapySDR, rtl_tcp, SpyServer; an empty slot is one not built yet.
    TSdrExtDrivers drivers{};
    drivers[0] = MakeSdrDriver<Service::SdrUsbDrivers::TRtlSdrHardwareDriver>();
    drivers[1] = MakeSdrDriver<Service::SdrUsbDrivers::TAirspyHfHardwareDriver>();
    drivers[2] = MakeSdrDriver<Service::SdrUsbDrivers::TAirspyR2HardwareDriver>();
    drivers[3] = MakeSdrDriver<Service::SdrUsbDrivers::THackRfHardwareDriver>();
    drivers[4] = MakeSdrDriver<Service::SdrUsbDrivers::TRx888HardwareDriver>();
    drivers[5] = MakeSdrDriver<Service::SdrNetworkDrivers::THermesLite2HardwareDriver>();
    drivers[6] = MakeSdrDriver<Service::SdrUsbDrivers::TSoapySdrHardwareDriver>();
    drivers[7] = MakeSdrDriver<Service::SdrNetworkDrivers::TRtlTcpHardwareDriver>();
    drivers[8] = MakeSdrDriver<Service::SdrNetworkDrivers::TSpyServerHardwareDriver>();
    return drivers;
}

// ---------------------------------------------------------------- wake event

void TSdrPlayPanadapterService::TWakeEvent::Signal()
{
    {
        // The flag stays set until a wait consumes it, so a signal sent while the worker is busy
        // is not lost. The notification comes after unlocking, so the woken thread does not run
        // straight into a held mutex.
        std::lock_guard lock(FMutex);
        FSignalled = true;
    }
    FCond.notify_one();
}

// Returns true for a signal and false for a timeout, and resets the flag either way, so several
// signals before one wait count as one. Testing the flag also filters out spurious wakeups.
bool TSdrPlayPanadapterService::TWakeEvent::WaitFor(std::chrono::milliseconds ATimeout)
{
    std::unique_lock lock(FMutex);
    const bool signalled = FCond.wait_for(lock, ATimeout, [this] { return FSignalled; });
    FSignalled = false;
    return signalled;
}

// ---------------------------------------------------------------- life

TSdrPlayPanadapterService::TSdrPlayPanadapterService() : TSdrPlayPanadapterService(CreateSdrExtDrivers()) {}

TSdrPlayPanadapterService::TSdrPlayPanadapterService(TSdrExtDrivers ADrivers)
    : TSdrPlayPanadapterService(std::move(ADrivers), std::make_unique<Api::SDRPlay::TSdrPlayApiLibrary>())
{
}

TSdrPlayPanadapterService::TSdrPlayPanadapterService(TSdrExtDrivers ADrivers,
                                                     std::unique_ptr<Api::SDRPlay::TSdrPlayApiLibrary> AApi)
    : FApi(std::move(AApi)),
      FExtDrivers(std::move(ADrivers)),
      FBuilder(std::make_unique<Service::SdrReceiveChain::TSdrSpectrumBuilder>()),
      FUiMailbox(std::make_shared<TSdrUiFrameMailbox>()),
      FContext(std::make_unique<QObject>())
{
    // The id is taken only when construction happens on the application's thread. Otherwise it
    // matches no running thread, and PublishFrame queues frames from every thread while an
    // application exists.
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
        FMainThreadId = std::this_thread::get_id();
    if (!FApi)
        FApi = std::make_unique<Api::SDRPlay::TSdrPlayApiLibrary>();
    FCallbacks.StreamACbFn = &TSdrPlayPanadapterService::SdrPlayStreamCallback;
    FCallbacks.StreamBCbFn = &TSdrPlayPanadapterService::SdrPlayStreamBCallback;
    FCallbacks.EventCbFn = &TSdrPlayPanadapterService::SdrPlayEventCallback;
    ResetDspState();
    // No device is listed yet, so this first plan uses the simulator's id, default SDRplay
    // capabilities and no driver. It gives the view getters usable values before the first Start.
    StorePlan(PlanFor(FRigVfoAHz, FSpanPreset));
    QString dropped;
    ScanDevices(dropped);
}

TSdrPlayPanadapterService::~TSdrPlayPanadapterService()
{
    // Detaching first means that a mailbox call already posted finds nothing and does not touch
    // the handler. The stopped frame from Stop bypasses the mailbox, so the handler must still be
    // valid at this point.
    FUiMailbox->CancelPending(true);
    Stop();
    // The backends close before the context goes, so nothing is queued after it.
    for (TSdrDriverPtr& d : FExtDrivers)
        d.reset();
    FContext.reset();
    // The session is closed last, when Stop has already ended any stream that used it.
    FApi->CloseSession();
}

// ---------------------------------------------------------------- devices

std::vector<TSdrDeviceEntry> TSdrPlayPanadapterService::ScanDevices(QString& AStatusMsg)
{
    // Lists SDRplay devices first, then the other non-network backends, the simulator and the
    // network entries. That order defines the device index which Start and the per-device methods
    // take.
    AStatusMsg.clear();
    TSdrAdapterConfig discovery;
    {
        // The discovery settings are copied so that enumerating hardware does not hold the engine
        // lock, which frame building and the setters need.
        std::lock_guard lock(FLock);
        discovery = FGlobalAdapterCfg;
    }
    std::vector<TSdrDeviceEntry> devices;
    int physical = 0;
    ScanSdrPlayDevices(devices, physical);

    // Returns how many entries it added, which the caller may add to the physical count; an empty
    // driver slot adds none.
    auto addBackend = [&](int AIndex) {
        ISdrHardwareDriver* d = FExtDrivers[std::size_t(AIndex)].get();
        if (!d)
            return 0;
        int added = 0;
        for (const TSdrEnumeratedDevice& dev : d->EnumerateDevices(discovery)) {
            TSdrDeviceEntry e;
            e.DeviceId = dev.DeviceId;
            e.DisplayName = dev.DisplayLabel;
            e.SerialNo = dev.DeviceId;
            e.HwVer = std::uint8_t(dev.Backend);
            e.IsSimulator = dev.IsSimulated;
            e.Backend = dev.Backend;
            e.DriverIndex = AIndex;
            e.RawRspIndex = -1;
            // Capabilities are captured during the scan and later read from the list, so planning
            // does not query the driver for them again.
            e.Capabilities = d->GetCapabilities(dev.DeviceId);
            devices.push_back(std::move(e));
            ++added;
        }
        return added;
    };
    for (int i = 0; i < kSdrExtDriverCount; ++i)
        if (!IsNetworkKind(kSdrExtDriverKinds[std::size_t(i)]))
            physical += addBackend(i);

    TSdrDeviceEntry sim;
    sim.DeviceId = kSdrSimulatorDeviceId;
    sim.DisplayName = QStringLiteral("RF Band Simulator (Demo)");
    sim.SerialNo = kSdrSimulatorDeviceId;
    sim.HwVer = 4;
    sim.IsSimulator = true;
    sim.Backend = sbkSimulator;
    sim.Capabilities = TSdrDriverCapabilities::CreateDefault(sbkSimulator);
    devices.push_back(std::move(sim));

    for (int i = 0; i < kSdrExtDriverCount; ++i)
        if (IsNetworkKind(kSdrExtDriverKinds[std::size_t(i)]))
            addBackend(i);

    // A network entry shows the endpoint its own profile names.
    for (TSdrDeviceEntry& e : devices) {
        if (!IsNetworkKind(e.Backend) || e.DriverIndex < 0 || e.DriverIndex >= kSdrExtDriverCount)
            continue;
        ISdrHardwareDriver* d = FExtDrivers[std::size_t(e.DriverIndex)].get();
        if (!d)
            continue;
        // The first pass enumerated with the global settings, but this device may have a profile
        // with its own endpoint. Only the label is taken from the second answer; the device id
        // stays, so the profile key still matches.
        const std::vector<TSdrEnumeratedDevice> own = d->EnumerateDevices(GetAdapterConfig(e.DeviceId));
        if (!own.empty())
            e.DisplayName = own.front().DisplayLabel;
    }

    const QString status =
        physical == 0
            ? QStringLiteral("Multi-SDR Ready - No USB SDR detected (Sim, rtl_tcp & SpyServer available)")
            : QStringLiteral("Found %1 physical SDR receiver(s) + Network IQ & Sim").arg(physical);
    // The finished list and status are swapped in under one lock, so readers see either the old
    // scan or the new one.
    std::lock_guard lock(FLock);
    FDevices = devices;
    FStatusSummary = status;
    AStatusMsg = status;
    return devices;
}

std::vector<TSdrDeviceEntry> TSdrPlayPanadapterService::GetDevices() const
{
    std::lock_guard lock(FLock);
    return FDevices;
}

TSdrDriverCapabilities TSdrPlayPanadapterService::GetDeviceCapabilities(int ADeviceIndex) const
{
    std::lock_guard lock(FLock);
    if (ADeviceIndex >= 0 && ADeviceIndex < int(FDevices.size()))
        return FDevices[std::size_t(ADeviceIndex)].Capabilities;
    // An index outside the list gives SDRplay defaults, not an error.
    return TSdrDriverCapabilities::CreateDefault(sbkSdrPlay);
}

TSdrDriverCapabilities TSdrPlayPanadapterService::GetSelectedCapabilities() const
{
    std::lock_guard lock(FLock);
    if (FSelectedIndex >= 0 && FSelectedIndex < int(FDevices.size()))
        return FDevices[std::size_t(FSelectedIndex)].Capabilities;
    return TSdrDriverCapabilities::CreateDefault(sbkSdrPlay);
}

QString TSdrPlayPanadapterService::GetSelectedDeviceId() const
{
    std::lock_guard lock(FLock);
    if (FSelectedIndex >= 0 && FSelectedIndex < int(FDevices.size()))
        return FDevices[std::size_t(FSelectedIndex)].DeviceId;
    return kSdrSimulatorDeviceId;
}

// The pointer is borrowed from FExtDrivers and must not be deleted. It is null without a valid
// selection, and for entries whose driver index lies outside the table, as with devices served by
// the SDRplay API.
ISdrHardwareDriver* TSdrPlayPanadapterService::GetSelectedDriver() const
{
    std::lock_guard lock(FLock);
    if (FSelectedIndex < 0 || FSelectedIndex >= int(FDevices.size()))
        return nullptr;
    const int d = FDevices[std::size_t(FSelectedIndex)].DriverIndex;
    return d >= 0 && d < kSdrExtDriverCount ? FExtDrivers[std::size_t(d)].get() : nullptr;
}

// ---------------------------------------------------------------- start and stop

bool TSdrPlayPanadapterService::Start(int ADeviceIndex, QString& AStatusMsg)
{
    // Each start begins with a full Stop, so the ring, builder and plan change while no worker
    // reads them. The handler therefore gets a stopped frame even on a restart.
    Stop();
    if (GetDevices().empty()) {
        QString dropped;
        ScanDevices(dropped);
    }
    TSdrDeviceEntry entry;
    TSdrGainPreset gain;
    int port;
    {
        std::lock_guard lock(FLock);
        const int last = int(FDevices.size()) - 1;
        // An index out of range is moved to the nearest entry: with four devices, 9 selects 3 and
        // -1 selects 0. The scan adds the simulator in any case, so an entry exists after it.
        FSelectedIndex = Model::Numbers::ClampLo(ADeviceIndex, 0, std::max(0, last));
        if (last >= 0)
            entry = FDevices[std::size_t(FSelectedIndex)];
        gain = FGainPreset;
        port = FPortOptionIndex;
    }
    const TSdrAdapterConfig cfg = GetAdapterConfig(entry.DeviceId);
    std::int64_t vfo;
    TSdrSpanPreset span;
    {
        std::lock_guard lock(FLock);
        // The swap flag lives both here and in the ring, so the two are set together, as
        // SetAdapterConfig also does.
        FSdrPlaySwapIq = cfg.SwapIQ;
        vfo = FRigVfoAHz;
        span = FSpanPreset;
    }
    FRing.SetSdrPlaySwapIq(cfg.SwapIQ);
    // PlanFor reads the selected device, so this must come after FSelectedIndex has been set.
    const TSdrPanTuningPlan plan = PlanFor(vfo, span);
    StorePlan(plan);
    ResetDspState();
    {
        std::lock_guard lock(FLock);
        FUsingHardware = false;
        FActiveExtDriver = nullptr;
    }
    FOverloadDetected.store(false, std::memory_order_relaxed);

    QString status;
    ISdrHardwareDriver* driver = nullptr;
    // Records the text for both the caller and later status reads. It is used before the worker is
    // created, so FRunning stays false after a failure.
    const auto fail = [&](const QString& AText) {
        std::lock_guard lock(FLock);
        FStatusSummary = AText;
        AStatusMsg = AText;
        return false;
    };
    if (entry.IsSimulator) {
        status = QStringLiteral("RF Band Simulator Active (Multi-SDR Engine Ready)");
    } else if (entry.Backend == sbkSdrPlay && entry.DriverIndex < 0) {
        bool sessionFailure = false;
        if (!StartSdrPlay(entry, plan, cfg, status, sessionFailure)) {
            // For a session failure the text goes to the caller only; this path does not write
            // FStatusSummary itself.
            if (sessionFailure) {
                AStatusMsg = status;
                return false;
            }
            return fail(status);
        }
    } else {
        // SDRplay entries have no backend here, like a driver this build lacks.
        if (entry.DriverIndex >= 0 && entry.DriverIndex < kSdrExtDriverCount)
            driver = FExtDrivers[std::size_t(entry.DriverIndex)].get();
        if (!driver)
            return fail(QStringLiteral("SDR hardware driver unavailable on this platform."));
        // The driver's callback writes samples straight into the ring without the engine lock. The
        // bare pointer holds because the ring is a member and Stop closes the driver before the
        // members are destroyed.
        Service::SdrReceiveChain::TSdrIqRing* ring = &FRing;
        QString error;
        if (!driver->OpenAndStart(entry.DeviceId, plan.HwTuneHz, plan.HwSampleRateHz, plan.DecimFactor, gain, port,
                                  cfg, [ring](const float* AIq, int APairs) { ring->PushFloatIq(AIq, APairs); },
                                  error))
            return fail(error);
        bool transmitting;
        {
            // The transmit state is read under the same lock that makes the driver visible. A
            // keying change before this point is seen here, and a later one finds the driver in
            // NotifyRigState.
            std::lock_guard lock(FLock);
            FActiveExtDriver = driver;
            FUsingHardware = true;
            transmitting = FRigTransmitting;
        }
        // OpenAndStart was not told the transmit state. If the rig is already keyed there is no
        // further change for NotifyRigState to react to, so the gain must be set for transmit now.
        if (transmitting)
            driver->ApplyGainPreset(gain, true);
        status = QStringLiteral("%1 LIVE @ %2").arg(entry.DisplayName, RateText(plan.HwSampleRateHz));
    }

    FBuilder->RequestFrameRateRestart();
    {
        std::lock_guard lock(FLock);
        FStatusSummary = status;
        // The stop flag left by Stop must be cleared before the thread starts, or the worker would
        // leave at once. Creating the thread under the lock means that Stop finds either no worker
        // or a complete handle to join.
        FStopWorker = false;
        FRunning = true;
        FDspWorker = std::thread([this] { DspWorkerLoop(); });
    }
    AStatusMsg = status;
    return true;
}

void TSdrPlayPanadapterService::Stop()
{
    // Ends the worker before closing the driver, because a frame in progress may still use that
    // driver. It must not run on the worker thread, which would then join itself. Calling it while
    // stopped is allowed and still publishes a stopped frame.
    std::thread worker;
    ISdrHardwareDriver* driver = nullptr;
    TSdrSpectrumFrame stopped;
    {
        std::lock_guard lock(FLock);
        FStopWorker = true;
        FRunning = false;
        // Moving the handle out lets the join happen without the lock, which the worker needs in
        // order to finish, and leaves nothing for a second Stop to join.
        worker = std::move(FDspWorker);
        driver = FActiveExtDriver;
        FActiveExtDriver = nullptr;
    }
    // Wakes the worker at once instead of letting it sleep out its wait.
    SignalWake();
    if (worker.joinable())
        worker.join();
    // StopAndClose cannot throw (it is noexcept), so the state below is always cleared.
    if (driver)
        driver->StopAndClose();
    StopSdrPlay();
    {
        std::lock_guard lock(FLock);
        FUsingHardware = false;
        stopped.CenterFreqHz = FPlan.HwCenterHz;
        stopped.HardwareTuneHz = FPlan.HwTuneHz;
        stopped.ViewStartHz = FPlan.ViewStartHz;
        stopped.ViewEndHz = FPlan.ViewEndHz;
    }
    // The worker has ended, so no new frame can enter the mailbox. Emptying it now keeps an older
    // running frame from arriving after the stopped one.
    FUiMailbox->CancelPending(false);
    stopped.IsRunning = false;
    stopped.CurrTotalGainDb = 0;
    stopped.StatusSummary = QStringLiteral("Panadapter Stopped");
    PublishFrame(stopped, true);
}

bool TSdrPlayPanadapterService::IsRunning() const
{
    std::lock_guard lock(FLock);
    return FRunning;
}

void TSdrPlayPanadapterService::SetOnFrame(TSdrFrameHandler AHandler)
{
    // Declared before the lock so that it is destroyed after it: releasing the old handler may run
    // destructors of whatever it captured, and these must not run under FLock.
    TSdrFrameHandler old;
    std::lock_guard lock(FLock);
    old = std::move(FOnFrame);
    FOnFrame = std::move(AHandler);
}

// ---------------------------------------------------------------- worker

void TSdrPlayPanadapterService::DspWorkerLoop()
{
    // The transform's planning (about half a second, once a process) runs here, not on
    // the thread that pressed Start: that is the window's, which an operator's PTT
    // release may need meanwhile.
    try {
        FBuilder->Prepare();
    } catch (const std::exception& AError) {
        // An exception that left the thread function would end the process. Instead the worker
        // finishes with the error as the status text, and no frames are built until the next
        // start.
        std::lock_guard lock(FLock);
        FStatusSummary = QString::fromUtf8(AError.what());
        return;
    }
    for (;;) {
        {
            std::lock_guard lock(FLock);
            if (FStopWorker)
                return;
        }
        // A signal and a timeout both lead to a frame; the signal just brings it sooner. The stop
        // flag is tested again after a signal because Stop uses one to end the wait, and this
        // avoids building one last frame.
        if (FWakeEvent.WaitFor(kWorkerWait)) {
            std::lock_guard lock(FLock);
            if (FStopWorker)
                return;
        }
        BuildAndPublishFrame();
    }
}

void TSdrPlayPanadapterService::BuildAndPublishFrame()
{
    TSdrFrameInputs in;
    TSdrSimInputs sim;
    ISdrHardwareDriver* driver;
    {
        // All inputs are copied in one locked step, so a frame never mixes two plans, and the slow
        // transform runs without holding up the setters.
        std::lock_guard lock(FLock);
        in.UsingHardware = FUsingHardware;
        in.HwCenterHz = FPlan.HwCenterHz;
        in.HwTuneHz = FPlan.HwTuneHz;
        in.FftCenterDisplayHz = FPlan.FftCenterDisplayHz;
        in.ViewStartHz = FPlan.ViewStartHz;
        in.ViewEndHz = FPlan.ViewEndHz;
        in.HwSampleRateHz = FPlan.HwSampleRateHz;
        in.DecimFactor = std::max(1, FPlan.DecimFactor);
        in.SensitivityPct = FSensitivityPct;
        in.RigTransmitting = FRigTransmitting;
        in.StatusSummary = FStatusSummary;
        if (FSelectedIndex >= 0 && FSelectedIndex < int(FDevices.size())) {
            const TSdrDeviceEntry& e = FDevices[std::size_t(FSelectedIndex)];
            in.DeviceName = e.DisplayName;
            in.Backend = e.Backend;
            in.FamilyBadge = e.Capabilities.FamilyBadge;
        }
        // Using this pointer after the lock is released works because Stop joins the worker before
        // it closes the driver.
        driver = FActiveExtDriver;
        // Only the simulator draws on the spots, so the copy is skipped for real hardware.
        if (!in.UsingHardware)
            sim.Spots = FSpotOverlays;
    }
    in.OverloadDetected = FOverloadDetected.load(std::memory_order_relaxed);
    in.CurrHwGainDb = FCurrHwGainDb.load(std::memory_order_relaxed);
    in.NowMs = NowMs();
    if (driver) {
        QString warning;
        // The driver's warning replaces the status in this frame only; FStatusSummary keeps its
        // text, so the normal status returns once the stream recovers.
        if (!driver->GetStreamHealth(warning) && !warning.isEmpty())
            in.StatusSummary = warning;
    }
    if (!in.UsingHardware) {
        sim.CenterHz = in.HwCenterHz;
        // The simulator produces samples at the rate left after decimation: 2000000 with a factor
        // of 2 gives 1000000.
        sim.EffectiveRateHz = in.HwSampleRateHz / in.DecimFactor;
        sim.NowMs = in.NowMs;
        // Simulated samples go into the same ring as received ones, so the builder treats both
        // alike.
        FSimulator.GenerateSimulatedIq(FRing, sim, Service::SdrReceiveChain::TSdrBandSimulator::SamplesWanted(FRing));
    }
    TSdrSpectrumFrame frame;
    // The builder may decline to make a frame, and then nothing is published for this round.
    if (FBuilder->BuildSpectrumFrame(FRing, in, frame))
        PublishFrame(frame, false);
}

void TSdrPlayPanadapterService::ResetDspState()
{
    Service::SdrReceiveChain::ResetDspState(FRing, *FBuilder);
}

// ---------------------------------------------------------------- frames

void TSdrPlayPanadapterService::PublishFrame(const TSdrSpectrumFrame& AFrame, bool ABypassMailbox)
{
    // The handler is copied under the lock and called after it, so it may call back into the
    // service. Depending on thread and ABypassMailbox, the frame goes through the mailbox, is
    // queued as its own call, or is delivered directly.
    TSdrFrameHandler handler;
    {
        std::lock_guard lock(FLock);
        handler = FOnFrame;
    }
    if (!handler)
        return;
    // A message loop exists when the application does; the main thread is the
    // application's, whose id the engine took when it was made there.
    const bool offMain = QCoreApplication::instance() && std::this_thread::get_id() != FMainThreadId;
    if (!ABypassMailbox && offMain && FUiMailbox) {
        // Posts a call only when Enqueue says none is outstanding, so the message queue holds at
        // most one for the mailbox. The call shares ownership of the mailbox and does not capture
        // the service.
        if (FUiMailbox->Enqueue(AFrame, std::move(handler)))
            Platform::QueueCall(FContext.get(), [mailbox = FUiMailbox]() noexcept {
                TSdrSpectrumFrame frame;
                TSdrFrameHandler callback;
                if (mailbox->TryDequeue(frame, callback))
                    callback(frame);
            });
        return;
    }
    if (offMain) {
        // A bypassing frame travels with its own copy of the data, so a later frame cannot replace
        // it. Stop relies on this for its stopped frame.
        Platform::QueueCall(FContext.get(), [handler = std::move(handler), AFrame]() noexcept { handler(AFrame); });
        return;
    }
    // On the main thread, or without an application, the handler runs before this method returns.
    // A Stop called there has delivered its stopped frame by the time it ends.
    handler(AFrame);
}

// Gives a bit mask: 1 for the engine lock, 2 for the ring, 4 for the mailbox. A result of 5 means
// that this thread holds the engine and mailbox locks.
int TSdrPlayPanadapterService::LocksHeldByCallingThread() const
{
    return (FLock.IsHeldByCallingThread() ? 1 : 0) | (FRing.IsLockHeldByCallingThread() ? 2 : 0) |
           (FUiMailbox->IsLockHeldByCallingThread() ? 4 : 0);
}

bool TSdrPlayPanadapterService::IsEngineLockHeldAnywhere() const
{
    return FLock.IsHeld();
}

// ---------------------------------------------------------------- plan and presets

TSdrPanTuningPlan TSdrPlayPanadapterService::PlanFor(std::int64_t AVfoHz, TSdrSpanPreset APreset) const
{
    // Computes a plan without storing it. The getters used here each take FLock, so callers must
    // not hold it.
    const TSdrDriverCapabilities caps = GetSelectedCapabilities();
    const QString id = GetSelectedDeviceId();
    ISdrHardwareDriver* driver = GetSelectedDriver();
    const TSdrAdapterConfig cfg = GetAdapterConfig(id);
    int port;
    {
        std::lock_guard lock(FLock);
        port = FPortOptionIndex;
    }
    return ComputeTuningPlan(AVfoHz, APreset, caps, id, driver, cfg, port);
}

void TSdrPlayPanadapterService::StorePlan(const TSdrPanTuningPlan& APlan)
{
    {
        // The plan and the ring's decimation must change together, since frame building derives
        // its effective rate from the plan's factor. Store new plans through this method instead
        // of assigning FPlan.
        std::lock_guard lock(FLock);
        FPlan = APlan;
    }
    FRing.SetDecimFactor(APlan.DecimFactor);
}

void TSdrPlayPanadapterService::SetSpanPreset(TSdrSpanPreset APreset)
{
    int selected;
    ISdrHardwareDriver* driver;
    std::int64_t vfo;
    TSdrPanTuningPlan old;
    bool running;
    {
        // The old plan is copied before StorePlan overwrites it, because the differences decide
        // what the hardware needs: nothing, a retune or a new rate.
        std::lock_guard lock(FLock);
        FSpanPreset = APreset;
        selected = FSelectedIndex;
        driver = FActiveExtDriver;
        vfo = FRigVfoAHz;
        old = FPlan;
        running = FRunning;
    }
    const TSdrPanTuningPlan plan = PlanFor(vfo, APreset);
    const bool retune = plan.HwTuneHz != old.HwTuneHz;
    // Rates are floating-point numbers, so a difference of up to 1 Hz counts as no change.
    const bool rateChange = std::abs(plan.HwSampleRateHz - old.HwSampleRateHz) > 1;
    StorePlan(plan);
    ResetDspState();
    // The SDRplay path is handed the rate change to apply to its running stream, whereas the other
    // drivers get their rate only from OpenAndStart and must be restarted.
    if (SdrPlayStreamUp()) {
        ApplySdrPlayPlan(plan, rateChange, true, retune, false);
    } else if (driver && running) {
        if (rateChange) {
            QString dropped;
            Start(selected, dropped);
            // Start has already rebuilt the plan from the stored VFO and preset and launched a new
            // worker, so no wake is needed.
            return;
        }
        if (retune)
            driver->RetuneHardware(plan.HwTuneHz);
    }
    // Shows the new span right away instead of after the worker's wait.
    SignalWake();
}

void TSdrPlayPanadapterService::SetGainPreset(TSdrGainPreset APreset)
{
    ISdrHardwareDriver* driver;
    bool transmitting;
    {
        // The transmit state goes to the driver with the preset, so a change made while the rig is
        // keyed does not look like one made in receive. The branch without a driver also runs for
        // the simulator and while stopped.
        std::lock_guard lock(FLock);
        FGainPreset = APreset;
        driver = FActiveExtDriver;
        transmitting = FRigTransmitting;
    }
    if (driver)
        driver->ApplyGainPreset(APreset, transmitting);
    else
        ApplySdrPlayGain();
}

void TSdrPlayPanadapterService::SetAntennaChoice(TSdrAntennaChoice AChoice)
{
    {
        // The enum value doubles as the port index, and both fields are set together so that
        // either setter leaves them in step.
        std::lock_guard lock(FLock);
        FAntennaChoice = AChoice;
        FPortOptionIndex = int(AChoice);
    }
    ApplyPortOption();
}

void TSdrPlayPanadapterService::SetPortOptionIndex(int APortIdx)
{
    {
        std::lock_guard lock(FLock);
        FPortOptionIndex = std::max(0, APortIdx);
        // A driver may offer more ports than the enum has choices. For such an index the antenna
        // choice keeps its last value and the port index alone is right.
        if (FPortOptionIndex < kSdrAntennaChoiceCount)
            FAntennaChoice = TSdrAntennaChoice(FPortOptionIndex);
    }
    ApplyPortOption();
}

void TSdrPlayPanadapterService::ApplyPortOption()
{
    ISdrHardwareDriver* driver;
    int port;
    {
        std::lock_guard lock(FLock);
        driver = FActiveExtDriver;
        port = FPortOptionIndex;
    }
    if (driver)
        driver->ApplyPortSelection(port);
    else
        ApplySdrPlayAntenna();
}

void TSdrPlayPanadapterService::SetSensitivityPct(int APct)
{
    std::lock_guard lock(FLock);
    // Limits the value to 10 through 100, so 0 becomes 10 and 150 becomes 100.
    FSensitivityPct = Model::Numbers::ClampLo(APct, 10, 100);
}

void TSdrPlayPanadapterService::SetTrackRig(bool ATrack)
{
    std::int64_t vfo;
    bool transmitting;
    {
        std::lock_guard lock(FLock);
        FTrackRig = ATrack;
        vfo = FRigVfoAHz;
        transmitting = FRigTransmitting;
    }
    // Turning tracking on replays the last known rig state, so the view catches up without waiting
    // for the rig to report again. This happens outside the lock because NotifyRigState takes it.
    if (ATrack)
        NotifyRigState(vfo, transmitting);
}

void TSdrPlayPanadapterService::NotifyRigState(std::int64_t AVfoAHz, bool AIsTransmitting)
{
    // A report without a valid frequency is dropped whole, including its transmit flag, so a
    // keying change has to arrive with a positive VFO.
    if (AVfoAHz <= 0)
        return;
    bool wasTransmitting, track, usingHardware, running;
    ISdrHardwareDriver* driver;
    int selected;
    TSdrSpanPreset span;
    TSdrGainPreset gain;
    TSdrPanTuningPlan old;
    {
        // The rig state is stored even when tracking is off, because Start, SetSpanPreset and a
        // later SetTrackRig plan from it.
        std::lock_guard lock(FLock);
        FRigVfoAHz = AVfoAHz;
        wasTransmitting = FRigTransmitting;
        FRigTransmitting = AIsTransmitting;
        driver = FActiveExtDriver;
        selected = FSelectedIndex;
        track = FTrackRig;
        span = FSpanPreset;
        gain = FGainPreset;
        usingHardware = FUsingHardware;
        running = FRunning;
        old = FPlan;
    }
    const TSdrAdapterConfig cfg = GetAdapterConfig(GetSelectedDeviceId());

    bool retune = false;
    bool rateChange = false;
    if (track) {
        // With an IF tap the view can move while the tuner stays put. The plan is therefore stored
        // on each report, even when neither a retune nor a rate change follows.
        if (UsesFixedRigIfTap(cfg)) {
            const TSdrPanTuningPlan plan = PlanFor(AVfoAHz, span);
            retune = std::llabs(plan.HwTuneHz - old.HwTuneHz) > 500;
            rateChange = std::abs(plan.HwSampleRateHz - old.HwSampleRateHz) > 1;
            StorePlan(plan);
        } else {
            // In whole-band view the plan stays until the VFO comes near an edge, so the display
            // does not jump. A view of 13986000 to 14364000 has a margin of 22680, and a VFO from
            // 14008680 to 14341320 changes nothing. Other presets are planned anew each time.
            const std::int64_t margin =
                std::max<std::int64_t>(2500, RoundHalfEven(0.06 * double(old.ViewEndHz - old.ViewStartHz)));
            if (span != sspWholeBand || AVfoAHz < old.ViewStartHz + margin || AVfoAHz > old.ViewEndHz - margin) {
                const TSdrPanTuningPlan plan = PlanFor(AVfoAHz, span);
                // Moves of up to 500 Hz are ignored to spare the hardware and the display. The
                // comparison is with the stored plan, so small steps add up: with a view centred
                // on the VFO, the third step of 200 Hz exceeds the limit.
                retune = std::llabs(plan.HwTuneHz - old.HwTuneHz) > 500 ||
                         std::llabs(plan.HwCenterHz - old.HwCenterHz) > 500;
                rateChange = std::abs(plan.HwSampleRateHz - old.HwSampleRateHz) > 1;
                if (retune || rateChange)
                    StorePlan(plan);
            }
        }
    }

    // The receiver is protected (or restored) when the rig keys or unkeys; the
    // simulator attenuates itself.
    if (AIsTransmitting != wasTransmitting && usingHardware) {
        // The gain follows keying even when tracking is off, and it is set before any retune or
        // restart below.
        if (driver)
            driver->ApplyGainPreset(gain, AIsTransmitting);
        else
            ApplySdrPlayGain();
    }

    if (retune || rateChange) {
        // Samples taken at the old tuning would be drawn at wrong frequencies in the new view, so
        // the processing state is reset before the stream moves.
        ResetDspState();
        if (SdrPlayStreamUp()) {
            ApplySdrPlayPlan(CurrentPlan(), rateChange, true, true, true);
        } else if (driver && running) {
            if (rateChange) {
                QString dropped;
                Start(selected, dropped);
            } else {
                // Reads the stored plan, so if another thread has replaced it meanwhile, the
                // hardware gets the newer frequency.
                driver->RetuneHardware(HwTuneHz());
            }
        }
    }
}

void TSdrPlayPanadapterService::SetBandSpots(const std::vector<TSdrBandSpotOverlay>& ASpots)
{
    // The old spots are swapped into a local declared before the lock, so they are freed after it
    // is released.
    std::vector<TSdrBandSpotOverlay> old;
    std::lock_guard lock(FLock);
    old.swap(FSpotOverlays);
    FSpotOverlays = ASpots;
}

int TSdrPlayPanadapterService::SpanPreset() const
{
    std::lock_guard lock(FLock);
    return int(FSpanPreset);
}

TSdrGainPreset TSdrPlayPanadapterService::GainPreset() const
{
    std::lock_guard lock(FLock);
    return FGainPreset;
}

TSdrAntennaChoice TSdrPlayPanadapterService::AntennaChoice() const
{
    std::lock_guard lock(FLock);
    return FAntennaChoice;
}

int TSdrPlayPanadapterService::PortOptionIndex() const
{
    std::lock_guard lock(FLock);
    return FPortOptionIndex;
}

int TSdrPlayPanadapterService::SensitivityPct() const
{
    std::lock_guard lock(FLock);
    return FSensitivityPct;
}

bool TSdrPlayPanadapterService::TrackRig() const
{
    std::lock_guard lock(FLock);
    return FTrackRig;
}

std::int64_t TSdrPlayPanadapterService::ViewStartHz() const
{
    std::lock_guard lock(FLock);
    return FPlan.ViewStartHz;
}

std::int64_t TSdrPlayPanadapterService::ViewEndHz() const
{
    std::lock_guard lock(FLock);
    return FPlan.ViewEndHz;
}

std::int64_t TSdrPlayPanadapterService::HwCenterHz() const
{
    std::lock_guard lock(FLock);
    return FPlan.HwCenterHz;
}

std::int64_t TSdrPlayPanadapterService::HwTuneHz() const
{
    std::lock_guard lock(FLock);
    return FPlan.HwTuneHz;
}

// Returns all values from one plan. Calling ViewStartHz and ViewEndHz separately can straddle a
// change and pair edges of two different views.
TSdrPanTuningPlan TSdrPlayPanadapterService::CurrentPlan() const
{
    std::lock_guard lock(FLock);
    return FPlan;
}

QString TSdrPlayPanadapterService::StatusSummary() const
{
    std::lock_guard lock(FLock);
    return FStatusSummary;
}

// ---------------------------------------------------------------- adapter configurations

TSdrAdapterConfig TSdrPlayPanadapterService::AdapterConfigLocked(const QString& ADeviceId) const
{
    // The caller must hold FLock. A device with its own profile gets that; any other gets a copy
    // of the global settings, which is not stored as a profile.
    const QString key = NormalizeSdrDeviceKey(ADeviceId);
    TSdrAdapterConfig cfg;
    const auto it = FAdapterConfigs.find(key);
    if (it != FAdapterConfigs.end()) {
        cfg = it->second;
    } else {
        cfg = FGlobalAdapterCfg;
        // A SpyServer without a profile would inherit the global endpoint. If that is the local
        // one on port 1234, rtl_tcp's usual port, it is changed to SpyServer's usual 5555; any
        // other endpoint is kept.
        if (key.startsWith(QLatin1String("SPYSERVER")) &&
            cfg.NetworkEndpoint.compare(QLatin1String("127.0.0.1:1234"), Qt::CaseInsensitive) == 0)
            cfg.NetworkEndpoint = QStringLiteral("127.0.0.1:5555");
    }
    // Discovery switches are global, never per device.
    cfg.EnableHermesDiscovery = FGlobalAdapterCfg.EnableHermesDiscovery;
    cfg.EnableSoapyProbe = FGlobalAdapterCfg.EnableSoapyProbe;
    return cfg;
}

TSdrAdapterConfig TSdrPlayPanadapterService::GetAdapterConfig(const QString& ADeviceId) const
{
    std::lock_guard lock(FLock);
    return AdapterConfigLocked(ADeviceId);
}

void TSdrPlayPanadapterService::SetAdapterConfig(const QString& ADeviceId, const TSdrAdapterConfig& ACfg)
{
    // Stores the profile for any device but touches the plan and the stream only for the selected
    // one. Keys are normalized, so different spellings of an id share one profile.
    const QString key = NormalizeSdrDeviceKey(ADeviceId);
    bool selected;
    bool running;
    ISdrHardwareDriver* driver;
    std::int64_t vfo;
    TSdrSpanPreset span;
    TSdrPanTuningPlan old;
    {
        std::lock_guard lock(FLock);
        FAdapterConfigs[key] = ACfg;
        FGlobalAdapterCfg.EnableHermesDiscovery = ACfg.EnableHermesDiscovery;
        FGlobalAdapterCfg.EnableSoapyProbe = ACfg.EnableSoapyProbe;
        // The endpoint also becomes the fallback for devices without a profile; a blank one leaves
        // the current fallback in place.
        if (!ACfg.NetworkEndpoint.trimmed().isEmpty())
            FGlobalAdapterCfg.NetworkEndpoint = ACfg.NetworkEndpoint.trimmed();
        const QString selectedId = FSelectedIndex >= 0 && FSelectedIndex < int(FDevices.size())
                                       ? FDevices[std::size_t(FSelectedIndex)].DeviceId
                                       : kSdrSimulatorDeviceId;
        // The selected id is worked out in place because GetSelectedDeviceId would take FLock
        // again.
        selected = NormalizeSdrDeviceKey(selectedId) == key;
        if (selected)
            FSdrPlaySwapIq = ACfg.SwapIQ;
        running = FRunning;
        driver = FActiveExtDriver;
        vfo = FRigVfoAHz;
        span = FSpanPreset;
        old = FPlan;
    }
    if (!selected)
        return;
    FRing.SetSdrPlaySwapIq(ACfg.SwapIQ);
    // The frequency mode and the fixed IF are part of the configuration, so a new one can move the
    // tuning although the VFO has not changed.
    const TSdrPanTuningPlan plan = PlanFor(vfo, span);
    const bool retune = plan.HwTuneHz != old.HwTuneHz;
    StorePlan(plan);
    // While stopped, storing the plan is enough: the view getters are up to date and the next
    // Start plans again.
    if (!running)
        return;
    ResetDspState();
    if (driver) {
        // Options are applied to the open stream first, and a retune follows only if the planned
        // frequency differs.
        driver->ApplyAdapterLiveOptions(ACfg);
        if (retune)
            driver->RetuneHardware(plan.HwTuneHz);
    } else if (SdrPlayStreamUp()) {
        ApplySdrPlayAdapterConfig(ACfg);
        if (retune)
            ApplySdrPlayPlan(plan, false, false, true, false);
    }
    SignalWake();
}

TSdrAdapterConfig TSdrPlayPanadapterService::GetDeviceAdapterConfig(int ADeviceIndex) const
{
    std::lock_guard lock(FLock);
    // AdapterConfigLocked is used because the lock is already held; the public getter would take
    // it a second time.
    if (ADeviceIndex >= 0 && ADeviceIndex < int(FDevices.size()))
        return AdapterConfigLocked(FDevices[std::size_t(ADeviceIndex)].DeviceId);
    return FGlobalAdapterCfg;
}

void TSdrPlayPanadapterService::SetDeviceAdapterConfig(int ADeviceIndex, const TSdrAdapterConfig& ACfg)
{
    QString id;
    {
        std::lock_guard lock(FLock);
        // An index outside the list means the global settings, which are then replaced whole.
        // Otherwise the id is copied out, so that the lock is free when SetAdapterConfig takes it.
        if (ADeviceIndex < 0 || ADeviceIndex >= int(FDevices.size())) {
            FGlobalAdapterCfg = ACfg;
            return;
        }
        id = FDevices[std::size_t(ADeviceIndex)].DeviceId;
    }
    SetAdapterConfig(id, ACfg);
}

TSdrAdapterConfig TSdrPlayPanadapterService::GetGlobalDiscoveryConfig() const
{
    std::lock_guard lock(FLock);
    return FGlobalAdapterCfg;
}

void TSdrPlayPanadapterService::SetGlobalDiscoveryConfig(const TSdrAdapterConfig& ACfg)
{
    std::lock_guard lock(FLock);
    FGlobalAdapterCfg = ACfg;
}

void TSdrPlayPanadapterService::ImportAdapterConfigsJson(const QString& AJson)
{
    // Blank text, text that does not parse and a root that is not an object leave all settings as
    // they were. Importing changes the stored settings only; a running stream is not retuned.
    if (AJson.trimmed().isEmpty())
        return;
    const std::optional<Model::Json::TJsonValue> root = Model::Json::Parse(AJson);
    if (!root || !root->IsObject())
        return;
    std::lock_guard lock(FLock);
    if (const Model::Json::TJsonValue* g = root->Find(QLatin1String("global")); g && g->IsObject())
        FGlobalAdapterCfg.LoadFromJsonObject(g);
    if (const Model::Json::TJsonValue* p = root->Find(QLatin1String("profiles")); p && p->IsObject()) {
        // A profiles object replaces all existing profiles, even if it is empty. When it is
        // absent, the present ones are kept.
        FAdapterConfigs.clear();
        for (const auto& [name, value] : p->Members()) {
            if (!value.IsObject())
                continue;
            // Each profile is loaded over the defaults, not over the global settings or the
            // profile before it.
            TSdrAdapterConfig cfg = TSdrAdapterConfig::CreateDefault();
            cfg.LoadFromJsonObject(&value);
            // If two names normalize to the same key, the later one wins.
            FAdapterConfigs[NormalizeSdrDeviceKey(name)] = cfg;
        }
    }
}

QString TSdrPlayPanadapterService::ExportAdapterConfigsJson() const
{
    // Writes the two members that ImportAdapterConfigsJson looks for, "global" and "profiles".
    // With no profiles the second is an empty object, which on import clears the list.
    std::lock_guard lock(FLock);
    // The dictionary is ordered by device key, so the stored text is stable.
    QString out = QStringLiteral("{\"global\":") + FGlobalAdapterCfg.ToJsonObject() + QStringLiteral(",\"profiles\":{");
    bool first = true;
    for (const auto& [key, cfg] : FAdapterConfigs) {
        if (!first)
            out += QLatin1Char(',');
        first = false;
        // Device keys are free text, so they are quoted by the JSON writer and not pasted in as
        // they are.
        out += Model::OrderedJson::TJsonWriter::Quote(key) + QLatin1Char(':') + cfg.ToJsonObject();
    }
    out += QStringLiteral("}}");
    return out;
}

} // namespace Service::SDRPlay
