/*
 * Checks where the program puts its data, which folders come into being when a path is asked for,
 * and how file versions turn into text. The fallback test changes real environment variables, so a
 * guard saves them first and puts them back at the end of the scope. The folder tests work below a
 * TTempDataDir object and look at the disk after each request. The version tests read the running
 * test program and then several paths that carry no version.
 */
#include "App.Paths.h"
#include "Support.TempDataDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace App::Paths;

namespace {

// Sets or unsets environment variables for one test and puts them back after.
class TEnvGuard
{
public:
    explicit TEnvGuard(std::initializer_list<const char*> ANames)
    {
        for (const char* n : ANames)
            FSaved.push_back({n, qEnvironmentVariableIsSet(n), qgetenv(n)});
    }
    // As a destructor this also runs when a failed ASSERT leaves the test early, so later tests
    // see the old environment.
    ~TEnvGuard()
    {
        for (const auto& s : FSaved) {
            if (s.Set)
                qputenv(s.Name, s.Value);
            else
                qunsetenv(s.Name);
        }
    }

private:
    struct TSaved
    {
        // Just the pointer is kept, so the names must outlive the guard, as string literals do.
        const char* Name;
        // Kept beside the value because qgetenv returns an empty array for an unset variable and
        // for an empty one alike.
        bool Set;
        QByteArray Value;
    };
    std::vector<TSaved> FSaved;
};

} // namespace

TEST(AppPaths, DataFolderFallbacks)
{
    TEnvGuard env({"APPDATA", "XDG_DATA_HOME", "HOME"});
    QTemporaryDir tmp;

    qputenv("APPDATA", ("  " + tmp.path() + "/roaming  ").toUtf8());
    EXPECT_EQ(GetDefaultDataDir(), tmp.path() + "/roaming/Quillhaven");

    // A value of blanks counts as not set, so the search moves on to XDG_DATA_HOME.
    qputenv("APPDATA", "   ");
    qputenv("XDG_DATA_HOME", (tmp.path() + "/xdg").toUtf8());
    EXPECT_EQ(GetDefaultDataDir(), tmp.path() + "/xdg/Quillhaven");

    qunsetenv("APPDATA");
    qputenv("XDG_DATA_HOME", "");
    qputenv("HOME", (tmp.path() + "/home").toUtf8());
    EXPECT_EQ(GetDefaultDataDir(), tmp.path() + "/home/.local/share/Quillhaven");

    // With no usable variable left, the folder of the executable is the last resort.
    qputenv("HOME", " ");
    EXPECT_EQ(GetDefaultDataDir(), QCoreApplication::applicationDirPath() + "/Quillhaven");
}

TEST(AppPaths, DefaultDirIsNotCreatedButDataDirIs)
{
    Support::TTempDataDir dd;
    EXPECT_FALSE(QFileInfo::exists(GetDefaultDataDir()));
    EXPECT_EQ(GetDataDir(), dd.DataDir());
    EXPECT_TRUE(QFileInfo(dd.DataDir()).isDir());
    // A folder removed while the program runs comes back on the next request.
    QDir(dd.DataDir()).removeRecursively();
    GetDataDir();
    EXPECT_TRUE(QFileInfo(dd.DataDir()).isDir());
}

TEST(AppPaths, DerivedPathsCreateFoldersButNoFiles)
{
    Support::TTempDataDir dd;
    // The nested folder is asked for first, so its parent Rigs has to be created along with it.
    EXPECT_EQ(GetRigBackupsDir(), dd.DataDir() + "/Rigs/Backups");
    EXPECT_TRUE(QFileInfo(dd.DataDir() + "/Rigs").isDir());
    EXPECT_TRUE(QFileInfo(dd.DataDir() + "/Rigs/Backups").isDir());

    EXPECT_EQ(GetDatabasePath(), dd.DataDir() + "/quillhaven.db");
    EXPECT_EQ(GetBackupHistoryPath(), dd.DataDir() + "/backup_history.json");
    EXPECT_FALSE(QFileInfo::exists(dd.DataDir() + "/quillhaven.db"));
    EXPECT_FALSE(QFileInfo::exists(dd.DataDir() + "/backup_history.json"));

    const struct
    {
        QString (*Fn)();
        const char* Name;
    } folders[] = {{GetRecordingsDir, "Recordings"}, {GetRigsDir, "Rigs"}, {GetBackupsDir, "Backups"}};
    for (const auto& f : folders) {
        EXPECT_EQ(f.Fn(), dd.DataDir() + "/" + f.Name);
        EXPECT_TRUE(QFileInfo(dd.DataDir() + "/" + f.Name).isDir()) << f.Name;
    }
}

TEST(AppPaths, FileVersionNumbersArePlainDecimal)
{
    // Each 32-bit word holds two 16-bit numbers, high half first: 0x000A0000 gives 10 and 0,
    // 0xFFFF0001 gives 65535 and 1.
    EXPECT_EQ(FormatFileVersion(0x00000005u, 0x0000002Du), "0.5.0.45");
    EXPECT_EQ(FormatFileVersion(0x000A0000u, 0xFFFF0001u), "10.0.65535.1");
}

TEST(AppPaths, FileVersionOfFiles)
{
    // Our own test program carries the version compiled in from the top CMakeLists.
    const QString own = GetFileVersionText(QCoreApplication::applicationFilePath());
    EXPECT_EQ(own, QStringLiteral(QH_TEST_VERSION_TEXT));
    // A build without a readable version of its own falls back to a fixed text.
    EXPECT_EQ(GetAppVersion(), own.isEmpty() ? QStringLiteral("0.5.0.123") : own);
    EXPECT_EQ(GetAppVersionDisplay(), "v" + GetAppVersion());

    QTemporaryDir tmp;
    QFile plain(tmp.path() + "/plain.txt");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("not a program");
    plain.close();
    EXPECT_EQ(GetFileVersionText(plain.fileName()), "");
    EXPECT_EQ(GetFileVersionText("   "), "");
    EXPECT_EQ(GetFileVersionText(tmp.path() + "/missing"), "");
    EXPECT_EQ(GetFileVersionText(tmp.path()), "");
    // A program without our section (any system tool) has no version.
    EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
}
