#pragma once
// TArqDataStorage: what the ARQ tab remembers, on the store's own connection to
// the shared database file: its settings as key/value rows of arq_settings, and
// the saved sessions (one row per finished link) in arq_sessions.
//
// Settings are read over the defaults, each key by its own rule (ordinals taken
// only inside their type, flags true unless exactly "0", ports limited to their
// read ranges, numbers that do not convert keep the default, a text row replaces
// the default even when empty), then repaired by ClampAndValidate; a save writes
// the repaired values of all 28 keys in one transaction that rolls back whole
// when a write fails. Tables that already exist are left as they are.
//
// Failures: database errors raise Storage::TDatabaseError with SQLite's message
// out of the operation, after the rollback for a save. While suspended for a
// restore every operation raises and nothing reopens the file until
// ResumeConnection. Every public operation holds the store lock for its database
// work, so any thread may call it.
#include "Model.ArqData.h"
#include "Storage.Store.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Storage {

using Model::ArqData::TArqSessionRecord;
using Model::ArqData::TArqSettings;

class TArqDataStorage : public TStore
{
public:
    // An empty ACustomPath means the shared database file of the data folder.
    explicit TArqDataStorage(const QString& ACustomPath = QString());
    ~TArqDataStorage() override;

    TArqSettings LoadSettings();
    void SaveSettings(const TArqSettings& ASettings);

    // Inserts one session and returns its Id. A SavedAtUTC that is unset (or not
    // after date-time 0) is stamped with the current UTC time; callsign, locator,
    // band and engine name are stored trimmed, the transcript as given.
    std::int64_t SaveSessionRecord(const TArqSessionRecord& ARec);
    // The newest ALimit sessions (at least one): newest second first, then the
    // higher Id. SavedAtUTC comes from the stored Unix seconds; a row without a
    // positive one reads as now.
    QList<TArqSessionRecord> GetRecentSessions(std::int32_t ALimit);
    void DeleteSession(std::int64_t AId);
    // Deletes every session; the settings stay.
    void ClearSessions();

protected:
    void CreateSchema(TDatabase& ADb) override;
};

} // namespace Storage
