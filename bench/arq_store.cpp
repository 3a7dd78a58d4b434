// The ARQ store's two hot calls next to the same statements run through the bare
// SQLite C API on the same file (WAL, synchronous NORMAL, one prepared statement
// kept across iterations, the same values bound and the same records built):
//   1. GetRecentSessions(50) over 100,000 stored sessions;
//   2. SaveSessionRecord of a session with a 64 kB transcript.
// Each benchmark times the store and the bare loop in turn (each first every
// other time) and reports both per-call times and their ratio as counters.
// Goal: a ratio of at most 1.5.
#include "Storage.ArqData.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using Model::ArqData::TArqSessionRecord;

namespace {

// With MakeSession's 37-second steps, these rows span 99,999 * 37 = 3,699,963 seconds, about 43
// days, and no two share a SavedEpoch.
constexpr int kStoredSessions = 100000;
constexpr int kLimit = 50;
constexpr int kTranscriptBytes = 64 * 1024;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Accepts the three codes that mean success for the calls made here: OK from open, exec and
// prepare, DONE or ROW from step. Anything else ends the process, so a failed statement cannot
// turn into a fast-looking time.
void Check(int ACode, sqlite3* ADb)
{
    if (ACode != SQLITE_OK && ACode != SQLITE_DONE && ACode != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(ADb));
        std::abort();
    }
}

// A plain connection with the store's pragmas.
class TBare
{
public:
    // Creates the database file if needed but never the arq_sessions table, so the first prepare
    // aborts unless that table already exists. Both benchmarks therefore construct the store on
    // the path first.
    explicit TBare(const QString& APath)
    {
        Check(sqlite3_open_v2(APath.toUtf8().constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              FDb);
        // WAL mode stays with the database file, but synchronous belongs to each connection and
        // has to be set here too. With NORMAL in WAL mode a commit does not sync the log; a
        // stricter level would add a disk sync to every bare insert.
        Check(sqlite3_exec(FDb, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), FDb);
        // Two connections share the file, so a held lock is waited on for up to 5 s instead of
        // failing at once with SQLITE_BUSY.
        sqlite3_busy_timeout(FDb, 5000);
    }
    ~TBare()
    {
        // Statements go before the connection, because sqlite3_close refuses to close while any is
        // left. Finalizing a null statement does nothing, so a statement that was never prepared
        // needs no test.
        sqlite3_finalize(FSelect);
        sqlite3_finalize(FInsert);
        sqlite3_close(FDb);
    }
    sqlite3* Db() const { return FDb; }

    QList<TArqSessionRecord> Recent(int ALimit)
    {
        // Compiled on the first call and kept until destruction, so only the first timed read pays
        // for the prepare.
        if (!FSelect)
            Check(sqlite3_prepare_v2(FDb,
                                     "SELECT Id, SavedEpoch, RemoteCallsign, RemoteGrid, FrequencyKHz, Band, EngineName, "
                                     "BandwidthHz, LastSnrDb, BytesTransferred, Transcript FROM arq_sessions ORDER BY "
                                     "SavedEpoch DESC, Id DESC LIMIT ?;",
                                     -1, &FSelect, nullptr),
                  FDb);
        // The previous call left the statement stepped, and SQLite rejects a new binding until it
        // is reset.
        sqlite3_reset(FSelect);
        sqlite3_bind_int64(FSelect, 1, ALimit);
        QList<TArqSessionRecord> out;
        while (sqlite3_step(FSelect) == SQLITE_ROW) {
            TArqSessionRecord r;
            r.Id = sqlite3_column_int64(FSelect, 0);
            // Rebuilt from the whole-second epoch, so milliseconds in the saved time do not come
            // back. Column numbers count from 0 in SELECT order, while bind indexes count from 1.
            r.SavedAtUTC = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(FSelect, 1), Qt::UTC);
            r.RemoteCallsign = Text(2);
            r.RemoteGrid = Text(3);
            r.FrequencyKHz = sqlite3_column_double(FSelect, 4);
            r.Band = Text(5);
            r.EngineName = Text(6);
            r.BandwidthHz = sqlite3_column_int(FSelect, 7);
            r.LastSnrDb = float(sqlite3_column_double(FSelect, 8));
            r.BytesTransferred = sqlite3_column_int64(FSelect, 9);
            r.Transcript = Text(10);
            out.push_back(std::move(r));
        }
        return out;
    }

    std::int64_t Insert(const TArqSessionRecord& ARec)
    {
        if (!FInsert)
            Check(sqlite3_prepare_v2(FDb,
                                     "INSERT INTO arq_sessions (SavedAtUTC, SavedEpoch, RemoteCallsign, RemoteGrid, "
                                     "FrequencyKHz, Band, EngineName, BandwidthHz, LastSnrDb, BytesTransferred, "
                                     "Transcript) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                                     -1, &FInsert, nullptr),
                  FDb);
        sqlite3_reset(FInsert);
        const QDateTime at = ARec.SavedAtUTC;
        // The time is stored twice: as ISO text with milliseconds, and as epoch seconds, which
        // Recent sorts by and reads back.
        BindText(1, at.toString(Qt::ISODateWithMs));
        sqlite3_bind_int64(FInsert, 2, at.toSecsSinceEpoch());
        BindText(3, ARec.RemoteCallsign.trimmed());
        BindText(4, ARec.RemoteGrid.trimmed());
        sqlite3_bind_double(FInsert, 5, ARec.FrequencyKHz);
        BindText(6, ARec.Band.trimmed());
        BindText(7, ARec.EngineName.trimmed());
        sqlite3_bind_int64(FInsert, 8, ARec.BandwidthHz);
        sqlite3_bind_double(FInsert, 9, double(ARec.LastSnrDb));
        sqlite3_bind_int64(FInsert, 10, ARec.BytesTransferred);
        BindText(11, ARec.Transcript);
        // Outside an explicit transaction this step also commits, so a timed insert includes its
        // commit.
        Check(sqlite3_step(FInsert), FDb);
        return sqlite3_last_insert_rowid(FDb);
    }

private:
    QString Text(int AColumn) const
    {
        // The pointer lasts only until the next step or reset, so the text is copied into a
        // QString. Asking for the text before the byte count makes the count refer to the UTF-8
        // form. SQL NULL becomes a null QString.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FSelect, AColumn));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(FSelect, AColumn)) : QString();
    }
    void BindText(int AIndex, const QString& AText)
    {
        const QByteArray b = AText.toUtf8();
        // The byte array dies when this method returns, before the statement is stepped, so SQLite
        // must take its own copy.
        sqlite3_bind_text(FInsert, AIndex, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }

    sqlite3* FDb = nullptr;
    sqlite3_stmt* FSelect = nullptr;
    sqlite3_stmt* FInsert = nullptr;
};

// Index 1001, for example, gives callsign Q9Z1, a time 37,037 seconds after the start (10:17:17)
// and 10,010 bytes. Callsigns repeat every 1000 rows. The times 37 product is computed in int and
// would overflow first, above index 58,040,098.
TArqSessionRecord MakeSession(int AIndex, const QString& ATranscript)
{
    TArqSessionRecord r;
    r.SavedAtUTC = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(AIndex * 37);
    r.RemoteCallsign = QStringLiteral("Q9Z%1").arg(AIndex % 1000);
    r.RemoteGrid = QStringLiteral("FN31");
    r.FrequencyKHz = 14109.0;
    r.Band = QStringLiteral("20m");
    r.EngineName = QStringLiteral("OFDM");
    r.BandwidthHz = 2300;
    r.LastSnrDb = 6.5f;
    r.BytesTransferred = AIndex * 10;
    r.Transcript = ATranscript;
    return r;
}

void BM_GetRecentSessions50(benchmark::State& AState)
{
    // Declared before both connections so that it is destroyed after them, and the directory is
    // removed only once they have closed.
    QTemporaryDir dir;
    const QString path = dir.path() + "/quillhaven.db";
    Storage::TArqDataStorage store(path);
    TBare bare(path);
    {
        // Filled through the bare connection in one transaction: the setup is not measured.
        Check(sqlite3_exec(bare.Db(), "BEGIN", nullptr, nullptr, nullptr), bare.Db());
        const QString transcript = QStringLiteral("Q9ZZZ DE Q9XYZ hello, a short chat of one over\r\n").repeated(8);
        for (int i = 0; i < kStoredSessions; ++i)
            bare.Insert(MakeSession(i, transcript));
        // Must precede the timed loop: until the commit, other connections cannot see these rows.
        Check(sqlite3_exec(bare.Db(), "COMMIT", nullptr, nullptr, nullptr), bare.Db());
    }
    double storeSeconds = 0, bareSeconds = 0;
    bool bareFirst = true;
    const auto runBare = [&] {
        // Pausing keeps the bare call out of the library's own reported time; the bare side is
        // timed by its own clock reads instead.
        AState.PauseTiming();
        const auto b0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bare.Recent(kLimit));
        bareSeconds += Seconds(std::chrono::steady_clock::now() - b0);
        AState.ResumeTiming();
    };
    for (auto _ : AState) {
        // Alternately first, so neither side always finds the pages warm.
        if (bareFirst)
            runBare();
        const auto s0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.GetRecentSessions(kLimit));
        storeSeconds += Seconds(std::chrono::steady_clock::now() - s0);
        if (!bareFirst)
            runBare();
        bareFirst = !bareFirst;
    }
    // Each iteration runs both sides once, so one count divides both sums. Three iterations
    // totalling 0.0006 s give 200 us per call.
    const double n = double(AState.iterations());
    AState.counters["store_us"] = storeSeconds / n * 1e6;
    AState.counters["bare_us"] = bareSeconds / n * 1e6;
    AState.counters["ratio"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
}

void BM_SaveSessionRecord64k(benchmark::State& AState)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/quillhaven.db";
    Storage::TArqDataStorage store(path);
    TBare bare(path);
    QString transcript;
    // Measured in UTF-8 bytes, since the symbol takes four bytes but two QChars. Each line is 36
    // bytes, so the loop stops after 1821 lines at 65,556 bytes, just over the target.
    while (transcript.toUtf8().size() < kTranscriptBytes)
        transcript += QStringLiteral("Q9ZZZ: 100% copy, \"fine\" here \U0001F4E1\r\n");
    int i = 0;
    double storeSeconds = 0, bareSeconds = 0;
    bool bareFirst = true;
    for (auto _ : AState) {
        // Both sides save this same record. Building it falls inside the library's timing but
        // outside the clock reads behind the counters.
        const TArqSessionRecord r = MakeSession(++i, transcript);
        const auto runBare = [&] {
            AState.PauseTiming();
            const auto b0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(bare.Insert(r));
            bareSeconds += Seconds(std::chrono::steady_clock::now() - b0);
            AState.ResumeTiming();
        };
        if (bareFirst)
            runBare();
        const auto s0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.SaveSessionRecord(r));
        storeSeconds += Seconds(std::chrono::steady_clock::now() - s0);
        if (!bareFirst)
            runBare();
        bareFirst = !bareFirst;
    }
    const double n = double(AState.iterations());
    AState.counters["store_us"] = storeSeconds / n * 1e6;
    AState.counters["bare_us"] = bareSeconds / n * 1e6;
    AState.counters["ratio"] = bareSeconds > 0 ? storeSeconds / bareSeconds : 0;
}

} // namespace

// The unit applies to the library's own time column; the counters are already scaled to
// microseconds.
BENCHMARK(BM_GetRecentSessions50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveSessionRecord64k)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
