/*
 * Stores radio contacts in a SQLite table, finds likely duplicates, lists them newest first and
 * exports them all as an ADIF file. A save trims and upper-cases values while binding, then
 * updates the row with the record's Id or inserts a new one. Each contact time is kept both as
 * text, which is read back into records, and as Unix seconds, which drive sorting and duplicate
 * search; both must come from the same instant. Reads go through one row reader that resolves
 * columns by name, so table column order does not matter. Each public database operation opens its
 * own session.
 */
#include "Storage.ContactLog.h"

#include "Model.BandActivity.h"
#include "Model.Text.h"

#include <QSaveFile>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace Storage {

using Model::BandActivity::FormatIsoUtcTimestamp;
using Model::BandActivity::ParseIsoUtcTimestamp;
using Model::BandActivity::ParseIsoUtcTimestampUtf8;
using Model::BandActivity::ToUnixSeconds;
using Model::ContactLog::IsTimeSet;
using Model::ContactLog::TContactRecord;
using Model::Text::TrimLow;
using Model::Text::UpperAscii;

namespace {

// AUTOINCREMENT keeps SQLite from giving a deleted row's Id to a later contact. SaveContact
// depends on that: an update with a stale Id finds no row instead of overwriting someone else's.
constexpr const char* kCreateContactsTable =
    "CREATE TABLE IF NOT EXISTS ContactLog (  Id INTEGER PRIMARY KEY AUTOINCREMENT,   Callsign TEXT NOT NULL,   "
    "ContactTimeUTC TEXT NOT NULL,   ContactEpoch INTEGER NOT NULL,   FrequencyKHz REAL DEFAULT 0,   Band TEXT,   "
    "Mode TEXT,   Submode TEXT,   RstSent TEXT,   RstRcvd TEXT,   PowerWatts TEXT,   OperatorName TEXT,   "
    "Location TEXT,   Country TEXT,   GridSquare TEXT,   ActivityRef TEXT,   SpotSource TEXT,   Notes TEXT,   "
    "StationCallsign TEXT,   OperatorCallsign TEXT,   MyGridSquare TEXT,   MyLocationName TEXT,   MySig TEXT,   "
    "MySigInfo TEXT,   MyRig TEXT,   CreatedAtUTC TEXT,   UpdatedAtUTC TEXT);";

// Columns an older table may lack, added in this order.
constexpr const char* kContactAddedColumns[] = {"Submode",        "StationCallsign", "OperatorCallsign", "MyGridSquare",
                                         "MyLocationName", "MySig",           "MySigInfo",        "MyRig"};

// A new column has to be added here, in kUpdate, the table, the added-column list, BindRecord,
// TCol, kColumnNames and TRowReader::Read, or it is lost somewhere between saving and reading.
constexpr const char* kInsert =
    "INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch, FrequencyKHz, Band, Mode, Submode, RstSent, "
    "RstRcvd, PowerWatts, OperatorName, Location, Country, GridSquare, ActivityRef, SpotSource, Notes, "
    "StationCallsign, OperatorCallsign, MyGridSquare, MyLocationName, MySig, MySigInfo, MyRig, CreatedAtUTC, "
    "UpdatedAtUTC) VALUES (:Callsign, :ContactTimeUTC, :ContactEpoch, :FrequencyKHz, :Band, :Mode, :Submode, "
    ":RstSent, :RstRcvd, :PowerWatts, :OperatorName, :Location, :Country, :GridSquare, :ActivityRef, :SpotSource, "
    ":Notes, :StationCallsign, :OperatorCallsign, :MyGridSquare, :MyLocationName, :MySig, :MySigInfo, :MyRig, "
    ":CreatedAtUTC, :UpdatedAtUTC);";

// CreatedAtUTC is left out on purpose of the SET list, so editing a contact keeps its stored
// creation time.
constexpr const char* kUpdate =
    "UPDATE ContactLog SET Callsign = :Callsign, ContactTimeUTC = :ContactTimeUTC, ContactEpoch = :ContactEpoch, "
    "FrequencyKHz = :FrequencyKHz, Band = :Band, Mode = :Mode, Submode = :Submode, RstSent = :RstSent, "
    "RstRcvd = :RstRcvd, PowerWatts = :PowerWatts, OperatorName = :OperatorName, Location = :Location, "
    "Country = :Country, GridSquare = :GridSquare, ActivityRef = :ActivityRef, SpotSource = :SpotSource, "
    "Notes = :Notes, StationCallsign = :StationCallsign, OperatorCallsign = :OperatorCallsign, "
    "MyGridSquare = :MyGridSquare, MyLocationName = :MyLocationName, MySig = :MySig, MySigInfo = :MySigInfo, "
    "MyRig = :MyRig, UpdatedAtUTC = :UpdatedAtUTC WHERE Id = :Id;";

// Callsign is compared exactly because it is stored upper-cased, while band and mode keep their
// case and need UPPER. A NULL band matches an empty one. The nearest contact wins: for epoch 1000,
// a row at 1005 beats one at 990, and between 995 and 1005 the higher Id is taken.
constexpr const char* kFindDuplicate =
    "SELECT * FROM ContactLog WHERE Callsign = :Callsign   AND UPPER(IFNULL(Band, '')) = UPPER(:Band)   AND "
    "UPPER(IFNULL(Mode, '')) = UPPER(:Mode)   AND ABS(ContactEpoch - :Epoch) <= :WinSec ORDER BY ABS(ContactEpoch - "
    ":Epoch) ASC, Id DESC LIMIT 1;";

// Id breaks ties between contacts of the same second, so the order is stable. SQLite takes a
// negative limit as no limit, which the export uses.
constexpr const char* kListAll = "SELECT * FROM ContactLog ORDER BY ContactEpoch DESC, Id DESC LIMIT :Limit;";

constexpr const char* kListFiltered =
    "SELECT * FROM ContactLog WHERE Callsign LIKE :P OR OperatorName LIKE :P OR Location LIKE :P    OR Country LIKE "
    ":P OR Band LIKE :P OR Mode LIKE :P OR Submode LIKE :P    OR GridSquare LIKE :P OR ActivityRef LIKE :P OR Notes "
    "LIKE :P ORDER BY ContactEpoch DESC, Id DESC LIMIT :Limit;";

// Caps what GetContacts returns and also the room ReadAll reserves up front.
constexpr int kListLimit = 1000;

// Used for stored callsigns and for the one searched in FindDuplicateContact, so that its exact
// comparison can match.
QString Tu(const QString& AText)
{
    return UpperAscii(TrimLow(AText));
}

// Binds what insert and update have in common; the caller still has to bind :CreatedAtUTC for an
// insert or :Id for an update. The text and epoch are passed in so that both come from one time
// value. R itself is not altered, so trimmed values exist only in the row.
void BindRecord(TStatement& AStmt, const TContactRecord& R, const QString& AContactText, std::int64_t AEpoch,
                const QString& ANowText)
{
    AStmt.Bind(":Callsign", Tu(R.Callsign))
        .Bind(":ContactTimeUTC", AContactText)
        .Bind(":ContactEpoch", AEpoch)
        .Bind(":FrequencyKHz", R.FrequencyKHz)
        .Bind(":Band", TrimLow(R.Band))
        .Bind(":Mode", TrimLow(R.Mode))
        .Bind(":Submode", TrimLow(R.Submode))
        .Bind(":RstSent", TrimLow(R.RstSent))
        .Bind(":RstRcvd", TrimLow(R.RstRcvd))
        .Bind(":PowerWatts", TrimLow(R.PowerWatts))
        .Bind(":OperatorName", TrimLow(R.OperatorName))
        .Bind(":Location", TrimLow(R.Location))
        .Bind(":Country", TrimLow(R.Country))
        .Bind(":GridSquare", TrimLow(R.GridSquare))
        .Bind(":ActivityRef", TrimLow(R.ActivityRef))
        .Bind(":SpotSource", TrimLow(R.SpotSource))
        .Bind(":Notes", TrimLow(R.Notes))
        .Bind(":StationCallsign", Tu(R.StationCallsign))
        .Bind(":OperatorCallsign", Tu(R.OperatorCallsign))
        .Bind(":MyGridSquare", TrimLow(R.MyGridSquare))
        .Bind(":MyLocationName", TrimLow(R.MyLocationName))
        .Bind(":MySig", Tu(R.MySig))
        .Bind(":MySigInfo", Tu(R.MySigInfo))
        .Bind(":MyRig", TrimLow(R.MyRig))
        .Bind(":UpdatedAtUTC", ANowText);
}

// The record's columns, looked up by name once per statement (a listing reads
// up to 1000 rows; looking every name up again per row would cost more than the rows).
enum TCol
{
    // The order must match kColumnNames entry by entry, because the enumerator is the index into
    // the names, the column indexes and the remembered texts.
    cId, cCallsign, cContactTimeUTC, cFrequencyKHz, cBand, cMode, cSubmode, cRstSent, cRstRcvd, cPowerWatts,
    cOperatorName, cLocation, cCountry, cGridSquare, cActivityRef, cSpotSource, cNotes, cStationCallsign,
    cOperatorCallsign, cMyGridSquare, cMyLocationName, cMySig, cMySigInfo, cMyRig, cCreatedAtUTC, cUpdatedAtUTC,
    // Must stay last, since its value is the number of columns and sizes the arrays.
    cCount
};
// Too many names fail to compile, but too few would leave null pointers at the end, which the
// reader would then pass on as column names.
constexpr const char* kColumnNames[cCount] = {
    "Id",           "Callsign",        "ContactTimeUTC",   "FrequencyKHz",  "Band",           "Mode",
    "Submode",      "RstSent",         "RstRcvd",          "PowerWatts",    "OperatorName",   "Location",
    "Country",      "GridSquare",      "ActivityRef",      "SpotSource",    "Notes",          "StationCallsign",
    "OperatorCallsign", "MyGridSquare", "MyLocationName", "MySig",         "MySigInfo",      "MyRig",
    "CreatedAtUTC", "UpdatedAtUTC"};

// Reads the record's columns of one statement's rows: names looked up once, and
// a text equal to the row before shares that row's string. A listing's rows
// repeat most texts (band, mode, reports, the station's own fields), so most
// columns cost a compare instead of a conversion and an allocation.
class TRowReader
{
public:
    // Keeps a reference to the statement, so the statement must outlive the reader.
    explicit TRowReader(const TStatement& S) : FStmt(S)
    {
        for (int c = 0; c < cCount; ++c)
            FIndex[size_t(c)] = S.ColumnIndex(kColumnNames[c]);
    }

    void Read(TContactRecord& r)
    {
        r.Id = Int64(cId);
        r.Callsign = Text(cCallsign);
        r.ContactTimeUTC = Time(cContactTimeUTC);
        r.FrequencyKHz = Double(cFrequencyKHz);
        r.Band = Text(cBand);
        r.Mode = Text(cMode);
        r.Submode = Text(cSubmode);
        r.RstSent = Text(cRstSent);
        r.RstRcvd = Text(cRstRcvd);
        r.PowerWatts = Text(cPowerWatts);
        r.OperatorName = Text(cOperatorName);
        r.Location = Text(cLocation);
        r.Country = Text(cCountry);
        r.GridSquare = Text(cGridSquare);
        r.ActivityRef = Text(cActivityRef);
        r.SpotSource = Text(cSpotSource);
        r.Notes = Text(cNotes);
        r.StationCallsign = Text(cStationCallsign);
        r.OperatorCallsign = Text(cOperatorCallsign);
        r.MyGridSquare = Text(cMyGridSquare);
        r.MyLocationName = Text(cMyLocationName);
        r.MySig = Text(cMySig);
        r.MySigInfo = Text(cMySigInfo);
        r.MyRig = Text(cMyRig);
        r.CreatedAtUTC = Time(cCreatedAtUTC);
        r.UpdatedAtUTC = Time(cUpdatedAtUTC);
    }

private:
    // The last value read from one column. Seen marks that there is a row to compare with, and
    // Null is kept apart because a NULL and an empty text compare equal as byte views.
    struct TLast
    {
        bool Seen = false;
        bool Null = true;
        std::string Bytes;
        QString Text;
    };

    // A column the row lacks reads as empty / 0.
    QString Text(TCol C)
    {
        const int i = FIndex[size_t(C)];
        if (i < 0)
            return {};
        // The view does not own its bytes, so they are copied into last.Bytes for comparison with
        // the next row. For bands "20m", "20m", "40m" the first and third are converted, and the
        // second returns the first one's string.
        const std::string_view v = FStmt.Utf8(i);
        TLast& last = FLast[size_t(C)];
        const bool null = v.data() == nullptr;
        if (last.Seen && last.Null == null && std::string_view(last.Bytes) == v)
            return last.Text;
        last.Seen = true;
        last.Null = null;
        last.Bytes.assign(v);
        last.Text = null ? QString() : QString::fromUtf8(v.data(), qsizetype(v.size()));
        return last.Text;
    }
    QDateTime Time(TCol C) const
    {
        const int i = FIndex[size_t(C)];
        // A missing column gives the parser's result for an empty text, not a default-built
        // QDateTime, so missing and empty times look the same to callers.
        if (i < 0)
            return ParseIsoUtcTimestamp(QString());
        const std::string_view v = FStmt.Utf8(i);
        return ParseIsoUtcTimestampUtf8(v.data(), qsizetype(v.size()));
    }
    double Double(TCol C) const
    {
        const int i = FIndex[size_t(C)];
        return i < 0 ? 0.0 : FStmt.Double(i);
    }
    std::int64_t Int64(TCol C) const
    {
        const int i = FIndex[size_t(C)];
        return i < 0 ? 0 : FStmt.Int64(i);
    }

    const TStatement& FStmt;
    std::array<int, cCount> FIndex{};
    std::array<TLast, cCount> FLast;
};

// For single-row queries: the reader is built for this one row, so no text is shared with an
// earlier one.
TContactRecord ReadContactRow(const TStatement& S)
{
    TContactRecord r;
    TRowReader(S).Read(r);
    return r;
}

} // namespace

TContactLogStorage::TContactLogStorage(const QString& ACustomPath, TClock AClock)
    : TStore(ACustomPath), FClock(std::move(AClock))
{
    InitStore();
}

TContactLogStorage::~TContactLogStorage() = default;

QDateTime TContactLogStorage::Now() const
{
    return FClock ? FClock() : Model::BandActivity::NowUtc();
}

// The columns are added as plain TEXT without NOT NULL, since rows from an older table have no
// value for them.
void TContactLogStorage::CreateSchema(TDatabase& ADb)
{
    // Every commit reaches the disk before the save reports success.
    ADb.Exec("PRAGMA synchronous=FULL;");
    ADb.Exec(kCreateContactsTable);
    for (const char* column : kContactAddedColumns)
        ADb.EnsureColumn(QStringLiteral("ContactLog"), QString::fromLatin1(column), QStringLiteral("TEXT"));
    ADb.Exec("CREATE INDEX IF NOT EXISTS idx_cl_epoch ON ContactLog(ContactEpoch DESC);");
    ADb.Exec("CREATE INDEX IF NOT EXISTS idx_cl_callsign ON ContactLog(Callsign);");
}

// Works on a copy and assigns ARecord only after the statement has succeeded, so an exception
// leaves the caller's record as it was. On success the caller gets back the Id, the upper-cased
// callsign and the times set here, but its other texts stay as passed in.
std::int64_t TContactLogStorage::SaveContact(TContactRecord& ARecord)
{
    // An injected clock may return local time, so it is converted before being stored as UTC.
    const QDateTime now = Now().toUTC();
    const QString nowText = FormatIsoUtcTimestamp(now);
    TContactRecord r = ARecord;
    // Filled in before the text and the epoch are derived, so a contact without a time gets the
    // same moment in both.
    if (!IsTimeSet(r.ContactTimeUTC))
        r.ContactTimeUTC = now;
    const QString contactText = FormatIsoUtcTimestamp(r.ContactTimeUTC);
    const std::int64_t epoch = ToUnixSeconds(r.ContactTimeUTC);
    r.Callsign = Tu(r.Callsign);
    r.UpdatedAtUTC = now;

    auto s = Session();
    if (r.Id > 0) {
        TStatement update(s.Db(), kUpdate);
        BindRecord(update, r, contactText, epoch, nowText);
        update.Bind(":Id", r.Id);
        update.Exec();
        // SQLite counts matched rows even if no value differs, so 0 means that the Id is gone, not
        // that nothing was edited.
        if (s.Db().Changes() > 0) {
            ARecord = r;
            return r.Id;
        }
        // No row has this Id any more: keep the contact as a new row rather
        // than report a save that wrote nothing.
    }
    // Reached for a new record and for a vanished Id. In the second case the contact gets a new Id
    // and creation time, so callers must go on with the returned Id.
    TStatement insert(s.Db(), kInsert);
    BindRecord(insert, r, contactText, epoch, nowText);
    insert.Bind(":CreatedAtUTC", nowText);
    insert.Exec();
    // Read within the same session, before another insert can change the connection's last row id.
    r.Id = s.Db().LastInsertRowId();
    r.CreatedAtUTC = now;
    ARecord = r;
    return r.Id;
}

// The session spans the whole of AWork, so the work should be short. Commit is reached only if
// AWork returns normally; an exception skips it and passes on to the caller. The transaction is
// declared after the session and so ends before it.
void TContactLogStorage::RunInTransaction(const std::function<void()>& AWork)
{
    auto s = Session();
    TTransaction t(s.Db());
    AWork();
    t.Commit();
}

// Returns the closest contact with the same call, band and mode within the window on either side
// of the time. AExistingRecord is empty whenever the result is false, and an empty callsign
// matches nothing.
bool TContactLogStorage::FindDuplicateContact(const QString& ACallsign, const QString& ABand, const QString& AMode,
                                              const QDateTime& AContactTimeUTC, std::int32_t AWindowSeconds,
                                              TContactRecord& AExistingRecord)
{
    AExistingRecord = TContactRecord();
    const QString call = Tu(ACallsign);
    if (call.isEmpty())
        return false;
    // An unset time is replaced by the current one, as in SaveContact, so a contact about to be
    // saved without a time is checked against now.
    const std::int64_t epoch = ToUnixSeconds(IsTimeSet(AContactTimeUTC) ? AContactTimeUTC : Now());
    // Any window below 5 seconds, including 0 and negative values, is raised to 5.
    const std::int64_t window = AWindowSeconds < 5 ? 5 : AWindowSeconds;

    auto s = Session();
    TStatement q(s.Db(), kFindDuplicate);
    q.Bind(":Callsign", call)
        .Bind(":Band", TrimLow(ABand))
        .Bind(":Mode", TrimLow(AMode))
        .Bind(":Epoch", epoch)
        .Bind(":WinSec", window);
    if (!q.Step())
        return false;
    AExistingRecord = ReadContactRow(q);
    return true;
}

// Opens no session of its own: the caller must hold one for ADb during the call. ALimit is bound
// as given, so -1 reads every row.
QList<TContactRecord> TContactLogStorage::ReadAll(TDatabase& ADb, const QString& AFilter, int ALimit)
{
    const QString filter = TrimLow(AFilter);
    TStatement q(ADb, filter.isEmpty() ? kListAll : kListFiltered);
    if (!filter.isEmpty())
        q.Bind(":P", QLatin1Char('%') + filter + QLatin1Char('%'));
    q.Bind(":Limit", ALimit);
    QList<TContactRecord> out;
    // The first step is taken before reserving, so an empty result allocates nothing. That is why
    // the loop below reads first and steps afterwards.
    if (!q.Step())
        return out;
    // Only a starting size: a limit of 200 reserves 200, while -1 reserves 1000 and the list grows
    // beyond that if needed.
    out.reserve(ALimit > 0 ? std::min(ALimit, kListLimit) : kListLimit);
    // One reader serves all rows, which is what lets equal texts be shared between them.
    TRowReader reader(q);
    do
        reader.Read(out.emplaceBack());
    while (q.Step());
    return out;
}

QList<TContactRecord> TContactLogStorage::GetContacts(const QString& AFilter)
{
    auto s = Session();
    return ReadAll(s.Db(), AFilter, kListLimit);
}

bool TContactLogStorage::GetContactById(std::int64_t AId, TContactRecord& ARecord)
{
    ARecord = TContactRecord();
    // SQLite hands out Ids from 1 upwards, and SaveContact treats 0 or less as not yet stored, so
    // no query is needed.
    if (AId <= 0)
        return false;
    auto s = Session();
    TStatement q(s.Db(), "SELECT * FROM ContactLog WHERE Id = :Id LIMIT 1;");
    q.Bind(":Id", AId);
    if (!q.Step())
        return false;
    ARecord = ReadContactRow(q);
    return true;
}

bool TContactLogStorage::DeleteContact(std::int64_t AId)
{
    if (AId <= 0)
        return false;
    auto s = Session();
    TStatement q(s.Db(), "DELETE FROM ContactLog WHERE Id = :Id;");
    q.Bind(":Id", AId);
    q.Exec();
    return s.Db().Changes() > 0;
}

void TContactLogStorage::GetStats(std::int32_t& ATotalContacts, QDateTime& ALatestUTC)
{
    ATotalContacts = 0;
    ALatestUTC = QDateTime();
    auto s = Session();
    // MAX compares the stored texts, so the latest time is right only as long as the timestamp
    // format sorts in time order.
    TStatement q(s.Db(), "SELECT COUNT(*) AS Total, MAX(ContactTimeUTC) AS Latest FROM ContactLog;");
    if (!q.Step())
        return;
    ATotalContacts = q.Int("Total");
    if (ATotalContacts > 0)
        ALatestUTC = ParseIsoUtcTimestamp(q.Text("Latest"));
}

// Writes the whole log, without the listing cap, and returns the number of contacts. Failures to
// open, write or commit raise TContactLogFileError with Qt's message.
std::int32_t TContactLogStorage::ExportAllToAdif(const QString& AFilePath)
{
    QList<TContactRecord> contacts;
    {
        // The inner block ends the session once the rows are copied, so building the text and
        // writing the file do not hold up other users of the store.
        auto s = Session();
        contacts = ReadAll(s.Db(), QString(), -1);
    }
    const QByteArray bytes = Model::ContactLog::BuildAdifExport(contacts, Now());
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed export
    // leaves an existing file intact.
    QSaveFile file(AFilePath);
    if (!file.open(QIODevice::WriteOnly))
        throw TContactLogFileError(file.errorString().toStdString());
    if (file.write(bytes) != bytes.size()) {
        // The message is taken before cancelWriting, so it still describes the failed write.
        const QString why = file.errorString();
        file.cancelWriting();
        throw TContactLogFileError(why.toStdString());
    }
    // Without a successful commit the target is never written, so success may be reported only
    // after this.
    if (!file.commit())
        throw TContactLogFileError(file.errorString().toStdString());
    return std::int32_t(contacts.size());
}

} // namespace Storage
