// Nothing reported saved is lost: a helper process killed mid-save, another
// connection holding the write lock, and a file-size limit standing in for a
// full disk. The helper runs as its own process (fork and exec), so these tests
// are left out of the thread-checker run with the other peer programs.
#include "Support.QtPrinters.h"
#include "Support.TestValues.h"
#include "Storage.ContactLog.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <cstring>
#include <random>
#include <thread>

using Model::ContactLog::TContactRecord;
using Storage::TContactLogStorage;
using Support::Sqlite3Lines;

namespace {

using Support::Q;

const QString kHelper = QStringLiteral(QH_CONTACTLOG_HELPER);

// "<id> <n>" lines of the helper's output, id -> n.
std::map<qint64, qint64> SavedLines(const QByteArray& AOut)
{
    std::map<qint64, qint64> saved;
    // A line counts only with exactly two numeric parts, so the empty piece after the last newline
    // and a "save-error 0 ..." line are skipped and the caller can pass the whole output.
    for (const QByteArray& line : AOut.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        bool okId = false, okN = false;
        if (parts.size() == 2) {
            const qint64 id = parts[0].toLongLong(&okId);
            const qint64 n = parts[1].toLongLong(&okN);
            if (okId && okN)
                saved[id] = n;
        }
    }
    return saved;
}

// Checks one way only: each reported id must have its exact row, while further rows are allowed. A
// helper can be killed after SaveContact has stored a row but before its line is printed, so an
// extra row is no error.
void ExpectRowsOf(const QString& ADb, const std::map<qint64, qint64>& ASaved)
{
    EXPECT_EQ(Sqlite3Lines(ADb, Q("PRAGMA integrity_check;")), QStringList{Q("ok")});
    const QStringList rows = Sqlite3Lines(ADb, Q("SELECT Id, Callsign, ContactEpoch, Notes FROM ContactLog;"));
    std::map<qint64, QString> byId;
    for (const QString& row : rows)
        byId[row.section(QLatin1Char('|'), 0, 0).toLongLong()] = row;
    for (const auto& [id, n] : ASaved) {
        const auto it = byId.find(id);
        ASSERT_NE(it, byId.end()) << "reported saved but missing: id " << id;
        // Must match Numbered() in the helper. 1704067200 is 2024-01-01T00:00:00Z, so n = 7
        // expects Q9N7, epoch 1704067207 and "contact number 7 " followed by 200 letters n.
        EXPECT_EQ(it->second, QStringLiteral("%1|Q9N%2|%3|contact number %2 ")
                                      .arg(id)
                                      .arg(n)
                                      .arg(1704067200 + n) +
                                  QString(200, QLatin1Char('n')));
    }
}

} // namespace

TEST(ContactLogPeerProgram, KilledAtRandomMomentsLosesNoReportedSave)
{
    Support::TTempDataDir data;
    QDir().mkpath(data.DataDir());
    const QString db = data.DatabasePath();
    // The fixed seed repeats the same delays on each run; where in a save the kill lands still
    // depends on scheduling.
    std::mt19937 rng(20240506);
    std::map<qint64, qint64> saved;
    // The rounds share one database, so each later round opens what a killed process left. The
    // helper counts n from 1 again each time, which is why the results are keyed by row id.
    for (int round = 0; round < 6; ++round) {
        QProcess helper;
        helper.start(kHelper, {Q("save-loop"), db});
        ASSERT_TRUE(helper.waitForStarted());
        // Let it get going, then kill it at a moment the test does not choose.
        ASSERT_TRUE(helper.waitForReadyRead(30000));
        // 20 to 219 ms: a draw of 1234 gives 1234 % 200 = 34, so 54 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + rng() % 200);
        // Waiting here also moves the helper's output out of the pipe; a full pipe would block its
        // printing and stop the saves.
        while (std::chrono::steady_clock::now() < deadline)
            helper.waitForReadyRead(5);
        helper.kill(); // SIGKILL
        ASSERT_TRUE(helper.waitForFinished(30000));
        const std::map<qint64, qint64> round_saved = SavedLines(helper.readAllStandardOutput());
        EXPECT_FALSE(round_saved.empty());
        saved.insert(round_saved.begin(), round_saved.end());
    }
    ExpectRowsOf(db, saved);
}

TEST(ContactLogStoreLocking, WaitsOutABriefLockAndFailsWholeOnALongOne)
{
    Support::TTempDataDir data;
    TContactLogStorage store;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(data.DatabasePath().toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would put it off until the
    // first write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

    // Released well within the 5000 ms busy time-out: the save waits and succeeds.
    std::thread releaser([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    });
    TContactRecord first;
    first.Callsign = Q("Q9WAIT");
    EXPECT_GT(store.SaveContact(first), 0);
    // The join comes before this thread uses the connection again, so the COMMIT has ended the
    // first transaction when the next BEGIN runs.
    releaser.join();

    // Held past it: SQLite's own text, the record keeps Id 0, nothing half written.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    TContactRecord second;
    second.Callsign = Q("Q9LOCK");
    try {
        store.SaveContact(second);
        ADD_FAILURE() << "a save behind a held lock reported success";
    } catch (const Storage::TDatabaseError& e) {
        EXPECT_EQ(e.Text(), Q("database is locked"));
    }
    EXPECT_EQ(second.Id, 0);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(Sqlite3Lines(data.DatabasePath(), Q("SELECT Callsign FROM ContactLog;")), QStringList{Q("Q9WAIT")});
}

TEST(ContactLogPeerProgram, FullDiskFailsTheSaveAndTheExportAndKeepsWhatWasThere)
{
    Support::TTempDataDir data;
    const QString db = data.DatabasePath();
    const QString exportPath = data.DataDir() + Q("/quillhaven_log.adi");
    QByteArray earlierExport;
    {
        // The store is closed at the end of this block, before the file's size is measured and the
        // helper opens it.
        TContactLogStorage store;
        for (int i = 0; i < 1000; ++i) {
            TContactRecord r;
            r.Callsign = QStringLiteral("Q9E%1").arg(i);
            r.Notes = QString(300, QLatin1Char('e'));
            store.SaveContact(r);
        }
        ASSERT_EQ(store.ExportAllToAdif(exportPath), 1000);
        QFile f(exportPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        earlierExport = f.readAll();
    }

    QProcess fill;
    // Leaves 256 KiB of growth above the present size, so some saves succeed before one fails. The
    // limit holds for each file the helper writes.
    fill.start(kHelper, {Q("fill"), db, QString::number(QFileInfo(db).size() + 256 * 1024)});
    ASSERT_TRUE(fill.waitForFinished(120000));
    ASSERT_EQ(fill.exitCode(), 0) << fill.readAllStandardError().toStdString();
    const QByteArray out = fill.readAllStandardOutput();
    const std::map<qint64, qint64> saved = SavedLines(out);
    EXPECT_FALSE(saved.empty());
    const qsizetype at = out.indexOf("save-error ");
    ASSERT_GE(at, 0) << out.toStdString();
    const QByteArray errorLine = out.mid(at, out.indexOf('\n', at) - at);
    // "save-error <id> <SQLite's text>": the failed record keeps Id 0.
    EXPECT_TRUE(errorLine.startsWith("save-error 0 ")) << errorLine.toStdString();
    // SQLite may word the failed write as "database or disk is full" or as "disk I/O error".
    EXPECT_TRUE(errorLine.contains("disk") || errorLine.contains("full")) << errorLine.toStdString();
    ExpectRowsOf(db, saved);
    // Q9E marks the rows saved before the limit, Q9N the helper's own.
    EXPECT_EQ(Sqlite3Lines(db, Q("SELECT COUNT(*) FROM ContactLog WHERE Callsign LIKE 'Q9E%';")),
              QStringList{Q("1000")});

    QProcess exporter;
    // The contacts already hold 300000 characters of notes, against a limit of 102400 bytes, so
    // the export runs out of room part way.
    exporter.start(kHelper, {Q("export"), db, QString::number(100 * 1024), exportPath});
    ASSERT_TRUE(exporter.waitForFinished(120000));
    const QByteArray exportOut = exporter.readAllStandardOutput();
    EXPECT_TRUE(exportOut.startsWith("export-error ")) << exportOut.toStdString();
    EXPECT_GT(exportOut.trimmed().size(), qsizetype(strlen("export-error ")));
    QFile f(exportPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlierExport);
}
