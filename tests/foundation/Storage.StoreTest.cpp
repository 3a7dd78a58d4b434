// The store conventions every store stands on, checked against real SQLite files
// and the sqlite3 command-line tool as a second, independent connection.
#include "Support.QtPrinters.h"
#include "Storage.Database.h"
#include "Storage.Store.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace Storage;

namespace {

// A small store of the kind every subsystem writes: one table whose Note column
// came in a later version, and two fixed starting rows.
class TItemStore : public TStore
{
public:
    explicit TItemStore(const QString& APath = QString()) : TStore(APath) { InitStore(); }

    void AddItem(const QString& AName)
    {
        auto s = Session();
        TStatement q(s.Db(), "INSERT INTO Items (Name, Value) VALUES (:Name, :Value)");
        q.Bind(":Name", AName).Bind(":Value", QStringLiteral("v"));
        q.Exec();
    }

    // Several rows in one transaction: all of them or none.
    void AddItems(const QStringList& ANames)
    {
        auto s = Session();
        TTransaction tx(s.Db());
        for (const QString& n : ANames) {
            TStatement q(s.Db(), "INSERT INTO Items (Name) VALUES (:Name)");
            q.Bind(":Name", n);
            q.Exec();
        }
        tx.Commit();
    }

    void SetValue(const QString& AName, const QString& AValue)
    {
        auto s = Session();
        TStatement q(s.Db(), "UPDATE Items SET Value = :Value WHERE Name = :Name");
        q.Bind(":Value", AValue).Bind(":Name", AName);
        q.Exec();
    }

    QString Value(const QString& AName)
    {
        auto s = Session();
        TStatement q(s.Db(), "SELECT Value FROM Items WHERE Name = :Name");
        q.Bind(":Name", AName);
        return q.Step() ? q.Text(0) : QStringLiteral("<none>");
    }

    int Count()
    {
        auto s = Session();
        TStatement q(s.Db(), "SELECT COUNT(*) FROM Items");
        return q.Step() ? int(q.Int64(0)) : -1;
    }

protected:
    void CreateSchema(TDatabase& ADb) override
    {
        ADb.Exec("CREATE TABLE IF NOT EXISTS Items (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL UNIQUE, "
                 "Value TEXT);");
        ADb.EnsureColumn(QStringLiteral("Items"), QStringLiteral("Note"), QStringLiteral("TEXT DEFAULT ''"));
    }

    void Seed(TDatabase& ADb) override
    {
        TTransaction tx(ADb);
        ADb.Exec("INSERT OR IGNORE INTO Items (Name, Value) VALUES ('alpha', 'seed');"
                 "INSERT OR IGNORE INTO Items (Name, Value) VALUES ('beta', 'seed');");
        tx.Commit();
    }
};

void WriteFile(const QString& APath, const QByteArray& AContent)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AContent);
}

QByteArray ReadStoreFile(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Listing(const QString& ADir)
{
    return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(StorageStore, OpensTheSharedFileInWalMode)
{
    Support::TTempDataDir dd;
    TItemStore store;
    EXPECT_EQ(store.DatabasePath(), dd.DatabasePath());
    EXPECT_TRUE(QFileInfo::exists(dd.DatabasePath()));
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "PRAGMA journal_mode;"), QStringList{"wal"});
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Name, Value FROM Items ORDER BY Id;"),
              (QStringList{"alpha|seed", "beta|seed"}));

    // Every value is a parameter: text with quotes and SQL in it is stored as it stands.
    const QString odd = QStringLiteral("O'Brien'); DROP TABLE Items;--");
    store.AddItem(odd);
    EXPECT_EQ(store.Value(odd), "v");
    EXPECT_EQ(store.Count(), 3);
}

TEST(StorageStore, AddsMissingColumnsToAnOlderFile)
{
    Support::TTempDataDir dd;
    QDir().mkpath(dd.DataDir());
    ASSERT_EQ(Support::RunSqlite3(dd.DatabasePath(),
                                  "CREATE TABLE Items (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL "
                                  "UNIQUE, Value TEXT); INSERT INTO Items (Name, Value) VALUES ('old', 'kept');")
                  .ExitCode,
              0);
    {
        TItemStore store;
        EXPECT_EQ(store.Value("old"), "kept");
    }
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT name FROM pragma_table_info('Items') ORDER BY cid;"),
              (QStringList{"Id", "Name", "Value", "Note"}));
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Name, Value, Note FROM Items ORDER BY Id;"),
              (QStringList{"old|kept|", "alpha|seed|", "beta|seed|"}));
    // A second open finds the column (in any letter case) and adds nothing.
    TDatabase db;
    db.Open(dd.DatabasePath());
    EXPECT_TRUE(db.HasColumn("Items", "NOTE"));
    EXPECT_FALSE(db.EnsureColumn("Items", "note", "TEXT"));
    TItemStore again;
    EXPECT_EQ(again.Count(), 3);
}

TEST(StorageStore, MultiRowWriteRollsBackWhole)
{
    Support::TTempDataDir dd;
    TItemStore store;
    try {
        store.AddItems({"one", "two", "one"});
        FAIL() << "a duplicate name must fail";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.Text().contains("UNIQUE constraint failed")) << e.what();
    }
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM Items;"), QStringList{"2"});
    // The connection is usable afterwards and not left inside a transaction.
    store.AddItems({"one", "two"});
    EXPECT_EQ(store.Count(), 4);
}

TEST(StorageStore, SuspendAndResumeAroundARestore)
{
    Support::TTempDataDir dd;
    TItemStore store;
    store.SetValue("alpha", "edited");

    store.SuspendConnection();
    EXPECT_TRUE(store.IsSuspended());
    EXPECT_THROW(store.AddItem("x"), TDatabaseError);
    EXPECT_THROW(store.Count(), TDatabaseError) << "a suspended store never reconnects by itself";

    // Resuming on the same file keeps the edit and does not seed twice.
    store.ResumeConnection();
    EXPECT_FALSE(store.IsSuspended());
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Value("alpha"), "edited");

    // A restored older file without the table gets it back, seeded; its own rows stay.
    QTemporaryDir tmp;
    const QString older = tmp.path() + "/older.db";
    ASSERT_EQ(
        Support::RunSqlite3(older, "CREATE TABLE Unrelated (x TEXT); INSERT INTO Unrelated VALUES ('mine');").ExitCode,
        0);
    store.SuspendConnection();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dd.DatabasePath() + suffix);
    ASSERT_TRUE(QFile::copy(older, dd.DatabasePath()));
    store.ResumeConnection();
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Value("alpha"), "seed");
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT x FROM Unrelated;"), QStringList{"mine"});
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM pragma_table_info('Items');"),
              QStringList{"4"});

    // A resume that fails leaves the store suspended and raising.
    store.SuspendConnection();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dd.DatabasePath() + suffix);
    WriteFile(dd.DatabasePath(), QByteArray(4096, 'x'));
    EXPECT_THROW(store.ResumeConnection(), TDatabaseError);
    EXPECT_TRUE(store.IsSuspended());
    EXPECT_THROW(store.Count(), TDatabaseError);
    // Once a usable file is back, the next resume succeeds.
    QFile::remove(dd.DatabasePath());
    store.ResumeConnection();
    EXPECT_EQ(store.Count(), 2);
}

TEST(StorageStore, TwoStoresWritingAtTheSameMomentBothSucceed)
{
    Support::TTempDataDir dd;
    TItemStore a;
    TItemStore b;
    constexpr int rounds = 150;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    auto writer = [&](TItemStore& AStore, const QString& APrefix) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            try {
                if (i % 3 == 0)
                    AStore.AddItems({APrefix + QString::number(i), APrefix + QString::number(i) + "b"});
                else
                    AStore.AddItem(APrefix + QString::number(i));
            } catch (const TDatabaseError&) {
                ++failures;
            }
        }
    };
    std::thread ta(writer, std::ref(a), QStringLiteral("a"));
    std::thread tb(writer, std::ref(b), QStringLiteral("b"));
    go = true;
    ta.join();
    tb.join();
    EXPECT_EQ(failures.load(), 0);
    const int each = rounds + (rounds + 2) / 3;
    EXPECT_EQ(a.Count(), 2 + 2 * each);
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM Items;"),
              QStringList{QString::number(2 + 2 * each)});
}

TEST(StorageStore, WaitsOutAnotherProcessHoldingTheWriteLock)
{
    Support::TTempDataDir dd;
    TItemStore store;
    const QString marker = dd.Root() + "/locked";

    // The sqlite3 tool takes the write lock, signals through a marker file and
    // holds the lock for about a second before committing.
    QProcess cli;
    cli.start("sqlite3",
              {"-batch", dd.DatabasePath(), "BEGIN IMMEDIATE;", "INSERT INTO Items (Name) VALUES ('from-cli');",
               ".shell touch '" + marker + "'", ".shell sleep 1", "COMMIT;"});
    ASSERT_TRUE(cli.waitForStarted());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QFileInfo::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(QFileInfo::exists(marker)) << cli.readAllStandardError().toStdString();

    store.AddItem("ours"); // waits within the 5000 ms busy time-out, then succeeds
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // Ours went in after the other process committed.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Name FROM Items WHERE Id > 2 ORDER BY Id;"),
              (QStringList{"from-cli", "ours"}));
}

TEST(StorageStore, BadPathsRaiseSqliteTextAndTouchNothing)
{
    QTemporaryDir tmp;
    // The folder part runs through a regular file, so it can never be created.
    WriteFile(tmp.path() + "/blocker", "plain file");
    try {
        TItemStore store(tmp.path() + "/blocker/sub/quillhaven.db");
        FAIL() << "the store must not open";
    } catch (const TDatabaseError& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("unable to open database file (%1/blocker/sub/quillhaven.db: %1/blocker is "
                                           "not a folder)")
                                .arg(tmp.path()));
    }
    EXPECT_EQ(Listing(tmp.path()), QStringList{"blocker"});
    EXPECT_EQ(ReadStoreFile(tmp.path() + "/blocker"), "plain file");

    // A file that is not a database is left exactly as it was, with nothing beside it.
    QTemporaryDir tmp2;
    const QByteArray junk = QByteArray("This is a text file, not a database.\n").repeated(100);
    WriteFile(tmp2.path() + "/quillhaven.db", junk);
    WriteFile(tmp2.path() + "/other.txt", "keep me");
    try {
        TItemStore store(tmp2.path() + "/quillhaven.db");
        FAIL() << "the store must not open";
    } catch (const TDatabaseError& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("file is not a database (%1/quillhaven.db)").arg(tmp2.path()));
    }
    EXPECT_EQ(Listing(tmp2.path()), (QStringList{"other.txt", "quillhaven.db"}));
    EXPECT_EQ(ReadStoreFile(tmp2.path() + "/quillhaven.db"), junk);
    EXPECT_EQ(ReadStoreFile(tmp2.path() + "/other.txt"), "keep me");
}

TEST(StorageStore, StatementErrorsCarrySqliteText)
{
    Support::TTempDataDir dd;
    TDatabase db;
    db.Open(dd.Root() + "/plain.db");
    try {
        TStatement q(db, "SELECT * FROM NoSuchTable");
        FAIL();
    } catch (const TDatabaseError& e) {
        EXPECT_EQ(e.Text(), "no such table: NoSuchTable");
    }
    db.Exec("CREATE TABLE T (a TEXT);");
    TStatement q(db, "INSERT INTO T (a) VALUES (:A)");
    EXPECT_THROW(q.Bind(":B", QStringLiteral("x")), TDatabaseError);
    db.Close();
    EXPECT_THROW(db.Exec("SELECT 1;"), TDatabaseError);
}

// A statement run row after row reuses its text buffers: each row must still be
// stored with its own text, byte for byte the UTF-8 QString makes.
TEST(StorageStore, RowAfterRowEachBoundTextIsStoredAsItsUtf8)
{
    Support::TTempDataDir dd;
    TDatabase db;
    db.Open(dd.Root() + "/plain.db");
    db.Exec("CREATE TABLE T (n INTEGER, a TEXT, b TEXT);");
    const QString texts[] = {
        QStringLiteral("a much longer text than the ones after it, so its buffer is the big one"),
        QStringLiteral("short"),
        QString(),
        QString::fromUtf8("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xBB"),
        QString(QChar(0xD800)) + QStringLiteral("lone"),
        QStringLiteral("x"),
    };
    {
        TStatement q(db, "INSERT INTO T (n, a, b) VALUES (:N, :A, :B)");
        const int a = q.ParamIndex(":A");
        std::int64_t n = 0;
        for (const QString& t : texts) {
            // Rewind keeps the bindings; every parameter is bound again.
            q.Rewind();
            q.Bind(":N", n++).BindAt(a, t).Bind(":B", t + t);
            q.Exec();
        }
    }
    TStatement r(db, "SELECT a, b, hex(a), typeof(a) FROM T ORDER BY n");
    for (const QString& t : texts) {
        ASSERT_TRUE(r.Step());
        EXPECT_EQ(r.Text(2).toLatin1(), t.toUtf8().toHex().toUpper()) << t.toStdString();
        EXPECT_EQ(r.Text(3), QStringLiteral("text"));
        EXPECT_EQ(r.Text(1).toUtf8(), (t + t).toUtf8());
    }
    EXPECT_FALSE(r.Step());
}

TEST(StorageStore, AFolderThatCannotBeOpenedSaysWhichAndWhy)
{
    QTemporaryDir tmp;
    const QString ro = tmp.path() + "/readonly";
    ASSERT_TRUE(QDir().mkpath(ro));
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString dirAsDb = tmp.path() + "/folder.db";
    ASSERT_TRUE(QDir().mkpath(dirAsDb));
    const struct
    {
        QString Path;
        QString Cause;
    } cases[] = {
        {ro + "/quillhaven.db", QStringLiteral("the folder %1 is read-only").arg(ro)},
        {dirAsDb, QStringLiteral("it is not a file")},
    };
    for (const auto& c : cases) {
        if (c.Cause.contains(QLatin1String("read-only")) && ::geteuid() == 0)
            continue; // root writes into read-only folders
        try {
            TItemStore store(c.Path);
            ADD_FAILURE() << "the store must not open " << c.Path.toStdString();
        } catch (const TDatabaseError& e) {
            EXPECT_TRUE(e.Text().endsWith(QStringLiteral(" (%1: %2)").arg(c.Path, c.Cause))) << e.what();
        }
    }
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A statement's text is prepared once per connection and handed out again: the next
// user must find no binding of the last, and an idle one must not keep a read open.
TEST(StorageStatement, AReusedStatementStartsCleanAndHoldsNoLock)
{
    Support::TTempDataDir dd;
    const QString path = dd.Root() + "/plain.db";
    TConnectionSettings rollback;
    rollback.JournalMode = QStringLiteral("DELETE");
    rollback.BusyTimeoutMs = 0;
    TDatabase db;
    db.Open(path, rollback);
    db.Exec("CREATE TABLE T (a TEXT); INSERT INTO T VALUES ('x'), ('y'), ('z');");
    const char* byValue = "SELECT a FROM T WHERE a = :A OR :A IS NULL ORDER BY a";
    {
        TStatement q(db, byValue);
        q.Bind(":A", QStringLiteral("y"));
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Text(0), "y");
    }
    {
        // Left unfinished after its first row: with a rollback journal an open read
        // would hold the shared lock and the other connection's write would fail.
        TStatement q(db, byValue);
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Text(0), "x") << "the binding of the last user was cleared";
    }
    TDatabase other;
    other.Open(path, rollback);
    EXPECT_NO_THROW(other.Exec("INSERT INTO T VALUES ('w');"));
    {
        TStatement q(db, "SELECT COUNT(*) FROM T");
        ASSERT_TRUE(q.Step());
        EXPECT_EQ(q.Int64(0), 4);
    }
    // A statement made before the connection was reopened is not handed to the new one.
    auto stale = std::make_unique<TStatement>(db, "SELECT COUNT(*) FROM T");
    db.Close();
    db.Open(path, rollback);
    stale.reset();
    TStatement q(db, "SELECT COUNT(*) FROM T");
    ASSERT_TRUE(q.Step());
    EXPECT_EQ(q.Int64(0), 4);
}
