/*
 * Checks the configuration store, which keeps the operator profile, callsigns, transmit locations
 * and external services in the shared SQLite file. Tests save through the store, then read back
 * through it or through separate sqlite3 queries, so both the returned records and the stored
 * texts are fixed. Much of it is about rules across rows: one active callsign and location,
 * service rows seeded once and never reset, and failed saves that change nothing. Secrets depend
 * on a key file outside the data folder, which several tests remove, damage or replace between a
 * save and the next read. The last tests exchange the database file under a suspended store and
 * open a file that is no database.
 */
#include "Support.QtPrinters.h"
#include "Storage.Config.h"

#include "Platform.Secrets.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Model::Config;
using namespace Storage;

namespace {

// What a fresh file must hold, one line per service in catalogue order:
// code|enabled|auto-sync|user|password|key|extra1|extra2|tested|status.
const QStringList CSeededRows = {
    "QRZ|0|0|||||Primary||Not tested",
    "REPEATERBOOK|0|0||||50|2m,70cm||Not tested",
    "WRL|0|0|||||Default Logbook||Not tested",
    "HAMQTH|0|0||||Quillhaven|||Not tested",
    "LOTW|0|0||||Home QTH|||Not tested",
    "EQSL|0|0|||||Regular||Not tested",
    "CLUBLOG|0|0|||||Realtime||Not tested",
    "POTA|1|1|||||QRP / Portable||Not tested",
    "SOTA|1|1||||W7W|||Not tested",
    "APRSFI|0|0|||||||Not tested",
};
// Ordering by rowid gives the order in which the rows were seeded. NULL and an empty text print
// alike in this output, so the fresh-file test checks the column types separately.
const char CSeededQuery[] = "SELECT ServiceCode, Enabled, AutoSync, Username, PasswordOrSecret, ApiKey, ExtraParam1, "
                            "ExtraParam2, LastTestedUTC, LastTestStatus FROM ServiceConfigs ORDER BY rowid;";

// Writes profile rows directly, as an older program or the operator's tool might have.
void PutProfileValue(const QString& ADbPath, const char* AKey, const char* AValue)
{
    // Uses a connection of its own beside the store's. The table must exist already, so a store
    // has to be opened first. The statement is declared after the connection and is therefore
    // destroyed before it.
    TDatabase db;
    db.Open(ADbPath);
    TStatement q(db, "INSERT INTO OperatorProfileKV (KeyName, KeyValue) VALUES (:K, :V) "
                     "ON CONFLICT(KeyName) DO UPDATE SET KeyValue = excluded.KeyValue");
    q.Bind(":K", AKey).Bind(":V", AValue);
    q.Exec();
}

// Joins the raw bytes of the database and its write-ahead log, since a recent write may so far be
// only in the log. A file that cannot be opened is skipped, because the log may be gone once the
// last connection has closed.
QByteArray ReadAllFiles(const QString& ADbPath)
{
    QByteArray all;
    for (const char* suffix : {"", "-wal"}) {
        QFile f(ADbPath + suffix);
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

// Leaves the Id at its default, which marks the record as not yet stored. SaveCallsign fills it
// in.
TStationCallsign NewCall(const char* ACall, bool AActive = false)
{
    TStationCallsign c;
    c.Callsign = QString::fromLatin1(ACall);
    c.IsActive = AActive;
    return c;
}

// The counterpart for locations: with its Id unset, the first SaveLocation adds a row, and a later
// save of the same record updates it.
TTransmitLocation NewLoc(const char* AName, bool AActive = false)
{
    TTransmitLocation l;
    l.Name = QString::fromLatin1(AName);
    l.IsActive = AActive;
    return l;
}

} // namespace

TEST(StorageConfig, FreshDataFolderAndSecondStart)
{
    Support::TTempDataDir dd;
    // The folder must not exist yet, or the test could not show that the store creates it.
    ASSERT_FALSE(QFileInfo::exists(dd.DataDir()));
    {
        // The inner block closes the store, so the checks below read what a finished first run
        // leaves behind.
        TConfigStorage store;
        EXPECT_EQ(store.DatabasePath(), dd.DatabasePath());
    }
    const QString db = dd.DatabasePath();
    ASSERT_TRUE(QFileInfo::exists(db));
    EXPECT_EQ(Support::Sqlite3Lines(db, "PRAGMA journal_mode;"), QStringList{"wal"});
    // Listed in order of creation. SQLite's own tables are filtered out.
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                        "'sqlite_%' ORDER BY rowid;"),
              (QStringList{"OperatorProfileKV", "StationCallsigns", "TransmitLocations", "ServiceConfigs"}));
    // Indexes that SQLite creates for keys have no SQL text, so the count of zero covers only
    // indexes made on purpose.
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL;"),
              QStringList{"0"});
    EXPECT_EQ(Support::Sqlite3Lines(db, CSeededQuery), CSeededRows);
    // The blank seeded fields are empty texts, not NULL.
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT DISTINCT typeof(Username) || typeof(PasswordOrSecret) || "
                                        "typeof(ApiKey) || typeof(LastTestedUTC) FROM ServiceConfigs;"),
              QStringList{"texttexttexttext"});
    // Names, categories and addresses come from the catalogue.
    QStringList fromCatalogue;
    // The fields are joined with the same separator that sqlite3 prints between columns, so both
    // lists can be compared as they are.
    for (const TServiceDescriptor& d : GetServiceCatalog())
        fromCatalogue << QStringList{d.ServiceCode, d.DisplayName, d.Category, d.DefaultEndpointUrl, d.PortalUrl}.join(
            u'|');
    EXPECT_EQ(Support::Sqlite3Lines(
                  db, "SELECT ServiceCode, DisplayName, Category, EndpointUrl, PortalUrl FROM ServiceConfigs ORDER BY "
                      "rowid;"),
              fromCatalogue);

    // The operator edits rows, through the store and with another tool.
    {
        TConfigStorage store;
        TExternalServiceConfig qrz;
        ASSERT_TRUE(store.GetService("QRZ", qrz));
        qrz.Username = "Q9ZZZ";
        qrz.Enabled = true;
        store.SaveService(qrz);
    }
    // Changes a seeded row while no store is open. Enabled goes from 1 to 0, so a second seeding
    // that reset the row would show.
    ASSERT_EQ(Support::RunSqlite3(db, "UPDATE ServiceConfigs SET Enabled = 0, LastTestStatus = 'Mine' WHERE "
                                      "ServiceCode = 'POTA';")
                  .ExitCode,
              0);

    // A second start adds nothing and keeps the edits.
    {
        // Opening is enough: the constructor itself does the seeding, so nothing else has to be
        // called.
        TConfigStorage store;
    }
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT COUNT(*) FROM ServiceConfigs;"), QStringList{"10"});
    // QRZ keeps "Not tested" although it was saved, because the loaded record carried that status.
    // A record saved with a blank status gets "Saved" instead, as the services test shows.
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT Username, Enabled, LastTestStatus FROM ServiceConfigs WHERE "
                                        "ServiceCode IN ('QRZ', 'POTA') ORDER BY rowid;"),
              (QStringList{"Q9ZZZ|1|Not tested", "|0|Mine"}));
}

TEST(StorageConfig, ProfileRoundTripAndReadDefaults)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    // Nothing has been stored yet, so these values come from the reader's defaults and not from
    // rows.
    const TOperatorProfile defaults = store.LoadProfile();
    EXPECT_EQ(defaults.LicenseClass, "General");
    EXPECT_EQ(defaults.SpotMaxAgeMinutes, 10);
    EXPECT_TRUE(defaults.AutoLookupOnLog);

    TOperatorProfile p = TOperatorProfile::CreateDefault();
    // Blanks around the texts must be gone after the round trip. The trimming is part of the
    // store's work, so callers may pass raw input.
    p.FullName = "  Pat Example ";
    p.LicenseClass = " Extra ";
    p.Email = "pat@example.org";
    p.SpotMaxAgeMinutes = 25;
    p.AutoLookupOnLog = false;
    p.SdrFollowsRigConnection = true;
    // The policy is stored as the text band_only and not as a number, so the stored text must stay
    // the same even if the enum changes.
    p.ModeWarningPolicy = TModeWarningPolicy::mwpBandAndClassOnly;
    p.SkippedUpdateVersion = " 1.2.3.4 ";
    store.SaveProfile(p);
    const TOperatorProfile back = store.LoadProfile();
    EXPECT_EQ(back.FullName, "Pat Example");
    EXPECT_EQ(back.LicenseClass, "Extra");
    EXPECT_EQ(back.Email, "pat@example.org");
    EXPECT_EQ(back.SpotMaxAgeMinutes, 25);
    EXPECT_FALSE(back.AutoLookupOnLog);
    EXPECT_TRUE(back.SdrFollowsRigConnection);
    EXPECT_EQ(back.ModeWarningPolicy, TModeWarningPolicy::mwpBandAndClassOnly);
    EXPECT_EQ(back.SkippedUpdateVersion, "1.2.3.4");
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT KeyValue FROM OperatorProfileKV WHERE KeyName IN "
                                                       "('auto_lookup_on_log', 'mode_warning_policy', "
                                                       "'spot_max_age_min') ORDER BY KeyName;"),
              (QStringList{"0", "band_only", "25"}));
    // The whole profile is written, one row per key, including fields left at their defaults.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM OperatorProfileKV;"), QStringList{"27"});

    store.SaveSkippedUpdateVersion(" 9.9.9.9 ");
    EXPECT_EQ(store.LoadProfile().SkippedUpdateVersion, "9.9.9.9");

    // Stored texts as the readers take them.
    const struct
    {
        const char* Key;
        const char* Value;
        // What the profile must read after this row has been written, including values left behind
        // by the rows before it.
        int Age;
        bool Lookup;
        bool Sdr;
    } cases[] = {
        {"spot_max_age_min", "0", 10, false, true},   {"spot_max_age_min", "-5", 10, false, true},
        {"spot_max_age_min", "abc", 10, false, true}, {"spot_max_age_min", " 7 ", 7, false, true},
        {"auto_lookup_on_log", "yes", 7, true, true}, {"sdr_follows_rig_connection", "true", 7, true, false},
    };
    // The cases build on one file and must run in this order. The lookup flag is off from the
    // saved profile until "yes" turns it on, and the age stays 7 once " 7 " has been read. Zero, a
    // negative number and a word give the default 10, not the 25 saved earlier. The two flags
    // follow different rules: "yes" counts as on for one, "true" as off for the other.
    for (const auto& c : cases) {
        PutProfileValue(dd.DatabasePath(), c.Key, c.Value);
        const TOperatorProfile r = store.LoadProfile();
        EXPECT_EQ(r.SpotMaxAgeMinutes, c.Age) << c.Key << "=" << c.Value;
        EXPECT_EQ(r.AutoLookupOnLog, c.Lookup) << c.Key << "=" << c.Value;
        EXPECT_EQ(r.SdrFollowsRigConnection, c.Sdr) << c.Key << "=" << c.Value;
    }
    // A stored empty text is not replaced by the default.
    PutProfileValue(dd.DatabasePath(), "license_class", "");
    // Only a missing row reads as General. An empty one means that the operator cleared the field.
    EXPECT_EQ(store.LoadProfile().LicenseClass, "");
}

TEST(StorageConfig, ProfileBringsCallsignsInLine)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TStationCallsign active;
    EXPECT_FALSE(store.GetActiveCallsign(active)) << "no callsign and no primary callsign";

    // A primary callsign without stored callsigns is offered unstored.
    PutProfileValue(dd.DatabasePath(), "primary_callsign", "q9zzz ");
    // The record is made up from the profile: Id 0 tells the caller that no row stands behind it,
    // and the callsign is trimmed and put in upper case.
    ASSERT_TRUE(store.GetActiveCallsign(active));
    EXPECT_EQ(active.Id, 0);
    EXPECT_EQ(active.Callsign, "Q9ZZZ");
    EXPECT_EQ(active.RoleLabel, "Primary");
    EXPECT_EQ(active.LicenseClass, "General");
    EXPECT_TRUE(active.IsActive);

    // The first save of a profile with a primary callsign stores it as the active one.
    TOperatorProfile p = TOperatorProfile::CreateDefault();
    p.PrimaryCallsign = " q9zzz ";
    p.LicenseClass = "Tech";
    p.DefaultPowerWatts = " 50 ";
    store.SaveProfile(p);
    // Exactly one callsign exists, so the earlier offer by GetActiveCallsign had not been stored.
    // Only saving the profile created the row.
    auto calls = store.GetCallsigns();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_GT(calls[0].Id, 0);
    EXPECT_EQ(calls[0].Callsign, "Q9ZZZ");
    EXPECT_EQ(calls[0].RoleLabel, "Primary");
    EXPECT_EQ(calls[0].LicenseClass, "Tech");
    EXPECT_EQ(calls[0].DefaultPowerWatts, "50");
    EXPECT_EQ(calls[0].Notes, "Auto-created from Operator Profile");
    EXPECT_TRUE(calls[0].IsActive);

    // A later class change follows to the matching callsign only.
    TStationCallsign other = NewCall("Q9AAA");
    // The second callsign has the same class as the first, so an update that went by class or
    // touched every row would change it too.
    other.LicenseClass = "Tech";
    store.SaveCallsign(other);
    p.LicenseClass = "Extra";
    store.SaveProfile(p);
    calls = store.GetCallsigns();
    ASSERT_EQ(calls.size(), 2);
    // Q9ZZZ comes first because it is active. By name alone Q9AAA would lead.
    EXPECT_EQ(calls[0].Callsign, "Q9ZZZ");
    EXPECT_EQ(calls[0].LicenseClass, "Extra");
    EXPECT_EQ(calls[1].LicenseClass, "Tech");
}

TEST(StorageConfig, CallsignActiveInvariant)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TStationCallsign first = NewCall(" q9bbb ");
    first.OperatorCallsign = " q9op ";
    // Quotes and SQL in the notes must come back unchanged, which holds only if the value is bound
    // and not pasted into the statement.
    first.Notes = "O'Brien'); DROP TABLE StationCallsigns;--";
    // The record is passed by reference, and the save writes back the new Id, the normalised
    // callsign and the active flag, so the caller can go on using it.
    const auto id1 = store.SaveCallsign(first);
    EXPECT_EQ(first.Id, id1);
    EXPECT_EQ(first.Callsign, "Q9BBB");
    EXPECT_TRUE(first.IsActive) << "the first callsign becomes active";

    // Asking for the active flag takes it away from the first callsign. The third does not ask and
    // finds an active one, so it stays inactive.
    TStationCallsign second = NewCall("Q9AAA", true);
    const auto id2 = store.SaveCallsign(second);
    TStationCallsign third = NewCall("Q9CCC");
    store.SaveCallsign(third);
    EXPECT_FALSE(third.IsActive);
    auto calls = store.GetCallsigns();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].Id, id2); // active first, then by callsign
    EXPECT_TRUE(calls[0].IsActive);
    EXPECT_FALSE(calls[1].IsActive || calls[2].IsActive);
    EXPECT_EQ(calls[1].Callsign, "Q9BBB");
    EXPECT_EQ(calls[1].OperatorCallsign, "Q9OP");
    EXPECT_EQ(calls[1].Notes, first.Notes);
    // The time is stored with a blank between date and time and without a zone letter, unlike in
    // the band activity table, which uses T and Z.
    EXPECT_TRUE(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
            .match(
                Support::Sqlite3Lines(dd.DatabasePath(), "SELECT UpdatedAtUTC FROM StationCallsigns LIMIT 1;").value(0))
            .hasMatch());

    // Deleting the active one hands the flag to the lowest id.
    EXPECT_TRUE(store.DeleteCallsign(id2));
    TStationCallsign active;
    ASSERT_TRUE(store.GetActiveCallsign(active));
    // Two callsigns were left, id1 and the third one. The lower id inherits the flag, so deleting
    // does not leave the list without an active callsign.
    EXPECT_EQ(active.Id, id1);
    // Zero and an unknown id are answered with false and not with an exception.
    EXPECT_FALSE(store.DeleteCallsign(0));
    EXPECT_FALSE(store.DeleteCallsign(9999));

    store.SetActiveCallsign(third.Id);
    EXPECT_EQ(store.GetCallsigns()[0].Id, third.Id);
    // Counted in the table itself: setting one row must have cleared the flag on the others.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM StationCallsigns WHERE IsActive = 1;"),
              QStringList{"1"});

    // Deletes the active callsign and then the last one. With no row left to take the flag, an
    // empty list is a valid state.
    EXPECT_TRUE(store.DeleteCallsign(third.Id));
    EXPECT_TRUE(store.DeleteCallsign(id1));
    EXPECT_TRUE(store.GetCallsigns().isEmpty());
}

TEST(StorageConfig, FailedSaveKeepsTheActiveRow)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TStationCallsign call = NewCall("Q9ZZZ");
    store.SaveCallsign(call);
    TTransmitLocation loc = NewLoc("Home");
    store.SaveLocation(loc);
    ASSERT_TRUE(call.IsActive && loc.IsActive);

    // Writes of a chosen row fail after the flags were cleared.
    ASSERT_EQ(Support::RunSqlite3(dd.DatabasePath(),
                                  "CREATE TRIGGER FailCall BEFORE INSERT ON StationCallsigns WHEN NEW.Callsign = "
                                  "'BAD1' BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                                  "CREATE TRIGGER FailLoc BEFORE UPDATE ON TransmitLocations WHEN NEW.Name = 'Bad' "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .ExitCode,
              0);
    // Saved in upper case, "bad1" meets the trigger's 'BAD1'. The record asks to be active, so the
    // flag of Q9ZZZ is cleared first, and that must be undone when the insert fails.
    TStationCallsign bad = NewCall("bad1", true);
    EXPECT_THROW(store.SaveCallsign(bad), TDatabaseError);
    // The Id is still 0, so the caller's record does not claim a row that was never written.
    EXPECT_EQ(bad.Id, 0);
    TTransmitLocation badLoc = NewLoc("Other", true);
    // This one succeeds and takes the active flag from Home: the location trigger watches updates
    // only, and only those that write the name 'Bad'.
    store.SaveLocation(badLoc);
    badLoc.Name = "Bad";
    EXPECT_THROW(store.SaveLocation(badLoc), TDatabaseError);

    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Callsign FROM StationCallsigns WHERE IsActive = 1;"),
              QStringList{"Q9ZZZ"});
    // Other is still active under its old name, so the failed update neither renamed it nor lost
    // the flag.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Name FROM TransmitLocations WHERE IsActive = 1;"),
              QStringList{"Other"});
}

TEST(StorageConfig, LocationsNormaliseAndKeepTheirActiveRow)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TTransmitLocation none;
    EXPECT_FALSE(store.GetActiveLocation(none));

    TTransmitLocation park = NewLoc(" Park ");
    // The grid square is only trimmed and keeps its lower case, while activity and reference are
    // also put in upper case.
    park.GridSquare = " fn31pr ";
    park.ActivitySig = " pota ";
    park.ActivityRef = " k-0001 ";
    park.City = " Hartford ";
    park.Latitude = 41.7292;
    park.Longitude = -72.7083;
    park.ElevationMeters = 12.5;
    const auto parkId = store.SaveLocation(park);
    EXPECT_EQ(park.Name, "Park");
    EXPECT_TRUE(park.IsActive);
    TTransmitLocation home = NewLoc("Home");
    const auto homeId = store.SaveLocation(home);

    auto locs = store.GetLocations();
    ASSERT_EQ(locs.size(), 2);
    // Park is listed before Home because it is active, not because of its name.
    EXPECT_EQ(locs[0].Id, parkId);
    EXPECT_EQ(locs[0].GridSquare, "fn31pr");
    EXPECT_EQ(locs[0].ActivitySig, "POTA");
    EXPECT_EQ(locs[0].ActivityRef, "K-0001");
    EXPECT_EQ(locs[0].City, "Hartford");
    EXPECT_DOUBLE_EQ(locs[0].Latitude, 41.7292);
    EXPECT_DOUBLE_EQ(locs[0].Longitude, -72.7083);
    EXPECT_DOUBLE_EQ(locs[0].ElevationMeters, 12.5);
    EXPECT_EQ(locs[1].Id, homeId);

    store.SetActiveLocation(homeId);
    TTransmitLocation active;
    ASSERT_TRUE(store.GetActiveLocation(active));
    EXPECT_EQ(active.Id, homeId);
    // Home is active when it is deleted, so the flag must go back to Park, the only location left.
    EXPECT_TRUE(store.DeleteLocation(homeId));
    ASSERT_TRUE(store.GetActiveLocation(active));
    EXPECT_EQ(active.Id, parkId);
    EXPECT_TRUE(active.IsActive);
}

TEST(StorageConfig, ServicesSaveWithDefaults)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    // POTA and SOTA are the two services that are seeded as enabled.
    EXPECT_EQ(store.GetEnabledServiceCount(), 2);
    const auto services = store.GetServices();
    ASSERT_EQ(services.size(), 10);
    const auto catalogue = GetServiceCatalog();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(services[i].ServiceCode, catalogue[i].ServiceCode);

    // Built from nothing and not loaded first, so name, category and addresses are blank and must
    // be filled in from the catalogue.
    TExternalServiceConfig s;
    s.ServiceCode = " hamqth ";
    s.Enabled = true;
    s.Username = " q9zzz ";
    // Blanks can be part of a password, so this field alone is kept exactly as given. User name
    // and key are trimmed.
    s.PasswordOrSecret = "  spaced secret  ";
    s.ApiKey = " key-123 ";
    store.SaveService(s);
    TExternalServiceConfig back;
    ASSERT_TRUE(store.GetService("HamQth", back));
    const TServiceDescriptor d = FindServiceDescriptor("HAMQTH");
    EXPECT_EQ(back.ServiceCode, "HAMQTH");
    EXPECT_EQ(back.DisplayName, d.DisplayName);
    EXPECT_EQ(back.Category, d.Category);
    EXPECT_EQ(back.EndpointUrl, d.DefaultEndpointUrl);
    EXPECT_EQ(back.PortalUrl, d.PortalUrl);
    EXPECT_EQ(back.Username, "q9zzz");
    EXPECT_EQ(back.PasswordOrSecret, "  spaced secret  ");
    EXPECT_EQ(back.ApiKey, "key-123");
    EXPECT_EQ(back.ExtraParam1, "") << "a save writes the given extras, not the defaults";
    // The record came with a blank status, which a save turns into "Saved".
    EXPECT_EQ(back.LastTestStatus, "Saved");
    EXPECT_TRUE(back.Enabled);
    EXPECT_FALSE(back.AutoSync);
    EXPECT_EQ(store.GetEnabledServiceCount(), 3);

    EXPECT_TRUE(store.GetService("pota", back));
    EXPECT_TRUE(store.GetService(" POTA ", back));
    EXPECT_FALSE(store.GetService("NOPE", back));

    // The service code is normalised, but the result text is stored as it is, blanks included.
    store.UpdateServiceTestResult(" hamqth ", " OK (42 ms) ");
    ASSERT_TRUE(store.GetService("HAMQTH", back));
    EXPECT_EQ(back.LastTestStatus, " OK (42 ms) ");
    const QString tested =
        Support::Sqlite3Lines(dd.DatabasePath(), "SELECT LastTestedUTC FROM ServiceConfigs WHERE ServiceCode = "
                                                 "'HAMQTH';")
            .value(0);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(tested).hasMatch())
        << tested.toStdString();
    // A later save leaves the test time alone.
    store.SaveService(back);
    // Only UpdateServiceTestResult sets this time. A save must not make an old test look recent.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(),
                                    "SELECT LastTestedUTC FROM ServiceConfigs WHERE ServiceCode = 'HAMQTH';"),
              QStringList{tested});

    // Rows outside the catalogue are stored but never listed.
    TExternalServiceConfig extra;
    extra.ServiceCode = "zzz";
    store.SaveService(extra);
    EXPECT_TRUE(store.GetService("ZZZ", back));
    // A code without a catalogue entry has no name to take over, so the code itself, in upper
    // case, becomes the display name.
    EXPECT_EQ(back.DisplayName, "ZZZ");
    EXPECT_EQ(store.GetServices().size(), 10);
}

TEST(StorageConfig, SecretsAreStoredOnlyProtected)
{
    Support::TTempDataDir dd;
    // Both values are distinctive enough that finding their bytes anywhere in the file can only
    // mean that they were stored in the clear.
    const QString password = "Clear-Pass-7781";
    const QString apiKey = "Clear-Key-5512";
    {
        TConfigStorage store;
        TExternalServiceConfig qrz;
        ASSERT_TRUE(store.GetService("QRZ", qrz));
        qrz.PasswordOrSecret = password;
        qrz.ApiKey = apiKey;
        store.SaveService(qrz);
        TExternalServiceConfig back;
        ASSERT_TRUE(store.GetService("QRZ", back));
        // The caller gets plain text back: protecting and unprotecting happen inside the store.
        EXPECT_EQ(back.PasswordOrSecret, password);
        EXPECT_EQ(back.ApiKey, apiKey);
        // Also while the write-ahead log still holds the page.
        EXPECT_FALSE(ReadAllFiles(dd.DatabasePath()).contains(password.toUtf8()));
    }
    const QString db = dd.DatabasePath();
    const QStringList row = Support::Sqlite3Lines(db, "SELECT PasswordOrSecret, ApiKey FROM ServiceConfigs WHERE "
                                                      "ServiceCode = 'QRZ';")
                                .value(0)
                                .split(u'|');
    // Two parts also show that the protected texts do not contain the separator themselves.
    ASSERT_EQ(row.size(), 2);
    EXPECT_TRUE(row[0].startsWith("qhs1:") && row[1].startsWith("qhs1:"));
    // QString's arg has no escape for a doubled percent sign: in '%%1%' the first and last signs
    // stay and %1 is replaced, which gives LIKE '%Clear-Pass-7781%'.
    EXPECT_EQ(Support::Sqlite3Lines(db, QStringLiteral("SELECT COUNT(*) FROM ServiceConfigs WHERE PasswordOrSecret "
                                                       "LIKE '%%1%' OR ApiKey LIKE '%%2%';")
                                            .arg(password, apiKey)),
              QStringList{"0"});
    // The raw bytes also cover places that a query cannot see, such as freed space within a page.
    const QByteArray bytes = ReadAllFiles(db);
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    EXPECT_FALSE(bytes.contains(apiKey.toUtf8()));
    // The key is kept outside the data folder, so a copy of that folder alone does not contain it.
    EXPECT_FALSE(Platform::Secrets::GetKeyFilePath().startsWith(dd.DataDir() + "/"));

    // A clear value written by an older program is read and protected on the next save.
    ASSERT_EQ(Support::RunSqlite3(db, "UPDATE ServiceConfigs SET PasswordOrSecret = 'legacy-pw' WHERE ServiceCode = "
                                      "'SOTA';")
                  .ExitCode,
              0);
    {
        TConfigStorage store;
        TExternalServiceConfig sota;
        // A stored text without the qhs1: prefix is returned as it is. Reading does not change the
        // row, and the following save writes it back protected.
        ASSERT_TRUE(store.GetService("SOTA", sota));
        EXPECT_EQ(sota.PasswordOrSecret, "legacy-pw");
        store.SaveService(sota);
    }
    EXPECT_TRUE(Support::Sqlite3Lines(db, "SELECT PasswordOrSecret FROM ServiceConfigs WHERE ServiceCode = 'SOTA';")
                    .value(0)
                    .startsWith("qhs1:"));

    // The same file under another user's key: the secrets read as empty.
    QTemporaryDir otherConfig;
    // Moves the place where the key file is looked for, so the store opened next cannot find the
    // key that protected these rows.
    qputenv("XDG_CONFIG_HOME", otherConfig.path().toUtf8());
    TConfigStorage store;
    TExternalServiceConfig qrz;
    ASSERT_TRUE(store.GetService("QRZ", qrz));
    // An unreadable secret does not make the read fail: the record arrives with empty secrets and
    // its other fields intact.
    EXPECT_EQ(qrz.PasswordOrSecret, "");
    EXPECT_EQ(qrz.ApiKey, "");
    EXPECT_EQ(qrz.LastTestStatus, "Not tested");
}

// A lost or damaged key must never cost the stored secrets: the row reads as
// "must be entered again", an unchanged save keeps the ciphertext, and the old key
// brings the secrets back.
TEST(StorageConfig, UnreadableSecretSurvivesSavesUntilTheKeyReturns)
{
    enum class TLoss
    {
        Removed,
        Truncated,
        Replaced,
    };
    // Each kind of loss gets its own data folder and store, so a key restored in one round cannot
    // help the next.
    for (TLoss loss : {TLoss::Removed, TLoss::Truncated, TLoss::Replaced}) {
        SCOPED_TRACE(int(loss));
        Support::TTempDataDir dd;
        TConfigStorage store;
        TExternalServiceConfig qrz;
        ASSERT_TRUE(store.GetService("QRZ", qrz));
        // A service without a stored secret is not flagged, so the flags below must come from the
        // lost key.
        EXPECT_FALSE(qrz.PasswordUndecryptable);
        EXPECT_FALSE(qrz.ApiKeyUndecryptable);
        qrz.Username = "Q9ZZZ";
        qrz.PasswordOrSecret = " pw with blanks ";
        qrz.ApiKey = "KEY-1";
        store.SaveService(qrz);

        const QString keyPath = Platform::Secrets::GetKeyFilePath();
        QFile keyFile(keyPath);
        ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
        // Kept in memory so that the very same key can be put back at the end.
        const QByteArray key = keyFile.readAll();
        keyFile.close();
        switch (loss) {
        case TLoss::Removed:
            ASSERT_TRUE(QFile::remove(keyPath));
            break;
        case TLoss::Truncated:
            // The file is closed at this point, and resize works on it by name. Seven bytes remain
            // of the key.
            ASSERT_TRUE(keyFile.resize(7));
            break;
        case TLoss::Replaced: {
            ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The file is readable and not empty, but the key in it is not the one that protected
            // the secrets.
            keyFile.write(QByteArray(32, 'x'));
            keyFile.close();
            break;
        }
        }

        TExternalServiceConfig back;
        ASSERT_TRUE(store.GetService("QRZ", back));
        EXPECT_EQ(back.PasswordOrSecret, "");
        EXPECT_EQ(back.ApiKey, "");
        // The flags tell an unreadable secret from one that was never set, as both arrive as empty
        // text. A form can then ask for it to be entered again.
        EXPECT_TRUE(back.PasswordUndecryptable);
        EXPECT_TRUE(back.ApiKeyUndecryptable);
        EXPECT_EQ(back.Username, "Q9ZZZ");
        // A service that never had a secret is empty, not unreadable.
        TExternalServiceConfig pota;
        ASSERT_TRUE(store.GetService("POTA", pota));
        EXPECT_FALSE(pota.PasswordUndecryptable);
        EXPECT_FALSE(pota.ApiKeyUndecryptable);

        // The record holds empty secrets with their flags still set. The save must take that as
        // "leave alone" and not as "clear", while the changed user name is written.
        back.Username = "Q9ZZZ/P";
        store.SaveService(back); // unchanged secrets: kept as stored
        store.SaveService(pota);
        ASSERT_TRUE(store.GetService("QRZ", back));
        EXPECT_TRUE(back.PasswordUndecryptable);
        EXPECT_EQ(back.Username, "Q9ZZZ/P");

        // Opening for writing creates the file again if it was removed, and cuts off the damaged
        // content in the other two cases.
        ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        keyFile.write(key);
        keyFile.close();
        // A newly created file would have the process's default permissions. This limits it to its
        // owner.
        ASSERT_TRUE(keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // The same store object reads the secrets again, so the key is not remembered from the
        // failed read and no restart is needed.
        ASSERT_TRUE(store.GetService("QRZ", back));
        EXPECT_EQ(back.PasswordOrSecret, " pw with blanks ");
        EXPECT_EQ(back.ApiKey, "KEY-1");
        EXPECT_FALSE(back.PasswordUndecryptable);
        EXPECT_FALSE(back.ApiKeyUndecryptable);
    }
}

TEST(StorageConfig, UnreadableSecretIsReplacedOrClearedOnlyOnPurpose)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TExternalServiceConfig qrz;
    ASSERT_TRUE(store.GetService("QRZ", qrz));
    qrz.PasswordOrSecret = "old-pw";
    qrz.ApiKey = "old-key";
    store.SaveService(qrz);
    ASSERT_TRUE(QFile::remove(Platform::Secrets::GetKeyFilePath()));

    ASSERT_TRUE(store.GetService("QRZ", qrz));
    // Both flags must be set here, because the two steps below start from that state and treat the
    // secrets differently.
    ASSERT_TRUE(qrz.PasswordUndecryptable && qrz.ApiKeyUndecryptable);
    // A non-empty text counts as new input even though the flag is still set. An empty text with
    // the flag taken back means that the secret is to be deleted.
    qrz.PasswordOrSecret = "new-pw"; // entered again: stored under a new key
    qrz.ApiKeyUndecryptable = false; // cleared on purpose
    store.SaveService(qrz);

    TExternalServiceConfig back;
    ASSERT_TRUE(store.GetService("QRZ", back));
    EXPECT_EQ(back.PasswordOrSecret, "new-pw");
    EXPECT_FALSE(back.PasswordUndecryptable);
    EXPECT_EQ(back.ApiKey, "");
    EXPECT_FALSE(back.ApiKeyUndecryptable);
    // The length 0 shows that a cleared secret is stored as an empty text: neither the old
    // ciphertext, nor NULL, nor a protected form of an empty value.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(),
                                    "SELECT length(ApiKey) FROM ServiceConfigs WHERE ServiceCode = 'QRZ';"),
              QStringList{"0"});
}

// While the key is damaged a new secret cannot be protected: the save fails whole and
// the stored row is left as it was.
TEST(StorageConfig, SaveWithADamagedKeyStoresNothing)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TExternalServiceConfig qrz;
    ASSERT_TRUE(store.GetService("QRZ", qrz));
    qrz.PasswordOrSecret = "old-pw";
    store.SaveService(qrz);
    // Holds the user name and the protected password exactly as stored, so the later comparison
    // notices any rewriting of the row.
    const QString before = Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Username || '|' || PasswordOrSecret FROM "
                                                                    "ServiceConfigs WHERE ServiceCode = 'QRZ';")
                               .value(0);
    QFile keyFile(Platform::Secrets::GetKeyFilePath());
    // Damaged, not removed. With no key file a new key is made on saving, but an existing file
    // that is too short is not silently replaced, since that would give up the old secrets.
    ASSERT_TRUE(keyFile.resize(5));

    ASSERT_TRUE(store.GetService("QRZ", qrz));
    // Also changes a field that needs no key, to show that it is not stored on its own when the
    // secret cannot be protected.
    qrz.Username = "changed";
    qrz.PasswordOrSecret = "new-pw";
    // The error comes from the secrets layer, so callers that catch only TDatabaseError around a
    // save would miss it.
    EXPECT_THROW(store.SaveService(qrz), Platform::Secrets::TSecretsError);
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT Username || '|' || PasswordOrSecret FROM "
                                                       "ServiceConfigs WHERE ServiceCode = 'QRZ';"),
              QStringList{before});
}

TEST(StorageConfig, SummaryAndValidation)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    EXPECT_EQ(store.GetActiveStationSummary(), "Station Profile Not Configured");
    auto v = store.ValidateStationConfiguration();
    EXPECT_FALSE(v.IsValid);
    // Both findings are joined by a semicolon and closed with one full stop.
    EXPECT_EQ(v.SummaryMessage, "Station Callsign is not set; Transmit Location (Grid Square) is not configured.");

    TTransmitLocation loc = NewLoc("Park");
    loc.GridSquare = "FN31pr";
    loc.ActivitySig = "POTA";
    loc.ActivityRef = "K-0001";
    store.SaveLocation(loc);
    // With a location and no callsign the summary starts with "TX Location". The forms with both,
    // and with the callsign alone, follow below.
    EXPECT_EQ(store.GetActiveStationSummary(), "TX Location: Park (FN31pr) [POTA K-0001]");

    TStationCallsign call = NewCall("Q9ZZZ");
    store.SaveCallsign(call);
    EXPECT_EQ(store.GetActiveStationSummary(), "TX: Q9ZZZ @ Park (FN31pr) [POTA K-0001]");
    v = store.ValidateStationConfiguration();
    EXPECT_TRUE(v.IsValid);
    EXPECT_EQ(v.LicenseClass, "General");
    // The validation reports the grid square in upper case, while the summary shows it as stored.
    EXPECT_EQ(v.ActiveGridSquare, "FN31PR");

    store.DeleteLocation(loc.Id);
    EXPECT_EQ(store.GetActiveStationSummary(), "TX Callsign: Q9ZZZ");
    v = store.ValidateStationConfiguration();
    // The callsign is set and only the location is missing, and the page suggested for that is the
    // one with index 2.
    EXPECT_EQ(v.SuggestedConfigPageIndex, 2);
}

TEST(StorageConfig, ResumeAfterRestoringAnOlderFile)
{
    Support::TTempDataDir dd;
    TConfigStorage store;
    TExternalServiceConfig pota;
    ASSERT_TRUE(store.GetService("POTA", pota));
    pota.Username = "Q9ZZZ";
    store.SaveService(pota);

    store.SuspendConnection();
    // A suspended store raises on reads instead of returning empty lists, which could be taken for
    // lost data.
    EXPECT_THROW(store.GetCallsigns(), TDatabaseError);
    EXPECT_THROW(store.LoadProfile(), TDatabaseError);
    store.ResumeConnection();
    // Resuming on the unchanged file goes through the seeding again but must not add rows or touch
    // the edited one.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM ServiceConfigs;"), QStringList{"10"});
    ASSERT_TRUE(store.GetService("POTA", pota));
    EXPECT_EQ(pota.Username, "Q9ZZZ");

    // An older file with only the profile table and three of the services.
    QTemporaryDir tmp;
    const QString older = tmp.path() + "/older.db";
    // Two of the four tables are absent. The three services carry names and states that differ
    // from the catalogue, so overwriting them would be noticed.
    ASSERT_EQ(Support::RunSqlite3(older,
                                  "CREATE TABLE OperatorProfileKV (KeyName TEXT PRIMARY KEY, KeyValue TEXT);"
                                  "INSERT INTO OperatorProfileKV VALUES ('full_name', 'Restored Name');"
                                  "CREATE TABLE ServiceConfigs (ServiceCode TEXT PRIMARY KEY, DisplayName TEXT NOT "
                                  "NULL, Category TEXT, Enabled INTEGER DEFAULT 0, Username TEXT, PasswordOrSecret "
                                  "TEXT, ApiKey TEXT, EndpointUrl TEXT, ExtraParam1 TEXT, ExtraParam2 TEXT, AutoSync "
                                  "INTEGER DEFAULT 0, LastTestedUTC TEXT, LastTestStatus TEXT, PortalUrl TEXT);"
                                  "INSERT INTO ServiceConfigs (ServiceCode, DisplayName, Enabled, LastTestStatus) "
                                  "VALUES ('QRZ', 'Old name', 1, 'Old'), ('POTA', 'P', 0, 'Old'), ('SOTA', 'S', 0, "
                                  "'Old');")
                  .ExitCode,
              0);
    // The store must let go of the file before it is exchanged. The log and shared-memory files
    // belong to the old database and have to go with it, or SQLite could apply the old log to the
    // new file. QFile::copy also refuses to overwrite an existing file.
    store.SuspendConnection();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dd.DatabasePath() + suffix);
    ASSERT_TRUE(QFile::copy(older, dd.DatabasePath()));
    store.ResumeConnection();

    const QString db = dd.DatabasePath();
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                        "('OperatorProfileKV', 'StationCallsigns', 'TransmitLocations', "
                                        "'ServiceConfigs');"),
              QStringList{"4"});
    EXPECT_EQ(store.LoadProfile().FullName, "Restored Name");
    // Three restored rows and seven added from the catalogue make ten.
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT COUNT(*) FROM ServiceConfigs;"), QStringList{"10"});
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT ServiceCode, DisplayName, Enabled, LastTestStatus FROM ServiceConfigs "
                                        "WHERE ServiceCode IN ('QRZ', 'POTA', 'HAMQTH') ORDER BY ServiceCode;"),
              (QStringList{"HAMQTH|HamQTH|0|Not tested", "POTA|P|0|Old", "QRZ|Old name|1|Old"}));
    // Only QRZ is enabled. POTA and SOTA are on in a fresh file, but here their restored zeros
    // count.
    EXPECT_EQ(store.GetEnabledServiceCount(), 1);
    // Resuming a store that is already open is allowed and changes nothing.
    store.ResumeConnection();
    EXPECT_EQ(Support::Sqlite3Lines(db, "SELECT COUNT(*) FROM ServiceConfigs;"), QStringList{"10"});
}

TEST(StorageConfig, ConstructorRaisesOnAFileThatIsNotADatabase)
{
    Support::TTempDataDir dd;
    QDir().mkpath(dd.DataDir());
    // The line is 22 bytes long and repeated 200 times, 4400 bytes in all, none of which starts
    // with SQLite's file header.
    const QByteArray junk = QByteArray("not a database at all\n").repeated(200);
    {
        // The inner block closes the file, so its content is written out before the store opens
        // it.
        QFile f(dd.DatabasePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    try {
        TConfigStorage store;
        // Reached only if the constructor did not raise. The exception is caught by hand because
        // its text, with the path in it, is compared.
        FAIL() << "the store must not open";
    } catch (const TDatabaseError& e) {
        EXPECT_EQ(e.Text(), QStringLiteral("file is not a database (%1)").arg(dd.DatabasePath()));
    }
    // The failed start must leave nothing beside the file: no log, no shared-memory file and no
    // hidden leftovers.
    EXPECT_EQ(QDir(dd.DataDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"quillhaven.db"});
    // The key file must not appear just because a store was started, least of all when the start
    // failed.
    EXPECT_FALSE(QFileInfo::exists(Platform::Secrets::GetKeyFilePath()));
}
