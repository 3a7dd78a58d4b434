#pragma once
// What every store has in common: its own connection to the shared database file,
// its own lock held for the whole of each public operation, the schema step run on
// open and on resume, and SuspendConnection/ResumeConnection for a restore.
//
// A derived store calls InitStore() at the end of its constructor (virtual calls
// are not possible from here), and wraps each public operation in
//     auto s = Session();   // lock taken; raises while suspended
//     s.Db() ...
#include "Storage.Database.h"

#include <QString>

#include <mutex>

namespace Storage {

class TStore
{
public:
    virtual ~TStore();
    TStore(const TStore&) = delete;
    TStore& operator=(const TStore&) = delete;

    const QString& DatabasePath() const noexcept { return FDatabasePath; }

    // Closes the connection. Until ResumeConnection every operation raises.
    void SuspendConnection();
    // Reopens, re-creates missing tables, indexes and columns, and re-seeds. On
    // failure it raises SQLite's error and the store stays suspended.
    void ResumeConnection();
    bool IsSuspended() const;

protected:
    // An empty ACustomPath means the shared database file of the data folder.
    explicit TStore(const QString& ACustomPath);

    void InitStore();

    // CREATE TABLE/INDEX IF NOT EXISTS in the store's order, then missing columns.
    virtual void CreateSchema(TDatabase& ADb) = 0;
    // Fixed starting rows (INSERT OR IGNORE); most stores have none.
    virtual void Seed(TDatabase& /*ADb*/) {}

    class TSession
    {
    public:
        explicit TSession(TStore& AStore);
        TDatabase& Db() { return FStore.FConn; }

    private:
        std::unique_lock<std::recursive_mutex> FGuard;
        TStore& FStore;
    };
    TSession Session() { return TSession(*this); }

private:
    void EnsureSchema();

    mutable std::recursive_mutex FLock;
    TDatabase FConn;
    QString FDatabasePath;
    bool FSuspended = false;
};

} // namespace Storage
