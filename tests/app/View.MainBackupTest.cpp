// Backup and restore through the whole program: the window from the menu on the
// program's service, a restore from the window while the rig is connected and
// work holding a store ticket is under way, and the exit backup on closing.
#include "View.Main.h"

#include "App.Paths.h"
#include "Model.MainMenu.h"
#include "Service.Backup.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Storage.CallsignCache.h"
#include "Storage.Config.h"
#include "Storage.ContactLog.h"
#include "Storage.AudioRecording.h"
#include "Storage.ArqData.h"
#include "Storage.CwConversations.h"
#include "Storage.FreeDV.h"
#include "Storage.RigMemory.h"
#include "Support.AppDataDir.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "View.BackupRestore.h"
#include "View.ContactLog.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.Splash.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using Support::PumpUntil;
using View::BackupRestore::TBackupRestoreForm;

namespace {

// Gives bare file names sorted by name, so a caller needing a full path has to put the folder in
// front again. The filter takes every zip in the folder, which is why a restore's safety snapshot
// counts beside the archive it came from.
QStringList BackupArchives()
{
    return QDir(App::Paths::GetBackupsDir()).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
}

// Answers every question of the backup window with AAnswer and keeps what it said.
struct TDialogs
{
    QStringList Asked;
    QStringList Shown;
    // Read at the moment a question is asked, not when Bind runs, so a test may change it between
    // two questions. The default of true lets a confirmation go through.
    bool Answer = true;
    // Both callbacks capture this object by pointer, so it has to stay in place for as long as the
    // form can still ask or tell something.
    void Bind(TBackupRestoreForm& AForm)
    {
        AForm.Dialogs.AskYesNo = [this](QWidget*, const QString& AText, bool) {
            Asked << AText;
            return Answer;
        };
        AForm.Dialogs.ShowMessage = [this](QWidget*, const QString& AText) { Shown << AText; };
    }
};

} // namespace

TEST(MainBackup, TheMenuOpensTheWindowOnTheProgramsServiceWithHelpAndTheme)
{
    // Declared ahead of the form: locals die in reverse order, so the form closes down while this
    // object and the trace it writes to still exist.
    Support::TAppDataDir dd;
    QStringList trace;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-dark")};
    options.OnTrace = [&](const QString& s) { trace << s; };
    TMainForm form(std::move(options));
    TBackupRestoreForm* window = form.Services().BackupRestoreForm();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(form.Services().BackupService(), nullptr);
    // Compares pointers: the window has to work on the very service object the program holds, not
    // on a second one of its own.
    EXPECT_EQ(window->BackupService(), form.Services().BackupService());
    EXPECT_EQ(form.ToolWindows().Binding(Model::MainMenu::twBackupRestore).Window.data(), window);
    EXPECT_TRUE(window->IsDark());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The window exists from the start but stays hidden, so the visibility checked after the menu
    // click can only come from that click.
    EXPECT_FALSE(window->isVisible());

    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnHamburgerMenu")), Qt::LeftButton);
    auto* entry = form.findChild<QPushButton*>(QStringLiteral("btnMenuBackupRestore"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(form.findChild<QWidget*>(QStringLiteral("popupHamburgerMenu"))->isVisible());
    // Opening lists the (empty) Backups folder through the program's service.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblBkpStatusPill"))->text(), QStringLiteral("NO BACKUPS YET"));

    // F1 inside it asks the main window for help on it.
    trace.clear();
    // The trace was emptied just before, so a help line found now was caused by this key press.
    QTest::keyClick(window, Qt::Key_F1);
    ASSERT_FALSE(trace.filter(QStringLiteral("help ")).isEmpty());
    EXPECT_TRUE(trace.filter(QStringLiteral("help ")).first().startsWith(QLatin1String("help BackupRestoreForm")))
        << trace.join(" | ").toStdString();

    // The menu entry tells it is open; Ctrl+Shift+B hides it.
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnHamburgerMenu")), Qt::LeftButton);
    // Qt shows a doubled ampersand on a button as a single one, but text() returns the raw string,
    // so the comparison needs both.
    EXPECT_EQ(entry->text(), QStringLiteral("   Backup && Restore (Open) [Ctrl+Shift+B]"));
    form.findChild<QWidget*>(QStringLiteral("popupHamburgerMenu"))->hide();
    // A shortcut with Qt's default window context fires only in the active window, so the main
    // window is made active before the key is sent.
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(window->isVisible());
}

// Runs in three states: a preset and a rig definition go into an archive, both are then deleted
// from the live data, and the restore has to bring them back. A value saved after the archive was
// made has to vanish in turn, which proves that the data was replaced and not merged.
TEST(MainBackup, ARestoreWithTheRigConnectedWaitsForWorkSuspendsEveryStoreAndShowsTheRestoredData)
{
    Support::TAppDataDir dd;
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());
    QStringList trace;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-nosplash")};
    options.ShowMessage = [](const QString&, bool) {};
    // Keeps only the suspend and resume lines, so that the first and last entries can be checked
    // at the end without other trace output getting between them.
    options.OnTrace = [&](const QString& s) {
        if (s.startsWith(QLatin1String("suspend ")) || s.startsWith(QLatin1String("resume ")))
            trace << s;
    };
    TMainForm form(std::move(options));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The connect request below is held back until the service reports that it is idle. The
    // callback writes to this local, so the test waits here for it.
    bool idle = false;
    form.Rig().RigControlService()->WhenIdle([&] { idle = true; });
    ASSERT_TRUE(PumpUntil([&] { return idle; }));

    auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
    config.RigType = QStringLiteral("TS-590S");
    // The fake rig's pseudo-terminal stands in for a serial port: the path StartPty returned is
    // used as the port name.
    config.CustomPortName = QString::fromStdString(pty);
    config.PollMs = 50;
    form.Rig().RigControlService()->Connect(Model::RigControl::crxRig1, config, 100, true);
    ASSERT_TRUE(PumpUntil([&] { return form.Rig().RigControl()->IsRigConnected(); }))
        << form.Rig().RigControlService()->GetLatestSnapshot().StatusText.toStdString();

    // What the archive holds: a memory preset and a rig definition of its own.
    const QString rigs = form.Rig().RigControlService()->GetRigsFolder();
    // The model list names a definition after its file, so this copy appears there as "Restored
    // 590" while behaving exactly like the TS-590S it was copied from.
    const QString restoredRig = rigs + QStringLiteral("/Restored 590.ini");
    ASSERT_TRUE(QFile::copy(rigs + QStringLiteral("/TS-590S.ini"), restoredRig));
    Model::RigControl::TRigMemoryPreset preset;
    preset.Name = QStringLiteral("ARCHIVED 40M");
    preset.FreqAHz = 7030000;
    preset.ModeA = QStringLiteral("CW");
    const std::int64_t presetId = form.Rig().RigMemoryStorage()->SavePreset(preset);
    ASSERT_GT(presetId, 0);
    Model::Backup::TBackupArchiveInfo archive;
    QString error;
    // Fills in archive, whose path and file name are compared later with the window's selection,
    // the completion message and the footer. It has to run before the deletions below, or the
    // archive would have nothing to bring back.
    ASSERT_TRUE(form.Services().BackupService()->CreateManagedBackup(false, QStringLiteral("before"), archive, error, false))
        << error.toStdString();
    // Then the live data moves on.
    ASSERT_TRUE(form.Rig().RigMemoryStorage()->DeletePreset(presetId));
    ASSERT_TRUE(QFile::remove(restoredRig));
    form.Rig().RigControl()->ReloadRigDefinitions(QString());
    auto* model = form.findChild<QComboBox*>(QStringLiteral("cmbRigModel"));
    ASSERT_NE(model, nullptr);
    // Waits until the entry has really gone from the list; otherwise finding it after the restore
    // would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return model->findText(QStringLiteral("Restored 590")) < 0; }));
    // Reloading the definitions reconnects the rig.
    ASSERT_TRUE(PumpUntil([&] {
        return form.Rig().RigControlService()->GetLatestSnapshot().State == Model::RigControl::rcsConnected;
    })) << form.Rig().RigControlService()->GetLatestSnapshot().StatusText.toStdString();

    // The memory window is open, and so is the backup window with the archive.
    View::RigMemory::TRigMemoryForm* memory = form.Rig().RigMemoryForm();
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(memory->isVisible());
    // Asks the open window for its presets rather than the store, so the check after the restore
    // also shows that the window was refreshed.
    const auto memoryShows = [&](const QString& AName) {
        for (const auto& p : memory->Presets())
            if (p.Name == AName)
                return true;
        return false;
    };
    EXPECT_FALSE(memoryShows(QStringLiteral("ARCHIVED 40M")));
    TBackupRestoreForm* window = form.Services().BackupRestoreForm();
    TDialogs dialogs;
    dialogs.Bind(*window);
    QTest::keyClick(&form, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(window->isVisible());
    // The archive is already selected when the window opens, and the restore button pressed
    // further down acts on that selection.
    ASSERT_EQ(window->SelectedFilePath(), archive.FilePath);

    // Work off the main thread holds a store ticket when the restore begins; it
    // finishes its store call once the gate has closed, before any store does.
    std::atomic<bool> working{false};
    std::atomic<bool> saved{false};
    std::atomic<bool> gotTicket{false};
    // The worker takes its ticket and reports back before the restore starts, waits for the gate
    // to close, and only then saves. The ticket is released when the lambda ends, after the save,
    // so a restore that waits for tickets cannot reach the stores before the value is written.
    std::thread worker([&] {
        Storage::TLiveWorkGate::TTicket ticket = form.Routing().LiveWork().TryEnter();
        gotTicket = bool(ticket);
        // Set after gotTicket, so once the main thread sees working it can rely on gotTicket. It
        // is set even without a ticket, or the main thread would wait forever.
        working = true;
        if (!ticket)
            return;
        while (!form.Routing().LiveWork().IsSuspended())
            std::this_thread::yield();
        // Leaves time for a restore that does not wait for tickets to close the stores first; the
        // save would then come too late and saved could stay false.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An exception leaving a thread function ends the whole process, so a failed save is
        // caught here and shows only as saved staying false.
        try {
            form.SettingsStorage()->SaveSetting(QStringLiteral("spot_save"), QStringLiteral("landed"));
            saved = true;
        } catch (...) {
        }
    });
    // Without this wait the restore could close the gate before the worker had asked for its
    // ticket.
    while (!working)
        std::this_thread::yield();
    if (!gotTicket) {
        // FAIL returns from the test, and destroying a thread that was not joined terminates the
        // program, so the join comes first.
        worker.join();
        FAIL() << "no ticket while the gate was open";
    }

    // At the moment the files are swapped: which stores let go, and the gate.
    std::map<std::string, bool> suspended;
    // Starts at a value no ticket count can have, so the check for 0 fails if the hook never ran.
    int ticketsOut = -1;
    bool rigConnectedDuringSwap = false;
    QString swapStatus;
    // The hook only records, and the checks follow after the restore. It is called with the name
    // of a step; the states are read at "suspended" and every other step is passed over.
    form.Services().BackupService()->SetRestoreStepHook([&](const char* AStep) {
        if (std::string(AStep) != "suspended")
            return;
        suspended = {
            {"callsign cache", form.Lookup().CallsignCache()->IsSuspended()},
            {"settings store", form.SettingsStorage()->IsSuspended()},
            {"configuration store", form.ConfigStorage()->IsSuspended()},
            {"logbook store", form.Logbook().ContactLog()->LogStorage().IsSuspended()},
            {"quick-entry store", form.Logbook().RigQuickLog()->LogStorage().IsSuspended()},
            {"memory store", form.Rig().RigMemoryStorage()->IsSuspended()},
            {"ARQ store", form.Modes().ArqStorage()->IsSuspended()},
            {"FreeDV store", form.Modes().FreeDvStorage()->IsSuspended()},
            {"CW store", form.Modes().CwStorage()->IsSuspended()},
            {"recordings store", form.Audio().RecordingStorage()->IsSuspended()},
        };
        ticketsOut = form.Routing().LiveWork().TicketsOut();
        rigConnectedDuringSwap = form.Rig().RigControlService()->GetLatestSnapshot().State == Model::RigControl::rcsConnected;
        swapStatus = form.Rig().RigControlService()->GetLatestSnapshot().StatusText;
    });
    // The restore is finished when this click returns: the messages and the footer are checked
    // below without running the event loop again.
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btnBkpRestoreSelected")), Qt::LeftButton);
    worker.join();

    EXPECT_TRUE(saved) << "the work holding a ticket was let finish before the stores closed";
    EXPECT_EQ(ticketsOut, 0);
    EXPECT_TRUE(rigConnectedDuringSwap) << swapStatus.toStdString();
    for (const auto& [name, isSuspended] : suspended)
        EXPECT_TRUE(isSuspended) << name;
    // The loop above passes on an empty map, so the count proves that the hook ran and that all
    // ten stores were looked at.
    EXPECT_EQ(suspended.size(), 10u);
    ASSERT_EQ(dialogs.Shown.size(), 1) << dialogs.Shown.join('\n').toStdString();
    EXPECT_TRUE(dialogs.Shown[0].startsWith(QStringLiteral("Restore Complete!\r\n\r\nRestored from: ") + archive.FileName))
        << dialogs.Shown[0].toStdString();
    const QString footer = window->findChild<QLabel*>(QStringLiteral("lblBkpFooterStatus"))->text();
    // The footer is rich text: the names arrive escaped.
    EXPECT_TRUE(footer.startsWith(
        QStringLiteral("Restored \"%1\" successfully (Safety snapshot saved: Quillhaven_PreRestore_Safety_")
            .arg(archive.FileName)
            .toHtmlEscaped()))
        << footer.toStdString();
    // The timers have to be the first thing stopped and the last thing started, with every other
    // suspend and resume in between.
    EXPECT_EQ(trace.first(), QStringLiteral("suspend timers"));
    EXPECT_EQ(trace.last(), QStringLiteral("resume timers"));
    EXPECT_FALSE(form.Routing().LiveStorageSuspended());

    // The stores work on the restored file, and the windows show what it holds.
    EXPECT_EQ(form.SettingsStorage()->LoadSetting(QStringLiteral("spot_save"), QStringLiteral("(none)")),
              QStringLiteral("(none)"));
    EXPECT_TRUE(memoryShows(QStringLiteral("ARCHIVED 40M")));
    EXPECT_EQ(form.Rig().RigMemoryStorage()->GetCount(), 1);
    EXPECT_TRUE(QFile::exists(restoredRig));
    // Waits here because the list and the rig connection may catch up only after the restore has
    // returned.
    EXPECT_TRUE(PumpUntil([&] { return model->findText(QStringLiteral("Restored 590")) >= 0; }));
    EXPECT_TRUE(PumpUntil([&] { return form.Rig().RigControl()->IsRigConnected(); }));
    // The archive, its safety snapshot, and the history of both.
    EXPECT_EQ(BackupArchives().size(), 2);
    // The newest entry stands at the front, so the restore comes ahead of the backup made earlier.
    EXPECT_EQ(window->HistoryEntries().front().GetOperationText(), QStringLiteral("RESTORE"));
    EXPECT_TRUE(window->HistoryEntries().front().Success);
    // The hook refers to locals that are destroyed before the form, so it is taken off while they
    // still exist.
    form.Services().BackupService()->SetRestoreStepHook({});
}

// Goes through the same close twice, first with a usable Backups folder and then with a blocked
// one. Each pass has its own data directory, so the counts start afresh.
TEST(MainBackup, ClosingMakesTheExitBackupOnceAndABlockedBackupsFolderDoesNotStopTheClose)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "Backups blocked" : "Backups writable");
        Support::TAppDataDir dd;
        {
            // The inner block destroys this store before the main window is built, so the switch
            // is already saved when the program starts.
            Storage::TBandActivityStorage settings;
            settings.SaveSetting(QStringLiteral("bkp_auto_on_exit"), QStringLiteral("1"));
        }
        const QString backups = App::Paths::GetBackupsDir();
        if (blocked) {
            // A file in the folder's place: permission bits do not stop every user.
            ASSERT_TRUE(QDir(backups).removeRecursively());
            QFile blocker(backups);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        // The splash host reads its time from this shared counter, so the test moves the clock by
        // hand instead of waiting.
        auto now = std::make_shared<std::uint64_t>(50000);
        View::Splash::TSplashHost splash([now] { return *now; });
        QStringList trace;
        {
            TMainFormOptions options;
            options.Splash = &splash;
            options.OnTrace = [&](const QString& s) { trace << s; };
            TMainForm form(std::move(options));
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            // The graceful sign-off runs the exit step while the window closes.
            EXPECT_FALSE(form.close());
            // The close was refused for now, yet the backup step has already run once by the time
            // close() returns.
            EXPECT_EQ(trace.count(QStringLiteral("exit backup")), 1);
            ASSERT_TRUE(splash.ShutdownInstance());
            // The sign-off has had its time; its next tick completes it and ends the loop.
            *now += 2000;
            // Runs on real time, unlike the splash clock. If the sign-off never ends the loop, it
            // does so after 10 seconds with code 3, and the check for 0 fails instead of the test
            // hanging.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(3); });
            watchdog.start(10000);
            EXPECT_EQ(QApplication::exec(), 0) << "the message loop did not end";
            EXPECT_TRUE(form.ShutdownCompleted());
        }
        // Counted again once the form is destroyed, so a second backup made while finishing the
        // close or in the destructor would show.
        EXPECT_EQ(trace.count(QStringLiteral("exit backup")), 1);
        if (blocked) {
            // The blocking file is still there, so the program did not replace it with a folder;
            // there is no archive to check in this pass.
            EXPECT_TRUE(QFileInfo(backups).isFile());
            continue;
        }
        const QStringList archives = BackupArchives();
        ASSERT_EQ(archives.size(), 1);
        EXPECT_TRUE(archives[0].startsWith(QLatin1String("Quillhaven_Backup_")));
        EXPECT_TRUE(archives[0].endsWith(QLatin1String("_Auto_Backup_on_Exit.zip"))) << archives[0].toStdString();
        // A service of its own opens the archive after the form has gone, so the file has to be
        // complete on disk by itself.
        Service::Backup::TBackupRestoreService service;
        EXPECT_TRUE(service.InspectArchive(backups + QLatin1Char('/') + archives[0]).IsValid);
    }
}
