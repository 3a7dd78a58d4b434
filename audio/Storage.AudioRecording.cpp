/*
 * Maps TAudioRecordingRecord to rows of one SQLite table and back. Saving tidies the caller's
 * record, then binds it through BindRecord to either the insert or the update statement, chosen by
 * its Id. Reading goes the other way: TRecordColumns finds the column positions of a prepared
 * statement and ReadRecord turns each stepped row into a record. The public operations reach the
 * database through a Session of the base store, and CreateSchema has to have run on that database
 * first. Deleting also touches the disk, where LiesInside decides whether the file may go.
 */
#include "Storage.AudioRecording.h"

#include "App.Paths.h"
#include "Model.ContactLog.h"
#include "Model.Numbers.h"
#include "Model.RecordingPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <utility>

namespace Storage {

using namespace Model::AudioRecording;

namespace {

// IF NOT EXISTS leaves a table that is already there as it is, so a column added only here never
// reaches an existing database. Such a column belongs in AddedColumns too.
constexpr const char* CreateTableSql = "CREATE TABLE IF NOT EXISTS AudioRecordings ("
                                       "Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                       "ContactLogId INTEGER DEFAULT 0, "
                                       "FilePath TEXT NOT NULL, "
                                       "DurationMs INTEGER DEFAULT 0, "
                                       "SampleRateHz INTEGER DEFAULT 16000, "
                                       "Channels INTEGER DEFAULT 1, "
                                       "FileSizeBytes INTEGER DEFAULT 0, "
                                       "PreBufferUsedSec INTEGER DEFAULT 0, "
                                       "HasTxAudio INTEGER DEFAULT 0, "
                                       "TxRxSegmentsJson TEXT, "
                                       "Callsign TEXT, "
                                       "ContactTimeUTC REAL DEFAULT 0, "
                                       "FrequencyKHz REAL DEFAULT 0, "
                                       "Band TEXT, Mode TEXT, RstSent TEXT, RstRcvd TEXT, PowerWatts TEXT, "
                                       "OperatorName TEXT, Location TEXT, Country TEXT, GridSquare TEXT, "
                                       "ActivityRef TEXT, StationCallsign TEXT, MyRig TEXT, Comments TEXT, "
                                       "CreatedAtUTC REAL DEFAULT 0, "
                                       "UpdatedAtUTC REAL DEFAULT 0);";

// Columns an older table may lack, in the order they are looked for.
constexpr std::pair<const char*, const char*> AddedColumns[] = {{"Comments", "TEXT"},
                                                                {"PreBufferUsedSec", "INTEGER DEFAULT 0"},
                                                                {"TxRxSegmentsJson", "TEXT"},
                                                                {"ContactLogId", "INTEGER DEFAULT 0"}};

// Id is left out so that SQLite assigns it. With AUTOINCREMENT the Id of a deleted row is not
// given out again, so a stale Id cannot come to mean another recording.
constexpr const char* InsertSql =
    "INSERT INTO AudioRecordings (ContactLogId, FilePath, DurationMs, SampleRateHz, Channels, FileSizeBytes, "
    "PreBufferUsedSec, HasTxAudio, TxRxSegmentsJson, Callsign, ContactTimeUTC, FrequencyKHz, Band, Mode, RstSent, "
    "RstRcvd, PowerWatts, OperatorName, Location, Country, GridSquare, ActivityRef, StationCallsign, MyRig, Comments, "
    "CreatedAtUTC, UpdatedAtUTC) VALUES (:ContactLogId, :FilePath, :DurationMs, :SampleRateHz, :Channels, "
    ":FileSizeBytes, :PreBufferUsedSec, :HasTxAudio, :TxRxSegmentsJson, :Callsign, :ContactTimeUTC, :FrequencyKHz, "
    ":Band, :Mode, :RstSent, :RstRcvd, :PowerWatts, :OperatorName, :Location, :Country, :GridSquare, :ActivityRef, "
    ":StationCallsign, :MyRig, :Comments, :CreatedAtUTC, :UpdatedAtUTC);";

// CreatedAtUTC is not in the SET list: an update keeps the stored creation time, and with it the
// recording's place in the newest-first lists, whatever the caller's record holds.
constexpr const char* UpdateSql =
    "UPDATE AudioRecordings SET ContactLogId = :ContactLogId, FilePath = :FilePath, DurationMs = :DurationMs, "
    "SampleRateHz = :SampleRateHz, Channels = :Channels, FileSizeBytes = :FileSizeBytes, "
    "PreBufferUsedSec = :PreBufferUsedSec, HasTxAudio = :HasTxAudio, TxRxSegmentsJson = :TxRxSegmentsJson, "
    "Callsign = :Callsign, ContactTimeUTC = :ContactTimeUTC, FrequencyKHz = :FrequencyKHz, Band = :Band, "
    "Mode = :Mode, RstSent = :RstSent, RstRcvd = :RstRcvd, PowerWatts = :PowerWatts, OperatorName = :OperatorName, "
    "Location = :Location, Country = :Country, GridSquare = :GridSquare, ActivityRef = :ActivityRef, "
    "StationCallsign = :StationCallsign, MyRig = :MyRig, Comments = :Comments, UpdatedAtUTC = :UpdatedAtUTC "
    "WHERE Id = :Id;";

// SQLite treats every :P as the same parameter, so one Bind fills all eight comparisons. Id breaks
// ties between equal creation times, which keeps the order stable from one query to the next.
constexpr const char* SearchSql =
    "SELECT * FROM AudioRecordings WHERE UPPER(COALESCE(Callsign, '')) LIKE :P OR UPPER(COALESCE(Band, '')) LIKE :P "
    "OR UPPER(COALESCE(Mode, '')) LIKE :P OR UPPER(COALESCE(OperatorName, '')) LIKE :P "
    "OR UPPER(COALESCE(GridSquare, '')) LIKE :P OR UPPER(COALESCE(ActivityRef, '')) LIKE :P "
    "OR UPPER(COALESCE(Comments, '')) LIKE :P OR UPPER(COALESCE(FilePath, '')) LIKE :P "
    "ORDER BY CreatedAtUTC DESC, Id DESC;";

// Binds what the insert and the update have in common. The caller still has to bind :CreatedAtUTC
// for an insert or :Id for an update. A new column needs a line here, in both statements, in
// TColumn with ColumnNames, and in ReadRecord.
void BindRecord(TStatement& S, const TAudioRecordingRecord& R)
{
    // The limits apply to the bound values only; R itself keeps what it had. A record with
    // SampleRateHz 0, Channels 6 and FileSizeBytes -1 is stored as 8000, 2 and 0.
    S.Bind(":ContactLogId", R.ContactLogId)
        .Bind(":FilePath", R.FilePath)
        .Bind(":DurationMs", R.DurationMs)
        .Bind(":SampleRateHz", std::int64_t(std::max(R.SampleRateHz, 8000)))
        .Bind(":Channels", std::int64_t(std::clamp(R.Channels, 1, 2)))
        .Bind(":FileSizeBytes", std::max<std::int64_t>(R.FileSizeBytes, 0))
        .Bind(":PreBufferUsedSec", std::int64_t(ClampPreBufferSeconds(R.PreBufferUsedSec)))
        .Bind(":HasTxAudio", R.HasTxAudio)
        .Bind(":TxRxSegmentsJson", R.TxRxSegmentsJson)
        .Bind(":Callsign", R.Callsign)
        .Bind(":ContactTimeUTC", R.ContactTimeUTC)
        .Bind(":FrequencyKHz", R.FrequencyKHz)
        .Bind(":Band", R.Band)
        .Bind(":Mode", R.Mode)
        .Bind(":RstSent", R.RstSent)
        .Bind(":RstRcvd", R.RstRcvd)
        .Bind(":PowerWatts", R.PowerWatts)
        .Bind(":OperatorName", R.OperatorName)
        .Bind(":Location", R.Location)
        .Bind(":Country", R.Country)
        .Bind(":GridSquare", R.GridSquare)
        .Bind(":ActivityRef", R.ActivityRef)
        .Bind(":StationCallsign", R.StationCallsign)
        .Bind(":MyRig", R.MyRig)
        .Bind(":Comments", R.Comments)
        .Bind(":UpdatedAtUTC", R.UpdatedAtUTC);
}

// The row's columns by position, found once per statement: a search reads
// thousands of rows, and a lookup by name walks every column name each time.
enum TColumn
{
    colId, colContactLogId, colFilePath, colDurationMs, colSampleRateHz, colChannels, colFileSizeBytes,
    colPreBufferUsedSec, colHasTxAudio, colTxRxSegmentsJson, colCallsign, colContactTimeUTC, colFrequencyKHz,
    colBand, colMode, colRstSent, colRstRcvd, colPowerWatts, colOperatorName, colLocation, colCountry,
    colGridSquare, colActivityRef, colStationCallsign, colMyRig, colComments, colCreatedAtUTC, colUpdatedAtUTC,
    // Has to stay last: its value is the number of names before it and sizes both ColumnNames and
    // TRecordColumns::At.
    colCount
};
// Must follow the order of TColumn exactly, since the enum value is the index: colFilePath is 2
// and ColumnNames[2] is "FilePath". A swapped pair would compile and silently read one field into
// another, and a name left out would leave a null pointer at the end.
constexpr const char* ColumnNames[colCount] = {
    "Id", "ContactLogId", "FilePath", "DurationMs", "SampleRateHz", "Channels", "FileSizeBytes",
    "PreBufferUsedSec", "HasTxAudio", "TxRxSegmentsJson", "Callsign", "ContactTimeUTC", "FrequencyKHz",
    "Band", "Mode", "RstSent", "RstRcvd", "PowerWatts", "OperatorName", "Location", "Country",
    "GridSquare", "ActivityRef", "StationCallsign", "MyRig", "Comments", "CreatedAtUTC", "UpdatedAtUTC"};

// Positions hold only for the statement they were taken from. They are looked up by name because
// SELECT * returns columns in table order, and columns added later to an older table stand at its
// end, not where CreateTableSql puts them.
struct TRecordColumns
{
    // A column the row lacks is -1, which reads as empty or 0.
    explicit TRecordColumns(const TStatement& S)
    {
        for (int i = 0; i < colCount; ++i)
            At[std::size_t(i)] = S.ColumnIndex(ColumnNames[i]);
    }
    int operator[](TColumn AColumn) const { return At[std::size_t(AColumn)]; }
    std::array<int, colCount> At{};
};

// Reads the row the statement stands on, so call it only after a Step that returned true, with the
// columns of that same statement.
TAudioRecordingRecord ReadRecord(const TStatement& S, const TRecordColumns& C)
{
    TAudioRecordingRecord r;
    r.Id = S.Int64(C[colId]);
    r.ContactLogId = S.Int64(C[colContactLogId]);
    r.FilePath = S.Text(C[colFilePath]);
    r.DurationMs = S.Int64(C[colDurationMs]);
    r.SampleRateHz = int(S.Int64(C[colSampleRateHz]));
    // A missing column or a stored 0 reads as mono, so code that divides by the channel count
    // never meets a zero from here.
    r.Channels = std::max(int(S.Int64(C[colChannels])), 1);
    r.FileSizeBytes = S.Int64(C[colFileSizeBytes]);
    r.PreBufferUsedSec = int(S.Int64(C[colPreBufferUsedSec]));
    r.HasTxAudio = S.Int64(C[colHasTxAudio]) != 0;
    r.TxRxSegmentsJson = S.Text(C[colTxRxSegmentsJson]);
    r.Callsign = S.Text(C[colCallsign]);
    r.ContactTimeUTC = S.Double(C[colContactTimeUTC]);
    r.FrequencyKHz = S.Double(C[colFrequencyKHz]);
    r.Band = S.Text(C[colBand]);
    r.Mode = S.Text(C[colMode]);
    r.RstSent = S.Text(C[colRstSent]);
    r.RstRcvd = S.Text(C[colRstRcvd]);
    r.PowerWatts = S.Text(C[colPowerWatts]);
    r.OperatorName = S.Text(C[colOperatorName]);
    r.Location = S.Text(C[colLocation]);
    r.Country = S.Text(C[colCountry]);
    r.GridSquare = S.Text(C[colGridSquare]);
    r.ActivityRef = S.Text(C[colActivityRef]);
    r.StationCallsign = S.Text(C[colStationCallsign]);
    r.MyRig = S.Text(C[colMyRig]);
    r.Comments = S.Text(C[colComments]);
    r.CreatedAtUTC = S.Double(C[colCreatedAtUTC]);
    r.UpdatedAtUTC = S.Double(C[colUpdatedAtUTC]);
    return r;
}

// True when APath's real location (links resolved) lies inside ARoot's.
bool LiesInside(const QString& APath, const QString& ARoot)
{
    // canonicalFilePath gives an empty string for a path that does not exist, so a missing file or
    // folder ends in false rather than in a comparison of unresolved names.
    const QString root = QFileInfo(ARoot).canonicalFilePath();
    const QString path = QFileInfo(APath).canonicalFilePath();
    // The added slash makes the match end at a folder boundary: with root /data/rec,
    // /data/rec/a.wav is inside but /data/rec2/a.wav is not. The root itself does not count as
    // inside either.
    return !root.isEmpty() && !path.isEmpty() && path.startsWith(root + QLatin1Char('/'));
}

} // namespace

TAudioRecordingStorage::TAudioRecordingStorage(const QString& ACustomDbPath, const QString& ARecordingsRoot)
    : TStore(ACustomDbPath), FRecordingsRoot(ARecordingsRoot)
{
    // Called here and not left to the base constructor, because a virtual call made while TStore
    // is being built would not reach this class's CreateSchema.
    InitStore();
}

QString TAudioRecordingStorage::DefaultRecordingsRootDir()
{
    return App::Paths::GetRecordingsDir();
}

QString TAudioRecordingStorage::RecordingsRoot() const
{
    // The default is asked for on each call rather than stored, so an empty FRecordingsRoot
    // follows whatever App::Paths returns at that moment.
    return FRecordingsRoot.isEmpty() ? DefaultRecordingsRootDir() : FRecordingsRoot;
}

void TAudioRecordingStorage::CreateSchema(TDatabase& ADb)
{
    // The order matters: table, then missing columns, then indexes. One index is on ContactLogId,
    // which an older table may lack, and creating it before EnsureColumn has added the column
    // would fail.
    ADb.Exec(CreateTableSql);
    for (const auto& [name, type] : AddedColumns)
        ADb.EnsureColumn(QStringLiteral("AudioRecordings"), QLatin1String(name), QLatin1String(type));
    ADb.Exec("CREATE INDEX IF NOT EXISTS idx_audiorec_created ON AudioRecordings(CreatedAtUTC DESC);"
             "CREATE INDEX IF NOT EXISTS idx_audiorec_call ON AudioRecordings(Callsign);"
             "CREATE INDEX IF NOT EXISTS idx_audiorec_qso ON AudioRecordings(ContactLogId);");
}

// The record is normalised in place before the database is touched, so when the write raises, the
// caller's record already carries the changed fields and the new UpdatedAtUTC.
std::int64_t TAudioRecordingStorage::SaveRecording(TAudioRecordingRecord& R)
{
    using namespace Model::ContactLog;
    const TDateTime now = NowUtcDayNumber();
    // Written as a negated comparison so that NaN counts as unset along with zero and negative
    // values; a plain <= 0 would let NaN through.
    if (!(R.CreatedAtUTC > 0))
        R.CreatedAtUTC = now;
    R.UpdatedAtUTC = now;
    R.Callsign = R.Callsign.trimmed().toUpper();
    R.GridSquare = R.GridSquare.trimmed().toUpper();
    R.ActivityRef = R.ActivityRef.trimmed().toUpper();
    // With neither a band nor a frequency there is nothing to derive a name from, and the field
    // stays as it came.
    if (!R.Band.trimmed().isEmpty() || R.FrequencyKHz > 0)
        R.Band = NormalizeBandName(R.Band, R.FrequencyKHz);
    if (!R.Mode.trimmed().isEmpty())
        R.Mode = MapAdifMode(R.Mode, QString());
    // A size given by the caller is trusted and the disk is not asked. If the file is not there,
    // the value stays at 0 or below and BindRecord stores 0.
    if (R.FileSizeBytes <= 0 && !R.FilePath.isEmpty())
    {
        const QFileInfo fi(R.FilePath);
        if (fi.isFile())
            R.FileSizeBytes = fi.size();
    }

    auto s = Session();
    if (R.Id <= 0)
    {
        TStatement ins(s.Db(), InsertSql);
        BindRecord(ins, R);
        ins.Bind(":CreatedAtUTC", R.CreatedAtUTC);
        ins.Exec();
        // last_insert_rowid belongs to the connection, not to the statement, so this has to run in
        // the same session as the insert, with no other insert between them.
        TStatement last(s.Db(), "SELECT last_insert_rowid() AS NewId;");
        last.Step();
        R.Id = last.Int64("NewId");
        return R.Id;
    }
    TStatement upd(s.Db(), UpdateSql);
    BindRecord(upd, R);
    upd.Bind(":Id", R.Id);
    upd.Exec();
    // SQLite counts the rows the WHERE clause matched, even if no value differs, so 0 means that
    // no row has this Id and not that the record was unchanged.
    if (s.Db().Changes() == 0)
        throw TDatabaseError(SQLITE_NOTFOUND,
                             QStringLiteral("Recording #%1 is no longer in the catalogue").arg(R.Id).toStdString());
    return R.Id;
}

std::vector<TAudioRecordingRecord> TAudioRecordingStorage::GetRecordings(const QString& AFilter)
{
    const QString filter = AFilter.trimmed().toUpper();
    auto s = Session();
    std::vector<TAudioRecordingRecord> list;
    if (filter.isEmpty())
    {
        TStatement q(s.Db(), "SELECT * FROM AudioRecordings ORDER BY CreatedAtUTC DESC, Id DESC;");
        // The column names are known once the statement is prepared, so the positions can be found
        // before the first Step and serve for every row.
        const TRecordColumns columns(q);
        while (q.Step())
            list.push_back(ReadRecord(q, columns));
        return list;
    }
    TStatement q(s.Db(), SearchSql);
    // A filter typed as " dl1 " arrives here as DL1 and is bound as %DL1%, which finds DL1ABC as
    // well as F/DL1ABC.
    q.Bind(":P", QLatin1Char('%') + filter + QLatin1Char('%'));
    const TRecordColumns columns(q);
    while (q.Step())
        list.push_back(ReadRecord(q, columns));
    return list;
}

bool TAudioRecordingStorage::GetRecordingById(std::int64_t AId, TAudioRecordingRecord& ARecord)
{
    // Cleared first, so a caller that gets false holds a default record and not the one from an
    // earlier call.
    ARecord = {};
    if (AId <= 0)
        return false;
    auto s = Session();
    TStatement q(s.Db(), "SELECT * FROM AudioRecordings WHERE Id = :Id;");
    q.Bind(":Id", AId);
    if (!q.Step())
        return false;
    ARecord = ReadRecord(q, TRecordColumns(q));
    return true;
}

bool TAudioRecordingStorage::DeleteRecording(std::int64_t AId, bool ADeleteWavFile)
{
    TAudioRecordingRecord rec;
    // The row is read before it is deleted because its FilePath is needed afterwards. This call
    // uses a session of its own, so the row may be gone by the time the DELETE runs; the change
    // count below settles that, and the file is then left alone.
    if (!GetRecordingById(AId, rec))
        return false;
    bool deleted = false;
    {
        auto s = Session();
        TStatement d(s.Db(), "DELETE FROM AudioRecordings WHERE Id = :Id;");
        d.Bind(":Id", AId);
        d.Exec();
        deleted = s.Db().Changes() > 0;
    }
    // A stored path comes from a database that may have been restored from anywhere:
    // only a file inside the recordings folder is ever removed.
    if (deleted && ADeleteWavFile && !rec.FilePath.isEmpty() && QFileInfo(rec.FilePath).isFile() &&
        LiesInside(rec.FilePath, RecordingsRoot()))
        QFile::remove(rec.FilePath);
    return deleted;
}

void TAudioRecordingStorage::GetStorageStats(std::int32_t& ATotalCount, std::int64_t& ATotalBytes)
{
    ATotalCount = 0;
    ATotalBytes = 0;
    auto s = Session();
    // SUM over no rows is NULL, which COALESCE turns into 0 for an empty table.
    TStatement q(s.Db(), "SELECT COUNT(*) AS Cnt, COALESCE(SUM(FileSizeBytes), 0) AS TotalB FROM AudioRecordings;");
    if (q.Step())
    {
        ATotalCount = std::int32_t(q.Int64("Cnt"));
        ATotalBytes = q.Int64("TotalB");
    }
}

// Only the FilePath column is written here; UpdatedAtUTC stays as it was. Rows whose path already
// fits the target are skipped, so a second run with the same folder writes nothing.
void TAudioRecordingStorage::NormalizeRecordingPathsToRoot(const QString& ATargetRecordingsDir)
{
    if (ATargetRecordingsDir.trimmed().isEmpty())
        return;
    if (IsSuspended())
        ResumeConnection();
    auto s = Session();
    // All rows are collected and the SELECT is closed before the first update, because SQLite does
    // not define whether a row changed during a running SELECT is returned again.
    std::vector<std::pair<std::int64_t, QString>> rows;
    {
        TStatement q(s.Db(), "SELECT Id, FilePath FROM AudioRecordings;");
        while (q.Step())
            rows.emplace_back(q.Int64("Id"), q.Text("FilePath"));
    }
    TStatement upd(s.Db(), "UPDATE AudioRecordings SET FilePath = :FP WHERE Id = :Id;");
    for (const auto& [id, stored] : rows)
    {
        const QString target = Model::RecordingPaths::ReRootRecordingPath(stored, ATargetRecordingsDir);
        // Exact comparison: on this system two spellings in another case are two files.
        if (target.isEmpty() || target == stored.trimmed())
            continue;
        // A statement that has been stepped must be reset before SQLite accepts new bindings, so
        // this comes before Bind on each pass, including the first, where it does no harm.
        upd.Reset();
        upd.Bind(":FP", target).Bind(":Id", id);
        upd.Exec();
    }
}

} // namespace Storage
