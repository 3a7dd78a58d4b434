// The rig tab's owner-drawn cards: the meters and chart cards painted from the
// snapshot and the meter history, and the band-conditions and solar-weather
// card with the service's report, the Refresh button and its waiting
// indicator, and the one-second tick that drives the service's countdown.
#include "View.RigControl.Internal.h"

#include "View.RigCards.h"

#include <QPushButton>

namespace View::RigControl {

void TRigControlController::HandleMetersCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("meters card drawing", [&] {
        View::RigCards::PaintMetersCard(AGraphics, ARect, FSnap, FMeters.SmoothSMeter(), FMeters.SmoothPower(), FMeters.SmoothSwr(), FIsDark);
    });
}

void TRigControlController::HandleChartCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("chart card drawing", [&] {
        View::RigCards::TChartHistory history;
        history.SignalDb = FMeters.HistSignalDb();
        history.PowerPct = FMeters.HistPowerPct();
        history.IsTx = FMeters.HistIsTx();
        View::RigCards::PaintChartCard(AGraphics, ARect, FSnap, history, FIsDark);
    });
}

void TRigControlController::ApplySolarReport(const Service::RigConsole::TSolarWeatherReport& AReport)
{
    FSolarReport = AReport;
    SyncSolarBusyControls(FSolarService && FSolarService->IsBusy());
    if (FCtrl.PnlSolarCard)
        FCtrl.PnlSolarCard->update();
}

void TRigControlController::SyncSolarBusyControls(bool ABusy)
{
    if (FCtrl.AniSolarLoading && FCtrl.AniSolarLoading->isVisibleTo(FCtrl.AniSolarLoading->parentWidget()) != ABusy)
        FCtrl.AniSolarLoading->setVisible(ABusy);
    if (FCtrl.BtnSolarRefresh && FCtrl.BtnSolarRefresh->isEnabled() == ABusy)
        FCtrl.BtnSolarRefresh->setEnabled(!ABusy);
}

void TRigControlController::HandleSolarRefreshClick()
{
    Guarded("solar refresh", [&] {
        if (!FSolarService)
            return;
        SyncSolarBusyControls(true);
        FSolarService->RefreshAsync();
        if (FCtrl.PnlSolarCard)
            FCtrl.PnlSolarCard->update();
    });
}

void TRigControlController::HandleSolarTimerTick()
{
    Guarded("solar tick", [&] {
        if (!FSolarService)
            return;
        FSolarService->TickOneSecond();
        SyncSolarBusyControls(FSolarService->IsBusy());
        if (FCtrl.PnlSolarCard && FCtrl.PnlSolarCard->isVisible())
            FCtrl.PnlSolarCard->update();
    });
}

void TRigControlController::HandleSolarCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Guarded("solar card drawing", [&] {
        Model::SolarCard::TSolarServiceView service;
        if (FSolarService) {
            service.HasService = true;
            service.IsBusy = FSolarService->IsBusy();
            service.SecondsUntilRefresh = FSolarService->SecondsUntilRefresh();
            service.LastError = FSolarService->LastError();
        }
        View::RigCards::PaintSolarCard(AGraphics, ARect, FSolarReport, service, FIsDark);
    });
}

} // namespace View::RigControl
