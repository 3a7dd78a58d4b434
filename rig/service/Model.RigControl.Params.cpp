/*
 * Describes a rig snapshot as rows of text, with category, name, display value, raw detail,
 * capability and a supported flag. BuildRigParamEntries goes through the snapshot group by group
 * and appends to a TRowBuilder, which also turns the readable and writable masks into capability
 * texts; the finished list is moved out at the end. The order of the calls is the order of the
 * rows. Tuning, FM and serial-line rows are present whatever the snapshot holds, whereas meter,
 * level and log rows depend on a flag or a non-empty text. The snapshot itself is not changed.
 */
#include "Model.RigControl.Params.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControl.Tones.h"

#include <QStringList>

#include <initializer_list>

namespace Model::RigControl {

namespace {

using Model::Numbers::FormatFixed;
using Model::Numbers::FormatInt;

// Joins parameter ordinals into one mask, so a row can name the parameters it depends on. An empty
// list gives 0, which ParamCapabilityText reports as "N/A".
std::uint32_t Bits(std::initializer_list<int> AOrdinals)
{
    std::uint32_t mask = 0;
    for (int ordinal : AOrdinals)
        mask |= ParamBit(ordinal);
    return mask;
}

// One label for a set of parameter bits; a single bit of the set is enough for the label to
// appear.
struct TParamGroup
{
    const char* Label;
    std::uint32_t Mask;
};

// The order here is the order of the labels in the text. Related parameters share a label, such as
// the five modes under "Mode", and bits that belong to no group add nothing to the text.
constexpr TParamGroup kParamGroups[] = {
    {"FreqA", ParamBit(OmniRig::pmFreqA)},
    {"FreqB", ParamBit(OmniRig::pmFreqB)},
    {"Freq", ParamBit(OmniRig::pmFreq)},
    {"VFO", ParamBit(OmniRig::pmVfoA) | ParamBit(OmniRig::pmVfoB)},
    {"Swap", ParamBit(OmniRig::pmVfoSwap)},
    {"A=B", ParamBit(OmniRig::pmVfoEqual)},
    {"Split", ParamBit(OmniRig::pmSplitOn) | ParamBit(OmniRig::pmVfoAB)},
    {"RIT", ParamBit(OmniRig::pmRitOn) | ParamBit(OmniRig::pmRitOffset)},
    {"XIT", ParamBit(OmniRig::pmXitOn)},
    {"Pitch", ParamBit(OmniRig::pmPitch)},
    {"PTT", ParamBit(OmniRig::pmTx)},
    {"Mode", ParamBit(OmniRig::pmCW_U) | ParamBit(OmniRig::pmSSB_U) | ParamBit(OmniRig::pmSSB_L) |
                 ParamBit(OmniRig::pmAM) | ParamBit(OmniRig::pmFM)},
};

QString OnOffText(bool AFlag)
{
    return AFlag ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString Dotted(std::int64_t AHz)
{
    return FormatFreqDottedHz(AHz);
}

// Collects the rows and judges capabilities against one snapshot. It keeps a reference to that
// snapshot, which must therefore outlive the builder.
class TRowBuilder
{
public:
    explicit TRowBuilder(const TRigSnapshot& ASnap) : FSnap(ASnap) {}

    // An unsupported row is still added with its flag set to false; leaving a row out is up to the
    // caller.
    void AddParamEntry(const QString& ACategory, const QString& AName, const QString& ADisplay, const QString& ARaw,
                       const QString& ACapability, bool ASupported = true)
    {
        FRows.append(TRigParamEntry{ACategory, AName, ADisplay, ARaw, ACapability, ASupported});
    }

    // One matching bit in a mask is enough, and the two masks are tested separately. A set of two
    // parameters, one readable and the other writable, thus gives "R/W". The casts keep the bit
    // tests unsigned.
    QString ParamCapabilityText(std::uint32_t ASet) const
    {
        const bool readable = (ASet & std::uint32_t(FSnap.ReadableMask)) != 0;
        const bool writable = (ASet & std::uint32_t(FSnap.WritableMask)) != 0;
        if (readable && writable)
            return QStringLiteral("R/W");
        if (readable)
            return QStringLiteral("Read");
        if (writable)
            return QStringLiteral("Write");
        return QStringLiteral("N/A");
    }

    // Moves the list out instead of copying it, so this must be the last use of the builder.
    QList<TRigParamEntry> Take() { return std::move(FRows); }

private:
    const TRigSnapshot& FSnap;
    QList<TRigParamEntry> FRows;
};

// Describes the stored tones in the way the current tone mode uses them. Without a transmit tone
// 100.0 Hz is shown, and in cross mode a missing receive tone takes the transmit value, so two
// zeros read as 100.0 Hz on both sides. Modes without a case of their own show the stored tone and
// DCS code marked as idle.
QString ToneText(const TRigSnapshot& S)
{
    const double tx = S.CtcssToneHz > 0 ? S.CtcssToneHz : 100.0;
    switch (S.ToneMode) {
    case rtmToneEnc:
        return QStringLiteral("TX PL %1 Hz").arg(FormatFixed(tx, 1));
    case rtmToneSql:
        return QStringLiteral("TX/RX TSQL %1 Hz").arg(FormatFixed(tx, 1));
    case rtmDcs:
        // Both values go into one arg call, which fills the placeholders in a single pass; with
        // chained calls, a percent sign followed by a digit in the first value could be taken for
        // a placeholder.
        return QStringLiteral("DTCS %1 (%2)")
            .arg(FormatDcsCodeText(S.DcsCode, S.DcsPolarity), NormalizeDcsPolarity(S.DcsPolarity));
    case rtmCross:
        return QStringLiteral("TX %1 Hz / RX %2 Hz")
            .arg(FormatFixed(tx, 1), FormatFixed(S.RxCtcssToneHz > 0 ? S.RxCtcssToneHz : tx, 1));
    default:
        return QStringLiteral("PL %1 Hz | %2 (idle)")
            .arg(FormatFixed(tx, 1), FormatDcsCodeText(S.DcsCode, S.DcsPolarity));
    }
}

} // namespace

// Lists the labels of the groups that share a bit with the mask. A mask with the pmFreqA and
// pmVfoB bits gives "FreqA, VFO", and a zero mask gives "None".
QString ParamSetToText(std::int32_t AMask)
{
    const std::uint32_t mask = std::uint32_t(AMask);
    if (mask == 0)
        return QStringLiteral("None");
    QStringList labels;
    for (const TParamGroup& group : kParamGroups) {
        if ((mask & group.Mask) != 0)
            labels << QLatin1String(group.Label);
    }
    return labels.join(QStringLiteral(", "));
}

// Rows that belong together use the same category string, taken from the constants below where
// several rows share it. A changed constant therefore renames the whole group at once.
QList<TRigParamEntry> BuildRigParamEntries(const TRigSnapshot& ASnap)
{
    const TRigSnapshot& S = ASnap;
    TRowBuilder rows(S);
    const QString engine = QStringLiteral("Corrix Engine");
    const QString vfo = QStringLiteral("VFO & Tuning");
    const QString fm = QStringLiteral("FM & Repeater");
    const QString meters = QStringLiteral("RF Meters");
    // Serves twice, as the category of the "Extended Meters" row and as the capability text of the
    // meter rows.
    const QString customCat = QStringLiteral("Custom CAT");
    // Needs both the extended CAT switch and a known family; with just one of them, the rows below
    // fall back to their plain capability texts.
    const bool familyCat = S.ExtendedCatEnabled && S.CustomCatFamily != ccfNone;

    rows.AddParamEntry(engine, QStringLiteral("Component & Slot"),
                       QStringLiteral("%1 (%2)").arg(CorrixSlotDisplayText(S.Slot), S.CorrixVersionStr),
                       QStringLiteral("%1 Rig INIs loaded").arg(FormatInt(S.LoadedRigCount)), QStringLiteral("Read"));
    rows.AddParamEntry(engine, QStringLiteral("Radio & Serial Port"), S.RigModel, S.EndpointSummary,
                       QStringLiteral("R/W"));
    // The status text in the snapshot wins, and the text for the numeric status code is used when
    // it is empty.
    rows.AddParamEntry(
        engine, QStringLiteral("Link State & Events"),
        S.RigStatusStr.isEmpty() ? EngineStatusText(S.StatusCode) : S.RigStatusStr,
        QStringLiteral("%1 events | %2 ms").arg(FormatInt(S.EventNotificationCount), FormatInt(S.PollLatencyMs)),
        QStringLiteral("Read"));
    // The hexadecimal flags go in the display column and the readable names in the raw column,
    // here and in the next row. "Read" refers to the mask itself, not to the parameters it lists.
    rows.AddParamEntry(engine, QStringLiteral("Readable Params"), S.ReadableFlagsHex, ParamSetToText(S.ReadableMask),
                       QStringLiteral("Read"));
    rows.AddParamEntry(engine, QStringLiteral("Writable Params"), S.WritableFlagsHex, ParamSetToText(S.WritableMask),
                       QStringLiteral("Read"));
    if (!S.DetectedComPorts.isEmpty())
        rows.AddParamEntry(engine, QStringLiteral("Available Serial Ports"), S.DetectedComPorts,
                           QStringLiteral("/dev/serial/by-id, /sys/class/tty"), QStringLiteral("Read"));

    rows.AddParamEntry(vfo, QStringLiteral("Active VFO"), S.ActiveVfo,
                       QStringLiteral("RX: ") + Dotted(S.RxFreqHz) + QStringLiteral(" Hz"),
                       rows.ParamCapabilityText(Bits({OmniRig::pmVfoA, OmniRig::pmVfoB})));
    // The same frequency appears twice: dotted for reading, and as a plain number with the band
    // name in the raw column. Either the general or the VFO A parameter is enough to make the row
    // readable or writable.
    rows.AddParamEntry(vfo, QStringLiteral("VFO A Frequency (64b)"), Dotted(S.FreqAHz) + QStringLiteral(" Hz"),
                       FormatInt(S.FreqAHz) + QStringLiteral(" Hz (") + S.GetBandName() + u')',
                       rows.ParamCapabilityText(Bits({OmniRig::pmFreq, OmniRig::pmFreqA})));
    rows.AddParamEntry(vfo, QStringLiteral("VFO B Frequency (64b)"), Dotted(S.FreqBHz) + QStringLiteral(" Hz"),
                       FormatInt(S.FreqBHz) + QStringLiteral(" Hz (") + S.GetSubBandName() + u')',
                       rows.ParamCapabilityText(Bits({OmniRig::pmFreqB})));
    rows.AddParamEntry(vfo, QStringLiteral("Operating Mode"), S.ModeA,
                       QStringLiteral("Filter: ") + FormatInt(S.PassbandHz) + QStringLiteral(" Hz"),
                       rows.ParamCapabilityText(
                           Bits({OmniRig::pmCW_U, OmniRig::pmSSB_U, OmniRig::pmSSB_L, OmniRig::pmAM, OmniRig::pmFM})));
    // The raw column tells where the width comes from. "Mode Preset" stays unless the passband was
    // obtained over CAT, and a roofing filter is named only in that case and when its width is
    // above 0.
    QString filterRaw = QStringLiteral("Mode Preset");
    if (S.HasPassbandCat)
        filterRaw = S.RoofingFilterHz > 0 ? QStringLiteral("Live CAT | Roof %1 Hz").arg(FormatInt(S.RoofingFilterHz))
                                          : QStringLiteral("Live Radio CAT");
    rows.AddParamEntry(
        vfo, QStringLiteral("IF Filter Width"),
        QStringLiteral("%1 Hz%2").arg(FormatInt(S.PassbandHz), S.NarrowFilterOn ? QStringLiteral(" (NAR)") : QString()),
        filterRaw, familyCat ? QStringLiteral("Custom CAT") : QStringLiteral("R/W"));
    rows.AddParamEntry(vfo, QStringLiteral("Split Operation"), OnOffText(S.SplitEnabled),
                       QStringLiteral("TX: ") + Dotted(S.TxFreqHz) + QStringLiteral(" Hz"),
                       rows.ParamCapabilityText(Bits({OmniRig::pmSplitOn, OmniRig::pmVfoAB})));
    // Clearing the RIT is a parameter of its own, so its capability stands in the raw column while
    // the last column covers switching and offset.
    rows.AddParamEntry(vfo, QStringLiteral("RIT Clarifier"),
                       QStringLiteral("%1 (%2 Hz)").arg(OnOffText(S.RitEnabled), FormatSignedOffsetHz(S.RitOffsetHz)),
                       QStringLiteral("ClearRit: ") + rows.ParamCapabilityText(Bits({OmniRig::pmRit0})),
                       rows.ParamCapabilityText(Bits({OmniRig::pmRitOn, OmniRig::pmRitOffset})));
    rows.AddParamEntry(vfo, QStringLiteral("XIT Offset"),
                       QStringLiteral("%1 (%2 Hz)").arg(OnOffText(S.XitEnabled), FormatSignedOffsetHz(S.XitOffsetHz)),
                       FormatInt(S.XitOffsetHz) + QStringLiteral(" Hz"),
                       rows.ParamCapabilityText(Bits({OmniRig::pmXitOn})));
    // A keyer speed of 0 or less counts as not known, and the parameter name is shown in its
    // place.
    rows.AddParamEntry(vfo, QStringLiteral("CW Sidetone Pitch"), QStringLiteral("%1 Hz").arg(FormatInt(S.CwPitchHz)),
                       S.CwSpeedWpm > 0 ? QStringLiteral("Keyer %1 WPM").arg(FormatInt(S.CwSpeedWpm))
                                        : QStringLiteral("TRig.Pitch"),
                       rows.ParamCapabilityText(Bits({OmniRig::pmPitch})));
    rows.AddParamEntry(vfo, QStringLiteral("PTT Transmit State"),
                       S.IsTransmitting ? QStringLiteral("TRANSMITTING (TX)") : QStringLiteral("RECEIVING (RX)"),
                       S.IsTransmitting ? QStringLiteral("1") : QStringLiteral("0"),
                       rows.ParamCapabilityText(Bits({OmniRig::pmRx, OmniRig::pmTx})));

    // FM group.
    const TRigDuplexMode duplex = S.GetDuplexMode();
    // Only a minus or plus shift needs a repeater offset. When none is stored, the usual one for
    // the effective receive frequency is filled in, so the badge below does not show a zero shift;
    // in other duplex modes the stored offset stays as it is. This must happen before duplexText
    // is built.
    const bool shifted = duplex == rdmMinus || duplex == rdmPlus;
    std::int64_t offset = S.RepeaterOffsetHz;
    if (shifted && offset < 1)
        offset = DefaultRepeaterOffsetHz(S.GetEffectiveRxFreqHz());
    const bool toneCat = S.HasRepeaterShiftCat || S.HasToneCat || S.HasDcsCat;
    // Becomes the supported flag of both FM rows. An FM mode, a duplex setting, a tone mode or CAT
    // support for one of these is each enough, so a repeater setup left active still counts after
    // a change to another mode.
    const bool fmRelevant = S.GetActiveMode().trimmed().toUpper().contains(u"FM") || duplex != rdmSimplex ||
                            S.ToneMode != rtmOff || toneCat;
    // The first match wins, from the most specific to the most general. The test for the legacy
    // family must stay ahead of familyCat, which can be true for that family as well and would
    // replace "Write CAT" with "FM CAT".
    QString fmCapability;
    if (toneCat)
        fmCapability = QStringLiteral("Custom CAT");
    else if (S.CustomCatFamily == ccfYaesuLegacy5Byte)
        fmCapability = QStringLiteral("Write CAT");
    else if (familyCat)
        fmCapability = QStringLiteral("FM CAT");
    else
        fmCapability = QStringLiteral("Preset / Split");
    const QString duplexText = duplex == rdmSimplex ? QStringLiteral("SIMPLEX")
                                                    : QStringLiteral("%1 (%2)").arg(DuplexModeToText(duplex),
                                                                                    FormatDuplexBadge(offset, duplex));
    rows.AddParamEntry(fm, QStringLiteral("Repeater Duplex & Offset"), duplexText,
                       QStringLiteral("Eff TX: ") + Dotted(S.GetEffectiveTxFreqHz()) + QStringLiteral(" Hz"),
                       fmCapability, fmRelevant);
    rows.AddParamEntry(fm, QStringLiteral("Tone / Squelch Mode"), ToneModeToText(S.ToneMode), ToneText(S),
                       (S.HasToneCat || S.HasDcsCat) ? QStringLiteral("Custom CAT") : fmCapability, fmRelevant);

    // HasPortBits governs the display text, the capability and the supported flag together, so a
    // closed port does not show its line states as if they were real.
    rows.AddParamEntry(QStringLiteral("Serial Lines"), QStringLiteral("Corrix TPortBits"),
                       S.HasPortBits ? QStringLiteral("RTS:%1 DTR:%2 CTS:%3 DSR:%4 DCD:%5")
                                           .arg(OnOffText(S.RtsLine), OnOffText(S.DtrLine), OnOffText(S.CtsLine),
                                                OnOffText(S.DsrLine), OnOffText(S.RlsdLine))
                                     : QStringLiteral("Port Closed"),
                       QStringLiteral("Hardware RS-232 Pins"),
                       S.HasPortBits ? QStringLiteral("R/W") : QStringLiteral("N/A"), S.HasPortBits);

    // The last custom reply is shown if there is one. Otherwise Icom radios show their CI-V
    // address as two upper-case hexadecimal digits, so address 10 reads "CI-V $0A". The
    // upper-casing applies to the digits alone, not to the prefix.
    QString customRaw = S.LastCustomReply;
    if (customRaw.isEmpty())
        customRaw = S.CustomCatFamily == ccfIcomCiV
                        ? QStringLiteral("CI-V $") +
                              QStringLiteral("%1").arg(uint(S.IcomCivAddr), 2, 16, QLatin1Char('0')).toUpper()
                        : QStringLiteral("TRig.SendCustomCommand");
    // Display and capability follow different tests: with extended CAT switched on but no family
    // chosen, the row shows the name for that family value and still says "Read".
    rows.AddParamEntry(customCat, QStringLiteral("Extended Meters"),
                       S.ExtendedCatEnabled ? CatFamilyDisplayName(S.CustomCatFamily)
                                            : QStringLiteral("Disabled (INI Only)"),
                       customRaw, familyCat ? QStringLiteral("R/W") : QStringLiteral("Read"));

    // From here on a row is left out when its value is not available, unlike the FM rows, which
    // stay and are marked unsupported.
    if (S.HasSMeter)
        rows.AddParamEntry(meters, QStringLiteral("S-Meter Strength"),
                           QStringLiteral("%1 (%2 dBm)")
                               .arg(SignalDbToSUnitsText(S.SignalDbOverS9), FormatInt(SignalDbToDbm(S.SignalDbOverS9))),
                           QStringLiteral("5s Avg: %1 | Peak: %2")
                               .arg(SignalDbToSUnitsText(S.SignalAvg5sDb), SignalDbToSUnitsText(S.SignalPeakDb)),
                           customCat);
    if (S.HasPowerSetpoint)
        rows.AddParamEntry(
            meters, QStringLiteral("RF Power Setpoint"),
            QStringLiteral("%1 W (%2%)").arg(FormatFixed(S.RfPowerSetWatts, 0), FormatFixed(S.RfPowerDrivePct, 0)),
            QStringLiteral("Rated Max %1 W").arg(FormatFixed(S.MaxPowerWatts, 0)), QStringLiteral("R/W"));
    // With a known setpoint the raw column compares the peak with what was asked for, and without
    // one with the rated maximum.
    if (S.HasPowerMeter)
        rows.AddParamEntry(meters, QStringLiteral("RF Output Power"),
                           QStringLiteral("%1 W (5s Avg %2 W)")
                               .arg(FormatFixed(S.RfPowerWatts, 1), FormatFixed(S.RfPowerAvg5sWatts, 1)),
                           S.HasPowerSetpoint
                               ? QStringLiteral("Set %1 W | Peak %2 W")
                                     .arg(FormatFixed(S.RfPowerSetWatts, 0), FormatFixed(S.RfPowerPeakWatts, 1))
                               : QStringLiteral("Peak %1 W | Max %2W")
                                     .arg(FormatFixed(S.RfPowerPeakWatts, 1), FormatFixed(S.MaxPowerWatts, 0)),
                           customCat);
    // Return loss and reflected power are not read from the radio; they are worked out from the
    // SWR, the latter together with the current output power.
    if (S.HasSwrMeter)
        rows.AddParamEntry(
            meters, QStringLiteral("Standing Wave Ratio"),
            QStringLiteral("%1 : 1 (5s Avg %2 : 1)").arg(FormatFixed(S.SwrRatio, 2), FormatFixed(S.SwrAvg5s, 2)),
            QStringLiteral("RL %1 dB | Refl %2W")
                .arg(FormatFixed(SwrToReturnLossDb(S.SwrRatio), 1),
                     FormatFixed(ReflectedPowerWatts(S.RfPowerWatts, S.SwrRatio), 1)),
            customCat);
    if (S.HasAlcMeter)
        rows.AddParamEntry(meters, QStringLiteral("ALC Level"), FormatFixed(S.AlcPct, 0) + QStringLiteral(" %"),
                           QStringLiteral("OnCustomReply"), customCat);
    if (S.HasCompMeter)
        rows.AddParamEntry(meters, QStringLiteral("Speech Compression"),
                           FormatFixed(S.CompDb, 1) + QStringLiteral(" dB"), QStringLiteral("OnCustomReply"),
                           customCat);
    // One of the two readings is enough for the row, and the other is printed as stored. The DC
    // input is voltage times current: 13.8 V at 20 A gives 276 W.
    if (S.HasVdMeter || S.HasIdMeter)
        rows.AddParamEntry(QStringLiteral("PA Telemetry"), QStringLiteral("PA Drain Vd / Id"),
                           QStringLiteral("%1 V  |  %2 A").arg(FormatFixed(S.VdVolts, 2), FormatFixed(S.IdAmps, 2)),
                           QStringLiteral("%1 W DC Input").arg(FormatFixed(S.VdVolts * S.IdAmps, 0)), customCat);
    if (S.HasGainLevels)
        rows.AddParamEntry(
            QStringLiteral("Levels & DSP"), QStringLiteral("AF / RF / SQL / MIC"),
            QStringLiteral("AF %1%  |  RF %2%").arg(FormatFixed(S.AfGainPct, 0), FormatFixed(S.RfGainPct, 0)),
            QStringLiteral("SQL %1%  |  MIC %2%").arg(FormatFixed(S.SquelchPct, 0), FormatFixed(S.MicGainPct, 0)),
            customCat);
    if (!S.LastEngineLog.isEmpty())
        rows.AddParamEntry(QStringLiteral("Corrix Log"), QStringLiteral("Last Engine Trace"), S.LastEngineLog,
                           QStringLiteral("TOmniRig.OnLog"), QStringLiteral("Read"));
    // The list leaves the builder here, so new rows have to be added above this line.
    return rows.Take();
}

} // namespace Model::RigControl
