/*
 * Turns rig slot settings, the live radio state and stored memory presets into display texts, and
 * works out which frequency, mode, duplex shift and tone are really in force. Control usually
 * starts from a stored text or flag, passes through a small local helper that settles the zero,
 * empty or conflicting cases, and ends in a formatter or band lookup from the neighbouring units.
 * A snapshot becomes a preset through the capture routine, which fills the gaps so that the preset
 * can stand on its own. Nothing is cached: derived values are worked out again on each call from
 * the record's fields.
 */
#include "Model.RigControl.Records.h"

#include "Model.BandActivity.h"
#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Tones.h"
#include "OmniRig.RigCmds.h"

#include <QStringList>

namespace Model::RigControl {

namespace {

using Model::Numbers::ClampLo;
using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;

QString BandOfFrequency(std::int64_t AFreqHz)
{
    // Zero or negative means no frequency is known and counts as general coverage. The lookup
    // takes kHz, so 14074000 Hz is passed as 14074.0.
    if (AFreqHz <= 0)
        return QStringLiteral("GEN");
    return Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
}

bool StartsWithFm(const QString& AMode)
{
    // A prefix test, so "FM-N" counts as FM while "WFM" does not.
    return AMode.trimmed().toUpper().startsWith(u"FM");
}

bool IsShifted(TRigDuplexMode AMode)
{
    return AMode == rdmMinus || AMode == rdmPlus;
}

TRigToneMode EffectiveToneMode(TRigToneMode AMode, bool AToneSql)
{
    // The squelch flag matters only while the mode says off; an explicit tone mode wins over it.
    return (AMode == rtmOff && AToneSql) ? rtmToneSql : AMode;
}

bool StartsWithIgnoringCase(const QString& AText, const char* APrefix)
{
    return AText.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive);
}

} // namespace

QString CorrixSlotToKey(TCorrixSlot ASlot)
{
    return ASlot == crxRig2 ? QStringLiteral("rig2") : QStringLiteral("rig1");
}

TCorrixSlot CorrixSlotFromKey(const QString& AText)
{
    const QString t = AText.trimmed();
    if (t.compare(u"rig2", Qt::CaseInsensitive) == 0 || t.compare(u"omnirig2", Qt::CaseInsensitive) == 0)
        return crxRig2;
    return crxRig1;
}

int CorrixSlotToRigNumber(TCorrixSlot ASlot)
{
    // Relies on the enum values being consecutive from 0 for the first rig, so reordering the enum
    // would address the wrong rig.
    return int(ASlot) + 1;
}

QString CorrixSlotDisplayText(TCorrixSlot ASlot)
{
    return ASlot == crxRig2 ? QStringLiteral("Corrix - Rig 2") : QStringLiteral("Corrix - Rig 1");
}

QString LinePresetToText(TCorrixLinePreset APreset)
{
    switch (APreset) {
    case rlpRtsHighDtrHigh:
        return QStringLiteral("RTS/DTR High");
    case rlpRtsHighDtrLow:
        return QStringLiteral("RTS Hi/DTR Lo");
    case rlpRtsLowDtrHigh:
        return QStringLiteral("RTS Lo/DTR Hi");
    case rlpRtsHandshake:
        return QStringLiteral("RTS Handshake");
    default:
        return QStringLiteral("RTS/DTR Low");
    }
}

QString EngineStatusText(int AStatus)
{
    static constexpr const char* kTexts[] = {"Not Configured", "Disabled", "Serial Port Busy / Unavailable",
                                             "Rig Not Responding", "On-Line"};
    // The table index is the status ordinal, so the order of the texts must follow the engine's.
    // Status 4 gives "On-Line" and 5 falls through to "Status 5".
    if (AStatus >= 0 && AStatus < int(std::size(kTexts)))
        return QLatin1String(kTexts[AStatus]);
    return QStringLiteral("Status ") + FormatInt(AStatus);
}

int ParseComPortNumber(const QString& AText)
{
    const QString t = AText.trimmed().toUpper();
    if (t.isEmpty() || t == u"NONE" || t.startsWith(u"NO "))
        return 0;
    QString number = t;
    // The device prefix is seven characters long and must be cut off whole: "\\.\COM12" leaves
    // "12". A text with neither prefix is parsed as it stands, so "7" gives 7.
    if (t.startsWith(QLatin1String("\\\\.\\COM")))
        number = t.mid(7);
    else if (t.startsWith(u"COM"))
        number = t.mid(3);
    const auto value = Model::Numbers::ParseInt64(number.trimmed());
    // The range test keeps the narrowing to int from wrapping a huge number into a plausible port.
    // It does not exclude negative values, so callers test for a result above 0.
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        return 0;
    return int(*value);
}

QString FormatParamMaskHex(std::int32_t AMask)
{
    // The cast to unsigned makes a mask with the top bit set print as its bit pattern instead of a
    // minus sign: -1 becomes "$FFFFFFFF".
    return QStringLiteral("$") + QStringLiteral("%1").arg(std::uint32_t(AMask), 8, 16, QLatin1Char('0')).toUpper();
}

// --- TCorrixSlotConfig -------------------------------------------------------

TCorrixSlotConfig TCorrixSlotConfig::CreateDefault()
{
    return TCorrixSlotConfig{};
}

QString TCorrixSlotConfig::PortDisplayText() const
{
    if (!CustomPortName.isEmpty())
        return CustomPortName;
    if (PortNumber > 0)
        return QStringLiteral("COM") + FormatInt(PortNumber);
    return QStringLiteral("No Port");
}

QString TCorrixSlotConfig::FramingSummary() const
{
    static constexpr const char* kParity[] = {"N", "O", "E", "M", "S"};
    static constexpr const char* kStopBits[] = {"1", "1.5", "2"};
    // The indexes are clamped to the table bounds because the fields are plain integers that may
    // hold anything; the stored values stay as they are. Passing all texts in one arg call also
    // keeps a "%2" inside a custom port name from being taken for a placeholder.
    return QStringLiteral("%1 @ %2 %3%4%5 (%6)")
        .arg(PortDisplayText(), FormatInt(BaudRate), FormatInt(ClampLo(DataBits, 5, 8)),
             QLatin1String(kParity[ClampLo(ParityIndex, 0, 4)]), QLatin1String(kStopBits[ClampLo(StopBitsIndex, 0, 2)]),
             LinePresetToText(LinePreset));
}

void ApplyPortTextToSlotConfig(TCorrixSlotConfig& AConfig, const QString& AText)
{
    const QString t = AText.trimmed();
    // At most one of the two port fields is set on return, since a leftover custom name would
    // override a newly chosen number. "COM3" sets the number 3, "/dev/ttyUSB0" is kept as a custom
    // name, and an empty or "none" text clears both.
    if (t.isEmpty() || t.compare(u"NONE", Qt::CaseInsensitive) == 0 || StartsWithIgnoringCase(t, "No ")) {
        AConfig.PortNumber = 0;
        AConfig.CustomPortName.clear();
        return;
    }
    const int n = ParseComPortNumber(t);
    if (n > 0) {
        AConfig.PortNumber = n;
        AConfig.CustomPortName.clear();
    } else {
        AConfig.PortNumber = 0;
        AConfig.CustomPortName = t;
    }
}

// --- TRigSnapshot ------------------------------------------------------------

TRigSnapshot TRigSnapshot::CreateDefault()
{
    return TRigSnapshot{};
}

bool TRigSnapshot::IsVfoBActive() const
{
    return ActiveVfo.trimmed().compare(u"VFOB", Qt::CaseInsensitive) == 0;
}

bool TRigSnapshot::HasHardwareVfoSelect() const
{
    // Any one of the three sources is enough: the rig's own flag, a writable VFO B selection or a
    // readable one.
    return RigSupportsVfoSelect || HasVfoBSelection(std::uint32_t(WritableMask)) ||
           HasVfoBSelection(std::uint32_t(ReadableMask));
}

bool TRigSnapshot::IsRxOnVfoB() const
{
    // While connected only a radio that can select VFO B by command really receives there.
    if (State != rcsConnected)
        return IsVfoBActive();
    return IsVfoBActive() && HasHardwareVfoSelect();
}

bool TRigSnapshot::IsTxOnVfoB() const
{
    // Split puts transmit on the opposite VFO, so the inequality acts as an exclusive or:
    // receiving on A with split gives B, receiving on B with split gives A.
    return IsRxOnVfoB() != SplitEnabled;
}

std::int64_t TRigSnapshot::GetActiveFreqHz() const
{
    // Falls back to VFO A while B has no frequency. This follows the reported VFO alone and,
    // unlike the effective receive frequency, does not ask whether the radio can select B.
    return (IsVfoBActive() && FreqBHz > 0) ? FreqBHz : FreqAHz;
}

std::int64_t TRigSnapshot::GetInactiveFreqHz() const
{
    return IsVfoBActive() ? FreqAHz : FreqBHz;
}

QString TRigSnapshot::GetActiveMode() const
{
    if (IsVfoBActive())
        return ModeB.trimmed().isEmpty() ? ModeA : ModeB;
    return ModeA;
}

QString TRigSnapshot::GetInactiveMode() const
{
    if (IsVfoBActive())
        return ModeA;
    return ModeB.trimmed().isEmpty() ? ModeA : ModeB;
}

std::int64_t TRigSnapshot::GetEffectiveRxFreqHz() const
{
    const std::int64_t base = (IsRxOnVfoB() && FreqBHz > 0) ? FreqBHz : FreqAHz;
    // RIT is added only to a known frequency, so an unknown one stays 0 instead of turning into
    // the bare offset.
    return (base > 0 && RitEnabled) ? Model::Numbers::SaturatingAdd(base, RitOffsetHz) : base;
}

std::int64_t TRigSnapshot::GetEffectiveTxFreqHz() const
{
    std::int64_t result;
    // VFO B is used as it stands, with no repeater shift. The other branch also serves a transmit
    // VFO B that has no frequency yet.
    if (IsTxOnVfoB() && FreqBHz > 0) {
        result = FreqBHz;
    } else {
        result = FreqAHz;
        const TRigDuplexMode duplex = GetDuplexMode();
        // The shift needs FM on VFO A, a plus or minus duplex and no split, because split already
        // names the transmit frequency. With 145600000 Hz, minus and an offset of 600000 the
        // result is 145000000.
        if (!SplitEnabled && IsShifted(duplex) && StartsWithFm(ModeA)) {
            const std::int64_t offset = RepeaterOffsetHz > 0 ? RepeaterOffsetHz : DefaultRepeaterOffsetHz(FreqAHz);
            result = Model::Numbers::SaturatingAdd(result, duplex == rdmMinus ? -offset : offset);
            // An offset larger than the receive frequency gives no transmit frequency, not a negative one.
            if (result < 0)
                result = 0;
        }
    }
    // XIT comes last, on top of any repeater shift, and is skipped for 0 so that "no transmit
    // frequency" survives.
    if (result > 0 && XitEnabled)
        result = Model::Numbers::SaturatingAdd(result, XitOffsetHz);
    return result;
}

QString TRigSnapshot::GetEffectiveTxMode() const
{
    if (IsTxOnVfoB())
        return ModeB.trimmed().isEmpty() ? ModeA : ModeB;
    return ModeA;
}

QString TRigSnapshot::GetBandName() const
{
    return BandOfFrequency(GetActiveFreqHz());
}

QString TRigSnapshot::GetVfoABandName() const
{
    return BandOfFrequency(FreqAHz);
}

QString TRigSnapshot::GetSubBandName() const
{
    return BandOfFrequency(FreqBHz);
}

TRigDuplexMode TRigSnapshot::GetDuplexMode() const
{
    return ParseDuplexMode(DuplexShift);
}

QString TRigSnapshot::GetRepeaterBadgeText(bool ACompact) const
{
    if (!StartsWithFm(GetActiveMode()))
        return {};
    const TRigDuplexMode duplex = GetDuplexMode();
    std::int64_t offset = RepeaterOffsetHz;
    // The band's standard offset is filled in for the text only; the snapshot keeps its 0.
    if (IsShifted(duplex) && offset <= 0)
        offset = DefaultRepeaterOffsetHz(GetActiveFreqHz());
    return FormatRepeaterSummary(duplex, offset, EffectiveToneMode(ToneMode, ToneSqlEnabled), CtcssToneHz,
                                 RxCtcssToneHz, DcsCode, DcsPolarity, ACompact);
}

// --- TRigMemoryPreset --------------------------------------------------------

TRigMemoryPreset TRigMemoryPreset::CaptureFromSnapshot(const TRigSnapshot& ASnap, const QString& AName,
                                                       const QString& ANotes)
{
    // The clock is read once here, so the created and updated stamps of a new preset are
    // identical.
    return CaptureFromSnapshot(ASnap, AName, ANotes, QDateTime::currentDateTimeUtc());
}

TRigMemoryPreset TRigMemoryPreset::CaptureFromSnapshot(const TRigSnapshot& ASnap, const QString& AName,
                                                       const QString& ANotes, const QDateTime& ANowUtc)
{
    TRigMemoryPreset p;
    p.Id = 0;
    // From here on each missing value gets a usable default. The order matters, as later steps
    // read fields of the preset that are already filled.
    p.FreqAHz = ASnap.FreqAHz > 0 ? ASnap.FreqAHz : 14074000;
    p.FreqBHz = ASnap.FreqBHz;
    p.Band = ASnap.GetVfoABandName();

    p.ModeA = ASnap.ModeA.trimmed().toUpper();
    if (p.ModeA.isEmpty())
        p.ModeA = QStringLiteral("USB");
    p.ModeB = ASnap.ModeB.trimmed().toUpper();
    // Must follow the default for mode A, so that an empty pair ends up as USB on both.
    if (p.ModeB.isEmpty())
        p.ModeB = p.ModeA;

    // Uses the cleaned mode, since the default width depends on it; the filter preset is then
    // derived from the final width, which keeps the two in agreement.
    p.PassbandHz = ASnap.PassbandHz > 0 ? ASnap.PassbandHz : DefaultPassbandHz(p.ModeA, rfpNormal);
    p.FilterPreset = FilterPresetForPassband(p.ModeA, p.PassbandHz);

    p.SplitEnabled = ASnap.SplitEnabled;
    p.RitEnabled = ASnap.RitEnabled;
    p.RitOffsetHz = ASnap.RitOffsetHz;
    p.XitEnabled = ASnap.XitEnabled;
    p.XitOffsetHz = ASnap.XitOffsetHz;
    p.PreampDb = ASnap.PreampDb;
    p.AttenuatorDb = ASnap.AttenuatorDb;
    p.AgcMode = ASnap.AgcMode;
    p.NoiseBlanker = ASnap.NoiseBlanker;
    p.NoiseReduction = ASnap.NoiseReduction;
    p.AutoNotch = ASnap.AutoNotch;
    p.TunerOn = ASnap.TunerOn;

    p.AntennaPort = ASnap.AntennaPort.trimmed();
    if (p.AntennaPort.isEmpty())
        p.AntennaPort = QStringLiteral("ANT 1");

    p.DuplexShift = DuplexModeToText(ASnap.GetDuplexMode());
    p.RepeaterOffsetHz = ASnap.RepeaterOffsetHz < 0 ? 0 : ASnap.RepeaterOffsetHz;
    // Reads the duplex mode back from the preset, so the shift text, modes, split and frequencies
    // must be set before. Simplex and split entries keep an offset of 0.
    if (IsShifted(p.GetDuplexMode()) && p.RepeaterOffsetHz == 0)
        p.RepeaterOffsetHz = DefaultRepeaterOffsetHz(p.FreqAHz);

    // Folds the separate squelch flag into the tone mode; the flag is then derived from that mode,
    // so the two cannot disagree in the preset.
    p.ToneMode = EffectiveToneMode(ASnap.ToneMode, ASnap.ToneSqlEnabled);
    // A tone below 60 Hz counts as unset. The receive tone falls back to the transmit tone chosen
    // here: 88.5 with a receive tone of 0 stores 88.5 for both.
    p.CtcssToneHz = ASnap.CtcssToneHz >= 60 ? ASnap.CtcssToneHz : 100.0;
    p.RxCtcssToneHz = ASnap.RxCtcssToneHz >= 60 ? ASnap.RxCtcssToneHz : p.CtcssToneHz;
    p.ToneSqlEnabled = p.ToneMode == rtmToneSql;

    p.DcsCode = ASnap.DcsCode > 0 ? ASnap.DcsCode : 23;
    p.DcsPolarity = NormalizeDcsPolarity(ASnap.DcsPolarity);

    // Takes the best evidence of the wanted power first: the setpoint, the live reading while
    // transmitting, the five-second average, the rig's maximum, then 100 W. Without a setpoint and
    // while receiving, an average of 47 W is stored as 47.
    if (ASnap.HasPowerSetpoint && ASnap.RfPowerSetWatts >= 0.5)
        p.PowerWatts = ASnap.RfPowerSetWatts;
    else if (ASnap.IsTransmitting && ASnap.RfPowerWatts > 0.5)
        p.PowerWatts = ASnap.RfPowerWatts;
    else if (ASnap.RfPowerAvg5sWatts > 0.5)
        p.PowerWatts = ASnap.RfPowerAvg5sWatts;
    else if (ASnap.MaxPowerWatts > 0)
        p.PowerWatts = ASnap.MaxPowerWatts;
    else
        p.PowerWatts = 100;

    p.RigModel = ASnap.RigModel.trimmed();

    const QString name = AName.trimmed();
    p.Name = !name.isEmpty() ? name : QStringLiteral("%1 %2 %3").arg(p.Band, p.ModeA, FormatFreqMHz(p.FreqAHz));

    p.Notes = ANotes.trimmed();
    p.CreatedAtUTC = ANowUtc;
    p.UpdatedAtUTC = ANowUtc;
    return p;
}

TRigDuplexMode TRigMemoryPreset::GetDuplexMode() const
{
    // Only a simplex text can be turned into split TX; a stored plus or minus shift wins. The
    // result is derived and not written back.
    const TRigDuplexMode parsed = ParseDuplexMode(DuplexShift);
    // An FM split memory with a distinct transmit frequency is a split-TX repeater entry.
    if (parsed == rdmSimplex && SplitEnabled && FreqBHz > 0 && FreqBHz != FreqAHz && StartsWithFm(ModeA))
        return rdmSplitTx;
    return parsed;
}

void TRigMemoryPreset::SetDuplexMode(TRigDuplexMode AMode)
{
    // Changes the shift text alone. Split and the VFO B frequency stay as they were, so setting
    // simplex on an FM split entry can still read back as split TX.
    DuplexShift = DuplexModeToText(AMode);
}

bool TRigMemoryPreset::HasActiveRepeaterConfig() const
{
    // Parses the stored text directly, so an FM split entry that is merely inferred to be split TX
    // does not count here.
    return IsShifted(ParseDuplexMode(DuplexShift)) || EffectiveToneMode(ToneMode, ToneSqlEnabled) != rtmOff;
}

std::int64_t TRigMemoryPreset::GetEffectiveTxFreqHz() const
{
    // Split wins over a repeater shift. Unlike the snapshot's transmit frequency, XIT is not
    // added.
    if (SplitEnabled && FreqBHz > 0)
        return FreqBHz;
    return RepeaterTxFreqHz(FreqAHz, RepeaterOffsetHz, ParseDuplexMode(DuplexShift), FreqBHz);
}

QString TRigMemoryPreset::GetRepeaterSummaryText(bool ACompact) const
{
    const TRigDuplexMode duplex = ParseDuplexMode(DuplexShift);
    std::int64_t offset = RepeaterOffsetHz;
    if (IsShifted(duplex) && offset <= 0)
        offset = DefaultRepeaterOffsetHz(FreqAHz);
    return FormatRepeaterSummary(duplex, offset, EffectiveToneMode(ToneMode, ToneSqlEnabled), CtcssToneHz,
                                 RxCtcssToneHz, DcsCode, DcsPolarity, ACompact);
}

QString TRigMemoryPreset::GetFreqAMHzText() const
{
    return FormatFreqMHz(FreqAHz);
}

QString TRigMemoryPreset::GetFreqBMHzText() const
{
    return FreqBHz <= 0 ? QString() : FormatFreqMHz(FreqBHz);
}

QString TRigMemoryPreset::GetFilterSummaryText() const
{
    const std::int32_t width = PassbandHz > 0 ? PassbandHz : DefaultPassbandHz(ModeA, FilterPreset);
    struct TNamedPreset
    {
        TRigFilterPreset Preset;
        const char* Format;
    };
    static constexpr TNamedPreset kOrder[] = {
        {rfpWide, "Wide (%1 Hz)"}, {rfpNormal, "Normal (%1 Hz)"}, {rfpNarrow, "Narrow (%1 Hz)"}};
    for (const TNamedPreset& named : kOrder) {
        // The first preset within 60 Hz of its default width wins, tried from wide to narrow. For
        // a default of 2400 the widths 2340 to 2460 match, and the text still shows the real
        // width. The subtraction is done in 64 bits so that an extreme stored width cannot
        // overflow.
        const std::int64_t diff = std::int64_t(width) - DefaultPassbandHz(ModeA, named.Preset);
        if (diff >= -60 && diff <= 60)
            return QString::fromLatin1(named.Format).arg(FormatInt(width));
    }
    return QStringLiteral("BW %1 Hz").arg(FormatInt(width));
}

QString TRigMemoryPreset::GetRadioSummaryText() const
{
    // Badges are added only for settings that differ from the ordinary, so automatic AGC and "ANT
    // 1" stay out of the line.
    QStringList badges;
    if (SplitEnabled && FreqBHz > 0)
        badges << QStringLiteral("SPLIT %1 %2").arg(FormatFreqMHz(FreqBHz), ModeB.isEmpty() ? ModeA : ModeB);
    else if (SplitEnabled)
        badges << QStringLiteral("SPLIT");
    // The gain picks the stage: 10 dB shows PRE1, 20 dB and above PRE2.
    if (PreampDb >= 20)
        badges << QStringLiteral("PRE2");
    else if (PreampDb > 0)
        badges << QStringLiteral("PRE1");
    if (AttenuatorDb > 0)
        badges << QStringLiteral("ATT");
    if (AgcMode != ramAuto)
        badges << QStringLiteral("AGC ") + AgcModeToText(AgcMode);
    if (NoiseBlanker)
        badges << QStringLiteral("NB");
    if (NoiseReduction)
        badges << QStringLiteral("NR");
    if (AutoNotch)
        badges << QStringLiteral("ANF");
    if (TunerOn)
        badges << QStringLiteral("ATU");
    // An offset is shown even while RIT is off, because the preset still carries it; the same
    // holds for XIT.
    if (RitEnabled || RitOffsetHz != 0)
        badges << QStringLiteral("RIT ") + FormatSignedOffsetHz(RitOffsetHz);
    if (XitEnabled || XitOffsetHz != 0)
        badges << QStringLiteral("XIT ") + FormatSignedOffsetHz(XitOffsetHz);
    if (!AntennaPort.isEmpty() && AntennaPort.compare(u"ANT 1", Qt::CaseInsensitive) != 0)
        badges << AntennaPort;
    const QString repeater = GetRepeaterSummaryText(true);
    if (!repeater.isEmpty())
        badges << repeater;
    if (PowerWatts > 0)
        badges << FormatFixed(PowerWatts, 0) + u'W';
    if (badges.isEmpty())
        return QStringLiteral("Standard");
    return badges.join(QStringLiteral(" \u2022 "));
}

QString TRigMemoryPreset::GetNotesSingleLine() const
{
    QString text = Notes;
    // The CR LF pair must go first. Replaced singly, its two characters would give four spaces
    // instead of two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
    text.replace(u'\n', QStringLiteral("  "));
    text.replace(u'\r', QStringLiteral("  "));
    return text.trimmed();
}

} // namespace Model::RigControl
