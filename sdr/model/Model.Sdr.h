#pragma once
// What every receiver backend and the panadapter engine share: the driver
// interface, the records that cross it, the capability table, the tuning plan and
// the IQ converters. Pure values and helpers: no threads, no I/O, and no state
// beyond the two 8-bit lookup tables, which are compile-time constants.
#include "Model.Json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Model::Sdr {

// Ordinals are stored and shown: never renumber.
enum TSdrBackendKind : std::uint8_t
{
    sbkSdrPlay = 0,
    sbkRtlSdr = 1,
    sbkAirspyHf = 2,
    sbkAirspy = 3,
    sbkHackRf = 4,
    sbkRx888 = 5,
    sbkRtlTcp = 6,
    sbkSpyServer = 7,
    sbkHermesLite2 = 8,
    sbkSoapySdr = 9,
    sbkSimulator = 10,
};

enum TSdrFreqTranslationMode : std::uint8_t
{
    sftDirectRf = 0,
    sftHamItUp125M = 1,
    sftSpyVerter120M = 2,
    sftCustomOffset = 3,
    sftFixedRigIfTap = 4,
};

// The ordinals are the mode numbers the RTL-SDR library takes.
enum TSdrRtlDirectSampling : std::uint8_t
{
    sdsAutoTuner = 0,
    sdsIBranchAdc = 1,
    sdsQBranchAdc = 2,
};

// One per device plus the global discovery record.
struct TSdrAdapterConfig
{
    TSdrFreqTranslationMode FreqMode = sftDirectRf;
    std::int64_t CustomOffsetHz = 0;
    std::int64_t FixedIfFreqHz = 9000000;
    std::int32_t PpmCorrection = 0;
    bool BiasTeeEnabled = false;
    bool SwapIQ = false;
    TSdrRtlDirectSampling RtlDirectSampling = sdsAutoTuner;
    QString NetworkEndpoint = QStringLiteral("127.0.0.1:1234");
    bool EnableHermesDiscovery = false;
    bool EnableSoapyProbe = true;

    static TSdrAdapterConfig CreateDefault() { return TSdrAdapterConfig(); }
    // What the hardware centre is moved by: the converter's oscillator, or 0.
    std::int64_t EffectiveConverterOffsetHz() const;
    // The ten keys in table order, compact, plain ASCII (\u escapes).
    QString ToJsonObject() const;
    // Changes only the fields whose key is present with a value of the field's
    // type inside the accepted set; a null pointer or a non-object changes nothing.
    void LoadFromJsonObject(const Model::Json::TJsonValue* AObj);

    bool operator==(const TSdrAdapterConfig&) const = default;
};

struct TSdrEnumeratedDevice
{
    QString DeviceId;
    QString DisplayLabel;
    QString SerialText;
    TSdrBackendKind Backend = sbkSdrPlay;
    std::int32_t HwIndex = 0;
    bool IsSimulated = false;
    QString SubTag;
};

struct TSdrDriverCapabilities
{
    TSdrBackendKind Backend = sbkSdrPlay;
    QString FamilyBadge;
    std::int64_t MinFreqHz = 1000;
    std::int64_t MaxFreqHz = 2000000000;
    double MaxCleanSpanHz = 8000000;
    std::int32_t AdcBits = 14;
    bool SupportsBiasTee = false;
    bool SupportsPpm = false;
    bool SupportsDirectSampling = false;
    bool NeedsLoOffsetAvoidDc = false;
    bool IsNetworkAdapter = false;
    QStringList PortChoices;

    static TSdrDriverCapabilities CreateDefault(TSdrBackendKind ABackend);
};

struct TSdrTuningPlan
{
    std::int64_t ViewCenterHz = 0;
    std::int64_t HardwareCenterHz = 0;
    double IqCenterRfHz = 0;
    std::int64_t LoOffsetHz = 0;
    bool InvertSpectrum = false;
    bool UsesRigIfTap = false;
};

// The IQ sink: interleaved float pairs I0, Q0, I1, Q1, ... at full scale ±1.0 and
// the number of pairs. An empty function means "no sink"; drivers test it first.
using TSdrIqPushProc = std::function<void(const float* AInterleavedFloatIq, int AComplexPairs)>;

// A receiver backend. The engine owns each driver through TSdrDriverPtr, whose
// deleter runs StopAndClose before the object goes, so a driver is never freed
// while its reading thread still calls the sink. Failures are a false result and a
// one-line message; nothing throws to the engine.
class ISdrHardwareDriver
{
public:
    virtual ~ISdrHardwareDriver() = default;

    virtual TSdrBackendKind GetBackendKind() const = 0;
    virtual bool IsDriverAvailable() = 0;
    virtual std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& AGlobalCfg) = 0;
    virtual TSdrDriverCapabilities GetCapabilities(const QString& ADeviceId) = 0;
    virtual bool ChooseSampleRateForSpan(const QString& ADeviceId, double ADesiredSpanHz, std::int32_t APortIdx,
                                         double& AActualRateHz, std::int32_t& ADecim) = 0;
    virtual bool OpenAndStart(const QString& ADeviceId, std::int64_t AHardwareCenterHz, double ASampleRateHz,
                              std::int32_t ADecim, std::int32_t AGainPresetIdx, std::int32_t APortIdx,
                              const TSdrAdapterConfig& AAdapterCfg, TSdrIqPushProc AIqSink, QString& AErrorMsg) = 0;
    // Safe when nothing is open and more than once; joins a reading thread.
    virtual void StopAndClose() noexcept = 0;
    virtual void RetuneHardware(std::int64_t AHardwareCenterHz) = 0;
    virtual void ApplyGainPreset(std::int32_t AGainPresetIdx, bool AIsTransmitting) = 0;
    virtual void ApplyPortSelection(std::int32_t APortIdx) = 0;
    virtual void ApplyAdapterLiveOptions(const TSdrAdapterConfig& AAdapterCfg) = 0;
    // Called from the DSP thread while the control path may run: reads only the
    // open state and the time of the last block.
    virtual bool GetStreamHealth(QString& AWarningText) = 0;
};

struct TSdrDriverCloser
{
    void operator()(ISdrHardwareDriver* ADriver) const noexcept
    {
        if (ADriver) {
            ADriver->StopAndClose();
            delete ADriver;
        }
    }
};

using TSdrDriverPtr = std::unique_ptr<ISdrHardwareDriver, TSdrDriverCloser>;

template <class TDriver, class... TArgs>
TSdrDriverPtr MakeSdrDriver(TArgs&&... AArgs)
{
    return TSdrDriverPtr(new TDriver(std::forward<TArgs>(AArgs)...));
}

// The badge of a backend; "RF SIM" for an ordinal outside the list.
QString SdrBackendBadge(TSdrBackendKind ABackend);

// Parses "host:port". Defaults first; an empty text keeps them (true). The last
// colon splits only when it is neither the first nor the last character; the port
// must then be an integer 1..65535 (false otherwise, with the host already taken).
bool TryParseSdrHostPort(const QString& AText, const QString& ADefaultHost, std::uint16_t ADefaultPort,
                         QString& AHost, std::uint16_t& APort);

// Trimmed, ASCII a-z upper-cased (nothing else), "DEFAULT" when empty.
QString NormalizeSdrDeviceKey(const QString& ADeviceId);

TSdrTuningPlan BuildSdrTuningPlan(std::int64_t AViewCenterHz, std::int64_t ARigFreqHz, double ASpanHz,
                                  double ASampleRateHz, const TSdrDriverCapabilities& ACaps,
                                  const TSdrAdapterConfig& ACfg);

// The engine-side decimation for a span at rate F: the largest power of two not
// above AMaxDecim for which F / D still covers AMargin × span (1 when even F does
// not). Every USB driver's ChooseSampleRateForSpan uses this one rule.
std::int32_t SdrSpanFitDecimation(double ASampleRateHz, double ASpanHz, double AMargin, std::int32_t AMaxDecim);

namespace Detail {
constexpr std::array<float, 256> MakeU8Table()
{
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[std::size_t(i)] = float((double(i) - 127.4) * 0.0078125);
    return t;
}
constexpr std::array<float, 256> MakeS8Table()
{
    std::array<float, 256> t{};
    for (int v = -128; v < 128; ++v)
        t[std::size_t(v + 128)] = float(double(v) * 0.0078125);
    return t;
}
} // namespace Detail

// Entry i = (i − 127.4) / 128: the offset is 127.4, not 127.5 or 128.
inline constexpr std::array<float, 256> SdrU8ToFloatTable = Detail::MakeU8Table();
// Entry v + 128 = v / 128 for v = −128..127.
inline constexpr std::array<float, 256> SdrS8ToFloatTable = Detail::MakeS8Table();

// Each writes APairs float pairs to ADst, I and Q exchanged when ASwapIQ; a null
// pointer or a count of 0 or less does nothing. No allocation.
void ConvertU8IqToFloat(const std::uint8_t* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept;
void ConvertS8IqToFloat(const std::int8_t* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept;
void ConvertS16IqToFloat(const std::int16_t* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept;
// ASrc may be ADst (nothing to copy, or the pairs exchanged in place).
void CopyFloatIq(const float* ASrc, int APairs, bool ASwapIQ, float* ADst) noexcept;

} // namespace Model::Sdr
