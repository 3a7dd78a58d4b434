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

namespace {

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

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

// ---- the central tuning step

void TRigControlController::TuneVfoTo(bool ATargetVfoB, std::int64_t AFreqHz, const QString& AMode,
                                      bool AForceBandSelect, bool AUpdateFreqEntry)
{
    if (AFreqHz <= 0)
        return;
    const std::int64_t f = std::max(AFreqHz, KTuneFloorHz);
    const bool active = ATargetVfoB == FSnap.IsVfoBActive();

    const std::int64_t oldFreq = ATargetVfoB && FSnap.FreqBHz > 0 ? FSnap.FreqBHz : FSnap.FreqAHz;
    QString oldMode = ATargetVfoB && !FSnap.ModeB.trimmed().isEmpty() ? FSnap.ModeB : FSnap.ModeA;
    if (oldMode.trimmed().isEmpty())
        oldMode = QStringLiteral("USB");
    const QString newBand = BandOfFreqHz(f);
    const bool bandChanged = BandChanges(BandOfFreqHz(oldFreq), newBand);
    if (active && (AForceBandSelect || bandChanged))
        RememberBandLastState(oldFreq, oldMode, FSnap.PassbandHz);

    QString mode;
    std::int32_t passband = 0;
    bool modeChanged = false;
    if (!AMode.trimmed().isEmpty()) {
        mode = AMode.trimmed().toUpper();
        if (active)
            mode = Model::RigModeLock::LockedMode(LockState(), mode, oldMode, f);
        passband = DefaultPassbandHz(mode, rfpNormal);
        modeChanged = !SameText(mode, oldMode);
        if (active) {
            ApplyOverrideRuleFor(f, mode);
            UpdateKeypadTitle(f, mode);
            SyncModeFilterCombos(mode, passband);
        }
    } else {
        mode = oldMode;
        passband = FSnap.PassbandHz;
        if (active) {
            if (bandChanged && !FFollowBandConventions) {
                std::int64_t storedFreq = 0;
                QString storedMode;
                std::int32_t storedPassband = 0;
                if (FAppStorage && FAppStorage->TryLoadBandLastState(newBand, storedFreq, storedMode, storedPassband) &&
                    !storedMode.trimmed().isEmpty()) {
                    mode = storedMode.trimmed().toUpper();
                    passband = storedPassband > 0 ? storedPassband : DefaultPassbandHz(mode, rfpNormal);
                } else {
                    BandDefaultFreqAndMode(newBand, mode);
                    passband = DefaultPassbandHz(mode, rfpNormal);
                }
                SyncModeFilterCombos(mode, passband);
            }
            const bool resolved = ResolveModeForFreq(f, AForceBandSelect, mode, passband);
            modeChanged = resolved || !SameText(mode, oldMode);
        } else if (FFollowBandConventions) {
            // The other VFO follows the band conventions but takes no lock.
            const TBandModeConvention conv = GetBandModeConvention(f);
            if (conv.Matched && !Model::RigModeLock::ConventionAcceptsMode(conv, mode)) {
                mode = conv.RigMode;
                modeChanged = true;
            }
        }
    }

    if (active) {
        if (AUpdateFreqEntry) {
            Updating([&] { FCtrl.EdtFreqInput->setText(FormatFreqMHz(f)); });
            FCtrl.EdtFreqInput->clearFocus();
        } else {
            UpdateFreqEntryText(f);
        }
    }

    SetLocalVfo(ATargetVfoB, f, mode, passband);
    RepaintCards();

    if (FService->IsConnectedOrConnecting()) {
        RememberOnlineTune(ATargetVfoB, f, mode, KQuietTuneMs);
        const bool forceBand = AForceBandSelect || bandChanged;
        if (forceBand || modeChanged)
            FService->TuneBandModeAndFreq(newBand, f, mode, passband, forceBand, ATargetVfoB);
        else if (ATargetVfoB)
            FService->SetFreqB(f);
        else
            FService->SetFreqA(f);
    }
    CommitVfoChange();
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
        const std::int64_t parsed = ParseFrequencyTextHz(FCtrl.EdtFreqInput->text());
        if (parsed <= 0)
            return;
        TuneVfoTo(FSnap.IsVfoBActive(), SnapTuneFreqHz(parsed), QString(), false, true);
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
    if (!(AFreqKHz > 0))
        return;
    Guarded("spot QSY", [&] {
        const std::int64_t f = SnapTuneFreqHz(Model::Numbers::RoundHalfEven(AFreqKHz * 1000.0));
        const QString mode = AMode.trimmed().isEmpty() ? QString() : LogModeToRigMode(AMode, f);
        TuneVfoTo(FSnap.IsVfoBActive(), f, mode, false, false);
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
        if (FSnap.DialLocked) {
            ShowVfoBanner(KDialLockBanner, KDialLockBannerMs);
            return;
        }
        const std::int64_t delta = PromoteStepDelta(ADeltaHz, GetTuneSnapHz());
        // Connected, the rig's newest frequency is the base, not the tab's copy.
        const TRigSnapshot base = FService->IsConnectedOrConnecting() ? FService->GetLatestSnapshot() : FSnap;
        std::int64_t from = 0;
        if (AVfoB)
            from = base.FreqBHz > 0 ? base.FreqBHz : FSnap.FreqAHz;
        else
            from = base.FreqAHz > 0 ? base.FreqAHz : KStepFallbackHz;
        TuneVfoTo(AVfoB, SteppedFreqHz(from, delta), QString(), false, false);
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
    const QString bandName = ABand.trimmed();
    if (bandName.isEmpty())
        return;
    Guarded("band recall", [&] {
        const bool isB = FSnap.IsVfoBActive();
        RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz);

        QString defaultMode;
        const std::int64_t defaultFreq = BandDefaultFreqAndMode(bandName, defaultMode);

        std::int64_t storedFreq = 0;
        QString storedMode;
        std::int32_t storedPassband = 0;
        const bool fromMemory = FAppStorage &&
                                FAppStorage->TryLoadBandLastState(bandName, storedFreq, storedMode, storedPassband) &&
                                storedFreq > 0 && SameText(BandOfFreqHz(storedFreq), bandName);
        std::int64_t f = 0;
        QString mode;
        std::int32_t passband = 0;
        if (fromMemory) {
            f = SnapTuneFreqHz(storedFreq);
            // Snapping must not carry the remembered frequency out of its band.
            if (!SameText(BandOfFreqHz(f), bandName))
                f = storedFreq;
            mode = storedMode.trimmed().toUpper();
            if (mode.isEmpty())
                mode = defaultMode;
            passband = storedPassband > 0 ? storedPassband : DefaultPassbandHz(mode, rfpNormal);
            // The remembered mode wins over the convention, and marks an override.
            ApplyOverrideRuleFor(f, mode);
            UpdateKeypadTitle(f, mode);
        } else {
            f = SnapTuneFreqHz(defaultFreq);
            mode = defaultMode;
            passband = DefaultPassbandHz(mode, rfpNormal);
            ResolveModeForFreq(f, true, mode, passband);
        }

        if (FMaintainCwMode && !IsCwModeText(mode)) {
            mode = QStringLiteral("CW");
            passband = DefaultPassbandHz(mode, rfpNormal);
            UpdateKeypadTitle(f, mode);
        } else if (IsModeLockActive() && !LockAcceptsMode(mode, f)) {
            mode = GetLockRigMode(f);
            passband = DefaultPassbandHz(mode, rfpNormal);
            UpdateKeypadTitle(f, mode);
        }

        UpdateFreqEntryText(f);
        SyncModeFilterCombos(mode, passband);
        SetLocalVfo(isB, f, mode, passband);
        RepaintCards();

        if (FService->IsConnectedOrConnecting()) {
            RememberOnlineTune(isB, f, mode, KQuietBandRecallMs);
            FService->TuneBandModeAndFreq(bandName, f, mode, passband, true, isB);
        }
        CommitVfoChange();
    });
}

// ---- memory recall

void TRigControlController::RecallMemoryPreset(const TRigMemoryPreset& APreset)
{
    if (APreset.FreqAHz <= 0)
        return;
    Guarded("memory recall", [&] {
        TRigMemoryPreset preset = APreset;
        if (FMaintainCwMode && !IsCwModeText(preset.ModeA)) {
            preset.ModeA = QStringLiteral("CW");
            preset.PassbandHz = DefaultPassbandHz(preset.ModeA, preset.FilterPreset);
        } else if (IsModeLockActive() && !LockAcceptsMode(preset.ModeA, preset.FreqAHz)) {
            preset.ModeA = GetLockRigMode(preset.FreqAHz);
            preset.PassbandHz = DefaultPassbandHz(preset.ModeA, preset.FilterPreset);
        }
        RememberBandLastState(FSnap.GetActiveFreqHz(), FSnap.GetActiveMode(), FSnap.PassbandHz);
        UpdateFreqEntryText(preset.FreqAHz);

        const bool online = FService->IsConnectedOrConnecting();
        if (online && !preset.ModeA.trimmed().isEmpty()) {
            FProgrammaticTuneUntilTick = Now() + KQuietMemoryRecallMs;
            FLastOnlineVfo = QStringLiteral("VFOA");
            FLastOnlineFreqHz = preset.FreqAHz;
            if (preset.FreqBHz > 0)
                FLastOnlineFreqBHz = preset.FreqBHz;
            FLastOnlineMode = preset.ModeA.trimmed().toUpper();
            if (!preset.ModeB.trimmed().isEmpty())
                FLastOnlineModeB = preset.ModeB.trimmed().toUpper();
            FLastOnlinePassbandHz =
                preset.PassbandHz > 0 ? preset.PassbandHz : DefaultPassbandHz(FLastOnlineMode, preset.FilterPreset);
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
