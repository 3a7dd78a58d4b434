// The recordings catalogue on a real SQLite file, checked through the sqlite3 tool:
// table and index shape, columns added to older files, save bounds and rules, the
// search, the totals, deletes that never leave the recordings folder and re-rooting
// of paths written on other machines.
#include "Storage.AudioRecording.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Model::AudioRecording;
using Storage::TAudioRecordingStorage;
using Support::Sqlite3Lines;

namespace {

// Each test makes its own store on a fresh data folder. The sqlite3 tool opens the same file on a
// connection of its own, so it shows what has really been written and can prepare or damage rows
// without the store knowing.
class RecordingsStore : public ::testing::Test
{
protected:
    QString Db() const { return FData.DatabasePath(); }
    QString Root() const { return FData.DataDir() + QStringLiteral("/Recordings"); }
    // Gives one string for each result row, with the columns parted by "|".
    QStringList Sql(const QString& ASql) const { return Sqlite3Lines(Db(), ASql); }

    // A creation time of 0 stands for "not given", and saving then fills in the present time.
    // Tests that depend on the order of the list pass their own.
    static TAudioRecordingRecord Rec(const QString& ACall, const QString& APath, double ACreated = 0)
    {
        TAudioRecordingRecord r;
        r.Callsign = ACall;
        r.FilePath = APath;
        r.SampleRateHz = 16000;
        r.Channels = 1;
        r.CreatedAtUTC = ACreated;
        return r;
    }

    // A file of ABytes bytes; its path.
    static QString MakeFile(const QString& APath, int ABytes = 100)
    {
        // Opening a file for writing does not create its folder, so the folder has to come first.
        QDir().mkpath(QFileInfo(APath).path());
        QFile f(APath);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(ABytes, 'x'));
        return APath;
    }

    // Outlives the store, which is a local of each test, so the database is closed before its
    // folder is removed.
    Support::TTempDataDir FData;
};

} // namespace

TEST_F(RecordingsStore, TheTableHasItsColumnsInOrderAndItsThreeIndexes)
{
    // Creating the store is enough to make the file, the table and the indexes; nothing has been
    // saved when the checks below run.
    TAudioRecordingStorage store;
    EXPECT_EQ(store.DatabasePath(), Db());
    // Folds all columns into one line, in table order, with "-" for a column without a default. A
    // moved, renamed or retyped column shows up as well as a missing one.
    EXPECT_EQ(Sql(QStringLiteral("SELECT group_concat(name || ' ' || type || ' ' || IFNULL(dflt_value, '-'), ',') "
                                 "FROM pragma_table_info('AudioRecordings');")),
              QStringList{QStringLiteral(
                  "Id INTEGER -,ContactLogId INTEGER 0,FilePath TEXT -,DurationMs INTEGER 0,SampleRateHz INTEGER 16000,"
                  "Channels INTEGER 1,FileSizeBytes INTEGER 0,PreBufferUsedSec INTEGER 0,HasTxAudio INTEGER 0,"
                  "TxRxSegmentsJson TEXT -,Callsign TEXT -,ContactTimeUTC REAL 0,FrequencyKHz REAL 0,Band TEXT -,"
                  "Mode TEXT -,RstSent TEXT -,RstRcvd TEXT -,PowerWatts TEXT -,OperatorName TEXT -,Location TEXT -,"
                  "Country TEXT -,GridSquare TEXT -,ActivityRef TEXT -,StationCallsign TEXT -,MyRig TEXT -,"
                  "Comments TEXT -,CreatedAtUTC REAL 0,UpdatedAtUTC REAL 0")});
    // Compares the stored text of each CREATE INDEX, so a changed column or a lost DESC is noticed
    // and not just a missing name.
    EXPECT_EQ(Sql(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_audiorec%' "
                                 "ORDER BY name;")),
              QStringList({QStringLiteral("CREATE INDEX idx_audiorec_call ON AudioRecordings(Callsign)"),
                           QStringLiteral("CREATE INDEX idx_audiorec_created ON AudioRecordings(CreatedAtUTC DESC)"),
                           QStringLiteral("CREATE INDEX idx_audiorec_qso ON AudioRecordings(ContactLogId)")}));
    // SQLite keeps WAL mode in the file itself, which is why the tool's separate connection can
    // see it.
    EXPECT_EQ(Sql(QStringLiteral("PRAGMA journal_mode;")), QStringList{QStringLiteral("wal")});
}

TEST_F(RecordingsStore, AnOlderTableGainsTheFourColumnsInOrderAndKeepsItsRows)
{
    // The store has not run yet, and the sqlite3 tool does not create missing folders.
    QDir().mkpath(FData.DataDir());
    Sql(QStringLiteral(
        "CREATE TABLE AudioRecordings (Id INTEGER PRIMARY KEY AUTOINCREMENT, FilePath TEXT NOT NULL, "
        "DurationMs INTEGER DEFAULT 0, SampleRateHz INTEGER DEFAULT 16000, Channels INTEGER DEFAULT 1, "
        "FileSizeBytes INTEGER DEFAULT 0, HasTxAudio INTEGER DEFAULT 0, Callsign TEXT, ContactTimeUTC REAL DEFAULT 0, "
        "FrequencyKHz REAL DEFAULT 0, Band TEXT, Mode TEXT, RstSent TEXT, RstRcvd TEXT, PowerWatts TEXT, "
        "OperatorName TEXT, Location TEXT, Country TEXT, GridSquare TEXT, ActivityRef TEXT, StationCallsign TEXT, "
        "MyRig TEXT, CreatedAtUTC REAL DEFAULT 0, UpdatedAtUTC REAL DEFAULT 0);"
        "INSERT INTO AudioRecordings (FilePath, DurationMs, Callsign, CreatedAtUTC) "
        "VALUES ('/old/a.wav', 5000, 'Q9OLD', 45000.5);"));
    TAudioRecordingStorage store;
    // The older table has 24 columns, numbered 0 to 23, so whatever stands from 24 on was added.
    // SQLite can only append columns: ContactLogId is second in a new table but last here, and the
    // store has to read both layouts.
    EXPECT_EQ(Sql(QStringLiteral("SELECT group_concat(name || ' ' || IFNULL(dflt_value, '-'), ',') FROM "
                                 "(SELECT * FROM pragma_table_info('AudioRecordings') WHERE cid >= 24);")),
              QStringList{QStringLiteral("Comments -,PreBufferUsedSec 0,TxRxSegmentsJson -,ContactLogId 0")});
    const auto list = store.GetRecordings(QString());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Callsign, QStringLiteral("Q9OLD"));
    EXPECT_EQ(list[0].DurationMs, 5000);
    // The old row takes the default 0 in the added number columns. Comments has no default and is
    // NULL there, which reads as an empty text.
    EXPECT_EQ(list[0].ContactLogId, 0);
    EXPECT_EQ(list[0].PreBufferUsedSec, 0);
    EXPECT_TRUE(list[0].Comments.isEmpty());
    EXPECT_DOUBLE_EQ(list[0].CreatedAtUTC, 45000.5);

    // A restored older file is migrated on resume as well.
    store.SuspendConnection();
    // The index goes first because SQLite refuses to drop a column that an index uses. The store
    // is suspended meanwhile, so the tool can change the file under it, as restoring a backup
    // would.
    Sql(QStringLiteral("DROP INDEX idx_audiorec_qso; ALTER TABLE AudioRecordings DROP COLUMN ContactLogId;"));
    store.ResumeConnection();
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM pragma_table_info('AudioRecordings') WHERE name = "
                                 "'ContactLogId';")),
              QStringList{QStringLiteral("1")});
}

TEST_F(RecordingsStore, SavingInsertsThenUpdatesWithBoundsAndNormalisedFields)
{
    TAudioRecordingStorage store;
    TAudioRecordingRecord r = Rec(QStringLiteral("  q9abc "), QStringLiteral("/nowhere/x.wav"));
    // From here on the values lie outside what a row may hold. They are stored as 8000 for the
    // rate, 1 for the channels, 45 for the 60 seconds of pre-buffer and 0 for the negative size.
    r.SampleRateHz = 0;
    r.Channels = 0;
    r.PreBufferUsedSec = 60;
    r.FileSizeBytes = -5;
    r.Band = QStringLiteral("20M");
    r.FrequencyKHz = 14074;
    r.Mode = QStringLiteral("usb");
    r.GridSquare = QStringLiteral("jo01ab");
    r.ActivityRef = QStringLiteral(" k-0001 ");
    const std::int64_t id = store.SaveRecording(r);
    EXPECT_GT(id, 0);
    // Saving writes back into the record: the new Id, the tidied text fields and the times. The Id
    // matters most, since the next save of the same record updates this row because of it.
    EXPECT_EQ(r.Id, id);
    EXPECT_EQ(r.Callsign, QStringLiteral("Q9ABC"));
    EXPECT_EQ(r.Band, QStringLiteral("20m"));
    EXPECT_EQ(r.Mode, Model::ContactLog::MapAdifMode(QStringLiteral("usb"), {})); // the logbook's mode rule
    EXPECT_EQ(r.GridSquare, QStringLiteral("JO01AB"));
    EXPECT_EQ(r.ActivityRef, QStringLiteral("K-0001"));
    EXPECT_EQ(r.SampleRateHz, 0); // the record keeps its values, the row is bounded
    EXPECT_EQ(Sql(QStringLiteral("SELECT SampleRateHz, Channels, PreBufferUsedSec, FileSizeBytes, typeof(CreatedAtUTC), "
                                 "typeof(UpdatedAtUTC), typeof(ContactTimeUTC) FROM AudioRecordings;")),
              QStringList{QStringLiteral("8000|1|45|0|real|real|real")});
    const double created = r.CreatedAtUTC;
    EXPECT_GT(created, 46000.0); // a day number of this century

    // Second save of the same record. 5 channels are cut to 2, the empty band is worked out as 40m
    // from 7074 kHz, and the size 0 is replaced by the 1234 bytes of the file that now exists.
    r.Channels = 5;
    r.Band.clear();
    r.FrequencyKHz = 7074;
    r.FileSizeBytes = 0;
    r.FilePath = MakeFile(Root() + QStringLiteral("/2024-05/a.wav"), 1234);
    // The same Id and a row count of 1 prove an update. The last column compares the creation time
    // with the first save's, as an update must not renew it.
    EXPECT_EQ(store.SaveRecording(r), id);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*), Channels, Band, FileSizeBytes, CreatedAtUTC = %1 FROM "
                                 "AudioRecordings;")
                      .arg(created, 0, 'r', 17)),
              QStringList{QStringLiteral("1|2|40m|1234|1")});
}

TEST_F(RecordingsStore, UpdatingARowThatWasDeletedFailsAndInsertsNothing)
{
    TAudioRecordingStorage store;
    TAudioRecordingRecord r = Rec(QStringLiteral("Q9DEL"), QStringLiteral("/x.wav"));
    store.SaveRecording(r);
    // The record still carries its Id after the row has gone, so the next save is taken for an
    // update.
    ASSERT_TRUE(store.DeleteRecording(r.Id, false));
    // An update that finds no row has to fail loudly. Inserting instead would bring back a
    // recording the user has deleted.
    EXPECT_THROW(store.SaveRecording(r), Storage::TDatabaseError);
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM AudioRecordings;")), QStringList{QStringLiteral("0")});
}

TEST_F(RecordingsStore, TheListIsNewestFirstAndTheFilterSearchesEightColumns)
{
    TAudioRecordingStorage store;
    // Every row has the search word in another column, with varying case and at varying places
    // inside the text. Q9E is saved last but has the oldest time, and two rows share the time
    // 45500.
    struct TRow
    {
        const char* Call;
        const char* Path;
        double Created;
        const char* Field; // which column gets "needle"
    } rows[] = {{"Q9A", "/r/2024-05/a.wav", 45400, "Comments"}, {"Q9B", "/r/2024-06/b.wav", 45500, "OperatorName"},
                {"Q9C", "/r/2024-06/c.wav", 45500, "GridSquare"},   {"Q9D", "/r/2024-07/d.wav", 45600, "ActivityRef"},
                {"Q9E", "/r/2024-07/e.wav", 45300, "Mode"}};
    for (const TRow& row : rows)
    {
        TAudioRecordingRecord r = Rec(QLatin1String(row.Call), QLatin1String(row.Path), row.Created);
        const QString f = QLatin1String(row.Field);
        if (f == QLatin1String("Comments"))
            r.Comments = QStringLiteral("a Needle here");
        else if (f == QLatin1String("OperatorName"))
            r.OperatorName = QStringLiteral("needleman");
        else if (f == QLatin1String("GridSquare"))
            r.GridSquare = QStringLiteral("needle");
        else if (f == QLatin1String("ActivityRef"))
            r.ActivityRef = QStringLiteral("xneedlex");
        else
            r.Mode = QStringLiteral("NEEDLE");
        store.SaveRecording(r);
    }
    // Returns only the callsigns, in list order, so one comparison checks both the matches and the
    // sorting.
    const auto calls = [&](const QString& AFilter) {
        QStringList out;
        for (const TAudioRecordingRecord& r : store.GetRecordings(AFilter))
            out << r.Callsign;
        return out;
    };
    // A filter of blanks counts as none. Of the two rows with equal times the one saved later,
    // Q9C, comes first, and Q9E ends the list in spite of being saved last.
    EXPECT_EQ(calls(QStringLiteral("   ")), QStringList({"Q9D", "Q9C", "Q9B", "Q9A", "Q9E"}));
    EXPECT_EQ(calls(QStringLiteral(" needle ")), QStringList({"Q9D", "Q9C", "Q9B", "Q9A", "Q9E"}));
    EXPECT_EQ(calls(QStringLiteral("2024-06")), QStringList({"Q9C", "Q9B"})); // inside the file path
    EXPECT_EQ(calls(QStringLiteral("q9_")), QStringList({"Q9D", "Q9C", "Q9B", "Q9A", "Q9E"})); // "_" is a wildcard
    EXPECT_EQ(calls(QStringLiteral("Q9B")), QStringList({"Q9B"}));
    // The filter is only text to search for, so this finds nothing. The count of 5 below shows
    // that the table is still there.
    EXPECT_EQ(calls(QStringLiteral("'; DROP TABLE AudioRecordings; --")), QStringList());
    // Both start at -1, a result the store cannot give, so a call that leaves them untouched is
    // noticed.
    std::int32_t count = -1;
    std::int64_t bytes = -1;
    store.GetStorageStats(count, bytes);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(bytes, 0);
}

TEST_F(RecordingsStore, ReadingByIdAndTotals)
{
    TAudioRecordingStorage store;
    // Filled beforehand, because a failed read must also empty the record and not leave the old
    // one in the caller's hands.
    TAudioRecordingRecord out = Rec(QStringLiteral("Q9X"), QStringLiteral("/y.wav"));
    EXPECT_FALSE(store.GetRecordingById(0, out));
    EXPECT_EQ(out, TAudioRecordingRecord{});
    EXPECT_FALSE(store.GetRecordingById(-3, out));
    TAudioRecordingRecord a = Rec(QStringLiteral("Q9A"), QStringLiteral("/a.wav"));
    // No such file exists, so the given size is kept as it is and goes into the total: 1000 + 24 =
    // 1024.
    a.FileSizeBytes = 1000;
    a.HasTxAudio = true;
    a.TxRxSegmentsJson = QStringLiteral(R"([{"s":0,"e":5,"tx":true}])");
    TAudioRecordingRecord b = Rec(QStringLiteral("Q9B"), QStringLiteral("/b.wav"));
    b.FileSizeBytes = 24;
    store.SaveRecording(a);
    store.SaveRecording(b);
    ASSERT_TRUE(store.GetRecordingById(a.Id, out));
    // Compares the whole record. This works because saving has already written the Id, the times
    // and the tidied fields back into a.
    EXPECT_EQ(out, a);
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    store.GetStorageStats(count, bytes);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytes, 1024);
    // Puts values into the row that saving would not write. Reading has to cope with them on its
    // own: 0 channels become 1, NULL becomes an empty text and 7 counts as true.
    Sql(QStringLiteral("UPDATE AudioRecordings SET Channels = 0, Callsign = NULL, HasTxAudio = 7 WHERE Id = %1;").arg(b.Id));
    ASSERT_TRUE(store.GetRecordingById(b.Id, out));
    EXPECT_EQ(out.Channels, 1);
    EXPECT_TRUE(out.Callsign.isEmpty());
    EXPECT_TRUE(out.HasTxAudio);
}

TEST_F(RecordingsStore, DeletingRemovesAFileOnlyWhenAskedAndOnlyInsideTheRecordingsFolder)
{
    TAudioRecordingStorage store;
    QTemporaryDir outside;
    const QString victim = MakeFile(outside.filePath(QStringLiteral("victim.wav")));
    const QString keep = MakeFile(Root() + QStringLiteral("/2024-05/keep.wav"));
    const QString gone = MakeFile(Root() + QStringLiteral("/2024-05/gone.wav"));
    // The link itself lies inside the recordings folder but leads to the file outside. A check
    // that only compares the start of the path would let it through.
    const QString link = Root() + QStringLiteral("/2024-05/link.wav");
    ASSERT_TRUE(QFile::link(victim, link));
    // Begins with the recordings folder, but the two steps up from 2024-05 end in the data folder,
    // one level above it.
    const QString climbing = Root() + QStringLiteral("/2024-05/../../") + QFileInfo(victim).fileName();
    TAudioRecordingRecord rKeep = Rec(QStringLiteral("Q9K"), keep);
    TAudioRecordingRecord rGone = Rec(QStringLiteral("Q9G"), gone);
    TAudioRecordingRecord rOut = Rec(QStringLiteral("Q9O"), victim);
    TAudioRecordingRecord rLink = Rec(QStringLiteral("Q9L"), link);
    TAudioRecordingRecord rClimb = Rec(QStringLiteral("Q9C"), climbing);
    for (TAudioRecordingRecord* r : {&rKeep, &rGone, &rOut, &rLink, &rClimb})
        store.SaveRecording(*r);

    // An unknown Id gives false, which tells "no such row" apart from a row deleted while its file
    // was kept.
    EXPECT_FALSE(store.DeleteRecording(999, true));
    EXPECT_TRUE(store.DeleteRecording(rKeep.Id, false));
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_TRUE(store.DeleteRecording(rGone.Id, true));
    EXPECT_FALSE(QFile::exists(gone));
    // Rows pointing outside (directly, through a link, by climbing) go; the file stays.
    EXPECT_TRUE(store.DeleteRecording(rOut.Id, true));
    EXPECT_TRUE(store.DeleteRecording(rLink.Id, true));
    EXPECT_TRUE(store.DeleteRecording(rClimb.Id, true));
    // All three outside rows have been deleted with the file flag set. A refused file does not
    // stop the row from going, so the catalogue cannot get stuck with an entry that will not
    // delete.
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM AudioRecordings;")), QStringList{QStringLiteral("0")});
}

TEST_F(RecordingsStore, ReRootingBringsEveryPathIntoTheTargetAndNeverOutOfIt)
{
    TAudioRecordingStorage store;
    // Only the stored text is worked on, so neither this folder nor the recordings need to exist.
    const QString target = QStringLiteral("/home/op/.local/share/Quillhaven/Recordings");
    // What follows the last folder called "recordings", in any case and with either kind of slash,
    // is put under the target. With no such folder, or with ".." in that rest, only the file name
    // is kept: X:/recordings/../../../home/u/.bashrc ends as .bashrc inside the target.
    struct TCase
    {
        const char* Stored;
        // Empty means that the row must keep its stored path.
        QString Expected;
    } cases[] = {
        {R"(D:\Radio\Recordings\2024-05\a.wav)", target + "/2024-05/a.wav"},
        {"/storage/app/recordings/2024-05/a.wav", target + "/2024-05/a.wav"},
        {"X:/recordings/../../../home/u/.bashrc", target + "/.bashrc"},
        {"/a/Recordings/old/recordings/2024-06/b.wav", target + "/2024-06/b.wav"}, // the last one
        {"/mnt/usb/c.wav", target + "/c.wav"},
        {R"(C:\Users\op\Desktop\d.wav)", target + "/d.wav"},
        {"/x/recordings/2024-05/..\\..\\e.wav", target + "/e.wav"},
        {"/x/recordings/2024-05/con:f.wav", ""}, // nothing safe left: the row stays
        {"/x/recordings/", ""},
        {"", ""},
    };
    std::vector<std::int64_t> ids;
    for (const TCase& c : cases)
    {
        TAudioRecordingRecord r = Rec(QStringLiteral("Q9R"), QString::fromUtf8(c.Stored));
        ids.push_back(store.SaveRecording(r));
    }
    // Already in the right place, so the row must not even be written again; its update time is
    // kept to prove that.
    TAudioRecordingRecord under = Rec(QStringLiteral("Q9U"), target + QStringLiteral("/2024-01/z.wav"));
    store.SaveRecording(under);
    const double updatedBefore = under.UpdatedAtUTC;

    // A blank root is no place to move to and has to leave the rows alone. The checks below see
    // the state after both calls.
    store.NormalizeRecordingPathsToRoot(QStringLiteral("   "));
    // The slash at the end must not turn up doubled in the new paths.
    store.NormalizeRecordingPathsToRoot(target + QStringLiteral("/"));
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        TAudioRecordingRecord r;
        ASSERT_TRUE(store.GetRecordingById(ids[i], r));
        // Falls back to the stored text for the rows that have no usable file name.
        const QString expected = cases[i].Expected.isEmpty() ? QString::fromUtf8(cases[i].Stored) : cases[i].Expected;
        EXPECT_EQ(r.FilePath, expected) << cases[i].Stored;
    }
    TAudioRecordingRecord r;
    ASSERT_TRUE(store.GetRecordingById(under.Id, r));
    EXPECT_EQ(r.FilePath, under.FilePath);
    EXPECT_DOUBLE_EQ(r.UpdatedAtUTC, updatedBefore);

    // A suspended store reconnects by itself.
    store.SuspendConnection();
    // The row already sits under the first target, whose last folder is Recordings, so
    // 2024-05/a.wav is carried over to the new root and the path does not grow with each move.
    store.NormalizeRecordingPathsToRoot(QStringLiteral("/other"));
    EXPECT_FALSE(store.IsSuspended());
    ASSERT_TRUE(store.GetRecordingById(ids[0], r));
    EXPECT_EQ(r.FilePath, QStringLiteral("/other/2024-05/a.wav"));
}
