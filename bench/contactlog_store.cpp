// The contact log and callsign cache stores at 100,000 contacts in one file,
// each operation next to a bare SQLite loop of the same statement on a plain
// connection of the same file in the same run (as bench_savespots does).
// Counters: ours_us and bare_us per operation and their ratio; goal: every
// ratio at most 1.5. SaveContact is reported with synchronous=FULL (what the
// log runs with) and, for the cost of that choice, the bare insert with NORMAL.
#include "Model.BandActivity.h"
#include "Model.ContactLog.h"
#include "Storage.CallsignCache.h"
#include "Storage.ContactLog.h"
#include "Storage.Database.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

using Model::ContactLog::TContactRecord;

namespace {

// Builds one database file in a temporary folder, then times the store objects and a plain
// connection against that same file. TFixture owns the file and the three objects that open it,
// and main hands it by reference to each benchmark. A benchmark times the store through TimeUs or
// MedianUs and the plain side mostly through BareUs, then puts both times and their ratio into the
// counters. Since the file is shared, rows written by one benchmark are still there for the next,
// so the order of registration in main affects what later ones read.
constexpr int kContacts = 100000;

// Builds a contact from its number alone, so a lookup can rebuild the exact key of a stored row
// without reading it. Number 37 gives callsign Q7X37, 00:37 UTC on 2020-01-01 and, as 37 % 4 is 1,
// band 20m. The full number in the callsign keeps it unique, and every fourth contact is on 40m.
TContactRecord Numbered(int AN)
{
    TContactRecord r;
    r.Callsign = QStringLiteral("Q%1X%2").arg(AN % 10).arg(AN);
    r.ContactTimeUTC = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(AN) * 60);
    r.FrequencyKHz = 14074;
    r.Band = (AN % 4) ? QStringLiteral("20m") : QStringLiteral("40m");
    r.Mode = QStringLiteral("FT8");
    r.RstSent = QStringLiteral("-10");
    r.RstRcvd = QStringLiteral("-12");
    r.OperatorName = QStringLiteral("Operator %1").arg(AN);
    r.Notes = QStringLiteral("tnx fer QSO");
    return r;
}

// Members are destroyed in reverse order, so the plain connection, the cache and the log are gone
// before Dir removes the folder with the file. Keep Dir first.
struct TFixture
{
    QTemporaryDir Dir;
    QString Path;
    std::unique_ptr<Storage::TContactLogStorage> Log;
    std::unique_ptr<Storage::TCallsignCache> Cache;
    Storage::TDatabase Bare;

    TFixture()
    {
        Path = Dir.filePath(QStringLiteral("bench.db"));
        // The insert below needs the ContactLog table and nothing here creates it, so the log
        // store has to be constructed on the new file before the plain connection fills it.
        Log = std::make_unique<Storage::TContactLogStorage>(Path);
        Cache = std::make_unique<Storage::TCallsignCache>(Path);
        Bare.Open(Path);
        // One transaction around all the inserts. Without it SQLite would commit each of the
        // 100,000 rows on its own.
        Bare.Exec("BEGIN;");
        // Prepared once and reused for every row. The name :T stands in three columns, so one
        // bound value fills the contact time and both the created and updated stamps.
        Storage::TStatement ins(Bare, "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, FrequencyKHz, "
                                      "Band, Mode, RstSent, RstRcvd, OperatorName, Notes, CreatedAtUTC, UpdatedAtUTC) "
                                      "VALUES (:C, :T, :E, :F, :B, :M, :S, :R, :O, :N, :T, :T);");
        for (int i = 0; i < kContacts; ++i) {
            const TContactRecord r = Numbered(i);
            ins.Bind(":C", r.Callsign)
                .Bind(":T", Model::BandActivity::FormatIsoUtcTimestamp(r.ContactTimeUTC))
                .Bind(":E", Model::BandActivity::ToUnixSeconds(r.ContactTimeUTC))
                .Bind(":F", r.FrequencyKHz)
                .Bind(":B", r.Band)
                .Bind(":M", r.Mode)
                .Bind(":S", r.RstSent)
                .Bind(":R", r.RstRcvd)
                .Bind(":O", r.OperatorName)
                .Bind(":N", r.Notes);
            ins.Exec();
            // SQLite takes new bindings only on a statement that has been reset after its last
            // step.
            ins.Reset();
        }
        // Until this commit the rows are invisible to the other connections on the file.
        Bare.Exec("COMMIT;");
    }
};

// Mean time per call: the clock is read once before and once after the whole loop, so its own cost
// is spread over all calls. AOp gets the run's index to vary its input, and whatever it does to
// prepare that input is timed too. ARuns is the divisor and must be above 0.
double TimeUs(int ARuns, const std::function<void(int)>& AOp)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < ARuns; ++i)
        AOp(i);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / ARuns;
}

// Per-call microseconds of ARuns calls as their median, for an operation that
// hands back a large result: a fresh process's first calls pay for the allocator
// growing its heap and for pages touched the first time (the bare loop keeps no
// rows, so it never does), which is not the store's steady cost. AFirst gets the
// first call's time.
double MedianUs(int ARuns, const std::function<void(int)>& AOp, double* AFirst = nullptr)
{
    // Each call is timed on its own, since a mean over the loop would hide the slow first calls in
    // the total.
    std::vector<double> times;
    for (int i = 0; i < ARuns; ++i)
        times.push_back(TimeUs(1, [&](int) { AOp(i); }));
    // This has to come before the sort, while the front element is still the first call. It also
    // needs at least one run.
    if (AFirst)
        *AFirst = times.front();
    std::sort(times.begin(), times.end());
    // With 9 runs this is index 4, the true middle. An even count gives the upper of the two
    // middle values.
    return times[times.size() / 2];
}

void Report(benchmark::State& AState, double AOurs, double ABare)
{
    AState.counters["ours_us"] = AOurs;
    AState.counters["bare_us"] = ABare;
    // A ratio of 0 means there was no usable bare time to divide by, not that the store was
    // infinitely fast.
    AState.counters["ratio"] = ABare > 0 ? AOurs / ABare : 0;
}

// The bare statement: prepared once, bound and stepped per run, rows read as text.
double BareUs(TFixture& f, int ARuns, const char* ASql, const std::function<void(Storage::TStatement&, int)>& ABind,
              bool AMedian = false)
{
    // Prepared outside the timed lambda, so the bare time covers reset, binding and stepping but
    // not the parsing of the SQL.
    Storage::TStatement q(f.Bare, ASql);
    const auto run = [&](int i) {
        q.Reset();
        ABind(q, i);
        // Reading every column makes SQLite hand over each value, as a real reader would ask for.
        // An INSERT returns no rows, so for it the condition runs the statement once and the body
        // is skipped.
        while (q.Step())
            for (int c = 0; c < q.ColumnCount(); ++c)
                benchmark::DoNotOptimize(q.Text(c));
    };
    return AMedian ? MedianUs(ARuns, run) : TimeUs(ARuns, run);
}

void BM_SaveContact(benchmark::State& AState, TFixture& f)
{
    const char* kBareInsert =
        "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, FrequencyKHz, Band, Mode, RstSent, RstRcvd, "
        "OperatorName, Notes, CreatedAtUTC, UpdatedAtUTC) VALUES (:C, :T, :E, 14074, '20m', 'FT8', '-10', '-12', :O, "
        "'tnx', :T, :T);";
    // The callsign and epoch change with the run, while the text time stays at the start of 2030.
    // These rows are later than all of the fixture's, so they come first in the newest-first
    // queries that run afterwards.
    const auto bareBind = [](Storage::TStatement& q, int i) {
        q.Bind(":C", QStringLiteral("Q9B%1").arg(i)).Bind(":T", QStringLiteral("2030-01-01T00:00:00Z"))
            .Bind(":E", std::int64_t(1893456000 + i)).Bind(":O", QStringLiteral("Bare %1").arg(i));
    };
    for (auto _ : AState) {
        const double ours = TimeUs(200, [&](int i) {
            // Numbers from kContacts upwards continue the fixture's series, so these callsigns are
            // not in the file yet.
            TContactRecord r = Numbered(kContacts + i);
            f.Log->SaveContact(r);
        });
        f.Bare.Exec("PRAGMA synchronous=FULL;");
        const double bareFull = BareUs(f, 200, kBareInsert, bareBind);
        // The setting outlives this benchmark: later bare writes on the shared connection run with
        // NORMAL as well.
        f.Bare.Exec("PRAGMA synchronous=NORMAL;");
        const double bareNormal = BareUs(f, 200, kBareInsert, bareBind);
        Report(AState, ours, bareFull);
        AState.counters["bare_normal_us"] = bareNormal;
    }
}

void BM_FindDuplicateContact(benchmark::State& AState, TFixture& f)
{
    for (auto _ : AState) {
        const double ours = TimeUs(2000, [&](int i) {
            // Steps of 37 spread the lookups over the table: run 3 asks for contact 111, which is
            // Q1X111 on 20m. The largest product, 1999 * 37 = 73963, stays below kContacts, so no
            // contact is asked for twice and each one exists.
            const TContactRecord r = Numbered(i * 37 % kContacts);
            TContactRecord found;
            benchmark::DoNotOptimize(f.Log->FindDuplicateContact(r.Callsign, r.Band, r.Mode, r.ContactTimeUTC, 90, found));
        });
        const double bare = BareUs(f, 2000,
                                   "SELECT * FROM ContactLog WHERE Callsign = :Callsign AND UPPER(IFNULL(Band, '')) = "
                                   "UPPER(:Band) AND UPPER(IFNULL(Mode, '')) = UPPER(:Mode) AND ABS(ContactEpoch - "
                                   ":Epoch) <= :WinSec ORDER BY ABS(ContactEpoch - :Epoch) ASC, Id DESC LIMIT 1;",
                                   [](Storage::TStatement& q, int i) {
                                       // The key is rebuilt inside the timed call here as in the
                                       // store's run, so its cost weighs on both sides alike.
                                       const TContactRecord r = Numbered(i * 37 % kContacts);
                                       q.Bind(":Callsign", r.Callsign).Bind(":Band", r.Band).Bind(":Mode", r.Mode)
                                           .Bind(":Epoch", Model::BandActivity::ToUnixSeconds(r.ContactTimeUTC))
                                           .Bind(":WinSec", 90);
                                   });
        Report(AState, ours, bare);
    }
}

void GetContactsWith(benchmark::State& AState, TFixture& f, const QString& AFilter)
{
    // The filtered statement tests ten columns for the text anywhere inside them. When nothing
    // matches, the LIMIT is never reached and every row has to be tested against all ten.
    const char* sql =
        AFilter.isEmpty()
            ? "SELECT * FROM ContactLog ORDER BY ContactEpoch DESC, Id DESC LIMIT 1000;"
            : "SELECT * FROM ContactLog WHERE Callsign LIKE :P OR OperatorName LIKE :P OR Location LIKE :P OR Country "
              "LIKE :P OR Band LIKE :P OR Mode LIKE :P OR Submode LIKE :P OR GridSquare LIKE :P OR ActivityRef LIKE "
              ":P OR Notes LIKE :P ORDER BY ContactEpoch DESC, Id DESC LIMIT 1000;";
    for (auto _ : AState) {
        double first = 0;
        const double ours =
            MedianUs(9, [&](int) { benchmark::DoNotOptimize(f.Log->GetContacts(AFilter)); }, &first);
        const double bare = BareUs(
            f, 9, sql,
            [&](Storage::TStatement& q, int) {
                // The statement for an empty filter has no :P to bind. A % or _ in the filter
                // would act as a wildcard in this LIKE; the filters passed from main contain
                // neither.
                if (!AFilter.isEmpty())
                    q.Bind(":P", QLatin1Char('%') + AFilter + QLatin1Char('%'));
            },
            true);
        Report(AState, ours, bare);
        AState.counters["ours_first_us"] = first;
    }
}


void BM_ExportAllToAdif(benchmark::State& AState, TFixture& f)
{
    const QString out = f.Dir.filePath(QStringLiteral("export.adi"));
    for (auto _ : AState) {
        const double ours = TimeUs(1, [&](int) { benchmark::DoNotOptimize(f.Log->ExportAllToAdif(out)); });
        // Bare: the same rows read and written as ADIF lines by hand.
        const double bare = TimeUs(1, [&](int) {
            // Preparing the query and opening the file happen inside the timed call, because the
            // export is measured as one whole operation.
            Storage::TStatement q(f.Bare, "SELECT * FROM ContactLog ORDER BY ContactEpoch DESC, Id DESC;");
            QFile file(f.Dir.filePath(QStringLiteral("bare.adi")));
            file.open(QIODevice::WriteOnly);
            QByteArray buf;
            while (q.Step()) {
                for (int c = 0; c < q.ColumnCount(); ++c) {
                    // Converted to UTF-8 first, so that the length written in the tag counts bytes
                    // and not characters. A Mode of FT8 becomes <Mode:3>FT8 and a space.
                    const QByteArray v = q.Text(c).toUtf8();
                    buf += '<' + q.ColumnName(c).toUtf8() + ':' + QByteArray::number(v.size()) + '>' + v + ' ';
                }
                buf += "<EOR>\r\n";
            }
            // The whole text is gathered in memory and written in one go. The file closes when the
            // lambda ends, so flushing it is part of the time.
            file.write(buf);
        });
        Report(AState, ours, bare);
    }
}

void BM_CacheSaveAndGet(benchmark::State& AState, TFixture& f)
{
    for (auto _ : AState) {
        // The saves must come before the reads below, which ask for the same 500 callsigns. The
        // store uses the prefix Q9C and the bare loop Q9D, so neither side touches the other's
        // rows.
        const double save = TimeUs(500, [&](int i) {
            Model::Callsign::TCallsignRecord r;
            r.Callsign = QStringLiteral("Q9C%1").arg(i);
            r.Name = QStringLiteral("Name %1").arg(i);
            f.Cache->SaveRecord(r);
        });
        // The inner SELECT reads the old row's count before it is replaced: a new callsign starts
        // at 1, and one stored with 4 goes to 5.
        const double bareSave = BareUs(f, 500,
                                       "INSERT OR REPLACE INTO CallsignCache (Callsign, Name, CachedAt, HitCount) VALUES "
                                       "(:C, :N, '2030-01-01T00:00:00.000Z', COALESCE((SELECT HitCount + 1 FROM "
                                       "CallsignCache WHERE Callsign = :C), 1));",
                                       [](Storage::TStatement& q, int i) {
                                           q.Bind(":C", QStringLiteral("Q9D%1").arg(i)).Bind(":N", QStringLiteral("N"));
                                       });
        const double get = TimeUs(500, [&](int i) {
            Model::Callsign::TCallsignRecord r;
            benchmark::DoNotOptimize(f.Cache->GetRecord(QStringLiteral("Q9C%1").arg(i), r, 0));
        });
        const double bareGet = TimeUs(500, [&](int i) {
            // Unlike in BareUs, both statements are prepared anew in every call, and the hit count
            // is raised after the read, so a bare get is a SELECT plus a committed UPDATE.
            Storage::TStatement q(f.Bare, "SELECT * FROM CallsignCache WHERE Callsign = :C LIMIT 1");
            q.Bind(":C", QStringLiteral("Q9D%1").arg(i));
            while (q.Step())
                for (int c = 0; c < q.ColumnCount(); ++c)
                    benchmark::DoNotOptimize(q.Text(c));
            Storage::TStatement u(f.Bare, "UPDATE CallsignCache SET HitCount = HitCount + 1 WHERE Callsign = :C");
            u.Bind(":C", QStringLiteral("Q9D%1").arg(i));
            u.Exec();
        });
        AState.counters["save_us"] = save;
        AState.counters["bare_save_us"] = bareSave;
        AState.counters["save_ratio"] = save / bareSave;
        AState.counters["get_us"] = get;
        AState.counters["bare_get_us"] = bareGet;
        AState.counters["get_ratio"] = get / bareGet;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // One file of 100,000 contacts that every benchmark of this run shares.
    TFixture f;
    const auto add = [&f](const char* AName, void (*AFn)(benchmark::State&, TFixture&)) {
        // AFn is captured by value because it is a parameter that is gone once add returns. The
        // fixture is captured by reference and must outlive RunSpecifiedBenchmarks. One iteration
        // is enough, as each function repeats and times its operation itself; the counters hold
        // the results, not the framework's own time.
        benchmark::RegisterBenchmark(AName, [&f, AFn](benchmark::State& s) { AFn(s, f); })
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
    };
    // Registered first, so it runs first by default and its added rows are part of what the
    // queries below search.
    add("SaveContact", BM_SaveContact);
    add("FindDuplicateContact", BM_FindDuplicateContact);
    benchmark::RegisterBenchmark("GetContacts/empty", [&f](benchmark::State& s) { GetContactsWith(s, f, QString()); })
        ->Iterations(1);
    benchmark::RegisterBenchmark("GetContacts/common", [&f](benchmark::State& s) {
        GetContactsWith(s, f, QStringLiteral("20m"));
    })->Iterations(1);
    benchmark::RegisterBenchmark("GetContacts/nothing", [&f](benchmark::State& s) {
        GetContactsWith(s, f, QStringLiteral("zzzz-no-such"));
    })->Iterations(1);
    add("ExportAllToAdif", BM_ExportAllToAdif);
    add("CacheSaveAndGet", BM_CacheSaveAndGet);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
