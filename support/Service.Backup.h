#pragma once
// TBackupRestoreService: backup archives of the data folder (a consistent database
// copy, the engine's settings, rig definitions and optionally recordings), their
// verification and listing, import, restore over the live data, deletion and the
// retention purge, each logged to backup_history.json.
//
// Threads: the main thread only; the history file is read and written under FLock.
// A restore replaces live files only between OnSuspendLiveStorage and
// OnResumeLiveStorage, and every replaced file is swapped in whole by rename().
#include "Model.Backup.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Service::Backup {

using Model::Backup::TBackupArchiveInfo;
using Model::Backup::TBackupHistoryEntry;
using Model::Backup::TBackupOperationKind;

// What an archive may hold before extraction refuses it.
struct TExtractLimits
{
    int MaxEntries = 50000;
    std::int64_t MaxEntryBytes = std::int64_t(8) << 30;
    std::int64_t MaxTotalBytes = std::int64_t(32) << 30;
    // Deflate cannot pack more than about 1032 bytes into one; a higher declared
    // ratio is a lie meant to fill the disk.
    double MaxRatio = 1032.0;
};

class TBackupRestoreService
{
public:
    TBackupRestoreService();
    virtual ~TBackupRestoreService();
    TBackupRestoreService(const TBackupRestoreService&) = delete;
    TBackupRestoreService& operator=(const TBackupRestoreService&) = delete;

    std::function<void()> OnSuspendLiveStorage;
    std::function<void()> OnResumeLiveStorage;

    bool CreateManagedBackup(bool AIncludeAudio, const QString& ALabelNote, TBackupArchiveInfo& ACreatedInfo,
                             QString& AErrorMsg, bool AIsAutoSafety);
    bool ExportBackupToFile(const QString& ADestZipPath, bool AIncludeAudio, const QString& ALabelNote,
                            TBackupArchiveInfo& ACreatedInfo, QString& AErrorMsg, TBackupOperationKind AOperationKind,
                            bool AIsAutoSafety);
    bool ImportExternalBackup(const QString& ASourceZipPath, TBackupArchiveInfo& AImportedInfo, QString& AErrorMsg);
    TBackupArchiveInfo InspectArchive(const QString& AZipPath) const;
    std::vector<TBackupArchiveInfo> VerifyAndListBackups(int& AValidCount, int& ACorruptCount, bool ALogVerifyOperation);
    bool RestoreFromArchive(const QString& AZipPath, bool ACreateSafetyBackupFirst, QString& ASafetyBackupPath,
                            QString& AErrorMsg);
    bool DeleteBackupArchive(const QString& AZipPath, QString& AErrorMsg);
    int CountBackupsOlderThanDays(int ADays, std::int64_t& ATotalBytes);
    bool PurgeBackupsOlderThanDays(int ADays, int& ADeletedCount, std::int64_t& AReclaimedBytes, QString& AErrorMsg,
                                   bool ALogEvenIfZero);

    void AppendHistory(TBackupOperationKind AOperation, bool ASuccess, const QString& AArchiveFileName,
                       std::int64_t AArchiveSizeBytes, const QString& ADetails);
    std::vector<TBackupHistoryEntry> GetHistory();
    void ClearHistory();

    // Seams for tests: the UTC clock, a hook called at each step of a restore's
    // file replacement (its name), the file deletion of delete and purge, and the
    // extraction limits.
    void SetClock(std::function<QDateTime()> AClock) { FClock = std::move(AClock); }
    void SetRestoreStepHook(std::function<void(const char*)> AHook) { FStepHook = std::move(AHook); }
    void SetFileRemover(std::function<bool(const QString&, QString&)> ARemover) { FRemove = std::move(ARemover); }
    void SetExtractLimits(const TExtractLimits& ALimits) { FLimits = ALimits; }

    // Unpacks AZipPath into the (new, empty) folder ADest under the limits, with the
    // data folders' names in canonical case; false with the error text.
    bool ExtractArchiveSafely(const QString& AZipPath, const QString& ADest, QString& AError) const;

private:
    std::vector<TBackupHistoryEntry> LoadHistoryFile() const;
    void SaveHistoryFile(const std::vector<TBackupHistoryEntry>& AEntries) const;
    QDateTime NowUtc() const;
    void Step(const char* AName) const;
    bool RemoveFile(const QString& APath, QString& AError) const;
    bool ReplaceLiveFiles(const QString& AStage, QString& AError);

    mutable std::recursive_mutex FLock;
    std::function<QDateTime()> FClock;
    std::function<void(const char*)> FStepHook;
    std::function<bool(const QString&, QString&)> FRemove;
    TExtractLimits FLimits;
};

} // namespace Service::Backup
