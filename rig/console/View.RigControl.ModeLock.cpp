// Which mode the active VFO uses besides the operator's choice: the exclusive
// mode locks of a running modem (CW, then ARQ, then digital voice) and the band
// conventions' automatic mode with its manual override; the automatic-mode
// badge and the keypad title that show their state. The rules themselves are
// Model.RigModeLock; this unit applies them to FSnap, the combos and the rig.
#include "View.RigControl.Internal.h"

#include "Model.RigControl.Bands.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"

#include <QLabel>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using namespace Model::FreeDvRigLock;
namespace Lock = Model::RigModeLock;

// ---- state

Lock::TModeLockState TRigControlController::LockState() const
{
    return FModeLocks;
}

Lock::TAutoModeState TRigControlController::AutoModeState() const
{
    Lock::TAutoModeState s;
    s.FollowConventions = FFollowBandConventions;
    s.ManualOverride = FAutoModeManualOverride;
    s.LastSegmentKey = FLastAutoSegmentKey;
    return s;
}

void TRigControlController::SetAutoModeState(const Lock::TAutoModeState& AState)
{
    FFollowBandConventions = AState.FollowConventions;
    FAutoModeManualOverride = AState.ManualOverride;
    FLastAutoSegmentKey = AState.LastSegmentKey;
}

TFreeDvRigLockPolicy TRigControlController::GetEffectiveLockPolicy() const
{
    return Lock::EffectiveLockPolicy(LockState());
}

bool TRigControlController::IsModeLockActive() const
{
    return Lock::IsModeLockActive(LockState());
}

QString TRigControlController::GetLockRigMode(std::int64_t AFreqHz) const
{
    return Lock::LockRigMode(LockState(), AFreqHz);
}

bool TRigControlController::LockAcceptsMode(const QString& AMode, std::int64_t AFreqHz) const
{
    return Lock::LockAcceptsMode(LockState(), AMode, AFreqHz);
}

void TRigControlController::ApplyOverrideRuleFor(std::int64_t AFreqHz, const QString& AMode)
{
    Lock::TAutoModeState s = AutoModeState();
    Lock::ApplyOverrideRule(s, GetBandModeConvention(AFreqHz), AMode);
    SetAutoModeState(s);
}

// ---- resolution and texts

bool TRigControlController::ResolveModeForFreq(std::int64_t AFreqHz, bool AForce, QString& AMode,
                                               std::int32_t& APassbandHz)
{
    Lock::TAutoModeState s = AutoModeState();
    const bool changed =
        Lock::ResolveModeForFreq(LockState(), s, GetBandModeConvention(AFreqHz), AFreqHz, AForce, AMode, APassbandHz);
    SetAutoModeState(s);
    if (changed)
        SyncModeFilterCombos(AMode, APassbandHz);
    UpdateKeypadTitle(AFreqHz, AMode);
    return changed;
}

QString TRigControlController::GetAutoModeBadgeText(bool ACompact) const
{
    return Lock::AutoModeBadgeText(LockState(), AutoModeState(), GetBandModeConvention(FSnap.GetActiveFreqHz()),
                                   ACompact);
}

void TRigControlController::UpdateKeypadTitle(std::int64_t AFreqHz, const QString& AMode)
{
    if (!FCtrl.LblKeypadTitle)
        return;
    const QString text = Lock::KeypadTitleText(LockState(), AutoModeState(), FSnap.IsVfoBActive(),
                                               GetBandModeConvention(AFreqHz), AFreqHz, AMode);
    if (FCtrl.LblKeypadTitle->text() != text) {
        FCtrl.LblKeypadTitle->setText(text);
        FCtrl.LblKeypadTitle->update();
    }
}

// ---- the locks. A lock switched off by another one forgets its last
// correction, so it corrects at once when it comes back.

void TRigControlController::ApplyLockSwitch(const Lock::TModeLockSwitch& ASwitch)
{
    FModeLocks = ASwitch.Locks;
    if (ASwitch.ResetCwTick)
        FLastCwModeEnforceTick = 0;
    if (ASwitch.ResetDigitalTick)
        FLastFreeDvModeEnforceTick = 0;
}

void TRigControlController::SetMaintainCwMode(bool AMaintain)
{
    Guarded("CW lock", [&] {
        const bool was = FModeLocks.MaintainCw;
        ApplyLockSwitch(Lock::SwitchModeLock(FModeLocks, Lock::mlkCw, AMaintain));
        if (AMaintain != was) {
            if (AMaintain) {
                EnforceCwModeLock(true);
            } else {
                UpdateKeypadTitle(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode());
                RepaintCards();
            }
        } else if (AMaintain && !IsCwModeText(FSnap.GetActiveMode())) {
            EnforceCwModeLock(true);
        }
    });
}

void TRigControlController::SetMaintainFreeDvMode(bool AMaintain, TFreeDvRigLockPolicy APolicy)
{
    SetDigitalModeLock("digital voice lock", Lock::mlkFreeDv, AMaintain, APolicy);
}

void TRigControlController::SetMaintainArqMode(bool AMaintain, TFreeDvRigLockPolicy APolicy)
{
    SetDigitalModeLock("ARQ lock", Lock::mlkArq, AMaintain, APolicy);
}

void TRigControlController::SetDigitalModeLock(const char* AWhat, Lock::TModeLockKind AKind, bool AMaintain,
                                               TFreeDvRigLockPolicy APolicy)
{
    Guarded(AWhat, [&] {
        ApplyLockSwitch(Lock::SwitchModeLock(FModeLocks, AKind, AMaintain, APolicy));
        if (IsModeLockActive()) {
            EnforceModeLock(true);
        } else {
            UpdateKeypadTitle(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode());
            RepaintCards();
        }
    });
}

void TRigControlController::EnforceCwModeLock(bool AForce)
{
    if (!FModeLocks.MaintainCw)
        return;
    Guarded("CW lock enforcement", [&] {
        if (IsCwModeText(FSnap.GetActiveMode())) {
            UpdateKeypadTitle(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode());
            return;
        }
        const std::uint64_t now = Now();
        if (!Lock::CorrectionDue(FLastCwModeEnforceTick, now, AForce))
            return;
        FLastCwModeEnforceTick = now;
        const QString mode = QStringLiteral("CW");
        ApplyActiveModeChange(mode, DefaultPassbandHz(mode, rfpNormal));
    });
}

void TRigControlController::EnforceModeLock(bool AForce)
{
    if (!IsModeLockActive())
        return;
    Guarded("mode lock enforcement", [&] {
        const std::int64_t f = FSnap.GetActiveFreqHz();
        if (LockAcceptsMode(FSnap.GetActiveMode(), f)) {
            UpdateKeypadTitle(f, FSnap.GetActiveMode());
            return;
        }
        const std::uint64_t now = Now();
        if (!Lock::CorrectionDue(FLastFreeDvModeEnforceTick, now, AForce))
            return;
        FLastFreeDvModeEnforceTick = now;
        const QString mode = GetLockRigMode(f);
        ApplyActiveModeChange(mode, DefaultPassbandHz(mode, rfpNormal));
    });
}

void TRigControlController::ApplyActiveModeChange(const QString& AMode, std::int32_t APassbandHz)
{
    SyncModeFilterCombos(AMode, APassbandHz);
    if (FSnap.IsVfoBActive()) {
        FSnap.ModeB = AMode;
        if (FSnap.IsRxOnVfoB())
            FSnap.PassbandHz = APassbandHz;
    } else {
        FSnap.ModeA = AMode;
        FSnap.PassbandHz = APassbandHz;
    }
    UpdateKeypadTitle(FSnap.GetActiveFreqHz(), AMode);
    RepaintCards();
    if (FService->IsConnectedOrConnecting()) {
        FTuning.OpenQuietWindow(Model::RigTuning::KQuietTuneMs);
        if (FSnap.IsVfoBActive())
            FTuning.Online().ModeB = AMode;
        else
            FTuning.Online().ModeA = AMode;
        FTuning.Online().PassbandHz = FSnap.PassbandHz;
        FService->SetModeAndFilter(AMode, APassbandHz);
    } else {
        FTuning.StoreOfflineVfoState();
        NotifySnapshotChanged();
    }
    FTuning.SaveVfoStateSettings();
    FTuning.SyncPanToRig();
    NotifyLiveVfoTelemetry();
    NotifySnapshotChanged();
}

void TRigControlController::RetestLocksOnActiveVfo()
{
    if (FModeLocks.MaintainCw && !IsCwModeText(FSnap.GetActiveMode()))
        EnforceCwModeLock(true);
    else if (IsModeLockActive() && !LockAcceptsMode(FSnap.GetActiveMode(), FSnap.GetActiveFreqHz()))
        EnforceModeLock(true);
}

// ---- the badge

void TRigControlController::ToggleAutoMode()
{
    Guarded("automatic mode", [&] {
        if (FModeLocks.MaintainCw) {
            EnforceCwModeLock(true);
            return;
        }
        if (IsModeLockActive()) {
            EnforceModeLock(true);
            return;
        }
        const std::int64_t f = FSnap.GetActiveFreqHz();
        QString mode = FSnap.GetActiveMode();
        std::int32_t passband = FSnap.PassbandHz;
        if (FFollowBandConventions && FAutoModeManualOverride) {
            FAutoModeManualOverride = false;
            if (ResolveModeForFreq(f, true, mode, passband))
                ApplyActiveModeChange(mode, passband);
        } else {
            FFollowBandConventions = !FFollowBandConventions;
            FAutoModeManualOverride = false;
            if (FConfigStorage) {
                Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
                profile.FollowBandConventions = FFollowBandConventions;
                FConfigStorage->SaveProfile(profile);
            }
            if (FFollowBandConventions) {
                if (ResolveModeForFreq(f, true, mode, passband))
                    ApplyActiveModeChange(mode, passband);
            } else {
                UpdateKeypadTitle(f, mode);
            }
        }
        RepaintCards();
    });
}

} // namespace View::RigControl
