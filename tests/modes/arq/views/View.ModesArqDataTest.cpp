// The console's ARQ Data tab, driven by object name: its controls and lists,
// the settings in a real ARQ store, the edits' side effects, the outside VARA
// engine against a scripted VARA TNC on loopback (connect, link, chat, PTT, Esc,
// disconnect), a start that fails without codec2, the session saved to SQLite,
// file send and the folder of received files, the console's pill, and the
// station directory fed by an outside ARDOP TNC's heard reports with its
// filters and row actions.
#include "Model.ArqTab.h"
#include "Service.ArqModem.h"
#include "Storage.ArqData.h"
#include "Storage.Config.h"
#include "View.Modes.h"
#include "View.ModesArqData.h"
#include "View.ModesCW.h"
#include "Storage.CwConversations.h"

#include "Support.FakeTnc.h"
#include "Support.FreePorts.h"
#include "Support.PtyRig.h"
#include "Support.Pump.h"
#include "Support.QtPrinters.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace View::Modes;
using Model::ArqData::TArqSettings;
using Support::PumpUntil;
namespace S = Support::TncScript;

namespace {

// Directory set by the build, given to the modem as its program directory with the system codec2
// switched off. A tab that keeps this default modem cannot start the native engine, which the
// tests of a failed start rely on.
const std::string kFakeCodec2NoRaw = QH_FAKE_CODEC2_NORAW_DIR;

// One report of the form's rig lock callback. The reports are kept in order of arrival, so a test
// reads Locks.last() for the state now in force.
struct TLock
{
    bool Active;
    Model::FreeDvRigLock::TFreeDvRigLockPolicy Policy;
};

// One tuning request as the form's callback delivered it, in kHz and with the mode name. No rig
// has to be present for it to be recorded.
struct TQsy
{
    double KHz;
    QString Mode;
};

// The console with only the ARQ tab, over a real ARQ store and station
// configuration (call Q9ZZZ, grid FN31PR).
struct TTab
{
    // Members are built in declaration order, so the temporary data directory exists before the
    // storages, which are opened without being given a path, and it is destroyed after them.
    Support::TTempDataDir Data;
    std::unique_ptr<Storage::TArqDataStorage> Store;
    std::unique_ptr<Storage::TConfigStorage> Config;
    std::unique_ptr<Storage::TCwConversationStorage> CwStore;
    // The form holds raw pointers to the storages above and its callbacks write to the lists
    // below, so its lifetime has to end before either; the destructor sees to that.
    std::unique_ptr<TModesForm> Form;
    QList<TLock> Locks;
    QList<bool> CwDecoder;
    QList<TQsy> Qsy;
    QStringList Opened;
    // The path the file picker hands back. Left empty it stands for a cancelled dialog.
    QString Picked;
    QStringList SentChat;

    // Builds the tab in a fixed order: profile and location, settings, controller options, form,
    // callbacks, dependencies. AStored changes the settings before they are saved and AOptions
    // changes the options after the defaults are in, so either hook can override what is set here.
    // ARig and ALookup are passed as raw pointers and must outlive the fixture.
    explicit TTab(const std::function<void(TArqSettings&)>& AStored = {},
                  const std::function<void(TArqControllerOptions&)>& AOptions = {},
                  Service::RigControl::TRigControlService* ARig = nullptr, bool AWithCw = false,
                  IFCCLookupService* ALookup = nullptr)
    {
        Store = std::make_unique<Storage::TArqDataStorage>();
        Config = std::make_unique<Storage::TConfigStorage>();
        Model::Config::TOperatorProfile profile = Config->LoadProfile();
        // Lower case and padding are deliberate: the TNC scripts below expect MYCALL Q9ZZZ, so a
        // start also proves that the stored call is normalised on its way out. The padded
        // lower-case locator below does the same for GRIDSQUARE FN31PR.
        profile.PrimaryCallsign = QStringLiteral(" q9zzz ");
        Config->SaveProfile(profile);
        Model::Config::TTransmitLocation home;
        home.Name = QStringLiteral("Home");
        home.GridSquare = QStringLiteral("fn31pr ");
        home.IsActive = true;
        Config->SaveLocation(home);
        TArqSettings s = Store->LoadSettings();
        s.TncServerMode = Model::ArqData::atsmOff; // no listener on the station's ports
        s.PttMethod = Model::FreeDV::fdvPttVoxAudio;
        if (AStored)
            AStored(s);
        // Saved before the form exists, because the tab gets its settings from the store when the
        // dependencies are attached.
        Store->SaveSettings(s);
        TArqControllerOptions o;
        // The default modem looks for codec2 in the fake directory alone. Tests that need a
        // running modem replace this factory through AOptions.
        o.MakeModem = [] {
            Service::ArqModem::TArqModemEnvironment env;
            env.ProgramDir = kFakeCodec2NoRaw;
            env.SystemCodec2 = false;
            return std::make_unique<Service::ArqModem::TArqModemService>(std::move(env));
        };
        // Two fixed names instead of the machine's own devices, so the port list has a known
        // length: the shared entry plus these two makes 3.
        o.SerialDevices = [] {
            return QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/serial/by-id/usb-ptt")};
        };
        o.OpenFolder = [this](const QString& AFolder) {
            Opened << AFolder;
            return true;
        };
        // Stands in for the modal file dialog, which would block the test. It checks the title and
        // filter the tab asks for and then answers with Picked.
        o.PickSendFile = [this](QWidget*, const QString& ATitle, const QString& AFilter) {
            EXPECT_EQ(ATitle, "Select File to Send over ARQ Link (<= 256 KB)");
            EXPECT_EQ(AFilter, "All Files (*.*);;Text & Forms (*.txt *.xml *.k2s *.b2f)");
            return Picked;
        };
        if (AOptions)
            AOptions(o);
        TModesControllerFactories f;
        f.Arq = ArqControllerFactory(o);
        // Without this flag CwStore stays null and no CW factory is set, so AttachDependencies
        // below receives a null CW store.
        if (AWithCw) {
            CwStore = std::make_unique<Storage::TCwConversationStorage>();
            f.Cw = CwControllerFactory();
        }
        Form = std::make_unique<TModesForm>(nullptr, std::move(f));
        // The callbacks are in place before the dependencies are attached and the tab is opened,
        // so a report made during loading lands in the lists as well.
        Form->OnRequestQsy = [this](double AKHz, const QString& AMode) { Qsy << TQsy{AKHz, AMode}; };
        Form->OnArqRigLockChanged = [this](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
            Locks << TLock{AActive, APolicy};
        };
        Form->OnDecoderActiveChanged = [this](bool AActive) { CwDecoder << AActive; };
        Form->AttachDependencies(CwStore.get(), Config.get(), ALookup, ARig, nullptr, Store.get());
        // A known size makes pixel checks repeatable, such as the stored directory width of 500.
        Form->resize(TModesForm::KDesignWidth, TModesForm::KDesignHeight);
        Form->OpenArqDataTab();
    }
    // Locks, Qsy and the other lists are declared after Form, so by default they would be
    // destroyed before it. Resetting the form first means that a callback fired while it shuts
    // down still finds them alive.
    ~TTab() { Form.reset(); }
    // The form returns its controller through a more general type. The unchecked cast holds
    // because the constructor installs the ARQ controller factory.
    TModesArqDataController& Arq() const { return *static_cast<TModesArqDataController*>(Form->ModesArqData()); }
    // Finds a child by object name and type. A missing control, or one of another type, is
    // reported by name as a failure and null is returned, as EXPECT does not leave the function.
    template <typename T = QWidget> T* Get(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    // Picks an item as a user would. Qt emits activated for a user's choice but not for
    // setCurrentIndex, so the signal is emitted by hand; without it a handler connected to
    // activated would not run. The text must match exactly, and a failed ASSERT here leaves this
    // helper, not the calling test.
    void Choose(const char* ACombo, const QString& AText) const
    {
        auto* c = Get<QComboBox>(ACombo);
        const int i = c->findText(AText);
        ASSERT_GE(i, 0) << AText.toStdString();
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    // Sends a real press and release, so a disabled button ignores it. A test that clicks a button
    // has to bring the tab into a state where it is enabled.
    void Click(const char* AButton) const { QTest::mouseClick(Get<QPushButton>(AButton), Qt::LeftButton); }
    bool Enabled(const char* AButton) const { return Get<QPushButton>(AButton)->isEnabled(); }
    QString Log() const { return Get<QPlainTextEdit>("memoArqSessionLog")->toPlainText(); }
    QString Status() const { return Get<QLabel>("lblArqQsoStatus")->text(); }
    // Types into an edit and leaves it, as the operator does.
    void Enter(const char* AEdit, const QString& AText) const
    {
        // setText does not count as finishing an edit. The focus-out event makes QLineEdit emit
        // editingFinished, and sending it directly works without an active window.
        auto* e = Get<QLineEdit>(AEdit);
        e->setText(AText);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(e, &out);
    }
};

TEST(ModesArqTab, ControlsByNameCaptionsAndLists)
{
    TTab t;
    for (const char* name :
         {"recArqToolbar", "btnArqStartStop", "pnlArqTuningDeck", "pnlArqSpectrumCanvas", "pnlArqConstellationCard",
          "pnlArqStatsCard", "lytArqMainSplit", "pnlArqConsoleCard", "recArqSessionBar", "recArqComposeBar",
          "pnlArqDirectoryCard", "recArqDirHdr", "gridArqDirectory", "recArqDirFooter", "recArqQuickLog",
          "splitterArqRight", "cmbArqDirBand", "cmbArqDirFilter", "edtArqDirSearch", "btnArqDirQsy"})
        EXPECT_TRUE(t.Form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(t.Get<QLabel>("lblArqDirTitle")->text(), "WINLINK HF RMS & HEARD STATIONS");
    // The 16 are the rows the directory shows before any station has been heard. The directory
    // tests count on from this number.
    EXPECT_EQ(t.Get<QLabel>("lblArqDirStatus")->text(), "16 entries (0 live heard)");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqCompose")->placeholderText(), "Type P2P ARQ chat message and press Enter or Send...");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqTargetCall")->text(), "W1AW");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoRstS")->text(), "599");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoRstR")->text(), "599");
    EXPECT_EQ(t.Get<QPushButton>("btnArqAbort")->text(), "Abort!");
    EXPECT_EQ(t.Get<QComboBox>("cmbArqCallFreq")->currentText(), "20m 14.109 MHz  P2P 500");
    EXPECT_EQ(t.Get<QComboBox>("cmbArqEngine")->count(), 4);
    EXPECT_EQ(t.Get<QComboBox>("cmbArqBandwidth")->count(), 6);
    EXPECT_EQ(t.Get<QComboBox>("cmbArqTncServer")->itemText(0), "Bridge: Off");
    auto* ports = t.Get<QComboBox>("cmbArqComPort");
    EXPECT_EQ(ports->itemText(0), "(Shared CAT)");
    // Entry 0 is the shared CAT line, followed by the two names from the fixture's SerialDevices
    // hook.
    EXPECT_EQ(ports->count(), 3) << "the station's serial devices, no COM names";
    auto* rx = t.Get<QComboBox>("cmbArqRxIn");
    EXPECT_EQ(rx->itemText(rx->count() - 1), Service::ArqModem::KArqSimulatorDeviceName);
    EXPECT_EQ(t.Get<QPushButton>("btnArqStartStop")->text(), "Start Modem");
    EXPECT_EQ(t.Status(), "ADIF: DYNAMIC / FREEDATA");
    // Compared from the closing bracket on, so what precedes it in the log line does not matter.
    EXPECT_TRUE(t.Log().endsWith(
        "] Unified ARQ Data Console ready (Codec2 OFDM + ARDOP + VARA/KISS TCP TNC Bridge)."));
    for (const char* b : {"btnArqPing", "btnArqConnect", "btnArqDisconnect", "btnArqAbort", "btnArqBeacon",
                          "btnArqSendChat", "btnArqSendFile"})
        EXPECT_FALSE(t.Enabled(b)) << b << " while stopped";
    // Nothing is clipped at the console's minimum size: every control of a row
    // ends inside its card.
    for (const QSize size : {QSize(TModesForm::KMinWidth, TModesForm::KMinHeight),
                             QSize(TModesForm::KDesignWidth, TModesForm::KDesignHeight)}) {
        // The resize alone may leave layout work queued; processing the events settles the
        // geometry before it is measured.
        t.Form->resize(size);
        QCoreApplication::processEvents();
        for (const char* card : {"recArqToolbar", "recArqSessionBar", "recArqComposeBar", "recArqQuickLog"}) {
            auto* c = t.Get<QWidget>(card);
            // Direct children have their geometry in the card's own coordinates, so right() can be
            // compared with the card's width. Deeper descendants use another origin and would give
            // meaningless numbers.
            for (QWidget* w : c->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                EXPECT_LE(w->geometry().right(), c->width()) << card << " " << w->objectName().toStdString() << " at "
                                                             << size.width();
        }
    }
}

TEST(ModesArqTab, StoredSettingsSelectTheirItemsAndChoicesAreSaved)
{
    TTab t([](TArqSettings& S) {
        // The simulator's id in lower case still selects its item, and the next save writes it
        // back as SIM_ARQ_DEMO.
        S.RxInputDevice = QStringLiteral("sim_arq_demo");
        // A device that is not in the list falls back to index 0 rather than leaving the combo
        // without a selection.
        S.TxOutputDevice = QStringLiteral("A Card That Is Gone");
        S.PttSerialPort = QStringLiteral("COM7"); // an old Windows name
        S.PttMethod = Model::FreeDV::fdvPttSerialDtr;
        // This drive is not one of the item texts: -4.6 is shown as -6 dB. Choosing -12 dB further
        // down then stores exactly -12.
        S.TxDriveDb = -4.6f;
        S.ExtTncHost = QStringLiteral("tnc.local");
        S.ExtTncControlPort = 8400;
        S.TncServerPort = 8300;
        S.DirectoryPanelWidth = 500;
    });
    EXPECT_EQ(t.Get<QComboBox>("cmbArqRxIn")->currentText(), Service::ArqModem::KArqSimulatorDeviceName);
    EXPECT_EQ(t.Get<QComboBox>("cmbArqTxOut")->currentIndex(), 0);
    EXPECT_EQ(t.Get<QComboBox>("cmbArqComPort")->currentText(), "(Shared CAT)");
    EXPECT_TRUE(t.Get<QComboBox>("cmbArqComPort")->isEnabled());
    EXPECT_EQ(t.Get<QComboBox>("cmbArqTxDrive")->currentText(), "-6 dB");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqExtEndpoint")->text(), "tnc.local:8400");
    EXPECT_EQ(t.Get<QWidget>("pnlArqDirectoryCard")->width(), 500);

    // Any choice saves the whole settings, so this one change of drive also writes back the port
    // and the input device as the combos resolved them at loading.
    t.Choose("cmbArqTxDrive", "-12 dB");
    TArqSettings s = t.Store->LoadSettings();
    EXPECT_EQ(s.TxDriveDb, -12.0f);
    EXPECT_EQ(s.PttSerialPort, "") << "the next save stores the shared line's empty port";
    EXPECT_EQ(s.RxInputDevice, "SIM_ARQ_DEMO");

    // Engines rewrite the endpoint to the current host; the native one leaves it.
    t.Choose("cmbArqEngine", Model::ArqData::ArqEngineDisplayName(Model::ArqData::aekExternalArdopTnc));
    // The host typed by the operator survives a change of engine while the port is replaced: 8400
    // becomes 8515, and the data port follows as 8516, one above it.
    EXPECT_EQ(t.Get<QLineEdit>("edtArqExtEndpoint")->text(), "tnc.local:8515");
    EXPECT_EQ(t.Store->LoadSettings().ExtTncControlPort, 8515);
    EXPECT_EQ(t.Store->LoadSettings().ExtTncDataPort, 8516);
    t.Choose("cmbArqEngine", Model::ArqData::ArqEngineDisplayName(Model::ArqData::aekExternalVaraTnc));
    EXPECT_EQ(t.Get<QLineEdit>("edtArqExtEndpoint")->text(), "tnc.local:8300");
    EXPECT_EQ(t.Status(), Model::ArqTab::DefaultQsoStatus(Model::ArqData::aekExternalVaraTnc));
    t.Choose("cmbArqEngine", Model::ArqData::ArqEngineDisplayName(Model::ArqData::aekCodec2Ofdm));
    EXPECT_EQ(t.Get<QLineEdit>("edtArqExtEndpoint")->text(), "tnc.local:8300");
    EXPECT_FALSE(t.Get<QLineEdit>("edtArqExtEndpoint")->isEnabled());
    // Switching the bridge to KISS puts 8100 in place of the stored 8300. Turning the bridge off
    // afterwards leaves the port edit as it is.
    t.Choose("cmbArqTncServer", "KISS TCP Srv");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqTncPort")->text(), "8100");
    EXPECT_EQ(t.Store->LoadSettings().TncServerPort, 8100);
    t.Choose("cmbArqTncServer", "Bridge: Off");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqTncPort")->text(), "8100");

    // The edits are read when they are left.
    t.Choose("cmbArqTncServer", "VARA TCP Srv");
    // Ports below 1024 are raised to it, so 80 is stored as 1024.
    t.Enter("edtArqTncPort", QStringLiteral("80"));
    EXPECT_EQ(t.Store->LoadSettings().TncServerPort, 1024);
    // The endpoint edit is disabled under the native engine, so an outside engine is chosen before
    // the endpoint is typed.
    t.Choose("cmbArqEngine", Model::ArqData::ArqEngineDisplayName(Model::ArqData::aekExternalVaraTnc));
    // The text is trimmed and split into host and port. 99999 is limited to 65530, not to 65535,
    // and the data port derived from it, 65531, is still a valid port number.
    t.Enter("edtArqExtEndpoint", QStringLiteral(" radio-pc:99999 "));
    s = t.Store->LoadSettings();
    EXPECT_EQ(s.ExtTncHost, "radio-pc");
    EXPECT_EQ(s.ExtTncControlPort, 65530);
    EXPECT_EQ(s.ExtTncDataPort, 65531);
    t.Choose("cmbArqComPort", QStringLiteral("/dev/serial/by-id/usb-ptt"));
    EXPECT_EQ(t.Store->LoadSettings().PttSerialPort, "/dev/serial/by-id/usb-ptt");
    // One click turns compression off, so the check also shows that the box was ticked by default.
    QTest::mouseClick(t.Get<QCheckBox>("chkArqCompress"), Qt::LeftButton);
    EXPECT_FALSE(t.Store->LoadSettings().CompressTransfers);
}

TEST(ModesArqTab, StartFailingWithoutCodec2KeepsTheModemStopped)
{
    TTab t;
    const QString pill = t.Get<QLabel>("lblModesStatusPill")->text();
    t.Click("btnArqStartStop");
    const QString log = t.Log();
    const QStringList lines = log.split(u'\n');
    ASSERT_TRUE(lines.last().contains("] [ERROR] ")) << log.toStdString();
    // Takes the text after the error marker on the last log line, so the status label can be
    // compared with the log without fixing the wording of the error.
    const QString status = lines.last().section(QStringLiteral("] [ERROR] "), 1);
    EXPECT_FALSE(status.isEmpty());
    EXPECT_EQ(t.Status(), status);
    EXPECT_EQ(t.Get<QPushButton>("btnArqStartStop")->text(), "Start Modem");
    EXPECT_FALSE(t.Arq().ModemTelemetry().ModemRunning);
    ASSERT_FALSE(t.Locks.isEmpty());
    EXPECT_FALSE(t.Locks.last().Active) << "the save before the start reported the lock inactive";
    EXPECT_EQ(t.Get<QLabel>("lblModesStatusPill")->text(), pill);
}

TEST(ModesArqTab, SaveSessionStoresTheTranscriptOnlyWhenThereIsOne)
{
    TTab t;
    // Opening the tab already wrote its ready line, so the log has to be cleared to get an empty
    // transcript.
    t.Click("btnArqClearLog");
    t.Click("btnArqSaveSession");
    EXPECT_TRUE(t.Store->GetRecentSessions(10).isEmpty()) << "an empty log saves nothing";
    t.Arq().AppendSessionLog(QStringLiteral("   "));
    // Overwrites whatever the append left in the memo with spaces and a line break. The log is now
    // not empty but blank, which must be treated the same way.
    t.Get<QPlainTextEdit>("memoArqSessionLog")->setPlainText(QStringLiteral("  \n "));
    t.Click("btnArqSaveSession");
    EXPECT_TRUE(t.Store->GetRecentSessions(10).isEmpty()) << "a blank log saves nothing";

    t.Arq().AppendSessionLog(QStringLiteral("QSO with the club station"));
    // The remote call is normalised when the session is saved: padding goes, letters are raised
    // and the /p suffix is kept.
    t.Get<QLineEdit>("edtArqTargetCall")->setText(QStringLiteral(" k1abc/p "));
    t.Click("btnArqSaveSession");
    const auto rows = t.Store->GetRecentSessions(10);
    ASSERT_EQ(rows.size(), 1);
    const auto& r = rows.first();
    EXPECT_EQ(r.RemoteCallsign, "K1ABC/P");
    // No rig has reported yet, so the frequency and band come from the selected calling channel,
    // 14.109 MHz on 20m.
    EXPECT_EQ(r.FrequencyKHz, 14109.0);
    EXPECT_EQ(r.Band, "20m");
    EXPECT_TRUE(r.Transcript.contains("] QSO with the club station"));
    EXPECT_EQ(t.Status(), QStringLiteral("Saved session #%1 to DB").arg(r.Id));
    EXPECT_TRUE(t.Log().endsWith(QStringLiteral("] Saved ARQ session transcript #%1 to database.").arg(r.Id)));
    EXPECT_TRUE(t.Log().contains("QSO with the club station")) << "the memo is kept";

    // With the rig's frequency and band.
    Model::ModesConsole::TRigTelemetryState rig;
    rig.Connected = true;
    rig.FreqKHz = 7104;
    rig.Band = QStringLiteral("40m");
    // Once a connected rig has reported, its frequency and band replace the calling channel's in
    // the saved row.
    t.Arq().UpdateRigTelemetry(rig);
    t.Click("btnArqSaveSession");
    const auto again = t.Store->GetRecentSessions(10);
    ASSERT_EQ(again.size(), 2);
    // Sessions come back newest first, so first() is the save just made and not the one on 20m.
    EXPECT_EQ(again.first().FrequencyKHz, 7104.0);
    EXPECT_EQ(again.first().Band, "40m");
}

TEST(ModesArqTab, CallingFrequencyQsyFilesAndReceivedFolder)
{
    TTab t;
    t.Choose("cmbArqCallFreq", QStringLiteral("40m  7.104 MHz  P2P ARQ"));
    t.Click("btnArqCallQsy");
    ASSERT_EQ(t.Qsy.size(), 1);
    EXPECT_EQ(t.Qsy[0].KHz, 7104.0);
    // The rig lock policy is at its default here; on 40m that gives the lower sideband. The log
    // shows the 7104 kHz as 7.1040 MHz.
    EXPECT_EQ(t.Qsy[0].Mode, "LSB");
    EXPECT_TRUE(t.Log().endsWith("] Tuned VFO to 7.1040 MHz (LSB)."));

    // Send File is only enabled on a link; the operation itself: cancel does
    // nothing, a refused file shows its status and logs it.
    const QString before = t.Log();
    // Called directly in place of the modem's report. The path need not exist, as the tab just
    // logs and shows what it is told.
    t.Arq().HandleFileReceived(QStringLiteral("W1AW"), QStringLiteral("form.xml"), QStringLiteral("/d/form.xml"), 812);
    EXPECT_TRUE(t.Log().endsWith(
        "] [FILE RX] Received \"form.xml\" (812 bytes, CRC32 OK) from W1AW -> /d/form.xml"));
    EXPECT_EQ(t.Status(), "Received form.xml");
    EXPECT_NE(before, t.Log());

    // None of these three levels exists yet, so the button has to create the whole path before it
    // opens the folder.
    const QString downloads = QDir(t.Data.Root()).filePath(QStringLiteral("rx/deeper/ArqDownloads"));
    t.Arq().Modem()->SetDownloadsDir(downloads);
    t.Click("btnArqOpenRxFolder");
    EXPECT_TRUE(QFileInfo(downloads).isDir()) << "created with its parents";
    EXPECT_EQ(t.Opened, QStringList{downloads});
    EXPECT_EQ(t.Status(), "RX Folder: " + downloads);
}

// A scripted VARA TNC on a control and data port pair (the tab's endpoint edit
// takes the data port as the control port + 1).
bool ListenPair(Support::TFakeTnc& AFake)
{
    // Another process can take the pair between finding it and listening on it, so up to five
    // pairs are tried. ControlPort() stays 0 until a listen has succeeded, which ends the loop and
    // also gives the result.
    for (int i = 0; i < 5 && AFake.ControlPort() == 0; ++i)
        if (const auto p = Support::FreePortPair())
            AFake.Listen(p, std::uint16_t(p + 1));
    return AFake.ControlPort() != 0;
}

std::function<void(TArqSettings&)> OutsideVara(const Support::TFakeTnc& AFake,
                                               Model::FreeDV::TFreeDvPttMethod APtt = Model::FreeDV::fdvPttVoxAudio)
{
    // The ports are read when the fixture runs this function, not when it is created. The fake
    // must therefore be listening before the TTab is built, and it is captured by reference, so it
    // must still be alive then.
    return [&AFake, APtt](TArqSettings& S) {
        S.Engine = Model::ArqData::aekExternalVaraTnc;
        S.Bandwidth = Model::ArqData::abw500;
        S.ExtTncHost = QStringLiteral("127.0.0.1");
        S.ExtTncControlPort = AFake.ControlPort();
        S.ExtTncDataPort = AFake.DataPort();
        S.PttMethod = APtt;
    };
}

// Swaps the fixture's modem factory for one with the default environment. The tests that use it
// choose an outside engine, whose work is done by the scripted TNC.
void UseRealModem(TArqControllerOptions& O)
{
    O.MakeModem = [] { return std::make_unique<Service::ArqModem::TArqModemService>(); };
}

// The outside VARA engine against a scripted VARA TNC on loopback.
TEST(ModesArqTab, OutsideVaraEngineLinksChatsAndSwapsTheSessionButtons)
{
    // Declared before the tab, so at the end of the test the tab and its modem are destroyed while
    // the fake still exists.
    Support::TFakeTnc fake;
    ASSERT_TRUE(ListenPair(fake));
    // The steps run strictly in order, so the script also fixes the order of the set-up lines.
    // ExpectData(11) waits for the operator's chat line: "good copy" is 9 bytes and CR LF adds 2.
    // PTT ON follows that line, and ABORT must arrive before the TNC lets go and disconnects. The
    // last long sleep keeps the TNC present until Stop().
    fake.Run({S::Expect("MYCALL Q9ZZZ"), S::Expect("PUBLIC ON"), S::Expect("BW500"), S::Expect("CHAT ON"),
              S::Expect("LISTEN ON"), S::Expect("VERSION"), S::Expect("CONNECT Q9ZZZ W1AW"),
              S::Send("CONNECTED Q9ZZZ W1AW 500"), S::Sleep(300), S::Data("hello from w1aw\r\n"),
              S::ExpectData(11), S::Send("PTT ON"), S::Expect("ABORT"), S::Send("PTT OFF"),
              S::Send("DISCONNECTED"), S::Sleep(60000)});
    TTab t(
        OutsideVara(fake),
        [&](TArqControllerOptions& O) { UseRealModem(O); });
    // Taken while idle, to check at the end that stopping the modem brings back the same text.
    const QString idlePill = t.Get<QLabel>("lblModesStatusPill")->text();
    t.Click("btnArqStartStop");
    // The modem reports through the event loop, so the test pumps events until the telemetry says
    // it is running instead of checking once.
    ASSERT_TRUE(PumpUntil([&] { return t.Arq().ModemTelemetry().ModemRunning; })) << t.Log().toStdString();
    EXPECT_EQ(t.Get<QPushButton>("btnArqStartStop")->text(), "Stop Modem");
    EXPECT_TRUE(t.Locks.last().Active);
    EXPECT_TRUE(t.Get<QLabel>("lblModesStatusPill")->text().startsWith("ARQ VARA-TCP")) <<
        t.Get<QLabel>("lblModesStatusPill")->text().toStdString();
    EXPECT_FALSE(t.Get<QLineEdit>("edtArqExtEndpoint")->isEnabled()) << "not while running";
    EXPECT_FALSE(t.Arq().HandleTabEscapeKey()) << "idle: Esc is not the tab's";

    // A lock policy changed while running is passed on at once.
    t.Choose("cmbArqRigLock", "Manual / Off");
    // The modem is still running here. The lock is reported active when the modem runs and the
    // policy is not off, so changing either one flips it.
    EXPECT_FALSE(t.Locks.last().Active);
    t.Choose("cmbArqRigLock", "DATA (PKT)");
    EXPECT_TRUE(t.Locks.last().Active);
    EXPECT_EQ(t.Locks.last().Policy, Model::FreeDvRigLock::fdvRigLockData);

    EXPECT_TRUE(t.Enabled("btnArqConnect"));
    t.Click("btnArqConnect");
    // Send Chat becoming enabled is used as the sign that the link is up; the button states
    // checked next change with it.
    ASSERT_TRUE(PumpUntil([&] { return t.Enabled("btnArqSendChat"); })) << t.Log().toStdString();
    EXPECT_TRUE(t.Enabled("btnArqSendFile"));
    EXPECT_TRUE(t.Enabled("btnArqDisconnect"));
    EXPECT_FALSE(t.Enabled("btnArqPing"));
    EXPECT_FALSE(t.Enabled("btnArqConnect"));
    EXPECT_FALSE(t.Enabled("btnArqBeacon"));
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoCall")->text(), "W1AW") << "a new link stages its call";
    EXPECT_EQ(t.Get<QLabel>("lblModesStatusPill")->text(), "ARQ LINK  |  W1AW");
    ASSERT_TRUE(PumpUntil([&] { return t.Log().contains("] W1AW > hello from w1aw"); })) << t.Log().toStdString();

    // A chat line typed and Enter: the service's stream takes it.
    auto* compose = t.Get<QLineEdit>("edtArqCompose");
    compose->setFocus();
    EXPECT_TRUE(t.Arq().IsTextInputFocused());
    // Typed with spaces at both ends. They are trimmed and CR LF is added, so exactly 11 bytes
    // reach the data port.
    QTest::keyClicks(compose, QStringLiteral("  good copy  "));
    QTest::keyClick(compose, Qt::Key_Return);
    EXPECT_TRUE(compose->text().isEmpty()) << t.Status().toStdString();
    ASSERT_TRUE(fake.WaitDataBytes(11));
    EXPECT_EQ(fake.DataReceived(), "good copy\r\n");
    EXPECT_TRUE(PumpUntil([&] { return t.Log().contains("Q9ZZZ -> W1AW: good copy"); })) << "the own line echoed: "
                                                                                  << t.Log().toStdString();

    // Transmitting: Esc aborts at once.
    ASSERT_TRUE(PumpUntil([&] { return t.Arq().ModemTelemetry().Transmitting; }));
    // The result is true because the key was used. Earlier in this test the same call returned
    // false, as nothing was on the air and there was no link.
    EXPECT_TRUE(t.Arq().HandleTabEscapeKey());
    ASSERT_TRUE(PumpUntil([&] { return t.Log().contains("[ABORT] Immediate TX/Link abort executed."); }));

    // Both conditions are needed: the abort is logged at once, but the buttons swap back when the
    // TNC's DISCONNECTED has come through.
    ASSERT_TRUE(PumpUntil([&] { return t.Enabled("btnArqConnect") && !t.Enabled("btnArqSendChat"); }))
        << t.Log().toStdString();
    EXPECT_TRUE(t.Enabled("btnArqPing"));
    EXPECT_TRUE(t.Enabled("btnArqBeacon"));
    EXPECT_FALSE(t.Enabled("btnArqSendFile"));

    // Saved after the link has ended: the transcript, engine and bandwidth are still at hand
    // without a live connection.
    t.Click("btnArqSaveSession");
    const auto rows = t.Store->GetRecentSessions(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].EngineName, Model::ArqData::ArqEngineDisplayName(Model::ArqData::aekExternalVaraTnc));
    EXPECT_EQ(rows[0].BandwidthHz, 500);
    EXPECT_TRUE(rows[0].Transcript.contains("W1AW > hello from w1aw"));

    t.Click("btnArqStartStop");
    EXPECT_TRUE(t.Log().endsWith("] ARQ Data Modem stopped."));
    EXPECT_EQ(t.Get<QPushButton>("btnArqStartStop")->text(), "Start Modem");
    EXPECT_FALSE(t.Locks.last().Active);
    EXPECT_EQ(t.Get<QLabel>("lblModesStatusPill")->text(), idlePill);
    fake.Stop();
}

TEST(ModesArqTab, RefusedOperationsShowTheServiceText)
{
    TTab t;
    t.Picked.clear();
    // Fed by hand to enable the link buttons while the real modem stays stopped. The clicks below
    // thus reach the service, which refuses them by its own state and not by the tab's.
    t.Arq().HandleModemTelemetry([] {
        TArqTelemetry x;
        x.ModemRunning = true;
        x.LinkState = Model::ArqData::alsConnected;
        return x;
    }());
    const QString log = t.Log();
    t.Click("btnArqSendFile");
    EXPECT_EQ(t.Log(), log) << "cancel does nothing";
    // The tab does not check the path itself; the service's refusal becomes both the status text
    // and the [FILE] log line.
    t.Picked = QStringLiteral("/tmp/nothing.txt");
    t.Click("btnArqSendFile");
    EXPECT_EQ(t.Status(), QStringLiteral("Selected file does not exist."));
    EXPECT_TRUE(t.Log().endsWith("] [FILE] Selected file does not exist."));
    t.Get<QLineEdit>("edtArqCompose")->setText(QStringLiteral("hi"));
    t.Click("btnArqSendChat");
    EXPECT_EQ(t.Status(), QStringLiteral("Start the ARQ Modem first.")) << "the telemetry said running, the modem is not";
    EXPECT_EQ(t.Get<QLineEdit>("edtArqCompose")->text(), "hi") << "kept when refused";
}

// CAT PTT keys the transceiver through the real rig service while it is
// connected; serial PTT on "(Shared CAT)" asks the service for the CAT port's line.
TEST(ModesArqTab, PttReachesTheRigThroughTheRigService)
{
    Support::TTempDataDir data;
    Support::TPtyRig ptyRig(data.DataDir());
    QString why;
    ASSERT_TRUE(ptyRig.Connect(why)) << why.toStdString();
    Support::TFakeTnc fake;
    ASSERT_TRUE(ListenPair(fake));
    // The pauses hold each PTT state long enough, 600 ms on and 300 ms off, for the test to see it
    // at the fake rig. The second PTT ON has no matching OFF, so the release has to come from
    // closing the console.
    fake.Run({S::Expect("MYCALL Q9ZZZ"), S::Expect("PUBLIC ON"), S::Expect("BW500"), S::Expect("CHAT ON"),
              S::Expect("LISTEN ON"), S::Expect("VERSION"), S::Send("PTT ON"), S::Sleep(600), S::Send("PTT OFF"),
              S::Sleep(300), S::Send("PTT ON"), S::Sleep(60000)});
    TTab t(OutsideVara(fake, Model::FreeDV::fdvPttCat), UseRealModem, ptyRig.Rig.get());
    t.Click("btnArqStartStop");
    ASSERT_TRUE(PumpUntil([&] { return ptyRig.Fake.State().Ptt; })) << t.Log().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return !ptyRig.Fake.State().Ptt; })) << t.Log().toStdString();
    // Keyed again, and the TNC never lets go: closing the console releases the transmitter.
    ASSERT_TRUE(PumpUntil([&] { return ptyRig.Fake.State().Ptt; })) << t.Log().toStdString();
    // Closing stops the modem but does not destroy the controller, so its modem can still be asked
    // below.
    t.Form->CloseWindow();
    EXPECT_FALSE(t.Arq().Modem()->GetTelemetry().ModemRunning);
    EXPECT_TRUE(PumpUntil([&] { return !ptyRig.Fake.State().Ptt; }, std::chrono::seconds(5)));

    // Kept as a reference to the modem's own callback, so the later calls go through the same hook
    // before and after the rig is disconnected.
    auto& line = t.Arq().Modem()->OnSetSharedSerialLine;
    ASSERT_TRUE(line);
    EXPECT_TRUE(line(true, true)) << "the connected rig's CAT port sets DTR";
    EXPECT_TRUE(line(false, false));
    fake.Stop();
    ptyRig.Rig->Disconnect();
    EXPECT_TRUE(PumpUntil([&] { return !line(true, false); })) << "no open CAT port: the modem keys its own";
}

TEST(ModesArqTab, WithoutARigPttRequestsAreDropped)
{
    TTab t;
    auto* m = t.Arq().Modem();
    ASSERT_TRUE(m->OnSetRigPtt);
    m->OnSetRigPtt(true); // nothing to key, nothing breaks
    m->OnSetRigPtt(false);
    // False tells the modem that the line was not set, the same answer as for a rig whose CAT port
    // is closed.
    EXPECT_FALSE(m->OnSetSharedSerialLine(true, true));
}

// Every operation skips a control that is not there.
TEST(ModesArqTab, AControllerWithoutControlsSkipsThemAll)
{
    Support::TTempDataDir data;
    Storage::TArqDataStorage store;
    // Just the ARQ store is provided; the other dependencies keep their defaults, and the controls
    // passed below are a default-made set with nothing in it.
    TModesDependencies deps;
    deps.ArqStorage = &store;
    // Counts the change events that the controller raises towards the console, which must still be
    // sent when there are no controls to update.
    int telemetry = 0;
    TModemControllerEvents events;
    events.OnTelemetryChanged = [&] { ++telemetry; };
    TArqControllerOptions o;
    o.MakeModem = [] {
        Service::ArqModem::TArqModemEnvironment env;
        env.ProgramDir = kFakeCodec2NoRaw;
        env.SystemCodec2 = false;
        return std::make_unique<Service::ArqModem::TArqModemService>(std::move(env));
    };
    TModesArqDataController c(TModesArqControls{}, deps, events, o);
    c.ApplyTheme(true);
    c.ApplyResponsiveLayout();
    c.RefreshFromConfig();
    c.UpdateRigTelemetry({});
    c.AppendSessionLog(QStringLiteral("x"));
    // 196 values make a full row. A shorter one is refused early and would not reach the painting
    // code this call is meant to run.
    c.HandleSpectrumRow(std::vector<float>(196, -50.0f), TArqTelemetry{});
    TArqTelemetry linked;
    linked.ModemRunning = true;
    linked.LinkState = Model::ArqData::alsConnected;
    linked.RemoteCallsign = QStringLiteral("W1AW");
    c.HandleModemTelemetry(linked);
    c.HandleChatMessage(true, QStringLiteral("W1AW"), QStringLiteral("hi"));
    c.HandleFileReceived(QStringLiteral("W1AW"), QStringLiteral("a"), QStringLiteral("/a"), 1);
    EXPECT_FALSE(c.IsTextInputFocused());
    c.StopModemOnly();
    EXPECT_GE(telemetry, 2) << "after the new link and after the stop";
    TArqSettings s = TArqSettings::CreateDefault();
    s.Engine = Model::ArqData::aekExternalArdopTnc;
    // The override is saved to the store and also used at once, which the short engine name on the
    // last line shows.
    c.ApplySettingsOverride(s);
    EXPECT_EQ(store.LoadSettings().Engine, Model::ArqData::aekExternalArdopTnc);
    EXPECT_EQ(c.Telemetry().EngineShortName, "ARDOP-TCP");
}

// Spectrum rows repaint the three panels at most once per 45 ms of the tab's clock.
TEST(ModesArqTab, SpectrumRowsRepaintThePanelsAtMostEvery45Ms)
{
    // Captured by reference as the tab's clock, so the test moves time by assignment and needs no
    // waiting. It is declared before the tab because the tab keeps reading it.
    std::uint64_t now = 1000;
    TTab t({}, [&](TArqControllerOptions& O) { O.Clock = [&] { return now; }; });
    std::vector<float> bins(196);
    // Gives a ramp from -90 to -31 dB that repeats every 60 bins. Bin 0 is then set to -120, well
    // below the rest, and bin 59 is the top of the ramp, so the two must differ in colour.
    for (int i = 0; i < 196; ++i)
        bins[std::size_t(i)] = float(-90 + i % 60);
    bins[0] = -120;
    TArqTelemetry x;
    x.ModemRunning = true;
    x.SnrDb = 3.5f;
    // Building the tab may already have repainted, so the steps count from here.
    const int before = t.Arq().PanelRepaints();
    struct TStep
    {
        std::uint64_t At;
        int Repaints;
    };
    // The interval runs from the last repaint, not from the last row. After the one at 1000, 1044
    // is 44 ms later and is skipped, while 1045 is exactly 45 ms and paints. 1060 is 15 ms after
    // that and is skipped, 1200 is 155 ms after it and paints, and 1201 is skipped again.
    const TStep steps[] = {{1000, 1}, {1030, 1}, {1044, 1}, {1045, 2}, {1060, 2}, {1200, 3}, {1201, 3}};
    for (const TStep& s : steps) {
        now = s.At;
        t.Arq().HandleSpectrumRow(bins, x);
        EXPECT_EQ(t.Arq().PanelRepaints() - before, s.Repaints) << s.At;
        EXPECT_EQ(t.Arq().ModemTelemetry().SnrDb, 3.5f) << "the row's telemetry is kept";
    }
    EXPECT_EQ(t.Arq().LatestSpecBins(), bins);
    const auto& fall = t.Arq().Displays().Waterfall();
    ASSERT_TRUE(fall.Exists());
    EXPECT_EQ(fall.At(0, 0), t.Arq().Displays().ColorLut()[0]) << "-120 dB: the darkest colour, newest row on top";
    EXPECT_NE(fall.At(0, 59), fall.At(0, 0));
    t.Arq().HandleSpectrumRow(std::vector<float>(10, 0.0f), x); // a short row is not a spectrum
    EXPECT_EQ(t.Arq().LatestSpecBins(), bins);
}

// Closing the console stops a running modem, and the rig lock goes with it.
TEST(ModesArqTab, ClosingTheConsoleStopsTheModem)
{
    Support::TFakeTnc fake;
    ASSERT_TRUE(ListenPair(fake));
    // The script accepts the first set-up line and then just stays connected, which is enough for
    // the modem to count as running.
    fake.Run({S::Expect("MYCALL Q9ZZZ"), S::Sleep(60000)});
    TTab t(OutsideVara(fake), UseRealModem);
    t.Click("btnArqStartStop");
    ASSERT_TRUE(PumpUntil([&] { return t.Arq().ModemTelemetry().ModemRunning; })) << t.Log().toStdString();
    t.Form->CloseWindow();
    EXPECT_FALSE(t.Arq().Modem()->GetTelemetry().ModemRunning);
    EXPECT_FALSE(t.Locks.last().Active);
    fake.Stop();
}

// One mode works the radio at a time: starting ARQ stops a running CW decoder.
TEST(ModesArqTab, StartingArqStopsARunningCwDecoder)
{
    Support::TFakeTnc fake;
    ASSERT_TRUE(ListenPair(fake));
    fake.Run({S::Expect("MYCALL Q9ZZZ"), S::Sleep(60000)});
    // The last argument adds the CW tab with its own store to the same form, so both modes can
    // compete for the radio.
    TTab t(OutsideVara(fake), UseRealModem, nullptr, true);
    t.Form->OpenWindow();
    // A built-in signal source, so the decoder can run without a sound card.
    t.Choose("cmbCwInDev", QStringLiteral("CW Signal Sim (Demo QSO)"));
    t.Click("btnCwDecodeToggle");
    ASSERT_EQ(t.Get<QPushButton>("btnCwDecodeToggle")->text(), "Stop Decoder");
    t.Form->OpenArqDataTab();
    t.Click("btnArqStartStop");
    ASSERT_TRUE(PumpUntil([&] { return t.Arq().ModemTelemetry().ModemRunning; })) << t.Log().toStdString();
    EXPECT_EQ(t.Get<QPushButton>("btnCwDecodeToggle")->text(), "Start Decoder");
    // At least two reports are needed, one for the start and one for the stop; the first must be
    // true and the last false.
    ASSERT_GE(t.CwDecoder.size(), 2);
    EXPECT_TRUE(t.CwDecoder.first());
    EXPECT_FALSE(t.CwDecoder.last()) << "the console heard the decoder stop";
    t.Click("btnArqStartStop");
    fake.Stop();
}


// ---- the station directory

// The outside ARDOP engine against a scripted ARDOP TNC: its set-up lines as the
// client sends them for a 500 Hz or a 2300 Hz start.
std::function<void(TArqSettings&)> OutsideArdop(const Support::TFakeTnc& AFake)
{
    // Ports are read from the fake when the fixture calls this, as with the VARA settings.
    // ListenEnabled is what the LISTEN TRUE line of the set-up script answers to.
    return [&AFake](TArqSettings& S) {
        S.Engine = Model::ArqData::aekExternalArdopTnc;
        S.Bandwidth = Model::ArqData::abw500;
        S.ExtTncHost = QStringLiteral("127.0.0.1");
        S.ExtTncControlPort = AFake.ControlPort();
        S.ExtTncDataPort = AFake.DataPort();
        S.ListenEnabled = true;
    };
}

Support::TFakeTncScript ArdopSetUp(const char* ABandwidth)
{
    // Returns seven expected lines in the order the client sends them. Callers append their own
    // steps, so those run once the set-up is complete. The argument is the ARQBW value: 500MAX for
    // a 500 Hz setting, 2000MAX for 2300 Hz.
    Support::TFakeTncScript s;
    for (const std::string& l : {std::string("INITIALIZE"), std::string("PROTOCOLMODE ARQ"), std::string("MYCALL Q9ZZZ"),
                                std::string("GRIDSQUARE FN31PR"), std::string("ARQBW ") + ABandwidth,
                                std::string("ENABLEPINGACK TRUE"), std::string("LISTEN TRUE")})
        s.push_back(S::Expect(l));
    return s;
}

QTableView* Grid(const TTab& T)
{
    return T.Get<QTableView>("gridArqDirectory");
}

QString Cell(const TTab& T, int ARow, int AColumn)
{
    // Reads through the view's own model, so rows are counted as shown, after filtering and
    // ordering.
    QAbstractItemModel* m = Grid(T)->model();
    return m->index(ARow, AColumn).data().toString();
}

QStringList Column0(const TTab& T)
{
    QStringList out;
    for (int r = 0; r < Grid(T)->model()->rowCount(); ++r)
        out << Cell(T, r, 0);
    return out;
}

int RowOf(const TTab& T, const char* ACall)
{
    // An exact match on the shown call, so Q9XYZ does not find Q9XYZ/P. The result is -1 when the
    // call is filtered out or unknown.
    return int(Column0(T).indexOf(QString::fromLatin1(ACall)));
}

void SelectRow(const TTab& T, const char* ACall)
{
    const int r = RowOf(T, ACall);
    ASSERT_GE(r, 0) << ACall;
    // Makes the row current, which is what the directory's buttons act on.
    Grid(T)->setCurrentIndex(Grid(T)->model()->index(r, 0));
}

// A press, a release and the double click the window system sends on the second press.
void DoubleClick(QWidget* AWidget, const QPoint& AAt)
{
    QTest::mouseClick(AWidget, Qt::LeftButton, {}, AAt);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(AAt), AWidget->mapToGlobal(QPointF(AAt)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QCoreApplication::sendEvent(AWidget, &press);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(AAt), AWidget->mapToGlobal(QPointF(AAt)), Qt::LeftButton,
                    Qt::LeftButton, {});
    QCoreApplication::sendEvent(AWidget, &dbl);
    // On a release the list of buttons still held is empty, unlike on the two presses before it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(AAt), AWidget->mapToGlobal(QPointF(AAt)), Qt::LeftButton,
                        Qt::NoButton, {});
    QCoreApplication::sendEvent(AWidget, &release);
}

QString DirStatus(const TTab& T)
{
    return T.Get<QLabel>("lblArqDirStatus")->text();
}

// Types into the search field key by key, as the operator does.
void Search(const TTab& T, const QString& AText)
{
    auto* e = T.Get<QLineEdit>("edtArqDirSearch");
    e->clear();
    // Typing an empty text sends no key at all, so for a search that is being removed this key is
    // what makes the list refresh. End does not change the text.
    QTest::keyClick(e, Qt::Key_End); // a key released with the field empty
    QTest::keyClicks(e, AText);
}

TEST(ModesArqDirectory, HeardReportsOfAnOutsideArdopTncFillTheGridAndTheFiltersNarrowIt)
{
    Support::TFakeTnc fake;
    ASSERT_TRUE(ListenPair(fake));
    Support::TFakeTncScript script = ArdopSetUp("500MAX");
    // One station in two spellings, its portable call with a locator, a ping
    // whose caller has nothing of a callsign (never our own call), another station.
    for (const char* l : {"PING q9xyz>Q9ZZZ 3 80", "PING Q9XYZ>Q9ZZZ 9 90", "IDF Q9XYZ/P jo62qm",
                          "PING ***>Q9ZZZ 1 10", "PING Q9ABC>Q9ZZZ -2 50"})
        script.push_back(S::Send(l));
    script.push_back(S::Sleep(60000));
    fake.Run(script);
    TTab t(OutsideArdop(fake), UseRealModem);
    EXPECT_EQ(Grid(t)->model()->rowCount(), 16);
    EXPECT_EQ(t.Get<QComboBox>("cmbArqDirBand")->currentText(), "All Bands");
    EXPECT_EQ(t.Get<QComboBox>("cmbArqDirFilter")->currentText(), "All Stations");
    EXPECT_EQ(Grid(t)->model()->headerData(4, Qt::Horizontal).toString(), "Grid / Dist");
    EXPECT_EQ(Grid(t)->columnWidth(5), 200);
    t.Click("btnArqStartStop");
    // 16 rows were there before and 3 stations were heard, which makes 19.
    ASSERT_TRUE(PumpUntil([&] { return DirStatus(t) == "19 entries (3 live heard)"; })) << DirStatus(t).toStdString()
                                                                                          << t.Log().toStdString();
    // Heard stations come first, the latest on top, followed by the rows that were there from the
    // start. Rows 1 and 2 below are therefore Q9XYZ/P and Q9XYZ.
    EXPECT_EQ(Column0(t).mid(0, 4), (QStringList{"Q9ABC", "Q9XYZ/P", "Q9XYZ", "CQ-80M"}));
    EXPECT_FALSE(Column0(t).contains("Q9ZZZ")) << "our own call is not a heard station";
    // With no rig frequency known, a heard station is placed on the tab's calling channel. The 20m
    // and 40m filter cases below depend on this.
    EXPECT_EQ(Cell(t, 2, 1), "20m 14.1090") << "no rig data";
    EXPECT_EQ(Cell(t, 2, 2), "500");
    EXPECT_EQ(Cell(t, 2, 3), "HEARD LIVE");
    EXPECT_EQ(Cell(t, 2, 4), "-");
    EXPECT_EQ(Cell(t, 2, 5), "+9.0 dB | TNC Monitor") << "the later of the two reports";
    // The locator is shown in upper case with a distance. Its number is left open; the check is
    // just that a figure in km follows.
    EXPECT_TRUE(Cell(t, 1, 4).startsWith("JO62QM (") && Cell(t, 1, 4).endsWith("km)")) << Cell(t, 1, 4).toStdString();
    EXPECT_EQ(t.Arq().HeardEntries().front().EngineHint, "ARDOP-TCP");

    struct TCase
    {
        const char* Band;
        const char* Role;
        const char* Search;
        QStringList Calls; // empty: only the count is checked
        const char* Status;
    };
    // The entry count follows the filters while the number in brackets stays at the 3 stations
    // heard. The 40m case is empty for heard stations because all three were placed on 20m, and "
    // alpine " shows that the search text is trimmed and ignores case.
    const TCase cases[] = {
        {"All Bands", "Heard Live", "", {"Q9ABC", "Q9XYZ/P", "Q9XYZ"}, "3 entries (3 live heard)"},
        {"20m", "Heard Live", "", {"Q9ABC", "Q9XYZ/P", "Q9XYZ"}, "3 entries (3 live heard)"},
        {"40m", "Heard Live", "", {}, "0 entries (3 live heard)"},
        {"40m", "Winlink RMS", "", {"Q9DER", "Q9FGR", "Q9HJR"}, "3 entries (3 live heard)"},
        {"All Bands", "P2P Calling", "", {}, "7 entries (3 live heard)"},
        {"Active Band", "All Stations", "", {}, "19 entries (3 live heard)"}, // no rig band yet
        // In any case, in the locator of a heard and of a seed row.
        {"All Bands", "All Stations", "jo62", {"Q9XYZ/P", "Q9BCR"}, "2 entries (3 live heard)"},
        {"All Bands", "All Stations", " alpine ", {"Q9PQR"}, "1 entries (3 live heard)"},
    };
    for (const TCase& c : cases) {
        t.Choose("cmbArqDirBand", QString::fromLatin1(c.Band));
        t.Choose("cmbArqDirFilter", QString::fromLatin1(c.Role));
        Search(t, QString::fromLatin1(c.Search));
        if (!c.Calls.isEmpty()) {
            EXPECT_EQ(Column0(t), c.Calls) << c.Band << " " << c.Role << " " << c.Search;
        }
        EXPECT_EQ(DirStatus(t), c.Status) << c.Band << " " << c.Role << " " << c.Search;
    }

    // "Active Band" follows the rig's band as it changes.
    Search(t, QString());
    t.Choose("cmbArqDirBand", QStringLiteral("Active Band"));
    Model::ModesConsole::TRigTelemetryState rig;
    rig.Connected = true;
    rig.FreqKHz = 7104;
    rig.Band = QStringLiteral("40m");
    // The list must refilter on this report alone; the band box is not touched again.
    t.Arq().UpdateRigTelemetry(rig);
    EXPECT_EQ(Column0(t), (QStringList{"CQ-40M", "Q9DER", "Q9FGR", "Q9HJR"}));

    // A station heard meanwhile moves the rows; the selection stays on its entry.
    t.Choose("cmbArqDirBand", QStringLiteral("All Bands"));
    // Q9XYZ starts at row 2. The new station goes in at row 0 and pushes it down, so a selection
    // kept by row number would end on another call.
    SelectRow(t, "Q9XYZ");
    t.Arq().HandleStationHeard(QStringLiteral("q9new"), QString(), 100, 1.5f, QStringLiteral("Beacon"));
    EXPECT_EQ(Cell(t, 0, 0), "Q9NEW");
    EXPECT_EQ(Cell(t, 0, 1), "40m 7.1040") << "heard on the rig's frequency";
    // The bandwidth was reported as 100 and is shown as 200.
    EXPECT_EQ(Cell(t, 0, 2), "200");
    EXPECT_EQ(Cell(t, Grid(t)->currentIndex().row(), 0), "Q9XYZ");
    t.Arq().HandleStationHeard(QStringLiteral("  "), QString(), 500, 0, QString());
    EXPECT_EQ(DirStatus(t), "20 entries (4 live heard)") << "a call that normalises to nothing is dropped";
    fake.Stop();
}

TEST(ModesArqDirectory, RowActionsTuneStageAndConnect)
{
    Support::TFakeTnc fake;
    ASSERT_TRUE(ListenPair(fake));
    // The gateway row's 2300 Hz is in the settings by the time the modem starts.
    Support::TFakeTncScript script = ArdopSetUp("2000MAX");
    script.push_back(S::Expect("ARQCALL Q9DER 8"));
    script.push_back(S::Sleep(60000));
    fake.Run(script);
    TTab t(OutsideArdop(fake), UseRealModem);

    // QSY + Stage on a gateway: the rig tuned in the lock policy's mode, the
    // bandwidth into the settings (loaded and saved), the target staged.
    SelectRow(t, "Q9DER");
    t.Click("btnArqDirQsy");
    ASSERT_EQ(t.Qsy.size(), 1);
    EXPECT_EQ(t.Qsy[0].KHz, 7101.5);
    EXPECT_EQ(t.Qsy[0].Mode, "LSB");
    EXPECT_EQ(t.Store->LoadSettings().Bandwidth, Model::ArqData::ArqBandwidthFromHz(2300));
    // The combo lists the bandwidths in the order of their enum values, so the index can be
    // compared with the value directly.
    EXPECT_EQ(t.Get<QComboBox>("cmbArqBandwidth")->currentIndex(), int(Model::ArqData::ArqBandwidthFromHz(2300)));
    EXPECT_EQ(t.Get<QLineEdit>("edtArqTargetCall")->text(), "Q9DER");
    EXPECT_TRUE(t.Log().endsWith("] Selected Q9DER (7.1015 MHz, 2300 Hz BW).")) << t.Log().toStdString();

    // QSY + Connect on a calling channel tunes, stages nothing, starts nothing.
    SelectRow(t, "CQ-20M");
    t.Click("btnArqDirConnect");
    ASSERT_EQ(t.Qsy.size(), 2);
    EXPECT_EQ(t.Qsy[1].KHz, 14109.0);
    EXPECT_EQ(t.Qsy[1].Mode, "USB");
    // The target is still the one staged by the previous action, as a calling channel has no
    // station to call.
    EXPECT_EQ(t.Get<QLineEdit>("edtArqTargetCall")->text(), "Q9DER");
    EXPECT_EQ(t.Status(), "Tuned calling frequency; enter peer callsign or send Beacon");
    EXPECT_FALSE(t.Arq().ModemTelemetry().ModemRunning);
    // With the policy off, SSB's mode.
    t.Choose("cmbArqRigLock", "Manual / Off");
    SelectRow(t, "CQ-80M");
    t.Click("btnArqDirQsy");
    EXPECT_EQ(t.Qsy.last().Mode, "LSB");
    t.Choose("cmbArqRigLock", "SSB (USB/LSB)");

    // A double click on a data cell stages it; on the header it does nothing.
    const int qsys = int(t.Qsy.size());
    // The double click needs real cell positions, so the window is shown and its events are
    // processed before a rectangle is asked for.
    t.Form->OpenWindow();
    QCoreApplication::processEvents();
    const QModelIndex cell = Grid(t)->model()->index(RowOf(t, "Q9KLR"), 3);
    // A row outside the visible part has no place to click; scrolling it into view puts its
    // rectangle inside the viewport.
    Grid(t)->scrollTo(cell);
    DoubleClick(Grid(t)->viewport(), Grid(t)->visualRect(cell).center());
    ASSERT_EQ(t.Qsy.size(), qsys + 1);
    EXPECT_EQ(t.Qsy.last().KHz, 10143.0);
    QHeaderView* header = Grid(t)->horizontalHeader();
    // The header has a viewport of its own. The point lies 10 pixels into the second column, away
    // from the edge where a drag would resize it.
    DoubleClick(header->viewport(), QPoint(header->sectionPosition(1) + 10, 8));
    EXPECT_EQ(t.Qsy.size(), qsys + 1);

    // Stage Log: nothing for a calling channel; a gateway's call and locator.
    SelectRow(t, "CQ-40M");
    t.Click("btnArqDirToLog");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoCall")->text(), "");
    SelectRow(t, "Q9DER");
    t.Click("btnArqDirToLog");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoCall")->text(), "Q9DER");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoGrid")->text(), "EM73");
    EXPECT_EQ(t.Status(), "Staged Q9DER in Quick-Log");

    // QSY + Connect on a gateway with the modem stopped: started, then the call.
    t.Click("btnArqDirConnect");
    // Checked without pumping events: the start is finished when the click returns, and the call
    // can follow in the same action.
    EXPECT_TRUE(t.Arq().ModemTelemetry().ModemRunning) << t.Log().toStdString();
    // Seven set-up lines and the call make 8, so the last line received must be ARQCALL.
    ASSERT_TRUE(fake.WaitControlLines(8)) << t.Log().toStdString();
    EXPECT_EQ(fake.ControlLines().back(), "ARQCALL Q9DER 8\r");
    EXPECT_TRUE(fake.Failures().empty()) << fake.Failures().front();
    fake.Stop();
}

// A gateway's QSY + Connect whose start fails goes no further; with nothing in
// the list the row actions do nothing.
TEST(ModesArqDirectory, AFailedStartEndsTheConnectAndAnEmptyListDoesNothing)
{
    TTab t; // the native engine over a codec2 without the data modes: the start fails
    SelectRow(t, "Q9MNR");
    t.Click("btnArqDirConnect");
    EXPECT_FALSE(t.Arq().ModemTelemetry().ModemRunning);
    EXPECT_TRUE(t.Log().contains("] [ERROR] ")) << t.Log().toStdString();
    // The rig is tuned before the modem is started, so one tuning request remains although the
    // connect went no further.
    EXPECT_EQ(t.Qsy.size(), 1);

    Search(t, QStringLiteral("nothing matches this"));
    EXPECT_EQ(DirStatus(t), "0 entries (0 live heard)");
    const QString log = t.Log();
    for (const char* b : {"btnArqDirQsy", "btnArqDirConnect", "btnArqDirToLog"})
        t.Click(b);
    EXPECT_EQ(t.Qsy.size(), 1);
    EXPECT_EQ(t.Log(), log);
    // No row chosen in a list: the first row.
    Search(t, QStringLiteral("q9stR"));
    // Clears the current row, so the button has to fall back to row 0. The search in mixed case
    // has narrowed the list to the wanted station beforehand.
    Grid(t)->setCurrentIndex(QModelIndex());
    t.Click("btnArqDirQsy");
    EXPECT_EQ(t.Qsy.last().KHz, 21098.0);
}


// ---- the quick-log card on the tab

// Keeps every lookup; the test answers them.
struct TRecordingLookup : IFCCLookupService
{
    struct TRequest
    {
        QString Call;
        TSuccess Success;
        TMessage Error;
    };
    std::vector<TRequest> Requests;
    // Keeps the call and two callbacks. The flag, the context object and the last message callback
    // are not used.
    void LookupAsync(const QString& ACallsign, bool, QObject*, TSuccess AOk, TMessage AError, TMessage) override
    {
        Requests.push_back({ACallsign, std::move(AOk), std::move(AError)});
    }
};

TEST(ModesArqQuickLog, ANewLinkStagesItsCallAndLooksItUpAndTheButtonsWork)
{
    // The tab keeps a raw pointer to it, so it is declared first and outlives the tab.
    TRecordingLookup lookup;
    TTab t({}, {}, nullptr, false, &lookup);
    TArqTelemetry linked;
    linked.ModemRunning = true;
    linked.LinkState = Model::ArqData::alsConnected;
    linked.RemoteCallsign = QStringLiteral("W1AW");
    linked.RemoteGrid = QStringLiteral("FN31PR");
    t.Arq().HandleModemTelemetry(linked);
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoCall")->text(), "W1AW");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoGrid")->text(), "FN31PR");
    ASSERT_EQ(lookup.Requests.size(), 1u);
    EXPECT_EQ(lookup.Requests[0].Call, "W1AW");
    // Typed between the request and its answer. A result fills empty fields and must not replace
    // what the operator has entered meanwhile.
    t.Get<QLineEdit>("edtArqQsoQth")->setText(QStringLiteral("Typed"));
    Model::Callsign::TCallsignRecord r;
    r.Name = QStringLiteral(" Hiram <b>Maxim</b> ");
    r.AddressLine2 = QStringLiteral("NEWINGTON, CT");
    lookup.Requests[0].Success(r);
    // The padding is trimmed but the tags stay as plain characters. The status label is set to
    // plain text for the same reason: looked-up text must not be rendered as markup.
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoName")->text(), "Hiram <b>Maxim</b>");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoQth")->text(), "Typed");
    EXPECT_EQ(t.Status(), "Resolved W1AW");
    EXPECT_EQ(t.Get<QLabel>("lblArqQsoStatus")->textFormat(), Qt::PlainText);

    // The same link again stages nothing new; leaving a typed call looks it up.
    t.Arq().HandleModemTelemetry(linked);
    // Telemetry is repeated during a link, so staging happens on a new link and not on each
    // report; otherwise it would overwrite the operator's edits and repeat the lookup.
    EXPECT_EQ(lookup.Requests.size(), 1u);
    t.Enter("edtArqQsoCall", QStringLiteral(" k1abc "));
    ASSERT_EQ(lookup.Requests.size(), 2u);
    EXPECT_EQ(lookup.Requests[1].Call, "K1ABC");
    // The button asks again although the call has not changed, which makes the previous request
    // outdated before it has been answered.
    t.Click("btnArqQsoLookup");
    ASSERT_EQ(lookup.Requests.size(), 3u);
    lookup.Requests[1].Error(QStringLiteral("late")); // an older request's answer is void
    EXPECT_EQ(t.Status(), "Resolved W1AW");
    lookup.Requests[2].Error(QStringLiteral("not found"));
    // The newest request's error does change the status, naming the call and not the error text.
    EXPECT_EQ(t.Status(), "Lookup: K1ABC");

    // No logbook behind the console: refused, the card kept.
    t.Click("btnArqLogQso");
    EXPECT_EQ(t.Status(), "Failed to log ARQ QSO");
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoCall")->text(), "K1ABC");
    // Changed from its default so that the check below proves that Clear puts 599 back instead of
    // emptying the field.
    t.Get<QLineEdit>("edtArqQsoRstS")->setText(QStringLiteral("57"));
    t.Click("btnArqQsoClear");
    for (const char* e : {"edtArqQsoCall", "edtArqQsoName", "edtArqQsoQth", "edtArqQsoGrid", "edtArqQsoNotes"})
        EXPECT_EQ(t.Get<QLineEdit>(e)->text(), "") << e;
    EXPECT_EQ(t.Get<QLineEdit>("edtArqQsoRstS")->text(), "599");
    EXPECT_EQ(t.Status(), "ADIF: DYNAMIC / FREEDATA");
    // With the card empty the missing call is noticed first, so the message differs from the
    // failed save seen earlier.
    t.Click("btnArqLogQso");
    EXPECT_EQ(t.Status(), "Enter Callsign before logging QSO");
}

} // namespace
