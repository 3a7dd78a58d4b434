#pragma once
// Shared by the extended-CAT reply tests: every snapshot field by name, the
// list of fields two snapshots differ in, and the corpora of valid replies the
// table tests hand to the robustness test.
#include "Model.RigControl.Families.h"
#include "Support.QtPrinters.h"
#include "Model.RigControl.Records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace RigReplyTest {

using namespace Model::RigControl;

// Every field of TRigSnapshot, in declaration order.
// clang-format off
#define QH_RIG_SNAPSHOT_FIELDS(X) \
    X(Slot) X(State) X(StatusText) X(RigModel) X(EndpointSummary) X(PollLatencyMs) X(UpdatedAtUTC) \
    X(CorrixVersionStr) X(RigsFolder) X(LoadedRigCount) X(StatusCode) X(RigStatusStr) \
    X(EventNotificationCount) X(ExtendedCatEnabled) X(CustomCatFamily) X(IcomCivAddr) X(LastCustomReply) \
    X(LastEngineLog) X(DetectedComPorts) X(ReadableMask) X(WritableMask) X(ReadableFlagsHex) \
    X(WritableFlagsHex) X(ActiveVfo) X(RigSupportsVfoSelect) X(FreqAHz) X(FreqBHz) X(RxFreqHz) X(TxFreqHz) \
    X(ModeA) X(ModeB) X(PassbandHz) X(HasPassbandCat) X(NarrowFilterOn) X(RoofingFilterHz) X(KenwoodShIdx) \
    X(KenwoodSlIdx) X(SplitEnabled) X(RitEnabled) X(RitOffsetHz) X(XitEnabled) X(XitOffsetHz) \
    X(IsTransmitting) X(DialLocked) X(SignalDbOverS9) X(SignalPeakDb) X(SignalAvg5sDb) X(HasSMeter) \
    X(RfPowerWatts) X(RfPowerSetWatts) X(RfPowerPeakWatts) X(RfPowerAvg5sWatts) X(MaxPowerWatts) \
    X(RfPowerDrivePct) X(HasPowerMeter) X(HasPowerSetpoint) X(SwrRatio) X(SwrPeak) X(SwrAvg5s) X(HasSwrMeter) \
    X(AlcPct) X(HasAlcMeter) X(CompDb) X(HasCompMeter) X(VdVolts) X(HasVdMeter) X(IdAmps) X(HasIdMeter) \
    X(PaTempC) X(HasTempMeter) X(AfGainPct) X(RfGainPct) X(SquelchPct) X(MicGainPct) X(NrLevelPct) \
    X(HasGainLevels) X(CwSpeedWpm) X(CwPitchHz) X(HasCwParams) X(AntennaPort) X(IfShiftHz) X(NotchFreqHz) \
    X(DuplexShift) X(RepeaterOffsetHz) X(ToneMode) X(CtcssToneHz) X(RxCtcssToneHz) X(ToneSqlEnabled) \
    X(DcsCode) X(DcsPolarity) X(IcomToneEncFlag) X(IcomToneSqlFlag) X(IcomDtcsFlag) X(HasRepeaterShiftCat) \
    X(HasRepeaterOffsetCat) X(HasToneCat) X(HasDcsCat) X(PreampDb) X(AttenuatorDb) X(AgcMode) X(NoiseBlanker) \
    X(NoiseReduction) X(AutoNotch) X(CompressorOn) X(VoxOn) X(TunerOn) X(MonitorOn) X(BreakInOn) X(ApfOn) \
    X(HasPortBits) X(RtsLine) X(DtrLine) X(CtsLine) X(DsrLine) X(RlsdLine)
// clang-format on

template <typename T> QVariant ToVariant(const T& AValue)
{
    if constexpr (std::is_enum_v<T>)
        return QVariant(int(AValue));
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return QVariant(int(AValue));
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return QVariant(qlonglong(AValue));
    else
        return QVariant(AValue);
}

inline QVariant FieldValue(const TRigSnapshot& ASnap, const std::string& AName)
{
#define QH_FIELD_VALUE(name)                                                                                           \
    if (AName == #name)                                                                                                \
        return ToVariant(ASnap.name);
    QH_RIG_SNAPSHOT_FIELDS(QH_FIELD_VALUE)
#undef QH_FIELD_VALUE
    ADD_FAILURE() << "no snapshot field " << AName;
    return {};
}

inline std::set<std::string> ChangedFields(const TRigSnapshot& ABefore, const TRigSnapshot& AAfter)
{
    std::set<std::string> changed;
#define QH_FIELD_CHANGED(name)                                                                                         \
    if (!(ABefore.name == AAfter.name))                                                                                \
        changed.insert(#name);
    QH_RIG_SNAPSHOT_FIELDS(QH_FIELD_CHANGED)
#undef QH_FIELD_CHANGED
    return changed;
}

template <typename T> bool IsFiniteValue(const T& AValue)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(AValue);
    else
        return true;
}

inline bool AllNumbersFinite(const TRigSnapshot& ASnap)
{
    bool finite = true;
#define QH_FIELD_FINITE(name) finite = finite && IsFiniteValue(ASnap.name);
    QH_RIG_SNAPSHOT_FIELDS(QH_FIELD_FINITE)
#undef QH_FIELD_FINITE
    return finite;
}

inline std::string JoinNames(const std::set<std::string>& ANames)
{
    std::string text;
    for (const std::string& name : ANames)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// One expected field value after a reply; numbers match within 0.01.
struct TExpect
{
    const char* Field;
    QVariant Value;
};

// The reply changed exactly the expected fields (LastCustomReply aside, which
// each test checks on its own) to the expected values.
inline void ExpectChanges(const TRigSnapshot& ABefore, const TRigSnapshot& AAfter,
                          const std::vector<TExpect>& AExpected)
{
    std::set<std::string> expectedNames;
    for (const TExpect& e : AExpected) {
        expectedNames.insert(e.Field);
        const QVariant actual = FieldValue(AAfter, e.Field);
        const bool numeric = e.Value.typeId() != QMetaType::QString && e.Value.typeId() != QMetaType::Bool;
        if (numeric)
            EXPECT_NEAR(actual.toDouble(), e.Value.toDouble(), 0.01) << e.Field;
        else
            EXPECT_EQ(actual, e.Value) << e.Field << " is " << actual.toString().toStdString();
    }
    std::set<std::string> changed = ChangedFields(ABefore, AAfter);
    changed.erase("LastCustomReply");
    EXPECT_EQ(JoinNames(changed), JoinNames(expectedNames));
}

// A snapshot of a receiving radio of the given family and model; the rated
// power is already the model's, so a parse leaves MaxPowerWatts alone.
inline TRigSnapshot BaseSnapshot(TCustomCatFamily AFamily, const QString& AModel)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.CustomCatFamily = AFamily;
    s.RigModel = AModel;
    s.MaxPowerWatts = MaxPowerWattsForModel(AModel, s.MaxPowerWatts);
    return s;
}

// Valid replies of the table tests, for the robustness test.
std::vector<QByteArray> AsciiReplyCorpus();
std::vector<QByteArray> CivReplyCorpus();

// Starting states that several reply tables share.
inline void Transmitting(TRigSnapshot& s)
{
    s.IsTransmitting = true;
}
inline void NrOn(TRigSnapshot& s)
{
    s.NoiseReduction = true;
    s.NrLevelPct = 50;
}
inline void Fm2m(TRigSnapshot& s)
{
    s.FreqAHz = 145600000;
    s.ModeA = "FM";
}

} // namespace RigReplyTest
