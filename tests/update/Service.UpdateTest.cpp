// The update check and the package download against a feed of the test's own on
// loopback HTTPS (a test CA; packages made by dpkg-deb, digests by sha256sum).
#include "Service.Update.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <memory>

namespace {

using namespace Service::Update;

const QString KServerHost = QStringLiteral("localhost");
// Must stay large enough for the package to exceed the 100000 bytes at which the "body cut off"
// row ends, and to take many chunks in the slow downloads.
constexpr int KPackageBytes = 300000;

// The arguments of one check callback, kept for the test. Check() fills it by position, so the
// order of the fields has to match its braces.
struct TCheckResult
{
    bool Done = false;
    bool HasUpdate = false;
    TQuillUpdateManifest Manifest;
    QString Error;
};

struct TDownloadResult
{
    // Set only by the completion callback, which tells a finished failure from a callback that
    // never came.
    bool Done = false;
    bool Success = false;
    bool Cancelled = false;
    QString Path;
    QString Error;
    // Reports in order of arrival; empty when a kept package was reused.
    QList<TQuillDownloadProgress> Progress;
};

// Gives each test its own feed, update folder and thread pool. A test usually sets the feed's
// routes, builds a service with Service() and runs it through Check() or Download(), which turn
// the callbacks into a returned result.
class UpdateServiceTest : public ::testing::Test
{
protected:
    // The package is built inside the feed's root, so the feed can serve it under its file name
    // without a route. Digest and size are taken from the finished file, so expectations follow
    // whatever dpkg-deb produced.
    void SetUp() override
    {
        ASSERT_TRUE(FFeed.IsUp()) << "python3 or openssl missing";
        FPackage = Support::BuildDebPackage(FFeed.Root(), QStringLiteral("quillhaven_2.0_all.deb"),
                                            QStringLiteral("2.0"), KPackageBytes);
        ASSERT_FALSE(FPackage.isEmpty()) << "dpkg-deb failed";
        FDigest = Support::Sha256Sum(FPackage);
        ASSERT_EQ(FDigest.size(), 64);
        FSize = QFileInfo(FPackage).size();
    }
    void TearDown() override
    {
        // Tasks on the pool can outlast the service, so the service goes first and the pool is
        // then drained while the folder and the feed still exist.
        FService.reset();
        FPool.waitForDone();
    }

    // Each call replaces the previous service, so a reference from an earlier call is dead
    // afterwards, and nothing held in the object carries over between calls. Without ASwitch the
    // built-in HTTPS address is in force; AClock lets a test fix the tick that goes into the
    // request.
    TUpdateService& Service(std::optional<QString> ASwitch = std::nullopt, std::function<std::int64_t()> AClock = {})
    {
        TUpdateServiceOptions o;
        o.UpdateHost = KServerHost;
        o.BuiltInManifestUrl = FFeed.Url(KServerHost, QStringLiteral("/downloads/latest.json"));
        o.ManifestSwitch = std::move(ASwitch);
        // The baseline for comparing versions: 2.0 is an update, 1.0 is not.
        o.AppVersion = QStringLiteral("1.0");
        o.CaFile = FFeed.CaFile();
        o.UpdateFolder = FFolder.path();
        // A pool of the fixture's own lets a test wait for exactly its own tasks.
        o.Pool = &FPool;
        o.ClockMs = std::move(AClock);
        FService = std::make_unique<TUpdateService>(o);
        return *FService;
    }

    // Describes the built package correctly in every field, so a test can spoil one of them and
    // know which check refused it.
    TQuillUpdateManifest Manifest(const QString& APath) const
    {
        TQuillUpdateManifest m = TQuillUpdateManifest::CreateEmpty(KServerHost);
        m.IsValid = true;
        m.Version = QStringLiteral("2.0");
        m.DownloadUrl = FFeed.Url(KServerHost, APath);
        m.FileName = QStringLiteral("quillhaven_2.0_all.deb");
        m.FileSize = FSize;
        m.Sha256Hex = FDigest;
        return m;
    }

    // Writes the manifest and routes the built-in address to it. A test that wants other routes
    // has to set them after this call.
    void WriteManifest(const QString& ADownloadUrl, const QString& AVersion = QStringLiteral("2.0"))
    {
        // The first arg call fills %1 to %3 in one pass; the second then finds %4 as the lowest
        // marker left.
        FFeed.WriteFile(QStringLiteral("latest.json"),
                        QStringLiteral(R"({"version":"%1","downloadUrl":"%2","sha256":"%3","fileSize":%4})")
                            .arg(AVersion, ADownloadUrl, FDigest)
                            .arg(FSize)
                            .toUtf8());
        FFeed.SetRoutes({QJsonObject{{"path", "/downloads/latest.json"}, {"file", "latest.json"}}});
    }

    // Runs one check to its end. The callback writes to the local r by reference, so the events
    // are pumped until it has run before r is returned.
    TCheckResult Check(TUpdateService& AService, bool AManual = true, const QString& ASkipped = {})
    {
        TCheckResult r;
        AService.CheckForUpdatesAsync(AManual, ASkipped,
                                      [&r](bool AHas, const TQuillUpdateManifest& AManifest, const QString& AError) {
                                          r = {true, AHas, AManifest, AError};
                                      });
        EXPECT_TRUE(Support::PumpUntil([&] { return r.Done; }));
        return r;
    }

    // Works like Check(), with a longer limit because some routes send the body slowly. Each
    // report is stored before AOnProgress sees it, so a test can act in the middle of a transfer,
    // for instance cancel it.
    TDownloadResult Download(TUpdateService& AService, const TQuillUpdateManifest& AManifest,
                             const std::function<void(const TQuillDownloadProgress&)>& AOnProgress = {})
    {
        TDownloadResult r;
        AService.DownloadInstallerAsync(
            AManifest,
            [&r, AOnProgress](const TQuillDownloadProgress& P) {
                r.Progress.append(P);
                if (AOnProgress)
                    AOnProgress(P);
            },
            [&r](bool ASuccess, bool ACancelled, const QString& APath, const QString& AError) {
                r.Done = true;
                r.Success = ASuccess;
                r.Cancelled = ACancelled;
                r.Path = APath;
                r.Error = AError;
            });
        EXPECT_TRUE(Support::PumpUntil([&] { return r.Done; }, std::chrono::seconds(60)));
        return r;
    }

    // Hidden files are listed too, so a partial download under a dotted name would also count as a
    // leftover.
    QStringList FolderFiles() const { return QDir(FFolder.path()).entryList(QDir::Files | QDir::Hidden); }

    // Members are destroyed in reverse order: the service before its pool, and both before the
    // folder and the feed that they use.
    Support::TUpdateFeed FFeed;
    QTemporaryDir FFolder;
    QThreadPool FPool;
    std::unique_ptr<TUpdateService> FService;
    QString FPackage;
    QString FDigest;
    qint64 FSize = 0;
};

TEST_F(UpdateServiceTest, CheckOffersANewerReleaseWithTheCacheBusterHeaderAndAgent)
{
    WriteManifest(FFeed.Url(KServerHost, QStringLiteral("/quillhaven_2.0_all.deb")));
    const TCheckResult r = Check(Service());
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(r.HasUpdate);
    EXPECT_TRUE(r.Manifest.IsValid);
    EXPECT_EQ(r.Manifest.Sha256Hex, FDigest);
    const auto requests = FFeed.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].Path.startsWith("/downloads/latest.json?t=")) << requests[0].Path.toStdString();
    EXPECT_EQ(requests[0].CacheControl, "no-cache");
    // The agent is put together from AppVersion and UpdateHost in the options.
    EXPECT_EQ(requests[0].UserAgent, "Quillhaven/1.0 (https://localhost)");
}

// Each row changes the feed or the arguments and expects one result. A skipped version silences
// only an automatic check, and blanks around it don't matter: " 2.0 " still matches 2.0. Redirects
// are judged at every hop, and one that never ends is reported with its own status, 302.
TEST_F(UpdateServiceTest, CheckOutcomes)
{
    const QString good = FFeed.Url(KServerHost, QStringLiteral("/quillhaven_2.0_all.deb"));
    const QString manifestPath = QStringLiteral("/downloads/latest.json");
    // 10485760 blanks, ten times the limit of 1048576 bytes named in the expected error.
    FFeed.WriteFile(QStringLiteral("big.json"), QByteArray(10 * 1024 * 1024, ' '));
    const struct
    {
        const char* Name;
        QJsonArray Routes; // empty: the manifest below
        QString DownloadUrl;
        QString Version;
        bool Manual;
        QString Skipped;
        bool HasUpdate;
        QString Error;
    } cases[] = {
        {"same version, manual", {}, good, "1.0", true, "", false, ""},
        {"skipped version, automatic", {}, good, "2.0", false, " 2.0 ", false, ""},
        {"skipped version, manual", {}, good, "2.0", true, "2.0", true, ""},
        {"another version skipped", {}, good, "2.0", false, "1.5", true, ""},
        {"download on another host", {}, FFeed.Url("127.0.0.1", "/x.deb"), "2.0", true, "", false,
         "Update manifest points outside official localhost origin."},
        {"download over http", {}, "http://localhost:1/x.deb", "2.0", true, "", false,
         "Update manifest points outside official localhost origin."},
        {"server error", QJsonArray{QJsonObject{{"path", manifestPath}, {"status", 503}}}, good, "2.0", true, "",
         false, "Update server returned HTTP 503."},
        {"10 MB manifest", QJsonArray{QJsonObject{{"path", manifestPath}, {"file", "big.json"}}}, good, "2.0", true,
         "", false, "Response larger than 1048576 bytes"},
        {"redirect to another host",
         QJsonArray{QJsonObject{{"path", manifestPath}, {"redirect", FFeed.Url("127.0.0.1", "/latest.json")}}}, good,
         "2.0", true, "", false, "Blocked unauthorized update manifest URL."},
        {"redirect to http",
         QJsonArray{QJsonObject{{"path", manifestPath},
                                {"redirect", FFeed.Url(KServerHost, "/latest.json").replace("https:", "http:")}}},
         good, "2.0", true, "", false, "Blocked unauthorized update manifest URL."},
        {"redirect on the host",
         QJsonArray{QJsonObject{{"path", manifestPath}, {"redirect", FFeed.Url(KServerHost, "/latest.json")}}}, good, "2.0",
         true, "", true, ""},
        {"redirect loop", QJsonArray{QJsonObject{{"path", manifestPath}, {"redirect", FFeed.Url(KServerHost, manifestPath)}}},
         good, "2.0", true, "", false, "Update server returned HTTP 302."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Runs for every row, so the routes of the row before don't linger.
        WriteManifest(c.DownloadUrl, c.Version);
        if (!c.Routes.isEmpty())
            FFeed.SetRoutes(c.Routes);
        const TCheckResult r = Check(Service(), c.Manual, c.Skipped);
        EXPECT_EQ(r.HasUpdate, c.HasUpdate);
        EXPECT_EQ(r.Error, c.Error);
        // The manifest stays valid when there is simply nothing to offer, as with the same or a
        // skipped version; only an error makes it invalid.
        EXPECT_EQ(r.Manifest.IsValid, c.Error.isEmpty());
    }
    // Covers the requests that followed redirects as well. The redirect targets are given without
    // a query, so the service has to add the tick at every hop.
    for (const Support::TFeedRequest& q : FFeed.Requests()) {
        EXPECT_TRUE(q.Path.contains("?t=")) << q.Path.toStdString();
        EXPECT_EQ(q.CacheControl, "no-cache");
        EXPECT_EQ(q.UserAgent, "Quillhaven/1.0 (https://localhost)");
    }
}

// The switch replaces the built-in address and lets plain http through, but only for a loopback
// host.
TEST_F(UpdateServiceTest, TheSwitchAdmitsLocalHttpOnlyOnLoopback)
{
    Support::THttpServer plain;
    const QByteArray manifest = QStringLiteral(R"({"version":"2","downloadUrl":"http://localhost:%1/p.deb","sha256":"%2"})")
                                    .arg(plain.Port())
                                    .arg(FDigest)
                                    .toUtf8();
    // The test server answers by path and query: the tick is fixed.
    const auto tick = [] { return std::int64_t(1234); };
    // The tick is part of the route, so a request without it, or with another one, would not get
    // the manifest.
    plain.SetRoute("/latest.json?t=1234", Support::Answer(200, manifest, "application/json"));
    // An address that already has a query gets the tick with an ampersand instead of a second
    // question mark.
    plain.SetRoute("/feed/latest.json?channel=beta&t=1234", Support::Answer(200, manifest, "application/json"));
    const TCheckResult r = Check(Service(plain.BaseUrl() + "/latest.json", tick));
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(r.HasUpdate) << "an http download on localhost is admitted with the switch";
    const TCheckResult q = Check(Service(plain.BaseUrl() + "/feed/latest.json?channel=beta", tick));
    EXPECT_TRUE(q.HasUpdate);
    ASSERT_EQ(plain.Requests().size(), 2);
    EXPECT_EQ(plain.Requests()[0].Header("Cache-Control"), "no-cache");

    // The invalid domain is reserved and never resolves, so even a mistaken request could not
    // reach a real host.
    EXPECT_EQ(Check(Service(QStringLiteral("http://quillhaven.invalid/latest.json"))).Error,
              "Blocked unauthorized update manifest URL.");
    EXPECT_EQ(plain.Requests().size(), 2) << "a refused URL is never asked";
}

TEST_F(UpdateServiceTest, ASecondCheckWhileOneRunsCallsNothingBack)
{
    // The package stands in for the manifest just to make the answer slow: every 300000 bytes take
    // 15 chunks, about 1.5 s at 100 ms each. That leaves the first check running when the second
    // is made.
    FFeed.SetRoutes({QJsonObject{{"path", "/downloads/latest.json"}, {"file", "quillhaven_2.0_all.deb"},
                                 {"chunk", 20000}, {"delay_ms", 100}}});
    TUpdateService& s = Service();
    int calls = 0;
    s.CheckForUpdatesAsync(true, {}, [&](bool, const TQuillUpdateManifest&, const QString&) { ++calls; });
    // The service is busy as soon as the call returns, before any event is processed.
    EXPECT_TRUE(s.IsBusy());
    // Adding 100 keeps the two callbacks apart in one counter: 1 is the first alone, 101 would be
    // both.
    s.CheckForUpdatesAsync(true, {}, [&](bool, const TQuillUpdateManifest&, const QString&) { calls += 100; });
    EXPECT_TRUE(Support::PumpUntil([&] { return calls > 0; }));
    // Ends the work on the pool and delivers what it posted, so a late second callback would still
    // be counted.
    FPool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(s.IsBusy());
}

// Each row breaks one thing about a good download and expects its message. A failure must leave
// the folder empty, and a success exactly one file with the manifest's name, even when the address
// was /moved.deb.
TEST_F(UpdateServiceTest, DownloadOutcomes)
{
    FFeed.WriteFile(QStringLiteral("notes.deb"), QByteArray(8000, 'x'));
    // The 8 bytes of the archive mark plus 2992 make 3000: the right start, but too short for a
    // package.
    FFeed.WriteFile(QStringLiteral("short.deb"), QByteArray("!<arch>\n") + QByteArray(2992, 'a'));
    const QString pkg = QStringLiteral("/quillhaven_2.0_all.deb");
    // Chained arg calls fill the lowest marker first, so bytes received come before bytes
    // expected.
    const QString incomplete = QStringLiteral("Incomplete download (%1 bytes received, expected %2 bytes).");
    const struct
    {
        const char* Name;
        QJsonArray Routes;
        QString Path;
        // Spoils the manifest, or is empty to leave it correct. The "wrong digest" row swaps the
        // first digit for 0, or for 1 if it is 0 already, so the digest is sure to differ.
        std::function<void(TQuillUpdateManifest&)> Tweak;
        bool Success;
        QString Error;
    } cases[] = {
        {"good update", {}, pkg, {}, true, ""},
        {"wrong size", {}, pkg, [](TQuillUpdateManifest& M) { M.FileSize += 1; }, false,
         incomplete.arg(FSize).arg(FSize + 1)},
        {"wrong digest", {}, pkg, [](TQuillUpdateManifest& M) { M.Sha256Hex[0] = M.Sha256Hex[0] == u'0' ? u'1' : u'0'; },
         false, "SHA-256 checksum verification failed! Download aborted for station safety."},
        {"renamed text file", {}, "/notes.deb",
         [](TQuillUpdateManifest& M) {
             // The true size, so that the size check has no objection and the kind of file
             // decides.
             M.FileSize = 8000;
             // This digest is wrong as well, yet the expected message is about the kind of file:
             // that check comes before the digest.
             M.Sha256Hex = QString(64, u'a');
         },
         false, "Downloaded file is not a valid Linux installer package."},
        {"3000-byte archive", {}, "/short.deb",
         [](TQuillUpdateManifest& M) {
             M.FileSize = 3000;
             M.Sha256Hex = QString(64, u'a');
         },
         false, "Downloaded file is not a valid Linux installer package."},
        {"redirect to another host",
         QJsonArray{QJsonObject{{"path", "/moved.deb"}, {"redirect", FFeed.Url("127.0.0.1", pkg)}}}, "/moved.deb", {},
         false, "Refused to download installer from non-localhost URL."},
        {"redirect to http",
         QJsonArray{QJsonObject{{"path", "/moved.deb"}, {"redirect", FFeed.Url(KServerHost, pkg).replace("https:", "http:")}}},
         "/moved.deb", {}, false, "Refused to download installer from non-localhost URL."},
        {"redirect on the host", QJsonArray{QJsonObject{{"path", "/moved.deb"}, {"redirect", FFeed.Url(KServerHost, pkg)}}},
         "/moved.deb", {}, true, ""},
        {"http download without the switch", {}, pkg,
         [](TQuillUpdateManifest& M) { M.DownloadUrl.replace("https:", "http:"); }, false,
         "Refused to download installer from non-localhost URL."},
        {"body cut off", QJsonArray{QJsonObject{{"path", pkg}, {"file", "quillhaven_2.0_all.deb"}, {"cut_at", 100000}}},
         pkg, {}, false, incomplete.arg(100000).arg(FSize)},
        {"not found", {}, "/missing.deb", {}, false, "Download failed with HTTP 404."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FFeed.SetRoutes(c.Routes);
        TQuillUpdateManifest m = Manifest(c.Path);
        if (c.Tweak)
            c.Tweak(m);
        // A package kept from an earlier row would be reused without a transfer, and the row would
        // test nothing. Removing takes the folder itself away too, so it is made again.
        QDir(FFolder.path()).removeRecursively();
        QDir().mkpath(FFolder.path());
        const TDownloadResult r = Download(Service(), m);
        EXPECT_EQ(r.Success, c.Success);
        // A refusal or a network failure is never reported as a cancel.
        EXPECT_FALSE(r.Cancelled);
        EXPECT_EQ(r.Error, c.Error);
        if (c.Success) {
            EXPECT_EQ(FolderFiles(), QStringList{"quillhaven_2.0_all.deb"});
            EXPECT_EQ(Support::Sha256Sum(r.Path), FDigest);
            EXPECT_EQ(QFileInfo(r.Path).absolutePath(), QFileInfo(FFolder.path()).absoluteFilePath());
        } else {
            EXPECT_TRUE(FolderFiles().isEmpty()) << FolderFiles().join(' ').toStdString();
        }
    }
}

TEST_F(UpdateServiceTest, ProgressIsThrottledEndsAtTheLastBlockAndTakesTheFeedSizeWithoutALength)
{
    FFeed.SetRoutes({QJsonObject{{"path", "/slow.deb"}, {"file", "quillhaven_2.0_all.deb"}, {"chunk", 16384},
                                 {"delay_ms", 10}}});
    const TDownloadResult r = Download(Service(), Manifest("/slow.deb"));
    ASSERT_TRUE(r.Success) << r.Error.toStdString();
    ASSERT_FALSE(r.Progress.isEmpty());
    // 300000 bytes hold 18 whole chunks of 16384. Sent 10 ms apart, several fall into one 90 ms
    // window, so there must be fewer reports than chunks.
    EXPECT_LT(r.Progress.size(), int(FSize / 16384)) << "at most one report per 90 ms";
    EXPECT_EQ(r.Progress.last().BytesReceived, FSize) << "the last block is always reported";
    EXPECT_EQ(r.Progress.last().Percent, 100);

    // The plain file server sends no length: the feed's size stands in.
    const int port = FFeed.StartFileServer();
    ASSERT_GT(port, 0);
    // Without this the package from the first half would be reused and no progress reported.
    QDir(FFolder.path()).removeRecursively();
    QDir().mkpath(FFolder.path());
    // The path is left empty because the next line sets the whole address, with the file server's
    // port.
    TQuillUpdateManifest m = Manifest({});
    m.DownloadUrl = QStringLiteral("https://localhost:%1/quillhaven_2.0_all.deb").arg(port);
    const TDownloadResult s = Download(Service(), m);
    ASSERT_TRUE(s.Success) << s.Error.toStdString();
    ASSERT_FALSE(s.Progress.isEmpty());
    // Checked on the first report, since the total has to be there from the start and not only at
    // the end.
    EXPECT_EQ(s.Progress.first().TotalBytes, FSize);
}

TEST_F(UpdateServiceTest, CancelMidDownloadLeavesNothingAndReportsNoError)
{
    // At 4096 bytes every 50 ms, 300000 bytes take over 3 s, so the first report comes long before
    // the end.
    FFeed.SetRoutes({QJsonObject{{"path", "/slow.deb"}, {"file", "quillhaven_2.0_all.deb"}, {"chunk", 4096},
                                 {"delay_ms", 50}}});
    TUpdateService& s = Service();
    // Cancels from inside the progress callback, so the service has to cope with being called back
    // into while it reports.
    const TDownloadResult r = Download(s, Manifest("/slow.deb"), [&s](const TQuillDownloadProgress&) { s.CancelDownload(); });
    EXPECT_TRUE(r.Cancelled);
    EXPECT_FALSE(r.Success);
    // The cancel flag alone tells the outcome; an error text would make the user's own choice look
    // like a failure.
    EXPECT_TRUE(r.Error.isEmpty()) << r.Error.toStdString();
    EXPECT_TRUE(FolderFiles().isEmpty()) << FolderFiles().join(' ').toStdString();
    EXPECT_FALSE(s.IsDownloading());
}

TEST_F(UpdateServiceTest, AKeptPackageIsReusedAndAnOlderOneDeleted)
{
    // Same naming pattern, lower version: what an earlier update would have left in the folder.
    QFile old(FFolder.filePath("quillhaven_1.9_all.deb"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const TDownloadResult first = Download(Service(), Manifest("/quillhaven_2.0_all.deb"));
    ASSERT_TRUE(first.Success) << first.Error.toStdString();
    EXPECT_EQ(FolderFiles(), QStringList{"quillhaven_2.0_all.deb"}) << "the older package is gone";
    const int requests = FFeed.Requests().size();
    // This is a new service object, so the reuse rests on the file in the folder and not on
    // anything remembered.
    const TDownloadResult second = Download(Service(), Manifest("/quillhaven_2.0_all.deb"));
    EXPECT_TRUE(second.Success);
    EXPECT_EQ(second.Path, first.Path);
    EXPECT_TRUE(second.Progress.isEmpty());
    // The count was taken after the first download, so one more request of any kind would show.
    EXPECT_EQ(FFeed.Requests().size(), requests) << "reused without a transfer";
}

// The pending package is held outside the service, by free functions. Launching empties the slot,
// checks the file against the digest given with it and passes the folder, not the package, to the
// opener.
TEST_F(UpdateServiceTest, HandOffChecksThePackageAgainAndOpensItsFolderOnce)
{
    const TDownloadResult r = Download(Service(), Manifest("/quillhaven_2.0_all.deb"));
    ASSERT_TRUE(r.Success) << r.Error.toStdString();
    QStringList opened;
    const auto opener = [&](const QString& AFolder) {
        opened << AFolder;
        return true;
    };
    // The digest is given in upper case, so the comparison must ignore case.
    SetPendingInstallerPath(r.Path, FDigest.toUpper());
    EXPECT_TRUE(HasPendingInstaller());
    EXPECT_TRUE(LaunchPendingInstaller(opener));
    EXPECT_FALSE(LaunchPendingInstaller(opener)) << "the slot is empty after the first call";
    EXPECT_EQ(opened, QStringList{QFileInfo(r.Path).absolutePath()});

    // Changed after verification: not offered.
    QFile f(r.Path);
    // ReadWrite keeps the content, where WriteOnly alone would truncate it. Only the last byte is
    // replaced, so size and archive mark stay right and the digest alone gives the change away.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(f.size() - 1);
    f.write("!");
    f.close();
    SetPendingInstallerPath(r.Path, FDigest);
    EXPECT_FALSE(LaunchPendingInstaller(opener));
    // Deleted in the meantime.
    QFile::remove(r.Path);
    SetPendingInstallerPath(r.Path, FDigest);
    // A path whose file is gone doesn't count as pending.
    EXPECT_FALSE(HasPendingInstaller());
    EXPECT_FALSE(LaunchPendingInstaller(opener));
    // Still the one folder from the first launch: neither refusal reached the opener.
    EXPECT_EQ(opened.size(), 1);
}

// Without child processes, so the sanitizers can watch it: the body trickles from
// the test's own server (the switch admits http on loopback).
TEST(UpdateServiceLifetime, FreeingTheServiceMidDownloadCallsNothingBackAndLeavesNothing)
{
    Support::THttpServer server;
    server.SetRoute("/big.deb", Support::Trickled(200, QByteArray(400000, 'p'), "application/octet-stream"));
    QTemporaryDir folder;
    QThreadPool pool;
    Service::Update::TUpdateServiceOptions o;
    o.UpdateHost = KServerHost;
    // Needed only to admit http on loopback; no check is run, so this address is not asked for.
    o.ManifestSwitch = server.BaseUrl() + QStringLiteral("/latest.json");
    o.UpdateFolder = folder.path();
    o.Pool = &pool;
    auto service = std::make_unique<TUpdateService>(o);
    TQuillUpdateManifest m = TQuillUpdateManifest::CreateEmpty(KServerHost);
    m.IsValid = true;
    m.Version = QStringLiteral("2.0");
    m.DownloadUrl = server.BaseUrl() + QStringLiteral("/big.deb");
    m.FileSize = 400000;
    // Never compared, as the transfer doesn't get to its end.
    m.Sha256Hex = QString(64, u'a');
    std::atomic<int> progress{0};
    bool completed = false;
    service->DownloadInstallerAsync(
        m, [&](const TQuillDownloadProgress&) { ++progress; },
        [&](bool, bool, const QString&, const QString&) { completed = true; });
    // Waits for a first report, so the service is freed in the middle of the transfer and not
    // before it starts.
    ASSERT_TRUE(Support::PumpUntil([&] { return progress > 0; }));
    service.reset();
    // Taken after the service is gone, so reports up to that moment are allowed and any later one
    // fails the test.
    const int seen = progress;
    // The task may still be ending on the pool. Draining it and then processing events twice gives
    // anything it posted, or that the first pass posted in turn, the chance to arrive and be
    // noticed.
    pool.waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
    EXPECT_EQ(progress, seen) << "no report after the service is gone";
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

#ifdef QH_UPDATE_EXIT_HELPER
// The program closed right after a refused download: the service goes, then the
// application and its pool, while the task may still be ending. Every run ends
// cleanly (built with a sanitizer, a report fails the helper's exit code).
TEST(UpdateServiceExit, ARefusedDownloadFollowedAtOnceByTheExitEndsCleanly)
{
    Support::TUpdateFeed feed;
    ASSERT_TRUE(feed.IsUp()) << "python3 or openssl missing";
    feed.WriteFile(QStringLiteral("notes.deb"), QByteArray(8000, 'x'));
    QTemporaryDir folder;
    // How the exit and the ending task overlap varies from run to run, so one clean run would say
    // little.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        QProcess p;
        p.start(QStringLiteral(QH_UPDATE_EXIT_HELPER), {feed.Url(KServerHost, QStringLiteral("/notes.deb")), feed.CaFile(), folder.path()});
        ASSERT_TRUE(p.waitForFinished(60000));
        // Checked as well as the code, because an exit code means something only if the process
        // did not crash.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().constData() << p.readAllStandardError().constData();
    }
}
#endif

TEST(UpdateFolder, PrivateFolderInTheUserCache)
{
    QTemporaryDir cache;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    // Points the user cache at a temporary folder, so the test doesn't touch the real one.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QDir().mkpath(cache.path() + "/Quillhaven/QuillhavenUpdates");
    ::chmod(QFile::encodeName(cache.path() + "/Quillhaven/QuillhavenUpdates").constData(), 0755);
    // The folder already exists with mode 0755, so this call has to correct it and not just create
    // it.
    const QString folder = GetUpdateTempFolder();
    EXPECT_EQ(folder, cache.path() + "/Quillhaven/QuillhavenUpdates");
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask keeps the permission bits and drops the file type, leaving 0700: the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder others could read is made private";

    // A link planted in place of the folder is refused.
    QTemporaryDir elsewhere;
    QDir(cache.path() + "/Quillhaven/QuillhavenUpdates").removeRecursively();
    // The link leads to a real directory that belongs to the same user, so a check that followed
    // it would find nothing wrong; the link itself has to be noticed. The folder is removed first
    // because a link can't be made over it.
    ASSERT_TRUE(QFile::link(elsewhere.path(), cache.path() + "/Quillhaven/QuillhavenUpdates"));
    EXPECT_THROW(GetUpdateTempFolder(), std::runtime_error);
    qputenv("XDG_CACHE_HOME", saved);
}

// The extension, in any case, decides which mark the content must start with, and a file under
// 4096 bytes fails whatever its start.
TEST(UpdatePackageKind, ByTheFileNamesKind)
{
    QTemporaryDir dir;
    // Pads the head with z up to ASize, which must not be below the head's own length. The file is
    // closed when f goes out of scope, so the content is on disk before it is judged.
    const auto write = [&](const char* AName, const QByteArray& AHead, int ASize) {
        QFile f(dir.filePath(AName));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AHead + QByteArray(ASize - AHead.size(), 'z'));
        return f.fileName();
    };
    // The literal is split because E and A are hex digits and would be read into the escape before
    // them. The length of 11 is given because the data holds a zero byte: 4 for the ELF mark, 4
    // more of its header, and 3 for the AppImage mark at offset 8.
    const QByteArray elf("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11);
    // The pairs sit on the edges: 4096 against 4095 bytes, and an archive mark without its line
    // feed, where the padding makes the eighth byte a z. Row f is a plain ELF without the AppImage
    // mark, and g and h carry each other's start.
    const struct
    {
        const char* Name;
        QByteArray Head;
        int Size;
        bool Package;
    } cases[] = {
        {"a.deb", "!<arch>\n", 4096, true},    {"b.deb", "!<arch>\n", 4095, false},
        {"c.deb", "!<arch>", 8000, false},     {"d.AppImage", elf, 8000, true},
        {"e.appimage", elf, 8000, true},       {"f.AppImage", QByteArray("\x7f" "ELF\x02\x01\x01\x00", 8), 8000, false},
        {"g.AppImage", "!<arch>\n", 8000, false}, {"h.deb", elf, 8000, false},
        {"i.exe", "MZ", 8000, false},
    };
    for (const auto& c : cases) {
        const QString path = write(c.Name, c.Head, c.Size);
        EXPECT_EQ(IsLikelyLinuxPackage(path, path), c.Package) << c.Name;
    }
    // A file that can't be read is answered with false, not with an exception.
    EXPECT_FALSE(IsLikelyLinuxPackage(dir.filePath("missing.deb"), "missing.deb"));
}

} // namespace
