// The update window driven by its buttons and keys, with a real update service
// downloading from a loopback server of the test's own.
#include "View.Update.h"

#include "Service.Update.h"
#include "Support.HttpServer.h"
#include "Support.Pump.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using namespace View::Update;
using Model::Update::TQuillUpdateManifest;
using Model::UpdateWindow::udmAvailable;
using Model::UpdateWindow::udmDownloading;
using Model::UpdateWindow::udmError;

// Each test gets its own server, folder, pool, service and window. The window holds a plain
// pointer to the service, so the two are taken down in the order TearDown sets.
class UpdateWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The download never answers until it is cancelled.
        FServer.SetRoute("/hold.deb", Support::Silent());
        // The manifest switch points at the loopback server, which admits its download address
        // although the update host is a different name.
        Service::Update::TUpdateServiceOptions o;
        o.UpdateHost = QStringLiteral("quillhaven.example");
        o.ManifestSwitch = FServer.BaseUrl() + QStringLiteral("/latest.json");
        o.UpdateFolder = FFolder.path();
        // Downloads run on a pool of the fixture's own, so TearDown can wait for exactly this
        // test's tasks.
        o.Pool = &FPool;
        FService = std::make_unique<Service::Update::TUpdateService>(o);
        FForm.AttachService(FService.get());
    }
    // The window is hidden while its service still exists, then the service goes, and last the
    // pool is drained. After that no download task is left that could still use the server or the
    // folder when those members are destroyed.
    void TearDown() override
    {
        FForm.hide();
        FService.reset();
        FPool.waitForDone();
    }

    // An offer whose download leads to the silent route. The digest has the 64 hex digits of a
    // SHA-256 but belongs to no file the tests write.
    TQuillUpdateManifest Manifest() const
    {
        TQuillUpdateManifest m = TQuillUpdateManifest::CreateEmpty(QStringLiteral("quillhaven.example"));
        m.IsValid = true;
        m.Version = QStringLiteral("9.0");
        m.DownloadUrl = FServer.BaseUrl() + QStringLiteral("/hold.deb");
        m.FileName = QStringLiteral("quillhaven_9.0_all.deb");
        m.Sha256Hex = QString(64, u'a');
        return m;
    }
    // Looks a button up by its object name and gives null when there is none. The tests use the
    // result unchecked, so renaming a button in the window crashes them instead of failing an
    // expectation.
    QPushButton* Button(const char* AName) { return FForm.findChild<QPushButton*>(QString::fromLatin1(AName)); }

    Support::THttpServer FServer;
    QTemporaryDir FFolder;
    QThreadPool FPool;
    std::unique_ptr<Service::Update::TUpdateService> FService;
    TUpdateForm FForm{QStringLiteral("quillhaven.example")};
};

TEST_F(UpdateWindowTest, EscapeWhileDownloadingCancelsAndStaysThenCloses)
{
    FForm.ShowUpdateAvailable(Manifest(), QString());
    ASSERT_TRUE(FForm.isVisible());
    QTest::mouseClick(Button("btnUpdateInstall"), Qt::LeftButton);
    EXPECT_EQ(FForm.Mode(), udmDownloading);
    EXPECT_EQ(FForm.ProgressText(), "Connecting to quillhaven.example (Installer)...");
    EXPECT_FALSE(Button("btnUpdateSkip")->isVisible());
    EXPECT_EQ(Button("btnUpdateClose")->text(), "Cancel Download");
    // Waiting for the request to reach the server makes sure that Escape interrupts a transfer
    // under way and not one still waiting to start.
    ASSERT_TRUE(Support::PumpUntil([&] { return !FServer.Requests().isEmpty(); }));

    QTest::keyClick(&FForm, Qt::Key_Escape);
    EXPECT_TRUE(FForm.isVisible()) << "the cancel is asked for, the window stays";
    // The cancel ends on a later turn of the event loop, so the return to the offer has to be
    // pumped for. Only then does a second Escape close the window.
    ASSERT_TRUE(Support::PumpUntil([&] { return FForm.Mode() == udmAvailable; }));
    EXPECT_FALSE(FService->IsDownloading());
    EXPECT_TRUE(Button("btnUpdateInstall")->isVisible());
    QTest::keyClick(&FForm, Qt::Key_Escape);
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_TRUE(QDir(FFolder.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateWindowTest, ClosingWhileDownloadingHidesAndCancels)
{
    FForm.ShowUpdateAvailable(Manifest(), QString());
    QTest::mouseClick(Button("btnUpdateInstall"), Qt::LeftButton);
    ASSERT_TRUE(FService->IsDownloading());
    FForm.close();
    EXPECT_FALSE(FForm.isVisible());
    // The window hides at once, but the download ends later. The hidden window must still take the
    // completion and go back to the offer, or its next showing would start in the downloading
    // state.
    ASSERT_TRUE(Support::PumpUntil([&] { return !FService->IsDownloading(); }));
    EXPECT_EQ(FForm.Mode(), udmAvailable);
}

TEST_F(UpdateWindowTest, ButtonsOfOfferAndErrorRaiseTheirEvents)
{
    QStringList skipped;
    int retries = 0;
    FForm.OnSkipVersion = [&](const QString& AVersion) { skipped << AVersion; };
    FForm.ShowUpdateAvailable(Manifest(), QStringLiteral("busy"));
    QTest::mouseClick(Button("btnUpdateSkip"), Qt::LeftButton);
    EXPECT_EQ(skipped, QStringList{"9.0"});
    EXPECT_FALSE(FForm.isVisible());

    // A text of blanks only counts as no text, so the window puts its own advice there.
    FForm.ShowCheckError(QStringLiteral("   "));
    EXPECT_EQ(FForm.Mode(), udmError);
    EXPECT_TRUE(FForm.findChild<QLabel*>("lblUpdateNotes")->text().contains(
        "Please check your internet connection and try again."));
    EXPECT_FALSE(Button("btnUpdateInstall")->isVisible()) << "no retry without a handler";
    EXPECT_TRUE(Button("btnUpdateClose")->isVisible());
    // The install button doubles as the retry button on the error page. The handler is set before
    // the error is shown again, and this time the button appears.
    FForm.OnRetryManualCheck = [&](QObject*) { ++retries; };
    FForm.ShowCheckError(QStringLiteral("Update server returned HTTP 500."));
    ASSERT_TRUE(Button("btnUpdateInstall")->isVisible());
    QTest::mouseClick(Button("btnUpdateInstall"), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(FForm.isVisible());

    // A failed download lands in the error page with its text.
    FForm.ShowUpdateAvailable(Manifest(), QString());
    // The completion is called directly, so this part needs neither the server nor the service.
    FForm.HandleDownloadComplete(false, false, {}, QStringLiteral("Download failed with HTTP 404."));
    EXPECT_EQ(FForm.Mode(), udmError);
    EXPECT_TRUE(FForm.findChild<QLabel*>("lblUpdateNotes")->text().contains("Download failed with HTTP 404."));
}

TEST_F(UpdateWindowTest, AVerifiedPackageIsHandedOnAndKeptPending)
{
    QStringList ready;
    FForm.OnReadyToInstall = [&](const QString& APath) { ready << APath; };
    FForm.ShowUpdateAvailable(Manifest(), QString());
    QFile package(FFolder.filePath("quillhaven_9.0_all.deb"));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write("!<arch>\n" + QByteArray(5000, 'x'));
    package.close();
    // The package was written by the test and the success is reported by hand, so the window hands
    // the path on without any download having run.
    FForm.HandleDownloadComplete(true, false, package.fileName(), {});
    EXPECT_FALSE(FForm.isVisible());
    EXPECT_EQ(ready, QStringList{package.fileName()});
    EXPECT_TRUE(Service::Update::HasPendingInstaller());
    // Verified against the manifest's digest, which this file does not have.
    EXPECT_FALSE(Service::Update::LaunchPendingInstaller([](const QString&) { return true; }));
}

TEST_F(UpdateWindowTest, ThemeWhileHiddenRestylesOnTheNextShowing)
{
    FForm.ShowUpToDate(QStringLiteral("1.0"));
    FForm.hide();
    // A hidden window only notes the new theme. The next showing applies it and clears the mark,
    // while a visible window restyles within the call and never stays marked.
    FForm.ApplyTheme(false);
    EXPECT_TRUE(FForm.IsThemeDirty());
    FForm.show();
    EXPECT_FALSE(FForm.IsThemeDirty());
    FForm.ApplyTheme(true);
    EXPECT_FALSE(FForm.IsThemeDirty()) << "while visible at once";
}

} // namespace
