// The panadapter engine's SDRplay steps: listing through the vendor API, the
// stream's start and stop, the gain, antenna and adapter set-ups, retuning, and
// the stream and event callbacks the API calls from its own threads.
#include "Service.SDRPlay.h"

#include "Model.Numbers.h"

#include <cstring>

namespace Service::SDRPlay {

using namespace Model::Sdr;
using namespace Api::SDRPlay;

namespace {

// Runs a vendor call that may lock the device API between the lock calls, which
// are optional: without them the call runs unlocked.
template <class TFn>
auto WithDeviceLock(TSdrPlayApiLibrary& AApi, TFn AFn)
{
    // Pairs with the unlock in TUnlock's destructor, which runs after AFn has produced its result
    // and also when AFn throws.
    if (AApi.LockDeviceApi)
        AApi.LockDeviceApi();
    struct TUnlock
    {
        TSdrPlayApiLibrary& Api;
        ~TUnlock()
        {
            if (Api.UnlockDeviceApi)
                Api.UnlockDeviceApi();
        }
    } unlock{AApi};
    return AFn();
}

} // namespace

bool TSdrPlayPanadapterService::IsApiDllAvailable()
{
    // The message is of no interest here. A first call may load the library, but no API session is
    // opened.
    QString dropped;
    return FApi->TryLoad(dropped);
}

void TSdrPlayPanadapterService::ScanSdrPlayDevices(std::vector<TSdrDeviceEntry>& ADevices, int& APhysical)
{
    // Zeroed before anything can fail, so after a failed scan StartSdrPlay refuses any RawRspIndex
    // left from an earlier list.
    FRawDeviceCount = 0;
    QString dropped;
    if (!FApi->EnsureSessionOpen(dropped))
        return;
    // Clears the serials and handles of the previous scan before the API fills the records.
    FRawDevices.fill(sdrplay_api_DeviceT{});
    unsigned int count = 0;
    const sdrplay_api_ErrT e = WithDeviceLock(*FApi, [&] {
        return FApi->GetDevices(FRawDevices.data(), &count, unsigned(kSdrPlayMaxDevices));
    });
    if (e != 0)
        return;
    // Caps the reported count at the array's size, as the loop below indexes FRawDevices with it.
    FRawDeviceCount = int(std::min<unsigned int>(count, unsigned(kSdrPlayMaxDevices)));
    for (int k = 0; k < FRawDeviceCount; ++k) {
        const sdrplay_api_DeviceT& raw = FRawDevices[std::size_t(k)];
        const QString serial = AnsiFixedToText(raw.SerNo, sizeof raw.SerNo);
        const QString model = SdrPlayModelName(raw.hwVer);
        TSdrDeviceEntry entry;
        // The serial gives an id that does not depend on list order. Without one the position
        // serves: k = 0 becomes "SDRPLAY:#1", which can name another receiver after a replug.
        if (!serial.isEmpty()) {
            entry.DeviceId = QStringLiteral("SDRPLAY:") + serial;
            entry.DisplayName = QStringLiteral("SDRplay %1 (%2)").arg(model, serial);
            entry.SerialNo = serial;
        } else {
            entry.DeviceId = QStringLiteral("SDRPLAY:#%1").arg(k + 1);
            entry.DisplayName = QStringLiteral("SDRplay %1 #%2").arg(model).arg(k + 1);
            entry.SerialNo = entry.DeviceId;
        }
        entry.HwVer = raw.hwVer;
        entry.IsSimulator = false;
        entry.Backend = sbkSdrPlay;
        entry.DriverIndex = -1;
        // Ties the entry to its record in FRawDevices; the next scan refills that array, so the
        // index belongs to this scan.
        entry.RawRspIndex = k;
        entry.Capabilities = TSdrDriverCapabilities::CreateDefault(sbkSdrPlay);
        ADevices.push_back(std::move(entry));
        ++APhysical;
    }
}

bool TSdrPlayPanadapterService::StartSdrPlay(const TSdrDeviceEntry& AEntry, const TSdrPanTuningPlan& APlan,
                                             const TSdrAdapterConfig& ACfg, QString& AStatus, bool& ASessionFailure)
{
    // Set to true only when the API session cannot be opened; failures of the device itself leave
    // it false, so the caller can tell the two apart.
    ASessionFailure = false;
    if (AEntry.RawRspIndex < 0 || AEntry.RawRspIndex >= FRawDeviceCount) {
        AStatus = QStringLiteral("SDRplay RSP USB receiver not connected.");
        return false;
    }
    if (!FApi->EnsureSessionOpen(AStatus)) {
        ASessionFailure = true;
        return false;
    }
    // Works on a copy, so the scanned record keeps its values and a later start begins from them
    // again. Tuner 1 with mode 1 means tuner A alone, which is why rxChannelA is the channel used
    // below.
    FActiveDev = FRawDevices[std::size_t(AEntry.RawRspIndex)];
    FActiveDev.tuner = 1;
    FActiveDev.rspDuoMode = 1;
    const sdrplay_api_ErrT selected = WithDeviceLock(*FApi, [&] { return FApi->SelectDevice(&FActiveDev); });
    if (selected != 0) {
        AStatus = QStringLiteral("SDRplay SelectDevice failed: ") + FApi->ErrorToText(selected);
        return false;
    }
    FDeviceSelected = true;
    // Undoes the selection on the failure paths that follow it. The parameter pointers are dropped
    // as well, since they refer to the API's records for this device.
    const auto release = [this] {
        if (FApi->ReleaseDevice)
            FApi->ReleaseDevice(&FActiveDev);
        FDeviceSelected = false;
        FDevParams = nullptr;
        FRxChan = nullptr;
    };
    sdrplay_api_DeviceParamsT* params = nullptr;
    const sdrplay_api_ErrT got = FApi->GetDeviceParams(FActiveDev.dev, &params);
    // Success alone is not enough: both records are dereferenced below, so a null in either also
    // counts as failure.
    if (got != 0 || !params || !params->devParams || !params->rxChannelA) {
        release();
        AStatus = QStringLiteral("SDRplay GetDeviceParams failed: ") + FApi->ErrorToText(got);
        return false;
    }
    FDevParams = params->devParams;
    FRxChan = params->rxChannelA;
    // These fields are filled before Init, so the stream starts with them and no Update call is
    // needed. Antenna, gain and bias tee follow once it runs.
    FDevParams->fsFreq.fsHz = APlan.HwSampleRateHz;
    FDevParams->ppm = ACfg.PpmCorrection;
    FRxChan->tunerParams.ifType = 0;
    FRxChan->tunerParams.loMode = 1;
    // A view from 14,000,000 to 14,200,000 Hz is 200,000 Hz wide, which at 2 MS/s selects 300 kHz.
    FRxChan->tunerParams.bwType =
        ChooseSdrPlayBandwidthKhz(APlan.HwSampleRateHz, double(APlan.ViewEndHz - APlan.ViewStartHz));
    FRxChan->tunerParams.rfFreq.rfHz = double(APlan.HwTuneHz);
    FRxChan->ctrlParams.dcOffset.DCenable = 1;
    FRxChan->ctrlParams.dcOffset.IQenable = 1;
    // The engine decimates (in the ring's intake), never the receiver.
    FRxChan->ctrlParams.decimation.enable = 0;
    FRxChan->ctrlParams.decimation.decimationFactor = 1;

    // The handle is the event callback's before the API can call it.
    FSdrPlayEventDev.store(FActiveDev.dev, std::memory_order_release);
    // The this pointer comes back as AContext in the callbacks, so the service must outlive the
    // stream.
    const sdrplay_api_ErrT init = FApi->Init(FActiveDev.dev, &FCallbacks, this);
    if (init != 0) {
        // Withdraws the handle before the device is released, so the event callback finds null
        // instead of a released handle.
        FSdrPlayEventDev.store(nullptr, std::memory_order_release);
        release();
        AStatus = QStringLiteral("SDRplay Init failed: ") + FApi->ErrorToText(init);
        return false;
    }
    {
        // The gain and antenna steps return early unless this flag is set, so it comes before
        // them. The scope ends here because those steps take FLock themselves.
        std::lock_guard lock(FLock);
        FUsingHardware = true;
    }
    // SdrPlayStreamUp needs this flag; set any later, the three set-up calls below would skip
    // their vendor updates.
    FUsingSdrPlayNative = true;
    ApplySdrPlayAntenna();
    ApplySdrPlayGain();
    ApplySdrPlayAdapterConfig(ACfg);
    AStatus = QStringLiteral("%1 LIVE @ %2 MS/s")
                  .arg(AEntry.DisplayName, Model::Numbers::FormatFixed(APlan.HwSampleRateHz / 1000000, 1));
    return true;
}

void TSdrPlayPanadapterService::StopSdrPlay()
{
    // Vendor errors on the way down change nothing: the state is cleared regardless.
    if (FUsingSdrPlayNative && FActiveDev.dev && FApi->Uninit) {
        try {
            // Ends the stream before the device is released. The event handle is withdrawn only
            // afterwards, so an overload reported meanwhile can still be acknowledged.
            FApi->Uninit(FActiveDev.dev);
        } catch (...) {
        }
    }
    FSdrPlayEventDev.store(nullptr, std::memory_order_release);
    FUsingSdrPlayNative = false;
    // Skipped when nothing is selected, which makes a second stop harmless.
    if (FDeviceSelected && FActiveDev.dev && FApi->ReleaseDevice) {
        try {
            FApi->ReleaseDevice(&FActiveDev);
        } catch (...) {
        }
    }
    FDeviceSelected = false;
    FDevParams = nullptr;
    FRxChan = nullptr;
}

bool TSdrPlayPanadapterService::SdrPlayStreamUp() const
{
    // Guards the set-up steps: each dereferences these pointers or passes the handle on, and
    // returns quietly without a running stream.
    return FUsingSdrPlayNative && FRxChan && FDevParams && FActiveDev.dev;
}

void TSdrPlayPanadapterService::SdrPlayUpdate(int AReason, int AReasonExt)
{
    // Tells the API which already written fields to take over, so callers write the records first.
    // One of the two reason words may be 0, and the result is ignored.
    if (FApi->Update)
        FApi->Update(FActiveDev.dev, FActiveDev.tuner, AReason, AReasonExt);
}

void TSdrPlayPanadapterService::ApplySdrPlayGain()
{
    if (!SdrPlayStreamUp())
        return;
    TSdrGainPreset preset;
    bool transmitting;
    std::int64_t centre;
    {
        // Copies the shared state under the lock and releases it before the vendor calls, which
        // may take time.
        std::lock_guard lock(FLock);
        if (!FUsingHardware)
            return;
        preset = FGainPreset;
        transmitting = FRigTransmitting;
        centre = FPlan.HwCenterHz;
    }
    // The centre frequency matters because the number of LNA states changes with the band, so the
    // same preset can give another state after a band change.
    const TSdrPlayGainSetting g = SdrPlayGainFor(FActiveDev.hwVer, centre, int(preset), transmitting);
    FRxChan->tunerParams.gain.lnaState = static_cast<unsigned char>(g.LnaState);
    FRxChan->tunerParams.gain.gainReductionDb = g.GainReductionDb;
    if (g.Agc) {
        FRxChan->ctrlParams.agc.enable = 2;
        FRxChan->ctrlParams.agc.setPoint_dBfs = -35;
    } else {
        // The set point is left as it was; it is written again whenever AGC is switched on.
        FRxChan->ctrlParams.agc.enable = 0;
    }
    SdrPlayUpdate(kSdrPlayUpdateTunerGain, 0);
    SdrPlayUpdate(kSdrPlayUpdateCtrlAgc, 0);
}

void TSdrPlayPanadapterService::ApplySdrPlayAntenna()
{
    if (!SdrPlayStreamUp())
        return;
    TSdrAntennaChoice choice;
    {
        std::lock_guard lock(FLock);
        if (!FUsingHardware)
            return;
        choice = FAntennaChoice;
    }
    // Selector values differ by model: antenna B is 6 on an RSP2 but 1 on an RSPdx. Models not
    // listed get no update.
    switch (FActiveDev.hwVer) {
    case 2:
        FRxChan->rsp2TunerParams.antennaSel = choice == sacAntB ? 6 : 5;
        // Choosing Hi-Z leaves antennaSel at 5 and raises the AM port; one update reason covers
        // both fields.
        FRxChan->rsp2TunerParams.amPortSel = choice == sacAntCOrHiZ ? 1 : 0;
        SdrPlayUpdate(kSdrPlayUpdateRsp2Antenna, 0);
        break;
    case 3:
        // There is just the AM port to switch here, so choosing antenna B has the same effect as
        // antenna A.
        FRxChan->rspDuoTunerParams.tuner1AmPortSel = choice == sacAntCOrHiZ ? 1 : 0;
        SdrPlayUpdate(kSdrPlayUpdateRspDuoAmPort, 0);
        break;
    case 4:
    case 7:
        FDevParams->rspDxParams.antennaSel = choice == sacAntB ? 1 : choice == sacAntCOrHiZ ? 2 : 0;
        // The RSPdx reasons live in the extended word, so the first word is 0.
        SdrPlayUpdate(0, kSdrPlayUpdateExtRspDxAntenna);
        break;
    default:
        break;
    }
}

void TSdrPlayPanadapterService::ApplySdrPlayAdapterConfig(const TSdrAdapterConfig& ACfg)
{
    {
        // I/Q swapping is done on our side, so it is stored and passed to the ring even when no
        // stream is up.
        std::lock_guard lock(FLock);
        FSdrPlaySwapIq = ACfg.SwapIQ;
    }
    FRing.SetSdrPlaySwapIq(ACfg.SwapIQ);
    if (!SdrPlayStreamUp())
        return;
    FDevParams->ppm = ACfg.PpmCorrection;
    SdrPlayUpdate(kSdrPlayUpdateDevPpm, 0);
    const unsigned char biasT = ACfg.BiasTeeEnabled ? 1 : 0;
    // Each model family keeps its bias tee flag in another record and has its own update reason.
    // An RSP1 (1) falls to the default and gets none.
    switch (FActiveDev.hwVer) {
    case 2:
        FRxChan->rsp2TunerParams.biasTEnable = biasT;
        SdrPlayUpdate(kSdrPlayUpdateRsp2BiasT, 0);
        break;
    case 3:
        FRxChan->rspDuoTunerParams.biasTEnable = biasT;
        SdrPlayUpdate(kSdrPlayUpdateRspDuoBiasT, 0);
        break;
    case 4:
    case 7:
        FDevParams->rspDxParams.biasTEnable = biasT;
        SdrPlayUpdate(0, kSdrPlayUpdateExtRspDxBiasT);
        break;
    case 6:
    case 255:
        FRxChan->rsp1aTunerParams.biasTEnable = biasT;
        SdrPlayUpdate(kSdrPlayUpdateRsp1aBiasT, 0);
        break;
    default:
        break;
    }
}

void TSdrPlayPanadapterService::ApplySdrPlayPlan(const TSdrPanTuningPlan& APlan, bool ARate, bool ABandwidth,
                                                 bool ATune, bool ATogether)
{
    if (!SdrPlayStreamUp())
        return;
    // The rate is sent at once, ahead of bandwidth and tuning, even when ATogether is set.
    if (ARate) {
        FDevParams->fsFreq.fsHz = APlan.HwSampleRateHz;
        SdrPlayUpdate(kSdrPlayUpdateDevFs, 0);
    }
    if (ABandwidth)
        FRxChan->tunerParams.bwType =
            ChooseSdrPlayBandwidthKhz(APlan.HwSampleRateHz, double(APlan.ViewEndHz - APlan.ViewStartHz));
    if (ATune)
        FRxChan->tunerParams.rfFreq.rfHz = double(APlan.HwTuneHz);
    // Sends one call with both bits, 0x40000 | 0x20000 = 0x60000, instead of two separate updates.
    // ARate, ABandwidth and ATune still decide which fields were rewritten above.
    if (ATogether) {
        SdrPlayUpdate(kSdrPlayUpdateTunerBw | kSdrPlayUpdateTunerRf, 0);
        return;
    }
    if (ABandwidth)
        SdrPlayUpdate(kSdrPlayUpdateTunerBw, 0);
    if (ATune)
        SdrPlayUpdate(kSdrPlayUpdateTunerRf, 0);
}

// ---------------------------------------------------------------- the API's threads

void TSdrPlayPanadapterService::SdrPlayStreamCallback(short* AXi, short* AXq, sdrplay_api_StreamCbParamsT*,
                                                      unsigned int ANumSamples, unsigned int AReset, void* AContext)
{
    auto* self = static_cast<TSdrPlayPanadapterService*>(AContext);
    // An empty or incomplete block is dropped whole, including its reset flag.
    if (!self || !AXi || !AXq || ANumSamples == 0)
        return;
    // The worker applies it before its next frame, so smoothing restarts.
    if (AReset != 0)
        self->FBuilder->RequestHistoryReset();
    // The ring takes an int; without the cap a count of 0x80000000 or more would turn negative in
    // the conversion.
    self->FRing.PushSdrPlayIq(AXi, AXq, int(std::min<unsigned int>(ANumSamples, 0x7fffffffu)));
}

// Discards tuner B's samples, as StartSdrPlay selects tuner A in single-tuner mode.
void TSdrPlayPanadapterService::SdrPlayStreamBCallback(short*, short*, sdrplay_api_StreamCbParamsT*, unsigned int,
                                                       unsigned int, void*)
{
}

void TSdrPlayPanadapterService::SdrPlayEventCallback(int AEventId, int ATuner, sdrplay_api_EventParamsT* AParams,
                                                     void* AContext)
{
    auto* self = static_cast<TSdrPlayPanadapterService*>(AContext);
    if (!self || !AParams)
        return;
    // AParams is a union, so the event id must be checked before a member is read.
    if (AEventId == kSdrPlayEventGainChange) {
        self->FCurrHwGainDb.store(float(AParams->gainParams.currGain), std::memory_order_relaxed);
    } else if (AEventId == kSdrPlayEventPowerOverloadChange) {
        // Type 0 stores true and a corrected overload (1) stores false; both are acknowledged
        // below.
        self->FOverloadDetected.store(AParams->powerOverloadParams.powerOverloadChangeType ==
                                          kSdrPlayOverloadDetected,
                                      std::memory_order_relaxed);
        // The API keeps reporting the overload until it is acknowledged.
        const sdrplay_api_DeviceHandleT dev = self->FSdrPlayEventDev.load(std::memory_order_acquire);
        // The handle comes from the atomic, not from FActiveDev, which the main thread writes.
        // Null means the stream is not started or already stopped, and nothing is sent.
        if (self->FApi->Update && dev)
            self->FApi->Update(dev, ATuner, kSdrPlayUpdateCtrlOverloadAck, 0);
    }
}

} // namespace Service::SDRPlay
