/*
 * Makes, inspects, restores and purges backup archives, which are ZIP files with a database
 * snapshot, configuration, recordings and a manifest. An export gathers its parts in a staging
 * folder, writes a temporary archive, renames it into place and inspects the result. A restore
 * unpacks into a staging folder, checks and adjusts the database there, and touches live files
 * last, between the suspend and resume callbacks. Most outcomes go into a history file that FLock
 * guards. Live files are replaced by rename, so order matters: sync the data, rename, then sync
 * the folder.
 */
#include "Service.Backup.h"

#include "App.Paths.h"
#include "Model.RecordingPaths.h"
#include "Service.BackupSchema.h"
#include "Service.BackupZip.h"
#include "Storage.Database.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Service::Backup {

using namespace Model::Backup;
using Service::BackupZip::TZipEntry;
using Service::BackupZip::TZipReader;
using Service::BackupZip::TZipWriter;

namespace {

// One megabyte (1048576 bytes). The inspection reads the manifest into memory before the
// extraction limits are applied, so it needs a bound of its own.
constexpr std::int64_t KMaxManifestBytes = 1 << 20;

QString ErrnoText()
{
    // Reads errno as it stands, so it has to be called before another system call can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::int64_t ReadFileSizeOrZero(const QString& APath)
{
    const QFileInfo fi(APath);
    // A missing file, a folder and an empty file all give 0, so callers need one test for "nothing
    // there".
    return fi.exists() && fi.isFile() ? fi.size() : 0;
}

int CountTableRows(Storage::TDatabase& ADb, const char* ATable)
{
    try {
        // SQL cannot bind a table name, so it is put into the text; the names come from
        // KTableCounts and not from an archive.
        Storage::TStatement st(ADb, QStringLiteral("SELECT COUNT(*) AS Cnt FROM %1;").arg(QLatin1String(ATable)).toUtf8().constData());
        return st.Step() ? int(st.Int64(0)) : 0;
    } catch (const std::exception&) {
        // A table that is missing or cannot be read counts as 0, so a count of 0 does not prove
        // that the table exists. VetStagedDatabase checks the schema first for that reason.
        return 0;
    }
}

// The counts a manifest takes from the database, with their tables and the words
// an error names them with.
struct TTableCount
{
    // A pointer to the member lets one list both fill the counts and compare them.
    int TBackupCounts::*Field;
    const char* Table;
    const char* Label;
};
// A row added here is counted for new manifests by ReadTableCounts and held against the database
// by CheckManifestCounts.
constexpr TTableCount KTableCounts[] = {
    {&TBackupCounts::Contacts, "ContactLog", "contacts"},
    {&TBackupCounts::Memories, "RigMemoryPresets", "memories"},
    {&TBackupCounts::Callsigns, "StationCallsigns", "callsigns"},
    {&TBackupCounts::Locations, "TransmitLocations", "locations"},
    {&TBackupCounts::Services, "ServiceConfigs", "services"},
    {&TBackupCounts::AudioRecordings, "AudioRecordings", "recordings"},
};

void ReadTableCounts(Storage::TDatabase& ADb, TBackupCounts& ACounts)
{
    for (const TTableCount& c : KTableCounts)
        ACounts.*c.Field = CountTableRows(ADb, c.Table);
}

QString ReadActiveCallsign(Storage::TDatabase& ADb)
{
    try {
        {
            // The active station callsign comes first; the operator profile's is the fallback when
            // no row is active or its text is blank. An error gives an empty callsign and does not
            // stop the backup.
            Storage::TStatement st(ADb, "SELECT Callsign FROM StationCallsigns WHERE IsActive = 1 LIMIT 1;");
            if (st.Step() && !st.Text(0).trimmed().isEmpty())
                return st.Text(0).trimmed();
        }
        Storage::TStatement st(ADb, "SELECT KeyValue FROM OperatorProfileKV WHERE KeyName = 'primary_callsign' LIMIT 1;");
        return st.Step() ? st.Text(0).trimmed() : QString();
    } catch (const std::exception&) {
        return {};
    }
}

bool HasSuffix(const QString& AName, const char* ASuffix)
{
    return AName.endsWith(QLatin1String(ASuffix), Qt::CaseInsensitive);
}

// Regular files directly in AFolder whose name ends with ASuffix in any case, by name.
QStringList ListFiles(const QString& AFolder, const char* ASuffix)
{
    QStringList out;
    const QDir dir(AFolder);
    if (!dir.exists())
        return out;
    // QDir::Files also returns links to files, so these are left out by hand; otherwise a link
    // could bring a file from elsewhere into an archive. Subfolders are not entered.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (HasSuffix(fi.fileName(), ASuffix) && !fi.isSymLink())
            out << fi.absoluteFilePath();
    return out;
}

// (full path, path relative to ARoot with "/") of every matching file at and below
// AFolder, the files of a folder before its subfolders.
void CollectFilesRecursive(const QString& ARoot, const QString& AFolder, const char* ASuffix,
                           std::vector<std::pair<QString, QString>>& AList)
{
    const QDir dir(AFolder);
    if (!dir.exists())
        return;
    // Paths are made relative to the starting root, not to the folder at hand: with the root
    // /data/rec, the file /data/rec/field/a.wav is listed as "field/a.wav".
    const QDir root(ARoot);
    for (const QString& f : ListFiles(AFolder, ASuffix))
        AList.emplace_back(f, root.relativeFilePath(f));
    // Links to folders are not followed, so a link back to a parent cannot make the recursion
    // endless.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        if (!sub.isSymLink())
            CollectFilesRecursive(ARoot, sub.absoluteFilePath(), ASuffix, AList);
}

void SyncFolder(const QString& AFolder)
{
    // A rename is an entry in the folder, so the folder is synced for it to last through a power
    // loss. This is best effort: by then the new file is in place, and a failure is not reported.
    const int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies ASource to a new private file beside ATarget, syncs it and renames it over
// ATarget, so ATarget is at every moment the old file or the whole new one.
bool ReplaceFileWhole(const QString& ASource, const QString& ATarget, QString& AError,
                      const std::function<void()>& ABeforeRename = {})
{
    const QFileInfo target(ATarget);
    QDir().mkpath(target.absolutePath());
    // The temporary file has to be in the target's folder, because rename works within one file
    // system. mkstemp replaces the six X in this buffer, which then holds the real name for rename
    // and unlink.
    QByteArray tmpl = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                                        QStringLiteral(".restore-XXXXXX"));
    const int out = ::mkstemp(tmpl.data());
    if (out < 0) {
        AError = QStringLiteral("%1: %2").arg(ATarget, ErrnoText());
        return false;
    }
    // The output already exists at this point, so a failure to open the source does not return at
    // once but runs on to the closing and unlinking below.
    const int in = ::open(QFile::encodeName(ASource).constData(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    if (!ok)
        AError = QStringLiteral("%1: %2").arg(ASource, ErrnoText());
    char buf[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal may interrupt a read before it delivers anything; that is no error, and the
            // read is repeated.
            if (errno == EINTR)
                continue;
            AError = QStringLiteral("%1: %2").arg(ASource, ErrnoText());
            ok = false;
            break;
        }
        // A write may take less than it was given. If 40000 of 65536 bytes go out, the next pass
        // continues at offset 40000. A failure clears ok, which ends both loops.
        for (ssize_t off = 0; off < n && ok;) {
            const ssize_t w = ::write(out, buf + off, std::size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                AError = QStringLiteral("%1: %2").arg(ATarget, ErrnoText());
                ok = false;
            } else {
                off += w;
            }
        }
    }
    if (in >= 0)
        ::close(in);
    // The contents must be on disk before the rename; otherwise a power loss could leave the
    // target's name on an incomplete file.
    if (ok && ::fsync(out) != 0) {
        AError = QStringLiteral("%1: %2").arg(ATarget, ErrnoText());
        ok = false;
    }
    ::close(out);
    // Runs when the copy is complete and ATarget is still the old file.
    if (ok && ABeforeRename)
        ABeforeRename();
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(ATarget).constData()) != 0) {
        AError = QStringLiteral("%1: %2").arg(ATarget, ErrnoText());
        ok = false;
    }
    // After a failure the temporary file goes and ATarget is untouched; after a success its name
    // no longer exists and only the folder needs a sync.
    if (!ok)
        ::unlink(tmpl.constData());
    else
        SyncFolder(target.absolutePath());
    return ok;
}

// Puts the staged database in place of ATarget: on the same file system the staged
// file itself is synced and renamed over ATarget (no second copy of a large file),
// elsewhere it is copied beside ATarget first. Either way ATarget is at every moment
// the old file or the whole new one.
bool MoveFileWhole(const QString& ASource, const QString& ATarget, QString& AError,
                   const std::function<void()>& ABeforeRename)
{
    const QFileInfo target(ATarget);
    QDir().mkpath(target.absolutePath());
    struct stat from {}, to {};
    const QByteArray source = QFile::encodeName(ASource);
    // The device numbers tell whether a rename can work, as it fails across file systems. If
    // either stat fails, the copying way is taken too, and it reports the reason.
    if (::stat(source.constData(), &from) != 0 ||
        ::stat(QFile::encodeName(target.absolutePath()).constData(), &to) != 0 || from.st_dev != to.st_dev)
        return ReplaceFileWhole(ASource, ATarget, AError, ABeforeRename);
    // The staged file was written without a sync of its own here, so it gets one before it takes
    // the live name. A read-only descriptor is enough for fsync.
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        AError = QStringLiteral("%1: %2").arg(ASource, ErrnoText());
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    if (ABeforeRename)
        ABeforeRename();
    // On this way ASource no longer exists afterwards, while the copying way leaves it. Callers
    // must not count on either.
    if (::rename(source.constData(), QFile::encodeName(ATarget).constData()) != 0) {
        AError = QStringLiteral("%1: %2").arg(ATarget, ErrnoText());
        return false;
    }
    SyncFolder(target.absolutePath());
    return true;
}

// Writes ABytes to a private file beside APath and renames it over APath (mode 0600).
void WriteFileWhole(const QString& APath, const QByteArray& ABytes)
{
    const QFileInfo target(APath);
    // The temporary name extends APath itself, so both are in one folder and the rename below
    // replaces the file in one step.
    QByteArray tmpl = QFile::encodeName(APath + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("%1: %2").arg(APath, ErrnoText()).toStdString());
    qsizetype off = 0;
    bool ok = true;
    while (off < ABytes.size()) {
        const ssize_t w = ::write(fd, ABytes.constData() + off, std::size_t(ABytes.size() - off));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0) {
            ok = false;
            break;
        }
        off += w;
    }
    ok = ok && ::fsync(fd) == 0;
    // Taken before the close, which may change errno. It is used if writing or syncing failed; a
    // failed rename has its own reason read below.
    const QString why = ErrnoText();
    ::close(fd);
    // The rename is tried after a good write alone. On failure the old file stays, the temporary
    // one is removed and the caller gets an exception, so callers that must go on have to catch
    // it.
    if (!ok || ::rename(tmpl.constData(), QFile::encodeName(APath).constData()) != 0) {
        const QString reason = ok ? ErrnoText() : why;
        ::unlink(tmpl.constData());
        throw std::runtime_error(QStringLiteral("%1: %2").arg(APath, reason).toStdString());
    }
}

QString EnsurePrivateBackupsDir()
{
    // The mode is set at each call, so a folder made earlier with wider rights is narrowed to its
    // owner before an archive is put into it.
    const QString dir = App::Paths::GetBackupsDir();
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

bool SnapshotDatabase(const QString& ALivePath, const QString& ASnapshotPath, TBackupCounts& ACounts,
                      QString& ACallsign, QString& AError)
{
    ACounts = {};
    ACallsign.clear();
    // VACUUM INTO refuses a target that already has content, so a leftover has to go first.
    QFile::remove(ASnapshotPath);
    QDir().mkpath(QFileInfo(ASnapshotPath).absolutePath());
    if (QFileInfo::exists(ALivePath)) {
        try {
            Storage::TConnectionSettings settings;
            settings.JournalMode.clear();
            Storage::TDatabase db;
            db.Open(ALivePath, settings);
            try {
                // A passive checkpoint moves what it can from the WAL without waiting for other
                // connections. Its failure does not matter, since VACUUM INTO reads the WAL's
                // pages as well.
                db.Exec("PRAGMA wal_checkpoint(PASSIVE);");
            } catch (const std::exception&) {
            }
            try {
                // Writes one consistent state of the database to a new file while other
                // connections may keep using the live one.
                Storage::TStatement st(db, "VACUUM INTO :P;");
                st.Bind(":P", ASnapshotPath);
                st.Exec();
            } catch (const std::exception&) {
                try {
                    // The fallback copies the main file alone, so pages still in the WAL have to
                    // be moved into it beforehand.
                    db.Exec("PRAGMA wal_checkpoint(FULL);");
                } catch (const std::exception&) {
                }
                // QFile::copy does not overwrite, and the failed VACUUM INTO may have left a
                // partial file.
                QFile::remove(ASnapshotPath);
                if (!QFile::copy(ALivePath, ASnapshotPath))
                    throw std::runtime_error("unable to copy the database file");
            }
            ACallsign = ReadActiveCallsign(db);
            db.Close();
            // The manifest describes the archive's database, and a restore holds it to
            // that: the counts come from the snapshot, not from the live file, which a
            // store may have written to since the copy.
            Storage::TDatabase snapshot;
            snapshot.Open(ASnapshotPath, settings);
            ReadTableCounts(snapshot, ACounts);
        } catch (const std::exception& e) {
            AError = QStringLiteral("Failed to snapshot SQLite database: ") + QString::fromUtf8(e.what());
            return false;
        }
        // An export goes on with a snapshot that has content; a file of 0 bytes would be refused
        // by InspectArchive anyway, after the whole archive had been written.
        if (ReadFileSizeOrZero(ASnapshotPath) <= 0) {
            AError = QStringLiteral("Database snapshot produced an empty file.");
            return false;
        }
        return true;
    }
    // The empty database the stores make: a restore takes only a station database
    // with every table of theirs, so this archive must hold one too.
    try {
        BackupSchema::CreateStationDatabase(ASnapshotPath);
        Storage::TConnectionSettings settings;
        // In rollback mode the content is in the main file, the one file that goes into the
        // archive.
        settings.JournalMode = QStringLiteral("DELETE");
        Storage::TDatabase db;
        db.Open(ASnapshotPath, settings);
        ReadTableCounts(db, ACounts);
        db.Close();
    } catch (const std::exception& e) {
        AError = QStringLiteral("Failed to initialize snapshot database: ") + QString::fromUtf8(e.what());
        return false;
    }
    return QFileInfo::exists(ASnapshotPath);
}

// A database from an archive: defensive, schema untrusted, and back in rollback mode
// so that the main file alone is the whole database.
Storage::TConnectionSettings UntrustedSettings()
{
    Storage::TConnectionSettings s;
    s.JournalMode = QStringLiteral("DELETE");
    s.Untrusted = true;
    return s;
}

bool CheckDatabaseIntegrity(const QString& APath, QString& AError)
{
    if (ReadFileSizeOrZero(APath) <= 0) {
        AError = QStringLiteral("Missing or empty SQLite database in archive.");
        return false;
    }
    QString result;
    try {
        Storage::TDatabase db;
        db.Open(APath, UntrustedSettings());
        // SQLite reads little when it opens a file, so a file that is no database may fail here
        // first; both cases end in the catch. quick_check returns the single row "ok" for a sound
        // file and is faster than integrity_check because it does not compare indexes with their
        // tables.
        Storage::TStatement st(db, "PRAGMA quick_check;");
        if (st.Step())
            result = st.Text(0).trimmed();
    } catch (const std::exception& e) {
        AError = QStringLiteral("Invalid SQLite database file: ") + QString::fromUtf8(e.what());
        return false;
    }
    // The first row is all that is read, so the message names one problem. No row at all leaves an
    // empty result, which also fails.
    if (result.compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0) {
        AError = QStringLiteral("SQLite integrity check failed: ") + result;
        return false;
    }
    return true;
}

void RemapRecordingPaths(const QString& APath, const QString& ARoot)
{
    if (!QFileInfo::exists(APath) || ARoot.trimmed().isEmpty())
        return;
    try {
        Storage::TDatabase db;
        db.Open(APath, UntrustedSettings());
        {
            // A database without this table has nothing to change, and that is no error.
            Storage::TStatement t(db, "SELECT name FROM sqlite_master WHERE type='table' AND name='AudioRecordings';");
            if (!t.Step())
                return;
        }
        // The rows are collected before the first update, so no query is still stepping through
        // the table while it is changed.
        std::vector<std::pair<std::int64_t, QString>> rows;
        {
            Storage::TStatement st(db, "SELECT Id, FilePath FROM AudioRecordings;");
            while (st.Step())
                rows.emplace_back(st.Int64(0), st.Text(1));
        }
        for (const auto& [id, path] : rows) {
            if (path.trimmed().isEmpty())
                continue;
            const QString moved = Model::RecordingPaths::ReRootRecordingPath(path, ARoot);
            // An empty result means there is no new place, and a path that differs in case alone
            // counts as the same; both keep their stored text.
            if (moved.isEmpty() || moved.compare(path.trimmed(), Qt::CaseInsensitive) == 0)
                continue;
            Storage::TStatement up(db, "UPDATE AudioRecordings SET FilePath = :FP WHERE Id = :Id;");
            up.Bind(":FP", moved).Bind(":Id", id).Exec();
        }
    } catch (const std::exception&) {
        // A remap that fails leaves the paths as they were; the restore goes on.
    }
}

// What the archive's entries hold, by kind, as the inspection counts them.
struct TEntryTally
{
    int RigIni = 0;
    int RigBackupIni = 0;
    int Wav = 0;
};

TEntryTally TallyEntries(const QString& AZipPath)
{
    TEntryTally t;
    TZipReader zip;
    QString error;
    // An archive that does not open gives zeros. A manifest that claims a file of these kinds then
    // fails in CheckManifestCounts.
    if (!zip.Open(AZipPath, error))
        return t;
    for (const TZipEntry& e : zip.Entries()) {
        switch (ClassifyEntryName(e.Name)) {
        case TEntryKind::RigIni: ++t.RigIni; break;
        case TEntryKind::RigBackupIni: ++t.RigBackupIni; break;
        case TEntryKind::Wav: ++t.Wav; break;
        default: break;
        }
    }
    return t;
}

// A manifest that does not describe what the archive holds was not written with
// this database: each table count must be the table's own, and no file count may
// be negative or more than the archive's entries of that kind. Empty when it fits.
QString CheckManifestCounts(const TBackupCounts& AManifest, const TEntryTally& AEntries, Storage::TDatabase& ADb)
{
    // Mismatches are gathered, not returned at the first, so the operator sees them together, for
    // instance "contacts 120 in the manifest, 118 in the database".
    QStringList wrong;
    for (const TTableCount& c : KTableCounts) {
        const int inManifest = AManifest.*c.Field;
        const int inDatabase = CountTableRows(ADb, c.Table);
        if (inManifest != inDatabase)
            wrong << QStringLiteral("%1 %2 in the manifest, %3 in the database")
                         .arg(QLatin1String(c.Label)).arg(inManifest).arg(inDatabase);
    }
    // Files follow a looser rule than tables: fewer than the archive holds is accepted. With five
    // WAV entries a manifest count of 3 passes, while 6 or -1 does not.
    const struct
    {
        int Count;
        int InArchive;
        const char* Label;
    } files[] = {
        {AManifest.RigIniFiles, AEntries.RigIni, "rig files"},
        {AManifest.RigBackupFiles, AEntries.RigBackupIni, "rig backup files"},
        {AManifest.AudioWavFiles, AEntries.Wav, "WAV files"},
    };
    for (const auto& f : files)
        if (f.Count < 0 || f.Count > f.InArchive)
            wrong << QStringLiteral("%1 %2 in the manifest, %3 in the archive")
                         .arg(QLatin1String(f.Label)).arg(f.Count).arg(f.InArchive);
    if (wrong.isEmpty())
        return {};
    return QStringLiteral("The archive's manifest does not describe its contents: ") + wrong.join(QStringLiteral("; ")) +
           QLatin1Char('.');
}

bool IsLoopbackBind(const QString& AAddress)
{
    const QString a = AAddress.trimmed().toLower();
    return a.isEmpty() || a.startsWith(QLatin1String("127.")) || a == QLatin1String("localhost") ||
           a == QLatin1String("::1");
}

// A restored file must not open a server to the network or start one by itself:
// the archive may come from another machine or another person. Each server's bind
// address goes back to loopback and its start at launch off; the changes, for the
// operator, as texts.
QStringList ResetServerExposure(Storage::TDatabase& ADb)
{
    // One row per server. A server that gets a bind or a start setting needs a row here for a
    // restore to reset it.
    static constexpr struct
    {
        const char* BindKey;
        const char* StartKey;
        const char* Name;
    } KServers[] = {
        {"rem_log_bind", "rem_log_autostart", "remote log server"},
        {"rigctld_bind", "rigctld_autostart", "rigctld server"},
    };
    QStringList changes;
    // False means that there is no such row. The callers below then write nothing, so a restore
    // adds no settings the database did not have.
    const auto read = [&ADb](const char* AKey, QString& AValue) {
        Storage::TStatement st(ADb, "SELECT SettingValue FROM AppSettings WHERE SettingKey = :K;");
        st.Bind(":K", AKey);
        if (!st.Step())
            return false;
        AValue = st.Text(0);
        return true;
    };
    const auto write = [&ADb](const char* AKey, const char* AValue) {
        Storage::TStatement st(ADb, "UPDATE AppSettings SET SettingValue = :V WHERE SettingKey = :K;");
        st.Bind(":V", AValue).Bind(":K", AKey).Exec();
    };
    for (const auto& k : KServers) {
        QString value;
        // The two settings are judged separately, so a server may appear in the changes twice,
        // once or not at all.
        if (read(k.BindKey, value) && !IsLoopbackBind(value)) {
            write(k.BindKey, "127.0.0.1");
            changes << QStringLiteral("%1 listens on 127.0.0.1 only").arg(QLatin1String(k.Name));
        }
        if (read(k.StartKey, value) && value.trimmed() == QLatin1String("1")) {
            write(k.StartKey, "0");
            changes << QStringLiteral("%1 no longer starts at launch").arg(QLatin1String(k.Name));
        }
    }
    return changes;
}

// The staged database before anything live changes: the station schema and nothing
// more, a manifest that describes it, and no server opened by it. AChanges gets
// what was reset. False with the reason.
bool VetStagedDatabase(const QString& APath, const TBackupArchiveInfo& AInfo, const TEntryTally& AEntries,
                       QString& AError, QStringList& AChanges)
{
    try {
        const std::vector<BackupSchema::TSchemaObject> reference = BackupSchema::StationSchema();
        Storage::TDatabase db;
        db.Open(APath, UntrustedSettings());
        // The schema goes first because CountTableRows reads a missing table as 0, which a
        // manifest count of 0 would match.
        AError = BackupSchema::CheckStationSchema(db, reference);
        if (AError.isEmpty() && AInfo.HasManifest)
            AError = CheckManifestCounts(AInfo.Counts, AEntries, db);
        if (!AError.isEmpty())
            return false;
        // The first write to the staged database, made after the checks have passed. A refused
        // archive's database is not altered by this function.
        AChanges = ResetServerExposure(db);
        return true;
    } catch (const std::exception& e) {
        AError = QStringLiteral("Invalid SQLite database file: ") + QString::fromUtf8(e.what());
        return false;
    }
}

bool HasControlCharacter(const QString& AText)
{
    // Covers the codes below 32 and 127, which could break a line or hide part of a name in
    // messages.
    return std::any_of(AText.cbegin(), AText.cend(), [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; });
}

// The staged name of an entry, with the data folders in their canonical case; empty
// for entries that are skipped (folders, blank names). AUnsafe when the name would
// leave the staging folder.
QString StagedName(const QString& ARawName, bool& AUnsafe)
{
    AUnsafe = false;
    QString name = ARawName.trimmed();
    if (name.isEmpty())
        return {};
    // Backslashes become slashes before the tests below, so "..\x" is split and refused in the
    // same way as "../x".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')) || HasControlCharacter(name)) {
        AUnsafe = true;
        return {};
    }
    if (name.endsWith(QLatin1Char('/')))
        return {};
    QStringList segs = name.split(QLatin1Char('/'));
    // ".." is refused as a whole segment, so "a..b" is still a valid name. A colon is refused for
    // names with a drive, such as "C:/x".
    for (const QString& s : segs)
        if (s == QLatin1String("..") || s.contains(QLatin1Char(':'))) {
            AUnsafe = true;
            return {};
        }
    // Empty and "." segments go, so "db//./quillhaven.db" and "db/quillhaven.db" become one name
    // and the duplicate test in ExtractArchiveSafely can see it.
    segs.removeAll(QString());
    segs.removeAll(QStringLiteral("."));
    if (segs.isEmpty())
        return {};
    // File names may be case-sensitive here, and ReplaceLiveFiles looks for these folders in
    // exactly this spelling: "Recordings/A.wav" becomes "recordings/A.wav". The size test keeps a
    // top-level file with such a name as it is.
    const QString first = segs[0].toLower();
    if (segs.size() > 1 && (first == QLatin1String("db") || first == QLatin1String("config") ||
                            first == QLatin1String("rigs") || first == QLatin1String("recordings")))
        segs[0] = first;
    // ReplaceLiveFiles reads "rigs/Backups" with a capital B, so "rigs/backups/x.ini" has to be
    // staged there.
    if (segs[0] == QLatin1String("rigs") && segs.size() > 2 && segs[1].toLower() == QLatin1String("backups"))
        segs[1] = QStringLiteral("Backups");
    const QString joined = segs.join(QLatin1Char('/'));
    // Whatever spelling the classifier accepts as the database ends at one of two paths, the two
    // that RestoreFromArchive and ReplaceLiveFiles look for.
    if (ClassifyEntryName(joined) == TEntryKind::Database)
        return segs.size() == 1 ? QStringLiteral("quillhaven.db") : QStringLiteral("db/quillhaven.db");
    if (segs.size() == 2 && segs[0] == QLatin1String("config") && segs[1].toLower() == QLatin1String("omnirig.ini"))
        return QStringLiteral("config/OmniRig.ini");
    return joined;
}

} // namespace

TBackupRestoreService::TBackupRestoreService() = default;
TBackupRestoreService::~TBackupRestoreService() = default;

QDateTime TBackupRestoreService::NowUtc() const
{
    // FClock, when set, replaces the system clock for names, history and ages; its time is
    // converted to UTC, so it may be in another zone.
    return FClock ? FClock().toUTC() : QDateTime::currentDateTimeUtc();
}

void TBackupRestoreService::Step(const char* AName) const
{
    // Reports a point of a restore to FStepHook, if one is set. The points come in this order:
    // suspended, journal-off, database-copied, database-replaced, files-replaced.
    if (FStepHook)
        FStepHook(AName);
}

bool TBackupRestoreService::RemoveFile(const QString& APath, QString& AError) const
{
    // FRemove, when set, replaces the deletion and has to give the reason in AError itself.
    if (FRemove)
        return FRemove(APath, AError);
    QFile f(APath);
    if (f.remove())
        return true;
    AError = f.errorString();
    return false;
}

// ---- inspection and history

TBackupArchiveInfo TBackupRestoreService::InspectArchive(const QString& AZipPath) const
{
    // The inspection reads the archive's directory and its manifest but not the database, whose
    // content is checked when it is restored. Listing a folder of large archives stays cheap that
    // way.
    TBackupArchiveInfo info;
    info.FilePath = AZipPath;
    info.FileName = QFileInfo(AZipPath).fileName();
    // Starts out as corrupt, so an early return below needs to set nothing but its message.
    info.Status = TBackupArchiveStatus::basCorrupt;
    info.IsValid = false;
    info.IncludesAudio = true;
    info.SourcePlatform = QStringLiteral("Unknown");
    const QFileInfo fi(AZipPath);
    if (!fi.exists() || !fi.isFile()) {
        info.ErrorMessage = QStringLiteral("File does not exist");
        return info;
    }
    info.FileSizeBytes = fi.size();
    const QDateTime mtime = fi.lastModified();
    // Set before the first content check, so damaged archives and those without a manifest have a
    // time to be sorted and purged by.
    info.CreatedUtc = mtime.isValid() ? mtime.toUTC() : NowUtc();
    // A ZIP file ends with a record of at least 22 bytes, so nothing shorter can be one.
    if (info.FileSizeBytes < 22) {
        info.ErrorMessage = QStringLiteral("Truncated or empty file");
        return info;
    }
    TZipReader zip;
    QString error;
    bool notZip = false;
    if (!zip.Open(AZipPath, error, &notZip)) {
        info.ErrorMessage = notZip ? QStringLiteral("Invalid ZIP header or central directory") : error;
        return info;
    }
    // These point into the reader's entry list, so they may be used while zip exists and stays
    // unchanged. If a kind occurs twice, the last entry counts here; an extraction refuses two
    // databases.
    const TZipEntry* manifest = nullptr;
    const TZipEntry* database = nullptr;
    int rigs = 0, rigBackups = 0, wavs = 0;
    for (const TZipEntry& e : zip.Entries()) {
        switch (ClassifyEntryName(e.Name)) {
        case TEntryKind::Manifest: manifest = &e; break;
        case TEntryKind::Database: database = &e; break;
        case TEntryKind::RigBackupIni: ++rigBackups; break;
        case TEntryKind::RigIni: ++rigs; break;
        case TEntryKind::Wav: ++wavs; break;
        case TEntryKind::Other: break;
        }
    }
    if (!database) {
        info.ErrorMessage = QStringLiteral("Missing db/quillhaven.db inside archive");
        return info;
    }
    // Both sizes must be 0 for this refusal; other oddities of the entry are left to the
    // extraction.
    if (database->CompressedSize == 0 && database->Size == 0) {
        info.ErrorMessage = QStringLiteral("db/quillhaven.db entry is 0 bytes");
        return info;
    }
    if (manifest) {
        QByteArray bytes;
        if (!zip.Read(*manifest, KMaxManifestBytes, bytes, error)) {
            info.ErrorMessage = error;
            return info;
        }
        ParseManifestJson(bytes, info);
        info.HasManifest = true;
    } else {
        // Without a manifest the file counts come from the entry names, and the audio mark from
        // whether a WAV is there. The table counts stay as they were, because the database is not
        // opened.
        info.Counts.RigIniFiles = rigs;
        info.Counts.RigBackupFiles = rigBackups;
        info.Counts.AudioWavFiles = wavs;
        info.IncludesAudio = wavs > 0;
    }
    // The file name can add this mark but does not clear one that is already set.
    if (IsSafetyArchiveName(info.FileName))
        info.IsAutoSafety = true;
    info.IsValid = true;
    // The automatic mark is tested first, so such an archive keeps that status whether or not it
    // holds audio.
    info.Status = info.IsAutoSafety ? TBackupArchiveStatus::basAutoSafety
                  : info.IncludesAudio ? TBackupArchiveStatus::basValid
                                       : TBackupArchiveStatus::basValidNoAudio;
    return info;
}

std::vector<TBackupHistoryEntry> TBackupRestoreService::LoadHistoryFile() const
{
    QFile f(App::Paths::GetBackupHistoryPath());
    // A missing or unreadable history is an empty one. This function takes no lock itself;
    // AppendHistory and GetHistory hold FLock around it.
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return {};
    return ParseHistoryJson(f.readAll());
}

void TBackupRestoreService::SaveHistoryFile(const std::vector<TBackupHistoryEntry>& AEntries) const
{
    App::Paths::GetDataDir();
    // Throws when the file cannot be written, and that passes through AppendHistory to its
    // callers.
    WriteFileWhole(App::Paths::GetBackupHistoryPath(), BuildHistoryJson(AEntries));
}

void TBackupRestoreService::AppendHistory(TBackupOperationKind AOperation, bool ASuccess,
                                          const QString& AArchiveFileName, std::int64_t AArchiveSizeBytes,
                                          const QString& ADetails)
{
    TBackupHistoryEntry entry;
    entry.TimestampUtc = NowUtc();
    entry.Operation = AOperation;
    entry.Success = ASuccess;
    entry.ArchiveFileName = AArchiveFileName.trimmed();
    // Negative sizes are stored as 0, so totals and displays need no check for them.
    entry.ArchiveSizeBytes = std::max<std::int64_t>(AArchiveSizeBytes, 0);
    entry.Details = ADetails.trimmed();
    // Reading, adding and writing happen under one lock; with a gap between them, two operations
    // ending together could lose an entry. FLock must not be held by the caller.
    std::lock_guard g(FLock);
    std::vector<TBackupHistoryEntry> old = LoadHistoryFile();
    std::vector<TBackupHistoryEntry> next;
    next.reserve(KMaxHistoryEntries);
    next.push_back(std::move(entry));
    // The new entry was put in first, so the list runs from newest to oldest, and those beyond
    // KMaxHistoryEntries fall off the old end.
    for (std::size_t i = 0; i < old.size() && next.size() < std::size_t(KMaxHistoryEntries); ++i)
        next.push_back(std::move(old[i]));
    SaveHistoryFile(next);
}

std::vector<TBackupHistoryEntry> TBackupRestoreService::GetHistory()
{
    std::lock_guard g(FLock);
    return LoadHistoryFile();
}

void TBackupRestoreService::ClearHistory()
{
    std::lock_guard g(FLock);
    // Removing the file is enough, as LoadHistoryFile reads a missing one as empty.
    QFile::remove(App::Paths::GetBackupHistoryPath());
}

// ---- making archives

bool TBackupRestoreService::CreateManagedBackup(bool AIncludeAudio, const QString& ALabelNote,
                                                TBackupArchiveInfo& ACreatedInfo, QString& AErrorMsg,
                                                bool AIsAutoSafety)
{
    ACreatedInfo = {};
    AErrorMsg.clear();
    const QDateTime now = NowUtc();
    const TBackupOperationKind kind = AIsAutoSafety ? TBackupOperationKind::bokSafetyBackup : TBackupOperationKind::bokBackup;
    const QString base = ManagedArchiveBaseName(now, ALabelNote, AIsAutoSafety);
    const QString dir = EnsurePrivateBackupsDir();
    QString path = dir + QLatin1Char('/') + base + QStringLiteral(".zip");
    // Two backups may get the same base name. The second becomes base_1.zip, the third base_2.zip,
    // so the rename at the end of the export does not replace an earlier one.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".zip");
    // The export does the rest, including the history entry, so nothing is logged here.
    return ExportBackupToFile(path, AIncludeAudio, ALabelNote, ACreatedInfo, AErrorMsg, kind, AIsAutoSafety);
}

bool TBackupRestoreService::ExportBackupToFile(const QString& ADestZipPath, bool AIncludeAudio,
                                               const QString& ALabelNote, TBackupArchiveInfo& ACreatedInfo,
                                               QString& AErrorMsg, TBackupOperationKind AOperationKind,
                                               bool AIsAutoSafety)
{
    ACreatedInfo = {};
    AErrorMsg.clear();
    const QString dest = ADestZipPath.trimmed();
    if (dest.isEmpty()) {
        AErrorMsg = QStringLiteral("Destination .zip path cannot be empty.");
        return false;
    }
    const QString destName = QFileInfo(dest).fileName();
    // Lies beside the destination so that the final rename stays within one file system and a
    // half-written archive does not bear the final name.
    const QString tmpArchive = dest + QStringLiteral(".tmp");
    try {
        const QDateTime created = NowUtc();
        // QTemporaryDir deletes its folder when it goes out of scope, on early returns and
        // exceptions as well, and the snapshot with it.
        QTemporaryDir stage(QDir::tempPath() + QStringLiteral("/quillhaven_bkp_stage_XXXXXX"));
        if (!stage.isValid())
            throw std::runtime_error(("unable to create a staging folder: " + stage.errorString()).toStdString());
        QDir().mkpath(QFileInfo(dest).absolutePath());
        const QString snapshot = stage.path() + QStringLiteral("/quillhaven.db");
        TBackupCounts counts;
        QString callsign;
        QString error;
        if (!SnapshotDatabase(App::Paths::GetDatabasePath(), snapshot, counts, callsign, error)) {
            AErrorMsg = error;
            AppendHistory(AOperationKind, false, destName, 0, AErrorMsg);
            return false;
        }
        // ListFiles does not enter subfolders, so the rigs and their backups are listed separately
        // and no file appears in both.
        const QStringList rigs = ListFiles(App::Paths::GetRigsDir(), ".ini");
        const QStringList rigBackups = ListFiles(App::Paths::GetRigBackupsDir(), ".ini");
        counts.RigIniFiles = int(rigs.size());
        counts.RigBackupFiles = int(rigBackups.size());
        std::vector<std::pair<QString, QString>> wavs;
        const QString recordings = App::Paths::GetRecordingsDir();
        if (AIncludeAudio)
            CollectFilesRecursive(recordings, recordings, ".wav", wavs);
        counts.AudioWavFiles = int(wavs.size());
        // Built after the listing because it carries the counts. They come from the same lists
        // that are added below and from the snapshot, which is what lets CheckManifestCounts
        // accept the archive later.
        const QByteArray manifest = BuildManifestJson(created, AIncludeAudio, AIsAutoSafety, ALabelNote, callsign, counts);

        // A run that was cut off may have left this file.
        QFile::remove(tmpArchive);
        {
            // The writer lives in its own block so that it is gone before the file gets its mode
            // and its final name.
            TZipWriter zip;
            const QString engineIni = App::Paths::GetDataDir() + QStringLiteral("/OmniRig.ini");
            // A failing step ends the chain, and the later steps are skipped through ok, so error
            // still holds the first reason.
            bool ok = zip.Create(tmpArchive, error) && zip.AddBytes(QStringLiteral("manifest.json"), manifest, error) &&
                      zip.AddFile(QStringLiteral("db/quillhaven.db"), snapshot, error);
            // This file is optional, while the manifest and the database are not.
            if (ok && QFileInfo(engineIni).isFile())
                ok = zip.AddFile(QStringLiteral("config/OmniRig.ini"), engineIni, error);
            for (const QString& f : rigs)
                ok = ok && zip.AddFile(QStringLiteral("rigs/") + QFileInfo(f).fileName(), f, error);
            for (const QString& f : rigBackups)
                ok = ok && zip.AddFile(QStringLiteral("rigs/Backups/") + QFileInfo(f).fileName(), f, error);
            for (const auto& [full, rel] : wavs)
                ok = ok && zip.AddFile(QStringLiteral("recordings/") + rel, full, error);
            // The close writes the archive's directory, without which a reader cannot open it, so
            // its result counts as much as that of any entry.
            ok = ok && zip.Close(error);
            if (!ok)
                throw std::runtime_error(error.toStdString());
        }
        // The mode is narrowed under the temporary name, so the archive does not appear under its
        // final name with wider rights.
        if (::chmod(QFile::encodeName(tmpArchive).constData(), 0600) != 0 ||
            ::rename(QFile::encodeName(tmpArchive).constData(), QFile::encodeName(dest).constData()) != 0)
            throw std::runtime_error(QStringLiteral("%1: %2").arg(dest, ErrnoText()).toStdString());
        SyncFolder(QFileInfo(dest).absolutePath());

        // Reads the finished file back from disk with the same inspection a restore begins with,
        // so success is reported for an archive that opens.
        ACreatedInfo = InspectArchive(dest);
        if (!ACreatedInfo.IsValid) {
            AErrorMsg = ACreatedInfo.ErrorMessage.isEmpty() ? QStringLiteral("Backup verification failed.")
                                                            : ACreatedInfo.ErrorMessage;
            AppendHistory(AOperationKind, false, destName, ACreatedInfo.FileSizeBytes, AErrorMsg);
            return false;
        }
        AppendHistory(AOperationKind, true, ACreatedInfo.FileName, ACreatedInfo.FileSizeBytes,
                      QStringLiteral("%1 (%2)").arg(ACreatedInfo.GetSummaryText(), ACreatedInfo.GetSizeText()));
        return true;
    } catch (const std::exception& e) {
        AErrorMsg = QStringLiteral("Backup failed: ") + QString::fromUtf8(e.what());
        QFile::remove(tmpArchive);
        // The history may itself be what failed, for instance on a full disk. A second exception
        // must not replace the reason already in AErrorMsg.
        try {
            AppendHistory(AOperationKind, false, destName, 0, AErrorMsg);
        } catch (const std::exception&) {
        }
        return false;
    }
}

bool TBackupRestoreService::ImportExternalBackup(const QString& ASourceZipPath, TBackupArchiveInfo& AImportedInfo,
                                                 QString& AErrorMsg)
{
    AImportedInfo = {};
    AErrorMsg.clear();
    // The source is inspected where it lies, so an invalid file is refused before anything is
    // copied.
    const TBackupArchiveInfo source = InspectArchive(ASourceZipPath);
    if (!source.IsValid) {
        AErrorMsg = QStringLiteral("Selected file is not a valid Quillhaven backup: ") + source.ErrorMessage;
        AppendHistory(TBackupOperationKind::bokImport, false, source.FileName, source.FileSizeBytes, AErrorMsg);
        return false;
    }
    const QString dir = EnsurePrivateBackupsDir();
    QString target = dir + QLatin1Char('/') + source.FileName;
    const QString sourceFull = QFileInfo(ASourceZipPath).absoluteFilePath();
    // A file that is already in the backups folder is not copied onto itself; it is inspected
    // again and logged.
    if (sourceFull.compare(QFileInfo(target).absoluteFilePath(), Qt::CaseInsensitive) != 0) {
        const QString stem = QFileInfo(source.FileName).completeBaseName();
        // A taken name gets a number: "field.zip" becomes "field_imported_1.zip". completeBaseName
        // cuts at the last dot, so "log.v2.zip" keeps "log.v2".
        for (int n = 1; QFileInfo::exists(target); ++n)
            target = dir + QLatin1Char('/') + stem + QStringLiteral("_imported_") + QString::number(n) + QStringLiteral(".zip");
        QFile in(ASourceZipPath);
        if (!in.copy(target)) {
            AErrorMsg = QStringLiteral("Failed to copy archive into Backups folder: ") + in.errorString();
            AppendHistory(TBackupOperationKind::bokImport, false, source.FileName, source.FileSizeBytes, AErrorMsg);
            return false;
        }
        ::chmod(QFile::encodeName(target).constData(), 0600);
    }
    // The copy is what later restores will use, so the result describes it and not the source; a
    // copy that came out damaged makes the import fail.
    AImportedInfo = InspectArchive(target);
    AppendHistory(TBackupOperationKind::bokImport, AImportedInfo.IsValid, AImportedInfo.FileName,
                  AImportedInfo.FileSizeBytes,
                  QStringLiteral("Imported verified %1 archive (%2)").arg(AImportedInfo.SourcePlatform, AImportedInfo.GetSummaryText()));
    if (!AImportedInfo.IsValid)
        AErrorMsg = AImportedInfo.ErrorMessage;
    return AImportedInfo.IsValid;
}

std::vector<TBackupArchiveInfo> TBackupRestoreService::VerifyAndListBackups(int& AValidCount, int& ACorruptCount,
                                                                            bool ALogVerifyOperation)
{
    AValidCount = 0;
    ACorruptCount = 0;
    std::vector<TBackupArchiveInfo> out;
    const QString dir = App::Paths::GetBackupsDir();
    // Without a folder both counts stay 0 and no history entry is made, even if one was asked for.
    if (!QDir(dir).exists())
        return out;
    for (const QString& f : ListFiles(dir, ".zip")) {
        out.push_back(InspectArchive(f));
        // The condition picks the counter itself, so an archive adds to exactly one of the two and
        // their sum is the number of archives listed.
        ++(out.back().IsValid ? AValidCount : ACorruptCount);
    }
    std::stable_sort(out.begin(), out.end(), [](const TBackupArchiveInfo& A, const TBackupArchiveInfo& B) {
        const qint64 diff = B.CreatedUtc.msecsTo(A.CreatedUtc);
        if (diff > 100)
            return true;
        if (diff < -100)
            return false;
        return A.FileName.compare(B.FileName, Qt::CaseInsensitive) > 0;
    });
    // One corrupt archive is enough for the entry to be marked as failed; the text gives the
    // numbers.
    if (ALogVerifyOperation)
        AppendHistory(TBackupOperationKind::bokVerify, ACorruptCount == 0, QStringLiteral("Backups Folder"), 0,
                      QStringLiteral("Verified %1 archive(s): %2 valid, %3 corrupt")
                          .arg(AValidCount + ACorruptCount)
                          .arg(AValidCount)
                          .arg(ACorruptCount));
    return out;
}

// ---- restore

bool TBackupRestoreService::ExtractArchiveSafely(const QString& AZipPath, const QString& ADest, QString& AError) const
{
    const QString failed = QStringLiteral("Failed to extract archive: ");
    QDir().mkpath(ADest);
    // The clean absolute form is what the prefix test below compares with; a "." or a double slash
    // in it would make good targets fail.
    const QString dest = QDir::cleanPath(QFileInfo(ADest).absoluteFilePath());
    TZipReader zip;
    QString error;
    if (!zip.Open(AZipPath, error)) {
        AError = failed + error;
        return false;
    }
    const std::vector<TZipEntry>& entries = zip.Entries();
    // The number of entries is limited before the loop, which keeps the plan and the set of names
    // small.
    if (int(entries.size()) > FLimits.MaxEntries) {
        AError = failed + QStringLiteral("the archive holds %1 entries, more than %2").arg(entries.size()).arg(FLimits.MaxEntries);
        return false;
    }
    // Every entry is judged before the first byte is written.
    std::vector<std::pair<const TZipEntry*, QString>> plan;
    std::int64_t total = 0;
    // Two entries for one file: which of them is installed would depend on the
    // reader, and the inspection may have judged the other.
    QSet<QString> staged;
    QString database;
    for (const TZipEntry& e : entries) {
        bool unsafe = false;
        const QString name = StagedName(e.Name, unsafe);
        // One such name refuses the whole archive instead of leaving the entry out, since the rest
        // would come from the same source.
        if (unsafe || e.HasControlBytes) {
            AError = QStringLiteral("Unsafe relative path inside archive: ") + e.Name.trimmed();
            return false;
        }
        // Folders need no entry of their own; they are created below when a file goes into them.
        if (name.isEmpty() || e.IsDirectory)
            continue;
        // The names compared are the staged ones, so "Recordings/a.wav" and "recordings/a.wav"
        // count as two entries for one file.
        if (staged.contains(name)) {
            AError = failed + QStringLiteral("the archive holds two entries named %1").arg(name);
            return false;
        }
        staged.insert(name);
        // "quillhaven.db" and "db/quillhaven.db" are different names and pass the test above, yet
        // a restore would use just one of them.
        if (ClassifyEntryName(name) == TEntryKind::Database) {
            if (!database.isEmpty()) {
                AError = failed + QStringLiteral("the archive holds two databases, %1 and %2").arg(database, name);
                return false;
            }
            database = name;
        }
        // Only entries that would be written get this far, so the mark on a folder entry does not
        // matter.
        if (e.IsSpecial) {
            AError = failed + QStringLiteral("entry %1 is not a regular file").arg(e.Name.trimmed());
            return false;
        }
        // The declared size is judged here, before anything is unpacked; a negative one would also
        // spoil the total.
        if (e.Size < 0 || e.Size > FLimits.MaxEntryBytes) {
            AError = failed + QStringLiteral("entry %1 declares %2 bytes, more than %3")
                                  .arg(e.Name.trimmed()).arg(e.Size).arg(FLimits.MaxEntryBytes);
            return false;
        }
        // The 64 bytes leave room for tiny entries, and the 1 stands in for a compressed size of
        // 0. If MaxRatio were 100, an entry of 10 compressed bytes could declare up to 1064.
        if (double(e.Size) > FLimits.MaxRatio * double(std::max<std::int64_t>(e.CompressedSize, 1)) + 64.0) {
            AError = failed + QStringLiteral("entry %1 declares a compression ratio no real archive has").arg(e.Name.trimmed());
            return false;
        }
        const QString target = QDir::cleanPath(dest + QLatin1Char('/') + name);
        // The slash belongs to the prefix: without it, "/tmp/stage2/x" would pass as lying in
        // "/tmp/stage".
        if (!target.startsWith(dest + QLatin1Char('/'))) {
            AError = QStringLiteral("Unsafe relative path inside archive: ") + e.Name.trimmed();
            return false;
        }
        total += e.Size;
        plan.emplace_back(&e, target);
    }
    struct statvfs vfs;
    // f_bavail counts the blocks an ordinary user may still take, in units of f_frsize. -1 means
    // that the space is unknown, and the fixed limit alone applies then.
    const std::int64_t free =
        ::statvfs(QFile::encodeName(dest).constData(), &vfs) == 0 ? std::int64_t(vfs.f_bavail) * std::int64_t(vfs.f_frsize) : -1;
    if (total > FLimits.MaxTotalBytes || (free >= 0 && total > free)) {
        AError = failed + QStringLiteral("the archive unpacks to %1 bytes, more than the %2 bytes allowed or free")
                              .arg(total).arg(free >= 0 ? std::min(free, FLimits.MaxTotalBytes) : FLimits.MaxTotalBytes);
        return false;
    }
    for (const auto& [entry, target] : plan) {
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            AError = failed + QStringLiteral("unable to create the folder of %1").arg(target);
            return false;
        }
        // The earlier test compares text alone. The canonical paths have links resolved, so a
        // folder that leads out of the destination through a link is found here, before the entry
        // is written.
        const QString canonicalFolder = QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath();
        const QString canonicalDest = QFileInfo(dest).canonicalFilePath();
        if (canonicalFolder != canonicalDest && !canonicalFolder.startsWith(canonicalDest + QLatin1Char('/'))) {
            AError = QStringLiteral("Unsafe relative path inside archive: ") + entry->Name.trimmed();
            return false;
        }
        // A failure here leaves the files unpacked so far; the caller's staging folder is deleted
        // with them.
        if (!zip.ExtractTo(*entry, target, error)) {
            AError = failed + error;
            return false;
        }
    }
    return true;
}

bool TBackupRestoreService::ReplaceLiveFiles(const QString& AStage, QString& AError)
{
    // The database: out of WAL first (SQLite allows that only when no other
    // connection has the file open), then the staged file renamed over it.
    // The staged files are moved out of the staging folder, which is deleted after.
    const QString live = App::Paths::GetDatabasePath();
    // The same two places, in the same order, as in RestoreFromArchive, so the database that was
    // checked is the one installed.
    QString staged = AStage + QStringLiteral("/db/quillhaven.db");
    if (!QFileInfo::exists(staged))
        staged = AStage + QStringLiteral("/quillhaven.db");
    if (QFileInfo::exists(live)) {
        QString mode;
        try {
            Storage::TConnectionSettings settings;
            settings.JournalMode.clear();
            settings.BusyTimeoutMs = 2000;
            Storage::TDatabase db;
            db.Open(live, settings);
            // SQLite answers with the mode now in force, so a change that was refused shows as
            // "wal" or as an exception, whose text then stands in for the mode.
            Storage::TStatement st(db, "PRAGMA journal_mode=DELETE;");
            if (st.Step())
                mode = st.Text(0);
        } catch (const std::exception& e) {
            mode = QString::fromUtf8(e.what());
        }
        // The second test is for a WAL file that is still there: it belongs to the old database
        // and must not be found beside the new one.
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0 ||
            QFileInfo::exists(live + QStringLiteral("-wal"))) {
            AError = QStringLiteral("the live database is still open elsewhere (%1)").arg(mode);
            return false;
        }
    }
    Step("journal-off");
    // The shared-memory file goes with the old database's WAL and has no meaning for the file that
    // replaces it.
    QFile::remove(live + QStringLiteral("-shm"));
    if (!MoveFileWhole(staged, live, AError, [this] { Step("database-copied"); }))
        return false;
    Step("database-replaced");

    const QString engineIni = AStage + QStringLiteral("/config/OmniRig.ini");
    // The engine file is optional in an archive; without it the live one stays.
    if (QFileInfo(engineIni).isFile() && !MoveFileWhole(engineIni, App::Paths::GetDataDir() + QStringLiteral("/OmniRig.ini"), AError, {}))
        return false;
    const QString rigs = App::Paths::GetRigsDir();
    // Files are replaced one at a time by name. Live rig files that the archive does not hold stay
    // as they are, and the same goes for the rig backups and recordings below.
    for (const QString& f : ListFiles(AStage + QStringLiteral("/rigs"), ".ini"))
        if (!MoveFileWhole(f, rigs + QLatin1Char('/') + QFileInfo(f).fileName(), AError, {}))
            return false;
    const QString rigBackups = App::Paths::GetRigBackupsDir();
    for (const QString& f : ListFiles(AStage + QStringLiteral("/rigs/Backups"), ".ini"))
        if (!MoveFileWhole(f, rigBackups + QLatin1Char('/') + QFileInfo(f).fileName(), AError, {}))
            return false;
    const QString stagedRecordings = AStage + QStringLiteral("/recordings");
    if (QDir(stagedRecordings).exists()) {
        // Cleaned like the target below, so that the two can be compared by prefix. Subfolders of
        // the recordings are kept through the relative path.
        const QString recordings = QDir::cleanPath(App::Paths::GetRecordingsDir());
        std::vector<std::pair<QString, QString>> wavs;
        CollectFilesRecursive(stagedRecordings, stagedRecordings, ".wav", wavs);
        for (const auto& [full, rel] : wavs) {
            const QString target = QDir::cleanPath(recordings + QLatin1Char('/') + rel);
            if (!target.startsWith(recordings + QLatin1Char('/')))
                continue;
            // Missing subfolders are created by MoveFileWhole, so nothing has to be prepared here.
            if (!MoveFileWhole(full, target, AError, {}))
                return false;
        }
    }
    Step("files-replaced");
    return true;
}

bool TBackupRestoreService::RestoreFromArchive(const QString& AZipPath, bool ACreateSafetyBackupFirst,
                                               QString& ASafetyBackupPath, QString& AErrorMsg)
{
    ASafetyBackupPath.clear();
    AErrorMsg.clear();
    // A quick refusal before any staging; the extraction and the database checks come later and
    // are stricter.
    const TBackupArchiveInfo info = InspectArchive(AZipPath);
    if (!info.IsValid) {
        AErrorMsg = QStringLiteral("Cannot restore invalid archive: ") + info.ErrorMessage;
        AppendHistory(TBackupOperationKind::bokRestore, false, info.FileName, info.FileSizeBytes, AErrorMsg);
        return false;
    }
    // Records the reason and returns false, so a caller can return its result directly. A history
    // that cannot be written is passed over, because the reason in AErrorMsg matters more.
    const auto fail = [&](const QString& AError) {
        AErrorMsg = AError;
        try {
            AppendHistory(TBackupOperationKind::bokRestore, false, info.FileName, info.FileSizeBytes, AErrorMsg);
        } catch (const std::exception&) {
        }
        return false;
    };
    try {
        QTemporaryDir stage(QDir::tempPath() + QStringLiteral("/quillhaven_restore_stage_XXXXXX"));
        if (!stage.isValid())
            return fail(QStringLiteral("Restore failed: unable to create a staging folder: ") + stage.errorString());
        QString error;
        if (!ExtractArchiveSafely(AZipPath, stage.path(), error))
            return fail(error);
        // Checked in this order because a staged archive may have its database at either place;
        // ExtractArchiveSafely has refused one that holds both.
        QString staged = stage.path() + QStringLiteral("/db/quillhaven.db");
        if (!QFileInfo::exists(staged))
            staged = stage.path() + QStringLiteral("/quillhaven.db");
        // Companion files from the archive are never read with the staged database.
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            QFile::remove(staged + QLatin1String(suffix));
        // The file must be readable as a database before its schema and counts can be judged.
        if (!CheckDatabaseIntegrity(staged, error))
            return fail(error);
        QStringList changes;
        // The tally comes from the archive itself and not from info, whose file counts may be the
        // manifest's own claims.
        if (!VetStagedDatabase(staged, info, TallyEntries(AZipPath), error, changes))
            return fail(error);
        // Done on the staged copy, after the checks, so the live name receives a database that
        // needs no further change.
        RemapRecordingPaths(staged, App::Paths::GetRecordingsDir());

        const QString live = App::Paths::GetDatabasePath();
        // Made while the live storage is still running and before any live file changes; if it
        // fails, the restore ends here. With a missing or empty live database there is nothing to
        // keep, and ASafetyBackupPath stays empty.
        if (ACreateSafetyBackupFirst && ReadFileSizeOrZero(live) > 0) {
            TBackupArchiveInfo safety;
            if (!CreateManagedBackup(true, QStringLiteral("Auto safety snapshot before restoring ") + info.FileName, safety,
                                     error, true))
                return fail(QStringLiteral("Aborted restore because automatic pre-restore safety backup failed: ") + error);
            ASafetyBackupPath = safety.FilePath;
        }

        // The owner of the live connections has to close them here, as ReplaceLiveFiles refuses to
        // go on while the database is open elsewhere.
        if (OnSuspendLiveStorage)
            OnSuspendLiveStorage();
        Step("suspended");
        bool replaced = false;
        // Caught here and not by the outer handler, so that the resume callback below also runs
        // after an exception.
        try {
            replaced = ReplaceLiveFiles(stage.path(), error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        if (OnResumeLiveStorage)
            OnResumeLiveStorage();
        // Looked at after the resume, so the program has its storage back whether or not the files
        // were replaced.
        if (!replaced)
            return fail(QStringLiteral("Restore failed: ") + error);
        const QString safetyNote = ASafetyBackupPath.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" [Safety backup: ") + QFileInfo(ASafetyBackupPath).fileName() + QLatin1Char(']');
        // Tells the operator which server settings in the restored database differ from those in
        // the archive.
        const QString changeNote =
            changes.isEmpty() ? QString() : QStringLiteral(" [For safety: ") + changes.join(QStringLiteral("; ")) + QLatin1Char(']');
        AppendHistory(TBackupOperationKind::bokRestore, true, info.FileName, info.FileSizeBytes,
                      QStringLiteral("Restored %1 (%2)%3%4").arg(info.GetSummaryText(), info.SourcePlatform, safetyNote, changeNote));
        return true;
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Restore failed: ") + QString::fromUtf8(e.what()));
    }
}

// ---- delete and purge

bool TBackupRestoreService::DeleteBackupArchive(const QString& AZipPath, QString& AErrorMsg)
{
    AErrorMsg.clear();
    const QString name = QFileInfo(AZipPath).fileName();
    // Read before the deletion, since the history entry needs the size afterwards.
    const std::int64_t size = ReadFileSizeOrZero(AZipPath);
    // A file that is already gone is reported to the caller but not logged, as nothing was tried.
    if (!QFileInfo::exists(AZipPath)) {
        AErrorMsg = QStringLiteral("Backup file no longer exists on disk.");
        return false;
    }
    QString error;
    if (!RemoveFile(AZipPath, error)) {
        AErrorMsg = QStringLiteral("Unable to delete backup archive: ") + error;
        AppendHistory(TBackupOperationKind::bokDelete, false, name, size, AErrorMsg);
        return false;
    }
    AppendHistory(TBackupOperationKind::bokDelete, true, name, size, QStringLiteral("Deleted backup archive from disk"));
    return true;
}

namespace {

int ClampDays(int ADays)
{
    // Zero and negative values become 1, so a purge cannot reach archives less than a day old. The
    // upper end is 36500.
    return ADays < 1 ? 1 : ADays > 36500 ? 36500 : ADays;
}

} // namespace

int TBackupRestoreService::CountBackupsOlderThanDays(int ADays, std::int64_t& ATotalBytes)
{
    ATotalBytes = 0;
    // The clamp, the listing and the age test are those of PurgeBackupsOlderThanDays; they have to
    // stay alike, or this count would announce something other than what the purge removes.
    const int days = ClampDays(ADays);
    const QString dir = App::Paths::GetBackupsDir();
    if (!QDir(dir).exists())
        return 0;
    const QDateTime now = NowUtc();
    int count = 0;
    for (const QString& f : ListFiles(dir, ".zip")) {
        const TBackupArchiveInfo info = InspectArchive(f);
        QDateTime created = info.CreatedUtc;
        if (!created.isValid())
            created = QFileInfo(f).lastModified().toUTC();
        // The age is a fraction of days and the bound itself does not count: with 30 days, an
        // archive of exactly 30.0 stays and one of 30.1 is counted. A creation time in the future
        // gives a negative age and stays too.
        if (double(created.msecsTo(now)) / 86400000.0 > double(days)) {
            ++count;
            ATotalBytes += std::max<std::int64_t>(info.FileSizeBytes, 0);
        }
    }
    return count;
}

bool TBackupRestoreService::PurgeBackupsOlderThanDays(int ADays, int& ADeletedCount, std::int64_t& AReclaimedBytes,
                                                      QString& AErrorMsg, bool ALogEvenIfZero)
{
    ADeletedCount = 0;
    AReclaimedBytes = 0;
    AErrorMsg.clear();
    const int days = ClampDays(ADays);
    const QString plural = days == 1 ? QString() : QStringLiteral("s");
    const QString folder = QStringLiteral("Backups Folder");
    const QString emptyText = QStringLiteral("Purge check (> %1 day%2): 0 expired archives found").arg(days).arg(plural);
    const QString dir = App::Paths::GetBackupsDir();
    // No folder means nothing to purge, which is a success.
    if (!QDir(dir).exists()) {
        if (ALogEvenIfZero)
            AppendHistory(TBackupOperationKind::bokPurge, true, folder, 0, emptyText);
        return true;
    }
    // Taken once, so a long purge measures the archives against the same moment.
    const QDateTime now = NowUtc();
    int failures = 0;
    QString firstFailure;
    for (const QString& f : ListFiles(dir, ".zip")) {
        // Invalid archives are not passed over: they have their file's time as creation time and
        // expire like the others.
        const TBackupArchiveInfo info = InspectArchive(f);
        QDateTime created = info.CreatedUtc;
        if (!created.isValid())
            created = QFileInfo(f).lastModified().toUTC();
        if (!(double(created.msecsTo(now)) / 86400000.0 > double(days)))
            continue;
        QString error;
        // A file that cannot be deleted does not stop the loop. The counts cover what was really
        // removed, and the first reason is kept for the message.
        if (RemoveFile(f, error)) {
            ++ADeletedCount;
            AReclaimedBytes += std::max<std::int64_t>(info.FileSizeBytes, 0);
        } else {
            if (failures++ == 0)
                firstFailure = error;
        }
    }
    if (failures > 0)
        AErrorMsg = QStringLiteral("Failed to delete %1 expired archive(s): %2").arg(failures).arg(firstFailure);
    // A purge that found nothing leaves no entry unless the caller wants one, so frequent checks
    // do not push other entries out of the limited history.
    if (ADeletedCount > 0 || failures > 0 || ALogEvenIfZero) {
        // Failures come first: an entry with one is marked failed even if other archives were
        // deleted, and its text gives both numbers.
        if (failures > 0)
            AppendHistory(TBackupOperationKind::bokPurge, false, folder, AReclaimedBytes,
                          QStringLiteral("Purged %1 archive(s) > %2 day(s); %3").arg(ADeletedCount).arg(days).arg(AErrorMsg));
        else if (ADeletedCount == 0)
            AppendHistory(TBackupOperationKind::bokPurge, true, folder, 0, emptyText);
        else
            AppendHistory(TBackupOperationKind::bokPurge, true, folder, AReclaimedBytes,
                          QStringLiteral("Purged %1 backup archive(s) older than %2 day%3 (reclaimed %4)")
                              .arg(ADeletedCount).arg(days).arg(plural, FormatByteSize(AReclaimedBytes)));
    }
    // False means that at least one expired archive is still there; ADeletedCount and
    // AReclaimedBytes hold what was achieved all the same.
    return failures == 0;
}

} // namespace Service::Backup
