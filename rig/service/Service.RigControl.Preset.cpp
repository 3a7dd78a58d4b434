/*
 * Turns a stored memory preset into radio commands in two stages joined by one value record,
 * TPresetWrite. ApplyMemoryPreset derives every target from the preset and the current snapshot,
 * then overwrites the snapshot and sets the holds; the comparisons with the old VFO and band must
 * come before that overwrite. RunMemoryPreset later walks a fixed table of steps, each reading
 * only the record and the sink, so a snapshot changed in between cannot alter what is sent. Steps
 * choose between commands of the rig definition and those of the CAT family, depending on what is
 * writable and whether extended CAT is on.
 */
#include "Service.RigControl.Preset.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Agc.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.CiV.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Tones.h"
#include "Service.RigControl.Operations.h"
#include "Service.RigControl.Switches.h"

#include <algorithm>
#include <cstdlib>

namespace Service::RigControl::Operations {

using namespace Model::RigControl;
using Model::BandActivity::BandFromFrequencyKHz;
using Model::Numbers::ClampLo;
using Model::Numbers::RoundHalfEven;
using OmniRig::TRigParam;

namespace {

QString BandOf(std::int64_t AHz)
{
    return BandFromFrequencyKHz(double(AHz) / 1000.0);
}

// Reads up to four characters after "ANT": "ant 2" gives 2, while "ANT1/2" gives 0 because "1/2"
// is not a number. 0 makes SendAntenna send nothing.
int AntennaNumber(const QString& APort)
{
    const QString p = APort.trimmed().toUpper();
    if (!p.startsWith(u"ANT"))
        return 0;
    bool ok = false;
    const int n = p.mid(3, 4).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// What the families with extended CAT differ in for the preset's own commands.
struct TPresetFamily
{
    TCustomCatFamily Family;
    bool Civ;                  // CI-V frames, else ASCII commands
    int AntennaMax;            // the highest antenna number it selects
    const char* AntennaText;   // the ASCII antenna command, %1 the number
    const char* AntennaModels; // only these models take it; null: every model
    std::int64_t PowerFloorW;  // the lowest "PCnnn;" value
};

// The CI-V row can leave the text null and the floor 0, because SendAntenna and SendPower branch
// on Civ before using either. A new ASCII row needs both.
constexpr TPresetFamily kPresetFamilies[] = {
    {ccfYaesuNewCat, false, 3, "AN0%1;", "101|3000|5000|2000", 5},
    {ccfKenwoodAscii, false, 2, "AN%1;", nullptr, 5},
    {ccfElecraftAscii, false, 2, "AN%1;", nullptr, 1},
    {ccfIcomCiV, true, 4, nullptr, nullptr, 0},
};

// Null for a family without a row, ccfNone included, so callers must test the result. The pointer
// refers to the static table and stays valid.
const TPresetFamily* PresetFamily(TCustomCatFamily AFamily)
{
    for (const TPresetFamily& f : kPresetFamilies)
        if (f.Family == AFamily)
            return &f;
    return nullptr;
}

// The family's own commands go out only with extended CAT; without it the rig definition does all.
const TPresetFamily* ExtendedFamily(const TPresetWrite& AW)
{
    return AW.UseExt ? PresetFamily(AW.Fam) : nullptr;
}

// A number outside 1 to AntennaMax is dropped rather than clamped, so a preset naming antenna 4
// leaves a two-antenna radio on its present one.
void SendAntenna(IRigCommandSink* ASink, const TPresetWrite& AW, const TPresetFamily& AF)
{
    const int ant = AW.AntNum;
    if (ant < 1 || ant > AF.AntennaMax)
        return;
    if (AF.AntennaModels && !Detail::ContainsAny(Detail::NormalizeName(AW.RigModelStr), AF.AntennaModels))
        return;
    // CI-V counts antennas from 0: antenna 1 goes out as 12 00, antenna 2 as 12 01.
    if (AF.Civ)
        Writers::SendCivCommand(ASink, AW.CivAddr, QByteArray(1, char(0x12)) + QByteArray(1, char(ant - 1)));
    else
        Writers::SendAsciiWrite(ASink, QString::fromLatin1(AF.AntennaText).arg(ant));
}

// 0 W means the preset has no power setting, and the radio keeps its own.
void SendPower(IRigCommandSink* ASink, const TPresetWrite& AW, const TPresetFamily& AF)
{
    if (!(AW.ClampedPowerW > 0))
        return;
    if (AF.Civ) {
        // CI-V takes a fraction of full power, so 50 W on a 100 W radio is sent as 0.5. The
        // divisor is at least 5, which also rules out a division by zero.
        Writers::SendCivLevel(ASink, AW.CivAddr, 0x14, 0x0A, AW.ClampedPowerW / std::max(5.0, AW.RatedMax));
        return;
    }
    // ASCII radios take whole watts in three digits, hence the ceiling of 999. The floor is the
    // family's own: 1 W stays 1 for Elecraft but becomes 5 for Yaesu and Kenwood.
    const std::int64_t w = ClampLo<std::int64_t>(RoundHalfEven(AW.ClampedPowerW), AF.PowerFloorW, 999);
    Writers::SendAsciiWrite(ASink, QStringLiteral("PC") + Writers::PadDigits(w, 3) + u';');
}

// ---- the steps of the sequence

void SelectVfoA(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    // The plain VFO A command is preferred because it does not touch split. The pair commands also
    // name the transmit VFO, so AA serves only without split and AB only with it; the raw "VS0;"
    // is the last resort. If none fits, nothing is sent.
    if (Writable(ASink, OmniRig::pmVfoA))
        ASink->ForceVfo(OmniRig::pmVfoA);
    else if (!AW.WantSplit && Writable(ASink, OmniRig::pmVfoAA))
        ASink->ForceVfo(OmniRig::pmVfoAA);
    else if (AW.WantSplit && Writable(ASink, OmniRig::pmVfoAB))
        ASink->ForceVfo(OmniRig::pmVfoAB);
    else if (AW.Fam == ccfYaesuNewCat && IsYaesuNewFilterModel(AW.RigModelStr))
        Writers::SendAsciiWrite(ASink, QStringLiteral("VS0;"));
}

// An empty result means the family has no code for this band. The two band steps test it in
// opposite ways, so at most one of them runs.
QString BandSelect(const TPresetWrite& AW)
{
    return BuildBandSelectCommand(AW.Fam, AW.RigModelStr, AW.TargetBandStr);
}

void WriteModes(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    // VFO A gets its mode in every case. VFO B's mode is written only with extended CAT and split,
    // and with the same passband as VFO A.
    Writers::WriteVfoMode(ASink, false, false, AW.Fam, AW.RigModelStr, AW.ModeClean, AW.TargetPb);
    if (AW.UseExt && AW.WantSplit && !AW.SubModeClean.isEmpty())
        Writers::WriteVfoMode(ASink, true, false, AW.Fam, AW.RigModelStr, AW.SubModeClean, AW.TargetPb);
}

void WriteFrequencies(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    Writers::WriteVfoFrequency(ASink, false, false, AW.Fam, AW.TargetFreqA);
    if (AW.TargetFreqB > 0)
        Writers::WriteVfoFrequency(ASink, true, false, AW.Fam, AW.TargetFreqB);
}

void WriteSplit(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    // Direct switching needs both commands, so that split can be turned on and off the same way.
    // Otherwise split is set up through the frequency pair, which needs a VFO B frequency; without
    // one nothing is sent.
    if (Writable(ASink, OmniRig::pmSplitOn) && Writable(ASink, OmniRig::pmSplitOff)) {
        ASink->SetSplit(AW.WantSplit ? OmniRig::pmSplitOn : OmniRig::pmSplitOff);
    } else if (AW.WantSplit) {
        if (AW.TargetFreqB > 0)
            ASink->SetSplitMode(AW.TargetFreqA, AW.TargetFreqB);
    } else if (Writable(ASink, OmniRig::pmSplitOff)) {
        ASink->SetSplit(OmniRig::pmSplitOff);
    }
}

// The RIT or XIT switch, where the rig definition can write that state.
void WriteOnOff(IRigCommandSink* ASink, bool AOn, TRigParam AOnParam, TRigParam AOffParam,
                void (IRigCommandSink::*ASet)(TRigParam))
{
    // Only the parameter for the wanted state is tested, so a definition that can write "on" but
    // not "off" still gets its "on".
    const TRigParam param = AOn ? AOnParam : AOffParam;
    if (Writable(ASink, param))
        (ASink->*ASet)(param);
}

void WriteRit(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    WriteOnOff(ASink, AW.WantRit, OmniRig::pmRitOn, OmniRig::pmRitOff, &IRigCommandSink::SetRit);
}

void WriteRitOffset(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    const TPresetFamily* f = ExtendedFamily(AW);
    if (f && f->Civ) {
        // The offset is sent even with RIT off, so the radio holds the preset's value when RIT is
        // switched on later.
        Writers::SendCivCommand(ASink, AW.CivAddr, CivRitOffsetBody(AW.WantRitHz));
    } else if (f) {
        // RU and RD move the offset from where it stands, so it is cleared first. -250 Hz becomes
        // "RC;" then "RD0250;". With RIT off only the clear is sent. The clamp to 9999 in
        // ApplyMemoryPreset keeps the value within four digits.
        Writers::SendAsciiWrite(ASink, QStringLiteral("RC;"));
        if (AW.WantRit && AW.WantRitHz != 0)
            Writers::SendAsciiWrite(ASink, QString::fromLatin1(AW.WantRitHz > 0 ? "RU" : "RD") +
                                               Writers::PadDigits(std::abs(AW.WantRitHz), 4) + u';');
    } else if (AW.WantRit && Writable(ASink, OmniRig::pmRitOffset)) {
        // Without extended CAT an offset is written only while RIT is on. A zero offset can still
        // go out as a clear when the offset itself is not writable or RIT is off.
        ASink->SetRitOffset(AW.WantRitHz);
    } else if (AW.WantRitHz == 0 && Writable(ASink, OmniRig::pmRit0)) {
        ASink->ClearRit();
    }
}

// The XIT offset only reaches the snapshot.
void WriteXit(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    WriteOnOff(ASink, AW.WantXit, OmniRig::pmXitOn, OmniRig::pmXitOff, &IRigCommandSink::SetXit);
}

void SendReceiverSettings(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    const TCustomCatFamily fam = AW.Fam;
    const std::uint8_t addr = AW.CivAddr;
    SendPreamp(ASink, fam, addr, PreampCodeForModel(fam, AW.RigModelStr, AW.PreCode));
    SendAttenuator(ASink, fam, addr, AW.YaesuAttCode, AW.WantAttDb > 0);
    // A preset's AGC off sends nothing to a radio without an off: it keeps its own setting.
    if (AW.WantAgc != ramOff || HasAgcOff(AgcCommandFor(fam, AW.RigModelStr)))
        SendAgc(ASink, fam, addr, AW.RigModelStr, AW.WantAgc);
    SendSwitch(ASink, fam, addr, rswNoiseBlanker, AW.WantNb);
    SendSwitch(ASink, fam, addr, rswNoiseReduction, AW.WantNr);
    SendSwitch(ASink, fam, addr, rswAutoNotch, AW.WantAnf);
    SendSwitch(ASink, fam, addr, rswTuner, AW.WantTuner);
    // PresetFamily is enough here, without the UseExt test of ExtendedFamily, because the step
    // table runs this function only with extended CAT.
    if (const TPresetFamily* f = PresetFamily(fam)) {
        SendAntenna(ASink, AW, *f);
        SendPower(ASink, AW, *f);
    }
}

void WriteRepeater(IRigCommandSink* ASink, const TPresetWrite& AW)
{
    Writers::WriteRepeaterSettings(ASink, AW.Fam, AW.CivAddr, AW.RigModelStr, AW.WantDuplex, AW.WantRptOffsetHz,
                                   AW.WantToneMode, AW.WantTxToneHz, AW.WantRxToneHz, AW.WantDcsCode, AW.WantDcsPol,
                                   AW.UseSplitForRepeater, AW.DcsUnsupported);
}

// One step: whether it runs (null: always), what it sends, and the time the
// radio is given before and after it (0: none).
struct TPresetStep
{
    // Tested before the first pause, so a skipped step costs no waiting time.
    bool (*Runs)(const TPresetWrite&);
    void (*Send)(IRigCommandSink*, const TPresetWrite&);
    int PauseBeforeMs;
    int PauseAfterMs;
};

// In the radio's order: VFO A first; the band recalls the band's last state,
// so the preset's values follow it; the frequencies after the modes, since a
// mode change moves the dial by its carrier offset.
constexpr TPresetStep kPresetSteps[] = {
    {[](const TPresetWrite& AW) { return AW.PrevWasVfoB; }, SelectVfoA, 0, 35},
    {[](const TPresetWrite& AW) { return AW.NeedBandSelect && !BandSelect(AW).isEmpty(); },
     [](IRigCommandSink* ASink, const TPresetWrite& AW) { Writers::SendAsciiWrite(ASink, BandSelect(AW)); }, 0, 90},
    // A band without a code for the family: VFO A's frequency takes it there.
    {[](const TPresetWrite& AW) { return AW.NeedBandSelect && BandSelect(AW).isEmpty(); },
     [](IRigCommandSink* ASink, const TPresetWrite& AW) {
         Writers::WriteVfoFrequency(ASink, false, false, AW.Fam, AW.TargetFreqA);
     },
     0, 80},
    {nullptr, WriteModes, 0, 65},
    {nullptr, WriteFrequencies, 0, 0},
    {nullptr, WriteSplit, 0, 0},
    {[](const TPresetWrite& AW) { return AW.UseExt && AW.TargetPb > 0; },
     [](IRigCommandSink* ASink, const TPresetWrite& AW) {
         // Uses VFO A's mode, and comes after the mode writes, since a mode change can bring its
         // own filter width.
         Writers::WritePassband(ASink, AW.Fam, AW.CivAddr, AW.RigModelStr, AW.ModeClean, AW.TargetPb);
     },
     25, 0},
    {nullptr, WriteRit, 0, 0},
    {nullptr, WriteRitOffset, 0, 0},
    {nullptr, WriteXit, 0, 0},
    {[](const TPresetWrite& AW) { return AW.UseExt; }, SendReceiverSettings, 0, 0},
    {[](const TPresetWrite& AW) { return AW.UseExt && AW.WriteRepeater; }, WriteRepeater, 0, 0},
};

} // namespace

bool ApplyMemoryPreset(TRigSnapshot& AS, TRigBuildState& AState, const TRigMemoryPreset& APreset,
                       std::uint64_t ANowTick, TPresetWrite& AOut)
{
    // Checked before anything is written, so a refused preset leaves the snapshot, the holds and
    // AOut untouched.
    if (APreset.FreqAHz <= 0)
        return false;
    TPresetWrite w;
    w.TargetFreqA = APreset.FreqAHz;
    w.TargetFreqB = APreset.FreqBHz;
    w.ModeClean = APreset.ModeA.trimmed().toUpper();
    if (w.ModeClean.isEmpty())
        w.ModeClean = QStringLiteral("USB");
    w.SubModeClean = APreset.ModeB.trimmed().toUpper();
    if (w.SubModeClean.isEmpty())
        w.SubModeClean = w.ModeClean;
    // A width below 1 Hz counts as not set and is replaced by the default for the mode and filter
    // preset.
    w.TargetPb = APreset.PassbandHz >= 1 ? APreset.PassbandHz : DefaultPassbandHz(w.ModeClean, APreset.FilterPreset);
    w.WantSplit = APreset.SplitEnabled;
    w.WantRit = APreset.RitEnabled;
    w.WantRitHz = ClampLo(APreset.RitOffsetHz, -9999, 9999);
    w.WantXit = APreset.XitEnabled;
    // 10 dB steps become codes 0 to 2: 10 gives 1, 20 gives 2, 35 is capped at 2. The snapshot
    // later shows the code times 10, so a preset of 15 dB appears as 10.
    w.PreCode = ClampLo(APreset.PreampDb / 10, 0, 2);
    w.WantAttDb = APreset.AttenuatorDb;
    w.WantAgc = APreset.AgcMode;
    w.WantNb = APreset.NoiseBlanker;
    w.WantNr = APreset.NoiseReduction;
    w.WantAnf = APreset.AutoNotch;
    w.WantTuner = APreset.TunerOn;
    w.AntNum = AntennaNumber(APreset.AntennaPort);
    w.TargetBandStr = APreset.Band.trimmed();
    if (w.TargetBandStr.isEmpty())
        w.TargetBandStr = BandOf(w.TargetFreqA);

    // This and the band test below read the snapshot as it was before the preset; moved after the
    // overwrite they would compare the preset with itself, and neither VFO A nor the band would be
    // selected.
    w.PrevWasVfoB = AS.IsVfoBActive();
    // The comparison is with VFO A's band, even if the receiver is on VFO B, because the preset
    // lands on VFO A. From 14.2 MHz to a 7.1 MHz preset a band select is needed; within one band,
    // or for "GEN", it is not.
    w.NeedBandSelect = !w.TargetBandStr.isEmpty() && w.TargetBandStr.compare(u"GEN", Qt::CaseInsensitive) != 0 &&
                       w.TargetBandStr.compare(BandOf(AS.FreqAHz), Qt::CaseInsensitive) != 0;
    w.RigModelStr = AS.RigModel;
    w.Fam = AS.CustomCatFamily;
    w.RatedMax = MaxPowerWattsForModel(w.RigModelStr, AS.MaxPowerWatts);
    AS.MaxPowerWatts = w.RatedMax;
    // Rounded to whole watts, then held between the floor and the rated maximum: 200 W on a 100 W
    // radio becomes 100, and 0.3 W on a 10 W radio becomes 1. An unset power leaves 0, which
    // suppresses the command, the display and the hold.
    if (APreset.PowerWatts > 0)
        w.ClampedPowerW = ClampLo(std::nearbyint(APreset.PowerWatts), w.RatedMax <= 25 ? 1.0 : 5.0, w.RatedMax);
    w.IsFmPreset = w.ModeClean.startsWith(u"FM");
    w.WantDuplex = ParseDuplexMode(APreset.DuplexShift);
    // Working copies, because ResolveRepeaterSplit may change them. They replace the preset's own
    // values only when the repeater shift is to be made with split; both VFOs then share one mode.
    std::int64_t txFreq = w.TargetFreqB;
    bool split = w.WantSplit;
    w.WantRptOffsetHz = ResolveRepeaterSplit(APreset, w.Fam, w.RigModelStr, txFreq, split, w.UseSplitForRepeater);
    if (w.UseSplitForRepeater) {
        w.TargetFreqB = txFreq;
        w.WantSplit = split;
        w.SubModeClean = w.ModeClean;
    }
    // An explicit tone mode wins; the separate tone squelch flag counts only when the mode is off.
    w.WantToneMode = APreset.ToneMode == rtmOff && APreset.ToneSqlEnabled ? rtmToneSql : APreset.ToneMode;
    // Tones below 60 Hz count as not set. Transmit falls back to 100 Hz and receive to the
    // transmit tone, so 88.5 with no receive tone gives 88.5 for both.
    w.WantTxToneHz = APreset.CtcssToneHz >= 60.0 ? APreset.CtcssToneHz : 100.0;
    w.WantRxToneHz = APreset.RxCtcssToneHz >= 60.0 ? APreset.RxCtcssToneHz : w.WantTxToneHz;
    w.WantDcsCode = CleanDcsCode(APreset.DcsCode);
    w.WantDcsPol = NormalizeDcsPolarity(APreset.DcsPolarity);
    w.WriteRepeater = w.IsFmPreset || APreset.HasActiveRepeaterConfig();

    AS.ActiveVfo = QStringLiteral("VFOA");
    AS.FreqAHz = w.TargetFreqA;
    if (w.TargetFreqB > 0)
        AS.FreqBHz = w.TargetFreqB;
    AS.SplitEnabled = w.WantSplit;
    AS.ModeA = w.ModeClean;
    AS.ModeB = w.SubModeClean;
    AS.DuplexShift = DuplexModeToText(w.WantDuplex);
    AS.RepeaterOffsetHz = w.WantRptOffsetHz;
    AS.ToneMode = w.WantToneMode;
    AS.CtcssToneHz = w.WantTxToneHz;
    AS.RxCtcssToneHz = w.WantRxToneHz;
    AS.ToneSqlEnabled = w.WantToneMode == rtmToneSql;
    AS.DcsCode = w.WantDcsCode;
    AS.DcsPolarity = w.WantDcsPol;
    // From the VFOs as written, before RIT and XIT change.
    AS.RxFreqHz = AS.GetEffectiveRxFreqHz();
    AS.TxFreqHz = AS.GetEffectiveTxFreqHz();
    AS.PassbandHz = w.TargetPb;
    AS.RitEnabled = w.WantRit;
    AS.RitOffsetHz = w.WantRitHz;
    AS.XitEnabled = w.WantXit;
    AS.XitOffsetHz = APreset.XitOffsetHz;
    AS.PreampDb = w.PreCode * 10;
    AS.AttenuatorDb = w.WantAttDb;
    AS.AgcMode = w.WantAgc;
    AS.NoiseBlanker = w.WantNb;
    AS.NoiseReduction = w.WantNr;
    // Only switching off resets the level; with noise reduction on, the level already shown stays.
    if (!w.WantNr)
        AS.NrLevelPct = 0;
    AS.AutoNotch = w.WantAnf;
    AS.TunerOn = w.WantTuner;
    const QString antenna = APreset.AntennaPort.trimmed();
    // A preset without an antenna keeps the port shown, matching the absence of an antenna
    // command.
    if (!antenna.isEmpty())
        AS.AntennaPort = antenna;
    if (w.ClampedPowerW > 0) {
        AS.HasPowerMeter = true;
        AS.HasPowerSetpoint = true;
        AS.RfPowerSetWatts = w.ClampedPowerW;
        // The drive uses the same divisor as the CI-V level in SendPower, so display and command
        // agree: 50 W of 100 W is 50 percent.
        AS.RfPowerDrivePct = ClampLo(w.ClampedPowerW / std::max(5.0, w.RatedMax) * 100.0, 0.0, 100.0);
    }

    // One deadline for all holds, so the preset's values are released together. Power and VFO B's
    // frequency are held only if the preset sets them; otherwise any earlier hold on them stays as
    // it was.
    const std::uint64_t until = ANowTick + HoldMs::MemoryPreset;
    TRigPendingHolds& h = AState.Holds;
    h.DuplexShift = AS.DuplexShift;
    h.RepeaterOffsetHz = AS.RepeaterOffsetHz;
    h.ToneMode = AS.ToneMode;
    h.CtcssToneHz = AS.CtcssToneHz;
    h.RxCtcssToneHz = AS.RxCtcssToneHz;
    h.DcsCode = AS.DcsCode;
    h.DcsPolarity = AS.DcsPolarity;
    h.RepeaterUntilTick = until;
    if (w.ClampedPowerW > 0) {
        h.PowerWatts = w.ClampedPowerW;
        h.PowerUntilTick = until;
    }
    h.ActiveVfo = QStringLiteral("VFOA");
    h.VfoUntilTick = until;
    h.FreqAHz = w.TargetFreqA;
    h.FreqAUntilTick = until;
    if (w.TargetFreqB > 0) {
        h.FreqBHz = w.TargetFreqB;
        h.FreqBUntilTick = until;
    }
    h.ModeA = w.ModeClean;
    h.ModeUntilTick = until;
    h.ModeB = w.SubModeClean;
    h.ModeBUntilTick = until;
    h.PassbandHz = w.TargetPb;
    h.PassbandUntilTick = until;
    h.Split = w.WantSplit;
    h.SplitUntilTick = until;
    // The tracked VFO is corrected only if it was already known; an unknown one stays unknown.
    if (AState.CatVfoKnown)
        AState.CatVfoIsB = false;

    w.CivAddr = AS.IcomCivAddr;
    w.UseExt = AState.ExtendedCatEnabled;
    w.YaesuAgcCode = YaesuAgcCode(w.WantAgc);
    w.YaesuAttCode = YaesuAttenuatorCode(w.RigModelStr, w.WantAttDb);
    AOut = w;
    return true;
}

void RunMemoryPreset(IRigCommandSink* ASink, const TPresetWrite& AW, const TSequencePause& APause)
{
    if (!ASink)
        return;
    // A zero pause, or no pause function at all, counts as permission to go on.
    auto pause = [&](int AMs) { return AMs <= 0 || !APause || APause(AMs); };
    for (const TPresetStep& step : kPresetSteps) {
        if (step.Runs && !step.Runs(AW))
            continue;
        if (!pause(step.PauseBeforeMs))
            return;
        step.Send(ASink, AW);
        // Stopping here leaves the commands already sent in force; nothing is rolled back. A full
        // run waits at most 215 ms: 35 after the VFO, 90 after the band, 65 after the modes and 25
        // before the passband.
        if (!pause(step.PauseAfterMs))
            return;
    }
}

} // namespace Service::RigControl::Operations
