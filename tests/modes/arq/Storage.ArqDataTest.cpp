/*
 * Runs TArqDataStorage against a real SQLite file in a temporary data folder and checks what it
 * writes, reads back and refuses. Tests build the store first, which lays out the tables, then
 * look at the same file from outside, through the sqlite3 tool (Sql) or a second connection
 * (Side). Settings are followed through two stages, the rule that reads each key's text and the
 * repair of the whole record; sessions are followed through stamping, trimming, ordering and
 * deletion. The remaining tests make a write fail by trigger, suspension, file mode or lock, and
 * then check that the earlier rows stand and the store still works.
 */
#include "Storage.ArqData.h"

#include "Support.ReadOnlyFile.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

using namespace Model::ArqData;
using Storage::TArqDataStorage;
using Storage::TDatabaseError;

namespace {

// Gives each test its own data folder, a German default QLocale and helpers that reach the
// database without going through the store, so a mistake shared by the store's writing and reading
// cannot hide itself.
class ArqStoreTest : public ::testing::Test
{
protected:
    // Under a German default QLocale a number formatted or parsed through that default would use a
    // decimal comma. It is set before the test body builds its store, and the destructor puts the
    // C locale back so that later tests are not affected.
    ArqStoreTest() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~ArqStoreTest() override { QLocale::setDefault(QLocale::c()); }

    // Declared before FSide, so it is destroyed after it: the side connection is gone before the
    // folder object goes.
    Support::TTempDataDir FData;
    QString Path() const { return FData.DatabasePath(); }
    // Returns one string per result row with the columns joined by '|', which is the form the
    // expected lists are written in.
    QStringList Sql(const QString& ASql) { return Support::Sqlite3Lines(Path(), ASql); }
    // Ordering by rowid gives the order in which the keys were first inserted. An upsert that
    // updates keeps a row's rowid, so the order also holds after later saves.
    QStringList SettingRows() { return Sql(QStringLiteral("SELECT SettingKey, SettingValue FROM arq_settings ORDER BY rowid")); }

    // A connection of the test's own beside the store's (values bound, any size).
    Storage::TDatabase& Side()
    {
        // Opened on first use, so tests that don't need a second connection run with the store's
        // alone. Call it after the store exists when the statement needs the tables.
        if (!FSide.IsOpen())
            FSide.Open(Path());
        return FSide;
    }
    // Plants one stored text exactly as given, bypassing the store's own formatting and repair.
    // std::nullopt becomes SQL NULL, which the tests keep apart from an empty string.
    void Put(const char* AKey, const std::optional<QString>& AValue)
    {
        Storage::TStatement q(Side(), "INSERT INTO arq_settings(SettingKey, SettingValue) VALUES(:k, :v) "
                                      "ON CONFLICT(SettingKey) DO UPDATE SET SettingValue = excluded.SettingValue");
        q.Bind(":k", AKey);
        if (AValue)
            q.Bind(":v", *AValue);
        else
            q.BindNull(":v");
        q.Exec();
    }

    Storage::TDatabase FSide;

    // Fixed instants on one day in UTC, so expected texts and epochs don't depend on the machine's
    // time zone or clock.
    static QDateTime At(int AHour, int AMinute, int ASecond, int AMs = 0)
    {
        return QDateTime(QDate(2026, 5, 1), QTime(AHour, AMinute, ASecond, AMs), Qt::UTC);
    }
    // Fills every field the store is asked to keep except Id, which the store assigns. The byte
    // count is larger than 32 bits can hold, so a narrowed column or cast would show, and 7.5 is
    // exact in binary, so floats can be compared with ==.
    static TArqSessionRecord Session(const QDateTime& AAt, const char* ACall)
    {
        TArqSessionRecord r;
        r.SavedAtUTC = AAt;
        r.RemoteCallsign = QString::fromUtf8(ACall);
        r.RemoteGrid = QStringLiteral("FN31");
        r.FrequencyKHz = 14109.0;
        r.Band = QStringLiteral("20m");
        r.EngineName = QStringLiteral("OFDM");
        r.BandwidthHz = 2300;
        r.LastSnrDb = 7.5f;
        r.BytesTransferred = 123456789012LL;
        r.Transcript = QStringLiteral("hello\r\n");
        return r;
    }
    // Ids of the newest sessions in the order the store lists them.
    QList<std::int64_t> Ids(TArqDataStorage& AStore, int ALimit)
    {
        QList<std::int64_t> out;
        for (const TArqSessionRecord& r : AStore.GetRecentSessions(ALimit))
            out << r.Id;
        return out;
    }
};

// The C library's numbers under a German locale for as long as the object
// lives: generated into a folder of the test's own when the system has none.
class TGermanCLocale
{
public:
    // Tries an installed locale first, then one built with localedef. Each way of failing leaves
    // FActive false and fills FReason, so the test can skip with an explanation instead of
    // failing.
    TGermanCLocale()
    {
        // A null locale name only asks for the current setting. The returned text may be
        // overwritten by the next setlocale call, so it is copied into FSaved before the locale is
        // changed.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        FSaved = previous ? previous : "C";
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            FActive = true;
            return;
        }
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty() || !FDir.isValid()) {
            FReason = "no de_DE.UTF-8 locale and no localedef to generate one";
            return;
        }
        QProcess p;
        // Given a path, localedef writes the compiled locale there as a folder. The folder is
        // named de_DE.UTF-8 because that is the name looked up below the LOCPATH directory later.
        p.start(localedef, {"-i", "de_DE", "-f", "UTF-8", FDir.filePath("de_DE.UTF-8")});
        // A timeout counts as a failure just like a nonzero exit code, so a hanging localedef
        // costs at most a minute.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            FReason = "localedef could not generate de_DE.UTF-8: " + p.readAllStandardError().toStdString();
            return;
        }
        ::setenv("LOCPATH", QFile::encodeName(FDir.path()).constData(), 1);
        // Has to come after LOCPATH is set, since the C library consults that variable when it
        // loads the locale.
        FActive = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!FActive)
            FReason = "the generated de_DE.UTF-8 locale did not load";
    }
    // The C locale belongs to the whole process, so leaving it German would change number
    // formatting in every test that runs afterwards.
    ~TGermanCLocale()
    {
        std::setlocale(LC_ALL, FSaved.c_str());
        ::unsetenv("LOCPATH");
    }
    bool Active() const { return FActive; }
    // Meaningful only when Active() is false; it stays empty otherwise.
    const std::string& Reason() const { return FReason; }

private:
    QTemporaryDir FDir;
    std::string FSaved;
    std::string FReason;
    bool FActive = false;
};

} // namespace

// Pins the schema column by column, because existing databases depend on it, and then checks that
// no rows at all reads as the default settings.
TEST_F(ArqStoreTest, TheTablesAndTheIndexAreLaidOutAndAnEmptyTableLoadsTheDefaults)
{
    TArqDataStorage store;
    EXPECT_EQ(store.DatabasePath(), Path());
    // The sqlite_ names are left out because SQLite makes an automatic index for the text primary
    // key whose name contains the table's name and would otherwise match '%arq%'.
    EXPECT_EQ(Sql("SELECT type, name FROM sqlite_master WHERE name LIKE '%arq%' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
              (QStringList{"table|arq_sessions", "table|arq_settings", "index|idx_arq_sessions_epoch"}));
    // Each line reads name|type|not null|default|primary key, with '-' for a column without a
    // default. The name notnull is quoted because it is also an SQL keyword.
    const QString columns = "SELECT name, type, \"notnull\", ifnull(dflt_value, '-'), pk FROM pragma_table_info('%1')";
    EXPECT_EQ(Sql(columns.arg("arq_settings")), (QStringList{"SettingKey|TEXT|0|-|1", "SettingValue|TEXT|0|-|0"}));
    // For example, "SavedEpoch|INTEGER|1|-|0" is a required integer without a default, so an
    // insert that leaves it out fails, while one that leaves out BandwidthHz gets 500.
    EXPECT_EQ(Sql(columns.arg("arq_sessions")),
              (QStringList{"Id|INTEGER|0|-|1", "SavedAtUTC|TEXT|1|-|0", "SavedEpoch|INTEGER|1|-|0",
                           "RemoteCallsign|TEXT|0|-|0", "RemoteGrid|TEXT|0|-|0", "FrequencyKHz|REAL|0|0|0",
                           "Band|TEXT|0|-|0", "EngineName|TEXT|0|-|0", "BandwidthHz|INTEGER|0|500|0",
                           "LastSnrDb|REAL|0|0|0", "BytesTransferred|INTEGER|0|0|0", "Transcript|TEXT|0|-|0"}));
    // The column list does not show AUTOINCREMENT, so the table's own SQL is searched for it. It
    // keeps ids from being reused after rows are deleted, which the session test relies on.
    EXPECT_TRUE(Sql("SELECT sql FROM sqlite_master WHERE name = 'arq_sessions'")
                    .join(' ')
                    .contains("Id INTEGER PRIMARY KEY AUTOINCREMENT"));
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name = 'idx_arq_sessions_epoch'"),
              QStringList{"CREATE INDEX idx_arq_sessions_epoch ON arq_sessions(SavedEpoch DESC)"});
    EXPECT_EQ(store.LoadSettings(), TArqSettings::CreateDefault());
}

// Saves a record that mixes valid values with some the repair has to change, checks the raw rows
// against literal texts, and only then loads them, so writing and reading are proved separately.
TEST_F(ArqStoreTest, ASaveWritesTheRepairedValuesOfAll28KeysInTheirOrderAndLoadsThemBack)
{
    TArqDataStorage store;
    TArqSettings s = TArqSettings::CreateDefault();
    s.Engine = aekExternalArdopTnc;
    s.Bandwidth = abw2750;
    s.RxInputDevice = "Radio In";
    s.TxOutputDevice = "Radio Out";
    // Levels are stored with one decimal, so -6.26 becomes the text "-6.3" and the loaded value
    // differs from the one saved.
    s.TxDriveDb = -6.26f;
    s.RxGainDb = 30; // above the range: written as 24.0
    s.PttMethod = Model::FreeDV::fdvPttSerialRts;
    s.PttSerialPort = "/dev/ttyUSB0";
    s.RigLockPolicy = Model::FreeDvRigLock::fdvRigLockData;
    s.ListenEnabled = false;
    s.BusyChannelDetect = false;
    s.AutoSaveRxFiles = false;
    s.CompressTransfers = false;
    s.CallRetries = 12;
    s.BeaconIntervalMin = 15;
    s.StatusBeaconText = "QRV Q9ZZZ";
    s.TncServerMode = atsmKissTcp;
    s.TncServerPort = 80; // repaired to the KISS port
    s.ExtTncHost = "tnc.local";
    s.ExtTncControlPort = 9000;
    s.ExtTncDataPort = 0; // repaired to 9001
    s.ManagedArdopPort = 8600;
    s.IncludeSnrAndBwInNotes = false;
    s.BroadcastWsjtxUdp = false;
    s.WsjtxUdpHost = "10.0.0.5";
    s.WsjtxUdpPort = 2333;
    s.DirectoryBandFilter = "20m";
    s.DirectoryPanelWidth = 512;
    store.SaveSettings(s);

    // Enums are stored as their integer values, switches as 1 or 0, and levels and widths with one
    // decimal. The port 80 is below what the repair accepts, and with the KISS mode chosen it
    // becomes 8100; the data port 0 becomes one above the control port, 9000 + 1.
    const QStringList expected{
        "engine|3", "bandwidth|5", "rx_in_dev|Radio In", "tx_out_dev|Radio Out", "tx_drive_db|-6.3",
        "rx_gain_db|24.0", "ptt_method|2", "ptt_serial_port|/dev/ttyUSB0", "rig_lock_policy|1",
        "listen_enabled|0", "busy_detect|0", "auto_save_rx_files|0", "compress_transfers|0", "call_retries|12",
        "beacon_interval_min|15", "beacon_text|QRV Q9ZZZ", "tnc_server_mode|2", "tnc_server_port|8100",
        "ext_tnc_host|tnc.local", "ext_tnc_ctl_port|9000", "ext_tnc_dat_port|9001", "managed_ardop_port|8600",
        "inc_snr_bw_notes|0", "udp_broadcast|0", "udp_host|10.0.0.5", "udp_port|2333", "dir_band_filter|20m",
        "dir_panel_width|512.0"};
    EXPECT_EQ(SettingRows(), expected);
    // The repair is applied to a copy as well, so the loaded record is compared with what should
    // have been stored, not with the raw input.
    TArqSettings repaired = s;
    repaired.ClampAndValidate();
    TArqSettings loaded = store.LoadSettings();
    EXPECT_EQ(loaded.TxDriveDb, -6.3f); // the stored text, one decimal
    // Rounding to one decimal is the one expected difference. Once that has been checked, the
    // field is evened out so that the whole records can be compared.
    loaded.TxDriveDb = repaired.TxDriveDb;
    EXPECT_EQ(loaded, repaired);

    // A second save updates the rows in place.
    s.TxDriveDb = -0.04f; // one decimal, no "-0.0"
    store.SaveSettings(s);
    // A count still at 28 shows that the second save added no duplicate keys. The value -0.04
    // rounds to zero, and the text must carry no minus sign.
    EXPECT_EQ(Sql("SELECT count(*) FROM arq_settings"), QStringList{"28"});
    EXPECT_EQ(Sql("SELECT SettingValue FROM arq_settings WHERE SettingKey = 'tx_drive_db'"), QStringList{"0.0"});
}

// Plants raw texts and checks what LoadSettings makes of them. An enum outside its values falls
// back to its default, a number outside its range is clamped, and text that is no number gives the
// default. So call_retries "50" reads as 20 while "abc" reads as 8. A switch is off only for
// exactly "0"; " 0", an empty text and NULL all read as on.
TEST_F(ArqStoreTest, EachStoredTextIsReadByItsKeysRuleBeforeTheRepair)
{
    TArqDataStorage store;
    const struct
    {
        // A list, because some results depend on two keys: tnc_server_port 80 reads as 8300 on its
        // own but as 8100 when tnc_server_mode is 2.
        std::vector<std::pair<const char*, std::optional<QString>>> Rows;
        // Looks only at the fields its case is about; keys that were not planted are expected to
        // hold their defaults.
        std::function<bool(const TArqSettings&)> Check;
    } cases[] = {
        {{{"engine", "7"}}, [](auto& s) { return s.Engine == aekCodec2Ofdm; }},
        {{{"engine", "x"}}, [](auto& s) { return s.Engine == aekCodec2Ofdm; }},
        {{{"engine", "-1"}}, [](auto& s) { return s.Engine == aekCodec2Ofdm; }},
        {{{"engine", " 2 "}}, [](auto& s) { return s.Engine == aekExternalVaraTnc; }},
        {{{"bandwidth", "6"}}, [](auto& s) { return s.Bandwidth == abw500; }},
        {{{"bandwidth", "0"}}, [](auto& s) { return s.Bandwidth == abw200; }},
        {{{"ptt_method", "4"}}, [](auto& s) { return s.PttMethod == Model::FreeDV::fdvPttCat; }},
        {{{"rig_lock_policy", "3"}}, [](auto& s) { return s.RigLockPolicy == Model::FreeDvRigLock::fdvRigLockSsb; }},
        {{{"tnc_server_mode", "3"}}, [](auto& s) { return s.TncServerMode == atsmVaraTcp; }},
        {{{"tnc_server_mode", "0"}}, [](auto& s) { return s.TncServerMode == atsmOff; }},
        {{{"listen_enabled", ""}}, [](auto& s) { return s.ListenEnabled; }},
        {{{"listen_enabled", "yes"}}, [](auto& s) { return s.ListenEnabled; }},
        {{{"listen_enabled", std::nullopt}}, [](auto& s) { return s.ListenEnabled; }},
        {{{"listen_enabled", " 0"}}, [](auto& s) { return s.ListenEnabled; }},
        {{{"listen_enabled", "0"}}, [](auto& s) { return !s.ListenEnabled; }},
        {{{"compress_transfers", "0"}}, [](auto& s) { return !s.CompressTransfers && s.AutoSaveRxFiles; }},
        {{{"tnc_server_port", "80"}}, [](auto& s) { return s.TncServerPort == 8300; }},
        {{{"tnc_server_port", "80"}, {"tnc_server_mode", "2"}}, [](auto& s) { return s.TncServerPort == 8100; }},
        {{{"tnc_server_port", "70000"}}, [](auto& s) { return s.TncServerPort == 65530; }},
        {{{"tnc_server_port", "x"}}, [](auto& s) { return s.TncServerPort == 8300; }},
        {{{"call_retries", "50"}}, [](auto& s) { return s.CallRetries == 20; }},
        {{{"call_retries", "abc"}}, [](auto& s) { return s.CallRetries == 8; }},
        {{{"call_retries", "99999999999999999999"}}, [](auto& s) { return s.CallRetries == 8; }},
        {{{"beacon_interval_min", "x"}}, [](auto& s) { return s.BeaconIntervalMin == 0; }},
        {{{"beacon_interval_min", "30"}}, [](auto& s) { return s.BeaconIntervalMin == 30; }},
        // The read clamp comes first; the repair mends only 0 and 65535.
        {{{"ext_tnc_dat_port", "0"}}, [](auto& s) { return s.ExtTncDataPort == 1; }},
        {{{"ext_tnc_dat_port", "65535"}}, [](auto& s) { return s.ExtTncDataPort == 65534; }},
        {{{"ext_tnc_ctl_port", "0"}}, [](auto& s) { return s.ExtTncControlPort == 1; }},
        {{{"ext_tnc_ctl_port", "65535"}}, [](auto& s) { return s.ExtTncControlPort == 65530; }},
        {{{"managed_ardop_port", "80"}}, [](auto& s) { return s.ManagedArdopPort == 1024; }},
        {{{"udp_port", "0"}}, [](auto& s) { return s.WsjtxUdpPort == 1; }},
        {{{"udp_port", "99999"}}, [](auto& s) { return s.WsjtxUdpPort == 65535; }},
        {{{"tx_drive_db", "-12.5"}}, [](auto& s) { return s.TxDriveDb == -12.5f; }},
        {{{"tx_drive_db", "-3,5"}}, [](auto& s) { return s.TxDriveDb == -6.0f; }},
        {{{"tx_drive_db", "nan"}}, [](auto& s) { return s.TxDriveDb == -6.0f; }},
        {{{"rx_gain_db", "1e300"}}, [](auto& s) { return s.RxGainDb == 24.0f; }},
        {{{"dir_panel_width", "1000"}}, [](auto& s) { return s.DirectoryPanelWidth == 760.0f; }},
        {{{"dir_panel_width", "inf"}}, [](auto& s) { return s.DirectoryPanelWidth == 430.0f; }},
        // An existing text row replaces the default, even empty or NULL; the
        // repair then refills the blank hosts and band filter only.
        {{{"beacon_text", ""}}, [](auto& s) { return s.StatusBeaconText.isEmpty(); }},
        {{{"beacon_text", std::nullopt}}, [](auto& s) { return s.StatusBeaconText.isEmpty(); }},
        {{{"ext_tnc_host", ""}}, [](auto& s) { return s.ExtTncHost == "127.0.0.1"; }},
        {{{"ext_tnc_host", " tnc "}}, [](auto& s) { return s.ExtTncHost == " tnc "; }},
        {{{"dir_band_filter", std::nullopt}}, [](auto& s) { return s.DirectoryBandFilter == "ALL"; }},
        {{{"rx_in_dev", " it's 100% _x_ "}}, [](auto& s) { return s.RxInputDevice == " it's 100% _x_ "; }},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty table. Without this, the mode 2 planted by one case would
        // still be there for the next and turn its expected port 8300 into 8100.
        Side().Exec("DELETE FROM arq_settings");
        std::string what;
        // Collects the planted keys and texts as a label, since a failed lambda would otherwise
        // not tell which row of the table it came from.
        for (const auto& [key, value] : c.Rows) {
            Put(key, value);
            what += std::string(key) + " = " + (value ? value->toStdString() : "NULL") + "; ";
        }
        // The order of the two stages shows in the results. An ext_tnc_dat_port of "0" is clamped
        // to 1 while it is read, so the repair, which would turn 0 into control port plus one, no
        // longer sees a 0. The 20-digit call_retries doesn't fit even in 64 bits and counts as
        // unreadable, giving 8 rather than the upper limit 20.
        EXPECT_TRUE(c.Check(store.LoadSettings())) << what;
    }
}

// The fixture makes only Qt's default locale German; here the C library's is German too, so
// printf- or strtod-style conversions in the store would show a comma.
TEST_F(ArqStoreTest, StoredNumbersReadWithThePointUnderAGermanLocale)
{
    // Created before the store, so the German numbers are already in force when the store opens
    // and stay so until it has been destroyed.
    TGermanCLocale german;
    if (!german.Active())
        GTEST_SKIP() << german.Reason();
    char buffer[32];
    // Checks the precondition itself: if snprintf still printed "1.5", the rest of the test would
    // pass without proving anything.
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5") << "the C library does not follow the German locale";

    TArqDataStorage store;
    TArqSettings s = TArqSettings::CreateDefault();
    s.TxDriveDb = -12.5f;
    s.RxGainDb = 3.25f;
    s.DirectoryPanelWidth = 512.5f;
    store.SaveSettings(s);
    // 3.25 lies exactly between two one-decimal values and is representable in binary, so the
    // expected "3.2" is rounding to the even digit, not truncation.
    EXPECT_EQ(Sql("SELECT SettingValue FROM arq_settings WHERE SettingKey IN ('tx_drive_db', 'rx_gain_db', "
                  "'dir_panel_width') ORDER BY rowid"),
              (QStringList{"-12.5", "3.2", "512.5"}));
    Put("rx_gain_db", QStringLiteral("7.5"));
    Put("tx_drive_db", QStringLiteral("-1,5")); // a comma is no number here
    // The text "-1,5" must be rejected as a whole and give the default -6.0. Reading it up to the
    // comma would give -1, and reading it by the German rules -1.5.
    const TArqSettings loaded = store.LoadSettings();
    EXPECT_EQ(loaded.RxGainDb, 7.5f);
    EXPECT_EQ(loaded.TxDriveDb, -6.0f);
    EXPECT_EQ(loaded.DirectoryPanelWidth, 512.5f);
}

// Makes one key fail partway through a save, first while the rows are being inserted and then
// while they are being updated. RAISE(ABORT) undoes only the statement that failed, so the 19 keys
// written before it disappear only if the whole save is one transaction that is rolled back.
TEST_F(ArqStoreTest, AFailingWriteRollsTheWholeSaveBack)
{
    TArqDataStorage store;
    // The 20th key of the list.
    Sql("CREATE TRIGGER no_ctl BEFORE INSERT ON arq_settings WHEN NEW.SettingKey = 'ext_tnc_ctl_port' "
        "BEGIN SELECT RAISE(ABORT, 'control port refused'); END;");
    try {
        store.SaveSettings(TArqSettings::CreateDefault());
        ADD_FAILURE() << "the save reported success";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.Text().contains("control port refused")) << e.what();
    }
    EXPECT_EQ(Sql("SELECT count(*) FROM arq_settings"), QStringList{"0"});

    // The insert trigger has to go before the starting rows can be saved. Its replacement fires on
    // updates only, so the next save, which fills an empty table, passes.
    Sql("DROP TRIGGER no_ctl;"
        "CREATE TRIGGER no_ctl BEFORE UPDATE ON arq_settings WHEN NEW.SettingKey = 'ext_tnc_ctl_port' "
        "BEGIN SELECT RAISE(ABORT, 'control port refused'); END;");
    store.SaveSettings(TArqSettings::CreateDefault());
    const QStringList saved = SettingRows();
    ASSERT_EQ(saved.size(), 28);
    TArqSettings changed = TArqSettings::CreateDefault();
    // Engine and call retries come before the refused control port in the writing order, so a save
    // that was only partly undone would leave them changed in the rows compared below.
    changed.Engine = aekArdopNative;
    changed.CallRetries = 5;
    changed.ExtTncControlPort = 9100;
    EXPECT_THROW(store.SaveSettings(changed), TDatabaseError);
    EXPECT_EQ(SettingRows(), saved);

    // Nothing was left locked or open: the store works on.
    Sql("DROP TRIGGER no_ctl");
    store.SaveSettings(changed);
    // The store writes repaired values, so the expected record goes through the same repair before
    // it is compared.
    changed.ClampAndValidate();
    EXPECT_EQ(store.LoadSettings(), changed);
}

// Follows sessions through saving, listing, deleting and clearing, checking the stored columns
// with the sqlite3 tool and the order through GetRecentSessions.
TEST_F(ArqStoreTest, SessionsAreStampedTrimmedAndListedNewestFirst)
{
    TArqDataStorage store;
    // The clock is read before and after the save, so the stamp can be checked as lying between
    // the two without knowing it exactly.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // A default QDateTime is invalid, which asks the store to stamp the record with the current
    // time.
    TArqSessionRecord now = Session(QDateTime(), " Q9ZZZ ");
    now.RemoteGrid = " FN31pr ";
    now.Band = " 20m\t";
    now.EngineName = "  OFDM ";
    now.Transcript = "  as given  ";
    const std::int64_t first = store.SaveSessionRecord(now);
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    EXPECT_GT(first, 0);
    const QStringList row = Sql(QStringLiteral("SELECT Id, SavedAtUTC, SavedEpoch, RemoteCallsign, RemoteGrid, Band, "
                                               "EngineName, Transcript FROM arq_sessions"));
    ASSERT_EQ(row.size(), 1);
    // Splitting at '|' works because none of the chosen values contains that character.
    const QStringList f = row[0].split('|');
    EXPECT_EQ(f[0].toLongLong(), first);
    const qint64 epoch = f[2].toLongLong();
    EXPECT_GE(epoch, before);
    EXPECT_LE(epoch, after);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$").match(f[1]).hasMatch()) << f[1].toStdString();
    // The first 19 characters are the date and time without the milliseconds. Comparing them with
    // the epoch shows that both columns describe the same second.
    EXPECT_EQ(f[1].left(19), QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString("yyyy-MM-dd'T'HH:mm:ss"));
    // The call, grid, band and engine lose their surrounding blanks and tabs, while the transcript
    // keeps its own.
    EXPECT_EQ(f.mid(3), (QStringList{"Q9ZZZ", "FN31pr", "20m", "OFDM", "  as given  "}));

    // A time stamp before date-time 0 is stamped with now too.
    const std::int64_t second = store.SaveSessionRecord(Session(QDateTime(QDate(1800, 1, 1), QTime(0, 0), Qt::UTC), "Q9OLD"));
    EXPECT_GT(second, first);
    EXPECT_GE(Sql(QStringLiteral("SELECT SavedEpoch FROM arq_sessions WHERE Id = %1").arg(second))[0].toLongLong(), before);
    store.ClearSessions();
    EXPECT_TRUE(store.GetRecentSessions(10).isEmpty());

    // Milliseconds in the text, whole seconds in the epoch; equal seconds: the higher Id first.
    const std::int64_t a = store.SaveSessionRecord(Session(At(10, 0, 0, 250), "Q9AAA"));
    const std::int64_t b = store.SaveSessionRecord(Session(At(12, 34, 56, 789), "Q9BBB"));
    const std::int64_t c = store.SaveSessionRecord(Session(At(10, 0, 0, 900), "Q9CCC"));
    const std::int64_t d = store.SaveSessionRecord(Session(At(12, 34, 56), "Q9DDD"));
    // Ids grow in the order of saving, whatever the time stamps are, and go on growing across the
    // clear.
    EXPECT_TRUE(a > second && b > a && c > b && d > c);
    EXPECT_EQ(Sql(QStringLiteral("SELECT SavedAtUTC, SavedEpoch FROM arq_sessions WHERE Id = %1").arg(b)),
              QStringList{QStringLiteral("2026-05-01T12:34:56.789Z|%1").arg(At(12, 34, 56).toSecsSinceEpoch())});
    // A limit of zero or below is treated as 1, so one session comes back instead of none or all.
    EXPECT_EQ(Ids(store, 0), QList<std::int64_t>{d});
    EXPECT_EQ(Ids(store, -5), QList<std::int64_t>{d});
    EXPECT_EQ(Ids(store, 3), (QList<std::int64_t>{d, b, c}));
    // b and d share the second 12:34:56, so the later id d comes first. a and c share 10:00:00,
    // where c leads for the same reason and not because of its 900 ms. A limit above the number of
    // rows returns what there is.
    EXPECT_EQ(Ids(store, 100), (QList<std::int64_t>{d, b, c, a}));

    // Takes b, the session saved with 789 ms, to show that the fraction is in the stored text but
    // not in the loaded time.
    const TArqSessionRecord got = store.GetRecentSessions(2)[1];
    EXPECT_EQ(got.Id, b);
    EXPECT_EQ(got.SavedAtUTC, At(12, 34, 56)); // from the epoch: whole seconds, UTC
    EXPECT_EQ(got.SavedAtUTC.timeSpec(), Qt::UTC);
    EXPECT_EQ(got.RemoteCallsign, "Q9BBB");
    EXPECT_EQ(got.RemoteGrid, "FN31");
    EXPECT_EQ(got.FrequencyKHz, 14109.0);
    EXPECT_EQ(got.Band, "20m");
    EXPECT_EQ(got.EngineName, "OFDM");
    EXPECT_EQ(got.BandwidthHz, 2300);
    EXPECT_EQ(got.LastSnrDb, 7.5f);
    EXPECT_EQ(got.BytesTransferred, 123456789012LL);
    EXPECT_EQ(got.Transcript, "hello\r\n");

    // The epoch decides, not the text; a row without a positive epoch reads as now
    // (and, at epoch 0, lists last).
    Sql("INSERT INTO arq_sessions(SavedAtUTC, SavedEpoch, RemoteCallsign) VALUES('2099-01-01T00:00:00.000Z', 0, 'Q9ZERO');"
        "INSERT INTO arq_sessions(SavedAtUTC, SavedEpoch, RemoteCallsign) VALUES('garbage', -7, 'Q9NEG');");
    const QList<TArqSessionRecord> all = store.GetRecentSessions(100);
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[4].RemoteCallsign, "Q9ZERO");
    EXPECT_EQ(all[5].RemoteCallsign, "Q9NEG");
    // Epoch 0 sorts above -7, so Q9ZERO is at index 4 and Q9NEG at index 5. Both load with the
    // current time, although the first one's text says 2099 and the second one's is no date.
    for (int i = 4; i < 6; ++i) {
        EXPECT_GE(all[i].SavedAtUTC.toSecsSinceEpoch(), before);
        EXPECT_EQ(all[i].BandwidthHz, 500); // the column's default
    }

    store.DeleteSession(b);
    store.DeleteSession(987654); // no such row: nothing happens
    EXPECT_EQ(Ids(store, 3), (QList<std::int64_t>{d, c, a}));
    // Puts the 28 settings rows in place so that the count below shows that clearing the sessions
    // leaves the settings alone.
    store.SaveSettings(TArqSettings::CreateDefault());
    store.ClearSessions();
    EXPECT_TRUE(store.GetRecentSessions(10).isEmpty());
    EXPECT_EQ(Sql("SELECT count(*) FROM arq_settings"), QStringList{"28"});
    // In an empty table without AUTOINCREMENT numbering would start from 1 again, and an id
    // remembered from before the clear could then mean a different session.
    EXPECT_GT(store.SaveSessionRecord(Session(At(9, 0, 0), "Q9NEW")), d) << "ids keep growing after a clear";
}

// Stores text full of quotes, wildcards and whole SQL statements. It has to come back as plain
// data, with both tables still there.
TEST_F(ArqStoreTest, AMegabyteTranscriptWithQuotesWildcardsEmojiAndLineBreaksStoresByteForByte)
{
    TArqDataStorage store;
    QString transcript;
    // size() counts UTF-16 units, and the emoji takes two of them but four bytes in UTF-8, so the
    // stored text is somewhat longer than a megabyte.
    while (transcript.size() < (1 << 20))
        transcript += QStringLiteral("it's \"quoted\" 100% _under_ \\; DROP TABLE arq_sessions; -- \U0001F4E1 73\r\n");
    TArqSessionRecord r = Session(At(8, 0, 0), "O'Q9\"%_");
    r.Transcript = transcript;
    r.EngineName = QStringLiteral("'); DELETE FROM arq_settings; --");
    r.Band = QStringLiteral("%");
    const std::int64_t id = store.SaveSessionRecord(r);
    const TArqSessionRecord got = store.GetRecentSessions(1).front();
    EXPECT_EQ(got.Id, id);
    EXPECT_EQ(got.Transcript.toUtf8(), transcript.toUtf8());
    EXPECT_EQ(got.RemoteCallsign, QStringLiteral("O'Q9\"%_"));
    EXPECT_EQ(got.EngineName, r.EngineName);
    EXPECT_EQ(got.Band, QStringLiteral("%"));
    // What the file holds, read by the sqlite3 tool, is the same bytes.
    EXPECT_EQ(Sql(QStringLiteral("SELECT length(CAST(Transcript AS BLOB)) = %1, count(*) FROM arq_sessions")
                      .arg(transcript.toUtf8().size())),
              QStringList{"1|1"});

    TArqSettings s = TArqSettings::CreateDefault();
    // 70000 characters are more than a 16-bit length can express, so a settings text cut at such a
    // limit would show in the comparison.
    s.StatusBeaconText = transcript.left(70000);
    s.WsjtxUdpHost = QStringLiteral("'); DELETE FROM arq_sessions; --");
    store.SaveSettings(s);
    EXPECT_EQ(store.LoadSettings(), s);
    // The host name saved just above contains a DELETE on the sessions. The session still being
    // listed shows that it was stored and not executed.
    EXPECT_EQ(store.GetRecentSessions(5).size(), 1);
}

// While suspended, the store must leave the file alone so that it can be replaced or removed. Each
// call has to raise instead of quietly opening the database again.
TEST_F(ArqStoreTest, WhileSuspendedEveryCallRaisesAndNothingReopensTheFile)
{
    auto store = std::make_unique<TArqDataStorage>();
    store->SaveSessionRecord(Session(At(9, 0, 0), "Q9AAA"));
    store->SuspendConnection();
    // In WAL mode SQLite keeps recent changes and shared state in these two companion files, so
    // they are removed together with the database rather than left for the new one.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(Path() + QLatin1String(suffix));
    EXPECT_THROW(store->LoadSettings(), TDatabaseError);
    EXPECT_THROW(store->SaveSettings(TArqSettings::CreateDefault()), TDatabaseError);
    EXPECT_THROW(store->SaveSessionRecord(Session(At(9, 0, 0), "Q9AAA")), TDatabaseError);
    EXPECT_THROW(store->GetRecentSessions(5), TDatabaseError);
    EXPECT_THROW(store->DeleteSession(1), TDatabaseError);
    EXPECT_THROW(store->ClearSessions(), TDatabaseError);
    // Opening a missing SQLite file for writing normally creates it, so its absence shows that
    // none of the six calls went near the path.
    EXPECT_FALSE(QFileInfo::exists(Path()));

    store->ResumeConnection();
    EXPECT_FALSE(store->IsSuspended());
    // With the old file deleted, resuming has to create a new one and lay out the tables again;
    // otherwise this query would fail for want of a table.
    EXPECT_TRUE(store->GetRecentSessions(5).isEmpty());
    EXPECT_EQ(store->LoadSettings(), TArqSettings::CreateDefault());
    EXPECT_GT(store->SaveSessionRecord(Session(At(9, 0, 0), "Q9AAA")), 0);
}

// Checks two things about opening: missing parent folders are created for a given path, and
// existing tables are used without being rebuilt.
TEST_F(ArqStoreTest, ACustomPathGetsItsFolderAndTablesAlreadyThereAreLeftAsTheyAre)
{
    QTemporaryDir dir;
    const QString custom = dir.filePath("deep/er/arq.db");
    {
        TArqDataStorage store(custom);
        EXPECT_EQ(store.DatabasePath(), custom);
        store.SaveSessionRecord(Session(At(9, 0, 0), "Q9AAA"));
    }
    EXPECT_TRUE(QFileInfo::exists(custom));
    // A store given its own path must not create the default database as a side effect.
    EXPECT_FALSE(QFileInfo::exists(Path()));

    // No store has opened the default path yet in this test, and SQLite creates files but not
    // folders, so the folder is made by hand.
    QDir().mkpath(FData.DataDir());
    // The additional Note column marks the table as laid out elsewhere. If the store replaced or
    // altered it, the SQL text compared below would differ.
    const QString settingsSql = "CREATE TABLE arq_settings (SettingKey TEXT PRIMARY KEY, SettingValue TEXT, Note TEXT)";
    Sql(settingsSql + ";INSERT INTO arq_settings VALUES('call_retries', '11', 'old');");
    TArqDataStorage store;
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name = 'arq_settings'"), QStringList{settingsSql});
    EXPECT_EQ(store.LoadSettings().CallRetries, 11);
}

// Opening and reading must still work on a file that can't be written, while writes must raise
// with SQLite's own message and not report success.
TEST_F(ArqStoreTest, AReadOnlyFileRefusesTheSaveWithTheEnginesMessageAndKeepsTheRows)
{
    {
        // The rows are saved in a block of their own so that this store is closed before the file
        // is made read-only.
        TArqDataStorage first;
        TArqSettings s = TArqSettings::CreateDefault();
        s.CallRetries = 11;
        first.SaveSettings(s);
        first.SaveSessionRecord(Session(At(9, 0, 0), "Q9AAA"));
    }
    const QStringList saved = SettingRows();
    ASSERT_EQ(saved.size(), 28);
    // Made before the second store and therefore destroyed after it, so the file stays read-only
    // for that store's whole life.
    Support::TReadOnlyFile readOnly(Path());
    if (!readOnly.Done())
        GTEST_SKIP() << "this file system lets no one make " << Path().toStdString() << " read-only";
    TArqDataStorage store;
    EXPECT_EQ(store.LoadSettings().CallRetries, 11);
    // Takes the write as a function so that both kinds of save go through the same check:
    // returning normally is a failure, and so is an error with some other text.
    const auto expectReadOnly = [](const std::function<void()>& AWrite, const char* AWhat) {
        try {
            AWrite();
            ADD_FAILURE() << AWhat << " reported success on a read-only file";
        } catch (const TDatabaseError& e) {
            EXPECT_TRUE(e.Text().contains("readonly")) << AWhat << ": " << e.what();
        }
    };
    expectReadOnly([&] { store.SaveSettings(TArqSettings::CreateDefault()); }, "SaveSettings");
    expectReadOnly([&] { store.SaveSessionRecord(Session(At(9, 5, 0), "Q9BBB")); }, "SaveSessionRecord");
    EXPECT_EQ(store.LoadSettings().CallRetries, 11);
    EXPECT_EQ(store.GetRecentSessions(5).size(), 1);
    EXPECT_EQ(SettingRows(), saved);
}

// Needs about five seconds to run, because it waits for the store's busy timeout to expire.
TEST_F(ArqStoreTest, AFileLockedPastTheBusyTimeoutFailsTheSaveAndKeepsTheRows)
{
    TArqDataStorage store;
    TArqSettings s = TArqSettings::CreateDefault();
    s.CallRetries = 11;
    store.SaveSettings(s);
    const QStringList saved = SettingRows();

    // Another writer holds the file's write lock for longer than the store waits.
    Side().Exec("BEGIN IMMEDIATE");
    s.CallRetries = 3;
    const auto started = std::chrono::steady_clock::now();
    try {
        store.SaveSettings(s);
        ADD_FAILURE() << "the save reported success while the file was locked";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.Text().contains("locked")) << e.what();
    }
    // Allows 100 ms of slack below the 5000 ms timeout. The steady clock is used so that an
    // adjustment of the system time can't distort the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900)) << "gave up before 5000 ms";
    Side().Exec("ROLLBACK");
    EXPECT_EQ(SettingRows(), saved);
    EXPECT_EQ(store.LoadSettings().CallRetries, 11);
    // Saving the same settings again once the lock is released shows that the failed attempt left
    // no open transaction behind.
    store.SaveSettings(s);
    EXPECT_EQ(store.LoadSettings().CallRetries, 3);
}
