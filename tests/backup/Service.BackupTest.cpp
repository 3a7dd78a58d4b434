/*
 * Runs the backup service on a small station in a temporary data folder and checks its archives
 * with outside tools such as zipinfo, unzip, jq and Python. The fixture builds the database, rig
 * files and recordings before each test and counts calls to the suspend and resume hooks. A
 * typical test makes an archive, changes the live data, restores, and compares LiveHash digests:
 * equality means that the archive came back or that a refusal changed nothing. Outcomes are also
 * read from the error text and from the history, whose newest entry comes first.
 */
#include "Support.Python.h"
#include "Support.TestValues.h"
#include "Service.Backup.h"

#include "App.Paths.h"
#include "Model.Config.h"
#include "Service.BackupSchema.h"
#include "Storage.Database.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Support.TempFolder.h"
#include "Support.ZipBuilder.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace Service::Backup;
using namespace Model::Backup;

namespace {

// Out holds standard output followed by standard error, so a test comparing it exactly also fails
// when the tool prints a warning.
struct TRun
{
    int Code = -1;
    QString Out;
};

TRun RunTool(const QString& AProgram, const QStringList& AArgs, const QString& AFolder = QString())
{
    QProcess p;
    // With no folder given the tool runs in the directory of the test process itself.
    if (!AFolder.isEmpty())
        p.setWorkingDirectory(AFolder);
    p.start(AProgram, AArgs);
    p.waitForFinished(60000);
    // A crashed tool has no meaningful exit code; -1 cannot be mistaken for the 0 that the tests
    // look for.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// Missing parent folders are created first. A failed assertion leaves only this helper, not the
// calling test, which then goes on without the file.
void WriteFile(const QString& APath, const QByteArray& AData)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << APath.toStdString();
    f.write(AData);
}

// A missing file and an empty one both give an empty array, so only a comparison with non-empty
// content shows that a file is there.
QByteArray ReadFile(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A missing path
// gives -1, which equals no mode a test expects.
int Mode(const QString& APath)
{
    struct stat st;
    return ::stat(QFile::encodeName(APath).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

using Support::Utc;

// The text and the epoch name the same instant, noon UTC on that day. The callsign is pasted into
// the statement as it is, so it must not contain a quote.
QString AddContactSql(const QString& ACallsign)
{
    return QStringLiteral("INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch) "
                          "VALUES ('%1', '2024-05-01T12:00:00Z', 1714564800);").arg(ACallsign);
}

// GoogleTest builds a new object for each test, so each starts with its own data folder, an empty
// history and hook counters at zero.
class BackupService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The three contacts made here are the 3 that later counts and row sums expect.
        MakeStation(3);
        // The hooks only count. A restore that reaches the live files calls each once, and one
        // refused earlier calls neither, which is how tests tell the two apart.
        FService.OnSuspendLiveStorage = [this] { ++FSuspends; };
        FService.OnResumeLiveStorage = [this] { ++FResumes; };
    }

    QString Data() const { return FData.DataDir(); }
    QString Db() const { return App::Paths::GetDatabasePath(); }

    // The connection lives only for this call. One left open would make a following restore
    // refuse, since it insists on being alone with the database.
    void Exec(const QString& ASql)
    {
        Storage::TDatabase db;
        db.Open(Db());
        db.Exec(ASql);
    }

    void MakeStation(int AContacts)
    {
        // The tables must exist before the inserts below can run.
        Service::BackupSchema::CreateStationDatabase(Db());
        Storage::TDatabase db;
        db.Open(Db());
        // The active callsign comes second and carries blanks: the manifest must pick it by
        // IsActive and trim it to K1ABC. W1OLD would appear if the first row were taken.
        db.Exec("INSERT INTO StationCallsigns (Callsign, IsActive) VALUES ('W1OLD', 0), (' K1ABC ', 1);"
                "INSERT INTO RigMemoryPresets (Name) VALUES ('a'), ('b');");
        for (int i = 0; i < AContacts; ++i)
            db.Exec(AddContactSql(QStringLiteral("DL%1XYZ").arg(i)));
        // The row has a Windows path although the file lies in this data folder, so a restore has
        // to rewrite it. There is one row for two WAV files, which keeps the count of recording
        // rows (1) apart from the count of files (2).
        Storage::TStatement st(db, "INSERT INTO AudioRecordings (FilePath) VALUES (:P);");
        st.Bind(":P", QStringLiteral("D:\\Radio\\Recordings\\2024-05\\a.wav")).Exec();
        WriteFile(Data() + QStringLiteral("/OmniRig.ini"), "[RIG1]\nRigType=IC-7300\n");
        // The upper-case extension shows that rig files are found in any case.
        for (const char* n : {"IC-7300.ini", "FT-991.INI", "TS-590.ini"})
            WriteFile(Data() + QStringLiteral("/Rigs/") + QLatin1String(n), QByteArray("[INIT]\n; ") + n);
        // It lies among the rig files but is none, so it must appear neither in the archive nor in
        // the rig count.
        WriteFile(Data() + QStringLiteral("/Rigs/notes.txt"), "not a rig");
        WriteFile(Data() + QStringLiteral("/Rigs/Backups/IC-7300_v001.ini"), "[INIT]\n; v1");
        WriteFile(Data() + QStringLiteral("/Recordings/2024-05/a.wav"), QByteArray(4000, 'a'));
        // The accented letter forces a UTF-8 entry name, which the archive test looks for by its
        // flag.
        WriteFile(Data() + QStringLiteral("/Recordings/2024-05/K1ABC_caf\u00e9.wav"), QByteArray(2000, 'b'));
    }

    // Everything a restore may change, as one digest: the database's content and
    // every live file below the data folder except the backups and the history.
    QByteArray LiveHash()
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        // Rows are hashed instead of the file's bytes, because the same contacts can sit in a
        // differently laid out file. Only Id and Callsign of the contacts enter the digest; a test
        // that changes another table has to query it separately.
        const QStringList rows = Support::Sqlite3Lines(Db(), QStringLiteral("SELECT Id, Callsign FROM ContactLog ORDER BY Id;"));
        h.addData(rows.join(QLatin1Char('\n')).toUtf8());
        QStringList files;
        // Hidden files count too, so a dot file left behind by a restore would change the digest.
        QDirIterator it(Data(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString rel = QDir(Data()).relativeFilePath(f);
            // The prefix also leaves out the -wal and -shm files beside the database, which come
            // and go with connections.
            if (!rel.startsWith(QLatin1String("Backups/")) && !rel.startsWith(QLatin1String("quillhaven.db")) &&
                rel != QLatin1String("backup_history.json"))
                files << rel;
        }
        // The iterator promises no order, and the digest depends on the order in which data is
        // added.
        files.sort();
        for (const QString& f : files) {
            // The name goes in along with the content, so a renamed, added or removed file shows
            // even when its content is empty.
            h.addData(f.toUtf8());
            h.addData(ReadFile(Data() + QLatin1Char('/') + f));
        }
        return h.result().toHex();
    }

    // A failure is recorded but does not stop the caller, which still gets the info object; tests
    // that build on it check IsValid. The final false asks for an ordinary archive, not a safety
    // one.
    TBackupArchiveInfo Backup(bool AAudio = true, const QString& ALabel = QString())
    {
        TBackupArchiveInfo info;
        QString error;
        EXPECT_TRUE(FService.CreateManagedBackup(AAudio, ALabel, info, error, false)) << error.toStdString();
        return info;
    }

    // The returned text is the result: empty means that the restore succeeded. By default no
    // safety backup is made, which keeps the history and the backups folder free of extra entries.
    QString Restore(const QString& AZip, bool ASafety = false)
    {
        QString safety, error;
        FService.RestoreFromArchive(AZip, ASafety, safety, error);
        return error;
    }

    // Declared before the service so that the temporary data folder exists when the service is
    // built and is still there when it is destroyed.
    Support::TTempDataDir FData;
    TBackupRestoreService FService;
    int FSuspends = 0;
    int FResumes = 0;
};

} // namespace

TEST_F(BackupService, ArchiveIsReadByEveryPeerAsWritten)
{
    const TBackupArchiveInfo info = Backup(true, QStringLiteral("Pre Field-Day #2"));
    ASSERT_TRUE(info.IsValid) << info.ErrorMessage.toStdString();
    // The real clock is in use here, so only the parts before and after the timestamp can be
    // compared.
    EXPECT_TRUE(info.FileName.startsWith(QLatin1String("Quillhaven_Backup_")));
    EXPECT_TRUE(info.FileName.endsWith(QLatin1String("_Pre_Field-Day_2.zip")));
    EXPECT_EQ(info.Status, TBackupArchiveStatus::basValid);
    EXPECT_EQ(info.SourcePlatform, QStringLiteral("Linux x64"));
    EXPECT_EQ(info.ActiveCallsign, QStringLiteral("K1ABC"));
    EXPECT_EQ(info.LabelNote, QStringLiteral("Pre Field-Day #2"));
    // The number of service rows follows the program's catalogue, so it is asked for instead of
    // being written down.
    const int services = int(Model::Config::GetServiceCatalog().size());
    // In order: contacts, memories, callsigns, locations, services, rig files, rig backups,
    // recording rows, WAV files.
    const TBackupCounts expected{3, 2, 2, 0, services, 3, 1, 1, 2};
    EXPECT_EQ(info.Counts, expected);
    // Archives hold the whole station database, so only the owner may read them or enter their
    // folder.
    EXPECT_EQ(Mode(info.FilePath), 0600);
    EXPECT_EQ(Mode(App::Paths::GetBackupsDir()), 0700);

    const TRun names = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), info.FilePath});
    // The order is fixed: manifest first, then database, configuration, rigs, rig backups and
    // recordings. Within a folder names sort by character code, which puts "K1ABC" before "a.wav".
    // The text file from the Rigs folder is absent.
    EXPECT_EQ(names.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              QStringList({"manifest.json", "db/quillhaven.db", "config/OmniRig.ini", "rigs/FT-991.INI", "rigs/IC-7300.ini",
                           "rigs/TS-590.ini", "rigs/Backups/IC-7300_v001.ini", "recordings/2024-05/K1ABC_caf\u00e9.wav",
                           "recordings/2024-05/a.wav"}));
    // The -t switch unpacks every entry in memory and compares its checksum, so exit code 0
    // vouches for the data and not just the directory.
    EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), info.FilePath}).Code, 0);

    // Deflate everywhere; the UTF-8 flag exactly on the non-ASCII name (libzip leaves
    // it off where the name reads the same either way).
    QTemporaryDir out;
    const TRun py = RunTool(Support::Python3(),
                        {QStringLiteral("-c"),
                         QStringLiteral("import sys, zipfile\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                        "for i in z.infolist(): print(i.filename, i.compress_type, bool(i.flag_bits & 0x800))\n"
                                        "z.extract('db/quillhaven.db', sys.argv[2])\n"
                                        "z.extract('manifest.json', sys.argv[2])\n"),
                         info.FilePath, out.path()});
    ASSERT_EQ(py.Code, 0) << py.Out.toStdString();
    for (const QString& line : py.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Method 8 is deflate. The blanks around it keep an 8 inside a file name from matching.
        EXPECT_TRUE(line.contains(QLatin1String(" 8 "))) << line.toStdString();
        // The character 0xE9 is the accented letter of the one recording, so the flag must be set
        // on that line and clear on all others.
        EXPECT_EQ(line.endsWith(QLatin1String("True")), line.contains(QChar(0xE9))) << line.toStdString();
    }
    const QString snapshot = out.filePath(QStringLiteral("db/quillhaven.db"));
    EXPECT_EQ(Support::Sqlite3Lines(snapshot, QStringLiteral("PRAGMA quick_check;")), QStringList{"ok"});
    EXPECT_EQ(Support::Sqlite3Lines(snapshot, QStringLiteral("PRAGMA integrity_check;")), QStringList{"ok"});
    // The snapshot holds what the manifest counted.
    EXPECT_EQ(Support::Sqlite3Lines(snapshot, QStringLiteral("SELECT (SELECT COUNT(*) FROM ContactLog) || ' ' || "
                                                             "(SELECT COUNT(*) FROM RigMemoryPresets) || ' ' || "
                                                             "(SELECT COUNT(*) FROM StationCallsigns) || ' ' || "
                                                             "(SELECT COUNT(*) FROM AudioRecordings);")),
              QStringList{QStringLiteral("%1 %2 %3 %4")
                              .arg(info.Counts.Contacts)
                              .arg(info.Counts.Memories)
                              .arg(info.Counts.Callsigns)
                              .arg(info.Counts.AudioRecordings)});

    // jq sees the keys in the written order; zipinfo calls every entry deflated.
    const QString manifest = out.filePath(QStringLiteral("manifest.json"));
    EXPECT_EQ(RunTool(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("keys_unsorted"), manifest}).Out.trimmed(),
              QStringLiteral(R"(["schemaVersion","appName","appVersion","createdUtc","sourcePlatform","activeCallsign",)"
                             R"("includesAudio","isAutoSafety","labelNote","counts"])"));
    EXPECT_EQ(RunTool(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral(".counts | keys_unsorted"), manifest})
                  .Out.trimmed(),
              QStringLiteral(R"(["contacts","memories","callsigns","locations","services","rigIniFiles",)"
                             R"("rigBackupFiles","audioRecordings","audioWavFiles"])"));
    const QString verbose = RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-v"), info.FilePath}).Out;
    // One match for each of the nine entries listed above, the manifest included.
    EXPECT_EQ(verbose.count(QRegularExpression(QStringLiteral("compression method:\\s+deflated"))), 9) << verbose.toStdString();

    const auto history = FService.GetHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].Operation, TBackupOperationKind::bokBackup);
    EXPECT_TRUE(history[0].Success);
    // The history repeats the summary and size of the finished archive, so both must describe the
    // file as written.
    EXPECT_EQ(history[0].Details, info.GetSummaryText() + QStringLiteral(" (") + info.GetSizeText() + QLatin1Char(')'));
    EXPECT_EQ(Mode(App::Paths::GetBackupHistoryPath()), 0600);
}

TEST_F(BackupService, NamesInOneSecondSafetyNamesAndArchivesWithoutAudio)
{
    // A clock that stands still gives every archive the same timestamp and so forces the name
    // collision.
    FService.SetClock([] { return Utc(2024, 3, 5, 14, 7, 9); });
    const TBackupArchiveInfo a = Backup(false);
    const TBackupArchiveInfo b = Backup(false);
    EXPECT_EQ(a.FileName, QStringLiteral("Quillhaven_Backup_20240305_140709.zip"));
    // The second archive gets a counter and leaves the first one in place.
    EXPECT_EQ(b.FileName, QStringLiteral("Quillhaven_Backup_20240305_140709_1.zip"));
    EXPECT_EQ(a.Status, TBackupArchiveStatus::basValidNoAudio);
    EXPECT_FALSE(a.IncludesAudio);
    // Without audio no WAV file is packed, but the database inside still holds the recording row,
    // so that count stays 1.
    EXPECT_EQ(a.Counts.AudioWavFiles, 0);
    EXPECT_EQ(a.Counts.AudioRecordings, 1);
    EXPECT_FALSE(RunTool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), a.FilePath}).Out.contains(QLatin1String("recordings/")));

    TBackupArchiveInfo s;
    QString error;
    ASSERT_TRUE(FService.CreateManagedBackup(true, QStringLiteral("note"), s, error, true));
    // The label is kept out of a safety name but still reaches the manifest, as the note below
    // shows.
    EXPECT_EQ(s.FileName, QStringLiteral("Quillhaven_PreRestore_Safety_20240305_140709.zip"));
    EXPECT_EQ(s.Status, TBackupArchiveStatus::basAutoSafety);
    EXPECT_EQ(s.LabelNote, QStringLiteral("note"));
    EXPECT_EQ(FService.GetHistory().front().Operation, TBackupOperationKind::bokSafetyBackup);

    // Listing: newest first, equal times by name descending.
    int valid = 0, corrupt = 0;
    const auto list = FService.VerifyAndListBackups(valid, corrupt, true);
    // All three times are equal, so names decide, in descending order: "PreRestore" comes before
    // "Backup", and "_1.zip" before ".zip" because the underscore has the higher character code.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].FileName, s.FileName);
    EXPECT_EQ(list[1].FileName, b.FileName);
    EXPECT_EQ(FService.GetHistory().front().Details, QStringLiteral("Verified 3 archive(s): 3 valid, 0 corrupt"));
}

TEST_F(BackupService, SnapshotIsConsistentWhileAWriterKeepsInserting)
{
    // Both variables are shared by the two threads and have to be atomic; a plain flag might never
    // be seen to change by the writer.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        Storage::TDatabase db;
        db.Open(Db());
        while (!stop) {
            // Each transaction adds two rows, so a snapshot that cut one in half would show an odd
            // number of new rows.
            db.Exec(QStringLiteral("BEGIN; ") + AddContactSql(QStringLiteral("A")) + AddContactSql(QStringLiteral("B")) +
                    QStringLiteral(" COMMIT;"));
            ++written;
        }
    });
    // Waiting for fifty commits makes sure that the writer is busy when the backup begins, and
    // gives the row count a lower bound.
    while (written < 50)
        std::this_thread::yield();
    const TBackupArchiveInfo info = Backup(false);
    // The flag must be set before the join, or the writer never ends. The join comes before the
    // first fatal assertion because leaving the test with a running thread would terminate the
    // process; it also closes the writer's connection, which the restore below could not tolerate.
    stop = true;
    writer.join();
    ASSERT_TRUE(info.IsValid);
    QTemporaryDir out;
    ASSERT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), info.FilePath, QStringLiteral("db/quillhaven.db"),
                                            QStringLiteral("-d"), out.path()}).Code, 0);
    const QString snapshot = out.filePath(QStringLiteral("db/quillhaven.db"));
    EXPECT_EQ(Support::Sqlite3Lines(snapshot, QStringLiteral("PRAGMA integrity_check;")), QStringList{"ok"});
    // Whole transactions only, and the manifest counted the snapshot's own rows, so
    // a restore takes the archive.
    const int rows = Support::Sqlite3Lines(snapshot, QStringLiteral("SELECT COUNT(*) FROM ContactLog;")).value(0).toInt();
    // The 3 are the contacts from the fixture. The fifty commits seen before the backup add at
    // least 100, so there must be 103 or more.
    EXPECT_EQ((rows - 3) % 2, 0);
    EXPECT_GE(rows, 3 + 2 * 50);
    EXPECT_EQ(info.Counts.Contacts, rows);
    EXPECT_EQ(Restore(info.FilePath), QString());
}

TEST_F(BackupService, InspectionOfArchivesFromOtherWriters)
{
    QTemporaryDir src;
    const QString root = src.path();
    // Only the database is real. Inspection goes by entry names and sizes, so one byte is enough
    // for every other file.
    WriteFile(root + QStringLiteral("/db/quillhaven.db"), ReadFile(Db()));
    for (const char* n : {"rigs/a.ini", "rigs/b.ini", "rigs/c.ini", "rigs/Backups/a_v001.ini", "recordings/x.wav",
                          "recordings/2024/y.wav", "ROOT/QUILLHAVEN.DB"})
        WriteFile(root + QLatin1Char('/') + QLatin1String(n), "x");
    // Running zip inside the root makes the entry names relative. With -r it also stores entries
    // for the folders themselves, and those must not be counted as files.
    const auto zip = [&](const QString& AName, const QStringList& AArgs) {
        const QString path = src.filePath(AName);
        EXPECT_EQ(RunTool(QStringLiteral("zip"), QStringList{QStringLiteral("-qr"), path} + AArgs, root).Code, 0);
        return FService.InspectArchive(path);
    };
    // Without a manifest the platform stays unknown and the time is the file's own. Rig and WAV
    // counts come from the entries, while the database counts stay 0 because inspection does not
    // query the database.
    TBackupArchiveInfo i = zip(QStringLiteral("plain.zip"), {"db", "rigs", "recordings"});
    EXPECT_TRUE(i.IsValid);
    EXPECT_EQ(i.Status, TBackupArchiveStatus::basValid);
    EXPECT_EQ(i.SourcePlatform, QStringLiteral("Unknown"));
    EXPECT_EQ(i.Counts, (TBackupCounts{0, 0, 0, 0, 0, 3, 1, 0, 2}));
    EXPECT_EQ(i.CreatedUtc, QFileInfo(i.FilePath).lastModified().toUTC());
    // With no manifest to say so, the absence of WAV entries decides that audio was left out.
    i = zip(QStringLiteral("noaudio.zip"), {"db", "rigs"});
    EXPECT_EQ(i.Status, TBackupArchiveStatus::basValidNoAudio);
    // This archive has no audio either, so the safety prefix in its name takes precedence over the
    // audio status.
    i = zip(QStringLiteral("quillhaven_prerestore_safety_x.zip"), {"db"});
    EXPECT_EQ(i.Status, TBackupArchiveStatus::basAutoSafety);

    const QByteArray db = ReadFile(Db());
    // The two size cases sit on either side of the smallest possible ZIP file, the 22-byte end
    // record: 21 bytes fail on length alone, while 22 zero bytes pass that check and then fail for
    // want of a signature.
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        const char* Error; // empty: valid
    } cases[] = {
        {"root.zip", Support::BuildZip({{"quillhaven.db", db}}), ""},
        {"upper.zip", Support::BuildZip({{"DB/QUILLHAVEN.DB", db}}), ""},
        {"backslash.zip", Support::BuildZip({{"\\db\\quillhaven.db", db}, {"rigs\\a.ini", "x"}}), ""},
        {"nomanifestaudio.zip", Support::BuildZip({{"manifest.json", R"({"sourcePlatform":"Windows x64"})"}, {"db/quillhaven.db", db}}), ""},
        {"t21.zip", QByteArray(21, 'P'), "Truncated or empty file"},
        {"z22.zip", QByteArray(22, '\0'), "Invalid ZIP header or central directory"},
        {"empty.zip", Support::BuildZip({{"db/quillhaven.db", QByteArray()}}), "db/quillhaven.db entry is 0 bytes"},
        {"nodb.zip", Support::BuildZip({{"rigs/a.ini", "x"}}), "Missing db/quillhaven.db inside archive"},
    };
    for (const TCase& c : cases) {
        const QString path = src.filePath(QLatin1String(c.Name));
        WriteFile(path, c.Bytes);
        const TBackupArchiveInfo info = FService.InspectArchive(path);
        // A leading zero byte means that the expected text is empty, which marks the case as
        // valid.
        EXPECT_EQ(info.IsValid, *c.Error == 0) << c.Name;
        EXPECT_EQ(info.ErrorMessage, QString::fromLatin1(c.Error)) << c.Name;
    }
    // A manifest without "includesAudio" keeps the default, whatever the entries.
    EXPECT_EQ(FService.InspectArchive(src.filePath(QStringLiteral("nomanifestaudio.zip"))).Status, TBackupArchiveStatus::basValid);
    EXPECT_EQ(FService.InspectArchive(src.filePath(QStringLiteral("missing.zip"))).ErrorMessage, QStringLiteral("File does not exist"));
}

TEST_F(BackupService, RestoreBringsBackTheArchiveAfterASafetyBackup)
{
    const TBackupArchiveInfo info = Backup(true);
    const QByteArray before = LiveHash();

    // The live station now differs by an added and a removed contact, an edited rig file, a
    // deleted recording and a new rig file, so one restore has to undo each kind of change.
    Exec(AddContactSql(QStringLiteral("NEW1")) + QStringLiteral(" DELETE FROM ContactLog WHERE Id = 1;"));
    WriteFile(Data() + QStringLiteral("/Rigs/IC-7300.ini"), "edited");
    QFile::remove(Data() + QStringLiteral("/Recordings/2024-05/a.wav"));
    WriteFile(Data() + QStringLiteral("/Rigs/Added.ini"), "kept");
    // Guards the test itself: if the edits left the digest alone, the later equality would prove
    // nothing.
    ASSERT_NE(LiveHash(), before);

    QString safety, error;
    ASSERT_TRUE(FService.RestoreFromArchive(info.FilePath, true, safety, error)) << error.toStdString();
    // The stores are closed once and reopened once, with no second round for the safety backup.
    EXPECT_EQ(FSuspends, 1);
    EXPECT_EQ(FResumes, 1);
    // Files the archive does not hold stay; everything it holds is back.
    QFile::remove(Data() + QStringLiteral("/Rigs/Added.ini"));
    EXPECT_EQ(LiveHash(), before);
    // A write-ahead log left over from the replaced database must not lie beside the new one,
    // where SQLite would look for it.
    EXPECT_FALSE(QFileInfo::exists(Db() + QStringLiteral("-wal")));
    // The restored recording row points into this machine's recordings folder.
    EXPECT_EQ(Support::Sqlite3Lines(Db(), QStringLiteral("SELECT FilePath FROM AudioRecordings;")),
              QStringList{App::Paths::GetRecordingsDir() + QStringLiteral("/2024-05/a.wav")});

    // The path comes back through the third argument, and the file must be a complete archive that
    // could itself be restored.
    const TBackupArchiveInfo s = FService.InspectArchive(safety);
    EXPECT_EQ(s.Status, TBackupArchiveStatus::basAutoSafety);
    EXPECT_EQ(s.LabelNote, QStringLiteral("Auto safety snapshot before restoring ") + info.FileName);
    const auto h = FService.GetHistory();
    // At least the first backup, the safety backup and the restore, newest first. The safety entry
    // comes directly before the restore because it is made as part of it.
    ASSERT_GE(h.size(), 3u);
    EXPECT_EQ(h[0].Operation, TBackupOperationKind::bokRestore);
    EXPECT_TRUE(h[0].Success);
    EXPECT_EQ(h[0].Details, QStringLiteral("Restored %1 (Linux x64) [Safety backup: %2]").arg(info.GetSummaryText(), s.FileName));
    EXPECT_EQ(h[1].Operation, TBackupOperationKind::bokSafetyBackup);
}

// The staged files are renamed into place when the staging folder shares the data
// folder's file system, and copied whole when it does not (a tmpfs temporary folder).
TEST_F(BackupService, RestoreStagedOnTheSameOrAnotherFileSystemReplacesEveryFile)
{
    const TBackupArchiveInfo info = Backup(true);
    const QByteArray before = LiveHash();
    // The shared memory folder is normally a tmpfs on Linux and so a different file system from
    // the data folder. Where it does not exist that pass is skipped.
    for (const QString& parent : {QDir::tempPath(), QStringLiteral("/dev/shm")}) {
        SCOPED_TRACE(parent.toStdString());
        if (!QFileInfo(parent).isDir())
            continue;
        QString stage;
        {
            const Support::TTempFolder tmp(parent);
            ASSERT_TRUE(tmp.IsValid());
            // The previous pass repaired the station, so each one has to damage it again.
            Exec("DELETE FROM ContactLog;");
            WriteFile(Data() + QStringLiteral("/Rigs/IC-7300.ini"), "edited");
            WriteFile(Data() + QStringLiteral("/Recordings/2024-05/a.wav"), "edited");
            ASSERT_NE(LiveHash(), before);
            EXPECT_EQ(Restore(info.FilePath), QString());
            // Read while tmp still exists, since the folder being listed goes away at the end of
            // this scope.
            EXPECT_EQ(tmp.Entries(), QStringList()) << "the staging folder is removed";
        }
        EXPECT_EQ(LiveHash(), before);
        // A rename keeps the mode of the staged file, while a copy writes a file of its own; both
        // ways must end with access for the owner only.
        EXPECT_EQ(Mode(Db()), 0600);
    }
}

TEST_F(BackupService, RestoreRefusesWhileAConnectionStaysOpen)
{
    const TBackupArchiveInfo info = Backup(false);
    // This contact is not in the archive. The digest taken below includes it, so an unchanged
    // digest also proves that the archive's rows were not installed.
    Exec(AddContactSql(QStringLiteral("LATE")));
    Storage::TDatabase holder; // a store that did not let go
    holder.Open(Db());
    // SQLite may put off touching the file until the first statement, so the query makes sure that
    // the connection really uses the database.
    holder.Exec("SELECT COUNT(*) FROM ContactLog;");
    const QByteArray before = LiveHash();
    const QString error = Restore(info.FilePath);
    EXPECT_TRUE(error.startsWith(QLatin1String("Restore failed: the live database is still open elsewhere"))) << error.toStdString();
    // The refusal comes after the stores were closed, so they have to be reopened on this failure
    // path as well; otherwise the program would go on without its storage.
    EXPECT_EQ(FSuspends, 1);
    EXPECT_EQ(FResumes, 1);
    holder.Close();
    EXPECT_EQ(LiveHash(), before);
    EXPECT_FALSE(FService.GetHistory().front().Success);
}

TEST_F(BackupService, HostileArchivesChangeNothingLive)
{
    const QByteArray db = ReadFile(Db());
    QTemporaryDir src;
    // A byte flipped inside the database entry's deflate stream of a real archive.
    const TBackupArchiveInfo good = Backup(false);
    const QString flipped = src.filePath(QStringLiteral("flipped.zip"));
    // A local header has 30 fixed bytes, with the lengths of name and extra field at offsets 26
    // and 28. The data starts after both, and the byte in the middle of it is changed. The lengths
    // are read from the local header because its extra field may differ from the one in the
    // central directory, which stays intact.
    const TRun py = RunTool(Support::Python3(),
                        {QStringLiteral("-c"),
                         QStringLiteral("import sys, zipfile, struct\n"
                                        "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                                        "i = zipfile.ZipFile(sys.argv[1]).getinfo('db/quillhaven.db')\n"
                                        "n, e = struct.unpack('<HH', d[i.header_offset + 26:i.header_offset + 30])\n"
                                        "d[i.header_offset + 30 + n + e + i.compress_size // 2] ^= 0x55\n"
                                        "open(sys.argv[2], 'wb').write(d)\n"),
                         good.FilePath, flipped});
    ASSERT_EQ(py.Code, 0) << py.Out.toStdString();
    // A second reader has to reject the file too, which confirms that the flip hit the compressed
    // data.
    EXPECT_NE(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), flipped}).Code, 0);

    std::vector<Support::TRawZipEntry> many;
    // The database goes in first so that inspection finds one and the restore gets as far as
    // counting. With it the archive holds 100001 entries.
    many.push_back({"db/quillhaven.db", db});
    for (int i = 0; i < 100000; ++i)
        many.push_back({QByteArray("rigs/r") + QByteArray::number(i) + ".ini", "x"});
    Support::TRawZipEntry bomb{"recordings/big.wav", QByteArray(16, 'z')};
    // Sixteen real bytes claim to be 10 GiB, 10737418240 bytes. The cast is needed because the
    // shift would overflow a 32-bit int.
    bomb.DeclaredSize = std::int64_t(10) << 30;
    Support::TRawZipEntry link{"rigs/evil.ini", "/etc/passwd"};
    // The octal type bits 0120000 mark a symbolic link on Unix, and the entry's content is the
    // path it points to.
    link.UnixMode = 0120777;
    // Ten thousand zeros packed honestly, declared as fifty megabytes.
    const QByteArray zeros(10000, '\0');
    QByteArray packed(int(compressBound(uLong(zeros.size()))), '\0');
    // Zero initialisation leaves the allocator fields null, which tells zlib to use its own.
    z_stream zs{};
    // The window size of -15 asks for a raw deflate stream without the zlib header and trailer,
    // which is the form a ZIP entry holds.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    zs.avail_in = uInt(zeros.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = uInt(packed.size());
    // Ten thousand equal bytes shrink to far less than the buffer, so a single call with Z_FINISH
    // completes the stream.
    deflate(&zs, Z_FINISH);
    // Cut to the bytes actually produced; the unused rest would otherwise count as packed data and
    // lower the ratio.
    packed.resize(int(zs.total_out));
    deflateEnd(&zs);
    Support::TRawZipEntry ratio{"recordings/r.wav", packed};
    // Real deflate data with a false size: the entry unpacks to 10000 bytes but declares five
    // thousand times as many, so the declared size alone has to trigger the refusal.
    ratio.DeclaredSize = 50000000;
    ratio.Method = 8;
    ratio.Plain = zeros;

    // The start of each message shows which stage refused. "Cannot restore invalid archive" is
    // inspection, "Unsafe relative path" the name check, "Failed to extract archive" the entry
    // checks and unpacking, and "Invalid SQLite database file" the look at the unpacked database.
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        const char* Error; // the start of the message
    } cases[] = {
        {"dotdot.zip", Support::BuildZip({{"db/quillhaven.db", db}, {"../evil.ini", "x"}}), "Unsafe relative path inside archive: ../evil.ini"},
        {"nested.zip", Support::BuildZip({{"db/quillhaven.db", db}, {"a/../../b.wav", "x"}}), "Unsafe relative path inside archive: a/../../b.wav"},
        {"drive.zip", Support::BuildZip({{"db/quillhaven.db", db}, {"C:/x.ini", "x"}}), "Unsafe relative path inside archive: C:/x.ini"},
        {"absolute.zip", Support::BuildZip({{"db/quillhaven.db", db}, {"/etc/x.ini", "x"}}), "Unsafe relative path inside archive: /etc/x.ini"},
        {"control.zip", Support::BuildZip({{"db/quillhaven.db", db}, {"rigs/a\x01.ini", "x"}}), "Unsafe relative path inside archive: "},
        {"symlink.zip", Support::BuildZip({{"db/quillhaven.db", db}, link}), "Failed to extract archive: entry rigs/evil.ini is not a regular file"},
        {"declared10g.zip", Support::BuildZip({{"db/quillhaven.db", db}, bomb}), "Failed to extract archive: entry recordings/big.wav declares"},
        {"ratio.zip", Support::BuildZip({{"db/quillhaven.db", db}, ratio}), "Failed to extract archive: entry recordings/r.wav declares a compression ratio"},
        {"many.zip", Support::BuildZip(many), "Failed to extract archive: the archive holds 100001 entries"},
        {"emptydb.zip", Support::BuildZip({{"db/quillhaven.db", QByteArray()}}), "Cannot restore invalid archive: db/quillhaven.db entry is 0 bytes"},
        {"t21.zip", QByteArray(21, 'P'), "Cannot restore invalid archive: Truncated or empty file"},
        {"z22.zip", QByteArray(22, '\0'), "Cannot restore invalid archive: Invalid ZIP header or central directory"},
        {"notadb.zip", Support::BuildZip({{"db/quillhaven.db", QByteArray(4096, 'q')}}), "Invalid SQLite database file: "},
        {"flipped.zip", QByteArray(), "Failed to extract archive: "},
    };
    const QByteArray before = LiveHash();
    const Support::TTempFolder tmp;
    ASSERT_TRUE(tmp.IsValid());
    for (const TCase& c : cases) {
        const QString path = src.filePath(QLatin1String(c.Name));
        // The flipped archive is already on disk under its name, so its empty Bytes must not
        // overwrite it.
        if (!c.Bytes.isEmpty())
            WriteFile(path, c.Bytes);
        // A safety backup is asked for, yet each of these archives has to be refused before the
        // live data is touched.
        const QString error = Restore(path, true);
        EXPECT_TRUE(error.startsWith(QLatin1String(c.Error))) << c.Name << ": " << error.toStdString();
        EXPECT_EQ(LiveHash(), before) << c.Name;
        // This is where "../evil.ini" would land if it were unpacked from a folder directly below
        // /tmp.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.ini")));
        EXPECT_FALSE(FService.GetHistory().front().Success) << c.Name;
    }
    // Every case was refused before the stores were asked to close.
    EXPECT_EQ(FSuspends, 0);
    EXPECT_EQ(tmp.Entries(), QStringList()) << "every staging folder is removed";
}

TEST_F(BackupService, ArchivesFromZipAndTheWindowsProgramRestore)
{
    QTemporaryDir src;
    // A plain copy of the database file is complete only while no connection is open, because
    // SQLite then has moved the write-ahead log into the main file. The upper-case name at the
    // root must still be recognised as the database.
    QFile::copy(Db(), src.filePath(QStringLiteral("QUILLHAVEN.DB")));
    WriteFile(src.filePath(QStringLiteral("RIGS/NEW-RIG.INI")), "[INIT]\nnew");
    // The 0 in the switches stores the entries uncompressed, so a restore has to read that method
    // as well as deflate.
    ASSERT_EQ(RunTool(QStringLiteral("zip"), {QStringLiteral("-q0r"), QStringLiteral("a.zip"), QStringLiteral("QUILLHAVEN.DB"),
                                          QStringLiteral("RIGS")}, src.path()).Code, 0);
    Exec("DELETE FROM ContactLog;");
    ASSERT_EQ(Restore(src.filePath(QStringLiteral("a.zip"))), QString());
    EXPECT_EQ(Support::Sqlite3Lines(Db(), QStringLiteral("SELECT COUNT(*) FROM ContactLog;")), QStringList{"3"});
    // The folder is mapped to the station's own spelling, while the file keeps the name it had in
    // the archive.
    EXPECT_EQ(ReadFile(Data() + QStringLiteral("/Rigs/NEW-RIG.INI")), QByteArray("[INIT]\nnew"));

    const QString win = src.filePath(QStringLiteral("win.zip"));
    // These counts have to match what the archive holds, or the restore would refuse it: one rig
    // backup, one WAV file and the fixture's rows. Rig files and locations are left out and count
    // as 0, which is also what is there.
    const QByteArray manifest = QStringLiteral(R"({"sourcePlatform":"Windows x64","includesAudio":true,"counts":)"
                                               R"({"contacts":3,"memories":2,"callsigns":2,"services":%1,)"
                                               R"("rigBackupFiles":1,"audioRecordings":1,"audioWavFiles":1}})")
                                    .arg(Model::Config::GetServiceCatalog().size())
                                    .toUtf8();
    WriteFile(win, Support::BuildZip({{"manifest.json", manifest},
                                      {"db\\quillhaven.db", ReadFile(Db())},
                                      {"config\\OmniRig.ini", "[RIG1]\nwin"},
                                      {"rigs\\Backups\\W_v002.ini", "w2"},
                                      {"recordings\\2023-01\\w.wav", "RIFF"}}));
    ASSERT_EQ(Restore(win), QString());
    EXPECT_EQ(ReadFile(Data() + QStringLiteral("/OmniRig.ini")), QByteArray("[RIG1]\nwin"));
    EXPECT_EQ(ReadFile(Data() + QStringLiteral("/Rigs/Backups/W_v002.ini")), QByteArray("w2"));
    EXPECT_EQ(ReadFile(Data() + QStringLiteral("/Recordings/2023-01/w.wav")), QByteArray("RIFF"));
    // The platform is taken from the manifest. It ends the text here because no safety backup was
    // made and no server setting had to be changed.
    EXPECT_TRUE(FService.GetHistory().front().Details.endsWith(QLatin1String("(Windows x64)")));
}

TEST_F(BackupService, ImportPicksAFreeNameAndLogsInPlaceImports)
{
    QTemporaryDir src;
    const TBackupArchiveInfo made = Backup(false);
    const QString x = src.filePath(QStringLiteral("x.zip"));
    QFile::copy(made.FilePath, x);
    const QString backups = App::Paths::GetBackupsDir();
    // Both the plain name and the first numbered one are taken, so the import has to go on to
    // _imported_2.
    QFile::copy(made.FilePath, backups + QStringLiteral("/x.zip"));
    QFile::copy(made.FilePath, backups + QStringLiteral("/x_imported_1.zip"));
    TBackupArchiveInfo info;
    QString error;
    ASSERT_TRUE(FService.ImportExternalBackup(x, info, error)) << error.toStdString();
    EXPECT_EQ(info.FileName, QStringLiteral("x_imported_2.zip"));
    EXPECT_EQ(Mode(info.FilePath), 0600);
    EXPECT_EQ(FService.GetHistory().front().Details,
              QStringLiteral("Imported verified Linux x64 archive (") + info.GetSummaryText() + QLatin1Char(')'));

    const int files = int(QDir(backups).entryList(QDir::Files).size());
    // This file already lies in the backups folder, so it is accepted where it is: the number of
    // files stays the same, but the import is still logged.
    ASSERT_TRUE(FService.ImportExternalBackup(backups + QStringLiteral("/X.zip").toLower(), info, error));
    EXPECT_EQ(QDir(backups).entryList(QDir::Files).size(), files);
    EXPECT_EQ(FService.GetHistory().front().Operation, TBackupOperationKind::bokImport);

    // Too short to be a ZIP file, so the reason found by inspection is carried into the import's
    // own message.
    WriteFile(src.filePath(QStringLiteral("bad.zip")), QByteArray(21, 'x'));
    EXPECT_FALSE(FService.ImportExternalBackup(src.filePath(QStringLiteral("bad.zip")), info, error));
    EXPECT_EQ(error, QStringLiteral("Selected file is not a valid Quillhaven backup: Truncated or empty file"));
}

TEST_F(BackupService, PurgeKeepsArchivesOfExactlyTheAgeAndReportsAFailedDeletion)
{
    const QDateTime now = Utc(2024, 6, 1, 12, 0, 0);
    QDateTime clock;
    // The clock is captured by reference, so assigning to the variable moves the service's time:
    // first back to date each archive, then to the present.
    FService.SetClock([&] { return clock; });
    for (int age : {10, 9, 8, 7, 2}) {
        clock = now.addDays(-age);
        Backup(false, QStringLiteral("age %1").arg(age));
    }
    clock = now;
    std::int64_t bytes = 0;
    // The limit is strict. Of the ages 10, 9, 8, 7 and 2 only the first three are older than 7
    // days.
    EXPECT_EQ(FService.CountBackupsOlderThanDays(7, bytes), 3);
    EXPECT_GT(bytes, 0);
    // The day limit is forced into 1 to 36500. Zero therefore acts as 1 and matches all five
    // archives.
    EXPECT_EQ(FService.CountBackupsOlderThanDays(0, bytes), 5);     // 1 day
    EXPECT_EQ(FService.CountBackupsOlderThanDays(50000, bytes), 0); // 36500 days

    // One of three deletions fails.
    FService.SetFileRemover([](const QString& APath, QString& AError) {
        // The label "age 9" was sanitised on its way into the file name, hence the underscore.
        if (APath.contains(QLatin1String("age_9"))) {
            AError = QStringLiteral("Permission denied");
            return false;
        }
        return QFile::remove(APath);
    });
    int deleted = 0;
    std::int64_t reclaimed = 0;
    QString error;
    // A failed deletion does not stop the purge: the archives of 10 and 8 days go, the one of 9
    // stays, and the call as a whole reports failure.
    EXPECT_FALSE(FService.PurgeBackupsOlderThanDays(7, deleted, reclaimed, error, false));
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(error, QStringLiteral("Failed to delete 1 expired archive(s): Permission denied"));
    auto h = FService.GetHistory().front();
    EXPECT_EQ(h.Operation, TBackupOperationKind::bokPurge);
    EXPECT_FALSE(h.Success);
    // The purge entry uses the size field for the space that was freed.
    EXPECT_EQ(h.ArchiveSizeBytes, reclaimed);
    EXPECT_EQ(h.Details, QStringLiteral("Purged 2 archive(s) > 7 day(s); ") + error);
    // Five archives less the two deleted: those of 9, 7 and 2 days.
    EXPECT_EQ(QDir(App::Paths::GetBackupsDir()).entryList(QDir::Files).size(), 3);

    // An empty function brings back the built-in deletion, as the next purge shows by really
    // removing a file.
    FService.SetFileRemover({});
    const std::size_t entries = FService.GetHistory().size();
    // Only the archive of 9 days is older than 8; the others left are 7 and 2 days old.
    EXPECT_TRUE(FService.PurgeBackupsOlderThanDays(8, deleted, reclaimed, error, false));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(FService.GetHistory().front().Details,
              QStringLiteral("Purged 1 backup archive(s) older than 8 days (reclaimed %1)").arg(FormatByteSize(reclaimed)));
    // Nothing is that old, which counts as success. The last argument is false, so the only new
    // entry is the one from the purge before.
    EXPECT_TRUE(FService.PurgeBackupsOlderThanDays(1000, deleted, reclaimed, error, false));
    EXPECT_EQ(FService.GetHistory().size(), entries + 1); // an empty purge unlogged
    // With true even an empty purge is logged, and the text names the limit after it was lowered
    // to 36500.
    EXPECT_TRUE(FService.PurgeBackupsOlderThanDays(99999, deleted, reclaimed, error, true));
    EXPECT_EQ(FService.GetHistory().front().Details, QStringLiteral("Purge check (> 36500 days): 0 expired archives found"));
    EXPECT_EQ(QDir(App::Paths::GetBackupsDir()).entryList(QDir::Files).size(), 2); // 7 days old stays
}

TEST_F(BackupService, HistoryKeepsTheNewest250AndDeleteIsLogged)
{
    // Starting at -1 shows that the call writes both counters even when there is nothing to count.
    int valid = -1, corrupt = -1;
    EXPECT_TRUE(FService.VerifyAndListBackups(valid, corrupt, true).empty());
    EXPECT_EQ(FService.GetHistory().front().Details, QStringLiteral("Verified 0 archive(s): 0 valid, 0 corrupt"));
    EXPECT_TRUE(FService.GetHistory().front().Success);
    // The verification entry and these 251 make 252. The two oldest, the verification and n0, drop
    // out, which leaves n250 down to n1. The blanks around each name are trimmed and the size of
    // -4 is stored as 0.
    for (int i = 0; i < 251; ++i)
        FService.AppendHistory(TBackupOperationKind::bokDelete, true, QStringLiteral(" n%1 ").arg(i), -4, QStringLiteral("d"));
    const auto h = FService.GetHistory();
    ASSERT_EQ(h.size(), 250u);
    EXPECT_EQ(h.front().ArchiveFileName, QStringLiteral("n250"));
    EXPECT_EQ(h.back().ArchiveFileName, QStringLiteral("n1"));
    EXPECT_EQ(h.front().ArchiveSizeBytes, 0);

    const TBackupArchiveInfo info = Backup(false);
    QString error;
    EXPECT_TRUE(FService.DeleteBackupArchive(info.FilePath, error));
    EXPECT_EQ(FService.GetHistory().front().Details, QStringLiteral("Deleted backup archive from disk"));
    // Deleting the same file twice is an error with a message of its own, not a silent success.
    EXPECT_FALSE(FService.DeleteBackupArchive(info.FilePath, error));
    EXPECT_EQ(error, QStringLiteral("Backup file no longer exists on disk."));
    FService.ClearHistory();
    EXPECT_TRUE(FService.GetHistory().empty());
}

// The archive holds the empty database the stores make, which a restore accepts.
TEST_F(BackupService, BackupWithoutALiveDatabaseHoldsTheStoresEmptyDatabase)
{
    // The fixture made this database; without it the backup has nothing live to copy.
    QFile::remove(Db());
    const TBackupArchiveInfo info = Backup(false);
    ASSERT_TRUE(info.IsValid);
    QTemporaryDir out;
    ASSERT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), info.FilePath, QStringLiteral("-d"), out.path()}).Code, 0);
    const QStringList tables = Support::Sqlite3Lines(out.filePath(QStringLiteral("db/quillhaven.db")),
                                                     QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table';"));
    for (const char* t : {"AppSettings", "ContactLog", "StationCallsigns", "RigMemoryPresets", "AudioRecordings"})
        EXPECT_TRUE(tables.contains(QLatin1String(t))) << t;
    EXPECT_EQ(Support::Sqlite3Lines(out.filePath(QStringLiteral("db/quillhaven.db")),
                                    QStringLiteral("SELECT COUNT(*) FROM ContactLog;")),
              QStringList{"0"});
    // With no live database a restore makes no safety backup.
    QString safety, error;
    // The restore has to work with no file to replace, and the safety path comes back empty to
    // show that none was made.
    ASSERT_TRUE(FService.RestoreFromArchive(info.FilePath, true, safety, error)) << error.toStdString();
    EXPECT_TRUE(safety.isEmpty());
}

namespace {

// The live database copied and changed by ASql, as an archive entry.
QByteArray ChangedDatabase(const QString& ALive, const QString& ASql)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    QFile::copy(ALive, copy);
    {
        // With a rollback journal the changes end up in the database file itself. In write-ahead
        // mode part of them could sit in a second file that ReadFile does not return.
        Storage::TConnectionSettings settings;
        settings.JournalMode = QStringLiteral("DELETE");
        Storage::TDatabase db;
        db.Open(copy, settings);
        if (!ASql.isEmpty())
            db.Exec(ASql);
    }
    // The inner scope has closed the connection by now, so the file is complete.
    return ReadFile(copy);
}

// What the manifest of a database's archive counts, as a backup of it would.
TBackupCounts CountsOf(const QByteArray& ADatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.db"));
    WriteFile(path, ADatabase);
    // A query that returns no line counts as 0.
    const auto count = [&](const char* ATable) {
        return Support::Sqlite3Lines(path, QStringLiteral("SELECT COUNT(*) FROM %1;").arg(QLatin1String(ATable))).value(0).toInt();
    };
    // Rig files, rig backups and WAV files keep their initial values here, since they are counted
    // from archive entries and not from tables.
    TBackupCounts c;
    c.Contacts = count("ContactLog");
    c.Memories = count("RigMemoryPresets");
    c.Callsigns = count("StationCallsigns");
    c.Locations = count("TransmitLocations");
    c.Services = count("ServiceConfigs");
    c.AudioRecordings = count("AudioRecordings");
    return c;
}

QByteArray Manifest(const TBackupCounts& ACounts)
{
    // Neither audio nor safety is claimed, and note and callsign are empty, so the counts are the
    // part of the manifest that matters to these tests.
    return BuildManifestJson(QDateTime::currentDateTimeUtc(), false, false, QString(), QString(), ACounts);
}

} // namespace

// A database from an archive is installed only when it is a station database of
// this program: every table the stores make, nothing they never make, and a
// manifest that counts what it holds. Anything else is refused before a safety
// backup is made or a store is closed.
TEST_F(BackupService, RestoreTakesOnlyAStationDatabaseOfThisProgram)
{
    const QString live = Db();
    const QByteArray station = ChangedDatabase(live, QString());
    const TBackupCounts counts = CountsOf(station);
    // The manifest counts the database after the change, so the count check passes and the altered
    // schema has to be what causes the refusal.
    const auto archive = [&](const QString& ASql) {
        const QByteArray db = ChangedDatabase(live, ASql);
        return Support::BuildZip({{"manifest.json", Manifest(CountsOf(db))}, {"db/quillhaven.db", db}});
    };
    // These three manifests belong to an unchanged database, so only a count is wrong: too many
    // contacts for the table, a negative rig count, and far more WAV files than the single one
    // packed.
    TBackupCounts tooMany = counts;
    tooMany.Contacts = 34889;
    TBackupCounts negative = counts;
    negative.RigIniFiles = -1;
    TBackupCounts absurdWavs = counts;
    absurdWavs.AudioWavFiles = 1000;
    const QString foreign = QStringLiteral("The archive's database is not a station database of this program: it holds "
                                           "what this program never creates (");
    // Error is the start of the message. Two entries collide not only when their names are equal
    // but also when they differ only in case, and two different names that both mean the database
    // are refused as well.
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        QString Error;
    } cases[] = {
        {"trigger.zip", archive(QStringLiteral("CREATE TRIGGER wipe AFTER INSERT ON ContactLog BEGIN DELETE FROM ContactLog; END;")),
         foreign + QStringLiteral("trigger wipe on ContactLog).")},
        {"view.zip", archive(QStringLiteral("CREATE VIEW everyone AS SELECT * FROM ContactLog;")),
         foreign + QStringLiteral("view everyone).")},
        {"table.zip", archive(QStringLiteral("CREATE TABLE Extra (x); CREATE INDEX idx_extra ON Extra(x);")),
         foreign + QStringLiteral("table Extra, index idx_extra on Extra).")},
        {"index.zip", archive(QStringLiteral("CREATE UNIQUE INDEX idx_one_per_band ON ContactLog(Band);")),
         foreign + QStringLiteral("index idx_one_per_band on ContactLog).")},
        {"dropped.zip", archive(QStringLiteral("DROP TABLE cw_conversations;")),
         QStringLiteral("The archive's database is not a station database of this program: it lacks the tables "
                        "cw_conversations.")},
        {"bare.zip", Support::BuildZip({{"db/quillhaven.db", [] {
                                             // Builds a database in place that has one of the
                                             // station's tables and none of the others; the
                                             // archive gets no manifest, so no count can be the
                                             // reason for the refusal.
                                             QTemporaryDir d;
                                             Storage::TConnectionSettings settings;
                                             settings.JournalMode = QStringLiteral("DELETE");
                                             {
                                                 Storage::TDatabase db;
                                                 db.Open(d.filePath(QStringLiteral("b.db")), settings);
                                                 db.Exec("CREATE TABLE AppSettings (SettingKey TEXT PRIMARY KEY, SettingValue TEXT);");
                                             }
                                             // The scope above closes the connection before the
                                             // bytes are read.
                                             return ReadFile(d.filePath(QStringLiteral("b.db")));
                                         }()}}),
         QStringLiteral("The archive's database is not a station database of this program: it lacks the tables ")},
        {"count.zip", Support::BuildZip({{"manifest.json", Manifest(tooMany)}, {"db/quillhaven.db", station}}),
         QStringLiteral("The archive's manifest does not describe its contents: contacts 34889 in the manifest, 3 in the "
                        "database.")},
        {"negative.zip", Support::BuildZip({{"manifest.json", Manifest(negative)}, {"db/quillhaven.db", station}}),
         QStringLiteral("The archive's manifest does not describe its contents: rig files -1 in the manifest, 0 in the "
                        "archive.")},
        {"wavs.zip", Support::BuildZip({{"manifest.json", Manifest(absurdWavs)}, {"db/quillhaven.db", station},
                                        {"recordings/a.wav", "RIFF"}}),
         QStringLiteral("The archive's manifest does not describe its contents: WAV files 1000 in the manifest, 1 in the "
                        "archive.")},
        {"twice.zip", Support::BuildZip({{"db/quillhaven.db", station}, {"db/quillhaven.db", station}}),
         QStringLiteral("Failed to extract archive: the archive holds two entries named db/quillhaven.db")},
        {"twicecase.zip", Support::BuildZip({{"db/quillhaven.db", station}, {"rigs/a.ini", "1"}, {"RIGS/a.ini", "2"}}),
         QStringLiteral("Failed to extract archive: the archive holds two entries named rigs/a.ini")},
        {"twodbs.zip", Support::BuildZip({{"db/quillhaven.db", station}, {"quillhaven.db", station}}),
         QStringLiteral("Failed to extract archive: the archive holds two databases, db/quillhaven.db and quillhaven.db")},
    };
    QTemporaryDir src;
    const QByteArray before = LiveHash();
    for (const TCase& c : cases) {
        const QString path = src.filePath(QLatin1String(c.Name));
        WriteFile(path, c.Bytes);
        // A safety backup is requested so that the empty backups folder checked below proves that
        // the refusal came first.
        const QString error = Restore(path, true);
        EXPECT_TRUE(error.startsWith(c.Error)) << c.Name << ": " << error.toStdString();
        EXPECT_EQ(LiveHash(), before) << c.Name;
        EXPECT_FALSE(FService.GetHistory().front().Success) << c.Name;
    }
    EXPECT_EQ(FSuspends, 0);
    EXPECT_TRUE(QDir(App::Paths::GetBackupsDir()).entryList(QDir::Files).isEmpty()) << "no safety backup was made";

    // The same database with no manifest, or with one that counts it, restores.
    for (const QByteArray& zip : {Support::BuildZip({{"db/quillhaven.db", station}}),
                                  Support::BuildZip({{"manifest.json", Manifest(counts)}, {"db/quillhaven.db", station}})}) {
        // Both archives use the unchanged database, so the refusals above were due to what had
        // been altered and not to the way the test packs its archives.
        WriteFile(src.filePath(QStringLiteral("good.zip")), zip);
        EXPECT_EQ(Restore(src.filePath(QStringLiteral("good.zip"))), QString());
    }
}

// A restored file never opens a server to the network or starts one by itself:
// the bind addresses go back to loopback and start at launch goes off, and the
// history says so.
TEST_F(BackupService, RestoredServersListenOnLoopbackAndWaitForTheOperator)
{
    // Each server has one setting to correct and one that is already fine: the remote log server
    // an open address, rigctld a start at launch. The history note must then name exactly these
    // two changes.
    Exec("INSERT INTO AppSettings (SettingKey, SettingValue) VALUES ('rem_log_bind', '0.0.0.0'), "
         "('rem_log_autostart', '0'), ('rigctld_bind', '127.0.0.1'), ('rigctld_autostart', '1'), ('other', 'kept');");
    const TBackupArchiveInfo info = Backup(false);
    // With the table emptied, every row found after the restore must have come from the archive.
    Exec("DELETE FROM AppSettings;");
    ASSERT_EQ(Restore(info.FilePath), QString());
    EXPECT_EQ(Support::Sqlite3Lines(Db(), QStringLiteral("SELECT SettingKey || '=' || SettingValue FROM AppSettings "
                                                          "ORDER BY SettingKey;")),
              QStringList({"other=kept", "rem_log_autostart=0", "rem_log_bind=127.0.0.1", "rigctld_autostart=0",
                           "rigctld_bind=127.0.0.1"}));
    EXPECT_TRUE(FService.GetHistory().front().Details.endsWith(
        QLatin1String(" [For safety: remote log server listens on 127.0.0.1 only; rigctld server no longer starts at launch]")))
        << FService.GetHistory().front().Details.toStdString();

    // Loopback addresses in any spelling stay as they are.
    Exec("UPDATE AppSettings SET SettingValue = 'localhost' WHERE SettingKey = 'rem_log_bind';"
         "UPDATE AppSettings SET SettingValue = '127.0.0.2' WHERE SettingKey = 'rigctld_bind';");
    // The first restore already turned both start settings off, so the addresses are the only
    // thing left that could cause a change or a note.
    const TBackupArchiveInfo loopback = Backup(false);
    ASSERT_EQ(Restore(loopback.FilePath), QString());
    EXPECT_EQ(Support::Sqlite3Lines(Db(), QStringLiteral("SELECT SettingValue FROM AppSettings WHERE SettingKey LIKE '%bind' "
                                                          "ORDER BY SettingKey;")),
              QStringList({"localhost", "127.0.0.2"}));
    EXPECT_FALSE(FService.GetHistory().front().Details.contains(QLatin1String("For safety")));
}

#ifdef QH_BACKUP_RESTORE_HELPER
// A restore killed at each step leaves the live database whole: the old one or the
// archive's, never a mix, and no stale write-ahead log.
TEST_F(BackupService, ARestoreKilledAtAnyStepLeavesOneWholeDatabase)
{
    // The killed helper cannot remove its staging folder.
    const Support::TTempFolder tmp;
    // Each name tells the helper at which point of the restore to die. They run in the order of
    // the restore, so the last two lie after the database was exchanged.
    for (const char* step : {"suspended", "journal-off", "database-copied", "database-replaced", "files-replaced"}) {
        SCOPED_TRACE(step);
        // The archive gets one contact and the live database two with other callsigns, so a mix of
        // both could not pass for either. The rows are set again in each pass because an earlier
        // one may have replaced them.
        Exec(QStringLiteral("DELETE FROM ContactLog; ") + AddContactSql(QStringLiteral("ARCHIVE")));
        const TBackupArchiveInfo info = Backup(false);
        Exec(QStringLiteral("DELETE FROM ContactLog; ") + AddContactSql(QStringLiteral("LIVE1")) +
             AddContactSql(QStringLiteral("LIVE2")));
        QProcess p;
        // The restore runs in a process of its own because it is going to be killed. The macro has
        // to expand to a quoted path.
        p.start(QStringLiteral(QH_BACKUP_RESTORE_HELPER), {info.FilePath, QString::fromLatin1(step)});
        ASSERT_TRUE(p.waitForFinished(60000));
        // A normal exit would mean that the helper was not killed at the step, and the checks
        // below would say nothing about an interrupted restore.
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardError().constData();
        // Checked before the queries below open the database, since opening it can itself create
        // or clear this file.
        EXPECT_FALSE(QFileInfo::exists(Db() + QStringLiteral("-wal")));
        EXPECT_EQ(Support::Sqlite3Lines(Db(), QStringLiteral("PRAGMA integrity_check;")), QStringList{"ok"});
        const QStringList rows = Support::Sqlite3Lines(Db(), QStringLiteral("SELECT Callsign FROM ContactLog ORDER BY Id;"));
        // The exchange of the database is the dividing line: before it the two live contacts must
        // still be there, after it only the archive's one.
        const bool replaced = QByteArray(step) == "database-replaced" || QByteArray(step) == "files-replaced";
        EXPECT_EQ(rows, replaced ? QStringList{"ARCHIVE"} : QStringList({"LIVE1", "LIVE2"}));
    }
}
#endif
