// The configuration window driven as an operator would: controls found by name,
// typed into and clicked with QTest, against a real database file whose contents
// the sqlite3 tool reads back.
#include "View.Config.h"
#include "Support.QtPrinters.h"
#include "View.ConfigWidgets.h"

#include "Storage.Config.h"
#include "Storage.Database.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace Model::Config;
using Storage::TConfigStorage;

namespace {

// Shared fixture: one real configuration window on one real store, with both callbacks recorded.
// Tests act through the named controls, usually inside RunOpen, then read the result back from the
// database file with Stored or Dump, so the window's own view of its data is never taken as proof
// that something was saved. Both callbacks are set before the store is attached, so nothing the
// form reports from then on is missed.
class ConfigFormTest : public testing::Test
{
protected:
    ConfigFormTest()
    {
        FForm.SetOnConfigurationChanged([this] { ++FChanged; });
        FForm.SetOnLiveHintSettingChanged([this](bool AOn) { FHints.push_back(AOn); });
        FForm.AttachDependencies(&FStore);
    }

    // Looks the control up by object name and type anywhere below the form, so hidden pages are
    // found as well. It uses EXPECT because the fatal ASSERT macros only work in functions
    // returning void. The failure message carries the missing name.
    template <typename T> T* Get(const char* AName)
    {
        T* w = FForm.findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QLineEdit* Edit(const char* AName) { return Get<QLineEdit>(AName); }
    QComboBox* Combo(const char* AName) { return Get<QComboBox>(AName); }
    QCheckBox* Check(const char* AName) { return Get<QCheckBox>(AName); }
    QPushButton* Button(const char* AName) { return Get<QPushButton>(AName); }
    QString Badge() { return Get<QLabel>("lblCfgStatusBadge")->text(); }
    QString StatusText() { return Get<QLabel>("lblCfgStatusText")->text(); }
    QString CurrentPage() { return Get<QTabWidget>("tabConfigPages")->currentWidget()->objectName(); }

    // Replaces the text rather than adding to it: the field is cleared, then each character
    // arrives as its own key event. The events go straight to the widget, so fields on a page not
    // in front, or in a closed window, can be typed into.
    void Type(const char* AName, const QString& AText)
    {
        QLineEdit* e = Edit(AName);
        e->clear();
        QTest::keyClicks(e, AText);
    }
    void Click(const char* AName) { QTest::mouseClick(Button(AName), Qt::LeftButton); }
    // The item text must match exactly, case included, since that is how findText searches by
    // default. The ASSERT leaves only this helper, so the calling test goes on with the old
    // selection after reporting the failure.
    void Pick(const char* AName, const QString& AItem)
    {
        QComboBox* c = Combo(AName);
        const int i = c->findText(AItem);
        ASSERT_GE(i, 0) << AItem.toStdString();
        c->setCurrentIndex(i);
    }

    // Opens the window modally at APage, runs ABody inside the modal loop and
    // closes it with Close when ABody left it open. Returns the dialog result.
    int RunOpen(int APage, const std::function<void()>& ABody)
    {
        // Queued before OpenScreen blocks, so it fires once the modal event loop is running. The
        // reject afterwards is what keeps a test from hanging: a failed ASSERT in ABody returns
        // from ABody only, and the window is still closed here.
        QTimer::singleShot(0, &FForm, [this, ABody] {
            ABody();
            if (FForm.isVisible())
                FForm.reject();
        });
        return FForm.OpenScreen(APage);
    }

    // Reads through the sqlite3 tool instead of FStore, so only what reached the file counts. An
    // absent key gives the marker text "<no row>", and a key stored twice would show as two lines
    // and fail the comparison.
    QString Stored(const char* AKey)
    {
        const QStringList rows = Support::Sqlite3Lines(
            FDir.DatabasePath(),
            QStringLiteral("SELECT KeyValue FROM OperatorProfileKV WHERE KeyName = '%1';").arg(AKey));
        return rows.isEmpty() ? QStringLiteral("<no row>") : rows.join('\n');
    }
    // A snapshot of both tables for before and after comparisons. Profile rows are sorted by key
    // so that the order in which they were written makes no difference.
    QStringList Dump()
    {
        return Support::Sqlite3Lines(FDir.DatabasePath(), "SELECT KeyName, KeyValue FROM OperatorProfileKV ORDER BY "
                                                          "KeyName; SELECT * FROM StationCallsigns;");
    }

    // The declaration order matters. Members are built top down and destroyed bottom up, so the
    // directory exists before the store and outlives it, and the form is gone before the store
    // whose address it was given.
    Support::TTempDataDir FDir;
    TConfigStorage FStore;
    TConfigForm FForm;
    int FChanged = 0;
    // Every value the form reported, in order. The sequence matters as much as the last value,
    // because it tells a live click from the restore on closing.
    std::vector<bool> FHints;
};

TEST_F(ConfigFormTest, FrameHasEveryNamedControlAndOpensAtTheRequestedPage)
{
    EXPECT_EQ(FForm.windowTitle(), "Quillhaven - Station & Service Configuration");
    EXPECT_EQ(FForm.size(), QSize(1080, 720));
    EXPECT_EQ(FForm.minimumSize(), QSize(840, 560));
    for (const char* name :
         {"recCfgBanner",       "lblCfgTitle",       "lblCfgSubtitle",  "btnCfgHelp",      "recCfgStatus",
          "lblCfgStatusBadge",  "lblCfgStatusText",  "aniCfgBusy",      "btnCfgSaveClose", "btnCfgClose",
          "tabConfigPages",     "tabCfgProfile",     "tabCfgCallsigns", "tabCfgLocations", "tabCfgServices",
          "tabCfgDefaults",     "recCfgProfileCard", "lblProfHeader",   "btnProfAutoFill", "btnProfSave",
          "recCfgDefaultsCard", "lblDefHeader",      "btnDefSave"})
        EXPECT_NE(FForm.findChild<QWidget*>(name), nullptr) << name;

    auto* tabs = Get<QTabWidget>("tabConfigPages");
    ASSERT_EQ(tabs->count(), 5);
    // A doubled ampersand is how Qt shows a literal one, since a single one marks a shortcut key.
    // The text getters return the raw form, so the doubled sign is expected here.
    const char* captions[] = {"Operator Info", "Callsigns", "TX Locations", "Services && APIs", "Operating && Rig"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(Button("btnCfgSaveClose")->text(), "Save && Done");

    // The rows depend on their order, because an index outside 0 to 4 leaves the page as it was.
    // After 2 opens Locations, both 5 and -1 must still show Locations; after 1 opens Callsigns,
    // 99 must still show Callsigns.
    const struct
    {
        int Index;
        const char* Page;
    } opens[] = {{2, "tabCfgLocations"}, {5, "tabCfgLocations"}, {-1, "tabCfgLocations"}, {4, "tabCfgDefaults"},
                 {0, "tabCfgProfile"},   {3, "tabCfgServices"},  {1, "tabCfgCallsigns"},  {99, "tabCfgCallsigns"}};
    for (const auto& o : opens) {
        // Captured inside the modal loop and checked outside it, because by the time RunOpen
        // returns the window is hidden again.
        QString shown;
        bool modal = false;
        RunOpen(o.Index, [&] {
            shown = CurrentPage();
            modal = FForm.isModal() && FForm.isVisible();
        });
        EXPECT_EQ(shown, o.Page) << o.Index;
        EXPECT_TRUE(modal);
        EXPECT_FALSE(FForm.isVisible()) << "closed, hidden, not freed";
    }
    EXPECT_EQ(Badge(), "READY");
    EXPECT_EQ(StatusText(),
              "Manage your operator profile, station callsigns, transmit QTH locations, and service integrations.");
    EXPECT_EQ(Get<QLabel>("lblCfgSubtitle")->text(), "Station Profile Not Configured  |  2 Service(s) Enabled");
}

// The window is never opened here, so these values must be in place once the store is attached,
// with nothing yet saved in it.
TEST_F(ConfigFormTest, FreshWindowShowsTheProfileDefaults)
{
    EXPECT_EQ(Combo("cmbProfClass")->currentText(), "General");
    EXPECT_EQ(Combo("cmbDefBand")->currentText(), "20m");
    EXPECT_EQ(Combo("cmbDefMode")->currentText(), "SSB");
    EXPECT_EQ(Combo("cmbDefSpotAge")->currentText(), "10 minutes");
    EXPECT_EQ(Combo("cmbDefUnits")->currentText(), "Imperial (miles / feet)");
    EXPECT_EQ(Combo("cmbDefModeWarn")->currentIndex(), 0);
    EXPECT_EQ(Edit("edtProfCountry")->text(), "United States");
    EXPECT_EQ(Edit("edtDefPower")->text(), "100");
    EXPECT_TRUE(Check("chkDefAutoLookup")->isChecked());
    EXPECT_FALSE(Check("chkDefSdrFollowsRig")->isChecked());
    EXPECT_EQ(Edit("edtProfCallsign")->placeholderText(), "e.g. W1AW");
    // With fixed lists the user can only choose an existing item, so stored text that matches none
    // has to be mapped to one when loaded.
    for (QComboBox* c : FForm.findChildren<QComboBox*>())
        EXPECT_FALSE(c->isEditable()) << c->objectName().toStdString();
}

TEST_F(ConfigFormTest, OperatorProfileSavesTrimmedAndReopensWithTheStoredValues)
{
    RunOpen(0, [&] {
        // Covers two changes at once: the outer spaces are removed and the letters are raised, so
        // "  q9xyz " is stored as "Q9XYZ". The name below is only trimmed and keeps its case.
        Type("edtProfCallsign", "  q9xyz ");
        Type("edtProfFullName", " Ada Quill ");
        Type("edtProfHandle", "Ada");
        Pick("cmbProfClass", "Extra");
        Type("edtProfCountry", "Testland");
        Type("edtProfRadioId", "3100001");
        Type("edtProfCQZone", " 5");
        Type("edtProfITUZone", "8 ");
        Type("edtProfEmail", "ada@example.org");
        Pick("cmbProfQslRouting", "LoTW Only");
        Type("edtProfClubs", "SKCC #1");
        Type("edtProfWebsite", "https://example.org/q9xyz");
        Click("btnProfSave");
        EXPECT_EQ(Badge(), "PROFILE SAVED");
        EXPECT_EQ(StatusText(), "Saved operator identity and license profile.");
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skSuccess);
        EXPECT_EQ(Get<QLabel>("lblCfgSubtitle")->text(), "TX Callsign: Q9XYZ  |  2 Service(s) Enabled");
    });
    // One save gives one notification, and opening, typing and closing add none.
    EXPECT_EQ(FChanged, 1);
    EXPECT_EQ(Stored("primary_callsign"), "Q9XYZ");
    EXPECT_EQ(Stored("full_name"), "Ada Quill");
    EXPECT_EQ(Stored("license_class"), "Extra");
    EXPECT_EQ(Stored("cq_zone"), "5");
    EXPECT_EQ(Stored("itu_zone"), "8");
    EXPECT_EQ(Stored("qsl_routing"), "LoTW Only");
    EXPECT_EQ(Stored("website"), "https://example.org/q9xyz");
    // The store made the first station callsign from the profile.
    EXPECT_EQ(Support::Sqlite3Lines(FDir.DatabasePath(), "SELECT Callsign, RoleLabel, LicenseClass, IsActive FROM "
                                                         "StationCallsigns;"),
              QStringList{"Q9XYZ|Primary|Extra|1"});

    // Typed-over text is dropped by the next opening, which shows the store again.
    Type("edtProfFullName", "scratch");
    RunOpen(0, [&] {
        EXPECT_EQ(Edit("edtProfCallsign")->text(), "Q9XYZ");
        EXPECT_EQ(Edit("edtProfFullName")->text(), "Ada Quill");
        EXPECT_EQ(Combo("cmbProfClass")->currentText(), "Extra");
        EXPECT_EQ(Combo("cmbProfQslRouting")->currentText(), "LoTW Only");
        EXPECT_EQ(Edit("edtProfRadioId")->text(), "3100001");
    });
}

TEST_F(ConfigFormTest, OperatingDefaultsMapToTheirStoredForms)
{
    // Stored values that no list item spells out, as another program or an older
    // version may have left them.
    {
        // Loads first and changes single fields, so the rest of the profile stays valid. Saving
        // through the store directly bypasses the form, which is why FChanged is still expected to
        // be 1 after the one click below.
        TOperatorProfile p = FStore.LoadProfile();
        p.LicenseClass = "Technician Plus";
        p.DefaultBand = "40";
        p.DistanceUnit = "METRIC";
        p.SpotMaxAgeMinutes = 45;
        p.ModeWarningPolicy = TModeWarningPolicy::mwpDisabled;
        p.ShowControlHints = false;
        p.SdrFollowsRigConnection = true;
        p.SkippedUpdateVersion = "9.9.9.9";
        FStore.SaveProfile(p);
    }
    // Opening on page 4 refreshes the other pages too: the license class checked first belongs to
    // the operator page.
    RunOpen(4, [&] {
        EXPECT_EQ(Combo("cmbProfClass")->currentText(), "General") << "no match keeps the selection";
        EXPECT_EQ(Combo("cmbDefBand")->currentText(), "40m") << "an item beginning with the text";
        // The stored "METRIC" is matched without regard to case, and the next save writes it back
        // as "Metric".
        EXPECT_EQ(Combo("cmbDefUnits")->currentIndex(), 1);
        // 45 is not in the list and lies between the 30 and 60 minute items; it shows as 60.
        // Saving then stores 60, so the original number does not survive a save.
        EXPECT_EQ(Combo("cmbDefSpotAge")->currentText(), "60 minutes");
        EXPECT_EQ(Combo("cmbDefModeWarn")->currentIndex(), 2);
        EXPECT_FALSE(Check("chkDefShowHints")->isChecked());
        EXPECT_TRUE(Check("chkDefSdrFollowsRig")->isChecked());

        Type("edtDefPower", " 50 ");
        Type("edtDefRig", " Rig A ");
        // Set directly, as typing 40000 keys would be slow. A QLineEdit stops at 32767 characters
        // by default, so the full length read back below holds only if the form raises that limit.
        Edit("edtDefAntenna")->setText(QString(40000, 'a')); // edits have no length limit
        Pick("cmbDefMode", "CW");
        // Clicks near the left edge, on the box itself. The default click goes to the middle of
        // the widget, which in a wide check box can fall beyond the label, where it does not
        // react.
        QTest::mouseClick(Check("chkDefCheckUpdates"), Qt::LeftButton, {}, QPoint(8, 8));
        Click("btnDefSave");
        EXPECT_EQ(Badge(), "DEFAULTS SAVED");
        EXPECT_EQ(StatusText(), "Saved default band, mode, rig, antenna, hint, and Contact Log preferences.");
    });
    EXPECT_EQ(FChanged, 1);
    // Only the defaults button was clicked, yet the operator page's class was written as well. The
    // selection shown for the unmatched "Technician Plus" has therefore replaced it in the store.
    EXPECT_EQ(Stored("license_class"), "General");
    EXPECT_EQ(Stored("default_band"), "40m");
    EXPECT_EQ(Stored("default_mode"), "CW");
    EXPECT_EQ(Stored("distance_unit"), "Metric");
    EXPECT_EQ(Stored("spot_max_age_min"), "60");
    EXPECT_EQ(Stored("mode_warning_policy"), "disabled");
    EXPECT_EQ(Stored("default_power_watts"), "50");
    EXPECT_EQ(Stored("default_rig"), "Rig A");
    EXPECT_EQ(Stored("default_antenna").size(), 40000);
    EXPECT_EQ(Stored("check_updates_on_startup"), "0");
    EXPECT_EQ(Stored("sdr_follows_rig_connection"), "1");
    EXPECT_EQ(Stored("skipped_update_version"), "9.9.9.9") << "no control holds it; the save keeps it";

    // Each list position saves its own form.
    const struct
    {
        int SpotItem;
        const char* Minutes;
        int UnitItem;
        const char* Unit;
        int WarnItem;
        const char* Warn;
    } rows[] = {{0, "5", 0, "Imperial", 0, "all"},
                {2, "15", 1, "Metric", 1, "band_only"},
                {3, "30", 0, "Imperial", 2, "disabled"}};
    for (const auto& r : rows) {
        RunOpen(4, [&] {
            Combo("cmbDefSpotAge")->setCurrentIndex(r.SpotItem);
            Combo("cmbDefUnits")->setCurrentIndex(r.UnitItem);
            Combo("cmbDefModeWarn")->setCurrentIndex(r.WarnItem);
            Click("btnDefSave");
        });
        EXPECT_EQ(Stored("spot_max_age_min"), r.Minutes);
        EXPECT_EQ(Stored("distance_unit"), r.Unit);
        EXPECT_EQ(Stored("mode_warning_policy"), r.Warn);
    }
}

TEST_F(ConfigFormTest, CloseSavesNothingAndUndoesTheLiveHintPreview)
{
    Type("edtProfCallsign", "Q9AAA");
    // Without a listener the hint checks below would have nothing to record, so the test stops
    // here if none is set.
    ASSERT_TRUE(FForm.OnLiveHintSettingChanged());
    const QStringList before = Dump();

    const int result = RunOpen(4, [&] {
        Type("edtProfFullName", "Not Saved");
        Pick("cmbDefBand", "6m");
        QCheckBox* hints = Check("chkDefShowHints");
        ASSERT_TRUE(hints->isChecked());
        // Three clicks take the box from on to off, on and off. An odd number leaves it different
        // from the store, so the final true in the list can only come from the restore on closing.
        QTest::mouseClick(hints, Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(hints, Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(hints, Qt::LeftButton, {}, QPoint(8, 8));
        Click("btnCfgClose");
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(FHints, (std::vector<bool>{false, true, false, true})) << "three live clicks, then the stored value";
    EXPECT_EQ(FChanged, 0);
    EXPECT_EQ(Dump(), before);

    // Esc is Close too; so is the title bar's close button.
    FHints.clear();
    RunOpen(4, [&] {
        QTest::mouseClick(Check("chkDefShowHints"), Qt::LeftButton, {}, QPoint(8, 8));
        // The key goes to an edit field, not to the window, so this also shows that the field lets
        // Esc through to the dialog.
        QTest::keyClick(Edit("edtDefRig"), Qt::Key_Escape);
    });
    EXPECT_EQ(FHints, (std::vector<bool>{false, true}));
    FHints.clear();
    // Nothing was clicked, yet one true is expected: closing reports the stored value whether or
    // not the box was touched.
    RunOpen(4, [&] { FForm.close(); });
    EXPECT_EQ(FHints, (std::vector<bool>{true}));
    EXPECT_EQ(Dump(), before);
}

TEST_F(ConfigFormTest, SaveAndDoneKeepsTheHintChangeAndSavesBothPages)
{
    const int result = RunOpen(0, [&] {
        Type("edtProfCallsign", "q9bbb");
        Type("edtProfHandle", "Bee");
        // Leaves the operator page with unsaved text in it. The one button must save that page as
        // well as the one in front.
        Get<QTabWidget>("tabConfigPages")->setCurrentIndex(4);
        QTest::mouseClick(Check("chkDefShowHints"), Qt::LeftButton, {}, QPoint(8, 8));
        Pick("cmbDefSpotAge", "5 minutes");
        Click("btnCfgSaveClose");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(FHints, std::vector<bool>{false}) << "only the live click";
    // Two pages are saved but listeners are told once.
    EXPECT_EQ(FChanged, 1);
    EXPECT_EQ(Stored("primary_callsign"), "Q9BBB");
    EXPECT_EQ(Stored("handle"), "Bee");
    EXPECT_EQ(Stored("show_control_hints"), "0");
    EXPECT_EQ(Stored("spot_max_age_min"), "5");
}

TEST_F(ConfigFormTest, HelpComesFromF1AndTheHelpButton)
{
    std::vector<QObject*> senders;
    FForm.SetOnRequestHelp([&](QObject* ASender) { senders.push_back(ASender); });
    RunOpen(0, [&] {
        // F1 pressed in a field is reported with the form as sender, while the help button passes
        // itself, so a handler can tell the two apart.
        QTest::keyClick(Edit("edtProfEmail"), Qt::Key_F1);
        Click("btnCfgHelp");
        EXPECT_TRUE(FForm.isVisible()) << "help does not close the window";
    });
    EXPECT_EQ(senders, (std::vector<QObject*>{&FForm, Button("btnCfgHelp")}));
}

TEST_F(ConfigFormTest, LockedDatabaseShowsSqliteTextAndKeepsEveryEntry)
{
    // Another connection holds the write lock for longer than the store waits.
    Storage::TDatabase other;
    other.Open(FDir.DatabasePath());
    // BEGIN IMMEDIATE takes SQLite's write lock at once but still lets others read. That is why
    // the window can load and Dump can run while each save is refused.
    other.Exec("BEGIN IMMEDIATE;");
    const QStringList before = Dump();

    RunOpen(0, [&] {
        Type("edtProfCallsign", "Q9LCK");
        Type("edtProfFullName", "Locked Out");
        Click("btnCfgSaveClose");
        EXPECT_TRUE(FForm.isVisible()) << "a refused save keeps the window open";
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skError);
        EXPECT_EQ(Badge(), "SAVE FAILED");
        EXPECT_EQ(StatusText(), "database is locked");
        EXPECT_EQ(Edit("edtProfCallsign")->text(), "Q9LCK");
        EXPECT_EQ(Edit("edtProfFullName")->text(), "Locked Out");
        EXPECT_EQ(FChanged, 0);

        // Once the other program lets go, the same entries save.
        other.Exec("ROLLBACK;");
        // The plain save button is used here because it leaves the window open, so the badge can
        // still be checked.
        Click("btnProfSave");
        EXPECT_EQ(Badge(), "PROFILE SAVED");
    });
    EXPECT_EQ(FChanged, 1);
    EXPECT_NE(Dump(), before);
    EXPECT_EQ(Stored("primary_callsign"), "Q9LCK");
    EXPECT_EQ(Stored("full_name"), "Locked Out");
}

TEST_F(ConfigFormTest, UnreadableStoreShowsItsTextAndCloseStillUndoesThePreview)
{
    // Suspended for a restore: every call refuses with the store's own text.
    FStore.SuspendConnection();
    RunOpen(4, [&] {
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skError);
        EXPECT_EQ(Badge(), "LOAD FAILED");
        EXPECT_EQ(StatusText(), "the store is suspended for a restore");
        QTest::mouseClick(Check("chkDefShowHints"), Qt::LeftButton, {}, QPoint(8, 8));
        Click("btnDefSave");
        EXPECT_EQ(Badge(), "SAVE FAILED");
        EXPECT_TRUE(FForm.isVisible());
    });
    // The preview is undone to the value the store held when it was last read.
    EXPECT_EQ(FHints, (std::vector<bool>{false, true}));
    EXPECT_EQ(FChanged, 0);
    FStore.ResumeConnection();
    // No row at all, rather than a "1": the preview and the refused save left nothing in the file,
    // and the true reported on closing was not written either.
    EXPECT_EQ(Stored("show_control_hints"), "<no row>");
}

TEST_F(ConfigFormTest, WithoutAStoreNothingLoadsOrSavesAndBothButtonsClose)
{
    // A separate form that is never given a store. RunOpen drives only FForm, so this test queues
    // its own clicks, and those clicks must close the window for OpenScreen to return.
    TConfigForm bare;
    int changed = 0;
    bare.SetOnConfigurationChanged([&] { ++changed; });
    QTimer::singleShot(0, &bare, [&] {
        QTest::mouseClick(bare.findChild<QPushButton*>("btnProfSave"), Qt::LeftButton);
        QTest::mouseClick(bare.findChild<QPushButton*>("btnCfgSaveClose"), Qt::LeftButton);
    });
    // Accepted even though there was nothing to save to; the change count stays at zero.
    EXPECT_EQ(bare.OpenScreen(4), QDialog::Accepted);
    EXPECT_EQ(changed, 0);
    QTimer::singleShot(0, &bare,
                       [&] { QTest::mouseClick(bare.findChild<QPushButton*>("btnCfgClose"), Qt::LeftButton); });
    EXPECT_EQ(bare.OpenScreen(0), QDialog::Rejected);
}

TEST_F(ConfigFormTest, ThemeWaitsForTheNextShowAndRestylesAtOnceWhileShown)
{
    auto* status = Get<TConfigCard>("recCfgStatus");
    auto* banner = Get<TConfigCard>("recCfgBanner");
    EXPECT_TRUE(FForm.IsThemeDirty());

    FForm.ApplyTheme(true); // hidden: recorded only
    EXPECT_TRUE(FForm.IsDark());
    // An invalid colour means the card has not been styled yet. The dark flag is already set, but
    // the colours wait for the window to be shown.
    EXPECT_FALSE(banner->Fill().isValid());

    RunOpen(0, [&] {
        EXPECT_FALSE(FForm.IsThemeDirty());
        EXPECT_EQ(banner->Fill(), QColor(0x0F, 0x17, 0x2A)); // dark HeaderBackground
        EXPECT_EQ(status->Fill(), QColor(0x1E, 0x29, 0x3B)); // dark READY
        FForm.SetStatus(Model::Theme::skSuccess, "OK", "ok");
        EXPECT_EQ(status->Fill(), QColor(0x14, 0x53, 0x2D));
        // The status was set to success under the dark theme, so the light success colours must
        // appear, not the READY ones. This shows that a restyle keeps the current kind.
        FForm.ApplyTheme(false); // shown: at once, in the current kind
        EXPECT_FALSE(FForm.IsThemeDirty());
        EXPECT_EQ(banner->Fill(), QColor(0xFF, 0xFF, 0xFF));
        EXPECT_EQ(status->Fill(), QColor(0xDC, 0xFC, 0xE7));
        EXPECT_EQ(status->Border(), QColor(0x16, 0xA3, 0x4A));
    });
    FForm.ApplyTheme(true);
    // White is the light theme's banner, left from the last time the window was visible.
    EXPECT_EQ(banner->Fill(), QColor(0xFF, 0xFF, 0xFF)) << "hidden again: waits";
    EXPECT_TRUE(FForm.IsThemeDirty());
}

TEST_F(ConfigFormTest, StatusAndSubtitleFollowTheWindowWidth)
{
    RunOpen(0, [&] {
        auto* text = Get<QLabel>("lblCfgStatusText");
        auto* sub = Get<QLabel>("lblCfgSubtitle");
        EXPECT_EQ(text->width(), 654);
        EXPECT_EQ(sub->width(), 762);
        // The window loses 240 pixels, from 1080 to 840, and both labels must lose the same: 654
        // becomes 414 and 762 becomes 522. The new size equals the minimum, so it is not clamped.
        FForm.resize(840, 560);
        // Lets pending resize and layout events run before the widths are read.
        QApplication::processEvents();
        EXPECT_EQ(text->width(), 414);
        EXPECT_EQ(sub->width(), 522);
        // Every page tab stays in view at the minimum size.
        QTabBar* bar = Get<QTabWidget>("tabConfigPages")->tabBar();
        EXPECT_LE(bar->tabRect(bar->count() - 1).right(), FForm.width());
        FForm.SetBusy(true);
        QApplication::processEvents();
        EXPECT_TRUE(Get<QWidget>("aniCfgBusy")->isVisible());
        EXPECT_FALSE(Button("btnProfAutoFill")->isEnabled());
        // The busy indicator takes 34 pixels from the status text, 414 down to 380, and gives them
        // back when busy ends.
        EXPECT_EQ(text->width(), 380);
        FForm.SetBusy(false);
        QApplication::processEvents();
        EXPECT_TRUE(Button("btnProfAutoFill")->isEnabled());
        EXPECT_EQ(text->width(), 414);
    });
}

} // namespace
