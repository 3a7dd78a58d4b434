/*
 * Exercises the FreeDV Reporter client at two levels. The static parsing, sorting and URL
 * functions are fed literal texts and a local station map, with no network. The session tests run
 * a real service against a fake Socket.IO server: they script the server through its control call,
 * record what the service's callbacks deliver, and compare that with the server's own log.
 * Back-off is driven by a clock that moves only when a test adds to it, while waits on network and
 * threads use real time. The last tests cover the one-shot anonymous snapshot and the band
 * activity feed built on the same station data.
 */
#include "Service.FreeDVReporter.h"

#include "Model.SpotFeeds.h"
#include "Service.BandActivityClient.h"
#include "Service.FreeDVReporterSpots.h"
#include "Storage.BandActivity.h"
#include "Support.FakeReporter.h"
#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace Service::FreeDV;
using Model::FreeDV::TFreeDvQsyRequest;
using Model::FreeDV::TFreeDvReporterStation;
using Support::TFakeReporter;

namespace {

// Separates the packets inside one polling payload. Joining packets with it lets a test deliver
// several in one call, or compare one POST body that carries several.
const QChar RS(0x1E);

// Gathers the output parameters of one payload so that a test can check them on a single
// expression. The flags start false and the lists empty, so a value that is set must come from
// that payload.
struct TApplied
{
    bool Changed = false;
    bool Ping = false;
    bool Success = false;
    bool Closed = false;
    QString ConnectError;
    std::vector<TFreeDvQsyRequest> Qsy;
};

// The result is fresh on every call, but AMap is the caller's and keeps its stations from call to
// call. Tests rely on this to build up a table over several payloads.
TApplied Apply(const QString& APayload, TFreeDvStationMap& AMap)
{
    TApplied a;
    a.Changed = TFreeDVReporterService::ApplyEngineIoPayload(APayload, AMap, a.Ping, a.Success, a.Closed,
                                                             a.ConnectError, a.Qsy);
    return a;
}

// Builds a Socket.IO event packet: "42" followed by a compact two-element array.
// Event("remove_connection", {{"sid", "C"}}) gives 42["remove_connection",{"sid":"C"}]. Input this
// helper can't express, such as malformed JSON, numbers too long for JSON doubles or nested bulk
// pairs, is written out as a literal instead.
QString Event(const QString& AName, const QJsonObject& AObject)
{
    return QStringLiteral("42") +
           QString::fromUtf8(QJsonDocument(QJsonArray{AName, AObject}).toJson(QJsonDocument::Compact));
}

// The day is fixed and the time is UTC, so comparisons with a parsed "Z" timestamp don't depend on
// the time zone of the machine.
QDateTime At(int AHour, int AMinute)
{
    return QDateTime(QDate(2025, 6, 14), QTime(AHour, AMinute), Qt::UTC);
}

} // namespace

// ---- the wire's texts

TEST(FreeDvReporterWire, PollingUrlFollowsTheHostRule)
{
    const QString path = QStringLiteral("/socket.io/?EIO=4&transport=polling");
    const QString defaultHost = QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost);
    const struct
    {
        const char* Host;
        QString Url;
    } cases[] = {
        {"", QStringLiteral("https://") + defaultHost + path},
        {"  ", QStringLiteral("https://") + defaultHost + path},
        {"reporter.example", QStringLiteral("https://reporter.example") + path},
        {"reporter.example:8080", QStringLiteral("http://reporter.example:8080") + path},
        {"reporter.example:80", QStringLiteral("http://reporter.example:80") + path},
        {"https://reporter.example/", QStringLiteral("https://reporter.example") + path},
        {"HTTP://127.0.0.1:5000\\", QStringLiteral("HTTP://127.0.0.1:5000") + path},
        {"http://h//", QStringLiteral("http://h/") + path},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFreeDVReporterService::BuildPollingUrl(QString::fromUtf8(c.Host)), c.Url) << c.Host;
}

// ---- received packets

TEST(FreeDvReporterPackets, EngineIoAndSocketIoControlPackets)
{
    TFreeDvStationMap map;
    // The two separators in a row leave an empty packet in the middle, which must be passed over
    // without ending the payload. The "40" answer to the connect must set neither Closed nor
    // Changed.
    auto a = Apply(QStringLiteral("2") + RS + RS + QStringLiteral("40{\"sid\":\"x\"}"), map);
    EXPECT_TRUE(a.Ping);
    EXPECT_FALSE(a.Closed);
    EXPECT_FALSE(a.Changed);
    // Both levels can end the session: "1" is the Engine.IO close and "41" the Socket.IO
    // disconnect. The caller sees the same flag for either.
    EXPECT_TRUE(Apply(QStringLiteral("1"), map).Closed);
    EXPECT_TRUE(Apply(QStringLiteral("41"), map).Closed);
    EXPECT_FALSE(Apply(QStringLiteral("22"), map).Ping) << "only exactly \"2\" is a ping";
    // The error text is the JSON "message" when it has one, otherwise everything after "44",
    // trimmed. An empty message counts as none, so the raw JSON is shown rather than a blank
    // reason.
    EXPECT_EQ(Apply(QStringLiteral("44{\"message\":\"Go away\"}"), map).ConnectError, QStringLiteral("Go away"));
    EXPECT_EQ(Apply(QStringLiteral("44  plain text "), map).ConnectError, QStringLiteral("plain text"));
    EXPECT_EQ(Apply(QStringLiteral("44{\"message\":\"\"}"), map).ConnectError, QStringLiteral("{\"message\":\"\"}"));
    // The event name is in capitals here and in lower case in the session tests; both must be
    // recognised.
    EXPECT_TRUE(Apply(QStringLiteral("42[\"CONNECTION_SUCCESSFUL\"]"), map).Success);
}

// The steps share one map and depend on their order: later events change stations that earlier
// ones created, and C must still exist when A's reception report arrives. New steps should go
// where they don't disturb the stations checked afterwards.
TEST(FreeDvReporterPackets, StationEventsBuildTheTable)
{
    TFreeDvStationMap map;
    // Call and locator are put into upper case, the version is trimmed, and rx_only is accepted as
    // the text "TRUE" as well as a JSON boolean. B and C send the same call in different case,
    // which sets up the reception step below.
    auto a = Apply(Event("new_connection", {{"sid", "A"}, {"callsign", "q9aaa"}, {"grid_square", "jo31"},
                                            {"version", " FDV 2.0 "}, {"rx_only", "TRUE"},
                                            {"last_update", "2025-06-14T10:00:00Z"}}) +
                       RS + Event("new_connection", {{"sid", "B"}, {"callsign", "q9xyz"}}) + RS +
                       Event("new_connection", {{"sid", "C"}, {"callsign", "Q9XYZ"}}),
                   map);
    EXPECT_TRUE(a.Changed);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map["A"].Callsign, QStringLiteral("Q9AAA"));
    EXPECT_EQ(map["A"].GridSquare, QStringLiteral("JO31"));
    EXPECT_EQ(map["A"].Version, QStringLiteral("FDV 2.0"));
    EXPECT_TRUE(map["A"].RxOnly);
    EXPECT_EQ(map["A"].LastUpdateUTC, At(10, 0));
    EXPECT_TRUE(map["B"].LastUpdateUTC.isValid()) << "no last_update: now";

    // A hears Q9XYZ: every other station of that call, in any case, is heard by A.
    Apply(Event("rx_report", {{"sid", "A"}, {"callsign", "q9xyz"}, {"mode", "radev1"}, {"snr", 7}}), map);
    EXPECT_EQ(map["A"].LastRxCallsign, QStringLiteral("Q9XYZ"));
    EXPECT_TRUE(map["A"].HasLastRxSnr);
    EXPECT_EQ(map["A"].LastRxSnrDb, 7.0f);
    EXPECT_EQ(map["A"].Mode, QStringLiteral("RADEV1"));
    // One report updates two rows: the hearing station's call and the SNR are copied to B and C,
    // because both carry Q9XYZ after upper-casing. The link is made by callsign, not by sid.
    for (const char* sid : {"B", "C"}) {
        EXPECT_EQ(map[sid].LastHeardByCall, QStringLiteral("Q9AAA")) << sid;
        EXPECT_TRUE(map[sid].HasLastHeardSnr);
        EXPECT_EQ(map[sid].LastHeardSnrDb, 7.0f);
    }
    // The SNR belongs to A as the receiver, so A's own "heard by" side must stay unset.
    EXPECT_FALSE(map["A"].HasLastHeardSnr);

    // The frequency comes as a JSON string here and as a number in other steps; both are read. The
    // band is derived from it on each change, so 14236000 Hz gives 20m, and the later 0 has to
    // empty the band again instead of leaving the old one.
    Apply(Event("freq_change", {{"sid", "A"}, {"freq", "14236000"}}), map);
    EXPECT_EQ(map["A"].FreqHz, 14236000u);
    EXPECT_EQ(map["A"].Band, QStringLiteral("20m"));
    Apply(Event("freq_change", {{"sid", "A"}, {"freq", 0}}), map);
    EXPECT_EQ(map["A"].FreqHz, 0u);
    EXPECT_TRUE(map["A"].Band.isEmpty());
    // A 20-digit frequency is unreadable, not wrapped: the last value stays.
    Apply(QStringLiteral("42[\"freq_change\",{\"sid\":\"B\",\"freq\":7177000}]") + RS +
              QStringLiteral("42[\"freq_change\",{\"sid\":\"B\",\"freq\":99999999999999999999}]"),
          map);
    // Both packets were in one payload: the first set 7177000, and the second left it as it was.
    EXPECT_EQ(map["B"].FreqHz, 7177000u);

    Apply(Event("tx_report", {{"sid", "B"}, {"mode", "700e"}, {"transmitting", true}}), map);
    EXPECT_TRUE(map["B"].Transmitting);
    EXPECT_EQ(map["B"].Mode, QStringLiteral("700E"));
    EXPECT_TRUE(map["B"].LastTxUTC.isValid());
    Apply(Event("message_update", {{"sid", "B"}, {"message", "  cq cq  "}}), map);
    EXPECT_EQ(map["B"].StatusMessage, QStringLiteral("cq cq"));

    // Changed tells whether the table really differs, so removing a sid that isn't there must
    // report false. The session test on station events relies on the same rule to count updates.
    EXPECT_FALSE(Apply(Event("remove_connection", {{"sid", "nobody"}}), map).Changed);
    EXPECT_TRUE(Apply(Event("remove_connection", {{"sid", "C"}}), map).Changed);
    EXPECT_EQ(map.size(), 2u);

    // A QSY request is handed on and leaves the table alone.
    a = Apply(Event("qsy_request", {{"callsign", "q9bbb"}, {"frequency", 7177000}, {"message", "QSY?"}}), map);
    EXPECT_FALSE(a.Changed);
    ASSERT_EQ(a.Qsy.size(), 1u);
    EXPECT_EQ(a.Qsy[0].FromCallsign, QStringLiteral("Q9BBB"));
    EXPECT_EQ(a.Qsy[0].FrequencyHz, 7177000u);
    EXPECT_EQ(a.Qsy[0].MessageText, QStringLiteral("QSY?"));
    // Without a readable frequency the request is dropped whole instead of being handed on with 0
    // Hz.
    EXPECT_TRUE(Apply(Event("qsy_request", {{"callsign", "q9bbb"}, {"frequency", "x"}}), map).Qsy.empty());

    // A bulk update applies its pairs in order.
    a = Apply(QStringLiteral("42[\"bulk_update\",[[\"new_connection\",{\"sid\":\"D\",\"callsign\":\"q9d\"}],"
                             "[\"freq_change\",{\"sid\":\"D\",\"freq\":3625000}],[\"bad\"],7]]"),
              map);
    // The malformed entries ["bad"] and 7 are skipped without undoing the pairs before them. Order
    // matters: D is created first, then tuned to 3625000 Hz, which gives 80m.
    EXPECT_TRUE(a.Changed);
    EXPECT_EQ(map["D"].FreqHz, 3625000u);
    EXPECT_EQ(map["D"].Band, QStringLiteral("80m"));
}

TEST(FreeDvReporterPackets, BadInputChangesNothingAndCostsLinearTime)
{
    TFreeDvStationMap map;
    // Each entry breaks a different layer: cut JSON, an array without a name, a name that isn't a
    // string, an object in place of the array, a payload that isn't an object, an empty or
    // non-text sid, a bulk update that isn't a list, a bulk update nested in another, NUL
    // characters around the packet, and a thousand open brackets. The nested one holds a valid
    // station, so it shows that nesting isn't followed.
    const QString bad[] = {
        QStringLiteral("42[\"new_connection\",{\"sid\":\"A\""), // cut JSON
        QStringLiteral("42[]"),
        QStringLiteral("42[5]"),
        QStringLiteral("42{\"sid\":\"A\"}"),
        QStringLiteral("42[\"new_connection\",\"A\"]"),
        QStringLiteral("42[\"new_connection\",{\"sid\":\"\"}]"),
        QStringLiteral("42[\"new_connection\",{\"sid\":[1]}]"),
        QStringLiteral("42[\"bulk_update\",{\"sid\":\"A\"}]"),
        QStringLiteral("42[\"bulk_update\",[[\"bulk_update\",[[\"new_connection\",{\"sid\":\"A\"}]]]]]"),
        QString(QChar(0)) + QStringLiteral("42") + QChar(0),
        QStringLiteral("4") + QString(1000, QChar('[')),
    };
    // The map is not cleared between entries, so a station left by one of them would also make the
    // later checks fail.
    for (const QString& p : bad) {
        const auto a = Apply(p, map);
        EXPECT_FALSE(a.Changed) << p.left(60).toStdString();
        EXPECT_TRUE(map.empty()) << p.left(60).toStdString();
    }

    // Wrong field types read as empty or default, never crash.
    Apply(QStringLiteral("42[\"tx_report\",{\"sid\":\"W\",\"callsign\":{},\"mode\":[1],\"transmitting\":{},"
                         "\"last_tx\":5,\"snr\":true}]") +
              RS + QStringLiteral("42[\"rx_report\",{\"sid\":\"W\",\"snr\":\"high\",\"callsign\":null}]"),
          map);
    // A tx_report for a sid not seen before creates the row, and the rx_report then finds the same
    // one, so there is one station although no new_connection was sent. The text "high" doesn't
    // count as an SNR, so the flag stays false rather than giving a valid 0 dB.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map["W"].Callsign.isEmpty());
    EXPECT_FALSE(map["W"].Transmitting);
    EXPECT_FALSE(map["W"].HasLastRxSnr);

    // A 1 MB sid and NUL bytes in texts are kept as the exact text.
    map.clear();
    const QString bigSid(1024 * 1024, QChar('s'));
    Apply(Event("new_connection", {{"sid", bigSid}, {"callsign", QStringLiteral("q9") + QChar(0) + "z"}}), map);
    ASSERT_EQ(map.size(), 1u);
    // Comparing lengths instead of the strings keeps a failure message from printing a megabyte of
    // text.
    EXPECT_EQ(map.begin()->first.size(), bigSid.size());
    EXPECT_EQ(map.begin()->second.Callsign, QStringLiteral("Q9") + QChar(0) + QStringLiteral("Z"));

    // 100,000 stations in one bulk update (about 10 MB).
    map.clear();
    QString bulk = QStringLiteral("42[\"bulk_update\",[");
    for (int i = 0; i < 100000; ++i) {
        if (i)
            bulk += QLatin1Char(',');
        // Both %1 places are filled by the single arg(i), so station 5 gets sid "s5" and call
        // "Q95". Distinct sids are needed for the count of 100000 below.
        bulk += QStringLiteral("[\"new_connection\",{\"sid\":\"s%1\",\"callsign\":\"Q9%1\",\"grid_square\":\"JO31\","
                               "\"version\":\"FreeDV 2.0.0 padding padding padding\",\"rx_only\":false}]")
                    .arg(i);
    }
    bulk += QStringLiteral("]]");
    EXPECT_GT(bulk.size(), 9 * 1000 * 1000);
    // The time covers parsing and applying the bulk text. The limit is wide enough for slow
    // machines and catches growth with the square of the input, for instance a scan of the whole
    // table for each new station.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Apply(bulk, map).Changed);
    EXPECT_EQ(map.size(), 100000u);
    EXPECT_EQ(TFreeDVReporterService::SortStationArray({map.begin()->second}).size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "runaway, not a speed target";
}

TEST(FreeDvReporterPackets, SortingPutsTransmittingThenTunedThenNewestThenCall)
{
    // Sid and call are set to the same text, so the expected order can be written as a list of
    // calls.
    const auto station = [](const char* ACall, std::uint64_t AFreq, bool ATx, const QDateTime& AUpdated) {
        TFreeDvReporterStation s;
        s.Sid = QString::fromLatin1(ACall);
        s.Callsign = QString::fromLatin1(ACall);
        s.FreqHz = AFreq;
        s.Transmitting = ATx;
        s.LastUpdateUTC = AUpdated;
        return s;
    };
    // In the first case each rule overrides the one after it. TX14 leads although it has the
    // oldest update (9:00), IDLE3 (10:05) goes before IDLE7 (10:00), and NOFREQ comes last
    // although its update (10:10) is the newest. In the second case everything but the call is
    // equal, so the call decides. An empty list must give an empty list.
    const struct
    {
        std::vector<TFreeDvReporterStation> In;
        QStringList Order;
    } cases[] = {
        {{station("IDLE7", 7177000, false, At(10, 0)), station("NOFREQ", 0, false, At(10, 10)),
          station("TX14", 14236000, true, At(9, 0)), station("IDLE3", 3625000, false, At(10, 5))},
         {"TX14", "IDLE3", "IDLE7", "NOFREQ"}},
        {{station("q9b", 1, false, At(10, 0)), station("Q9A", 1, false, At(10, 0)), station("q9c", 1, false, At(10, 0))},
         {"Q9A", "q9b", "q9c"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        QStringList order;
        for (const auto& s : TFreeDVReporterService::SortStationArray(c.In))
            order << s.Callsign;
        EXPECT_EQ(order, c.Order);
    }
}

// ---- sessions against the fake server

namespace {

// Runs one service against one fake server and records its callbacks. The members used by the
// callbacks are declared after Service and so are destroyed before it. That is why TearDown has to
// disconnect first: a callback arriving later would touch a dead mutex or list.
class FreeDvReporterSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests don't run into
        // their timeouts when the Python server can't start.
        ASSERT_TRUE(Server.IsUp()) << "fake_reporter.py (python3-socketio) did not start";
        // WaitFor sleeps and doesn't run the Qt event loop, so callbacks queued to the main thread
        // would not arrive. Synchronous delivery calls them directly, possibly on another thread,
        // which is why they take Mutex.
        Service.SetSynchronousCallbacks(true);
        // Back-off is measured on this clock, so a retry waits until a test adds to ClockMs,
        // however long the test really takes.
        Service.SetClock([this] { return ClockMs.load(); });
        Service.SetOnStateChanged([this](bool AConnected, bool AReporting, const QString& AText) {
            std::lock_guard lock(Mutex);
            States.append(AText);
            LastConnected = AConnected;
            LastReporting = AReporting;
        });
        Service.SetOnStationsUpdated([this](const std::vector<TFreeDvReporterStation>& AStations) {
            std::lock_guard lock(Mutex);
            Stations = AStations;
            ++StationEvents;
        });
        Service.SetOnQsyRequest([this](const TFreeDvQsyRequest& ARequest) {
            std::lock_guard lock(Mutex);
            Qsy.push_back(ARequest);
        });
    }
    // Also runs after a test that stopped early at an ASSERT, and after tests that have already
    // disconnected, so a second Disconnect must be harmless.
    void TearDown() override { Service.Disconnect(); }

    // The default call has spaces and lower case and the URL gets a trailing slash, so the tests
    // that use the defaults also pass through the trimming, upper-casing and host rule.
    void ConnectReporting(const QString& ACall = QStringLiteral(" q9zzz "), const QString& AGrid = QStringLiteral("JO31"),
                          const QString& AVersion = QStringLiteral("Quillhaven 1.0"))
    {
        Service.Connect(Server.BaseUrl() + QStringLiteral("/"), ACall, AGrid, AVersion, Model::FreeDV::fdvRepAutoReport,
                        false);
    }
    // Looks through the whole history, not just the latest state. A text already recorded in an
    // earlier session matches at once, so a test that connects twice has to clear States or count
    // occurrences.
    bool WaitForState(const QString& AText, int ATimeoutMs = 10000)
    {
        return WaitFor([&] { return States.contains(AText); }, ATimeoutMs);
    }
    // ADone runs with Mutex held. It may read the recorded members directly, but must not call
    // StatesNow or anything else that locks, since std::mutex can't be locked twice by the same
    // thread.
    bool WaitFor(const std::function<bool()>& ADone, int ATimeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
        // The condition is tested before the time, so it is checked at least once even with a
        // timeout of 0. The sleep is outside the lock, otherwise the callbacks could hardly get in
        // to record what is being waited for.
        for (;;) {
            {
                std::lock_guard lock(Mutex);
                if (ADone())
                    return true;
            }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    QStringList StatesNow()
    {
        std::lock_guard lock(Mutex);
        return States;
    }
    // The events the server received, as "name data-json".
    QStringList ServerEvents() const
    {
        QStringList out;
        for (const QJsonObject& o : Server.Log(QStringLiteral("event"))) {
            // Events without data, such as hide_self, give the bare name with no trailing space.
            // QJsonObject writes its keys in alphabetical order, so expected texts must list them
            // that way whatever order was sent; "callsign" comes before "mode" and "snr".
            const QJsonValue data = o.value(QStringLiteral("data"));
            out << o.value(QStringLiteral("name")).toString() +
                       (data.isNull() ? QString()
                                      : QStringLiteral(" ") +
                                            QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact)));
        }
        return out;
    }
    // Reads the log again through ServerEvents instead of using the list it is given, so that the
    // comparison has the same text form as in the tests.
    bool WaitForServerEvent(const QString& AEvent)
    {
        return Server.WaitForLog([&](const QList<QJsonObject>&) { return ServerEvents().contains(AEvent); });
    }
    // Picks out the connect packets by their "40" prefix, which leaves out pongs ("3") and events
    // ("42"). The bodies are the raw text as posted, so key order and escapes can be checked,
    // which the decoded "auth" log entries can't show.
    QStringList AuthBodies() const
    {
        QStringList out;
        for (const QJsonObject& o : Server.Log(QStringLiteral("post"))) {
            const QString body = o.value(QStringLiteral("body")).toString();
            if (body.startsWith(QLatin1String("40")))
                out << body;
        }
        return out;
    }

    // Declared before Service, so the server is still there when the service is destroyed.
    TFakeReporter Server;
    TFreeDVReporterService Service;
    // Atomic because the service may read the clock from its own thread while a test advances it.
    // It is in milliseconds.
    std::atomic<std::uint64_t> ClockMs{1000000};
    // Guards the recorded members below, which are written by callbacks and read by the test.
    std::mutex Mutex;
    QStringList States;
    bool LastConnected = false;
    bool LastReporting = false;
    std::vector<TFreeDvReporterStation> Stations;
    int StationEvents = 0;
    std::vector<TFreeDvQsyRequest> Qsy;
};

} // namespace

TEST_F(FreeDvReporterSession, ViewOnlyAndReportingSessionsAuthenticateInTheirRole)
{
    // A call and locator are given here on purpose: the view role must leave them out of the
    // connect packet, as the comparison of the bodies shows.
    Service.Connect(Server.BaseUrl(), QStringLiteral("Q9ZZZ"), QStringLiteral("JO31"), {},
                    Model::FreeDV::fdvRepViewOnly, false);
    ASSERT_TRUE(WaitForState(QStringLiteral("Connected (View Only)")));
    EXPECT_TRUE(Service.IsConnected());
    EXPECT_FALSE(Service.IsReporting());
    EXPECT_EQ(StatesNow().first(), QStringLiteral("Connecting to FreeDV Reporter..."));
    Service.Disconnect();
    EXPECT_EQ(StatesNow().last(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(Service.IsRunning());

    ConnectReporting(QStringLiteral(" q9zzz "), QStringLiteral(" JO31ab "), QStringLiteral(" Quillhavén 1.0 "));
    ASSERT_TRUE(WaitForState(QStringLiteral("Connected (Q9ZZZ Reporting)")));
    EXPECT_TRUE(Service.IsReporting());
    // The connected state may be seen before the server has logged the packet, so the test waits
    // for both auth entries before it compares the complete list.
    ASSERT_TRUE(Server.WaitForLog([](const QList<QJsonObject>& L) {
        return std::count_if(L.begin(), L.end(), [](const QJsonObject& o) { return o["type"] == "auth"; }) == 2;
    }));
    EXPECT_EQ(AuthBodies(),
              (QStringList{QStringLiteral("40{\"role\":\"view\",\"protocol_version\":2}"),
                           QStringLiteral("40{\"role\":\"report\",\"callsign\":\"Q9ZZZ\",\"grid_square\":\"JO31ab\","
                                          "\"version\":\"Quillhav\\u00e9n 1.0\",\"rx_only\":false,\"os\":\"Linux\","
                                          "\"protocol_version\":2}")}));
    EXPECT_EQ(Server.Log(QStringLiteral("auth")).last()["auth"].toObject()["version"].toString(),
              QStringLiteral("Quillhavén 1.0"))
        << "the server decodes the escapes";
    // The log holds the requests of both sessions, so headers and query are checked for the
    // handshake, polls and posts of either role.
    for (const QJsonObject& r : Server.Log(QStringLiteral("request"))) {
        EXPECT_EQ(r["user_agent"].toString(), QStringLiteral("Quillhaven FreeDVReporter/2.0"));
        EXPECT_TRUE(r["query"].toString().startsWith(QLatin1String("EIO=4&transport=polling")));
        if (r["method"] == "POST") {
            EXPECT_EQ(r["content_type"].toString(), QStringLiteral("text/plain;charset=UTF-8"));
        }
    }
    Service.Disconnect();
    // The close request ends the session on the server.
    EXPECT_TRUE(Server.WaitForLog([](const QList<QJsonObject>& L) {
        // One POST carries both endings, the Socket.IO disconnect "41" and the Engine.IO close
        // "1", so the server needs no second request to drop the session.
        return std::any_of(L.begin(), L.end(), [](const QJsonObject& o) {
            return o["type"] == "post" && o["body"].toString() == QStringLiteral("41") + QChar(0x1E) + "1";
        });
    }));
}

TEST_F(FreeDvReporterSession, ReportingWithoutCallsignOrLocatorIsViewOnly)
{
    // The blanks are spaces rather than empty texts, so the check has to be made after trimming.
    // Either one alone is enough to lose the report role.
    const struct
    {
        const char* Call;
        const char* Grid;
    } cases[] = {{"  ", "JO31"}, {"Q9ZZZ", " "}};
    for (const auto& c : cases) {
        {
            // Without clearing, the first round's "Connected (View Only)" would satisfy the wait
            // of the second. The lock must be released before connecting, as the state callback
            // takes it too.
            std::lock_guard lock(Mutex);
            States.clear();
        }
        ConnectReporting(QString::fromLatin1(c.Call), QString::fromLatin1(c.Grid));
        EXPECT_TRUE(WaitForState(QStringLiteral("Connected (View Only)"))) << c.Call << "/" << c.Grid;
        EXPECT_FALSE(Service.IsReporting());
        Service.Disconnect();
    }
    for (const QString& body : AuthBodies())
        EXPECT_EQ(body, QStringLiteral("40{\"role\":\"view\",\"protocol_version\":2}"));
}

TEST_F(FreeDvReporterSession, PingAndConnectionSuccessfulSendPongFirstThenTheStateInOnePost)
{
    // The empty on_connect list keeps the server from sending its own greeting, and the raw poll
    // then puts the ping and connection_successful into one body. Only then can the answer to both
    // be expected in one POST.
    Server.Control({{"on_connect", QJsonArray{}},
                    {"raw_polls", QJsonArray{QStringLiteral("2") + RS + QStringLiteral("42[\"connection_successful\"]")}}});
    // Reported before the session is up: sent with the current state.
    Service.ReportFrequencyHz(14236000);
    Service.ReportTransmit(QStringLiteral(" radev1 "), false);
    // The message is trimmed and then cut to 80 characters: "Hello " is 6, which leaves 74 of the
    // 100 x. Cutting before trimming would count the two leading spaces and leave only 72.
    Service.UpdateStatusMessage(QStringLiteral("  Hello ") + QString(100, QChar('x')));
    ConnectReporting();
    const QString expected = QStringLiteral("3") + RS + QStringLiteral("42[\"freq_change\",{\"freq\":14236000}]") + RS +
                             QStringLiteral("42[\"tx_report\",{\"mode\":\"RADEV1\",\"transmitting\":false}]") + RS +
                             QStringLiteral("42[\"message_update\",{\"message\":\"Hello ") + QString(74, QChar('x')) +
                             QStringLiteral("\"}]");
    // The whole body is compared, so the order of the packets and their being in one POST are both
    // proved; the same packets spread over several posts would not match.
    ASSERT_TRUE(Server.WaitForLog([&](const QList<QJsonObject>& L) {
        return std::any_of(L.begin(), L.end(), [&](const QJsonObject& o) { return o["body"].toString() == expected; });
    })) << "one POST: pong first, then frequency, mode and status message";
}

TEST_F(FreeDvReporterSession, ReportsFollowTheirRulesWhileFullyConnected)
{
    // On connecting, the state is sent with the message last, so seeing "ready" on the server
    // means the opening state is complete. Reports made after that can't be mixed up with it.
    Service.UpdateStatusMessage(QStringLiteral("ready"));
    ConnectReporting();
    ASSERT_TRUE(WaitForServerEvent(QStringLiteral("message_update {\"message\":\"ready\"}")));

    // The repeated frequency is sent once, but the repeated transmit report is sent twice. The
    // empty mode goes out as RADEV1, the SNR is held within -30 to 50 (75 becomes 50, -99 becomes
    // -30), and the call "..." is dropped. The message "m1" marks the end of this group.
    Service.ReportFrequencyHz(7177000);
    Service.ReportFrequencyHz(7177000);
    Service.ReportReceive(QStringLiteral("q9abc"), QString(), 75);
    Service.ReportReceive(QStringLiteral("q9low"), QStringLiteral("700e"), -99);
    Service.ReportReceive(QStringLiteral("..."), QString(), 5);
    Service.ReportTransmit(QStringLiteral("700d"), true);
    Service.ReportTransmit(QStringLiteral("700d"), true);
    Service.UpdateStatusMessage(QStringLiteral("m1"));
    ASSERT_TRUE(WaitForServerEvent(QStringLiteral("message_update {\"message\":\"m1\"}")));

    // The second call changes nothing, so only one hide_self goes out. While hidden, frequency,
    // transmit state and message are remembered but not sent, and the reception of Q9HID is lost,
    // as it is a single event and not a state. QSY requests still go out; those with frequency 0
    // or a blank sid are dropped.
    Service.SetAnalogHidden(true);
    Service.SetAnalogHidden(true);
    Service.ReportFrequencyHz(3625000);
    Service.ReportTransmit(QStringLiteral("700E"), false);
    Service.ReportReceive(QStringLiteral("Q9HID"), QString(), 1);
    Service.UpdateStatusMessage(QStringLiteral("hidden"));
    Service.RequestQsy(QStringLiteral(" sid-1 "), 14236000, QStringLiteral(" meet? "));
    Service.RequestQsy(QStringLiteral("sid-1"), 0, QStringLiteral("no"));
    Service.RequestQsy(QStringLiteral(" "), 1, QStringLiteral("no"));
    ASSERT_TRUE(WaitForServerEvent(
        QStringLiteral("qsy_request {\"dest_sid\":\"sid-1\",\"frequency\":14236000,\"message\":\"meet?\"}")));
    // Showing again sends show_self first and then the state as it is now. The message comes last,
    // so waiting for it covers the complete group.
    Service.SetAnalogHidden(false);
    ASSERT_TRUE(WaitForServerEvent(QStringLiteral("message_update {\"message\":\"hidden\"}")));

    QStringList events = ServerEvents();
    // The state sent when the session came up.
    events.removeAll(QStringLiteral("tx_report {\"mode\":\"RADEV1\",\"transmitting\":false}"));
    events.removeAll(QStringLiteral("message_update {\"message\":\"ready\"}"));
    // Comparing the full list also proves what was not sent: a second 7177000, Q9HID or a rejected
    // QSY request would appear as an extra entry. No frequency was set before connecting, so the
    // opening state has no freq_change to remove.
    EXPECT_EQ(events, (QStringList{
                          QStringLiteral("freq_change {\"freq\":7177000}"),
                          QStringLiteral("rx_report {\"callsign\":\"Q9ABC\",\"mode\":\"RADEV1\",\"snr\":50}"),
                          QStringLiteral("rx_report {\"callsign\":\"Q9LOW\",\"mode\":\"700E\",\"snr\":-30}"),
                          QStringLiteral("tx_report {\"mode\":\"700D\",\"transmitting\":true}"),
                          QStringLiteral("tx_report {\"mode\":\"700D\",\"transmitting\":true}"),
                          QStringLiteral("message_update {\"message\":\"m1\"}"),
                          QStringLiteral("hide_self"),
                          QStringLiteral("qsy_request {\"dest_sid\":\"sid-1\",\"frequency\":14236000,\"message\":\"meet?\"}"),
                          QStringLiteral("show_self"),
                          QStringLiteral("freq_change {\"freq\":3625000}"),
                          QStringLiteral("tx_report {\"mode\":\"700E\",\"transmitting\":false}"),
                          QStringLiteral("message_update {\"message\":\"hidden\"}"),
                      }));
}

TEST_F(FreeDvReporterSession, ARefusalTurnsEveryLaterSessionViewOnly)
{
    // The server rejects the report role only, so a view session can still be opened on the same
    // server.
    Server.Control({{"refuse_report", true}});
    ConnectReporting();
    ASSERT_TRUE(WaitForState(
        QStringLiteral("Reporting refused (Reporting disabled for this test) - switching to View Only")));
    EXPECT_FALSE(LastConnected);
    // The next session waits out the back-off on the stepped clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Still one connect packet after 200 ms of real time, because the retry is waiting for the
    // stepped clock. This must be checked before ClockMs is moved.
    EXPECT_EQ(AuthBodies().size(), 1);
    ClockMs += 4000;
    ASSERT_TRUE(WaitForState(QStringLiteral("Connected (View Only)")));
    const QStringList auths = AuthBodies();
    ASSERT_EQ(auths.size(), 2);
    EXPECT_TRUE(auths[0].startsWith(QLatin1String("40{\"role\":\"report\"")));
    EXPECT_EQ(auths[1], QStringLiteral("40{\"role\":\"view\",\"protocol_version\":2}"));
    // Both calls would be sent in a reporting session, so the empty log shows that the refusal
    // also blocks reports and QSY requests and doesn't only change the connect packet.
    Service.ReportFrequencyHz(14236000);
    Service.RequestQsy(QStringLiteral("x"), 1, QString());
    Service.Disconnect();
    EXPECT_TRUE(ServerEvents().isEmpty()) << "a view-only session reports nothing";
}

TEST_F(FreeDvReporterSession, TheStationTableFollowsTheServersEvents)
{
    Server.Control({{"on_connect",
                     TFakeReporter::Events({{"connection_successful", QJsonValue()},
                                            {"bulk_update", QJsonArray{QJsonArray{"new_connection", QJsonObject{
                                                                                      {"sid", "A"}, {"callsign", "q9aaa"}}},
                                                                       QJsonArray{"new_connection", QJsonObject{
                                                                                      {"sid", "B"}, {"callsign", "q9xyz"}}}}}})}});
    Service.Connect(Server.BaseUrl(), {}, {}, {}, Model::FreeDV::fdvRepViewOnly, false);
    ASSERT_TRUE(WaitFor([&] { return Stations.size() == 2; }));
    // These are sent after the first table has arrived, so they change existing rows. B starts
    // transmitting and has to move ahead of A, which is why B is looked for at index 0 and A's
    // message at index 1.
    Server.Control({{"emit", TFakeReporter::Events({
                                 {"rx_report", QJsonObject{{"sid", "A"}, {"callsign", "Q9XYZ"}, {"snr", 7}}},
                                 {"freq_change", QJsonObject{{"sid", "B"}, {"freq", "14236000"}}},
                                 {"tx_report", QJsonObject{{"sid", "B"}, {"transmitting", true}, {"mode", "radev1"}}},
                                 {"message_update", QJsonObject{{"sid", "A"}, {"message", "hello"}}},
                                 {"qsy_request", QJsonObject{{"callsign", "q9aaa"}, {"frequency", 7177000}, {"message", "up"}}},
                             })}});
    // The events may be spread over several polls, so the wait asks for the results of all of them
    // and not just the first change. The size is tested before the elements are read, because an
    // update could have fewer stations.
    ASSERT_TRUE(WaitFor([&] { return !Qsy.empty() && Stations.size() == 2 && Stations[0].Transmitting &&
                                     Stations[1].StatusMessage == QLatin1String("hello"); }));
    {
        std::lock_guard lock(Mutex);
        EXPECT_EQ(Stations[0].Callsign, QStringLiteral("Q9XYZ")) << "transmitting first";
        EXPECT_EQ(Stations[0].Band, QStringLiteral("20m"));
        EXPECT_EQ(Stations[0].LastHeardByCall, QStringLiteral("Q9AAA"));
        EXPECT_EQ(Stations[0].LastHeardSnrDb, 7.0f);
        EXPECT_EQ(Qsy[0].FromCallsign, QStringLiteral("Q9AAA"));
        EXPECT_EQ(Qsy[0].FrequencyHz, 7177000u);
    }
    const int before = [&] {
        std::lock_guard lock(Mutex);
        return StationEvents;
    }();
    // The unknown sid goes first. If it raised an event of its own, the count would be two higher
    // by the time A is gone.
    Server.Control({{"emit", TFakeReporter::Events({{"remove_connection", QJsonObject{{"sid", "nobody"}}},
                                                    {"remove_connection", QJsonObject{{"sid", "A"}}}})}});
    ASSERT_TRUE(WaitFor([&] { return Stations.size() == 1; }));
    // Gives a surplus event time to arrive; without the pause the count could be read too early
    // and pass by luck.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard lock(Mutex);
        EXPECT_EQ(StationEvents, before + 1) << "an unknown sid raises no station event";
    }
    EXPECT_EQ(Service.GetStationsSnapshot().size(), 1u);
    Service.Disconnect();
    EXPECT_EQ(Service.GetStationsSnapshot().size(), 1u) << "Disconnect keeps the table";
}

TEST_F(FreeDvReporterSession, BadPollBodiesOverTheWireLeaveTheSessionRunning)
{
    QString bulk = QStringLiteral("42[\"bulk_update\",[");
    // The comma goes before every entry but the first. With 100 characters of version text in
    // each, 60000 entries come to more than 8 million characters, which makes the service take in
    // a very large poll body over real HTTP.
    for (int i = 0; i < 60000; ++i)
        bulk += QStringLiteral("%1[\"new_connection\",{\"sid\":\"s%2\",\"callsign\":\"Q9%2\",\"version\":\"%3\"}]")
                    .arg(i ? "," : "")
                    .arg(i)
                    .arg(QString(100, QChar('v')));
    bulk += QStringLiteral("]]");
    ASSERT_GT(bulk.size(), 8 * 1000 * 1000);
    // Two raw polls: the first has only unusable events, among them a NUL inside the JSON, and the
    // second is the bulk update. The stations can arrive only if the session survived the first.
    Server.Control({{"on_connect", QJsonArray{}},
                    {"raw_polls", QJsonArray{QStringLiteral("42[") + QChar(0) + QStringLiteral("]") + RS +
                                                 QStringLiteral("42[5]") + RS + QStringLiteral("42[]"),
                                             bulk}}});
    Service.Connect(Server.BaseUrl(), {}, {}, {}, Model::FreeDV::fdvRepViewOnly, false);
    ASSERT_TRUE(WaitFor([&] { return Stations.size() == 60000; }, 30000));
    EXPECT_TRUE(Service.IsConnected());
    // One connecting state means the stations came through the original session and not through a
    // quiet reconnect after the bad body.
    EXPECT_EQ(StatesNow().count(QStringLiteral("Connecting to FreeDV Reporter...")), 1);
}

TEST_F(FreeDvReporterSession, ADroppedPollReconnectsAfterTheBackOff)
{
    Service.Connect(Server.BaseUrl(), {}, {}, {}, Model::FreeDV::fdvRepViewOnly, false);
    ASSERT_TRUE(WaitForState(QStringLiteral("Connected (View Only)")));
    Server.Control({{"drop_polls", 1}});
    ASSERT_TRUE(WaitForState(QStringLiteral("Reporter reconnecting (Empty reply from server)")));
    // Real time passes while ClockMs stands still, so a retry in this pause would show that the
    // back-off uses the wrong clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(StatesNow().count(QStringLiteral("Connecting to FreeDV Reporter...")), 1) << "waits for the clock";
    // Steps up to just short of the 4000 ms back-off: from 1000000 to 1003990 nothing may happen,
    // and the last 10 ms to 1004000 must start the new session.
    ClockMs += 3990;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(StatesNow().count(QStringLiteral("Connecting to FreeDV Reporter...")), 1);
    ClockMs += 10;
    // The first session already left this text in States, so the second has to be counted;
    // WaitForState would return at once.
    ASSERT_TRUE(WaitFor([&] { return States.count(QStringLiteral("Connected (View Only)")) == 2; }));
    EXPECT_EQ(Server.Log(QStringLiteral("auth")).size(), 2) << "a new session with a new sid";
}

TEST_F(FreeDvReporterSession, AFailingHandshakeIsReportedAndRetried)
{
    Server.Control({{"status", 500}});
    Service.Connect(Server.BaseUrl(), {}, {}, {}, Model::FreeDV::fdvRepViewOnly, false);
    ASSERT_TRUE(WaitForState(QStringLiteral("Reporter reconnecting (Handshake did not return Engine.IO session ID)")));
    // The server has to be healthy again before the clock is moved, otherwise the retry would meet
    // another HTTP 500 and start a new back-off.
    Server.Control({{"status", 0}});
    ClockMs += 4000;
    ASSERT_TRUE(WaitForState(QStringLiteral("Connected (View Only)")));
}

TEST_F(FreeDvReporterSession, DisconnectWhileThePollIsHeldReturnsWithinItsBound)
{
    // With no events from the server the poll stays open, so Disconnect has to break off a waiting
    // request instead of happening to fall between two.
    Server.Control({{"on_connect", QJsonArray{}}});
    ConnectReporting();
    ASSERT_TRUE(WaitForState(QStringLiteral("Connected (Q9ZZZ Reporting)")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the poll is waiting on the server
    auto start = std::chrono::steady_clock::now();
    Service.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(StatesNow().last(), QStringLiteral("Disconnected"));

    // A server that stops answering altogether: the close request's own bound.
    ConnectReporting();
    ASSERT_TRUE(WaitFor([&] { return States.count(QStringLiteral("Connected (Q9ZZZ Reporting)")) == 2; }));
    // From here on the close request itself gets no answer. Disconnect must give up on it in time
    // rather than wait for the server.
    Server.Control({{"hold", true}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start = std::chrono::steady_clock::now();
    Service.Disconnect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_FALSE(Service.IsConnected());
}

TEST_F(FreeDvReporterSession, QueuedEventsReachTheMainThreadAndStopWithTheService)
{
    // A service of its own, left in its default delivery mode, because the fixture has already
    // switched Service to synchronous callbacks. Here the callbacks are queued to the main thread,
    // so they run only while the event loop is pumped.
    auto service = std::make_unique<TFreeDVReporterService>();
    std::atomic<int> offMain{0};
    QStringList states;
    service->SetOnStateChanged([&](bool, bool, const QString& AText) {
        // Counted rather than asserted in the callback. The counter is atomic because the case it
        // looks for is a call on another thread.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMain;
        states << AText;
    });
    service->Connect(Server.BaseUrl(), {}, {}, {}, Model::FreeDV::fdvRepViewOnly, false);
    ASSERT_TRUE(Support::PumpUntil([&] { return states.contains(QStringLiteral("Connected (View Only)")); }));
    EXPECT_EQ(offMain.load(), 0);
    service.reset(); // the late "Disconnected" is dropped with the service
    // Gives an already queued callback its chance to run. If it weren't dropped with the service,
    // it would add "Disconnected" to the list here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(states.contains(QStringLiteral("Disconnected")));
}

// ---- the anonymous snapshot

TEST_F(FreeDvReporterSession, AnonymousSnapshotCases)
{
    // Both are reused by all the calls below, so each call has to reset them itself: old stations
    // must not survive a failure, nor an old error a success.
    std::vector<TFreeDvReporterStation> stations;
    QString error;
    // First poll brings only connection_successful: true and empty.
    EXPECT_TRUE(TFreeDVReporterService::FetchAnonymousSnapshot(stations, error, Server.BaseUrl()));
    EXPECT_TRUE(stations.empty());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(AuthBodies().last(), QStringLiteral("40{\"role\":\"view\",\"protocol_version\":2}"));

    Server.Control({{"on_connect",
                     TFakeReporter::Events({{"bulk_update",
                                             QJsonArray{QJsonArray{"new_connection", QJsonObject{{"sid", "1"}, {"callsign", "q9b"}}},
                                                        QJsonArray{"freq_change", QJsonObject{{"sid", "1"}, {"freq", 7177000}}},
                                                        QJsonArray{"new_connection", QJsonObject{{"sid", "2"}, {"callsign", "q9a"}}},
                                                        QJsonArray{"tx_report", QJsonObject{{"sid", "2"}, {"transmitting", true}}}}}})}});
    EXPECT_TRUE(TFreeDVReporterService::FetchAnonymousSnapshot(stations, error, Server.BaseUrl()));
    // The snapshot is normalised and sorted like the live table: sid 2 comes first because it
    // transmits, although sid 1 is the one with a frequency.
    ASSERT_EQ(stations.size(), 2u);
    EXPECT_EQ(stations[0].Callsign, QStringLiteral("Q9A"));
    EXPECT_EQ(stations[1].Callsign, QStringLiteral("Q9B"));

    Server.Control({{"status", 500}});
    EXPECT_FALSE(TFreeDVReporterService::FetchAnonymousSnapshot(stations, error, Server.BaseUrl()));
    EXPECT_EQ(error, QStringLiteral("FreeDV Reporter HTTP 500"));
    // Two stations were left by the call before, so an empty list proves that the failed fetch
    // cleared them.
    EXPECT_TRUE(stations.empty());

    // Status 0 ends the forced HTTP 500. The answer is then 50 MiB long, and the fetch must stop
    // with an error instead of taking in the whole body.
    Server.Control({{"status", 0}, {"big_body", 50 * 1024 * 1024}});
    EXPECT_FALSE(TFreeDVReporterService::FetchAnonymousSnapshot(stations, error, Server.BaseUrl()));
    EXPECT_TRUE(error.startsWith(QLatin1String("Response larger than"))) << error.toStdString();

    // Covers a failure to connect at all. Only a non-empty text is asked for, since the wording
    // depends on the network layer.
    EXPECT_FALSE(TFreeDVReporterService::FetchAnonymousSnapshot(stations, error, QStringLiteral("http://127.0.0.1:1")));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(FreeDvReporterSession, BandActivityListsTheReporterStationsAsDigitalSpots)
{
    // Only station 1 can become a spot. Station 2 has a call, but its 99999 Hz is not accepted,
    // and station 3 has a good frequency but no call.
    Server.Control({{"on_connect",
                     TFakeReporter::Events({{"bulk_update",
                                             QJsonArray{QJsonArray{"new_connection", QJsonObject{{"sid", "1"}, {"callsign", "q9fd"}, {"grid_square", "JO31"}}},
                                                        QJsonArray{"freq_change", QJsonObject{{"sid", "1"}, {"freq", 14236000}}},
                                                        QJsonArray{"new_connection", QJsonObject{{"sid", "2"}, {"callsign", "q9low"}}},
                                                        QJsonArray{"freq_change", QJsonObject{{"sid", "2"}, {"freq", 99999}}},
                                                        QJsonArray{"new_connection", QJsonObject{{"sid", "3"}}},
                                                        QJsonArray{"freq_change", QJsonObject{{"sid", "3"}, {"freq", 7177000}}}}}})}});
    // Declared before the store, so the directory is deleted only after the store in it has been
    // destroyed.
    QTemporaryDir dir;
    Storage::TBandActivityStorage store(dir.filePath(QStringLiteral("quillhaven.db")));
    Service::BandActivity::TBandActivityFeedOptions options;
    // Empty addresses leave the other three sources out, so the test stays on the local server and
    // their counts in the summary are 0.
    options.PotaBaseUrl.clear();
    options.SotaBaseUrl.clear();
    options.DxClusterBaseUrl.clear();
    options.FreeDvHost = Server.BaseUrl();
    TFreeDVReporterSpotSource source;
    // The client is given plain pointers to the store and the source, so both are declared first
    // and outlive it.
    Service::BandActivity::TBandActivityClient client(&store, options, &source);
    QString summary;
    QString failure;
    bool done = false;
    client.RefreshAsync(
        [&](std::int32_t, std::int32_t, const QString& ASummary) {
            summary = ASummary;
            done = true;
        },
        [&](const QString& AError) {
            failure = AError;
            done = true;
        },
        nullptr);
    ASSERT_TRUE(Support::PumpUntil([&] { return done; }));
    // The failure text is printed with a mismatch, because a failed refresh also sets done and
    // would otherwise show just an empty summary.
    EXPECT_EQ(summary, QStringLiteral("POTA: 0 | SOTA: 0 | DX Cluster: 0 | FreeDV: 1")) << failure.toStdString();
    const auto spots = store.GetRecentSpots(60);
    ASSERT_EQ(spots.size(), 1);
    EXPECT_EQ(spots[0].Callsign, QStringLiteral("Q9FD"));
    EXPECT_EQ(spots[0].Source, QStringLiteral("FreeDV Reporter"));
    EXPECT_EQ(spots[0].ActivityType, QStringLiteral("Digital"));
    // Spots are kept in kHz while the reporter sends Hz: 14236000 Hz becomes 14236.0 kHz.
    EXPECT_DOUBLE_EQ(spots[0].FrequencyKHz, 14236.0);
}
