// The engine component on its own: definitions from a folder, activation and the
// engine thread, event delivery and the life token, the log file, the settings file.
#include "OmniRig.h"
#include "OmniRig.EngineTestSupport.h"
#include "Support.TempDataDir.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace OmniRig;
using namespace EngineTest;

namespace {

// Exercises the engine with no radio attached, in a temporary data folder made for each fixture
// test. The fixture delivers events on the raising thread, so what a call causes is recorded by
// the time it returns. Tests about queued delivery switch to main-thread dispatch, raise events
// from a worker and run processEvents themselves, which decides exactly when handlers are called.
// The last two tests build their own engine and follow one shared definition object through
// reloads.
class Engine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Rigs = Data.DataDir() + QStringLiteral("/Rigs");
        Settings = Data.DataDir() + QStringLiteral("/OmniRig.ini");
        E = std::make_unique<TOmniRig>();
        E->SetEventDispatch(edAsyncThread);
        E->SetRigsFolder(Rigs);
        E->SetSettingsFile(Settings);
        Events.Attach(*E);
    }
    void TearDown() override
    {
        // The queueing test destroys the engine itself, so there may be nothing left to detach.
        if (E)
            TEventLog::Detach(*E);
        E.reset();
    }

    Support::TTempDataDir Data;
    QString Rigs;
    QString Settings;
    TEventLog Events;
    // Last member, destroyed first, so the log its handlers write to is still there.
    std::unique_ptr<TOmniRig> E;
};

} // namespace

TEST_F(Engine, LoadsValidDefinitionsSortedAndReportsRejectedFiles)
{
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/IC-7300.ini"), KKenwoodDef));
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/FT-991.ini"), KYaesuDef));
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/ft-1000.ini"), KYaesuDef));
    // Rejected as a whole because of one unknown entry, so Bad must be missing from both the type
    // list and the lookup.
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/Bad.ini"), "[Settings]\nCommand=(FA;)\n"));
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/notes.txt"), "not a definition"));
    QString unpackedInto;
    E->SetOnUnpackRigDefinitions([&](const QString& F) { unpackedInto = F; });

    E->LoadRigDefinitions();

    // The folder was set without a trailing slash; the handler gets it with one.
    EXPECT_EQ(unpackedInto, Rigs + u'/');
    // NONE comes first, then the names in character order, where capitals precede small letters:
    // ft-1000 lands after IC-7300 and not beside FT-991.
    EXPECT_EQ(E->RigTypes(), (QStringList{"NONE", "FT-991", "IC-7300", "ft-1000"}));
    const QStringList errors = E->RigLoadErrors();
    // One rejected file gives two entries, a heading and its error. notes.txt gives none, since it
    // is not treated as a definition.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("=== Bad.ini ==="));
    EXPECT_EQ(errors[1], QStringLiteral("[Settings].:  invalid parameter name "));
    EXPECT_TRUE(Events.HasLine(QStringLiteral("Loading commands from \"IC-7300.ini\"")));
    // The log receives the same report as a single message with its own line breaks, whereas
    // RigLoadErrors returns separate lines.
    EXPECT_TRUE(
        Events.Log().contains(QStringLiteral("Errors in \"Bad.ini\":\r\n[Settings].:  invalid parameter name \r\n")));

    // The lookup trims blanks and ignores case, and the definition found keeps the spelling of its
    // file name.
    ASSERT_NE(E->FindRigCommands(QStringLiteral("  ic-7300 ")), nullptr);
    EXPECT_EQ(E->FindRigCommands(QStringLiteral("  ic-7300 "))->RigType, QStringLiteral("IC-7300"));
    // NONE is listed as a type but has no definition, so looking it up gives null just like an
    // unknown name.
    EXPECT_EQ(E->FindRigCommands(QStringLiteral("none")), nullptr);
    EXPECT_EQ(E->FindRigCommands(QStringLiteral("")), nullptr);
    EXPECT_EQ(E->FindRigCommands(QStringLiteral("Bad")), nullptr);
}

TEST_F(Engine, MissingFolderLeavesOnlyNoneAndReloadDetachesRigs)
{
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/K.ini"), KKenwoodDef));
    E->LoadRigDefinitions();
    E->Rig1()->SetRigCommands(E->FindRigCommands(QStringLiteral("K")));
    ASSERT_EQ(E->Rig1()->RigType(), QStringLiteral("K"));
    // Assigning the definition has already raised type events, so only the increase is compared.
    const int typesBefore = Events.Types(1);

    E->LoadRigDefinitions(Data.Root() + QStringLiteral("/nowhere"));
    EXPECT_EQ(E->RigTypes(), QStringList{QStringLiteral("NONE")});
    EXPECT_EQ(E->Rig1()->RigCommands(), nullptr);
    // Detaching the slot must be announced exactly once.
    EXPECT_EQ(Events.Types(1), typesBefore + 1);
    EXPECT_TRUE(Events.Log().contains(QStringLiteral("Rigs folder does not exist: \"%1/nowhere/\"").arg(Data.Root())));
}

TEST_F(Engine, ActivationStartsOneEngineThreadAndStopsIt)
{
    EXPECT_EQ(E->InterfaceVersion(), 257);
    EXPECT_EQ(E->SoftwareVersion(), 0x20001);
    // Too small an interval is raised to 10 ms, which keeps the engine thread from spinning.
    E->SetTimerIntervalMs(0);
    EXPECT_EQ(E->TimerIntervalMs(), 10);
    E->SetActive(false); // inactive: nothing
    EXPECT_FALSE(E->HasEngineThread());

    const int before = ThreadCount();
    E->SetActive(true);
    // A repeated activation must be harmless: the count below allows for one extra thread, not
    // two.
    E->SetActive(true);
    EXPECT_TRUE(E->Active());
    EXPECT_TRUE(E->HasEngineThread());
    EXPECT_EQ(ThreadCount(), before + 1);
    E->SetActive(false);
    EXPECT_FALSE(E->HasEngineThread());
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(Engine, QueuedEventsRunOnTheMainThreadAndDieWithTheEngine)
{
    E->SetEventDispatch(edMainThread);
    std::atomic<int> calls{0};
    QThread* seenOn = nullptr;
    E->SetOnLog([&](TOmniRig*, const QString&) {
        ++calls;
        seenOn = QThread::currentThread();
    });

    // The join makes sure that Log has returned, so a count of 0 means the call was queued and not
    // merely late.
    std::thread([&] { E->Log(QStringLiteral("one")); }).join();
    EXPECT_EQ(calls.load(), 0); // queued, not run yet
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());

    // Cleared after it was queued: dropped.
    std::thread([&] { E->Log(QStringLiteral("two")); }).join();
    // Which handler to call is decided at delivery, not when the event is raised, so clearing it
    // also drops what is still waiting.
    E->SetOnLog({});
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);

    // Queued, then the engine goes: never reaches the handler.
    E->SetOnLog([&](TOmniRig*, const QString&) { ++calls; });
    std::thread([&] { E->Log(QStringLiteral("three")); }).join();
    // Shared ownership keeps the token alive past the engine, so it can still be asked whether the
    // engine is gone.
    const std::shared_ptr<IOmniRigLifeToken> token = E->LifeToken();
    E.reset();
    EXPECT_TRUE(token->IsCancelled());
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
}

// While the main thread is busy, queued events cannot pile up: a rig's pending type,
// status and parameter events are merged (masks joined), log lines are bounded and the
// ones beyond the bound are counted in one line.
TEST_F(Engine, QueuedEventsAreMergedAndBoundedWhileTheMainThreadIsBusy)
{
    ASSERT_TRUE(WriteFile(Rigs + QStringLiteral("/TestKenwood.ini"), KKenwoodDef));
    E->LoadRigDefinitions();
    E->SetEventDispatch(edMainThread);
    // The recorder is removed so that the handlers below see only what this test raises.
    TEventLog::Detach(*E);
    std::vector<std::uint32_t> params;
    QStringList lines;
    int types = 0, statuses = 0;
    E->SetOnParamsChange([&](TOmniRig*, int, std::uint32_t AParams) { params.push_back(AParams); });
    E->SetOnRigTypeChange([&](TOmniRig*, int) { ++types; });
    E->SetOnStatusChange([&](TOmniRig*, int) { ++statuses; });
    E->SetOnLog([&](TOmniRig*, const QString& ALine) { lines << ALine; });

    TRig& rig = *E->Rig1();
    // The rig's time stands still unless the test moves it, which makes the number of polls
    // predictable.
    std::atomic<std::uint64_t> now{1000};
    rig.SetClock([&] { return now.load(); });
    rig.SetPollMs(10);
    // Replies are fed in by hand, so no device is needed.
    rig.ComPort().SetSimulated(true);
    const int extra = 500;
    std::int64_t readBeforeRestart = 0;
    // The main thread sits in join() for the whole block, so it cannot deliver anything and the
    // queue has to merge or drop.
    std::thread([&] {
        rig.SetRigCommands(E->FindRigCommands(QStringLiteral("TestKenwood")));
        rig.SetEnabled(true);
        // Ten polls, each answered with another frequency: ten parameter events.
        for (int i = 0; i < 10; ++i) {
            // A step of 20 ms is longer than the 10 ms poll interval, so a poll is due at each
            // tick.
            now += 20;
            rig.TimerTick();
            // The number 10 + i has two digits throughout, which keeps the reply length fixed: i =
            // 0 gives 14074010 and i = 9 gives 14074019, the value checked after the loop.
            const QByteArray reply = "FA000140740" + QByteArray::number(10 + i) + ";";
            rig.ComPort().SimulateReceive(reply);
        }
        // Read before the restart, because enabling the rig again clears it.
        readBeforeRestart = rig.FreqA64();
        // Switching off and on changes the status twice more, and these events must merge with the
        // pending one.
        rig.SetEnabled(false);
        rig.SetEnabled(true);
        for (int i = 0; i < TOmniRig::KMaxQueuedEvents + extra; ++i)
            E->Log(QStringLiteral("line %1").arg(i));
    }).join();

    // Log lines are held to the bound; the 3 leaves room for one merged type, status and parameter
    // event of this rig.
    EXPECT_LE(E->QueuedEventCount(), TOmniRig::KMaxQueuedEvents + 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(E->QueuedEventCount(), 0);
    EXPECT_EQ(types, 1);
    EXPECT_EQ(statuses, 1);
    ASSERT_EQ(params.size(), 1u);
    // Ten events with the same mask join into one that still names only the frequency.
    EXPECT_EQ(params[0], RigCmds::ParamToMask(pmFreqA));
    EXPECT_EQ(readBeforeRestart, 14074019);
    // A new session has read nothing yet: the radio may have changed since.
    EXPECT_EQ(rig.FreqA64(), 0);
    // The rig's own lines came first, so some of the engine's are among the dropped.
    ASSERT_EQ(lines.size(), TOmniRig::KMaxQueuedEvents + 1);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("{!}")) && lines[0].endsWith(" engine events dropped while the "
                                                                               "main thread was busy"))
        << lines[0].toStdString();
    // When the queue is full the newest lines are lost, not the oldest, so the last one logged
    // cannot be there.
    EXPECT_FALSE(lines.contains(QStringLiteral("line %1").arg(TOmniRig::KMaxQueuedEvents + extra - 1)));

    // Once drained, events queue again.
    lines.clear();
    std::thread([&] { E->Log(QStringLiteral("after")); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(lines, QStringList{"after"});
    // The rig's clock refers to a local counter, so the rig is stopped while that counter still
    // exists.
    rig.SetEnabled(false);
}

TEST_F(Engine, AsyncDispatchAndAutoInAConsoleProgramRunOnTheRaisingThread)
{
    std::thread::id seen;
    E->SetOnLog([&](TOmniRig*, const QString&) { seen = std::this_thread::get_id(); });
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        E->Log(QStringLiteral("x"));
    }).join();
    // Reading both ids needs no lock, since the join orders the worker's writes before this
    // comparison.
    EXPECT_EQ(seen, worker);

    // This test program is a console one (QCoreApplication): edAuto does not
    // queue; the windowed case is covered by the app tests.
    E->SetEventDispatch(edAuto);
    // Reset to an id that belongs to no thread, so the result of the first half cannot satisfy the
    // second check.
    seen = {};
    std::thread([&] {
        worker = std::this_thread::get_id();
        E->Log(QStringLiteral("y"));
    }).join();
    EXPECT_EQ(seen, worker);
}

TEST_F(Engine, LogFileLinesModesAndReopening)
{
    const QString log = Data.DataDir() + QStringLiteral("/OmniRig.log");
    EXPECT_EQ(E->LogFileName(), log);
    // Time with milliseconds, two blanks, then the message, which the group captures.
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  (.*)$"));

    E->SetLogMode(1);
    E->Log(QStringLiteral("first"));
    // A message that brings its own line break must not get a second one.
    E->Log(QStringLiteral("ends itself\r\n"));
    E->Log(QStringLiteral("Grüße"));
    // A runaway line keeps its start and its length, in the file and for the listener.
    const QString runaway = QStringLiteral("RIG1 reply: ") + QString(300000, u'A');
    E->Log(runaway);
    E->SetLogMode(0);
    // The prefix has 12 characters, and with the 300000 that follow the full length is 300012.
    const QString mark = QStringLiteral(" ... (300012 characters)");
    // The mark counts towards the limit, so a shortened line is exactly MaxLineLength long.
    const QString capped = runaway.left(TOmniRigLogFile::MaxLineLength - mark.size()) + mark;
    EXPECT_TRUE(Events.HasLine(capped));
    EXPECT_FALSE(Events.HasLine(runaway));
    const QByteArray text = ReadFile(log);
    // The text is UTF-8 but must start without a byte order mark.
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    QStringList msgs;
    for (const QString& l : QString::fromUtf8(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const auto m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        msgs << m.captured(1);
    }
    // The first and last entries come from the mode changes themselves, not from Log.
    EXPECT_EQ(msgs, (QStringList{"Omni-Rig started: Version 2.1", "first", "ends itself", "Grüße", capped,
                                 "Omni-Rig stopped"}));
    // Counted on the raw bytes, because the split above skips empty parts and would hide a doubled
    // break. Six messages must give six breaks.
    EXPECT_EQ(text.count("\r\n"), 6);
    EXPECT_EQ(TOmniRigLogFile::FormatLine(QTime(7, 5, 3, 9), QStringLiteral("x")),
              QStringLiteral("07:05:03.009  x\r\n"));
    // Each line of a message is capped on its own; short lines and the breaks stay.
    const QString longLine(TOmniRigLogFile::MaxLineLength + 1, u'x');
    const QString exact(TOmniRigLogFile::MaxLineLength, u'y');
    EXPECT_EQ(TOmniRigLogFile::CapLines(exact), exact);
    // The mark \" ... (1025 characters)\" takes 22 of the 1024 characters allowed, so 1002 of the
    // original remain. The line of exactly 1024 is left untouched.
    EXPECT_EQ(TOmniRigLogFile::CapLines("Errors in \"a.ini\":\r\n" + longLine + "\r\nshort\n" + exact),
              "Errors in \"a.ini\":\r\n" + longLine.left(TOmniRigLogFile::MaxLineLength - 22) +
                  " ... (1025 characters)\r\nshort\n" + exact);

    // Opening again empties the file; in mode 2 every line reopens and appends, so text
    // another program added between lines stays.
    E->SetLogMode(2);
    {
        // The inner scope closes this file, and so writes its text out, before the engine logs
        // again.
        QFile other(log);
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write("OTHER\r\n");
    }
    E->Log(QStringLiteral("after"));
    const QString two = QString::fromUtf8(ReadFile(log));
    EXPECT_FALSE(two.contains(QStringLiteral("first")));
    // The foreign text directly follows the start line, so the engine neither overwrote nor moved
    // it.
    EXPECT_TRUE(two.contains(QStringLiteral("Version 2.1\r\nOTHER\r\n")));
    EXPECT_TRUE(two.endsWith(QStringLiteral("  after\r\n")));

    // A new log file name closes the old file and opens the new one.
    const QString other = Data.Root() + QStringLiteral("/logs/engine.log");
    E->SetLogFile(other);
    EXPECT_TRUE(QString::fromUtf8(ReadFile(log)).endsWith(QStringLiteral("  Omni-Rig stopped\r\n")));
    EXPECT_TRUE(QString::fromUtf8(ReadFile(other)).contains(QStringLiteral("Omni-Rig started")));
}

TEST_F(Engine, RigsBuildOnlyTheLogLinesSomeoneWants)
{
    // The fixture listens to every line.
    EXPECT_EQ(E->Rig1()->LogLevel(), TCustomRig::rllAll);
    QStringList heard;
    // The final argument asks for error lines only, which lowers the level of both rigs at once.
    E->SetOnLog([&](TOmniRig*, const QString& AMsg) { heard << AMsg; }, true);
    EXPECT_EQ(E->Rig1()->LogLevel(), TCustomRig::rllErrors);
    EXPECT_EQ(E->Rig2()->LogLevel(), TCustomRig::rllErrors);
    E->Log(QStringLiteral("RIG1 sending status command"));
    // The {!} mark makes a line an error even when the rig's prefix stands before it.
    E->Log(QStringLiteral("RIG1 {!}recv timeout"));
    EXPECT_EQ(heard, QStringList{QStringLiteral("RIG1 {!}recv timeout")});

    // The log file wants every line, whatever the listener.
    E->SetLogFile(Data.DataDir() + QStringLiteral("/levels.log"));
    E->SetLogMode(1);
    // The rig has to serve the more demanding of the two: the file raises the level although the
    // listener still wants errors only.
    EXPECT_EQ(E->Rig1()->LogLevel(), TCustomRig::rllAll);
    E->SetLogMode(0);
    EXPECT_EQ(E->Rig1()->LogLevel(), TCustomRig::rllErrors);
    E->SetOnLog({});
    // With neither a file nor a listener there is nobody to build lines for.
    EXPECT_EQ(E->Rig1()->LogLevel(), TCustomRig::rllNone);
}

TEST_F(Engine, UnwritableLogFolderTurnsFileLoggingOffButOnLogStillHearsIt)
{
    // A plain file where a folder is needed makes creating the path fail whatever rights the test
    // runs with.
    ASSERT_TRUE(WriteFile(Data.Root() + QStringLiteral("/blocker"), "file"));
    E->SetLogFile(Data.Root() + QStringLiteral("/blocker/sub/x.log"));
    E->SetLogMode(1);
    E->Log(QStringLiteral("still heard"));
    EXPECT_TRUE(Events.Log().contains(QStringLiteral("still heard")));
    // The start line reaches the listener even though no file could be opened for it.
    EXPECT_TRUE(Events.Log().contains(QStringLiteral("Omni-Rig started: Version 2.1")));
}

TEST_F(Engine, SettingsRoundTripKeepsOtherSectionsAndNeverWritesDebug)
{
    // Mixes known keys with a comment, a foreign key and two sections that saving must carry over
    // unchanged.
    ASSERT_TRUE(WriteFile(Settings, "; operator's notes\n[General]\nSetBothModes=1\nTheme=dark\n\n"
                                    "[RIG1]\nRigType=K\nCustomPortName=/dev/ttyUSB7\nBaudRate=12\nRtsMode=2\n\n"
                                    "[Debug]\nLog=0\nVerbose=yes\n\n[Extra]\nKeep=me\n"));
    E->LoadSettings();
    EXPECT_TRUE(E->SetBothModes());
    EXPECT_EQ(E->Sett1()->CustomPortName(), QStringLiteral("/dev/ttyUSB7"));
    // The file stores a position in a list and not the rate itself, so BaudRate=12 loads as
    // 115200.
    EXPECT_EQ(E->Sett1()->BaudRate(), 115200);
    EXPECT_EQ(E->Sett1()->RtsMode(), fcHandShake);
    // DTR, poll interval and timeout are not in the file, so the values shown for them are
    // defaults.
    EXPECT_TRUE(
        Events.Log().contains(QStringLiteral("RIG 1 settings: Rig=K|Port=/dev/ttyUSB7|Baud=115200|Data=8|"
                                             "Parity=None|Stop=1|RTS=Handshake|DTR=Low|Poll=500|Timeout=4000")));
    EXPECT_TRUE(Events.HasLine(QStringLiteral("RIG 2 settings: Rig=NONE|Port=COM0|")));

    E->Sett2()->SetRigType(QStringLiteral("Y"));
    E->Sett2()->SetPollMs(250);
    E->SaveSettings();
    const QString text = QString::fromUtf8(ReadFile(Settings));
    // Compared as one block, so a lost comment, a dropped Theme key or a changed order would fail.
    EXPECT_TRUE(text.startsWith(QStringLiteral("; operator's notes\n[General]\nSetBothModes=1\nTheme=dark\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[Debug]\nLog=0\nVerbose=yes\n\n[Extra]\nKeep=me\n")));
    EXPECT_EQ(text.count(QStringLiteral("[Debug]")), 1);
    // The file had no section for slot 2. Saving writes a full one, with defaults for what was not
    // set: only the type and the poll interval differ from them.
    EXPECT_TRUE(text.contains(QStringLiteral("[RIG2]\nRigType=Y\nPort=0\nBaudRate=6\nDataBits=3\nParity=0\n"
                                             "StopBits=0\nRtsMode=0\nDtrMode=0\nPollMs=250\nTimeoutMs=4000\n")));

    // A fresh engine reads back what was saved.
    TOmniRig again;
    // Reading back through a second engine proves that the values are in the file and not just in
    // memory.
    again.LoadSettings(Settings);
    EXPECT_EQ(again.Sett1()->Data(), E->Sett1()->Data());
    EXPECT_EQ(again.Sett2()->Data(), E->Sett2()->Data());

    // No file written without a [Debug] section either.
    const QString fresh = Data.Root() + QStringLiteral("/new/dir/OmniRig.ini");
    E->SaveSettings(fresh);
    EXPECT_FALSE(QString::fromUtf8(ReadFile(fresh)).contains(QStringLiteral("Debug")));
}

TEST_F(Engine, LoadSettingsTurnsTheLogOnAndSaveRaisesWhenUnwritable)
{
    ASSERT_TRUE(WriteFile(Settings, "[Debug]\nLog=1\n"));
    // A file that does not exist changes nothing, so logging stays off.
    E->LoadSettings(Data.Root() + QStringLiteral("/missing.ini")); // nothing
    EXPECT_EQ(E->LogMode(), 0);
    E->LoadSettings();
    EXPECT_EQ(E->LogMode(), 1);
    EXPECT_TRUE(QFileInfo::exists(Data.DataDir() + QStringLiteral("/OmniRig.log")));

    ASSERT_TRUE(WriteFile(Data.Root() + QStringLiteral("/blocker"), "file"));
    // Saving reports the failure with an exception, so a caller cannot take lost settings for
    // saved ones.
    EXPECT_THROW(E->SaveSettings(Data.Root() + QStringLiteral("/blocker/OmniRig.ini")), EOmniRigError);
}

TEST(OmniRigEngine, ADefinitionInUseOutlivesAReload)
{
    // Declared before the engine, so the folder is removed only after the engine is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("K.ini")), KKenwoodDef));
    TOmniRig engine;
    engine.LoadRigDefinitions(dir.path());
    // A share of its own, beside those of the engine and the rig; it is the one that must keep the
    // definition alive.
    const std::shared_ptr<const TRigCommands> held = engine.FindRigCommands(QStringLiteral("K"));
    ASSERT_NE(held, nullptr);
    engine.Rig1()->SetRigCommands(held);
    // With its file gone, the next reload no longer finds K and has to let go of it.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("K.ini"))));
    engine.LoadRigDefinitions(dir.path());
    EXPECT_EQ(engine.FindRigCommands(QStringLiteral("K")), nullptr);
    EXPECT_EQ(engine.Rig1()->RigCommands(), nullptr); // detached by the reload
    EXPECT_EQ(held->StatusCmd.size(), 1u);            // and still whole for its holder
}

// A reload keeps a rig on its definition while that file is unchanged (another
// file added beside it), and detaches it once the file itself has changed.
TEST(OmniRigEngine, AReloadKeepsARigOnAnUnchangedFileOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("K.ini")), KKenwoodDef));
    TOmniRig engine;
    engine.LoadRigDefinitions(dir.path());
    const std::shared_ptr<const TRigCommands> held = engine.FindRigCommands(QStringLiteral("K"));
    ASSERT_NE(held, nullptr);
    engine.Rig1()->SetRigCommands(held);

    // Same content under another name: it must become a type of its own without disturbing K.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("Other.ini")), KKenwoodDef));
    engine.LoadRigDefinitions(dir.path());
    EXPECT_EQ(engine.RigTypes(), (QStringList{QStringLiteral("NONE"), QStringLiteral("K"), QStringLiteral("Other")}));
    // Compares pointers, so an equal definition parsed anew would fail: the rig must stay on the
    // very same object.
    EXPECT_EQ(engine.Rig1()->RigCommands(), held);
    EXPECT_EQ(engine.FindRigCommands(QStringLiteral("K")), held);

    // Only a comment is added and the commands stay the same, yet the file counts as changed.
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("K.ini")), QByteArray(KKenwoodDef) + "\n; edited\n"));
    engine.LoadRigDefinitions(dir.path());
    EXPECT_EQ(engine.Rig1()->RigCommands(), nullptr);
    ASSERT_NE(engine.FindRigCommands(QStringLiteral("K")), nullptr);
    // The old object is still held here, so the new one cannot have taken over its address and the
    // comparison is reliable.
    EXPECT_NE(engine.FindRigCommands(QStringLiteral("K")), held);
}
