// The memory preset store against real SQLite files, with the sqlite3 tool as an
// independent reader and as the maker of files from older versions.
#include "Support.QtPrinters.h"
#include "Storage.RigMemory.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

using namespace Storage;
using namespace Model::RigControl;
using Support::Sqlite3Lines;

namespace {

// The table as an older version created it: no notes, antenna, repeater, tone,
// power or schema-version columns.
const char* const kOldestSchema =
    "CREATE TABLE RigMemoryPresets (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, "
    "FreqAHz INTEGER NOT NULL DEFAULT 14074000, FreqBHz INTEGER DEFAULT 0, Band TEXT DEFAULT '', "
    "ModeA TEXT DEFAULT 'USB', ModeB TEXT DEFAULT 'USB', FilterPreset INTEGER DEFAULT 1, "
    "PassbandHz INTEGER DEFAULT 2400, SplitEnabled INTEGER DEFAULT 0, RitEnabled INTEGER DEFAULT 0, "
    "RitOffsetHz INTEGER DEFAULT 0, XitEnabled INTEGER DEFAULT 0, XitOffsetHz INTEGER DEFAULT 0, "
    "PreampDb INTEGER DEFAULT 0, AttenuatorDb INTEGER DEFAULT 0, AgcMode INTEGER DEFAULT 5, "
    "NoiseBlanker INTEGER DEFAULT 0, NoiseReduction INTEGER DEFAULT 0, AutoNotch INTEGER DEFAULT 0, "
    "TunerOn INTEGER DEFAULT 0, RigModel TEXT DEFAULT '', CreatedAtUTC TEXT DEFAULT '', "
    "UpdatedAtUTC TEXT DEFAULT '');";

// A later older version: shift, one tone and tone squelch, but no offset, tone
// mode, receive tone, DCS or schema version.
const char* const kRepeaterV0Columns = "ALTER TABLE RigMemoryPresets ADD COLUMN Notes TEXT DEFAULT '';"
                                       "ALTER TABLE RigMemoryPresets ADD COLUMN AntennaPort TEXT DEFAULT 'ANT 1';"
                                       "ALTER TABLE RigMemoryPresets ADD COLUMN DuplexShift TEXT DEFAULT 'SIMPLEX';"
                                       "ALTER TABLE RigMemoryPresets ADD COLUMN CtcssToneHz REAL DEFAULT 100.0;"
                                       "ALTER TABLE RigMemoryPresets ADD COLUMN ToneSqlEnabled INTEGER DEFAULT 0;"
                                       "ALTER TABLE RigMemoryPresets ADD COLUMN PowerWatts REAL DEFAULT 100;";

// The oldest table has 24 columns and these 12 bring it to 36. SQLite appends an added column at
// the end, so an upgraded file keeps this order for good and differs from a freshly created one.
// Columns must therefore be addressed by name, not by position. The first six match
// kRepeaterV0Columns, so both older files end up with the same layout.
const QStringList kAddedInOrder = {"Notes",          "AntennaPort", "DuplexShift",      "CtcssToneHz",
                                   "ToneSqlEnabled", "PowerWatts",  "RepeaterOffsetHz", "ToneMode",
                                   "RxCtcssToneHz",  "DcsCode",     "DcsPolarity",      "RepeaterSchemaVer"};

// Gives each test its own data directory. Tests write through the store and check through Db()
// with the sqlite3 tool, so both have to reach the same file; otherwise the checks would read a
// database the store never touched.
class RigMemoryStorageTest : public ::testing::Test
{
protected:
    QString Db() const { return Data.DatabasePath(); }
    std::unique_ptr<TRigMemoryStorage> Open() { return std::make_unique<TRigMemoryStorage>(QString()); }
    // Creates the directory first, because sqlite3 can create a database file but not its folder.
    // Call it before Open(), or while the store is suspended. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void MakeOlderFile(const QString& ASql)
    {
        ASSERT_TRUE(QDir().mkpath(Data.DataDir()));
        Sqlite3Lines(Db(), ASql);
    }
    // Returns the names in table order, which the position checks with mid() rely on.
    QStringList Columns() { return Sqlite3Lines(Db(), "SELECT name FROM pragma_table_info('RigMemoryPresets');"); }

    // Destroyed after the test body has ended, so a store local to a test is gone before this
    // object is.
    Support::TTempDataDir Data;
};

// Leaves Id, Name and Band unset: without an Id the first SavePreset inserts a row, and the tests
// can watch the store fill in the rest.
TRigMemoryPreset UsbPreset(std::int64_t AFreqHz)
{
    TRigMemoryPreset p;
    p.FreqAHz = AFreqHz;
    p.ModeA = QStringLiteral("USB");
    p.ModeB = QStringLiteral("USB");
    p.PassbandHz = 2400;
    p.PowerWatts = 100;
    return p;
}

TEST_F(RigMemoryStorageTest, FreshFileHasTheTableInCreateOrderAndTheFrequencyIndex)
{
    auto store = Open();
    const QStringList cols = Columns();
    ASSERT_EQ(cols.size(), 36);
    EXPECT_EQ(cols.first(), "Id");
    // In a new file RepeaterSchemaVer stands before PowerWatts; in an upgraded one it comes last.
    // Both layouts have 36 columns, so the count alone cannot tell them apart.
    EXPECT_EQ(cols.mid(29, 3), QStringList({"DcsPolarity", "RepeaterSchemaVer", "PowerWatts"}));
    EXPECT_EQ(cols.last(), "UpdatedAtUTC");
    // The name filter leaves out indexes that SQLite makes for itself.
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='RigMemoryPresets' "
                                 "AND name NOT LIKE 'sqlite_%';"),
              QStringList{"idx_rigmem_freq"});
    // Creating the table from nothing does not count as an upgrade.
    EXPECT_FALSE(store->SchemaWasUpgraded());
    EXPECT_EQ(store->GetCount(), 0);
}

TEST_F(RigMemoryStorageTest, NewPresetGetsBandNameIdAndMillisecondTimes)
{
    auto store = Open();
    // A fixed clock makes the stored times predictable. The 89 milliseconds show that the fraction
    // is padded to three digits, .089.
    store->SetClock([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC); });
    TRigMemoryPreset p = UsbPreset(14074000);
    // A name of blanks counts as missing and is built from band, mode and frequency in MHz with
    // five decimals: 14074000 Hz gives "20m USB 14.07400". The antenna port is trimmed, while the
    // notes keep their blanks and line break.
    p.Name = QStringLiteral("   ");
    p.AntennaPort = QStringLiteral("  ANT 2 ");
    p.Notes = QStringLiteral(" line one\nline two ");
    const std::int64_t id = store->SavePreset(p);
    EXPECT_GT(id, 0);
    // SavePreset changes the caller's preset: new Id, derived band and generated name are written
    // back into p.
    EXPECT_EQ(p.Id, id);
    EXPECT_EQ(p.Band, "20m");
    EXPECT_EQ(p.Name, "20m USB 14.07400");
    // The brackets make the blanks at both ends of the notes visible. The line break is turned
    // into a slash because a real one would split the row over two output lines.
    EXPECT_EQ(
        Sqlite3Lines(
            Db(), QStringLiteral("SELECT Name, Band, AntennaPort, '[' || replace(Notes, char(10), '/') || ']', "
                                 "CreatedAtUTC, UpdatedAtUTC, RepeaterSchemaVer FROM RigMemoryPresets WHERE Id = %1;")
                      .arg(id)),
        QStringList{"20m USB 14.07400|20m|ANT 2|[ line one/line two ]|2026-03-04T05:06:07.089Z|"
                    "2026-03-04T05:06:07.089Z|1"});
    TRigMemoryPreset back;
    ASSERT_TRUE(store->GetPresetById(id, back));
    EXPECT_EQ(back.CreatedAtUTC, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));
    EXPECT_EQ(back.Notes, p.Notes);
}

TEST_F(RigMemoryStorageTest, RepeaterFieldsAreNormalisedOnWrite)
{
    struct TCase
    {
        const char* What;
        std::int64_t FreqHz;
        const char* Shift;
        std::int64_t Offset;
        int ToneMode;
        bool ToneSql;
        double Tx;
        double Rx;
        int Dcs;
        const char* Polarity;
        const char* Expected; // DuplexShift|RepeaterOffsetHz|ToneMode|ToneSqlEnabled|Ctcss|RxCtcss|DcsCode|DcsPolarity
    };
    // The mode outranks the squelch flag: flag without mode becomes mode 2, but mode 3 with the
    // flag set is stored with the flag off. A zero offset on 2 m becomes 600000, while SIMPLEX and
    // SPLIT force it to 0. Tones of 0 and 300 both fall back to 100. DCS 24 is equally far from 23
    // and 25 and goes to 23, which also replaces a missing code.
    const TCase cases[] = {
        {"DUP+ on 2 m takes the band offset", 145600000, "DUP+", 0, 0, false, 88.5, 88.5, 23, "NN",
         "+|600000|0|0|88.5|88.5|23|NN"},
        {"simplex drops an offset", 146520000, "SIMPLEX", 600000, 0, false, 100, 100, 23, "NN",
         "SIMPLEX|0|0|0|100.0|100.0|23|NN"},
        {"tones outside 60..260", 146940000, "-", 600000, 1, false, 0, 300, 23, "NN", "-|600000|1|0|100.0|100.0|23|NN"},
        {"tone squelch flag without mode", 146940000, "+", 600000, 0, true, 123, 123, 23, "NN",
         "+|600000|2|1|123.0|123.0|23|NN"},
        {"nearest DCS, inverted polarity", 146940000, "+", 600000, 3, false, 100, 100, 24, "inv",
         "+|600000|3|0|100.0|100.0|23|RR"},
        {"no DCS code", 146940000, "SPLIT", 5000, 3, true, 100, 100, 0, "RN", "SPLIT|0|3|0|100.0|100.0|23|RN"},
    };
    auto store = Open();
    for (const TCase& c : cases) {
        TRigMemoryPreset p = UsbPreset(c.FreqHz);
        p.ModeA = QStringLiteral("FM");
        p.DuplexShift = QString::fromLatin1(c.Shift);
        p.RepeaterOffsetHz = c.Offset;
        p.ToneMode = TRigToneMode(c.ToneMode);
        p.ToneSqlEnabled = c.ToneSql;
        p.CtcssToneHz = c.Tx;
        p.RxCtcssToneHz = c.Rx;
        p.DcsCode = c.Dcs;
        p.DcsPolarity = QString::fromLatin1(c.Polarity);
        const std::int64_t id = store->SavePreset(p);
        // printf fixes the tones at one decimal, so that they can be compared as text with the
        // Expected strings, whose bars are the tool's column separator.
        EXPECT_EQ(Sqlite3Lines(Db(), QStringLiteral("SELECT DuplexShift, RepeaterOffsetHz, ToneMode, ToneSqlEnabled, "
                                                    "printf('%.1f', CtcssToneHz), printf('%.1f', RxCtcssToneHz), "
                                                    "DcsCode, DcsPolarity FROM RigMemoryPresets WHERE Id = %1;")
                                         .arg(id)),
                  QStringList{QString::fromLatin1(c.Expected)})
            << c.What;
    }
}

TEST_F(RigMemoryStorageTest, RowsAreNormalisedOnRead)
{
    auto store = Open();
    // Inserting with the tool goes around the clean-up in SavePreset, so these raw values reach
    // the reading code as they are.
    Sqlite3Lines(Db(), "INSERT INTO RigMemoryPresets (Name, FreqAHz, Band, FilterPreset, AgcMode, NoiseBlanker, "
                       "DuplexShift, RepeaterOffsetHz, ToneMode, ToneSqlEnabled, CtcssToneHz, RxCtcssToneHz, DcsCode, "
                       "DcsPolarity, CreatedAtUTC) VALUES ('odd', 146940000, '', 7, -1, 5, 'DUP-', -5, 9, 0, 500, 10, "
                       "25, 'x', 'not a time');");
    const QList<TRigMemoryPreset> all = store->GetPresets();
    ASSERT_EQ(all.size(), 1);
    const TRigMemoryPreset& p = all.first();
    // The empty band is worked out from 146940000 Hz. Numbers outside an enum's range end on one
    // of its members: filter 7 reads as rfpNarrow, AGC -1 as ramOff and tone mode 9 as rtmCross.
    EXPECT_EQ(p.Band, "2m");
    EXPECT_EQ(p.FilterPreset, rfpNarrow);
    EXPECT_EQ(p.AgcMode, ramOff);
    EXPECT_TRUE(p.NoiseBlanker);
    EXPECT_EQ(p.DuplexShift, "-");
    // A negative offset counts as missing, so -5 is replaced by the 600 kHz used on this band.
    EXPECT_EQ(p.RepeaterOffsetHz, 600000);
    EXPECT_EQ(p.ToneMode, rtmCross);
    // 500 and 10 lie on either side of the accepted 60 to 260, and both read as 100.
    EXPECT_DOUBLE_EQ(p.CtcssToneHz, 100.0);
    EXPECT_DOUBLE_EQ(p.RxCtcssToneHz, 100.0);
    EXPECT_EQ(p.DcsCode, 25);
    EXPECT_EQ(p.DcsPolarity, "NN");
    // A time that cannot be parsed gives an invalid QDateTime; the row itself is still returned.
    EXPECT_FALSE(p.CreatedAtUTC.isValid());
}

TEST_F(RigMemoryStorageTest, UpdateKeepsCreationTimeAndAVanishedRowIsStoredAnew)
{
    auto store = Open();
    QDateTime now(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    // The lambda holds now by reference, so changing the variable moves the store's clock.
    store->SetClock([&] { return now; });
    TRigMemoryPreset p = UsbPreset(7074000);
    p.Name = QStringLiteral("FT8 40");
    const std::int64_t id = store->SavePreset(p);

    // One minute later, the two stored times can differ: an update moves UpdatedAtUTC to 10:01 and
    // leaves CreatedAtUTC at 10:00.
    now = now.addSecs(60);
    p.Notes = QStringLiteral("edited");
    EXPECT_EQ(store->SavePreset(p), id);
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT Id, Notes, CreatedAtUTC, UpdatedAtUTC FROM RigMemoryPresets;"),
              QStringList{QStringLiteral("%1|edited|2026-01-01T10:00:00.000Z|2026-01-01T10:01:00.000Z").arg(id)});

    // The row goes away behind the caller's back (another program, a restore):
    // the save is not reported as an update of a row that is not there.
    Sqlite3Lines(Db(), "DELETE FROM RigMemoryPresets;");
    // p still carries the Id of the deleted row, so the save starts as an update that finds
    // nothing and has to end as an insert.
    p.Notes = QStringLiteral("kept");
    const std::int64_t again = store->SavePreset(p);
    // This needs ids that are not reused. With a plain integer key, SQLite would start at 1 again
    // in the emptied table and the new id would equal the old one.
    EXPECT_NE(again, id);
    EXPECT_EQ(p.Id, again);
    // The creation time comes from the preset in memory, so it survives although the row is new.
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT Id, Name, Notes, CreatedAtUTC FROM RigMemoryPresets;"),
              QStringList{QStringLiteral("%1|FT8 40|kept|2026-01-01T10:00:00.000Z").arg(again)});
}

TEST_F(RigMemoryStorageTest, OrderFilterCountAndDelete)
{
    auto store = Open();
    TRigMemoryPreset a = UsbPreset(14074000);
    a.Name = QStringLiteral("Second on 20");
    TRigMemoryPreset b = UsbPreset(7074000);
    b.Name = QStringLiteral("Forty");
    b.Notes = QStringLiteral("Club Repeater net");
    TRigMemoryPreset c = UsbPreset(14074000);
    c.Name = QStringLiteral("Third on 20");
    TRigMemoryPreset d = UsbPreset(146940000);
    d.ModeA = QStringLiteral("FM");
    d.Name = QStringLiteral("Local REPEATER");
    d.DuplexShift = QStringLiteral("-");
    d.ToneMode = rtmToneEnc;
    d.CtcssToneHz = 88.5;
    // Goes through pointers so that each preset receives its own Id; the delete checks below use
    // b.Id and d.Id.
    for (TRigMemoryPreset* p : {&a, &b, &c, &d})
        store->SavePreset(*p);

    const auto names = [](const QList<TRigMemoryPreset>& AList) {
        QStringList out;
        for (const TRigMemoryPreset& p : AList)
            out << p.Name;
        return out;
    };
    // Lowest frequency first: 7.074, twice 14.074, then 146.94 MHz. The two presets on the same
    // frequency come out in the order they were saved, which is also their order by name.
    EXPECT_EQ(names(store->GetPresets()), QStringList({"Forty", "Second on 20", "Third on 20", "Local REPEATER"}));
    // A filter of blanks is trimmed to nothing and so lists all four presets.
    EXPECT_EQ(names(store->GetPresets(QStringLiteral("   "))).size(), 4);
    // One match comes from the notes of Forty, the other from a name; case and outer blanks are
    // ignored.
    EXPECT_EQ(names(store->GetPresets(QStringLiteral("  REPEATER "))), QStringList({"Forty", "Local REPEATER"}));
    // Texts the list shows match too: frequency, band, the repeater summary.
    EXPECT_EQ(names(store->GetPresets(QStringLiteral("7.074"))), QStringList({"Forty"}));
    // Matches the band "2m" whatever the case, but not "20m", where a zero stands between.
    EXPECT_EQ(names(store->GetPresets(QStringLiteral("2M"))), QStringList({"Local REPEATER"}));
    EXPECT_EQ(names(store->GetPresets(d.GetRepeaterSummaryText(false).toUpper())), QStringList({"Local REPEATER"}));
    EXPECT_EQ(store->GetCount(), 4);

    // An id of 0 and an id without a row both return false and do not raise an error.
    EXPECT_FALSE(store->DeletePreset(0));
    EXPECT_FALSE(store->DeletePreset(d.Id + 100));
    EXPECT_TRUE(store->DeletePreset(b.Id));
    EXPECT_EQ(store->GetCount(), 3);
    // The stale name shows that a failed lookup clears the output preset and does not leave the
    // caller's old contents in place.
    TRigMemoryPreset gone;
    gone.Name = QStringLiteral("stale");
    EXPECT_FALSE(store->GetPresetById(b.Id, gone));
    EXPECT_TRUE(gone.Name.isEmpty());
    EXPECT_FALSE(store->GetPresetById(0, gone));
}

TEST_F(RigMemoryStorageTest, OldestFileGainsTheColumnsInOrderAndUpgradesOnce)
{
    MakeOlderFile(QString::fromLatin1(kOldestSchema) +
                  "INSERT INTO RigMemoryPresets (Name, FreqAHz, ModeA) VALUES ('old', 14074000, 'USB');");
    {
        // The block closes this store before the file is inspected and opened a second time.
        auto store = Open();
        EXPECT_TRUE(store->SchemaWasUpgraded());
        EXPECT_EQ(store->LastMigratedRowCount(), 1);
    }
    const QStringList cols = Columns();
    ASSERT_EQ(cols.size(), 36);
    // The 24 original columns keep their places, so the added ones start at index 24.
    EXPECT_EQ(cols.mid(24), kAddedInOrder);
    // The old row takes usable defaults in the new columns, and version 1 marks it as migrated.
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT Notes, AntennaPort, DuplexShift, RepeaterOffsetHz, ToneMode, "
                                 "printf('%.1f', RxCtcssToneHz), DcsCode, DcsPolarity, RepeaterSchemaVer "
                                 "FROM RigMemoryPresets;"),
              QStringList{"|ANT 1|SIMPLEX|0|0|100.0|23|NN|1"});
    // The version kept in the row makes the upgrade a one-time step: the second open finds nothing
    // to change.
    auto again = Open();
    EXPECT_FALSE(again->SchemaWasUpgraded());
    EXPECT_EQ(again->LastMigratedRowCount(), 0);
}

TEST_F(RigMemoryStorageTest, LegacyRepeaterRowsAreMigratedInOneGo)
{
    // In the old data a tone other than the default 100 means tone encoding, and the squelch flag
    // means mode 2; 100 without the flag means no tone. This is judged on the stored value before
    // it is corrected: 'minus' has 300, so it gets mode 1, and only then does its tone become 100.
    // Offsets follow the band, 600 kHz at 146.94 MHz and 5 MHz at 439 MHz.
    MakeOlderFile(QString::fromLatin1(kOldestSchema) + QString::fromLatin1(kRepeaterV0Columns) +
                  "INSERT INTO RigMemoryPresets (Name, FreqAHz, ModeA, DuplexShift, CtcssToneHz, ToneSqlEnabled) "
                  "VALUES ('enc', 146940000, 'fm ', '+', 88.5, 0), ('plain', 146940000, 'FM', '+', 100.0, 0), "
                  "('tsql', 14074000, 'USB', 'SIMPLEX', 0, 1), ('minus', 439000000, 'FMN', 'DUP-', 300, 0);");
    {
        auto store = Open();
        EXPECT_TRUE(store->SchemaWasUpgraded());
        EXPECT_EQ(store->LastMigratedRowCount(), 4);
    }
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT Name, DuplexShift, RepeaterOffsetHz, ToneMode, ToneSqlEnabled, "
                                 "printf('%.1f', CtcssToneHz), printf('%.1f', RxCtcssToneHz), RepeaterSchemaVer "
                                 "FROM RigMemoryPresets ORDER BY Id;"),
              QStringList({"enc|+|600000|1|0|88.5|88.5|1", "plain|+|600000|0|0|100.0|100.0|1",
                           "tsql|SIMPLEX|0|2|1|100.0|100.0|1", "minus|-|5000000|1|0|100.0|100.0|1"}));

    // A restored copy of the older file is upgraded when the store resumes.
    auto store = Open();
    // Starts at false on the migrated file, so the true after resuming must come from the restored
    // copy.
    EXPECT_FALSE(store->SchemaWasUpgraded());
    // The connection has to be released before its file is swapped, or the store could go on using
    // the old database.
    store->SuspendConnection();
    ASSERT_TRUE(QFile::remove(Db()));
    // Leftover -wal and -shm files belong to the old database and must not be paired with the new
    // one. They may not exist, so the results are not checked.
    QFile::remove(Db() + "-wal");
    QFile::remove(Db() + "-shm");
    MakeOlderFile(QString::fromLatin1(kOldestSchema) + QString::fromLatin1(kRepeaterV0Columns) +
                  "INSERT INTO RigMemoryPresets (Name, DuplexShift) VALUES ('restored', '-');");
    // Resuming runs the same upgrade as opening, and both the flag and the row count then describe
    // this latest run.
    store->ResumeConnection();
    EXPECT_TRUE(store->SchemaWasUpgraded());
    EXPECT_EQ(store->LastMigratedRowCount(), 1);
    EXPECT_EQ(store->GetPresets().first().DuplexShift, "-");
}

TEST_F(RigMemoryStorageTest, AFailingRowRollsTheWholeMigrationBack)
{
    // RepeaterSchemaVer is added up front so that it can be selected after the failure, whatever
    // becomes of the columns the failed open adds. ABORT undoes only the statement that hit the
    // trigger, so a change already made to row 'a' can be taken back only by a transaction around
    // the whole migration.
    MakeOlderFile(QString::fromLatin1(kOldestSchema) + QString::fromLatin1(kRepeaterV0Columns) +
                  "INSERT INTO RigMemoryPresets (Name, FreqAHz, ModeA, DuplexShift) VALUES "
                  "('a', 146940000, 'FM', 'DUP+'), ('b', 146940000, 'FM', 'DUP+'), ('c', 146940000, 'FM', 'DUP+');"
                  "ALTER TABLE RigMemoryPresets ADD COLUMN RepeaterSchemaVer INTEGER DEFAULT 0;"
                  "CREATE TRIGGER refuse_b BEFORE UPDATE ON RigMemoryPresets WHEN OLD.Name = 'b' "
                  "BEGIN SELECT RAISE(ABORT, 'row b refused'); END;");
    try {
        // The upgrade runs while the store is being constructed, so the error comes out of Open()
        // and no half-upgraded store is handed back.
        Open();
        FAIL() << "the open succeeded";
    } catch (const TDatabaseError& e) {
        EXPECT_NE(e.Text().indexOf("row b refused"), -1) << e.what();
    }
    // Not one row moved: all still at version 0 with their old shift text.
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT Name, DuplexShift, RepeaterSchemaVer FROM RigMemoryPresets ORDER BY Id;"),
              QStringList({"a|DUP+|0", "b|DUP+|0", "c|DUP+|0"}));

    // With the obstacle gone, the same file migrates in full, which shows that the failed attempt
    // left nothing that stops a retry.
    Sqlite3Lines(Db(), "DROP TRIGGER refuse_b;");
    auto store = Open();
    EXPECT_EQ(store->LastMigratedRowCount(), 3);
    // DISTINCT folds equal rows together, so a single line proves that all three rows agree.
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT DISTINCT DuplexShift, RepeaterSchemaVer FROM RigMemoryPresets;"),
              QStringList{"+|1"});
}

TEST_F(RigMemoryStorageTest, AWriteRefusedByTheDatabaseRaisesItsText)
{
    auto store = Open();
    // The trigger is added after the store is open, so the open succeeds and just the insert is
    // refused.
    Sqlite3Lines(Db(), "CREATE TRIGGER refuse BEFORE INSERT ON RigMemoryPresets "
                       "BEGIN SELECT RAISE(ABORT, 'database refused the row'); END;");
    TRigMemoryPreset p = UsbPreset(7074000);
    EXPECT_THROW(
        {
            try {
                store->SavePreset(p);
            } catch (const TDatabaseError& e) {
                EXPECT_NE(e.Text().indexOf("database refused the row"), -1);
                // Thrown again so that EXPECT_THROW still sees the type once the text has been
                // checked.
                throw;
            }
        },
        TDatabaseError);
    // The Id is left at 0 when the insert fails, so the preset does not claim a row that was never
    // stored and a later save would again be an insert.
    EXPECT_EQ(p.Id, 0);
    EXPECT_EQ(Sqlite3Lines(Db(), "SELECT COUNT(*) FROM RigMemoryPresets;"), QStringList{"0"});
}

} // namespace
