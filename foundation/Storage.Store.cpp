#include "Storage.Store.h"

#include "App.Paths.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace Storage {

TStore::TStore(const QString& ACustomPath)
    : FDatabasePath(ACustomPath.isEmpty() ? App::Paths::GetDatabasePath() : ACustomPath)
{
    const QString folder = QFileInfo(FDatabasePath).path();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

TStore::~TStore()
{
    std::lock_guard g(FLock);
    FConn.Close();
}

void TStore::InitStore()
{
    EnsureSchema();
    std::lock_guard g(FLock);
    Seed(FConn);
}

void TStore::EnsureSchema()
{
    std::lock_guard g(FLock);
    if (!FConn.IsOpen())
        FConn.Open(FDatabasePath);
    CreateSchema(FConn);
}

void TStore::SuspendConnection()
{
    std::lock_guard g(FLock);
    FConn.Close();
    FSuspended = true;
}

void TStore::ResumeConnection()
{
    std::lock_guard g(FLock);
    try {
        EnsureSchema();
        Seed(FConn);
    } catch (...) {
        // A file that cannot be used is not held open; the store stays suspended.
        FConn.Close();
        FSuspended = true;
        throw;
    }
    FSuspended = false;
}

bool TStore::IsSuspended() const
{
    std::lock_guard g(FLock);
    return FSuspended;
}

TStore::TSession::TSession(TStore& AStore) : FGuard(AStore.FLock), FStore(AStore)
{
    if (FStore.FSuspended || !FStore.FConn.IsOpen())
        throw TDatabaseError(SQLITE_MISUSE, "the store is suspended for a restore");
}

} // namespace Storage
