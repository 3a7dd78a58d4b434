// The mode, filter and mode-warning combos, and the mode and filter combos kept
// in step with the VFO state for the whole tab.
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

// Surrounding blanks and letter case are ignored, so " usb" and "USB" count as the same mode.
bool SameTextCi(const QString& A, const QString& B)
{
    return A.trimmed().compare(B.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- mode, filter and mode-warning combos

void TRigControlController::HandleModeOrFilterChanged()
{
    // Selections made by code inside Updating end here; otherwise a sync of the combos would be
    // taken for a choice by the operator.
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
            // The index is read again because the sync above may have moved it. Item 3 is the
            // extra entry that SyncModeFilterCombos adds for a passband outside the first three.
            const int idx = FCtrl.CmbFilter->currentIndex();
            if (FCtrl.CmbFilter->count() > 3) {
                if (idx >= 0 && idx <= 2) {
                    // That passband belonged to the previous mode, so a change of mode drops it
                    // and selects item 1, the row FillStaticCombos also starts with. The test
                    // needs the old mode from FSnap and so comes before the decision is applied.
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
            // The profile is loaded, changed in one field and saved whole, which keeps its other
            // settings.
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
        // MatchFixedString ignores case. A mode that is not in the list gives -1 and leaves the
        // selection alone.
        const int modeIndex = FCtrl.CmbMode->findText(AMode.trimmed(), Qt::MatchFixedString);
        if (modeIndex >= 0 && FCtrl.CmbMode->currentIndex() != modeIndex)
            FCtrl.CmbMode->setCurrentIndex(modeIndex);
        // Without a passband the mode is still synced, but the filter stays as it was.
        if (APassbandHz <= 0)
            return;
        const QString mode = AMode.trimmed().isEmpty() ? FCtrl.CmbMode->currentText() : AMode.trimmed();
        const int found = FilterItemForPassband(mode, APassbandHz);
        // Results 0 to 2 are the fixed rows. With found = 1 and four rows, row 3 is removed and
        // row 1 selected; with found = 3, row 3 is added or relabelled.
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

} // namespace View::RigControl
