// The central tuning step and everything that tunes through it: the frequency
// entry and QSY, spot QSY, the step buttons and the wheel's step, band recall
// with band memory, memory recall; the tuning-step combo and the persisted VFO
// state. Each change shows in FSnap at once; connected (or connecting) it goes to
// the rig through the service, otherwise it becomes the service's offline VFO
// state, so the tab behaves the same with and without a radio.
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

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using namespace Model::RigTuning;
using Model::Numbers::FormatInt;

void TRigControlController::BindControlEvents()
{
    const auto onIndex = [this](QComboBox* ACombo, void (TRigControlController::*AHandler)()) {
        if (ACombo)
            connect(ACombo, &QComboBox::currentIndexChanged, this, [this, AHandler] { (this->*AHandler)(); });
    };
    const auto onClick = [this](QPushButton* AButton, void (TRigControlController::*AHandler)()) {
        if (AButton)
            connect(AButton, &QPushButton::clicked, this, [this, AHandler] { (this->*AHandler)(); });
    };
    onIndex(FCtrl.CmbEngine, &TRigControlController::HandleSlotChanged);
    onIndex(FCtrl.CmbModel, &TRigControlController::HandleModelChanged);
    onIndex(FCtrl.CmbPort, &TRigControlController::HandleSerialParamChanged);
    onIndex(FCtrl.CmbBaud, &TRigControlController::HandleSerialParamChanged);
    onIndex(FCtrl.CmbLines, &TRigControlController::HandleSerialParamChanged);
    onIndex(FCtrl.CmbPollRate, &TRigControlController::HandlePollRateChanged);
    onIndex(FCtrl.CmbMode, &TRigControlController::HandleModeOrFilterChanged);
    onIndex(FCtrl.CmbFilter, &TRigControlController::HandleModeOrFilterChanged);
    onIndex(FCtrl.CmbModeWarn, &TRigControlController::HandleModeWarnChanged);
    onIndex(FCtrl.CmbTuneStep, &TRigControlController::HandleTuneSnapChanged);
    if (FCtrl.ChkExtMeters)
        connect(FCtrl.ChkExtMeters, &QCheckBox::clicked, this, [this] { HandleExtMetersChanged(); });
    onClick(FCtrl.BtnScanPorts, &TRigControlController::HandleScanPortsClick);
    onClick(FCtrl.BtnConnect, &TRigControlController::HandleConnectClick);
    onClick(FCtrl.BtnSyncToLog, &TRigControlController::HandleSyncToLogClick);
    onClick(FCtrl.BtnQsy, &TRigControlController::HandleQsyClick);
    onClick(FCtrl.BtnSelectVfo, &TRigControlController::HandleSelectVfoClick);
    onClick(FCtrl.BtnSwapAB, &TRigControlController::HandleSwapABClick);
    onClick(FCtrl.BtnEqAB, &TRigControlController::HandleEqualABClick);
    onClick(FCtrl.BtnSplit, &TRigControlController::HandleSplitClick);
    onClick(FCtrl.BtnRitZero, &TRigControlController::HandleRitZeroClick);
    onClick(FCtrl.BtnPtt, &TRigControlController::HandlePttClick);
    onClick(FCtrl.BtnPreamp, &TRigControlController::HandlePreampClick);
    onClick(FCtrl.BtnAtt, &TRigControlController::HandleAttClick);
    onClick(FCtrl.BtnAgc, &TRigControlController::HandleAgcClick);
    onClick(FCtrl.BtnNb, &TRigControlController::HandleNbClick);
    onClick(FCtrl.BtnNr, &TRigControlController::HandleNrClick);
    onClick(FCtrl.BtnAtu, &TRigControlController::HandleAtuClick);
    for (std::size_t i = 0; i < FCtrl.BtnSteps.size(); ++i)
        if (QPushButton* b = FCtrl.BtnSteps[i]) {
            const std::int64_t delta = KStepButtonDeltasHz[i];
            b->setProperty("Tag", QVariant::fromValue<qlonglong>(delta));
            connect(b, &QPushButton::clicked, this, [this, delta] { HandleStepFreq(delta); });
        }
    const QStringList bands = BandButtonBands();
    for (std::size_t i = 0; i < FCtrl.BtnBands.size(); ++i)
        if (QPushButton* b = FCtrl.BtnBands[i]) {
            const QString band = bands[qsizetype(i)];
            connect(b, &QPushButton::clicked, this, [this, band] { HandleBandRecall(band); });
        }
    // Enter and Escape in the entry field go through HandleFreqInputKeyDown.
    FCtrl.EdtFreqInput->installEventFilter(this);
}

// ---- tuning step and snapping

std::int64_t TRigControlController::GetTuneSnapHz() const
{
    if (FCtrl.CmbTuneStep && FCtrl.CmbTuneStep->currentIndex() >= 0)
        FTuneSnapHz = TuneStepHzForItem(FCtrl.CmbTuneStep->currentIndex());
    return FTuneSnapHz;
}

std::int64_t TRigControlController::SnapTuneFreqHz(std::int64_t AFreqHz) const
{
    return Model::RigTuning::SnapTuneFreqHz(AFreqHz, GetTuneSnapHz());
}

std::int64_t TRigControlController::GetWheelStepHz(const QString& AMode, Qt::KeyboardModifiers AShift) const
{
    return WheelStepHz(AMode, GetTuneSnapHz(), AShift.testFlag(Qt::ShiftModifier));
}

QString TRigControlController::GetTuneStepLabel() const
{
    if (!FCtrl.CmbTuneStep || FCtrl.CmbTuneStep->currentIndex() < 0)
        return QStringLiteral("Step: Auto");
    return FCtrl.CmbTuneStep->currentText();
}

void TRigControlController::HandleTuneSnapChanged()
{
    if (FUpdatingControls || !FCtrl.CmbTuneStep)
        return;
    Guarded("tuning step change", [&] {
        GetTuneSnapHz();
        SaveRigSettings();
        RepaintCards();
    });
}

void TRigControlController::CycleTuneStep(bool AForward)
{
    if (!FCtrl.CmbTuneStep)
        return;
    Guarded("tuning step cycle", [&] {
        const int count = int(KTuneStepTableHz.size());
        const int index = Model::Numbers::ClampLo(FCtrl.CmbTuneStep->currentIndex(), 0, count - 1);
        const int next = AForward ? (index + 1) % count : 0;
        Updating([&] { FCtrl.CmbTuneStep->setCurrentIndex(next); });
        FTuneSnapHz = TuneStepHzForItem(next);
        SaveRigSettings();
        RepaintCards();
    });
}

// ---- the tuning decision and its application

TTuneInput TRigControlController::TuneInput(const TTuneRequest& ARequest) const
{
    TTuneInput in;
    in.Snap = FSnap;
    in.Online = FService->IsConnectedOrConnecting();
    if (in.Online)
        in.RigSnap = FService->GetLatestSnapshot();
    in.TuneStepHz = GetTuneSnapHz();
    in.Locks = LockState();
    in.AutoMode = AutoModeState();
    if (FAppStorage)
        in.BandMemory = [storage = FAppStorage](const QString& ABand, TBandState& AState) {
            return storage->TryLoadBandLastState(ABand, AState.FreqHz, AState.Mode, AState.PassbandHz);
        };
    in.Request = ARequest;
    return in;
}

// Applies a frequency decision: the band left remembered, the automatic mode's
// state, the keypad and the combos, FSnap, then the rig (online) and the commit.
void TRigControlController::ApplyTuneDecision(const TTuneDecision& ADecision)
{
    const TTuneDecision& d = ADecision;
    if (!d.Banner.isEmpty())
        ShowVfoBanner(d.Banner, d.BannerMs);
    if (!d.Act)
        return;
    if (d.RememberLeft)
        RememberBandLastState(d.RememberLeft->FreqHz, d.RememberLeft->Mode, d.RememberLeft->PassbandHz);
    SetAutoModeState(d.AutoMode);
    if (d.UpdateKeypadTitle)
        UpdateKeypadTitle(d.FreqHz, d.Mode);
    if (d.SyncCombos)
        SyncModeFilterCombos(d.Mode, d.PassbandHz);
    if (d.Entry == euReplace) {
        Updating([&] { FCtrl.EdtFreqInput->setText(FormatFreqMHz(d.FreqHz)); });
        FCtrl.EdtFreqInput->clearFocus();
    } else if (d.Entry == euFollow) {
        UpdateFreqEntryText(d.FreqHz);
    }

    SetLocalVfo(d.TargetVfoB, d.FreqHz, d.Mode, d.PassbandHz);
    RepaintCards();

    if (FService->IsConnectedOrConnecting()) {
        RememberOnlineTune(d.TargetVfoB, d.FreqHz, d.Mode, d.QuietMs);
        if (d.RigWrite == rwTuneBand)
            FService->TuneBandModeAndFreq(d.Band, d.FreqHz, d.Mode, d.PassbandHz, d.ForceBandSelect, d.TargetVfoB);
        else if (d.RigWrite == rwSetFreq && d.TargetVfoB)
            FService->SetFreqB(d.FreqHz);
        else if (d.RigWrite == rwSetFreq)
            FService->SetFreqA(d.FreqHz);
    }
    CommitVfoChange();
}

void TRigControlController::Tune(const TTuneRequest& ARequest)
{
    ApplyTuneDecision(DecideTuning(TuneInput(ARequest)));
}

void TRigControlController::TuneVfoTo(bool ATargetVfoB, std::int64_t AFreqHz, const QString& AMode,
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

void TRigControlController::SetLocalVfo(bool AVfoB, std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz)
{
    if (AVfoB) {
        FSnap.FreqBHz = AFreqHz;
        FSnap.ModeB = AMode;
        if (FSnap.IsRxOnVfoB())
            FSnap.PassbandHz = APassbandHz;
    } else {
        FSnap.FreqAHz = AFreqHz;
        FSnap.ModeA = AMode;
        FSnap.PassbandHz = APassbandHz;
    }
    FSnap.RxFreqHz = FSnap.GetEffectiveRxFreqHz();
    FSnap.TxFreqHz = FSnap.GetEffectiveTxFreqHz();
}

void TRigControlController::RememberOnlineTune(bool AVfoB, std::int64_t AFreqHz, const QString& AMode, std::uint64_t AQuietMs)
{
    FProgrammaticTuneUntilTick = Now() + AQuietMs;
    if (AVfoB) {
        FLastOnlineFreqBHz = AFreqHz;
        FLastOnlineModeB = AMode;
    } else {
        FLastOnlineFreqHz = AFreqHz;
        FLastOnlineMode = AMode;
    }
    FLastOnlinePassbandHz = FSnap.PassbandHz;
}

// ---- callers of the central step

void TRigControlController::HandleQsyClick()
{
    Guarded("QSY", [&] {
        TTuneRequest r;
        r.Kind = trkQsyEntry;
        r.Text = FCtrl.EdtFreqInput->text();
        Tune(r);
    });
}

void TRigControlController::HandleFreqInputKeyDown(int& AKey, QChar& AKeyChar)
{
    if (AKey == 13 || AKeyChar == QChar(13)) {
        AKey = 0;
        AKeyChar = QChar(0);
        HandleQsyClick();
    } else if (AKey == 27) {
        AKey = 0;
        AKeyChar = QChar(0);
        Guarded("frequency entry", [&] {
            Updating([&] { FCtrl.EdtFreqInput->setText(FormatFreqMHz(FSnap.GetActiveFreqHz())); });
            FCtrl.EdtFreqInput->clearFocus();
        });
    }
}

void TRigControlController::QsyToSpot(double AFreqKHz, const QString& AMode)
{
    Guarded("spot QSY", [&] {
        TTuneRequest r;
        r.Kind = trkSpot;
        r.FreqKHz = AFreqKHz;
        r.Mode = AMode;
        Tune(r);
    });
}

void TRigControlController::HandleStepFreq(std::int64_t ADeltaHz)
{
    StepVfo(FSnap.IsVfoBActive(), ADeltaHz);
}

void TRigControlController::HandleStepFreqA(std::int64_t ADeltaHz)
{
    StepVfo(false, ADeltaHz);
}

void TRigControlController::HandleStepFreqB(std::int64_t ADeltaHz)
{
    StepVfo(true, ADeltaHz);
}

void TRigControlController::StepVfo(bool AVfoB, std::int64_t ADeltaHz)
{
    if (ADeltaHz == 0)
        return;
    Guarded("step", [&] {
        TTuneRequest r;
        r.Kind = trkStep;
        r.TargetVfoB = AVfoB;
        r.DeltaHz = ADeltaHz;
        Tune(r);
    });
}

void TRigControlController::ShowVfoBanner(const QString& AText, std::uint64_t ADurationMs)
{
    FVfoSavedBannerText = AText;
    FVfoSavedUntilTick = Now() + ADurationMs;
    if (FCtrl.PnlGlassDisplay)
        FCtrl.PnlGlassDisplay->update();
}

QString TRigControlController::GetVfoBannerText() const
{
    return Now() < FVfoSavedUntilTick ? FVfoSavedBannerText : QString();
}

// ---- band recall

void TRigControlController::HandleBandRecall(const QString& ABand)
{
    if (ABand.trimmed().isEmpty())
        return;
    Guarded("band recall", [&] {
        TTuneRequest r;
        r.Kind = trkBandRecall;
        r.Text = ABand;
        Tune(r);
    });
}

// ---- memory recall

void TRigControlController::RecallMemoryPreset(const TRigMemoryPreset& APreset)
{
    if (APreset.FreqAHz <= 0)
        return;
    Guarded("memory recall", [&] {
        TTuneRequest r;
        r.Kind = trkMemoryRecall;
        r.Preset = APreset;
        const TTuneDecision d = DecideTuning(TuneInput(r));
        const TRigMemoryPreset& preset = d.Preset;
        if (d.RememberLeft)
            RememberBandLastState(d.RememberLeft->FreqHz, d.RememberLeft->Mode, d.RememberLeft->PassbandHz);
        UpdateFreqEntryText(d.FreqHz);

        const bool online = FService->IsConnectedOrConnecting();
        if (online && d.QuietMs > 0) {
            FProgrammaticTuneUntilTick = Now() + d.QuietMs;
            FLastOnlineVfo = QStringLiteral("VFOA");
            FLastOnlineFreqHz = preset.FreqAHz;
            if (preset.FreqBHz > 0)
                FLastOnlineFreqBHz = preset.FreqBHz;
            FLastOnlineMode = d.Mode;
            if (!preset.ModeB.trimmed().isEmpty())
                FLastOnlineModeB = preset.ModeB.trimmed().toUpper();
            FLastOnlinePassbandHz = d.PassbandHz;
        }
        FService->ApplyMemoryPreset(preset);
        FSnap = FService->GetLatestSnapshot();

        ApplyVfoToggleColors();
        RepaintCards();
        if (!online) {
            const TRigSnapshot snap = FSnap;
            ApplySnapshot(snap);
        }
        CommitVfoChange();
    });
}

// ---- shared steps

// The common end of every change the operator makes to the VFOs: offline the
// service keeps the tab's state as its own; then the stored VFO settings, the
// panadapter and every listener follow, each once.
void TRigControlController::CommitVfoChange()
{
    if (!FService->IsConnectedOrConnecting())
        StoreOfflineVfoState();
    SaveVfoStateSettings();
    SyncPanToRig();
    NotifyLiveVfoTelemetry();
    NotifySnapshotChanged();
}

void TRigControlController::StoreOfflineVfoState()
{
    FService->SetOfflineVfoState(FSnap.FreqAHz, FSnap.FreqBHz, FSnap.ModeA, FSnap.ModeB, FSnap.PassbandHz,
                                 FSnap.SplitEnabled, FSnap.ActiveVfo);
}

void TRigControlController::SyncPanToRig()
{
    if (FPanService && FPanService->IsRunning())
        FPanService->NotifyRigState(FSnap.GetEffectiveRxFreqHz(), FSnap.IsTransmitting);
    if (FCtrl.PnlPanCanvas)
        FCtrl.PnlPanCanvas->update();
}

void TRigControlController::UpdateFreqEntryText(std::int64_t AFreqHz)
{
    if (AFreqHz <= 0 || FCtrl.EdtFreqInput->hasFocus())
        return;
    const QString text = FormatFreqMHz(AFreqHz);
    if (FCtrl.EdtFreqInput->text() != text)
        Updating([&] { FCtrl.EdtFreqInput->setText(text); });
}

void TRigControlController::RememberBandLastState(std::int64_t AFreqHz, const QString& AMode, std::int32_t APassbandHz)
{
    if (!FAppStorage || AFreqHz <= 0)
        return;
    const QString band = BandOfFreqHz(AFreqHz);
    if (IsNoBand(band))
        return;
    QString mode = AMode.trimmed().toUpper();
    if (mode.isEmpty())
        mode = QStringLiteral("USB");
    const std::int32_t passband = APassbandHz <= 0 ? DefaultPassbandHz(mode, rfpNormal) : APassbandHz;
    FAppStorage->SaveBandLastState(band, AFreqHz, mode, passband);
}

void TRigControlController::SaveVfoStateSettings()
{
    if (!FAppStorage)
        return;
    RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz);
    FAppStorage->SaveSettingsBatch({
        {QStringLiteral("rig_last_active_vfo"), FSnap.IsVfoBActive() ? QStringLiteral("VFOB") : QStringLiteral("VFOA")},
        {QStringLiteral("rig_last_freq_a"), FormatInt(FSnap.FreqAHz)},
        {QStringLiteral("rig_last_freq_b"), FormatInt(FSnap.FreqBHz)},
        {QStringLiteral("rig_last_mode_a"), FSnap.ModeA},
        {QStringLiteral("rig_last_mode_b"), FSnap.ModeB},
        {QStringLiteral("rig_last_passband"), FormatInt(FSnap.PassbandHz)},
        {QStringLiteral("rig_last_split"), FSnap.SplitEnabled ? QStringLiteral("1") : QStringLiteral("0")},
    });
}

} // namespace View::RigControl
