// The contact log store on real database files, checked with the sqlite3 tool.
#include "Support.QtPrinters.h"
#include "Support.TestValues.h"
#include "Model.BandActivity.h"
#include "Storage.ContactLog.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using Model::ContactLog::TContactRecord;
using Storage::TContactLogStorage;
using Support::Sqlite3Lines;

namespace {

using Support::Utc;

using Support::Q;

// Id stays 0, so the first SaveContact inserts a new row. The frequency is 14074 whatever the
// band, so a test that passes "40m" gets a record whose two fields disagree; only the band text
// matters to these tests.
TContactRecord Contact(const char* ACall, const QDateTime& ATime, const char* ABand = "20m", const char* AMode = "FT8")
{
    TContactRecord r;
    r.Callsign = Q(ACall);
    r.ContactTimeUTC = ATime;
    r.FrequencyKHz = 14074;
    r.Band = Q(ABand);
    r.Mode = Q(AMode);
    r.RstSent = Q("-10");
    r.RstRcvd = Q("-12");
    return r;
}

// Gives each test its own data folder and a clock it can set. The store's clock lambda captures
// the fixture and reads FNow at the time of the call, so changing FNow moves the time of a store
// that is already open.
class ContactLogStore : public ::testing::Test
{
protected:
    Support::TTempDataDir FData;
    QDateTime FNow = Utc(2030, 1, 2, 3, 4, 5);

    // An empty path means the fixture's own database, the one Sql() looks at; a store opened on
    // another path is not seen by Sql().
    std::unique_ptr<TContactLogStorage> Open(const QString& APath = QString())
    {
        return std::make_unique<TContactLogStorage>(APath.isEmpty() ? FData.DatabasePath() : APath,
                                                    [this] { return FNow; });
    }
    // Works on the file from outside the store, so a test can see what was really stored and can
    // also plant rows that SaveContact would not write in that form.
    QStringList Sql(const char* ASql) const { return Sqlite3Lines(FData.DatabasePath(), QString::fromUtf8(ASql)); }
};

} // namespace

TEST_F(ContactLogStore, FreshFileHasTheTableAndIndexesAsDeclared)
{
    auto store = Open();
    // Each column reads name:type:notnull:default:pk. "FrequencyKHz:REAL:0:0:0" is a nullable
    // column with default 0 outside the key; a column without a default leaves that piece empty,
    // as in "Band:TEXT:0::0".
    EXPECT_EQ(Sql("SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || IFNULL(dflt_value, '') || "
                  "':' || pk, ',') FROM pragma_table_info('ContactLog');"),
              QStringList{Q("Id:INTEGER:0::1,Callsign:TEXT:1::0,ContactTimeUTC:TEXT:1::0,ContactEpoch:INTEGER:1::0,"
                            "FrequencyKHz:REAL:0:0:0,Band:TEXT:0::0,Mode:TEXT:0::0,Submode:TEXT:0::0,"
                            "RstSent:TEXT:0::0,RstRcvd:TEXT:0::0,PowerWatts:TEXT:0::0,OperatorName:TEXT:0::0,"
                            "Location:TEXT:0::0,Country:TEXT:0::0,GridSquare:TEXT:0::0,ActivityRef:TEXT:0::0,"
                            "SpotSource:TEXT:0::0,Notes:TEXT:0::0,StationCallsign:TEXT:0::0,"
                            "OperatorCallsign:TEXT:0::0,MyGridSquare:TEXT:0::0,MyLocationName:TEXT:0::0,"
                            "MySig:TEXT:0::0,MySigInfo:TEXT:0::0,MyRig:TEXT:0::0,CreatedAtUTC:TEXT:0::0,"
                            "UpdatedAtUTC:TEXT:0::0")});
    EXPECT_EQ(Sql("SELECT name || '=' || sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'ContactLog' "
                  "ORDER BY name;"),
              (QStringList{Q("idx_cl_callsign=CREATE INDEX idx_cl_callsign ON ContactLog(Callsign)"),
                           Q("idx_cl_epoch=CREATE INDEX idx_cl_epoch ON ContactLog(ContactEpoch DESC)")}));
}

TEST_F(ContactLogStore, OlderFileGetsTheMissingColumnsInOrderAndKeepsItsRows)
{
    // SQLite creates a missing database file but not a missing folder, and here the tool writes
    // before any store is opened.
    QDir().mkpath(FData.DataDir());
    // This table has 19 columns, cid 0 to 18, and lacks Submode and the seven station columns from
    // StationCallsign to MyRig.
    Sql("CREATE TABLE ContactLog (Id INTEGER PRIMARY KEY AUTOINCREMENT, Callsign TEXT NOT NULL, ContactTimeUTC TEXT "
        "NOT NULL, ContactEpoch INTEGER NOT NULL, FrequencyKHz REAL DEFAULT 0, Band TEXT, Mode TEXT, RstSent TEXT, "
        "RstRcvd TEXT, PowerWatts TEXT, OperatorName TEXT, Location TEXT, Country TEXT, GridSquare TEXT, ActivityRef "
        "TEXT, SpotSource TEXT, Notes TEXT, CreatedAtUTC TEXT, UpdatedAtUTC TEXT);"
        "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, Band, Mode) VALUES ('Q9OLD', "
        "'2020-01-01T00:00:00Z', 1577836800, '40m', 'CW');");
    auto store = Open();
    // Added columns go to the end of the table, so from cid 19 on they are exactly the new ones.
    // Submode therefore stands after UpdatedAtUTC here but after Mode in a fresh file, and a
    // column's position cannot be relied on.
    EXPECT_EQ(Sql("SELECT group_concat(name, ',') FROM pragma_table_info('ContactLog') WHERE cid >= 19;"),
              QStringList{Q("Submode,StationCallsign,OperatorCallsign,MyGridSquare,MyLocationName,MySig,MySigInfo,"
                            "MyRig")});
    const QList<TContactRecord> rows = store->GetContacts(QString());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Callsign, Q("Q9OLD"));
    EXPECT_EQ(rows[0].ContactTimeUTC, Utc(2020, 1, 1));
    EXPECT_EQ(rows[0].MyRig, QString());
}

TEST_F(ContactLogStore, SaveInsertsUpdatesAndNeverReportsALostSave)
{
    auto store = Open();
    // An invalid contact time makes the save take the clock's time, and the callsign is trimmed
    // and put in upper case in the caller's record as well as in the row.
    TContactRecord r = Contact("  q9zzz ", QDateTime());
    r.Notes = Q("  first  ");
    r.MySig = Q("pota");
    const std::int64_t id = store->SaveContact(r);
    EXPECT_GT(id, 0);
    EXPECT_EQ(r.Id, id);
    EXPECT_EQ(r.Callsign, Q("Q9ZZZ"));
    EXPECT_EQ(r.ContactTimeUTC, FNow);
    EXPECT_EQ(r.CreatedAtUTC, FNow);
    EXPECT_EQ(r.UpdatedAtUTC, FNow);
    EXPECT_EQ(r.Notes, Q("  first  ")); // the caller's texts other than the callsign stay as given
    // The row differs from the caller's record: notes are stored trimmed and MySig in upper case.
    // 1893553445 is 2030-01-02T03:04:05Z, the epoch of the same time that the text column holds.
    EXPECT_EQ(Sql("SELECT Callsign, ContactTimeUTC, ContactEpoch, Notes, MySig, CreatedAtUTC, UpdatedAtUTC FROM "
                  "ContactLog;"),
              QStringList{Q("Q9ZZZ|2030-01-02T03:04:05Z|1893553445|first|POTA|2030-01-02T03:04:05Z|"
                            "2030-01-02T03:04:05Z")});

    // One minute on, the second save must move UpdatedAtUTC to 03:05:05 and leave CreatedAtUTC at
    // 03:04:05, on the same Id.
    FNow = FNow.addSecs(60);
    r.Notes = Q("second");
    EXPECT_EQ(store->SaveContact(r), id);
    EXPECT_EQ(Sql("SELECT Id, Notes, CreatedAtUTC, UpdatedAtUTC FROM ContactLog;"),
              QStringList{QString::number(id) + Q("|second|2030-01-02T03:04:05Z|2030-01-02T03:05:05Z")});

    // The row went away (deleted, or a restore replaced the file): the save
    // keeps the contact as a new row and hands back its new Id.
    ASSERT_TRUE(store->DeleteContact(id));
    r.Notes = Q("third");
    const std::int64_t again = store->SaveContact(r);
    // The Id must be greater although the table is now empty: a plain rowid would start again at
    // 1, and an old Id could then point to a different contact.
    EXPECT_GT(again, id);
    EXPECT_EQ(r.Id, again);
    // The new row counts as created now, at 03:05:05; the creation time from the first save is not
    // carried over.
    EXPECT_EQ(Sql("SELECT Id, Notes, CreatedAtUTC FROM ContactLog;"),
              QStringList{QString::number(again) + Q("|third|2030-01-02T03:05:05Z")});

    TContactRecord back;
    ASSERT_TRUE(store->GetContactById(again, back));
    EXPECT_EQ(back.Notes, Q("third"));
    EXPECT_EQ(back.MySig, Q("POTA"));
    // 0 is the Id of a record that was never saved, so looking it up or deleting it gives false,
    // as for an Id that has no row.
    EXPECT_FALSE(store->GetContactById(0, back));
    EXPECT_FALSE(store->GetContactById(again + 100, back));
    EXPECT_FALSE(store->DeleteContact(0));
    EXPECT_FALSE(store->DeleteContact(again + 100));
}

TEST_F(ContactLogStore, DuplicateWindowNearestAndLatestOnATie)
{
    auto store = Open();
    // Band and mode are saved in the opposite case to the one searched for, so a match shows that
    // case is ignored.
    TContactRecord stored = Contact("Q9ZZZ", Utc(2024, 5, 6, 14, 30), "20M", "ft8");
    store->SaveContact(stored);
    const QDateTime candidate = Utc(2024, 5, 6, 14, 31, 30);

    // The candidate is 90 s after the stored contact, so a window of 90 finds it and 89 does not:
    // the limit itself is included. Windows of 0 and 3 still accept a distance of 5 s, while 6 s
    // is refused at 0, so there is a least window of 5 s. "Q9ZZZ/P" is a different callsign, and a
    // blank callsign matches nothing.
    const struct
    {
        const char* Call;
        const char* Band;
        const char* Mode;
        QDateTime Time;
        int Window;
        bool Found;
    } cases[] = {
        {"q9zzz", "20m", "FT8", candidate, 90, true},
        {"Q9ZZZ", "20m", "FT8", candidate, 89, false},
        {"Q9ZZZ", " 20m ", "FT8", Utc(2024, 5, 6, 14, 30, 5), 0, true},
        {"Q9ZZZ", "20m", "FT8", Utc(2024, 5, 6, 14, 30, 6), 0, false},
        {"Q9ZZZ", "20m", "FT8", Utc(2024, 5, 6, 14, 29, 55), 3, true},
        {"Q9ZZZ/P", "20m", "FT8", candidate, 90, false},
        {"Q9ZZZ", "40m", "FT8", candidate, 90, false},
        {"Q9ZZZ", "20m", "CW", candidate, 90, false},
        {"  ", "20m", "FT8", candidate, 90, false},
    };
    for (const auto& c : cases) {
        TContactRecord found;
        EXPECT_EQ(store->FindDuplicateContact(Q(c.Call), Q(c.Band), Q(c.Mode), c.Time, c.Window, found), c.Found)
            << c.Call << " " << c.Band << " " << c.Mode << " " << c.Window;
        // A failed search leaves the fresh record's Id at 0.
        EXPECT_EQ(found.Id, c.Found ? stored.Id : 0);
    }

    // 30 s before and 30 s after: equally near, the later insert wins; a nearer row beats both.
    TContactRecord before = Contact("Q9TIE", Utc(2024, 5, 6, 15, 0, 0));
    TContactRecord after = Contact("Q9TIE", Utc(2024, 5, 6, 15, 1, 0));
    // Saved in reverse order of time, so that the winner of the tie has the higher Id but the
    // earlier contact time; a rule that preferred the later time would pick the other row.
    store->SaveContact(after);
    store->SaveContact(before);
    TContactRecord found;
    ASSERT_TRUE(store->FindDuplicateContact(Q("Q9TIE"), Q("20m"), Q("FT8"), Utc(2024, 5, 6, 15, 0, 30), 90, found));
    EXPECT_EQ(found.Id, before.Id);
    // 10 s from the searched time, against 30 s for the other two.
    TContactRecord nearer = Contact("Q9TIE", Utc(2024, 5, 6, 15, 0, 40));
    store->SaveContact(nearer);
    ASSERT_TRUE(store->FindDuplicateContact(Q("Q9TIE"), Q("20m"), Q("FT8"), Utc(2024, 5, 6, 15, 0, 30), 90, found));
    EXPECT_EQ(found.Id, nearer.Id);

    // A row without band or mode matches an empty band and mode.
    Sql("INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch) VALUES ('Q9NUL', '2024-05-06T16:00:00Z', "
        "1715011200);");
    // The inserted row has NULL in both columns, which in SQL is not equal to an empty text, so a
    // plain comparison would miss it. 1715011200 is 16:00:00 on that day.
    EXPECT_TRUE(store->FindDuplicateContact(Q("Q9NUL"), QString(), QString(), Utc(2024, 5, 6, 16, 0, 0), 90, found));
}

TEST_F(ContactLogStore, ListingFilterOrderAndStats)
{
    auto store = Open();
    // The odd starting values show that GetStats overwrites both outputs on an empty table, with 0
    // and an invalid time.
    std::int32_t total = -1;
    QDateTime latest = Utc(2000, 1, 1);
    store->GetStats(total, latest);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(latest.isValid());

    TContactRecord a = Contact("Q9AAA", Utc(2024, 1, 1, 10), "20m");
    TContactRecord b = Contact("Q9BBB", Utc(2024, 1, 1, 11), "40m");
    b.Notes = Q("100% sure_thing");
    // Same time as Q9BBB, so the order between the two rests on the Id: the later insert is listed
    // first.
    TContactRecord c = Contact("Q9CCC", Utc(2024, 1, 1, 11), "20m");
    c.OperatorName = Q("Ann");
    store->SaveContact(a);
    store->SaveContact(b);
    store->SaveContact(c);

    const auto calls = [&](const char* AFilter) {
        QStringList out;
        for (const TContactRecord& r : store->GetContacts(Q(AFilter)))
            out << r.Callsign;
        return out;
    };
    EXPECT_EQ(calls(""), (QStringList{Q("Q9CCC"), Q("Q9BBB"), Q("Q9AAA")}));
    EXPECT_EQ(calls("20m"), (QStringList{Q("Q9CCC"), Q("Q9AAA")}));
    EXPECT_EQ(calls(" 20M "), (QStringList{Q("Q9CCC"), Q("Q9AAA")}));
    EXPECT_EQ(calls("ann"), QStringList{Q("Q9CCC")});
    // The filter's "%" keeps its LIKE meaning and matches every row, not just the one with a
    // percent sign in its notes.
    EXPECT_EQ(calls("%"), (QStringList{Q("Q9CCC"), Q("Q9BBB"), Q("Q9AAA")}));
    EXPECT_EQ(calls("0_ s"), QStringList{Q("Q9BBB")}); // "_" matches the "%"
    EXPECT_EQ(calls("nothing"), QStringList{});
    // The quote is taken as part of the text to look for; the next line finds the three rows still
    // there.
    EXPECT_EQ(calls("'; DROP TABLE ContactLog; --"), QStringList{});
    EXPECT_EQ(calls("").size(), 3);

    store->GetStats(total, latest);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(latest, Utc(2024, 1, 1, 11));
}

// A listing shares a text with the row before when its bytes are the same and
// reads stored times in place: every row still reads as it does alone.
TEST_F(ContactLogStore, ListingReadsEveryRowAsItReadsAlone)
{
    auto store = Open();
    // The epochs fall from 6 to 1 so that the newest-first listing comes back in Id order. They do
    // not agree with the time texts, so the times checked below can only come from the text. Rows
    // 2 and 3 vary the form: a leading space, other separators, a two-byte character in place of a
    // dash, and a fraction and offset that must not change the result.
    Sql("INSERT INTO ContactLog (Id, Callsign, ContactTimeUTC, ContactEpoch, Band, Notes, CreatedAtUTC) VALUES "
        "(1, 'Q9A', '2024-03-09T07:05:03Z', 6, '20m', 'same', '2024-03-09T07:05:03Z'),"
        "(2, 'Q9B', ' 2024-03-09T07:05:04Z', 5, '20m', 'same', '2024-03-09 07:05:04'),"
        "(3, 'Q9C', '2024\u00e903-09T07:05:05', 4, '20m', NULL, '2024/03/09x07.05.05.123+05:00'),"
        "(4, 'Q9D', '2024-03-09T07:05:06Z', 3, NULL, '', '2024-03-09T07:05:06Z'),"
        "(5, 'Q9E', '2024-03-09T07:05:07Z', 2, '', 's\u00e2me', '2024-03-09T07:05:07Z'),"
        "(6, 'Q9F', '2024-03-09T07:05:08Z', 1, '20m', 'same', '2024-03-09T07:05:08Z');");
    const QList<TContactRecord> listed = store->GetContacts(QString());
    ASSERT_EQ(listed.size(), 6);
    // nullptr stands for NULL. The notes go from equal to NULL, empty, different and back to
    // equal, so a text wrongly kept from the row before would show.
    const char* notes[] = {"same", "same", nullptr, "", "s\u00e2me", "same"};
    for (int i = 0; i < 6; ++i) {
        const TContactRecord& r = listed[i];
        SCOPED_TRACE(r.Callsign.toStdString());
        EXPECT_EQ(r.Id, i + 1);
        EXPECT_EQ(r.ContactTimeUTC, Utc(2024, 3, 9, 7, 5, 3 + i));
        EXPECT_EQ(r.CreatedAtUTC, Utc(2024, 3, 9, 7, 5, 3 + i));
        // A null and an empty QString compare equal, so NULL and '' can only be told apart by
        // isNull().
        EXPECT_EQ(r.Notes.isNull(), notes[i] == nullptr);
        EXPECT_EQ(r.Notes, Q(notes[i] ? notes[i] : ""));
        TContactRecord alone;
        ASSERT_TRUE(store->GetContactById(r.Id, alone));
        for (auto f : {&TContactRecord::Callsign, &TContactRecord::Band, &TContactRecord::Mode,
                       &TContactRecord::Submode, &TContactRecord::RstSent, &TContactRecord::RstRcvd,
                       &TContactRecord::PowerWatts, &TContactRecord::OperatorName, &TContactRecord::Location,
                       &TContactRecord::Country, &TContactRecord::GridSquare, &TContactRecord::ActivityRef,
                       &TContactRecord::SpotSource, &TContactRecord::Notes, &TContactRecord::StationCallsign,
                       &TContactRecord::OperatorCallsign, &TContactRecord::MyGridSquare,
                       &TContactRecord::MyLocationName, &TContactRecord::MySig, &TContactRecord::MySigInfo,
                       &TContactRecord::MyRig}) {
            EXPECT_EQ(r.*f, alone.*f);
            EXPECT_EQ((r.*f).isNull(), (alone.*f).isNull());
        }
        EXPECT_EQ(r.ContactTimeUTC, alone.ContactTimeUTC);
        EXPECT_EQ(r.CreatedAtUTC, alone.CreatedAtUTC);
    }
    EXPECT_TRUE(listed[3].Band.isNull());
    EXPECT_TRUE(listed[4].Band.isEmpty() && !listed[4].Band.isNull());
}

TEST_F(ContactLogStore, ListsTheThousandNewestAndExportsEveryContact)
{
    auto store = Open();
    // Row i gets the callsign Q9 followed by i and a time i seconds after 1700000000, so a higher
    // number is a newer contact. The newest thousand run from Q91500 down to Q9501, and the oldest
    // of all is Q91.
    Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
        "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, Band, Mode) "
        "SELECT 'Q9' || i, strftime('%Y-%m-%dT%H:%M:%SZ', 1700000000 + i, 'unixepoch'), 1700000000 + i, '20m', 'FT8' "
        "FROM n;");
    const QList<TContactRecord> listed = store->GetContacts(QString());
    ASSERT_EQ(listed.size(), 1000);
    EXPECT_EQ(listed.first().Callsign, Q("Q91500"));
    EXPECT_EQ(listed.last().Callsign, Q("Q9501"));

    const QString path = FData.DataDir() + Q("/quillhaven_log.adi");
    // The listing's cap of 1000 must not apply here: the export has to write all 1500.
    EXPECT_EQ(store->ExportAllToAdif(path), 1500);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The first three bytes are the UTF-8 byte order mark. The last hex escape ends only because G
    // is not a hex digit; a text beginning with A to F would be read as part of it.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBFGenerated by Quillhaven Contact Log\r\n"));
    EXPECT_EQ(bytes.count("<EOR>\r\n"), 1500);
    const QList<TContactRecord> back = Model::ContactLog::ParseAdifText(QString::fromUtf8(bytes));
    ASSERT_EQ(back.size(), 1500);
    EXPECT_EQ(back.first().Callsign, Q("Q91500"));
    EXPECT_EQ(back.last().Callsign, Q("Q91"));
    // 15 is the length of "20300102 030405", eight digits, a space and six digits, taken from the
    // fixture's clock and not from the contacts.
    EXPECT_TRUE(bytes.contains("<CREATED_TIMESTAMP:15>20300102 030405\r\n"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(FData.DataDir()).entryList({Q("quillhaven_log*")}, QDir::Files), QStringList{Q("quillhaven_log.adi")});
}

TEST_F(ContactLogStore, FailedExportLeavesTheEarlierFileWhole)
{
    auto store = Open();
    TContactRecord r = Contact("Q9AAA", Utc(2024, 1, 1));
    store->SaveContact(r);
    // A folder apart from the data folder, so that taking away write permission stops the export
    // but not the database.
    QTemporaryDir out;
    const QString path = out.filePath(Q("log.adi"));
    ASSERT_EQ(store->ExportAllToAdif(path), 1);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray earlier = before.readAll();
    before.close();

    // A folder that cannot be written (root ignores permissions: skip then).
    ASSERT_EQ(::chmod(out.path().toLocal8Bit().constData(), 0500), 0);
    // The mode is put back before the skip, as the skip leaves the test at once and the temporary
    // folder still has to be removed.
    if (::geteuid() == 0) {
        ::chmod(out.path().toLocal8Bit().constData(), 0700);
        GTEST_SKIP() << "running as root: folder permissions are not enforced";
    }
    // A further contact makes a successful export differ from the earlier file, so equal bytes at
    // the end mean that the file was not rewritten.
    TContactRecord second = Contact("Q9BBB", Utc(2024, 1, 2));
    store->SaveContact(second);
    try {
        store->ExportAllToAdif(path);
        ADD_FAILURE() << "the export into a read-only folder reported success";
    } catch (const Storage::TContactLogFileError& e) {
        EXPECT_FALSE(e.Text().isEmpty());
    }
    ::chmod(out.path().toLocal8Bit().constData(), 0700);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), earlier);
}
