// The rig-definition editor window driven through its controls: attaching a rigs
// folder, loading, drafts, the catalogue and guide, the builder, live validation,
// saving with backups, restoring, and its keys. Dialogs are answered by the test.
#include "View.RigIniEditor.h"

#include "Model.HintCatalogue.h"
#include "Service.RigIniEditor.h"
#include "Support.TempDataDir.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace View::RigIniEditor;
using Service::RigIniEditor::TRigIniEditorService;

namespace {

// The line ends are CRLF, as in a file on disk, while the editor hands its text back with plain
// LF. A comparison with Source() must therefore convert one of the two first.
const QByteArray kFt891 = "[INIT]\r\nCommand=(AI0;)\r\n\r\n[pmFreqA]\r\nCommand=(FA.........;)\r\nValue=2|9|vfText|1|0\r\n";

// Each test gets a fresh rigs folder with three definitions and a new form that has not been
// attached to it yet; a test that needs the folder calls AttachRigsFolder itself. The form's
// dialogs and its save callback are replaced by lambdas that record their arguments in the lists
// below, so no modal dialog can stall the run. Controls are reached by object name and type, which
// makes those names part of what the tests fix.
class RigIniEditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rigs = Data.DataDir() + QStringLiteral("/Rigs");
        // Write opens its file without creating the folder, so the folder has to exist before the
        // three files are written.
        ASSERT_TRUE(QDir().mkpath(Rigs));
        Write(QStringLiteral("FT-891.ini"), kFt891);
        Write(QStringLiteral("NONE.ini"), "[INIT]\r\nCommand=(A;)\r\n");
        Write(QStringLiteral("ic-7300.ini"), "[INIT1]\r\nCommand=(A;)\r\n[STATUS2]\r\nCommand=(FA;)\r\nReplyEnd=(;)\r\n"
                                             "Value1=2|9|vfText|1|0|pmFreqA\r\n");
        Form = std::make_unique<TRigIniEditorForm>();
        // The lambda reads Answer when the question is asked, so a test can change the reply
        // between two clicks. Questions and Defaults grow together: the same index in both belongs
        // to the same dialog.
        Form->Dialogs.AskYesNo = [this](QWidget*, const QString& AText, bool ADefaultYes) {
            Questions << AText;
            Defaults << ADefaultYes;
            return Answer;
        };
        Form->Dialogs.ShowError = [this](QWidget*, const QString& AText) { Errors << AText; };
        Form->Dialogs.OpenFolder = [this](const QString& AFolder) {
            Opened << AFolder;
            return true;
        };
        Form->Dialogs.PickOpenFile = [this](QWidget*, const QString& ATitle, const QString& AStart, const QString&) {
            PickerTitle = ATitle;
            PickerStart = AStart;
            return Picked;
        };
        Form->OnRigSaved = [this](const QString& AName, const QString& APath) { Saved << AName + u'|' + APath; };
    }
    // The file is opened without text mode, so CRLF and single high bytes reach the disk
    // unchanged. The ASSERT leaves this helper only, not its caller. The destructor closes the
    // file, so the bytes are written out before the form reads them.
    void Write(const QString& AName, const QByteArray& ABytes)
    {
        QFile f(Rigs + u'/' + AName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ABytes);
    }
    // The marker tells a file that can't be opened from one that is empty, and it shows up
    // readably in a failed comparison.
    QByteArray Read(const QString& APath) const
    {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // ASSERT can't be used in a function that returns a value, so a missing control is reported
    // with its name and null is still returned. Most callers use the pointer at once, so a control
    // that is renamed or changes its class has to be changed here too.
    template <class T> T* Find(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    QString Source() const { return Find<QPlainTextEdit>("memoRieSource")->toPlainText(); }
    // The labels return their text as it was set, markup included. Expected strings for the footer
    // therefore hold entities such as &quot; where the user sees a plain quote.
    QString Pill() const { return Find<QLabel>("lblRieStatePill")->text(); }
    QString Footer() const { return Find<QLabel>("lblRieFooterStatus")->text(); }
    QStringList Items(const char* ACombo) const
    {
        QStringList out;
        auto* c = Find<QComboBox>(ACombo);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // A cell without an item gives an empty string, which also compares equal to a cell with empty
    // text. A test that expects QString() accepts either.
    QString GridCell(const char* AGrid, int ARow, int ACol) const
    {
        auto* g = Find<QTableWidget>(AGrid);
        return g->item(ARow, ACol) ? g->item(ARow, ACol)->text() : QString();
    }
    void TypeIntoSource(const QString& AText)
    {
        auto* memo = Find<QPlainTextEdit>("memoRieSource");
        memo->setFocus();
        // The cursor may stand anywhere, or hold a selection after a jump to a line, and inserting
        // would then replace the selected text. Moving to the end first drops the selection and
        // makes this a pure append.
        memo->moveCursor(QTextCursor::End);
        memo->insertPlainText(AText);
    }

    Support::TTempDataDir Data;
    QString Rigs;
    // Declared after Data, so it is destroyed first, while the temporary data folder object still
    // exists.
    std::unique_ptr<TRigIniEditorForm> Form;
    bool Answer = true;
    QStringList Questions, Errors, Opened, Saved;
    QList<bool> Defaults;
    QString Picked, PickerTitle, PickerStart;
};

} // namespace

// No folder is attached here, so everything checked comes from the constructor alone: the starting
// draft, the selected guide row and the builder fields filled from it. Filling the source from a
// template must not count as an edit, or a later attach would keep the draft as if the user had
// typed it.
TEST_F(RigIniEditorWindow, CreatedHiddenWithTheNewCatDraftAndEveryControl)
{
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Quillhaven - OmniRig INI Rig Editor"));
    EXPECT_EQ(Form->minimumSize(), QSize(1040, 680));
    EXPECT_EQ(Find<QLineEdit>("edtRieRigName")->text(), QStringLiteral("Custom Transceiver"));
    EXPECT_TRUE(Source().contains(QStringLiteral("; Custom Transceiver - Yaesu NewCAT 9-Digit ASCII Definition")));
    EXPECT_FALSE(Form->IsDirty());
    EXPECT_EQ(Form->SelectedSpec().SectionKey, QStringLiteral("pmFreqA"));
    EXPECT_EQ(Find<QLineEdit>("edtRieCommand")->text(), QStringLiteral("(FA.........;)")); // read from the draft
    // The pill counts the sections in the draft, not the catalogue. The catalogue has 32 commands
    // and 11 formats, which together make the 43 rows checked further down.
    EXPECT_EQ(Pill(), QStringLiteral("SYNTAX OK (30 CMDS)"));
    EXPECT_EQ(Items("cmbRieTemplate").size(), 5);
    EXPECT_EQ(Items("cmbRieGroupFilter").first(), QStringLiteral("All Command Groups (32 Commands + 11 Formats)"));
    EXPECT_EQ(Items("cmbRieGroupFilter").size(), 9);
    EXPECT_EQ(Items("cmbRieValFormat").first(), QStringLiteral("vfText"));
    EXPECT_EQ(Items("cmbRieValParam"),
              QStringList({"(Write Section)", "pmFreq", "pmFreqA", "pmFreqB", "pmPitch", "pmRitOffset"}));
    EXPECT_EQ(Find<QLineEdit>("edtRieValStart")->text(), QStringLiteral("2"));
    auto* cmds = Find<QTableWidget>("gridRieCommands");
    EXPECT_EQ(cmds->horizontalHeaderItem(1)->text(), QStringLiteral("Command / Format"));
    EXPECT_EQ(cmds->rowCount(), 43);
    EXPECT_EQ(Find<QTableWidget>("gridRieDiagnostics")->horizontalHeaderItem(3)->text(),
              QStringLiteral("Diagnostic & Fix Guidance"));
    EXPECT_EQ(Find<QLabel>("lblRieCatalogTitle")->text(), QStringLiteral("COMMANDS &amp; FORMATS (43 shown)"));
    // The lookup asks for QWidget, so this loop checks that the names exist whatever class each
    // control has. The controls whose class matters are fetched with Find and their own type.
    for (const char* name : {"lblRieTitle", "lblRieSubtitle", "btnRieHelp", "recRieStatePill", "lblRieSelectRig",
                             "cmbRieRigList", "btnRieLoadRig", "btnRieOpenFile", "lblRieTemplate", "btnRieNewRig",
                             "lblRieRigName", "lblRieBackups", "cmbRieBackups", "btnRieRestoreBackup",
                             "btnRieOpenBackupsDir", "btnRieCheckSyntax", "btnRieSaveRig", "edtRieCmdSearch",
                             "lblRieCmdHeader", "lblRieAllowedKeys", "memoRieExplanation", "btnRieUseAsciiEx",
                             "btnRieUseBinaryEx", "lblRieBuilderTitle", "edtRieSecName", "edtRieReplyLen",
                             "edtRieReplyEnd", "edtRieValidate", "lblRieValBuilder", "edtRieValLen", "edtRieValMult",
                             "edtRieValAdd", "btnRieComposeValue", "lblRieValues", "memoRieValues", "lblRieFlags",
                             "memoRieFlags", "btnRieReadFromIni", "btnRieApplySection", "lblRieEditorTitle",
                             "lblRieLineInfo", "lblRieDiagHeader", "btnRieClose"})
        EXPECT_NE(Form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
}

TEST_F(RigIniEditorWindow, AttachListsRigsLoadsThePreferredOneAndKeepsEdits)
{
    // The preferred rig is matched without regard to case: "ft-891" selects FT-891, and the list,
    // the name field and the footer then show the spelling of the file.
    Form->AttachRigsFolder(Rigs, QStringLiteral("ft-891"));
    EXPECT_EQ(Items("cmbRieRigList"), QStringList({"FT-891", "ic-7300"})); // "NONE" is never listed
    EXPECT_EQ(Find<QComboBox>("cmbRieRigList")->currentText(), QStringLiteral("FT-891"));
    EXPECT_EQ(Source(), QString::fromLatin1(kFt891).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(Find<QLineEdit>("edtRieRigName")->text(), QStringLiteral("FT-891"));
    EXPECT_TRUE(Footer().startsWith(QStringLiteral("Loaded &quot;FT-891&quot; (FT-891.ini)  |  Backups folder: ")));
    // List entries are plain text, so the quotes stand as they are here, while the footer label
    // above needs them as entities. With no backup the list holds this one message, and restoring
    // is disabled.
    EXPECT_EQ(Items("cmbRieBackups"), QStringList({"No versioned backups yet for \"FT-891\""}));
    EXPECT_FALSE(Find<QPushButton>("btnRieRestoreBackup")->isEnabled());

    // An edit makes the source dirty: attaching without a preferred rig keeps it.
    TypeIntoSource(QStringLiteral("; mine\n"));
    EXPECT_TRUE(Form->IsDirty());
    Form->AttachRigsFolder(QString(), QString());
    EXPECT_TRUE(Source().endsWith(QStringLiteral("; mine\n")));
    EXPECT_EQ(Form->RigsFolder(), Rigs); // an empty folder keeps the old one
    // "NONE" loads nothing; a named rig loads even over edits.
    Form->OpenWindow(QStringLiteral("NONE"));
    EXPECT_TRUE(Source().endsWith(QStringLiteral("; mine\n")));
    Form->AttachRigsFolder(Rigs, QStringLiteral("IC-7300"));
    EXPECT_TRUE(Source().startsWith(QStringLiteral("[INIT1]")));
    // Loading a rig replaces the edits and starts clean, so the dirty flag must fall together with
    // the old text.
    EXPECT_FALSE(Form->IsDirty());
    // The INI column marks the init and status rows for INIT1 and STATUS2.
    EXPECT_EQ(GridCell("gridRieCommands", 0, 2), QStringLiteral("YES"));
    // Numbered sections count for their family: INIT1 marks row 0 and STATUS2 marks row 31,
    // although the file has neither a plain [INIT] nor a [STATUS1]. Row 1 shows that the mark is
    // not simply set everywhere.
    EXPECT_EQ(GridCell("gridRieCommands", 31, 2), QStringLiteral("YES"));
    EXPECT_EQ(GridCell("gridRieCommands", 1, 2), QString());

    EXPECT_TRUE(Form->isVisible()); // opened above
    Form->ToggleWindow(QString());
    EXPECT_FALSE(Form->isVisible());
    Form->ToggleWindow(QString());
    EXPECT_TRUE(Form->isVisible());
}

TEST_F(RigIniEditorWindow, LoadsUtf8ElseWindows1252AndOpensAnyFile)
{
    // 0xB0 and 0x80 can't stand alone in UTF-8, so the decoder has to fall back. 0x80 tells
    // Windows-1252, where it is the euro sign, from Latin-1, where it would be a control
    // character; 0xB0 is the degree sign in both.
    Write(QStringLiteral("Ansi.ini"), "; 10\xB0 C \x80\r\n[INIT]\r\nCommand=(A;)\r\n");
    Form->AttachRigsFolder(Rigs, QString());
    EXPECT_TRUE(Form->LoadRigFromPath(Rigs + QStringLiteral("/Ansi.ini"), QString()));
    EXPECT_TRUE(Source().startsWith(QStringLiteral("; 10\u00B0 C \u20AC\n"))) << Source().toStdString();
    EXPECT_FALSE(Form->LoadRigFromPath(Rigs + QStringLiteral("/Missing.ini"), QString()));
    // A path of blanks is refused like a missing file: the result is false, and nothing is thrown.
    EXPECT_FALSE(Form->LoadRigFromPath(QStringLiteral("  "), QString()));

    // The file lies outside the rigs folder, which shows that Open File isn't tied to the attached
    // folder. The rig name comes from the file name without its extension.
    QTemporaryDir other;
    Picked = other.filePath(QStringLiteral("Elsewhere.ini"));
    QFile f(Picked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[pmRx]\nCommand=(RX;)\n");
    // The form opens the same path during the click below, so the bytes have to be flushed to disk
    // before it.
    f.close();
    QTest::mouseClick(Find<QPushButton>("btnRieOpenFile"), Qt::LeftButton);
    EXPECT_EQ(PickerTitle, QStringLiteral("Open OmniRig Radio Definition (.ini)"));
    EXPECT_EQ(PickerStart, Rigs);
    EXPECT_EQ(Find<QLineEdit>("edtRieRigName")->text(), QStringLiteral("Elsewhere"));
    EXPECT_EQ(Source(), QStringLiteral("[pmRx]\nCommand=(RX;)\n"));
}

// A new draft keeps the typed name only if it is free. A taken name such as FT-891, or an empty
// one, turns into "Custom Rig", so that a later save doesn't land on the existing rig by accident.
// The template is taken from the list at the moment of the click.
TEST_F(RigIniEditorWindow, NewRigNamesAndTemplates)
{
    Form->AttachRigsFolder(Rigs, QString());
    auto* name = Find<QLineEdit>("edtRieRigName");
    auto* tmpl = Find<QComboBox>("cmbRieTemplate");
    tmpl->setCurrentIndex(2);
    name->setText(QStringLiteral("FT-891")); // a file of that name exists
    QTest::mouseClick(Find<QPushButton>("btnRieNewRig"), Qt::LeftButton);
    EXPECT_EQ(name->text(), QStringLiteral("Custom Rig"));
    EXPECT_TRUE(Source().contains(QStringLiteral("Icom CI-V Hex / BCD Definition")));
    name->clear();
    QTest::mouseClick(Find<QPushButton>("btnRieNewRig"), Qt::LeftButton);
    EXPECT_EQ(name->text(), QStringLiteral("Custom Rig"));
    name->setText(QStringLiteral("Brand New"));
    tmpl->setCurrentIndex(4);
    QTest::mouseClick(Find<QPushButton>("btnRieNewRig"), Qt::LeftButton);
    EXPECT_EQ(name->text(), QStringLiteral("Brand New"));
    EXPECT_EQ(Footer(), QStringLiteral("Created new rig draft &quot;Brand New&quot; from Minimal Commented Skeleton "
                                       "([INIT], [pmFreqA], [STATUS1])."));
}

TEST_F(RigIniEditorWindow, CatalogueFilterSearchAndGuide)
{
    auto* search = Find<QLineEdit>("edtRieCmdSearch");
    // The odd case proves that the search ignores case. It looks at titles as well as keys, and
    // this is why a row whose key has no "split" in it is found too.
    search->setText(QStringLiteral("SpLiT"));
    auto* grid = Find<QTableWidget>("gridRieCommands");
    QStringList keys;
    for (int r = 0; r < grid->rowCount(); ++r)
        keys << grid->item(r, 1)->text();
    EXPECT_TRUE(keys.contains(QStringLiteral("[pmSplitOn]")));
    EXPECT_TRUE(keys.contains(QStringLiteral("[pmVfoAB]"))); // "DX Split" in its title
    EXPECT_FALSE(keys.contains(QStringLiteral("[pmFreqA]")));
    search->setText(QStringLiteral("zzz"));
    // An empty result still leaves one row for the message, so the row count alone can't tell no
    // match from one match. The title carries the true number, 0.
    EXPECT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(GridCell("gridRieCommands", 0, 1), QStringLiteral("(No matching commands)"));
    EXPECT_EQ(Find<QLabel>("lblRieCatalogTitle")->text(), QStringLiteral("COMMANDS &amp; FORMATS (0 shown)"));
    // The search has to go first: with "zzz" still in the field, the group filter would not be the
    // only thing that decides the eleven rows expected next.
    search->clear();
    Find<QComboBox>("cmbRieGroupFilter")->setCurrentIndex(8); // value formats
    EXPECT_EQ(grid->rowCount(), 11);
    EXPECT_EQ(GridCell("gridRieCommands", 0, 1), QStringLiteral("vfText"));
    EXPECT_EQ(GridCell("gridRieCommands", 0, 0), QStringLiteral("Value Formats"));

    // A format row only picks its format in the composer.
    const QString command = Find<QLineEdit>("edtRieCommand")->text();
    // An item view takes its mouse events on the viewport, and visualItemRect is given in the
    // viewport's coordinates. Clicking on the grid itself would miss the row.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(3, 1)).center());
    EXPECT_EQ(Find<QComboBox>("cmbRieValFormat")->currentText(), QStringLiteral("vfBcdLU"));
    EXPECT_EQ(Find<QLineEdit>("edtRieCommand")->text(), command);
    EXPECT_TRUE(Find<QLabel>("lblRieCmdHeader")->text().contains(QStringLiteral("[VALUE FORMAT]")));

    Find<QComboBox>("cmbRieGroupFilter")->setCurrentIndex(7); // status
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 1)).center());
    EXPECT_TRUE(Find<QLabel>("lblRieCmdHeader")->text().contains(QStringLiteral("[STATUS POLL]")));
    // A status reply has to name the parameter that each value feeds, so the parameter list is
    // usable for this row. Selecting the row also fills the section name, the values and the flags
    // from the draft.
    EXPECT_TRUE(Find<QComboBox>("cmbRieValParam")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("cmbRieValParam")->currentText(), QStringLiteral("pmRitOffset")); // from the draft's STATUS1
    EXPECT_TRUE(Find<QPlainTextEdit>("memoRieExplanation")->toPlainText().startsWith(QStringLiteral("PURPOSE:\n")));
    EXPECT_EQ(Find<QLineEdit>("edtRieSecName")->text(), QStringLiteral("STATUS1"));
    EXPECT_TRUE(Find<QPlainTextEdit>("memoRieFlags")->toPlainText().startsWith(QStringLiteral("(...................0........)|pmRitOff")));
}

TEST_F(RigIniEditorWindow, BuilderComposesParsesAndAppliesSections)
{
    // A value line needs at least five fields, start, length, format, multiplier and offset; a
    // sixth names the parameter. With four fields the line is dropped as a whole, so the start
    // stays 2 and doesn't become 1.
    Form->ParseValueLineIntoBuilder(QStringLiteral("1|2|vfBinL|3"));
    EXPECT_EQ(Find<QLineEdit>("edtRieValStart")->text(), QStringLiteral("2")); // four fields change nothing
    // Seven fields with stray blanks and the wrong case: the fields are trimmed, format and
    // parameter take the spelling of their lists, and the seventh is ignored.
    Form->ParseValueLineIntoBuilder(QStringLiteral(" 13 | 5 |VFBCDLU| 10 | -1 |pmfreqb|extra"));
    EXPECT_EQ(Find<QLineEdit>("edtRieValStart")->text(), QStringLiteral("13"));
    EXPECT_EQ(Find<QLineEdit>("edtRieValAdd")->text(), QStringLiteral("-1"));
    EXPECT_EQ(Find<QComboBox>("cmbRieValFormat")->currentText(), QStringLiteral("vfBcdLU"));
    EXPECT_EQ(Find<QComboBox>("cmbRieValParam")->currentText(), QStringLiteral("pmFreqB"));
    // A line without a sixth field must reset the parameter, or pmFreqB from the line before would
    // stay selected.
    Form->ParseValueLineIntoBuilder(QStringLiteral("2|9|vfText|1|0"));
    EXPECT_EQ(Find<QComboBox>("cmbRieValParam")->currentText(), QStringLiteral("(Write Section)"));

    // "+Val": a status section adds a six-field line, a write section replaces with five.
    auto* values = Find<QPlainTextEdit>("memoRieValues");
    // The parameter was just reset to "(Write Section)", yet the composed line ends in pmFreqA: a
    // status line can't do without its sixth field. The lower-case name shows that the section
    // kind is recognised whatever its case.
    Find<QLineEdit>("edtRieSecName")->setText(QStringLiteral("status7"));
    values->clear();
    QTest::mouseClick(Find<QPushButton>("btnRieComposeValue"), Qt::LeftButton);
    EXPECT_EQ(values->toPlainText(), QStringLiteral("2|9|vfText|1|0|pmFreqA"));
    // Status sections may hold several values, so a second click appends even an identical line. A
    // write section has one value, and there the click below replaces both lines.
    QTest::mouseClick(Find<QPushButton>("btnRieComposeValue"), Qt::LeftButton);
    EXPECT_EQ(values->toPlainText(), QStringLiteral("2|9|vfText|1|0|pmFreqA\n2|9|vfText|1|0|pmFreqA"));
    Find<QLineEdit>("edtRieSecName")->setText(QStringLiteral("pmFreqA"));
    QTest::mouseClick(Find<QPushButton>("btnRieComposeValue"), Qt::LeftButton);
    EXPECT_EQ(values->toPlainText(), QStringLiteral("2|9|vfText|1|0"));

    // Insert / Update: the draft's [pmFreqA] is replaced where it stands.
    Find<QLineEdit>("edtRieCommand")->setText(QStringLiteral("(FA.........;)"));
    values->setPlainText(QStringLiteral("Value=2|9|vfText|1|0"));
    QTest::mouseClick(Find<QPushButton>("btnRieApplySection"), Qt::LeftButton);
    EXPECT_TRUE(Form->IsDirty());
    EXPECT_TRUE(Footer().startsWith(QStringLiteral("Applied section [pmFreqA] at line 10.")));
    const QStringList lines = Source().split(u'\n');
    EXPECT_EQ(lines.value(9), QStringLiteral("[pmFreqA]"));
    EXPECT_EQ(Find<QPlainTextEdit>("memoRieSource")->textCursor().selectedText(), QStringLiteral("[pmFreqA]"));

    // Reading goes the other way, from the source into the builder. It uses the name typed in the
    // section field, not the row selected in the catalogue.
    Find<QLineEdit>("edtRieSecName")->setText(QStringLiteral("pmFM"));
    QTest::mouseClick(Find<QPushButton>("btnRieReadFromIni"), Qt::LeftButton);
    EXPECT_TRUE(Footer().startsWith(QStringLiteral("Loaded [pmFM] from line")));
    EXPECT_EQ(Find<QLineEdit>("edtRieCommand")->text(), QStringLiteral("(MD04;)"));
    Find<QLineEdit>("edtRieSecName")->setText(QStringLiteral("pmVfoBA"));
    QTest::mouseClick(Find<QPushButton>("btnRieReadFromIni"), Qt::LeftButton);
    EXPECT_EQ(Footer(), QStringLiteral("Section [pmVfoBA] is not yet defined in the current INI."));
}

TEST_F(RigIniEditorWindow, LiveValidationPillGridAndJumps)
{
    auto* memo = Find<QPlainTextEdit>("memoRieSource");
    // The pill is read straight after the text is set, with no waiting, so the check has to run
    // within the change itself. If it were put behind a timer, these expectations would fail. The
    // one warning is for the lower-case section name; the command and the value are valid.
    memo->setPlainText(QStringLiteral("[pmfreqa]\nCommand=(FA.........;)\nValue=2|9|vfText|1|0\n"));
    EXPECT_EQ(Pill(), QStringLiteral("VALID  |  1 WARNING"));
    EXPECT_EQ(Find<QLabel>("lblRieDiagHeader")->text(),
              QStringLiteral("PRE-SAVE SYNTAX &amp; RANGE CHECK  (0 Errors, 1 Warning - click row to jump to line)"));
    memo->setPlainText(QStringLiteral("[pmfreqa]\nCommand=FA;\nValue=2|9|vfText|1|0\n[pmRx]\nCommand=(RX;)\nValue=1\n"));
    EXPECT_EQ(Pill(), QStringLiteral("2 ERRORS  |  1 WARN"));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 0, 0), QStringLiteral("WARN"));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 1, 0), QStringLiteral("ERROR"));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 1, 1), QStringLiteral("2"));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 1, 2), QStringLiteral("[pmfreqa] Command"));
    EXPECT_TRUE(GridCell("gridRieDiagnostics", 1, 3).contains(QStringLiteral("  ->  Use \"(ASCII;)\"")));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 0, 2), QStringLiteral("[pmfreqa]"));
    EXPECT_TRUE(Form->IsDirty());

    auto* grid = Find<QTableWidget>("gridRieDiagnostics");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(2, 1)).center());
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("Value=1"));
    // F7 jumps to the first error, not to the first finding.
    QTest::keyClick(memo, Qt::Key_F7);
    EXPECT_EQ(memo->textCursor().selectedText(), QStringLiteral("Command=FA;"));
    EXPECT_TRUE(Footer().startsWith(QStringLiteral("Syntax check found 2 error(s) - jumped to line 2: ")));

    // A line past the end puts the cursor at the end of the text and selects nothing, so a stale
    // line number does no harm.
    Form->JumpToSourceLine(99);
    EXPECT_EQ(memo->textCursor().position(), memo->toPlainText().size());
    EXPECT_FALSE(memo->textCursor().hasSelection());

    memo->setPlainText(QStringLiteral("[pmRx]\nCommand=(RX;)\n"));
    EXPECT_EQ(Pill(), QStringLiteral("SYNTAX OK (1 CMDS)"));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 0, 0), QStringLiteral("OK"));
    EXPECT_EQ(GridCell("gridRieDiagnostics", 0, 3),
              QStringLiteral("0 syntax or range errors across 1 active command sections. Ready to save."));
    // The OK row stands for no source line, so a click on it has nowhere to jump. The test then
    // goes on to the footer text of a passed check.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(0, 1)).center());
    Form->RunSyntaxCheck(true);
    EXPECT_EQ(Footer(), QStringLiteral("Syntax &amp; range check passed: 0 errors (0 warning(s), 1 active sections)."));
}

// One long run in which each step builds on the files and the text of the step before: first save,
// second save with a backup, restore, save with errors, failed save. The counts of Questions run
// through the whole test, so a step that asks a new question shifts the indexes after it.
TEST_F(RigIniEditorWindow, SavesWithBackupsAsksBeforeErrorsAndRestores)
{
    Form->AttachRigsFolder(Rigs, QString());
    // The angle brackets are dropped from the name because it becomes a file name, while the
    // ampersand is allowed and stays. It then tests the escaping: plain in the path and the lists,
    // &amp; in the footer.
    Form->StartNewRigFromTemplate(Model::RigIniEditor::ritIcomCivBcd, QStringLiteral("Editor <7300> & Co"));
    EXPECT_EQ(Find<QLineEdit>("edtRieRigName")->text(), QStringLiteral("Editor 7300 & Co"));
    QTest::keyClick(Find<QPlainTextEdit>("memoRieSource"), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(Saved.size(), 1);
    const QString path = Rigs + QStringLiteral("/Editor 7300 & Co.ini");
    EXPECT_EQ(Saved[0], QStringLiteral("Editor 7300 & Co|") + path);
    EXPECT_EQ(Pill(), QStringLiteral("SAVED NEW RIG"));
    EXPECT_EQ(Footer(), QStringLiteral("Created new rig definition &quot;") + path.toHtmlEscaped() +
                            QStringLiteral("&quot;"));
    EXPECT_TRUE(Read(path).startsWith(";----"));
    // The editor works with LF, but the saved file has CRLF again.
    EXPECT_TRUE(Read(path).contains("\r\n[pmFreqA]\r\n"));
    EXPECT_TRUE(Items("cmbRieRigList").contains(QStringLiteral("Editor 7300 & Co")));
    EXPECT_FALSE(Form->IsDirty());

    // Again: the first version goes to the backups.
    TypeIntoSource(QStringLiteral("; second\n"));
    QTest::mouseClick(Find<QPushButton>("btnRieSaveRig"), Qt::LeftButton);
    EXPECT_EQ(Pill(), QStringLiteral("SAVED + BACKUP v001"));
    // The archived copy is the text of the first save, so v001 doesn't contain "; second". The
    // restore below relies on that.
    EXPECT_EQ(Footer(), QStringLiteral("Saved &quot;Editor 7300 &amp; Co.ini&quot; and archived previous version to "
                                       "Backups/Editor 7300 &amp; Co_v001.ini"));
    EXPECT_TRUE(Read(path).endsWith("; second\r\n"));
    EXPECT_EQ(Items("cmbRieBackups").size(), 1);
    EXPECT_TRUE(Items("cmbRieBackups")[0].startsWith(QStringLiteral("v001  |  ")));
    EXPECT_TRUE(Find<QPushButton>("btnRieRestoreBackup")->isEnabled());
    EXPECT_TRUE(Questions.isEmpty());

    // Restoring loads the backup, marks it dirty and writes nothing.
    const QByteArray current = Read(path);
    QTest::mouseClick(Find<QPushButton>("btnRieRestoreBackup"), Qt::LeftButton);
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_EQ(Questions[0], QStringLiteral("Load backup version v001 (Editor 7300 & Co_v001.ini) into the editor?"));
    EXPECT_TRUE(Defaults[0]);
    EXPECT_EQ(Pill(), QStringLiteral("RESTORED v001"));
    EXPECT_TRUE(Form->IsDirty());
    EXPECT_FALSE(Source().contains(QStringLiteral("; second")));
    // Hiding the window with unsaved text must not save it. The file is compared byte for byte
    // with what it held before the restore.
    Form->hide();
    EXPECT_EQ(Read(path), current);

    // Errors: the warning with No as default; No saves nothing.
    Form->StartNewRigFromTemplate(Model::RigIniEditor::ritBlank, QStringLiteral("Broken"));
    TypeIntoSource(QStringLiteral("[pmRx]\nCommand=RX;\n"));
    Answer = false;
    QTest::mouseClick(Find<QPushButton>("btnRieSaveRig"), Qt::LeftButton);
    ASSERT_EQ(Questions.size(), 2);
    EXPECT_FALSE(Defaults[1]);
    EXPECT_TRUE(Questions[1].startsWith(QStringLiteral("Pre-save syntax & range check detected 1 error(s) (0 warning(s)):"
                                                       "\r\n\r\nLine 21 [pmRx]: Invalid Command byte syntax: ")));
    EXPECT_TRUE(Questions[1].endsWith(QStringLiteral("\r\n\r\nOmniRig will reject invalid sections until fixed. Save anyway?")));
    EXPECT_FALSE(QFile::exists(Rigs + QStringLiteral("/Broken.ini")));
    EXPECT_TRUE(Form->IsDirty());
    // Yes writes the file although the error is still in it. Broken.ini now exists, so the next
    // save has to archive it first.
    Answer = true;
    QTest::mouseClick(Find<QPushButton>("btnRieSaveRig"), Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(Rigs + QStringLiteral("/Broken.ini")));

    // A failed save keeps source, name and dirty flag, and shows the service's text.
    TypeIntoSource(QStringLiteral("; more\n"));
    const QString before = Source();
    Form->findChild<QLineEdit*>(QStringLiteral("edtRieRigName"))->setText(QStringLiteral("Broken"));
    // A folder with the name of the next backup file blocks the archive step, so the save fails
    // without any need to change access rights.
    ASSERT_TRUE(QDir().mkpath(Rigs + QStringLiteral("/Backups/Broken_v001.ini")));
    QString savedPath, backupPath, error;
    std::int32_t version = 0;
    EXPECT_FALSE(Form->SaveCurrentRigDirect(savedPath, backupPath, version, error, true));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to save rig .ini file: ")));
    EXPECT_EQ(Source(), before);
    EXPECT_TRUE(Form->IsDirty());
    EXPECT_FALSE(Form->SaveCurrentRigDirect(savedPath, backupPath, version, error, false));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Syntax check failed with 1 error(s) (first at line 21: ")));
    // Without its extension this name has nothing left, so it is refused like an empty one.
    Find<QLineEdit>("edtRieRigName")->setText(QStringLiteral(".ini"));
    EXPECT_FALSE(Form->SaveCurrentRigDirect(savedPath, backupPath, version, error, true));
    EXPECT_EQ(error, QStringLiteral("Please enter a valid Rig Name before saving."));

    QTest::mouseClick(Find<QPushButton>("btnRieOpenBackupsDir"), Qt::LeftButton);
    EXPECT_EQ(Opened, QStringList({Rigs + QStringLiteral("/Backups")}));
}

TEST_F(RigIniEditorWindow, KeysAndHelp)
{
    QList<QObject*> senders;
    Form->OnRequestHelp = [&](QObject* ASender) { senders << ASender; };
    // The window is opened first because Escape hides it at the end; on a hidden form that last
    // check would prove nothing.
    Form->OpenWindow(QString());
    auto* memo = Find<QPlainTextEdit>("memoRieSource");
    QTest::keyClick(memo, Qt::Key_F1);
    QTest::mouseClick(Find<QPushButton>("btnRieHelp"), Qt::LeftButton);
    ASSERT_EQ(senders.size(), 2);
    // The sender tells where the request came from: the F1 key reports the form itself, even with
    // the focus in the source, and the button reports itself.
    EXPECT_EQ(senders[0], Form.get());
    EXPECT_EQ(senders[1], Find<QPushButton>("btnRieHelp"));
    // On Windows, AltGr arrives as Ctrl+Alt, so a save key that ignored Alt could fire while
    // someone types a special character.
    QTest::keyClick(memo, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier); // not the save key
    EXPECT_TRUE(Saved.isEmpty());
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_FALSE(Form->isVisible());
}

TEST_F(RigIniEditorWindow, RichTextShowsNamesAndFindingsAsTyped)
{
    // Both ampersands must survive: neither may be taken as a shortcut mark or folded into one,
    // and each is escaped separately.
    Form->StartNewRigFromTemplate(Model::RigIniEditor::ritBlank, QStringLiteral("A && B"));
    auto* footer = Find<QLabel>("lblRieFooterStatus");
    EXPECT_EQ(footer->textFormat(), Qt::RichText);
    EXPECT_TRUE(footer->text().startsWith(QStringLiteral("Created new rig draft &quot;A &amp;&amp; B&quot;")))
        << footer->text().toStdString();
    Find<QPlainTextEdit>("memoRieSource")->setPlainText(QStringLiteral("[STATUS1]\nCommand=(A;)\nReplyEnd=(;)\n"
                                                                      "Value1=4096|1|vfText|1|0|pmFreq\n"));
    // The footer repeats the text of the finding, which holds a ">" of its own. It has to be
    // escaped as well, not only the rig name.
    Form->RunSyntaxCheck(true);
    EXPECT_TRUE(footer->text().endsWith(QStringLiteral("(must be &gt;= 0).")));
    EXPECT_EQ(Find<QLabel>("lblRieBuilderTitle")->text(), QStringLiteral("GUIDED SECTION &amp; VALUE BUILDER"));

    // The theme switch restyles and shows the guide row's own example again.
    Find<QLineEdit>("edtRieCommand")->setText(QStringLiteral("typed"));
    Form->ApplyTheme(false);
    EXPECT_FALSE(Form->IsDark());
    EXPECT_EQ(Find<QLineEdit>("edtRieCommand")->text(), QStringLiteral("(FA.........;)"));
}

TEST_F(RigIniEditorWindow, EveryHintOfTheCatalogueHasItsControl)
{
    int hints = 0;
    for (const Model::HintCatalogue::THintPair& p : Model::HintCatalogue::HintPairs()) {
        if (QLatin1String(p.Window) != QLatin1String("TRigIniEditorForm"))
            continue;
        ++hints;
        EXPECT_NE(Form->findChild<QWidget*>(QString::fromUtf8(p.Name)), nullptr) << p.Name;
    }
    // Without this the test would pass with nothing checked if the window name in the catalogue
    // changed and the loop skipped every entry.
    EXPECT_GT(hints, 0);
}
