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

namespace {

// Why the database file cannot be opened, as far as its folder and the file tell.
QString OpenFailureCause(const QString& ADatabasePath)
{
    const QFileInfo file(ADatabasePath);
    // The nearest part of the folder path that exists says what went wrong.
    QFileInfo folder(file.path());
    while (!folder.exists() && folder.absoluteFilePath() != folder.absolutePath())
        folder = QFileInfo(folder.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.absoluteFilePath());
    if (folder.absoluteFilePath() != QFileInfo(file.path()).absoluteFilePath())
        return QStringLiteral("the folder %1 is missing and could not be made").arg(file.path());
    if (file.exists() && !file.isFile())
        return QStringLiteral("it is not a file");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("the file is read-only");
    if (!folder.isWritable())
        return QStringLiteral("the folder %1 is read-only").arg(folder.absoluteFilePath());
    return {};
}

} // namespace

void TStore::EnsureSchema()
{
    std::lock_guard g(FLock);
    if (!FConn.IsOpen()) {
        try {
            FConn.Open(FDatabasePath);
        } catch (const TDatabaseError& e) {
            // SQLite says only "unable to open database file": the text names the file and the cause.
            const QString cause = OpenFailureCause(FDatabasePath);
            throw TDatabaseError(e.Code(), QStringLiteral("%1 (%2%3)")
                                               .arg(e.Text(), FDatabasePath,
                                                    cause.isEmpty() ? QString() : QStringLiteral(": ") + cause)
                                               .toStdString());
        }
    }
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
