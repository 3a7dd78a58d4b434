#pragma once
// Pure rules of the rig tab's mode precedence: the exclusive mode locks a running
// modem asks for (CW, then ARQ, then digital voice), the band conventions'
// automatic mode with the operator's manual override, the correction interval of
// a lock, and the texts that show all of it (the VFO display's automatic-mode
// badge and the tuning keypad's title). Qt Core only.
#include "Model.FreeDvRigLock.h"
#include "Model.RigControl.Bands.h"

#include <QString>

#include <cstdint>

namespace Model::RigModeLock {

using Model::FreeDvRigLock::TFreeDvRigLockPolicy;

// A rig that leaves a locked mode by itself is put back at most this often.
inline constexpr std::uint64_t KLockCorrectionIntervalMs = 900;

struct TModeLockState
{
    bool MaintainCw = false;
    bool MaintainFreeDv = false;
    TFreeDvRigLockPolicy FreeDvPolicy = Model::FreeDvRigLock::fdvRigLockOff;
    bool MaintainArq = false;
    TFreeDvRigLockPolicy ArqPolicy = Model::FreeDvRigLock::fdvRigLockOff;
};

struct TAutoModeState
{
    bool FollowConventions = true;
    bool ManualOverride = false;
    QString LastSegmentKey;
};

enum TModeLockKind
{
    mlkCw,
    mlkFreeDv,
    mlkArq,
};

// What switching one lock does: switching one on switches the other two off; a
// lock that goes off forgets its last correction (the digital voice and ARQ
// locks share one), so it corrects at once when it comes back.
struct TModeLockSwitch
{
    TModeLockState Locks;
    bool ResetCwTick = false;
    bool ResetDigitalTick = false;
};
// APolicy is the digital voice or ARQ lock's policy (not used for the CW lock).
TModeLockSwitch SwitchModeLock(const TModeLockState& ALocks, TModeLockKind AKind, bool AOn,
                               TFreeDvRigLockPolicy APolicy = Model::FreeDvRigLock::fdvRigLockOff);

// The ARQ policy while ARQ holds a lock other than off, else the digital-voice
// policy while that is on, else off. The CW lock is separate.
TFreeDvRigLockPolicy EffectiveLockPolicy(const TModeLockState& ALocks);
bool IsModeLockActive(const TModeLockState& ALocks);
bool IsArqLockOn(const TModeLockState& ALocks);
// The rig mode of the effective lock at AFreqHz; "USB" when none can be named.
QString LockRigMode(const TModeLockState& ALocks, std::int64_t AFreqHz);
bool LockAcceptsMode(const TModeLockState& ALocks, const QString& AMode, std::int64_t AFreqHz);

// The mode the locks let the active VFO use instead of AMode: under the CW lock
// a CW mode stays, anything else becomes ACwFallback when that is a CW mode, else
// "CW"; under another lock a mode it refuses becomes its rig mode; else AMode.
QString LockedMode(const TModeLockState& ALocks, const QString& AMode, const QString& ACwFallback,
                   std::int64_t AFreqHz);

// True when AMode is the convention's customary mode ("CWR" counts under "CW").
bool ConventionAcceptsMode(const Model::RigControl::TBandModeConvention& AConvention, const QString& AMode);
// The override rule: conventions on, the segment matched, and another mode chosen.
bool IsManualOverride(bool AFollowConventions, const Model::RigControl::TBandModeConvention& AConvention,
                      const QString& AMode);
// Applies the override rule for a mode set at a frequency with that convention.
void ApplyOverrideRule(TAutoModeState& AAuto, const Model::RigControl::TBandModeConvention& AConvention,
                       const QString& AMode);

// The mode a frequency calls for: locks first, then (conventions on, segment
// matched) the segment's mode unless an override holds in the segment; entering
// another segment or AForce ends an override. True when mode and passband changed.
bool ResolveModeForFreq(const TModeLockState& ALocks, TAutoModeState& AAuto,
                        const Model::RigControl::TBandModeConvention& AConvention, std::int64_t AFreqHz, bool AForce,
                        QString& AMode, std::int32_t& APassbandHz);

// Whether a lock correction may run now: forced, none yet (tick 0), or the
// interval has passed since the last one.
bool CorrectionDue(std::uint64_t ALastTick, std::uint64_t ANow, bool AForce);

// "CW: LOCK", "ARQ: LOCK", "FDV: LOCK", "AUTO: OFF", "AUTO: OVR", "AUTO: " + tag,
// "AUTO: ON"; the compact form without the colon.
QString AutoModeBadgeText(const TModeLockState& ALocks, const TAutoModeState& AAuto,
                          const Model::RigControl::TBandModeConvention& AConvention, bool ACompact);
// "VFO A TUNING  |  " (or B) and the state of the locks and the automatic mode.
QString KeypadTitleText(const TModeLockState& ALocks, const TAutoModeState& AAuto, bool AVfoB,
                        const Model::RigControl::TBandModeConvention& AConvention, std::int64_t AFreqHz,
                        const QString& AMode);

} // namespace Model::RigModeLock
