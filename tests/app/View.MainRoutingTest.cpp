// The main window's routing between parts and the tabs' forwarders, on the real
// window with recording contact-log controllers and the fake transceiver.
#include "View.Main.h"

#include "Support.QtPrinters.h"
#include "Model.Numbers.h"
#include "App.Paths.h"
#include "Service.AudioRecorder.h"
#include "Service.RigControl.h"
#include "Storage.AudioRecording.h"
#include "Storage.BandActivity.h"
#include "Storage.Config.h"
#include "View.Config.h"
#include "Storage.ArqData.h"
#include "Storage.CwConversations.h"
#include "Storage.FreeDV.h"
#include "Storage.RigMemory.h"
#include "Support.AppDataDir.h"
#include "Support.FakeContactLog.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "View.RigControl.h"
#include "View.AudioRecorder.h"
#include "View.Modes.h"
#include "View.RemoteLogServer.h"
#include "Service.Backup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Model::ContactLogSeams::TContactRecord;
using Model::RigControl::TRigSnapshot;
using Support::PumpUntil;
using Support::TFakeContactLog;

namespace {

// A main window with both contact-log controllers attached.
struct TRoutingShell
{
    // Members are destroyed in reverse order, so the data directory, declared first, outlives the
    // window and the fakes that use it.
    Support::TAppDataDir DataDir;
    // Shared by both fakes, so the list also shows the order of calls across the two logs.
    QStringList Log;
    QStringList Trace;
    TFakeContactLog Logbook{QStringLiteral("logbook"), Log};
    TFakeContactLog QuickLog{QStringLiteral("quick"), Log};
    // Declared last and so destroyed first, while the fakes and the lists its callbacks write to
    // still exist.
    std::unique_ptr<TMainForm> Form;

    // Pass false to start with a window that has no contact-log controllers, for tests that attach
    // them later.
    explicit TRoutingShell(bool AAttach = true)
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        // Keeps only the lines about suspending and resuming, so the restore test can compare the
        // whole list exactly. The lambda stores the shell's address.
        options.OnTrace = [this](const QString& ALine) {
            if (ALine.startsWith(QLatin1String("suspend ")) || ALine.startsWith(QLatin1String("resume ")))
                Trace << ALine;
        };
        // No message box may wait for an answer here.
        options.ShowMessage = [](const QString&, bool) {};
        Form = std::make_unique<TMainForm>(std::move(options));
        // Without them the window holds no contact-log controller at all.
        Form->Logbook().AttachContactLogControllers(AAttach ? &Logbook : nullptr, AAttach ? &QuickLog : nullptr);
        // Tests compare the list as a whole, so the calls made while the window was built and
        // attached must not stay in it.
        Log.clear();
    }
    // Takes the fakes' raw pointers out of the window before any member is destroyed, so the
    // closing window has no controller left to call.
    ~TRoutingShell()
    {
        if (Form)
            Form->Logbook().AttachContactLogControllers(nullptr, nullptr);
    }
    // Looks a control up by object name and type. A missing one fails the test but still returns
    // null, so a caller that goes on must be ready for that.
    template <typename T = QWidget> T* Control(const char* AName) const
    {
        T* w = Form->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_TRUE(w) << AName;
        return w;
    }
    // Connects the rig tab's service to the fake transceiver.
    void ConnectRig(const std::string& APty)
    {
        // Goes straight to the service and leaves the tab's port and model boxes out of it. An
        // ASSERT that fails in here ends this method only, not the test that called it.
        auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        config.RigType = QStringLiteral("TS-590S");
        config.CustomPortName = QString::fromStdString(APty);
        config.PollMs = 50;
        Form->Rig().RigControlService()->Connect(Model::RigControl::crxRig1, config, 100, true);
        // Waits for the rig tab's view of the connection and not just the service's, because the
        // routing under test starts from the tab.
        ASSERT_TRUE(PumpUntil([&] { return Form->Rig().RigControl()->IsRigConnected(); }))
            << Form->Rig().RigControlService()->GetLatestSnapshot().StatusText.toStdString();
    }
};

// A default snapshot with only the state set, which is enough where the state alone decides
// whether the rig counts as connected.
TRigSnapshot SnapshotIn(Model::RigControl::TRigConnectionState AState)
{
    TRigSnapshot s = TRigSnapshot::CreateDefault();
    s.State = AState;
    return s;
}

// Presses on the splitter's middle, moves by ADelta and lets go.
void DragSplitter(QWidget* ASplitter, QPoint ADelta)
{
    // Local and global positions are both moved by ADelta, so the drag has the same length
    // whichever of the two the splitter reads.
    const QPoint from = ASplitter->rect().center();
    const QPoint global = ASplitter->mapToGlobal(from);
    // The event names the button that caused it and then the buttons held. The press has the left
    // button in both places.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(ASplitter, &press);
    // A move is caused by no button, but the left one is still held. Without it the splitter could
    // not tell a drag from plain hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + ADelta), QPointF(global + ADelta), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ASplitter, &move);
    // On release the left button is the cause and is no longer among those held.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from + ADelta), QPointF(global + ADelta), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so callers can check the new geometry right after the drag.
    QApplication::sendEvent(ASplitter, &release);
}

} // namespace

// Binds a recording consumer to each row behind the two logs, sends snapshots through the routing
// and compares the whole list, which checks order, completeness and the connected flag together.
// One consumer throws, to show that the rows after it are still served.
TEST(MainRouting, EverySnapshotReachesItsConsumersInTheirOrder)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    // Indexed by the row number of the consumers, so the order here must match the enumeration.
    // The loop starts at the row for the modes, which makes "logbook" and "quick" mere
    // placeholders.
    const char* names[] = {"logbook", "quick", "modes", "telemetry", "memory", "self-spot",
                           "rigctld", "rigctld window", "recorder", "bridge"};
    // Test consumers for every row after the two logs (the logs are the fakes).
    for (int row = TMainRouting::rscModes; row < TMainRouting::rscCount; ++row)
        form.Routing().BindRigSnapshotConsumer(TMainRouting::TRigSnapshotConsumer(row),
                                     [&shell, name = names[row]](const TRigSnapshot&, bool AConnected) {
                                         // The line is written before the throw below, so the
                                         // failing consumer has its entry too. The flag is
                                         // formatted as 0 or 1.
                                         shell.Log << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(AConnected);
                                         // A failing consumer keeps the rest from nothing.
                                         if (std::string_view(name) == "telemetry")
                                             throw std::runtime_error("telemetry fault");
                                     });
    // "memory 0" and the lines after it are the proof that the fault in the telemetry row stopped
    // nothing.
    const QStringList connecting = {
        "logbook SetRigConnected 0", "quick SetRigConnected 0", "modes 0",          "telemetry 0", "memory 0",
        "self-spot 0",               "rigctld 0",               "rigctld window 0", "recorder 0",  "bridge 0",
    };
    // Only a connected rig counts as connected.
    form.Routing().HandleRigSnapshot(SnapshotIn(Model::RigControl::rcsConnecting));
    EXPECT_EQ(shell.Log, connecting);
    shell.Log.clear();
    form.Routing().HandleRigSnapshot(SnapshotIn(Model::RigControl::rcsConnected));
    // The same lines with the last character changed, so "modes 0" becomes "modes 1".
    QStringList connected = connecting;
    for (QString& line : connected)
        line.back() = QLatin1Char('1');
    EXPECT_EQ(shell.Log, connected);

    // The rig tab's own snapshot goes the same way.
    shell.Log.clear();
    form.Rig().RigControl()->NotifySnapshotChanged();
    // The rig tab is offline here, so its own snapshot gives the lines ending in 0.
    EXPECT_EQ(shell.Log, connecting);

    // Detached logs are no longer told.
    form.Logbook().AttachContactLogControllers(nullptr, nullptr);
    shell.Log.clear();
    form.Routing().HandleRigSnapshot(SnapshotIn(Model::RigControl::rcsConnected));
    // Ten consumers less the two logs leaves eight lines, and the first of them is now the one for
    // the modes.
    EXPECT_EQ(shell.Log.size(), connecting.size() - 2);
    EXPECT_EQ(shell.Log.first(), "modes 1");
}

// Calls the hooks that the mode tabs, the recorder and the remote log server use, and reads the
// source text and flags that reach the logbook fake. Then it goes through the outcomes of a
// contact: saved, duplicate, not logged, and no logbook at all.
TEST(MainRouting, ContactsFromOtherPartsReachTheLogbookWithTheirSourceTexts)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    // The logbook's reports in the remote log server window's monitor, after the
    // time of day.
    const auto reports = [&] {
        QStringList lines;
        // Two blanks separate the time from the text. Taking the sections from number 1 on drops
        // the time, which changes with each run, and keeps the rest whole.
        for (const QString& line : form.Logbook().RemoteLogServerForm()->MonitorLines())
            lines << line.section(QStringLiteral("  "), 1);
        return lines;
    };

    TContactRecord rec;
    rec.Callsign = QStringLiteral(" k1abc ");
    rec.Mode = QStringLiteral("digitalvoice");
    // The fake hands out 41 as the contact's number, and the hook must pass it back to the caller.
    EXPECT_EQ(form.Modes().ModesForm()->OnLogQso(rec), 41);
    // The record goes in by reference: " k1abc " comes back trimmed and in capitals. The next two
    // calls use that changed record again.
    EXPECT_EQ(rec.Callsign, "K1ABC") << "the logbook normalises the caller's record";
    rec.Mode = QStringLiteral("CW");
    form.Modes().ModesForm()->OnLogQso(rec);
    form.Audio().AudioRecorderForm()->OnLogRecordingAsQso(rec);
    // The source text for the mode tabs depends on the record's mode: "digitalvoice" gives "Modes
    // FreeDV" and "CW" gives "Modes CW". Each saved contact is followed by a reload of the other
    // log.
    EXPECT_EQ(shell.Log, QStringList({
                             "logbook Ingest K1ABC Modes FreeDV 1 1",
                             "quick ReloadFromDatabase",
                             "logbook Ingest K1ABC Modes CW 1 1",
                             "quick ReloadFromDatabase",
                             "logbook Ingest K1ABC Audio Recorder 1 1",
                             "quick ReloadFromDatabase",
                         }));
    // The rig tab's snapshot goes with every contact.
    EXPECT_EQ(shell.Logbook.LastRigModel, form.Rig().RigControl()->GetCurrentSnapshot().RigModel);

    // Remote contacts take the server's flags and report the outcome.
    shell.Log.clear();
    TContactRecord remote;
    remote.Callsign = QStringLiteral("w1aw");
    remote.Band = QStringLiteral("20m");
    remote.Mode = QStringLiteral("FT8");
    // The two flags reach the intake in the order given here, so false and true appear as "0 1" in
    // the list below.
    EXPECT_EQ(form.Logbook().HandleRemoteQsoReceived(remote, QStringLiteral("WSJT-X"), false, true), 41);
    // Unlike the tabs' hooks, this one leaves the caller's record alone, although the logbook
    // receives "W1AW".
    EXPECT_EQ(remote.Callsign, "w1aw") << "the server's record is not changed";
    EXPECT_EQ(form.Rig().RigControl()->VfoSavedBannerText(), QStringLiteral("QSO LOGGED \u2022 W1AW 20m FT8"));
    // A duplicate and a contact not logged show nothing on the VFO display.
    form.Rig().RigControl()->ShowVfoBanner(QStringLiteral("earlier"), 60000);
    // The earlier banner was given a minute, so it is still there at the check unless one of the
    // next two contacts replaces it.
    shell.Logbook.NextIsDuplicate = true;
    form.Logbook().HandleRemoteQsoReceived(remote, QStringLiteral("N1MM"), true, false);
    // A contact number of 0 stands for "not logged".
    shell.Logbook.NextId = 0;
    form.Logbook().HandleRemoteQsoReceived(remote, QStringLiteral("N1MM"), true, false);
    // All three contacts reach the intake, whatever comes of them. No reload of the quick entry
    // stands between them, unlike with the contacts from the tabs.
    EXPECT_EQ(shell.Log, QStringList({"logbook Ingest W1AW WSJT-X 0 1", "logbook Ingest W1AW N1MM 1 0",
                                      "logbook Ingest W1AW N1MM 1 0"}));
    // Three contacts but two reports: the one that was not logged leaves no line in the monitor.
    EXPECT_EQ(reports(), QStringList({"[SQLITE] Saved Contact #41: W1AW (20m FT8) to Quillhaven logbook",
                                    "[SQLITE] Duplicate matched existing Contact #41 (W1AW 20m FT8)"}));
    EXPECT_EQ(form.Rig().RigControl()->VfoSavedBannerText(), "earlier");

    // A save in one log reloads the other.
    shell.Log.clear();
    // Each fake announces a change as if it had saved a contact. Only the other log is reloaded,
    // not the one that reported.
    shell.Logbook.ContactsChanged();
    shell.QuickLog.ContactsChanged();
    EXPECT_EQ(shell.Log, QStringList({"quick ReloadFromDatabase", "logbook ReloadFromDatabase"}));

    // Without a logbook nothing is logged.
    form.Logbook().AttachContactLogControllers(nullptr, nullptr);
    shell.Log.clear();
    // With no logbook attached the hooks return 0, the same value as for a contact that was not
    // logged, so callers need no separate case.
    EXPECT_EQ(form.Modes().ModesForm()->OnLogQso(rec), 0);
    EXPECT_EQ(form.Audio().AudioRecorderForm()->OnLogRecordingAsQso(rec), 0);
    EXPECT_EQ(form.Logbook().HandleRemoteQsoReceived(remote, QStringLiteral("N1MM"), true, true), 0);
    EXPECT_TRUE(shell.Log.isEmpty());
    // Still the two reports from before, so the contact without a logbook added none.
    EXPECT_EQ(reports().size(), 2);
}

// Plays a whole restore on the live window: suspend, replace the database file, resume. A fast
// timer, a worker thread and a running recording are active when it starts, so the order of the
// steps matters. The trace lines give that order, and direct calls to the stores show whether they
// refuse or work.
TEST(MainRouting, ARestoreClosesEveryStoreStopsTheTimersAndBringsEverythingBackInOrder)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    auto* settings = form.SettingsStorage();

    // A ticking part, and work off the main thread that is saving when the
    // restore begins.
    auto* timer = form.findChild<QTimer*>(QStringLiteral("tmrBandActivity"));
    ASSERT_TRUE(timer);
    std::atomic<int> ticks{0};
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    // A 1 ms interval makes the timer tick many times within the short waits below. The first wait
    // makes sure it really runs before anything is suspended.
    timer->start(1);
    ASSERT_TRUE(PumpUntil([&] { return ticks > 0; }));

    // Both flags are atomic because the worker writes them while the main thread reads them.
    std::atomic<bool> working{false};
    std::atomic<bool> saved{false};
    // The worker takes a ticket, reports that it is inside, and saves only once the suspension has
    // begun. That puts the save exactly where the suspension has to wait for work in flight.
    std::thread worker([&] {
        Storage::TLiveWorkGate::TTicket ticket = form.Routing().LiveWork().TryEnter();
        ASSERT_TRUE(ticket);
        working = true;
        // Waits for the beginning of the suspension, not its end. The suspension waits for this
        // ticket, so waiting for its end would block both threads.
        while (!form.Routing().LiveWork().IsSuspended())
            std::this_thread::yield();
        settings->SaveSetting(QStringLiteral("spot_save"), QStringLiteral("landed"));
        saved = true;
    });
    // The suspension must not start before the worker holds its ticket, since a closed gate gives
    // out none.
    while (!working)
        std::this_thread::yield();
    // A recording in progress is finalised and saved before its store closes.
    QString recError;
    ASSERT_TRUE(form.Audio().AudioRecorder()->StartRecording({}, recError)) << recError.toStdString();
    // Called as the backup service would call it, and done when it returns, so the states can be
    // checked directly afterwards.
    form.Services().BackupService()->OnSuspendLiveStorage();
    // Joined before its results are read. A std::thread destroyed while still joinable would end
    // the program.
    worker.join();
    EXPECT_TRUE(saved);
    // What produces data stops before what stores it: timers and running work come first, and the
    // recorder stops before the recordings store closes, or the finished recording could not be
    // saved.
    EXPECT_EQ(shell.Trace, QStringList({"suspend timers", "suspend work in flight", "suspend recorder", "suspend audio bridge",
                                        "suspend callsign cache", "suspend settings store",
                                        "suspend logbook store", "suspend quick-entry store",
                                        "suspend configuration store", "suspend memory store", "suspend recordings store",
                                        "suspend modes", "suspend ARQ store", "suspend FreeDV store", "suspend CW store"}));
    EXPECT_EQ(form.Audio().AudioRecorder()->GetTelemetry().State, Model::AudioRecording::arsIdle);
    // Read from the file itself, because the window's stores refuse calls by now. The one row is
    // the recording that was still running when the suspension began.
    EXPECT_EQ(Support::Sqlite3Lines(shell.DataDir.DatabasePath(), "SELECT count(*) FROM AudioRecordings;"),
              QStringList{"1"});
    EXPECT_THROW(form.Audio().RecordingStorage()->GetRecordings({}), Storage::TDatabaseError);
    // The save in flight landed before the stores closed.
    EXPECT_EQ(Support::Sqlite3Lines(shell.DataDir.DatabasePath(),
                                    "SELECT SettingValue FROM AppSettings WHERE SettingKey = 'spot_save';"),
              QStringList{"landed"});

    // Suspended: every store call fails at once, no new work gets a ticket, and
    // no timer ticks.
    EXPECT_THROW(settings->LoadSetting(QStringLiteral("theme_mode")), Storage::TDatabaseError);
    EXPECT_THROW(form.ConfigStorage()->LoadProfile(), Storage::TDatabaseError);
    EXPECT_THROW(form.Rig().RigMemoryStorage()->GetPresets(), Storage::TDatabaseError);
    EXPECT_THROW(form.Modes().CwStorage()->GetConversationCount(), Storage::TDatabaseError);
    EXPECT_THROW(form.Modes().FreeDvStorage()->LoadSettings(), Storage::TDatabaseError);
    EXPECT_THROW(form.Modes().ArqStorage()->LoadSettings(), Storage::TDatabaseError);
    EXPECT_THROW(shell.Logbook.Store.Count(), Storage::TDatabaseError);
    EXPECT_THROW(shell.QuickLog.Store.Count(), Storage::TDatabaseError);
    // A refused ticket converts to false, which is how a worker learns that it must not touch the
    // stores.
    EXPECT_FALSE(form.Routing().LiveWork().TryEnter());
    EXPECT_FALSE(timer->isActive());
    // The count is taken after the suspension and compared after 30 ms, in which a 1 ms timer
    // would have ticked again.
    const int ticksAtSuspend = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, ticksAtSuspend);

    // The restore replaces the file; nothing the window does in between opens
    // it again.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(shell.DataDir.DatabasePath() + QLatin1String(suffix));
    // The call may fail because its store is suspended, and that outcome is accepted. What counts
    // is that no file has appeared afterwards.
    try {
        form.Help().ConfigForm()->OnConfigurationChanged()();
    } catch (const Storage::TDatabaseError&) {
        // the configuration store refuses at once
    }
    form.Routing().HandleRigSnapshot(SnapshotIn(Model::RigControl::rcsConnected));
    form.Rig().RigControl()->NotifySnapshotChanged();
    // Runs reactions that were only queued by the calls above, so that they too have had their
    // chance to open the file before it is looked for.
    QCoreApplication::processEvents();
    // Opening a missing SQLite database for writing normally creates it, so a file at this path
    // would give away a store that was used too early.
    EXPECT_FALSE(QFileInfo::exists(shell.DataDir.DatabasePath()));

    // The restored file holds a recording made on another machine.
    Support::Sqlite3Lines(shell.DataDir.DatabasePath(),
                          "CREATE TABLE AudioRecordings (Id INTEGER PRIMARY KEY AUTOINCREMENT, FilePath TEXT NOT NULL, "
                          "Callsign TEXT, CreatedAtUTC REAL DEFAULT 0);"
                          "INSERT INTO AudioRecordings (FilePath, Callsign) VALUES "
                          "('D:\\Radio\\Recordings\\2024-05\\a.wav', 'Q9WIN');");
    // Leaves only the lines of the resume for the two comparisons below.
    shell.Trace.clear();
    shell.Log.clear();
    form.Services().BackupService()->OnResumeLiveStorage();
    // The stores open first, then come the parts that read from them. Work in flight and the
    // timers are let go last, so nothing runs in the background before its data is available.
    EXPECT_EQ(shell.Trace, QStringList({"resume callsign cache", "resume settings store", "resume logbook store", "resume quick-entry store",
                                        "resume configuration store", "resume memory store", "resume recordings store", "resume ARQ store", "resume FreeDV store", "resume CW store",
                                        "resume modes", "resume identity",
                                        "resume lookup window", "resume hints", "resume band activity", "resume logbook", "resume quick-entry log",
                                        "resume rig tab", "resume recorder window", "resume rig-definition editor",
                                        "resume work in flight", "resume timers"}));
    // Each log takes the configuration before it reloads its contacts, and the logbook is done
    // before the quick entry.
    EXPECT_EQ(shell.Log, QStringList({"logbook RefreshFromConfig", "logbook ReloadFromDatabase",
                                      "quick RefreshFromConfig", "quick ReloadFromDatabase"}));
    // Everything works again on the new (here: empty) file.
    EXPECT_EQ(settings->LoadSetting(QStringLiteral("spot_save"), QStringLiteral("(none)")), "(none)");
    EXPECT_NO_THROW(form.ConfigStorage()->LoadProfile());
    EXPECT_TRUE(form.Rig().RigMemoryStorage()->GetPresets().isEmpty());
    EXPECT_EQ(form.Modes().CwStorage()->GetConversationCount(), 0);
    EXPECT_TRUE(form.Modes().FreeDvStorage()->GetRecentRxLogEntries(10).isEmpty());
    EXPECT_TRUE(form.Modes().ArqStorage()->GetRecentSessions(10).isEmpty());
    EXPECT_EQ(shell.Logbook.Store.Count(), 0);
    const auto recordings = form.Audio().RecordingStorage()->GetRecordings({});
    ASSERT_EQ(recordings.size(), 1u);
    // The foreign folder is replaced by this machine's and the part below it is kept:
    // "D:\Radio\Recordings\2024-05\a.wav" becomes "/2024-05/a.wav" under the recordings folder,
    // with forward slashes.
    EXPECT_EQ(recordings[0].FilePath, App::Paths::GetRecordingsDir() + QStringLiteral("/2024-05/a.wav"));
    EXPECT_TRUE(form.Routing().LiveWork().TryEnter());
    EXPECT_TRUE(timer->isActive());
    // Being active is not enough. A tick beyond the count at the suspension shows that the timer
    // really fires again.
    EXPECT_TRUE(PumpUntil([&] { return ticks > ticksAtSuspend; }));
}

// One table drives both entry cards: each row names a tab, a control and the call expected from
// it. The rows run once without controllers, where nothing may be recorded, and once with them,
// where the right log and no other must answer.
TEST(MainForwarding, EveryEntryCardControlReachesItsContactLogController)
{
    TRoutingShell shell(false);
    TMainForm& form = *shell.Form;
    // The window has to be shown, because the simulated clicks, focus changes and keys are meant
    // for visible controls.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tabs = shell.Control<QTabWidget>("tabMainTools");

    struct TCase
    {
        // The page that holds the control: 0 is the rig tab with the quick entry, 1 the logbook.
        // Controls on the other page are hidden.
        int Tab;
        const char* Control;
        // The log's name and its call. The callsign box also reports the key, and 65 is Qt::Key_A,
        // the key typed into the edit boxes.
        const char* Expected;
    } cases[] = {
        {1, "btnLogLookup", "logbook HandleLookupClick"},
        {1, "btnLogNowUtc", "logbook HandleNowUtcClick"},
        {1, "edtLogFreq", "logbook HandleFreqChanged"},
        {1, "cmbLogMode", "logbook HandleModeChanged"},
        {1, "btnLogPullRig", "logbook HandlePullFromRigClick"},
        {1, "btnLogSave", "logbook HandleSaveClick"},
        {1, "btnLogNew", "logbook HandleNewClick"},
        {1, "btnLogDelete", "logbook HandleDeleteClick"},
        {1, "edtLogCallsign", "logbook HandleCallsignKeyDown 65"},
        {0, "btnRigLogLookup", "quick HandleLookupClick"},
        {0, "btnRigLogNow", "quick HandleNowUtcClick"},
        {0, "edtRigLogFreq", "quick HandleFreqChanged"},
        {0, "cmbRigLogMode", "quick HandleModeChanged"},
        {0, "btnRigLogPullRig", "quick HandlePullFromRigClick"},
        {0, "btnRigLogSave", "quick HandleSaveClick"},
        {0, "btnRigLogNew", "quick HandleNewClick"},
        {0, "btnRigLogDelete", "quick HandleDeleteClick"},
        {0, "edtRigLogCallsign", "quick HandleCallsignKeyDown 65"},
    };
    // Chooses the operator's action by the kind of control: a click for a button, a step down for
    // a combo box, a typed letter for an edit box.
    const auto act = [&](const TCase& c) {
        tabs->setCurrentIndex(c.Tab);
        QWidget* w = shell.Control(c.Control);
        if (!w)
            return;
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            // The wiring is under test, not when the logbook enables the button.
            b->setEnabled(true);
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (auto* cmb = qobject_cast<QComboBox*>(w)) {
            // The Down key changes the selection only if there is a second entry to go to.
            if (cmb->count() < 2)
                cmb->addItems({QStringLiteral("SSB"), QStringLiteral("CW")});
            // Starts from the first entry, so the key press moves from 0 to 1. The change then
            // comes from the keyboard, as an operator would make it, and not from the program.
            cmb->setCurrentIndex(0);
            cmb->setFocus();
            QTest::keyClick(cmb, Qt::Key_Down);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // Emptied first, so the typed letter changes the text whatever an earlier pass left in
            // the box.
            e->clear();
            QTest::keyClick(e, Qt::Key_A);
        }
    };
    // Before the controllers exist nothing happens.
    for (const TCase& c : cases)
        act(c);
    EXPECT_TRUE(shell.Log.isEmpty());

    form.Logbook().AttachContactLogControllers(&shell.Logbook, &shell.QuickLog);
    for (const TCase& c : cases) {
        // Focus is given up before the list is cleared. Otherwise leaving the previous callsign
        // box would write its exit call into the next row's result.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        shell.Log.clear();
        act(c);
        // Asks only that the expected call is among those recorded, since one action may cause
        // several, such as a key press and a change of text.
        EXPECT_TRUE(shell.Log.contains(QString::fromLatin1(c.Expected))) << c.Control << ": "
                                                                        << shell.Log.join(" | ").toStdString();
        // The first word of the expected text is the log's name. Each recorded line must start
        // with it, so a control wired to both logs is caught.
        for (const QString& line : shell.Log)
            EXPECT_TRUE(line.startsWith(QString::fromLatin1(c.Expected).section(QLatin1Char(' '), 0, 0)))
                << c.Control << " reached " << line.toStdString();
    }

    // The callsign box: Enter may be swallowed by the controller, and leaving the
    // box is reported.
    for (TFakeContactLog* log : {&shell.Logbook, &shell.QuickLog}) {
        const bool quick = log == &shell.QuickLog;
        tabs->setCurrentIndex(quick ? 0 : 1);
        auto* edit = shell.Control<QLineEdit>(quick ? "edtRigLogCallsign" : "edtLogCallsign");
        edit->clear();
        // The fake now claims each key for itself, as a controller does when it handles Enter. The
        // box must stay empty, and with the switch off the same keys must arrive.
        log->SwallowKeys = true;
        QTest::keyClicks(edit, QStringLiteral("k1"));
        EXPECT_EQ(edit->text(), "") << "swallowed keys do not reach the box";
        log->SwallowKeys = false;
        QTest::keyClicks(edit, QStringLiteral("k1"));
        EXPECT_EQ(edit->text(), "k1");
        shell.Log.clear();
        // Sent straight to the box, so the result does not depend on which window the desktop has
        // given the focus.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &out);
        EXPECT_EQ(shell.Log, QStringList{QString::fromLatin1(quick ? "quick" : "logbook") + " HandleCallsignExit"});
    }
}

// Follows the rig tab's outgoing paths, first offline and then with the fake transceiver
// connected. Values may flow from the rig into a log only while the rig is connected and that log
// is not editing a contact.
TEST(MainForwarding, TheRigTabRoutesToTheLogsTheMemoriesAndTheContactLogTab)
{
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* tabs = shell.Control<QTabWidget>("tabMainTools");
    tabs->setCurrentIndex(0);

    // The VFO display's "+ Save Mem" stores the VFO as a preset.
    QTest::mouseClick(shell.Control<QPushButton>("btnVfoSaveMem"), Qt::LeftButton);
    const auto presets = form.Rig().RigMemoryStorage()->GetPresets();
    ASSERT_EQ(presets.size(), 1);
    // No rig is connected yet, so the preset must hold the frequency that the rig tab keeps by
    // itself.
    EXPECT_EQ(presets.first().FreqAHz, form.Rig().RigControl()->GetCurrentSnapshot().FreqAHz);
    EXPECT_EQ(form.Rig().RigControl()->VfoSavedBannerText(),
              QStringLiteral("MEM SAVED \u2022 ") + presets.first().Name);

    // The rig tab's own controls reach its controller.
    shell.Control<QLineEdit>("edtRigFreqInput")->setText(QStringLiteral("7.0745"));
    // The box takes megahertz: 7.0745 times 1,000,000 gives the 7,074,500 Hz checked below.
    QTest::mouseClick(shell.Control<QPushButton>("btnRigQsy"), Qt::LeftButton);
    EXPECT_EQ(form.Rig().RigControl()->GetCurrentSnapshot().FreqAHz, 7074500);

    // Disconnected: a pull from the rig and the send to the log change nothing.
    shell.Logbook.PullFromRig(&shell.Logbook);
    QTest::mouseClick(shell.Control<QPushButton>("btnRigSyncToLog"), Qt::LeftButton);
    // The lines are joined so that one search covers them all.
    EXPECT_FALSE(shell.Log.join(' ').contains("ApplyRigTelemetry")) << shell.Log.join(" | ").toStdString();
    EXPECT_EQ(tabs->currentIndex(), 0);

    shell.ConnectRig(pty);
    // The quick entry follows the live rig.
    EXPECT_TRUE(PumpUntil([&] { return shell.Log.join(' ').contains("quick SyncLiveFromRigIfIdle"); }))
        << shell.Log.join(" | ").toStdString();
    // Reduces the list to the names of the logs that received rig values. The live rig keeps
    // adding other lines, such as the quick entry's sync, so the whole list could not be compared
    // here.
    const auto applied = [&] {
        QStringList out;
        for (const QString& line : shell.Log)
            if (line.contains(QLatin1String("ApplyRigTelemetry")))
                out << line.section(QLatin1Char(' '), 0, 0);
        return out;
    };

    // Pulls: each log for itself, and only from a log of this window.
    shell.Log.clear();
    shell.Logbook.PullFromRig(&shell.Logbook);
    shell.QuickLog.PullFromRig(&shell.QuickLog);
    // The stranger writes to the same list, so a pull wrongly granted to it would show up by name.
    TFakeContactLog stranger(QStringLiteral("stranger"), shell.Log);
    shell.Logbook.PullFromRig(&stranger);
    EXPECT_EQ(applied(), QStringList({"logbook", "quick"}));
    shell.Logbook.Editing = true;
    shell.Log.clear();
    shell.Logbook.PullFromRig(&shell.Logbook);
    EXPECT_TRUE(applied().isEmpty()) << "a contact being edited keeps its values";

    // Sending to the log fills the entry cards not being edited and shows the log.
    shell.Log.clear();
    QTest::mouseClick(shell.Control<QPushButton>("btnRigSyncToLog"), Qt::LeftButton);
    // The logbook is still editing, so only the quick entry is filled. The window changes to the
    // contact log tab all the same.
    EXPECT_EQ(applied(), QStringList({"quick"}));
    EXPECT_EQ(tabs->currentIndex(), 1);
    shell.Logbook.Editing = false;
    // Back to the rig tab, because the button clicked next is on that page.
    tabs->setCurrentIndex(0);
    shell.Log.clear();
    QTest::mouseClick(shell.Control<QPushButton>("btnRigSyncToLog"), Qt::LeftButton);
    // With no edit open both cards are filled, the quick entry before the logbook.
    EXPECT_EQ(applied(), QStringList({"quick", "logbook"}));
}

// Drags the three splitters of the rig tab with simulated mouse events and checks the geometry,
// the stored settings and the values in memory. A second window on the same data directory then
// shows that the proportions survive a restart.
TEST(MainForwarding, SplitterDragsResizeTheCardsAndStoreTheProportions)
{
    // Lives outside the inner block, so the second window finds the settings stored by the first.
    Support::TAppDataDir dd;
    {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash")};
        TMainForm form(std::move(options));
        // The expected pixel values hold for this window size only.
        form.resize(1040, 900);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Lets pending layout work finish before widths are read.
        QCoreApplication::processEvents();
        QWidget* deck = form.Layout().FindLayoutControl("lytRigTopDeck");
        QWidget* glass = form.Layout().FindLayoutControl("pnlRigGlassDisplay");
        QWidget* keypad = form.Layout().FindLayoutControl("pnlRigKeypad");
        QWidget* logCard = form.Layout().FindLayoutControl("pnlRigLogCard");
        // Checks the starting point: a window 1040 wide leaves 1016 pixels for the deck. If this
        // fails, the numbers below mean nothing, so the test stops.
        ASSERT_EQ(deck->width(), 1016);
        auto* settings = form.SettingsStorage();

        // The VFO display dragged to 200 pixels: the log card gives the width.
        const int logRight = logCard->geometry().right();
        // The distance is the target less the present width, so the display ends at 200 pixels
        // whatever it had before.
        DragSplitter(form.Layout().FindLayoutControl("splitterRigTopLeft"), QPoint(200 - glass->width(), 0));
        EXPECT_EQ(glass->width(), 200);
        // The log card's right edge stays where it was, so only its left edge moved and the keypad
        // was not pushed.
        EXPECT_EQ(logCard->geometry().right(), logRight);
        // Proportions are stored against 1000 pixels here, not the deck's full 1016: 200 / 1000
        // gives "0.2000", written with four decimals.
        EXPECT_EQ(settings->LoadSetting("rig_split_tl"), "0.2000");
        EXPECT_EQ(settings->LoadSetting("rig_split_tr"),
                  Model::Numbers::FormatFixed(keypad->width() / 1000.0, 4));
        EXPECT_FLOAT_EQ(form.UiState().RigTopLeftRatio(), 0.2f);

        // The keypad widened by 100 pixels.
        const int keypadWidth = keypad->width();
        // The keypad lies to the right of its splitter, so a drag to the left, a negative
        // distance, makes it wider.
        DragSplitter(form.Layout().FindLayoutControl("splitterRigTopRight"), QPoint(-100, 0));
        EXPECT_EQ(keypad->width(), keypadWidth + 100);
        EXPECT_EQ(settings->LoadSetting("rig_split_tr"), Model::Numbers::FormatFixed((keypadWidth + 100) / 1000.0, 4));
        // Moving one splitter must leave the other one's stored proportion alone.
        EXPECT_EQ(settings->LoadSetting("rig_split_tl"), "0.2000");

        // The panadapter card dragged to 60 pixels: the rows below follow, the
        // proportion is clamped, the height is kept as it is.
        QWidget* card = form.Layout().FindLayoutControl("pnlRigPanadapterCard");
        QWidget* meters = form.Layout().FindLayoutControl("pnlRigMetersCard");
        QWidget* splitter = form.Layout().FindLayoutControl("splitterRigPan");
        DragSplitter(splitter, QPoint(0, 60 - card->height()));
        EXPECT_EQ(card->height(), 60);
        // QRect::bottom() is the last row inside the rectangle, so the next widget begins one row
        // further down if there is no gap.
        EXPECT_EQ(splitter->y(), card->geometry().bottom() + 1);
        EXPECT_EQ(meters->y(), splitter->geometry().bottom() + 1);
        // The stored proportion stops at its lower limit of 0.14, while the height in pixels is
        // stored unclamped as 60.0. The two settings are therefore not interchangeable.
        EXPECT_EQ(settings->LoadSetting("rig_pan_h_ratio"), "0.1400");
        EXPECT_EQ(settings->LoadSetting("sdrplay_saved_h"), "60.0");
        EXPECT_DOUBLE_EQ(form.Rig().RigControl()->Panadapter().SavedPanHeight(), 60);
        form.close();
    }
    // The next start lays the tab out with them.
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    TMainForm form(std::move(options));
    // The window is not shown here, so these values must have been loaded while it was being
    // built.
    EXPECT_FLOAT_EQ(form.UiState().RigTopLeftRatio(), 0.2f);
    EXPECT_FLOAT_EQ(form.UiState().RigPanHeightRatio(), 0.14f);
}

// Lets CW, FreeDV and ARQ take and release the rig in overlapping turns. The routing must report a
// holder until the last one lets go, and only then may the rig tab drop its lock.
TEST(MainRouting, TheOperatingModesHoldTheRigUntilTheLastOneLetsGo)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    const auto policy = Model::FreeDvRigLock::fdvRigLockSsb;
    auto* rig = form.Rig().RigControl();
    // Each mode's lock reaches the rig tab, which keeps the rig in its mode.
    form.Modes().ModesForm()->OnDecoderActiveChanged(true);
    EXPECT_TRUE(rig->ModeLocks().MaintainCwMode());
    // Without a rig connected, the tab's own snapshot takes the new mode at once.
    EXPECT_EQ(rig->GetCurrentSnapshot().GetActiveMode(), "CW");
    form.Modes().ModesForm()->OnFreeDvRigLockChanged(true, policy);
    EXPECT_TRUE(rig->ModeLocks().IsModeLockActive());
    // CW still holds the rig at this point, yet the policy in force is the one that FreeDV brought
    // along.
    EXPECT_EQ(rig->ModeLocks().GetEffectiveLockPolicy(), policy);
    form.Modes().ModesForm()->OnDecoderActiveChanged(false);
    EXPECT_TRUE(form.Routing().AnyDigitalModemActive()) << "FreeDV still holds the rig";
    EXPECT_TRUE(rig->ModeLocks().IsModeLockActive());
    // ARQ takes its lock before FreeDV gives up its own, so there is no moment without a holder.
    // The release that follows must not free the rig.
    form.Modes().ModesForm()->OnArqRigLockChanged(true, Model::FreeDvRigLock::fdvRigLockData);
    form.Modes().ModesForm()->OnFreeDvRigLockChanged(false, policy);
    EXPECT_TRUE(form.Routing().AnyDigitalModemActive());
    form.Modes().ModesForm()->OnArqRigLockChanged(false, Model::FreeDvRigLock::fdvRigLockData);
    EXPECT_FALSE(form.Routing().AnyDigitalModemActive());
    EXPECT_FALSE(rig->ModeLocks().IsModeLockActive());
    // The hold on CW has to be gone as well, or the rig tab would go on forcing that mode after
    // the decoder stopped.
    EXPECT_FALSE(rig->ModeLocks().MaintainCwMode());
}

// Calls the hook that the band activity list uses for a double click. The callsign must be in the
// quick entry's box and exactly one lookup must be started there, with nothing sent to the
// logbook.
TEST(MainRouting, ADoubleClickedSpotIsLookedUpInTheQuickEntry)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    Model::BandActivity::TBandSpot spot;
    spot.Callsign = QStringLiteral("EA8XYZ");
    form.Rig().RigControl()->OnActivitySpotDblClick(spot);
    EXPECT_EQ(shell.Control<QLineEdit>("edtRigLogCallsign")->text(), "EA8XYZ");
    EXPECT_EQ(shell.Log, QStringList{"quick TriggerCallsignLookup 0"});
    // Without a quick entry nothing changes.
    form.Logbook().AttachContactLogControllers(&shell.Logbook, nullptr);
    shell.Log.clear();
    spot.Callsign = QStringLiteral("K2ZZZ");
    form.Rig().RigControl()->OnActivitySpotDblClick(spot);
    // The box keeps the earlier callsign. A new one without a lookup behind it would leave the
    // card half filled.
    EXPECT_EQ(shell.Control<QLineEdit>("edtRigLogCallsign")->text(), "EA8XYZ");
    EXPECT_TRUE(shell.Log.isEmpty());
}

// Clicks the rig tab's buttons without a radio and compares snapshots taken before and after.
// Where the tab keeps the state itself its own snapshot is read, and for the receiver buttons the
// rig service's.
TEST(MainForwarding, EveryRigTabButtonReachesTheRigTabController)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* rig = form.Rig().RigControl();
    // Returns copies from before and after the click, so each check sees the effect of that one
    // click, whatever the earlier ones left behind.
    const auto click = [&](const char* AName) {
        TRigSnapshot before = rig->GetCurrentSnapshot();
        auto* b = shell.Control<QPushButton>(AName);
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        return std::pair{before, rig->GetCurrentSnapshot()};
    };
    // Offline the rig tab keeps the VFO state itself, so every button shows on
    // the tab's snapshot.
    for (const char* band : {"160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m", "2m", "70cm"}) {
        // Puts the name together from the band, "20m" giving "btnBand20m". The temporary string
        // lives until the call has returned, which is long enough for the pointer passed in.
        const auto [before, after] = click(qPrintable(QStringLiteral("btnBand%1").arg(QLatin1String(band))));
        EXPECT_EQ(after.GetBandName(), QLatin1String(band));
    }
    // Each button with its change in hertz: M in the name steps down, P steps up.
    const std::pair<const char*, std::int64_t> steps[] = {
        {"btnStepM100k", -100000}, {"btnStepM10k", -10000}, {"btnStepM1k", -1000}, {"btnStepM100", -100},
        {"btnStepP100", 100},      {"btnStepP1k", 1000},    {"btnStepP10k", 10000}, {"btnStepP100k", 100000},
    };
    // The band loop ended on 70cm, so this sets a known starting band. The steps go down by
    // 111,100 Hz in total and then up by the same amount, which ends where it began.
    click("btnBand20m");
    for (const auto& [name, delta] : steps) {
        const auto [before, after] = click(name);
        EXPECT_EQ(after.GetActiveFreqHz() - before.GetActiveFreqHz(), delta) << name;
    }
    {
        const auto [before, after] = click("btnRigSwapAB");
        // Both directions are compared with the state before the click, so a plain copy of one VFO
        // to the other would fail.
        EXPECT_EQ(after.FreqAHz, before.FreqBHz);
        EXPECT_EQ(after.FreqBHz, before.FreqAHz);
    }
    {
        const auto [before, after] = click("btnRigEqAB");
        EXPECT_EQ(after.FreqBHz, before.FreqAHz);
    }
    {
        const auto [before, after] = click("btnRigSplit");
        // A toggle: only the change is checked, so the test does not depend on the state it starts
        // from.
        EXPECT_NE(after.SplitEnabled, before.SplitEnabled);
    }
    {
        const auto [before, after] = click("btnRigSelectVfo");
        EXPECT_NE(after.IsVfoBActive(), before.IsVfoBActive());
    }
    TRigSnapshot rit = rig->GetCurrentSnapshot();
    // Gives the button something to undo. With the offset already at zero the check would pass
    // even if the click did nothing.
    rit.RitEnabled = true;
    rit.RitOffsetHz = 250;
    rig->ApplySnapshot(rit);
    {
        const auto [before, after] = click("btnRigRitZero");
        EXPECT_FALSE(after.RitEnabled);
        EXPECT_EQ(after.RitOffsetHz, 0);
    }

    // The receiver buttons reach the rig service even without a rig.
    const TRigSnapshot rxBefore = form.Rig().RigControlService()->GetLatestSnapshot();
    // Each button is clicked once only, since a second click on a toggle would undo the first and
    // hide it from the comparison below.
    for (const char* name : {"btnRigPreamp", "btnRigAtt", "btnRigAgc", "btnRigNb", "btnRigNr", "btnRigAtu"})
        click(name);
    const TRigSnapshot rxAfter = form.Rig().RigControlService()->GetLatestSnapshot();
    // One field for each of the six buttons, so a button wired to the wrong function leaves its
    // own field unchanged.
    EXPECT_NE(rxAfter.PreampDb, rxBefore.PreampDb);
    EXPECT_NE(rxAfter.AttenuatorDb, rxBefore.AttenuatorDb);
    EXPECT_NE(rxAfter.AgcMode, rxBefore.AgcMode);
    EXPECT_NE(rxAfter.NoiseBlanker, rxBefore.NoiseBlanker);
    EXPECT_NE(rxAfter.NoiseReduction, rxBefore.NoiseReduction);
    EXPECT_NE(rxAfter.TunerOn, rxBefore.TunerOn);

    // Enter in the frequency entry tunes; the mode combo and the extended-CAT
    // switch change the tab's state.
    auto* entry = shell.Control<QLineEdit>("edtRigFreqInput");
    entry->setFocus();
    entry->setText(QStringLiteral("14.0740"));
    // Return takes the place of the button here: 14.0740 MHz must arrive as 14,074,000 Hz.
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(rig->GetCurrentSnapshot().GetActiveFreqHz(), 14074000);
    auto* mode = shell.Control<QComboBox>("cmbRigMode");
    const int cw = mode->findText(QStringLiteral("CW"));
    // findText gives -1 for a missing entry, and selecting that would clear the box, so the test
    // stops first.
    ASSERT_GE(cw, 0);
    mode->setCurrentIndex(cw);
    EXPECT_EQ(rig->GetCurrentSnapshot().GetActiveMode(), "CW");
    auto* ext = shell.Control<QCheckBox>("chkRigExtMeters");
    const bool extBefore = rig->GetCurrentSnapshot().ExtendedCatEnabled;
    QTest::mouseClick(ext, Qt::LeftButton);
    EXPECT_NE(rig->GetCurrentSnapshot().ExtendedCatEnabled, extBefore);
}

// Compares each field of the control structures with the object name its control should have. All
// kinds go through one list of names and base pointers, so two fields of the same type that were
// swapped are found, which the compiler cannot do.
TEST(MainRouting, TheTabsAreHandedTheirControlsByName)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    // Each field holds the control of its name (null: the control is missing or
    // of another kind).
    const auto expectNamed = [](const char* AWhat, const std::vector<std::pair<const char*, QObject*>>& AFields) {
        for (const auto& [name, control] : AFields) {
            // Must be an ASSERT, as the next line uses the pointer. It leaves only this helper, so
            // the caller's other groups are still checked.
            ASSERT_TRUE(control) << AWhat << ": " << name;
            EXPECT_EQ(control->objectName(), QLatin1String(name)) << AWhat;
        }
    };

    const View::RigControl::TRigControlControls& r = form.Rig().RigControl()->Controls();
    // A vector, because the band buttons are added further down. The step buttons are listed by
    // index, so their order in the array is checked as well.
    std::vector<std::pair<const char*, QObject*>> rig = {
        {"recRigToolbar", r.RecToolbar},
        {"lblRigEngine", r.LblEngine},
        {"cmbRigEngine", r.CmbEngine},
        {"cmbRigModel", r.CmbModel},
        {"lblRigPoll", r.LblPoll},
        {"cmbRigPort", r.CmbPort},
        {"btnRigScanPorts", r.BtnScanPorts},
        {"cmbRigBaud", r.CmbBaud},
        {"cmbRigLines", r.CmbLines},
        {"cmbRigPollRate", r.CmbPollRate},
        {"chkRigExtMeters", r.ChkExtMeters},
        {"btnRigConnect", r.BtnConnect},
        {"btnRigSyncToLog", r.BtnSyncToLog},
        {"recRigStatusPill", r.RecStatusPill},
        {"lblRigStatusInfo", r.LblStatusInfo},
        {"lytRigTopDeck", r.LytTopDeck},
        {"pnlRigGlassDisplay", r.PnlGlassDisplay},
        {"btnVfoSelfSpot", r.BtnVfoSelfSpot},
        {"btnVfoSaveMem", r.BtnVfoSaveMem},
        {"pnlRigKeypad", r.PnlKeypad},
        {"lblRigKeypadTitle", r.LblKeypadTitle},
        {"cmbRigModeWarn", r.CmbModeWarn},
        {"edtRigFreqInput", r.EdtFreqInput},
        {"btnRigQsy", r.BtnQsy},
        {"cmbRigTuneStep", r.CmbTuneStep},
        {"btnRigSelectVfo", r.BtnSelectVfo},
        {"btnRigSwapAB", r.BtnSwapAB},
        {"btnRigEqAB", r.BtnEqAB},
        {"btnRigSplit", r.BtnSplit},
        {"btnRigRitZero", r.BtnRitZero},
        {"btnStepM100k", r.BtnSteps[0]},
        {"btnStepM10k", r.BtnSteps[1]},
        {"btnStepM1k", r.BtnSteps[2]},
        {"btnStepM100", r.BtnSteps[3]},
        {"btnStepP100", r.BtnSteps[4]},
        {"btnStepP1k", r.BtnSteps[5]},
        {"btnStepP10k", r.BtnSteps[6]},
        {"btnStepP100k", r.BtnSteps[7]},
        {"cmbRigMode", r.CmbMode},
        {"cmbRigFilter", r.CmbFilter},
        {"btnRigPreamp", r.BtnPreamp},
        {"btnRigAtt", r.BtnAtt},
        {"btnRigAgc", r.BtnAgc},
        {"btnRigNb", r.BtnNb},
        {"btnRigNr", r.BtnNr},
        {"btnRigAtu", r.BtnAtu},
        {"btnRigPtt", r.BtnPtt},
        {"pnlRigPanadapterCard", r.PnlPanCard},
        {"recPanToolbar", r.RecPanToolbar},
        {"lblPanTitle", r.LblPanTitle},
        {"cmbPanDevice", r.CmbPanDevice},
        {"btnPanScan", r.BtnPanScan},
        {"btnPanStart", r.BtnPanStart},
        {"cmbPanSpan", r.CmbPanSpan},
        {"cmbPanAnt", r.CmbPanAnt},
        {"cmbPanGain", r.CmbPanGain},
        {"cmbPanRef", r.CmbPanRef},
        {"cmbPanPalette", r.CmbPanPalette},
        {"pnlPanSens", r.PnlPanSens},
        {"chkPanTrack", r.ChkPanTrack},
        {"chkPanPeaks", r.ChkPanPeaks},
        {"btnPanCfg", r.BtnPanCfg},
        {"btnPanExpand", r.BtnPanExpand},
        {"lblPanStatus", r.LblPanStatus},
        {"recPanAdapterCfg", r.RecPanAdapterCfg},
        {"lblPanFreqMode", r.LblPanFreqMode},
        {"cmbPanFreqMode", r.CmbPanFreqMode},
        {"lblPanFreqVal", r.LblPanFreqVal},
        {"edtPanFreqMHz", r.EdtPanFreqMHz},
        {"lblPanPpm", r.LblPanPpm},
        {"edtPanPpm", r.EdtPanPpm},
        {"chkPanSwapIq", r.ChkPanSwapIq},
        {"chkPanBiasTee", r.ChkPanBiasTee},
        {"lblPanNetHost", r.LblPanNetHost},
        {"edtPanNetHost", r.EdtPanNetHost},
        {"chkPanProbeHl2", r.ChkPanProbeHl2},
        {"chkPanProbeSoapy", r.ChkPanProbeSoapy},
        {"btnPanApplyCfg", r.BtnPanApplyCfg},
        {"pnlPanCanvas", r.PnlPanCanvas},
        {"splitterRigPan", r.SplitterPan},
        {"pnlRigMetersCard", r.PnlMetersCard},
        {"lytRigBottomDeck", r.LytBottomDeck},
        {"pnlRigChartCard", r.PnlChartCard},
        {"pnlRigSolarCard", r.PnlSolarCard},
        {"aniSolarLoading", r.AniSolarLoading},
        {"btnSolarRefresh", r.BtnSolarRefresh},
        {"pnlRigActivityCard", r.PnlActivityCard},
        {"recRigActivityHdr", r.RecActivityHdr},
        {"lblRigActivityHdr", r.LblActivityHdr},
        {"lblRigActivityCount", r.LblActivityCount},
        {"btnRigActivityRefresh", r.BtnActivityRefresh},
        {"gridRigActivity", r.GridActivity},
    };
    const char* bands[] = {"160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m", "6m", "2m", "70cm"};
    // The loop below uses an index from this list on the array of buttons, so the sizes must agree
    // first.
    ASSERT_EQ(std::size(bands), r.BtnBands.size());
    // The list of fields stores bare character pointers, so these strings have to stay alive until
    // the check is done.
    std::vector<QByteArray> bandNames;
    for (const char* band : bands)
        bandNames.push_back("btnBand" + QByteArray(band));
    // A second loop, so that the pointers are taken only when the vector of names no longer grows.
    for (std::size_t i = 0; i < bandNames.size(); ++i)
        rig.emplace_back(bandNames[i].constData(), r.BtnBands[i]);
    expectNamed("rig tab", rig);

    // The two entry cards: the same fields, the quick entry without the list.
    using Model::ContactLogSeams::TContactLogControls;
    // One table serves both cards, with the two names of each field side by side. A field added to
    // the entry card needs one new row here.
    const auto entryFields = [](const TContactLogControls& c, bool AQuick) {
        // The names are string literals, so the pointers stay valid after the list has been
        // returned.
        const auto n = [AQuick](const char* ALog, const char* AQuickName) { return AQuick ? AQuickName : ALog; };
        return std::vector<std::pair<const char*, QObject*>>{
            {n("recLogEntryCard", "pnlRigLogCard"), c.RecEntryCard},
            {n("lblLogEntryTitle", "lblRigLogTitle"), c.LblEntryTitle},
            {n("lblLogCallsign", "lblRigLogCallsign"), c.LblCallsign},
            {n("edtLogCallsign", "edtRigLogCallsign"), c.EdtCallsign},
            {n("btnLogLookup", "btnRigLogLookup"), c.BtnLookup},
            {n("aniLogLoading", "aniRigLogLoading"), c.AniLoading},
            {n("lblLogUtcTime", "lblRigLogUtc"), c.LblUtcTime},
            {n("edtLogUtcTime", "edtRigLogUtc"), c.EdtUtcTime},
            {n("btnLogNowUtc", "btnRigLogNow"), c.BtnNowUtc},
            {n("lblLogFreq", "lblRigLogFreq"), c.LblFreq},
            {n("edtLogFreq", "edtRigLogFreq"), c.EdtFreq},
            {n("lblLogBand", "lblRigLogBand"), c.LblBand},
            {n("cmbLogBand", "cmbRigLogBand"), c.CmbBand},
            {n("lblLogMode", "lblRigLogMode"), c.LblMode},
            {n("cmbLogMode", "cmbRigLogMode"), c.CmbMode},
            {n("lblLogRstSent", "lblRigLogRstS"), c.LblRstSent},
            {n("edtLogRstSent", "edtRigLogRstS"), c.EdtRstSent},
            {n("lblLogRstRcvd", "lblRigLogRstR"), c.LblRstRcvd},
            {n("edtLogRstRcvd", "edtRigLogRstR"), c.EdtRstRcvd},
            {n("lblLogPower", "lblRigLogPower"), c.LblPower},
            {n("edtLogPower", "edtRigLogPower"), c.EdtPower},
            {n("lblLogName", "lblRigLogName"), c.LblName},
            {n("edtLogName", "edtRigLogName"), c.EdtName},
            {n("lblLogLocation", "lblRigLogLocation"), c.LblLocation},
            {n("edtLogLocation", "edtRigLogLocation"), c.EdtLocation},
            {n("lblLogCountry", "lblRigLogCountry"), c.LblCountry},
            {n("edtLogCountry", "edtRigLogCountry"), c.EdtCountry},
            {n("lblLogGrid", "lblRigLogGrid"), c.LblGrid},
            {n("edtLogGrid", "edtRigLogGrid"), c.EdtGrid},
            {n("lblLogActivityRef", "lblRigLogRef"), c.LblActivityRef},
            {n("edtLogActivityRef", "edtRigLogRef"), c.EdtActivityRef},
            {n("lblLogNotes", "lblRigLogNotes"), c.LblNotes},
            {n("edtLogNotes", "edtRigLogNotes"), c.EdtNotes},
            {n("btnLogPullRig", "btnRigLogPullRig"), c.BtnPullRig},
            {n("btnLogSave", "btnRigLogSave"), c.BtnSave},
            {n("btnLogNew", "btnRigLogNew"), c.BtnNew},
            {n("btnLogDelete", "btnRigLogDelete"), c.BtnDelete},
        };
    };
    const TContactLogControls quick = form.Logbook().BuildRigQuickLogControls();
    expectNamed("quick entry", entryFields(quick, true));
    expectNamed("quick entry status", {{"recRigLogStatus", quick.RecStatusBar},
                                       {"lblRigLogStatusBadge", quick.LblStatusBadge},
                                       {"lblRigLogStatusDetail", quick.LblStatusDetail}});
    EXPECT_TRUE(quick.CompactMode);
    // These fields must be null and not just hidden, because null is how the quick entry's
    // structure says that it has no list.
    for (QObject* none : std::initializer_list<QObject*>{quick.PnlGridCard, quick.RecGridToolbar, quick.LblLogCount,
                                                         quick.EdtSearch, quick.BtnExportAdif, quick.Grid})
        EXPECT_FALSE(none) << "the quick entry has no list";

    const TContactLogControls logbook = form.Logbook().BuildContactLogControls();
    expectNamed("logbook", entryFields(logbook, false));
    EXPECT_FALSE(logbook.CompactMode);
}

// Saves a profile, calls the configuration hook and checks the title and both logs. The second
// half asks the recorder's hook for a draft: a log with a callsign wins, otherwise the selected
// tab decides, and empty band or mode fields come from the rig tab.
TEST(MainRouting, AConfigurationChangeRefreshesTheTabsAndTheRecorderTakesTheSelectedTabsDraft)
{
    TRoutingShell shell;
    TMainForm& form = *shell.Form;
    auto profile = form.ConfigStorage()->LoadProfile();
    profile.PrimaryCallsign = QStringLiteral("k1abc");
    form.ConfigStorage()->SaveProfile(profile);
    // The first pair of brackets returns the stored callback and the second one calls it. Saving
    // through the storage alone does not go through this hook, so the test calls it itself.
    form.Help().ConfigForm()->OnConfigurationChanged()();
    // The profile holds "k1abc", and the title shows it in capitals.
    EXPECT_TRUE(form.windowTitle().endsWith(QLatin1String("  [K1ABC]"))) << form.windowTitle().toStdString();
    // Both logs take the new configuration, but neither reloads its contacts for it.
    EXPECT_EQ(shell.Log, QStringList({"logbook RefreshFromConfig", "quick RefreshFromConfig"}));

    // Neither entry has a callsign: the selected tab's draft, its empty rig
    // fields from the rig tab's (offline) state, the power left empty.
    shell.QuickLog.Draft.FrequencyKHz = 3573;
    // The two drafts have different frequencies, so the result shows which log it came from.
    shell.Logbook.Draft.FrequencyKHz = 7074;
    shell.Logbook.Draft.Mode = QStringLiteral("FT8");
    auto* tabs = shell.Control<QTabWidget>("tabMainTools");
    tabs->setCurrentIndex(1);
    TContactRecord draft = form.Audio().AudioRecorderForm()->OnPullLiveQsoDraft();
    // Frequency and mode were filled in by the logbook's draft and must not be replaced by the rig
    // tab's values.
    EXPECT_EQ(draft.FrequencyKHz, 7074);
    EXPECT_EQ(draft.Mode, "FT8");
    // The draft left the band empty, so it comes from the rig tab's snapshot. It is not worked out
    // from the draft's 7074 kHz.
    EXPECT_EQ(draft.Band, form.Rig().RigControl()->GetCurrentSnapshot().GetBandName());
    EXPECT_TRUE(draft.PowerWatts.isEmpty());
    tabs->setCurrentIndex(0);
    // Only the selected tab has changed since the last call, and the quick entry's 3573 kHz now
    // comes back.
    EXPECT_EQ(form.Audio().AudioRecorderForm()->OnPullLiveQsoDraft().FrequencyKHz, 3573);
    // A callsign decides over the tab.
    shell.Logbook.Draft.Callsign = QStringLiteral("W1AW");
    // The rig tab is still selected, yet the logbook's draft is returned, because it is the one
    // with a callsign.
    EXPECT_EQ(form.Audio().AudioRecorderForm()->OnPullLiveQsoDraft().Callsign, "W1AW");
}
