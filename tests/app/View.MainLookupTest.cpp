// The configuration window's "Auto-Fill from Lookup" and "Test Connection", bound
// by the main window to the lookup service and the outside-service client, and the
// callsign lookup window in the main window, driven by object name against the
// fake services.
#include "View.Main.h"

#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "Support.AppDataDir.h"
#include "Support.FakeServices.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "View.CallsignLookup.h"
#include "View.Config.h"
#include "View.ControlHints.h"
#include "View.RigMemory.h"
#include "View.BandActivity.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

namespace {

// ASSERT cannot be used in a function that returns a value, so a missing or differently typed
// control is recorded by name here and null goes back to the caller.
template <typename T>
T* Named(QWidget* AParent, const char* AName)
{
    T* w = AParent->findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(w, nullptr) << AName;
    return w;
}

} // namespace

TEST(MainFormLookups, AutoFillFillsTheProfileAndCreatesTheHomeLocation)
{
    Support::TAppDataDir dd;
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TMainFormOptions options;
    // Sends the lookup to the local fake, so the record checked below does not depend on a network
    // or a real account.
    options.ServiceBaseUrl = fake.BaseUrl();
    TMainForm form(options);
    TConfigForm* config = form.Help().ConfigForm();
    ASSERT_NE(config, nullptr);

    // Entered in lower case with a portable suffix. The stored location name further down shows
    // both effects: the call is put in upper case and the suffix stays.
    Named<QLineEdit>(config, "edtProfCallsign")->setText(QStringLiteral("w1aw/p"));
    auto* autoFill = Named<QPushButton>(config, "btnProfAutoFill");
    QTest::mouseClick(autoFill, Qt::LeftButton);
    auto* badge = Named<QLabel>(config, "lblCfgStatusBadge");
    // The answer arrives through the event loop after the click has returned, so events are pumped
    // until the badge changes. If it never does, the text it stopped at is printed.
    ASSERT_TRUE(Support::PumpUntil([&] { return badge->text() == QLatin1String("AUTO-FILLED"); }))
        << badge->text().toStdString();
    EXPECT_TRUE(autoFill->isEnabled());
    EXPECT_EQ(Named<QLineEdit>(config, "edtProfFullName")->text(), QStringLiteral("ARRL HQ OPERATORS CLUB"));
    EXPECT_EQ(Named<QLineEdit>(config, "edtProfCountry")->text(), QStringLiteral("United States"));

    const auto locations = form.ConfigStorage()->GetLocations();
    // Has to stop the test on a mismatch, since first() below may not be called on an empty list.
    ASSERT_EQ(locations.size(), 1);
    EXPECT_EQ(locations.first().Name, QStringLiteral("Home QTH (W1AW/P)"));
    EXPECT_EQ(locations.first().GridSquare, QStringLiteral("FN31pr"));
}

TEST(MainFormLookups, TestConnectionShowsAndStoresTheResult)
{
    Support::TAppDataDir dd;
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    TMainFormOptions options;
    options.ServiceBaseUrl = fake.BaseUrl();
    TMainForm form(options);
    TConfigForm* config = form.Help().ConfigForm();
    ASSERT_NE(config, nullptr);

    // The first service of the list is QRZ.
    auto* list = Named<QListWidget>(config, "lbCfgServices");
    ASSERT_GT(list->count(), 0);
    // The service is selected before anything is typed, so that the account and endpoint entered
    // below belong to it.
    list->setCurrentRow(0);
    Named<QLineEdit>(config, "edtSvcUsername")->setText(QStringLiteral("op"));
    // The semicolon, ampersand, percent sign and space all have a meaning in a URL or may not
    // stand in one, so the login succeeds only if the password is escaped on its way to the
    // service.
    Named<QLineEdit>(config, "edtSvcPassword")->setText(QStringLiteral("secret;&% pw"));
    // The catalogue's own endpoint would reach the real service.
    Named<QLineEdit>(config, "edtSvcEndpoint")->setText(fake.BaseUrl() + QStringLiteral("/qrz/xml/current/"));
    QTest::mouseClick(Named<QPushButton>(config, "btnSvcTest"), Qt::LeftButton);
    auto* badge = Named<QLabel>(config, "lblCfgStatusBadge");
    // Either outcome ends the wait. A refused login is then reported at once by the next check
    // instead of running into the timeout.
    ASSERT_TRUE(Support::PumpUntil([&] {
        return badge->text() == QLatin1String("CONNECTED") || badge->text() == QLatin1String("TEST RESULT");
    }));
    EXPECT_EQ(badge->text(), QStringLiteral("CONNECTED"));
    EXPECT_EQ(Named<QLabel>(config, "lblCfgStatusText")->text(),
              QStringLiteral("QRZ XML authenticated (Subscription: Wed Jan 1 2031)."));
    Model::Config::TExternalServiceConfig stored;
    ASSERT_TRUE(form.ConfigStorage()->GetService(QStringLiteral("QRZ"), stored));
    // The stored status is the same sentence the window shows, and the check after it makes sure
    // that no part of the password got into it.
    EXPECT_EQ(stored.LastTestStatus, QStringLiteral("QRZ XML authenticated (Subscription: Wed Jan 1 2031)."));
    EXPECT_FALSE(stored.LastTestStatus.contains(QLatin1String("secret")));
}

namespace {

using View::CallsignLookup::TCallsignLookupForm;

// The label holds rich text. Turning it into plain text first lets a test look for a phrase even
// where markup divides it.
QString Line(QWidget* AWindow, const char* ALabel)
{
    QTextDocument doc;
    doc.setHtml(Named<QLabel>(AWindow, ALabel)->text());
    return doc.toPlainText();
}

} // namespace

TEST(MainFormLookupWindow, OpenedBySwitchAndShortcutsFromEitherWindow)
{
    Support::TAppDataDir dd;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-lookup")};
    TMainForm form(std::move(options));
    TCallsignLookupForm* window = form.Lookup().CallsignLookupForm();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible()) << "created hidden";
    form.show();
    // The switch takes effect only after the main window is shown and events have run; building
    // the form alone leaves the lookup window hidden, as checked above.
    ASSERT_TRUE(Support::PumpUntil([&] { return window->isVisible(); })) << "-lookup opens it at start";
    EXPECT_EQ(window->StatusPillState().Text, QStringLiteral("CACHE READY (0)"));
    EXPECT_TRUE(window->CurrentRecord().Callsign.isEmpty());
    EXPECT_EQ(View::ControlHints::ControlHint(Named<QPushButton>(window, "btnForceRefresh")),
              QStringLiteral("Look up the callsign online again, ignoring and replacing the cached record."))
        << "registered with the hover hints";

    // From inside the window the main window's shortcuts work; Ctrl+Shift+L is its own.
    auto* search = Named<QLineEdit>(window, "edtCallsign");
    // Qt delivers shortcuts according to the active window, so the test activates the window it is
    // about to type in, here and again before the main window's turn.
    QApplication::setActiveWindow(window);
    search->setFocus();
    // Typed into the lookup window's edit field, yet it opens the memory window, which belongs to
    // the main window.
    QTest::keyClick(search, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(form.Rig().RigMemoryForm()->isVisible());
    QTest::keyClick(search, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window->isVisible());

    QApplication::setActiveWindow(&form);
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(window->isVisible()) << "Ctrl+Shift+L in the main window opens it";
    // The same keys close the window again, so the shortcut is a toggle in the main window too.
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window->isVisible());
}

TEST(MainFormLookupWindow, SpotLookupOpensOnTheBaseCallAndLinksGoThroughTheCheckedOpener)
{
    Support::TAppDataDir dd;
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    // Declared before the form because the opener below captures it by reference and has to find
    // it alive for as long as the form exists.
    QList<QUrl> opened;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    options.ServiceBaseUrl = fake.BaseUrl();
    options.OpenUrl = [&](const QUrl& AUrl) { opened << AUrl; };
    TMainForm form(std::move(options));
    TCallsignLookupForm* window = form.Lookup().CallsignLookupForm();
    ASSERT_NE(window, nullptr);

    // Calls the band window's callback directly, as a lookup from a spot would. Unlike the profile
    // auto-fill, this path drops the suffix: "w1aw/p" arrives in the edit field as "W1AW".
    form.Bands().BandActivity()->OnLookupCallsign(QStringLiteral("w1aw/p"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(Named<QLineEdit>(window, "edtCallsign")->text(), QStringLiteral("W1AW"));
    ASSERT_TRUE(Support::PumpUntil([&] { return window->CurrentRecord().Callsign == QLatin1String("W1AW"); }));
    EXPECT_EQ(window->StatusPillState().Text, QStringLiteral("W1AW  |  LIVE"));
    // The record fetched live was also put into the cache, which was empty in the new data
    // directory.
    EXPECT_EQ(Named<QLabel>(window, "lblCacheCount")->text(), QStringLiteral("Cached Callsigns (1)"));

    QTest::mouseClick(Named<QPushButton>(window, "btnOpenQRZ"), Qt::LeftButton);
    // Exactly one address has to reach the opener passed in the options. The size is asserted
    // first because first() needs an element.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://www.qrz.com/db/W1AW")));
}

TEST(MainFormLookupWindow, DiagnosticsFollowContactsOnEitherCardAndConfigurationChanges)
{
    Support::TAppDataDir dd;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    options.ShowMessage = [](const QString&, bool) {};
    TMainForm form(std::move(options));
    form.show();
    TCallsignLookupForm* window = form.Lookup().CallsignLookupForm();
    ASSERT_NE(window, nullptr);
    // Reads the label anew at each call, so every check sees its current text.
    const auto records = [&] { return Line(window, "lblDiagRecords"); };
    EXPECT_TRUE(records().contains(QLatin1String("| 0 logged contacts |"))) << records().toStdString();

    // Enters and saves a contact on whichever card the control names select. The fields are
    // emptied and then typed key by key, so the card sees the same edits as from an operator.
    const auto save = [&](const char* ACallEdit, const char* AFreqEdit, const char* ASave, const char* ACall) {
        auto* call = Named<QLineEdit>(&form, ACallEdit);
        call->clear();
        QTest::keyClicks(call, QString::fromLatin1(ACall));
        auto* freq = Named<QLineEdit>(&form, AFreqEdit);
        freq->clear();
        QTest::keyClicks(freq, QStringLiteral("14.074"));
        QTest::mouseClick(Named<QPushButton>(&form, ASave), Qt::LeftButton);
    };
    save("edtRigLogCallsign", "edtRigLogFreq", "btnRigLogSave", "q9qe");
    EXPECT_TRUE(records().contains(QLatin1String("| 1 logged contacts |"))) << "the quick entry's save";
    // The logbook card is on the second main tab, which has to be current before its fields are
    // used.
    form.findChild<QTabWidget*>(QStringLiteral("tabMainTools"))->setCurrentIndex(1);
    save("edtLogCallsign", "edtLogFreq", "btnLogSave", "q9lb");
    EXPECT_TRUE(records().contains(QLatin1String("| 2 logged contacts |"))) << "the logbook card's save";

    // Written straight into the database file, past the program, so neither card reports a save.
    // Only the notification below can bring the count from 2 to 3.
    Support::Sqlite3Lines(dd.DatabasePath(),
                          QStringLiteral("INSERT INTO ContactLog (Callsign, ContactTimeUTC, ContactEpoch) VALUES "
                                         "('Q9XX','2026-01-02T03:04:05Z',1);"));
    // The first pair of parentheses fetches the stored callback, the second runs it, as a change
    // in the configuration window would.
    form.Help().ConfigForm()->OnConfigurationChanged()();
    EXPECT_TRUE(records().contains(QLatin1String("| 3 logged contacts |"))) << records().toStdString();
}

TEST(MainFormLookupWindow, BoundsListWidthAndTabAreRestoredAndSavedInTheExitBatch)
{
    Support::TAppDataDir dd;
    {
        Storage::TBandActivityStorage settings{QString()};
        // Seeded before the form is built, since the window takes its bounds and tab from the
        // store when it is created. The list width of 900 is too large on purpose.
        settings.SaveSettingsBatch({{"ui_lookup_left_w", "900"},
                                    {"ui_details_tab", "2"},
                                    {"ui_lookup_win_left", "10"},
                                    {"ui_lookup_win_top", "20"},
                                    {"ui_lookup_win_width", "930"},
                                    {"ui_lookup_win_height", "590"}});
    }
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        TMainForm form(std::move(options));
        TCallsignLookupForm* window = form.Lookup().CallsignLookupForm();
        ASSERT_NE(window, nullptr);
        // Only lower bounds are checked, because the exact size may be adjusted to the display;
        // the saved 930 x 590 lies above both.
        EXPECT_GE(window->width(), 920);
        EXPECT_GE(window->height(), 580);
        EXPECT_EQ(Named<QTabWidget>(window, "tabDetails")->currentIndex(), 2);
        form.Lookup().OpenCallsignLookupWindow(QString(), false);
        // The panel gets its width when the opened window is laid out, so the events have to run
        // before it is measured.
        QApplication::processEvents();
        EXPECT_EQ(Named<QWidget>(window, "pnlLeft")->width(), 560) << "900 applies as 560";
        Named<QTabWidget>(window, "tabDetails")->setCurrentIndex(1);
        // A change made after the restore is stored straight away, before the exit batch runs.
        EXPECT_EQ(form.SettingsStorage()->LoadSetting("ui_details_tab"), "1") << "stored at once after the restore";
        Named<QTabWidget>(window, "tabDetails")->setCurrentIndex(0);
        // A size different from the restored one, so the values read at the end can only come from
        // this run. The window is saved when the form is destroyed at the end of this block,
        // without a call to close().
        window->resize(1000, 640);
    }
    Storage::TBandActivityStorage settings{QString()};
    EXPECT_EQ(settings.LoadSetting("ui_details_tab"), "0");
    // The width actually applied is written back, not the 900 that was read, so the stored value
    // is corrected by one run.
    EXPECT_EQ(settings.LoadSetting("ui_lookup_left_w"), "560");
    EXPECT_EQ(settings.LoadSetting("ui_lookup_win_width"), "1000");
    EXPECT_EQ(settings.LoadSetting("ui_lookup_win_height"), "640");
}

TEST(MainFormLookups, TheMemoryWindowImportsRepeatersThroughTheOutsideServiceClient)
{
    Support::TAppDataDir dd;
    Support::TFakeServices fake;
    ASSERT_TRUE(fake.IsUp());
    {
        // The stored directory settings name the fake's export address.
        Storage::TConfigStorage config;
        Model::Config::TExternalServiceConfig directory;
        // A new database already has an entry for this service. It is loaded and only two fields
        // are changed, which keeps the rest as it was when it is saved again.
        ASSERT_TRUE(config.GetService(QStringLiteral("REPEATERBOOK"), directory));
        directory.Username = QStringLiteral("op@example.org");
        directory.EndpointUrl = fake.BaseUrl() + QStringLiteral("/repeaterbook/api/export.php");
        // Stored before the form is built, so the main window starts with the fake's address
        // already in place.
        config.SaveService(directory);
    }
    TMainFormOptions options;
    options.ServiceBaseUrl = fake.BaseUrl();
    TMainForm form(options);
    View::RigMemory::TRigMemoryForm* memory = form.Rig().RigMemoryForm();
    ASSERT_NE(memory, nullptr);
    memory->OpenWindow(Model::RigControl::TRigSnapshot::CreateDefault());
    auto* button = Named<QPushButton>(memory, "btnMemRepeaterBook");
    ASSERT_TRUE(button->isEnabled()) << "bound to the main window's client";
    QTest::mouseClick(button, Qt::LeftButton);
    // The prompt can be found right after the click, so it does not hold up the caller in a loop
    // of its own, and the test can fill it in directly.
    auto* prompt = memory->findChild<QDialog*>(QStringLiteral("RepeaterBookPrompt"));
    ASSERT_NE(prompt, nullptr);
    Named<QLineEdit>(prompt, "edtRbQuery")->setText(QStringLiteral("MI, Detroit"));
    QTest::mouseClick(Named<QPushButton>(prompt, "btnRbOk"), Qt::LeftButton);
    auto* status = Named<QLabel>(memory, "lblMemStatusText");
    // Waits for the busy flag and not for a certain text, so a failed import ends the wait as well
    // and its message shows up in the next check.
    ASSERT_TRUE(Support::PumpUntil([&] { return !memory->RepeaterBookBusy(); }));
    EXPECT_EQ(status->text(), QStringLiteral("RepeaterBook import complete: 2 added, 0 updated for \"MI, Detroit\"."));
    // Two added and none updated leave exactly two presets, so the list was empty before the
    // import.
    EXPECT_EQ(memory->Presets().size(), 2);
}
