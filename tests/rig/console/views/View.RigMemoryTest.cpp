// The memory window driven by object name with QTest: against a real store file
// and, for recall, a rig control service talking to the fake transceiver over a
// pseudo-terminal.
#include "Support.QtPrinters.h"
#include "../../service/RigServiceTestSupport.h"
#include "Model.Theme.h"
#include "Storage.RigMemory.h"
#include "Support.Sqlite3Cli.h"
#include "Theme.Manager.h"
#include "View.RigMemory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace RigServiceTest;
using Storage::TRigMemoryStorage;
using View::RigMemory::TRigMemoryForm;

// The window over a real store in a scratch data folder.
class RigMemoryFormTest : public ::testing::Test
{
protected:
    // Data is a member, so it exists before this runs and the store built here comes after it. The
    // form is attached to the store alone and gets null for its other two dependencies. The
    // callbacks record what the form reports, so a test can compare texts and questions
    // afterwards.
    void SetUp() override
    {
        Store = std::make_unique<TRigMemoryStorage>();
        Form = std::make_unique<TRigMemoryForm>();
        Form->AttachDependencies(Store.get(), nullptr, nullptr);
        Form->OnShowMessage = [this](const QString& AText) { Messages << AText; };
        // Answer is read when the question is asked, not when the callback is set, so a test can
        // refuse one click and accept the next by changing the field in between.
        Form->OnConfirm = [this](const QString& AQuestion) {
            Questions << AQuestion;
            return Answer;
        };
        Form->OnRecallPreset = [this](const TRigMemoryPreset& APreset) { Recalled << APreset; };
    }
    void TearDown() override
    {
        // The form goes first because it was given the store as a raw pointer and must not outlive
        // it.
        Form.reset();
        Store.reset();
    }

    // findChild matches the type as well as the object name, so a control that exists under
    // another class fails here too. The check is an EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    template <class T> T* Get(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    void Click(const char* AButton) { QTest::mouseClick(Get<QPushButton>(AButton), Qt::LeftButton); }
    // Sends real key events, so handlers of user edits run as they would for an operator. The
    // field is emptied first because keyClicks adds to the text that is already there.
    void Type(const char* AEdit, const QString& AText)
    {
        QLineEdit* e = Get<QLineEdit>(AEdit);
        e->clear();
        QTest::keyClicks(e, AText);
    }
    // setCurrentIndex emits currentIndexChanged but not activated, which Qt reserves for a choice
    // made by the user. The helper emits it by hand so that form code listening to either signal
    // sees the pick.
    void Pick(const char* ACombo, int AIndex)
    {
        QComboBox* c = Get<QComboBox>(ACombo);
        c->setCurrentIndex(AIndex);
        emit c->activated(AIndex);
    }
    QString Status() const { return Get<QLabel>("lblMemStatusText")->text(); }
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the view
    // itself. The row has to exist in the model and be scrolled into sight for the centre to hit
    // it.
    void ClickRow(int ARow)
    {
        QTableView* grid = Get<QTableView>("gridMemories");
        const QRect cell = grid->visualRect(grid->model()->index(ARow, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Waits until the window is really exposed, because clicks and cell rectangles depend on a
    // laid out, visible window. A failed ASSERT leaves this helper, not the test that called it.
    void Open(const TRigSnapshot& ASnap = TRigSnapshot::CreateDefault())
    {
        Form->OpenWindow(ASnap);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }

    // Declared before the store and the form, so the folder is created first and removed last.
    Support::TTempDataDir Data;
    std::unique_ptr<TRigMemoryStorage> Store;
    std::unique_ptr<TRigMemoryForm> Form;
    QStringList Messages;
    QStringList Questions;
    // Starts as a refusal, so a deletion goes through only in a test that sets it to true.
    bool Answer = false;
    QList<TRigMemoryPreset> Recalled;
};

TEST_F(RigMemoryFormTest, ControlsCarryTheirNamesAndStartingTexts)
{
    Open();
    EXPECT_EQ(Form->windowTitle(), "Quillhaven - VFO Memory Presets");
    EXPECT_EQ(Form->minimumSize(), QSize(760, 550));
    // The lookup asks for QWidget, so this loop checks the names alone. The other tests find their
    // controls by these same names, and a renamed control would break them.
    for (const char* name : {"btnMemClose",        "btnMemSaveCurrentVfo",
                             "recMemRigPill",      "edtMemName",
                             "edtMemFreqA",        "cmbMemModeA",
                             "cmbMemFilterPreset", "edtMemPassband",
                             "edtMemFreqB",        "cmbMemModeB",
                             "chkMemSplit",        "cmbMemPreamp",
                             "cmbMemAtt",          "cmbMemAgc",
                             "cmbMemAnt",          "edtMemPower",
                             "edtMemRit",          "chkMemRit",
                             "chkMemNb",           "chkMemNr",
                             "chkMemAnf",          "chkMemAtu",
                             "cmbMemDuplex",       "edtMemRptOffset",
                             "cmbMemToneMode",     "cmbMemCtcssTx",
                             "cmbMemCtcssRxDcs",   "lblMemEffTx",
                             "memoMemNotes",       "btnMemCaptureRig",
                             "btnMemTune",         "btnMemSave",
                             "btnMemNew",          "btnMemDelete",
                             "btnMemRepeaterBook", "edtMemSearch",
                             "gridMemories",       "btnMemHelp"})
        EXPECT_NE(Form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(Get<QLabel>("lblMemEditorTitle")->text(), "NEW MEMORY PRESET");
    EXPECT_FALSE(Get<QPushButton>("btnMemDelete")->isEnabled());
    EXPECT_EQ(Get<QComboBox>("cmbMemCtcssTx")->currentText(), "100.0 Hz");
    EXPECT_EQ(Get<QComboBox>("cmbMemAgc")->currentText(), "Fast"); // the snapshot's AGC
    EXPECT_EQ(Get<QLabel>("lblMemCount")->text(),
              QStringLiteral("0 Saved Memory Preset(s)  \u2022  Click any row to tune rig"));
    // Open without an argument passes the default snapshot, and the line shows its frequency and
    // mode. The prefix is VFO here, while the recall test below expects ONLINE once a transceiver
    // is connected.
    EXPECT_EQ(Get<QLabel>("lblMemRigStatus")->text(), QStringLiteral("VFO \u2022 14.07400 USB"));
    // The editor card follows the layout formula at the design width.
    EXPECT_EQ(Get<QLineEdit>("edtMemFreqA")->geometry(), QRect(232, 49, 114, 30));
}

TEST_F(RigMemoryFormTest, BadInputIsRefusedWithTheTextAndNothingIsStored)
{
    Open();
    struct TCase
    {
        const char* FreqA;
        int Duplex;
        const char* FreqB;
        const char* Error;
    };
    // The first two rows fail on VFO A, once empty and once with letters. The third has a good VFO
    // A, so the check gets as far as duplex entry 3, which needs the VFO B frequency that is left
    // empty.
    const TCase cases[] = {
        {"", 0, "", "Please enter a valid VFO A frequency (e.g. 14.0740 MHz)."},
        {"fourteen", 0, "", "Please enter a valid VFO A frequency (e.g. 14.0740 MHz)."},
        {"14.074", 3, "", "Split (VFO B TX) requires a valid VFO B transmit frequency in MHz."},
    };
    for (const TCase& c : cases) {
        // One form serves all the cases, so the messages of the previous round have to go before
        // the list is compared as a whole.
        Messages.clear();
        Type("edtMemName", QStringLiteral("kept name"));
        Type("edtMemFreqA", QString::fromLatin1(c.FreqA));
        Pick("cmbMemDuplex", c.Duplex);
        Type("edtMemFreqB", QString::fromLatin1(c.FreqB));
        Click("btnMemSave");
        EXPECT_EQ(Status(), QString::fromLatin1(c.Error));
        EXPECT_EQ(Form->StatusKind(), Model::Theme::skError);
        EXPECT_EQ(Messages, QStringList{QString::fromLatin1(c.Error)});
        EXPECT_EQ(Store->GetCount(), 0);
        // A refused save must leave the editor as typed, so the operator can correct one field and
        // try again.
        EXPECT_EQ(Get<QLineEdit>("edtMemName")->text(), "kept name");
        // Tune Rig refuses the same way but shows no message box.
        Messages.clear();
        Click("btnMemTune");
        EXPECT_EQ(Status(), QString::fromLatin1(c.Error));
        EXPECT_TRUE(Messages.isEmpty());
        EXPECT_TRUE(Recalled.isEmpty());
    }
}

TEST_F(RigMemoryFormTest, ADatabaseErrorShowsSqlitesTextAndKeepsTheEditor)
{
    Open();
    // The trigger is written into the database file by a separate sqlite3 process, so the form's
    // own connection meets it at its next insert. RAISE(ABORT) makes that statement fail with the
    // given text, which the status line has to contain.
    Support::Sqlite3Lines(Data.DatabasePath(), "CREATE TRIGGER refuse BEFORE INSERT ON RigMemoryPresets "
                                               "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    Type("edtMemName", QStringLiteral("Net"));
    Type("edtMemFreqA", QStringLiteral("7.185"));
    Click("btnMemSave");
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skError);
    EXPECT_NE(Status().indexOf("disk says no"), -1) << Status().toStdString();
    EXPECT_EQ(Get<QLineEdit>("edtMemFreqA")->text(), "7.185");
    // The id must stay 0 after the failed insert. With any other id the editor would claim to be
    // editing a row that was never stored.
    EXPECT_EQ(Form->EditingId(), 0);
    // Saving the current VFO is a second way to an insert, and it has to report the same database
    // text.
    Click("btnMemSaveCurrentVfo");
    EXPECT_NE(Status().indexOf("disk says no"), -1);
}

TEST_F(RigMemoryFormTest, SaveUpdateAndDeleteWithConfirmation)
{
    Open();
    Type("edtMemName", QStringLiteral("Forty FT8"));
    // The unit is typed along with the number: 7074 kHz has to come back as 7.07400 MHz in the
    // status text below.
    Type("edtMemFreqA", QStringLiteral("7074 kHz"));
    Pick("cmbMemModeA", 4); // PKTUSB: the BW takes the mode's default
    EXPECT_EQ(Get<QLineEdit>("edtMemPassband")->text().toInt(), DefaultPassbandHz("PKTUSB", rfpNormal));
    QTest::keyClicks(Get<QPlainTextEdit>("memoMemNotes"), QStringLiteral("evening"));
    // The first save inserts a row and binds the editor to its id. From then on the same button
    // updates that row, which its new caption and the editor title show.
    Click("btnMemSave");
    ASSERT_EQ(Store->GetCount(), 1);
    const std::int64_t id = Store->GetPresets().first().Id;
    EXPECT_EQ(Status(), QStringLiteral("Saved new memory preset #%1 \"Forty FT8\" (7.07400 MHz PKTUSB).").arg(id));
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skSuccess);
    EXPECT_EQ(Get<QLabel>("lblMemEditorTitle")->text(), QStringLiteral("EDITING PRESET #%1").arg(id));
    EXPECT_EQ(Get<QPushButton>("btnMemSave")->text(), "Update Preset");
    EXPECT_EQ(Form->PresetIdAtRow(0), id);

    Type("edtMemPower", QStringLiteral("5000"));
    Click("btnMemSave");
    EXPECT_EQ(Status(), QStringLiteral("Updated memory preset #%1 \"Forty FT8\" (7.07400 MHz PKTUSB).").arg(id));
    TRigMemoryPreset stored;
    ASSERT_TRUE(Store->GetPresetById(id, stored));
    // The typed 5000 W is stored as 2000, so the power is limited on the way to the store and the
    // save still succeeds.
    EXPECT_DOUBLE_EQ(stored.PowerWatts, 2000);
    EXPECT_EQ(stored.Notes, "evening");

    // The row vanished behind the window's back: the save says it stored a new one.
    Support::Sqlite3Lines(Data.DatabasePath(), "DELETE FROM RigMemoryPresets;");
    Click("btnMemSave");
    ASSERT_EQ(Store->GetCount(), 1);
    const std::int64_t again = Store->GetPresets().first().Id;
    // The table is empty at this point, and a plain SQLite rowid would start from 1 again. The
    // inequality therefore also requires that the id of a deleted preset is not handed out twice.
    EXPECT_NE(again, id);
    EXPECT_EQ(Status(), QStringLiteral("Saved new memory preset #%1 \"Forty FT8\" (7.07400 MHz PKTUSB).").arg(again));
    EXPECT_EQ(Form->EditingId(), again);

    Answer = false;
    // Answer is still false for this click: the question is asked, and the preset must survive.
    Click("btnMemDelete");
    EXPECT_EQ(Questions, QStringList{QStringLiteral("Delete memory preset #%1 (\"Forty FT8\")?").arg(again)});
    EXPECT_EQ(Store->GetCount(), 1);
    Answer = true;
    Click("btnMemDelete");
    EXPECT_EQ(Store->GetCount(), 0);
    EXPECT_EQ(Status(), QStringLiteral("Deleted memory preset #%1 (\"Forty FT8\").").arg(again));
    EXPECT_EQ(Form->StatusKind(), Model::Theme::skWarning);
    EXPECT_EQ(Form->EditingId(), 0);
    EXPECT_EQ(Get<QLabel>("lblMemEditorTitle")->text(), "NEW MEMORY PRESET");
}

TEST_F(RigMemoryFormTest, RepeaterShiftAndTonesKeepTheirRememberedValues)
{
    Open();
    Type("edtMemFreqA", QStringLiteral("146.940"));
    Pick("cmbMemModeA", 7);
    Pick("cmbMemDuplex", 2);
    // The offset was not typed. It is there after the mode and duplex picks, in kHz, and gives the
    // transmit frequency below: 146.940 MHz + 600 kHz = 147.540 MHz.
    EXPECT_EQ(Get<QLineEdit>("edtMemRptOffset")->text(), "600");
    EXPECT_TRUE(Get<QLineEdit>("edtMemRptOffset")->isEnabled());
    EXPECT_EQ(Get<QLabel>("lblMemEffTx")->text(), QStringLiteral("TX 147.54000  \u2022  DUP+ 600k"));

    // A stored DCS preset with a mixed polarity shows its extra item.
    TRigMemoryPreset dcs;
    dcs.Name = QStringLiteral("Hilltop");
    dcs.FreqAHz = 444850000;
    dcs.ModeA = QStringLiteral("FM");
    dcs.DuplexShift = QStringLiteral("+");
    dcs.ToneMode = rtmDcs;
    dcs.DcsCode = 25;
    dcs.DcsPolarity = QStringLiteral("RN");
    // Saving fills in dcs.Id, which the read at the end of the test uses.
    Store->SavePreset(dcs);
    // The preset went into the store without the form's knowledge, so the list has to be reloaded
    // before there is a row 0 to click.
    Form->ReloadForSearch();
    ClickRow(0);
    QComboBox* rx = Get<QComboBox>("cmbMemCtcssRxDcs");
    // The code is shown with three digits, so 25 becomes D025, followed by the polarity in
    // brackets.
    EXPECT_EQ(rx->currentText(), "D025 (RN)");
    EXPECT_EQ(Get<QLabel>("lblMemCtcssRxDcs")->text(), "DCS Code & Pol");
    EXPECT_FALSE(Get<QComboBox>("cmbMemCtcssTx")->isEnabled());

    // The same combo box serves as RX tone list and as DCS list, and is refilled when the tone
    // mode changes. The DCS item is gone while the tones are listed, so the form has to remember
    // code and polarity itself to select D025 (RN) again on the way back.
    Pick("cmbMemToneMode", rtmToneEnc);
    EXPECT_EQ(Get<QLabel>("lblMemCtcssRxDcs")->text(), "RX Tone (Off)");
    EXPECT_EQ(rx->count(), 50);
    Pick("cmbMemToneMode", rtmDcs);
    EXPECT_EQ(rx->currentText(), "D025 (RN)");
    Click("btnMemSave");
    TRigMemoryPreset back;
    // The click on the row made dcs the edited preset, so the save updates it under its old id.
    // Reading it back shows that the detour through the tone mode changed neither value.
    ASSERT_TRUE(Store->GetPresetById(dcs.Id, back));
    EXPECT_EQ(back.DcsCode, 25);
    EXPECT_EQ(back.DcsPolarity, "RN");
}

TEST_F(RigMemoryFormTest, KeysHelpAndClose)
{
    QList<QObject*> helpFrom;
    Form->OnRequestHelp = [&](QObject* ASender) { helpFrom << ASender; };
    Open();
    QTest::keyClick(Get<QComboBox>("cmbMemAgc"), Qt::Key_F1);
    Click("btnMemHelp");
    // F1 pressed inside a combo box is reported with the form as sender, while the help button
    // reports itself. The list also fixes the order of the two calls.
    EXPECT_EQ(helpFrom, (QList<QObject*>{Form.get(), Get<QPushButton>("btnMemHelp")}));

    QPlainTextEdit* notes = Get<QPlainTextEdit>("memoMemNotes");
    // Escape is tried in three places. In the notes and in the search field it must leave the
    // window open, while in a combo box it hides the window.
    notes->setFocus();
    QTest::keyClick(notes, Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    QLineEdit* search = Get<QLineEdit>("edtMemSearch");
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(Form->isVisible());
    QComboBox* agc = Get<QComboBox>("cmbMemAgc");
    agc->setFocus();
    QTest::keyClick(agc, Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());

    Open();
    // The shortcut has to work while the focus is in a text field, where a key press would
    // otherwise be taken as input.
    QTest::keyClick(Get<QLineEdit>("edtMemName"), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Form->isVisible());
    Open();
    Form->close();
    EXPECT_FALSE(Form->isVisible()); // hidden, not destroyed
    // The same form object is used again after close(), so closing must not delete it. The first
    // toggle shows the hidden window and the second hides it.
    Form->ToggleWindow(TRigSnapshot::CreateDefault());
    EXPECT_TRUE(Form->isVisible());
    Form->ToggleWindow(TRigSnapshot::CreateDefault());
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(RigMemoryFormTest, SearchCountsAndPresetsSavedElsewhere)
{
    // The presets are stored before the window opens, so opening it is what loads them.
    for (const char* name : {"Club net", "Contest", "Club repeater"}) {
        TRigMemoryPreset p;
        p.Name = QString::fromLatin1(name);
        p.FreqAHz = 14200000;
        p.ModeA = QStringLiteral("USB");
        Store->SavePreset(p);
    }
    Open();
    // The lower case text finds "Club net" and "Club repeater" but not "Contest", hence 2 of 3:
    // the search ignores case.
    QTest::keyClicks(Get<QLineEdit>("edtMemSearch"), QStringLiteral("club"));
    EXPECT_EQ(Get<QLabel>("lblMemCount")->text(),
              QStringLiteral("2 of 3 Memory Presets  \u2022  Click any row to tune rig"));
    EXPECT_EQ(Get<QTableView>("gridMemories")->model()->rowCount(), 2);
    Get<QLineEdit>("edtMemSearch")->clear();

    Form->hide();
    TRigMemoryPreset external;
    // No name is given, so the status text at the end shows one made from band, mode and
    // frequency: "80m PKTUSB 3.57300".
    external.FreqAHz = 3573000;
    external.ModeA = QStringLiteral("PKTUSB");
    Store->SavePreset(external);
    Form->NotifyExternalPresetSaved(external);
    EXPECT_EQ(Form->EditingId(), 0); // hidden: nothing changes
    Open();
    // The notice was ignored while the window was hidden, yet the preset is not lost: opening the
    // window reads the store again and finds three plus one.
    EXPECT_EQ(Form->Presets().size(), 4);
    Form->NotifyExternalPresetSaved(external);
    EXPECT_EQ(Form->EditingId(), external.Id);
    EXPECT_EQ(Status(),
              QStringLiteral("Saved from VFO: #%1 \"80m PKTUSB 3.57300\" (3.57300 MHz PKTUSB).").arg(external.Id));
}

TEST_F(RigMemoryFormTest, ThemeRestylesAVisibleWindowAtOnceAndAHiddenOneWhenShown)
{
    // The fill of one status panel stands for the whole window's styling. Its value is read anew
    // at each check, so it shows whether the colours were really applied or merely requested.
    const auto pillFill = [this] { return Get<View::TShapePanel>("recMemStatusPill")->Fill(); };
    Form->ApplyTheme(false);
    EXPECT_TRUE(Form->ThemeDirty());
    Open();
    EXPECT_FALSE(Form->ThemeDirty());
    EXPECT_EQ(pillFill(), Theme::Manager::ToQColor(Model::Theme::GetStatusColors(false, Model::Theme::skReady).Fill));
    Form->ApplyTheme(true);
    EXPECT_FALSE(Form->ThemeDirty());
    EXPECT_EQ(pillFill(), Theme::Manager::ToQColor(Model::Theme::GetStatusColors(true, Model::Theme::skReady).Fill));
    Form->hide();
    Form->ApplyTheme(false);
    EXPECT_TRUE(Form->ThemeDirty());
    // The theme is already switched, but the hidden window still has the colours of the previous
    // one. They change when the window is opened, which also clears the dirty flag.
    EXPECT_EQ(pillFill(), Theme::Manager::ToQColor(Model::Theme::GetStatusColors(true, Model::Theme::skReady).Fill));
    Open();
    EXPECT_FALSE(Form->ThemeDirty());
    EXPECT_EQ(pillFill(), Theme::Manager::ToQColor(Model::Theme::GetStatusColors(false, Model::Theme::skReady).Fill));
}

// The whole way: the rig's state captured into the editor, saved, the window
// closed and opened again, and a click on the list tunes the fake transceiver.
class RigMemoryRecallTest : public TServiceFixture
{
};

TEST_F(RigMemoryRecallTest, CaptureSaveReopenAndTuneReachTheTransceiver)
{
    TRigMemoryStorage store;
    TRigMemoryForm form;
    form.AttachDependencies(&store, nullptr, nullptr);
    // This callback is the link from a click in the list to the rig: the form hands out the preset
    // and the service turns it into commands.
    form.OnRecallPreset = [this](const TRigMemoryPreset& APreset) { Service->ApplyMemoryPreset(APreset); };
    const auto get = [&](const char* AName) { return form.findChild<QWidget*>(QString::fromLatin1(AName)); };
    const auto click = [&](const char* AName) { QTest::mouseClick(get(AName), Qt::LeftButton); };

    const std::string pty = Fake.StartPty();
    ASSERT_FALSE(pty.empty());
    // The fake gets its state before the connection is made, so the values awaited below can come
    // only from reading the transceiver.
    Fake.Update([](Support::TFakeTrxState& s) {
        s.FreqA = 7030000;
        s.Mode = 3; // CW
    });
    ConnectOnline(QString::fromStdString(pty));
    ASSERT_TRUE(PumpUntil([&] { return Last.FreqAHz == 7030000 && Last.ModeA == QStringLiteral("CW"); }));

    form.OpenWindow(Last);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.findChild<QLabel*>("lblMemRigStatus")->text(), QStringLiteral("ONLINE \u2022 7.03000 CW"));
    click("btnMemCaptureRig");
    EXPECT_EQ(qobject_cast<QLineEdit*>(get("edtMemFreqA"))->text(), "7.03000");
    EXPECT_EQ(qobject_cast<QComboBox*>(get("cmbMemModeA"))->currentText(), "CW");
    // Capturing may leave a name in the field, and keyClicks would add to it.
    qobject_cast<QLineEdit*>(get("edtMemName"))->clear();
    QTest::keyClicks(get("edtMemName"), QStringLiteral("QRP CW 40"));
    click("btnMemSave");
    ASSERT_EQ(store.GetCount(), 1);
    const std::int64_t id = store.GetPresets().first().Id;

    click("btnMemClose");
    EXPECT_FALSE(form.isVisible());
    // The operator moves the rig elsewhere, then opens the window again.
    Service->SetFreqA(14250000);
    Service->SetModeAndFilter(QStringLiteral("USB"), 2400);
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().FreqA == 14250000 && Fake.State().Mode == 2; }));
    form.OpenWindow(Service->GetLatestSnapshot());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.EditingId(), id); // the stored preset stays in the editor
    ASSERT_EQ(form.PresetIdAtRow(0), id);

    // Drops the commands recorded so far, so the FA command found below must belong to the recall.
    Fake.ClearRecords();
    auto* grid = form.findChild<QTableView*>("gridMemories");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 0)).center());
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().FreqA == 7030000 && Fake.State().Mode == 3; }));
    // The frequency is sent in hertz, filled with zeros to eleven digits: 7030000 becomes
    // 00007030000.
    EXPECT_TRUE(HasCommand(Fake, "FA00007030000;"));
    EXPECT_EQ(form.findChild<QLabel*>("lblMemStatusText")->text(),
              QStringLiteral(
                  "Recalled \"QRP CW 40\" -> 7.03000 MHz CW (Normal (500 Hz)). Modify fields to update or Delete."));

    // Tune Rig sends what the editor holds without saving it.
    qobject_cast<QLineEdit*>(get("edtMemFreqA"))->clear();
    QTest::keyClicks(get("edtMemFreqA"), QStringLiteral("7.040"));
    click("btnMemTune");
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().FreqA == 7040000; }));
    // The rig is on 7.040 MHz now while the store still holds 7.030 MHz, so tuning from the editor
    // has not saved it.
    EXPECT_EQ(store.GetPresets().first().FreqAHz, 7030000);
    form.hide();
}

} // namespace
