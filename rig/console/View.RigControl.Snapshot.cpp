// What the rig tab does with each published snapshot: takes it as FSnap, tracks
// what the operator does on the rig itself, smooths the meters and keeps the
// chart history, refreshes the controls and the status pill, and paces the
// outward events. Also the privilege check of the transmit state.
#include "View.RigControl.Internal.h"

#include "Model.BandActivity.h"
#include "Model.Numbers.h"
#include "Model.RigControl.BandPlan.h"
#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Families.h"
#include "Model.RigControl.Format.h"
#include "Model.RigTuning.h"
#include "Service.RigControl.h"
#include "Theme.Manager.h"
#include "View.ControlHints.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <cstdlib>

namespace View::RigControl {

using namespace Model::RigControl;
using namespace Model::RigControlTab;
using Model::Numbers::ClampLo;

namespace {

bool SameText(const QString& A, const QString& B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// What the tab now takes as last asked of the rig: the VFO in use and the snapshot's dial.
void RememberVfos(TOnlineVfoMemo& ALast, const QString& AVfo, const TRigSnapshot& ASnap)
{
    ALast.Vfo = AVfo;
    ALast.FreqAHz = ASnap.FreqAHz;
    ALast.FreqBHz = ASnap.FreqBHz;
    ALast.ModeA = ASnap.ModeA;
    ALast.ModeB = Model::RigTuning::ModeBOrA(ASnap);
    ALast.PassbandHz = ASnap.PassbandHz;
}

double PowerFraction(const TRigSnapshot& ASnap)
{
    return ASnap.MaxPowerWatts > 0 ? ClampLo(ASnap.RfPowerWatts / ASnap.MaxPowerWatts, 0.0, 1.0) : 0.0;
}

bool ComboOpen(const QComboBox* ACombo)
{
    return ACombo->view() && ACombo->view()->isVisible();
}

} // namespace

void TRigControlController::ApplySnapshot(const TRigSnapshot& ASnap)
{
    const TRigConnectionState previous = FSnap.State;
    const bool stateChanged = ASnap.State != previous;
    const bool connected = ASnap.State == rcsConnected;
    FSnap = ASnap;

    const std::int64_t f = FSnap.GetActiveFreqHz();
    if (connected && f > 0) {
        const QString m = FSnap.GetActiveMode();
        const QString vfo = FSnap.IsVfoBActive() ? QStringLiteral("VFOB") : QStringLiteral("VFOA");
        TOnlineVfoMemo& last = FTuning.Online();
        if (!last.Tracked) {
            last.Tracked = true;
            RememberVfos(last, vfo, FSnap);
            FModeLocks.SetLastAutoSegmentKey(GetBandModeConvention(f).SegmentKey);
            FModeLocks.UpdateKeypadTitle(f, m);
            FTuning.RememberBandLastState(f, m, FSnap.PassbandHz);
            if (FPan.SdrFollowsRigConnection())
                FPan.StartPanadapterForRig();
            else
                FPan.FollowRig(FSnap.GetEffectiveRxFreqHz(), FSnap.IsTransmitting);
        } else if (Now() >= last.QuietUntilTick) {
            TrackRigSideChange(f, m, vfo);
        }
        // A rig that leaves a locked mode is put back, quiet window or not; the
        // correction interval keeps a rig that insists from being written every poll.
        FModeLocks.RetestLocksOnActiveVfo(false);
    } else if (!connected) {
        FTuning.Online().Tracked = false;
        const bool lost = previous == rcsConnected ||
                          (previous == rcsConnecting && (ASnap.State == rcsDisconnected || ASnap.State == rcsError));
        Service::RigConsole::ISdrPlayPanadapterService* pan = FPan.PanadapterService();
        if (lost || (pan && FPan.SdrFollowsRigConnection() && pan->IsRunning()))
            FPan.StopPanadapterForRig();
    }

    FMeters.Apply(ASnap, connected);

    if (FTheme.IsThemeTransitioning()) {
        if (stateChanged)
            NotifySnapshotChanged();
        return;
    }

    Updating([&] {
        // A link in error that the engine keeps reopening is live too: the button
        // stops it, and only that stops it.
        const bool live = ASnap.State == rcsConnecting || connected || LinkRetrying();
        if (FCtrl.BtnConnect) {
            const QString caption = live ? QStringLiteral("Disconnect") : QStringLiteral("Connect");
            if (FCtrl.BtnConnect->text() != caption)
                FCtrl.BtnConnect->setText(caption);
        }
        for (QPushButton* b : {FCtrl.BtnSyncToLog, FCtrl.BtnVfoSelfSpot})
            if (b && b->isEnabled() != connected) {
                b->setEnabled(connected);
                b->update();
            }
        if (FCtrl.BtnPtt) {
            const QString caption = ASnap.IsTransmitting ? QStringLiteral("RX (Stop TX)") : QStringLiteral("PTT TX");
            if (FCtrl.BtnPtt->text() != caption)
                FCtrl.BtnPtt->setText(caption);
        }
        SyncCombosFromSnapshot();
    });

    FTheme.ApplyVfoToggleColorsIfChanged();
    UpdateStatusPill();
    FTuning.UpdateFreqEntryText(f);
    NotifyLiveVfoTelemetry();

    if (ShouldNotifyOutward(stateChanged, connected, FMeters.CountApplied()))
        NotifySnapshotChanged();
    FPan.FollowRig(FSnap.GetEffectiveRxFreqHz(), FSnap.IsTransmitting);
    RepaintChangedCards();
}

void TRigControlController::SyncCombosFromSnapshot()
{
    // As SyncModeFilterCombos, but an open drop-down is left alone, and so is the
    // filter combo when the rig reports no passband.
    // An empty mode text and a passband of 0 leave their combo as it is.
    const bool modeOpen = ComboOpen(FCtrl.CmbMode);
    const bool filterOpen = ComboOpen(FCtrl.CmbFilter);
    SyncModeFilterCombos(modeOpen ? QString() : FSnap.GetActiveMode(), filterOpen ? 0 : FSnap.PassbandHz);
}

void TRigControlController::TrackRigSideChange(std::int64_t AFreqHz, const QString& AMode, const QString& AVfo)
{
    TOnlineVfoMemo& last = FTuning.Online();
    const QString modeB = Model::RigTuning::ModeBOrA(FSnap);
    if (SameText(AVfo, last.Vfo) && FSnap.FreqAHz == last.FreqAHz && FSnap.FreqBHz == last.FreqBHz &&
        SameText(FSnap.ModeA, last.ModeA) && SameText(modeB, last.ModeB) &&
        FSnap.PassbandHz == last.PassbandHz)
        return;

    const bool wasB = SameText(last.Vfo, QStringLiteral("VFOB"));
    const std::int64_t oldFreq = wasB && last.FreqBHz >= 1 ? last.FreqBHz : last.FreqAHz;
    const QString oldMode = wasB && !last.ModeB.trimmed().isEmpty() ? last.ModeB : last.ModeA;

    const QString oldBand =
        oldFreq > 0 ? Model::BandActivity::BandFromFrequencyKHz(double(oldFreq) / 1000.0) : QString();
    const QString newBand = Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
    if (!Model::RigTuning::IsNoBand(oldBand) && !SameText(oldBand, newBand))
        FTuning.RememberBandLastState(oldFreq, oldMode, last.PassbandHz);

    // The mode is never changed for a VFO change or a swap, only the override
    // re-evaluated; a move of the rig's dial gets the band conventions' mode.
    const bool vfoChanged = !SameText(AVfo, last.Vfo);
    const bool swapped =
        last.FreqAHz >= 1 && last.FreqBHz >= 1 && std::llabs(last.FreqAHz - last.FreqBHz) > 100 &&
        std::llabs(FSnap.FreqAHz - last.FreqBHz) <= 60 && std::llabs(FSnap.FreqBHz - last.FreqAHz) <= 60;
    QString mode = AMode;
    std::int32_t passband = FSnap.PassbandHz;
    if (vfoChanged || swapped) {
        FModeLocks.ApplyOverrideRuleFor(AFreqHz, mode);
    } else if (AFreqHz == oldFreq) {
        if (!SameText(mode, oldMode)) {
            FModeLocks.ApplyOverrideRuleFor(AFreqHz, mode);
        }
    } else {
        Model::RigTuning::TTuneRequest r;
        r.Kind = Model::RigTuning::trkRigDialMoved;
        r.FreqHz = AFreqHz;
        r.Mode = mode;
        r.PassbandHz = passband;
        const Model::RigTuning::TTuneDecision d = Model::RigTuning::DecideTuning(FTuning.TuneInput(r));
        FModeLocks.SetAutoModeState(d.AutoMode);
        if (d.SyncCombos)
            SyncModeFilterCombos(d.Mode, d.PassbandHz);
        FModeLocks.UpdateKeypadTitle(AFreqHz, d.Mode);
        mode = d.Mode;
        if (d.ModeChanged) {
            if (d.TargetVfoB) {
                FSnap.ModeB = d.Mode;
                if (FSnap.IsRxOnVfoB())
                    FSnap.PassbandHz = d.PassbandHz;
            } else {
                FSnap.ModeA = d.Mode;
                FSnap.PassbandHz = d.PassbandHz;
            }
            FTuning.OpenQuietWindow(d.QuietMs);
            FService->SetModeAndFilter(d.Mode, d.PassbandHz);
        }
    }

    RememberVfos(last, AVfo, FSnap);
    FTuning.RememberBandLastState(AFreqHz, mode, FSnap.PassbandHz);
}

void TRigTabMeters::Reset()
{
    FSmoothSMeter = FSmoothPower = FSmoothSwr = 0;
    FHistCount = 0;
    FAppliedCount = 0;
    FHistSignalDb.fill(-54.0);
    FHistPowerPct.fill(0.0);
    FHistIsTx.fill(false);
}

void TRigTabMeters::Apply(const TRigSnapshot& ASnap, bool AConnected)
{
    FSmoothSMeter += (SMeterFraction(ASnap.SignalDbOverS9) - FSmoothSMeter) * 0.55;
    FSmoothPower += (PowerFraction(ASnap) - FSmoothPower) * 0.65;
    FSmoothSwr += (SwrMeterFraction(ASnap.SwrRatio) - FSmoothSwr) * 0.6;
    if (AConnected)
        PushMeterHistory(ASnap);
}

void TRigTabMeters::PushMeterHistory(const TRigSnapshot& ASnap)
{
    std::move(FHistSignalDb.begin() + 1, FHistSignalDb.end(), FHistSignalDb.begin());
    std::move(FHistPowerPct.begin() + 1, FHistPowerPct.end(), FHistPowerPct.begin());
    std::move(FHistIsTx.begin() + 1, FHistIsTx.end(), FHistIsTx.begin());
    FHistSignalDb.back() = ASnap.SignalDbOverS9;
    FHistPowerPct.back() = PowerFraction(ASnap);
    FHistIsTx.back() = ASnap.IsTransmitting;
    FHistCount = std::min(FHistCount + 1, int(FHistSignalDb.size()));
}

bool TRigControlController::LinkRetrying() const
{
    return FSnap.State == rcsError && FService && FService->IsConnectedOrConnecting();
}

void TRigControlController::UpdateStatusPill()
{
    const TStatusPill pill = StatusPillFor(FSnap, LinkRetrying());
    const Theme::Manager::TStatusColors colors = Theme::Manager::GetStatusColors(FTheme.IsDark(), pill.Kind);
    const bool restyle = FTheme.TakePillStyle(int(pill.Kind));
    if (FCtrl.RecStatusPill && restyle)
        FTheme.StyleCardPanel(FCtrl.RecStatusPill, colors.Fill, colors.Border, true);
    // The pill's short word stands for the link's whole status text, which its hint
    // holds while the link is in trouble; so does the VFO display, whose header
    // shows it cut to the room there is.
    const bool trouble = FSnap.State == rcsConnecting || FSnap.State == rcsError;
    if (FCtrl.LblStatusInfo)
        View::ControlHints::SetControlHint(FCtrl.LblStatusInfo, trouble ? FSnap.StatusText : QString());
    FGlass.ShowLinkTroubleHint(trouble, FSnap.StatusText);
    if (FCtrl.LblStatusInfo) {
        const bool changed = FCtrl.LblStatusInfo->text() != pill.Text;
        if (changed)
            FCtrl.LblStatusInfo->setText(pill.Text);
        // The font shrinks for a text the pill's width cannot hold.
        if (changed || restyle)
            FTheme.StyleHtmlLabel(FCtrl.LblStatusInfo, colors.Text, 11.5, true);
    }
}

bool TRigControlController::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FCtrl.EdtFreqInput && AEvent->type() == QEvent::KeyPress) {
        const auto* press = static_cast<QKeyEvent*>(AEvent);
        int key = press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter ? 13
                  : press->key() == Qt::Key_Escape                                ? 27
                                                                                  : -1;
        if (key < 0)
            return QObject::eventFilter(AWatched, AEvent);
        QChar keyChar = press->text().isEmpty() ? QChar() : press->text().front();
        FTuning.HandleFreqInputKeyDown(key, keyChar);
        return key == 0;
    }
    if (AWatched == FCtrl.LblStatusInfo && AEvent->type() == QEvent::Resize)
        Guarded("status pill", [&] {
            FTheme.ForgetPillStyle();
            UpdateStatusPill();
        });
    return QObject::eventFilter(AWatched, AEvent);
}

void TRigControlController::NotifySnapshotChanged()
{
    if (OnSnapshotChanged)
        OnSnapshotChanged(FSnap);
}

void TRigControlController::NotifyLiveVfoTelemetry()
{
    FTheme.ApplyBandButtonStyles(false);
    if (!OnLiveVfoTelemetry)
        return;
    TLogTelemetry t;
    if (LogTelemetryFor(FSnap, MaxPowerWattsForModel(FSnap.RigModel, RecentStationPowerWatts()), t))
        OnLiveVfoTelemetry(t.FreqKHz, t.Band, t.Mode, t.PowerWatts);
}

TPrivilegeCheckResult TRigControlController::CheckCurrentPrivileges() const
{
    return CheckOperatingPrivileges(FSnap.GetEffectiveTxFreqHz(), FSnap.GetEffectiveTxMode(), FSnap.PassbandHz,
                                    FOperatorClassText, FModeWarningPolicy);
}

void TRigControlController::SetOperatorClassText(const QString& AClassText)
{
    QString cls = AClassText.trimmed();
    if (cls.isEmpty())
        cls = QStringLiteral("Extra");
    if (SameText(cls, FOperatorClassText))
        return;
    FOperatorClassText = cls;
    RepaintCards();
}

TRigSnapshot DrawnSnapshot(TRigSnapshot ASnap, bool AForDisplay)
{
    ASnap.UpdatedAtUTC = {};
    ASnap.LastCustomReply.clear();
    ASnap.LastEngineLog.clear();
    if (!AForDisplay) {
        // The display shows these; the cards do not, and tuning changes them.
        const TRigSnapshot none = TRigSnapshot::CreateDefault();
        ASnap.EventNotificationCount = 0;
        ASnap.PollLatencyMs = 0;
        ASnap.ActiveVfo = none.ActiveVfo;
        ASnap.FreqAHz = ASnap.FreqBHz = ASnap.RxFreqHz = ASnap.TxFreqHz = 0;
        ASnap.ModeA = ASnap.ModeB = QString();
        ASnap.PassbandHz = 0;
        ASnap.SplitEnabled = ASnap.RitEnabled = ASnap.XitEnabled = false;
        ASnap.RitOffsetHz = ASnap.XitOffsetHz = 0;
        return ASnap;
    }
    const TRigSnapshot none = TRigSnapshot::CreateDefault();
    ASnap.SignalDbOverS9 = ASnap.SignalPeakDb = ASnap.SignalAvg5sDb = none.SignalDbOverS9;
    ASnap.RfPowerWatts = ASnap.RfPowerPeakWatts = ASnap.RfPowerAvg5sWatts = 0;
    ASnap.RfPowerDrivePct = 0;
    ASnap.SwrRatio = ASnap.SwrPeak = ASnap.SwrAvg5s = 1.0;
    ASnap.AlcPct = ASnap.CompDb = ASnap.VdVolts = ASnap.IdAmps = 0;
    ASnap.AfGainPct = ASnap.RfGainPct = ASnap.SquelchPct = ASnap.MicGainPct = ASnap.NrLevelPct = 0;
    ASnap.DetectedComPorts.clear();
    ASnap.RtsLine = ASnap.DtrLine = ASnap.CtsLine = ASnap.DsrLine = ASnap.RlsdLine = false;
    return ASnap;
}

void TRigControlController::RepaintChangedCards()
{
    // An idle radio repeats its state many times a second: a part is painted
    // again only when what it draws changed. The activity grid draws nothing of
    // the rig's state (its alerts follow the operator class).
    FGlass.RepaintGlassFaceIfChanged();
    if (FMetersGate)
        FMetersGate->Update();
    if (FChartGate)
        FChartGate->Update();
    const std::int64_t rx = FSnap.GetEffectiveRxFreqHz();
    if (FCtrl.PnlPanCanvas && (rx != FPanShownRxHz || FSnap.IsTransmitting != FPanShownTx)) {
        FPanShownRxHz = rx;
        FPanShownTx = FSnap.IsTransmitting;
        FCtrl.PnlPanCanvas->update();
    }
}

void TRigControlController::RepaintCards()
{
    for (QWidget* w : {FCtrl.PnlGlassDisplay, FCtrl.PnlPanCanvas, FCtrl.PnlMetersCard, FCtrl.PnlChartCard})
        if (w)
            w->update();
    if (FCtrl.GridActivity)
        FCtrl.GridActivity->viewport()->update();
}

} // namespace View::RigControl
