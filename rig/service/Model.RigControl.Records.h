#pragma once
// The records that describe an engine rig slot, the published state of the
// connected radio and one memory preset. They own nothing but their strings
// and are copied by value between parts; the methods only read them.
#include "Model.RigControl.Types.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace Model::RigControl {

// "rig2" for crxRig2, else "rig1" (the rig tab's "corrix_slot" setting).
QString CorrixSlotToKey(TCorrixSlot ASlot);
// crxRig2 for "rig2" or "omnirig2" (trimmed, any case), else crxRig1.
TCorrixSlot CorrixSlotFromKey(const QString& AText);
// The engine's rig number: 1 or 2.
int CorrixSlotToRigNumber(TCorrixSlot ASlot);
QString CorrixSlotDisplayText(TCorrixSlot ASlot);
QString LinePresetToText(TCorrixLinePreset APreset);
// Text of an engine TRigCtlStatus ordinal; "Status n" for unknown ordinals.
QString EngineStatusText(int AStatus);
// Port number of "COM3", "\\.\COM12" or "7"; 0 for none or a non-number.
int ParseComPortNumber(const QString& AText);
// "$" and eight upper-case hex digits of a parameter mask ("$00000000").
QString FormatParamMaskHex(std::int32_t AMask);

struct TCorrixSlotConfig
{
    QString RigType = QStringLiteral("NONE");
    std::int32_t PortNumber = 0;
    QString CustomPortName; // wins over PortNumber
    std::int32_t BaudRate = 38400;
    std::int32_t DataBits = 8;
    std::int32_t ParityIndex = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    std::int32_t StopBitsIndex = 0; // 0 one, 1 one and a half, 2 two
    TCorrixLinePreset LinePreset = rlpRtsLowDtrLow;
    std::int32_t PollMs = 250;
    std::int32_t TimeoutMs = 3000;

    static TCorrixSlotConfig CreateDefault();
    QString PortDisplayText() const;
    // "COM3 @ 38400 8N1 (RTS/DTR Low)".
    QString FramingSummary() const;
};

// Sets PortNumber or CustomPortName from a port text as typed or picked.
void ApplyPortTextToSlotConfig(TCorrixSlotConfig& AConfig, const QString& AText);

struct TRigSnapshot
{
    TCorrixSlot Slot = crxRig1;
    TRigConnectionState State = rcsDisconnected;
    QString StatusText = QStringLiteral("Corrix Ready - Select Radio Model & COM/TCP Port, then click Connect");
    QString RigModel = QStringLiteral("Corrix - No Radio Selected");
    QString EndpointSummary = QStringLiteral("Corrix Slot 1 (Disconnected)");
    std::int32_t PollLatencyMs = 0;
    QDateTime UpdatedAtUTC; // invalid = date-time 0
    QString CorrixVersionStr = QStringLiteral("Corrix v2.1 (Linux)");
    QString RigsFolder;
    std::int32_t LoadedRigCount = 0;
    std::int32_t StatusCode = 0;
    QString RigStatusStr = QStringLiteral("Disconnected");
    std::int32_t EventNotificationCount = 0;
    bool ExtendedCatEnabled = true;
    TCustomCatFamily CustomCatFamily = ccfNone;
    std::uint8_t IcomCivAddr = 0x94;
    QString LastCustomReply;
    QString LastEngineLog;
    QString DetectedComPorts;
    std::int32_t ReadableMask = 0;
    std::int32_t WritableMask = 0;
    QString ReadableFlagsHex = QStringLiteral("$00000000");
    QString WritableFlagsHex = QStringLiteral("$00000000");
    QString ActiveVfo = QStringLiteral("VFOA");
    bool RigSupportsVfoSelect = false;
    std::int64_t FreqAHz = 14074000;
    std::int64_t FreqBHz = 14225000;
    std::int64_t RxFreqHz = 14074000;
    std::int64_t TxFreqHz = 14074000;
    QString ModeA = QStringLiteral("USB");
    QString ModeB = QStringLiteral("USB");
    std::int32_t PassbandHz = 2400;
    bool HasPassbandCat = false;
    bool NarrowFilterOn = false;
    std::int32_t RoofingFilterHz = 0;
    std::int32_t KenwoodShIdx = -1;
    std::int32_t KenwoodSlIdx = -1;
    bool SplitEnabled = false;
    bool RitEnabled = false;
    std::int32_t RitOffsetHz = 0;
    bool XitEnabled = false;
    std::int32_t XitOffsetHz = 0;
    bool IsTransmitting = false;
    bool DialLocked = false;
    double SignalDbOverS9 = -54.0;
    double SignalPeakDb = -54.0;
    double SignalAvg5sDb = -54.0;
    bool HasSMeter = false;
    double RfPowerWatts = 0;
    double RfPowerSetWatts = 0;
    double RfPowerPeakWatts = 0;
    double RfPowerAvg5sWatts = 0;
    double MaxPowerWatts = 100.0;
    double RfPowerDrivePct = 0;
    bool HasPowerMeter = false;
    bool HasPowerSetpoint = false;
    double SwrRatio = 1.0;
    double SwrPeak = 1.0;
    double SwrAvg5s = 1.0;
    bool HasSwrMeter = false;
    double AlcPct = 0;
    bool HasAlcMeter = false;
    double CompDb = 0;
    bool HasCompMeter = false;
    double VdVolts = 0;
    bool HasVdMeter = false;
    double IdAmps = 0;
    bool HasIdMeter = false;
    double PaTempC = 0;
    bool HasTempMeter = false;
    double AfGainPct = 0;
    double RfGainPct = 0;
    double SquelchPct = 0;
    double MicGainPct = 0;
    double NrLevelPct = 0;
    bool HasGainLevels = false;
    std::int32_t CwSpeedWpm = 0;
    std::int32_t CwPitchHz = 600;
    bool HasCwParams = false;
    QString AntennaPort = QStringLiteral("ANT 1");
    std::int32_t IfShiftHz = 0;
    std::int32_t NotchFreqHz = 0;
    QString DuplexShift = QStringLiteral("SIMPLEX");
    std::int64_t RepeaterOffsetHz = 0; // 0 = the band's standard offset
    TRigToneMode ToneMode = rtmOff;
    double CtcssToneHz = 100.0;
    double RxCtcssToneHz = 100.0;
    bool ToneSqlEnabled = false;
    std::int32_t DcsCode = 23; // octal digits read as decimal (23 = code 023)
    QString DcsPolarity = QStringLiteral("NN");
    bool IcomToneEncFlag = false;
    bool IcomToneSqlFlag = false;
    bool IcomDtcsFlag = false;
    bool HasRepeaterShiftCat = false;
    bool HasRepeaterOffsetCat = false;
    bool HasToneCat = false;
    bool HasDcsCat = false;
    std::int32_t PreampDb = 0;
    std::int32_t AttenuatorDb = 0;
    TRigAgcMode AgcMode = ramFast;
    bool NoiseBlanker = false;
    bool NoiseReduction = false;
    bool AutoNotch = false;
    bool CompressorOn = false;
    bool VoxOn = false;
    bool TunerOn = false;
    bool MonitorOn = false;
    bool BreakInOn = false;
    bool ApfOn = false;
    bool HasPortBits = false; // the line states below are valid (port open)
    bool RtsLine = false;
    bool DtrLine = false;
    bool CtsLine = false;
    bool DsrLine = false;
    bool RlsdLine = false;

    static TRigSnapshot CreateDefault();

    bool operator==(const TRigSnapshot&) const = default;

    bool IsVfoBActive() const;
    bool HasHardwareVfoSelect() const;
    bool IsRxOnVfoB() const;
    bool IsTxOnVfoB() const;
    std::int64_t GetActiveFreqHz() const;
    std::int64_t GetInactiveFreqHz() const;
    // Mode texts come back as stored; only the emptiness test trims.
    QString GetActiveMode() const;
    QString GetInactiveMode() const;
    std::int64_t GetEffectiveRxFreqHz() const;
    std::int64_t GetEffectiveTxFreqHz() const;
    QString GetEffectiveTxMode() const;
    QString GetBandName() const;
    QString GetVfoABandName() const;
    QString GetSubBandName() const;
    TRigDuplexMode GetDuplexMode() const;
    QString GetRepeaterBadgeText(bool ACompact) const;
};

struct TRigMemoryPreset
{
    std::int64_t Id = 0; // 0 until stored
    QString Name;
    std::int64_t FreqAHz = 0;
    std::int64_t FreqBHz = 0; // 0 = none
    QString Band;
    QString ModeA;
    QString ModeB;
    TRigFilterPreset FilterPreset = rfpWide;
    std::int32_t PassbandHz = 0; // 0 = the preset's default
    bool SplitEnabled = false;
    bool RitEnabled = false;
    std::int32_t RitOffsetHz = 0;
    bool XitEnabled = false;
    std::int32_t XitOffsetHz = 0;
    std::int32_t PreampDb = 0;
    std::int32_t AttenuatorDb = 0;
    TRigAgcMode AgcMode = ramOff;
    bool NoiseBlanker = false;
    bool NoiseReduction = false;
    bool AutoNotch = false;
    bool TunerOn = false;
    QString AntennaPort;
    QString DuplexShift;               // "SIMPLEX", "-", "+", "SPLIT"
    std::int64_t RepeaterOffsetHz = 0; // 0 = band standard
    TRigToneMode ToneMode = rtmOff;
    double CtcssToneHz = 0;
    double RxCtcssToneHz = 0;
    bool ToneSqlEnabled = false;
    std::int32_t DcsCode = 0;
    QString DcsPolarity;
    double PowerWatts = 0;
    QString RigModel;
    QString Notes; // may hold line breaks
    QDateTime CreatedAtUTC;
    QDateTime UpdatedAtUTC;

    static TRigMemoryPreset CaptureFromSnapshot(const TRigSnapshot& ASnap, const QString& AName, const QString& ANotes);
    // The same with the capture time given (UTC).
    static TRigMemoryPreset CaptureFromSnapshot(const TRigSnapshot& ASnap, const QString& AName, const QString& ANotes,
                                                const QDateTime& ANowUtc);

    TRigDuplexMode GetDuplexMode() const;
    void SetDuplexMode(TRigDuplexMode AMode);
    bool HasActiveRepeaterConfig() const;
    std::int64_t GetEffectiveTxFreqHz() const;
    QString GetRepeaterSummaryText(bool ACompact) const;
    QString GetFreqAMHzText() const;
    QString GetFreqBMHzText() const;
    QString GetFilterSummaryText() const;
    QString GetRadioSummaryText() const;
    QString GetNotesSingleLine() const;
    // The repeater offset for applying this preset on a radio of AFamily, with
    // the transmit frequency and split to use; see Model.RigControl.CiV.h.
    std::int64_t ResolveRepeaterSplit(TCustomCatFamily AFamily, const QString& ARigModel, std::int64_t& ATxFreqHz,
                                      bool& ASplit, bool& AEmulated) const;
};

// Defined with the CI-V routines (Model.RigControl.CiV.cpp).
std::int64_t ResolveRepeaterSplit(const TRigMemoryPreset& APreset, TCustomCatFamily AFamily, const QString& ARigModel,
                                  std::int64_t& ATxFreqHz, bool& ASplit, bool& AEmulated);

inline std::int64_t TRigMemoryPreset::ResolveRepeaterSplit(TCustomCatFamily AFamily, const QString& ARigModel,
                                                           std::int64_t& ATxFreqHz, bool& ASplit, bool& AEmulated) const
{
    return Model::RigControl::ResolveRepeaterSplit(*this, AFamily, ARigModel, ATxFreqHz, ASplit, AEmulated);
}

} // namespace Model::RigControl
