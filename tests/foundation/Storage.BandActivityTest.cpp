/*
 * Runs the band activity store against an SQLite file in a temporary data folder and compares what
 * its calls return with what separate sqlite3 queries find in the same file. The fixture opens a
 * fresh store before a test and builds spots by their age, so expected results follow from the age
 * and the time window asked for. Rows are also changed past the store, and triggers make chosen
 * inserts fail, which shows how it reads unusual data and undoes a batch. The last tests cover
 * suspending and resuming, a file that cannot be opened, and reads that run while another thread
 * writes.
 */
#include "Storage.BandActivity.h"

#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

using Model::BandActivity::TBandSpot;
using Model::BandActivity::TGridColumnPref;
using Storage::TBandActivityStorage;
using Storage::TDatabaseError;
using Support::Sqlite3Lines;

namespace {

// FDir is declared before FStore, so the data folder is set up before the store opens its file and
// the store is destroyed before the folder object. The store gets no path: it has to find the
// shared file by itself.
class BandActivityStore : public ::testing::Test
{
protected:
    void SetUp() override { FStore = std::make_unique<TBandActivityStorage>(); }

    QString Path() const { return FDir.DatabasePath(); }
    QStringList Sql(const QString& ASql) const { return Sqlite3Lines(Path(), ASql); }
    QString Sql1(const QString& ASql) const
    {
        // Several rows are joined with newlines, so a query that returns more rows than expected
        // fails the comparison instead of passing on its first row.
        const QStringList l = Sql(ASql);
        return l.isEmpty() ? QString() : l.join('\n');
    }

    // A finalized spot of ACall at AKHz, AAgeSeconds before now.
    static TBandSpot Spot(const QString& ACall, double AKHz, qint64 AAgeSeconds, const QString& ASource = "DXC")
    {
        TBandSpot s;
        s.Source = ASource;
        s.Callsign = ACall;
        s.FrequencyKHz = AKHz;
        // The time carries milliseconds, which the file does not keep. Expected times must be cut
        // to whole seconds before they are compared with a spot read back.
        s.SpotTimeUTC = QDateTime::currentDateTimeUtc().addSecs(-AAgeSeconds);
        s.FinalizeDerivedFields();
        return s;
    }

    Support::TTempDataDir FDir;
    std::unique_ptr<TBandActivityStorage> FStore;
};

} // namespace

TEST_F(BandActivityStore, SchemaInTheSharedFile)
{
    // Ordering by rowid lists the schema in the order of creation, so the test also fixes that
    // order. The name filter hides the indexes SQLite makes by itself for primary keys.
    EXPECT_EQ(FStore->DatabasePath(), Path());
    EXPECT_EQ(
        Sql("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid;"),
        QStringList({"table:BandActivity", "index:idx_ba_epoch", "index:idx_ba_bandgroup", "index:idx_ba_callsign",
                     "table:GridColumnPrefs", "table:AppSettings", "table:BandLastState"}));
    EXPECT_EQ(Sql("SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('BandActivity');").value(0),
              "SpotKey TEXT, SpotId TEXT, Source TEXT, Callsign TEXT, ActivatorName TEXT, Spotter TEXT, "
              "FrequencyKHz REAL, Band TEXT, BandGroup TEXT, Mode TEXT, ActivityType TEXT, SpotTimeUTC TEXT, "
              "SpotEpoch INTEGER, Latitude REAL, Longitude REAL, HasCoords INTEGER, SpotterLat REAL, "
              "SpotterLon REAL, HasSpotterCoords INTEGER, GridSquare TEXT, Reference TEXT, LocationName TEXT, "
              "RegionCode TEXT, SNR TEXT, Comments TEXT, FetchedAtUTC TEXT");
    // Each column prints as name, type, not-null flag and primary key position: "Band TEXT 0 1" is
    // a nullable column that is the first key column. The word notnull is quoted because it is
    // also an SQL keyword.
    EXPECT_EQ(Sql1("SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || pk, ', ') "
                   "FROM pragma_table_info('BandLastState');"),
              "Band TEXT 0 1, FreqHz INTEGER 1 0, Mode TEXT 1 0, PassbandHz INTEGER 1 0, UpdatedAtUTC TEXT 0 0");
    EXPECT_EQ(Sql1("SELECT \"desc\" FROM pragma_index_xinfo('idx_ba_epoch') WHERE name = 'SpotEpoch';"), "1");
    // The journal mode is stored in the file, so a separate process sees what the store has set.
    EXPECT_EQ(Sql1("PRAGMA journal_mode;"), "wal");
}

TEST_F(BandActivityStore, SettingsReadWithDefaultsAndWriteExactly)
{
    EXPECT_EQ(FStore->LoadSetting("theme_mode", "system"), "system");
    FStore->SaveSetting("theme_mode", "dark");
    EXPECT_EQ(FStore->LoadSetting("theme_mode", "system"), "dark");
    EXPECT_EQ(FStore->LoadSetting("THEME_MODE", "system"), "system"); // keys compare exactly
    FStore->SaveSetting("theme_mode", "light");
    EXPECT_EQ(FStore->LoadSetting("theme_mode"), "light");

    // A stored empty value is a value, not a missing key.
    FStore->SaveSetting("ba_filter", "");
    EXPECT_EQ(FStore->LoadSetting("ba_filter", "default"), "");
    // The store itself takes any key and value, and keeps them unchanged.
    FStore->SaveSetting("", "x");
    FStore->SaveSetting(" ui_main ", " 1 \n\xc3\xa4");
    EXPECT_EQ(FStore->LoadSetting("", "d"), "x");
    EXPECT_EQ(FStore->LoadSetting(" ui_main "), QString::fromUtf8(" 1 \n\xc3\xa4"));
    // Hex makes blanks and the line break visible, which line-based output would blur: 20 31 20 0A
    // are blank, 1, blank and newline, and C3 A4 is the UTF-8 form of the last letter.
    EXPECT_EQ(Sql1("SELECT hex(SettingValue) FROM AppSettings WHERE SettingKey = ' ui_main ';"), "2031200AC3A4");
    // Saved twice, as dark and then light, the key still has one row: a save replaces the value.
    EXPECT_EQ(Sql1("SELECT COUNT(*) FROM AppSettings WHERE SettingKey = 'theme_mode';"), "1");
    // Values are parameters, never SQL.
    FStore->SaveSetting("k'; DROP TABLE AppSettings; --", "v'");
    EXPECT_EQ(FStore->LoadSetting("k'; DROP TABLE AppSettings; --"), "v'");
}

TEST_F(BandActivityStore, SettingsBatchIsOneTransaction)
{
    FStore->SaveSettingsBatch({});
    // Four pairs leave two rows. The empty key is skipped, unlike in SaveSetting, which stores it,
    // and the second ui_a overwrites the first, so the order within the batch matters.
    FStore->SaveSettingsBatch({{"ui_a", "1"}, {"", "skipped"}, {"ui_b", "0.5000"}, {"ui_a", "2"}});
    EXPECT_EQ(FStore->LoadSetting("ui_a"), "2");
    EXPECT_EQ(FStore->LoadSetting("ui_b"), "0.5000");
    EXPECT_EQ(FStore->LoadSetting("", "none"), "none");
    EXPECT_EQ(Sql1("SELECT COUNT(*) FROM AppSettings;"), "2");

    // The second pair fails inside the database: the first stays unwritten too.
    Sql("CREATE TRIGGER no_bad BEFORE INSERT ON AppSettings WHEN NEW.SettingKey = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger is part of the database file, so it also fires for the store's connection. It
    // refuses only the key 'bad', which means ui_c was already written when the failure came. The
    // exception is caught by hand because its text must carry the trigger's message.
    try {
        FStore->SaveSettingsBatch({{"ui_c", "1"}, {"bad", "1"}, {"ui_d", "1"}});
        ADD_FAILURE() << "the batch did not fail";
    } catch (const TDatabaseError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf("refused"), -1) << e.what();
    }
    EXPECT_EQ(Sql1("SELECT COUNT(*) FROM AppSettings;"), "2");
    EXPECT_EQ(FStore->LoadSetting("ui_c", "none"), "none");
    // The store is usable after the rollback.
    FStore->SaveSettingsBatch({{"ui_c", "3"}});
    EXPECT_EQ(FStore->LoadSetting("ui_c"), "3");
}

TEST_F(BandActivityStore, BandLastState)
{
    // Band names are trimmed and put in lower case, modes trimmed and put in upper case, so
    // differently typed requests meet in one row.
    FStore->SaveBandLastState("  20M ", 14074000, " pktusb ", 3000);
    EXPECT_EQ(Sql1("SELECT Band || '|' || FreqHz || '|' || Mode || '|' || PassbandHz FROM BandLastState;"),
              "20m|14074000|PKTUSB|3000");
    // GLOB checks the exact shape of the time text, and the difference in seconds shows that it is
    // the current UTC time, with ten seconds allowed for a slow run.
    EXPECT_EQ(Sql1("SELECT UpdatedAtUTC GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:"
                   "[0-9][0-9]Z' AND abs(strftime('%s', UpdatedAtUTC) - strftime('%s', 'now')) < 10 "
                   "FROM BandLastState;"),
              "1");
    for (const char* band : {"20m", "20M", " 20m\t"}) {
        // The outputs start with values no stored row has, so a call that returned true without
        // filling them would be noticed.
        std::int64_t f = -1;
        QString mode = "x";
        int pb = -1;
        EXPECT_TRUE(FStore->TryLoadBandLastState(band, f, mode, pb)) << band;
        EXPECT_EQ(f, 14074000);
        EXPECT_EQ(mode, "PKTUSB");
        EXPECT_EQ(pb, 3000);
    }
    FStore->SaveBandLastState("20m", 14200000, "", 2700);
    std::int64_t f = 0;
    QString mode;
    int pb = 0;
    // The save with an empty mode replaced the 20m row, yet the mode is neither empty nor the
    // former PKTUSB: it reads as USB for 14200000 Hz.
    ASSERT_TRUE(FStore->TryLoadBandLastState("20m", f, mode, pb));
    EXPECT_EQ(mode, "USB");
    EXPECT_EQ(f, 14200000);

    // Requests that cannot be stored are ignored without an error.
    FStore->SaveBandLastState("40m", 0, "CW", 500);
    FStore->SaveBandLastState("40m", -7000000, "CW", 500);
    // Here the frequency is usable, and it is the band name that rules the request out: GEN is no
    // band to store a state for, and the next name is blank after trimming.
    FStore->SaveBandLastState("GEN", 7000000, "CW", 500);
    FStore->SaveBandLastState("  ", 7000000, "CW", 500);
    EXPECT_EQ(Sql1("SELECT COUNT(*) FROM BandLastState;"), "1");
    // The variables still hold the 20m values from above, so the zeros and the empty text show
    // that a failed lookup clears its outputs.
    EXPECT_FALSE(FStore->TryLoadBandLastState("40m", f, mode, pb));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(mode, "");
    EXPECT_EQ(pb, 0);
    EXPECT_FALSE(FStore->TryLoadBandLastState("gen", f, mode, pb));
    EXPECT_FALSE(FStore->TryLoadBandLastState("", f, mode, pb));

    // A stored row without a frequency answers false but still fills mode and passband;
    // a row written in upper case elsewhere is found too.
    Sql("INSERT INTO BandLastState VALUES ('15M', 0, ' LSB ', 2400, NULL);");
    EXPECT_FALSE(FStore->TryLoadBandLastState("15m", f, mode, pb));
    EXPECT_EQ(f, 0);
    EXPECT_EQ(mode, "LSB");
    EXPECT_EQ(pb, 2400);
}

TEST_F(BandActivityStore, ColumnPrefs)
{
    EXPECT_TRUE(FStore->LoadColumnPrefs().isEmpty());
    FStore->SaveColumnPrefs({{"call", 2, true, 90.5f}, {"freq", 0, false, 70}, {"mode", 1, true, 55.25f}});
    // Rows come back by DisplayOrder, not in the order they were saved: freq has 0, mode 1 and
    // call 2.
    QList<TGridColumnPref> p = FStore->LoadColumnPrefs();
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].ColKey, "freq");
    EXPECT_FALSE(p[0].IsVisible);
    EXPECT_EQ(p[1].ColKey, "mode");
    EXPECT_FLOAT_EQ(p[1].ColWidth, 55.25f);
    EXPECT_EQ(p[2].ColKey, "call");
    EXPECT_EQ(p[2].DisplayOrder, 2);
    EXPECT_EQ(Sql("SELECT ColKey || '|' || IsVisible FROM GridColumnPrefs ORDER BY ColKey;"),
              QStringList({"call|1", "freq|0", "mode|1"}));

    // Rows missing from a later save stay as they were; a non-zero flag reads as visible.
    FStore->SaveColumnPrefs({{"call", 5, false, 100}});
    // Written past the store, which itself stores 0 or 1 for this flag. The value 7 also switches
    // freq from hidden to visible.
    Sql("UPDATE GridColumnPrefs SET IsVisible = 7 WHERE ColKey = 'freq';");
    p = FStore->LoadColumnPrefs();
    // Still three rows: saving only call neither removed the others nor added a second call row.
    // Its new order 5 keeps it behind freq (0) and mode (1).
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].ColKey, "freq");
    EXPECT_TRUE(p[0].IsVisible);
    EXPECT_EQ(p[2].ColKey, "call");
    EXPECT_FALSE(p[2].IsVisible);
    EXPECT_FLOAT_EQ(p[2].ColWidth, 100);

    FStore->ResetColumnPrefs();
    EXPECT_TRUE(FStore->LoadColumnPrefs().isEmpty());
}

TEST_F(BandActivityStore, SaveSpotsRoundTripsEveryField)
{
    // Key, band, band group, activity type and the spot's own coordinates are left unset here.
    // They are compared below as they stand after FinalizeDerivedFields and the save.
    TBandSpot s;
    s.SpotId = "123456";
    s.Source = "POTA";
    // Callsign, spotter and mode are given in lower case on purpose and must read back in upper
    // case, while the grid square keeps its mixed case.
    s.Callsign = "q9zzz/p";
    s.ActivatorName = "Ann O'Hara";
    s.Spotter = "k1abc";
    s.FrequencyKHz = 14285.5;
    s.Mode = "ssb";
    s.SpotTimeUTC = QDateTime::currentDateTimeUtc().addSecs(-120);
    s.SpotterLat = 10.25;
    s.SpotterLon = -20.5;
    s.HasSpotterCoords = true;
    s.GridSquare = "FN31pr";
    s.Reference = "XX-0001";
    s.LocationName = "Some Park";
    s.RegionCode = "XX-YY";
    s.SNR = "+5 dB";
    s.Comments = "QRT soon \xe2\x80\x94 73";
    s.FetchedAtUTC = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC); // not what is stored
    s.FinalizeDerivedFields();

    EXPECT_EQ(FStore->SaveSpots({s}), 1);
    // The argument is a window in minutes. The spot is 120 seconds old and so lies well inside it.
    const QList<TBandSpot> r = FStore->GetRecentSpots(15);
    ASSERT_EQ(r.size(), 1);
    const TBandSpot& g = r[0];
    EXPECT_EQ(g.SpotKey, s.SpotKey);
    EXPECT_EQ(g.SpotId, "123456");
    EXPECT_EQ(g.Source, "POTA");
    EXPECT_EQ(g.Callsign, "Q9ZZZ/P");
    EXPECT_EQ(g.ActivatorName, "Ann O'Hara");
    EXPECT_EQ(g.Spotter, "K1ABC");
    EXPECT_DOUBLE_EQ(g.FrequencyKHz, 14285.5);
    EXPECT_EQ(g.Band, "20m");
    EXPECT_EQ(g.BandGroup, "HF");
    EXPECT_EQ(g.Mode, "SSB");
    EXPECT_EQ(g.ActivityType, "SSB");
    // The file keeps whole seconds, so the milliseconds are taken off the expected time:
    // 12:00:05.678 is expected back as 12:00:05.000.
    EXPECT_EQ(g.SpotTimeUTC, s.SpotTimeUTC.addMSecs(-s.SpotTimeUTC.time().msec()));
    EXPECT_TRUE(g.HasCoords);
    EXPECT_DOUBLE_EQ(g.Latitude, s.Latitude);
    EXPECT_DOUBLE_EQ(g.Longitude, s.Longitude);
    EXPECT_TRUE(g.HasSpotterCoords);
    EXPECT_DOUBLE_EQ(g.SpotterLat, 10.25);
    EXPECT_DOUBLE_EQ(g.SpotterLon, -20.5);
    EXPECT_EQ(g.GridSquare, "FN31pr");
    EXPECT_EQ(g.Reference, "XX-0001");
    EXPECT_EQ(g.LocationName, "Some Park");
    EXPECT_EQ(g.RegionCode, "XX-YY");
    EXPECT_EQ(g.SNR, "+5 dB");
    EXPECT_EQ(g.Comments, s.Comments);
    // The save stamps its own fetch time, so the year 2000 set above must be gone. Ten seconds are
    // allowed between the save and this check.
    EXPECT_LE(std::llabs(g.FetchedAtUTC.secsTo(QDateTime::currentDateTimeUtc())), 10);

    // The file holds the time texts, the epoch column and the 1/0 flags.
    EXPECT_EQ(
        Sql1(
            "SELECT SpotEpoch = CAST(strftime('%s', SpotTimeUTC) AS INTEGER), SpotTimeUTC LIKE '____-__-__T__:__:__Z', "
            "HasCoords, HasSpotterCoords, typeof(SpotEpoch), FetchedAtUTC LIKE '____-__-__T__:__:__Z' "
            "FROM BandActivity;"),
        "1|1|1|1|integer|1");
}

TEST_F(BandActivityStore, SaveSpotsMergesByKey)
{
    TBandSpot first = Spot("Q9ZZZ", 7074, 60);
    first.Spotter = "K1ABC";
    first.Mode = "FT8";
    first.Comments = "first comment";
    first.SNR = "-10 dB";
    first.HasCoords = true;
    first.Latitude = 1.5;
    first.Longitude = 2.5;
    first.GridSquare = "JJ11";
    first.Reference = "REF-1";
    first.ActivatorName = "First";
    ASSERT_EQ(FStore->SaveSpots({first}), 1);
    // Moves the fetch time far back so that the next save visibly renews it. Two saves within the
    // same second would otherwise store the same text.
    Sql("UPDATE BandActivity SET FetchedAtUTC = '2000-01-01T00:00:00Z';");

    // The copy carries the SpotKey along, and FinalizeDerivedFields is not called again, so both
    // records meet in one row whatever else is changed.
    TBandSpot second = first;
    second.Spotter = "W2XYZ";
    second.Mode = "FT4";
    second.ActivityType = "Digital";
    // Empty texts and missing coordinates mean that the new report does not know them, so they
    // must not wipe out what is stored.
    second.Comments = "";
    second.SNR = "";
    second.GridSquare = "";
    second.HasCoords = false;
    second.Latitude = 0;
    second.Longitude = 0;
    second.Reference = "REF-2";
    second.ActivatorName = "Second";
    second.FrequencyKHz = 7075; // same key: the first save's frequency stays
    ASSERT_EQ(FStore->SaveSpots({second}), 1);

    EXPECT_EQ(Sql1("SELECT COUNT(*) FROM BandActivity;"), "1");
    // The rules of a merge in one row: spotter, mode and reference take the new values, empty
    // texts and absent coordinates leave the old ones, and activator name and frequency stay as
    // first saved even though the second report gives others.
    EXPECT_EQ(Sql1("SELECT Spotter, Mode, Comments, SNR, GridSquare, HasCoords, Latitude, Longitude, Reference, "
                   "ActivatorName, FrequencyKHz, FetchedAtUTC <> '2000-01-01T00:00:00Z' FROM BandActivity;"),
              "W2XYZ|FT4|first comment|-10 dB|JJ11|1|1.5|2.5|REF-1|First|7074.0|1");

    // A later report with coordinates and texts replaces them.
    TBandSpot third = second;
    third.Comments = "third";
    third.SNR = "-3 dB";
    third.GridSquare = "FN31";
    third.HasCoords = true;
    third.Latitude = -5;
    third.Longitude = -6;
    // The flag and both coordinates change together, so a row does not mix one report's latitude
    // with another's longitude.
    ASSERT_EQ(FStore->SaveSpots({third}), 1);
    EXPECT_EQ(Sql1("SELECT Comments, SNR, GridSquare, HasCoords, Latitude, Longitude FROM BandActivity;"),
              "third|-3 dB|FN31|1|-5.0|-6.0");
}

TEST_F(BandActivityStore, SaveSpotsSkipsAndFailsWhole)
{
    EXPECT_EQ(FStore->SaveSpots({}), 0);
    TBandSpot noCall = Spot("", 7074, 60);
    TBandSpot noFreq = Spot("Q9AAA", 0, 60);
    TBandSpot negFreq = Spot("Q9BBB", -1, 60);
    // NaN needs its own case because every ordered comparison with it is false, so a test for
    // "zero or less" alone would let it through.
    TBandSpot nanFreq = Spot("Q9CCC", std::numeric_limits<double>::quiet_NaN(), 60);
    TBandSpot good = Spot("Q9DDD", 7074, 60);
    // Of six spots four are skipped. The same good spot is counted twice because the result counts
    // the spots written, not the rows that exist afterwards, which is one.
    EXPECT_EQ(FStore->SaveSpots({noCall, noFreq, negFreq, nanFreq, good, good}), 2);
    EXPECT_EQ(Sql1("SELECT COUNT(*) || '|' || MIN(Callsign) FROM BandActivity;"), "1|Q9DDD");

    // One failing row: none of the batch stays written.
    Sql("CREATE TRIGGER no_bad BEFORE INSERT ON BandActivity WHEN NEW.Callsign = 'Q9BAD' "
        "BEGIN SELECT RAISE(ABORT, 'bad spot'); END;");
    // Q9EEE is inserted before the trigger refuses Q9BAD, so its absence below shows a rollback
    // and not merely an early stop.
    EXPECT_THROW(FStore->SaveSpots({Spot("Q9EEE", 7074, 30), Spot("Q9BAD", 14074, 30), Spot("Q9FFF", 7074, 30)}),
                 TDatabaseError);
    EXPECT_EQ(Sql1("SELECT group_concat(Callsign) FROM BandActivity;"), "Q9DDD");
    EXPECT_EQ(FStore->GetRecentSpots(15).size(), 1);
}

TEST_F(BandActivityStore, RecentSpotsOrderCutoffAndLimit)
{
    TBandSpot zero = Spot("Q9OLD", 7074, 0);
    zero.SpotTimeUTC = QDateTime(); // no time given
    // The key was made while the spot still had a time. It is cleared before the fields are
    // derived again, so that the old key cannot carry over.
    zero.SpotKey.clear();
    zero.FinalizeDerivedFields();
    EXPECT_EQ(FStore->SaveSpots({Spot("Q9BBB", 7074, 120), Spot("Q9AAA", 14074, 120), Spot("Q9CCC", 7030, 30),
                                 Spot("Q9DDD", 7030, 16 * 60), zero}),
              5);
    // A spot without a time is stored as the start of 30 December 1899. That is 25569 days before
    // 1970, and 25569 * 86400 gives the 2209161600 seconds below zero.
    EXPECT_EQ(Sql1("SELECT SpotTimeUTC || '|' || SpotEpoch FROM BandActivity WHERE Callsign = 'Q9OLD';"),
              "1899-12-30T00:00:00Z|-2209161600");
    QStringList calls;
    for (const TBandSpot& s : FStore->GetRecentSpots(15))
        calls << s.Callsign;
    // Newest first: Q9CCC is 30 seconds old. Q9AAA and Q9BBB share an age, and Q9AAA leads
    // although it was saved later. A braced list is evaluated from left to right, so if the clock
    // ticks between the two, Q9AAA is the newer one and the order holds.
    EXPECT_EQ(calls, QStringList({"Q9CCC", "Q9AAA", "Q9BBB"}));
    // Twenty minutes also take in Q9DDD at 16 minutes. The spot without a time stays outside.
    EXPECT_EQ(FStore->GetRecentSpots(20).size(), 4);
    EXPECT_EQ(FStore->GetRecentSpots(0).size(), 0);

    QList<TBandSpot> many;
    for (int i = 0; i < 520; ++i)
        many.append(Spot(QStringLiteral("Q9M%1").arg(i), 7000 + i, 60 + i));
    EXPECT_EQ(FStore->SaveSpots(many), 520);
    // The hour holds the 520 new spots, aged 60 to 579 seconds, and four earlier ones. Of these
    // 524 the list returns the newest 500, led by Q9CCC.
    const QList<TBandSpot> r = FStore->GetRecentSpots(60);
    ASSERT_EQ(r.size(), 500);
    EXPECT_EQ(r.first().Callsign, "Q9CCC");
    for (int i = 1; i < r.size(); ++i)
        ASSERT_GE(r[i - 1].SpotTimeUTC, r[i].SpotTimeUTC);
}

TEST_F(BandActivityStore, FindRecentSpotByCallsign)
{
    TBandSpot found;
    EXPECT_FALSE(FStore->FindRecentSpotByCallsign("q9zzz", 30, found));

    // The ages decide the cases below: 30 seconds for the other station, 2 minutes for the
    // portable call and 50 minutes for the plain one, which only a 60-minute window reaches.
    ASSERT_EQ(FStore->SaveSpots({Spot("Q9ZZZA", 14074, 30), Spot("Q9ZZZ/P", 7074, 120), Spot("Q9ZZZ", 3573, 3000)}), 3);
    ASSERT_TRUE(FStore->FindRecentSpotByCallsign(" q9zzz ", 30, found));
    EXPECT_EQ(found.Callsign, "Q9ZZZ/P"); // same base call; Q9ZZZA is newer but another station
    EXPECT_EQ(found.Band, "40m");
    ASSERT_TRUE(FStore->FindRecentSpotByCallsign("VE3/Q9ZZZ", 30, found));
    EXPECT_EQ(found.Callsign, "Q9ZZZ/P");
    // Both Q9ZZZ and Q9ZZZ/P are in the window now. The newer one wins, even though the other
    // matches the request letter for letter.
    ASSERT_TRUE(FStore->FindRecentSpotByCallsign("Q9ZZZ", 60, found));
    EXPECT_EQ(found.Callsign, "Q9ZZZ/P");
    ASSERT_TRUE(FStore->FindRecentSpotByCallsign("q9zzza", 60, found));
    EXPECT_EQ(found.Callsign, "Q9ZZZA");
    // Too old, or a text without a base call: false, with a cleared record.
    found.Callsign = "stale";
    // One minute is shorter than the portable spot's two, so no spot with this base call is left.
    EXPECT_FALSE(FStore->FindRecentSpotByCallsign("Q9ZZZ", 1, found));
    EXPECT_EQ(found.Callsign, "");
    EXPECT_FALSE(FStore->FindRecentSpotByCallsign(" / ", 60, found));
    EXPECT_FALSE(FStore->FindRecentSpotByCallsign("", 60, found));
    // In a LIKE pattern the percent sign would match any callsign, so it must not reach the search
    // as a wildcard.
    EXPECT_FALSE(FStore->FindRecentSpotByCallsign("%", 60, found));
}

TEST_F(BandActivityStore, FindRecentSpotLooksAtTheNewest25Candidates)
{
    QList<TBandSpot> spots;
    // The only real match is 600 seconds old. The 25 calls from Q9ZZZA to Q9ZZZY are 60 to 84
    // seconds old and share its first letters, which puts it in 26th place.
    spots.append(Spot("Q9ZZZ/P", 7074, 600));
    for (int i = 0; i < 25; ++i)
        spots.append(Spot(QStringLiteral("Q9ZZZ%1").arg(QChar('A' + i)), 14000 + i, 60 + i));
    ASSERT_EQ(FStore->SaveSpots(spots), 26);
    TBandSpot found;
    EXPECT_FALSE(FStore->FindRecentSpotByCallsign("Q9ZZZ", 30, found));
    // One near-miss fewer and the spot is among the candidates.
    Sql("DELETE FROM BandActivity WHERE Callsign = 'Q9ZZZA';");
    ASSERT_TRUE(FStore->FindRecentSpotByCallsign("Q9ZZZ", 30, found));
    EXPECT_EQ(found.Callsign, "Q9ZZZ/P");
}

TEST_F(BandActivityStore, StatsPruneAndClear)
{
    // The outputs start with values an empty table cannot give, so the call must overwrite them,
    // including the time, which has to become invalid.
    qint32 total = -1, recent = -1;
    QDateTime latest = QDateTime::currentDateTimeUtc();
    FStore->GetStats(total, recent, latest);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(recent, 0);
    EXPECT_FALSE(latest.isValid());

    TBandSpot zero = Spot("Q9OLD", 7074, 0);
    zero.SpotTimeUTC = QDateTime();
    const qint64 day = 24 * 3600;
    // The ages sit on both sides of two limits: 14 and 16 minutes around the 15-minute count of
    // recent spots, and two minutes before and after the 24 hours used for pruning.
    ASSERT_EQ(FStore->SaveSpots({Spot("Q9AAA", 7074, 60), Spot("Q9BBB", 7074, 14 * 60), Spot("Q9CCC", 7074, 16 * 60),
                                 Spot("Q9DDD", 7074, day - 120), Spot("Q9EEE", 7074, day + 120),
                                 Spot("Q9FFF", 7074, 3 * day), zero}),
              7);
    Sql("UPDATE BandActivity SET FetchedAtUTC = '2030-01-02T03:04:05Z' WHERE Callsign = 'Q9CCC';");
    // The latest time comes from FetchedAtUTC and not from the spot times: the row changed to 2030
    // is Q9CCC, which is not the newest spot.
    FStore->GetStats(total, recent, latest);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(recent, 2);
    qint32 countedTotal = -1, countedRecent = -1;
    FStore->GetSpotCounts(countedTotal, countedRecent);
    EXPECT_EQ(countedTotal, 7);
    EXPECT_EQ(countedRecent, 2);
    EXPECT_EQ(latest, QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));

    // Removed are Q9EEE, Q9FFF and the spot without a time, whose 1899 date makes it older than
    // any limit.
    EXPECT_EQ(FStore->PruneOldSpots(24), 3);
    EXPECT_EQ(Sql1("SELECT group_concat(Callsign, ',') FROM (SELECT Callsign FROM BandActivity ORDER BY Callsign);"),
              "Q9AAA,Q9BBB,Q9CCC,Q9DDD");
    EXPECT_EQ(FStore->PruneOldSpots(24), 0);
    FStore->ClearAllSpots();
    FStore->GetStats(total, recent, latest);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(latest.isValid());
    FStore->GetSpotCounts(countedTotal, countedRecent);
    EXPECT_EQ(countedTotal, 0);
    EXPECT_EQ(countedRecent, 0);
}

TEST_F(BandActivityStore, SuspendResumeAndSharedFile)
{
    FStore->SaveSetting("theme_mode", "dark");
    ASSERT_EQ(FStore->SaveSpots({Spot("Q9AAA", 7074, 60)}), 1);

    // A second store on the same file sees the rows; a suspended store refuses calls.
    TBandActivityStorage other;
    EXPECT_EQ(other.LoadSetting("theme_mode"), "dark");
    FStore->SuspendConnection();
    // A suspended store raises instead of quietly opening the file again, so the file can be
    // exchanged in the meantime.
    EXPECT_THROW(FStore->LoadSetting("theme_mode"), TDatabaseError);
    EXPECT_THROW(FStore->SaveSpots({Spot("Q9BBB", 7074, 60)}), TDatabaseError);

    // A restored file without the spot table gets it back, empty; other rows stay.
    Sql("DROP TABLE BandActivity;");
    FStore->ResumeConnection();
    EXPECT_EQ(FStore->LoadSetting("theme_mode"), "dark");
    EXPECT_TRUE(FStore->GetRecentSpots(15).isEmpty());
    // Dropping a table also drops its indexes, so all three must have been created again along
    // with it.
    EXPECT_EQ(Sql1("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'idx_ba_%';"), "3");
}

TEST(BandActivityStoreOpen, FileThatIsNoDatabaseRaises)
{
    // A plain TEST is used because the fixture would already have opened a good store. The folder
    // must be made by hand, as no store has created it.
    Support::TTempDataDir dir;
    QFile f(dir.DataDir() + "/junk.db");
    QDir().mkpath(dir.DataDir());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_THROW(TBandActivityStorage(dir.DataDir() + "/junk.db"), TDatabaseError);
}

TEST_F(BandActivityStore, ReadersNeverSeeHalfABatch)
{
    // Twenty batches of 50 make 1000 spots. Callsigns repeat, but each spot has its own frequency,
    // 7000 + b * 100 + i.
    constexpr int kBatches = 20, kPerBatch = 50;
    QList<QList<TBandSpot>> batches;
    for (int b = 0; b < kBatches; ++b) {
        QList<TBandSpot> batch;
        for (int i = 0; i < kPerBatch; ++i)
            batch.append(Spot(QStringLiteral("Q%1ZZ%2").arg(b % 10).arg(QChar('A' + i % 26)), 7000 + b * 100 + i, 60));
        batches.append(batch);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (const auto& batch : batches)
            FStore->SaveSpots(batch);
        done = true;
    });
    // The same store (its lock) and another connection (the transaction) both see whole batches.
    TBandActivityStorage other;
    // Results are gathered in a flag and checked after the join. Leaving the test early with the
    // thread still joinable would end the whole program.
    int reads = 0;
    bool whole = true;
    // At least two reads are made even if the writer has finished before the loop starts.
    while (!done || reads < 2) {
        qint32 total = 0, recent = 0;
        QDateTime latest;
        other.GetStats(total, recent, latest);
        // Only multiples of 50 can be seen between batches. A total of 120 would mean that 20 rows
        // of an unfinished batch were visible.
        whole = whole && total % kPerBatch == 0;
        // Every eighth read goes through the writer's own store, the others through the second
        // connection.
        if (++reads % 8 == 0) {
            FStore->GetStats(total, recent, latest);
            whole = whole && total % kPerBatch == 0;
        }
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(FStore->GetRecentSpots(15).size(), 500); // the list limit
}
