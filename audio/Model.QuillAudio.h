/*
 * TQuillAudioSettings keeps the EQ values in use together with the preset kind they were taken
 * from, so changing ActivePreset alone does not change the filter: ApplyPreset has to copy the
 * values. TQuillAudioEqPreset carries just that EQ part between the built-in table, JSON and the
 * settings. TQuillAudioTelemetry goes the other way, reporting the state and levels that the
 * window's text functions turn into words.
 */
#pragma once
// Value types of the audio bridge: enumerations (their ordinals are stored), the
// bridge settings with their JSON form, EQ presets, telemetry and display texts.
// Plain copyable records and pure functions: no threads, no locks, no I/O.
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>

namespace Model::QuillAudio {

enum TQuillAudioBridgeMode : std::int32_t
{
    qabmRxOnlyMonitor,
    qabmFullTransceive
};

// The settings and preset loaders accept ordinals 0 to 3, so a new level needs that limit raised
// in both.
enum TQuillAudioDnrLevel : std::int32_t
{
    qadnrOff,
    qadnrLow,
    qadnrMedium,
    qadnrHigh
};

// PttMethodItems lists its texts in this order, and the loader accepts ordinals up to 4.
enum TQuillAudioPttMethod : std::int32_t
{
    qapttCatStandard,
    qapttCatDataTx1,
    qapttSerialDtr,
    qapttSerialRts,
    qapttVox
};

// The values run without gaps from qaepFlat to qaepCustom, because PresetItems loops over them.
// The loader's upper limit of 6 is qaepCustom.
enum TQuillAudioEqPresetKind : std::int32_t
{
    qaepFlat,
    qaepSsbNoiseCut,
    qaepDxWeakPunch,
    qaepRagchewSmooth,
    qaepCwPeak650,
    qaepAmDeHiss,
    qaepCustom
};

enum TQuillAudioBridgeState : std::int32_t
{
    qabsStopped,
    qabsRunningRx,
    qabsTransmitting,
    qabsPausedForDigital
};

using TQuillAudioEqArray = std::array<float, 8>;

// Must equal the size of TQuillAudioEqArray, since loops limited by it index the band arrays
// without a further check.
inline constexpr int EqBandCount = 8;
inline constexpr std::array<int, 8> EqBandCenterHz{125, 250, 500, 800, 1200, 1800, 2400, 3200};
extern const std::array<const char*, 8> EqBandLabels;

// Device names with a meaning of their own in the bridge's lists.
inline constexpr const char* DefaultInputLabel = "Default System Input";
inline constexpr const char* DefaultOutputLabel = "Default System Output";
// HasLoopbackHazard compares device names with this text to exempt the simulated input.
inline constexpr const char* DemoInputName = "HF SSB Band Noise Sim (Demo)";
inline constexpr const char* SharedCatPortName = "(Shared CAT)";

struct TQuillAudioEqPreset
{
    QString Name;
    std::int32_t HpfHz = 160;
    std::int32_t LpfHz = 2800;
    TQuillAudioEqArray BandsDb{};
    TQuillAudioDnrLevel DnrLevel = qadnrLow;
    bool AnfEnabled = false;

    static TQuillAudioEqPreset BuiltIn(TQuillAudioEqPresetKind AKind);
    QJsonObject ToJsonObject() const;
    // The preset's JSON text with its keys in order.
    QString ToJsonText() const;
    void LoadFromJsonObject(const QJsonObject& AObj);

    // Compares the floats exactly, so a band that was rounded when written to JSON can make a
    // reloaded preset unequal to its source.
    bool operator==(const TQuillAudioEqPreset&) const = default;
};

struct TQuillAudioSettings
{
    TQuillAudioBridgeMode BridgeMode = qabmRxOnlyMonitor;
    QString RadioRxInDevice;
    QString PcSpeakerOutDevice;
    QString PcMicInDevice;
    QString RadioTxOutDevice;
    bool EqBypass = false;
    TQuillAudioEqPresetKind ActivePreset = qaepSsbNoiseCut;
    QString CustomPresetName = QStringLiteral("My Quill SSB");
    std::int32_t RxHpfHz = 160;
    std::int32_t RxLpfHz = 2800;
    // These are the qaepSsbNoiseCut bands, in line with the ActivePreset default above; change the
    // two together.
    TQuillAudioEqArray RxEqBandsDb{-3.5f, -1.0f, 0.0f, 0.5f, 1.5f, 2.0f, 0.0f, -4.5f};
    TQuillAudioDnrLevel RxDnrLevel = qadnrLow;
    bool RxAnfEnabled = false;
    bool RxQrnLimiterEnabled = true;
    bool RxMuteOnTx = true;
    float RxOutputGainDb = 0;
    float TxMicGainDb = 3;
    float TxNoiseGateDbFs = -48;
    bool TxHpf150Enabled = true;
    bool TxPresenceBoostEnabled = true;
    bool TxAlcLimiterEnabled = true;
    float TxDriveDb = -3;
    TQuillAudioPttMethod PttMethod = qapttCatStandard;
    QString SerialPttPort;
    std::int32_t VoxHangMs = 450;
    std::int32_t TotTimeoutSec = 180;
    bool FeedAudioRecorder = true;

    static TQuillAudioSettings CreateDefault() { return {}; }
    void ApplyPreset(const TQuillAudioEqPreset& APreset, TQuillAudioEqPresetKind AKind);
    TQuillAudioEqPreset ExportAsPreset(const QString& AName) const;
    bool HasLoopbackHazard(QString& AWarning) const;
    QString ToJsonString() const;
    void LoadFromJsonString(const QString& AJson);

    bool operator==(const TQuillAudioSettings&) const = default;
};

struct TQuillAudioTelemetry
{
    TQuillAudioBridgeState State = qabsStopped;
    // Levels start at -96, below the -90 limit of MeterValueText, so a fresh record reads "-inf".
    float RxPreRmsDbFs = -96;
    float RxPostRmsDbFs = -96;
    float RxPeakDbFs = -96;
    float TxMicRmsDbFs = -96;
    float TxOutPeakDbFs = -96;
    bool RxLimiting = false;
    bool TxAlcLimiting = false;
    float NoiseReductionEstDb = 0;
    // NotchText shows a frequency only above 50, so the initial 0 reads as no lock.
    float AnfLockedHz = 0;
    float LatencyEstMs = 0;
    // While the state is qabsStopped, StoppedReason uses this text to tell a plain stop from one
    // with a cause.
    QString StatusText;
};

QString FormatDbText(float AValueDb, int ADecimals);
QString EqPresetDisplayName(TQuillAudioEqPresetKind AKind);
QString DnrLevelDisplayName(TQuillAudioDnrLevel ALevel);

} // namespace Model::QuillAudio
