#pragma once
// The USB receiver drivers behind ISdrHardwareDriver, on the run-time library
// bindings of Api.OpenSourceSdr, and the pattern they share (TSdrUsbDriverBase).
//
// Threads: the engine's control path makes every call except two: the streaming
// handler runs on the library's or the driver's reading thread, and
// GetStreamHealth on the engine's DSP thread.
// Lock: one per driver, FLock, guarding the swap flag, the sink, the time of the
// last block and the scratch buffer. It is held only for those copies and for
// the conversion of one block; the sink is called after it is released, and no
// library call, join or sleep happens under it.
#include "Api.OpenSourceSdr.h"
#include "Base.Clock.h"
#include "Model.Sdr.h"
#include "Service.SdrReceiveChain.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Service::SdrUsbDrivers {

using Model::Sdr::ISdrHardwareDriver;
using Model::Sdr::TSdrAdapterConfig;
using Model::Sdr::TSdrBackendKind;
using Model::Sdr::TSdrDriverCapabilities;
using Model::Sdr::TSdrEnumeratedDevice;
using Model::Sdr::TSdrIqPushProc;

// The text after the last ':' as an integer; 0 without a colon or when the rest
// is not an integer.
std::int32_t ParseSdrDeviceIndex(const QString& ADeviceId);
// ADeviceId without APrefix when it starts with it (case-insensitive), else as it is.
QString StripSdrIdPrefix(const QString& ADeviceId, const QString& APrefix);

// What every USB driver shares: the lock, the sink and swap flag, the time of the
// last block for the stall check and a scratch buffer that grows only for a
// larger block, so streaming does not allocate.
class TSdrUsbDriverBase : public ISdrHardwareDriver
{
public:
    // For the tests of the lock rule: asked from inside the sink.
    bool IsLockHeldByCallingThread() const { return FLock.IsHeldByCallingThread(); }

protected:
    TSdrUsbDriverBase(std::size_t AScratchFloats, Base::Clock::TMsClock AClock);

    // The streaming handler: drops the block while stopping or when empty; under
    // FLock stamps the time, takes the swap flag and the sink and converts the
    // block into the scratch buffer (grown to twice the pair count when short);
    // then, with the lock released, hands the buffer to the sink.
    template <class TSrc, class TConvert>
    void DeliverBlock(const TSrc* ASrc, int APairs, TConvert AConvert) noexcept
    {
        if (FStopping.load(std::memory_order_acquire) || !ASrc || APairs <= 0)
            return;
        std::shared_ptr<const TSdrIqPushProc> sink;
        const float* out;
        {
            std::lock_guard lock(FLock);
            FLastPacketTick = Now();
            sink = FIqSink;
            if (FScratchIq.size() < std::size_t(APairs) * 2)
                FScratchIq.resize(std::size_t(APairs) * 2);
            AConvert(ASrc, APairs, FSwapIQ, FScratchIq.data());
            out = FScratchIq.data();
        }
        if (sink && *sink)
            (*sink)(out, APairs);
    }

    // For libraries that already deliver float pairs: copies (swapped) into the
    // scratch buffer only when swapping, else hands the library's own buffer to
    // the sink, which must be done with it before it returns.
    void DeliverFloatBlock(const float* ASrc, int APairs) noexcept;

    void SetSwapIQ(bool ASwap);
    void SetSink(TSdrIqPushProc ASink);
    void ClearSink();
    void MarkPacketNow();
    // The steps every open shares: the device is open with its sink and swap flag;
    // the adapter options, tuning and gain applied and the stall clock restarted
    // just before the stream starts; a start that failed (the device already
    // closed) leaves the driver closed with AText; a close drops the sink.
    void MarkOpened(TSdrIqPushProc ASink, bool ASwapIQ);
    void ApplyOpeningSetUp(const TSdrAdapterConfig& AAdapterCfg, std::int64_t AHardwareCenterHz,
                           std::int32_t AGainPresetIdx);
    bool FailStart(const QString& AText, QString& AErrorMsg);
    void MarkClosed() noexcept;
    // True with an empty text while closed or while blocks keep coming; false with
    // AWarning once now − the last block exceeds ALimitMs.
    bool StallHealth(std::uint64_t ALimitMs, const QString& AWarning, QString& AWarningText);
    std::uint64_t Now() const { return Base::Clock::Read(FClock); }

    // Raised while stopping: the handler drops blocks.
    std::atomic<bool> FStopping{false};
    // A device is open (read by the DSP thread's health check).
    std::atomic<bool> FOpen{false};

private:
    mutable Service::SdrReceiveChain::TSdrTrackedMutex FLock;
    bool FSwapIQ = false;
    // Shared, so the handler takes it with a reference count, never a copy of the
    // callable (which could allocate).
    std::shared_ptr<const TSdrIqPushProc> FIqSink;
    std::uint64_t FLastPacketTick = 0;
    std::vector<float> FScratchIq;
    Base::Clock::TMsClock FClock;
};

// RTL2832U sticks through librtlsdr. The library's blocking read runs on a thread
// of the driver's own, which StopAndClose cancels and joins before the device is
// closed, so no block arrives on a closed handle or after StopAndClose returns.
class TRtlSdrHardwareDriver final : public TSdrUsbDriverBase
{
public:
    // ALibraryDir: where a copy beside the program is looked for first (tests point
    // it at a stand-in library); AClock: the stall check's clock.
    explicit TRtlSdrHardwareDriver(std::string ALibraryDir = Api::OpenSourceSdr::DefaultLibraryDir(),
                                   Base::Clock::TMsClock AClock = {});
    ~TRtlSdrHardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkRtlSdr; }
    bool IsDriverAvailable() override { return FApi->TryLoad(); }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    // The tuner of the last open refines the record (the E4000: "NOOELEC XTR").
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t APortIdx) override;
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    // The streaming handler: unsigned 8-bit I, Q pairs.
    void HandleAsyncBuffer(const unsigned char* ABuf, std::uint32_t ALen) noexcept;

    const Api::OpenSourceSdr::TRtlSdrApi& Api() const { return *FApi; }
    const std::vector<int>& GainSteps() const { return FGainsTenthsDb; }

private:
    static void RtlSdrReadCallback(unsigned char* ABuf, std::uint32_t ALen, void* AContext);
    void ApplyDirectSamplingMode(std::int32_t APortIdx, const TSdrAdapterConfig& ACfg);

    std::unique_ptr<Api::OpenSourceSdr::TRtlSdrApi> FApi;
    rtlsdr_dev_t* FDev = nullptr;
    std::thread FReadThread;
    // Set by the reading thread when the library's read has returned.
    std::atomic<bool> FReadDone{true};
    std::int32_t FTunerType = 0;
    std::int32_t FDirectMode = -1;
    std::vector<int> FGainsTenthsDb;
};

// HackRF One through libhackrf, receive only: the amplifier is held off at open,
// with every gain preset and at close, and nothing starts a transmit stream. The
// library calls back on its own thread; blocks that arrive once stopping has
// begun are dropped, and hackrf_close waits for that thread.
class THackRfHardwareDriver final : public TSdrUsbDriverBase
{
public:
    explicit THackRfHardwareDriver(std::string ALibraryDir = Api::OpenSourceSdr::DefaultLibraryDir(),
                                   Base::Clock::TMsClock AClock = {});
    ~THackRfHardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkHackRf; }
    bool IsDriverAvailable() override { return FApi->TryLoad(); }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    // The port choice is a sample-rate ceiling.
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    // A new ceiling takes effect at the next start.
    void ApplyPortSelection(std::int32_t) override {}
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    // The streaming handler: signed 8-bit I, Q pairs.
    void HandleTransfer(const hackrf_transfer& ATransfer) noexcept;

    const Api::OpenSourceSdr::THackRfRxApi& Api() const { return *FApi; }

private:
    static int HackRfRxCallback(hackrf_transfer* ATransfer);

    std::unique_ptr<Api::OpenSourceSdr::THackRfRxApi> FApi;
    hackrf_device* FDev = nullptr;
};

// Airspy HF+ receivers through libairspyhf, by serial number. The library calls
// back on its own streaming thread, which airspyhf_stop ends before the device
// is closed.
class TAirspyHfHardwareDriver final : public TSdrUsbDriverBase
{
public:
    explicit TAirspyHfHardwareDriver(std::string ALibraryDir = Api::OpenSourceSdr::DefaultLibraryDir(),
                     Base::Clock::TMsClock AClock = {});
    ~TAirspyHfHardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkAirspyHf; }
    bool IsDriverAvailable() override { return FApi->TryLoad(); }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t) override {}
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    // The streaming handler: float pairs, handed over in the library's own buffer
    // unless swapping.
    void HandleTransfer(const airspyhf_transfer_t& ATransfer) noexcept;

    const Api::OpenSourceSdr::TAirspyHfApi& Api() const { return *FApi; }

private:
    static int StreamCallback(airspyhf_transfer_t* ATransfer);

    std::unique_ptr<Api::OpenSourceSdr::TAirspyHfApi> FApi;
    airspyhf_device_t* FDev = nullptr;
};

// Airspy R2 and Mini through libairspy, by serial number, asking for float IQ.
// The library calls back on its own thread, which airspy_stop_rx ends before
// the device is closed; the bias-T is switched off at every close.
class TAirspyR2HardwareDriver final : public TSdrUsbDriverBase
{
public:
    explicit TAirspyR2HardwareDriver(std::string ALibraryDir = Api::OpenSourceSdr::DefaultLibraryDir(),
                     Base::Clock::TMsClock AClock = {});
    ~TAirspyR2HardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkAirspy; }
    bool IsDriverAvailable() override { return FApi->TryLoad(); }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t) override {}
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    // The streaming handler: float pairs, or 16-bit pairs when the transfer says so.
    void HandleTransfer(const airspy_transfer_t& ATransfer) noexcept;

    const Api::OpenSourceSdr::TAirspyApi& Api() const { return *FApi; }

private:
    static int StreamCallback(airspy_transfer_t* ATransfer);

    std::unique_ptr<Api::OpenSourceSdr::TAirspyApi> FApi;
    airspy_device* FDev = nullptr;
};

// RX888-class receivers through our own quillhaven_sddc, which does the USB work,
// the firmware upload and the down-conversion and calls back with float pairs on
// its own event thread; qm_sddc_stop_rx ends that thread before the device is
// closed. The driver picks the ADC clock and the library's decimation.
class TRx888HardwareDriver final : public TSdrUsbDriverBase
{
public:
    explicit TRx888HardwareDriver(std::string ALibraryDir = Api::OpenSourceSdr::DefaultLibraryDir(),
                                  Base::Clock::TMsClock AClock = {});
    ~TRx888HardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkRx888; }
    bool IsDriverAvailable() override { return FApi->TryLoad(); }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    // Blocks while the library uploads the firmware to a receiver still in its
    // boot loader and waits for it to come back.
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    // The ADC clock changes at the next start.
    void ApplyPortSelection(std::int32_t) override {}
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    // The streaming handler: the library's float pairs, valid during the call only.
    void HandleIqBlock(const float* AIq, std::uint32_t APairs) noexcept;

    // The ADC clock and decimation for a port, a link and a requested output rate.
    static std::uint32_t AdcRateFor(std::int32_t APortIdx, bool ASuperSpeed);
    static std::uint32_t DecimationFor(std::uint32_t AAdcRateHz, double ASampleRateHz);

    const Api::OpenSourceSdr::TRx888SddcApi& Api() const { return *FApi; }
    bool IsSuperSpeed() const { return FIsSuperSpeed.load(std::memory_order_acquire); }
    std::uint32_t AdcRateHz() const { return FAdcRateHz; }
    std::uint32_t DdcDecim() const { return FDdcDecim; }

private:
    static void SddcStreamCallback(const float* AIq, std::uint32_t APairs, void* AUser);

    std::unique_ptr<Api::OpenSourceSdr::TRx888SddcApi> FApi;
    qm_sddc_device* FHandle = nullptr;
    // Of the last open; true before any, so the USB 2.0 warning needs an open device.
    std::atomic<bool> FIsSuperSpeed{true};
    std::uint32_t FAdcRateHz = 0;
    std::uint32_t FDdcDecim = 0;
};

// Any receiver a SoapySDR installation can open, but those served by the drivers
// above and sound cards. Complex floats are read with the blocking stream API on
// a thread of the driver's own, which StopAndClose joins before the stream is
// deactivated and closed.
class TSoapySdrHardwareDriver final : public TSdrUsbDriverBase
{
public:
    explicit TSoapySdrHardwareDriver(std::string ALibraryDir = Api::OpenSourceSdr::DefaultLibraryDir(),
                                     Base::Clock::TMsClock AClock = {});
    ~TSoapySdrHardwareDriver() override;

    TSdrBackendKind GetBackendKind() const override { return Model::Sdr::sbkSoapySdr; }
    bool IsDriverAvailable() override { return FApi->TryLoad(); }
    // Empty unless the global configuration enables the probe.
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) override;
    TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) override;
    bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                 double& AActualRateHz, std::int32_t& ADecim) override;
    bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                      std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                      const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) override;
    void StopAndClose() noexcept override;
    void RetuneHardware(std::int64_t AHardwareCenterHz) override;
    void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) override;
    void ApplyPortSelection(std::int32_t) override {}
    // Only the swap flag: ppm and bias-T are not offered here.
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) override;
    bool GetStreamHealth(QString& AWarningText) override;

    const Api::OpenSourceSdr::TSoapySdrApi& Api() const { return *FApi; }
    bool HasDevice() const { return FDev != nullptr; }

private:
    void ReadLoop() noexcept;

    std::unique_ptr<Api::OpenSourceSdr::TSoapySdrApi> FApi;
    SoapySDRDevice* FDev = nullptr;
    SoapySDRStream* FStream = nullptr;
    std::thread FWorker;
};

inline constexpr std::uint64_t kSoapyStallLimitMs = 2000;

inline constexpr std::uint64_t kSdrUsbStallLimitMs = 1800;

} // namespace Service::SdrUsbDrivers
