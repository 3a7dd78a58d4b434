// The rig-definition editor inside the main window: a rig made and saved there
// is what the rig tab then offers and selects, and a second save keeps the first
// version as a backup.
#include "View.Main.h"

#include "Model.MainMenu.h"
#include "Model.RigControl.Records.h"
#include "Service.RigControl.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "View.RigIniEditor.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Works the editor through its own controls, found by object name, and then looks at three
// results: the file in the rigs folder, the model box on the rig tab and, after a second save, the
// backup. Questions are answered by a stub, so the test also shows that a first save asks nothing.
TEST(MainRigEditor, ANewRigSavedFromTheMenuIsListedAndSelectedOnTheRigTab)
{
    Support::TAppDataDir dd;
    TMainForm form{TMainFormOptions{}};
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    bool idle = false;
    // Lets the rig service finish its start-up work first, so that it does not mix with what the
    // save sets off.
    form.Rig().RigControlService()->WhenIdle([&] { idle = true; });
    ASSERT_TRUE(Support::PumpUntil([&] { return idle; }));

    // Opened by its shortcut, Ctrl+Shift+E, so the key binding is covered as well. The window is
    // then taken from the tool window's binding, and the cast gives null if nothing or another
    // kind of window is there.
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    auto* editor = qobject_cast<View::RigIniEditor::TRigIniEditorForm*>(
        form.ToolWindows().Binding(Model::MainMenu::twRigIniEditor).Window);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    QStringList questions;
    // Takes the place of the question box, which would otherwise wait for an answer. Each text is
    // kept, and the answer is no.
    editor->Dialogs.AskYesNo = [&](QWidget*, const QString& AText, bool) {
        questions << AText;
        return false;
    };

    // Template and name are set before New is clicked, and Save comes last. The name typed here
    // also becomes the file name, "Editor 7300.ini".
    editor->findChild<QComboBox*>("cmbRieTemplate")->setCurrentIndex(int(Model::RigIniEditor::ritIcomCivBcd));
    editor->findChild<QLineEdit*>("edtRieRigName")->setText(QStringLiteral("Editor 7300"));
    QTest::mouseClick(editor->findChild<QPushButton*>("btnRieNewRig"), Qt::LeftButton);
    QTest::mouseClick(editor->findChild<QPushButton*>("btnRieSaveRig"), Qt::LeftButton);
    EXPECT_TRUE(questions.isEmpty()) << questions.join('\n').toStdString();
    const QString rigs = form.Rig().RigControlService()->GetRigsFolder();
    const QString path = rigs + QStringLiteral("/Editor 7300.ini");
    ASSERT_TRUE(QFile::exists(path));

    auto* model = form.findChild<QComboBox*>("cmbRigModel");
    ASSERT_NE(model, nullptr);
    // The rig tab may take up the saved rig through the event loop, so the box is polled while
    // events run instead of being read once.
    EXPECT_TRUE(Support::PumpUntil([&] { return model->currentText() == QStringLiteral("Editor 7300"); }))
        << model->currentText().toStdString();
    // Looks for a list entry as well, since the current text of an editable box need not be one.
    EXPECT_GE(model->findText(QStringLiteral("Editor 7300")), 0);

    // Saved again, the first version goes to the backups.
    editor->findChild<QPlainTextEdit*>("memoRieSource")->appendPlainText(QStringLiteral("; second"));
    // The file exists by now, so this save first moves on to version 001. The state label and the
    // backup's file name must show the same number.
    QTest::mouseClick(editor->findChild<QPushButton*>("btnRieSaveRig"), Qt::LeftButton);
    EXPECT_EQ(editor->findChild<QLabel*>("lblRieStatePill")->text(), QStringLiteral("SAVED + BACKUP v001"));
    EXPECT_TRUE(QFile::exists(rigs + QStringLiteral("/Backups/Editor 7300_v001.ini")));
    // The second save must not lose the selection either.
    EXPECT_EQ(model->currentText(), QStringLiteral("Editor 7300"));
}

// Saving another rig's definition while a radio is connected reloads the rig tab's
// list but leaves the radio's link alone: still keyed, never unkeyed or re-opened.
TEST(MainRigEditor, SavingAnotherRigLeavesTheConnectedRadioAlone)
{
    Support::TAppDataDir dd;
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    // The pseudo-terminal must be open before the service connects, as its path is the port name
    // in the configuration below.
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());
    TMainForm form{TMainFormOptions{}};
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Service::RigControl::TRigControlService* service = form.Rig().RigControlService();
    auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
    config.RigType = QStringLiteral("TS-590S");
    config.CustomPortName = QString::fromStdString(pty);
    // A short poll interval makes the command count grow quickly, which the last wait of this test
    // relies on.
    config.PollMs = 50;
    service->Connect(Model::RigControl::crxRig1, config, 100, true);
    ASSERT_TRUE(Support::PumpUntil([&] { return service->GetLatestSnapshot().State == Model::RigControl::rcsConnected; }))
        << service->GetLatestSnapshot().StatusText.toStdString();
    // The radio is keyed before the editor is used, so a link that is dropped or opened again
    // during the save has something visible to disturb. Waiting for the fake's own state shows
    // that the command arrived.
    service->SetPtt(true);
    ASSERT_TRUE(Support::PumpUntil([&] { return fake.State().Ptt; }));
    // From here on the records hold only what is sent while the editor is at work, so the search
    // for "RX;" below is not misled by earlier traffic.
    fake.ClearRecords();

    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    auto* editor = qobject_cast<View::RigIniEditor::TRigIniEditorForm*>(
        form.ToolWindows().Binding(Model::MainMenu::twRigIniEditor).Window);
    ASSERT_NE(editor, nullptr);
    editor->Dialogs.AskYesNo = [](QWidget*, const QString&, bool) { return false; };
    editor->findChild<QComboBox*>("cmbRieTemplate")->setCurrentIndex(int(Model::RigIniEditor::ritIcomCivBcd));
    editor->findChild<QLineEdit*>("edtRieRigName")->setText(QStringLiteral("Editor 7300"));
    QTest::mouseClick(editor->findChild<QPushButton*>("btnRieNewRig"), Qt::LeftButton);
    bool alwaysConnected = true;
    // Once false, the flag stays false. The waits below call this in their conditions, so a short
    // loss of the connection between two rounds of events can be noticed even if the link is back
    // at the end.
    const auto connected = [&] {
        alwaysConnected = alwaysConnected && service->GetLatestSnapshot().State == Model::RigControl::rcsConnected;
    };
    QTest::mouseClick(editor->findChild<QPushButton*>("btnRieSaveRig"), Qt::LeftButton);
    auto* model = form.findChild<QComboBox*>("cmbRigModel");
    ASSERT_TRUE(Support::PumpUntil([&] {
        connected();
        return model->findText(QStringLiteral("Editor 7300")) >= 0;
    }));
    bool idle = false;
    // Asked for only after the new rig is listed, so that work the reload gave the service is
    // finished before the link is judged.
    service->WhenIdle([&] { idle = true; });
    ASSERT_TRUE(Support::PumpUntil([&] {
        connected();
        return idle;
    }));

    // The poll goes on over the same link, and the link never left "connected".
    const std::size_t seen = fake.CommandCount();
    // Needs at least six further commands. With 12 seen so far, for example, the wait ends at 18.
    ASSERT_TRUE(Support::PumpUntil([&] {
        connected();
        return fake.CommandCount() > seen + 5;
    }));
    EXPECT_TRUE(alwaysConnected);
    EXPECT_TRUE(fake.State().Ptt);
    // "RX;" is the Kenwood command that returns the radio to receive. The keyed state alone would
    // not reveal an unkeying followed by a new keying.
    for (const std::string& c : fake.TextCommands())
        EXPECT_NE(c, "RX;");
    // Unkeys only after the records were searched, since this may itself send the command they
    // must not contain.
    service->SetPtt(false);
}
