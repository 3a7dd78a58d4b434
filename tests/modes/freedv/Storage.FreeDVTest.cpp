/*
 * Exercises the FreeDV store against a real SQLite file in a temporary directory, checking both
 * what the store returns and what lies in the tables. A test usually creates a store, acts through
 * its public calls, then reads the raw rows by a route outside the store, so an error made alike
 * in writing and reading still shows. Going the other way, tests plant rows, triggers or whole
 * tables behind the store's back and watch how it loads or refuses them. The fixture supplies the
 * directory, the SQL helpers and sample history entries. Tests that plant settings rows need the
 * store built first, because its construction creates the tables.
 */
#include "Storage.FreeDV.h"

#include "Model.SpotFeeds.h"
#include "Support.ReadOnlyFile.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>

#include <optional>

using namespace Model::FreeDV;
using Storage::TDatabaseError;
using Storage::TFreeDVStorage;

namespace {

// Stores in the tests are built without a path, and the first test checks that they land on the
// file Path() names. The helpers here therefore look at the same database as the store.
class FreeDvStoreTest : public ::testing::Test
{
protected:
    // German writes a decimal comma, so number handling that followed the default locale would
    // store -3.5 as "-3,5" and fail the tests. The default is process-wide, which is why the
    // destructor sets it back to C.
    FreeDvStoreTest() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~FreeDvStoreTest() override { QLocale::setDefault(QLocale::c()); }

    // Declared ahead of FSide on purpose: members are destroyed in reverse order, so the side
    // connection closes before the directory that holds its file goes.
    Support::TTempDataDir FData;
    QString Path() const { return FData.DatabasePath(); }
    // Gives one string per result row, with the columns joined by '|', which is the form of the
    // expected lists in the tests.
    QStringList Sql(const QString& ASql) { return Support::Sqlite3Lines(Path(), ASql); }
    // Rowid order is the order of first insertion, so this shows the sequence in which a save
    // wrote its keys. An upsert keeps a row's rowid, and later saves do not reshuffle the list.
    QStringList SettingRows() { return Sql(QStringLiteral("SELECT SettingKey, SettingValue FROM freedv_settings ORDER BY rowid")); }

    // A connection of the test's own beside the store's (values bound, any size).
    Storage::TDatabase& Side()
    {
        // Opened on first use, so tests that never call Side() or Put() hold no second connection
        // on the file.
        if (!FSide.IsOpen())
            FSide.Open(Path());
        return FSide;
    }
    void Put(const char* AKey, const std::optional<QString>& AValue)
    {
        // Works whether or not the key has a row yet. ON CONFLICT relies on SettingKey being the
        // primary key, and the table must exist already.
        Storage::TStatement q(Side(), "INSERT INTO freedv_settings(SettingKey, SettingValue) VALUES(:k, :v) "
                                      "ON CONFLICT(SettingKey) DO UPDATE SET SettingValue = excluded.SettingValue");
        q.Bind(":k", AKey);
        // An absent value becomes SQL NULL, which is a different case from an empty string; the
        // loading test covers both.
        if (AValue)
            q.Bind(":v", *AValue);
        else
            q.BindNull(":v");
        q.Exec();
    }

    Storage::TDatabase FSide;

    static QDateTime At(int AHour, int AMinute, int ASecond)
    {
        // Fixed to UTC, so the expected times do not depend on the time zone of the machine
        // running the tests.
        return QDateTime(QDate(2025, 6, 14), QTime(AHour, AMinute, ASecond), Qt::UTC);
    }
    static TFreeDvRxLogEntry Entry(const QDateTime& AAt, const char* ACall)
    {
        // 14236.5 and 6.25 have exact binary forms, so the history test can compare them with
        // plain equality after the trip through REAL columns.
        TFreeDvRxLogEntry e;
        e.LoggedAtUTC = AAt;
        e.RemoteCallsign = QString::fromUtf8(ACall);
        e.FrequencyKHz = 14236.5;
        e.Band = QStringLiteral("20m");
        e.FreeDvMode = QStringLiteral("700D");
        e.SnrDb = 6.25f;
        e.DecodedText = QStringLiteral("RADE EOO");
        return e;
    }
};

TEST_F(FreeDvStoreTest, TheTablesAndTheIndexAreLaidOutOnTheSharedFile)
{
    TFreeDVStorage store;
    EXPECT_EQ(store.DatabasePath(), Path());
    // Two patterns are needed: "freedv" does not contain "fdv", so the first finds only the index
    // and the second the tables. The automatic index SQLite makes for the text primary key matches
    // neither.
    EXPECT_EQ(Sql("SELECT type, name FROM sqlite_master WHERE name LIKE '%fdv%' OR name LIKE 'freedv%' ORDER BY name"),
              (QStringList{"table|freedv_rx_history", "table|freedv_settings", "index|idx_fdv_rx_epoch"}));
    // "notnull" is quoted because it is also an SQLite keyword. A row reads name, type, not-null
    // flag, default and key position, with '-' for no default: "FrequencyKHz|REAL|0|0|0" is a
    // nullable REAL column defaulting to 0.
    const QString columns = "SELECT name, type, \"notnull\", ifnull(dflt_value, '-'), pk FROM pragma_table_info('%1')";
    EXPECT_EQ(Sql(columns.arg("freedv_settings")), (QStringList{"SettingKey|TEXT|0|-|1", "SettingValue|TEXT|0|-|0"}));
    EXPECT_EQ(Sql(columns.arg("freedv_rx_history")),
              (QStringList{"Id|INTEGER|0|-|1", "LoggedAtUTC|TEXT|1|-|0", "LoggedEpoch|INTEGER|1|-|0",
                           "FrequencyKHz|REAL|0|0|0", "Band|TEXT|0|-|0", "FreeDvMode|TEXT|0|-|0",
                           "RemoteCallsign|TEXT|0|-|0", "SnrDb|REAL|0|0|0", "DecodedText|TEXT|0|-|0"}));
    // The column listing does not reveal AUTOINCREMENT, so the stored CREATE text is searched for
    // it. With it, SQLite does not hand out the id of a deleted row again.
    EXPECT_TRUE(Sql("SELECT sql FROM sqlite_master WHERE name = 'freedv_rx_history'")
                    .join(' ')
                    .contains("Id INTEGER PRIMARY KEY AUTOINCREMENT"));
    // Compares the statement text itself, so even a change of spacing in the store's SQL fails
    // here.
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name = 'idx_fdv_rx_epoch'"),
              QStringList{"CREATE INDEX idx_fdv_rx_epoch ON freedv_rx_history(LoggedEpoch DESC)"});

    // With no rows stored, loading gives the defaults. They are clamped here as well, because a
    // load passes its result through the same limits.
    TFreeDvSettings expected = TFreeDvSettings::CreateDefault();
    expected.ClampAndValidate();
    EXPECT_EQ(store.LoadSettings(), expected);
}

TEST_F(FreeDvStoreTest, ASaveWritesTheClampedValuesOfAllKeysInTheirOrderAndLoadsThemBack)
{
    TFreeDVStorage store;
    TFreeDvSettings s = TFreeDvSettings::CreateDefault();
    s.Mode = fdvMode700E;
    s.AudioPath = fdvPathAnalogSsb;
    s.RadioRxInputDevice = "Radio In";
    s.SpeakerOutputDevice = "Speaker";
    s.MicInputDevice = "Mic";
    s.RadioTxOutputDevice = "Radio Out";
    s.SquelchEnabled = false;
    s.SquelchThresholdDb = -3.5f;
    s.MicGainDb = 6.5f;
    s.TxDriveDb = 5; // above the range: written as 0.0
    s.RxMonitorGainDb = -1.5f;
    s.PttMethod = fdvPttSerialRts;
    s.PttSerialPort = "/dev/ttyUSB0";
    s.VoxEnabled = true;
    s.VoxThresholdDb = -30;
    s.VoxHangMs = 900;
    s.RigLockPolicy = fdvRigLockData;
    s.TxBeaconText = "DE Q9ZZZ FN31";
    s.VoiceKeyerWavPath = "/home/op/cq.wav";
    s.VoiceKeyerRepeatSec = 12;
    s.IncludeModeAndSnrInNotes = false;
    s.BroadcastWsjtxUdp = false;
    s.WsjtxUdpHost = "10.0.0.5";
    s.WsjtxUdpPort = 2333;
    s.AutoConnectReporter = false;
    s.ReporterHostname = "reporter.example";
    s.ReporterRole = fdvRepViewOnly;
    s.ReporterStatusMsg = "hello";
    s.ReporterBandFilter = "20m";
    s.ReporterPanelWidth = 512;
    store.SaveSettings(s);

    // Shows the stored form of each kind of value: choices as their number (700E is 2), flags as 0
    // or 1, whole numbers plain (900), and decimals with one place and a point, so a width of 512
    // becomes "512.0" and -30 becomes "-30.0".
    EXPECT_EQ(SettingRows(),
              (QStringList{"mode|2", "audio_path|1", "radio_rx_in|Radio In", "speaker_out|Speaker", "mic_in|Mic",
                           "radio_tx_out|Radio Out", "squelch_en|0", "squelch_db|-3.5", "mic_gain_db|6.5",
                           "tx_drive_db|0.0", "rx_mon_gain_db|-1.5", "ptt_method|2", "ptt_serial_port|/dev/ttyUSB0",
                           "vox_en|1", "vox_thresh_db|-30.0", "vox_hang_ms|900", "rig_lock_policy|1",
                           "tx_beacon_text|DE Q9ZZZ FN31", "vk_wav_path|/home/op/cq.wav", "vk_repeat_sec|12",
                           "notes_inc_snr|0", "udp_broadcast_en|0", "udp_host|10.0.0.5", "udp_port|2333",
                           "rep_auto_connect|0", "rep_host|reporter.example", "rep_role|1", "rep_status_msg|hello",
                           "rep_band_filter|20m", "rep_panel_width|512.0"}));
    // The drive level is the one value outside its range, so the loaded settings must equal the
    // saved ones in all other fields.
    TFreeDvSettings clamped = s;
    clamped.TxDriveDb = 0;
    EXPECT_EQ(store.LoadSettings(), clamped);

    // A second save updates the rows in place.
    s.MicGainDb = -0.04f; // one decimal, no "-0.0"
    // Below the lower limit, so 150 is written.
    s.VoxHangMs = 10;
    store.SaveSettings(s);
    // Still one row for each of the 30 keys after two saves.
    EXPECT_EQ(Sql("SELECT count(*) FROM freedv_settings"), QStringList{"30"});
    EXPECT_EQ(Sql("SELECT SettingValue FROM freedv_settings WHERE SettingKey IN ('mic_gain_db', 'vox_hang_ms') "
                  "ORDER BY rowid"),
              (QStringList{"0.0", "150"}));
}

TEST_F(FreeDvStoreTest, EachStoredTextIsReadByItsKeysRule)
{
    TFreeDVStorage store;
    // Taken from the model's constant, so the expected host follows a change of the default.
    const QString defaultHost = QString::fromLatin1(Model::SpotFeeds::KDefaultFreeDvHost);
    // Numbers: text that does not read gives the default, while a readable number out of range
    // goes to the nearest limit. For vox_hang_ms "abc" and "900.5" give 550, "90" gives 150 and "
    // 900 " reads as 900. "-5000000000" exceeds 32 bits yet still clamps to 150, whereas twenty
    // nines exceed 64 bits and count as unreadable, giving 550. For decimals "1e3" stops at 20,
    // but "nan" and "3,5" give the default -2.
    const struct
    {
        const char* Key;
        // Empty means the row exists with a NULL value, not that the row is missing.
        std::optional<QString> Stored;
        // Gets the whole loaded settings but looks at one field. Flags are true for the exact text
        // "1"; "true", " 1" and NULL read as false, even for squelch_en. Hosts that are blank or
        // empty are refilled with their default, while a device name keeps its outer spaces.
        std::function<bool(const TFreeDvSettings&)> Check;
    } cases[] = {
        {"vox_hang_ms", "90", [](auto& s) { return s.VoxHangMs == 150; }},
        {"vox_hang_ms", "abc", [](auto& s) { return s.VoxHangMs == 550; }},
        {"vox_hang_ms", " 900 ", [](auto& s) { return s.VoxHangMs == 900; }},
        {"vox_hang_ms", "900.5", [](auto& s) { return s.VoxHangMs == 550; }},
        {"vox_hang_ms", "99999999999999999999", [](auto& s) { return s.VoxHangMs == 550; }},
        {"vox_hang_ms", "-5000000000", [](auto& s) { return s.VoxHangMs == 150; }},
        {"vk_repeat_sec", "40", [](auto& s) { return s.VoiceKeyerRepeatSec == 30; }},
        {"mode", "7", [](auto& s) { return s.Mode == fdvMode1600; }},
        {"mode", "2", [](auto& s) { return s.Mode == fdvMode700E; }},
        {"mode", "-1", [](auto& s) { return s.Mode == fdvModeRadeV1; }},
        {"mode", "1.0", [](auto& s) { return s.Mode == fdvModeRadeV1; }},
        {"audio_path", "5", [](auto& s) { return s.AudioPath == fdvPathAnalogSsb; }},
        {"ptt_method", "9", [](auto& s) { return s.PttMethod == fdvPttVoxAudio; }},
        {"ptt_method", "x", [](auto& s) { return s.PttMethod == fdvPttCat; }},
        {"rig_lock_policy", "3", [](auto& s) { return s.RigLockPolicy == fdvRigLockOff; }},
        {"rep_role", "4", [](auto& s) { return s.ReporterRole == fdvRepViewOnly; }},
        {"squelch_en", "true", [](auto& s) { return !s.SquelchEnabled; }},
        {"squelch_en", " 1", [](auto& s) { return !s.SquelchEnabled; }},
        {"squelch_en", "1", [](auto& s) { return s.SquelchEnabled; }},
        {"squelch_en", std::nullopt, [](auto& s) { return !s.SquelchEnabled; }},
        {"vox_en", "1", [](auto& s) { return s.VoxEnabled; }},
        {"squelch_db", "x", [](auto& s) { return s.SquelchThresholdDb == -2.0f; }},
        {"squelch_db", "3,5", [](auto& s) { return s.SquelchThresholdDb == -2.0f; }},
        {"squelch_db", "3.5", [](auto& s) { return s.SquelchThresholdDb == 3.5f; }},
        {"squelch_db", "1e3", [](auto& s) { return s.SquelchThresholdDb == 20.0f; }},
        {"squelch_db", "-1e300", [](auto& s) { return s.SquelchThresholdDb == -10.0f; }},
        {"squelch_db", "nan", [](auto& s) { return s.SquelchThresholdDb == -2.0f; }},
        {"mic_gain_db", "inf", [](auto& s) { return s.MicGainDb == 0.0f; }},
        {"tx_drive_db", "-12.5", [](auto& s) { return s.TxDriveDb == -12.5f; }},
        {"rep_panel_width", "100", [](auto& s) { return s.ReporterPanelWidth == 300.0f; }},
        {"udp_port", "70000", [](auto& s) { return s.WsjtxUdpPort == 65535; }},
        {"udp_port", "0", [](auto& s) { return s.WsjtxUdpPort == 1; }}, // the load limit comes before the refill
        {"udp_port", "-5", [](auto& s) { return s.WsjtxUdpPort == 1; }},
        {"udp_port", "abc", [](auto& s) { return s.WsjtxUdpPort == 2237; }},
        {"udp_host", "  ", [](auto& s) { return s.WsjtxUdpHost == u"127.0.0.1"; }},
        {"rep_host", "", [&](auto& s) { return s.ReporterHostname == defaultHost; }},
        {"rep_band_filter", std::nullopt, [](auto& s) { return s.ReporterBandFilter == u"All"; }},
        {"radio_rx_in", " it's 100% _x_ ", [](auto& s) { return s.RadioRxInputDevice == u" it's 100% _x_ "; }},
        {"tx_beacon_text", std::nullopt, [](auto& s) { return s.TxBeaconText.isEmpty(); }},
    };
    // One store serves all cases, so each load has to read the table afresh. Emptying the table
    // first leaves the case's key as the only row, and no earlier case can influence the result.
    for (const auto& c : cases) {
        Side().Exec("DELETE FROM freedv_settings");
        Put(c.Key, c.Stored);
        EXPECT_TRUE(c.Check(store.LoadSettings())) << c.Key << " = " << (c.Stored ? c.Stored->toStdString() : "NULL");
    }
}

TEST_F(FreeDvStoreTest, UnknownKeysAndHugeValuesLoadWithoutFailing)
{
    TFreeDVStorage store;
    // Creates the known rows, so the Put calls below overwrite what a save wrote; only bogus_key
    // is a new row.
    store.SaveSettings(TFreeDvSettings::CreateDefault());
    // 1,048,576 nines: too large for any integer type and for a double, so the numeric keys must
    // fall back to their defaults instead of wrapping or clamping.
    const QString huge(1 << 20, QLatin1Char('9'));
    Put("bogus_key", QStringLiteral("x"));
    Put("vox_hang_ms", huge);
    Put("squelch_db", huge);
    Put("mode", huge);
    Put("udp_port", huge);
    Put("squelch_en", huge);
    Put("mic_in", huge);
    const TFreeDvSettings s = store.LoadSettings();
    const TFreeDvSettings d = TFreeDvSettings::CreateDefault();
    EXPECT_EQ(s.VoxHangMs, d.VoxHangMs);
    EXPECT_EQ(s.SquelchThresholdDb, d.SquelchThresholdDb);
    EXPECT_EQ(s.Mode, d.Mode);
    EXPECT_EQ(s.WsjtxUdpPort, d.WsjtxUdpPort);
    // The flag does not fall back to a default: text other than "1" is simply false.
    EXPECT_FALSE(s.SquelchEnabled);
    // Plain text has no length limit here and comes back whole.
    EXPECT_EQ(s.MicInputDevice, huge);
    // A save leaves rows it does not know alone.
    store.SaveSettings(s);
    EXPECT_EQ(Sql("SELECT SettingValue FROM freedv_settings WHERE SettingKey = 'bogus_key'"), QStringList{"x"});
}

TEST_F(FreeDvStoreTest, AFailingWriteRollsTheWholeSaveBack)
{
    TFreeDVStorage store;
    // rep_panel_width is the last key a save writes, so the other 29 rows are already inserted
    // when the trigger fires. RAISE(ABORT) undoes only the failing statement; the rows before it
    // vanish only if the store rolls back its transaction.
    Sql("CREATE TRIGGER no_width BEFORE INSERT ON freedv_settings WHEN NEW.SettingKey = 'rep_panel_width' "
        "BEGIN SELECT RAISE(ABORT, 'width refused'); END;");
    try {
        store.SaveSettings(TFreeDvSettings::CreateDefault());
        ADD_FAILURE() << "the save reported success";
    } catch (const TDatabaseError& e) {
        // The trigger's own message has to reach the caller through the exception.
        EXPECT_TRUE(e.Text().contains("width refused")) << e.what();
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM freedv_settings"), QStringList{"0"});

    // The same refusal for updates. The next save meets an empty table and only inserts, so it
    // passes; the one after it updates existing rows and is refused.
    Sql("DROP TRIGGER no_width;"
        "CREATE TRIGGER no_width BEFORE UPDATE ON freedv_settings WHEN NEW.SettingKey = 'rep_panel_width' "
        "BEGIN SELECT RAISE(ABORT, 'width refused'); END;");
    store.SaveSettings(TFreeDvSettings::CreateDefault());
    const QStringList saved = SettingRows();
    // Mode and the hang time are written before the refused key, so a partial save would show up
    // in the row comparison below.
    TFreeDvSettings changed = TFreeDvSettings::CreateDefault();
    changed.Mode = fdvMode700D;
    changed.VoxHangMs = 900;
    changed.ReporterPanelWidth = 500;
    EXPECT_THROW(store.SaveSettings(changed), TDatabaseError);
    EXPECT_EQ(SettingRows(), saved);

    // Nothing was left locked or open: the store works on.
    Sql("DROP TRIGGER no_width");
    store.SaveSettings(changed);
    EXPECT_EQ(store.LoadSettings(), changed);
}

TEST_F(FreeDvStoreTest, HistoryRowsAreStampedNormalisedAndListedNewestFirst)
{
    TFreeDVStorage store;
    // The store stamps with the clock, so the stored second can only be bracketed between readings
    // taken before and after the append.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // A null date-time asks the store to stamp the entry itself; the callsign must come out
    // trimmed and in capitals.
    TFreeDvRxLogEntry now = Entry(QDateTime(), " q9zzz ");
    const std::int64_t id = store.AppendRxLogEntry(now);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_GT(id, 0);
    const QStringList row = Sql(QStringLiteral("SELECT Id, LoggedAtUTC, LoggedEpoch, RemoteCallsign FROM freedv_rx_history"));
    // ASSERT rather than EXPECT, because the next line indexes the first row.
    ASSERT_EQ(row.size(), 1);
    const QStringList f = row[0].split('|');
    EXPECT_EQ(f[0].toLongLong(), id);
    const qint64 epoch = f[2].toLongLong();
    EXPECT_GE(epoch, before);
    EXPECT_LE(epoch, after);
    // The time is stored twice, as text and as epoch seconds, and both must name the same second:
    // sorting uses the number, reading back uses the text.
    EXPECT_EQ(f[1], QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    EXPECT_EQ(f[3], "Q9ZZZ");
    store.ClearRxLogEntries();

    // Equal seconds: the newer row first. A date-time 0 is stamped too.
    const std::int64_t a = store.AppendRxLogEntry(Entry(At(10, 0, 0), "Q9AAA"));
    const std::int64_t b = store.AppendRxLogEntry(Entry(At(11, 0, 0), "Q9BBB"));
    const std::int64_t c = store.AppendRxLogEntry(Entry(At(10, 0, 0), "Q9CCC"));
    const std::int64_t d = store.AppendRxLogEntry(Entry(At(11, 0, 0), "Q9DDD"));
    EXPECT_EQ(QSet<std::int64_t>({a, b, c, d}).size(), 4);
    const auto ids = [&](int ALimit) {
        QList<std::int64_t> out;
        for (const TFreeDvRxLogEntry& e : store.GetRecentRxLogEntries(ALimit))
            out << e.Id;
        return out;
    };
    // Limits below 1 are raised to 1. This matters for negative ones, since SQLite takes a
    // negative LIMIT as no limit and would return the whole history.
    EXPECT_EQ(ids(0), QList<std::int64_t>{d});
    EXPECT_EQ(ids(-5), QList<std::int64_t>{d});
    // By time descending, then by id descending: the 11:00 rows d and b come first, then c before
    // a at 10:00.
    EXPECT_EQ(ids(3), (QList<std::int64_t>{d, b, c}));
    EXPECT_EQ(ids(100), (QList<std::int64_t>{d, b, c, a}));

    const TFreeDvRxLogEntry got = store.GetRecentRxLogEntries(1).front();
    EXPECT_EQ(got.LoggedAtUTC, At(11, 0, 0));
    EXPECT_EQ(got.RemoteCallsign, "Q9DDD");
    EXPECT_EQ(got.FrequencyKHz, 14236.5);
    EXPECT_EQ(got.Band, "20m");
    EXPECT_EQ(got.FreeDvMode, "700D");
    EXPECT_EQ(got.SnrDb, 6.25f);
    EXPECT_EQ(got.DecodedText, "RADE EOO");

    // A time text that does not read gives the current time.
    Sql("INSERT INTO freedv_rx_history(LoggedAtUTC, LoggedEpoch) VALUES('garbage', 9999999999)");
    // The planted epoch lies far in the future, which puts this row at the front; the returned
    // time comes from the unreadable text and so falls back to now.
    const TFreeDvRxLogEntry odd = store.GetRecentRxLogEntries(1).front();
    EXPECT_GE(odd.LoggedAtUTC.toSecsSinceEpoch(), before);

    // Settings are saved first so that the count below can prove that clearing the history leaves
    // the other table alone.
    store.SaveSettings(TFreeDvSettings::CreateDefault());
    store.ClearRxLogEntries();
    EXPECT_TRUE(store.GetRecentRxLogEntries(10).isEmpty());
    EXPECT_EQ(Sql("SELECT count(*) FROM freedv_settings"), QStringList{"30"});
}

TEST_F(FreeDvStoreTest, QuotesWildcardsAndLongTextsStoreUnchanged)
{
    TFreeDVStorage store;
    QString longText;
    while (longText.size() < 65536)
        longText += QStringLiteral("it's \"quoted\" 100% _under_ \\; DROP TABLE freedv_settings; -- ");
    TFreeDvSettings s = TFreeDvSettings::CreateDefault();
    s.TxBeaconText = longText;
    // Text that would end the literal and run a statement of its own if the store pasted values
    // into its SQL instead of binding them.
    s.WsjtxUdpHost = QStringLiteral("'); DELETE FROM freedv_rx_history; --");
    s.ReporterStatusMsg = QStringLiteral("%_%");
    store.SaveSettings(s);
    // Also shows that the trailing space of the long text survives both the save and the limits
    // applied on loading.
    EXPECT_EQ(store.LoadSettings(), s);

    // Already in capitals and without outer spaces, so the callsign normalising leaves it as it
    // is.
    TFreeDvRxLogEntry e = Entry(At(9, 0, 0), "O'Q9\"%_");
    e.DecodedText = longText;
    e.Band = QStringLiteral("%");
    store.AppendRxLogEntry(e);
    const TFreeDvRxLogEntry got = store.GetRecentRxLogEntries(5).front();
    EXPECT_EQ(got.RemoteCallsign, QStringLiteral("O'Q9\"%_"));
    EXPECT_EQ(got.DecodedText, longText);
    EXPECT_EQ(got.Band, QStringLiteral("%"));
}

TEST_F(FreeDvStoreTest, WhileSuspendedEveryCallRaisesAndNothingReopensTheFile)
{
    auto store = std::make_unique<TFreeDVStorage>();
    // Puts a row in the file, so that the empty history after resuming proves a new database was
    // made.
    store->AppendRxLogEntry(Entry(At(9, 0, 0), "Q9AAA"));
    store->SuspendConnection();
    // SQLite may keep a write-ahead log and a shared-memory file beside the database; all three
    // go, so nothing of the old content can come back.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(Path() + QLatin1String(suffix));
    EXPECT_THROW(store->LoadSettings(), TDatabaseError);
    EXPECT_THROW(store->SaveSettings(TFreeDvSettings::CreateDefault()), TDatabaseError);
    EXPECT_THROW(store->AppendRxLogEntry(Entry(At(9, 0, 0), "Q9AAA")), TDatabaseError);
    EXPECT_THROW(store->GetRecentRxLogEntries(5), TDatabaseError);
    EXPECT_THROW(store->ClearRxLogEntries(), TDatabaseError);
    // A call that opened the file on demand before failing would have created it again.
    EXPECT_FALSE(QFileInfo::exists(Path()));

    store->ResumeConnection();
    EXPECT_FALSE(store->IsSuspended());
    // An empty result rather than an error means that the tables were laid out again in the new
    // file.
    EXPECT_TRUE(store->GetRecentRxLogEntries(5).isEmpty());
    EXPECT_EQ(store->LoadSettings().Mode, fdvModeRadeV1);
    EXPECT_GT(store->AppendRxLogEntry(Entry(At(9, 0, 0), "Q9AAA")), 0);
}

TEST_F(FreeDvStoreTest, TablesAlreadyThereAreLeftAsTheyAre)
{
    // No store has run yet, so the directory must be made before the SQL helper can create the
    // file in it.
    QDir().mkpath(FData.DataDir());
    // The extra Note column is the marker: a store that rebuilt the table would lose it.
    const QString settingsSql = "CREATE TABLE freedv_settings (SettingKey TEXT PRIMARY KEY, SettingValue TEXT, Note TEXT)";
    const QString historySql = "CREATE TABLE freedv_rx_history (Id INTEGER PRIMARY KEY AUTOINCREMENT, LoggedAtUTC TEXT "
                               "NOT NULL, LoggedEpoch INTEGER NOT NULL, FrequencyKHz REAL DEFAULT 0, Band TEXT, "
                               "FreeDvMode TEXT, RemoteCallsign TEXT, SnrDb REAL DEFAULT 0, DecodedText TEXT)";
    // The two forms of the time agree: 1704164645 is 2024-01-02 03:04:05 UTC.
    Sql(settingsSql + ";" + historySql +
        ";INSERT INTO freedv_settings VALUES('vox_hang_ms', '700', 'old');"
        "INSERT INTO freedv_rx_history(LoggedAtUTC, LoggedEpoch, RemoteCallsign) "
        "VALUES('2024-01-02T03:04:05Z', 1704164645, 'Q9OLD');");
    TFreeDVStorage store;
    // SQLite keeps the CREATE text as it was given, so equality here means that neither table was
    // altered or replaced.
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE type = 'table' AND name LIKE 'freedv%' ORDER BY name"),
              (QStringList{historySql, settingsSql}));
    EXPECT_EQ(store.LoadSettings().VoxHangMs, 700);
    const QList<TFreeDvRxLogEntry> rows = store.GetRecentRxLogEntries(5);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].RemoteCallsign, "Q9OLD");
    EXPECT_EQ(rows[0].LoggedAtUTC, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

using Support::TReadOnlyFile;

TEST_F(FreeDvStoreTest, AReadOnlyFileRefusesWritesWithAClearErrorAndStillReads)
{
    {
        // Lives in its own block so that its connection is closed before the file is made
        // read-only.
        TFreeDVStorage first;
        TFreeDvSettings s = TFreeDvSettings::CreateDefault();
        s.VoxHangMs = 700;
        first.SaveSettings(s);
        first.AppendRxLogEntry(Entry(At(9, 0, 0), "Q9AAA"));
    }
    // Declared ahead of the store, so it outlives the store's connection.
    TReadOnlyFile readOnly(Path());
    if (!readOnly.Done())
        GTEST_SKIP() << "this file system lets no one make " << Path().toStdString() << " read-only";
    // Construction has to succeed although nothing can be written; the tables are already there
    // from the first store.
    TFreeDVStorage store;
    EXPECT_EQ(store.LoadSettings().VoxHangMs, 700);
    // Looks for "readonly", the word in SQLite's own message for a refused write. Catching only
    // TDatabaseError means that another exception type fails the test too.
    const auto expectReadOnly = [](const std::function<void()>& AWrite, const char* AWhat) {
        try {
            AWrite();
            ADD_FAILURE() << AWhat << " reported success on a read-only file";
        } catch (const TDatabaseError& e) {
            EXPECT_TRUE(e.Text().contains("readonly")) << AWhat << ": " << e.what();
        }
    };
    expectReadOnly([&] { store.SaveSettings(TFreeDvSettings::CreateDefault()); }, "SaveSettings");
    expectReadOnly([&] { store.AppendRxLogEntry(Entry(At(9, 5, 0), "Q9BBB")); }, "AppendRxLogEntry");
    // The lock was let go and nothing changed.
    EXPECT_EQ(store.LoadSettings().VoxHangMs, 700);
    EXPECT_EQ(store.GetRecentRxLogEntries(5).size(), 1);
}

} // namespace
