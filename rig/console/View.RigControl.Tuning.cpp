// The central tuning step and everything that tunes through it: the frequency
// entry and QSY, spot QSY, the step buttons and the wheel's step, band recall
// with band memory, memory recall; the tuning-step combo and the persisted VFO
// state. Each change shows in T.FSnap at once; connected (or connecting) it goes to
// the rig through the service, otherwise it becomes the service's offline VFO
// state, so the tab behaves the same with and without a radio.
#include "View.RigControl.Tuning.h"

#include "View.RigControl.Internal.h"

#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Model.RigModeLock.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using namespace Model::RigTuning;
using Model::Numbers::FormatInt;

// Counts from now and replaces an earlier end instead of adding to it: opened at tick 10000 for
// 1500 the window ends at 11500, and opened again at 10200 for 500 it ends at 10700.
void TRigTabTuning::OpenQuietWindow(std::uint64_t AMs)
{
    FOnline.QuietUntilTick = T.Now() + AMs;
}

// ---- tuning step and snapping

std::int64_t TRigTabTuning::GetTuneSnapHz() const
{
    // Although const, this refreshes the mutable FTuneSnapHz from the combo on each call. Without
    // a combo or a selection the last value stands, including one given through SetTuneSnapHz.
    if (T.FCtrl.CmbTuneStep && T.FCtrl.CmbTuneStep->currentIndex() >= 0)
        FTuneSnapHz = TuneStepHzForItem(T.FCtrl.CmbTuneStep->currentIndex());
    return FTuneSnapHz;
}

std::int64_t TRigTabTuning::SnapTuneFreqHz(std::int64_t AFreqHz) const
{
    // The qualified name is needed: inside the class the plain one would find this member and not
    // the model's function of the same name.
    return Model::RigTuning::SnapTuneFreqHz(AFreqHz, GetTuneSnapHz());
}

std::int64_t TRigTabTuning::GetWheelStepHz(const QString& AMode, Qt::KeyboardModifiers AShift) const
{
    return WheelStepHz(AMode, GetTuneSnapHz(), AShift.testFlag(Qt::ShiftModifier));
}

QString TRigTabTuning::GetTuneStepLabel() const
{
    if (!T.FCtrl.CmbTuneStep || T.FCtrl.CmbTuneStep->currentIndex() < 0)
        return QStringLiteral("Step: Auto");
    return T.FCtrl.CmbTuneStep->currentText();
}

void TRigTabTuning::HandleTuneSnapChanged()
{
    if (T.FUpdatingControls || !T.FCtrl.CmbTuneStep)
        return;
    T.Guarded("tuning step change", [&] {
        // Called for its side effect: it copies the combo's new choice into FTuneSnapHz.
        GetTuneSnapHz();
        T.SaveRigSettings();
        T.RepaintCards();
    });
}

void TRigTabTuning::CycleTuneStep(bool AForward)
{
    if (!T.FCtrl.CmbTuneStep)
        return;
    T.Guarded("tuning step cycle", [&] {
        const int count = int(KTuneStepTableHz.size());
        // With nothing selected the index is -1 and counts as 0, so a forward step then lands on
        // item 1.
        const int index = Model::Numbers::ClampLo(T.FCtrl.CmbTuneStep->currentIndex(), 0, count - 1);
        // Forward wraps from the last item to 0. Backward does not go one step down but straight
        // to item 0, the automatic step.
        const int next = AForward ? (index + 1) % count : 0;
        T.Updating([&] { T.FCtrl.CmbTuneStep->setCurrentIndex(next); });
        // Stored here, followed by the save and repaint, because HandleTuneSnapChanged returns at
        // once for a combo changed under Updating.
        FTuneSnapHz = TuneStepHzForItem(next);
        T.SaveRigSettings();
        T.RepaintCards();
    });
}

// ---- the tuning decision and its application

TTuneInput TRigTabTuning::TuneInput(const TTuneRequest& ARequest) const
{
    TTuneInput in;
    in.Snap = T.FSnap;
    in.Online = T.FService->IsConnectedOrConnecting();
    // The rig's newest reading is added only online; offline RigSnap keeps its default, and
    // In.Online tells the decision which case it has.
    if (in.Online)
        in.RigSnap = T.FService->GetLatestSnapshot();
    in.TuneStepHz = GetTuneSnapHz();
    in.Locks = T.FModeLocks.LockState();
    in.AutoMode = T.FModeLocks.AutoModeState();
    // Band memory is passed as a function, so the decision looks up whichever band it needs.
    // Without storage the function stays empty.
    if (T.FAppStorage)
        in.BandMemory = [storage = T.FAppStorage](const QString& ABand, TBandState& AState) {
            return storage->TryLoadBandLastState(ABand, AState.FreqHz, AState.Mode, AState.PassbandHz);
        };
    in.Request = ARequest;
    return in;
}

// Applies a frequency decision: the band left remembered, the automatic mode's
// state, the keypad and the combos, T.FSnap, then the rig (online) and the commit.
void TRigTabTuning::ApplyTuneDecision(const TTuneDecision& ADecision)
{
    const TTuneDecision& d = ADecision;
    // Shown before the Act test, so a request that changes nothing can still tell the operator
    // why.
    if (!d.Banner.isEmpty())
        ShowVfoBanner(d.Banner, d.BannerMs);
    if (!d.Act)
        return;
    // The decision carries the state of the band being left, so it is saved from there and not
    // from T.FSnap, which is about to be overwritten.
    if (d.RememberLeft)
        RememberBandLastState(d.RememberLeft->FreqHz, d.RememberLeft->Mode, d.RememberLeft->PassbandHz);
    T.FModeLocks.SetAutoModeState(d.AutoMode);
    if (d.UpdateKeypadTitle)
        T.FModeLocks.UpdateKeypadTitle(d.FreqHz, d.Mode);
    if (d.SyncCombos)
        T.SyncModeFilterCombos(d.Mode, d.PassbandHz);
    // euReplace overwrites the field even while it has the focus and then drops the focus, as
    // after a typed QSY. euFollow goes through UpdateFreqEntryText, which spares a field being
    // edited. Any other value leaves the field alone.
    if (d.Entry == euReplace) {
        T.Updating([&] { T.FCtrl.EdtFreqInput->setText(FormatFreqMHz(d.FreqHz)); });
        T.FCtrl.EdtFreqInput->clearFocus();
    } else if (d.Entry == euFollow) {
        UpdateFreqEntryText(d.FreqHz);
    }

    // Must come before RememberOnlineTune, which takes the passband from T.FSnap.
    SetLocalVfo(d.TargetVfoB, d.FreqHz, d.Mode, d.PassbandHz);
    T.RepaintCards();

    if (T.FService->IsConnectedOrConnecting()) {
        // The memo and the quiet window are set before the service is asked to write, so they
        // already hold the new values when the command goes out.
        RememberOnlineTune(d.TargetVfoB, d.FreqHz, d.Mode, d.QuietMs);
        // rwTuneBand hands band, mode, filter and VFO over in one call; rwSetFreq moves only the
        // frequency of the chosen VFO. With any other value the memo is kept but nothing is
        // written.
        if (d.RigWrite == rwTuneBand)
            T.FService->TuneBandModeAndFreq(d.Band, d.FreqHz, d.Mode, d.PassbandHz, d.ForceBandSelect, d.TargetVfoB);
        else if (d.RigWrite == rwSetFreq && d.TargetVfoB)
            T.FService->SetFreqB(d.FreqHz);
        else if (d.RigWrite == rwSetFreq)
            T.FService->SetFreqA(d.FreqHz);
    }
    CommitVfoChange();
}

// Builds the input, lets DecideTuning choose and applies the result. It has no Guarded of its own;
// the handlers in this unit that call it supply one.
void TRigTabTuning::Tune(const TTuneRequest& ARequest)
{
    ApplyTuneDecision(DecideTuning(TuneInput(ARequest)));
}

void TRigTabTuning::TuneVfoTo(bool ATargetVfoB, std::int64_t AFreqHz, const QString& AMode,
                                      bool AForceBandSelect, bool AUpdateFreqEntry)
{
    TTuneRequest r;
    r.Kind = trkTune;
    r.TargetVfoB = ATargetVfoB;
    r.FreqHz = AFreqHz;
    r.Mode = AMode;
    r.ForceBandSelect = AForceBandSelect;
    r.UpdateFreqEntry = AUpdateFreqEntry;
    Tune(r);
}

// The snapshot has a single passband for both VFOs. Tuning B therefore changes it only while B is
// receiving: with reception on A at 2400 Hz, tuning B with 500 Hz leaves 2400 in place. The
// effective receive and transmit frequencies are derived from the VFO fields and so are computed
// last.
void TRigTabTuning::SetLocalVfo(bool AVfoB, std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz)
{
    if (AVfoB) {
        T.FSnap.FreqBHz = AFreqHz;
        T.FSnap.ModeB = AMode;
        if (T.FSnap.IsRxOnVfoB())
            T.FSnap.PassbandHz = APassbandHz;
    } else {
        T.FSnap.FreqAHz = AFreqHz;
        T.FSnap.ModeA = AMode;
        T.FSnap.PassbandHz = APassbandHz;
    }
    T.FSnap.RxFreqHz = T.FSnap.GetEffectiveRxFreqHz();
    T.FSnap.TxFreqHz = T.FSnap.GetEffectiveTxFreqHz();
}

// Relies on SetLocalVfo having run for the same tune. The passband comes from T.FSnap, so tuning B
// while A receives keeps the passband that is really in force. Only the tuned VFO's frequency and
// mode change in the memo.
void TRigTabTuning::RememberOnlineTune(bool AVfoB, std::int64_t AFreqHz, const QString& AMode, std::uint64_t AQuietMs)
{
    OpenQuietWindow(AQuietMs);
    if (AVfoB) {
        FOnline.FreqBHz = AFreqHz;
        FOnline.ModeB = AMode;
    } else {
        FOnline.FreqAHz = AFreqHz;
        FOnline.ModeA = AMode;
    }
    FOnline.PassbandHz = T.FSnap.PassbandHz;
}

// ---- callers of the central step

void TRigTabTuning::HandleQsyClick()
{
    T.Guarded("QSY", [&] {
        TTuneRequest r;
        r.Kind = trkQsyEntry;
        // The text goes on as typed; reading and judging it is left to the tuning decision.
        r.Text = T.FCtrl.EdtFreqInput->text();
        Tune(r);
    });
}

void TRigTabTuning::HandleFreqInputKeyDown(int& AKey, QChar& AKeyChar)
{
    if (AKey == 13 || AKeyChar == QChar(13)) {
        // Cleared before the QSY runs, so the caller sees the key as used.
        AKey = 0;
        AKeyChar = QChar(0);
        HandleQsyClick();
    } else if (AKey == 27) {
        AKey = 0;
        AKeyChar = QChar(0);
        T.Guarded("frequency entry", [&] {
            // Discards what was typed. Dropping the focus afterwards matters as well: while the
            // field has it, UpdateFreqEntryText does not write to it and the entry would stop
            // following the rig.
            T.Updating([&] { T.FCtrl.EdtFreqInput->setText(FormatFreqMHz(T.FSnap.GetActiveFreqHz())); });
            T.FCtrl.EdtFreqInput->clearFocus();
        });
    }
}

void TRigTabTuning::QsyToSpot(double AFreqKHz, const QString& AMode)
{
    T.Guarded("spot QSY", [&] {
        TTuneRequest r;
        r.Kind = trkSpot;
        r.FreqKHz = AFreqKHz;
        r.Mode = AMode;
        Tune(r);
    });
}

void TRigTabTuning::HandleStepFreq(std::int64_t ADeltaHz)
{
    // The active VFO is read at the moment of the step, so the buttons follow an A/B switch.
    StepVfo(T.FSnap.IsVfoBActive(), ADeltaHz);
}

void TRigTabTuning::HandleStepFreqA(std::int64_t ADeltaHz)
{
    StepVfo(false, ADeltaHz);
}

void TRigTabTuning::HandleStepFreqB(std::int64_t ADeltaHz)
{
    StepVfo(true, ADeltaHz);
}

void TRigTabTuning::StepVfo(bool AVfoB, std::int64_t ADeltaHz)
{
    // A zero delta has to stop here, because the tuning decision turns a delta smaller than the
    // tuning step into a whole step.
    if (ADeltaHz == 0)
        return;
    T.Guarded("step", [&] {
        TTuneRequest r;
        r.Kind = trkStep;
        r.TargetVfoB = AVfoB;
        r.DeltaHz = ADeltaHz;
        Tune(r);
    });
}

void TRigTabTuning::ShowVfoBanner(const QString& AText, std::uint64_t ADurationMs)
{
    FVfoSavedBannerText = AText;
    // A new banner replaces the one showing, both text and end tick.
    FVfoSavedUntilTick = T.Now() + ADurationMs;
    if (T.FCtrl.PnlGlassDisplay)
        T.FCtrl.PnlGlassDisplay->update();
}

QString TRigTabTuning::GetVfoBannerText() const
{
    // The end tick itself is already outside: a banner shown at 5000 for 2000 is returned up to
    // 6999 and is empty from 7000. The stored text is not cleared by this.
    return T.Now() < FVfoSavedUntilTick ? FVfoSavedBannerText : QString();
}

// ---- band recall

void TRigTabTuning::HandleBandRecall(const QString& ABand)
{
    if (ABand.trimmed().isEmpty())
        return;
    T.Guarded("band recall", [&] {
        TTuneRequest r;
        r.Kind = trkBandRecall;
        r.Text = ABand;
        Tune(r);
    });
}

// ---- memory recall

void TRigTabTuning::RecallMemoryPreset(const TRigMemoryPreset& APreset)
{
    // A preset needs a frequency for VFO A; one for B is optional.
    if (APreset.FreqAHz <= 0)
        return;
    T.Guarded("memory recall", [&] {
        TTuneRequest r;
        r.Kind = trkMemoryRecall;
        r.Preset = APreset;
        // Uses the same decision as the other requests but not ApplyTuneDecision, because the
        // service applies the whole preset, both VFOs included, in one call. From here on the
        // decision's copy of the preset counts, not APreset.
        const TTuneDecision d = DecideTuning(TuneInput(r));
        const TRigMemoryPreset& preset = d.Preset;
        if (d.RememberLeft)
            RememberBandLastState(d.RememberLeft->FreqHz, d.RememberLeft->Mode, d.RememberLeft->PassbandHz);
        UpdateFreqEntryText(d.FreqHz);

        // Asked once, before the preset is applied, so that the memo and the offline branch below
        // act on the same answer.
        const bool online = T.FService->IsConnectedOrConnecting();
        if (online && d.QuietMs > 0) {
            OpenQuietWindow(d.QuietMs);
            // A recall ends on VFO A, so the memo expects that. B's frequency and mode enter it
            // only when the preset has them; otherwise the earlier values stay.
            FOnline.Vfo = QStringLiteral("VFOA");
            FOnline.FreqAHz = preset.FreqAHz;
            if (preset.FreqBHz > 0)
                FOnline.FreqBHz = preset.FreqBHz;
            FOnline.ModeA = d.Mode;
            if (!preset.ModeB.trimmed().isEmpty())
                FOnline.ModeB = preset.ModeB.trimmed().toUpper();
            FOnline.PassbandHz = d.PassbandHz;
        }
        T.FService->ApplyMemoryPreset(preset);
        // Read after ApplyMemoryPreset, since it replaces the tab's whole copy with the service's
        // state. The colors and cards below then show the recalled preset.
        T.FSnap = T.FService->GetLatestSnapshot();

        T.FTheme.ApplyVfoToggleColors();
        T.RepaintCards();
        if (!online) {
            // A copy is passed, so the argument stays unchanged even if T.FSnap is written during
            // the call.
            const TRigSnapshot snap = T.FSnap;
            T.ApplySnapshot(snap);
        }
        CommitVfoChange();
    });
}

// ---- shared steps

// The common end of every change the operator makes to the VFOs: offline the
// service keeps the tab's state as its own; then the stored VFO settings, the
// panadapter and every listener follow, each once.
void TRigTabTuning::CommitVfoChange()
{
    // The service's offline state is updated first, so that listeners notified below find it in
    // step with the tab.
    if (!T.FService->IsConnectedOrConnecting())
        StoreOfflineVfoState();
    SaveVfoStateSettings();
    SyncPanToRig();
    T.NotifyLiveVfoTelemetry();
    T.NotifySnapshotChanged();
}

void TRigTabTuning::StoreOfflineVfoState()
{
    T.FService->SetOfflineVfoState(T.FSnap.FreqAHz, T.FSnap.FreqBHz, T.FSnap.ModeA, T.FSnap.ModeB, T.FSnap.PassbandHz,
                                 T.FSnap.SplitEnabled, T.FSnap.ActiveVfo);
}

// The engine learns the active VFO's frequency; when that moved its view by
// more than 500 Hz the waterfall's history no longer lines up and is dropped.
void TRigTabTuning::SyncPanToRig()
{
    Service::RigConsole::ISdrPlayPanadapterService* pan = T.FPan.PanadapterService();
    if (!pan)
        return;
    // Must be read before NotifyRigState, which can move the view. A shift of 400 Hz or of exactly
    // 500 keeps the waterfall; 600 clears it, in either direction.
    const std::int64_t viewStart = pan->ViewStartHz();
    T.FPanSpots.RefreshPanRecentSpots(false);
    pan->NotifyRigState(T.FSnap.GetActiveFreqHz(), T.FSnap.IsTransmitting);
    if (std::llabs(pan->ViewStartHz() - viewStart) > 500)
        T.FPan.ClearPanWaterfall();
    if (T.FCtrl.PnlPanCanvas)
        T.FCtrl.PnlPanCanvas->update();
}

void TRigTabTuning::UpdateFreqEntryText(std::int64_t AFreqHz)
{
    // A field with the focus is being edited, and a reading from the rig must not overwrite it.
    // Frequencies of zero or less are not shown.
    if (AFreqHz <= 0 || T.FCtrl.EdtFreqInput->hasFocus())
        return;
    const QString text = FormatFreqMHz(AFreqHz);
    // Equal text is left alone, as setting it again would needlessly move the cursor.
    if (T.FCtrl.EdtFreqInput->text() != text)
        T.Updating([&] { T.FCtrl.EdtFreqInput->setText(text); });
}

void TRigTabTuning::RememberBandLastState(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz)
{
    if (!T.FAppStorage || AFreqHz <= 0)
        return;
    // The memory is stored under the band's name, so a frequency outside the known bands has no
    // place in it and is dropped.
    const QString band = BandOfFreqHz(AFreqHz);
    if (IsNoBand(band))
        return;
    // Gaps are filled before saving, so a recall finds a usable state: a blank mode becomes USB,
    // and a passband of zero or less the mode's normal default. For example " cw " with 0 is
    // stored as CW with the CW default.
    QString mode = AMode.trimmed().toUpper();
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    const std::int32_t passband = APassbandHz <= 0 ? DefaultPassbandHz(mode, rfpNormal) : APassbandHz;
    T.FAppStorage->SaveBandLastState(band, AFreqHz, mode, passband);
}

void TRigTabTuning::SaveVfoStateSettings()
{
    if (!T.FAppStorage)
        return;
    // The band memory of the active VFO is refreshed along with the last VFO state, so each commit
    // brings both up to date.
    RememberBandLastState(T.FSnap.GetActiveFreqHz(), T.FSnap.GetActiveMode(), T.FSnap.PassbandHz);
    T.FAppStorage->SaveSettingsBatch({
        {QStringLiteral("rig_last_active_vfo"), T.FSnap.IsVfoBActive() ? QStringLiteral("VFOB") : QStringLiteral("VFOA")},
        {QStringLiteral("rig_last_freq_a"), FormatInt(T.FSnap.FreqAHz)},
        {QStringLiteral("rig_last_freq_b"), FormatInt(T.FSnap.FreqBHz)},
        {QStringLiteral("rig_last_mode_a"), T.FSnap.ModeA},
        {QStringLiteral("rig_last_mode_b"), T.FSnap.ModeB},
        {QStringLiteral("rig_last_passband"), FormatInt(T.FSnap.PassbandHz)},
        {QStringLiteral("rig_last_split"), T.FSnap.SplitEnabled ? QStringLiteral("1") : QStringLiteral("0")},
    });
}

// The mode decision for the active VFO into T.FSnap, the keypad and the rig.
void TRigTabTuning::ApplyActiveModeDecision(const TTuneDecision& ADecision)
{
    const TTuneDecision& d = ADecision;
    // Same passband rule as in SetLocalVfo: a new mode on B touches the shared passband only while
    // B is receiving. The frequencies are not changed here; the decision's frequency serves the
    // keypad title only.
    if (d.TargetVfoB) {
        T.FSnap.ModeB = d.Mode;
        if (T.FSnap.IsRxOnVfoB())
            T.FSnap.PassbandHz = d.PassbandHz;
    } else {
        T.FSnap.ModeA = d.Mode;
        T.FSnap.PassbandHz = d.PassbandHz;
    }
    T.FModeLocks.SetAutoModeState(d.AutoMode);
    T.FModeLocks.UpdateKeypadTitle(d.FreqHz, d.Mode);
    T.RepaintCards();

    if (T.FService->IsConnectedOrConnecting()) {
        // Opened before the mode is sent, as with a frequency change, so readings that still show
        // the old mode are not taken for the operator's action on the rig.
        OpenQuietWindow(d.QuietMs);
        if (d.TargetVfoB)
            FOnline.ModeB = d.Mode;
        else
            FOnline.ModeA = d.Mode;
        // Taken from T.FSnap after the branch above has settled it, so the memo does not take on a
        // passband that was left out there.
        FOnline.PassbandHz = T.FSnap.PassbandHz;
        // The memo is updated even when the decision asks for no write; only rwSetMode sends mode
        // and filter to the rig.
        if (d.RigWrite == rwSetMode)
            T.FService->SetModeAndFilter(d.Mode, d.PassbandHz);
    }
}

} // namespace View::RigControl

