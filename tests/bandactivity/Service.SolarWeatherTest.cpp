// The solar-weather service against feeds served by the test on 127.0.0.1.
#include "Service.SolarWeather.h"
#include "Storage.BandActivity.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

namespace {

using namespace Service::SolarWeather;
using Support::THttpRoute;
using Support::THttpServer;

// The flux of 152 differs from the 180 in the NOAA answer below, so the flux in a report tells
// which feed it came from.
const QByteArray KHamQsl = "<solar><solardata><updated>01 Mar 2024 1200 GMT</updated><solarflux>152</solarflux>"
                           "<kindex>2</kindex><calculatedconditions><band name=\"80m-40m\" time=\"day\">Good</band>"
                           "</calculatedconditions></solardata></solar>";
const QByteArray KFlux = "{\"Flux\":\"180\",\"TimeStamp\":\"2024-03-01 20:00:00\"}";
// A Kp of 3 is what the fallback test expects to see reported as UNSETTLED.
const QByteArray KKp = "{\"Kp\":\"3\"}";
const QByteArray KWind = "{\"WindSpeed\":\"412\"}";

// The paths the service itself asks for below its base addresses. A route under any other path
// would not be found, and the fetch would count as failed.
constexpr char KHamQslPath[] = "/solarxml.php";
constexpr char KFluxPath[] = "/products/summary/10cm-flux.json";
constexpr char KKpPath[] = "/products/summary/noaa-planetary-k-index.json";
constexpr char KWindPath[] = "/products/summary/solar-wind-speed.json";

// GoogleTest builds a new fixture for each test, so every test starts with its own store, server
// and list of updates. Members are destroyed in reverse order, so the data directory, declared
// first, outlasts the store.
struct SolarService : ::testing::Test
{
    Support::TTempDataDir Data;
    Storage::TBandActivityStorage Store;
    THttpServer Server;
    QList<TSolarWeatherReport> Updates;

    TSolarFetchOptions Options() const
    {
        TSolarFetchOptions o;
        o.HamQslBaseUrl = Server.BaseUrl();
        // The slash at the end is deliberate: the service must join it with paths that start with
        // a slash and still hit the routes.
        o.NoaaBaseUrl = Server.BaseUrl() + QStringLiteral("/");
        o.ConnectTimeoutMs = 500;
        o.ResponseTimeoutMs = 2500; // room for a loaded machine: answers must not time out
        return o;
    }
    // The service keeps a pointer to the store, and its callback a pointer to the fixture. Tests
    // hold it in a local variable, so it is gone before either of them.
    std::unique_ptr<TSolarWeatherService> Make()
    {
        auto s = std::make_unique<TSolarWeatherService>(&Store, Options());
        s->SetOnUpdated([this](const TSolarWeatherReport& r) { Updates.append(r); });
        return s;
    }
    void ServeNoaa()
    {
        Server.SetRoute(KFluxPath, Support::Answer(200, KFlux, "application/json"));
        Server.SetRoute(KKpPath, Support::Answer(200, KKp, "application/json"));
        Server.SetRoute(KWindPath, Support::Answer(200, KWind, "application/json"));
    }
    // No events are processed between the start and the busy check, so a fetch that ran inside the
    // call would already be finished and fail it. Returns false if the service is still busy when
    // the pump gives up.
    static bool Refresh(TSolarWeatherService& AService)
    {
        AService.RefreshAsync();
        EXPECT_TRUE(AService.IsBusy()) << "the fetch runs off the main thread";
        return Support::PumpUntil([&AService] { return !AService.IsBusy(); });
    }
    // Reads the stored text directly, so tests can check the cache without creating a second
    // service.
    QString Cache() { return Store.LoadSetting(QString::fromLatin1(KCacheSettingKey)); }
};

TEST_F(SolarService, HamQslReportIsShownCachedAndRestoredAtTheNextStart)
{
    Server.SetRoute(KHamQslPath, Support::Answer(200, KHamQsl, "text/xml"));
    auto service = Make();
    ASSERT_TRUE(Refresh(*service));
    ASSERT_EQ(Updates.size(), 2) << "once when the fetch starts, once when it ends";
    // The update at the start still carries the old state, here an empty report.
    EXPECT_FALSE(Updates.first().IsValid);
    const auto report = service->GetLatestReport();
    EXPECT_TRUE(report.IsValid);
    EXPECT_EQ(report.SolarFlux, QStringLiteral("152"));
    EXPECT_EQ(report.HfBands[0].DayCond, QStringLiteral("Good"));
    EXPECT_TRUE(service->LastError().isEmpty());
    // A finished fetch leaves the full interval of ten minutes.
    EXPECT_EQ(service->SecondsUntilRefresh(), 600);
    ASSERT_EQ(Server.Requests().size(), 1) << "no fallback after a good feed";
    EXPECT_EQ(Server.Requests().first().UserAgent,
              QByteArray("Quillhaven/1.0 (Amateur Radio Solar & Band Conditions Monitor)"));
    EXPECT_TRUE(Cache().contains(QLatin1String("\"sfi\":\"152\"")));
    service.reset();

    // Built on the same store after the first service is gone, so the report can only come from
    // the saved cache.
    TSolarWeatherService again(&Store, Options());
    EXPECT_TRUE(again.GetLatestReport().IsValid);
    EXPECT_EQ(again.GetLatestReport().SolarFlux, QStringLiteral("152"));
    EXPECT_EQ(Server.Requests().size(), 1) << "creating the service fetches nothing";
}

TEST_F(SolarService, FallsBackToNoaaWhenHamQslIsDownMalformedOrWithoutFlux)
{
    ServeNoaa();
    // Three different failures: an HTTP error, well-formed XML with an empty flux, and text that
    // is not XML. The second shows that a readable answer without a flux is not accepted as a
    // report.
    const THttpRoute hamqsl[] = {
        Support::Answer(503, "busy", "text/plain"),
        Support::Answer(200, "<solardata><solarflux></solarflux></solardata>", "text/xml"),
        Support::Answer(200, "<<<not xml at all", "text/xml"),
    };
    for (const auto& route : hamqsl) {
        // Only the first feed changes from round to round; the NOAA routes set above stay in
        // place.
        Server.SetRoute(KHamQslPath, route);
        auto service = Make();
        ASSERT_TRUE(Refresh(*service));
        const auto report = service->GetLatestReport();
        EXPECT_TRUE(report.IsValid) << route.Body.constData();
        EXPECT_EQ(report.SourceName, QStringLiteral("NOAA SWPC"));
        EXPECT_EQ(report.SolarFlux, QStringLiteral("180"));
        EXPECT_EQ(report.SolarWind, QStringLiteral("412"));
        EXPECT_EQ(report.GeomagField, QStringLiteral("UNSETTLED"));
    }
}

TEST_F(SolarService, BothFeedsFailingKeepTheReportAndSayWhy)
{
    Server.SetRoute(KHamQslPath, Support::Answer(200, KHamQsl, "text/xml"));
    auto service = Make();
    ASSERT_TRUE(Refresh(*service));
    // Kept for comparison, so that even a rewrite with different content during the failed fetch
    // is noticed.
    const QString cached = Cache();

    // HTTP errors and malformed JSON give no message of their own.
    Server.SetRoute(KHamQslPath, Support::Answer(404, "", "text/plain"));
    // The JSON breaks off after the colon, so the request succeeds and only the parsing fails. The
    // other NOAA paths have no route in this test.
    Server.SetRoute(KFluxPath, Support::Answer(200, "{\"Flux\":", "application/json"));
    ASSERT_TRUE(Refresh(*service));
    EXPECT_EQ(service->LastError(), QStringLiteral("Unable to reach solar weather feed"));
    EXPECT_EQ(service->GetLatestReport().SolarFlux, QStringLiteral("152")) << "the good report stays";
    EXPECT_EQ(Cache(), cached) << "a failed fetch writes no cache";

    // An HTTP error from the second feed must end in the same general message as the broken JSON.
    Server.SetRoute(KFluxPath, Support::Answer(500, "", "text/plain"));
    ASSERT_TRUE(Refresh(*service));
    EXPECT_EQ(service->LastError(), QStringLiteral("Unable to reach solar weather feed"));
}

TEST_F(SolarService, TimeOutGivesTheTransportMessage)
{
    // Both feeds have to stay silent; an answer from the fallback would hide the timeout of the
    // first. The wait is bounded by the response timeout in the fixture's options.
    Server.SetRoute(KHamQslPath, Support::Silent());
    Server.SetRoute(KFluxPath, Support::Silent());
    auto service = Make();
    ASSERT_TRUE(Refresh(*service));
    EXPECT_FALSE(service->GetLatestReport().IsValid);
    // The missing first letter lets the test match both "Timeout" and "timeout", as the wording
    // comes from the transport.
    EXPECT_TRUE(service->LastError().contains(QLatin1String("imeout")) ||
                service->LastError().contains(QLatin1String("timed out")))
        << qPrintable(service->LastError());
    EXPECT_TRUE(Cache().isEmpty());
}

TEST_F(SolarService, FreedDuringAFetchDropsTheResult)
{
    Server.SetRoute(KHamQslPath, Support::Silent());
    auto service = Make();
    service->RefreshAsync();
    // Waits until the request has reached the server, so the service is destroyed with a fetch
    // really under way and not before it began.
    ASSERT_TRUE(Support::PumpUntil([this] { return !Server.Requests().isEmpty(); }));
    // The update sent at the start is already counted; only later ones would be a fault of the
    // destruction.
    const auto updatesBefore = Updates.size();
    service.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(Updates.size(), updatesBefore);
    EXPECT_TRUE(Cache().isEmpty());
}

// Unlike the silent feed above, the answer does arrive here, so a completed result has to be
// discarded.
TEST_F(SolarService, LateAnswerQueuedBeforeDestructionIsDropped)
{
    Server.SetRoute(KHamQslPath, Support::Answer(200, KHamQsl, "text/xml"));
    auto service = Make();
    service->RefreshAsync();
    // Main-thread events stay unprocessed, so the completion waits in the queue.
    // Should the worker not have queued it yet, the cancelled token drops it all
    // the same.
    for (int i = 0; i < 500 && Server.Requests().isEmpty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives the worker time to read the answer and queue its completion. Pumping here instead
    // would deliver the result before the service is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto updatesBefore = Updates.size();
    // Destroyed first, and only then are events processed, so a queued completion meets a service
    // that no longer exists.
    service.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(Updates.size(), updatesBefore);
    EXPECT_TRUE(Cache().isEmpty());
}

TEST_F(SolarService, TicksCountDownEmitEveryTenAndRefreshAtOne)
{
    Server.SetRoute(KHamQslPath, Support::Answer(200, KHamQsl, "text/xml"));
    auto service = Make();
    for (int i = 0; i < 599; ++i)
        service->TickOneSecond();
    // 600 seconds less 599 ticks leaves 1.
    EXPECT_EQ(service->SecondsUntilRefresh(), 1);
    // One update for each multiple of ten from 590 down to 10 makes 59; the starting value of 600
    // sends none.
    EXPECT_EQ(Updates.size(), 59) << "590, 580, ... 10";
    EXPECT_FALSE(service->IsBusy());
    EXPECT_TRUE(Server.Requests().isEmpty());
    // At 1 the tick starts the fetch and sets the count back to 600, so 0 is never shown.
    service->TickOneSecond();
    EXPECT_TRUE(service->IsBusy());
    EXPECT_EQ(service->SecondsUntilRefresh(), 600);
    service->TickOneSecond();
    service->RefreshAsync();
    EXPECT_EQ(service->SecondsUntilRefresh(), 600) << "ticks and refreshes do nothing while busy";
    ASSERT_TRUE(Support::PumpUntil([&] { return !service->IsBusy(); }));
    // The tick and the refresh made while busy must not have queued a second fetch either.
    EXPECT_EQ(Server.Requests().size(), 1);
}

TEST_F(SolarService, FeedHostsComeFromSettings)
{
    // Without a store the built-in addresses apply.
    EXPECT_EQ(LoadFetchOptions(nullptr).HamQslBaseUrl, QStringLiteral("https://www.hamqsl.com"));
    Store.SaveSetting(QString::fromLatin1(KHamQslUrlSettingKey), QStringLiteral(" http://127.0.0.1:9 "));
    const auto options = LoadFetchOptions(&Store);
    // Blanks around the stored address are trimmed. Only this feed was changed, so the NOAA
    // address keeps its default.
    EXPECT_EQ(options.HamQslBaseUrl, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(options.NoaaBaseUrl, QStringLiteral("https://services.swpc.noaa.gov"));
    // The default response timeout, unlike the 2500 ms the fixture sets for its own tests.
    EXPECT_EQ(options.ResponseTimeoutMs, 12000);
}

} // namespace
