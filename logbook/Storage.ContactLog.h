#pragma once
// The logbook: one ContactLog row per contact in the shared database file.
// Each logbook controller owns one instance (its own connection); two instances
// on one file rely on SQLite's locking and the 5000 ms busy time-out.
//
// Lock order: the store lock (TStore) only; it is held for every public
// operation whole and never across a call out of the store. ExportAllToAdif
// holds it while the contacts are read, not while the file is written.
//
// Database errors raise TDatabaseError (SQLite's text); the export raises
// TContactLogFileError with the file's error text. The log commits with
// synchronous=FULL: a contact reported saved survives a power cut.
#include "Model.ContactLog.h"
#include "Storage.Store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace Storage {

class TContactLogFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    QString Text() const { return QString::fromUtf8(what()); }
};

class TContactLogStorage : public TStore
{
public:
    using TClock = std::function<QDateTime()>;

    // An empty ACustomPath means the shared database file; AClock gives the
    // current UTC time (the system clock when empty).
    explicit TContactLogStorage(const QString& ACustomPath = QString(), TClock AClock = {});
    ~TContactLogStorage() override;

    // Inserts (Id <= 0) or updates the row; ARecord gets its Id, stamps,
    // contact time (now when unset) and upper-cased callsign. An Id that has no
    // row (deleted, or the file was restored) is inserted as a new row.
    std::int64_t SaveContact(Model::ContactLog::TContactRecord& ARecord);
    // Same callsign (exact), band and mode (ignoring case) within the window
    // (at least 5 s) either side; the nearest, then the latest inserted.
    bool FindDuplicateContact(const QString& ACallsign, const QString& ABand, const QString& AMode,
                              const QDateTime& AContactTimeUTC, std::int32_t AWindowSeconds,
                              Model::ContactLog::TContactRecord& AExistingRecord);
    // Newest first (ties: higher Id first), at most 1000; a filter matches any
    // listed column by LIKE ("%" and "_" act as wildcards).
    QList<Model::ContactLog::TContactRecord> GetContacts(const QString& AFilter);
    bool GetContactById(std::int64_t AId, Model::ContactLog::TContactRecord& ARecord);
    bool DeleteContact(std::int64_t AId);
    void GetStats(std::int32_t& ATotalContacts, QDateTime& ALatestUTC);
    // Writes every contact, newest first, to AFilePath through a temporary file
    // in the same folder renamed over it, so a failed export leaves the earlier
    // file whole. Returns the number written.
    std::int32_t ExportAllToAdif(const QString& AFilePath);
    // Runs AWork in one transaction of this store's connection (the store's lock
    // held throughout): what AWork writes through this store lands at once at the
    // commit, with one sync instead of one per row, or not at all. Raises when
    // the commit fails; an error raised by AWork rolls back and is raised again.
    void RunInTransaction(const std::function<void()>& AWork);

protected:
    void CreateSchema(TDatabase& ADb) override;

private:
    QDateTime Now() const;
    QList<Model::ContactLog::TContactRecord> ReadAll(TDatabase& ADb, const QString& AFilter, int ALimit);

    TClock FClock;
};

} // namespace Storage
