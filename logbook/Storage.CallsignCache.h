#pragma once
// The callsign lookup cache: one CallsignCache row per callsign in the shared
// database file, saved with INSERT OR REPLACE that counts hits from the row it
// replaces. CachedAt holds the local clock time written as ISO 8601 with
// milliseconds and a literal "Z", and is read back as local time.
//
// Used from the main thread and from the lookup service's worker task. Lock
// order: the store lock (TStore) only, held for every public operation whole
// and never across a call out; calls from any thread block while another holds it.
// Database errors raise TDatabaseError (SQLite's text).
#include "Model.Callsign.h"
#include "Storage.Store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Storage {

class TCallsignCache : public TStore
{
public:
    using TClock = std::function<QDateTime()>;

    // An empty ACustomPath means the shared database file; AClock gives the
    // current local time (the system clock when empty).
    explicit TCallsignCache(const QString& ACustomPath = QString(), TClock AClock = {});
    ~TCallsignCache() override;

    void SaveRecord(const Model::Callsign::TCallsignRecord& ARecord);
    // AMaxAgeHours 0: no age limit. A hit adds 1 to the stored and returned count.
    bool GetRecord(const QString& ACallsign, Model::Callsign::TCallsignRecord& ARecord, std::int32_t AMaxAgeHours);
    bool HasRecord(const QString& ACallsign);
    // Most recently saved first, at most 200.
    QList<Model::Callsign::TCallsignHistoryItem> GetHistory(const QString& AFilter);
    bool DeleteRecord(const QString& ACallsign);
    // Deletes every row, then compacts the file. A compaction that fails (the
    // shared file is busy) leaves the rows deleted: its text goes to AWarning
    // instead of raising.
    void ClearCache(QString* AWarning = nullptr);
    // Times unset (invalid) when the cache is empty or a text is unreadable.
    void GetStats(std::int32_t& ATotalRecords, QDateTime& ALastCached, QDateTime& AOldestCached);

    // The CachedAt text of a local time, and its reader (invalid when unreadable).
    static QString FormatCachedAt(const QDateTime& ALocal);
    static QDateTime ParseCachedAt(const QString& AText);

protected:
    void CreateSchema(TDatabase& ADb) override;

private:
    QDateTime Now() const;

    TClock FClock;
};

} // namespace Storage
