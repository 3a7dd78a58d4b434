// The spot client against the four JSON feeds served by the test on 127.0.0.1
// and a FreeDV Reporter stand-in, into a real settings store.
#include "Service.BandActivityClient.h"
#include "Storage.BandActivity.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace Service::BandActivity;
using Support::THttpRoute;
using Support::THttpServer;

// The fake server's routes are these request targets. The two DX Cluster targets differ only in
// their query, so the query has to be part of the match.
constexpr char KPotaPath[] = "/spot/activator";
constexpr char KSotaPath[] = "/api/spots/50/all/all";
constexpr char KDxAllPath[] = "/api/v1/spots?limit=80";
constexpr char KDxVhfPath[] = "/api/v1/spots?include=50MHz,144MHz,432MHz&limit=40";

QByteArray Json(const char* AText)
{
    return QByteArray(AText);
}

// Makes ACount distinct POTA spots: the index goes into id, callsign and reference and is added to
// the frequency, so index 1 is Q9P1 on 7031 kHz. They carry the real current time, since
// RefreshAsync is not given one.
QByteArray PotaBody(int ACount)
{
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QByteArray out = "[";
    for (int i = 0; i < ACount; ++i) {
        if (i)
            out += ',';
        // %1 occurs three times, and the single arg(i) fills all three places.
        out += QStringLiteral(R"({"spotId":%1,"activator":"Q9P%1","frequency":%2,"mode":"CW","reference":"Q9-%1",)"
                              R"("spotTime":"%3"})")
                   .arg(i)
                   .arg(7030 + i)
                   .arg(now)
                   .toUtf8();
    }
    return out + "]";
}

// The sizes of these bodies, three SOTA spots, one from the first DX request and two from the
// second, are built into the totals that the tests expect. A spot added here changes those sums.
const QByteArray KSotaBody = Json(R"([{"id":7,"activatorCallsign":"Q9S","frequency":"14.062","mode":"CW"},
    {"id":8,"activatorCallsign":"Q9T","frequency":7.032,"mode":"CW"},
    {"id":9,"activatorCallsign":"Q9U","frequency":10.118,"mode":"CW"}])");
const QByteArray KDxAllBody = Json(R"([{"id":"x1","dx_call":"Q9DX","frequency":21074,"dx_longitude":10.5,
    "dx_latitude":45}])");
const QByteArray KDxVhfBody = Json(R"([{"id":"v1","dx_call":"Q9V","frequency":144174},
    {"id":"v2","dx_call":"Q9W","frequency":"432065"}])");

// Stands in for the FreeDV Reporter, so that no test needs that service. Tests set the outcome
// through Ok, Error and Stations before a refresh and look at Calls and LastHost afterwards.
class TFakeFreeDv final : public IFreeDVReporterService
{
public:
    bool Ok = true;
    QString Error;
    QList<TFreeDvReporterStation> Stations;
    // Atomic because a test polls it while a refresh is still running. LastHost has no such
    // protection and is read only after a refresh has ended.
    std::atomic<int> Calls{0};
    QString LastHost;

    // Stations and error text are both handed over whatever Ok says, so the caller has to go by
    // the return value.
    bool FetchAnonymousSnapshot(QList<TFreeDvReporterStation>& AStations, QString& AError,
                                const QString& AHost) override
    {
        ++Calls;
        LastHost = AHost;
        AStations = Stations;
        AError = Error;
        return Ok;
    }

    static TFreeDvReporterStation Station(const char* ACall, std::uint64_t AHz)
    {
        TFreeDvReporterStation st;
        st.Callsign = QString::fromLatin1(ACall);
        st.FreqHz = AHz;
        // The lambda captures a copy of st, since the local variable is gone by the time the
        // client calls it. The copy is made before ToBandSpot is assigned, so it holds the
        // callsign and frequency but an empty function.
        st.ToBandSpot = [st](const QDateTime& ANow) {
            Model::BandActivity::TBandSpot s;
            s.Source = QStringLiteral("FreeDV Reporter");
            s.Callsign = st.Callsign.trimmed().toUpper();
            // Stations report Hz and spots hold kHz: 14236000 becomes 14236.
            s.FrequencyKHz = double(st.FreqHz) / 1000.0;
            s.Mode = QStringLiteral("FREEDV");
            s.SpotTimeUTC = ANow;
            s.FetchedAtUTC = ANow;
            s.FinalizeDerivedFields();
            // Set after FinalizeDerivedFields, so that whatever the call leaves in this field, the
            // spot ends up as Digital.
            s.ActivityType = QStringLiteral("Digital");
            return s;
        };
        return st;
    }
};

// Collects what the callbacks of one refresh report. The counts start at -1 so that a missing
// result is not mistaken for zero spots, and Finals counts success and error together so that
// tests can demand exactly one ending.
struct TOutcome
{
    bool Done = false;
    bool Success = false;
    std::int32_t Fetched = -1;
    std::int32_t Saved = -1;
    QString Text; // summary or error
    QStringList Statuses;
    int Finals = 0;
};

// The members are built in this order and destroyed in reverse, so the data directory exists
// before the store opens its database and outlives it.
struct BandActivityClient : ::testing::Test
{
    Support::TTempDataDir Data;
    Storage::TBandActivityStorage Store;
    THttpServer Server;
    TFakeFreeDv FreeDv;

    void SetUp() override
    {
        Server.SetRoute(KPotaPath, Support::Answer(200, PotaBody(2), "application/json"));
        Server.SetRoute(KSotaPath, Support::Answer(200, KSotaBody, "application/json"));
        Server.SetRoute(KDxAllPath, Support::Answer(200, KDxAllBody, "application/json"));
        Server.SetRoute(KDxVhfPath, Support::Answer(200, KDxVhfBody, "application/json"));
        // The list straddles the lower frequency limit: 99999 Hz is dropped and 100000 Hz kept.
        // With the blank callsign dropped too, two of the four stations count.
        FreeDv.Stations = {TFakeFreeDv::Station("Q9FD", 14236000), TFakeFreeDv::Station("Q9LOW", 99999),
                           TFakeFreeDv::Station("Q9EDGE", 100000), TFakeFreeDv::Station(" ", 7177000)};
    }

    TBandActivityFeedOptions Options() const
    {
        TBandActivityFeedOptions o;
        o.PotaBaseUrl = Server.BaseUrl();
        // The trailing slash is deliberate: joined carelessly with the path it would give a double
        // slash and miss the SOTA route.
        o.SotaBaseUrl = Server.BaseUrl() + QStringLiteral("/");
        o.DxClusterBaseUrl = Server.BaseUrl();
        o.FreeDvHost = QStringLiteral("reporter.test");
        // Time-outs are enforced to a few tens of milliseconds: the answer time-out
        // leaves room for a loaded machine, since a feed that answers in full
        // must not count as failed; only the held answer waits it out.
        o.ConnectTimeoutMs = 2000;
        o.ResponseTimeoutMs = 2500;
        // A limit of 1 MiB, far below the 50 MB body that one of the failure cases sends.
        o.MaxBodyBytes = 1024 * 1024;
        return o;
    }

    // The callbacks keep a reference to AOut, so it must outlive the client. Callers therefore
    // declare the outcome before the client.
    static void Start(TBandActivityClient& AClient, TOutcome& AOut)
    {
        AClient.RefreshAsync(
            [&AOut](std::int32_t AFetched, std::int32_t ASaved, const QString& ASummary) {
                AOut.Done = AOut.Success = true;
                AOut.Fetched = AFetched;
                AOut.Saved = ASaved;
                AOut.Text = ASummary;
                ++AOut.Finals;
            },
            [&AOut](const QString& AError) {
                // Success is left false, so Done without Success means that the refresh ended in
                // an error.
                AOut.Done = true;
                AOut.Text = AError;
                ++AOut.Finals;
            },
            [&AOut](const QString& AStatus) { AOut.Statuses.append(AStatus); });
    }

    TOutcome Refresh(const TBandActivityFeedOptions& AOptions, IFreeDVReporterService* AFreeDv)
    {
        TOutcome out;
        // Declared after out, so the client is destroyed first and its callbacks cannot reach a
        // dead outcome.
        TBandActivityClient client(&Store, AOptions, AFreeDv);
        Start(client, out);
        // Holds because events are not processed until the pump below, so a callback seen here
        // would have been made directly from RefreshAsync.
        EXPECT_FALSE(out.Done) << "the callbacks arrive on the main thread, later";
        EXPECT_TRUE(Support::PumpUntil([&] { return out.Done; }));
        return out;
    }
    TOutcome Refresh() { return Refresh(Options(), &FreeDv); }

    // Reads the database file without going through the store, so the names listed are what was
    // really written. They come sorted, which lets tests compare the whole list.
    QStringList StoredCalls()
    {
        QStringList calls = Support::Sqlite3Lines(Data.DatabasePath(), QStringLiteral(
            "SELECT Callsign FROM BandActivity ORDER BY Callsign"));
        return calls;
    }
};

TEST_F(BandActivityClient, FiveFeedsAreSavedInOneBatchAndSummarised)
{
    const TOutcome out = Refresh();
    ASSERT_TRUE(out.Success) << out.Text.toStdString();
    EXPECT_EQ(out.Finals, 1);
    // POTA, SOTA, the two DX Cluster requests and FreeDV, ten in all. The summary has just four
    // counts because the DX requests are added together, 1 + 2 = 3.
    EXPECT_EQ(out.Fetched, 2 + 3 + 1 + 2 + 2);
    EXPECT_EQ(out.Saved, out.Fetched);
    EXPECT_EQ(out.Text, QStringLiteral("POTA: 2 | SOTA: 3 | DX Cluster: 3 | FreeDV: 2"));
    // The two DX Cluster requests share one status text, and the saving text appears once for the
    // whole batch.
    EXPECT_EQ(out.Statuses, (QStringList{"Fetching POTA live spots...", "Fetching SOTA live summit spots...",
                                         "Fetching DX Cluster (HF/VHF/UHF) spots...",
                                         "Fetching FreeDV Reporter live stations...",
                                         "Saving 10 spots to SQLite database..."}));
    EXPECT_EQ(StoredCalls(), (QStringList{"Q9DX", "Q9EDGE", "Q9FD", "Q9P0", "Q9P1", "Q9S", "Q9T", "Q9U", "Q9V",
                                          "Q9W"}))
        << "99999 Hz and a blank callsign are skipped";
    EXPECT_EQ(FreeDv.LastHost, QStringLiteral("reporter.test"));
    EXPECT_EQ(Support::Sqlite3Lines(Data.DatabasePath(),
                                    QStringLiteral("SELECT FrequencyKHz FROM BandActivity WHERE Callsign='Q9S'")),
              QStringList{"14062.0"})
        << "SOTA frequencies are MHz";
    // The feed sent 10.5, counted positive to the west, so the stored value is negative.
    EXPECT_EQ(Support::Sqlite3Lines(Data.DatabasePath(),
                                    QStringLiteral("SELECT Longitude FROM BandActivity WHERE Callsign='Q9DX'")),
              QStringList{"-10.5"});
    const auto requests = Server.Requests();
    // Four HTTP requests for five feeds, since FreeDV is asked through the fake service and not
    // through the server.
    ASSERT_EQ(requests.size(), 4);
    for (const auto& r : requests)
        EXPECT_EQ(r.UserAgent, QByteArray("Quillhaven/1.0 (Amateur Radio Band Activity Monitor)"));
}

// One feed misbehaving in each way the network can: the others are saved, and
// the main thread never waits for it.
TEST_F(BandActivityClient, AFailingFeedCostsTheOthersNothing)
{
    struct TCase
    {
        const char* What;
        THttpRoute Route;
        // Separates a transfer that breaks off, by time-out or by size, from a complete answer
        // without usable spots. A 503 belongs to the second kind: it adds no spots and no failure
        // text.
        bool Fails; // a failure text, rather than just no spots
    };
    THttpRoute huge = Support::Answer(200, QByteArray(50 * 1024 * 1024, ' '), "application/json");
    const TCase cases[] = {
        {"holds its answer", Support::Silent(), true},
        {"answers 503", Support::Answer(503, "busy"), false},
        {"sends garbage", Support::Answer(200, "<html>oops</html>"), false},
        {"sends an object", Support::Answer(200, R"({"activator":"Q9A","frequency":7030})"), false},
        {"sends 50 MB", huge, true},
        {"answers a byte at a time", Support::Trickled(200, PotaBody(1), "application/json"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // Removes the rows of the previous case, so that the stored calls can be compared with
        // this refresh alone.
        Store.ClearAllSpots();
        Server.SetRoute(KPotaPath, c.Route);
        const TOutcome out = Refresh();
        ASSERT_TRUE(out.Success) << out.Text.toStdString();
        // The trickled answer is slow but complete, so its one spot counts and the total is 9; in
        // the other cases POTA adds nothing and the total is 8.
        const int pota = c.Route.Trickle ? 1 : 0;
        EXPECT_EQ(out.Fetched, pota + 3 + 1 + 2 + 2);
        EXPECT_EQ(out.Saved, out.Fetched);
        EXPECT_EQ(StoredCalls().size(), out.Fetched);
        EXPECT_TRUE(out.Text.startsWith(QStringLiteral("POTA: %1 | SOTA: 3").arg(pota))) << out.Text.toStdString();
    }

    // The failure texts of the same modes show once no feed has spots.
    for (const char* path : {KSotaPath, KDxAllPath, KDxVhfPath})
        Server.SetRoute(path, Support::Answer(200, "[]", "application/json"));
    // The service still reports success, now with an empty list, which leaves POTA as the only
    // feed that could deliver a spot.
    FreeDv.Stations.clear();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        Server.SetRoute(KPotaPath, c.Route);
        const TOutcome out = Refresh();
        // With no spots at all, a single failure text is enough to end the refresh in an error,
        // although the other feeds answered with empty lists. Without a failure text the same
        // empty result is a success.
        if (c.Fails) {
            EXPECT_FALSE(out.Success);
            EXPECT_TRUE(out.Text.startsWith(QStringLiteral("All live feeds failed: \"POTA: ")))
                << out.Text.toStdString();
            EXPECT_EQ(out.Text.count(QLatin1String("\"POTA: ")), 1) << "one quoted text";
        } else {
            EXPECT_TRUE(out.Success) << out.Text.toStdString();
        }
    }
}

TEST_F(BandActivityClient, EveryFeedFailingNamesThemInFetchOrder)
{
    // With the server stopped, the four HTTP feeds cannot be reached, and each has to contribute
    // its own failure text.
    Server.Stop();
    // Stations is still filled by SetUp, so this also shows that the stations of a failed call are
    // not used.
    FreeDv.Ok = false;
    FreeDv.Error = QStringLiteral("FreeDV Reporter HTTP 503");
    const TOutcome out = Refresh();
    ASSERT_FALSE(out.Success);
    EXPECT_EQ(out.Finals, 1);
    const QString prefix = QStringLiteral("All live feeds failed: ");
    ASSERT_TRUE(out.Text.startsWith(prefix)) << out.Text.toStdString();
    // Each text is quoted, so splitting at quote, comma, quote keeps commas inside a text intact.
    // The first part keeps its opening quote and the last its closing one, which is why just the
    // first prefix below starts with a quote.
    const QStringList parts = out.Text.mid(prefix.size()).split(QStringLiteral("\",\""));
    // An ASSERT, because the loop below indexes five parts.
    ASSERT_EQ(parts.size(), 5) << out.Text.toStdString();
    const char* prefixes[] = {"\"POTA: ", "SOTA: ", "DX Cluster: ", "DX VHF/UHF: ", "FreeDV Reporter: "};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(parts[i].startsWith(QLatin1String(prefixes[i]))) << parts[i].toStdString();
    EXPECT_TRUE(out.Text.endsWith(QStringLiteral("FreeDV Reporter: FreeDV Reporter HTTP 503\"")));
}

TEST_F(BandActivityClient, FeedsWithoutHostsOrServiceCountNothingAndFailNothing)
{
    TBandActivityFeedOptions o = Options();
    // One base address serves both DX Cluster requests, so clearing it turns off both and leaves
    // the two for POTA and SOTA.
    o.DxClusterBaseUrl.clear();
    const TOutcome out = Refresh(o, nullptr);
    ASSERT_TRUE(out.Success) << out.Text.toStdString();
    EXPECT_EQ(out.Text, QStringLiteral("POTA: 2 | SOTA: 3 | DX Cluster: 0 | FreeDV: 0"));
    // Checked before the second refresh, which sends requests to the same server again.
    EXPECT_EQ(Server.Requests().size(), 2);

    for (const char* path : {KPotaPath, KSotaPath})
        Server.SetRoute(path, Support::Answer(200, "[]", "application/json"));
    // The remaining feeds now answer with empty lists, and with no failure among them the refresh
    // is a success with zero counts.
    const TOutcome none = Refresh(o, nullptr);
    ASSERT_TRUE(none.Success);
    EXPECT_EQ(none.Fetched, 0);
    EXPECT_EQ(none.Saved, 0);
    EXPECT_EQ(none.Text, QStringLiteral("POTA: 0 | SOTA: 0 | DX Cluster: 0 | FreeDV: 0"));
    // An empty batch is not announced as being saved.
    EXPECT_FALSE(none.Statuses.contains(QStringLiteral("Saving 0 spots to SQLite database...")));
}

TEST_F(BandActivityClient, ASaveThatFailsEndsTheRefreshWithTheStoresText)
{
    // Another connection takes the table away under the store.
    ASSERT_EQ(Support::RunSqlite3(Data.DatabasePath(), QStringLiteral("DROP TABLE BandActivity;")).ExitCode, 0);
    const TOutcome out = Refresh();
    ASSERT_TRUE(out.Done);
    EXPECT_FALSE(out.Success);
    EXPECT_EQ(out.Finals, 1);
    // The error has to name the missing table, which shows that the cause reaches the caller and
    // not just a general message.
    EXPECT_TRUE(out.Text.contains(QStringLiteral("BandActivity"))) << out.Text.toStdString();
}

TEST_F(BandActivityClient, TheFeedsAreFetchedAtOnce)
{
    for (const char* path : {KPotaPath, KSotaPath, KDxAllPath, KDxVhfPath})
        Server.SetRoute(path, Support::Silent());
    TBandActivityFeedOptions o = Options();
    // Long enough that no time-out ends a request during the test; the transfers must still be
    // open when the client is destroyed.
    o.ResponseTimeoutMs = 60000;
    TOutcome out;
    {
        TBandActivityClient client(&Store, o, &FreeDv);
        Start(client, out);
        // No feed has answered, yet every request is in.
        ASSERT_TRUE(Support::PumpUntil([&] { return Server.Requests().size() == 4 && FreeDv.Calls.load() == 1; }));
        // Freed with every transfer in flight: they are aborted and joined.
    }
    // Gives a callback that is still queued the chance to run, so that the checks below would
    // notice it.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(out.Done) << "no callback after the client is gone";
    EXPECT_LE(out.Statuses.size(), 1);
    // The fake service had already been called and has usable stations, yet a refresh that was cut
    // short stores nothing.
    EXPECT_TRUE(StoredCalls().isEmpty());
}

TEST_F(BandActivityClient, FeedHostsAreSettings)
{
    // Nothing has been stored yet, so the built-in addresses apply.
    TBandActivityFeedOptions defaults = LoadFeedOptions(&Store);
    EXPECT_EQ(defaults.PotaBaseUrl, QString::fromLatin1(KDefaultPotaUrl));
    EXPECT_EQ(defaults.SotaBaseUrl, QString::fromLatin1(KDefaultSotaUrl));
    Store.SaveSetting(QString::fromLatin1(KPotaUrlSettingKey), QStringLiteral(" http://127.0.0.1:9 "));
    // An empty value that was stored is not the same as no value: it must stay empty and not fall
    // back to the default address.
    Store.SaveSetting(QString::fromLatin1(KSotaUrlSettingKey), QString());
    const TBandActivityFeedOptions o = LoadFeedOptions(&Store);
    EXPECT_EQ(o.PotaBaseUrl, QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(o.SotaBaseUrl.isEmpty()) << "a stored blank turns the feed off";
    // No time-out has been stored, so these are the built-in values, 8 seconds to connect and 12
    // for the answer.
    EXPECT_EQ(o.ConnectTimeoutMs, 8000);
    EXPECT_EQ(o.ResponseTimeoutMs, 12000);
}

} // namespace
