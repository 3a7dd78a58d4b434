#pragma once
// The rig tab's tuning unit: the tuning step and its combo, the central tuning
// step and every request that tunes through it (typed frequency, spot, step
// buttons, the wheel, band and memory recall, the mode choices of the active
// VFO), band memory and the persisted VFO state, the VFO display's banner, and
// the quiet window with what the tab last asked a connected rig for. What each
// request does is decided by Model::RigTuning::DecideTuning; this unit applies
// the decision to the tab's copy of the rig state, its controls and the rig.
// Main thread only; part of TRigControlController, whose state it reaches.
#include <QChar>
#include <QString>

#include <cstdint>

namespace Model::RigControl {
struct TRigMemoryPreset;
}
namespace Model::RigTuning {
struct TTuneRequest;
struct TTuneInput;
struct TTuneDecision;
} // namespace Model::RigTuning

namespace View::RigControl {

class TRigControlController;

// What the tab last asked a connected rig for, and until when the rig's
// readings are not taken for the operator's own actions on the rig.
struct TOnlineVfoMemo
{
    // Set by the first connected snapshot, cleared when not connected.
    bool Tracked = false;
    QString Vfo;
    std::int64_t FreqAHz = 0;
    std::int64_t FreqBHz = 0;
    QString ModeA;
    QString ModeB;
    std::int32_t PassbandHz = 0;
    std::uint64_t QuietUntilTick = 0;
};

class TRigTabTuning
{
public:
    explicit TRigTabTuning(TRigControlController& ATab) : T(ATab) {}
    TRigTabTuning(const TRigTabTuning&) = delete;
    TRigTabTuning& operator=(const TRigTabTuning&) = delete;

    // Every path that changes a frequency ends here: the tab's copy changes at
    // once; a connected (or connecting) rig is written through the service,
    // otherwise the result becomes the service's offline VFO state. ATargetVfoB
    // picks the VFO; a blank AMode keeps (or, on a band change, recalls) the
    // mode; AForceBandSelect makes the rig select the band.
    void TuneVfoTo(bool ATargetVfoB, std::int64_t AFreqHz, const QString& AMode, bool AForceBandSelect,
                   bool AUpdateFreqEntry);
    // A spot's frequency (kHz) and operating mode ("FT8", "SSB"; blank keeps the mode).
    void QsyToSpot(double AFreqKHz, const QString& AMode);
    void RecallMemoryPreset(const Model::RigControl::TRigMemoryPreset& APreset);
    // A band button's caption ("160m" ... "70cm"): its remembered state, else its default.
    void HandleBandRecall(const QString& ABand);
    void HandleQsyClick();
    // AKey 13 (or AKeyChar '\r') runs the QSY, 27 restores the active frequency;
    // both are consumed (set to 0).
    void HandleFreqInputKeyDown(int& AKey, QChar& AKeyChar);
    void HandleTuneSnapChanged();
    // Steps the active VFO (or A, or B) by ADeltaHz: a delta below the tuning step
    // becomes one step; nothing while the dial is locked.
    void HandleStepFreq(std::int64_t ADeltaHz);
    void HandleStepFreqA(std::int64_t ADeltaHz);
    void HandleStepFreqB(std::int64_t ADeltaHz);
    // The next step of the table (after 25 kHz automatic again), or automatic.
    void CycleTuneStep(bool AForward);
    // The tuning step in Hz, 0 = automatic (the step combo's choice, else the last one).
    std::int64_t GetTuneSnapHz() const;
    void SetTuneSnapHz(std::int64_t AStepHz) { FTuneSnapHz = AStepHz; }
    std::int64_t SnapTuneFreqHz(std::int64_t AFreqHz) const;
    // The wheel step for a mode: the tuning step, or automatic by mode; x10 with Shift.
    std::int64_t GetWheelStepHz(const QString& AMode, Qt::KeyboardModifiers AShift) const;
    // The step combo's item text, "Step: Auto" when nothing is selected.
    QString GetTuneStepLabel() const;

    // The banner shown on the VFO display until its tick passes (empty when none).
    void ShowVfoBanner(const QString& AText, std::uint64_t ADurationMs);
    QString GetVfoBannerText() const;
    QString VfoSavedBannerText() const { return FVfoSavedBannerText; }
    std::uint64_t VfoSavedUntilTick() const { return FVfoSavedUntilTick; }

    // One request through the tuning decision, applied.
    void Tune(const Model::RigTuning::TTuneRequest& ARequest);
    // The decision's input for a request, from the tab's state.
    Model::RigTuning::TTuneInput TuneInput(const Model::RigTuning::TTuneRequest& ARequest) const;
    // Carries out a mode decision for the active VFO (the tab's copy, keypad,
    // rig); the caller commits.
    void ApplyActiveModeDecision(const Model::RigTuning::TTuneDecision& ADecision);

    // The common end of every change the operator makes to the VFOs.
    void CommitVfoChange();
    // The offline VFO state from the tab's copy (no rig connected or connecting).
    void StoreOfflineVfoState();
    // The panadapter follows the rig's receive frequency.
    void SyncPanToRig();
    void UpdateFreqEntryText(std::int64_t AFreqHz);
    void RememberBandLastState(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz);
    void SaveVfoStateSettings();

    // What the tab last asked a connected rig for; OpenQuietWindow starts the
    // window in which the rig's readings are not tracked.
    TOnlineVfoMemo& Online() { return FOnline; }
    const TOnlineVfoMemo& Online() const { return FOnline; }
    void OpenQuietWindow(std::uint64_t AMs);

private:
    // Carries out a frequency decision on the tab's copy, the controls and the rig.
    void ApplyTuneDecision(const Model::RigTuning::TTuneDecision& ADecision);
    // Steps one VFO from the rig's newest frequency (HandleStepFreqA and B).
    void StepVfo(bool AVfoB, std::int64_t ADeltaHz);
    // The tab's own copy of a VFO after a local tune, and what the rig's next
    // reading is compared with (quiet for AQuietMs).
    void SetLocalVfo(bool AVfoB, std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz);
    void RememberOnlineTune(bool AVfoB, std::int64_t AFreqHz, const QString& AMode, std::uint64_t AQuietMs);

    TRigControlController& T;
    mutable std::int64_t FTuneSnapHz = 0;
    QString FVfoSavedBannerText;
    std::uint64_t FVfoSavedUntilTick = 0;
    TOnlineVfoMemo FOnline;
};

} // namespace View::RigControl
