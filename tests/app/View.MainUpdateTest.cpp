// The software update through the whole program: a local feed given by the
// "update-manifest" switch, the offer, the download, the close and the folder
// opened once after the message loop; a skipped version kept in the profile.
#include "View.Main.h"

#include "Model.Config.h"
#include "Service.Update.h"
#include "Storage.Config.h"
#include "Support.AppDataDir.h"
#include "Support.Pump.h"
#include "Support.UpdateFeed.h"
#include "View.About.h"
#include "View.Program.h"
#include "View.Update.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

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
    auto* aboutCheck = main.AboutForm()->findChild<QPushButton*>(QStringLiteral("btnAboutCheckUpdates"));
    ASSERT_TRUE(aboutCheck);
    EXPECT_TRUE(aboutCheck->isEnabled());
    aboutCheck->click();
    ASSERT_TRUE(Support::PumpUntil([&] { return form->isVisible(); }));
    EXPECT_EQ(form->Mode(), Model::UpdateWindow::udmAvailable);
    form->findChild<QPushButton*>(QStringLiteral("btnUpdateSkip"))->click();
    EXPECT_EQ(main.ConfigStorage()->LoadProfile().SkippedUpdateVersion, "9.0");
    main.close();
}
