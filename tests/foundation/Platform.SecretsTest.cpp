#include "Support.QtPrinters.h"
#include "Platform.Secrets.h"
#include "Support.TempDataDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Platform::Secrets;

namespace {

mode_t ModeOf(const QString& APath)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(APath).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

QByteArray ReadFile(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PlatformSecrets, RoundTripAndKeyFile)
{
    Support::TTempDataDir dd;
    EXPECT_EQ(GetKeyDir(), dd.ConfigHome() + "/Quillhaven");
    EXPECT_FALSE(GetKeyFilePath().startsWith(dd.DataDir() + "/"));
    EXPECT_FALSE(QFileInfo::exists(GetKeyFilePath()));

    EXPECT_EQ(Protect(""), "");
    EXPECT_FALSE(QFileInfo::exists(GetKeyFilePath())) << "an empty secret needs no key";

    const QString secret = QString::fromUtf8("  p@ss wörd ✓ ");
    const QString stored = Protect(secret);
    EXPECT_TRUE(stored.startsWith("qhs1:"));
    EXPECT_TRUE(IsProtected(stored));
    EXPECT_FALSE(stored.contains("p@ss"));
    EXPECT_EQ(Unprotect(stored), secret);
    // A fresh nonce each time: the same secret never gives the same stored text.
    EXPECT_NE(Protect(secret), stored);

    const QString key = GetKeyFilePath();
    EXPECT_EQ(QFileInfo(key).size(), 32);
    EXPECT_EQ(ModeOf(key), mode_t(0600));
    EXPECT_EQ(ModeOf(GetKeyDir()), mode_t(0700));
    const QByteArray keyBytes = ReadFile(key);
    Protect("again");
    EXPECT_EQ(ReadFile(key), keyBytes) << "the key is made once and kept";
}

TEST(PlatformSecrets, UndecryptableValuesReadAsEmpty)
{
    Support::TTempDataDir dd;
    const QString stored = Protect("hunter2");
    ASSERT_EQ(Unprotect(stored), "hunter2");

    QString flipped = stored;
    const int at = flipped.size() - 6;
    flipped[at] = flipped[at] == u'A' ? u'B' : u'A';
    const QString cases[] = {
        "",
        "hunter2",               // not in the protected form
        "qhs1:",                 // nothing after the prefix
        "qhs1:!!!not base64!!!", // malformed
        "qhs1:AAAA",             // too short for nonce and tag
        flipped,                 // tampered
        stored.left(stored.size() - 4),
        "qhs2:" + stored.mid(5), // another version
    };
    for (const QString& c : cases)
        EXPECT_EQ(Unprotect(c), "") << c.toStdString();
}

TEST(PlatformSecrets, ReadTellsUnreadableFromEmpty)
{
    Support::TTempDataDir dd;
    const QString stored = Protect("hunter2");
    struct TCase
    {
        QString Stored;
        TUnprotectStatus Status;
        QString Text;
    };
    const TCase cases[] = {
        {"", TUnprotectStatus::usOk, ""},
        {stored, TUnprotectStatus::usOk, "hunter2"},
        {"qhs1:AAAA", TUnprotectStatus::usUndecryptable, ""},
        {"qhs1:" + stored.mid(5).left(stored.size() - 9), TUnprotectStatus::usUndecryptable, ""},
        {"clear", TUnprotectStatus::usUndecryptable, ""},
    };
    for (const TCase& c : cases) {
        const TUnprotected r = TryUnprotect(c.Stored);
        EXPECT_EQ(r.Status, c.Status) << c.Stored.toStdString();
        EXPECT_EQ(r.Text, c.Text) << c.Stored.toStdString();
        EXPECT_EQ(r.Why.isEmpty(), c.Status == TUnprotectStatus::usOk) << c.Stored.toStdString();
    }

    ASSERT_TRUE(QFile::remove(GetKeyFilePath()));
    const TUnprotected r = TryUnprotect(stored);
    EXPECT_EQ(r.Status, TUnprotectStatus::usUndecryptable);
    EXPECT_TRUE(r.Why.contains("secrets.key")) << r.Why.toStdString();
    EXPECT_FALSE(r.Why.contains("hunter2"));
    EXPECT_FALSE(QFileInfo::exists(GetKeyFilePath()));
}

// A key others could read, or a folder where others could swap it, is made private
// before it is used; the key itself is kept.
TEST(PlatformSecrets, OpenKeyFileAndFolderAreMadePrivate)
{
    Support::TTempDataDir dd;
    const QString stored = Protect("hunter2");
    const QByteArray key = ReadFile(GetKeyFilePath());
    const QByteArray keyPath = QFile::encodeName(GetKeyFilePath());
    const QByteArray dirPath = QFile::encodeName(GetKeyDir());

    ASSERT_EQ(::chmod(keyPath.constData(), 0644), 0);
    EXPECT_EQ(Unprotect(stored), "hunter2");
    EXPECT_EQ(ModeOf(GetKeyFilePath()), mode_t(0600));

    ASSERT_EQ(::chmod(dirPath.constData(), 0777), 0);
    ASSERT_EQ(::chmod(keyPath.constData(), 0660), 0);
    EXPECT_TRUE(IsProtected(Protect("other")));
    EXPECT_EQ(ModeOf(GetKeyDir()), mode_t(0700));
    EXPECT_EQ(ModeOf(GetKeyFilePath()), mode_t(0600));
    EXPECT_EQ(ReadFile(GetKeyFilePath()), key);
}

TEST(PlatformSecrets, KeyOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the key file to another user";
    Support::TTempDataDir dd;
    const QString stored = Protect("hunter2");
    const QByteArray keyPath = QFile::encodeName(GetKeyFilePath());
    ASSERT_EQ(::chown(keyPath.constData(), 65534, 65534), 0);

    const TUnprotected r = TryUnprotect(stored);
    EXPECT_EQ(r.Status, TUnprotectStatus::usUndecryptable);
    EXPECT_TRUE(r.Why.contains("another user")) << r.Why.toStdString();
    try {
        Protect("x");
        FAIL() << "a key of another user must not be used";
    } catch (const TSecretsError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("belongs to another user")) << e.what();
    }
}

TEST(PlatformSecrets, ValueFromAnotherKeyReadsAsEmpty)
{
    Support::TTempDataDir dd;
    const QString stored = Protect("hunter2");

    QTemporaryDir other;
    qputenv("XDG_CONFIG_HOME", other.path().toUtf8());
    EXPECT_EQ(Unprotect(stored), "");
    EXPECT_FALSE(QFileInfo::exists(GetKeyFilePath())) << "reading never creates a key";
    const QString second = Protect("hunter2");
    EXPECT_EQ(Unprotect(second), "hunter2");
    EXPECT_EQ(Unprotect(stored), "");
}

TEST(PlatformSecrets, DamagedKeyFileIsNeverReplaced)
{
    Support::TTempDataDir dd;
    const QString stored = Protect("hunter2");
    {
        QFile f(GetKeyFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("short");
    }
    EXPECT_EQ(Unprotect(stored), "");
    EXPECT_THROW(Protect("x"), TSecretsError);
    EXPECT_EQ(ReadFile(GetKeyFilePath()), "short");
}

TEST(PlatformSecrets, FirstUseFromManyThreadsMakesOneKey)
{
    Support::TTempDataDir dd;
    constexpr int n = 8;
    std::vector<QString> stored(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&stored, i] { stored[i] = Protect(QStringLiteral("secret-%1").arg(i)); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(Unprotect(stored[i]), QStringLiteral("secret-%1").arg(i));
    // No temporary files are left beside the key.
    const QStringList left = QDir(GetKeyDir()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{"secrets.key"});
}

TEST(PlatformSecrets, KeyFolderFallsBackToHomeConfig)
{
    Support::TTempDataDir dd;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", dd.Root().toUtf8());
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(GetKeyDir(), dd.Root() + "/.config/Quillhaven");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(GetKeyDir(), dd.Root() + "/.config/Quillhaven");
    qputenv("HOME", oldHome);
}
