// The solar card of the rig tab with a solar-weather service of the test: the
// fetch that starts with the tab, the Refresh button and the waiting indicator
// following the service's busy state, the one-second tick, and the handler
// cleared before the service goes.
#include "RigTabTestSupport.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace RigTabTest;
using Service::RigConsole::ISolarWeatherService;
using Service::RigConsole::TSolarWeatherReport;

namespace {

struct TSolarLog
{
    int Refreshes = 0;
    int Ticks = 0;
    bool HandlerSetAtDestruction = false;
};

class TTestSolar final : public ISolarWeatherService
{
public:
    explicit TTestSolar(std::shared_ptr<TSolarLog> ALog) : FLog(std::move(ALog)) {}
    ~TTestSolar() override { FLog->HandlerSetAtDestruction = bool(FOnUpdated); }
    void RefreshAsync() override
    {
        ++FLog->Refreshes;
        Busy = true;
        FSeconds = 600;
    }
    void TickOneSecond() override
    {
        ++FLog->Ticks;
        --FSeconds;
    }
    TSolarWeatherReport GetLatestReport() const override { return Report; }
    bool IsBusy() const override { return Busy; }
    int SecondsUntilRefresh() const override { return FSeconds; }
    QString LastError() const override { return QString(); }
    void SetOnUpdated(std::function<void(const TSolarWeatherReport&)> AHandler) override
    {
        FOnUpdated = std::move(AHandler);
    }
    // The fetch ends: the report as the service's notification brings it.
    void Finish(const TSolarWeatherReport& AReport)
    {
        Busy = false;
        Report = AReport;
        if (FOnUpdated)
            FOnUpdated(AReport);
    }

    bool Busy = false;
    TSolarWeatherReport Report;

private:
    std::shared_ptr<TSolarLog> FLog;
    int FSeconds = 600;
    std::function<void(const TSolarWeatherReport&)> FOnUpdated;
};

} // namespace

class SolarCard : public TRigTabFixture
{
};

TEST_F(SolarCard, RefreshAndTickFollowTheServicesBusyState)
{
    auto log = std::make_shared<TSolarLog>();
    TTestSolar* solar = nullptr;
    Customize = [&](View::RigControl::TRigControlOptions& AOptions) {
        auto s = std::make_unique<TTestSolar>(log);
        s->Report.SolarFlux = QStringLiteral("cached");
        solar = s.get();
        AOptions.Solar = std::move(s);
    };
    StartController();
    Page->show();
    auto* indicator = Find<QWidget>("aniSolarLoading");
    auto* refresh = Button("btnSolarRefresh");

    // The tab starts from the service's report and starts a fetch.
    EXPECT_EQ(Controller->Solar().SolarReport().SolarFlux, QStringLiteral("cached"));
    EXPECT_EQ(log->Refreshes, 1);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_FALSE(refresh->isEnabled());

    TSolarWeatherReport fetched;
    fetched.IsValid = true;
    fetched.SolarFlux = QStringLiteral("152");
    solar->Finish(fetched);
    EXPECT_EQ(Controller->Solar().SolarReport().SolarFlux, QStringLiteral("152"));
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(refresh->isEnabled());

    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(log->Refreshes, 2);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_FALSE(refresh->isEnabled());

    // The tick drives the countdown and picks up the end of a fetch that sent no
    // notification.
    solar->Busy = false;
    Controller->Solar().HandleSolarTimerTick();
    EXPECT_EQ(log->Ticks, 1);
    EXPECT_EQ(solar->SecondsUntilRefresh(), 599);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(refresh->isEnabled());

    // The card paints from the report (a card too low for tiles draws title and countdown only).
    QImage image(420, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        Controller->Solar().HandleSolarCardDraw(p, QRectF(0, 0, 420, 200));
    }
    EXPECT_NE(image.pixelColor(210, 1), QColor(Qt::transparent)) << "the card's border";

    Controller.reset();
    EXPECT_FALSE(log->HandlerSetAtDestruction) << "the handler is cleared before the service goes";
}

TEST_F(SolarCard, WithoutAServiceRefreshAndTickDoNothing)
{
    StartController();
    Controller->Solar().HandleSolarRefreshClick();
    Controller->Solar().HandleSolarTimerTick();
    EXPECT_TRUE(Button("btnSolarRefresh")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("aniSolarLoading")->isVisibleTo(Page.get()));
}
