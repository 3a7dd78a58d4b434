/*
 * Judges a database taken from an archive against a reference that the program's own stores build
 * on an empty file. StationSchema makes that reference in a temporary folder and reads it back as
 * a list of objects. CheckStationSchema reads the same kind of list from the staged database, has
 * CompareSchema sort the differences into missing tables and foreign objects, and words them as a
 * reason. Nothing is cached here, so each StationSchema call opens every store again.
 */
#include "Service.BackupSchema.h"

#include "Storage.ArqData.h"
#include "Storage.AudioRecording.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Storage.CwConversations.h"
#include "Storage.Database.h"
#include "Storage.FreeDV.h"
#include "Storage.RigMemory.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdexcept>

namespace Service::BackupSchema {

namespace {

bool Same(const QString& A, const QString& B)
{
    // SQLite compares schema names without regard to ASCII case.
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool IsVirtualTable(const TSchemaObject& AObject)
{
    // sqlite_master gives a virtual table the type "table" too, so only its stored CREATE
    // statement tells the two apart.
    return AObject.Type == QLatin1String("table") &&
           AObject.Sql.trimmed().startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
}

// SQLite's own bookkeeping: the AUTOINCREMENT counters and ANALYZE's statistics.
bool IsInternalTable(const TSchemaObject& AObject)
{
    // A virtual table that takes one of these names is not excused here and still gets judged.
    return AObject.Type == QLatin1String("table") && !IsVirtualTable(AObject) &&
           (Same(AObject.Name, QStringLiteral("sqlite_sequence")) ||
            AObject.Name.startsWith(QLatin1String("sqlite_stat"), Qt::CaseInsensitive));
}

const TSchemaObject* FindObject(const std::vector<TSchemaObject>& AList, const TSchemaObject& AObject)
{
    for (const TSchemaObject& o : AList)
        if (o.Type == AObject.Type && Same(o.Name, AObject.Name))
            return &o;
    return nullptr;
}

// A virtual table of the right name does not count, so one that stands in for ContactLog leaves
// ContactLog reported as missing.
bool IsTable(const std::vector<TSchemaObject>& AList, const QString& AName)
{
    for (const TSchemaObject& o : AList)
        if (o.Type == QLatin1String("table") && Same(o.Name, AName) && !IsVirtualTable(o))
            return true;
    return false;
}

QString Describe(const TSchemaObject& AObject)
{
    QString kind = IsVirtualTable(AObject) ? QStringLiteral("virtual table") : AObject.Type;
    QString text = kind + QLatin1Char(' ') + AObject.Name;
    // Tables and views carry their own name in tbl_name, so only the other kinds get the suffix: a
    // trigger T reads "trigger T on ContactLog", a view V just "view V".
    if (AObject.Type != QLatin1String("table") && AObject.Type != QLatin1String("view") && !AObject.Table.isEmpty())
        text += QStringLiteral(" on ") + AObject.Table;
    return text;
}

} // namespace

// Each store lives in its own block, so it is destroyed before the next one opens APath. An
// exception from one constructor passes to the caller and the later stores are not opened.
void CreateStationDatabase(const QString& APath)
{
    // Every store of the program, in the order the main window suspends them.
    { Storage::TCallsignCache s(APath); }
    { Storage::TBandActivityStorage s(APath); }
    { Storage::TContactLogStorage s(APath); }
    { Storage::TConfigStorage s(APath); }
    { Storage::TRigMemoryStorage s(APath); }
    { Storage::TAudioRecordingStorage s(APath); }
    { Storage::TArqDataStorage s(APath); }
    { Storage::TFreeDVStorage s(APath); }
    { Storage::TCwConversationStorage s(APath); }
}

std::vector<TSchemaObject> ReadSchema(Storage::TDatabase& ADb)
{
    std::vector<TSchemaObject> out;
    Storage::TStatement st(ADb, "SELECT type, name, tbl_name, sql FROM sqlite_master;");
    while (st.Step())
        out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3)});
    return out;
}

std::vector<TSchemaObject> StationSchema()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quillhaven_schema_XXXXXX"));
    if (!dir.isValid())
        throw std::runtime_error(("unable to create a folder for the station schema: " + dir.errorString()).toStdString());
    const QString path = dir.filePath(QStringLiteral("quillhaven.db"));
    CreateStationDatabase(path);
    // Declared after dir, so it is destroyed first and the folder is removed only afterwards. The
    // returned list holds its own strings and outlives both.
    Storage::TDatabase db;
    Storage::TConnectionSettings settings;
    settings.JournalMode.clear();
    db.Open(path, settings);
    return ReadSchema(db);
}

TSchemaDifference CompareSchema(const std::vector<TSchemaObject>& AReference,
                                const std::vector<TSchemaObject>& AStaged)
{
    TSchemaDifference d;
    for (const TSchemaObject& r : AReference)
        if (r.Type == QLatin1String("table") && !IsInternalTable(r) && !IsTable(AStaged, r.Name))
            d.MissingTables << r.Name;
    for (const TSchemaObject& s : AStaged) {
        if (IsInternalTable(s))
            continue;
        // An index SQLite made for a UNIQUE or PRIMARY KEY constraint of a table of ours.
        if (s.Type == QLatin1String("index") && s.Sql.isEmpty() &&
            s.Name.startsWith(QLatin1String("sqlite_autoindex_"), Qt::CaseInsensitive) && IsTable(AReference, s.Table))
            continue;
        const TSchemaObject* r = FindObject(AReference, s);
        // A match by type and name is not enough: an index or trigger must also belong to the same
        // table as in the reference. A virtual table ContactLog finds its namesake here and is
        // still foreign.
        const bool ours = r && !IsVirtualTable(s) && (s.Type == QLatin1String("table") || Same(r->Table, s.Table));
        if (!ours)
            d.Foreign << Describe(s);
    }
    return d;
}

QString CheckStationSchema(Storage::TDatabase& AStaged, const std::vector<TSchemaObject>& AReference)
{
    const TSchemaDifference d = CompareSchema(AReference, ReadSchema(AStaged));
    QStringList reasons;
    if (!d.Foreign.isEmpty())
        reasons << QStringLiteral("it holds what this program never creates (%1)").arg(d.Foreign.join(QStringLiteral(", ")));
    if (!d.MissingTables.isEmpty())
        reasons << QStringLiteral("it lacks the tables %1").arg(d.MissingTables.join(QStringLiteral(", ")));
    if (reasons.isEmpty())
        return {};
    return QStringLiteral("The archive's database is not a station database of this program: ") +
           reasons.join(QStringLiteral("; ")) + QLatin1Char('.');
}

} // namespace Service::BackupSchema
