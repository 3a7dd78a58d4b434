#pragma once
// The rig tab's mode locks and automatic mode: the exclusive locks a running
// modem holds on the active VFO's mode (CW, ARQ, digital voice) with their
// correction intervals, and the band conventions' automatic mode with its
// manual override; the automatic-mode badge and the keypad title that show
// them. The rules are Model::RigModeLock; this unit keeps their state and
// applies them to the tab's copy of the rig state, its combos and the rig.
// Main thread only; part of TRigControlController, whose state it reaches.
#include "Model.FreeDvRigLock.h"
#include "Model.RigModeLock.h"

#include <QString>

#include <cstdint>

namespace View::RigControl {

class TRigControlController;

class TRigTabModeLocks
{
public:
    explicit TRigTabModeLocks(TRigControlController& ATab) : T(ATab) {}
    TRigTabModeLocks(const TRigTabModeLocks&) = delete;
    TRigTabModeLocks& operator=(const TRigTabModeLocks&) = delete;

    // The locks are exclusive: switching one on switches the other two off.
    void SetMaintainCwMode(bool AMaintain);
    void SetMaintainFreeDvMode(bool AMaintain, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy);
    void SetMaintainArqMode(bool AMaintain, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy);
    bool MaintainCwMode() const { return FLocks.MaintainCw; }
    Model::FreeDvRigLock::TFreeDvRigLockPolicy GetEffectiveLockPolicy() const;
    bool IsModeLockActive() const;
    bool LockAcceptsMode(const QString& AMode, std::int64_t AFreqHz) const;

    // Put the rig back into the locked mode; unless forced at most every 900 ms.
    void EnforceCwModeLock(bool AForce);
    void EnforceModeLock(bool AForce);
    // The locks tested against the active VFO's mode (after a VFO selection or
    // swap, and for each connected snapshot), corrected when they disagree.
    void RetestLocksOnActiveVfo(bool AForce);

    // Band conventions on (the operator profile's choice), the manual override,
    // and the band segment the automatic mode last followed.
    bool FollowBandConventions() const { return FAuto.FollowConventions; }
    void SetFollowBandConventions(bool AFollow) { FAuto.FollowConventions = AFollow; }
    bool AutoModeManualOverride() const { return FAuto.ManualOverride; }
    void SetLastAutoSegmentKey(const QString& AKey) { FAuto.LastSegmentKey = AKey; }
    Model::RigModeLock::TModeLockState LockState() const { return FLocks; }
    Model::RigModeLock::TAutoModeState AutoModeState() const { return FAuto; }
    void SetAutoModeState(const Model::RigModeLock::TAutoModeState& AState) { FAuto = AState; }

    QString GetAutoModeBadgeText(bool ACompact) const;
    // The automatic-mode badge's click: enforce a lock, end an override, or toggle
    // band conventions (stored in the operator profile).
    void ToggleAutoMode();
    void UpdateKeypadTitle(std::int64_t AFreqHz, const QString& AMode);
    // The override rule for the active VFO's mode at its frequency: sets the
    // segment key and marks an override when the mode is not the segment's own;
    // the keypad title follows.
    void ApplyOverrideRuleFor(std::int64_t AFreqHz, const QString& AMode);

private:
    // The locks and band conventions applied to a mode at a frequency; true when
    // mode and passband changed.
    bool ResolveModeForFreq(std::int64_t AFreqHz, bool AForce, QString& AMode, std::int32_t& APassbandHz);
    QString GetLockRigMode(std::int64_t AFreqHz) const;
    void SetDigitalModeLock(const char* AWhat, Model::RigModeLock::TModeLockKind AKind, bool AMaintain,
                            Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy);
    // The locks after a switch, and the correction ticks it restarts.
    void ApplyLockSwitch(const Model::RigModeLock::TModeLockSwitch& ASwitch);
    // Writes a mode the locks or the badge chose into the tab's copy and the rig.
    void ApplyActiveModeChange(const QString& AMode, std::int32_t APassbandHz);

    TRigControlController& T;
    // The CW, digital voice and ARQ locks with their policies.
    Model::RigModeLock::TModeLockState FLocks;
    std::uint64_t FLastCwModeEnforceTick = 0;
    std::uint64_t FLastFreeDvModeEnforceTick = 0;
    Model::RigModeLock::TAutoModeState FAuto;
};

} // namespace View::RigControl
