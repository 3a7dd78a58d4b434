#pragma once
// TFreeDVStorage: what the FreeDV tab remembers, on the store's own connection to
// the shared database file: its settings as key/value rows of freedv_settings,
// and the receive history (one row per decoded callsign) in freedv_rx_history.
//
// Settings are read over the defaults, each key by its own rule (a value that
// does not convert gives that field's default; ordinals and the UDP port are
// limited to their ranges), then clamped; a save writes the clamped values of
// all 30 keys in one transaction that rolls back whole when a write fails.
// Tables that already exist are left as they are.
//
// Failures: database errors raise Storage::TDatabaseError out of the operation,
// after the rollback for a save; a read-only file raises on the first write.
// While suspended for a restore every operation raises and nothing reopens the
// file until ResumeConnection. Every public operation holds the store lock for
// its database work, so any thread may call it.
#include "Model.FreeDV.h"
#include "Storage.Store.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Storage {

using Model::FreeDV::TFreeDvRxLogEntry;
using Model::FreeDV::TFreeDvSettings;

class TFreeDVStorage : public TStore
{
public:
    // An empty ACustomPath means the shared database file of the data folder.
    explicit TFreeDVStorage(const QString& ACustomPath = QString());
    ~TFreeDVStorage() override;

    TFreeDvSettings LoadSettings();
    void SaveSettings(const TFreeDvSettings& ASettings);

    // Inserts one history row and returns its Id. A LoggedAtUTC that is unset (or
    // date-time 0) is stamped with the current UTC time; the callsign is stored
    // trimmed and upper-cased.
    std::int64_t AppendRxLogEntry(const TFreeDvRxLogEntry& AEntry);
    // The newest ALimit rows (at least one), newest second first, then the higher Id.
    QList<TFreeDvRxLogEntry> GetRecentRxLogEntries(std::int32_t ALimit);
    // Deletes the history; the settings stay.
    void ClearRxLogEntries();

protected:
    void CreateSchema(TDatabase& ADb) override;
};

} // namespace Storage
