// The console's FreeDV tab, driven by object name: its controls and lists, the
// settings in a real FreeDV store, the receive history, the reporter grid with its
// filters and QSY actions, a callsign from the signal simulator end to end with the fake reporter
// server, Space, Esc and the voice keyer keying the fake transceiver through the real rig service
// and a store that fails.
#include "Model.FreeDvTab.h"
#include "Service.FreeDVModem.h"
#include "Service.FreeDVReporter.h"
#include "Storage.Config.h"
#include "Storage.FreeDV.h"
#include "View.Modes.h"
#include "View.ModesFreeDV.h"

#include "../Support.FreeDvModemRig.h"
#include "Support.FakeReporter.h"
#include "Support.NamedControls.h"
#include "Support.PtyRig.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

using namespace View::Modes;
using Model::FreeDV::TFreeDvReporterStation;
using Model::FreeDV::TFreeDvSettings;
using Support::PumpUntil;

namespace {

// Runs the real console form against a temporary store, fake sound hardware and loopback services,
// and checks what an operator would see and what ends up stored. Each test builds a TTab, which
// writes profile, location and settings before the form exists, so the tab opens on that data.
// Tests then click named controls, call the controller or send keys, and read back widget texts,
// the store and the lists that the form's callbacks fill. Effects that cross a process, a serial
// link or the audio path are awaited by pumping the event loop, while the others are checked
// straight after the call.
struct TLookupDouble : IFCCLookupService
{
    // Callsigns in the order they were looked up, so a test can prove both which call was asked
    // for and that it was asked for once.
    QStringList Calls;
    // Keeps the callsign and drops the callbacks, so no lookup ever completes and nothing but the
    // tab itself fills in the card.
    void LookupAsync(const QString& ACallsign, bool, QObject*, TSuccess, TMessage, TMessage) override
    {
        Calls << ACallsign;
    }
};

// Builds a reporter row as a snapshot would carry it. The band is derived from the frequency,
// 14236000 Hz being passed on as 14236.0 kHz, so band and frequency cannot disagree in a test.
// Transmitting keeps its default unless the test sets it.
TFreeDvReporterStation Station(const char* ASid, const char* ACall, std::uint64_t AFreqHz, const char* AMode,
                               const char* AGrid = "")
{
    TFreeDvReporterStation s;
    s.Sid = QString::fromLatin1(ASid);
    s.Callsign = QString::fromLatin1(ACall);
    s.FreqHz = AFreqHz;
    s.Band = Model::BandActivity::BandFromFrequencyKHz(double(AFreqHz) / 1000.0);
    s.Mode = QString::fromLatin1(AMode);
    s.GridSquare = QString::fromLatin1(AGrid);
    return s;
}

struct TQsy
{
    double KHz;
    QString Mode;
};

// The console with the FreeDV tab over a real store; the modem on the fake sound
// system when the build has its libraries, and optionally the real rig service.
struct TTab : Support::TNamedControls
{
    // Declared first so that the data directory exists before the two stores open and is removed
    // only after they are gone.
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TFreeDVStorage> Store;
    std::unique_ptr<Storage::TConfigStorage> Config;
    TLookupDouble Lookup;
    // Declared before Form because the controller options borrow its audio object and the modem
    // factory reads it through this; it must outlive the form.
    Support::FreeDvModemRig::TModemBench Bench;
    std::unique_ptr<TModesForm> Form;
    QList<TQsy> Qsy;
    QList<bool> Locks;

    // AStored edits the settings before they are saved, and AFill writes further rows after that;
    // both run before the form is built. An empty function is skipped. A null ARig gives a console
    // without a rig service.
    explicit TTab(const std::function<void(TFreeDvSettings&)>& AStored = {},
                  Service::RigControl::TRigControlService* ARig = nullptr,
                  const std::function<void(Storage::TFreeDVStorage&)>& AFill = {})
    {
        Store = std::make_unique<Storage::TFreeDVStorage>();
        Config = std::make_unique<Storage::TConfigStorage>();
        Model::Config::TOperatorProfile profile = Config->LoadProfile();
        // The blanks around the callsign are deliberate: the reporter test expects plain Q9ZZZ in
        // the login and in the modem, so the tab has to trim it. The grid square below carries a
        // trailing blank for the same purpose.
        profile.PrimaryCallsign = QStringLiteral(" Q9ZZZ ");
        Config->SaveProfile(profile);
        Model::Config::TTransmitLocation home;
        home.Name = QStringLiteral("Home");
        home.GridSquare = QStringLiteral("FN31pr ");
        home.IsActive = true;
        Config->SaveLocation(home);
        TFreeDvSettings s = Store->LoadSettings();
        // Never the public service: no automatic connection, and a refused port.
        s.AutoConnectReporter = false;
        s.ReporterHostname = QStringLiteral("http://127.0.0.1:9");
        s.RadioRxInputDevice = Support::FreeDvModemRig::KRadioRxCard;
        s.MicInputDevice = Support::FreeDvModemRig::KOperatorMic;
        s.RadioTxOutputDevice = Support::FreeDvModemRig::KRadioTxCard;
        s.SpeakerOutputDevice = Support::FreeDvModemRig::KSpeakers;
        // The caller's edits come after the defaults, so a test can override any of them, as the
        // reporter test does with the server's address.
        if (AStored)
            AStored(s);
        Store->SaveSettings(s);
        if (AFill)
            AFill(*Store);
        TFreeDvControllerOptions o;
        o.Audio = Bench.Audio.get();
        // Builds the modem service from the bench, so the tab's own start, stop and keying code
        // runs on the fake sound system instead of real cards.
        o.MakeModem = [this] {
            Service::FreeDVModem::TFreeDvModemEnvironment env = Bench.Environment();
            return std::make_unique<Service::FreeDVModem::TFreeDVModemService>(Bench.RadeDir(), env);
        };
        // Stands in for the file dialog, which would block the test waiting for a user. It returns
        // a path without creating any file there.
        o.PickWavFile = [](QWidget*, const QString&) { return QStringLiteral("/tmp/station/cq-call.wav"); };
        TModesControllerFactories f;
        f.FreeDv = FreeDvControllerFactory(o);
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        // The callbacks are set before the dependencies are attached and the tab is opened, so a
        // request made during opening is recorded too.
        Form->OnRequestQsy = [this](double AKHz, const QString& AMode) { Qsy << TQsy{AKHz, AMode}; };
        Form->OnFreeDvRigLockChanged = [this](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy) {
            Locks << AActive;
        };
        Form->AttachDependencies(nullptr, Config.get(), &Lookup, ARig, Store.get(), nullptr);
        // The form takes its design size before the tab opens, because tests check exact column
        // and panel widths.
        Form->resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        Form->OpenFreeDvTab();
    }
    // The form must go first. Qsy and Locks are declared after it and would otherwise be destroyed
    // earlier, while its callbacks can still append to them during teardown.
    ~TTab() { Form.reset(); }
    // The cast is unchecked. It holds because the constructor installed FreeDvControllerFactory as
    // the form's FreeDV factory.
    TModesFreeDvController& Fdv() const { return *static_cast<TModesFreeDvController*>(Form->ModesFreeDV()); }
    QWidget* Window() const override { return Form.get(); }
    QString Log() const { return Get<QPlainTextEdit>("memoFdvRxLog")->toPlainText(); }
    QString Status() const { return Get<QLabel>("lblFdvQsoStatus")->text(); }
    // A key as the console gets it; true when it was consumed.
    bool Key(int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier, const QString& AText = QStringLiteral(" ")) const
    {
        QKeyEvent e(QEvent::KeyPress, AKey, AMods, AText);
        // Delivered synchronously to the form itself, not to the focused field, so the accepted
        // flag is final when it is read.
        QCoreApplication::sendEvent(Form.get(), &e);
        return e.isAccepted();
    }
    // Reads the display text of the view's own model, so the result holds the rows left by the
    // filters, in the order shown.
    QStringList GridColumn(int AColumn) const
    {
        QStringList out;
        auto* g = Get<QTableView>("gridFdvReporter");
        for (int r = 0; r < g->model()->rowCount(); ++r)
            out << g->model()->index(r, AColumn).data().toString();
        return out;
    }
};

bool HaveLibraries()
{
    return Support::FreeDvModemRig::TModemBench::HaveLibraries();
}

} // namespace

TEST(ModesFreeDvTab, ControlsByNameCaptionsAndLists)
{
    TTab t;
    // A missing name is reported and the loop goes on, so one run lists every control that was
    // renamed or lost.
    for (const char* name :
         {"recFdvToolbar", "btnFdvStartStop", "cmbFdvMode", "pnlFdvTuningDeck", "pnlFdvSpectrumCanvas",
          "pnlFdvStatsCard", "btnFdvReSync", "lytFdvMainSplit", "pnlFdvConsoleCard", "recFdvRxHdr", "memoFdvRxLog",
          "recFdvTxDeck", "btnFdvPtt", "pnlFdvReporterCard", "recFdvRepHdr", "gridFdvReporter", "recFdvRepFooter",
          "btnFdvRepQsy", "recFdvQuickLog", "edtFdvQsoCall", "lblFdvQsoStatus", "splitterFdvRight"})
        EXPECT_TRUE(t.Form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(t.Get<QLabel>("lblFdvRxTitle")->text(), "DECODED RX CALLSIGNS & SESSION LOG");
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvBeaconText")->placeholderText(),
              "CQ DE <MYCALL> <MYGRID> (700D/1600 Varicode + RADE EOO Callsign)");
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvQsoRstS")->text(), "59");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvMode")->itemText(0), "RADE V1 (Neural)");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvCallFreq")->currentText(), "14.236 MHz (20m USB)");
    auto* rx = t.Get<QComboBox>("cmbFdvRxIn");
    // The simulator comes after the real inputs, so it is looked up from the end and the check
    // does not depend on how many cards the bench offers.
    EXPECT_EQ(rx->itemText(rx->count() - 1), "FreeDV Signal Sim (Demo QSO)");
    EXPECT_EQ(rx->currentText(), Support::FreeDvModemRig::KRadioRxCard);
    auto* mic = t.Get<QComboBox>("cmbFdvMicIn");
    EXPECT_EQ(mic->count(), rx->count() - 1) << "the microphone list has no simulator";
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvComPort")->count(), 0) << "no rig service: no ports, none guessed";
    EXPECT_FALSE(t.Get<QComboBox>("cmbFdvComPort")->isEnabled());
    EXPECT_EQ(t.Get<QPushButton>("btnFdvStartStop")->text(), "Start Modem");
    EXPECT_EQ(t.Get<QLabel>("lblFdvRepTitle")->text(), "FREEDV REPORTER (0)");
    EXPECT_EQ(t.Get<QLabel>("lblFdvRepStatus")->text(), "Idle (Auto-Connect Ready)");
    EXPECT_EQ(t.Status(), "14.236 MHz USB | DIGITALVOICE/FREEDV");
    EXPECT_TRUE(t.Log().contains("FreeDV Engine Ready: ")) << t.Log().toStdString();
    auto* grid = t.Get<QTableView>("gridFdvReporter");
    ASSERT_EQ(grid->model()->columnCount(), 8);
    EXPECT_EQ(grid->model()->headerData(7, Qt::Horizontal).toString(), "Status / Activity");
    EXPECT_EQ(grid->columnWidth(0), 72);
    EXPECT_EQ(grid->horizontalHeader()->height(), 27);
}

TEST(ModesFreeDvTab, HistoryIsListedOldestFirstBelowNothingElse)
{
    TTab t({}, nullptr, [](Storage::TFreeDVStorage& AStore) {
        // Stores 42 receptions one second apart, K0AA to K41AA. With 40 shown, the two oldest drop
        // out: the first line is K2AA at 10:00:02 and index 39 is K41AA at 10:00:41. The ready
        // line follows at index 40, which makes 41 lines.
        for (int i = 0; i < 42; ++i) {
            Model::FreeDV::TFreeDvRxLogEntry e;
            e.LoggedAtUTC = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0), Qt::UTC).addSecs(i);
            e.RemoteCallsign = QStringLiteral("K%1AA").arg(i);
            e.FreeDvMode = QStringLiteral("700E");
            e.SnrDb = 2.5f;
            e.FrequencyKHz = 7177;
            AStore.AppendRxLogEntry(e);
        }
    });
    const QStringList lines = t.Log().split(u'\n');
    ASSERT_EQ(lines.size(), 41) << "40 history rows and the ready line";
    EXPECT_EQ(lines.first(), "[10:00:02 UTC] RX K2AA  |  700E  |  SNR +2.5 dB  |  7.177 MHz");
    EXPECT_EQ(lines.at(39), "[10:00:41 UTC] RX K41AA  |  700E  |  SNR +2.5 dB  |  7.177 MHz");
    EXPECT_TRUE(lines.last().contains("] FreeDV Engine Ready: "));
    // Clearing empties the stored history as well as the view, so the rows do not come back the
    // next time the console opens.
    t.Click("btnFdvClearRxLog");
    EXPECT_TRUE(t.Log().isEmpty());
    EXPECT_TRUE(t.Store->GetRecentRxLogEntries(40).isEmpty());
}

// Stored values that fall between list items must pick an item on loading, and a later save must
// write what the lists show.
TEST(ModesFreeDvTab, StoredSettingsSelectTheirItemsAndChoicesAreSaved)
{
    TTab t([](TFreeDvSettings& S) {
        S.Mode = Model::FreeDV::fdvMode700E;
        // The three levels sit exactly halfway between two items, which pins the rounding to
        // half-to-even: 0.5 gives 0, 2.5 gives 2 and 1.5 gives 2. Truncation would turn 1.5 into
        // 1, and rounding halves up would turn 0.5 into 1 and 2.5 into 3.
        S.SquelchThresholdDb = -5; // (−5 + 6) / 2 = 0.5: item 0
        S.MicGainDb = -4.5f;       // 2.5: item 2
        S.TxDriveDb = -19.5f;      // 1.5: item 2
        S.VoiceKeyerRepeatSec = 7;
        // Lower case on purpose: the item is found regardless of case, and the next save writes it
        // back as the list spells it.
        S.ReporterBandFilter = QStringLiteral("active band");
        S.ReporterPanelWidth = 500;
        S.VoiceKeyerWavPath = QStringLiteral("/srv/voice/my-cq.wav");
        S.PttMethod = Model::FreeDV::fdvPttSerialRts;
    });
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvMode")->currentText(), "FreeDV 700E");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvSquelchDb")->currentText(), "-6 dB");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvMicGain")->currentText(), "Mic -6 dB");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvTxDrive")->currentText(), "TX -18 dB");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvVkDelay")->currentText(), "8s Pause");
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvRepBand")->currentText(), "Active Band");
    EXPECT_EQ(t.Get<QLabel>("lblFdvVkFile")->text(), "my-cq.wav");
    // Serial RTS keying needs a port, so the port list is enabled even without a rig service;
    // choosing CAT PTT further down disables it again.
    EXPECT_TRUE(t.Get<QComboBox>("cmbFdvComPort")->isEnabled());
    EXPECT_EQ(t.Get<QWidget>("pnlFdvReporterCard")->width(), 500);

    // A choice saves the whole set of controls, not just its own. That is why the untouched
    // squelch, stored as -5, reads back as -6 afterwards.
    t.Choose("cmbFdvPttMethod", "CAT PTT");
    t.Choose("cmbFdvMicGain", "Mic +9 dB");
    t.Choose("cmbFdvRepRole", "View Only");
    const TFreeDvSettings s = t.Store->LoadSettings();
    EXPECT_EQ(s.PttMethod, Model::FreeDV::fdvPttCat);
    EXPECT_FALSE(t.Get<QComboBox>("cmbFdvComPort")->isEnabled());
    EXPECT_EQ(s.MicGainDb, 9.0f);
    EXPECT_EQ(s.SquelchThresholdDb, -6.0f) << "the list's value replaces the stored one on a save";
    EXPECT_EQ(s.ReporterRole, Model::FreeDV::fdvRepViewOnly);
    EXPECT_EQ(s.ReporterBandFilter, "Active Band");
    EXPECT_EQ(s.ReporterPanelWidth, 500.0f);

    // The label shows just the file name, while the store keeps the full path that the keyer needs
    // to open the clip.
    t.Click("btnFdvPickWav");
    EXPECT_EQ(t.Get<QLabel>("lblFdvVkFile")->text(), "cq-call.wav");
    EXPECT_EQ(t.Store->LoadSettings().VoiceKeyerWavPath, "/tmp/station/cq-call.wav");
    EXPECT_TRUE(t.Log().contains("Voice Keyer WAV selected: cq-call.wav"));

    // Setting the text from code does not commit it; the Return key does. The surrounding blanks
    // are removed before the text is stored.
    t.Get<QLineEdit>("edtFdvBeaconText")->setText(QStringLiteral("  CQ DE Q9ZZZ  "));
    QTest::keyClick(t.Get<QLineEdit>("edtFdvBeaconText"), Qt::Key_Return);
    EXPECT_EQ(t.Store->LoadSettings().TxBeaconText, "CQ DE Q9ZZZ");
    EXPECT_TRUE(t.Log().contains("Updated FreeDV TX Beacon / EOO text."));
}

TEST(ModesFreeDvTab, ReporterGridFiltersKeepsTheSelectionAndFollowsTheRigBand)
{
    TTab t;
    // Two stations on 20m, one on 40m and one with neither frequency nor mode, so each filter has
    // something to keep and something to drop.
    std::vector<TFreeDvReporterStation> st = {
        Station("s1", "K1ABC", 14236000, "RADEV1", "FN42"), Station("s2", "G4XYZ", 7177000, "700E", "IO91"),
        Station("s3", "VK2AAA", 14240000, "700D", "QF56"), Station("s4", "JA1ZZ", 0, "")};
    st[2].Transmitting = true;
    // The snapshot carries its own status text, and that alone sets the label and turns the button
    // to Disconnect; no server is involved.
    t.Fdv().LoadStationsSnapshotForDisplay(st, QStringLiteral("Connected (View Only)"));
    EXPECT_EQ(t.Get<QLabel>("lblFdvRepTitle")->text(), "FREEDV REPORTER (4)");
    EXPECT_EQ(t.Get<QLabel>("lblFdvRepStatus")->text(), "Connected (View Only)");
    EXPECT_EQ(t.Get<QPushButton>("btnFdvRepConnect")->text(), "Disconnect");
    EXPECT_EQ(t.GridColumn(0), (QStringList{"K1ABC", "G4XYZ", "VK2AAA", "JA1ZZ"}));
    EXPECT_EQ(t.GridColumn(4).at(2), "TX 700D");
    // An empty grid square is shown as dashes, and the empty mode of the same station as RADEV1.
    EXPECT_EQ(t.GridColumn(1).at(3), "--");
    EXPECT_EQ(t.GridColumn(3).at(3), "RADEV1");

    t.Fdv().Grid().SelectRow(2); // VK2AAA
    // The text 70 matches the modes 700E and 700D. VK2AAA moves from row 2 to row 1, so a
    // selection kept by row number would be lost or point elsewhere.
    QTest::keyClicks(t.Get<QLineEdit>("edtFdvRepSearch"), QStringLiteral("70"));
    EXPECT_EQ(t.GridColumn(0), (QStringList{"G4XYZ", "VK2AAA"}));
    TFreeDvReporterStation sel;
    ASSERT_TRUE(t.Fdv().Grid().TryGetSelectedStation(sel));
    EXPECT_EQ(sel.Sid, "s3") << "the selection follows the station, not the row";
    // The title counts the rows left by the filters, not the four stations in the snapshot.
    EXPECT_EQ(t.Get<QLabel>("lblFdvRepTitle")->text(), "FREEDV REPORTER (2)");
    t.Get<QLineEdit>("edtFdvRepSearch")->clear();

    t.Choose("cmbFdvRepBand", "Active Band");
    EXPECT_EQ(t.GridColumn(0), (QStringList{"K1ABC", "VK2AAA"})) << "the rig starts on 20m";
    // A band change reported by the rig must refilter the grid at once, without the operator
    // touching the filter. The station without a frequency belongs to neither band and stays
    // hidden until All Bands is chosen.
    t.Form->UpdateRigTelemetry(true, 7177.0, QStringLiteral("40m"), QStringLiteral("LSB"), {});
    EXPECT_EQ(t.GridColumn(0), (QStringList{"G4XYZ"}));
    EXPECT_EQ(t.Status(), "7.177 MHz LSB | DIGITALVOICE/FREEDV");
    t.Choose("cmbFdvRepBand", "All Bands");
    EXPECT_EQ(t.GridColumn(0).size(), 4);
}

TEST(ModesFreeDvTab, QsyActionsMatchTheModeAndAskTheRig)
{
    // With the lock off, the QSY mode comes from the frequency alone: 7177 kHz gives LSB. With the
    // data lock chosen later, 14236 kHz gives PKTUSB and 7077 kHz gives PKTLSB.
    TTab t([](TFreeDvSettings& S) { S.RigLockPolicy = Model::FreeDvRigLock::fdvRigLockOff; });
    // The second station spells its mode with a blank, RADE V1, and must still select the RADE
    // item.
    t.Fdv().LoadStationsSnapshotForDisplay(
        {Station("a", "G4XYZ", 7177000, "700E", "IO91"), Station("b", "K1ABC", 14236000, "RADE V1")}, {});
    t.Fdv().Grid().SelectRow(0);
    // One click does four things: it asks the rig for the frequency, switches and stores the modem
    // mode, fills callsign and grid in the card, and starts a lookup.
    t.Click("btnFdvRepQsy");
    ASSERT_EQ(t.Qsy.size(), 1);
    EXPECT_DOUBLE_EQ(t.Qsy[0].KHz, 7177.0);
    EXPECT_EQ(t.Qsy[0].Mode, "LSB") << "manual lock: the sideband of the frequency";
    EXPECT_EQ(t.Get<QComboBox>("cmbFdvMode")->currentText(), "FreeDV 700E");
    EXPECT_EQ(t.Store->LoadSettings().Mode, Model::FreeDV::fdvMode700E);
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvQsoCall")->text(), "G4XYZ");
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvQsoGrid")->text(), "IO91");
    EXPECT_EQ(t.Lookup.Calls, QStringList{"G4XYZ"});

    t.Fdv().Grid().SelectRow(1);
    t.Choose("cmbFdvRigLock", "DATA (PKT)");
    t.Click("btnFdvRepQsy");
    ASSERT_EQ(t.Qsy.size(), 2);
    EXPECT_EQ(t.Qsy[1].Mode, "PKTUSB");
    EXPECT_EQ(t.Store->LoadSettings().Mode, Model::FreeDV::fdvModeRadeV1);

    // A request to another station needs a reporting connection. Without one, the click ends in a
    // status text and sends nothing.
    t.Click("btnFdvRepReqQsy");
    EXPECT_EQ(t.Status(), "Connect FreeDV Reporter in Report TX/RX role to send QSY requests");

    t.Click("btnFdvRepToLog");
    EXPECT_EQ(t.Status(), "Staged K1ABC in Quick-Log");

    t.Choose("cmbFdvCallFreq", "7.077 MHz (40m RADE)");
    t.Click("btnFdvCallQsy");
    // Exactly three requests also proves that the refused request, the staging and the choice in
    // the frequency list did not tune the rig; only the button does.
    ASSERT_EQ(t.Qsy.size(), 3);
    EXPECT_DOUBLE_EQ(t.Qsy[2].KHz, 7077.0);
    EXPECT_EQ(t.Qsy[2].Mode, "PKTLSB");
}

// Follows one callsign from audio to every place it must reach: session log, store, quick-log
// card, lookup and reporter server.
TEST(ModesFreeDvTab, ADecodedCallIsLoggedStoredStagedAndReported)
{
    if (!HaveLibraries())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    Support::TFakeReporter server;
    // The server needs Python packages that a build machine may lack, so its absence skips the
    // test instead of failing it.
    if (!server.IsUp())
        GTEST_SKIP() << "fake_reporter.py (python3-socketio) did not start";
    TTab t([&](TFreeDvSettings& S) {
        S.ReporterHostname = server.BaseUrl();
        S.Mode = Model::FreeDV::fdvModeRadeV1;
    });
    t.Click("btnFdvRepConnect");
    // Connecting runs in the background; the login can be read from the server's log only once the
    // session is reporting.
    ASSERT_TRUE(PumpUntil([&] { return t.Fdv().Reporter()->IsReporting(); }, std::chrono::seconds(10)));
    EXPECT_EQ(t.Get<QPushButton>("btnFdvRepConnect")->text(), "Disconnect");
    const auto auth = server.Log(QStringLiteral("auth"));
    ASSERT_FALSE(auth.isEmpty());
    EXPECT_EQ(auth.last()["auth"].toObject()["callsign"].toString(), "Q9ZZZ");
    EXPECT_EQ(auth.last()["auth"].toObject()["grid_square"].toString(), "FN31pr");
    EXPECT_EQ(auth.last()["auth"].toObject()["version"].toString(), "Quillhaven FreeDV");
    EXPECT_EQ(t.Fdv().Modem()->StationCallsign(), "Q9ZZZ");
    // Waits until the server has logged an event of this name whose data holds the given value.
    // The comparison is between JSON values, so a number does not match the same digits sent as a
    // string.
    const auto hasEvent = [&](const char* AName, const char* AKey, const QJsonValue& AValue) {
        return server.WaitForLog([&](const QList<QJsonObject>& L) {
            for (const QJsonObject& o : L)
                if (o.value("type").toString() == "event" && o.value("name").toString() == QLatin1String(AName) &&
                    o.value("data").toObject().value(QLatin1String(AKey)) == AValue)
                    return true;
            return false;
        });
    };
    // Once the session is complete the rig's frequency goes out in whole hertz.
    ASSERT_TRUE(hasEvent("freq_change", "freq", 14236000));

    // The simulator's demo over ends with an end-of-over frame naming W1AW.
    t.Choose("cmbFdvRxIn", QStringLiteral("FreeDV Signal Sim (Demo QSO)"));
    t.Click("btnFdvStartStop");
    ASSERT_TRUE(t.Fdv().Modem()->IsModemRunning()) << t.Log().toStdString();
    EXPECT_TRUE(t.Log().contains("] Started FreeDV RADE V1 (Digital Modem)."));
    ASSERT_TRUE(PumpUntil([&] { return t.Log().contains("DECODED"); }, std::chrono::seconds(30)))
        << t.Log().toStdString();
    t.Click("btnFdvStartStop"); // no second over while the card is checked
    ASSERT_FALSE(t.Fdv().Modem()->IsModemRunning());
    // The signal-to-noise ratio is measured from the audio, so only its form is checked, a sign
    // and one decimal; all other fields are fixed.
    const QRegularExpression decoded(QStringLiteral(
        R"(\] DECODED W1AW \(RADE EOO\)  \|  Mode RADEV1  \|  SNR [+-]\d+\.\d dB  \|  14\.236 MHz)"));
    EXPECT_TRUE(decoded.match(t.Log()).hasMatch()) << t.Log().toStdString();
    // Asking for five rows and getting one shows that a single over was stored once and not
    // repeated.
    const auto rows = t.Store->GetRecentRxLogEntries(5);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].RemoteCallsign, "W1AW");
    EXPECT_EQ(rows[0].DecodedText, "RADE EOO");
    EXPECT_EQ(rows[0].Band, "20m");
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvQsoCall")->text(), "W1AW");
    EXPECT_EQ(t.Lookup.Calls, QStringList{"W1AW"});
    EXPECT_TRUE(hasEvent("rx_report", "callsign", QStringLiteral("W1AW"))) << "the reporter server hears of the decode";

    // A second call never replaces one already in the card; punctuation alone is nothing.
    t.Fdv().HandleDecodedCallsign(QStringLiteral("K1ABC"), QStringLiteral("RADEV1"), -2.0f, QStringLiteral("RADE EOO"));
    t.Fdv().HandleDecodedCallsign(QStringLiteral("!?"), QStringLiteral("RADEV1"), 0, QStringLiteral("RADE EOO"));
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvQsoCall")->text(), "W1AW");
    EXPECT_EQ(t.Store->GetRecentRxLogEntries(5).size(), 2);
    t.Click("btnFdvStageLastCall");
    EXPECT_EQ(t.Get<QLineEdit>("edtFdvQsoCall")->text(), "K1ABC");
    EXPECT_EQ(t.Status(), "Staged K1ABC (-2.0 dB)");

    // The same button now disconnects, and the reporter has stopped by the time the click returns.
    t.Click("btnFdvRepConnect");
    EXPECT_FALSE(t.Fdv().Reporter()->IsRunning());
    EXPECT_EQ(t.Get<QLabel>("lblFdvRepStatus")->text(), "Disconnected");
}

// Each keying step is checked twice: in the modem, whose state changes within the call, and at the
// fake transceiver, which learns of it later over the serial link and is therefore awaited.
TEST(ModesFreeDvTab, SpaceAndEscKeyTheRigThroughTheRigService)
{
    if (!HaveLibraries())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    Support::TTempDataDir data;
    // Declared before the tab, so the rig service is still there when the form is destroyed and
    // has to release PTT.
    Support::TPtyRig ptyRig(data.DataDir());
    QString why;
    ASSERT_TRUE(ptyRig.Connect(why)) << why.toStdString();
    Support::TFakeTrx& fake = ptyRig.Fake;

    TTab t({}, ptyRig.Rig.get());
    EXPECT_FALSE(t.Key(Qt::Key_Space)) << "modem stopped: Space is not the tab's";
    t.Click("btnFdvStartStop");
    ASSERT_TRUE(t.Fdv().Modem()->IsModemRunning()) << t.Log().toStdString();
    EXPECT_TRUE(t.Log().contains("] Started FreeDV RADE V1 (Digital Modem)."));
    EXPECT_EQ(t.Get<QPushButton>("btnFdvStartStop")->text(), "Stop Modem");
    ASSERT_FALSE(t.Locks.isEmpty());
    EXPECT_TRUE(t.Locks.last()) << "the SSB lock is held while the modem runs";

    // Space with a modifier is left alone, so shortcuts such as Ctrl+Space do not put the station
    // on the air.
    EXPECT_FALSE(t.Key(Qt::Key_Space, Qt::ControlModifier));
    t.Get<QLineEdit>("edtFdvQsoNotes")->setFocus();
    // Keyboard focus depends on the window being active, which a test platform may not grant. The
    // wait therefore cannot fail, and the check below runs only if the field really has the focus.
    ASSERT_TRUE(PumpUntil([&] { return t.Fdv().IsTextInputFocused(); }) || true);
    if (t.Fdv().IsTextInputFocused()) {
        int key = Qt::Key_Space;
        QChar ch(u' ');
        EXPECT_FALSE(t.Fdv().HandleTabKeyDown(key, ch, Qt::NoModifier)) << "a text field has the key";
    }
    // With the focus still in the notes field, the next Space would belong to the text and not key
    // the transmitter.
    t.Get<QLineEdit>("edtFdvQsoNotes")->clearFocus();

    int key = Qt::Key_Space;
    QChar ch(u' ');
    ASSERT_FALSE(t.Fdv().IsTextInputFocused());
    ASSERT_TRUE(t.Fdv().HandleTabKeyDown(key, ch, Qt::NoModifier));
    // The handler takes the key by reference and sets it to zero to mark it as used. Later calls
    // therefore assign key and ch again in their arguments.
    EXPECT_EQ(key, 0);
    EXPECT_TRUE(t.Fdv().Modem()->IsTransmitting());
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; })) << "the transceiver is keyed";
    EXPECT_EQ(t.Get<QPushButton>("btnFdvPtt")->text(), "DROP PTT (Space)");

    // Space again ends the over: PTT drops once its end-of-over audio has played.
    EXPECT_TRUE(t.Key(Qt::Key_Space));
    ASSERT_TRUE(PumpUntil([&] { return !fake.State().Ptt; }, std::chrono::seconds(10)));
    // The rig's PTT and the modem's transmit state are awaited separately, since one may change
    // before the other is seen.
    ASSERT_TRUE(PumpUntil([&] { return !t.Fdv().Modem()->IsTransmitting(); }));

    // Esc aborts a transmission at once; with nothing on the air it is not the tab's.
    ASSERT_TRUE(t.Fdv().HandleTabKeyDown(key = Qt::Key_Space, ch = u' ', Qt::NoModifier));
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
    EXPECT_TRUE(t.Fdv().HandleTabEscapeKey());
    EXPECT_FALSE(t.Fdv().Modem()->IsTransmitting());
    ASSERT_TRUE(PumpUntil([&] { return !fake.State().Ptt; }));
    EXPECT_FALSE(t.Fdv().HandleTabEscapeKey());

    // The voice keyer keys the rig; Esc stops the keyer only, and its over ends
    // with the end-of-over audio, which a second Esc cuts short.
    t.Click("btnFdvVoiceKeyer");
    EXPECT_TRUE(t.Log().contains("] CQ Voice Keyer started (auto-halts on RX sync).")) << t.Log().toStdString();
    EXPECT_TRUE(t.Fdv().Modem()->IsVoiceKeyerActive());
    EXPECT_EQ(t.Get<QPushButton>("btnFdvVoiceKeyer")->text(), "Stop Keyer");
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
    // The first Esc meets an active keyer and stops just that; the second meets a transmission and
    // cuts it; a third finds neither and is not consumed.
    EXPECT_TRUE(t.Fdv().HandleTabEscapeKey());
    EXPECT_FALSE(t.Fdv().Modem()->IsVoiceKeyerActive());
    EXPECT_EQ(t.Get<QPushButton>("btnFdvVoiceKeyer")->text(), "CQ Voice Keyer");
    ASSERT_TRUE(t.Fdv().Modem()->IsTransmitting()) << "the over drains its end-of-over audio";
    EXPECT_TRUE(t.Fdv().HandleTabEscapeKey());
    EXPECT_FALSE(t.Fdv().Modem()->IsTransmitting());
    ASSERT_TRUE(PumpUntil([&] { return !fake.State().Ptt; }));
    EXPECT_FALSE(t.Fdv().HandleTabEscapeKey());

    // Space in the keyer's pause between overs takes over at once with a transmission of its own.
    t.Choose("cmbFdvVkDelay", QStringLiteral("12s Pause"));
    t.Click("btnFdvVoiceKeyer");
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
    // All three conditions are needed: keyer active, modem silent and PTT released. Leaving out
    // the first would also accept a keyer that had stopped altogether.
    ASSERT_TRUE(PumpUntil(
        [&] { return t.Fdv().Modem()->IsVoiceKeyerActive() && !t.Fdv().Modem()->IsTransmitting() && !fake.State().Ptt; },
        std::chrono::seconds(15)))
        << "the clip plays out and the keyer pauses";
    ASSERT_TRUE(t.Fdv().HandleTabKeyDown(key = Qt::Key_Space, ch = u' ', Qt::NoModifier));
    EXPECT_FALSE(t.Fdv().Modem()->IsVoiceKeyerActive());
    EXPECT_TRUE(t.Fdv().Modem()->IsTransmitting());
    EXPECT_EQ(t.Get<QPushButton>("btnFdvPtt")->text(), "DROP PTT (Space)");
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
    EXPECT_TRUE(t.Fdv().HandleTabEscapeKey());
    ASSERT_TRUE(PumpUntil([&] { return !fake.State().Ptt; }));

    // Closing the console while transmitting releases PTT and the rig lock.
    ASSERT_TRUE(t.Fdv().HandleTabKeyDown(key = Qt::Key_Space, ch = u' ', Qt::NoModifier));
    ASSERT_TRUE(PumpUntil([&] { return fake.State().Ptt; }));
    // Closing leaves the form object alive, so the controller and the modem can still be
    // questioned afterwards.
    t.Click("btnModesClose");
    EXPECT_FALSE(t.Fdv().Modem()->IsModemRunning());
    ASSERT_TRUE(PumpUntil([&] { return !fake.State().Ptt; }));
    EXPECT_FALSE(t.Locks.last());
}

TEST(ModesFreeDvTab, StartFailureAndAFailingStoreEndInStatusTexts)
{
    TTab t([](TFreeDvSettings& S) { S.Mode = Model::FreeDV::fdvMode700D; });
    // Without the codec library the start fails with the binding's text.
    if (!HaveLibraries()) {
        t.Click("btnFdvStartStop");
        EXPECT_TRUE(t.Log().contains("] ERROR starting FreeDV Modem: "));
        EXPECT_TRUE(t.Status().startsWith("Modem Error: "));
    }
    // A keyer clip that cannot be read is the keyer's error; nothing goes on the air.
    t.Click("btnFdvPickWav");
    t.Click("btnFdvVoiceKeyer");
    EXPECT_TRUE(t.Log().contains("] Voice Keyer Error: ")) << t.Log().toStdString();
    EXPECT_FALSE(t.Fdv().Modem()->IsVoiceKeyerActive());
    EXPECT_FALSE(t.Fdv().Modem()->IsTransmitting());
    // From here the store refuses work. A save triggered by a control must end in the status line
    // and not as an exception out of the event handler.
    t.Store->SuspendConnection();
    t.Choose("cmbFdvMicGain", "Mic +3 dB");
    EXPECT_TRUE(t.Status().startsWith("FreeDV error")) << t.Status().toStdString();
    // Calls the modem's callback directly, so neither a codec library nor a running modem is
    // needed. The row cannot be stored now, but the operator must still see the call.
    t.Fdv().Modem()->OnDecodedCallsign(QStringLiteral("W1AW"), QStringLiteral("700D"), 1, QStringLiteral("Varicode: "));
    EXPECT_TRUE(t.Log().contains("DECODED W1AW")) << "the decode still reaches the log";
    // The store is opened again before the tab is torn down, so closing does not run into the
    // suspended connection.
    t.Store->ResumeConnection();
}

TEST(ModesFreeDvTab, DisplaysTakeRowsAndPaintWithoutAModem)
{
    TTab t;
    Model::FreeDV::TFreeDvTelemetry tel;
    tel.ModemRunning = true;
    tel.SyncLocked = true;
    tel.SnrDb = 4;
    // Feeds one spectrum row of 196 bins through the display path alone; the telemetry claims a
    // running, locked modem although none was started.
    t.Fdv().FeedSpectrumRowForDisplay(std::vector<float>(196, -20.0f), tel, QStringLiteral(" W1AW "), 3.0f);
    EXPECT_EQ(t.Fdv().Displays().Waterfall().At(0, 0), 0xFFFDE047u);
    EXPECT_EQ(t.Fdv().Displays().LatestBins().size(), 196u);
    EXPECT_EQ(t.Form->StatusPill().Text.isEmpty(), false);
    // Both panels paint at the design size and in both themes without failing.
    for (bool dark : {false, true}) {
        t.Form->ApplyTheme(dark);
        for (const char* name : {"pnlFdvSpectrumCanvas", "pnlFdvStatsCard"}) {
            QWidget* w = t.Get(name);
            // The panel must have been laid out before it is rendered; an empty size would give a
            // null image and make the pixel check meaningless.
            ASSERT_GT(w->width(), 80);
            QImage img(w->size(), QImage::Format_ARGB32);
            w->render(&img);
            EXPECT_NE(img.pixel(w->width() / 2, w->height() / 2), 0u) << name;
        }
    }
}

TEST(ModesFreeDvTab, CanvasRedrawsItsPassbandAfterAModeChangeAndAResize)
{
    TTab t;
    QWidget* canvas = t.Get("pnlFdvSpectrumCanvas");
    const auto render = [&] {
        QImage img(canvas->size(), QImage::Format_ARGB32);
        // Magenta marks pixels the canvas did not paint, which the edge check at the end relies
        // on.
        img.fill(Qt::magenta);
        canvas->render(&img);
        return img;
    };
    // In the spectrum strip, clear of the labels and with no trace yet: 800 Hz lies in
    // the RADE passband (750..2250) and outside 700D's (900..2100); 400 Hz in neither.
    const auto at = [&](const QImage& AImg, double AHz) {
        const QRectF r(QPointF(0, 0), QSizeF(AImg.size()));
        // The sample row lies four pixels above the bottom of the spectrum strip, and the column
        // comes from the same frequency mapping that the tab's model provides, so the points stay
        // right at any canvas width.
        const Model::FreeDvTab::TSpectrumGeometry g = Model::FreeDvTab::SpectrumGeometry(r);
        return AImg.pixel(int(Model::FreeDvTab::SpectrumX(r, AHz)), int(g.Y0 + g.Hs - 4));
    };
    const QImage rade = render();
    EXPECT_NE(at(rade, 800), at(rade, 400));
    t.Choose("cmbFdvMode", QStringLiteral("FreeDV 700D"));
    const QImage d700 = render();
    EXPECT_EQ(at(d700, 800), at(d700, 400)) << "the passband follows the mode";
    // 1000 Hz lies inside 900..2100, so the passband has narrowed and not simply vanished.
    EXPECT_NE(at(d700, 1000), at(d700, 400));

    // Wider: the right edge is painted, not left from the narrower picture.
    t.Form->resize(TModesForm::KDesignWidth + 200, TModesForm::KDesignHeight);
    // The layout passes the new size to the canvas through events, so they must run before the
    // next picture is taken.
    QCoreApplication::processEvents();
    const QImage wide = render();
    ASSERT_GT(wide.width(), d700.width());
    // 2900 Hz and 400 Hz both lie outside the passband and must look alike; a band still drawn at
    // the old scale could break this.
    EXPECT_EQ(at(wide, 2900), at(wide, 400));
    EXPECT_NE(wide.pixel(wide.width() - 3, wide.height() / 2), QColor(Qt::magenta).rgb());
}
