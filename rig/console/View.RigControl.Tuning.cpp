// The frequency entry, the mode and filter combos and the tuning-step combo of
// the keypad, and the VFO state they persist. Each change shows in FSnap at
// once; connected (or connecting) it goes to the rig through the service,
// otherwise it becomes the service's offline VFO state.
#include "View.RigControl.Internal.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Format.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using Model::Numbers::FormatInt;

namespace {

// Quiet window after a write the tab made itself: the rig's reports of it are
// not taken for the operator's own actions on the rig.
constexpr std::uint64_t KQuietTuneMs = 1800;
constexpr std::int64_t KFreqFloorHz = 10000;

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
    connect(FCtrl.EdtFreqInput, &QLineEdit::returnPressed, this, [this] { HandleQsyClick(); });
}

void TRigControlController::HandleQsyClick()
{
    Guarded("QSY", [&] {
        const std::int64_t parsed = ParseFrequencyTextHz(FCtrl.EdtFreqInput->text());
        if (parsed <= 0)
            return;
        std::int64_t f = FTuneSnapHz > 1 ? SnapFreqToStep(parsed, FTuneSnapHz) : parsed;
        f = std::max(f, KFreqFloorHz);

        const bool targetB = FSnap.IsVfoBActive();
        const std::int64_t oldFreq = FSnap.GetActiveFreqHz();
        const QString mode = FSnap.GetActiveMode();
        const QString oldBand = Model::BandActivity::BandFromFrequencyKHz(double(oldFreq) / 1000.0);
        const QString newBand = Model::BandActivity::BandFromFrequencyKHz(double(f) / 1000.0);
        const bool bandChanged = oldBand.compare(newBand, Qt::CaseInsensitive) != 0;
        if (bandChanged)
            RememberBandLastState(oldFreq, mode, FSnap.PassbandHz);
        FLastAutoSegmentKey = GetBandModeConvention(f).SegmentKey;

        if (targetB)
            FSnap.FreqBHz = f;
        else
            FSnap.FreqAHz = f;
        FSnap.RxFreqHz = FSnap.GetEffectiveRxFreqHz();
        FSnap.TxFreqHz = FSnap.GetEffectiveTxFreqHz();
        Updating([&] {
            FCtrl.EdtFreqInput->setText(FormatFreqMHz(f));
            FCtrl.EdtFreqInput->clearFocus();
        });
        RepaintCards();

        if (FService->IsConnectedOrConnecting()) {
            FProgrammaticTuneUntilTick = Now() + KQuietTuneMs;
            if (targetB)
                FLastOnlineFreqBHz = f;
            else
                FLastOnlineFreqHz = f;
            FLastOnlinePassbandHz = FSnap.PassbandHz;
            if (bandChanged)
                FService->TuneBandModeAndFreq(newBand, f, mode, FSnap.PassbandHz, true, targetB);
            else if (targetB)
                FService->SetFreqB(f);
            else
                FService->SetFreqA(f);
        } else {
            FService->SetOfflineVfoState(FSnap.FreqAHz, FSnap.FreqBHz, FSnap.ModeA, FSnap.ModeB, FSnap.PassbandHz,
                                         FSnap.SplitEnabled, FSnap.ActiveVfo);
        }
        SaveVfoStateSettings();
        NotifyLiveVfoTelemetry();
        NotifySnapshotChanged();
    });
}

void TRigControlController::HandleModeOrFilterChanged()
{
    if (FUpdatingControls)
        return;
    Guarded("mode or filter change", [&] {
        const bool isB = FSnap.IsVfoBActive();
        QString mode = FCtrl.CmbMode->currentText().trimmed();
        if (mode.isEmpty())
            mode = QStringLiteral("USB");

        Updating([&] {
            const int idx = FCtrl.CmbFilter->currentIndex();
            if (FCtrl.CmbFilter->count() > 3) {
                if (idx >= 0 && idx <= 2) {
                    FCtrl.CmbFilter->removeItem(3);
                } else if (idx == 3 && mode.compare(FSnap.GetActiveMode(), Qt::CaseInsensitive) != 0) {
                    FCtrl.CmbFilter->removeItem(3);
                    FCtrl.CmbFilter->setCurrentIndex(1);
                }
            }
        });
        const int idx = FCtrl.CmbFilter->currentIndex();
        const TRigFilterPreset preset = idx == 0 ? rfpWide : idx == 2 ? rfpNarrow : rfpNormal;
        const std::int32_t passband = idx == 3 ? FSnap.PassbandHz : DefaultPassbandHz(mode, preset);

        if (isB) {
            FSnap.ModeB = mode;
            if (FSnap.IsRxOnVfoB())
                FSnap.PassbandHz = passband;
        } else {
            FSnap.ModeA = mode;
            FSnap.PassbandHz = passband;
        }
        FLastAutoSegmentKey = GetBandModeConvention(FSnap.GetActiveFreqHz()).SegmentKey;
        RepaintCards();
        NotifyLiveVfoTelemetry();

        if (FService->IsConnectedOrConnecting()) {
            FProgrammaticTuneUntilTick = Now() + KQuietTuneMs;
            if (isB)
                FLastOnlineModeB = mode;
            else
                FLastOnlineMode = mode;
            FLastOnlinePassbandHz = FSnap.PassbandHz;
            FService->SetModeAndFilter(mode, passband);
        } else {
            FService->SetOfflineVfoState(FSnap.FreqAHz, FSnap.FreqBHz, FSnap.ModeA, FSnap.ModeB, FSnap.PassbandHz,
                                         FSnap.SplitEnabled, FSnap.ActiveVfo);
            NotifySnapshotChanged();
        }
        SaveVfoStateSettings();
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

void TRigControlController::HandleTuneSnapChanged()
{
    if (FUpdatingControls || !FCtrl.CmbTuneStep)
        return;
    Guarded("tuning step change", [&] {
        const int item =
            Model::Numbers::ClampLo(FCtrl.CmbTuneStep->currentIndex(), 0, int(KTuneStepTableHz.size()) - 1);
        FTuneSnapHz = KTuneStepTableHz[std::size_t(item)];
        SaveRigSettings();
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
        int found = -1;
        for (const auto& [preset, item] : {std::pair{rfpWide, 0}, std::pair{rfpNormal, 1}, std::pair{rfpNarrow, 2}})
            if (std::abs(APassbandHz - DefaultPassbandHz(mode, preset)) <= 60) {
                found = item;
                break;
            }
        if (found >= 0) {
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
    const QString band = Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
    if (band.isEmpty() || band.compare(u"GEN", Qt::CaseInsensitive) == 0)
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
