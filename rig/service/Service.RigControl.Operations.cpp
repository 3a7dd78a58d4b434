/*
 * Splits rig operations into two halves. An Apply function changes the snapshot at once, usually
 * sets holds with a deadline tick, and passes out a small write record; the Run function of the
 * same name later turns that record into sink commands without needing the snapshot. The record
 * therefore carries copies of the family, VFO flags and values as they stood at the request. Run
 * functions look at what the sink can write and fall back to text commands or plain frequency
 * writes, and the longer sequences stop as soon as a pause reports false.
 */
#include "Service.RigControl.Operations.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Families.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Service::RigControl::Operations {

using namespace Model::RigControl;
using Model::BandActivity::BandFromFrequencyKHz;
using Model::Numbers::ClampLo;
using OmniRig::TRigParam;

// The parameter's value is its bit number in the mask, so a value of 3 tests 0x8. The sink is
// dereferenced, so callers here check it for null first.
bool Writable(const IRigCommandSink* ASink, TRigParam AParam)
{
    return ASink->WritableMask() & (std::uint32_t(1) << AParam);
}

namespace {

// Both fields are stored results, so this has to run after a change to a frequency, the split
// state or the active VFO.
void RecomputeRxTx(TRigSnapshot& AS)
{
    AS.RxFreqHz = AS.GetEffectiveRxFreqHz();
    AS.TxFreqHz = AS.GetEffectiveTxFreqHz();
}

QString CleanMode(const QString& AMode)
{
    const QString m = AMode.trimmed().toUpper();
    return m.isEmpty() ? QStringLiteral("USB") : m;
}

// Zero or less means that no passband was given; the mode's normal width is used then.
std::int32_t PassbandOrDefault(std::int32_t APassbandHz, const QString& AMode)
{
    return APassbandHz > 0 ? APassbandHz : DefaultPassbandHz(AMode, rfpNormal);
}

bool IsDualReceiverYaesu(TCustomCatFamily AFamily, const QString& AModel)
{
    return AFamily == ccfYaesuNewCat && IsYaesuMainSubModel(AModel);
}

// Radios that need a moment between the mode and the frequency of the VFO the
// receiver is not on.
bool NeedsPauseOnOtherVfo(TCustomCatFamily AFamily, const QString& AModel)
{
    return AFamily == ccfElecraftAscii || IsDualReceiverYaesu(AFamily, AModel);
}

// Sets value and deadline together and replaces an earlier deadline even if that one was later. A
// caller that must not shorten a hold passes the larger of the two.
void Hold(std::int64_t& AValue, std::uint64_t& AUntil, std::int64_t ANew, std::uint64_t ADeadline)
{
    AValue = ANew;
    AUntil = ADeadline;
}

void Hold(QString& AValue, std::uint64_t& AUntil, const QString& ANew, std::uint64_t ADeadline)
{
    AValue = ANew;
    AUntil = ADeadline;
}

// False when the sequence is to stop.
bool Pause(const TPause& APause, int AMs)
{
    // An empty pause function means going on without waiting.
    return !APause || APause(AMs);
}

// One VFO ladder entry: the split pairing, the simplex pairing (only when the
// plain VFO command is missing), the plain VFO command.
struct TVfoLadder
{
    TRigParam Split;
    TRigParam Simplex;
    TRigParam Plain;
    const char* YaesuText;
};
// In the pairings the first letter is the receive VFO and the second the transmit VFO: AB listens
// on A and sends on B.
constexpr TVfoLadder kVfoA{OmniRig::pmVfoAB, OmniRig::pmVfoAA, OmniRig::pmVfoA, "VS0;"};
constexpr TVfoLadder kVfoB{OmniRig::pmVfoBA, OmniRig::pmVfoBB, OmniRig::pmVfoB, "VS1;"};

} // namespace

// ---- VFOs and frequencies ----

void ApplyOfflineVfoState(TRigSnapshot& AS, std::int64_t AFreqAHz, std::int64_t AFreqBHz, const QString& AModeA,
                          const QString& AModeB, std::int32_t APassbandHz, bool ASplitEnabled,
                          const QString& AActiveVfo)
{
    // An empty mode B follows the cleaned mode A, not the USB default: "cw" and "" give CW on
    // both.
    const QString modeA = CleanMode(AModeA);
    QString modeB = AModeB.trimmed().toUpper();
    if (modeB.isEmpty())
        modeB = modeA;
    const QString vfo = AActiveVfo.trimmed();
    // Text other than VFOB selects A. Blank text keeps the present choice, or A when there is none
    // yet.
    if (!vfo.isEmpty())
        AS.ActiveVfo = vfo.compare(u"VFOB", Qt::CaseInsensitive) == 0 ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
    else if (AS.ActiveVfo.isEmpty())
        AS.ActiveVfo = QStringLiteral("VFOA");
    // A frequency of zero or less leaves the stored one in place.
    if (AFreqAHz > 0)
        AS.FreqAHz = RaiseToFloor(AFreqAHz);
    if (AFreqBHz > 0)
        AS.FreqBHz = RaiseToFloor(AFreqBHz);
    AS.ModeA = modeA;
    AS.ModeB = modeB;
    // Reads the active mode, so the active VFO and both modes must be set by now.
    AS.PassbandHz = PassbandOrDefault(APassbandHz, AS.GetActiveMode());
    AS.SplitEnabled = ASplitEnabled;
    RecomputeRxTx(AS);
}

// Selects the VFO in the snapshot in every case, but sets holds only while the engine is active.
// The record takes the split state along, because RunActiveVfo picks its command by it.
TVfoSelectWrite ApplyActiveVfo(TRigSnapshot& AS, TRigBuildState& AState, bool AVfoB, bool AEngineActive,
                               std::uint64_t ANowTick)
{
    const QString text = AVfoB ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
    AS.ActiveVfo = text;
    // B may become the active VFO here and needs a mode to show.
    if (AS.ModeB.isEmpty())
        AS.ModeB = AS.ModeA;
    TVfoSelectWrite w{AVfoB, AS.SplitEnabled, AS.CustomCatFamily, AS.RigModel, AState.ExtendedCatEnabled};
    if (AEngineActive) {
        TRigPendingHolds& h = AState.Holds;
        Hold(h.ActiveVfo, h.VfoUntilTick, text, ANowTick + HoldMs::VfoSelect);
        if (AState.CatVfoKnown)
            AState.CatVfoIsB = AVfoB;
        // The rig reports the newly selected VFO's frequency a little later: keep both.
        const std::uint64_t until = ANowTick + HoldMs::VfoChangeFreq;
        // The larger deadline wins, so a longer hold from an earlier tuning survives: with one
        // ending at tick 5000 and a new one at 4000, 5000 stays.
        if (AS.FreqAHz > 0)
            Hold(h.FreqAHz, h.FreqAUntilTick, AS.FreqAHz, std::max(h.FreqAUntilTick, until));
        if (AS.FreqBHz > 0)
            Hold(h.FreqBHz, h.FreqBUntilTick, AS.FreqBHz, std::max(h.FreqBUntilTick, until));
    }
    RecomputeRxTx(AS);
    return w;
}

bool RunActiveVfo(IRigCommandSink* ASink, const TVfoSelectWrite& AW)
{
    if (!ASink)
        return false;
    const TVfoLadder& l = AW.VfoB ? kVfoB : kVfoA;
    // With split on, the crossed pairing comes first, as it moves the receiver and keeps transmit
    // on the other VFO. If the sink can't write it, the plain command below is tried.
    if (AW.CurSplit && Writable(ASink, l.Split)) {
        ASink->ForceVfo(l.Split);
    } else if (!AW.CurSplit && Writable(ASink, l.Simplex) && !Writable(ASink, l.Plain)) {
        ASink->ForceVfo(l.Simplex);
    } else if (Writable(ASink, l.Plain)) {
        ASink->ForceVfo(l.Plain);
    } else if (AW.Family == ccfYaesuNewCat && IsYaesuNewFilterModel(AW.Model)) {
        // The last resort for Yaesu models that take the VFO as text although the sink offers no
        // VFO command.
        Writers::SendAsciiWrite(ASink, QString::fromLatin1(l.YaesuText));
    } else {
        // Tells the caller that nothing was sent.
        return false;
    }
    return true;
}

// A locked dial refuses the request before anything changes, and AOut is then left untouched.
// Otherwise the frequency is raised to the floor first, so snapshot, hold and write record all
// carry the same value.
bool ApplyVfoFreq(TRigSnapshot& AS, TRigBuildState& AState, bool AVfoB, std::int64_t AFreqHz, std::uint64_t ANowTick,
                  TFreqWrite& AOut)
{
    if (AS.DialLocked)
        return false;
    const std::int64_t hz = RaiseToFloor(AFreqHz);
    TRigPendingHolds& h = AState.Holds;
    const std::uint64_t until = ANowTick + HoldMs::SingleFreq;
    if (AVfoB) {
        Hold(h.FreqBHz, h.FreqBUntilTick, hz, until);
        AS.FreqBHz = hz;
    } else {
        Hold(h.FreqAHz, h.FreqAUntilTick, hz, until);
        AS.FreqAHz = hz;
    }
    RecomputeRxTx(AS);
    AOut = {AVfoB, AS.IsRxOnVfoB(), AS.CustomCatFamily, hz};
    return true;
}

void RunVfoFreq(IRigCommandSink* ASink, const TFreqWrite& AW)
{
    Writers::WriteVfoFrequency(ASink, AW.VfoB, AW.ActiveRxIsB, AW.Family, AW.Hz);
}

bool ApplySwapVfoAB(TRigSnapshot& AS, TRigBuildState& AState, std::uint64_t ANowTick, TSwapWrite& AOut)
{
    if (AS.DialLocked)
        return false;
    // Cleared first, so both frequencies stay 0 when B's is unknown. The snapshot isn't swapped
    // then, and RunSwapVfoAB can only use the radio's own swap command.
    AOut = {};
    if (AS.FreqBHz > 0) {
        std::swap(AS.FreqAHz, AS.FreqBHz);
        // Filled before the swap, or A would end up with an empty mode.
        if (AS.ModeB.isEmpty())
            AS.ModeB = AS.ModeA;
        std::swap(AS.ModeA, AS.ModeB);
        RecomputeRxTx(AS);
        AOut.NewFreqA = AS.FreqAHz;
        AOut.NewFreqB = AS.FreqBHz;
        TRigPendingHolds& h = AState.Holds;
        const std::uint64_t until = ANowTick + HoldMs::VfoSelect;
        Hold(h.FreqAHz, h.FreqAUntilTick, AS.FreqAHz, until);
        Hold(h.FreqBHz, h.FreqBUntilTick, AS.FreqBHz, until);
        Hold(h.ModeA, h.ModeUntilTick, AS.ModeA, until);
        Hold(h.ModeB, h.ModeBUntilTick, AS.ModeB, until);
    }
    AOut.Family = AS.CustomCatFamily;
    AOut.ActiveRxIsB = AS.IsRxOnVfoB();
    return true;
}

void RunSwapVfoAB(IRigCommandSink* ASink, const TSwapWrite& AW)
{
    if (!ASink)
        return;
    if (Writable(ASink, OmniRig::pmVfoSwap)) {
        // The radio exchanges its VFOs itself. Without this command the swapped values are written
        // one by one: A on 14025000 and B on 14200000 become a write of 14200000 to A and 14025000
        // to B.
        ASink->ForceVfo(OmniRig::pmVfoSwap);
    } else if (AW.NewFreqA > 0 && AW.NewFreqB > 0) {
        Writers::WriteVfoFrequency(ASink, false, AW.ActiveRxIsB, AW.Family, AW.NewFreqA);
        Writers::WriteVfoFrequency(ASink, true, AW.ActiveRxIsB, AW.Family, AW.NewFreqB);
    }
}

// Copies from the active VFO to the other one, so with B active and its frequency known the copy
// runs from B to A. Only the receiving side changes and is held.
TCopyWrite ApplyCopyVfoAtoB(TRigSnapshot& AS, TRigBuildState& AState, std::uint64_t ANowTick)
{
    const std::uint64_t until = ANowTick + HoldMs::VfoCopyOrSplit;
    TCopyWrite w;
    w.ActiveIsB = AS.IsVfoBActive();
    w.ActiveRxIsB = AS.IsRxOnVfoB();
    w.Family = AS.CustomCatFamily;
    TRigPendingHolds& h = AState.Holds;
    if (w.ActiveIsB && AS.FreqBHz > 0) {
        w.CopyHz = AS.FreqBHz;
        AS.FreqAHz = w.CopyHz;
        // An empty mode B isn't copied; A keeps the mode it has.
        if (!AS.ModeB.isEmpty())
            AS.ModeA = AS.ModeB;
        Hold(h.FreqAHz, h.FreqAUntilTick, w.CopyHz, until);
        Hold(h.ModeA, h.ModeUntilTick, AS.ModeA, until);
    } else {
        w.CopyHz = AS.FreqAHz;
        AS.FreqBHz = w.CopyHz;
        AS.ModeB = AS.ModeA;
        Hold(h.FreqBHz, h.FreqBUntilTick, w.CopyHz, until);
        Hold(h.ModeB, h.ModeBUntilTick, AS.ModeB, until);
    }
    RecomputeRxTx(AS);
    return w;
}

void RunCopyVfoAtoB(IRigCommandSink* ASink, const TCopyWrite& AW)
{
    if (!ASink)
        return;
    bool targetB = true;
    if (AW.ActiveIsB) {
        // With B active, the equalize command is used only on a sink that works on the selected
        // VFO. Elsewhere B's frequency is written into A instead.
        if (ASink->UsesCivSelectedVfoFrequency() && Writable(ASink, OmniRig::pmVfoEqual)) {
            ASink->ForceVfo(OmniRig::pmVfoEqual);
            return;
        }
        targetB = false;
    } else if (Writable(ASink, OmniRig::pmVfoEqual)) {
        ASink->ForceVfo(OmniRig::pmVfoEqual);
        return;
    }
    if (AW.CopyHz > 0)
        Writers::WriteVfoFrequency(ASink, targetB, AW.ActiveRxIsB, AW.Family, AW.CopyHz);
}

// The new split state is stored before the record is built, so the receive side in the record
// already reflects it.
TSplitWrite ApplySplit(TRigSnapshot& AS, TRigBuildState& AState, bool AEnabled, std::uint64_t ANowTick)
{
    AS.SplitEnabled = AEnabled;
    RecomputeRxTx(AS);
    AState.Holds.Split = AEnabled;
    AState.Holds.SplitUntilTick = ANowTick + HoldMs::VfoCopyOrSplit;
    return {AEnabled, AS.FreqAHz, AS.FreqBHz, AS.IsRxOnVfoB()};
}

void RunSplit(IRigCommandSink* ASink, const TSplitWrite& AW)
{
    if (!ASink)
        return;
    // Both commands have to be writable before either is used, so a split switched on this way can
    // be switched off the same way.
    if (Writable(ASink, OmniRig::pmSplitOn) && Writable(ASink, OmniRig::pmSplitOff)) {
        ASink->SetSplit(AW.Enabled ? OmniRig::pmSplitOn : OmniRig::pmSplitOff);
    } else if (AW.ActiveRxIsB && AW.Enabled && Writable(ASink, OmniRig::pmVfoBA)) {
        ASink->ForceVfo(OmniRig::pmVfoBA);
    } else if (AW.ActiveRxIsB && !AW.Enabled && Writable(ASink, OmniRig::pmVfoBB)) {
        ASink->ForceVfo(OmniRig::pmVfoBB);
    } else if (AW.ActiveRxIsB) {
        // The receive frequency goes first, then the transmit one. Listening on B at 14030000 with
        // A at 14025000 gives SetSplitMode(14030000, 14025000).
        if (AW.Enabled)
            ASink->SetSplitMode(AW.FreqB, AW.FreqA);
        else
            ASink->SetSimplexMode(AW.FreqB);
    } else if (AW.Enabled) {
        ASink->SetSplitMode(AW.FreqA, AW.FreqB);
    } else {
        ASink->SetSimplexMode(AW.FreqA);
    }
}

// ---- band tuning, mode and filter ----

bool IsDirectWrite(const IRigCommandSink* ASink, bool ATargetVfoB, bool AActiveRxIsB, TCustomCatFamily AFamily,
                   const QString& AModel)
{
    // True when the target is the VFO being received. A needs nothing more for that, B also needs
    // a way to select the VFO. Band switching and passband writes depend on this result.
    return (!ATargetVfoB && !AActiveRxIsB) ||
           (ATargetVfoB && AActiveRxIsB && Writers::SupportsVfoSelect(ASink, AFamily, AModel));
}

bool ApplyBandTune(TRigSnapshot& AS, TRigBuildState& AState, const QString& ABand, std::int64_t AFreqHz,
                   const QString& AMode, std::int32_t APassbandHz, bool AForceBandSelect, bool ATargetVfoB,
                   std::uint64_t ANowTick, TBandTuneWrite& AOut)
{
    if (AFreqHz <= 0 || AS.DialLocked)
        return false;
    TBandTuneWrite w;
    w.Hz = RaiseToFloor(AFreqHz);
    w.Mode = CleanMode(AMode);
    w.PassbandHz = PassbandOrDefault(APassbandHz, w.Mode);
    w.Band = ABand.trimmed();
    // The band lookup takes kHz: 14025000 Hz goes in as 14025.0.
    if (w.Band.isEmpty())
        w.Band = BandFromFrequencyKHz(double(w.Hz) / 1000.0);
    w.TargetVfoB = ATargetVfoB;

    // Has to be read before the target is overwritten below. If B has no frequency yet, A's stands
    // in for it.
    const std::int64_t current = (ATargetVfoB && AS.FreqBHz > 0) ? AS.FreqBHz : AS.FreqAHz;
    const QString currentBand = BandFromFrequencyKHz(double(current) / 1000.0);
    // Going from 7030000 to 14025000 changes the band and asks for a switch, while a move within
    // one band does not. An empty band or GEN never asks for one by itself; AForceBandSelect does
    // in any case.
    w.NeedBandSwitch = AForceBandSelect || (!w.Band.isEmpty() && w.Band.compare(u"GEN", Qt::CaseInsensitive) != 0 &&
                                            w.Band.compare(currentBand, Qt::CaseInsensitive) != 0);
    w.ActiveRxIsB = AS.IsRxOnVfoB();

    TRigPendingHolds& h = AState.Holds;
    const std::uint64_t until = ANowTick + HoldMs::BandTune;
    if (ATargetVfoB) {
        AS.FreqBHz = w.Hz;
        AS.ModeB = w.Mode;
        Hold(h.FreqBHz, h.FreqBUntilTick, w.Hz, until);
        Hold(h.ModeB, h.ModeBUntilTick, w.Mode, until);
        // The snapshot has one passband for both VFOs, so tuning B changes it only while the
        // receiver is on B.
        if (w.ActiveRxIsB) {
            AS.PassbandHz = w.PassbandHz;
            h.PassbandHz = w.PassbandHz;
            h.PassbandUntilTick = until;
        }
    } else {
        AS.FreqAHz = w.Hz;
        AS.ModeA = w.Mode;
        AS.PassbandHz = w.PassbandHz;
        Hold(h.FreqAHz, h.FreqAUntilTick, w.Hz, until);
        Hold(h.ModeA, h.ModeUntilTick, w.Mode, until);
        h.PassbandHz = w.PassbandHz;
        h.PassbandUntilTick = until;
    }
    RecomputeRxTx(AS);
    w.Family = AS.CustomCatFamily;
    w.Model = AS.RigModel;
    w.CivAddr = AS.IcomCivAddr;
    w.UseExt = AState.ExtendedCatEnabled;
    // Filled only on success; a refused tuning leaves the caller's record as it was.
    AOut = w;
    return true;
}

void RunBandTune(IRigCommandSink* ASink, const TBandTuneWrite& AW, const TPause& APause)
{
    if (!ASink)
        return;
    auto writeFreq = [&] { Writers::WriteVfoFrequency(ASink, AW.TargetVfoB, AW.ActiveRxIsB, AW.Family, AW.Hz); };
    auto writeMode = [&] {
        Writers::WriteVfoMode(ASink, AW.TargetVfoB, AW.ActiveRxIsB, AW.Family, AW.Model, AW.Mode, AW.PassbandHz);
    };
    // A VFO that can't be written directly gets mode and frequency only, with no band select and
    // no passband.
    if (!IsDirectWrite(ASink, AW.TargetVfoB, AW.ActiveRxIsB, AW.Family, AW.Model)) {
        writeMode();
        if (NeedsPauseOnOtherVfo(AW.Family, AW.Model) && !Pause(APause, 50))
            return;
        writeFreq();
        return;
    }
    if (AW.NeedBandSwitch) {
        // The band select recalls the band's last state on the radio; mode and
        // frequency follow once it has switched.
        const QString select = BuildBandSelectCommand(AW.Family, AW.Model, AW.Band);
        if (!select.isEmpty()) {
            Writers::SendAsciiWrite(ASink, select);
            if (!Pause(APause, 90))
                return;
        } else {
            // Without a band select command, the frequency itself moves the radio to the band. It
            // is written again after the mode, so the requested value is the last one set.
            writeFreq();
            if (!Pause(APause, 80))
                return;
        }
    }
    // With a band select the full order is select, 90 ms, mode, 65 ms, frequency, 25 ms, passband.
    // A pause that returns false leaves the remaining steps unsent.
    writeMode();
    if (!Pause(APause, 65))
        return;
    writeFreq();
    if (AW.UseExt && AW.PassbandHz > 0) {
        if (!Pause(APause, 25))
            return;
        Writers::WritePassband(ASink, AW.Family, AW.CivAddr, AW.Model, AW.Mode, AW.PassbandHz);
    }
}

// Works on the active VFO. The frequency doesn't change, but it is recorded and, on a mode change,
// held, because RunModeAndFilter writes it again after the new mode.
TModeFilterWrite ApplyModeAndFilter(TRigSnapshot& AS, TRigBuildState& AState, const QString& AMode,
                                    std::int32_t APassbandHz, std::uint64_t ANowTick)
{
    TModeFilterWrite w;
    w.Mode = CleanMode(AMode);
    w.PassbandHz = PassbandOrDefault(APassbandHz, w.Mode);
    const std::uint64_t until = ANowTick + HoldMs::ModeFilter;
    w.TargetVfoB = AS.IsVfoBActive();
    w.ActiveRxIsB = AS.IsRxOnVfoB();
    TRigPendingHolds& h = AState.Holds;
    if (w.TargetVfoB) {
        // Compared before the new mode is stored below; afterwards the two would always be equal.
        w.ModeChanged = AS.GetActiveMode().compare(w.Mode, Qt::CaseInsensitive) != 0;
        w.CurFreqHz = AS.GetActiveFreqHz();
        AS.ModeB = w.Mode;
        Hold(h.ModeB, h.ModeBUntilTick, w.Mode, until);
        if (w.ActiveRxIsB) {
            AS.PassbandHz = w.PassbandHz;
            h.PassbandHz = w.PassbandHz;
            h.PassbandUntilTick = until;
        }
        if (w.ModeChanged && w.CurFreqHz > 0)
            Hold(h.FreqBHz, h.FreqBUntilTick, w.CurFreqHz, until);
    } else {
        w.ModeChanged = AS.ModeA.compare(w.Mode, Qt::CaseInsensitive) != 0;
        w.CurFreqHz = AS.FreqAHz;
        AS.ModeA = w.Mode;
        AS.PassbandHz = w.PassbandHz;
        Hold(h.ModeA, h.ModeUntilTick, w.Mode, until);
        h.PassbandHz = w.PassbandHz;
        h.PassbandUntilTick = until;
        if (w.ModeChanged && w.CurFreqHz > 0)
            Hold(h.FreqAHz, h.FreqAUntilTick, w.CurFreqHz, until);
    }
    w.Family = AS.CustomCatFamily;
    w.Model = AS.RigModel;
    w.CivAddr = AS.IcomCivAddr;
    w.UseExt = AState.ExtendedCatEnabled;
    return w;
}

void RunModeAndFilter(IRigCommandSink* ASink, const TModeFilterWrite& AW, const TPause& APause)
{
    if (!ASink)
        return;
    const bool direct = IsDirectWrite(ASink, AW.TargetVfoB, AW.ActiveRxIsB, AW.Family, AW.Model);
    Writers::WriteVfoMode(ASink, AW.TargetVfoB, AW.ActiveRxIsB, AW.Family, AW.Model, AW.Mode, AW.PassbandHz);
    // A repeated mode skips the frequency write. On a VFO that isn't written directly, only the
    // radios that need the pause get it.
    if (AW.ModeChanged && AW.CurFreqHz > 0 && (direct || NeedsPauseOnOtherVfo(AW.Family, AW.Model))) {
        if (!Pause(APause, 60))
            return;
        Writers::WriteVfoFrequency(ASink, AW.TargetVfoB, AW.ActiveRxIsB, AW.Family, AW.CurFreqHz);
    }
    // A passband goes out only when the target is the VFO being received.
    if (AW.UseExt && AW.PassbandHz > 0 && direct) {
        if (!Pause(APause, 20))
            return;
        Writers::WritePassband(ASink, AW.Family, AW.CivAddr, AW.Model, AW.Mode, AW.PassbandHz);
    }
}

// ---- RIT, RF power and transmit ----

TRitWrite ApplyRit(TRigSnapshot& AS, const TRigBuildState& AState, std::int32_t AOffsetHz, bool AEnabled)
{
    // The clamped offset goes into both the snapshot and the record, so the two agree. No hold is
    // set here.
    const std::int32_t hz = ClampLo(AOffsetHz, -kMaxRitOffsetHz, kMaxRitOffsetHz);
    AS.RitEnabled = AEnabled;
    AS.RitOffsetHz = hz;
    return {AEnabled, hz, AS.CustomCatFamily, AS.IcomCivAddr, AState.ExtendedCatEnabled};
}

void RunRit(IRigCommandSink* ASink, const TRitWrite& AW)
{
    if (!ASink)
        return;
    // Switching RIT and setting its offset are separate steps; the offset below is sent even when
    // RIT is being turned off.
    if (AW.Enabled && Writable(ASink, OmniRig::pmRitOn))
        ASink->SetRit(OmniRig::pmRitOn);
    else if (!AW.Enabled && Writable(ASink, OmniRig::pmRitOff))
        ASink->SetRit(OmniRig::pmRitOff);

    const int abs = std::abs(AW.OffsetHz);
    const bool ascii = AW.Family == ccfYaesuNewCat || AW.Family == ccfKenwoodAscii || AW.Family == ccfElecraftAscii;
    if (AW.UseExt && ascii) {
        // Clears the offset first, so the RU or RD amount counts from zero: -250 sends "RC;" and
        // then "RD0250;", while 0 sends "RC;" alone.
        Writers::SendAsciiWrite(ASink, QStringLiteral("RC;"));
        if (AW.OffsetHz != 0)
            Writers::SendAsciiWrite(ASink, QString::fromLatin1(AW.OffsetHz > 0 ? "RU" : "RD") +
                                               Writers::PadDigits(abs, 4) + u';');
    } else if (AW.UseExt && AW.Family == ccfIcomCiV) {
        Writers::SendCivCommand(ASink, AW.CivAddr, CivRitOffsetBody(AW.OffsetHz));
    } else if (AW.OffsetHz == 0 && Writable(ASink, OmniRig::pmRit0)) {
        ASink->ClearRit();
    } else if (Writable(ASink, OmniRig::pmRitOffset)) {
        ASink->SetRitOffset(AW.OffsetHz);
    }
}

// Packs the offset as four decimal digits, two to a byte with the lower pair first, followed by a
// sign byte: -1234 gives 21 00 34 12 01. Digits above the thousands drop out.
QByteArray CivRitOffsetBody(std::int32_t AOffsetHz)
{
    const int abs = std::abs(AOffsetHz);
    QByteArray body;
    body.append(char(0x21));
    body.append(char(0x00));
    body.append(char(((abs / 10) % 10) * 16 + abs % 10));
    body.append(char(((abs / 1000) % 10) * 16 + (abs / 100) % 10));
    body.append(char(AOffsetHz < 0 ? 0x01 : 0x00));
    return body;
}

bool ApplyRfPower(TRigSnapshot& AS, TRigBuildState& AState, double AWatts, std::uint64_t ANowTick, TPowerWrite& AOut)
{
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(AWatts > 0))
        return false;
    const double rated = MaxPowerWattsForModel(AS.RigModel, AS.MaxPowerWatts);
    AS.MaxPowerWatts = rated;
    // Radios rated up to 25 W may go down to 1 W, others to 5 W. At a rating of 100 W, a request
    // for 3.2 W is rounded to 3 and then raised to 5.
    const double floor = rated <= 25 ? 1 : 5;
    double w = std::nearbyint(AWatts);
    if (w < floor)
        w = floor;
    else if (w > rated)
        w = rated;
    AS.HasPowerMeter = true;
    AS.HasPowerSetpoint = true;
    AS.RfPowerSetWatts = w;
    // 50 W of 100 W gives 50 percent. The divisor is at least 5, which rules out a division by
    // zero.
    AS.RfPowerDrivePct = ClampLo(w / std::max(5.0, rated) * 100.0, 0.0, 100.0);
    AState.Holds.PowerWatts = w;
    AState.Holds.PowerUntilTick = ANowTick + HoldMs::PowerSet;
    AOut = {w, rated, AS.CustomCatFamily, AS.IcomCivAddr};
    return true;
}

void RunRfPower(IRigCommandSink* ASink, const TPowerWrite& AW)
{
    if (!ASink)
        return;
    switch (AW.Family) {
    case ccfYaesuNewCat:
    case ccfKenwoodAscii:
    case ccfElecraftAscii: {
        // The command has three digits, hence the upper limit of 999.
        const std::int64_t w = ClampLo<std::int64_t>(Model::Numbers::RoundHalfEven(AW.Watts), 1, 999);
        Writers::SendAsciiWrite(ASink, QStringLiteral("PC") + Writers::PadDigits(w, 3) + u';');
        break;
    }
    case ccfIcomCiV: {
        // Uses the same divisor as the drive percentage in ApplyRfPower, so the level sent matches
        // the one shown.
        Writers::SendCivLevel(ASink, AW.CivAddr, 0x14, 0x0A, AW.Watts / std::max(5.0, AW.RatedMax));
        break;
    }
    default:
        break;
    }
}

// Also records the state as known on the CAT side. Going back to receive resets the transmit
// meters, with SWR at 1.0, its lowest possible value, rather than 0.
void ApplyPtt(TRigSnapshot& AS, TRigBuildState& AState, bool ATransmit)
{
    AS.IsTransmitting = ATransmit;
    AState.CatTxKnown = true;
    AState.CatTxState = ATransmit;
    if (!ATransmit) {
        AS.RfPowerWatts = 0;
        AS.SwrRatio = 1.0;
        AS.AlcPct = 0;
        AS.CompDb = 0;
        AS.IdAmps = 0;
    }
}

void RunPtt(IRigCommandSink* ASink, bool ATransmit)
{
    if (ASink)
        ASink->SetTx(ATransmit ? OmniRig::pmTx : OmniRig::pmRx);
}

// Keys the transmitter by text command instead of the sink's SetTx that RunPtt uses.
void RunKenwoodDataAudioPtt(IRigCommandSink* ASink, bool ATransmit)
{
    Writers::SendAsciiWrite(ASink, ATransmit ? QStringLiteral("TX1;") : QStringLiteral("RX;"));
}

} // namespace Service::RigControl::Operations
