/*
 * Checks the CW store against a real SQLite file in a temporary data folder: its schema, settings,
 * conversations and text export. Most tests drive the store through its own methods and then look
 * at the same file with the sqlite3 command line, or plant rows that way first and let the store
 * read them. This shows what is really on disk, apart from what the store reports. Conversation
 * tests that depend on time give the store a clock they can move. The export tests need no store,
 * since they call static methods on a record.
 */
#include "Storage.CwConversations.h"

#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Model::ModesCW;
using Storage::TCwConversationStorage;

namespace {

// GoogleTest builds a new fixture for each test, so no rows carry over. FData is ready before the
// test body runs, and a store made there without arguments opens the database at Path().
class CwStoreTest : public ::testing::Test
{
protected:
    Support::TTempDataDir FData;
    QString Path() const { return FData.DatabasePath(); }
    // The seconds are fixed at 42 and the third argument is milliseconds, so At(17, 5, 318) is
    // 2024-03-09T17:05:42.318Z.
    static QDateTime At(int AHour, int AMinute, int AMs = 0)
    {
        return QDateTime(QDate(2024, 3, 9), QTime(AHour, AMinute, 42, AMs), Qt::UTC);
    }
    // Goes around the store's own connection, so a test can plant rows or triggers that the
    // store's methods would not write.
    void Sql(const QString& ASql) { Support::Sqlite3Lines(Path(), ASql); }
};

TEST_F(CwStoreTest, SchemaOnTheSharedFile)
{
    // Constructing the store is enough to create the tables and indexes. The query leaves out
    // names starting with sqlite, such as the automatic indexes SQLite adds for keys.
    TCwConversationStorage store;
    EXPECT_EQ(store.DatabasePath(), Path());
    const QStringList objects = Support::Sqlite3Lines(
        Path(), QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE '%cw%' AND name NOT LIKE 'sqlite%' ORDER BY name"));
    EXPECT_EQ(objects, (QStringList{"cw_conversations", "cw_settings", "idx_cw_conv_call", "idx_cw_conv_saved"}));
}

TEST_F(CwStoreTest, OlderTableGainsLinkAndNotesColumns)
{
    // No store exists yet to prepare the folder, and SQLite creates a missing file but not a
    // missing folder.
    QDir().mkpath(FData.DataDir());
    // This table lacks linked_contact_id and notes. Its row also holds a padded lower-case
    // callsign and an empty mode, which must read back as Q9OLD and CW.
    Sql(QStringLiteral("CREATE TABLE cw_conversations (id INTEGER PRIMARY KEY AUTOINCREMENT, started_utc TEXT NOT NULL,"
                       " saved_utc TEXT NOT NULL, callsign TEXT DEFAULT '', frequency_khz REAL DEFAULT 0, band TEXT "
                       "DEFAULT '', mode TEXT DEFAULT 'CW', rx_wpm REAL DEFAULT 20, tx_wpm INTEGER DEFAULT 20, pitch_hz "
                       "INTEGER DEFAULT 650, title TEXT DEFAULT '', transcript_text TEXT NOT NULL);"
                       "INSERT INTO cw_conversations(started_utc, saved_utc, callsign, mode, transcript_text) VALUES("
                       "'2024-03-09T17:05:42.318Z', '2024-03-09T17:06:00.000Z', ' q9old ', '', 'CQ');"));
    TCwConversationStorage store;
    // quote() prints an empty text as '' and a null as NULL, so the expected row proves that old
    // rows get an empty note and not a null one.
    const QStringList row = Support::Sqlite3Lines(
        Path(), QStringLiteral("SELECT linked_contact_id || '|' || quote(notes) FROM cw_conversations"));
    EXPECT_EQ(row, QStringList{QStringLiteral("0|''")});
    TCwConversationRecord r;
    ASSERT_TRUE(store.GetConversationById(1, r));
    EXPECT_EQ(r.Callsign, QStringLiteral("Q9OLD"));
    EXPECT_EQ(r.Mode, QStringLiteral("CW"));
    EXPECT_EQ(r.StartedAtUTC, At(17, 5, 318).addSecs(0));
    EXPECT_EQ(r.LinkedContactId, 0);
}

TEST_F(CwStoreTest, EmptyTableLoadsDefaults)
{
    TCwConversationStorage store;
    const TCwSettings s = store.LoadSettings();
    const TCwSettings d = TCwSettings::CreateDefault();
    EXPECT_EQ(s.SerialPortName, QStringLiteral("CORRIX"));
    EXPECT_EQ(s.TargetPitchHz, d.TargetPitchHz);
    EXPECT_EQ(s.PttTailMs, 120);
    EXPECT_TRUE(s.AfcEnabled);
    EXPECT_FALSE(s.AppendSnippetToQsoNotes);
    EXPECT_EQ(s.SerialKeyLine, cslDtr);
    // No macro rows are stored, so each slot must get its own default title and text, with
    // SlotIndex equal to its place in the array.
    for (int n = 0; n < KCwMacroCount; ++n) {
        EXPECT_EQ(s.Macros[n].SlotIndex, n);
        EXPECT_EQ(s.Macros[n].Title, d.Macros[n].Title);
        EXPECT_EQ(s.Macros[n].TemplateText, d.Macros[n].TemplateText);
    }
}

TEST_F(CwStoreTest, StoredTextsReadByTheirRules)
{
    {
        // This store only creates cw_settings and is gone before the rows are planted; a second
        // store then reads them.
        TCwConversationStorage create;
    }
    struct
    {
        const char* Key;
        const char* Value;
    } const rows[] = {
        {"target_pitch_hz", "2000"}, {"filter_bw_hz", "12.5"},       {"manual_rx_wpm", "abc"},
        {"level_mode", "  manual "}, {"tx_method", "cat_keyer"},     {"serial_key_line", "rts "},
        {"serial_ptt_line", "dtr"},  {"afc_enabled", "false"},       {"auto_rx_wpm", "0"},
        {"monitor_sidetone", ""},    {"append_snippet_notes", "true"}, {"send_mode", "live_word"},
        {"serial_port", "   "},      {"input_gain_db", "-40"},       {"ptt_tail_ms", "5"},
        {"macro_3_title", "   "},    {"macro_3_body", ""},           {"macro_0_title", "Call"},
    };
    QString inserts;
    // The values are put between quotes without escaping, so no row in the table above may contain
    // a single quote.
    for (const auto& r : rows)
        inserts += QStringLiteral("INSERT INTO cw_settings(key, value) VALUES('%1', '%2');")
                       .arg(QLatin1String(r.Key), QLatin1String(r.Value));
    Sql(inserts);
    TCwConversationStorage store;
    const TCwSettings s = store.LoadSettings();
    // A whole number outside the range is moved to the nearest limit: 2000 becomes 1200 here, and
    // below the gain of -40 becomes -12 and the tail of 5 becomes 20. Text that is not a whole
    // number gives the default instead.
    EXPECT_EQ(s.TargetPitchHz, 1200);
    EXPECT_EQ(s.FilterBandwidthHz, 150) << "not a whole number: the default";
    EXPECT_EQ(s.ManualRxWpm, 20);
    // Stored words are matched without regard to case or surrounding blanks: "  manual " and "rts
    // " are both recognised, and "cat_keyer" is read although saving writes such names in
    // capitals.
    EXPECT_EQ(s.LevelMode, clmManualThreshold);
    EXPECT_EQ(s.TxMethod, ctmCatKeyer);
    EXPECT_EQ(s.SerialKeyLine, cslRts);
    EXPECT_EQ(s.SerialPttLine, cslDtr);
    EXPECT_TRUE(s.AfcEnabled) << "only \"0\" switches a flag off";
    EXPECT_FALSE(s.AutoRxWpm);
    EXPECT_TRUE(s.MonitorSidetoneOnTx);
    // This flag follows the opposite rule to the ones above: "true" leaves it off, while "false"
    // leaves AfcEnabled on.
    EXPECT_FALSE(s.AppendSnippetToQsoNotes) << "the snippet flag is on only for \"1\"";
    EXPECT_EQ(s.SendMode, csmLiveWord);
    EXPECT_EQ(s.SerialPortName, QStringLiteral("CORRIX"));
    EXPECT_EQ(s.InputGainDb, -12);
    EXPECT_EQ(s.PttTailMs, 20);
    // A blank title falls back to INFO, but an empty body is kept as it is, so a macro can be
    // stored with no text.
    EXPECT_EQ(s.Macros[3].Title, QStringLiteral("INFO"));
    EXPECT_EQ(s.Macros[3].TemplateText, QString());
    EXPECT_EQ(s.Macros[0].Title, QStringLiteral("Call"));
}

TEST_F(CwStoreTest, SaveClampsAndRoundTrips)
{
    TCwConversationStorage store;
    TCwSettings s = TCwSettings::CreateDefault();
    // The three numbers lie outside their ranges on purpose: 100 is raised to 300, 99 is lowered
    // to 60 and -5 is raised to 0. The limits are applied before writing, as the raw rows show.
    s.TargetPitchHz = 100;
    s.FarnsworthWpm = 99;
    s.SidetoneVolumePct = -5;
    s.TxMethod = ctmSerialDtrRts;
    s.SerialPortName = QStringLiteral("/dev/ttyUSB0");
    s.SerialPttLine = cslRts;
    s.Macros[7].Title = QStringLiteral("BYE");
    s.Macros[7].TemplateText = QStringLiteral("<CALL> 73 <SK>");
    store.SaveSettings(s);
    // The values come back in alphabetical order of their keys, not in the order of the IN list:
    // Farnsworth speed, macro body, sidetone volume, pitch, method.
    EXPECT_EQ(Support::Sqlite3Lines(
                  Path(), QStringLiteral("SELECT value FROM cw_settings WHERE key IN ('target_pitch_hz', "
                                         "'farnsworth_wpm', 'sidetone_vol_pct', 'tx_method', 'macro_7_body') ORDER BY key")),
              (QStringList{"60", "<CALL> 73 <SK>", "0", "300", "SERIAL_DTR_RTS"}));
    const TCwSettings back = store.LoadSettings();
    EXPECT_EQ(back.TargetPitchHz, 300);
    EXPECT_EQ(back.SerialPortName, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(back.SerialPttLine, cslRts);
    EXPECT_EQ(back.Macros[7].Title, QStringLiteral("BYE"));
}

TEST_F(CwStoreTest, FailingWriteRollsTheWholeSaveBack)
{
    TCwConversationStorage store;
    // The trigger below fires on UPDATE only, so the keys must already have rows; on an empty
    // table macro_5_body would be inserted and nothing would fail.
    store.SaveSettings(TCwSettings::CreateDefault());
    Sql(QStringLiteral("CREATE TRIGGER no_macros BEFORE UPDATE ON cw_settings WHEN NEW.key = 'macro_5_body' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    TCwSettings s = TCwSettings::CreateDefault();
    // TxWpm is the probe: the table holds 20 from the first save, so reading 33 after the failure
    // would mean that half a save had stayed.
    s.TxWpm = 33;
    s.Macros[5].TemplateText = QStringLiteral("X");
    EXPECT_THROW(store.SaveSettings(s), Storage::TDatabaseError);
    EXPECT_EQ(store.LoadSettings().TxWpm, 20) << "the keys written before the failure are rolled back";
    // The store is usable afterwards (the lock and the transaction were released).
    Sql(QStringLiteral("DROP TRIGGER no_macros"));
    store.SaveSettings(s);
    EXPECT_EQ(store.LoadSettings().TxWpm, 33);
}

TEST_F(CwStoreTest, SaveInsertUpdateAndKeepTheLink)
{
    TCwConversationStorage store;
    QDateTime now = At(17, 5, 318);
    // The lambda holds now by reference, so assigning to now later moves the store's clock as
    // well.
    store.SetClock([&] { return now; });
    TCwConversationRecord r = TCwConversationRecord::CreateNew(now);
    // With no start time in the record, the store writes the time of saving, so both columns show
    // 17:05:42.318.
    r.StartedAtUTC = QDateTime();
    r.TranscriptText = QStringLiteral("CQ CQ");
    const std::int64_t id = store.SaveConversation(r);
    EXPECT_GT(id, 0);
    EXPECT_EQ(r.Id, id);
    EXPECT_EQ(r.Title, QStringLiteral("CW Session 2024-03-09 17:05Z"));
    EXPECT_EQ(Support::Sqlite3Lines(Path(), QStringLiteral("SELECT started_utc, saved_utc FROM cw_conversations")),
              QStringList{QStringLiteral("2024-03-09T17:05:42.318Z|2024-03-09T17:05:42.318Z")});

    // The link goes to the table by id and r is not told. If the next save wrote the record's own
    // link value, it would wipe out the 77.
    ASSERT_TRUE(store.LinkConversationToContact(id, 77));
    now = At(18, 0, 5);
    r.Callsign = QStringLiteral("  q9xyz ");
    // An empty title is built again on saving, this time from the callsign, because there is one
    // now.
    r.Title.clear();
    r.Notes = QStringLiteral(" keep ");
    EXPECT_EQ(store.SaveConversation(r), id);
    EXPECT_EQ(r.Callsign, QStringLiteral("Q9XYZ"));
    EXPECT_EQ(r.Title, QStringLiteral("CW QSO with Q9XYZ"));
    EXPECT_EQ(r.LinkedContactId, 77) << "the record learns the stored link";
    // The second save moves saved_utc to 18:00:42.005 but keeps started_utc, and the note is
    // stored without its outer blanks.
    EXPECT_EQ(Support::Sqlite3Lines(
                  Path(), QStringLiteral("SELECT started_utc, saved_utc, linked_contact_id, notes FROM cw_conversations")),
              QStringList{QStringLiteral("2024-03-09T17:05:42.318Z|2024-03-09T18:00:42.005Z|77|keep")});
    EXPECT_EQ(store.GetConversationCount(), 1);
}

TEST_F(CwStoreTest, SavingAVanishedRowInsertsItAnew)
{
    TCwConversationStorage store;
    TCwConversationRecord r = TCwConversationRecord::CreateNew();
    r.TranscriptText = QStringLiteral("text the operator typed");
    const std::int64_t first = store.SaveConversation(r);
    ASSERT_TRUE(store.DeleteConversation(first));
    // r still carries the deleted id, so an update would match no row and the text would be lost.
    // The store inserts it again and puts the new id into r.
    const std::int64_t second = store.SaveConversation(r);
    EXPECT_NE(second, first);
    EXPECT_EQ(r.Id, second);
    TCwConversationRecord back;
    ASSERT_TRUE(store.GetConversationById(second, back));
    EXPECT_EQ(back.TranscriptText, r.TranscriptText);
}

TEST_F(CwStoreTest, ListOrderFilterAndIdRules)
{
    TCwConversationStorage store;
    QDateTime now = At(10, 0);
    store.SetClock([&] { return now; });
    // Each record is saved at the current value of now, so a and b share 10:00 and only their ids
    // can order them.
    const auto save = [&](const char* ACall, const char* AText, const char* ANotes = "") {
        TCwConversationRecord r = TCwConversationRecord::CreateNew(now);
        r.Callsign = QString::fromLatin1(ACall);
        r.TranscriptText = QString::fromLatin1(AText);
        r.Notes = QString::fromLatin1(ANotes);
        return store.SaveConversation(r);
    };
    const std::int64_t a = save("Q9AA", "cq cq de q9aa");
    const std::int64_t b = save("Q9BB", "qrz?", "Ate 50%");
    now = At(11, 0);
    const std::int64_t c = save("", "tu 73");
    QList<std::int64_t> ids;
    for (const auto& r : store.GetConversations(QStringLiteral("  ")))
        ids << r.Id;
    EXPECT_EQ(ids, (QList<std::int64_t>{c, b, a})) << "newest first, then the higher id";
    // The filter is trimmed and ignores case; it finds "cq" in the transcript of a alone.
    const auto cq = store.GetConversations(QStringLiteral(" Cq "));
    ASSERT_EQ(cq.size(), 1);
    EXPECT_EQ(cq[0].Id, a);
    // Q9BB appears only as a callsign, not in its transcript, so two hits show that callsigns are
    // searched too.
    EXPECT_EQ(store.GetConversations(QStringLiteral("q9")).size(), 2);
    // The underscore stands for the 0 and the percent sign for the rest, which matches the note
    // "Ate 50%".
    EXPECT_EQ(store.GetConversations(QStringLiteral("Ate 5_%")).size(), 1) << "wildcards act in the filter";
    // Only c was saved without a callsign, so it alone has a title starting with "CW Session"; the
    // others are named after their callsigns.
    EXPECT_EQ(store.GetConversations(QStringLiteral("CW SESSION")).size(), 1) << "the title";

    TCwConversationRecord r;
    // A failed lookup must clear the record, so that a caller who ignores the result does not go
    // on with the previous conversation.
    r.Callsign = QStringLiteral("stale");
    EXPECT_FALSE(store.GetConversationById(0, r));
    EXPECT_TRUE(r.Callsign.isEmpty());
    EXPECT_FALSE(store.GetConversationById(999, r));
    // The conversation exists here, so it is the contact id of 0 that is refused; in the next call
    // it is the negative conversation id.
    EXPECT_FALSE(store.LinkConversationToContact(a, 0));
    EXPECT_FALSE(store.LinkConversationToContact(-1, 5));
    EXPECT_FALSE(store.DeleteConversation(0));
}

TEST_F(CwStoreTest, SuspendedStoreRefusesUntilResumed)
{
    TCwConversationStorage store;
    store.SuspendConnection();
    EXPECT_THROW(store.LoadSettings(), Storage::TDatabaseError);
    // The file is removed while the store is suspended. After resuming, a count of 0 instead of an
    // error shows that both the file and its tables were created again.
    QFile::remove(Path());
    store.ResumeConnection();
    EXPECT_EQ(store.GetConversationCount(), 0);
    EXPECT_TRUE(QFile::exists(Path()));
}

TEST_F(CwStoreTest, ExportLayout)
{
    TCwConversationRecord r = TCwConversationRecord::CreateNew(At(17, 5));
    r.Title = QStringLiteral("Evening");
    r.TranscriptText = QStringLiteral("CQ CQ DE Q9XYZ");
    // Neither out nor sub exists yet, so the export has to create the folders on the way.
    const QString file = FData.Root() + QStringLiteral("/out/sub/cw.txt");
    ASSERT_TRUE(TCwConversationStorage::ExportConversationToTextFile(r, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the carriage returns survive and can be checked.
    // The first three bytes are the UTF-8 mark, which is cut off before splitting.
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    // The split at each line feed leaves an empty tenth piece after the last line, and each of the
    // others keeps its carriage return.
    ASSERT_EQ(lines.size(), 10); // nine lines, each ended by CR LF
    EXPECT_EQ(lines[0], QByteArray(68, '=') + "\r");
    EXPECT_EQ(lines[1], "Quillhaven CW Conversation Transcript\r");
    EXPECT_EQ(lines[3], "Title      : Evening\r");
    EXPECT_EQ(lines[4], "Saved UTC  : 2024-03-09 17:05Z\r");
    EXPECT_EQ(lines[5], "Speed      : RX 20.0 WPM / TX 20 WPM  |  Pitch 650 Hz\r");
    EXPECT_EQ(lines[6], QByteArray(68, '-') + "\r");
    EXPECT_EQ(lines[7], "CQ CQ DE Q9XYZ\r");
    EXPECT_TRUE(lines[9].isEmpty());

    // Callsign, frequency, link and notes have lines only when they are set, so these values raise
    // the count from 9 to 13. ExportLines returns the lines without their endings.
    r.Callsign = QStringLiteral("Q9XYZ");
    r.FrequencyKHz = 14060.5;
    r.Band = QStringLiteral("20m");
    r.LinkedContactId = 42;
    r.Notes = QStringLiteral("  nice  ");
    const QStringList all = TCwConversationStorage::ExportLines(r);
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all[5], QStringLiteral("Callsign   : Q9XYZ"));
    EXPECT_EQ(all[6], QStringLiteral("Frequency  : 14060.500 kHz (20m CW)"));
    EXPECT_EQ(all[8], QStringLiteral("Linked QSO : #42"));
    EXPECT_EQ(all[9], QStringLiteral("Notes      : nice"));
}

TEST_F(CwStoreTest, ExportFailuresAreResults)
{
    TCwConversationRecord r = TCwConversationRecord::CreateNew();
    QString why;
    // A path of blanks counts as no path: the export returns false and explains itself through the
    // optional last argument.
    EXPECT_FALSE(TCwConversationStorage::ExportConversationToTextFile(r, QStringLiteral("   "), &why));
    EXPECT_FALSE(why.isEmpty());
    // A folder in the file's place.
    const QString dir = FData.Root() + QStringLiteral("/taken");
    ASSERT_TRUE(QDir().mkpath(dir));
    // Cleared so that the next check cannot pass on the text left by the first failure.
    why.clear();
    EXPECT_FALSE(TCwConversationStorage::ExportConversationToTextFile(r, dir, &why));
    EXPECT_FALSE(why.isEmpty());
    // A file where the folder should be.
    QFile blocker(FData.Root() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of x.txt is an ordinary file, so its folder cannot be made; this too must come
    // back as false and not as an exception.
    EXPECT_FALSE(TCwConversationStorage::ExportConversationToTextFile(
        r, FData.Root() + QStringLiteral("/blocker/x.txt"), &why));
}

} // namespace
