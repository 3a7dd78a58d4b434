// The software update through the whole program: a local feed given by the
// "update-manifest" switch, the offer, the download, the close and the folder
// opened once after the message loop; a skipped version kept in the profile.
#include "View.Main.h"

#include "App.Paths.h"
#include "Model.Config.h"
#include "Model.Product.h"
#include "Service.Update.h"
#include "Storage.Config.h"
#include "Support.AppDataDir.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"
#include "Support.UpdateFeed.h"
#include "View.About.h"
#include "View.Program.h"
#include "View.Splash.h"
#include "View.Update.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

// Points the user's cache folder (where the update folder lives) at a fresh one.
class TCacheHome
{
public:
    TCacheHome() : FSaved(qgetenv("XDG_CACHE_HOME")) { qputenv("XDG_CACHE_HOME", FDir.path().toUtf8()); }
    ~TCacheHome() { qputenv("XDG_CACHE_HOME", FSaved); }
    QString UpdateFolder() const { return FDir.path() + QStringLiteral("/Quillhaven/QuillhavenUpdates"); }

private:
    QTemporaryDir FDir;
    QByteArray FSaved;
};

// A plain-HTTP feed on 127.0.0.1 offering 9.0 as a real Debian package.
struct TLocalFeed
{
    TLocalFeed() : Feed(true)
    {
        Package = Support::BuildDebPackage(Feed.Root(), QStringLiteral("quillhaven_9.0_all.deb"), QStringLiteral("9.0"));
        Digest = Support::Sha256Sum(Package);
        Feed.WriteFile(QStringLiteral("latest.json"),
                       QStringLiteral(R"({"version":"9.0","downloadUrl":"%1","sha256":"%2","fileSize":%3,
                                          "releaseNotes":["Faster & safer"]})")
                           .arg(Feed.Url(QStringLiteral("127.0.0.1"), QStringLiteral("/quillhaven_9.0_all.deb")), Digest)
                           .arg(QFileInfo(Package).size())
                           .toUtf8());
    }
    QString ManifestUrl() const { return Feed.Url(QStringLiteral("127.0.0.1"), QStringLiteral("/latest.json")); }

    Support::TUpdateFeed Feed;
    QString Package;
    QString Digest;
};

View::Update::TUpdateForm* UpdateFormOf(QWidget& AForm)
{
    return AForm.findChild<View::Update::TUpdateForm*>(QStringLiteral("UpdateForm"));
}

} // namespace

TEST(MainFormUpdate, SwitchCheckOffersDownloadsClosesAndOpensTheFolderOnce)
{
    Support::TAppDataDir dd;
    TCacheHome cache;
    TLocalFeed feed;
    ASSERT_TRUE(feed.Feed.IsUp());
    ASSERT_EQ(feed.Digest.size(), 64) << "dpkg-deb or sha256sum missing";
    QStringList opened;
    TProgramOptions program;
    program.OpenFolder = [&](const QString& AFolder) {
        opened << AFolder;
        return true;
    };
    bool clicked = false;
    QTimer driver;
    program.OnMainFormShown = [&](TMainForm& AForm) {
        QObject::connect(&driver, &QTimer::timeout, &AForm, [&] {
            View::Update::TUpdateForm* form = UpdateFormOf(AForm);
            if (form && form->isVisible() && form->Mode() == Model::UpdateWindow::udmAvailable && !clicked) {
                clicked = true;
                form->findChild<QPushButton*>(QStringLiteral("btnUpdateInstall"))->click();
            }
        });
        driver.start(20);
    };
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(30000);
    const int rc = RunProgram(
        {QStringLiteral("-nosplash"), QStringLiteral("-update-manifest"), feed.ManifestUrl(), QStringLiteral("-check-update-now")},
        program);
    EXPECT_EQ(rc, 0) << "99: the watchdog ended the run";
    EXPECT_TRUE(clicked);
    EXPECT_EQ(opened, QStringList{cache.UpdateFolder()});
    // The feed names no file: the default name.
    EXPECT_EQ(Support::Sha256Sum(cache.UpdateFolder() + QStringLiteral("/Quillhaven_Setup_v9.0.deb")), feed.Digest);
    EXPECT_FALSE(Service::Update::HasPendingInstaller()) << "handed off once";
    const auto requests = feed.Feed.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].Path.startsWith("/latest.json?t="));
    EXPECT_EQ(requests[1].Path, "/quillhaven_9.0_all.deb");
}

TEST(MainFormUpdate, SkipKeepsTheVersionAndAboutChecksByHand)
{
    Support::TAppDataDir dd;
    TCacheHome cache;
    TLocalFeed feed;
    ASSERT_TRUE(feed.Feed.IsUp());
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-update-manifest"), feed.ManifestUrl()};
    TMainForm main(std::move(options));
    main.show();
    View::Update::TUpdateForm* form = UpdateFormOf(main);
    ASSERT_TRUE(form);
    auto* aboutCheck = main.Help().AboutForm()->findChild<QPushButton*>(QStringLiteral("btnAboutCheckUpdates"));
    ASSERT_TRUE(aboutCheck);
    EXPECT_TRUE(aboutCheck->isEnabled());
    aboutCheck->click();
    ASSERT_TRUE(Support::PumpUntil([&] { return form->isVisible(); }));
    EXPECT_EQ(form->Mode(), Model::UpdateWindow::udmAvailable);
    form->findChild<QPushButton*>(QStringLiteral("btnUpdateSkip"))->click();
    EXPECT_EQ(main.ConfigStorage()->LoadProfile().SkippedUpdateVersion, "9.0");
    main.close();
}

// The automatic check at the first visible tick asks the feed once per run, and
// not at all with "noupdatecheck" or when the operator profile turned it off.
TEST(MainFormUpdate, TheStartupCheckAsksTheFeedOnceUnlessTheSwitchOrTheProfileSaysNo)
{
    const struct
    {
        const char* Name;
        QStringList Extra;
        bool ProfileChecks;
        int Requests;
    } cases[] = {
        {"default", {}, true, 1},
        {"noupdatecheck", {QStringLiteral("-noupdatecheck")}, true, 0},
        {"profile says no", {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Support::TAppDataDir dd;
        TCacheHome cache;
        Support::THttpServer feed; // answers 404: an automatic check shows nothing
        if (!c.ProfileChecks) {
            Storage::TConfigStorage store;
            Model::Config::TOperatorProfile p = store.LoadProfile();
            p.CheckUpdatesOnStartup = false;
            store.SaveProfile(p);
        }
        TMainFormOptions options;
        options.Arguments = QStringList{QStringLiteral("-nosplash"), QStringLiteral("-update-manifest"),
                                        feed.BaseUrl() + QStringLiteral("/latest.json")} +
                            c.Extra;
        TMainForm main(std::move(options));
        main.show();
        auto* watcher = main.findChild<QTimer*>(QStringLiteral("tmrThemeWatcher"));
        ASSERT_TRUE(watcher);
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(watcher, "timeout");
        if (c.Requests > 0) {
            EXPECT_TRUE(Support::PumpUntil([&] { return feed.Requests().size() >= c.Requests; }));
        }
        // Time for a check that should not have started to show itself.
        Support::PumpUntil([] { return false; }, std::chrono::milliseconds(400));
        EXPECT_EQ(feed.Requests().size(), c.Requests);
        main.close();
    }
}

// With a verified package waiting, closing skips the sign-off splash and the exit
// maintenance, in the close and in the destructor alike.
TEST(MainFormUpdate, APendingPackageClosesAtOnceWithoutSignOffOrExitMaintenance)
{
    Support::TAppDataDir dd;
    QTemporaryDir dir;
    const QString package =
        Support::BuildDebPackage(dir.path(), QStringLiteral("quillhaven_9.0_all.deb"), QStringLiteral("9.0"));
    ASSERT_FALSE(package.isEmpty()) << "dpkg-deb missing";
    std::uint64_t now = 50000;
    View::Splash::TSplashHost splash([&now] { return now; });
    int exitSteps = 0;
    {
        TMainFormOptions options;
        options.Splash = &splash;
        options.ExtraExitSteps.push_back({QStringLiteral("test step"), [&] { ++exitSteps; }});
        TMainForm main(std::move(options));
        main.show();
        Service::Update::SetPendingInstallerPath(package, Support::Sha256Sum(package));
        EXPECT_TRUE(main.close());
        EXPECT_TRUE(main.ShutdownCompleted());
        EXPECT_EQ(splash.ShutdownInstance(), nullptr) << "no sign-off splash";
        EXPECT_EQ(exitSteps, 0);
    }
    EXPECT_EQ(exitSteps, 0) << "nor in the destructor";
    QStringList opened;
    EXPECT_TRUE(Service::Update::LaunchPendingInstaller([&](const QString& AFolder) {
        opened << AFolder;
        return true;
    }));
    EXPECT_EQ(opened, QStringList{dir.path()});
}

// The real program with the switches: it asks the local feed once, with the
// cache-buster, the header and its agent, downloads nothing the operator did not
// ask for, closes on SIGTERM with code 0 and opens no folder. (Accepting the offer
// needs a click; MainFormUpdate.SwitchCheckOffersDownloadsClosesAndOpensTheFolderOnce
// drives that path through the same RunProgram.)
TEST(ProgramEntry, TheUpdateSwitchesAskTheLocalFeedOnceAndDownloadNothingUnasked)
{
    Support::TAppDataDir dd;
    TCacheHome cache;
    TLocalFeed feed;
    ASSERT_TRUE(feed.Feed.IsUp());
    // The desktop opener the program would call, recording instead.
    QTemporaryDir bin;
    const QString opened = bin.filePath(QStringLiteral("opened.log"));
    QFile opener(bin.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(opened).toUtf8());
    opener.close();
    opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the test's data and cache folders
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QH_PROGRAM), {QStringLiteral("-nosplash"), QStringLiteral("-update-manifest"),
                                               feed.ManifestUrl(), QStringLiteral("-check-update-now")});
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_TRUE(Support::PumpUntil([&] { return !feed.Feed.Requests().isEmpty(); }))
        << program.readAllStandardError().toStdString();
    // Time for a download that must not start.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const auto requests = feed.Feed.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].Path.startsWith("/latest.json?t=")) << requests[0].Path.toStdString();
    EXPECT_EQ(requests[0].CacheControl, "no-cache");
    EXPECT_EQ(requests[0].UserAgent,
              QStringLiteral("Quillhaven/%1 (https://%2)").arg(App::Paths::GetAppVersion(), Model::Product::Website()));
    EXPECT_TRUE(QDir(cache.UpdateFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(opened));
}

// While the package downloads, the menu entry says so, a check that was under way
// when it began does not turn the window back to the offer, and a manual check
// brings the window back in its state instead of asking the feed again.
TEST(MainFormUpdate, WhileDownloadingTheMenuSaysSoAndNoCheckTakesTheWindowFromIt)
{
    Support::TAppDataDir dd;
    TCacheHome cache;
    TLocalFeed feed;
    ASSERT_TRUE(feed.Feed.IsUp());
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-noupdatecheck"), QStringLiteral("-update-manifest"),
                         feed.ManifestUrl()};
    TMainForm main(std::move(options));
    main.show();
    View::Update::TUpdateForm* form = UpdateFormOf(main);
    auto* hamburger = main.findChild<QPushButton*>(QStringLiteral("btnHamburgerMenu"));
    auto* entry = main.findChild<QPushButton*>(QStringLiteral("btnMenuCheckUpdates"));
    ASSERT_TRUE(form && hamburger && entry);
    hamburger->click();
    EXPECT_EQ(entry->text(), QStringLiteral("   Check for Software Updates..."));
    entry->click();
    ASSERT_TRUE(Support::PumpUntil([&] { return form->isVisible() && form->Mode() == Model::UpdateWindow::udmAvailable; }));
    // A second check answers slowly (about 1 s), the package more slowly (about 3 s):
    // the check's answer arrives while the package downloads.
    feed.Feed.SetRoutes({QJsonObject{{"path", "/latest.json"}, {"file", "latest.json"}, {"chunk", 100}, {"delay_ms", 300}},
                         QJsonObject{{"path", "/quillhaven_9.0_all.deb"},
                                     {"file", "quillhaven_9.0_all.deb"},
                                     {"chunk", 1024},
                                     {"delay_ms", 150}}});
    entry->click();
    form->findChild<QPushButton*>(QStringLiteral("btnUpdateInstall"))->click();
    ASSERT_EQ(form->Mode(), Model::UpdateWindow::udmDownloading);
    const auto manifestRequests = [&] {
        int n = 0;
        for (const auto& r : feed.Feed.Requests())
            n += r.Path.startsWith("/latest.json?t=") ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(Support::PumpUntil([&] { return manifestRequests() == 2; }));
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(1500)); // the slow answer lands
    ASSERT_TRUE(main.isVisible()) << "the package came too soon for this test";
    EXPECT_EQ(form->Mode(), Model::UpdateWindow::udmDownloading);

    form->hide(); // out of sight; the download goes on
    hamburger->click();
    EXPECT_EQ(entry->text(), QStringLiteral("   Software Update (Downloading)..."));
    entry->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Mode(), Model::UpdateWindow::udmDownloading);
    // The verified package closes the main window.
    ASSERT_TRUE(Support::PumpUntil([&] { return !main.isVisible(); }, std::chrono::seconds(30)));
    EXPECT_EQ(manifestRequests(), 2) << "the check made while downloading asked nothing";
    EXPECT_EQ(feed.Feed.Requests().size(), 3);
    EXPECT_TRUE(Service::Update::LaunchPendingInstaller([](const QString&) { return true; }));
}
