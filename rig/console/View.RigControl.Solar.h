#pragma once
// The rig tab's band-conditions and solar-weather card: the service's report,
// the Refresh button and its waiting indicator, and the one-second tick that
// drives the service's countdown. Owns the solar-weather service when given.
// Main thread only.
#include "Service.RigConsoleSeams.h"

#include <functional>
#include <memory>

class QPainter;
class QPushButton;
class QRectF;
class QWidget;

namespace View::RigControl {

// The card's controls (any may be null) and the tab's theme.
struct TRigTabSolarLinks
{
    QWidget* Card = nullptr;
    QWidget* LoadingIndicator = nullptr;
    QPushButton* RefreshButton = nullptr;
    std::function<bool()> IsDark;
};

class TRigTabSolar
{
public:
    TRigTabSolar(TRigTabSolarLinks ALinks, std::unique_ptr<Service::RigConsole::ISolarWeatherService> AService);
    ~TRigTabSolar();
    TRigTabSolar(const TRigTabSolar&) = delete;
    TRigTabSolar& operator=(const TRigTabSolar&) = delete;

    // Takes the service's latest report and its updates from now on.
    void Attach();
    // The service no longer calls back and is freed.
    void Release() noexcept;

    Service::RigConsole::ISolarWeatherService* SolarService() const { return FSolarService.get(); }
    Service::RigConsole::TSolarWeatherReport SolarReport() const { return FSolarReport; }

    void HandleSolarRefreshClick();
    // The main window's one-second solar timer.
    void HandleSolarTimerTick();
    // Paints the whole card into the panel's rectangle (its after-draw event).
    void HandleSolarCardDraw(QPainter& AGraphics, const QRectF& ARect);

private:
    void ApplySolarReport(const Service::RigConsole::TSolarWeatherReport& AReport);
    void SyncSolarBusyControls(bool ABusy);

    TRigTabSolarLinks FLinks;
    std::unique_ptr<Service::RigConsole::ISolarWeatherService> FSolarService;
    Service::RigConsole::TSolarWeatherReport FSolarReport;
};

} // namespace View::RigControl
