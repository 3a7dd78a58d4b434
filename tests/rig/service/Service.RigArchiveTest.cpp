/*
 * Checks that unpacking rig definitions from a zip adds the files a folder lacks, keeps what is
 * already there, and holds to that folder whatever the entries are called. The embedded archive is
 * judged against the .ini files of the source tree and the zip in the build folder, while awkward
 * cases come from archives put together at run time by MakeZip. Extraction is judged by its effect
 * on disk: a test unpacks into a temporary folder, then compares names through Listing and bytes
 * through ReadAll. The first test also runs the external unzip and zipinfo programs, which must be
 * on the path.
 */
#include "App.Paths.h"
#include "Service.RigArchive.h"
#include "Support.TempDataDir.h"

#include "Support.TreePaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

using namespace Service::RigArchive;

namespace {

using Support::BuildDir;
using Support::SourceDir;

QString SourceRigsDir()
{
    return SourceDir() + QStringLiteral("/resources/rigs");
}

QString BuiltArchivePath()
{
    return BuildDir() + QStringLiteral("/resources/RigDefinitions.zip");
}

QStringList SourceRigNames()
{
    return QDir(SourceRigsDir()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
}

// A file that cannot be opened reads as empty, just like one with no content, so a check for a
// missing file needs QFileInfo instead.
QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces existing content. The assertion leaves only this helper, so after a failed open the
// calling test still runs on.
void WriteAll(const QString& APath, const QByteArray& AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

// Hidden and system entries are included so that stray dot files and dangling links show up too. A
// folder that does not exist gives an empty list.
QStringList Listing(const QString& ADir)
{
    return QDir(ADir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Builds an archive with the given entries; a name ending in "/" is a folder entry.
QByteArray MakeZip(const QString& ATmpDir, const std::vector<std::pair<QByteArray, QByteArray>>& AEntries)
{
    const QByteArray path = (ATmpDir + QStringLiteral("/made.zip")).toUtf8();
    QFile::remove(QString::fromUtf8(path));
    int err = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // EXPECT with an explicit return, because the ASSERT macros only work in functions returning
    // void. Callers see the failure as an empty array.
    EXPECT_NE(z, nullptr);
    if (!z)
        return {};
    std::vector<QByteArray> keep; // buffers must live until zip_close
    for (const auto& [name, data] : AEntries) {
        if (name.endsWith('/')) {
            EXPECT_GE(zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8), 0) << name.constData();
            continue;
        }
        keep.push_back(data);
        // The final 0 leaves the buffer with the caller and libzip reads it only on closing.
        // Growth of the vector moves the QByteArray objects but not their heap data, so earlier
        // pointers stay valid.
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        EXPECT_GE(zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE), 0) << name.constData();
    }
    // Closing is what writes the archive to disk, so the file can be read back only after this. It
    // stays in the folder as made.zip, which later listings of that folder must expect.
    EXPECT_EQ(zip_close(z), 0);
    return ReadAll(QString::fromUtf8(path));
}

} // namespace

TEST(RigArchive, BuiltArchiveHoldsEveryDefinitionByNameDeflated)
{
    const QStringList names = SourceRigNames();
    ASSERT_FALSE(names.isEmpty());
    // Ties the embedded bytes to the file on disk, so what the external tools report about the
    // file below holds for the embedded copy as well.
    EXPECT_EQ(EmbeddedRigArchive(), ReadAll(BuiltArchivePath()));

    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), BuiltArchivePath()});
    // Also false when the program could not be started, so a machine without unzip fails here.
    ASSERT_TRUE(unzip.waitForFinished(20000));
    ASSERT_EQ(unzip.exitCode(), 0);
    QStringList listed = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Both lists get the same sort, so the order of entries in the archive does not matter. An
    // entry stored with a folder part would still differ from the bare file name.
    listed.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(listed, expected);

    QProcess info;
    info.start(QStringLiteral("zipinfo"), {BuiltArchivePath()});
    ASSERT_TRUE(info.waitForFinished(20000));
    const QStringList rows = QString::fromUtf8(info.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // zipinfo prints the method of each entry as a word: defN, defX, defF and defS are the deflate
    // variants, while an uncompressed entry shows stor and is not counted. Heading and summary
    // rows match none of them.
    int deflated = 0;
    for (const QString& row : rows)
        if (row.contains(QLatin1String(" defN ")) || row.contains(QLatin1String(" defX ")) ||
            row.contains(QLatin1String(" defF ")) || row.contains(QLatin1String(" defS ")))
            ++deflated;
    EXPECT_EQ(deflated, names.size());

    QProcess test;
    // Unpacks in memory and checks each entry's checksum; exit code 0 means no errors.
    test.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), BuiltArchivePath()});
    ASSERT_TRUE(test.waitForFinished(20000));
    EXPECT_EQ(test.exitCode(), 0);
}

TEST(RigArchive, UnpacksMissingFilesOnlyAndKeepsEditedOnes)
{
    Support::TTempDataDir data;
    const QString rigs = App::Paths::GetRigsDir();
    const QStringList names = SourceRigNames();
    // The edited file must share its name with a bundled one, or there would be no clash to test.
    ASSERT_TRUE(names.contains(QStringLiteral("IC-7300.ini")));
    ASSERT_TRUE(QDir().mkpath(rigs));
    WriteAll(rigs + QStringLiteral("/IC-7300.ini"), "; edited by the operator\r\n");
    WriteAll(rigs + QStringLiteral("/Mine.ini"), "[INIT]\r\nCommand=(X;)\r\n");

    ExtractEmbeddedRigDefinitions(rigs);
    QStringList expected = names;
    expected << QStringLiteral("Mine.ini");
    expected.sort();
    QStringList got = Listing(rigs);
    got.sort();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ReadAll(rigs + QStringLiteral("/IC-7300.ini")), QByteArray("; edited by the operator\r\n"));
    for (const QString& n : names) {
        if (n != QStringLiteral("IC-7300.ini")) {
            EXPECT_EQ(ReadAll(rigs + u'/' + n), ReadAll(SourceRigsDir() + u'/' + n)) << n.toStdString();
        }
    }

    // a deleted built-in definition comes back; nothing else is touched
    ASSERT_TRUE(QFile::remove(rigs + QStringLiteral("/K3.ini")));
    const QDateTime before = QFileInfo(rigs + QStringLiteral("/FT-991A.ini")).lastModified();
    // The trailing blanks must be trimmed: K3.ini has to reappear in the same folder, not in one
    // whose name ends in spaces.
    ExtractEmbeddedRigDefinitions(rigs + QStringLiteral("  "));
    EXPECT_TRUE(QFileInfo::exists(rigs + QStringLiteral("/K3.ini")));
    EXPECT_EQ(QFileInfo(rigs + QStringLiteral("/FT-991A.ini")).lastModified(), before);
    EXPECT_EQ(ReadAll(rigs + QStringLiteral("/IC-7300.ini")), QByteArray("; edited by the operator\r\n"));
}

TEST(RigArchive, EntriesKeepOnlyTheirFileNameAndStayInsideTheFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + QStringLiteral("/root");
    const QString rigs = root + QStringLiteral("/deep/Rigs");
    // One byte over the limit. Big.ini must be skipped without ending the run, which F.ini after
    // it shows.
    const QByteArray big(MaxEntrySize + 1, 'x');
    const QByteArray zip = MakeZip(tmp.path(), {
                                                   {"sub/dir/A.ini", "a"},
                                                   {"../B.ini", "b"},
                                                   {"..\\..\\C.ini", "c"},
                                                   {"/abs/D.ini", "d"},
                                                   {"E.INI", "e"},
                                                   {"folder/", ""},
                                                   {"folder.ini/", ""},
                                                   {"notes.txt", "t"},
                                                   {"sub/.ini", "n"},
                                                   {"..", "p"},
                                                   {"Big.ini", big},
                                                   {"F.ini", "f"},
                                               });
    ASSERT_FALSE(zip.isEmpty());

    ExtractRigDefinitions(zip, rigs);
    EXPECT_EQ(Listing(rigs), QStringList({"A.ini", "B.ini", "C.ini", "D.ini", "E.INI", "F.ini"}));
    EXPECT_EQ(ReadAll(rigs + QStringLiteral("/C.ini")), QByteArray("c"));
    // The target lies two levels below root so that climbing names would leave a trace: "../B.ini"
    // would land in deep and "..\..\C.ini" in root.
    EXPECT_EQ(Listing(root), QStringList({"deep"}));
    EXPECT_EQ(Listing(root + QStringLiteral("/deep")), QStringList({"Rigs"}));
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/B.ini")));
}

// Names from the archive never leave the rigs folder (fuzzing seeds: an entry
// ":G.ini" was taken for a Qt resource path and written into the working folder).
TEST(RigArchive, EntryNamesAreReducedToPlainSafeFileNames)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString work = tmp.path() + QStringLiteral("/work");
    const QString rigs = tmp.path() + QStringLiteral("/Rigs");
    ASSERT_TRUE(QDir().mkpath(work));
    const QString oldWork = QDir::currentPath();
    // A name taken as relative would be written to the current folder, so that is pointed at an
    // empty one that can be inspected.
    ASSERT_TRUE(QDir::setCurrent(work));
    const QByteArray zip = MakeZip(tmp.path(), {
                                                   {":G.ini", "g"},
                                                   {":/qt/H.ini", "h"},
                                                   {"/etc/I.ini", "i"},
                                                   {"../../J.ini", "j"},
                                                   {"..\\K.ini", "k"},
                                                   {"sub\\dir\\L.ini", "l"},
                                                   {"", "empty"},
                                                   {".ini", "dot"},
                                                   {"...ini", "dots"},
                                                   {"..\\", "up"},
                                                   {"M*?<>|\"~.ini", "m"},
                                                   {".hidden.ini", "n"},
                                                   {"FlexRadio SmartSDR (v2), +x.ini", "o"},
                                                   {"Ünïcode-7.ini", "p"},
                                               });
    ASSERT_FALSE(zip.isEmpty());

    ExtractRigDefinitions(zip, rigs);
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    EXPECT_TRUE(QDir::setCurrent(oldWork));
    EXPECT_EQ(Listing(work), QStringList());
    EXPECT_EQ(Listing(tmp.path()), QStringList({"Rigs", "made.zip", "work"}));
    // Ten of the fourteen entries survive. The empty name, ".ini", "...ini" and "..\" leave no
    // usable base name. Each forbidden character becomes one underscore, so the seven after M give
    // seven, and leading dots are dropped.
    QStringList expected = {"_G.ini",
                            "H.ini",
                            "I.ini",
                            "J.ini",
                            "K.ini",
                            "L.ini",
                            "M_______.ini",
                            "hidden.ini",
                            "FlexRadio SmartSDR (v2), +x.ini",
                            QString::fromUtf8("Ünïcode-7.ini")};
    expected.sort();
    QStringList listed = Listing(rigs);
    listed.sort();
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(ReadAll(rigs + QStringLiteral("/_G.ini")), QByteArray("g"));
}

TEST(RigArchive, LinksAndFoldersOfThatNameAreLeftAlone)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString rigs = tmp.path() + QStringLiteral("/Rigs");
    ASSERT_TRUE(QDir().mkpath(rigs + QStringLiteral("/A.ini")));
    const QString outside = tmp.path() + QStringLiteral("/outside.ini");
    // An existence check follows the link and reports false, so the name looks free; writing to it
    // would create outside.ini beyond the folder.
    ASSERT_TRUE(QFile::link(outside, rigs + QStringLiteral("/B.ini"))); // dangling link
    const QByteArray zip = MakeZip(tmp.path(), {{"A.ini", "a"}, {"B.ini", "b"}, {"C.ini", "c"}});

    ExtractRigDefinitions(zip, rigs);
    EXPECT_TRUE(QFileInfo(rigs + QStringLiteral("/A.ini")).isDir());
    EXPECT_TRUE(QFileInfo(rigs + QStringLiteral("/B.ini")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_EQ(ReadAll(rigs + QStringLiteral("/C.ini")), QByteArray("c"));
}

TEST(RigArchive, DamagedArchivesAndBadFoldersFailSilently)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray good = EmbeddedRigArchive();
    ASSERT_GT(good.size(), 1000);

    // not an archive at all, or cut short: nothing written, no crash
    for (const QByteArray& bad : {QByteArray(), QByteArray("PK\x03\x04 not really"), good.left(good.size() / 2)}) {
        // The sizes differ, so each bad input gets its own folder: bad0, bad15 and one for the
        // half archive. The half has lost the central directory, which a zip keeps at its end.
        const QString rigs = tmp.path() + QStringLiteral("/bad%1").arg(bad.size());
        ExtractRigDefinitions(bad, rigs);
        EXPECT_TRUE(QFileInfo(rigs).isDir());
        EXPECT_TRUE(Listing(rigs).isEmpty());
    }

    // damage inside an entry's compressed data: the files before it are written
    // whole, the damaged one not at all, and unpacking stops there
    std::vector<qsizetype> dataStarts;
    // Walks the local file headers. Each has 30 fixed bytes, with the name length at offset 26 and
    // the extra length at 28, low byte first, and then the name, the extra field and the data. For
    // "IC-7300.ini" with no extra field the data starts at p + 30 + 11 = p + 41. The quint8 casts
    // keep bytes above 127 from turning negative.
    for (qsizetype p = good.indexOf("PK\x03\x04"); p >= 0; p = good.indexOf("PK\x03\x04", p + 4)) {
        const int nameLen = quint8(good[p + 26]) | (quint8(good[p + 27]) << 8);
        const int extraLen = quint8(good[p + 28]) | (quint8(good[p + 29]) << 8);
        dataStarts.push_back(p + 30 + nameLen + extraLen);
    }
    // Compressed data could contain the signature by chance; a false match would make the count
    // differ.
    ASSERT_EQ(dataStarts.size(), size_t(SourceRigNames().size()));
    for (const size_t entry : {size_t(0), dataStarts.size() / 2, dataStarts.size() - 1}) {
        QByteArray damaged = good;
        // Inverting guarantees that all 16 bytes change. The entry needs at least 36 compressed
        // bytes, or the damage would spill into the next header.
        for (qsizetype i = dataStarts[entry] + 20; i < dataStarts[entry] + 36; ++i)
            damaged[i] = char(~quint8(damaged[i]));
        const QString rigs = tmp.path() + QStringLiteral("/damaged%1").arg(entry);
        ExtractRigDefinitions(damaged, rigs);
        const QStringList written = Listing(rigs);
        // The index of the damaged entry equals the number of files before it: damage to entry 0
        // leaves an empty folder, damage to the last leaves all but one.
        EXPECT_EQ(written.size(), qsizetype(entry)) << entry;
        for (const QString& n : written)
            EXPECT_EQ(ReadAll(rigs + u'/' + n), ReadAll(SourceRigsDir() + u'/' + n)) << n.toStdString();
    }

    // a folder that cannot be created, and an empty name
    WriteAll(tmp.path() + QStringLiteral("/plainfile"), "x");
    // A regular file stands where the parent folder should be, so creating the folder must fail.
    ExtractRigDefinitions(good, tmp.path() + QStringLiteral("/plainfile/Rigs"));
    EXPECT_TRUE(QFileInfo(tmp.path() + QStringLiteral("/plainfile")).isFile());
    // A blank name and a null one have no result to check; the calls only have to return.
    ExtractEmbeddedRigDefinitions(QStringLiteral("   "));
    ExtractEmbeddedRigDefinitions(QString());
}
