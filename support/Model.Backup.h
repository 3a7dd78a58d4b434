#pragma once
// The records that describe a backup archive and one logged backup operation, their
// display texts, the archive names, and the two stored documents: manifest.json
// inside every archive and the operation log backup_history.json.
//
// Times are UTC QDateTimes; an invalid one is "unset".
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace Model::Backup {

// Stored as text only (never as ordinals), but kept in the declared order.
enum class TBackupArchiveStatus { basValid, basValidNoAudio, basAutoSafety, basCorrupt };
enum class TBackupOperationKind { bokBackup, bokExport, bokImport, bokSafetyBackup, bokRestore, bokDelete, bokPurge, bokVerify };

struct TBackupCounts
{
    int Contacts = 0;
    int Memories = 0;
    int Callsigns = 0;
    int Locations = 0;
    int Services = 0;
    int RigIniFiles = 0;
    int RigBackupFiles = 0;
    int AudioRecordings = 0;
    int AudioWavFiles = 0;

    QString BuildCompactSummary(bool AIncludesAudio) const;
    bool operator==(const TBackupCounts&) const = default;
};

struct TBackupArchiveInfo
{
    QString FilePath;
    QString FileName;
    std::int64_t FileSizeBytes = 0;
    QDateTime CreatedUtc;
    TBackupArchiveStatus Status = TBackupArchiveStatus::basCorrupt;
    bool IsValid = false;
    bool IsAutoSafety = false;
    bool IncludesAudio = false;
    QString SourcePlatform;
    QString AppVersion;
    QString ActiveCallsign;
    QString LabelNote;
    QString ErrorMessage;
    TBackupCounts Counts;
    // The archive has a manifest entry, so Counts are its counts.
    bool HasManifest = false;

    QString GetCreatedUtcText() const;
    QString GetSizeText() const;
    QString GetStatusBadgeText() const;
    QString GetSummaryText() const;
};

struct TBackupHistoryEntry
{
    QDateTime TimestampUtc;
    TBackupOperationKind Operation = TBackupOperationKind::bokBackup;
    bool Success = false;
    QString ArchiveFileName;
    std::int64_t ArchiveSizeBytes = 0;
    QString Details;

    QString GetTimestampUtcText() const;
    QString GetOperationText() const;
    QString GetResultText() const;
    QString GetSizeText() const;
};

inline constexpr int KMaxHistoryEntries = 250;

QString FormatByteSize(std::int64_t ABytes);
QString BackupOperationToText(TBackupOperationKind AKind);
TBackupOperationKind BackupOperationFromText(const QString& AText);
// The platform named in the manifests we write.
QString GetSourcePlatformText();

// The operator's label as a file-name suffix: letters, digits, "-" and "_" kept,
// a blank becomes "_", everything else dropped, at most 28 characters, "__" collapsed.
QString SanitizeBackupLabel(const QString& ALabel);

inline const QString KBackupPrefix = QStringLiteral("Quillhaven_Backup_");
inline const QString KSafetyPrefix = QStringLiteral("Quillhaven_PreRestore_Safety_");
// "yyyymmdd_hhnnss" of a UTC time.
QString FileTimeStamp(const QDateTime& AUtc);
// The base name (without ".zip") of a managed or safety archive.
QString ManagedArchiveBaseName(const QDateTime& AUtc, const QString& ALabel, bool AIsAutoSafety);
// Any file whose name starts with the safety prefix, in any case.
bool IsSafetyArchiveName(const QString& AFileName);

// "2024-03-05T14:07:09.123Z"; and the reader of any ISO 8601 time (offsets
// converted to UTC), invalid when the text is not one.
QString FormatIsoUtcMs(const QDateTime& AUtc);
QDateTime ParseIsoUtc(const QString& AText);
// "yyyy-mm-dd hh:nn:ssZ", "--" when unset.
QString FormatDisplayUtc(const QDateTime& AUtc);

// The kind of an archive entry by its name ("\" read as "/", leading "/" dropped,
// any case).
enum class TEntryKind { Other, Manifest, Database, RigIni, RigBackupIni, Wav };
TEntryKind ClassifyEntryName(const QString& AName);

// manifest.json: UTF-8, two-space indent, keys in the stored order.
QByteArray BuildManifestJson(const QDateTime& ACreatedUtc, bool AIncludesAudio, bool AIsAutoSafety,
                             const QString& ALabelNote, const QString& AActiveCallsign, const TBackupCounts& ACounts);
// Applies what a manifest holds to AInfo and ignores whatever is missing or malformed.
void ParseManifestJson(const QByteArray& ABytes, TBackupArchiveInfo& AInfo);

// backup_history.json: the first KMaxHistoryEntries entries as a JSON array.
QByteArray BuildHistoryJson(const std::vector<TBackupHistoryEntry>& AEntries);
// An empty list for anything that is not a JSON array; non-object elements skipped.
std::vector<TBackupHistoryEntry> ParseHistoryJson(const QByteArray& ABytes);

} // namespace Model::Backup
