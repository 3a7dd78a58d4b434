// The keypad's VFO buttons (A / B, A<>B, A = B, SPLIT, RIT 0), the mode, filter
// and mode-warning combos, PTT and the receiver buttons, and the mode and filter
// combos kept in step with the VFO state for the whole tab.
#include "View.RigControl.Internal.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Storage.Config.h"

#include <QComboBox>
#include <QWidget>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using namespace Model::RigTuning;

namespace {

bool SameTextCi(const QString& A, const QString& B)
{
    return A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- VFO selection, swap, equalise, split, RIT

void TRigControlController::SelectActiveVfo(bool AVfoB)
{
    Guarded("VFO selection", [&] {
        FTuning.RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz);
        FSnap.ActiveVfo = AVfoB ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
        if (FSnap.ModeB.trimmed().isEmpty())
            FSnap.ModeB = FSnap.ModeA;
        if (AVfoB && FSnap.FreqBHz <= 0)
            FSnap.FreqBHz = FSnap.FreqAHz;
        FSnap.RxFreqHz = FSnap.GetEffectiveRxFreqHz();
        FSnap.TxFreqHz = FSnap.GetEffectiveTxFreqHz();

        const std::int64_t f = FSnap.GetActiveFreqHz();
        FModeLocks.ApplyOverrideRuleFor(f, FSnap.GetActiveMode());
        FModeLocks.UpdateKeypadTitle(f, FSnap.GetActiveMode());
        FTuning.UpdateFreqEntryText(f);
        SyncModeFilterCombos(FSnap.GetActiveMode(), FSnap.PassbandHz);
        ApplyVfoToggleColors();
        ApplyBandButtonStyles(true);
        RepaintCards();

        if (FService->IsConnectedOrConnecting()) {
            FTuning.OpenQuietWindow(KQuietTuneMs);
            TOnlineVfoMemo& last = FTuning.Online();
            last.Vfo = FSnap.ActiveVfo;
            last.FreqAHz = FSnap.FreqAHz;
            last.FreqBHz = FSnap.FreqBHz;
            last.ModeA = FSnap.ModeA;
            last.ModeB = FSnap.ModeB;
            FService->SetActiveVfo(AVfoB);
        }
        FTuning.CommitVfoChange();
        FModeLocks.RetestLocksOnActiveVfo(true);
    });
}

void TRigControlController::HandleSelectVfoClick()
{
    SelectActiveVfo(!FSnap.IsVfoBActive());
}

void TRigControlController::HandleSwapABClick()
{
    Guarded("VFO swap", [&] {
        FTuning.RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz);
        const std::int64_t oldA = FSnap.FreqAHz;
        const std::int64_t oldB = FSnap.FreqBHz;
        const QString oldModeA = FSnap.ModeA;
        const QString oldModeB = FSnap.ModeB;
        // A keeps its frequency when B has none; B always receives the old A.
        if (oldB > 0)
            FSnap.FreqAHz = oldB;
        FSnap.FreqBHz = oldA;
        FSnap.ModeA = oldModeB.trimmed().isEmpty() ? oldModeA : oldModeB;
        FSnap.ModeB = oldModeA.trimmed().isEmpty() ? FSnap.ModeA : oldModeA;
        FSnap.RxFreqHz = FSnap.GetEffectiveRxFreqHz();
        FSnap.TxFreqHz = FSnap.GetEffectiveTxFreqHz();

        const std::int64_t f = FSnap.GetActiveFreqHz();
        FModeLocks.ApplyOverrideRuleFor(f, FSnap.GetActiveMode());
        FModeLocks.UpdateKeypadTitle(f, FSnap.GetActiveMode());
        FTuning.UpdateFreqEntryText(f);
        SyncModeFilterCombos(FSnap.GetActiveMode(), FSnap.PassbandHz);
        ApplyBandButtonStyles(true);
        RepaintCards();

        if (FService->IsConnectedOrConnecting()) {
            FTuning.OpenQuietWindow(KQuietTuneMs);
            TOnlineVfoMemo& last = FTuning.Online();
            last.FreqAHz = FSnap.FreqAHz;
            last.FreqBHz = FSnap.FreqBHz;
            last.ModeA = FSnap.ModeA;
            last.ModeB = FSnap.ModeB;
            FService->SwapVfoAB();
        }
        FTuning.CommitVfoChange();
        FModeLocks.RetestLocksOnActiveVfo(true);
    });
}

void TRigControlController::HandleEqualABClick()
{
    Guarded("VFO equalise", [&] {
        if (FSnap.IsVfoBActive()) {
            if (FSnap.FreqBHz > 0)
                FSnap.FreqAHz = FSnap.FreqBHz;
            FSnap.ModeA = FSnap.GetActiveMode();
        } else {
            FSnap.FreqBHz = FSnap.FreqAHz;
            FSnap.ModeB = FSnap.ModeA;
        }
        FSnap.RxFreqHz = FSnap.GetEffectiveRxFreqHz();
        FSnap.TxFreqHz = FSnap.GetEffectiveTxFreqHz();

        if (FService->IsConnectedOrConnecting()) {
            FTuning.OpenQuietWindow(KQuietEqualMs);
            TOnlineVfoMemo& last = FTuning.Online();
            last.FreqAHz = FSnap.FreqAHz;
            last.FreqBHz = FSnap.FreqBHz;
            last.ModeA = FSnap.ModeA;
            last.ModeB = FSnap.ModeB;
            FService->CopyVfoAtoB();
        } else {
            RepaintCards();
        }
        FTuning.CommitVfoChange();
    });
}

void TRigControlController::HandleSplitClick()
{
    Guarded("split", [&] {
        FSnap.SplitEnabled = !FSnap.SplitEnabled;
        FSnap.RxFreqHz = FSnap.GetEffectiveRxFreqHz();
        FSnap.TxFreqHz = FSnap.GetEffectiveTxFreqHz();
        ApplyVfoToggleColors();
        if (FService->IsConnectedOrConnecting()) {
            FService->SetSplit(FSnap.SplitEnabled);
        } else {
            RepaintCards();
        }
        FTuning.CommitVfoChange();
    });
}

void TRigControlController::HandleRitZeroClick()
{
    Guarded("RIT clear", [&] {
        if (FService->IsConnectedOrConnecting()) {
            FService->SetRitOffset(0, false);
        } else {
            FSnap.RitOffsetHz = 0;
            FSnap.RitEnabled = false;
            RepaintCards();
        }
    });
}

// ---- mode, filter and mode-warning combos

void TRigControlController::HandleModeOrFilterChanged()
{
    if (FUpdatingControls)
        return;
    Guarded("mode or filter change", [&] {
        TTuneRequest r;
        r.Kind = trkModeSelect;
        r.Mode = FCtrl.CmbMode->currentText();
        r.Filter = FCtrl.CmbFilter->currentIndex();
        const TTuneDecision d = DecideTuning(FTuning.TuneInput(r));
        // A lock refuses the choice: the combos go back to what it allows.
        if (d.SyncCombos)
            SyncModeFilterCombos(d.Mode, FSnap.PassbandHz);
        Updating([&] {
            const int idx = FCtrl.CmbFilter->currentIndex();
            if (FCtrl.CmbFilter->count() > 3) {
                if (idx >= 0 && idx <= 2) {
                    FCtrl.CmbFilter->removeItem(3);
                } else if (idx == 3 && !SameTextCi(d.Mode, FSnap.GetActiveMode())) {
                    FCtrl.CmbFilter->removeItem(3);
                    FCtrl.CmbFilter->setCurrentIndex(1);
                }
            }
        });
        FTuning.ApplyActiveModeDecision(d);
        FTuning.CommitVfoChange();
    });
}

void TRigControlController::HandleModeWarnChanged()
{
    if (FUpdatingControls || !FCtrl.CmbModeWarn)
        return;
    Guarded("mode warning change", [&] {
        const auto policy =
            Model::Config::TModeWarningPolicy(Model::Numbers::ClampLo(FCtrl.CmbModeWarn->currentIndex(), 0, 2));
        if (policy == FModeWarningPolicy)
            return;
        FModeWarningPolicy = policy;
        if (FConfigStorage) {
            Model::Config::TOperatorProfile profile = FConfigStorage->LoadProfile();
            profile.ModeWarningPolicy = policy;
            FConfigStorage->SaveProfile(profile);
        }
        if (OnModeWarningPolicyChanged)
            OnModeWarningPolicyChanged(policy);
        RepaintCards();
    });
}

void TRigControlController::SyncModeFilterCombos(const QString& AMode, std::int32_t APassbandHz)
{
    Updating([&] {
        const int modeIndex = FCtrl.CmbMode->findText(AMode.trimmed(), Qt::MatchFixedString);
        if (modeIndex >= 0 && FCtrl.CmbMode->currentIndex() != modeIndex)
            FCtrl.CmbMode->setCurrentIndex(modeIndex);
        if (APassbandHz <= 0)
            return;
        const QString mode = AMode.trimmed().isEmpty() ? FCtrl.CmbMode->currentText() : AMode.trimmed();
        const int found = FilterItemForPassband(mode, APassbandHz);
        if (found < 3) {
            if (FCtrl.CmbFilter->count() > 3)
                FCtrl.CmbFilter->removeItem(3);
            FCtrl.CmbFilter->setCurrentIndex(found);
            return;
        }
        const QString fourth = PassbandFilterItem(APassbandHz);
        if (FCtrl.CmbFilter->count() > 3) {
            if (FCtrl.CmbFilter->itemText(3) != fourth)
                FCtrl.CmbFilter->setItemText(3, fourth);
        } else {
            FCtrl.CmbFilter->addItem(fourth);
        }
        FCtrl.CmbFilter->setCurrentIndex(3);
    });
}

// ---- PTT and the receiver buttons

void TRigControlController::HandlePttClick()
{
    Guarded("PTT", [&] {
        if (FService->IsConnectedOrConnecting())
            FService->SetPtt(!FSnap.IsTransmitting);
    });
}

void TRigControlController::HandlePreampClick()
{
    Guarded("preamp", [&] { FService->CyclePreamp(); });
}

void TRigControlController::HandleAttClick()
{
    Guarded("attenuator", [&] { FService->CycleAttenuator(); });
}

void TRigControlController::HandleAgcClick()
{
    Guarded("AGC", [&] { FService->CycleAgc(); });
}

void TRigControlController::HandleNbClick()
{
    Guarded("noise blanker", [&] { FService->ToggleNoiseBlanker(); });
}

void TRigControlController::HandleNrClick()
{
    Guarded("noise reduction", [&] { FService->ToggleNoiseReduction(); });
}

void TRigControlController::HandleAtuClick()
{
    Guarded("tuner", [&] { FService->ToggleTuner(); });
}

} // namespace View::RigControl
