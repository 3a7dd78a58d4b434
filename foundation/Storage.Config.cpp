/*
 * Stores the operator profile, the station callsigns, the transmit locations and the external
 * service settings in four SQLite tables. The profile is a key/value table, and SaveProfile
 * carries its callsign and licence class over to the callsign list once the profile is committed.
 * Callsigns and locations keep at most one active row: saving, activating and deleting adjust the
 * flag inside a transaction, and the list queries sort the active row first, which the GetActive
 * methods depend on. Services start from the catalog, and their secrets are protected on save and
 * unprotected on load. The station summary and validation are built from these reads.
 */
#include "Storage.Config.h"

#include "Model.Numbers.h"
#include "Platform.Secrets.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>

// Gives this store's warnings a category of their own, which Qt's logging rules can switch by
// name.
Q_LOGGING_CATEGORY(lcConfigStore, "quillhaven.storage.config")

using namespace Model::Config;

namespace Storage {

namespace {

// The schema does not limit IsActive to one row; the code below has to keep that rule.
// AUTOINCREMENT keeps the id of a deleted row from being given out again, so an id still held by a
// caller cannot come to mean another row. The primary keys on KeyName and ServiceCode carry the
// upserts and the seeding. An existing table is left as it is, so a new column needs more than a
// change here.
const char CSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS OperatorProfileKV (
  KeyName TEXT PRIMARY KEY,
  KeyValue TEXT
);
CREATE TABLE IF NOT EXISTS StationCallsigns (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  Callsign TEXT NOT NULL,
  RoleLabel TEXT,
  OperatorCallsign TEXT,
  LicenseClass TEXT,
  DefaultPowerWatts TEXT,
  IsActive INTEGER DEFAULT 0,
  Notes TEXT,
  UpdatedAtUTC TEXT
);
CREATE TABLE IF NOT EXISTS TransmitLocations (
  Id INTEGER PRIMARY KEY AUTOINCREMENT,
  Name TEXT NOT NULL,
  LocationType TEXT,
  GridSquare TEXT,
  Latitude REAL DEFAULT 0,
  Longitude REAL DEFAULT 0,
  ElevationMeters REAL DEFAULT 0,
  City TEXT,
  StateProvince TEXT,
  County TEXT,
  Country TEXT,
  DXCCCode TEXT,
  CQZone TEXT,
  ITUZone TEXT,
  ActivitySig TEXT,
  ActivityRef TEXT,
  RigOverride TEXT,
  AntennaOverride TEXT,
  IsActive INTEGER DEFAULT 0,
  Notes TEXT,
  UpdatedAtUTC TEXT
);
CREATE TABLE IF NOT EXISTS ServiceConfigs (
  ServiceCode TEXT PRIMARY KEY,
  DisplayName TEXT NOT NULL,
  Category TEXT,
  Enabled INTEGER DEFAULT 0,
  Username TEXT,
  PasswordOrSecret TEXT,
  ApiKey TEXT,
  EndpointUrl TEXT,
  ExtraParam1 TEXT,
  ExtraParam2 TEXT,
  AutoSync INTEGER DEFAULT 0,
  LastTestedUTC TEXT,
  LastTestStatus TEXT,
  PortalUrl TEXT
);
)sql";

// The configuration tables keep "yyyy-mm-dd hh:nn:ss" in UTC, without a zone letter.
QString UtcNowText()
{
    // The C locale keeps the digits plain ASCII whatever locale the user has set. With fixed
    // widths and the year first, the text also sorts in time order.
    return QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Writes the two texts that LoadProfile compares against, so a change here must be made there too.
QString Flag(bool AValue)
{
    return AValue ? QStringLiteral("1") : QStringLiteral("0");
}

// A value written before secrets were protected is still read as it stands; it
// is protected the next time its row is saved. AUndecryptable tells a protected
// value that cannot be read back from an empty one.
QString ReadSecret(const QString& AStored, bool& AUndecryptable)
{
    // Set before the first return, so that the caller's flag is defined on every path.
    AUndecryptable = false;
    if (!Platform::Secrets::IsProtected(AStored))
        return AStored;
    const Platform::Secrets::TUnprotected r = Platform::Secrets::TryUnprotect(AStored);
    // This one status raises the flag; with any other the text is taken as readable. SaveService
    // uses the flag to avoid overwriting a secret that could not be read with an empty one.
    AUndecryptable = r.Status == Platform::Secrets::TUnprotectStatus::usUndecryptable;
    // The log gets the reason alone, not the stored value.
    if (AUndecryptable)
        qCWarning(lcConfigStore, "a stored secret cannot be decrypted: %s", qUtf8Printable(r.Why));
    return r.Text;
}

// The two tables with one active row. Names are constants of this file, never
// outside text, so building statements from them is safe.
struct TActiveRowTable
{
    // SQL cannot bind a table name as a parameter, so it is put into the statement text. A table
    // used here needs the columns Id and IsActive, because the templates name both.
    const char* Name;
};
constexpr TActiveRowTable CCallsignTable{"StationCallsigns"};
constexpr TActiveRowTable CLocationTable{"TransmitLocations"};

QByteArray ActiveRowSql(const char* ATemplate, TActiveRowTable ATable)
{
    // Replaces every %T, of which the statement that promotes a row has three. "UPDATE %T SET
    // IsActive = 0" with CCallsignTable becomes "UPDATE StationCallsigns SET IsActive = 0". The
    // result is a temporary in the callers, so its constData() is valid until the end of the
    // calling expression.
    return QByteArray(ATemplate).replace("%T", ATable.Name);
}

// Deletes row AId; when rows remain and none is active, the lowest id becomes active.
bool DeleteActiveRow(TDatabase& ADb, TActiveRowTable ATable, std::int64_t AId)
{
    // Deleting and promoting belong together: without the transaction, a failure between them
    // could leave rows with none active.
    TTransaction tx(ADb);
    TStatement q(ADb, ActiveRowSql("DELETE FROM %T WHERE Id = :Id", ATable).constData());
    q.Bind(":Id", AId);
    q.Exec();
    // Must be read before the next statement, whose own change count would replace it.
    const bool deleted = ADb.Changes() > 0;
    // With rows 2 (active), 5 and 7, deleting 2 makes 5 active. Deleting 7 changes no flag,
    // because row 2 still satisfies the EXISTS test. In an emptied table the inner SELECT gives
    // NULL, which equals no Id, so nothing is updated.
    ADb.Exec(ActiveRowSql("UPDATE %T SET IsActive = 1 WHERE Id = (SELECT Id FROM %T ORDER BY Id ASC LIMIT 1) "
                          "AND NOT EXISTS (SELECT 1 FROM %T WHERE IsActive = 1)",
                          ATable)
                 .constData());
    tx.Commit();
    return deleted;
}

void MarkOnlyActiveRow(TDatabase& ADb, TActiveRowTable ATable, std::int64_t AId)
{
    TTransaction tx(ADb);
    // Clearing has to come first; in the other order it would wipe the flag just set. It runs
    // whether or not AId has a row, so the id should be one that the list queries returned.
    ADb.Exec(ActiveRowSql("UPDATE %T SET IsActive = 0", ATable).constData());
    TStatement q(ADb, ActiveRowSql("UPDATE %T SET IsActive = 1 WHERE Id = :Id", ATable).constData());
    q.Bind(":Id", AId);
    q.Exec();
    tx.Commit();
}

} // namespace

TConfigStorage::TConfigStorage(const QString& ACustomPath) : TStore(ACustomPath)
{
    // Runs here and not in TStore's constructor, because the overrides of CreateSchema and Seed
    // can be reached through virtual calls once the base part is complete.
    InitStore();
}

TConfigStorage::~TConfigStorage() = default;

void TConfigStorage::CreateSchema(TDatabase& ADb)
{
    ADb.Exec(CSchema);
}

void TConfigStorage::Seed(TDatabase& ADb)
{
    SeedServiceConfigs(ADb);
}

void TConfigStorage::SeedServiceConfigs(TDatabase& ADb)
{
    // The catalog goes in as a whole or not at all.
    TTransaction tx(ADb);
    for (const TServiceDescriptor& d : GetServiceCatalog()) {
        // These two services start enabled and with automatic sync; the rest of the catalog starts
        // switched off.
        const bool on = d.ServiceCode.compare(u"POTA", Qt::CaseInsensitive) == 0 ||
                        d.ServiceCode.compare(u"SOTA", Qt::CaseInsensitive) == 0;
        // OR IGNORE skips a service whose code already has a row, so running this again keeps what
        // the user has saved. It also means that a changed catalog default reaches new rows alone.
        TStatement q(ADb, "INSERT OR IGNORE INTO ServiceConfigs (ServiceCode, DisplayName, Category, Enabled, "
                          "Username, PasswordOrSecret, ApiKey, EndpointUrl, ExtraParam1, ExtraParam2, AutoSync, "
                          "LastTestedUTC, LastTestStatus, PortalUrl) VALUES (:Code, :Name, :Category, :Enabled, "
                          ":Username, :Password, :ApiKey, :Endpoint, :Extra1, :Extra2, :AutoSync, :Tested, "
                          ":Status, :Portal)");
        q.Bind(":Code", d.ServiceCode)
            .Bind(":Name", d.DisplayName)
            .Bind(":Category", d.Category)
            .Bind(":Enabled", on)
            .Bind(":Username", QString())
            .Bind(":Password", QString())
            .Bind(":ApiKey", QString())
            .Bind(":Endpoint", d.DefaultEndpointUrl)
            .Bind(":Extra1", d.DefaultExtra1)
            .Bind(":Extra2", d.DefaultExtra2)
            .Bind(":AutoSync", on)
            .Bind(":Tested", QString())
            .Bind(":Status", QStringLiteral("Not tested"))
            .Bind(":Portal", d.PortalUrl);
        q.Exec();
    }
    tx.Commit();
}

// ---- profile -------------------------------------------------------------------

void TConfigStorage::WriteProfileValue(TDatabase& ADb, const char* AKey, const QString& AValue)
{
    // Takes no lock and opens no transaction: the caller must hold the session. The key has to be
    // spelled exactly as in LoadProfile, or the saved value is not found again.
    TStatement q(ADb, "INSERT INTO OperatorProfileKV (KeyName, KeyValue) VALUES (:Key, :Value) "
                      "ON CONFLICT(KeyName) DO UPDATE SET KeyValue = excluded.KeyValue");
    q.Bind(":Key", AKey).Bind(":Value", AValue);
    q.Exec();
}

TOperatorProfile TConfigStorage::LoadProfile()
{
    // Starts from the defaults, so that each text field can hand its own current value to read()
    // as the fallback.
    TOperatorProfile p = TOperatorProfile::CreateDefault();
    QHash<QString, QString> rows;
    {
        // The rows are copied in this inner block so that the session ends before the values are
        // converted.
        auto s = Session();
        TStatement q(s.Db(), "SELECT KeyName, KeyValue FROM OperatorProfileKV");
        while (q.Step())
            rows.insert(q.Text(0), q.Text(1));
    }
    // A default applies only when the key has no row; a stored empty text stays empty.
    auto read = [&rows](const char* AKey, const QString& ADefault) {
        // Keys are compared exactly, including case.
        const auto it = rows.constFind(QString::fromLatin1(AKey));
        return it == rows.constEnd() ? ADefault : it.value();
    };
    // Anything other than "0" counts as on, including an empty text or a missing row.
    auto flagDefaultOn = [&](const char* AKey) { return read(AKey, QStringLiteral("1")) != u"0"; };

    p.FullName = read("full_name", p.FullName);
    p.Handle = read("handle", p.Handle);
    p.PrimaryCallsign = read("primary_callsign", p.PrimaryCallsign);
    p.LicenseClass = read("license_class", p.LicenseClass);
    p.LicenseCountry = read("license_country", p.LicenseCountry);
    p.Email = read("email", p.Email);
    p.Website = read("website", p.Website);
    p.QslRouting = read("qsl_routing", p.QslRouting);
    p.DmrRadioId = read("dmr_radio_id", p.DmrRadioId);
    p.ClubMemberInfo = read("club_member_info", p.ClubMemberInfo);
    p.CQZone = read("cq_zone", p.CQZone);
    p.ITUZone = read("itu_zone", p.ITUZone);
    p.DefaultBand = read("default_band", p.DefaultBand);
    p.DefaultMode = read("default_mode", p.DefaultMode);
    p.DefaultPowerWatts = read("default_power_watts", p.DefaultPowerWatts);
    p.DefaultRig = read("default_rig", p.DefaultRig);
    p.DefaultAntenna = read("default_antenna", p.DefaultAntenna);
    p.DistanceUnit = read("distance_unit", p.DistanceUnit);
    // The value is used from 1 up to the largest 32-bit integer; the upper check comes before the
    // cast, which could otherwise change the number. A stored "45" gives 45, while "0", "-5" or
    // text that is not a number gives 10.
    const auto age = Model::Numbers::ParseInt64(read("spot_max_age_min", QStringLiteral("10")));
    p.SpotMaxAgeMinutes = age && *age > 0 && *age <= INT32_MAX ? int(*age) : 10;
    p.AutoLookupOnLog = flagDefaultOn("auto_lookup_on_log");
    p.IncludeStationInAdif = flagDefaultOn("include_station_in_adif");
    p.FollowBandConventions = flagDefaultOn("follow_band_conventions");
    // The opposite rule to flagDefaultOn: this flag is on for exactly "1", so missing or
    // unexpected text leaves it off.
    p.SdrFollowsRigConnection = read("sdr_follows_rig_connection", QStringLiteral("0")) == u"1";
    p.ModeWarningPolicy = TextToModeWarningPolicy(read("mode_warning_policy", QStringLiteral("all")));
    p.ShowControlHints = flagDefaultOn("show_control_hints");
    p.CheckUpdatesOnStartup = flagDefaultOn("check_updates_on_startup");
    p.SkippedUpdateVersion = read("skipped_update_version", QString()).trimmed();
    return p;
}

void TConfigStorage::SaveProfile(const TOperatorProfile& AProfile)
{
    {
        // The block ends the transaction and the session before the callsign steps below, which
        // open their own. A failure there therefore does not undo the saved profile.
        auto s = Session();
        TDatabase& db = s.Db();
        TTransaction tx(db);
        WriteProfileValue(db, "full_name", AProfile.FullName.trimmed());
        WriteProfileValue(db, "handle", AProfile.Handle.trimmed());
        // Upper-cased as SaveCallsign does it, so both tables hold the same spelling.
        WriteProfileValue(db, "primary_callsign", AProfile.PrimaryCallsign.trimmed().toUpper());
        WriteProfileValue(db, "license_class", AProfile.LicenseClass.trimmed());
        WriteProfileValue(db, "license_country", AProfile.LicenseCountry.trimmed());
        WriteProfileValue(db, "email", AProfile.Email.trimmed());
        WriteProfileValue(db, "website", AProfile.Website.trimmed());
        WriteProfileValue(db, "qsl_routing", AProfile.QslRouting.trimmed());
        WriteProfileValue(db, "dmr_radio_id", AProfile.DmrRadioId.trimmed());
        WriteProfileValue(db, "club_member_info", AProfile.ClubMemberInfo.trimmed());
        WriteProfileValue(db, "cq_zone", AProfile.CQZone.trimmed());
        WriteProfileValue(db, "itu_zone", AProfile.ITUZone.trimmed());
        WriteProfileValue(db, "default_band", AProfile.DefaultBand.trimmed());
        WriteProfileValue(db, "default_mode", AProfile.DefaultMode.trimmed());
        WriteProfileValue(db, "default_power_watts", AProfile.DefaultPowerWatts.trimmed());
        WriteProfileValue(db, "default_rig", AProfile.DefaultRig.trimmed());
        WriteProfileValue(db, "default_antenna", AProfile.DefaultAntenna.trimmed());
        WriteProfileValue(db, "distance_unit", AProfile.DistanceUnit.trimmed());
        WriteProfileValue(db, "spot_max_age_min", Model::Numbers::FormatInt(AProfile.SpotMaxAgeMinutes));
        WriteProfileValue(db, "auto_lookup_on_log", Flag(AProfile.AutoLookupOnLog));
        WriteProfileValue(db, "include_station_in_adif", Flag(AProfile.IncludeStationInAdif));
        WriteProfileValue(db, "follow_band_conventions", Flag(AProfile.FollowBandConventions));
        WriteProfileValue(db, "sdr_follows_rig_connection", Flag(AProfile.SdrFollowsRigConnection));
        WriteProfileValue(db, "mode_warning_policy", ModeWarningPolicyToText(AProfile.ModeWarningPolicy));
        WriteProfileValue(db, "show_control_hints", Flag(AProfile.ShowControlHints));
        WriteProfileValue(db, "check_updates_on_startup", Flag(AProfile.CheckUpdatesOnStartup));
        WriteProfileValue(db, "skipped_update_version", AProfile.SkippedUpdateVersion.trimmed());
        tx.Commit();
    }

    // Bring the callsign list in line with the profile, after the profile is in place.
    const QString primary = AProfile.PrimaryCallsign.trimmed();
    // Without a primary callsign there is nothing to match, and the list stays as it is.
    if (primary.isEmpty())
        return;
    const QVector<TStationCallsign> calls = GetCallsigns();
    // An empty list gets its first entry from the profile. A list with entries does not gain one,
    // even when the primary callsign is not among them.
    if (calls.isEmpty()) {
        TStationCallsign c;
        c.Callsign = primary.toUpper();
        c.RoleLabel = QStringLiteral("Primary");
        c.LicenseClass = AProfile.LicenseClass.trimmed();
        c.DefaultPowerWatts = AProfile.DefaultPowerWatts.trimmed();
        c.IsActive = true;
        c.Notes = QStringLiteral("Auto-created from Operator Profile");
        SaveCallsign(c);
        return;
    }
    const QString cls = AProfile.LicenseClass.trimmed();
    // An empty class in the profile does not erase the classes already in the list.
    if (cls.isEmpty())
        return;
    // Iterates over copies, because SaveCallsign changes the item it is given.
    for (TStationCallsign c : calls) {
        // Both comparisons ignore case and outer spaces. With "Extra" in the profile, a row of the
        // same callsign with "General" is rewritten, and one with "EXTRA" is left alone, which
        // spares a needless write.
        if (c.Callsign.trimmed().compare(primary, Qt::CaseInsensitive) == 0 &&
            c.LicenseClass.trimmed().compare(cls, Qt::CaseInsensitive) != 0) {
            c.LicenseClass = cls;
            // Each save is a transaction of its own. The copy carries its IsActive value along, so
            // the update does not move the active flag to another row.
            SaveCallsign(c);
        }
    }
}

void TConfigStorage::SaveSkippedUpdateVersion(const QString& AVersion)
{
    // Writes this one key without loading and saving the whole profile, so the other keys and the
    // callsign list are not touched. A single statement needs no explicit transaction.
    auto s = Session();
    WriteProfileValue(s.Db(), "skipped_update_version", AVersion.trimmed());
}

// ---- callsigns -----------------------------------------------------------------

TStationCallsign TConfigStorage::ReadCallsignRow(const TStatement& AQuery)
{
    // Columns are fetched by name, so the order delivered by SELECT * does not matter. The query
    // must stand on a row.
    TStationCallsign c;
    c.Id = AQuery.Int64("Id");
    c.Callsign = AQuery.Text("Callsign");
    c.RoleLabel = AQuery.Text("RoleLabel");
    c.OperatorCallsign = AQuery.Text("OperatorCallsign");
    c.LicenseClass = AQuery.Text("LicenseClass");
    c.DefaultPowerWatts = AQuery.Text("DefaultPowerWatts");
    c.IsActive = AQuery.Bool("IsActive");
    c.Notes = AQuery.Text("Notes");
    return c;
}

QVector<TStationCallsign> TConfigStorage::GetCallsigns()
{
    auto s = Session();
    QVector<TStationCallsign> list;
    // The active row comes first because 1 sorts before 0 in descending order. GetActiveCallsign
    // depends on this, so the sort is more than a matter of display.
    TStatement q(s.Db(), "SELECT * FROM StationCallsigns ORDER BY IsActive DESC, Callsign ASC");
    while (q.Step())
        list << ReadCallsignRow(q);
    return list;
}

bool TConfigStorage::GetActiveCallsign(TStationCallsign& AItem)
{
    // Takes the first row of the list. When no row is marked active, that is the first callsign in
    // sort order, so AItem.IsActive can be false although the result is true.
    const QVector<TStationCallsign> list = GetCallsigns();
    if (!list.isEmpty()) {
        AItem = list.first();
        return true;
    }
    // With an empty list the profile's primary callsign stands in. The item built below is not
    // written to the table, so it has no row to update or delete.
    const TOperatorProfile p = LoadProfile();
    const QString primary = p.PrimaryCallsign.trimmed();
    if (primary.isEmpty())
        return false;
    // Clears the caller's item first, since the lines below set a few of its fields. On the false
    // return above, the item has not been changed.
    AItem = TStationCallsign();
    AItem.Callsign = primary.toUpper();
    AItem.RoleLabel = QStringLiteral("Primary");
    AItem.LicenseClass = p.LicenseClass;
    AItem.DefaultPowerWatts = p.DefaultPowerWatts;
    AItem.IsActive = true;
    return true;
}

std::int64_t TConfigStorage::SaveCallsign(TStationCallsign& AItem)
{
    // Changes the caller's item, which then shows the callsign as stored. The other texts are
    // trimmed for binding alone and stay as they were in the item.
    AItem.Callsign = AItem.Callsign.trimmed().toUpper();
    const QString now = UtcNowText();

    auto s = Session();
    TDatabase& db = s.Db();
    // Count, clear and write land together: a failed write must not leave the
    // table without its active row.
    TTransaction tx(db);
    bool active = AItem.IsActive;
    {
        // The first callsign becomes active even if the caller did not ask for it. The extra scope
        // ends the counting statement before the writes begin.
        TStatement q(db, "SELECT COUNT(*) AS Cnt FROM StationCallsigns");
        if (q.Step() && q.Int64(0) == 0)
            active = true;
    }
    // Clears every row, including the one about to be updated; the statement below then sets the
    // flag on this one.
    if (active)
        db.Exec("UPDATE StationCallsigns SET IsActive = 0");

    // An id of 0 or less marks an item that has no row yet.
    const bool insert = AItem.Id <= 0;
    TStatement q(db, insert ? "INSERT INTO StationCallsigns (Callsign, RoleLabel, OperatorCallsign, LicenseClass, "
                              "DefaultPowerWatts, IsActive, Notes, UpdatedAtUTC) VALUES (:Callsign, :RoleLabel, "
                              ":OperatorCallsign, :LicenseClass, :DefaultPowerWatts, :IsActive, :Notes, :UpdatedAtUTC)"
                            : "UPDATE StationCallsigns SET Callsign = :Callsign, RoleLabel = :RoleLabel, "
                              "OperatorCallsign = :OperatorCallsign, LicenseClass = :LicenseClass, "
                              "DefaultPowerWatts = :DefaultPowerWatts, IsActive = :IsActive, Notes = :Notes, "
                              "UpdatedAtUTC = :UpdatedAtUTC WHERE Id = :Id");
    // Both statements use the same parameter names, so one chain of bindings serves them. The flag
    // comes from "active", not from AItem.IsActive, or the rule for the first row would be lost.
    q.Bind(":Callsign", AItem.Callsign)
        .Bind(":RoleLabel", AItem.RoleLabel.trimmed())
        .Bind(":OperatorCallsign", AItem.OperatorCallsign.trimmed().toUpper())
        .Bind(":LicenseClass", AItem.LicenseClass.trimmed())
        .Bind(":DefaultPowerWatts", AItem.DefaultPowerWatts.trimmed())
        .Bind(":IsActive", active)
        .Bind(":Notes", AItem.Notes.trimmed())
        .Bind(":UpdatedAtUTC", now);
    // The INSERT text has no :Id parameter, so it is bound for the update alone.
    if (!insert)
        q.Bind(":Id", AItem.Id);
    q.Exec();
    // Read before another insert on this connection can replace it.
    const std::int64_t newId = insert ? db.LastInsertRowId() : AItem.Id;
    tx.Commit();

    // Flag and id are handed back after the commit, so if the write fails, a new item still counts
    // as new and can be saved again.
    AItem.IsActive = active;
    AItem.Id = newId;
    return AItem.Id;
}

bool TConfigStorage::DeleteCallsign(std::int64_t AId)
{
    // Ids of stored rows start at 1, so this answers for an unsaved item without taking the lock.
    // False otherwise means that no row had the id.
    if (AId <= 0)
        return false;
    auto s = Session();
    return DeleteActiveRow(s.Db(), CCallsignTable, AId);
}

void TConfigStorage::SetActiveCallsign(std::int64_t AId)
{
    // An unsaved item cannot become active; returning here leaves the present active row in place.
    if (AId <= 0)
        return;
    auto s = Session();
    MarkOnlyActiveRow(s.Db(), CCallsignTable, AId);
}

// ---- locations -----------------------------------------------------------------

TTransmitLocation TConfigStorage::ReadLocationRow(const TStatement& AQuery)
{
    // Matches columns by name as ReadCallsignRow does. UpdatedAtUTC is written on save but not
    // loaded into the item.
    TTransmitLocation l;
    l.Id = AQuery.Int64("Id");
    l.Name = AQuery.Text("Name");
    l.LocationType = AQuery.Text("LocationType");
    l.GridSquare = AQuery.Text("GridSquare");
    l.Latitude = AQuery.Double("Latitude");
    l.Longitude = AQuery.Double("Longitude");
    l.ElevationMeters = AQuery.Double("ElevationMeters");
    l.City = AQuery.Text("City");
    l.StateProvince = AQuery.Text("StateProvince");
    l.County = AQuery.Text("County");
    l.Country = AQuery.Text("Country");
    l.DXCCCode = AQuery.Text("DXCCCode");
    l.CQZone = AQuery.Text("CQZone");
    l.ITUZone = AQuery.Text("ITUZone");
    l.ActivitySig = AQuery.Text("ActivitySig");
    l.ActivityRef = AQuery.Text("ActivityRef");
    l.RigOverride = AQuery.Text("RigOverride");
    l.AntennaOverride = AQuery.Text("AntennaOverride");
    l.IsActive = AQuery.Bool("IsActive");
    l.Notes = AQuery.Text("Notes");
    return l;
}

QVector<TTransmitLocation> TConfigStorage::GetLocations()
{
    auto s = Session();
    QVector<TTransmitLocation> list;
    // Active row first, then by name; GetActiveLocation takes the head of this list.
    TStatement q(s.Db(), "SELECT * FROM TransmitLocations ORDER BY IsActive DESC, Name ASC");
    while (q.Step())
        list << ReadLocationRow(q);
    return list;
}

bool TConfigStorage::GetActiveLocation(TTransmitLocation& AItem)
{
    // Unlike the callsign there is no fallback from the profile: an empty table gives false and
    // leaves AItem alone. If rows exist but none is active, the first by name is returned.
    const QVector<TTransmitLocation> list = GetLocations();
    if (list.isEmpty())
        return false;
    AItem = list.first();
    return true;
}

std::int64_t TConfigStorage::SaveLocation(TTransmitLocation& AItem)
{
    // Trimmed in the caller's item, so that it shows the stored name; the remaining texts are
    // trimmed in the bindings below.
    AItem.Name = AItem.Name.trimmed();
    const QString now = UtcNowText();

    auto s = Session();
    TDatabase& db = s.Db();
    // Covers the count, the clearing and the write, as in SaveCallsign: if the write fails, the
    // previously active location stays active.
    TTransaction tx(db);
    bool active = AItem.IsActive;
    {
        // A location saved into an empty table becomes active whatever its flag says.
        TStatement q(db, "SELECT COUNT(*) AS Cnt FROM TransmitLocations");
        if (q.Step() && q.Int64(0) == 0)
            active = true;
    }
    if (active)
        db.Exec("UPDATE TransmitLocations SET IsActive = 0");

    // Decides between the two statements below. A new column must be added to both texts, to the
    // bindings and to ReadLocationRow, or it is lost on one of the ways.
    const bool insert = AItem.Id <= 0;
    TStatement q(db, insert ? "INSERT INTO TransmitLocations (Name, LocationType, GridSquare, Latitude, Longitude, "
                              "ElevationMeters, City, StateProvince, County, Country, DXCCCode, CQZone, ITUZone, "
                              "ActivitySig, ActivityRef, RigOverride, AntennaOverride, IsActive, Notes, UpdatedAtUTC) "
                              "VALUES (:Name, :LocationType, :GridSquare, :Latitude, :Longitude, :ElevationMeters, "
                              ":City, :StateProvince, :County, :Country, :DXCCCode, :CQZone, :ITUZone, :ActivitySig, "
                              ":ActivityRef, :RigOverride, :AntennaOverride, :IsActive, :Notes, :UpdatedAtUTC)"
                            : "UPDATE TransmitLocations SET Name = :Name, LocationType = :LocationType, "
                              "GridSquare = :GridSquare, Latitude = :Latitude, Longitude = :Longitude, "
                              "ElevationMeters = :ElevationMeters, City = :City, StateProvince = :StateProvince, "
                              "County = :County, Country = :Country, DXCCCode = :DXCCCode, CQZone = :CQZone, "
                              "ITUZone = :ITUZone, ActivitySig = :ActivitySig, ActivityRef = :ActivityRef, "
                              "RigOverride = :RigOverride, AntennaOverride = :AntennaOverride, IsActive = :IsActive, "
                              "Notes = :Notes, UpdatedAtUTC = :UpdatedAtUTC WHERE Id = :Id");
    // The activity fields are upper-cased as well as trimmed, so references differing in case are
    // stored alike. Coordinates and elevation go in as given.
    q.Bind(":Name", AItem.Name)
        .Bind(":LocationType", AItem.LocationType.trimmed())
        .Bind(":GridSquare", AItem.GridSquare.trimmed())
        .Bind(":Latitude", AItem.Latitude)
        .Bind(":Longitude", AItem.Longitude)
        .Bind(":ElevationMeters", AItem.ElevationMeters)
        .Bind(":City", AItem.City.trimmed())
        .Bind(":StateProvince", AItem.StateProvince.trimmed())
        .Bind(":County", AItem.County.trimmed())
        .Bind(":Country", AItem.Country.trimmed())
        .Bind(":DXCCCode", AItem.DXCCCode.trimmed())
        .Bind(":CQZone", AItem.CQZone.trimmed())
        .Bind(":ITUZone", AItem.ITUZone.trimmed())
        .Bind(":ActivitySig", AItem.ActivitySig.trimmed().toUpper())
        .Bind(":ActivityRef", AItem.ActivityRef.trimmed().toUpper())
        .Bind(":RigOverride", AItem.RigOverride.trimmed())
        .Bind(":AntennaOverride", AItem.AntennaOverride.trimmed())
        .Bind(":IsActive", active)
        .Bind(":Notes", AItem.Notes.trimmed())
        .Bind(":UpdatedAtUTC", now);
    if (!insert)
        q.Bind(":Id", AItem.Id);
    q.Exec();
    const std::int64_t newId = insert ? db.LastInsertRowId() : AItem.Id;
    tx.Commit();

    // Set after the commit, so a failed save does not leave the item with an id or flag that the
    // table lacks.
    AItem.IsActive = active;
    AItem.Id = newId;
    return AItem.Id;
}

bool TConfigStorage::DeleteLocation(std::int64_t AId)
{
    if (AId <= 0)
        return false;
    auto s = Session();
    // When the active location is deleted, the remaining one with the lowest id takes over, even
    // though the list is sorted by name.
    return DeleteActiveRow(s.Db(), CLocationTable, AId);
}

void TConfigStorage::SetActiveLocation(std::int64_t AId)
{
    if (AId <= 0)
        return;
    auto s = Session();
    // Clears the flag on every location before setting this one, in one transaction.
    MarkOnlyActiveRow(s.Db(), CLocationTable, AId);
}

// ---- services ------------------------------------------------------------------

TExternalServiceConfig TConfigStorage::ReadServiceRow(const TStatement& AQuery)
{
    // Needs the secret columns as well as the plain ones, so its queries use SELECT *.
    // LastTestedUTC is not carried into the item.
    TExternalServiceConfig c;
    c.ServiceCode = AQuery.Text("ServiceCode");
    c.DisplayName = AQuery.Text("DisplayName");
    c.Category = AQuery.Text("Category");
    c.Enabled = AQuery.Bool("Enabled");
    c.Username = AQuery.Text("Username");
    // Sets two fields at once: the readable text and, through the reference, the flag that it
    // could not be decrypted. A caller that saves the item again must pass the flag on, because
    // SaveService decides by it.
    c.PasswordOrSecret = ReadSecret(AQuery.Text("PasswordOrSecret"), c.PasswordUndecryptable);
    c.ApiKey = ReadSecret(AQuery.Text("ApiKey"), c.ApiKeyUndecryptable);
    c.EndpointUrl = AQuery.Text("EndpointUrl");
    c.ExtraParam1 = AQuery.Text("ExtraParam1");
    c.ExtraParam2 = AQuery.Text("ExtraParam2");
    c.AutoSync = AQuery.Bool("AutoSync");
    c.LastTestStatus = AQuery.Text("LastTestStatus");
    c.PortalUrl = AQuery.Text("PortalUrl");
    return c;
}

bool TConfigStorage::GetService(const QString& AServiceCode, TExternalServiceConfig& AItem)
{
    auto s = Session();
    // Both sides are upper-cased, so "pota" finds "POTA". Without a matching row the result is
    // false and AItem keeps its content.
    TStatement q(s.Db(), "SELECT * FROM ServiceConfigs WHERE UPPER(ServiceCode) = UPPER(:Code)");
    q.Bind(":Code", AServiceCode.trimmed());
    if (!q.Step())
        return false;
    AItem = ReadServiceRow(q);
    return true;
}

QVector<TExternalServiceConfig> TConfigStorage::GetServices()
{
    QVector<TExternalServiceConfig> list;
    // The catalog sets the order and the selection: a stored row whose code is not in it does not
    // appear, and a catalog entry without a row is left out. Each GetService call opens its own
    // session, so the list is not one snapshot of the table.
    for (const TServiceDescriptor& d : GetServiceCatalog()) {
        TExternalServiceConfig c;
        if (GetService(d.ServiceCode, c))
            list << c;
    }
    return list;
}

void TConfigStorage::SaveService(const TExternalServiceConfig& AItem)
{
    // Supplies the catalog texts for fields that the caller left blank.
    const TServiceDescriptor d = FindServiceDescriptor(AItem.ServiceCode);
    // Used for name, category, endpoint and portal. The two extra parameters are bound without it,
    // so a user can save them as empty.
    auto orDefault = [](const QString& AValue, const QString& ADefault) {
        const QString v = AValue.trimmed();
        return v.isEmpty() ? ADefault : v;
    };
    const QString status = AItem.LastTestStatus.trimmed();
    // Protect before taking the lock: the key file may have to be created first.
    const QString password = Platform::Secrets::Protect(AItem.PasswordOrSecret);
    const QString apiKey = Platform::Secrets::Protect(AItem.ApiKey.trimmed());
    // An unreadable secret the caller left untouched keeps its stored form, so a
    // restored key brings it back.
    const bool keepPassword = AItem.PasswordUndecryptable && AItem.PasswordOrSecret.isEmpty();
    const bool keepApiKey = AItem.ApiKeyUndecryptable && AItem.ApiKey.trimmed().isEmpty();

    auto s = Session();
    // In the update part a bare column name means the stored value and "excluded" the new one, so
    // the two CASE terms choose between keeping and replacing a secret. On a first insert they
    // play no part. LastTestedUTC is left out on purpose of the update list's effect: a save keeps
    // the time of the last test.
    TStatement q(s.Db(),
                 "INSERT INTO ServiceConfigs (ServiceCode, DisplayName, Category, Enabled, Username, PasswordOrSecret, "
                 "ApiKey, EndpointUrl, ExtraParam1, ExtraParam2, AutoSync, LastTestStatus, PortalUrl) VALUES (:Code, "
                 ":DisplayName, :Category, :Enabled, :Username, :Password, :ApiKey, :Endpoint, :Extra1, :Extra2, "
                 ":AutoSync, :Status, :Portal) ON CONFLICT(ServiceCode) DO UPDATE SET "
                 "DisplayName = excluded.DisplayName, Category = excluded.Category, Enabled = excluded.Enabled, "
                 "Username = excluded.Username, "
                 "PasswordOrSecret = CASE WHEN :KeepPassword THEN PasswordOrSecret ELSE excluded.PasswordOrSecret END, "
                 "ApiKey = CASE WHEN :KeepApiKey THEN ApiKey ELSE excluded.ApiKey END, EndpointUrl = "
                 "excluded.EndpointUrl, ExtraParam1 = excluded.ExtraParam1, "
                 "ExtraParam2 = excluded.ExtraParam2, AutoSync = excluded.AutoSync, "
                 "LastTestStatus = excluded.LastTestStatus, PortalUrl = excluded.PortalUrl");
    // The conflict test compares the code with its case, unlike the lookups through UPPER, so
    // saved codes are brought to upper case to meet the same row again.
    q.Bind(":Code", AItem.ServiceCode.trimmed().toUpper())
        .Bind(":DisplayName", orDefault(AItem.DisplayName, d.DisplayName))
        .Bind(":Category", orDefault(AItem.Category, d.Category))
        .Bind(":Enabled", AItem.Enabled)
        .Bind(":Username", AItem.Username.trimmed())
        .Bind(":Password", password)
        .Bind(":ApiKey", apiKey)
        .Bind(":KeepPassword", keepPassword)
        .Bind(":KeepApiKey", keepApiKey)
        .Bind(":Endpoint", orDefault(AItem.EndpointUrl, d.DefaultEndpointUrl))
        .Bind(":Extra1", AItem.ExtraParam1.trimmed())
        .Bind(":Extra2", AItem.ExtraParam2.trimmed())
        .Bind(":AutoSync", AItem.AutoSync)
        .Bind(":Status", status.isEmpty() ? QStringLiteral("Saved") : status)
        .Bind(":Portal", orDefault(AItem.PortalUrl, d.PortalUrl));
    // One statement does the insert or the update, so no explicit transaction is needed. A blank
    // status was bound as "Saved".
    q.Exec();
}

void TConfigStorage::UpdateServiceTestResult(const QString& AServiceCode, const QString& AStatus)
{
    auto s = Session();
    // Touches the time and the status alone, so a test result does not overwrite settings or
    // secrets. A code without a row changes nothing; no row is created.
    TStatement q(s.Db(), "UPDATE ServiceConfigs SET LastTestedUTC = :Now, LastTestStatus = :Status "
                         "WHERE UPPER(ServiceCode) = UPPER(:Code)");
    q.Bind(":Now", UtcNowText()).Bind(":Status", AStatus).Bind(":Code", AServiceCode.trimmed());
    q.Exec();
}

int TConfigStorage::GetEnabledServiceCount()
{
    auto s = Session();
    TStatement q(s.Db(), "SELECT COUNT(*) AS Cnt FROM ServiceConfigs WHERE Enabled = 1");
    // COUNT gives a row even for an empty table, so the 0 covers the case of no result row at all.
    return q.Step() ? int(q.Int64(0)) : 0;
}

// ---- summary and validation ----------------------------------------------------

QString TConfigStorage::GetActiveStationSummary()
{
    TStationCallsign call;
    TTransmitLocation loc;
    // This can be true with an empty callsign table, because GetActiveCallsign falls back to the
    // profile. The summary then shows the profile's callsign.
    const bool hasCall = GetActiveCallsign(call);
    const bool hasLoc = GetActiveLocation(loc);
    // Both values go into one arg call, which fills the places together. With two chained calls, a
    // "%2" inside the first value would be replaced as well. Callsign Q9ZZZ gives "TX: Q9ZZZ @ "
    // followed by the location's short summary.
    if (hasCall && hasLoc)
        return QStringLiteral("TX: %1 @ %2").arg(call.Callsign, loc.GetShortSummary());
    if (hasCall)
        return QStringLiteral("TX Callsign: %1").arg(call.Callsign);
    if (hasLoc)
        return QStringLiteral("TX Location: %1").arg(loc.GetShortSummary());
    return QStringLiteral("Station Profile Not Configured");
}

TStationConfigValidationResult TConfigStorage::ValidateStationConfiguration()
{
    // Gathers the data and leaves the rules to ValidateStationConfig. The two flags go along
    // because call and loc hold just their initial values when nothing was found. Each read has
    // its own session, so a change made between them can show in one part and not in another.
    const TOperatorProfile profile = LoadProfile();
    TStationCallsign call;
    TTransmitLocation loc;
    const bool hasCall = GetActiveCallsign(call);
    const bool hasLoc = GetActiveLocation(loc);
    return ValidateStationConfig(profile, hasCall, call, hasLoc, loc);
}

} // namespace Storage
