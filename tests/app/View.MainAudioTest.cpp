// The audio bridge in the main window: PTT through the rig service to the fake
// transceiver on a pty, the shared CAT line, the modes' pause, the banner and rig-tab
// buttons, the rig tab's one-click button, and the stops before a close or a restore.
#include "View.Main.h"

#include "Platform.Audio.h"
#include "Service.AudioRecorder.h"
#include "Service.QuillAudioBridge.h"
#include "Storage.AudioRecording.h"
#include "Service.RigControl.h"
#include "Support.AppDataDir.h"
#include "Support.FakeAudio.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "Support.FakeContactLog.h"
#include "View.AudioRecorder.h"
#include "View.QuillAudio.h"
#include "View.RigControl.h"
#include "View.Modes.h"
#include "Service.Backup.h"

#include <QComboBox>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using Model::QuillAudio::TQuillAudioSettings;
using Support::PumpUntil;

namespace {

using Support::kCard;
using Support::kHeadset;

// The real main window on fake sound cards. Form is the last member and so is destroyed first,
// while the audio world and the data folder it works with still exist.
struct TAudioShell
{
    Support::TAppDataDir DataDir;
    std::shared_ptr<Support::TFakeAudioWorld> World = Support::TFakeAudioWorld::Create();
    std::unique_ptr<TMainForm> Form;

    TAudioShell()
    {
        std::vector<Support::TFakeAudioDevice> d(2);
        d[0].Name = kHeadset;
        d[1].Name = kCard;
        World->SetDevices(d, 0, 0);
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        // Captures this, so the shell has to stay at its address while the form may still ask for
        // an audio system. A test that needs to destroy it early holds it by pointer instead of
        // moving it.
        options.MakeAudioSystem = [this] { return std::make_unique<Platform::Audio::TAudioSystem>(World->MakeBackend()); };
        Form = std::make_unique<TMainForm>(std::move(options));
    }
    Service::QuillAudioBridge::TQuillAudioBridgeService& Bridge() const { return *Form->Audio().QuillAudioBridge(); }
    QString ButtonText(const char* AName) const
    {
        auto* b = Form->findChild<QPushButton*>(QString::fromLatin1(AName));
        EXPECT_TRUE(b) << AName;
        // A missing button is reported and read as an empty text, so a polling loop that calls
        // this ends in a failure instead of a crash.
        return b ? b->text() : QString();
    }
    // Connects through the rig service over the fake's pty and waits, since the connection is not
    // up when Connect returns. The assertion leaves only this helper; the calling test goes on
    // after a failure.
    void ConnectRig(const std::string& APty, const char* ARigType)
    {
        auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        config.RigType = QString::fromLatin1(ARigType);
        config.CustomPortName = QString::fromStdString(APty);
        config.PollMs = 50;
        Form->Rig().RigControlService()->Connect(Model::RigControl::crxRig1, config, 100, true);
        ASSERT_TRUE(PumpUntil([&] { return Form->Rig().RigControl()->IsRigConnected(); }))
            << Form->Rig().RigControlService()->GetLatestSnapshot().StatusText.toStdString();
    }
    // Full transceive on the demo input and the fake cards.
    void StartFullTransceive(Model::QuillAudio::TQuillAudioPttMethod AMethod)
    {
        // Builds on the stored settings and replaces the mode, the four devices and the PTT
        // method. Receive audio goes from the demo source to the headset, and the microphone goes
        // from the headset to the card that stands for the radio.
        TQuillAudioSettings s = Bridge().GetSettings();
        s.BridgeMode = Model::QuillAudio::qabmFullTransceive;
        s.RadioRxInDevice = QStringLiteral("HF SSB Band Noise Sim (Demo)");
        s.PcSpeakerOutDevice = kHeadset;
        s.PcMicInDevice = kHeadset;
        s.RadioTxOutDevice = kCard;
        s.PttMethod = AMethod;
        Bridge().ApplySettings(s);
        QString error;
        ASSERT_TRUE(Bridge().StartBridge(error)) << error.toStdString();
    }
};

// True when the wanted commands occur in this order, with others allowed between them, since the
// rig is polled all the time. {"TX;", "RX;"} is found in "IF;", "TX;", "IF;", "RX;" but not when
// "RX;" comes only before "TX;".
bool SawInOrder(const Support::TFakeTrx& AFake, const std::vector<std::string>& AWant)
{
    // Works on one copy of the record, so the iterators stay valid while the fake goes on
    // receiving commands.
    const std::vector<std::string> got = AFake.TextCommands();
    auto at = got.begin();
    for (const std::string& w : AWant)
    {
        at = std::find(at, got.end(), w);
        if (at == got.end())
            return false;
        // Steps past the match, so a command wanted twice has to have been sent twice.
        ++at;
    }
    return true;
}

} // namespace

TEST(MainAudio, BridgePttReachesTheRigByItsFamilysCommands)
{
    struct TCase
    {
        Support::TFakeCatStyle Style;
        const char* Rig;
        Model::QuillAudio::TQuillAudioPttMethod Method;
        std::vector<std::string> Wire;
    } cases[] = {
        {Support::TFakeCatStyle::fcsKenwood, "TS-590S", Model::QuillAudio::qapttCatDataTx1, {"TX1;", "RX;"}},
        {Support::TFakeCatStyle::fcsKenwood, "TS-590S", Model::QuillAudio::qapttCatStandard, {"TX;", "RX;"}},
        // Another family has no data-audio command: its own PTT.
        {Support::TFakeCatStyle::fcsYaesu, "FT-991A", Model::QuillAudio::qapttCatDataTx1, {"TX1;", "TX0;"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Rig);
        // Declared before the shell, so the window closes its port while the fake is still there
        // to answer.
        Support::TFakeTrx fake(c.Style);
        const std::string pty = fake.StartPty();
        ASSERT_FALSE(pty.empty());
        TAudioShell shell;
        shell.ConnectRig(pty, c.Rig);
        shell.StartFullTransceive(c.Method);
        // Drops what was sent while connecting, so the sequence found below belongs to this
        // transmission.
        fake.ClearRecords();
        QString error;
        ASSERT_TRUE(shell.Bridge().SetManualPtt(true, error)) << error.toStdString();
        // Waits until the rig is really keyed. Stopping earlier could pass without the key-down
        // ever having been seen.
        EXPECT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
        // Stopping unkeys before the audio threads are joined.
        shell.Bridge().StopBridge();
        // Checks the final state as well as the order: a further key-down after the unkeying would
        // satisfy the order alone. The first and last cases share "TX1;" and differ in how they
        // unkey, with "RX;" or "TX0;".
        EXPECT_TRUE(PumpUntil([&] { return SawInOrder(fake, c.Wire) && !fake.State().Ptt; }))
            << ::testing::PrintToString(fake.TextCommands());
    }
}

TEST(MainAudio, TheSharedLineIsTheRigServicesAndNeedsARig)
{
    TAudioShell shell;
    // Asked before the fake is connected, so the refusal comes from the missing rig; the same call
    // succeeds once there is one.
    EXPECT_FALSE(shell.Form->Audio().HandleBridgeSharedSerialLine(true, true)); // no rig connected
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    shell.ConnectRig(pty, "TS-590S");
    // A pty has no modem lines to read back; the rig service takes both requests.
    EXPECT_TRUE(shell.Form->Audio().HandleBridgeSharedSerialLine(true, true));
    EXPECT_TRUE(shell.Form->Audio().HandleBridgeSharedSerialLine(false, false));
    // The bridge's request reaches it through the wiring.
    shell.StartFullTransceive(Model::QuillAudio::qapttSerialRts);
    // With the RTS method, PTT uses the line of the port that the rig service already has open.
    // Both directions are tried so that the line is not left set.
    QString error;
    EXPECT_TRUE(shell.Bridge().SetManualPtt(true, error));
    EXPECT_TRUE(shell.Bridge().SetManualPtt(false, error));
}

TEST(MainAudio, ModesPauseTheBridgeAndTheButtonsFollowItsState)
{
    TAudioShell shell;
    TMainForm& form = *shell.Form;
    EXPECT_EQ(shell.ButtonText("btnBannerQuillAudio"), QStringLiteral("Audio EQ"));
    // With VOX no rig has to be keyed, so this test can transmit without connecting one.
    shell.StartFullTransceive(Model::QuillAudio::qapttVox);
    // The button texts are refreshed when a rig snapshot is handled. Passing in the current one
    // does that at once, without waiting for a poll.
    form.Routing().HandleRigSnapshot(form.Rig().RigControl()->GetCurrentSnapshot());
    EXPECT_EQ(shell.ButtonText("btnBannerQuillAudio"), QStringLiteral("RX EQ ON"));
    EXPECT_EQ(shell.ButtonText("btnRigAudioBridge"), QStringLiteral("Audio: ON"));
    QString error;
    ASSERT_TRUE(shell.Bridge().SetManualPtt(true, error));
    form.Routing().HandleRigSnapshot(form.Rig().RigControl()->GetCurrentSnapshot());
    EXPECT_EQ(shell.ButtonText("btnBannerQuillAudio"), QStringLiteral("MIC TX"));
    EXPECT_EQ(shell.ButtonText("btnRigAudioBridge"), QStringLiteral("Mic: TX"));

    // A digital mode starting while the bridge transmits: unkeyed, stopped, paused.
    form.Modes().ModesForm()->OnDecoderActiveChanged(true);
    EXPECT_FALSE(shell.Bridge().IsTransmitting());
    EXPECT_FALSE(shell.Bridge().IsRunning());
    EXPECT_TRUE(shell.Bridge().IsPausedForDigitalModem());
    EXPECT_EQ(shell.ButtonText("btnBannerQuillAudio"), QStringLiteral("EQ PAUSED"));
    EXPECT_EQ(shell.ButtonText("btnRigAudioBridge"), QStringLiteral("Audio: Dig"));
    // A second holder takes the pause before the first lets go. The bridge may resume only when
    // the last one has released it, so the decoder's end alone changes nothing.
    form.Modes().ModesForm()->OnFreeDvRigLockChanged(true, {});
    form.Modes().ModesForm()->OnDecoderActiveChanged(false);
    EXPECT_TRUE(shell.Bridge().IsPausedForDigitalModem()); // FreeDV still holds it
    form.Modes().ModesForm()->OnFreeDvRigLockChanged(false, {});
    EXPECT_TRUE(shell.Bridge().IsRunning()); // it had run: it runs again
    EXPECT_EQ(shell.ButtonText("btnBannerQuillAudio"), QStringLiteral("RX EQ ON"));

    // A restore stops it before the stores close.
    form.Services().BackupService()->OnSuspendLiveStorage();
    EXPECT_FALSE(shell.Bridge().IsRunning());
    // Pairs with the suspend above, so the stores are open again when the window is torn down.
    form.Services().BackupService()->OnResumeLiveStorage();
}

TEST(MainAudio, TheRigTabButtonTogglesTheBridgeOrOpensItsWindow)
{
    TAudioShell shell;
    TMainForm& form = *shell.Form;
    auto* quick = form.findChild<QPushButton*>(QStringLiteral("btnRigAudioBridge"));
    ASSERT_TRUE(quick);
    auto* window = form.Audio().QuillAudioForm();
    ASSERT_TRUE(window);
    // The window's settings start the bridge (receive only, default devices).
    quick->click();
    EXPECT_TRUE(shell.Bridge().IsRunning());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(quick->text(), QStringLiteral("Audio: ON"));
    quick->click();
    EXPECT_FALSE(shell.Bridge().IsRunning());

    // A refused start opens the window.
    form.Modes().ModesForm()->OnArqRigLockChanged(true, {});
    quick->click();
    EXPECT_FALSE(shell.Bridge().IsRunning());
    EXPECT_TRUE(window->isVisible());
    // Releases the hold, so the rest of the test does not run against a paused bridge.
    form.Modes().ModesForm()->OnArqRigLockChanged(false, {});

    // Ctrl+Alt+E toggles the window.
    EXPECT_TRUE(form.KeyDown('E', QStringLiteral("e"), Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(window->isVisible());
}

TEST(MainAudio, TheBannersAudioEqButtonTogglesTheBridgeWindowInBothThemes)
{
    TAudioShell shell;
    TMainForm& form = *shell.Form;
    // Mouse clicks are sent to the real widget, so the window has to be shown first.
    form.show();
    auto* banner = form.findChild<QPushButton*>(QStringLiteral("btnBannerQuillAudio"));
    auto* theme = form.findChild<QComboBox*>(QStringLiteral("cmbTheme"));
    ASSERT_TRUE(banner && theme);
    auto* window = form.Audio().QuillAudioForm();
    ASSERT_TRUE(window);
    for (const QString& pick : {QStringLiteral("Light"), QStringLiteral("Dark")})
    {
        SCOPED_TRACE(pick.toStdString());
        theme->setCurrentIndex(theme->findText(pick));
        // Lets the restyling caused by the new theme finish, so the click meets the button as it
        // stands afterwards.
        QCoreApplication::processEvents();
        EXPECT_TRUE(banner->isEnabled());
        // The first click opens and the second closes, so each theme starts with the window hidden
        // and the two rounds do not depend on each other.
        QTest::mouseClick(banner, Qt::LeftButton);
        EXPECT_TRUE(window->isVisible());
        QTest::mouseClick(banner, Qt::LeftButton);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_FALSE(shell.Bridge().IsRunning()); // the button opens the window, it starts nothing
}

TEST(MainAudio, ClosingTheProgramWhileTransmittingUnkeysTheRig)
{
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    // Held by pointer so that it can be destroyed in the middle of the test, while the fake rig
    // stays alive to be asked what it received.
    auto shell = std::make_unique<TAudioShell>();
    shell->ConnectRig(pty, "TS-590S");
    shell->StartFullTransceive(Model::QuillAudio::qapttCatStandard);
    QString error;
    ASSERT_TRUE(shell->Bridge().SetManualPtt(true, error));
    // Makes sure the rig is transmitting before the close; otherwise the unkeyed state checked
    // below could simply be the state it started in.
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
    shell->Form->close();
    shell.reset();
    // Checked at once, with no waiting: the unkeying has to be complete by the time the window is
    // gone, since nothing is left afterwards that could send it.
    EXPECT_FALSE(fake.State().Ptt);
    EXPECT_TRUE(SawInOrder(fake, {"TX;", "RX;"})) << ::testing::PrintToString(fake.TextCommands());
}

TEST(MainAudio, TheRecorderFollowsTheBridgesFeedAndShowsItsStateOnTheBanner)
{
    TAudioShell shell;
    auto& rec = *shell.Form->Audio().AudioRecorder();
    EXPECT_EQ(shell.ButtonText("btnBannerAudioRec"), QStringLiteral("Audio Rec"));

    // The bridge's processed audio feeds the recorder while it runs with its feed on.
    TQuillAudioSettings s = shell.Bridge().GetSettings();
    s.RadioRxInDevice = QStringLiteral("HF SSB Band Noise Sim (Demo)");
    s.PcSpeakerOutDevice = kHeadset;
    // Without this flag the bridge would run but not supply the recorder.
    s.FeedAudioRecorder = true;
    shell.Bridge().ApplySettings(s);
    QString error;
    ASSERT_TRUE(shell.Bridge().StartBridge(error)) << error.toStdString();
    shell.Form->Routing().HandleRigSnapshot(shell.Form->Rig().RigControl()->GetCurrentSnapshot()); // refreshes the audio buttons
    EXPECT_TRUE(rec.ExternalBridgeTapActive());
    ASSERT_TRUE(rec.StartRecording({}, error)) << error.toStdString();
    // The samples come from the bridge, so the recorder must not open an input device of its own
    // as well.
    EXPECT_FALSE(rec.CaptureWorkerRunning());
    // Records at least a full second here, which is what the stored duration is compared with at
    // the end.
    EXPECT_TRUE(PumpUntil([&] { return rec.GetTelemetry().ElapsedMs >= 1000; }));
    // The prefix fits any time from 00:00 to 00:09, so the check does not depend on how fast the
    // machine is.
    EXPECT_TRUE(PumpUntil([&] { return shell.ButtonText("btnBannerAudioRec").startsWith(QStringLiteral("REC 00:0")); }))
        << shell.ButtonText("btnBannerAudioRec").toStdString();

    shell.Bridge().StopBridge();
    // The handled snapshot also tells the recorder that the bridge is gone; the recording itself
    // goes on.
    shell.Form->Routing().HandleRigSnapshot(shell.Form->Rig().RigControl()->GetCurrentSnapshot());
    EXPECT_FALSE(rec.ExternalBridgeTapActive());
    EXPECT_TRUE(rec.CaptureWorkerRunning()); // its own capture takes over

    // Freeing the window stops and saves the recording.
    const QString db = shell.DataDir.DatabasePath();
    // Destroyed while still recording. The database path was taken beforehand and the folder
    // belongs to the shell, so the file can be read after the window is gone.
    shell.Form.reset();
    Storage::TAudioRecordingStorage store(db);
    const auto rows = store.GetRecordings({});
    // One row, although the source changed from the bridge to the recorder's own capture on the
    // way: the switch does not split the recording.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GE(rows[0].DurationMs, 1000);
    EXPECT_TRUE(QFileInfo::exists(rows[0].FilePath));
}

TEST(MainAudio, TheRecorderWindowLogsThroughTheLogTabsIntakeAndStoresTheLink)
{
    TAudioShell shell;
    // Shared by both fakes, so the calls to the logbook and to the quick log appear in one
    // sequence.
    QStringList log;
    Support::TFakeContactLog logbook{QStringLiteral("logbook"), log};
    Support::TFakeContactLog quick{QStringLiteral("quick"), log};
    shell.Form->Logbook().AttachContactLogControllers(&logbook, &quick);
    shell.World->SetRealtime(true);
    View::AudioRecorder::TAudioRecorderForm* form = shell.Form->Audio().AudioRecorderForm();
    ASSERT_TRUE(form);
    const auto find = [&](const char* AName) { return form->findChild<QWidget*>(QString::fromLatin1(AName)); };
    const auto click = [&](const char* AName) {
        auto* b = qobject_cast<QPushButton*>(find(AName));
        ASSERT_TRUE(b) << AName;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    const auto label = [&](const char* AName) { return qobject_cast<QLabel*>(find(AName))->text(); };
    const auto recorder = [&] { return shell.Form->Audio().AudioRecorder()->GetTelemetry(); };
    Storage::TAudioRecordingStorage recordings;
    // Reads the link from the database by the selected row, not from the window, so it shows what
    // was saved and not what is displayed. It needs a selected recording.
    const auto storedLink = [&] {
        Model::AudioRecording::TAudioRecordingRecord stored;
        EXPECT_TRUE(recordings.GetRecordingById(form->SelectedId(), stored));
        return stored.ContactLogId;
    };
    EXPECT_EQ(form->property("className").toString(), QStringLiteral("TAudioRecorderForm"));
    EXPECT_FALSE(form->isVisible());
    shell.Form->findChild<QPushButton*>(QStringLiteral("btnBannerAudioRec"))->click();
    ASSERT_TRUE(form->isVisible());

    // The QSO being entered in the rig quick log becomes the recording's data, unlinked.
    quick.Draft.Id = 7;
    quick.Draft.Callsign = QStringLiteral("Q9LIV");
    click("btnAudRecord");
    ASSERT_TRUE(PumpUntil([&] { return recorder().State == Model::AudioRecording::arsRecording; }));
    EXPECT_EQ(qobject_cast<QLineEdit*>(find("edtAudCallsign"))->text(), QStringLiteral("Q9LIV"));
    EXPECT_EQ(label("lblAudLinkedBadge"), QStringLiteral("LIVE DRAFT"));

    // Logged through the log tab's intake while recording: linked at once, stored at Stop.
    log.clear();
    click("btnAudLogAsQso");
    EXPECT_EQ(log.value(0), QStringLiteral("logbook Ingest Q9LIV Audio Recorder 1 1"));
    EXPECT_TRUE(log.contains(QStringLiteral("quick ReloadFromDatabase")));
    // 41 is the id the fake logbook returned from its ingest, so the badge shows the result of the
    // call and not the draft's own 7.
    EXPECT_EQ(label("lblAudLinkedBadge"), QStringLiteral("LINKED QSO #41"));
    ASSERT_TRUE(PumpUntil([&] { return recorder().ElapsedMs > 300; }));
    // The banner keeps following while the window is hidden.
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    // Taken while the window is hidden. The running time is part of the text, so any later change
    // shows that the updates go on.
    const QString before = shell.ButtonText("btnBannerAudioRec");
    EXPECT_TRUE(before.startsWith(QStringLiteral("REC "))) << before.toStdString();
    EXPECT_TRUE(PumpUntil([&] { return shell.ButtonText("btnBannerAudioRec") != before; }));
    // Opened again because the Stop button is pressed with a mouse click, which needs a visible
    // window.
    shell.Form->ToolWindows().Open(Model::MainMenu::twAudioRecorder);
    click("btnAudStop");
    // The recording has no row until it has been saved, so a positive id marks the point from
    // which the link can be read.
    ASSERT_TRUE(PumpUntil([&] { return form->SelectedId() > 0; }));
    EXPECT_EQ(storedLink(), 41);
    auto* grid = form->findChild<QTableView*>(QStringLiteral("gridAudioRecordings"));
    ASSERT_TRUE(grid);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(PumpUntil([&] { return shell.ButtonText("btnBannerAudioRec") == QStringLiteral("Audio Rec"); }));

    // A contact saved in the log tab during a recording links it.
    click("btnAudRecord");
    ASSERT_TRUE(PumpUntil([&] { return recorder().State == Model::AudioRecording::arsRecording; }));
    Model::ContactLog::TContactRecord c;
    c.Id = 55;
    c.Callsign = QStringLiteral("Q9ELS");
    // Set when the controllers were attached. Calling it plays a save in the log tab, and the
    // recorder window has to react although nothing was clicked in it.
    ASSERT_TRUE(logbook.ContactSaved);
    logbook.ContactSaved(c);
    EXPECT_EQ(label("lblAudLinkedBadge"), QStringLiteral("LINKED QSO #55"));
    // The first recording stays known by its id, so the wait below ends only when a different row
    // is selected. Without this, storedLink could read the old row and its 41.
    const std::int64_t first = form->SelectedId();
    click("btnAudStop");
    ASSERT_TRUE(PumpUntil([&] { return form->SelectedId() > 0 && form->SelectedId() != first; }));
    EXPECT_EQ(storedLink(), 55);
    shell.World->SetRealtime(false);
    // The fakes were declared after the shell and are destroyed before it, so the window must let
    // go of them here or it would be closed holding pointers to objects that are gone.
    shell.Form->Logbook().AttachContactLogControllers(nullptr, nullptr);
}
