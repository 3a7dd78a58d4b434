// The logbook's two contact-log controllers on the real main window and a real
// database file: the entry cards and the grid driven by object name, the file
// read back with the sqlite3 tool.
#include "View.Main.h"
#include "Support.TestValues.h"

#include "Support.QtPrinters.h"

#include "Model.Config.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Support.AppDataDir.h"
#include "Support.FakeServices.h"
#include "Service.RigControl.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "View.BandActivity.h"
#include "View.ContactLog.h"
#include "View.RemoteLogServer.h"
#include "View.RigControl.h"
#include "View.AudioRecorder.h"
#include "View.Modes.h"

#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

using Model::ContactLogSeams::TContactRecord;
using Support::Sqlite3Lines;
using View::ContactLog::TContactLogController;

namespace {

using Support::Q;

// Gives each test a fresh data directory, a local callbook and a shown main window on the contact
// log tab. Its helpers act through object names as a user would, and Rows reads the database from
// outside the program, so a check covers what reached the file as well as what the screen says.
class MainContactLog : public ::testing::Test
{
protected:
    Support::TAppDataDir FData;
    // The callbooks the lookups ask (no test reaches the network); K9SLOW's
    // owner answers after 1.5 s.
    Support::TFakeServices FFake{{{Q("/callook/K9SLOW/json"), {}, 200,
                                   Q(R"({"status":"VALID","type":"PERSON","name":"SLOW OWNER",)"
                                     R"("current":{"callsign":"K9SLOW"},"address":{"line1":"1 ST","line2":"SLOWTOWN"}})"),
                                   1500}}};
    // Each text starts with "info: " or "error: ", so a check on the list also covers the kind of
    // message.
    QStringList FMessages;
    QStringList FQuestions;
    // The reply given to the next confirmation question. It is read when the question is asked, so
    // a test can change it between clicks.
    bool FAnswer = true;
    // Declared last, so the window is destroyed first, while the lists its callbacks write to and
    // the callbook it asks still exist.
    std::unique_ptr<TMainForm> FForm;

    // Builds the window after its surroundings are ready. Both contact-log controllers get the
    // same confirmation callback, since a real question box would wait for a user.
    void SetUp() override
    {
        TMainFormOptions options;
        options.Arguments = {Q("-nosplash")};
        // Sends the callsign lookups to the local callbook.
        options.ServiceBaseUrl = FFake.BaseUrl();
        options.ShowMessage = [this](const QString& AText, bool AIsError) {
            FMessages << (AIsError ? Q("error: ") : Q("info: ")) + AText;
        };
        FForm = std::make_unique<TMainForm>(std::move(options));
        FForm->show();
        FForm->findChild<QTabWidget*>(Q("tabMainTools"))->setCurrentIndex(1);
        for (TContactLogController* c : {FForm->Logbook().ContactLog(), FForm->Logbook().RigQuickLog()})
            c->SetConfirm([this](const QString& AQuestion) {
                FQuestions << AQuestion;
                return FAnswer;
            });
        QCoreApplication::processEvents();
    }

    // Reports a missing widget by name and then returns null. An ASSERT is not possible here,
    // because it needs a function that returns nothing.
    template <typename T> T* Get(const char* AName)
    {
        T* w = FForm->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    // Empties the box and sends real key presses, so the handlers that listen for typing run for
    // each character. Setting the text directly would not look like typing to them.
    void Type(const char* AEdit, const QString& AText)
    {
        QLineEdit* e = Get<QLineEdit>(AEdit);
        e->selectAll();
        e->del();
        QTest::keyClicks(e, AText);
    }
    void Click(const char* AButton) { QTest::mouseClick(Get<QPushButton>(AButton), Qt::LeftButton); }
    // The box loses the focus (what the exit handler hears).
    void LeaveBox(const char* AEdit)
    {
        // The event goes straight to the box, so its exit handler runs whether or not the box had
        // the focus, and the real focus does not move.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(Get<QLineEdit>(AEdit), &out);
    }
    // Changing the index in code does not raise activated, the signal for a choice made by the
    // user, so it is raised by hand with the same index.
    void PickMode(const char* ACombo, const char* AMode)
    {
        QComboBox* c = Get<QComboBox>(ACombo);
        const int i = c->findText(Q(AMode));
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    // Runs the event loop until the badge shows the text, for up to 10 seconds, and returns false
    // if it does not appear.
    bool WaitForBadge(const char* ALabel, const char* ABadge)
    {
        return Support::PumpUntil([&] { return Text(ALabel) == Q(ABadge); }, std::chrono::milliseconds(10000));
    }
    QString Text(const char* ALabel) { return Get<QLabel>(ALabel)->text(); }
    QTableView* Grid() { return Get<QTableView>("gridContactLog"); }
    // The rectangle is in viewport coordinates, which is why ClickRow sends its click to the
    // viewport and not to the table.
    QPoint CellCentre(int ARow, int AColumn)
    {
        return Grid()->visualRect(Grid()->model()->index(ARow, AColumn)).center();
    }
    void ClickRow(int ARow) { QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, CellCentre(ARow, 2)); }
    // Goes through the model the grid shows, so a row number means the row as displayed, after any
    // sorting.
    QString GridCell(int ARow, int AColumn) { return Grid()->model()->index(ARow, AColumn).data().toString(); }
    // Runs a statement with the sqlite3 tool on the same file. A result row comes back as one
    // string with "|" between the columns, and a statement without results can be run for its
    // effect.
    QStringList Rows(const char* ASql) { return Sqlite3Lines(FData.DatabasePath(), QString::fromUtf8(ASql)); }
    // Opens the in-place editor of a cell (F2 on the current cell), replaces its
    // text and commits it.
    void EditInPlace(int ARow, int AColumn, const QString& AText)
    {
        // The key press below opens an editor on the current cell, so focus and current cell have
        // to be set first.
        Grid()->setFocus();
        Grid()->setCurrentIndex(Grid()->model()->index(ARow, AColumn));
        QTest::keyClick(Grid(), Qt::Key_F2);
        auto* editor = Grid()->viewport()->findChild<QLineEdit*>();
        // Leaves this helper alone and not the calling test, which goes on to its own checks.
        ASSERT_TRUE(editor) << "no in-place editor opened";
        editor->selectAll();
        editor->del();
        QTest::keyClicks(editor, AText);
        // Return commits the editor, but the save may finish later, so callers wait for the status
        // text before they read the file.
        QTest::keyClick(editor, Qt::Key_Return);
    }
    // Puts a contact straight into storage, past the entry card, then reloads the list so the grid
    // shows it. Returns the new contact's id.
    std::int64_t Store(const char* ACall, double AKHz, const char* ABand, const char* AMode, const char* ASubmode = "")
    {
        TContactRecord r;
        r.Callsign = Q(ACall);
        r.FrequencyKHz = AKHz;
        r.Band = Q(ABand);
        r.Mode = Q(AMode);
        r.Submode = Q(ASubmode);
        // The minute comes from the frequency so that contacts get different times: 3573 gives
        // 12:33, 14074 gives 12:34 and 144174 gives 12:54.
        r.ContactTimeUTC = QDateTime(QDate(2024, 5, 6), QTime(12, int(AKHz) % 60), Qt::UTC);
        const std::int64_t id = FForm->Logbook().ContactLog()->LogStorage().SaveContact(r);
        FForm->Logbook().ContactLog()->ReloadFromDatabase();
        return id;
    }
};

} // namespace

// Takes one contact through its whole life on the card: saved, opened from the grid, updated, kept
// after a declined question and deleted after an accepted one. At each stage the card, the file
// and the quick entry's list have to agree.
TEST_F(MainContactLog, TheCardSavesEditsAndDeletesAContactInTheFile)
{
    TContactLogController* log = FForm->Logbook().ContactLog();
    TContactLogController* quick = FForm->Logbook().RigQuickLog();
    EXPECT_EQ(Text("lblLogEntryTitle"), Q("NEW CONTACT LOG ENTRY"));
    EXPECT_EQ(Get<QPushButton>("btnLogSave")->text(), Q("Save Contact"));
    EXPECT_FALSE(Get<QPushButton>("btnLogDelete")->isEnabled());
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("READY"));
    EXPECT_EQ(Text("lblLogStatusDetail"),
              Q("Enter a callsign to auto-lookup owner name, location, and live Band Activity (< 10 min). Click any "
                "logged row below to edit."));
    EXPECT_EQ(Text("lblRigLogStatusDetail"), Q("Connect rig to sync or pull VFO"));
    EXPECT_EQ(Get<QComboBox>("cmbLogBand")->count(), 15);
    EXPECT_EQ(Get<QComboBox>("cmbLogMode")->currentText(), Q("SSB"));
    // The report belongs to the mode: 59 for SSB here, while other tests see 599 for CW and -10
    // for FT8.
    EXPECT_EQ(Get<QLineEdit>("edtLogRstSent")->text(), Q("59"));

    // Typed in small letters and stored in capitals. The power of 100 and the report of 59 in the
    // saved row were not typed; they are the card's defaults.
    Type("edtLogCallsign", Q("q9abc"));
    Type("edtLogUtcTime", Q("2024-05-06 14:30"));
    // Entered in MHz and stored in kHz: 14.074 becomes 14074.0 in the file, gives the 20m band,
    // and returns to the grid with four decimals as 14.0740.
    Type("edtLogFreq", Q("14.074"));
    Type("edtLogName", Q("Ann"));
    Click("btnLogSave");
    EXPECT_EQ(Rows("SELECT Id, Callsign, ContactTimeUTC, FrequencyKHz, Band, Mode, RstSent, PowerWatts, OperatorName "
                   "FROM ContactLog;"),
              QStringList{Q("1|Q9ABC|2024-05-06T14:30:00Z|14074.0|20m|SSB|59|100|Ann")});
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("SAVED"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Logged contact #1 with Q9ABC (20m SSB). Ready for next contact."));
    EXPECT_EQ(log->StatusKind(), Model::Theme::skSuccess);
    EXPECT_EQ(Get<QLineEdit>("edtLogCallsign")->text(), QString()); // ready for the next one
    EXPECT_EQ(Text("lblLogCount"), Q("Logged Contacts (1)"));
    EXPECT_EQ(GridCell(0, 1), Q("Q9ABC"));
    EXPECT_EQ(GridCell(0, 5), Q("14.0740"));
    // The quick entry's list was reloaded.
    ASSERT_EQ(quick->Contacts().size(), 1);

    ClickRow(0);
    EXPECT_EQ(log->EditingId(), 1);
    EXPECT_EQ(Text("lblLogEntryTitle"), Q("EDITING CONTACT #1"));
    EXPECT_EQ(Get<QPushButton>("btnLogSave")->text(), Q("Update Contact"));
    EXPECT_TRUE(Get<QPushButton>("btnLogDelete")->isEnabled());
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("EDIT MODE"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Editing contact #1 (Q9ABC from 2024-05-06 14:30 UTC). Modify any field "
                                            "and click Update Contact, or click New / Clear."));
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), Q("Ann"));

    Type("edtLogName", Q("Bob"));
    Click("btnLogSave");
    EXPECT_EQ(Rows("SELECT Id, OperatorName FROM ContactLog;"), QStringList{Q("1|Bob")});
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("UPDATED"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Contact #1 (Q9ABC) updated in local logbook."));
    // An update leaves the card on its contact, unlike a new save, which clears the card for the
    // next one.
    EXPECT_EQ(log->EditingId(), 1); // still on the card
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), Q("Bob"));

    // No keeps everything; Yes deletes, resets the card and reloads both lists.
    FAnswer = false;
    Click("btnLogDelete");
    EXPECT_EQ(FQuestions, QStringList{Q("Delete logged contact #1 (Q9ABC)?")});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{Q("1")});
    EXPECT_EQ(log->EditingId(), 1);
    // The badge is still the one from the update, so declining changes neither the data nor the
    // status.
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("UPDATED"));
    FAnswer = true;
    Click("btnLogDelete");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{Q("0")});
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("DELETED"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Deleted contact #1 (Q9ABC)."));
    EXPECT_EQ(log->StatusKind(), Model::Theme::skWarning);
    // Zero means that no stored contact is on the card, and the next save would then create one.
    EXPECT_EQ(log->EditingId(), 0);
    EXPECT_EQ(Text("lblLogCount"), Q("Logged Contacts (0)"));
    EXPECT_TRUE(quick->Contacts().isEmpty());
}

// The quick entry card and the logbook tab have separate controllers over one database. A save on
// the first has to reach the second's count and grid without any action there.
TEST_F(MainContactLog, TheQuickEntrySavesForTheNextContactAndReloadsTheLogbook)
{
    EXPECT_EQ(Get<QPushButton>("btnRigLogSave")->text(), Q("Save"));
    Type("edtRigLogCallsign", Q("q9qe"));
    Type("edtRigLogFreq", Q("7.074"));
    Get<QComboBox>("cmbRigLogBand")->setCurrentText(Q("40m"));
    Click("btnRigLogSave");
    EXPECT_EQ(Rows("SELECT Callsign, FrequencyKHz, Band FROM ContactLog;"), QStringList{Q("Q9QE|7074.0|40m")});
    EXPECT_EQ(Text("lblRigLogStatusBadge"), Q("SAVED"));
    EXPECT_EQ(Text("lblRigLogTitle"), Q("NEW CONTACT LOG ENTRY"));
    EXPECT_EQ(Get<QLineEdit>("edtRigLogCallsign")->text(), QString());
    EXPECT_FALSE(Get<QPushButton>("btnRigLogDelete")->isEnabled());
    EXPECT_EQ(Text("lblLogCount"), Q("Logged Contacts (1)"));
    EXPECT_EQ(GridCell(0, 1), Q("Q9QE"));
}

// Once the grid is sorted, the row on screen and the position in the stored list differ. Clicks
// and edits must find their contact by id, or they would open or change another one.
TEST_F(MainContactLog, ASortedGridClicksAndEditsInPlaceByTheContactsId)
{
    const std::int64_t low = Store("Q9LOW", 3573, "80m", "FT8");
    const std::int64_t mid = Store("Q9MID", 14074, "20m", "FT8");
    const std::int64_t high = Store("Q9HIGH", 144174, "2m", "FT8");
    // The store lists the newest first; the frequency column sorts as a number.
    QTest::mouseClick(Grid()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(Grid()->horizontalHeader()->sectionViewportPosition(5) + 10, 10));
    ASSERT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), 5);
    // The header click may leave either direction, so the order is brought to ascending before
    // rows are addressed by number.
    if (Grid()->horizontalHeader()->sortIndicatorOrder() != Qt::AscendingOrder)
        Grid()->sortByColumn(5, Qt::AscendingOrder);
    // As text, "14.0740" and "144.1740" would both come before "3.5730" and Q9LOW would be last;
    // as numbers it is first.
    ASSERT_EQ(GridCell(0, 1), Q("Q9LOW"));
    ASSERT_EQ(GridCell(2, 1), Q("Q9HIGH"));

    // Q9HIGH is the newest and so comes first in the store's order but last on screen. Using the
    // screen row as a position in the store would open Q9LOW.
    ClickRow(2);
    EXPECT_EQ(FForm->Logbook().ContactLog()->EditingId(), high);

    // Editing the contact on the card refreshes the card; the other rows stay.
    EditInPlace(2, 2, Q("Hal"));
    ASSERT_TRUE(Support::PumpUntil([&] { return Text("lblLogStatusBadge") == Q("UPDATED"); }));
    EXPECT_EQ(Text("lblLogStatusDetail"), QStringLiteral("Saved inline edit to contact #%1 (Q9HIGH).").arg(high));
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), Q("Hal"));
    EXPECT_EQ(Rows("SELECT Callsign, IFNULL(OperatorName, '') FROM ContactLog ORDER BY Id;"),
              (QStringList{Q("Q9LOW|"), Q("Q9MID|"), Q("Q9HIGH|Hal")}));

    // Another row: the card stays on its contact. An unreadable frequency keeps
    // frequency and band; a readable one moves the band with it.
    EditInPlace(0, 5, Q("abc"));
    // The badge already reads "UPDATED" from the previous edit, so the wait uses the detail text
    // with this contact's id.
    ASSERT_TRUE(Support::PumpUntil([&] {
        return Text("lblLogStatusDetail") == QStringLiteral("Saved inline edit to contact #%1 (Q9LOW).").arg(low);
    }));
    EXPECT_EQ(FForm->Logbook().ContactLog()->EditingId(), high);
    EXPECT_EQ(Get<QLineEdit>("edtLogCallsign")->text(), Q("Q9HIGH"));
    // Makes sure the second row is still Q9MID after the earlier edits, as the next edit addresses
    // it by row.
    const int midRow = GridCell(1, 1) == Q("Q9MID") ? 1 : -1;
    ASSERT_EQ(midRow, 1);
    // 7074 still lies between 3573 and 144174, so the row keeps its place when its frequency
    // changes.
    EditInPlace(midRow, 5, Q("7.074"));
    ASSERT_TRUE(Support::PumpUntil([&] {
        return Text("lblLogStatusDetail") == QStringLiteral("Saved inline edit to contact #%1 (Q9MID).").arg(mid);
    }));
    EXPECT_EQ(Rows("SELECT Callsign, FrequencyKHz, Band FROM ContactLog ORDER BY Id;"),
              (QStringList{Q("Q9LOW|3573.0|80m"), Q("Q9MID|7074.0|40m"), Q("Q9HIGH|144174.0|2m")}));
}

// The card shows "Other" for a band or mode its lists lack, and that word must not replace the
// stored value. It counts as a choice only once the operator picks a real item.
TEST_F(MainContactLog, ValuesTheListsCannotShowSurviveASaveFromTheCard)
{
    Store("Q9VHF", 223500, "1.25m", "DYNAMIC", "VARA HF");
    ClickRow(0);
    EXPECT_EQ(Get<QComboBox>("cmbLogBand")->currentText(), Q("Other"));
    EXPECT_EQ(Get<QComboBox>("cmbLogMode")->currentText(), Q("Other"));
    Type("edtLogNotes", Q("kept"));
    Click("btnLogSave");
    // Band, mode and submode come back as stored, and just the typed note is new.
    EXPECT_EQ(Rows("SELECT Band, Mode, Submode, Notes FROM ContactLog;"), QStringList{Q("1.25m|DYNAMIC|VARA HF|kept")});
    // An item the operator picks is saved.
    Get<QComboBox>("cmbLogBand")->setCurrentText(Q("2m"));
    Get<QComboBox>("cmbLogMode")->setCurrentText(Q("FM"));
    Click("btnLogSave");
    // Picking FM also drops the old submode, which belonged to the replaced mode.
    EXPECT_EQ(Rows("SELECT Band, Mode, Submode FROM ContactLog;"), QStringList{Q("2m|FM|")});
}

// Separates two uses of the profile: its defaults fill an empty card, and its station data are
// written into a contact when that contact is first saved.
TEST_F(MainContactLog, ProfileDefaultsAndStationStampingOfNewContactsOnly)
{
    Storage::TConfigStorage* config = FForm->ConfigStorage();
    Model::Config::TOperatorProfile p = config->LoadProfile();
    p.DefaultBand = Q("40m");
    p.DefaultMode = Q("CW");
    p.DefaultPowerWatts = Q("50");
    p.DefaultRig = Q("RigX");
    p.PrimaryCallsign = Q("q9me");
    p.SpotMaxAgeMinutes = 25;
    p.IncludeStationInAdif = true;
    config->SaveProfile(p);
    // Clearing the card is what brings in the defaults just saved. The CW default also turns the
    // report into 599.
    Click("btnLogNew");
    EXPECT_EQ(Get<QComboBox>("cmbLogBand")->currentText(), Q("40m"));
    EXPECT_EQ(Get<QComboBox>("cmbLogMode")->currentText(), Q("CW"));
    EXPECT_EQ(Get<QLineEdit>("edtLogRstRcvd")->text(), Q("599"));
    EXPECT_EQ(Get<QLineEdit>("edtLogPower")->text(), Q("50"));
    EXPECT_TRUE(Text("lblLogStatusDetail").contains(Q("(< 25 min)")));

    // No location configured: the profile's rig is still stamped.
    Type("edtLogCallsign", Q("q9st"));
    Click("btnLogSave");
    // The station callsign is stored in capitals although the profile holds "q9me", and the grid
    // square is empty because no location exists.
    EXPECT_EQ(Rows("SELECT StationCallsign, IFNULL(MyGridSquare, ''), MyRig FROM ContactLog;"),
              QStringList{Q("Q9ME||RigX")});

    // An edited contact keeps the station fields it was stored with.
    p.DefaultRig = Q("RigY");
    config->SaveProfile(p);
    // Opens the stored contact after the profile has changed to RigY. RigX in the file afterwards
    // shows that an update does not stamp again.
    ClickRow(0);
    Type("edtLogNotes", Q("edited"));
    Click("btnLogSave");
    EXPECT_EQ(Rows("SELECT StationCallsign, MyRig, Notes FROM ContactLog;"), QStringList{Q("Q9ME|RigX|edited")});

    // Stamping off: a new contact carries no station fields.
    p.IncludeStationInAdif = false;
    config->SaveProfile(p);
    // The card is still on the edited contact, so without this the next save would update that one
    // instead of creating a second.
    Click("btnLogNew");
    Type("edtLogCallsign", Q("q9ns"));
    Click("btnLogSave");
    // Joins the two columns in SQL with "|" between them, so a result of just "|" means that both
    // are empty.
    EXPECT_EQ(Rows("SELECT IFNULL(StationCallsign, '') || '|' || IFNULL(MyRig, '') FROM ContactLog WHERE "
                   "Callsign = 'Q9NS';"),
              QStringList{Q("|")});
}

// Two ways for a save to fail: the card rejects the callsign before anything is written, or the
// database refuses the row. In both cases the typed text must survive, so the operator can correct
// it and try again.
TEST_F(MainContactLog, FailedSavesKeepTheCardAndSayWhy)
{
    // Only blanks: the message, nothing written, the card as it was.
    Type("edtLogCallsign", Q("   "));
    Type("edtLogName", Q("Ann"));
    Click("btnLogSave");
    EXPECT_EQ(FMessages, QStringList{Q("info: Please enter a callsign before saving the contact.")});
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{Q("0")});
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), Q("Ann"));
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("READY"));

    // A file that refuses writes (a trigger stands in for a read-only file: the
    // tests may run as root, who writes read-only files anyway).
    Rows("CREATE TRIGGER ro BEFORE INSERT ON ContactLog BEGIN SELECT RAISE(ABORT, "
         "'attempt to write a readonly database'); END;");
    // Replaces the blanks with a usable callsign, so this save gets past the card's own check and
    // reaches the trigger.
    Type("edtLogCallsign", Q("q9ro"));
    Click("btnLogSave");
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("ERROR"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("attempt to write a readonly database"));
    EXPECT_EQ(FForm->Logbook().ContactLog()->StatusKind(), Model::Theme::skError);
    // Still in small letters: the failed save has not written its tidied form back to the box.
    EXPECT_EQ(Get<QLineEdit>("edtLogCallsign")->text(), Q("q9ro"));
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), Q("Ann"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ContactLog;"), QStringList{Q("0")});
}

TEST_F(MainContactLog, ExportWritesBesideTheDatabaseAndReportsAFailure)
{
    Store("Q9EXP", 14074, "20m", "SSB");
    const QString path = QDir(FData.DataDir()).filePath(Q("quillhaven_log.adi"));
    for (int run = 0; run < 2; ++run) { // a second export replaces the first
        Click("btnLogExportAdif");
        EXPECT_EQ(Text("lblLogStatusBadge"), Q("ADIF EXPORTED"));
        EXPECT_EQ(Text("lblLogStatusDetail"), Q("Exported 1 contacts to ") + path);
    }
    // Both runs report the same text, and neither asks about or complains of the file that is
    // already there.
    EXPECT_EQ(FMessages, QStringList(2, Q("info: Exported 1 contact(s) in ADIF 3.1.4 format to:\r\n") + path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In ADIF the number in a tag is the length of the value: Q9EXP has five characters.
    EXPECT_TRUE(file.readAll().contains("<CALL:5>Q9EXP "));
    file.close();

    // A folder where the file should go cannot be replaced: the system's text.
    ASSERT_TRUE(QFile::remove(path));
    // Creating a folder inside the path turns the path itself into a folder that is not empty.
    ASSERT_TRUE(QDir().mkpath(path + Q("/inside")));
    FMessages.clear();
    Click("btnLogExportAdif");
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("EXPORT ERROR"));
    EXPECT_EQ(FForm->Logbook().ContactLog()->StatusKind(), Model::Theme::skError);
    // The wording depends on the system, so the check is that it is not empty and that the status
    // line and the message carry the same text.
    const QString reason = Text("lblLogStatusDetail");
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(FMessages, QStringList{Q("error: Failed to export ADIF: ") + reason});
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// Contacts arrive here from three outside sources, and each call returns the id of the row it
// ended in: 1 for a new contact, 1 again for its duplicate, then 2 and 3.
TEST_F(MainContactLog, ContactsFromOtherPartsAreLoggedMergedAndCompletedByTheLogbook)
{
    TContactLogController* quick = FForm->Logbook().RigQuickLog();
    // The logbook's reports in the remote log server window's monitor, after the
    // time of day.
    const auto reports = [&] {
        QStringList lines;
        // Cuts each line at its first double blank and keeps the rest, which removes the changing
        // time of day.
        for (const QString& line : FForm->Logbook().RemoteLogServerForm()->MonitorLines())
            lines << line.section(Q("  "), 1);
        return lines;
    };

    TContactRecord remote;
    // The blanks and small letters have to be tidied before saving. No band is given either; 20m
    // follows from the frequency of 14074 kHz.
    remote.Callsign = Q(" w1aw ");
    remote.ContactTimeUTC = QDateTime(QDate(2024, 5, 6), QTime(14, 0), Qt::UTC);
    remote.FrequencyKHz = 14074;
    remote.Mode = Q("FT8");
    EXPECT_EQ(FForm->Logbook().HandleRemoteQsoReceived(remote, Q("WSJT-X"), false, true), 1);
    EXPECT_EQ(reports(), QStringList{Q("[SQLITE] Saved Contact #1: W1AW (20m FT8) to Quillhaven logbook")});
    EXPECT_EQ(FForm->Rig().RigControl()->VfoSavedBannerText(), Q("QSO LOGGED \u2022 W1AW 20m FT8"));
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("EXT LOGGED"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Logged W1AW (14.0740 MHz 20m FT8) via WSJT-X."));
    EXPECT_EQ(Text("lblLogCount"), Q("Logged Contacts (1)"));
    ASSERT_EQ(quick->Contacts().size(), 1);
    // The owner answer from the callbook fills the saved row's gaps.
    ASSERT_TRUE(Support::PumpUntil([&] {
        // The contact is saved at once and completed later, when the callbook answers, so the file
        // is polled until the name appears.
        return Rows("SELECT IFNULL(OperatorName, '') FROM ContactLog WHERE Id = 1;") == QStringList{Q("ARRL HQ OPERATORS CLUB")};
    }));
    // The report of -10 was not supplied: it is the default for FT8. The grid square is stored in
    // capitals here.
    EXPECT_EQ(Rows("SELECT Callsign, RstSent, Location, GridSquare FROM ContactLog;"),
              QStringList{Q("W1AW|-10|NEWINGTON, CT 06111|FN31PR")});

    // 30 s later from another sender: the duplicate, reported, no VFO notice.
    FForm->Rig().RigControl()->ShowVfoBanner(Q("earlier"), 60000);
    remote.ContactTimeUTC = remote.ContactTimeUTC.addSecs(30);
    remote.Notes = Q("from N1MM");
    EXPECT_EQ(FForm->Logbook().HandleRemoteQsoReceived(remote, Q("N1MM"), true, true), 1);
    EXPECT_EQ(reports().last(), Q("[SQLITE] Duplicate matched existing Contact #1 (W1AW 20m FT8)"));
    // The older text was set to last 60 seconds, so finding it unchanged means that the duplicate
    // did not announce itself and not that a notice had expired.
    EXPECT_EQ(FForm->Rig().RigControl()->VfoSavedBannerText(), Q("earlier"));
    // One row remains, and the note that the second report brought has been merged into it.
    EXPECT_EQ(Rows("SELECT COUNT(*), Notes FROM ContactLog;"), QStringList{Q("1|from N1MM")});

    // The Modes console and the recorder: their source texts, both lists reloaded.
    TContactRecord freedv;
    freedv.Callsign = Q("q9fdv");
    freedv.FrequencyKHz = 14236;
    freedv.Mode = Q("digitalvoice");
    freedv.Submode = Q("freedv");
    // Name, location, country and grid are all given, so the row has no such gaps for a callbook
    // answer to fill.
    freedv.OperatorName = Q("A");
    freedv.Location = Q("B");
    freedv.Country = Q("C");
    freedv.GridSquare = Q("JO22");
    EXPECT_EQ(FForm->Modes().ModesForm()->OnLogQso(freedv), 2);
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Logged Q9FDV (14.2360 MHz 20m DIGITALVOICE) via Modes FreeDV."));
    TContactRecord recording = freedv;
    // An id of 0 marks the copy as a new contact. The submode is cleared as well, because SSB does
    // not share the one used for digital voice.
    recording.Id = 0;
    recording.Callsign = Q("Q9REC");
    recording.Mode = Q("SSB");
    recording.Submode.clear();
    EXPECT_EQ(FForm->Audio().AudioRecorderForm()->OnLogRecordingAsQso(recording), 3);
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Logged Q9REC (14.2360 MHz 20m SSB) via Audio Recorder."));
    EXPECT_EQ(Rows("SELECT Id, Callsign, Mode, IFNULL(Submode, '') FROM ContactLog ORDER BY Id;"),
              (QStringList{Q("1|W1AW|FT8|"), Q("2|Q9FDV|DIGITALVOICE|FREEDV"), Q("3|Q9REC|SSB|")}));
    EXPECT_EQ(quick->Contacts().size(), 3);
    EXPECT_EQ(Text("lblLogCount"), Q("Logged Contacts (3)"));
}

// Counts lookups through LookupSequence, which goes up by one each time one starts: Return makes
// it start + 1, Enter + 2, leaving the box + 3 and the button + 4. Cases that must not look up
// leave the number as it was.
TEST_F(MainContactLog, EachTriggerOfTheCardLookupAndTheCardsOwnChanges)
{
    TContactLogController* log = FForm->Logbook().ContactLog();
    QLineEdit* call = Get<QLineEdit>("edtLogCallsign");
    QSignalSpy returns(call, &QLineEdit::returnPressed);

    // Enter is swallowed and looks up, also the same callsign again.
    Type("edtLogCallsign", Q("w1aw"));
    const int start = log->LookupSequence();
    QTest::keyClick(call, Qt::Key_Return);
    // The edit box would normally raise this signal, so a count of zero shows that the key was
    // taken before the box handled it.
    EXPECT_EQ(returns.count(), 0);
    EXPECT_EQ(log->LookupSequence(), start + 1);
    // Checked before the event loop runs again, so the busy state must be set by the key press
    // itself.
    EXPECT_TRUE(log->IsBusy());
    EXPECT_FALSE(Get<QPushButton>("btnLogLookup")->isEnabled());
    EXPECT_TRUE(Get<QWidget>("aniLogLoading")->isVisibleTo(FForm.get()));
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("LOOKING UP"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Looking up callsign owner & location for W1AW..."));
    ASSERT_TRUE(WaitForBadge("lblLogStatusBadge", "OWNER FOUND"));
    EXPECT_EQ(Text("lblLogStatusDetail"),
              Q("Owner: ARRL HQ OPERATORS CLUB  |  Location: NEWINGTON, CT 06111  |  No Band Activity spot < 10m"));
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), Q("ARRL HQ OPERATORS CLUB"));
    EXPECT_EQ(Get<QLineEdit>("edtLogGrid")->text(), Q("FN31pr"));
    EXPECT_FALSE(log->IsBusy());
    EXPECT_TRUE(Get<QPushButton>("btnLogLookup")->isEnabled());
    EXPECT_FALSE(Get<QWidget>("aniLogLoading")->isVisibleTo(FForm.get()));
    QTest::keyClick(call, Qt::Key_Enter);
    EXPECT_EQ(log->LookupSequence(), start + 2);
    // Waits for the answer, so that it cannot arrive during the next case and change the card
    // there.
    ASSERT_TRUE(Support::PumpUntil([&] { return !log->IsBusy(); }));

    // Leaving the box: only with AutoLookupOnLog, and once per callsign.
    Storage::TConfigStorage* config = FForm->ConfigStorage();
    Model::Config::TOperatorProfile p = config->LoadProfile();
    p.AutoLookupOnLog = false;
    config->SaveProfile(p);
    Type("edtLogCallsign", Q("k9nf"));
    LeaveBox("edtLogCallsign");
    // Leaving the box with automatic lookup switched off starts nothing, so the number has not
    // moved.
    EXPECT_EQ(log->LookupSequence(), start + 2);
    p.AutoLookupOnLog = true;
    config->SaveProfile(p);
    LeaveBox("edtLogCallsign");
    LeaveBox("edtLogCallsign");
    // Two exits with the same callsign add one lookup: the second is recognised as already done.
    EXPECT_EQ(log->LookupSequence(), start + 3);
    // A lookup error: "NOT FOUND" with the service's text.
    ASSERT_TRUE(WaitForBadge("lblLogStatusBadge", "NOT FOUND"));
    EXPECT_EQ(Text("lblLogStatusDetail"), Q("Callsign \"K9NF\" was not found in the US amateur radio database.  You can "
                                            "still fill details manually and save."));
    EXPECT_EQ(log->StatusKind(), Model::Theme::skWarning);

    // The button looks up the same callsign again.
    Click("btnLogLookup");
    EXPECT_EQ(log->LookupSequence(), start + 4);
    ASSERT_TRUE(Support::PumpUntil([&] { return !log->IsBusy(); }));

    // "New / Clear" while a lookup runs: the card and the indicator stay as the
    // reset left them when the answer comes.
    Type("edtLogCallsign", Q("k9slow"));
    Click("btnLogLookup");
    EXPECT_TRUE(log->IsBusy());
    Click("btnLogNew");
    EXPECT_FALSE(log->IsBusy());
    EXPECT_FALSE(Get<QWidget>("aniLogLoading")->isVisibleTo(FForm.get()));
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("READY"));
    ASSERT_TRUE(Support::PumpUntil(
        [&] {
            // Looks for the request at the callbook, which proves that the lookup had really been
            // sent before the card was cleared.
            for (const QString& r : FFake.RequestLines())
                if (r.contains(QLatin1String("K9SLOW")))
                    return true;
            return false;
        },
        std::chrono::milliseconds(5000)));
    // Runs the event loop for a fixed 2.5 seconds. The callbook waits 1.5 seconds before it
    // answers, so the late answer has arrived by then and had its chance to alter the card.
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("READY"));
    EXPECT_EQ(Get<QLineEdit>("edtLogName")->text(), QString());
    EXPECT_FALSE(Get<QWidget>("aniLogLoading")->isVisibleTo(FForm.get()));

    // A typed frequency selects its band; a mode picked brings its reports.
    Type("edtLogFreq", Q("7.074"));
    EXPECT_EQ(Get<QComboBox>("cmbLogBand")->currentText(), Q("40m"));
    Type("edtLogFreq", Q("144.2"));
    EXPECT_EQ(Get<QComboBox>("cmbLogBand")->currentText(), Q("2m"));
    PickMode("cmbLogMode", "CW");
    EXPECT_EQ(Get<QLineEdit>("edtLogRstSent")->text(), Q("599"));
    // Typing a report makes it the operator's own. The later change to FT8 replaces the untouched
    // sent report with -10 but leaves this 57 alone.
    Type("edtLogRstRcvd", Q("57"));
    PickMode("cmbLogMode", "FT8");
    EXPECT_EQ(Get<QLineEdit>("edtLogRstSent")->text(), Q("-10"));
    EXPECT_EQ(Get<QLineEdit>("edtLogRstRcvd")->text(), Q("57"));

    // The pull button does nothing while the rig is disconnected.
    QStringList pulls;
    log->SetOnPullFromRig([&](Model::ContactLogSeams::IContactLogController*) { pulls << Q("pull"); });
    log->HandlePullFromRigClick();
    EXPECT_TRUE(pulls.isEmpty());
    // Sets the connected state by hand, so the same click can be seen both ignored and passed on
    // without a radio.
    log->SetRigConnected(true);
    log->HandlePullFromRigClick();
    EXPECT_EQ(pulls, QStringList{Q("pull")});
}

// Connects a simulated transceiver over a pseudo terminal and shows two ways data reach the cards:
// a pull on request, and a live sync that follows the dial while the quick entry has no callsign.
TEST_F(MainContactLog, TheRigFillsTheCardsOnRequestAndTheQuickEntryWhileItIsIdle)
{
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& AState) {
        // The transceiver counts in Hz and the cards show MHz with four decimals, so 7074000
        // appears as 7.0740.
        AState.FreqA = 7074000;
        AState.PowerSetting = 50;
    });
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());
    auto slot = Model::RigControl::TCorrixSlotConfig::CreateDefault();
    slot.RigType = Q("TS-590S");
    slot.CustomPortName = QString::fromStdString(pty);
    // A short poll interval, so that a change at the transceiver shows up quickly.
    slot.PollMs = 50;
    // The connection comes up in the background; the test waits for the rig tab to report it
    // before relying on any value.
    FForm->Rig().RigControlService()->Connect(Model::RigControl::crxRig1, slot, 100, true);
    ASSERT_TRUE(Support::PumpUntil([&] { return FForm->Rig().RigControl()->IsRigConnected(); }));
    // The quick entry follows the rig at once.
    ASSERT_TRUE(Support::PumpUntil([&] { return Get<QLineEdit>("edtRigLogFreq")->text() == Q("7.0740"); }))
        << Get<QLineEdit>("edtRigLogFreq")->text().toStdString();
    EXPECT_EQ(Get<QComboBox>("cmbRigLogBand")->currentText(), Q("40m"));
    EXPECT_EQ(Text("lblRigLogStatusBadge"), Q("READY")) << "the live sync leaves the status alone";

    // "Pull from Rig" on the logbook tab's card.
    auto* tabs = Get<QTabWidget>("tabMainTools");
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(Get<QPushButton>("btnLogPullRig")->isEnabled());
    // Emptied so that a time found there later must have come from the pull.
    Get<QLineEdit>("edtLogUtcTime")->clear();
    Click("btnLogPullRig");
    EXPECT_EQ(Get<QLineEdit>("edtLogFreq")->text(), Q("7.0740"));
    EXPECT_EQ(Get<QComboBox>("cmbLogBand")->currentText(), Q("40m"));
    // Mode and power are read back from the card and then expected in the status text, so the test
    // does not depend on what the simulated radio reports.
    const QString mode = Get<QComboBox>("cmbLogMode")->currentText();
    const QString power = Get<QLineEdit>("edtLogPower")->text();
    EXPECT_FALSE(power.isEmpty());
    EXPECT_FALSE(Get<QLineEdit>("edtLogUtcTime")->text().isEmpty());
    EXPECT_EQ(Text("lblLogStatusBadge"), Q("RIG PULLED"));
    EXPECT_EQ(Text("lblLogStatusDetail"),
              QStringLiteral("Pulled from connected rig: 7.0740 MHz (40m %1 @ %2 W).").arg(mode, power));

    // "Sync Log" fills both idle cards and shows the Contact Log tab.
    tabs->setCurrentIndex(0);
    // Puts a different frequency on the logbook card, so that 7.0740 afterwards shows the sync
    // overwrote it.
    Type("edtLogFreq", Q("14.2"));
    Click("btnRigSyncToLog");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(Get<QLineEdit>("edtLogFreq")->text(), Q("7.0740"));
    EXPECT_EQ(Text("lblRigLogStatusBadge"), Q("RIG PULLED"));
    EXPECT_EQ(Text("lblRigLogStatusDetail"), QStringLiteral("7.0740 MHz (40m %1 @ %2W)").arg(mode, power));

    // The quick entry follows a frequency change at the transceiver ...
    tabs->setCurrentIndex(0);
    fake.Update([](Support::TFakeTrxState& AState) { AState.FreqA = 7030000; });
    ASSERT_TRUE(Support::PumpUntil([&] { return Get<QLineEdit>("edtRigLogFreq")->text() == Q("7.0300"); }));
    // Moved into the band's CW segment, the rig tab sets the convention's mode and
    // writes the dial back after it (a mode change moves some radios' dials): that
    // write must land before the next move of the dial, or it would undo it.
    ASSERT_TRUE(Support::PumpUntil([&] {
        // The command carries the frequency in Hz padded to eleven digits, so 7.030 MHz is sent as
        // 00007030000.
        const auto sent = fake.TextCommands();
        return std::find(sent.begin(), sent.end(), std::string("FA00007030000;")) != sent.end();
    }));
    // ... stops while a callsign is typed ...
    Type("edtRigLogCallsign", Q("q9qe"));
    fake.Update([](Support::TFakeTrxState& AState) { AState.FreqA = 7040000; });
    // Waits until the program knows the new frequency. The following 300 ms span about six polls,
    // enough for a live sync to have changed the box if it were still running.
    ASSERT_TRUE(Support::PumpUntil([&] { return FForm->Rig().RigControl()->GetCurrentSnapshot().FreqAHz == 7040000; }));
    Support::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(Get<QLineEdit>("edtRigLogFreq")->text(), Q("7.0300"));
    // ... and follows again after the save resets the card.
    Click("btnRigLogSave");
    // The contact gets the 7.030 MHz shown on the card, although the dial had already moved on to
    // 7.040.
    EXPECT_EQ(Rows("SELECT Callsign, FrequencyKHz FROM ContactLog;"), QStringList{Q("Q9QE|7030.0")});
    fake.Update([](Support::TFakeTrxState& AState) { AState.FreqA = 7050000; });
    ASSERT_TRUE(Support::PumpUntil([&] { return Get<QLineEdit>("edtRigLogFreq")->text() == Q("7.0500"); }));
}

// Announces a spot 20 seconds old and then looks up its callsign. The spot fills the card at once
// from local data, while the owner is asked for in the background and joins the status text later.
TEST_F(MainContactLog, ARecentSpotOfTheBandActivityPreFillsTheQuickEntry)
{
    Model::BandActivity::TBandSpot spot;
    spot.Callsign = Q("Q9ZZZ");
    spot.Source = Q("POTA");
    spot.FrequencyKHz = 7074;
    spot.Mode = Q("FT8");
    spot.SNR = Q("-12 dB");
    spot.Reference = Q("US-0001");
    spot.SpotTimeUTC = QDateTime::currentDateTimeUtc().addSecs(-20);
    // Has to follow the assignments above, as it completes the spot from the fields already set.
    spot.FinalizeDerivedFields();
    FForm->Bands().BandActivity()->IngestLocalSpot(spot);
    FForm->findChild<QTabWidget*>(Q("tabMainTools"))->setCurrentIndex(0);

    Type("edtRigLogCallsign", Q("q9zzz"));
    QTest::keyClick(Get<QLineEdit>("edtRigLogCallsign"), Qt::Key_Return);
    EXPECT_EQ(Get<QLineEdit>("edtRigLogFreq")->text(), Q("7.074"));
    EXPECT_EQ(Get<QComboBox>("cmbRigLogBand")->currentText(), Q("40m"));
    EXPECT_EQ(Get<QComboBox>("cmbRigLogMode")->currentText(), Q("FT8"));
    // The number alone is taken from "-12 dB" and used for both the sent and the received report.
    EXPECT_EQ(Get<QLineEdit>("edtRigLogRstS")->text(), Q("-12"));
    EXPECT_EQ(Get<QLineEdit>("edtRigLogRstR")->text(), Q("-12"));
    EXPECT_EQ(Get<QLineEdit>("edtRigLogRef")->text(), Q("US-0001"));
    EXPECT_EQ(Get<QLineEdit>("edtRigLogNotes")->text(), Q("POTA US-0001 (SNR -12 dB)"));
    // The age in the text begins with 2 because the spot is at least 20 seconds old; the check
    // holds for an age up to 29.
    EXPECT_TRUE(Text("lblRigLogStatusDetail").startsWith(Q("Band Activity (POTA, 2")))
        << Text("lblRigLogStatusDetail").toStdString();
    ASSERT_TRUE(Support::PumpUntil([&] { return !FForm->Logbook().RigQuickLog()->IsBusy(); }));
    const QString badge = Text("lblRigLogStatusBadge");
    // Both badges are accepted: the first when the callbook gave an owner as well, the second when
    // the spot is all there is.
    EXPECT_TRUE(badge == Q("OWNER + SPOT") || badge == Q("BAND SPOT")) << badge.toStdString();
    EXPECT_TRUE(Text("lblRigLogStatusDetail").contains(Q("  |  Band Activity (POTA, ")) ||
                Text("lblRigLogStatusDetail").startsWith(Q("Band Activity (POTA, ")));

    // The saved contact carries the spot's source.
    Click("btnRigLogSave");
    // The source is not among the boxes checked above except inside the notes, so the controller
    // has to carry it from the spot to the saved row.
    EXPECT_EQ(Rows("SELECT Callsign, ActivityRef, SpotSource FROM ContactLog;"), QStringList{Q("Q9ZZZ|US-0001|POTA")});
}
