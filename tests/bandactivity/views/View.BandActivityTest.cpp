// The band-activity controller without its window: refreshes from feeds served
// on 127.0.0.1 into a real settings file, the countdown, the stored settings,
// privileges and the recent spot of a callsign.
#include "Service.BandActivityClient.h"
#include "Storage.BandActivity.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "View.BandActivity.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace {

using namespace View::BandActivity;
using Support::THttpServer;

// Three spots dated now, so they fall within the 15 minutes the controller shows. Only Q9FT has
// coordinates, which gives the one plotted spot in the status text, and Q9VH on 144300 kHz is the
// VHF one for the filter test. A single arg call fills each %1 with the same time.
QByteArray PotaBody()
{
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    // 14.010 MHz CW lies outside General privileges; the others inside.
    return QStringLiteral(R"([{"spotId":1,"activator":"Q9CW","frequency":14010,"mode":"CW","spotTime":"%1"},
        {"spotId":2,"activator":"Q9FT","frequency":14074,"mode":"FT8","spotTime":"%1","latitude":45,"longitude":9},
        {"spotId":3,"activator":"Q9VH","frequency":144300,"mode":"SSB","spotTime":"%1"}])")
        .arg(now)
        .toUtf8();
}

// Each test keeps its controller in a local variable, so it is destroyed before the timer, server
// and lists here that it and its callbacks refer to.
struct BandActivityController : ::testing::Test
{
    Support::TTempDataDir Data;
    THttpServer Server;
    QTimer Tick;
    QStringList Messages;
    QList<QList<TBandSpot>> Filtered;

    // One route for each request of a refresh, four in all; the tests count on that number. Only
    // the first returns spots, the others an empty JSON array. The POTA body is built once, so a
    // second refresh gets the same three spots.
    void SetUp() override
    {
        Server.SetRoute("/spot/activator", Support::Answer(200, PotaBody(), "application/json"));
        for (const char* path : {"/api/spots/50/all/all", "/api/v1/spots?limit=80",
                                 "/api/v1/spots?include=50MHz,144MHz,432MHz&limit=40"})
            Server.SetRoute(path, Support::Answer(200, "[]", "application/json"));
    }

    // Builds a controller with a timer and no other control. Settings that a test wants read at
    // the start must be put in with Store before this call.
    std::unique_ptr<TBandActivityController> Make(QStringList AArgs = {})
    {
        TBandActivityControls controls;
        controls.TimerTick = &Tick;
        TBandActivityOptions options;
        options.Arguments = std::move(AArgs);
        Service::BandActivity::TBandActivityFeedOptions feeds;
        feeds.PotaBaseUrl = feeds.SotaBaseUrl = feeds.DxClusterBaseUrl = Server.BaseUrl();
        feeds.ConnectTimeoutMs = 500;
        feeds.ResponseTimeoutMs = 2500; // room for a loaded machine: answers must not time out
        options.Feeds = feeds;
        options.ShowMessage = [this](const QString& AText) { Messages.append(AText); };
        auto c = std::make_unique<TBandActivityController>(controls, nullptr, std::move(options));
        // Attached after construction, so Filtered holds only the lists sent out from here on.
        c->OnSpotsFiltered = [this](const QList<TBandSpot>& ASpots) { Filtered.append(ASpots); };
        return c;
    }

    // Runs the event loop until the refresh is over. The result must be checked, since false means
    // that it was still busy when the wait ended.
    static bool WaitIdle(TBandActivityController& AController)
    {
        return Support::PumpUntil([&] { return !AController.Refresh().IsBusy(); });
    }

    void Store(const QList<std::pair<QString, QString>>& APairs)
    {
        Storage::TBandActivityStorage store{QString()};
        store.SaveSettingsBatch(APairs);
    }
};

// Follows one refresh through its texts, then counts a whole interval down to the next one. Ticks
// are sent by calling HandleTimerTick, so no real seconds pass.
TEST_F(BandActivityController, RefreshFillsTheSpotsTextsAndCountdown)
{
    // Rate 0 gives a 30 second interval, short enough to step through tick by tick.
    Store({{"ba_refresh_rate", "0"}});
    auto c = Make();
    EXPECT_TRUE(Tick.isActive()) << "the controller enables its tick";
    EXPECT_EQ(c->Refresh().StatusBadge(), QStringLiteral("READY"));
    EXPECT_EQ(c->Refresh().CountdownText(), QStringLiteral("Next refresh: 00:30"));

    c->TriggerRefresh();
    c->HandleRefreshClick(); // a second click while busy starts nothing
    EXPECT_TRUE(c->Refresh().IsBusy());
    EXPECT_EQ(c->Refresh().StatusBadge(), QStringLiteral("UPDATING"));
    EXPECT_EQ(c->Refresh().CountdownText(), QStringLiteral("Refreshing..."));
    c->HandleTimerTick();
    EXPECT_EQ(c->Refresh().SecondsUntilRefresh(), 30) << "the countdown stands still while busy";
    ASSERT_TRUE(WaitIdle(*c));
    // Four requests make one refresh. Had the click while busy started another, there would be
    // eight.
    EXPECT_EQ(Server.Requests().size(), 4) << "one refresh";

    EXPECT_EQ(c->Refresh().StatusKind(), Model::Theme::skSuccess);
    EXPECT_EQ(c->Refresh().StatusBadge(), QStringLiteral("ACTIVE"));
    EXPECT_EQ(c->Refresh().StatusText(), QStringLiteral("Showing 3 spots (1 plotted on map) | Saved in DB: 3 total | "
                                              "POTA: 3 | SOTA: 0 | DX Cluster: 0 | FreeDV: 0"));
    EXPECT_EQ(c->GridTitle(), QStringLiteral("Last 15 Minutes Band Activity (3 shown / 3 in 15m)"));
    ASSERT_FALSE(Filtered.isEmpty());
    EXPECT_EQ(Filtered.last().size(), 3);
    EXPECT_EQ(c->GetFilteredSpots().size(), 3);

    c->HandleTimerTick();
    EXPECT_EQ(c->Refresh().CountdownText(), QStringLiteral("Next refresh: 00:29"));
    // One tick has been spent, and this loop sends 28 more (i from 2 to 29), which brings the
    // counter from 29 to 1.
    for (int i = 2; i < 30; ++i)
        c->HandleTimerTick();
    EXPECT_FALSE(c->Refresh().IsBusy());
    EXPECT_EQ(c->Refresh().CountdownText(), QStringLiteral("Next refresh: 00:01"));
    c->HandleTimerTick(); // the 30th
    EXPECT_TRUE(c->Refresh().IsBusy()) << "the refresh starts when the counter would reach 0";
    ASSERT_TRUE(WaitIdle(*c));
    // Two refreshes of four requests each.
    EXPECT_EQ(Server.Requests().size(), 8);

    c.reset();
    EXPECT_FALSE(Tick.isActive()) << "and disables it when freed";
}

// With the server stopped, each feed served by it fails. A failed refresh must still restart the
// countdown, or automatic refreshing would end after one bad round.
TEST_F(BandActivityController, AFailedRefreshShowsTheErrorAndRestartsTheCountdown)
{
    Server.Stop();
    auto c = Make();
    // Takes one second off the countdown first, so 120 afterwards shows a restart and not a
    // counter that was never touched.
    c->HandleTimerTick();
    c->TriggerRefresh();
    ASSERT_TRUE(WaitIdle(*c));
    EXPECT_EQ(c->Refresh().StatusKind(), Model::Theme::skError);
    EXPECT_EQ(c->Refresh().StatusBadge(), QStringLiteral("ERROR"));
    // Only the beginning is compared, because what follows is the network's own error text.
    EXPECT_TRUE(c->Refresh().StatusText().startsWith(QStringLiteral("All live feeds failed: \"POTA: ")))
        << c->Refresh().StatusText().toStdString();
    EXPECT_EQ(c->Refresh().SecondsUntilRefresh(), 120);
    EXPECT_EQ(c->Refresh().CountdownText(), QStringLiteral("Next refresh: 02:00"));
}

// Checks that stored settings drive the filter and that running the controller leaves them exactly
// as written. Of the three spots, the two on 20m stay; Q9VH fails both the band list and the
// unchecked VHF box.
TEST_F(BandActivityController, FiltersFollowTheStoredSettingsWhichSurviveUntouched)
{
    const QList<std::pair<QString, QString>> stored = {
        {"band_activity_layout", "side_by_side"}, {"ba_split_ratio", "0.3000"}, {"ba_chk_hf", "1"},
        {"ba_chk_vhf", "0"}, {"ba_chk_uhf", "1"}, {"ba_filter_bands", "20m|40m"}, {"ba_filter_acts", "ALL"},
        {"ba_filter_sources", "POTA"}, {"ba_auto_refresh", "0"}, {"ba_refresh_rate", "3"},
        {"ba_map_provider", "0"}};
    Store(stored);
    auto c = Make();
    c->TriggerRefresh();
    ASSERT_TRUE(WaitIdle(*c));
    // The unfiltered list keeps all three, so the filter hides spots without discarding them.
    EXPECT_EQ(c->RecentSpots().size(), 3);
    ASSERT_EQ(c->GetFilteredSpots().size(), 2) << "20m only, VHF unchecked";
    EXPECT_EQ(c->Refresh().CountdownText(), QStringLiteral("Auto-refresh: OFF"));
    // With automatic refresh off, a tick must not start anything, while TriggerRefresh above still
    // worked.
    c->HandleTimerTick();
    EXPECT_FALSE(c->Refresh().IsBusy());

    // Lower case ft8 finds mode FT8, so the search ignores case and looks beyond the callsign.
    c->SetSearchText(QStringLiteral("ft8"));
    ASSERT_EQ(c->GetFilteredSpots().size(), 1);
    EXPECT_EQ(c->GetFilteredSpots().first().Callsign, QStringLiteral("Q9FT"));
    // Freed before the file is read, so anything written on the way out would show up in the
    // comparison.
    c.reset();

    QStringList expected;
    for (const auto& [key, value] : stored)
        expected.append(key + QLatin1Char('|') + value);
    expected.sort();
    // The escape makes the underscore literal. Without it, ba_% would also match
    // band_activity_layout, since a plain underscore in LIKE stands for any one character; that
    // key is named on its own instead.
    EXPECT_EQ(Support::Sqlite3Lines(Data.DatabasePath(), QStringLiteral(
                  "SELECT SettingKey, SettingValue FROM AppSettings WHERE SettingKey LIKE 'ba\\_%' ESCAPE '\\' "
                  "OR SettingKey = 'band_activity_layout' ORDER BY SettingKey")),
              expected);
}

// The same three spots are judged under two licence classes. There is no refresh in between, so
// the answer must depend on the class at the time of the call.
TEST_F(BandActivityController, PrivilegesFollowTheTestClass)
{
    auto general = Make({QStringLiteral("-testclass"), QStringLiteral("General")});
    EXPECT_EQ(general->OperatorClassText(), QStringLiteral("General"));
    general->TriggerRefresh();
    ASSERT_TRUE(WaitIdle(*general));
    QStringList outside;
    for (const TBandSpot& s : general->GetFilteredSpots())
        if (general->IsSpotOutOfPrivileges(s))
            outside.append(s.Callsign);
    EXPECT_EQ(outside, QStringList{"Q9CW"});

    TBandSpot none;
    none.Mode = QStringLiteral("CW");
    EXPECT_FALSE(general->IsSpotOutOfPrivileges(none)) << "no frequency is never out of privileges";
    // An empty class text falls back to Extra, under which none of the three spots is outside.
    general->SetOperatorClassText(QString());
    EXPECT_EQ(general->OperatorClassText(), QStringLiteral("Extra"));
    for (const TBandSpot& s : general->GetFilteredSpots())
        EXPECT_FALSE(general->IsSpotOutOfPrivileges(s)) << s.Callsign.toStdString();
}

// Follows spots that do not come from a feed: one taken in locally, one known only to the store,
// and one old enough to be pruned.
TEST_F(BandActivityController, LocalSpotsRecentSpotsAndPrune)
{
    auto c = Make();
    TBandSpot own;
    own.Source = QStringLiteral("Self Spot");
    own.Callsign = QStringLiteral("Q9ME");
    own.FrequencyKHz = 14074;
    own.SpotTimeUTC = Model::BandActivity::NowUtc();
    own.FinalizeDerivedFields();
    c->IngestLocalSpot(own);
    ASSERT_EQ(c->GetFilteredSpots().size(), 1);
    EXPECT_EQ(Filtered.last().first().Callsign, QStringLiteral("Q9ME"));

    TBandSpot found;
    // The search ignores case and the /p suffix, so q9me/p finds Q9ME. A lone slash leaves no
    // callsign to look for and finds nothing.
    EXPECT_TRUE(c->FindRecentSpot(QStringLiteral("q9me/p"), 10, found));
    EXPECT_EQ(found.Callsign, QStringLiteral("Q9ME"));
    EXPECT_FALSE(c->FindRecentSpot(QStringLiteral("/"), 10, found));

    // Older than the 15 minutes in memory: the store still knows it.
    TBandSpot old = own;
    old.Callsign = QStringLiteral("Q9OLD");
    old.SpotTimeUTC = Model::BandActivity::NowUtc().addSecs(-20 * 60);
    // The copy carries the first spot's key. It is cleared so that FinalizeDerivedFields can make
    // one for the new call and time.
    old.SpotKey.clear();
    old.FinalizeDerivedFields();
    // Saved past the controller, straight into the store, so the spot is not in its memory. At 20
    // minutes old it is found within 30 and not within 10.
    c->Storage()->SaveSpots({old});
    EXPECT_TRUE(c->FindRecentSpot(QStringLiteral("Q9OLD"), 30, found));
    EXPECT_FALSE(c->FindRecentSpot(QStringLiteral("Q9OLD"), 10, found));

    // Nothing is selected yet, so the click must give a message and no lookup. Once index 0 is
    // selected, the same click looks up Q9ME.
    c->HandleLookupSelectedClick();
    EXPECT_EQ(Messages, QStringList{"Select a spot in the activity grid first."});
    QStringList looked;
    c->OnLookupCallsign = [&looked](const QString& ACall) { looked.append(ACall); };
    c->SetSelectedSpotIndex(0);
    c->HandleLookupSelectedClick();
    EXPECT_EQ(looked, QStringList{"Q9ME"});

    old.Callsign = QStringLiteral("Q9ANCIENT");
    // 30 hours is past the 24 hour limit. Q9ME and the 20 minute old Q9OLD are also stored and
    // must stay, hence a count of 1.
    old.SpotTimeUTC = Model::BandActivity::NowUtc().addSecs(-30 * 3600);
    old.SpotKey.clear();
    old.FinalizeDerivedFields();
    c->Storage()->SaveSpots({old});
    c->HandlePruneDbClick();
    EXPECT_EQ(Messages.last(), QStringLiteral("Pruned 1 spot records older than 24 hours from Quillhaven database."));
}

} // namespace
