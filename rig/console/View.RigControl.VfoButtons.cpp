// The rig tab's VFO, PTT and receiver buttons (TRigTabVfoButtons).
#include "View.RigControl.VfoButtons.h"

#include "View.RigControl.Internal.h"

#include "Model.RigTuning.h"
#include "Service.RigControl.h"

namespace View::RigControl {

using namespace Model::RigTuning;

// ---- VFO selection, swap, equalise, split, RIT

void TRigTabVfoButtons::SelectActiveVfo(bool AVfoB)
{
    TRigSnapshot& snap = T.FSnap;
    T.Guarded("VFO selection", [&] {
        // The band state being left is stored before ActiveVfo changes, since the getters follow
        // the active VFO.
        T.FTuning.RememberBandLastState(snap.GetActiveFreqHz(), snap.GetActiveMode(), snap.PassbandHz);
        snap.ActiveVfo = AVfoB ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
        if (snap.ModeB.trimmed().isEmpty())
            snap.ModeB = snap.ModeA;
        // An unset B takes over A's frequency: with A at 14074000 and B at 0, selecting B gives
        // 14074000 on both.
        if (AVfoB && snap.FreqBHz <= 0)
            snap.FreqBHz = snap.FreqAHz;
        // Both frequencies are derived from the VFO fields, so they are recomputed after the last
        // of those edits and before anything is drawn.
        snap.RxFreqHz = snap.GetEffectiveRxFreqHz();
        snap.TxFreqHz = snap.GetEffectiveTxFreqHz();

        const std::int64_t f = snap.GetActiveFreqHz();
        T.FModeLocks.ApplyOverrideRuleFor(f, snap.GetActiveMode());
        T.FTuning.UpdateFreqEntryText(f);
        T.SyncModeFilterCombos(snap.GetActiveMode(), snap.PassbandHz);
        T.FTheme.ApplyVfoToggleColors();
        T.FTheme.ApplyBandButtonStyles(true);
        T.RepaintCards();

        if (T.FService->IsConnectedOrConnecting()) {
            // The quiet window is opened and the memo brought to the new state before the command
            // goes to the rig, so the memo already agrees with what the rig is being told.
            T.FTuning.OpenQuietWindow(KQuietTuneMs);
            TOnlineVfoMemo& last = T.FTuning.Online();
            last.Vfo = snap.ActiveVfo;
            last.FreqAHz = snap.FreqAHz;
            last.FreqBHz = snap.FreqBHz;
            last.ModeA = snap.ModeA;
            last.ModeB = snap.ModeB;
            T.FService->SetActiveVfo(AVfoB);
        }
        T.FTuning.CommitVfoChange();
        T.FModeLocks.RetestLocksOnActiveVfo(true);
    });
}

void TRigTabVfoButtons::HandleSelectVfoClick()
{
    // One button serves both directions by selecting whichever VFO is not active now.
    SelectActiveVfo(!T.FSnap.IsVfoBActive());
}

void TRigTabVfoButtons::HandleSwapABClick()
{
    TRigSnapshot& snap = T.FSnap;
    T.Guarded("VFO swap", [&] {
        T.FTuning.RememberBandLastState(snap.GetActiveFreqHz(), snap.GetActiveMode(), snap.PassbandHz);
        // The old values are copied out first because the assignments below overwrite fields that
        // later ones still need.
        const std::int64_t oldA = snap.FreqAHz;
        const std::int64_t oldB = snap.FreqBHz;
        const QString oldModeA = snap.ModeA;
        const QString oldModeB = snap.ModeB;
        // A keeps its frequency when B has none; B always receives the old A.
        if (oldB > 0)
            snap.FreqAHz = oldB;
        snap.FreqBHz = oldA;
        // An empty mode is filled from the other VFO. With A on CW and B empty, both end as CW;
        // with A empty and B on USB, ModeA is already USB when the next line reads it, so both end
        // as USB.
        snap.ModeA = oldModeB.trimmed().isEmpty() ? oldModeA : oldModeB;
        snap.ModeB = oldModeA.trimmed().isEmpty() ? snap.ModeA : oldModeA;
        snap.RxFreqHz = snap.GetEffectiveRxFreqHz();
        snap.TxFreqHz = snap.GetEffectiveTxFreqHz();

        // ActiveVfo stays the same but its contents have changed, so the entry text, combos and
        // band buttons are refreshed as they are after a selection. For the same reason the memo's
        // Vfo field is not written below.
        const std::int64_t f = snap.GetActiveFreqHz();
        T.FModeLocks.ApplyOverrideRuleFor(f, snap.GetActiveMode());
        T.FTuning.UpdateFreqEntryText(f);
        T.SyncModeFilterCombos(snap.GetActiveMode(), snap.PassbandHz);
        T.FTheme.ApplyBandButtonStyles(true);
        T.RepaintCards();

        if (T.FService->IsConnectedOrConnecting()) {
            T.FTuning.OpenQuietWindow(KQuietTuneMs);
            TOnlineVfoMemo& last = T.FTuning.Online();
            last.FreqAHz = snap.FreqAHz;
            last.FreqBHz = snap.FreqBHz;
            last.ModeA = snap.ModeA;
            last.ModeB = snap.ModeB;
            T.FService->SwapVfoAB();
        }
        T.FTuning.CommitVfoChange();
        T.FModeLocks.RetestLocksOnActiveVfo(true);
    });
}

void TRigTabVfoButtons::HandleEqualABClick()
{
    // The active VFO keeps its frequency and mode, which is why the entry text and the combos are
    // not refreshed here.
    TRigSnapshot& snap = T.FSnap;
    T.Guarded("VFO equalise", [&] {
        if (snap.IsVfoBActive()) {
            // A B frequency of 0 is not copied, so A keeps the one it has; the mode is copied
            // either way.
            if (snap.FreqBHz > 0)
                snap.FreqAHz = snap.FreqBHz;
            snap.ModeA = snap.GetActiveMode();
        } else {
            snap.FreqBHz = snap.FreqAHz;
            snap.ModeB = snap.ModeA;
        }
        snap.RxFreqHz = snap.GetEffectiveRxFreqHz();
        snap.TxFreqHz = snap.GetEffectiveTxFreqHz();

        if (T.FService->IsConnectedOrConnecting()) {
            T.FTuning.OpenQuietWindow(KQuietEqualMs);
            TOnlineVfoMemo& last = T.FTuning.Online();
            last.FreqAHz = snap.FreqAHz;
            last.FreqBHz = snap.FreqBHz;
            last.ModeA = snap.ModeA;
            last.ModeB = snap.ModeB;
            T.FService->CopyVfoAtoB();
        } else {
            T.RepaintCards();
        }
        T.FTuning.CommitVfoChange();
    });
}

void TRigTabVfoButtons::HandleSplitClick()
{
    TRigSnapshot& snap = T.FSnap;
    T.Guarded("split", [&] {
        // The flag is flipped first so that the receive and transmit frequencies below are worked
        // out for the new split state.
        snap.SplitEnabled = !snap.SplitEnabled;
        snap.RxFreqHz = snap.GetEffectiveRxFreqHz();
        snap.TxFreqHz = snap.GetEffectiveTxFreqHz();
        T.FTheme.ApplyVfoToggleColors();
        if (T.FService->IsConnectedOrConnecting()) {
            T.FService->SetSplit(snap.SplitEnabled);
        } else {
            T.RepaintCards();
        }
        T.FTuning.CommitVfoChange();
    });
}

void TRigTabVfoButtons::HandleRitZeroClick()
{
    T.Guarded("RIT clear", [&] {
        // With a rig, the tab's copy is left alone and the cleared offset appears with a later
        // snapshot; without one, the copy is edited and redrawn here.
        if (T.FService->IsConnectedOrConnecting()) {
            T.FService->SetRitOffset(0, false);
        } else {
            T.FSnap.RitOffsetHz = 0;
            T.FSnap.RitEnabled = false;
            T.RepaintCards();
        }
    });
}

// ---- PTT and the receiver buttons

void TRigTabVfoButtons::HandlePttClick()
{
    T.Guarded("PTT", [&] {
        // The request is the opposite of the last known transmit state. That state is not changed
        // here, so a second click before the next snapshot asks for the same thing again. Offline,
        // the click does nothing.
        if (T.FService->IsConnectedOrConnecting())
            T.FService->SetPtt(!T.FSnap.IsTransmitting);
    });
}

void TRigTabVfoButtons::HandlePreampClick()
{
    // Like the handlers below it, this passes the click on without testing for a connection and
    // without touching FSnap.
    T.Guarded("preamp", [&] { T.FService->CyclePreamp(); });
}

void TRigTabVfoButtons::HandleAttClick()
{
    T.Guarded("attenuator", [&] { T.FService->CycleAttenuator(); });
}

void TRigTabVfoButtons::HandleAgcClick()
{
    T.Guarded("AGC", [&] { T.FService->CycleAgc(); });
}

void TRigTabVfoButtons::HandleNbClick()
{
    T.Guarded("noise blanker", [&] { T.FService->ToggleNoiseBlanker(); });
}

void TRigTabVfoButtons::HandleNrClick()
{
    T.Guarded("noise reduction", [&] { T.FService->ToggleNoiseReduction(); });
}

void TRigTabVfoButtons::HandleAtuClick()
{
    T.Guarded("tuner", [&] { T.FService->ToggleTuner(); });
}

} // namespace View::RigControl
