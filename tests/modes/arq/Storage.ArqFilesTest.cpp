/*
 * Sends files through the ARQ stream code and saves them with the real file functions, all below a
 * private temporary root. On the receiving side, RecordOf builds a record under a name of the
 * test's choosing, Receive feeds it to ParseAppStream, and the callback there hands the decoded
 * file to SaveReceivedFile. The tests then look at the folder itself for names, contents, links
 * and leftover temporary files. On the sending side, ReadFileToSend and PrepareFileSend are
 * checked around the size limit, and a last test joins both ends and compares checksums with
 * Python's.
 */
#include "Model.ArqStream.h"
#include "Storage.ArqFiles.h"
#include "Support.Python.h"
#include "Support.ReadOnlyFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <random>
#include <string>

#include <sys/stat.h>

using namespace Model::ArqStream;
using Storage::ArqFiles::ReadFileToSend;
using Storage::ArqFiles::SaveReceivedFile;

namespace {

// The standard fixes the output of mt19937 for a given seed, so the same bytes appear on every run
// and platform. The cast keeps the low eight bits of each number.
QByteArray Random(qsizetype ASize, unsigned ASeed)
{
    std::mt19937 gen(ASeed);
    QByteArray out(ASize, Qt::Uninitialized);
    for (char& c : out)
        c = char(gen());
    return out;
}

// Returns void because the ASSERT macros need that. A failed assertion leaves only this helper,
// and the calling test carries on with a failure recorded.
void WriteFile(const QString& APath, const QByteArray& ABytes)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << APath.toStdString();
    ASSERT_EQ(f.write(ABytes), ABytes.size());
}

// A file that can't be opened gives a marker text instead of an empty array, so it can't be
// mistaken for a file that was saved empty.
QByteArray ReadFile(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Hidden and system entries are included so that temporary files with a leading dot and dangling
// links are listed too. Sorting by name makes the lists comparable.
QStringList Entries(const QString& ADir)
{
    return QDir(ADir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Uses lstat because stat would follow the link and describe its target.
bool IsSymlink(const QString& APath)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(APath).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A receiving side whose files go into a real downloads folder under a private root.
class ArqFilesTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works with an invalid
    // root path.
    void SetUp() override { ASSERT_TRUE(FRoot.isValid()); }

    QString Root() const { return FRoot.path(); }
    // Neither of the two folder levels exists at the start; saving the first file has to create
    // them unless the test does so itself.
    QString Downloads() const { return FRoot.path() + QStringLiteral("/Quillhaven/ArqDownloads"); }

    // FBuffer is kept between calls, so a record may arrive in one call or in several pieces. The
    // returned result belongs to the current call only.
    TArqStreamRxResult Receive(const QByteArray& ARecord, const QString& ADownloads = {})
    {
        TArqStreamRxOptions options;
        options.RemoteCall = QStringLiteral("Q9XYZ");
        const QString dir = ADownloads.isEmpty() ? Downloads() : ADownloads;
        options.SaveFile = [dir](const QString& AName, const QByteArray& ABytes, QString& APath, QString& AWhy) {
            return SaveReceivedFile(dir, AName, ABytes, APath, AWhy);
        };
        return ParseAppStream(FBuffer, ARecord, options);
    }

    // Takes the name as raw bytes and doesn't pass it through FileNameForSend, so names such as
    // "../../x" reach the receiver unchanged. The size and CRC describe the file before
    // compression.
    static QByteArray RecordOf(const QByteArray& AName, const QByteArray& AFile)
    {
        QByteArray data;
        QString why;
        // An empty file travels with an empty data part. EXPECT is used here because ASSERT can't
        // be used in a function that returns a value.
        if (!AFile.isEmpty()) {
            EXPECT_TRUE(Deflate(AFile, data, why));
        }
        return BuildRecord(kKindFile, BuildFileBody(AName, std::uint32_t(AFile.size()), Crc32(AFile), data));
    }

    QTemporaryDir FRoot;
    QByteArray FBuffer;
};

// The CRC-32 of a file as Python's zlib module reckons it, or -1 without Python.
qint64 PythonCrc32(const QString& APath)
{
    QProcess py;
    // The path goes in as an argument and not as part of the script, so no character in it needs
    // quoting.
    py.start(Support::Python3(), {QStringLiteral("-c"),
                                  QStringLiteral("import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()))"),
                                  APath});
    // Python 3 gives the CRC as an unsigned number, so -1 can't be confused with a real result.
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return -1;
    return py.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

// Sends names that point elsewhere, are empty or can't serve as a file name, and expects each file
// directly in the downloads folder.
TEST_F(ArqFilesTest, PeerNamesLandInTheFolderUnderTheirBareName)
{
    // 119 bytes and the first byte of a two-byte character: decoded with replacement.
    const QByteArray cutName = FileNameForSend(QStringLiteral("/x/") + QString(119, QLatin1Char('a')) +
                                               QStringLiteral("\u00E9.txt"));
    struct TRow
    {
        QByteArray Name;
        QString SavedAs;
    };
    // Both kinds of slash separate folders, so "a/b\c.txt" leaves "c.txt". A name that is empty,
    // only dots or contains a control character is replaced by arq_rx_file.bin.
    const TRow rows[] = {
        {"../../x", QStringLiteral("x")},
        {"a/b\\c.txt", QStringLiteral("c.txt")},
        {"..", QStringLiteral("arq_rx_file.bin")},
        {".", QStringLiteral("arq_rx_file.bin")},
        {"\x01x", QStringLiteral("arq_rx_file.bin")},
        {"", QStringLiteral("arq_rx_file.bin")},
        {cutName, QString(119, QLatin1Char('a')) + QChar(0xFFFD)},
    };
    // The counter gives each file different contents. Four of the names end up as arq_rx_file.bin,
    // so reading back the current number proves that the latest file replaced the one before.
    int n = 0;
    for (const TRow& r : rows) {
        const QByteArray file = "file " + QByteArray::number(++n);
        const TArqStreamRxResult got = Receive(RecordOf(r.Name, file));
        ASSERT_TRUE(got.LastFile) << r.Name.toStdString() << ": " << got.LogLines.join(' ').toStdString();
        EXPECT_EQ(got.LastFile->Name, r.SavedAs);
        EXPECT_EQ(got.LastFile->SavedPath, Downloads() + QLatin1Char('/') + r.SavedAs);
        EXPECT_EQ(ReadFile(Downloads() + QLatin1Char('/') + r.SavedAs), file) << r.Name.toStdString();
    }
    // Nothing beside the folder, and no temporary file left in it.
    EXPECT_EQ(Entries(Root()), QStringList{QStringLiteral("Quillhaven")});
    EXPECT_EQ(Entries(Root() + QStringLiteral("/Quillhaven")), QStringList{QStringLiteral("ArqDownloads")});
    // Seven files arrive but only four names remain, since the four that fall back to
    // arq_rx_file.bin share one entry.
    EXPECT_EQ(Entries(Downloads()), (QStringList{QString(119, QLatin1Char('a')) + QChar(0xFFFD),
                                                  QStringLiteral("arq_rx_file.bin"), QStringLiteral("c.txt"),
                                                  QStringLiteral("x")}));
}

TEST_F(ArqFilesTest, AFileOfTheSameNameIsReplacedAndAPlantedLinkIsReplacedNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(Downloads()));
    ASSERT_TRUE(QDir().mkpath(Root() + QStringLiteral("/outside")));
    const QString outside = Root() + QStringLiteral("/outside/victim.txt");
    WriteFile(outside, "keep me");
    // The link carries the name the incoming file will get and points outside the downloads
    // folder. Opening that name for writing would follow it and overwrite victim.txt.
    ASSERT_TRUE(QFile::link(outside, Downloads() + QStringLiteral("/c.txt")));
    // Longer than the new contents on purpose: if the file were overwritten without being
    // shortened, the end of the old text would remain.
    WriteFile(Downloads() + QStringLiteral("/old.txt"), "old contents, longer than the new");

    // The leading "../" is dropped, so the name comes down to c.txt, exactly where the link is.
    TArqStreamRxResult got = Receive(RecordOf("../c.txt", "incoming"));
    ASSERT_TRUE(got.LastFile) << got.LogLines.join(' ').toStdString();
    EXPECT_FALSE(IsSymlink(Downloads() + QStringLiteral("/c.txt")));
    EXPECT_EQ(ReadFile(Downloads() + QStringLiteral("/c.txt")), QByteArray("incoming"));
    EXPECT_EQ(ReadFile(outside), QByteArray("keep me"));

    got = Receive(RecordOf("old.txt", "new"));
    ASSERT_TRUE(got.LastFile);
    EXPECT_EQ(ReadFile(Downloads() + QStringLiteral("/old.txt")), QByteArray("new"));
    EXPECT_EQ(Entries(Downloads()), (QStringList{QStringLiteral("c.txt"), QStringLiteral("old.txt")}));
}

TEST_F(ArqFilesTest, AMissingFolderIsCreatedAndAnEmptyFileSavedEmpty)
{
    const QString nested = Root() + QStringLiteral("/not/yet/there");
    const TArqStreamRxResult got = Receive(RecordOf("empty.txt", {}), nested);
    ASSERT_TRUE(got.LastFile) << got.LogLines.join(' ').toStdString();
    EXPECT_EQ(got.LastFile->Bytes, 0);
    const QFileInfo saved(nested + QStringLiteral("/empty.txt"));
    // Checked separately because size() is also 0 for a file that doesn't exist.
    EXPECT_TRUE(saved.isFile());
    EXPECT_EQ(saved.size(), 0);
}

// Goes through four ways in which saving can fail. In each, no file may be reported as received
// and the reason must reach the log.
TEST_F(ArqFilesTest, AFolderThatRefusesWritesGivesTheErrorLineAndReportsNothing)
{
    ASSERT_TRUE(QDir().mkpath(Downloads()));
    {
        // The guard is limited to this block because the cases after it create entries in the same
        // folder.
        Support::TReadOnlyFile readOnly(Downloads());
        if (!readOnly.Done())
            GTEST_SKIP() << "this file system lets no one make " << Downloads().toStdString() << " read-only";
        const TArqStreamRxResult got = Receive(RecordOf("a.txt", "bytes"));
        EXPECT_FALSE(got.LastFile);
        ASSERT_EQ(got.LogLines.size(), 1);
        EXPECT_TRUE(got.LogLines[0].startsWith(QStringLiteral("[FILE] Decompress error: cannot write in ") + Downloads() +
                                               QStringLiteral(": ")))
            << got.LogLines[0].toStdString();
        // An empty folder shows that the refused save left no partial or temporary file.
        EXPECT_TRUE(Entries(Downloads()).isEmpty());

        // A folder that cannot be made there at all.
        const TArqStreamRxResult missing = Receive(RecordOf("a.txt", "bytes"), Downloads() + QStringLiteral("/sub"));
        EXPECT_FALSE(missing.LastFile);
        ASSERT_EQ(missing.LogLines.size(), 1);
        EXPECT_TRUE(missing.LogLines[0].startsWith(QStringLiteral("[FILE] Decompress error: cannot create ")))
            << missing.LogLines[0].toStdString();
    }
    // A folder of that name in the way of the file, and a file in the place of the folder.
    ASSERT_TRUE(QDir().mkpath(Downloads() + QStringLiteral("/taken")));
    TArqStreamRxResult got = Receive(RecordOf("taken", "bytes"));
    EXPECT_FALSE(got.LastFile);
    EXPECT_TRUE(QFileInfo(Downloads() + QStringLiteral("/taken")).isDir());
    // The incoming file can't take the place of a folder, and whatever was written on the way
    // there must have been removed again.
    EXPECT_EQ(Entries(Downloads()), QStringList{QStringLiteral("taken")});
    WriteFile(Root() + QStringLiteral("/plain"), "x");
    got = Receive(RecordOf("a.txt", "bytes"), Root() + QStringLiteral("/plain"));
    EXPECT_FALSE(got.LastFile);
    ASSERT_EQ(got.LogLines.size(), 1);
    EXPECT_TRUE(got.LogLines[0].startsWith(QStringLiteral("[FILE] Decompress error: "))) << got.LogLines[0].toStdString();
}

// Runs reading and preparing one after the other, as a sender would, and checks the status text
// the user would see for each kind of path.
TEST_F(ArqFilesTest, TheFileToSendIsReadUpToTheLimit)
{
    struct TRow
    {
        const char* What;
        QString Path;
        // The limit is 256 × 1024 = 262144 bytes. A file of exactly that size passes, and one byte
        // more is refused.
        qsizetype Size; // -1: not made
        const char* Status;
    };
    const QString dir = Root();
    const TRow rows[] = {
        {"an empty path", QString(), -1, "Selected file does not exist."},
        {"a blank path", QStringLiteral("   "), -1, "Selected file does not exist."},
        {"a missing file", dir + QStringLiteral("/missing.bin"), -1, "Selected file does not exist."},
        {"a folder", dir, -1, "Selected file does not exist."},
        {"an empty file", dir + QStringLiteral("/empty.bin"), 0, ""},
        {"exactly 262144 bytes", dir + QStringLiteral("/at.bin"), kMaxFileBytes, ""},
        {"262145 bytes", dir + QStringLiteral("/past.bin"), kMaxFileBytes + 1,
         "HF ARQ file transfer limit is 256 KB per file."},
        {"a megabyte", dir + QStringLiteral("/mega.bin"), 1 << 20, "HF ARQ file transfer limit is 256 KB per file."},
    };
    for (const TRow& r : rows) {
        if (r.Size >= 0)
            WriteFile(r.Path, Random(r.Size, 5));
        QByteArray bytes;
        QString status;
        const bool read = ReadFileToSend(r.Path, bytes, status);
        TArqFileSend send;
        // When reading fails, PrepareFileSend isn't called, so the status compared below is still
        // the one set by ReadFileToSend.
        const bool ok = read && PrepareFileSend(r.Path, bytes, true, send, status);
        EXPECT_EQ(ok, std::string(r.Status).empty()) << r.What;
        EXPECT_EQ(status.toStdString(), r.Status) << r.What;
        // Even for the megabyte file no more than one byte past the limit may be held, which is
        // enough to tell that the file is too large.
        EXPECT_LE(bytes.size(), kMaxFileBytes + 1) << r.What;
        if (ok) {
            EXPECT_EQ(send.FileBytes, r.Size) << r.What;
        }
    }
}

// Sent from one file on disk, received into another: equal by SHA-256, and by the
// CRC-32 Python's zlib reckons of both, an independent reckoning of ours.
TEST_F(ArqFilesTest, AFileArrivesWholeAndItsCrcAgreesWithPythonsZlib)
{
    const QString sendDir = Root() + QStringLiteral("/send");
    ASSERT_TRUE(QDir().mkpath(sendDir));
    // 34 bytes repeated 900 times give 30600 bytes that compress well. The random file of 8192
    // bytes hardly compresses at all, so both kinds of data are covered.
    const QByteArray text = QByteArray("QSO with Q9XYZ on 14.105 MHz, 73.\n").repeated(900);
    struct TRow
    {
        const char* Name;
        QByteArray File;
    };
    const TRow rows[] = {{"noise.bin", Random(8192, 11)}, {"log.txt", text}};
    for (const TRow& r : rows) {
        const QString path = sendDir + QLatin1Char('/') + QLatin1String(r.Name);
        WriteFile(path, r.File);
        QByteArray bytes;
        QString status;
        ASSERT_TRUE(ReadFileToSend(path, bytes, status)) << status.toStdString();
        TArqFileSend send;
        ASSERT_TRUE(PrepareFileSend(path, bytes, true, send, status)) << status.toStdString();
        // Delivered in data-frame sized pieces.
        TArqStreamRxResult got;
        // The last piece may be shorter. Each call overwrites got, so the file has to be reported
        // by the final piece, the one that completes the record. The random file needs at least 17
        // pieces, as 16 × 510 is only 8160.
        for (qsizetype at = 0; at < send.Record.size(); at += 510)
            got = Receive(send.Record.mid(at, 510));
        ASSERT_TRUE(got.LastFile) << r.Name << ": " << got.LogLines.join(' ').toStdString();
        EXPECT_EQ(got.LastFile->Bytes, r.File.size());
        const QString saved = got.LastFile->SavedPath;
        EXPECT_EQ(QCryptographicHash::hash(ReadFile(saved), QCryptographicHash::Sha256),
                  QCryptographicHash::hash(r.File, QCryptographicHash::Sha256))
            << r.Name;
        const qint64 sentCrc = PythonCrc32(path);
        // By this point the SHA-256 comparison for the current file has been made, so without
        // Python only the independent CRC check is lost, along with the rows that follow.
        if (sentCrc < 0)
            GTEST_SKIP() << "python3 with zlib did not run";
        // A CRC can exceed the signed 32-bit range, so both sides are compared as 64-bit numbers.
        EXPECT_EQ(sentCrc, qint64(Crc32(r.File))) << r.Name;
        EXPECT_EQ(PythonCrc32(saved), sentCrc) << r.Name;
    }
}
