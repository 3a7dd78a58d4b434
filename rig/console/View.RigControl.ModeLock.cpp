// Which mode the active VFO uses besides the operator's choice: the exclusive
// mode locks of a running modem (CW, then ARQ, then digital voice) and the band
// conventions' automatic mode with its manual override; the automatic-mode
// badge and the keypad title that show their state. The rules themselves are
// Model.RigModeLock; this unit applies them to FSnap, the combos and the rig.
#include "View.RigControl.ModeLock.h"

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

TFreeDvRigLockPolicy TRigTabModeLocks::GetEffectiveLockPolicy() const
{
    return Lock::EffectiveLockPolicy(FLocks);
}

bool TRigTabModeLocks::IsModeLockActive() const
{
    return Lock::IsModeLockActive(FLocks);
}

QString TRigTabModeLocks::GetLockRigMode(std::int64_t AFreqHz) const
{
    return Lock::LockRigMode(FLocks, AFreqHz);
}

bool TRigTabModeLocks::LockAcceptsMode(const QString& AMode, std::int64_t AFreqHz) const
{
    return Lock::LockAcceptsMode(FLocks, AMode, AFreqHz);
}

// Updates FAuto alone and leaves the combos, the snapshot and the rig as they are. The rule runs
// first because the keypad title is built from FAuto and would otherwise show the old override
// state.
void TRigTabModeLocks::ApplyOverrideRuleFor(std::int64_t AFreqHz, const QString& AMode)
{
    Lock::ApplyOverrideRule(FAuto, GetBandModeConvention(AFreqHz), AMode);
    UpdateKeypadTitle(AFreqHz, AMode);
}

// ---- resolution and texts

bool TRigTabModeLocks::ResolveModeForFreq(std::int64_t AFreqHz, bool AForce, QString& AMode,
                                          std::int32_t& APassbandHz)
{
    // AMode and APassbandHz go in as the current values and come back as the resolved ones. A
    // change reaches only the combos here; the caller must still hand it to ApplyActiveModeChange
    // to get it into the snapshot and the rig.
    const bool changed =
        Lock::ResolveModeForFreq(FLocks, FAuto, GetBandModeConvention(AFreqHz), AFreqHz, AForce, AMode, APassbandHz);
    if (changed)
        T.SyncModeFilterCombos(AMode, APassbandHz);
    UpdateKeypadTitle(AFreqHz, AMode);
    return changed;
}

QString TRigTabModeLocks::GetAutoModeBadgeText(bool ACompact) const
{
    return Lock::AutoModeBadgeText(FLocks, FAuto, GetBandModeConvention(T.FSnap.GetActiveFreqHz()), ACompact);
}

void TRigTabModeLocks::UpdateKeypadTitle(std::int64_t AFreqHz, const QString& AMode)
{
    QLabel* title = T.FCtrl.LblKeypadTitle;
    if (!title)
        return;
    const QString text =
        Lock::KeypadTitleText(FLocks, FAuto, T.FSnap.IsVfoBActive(), GetBandModeConvention(AFreqHz), AFreqHz, AMode);
    // An unchanged text is not set again, which spares the label a repaint on repeated calls.
    if (title->text() != text) {
        title->setText(text);
        title->update();
    }
}

// ---- the locks. A lock switched off by another one forgets its last
// correction, so it corrects at once when it comes back.

void TRigTabModeLocks::ApplyLockSwitch(const Lock::TModeLockSwitch& ASwitch)
{
    // The locks are replaced as a whole before anything is enforced, since the enforcing methods
    // read FLocks and not the caller's arguments.
    FLocks = ASwitch.Locks;
    if (ASwitch.ResetCwTick)
        FLastCwModeEnforceTick = 0;
    if (ASwitch.ResetDigitalTick)
        FLastFreeDvModeEnforceTick = 0;
}

void TRigTabModeLocks::SetMaintainCwMode(bool AMaintain)
{
    T.Guarded("CW lock", [&] {
        // Read before ApplyLockSwitch overwrites it. Switching on an already held lock corrects
        // only a mode that has drifted from CW; switching it off keeps the rig's present mode and
        // refreshes just the title and the cards.
        const bool was = FLocks.MaintainCw;
        ApplyLockSwitch(Lock::SwitchModeLock(FLocks, Lock::mlkCw, AMaintain));
        if (AMaintain != was) {
            if (AMaintain) {
                EnforceCwModeLock(true);
            } else {
                UpdateKeypadTitle(T.FSnap.GetActiveFreqHz(), T.FSnap.GetActiveMode());
                T.RepaintCards();
            }
        } else if (AMaintain && !IsCwModeText(T.FSnap.GetActiveMode())) {
            EnforceCwModeLock(true);
        }
    });
}

void TRigTabModeLocks::SetMaintainFreeDvMode(bool AMaintain, TFreeDvRigLockPolicy APolicy)
{
    SetDigitalModeLock("digital voice lock", Lock::mlkFreeDv, AMaintain, APolicy);
}

void TRigTabModeLocks::SetMaintainArqMode(bool AMaintain, TFreeDvRigLockPolicy APolicy)
{
    SetDigitalModeLock("ARQ lock", Lock::mlkArq, AMaintain, APolicy);
}

// Shared by the ARQ and digital voice locks. There is no comparison with the earlier state as for
// CW, because a repeated call may bring another policy. The branch looks at the resulting locks,
// not at AMaintain, so a lock that still holds after the switch is enforced.
void TRigTabModeLocks::SetDigitalModeLock(const char* AWhat, Lock::TModeLockKind AKind, bool AMaintain,
                                          TFreeDvRigLockPolicy APolicy)
{
    T.Guarded(AWhat, [&] {
        ApplyLockSwitch(Lock::SwitchModeLock(FLocks, AKind, AMaintain, APolicy));
        if (IsModeLockActive()) {
            EnforceModeLock(true);
        } else {
            UpdateKeypadTitle(T.FSnap.GetActiveFreqHz(), T.FSnap.GetActiveMode());
            T.RepaintCards();
        }
    });
}

void TRigTabModeLocks::EnforceCwModeLock(bool AForce)
{
    if (!FLocks.MaintainCw)
        return;
    T.Guarded("CW lock enforcement", [&] {
        // A mode that already agrees returns before the tick is touched, so the interval runs from
        // the last correction, not from the last check.
        if (IsCwModeText(T.FSnap.GetActiveMode())) {
            UpdateKeypadTitle(T.FSnap.GetActiveFreqHz(), T.FSnap.GetActiveMode());
            return;
        }
        const std::uint64_t now = T.Now();
        if (!Lock::CorrectionDue(FLastCwModeEnforceTick, now, AForce))
            return;
        // Stamped before the change, so an unforced retest that arrives while the change is being
        // applied falls within the interval. With 900 ms, a call 500 ms later does nothing and one
        // 1000 ms later corrects again.
        FLastCwModeEnforceTick = now;
        const QString mode = QStringLiteral("CW");
        ApplyActiveModeChange(mode, DefaultPassbandHz(mode, rfpNormal));
    });
}

void TRigTabModeLocks::EnforceModeLock(bool AForce)
{
    if (!IsModeLockActive())
        return;
    T.Guarded("mode lock enforcement", [&] {
        const std::int64_t f = T.FSnap.GetActiveFreqHz();
        if (LockAcceptsMode(T.FSnap.GetActiveMode(), f)) {
            UpdateKeypadTitle(f, T.FSnap.GetActiveMode());
            return;
        }
        const std::uint64_t now = T.Now();
        if (!Lock::CorrectionDue(FLastFreeDvModeEnforceTick, now, AForce))
            return;
        // This one tick serves both the ARQ and the digital voice lock.
        FLastFreeDvModeEnforceTick = now;
        const QString mode = GetLockRigMode(f);
        ApplyActiveModeChange(mode, DefaultPassbandHz(mode, rfpNormal));
    });
}

void TRigTabModeLocks::ApplyActiveModeChange(const QString& AMode, std::int32_t APassbandHz)
{
    TRigSnapshot& snap = T.FSnap;
    TRigTabTuning& tuning = T.FTuning;
    T.SyncModeFilterCombos(AMode, APassbandHz);
    if (snap.IsVfoBActive()) {
        snap.ModeB = AMode;
        // The snapshot has a single passband, which follows the receiving VFO. With B active but
        // not receiving, PassbandHz 2400 and a new passband of 500, the snapshot stays at 2400
        // while the combos and the service get 500.
        if (snap.IsRxOnVfoB())
            snap.PassbandHz = APassbandHz;
    } else {
        snap.ModeA = AMode;
        snap.PassbandHz = APassbandHz;
    }
    UpdateKeypadTitle(snap.GetActiveFreqHz(), AMode);
    T.RepaintCards();
    if (T.FService->IsConnectedOrConnecting()) {
        // The quiet window and the online copy are in place before the service is called, so they
        // already hold if the call has an immediate effect.
        tuning.OpenQuietWindow(Model::RigTuning::KQuietTuneMs);
        if (snap.IsVfoBActive())
            tuning.Online().ModeB = AMode;
        else
            tuning.Online().ModeA = AMode;
        tuning.Online().PassbandHz = snap.PassbandHz;
        T.FService->SetModeAndFilter(AMode, APassbandHz);
    } else {
        tuning.StoreOfflineVfoState();
        T.NotifySnapshotChanged();
    }
    tuning.SaveVfoStateSettings();
    tuning.SyncPanToRig();
    T.NotifyLiveVfoTelemetry();
    T.NotifySnapshotChanged();
}

void TRigTabModeLocks::RetestLocksOnActiveVfo(bool AForce)
{
    const QString mode = T.FSnap.GetActiveMode();
    // CW is tested first and at most one lock corrects per call. A mode that agrees costs nothing
    // here, not even a title update.
    if (FLocks.MaintainCw && !IsCwModeText(mode))
        EnforceCwModeLock(AForce);
    else if (IsModeLockActive() && !LockAcceptsMode(mode, T.FSnap.GetActiveFreqHz()))
        EnforceModeLock(AForce);
}

// ---- the badge

void TRigTabModeLocks::ToggleAutoMode()
{
    T.Guarded("automatic mode", [&] {
        // While a lock holds, a click only reapplies it; FAuto and the stored profile stay as they
        // are.
        if (FLocks.MaintainCw) {
            EnforceCwModeLock(true);
            return;
        }
        if (IsModeLockActive()) {
            EnforceModeLock(true);
            return;
        }
        const std::int64_t f = T.FSnap.GetActiveFreqHz();
        QString mode = T.FSnap.GetActiveMode();
        std::int32_t passband = T.FSnap.PassbandHz;
        // From following with an override, the first click ends the override, the second turns
        // following off and the third turns it on again. Only the last two are stored.
        if (FAuto.FollowConventions && FAuto.ManualOverride) {
            // Cleared before resolving, because ResolveModeForFreq decides with FAuto.
            FAuto.ManualOverride = false;
            if (ResolveModeForFreq(f, true, mode, passband))
                ApplyActiveModeChange(mode, passband);
        } else {
            FAuto.FollowConventions = !FAuto.FollowConventions;
            FAuto.ManualOverride = false;
            if (Storage::TConfigStorage* config = T.FConfigStorage) {
                // The whole profile is loaded and saved back with one field changed, so the
                // operator's other settings survive. Without a config storage the choice lives
                // only in FAuto.
                Model::Config::TOperatorProfile profile = config->LoadProfile();
                profile.FollowBandConventions = FAuto.FollowConventions;
                config->SaveProfile(profile);
            }
            if (FAuto.FollowConventions) {
                if (ResolveModeForFreq(f, true, mode, passband))
                    ApplyActiveModeChange(mode, passband);
            } else {
                // Turning following off keeps the current mode. Only the title needs refreshing
                // here, as ResolveModeForFreq does it on the other path.
                UpdateKeypadTitle(f, mode);
            }
        }
        // Needed even when no mode was applied, since FAuto may have changed on its own.
        T.RepaintCards();
    });
}

} // namespace View::RigControl
