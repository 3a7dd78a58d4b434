/*
 * Builds the main window, or runs the whole program, over a test data folder and checks what
 * start, use and exit leave behind: database, trace, splash, exit code and threads. The tests
 * gather the strings sent to OnTrace and compare them with two fixed lists of creation and
 * destruction steps. A close goes one of two ways: immediate, with the exit steps run while the
 * window is freed, or graceful, with the steps run at the close and a sign-off splash that ends
 * the message loop later. A clock moved by hand decides when a splash has had its time, and
 * watchdog timers end a hanging loop with code 99.
 */
#include "View.Main.h"

#include "Model.RigControl.Records.h"
#include "OmniRig.h"
#include "Service.RigControl.h"
#include "Storage.BandActivity.h"
#include "Support.AppDataDir.h"
#include "Support.FakeDesktop.h"
#include "Support.FakeTrx.h"
#include "Support.Pump.h"
#include "Support.Sqlite3Cli.h"
#include "Support.Threads.h"
#include "View.Program.h"
#include "View.RigControl.h"
#include "View.RigMemory.h"
#include "View.Splash.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using Support::PumpUntil;

namespace {

// Time stands still until a test adds to *Now. Copies share the one counter, so a lambda that
// captured the clock by value still moves the time the splash reads.
struct TFakeClock
{
    std::shared_ptr<std::uint64_t> Now = std::make_shared<std::uint64_t>(50000);
    View::Splash::TSplashClock Fn() const
    {
        // The function holds its own reference to the counter and stays usable after the clock
        // object is gone.
        auto n = Now;
        return [n] { return *n; };
    }
};

// Runs the message loop until it ends, or fails after ATimeout.
int ExecBounded(std::chrono::milliseconds ATimeout = 10000ms)
{
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        // Makes exec() return 99, so a caller that expects 0 fails as well as the check below.
        QCoreApplication::exit(99);
    });
    watchdog.start(int(ATimeout.count()));
    const int rc = QApplication::exec();
    EXPECT_FALSE(timedOut) << "the message loop did not end";
    return rc;
}

// Fills the file with 4096 times 'x'. It lacks the header every SQLite database starts with, so
// SQLite rejects it with "file is not a database". An ASSERT that fails in here leaves only this
// helper, and the calling test goes on.
void WriteDamagedDatabase(const Support::TTempDataDir& ADataDir)
{
    ASSERT_TRUE(QDir().mkpath(ADataDir.DataDir()));
    QFile junk(ADataDir.DatabasePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
}

// Compared as a whole, so a step added to or moved in the construction must be changed here at the
// same place. The progress figures rise from 0.18 to 0.93, and the last one is what the splash
// still shows once the form is built. "&&" in a stage text stands for one "&" on the splash.
const QStringList KCreationTrace = {
    "create window",
    "progress 0.18 Opening local SQLite station && cache databases...",
    "create FCache",
    "create FConfigStorage",
    "create FLookupService",
    "create state",
    "progress 0.48 Initializing Global Band Activity map && spot feeds...",
    "create FBandActivity",
    "create splitter ratios",
    "progress 0.64 Binding Contact Logbook && Rig Quick-Entry controllers...",
    "create FContactLog",
    "create FRigQuickLog",
    "create FCallsignLookupForm",
    "progress 0.80 Starting Corrix CAT, SDRplay Panadapter && Solar Weather...",
    "create FRigTelemetryForm",
    "create FRigMemoryStorage",
    "create FRigMemoryForm",
    "create FSelfSpotForm",
    "create FAudioRecorder",
    "create FQuillAudioBridge",
    "create FRigService",
    "create FRigControl",
    "create FRigctldServer",
    "create FRemoteLogServer",
    "create FRigIniEditorForm",
    "create FUpdateService",
    "create FCwStorage",
    "create FFreeDvStorage",
    "create FArqStorage",
    "create FModesForm",
    "create FBackupService",
    "create FAboutForm",
    "create FConfigForm",
    "create FHelpForm",
    "create help requests",
    "create FHintManager",
    "create hints",
    "create identity",
    "create FThemeMode",
    "progress 0.93 Applying console theme && responsive layout...",
    "create window look",
    "theme light",
    "theme CallsignLookupForm",
    "theme BandActivityForm",
    "theme RigTelemetryForm",
    "theme RigMemoryForm",
    "theme SelfSpotForm",
    "theme RigctldServerForm",
    "theme RemoteLogServerForm",
    "theme AudioRecorderForm",
    "theme QuillAudioForm",
    "theme RigIniEditorForm",
    "theme ModesForm",
    "theme BackupRestoreForm",
    "theme AboutForm",
    "theme UpdateForm",
    "theme ConfigForm",
    "theme HelpForm",
    "theme hints",
    "create FUiStateRestored",
    "create spot refresh",
    "create shutdown state",
};

// Not simply the creation order reversed, although FCache is made first and freed last. "exit
// backup" comes right after "destroy exit maintenance" because exit steps that have not run yet
// are run there. The failed start is compared with this same list, less that one entry.
const QStringList KDestroyTrace = {
    "destroy modes off",           "destroy window state",        "destroy exit maintenance",   "exit backup", "destroy timers",         "destroy FHintManager",
    "destroy queued theme switch", "destroy FRemoteLogServer", "destroy FModesForm", "destroy FQuillAudioBridge", "destroy FAudioRecorder", "destroy FRigctldServer", "destroy FRigControl", "destroy FSelfSpotForm", "destroy FRigMemoryForm", "destroy FRigMemoryStorage",
    "destroy FRigTelemetryForm",   "destroy FUpdateService",      "destroy FHelpForm",           "destroy FBackupService",      "destroy tool windows",        "destroy FCallsignLookupForm", "destroy FRigQuickLog",       "destroy FContactLog",
    "destroy FLookupService",     "destroy FBandActivity",
    "destroy FConfigStorage", "destroy FCache",
};

} // namespace

TEST(MainForm, StartCreatesTheStationDatabaseAndClosingEndsTheLoop)
{
    Support::TAppDataDir dd;
    {
        // The form lives in an inner block, so the database is queried only after the form has
        // been destroyed.
        TMainForm form;
        ASSERT_TRUE(QFileInfo(dd.DatabasePath()).isFile());
        EXPECT_EQ(form.minimumSize(), QSize(1024, 768));
        EXPECT_EQ(form.size(), QSize(1280, 920));
        form.show();
        // The close is queued, so it takes place inside the loop that ExecBounded starts; closed
        // before exec(), the window could not end that loop.
        QTimer::singleShot(0, &form, &QWidget::close);
        EXPECT_EQ(ExecBounded(), 0);
        EXPECT_TRUE(form.ShutdownCompleted());
    }
    // SQLite keeps WAL mode in the database file itself, so it can still be read after the form
    // has gone. The ten service rows come from the start alone, as the test saves none.
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "PRAGMA journal_mode;"), QStringList{"wal"});
    EXPECT_EQ(Support::Sqlite3Lines(dd.DatabasePath(), "SELECT COUNT(*) FROM ServiceConfigs;"), QStringList{"10"});
}

TEST(MainForm, BuildsInItsOrderReportingEachStageAndFreesInItsOrder)
{
    Support::TAppDataDir dd;
    TFakeClock clock;
    View::Splash::TSplashHost splash(clock.Fn());
    // The splash has to exist before the form is built, because the form reports its stages to it
    // during construction.
    splash.ShowStartupSplash();
    // Declared outside the block because the form's destructor still writes to it.
    QStringList trace;
    Support::TFakeDesktop desktop;
    {
        TMainFormOptions options;
        options.Splash = &splash;
        options.Desktop = &desktop;
        options.OnTrace = [&](const QString& s) { trace << s; };
        TMainForm form(std::move(options));
        EXPECT_EQ(trace, KCreationTrace);
        ASSERT_TRUE(splash.StartupInstance());
        // The fraction is held in single precision. float(0.93) and the double 0.93 differ by more
        // than EXPECT_DOUBLE_EQ allows, hence the cast; 1.0 is exact and needs none.
        EXPECT_DOUBLE_EQ(splash.StartupInstance()->ProgressFrac(), float(0.93));
        EXPECT_EQ(splash.StartupInstance()->findChild<QLabel*>("lblSplashStatus")->text(),
                  QStringLiteral("Applying console theme & responsive layout..."));

        // Everything that exists so far is built, the rig is not connected.
        ASSERT_NE(form.ConfigStorage(), nullptr);
        ASSERT_NE(form.SettingsStorage(), nullptr);
        ASSERT_NE(form.Rig().RigControlService(), nullptr);
        // Building the form must neither connect the rig nor start a worker for it.
        EXPECT_FALSE(form.Rig().RigControlService()->IsConnectedOrConnecting());
        EXPECT_FALSE(form.Rig().RigControlService()->HasWorker());
        EXPECT_FALSE(form.ShutdownInProgress());
        EXPECT_FALSE(form.ShutdownCompleted());
        auto* tabs = form.findChild<QTabWidget*>("tabMainTools");
        ASSERT_TRUE(tabs);
        ASSERT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0), QStringLiteral("Rig Control"));
        EXPECT_EQ(tabs->tabText(1), QStringLiteral("Contact Log"));

        // The first show completes the splash.
        form.show();
        EXPECT_DOUBLE_EQ(splash.StartupInstance()->ProgressFrac(), 1.0);
        EXPECT_EQ(splash.StartupInstance()->findChild<QLabel*>("lblSplashStatus")->text(),
                  QStringLiteral("Quillhaven Ready"));
        // Drops what was traced up to here, so only the steps of the destructor are compared. The
        // form is freed without having been closed, and the exit backup still runs.
        trace.clear();
    }
    EXPECT_EQ(trace, KDestroyTrace);
}

TEST(MainForm, CtrlShiftMTogglesTheMemoryWindowWhoseRecallReachesTheRigService)
{
    Support::TAppDataDir dd;
    TMainFormOptions options;
    options.Arguments = {QStringLiteral("-dark")};
    TMainForm form(std::move(options));
    auto* memory = form.Rig().RigMemoryForm();
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(form.Rig().RigMemoryStorage(), nullptr);
    EXPECT_TRUE(memory->IsDark());
    // The table must be there before a preset was ever saved, so building the form is what creates
    // it.
    EXPECT_EQ(
        Support::Sqlite3Lines(dd.DatabasePath(), "SELECT name FROM sqlite_master WHERE name = 'RigMemoryPresets';"),
        QStringList{"RigMemoryPresets"});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(memory->isVisible());
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(memory->isVisible());

    // The start-up snapshot of the definitions' loading has been delivered.
    bool idle = false;
    // Waiting for idle and then processing events gets the deliveries queued for this thread out
    // of the way before the preset is recalled.
    form.Rig().RigControlService()->WhenIdle([&] { idle = true; });
    ASSERT_TRUE(Support::PumpUntil([&] { return idle; }));
    QCoreApplication::processEvents();

    // Without a rig the recalled preset becomes the service's offline VFO state.
    memory->findChild<QLineEdit*>("edtMemFreqA")->setText(QStringLiteral("7.0745"));
    QTest::mouseClick(memory->findChild<QPushButton*>("btnMemTune"), Qt::LeftButton);
    // 7.0745 MHz typed in is 7074500 Hz. It is read right after the click with no events processed
    // in between, so the recall has to set the service's state at once; the pill below follows
    // through the message loop.
    EXPECT_EQ(form.Rig().RigControlService()->GetLatestSnapshot().FreqAHz, 7074500);
    // The service's snapshot reaches the open window's rig pill.
    EXPECT_TRUE(Support::PumpUntil([&] {
        return memory->findChild<QLabel*>("lblMemRigStatus")->text() == QStringLiteral("VFO \u2022 7.07450 USB");
    })) << memory->findChild<QLabel*>("lblMemRigStatus")->text().toStdString();

    // The shortcut is sent to the main window, which is activated first because the memory window
    // has been opened since.
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(memory->isVisible());
}

TEST(MainForm, SplitterRatiosAtStartAreParsedAndClamped)
{
    // A null entry means the setting is not stored at all, which is a different case from a stored
    // empty text. The three numbers are the ratios the form must start with.
    struct TCase
    {
        const char* Tl;
        const char* Tr;
        const char* Pan;
        // Unusable text gives the defaults 0.33, 0.305 and -1: "abc", an empty text, "0,45" with
        // its comma, "nan" and both infinities. Numbers out of range are clamped, so 0.9 becomes
        // 0.58 on the left and 0.54 for the height, and 0.1 becomes 0.2 on the right. A height of
        // -7 is not clamped but gives -1. Blanks around a number do no harm.
        float WantTl, WantTr, WantPan;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0.33f, 0.305f, -1.0f}, {"0.9", "0.1", "0.9", 0.58f, 0.2f, 0.54f},
        {"abc", "", "-7", 0.33f, 0.305f, -1.0f},           {"0.4000", "0.25", "0.10", 0.4f, 0.25f, 0.10f},
        {"0,45", " 0.3 ", "nan", 0.33f, 0.3f, -1.0f},      {"inf", "-inf", "0.2", 0.33f, 0.305f, 0.2f},
    };
    for (const TCase& c : cases) {
        Support::TAppDataDir dd;
        {
            Storage::TBandActivityStorage settings;
            if (c.Tl)
                settings.SaveSetting("rig_split_tl", c.Tl);
            if (c.Tr)
                settings.SaveSetting("rig_split_tr", c.Tr);
            if (c.Pan)
                settings.SaveSetting("rig_pan_h_ratio", c.Pan);
        }
        TMainForm form;
        // The "-" stands in for a null entry, since a null character pointer must not be written
        // to a stream.
        EXPECT_FLOAT_EQ(form.UiState().RigTopLeftRatio(), c.WantTl) << (c.Tl ? c.Tl : "-");
        EXPECT_FLOAT_EQ(form.UiState().RigTopRightRatio(), c.WantTr) << (c.Tr ? c.Tr : "-");
        EXPECT_FLOAT_EQ(form.UiState().RigPanHeightRatio(), c.WantPan) << (c.Pan ? c.Pan : "-");
    }
}

TEST(MainForm, ThemeModeAtStartFromTheSwitchesOrTheStoredSetting)
{
    using namespace Theme::Manager;
    // Stored is the saved setting, null for none. The rows show that a switch beats the stored
    // value, that it may start with "-" or "/" in either case, and that "/DARK" holds although
    // "-light" follows it.
    struct TCase
    {
        QStringList Args;
        const char* Stored;
        TThemeMode Want;
    } cases[] = {
        {{}, nullptr, tmSystem},
        {{}, "dark", tmDark},
        {{}, "light", tmLight},
        {{"-light"}, "dark", tmLight},
        {{"/DARK", "-light"}, "light", tmDark},
        {{"dark"}, "light", tmLight}, // a bare word is no switch
    };
    for (const TCase& c : cases) {
        Support::TAppDataDir dd;
        if (c.Stored) {
            Storage::TBandActivityStorage settings;
            settings.SaveSetting("theme_mode", c.Stored);
        }
        TMainFormOptions options;
        options.Arguments = c.Args;
        // Held by pointer so that the form can be destroyed in the middle of the round and the
        // settings it saved on exit read afterwards.
        auto owned = std::make_unique<TMainForm>(std::move(options));
        TMainForm& form = *owned;
        EXPECT_EQ(form.ThemeMode(), c.Want) << c.Args.join(' ').toStdString();
        // For tmSystem the outcome depends on the desktop the test runs on, so only the palette
        // check below applies, which follows whichever theme was chosen.
        if (c.Want != tmSystem) {
            EXPECT_EQ(form.IsDark(), c.Want == tmDark);
        }
        EXPECT_EQ(form.palette().color(QPalette::Window), ToQColor(GetThemePalette(form.IsDark()).WindowBackground));
        auto* tabs = form.findChild<QTabWidget*>("tabMainTools");
        EXPECT_EQ(tabs->findChildren<QObject*>(kModernTabHookName).size(), 1); // styled once, never stacked
        // Switches act on this run only.
        EXPECT_EQ(form.SettingsStorage()->LoadSetting("theme_mode", "(none)"),
                  c.Stored ? QString::fromLatin1(c.Stored) : QStringLiteral("(none)"));
        // The exit save writes the stored choice, not this run's switch.
        owned.reset();
        Storage::TBandActivityStorage settings;
        // The form reference is dead after the reset, so the settings are read through a new
        // storage. Where nothing was stored, "(none)" while the form ran has become "system" now.
        EXPECT_EQ(settings.LoadSetting("theme_mode", "(none)"), c.Stored ? QString::fromLatin1(c.Stored) : "system")
            << c.Args.join(' ').toStdString();
    }
}

TEST(MainForm, ADamagedDatabaseStopsTheStartWithSqlitesTextAndNoThreadLeft)
{
    Support::TTempDataDir dd;
    WriteDamagedDatabase(dd);

    QStringList trace;
    try {
        TMainFormOptions options;
        options.OnTrace = [&](const QString& s) { trace << s; };
        TMainForm form(std::move(options));
        FAIL() << "the window opened over a damaged database";
    } catch (const std::exception& e) {
        // The exception carries SQLite's own text with the path of the file in brackets after it.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("file is not a database (%1)").arg(dd.DatabasePath()));
    }
    // What was built is freed in order; no exit maintenance on a failed start (the
    // backup window that adds the exit backup was never made).
    QStringList freed = KDestroyTrace;
    freed.removeAll(QStringLiteral("exit backup"));
    // Everything after "create FCache" must be the destruction list, so no further part was
    // created once the database had failed. The list names steps for parts never built, such as
    // the help window: a step is traced even with nothing to free.
    EXPECT_EQ(trace.mid(trace.indexOf("create FCache") + 1), freed);

    // Through the program entry: the report carries SQLite's text, the exit code is 1.
    const int threadsBefore = Support::ThreadCount();
    QStringList reports;
    TProgramOptions program;
    program.ReportStartupError = [&](const QString& s) {
        reports << s;
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return w->isVisible(); }))
            << "a window still stands over the report";
    };
    bool shown = false;
    program.OnMainFormShown = [&](TMainForm&) { shown = true; };
    EXPECT_EQ(RunProgram({}, program), 1);
    EXPECT_EQ(reports, QStringList{QStringLiteral("file is not a database (%1)").arg(dd.DatabasePath())});
    EXPECT_FALSE(shown);
    // Objects handed to deleteLater are normally freed by a running message loop. None runs here,
    // so they are freed by hand before the threads are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Support::ThreadCount(), threadsBefore) << Support::ThreadNames().join(", ").toStdString();
}

TEST(MainForm, GracefulCloseSignsOffRunsMaintenanceOnceAndRefusesFurtherCloses)
{
    Support::TAppDataDir dd;
    TFakeClock clock;
    View::Splash::TSplashHost splash(clock.Fn());
    // The exit step needs the form, but it is put together before the form exists. The pointer is
    // therefore set right after construction and must be set before the first close.
    TMainForm* self = nullptr;
    int runs = 0;
    QStringList trace;
    {
        TMainFormOptions options;
        options.Splash = &splash;
        options.OnTrace = [&](const QString& s) { trace << s; };
        // The count goes up before the nested close(), so if that close ran the steps again, runs
        // would end above 1.
        options.ExtraExitSteps.push_back({QStringLiteral("test step"), [&] {
                                              ++runs;
                                              // A close request while the step runs does not run it again.
                                              self->close();
                                          }});
        TMainForm form(std::move(options));
        self = &form;
        form.show();
        trace.clear();

        // Although close() returns false, the work is done by the time it returns: the step has
        // run, the window is hidden and the sign-off splash stands. What remains is the splash's
        // time, which the fake clock holds still.
        EXPECT_FALSE(form.close()); // the graceful path refuses this request
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(form.ShutdownInProgress());
        EXPECT_FALSE(form.ShutdownCompleted());
        EXPECT_FALSE(form.isVisible());
        View::Splash::TSplashForm* signOff = splash.ShutdownInstance();
        ASSERT_TRUE(signOff);
        EXPECT_TRUE(signOff->isVisible());
        EXPECT_EQ(signOff->findChild<QLabel*>("lblSplashStatus")->text(),
                  QStringLiteral("73! Station closed cleanly."));
        EXPECT_DOUBLE_EQ(signOff->ProgressFrac(), float(0.78));

        EXPECT_FALSE(form.close()); // a second request during the sign-off: ignored
        EXPECT_EQ(runs, 1);
        // The second request must neither replace nor restart the splash.
        EXPECT_EQ(splash.ShutdownInstance(), signOff);

        *clock.Now += 1150; // the sign-off has had its time; its next tick completes it
        // Moving the clock is not enough: the splash notices the new time only when its timer
        // fires in a running loop, and completing it ends that loop with 0.
        EXPECT_EQ(ExecBounded(), 0);
        EXPECT_TRUE(form.ShutdownCompleted());
        EXPECT_FALSE(form.ShutdownInProgress());
        EXPECT_EQ(splash.ShutdownInstance(), nullptr);
        EXPECT_TRUE(form.close()); // once completed, every request is granted
    }
    // Checked once more after the form is freed, because the destructor runs exit steps too, but
    // only those that have not run.
    EXPECT_EQ(runs, 1);
    // The program's own step (the exit backup) and the test's, once each.
    EXPECT_EQ(trace.filter(QRegularExpression("^exit ")), QStringList({"exit backup", "exit test step"}));
    // In the graceful close the steps stand before the destructor's maintenance entry; in an
    // immediate close they come after it.
    EXPECT_LT(trace.indexOf("exit test step"), trace.indexOf("destroy exit maintenance"));
}

// Each case takes away one condition of the graceful close: the switch, a position on the screen,
// visibility, or the splash host. In every one of them close() is granted at once, and the exit
// steps wait for the destructor.
TEST(MainForm, ImmediateCloseRunsMaintenanceWhileFreeing)
{
    struct TCase
    {
        const char* Name;
        QStringList Args;
        bool WithSplash;
        // The window is 1280 by 920 at the start. At x = -1500 its right edge lies near -220, and
        // at y = -1600 its lower edge near -680, so nothing of it is left on a screen that begins
        // at 0.
        QPoint Pos;
        bool Show;
    } cases[] = {
        {"nosplash", {"/NOSPLASH"}, true, QPoint(100, 100), true},
        {"far off screen", {}, true, QPoint(-1500, 100), true},
        {"far above", {}, true, QPoint(100, -1600), true},
        {"not visible", {}, true, QPoint(100, 100), false},
        {"no splash slots", {}, false, QPoint(100, 100), true},
    };
    for (const TCase& c : cases) {
        Support::TAppDataDir dd;
        View::Splash::TSplashHost splash;
        QStringList trace;
        int runs = 0;
        {
            TMainFormOptions options;
            options.Arguments = c.Args;
            options.Splash = c.WithSplash ? &splash : nullptr;
            options.OnTrace = [&](const QString& s) { trace << s; };
            options.ExtraExitSteps.push_back({QStringLiteral("test step"), [&] { ++runs; }});
            TMainForm form(std::move(options));
            if (c.Show)
                form.show();
            // Moved after show(), so this position is the one that counts when the window is
            // closed.
            form.move(c.Pos);
            EXPECT_TRUE(form.close()) << c.Name;
            EXPECT_TRUE(form.ShutdownCompleted()) << c.Name;
            EXPECT_EQ(splash.ShutdownInstance(), nullptr) << c.Name;
            // Still zero after the close; the steps run when the block ends, which the count of 1
            // below confirms.
            EXPECT_EQ(runs, 0) << c.Name;
        }
        EXPECT_EQ(runs, 1) << c.Name;
        // The program's own backup is the first step and the test's step the second, directly
        // behind the maintenance entry.
        EXPECT_EQ(trace.indexOf("exit backup"), trace.indexOf("destroy exit maintenance") + 1) << c.Name;
        EXPECT_EQ(trace.indexOf("exit test step"), trace.indexOf("destroy exit maintenance") + 2) << c.Name;
    }
}

TEST(MainForm, AFailingExitStepStillLetsTheSignOffCompleteAndLaterStepsRun)
{
    Support::TAppDataDir dd;
    TFakeClock clock;
    View::Splash::TSplashHost splash(clock.Fn());
    int later = 0;
    TMainFormOptions options;
    options.Splash = &splash;
    // The step that throws is added first, so the count of the second one shows that the failure
    // did not end the run of steps.
    options.ExtraExitSteps.push_back({QStringLiteral("backup"), [] { throw std::runtime_error("disk full"); }});
    options.ExtraExitSteps.push_back({QStringLiteral("after"), [&] { ++later; }});
    TMainForm form(std::move(options));
    form.show();
    // The exception has to be caught inside the form, since Qt does not support exceptions thrown
    // through its event handling.
    EXPECT_NO_THROW(form.close());
    EXPECT_EQ(later, 1);
    ASSERT_TRUE(splash.ShutdownInstance());
    *clock.Now += 2000;
    // The clock went forward by 2000, more than the 1150 that completes the sign-off in the test
    // of the graceful close, so the loop can end.
    EXPECT_EQ(ExecBounded(), 0);
    EXPECT_TRUE(form.ShutdownCompleted());
}

TEST(MainForm, NoThreadIsLeftAfterTheWindowClosesWithTheRigConnected)
{
    Support::TAppDataDir dd;
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    ASSERT_FALSE(pty.empty());
    // Counted after the fake rig has started, so threads it may have belong to the count before
    // and after alike.
    const int threadsBefore = Support::ThreadCount();
    {
        TMainFormOptions options;
        options.Arguments = {"-nosplash"};
        TMainForm form(std::move(options));
        form.show();
        auto* service = form.Rig().RigControlService();
        ASSERT_NE(service, nullptr);
        EXPECT_EQ(service, &form.Rig().RigControl()->Service()); // the program's one service
        auto config = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        config.RigType = QStringLiteral("TS-590S");
        config.CustomPortName = QString::fromStdString(pty);
        config.PollMs = 50;
        service->Connect(Model::RigControl::crxRig1, config, 100, true);
        // If the wait runs out, the service's status text tells why there is no connection.
        ASSERT_TRUE(PumpUntil([&] { return service->GetLatestSnapshot().State == Model::RigControl::rcsConnected; }))
            << service->GetLatestSnapshot().StatusText.toStdString();
        // Shows that the connection does add threads; without this the equal counts at the end
        // would prove nothing.
        EXPECT_GT(Support::ThreadCount(), threadsBefore);
        QTimer::singleShot(0, &form, &QWidget::close);
        EXPECT_EQ(ExecBounded(), 0);
    }
    // Frees what waits for deleteLater, since the message loop has already ended and an object
    // still waiting could keep a thread alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Support::ThreadCount(), threadsBefore);
}

// Runs the real program as a child process, so the exit code and the error output are those a
// shell would see.
TEST(ProgramEntry, TheProgramOverADamagedDatabaseEndsWithCodeOneAndSqlitesText)
{
    Support::TTempDataDir dd;
    WriteDamagedDatabase(dd);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform of Qt lets the child start without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env); // APPDATA and XDG_* point at the test folder
    program.start(QStringLiteral(QH_PROGRAM), {});
    // False both when the time runs out and when the program could not be started.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit); // no crash
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("Quillhaven: file is not a database"));
}

TEST(ProgramEntry, ATerminationSignalClosesTheProgramInOrderWithCodeZero)
{
    // One round closes at once and the other, with no arguments, goes through the splash; both
    // have to end with code 0.
    for (const QString& args : {QStringLiteral("-nosplash"), QString()}) {
        Support::TAppDataDir dd;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(QH_PROGRAM), args.isEmpty() ? QStringList() : QStringList{args});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Ready once SIGTERM shows among the caught signals of the process.
        const QString status = QStringLiteral("/proc/%1/status").arg(program.processId());
        // Reads the SigCgt mask, a hexadecimal number in which bit n - 1 stands for signal n.
        // SIGTERM is 15, so a mask of 4000 shifted right by 14 leaves 1. A file that cannot be
        // read or lacks the line counts as not ready, and the wait goes on.
        const auto catchesTerm = [&] {
            QFile f(status);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("SigCgt:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
            return false;
        };
        // Sent any earlier, the signal would meet its default action and kill the process before
        // its handler is in place.
        ASSERT_TRUE(PumpUntil(catchesTerm, 20000ms)) << program.readAllStandardError().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(20000));
        // A process killed by the signal would report CrashExit; NormalExit means the program
        // ended by itself.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << args.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << args.toStdString();
    }
}

TEST(ProgramEntry, NoSplashStartsWithoutASplashAndClosesAtOnce)
{
    Support::TAppDataDir dd;
    TProgramOptions program;
    // Starts at -1, so the 0 expected at the end also proves that the callback ran.
    int splashes = -1;
    program.OnMainFormShown = [&](TMainForm& AForm) {
        const auto windows = QApplication::topLevelWidgets();
        splashes = int(
            std::count_if(windows.begin(), windows.end(), [](QWidget* w) { return w->objectName() == "SplashForm"; }));
        // Queued, so the callback returns first and the close happens inside the program's message
        // loop.
        QTimer::singleShot(0, &AForm, [&AForm] {
            EXPECT_TRUE(AForm.close()); // immediate: no sign-off splash
        });
    };
    // RunProgram runs the loop itself, so ExecBounded cannot guard it. This timer does, and its 99
    // would become the result compared with 0.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    EXPECT_EQ(RunProgram({"-NoSplash"}, program), 0);
    EXPECT_EQ(splashes, 0);
}

TEST(ProgramEntry, NormalRunShowsTheSplashThenTheWindowAndEndsWithZero)
{
    Support::TAppDataDir dd;
    TFakeClock clock;
    TProgramOptions program;
    // The program builds its own splash, so the fake clock has to reach it through the options.
    program.SplashClock = clock.Fn();
    bool sawSplash = false;
    program.OnMainFormShown = [&](TMainForm& AForm) {
        const auto windows = QApplication::topLevelWidgets();
        // The window is already visible when the callback runs, and the start-up splash must still
        // be visible with it.
        sawSplash = std::any_of(windows.begin(), windows.end(),
                                [](QWidget* w) { return w->objectName() == "SplashForm" && w->isVisible(); });
        EXPECT_TRUE(AForm.isVisible());
        // Let the start-up splash leave, then sign off.
        *clock.Now += 1000;
        // The close comes first and the 1200 after it, since the sign-off takes its time from the
        // moment it appears. The clock is captured by value, but the copy moves the same counter.
        QTimer::singleShot(200, &AForm, [&AForm, clock] {
            AForm.close();
            *clock.Now += 1200;
        });
    };
    // Only against a hang: a start and close on a busy machine, or under a
    // sanitizer, takes well over ten seconds.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(60000);
    EXPECT_EQ(RunProgram({}, program), 0);
    EXPECT_TRUE(sawSplash);
}

TEST(MainForm, EngineEventsOfAWindowedProgramQueueToTheMainThread)
{
    Support::TAppDataDir dd;
    OmniRig::TOmniRig engine;
    // With edAuto the engine picks the way of delivery itself; in this process, which has a
    // QApplication, it must queue to the main thread.
    engine.SetEventDispatch(OmniRig::edAuto);
    std::thread::id seen;
    engine.SetOnLog([&](OmniRig::TOmniRig*, const QString&) { seen = std::this_thread::get_id(); });
    // The join makes sure the call to Log is over before seen is read, so there is no race on it.
    std::thread([&] { engine.Log(QStringLiteral("y")); }).join();
    // Still the default id, which belongs to no thread: the handler did not run on the thread that
    // logged. Processing events then delivers the call on this one.
    EXPECT_EQ(seen, std::thread::id());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::this_thread::get_id());
}
