/*
 * Settles which mode a VFO may use when the modem locks, the band conventions and the operator's
 * own choice disagree. Questions about the ARQ and digital voice locks go through
 * EffectiveLockPolicy, while the CW lock stays outside it and is tested first wherever a mode or
 * text is chosen. Nothing is stored here: callers pass the lock and automatic states in.
 * ApplyOverrideRule and ResolveModeForFreq write the segment key and override flag back, and the
 * next ResolveModeForFreq call compares against them, so the same state object must be carried
 * from call to call.
 */
#include "Model.RigModeLock.h"

#include "Model.RigControlTab.h"

namespace Model::RigModeLock {

using namespace Model::FreeDvRigLock;
using Model::RigControl::TBandModeConvention;

TFreeDvRigLockPolicy EffectiveLockPolicy(const TModeLockState& ALocks)
{
    if (IsArqLockOn(ALocks))
        return ALocks.ArqPolicy;
    if (ALocks.MaintainFreeDv)
        return ALocks.FreeDvPolicy;
    return fdvRigLockOff;
}

bool IsModeLockActive(const TModeLockState& ALocks)
{
    // The CW lock does not show up here, so a caller that must respect it tests MaintainCw
    // beforehand.
    return EffectiveLockPolicy(ALocks) != fdvRigLockOff;
}

bool IsArqLockOn(const TModeLockState& ALocks)
{
    // An ARQ lock whose policy is off does not count, which lets a digital voice policy underneath
    // still take effect.
    return ALocks.MaintainArq && ALocks.ArqPolicy != fdvRigLockOff;
}

QString LockRigMode(const TModeLockState& ALocks, std::int64_t AFreqHz)
{
    // The policy functions take kHz, so 14236000 Hz is passed as 14236.0.
    const QString mode = RigModeForLockPolicy(double(AFreqHz) / 1000.0, EffectiveLockPolicy(ALocks));
    return mode.isEmpty() ? QStringLiteral("USB") : mode;
}

bool LockAcceptsMode(const TModeLockState& ALocks, const QString& AMode, std::int64_t AFreqHz)
{
    return RigModeMatchesLockPolicy(AMode, double(AFreqHz) / 1000.0, EffectiveLockPolicy(ALocks));
}

TModeLockSwitch SwitchModeLock(const TModeLockState& ALocks, TModeLockKind AKind, bool AOn,
                               TFreeDvRigLockPolicy APolicy)
{
    TModeLockSwitch r;
    r.Locks = ALocks;
    TModeLockState& l = r.Locks;
    if (AKind == mlkCw) {
        if (AOn && (l.MaintainFreeDv || l.MaintainArq)) {
            l.MaintainFreeDv = false;
            l.MaintainArq = false;
            r.ResetDigitalTick = true;
        }
        // Read before the flag is overwritten below: only a CW lock that was really on gives up
        // its correction tick.
        r.ResetCwTick = !AOn && l.MaintainCw;
        l.MaintainCw = AOn;
        return r;
    }
    // Both references point into the copy in the result, so ALocks keeps the state from before the
    // switch.
    bool& own = AKind == mlkArq ? l.MaintainArq : l.MaintainFreeDv;
    bool& other = AKind == mlkArq ? l.MaintainFreeDv : l.MaintainArq;
    if (AOn) {
        // Both reset flags depend on the old lock flags and must be taken before those are
        // cleared. Switching on a lock that is already on with a working policy resets no tick, so
        // its correction interval keeps running.
        r.ResetCwTick = l.MaintainCw;
        r.ResetDigitalTick = other;
        l.MaintainCw = false;
        other = false;
    }
    own = AOn;
    (AKind == mlkArq ? l.ArqPolicy : l.FreeDvPolicy) = APolicy;
    // This also covers switching a lock on with the policy off: the flag is set, but no lock is
    // effective and the shared tick is dropped.
    if (!IsModeLockActive(l))
        r.ResetDigitalTick = true;
    return r;
}

QString LockedMode(const TModeLockState& ALocks, const QString& AMode, const QString& ACwFallback,
                   std::int64_t AFreqHz)
{
    using Model::RigControlTab::IsCwModeText;
    if (ALocks.MaintainCw) {
        if (IsCwModeText(AMode))
            return AMode;
        // The fallback lets a VFO already in CWR stay there instead of being moved to plain CW.
        return IsCwModeText(ACwFallback) ? ACwFallback : QStringLiteral("CW");
    }
    if (IsModeLockActive(ALocks) && !LockAcceptsMode(ALocks, AMode, AFreqHz))
        return LockRigMode(ALocks, AFreqHz);
    return AMode;
}

bool ConventionAcceptsMode(const TBandModeConvention& AConvention, const QString& AMode)
{
    const QString mode = AMode.trimmed();
    if (mode.compare(AConvention.RigMode, Qt::CaseInsensitive) == 0)
        return true;
    // The allowance goes one way: CWR passes where the convention says CW, but CW does not pass
    // where it says CWR.
    return mode.compare(u"CWR", Qt::CaseInsensitive) == 0 &&
           AConvention.RigMode.compare(u"CW", Qt::CaseInsensitive) == 0;
}

bool IsManualOverride(bool AFollowConventions, const TBandModeConvention& AConvention, const QString& AMode)
{
    return AFollowConventions && AConvention.Matched && !ConventionAcceptsMode(AConvention, AMode);
}

void ApplyOverrideRule(TAutoModeState& AAuto, const TBandModeConvention& AConvention, const QString& AMode)
{
    // Recording the segment along with the override lets the next unforced ResolveModeForFreq in
    // that segment keep it.
    AAuto.LastSegmentKey = AConvention.Matched ? AConvention.SegmentKey : QString();
    AAuto.ManualOverride = IsManualOverride(AAuto.FollowConventions, AConvention, AMode);
}

bool ResolveModeForFreq(const TModeLockState& ALocks, TAutoModeState& AAuto, const TBandModeConvention& AConvention,
                        std::int64_t AFreqHz, bool AForce, QString& AMode, std::int32_t& APassbandHz)
{
    using Model::RigControl::DefaultPassbandHz;
    using Model::RigControl::rfpNormal;
    // The lock branches return without touching AAuto, so an override and its segment key outlast
    // the time a lock is held.
    if (ALocks.MaintainCw) {
        if (Model::RigControlTab::IsCwModeText(AMode))
            return false;
        AMode = QStringLiteral("CW");
        APassbandHz = DefaultPassbandHz(AMode, rfpNormal);
        return true;
    }
    if (IsModeLockActive(ALocks)) {
        if (LockAcceptsMode(ALocks, AMode, AFreqHz))
            return false;
        AMode = LockRigMode(ALocks, AFreqHz);
        APassbandHz = DefaultPassbandHz(AMode, rfpNormal);
        return true;
    }
    if (!AAuto.FollowConventions || !AConvention.Matched) {
        // The key is followed even with conventions off. Outside a matched segment it is emptied,
        // so coming back to a keyed segment counts as entering it and ends an old override.
        AAuto.LastSegmentKey = AConvention.Matched ? AConvention.SegmentKey : QString();
        return false;
    }
    if (AForce || AConvention.SegmentKey.compare(AAuto.LastSegmentKey, Qt::CaseInsensitive) != 0) {
        AAuto.ManualOverride = false;
        AAuto.LastSegmentKey = AConvention.SegmentKey;
    }
    // An accepted mode also leaves the passband alone, so the operator's filter survives tuning
    // within the segment.
    if (AAuto.ManualOverride || ConventionAcceptsMode(AConvention, AMode))
        return false;
    AMode = AConvention.RigMode;
    APassbandHz = AConvention.PassbandHz;
    return true;
}

bool CorrectionDue(std::uint64_t ALastTick, std::uint64_t ANow, bool AForce)
{
    // With a last tick of 10000 the next correction is due at 10900. Comparing against the sum
    // means a clock reading before the last tick is simply not due, where an unsigned difference
    // would wrap to a huge value.
    return AForce || ALastTick == 0 || ANow >= ALastTick + KLockCorrectionIntervalMs;
}

QString AutoModeBadgeText(const TModeLockState& ALocks, const TAutoModeState& AAuto,
                          const TBandModeConvention& AConvention, bool ACompact)
{
    const QString sep = ACompact ? QStringLiteral(" ") : QStringLiteral(": ");
    if (ALocks.MaintainCw)
        return QStringLiteral("CW") + sep + QStringLiteral("LOCK");
    // ARQ has to be asked before the general test, which is true for ARQ as well and would label
    // it FDV.
    if (IsArqLockOn(ALocks))
        return QStringLiteral("ARQ") + sep + QStringLiteral("LOCK");
    if (IsModeLockActive(ALocks))
        return QStringLiteral("FDV") + sep + QStringLiteral("LOCK");
    if (!AAuto.FollowConventions)
        return QStringLiteral("AUTO") + sep + QStringLiteral("OFF");
    if (AAuto.ManualOverride)
        return QStringLiteral("AUTO") + sep + QStringLiteral("OVR");
    if (AConvention.Matched && !AConvention.ShortTag.isEmpty())
        return QStringLiteral("AUTO") + sep + AConvention.ShortTag;
    return QStringLiteral("AUTO") + sep + QStringLiteral("ON");
}

QString KeypadTitleText(const TModeLockState& ALocks, const TAutoModeState& AAuto, bool AVfoB,
                        const TBandModeConvention& AConvention, std::int64_t AFreqHz, const QString& AMode)
{
    const QString prefix = AVfoB ? QStringLiteral("VFO B TUNING  |  ") : QStringLiteral("VFO A TUNING  |  ");
    if (ALocks.MaintainCw)
        return prefix + QStringLiteral("CW LOCK (DECODER)");
    // The mode shown is the one the lock asks for at this frequency, which may differ from the
    // VFO's current mode.
    if (IsArqLockOn(ALocks))
        return prefix + QStringLiteral("ARQ LOCK (") + LockRigMode(ALocks, AFreqHz) + QLatin1Char(')');
    if (IsModeLockActive(ALocks))
        return prefix + QStringLiteral("FDV LOCK (") + LockRigMode(ALocks, AFreqHz) + QLatin1Char(')');
    if (!AAuto.FollowConventions)
        return prefix + QStringLiteral("AUTO: OFF");
    if (AAuto.ManualOverride)
        return prefix + QStringLiteral("OVERRIDE (") + AMode.trimmed().toUpper() + QLatin1Char(')');
    if (AConvention.Matched)
        return prefix + QStringLiteral("AUTO: ") + AConvention.ShortTag;
    return prefix + QStringLiteral("AUTO: ON");
}

} // namespace Model::RigModeLock
