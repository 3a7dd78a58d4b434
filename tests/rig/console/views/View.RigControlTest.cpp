// The rig tab driven by its controls' names: the combos' contents, connecting to
// the fake transceiver over a pty and over TCP, showing and changing its
// frequency and mode, disconnecting, the settings across a restart, the custom
// TCP endpoint dialog, the outward pacing of snapshots and the band buttons.
#include "RigTabTestSupport.h"

#include "Model.RigControl.Bands.h"
#include "Model.RigControl.Records.h"
#include "View.ControlHints.h"

#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

using namespace RigTabTest;
using namespace Model::RigControl;
using Support::TFakeCatStyle;
using Support::TFakeTrx;

namespace {

// Picked wherever a test connects. The model has to speak the command set of the fcsKenwood fake,
// since the tests look for that fake's commands, such as "MD3;", word for word.
const QString KModel = QStringLiteral("TS-590SG");

// Keeps the combo's order, so comparing the result with a list checks the order and the number of
// items as well as their texts.
QStringList Items(const QComboBox* ACombo)
{
    QStringList out;
    for (int i = 0; i < ACombo->count(); ++i)
        out << ACombo->itemText(i);
    return out;
}

// Looks for the whole command, terminator included, anywhere in what the fake has logged. It says
// nothing about order, and an earlier identical command counts too.
bool Received(const TFakeTrx& AFake, const std::string& ACmd)
{
    // Held in a local so that begin and end belong to the same list.
    const auto cmds = AFake.TextCommands();
    return std::find(cmds.begin(), cmds.end(), ACmd) != cmds.end();
}

} // namespace

// The two helpers carry the connection tests over both kinds of link. A test starts the fake and
// the controller and selects the port, ConnectWithModel brings the link up, and DriveTheRig works
// on that live link and ends with it disconnected. DriveTheRig expects a fake that was set to
// 7.074 MHz LSB beforehand.
class RigTab : public TRigTabFixture
{
public:
    // Picks the model and the fast poll rate, presses Connect and waits for the
    // tab to show the rig online.
    void ConnectWithModel()
    {
        Select(Combo("cmbRigModel"), KModel);
        // Index 0 is 100 ms, the shortest interval on offer, which keeps the waits on the rig's
        // readings short.
        Combo("cmbRigPollRate")->setCurrentIndex(0);
        QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->IsRigConnected(); }, 20s))
            << Controller->GetCurrentSnapshot().StatusText.toStdString();
        EXPECT_EQ(Button("btnRigConnect")->text(), QStringLiteral("Disconnect"));
        // Only the start is compared, because the rest of the pill depends on the running link.
        EXPECT_TRUE(Pill().startsWith(QStringLiteral("ONLINE \u2022 "))) << Pill().toStdString();
        EXPECT_TRUE(Button("btnRigSyncToLog")->isEnabled());
    }

    // The tab shows the fake's 7.074 MHz LSB, a frequency typed in the entry and
    // a mode picked in the combo reach the fake, and Disconnect ends the link.
    void DriveTheRig(TFakeTrx& AFake)
    {
        auto* freq = Find<QLineEdit>("edtRigFreqInput");
        // The entry shows megahertz with five decimals, so the fake's 7074000 Hz has to appear as
        // 7.07400. The wait ends as soon as it does.
        ASSERT_TRUE(Support::PumpUntil([&] { return freq->text() == QStringLiteral("7.07400"); }, 20s))
            << freq->text().toStdString();
        ASSERT_TRUE(
            Support::PumpUntil([&] { return Combo("cmbRigMode")->currentText() == QStringLiteral("LSB"); }, 20s));

        freq->setFocus();
        // With everything selected the typed digits replace the shown frequency instead of being
        // inserted into it.
        freq->selectAll();
        QTest::keyClicks(freq, QStringLiteral("7.1"));
        QTest::keyClick(freq, Qt::Key_Return);
        // The tab takes the new frequency at once, without waiting for the rig: no events are
        // pumped between the Return key and this check.
        EXPECT_EQ(Controller->GetCurrentSnapshot().FreqAHz, 7100000);
        // The command carries the frequency in hertz, padded with zeros to eleven digits: 7.1 MHz
        // is 00007100000.
        ASSERT_TRUE(Support::PumpUntil([&] { return Received(AFake, "FA00007100000;"); }, 20s));
        // Receiving the command is not yet acting on it, so the fake's own state is awaited as
        // well.
        ASSERT_TRUE(Support::PumpUntil([&] { return AFake.State().FreqA == 7100000; }, 20s));

        Select(Combo("cmbRigMode"), QStringLiteral("CW"));
        ASSERT_TRUE(Support::PumpUntil([&] { return Received(AFake, "MD3;"); }, 20s));
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->GetCurrentSnapshot().ModeA == QStringLiteral("CW"); }));

        // Raw CAT goes to the rig as typed (the service trims it); spaces only
        // and a command the service cannot parse are not sent.
        EXPECT_TRUE(Controller->SendRawCatCommand(QStringLiteral("   ")).isEmpty());
        // The result is a message and is empty when there is nothing to complain about. Blank
        // input gives no message either, while a command that cannot be parsed does.
        EXPECT_FALSE(Controller->SendRawCatCommand(QStringLiteral("FE 1")).isEmpty());
        EXPECT_TRUE(Controller->SendRawCatCommand(QStringLiteral("  FA00007123000; ")).isEmpty());
        ASSERT_TRUE(Support::PumpUntil([&] { return AFake.State().FreqA == 7123000; }, 20s));
        // Checked only now on purpose: the frequency sent after it has already taken effect, so an
        // "FE 1" sent in its turn would be in the log by this time.
        EXPECT_FALSE(Received(AFake, "FE 1"));
        // Goes back to 7.1 MHz, because the log values below are worked out from it.
        Controller->SendRawCatCommand(QStringLiteral("FA00007100000;"));
        ASSERT_TRUE(Support::PumpUntil([&] { return AFake.State().FreqA == 7100000; }, 20s));
        // The tab reports what it has shown, so wait for the rig's reading to reach it.
        ASSERT_TRUE(Support::PumpUntil([&] { return Controller->GetCurrentSnapshot().FreqAHz == 7100000; }, 20s));

        double khz = 0;
        QString band, mode, power;
        ASSERT_TRUE(Controller->TryGetConnectedLogTelemetry(khz, band, mode, power));
        // The log takes kilohertz: 7100000 Hz is 7100.0, which lies in the 40m band.
        EXPECT_DOUBLE_EQ(khz, 7100.0);
        EXPECT_EQ(band, QStringLiteral("40m"));
        EXPECT_EQ(mode, QStringLiteral("CW"));

        // While the link is up the same button disconnects.
        QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
        ASSERT_TRUE(Support::PumpUntil(
            [&] { return Controller->GetCurrentSnapshot().State == rcsDisconnected && Pill() == "CORRIX READY"; },
            20s));
        EXPECT_EQ(Button("btnRigConnect")->text(), QStringLiteral("Connect"));
        EXPECT_FALSE(Button("btnRigSyncToLog")->isEnabled());
        // The variables still hold the values of the successful call, so finding them empty proves
        // that a refused call clears its outputs.
        EXPECT_FALSE(Controller->TryGetConnectedLogTelemetry(khz, band, mode, power));
        EXPECT_EQ(khz, 0);
        EXPECT_TRUE(band.isEmpty() && mode.isEmpty() && power.isEmpty());
    }
};

TEST_F(RigTab, TheCombosHoldTheirFixedItemsAndThePortListEndsWithTheCustomEntry)
{
    StartController();
    EXPECT_EQ(Items(Combo("cmbRigEngine")), QStringList({"Rig 1", "Rig 2"}));
    EXPECT_EQ(Combo("cmbRigModel")->itemText(0), QStringLiteral("NONE"));
    // Only the presence of this model is checked, since the rest of the list is not this test's
    // concern.
    EXPECT_GE(Combo("cmbRigModel")->findText(KModel), 0);
    EXPECT_EQ(Items(Combo("cmbRigBaud")), QStringList({"4800", "9600", "19200", "38400", "57600", "115200", "256000"}));
    EXPECT_EQ(Items(Combo("cmbRigLines")),
              QStringList({"RTS/DTR Low", "RTS/DTR High", "RTS Hi/DTR Lo", "RTS Lo/DTR Hi", "RTS Handshake"}));
    EXPECT_EQ(Items(Combo("cmbRigPollRate")), QStringList({"100 ms", "250 ms", "500 ms", "1000 ms"}));
    EXPECT_EQ(Combo("cmbRigTuneStep")->itemText(0), QStringLiteral("Step: Auto"));
    EXPECT_EQ(Items(Combo("cmbRigMode")),
              QStringList({"USB", "LSB", "CW", "CWR", "PKTUSB", "PKTLSB", "RTTY", "FM", "AM"}));
    EXPECT_EQ(Items(Combo("cmbRigFilter")), QStringList({"Wide Filter", "Normal Filter", "Narrow Filter"}));
    EXPECT_EQ(Items(Combo("cmbRigModeWarn")), QStringList({"Warn: Band & Mode", "Warn: Band Only", "Warn: Disabled"}));
    // The ports differ from one machine to the next. Only the custom entry is fixed, and it has to
    // stay last.
    const QStringList ports = Items(Combo("cmbRigPort"));
    ASSERT_FALSE(ports.isEmpty());
    EXPECT_EQ(ports.last(), QStringLiteral("Custom TCP (host:port)..."));

    // The idle state: disconnected, the default VFO, no panadapter or solar service.
    EXPECT_EQ(Button("btnRigConnect")->text(), QStringLiteral("Connect"));
    EXPECT_EQ(Pill(), QStringLiteral("CORRIX READY"));
    EXPECT_FALSE(Button("btnRigSyncToLog")->isEnabled());
    // The frequency shown without a rig or stored settings is 14074000 Hz.
    EXPECT_EQ(Find<QLineEdit>("edtRigFreqInput")->text(), QStringLiteral("14.07400"));
    EXPECT_EQ(Find<QLabel>("lblPanStatus")->text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(Controller->Panadapter().PanadapterService(), nullptr);
    EXPECT_EQ(Controller->Solar().SolarService(), nullptr);
    EXPECT_FALSE(Controller->Solar().SolarReport().IsValid);
}

TEST_F(RigTab, ConnectsOverAPtyShowsTheRigAndSendsTheTabsChanges)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    // Set before the link exists, so the first reading the tab gets is already 7.074 MHz.
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.Mode = 1; // LSB
    });
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());
    StartController();
    // A device the port scan cannot see (a pty) comes from the slot's saved port.
    auto config = Controller->Service().GetSlotConfig(crxRig1);
    config.CustomPortName = QString::fromStdString(pty);
    Controller->Service().SetSlotConfig(crxRig1, config);
    Idle();
    // The list was first filled before the port was saved. Scanning fills it again, this time with
    // the slot's port, so that it can be selected.
    QTest::mouseClick(Button("btnRigScanPorts"), Qt::LeftButton);
    Select(Combo("cmbRigPort"), QString::fromStdString(pty));
    ConnectWithModel();
    DriveTheRig(fake);
}

// A bridge's pseudo-terminal is not in the scan: its path is typed into the port
// combo, becomes the slot's port, is listed again after a restart and connects. A
// path that does not exist says so (and is kept); a bare port number is refused.
TEST_F(RigTab, ATypedDevicePathBecomesTheSlotsPortAndIsListedAgainNextTime)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.Mode = 1;
    });
    const QString pty = QString::fromStdString(fake.StartPty());
    ASSERT_FALSE(pty.isEmpty());
    StartController();
    QComboBox* combo = Combo("cmbRigPort");
    ASSERT_TRUE(combo->isEditable());
    // Types over the whole text and commits it with Return, as a user would.
    const auto typeIn = [&](const QString& AText) {
        combo->lineEdit()->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), AText);
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    };
    // The entry a refused path has to fall back to.
    const QString before = combo->currentText();
    const QString missing = Data.Root() + QStringLiteral("/ttyGone");
    // Three outcomes: a bare port name is refused and the old entry returns, a missing path brings
    // a message but stays selected, and an existing one is taken silently.
    const struct
    {
        QString Typed;
        const char* Box; // the message shown, if any
        QString Selected;
    } cases[] = {
        {QStringLiteral("COM7"), "msgInvalidPort", before},
        {missing, "msgMissingPort", missing},
        {pty, nullptr, pty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        // A fresh responder for each case, so Answered counts the boxes of this case alone.
        TModalResponder responder;
        QString shown;
        if (c.Box)
            responder.Then([&](QWidget* AModal) {
                shown = AModal->objectName();
                static_cast<QMessageBox*>(AModal)->accept();
            });
        typeIn(c.Typed);
        EXPECT_EQ(responder.Answered(), c.Box ? 1 : 0);
        EXPECT_EQ(shown, QString::fromLatin1(c.Box ? c.Box : ""));
        EXPECT_EQ(combo->currentText(), c.Selected);
        // A typed path is placed ahead of the custom entry, which has to stay the last item.
        EXPECT_EQ(combo->itemText(combo->count() - 1), QStringLiteral("Custom TCP (host:port)..."));
    }
    Idle();
    // The slot keeps the path typed last, which also replaces the missing one from the case
    // before.
    EXPECT_EQ(Controller->Service().GetSlotConfig(crxRig1).CustomPortName, pty);

    StartController();
    EXPECT_EQ(Combo("cmbRigPort")->currentText(), pty);
    // Shown from its start, however narrow the box.
    EXPECT_EQ(Combo("cmbRigPort")->lineEdit()->cursorPosition(), 0);
    // The list remembers the slot's port, not a history of what was typed.
    EXPECT_FALSE(Items(Combo("cmbRigPort")).contains(missing));
    ConnectWithModel();
    QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
    ASSERT_TRUE(Support::PumpUntil([&] { return Controller->GetCurrentSnapshot().State == rcsDisconnected; }, 20s));
}

TEST_F(RigTab, ConnectsToACustomTcpEndpointTypedWithoutAScheme)
{
    TFakeTrx fake(TFakeCatStyle::fcsKenwood);
    fake.Update([](Support::TFakeTrxState& S) {
        S.FreqA = 7074000;
        S.Mode = 1;
    });
    // Zero means that the fake could not open a port.
    const std::uint16_t port = fake.StartTcp();
    ASSERT_NE(port, 0);
    StartController();
    TModalResponder responder;
    // Queued before the selection, since choosing the custom entry opens the dialog from within
    // Select.
    responder.Then([&](QWidget* AModal) {
        auto* dialog = qobject_cast<QInputDialog*>(AModal);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Corrix Network CAT (TCP/IP)"));
        EXPECT_TRUE(dialog->labelText().startsWith(QStringLiteral("Enter transceiver TCP CAT endpoint (e.g. tcp://")));
        // The blanks around the text and the absent scheme are deliberate: the tab has to trim the
        // one and add the other.
        dialog->setTextValue(QStringLiteral(" 127.0.0.1:%1 ").arg(port));
        dialog->accept();
    });
    Select(Combo("cmbRigPort"), QStringLiteral("Custom TCP (host:port)..."));
    const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    // A single answered dialog means that no error message followed it.
    EXPECT_EQ(responder.Answered(), 1);
    EXPECT_EQ(Combo("cmbRigPort")->currentText(), endpoint);
    // The endpoint is stored as soon as it is accepted, before any attempt to connect.
    EXPECT_EQ(Settings->LoadSetting(QStringLiteral("corrix_custom_tcp")), endpoint);
    ConnectWithModel();
    EXPECT_EQ(Controller->Service().GetSlotConfig(crxRig1).CustomPortName, endpoint);
    DriveTheRig(fake);
}

TEST_F(RigTab, RefusedOrCancelledEndpointsBringThePreviousPortBackAndSaveNothing)
{
    StartController();
    const QString before = Combo("cmbRigPort")->currentText();
    // Refused and Cancel are never both set. With neither set the dialog is accepted, but its
    // blank text counts as a cancel.
    struct TCase
    {
        QString Typed;
        bool Refused; // shows the message; otherwise a cancel
        bool Cancel;
    };
    // Refused are a name without a port, the ports 0 and 70000 outside 1 to 65535, and an empty
    // host. The last entry is valid, so there it is the cancel alone that must keep it from being
    // used.
    const TCase cases[] = {
        {QStringLiteral("COM7"), true, false},           {QStringLiteral("10.0.0.2:0"), true, false},
        {QStringLiteral("10.0.0.2:70000"), true, false}, {QStringLiteral("net://:4532"), true, false},
        {QStringLiteral("   "), false, false},           {QStringLiteral("10.0.0.2:4532"), false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        TModalResponder responder;
        QString message;
        responder.Then([&](QWidget* AModal) {
            auto* dialog = qobject_cast<QInputDialog*>(AModal);
            ASSERT_TRUE(dialog);
            dialog->setTextValue(c.Typed);
            if (c.Cancel)
                dialog->reject();
            else
                dialog->accept();
        });
        // The message box opens after the dialog has closed, so its answer is queued second.
        if (c.Refused)
            responder.Then([&](QWidget* AModal) {
                auto* box = qobject_cast<QMessageBox*>(AModal);
                ASSERT_TRUE(box);
                message = box->text();
                box->accept();
            });
        Select(Combo("cmbRigPort"), QStringLiteral("Custom TCP (host:port)..."));
        // Two windows for a refusal, the dialog and its message; one for a cancel or blank text.
        EXPECT_EQ(responder.Answered(), c.Refused ? 2 : 1);
        if (c.Refused) {
            EXPECT_EQ(message, QStringLiteral("Invalid TCP endpoint. Use host:port or tcp://host:port (for example "
                                              "tcp://192.168.1.50:4532)."));
        }
        EXPECT_EQ(Combo("cmbRigPort")->currentText(), before);
        EXPECT_TRUE(Settings->LoadSetting(QStringLiteral("corrix_custom_tcp")).isEmpty());
        EXPECT_FALSE(Controller->Service().IsConnectedOrConnecting());
    }
}

// The port cannot be opened, and the engine keeps trying it: the tab says so, the
// button stops it, and a stopped link does not come back when the device does.
TEST_F(RigTab, ALinkThatKeepsRetryingShowsItAndTheButtonStopsItForGood)
{
    StartController();
    auto config = Controller->Service().GetSlotConfig(crxRig1);
    // A path in the test's own folder at which nothing exists yet, so opening it has to fail. A
    // device is linked there further down.
    config.CustomPortName = Data.Root() + QStringLiteral("/no-such-tty");
    Controller->Service().SetSlotConfig(crxRig1, config);
    Idle();
    QTest::mouseClick(Button("btnRigScanPorts"), Qt::LeftButton);
    Select(Combo("cmbRigPort"), config.CustomPortName);
    Select(Combo("cmbRigModel"), KModel);
    QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
    // The failure must not end the attempt: the pill names the error and the retrying together.
    ASSERT_TRUE(Support::PumpUntil([&] { return Pill() == QStringLiteral("CAT ERROR \u2022 RETRYING"); }, 20s))
        << Pill().toStdString();
    const QString status = Controller->GetCurrentSnapshot().StatusText;
    // Only the start is fixed; what follows the path is left open.
    EXPECT_TRUE(status.startsWith(QStringLiteral("Cannot open ") + config.CustomPortName)) << status.toStdString();
    // The full reason has to be readable in two places, as the hint of the status label and of the
    // glass display.
    EXPECT_EQ(View::ControlHints::ControlHint(Find<QWidget>("lblRigStatusInfo")), status);
    EXPECT_EQ(View::ControlHints::ControlHint(Find<QWidget>("pnlRigGlassDisplay")), status);
    // A link that is still retrying counts as connecting, so the button has to offer the way out
    // rather than a second connect.
    EXPECT_EQ(Button("btnRigConnect")->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(Controller->Service().IsConnectedOrConnecting());

    QTest::mouseClick(Button("btnRigConnect"), Qt::LeftButton);
    ASSERT_TRUE(Support::PumpUntil([&] { return Pill() == QStringLiteral("CORRIX READY"); }, 20s))
        << Pill().toStdString();
    EXPECT_EQ(Button("btnRigConnect")->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(Controller->Service().IsConnectedOrConnecting());
    // The old error must not linger as a hint once the link has been stopped.
    EXPECT_TRUE(View::ControlHints::ControlHint(Find<QWidget>("lblRigStatusInfo")).isEmpty());

    // Another program's device appears at that path: nothing opens it.
    TFakeTrx other(TFakeCatStyle::fcsKenwood);
    // The link makes the very path the engine kept trying lead to a working device, so a leftover
    // retry would now succeed.
    ASSERT_TRUE(QFile::link(QString::fromStdString(other.StartPty()), config.CustomPortName));
    // Waits up to 1.5 seconds for a single command. False is the wanted answer: nobody opened the
    // device.
    EXPECT_FALSE(other.WaitForCommands(1, 1500ms));
    EXPECT_EQ(Controller->GetCurrentSnapshot().State, rcsDisconnected);
}

TEST_F(RigTab, TheTabsSettingsSurviveARestartOfTheController)
{
    StartController();
    // The slot is switched first, so the model and poll rate chosen next belong to Rig 2.
    Combo("cmbRigEngine")->setCurrentIndex(1);
    Select(Combo("cmbRigModel"), KModel);
    Select(Combo("cmbRigTuneStep"), QStringLiteral("1 kHz"));
    Combo("cmbRigPollRate")->setCurrentIndex(3);
    // One click turns the box off, and the stored value becomes "0".
    QTest::mouseClick(Find<QCheckBox>("chkRigExtMeters"), Qt::LeftButton);
    auto* freq = Find<QLineEdit>("edtRigFreqInput");
    freq->setText(QStringLiteral("7.185"));
    // Setting the text alone tunes nothing; the QSY button commits it as 7185000 Hz.
    QTest::mouseClick(Button("btnRigQsy"), Qt::LeftButton);
    Select(Combo("cmbRigMode"), QStringLiteral("LSB"));
    Idle();
    // The stored values are read with no controller alive, so they have to be in the store and not
    // just in its memory.
    Controller.reset();

    EXPECT_EQ(Settings->LoadSetting("corrix_slot"), QStringLiteral("rig2"));
    EXPECT_EQ(Settings->LoadSetting("corrix_ext_cat"), QStringLiteral("0"));
    // The step is stored twice, as a list number and in hertz.
    EXPECT_EQ(Settings->LoadSetting("corrix_tune_snap"), QStringLiteral("5"));
    EXPECT_EQ(Settings->LoadSetting("corrix_tune_step_hz"), QStringLiteral("1000"));
    EXPECT_EQ(Settings->LoadSetting("rig_last_freq_a"), QStringLiteral("7185000"));
    EXPECT_EQ(Settings->LoadSetting("rig_last_mode_a"), QStringLiteral("LSB"));
    EXPECT_EQ(Settings->LoadSetting("sdrplay_saved_h"), QStringLiteral("224.0"));
    // The second argument is returned when nothing is stored, so getting it back shows that the
    // controller wrote nothing under this key.
    EXPECT_EQ(Settings->LoadSetting("rig_act_sort_col", "untouched"), QStringLiteral("untouched"));

    StartController();
    EXPECT_EQ(Combo("cmbRigEngine")->currentIndex(), 1);
    EXPECT_EQ(Combo("cmbRigModel")->currentText(), KModel);
    EXPECT_EQ(Combo("cmbRigTuneStep")->currentText(), QStringLiteral("1 kHz"));
    EXPECT_EQ(Controller->Tuning().GetTuneSnapHz(), 1000);
    EXPECT_EQ(Combo("cmbRigPollRate")->currentText(), QStringLiteral("1000 ms"));
    EXPECT_FALSE(Find<QCheckBox>("chkRigExtMeters")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("edtRigFreqInput")->text(), QStringLiteral("7.18500"));
    EXPECT_EQ(Combo("cmbRigMode")->currentText(), QStringLiteral("LSB"));
    EXPECT_EQ(Controller->GetCurrentSnapshot().FreqAHz, 7185000);
}

// Every case starts a new controller on a prepared store and hands the fixture to its Check. The
// first case stores a step that is not in the list, which falls back to the automatic one at index
// 0.
TEST_F(RigTab, StoredValuesOutOfRangeOrNotNumbersTakeTheDefaultsAndClamps)
{
    struct TCase
    {
        QList<Storage::TSettingPair> Stored;
        std::function<void(RigTab&)> Check;
    };
    const TCase cases[] = {
        {{{"corrix_tune_step_hz", "1234"}}, [](RigTab& T) { EXPECT_EQ(T.Combo("cmbRigTuneStep")->currentIndex(), 0); }},
        {{{"corrix_tune_step_hz", ""}, {"corrix_tune_snap", "3"}},
         [](RigTab& T) {
             // With no step in hertz stored, the list number decides, and 3 means 1 kHz here. The
             // tab itself stores 5 for the same step, so the two numberings must not be mixed up.
             EXPECT_EQ(T.Combo("cmbRigTuneStep")->currentText(), QStringLiteral("1 kHz"));
             EXPECT_EQ(T.Controller->Tuning().GetTuneSnapHz(), 1000);
         }},
        {{{"rig_last_mode_a", ""}, {"rig_last_mode_b", ""}, {"rig_last_passband", "0"}},
         [](RigTab& T) {
             const TRigSnapshot s = T.Controller->GetCurrentSnapshot();
             EXPECT_EQ(s.ModeA, QStringLiteral("USB"));
             EXPECT_EQ(s.ModeB, QStringLiteral("USB"));
             // A stored width of 0 counts as none, and the normal filter's width for the mode
             // takes its place.
             EXPECT_EQ(s.PassbandHz, DefaultPassbandHz(QStringLiteral("USB"), rfpNormal));
         }},
        {{{"rig_last_mode_a", " cw "}, {"rig_last_mode_b", ""}, {"rig_last_freq_a", "x"}},
         [](RigTab& T) {
             const TRigSnapshot s = T.Controller->GetCurrentSnapshot();
             // The stored mode is trimmed and put in capitals. An empty mode for B takes over A's,
             // so both become CW, and a frequency that is not a number gives the default.
             EXPECT_EQ(s.ModeA, QStringLiteral("CW"));
             EXPECT_EQ(s.ModeB, QStringLiteral("CW"));
             EXPECT_EQ(s.FreqAHz, 14074000);
         }},
        {{{"sdrplay_sens", "5"}, {"sdrplay_saved_h", "1000"}},
         [](RigTab& T) {
             // Numbers out of range are pulled to the nearest limit: a sensitivity of 5 becomes
             // 10, a height of 1000 becomes 620.
             EXPECT_EQ(T.Controller->Panadapter().PanSensitivityPct(), 10);
             EXPECT_EQ(T.Controller->Panadapter().SavedPanHeight(), 620);
         }},
        {{{"sdrplay_sens", "abc"}, {"sdrplay_saved_h", "100"}},
         [](RigTab& T) {
             // Text that is no number gives the default of 60 rather than a limit, while the
             // height of 100 is raised to the lower limit of 130.
             EXPECT_EQ(T.Controller->Panadapter().PanSensitivityPct(), 60);
             EXPECT_EQ(T.Controller->Panadapter().SavedPanHeight(), 130);
         }},
    };
    for (const TCase& c : cases) {
        // No controller may be running while the values are stored, so that the next start reads
        // exactly these.
        Controller.reset();
        Settings->SaveSettingsBatch(c.Stored);
        StartController();
        c.Check(*this);
        // Back to an empty store for the next case.
        Controller.reset();
        // This list has to name every key the cases store. A new case with another key needs it
        // added here, or its value leaks into the cases after it.
        for (const char* k : {"corrix_tune_step_hz", "corrix_tune_snap", "rig_last_mode_a", "rig_last_mode_b",
                              "rig_last_passband", "rig_last_freq_a", "sdrplay_sens", "sdrplay_saved_h"})
            Settings->SaveSetting(QString::fromLatin1(k), QString());
    }
}

TEST_F(RigTab, TheLicenceClassComesFromTheSwitchTheCallsignOrTheProfile)
{
    auto profile = Config->LoadProfile();
    profile.LicenseClass = QStringLiteral("General");
    // Saved before the start, so the controller finds the class in the profile.
    Config->SaveProfile(profile);
    StartController();
    EXPECT_EQ(Controller->OperatorClassText(), QStringLiteral("General"));
    // A class given by the switch wins over the one in the profile.
    StartController({QStringLiteral("-testclass:Technician")});
    EXPECT_EQ(Controller->OperatorClassText(), QStringLiteral("Technician"));
    // The switch without a value changes nothing, and the profile counts again.
    StartController({QStringLiteral("-testclass")});
    EXPECT_EQ(Controller->OperatorClassText(), QStringLiteral("General"));
    // An empty text does not lead back to the profile's General; it gives Extra.
    Controller->SetOperatorClassText(QString());
    EXPECT_EQ(Controller->OperatorClassText(), QStringLiteral("Extra"));
}

TEST_F(RigTab, ConnectedSnapshotsReachTheOthersOnTheFirstFourthAndEveryStateChange)
{
    StartController();
    // Holds, for each raised snapshot, the number of the apply call that caused it.
    std::vector<int> raised;
    int applied = 0;
    Controller->OnSnapshotChanged = [&](const TRigSnapshot&) { raised.push_back(applied); };
    TRigSnapshot s = Controller->GetCurrentSnapshot();
    const auto apply = [&](TRigConnectionState AState) {
        s.State = AState;
        // Counted before the call, because the callback runs inside ApplySnapshot and reads the
        // number there.
        ++applied;
        Controller->ApplySnapshot(s);
    };
    // The service's own snapshots of the start were counted already: every
    // offline snapshot and every state change is raised, and of the connected
    // ones without a change every third.
    apply(rcsDisconnected); // 1
    apply(rcsConnected);    // 2: state change
    for (int i = 0; i < 6; ++i)
        apply(rcsConnected); // 3 .. 8
    apply(rcsDisconnected);  // 9: state change
    apply(rcsDisconnected);  // 10
    // Calls 1, 2, 9 and 10 are raised for being offline or a change. The six unchanged ones, 3 to
    // 8, add exactly two more wherever the count of three stood at the start.
    ASSERT_EQ(raised.size(), 6u);
    EXPECT_EQ(raised[0], 1);
    EXPECT_EQ(raised[1], 2);
    // How many snapshots the start had already counted is not fixed, so the first may fall on 3, 4
    // or 5. The next has to follow exactly three later.
    EXPECT_GE(raised[2], 3);
    EXPECT_LE(raised[2], 5);
    EXPECT_EQ(raised[3], raised[2] + 3);
    EXPECT_EQ(raised[4], 9);
    EXPECT_EQ(raised[5], 10);
}

TEST_F(RigTab, MetersAreSmoothedAndTheHistoryGrowsOnlyWhileConnected)
{
    StartController();
    TRigSnapshot s = Controller->GetCurrentSnapshot();
    s.MaxPowerWatts = 100;
    s.RfPowerWatts = 50;
    s.IsTransmitting = true;
    s.SignalDbOverS9 = 0;
    Controller->ApplySnapshot(s);
    // The snapshot is still a disconnected one: the needles move, but no history is kept.
    EXPECT_EQ(Controller->Meters().HistCount(), 0);
    // Smoothing starts at zero and covers 65 percent of the way: 50 of 100 W is 0.5, so the needle
    // reaches 0.325.
    EXPECT_DOUBLE_EQ(Controller->Meters().SmoothPower(), 0.5 * 0.65);
    s.State = rcsConnected;
    Controller->ApplySnapshot(s);
    EXPECT_EQ(Controller->Meters().HistCount(), 1);
    // The history stores the reading itself, 0.5, not the smoothed needle.
    EXPECT_DOUBLE_EQ(Controller->Meters().HistPowerPct().back(), 0.5);
    EXPECT_TRUE(Controller->Meters().HistIsTx().back());
    // With a single sample held, this place still has the floor value of -54, so new samples enter
    // at the end.
    EXPECT_DOUBLE_EQ(Controller->Meters().HistSignalDb()[118], -54.0);
    EXPECT_EQ(Pill(), QStringLiteral("ON AIR \u2022 0 ms"));
    EXPECT_EQ(Button("btnRigPtt")->text(), QStringLiteral("RX (Stop TX)"));
    // Together with the first sample this makes 131, more than the 120 the history keeps, so the
    // count has to stop there.
    for (int i = 0; i < 130; ++i)
        Controller->ApplySnapshot(s);
    EXPECT_EQ(Controller->Meters().HistCount(), 120);
}

TEST_F(RigTab, TheBandButtonsRestyleWhenTheBandChangesOnlyAndOnATheme)
{
    StartController();
    auto* b20 = Button("btnBand20m");
    auto* b40 = Button("btnBand40m");
    // The default 14.074 MHz lies in the 20m band, so its button is lit from the start.
    EXPECT_TRUE(b20->property("qhCurrentBand").toBool());
    EXPECT_FALSE(b40->property("qhCurrentBand").toBool());
    TRigSnapshot s = Controller->GetCurrentSnapshot();
    s.FreqAHz = 14250000;
    // A restyle would overwrite the marker, so finding it unchanged shows that the button was left
    // alone.
    b20->setStyleSheet(QStringLiteral("marker"));
    Controller->ApplySnapshot(s);
    EXPECT_EQ(b20->styleSheet(), QStringLiteral("marker")); // same band: not restyled
    s.FreqAHz = 7074000;
    Controller->ApplySnapshot(s);
    EXPECT_FALSE(b20->property("qhCurrentBand").toBool());
    EXPECT_TRUE(b40->property("qhCurrentBand").toBool());
    s.FreqAHz = 12000000; // outside every band
    Controller->ApplySnapshot(s);
    // With no band matching, the last lit button has to go dark too, and none may take its place.
    for (const QString& band : Model::RigControlTab::BandButtonBands())
        EXPECT_FALSE(Find<QPushButton>(("btnBand" + band.toStdString()).c_str())->property("qhCurrentBand").toBool());

    // A theme switch restyles every button, the band unchanged.
    b40->setStyleSheet(QStringLiteral("marker"));
    Controller->Theme().ApplyTheme(true);
    EXPECT_NE(b40->styleSheet(), QStringLiteral("marker"));
    EXPECT_TRUE(Controller->Theme().IsDark());

    // Split on and VFO B active light both toggles; off they go back.
    s.SplitEnabled = true;
    s.ActiveVfo = QStringLiteral("VFOB");
    Controller->ApplySnapshot(s);
    // The state is read from the property that drives the button's look, not from its colours.
    EXPECT_TRUE(Button("btnRigSplit")->property("qhToggleOn").toBool());
    EXPECT_TRUE(Button("btnRigSelectVfo")->property("qhToggleOn").toBool());
    s.SplitEnabled = false;
    s.ActiveVfo = QStringLiteral("VFOA");
    Controller->ApplySnapshot(s);
    EXPECT_FALSE(Button("btnRigSplit")->property("qhToggleOn").toBool());
    EXPECT_FALSE(Button("btnRigSelectVfo")->property("qhToggleOn").toBool());
}

TEST_F(RigTab, SyncLogRaisesTheLoggedValuesOnlyWhileConnected)
{
    StartController();
    int raised = 0;
    // The values follow from the default state: 14074000 Hz is 14074.0 kHz in 20m, and the power
    // comes as plain text without a unit.
    Controller->OnSyncToLog = [&](double AKHz, const QString& ABand, const QString& AMode, const QString& APower) {
        ++raised;
        EXPECT_DOUBLE_EQ(AKHz, 14074.0);
        EXPECT_EQ(ABand, QStringLiteral("20m"));
        EXPECT_EQ(AMode, QStringLiteral("USB"));
        EXPECT_EQ(APower, QStringLiteral("100"));
    };
    // Called directly, because the button is disabled while offline and a click on it would never
    // reach the handler.
    Controller->Toolbar().HandleSyncToLogClick();
    EXPECT_EQ(raised, 0);
    TRigSnapshot s = Controller->GetCurrentSnapshot();
    s.State = rcsConnected;
    // The connected state enables the button, so from here a real click can be used.
    Controller->ApplySnapshot(s);
    QTest::mouseClick(Button("btnRigSyncToLog"), Qt::LeftButton);
    EXPECT_EQ(raised, 1);
}
