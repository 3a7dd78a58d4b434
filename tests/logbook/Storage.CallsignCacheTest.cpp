// The callsign cache on real database files, checked with the sqlite3 tool.
#include "Support.QtPrinters.h"
#include "Support.TestValues.h"
#include "Storage.CallsignCache.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>
#include <ctime>

using Model::Callsign::TCallsignRecord;
using Storage::TCallsignCache;
using Support::Sqlite3Lines;

namespace {

using Support::Q;

// A filled record whose CachedAt, HitCount, IsInternational and OperClassCode stay at their
// defaults, so whatever a test later reads in those fields came from the cache.
TCallsignRecord Rec(const char* ACall)
{
    TCallsignRecord r;
    r.Callsign = Q(ACall);
    r.Name = Q("Ann Example");
    r.OperClassDescription = Q("Extra");
    r.GridSquare = Q("FN42aa");
    r.Latitude = 42.5;
    r.Longitude = -71.25;
    r.DataSource = Q("Callook (US)");
    r.Country = Q("United States");
    r.RawJson = Q("{\"a\":1}");
    return r;
}

// Gives each test its own data directory, so row counts and hit counts start from an empty
// database.
class CallsignCacheStore : public ::testing::Test
{
protected:
    Support::TTempDataDir FData;
    // The cache's clock. The 678 ms make the equality checks on CachedAt fail if a save or a read
    // drops the milliseconds.
    QDateTime FNow = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5, 678), Qt::LocalTime);

    std::unique_ptr<TCallsignCache> Open()
    {
        // The lambda captures the fixture, not the time, so a test can assign FNow after opening
        // and the next save sees the new value.
        return std::make_unique<TCallsignCache>(FData.DatabasePath(), [this] { return FNow; });
    }
    // Goes through the sqlite3 tool, not the cache's own connection, so it shows what really
    // reached the file while the cache is still open.
    QStringList Sql(const char* ASql) const { return Sqlite3Lines(FData.DatabasePath(), QString::fromUtf8(ASql)); }
};

// Sets TZ for the life of the object (and back).
class TZone
{
public:
    // Both members read the old environment before the body overwrites it. tzset() then makes the
    // C library pick up the new zone.
    explicit TZone(const char* AZone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ"))
    {
        qputenv("TZ", AZone);
        ::tzset();
    }
    ~TZone()
    {
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    // Kept apart from FOld because qgetenv returns an empty array both for an unset TZ and for an
    // empty one, and the destructor must restore the right one of the two.
    bool FHad;
    QByteArray FOld;
};

} // namespace

TEST_F(CallsignCacheStore, FreshAndOlderFilesHaveTheDeclaredSchema)
{
    {
        // Opening the cache and letting it go is enough to create the table and the index.
        auto cache = Open();
    }
    // Each column prints as name:type:default:pk, so HitCount gives "HitCount:INTEGER:1:0".
    // Without IFNULL a column with no default would turn the whole expression NULL, and
    // group_concat would skip it.
    EXPECT_EQ(Sql("SELECT group_concat(name || ':' || type || ':' || IFNULL(dflt_value, '') || ':' || pk, ',') FROM "
                  "pragma_table_info('CallsignCache');"),
              QStringList{Q("Callsign:TEXT::1,Name:TEXT::0,OperClass:TEXT::0,LicenseType:TEXT::0,Status:TEXT::0,"
                            "Address1:TEXT::0,Address2:TEXT::0,Attn:TEXT::0,GridSquare:TEXT::0,Latitude:REAL::0,"
                            "Longitude:REAL::0,GrantDate:TEXT::0,ExpiryDate:TEXT::0,LastActionDate:TEXT::0,"
                            "FRN:TEXT::0,ULSUrl:TEXT::0,DataSource:TEXT::0,Country:TEXT::0,Continent:TEXT::0,"
                            "CQZone:TEXT::0,ITUZone:TEXT::0,DXCCCode:TEXT::0,RadioId:TEXT::0,"
                            "IsInternational:INTEGER:0:0,RawJson:TEXT::0,CachedAt:TEXT::0,HitCount:INTEGER:1:0")});
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name = 'idx_cache_cached_at';"),
              QStringList{Q("CREATE INDEX idx_cache_cached_at ON CallsignCache(CachedAt DESC)")});

    Support::TTempDataDir older;
    // The sqlite3 tool creates a database file but not its directory, and no cache has been opened
    // here yet to do so.
    QDir().mkpath(older.DataDir());
    // An older table of 19 columns, cid 0 to 18, holding one row. Opening the cache must add the
    // other eight columns from cid 19 on and keep the row.
    Sqlite3Lines(older.DatabasePath(),
                 Q("CREATE TABLE CallsignCache (Callsign TEXT PRIMARY KEY COLLATE NOCASE, Name TEXT, OperClass TEXT, "
                   "LicenseType TEXT, Status TEXT, Address1 TEXT, Address2 TEXT, Attn TEXT, GridSquare TEXT, "
                   "Latitude REAL, Longitude REAL, GrantDate TEXT, ExpiryDate TEXT, LastActionDate TEXT, FRN TEXT, "
                   "ULSUrl TEXT, RawJson TEXT, CachedAt TEXT, HitCount INTEGER DEFAULT 1);"
                   "INSERT INTO CallsignCache (Callsign, Name, HitCount) VALUES ('Q1OLD', 'Old', 4);"));
    TCallsignCache cache(older.DatabasePath(), [this] { return FNow; });
    EXPECT_EQ(Sqlite3Lines(older.DatabasePath(), Q("SELECT group_concat(name || ':' || IFNULL(dflt_value, ''), ',') "
                                                   "FROM pragma_table_info('CallsignCache') WHERE cid >= 19;")),
              QStringList{Q("DataSource:,Country:,Continent:,CQZone:,ITUZone:,DXCCCode:,RadioId:,IsInternational:0")});
    TCallsignRecord old;
    ASSERT_TRUE(cache.GetRecord(Q("q1old"), old, 0));
    EXPECT_EQ(old.Name, Q("Old"));
    // The read itself counts as a hit: 4 stored, 5 returned.
    EXPECT_EQ(old.HitCount, 5);
}

TEST_F(CallsignCacheStore, SavesCountHitsAndReplaceTheWholeRow)
{
    auto cache = Open();
    cache->SaveRecord(Rec("q9zzz"));
    // Differs from the first save in case and by a trailing space, yet must land on the same row.
    TCallsignRecord second = Rec("Q9ZZZ ");
    second.GridSquare.clear();
    cache->SaveRecord(second);
    // Two saves give HitCount 2. The cleared grid square replaces the old one and is stored as an
    // empty string; a NULL would print as "null".
    EXPECT_EQ(Sql("SELECT Callsign, HitCount, IFNULL(GridSquare, 'null'), Name, Latitude FROM CallsignCache;"),
              QStringList{Q("Q9ZZZ|2||Ann Example|42.5")});

    TCallsignRecord got;
    ASSERT_TRUE(cache->GetRecord(Q("Q9zzz"), got, 0));
    // Two saves and this read make 3, and the row in the file must agree with the returned record.
    EXPECT_EQ(got.HitCount, 3);
    EXPECT_TRUE(got.IsFromCache);
    EXPECT_EQ(got.OperClassDescription, Q("Extra"));
    EXPECT_EQ(got.OperClassCode, QString());
    EXPECT_DOUBLE_EQ(got.Longitude, -71.25);
    EXPECT_EQ(got.CachedAt, FNow);
    EXPECT_EQ(Sql("SELECT HitCount FROM CallsignCache;"), QStringList{Q("3")});

    EXPECT_TRUE(cache->HasRecord(Q(" q9ZZZ ")));
    EXPECT_FALSE(cache->HasRecord(Q("Q9ZZY")));
    EXPECT_FALSE(cache->HasRecord(Q("  ")));
    cache->SaveRecord(Rec("  "));
    // The save with a blank callsign added nothing, so only Q9ZZZ is there.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM CallsignCache;"), QStringList{Q("1")});
    EXPECT_FALSE(cache->GetRecord(QString(), got, 0));
    EXPECT_FALSE(cache->DeleteRecord(Q("Q9NONE")));
    EXPECT_FALSE(cache->DeleteRecord(QString()));
    EXPECT_TRUE(cache->DeleteRecord(Q("q9zzz")));
    EXPECT_FALSE(cache->HasRecord(Q("Q9ZZZ")));
}

TEST_F(CallsignCacheStore, ReadTimeRepairsOfOlderRows)
{
    auto cache = Open();
    Sql("INSERT INTO CallsignCache (Callsign, IsInternational, Country, DataSource, CachedAt) VALUES "
        "('VE3ABC', 0, '', '', '2030-01-02T01:00:00.000Z'),"
        "('Q1US', 0, '', 'fcc uls (callook)', ''),"
        "('K1ABC', 0, 'United States', 'HamDB (FCC)', 'garbage'),"
        "('DL1ABC', 1, 'Germany', 'HamDB (FCC)', NULL);");
    // VE3ABC is stored with flag 0 and no country but reads as international, with the country
    // left empty. K1ABC keeps its 0, and "HamDB (FCC)" reads as "HamDB (US)".
    const struct
    {
        const char* Call;
        bool International;
        const char* Country;
        const char* Source;
    } cases[] = {
        {"VE3ABC", true, "", ""},
        {"K1ABC", false, "United States", "HamDB (US)"},
        {"DL1ABC", true, "Germany", "HamDB (US)"},
    };
    for (const auto& c : cases) {
        TCallsignRecord r;
        ASSERT_TRUE(cache->GetRecord(Q(c.Call), r, 0)) << c.Call;
        EXPECT_EQ(r.IsInternational, c.International) << c.Call;
        EXPECT_EQ(r.Country, Q(c.Country)) << c.Call;
        EXPECT_EQ(r.DataSource, Q(c.Source)) << c.Call;
    }
    // An unreadable CachedAt reads as now.
    TCallsignRecord k;
    ASSERT_TRUE(cache->GetRecord(Q("K1ABC"), k, 0));
    EXPECT_EQ(k.CachedAt, FNow);
}

TEST_F(CallsignCacheStore, AgeLimitUsesTheLocalClock)
{
    auto cache = Open();
    // 25 hours before the fixed clock, which is 2030-01-01 02:04:05.678.
    const QDateTime saved = FNow.addSecs(-25 * 3600);
    const QString text = TCallsignCache::FormatCachedAt(saved);
    Sqlite3Lines(FData.DatabasePath(), Q("INSERT INTO CallsignCache (Callsign, CachedAt, HitCount) VALUES ('Q9OLD', '") +
                                           text + Q("', 7);"));
    TCallsignRecord r;
    // A row past the limit is refused and not counted as a hit, so HitCount stays 7.
    EXPECT_FALSE(cache->GetRecord(Q("Q9OLD"), r, 24));
    EXPECT_EQ(Sql("SELECT HitCount FROM CallsignCache;"), QStringList{Q("7")});
    // An age equal to the limit still passes, and a limit of 0 means no limit. These two reads
    // take HitCount from 7 to 9.
    EXPECT_TRUE(cache->GetRecord(Q("Q9OLD"), r, 25));
    EXPECT_TRUE(cache->GetRecord(Q("Q9OLD"), r, 0));
    EXPECT_EQ(r.HitCount, 9);
    EXPECT_EQ(r.CachedAt, saved);
}

TEST_F(CallsignCacheStore, CachedAtIsLocalTimeWithALiteralZ)
{
    // Far from UTC, so a reader that took the "Z" for UTC would be off by hours.
    TZone zone("Pacific/Kiritimati");
    // Built again after the zone change, because a local QDateTime gets its offset from the zone
    // in force.
    FNow = QDateTime(QDate(2030, 6, 7), QTime(8, 9, 10, 11), Qt::LocalTime);
    // Stops the test if the zone did not take effect; with a zero offset the checks below could
    // not tell local time from UTC.
    ASSERT_EQ(FNow.offsetFromUtc(), 14 * 3600);
    auto cache = Open();
    cache->SaveRecord(Rec("Q9TZ"));
    // Real UTC would be 2030-06-06T18:09:10.011Z, 14 hours earlier.
    EXPECT_EQ(Sql("SELECT CachedAt FROM CallsignCache;"), QStringList{Q("2030-06-07T08:09:10.011Z")});
    TCallsignRecord r;
    ASSERT_TRUE(cache->GetRecord(Q("Q9TZ"), r, 1));
    EXPECT_EQ(r.CachedAt, FNow);
    EXPECT_EQ(r.CachedAt.time(), QTime(8, 9, 10, 11));
    const QList<Model::Callsign::TCallsignHistoryItem> h = cache->GetHistory(QString());
    ASSERT_EQ(h.size(), 1);
    EXPECT_EQ(h[0].CachedAt, FNow);
    std::int32_t total = 0;
    QDateTime last, oldest;
    cache->GetStats(total, last, oldest);
    EXPECT_EQ(last, FNow);
}

TEST_F(CallsignCacheStore, HistoryFilterNewestTwoHundredAndClear)
{
    auto cache = Open();
    std::int32_t total = -1;
    // Valid dates and a total of -1 go in, so the checks prove that GetStats overwrites them for
    // an empty table.
    QDateTime last = FNow, oldest = FNow;
    cache->GetStats(total, last, oldest);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(last.isValid());
    EXPECT_FALSE(oldest.isValid());

    const QDateTime start = FNow;
    // Five rows more than the history returns, saved one second apart so that their order is
    // certain. Rows 7, 8 and 9 each carry one value for the filter checks.
    for (int i = 0; i < 205; ++i) {
        FNow = start.addSecs(i);
        TCallsignRecord r = Rec("");
        r.Callsign = QStringLiteral("Q9A%1").arg(i, 3, 10, QLatin1Char('0'));
        r.GridSquare = i == 7 ? Q("FN42xy") : Q("EM10");
        r.Name = i == 8 ? Q("50%_off") : Q("Ann");
        r.IsInternational = i == 9;
        cache->SaveRecord(r);
    }
    const auto history = cache->GetHistory(QString());
    ASSERT_EQ(history.size(), 200);
    EXPECT_EQ(history.first().Callsign, Q("Q9A204"));
    // Newest first, 204 down to 5 is 200 rows; the five oldest drop out.
    EXPECT_EQ(history.last().Callsign, Q("Q9A005"));
    EXPECT_EQ(history.first().HitCount, 1);
    EXPECT_EQ(history.first().OperClassDescription, Q("Extra"));

    const auto calls = [&](const char* AFilter) {
        QStringList out;
        for (const auto& it : cache->GetHistory(Q(AFilter)))
            out << it.Callsign;
        return out;
    };
    EXPECT_EQ(calls("fn42"), QStringList{Q("Q9A007")});
    // Matches "50%_off": "_" takes the 0, "%" takes "%_", then comes the "o". Taken literally, the
    // filter would find nothing.
    EXPECT_EQ(calls("5_%o"), QStringList{Q("Q9A008")}); // "_" and "%" act as wildcards
    EXPECT_EQ(calls("q9a009"), QStringList{Q("Q9A009")});
    EXPECT_TRUE(cache->GetHistory(Q("Q9A009")).first().IsInternational);

    cache->GetStats(total, last, oldest);
    // The statistics cover the whole table, not just the 200 rows of the history.
    EXPECT_EQ(total, 205);
    EXPECT_EQ(last, start.addSecs(204));
    EXPECT_EQ(oldest, start);

    // The old text must be gone after a successful clear, and clearing an already empty table
    // gives no warning either.
    QString warning = Q("stale");
    cache->ClearCache(&warning);
    EXPECT_EQ(warning, QString());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM CallsignCache;"), QStringList{Q("0")});
    cache->ClearCache(&warning);
    EXPECT_EQ(warning, QString());
}

TEST_F(CallsignCacheStore, WorkersSaveWhileTheMainThreadListsHistory)
{
    auto cache = Open();
    // Holds the workers until all three are started, so that their saves overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&cache, &go, w] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 60; ++i) {
                TCallsignRecord r = Rec("");
                // Worker and loop numbers make each callsign unique, from Q0T0 to Q2T59, so no
                // save replaces another row.
                r.Callsign = QStringLiteral("Q%1T%2").arg(w).arg(i);
                cache->SaveRecord(r);
            }
        });
    go = true;
    qsizetype seen = 0;
    for (int i = 0; i < 40; ++i) {
        const auto history = cache->GetHistory(QString());
        // Rows are only added here, and 180 stays below the history's 200, so the size may never
        // shrink. A fatal assertion would return before the joins and destroy joinable threads,
        // which ends the process.
        EXPECT_GE(history.size(), seen);
        seen = history.size();
    }
    for (std::thread& t : workers)
        t.join();
    std::int32_t total = 0;
    QDateTime last, oldest;
    cache->GetStats(total, last, oldest);
    // 3 workers with 60 saves each; a lost save would show as a lower total.
    EXPECT_EQ(total, 180);
}
