// The rig tab's solar-weather card: the report, the busy controls and the
// painting of the card.
#include "View.RigControl.Solar.h"

#include "View.RigCards.h"
#include "View.RigControl.Internal.h"

#include <QPushButton>

namespace View::RigControl {

// Links the solar-weather service to its card. FSolarReport holds the card's own copy of the
// report, first taken in Attach and then replaced through the callback set there; painting reads
// that copy, and asks the service only for its busy state, countdown and last error. Clicks and
// ticks drive the service and then bring the indicator and button in line. Without a service they
// do nothing, and the card is painted with a default service view.
TRigTabSolar::TRigTabSolar(TRigTabSolarLinks ALinks,
                           std::unique_ptr<Service::RigConsole::ISolarWeatherService> AService)
    : FLinks(std::move(ALinks)), FSolarService(std::move(AService))
{
}

TRigTabSolar::~TRigTabSolar()
{
    Release();
}

void TRigTabSolar::Attach()
{
    if (!FSolarService)
        return;
    FSolarReport = FSolarService->GetLatestReport();
    FSolarService->SetOnUpdated([this](const Service::RigConsole::TSolarWeatherReport& AReport) {
        Platform::RunContained(lcRigTab, "solar report", [&] { ApplySolarReport(AReport); });
    });
}

void TRigTabSolar::Release() noexcept
{
    if (!FSolarService)
        return;
    // The callback captures this, so it is taken out before the service is freed. A second
    // Release, such as the destructor's after an explicit one, finds no service and returns.
    Platform::RunContained(lcRigTab, "solar service", [&] { FSolarService->SetOnUpdated({}); });
    FSolarService.reset();
}

void TRigTabSolar::ApplySolarReport(const Service::RigConsole::TSolarWeatherReport& AReport)
{
    FSolarReport = AReport;
    SyncSolarBusyControls(FSolarService && FSolarService->IsBusy());
    if (FLinks.Card)
        FLinks.Card->update();
}

void TRigTabSolar::SyncSolarBusyControls(bool ABusy)
{
    QWidget* busy = FLinks.LoadingIndicator;
    // isVisibleTo asks about the indicator's own state even while the tab is hidden; isVisible
    // would then be false and setVisible would run on every tick.
    if (busy && busy->isVisibleTo(busy->parentWidget()) != ABusy)
        busy->setVisible(ABusy);
    // Enabled must be the opposite of busy, so equal values mean the button is out of step.
    if (FLinks.RefreshButton && FLinks.RefreshButton->isEnabled() == ABusy)
        FLinks.RefreshButton->setEnabled(!ABusy);
}

void TRigTabSolar::HandleSolarRefreshClick()
{
    Platform::RunContained(lcRigTab, "solar refresh", [&] {
        if (!FSolarService)
            return;
        // Shown as busy at once; the next tick or report replaces this with the service's own
        // answer.
        SyncSolarBusyControls(true);
        FSolarService->RefreshAsync();
        if (FLinks.Card)
            FLinks.Card->update();
    });
}

void TRigTabSolar::HandleSolarTimerTick()
{
    Platform::RunContained(lcRigTab, "solar tick", [&] {
        if (!FSolarService)
            return;
        FSolarService->TickOneSecond();
        SyncSolarBusyControls(FSolarService->IsBusy());
        // The countdown goes on while the card is hidden; only the repaint is skipped.
        if (FLinks.Card && FLinks.Card->isVisible())
            FLinks.Card->update();
    });
}

void TRigTabSolar::HandleSolarCardDraw(QPainter& AGraphics, const QRectF& ARect)
{
    Platform::RunContained(lcRigTab, "solar card drawing", [&] {
        Model::SolarCard::TSolarServiceView service;
        if (FSolarService) {
            service.HasService = true;
            service.IsBusy = FSolarService->IsBusy();
            service.SecondsUntilRefresh = FSolarService->SecondsUntilRefresh();
            service.LastError = FSolarService->LastError();
        }
        View::RigCards::PaintSolarCard(AGraphics, ARect, FSolarReport, service, FLinks.IsDark && FLinks.IsDark());
    });
}

} // namespace View::RigControl
