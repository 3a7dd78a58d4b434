/*
 * Turns a tuning request and the current rig state into one decision record: the frequency, mode,
 * passband and band to take, the state to remember for the band left, the display updates and the
 * write the rig needs. DecideTuning dispatches by request kind, and the frequency requests are
 * normalised and then meet in DecideTune, while band recall, memory recall and mode changes have
 * their own paths. The input is not modified. Changes to the automatic mode state are made on the
 * decision's copy, which the caller must carry into the next input for overrides to persist.
 */
#include "Model.RigTuning.h"

#include "Model.BandActivity.h"
#include "Model.FrequencyBounds.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.RigControlTab.h"

#include <cstdlib>
#include <utility>

namespace Model::RigTuning {

// An item below zero gives the first step and one past the end gives the last, so the index stays
// inside the table.
std::int64_t TuneStepHzForItem(int AItem)
{
    const auto& table = Model::RigControlTab::KTuneStepTableHz;
    return table[std::size_t(Model::Numbers::ClampLo(AItem, 0, int(table.size()) - 1))];
}

std::int64_t SnapTuneFreqHz(std::int64_t AFreqHz, std::int64_t AStepHz)
{
    // Steps of 0 and 1 leave the frequency as it is. The floor is applied after snapping because
    // rounding could otherwise end below it, so a result at the floor need not lie on the step
    // grid.
    const std::int64_t f = AStepHz > 1 ? Model::RigControl::SnapFreqToStep(AFreqHz, AStepHz) : AFreqHz;
    return std::max(f, KTuneFloorHz);
}

std::int64_t AutoWheelStepHz(const QString& AMode)
{
    // The names are matched whole except for PKT, which may appear anywhere: PKTUSB and PKTFM both
    // get 100 Hz, and only plain FM gets 5000.
    const QString mode = AMode.trimmed().toUpper();
    if (mode == QLatin1String("CW") || mode == QLatin1String("CWR") || mode.contains(u"PKT") ||
        mode == QLatin1String("RTTY"))
        return 100;
    if (mode == QLatin1String("FM"))
        return 5000;
    if (mode == QLatin1String("AM"))
        return 1000;
    return 500;
}

std::int64_t WheelStepHz(const QString& AMode, std::int64_t AStepHz, bool AShift)
{
    // A step of zero or less selects the automatic step of the mode. A chosen step is capped
    // before the multiplication by ten below.
    const std::int64_t step =
        AStepHz <= 0 ? AutoWheelStepHz(AMode) : std::min(AStepHz, Model::Numbers::kMaxFrequencyHz);
    // In USB with the automatic step, one notch is 500 Hz, or 5000 Hz with shift held.
    return AShift ? step * 10 : step;
}

std::int64_t PromoteStepDelta(std::int64_t ADeltaHz, std::int64_t AStepHz)
{
    // With a step of 100, a delta of 10 becomes 100 and -10 becomes -100, while 250 is left alone.
    // Without this, a small nudge would move the dial by less than the step the operator chose.
    if (AStepHz > 1 && ADeltaHz != 0 && ADeltaHz > -AStepHz && ADeltaHz < AStepHz)
        return ADeltaHz < 0 ? -AStepHz : AStepHz;
    return ADeltaHz;
}

std::int64_t SteppedFreqHz(std::int64_t ABaseHz, std::int64_t ADeltaHz)
{
    // The saturating addition keeps an extreme delta from overflowing before the clamp can bring
    // it into range.
    return Model::Numbers::ClampLo(Model::Numbers::SaturatingAdd(ABaseHz, ADeltaHz), KStepFloorHz,
                                   Model::Numbers::kMaxFrequencyHz);
}

QString BandOfFreqHz(std::int64_t AFreqHz)
{
    return Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
}

bool IsNoBand(const QString& ABand)
{
    // An empty name, GEN and Other all mean that the frequency lies in no particular band.
    const QString band = ABand.trimmed();
    return band.isEmpty() || band.compare(u"GEN", Qt::CaseInsensitive) == 0 ||
           band.compare(u"Other", Qt::CaseInsensitive) == 0;
}

bool BandChanges(const QString& AOldBand, const QString& ANewBand)
{
    // The test is one-sided: tuning from 20m into no band is not a change, but tuning from no band
    // into 20m is.
    return !IsNoBand(ANewBand) && ANewBand.trimmed().compare(AOldBand.trimmed(), Qt::CaseInsensitive) != 0;
}

int FilterItemForPassband(const QString& AMode, std::int32_t APassbandHz)
{
    using namespace Model::RigControl;
    // The presets are tried from wide to narrow and the first within 60 Hz wins, so where two
    // defaults lie close together the wider item is chosen. A default of 2400 would accept 2340 to
    // 2460.
    for (const auto& [preset, item] : {std::pair{rfpWide, 0}, std::pair{rfpNormal, 1}, std::pair{rfpNarrow, 2}})
        if (std::abs(APassbandHz - DefaultPassbandHz(AMode, preset)) <= 60)
            return item;
    // Item 3 stands for a passband that matches no preset.
    return 3;
}

// ---- the tuning decision

namespace {

using namespace Model::RigControl;
namespace Lock = Model::RigModeLock;

// Clients tune no lower than this.
constexpr std::int64_t KExternalFreqFloorHz = 30000;

bool SameText(const QString& A, const QString& B)
{
    return A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

// A band's state as the band memory stores it (the state remembered on the
// way out is what a read of that band returns next).
std::optional<TBandState> StoredForm(const TBandState& AState)
{
    // A state without a frequency, or outside the bands, has no stored form. Leaving relies on
    // this to decide whether anything is remembered.
    if (AState.FreqHz <= 0 || IsNoBand(BandOfFreqHz(AState.FreqHz)))
        return std::nullopt;
    TBandState s = AState;
    s.Mode = AState.Mode.trimmed().toUpper();
    if (s.Mode.isEmpty())
        s.Mode = QStringLiteral("USB");
    // This must follow the mode fallback, because the default passband depends on the final mode.
    if (s.PassbandHz <= 0)
        s.PassbandHz = DefaultPassbandHz(s.Mode, rfpNormal);
    return s;
}

bool LoadBandMemory(const TTuneInput& AIn, const TTuneDecision& ADecision, const QString& ABand, TBandState& AOut)
{
    if (!AIn.BandMemory)
        return false;
    // The state being left has not reached the memory yet. If the requested band is the one being
    // left, reading the memory would return an older state, so callers must fill RememberLeft
    // before they call this.
    if (ADecision.RememberLeft) {
        if (const std::optional<TBandState> left = StoredForm(*ADecision.RememberLeft);
            left && SameText(BandOfFreqHz(left->FreqHz), ABand)) {
            AOut = *left;
            return true;
        }
    }
    return AIn.BandMemory(ABand, AOut);
}

// The state left behind, when it lies in a band (only then is it remembered).
std::optional<TBandState> Leaving(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz)
{
    // StoredForm serves only as a test here; the state is handed on unnormalised.
    if (!StoredForm({AFreqHz, AMode, APassbandHz}))
        return std::nullopt;
    return TBandState{AFreqHz, AMode, APassbandHz};
}

std::optional<TBandState> LeavingActive(const TRigSnapshot& ASnap)
{
    return Leaving(ASnap.GetActiveFreqHz(), ASnap.GetActiveMode(), ASnap.PassbandHz);
}

// The central step: every frequency request ends here.
TTuneDecision DecideTune(const TTuneInput& AIn, bool ATargetVfoB, std::int64_t AFreqHz, const QString& AMode,
                         bool AForceBandSelect, bool AUpdateFreqEntry)
{
    const TRigSnapshot& snap = AIn.Snap;
    TTuneDecision d;
    // Copied before the first return, so that a request that does nothing still hands back the
    // automatic state unchanged.
    d.AutoMode = AIn.AutoMode;
    // DecideTuning uses this exit on purpose, passing frequency 0 for input it cannot use.
    if (AFreqHz <= 0)
        return d;
    d.Act = true;
    d.TargetVfoB = ATargetVfoB;
    d.TargetActive = ATargetVfoB == snap.IsVfoBActive();
    const std::int64_t f = std::max(AFreqHz, KTuneFloorHz);
    d.FreqHz = f;

    // A VFO B without a frequency or mode of its own is judged by VFO A's values.
    const std::int64_t oldFreq = ATargetVfoB && snap.FreqBHz > 0 ? snap.FreqBHz : snap.FreqAHz;
    QString oldMode = ATargetVfoB && !snap.ModeB.trimmed().isEmpty() ? snap.ModeB : snap.ModeA;
    if (oldMode.trimmed().isEmpty())
        oldMode = QStringLiteral("USB");
    d.Band = BandOfFreqHz(f);
    const bool bandChanged = BandChanges(BandOfFreqHz(oldFreq), d.Band);
    // Only the active VFO feeds the band memory. This has to be set before LoadBandMemory is
    // called below, which looks at it.
    if (d.TargetActive && (AForceBandSelect || bandChanged))
        d.RememberLeft = Leaving(oldFreq, oldMode, snap.PassbandHz);

    const TBandModeConvention conv = GetBandModeConvention(f);
    if (!AMode.trimmed().isEmpty()) {
        d.Mode = AMode.trimmed().toUpper();
        // The old mode is the CW fallback: under the CW lock, a request for USB while in CWR stays
        // in CWR. The inactive VFO takes the requested mode without asking the locks.
        if (d.TargetActive)
            d.Mode = Lock::LockedMode(AIn.Locks, d.Mode, oldMode, f);
        // Taken after the lock has had its say, so the passband belongs to the mode really used.
        d.PassbandHz = DefaultPassbandHz(d.Mode, rfpNormal);
        d.ModeChanged = !SameText(d.Mode, oldMode);
        if (d.TargetActive) {
            // A mode named in the request counts as a choice, so one that differs from a matched
            // convention marks an override while conventions are on.
            Lock::ApplyOverrideRule(d.AutoMode, conv, d.Mode);
            d.UpdateKeypadTitle = true;
            d.SyncCombos = true;
        }
    } else {
        d.Mode = oldMode;
        d.PassbandHz = snap.PassbandHz;
        if (d.TargetActive) {
            // Into another band with the conventions off, the band's remembered
            // mode (not its frequency) or its default mode comes along.
            if (bandChanged && !d.AutoMode.FollowConventions) {
                TBandState stored;
                // A remembered state without a mode counts as missing, and the band's default mode
                // is used instead.
                if (LoadBandMemory(AIn, d, d.Band, stored) && !stored.Mode.trimmed().isEmpty()) {
                    d.Mode = stored.Mode.trimmed().toUpper();
                    d.PassbandHz = stored.PassbandHz > 0 ? stored.PassbandHz : DefaultPassbandHz(d.Mode, rfpNormal);
                } else {
                    // Called only for the mode it writes into its second argument; the default
                    // frequency is dropped because the requested one stands.
                    BandDefaultFreqAndMode(d.Band, d.Mode);
                    d.PassbandHz = DefaultPassbandHz(d.Mode, rfpNormal);
                }
                d.SyncCombos = true;
            }
            // The locks can still replace the mode taken from the band memory. Passing the band
            // select flag as force ends an override even when the segment stays the same.
            const bool resolved =
                Lock::ResolveModeForFreq(AIn.Locks, d.AutoMode, conv, f, AForceBandSelect, d.Mode, d.PassbandHz);
            d.SyncCombos = d.SyncCombos || resolved;
            // Both tests are needed: the band memory may have changed the mode above even when the
            // resolver had nothing to correct.
            d.ModeChanged = resolved || !SameText(d.Mode, oldMode);
            d.UpdateKeypadTitle = true;
        } else if (d.AutoMode.FollowConventions && conv.Matched && !Lock::ConventionAcceptsMode(conv, d.Mode)) {
            // The other VFO follows the band conventions but takes no lock.
            d.Mode = conv.RigMode;
            d.ModeChanged = true;
        }
    }

    if (d.TargetActive)
        d.Entry = AUpdateFreqEntry ? euReplace : euFollow;
    // Entering another band is treated like an explicit band selection from here on.
    d.ForceBandSelect = AForceBandSelect || bandChanged;
    if (AIn.Online) {
        d.QuietMs = KQuietTuneMs;
        // A plain frequency write is enough only when neither the band nor the mode changes;
        // otherwise the rig gets the full band write.
        d.RigWrite = d.ForceBandSelect || d.ModeChanged ? rwTuneBand : rwSetFreq;
    }
    return d;
}

TTuneDecision DecideStep(const TTuneInput& AIn, bool AVfoB, std::int64_t ADeltaHz)
{
    TTuneDecision d;
    d.AutoMode = AIn.AutoMode;
    // Tested before the dial lock, so an empty step raises no banner.
    if (ADeltaHz == 0)
        return d;
    if (AIn.Snap.DialLocked) {
        d.Banner = KDialLockBanner;
        d.BannerMs = KDialLockBannerMs;
        return d;
    }
    // Promotion comes before the addition, so the step counts from the current frequency and is
    // not aligned to the step grid.
    const std::int64_t delta = PromoteStepDelta(ADeltaHz, AIn.TuneStepHz);
    // Online, the rig's newest frequency is the base, not the tab's copy.
    const TRigSnapshot& base = AIn.Online ? AIn.RigSnap : AIn.Snap;
    std::int64_t from = 0;
    // When the rig reports no frequency for VFO B, the step starts from the tab's VFO A; VFO A
    // itself falls back to a fixed start frequency.
    if (AVfoB)
        from = base.FreqBHz > 0 ? base.FreqBHz : AIn.Snap.FreqAHz;
    else
        from = base.FreqAHz > 0 ? base.FreqAHz : KStepFallbackHz;
    // No mode is named, so DecideTune keeps the current one unless a lock, the conventions or a
    // band change calls for another.
    return DecideTune(AIn, AVfoB, SteppedFreqHz(from, delta), QString(), false, false);
}

TTuneDecision DecideBandRecall(const TTuneInput& AIn, const QString& ABand)
{
    const TRigSnapshot& snap = AIn.Snap;
    TTuneDecision d;
    d.AutoMode = AIn.AutoMode;
    const QString band = ABand.trimmed();
    if (band.isEmpty())
        return d;
    d.Act = true;
    d.TargetVfoB = snap.IsVfoBActive();
    d.TargetActive = true;
    d.Band = band;
    // Set before the memory is read, so recalling the band already in use returns to the present
    // state and not to an older one.
    d.RememberLeft = LeavingActive(snap);

    QString defaultMode;
    const std::int64_t defaultFreq = BandDefaultFreqAndMode(band, defaultMode);
    TBandState stored;
    // A remembered frequency is used only if it really lies in the requested band; a stale or
    // misfiled entry falls through to the defaults.
    const bool fromMemory = LoadBandMemory(AIn, d, band, stored) && stored.FreqHz > 0 &&
                            SameText(BandOfFreqHz(stored.FreqHz), band);
    if (fromMemory) {
        d.FreqHz = SnapTuneFreqHz(stored.FreqHz, AIn.TuneStepHz);
        // Snapping must not carry the remembered frequency out of its band.
        if (!SameText(BandOfFreqHz(d.FreqHz), band))
            d.FreqHz = stored.FreqHz;
        d.Mode = stored.Mode.trimmed().toUpper();
        // The default mode was filled in above even when the memory is used, so it is ready for an
        // entry without a mode.
        if (d.Mode.isEmpty())
            d.Mode = defaultMode;
        d.PassbandHz = stored.PassbandHz > 0 ? stored.PassbandHz : DefaultPassbandHz(d.Mode, rfpNormal);
        // The remembered mode wins over the convention, and marks an override.
        Lock::ApplyOverrideRule(d.AutoMode, GetBandModeConvention(d.FreqHz), d.Mode);
    } else {
        d.FreqHz = SnapTuneFreqHz(defaultFreq, AIn.TuneStepHz);
        d.Mode = defaultMode;
        d.PassbandHz = DefaultPassbandHz(d.Mode, rfpNormal);
        // Forced, so recalling a band through its defaults ends any override. The result is not
        // needed because the mode and passband are written in place.
        Lock::ResolveModeForFreq(AIn.Locks, d.AutoMode, GetBandModeConvention(d.FreqHz), d.FreqHz, true, d.Mode,
                                 d.PassbandHz);
    }
    // The locks win over the memory and the defaults.
    const QString locked = Lock::LockedMode(AIn.Locks, d.Mode, QString(), d.FreqHz);
    // The passband is recomputed only when a lock replaced the mode, which keeps a remembered
    // width otherwise.
    if (locked != d.Mode) {
        d.Mode = locked;
        d.PassbandHz = DefaultPassbandHz(d.Mode, rfpNormal);
    }
    d.UpdateKeypadTitle = true;
    d.SyncCombos = true;
    d.Entry = euFollow;
    d.ForceBandSelect = true;
    if (AIn.Online) {
        d.QuietMs = KQuietBandRecallMs;
        d.RigWrite = rwTuneBand;
    }
    return d;
}

TTuneDecision DecideMemoryRecall(const TTuneInput& AIn, const TRigMemoryPreset& APreset)
{
    TTuneDecision d;
    d.AutoMode = AIn.AutoMode;
    // A preset without a VFO A frequency is treated as empty and changes nothing.
    if (APreset.FreqAHz <= 0)
        return d;
    d.Act = true;
    d.TargetActive = true;
    d.Preset = APreset;
    // The edits go into the decision's copy of the preset, so the rig is given the locked mode
    // while the caller's preset stays as it was saved.
    TRigMemoryPreset& p = d.Preset;
    const QString locked = Lock::LockedMode(AIn.Locks, p.ModeA, QString(), p.FreqAHz);
    if (locked != p.ModeA) {
        p.ModeA = locked;
        // The old width belonged to the replaced mode, so the preset's own filter choice is
        // applied to the new one.
        p.PassbandHz = DefaultPassbandHz(p.ModeA, p.FilterPreset);
    }
    d.RememberLeft = LeavingActive(AIn.Snap);
    d.FreqHz = p.FreqAHz;
    d.Mode = p.ModeA.trimmed().toUpper();
    d.PassbandHz = p.PassbandHz > 0 ? p.PassbandHz : DefaultPassbandHz(d.Mode, p.FilterPreset);
    d.Entry = euFollow;
    if (AIn.Online && !p.ModeA.trimmed().isEmpty())
        d.QuietMs = KQuietMemoryRecallMs;
    d.RigWrite = rwApplyPreset;
    return d;
}

// The mode requests for the active VFO: the quiet window and the rig's write.
TTuneDecision ActiveModeDecision(const TTuneInput& AIn, const QString& AMode, std::int32_t APassbandHz)
{
    TTuneDecision d;
    d.AutoMode = AIn.AutoMode;
    d.Act = true;
    d.TargetVfoB = AIn.Snap.IsVfoBActive();
    d.TargetActive = true;
    d.FreqHz = AIn.Snap.GetActiveFreqHz();
    d.Band = BandOfFreqHz(d.FreqHz);
    d.Mode = AMode;
    d.PassbandHz = APassbandHz;
    // Compared without regard to case or outer spaces, so choosing the mode already in use does
    // not count as a change.
    d.ModeChanged = !SameText(AMode, AIn.Snap.GetActiveMode());
    d.UpdateKeypadTitle = true;
    if (AIn.Online) {
        d.QuietMs = KQuietTuneMs;
        d.RigWrite = rwSetMode;
    }
    return d;
}

TTuneDecision DecideModeSelect(const TTuneInput& AIn, const QString& AMode, int AFilter)
{
    const TRigSnapshot& snap = AIn.Snap;
    QString mode = AMode.trimmed();
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    // A lock refuses the choice: the combos go back to what it allows.
    const QString locked = Lock::LockedMode(AIn.Locks, mode, snap.GetActiveMode(), snap.GetActiveFreqHz());
    // Under the CW lock, choosing USB while in CW yields CW, which differs from the choice and is
    // therefore a refusal.
    const bool refused = !SameText(locked, mode);
    // The filter item as the combos end up: the refused choice's combos show the
    // current passband, and the "BW" item does not outlive a change of mode.
    int filter = AFilter;
    // A refused choice must not change the filter by accident, so the item is worked out again
    // from the current passband, provided one is known.
    if (refused && snap.PassbandHz > 0)
        filter = FilterItemForPassband(locked, snap.PassbandHz);
    // A passband outside the presets only makes sense for the mode it was set in, so a new mode
    // starts with the normal filter.
    if (filter == 3 && !SameText(locked, snap.GetActiveMode()))
        filter = 1;
    const TRigFilterPreset preset = filter == 0 ? rfpWide : filter == 2 ? rfpNarrow : rfpNormal;
    // Item 3 keeps the current passband, and the preset picked above is then not used.
    const std::int32_t passband = filter == 3 ? snap.PassbandHz : DefaultPassbandHz(locked, preset);
    TTuneDecision d = ActiveModeDecision(AIn, locked, passband);
    Lock::ApplyOverrideRule(d.AutoMode, GetBandModeConvention(d.FreqHz), locked);
    // An accepted choice already matches what the combos show, so they are synchronised only after
    // a refusal.
    d.SyncCombos = refused;
    return d;
}

TTuneDecision DecideExternalMode(const TTuneInput& AIn, const QString& AMode, std::int32_t APassbandHz)
{
    const TRigSnapshot& snap = AIn.Snap;
    QString mode = AMode.trimmed().toUpper();
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    // The present mode is the fallback, so a client asking for a voice mode under the CW lock
    // leaves a rig in CWR where it is.
    mode = Lock::LockedMode(AIn.Locks, mode, snap.GetActiveMode(), snap.GetActiveFreqHz());
    // A passband the client gives is kept even when a lock replaced the mode.
    TTuneDecision d = ActiveModeDecision(AIn, mode, APassbandHz >= 1 ? APassbandHz : DefaultPassbandHz(mode, rfpNormal));
    // A client that sets an unusual mode marks an override, as the operator does.
    Lock::ApplyOverrideRule(d.AutoMode, GetBandModeConvention(d.FreqHz), mode);
    d.SyncCombos = true;
    return d;
}

// The rig's dial moved the active VFO: the locks and the band conventions may
// ask for another mode, written with the shorter quiet window of automatic mode.
TTuneDecision DecideRigDialMoved(const TTuneInput& AIn, std::int64_t AFreqHz, const QString& AMode,
                                 std::int32_t APassbandHz)
{
    TTuneDecision d;
    d.AutoMode = AIn.AutoMode;
    d.TargetVfoB = AIn.Snap.IsVfoBActive();
    d.TargetActive = true;
    d.FreqHz = AFreqHz;
    d.Band = BandOfFreqHz(AFreqHz);
    d.Mode = AMode;
    d.PassbandHz = APassbandHz;
    d.UpdateKeypadTitle = true;
    // Not forced, so turning the dial within a segment keeps the operator's override, and crossing
    // into another segment ends it. The mode and passband the rig reported are replaced only when
    // this returns true.
    d.ModeChanged = Lock::ResolveModeForFreq(AIn.Locks, d.AutoMode, GetBandModeConvention(AFreqHz), AFreqHz, false,
                                             d.Mode, d.PassbandHz);
    // Nothing is tuned; only a changed mode goes to the snapshot and the rig.
    d.Act = true;
    d.SyncCombos = d.ModeChanged;
    // With no change of mode nothing is written back, so the rig's own tuning is not answered with
    // a command.
    if (d.ModeChanged) {
        d.QuietMs = KQuietAutoModeMs;
        d.RigWrite = rwSetMode;
    }
    return d;
}

} // namespace

// Entry point for the request kinds: it cleans up the raw input of each and passes it to the
// matching decision. Input that cannot be used is sent to DecideTune with frequency 0, which
// returns a decision that only carries the automatic state.
TTuneDecision DecideTuning(const TTuneInput& AInput)
{
    const TTuneRequest& r = AInput.Request;
    const bool activeB = AInput.Snap.IsVfoBActive();
    switch (r.Kind) {
    case trkTune:
        return DecideTune(AInput, r.TargetVfoB, r.FreqHz, r.Mode, r.ForceBandSelect, r.UpdateFreqEntry);
    case trkQsyEntry: {
        const std::int64_t parsed = ParseFrequencyTextHz(r.Text);
        if (parsed <= 0)
            return DecideTune(AInput, activeB, 0, QString(), false, false);
        // The typed frequency is snapped to the step first, and the last argument then replaces
        // the entry text with the result.
        return DecideTune(AInput, activeB, SnapTuneFreqHz(parsed, AInput.TuneStepHz), QString(), false, true);
    }
    case trkSpot: {
        // Written as a negation so that a NaN is turned away along with zero and negative values.
        if (!(r.FreqKHz > 0))
            return DecideTune(AInput, activeB, 0, QString(), false, false);
        // The product is rounded to whole Hz before snapping: 14074.0 kHz becomes 14074000.
        const std::int64_t f = SnapTuneFreqHz(Model::Numbers::RoundHalfEven(r.FreqKHz * 1000.0), AInput.TuneStepHz);
        // A spot without a mode passes none on, which leaves the choice to the locks and
        // conventions. A given mode is translated at the snapped frequency, the one that will be
        // tuned.
        const QString mode = r.Mode.trimmed().isEmpty() ? QString() : LogModeToRigMode(r.Mode, f);
        return DecideTune(AInput, activeB, f, mode, false, false);
    }
    case trkStep:
        return DecideStep(AInput, r.TargetVfoB, r.DeltaHz);
    case trkWheel: {
        // The mode matters only for the automatic step, so the wheel over VFO B uses B's mode when
        // it has one.
        const QString mode = r.TargetVfoB ? ModeBOrA(AInput.Snap) : AInput.Snap.ModeA;
        const int notches = r.Notches;
        // The sign of the notches gives the direction: two notches down in USB with shift and the
        // automatic step make 500 * 10 * -2 = -10000 Hz.
        return DecideStep(AInput, r.TargetVfoB, WheelStepHz(mode, AInput.TuneStepHz, r.Shift) * notches);
    }
    case trkExternalFreq:
        // The floor is applied before DecideTune sees the value, so a client's zero is raised to
        // the floor and not taken as an unusable request.
        return DecideTune(AInput, r.TargetVfoB, std::max(r.FreqHz, KExternalFreqFloorHz), QString(), false, false);
    case trkBandRecall:
        return DecideBandRecall(AInput, r.Text);
    case trkMemoryRecall:
        return DecideMemoryRecall(AInput, r.Preset);
    case trkModeSelect:
        return DecideModeSelect(AInput, r.Mode, r.Filter);
    case trkExternalMode:
        return DecideExternalMode(AInput, r.Mode, r.PassbandHz);
    case trkRigDialMoved:
        return DecideRigDialMoved(AInput, r.FreqHz, r.Mode, r.PassbandHz);
    }
    // Reached only for a kind outside the cases above, and decides nothing.
    return DecideTune(AInput, activeB, 0, QString(), false, false);
}

QString ModeBOrA(const Model::RigControl::TRigSnapshot& ASnap)
{
    // The text is returned as stored; trimming only decides whether VFO B has a mode of its own.
    return ASnap.ModeB.trimmed().isEmpty() ? ASnap.ModeA : ASnap.ModeB;
}

} // namespace Model::RigTuning
