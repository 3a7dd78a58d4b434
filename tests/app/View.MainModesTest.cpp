// The Modes console in the real main window: its store and tables, how it opens
// (menu, Ctrl+Alt+M, start-up switches), the rig state it is given, contacts it
// hands to the logbook, and the rig locks it releases whenever the program lets
// go of it (close box, close, restore, destruction), and the CW tab on its
// simulator logging through the logbook intake. FreeDV and ARQ tabs are recording
// doubles; the rig tab, the CW tab and the routing are the real ones.
#include "View.Main.h"

#include "Model.RigControl.Records.h"
#include "Service.CWModem.h"
#include "Storage.ArqData.h"
#include "Storage.CwConversations.h"
#include "Storage.FreeDV.h"
#include "Support.AppDataDir.h"
#include "Support.FakeContactLog.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "View.Modes.h"
#include "View.ModesCW.h"
#include "View.RigControl.h"
#include "Service.Backup.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using Model::ContactLogSeams::TContactRecord;
using Model::FreeDvRigLock::fdvRigLockData;
using Model::FreeDvRigLock::fdvRigLockOff;
using Model::FreeDvRigLock::fdvRigLockSsb;
using Support::PumpUntil;
using View::Modes::TModemControllerEvents;
using View::Modes::TModesForm;

namespace {

// Plays a mode tab behind the controller interface given as TBase. The calls the tests care about
// go into the shared log as "name method", so their order can be checked across both doubles. The
// console's events are kept, and a test fires them through Start or directly, as a working tab
// would.
template <class TBase, class TTelemetry> class TModemDouble : public TBase
{
public:
    TModemDouble(const char* AName, QStringList& ALog, TModemControllerEvents AEvents)
        : Name(QString::fromLatin1(AName)), Log(ALog), Events(std::move(AEvents))
    {
    }
    // The destructor still writes to the log, so the list has to outlive the double.
    ~TModemDouble() override { Log << Name + QStringLiteral(" free"); }
    void ShutdownMode() override
    {
        // Logged before the lock event goes out, so this entry stands ahead of whatever the
        // handlers cause.
        Log << Name + QStringLiteral(" ShutdownMode");
        // The real tabs end a transmission and drop their lock here.
        const bool held = Tel.ModemRunning;
        // The running flag is saved first and the telemetry cleared before the event, so a handler
        // that asks for Telemetry() already sees a stopped modem.
        Tel = {};
        // A release goes out only if the modem was running. A second shutdown in a row is logged
        // again but sends no event.
        if (held && Events.OnRigLockStateChanged)
            Events.OnRigLockStateChanged(false, fdvRigLockOff);
    }
    // Stops the modem and sends no rig-lock event, so the routing still counts this mode's lock.
    // Because ModemRunning is now false, a later ShutdownMode sends no release either, unless a
    // test sets the flag again.
    void StopModemOnly() override
    {
        Log << Name + QStringLiteral(" StopModemOnly");
        Tel.ModemRunning = false;
        Tel.Transmitting = false;
    }
    void ApplyResponsiveLayout() override {}
    void ApplyTheme(bool) override {}
    void RefreshFromConfig() override { Log << Name + QStringLiteral(" RefreshFromConfig"); }
    void UpdateRigTelemetry(const View::Modes::TRigTelemetryState& AState) override { Rig = AState; }
    bool HandleTabEscapeKey() override { return false; }
    bool IsTextInputFocused() const override { return false; }
    TTelemetry Telemetry() const override { return Tel; }

    // The tab starts its modem and asks the rig for its mode.
    void Start(bool ATransmitting, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy)
    {
        // The other modes are asked to stop first, and this tab's own state is set afterwards, so
        // nothing done in answer to the request can overwrite it. Both events are called unchecked
        // here: the console must have supplied them.
        Events.OnRequestStopOtherModes();
        Tel.ModemRunning = true;
        Tel.Transmitting = ATransmitting;
        // Sent last, when the telemetry already shows the modem running, so handlers that compare
        // the two find them in agreement.
        Events.OnRigLockStateChanged(true, APolicy);
    }

    QString Name;
    QStringList& Log;
    TModemControllerEvents Events;
    TTelemetry Tel;
    View::Modes::TRigTelemetryState Rig;
};

// Adds the two members the FreeDV interface has beyond the common ones. The ARQ interface needs
// nothing more, so an alias of the template is enough there.
class TFreeDvDouble
    : public TModemDouble<View::Modes::IModesFreeDvController, Model::ModesConsole::TFreeDvPillTelemetry>
{
public:
    using TModemDouble::TModemDouble;
    void EnsureAutoConnectReporter() override {}
    bool HandleTabKeyDown(int&, QChar&, Qt::KeyboardModifiers) override { return false; }
};
using TArqDouble = TModemDouble<View::Modes::IModesArqDataController, Model::ModesConsole::TArqPillTelemetry>;

// One main window with its own data directory and recording logbooks. The member order matters:
// members are destroyed in reverse, so the form goes first, while the fakes, the log its doubles
// write to and the data directory still exist.
struct TModesShell
{
    Support::TAppDataDir DataDir;
    QStringList Log;
    Support::TFakeContactLog Logbook{QStringLiteral("logbook"), Log};
    Support::TFakeContactLog QuickLog{QStringLiteral("quick"), Log};
    std::unique_ptr<TMainForm> Form;
    // Borrowed pointers: the console owns the doubles. They are null until InstallModemDoubles has
    // run and dangle once Form is reset.
    TFreeDvDouble* FreeDv = nullptr;
    TArqDouble* Arq = nullptr;

    explicit TModesShell(QStringList AArguments = {})
    {
        TMainFormOptions options;
        // AArguments is a copy, so appending to it leaves the caller's list alone.
        options.Arguments = AArguments << QStringLiteral("-nosplash");
        Form = std::make_unique<TMainForm>(std::move(options));
        // From here on logged contacts end in the two fakes, which note each call in Log.
        Form->Logbook().AttachContactLogControllers(&Logbook, &QuickLog);
    }
    ~TModesShell()
    {
        // The form drops its pointers to the fakes before its teardown begins. A test may have
        // reset Form itself, hence the check; such a test has to detach them on its own.
        if (Form)
            Form->Logbook().AttachContactLogControllers(nullptr, nullptr);
    }
    TModesForm& Modes() const { return *Form->Modes().ModesForm(); }
    // The FreeDV and ARQ tabs as doubles: the console's controllers are made
    // again with them (the CW tab's with a modem without sound devices).
    void InstallModemDoubles()
    {
        // The set is handed over as a whole, so the real CW factory goes in beside the two
        // doubles.
        View::Modes::TModesControllerFactories f;
        f.Cw = View::Modes::CwControllerFactory();
        f.FreeDv = [this](const View::Modes::TModesTabHost&, const View::Modes::TModesDependencies&,
                          TModemControllerEvents AEvents) {
            auto d = std::make_unique<TFreeDvDouble>("fdv", Log, std::move(AEvents));
            // The raw pointer is taken before the return passes ownership to the console. If the
            // controllers are made again, it follows the newest double.
            FreeDv = d.get();
            return d;
        };
        f.Arq = [this](const View::Modes::TModesTabHost&, const View::Modes::TModesDependencies&,
                       TModemControllerEvents AEvents) {
            auto d = std::make_unique<TArqDouble>("arq", Log, std::move(AEvents));
            Arq = d.get();
            return d;
        };
        // The factories have to be in place before AttachDependencies, which is the call that
        // builds the controllers from them.
        Modes().SetControllerFactories(std::move(f));
        // A copy, so the values stay put while the console is attached again. The same stores and
        // services go back in, and the doubles therefore run in a console wired like the real one.
        const View::Modes::TModesDependencies d = Modes().Dependencies();
        Modes().AttachDependencies(d.CwStorage, d.ConfigStorage, d.LookupService, d.RigService, d.FreeDvStorage,
                                   d.ArqStorage);
    }
};

} // namespace

TEST(MainModes, TheConsoleAndItsStoresExistHiddenWithTheirTables)
{
    TModesShell shell;
    ASSERT_NE(shell.Form->Modes().ModesForm(), nullptr);
    ASSERT_NE(shell.Form->Modes().CwStorage(), nullptr);
    ASSERT_NE(shell.Form->Modes().FreeDvStorage(), nullptr);
    ASSERT_NE(shell.Form->Modes().ArqStorage(), nullptr);
    EXPECT_FALSE(shell.Modes().isVisible());
    EXPECT_EQ(shell.Modes().parentWidget(), shell.Form.get());
    // The console was attached with the rig tab's service and the lookup service.
    EXPECT_EQ(shell.Modes().Dependencies().RigService, shell.Form->Rig().RigControlService());
    // Pointers are compared: the console must use the very objects the form holds, not others
    // opened on the same database.
    EXPECT_EQ(shell.Modes().Dependencies().CwStorage, shell.Form->Modes().CwStorage());
    EXPECT_EQ(shell.Modes().Dependencies().FreeDvStorage, shell.Form->Modes().FreeDvStorage());
    EXPECT_EQ(shell.Modes().Dependencies().ArqStorage, shell.Form->Modes().ArqStorage());
    EXPECT_EQ(shell.Form->Modes().ArqStorage()->DatabasePath(), shell.DataDir.DatabasePath());
    EXPECT_EQ(shell.Form->Modes().FreeDvStorage()->DatabasePath(), shell.DataDir.DatabasePath());
    EXPECT_EQ(shell.Modes().Dependencies().ConfigStorage, shell.Form->ConfigStorage());
    EXPECT_NE(shell.Modes().Dependencies().LookupService, nullptr);
    // In LIKE the underscore matches any single character, so this finds all tables whose name
    // starts with cw and has at least one more character. The list is compared whole, so a new
    // table of that kind has to be added here.
    EXPECT_EQ(Support::Sqlite3Lines(shell.DataDir.DatabasePath(),
                                    "SELECT name FROM sqlite_master WHERE name LIKE 'cw_%' AND type = 'table' "
                                    "ORDER BY name;"),
              QStringList({"cw_conversations", "cw_settings"}));
    EXPECT_EQ(Support::Sqlite3Lines(shell.DataDir.DatabasePath(),
                                    "SELECT name FROM sqlite_master WHERE name LIKE 'freedv_%' AND type = 'table' "
                                    "ORDER BY name;"),
              QStringList({"freedv_rx_history", "freedv_settings"}));
}

TEST(MainModes, CtrlAltMAndTheMenuOpenAndCloseIt)
{
    TModesShell shell;
    TMainForm& form = *shell.Form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The form's key handler is called directly, and true means it took the key. The same shortcut
    // closes the console when it is pressed again.
    EXPECT_TRUE(form.KeyDown(Qt::Key_M, QStringLiteral("m"), Qt::ControlModifier | Qt::AltModifier));
    EXPECT_TRUE(shell.Modes().isVisible());
    EXPECT_TRUE(form.KeyDown(Qt::Key_M, QStringLiteral("m"), Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(shell.Modes().isVisible());
    // The menu entry opens it; the binding's toggle closes it again.
    const TToolWindowBinding& b = form.ToolWindows().Binding(Model::MainMenu::twModes);
    // Calling an empty std::function throws, so the binding is checked before use.
    ASSERT_TRUE(b.Open);
    b.Open();
    EXPECT_TRUE(shell.Modes().isVisible());
    b.Toggle();
    EXPECT_FALSE(shell.Modes().isVisible());
}

TEST(MainModes, StartupSwitchesOpenTheirTab)
{
    struct TCase
    {
        QStringList Args;
        // Index of the tab expected in front. The last case gives two switches for different tabs,
        // and the ARQ one decides: tab 2, not 1.
        int Tab;
    } cases[] = {
        {{"-modes"}, 0}, {{"-cw"}, 0}, {{"-freedv"}, 1}, {{"-vara"}, 2}, {{"-ardop"}, 2}, {{"-freedv", "-arq"}, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        // A new window for each case, since the switches are passed in at construction.
        TModesShell shell(c.Args);
        shell.Form->show();
        // The console need not be open yet when show() returns, so the event loop is run until it
        // appears.
        ASSERT_TRUE(PumpUntil([&] { return shell.Modes().isVisible(); }));
        EXPECT_EQ(shell.Modes().Tabs()->currentIndex(), c.Tab);
    }
}

TEST(MainModes, RigStateReachesTheConsole)
{
    TModesShell shell;
    TMainForm& form = *shell.Form;
    Model::RigControl::TRigSnapshot snap = Model::RigControl::TRigSnapshot::CreateDefault();
    snap.State = Model::RigControl::rcsConnected;
    snap.FreqAHz = 7030000;
    snap.ModeA = QStringLiteral("CW");
    // The snapshot goes straight into the routing and the rig tab's own connection is not touched.
    // 7030000 Hz has to arrive as 7030 kHz, with the band, which the test does not set, given as
    // 40m.
    form.Routing().HandleRigSnapshot(snap);
    EXPECT_TRUE(shell.Modes().RigState().Connected);
    EXPECT_DOUBLE_EQ(shell.Modes().RigState().FreqKHz, 7030);
    EXPECT_EQ(shell.Modes().RigState().Band, "40m");
    EXPECT_EQ(shell.Modes().RigState().Mode, "CW");
    // A live telemetry change of the rig tab, with the rig tab's own connection flag.
    form.Rig().RigControl()->OnLiveVfoTelemetry(14074, QStringLiteral("20m"), QStringLiteral("USB"),
                                                QStringLiteral("50"));
    // The rig tab itself was never connected, so its telemetry turns the flag set by the snapshot
    // back to false.
    EXPECT_FALSE(shell.Modes().RigState().Connected);
    EXPECT_DOUBLE_EQ(shell.Modes().RigState().FreqKHz, 14074);
    EXPECT_EQ(shell.Modes().RigState().PowerWatts, "50");
}

TEST(MainModes, ATabsContactReachesTheLogbookAndItsIdComesBack)
{
    TModesShell shell;
    shell.InstallModemDoubles();
    shell.Modes().OpenWindow();
    ASSERT_TRUE(shell.FreeDv);
    shell.Logbook.NextId = 42;
    // Emptied so that the full comparison below covers just what this one contact causes.
    shell.Log.clear();
    TContactRecord c;
    c.Callsign = QStringLiteral("q9zzz");
    c.Mode = QStringLiteral("DIGITALVOICE");
    // The contact is passed by reference and changed on the way: q9zzz returns in capitals, and
    // the result is the id the fake was told to give.
    EXPECT_EQ(shell.FreeDv->Events.OnLogQso(c), 42);
    EXPECT_EQ(c.Callsign, "Q9ZZZ") << "the contact comes back as the logbook stored it";
    // The whole list is compared, so the order counts: the logbook takes the contact first, then
    // the quick log reloads. One extra call would fail the test.
    EXPECT_EQ(shell.Log, QStringList({"logbook Ingest Q9ZZZ Modes FreeDV 1 1", "quick ReloadFromDatabase"}));
}

TEST(MainModes, TheCloseBoxEndsAFreeDvTransmissionAndReleasesBothRigLocks)
{
    TModesShell shell;
    TMainForm& form = *shell.Form;
    shell.InstallModemDoubles();
    form.ToolWindows().Binding(Model::MainMenu::twModes).Open();
    ASSERT_TRUE(shell.FreeDv && shell.Arq);
    auto* rig = form.Rig().RigControl();
    // ARQ starts first so that FreeDV's start has a running modem to stop.
    shell.Arq->Start(false, fdvRigLockData);
    // FreeDV's start stops the ARQ modem (its lock stays until the ARQ tab drops it).
    shell.FreeDv->Start(true, fdvRigLockSsb);
    EXPECT_TRUE(shell.Log.contains("arq StopModemOnly"));
    // StopModemOnly cleared this flag, and without it the double's ShutdownMode would send no
    // release for ARQ.
    shell.Arq->Tel.ModemRunning = true; // ARQ holds its lock still
    // Checked beforehand, so that the same questions answered with false after the close prove a
    // release.
    ASSERT_TRUE(rig->ModeLocks().IsModeLockActive());
    ASSERT_TRUE(form.Routing().AnyDigitalModemActive());

    // Both rig-lock events arrive with (false, off): each routing handler clears
    // its own flag, so no mode is left holding the rig.
    std::vector<std::pair<bool, int>> fdvEvents, arqEvents;
    auto& modes = shell.Modes();
    // The routing's handlers are kept and called from the recorders, so the real release still
    // happens while it is recorded. The recorders refer to locals that die before shell does,
    // which is why the handlers are put back at the end of the test.
    const auto fdv = modes.OnFreeDvRigLockChanged;
    const auto arq = modes.OnArqRigLockChanged;
    modes.OnFreeDvRigLockChanged = [&](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
        fdvEvents.emplace_back(AActive, int(APolicy));
        fdv(AActive, APolicy);
    };
    modes.OnArqRigLockChanged = [&](bool AActive, Model::FreeDvRigLock::TFreeDvRigLockPolicy APolicy) {
        arqEvents.emplace_back(AActive, int(APolicy));
        arq(AActive, APolicy);
    };
    shell.Log.clear();
    modes.close();
    EXPECT_FALSE(modes.isVisible());
    EXPECT_TRUE(shell.Log.contains("fdv ShutdownMode"));
    EXPECT_TRUE(shell.Log.contains("arq ShutdownMode"));
    EXPECT_FALSE(shell.FreeDv->Tel.Transmitting);
    // back() on an empty vector is undefined, so these two stop the test first.
    ASSERT_FALSE(fdvEvents.empty());
    ASSERT_FALSE(arqEvents.empty());
    // Just the last event counts; earlier ones may differ as long as the mode ends released.
    EXPECT_EQ(fdvEvents.back(), std::make_pair(false, int(fdvRigLockOff)));
    EXPECT_EQ(arqEvents.back(), std::make_pair(false, int(fdvRigLockOff)));
    EXPECT_FALSE(form.Routing().AnyDigitalModemActive());
    EXPECT_FALSE(rig->ModeLocks().IsModeLockActive());
    EXPECT_FALSE(rig->ModeLocks().MaintainCwMode());
    // The recorders go before the window does.
    modes.OnFreeDvRigLockChanged = fdv;
    modes.OnArqRigLockChanged = arq;
}

TEST(MainModes, RestoreAndDestructionDisableAllModesFirst)
{
    TModesShell shell;
    TMainForm& form = *shell.Form;
    shell.InstallModemDoubles();
    shell.Modes().OpenWindow();
    ASSERT_TRUE(shell.FreeDv);
    shell.FreeDv->Start(false, fdvRigLockSsb);
    ASSERT_TRUE(form.Rig().RigControl()->ModeLocks().IsModeLockActive());

    shell.Log.clear();
    // Runs the backup service's suspend callback alone, without a restore. The modes must be shut
    // down and the rig let go at that point.
    form.Services().BackupService()->OnSuspendLiveStorage();
    EXPECT_TRUE(shell.Log.contains("fdv ShutdownMode"));
    EXPECT_FALSE(form.Rig().RigControl()->ModeLocks().IsModeLockActive());
    shell.Log.clear();
    form.Services().BackupService()->OnResumeLiveStorage();
    // The same double answers after the resume, so suspending has kept the controllers and just
    // stopped them.
    EXPECT_TRUE(shell.Log.contains("fdv RefreshFromConfig"));
    // A query that answers shows the CW store is usable again; no conversation was saved, so the
    // count is 0.
    EXPECT_EQ(form.Modes().CwStorage()->GetConversationCount(), 0);

    // The suspend ended the modem, so it is started again to let the destruction meet a mode that
    // holds the rig.
    shell.FreeDv->Start(false, fdvRigLockSsb);
    shell.Log.clear();
    // Done by hand, because the shell's destructor will find Form null and skip it.
    shell.Form->Logbook().AttachContactLogControllers(nullptr, nullptr);
    shell.Form.reset();
    // The modes stop before anything is freed, then the console frees ARQ before FreeDV.
    ASSERT_FALSE(shell.Log.isEmpty());
    EXPECT_EQ(shell.Log.front(), "fdv ShutdownMode");
    EXPECT_LT(shell.Log.indexOf("arq free"), shell.Log.indexOf("fdv free"));
}

TEST(MainModes, TheCwTabDecodesTheSimulatorAndLogsThroughTheLogbookIntake)
{
    TModesShell shell;
    TMainForm& form = *shell.Form;
    form.ToolWindows().Binding(Model::MainMenu::twModes).Open();
    // The cast to the real controller gives access to its modem and to the id of the active
    // conversation.
    auto* cw = dynamic_cast<View::Modes::TModesCwController*>(shell.Modes().ModesCW());
    ASSERT_TRUE(cw);
    const auto find = [&](const char* AName) {
        QWidget* w = shell.Modes().findChild<QWidget*>(QString::fromLatin1(AName));
        // An ASSERT returns void and cannot be used in a lambda that returns a pointer, so a
        // missing widget is reported by name with EXPECT.
        EXPECT_TRUE(w) << AName;
        return w;
    };
    auto* input = static_cast<QComboBox*>(find("cmbCwInDev"));
    const int sim = input->findText(QStringLiteral("CW Signal Sim (Demo QSO)"));
    ASSERT_GE(sim, 0);
    input->setCurrentIndex(sim);
    // Qt sends activated for a user's choice but not for setCurrentIndex, so the test emits it
    // itself.
    emit input->activated(sim);
    QTest::mouseClick(static_cast<QPushButton*>(find("btnCwDecodeToggle")), Qt::LeftButton);
    EXPECT_TRUE(form.Rig().RigControl()->ModeLocks().MaintainCwMode()) << "the decoder holds the rig in CW";
    auto* memo = static_cast<QPlainTextEdit*>(find("memoCwTranscript"));
    // The transcript grows as the simulator is decoded, hence the long limit. On a timeout the
    // text decoded so far is printed.
    ASSERT_TRUE(PumpUntil([&] { return memo->toPlainText().contains(QStringLiteral("W1AW K")); },
                          std::chrono::seconds(40)))
        << memo->toPlainText().toStdString();
    QTest::mouseClick(static_cast<QPushButton*>(find("btnCwCaptureToLog")), Qt::LeftButton);
    QTest::mouseClick(static_cast<QPushButton*>(find("btnCwSaveConv")), Qt::LeftButton);
    // Saving before logging gives the conversation a stored id, which the contact can then be
    // linked to.
    const std::int64_t conversation = cw->ActiveConversationId();
    ASSERT_GT(conversation, 0);

    // This id is followed all the way: from the fake logbook to the tab's status text and into the
    // stored conversation.
    shell.Logbook.NextId = 4242;
    shell.Log.clear();
    QTest::mouseClick(static_cast<QPushButton*>(find("btnCwLogQso")), Qt::LeftButton);
    EXPECT_TRUE(shell.Log.contains("logbook Ingest W1AW Modes CW 1 1")) << shell.Log.join('\n').toStdString();
    EXPECT_EQ(shell.Logbook.LastIngested.Mode, "CW");
    EXPECT_EQ(static_cast<QLabel*>(find("lblCwQsoStatus"))->text(), "Logged W1AW (#4242)");
    Model::ModesCW::TCwConversationRecord r;
    // Read back from the store, so the link is proved to be saved and not just held by the tab.
    ASSERT_TRUE(form.Modes().CwStorage()->GetConversationById(conversation, r));
    EXPECT_EQ(r.LinkedContactId, 4242);
    // Saving writes the conversation again, and the contact id stored by the logging step must
    // survive that.
    QTest::mouseClick(static_cast<QPushButton*>(find("btnCwSaveConv")), Qt::LeftButton);
    ASSERT_TRUE(form.Modes().CwStorage()->GetConversationById(conversation, r));
    EXPECT_EQ(r.LinkedContactId, 4242) << "another save keeps the link";

    // Closing the console stops the decoder and lets the rig go.
    shell.Modes().close();
    // Closing hides the console without freeing its tabs, so cw can still be asked.
    EXPECT_FALSE(cw->Modem()->IsDecoderActive());
    EXPECT_FALSE(form.Rig().RigControl()->ModeLocks().MaintainCwMode());
}
