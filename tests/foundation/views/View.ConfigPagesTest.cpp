// The callsign, location and service pages of the configuration window, and its
// two outside actions (auto-fill from a lookup, service connection test), driven
// by control name against a real database file. The lookup and test services are
// doubles that answer the way the real ones must: later, queued to the context
// object the window hands them.
#include "View.Config.h"
#include "Support.QtPrinters.h"
#include "View.ConfigWidgets.h"

#include "Platform.Secrets.h"
#include "Service.ConfigSeams.h"
#include "Storage.Config.h"
#include "Support.Sqlite3Cli.h"
#include "Support.TempDataDir.h"
#include "Theme.Manager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Model::Config;
using Model::Callsign::TCallsignRecord;
using Service::ConfigSeams::IExternalServiceClient;
using Service::ConfigSeams::IFCCLookupService;
using Storage::TConfigStorage;

namespace {

// Delivers a later answer as a provider must: queued to the main thread and
// bound to the caller's context, so a destroyed context drops it.
void Deliver(const QPointer<QObject>& AContext, std::function<void()> AAnswer)
{
    // Two cases are covered: a context already destroyed leaves the QPointer null and nothing is
    // posted, and one destroyed after posting takes its queued call with it.
    if (AContext)
        QMetaObject::invokeMethod(AContext.data(), std::move(AAnswer), Qt::QueuedConnection);
}

// Records the lookups the window asks for and answers when the test says so, through Succeed or
// Fail. This leaves a test free to inspect the busy state, close the window or destroy it between
// question and answer.
class TLookupDouble final : public IFCCLookupService
{
public:
    struct TCall
    {
        QString Callsign;
        bool Force = false;
        QPointer<QObject> Context;
        TSuccess OnSuccess;
        TMessage OnError;
        // Whether a status callback was passed; the callback itself is not kept.
        bool HasStatus = false;
    };
    // Answered inside the call, as the real service refuses a malformed callsign.
    QString RefuseAtOnce;
    std::vector<TCall> Calls;

    void LookupAsync(const QString& ACallsign, bool AForceRefresh, QObject* AContext, TSuccess AOnSuccess,
                     TMessage AOnError, TMessage AOnStatus) override
    {
        // Recorded before the refusal, so a refused lookup still counts as a call.
        Calls.push_back({ACallsign, AForceRefresh, AContext, AOnSuccess, AOnError, bool(AOnStatus)});
        if (!RefuseAtOnce.isEmpty() && AOnError)
            AOnError(RefuseAtOnce);
    }
    void Succeed(const TCallsignRecord& ARecord)
    {
        // Answers the latest call, so there must have been one. The copy goes into the queued
        // lambda by value, which keeps the callbacks valid even if Calls grows or is cleared
        // before delivery.
        const TCall c = Calls.back();
        Deliver(c.Context, [c, ARecord] { c.OnSuccess(ARecord); });
    }
    void Fail(const QString& AMessage)
    {
        const TCall c = Calls.back();
        Deliver(c.Context, [c, AMessage] { c.OnError(AMessage); });
    }
};

// Works like the lookup double for connection tests: a request is recorded and stays unanswered
// until the test calls Answer, which replies to the latest one.
class TServiceTestDouble final : public IExternalServiceClient
{
public:
    struct TCall
    {
        TExternalServiceConfig Config;
        QString ActiveGrid;
        QPointer<QObject> Context;
        TResult OnResult;
    };
    // Keeps the configuration by value, so a test sees what was sent even after the window's edits
    // change.
    std::vector<TCall> Calls;

    void TestServiceAsync(const TExternalServiceConfig& ACfg, const QString& AActiveGrid, QObject* AContext,
                          TResult AOnResult) override
    {
        Calls.push_back({ACfg, AActiveGrid, AContext, AOnResult});
    }
    void Answer(bool AOk, const QString& AMessage)
    {
        // Needs at least one recorded call, and the answer arrives when events are next processed,
        // not inside this call.
        const TCall c = Calls.back();
        Deliver(c.Context, [c, AOk, AMessage] { c.OnResult(AOk, AMessage); });
    }
};

TCallsignRecord SampleRecord()
{
    // The callsign has no "/P", so tests that type Q9XYZ/P can tell the typed callsign from the
    // one in the record. AddressLine2 ends up as the city of the location created by the
    // auto-fill.
    TCallsignRecord r;
    r.Callsign = "Q9XYZ";
    r.Name = "Ada Quill";
    r.OperClassDescription = "Extra";
    r.Country = "Testland";
    r.RadioId = "3112345";
    r.CQZone = "5";
    r.ITUZone = "8";
    r.GridSquare = "FN31pr";
    r.Latitude = 41.7147;
    r.Longitude = -72.7272;
    r.AddressLine2 = "NEWINGTON, CT 06111";
    r.DXCCCode = "291";
    return r;
}

// Gives each test its own data directory, database, service doubles and window. Tests act on the
// controls by object name through the helpers, run their steps inside RunOpen, and afterwards
// compare the window's texts, the change counter and the rows in the database file.
class ConfigPagesTest : public testing::Test
{
protected:
    ConfigPagesTest()
    {
        FForm.SetOnConfigurationChanged([this] { ++FChanged; });
        // Records the address in place of starting a browser, so a test can check which page would
        // have opened.
        FForm.SetUrlOpener([this](const QUrl& AUrl) {
            FOpened.push_back(AUrl);
            return true;
        });
        FForm.AttachDependencies(&FStore, &FLookup, &FTester);
    }

    template <typename T> T* Get(const char* AName)
    {
        // Matches type and object name anywhere below the form, so controls on pages not currently
        // shown are found too.
        T* w = FForm.findChild<T*>(QString::fromLatin1(AName));
        // A non-fatal check, because gtest's fatal ones need a function returning void. A wrong
        // name is therefore reported here before the null pointer reaches the caller.
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QLineEdit* Edit(const char* AName) { return Get<QLineEdit>(AName); }
    QComboBox* Combo(const char* AName) { return Get<QComboBox>(AName); }
    QCheckBox* Check(const char* AName) { return Get<QCheckBox>(AName); }
    QPushButton* Button(const char* AName) { return Get<QPushButton>(AName); }
    QString Text(const char* AName) { return Get<QLabel>(AName)->text(); }
    QString Badge() { return Text("lblCfgStatusBadge"); }
    QString Status() { return Text("lblCfgStatusText"); }

    // Replaces the text through key events, as an operator would, so the edit also emits its
    // textEdited signal, which setText does not. The old text is selected and deleted first;
    // otherwise the keys would be added to it. An empty AText just clears the edit.
    void Type(const char* AName, const QString& AText)
    {
        QLineEdit* e = Edit(AName);
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, AText);
    }
    void Click(const char* AName) { QTest::mouseClick(Button(AName), Qt::LeftButton); }
    void Tick(const char* AName, bool AOn)
    {
        // Clicks only when the state differs, since a click toggles. The point near the left edge
        // hits the box itself; the centre of a stretched check box can lie beyond its clickable
        // part.
        if (Check(AName)->isChecked() != AOn)
            QTest::mouseClick(Check(AName), Qt::LeftButton, {}, QPoint(8, 8));
    }
    void Pick(const char* AName, const QString& AItem)
    {
        QComboBox* c = Combo(AName);
        const int i = c->findText(AItem);
        // A fatal failure here leaves Pick but not the calling test, which goes on with the old
        // selection.
        ASSERT_GE(i, 0) << AItem.toStdString();
        c->setCurrentIndex(i);
    }
    // Row r of a grid: its cells' texts; clicks on its first cell.
    QStringList Row(const char* AGrid, int ARow)
    {
        QAbstractItemModel* m = Get<QTableView>(AGrid)->model();
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(ARow, c).data().toString();
        return cells;
    }
    int Rows(const char* AGrid) { return Get<QTableView>(AGrid)->model()->rowCount(); }
    // The centre of the cell in column 1, counting from 0, in the viewport's coordinates. Mouse
    // events for a table must go to its viewport, so the click helpers can use the point
    // unchanged.
    QPoint CellCentre(const char* AGrid, int ARow)
    {
        QTableView* g = Get<QTableView>(AGrid);
        return g->visualRect(g->model()->index(ARow, 1)).center();
    }
    void ClickRow(const char* AGrid, int ARow)
    {
        QTest::mouseClick(Get<QTableView>(AGrid)->viewport(), Qt::LeftButton, {}, CellCentre(AGrid, ARow));
    }
    // Sends a plain click before the double-click, the order a real mouse produces, so the
    // window's single-click handling runs first and has loaded the row. It takes a point rather
    // than a row so that a test can also aim below the last entry.
    void DoubleClickAt(const char* AGrid, QPoint APoint)
    {
        QWidget* vp = Get<QTableView>(AGrid)->viewport();
        QTest::mouseClick(vp, Qt::LeftButton, {}, APoint);
        QTest::mouseDClick(vp, Qt::LeftButton, {}, APoint);
    }
    // Answers the open confirmation with Yes or No; false when none is open.
    bool AnswerConfirm(QMessageBox::StandardButton AButton, QString* AText = nullptr)
    {
        // The delete button's click returns with the question still open, so the box is looked up
        // as a child of the form and answered from the same test body.
        auto* box = FForm.findChild<QMessageBox*>(QStringLiteral("dlgCfgConfirm"));
        if (!box || !box->isVisible())
            return false;
        // Read before the click, because the box may not outlive its answer.
        if (AText)
            *AText = box->text();
        // No has to be the default button, so that pressing Enter by reflex deletes nothing.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        QTest::mouseClick(box->button(AButton), Qt::LeftButton);
        // Lets events posted by the click run before the caller looks at the result.
        QApplication::processEvents();
        return true;
    }
    void ClickService(const QString& ACode)
    {
        QListWidget* list = Get<QListWidget>("lbCfgServices");
        // Searches by the service code stored under a data role, because the item's visible text
        // carries markup and a changing [ON] badge.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole + 1).toString() == ACode) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                return;
            }
        // Reached when no item matched; the test continues with the service shown before.
        ADD_FAILURE() << "no service " << ACode.toStdString();
    }

    // Opens the window modally at APage and runs ABody inside the modal loop;
    // closes it with Close when ABody left it open.
    int RunOpen(int APage, const std::function<void()>& ABody)
    {
        // OpenScreen blocks in its own event loop, so the body is scheduled beforehand and starts
        // as soon as that loop runs.
        QTimer::singleShot(0, &FForm, [this, ABody] {
            ABody();
            // Without this the modal loop would never end. A fatal assertion in the body returns
            // from the body alone, so the window is still closed after a failure; a body that
            // pressed Save && Done has closed it already.
            if (FForm.isVisible())
                FForm.reject();
        });
        return FForm.OpenScreen(APage);
    }
    // Looks into the database file itself and not through FStore, so the tests see what was really
    // written. Each result row is one line with its fields joined by "|".
    QStringList Sql(const QString& ASql) { return Support::Sqlite3Lines(FDir.DatabasePath(), ASql); }
    QString ActiveRows(const char* ATable)
    {
        return Sql(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE IsActive = 1;").arg(QLatin1String(ATable))).join("");
    }

    // The order matters: the data directory comes first because the storage lives in it, and the
    // window comes after the storage and the doubles so that it is destroyed before the objects it
    // points to.
    Support::TTempDataDir FDir;
    TConfigStorage FStore;
    TLookupDouble FLookup;
    TServiceTestDouble FTester;
    TConfigForm FForm;
    // Counts the window's configuration-changed notifications; the tests compare it with the
    // number of saving actions they performed.
    int FChanged = 0;
    std::vector<QUrl> FOpened;
};

// Checks that the controls exist under the names the other tests rely on, then opens the window
// once dark and once light to see that both themes reach cards, grids and badges.
TEST_F(ConfigPagesTest, PagesHaveEveryNamedControlAndTakeTheTheme)
{
    for (const char* name :
         {"recCfgCallEditor", "lblCsHeader",      "edtCsCallsign",     "cmbCsRole",        "edtCsOperator",
          "cmbCsClass",       "edtCsPower",       "edtCsNotes",        "chkCsActive",      "btnCsSave",
          "btnCsNew",         "btnCsSetActive",   "btnCsDelete",       "pnlCfgCallGrid",   "recCfgCallGridBar",
          "lblCsCount",       "gridCfgCallsigns", "recCfgLocEditor",   "lblLocHeader",     "edtLocName",
          "cmbLocType",       "edtLocGrid",       "btnLocSyncCoords",  "edtLocLat",        "edtLocLon",
          "edtLocCity",       "edtLocState",      "edtLocCounty",      "edtLocCountry",    "edtLocElev",
          "edtLocCQ",         "edtLocITU",        "cmbLocSig",         "edtLocRef",        "edtLocRig",
          "edtLocAntenna",    "edtLocNotes",      "chkLocActive",      "btnLocSave",       "btnLocNew",
          "btnLocSetActive",  "btnLocDelete",     "pnlCfgLocGrid",     "recCfgLocGridBar", "lblLocCount",
          "gridCfgLocations", "pnlCfgSvcList",    "recCfgSvcListHdr",  "lblSvcListHdr",    "lbCfgServices",
          "pnlCfgSvcDetail",  "recCfgSvcInner",   "lblSvcTitle",       "lblSvcDesc",       "chkSvcEnabled",
          "chkSvcAutoSync",   "lblSvcUsername",   "edtSvcUsername",    "lblSvcPassword",   "edtSvcPassword",
          "lblSvcApiKey",     "edtSvcApiKey",     "chkSvcShowSecrets", "lblSvcEndpoint",   "edtSvcEndpoint",
          "lblSvcExtra1",     "edtSvcExtra1",     "lblSvcExtra2",      "edtSvcExtra2",     "lblSvcTestStatus",
          "btnSvcSave",       "btnSvcTest",       "btnSvcOpenPortal"})
        EXPECT_NE(FForm.findChild<QWidget*>(name), nullptr) << name;

    QAbstractItemModel* calls = Get<QTableView>("gridCfgCallsigns")->model();
    QStringList headers;
    for (int c = 0; c < calls->columnCount(); ++c)
        headers << calls->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Status", "Callsign", "Role / Type", "Operator", "Class", "Power (W)", "Notes"}));
    // Column 2 is "Role / Type" in the header list above.
    EXPECT_EQ(Get<QTableView>("gridCfgCallsigns")->columnWidth(2), 175);
    EXPECT_EQ(Get<QTableView>("gridCfgLocations")->columnWidth(5), 140);
    EXPECT_EQ(Button("btnLocNew")->text(), "New / Clear");

    FForm.ApplyTheme(true);
    // Colours and header sizes are read while the window is open, when styles and layout have been
    // applied to the widgets.
    RunOpen(1, [&] {
        EXPECT_EQ(Get<TConfigCard>("recCfgCallEditor")->Fill(),
                  Theme::Manager::ToQColor(Model::Theme::GetThemePalette(true).CardBackground));
        EXPECT_EQ(Get<TConfigCard>("recCfgCallEditor")->Border(), QColor(0x3B, 0x4F, 0x6B));
        // An invalid colour means this card has no border colour at all, unlike the editor card
        // above.
        EXPECT_FALSE(Get<TConfigCard>("recCfgCallGridBar")->Border().isValid());
        QTableView* grid = Get<QTableView>("gridCfgCallsigns");
        EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 30);
        EXPECT_EQ(grid->horizontalHeader()->height(), 34);
        EXPECT_TRUE(grid->styleSheet().contains("#1E293B")) << "dark header fill";
        // Item 7 is POTA, which is enabled in a new database and therefore carries a badge to
        // check.
        EXPECT_TRUE(Get<QListWidget>("lbCfgServices")->item(7)->text().contains("#4ADE80")) << "dark [ON] badge";
    });
    FForm.ApplyTheme(false);
    // The same window is opened a second time, so the light colours must replace the dark ones
    // applied before.
    RunOpen(3, [&] {
        EXPECT_TRUE(Get<QTableView>("gridCfgLocations")->styleSheet().contains("#E2E8F0")) << "light header fill";
        EXPECT_TRUE(Get<QListWidget>("lbCfgServices")->item(7)->text().contains("#15803D")) << "light [ON] badge";
    });
}

// Walks the callsign page through one session: refuse, add, activate, edit, double-click and
// delete. The steps build on each other, since the active entry is listed first and each
// activation therefore changes the row numbers used next.
TEST_F(ConfigPagesTest, CallsignListActionsKeepExactlyOneActiveEntry)
{
    RunOpen(1, [&] {
        EXPECT_EQ(Text("lblCsHeader"), "ADD STATION / TACTICAL CALLSIGN");
        EXPECT_EQ(Text("lblCsCount"), "Configured Station Callsigns (0)  -  Double-click any row to make it Active");
        EXPECT_TRUE(Check("chkCsActive")->isChecked()) << "the first entry of an empty list";
        EXPECT_FALSE(Button("btnCsDelete")->isEnabled());
        EXPECT_FALSE(Button("btnCsSetActive")->isEnabled());
        EXPECT_EQ(Combo("cmbCsClass")->currentText(), "General");
        EXPECT_EQ(Edit("edtCsPower")->text(), "100");

        // Blanks alone count as no callsign, so the text is trimmed before it is checked.
        Type("edtCsCallsign", "   ");
        Click("btnCsSave");
        EXPECT_EQ(Badge(), "MISSING CALLSIGN");
        EXPECT_EQ(Status(), "Enter a station or tactical callsign before saving.");
        EXPECT_EQ(Rows("gridCfgCallsigns"), 0);

        // The first one saved is active even unticked.
        Type("edtCsCallsign", " q9aaa ");
        Tick("chkCsActive", false);
        Type("edtCsOperator", "q9op");
        Type("edtCsNotes", " home ");
        Click("btnCsSave");
        EXPECT_EQ(Badge(), "CALLSIGN SAVED");
        EXPECT_EQ(Status(), "Saved callsign Q9AAA (Primary).");
        // Shows the clean-up on saving: callsign and operator are trimmed or upper-cased (" q9aaa
        // " becomes Q9AAA, "q9op" becomes Q9OP), while the notes lose their outer blanks and keep
        // their case.
        EXPECT_EQ(Row("gridCfgCallsigns", 0),
                  (QStringList{"ACTIVE TX", "Q9AAA", "Primary", "Q9OP", "General", "100", "home"}));
        EXPECT_FALSE(Check("chkCsActive")->isChecked()) << "the list is no longer empty";
        EXPECT_TRUE(Edit("edtCsCallsign")->text().isEmpty()) << "the editor is cleared";

        Type("edtCsCallsign", "Q9BBB/P");
        Pick("cmbCsRole", "Portable (/P)");
        Pick("cmbCsClass", "Extra");
        Tick("chkCsActive", true);
        Click("btnCsSave");
        EXPECT_EQ(Rows("gridCfgCallsigns"), 2);
        // The new active entry takes row 0 and pushes Q9AAA to row 1 as standby; two active rows
        // must not appear.
        EXPECT_EQ(Row("gridCfgCallsigns", 0).mid(0, 2), (QStringList{"ACTIVE TX", "Q9BBB/P"}));
        EXPECT_EQ(Row("gridCfgCallsigns", 1).mid(0, 2), (QStringList{"Standby", "Q9AAA"}));

        // A click loads the entry; Set Active makes it the active one.
        ClickRow("gridCfgCallsigns", 1);
        EXPECT_EQ(Text("lblCsHeader"), "EDITING CALLSIGN: Q9AAA");
        EXPECT_EQ(Button("btnCsSave")->text(), "Update Callsign");
        EXPECT_EQ(Edit("edtCsOperator")->text(), "Q9OP");
        EXPECT_TRUE(Button("btnCsDelete")->isEnabled());
        EXPECT_TRUE(Button("btnCsSetActive")->isEnabled());
        Click("btnCsSetActive");
        EXPECT_EQ(Badge(), "ACTIVE CALLSIGN");
        EXPECT_EQ(Status(), "Q9AAA is now the active transmitting callsign.");
        EXPECT_TRUE(Check("chkCsActive")->isChecked());
        // Nothing is left to activate once the loaded entry is the active one.
        EXPECT_FALSE(Button("btnCsSetActive")->isEnabled());
        // The rows have swapped: Q9AAA is first again and Q9BBB/P is at row 1, where the
        // double-click below finds it.
        EXPECT_EQ(Row("gridCfgCallsigns", 0).mid(0, 2), (QStringList{"ACTIVE TX", "Q9AAA"}));

        // New / Clear returns to a new entry without saving.
        Click("btnCsNew");
        EXPECT_EQ(Text("lblCsHeader"), "ADD STATION / TACTICAL CALLSIGN");
        EXPECT_FALSE(Button("btnCsDelete")->isEnabled());
        ClickRow("gridCfgCallsigns", 0);
        // An update keeps the row; a double-click activates and loads the new first row.
        Type("edtCsNotes", "home station");
        Click("btnCsSave");
        // Still two entries: with one loaded, Save writes back to it instead of adding another.
        EXPECT_EQ(Rows("gridCfgCallsigns"), 2);
        DoubleClickAt("gridCfgCallsigns", CellCentre("gridCfgCallsigns", 1));
        EXPECT_EQ(Status(), "Q9BBB/P set as Active TX Callsign.");
        // The editor must follow the entry and not the row number, since activation has just moved
        // Q9BBB/P from row 1 to row 0.
        EXPECT_EQ(Text("lblCsHeader"), "EDITING CALLSIGN: Q9BBB/P");
        EXPECT_EQ(Combo("cmbCsRole")->currentText(), "Portable (/P)");
        // Below the last row there is no entry: nothing happens.
        const int before = FChanged;
        // 200 pixels below the centre of row 1 is well past the end, as the rows are 30 pixels
        // high and there are two of them.
        DoubleClickAt("gridCfgCallsigns", CellCentre("gridCfgCallsigns", 1) + QPoint(0, 200));
        EXPECT_EQ(FChanged, before);

        // Delete asks first; No keeps the entry.
        Click("btnCsDelete");
        QString question;
        ASSERT_TRUE(AnswerConfirm(QMessageBox::No, &question));
        EXPECT_EQ(question, "Remove configured callsign Q9BBB/P?");
        EXPECT_EQ(Rows("gridCfgCallsigns"), 2);
        Click("btnCsDelete");
        // Q9BBB/P is the active entry at this point, so removing it forces the page to choose a
        // successor.
        ASSERT_TRUE(AnswerConfirm(QMessageBox::Yes));
        EXPECT_EQ(Badge(), "REMOVED");
        EXPECT_EQ(Status(), "Removed callsign Q9BBB/P.");
        EXPECT_EQ(Row("gridCfgCallsigns", 0).mid(0, 2), (QStringList{"ACTIVE TX", "Q9AAA"}))
            << "the lowest remaining Id becomes active";
        EXPECT_EQ(Text("lblCsHeader"), "ADD STATION / TACTICAL CALLSIGN");
    });
    // Saves (2), update, set active (button and double-click), delete.
    EXPECT_EQ(FChanged, 6);
    // The refused save, the row clicks, New / Clear and the answer No added nothing to the count
    // and left nothing in the table; the updated notes are stored with the surviving entry.
    EXPECT_EQ(Sql("SELECT Callsign, RoleLabel, OperatorCallsign, Notes, IsActive FROM StationCallsigns;"),
              QStringList{"Q9AAA|Primary|Q9OP|home station|1"});

    // Save && Done saves the profile, not what the editor holds.
    RunOpen(1, [&] {
        Type("edtCsCallsign", "Q9UNSAVED");
        Click("btnCfgSaveClose");
    });
    EXPECT_EQ(Sql("SELECT Callsign FROM StationCallsigns;"), QStringList{"Q9AAA"});
}

// Saves one location from a grid alone and one from coordinates alone, then activates, reloads and
// deletes. The window's texts show the rounded values, and the query at the end shows what was
// stored.
TEST_F(ConfigPagesTest, LocationSavesCompleteGridOrCoordinatesAndListActions)
{
    RunOpen(2, [&] {
        EXPECT_EQ(Edit("edtLocCountry")->text(), "United States");
        EXPECT_EQ(Combo("cmbLocType")->currentText(), "Home QTH");
        EXPECT_EQ(Combo("cmbLocSig")->currentText(), "(None)");
        // The name is still empty, so this save must be refused and add nothing to the change
        // count checked at the end.
        Click("btnLocSave");
        EXPECT_EQ(Badge(), "NAME REQUIRED");
        EXPECT_EQ(Status(), "Enter a Location Name (e.g. Home Quill, POTA US-0123) before saving.");

        // A grid alone: coordinates from its centre; coordinate texts that are not
        // numbers count as none.
        Type("edtLocName", " Home ");
        Type("edtLocGrid", " FN31pr ");
        Type("edtLocLat", "north");
        Type("edtLocElev", "50.25");
        // No award programme is picked for this one. The reference is stored all the same, trimmed
        // and upper-cased, next to an empty programme, as the query at the end shows.
        Type("edtLocRef", " k-0001 ");
        Click("btnLocSave");
        EXPECT_EQ(Badge(), "LOCATION SAVED");
        EXPECT_EQ(Status(), "Saved transmit location \"Home\" (FN31pr).");

        // Coordinates alone: the grid from them; an award programme and its reference.
        Type("edtLocName", "Park");
        Pick("cmbLocType", "POTA");
        // How these give FN31pr: longitude + 180 = 107.2728, which is 5 fields of 20 (F), 3
        // squares of 2 and 15 twelfths of a degree (p). Latitude + 90 = 131.7147, which is 13
        // fields of 10 (N), 1 square and 17 steps of 1/24 (r).
        Type("edtLocLat", "41.7147");
        Type("edtLocLon", "-72.7272");
        Pick("cmbLocSig", "POTA");
        Type("edtLocRef", "us-0123");
        Type("edtLocRig", "IC-705");
        Type("edtLocAntenna", "EFHW");
        Click("btnLocSave");
        EXPECT_EQ(Status(), "Saved transmit location \"Park\" (FN31pr).");
        // The second location stays on standby, because the list already had an active entry. The
        // country is the editor's default, filled in again after the first save.
        EXPECT_EQ(Row("gridCfgLocations", 1), (QStringList{"Standby", "Park", "POTA", "FN31pr", "United States",
                                                           "41.7147, -72.7272", "POTA US-0123", "IC-705 / EFHW"}));
        EXPECT_EQ(Text("lblLocCount"),
                  "Configured Transmit Locations (2)  -  Double-click any row to set Active TX Location");

        // The first row is the active one; loading shows the stored numbers.
        ClickRow("gridCfgLocations", 0);
        EXPECT_EQ(Text("lblLocHeader"), "EDITING TRANSMIT LOCATION: Home");
        // The centre of FN31pr. Its south-west corner is 41.70833, -72.75; half a subsquare, 1.25
        // minutes north and 2.5 minutes east, gives 41.72917, -72.70833.
        EXPECT_EQ(Edit("edtLocLat")->text(), "41.72917");
        EXPECT_EQ(Edit("edtLocLon")->text(), "-72.70833");
        // The edit shows one decimal, so 50.25 appears as 50.2; the full 50.25 is what the
        // database holds.
        EXPECT_EQ(Edit("edtLocElev")->text(), "50.2");
        EXPECT_EQ(Combo("cmbLocSig")->currentText(), "(None)");
        EXPECT_FALSE(Button("btnLocSetActive")->isEnabled());

        DoubleClickAt("gridCfgLocations", CellCentre("gridCfgLocations", 1));
        EXPECT_EQ(Badge(), "ACTIVE TX LOCATION");
        EXPECT_EQ(Status(), "\"Park\" set as Active TX Location.");
        EXPECT_EQ(Combo("cmbLocSig")->currentText(), "POTA");
        // The double-click made Park active and moved it to row 0, so row 1 is now Home. Set
        // Active swaps them once more, which puts Park at row 1 for the deletion.
        ClickRow("gridCfgLocations", 1);
        Click("btnLocSetActive");
        EXPECT_EQ(Status(), "\"Home\" is now the active transmit location.");

        ClickRow("gridCfgLocations", 1);
        Click("btnLocDelete");
        QString question;
        ASSERT_TRUE(AnswerConfirm(QMessageBox::Yes, &question));
        EXPECT_EQ(question, "Delete transmit location \"Park\"?");
        EXPECT_EQ(Badge(), "LOCATION REMOVED");
        EXPECT_EQ(Status(), "Removed transmit location \"Park\".");
    });
    // Two saves, the double-click, Set Active and the deletion; the save refused for its missing
    // name does not count.
    EXPECT_EQ(FChanged, 5);
    const QStringList rows =
        Sql("SELECT Name, GridSquare, round(Latitude, 5), round(Longitude, 5), ElevationMeters, ActivitySig, "
            "ActivityRef, IsActive FROM TransmitLocations;");
    // Home alone is left and active. Its coordinates come from the grid's centre although "north"
    // was typed as the latitude.
    EXPECT_EQ(rows, QStringList{"Home|FN31pr|41.72917|-72.70833|50.25||K-0001|1"});
}

// Tries the three situations of the sync button: a grid present, coordinates alone, and neither
// usable. It works on the edits, so neither the change counter nor the table may move.
TEST_F(ConfigPagesTest, SyncButtonFillsTheEditsAndStoresNothing)
{
    RunOpen(2, [&] {
        Type("edtLocGrid", "FN31pr");
        Type("edtLocLat", "40");
        Type("edtLocLon", "-70");
        // With both a valid grid and coordinates present the grid wins, and the typed 40, -70 is
        // overwritten by its centre.
        Click("btnLocSyncCoords");
        EXPECT_EQ(Badge(), "COORDS COMPUTED");
        EXPECT_EQ(Edit("edtLocLat")->text(), "41.72917");
        EXPECT_EQ(Edit("edtLocLon")->text(), "-72.70833");

        Type("edtLocGrid", "");
        Type("edtLocLat", "41.7147");
        Type("edtLocLon", "-72.7272");
        // With the grid empty the direction turns round and the grid is computed from the
        // coordinates.
        Click("btnLocSyncCoords");
        EXPECT_EQ(Edit("edtLocGrid")->text(), "FN31pr");
        EXPECT_EQ(Status(), "Computed Maidenhead Grid FN31pr from 41.7147, -72.7272.");

        // Grid fields run from A to R, so Z is not valid, and with both coordinates blank there is
        // nothing to compute from.
        Type("edtLocGrid", "ZZ99");
        Type("edtLocLat", "");
        Type("edtLocLon", "");
        Click("btnLocSyncCoords");
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skWarning);
        EXPECT_EQ(Badge(), "ENTER GRID OR LAT/LON");
    });
    EXPECT_EQ(FChanged, 0);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM TransmitLocations;"), QStringList{"0"});
}

// Follows the service page from display to storage: labels that change with the service, masked
// secrets, trimming on save, the portal link and the save on closing. The stored values are read
// both through the storage and directly from the file.
TEST_F(ConfigPagesTest, ServicePageShowsSavesAndOpensThePortal)
{
    RunOpen(3, [&] {
        QListWidget* list = Get<QListWidget>("lbCfgServices");
        // Fatal, because the rows below are used by number and item(7) would be null in a shorter
        // list.
        ASSERT_EQ(list->count(), 10);
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(list->item(7)->text().contains("[ON]")) << "POTA is seeded enabled";
        EXPECT_EQ(Text("lblSvcTestStatus"), "Last Status: Not tested");

        ClickService("HAMQTH");
        EXPECT_EQ(Text("lblSvcTitle"), "HamQTH  -  Global Callbook");
        EXPECT_EQ(Text("lblSvcUsername"), "HamQTH Callsign / Username");
        EXPECT_EQ(Text("lblSvcPassword"), "HamQTH Password");
        EXPECT_EQ(Text("lblSvcExtra1"), "Fallback Order");
        EXPECT_EQ(Edit("edtSvcExtra1")->text(), "Quillhaven");
        EXPECT_FALSE(Check("chkSvcAutoSync")->isHidden());
        EXPECT_EQ(Check("chkSvcAutoSync")->text(), "Enable authenticated HamQTH XML callbook lookups");

        // Secrets are masked until asked for, on every service shown.
        EXPECT_EQ(Edit("edtSvcPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Edit("edtSvcApiKey")->echoMode(), QLineEdit::Password);
        Tick("chkSvcShowSecrets", true);
        EXPECT_EQ(Edit("edtSvcPassword")->echoMode(), QLineEdit::Normal);
        ClickService("APRSFI");
        EXPECT_TRUE(Check("chkSvcAutoSync")->isHidden()) << "no automatic action";
        // The tick made for HamQTH still applies after switching service, so it belongs to the
        // page and not to one service.
        EXPECT_EQ(Edit("edtSvcApiKey")->echoMode(), QLineEdit::Normal);
        Tick("chkSvcShowSecrets", false);
        EXPECT_EQ(Edit("edtSvcApiKey")->echoMode(), QLineEdit::Password);

        ClickService("HAMQTH");
        Tick("chkSvcEnabled", true);
        Type("edtSvcUsername", " q9xyz ");
        // The blanks are deliberate: a password may contain them, so it must survive unchanged
        // while the user name beside it is trimmed.
        Type("edtSvcPassword", " pass word ");
        Type("edtSvcEndpoint", "  ");
        Click("btnSvcSave");
        EXPECT_EQ(Badge(), "SERVICE SAVED");
        EXPECT_EQ(Status(), "Saved configuration for HamQTH.");
        EXPECT_EQ(Text("lblSvcTestStatus"), "Last Status: Saved");
        // The list entry is redrawn by the save, without the page being opened again.
        EXPECT_TRUE(list->item(list->currentRow())->text().contains("[ON]"));
        // The enabled count in the subtitle also includes the service just saved.
        EXPECT_EQ(Text("lblCfgSubtitle"), "Station Profile Not Configured  |  3 Service(s) Enabled");

        // HAMQTH is still the service shown, so its portal is the address expected in FOpened.
        Click("btnSvcOpenPortal");
        ClickService("QRZ");
        Type("edtSvcUsername", "Q9QRZ"); // saved by Save && Done with the profile
        Click("btnCfgSaveClose");
    });
    // Save Service is one change and Save && Done the other; the latter counts once although it
    // stores the profile and the service shown.
    EXPECT_EQ(FChanged, 2);
    // Fatal, since front() on an empty vector is undefined.
    ASSERT_EQ(FOpened.size(), 1u);
    EXPECT_EQ(FOpened.front(), QUrl("https://www.hamqth.com/developers.php"));
    TExternalServiceConfig hamqth;
    // Reads through the storage, which decrypts, so the password can be compared with what was
    // typed.
    ASSERT_TRUE(FStore.GetService("HAMQTH", hamqth));
    EXPECT_EQ(hamqth.Username, "q9xyz");
    EXPECT_EQ(hamqth.PasswordOrSecret, " pass word ") << "kept exactly as typed";
    EXPECT_EQ(hamqth.EndpointUrl, "https://www.hamqth.com/xml.php") << "blank: the catalogue's default";
    EXPECT_TRUE(
        Sql("SELECT PasswordOrSecret FROM ServiceConfigs WHERE ServiceCode = 'HAMQTH';").join("").indexOf("pass word") <
        0)
        << "never in clear in the file";
    EXPECT_EQ(Sql("SELECT Username, LastTestStatus FROM ServiceConfigs WHERE ServiceCode = 'QRZ';"),
              QStringList{"Q9QRZ|Saved"});
}

// Saves two secrets, takes the key file away, lets the window save over the unreadable entry, then
// puts the key back. The restored key reveals which stored secrets were left untouched and which
// were replaced.
TEST_F(ConfigPagesTest, UnreadableSecretShowsEmptyAsksAgainAndIsKeptUntilReplaced)
{
    TExternalServiceConfig qrz;
    ASSERT_TRUE(FStore.GetService("QRZ", qrz));
    qrz.Username = "Q9XYZ";
    qrz.PasswordOrSecret = "old-pw";
    qrz.ApiKey = "old-key";
    // Saved while the key file is in place, so both secrets are protected with the key that is
    // read and removed next.
    FStore.SaveService(qrz);
    QFile keyFile(Platform::Secrets::GetKeyFilePath());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // Kept in memory so that the same key can be written back at the end.
    const QByteArray key = keyFile.readAll();
    keyFile.close();
    ASSERT_TRUE(keyFile.remove()); // as on another computer

    RunOpen(3, [&] {
        // QRZ is the service shown when the page opens, so no selection is needed first.
        EXPECT_EQ(Edit("edtSvcPassword")->text(), "");
        EXPECT_EQ(Edit("edtSvcApiKey")->text(), "");
        EXPECT_FALSE(Edit("edtSvcPassword")->placeholderText().isEmpty());
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skWarning);
        EXPECT_EQ(Badge(), "ENTER AGAIN");
        EXPECT_TRUE(Status().contains("cannot be decrypted")) << Status().toStdString();
        EXPECT_FALSE(Status().contains("old-")) << "never the secret";
        Type("edtSvcUsername", "Q9XYZ/P");
        // An untouched empty field means "unchanged" here. Storing its empty text would destroy a
        // secret that becomes readable again once the old key returns.
        Click("btnSvcSave"); // both secret fields untouched
        // The second save replaces the key alone; the password field has still not been touched.
        Type("edtSvcApiKey", "new-key");
        Click("btnSvcSave");
    });
    // Truncating matters because saving the retyped secret has created a new key file, whose
    // content has to go completely.
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keyFile.write(key);
    keyFile.close();
    ASSERT_TRUE(keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The untouched password is still the old one; the retyped key replaced the
    // old (it was protected with the new key, which is gone again, so it reads as
    // unreadable rather than as the old value).
    TExternalServiceConfig back;
    ASSERT_TRUE(FStore.GetService("QRZ", back));
    EXPECT_EQ(back.Username, "Q9XYZ/P");
    // Survived both saves, and is readable again with the old key.
    EXPECT_EQ(back.PasswordOrSecret, "old-pw");
    EXPECT_NE(back.ApiKey, "old-key");
    EXPECT_TRUE(back.ApiKeyUndecryptable);
}

// Runs the auto-fill three ways: without a callsign, with a full record, and with a record lacking
// name and country. Filling the profile edits stores nothing, while the first location is written
// to the database at once.
TEST_F(ConfigPagesTest, AutoFillFillsTheProfileAndCreatesTheHomeLocationOnce)
{
    RunOpen(0, [&] {
        Click("btnProfAutoFill");
        EXPECT_EQ(Badge(), "CALLSIGN NEEDED");
        EXPECT_EQ(Status(), "Enter your Primary Callsign first to auto-fill operator details.");
        // An empty callsign must be stopped in the window before the lookup service is asked.
        EXPECT_TRUE(FLookup.Calls.empty());

        Type("edtProfCallsign", " q9xyz/p ");
        Type("edtProfEmail", "ada@example.org");
        Click("btnProfAutoFill");
        ASSERT_EQ(FLookup.Calls.size(), 1u);
        // The service gets the trimmed, upper-cased callsign, while the edit keeps the text
        // exactly as typed, as checked further down.
        EXPECT_EQ(FLookup.Calls[0].Callsign, "Q9XYZ/P");
        EXPECT_FALSE(FLookup.Calls[0].Force);
        EXPECT_FALSE(FLookup.Calls[0].HasStatus);
        EXPECT_EQ(Badge(), "LOOKING UP");
        EXPECT_EQ(Status(), "Looking up operator & location details for Q9XYZ/P...");
        EXPECT_FALSE(Button("btnProfAutoFill")->isEnabled());
        // Lookup and service test share one busy state, so neither can be started while the other
        // waits.
        EXPECT_FALSE(Button("btnSvcTest")->isEnabled());
        EXPECT_TRUE(Get<QWidget>("aniCfgBusy")->isVisible());

        // This merely queues the answer; the window stays busy until processEvents delivers it.
        FLookup.Succeed(SampleRecord());
        QApplication::processEvents();
        EXPECT_TRUE(Button("btnProfAutoFill")->isEnabled());
        EXPECT_FALSE(Get<QWidget>("aniCfgBusy")->isVisible());
        EXPECT_EQ(Badge(), "AUTO-FILLED");
        // The message names the callsign of the record, Q9XYZ, whereas the location created below
        // is named after the typed one, Q9XYZ/P.
        EXPECT_EQ(Status(), "Populated profile for Q9XYZ (Ada Quill). Click Save Operator Profile to persist.");
        EXPECT_EQ(Edit("edtProfFullName")->text(), "Ada Quill");
        // The handle was empty, so it takes the first word of "Ada Quill".
        EXPECT_EQ(Edit("edtProfHandle")->text(), "Ada");
        EXPECT_EQ(Combo("cmbProfClass")->currentText(), "Extra");
        EXPECT_EQ(Edit("edtProfCountry")->text(), "Testland");
        EXPECT_EQ(Edit("edtProfRadioId")->text(), "3112345");
        EXPECT_EQ(Edit("edtProfCQZone")->text(), "5");
        EXPECT_EQ(Edit("edtProfITUZone")->text(), "8");
        EXPECT_EQ(Edit("edtProfCallsign")->text(), " q9xyz/p ") << "the typed callsign is left alone";
        EXPECT_EQ(Edit("edtProfEmail")->text(), "ada@example.org");
        // It is the first location, so it becomes active right away.
        EXPECT_EQ(Row("gridCfgLocations", 0).mid(0, 4),
                  (QStringList{"ACTIVE TX", "Home QTH (Q9XYZ/P)", "Home QTH", "FN31pr"}));

        // Again, now that a location exists, with a handle typed and no name: no
        // second location, name and handle kept.
        Type("edtProfHandle", "Quill");
        TCallsignRecord unnamed = SampleRecord();
        unnamed.Name.clear();
        unnamed.Country.clear();
        Click("btnProfAutoFill");
        FLookup.Succeed(unnamed);
        QApplication::processEvents();
        // The parentheses are empty because the message prints the record's name, not the one kept
        // in the edit.
        EXPECT_EQ(Status(), "Populated profile for Q9XYZ (). Click Save Operator Profile to persist.");
        EXPECT_EQ(Edit("edtProfFullName")->text(), "Ada Quill");
        EXPECT_EQ(Edit("edtProfHandle")->text(), "Quill");
        EXPECT_EQ(Edit("edtProfCountry")->text(), "Testland") << "empty fields of the record change nothing";
        // The count stays at one because a location is created only while there is none.
        EXPECT_EQ(Rows("gridCfgLocations"), 1);
    });
    EXPECT_EQ(FChanged, 0) << "nothing of the profile is saved by the auto-fill";
    // The name stands in the edit but has no row in the profile table, since the operator has not
    // saved yet.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM OperatorProfileKV WHERE KeyName = 'full_name';"), QStringList{"0"});
    // Country, DXCC code and zones come from the lookup record, the city from its second address
    // line, and the name from the callsign typed.
    EXPECT_EQ(Sql("SELECT Name, LocationType, GridSquare, City, Country, DXCCCode, CQZone, ITUZone, IsActive, Notes "
                  "FROM TransmitLocations;"),
              QStringList{"Home QTH (Q9XYZ/P)|Home QTH|FN31pr|NEWINGTON, CT 06111|Testland|291|5|8|1|Auto-created "
                          "from Primary Callsign lookup"});
}

// Covers both ways a lookup can fail: refused inside the call, and answered later with an error.
// Either way the service's own text is shown and the buttons become usable again.
TEST_F(ConfigPagesTest, LookupRefusalsShowTheServiceTextAndReleaseTheButtons)
{
    RunOpen(0, [&] {
        // The refusal arrives before LookupAsync has returned. The busy state has to be set before
        // that call, because setting it afterwards would leave the buttons disabled for good.
        FLookup.RefuseAtOnce = "\"AB\" does not appear to be a valid callsign format.";
        Type("edtProfCallsign", "ab");
        Click("btnProfAutoFill");
        EXPECT_EQ(Badge(), "LOOKUP NOTICE");
        EXPECT_EQ(Status(), "\"AB\" does not appear to be a valid callsign format.");
        EXPECT_TRUE(Button("btnProfAutoFill")->isEnabled());

        // Cleared so that the next call stays open until Fail answers it.
        FLookup.RefuseAtOnce.clear();
        Type("edtProfCallsign", "Q9NIL");
        Click("btnProfAutoFill");
        FLookup.Fail("No record found for Q9NIL.");
        QApplication::processEvents();
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skWarning);
        EXPECT_EQ(Badge(), "LOOKUP NOTICE");
        EXPECT_EQ(Status(), "No record found for Q9NIL.");
        EXPECT_TRUE(Button("btnSvcTest")->isEnabled());
        EXPECT_TRUE(Edit("edtProfFullName")->text().isEmpty());
    });
    // A failed lookup must not create the home location that a successful one would.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM TransmitLocations;"), QStringList{"0"});
}

// Checks three moments at which an answer can come too late: asked for and answered after closing,
// queued before closing but delivered after, and answered after the window was destroyed. None of
// them may change an edit or a row.
TEST_F(ConfigPagesTest, LateAnswersAfterCloseOrDestructionChangeNothing)
{
    RunOpen(0, [&] {
        Type("edtProfCallsign", "Q9XYZ");
        // The body ends with the lookup still open, and RunOpen then closes the window over it.
        Click("btnProfAutoFill");
    });
    EXPECT_TRUE(Button("btnProfAutoFill")->isEnabled()) << "closing ends the busy state";
    FLookup.Succeed(SampleRecord()); // the context is gone: dropped
    QApplication::processEvents();
    EXPECT_TRUE(Edit("edtProfFullName")->text().isEmpty());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM TransmitLocations;"), QStringList{"0"});

    // Answered while open but delivered after the window closed.
    RunOpen(3, [&] {
        Click("btnSvcTest");
        // Queued while the window is open, but RunOpen rejects the window in the same timer call,
        // before the event loop can deliver it.
        FTester.Answer(true, "HamQTH XML session authenticated.");
    });
    QApplication::processEvents();
    // "Saved" is what the test button wrote before asking; the late answer must not replace it,
    // although it reported success.
    EXPECT_EQ(Sql("SELECT LastTestStatus FROM ServiceConfigs WHERE ServiceCode = 'QRZ';"), QStringList{"Saved"});

    // A window freed with a lookup in flight.
    auto form = std::make_unique<TConfigForm>();
    // A second window on the same storage and doubles, so its request becomes the latest call in
    // FLookup.
    form->AttachDependencies(&FStore, &FLookup, &FTester);
    form->findChild<QLineEdit*>("edtProfCallsign")->setText("Q9XYZ");
    // The window is never shown here; click() works on a hidden button, where a simulated mouse
    // click might not.
    form->findChild<QPushButton*>("btnProfAutoFill")->click();
    form.reset();
    // The recorded call outlives the window, but its context does not, so the answer is never run
    // against freed memory.
    FLookup.Succeed(SampleRecord());
    QApplication::processEvents();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM TransmitLocations;"), QStringList{"0"});
}

// Follows a connection test from the click to the stored result. The page's edits are saved first,
// the test runs on that saved configuration, and the answer is recorded for the service tested
// even if another one is on screen by then.
TEST_F(ConfigPagesTest, ServiceTestSavesFirstAndRecordsTheAnswer)
{
    TTransmitLocation home;
    home.Name = "Home";
    home.GridSquare = "FN31pr";
    // Stored before the window opens; as the sole location it supplies the active grid that the
    // tester is expected to receive.
    FStore.SaveLocation(home);
    RunOpen(3, [&] {
        ClickService("HAMQTH");
        Type("edtSvcUsername", "Q9XYZ");
        Click("btnSvcTest");
        // Fatal, because the next lines index the first call.
        ASSERT_EQ(FTester.Calls.size(), 1u);
        EXPECT_EQ(FTester.Calls[0].Config.ServiceCode, "HAMQTH");
        EXPECT_EQ(FTester.Calls[0].Config.Username, "Q9XYZ");
        EXPECT_EQ(FTester.Calls[0].ActiveGrid, "FN31pr");
        // Read while the test is still unanswered, so "Saved" proves that the save came before the
        // request.
        EXPECT_EQ(Sql("SELECT Username, LastTestStatus FROM ServiceConfigs WHERE ServiceCode = 'HAMQTH';"),
                  QStringList{"Q9XYZ|Saved"})
            << "saved before the test";
        EXPECT_EQ(Badge(), "TESTING");
        EXPECT_EQ(Status(), "Testing connection & credentials for HamQTH...");
        EXPECT_FALSE(Button("btnSvcTest")->isEnabled());

        // The operator looks at another service meanwhile; the answer shows the tested one.
        ClickService("SOTA");
        FTester.Answer(false, "Enter HamQTH Username and Password to authenticate.");
        QApplication::processEvents();
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skWarning);
        EXPECT_EQ(Badge(), "TEST RESULT");
        EXPECT_EQ(Status(), "Enter HamQTH Username and Password to authenticate.");
        // The page has gone back from SOTA to HamQTH, so text and title belong together, and the
        // second test below runs on HamQTH without selecting it again.
        EXPECT_EQ(Text("lblSvcTitle"), "HamQTH  -  Global Callbook");
        EXPECT_EQ(Text("lblSvcTestStatus"), "Last Status: Enter HamQTH Username and Password to authenticate.");
        EXPECT_TRUE(Button("btnSvcTest")->isEnabled());

        // The failed result does not block another attempt; its success then overwrites the first
        // text in the database.
        Click("btnSvcTest");
        FTester.Answer(true, "HamQTH XML session authenticated.");
        QApplication::processEvents();
        EXPECT_EQ(FForm.StatusKind(), Model::Theme::skSuccess);
        EXPECT_EQ(Badge(), "CONNECTED");
    });
    EXPECT_EQ(FChanged, 0) << "a test is no configuration change";
    const QStringList row =
        Sql("SELECT LastTestStatus, LastTestedUTC <> '' FROM ServiceConfigs WHERE ServiceCode = 'HAMQTH';");
    EXPECT_EQ(row, QStringList{"HamQTH XML session authenticated.|1"});
}

// Opens a window that has a storage but neither lookup nor tester, and presses both buttons. The
// badge must stay at READY, and the database must look as if nothing had been pressed.
TEST_F(ConfigPagesTest, WithoutTheOutsideServicesBothActionsDoNothing)
{
    // A separate window is needed because the fixture's own one already has both doubles attached.
    TConfigForm bare;
    bare.AttachDependencies(&FStore);
    // RunOpen works on the fixture's window, so the same pattern is written out here: schedule the
    // body first, then block in OpenScreen.
    QTimer::singleShot(0, &bare, [&] {
        bare.findChild<QLineEdit*>("edtProfCallsign")->setText("Q9XYZ");
        QTest::mouseClick(bare.findChild<QPushButton*>("btnProfAutoFill"), Qt::LeftButton);
        EXPECT_EQ(bare.findChild<QLabel*>("lblCfgStatusBadge")->text(), "READY");
        // Index 3 is the service page, the same number that the other tests pass to RunOpen.
        bare.findChild<QTabWidget*>("tabConfigPages")->setCurrentIndex(3);
        bare.findChild<QLineEdit*>("edtSvcUsername")->setText("typed");
        QTest::mouseClick(bare.findChild<QPushButton*>("btnSvcTest"), Qt::LeftButton);
        EXPECT_EQ(bare.findChild<QLabel*>("lblCfgStatusBadge")->text(), "READY");
        EXPECT_TRUE(bare.findChild<QPushButton*>("btnSvcTest")->isEnabled());
        // Ends the modal loop; OpenScreen below would otherwise not return.
        bare.reject();
    });
    bare.OpenScreen(0);
    // The user name is empty too: the save that normally precedes a test must not happen when no
    // test can follow, so "typed" is not stored.
    EXPECT_EQ(Sql("SELECT Username, LastTestStatus FROM ServiceConfigs WHERE ServiceCode = 'QRZ';"),
              QStringList{"|Not tested"})
        << "nothing pretends a test ran";
}

} // namespace
