#pragma once
// TRigMemoryStorage: the operator's memory presets, one row of RigMemoryPresets
// per preset, on the store's own connection to the shared database file.
//
// Every preset written or read has its repeater fields normalised (duplex text,
// offset only with a minus or plus shift, tones inside 60..260 Hz, tone squelch
// flag matching the tone mode, a standard DCS code and polarity). Rows saved
// before the repeater fields had their present meaning are rewritten once, all
// in one transaction, when the store opens or resumes.
//
// Failures: database errors raise Storage::TDatabaseError (SQLite's text) out of
// the operation, after a rollback where a transaction was open. Every public
// operation holds the store lock for its database work.
#include "Model.RigControl.Records.h"
#include "Storage.Store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Storage {

using Model::RigControl::TRigMemoryPreset;

class TRigMemoryStorage : public TStore
{
public:
    explicit TRigMemoryStorage(const QString& ACustomPath = QString());
    ~TRigMemoryStorage() override;

    // Set when the last open or resume added a column or migrated rows; never cleared.
    bool SchemaWasUpgraded() const;
    int LastMigratedRowCount() const;

    // Inserts (Id below 1) or updates (by Id) one row and returns the preset's
    // Id, after filling defaults into APreset and normalising it. A preset whose
    // Id has no row any more (deleted, or the file was restored) is inserted as a
    // new row: its new Id is written into APreset and returned, so the caller
    // sees that no update took place and nothing the operator entered is lost.
    std::int64_t SavePreset(TRigMemoryPreset& APreset);
    // All presets by ascending FreqAHz, then Id; a non-blank filter keeps those
    // whose name, frequency, band, mode, repeater, radio summary or notes contain
    // it (case ignored).
    QList<TRigMemoryPreset> GetPresets(const QString& AFilter = QString());
    // Clears APreset; false for an Id of 0 or less (no database access) or no row.
    bool GetPresetById(std::int64_t AId, TRigMemoryPreset& APreset);
    // True when a row was deleted; false for an Id of 0 or less without database access.
    bool DeletePreset(std::int64_t AId);
    int GetCount();

    // "Now" for the time stamps (UTC); tests fix it.
    void SetClock(std::function<QDateTime()> AClock);

    // The stored time form: "2026-01-31T12:34:56.789Z".
    static QString FormatTimestamp(const QDateTime& AUtc);
    // Invalid for a text that does not parse (empty in older rows).
    static QDateTime ParseTimestamp(const QString& AText);

protected:
    void CreateSchema(TDatabase& ADb) override;

private:
    void MigrateLegacyRows(TDatabase& ADb);

    QDateTime NowUtc() const;

    mutable std::mutex FClockLock;
    std::function<QDateTime()> FClock;
    std::atomic<bool> FSchemaWasUpgraded{false};
    std::atomic<int> FLastMigratedRowCount{0};
};

} // namespace Storage
