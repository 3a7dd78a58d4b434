#pragma once
// The station database's schema as this program's stores make it, and the check
// that a database from an archive holds that schema and nothing more. A restored
// file is opened by every store with full rights, so a trigger or view it brings
// would run inside the program's own statements (a trigger on ContactLog can
// delete every contact on the next save), and a table it lacks leaves a store
// with nothing to read.
//
// The reference is made by the stores themselves, each opened on an empty file,
// so it follows every schema change of theirs without a second list.
#include <QString>
#include <QStringList>

#include <vector>

namespace Storage {
class TDatabase;
}

namespace Service::BackupSchema {

struct TSchemaObject
{
    QString Type;  // "table", "index", "trigger", "view"
    QString Name;
    QString Table; // the table an index or trigger belongs to
    QString Sql;   // empty for indexes SQLite makes for constraints
};

// Makes the empty station database at APath (a new file) by opening every store
// of the program on it: their tables, indexes and starting rows. Raises the
// store's error when one cannot.
void CreateStationDatabase(const QString& APath);

// Every object of the database's schema, in sqlite_master order.
std::vector<TSchemaObject> ReadSchema(Storage::TDatabase& ADb);

// The schema of a station database just made by CreateStationDatabase in a
// private temporary folder. Raises when it cannot be made.
std::vector<TSchemaObject> StationSchema();

// The tables of AReference that AStaged lacks, and the objects of AStaged that
// AReference does not have (by kind, name and table; a virtual table is never one
// of ours), each as "kind name" (a trigger or index also "on table").
// SQLite's own tables and the indexes it makes for a known table's constraints
// are not judged.
struct TSchemaDifference
{
    QStringList MissingTables;
    QStringList Foreign;
};
TSchemaDifference CompareSchema(const std::vector<TSchemaObject>& AReference,
                                const std::vector<TSchemaObject>& AStaged);

// Empty when the database open on AStaged (an untrusted connection) has the
// station schema of AReference; otherwise the reason, naming what differs.
QString CheckStationSchema(Storage::TDatabase& AStaged, const std::vector<TSchemaObject>& AReference);

} // namespace Service::BackupSchema
