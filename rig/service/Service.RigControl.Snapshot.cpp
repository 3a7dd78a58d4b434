/*
 * Builds the rig snapshot shown to the user from engine readings, CAT answers and pending holds,
 * the values just asked for that the radio may not report yet. BuildSnapshot handles an engine
 * reading, MergeCustomReply a CAT answer; both work on the same snapshot and TRigBuildState. A
 * running hold overrides a differing report, and most holds end early once the report agrees. CAT
 * answers about transmit state and VFO are stored in the state, where later BuildSnapshot calls
 * find them. BeginConnection has to run for a new connection, or readings of the previous one
 * would count as its own.
 */
#include "Service.RigControl.Snapshot.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Families.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace Service::RigControl {

using namespace Model::RigControl;
using Model::Numbers::ClampLo;
using OmniRig::TRigParam;

namespace {

constexpr std::int64_t kFreqToleranceHz = 15;
// Used by MergeCustomReply: a reported passband this close to the held one confirms it.
constexpr std::int32_t kPassbandToleranceHz = 80;
// Compared with a little slack, so that a report 1.2 W away (not exact in binary) counts.
constexpr double kPowerToleranceWatts = 1.2 + 1e-9;

// A range test, so it is right only while the mode parameters stay next to each other in the enum,
// from pmCW_U to pmFM.
bool IsModeParam(TRigParam AParam)
{
    return AParam >= OmniRig::pmCW_U && AParam <= OmniRig::pmFM;
}

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// The word "NONE" in any letter case stands for no rig type, just like an empty text.
bool IsBlankOrNone(const QString& AText)
{
    const QString t = AText.trimmed();
    return t.isEmpty() || SameText(t, QStringLiteral("NONE"));
}

// Shows the held power until the setpoint agrees. With 50 W held, a report of 49 W is 1 W off and
// ends the hold, leaving 49 W shown; a report of 45 W is replaced by 50 W.
void ApplyPowerHold(TRigSnapshot& AS, TRigPendingHolds& AH, std::uint64_t ANow)
{
    if (!HoldRuns(AH.PowerUntilTick, ANow) || !(AH.PowerWatts > 0))
        return;
    if (AS.HasPowerSetpoint && std::fabs(AS.RfPowerSetWatts - AH.PowerWatts) <= kPowerToleranceWatts) {
        AH.PowerUntilTick = 0;
        return;
    }
    AS.HasPowerSetpoint = true;
    AS.RfPowerSetWatts = AH.PowerWatts;
    // The floor of 5 W keeps the division valid when the maximum is zero. 50 W held on a 100 W rig
    // gives 50 %.
    AS.RfPowerDrivePct = ClampLo(AH.PowerWatts / std::max(5.0, AS.MaxPowerWatts) * 100.0, 0.0, 100.0);
}

// Rest values of the transmit-only readings: SWR rests at 1.0, its lowest possible ratio, not at
// 0. The peak fields are not touched here.
void ClearTransmitMeters(TRigSnapshot& AS)
{
    AS.RfPowerWatts = 0;
    AS.SwrRatio = 1.0;
    AS.AlcPct = 0;
    AS.CompDb = 0;
    AS.IdAmps = 0;
}

// Frequency of one VFO with its hold: the pending value wins while it is more
// than 15 Hz from the report, or while that VFO's mode is still held.
void ApplyFreqHold(std::int64_t& AFreq, std::int64_t APending, std::uint64_t& AUntil, bool AModeHeld,
                   std::uint64_t ANow)
{
    // Example: with 14074000 pending, a report of 14074010 is 10 Hz off, so it is accepted and the
    // hold ends; 14074020 is replaced by the pending value. A pending value of zero or less holds
    // nothing.
    if (!HoldRuns(AUntil, ANow) || APending <= 0)
        return;
    if (std::llabs(AFreq - APending) > kFreqToleranceHz || AModeHeld)
        AFreq = APending;
    else
        AUntil = 0;
}

// The active VFO: a running hold wins until the radio reports it; otherwise
// what the radio (or its CAT answers) reports.
void ApplyActiveVfo(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANow)
{
    TRigPendingHolds& h = AState.Holds;
    // Stays empty when the radio gives no VFO, so that the code below can tell "not reported" from
    // "VFO A".
    QString reported;
    if (HasVfoBSelection(AR.ReadableMask)) {
        // The first letter of a pair is the receiving VFO, so pmVfoBA means that B is active.
        if (AR.Vfo == OmniRig::pmVfoBA || AR.Vfo == OmniRig::pmVfoBB || AR.Vfo == OmniRig::pmVfoB)
            reported = QStringLiteral("VFOB");
        else if (AR.Vfo == OmniRig::pmVfoAA || AR.Vfo == OmniRig::pmVfoAB || AR.Vfo == OmniRig::pmVfoA)
            reported = QStringLiteral("VFOA");
    } else if (AState.CatVfoKnown) {
        // The CAT answer stored by MergeCustomReply is used only when the engine cannot read the
        // VFO selection itself.
        reported = AState.CatVfoIsB ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
    }
    if (HoldRuns(h.VfoUntilTick, ANow) && !h.ActiveVfo.trimmed().isEmpty()) {
        // The confirmed hold ends here, yet the held name is still assigned below; the two differ
        // at most in letter case.
        if (!reported.isEmpty() && SameText(reported, h.ActiveVfo))
            h.VfoUntilTick = 0;
        AS.ActiveVfo = h.ActiveVfo;
    } else if (!reported.isEmpty()) {
        AS.ActiveVfo = reported;
    } else if (AS.ActiveVfo.trimmed().isEmpty()) {
        // VFO A is only the starting value: without a report or a hold, a VFO already shown stays.
        AS.ActiveVfo = QStringLiteral("VFOA");
    }
}

// The frequencies of both VFOs, each with its hold.
void ApplyFrequencies(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANow)
{
    TRigPendingHolds& h = AState.Holds;
    std::int64_t a = AR.FreqA;
    std::int64_t b = AR.FreqB;
    // Needs the active VFO, so ApplyActiveVfo must have run before.
    const bool rxOnB = AS.IsRxOnVfoB();
    // For such rigs the first reading belongs to the selected VFO, not to A. When B is active the
    // pair is swapped, so that FreqA lands in FreqBHz.
    if (AR.CivSelectedVfo && rxOnB)
        std::swap(a, b);
    // VfoStateRead waits for this flag. It stays set for the whole connection, until
    // BeginConnection clears it.
    if (a > 0 || b > 0 || AR.Freq > 0)
        AState.FreqReported = true;
    // Zero means not reported and leaves the last value standing. A rig with only one general
    // frequency has it credited to the receiving VFO.
    if (a > 0)
        AS.FreqAHz = a;
    else if (AR.Freq > 0 && !rxOnB)
        AS.FreqAHz = AR.Freq;
    // The mode hold passed in belongs to the same VFO: ModeUntilTick for A here, ModeBUntilTick
    // for B below.
    ApplyFreqHold(AS.FreqAHz, h.FreqAHz, h.FreqAUntilTick, HoldRuns(h.ModeUntilTick, ANow), ANow);
    if (b > 0)
        AS.FreqBHz = b;
    else if (AR.Freq > 0 && rxOnB)
        AS.FreqBHz = AR.Freq;
    ApplyFreqHold(AS.FreqBHz, h.FreqBHz, h.FreqBUntilTick, HoldRuns(h.ModeBUntilTick, ANow), ANow);
}

// Split, from the split state or a VFO pair, with its hold.
void ApplySplit(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANow)
{
    TRigPendingHolds& h = AState.Holds;
    const bool vfoPair = AR.Vfo == OmniRig::pmVfoAA || AR.Vfo == OmniRig::pmVfoAB || AR.Vfo == OmniRig::pmVfoBA ||
                         AR.Vfo == OmniRig::pmVfoBB;
    // Without a split state or a VFO pair the last split value is kept. Unequal letters in the
    // pair mean that transmit is on the other VFO, so AB and BA count as split while AA and BB do
    // not.
    if (AR.Split == OmniRig::pmSplitOn || AR.Split == OmniRig::pmSplitOff || vfoPair)
        AS.SplitEnabled = AR.Split == OmniRig::pmSplitOn || AR.Vfo == OmniRig::pmVfoAB || AR.Vfo == OmniRig::pmVfoBA;
    if (HoldRuns(h.SplitUntilTick, ANow)) {
        if (AS.SplitEnabled == h.Split)
            h.SplitUntilTick = 0;
        else
            AS.SplitEnabled = h.Split;
    }
}

// The mode of the VFO the engine's mode belongs to, with its hold; a changed
// mode resets the passband.
void ApplyMode(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANow)
{
    TRigPendingHolds& h = AState.Holds;
    if (IsModeParam(AR.Mode)) {
        QString text = ModeParamsToRigMode(ParamBit(AR.Mode));
        // On Yaesu main/sub models the engine's mode is stored for A even while B receives.
        const bool toB = AS.IsRxOnVfoB() && !(AS.CustomCatFamily == ccfYaesuNewCat && IsYaesuMainSubModel(AS.RigModel));
        // These references pick the mode, its hold and its origin flag for one VFO together, so
        // the code below cannot mix A with B.
        QString& m = toB ? AS.ModeB : AS.ModeA;
        const QString& p = toB ? h.ModeB : h.ModeA;
        std::uint64_t& until = toB ? h.ModeBUntilTick : h.ModeUntilTick;
        bool& fromLink = toB ? AState.ModeBFromLink : AState.ModeAFromLink;
        const int engineMode = int(AR.Mode);
        if (HoldRuns(until, ANow) && !p.trimmed().isEmpty()) {
            // The hold is confirmed by the same name or by a name that maps to the reported
            // parameter. The held name is shown either way, so a finer name is not lost at the
            // moment of confirmation.
            if (SameText(text, p) || RigModeToModeParam(p, AR.ReadableMask) == engineMode)
                until = 0;
            text = p;
        } else if (fromLink && !m.trimmed().isEmpty() && RigModeToModeParam(m, AR.ReadableMask) == engineMode) {
            // A finer name ("RTTY", "FT8") survives while the rig stays in the matching
            // mode; one left from the offline state does not, the radio's mode is shown.
            text = m;
        }
        // Set only after the test above, so that the first mode of a connection comes from the
        // radio and not from a name left over from before.
        fromLink = true;
        // Filter data belongs to the old mode and is dropped with it. A mode that was blank until
        // now is simply filled in, without touching the passband.
        if (!m.trimmed().isEmpty() && !SameText(m, text)) {
            m = text;
            AS.HasPassbandCat = false;
            AS.NarrowFilterOn = false;
            AS.KenwoodShIdx = -1;
            AS.KenwoodSlIdx = -1;
            // A passband asked for together with the mode change must survive it, so its running
            // hold goes before the default.
            AS.PassbandHz = (HoldRuns(h.PassbandUntilTick, ANow) && h.PassbandHz > 0) ? h.PassbandHz
                                                                                      : DefaultPassbandHz(m, rfpNormal);
        } else {
            m = text;
        }
    }
    // A rig that has reported no mode for B yet shows the mode of A there.
    if (AS.ModeB.trimmed().isEmpty())
        AS.ModeB = AS.ModeA;
}

// The transmit state: a CAT answer wins over the engine's report.
void ApplyTransmitState(TRigSnapshot& AS, const TRigBuildState& AState, const TRigEngineReading& AR)
{
    // Once a CAT answer has given the state, the engine's report is ignored until
    // ResetPendingHolds clears the flag. With neither known, the last state is kept.
    if (AState.CatTxKnown)
        AS.IsTransmitting = AState.CatTxState;
    else if (AR.Tx == OmniRig::pmTx || AR.Tx == OmniRig::pmRx)
        AS.IsTransmitting = AR.Tx == OmniRig::pmTx;
}

// RIT and XIT (one offset for both).
void ApplyRitAndXit(TRigSnapshot& AS, const TRigEngineReading& AR)
{
    const bool offsetReadable = AR.ReadableMask & ParamBit(OmniRig::pmRitOffset);
    if (AR.Rit == OmniRig::pmRitOn || AR.Rit == OmniRig::pmRitOff)
        AS.RitEnabled = AR.Rit == OmniRig::pmRitOn;
    if (offsetReadable)
        AS.RitOffsetHz = AR.RitOffset;
    if (AR.Xit == OmniRig::pmXitOn || AR.Xit == OmniRig::pmXitOff)
        AS.XitEnabled = AR.Xit == OmniRig::pmXitOn;
    // The engine reads one offset only: at 120 Hz with XIT on, both RIT and XIT show 120, and with
    // XIT off the XIT offset goes to 0.
    if (AS.XitEnabled) {
        if (offsetReadable)
            AS.XitOffsetHz = AR.RitOffset;
    } else {
        AS.XitOffsetHz = 0;
    }
}

// The receive and transmit frequencies those give, and the CW pitch.
void ApplyEffectiveFrequencies(TRigSnapshot& AS, const TRigEngineReading& AR)
{
    // Must follow the VFO, split, frequency and offset steps, because both values are worked out
    // from the snapshot as it stands now.
    AS.RxFreqHz = AS.GetEffectiveRxFreqHz();
    AS.TxFreqHz = AS.GetEffectiveTxFreqHz();
    // A pitch of zero or less is no reading and leaves the last one in place.
    if (AR.PitchReadable && AR.Pitch > 0) {
        AS.CwPitchHz = AR.Pitch;
        AS.HasCwParams = true;
    }
}

// The radio's state in the snapshot, in this order: a later part reads what an
// earlier one decided (the mode goes to the VFO chosen first).
void ApplyRadioState(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANow)
{
    ApplyActiveVfo(AS, AState, AR, ANow);
    // Runs before ApplyMode, so a mode hold that is confirmed in this same pass still holds the
    // frequency until the next one.
    ApplyFrequencies(AS, AState, AR, ANow);
    ApplySplit(AS, AState, AR, ANow);
    ApplyMode(AS, AState, AR, ANow);
    ApplyTransmitState(AS, AState, AR);
    ApplyRitAndXit(AS, AR);
    ApplyEffectiveFrequencies(AS, AR);
}

// The radio has answered, but not yet with the frequency and the mode that the
// definition reads (an answer to an initialisation command brings the link up).
// A mode read the radio left unanswered (firmware without one of its commands)
// holds nothing up: the radio is there, and answers the rest.
bool VfoStateRead(const TRigBuildState& AState, const TRigEngineReading& AR)
{
    constexpr std::uint32_t kFreqParams =
        OmniRig::TRigParamSet{OmniRig::pmFreq, OmniRig::pmFreqA, OmniRig::pmFreqB}.ToInt();
    constexpr std::uint32_t kModeParams =
        OmniRig::TRigParamSet{OmniRig::pmCW_U,  OmniRig::pmCW_L,  OmniRig::pmSSB_U, OmniRig::pmSSB_L,
                              OmniRig::pmDIG_U, OmniRig::pmDIG_L, OmniRig::pmAM,    OmniRig::pmFM}
            .ToInt();
    // A definition that can read no frequency at all has nothing to wait for, and the same goes
    // for the mode below.
    const bool freqRead = !(AR.ReadableMask & kFreqParams) || AState.FreqReported;
    const bool modeRead =
        !(AR.ReadableMask & kModeParams) || IsModeParam(AR.Mode) || (AR.UnansweredMask & kModeParams);
    return freqRead && modeRead;
}

void ShowWaitingForReply(TRigSnapshot& AS, const TRigEngineReading& AR)
{
    AS.State = rcsConnecting;
    // One pass: a "%1" in the model or the port text stays as it is.
    AS.StatusText = QStringLiteral("Polling %1 on %2 (%3 baud) - Waiting for transceiver reply...")
                        .arg(AS.RigModel, AR.Config.PortDisplayText(), QString::number(AR.Config.BaudRate));
}

void ApplyStatus(TRigSnapshot& AS, const TRigEngineReading& AR)
{
    const QString port = AR.Config.PortDisplayText();
    switch (AR.Status) {
    case OmniRig::stNotConfigured:
        AS.State = rcsError;
        AS.StatusText = QStringLiteral("Select a Radio Model and CAT Port before connecting.");
        break;
    case OmniRig::stPortBusy:
        if (!AR.PortConnecting) {
            AS.State = rcsError;
            // The port's own error text is preferred; the general wording appears only when that
            // text is blank.
            AS.StatusText = AR.PortErrorText.trimmed().isEmpty()
                                ? QStringLiteral("Cannot open %1 - Port is busy or unavailable").arg(port)
                                : QStringLiteral("Cannot open %1 - %2").arg(port, AR.PortErrorText);
            break;
        }
        // A TCP connect still running: the radio has not been asked yet.
        [[fallthrough]];
    case OmniRig::stNotResponding:
        ShowWaitingForReply(AS, AR);
        break;
    case OmniRig::stOnLine:
        AS.State = rcsConnected;
        AS.StatusText = QStringLiteral("Corrix Online: %1 on %2").arg(AS.RigModel, port);
        break;
    // A status without a case of its own counts as disconnected and shows the engine's own text.
    default:
        AS.State = rcsDisconnected;
        AS.StatusText = AR.StatusStr;
        break;
    }
}

} // namespace

// The steady clock does not jump when the system time is set, so ticks can be compared with each
// other, but they are no time of day.
std::uint64_t SteadyTickMs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Drops the stored CAT answers along with the holds, so transmit state and VFO come from the
// engine again until a new answer arrives.
void ResetPendingHolds(TRigBuildState& AState)
{
    AState.Holds = TRigPendingHolds();
    AState.CatTxKnown = false;
    AState.CatTxState = false;
    AState.CatVfoKnown = false;
    AState.CatVfoIsB = false;
}

// FreqReported is set by ApplyFrequencies and never cleared there; left standing, it would let
// VfoStateRead accept a new link before its first frequency. The mode flags make the radio's own
// mode replace an older name.
void BeginConnection(TRigBuildState& AState)
{
    AState.FreqReported = false;
    AState.ModeAFromLink = false;
    AState.ModeBFromLink = false;
}

// Sets the peaks as well, so no old peak stays behind. -54 dB is also the lower limit of the
// signal average in UpdateRollingMeters.
void SetMetersIdle(TRigSnapshot& ASnap)
{
    ASnap.SignalDbOverS9 = -54.0;
    ASnap.SignalPeakDb = -54.0;
    ASnap.RfPowerWatts = 0;
    ASnap.RfPowerPeakWatts = 0;
    ASnap.SwrRatio = 1.0;
    ASnap.SwrPeak = 1.0;
}

// Empties the windows and also sets the shown averages to rest, which would otherwise stay until
// the next update.
void ResetMeterWindows(TRigBuildState& AState, TRigSnapshot& ASnap)
{
    AState.SignalAvgWin.Reset();
    AState.PowerAvgWin.Reset();
    AState.SwrAvgWin.Reset();
    AState.LastRxSignalDb = -54.0;
    ASnap.SignalAvg5sDb = -54.0;
    ASnap.RfPowerAvg5sWatts = 0;
    ASnap.SwrAvg5s = 1.0;
}

// Feeds the three windows, then reads the averages back. The signal is flagged for its window only
// while receiving, and LastRxSignalDb keeps the last receive reading to hand to ComputeAverage
// during transmission.
void UpdateRollingMeters(TRigBuildState& AState, TRigSnapshot& ASnap, std::uint64_t ANowTick)
{
    if (!ASnap.IsTransmitting)
        AState.LastRxSignalDb = ASnap.SignalDbOverS9;
    AState.SignalAvgWin.Push(ANowTick, ASnap.SignalDbOverS9, !ASnap.IsTransmitting);
    AState.PowerAvgWin.Push(ANowTick, std::max(0.0, ASnap.RfPowerWatts), true);
    // Power above 0.1 W or SWR above 1.005 also counts as a usable reading, so SWR is taken in
    // even when the transmit state has not been reported.
    AState.SwrAvgWin.Push(ANowTick, std::max(1.0, ASnap.SwrRatio),
                          ASnap.IsTransmitting || ASnap.RfPowerWatts > 0.1 || ASnap.SwrRatio > 1.005);
    ASnap.SignalAvg5sDb = ClampLo(AState.SignalAvgWin.ComputeAverage(ANowTick, AState.LastRxSignalDb), -54.0, 60.0);
    ASnap.RfPowerAvg5sWatts = std::max(0.0, AState.PowerAvgWin.ComputeAverage(ANowTick, 0.0));
    ASnap.SwrAvg5s = ClampLo(AState.SwrAvgWin.ComputeAverage(ANowTick, 1.0), 1.0, 9.99);
}

// Identity and status come first, then the radio's state while on line, then the holds, and last
// the averages and peaks. Fields for which a reading has nothing keep their earlier value, so the
// same snapshot should be passed in each time.
void BuildSnapshot(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANowTick,
                   bool AParamsChanged, const QDateTime& ANowUtc)
{
    TRigPendingHolds& h = AState.Holds;
    AS.Slot = AR.Slot;
    AS.EndpointSummary = AR.Config.FramingSummary();
    AS.ExtendedCatEnabled = AState.ExtendedCatEnabled;
    AS.LoadedRigCount = AR.LoadedRigCount;

    if (AR.EngineActive) {
        AS.StatusCode = AR.Status;
        AS.RigStatusStr = AR.StatusStr;
        // The engine's rig type wins over the configured one. This has to be settled first,
        // because family, address, power limit and status text below are all derived from the
        // name.
        AS.RigModel = IsBlankOrNone(AR.RigType) ? AR.Config.RigType : AR.RigType;
        AS.CustomCatFamily = DetectCatFamily(AS.RigModel);
        AS.IcomCivAddr = IcomDefaultCivAddress(AS.RigModel);
        AS.MaxPowerWatts = MaxPowerWattsForModel(AS.RigModel, AState.MaxPowerWatts);
        ApplyStatus(AS, AR);
        AS.ReadableMask = std::int32_t(AR.ReadableMask);
        AS.WritableMask = std::int32_t(AR.WritableMask);
        AS.ReadableFlagsHex = FormatParamMaskHex(AS.ReadableMask);
        AS.WritableFlagsHex = FormatParamMaskHex(AS.WritableMask);
        // One sign is enough: a readable or writable VFO selection, a suitable Yaesu model, or an
        // earlier CAT answer that named the VFO.
        AS.RigSupportsVfoSelect = HasVfoBSelection(AR.ReadableMask) || HasVfoBSelection(AR.WritableMask) ||
                                  (AS.CustomCatFamily == ccfYaesuNewCat && IsYaesuNewFilterModel(AS.RigModel)) ||
                                  AState.CatVfoKnown;
        if (AR.Status == OmniRig::stOnLine) {
            ApplyRadioState(AS, AState, AR, ANowTick);
            // Takes back the connected state that ApplyStatus has just set, until the first
            // frequency and mode are in.
            if (!VfoStateRead(AState, AR))
                ShowWaitingForReply(AS, AR);
        } else {
            // The link is lost (or not yet up): the last readings are no longer the radio's.
            AS.IsTransmitting = false;
            SetMetersIdle(AS);
        }
        // Comes after ApplyRadioState, where a mode change may have set a default passband. The
        // hold is not ended here; MergeCustomReply does that when an answer agrees.
        if (HoldRuns(h.PassbandUntilTick, ANowTick) && h.PassbandHz > 0)
            AS.PassbandHz = h.PassbandHz;
        if (AS.PassbandHz < 1)
            AS.PassbandHz = DefaultPassbandHz(AS.GetActiveMode(), rfpNormal);
        ApplyPowerHold(AS, h, ANowTick);
        // Runs after the power hold without harming it: the hold writes the setpoint, this clears
        // the measured values.
        if (!AS.IsTransmitting)
            ClearTransmitMeters(AS);
        // With the port closed the line states keep their last values, so HasPortBits tells
        // whether they mean anything.
        AS.HasPortBits = AR.PortOpen;
        if (AR.PortOpen) {
            AS.RtsLine = AR.Rts;
            AS.DtrLine = AR.Dtr;
            AS.CtsLine = AR.Cts;
            AS.DsrLine = AR.Dsr;
            AS.RlsdLine = AR.Rlsd;
        }
    } else {
        AS.State = rcsDisconnected;
        AS.StatusCode = 1;
        AS.RigStatusStr = QStringLiteral("Disconnected");
        AS.RigModel = IsBlankOrNone(AR.Config.RigType)
                          ? QStringLiteral("Corrix Ready (%1 Radio Models)").arg(AS.LoadedRigCount)
                          : AR.Config.RigType + QStringLiteral(" (Standby)");
        // Uses the configured type, because the RigModel set above is display text with "
        // (Standby)" added or a general message.
        AS.MaxPowerWatts = MaxPowerWattsForModel(AR.Config.RigType, AState.MaxPowerWatts);
        AS.StatusText = QStringLiteral("Corrix Disconnected");
        AS.IsTransmitting = false;
        AS.HasPortBits = false;
        AS.RigSupportsVfoSelect = false;
    }

    if (AParamsChanged) {
        // The comparison keeps the unsigned difference from wrapping if the tick is older than the
        // last one. A gap of 250 ms is shown as 250, one of 5000 ms as 999, and one of 0 as 1.
        const std::uint64_t dt = ANowTick >= AState.LastPollTick ? ANowTick - AState.LastPollTick : 0;
        AS.PollLatencyMs = std::int32_t(ClampLo<std::uint64_t>(dt, 1, 999));
    }
    // Updated on every call, so the latency counts from the previous snapshot, even one without
    // changed parameters.
    AState.LastPollTick = ANowTick;

    if (AR.EngineActive && AR.Status == OmniRig::stOnLine) {
        UpdateRollingMeters(AState, AS, ANowTick);
    } else {
        // Off line nothing is pushed into the windows, and the signal average simply follows the
        // current reading.
        AS.SignalAvg5sDb = AS.SignalDbOverS9;
        AS.RfPowerAvg5sWatts = 0;
        AS.SwrAvg5s = 1.0;
    }
    DecayMeterPeaks(AS);
    AS.UpdatedAtUTC = ANowUtc;
}

// Lets the family's parser write into the snapshot, then puts running holds back over what the
// answer changed, and stores VFO and transmit state for BuildSnapshot. The result tells the caller
// whether the answer held a transmit state and whether it changed.
TCustomReplyMerge MergeCustomReply(TRigSnapshot& AS, TRigBuildState& AState, const QByteArray& AReply,
                                   std::uint64_t ANowTick, const QDateTime& ANowUtc)
{
    TCustomReplyMerge result;
    TRigPendingHolds& h = AState.Holds;
    // Must be read before the parser runs, which may overwrite the state; TxChanged is worked out
    // from it.
    const bool oldTx = AS.IsTransmitting;
    bool vfoSeen = false;
    bool vfoIsB = AS.IsVfoBActive();
    if (AS.CustomCatFamily == ccfIcomCiV) {
        ParseCivReply(AS, AReply, result.TxSeen);
    } else if (AS.CustomCatFamily == ccfYaesuLegacy5Byte) {
        // Legacy frames carry nothing the snapshot reads back.
    } else {
        // Latin-1 turns each byte into one character, so no byte of the answer is lost. Only this
        // parser can report a VFO; for CI-V answers vfoSeen stays false.
        ParseAsciiCatReply(AS, QString::fromLatin1(AReply), result.TxSeen, vfoSeen, vfoIsB);
    }

    // The parser may have written older repeater settings, so all held ones are restored together.
    // The transmit frequency is worked out again afterwards, from the restored values. No
    // agreement ends this hold here.
    if (HoldRuns(h.RepeaterUntilTick, ANowTick)) {
        AS.DuplexShift = h.DuplexShift;
        AS.RepeaterOffsetHz = h.RepeaterOffsetHz;
        AS.ToneMode = h.ToneMode;
        AS.CtcssToneHz = h.CtcssToneHz;
        AS.RxCtcssToneHz = h.RxCtcssToneHz;
        AS.DcsCode = h.DcsCode;
        AS.DcsPolarity = h.DcsPolarity;
        AS.ToneSqlEnabled = AS.ToneMode == rtmToneSql;
        AS.TxFreqHz = AS.GetEffectiveTxFreqHz();
    }

    if (vfoSeen) {
        const QString reported = vfoIsB ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
        if (HoldRuns(h.VfoUntilTick, ANowTick) && !h.ActiveVfo.trimmed().isEmpty()) {
            // An answer that contradicts a running hold is not stored either; otherwise the
            // outdated VFO could come back through CatVfoKnown once the hold has run out.
            if (SameText(reported, h.ActiveVfo)) {
                h.VfoUntilTick = 0;
                AState.CatVfoKnown = true;
                AState.CatVfoIsB = vfoIsB;
            }
            AS.ActiveVfo = h.ActiveVfo;
        } else {
            AState.CatVfoKnown = true;
            AState.CatVfoIsB = vfoIsB;
            AS.ActiveVfo = reported;
        }
        // Both frequencies depend on the active VFO, which may just have changed.
        AS.RxFreqHz = AS.GetEffectiveRxFreqHz();
        AS.TxFreqHz = AS.GetEffectiveTxFreqHz();
    }

    if (result.TxSeen) {
        // From here on ApplyTransmitState follows this answer and not the engine's report.
        AState.CatTxKnown = true;
        AState.CatTxState = AS.IsTransmitting;
        if (!AS.IsTransmitting)
            ClearTransmitMeters(AS);
        result.TxChanged = AS.IsTransmitting != oldTx;
    }
    // Filled in even when the answer held no transmit state; it is then the state known before.
    result.Transmitting = AS.IsTransmitting;

    // With 2400 Hz held, an answer of 2350 is within 80 Hz, so it stays and ends the hold; 2700 is
    // replaced by 2400.
    if (HoldRuns(h.PassbandUntilTick, ANowTick) && h.PassbandHz > 0) {
        if (std::abs(AS.PassbandHz - h.PassbandHz) > kPassbandToleranceHz)
            AS.PassbandHz = h.PassbandHz;
        else
            h.PassbandUntilTick = 0;
    }
    // Repeated here because the answer may have carried a power setpoint older than the held one.
    ApplyPowerHold(AS, h, ANowTick);

    // Answers feed the averages just as engine readings do, so this must come after the transmit
    // state and meters are settled.
    UpdateRollingMeters(AState, AS, ANowTick);
    DecayMeterPeaks(AS);
    AS.UpdatedAtUTC = ANowUtc;
    return result;
}

} // namespace Service::RigControl
