/*
 * Applies rig writes to a snapshot of the rig state and judges whether a write can be carried out
 * at all. ApplyCommandToSnapshot changes the fields one command affects and then refreshes the
 * derived receive and transmit frequencies where the command calls for it; tone commands go
 * through helpers that keep the tone mode in step with the tones. The Can functions and
 * FrequencyWritable only read the snapshot and accept everything unless its state is connected.
 * Applying does not call these checks, so a caller that needs them must ask first.
 */
#include "Model.Rigctld.Command.h"

#include "Model.RigControl.ExtCat.h"
#include "Model.RigControl.Switches.h"
#include "Model.RigControl.Tones.h"

#include <cmath>
#include <iterator>

namespace Model::Rigctld {

using namespace Model::RigControl;

const char* ActionKindName(TRigctldActionKind AKind)
{
    // Indexed by the enumeration's ordinal, so the order must follow TRigctldActionKind exactly; a
    // kind inserted in the enumeration needs its name at the same place here.
    static const char* const KNames[] = {
        "rakSetActiveVfo",     "rakSetFreqA",     "rakSetFreqB",          "rakSetModeAndPassband",
        "rakSetSplitModeAndPassband", "rakSetSplitVfo", "rakSetPtt",      "rakSetRit",
        "rakSetXit",           "rakSetRfPowerWatts", "rakVfoOpCopyAB",    "rakVfoOpSwapAB",
        "rakVfoOpTune",        "rakSetFunc",      "rakSetRepeaterShift",  "rakSetRepeaterOffset",
        "rakSetCtcssTone",     "rakSetCtcssSql",  "rakSetDcsCode",        "rakRawCat",
    };
    const int i = int(AKind);
    return i >= 0 && i < int(std::size(KNames)) ? KNames[i] : "rak?";
}

namespace {

// Stores the effective frequencies again from the snapshot's other fields, so it must run after a
// VFO, frequency or split change, not before.
void Recompute(TRigSnapshot& S)
{
    S.RxFreqHz = S.GetEffectiveRxFreqHz();
    S.TxFreqHz = S.GetEffectiveTxFreqHz();
}

void ApplyFunc(TRigSnapshot& S, const QString& AName, bool AOn)
{
    struct TSwitch
    {
        const char* Name;
        bool TRigSnapshot::*Field;
    };
    static const TSwitch KSwitches[] = {
        {"NB", &TRigSnapshot::NoiseBlanker}, {"NR", &TRigSnapshot::NoiseReduction},
        {"ANF", &TRigSnapshot::AutoNotch},   {"COMP", &TRigSnapshot::CompressorOn},
        {"VOX", &TRigSnapshot::VoxOn},       {"TUNER", &TRigSnapshot::TunerOn},
        {"LOCK", &TRigSnapshot::DialLocked}, {"FBKIN", &TRigSnapshot::BreakInOn},
        {"RIT", &TRigSnapshot::RitEnabled},  {"XIT", &TRigSnapshot::XitEnabled},
    };
    for (const TSwitch& s : KSwitches) {
        if (AName == QLatin1String(s.Name)) {
            S.*s.Field = AOn;
            return;
        }
    }
    if (AName == QLatin1String("TONE")) {
        if (AOn) {
            // Switching TONE on starts encoding only from off; TSQL, DCS or cross stays as it is.
            // Switching it off ends whichever tone mode is set.
            if (S.ToneMode == rtmOff)
                S.ToneMode = rtmToneEnc;
        } else {
            S.ToneMode = rtmOff;
            S.ToneSqlEnabled = false;
        }
    } else if (AName == QLatin1String("TSQL")) {
        S.ToneSqlEnabled = AOn;
        if (AOn)
            S.ToneMode = rtmToneSql;
        else if (S.ToneMode == rtmToneSql)
            S.ToneMode = rtmOff;
    }
}

// A tone of zero or less ends encode-only mode and touches nothing else. A positive tone is
// stored, and it starts encoding if tones were off.
void ApplyCtcssTone(TRigSnapshot& S, double AHz)
{
    if (AHz <= 0) {
        if (S.ToneMode == rtmToneEnc)
            S.ToneMode = rtmOff;
        return;
    }
    S.CtcssToneHz = AHz;
    // Tone squelch uses one tone both ways, so the receive tone must follow; cross mode keeps its
    // separate receive tone.
    if (S.ToneMode == rtmToneSql)
        S.RxCtcssToneHz = AHz;
    else if (S.ToneMode == rtmOff)
        S.ToneMode = rtmToneEnc;
}

void ApplyCtcssSql(TRigSnapshot& S, double AHz)
{
    if (AHz <= 0) {
        S.ToneSqlEnabled = false;
        if (S.ToneMode == rtmToneSql || S.ToneMode == rtmCross)
            S.ToneMode = rtmOff;
        return;
    }
    S.RxCtcssToneHz = AHz;
    // Tones have one decimal, so a difference under 0.05 Hz means the same tone, and equal tones
    // make plain tone squelch.
    if (std::fabs(S.CtcssToneHz - AHz) < 0.05) {
        S.ToneMode = rtmToneSql;
        S.ToneSqlEnabled = true;
    } else if (S.ToneMode == rtmToneEnc || S.ToneMode == rtmCross) {
        // With encoding at 88.5 Hz, a squelch tone of 100.0 Hz leaves the transmit tone alone and
        // makes the pair a cross tone.
        S.ToneMode = rtmCross;
    } else {
        // No separate transmit tone is in use here, so the squelch tone is taken for both
        // directions.
        S.CtcssToneHz = AHz;
        S.ToneMode = rtmToneSql;
        S.ToneSqlEnabled = true;
    }
}

} // namespace

void ApplyCommandToSnapshot(TRigSnapshot& S, const TRigctldControlCommand& C)
{
    switch (C.Kind) {
    case rakSetActiveVfo:
        S.ActiveVfo = C.BoolVal ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
        Recompute(S);
        break;
    case rakSetFreqA:
        S.FreqAHz = C.FreqHz;
        Recompute(S);
        break;
    case rakSetFreqB:
        S.FreqBHz = C.FreqHz;
        Recompute(S);
        break;
    case rakSetModeAndPassband:
        (S.IsVfoBActive() ? S.ModeB : S.ModeA) = C.ModeStr;
        // A passband of zero or less leaves the present one unchanged.
        if (C.PassbandHz > 0)
            S.PassbandHz = C.PassbandHz;
        break;
    case rakSetSplitModeAndPassband:
        S.ModeB = C.ModeStr;
        break;
    case rakSetSplitVfo:
        S.SplitEnabled = C.BoolVal;
        Recompute(S);
        break;
    case rakSetPtt:
        S.IsTransmitting = C.BoolVal;
        break;
    case rakSetRit:
        S.RitOffsetHz = C.IntVal;
        // An offset of zero also switches RIT off, and any other value switches it on.
        S.RitEnabled = C.IntVal != 0;
        break;
    case rakSetXit:
        S.XitOffsetHz = C.IntVal;
        S.XitEnabled = C.IntVal != 0;
        break;
    case rakSetRfPowerWatts:
        S.RfPowerSetWatts = C.FloatVal;
        S.HasPowerSetpoint = true;
        break;
    case rakVfoOpCopyAB:
        // The copy runs from the active VFO to the other one, whatever the kind's name suggests.
        if (S.IsVfoBActive()) {
            S.FreqAHz = S.FreqBHz;
            // An empty text means the mode is not set, so it must not erase the mode of VFO A.
            if (!S.ModeB.isEmpty())
                S.ModeA = S.ModeB;
        } else {
            S.FreqBHz = S.FreqAHz;
            S.ModeB = S.ModeA;
        }
        Recompute(S);
        break;
    case rakVfoOpSwapAB: {
        std::swap(S.FreqAHz, S.FreqBHz);
        const QString oldA = S.ModeA;
        // When VFO B has no mode, VFO A keeps its own and both end up alike: USB and empty become
        // USB and USB.
        S.ModeA = S.ModeB.isEmpty() ? oldA : S.ModeB;
        S.ModeB = oldA;
        Recompute(S);
        break;
    }
    case rakVfoOpTune:
    case rakRawCat:
        break;
    case rakSetFunc:
        ApplyFunc(S, C.TextVal, C.BoolVal);
        break;
    case rakSetRepeaterShift:
        // Parsing and formatting again stores one spelling per shift, so MINUS becomes a plain
        // minus sign.
        S.DuplexShift = DuplexModeToText(ParseDuplexMode(C.TextVal));
        // Only an unset offset is filled with the band default, 600 kHz at 145 MHz for example;
        // one chosen earlier stays. This must come before the transmit frequency is worked out.
        if ((S.GetDuplexMode() == rdmMinus || S.GetDuplexMode() == rdmPlus) && S.RepeaterOffsetHz < 1)
            S.RepeaterOffsetHz = DefaultRepeaterOffsetHz(S.GetEffectiveRxFreqHz());
        S.TxFreqHz = S.GetEffectiveTxFreqHz();
        break;
    case rakSetRepeaterOffset:
        S.RepeaterOffsetHz = C.FreqHz < 0 ? 0 : C.FreqHz;
        S.TxFreqHz = S.GetEffectiveTxFreqHz();
        break;
    case rakSetCtcssTone:
        ApplyCtcssTone(S, C.FloatVal);
        break;
    case rakSetCtcssSql:
        ApplyCtcssSql(S, C.FloatVal);
        break;
    case rakSetDcsCode:
        if (C.IntVal > 0) {
            S.DcsCode = C.IntVal;
            S.ToneMode = rtmDcs;
            S.ToneSqlEnabled = false;
        } else if (S.ToneMode == rtmDcs) {
            S.ToneMode = rtmOff;
        }
        break;
    }
}

// A snapshot field that the rig only reports must be added here, or it keeps its old value while
// writes are queued.
void MergeLiveFields(TRigSnapshot& ACopy, const TRigSnapshot& AFresh)
{
    ACopy.State = AFresh.State;
    ACopy.RigModel = AFresh.RigModel;
    ACopy.MaxPowerWatts = AFresh.MaxPowerWatts;
    ACopy.SignalDbOverS9 = AFresh.SignalDbOverS9;
    ACopy.RfPowerWatts = AFresh.RfPowerWatts;
    ACopy.SwrRatio = AFresh.SwrRatio;
    ACopy.AlcPct = AFresh.AlcPct;
}

bool CanWriteTransmitVfoMode(const TRigSnapshot& ASnap)
{
    // Every state but connected passes, so connecting and error are treated like the virtual VFO.
    if (ASnap.State != rcsConnected)
        return true;
    // A VFO B frequency of zero or less also refuses the write, whatever the family.
    if (ASnap.DialLocked || ASnap.FreqBHz <= 0)
        return false;
    const TCustomCatFamily family = ASnap.CustomCatFamily;
    return family == ccfElecraftAscii || (family == ccfYaesuNewCat && IsYaesuMainSubModel(ASnap.RigModel)) ||
           ASnap.IsRxOnVfoB();
}

bool CanWriteXit(const TRigSnapshot& ASnap)
{
    return ASnap.State != rcsConnected;
}

bool CanWriteFunc(const TRigSnapshot& ASnap, const QString& AName, bool AOn)
{
    struct TRow
    {
        const char* Name;
        TRigSwitch Switch;
        bool TRigSnapshot::*Field;
    };
    static constexpr TRow KRows[] = {
        {"NB", rswNoiseBlanker, &TRigSnapshot::NoiseBlanker},   {"NR", rswNoiseReduction, &TRigSnapshot::NoiseReduction},
        {"ANF", rswAutoNotch, &TRigSnapshot::AutoNotch},        {"COMP", rswCompressor, &TRigSnapshot::CompressorOn},
        {"VOX", rswVox, &TRigSnapshot::VoxOn},                  {"TUNER", rswTuner, &TRigSnapshot::TunerOn},
        {"LOCK", rswDialLock, &TRigSnapshot::DialLocked},       {"FBKIN", rswBreakIn, &TRigSnapshot::BreakInOn},
    };
    if (ASnap.State != rcsConnected)
        return true;
    for (const TRow& r : KRows) {
        if (AName != QLatin1String(r.Name))
            continue;
        // Setting the value a switch already has passes without a command: FBKIN off on a Kenwood
        // whose break-in is off is accepted, while on is refused.
        return ASnap.*r.Field == AOn || HasSwitchCommand(ASnap.CustomCatFamily, r.Switch);
    }
    // Names without a row, such as RIT or TONE, end here and are accepted.
    return true;
}

bool FrequencyWritable(const TRigSnapshot& ASnap, bool AVfoB, std::int64_t AHz)
{
    if (ASnap.State != rcsConnected || !ASnap.DialLocked)
        return true;
    // The comparison is exact to the hertz and uses the frequency of the VFO being written, not
    // the active one.
    return (AVfoB ? ASnap.FreqBHz : ASnap.FreqAHz) == AHz;
}

} // namespace Model::Rigctld
