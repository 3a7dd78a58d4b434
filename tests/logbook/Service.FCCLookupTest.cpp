// The callsign lookup chain against the fake outside services: validation, the
// cache, the public services' order and merge, the callbooks' sessions, and the
// guarantees that every lookup ends once and that freeing the service is prompt.
#include "Service.FCCLookup.h"

#include "Model.Json.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.LiveWork.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <stdexcept>

using Model::Callsign::TCallsignRecord;
using Service::ExternalServiceClient::TCallbookSessions;
using Service::ExternalServiceClient::TExternalServiceClient;
using Service::ExternalServiceClient::TServiceEndpoints;
using Service::FCCLookup::ICallsignCache;
using Service::FCCLookup::TFCCLookupService;

namespace {

// An in-memory stand-in for the callsign cache; can be told to fail like a
// database that went away.
class TMemoryCache : public ICallsignCache
{
public:
    // The unnamed int is ignored, so the answer depends on FailReads and on whether the exact key
    // is in Rows. On a miss ARecord is left as the caller passed it.
    bool GetRecord(const QString& ACallsign, TCallsignRecord& ARecord, int) override
    {
        // Counted before the throw, so a failing read still counts and a count of 0 proves the
        // cache was not asked at all.
        ++Reads;
        if (FailReads)
            throw std::runtime_error("database disk image is malformed");
        // The match is exact and case-sensitive; a lookup typed as "q9zzz/p" can hit the row
        // "Q9ZZZ" only because the service normalises the callsign before it asks.
        const auto it = Rows.find(ACallsign);
        if (it == Rows.end())
            return false;
        ARecord = it->second;
        // Set on the caller's copy, so the stored row keeps its own flag.
        ARecord.IsFromCache = true;
        return true;
    }
    // The key is the callsign inside the record, not the text the user typed; saving the same
    // callsign again replaces the row.
    void SaveRecord(const TCallsignRecord& ARecord) override
    {
        // Throws before the map is touched, so a failed write leaves the older row as it was.
        if (FailWrites)
            throw std::runtime_error("attempt to write a readonly database");
        Rows[ARecord.Callsign] = ARecord;
    }
    std::map<QString, TCallsignRecord> Rows;
    int Reads = 0;
    bool FailReads = false;
    bool FailWrites = false;
};

// What one lookup reported, in order.
struct TOutcome
{
    // Status lines and final answers share one list, so a test can check their order against each
    // other.
    QStringList Events; // "status:…", "success:<callsign>", "error:…"
    TCallsignRecord Record;
    // Counts successes and errors but not status lines; a lookup that ends properly leaves exactly
    // 1 here.
    int Finals = 0;
};

// The service is built on a pointer to the cache, the client and the gate, and the client on the
// sessions. Members are destroyed in reverse order of declaration, so Service goes first, then
// Client, and what they use goes after them. Keep that order when adding members.
struct TFccFixture
{
    // The given routes take the place of the fake's own answers for those paths; with none given,
    // the tests rely on what the fake answers by itself.
    explicit TFccFixture(const QList<Support::TFakeRoute>& ARoutes = {}) : Fake(ARoutes)
    {
        // The base URL comes from the running fake, so the endpoints have to be filled in before
        // the client is made from them.
        Endpoints = TServiceEndpoints::At(Fake.BaseUrl());
        Client = std::make_unique<TExternalServiceClient>(Endpoints, Sessions);
        Service = std::make_unique<TFCCLookupService>(&Cache, *Client, &Gate);
    }
    // Returns as soon as LookupAsync does. Each of the three callbacks holds its own shared
    // pointer to the outcome, so one that arrives late still writes to live memory even if the
    // test has dropped its copy.
    std::shared_ptr<TOutcome> Lookup(const QString& ACallsign, bool AForce = false)
    {
        auto out = std::make_shared<TOutcome>();
        Service->LookupAsync(
            ACallsign, AForce, &Context,
            [out](const TCallsignRecord& ARecord) {
                out->Events << QStringLiteral("success:") + ARecord.Callsign;
                out->Record = ARecord;
                ++out->Finals;
            },
            [out](const QString& AText) {
                out->Events << QStringLiteral("error:") + AText;
                ++out->Finals;
            },
            [out](const QString& AText) { out->Events << QStringLiteral("status:") + AText; });
        return out;
    }
    // Runs the event loop until a success or an error arrives, then 50 ms more, so that a second
    // final answer would show up as Finals == 2.
    std::shared_ptr<TOutcome> LookupAndWait(const QString& ACallsign, bool AForce = false)
    {
        auto out = Lookup(ACallsign, AForce);
        // EXPECT rather than ASSERT, because the fatal macros cannot be used in a function that
        // returns a value. After a time-out the caller gets an outcome with Finals still 0, so
        // tests should check the events before they index them.
        EXPECT_TRUE(Support::PumpUntil([&] { return out->Finals > 0; }));
        // Nothing more arrives after the final answer.
        Support::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        return out;
    }

    // Declared first, so the temporary directory exists before the other members are made and goes
    // away after them.
    Support::TTempDataDir Data;
    Support::TFakeServices Fake;
    TServiceEndpoints Endpoints;
    TCallbookSessions Sessions;
    TMemoryCache Cache;
    Storage::TLiveWorkGate Gate;
    // The receiver the lookups are tied to. It outlives Service, so dropped results in these tests
    // are not caused by a dead context unless a test brings its own.
    QObject Context;
    std::unique_ptr<TExternalServiceClient> Client;
    std::unique_ptr<TFCCLookupService> Service;
};

// Takes the second word of each request line and cuts it at the question mark: "GET
// /qrz/xml/current/?a=b HTTP/1.1" gives "/qrz/xml/current/". Comparing the lists therefore checks
// which services were asked and in what order, not the parameters they got.
QStringList PathsOf(const QStringList& ALines)
{
    QStringList paths;
    for (const QString& l : ALines)
        paths << l.section(QLatin1Char(' '), 1, 1).section(QLatin1Char('?'), 0, 0);
    return paths;
}

} // namespace

TEST(FCCLookup, RefusesEmptyAndMalformedCallsignsAtOnce)
{
    TFccFixture f;
    // Without a running fake the check for no requests at the end would pass for the wrong reason.
    ASSERT_TRUE(f.Fake.IsUp());
    const struct
    {
        // Blanks alone, 2 characters and 13 characters: nothing to search for, too short and too
        // long. The first has a message of its own, the others quote the input.
        QString Input;
        QString Error;
    } cases[] = {
        {QStringLiteral("  "), QStringLiteral("Please enter a callsign to search.")},
        {QStringLiteral("AB"), QStringLiteral("\"AB\" does not appear to be a valid callsign format.")},
        {QStringLiteral("ABCDEFGHIJKLM"), QStringLiteral("\"ABCDEFGHIJKLM\" does not appear to be a valid callsign format.")},
    };
    for (const auto& c : cases) {
        // Plain Lookup, without pumping, since the point is that the error is there on return.
        // Comparing the whole list also shows that no status line came before it.
        auto out = f.Lookup(c.Input);
        // Synchronous: answered before LookupAsync returned.
        EXPECT_EQ(out->Events, QStringList{QStringLiteral("error:") + c.Error}) << c.Input.toStdString();
    }
    EXPECT_TRUE(f.Fake.Requests().isEmpty());
}

TEST(FCCLookup, CacheHitAnswersWithoutAnyRequest)
{
    TFccFixture f;
    TCallsignRecord row;
    row.Callsign = QStringLiteral("Q9ZZZ");
    row.Name = QStringLiteral("Cached Op");
    f.Cache.Rows[row.Callsign] = row;

    // The lower-case "q9zzz/p" has to become "Q9ZZZ" to find the row: letters are upper-cased and
    // the "/p" suffix is dropped.
    auto out = f.Lookup(QStringLiteral("q9zzz/p"));
    // On return only the status line is present. The record itself is delivered later through the
    // event loop, so callers cannot count on having it when LookupAsync returns, even on a hit.
    EXPECT_EQ(out->Events, QStringList{QStringLiteral("status:Loaded from local SQLite cache.")});
    ASSERT_TRUE(Support::PumpUntil([&] { return out->Finals > 0; }));
    EXPECT_EQ(out->Events.last(), QStringLiteral("success:Q9ZZZ"));
    EXPECT_TRUE(out->Record.IsFromCache);
    EXPECT_TRUE(f.Fake.Requests().isEmpty());
}

TEST(FCCLookup, UsCallFromCallookIsSavedToTheCache)
{
    TFccFixture f;
    auto out = f.LookupAndWait(QStringLiteral("w1aw"));
    // Checked after the extra 50 ms of pumping, so this rules out a second answer as well as a
    // missing one.
    ASSERT_EQ(out->Finals, 1);
    EXPECT_EQ(out->Events.first(), QStringLiteral("status:US callsign detected — querying Callook for W1AW..."));
    EXPECT_EQ(out->Events.last(), QStringLiteral("success:W1AW"));
    EXPECT_EQ(out->Record.DataSource, QStringLiteral("Callook (US)"));
    EXPECT_EQ(out->Record.Continent, QStringLiteral("NA"));
    // Saved under the upper-case callsign although "w1aw" was typed, so a later lookup in either
    // case finds the same row.
    EXPECT_EQ(f.Cache.Rows.count(QStringLiteral("W1AW")), 1u);
    const QStringList requests = f.Fake.Requests();
    // A US callsign that Callook knows needs a single request; neither HamDB nor the DXCC service
    // is asked to add to it.
    ASSERT_EQ(requests.size(), 1);
    // The blank at the end of the expected text pins the end of the path, so an added query string
    // would fail here.
    EXPECT_TRUE(requests.first().startsWith(QLatin1String("GET /callook/W1AW/json ")));
    EXPECT_TRUE(requests.first().contains(QLatin1String("User-Agent: Quillhaven-FMX/1.0")));
}

TEST(FCCLookup, UsChainFallsBackToHamDbOnlyWhenCallookIsBusy)
{
    {
        // By default Callook answers that it does not know K9NF. That is a definite miss, so the
        // chain stops after one request instead of trying HamDB.
        TFccFixture f;
        auto out = f.LookupAndWait(QStringLiteral("K9NF"));
        EXPECT_EQ(out->Events.last(),
                  QStringLiteral("error:Callsign \"K9NF\" was not found in the US amateur radio database."));
        EXPECT_EQ(PathsOf(f.Fake.RequestLines()), QStringList{QStringLiteral("/callook/K9NF/json")});
    }
    {
        // A 503 is a service that could not answer rather than a miss, so here the same chain goes
        // on to HamDB and takes the record from it.
        TFccFixture f({{QStringLiteral("/callook/W1AW/json"), {}, 503, QStringLiteral("busy")}});
        auto out = f.LookupAndWait(QStringLiteral("W1AW"));
        EXPECT_TRUE(out->Events.contains(QStringLiteral("status:Primary US endpoint busy, querying HamDB fallback...")));
        EXPECT_EQ(out->Events.last(), QStringLiteral("success:W1AW"));
        EXPECT_EQ(out->Record.DataSource, QStringLiteral("HamDB (US)"));
        EXPECT_EQ(out->Record.AddressLine2, QStringLiteral("NEWINGTON, CT 06111"));
    }
    {
        // With both services failing, the error reported is that of the last one asked: HamDB's
        // 500, not Callook's 503.
        TFccFixture f({{QStringLiteral("/callook/W1AW/json"), {}, 503, QStringLiteral("busy")},
                    {QStringLiteral("/hamdb/v1/W1AW/json/Quillhaven"), {}, 500, QString()}});
        auto out = f.LookupAndWait(QStringLiteral("W1AW"));
        EXPECT_EQ(out->Events.last(), QStringLiteral("error:HamDB HTTP Error 500: Internal Server Error"));
    }
}

TEST(FCCLookup, InternationalMergeOfDirectoryAndDxcc)
{
    // One fixture serves three lookups with different callsigns, so no lookup can be answered by a
    // row an earlier one saved.
    TFccFixture f;
    auto canada = f.LookupAndWait(QStringLiteral("VE3XYZ"));
    ASSERT_EQ(canada->Events.last(), QStringLiteral("success:VE3XYZ"));
    EXPECT_EQ(canada->Record.DataSource, QStringLiteral("HamDB (ISED Canada) + HamQTH DXCC"));
    // The directory's placeholder position is dropped and the entity's taken instead.
    EXPECT_DOUBLE_EQ(canada->Record.Latitude, 45.0);
    // Position from the DXCC entity, name and province from the directory: the merged record takes
    // each field from the source that has a usable value.
    EXPECT_DOUBLE_EQ(canada->Record.Longitude, -79.0);
    EXPECT_FALSE(canada->Record.Attn.isEmpty());
    EXPECT_EQ(canada->Record.Name, QStringLiteral("Jean Tremblay"));
    EXPECT_EQ(canada->Record.LicenseType, QStringLiteral("Ontario"));

    // No directory knows this callsign, so the whole record is built from the DXCC entity, with a
    // name that says it is only a prefix match.
    auto dxccOnly = f.LookupAndWait(QStringLiteral("Q9ZZZ"));
    ASSERT_EQ(dxccOnly->Events.last(), QStringLiteral("success:Q9ZZZ"));
    const TCallsignRecord& r = dxccOnly->Record;
    EXPECT_EQ(r.DataSource, QStringLiteral("HamQTH DXCC"));
    EXPECT_EQ(r.Name, QStringLiteral("Fictland Amateur Station (DXCC Prefix Match)"));
    // The grid square is derived from the entity's position. By the Maidenhead rule 10.25 + 180 =
    // 190.25 gives J and 5, and 50.5 + 90 = 140.5 gives O and 0, so it lies in JO50.
    EXPECT_EQ(r.GridSquare, Model::Callsign::LatLonToGridSquare(50.5, 10.25));
    EXPECT_EQ(r.LicenseType, QStringLiteral("INTERNATIONAL"));
    EXPECT_EQ(r.OperClassDescription, QStringLiteral("Fictland (EU)"));
    // Compared as text because key order and the two-space indent are lost once the JSON is parsed
    // into an object.
    EXPECT_TRUE(r.RawJson.startsWith(QLatin1String("{\n  \"callsign\": \"Q9ZZZ\",\n  \"region\": \"International\",\n")));
    const QJsonObject raw = QJsonDocument::fromJson(r.RawJson.toUtf8()).object();
    EXPECT_EQ(raw.value(QLatin1String("dxccAdif")).toString(), QStringLiteral("999"));
    // Without a directory answer the key is left out altogether, not written as null.
    EXPECT_FALSE(raw.contains(QLatin1String("operatorDirectoryPayload")));

    auto radioId = f.LookupAndWait(QStringLiteral("G4ABC"));
    ASSERT_EQ(radioId->Events.last(), QStringLiteral("success:G4ABC"));
    EXPECT_EQ(radioId->Record.DataSource, QStringLiteral("RadioID + HamQTH DXCC"));
    const QJsonObject payload = QJsonDocument::fromJson(radioId->Record.RawJson.toUtf8())
                                    .object()
                                    .value(QLatin1String("operatorDirectoryPayload"))
                                    .toObject();
    EXPECT_EQ(payload.value(QLatin1String("count")).toInt(), 1);
}

// Directory numbers keep every digit as the service wrote them, in the record and
// in the payload kept with it.
TEST(FCCLookup, DirectoryNumbersKeepEveryDigit)
{
    // The first number is above 2^53 (9007199254740992), where a double can no longer hold each
    // integer, so a detour through one would change its last digit. The second is short but turns
    // into "1e+06" when a double is printed with six significant digits.
    for (const char* id : {"12345678901234567", "1000000"}) {
        SCOPED_TRACE(id);
        // The number is put into the reply without quotes, because the loss of digits can only
        // happen to a JSON number, not to a string.
        TFccFixture f({{QStringLiteral("/radioid/api/dmr/user/"), {}, 200,
                     QStringLiteral(R"({"count": 1, "results": [{"radio_id": %1, "callsign": "G4ABC", "fname": "Alan",
                                        "surname": "Brown", "country": "United Kingdom"}]})")
                         .arg(QLatin1String(id))}});
        auto out = f.LookupAndWait(QStringLiteral("G4ABC"));
        ASSERT_EQ(out->Events.last(), QStringLiteral("success:G4ABC"));
        EXPECT_EQ(out->Record.RadioId, QLatin1String(id));
        const std::optional<Model::Json::TJsonValue> raw = Model::Json::Parse(out->Record.RawJson);
        ASSERT_TRUE(raw);
        const Model::Json::TJsonValue* payload = raw->Find(u"operatorDirectoryPayload");
        // Stops here if the key is absent; the next line would otherwise go through a null
        // pointer.
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->Find(u"results")->Items().front().Find(u"radio_id")->Text(), QLatin1String(id));
    }
}

// A lookup that reached no service says it could not be made and why; a service
// that answered without the callsign is still a miss.
TEST(FCCLookup, NoServiceReachedIsNotANotFound)
{
    TFccFixture f;
    {
        const QString dead = Support::RefusingBaseUrl();
        // The service was built on a reference to the client, so it is freed before the client is
        // replaced and made again afterwards. Swapping the client first would leave the service
        // with a dangling reference.
        f.Service.reset();
        f.Client = std::make_unique<TExternalServiceClient>(TServiceEndpoints::At(dead), f.Sessions);
        f.Service = std::make_unique<TFCCLookupService>(&f.Cache, *f.Client, &f.Gate);
    }
    // One callsign for the international chain and one for the US chain, since each chain has to
    // tell an unreachable service from a miss by itself.
    for (const char* call : {"Q9ZZZ", "W1AW"}) {
        SCOPED_TRACE(call);
        auto out = f.LookupAndWait(QLatin1String(call));
        ASSERT_FALSE(out->Events.isEmpty());
        const QString error = out->Events.last();
        EXPECT_TRUE(error.startsWith(QStringLiteral("error:Could not look up %1: ").arg(QLatin1String(call))))
            << error.toStdString();
        // The text must be longer than the prefix, so an empty reason after the colon fails; the
        // wording of the reason is left open.
        EXPECT_GT(error.size(), QStringLiteral("error:Could not look up %1: ").arg(QLatin1String(call)).size())
            << "the reason is given";
        EXPECT_FALSE(error.contains(QLatin1String("not found"))) << error.toStdString();
        // mid(6) cuts the "error:" that the fixture puts in front, leaving the text the service
        // really sent.
        EXPECT_TRUE(Model::Callsign::IsUnreachedLookupError(error.mid(6)));
    }

    TFccFixture answered;
    auto miss = answered.LookupAndWait(QStringLiteral("Z8ZZZ"));
    EXPECT_EQ(miss->Events.last(), QStringLiteral("error:Callsign \"Z8ZZZ\" was not found in international callsign "
                                                  "databases (RadioID, HamDB, HamQTH DXCC)."));
    EXPECT_FALSE(Model::Callsign::IsUnreachedLookupError(miss->Events.last().mid(6)));
}

TEST(FCCLookup, FailedNetworkOffersTheOlderCacheRow)
{
    TFccFixture f;
    TCallsignRecord row;
    row.Callsign = QStringLiteral("K9NF");
    f.Cache.Rows[row.Callsign] = row;
    // The forced lookup passes over the stored row and goes to the network, where Callook does not
    // know K9NF. The row then serves as the answer, so even a clean miss counts as a failed lookup
    // here.
    auto out = f.LookupAndWait(QStringLiteral("K9NF"), true);
    // Guards the index below, which reads the event before the last.
    ASSERT_GE(out->Events.size(), 2);
    EXPECT_EQ(out->Events.at(out->Events.size() - 2),
              QStringLiteral("status:Network lookup failed. Showing previously cached data."));
    EXPECT_EQ(out->Events.last(), QStringLiteral("success:K9NF"));
    EXPECT_EQ(out->Finals, 1);
}

TEST(FCCLookup, EveryValidatedLookupEndsOnceWhenTheCacheFailsOrIsClosed)
{
    {
        TFccFixture f;
        // A read that throws ends the lookup with the exception's own text as the error; the
        // network is not used as a way round it.
        f.Cache.FailReads = true;
        auto out = f.LookupAndWait(QStringLiteral("K9NF"));
        EXPECT_EQ(out->Finals, 1);
        EXPECT_EQ(out->Events.last(), QStringLiteral("error:database disk image is malformed"));
    }
    {
        TFccFixture f;
        // A failed save does not spoil the result: the record was already found, so the user still
        // gets it.
        f.Cache.FailWrites = true;
        auto out = f.LookupAndWait(QStringLiteral("W1AW"));
        EXPECT_EQ(out->Finals, 1);
        EXPECT_EQ(out->Events.last(), QStringLiteral("success:W1AW"));
    }
    {
        TFccFixture f;
        // With the gate suspended the lookup must not touch the store. It still has to end with an
        // error, or the caller would wait for good.
        ASSERT_TRUE(f.Gate.Suspend(std::chrono::milliseconds(100)));
        auto out = f.LookupAndWait(QStringLiteral("K9NF"));
        EXPECT_EQ(out->Finals, 1);
        EXPECT_EQ(f.Cache.Reads, 0);
        EXPECT_TRUE(out->Events.last().startsWith(QLatin1String("error:")));
        // Comes after the checks, so the whole lookup ran while the gate was suspended.
        f.Gate.Resume();
    }
}

TEST(FCCLookup, ResultsForADestroyedContextAreDropped)
{
    TFccFixture f;
    // A context of its own, so that it can be destroyed while the fixture and the service live on.
    auto context = std::make_unique<QObject>();
    int calls = 0;
    f.Service->LookupAsync(
        QStringLiteral("W1AW"), false, context.get(), [&](const TCallsignRecord&) { ++calls; },
        [&](const QString&) { ++calls; }, nullptr);
    // Destroyed before the event loop runs again, so no callback can have been delivered yet.
    context.reset();
    Support::PumpUntil([&] { return f.Fake.Requests().size() == 1; });
    // Time for the answer to come back and be dropped. Without this wait the count would be 0
    // simply because nothing had arrived.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(calls, 0);
}

TEST(FCCLookup, FreeingTheServiceWhileACallbookHoldsItsAnswerReturnsPromptly)
{
    // The fake takes this request but holds back its answer, so the lookup is still in flight when
    // the service is freed.
    TFccFixture f({{QStringLiteral("/callook/W1AW/json"), {}, 200, QString(), 0, true}});
    int calls = 0;
    f.Service->LookupAsync(
        QStringLiteral("W1AW"), false, &f.Context, [&](const TCallsignRecord&) { ++calls; },
        [&](const QString&) { ++calls; }, nullptr);
    // LookupAsync returned while the request is still unanswered.
    ASSERT_TRUE(Support::PumpUntil([&] { return f.Fake.Requests().size() == 1; }));
    EXPECT_EQ(calls, 0);
    QElapsedTimer timer;
    timer.start();
    // The destructor has to end the open request itself. The timer around it shows that it does
    // not sit out the response time-out.
    f.Service.reset();
    // Well below the 9 s response time-out the request would otherwise wait for.
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(FCCLookup, CallbookOrderFollowsAutoSyncAndFallback)
{
    TFccFixture f;
    Storage::TConfigStorage config;
    f.Service->SetConfigStorage(&config);
    Model::Config::TExternalServiceConfig qrz;
    // Loads the QRZ entry that a new store already holds and changes only the fields that matter
    // here, so the rest keeps its stored values.
    ASSERT_TRUE(config.GetService(QStringLiteral("QRZ"), qrz));
    qrz.Enabled = true;
    qrz.AutoSync = true;
    // Padded and in mixed case on purpose: the setting still has to be read as fallback, which the
    // request order below shows.
    qrz.ExtraParam2 = QStringLiteral(" FallBack ");
    qrz.Username = QStringLiteral("op");
    qrz.PasswordOrSecret = QStringLiteral("secret;&% pw");
    qrz.EndpointUrl = f.Endpoints.QrzXml;
    config.SaveService(qrz);

    // Fallback: the public services first; QRZ only after they failed.
    auto out = f.LookupAndWait(QStringLiteral("K9NF"));
    // Callook comes first and misses, then QRZ gets two requests on one path. PathsOf drops the
    // query strings, so the number and order of requests are checked, not their parameters.
    EXPECT_EQ(PathsOf(f.Fake.RequestLines()),
              (QStringList{QStringLiteral("/callook/K9NF/json"), QStringLiteral("/qrz/xml/current/"),
                           QStringLiteral("/qrz/xml/current/")}));
}

TEST(FCCLookup, TheStoreCacheKeepsWhatTheNetworkFoundForTheNextLookup)
{
    Support::TTempDataDir data;
    Support::TFakeServices fake;
    TCallbookSessions sessions;
    TExternalServiceClient client(TServiceEndpoints::At(fake.BaseUrl()), sessions);
    // The braces matter: with round brackets this line would declare a function named store
    // instead of an object.
    Storage::TCallsignCache store{QString()};
    Service::FCCLookup::TStoreCallsignCache cache(store);
    // Made without a gate, so this also covers a service whose cache access has nothing to suspend
    // it.
    TFCCLookupService service(&cache, client);
    QObject context;
    QStringList events;
    auto lookup = [&] {
        events.clear();
        service.LookupAsync(
            QStringLiteral("W1AW"), false, &context,
            [&](const TCallsignRecord& ARecord) { events << QStringLiteral("success:") + ARecord.DataSource; },
            [&](const QString& AText) { events << QStringLiteral("error:") + AText; },
            [&](const QString& AText) { events << QStringLiteral("status:") + AText; });
        // A lookup here gives one status line and one final answer, so two events mean it is done;
        // the list is cleared first so the earlier lookup's events do not count.
        return Support::PumpUntil([&] { return events.size() >= 2; });
    };
    ASSERT_TRUE(lookup());
    EXPECT_EQ(events.last(), QStringLiteral("success:Callook (US)"));
    ASSERT_TRUE(lookup());
    EXPECT_EQ(events.first(), QStringLiteral("status:Loaded from local SQLite cache."));
    // Still one request after two lookups, so the second answer came from the store that the first
    // one filled.
    EXPECT_EQ(fake.Requests().size(), 1);
}
