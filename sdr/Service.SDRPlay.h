#pragma once
// TSdrPlayPanadapterService: the rig tab's panadapter engine. It owns the
// receiver backends and one receive chain, lists the receivers, streams one of
// them (or the RF band simulator) into the IQ ring, builds a spectrum frame about
// 24 times a second on its DSP worker and hands each frame to the main thread
// through a latest-wins mailbox. It follows the rig's receive frequency and
// transmit state.
//
// Threads: every public operation runs on the main thread, and so does OnFrame
// whenever a QCoreApplication exists. The DSP worker (one, while running) builds
// and publishes frames. Each backend calls the IQ sink from its own receive thread.
//
// Locks, three, never two held at once:
// - FLock: settings, plan, device list, adapter configurations, spots, the stop
//   and running flags, the active backend and OnFrame. Held only for copies;
//   never across a backend call, the worker's join or OnFrame.
// - the IQ ring's lock (TSdrIqRing): the ring and the intake state, taken by the
//   sink on the receive thread and by the worker's copy; calls nothing out.
// - the mailbox's lock (TSdrUiFrameMailbox): its slot; calls nothing out.
// The wake event has a lock of its own, taken only to signal and to wait, with no
// other lock held. Stop takes the worker and the backend out of their fields under
// FLock, then joins the worker and closes the backend with no lock held, so a
// worker that needs FLock to finish its frame never waits on Stop, and a backend
// whose receive thread is still in the sink while it closes finds only the ring's
// lock.
//
// Start opens the backend on the main thread and blocks it for as long as the
// backend's open takes; a network backend's connect is bounded by the platform
// socket layer's time-out.
#include "Api.SDRPlay.h"
#include "Model.SdrPanadapter.h"
#include "Service.RigConsoleSeams.h"
#include "Service.SdrReceiveChain.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <map>
#include <vector>

class QObject;

namespace Service::SDRPlay {

using Model::Sdr::ISdrHardwareDriver;
using Model::Sdr::TSdrAdapterConfig;
using Model::Sdr::TSdrAntennaChoice;
using Model::Sdr::TSdrBandSpotOverlay;
using Model::Sdr::TSdrDeviceEntry;
using Model::Sdr::TSdrDriverCapabilities;
using Model::Sdr::TSdrDriverPtr;
using Model::Sdr::TSdrGainPreset;
using Model::Sdr::TSdrSpanPreset;
using Model::Sdr::TSdrSpectrumFrame;
using TSdrFrameHandler = std::function<void(const TSdrSpectrumFrame&)>;

// The one-slot frame mailbox between the DSP worker and the main thread: it keeps
// only the newest frame and asks for at most one main-thread delivery at a time.
// Every operation holds the mailbox's lock for its whole body and calls nothing
// out under it.
class TSdrUiFrameMailbox
{
public:
    // Stores the frame and its handler. True asks the caller to queue one
    // main-thread delivery now; false: a delivery is on its way and carries this
    // frame, or the mailbox is detached.
    bool Enqueue(const TSdrSpectrumFrame& AFrame, TSdrFrameHandler ACallback);
    // The main-thread delivery: takes the pending frame and handler out; true when
    // there was one and its handler is assigned. Always clears the queued mark.
    bool TryDequeue(TSdrSpectrumFrame& AFrame, TSdrFrameHandler& ACallback);
    // Drops the pending frame; with ADetach nothing is accepted or delivered ever
    // again (the owner is gone).
    void CancelPending(bool ADetach);

    bool IsLockHeldByCallingThread() const { return FLock.IsHeldByCallingThread(); }

private:
    mutable Service::SdrReceiveChain::TSdrTrackedMutex FLock;
    TSdrSpectrumFrame FPendingFrame;
    TSdrFrameHandler FCallback;
    bool FHasPending = false;
    bool FQueued = false;
    bool FDetached = false;
};

// The seven values of a tuning plan.
struct TSdrPanTuningPlan
{
    std::int64_t HwCenterHz = 0;
    std::int64_t HwTuneHz = 0;
    double FftCenterDisplayHz = 0;
    std::int64_t ViewStartHz = 0;
    std::int64_t ViewEndHz = 0;
    double HwSampleRateHz = 0;
    std::int32_t DecimFactor = 1;
};

// The plan for a VFO and span preset on a device with these capabilities and
// adapter configuration; ADriver (may be null) is asked for its rate and
// decimation first. No lock is taken: the caller passes copies.
TSdrPanTuningPlan ComputeTuningPlan(std::int64_t AVfoHz, TSdrSpanPreset ASpanPreset,
                                    const TSdrDriverCapabilities& ACaps, const QString& ADeviceId,
                                    ISdrHardwareDriver* ADriver, const TSdrAdapterConfig& ACfg,
                                    std::int32_t APortOptionIndex);

inline constexpr int kSdrExtDriverCount = 9;
// The backends, in driver-index order.
inline constexpr std::array<Model::Sdr::TSdrBackendKind, kSdrExtDriverCount> kSdrExtDriverKinds{
    Model::Sdr::sbkRtlSdr,     Model::Sdr::sbkAirspyHf,  Model::Sdr::sbkAirspy,
    Model::Sdr::sbkHackRf,     Model::Sdr::sbkRx888,     Model::Sdr::sbkHermesLite2,
    Model::Sdr::sbkSoapySdr,   Model::Sdr::sbkRtlTcp,    Model::Sdr::sbkSpyServer};
using TSdrExtDrivers = std::array<TSdrDriverPtr, kSdrExtDriverCount>;

// The backends this build has, one slot per driver index; an empty slot is a
// backend not built here, whose devices are never listed.
TSdrExtDrivers CreateSdrExtDrivers();

class TSdrPlayPanadapterService final : public Service::RigConsole::ISdrPlayPanadapterService
{
public:
    // Builds the engine with the build's backends, plans for 14.074 MHz and scans
    // once; nothing streams. On the main thread.
    TSdrPlayPanadapterService();
    // The same with these backends (tests hand in fakes).
    explicit TSdrPlayPanadapterService(TSdrExtDrivers ADrivers);
    // The same with this SDRplay binding (tests point it at the stand-in library).
    TSdrPlayPanadapterService(TSdrExtDrivers ADrivers, std::unique_ptr<Api::SDRPlay::TSdrPlayApiLibrary> AApi);
    // Detaches the mailbox, stops and joins everything.
    ~TSdrPlayPanadapterService() override;
    TSdrPlayPanadapterService(const TSdrPlayPanadapterService&) = delete;
    TSdrPlayPanadapterService& operator=(const TSdrPlayPanadapterService&) = delete;

    // ---- devices, start and stop
    std::vector<TSdrDeviceEntry> ScanDevices(QString& AStatusMsg) override;
    std::vector<TSdrDeviceEntry> GetDevices() const override;
    TSdrDriverCapabilities GetDeviceCapabilities(int ADeviceIndex) const override;
    // Stops first (publishing the stopped frame), clamps the index into the list.
    bool Start(int ADeviceIndex, QString& AStatusMsg) override;
    // Safe when stopped; always publishes the stopped frame, synchronously when
    // called on the main thread.
    void Stop() override;
    bool IsRunning() const override;
    void SetOnFrame(TSdrFrameHandler AHandler) override;
    // The SDRplay library is loaded or can be loaded now.
    bool IsApiDllAvailable();
    Api::SDRPlay::TSdrPlayApiLibrary& ApiLibrary() { return *FApi; }

    // ---- presets, tuning plan and rig tracking
    void SetSpanPreset(TSdrSpanPreset APreset);
    void SetSpanPreset(int APreset) override { SetSpanPreset(Model::Sdr::SdrSpanPresetFromOrdinal(APreset)); }
    void SetGainPreset(TSdrGainPreset APreset);
    void SetGainPreset(int APreset) override { SetGainPreset(Model::Sdr::SdrGainPresetFromOrdinal(APreset)); }
    void SetAntennaChoice(TSdrAntennaChoice AChoice);
    void SetPortOptionIndex(int APortIdx) override;
    void SetSensitivityPct(int APct) override;
    void SetTrackRig(bool ATrack) override;
    void NotifyRigState(std::int64_t AVfoAHz, bool AIsTransmitting) override;
    void SetBandSpots(const std::vector<TSdrBandSpotOverlay>& ASpots) override;

    int SpanPreset() const override;
    TSdrGainPreset GainPreset() const;
    TSdrAntennaChoice AntennaChoice() const;
    int PortOptionIndex() const;
    int SensitivityPct() const;
    bool TrackRig() const;
    std::int64_t ViewStartHz() const override;
    std::int64_t ViewEndHz() const override;
    std::int64_t HwCenterHz() const;
    std::int64_t HwTuneHz() const;
    TSdrPanTuningPlan CurrentPlan() const;
    QString StatusSummary() const;

    // ---- adapter configurations (the profile of a device key, else the global one)
    TSdrAdapterConfig GetAdapterConfig(const QString& ADeviceId) const override;
    // Stores the profile (its discovery switches and a non-blank endpoint also
    // become global); for the selected device the plan is recomputed and, while
    // running, the stream takes the live options and a retune.
    void SetAdapterConfig(const QString& ADeviceId, const TSdrAdapterConfig& ACfg);
    // By list index; an index outside the list reads or replaces the global one.
    TSdrAdapterConfig GetDeviceAdapterConfig(int ADeviceIndex) const override;
    void SetDeviceAdapterConfig(int ADeviceIndex, const TSdrAdapterConfig& ACfg) override;
    // Defaults and discovery settings; nothing reaches a running stream.
    TSdrAdapterConfig GetGlobalDiscoveryConfig() const override;
    void SetGlobalDiscoveryConfig(const TSdrAdapterConfig& ACfg);
    void ImportAdapterConfigsJson(const QString& AJson) override;
    QString ExportAdapterConfigsJson() const override;

    // ---- frames
    // Hands a frame to OnFrame: off the main thread through the mailbox (or, with
    // ABypassMailbox, as its own queued call), on the main thread (or without an
    // application) at once. Nothing when no handler is assigned.
    void PublishFrame(const TSdrSpectrumFrame& AFrame, bool ABypassMailbox);

    // The engine locks (1 FLock, 2 the IQ ring's, 4 the mailbox's) the calling
    // thread holds, and FLock or the mailbox's held by any thread: for the tests
    // of the lock rule, which ask from inside the calls that leave the engine.
    int LocksHeldByCallingThread() const;
    bool IsEngineLockHeldAnywhere() const;

private:
    // An auto-reset event: one Signal wakes one wait, or the next.
    class TWakeEvent
    {
    public:
        void Signal();
        // True when signalled (and resets it), false on time-out.
        bool WaitFor(std::chrono::milliseconds ATimeout);

    private:
        std::mutex FMutex;
        std::condition_variable FCond;
        bool FSignalled = false;
    };

    void DspWorkerLoop();
    void BuildAndPublishFrame();
    void ResetDspState();
    // Copies, under FLock, of what the plan and the selection need.
    TSdrDriverCapabilities GetSelectedCapabilities() const;
    QString GetSelectedDeviceId() const;
    ISdrHardwareDriver* GetSelectedDriver() const;
    // The plan for the stored port option and the selected device; takes FLock for
    // the copies only, asks the driver with no lock held.
    TSdrPanTuningPlan PlanFor(std::int64_t AVfoHz, TSdrSpanPreset APreset) const;
    void StorePlan(const TSdrPanTuningPlan& APlan);
    TSdrAdapterConfig AdapterConfigLocked(const QString& ADeviceId) const;
    void SignalWake() { FWakeEvent.Signal(); }
    // Applies the port option to the active backend.
    void ApplyPortOption();

    // ---- the SDRplay steps (Service.SDRPlay.Native.cpp), all on the main thread
    // Appends the API's devices (none without a session); counts them in APhysical.
    void ScanSdrPlayDevices(std::vector<TSdrDeviceEntry>& ADevices, int& APhysical);
    // Selects, sets up and starts the entry's stream. ASessionFailure: the failure
    // was the API session's own (the status summary keeps its text).
    bool StartSdrPlay(const TSdrDeviceEntry& AEntry, const TSdrPanTuningPlan& APlan, const TSdrAdapterConfig& ACfg,
                      QString& AStatus, bool& ASessionFailure);
    // Uninit, then release; after the DSP worker has ended.
    void StopSdrPlay();
    // The stream is up and its parameter records are held.
    bool SdrPlayStreamUp() const;
    void ApplySdrPlayGain();
    void ApplySdrPlayAntenna();
    void ApplySdrPlayAdapterConfig(const TSdrAdapterConfig& ACfg);
    // A new plan on the running stream: the rate, then the IF bandwidth, then the
    // tuner, each when asked; ATogether updates bandwidth and tuner in one call (rig
    // tracking).
    void ApplySdrPlayPlan(const TSdrPanTuningPlan& APlan, bool ARate, bool ABandwidth, bool ATune, bool ATogether);
    void SdrPlayUpdate(int AReason, int AReasonExt);
    // On the API's stream and event threads.
    static void SdrPlayStreamCallback(short* AXi, short* AXq, sdrplay_api_StreamCbParamsT* AParams,
                                      unsigned int ANumSamples, unsigned int AReset, void* AContext);
    static void SdrPlayStreamBCallback(short* AXi, short* AXq, sdrplay_api_StreamCbParamsT* AParams,
                                       unsigned int ANumSamples, unsigned int AReset, void* AContext);
    static void SdrPlayEventCallback(int AEventId, int ATuner, sdrplay_api_EventParamsT* AParams, void* AContext);

    mutable Service::SdrReceiveChain::TSdrTrackedMutex FLock;
    TWakeEvent FWakeEvent;
    std::unique_ptr<Api::SDRPlay::TSdrPlayApiLibrary> FApi;
    TSdrExtDrivers FExtDrivers;
    ISdrHardwareDriver* FActiveExtDriver = nullptr;
    std::map<QString, TSdrAdapterConfig> FAdapterConfigs;
    TSdrAdapterConfig FGlobalAdapterCfg;
    std::thread FDspWorker;
    bool FStopWorker = false;

    std::vector<TSdrDeviceEntry> FDevices;
    int FSelectedIndex = 0;
    bool FRunning = false;
    bool FUsingHardware = false;

    // SDRplay: the API's device list and the selected device; main thread only,
    // except the device handle the event callback acknowledges with.
    std::array<sdrplay_api_DeviceT, Api::SDRPlay::kSdrPlayMaxDevices> FRawDevices{};
    int FRawDeviceCount = 0;
    bool FUsingSdrPlayNative = false;
    bool FDeviceSelected = false;
    sdrplay_api_DeviceT FActiveDev{};
    sdrplay_api_DevParamsT* FDevParams = nullptr;
    sdrplay_api_RxChannelParamsT* FRxChan = nullptr;
    sdrplay_api_CallbackFnsT FCallbacks{};
    std::atomic<sdrplay_api_DeviceHandleT> FSdrPlayEventDev{nullptr};

    TSdrSpanPreset FSpanPreset = Model::Sdr::sspWholeBand;
    TSdrGainPreset FGainPreset = Model::Sdr::sgpAutoAgc;
    TSdrAntennaChoice FAntennaChoice = Model::Sdr::sacAntA;
    int FPortOptionIndex = 0;
    int FSensitivityPct = 60;
    bool FTrackRig = true;
    std::int64_t FRigVfoAHz = 14074000;
    bool FRigTransmitting = false;
    std::atomic<bool> FOverloadDetected{false};
    bool FSdrPlaySwapIq = false;
    std::atomic<float> FCurrHwGainDb{42.0f};
    QString FStatusSummary;

    TSdrPanTuningPlan FPlan;

    // The receive chain: the ring (with its own lock), and the builder and the
    // simulator, which only the worker runs.
    Service::SdrReceiveChain::TSdrIqRing FRing;
    std::unique_ptr<Service::SdrReceiveChain::TSdrSpectrumBuilder> FBuilder;
    Service::SdrReceiveChain::TSdrBandSimulator FSimulator;

    std::vector<TSdrBandSpotOverlay> FSpotOverlays;
    // Held by the queued deliveries too, so it outlives the engine while one waits.
    std::shared_ptr<TSdrUiFrameMailbox> FUiMailbox;
    TSdrFrameHandler FOnFrame;
    // The main-thread object the queued deliveries are bound to: its death with the
    // engine drops every delivery still queued.
    std::unique_ptr<QObject> FContext;
    // The application's thread, when the engine was made on it.
    std::thread::id FMainThreadId;
};

} // namespace Service::SDRPlay
