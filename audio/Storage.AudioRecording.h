#pragma once
// The catalogue of WAV recordings: table AudioRecordings of the shared station
// database, one row per recording with its contact data. Times are REAL OLE day
// numbers (UTC).
//
// A stored path never leads outside the recordings folder: re-rooting keeps a month
// folder only when it is plain and the joined path stays inside the target, and a
// delete removes a file only when its real path lies inside the recordings folder.
//
// Threads: any; the store lock (TStore) is held for every public operation whole and
// is the only lock taken. Database errors raise Storage::TDatabaseError after the
// lock is released.
#include "Model.AudioRecording.h"
#include "Storage.Store.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace Storage {

using Model::AudioRecording::TAudioRecordingRecord;

class TAudioRecordingStorage : public TStore
{
public:
    // ACustomDbPath empty: the station database. ARecordingsRoot empty: the data
    // folder's recordings folder (the only place DeleteRecording removes files).
    explicit TAudioRecordingStorage(const QString& ACustomDbPath = {}, const QString& ARecordingsRoot = {});
    ~TAudioRecordingStorage() override = default;

    static QString DefaultRecordingsRootDir();

    // Inserts a record with an Id of 0 or below (ARecord receives the new Id) or
    // updates the row of its Id; ARecord comes back with its normalised fields.
    // Updating an Id that has no row raises (the row was deleted meanwhile): it is
    // not inserted anew, so a deleted recording never comes back by itself.
    std::int64_t SaveRecording(TAudioRecordingRecord& ARecord);
    // Newest first; a filter matches inside callsign, band, mode, operator, grid,
    // activity, comments and file path ("%" and "_" act as wildcards).
    std::vector<TAudioRecordingRecord> GetRecordings(const QString& AFilter);
    bool GetRecordingById(std::int64_t AId, TAudioRecordingRecord& ARecord);
    // True when the row was deleted; the WAV file goes too when asked and it lies
    // inside the recordings folder (a failure to delete it is ignored).
    bool DeleteRecording(std::int64_t AId, bool ADeleteWavFile);
    void GetStorageStats(std::int32_t& ATotalCount, std::int64_t& ATotalBytes);
    // Re-roots every stored path into ATargetRecordingsDir; reconnects when suspended.
    void NormalizeRecordingPathsToRoot(const QString& ATargetRecordingsDir);

protected:
    void CreateSchema(TDatabase& ADb) override;

private:
    QString RecordingsRoot() const;

    QString FRecordingsRoot;
};

} // namespace Storage
