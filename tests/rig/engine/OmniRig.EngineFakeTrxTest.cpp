// The engine end to end against the fake transceiver: slot 1 over a pseudo-terminal
// (Kenwood style), slot 2 over loopback TCP (Yaesu style), each with its own
// definition, both driven by the engine's own thread and the ports' I/O threads.
#include "OmniRig.h"
#include "OmniRig.EngineTestSupport.h"
#include "Support.FakeTrx.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace OmniRig;
using namespace EngineTest;
using Support::TFakeCatStyle;
using Support::TFakeFault;
using Support::TFakeTrx;

namespace {

// Runs a whole engine against two simulated radios at once and checks both ends: what each slot
// reports, and the command text each radio received. The fixture starts the radios first, because
// the settings file has to name the terminal path and the TCP port they were given. Polling starts
// with SetActive(true); from then on values change on other threads, so the tests wait for a
// condition instead of asserting at once. Command counts taken beforehand serve as baselines that
// show whether new traffic has arrived.
std::size_t CountCommand(const TFakeTrx& AFake, const std::string& ACmd)
{
    std::size_t n = 0;
    for (const std::string& c : AFake.TextCommands())
        n += c == ACmd;
    return n;
}

bool HasCommand(const TFakeTrx& AFake, const std::string& ACmd)
{
    return CountCommand(AFake, ACmd) > 0;
}

class EngineFakeTrx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString rigs = Data.DataDir() + QStringLiteral("/Rigs");
        // A failed ASSERT leaves SetUp early and the test body is skipped, but TearDown still
        // runs, possibly with no engine made yet.
        ASSERT_TRUE(WriteFile(rigs + QStringLiteral("/TestKenwood.ini"), KKenwoodDef));
        ASSERT_TRUE(WriteFile(rigs + QStringLiteral("/TestYaesu.ini"), KYaesuDef));

        // The two frequencies differ, so a slot that read the other radio would show up as a wrong
        // value.
        Kenwood.Update([](Support::TFakeTrxState& S) { S.FreqA = 14074000; });
        Yaesu.Update([](Support::TFakeTrxState& S) { S.FreqA = 7074000; });
        const std::string pty = Kenwood.StartPty();
        ASSERT_FALSE(pty.empty());
        const std::uint16_t port = Yaesu.StartTcp();
        ASSERT_NE(port, 0);

        Settings = Data.DataDir() + QStringLiteral("/OmniRig.ini");
        // Slot 2 names its type in lower case on purpose: the lookup ignores case, and the slot
        // then reports the definition's own spelling, TestYaesu.
        ASSERT_TRUE(WriteFile(Settings, QStringLiteral("[RIG1]\nRigType=TestKenwood\nCustomPortName=%1\nBaudRate=9\n"
                                                       "PollMs=50\nTimeoutMs=1000\n\n"
                                                       "[RIG2]\nRigType=testyaesu\nCustomPortName=tcp://127.0.0.1:%2\n"
                                                       "PollMs=50\nTimeoutMs=1000\n")
                                            .arg(QString::fromStdString(pty))
                                            .arg(port)
                                            .toUtf8()));
        // Counted once both radios are running but before the engine exists, so a later difference
        // comes from the engine alone.
        BaseThreads = ThreadCount();

        E = std::make_unique<TOmniRig>();
        E->SetEventDispatch(edAsyncThread);
        // The engine reads time through Clock, so a test can move it past a delay without waiting
        // for real.
        E->SetClock(Clock.Fn());
        E->SetRigsFolder(rigs);
        E->SetSettingsFile(Settings);
        // Attached before the loads so that their log lines are recorded too.
        Events.Attach(*E);
        E->LoadRigDefinitions();
        E->LoadSettings();
        E->SetTimerIntervalMs(20);
    }
    void TearDown() override
    {
        // E is null when SetUp failed early or the test destroyed the engine itself. The handlers
        // are taken off first, so nothing is recorded while the engine shuts down.
        if (E)
            TEventLog::Detach(*E);
        E.reset();
    }

    bool BothOnline()
    {
        // Gives false when the wait runs out, which lets the caller stop the test and print the
        // trace.
        return WaitUntil([&] { return E->Rig1()->Status() == stOnLine && E->Rig2()->Status() == stOnLine; });
    }
    // Streamed after an assertion, so the text is built only when that assertion fails.
    std::string Trace() { return Events.Log().join(u'\n').toStdString(); }

    Support::TTempDataDir Data;
    TFakeTrx Kenwood{TFakeCatStyle::fcsKenwood};
    TFakeTrx Yaesu{TFakeCatStyle::fcsYaesu};
    TOffsetClock Clock;
    QString Settings;
    int BaseThreads = 0;
    TEventLog Events;
    // Declared last and so destroyed first: the event log, the clock and both radios outlive the
    // engine that uses them.
    std::unique_ptr<TOmniRig> E;
};

} // namespace

TEST_F(EngineFakeTrx, PollsBothSlotsAtOnceEachWithItsOwnDefinition)
{
    E->SetActive(true);
    ASSERT_TRUE(BothOnline()) << Trace();
    EXPECT_EQ(E->Rig1()->RigType(), QStringLiteral("TestKenwood"));
    EXPECT_EQ(E->Rig2()->RigType(), QStringLiteral("TestYaesu"));
    // Being online is not taken as proof that a frequency has been read, hence a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return E->Rig1()->FreqA64() == 14074000 && E->Rig2()->FreqA64() == 7074000; }))
        << Trace();
    EXPECT_TRUE(HasCommand(Kenwood, "AI0;"));

    // Both keep polling: a change on either radio shows up in its own slot.
    Kenwood.Update([](Support::TFakeTrxState& S) { S.FreqA = 21074000; });
    Yaesu.Update([](Support::TFakeTrxState& S) { S.FreqA = 3573000; });
    ASSERT_TRUE(WaitUntil([&] { return E->Rig1()->FreqA64() == 21074000 && E->Rig2()->FreqA64() == 3573000; }))
        << Trace();
    // Two different frequencies were seen in each slot, which takes at least two answered queries
    // per radio.
    EXPECT_GE(CountCommand(Kenwood, "FA;"), 2u);
    EXPECT_GE(CountCommand(Yaesu, "FA;"), 2u);
    EXPECT_GE(Events.Params(1), 2);
    EXPECT_GE(Events.Params(2), 2);
    // Still one connection after several polls: the link is kept open, not reopened for each
    // command.
    EXPECT_EQ(Yaesu.ConnectionCount(), 1u);
}

TEST_F(EngineFakeTrx, FrequencyWritesReachEachRadioWithTheExactBytes)
{
    E->SetActive(true);
    ASSERT_TRUE(BothOnline()) << Trace();
    // The starting values must be in first; otherwise a late first read could be mistaken for the
    // result of the write.
    ASSERT_TRUE(WaitUntil([&] { return E->Rig1()->FreqA64() == 14074000 && E->Rig2()->FreqA64() == 7074000; }));

    E->Rig1()->SetFreqA64(14250000);
    E->Rig2()->SetFreqA64(7100000);
    // The same kind of write is padded differently by the two definitions: 14250000 becomes eleven
    // digits in FA00014250000; while 7100000 becomes nine in FA007100000;.
    ASSERT_TRUE(WaitUntil([&] { return HasCommand(Kenwood, "FA00014250000;") && HasCommand(Yaesu, "FA007100000;"); }))
        << Trace();
    // Shows that the radio took the value out of the command, not only that the text arrived.
    EXPECT_EQ(Kenwood.State().FreqA, 14250000);
    EXPECT_EQ(Yaesu.State().FreqA, 7100000);
    // The next polls confirm the new frequencies.
    EXPECT_TRUE(WaitUntil([&] { return E->Rig1()->FreqA64() == 14250000 && E->Rig2()->FreqA64() == 7100000; }));
}

TEST_F(EngineFakeTrx, DroppedTcpLinkIsReopenedAfterTheBackOff)
{
    E->SetActive(true);
    ASSERT_TRUE(BothOnline()) << Trace();
    ASSERT_EQ(Yaesu.ConnectionCount(), 1u);

    Yaesu.DropConnection();
    ASSERT_TRUE(WaitUntil([&] { return !E->Rig2()->ComPort().IsOpen(); })) << Trace();
    EXPECT_EQ(E->Rig2()->ComPort().LastErrorText(), QStringLiteral("TCP remote host closed connection"));
    // Inside the back-off the engine keeps ticking without reconnecting; the other slot
    // carries on.
    const std::size_t polls = CountCommand(Kenwood, "FA;");
    // Three more polls on slot 1 prove that the engine went on ticking in the meantime, without
    // relying on a fixed sleep.
    ASSERT_TRUE(WaitUntil([&] { return CountCommand(Kenwood, "FA;") >= polls + 3; }));
    EXPECT_EQ(Yaesu.ConnectionCount(), 1u);

    // Jumps the engine's time 100 ms beyond the retry delay, so the next tick may reconnect.
    Clock.Offset += TAlCommPort::KReconnectRetryMs + 100;
    // The count includes the first link, so 2 means exactly one reopening so far.
    ASSERT_TRUE(Yaesu.WaitForConnections(2, 5000ms)) << Trace();
    // A frequency not used before: seeing 10136000 proves it was read over the new link and is not
    // a leftover of the old one.
    Yaesu.Update([](Support::TFakeTrxState& S) { S.FreqA = 10136000; });
    EXPECT_TRUE(WaitUntil([&] { return E->Rig2()->Status() == stOnLine && E->Rig2()->FreqA64() == 10136000; }))
        << Trace();
}

TEST_F(EngineFakeTrx, StoppingWhileBothPortsAreBusyIsPromptAndLeavesNoThread)
{
    E->SetActive(true);
    ASSERT_TRUE(BothOnline()) << Trace();
    EXPECT_EQ(ThreadCount(), BaseThreads + 3); // engine thread and one I/O thread per port

    // Both radios take their commands and never answer: each port has one in flight.
    Kenwood.SetFault(TFakeFault::ffNoReply);
    Yaesu.SetFault(TFakeFault::ffNoReply);
    // Counted after the replies were switched off, so any command beyond these counts stays
    // unanswered and keeps its port waiting.
    const std::size_t k = Kenwood.CommandCount(), y = Yaesu.CommandCount();
    ASSERT_TRUE(WaitUntil([&] { return Kenwood.CommandCount() > k && Yaesu.CommandCount() > y; }));

    const auto t0 = std::chrono::steady_clock::now();
    E->SetActive(false);
    const auto took = std::chrono::steady_clock::now() - t0;
    // A reply may take 1000 ms by the settings, so a stop that sat through several timeouts in a
    // row would exceed the limit.
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(E->HasEngineThread());
    EXPECT_FALSE(E->Rig1()->ComPort().IsOpen());
    EXPECT_FALSE(E->Rig2()->ComPort().IsOpen());
    // Checked without waiting: the three threads must have ended by the time SetActive(false)
    // returns.
    EXPECT_EQ(ThreadCount(), BaseThreads);

    // Active again, then destroyed while busy: no thread outlives the engine.
    Kenwood.SetFault(TFakeFault::ffNone);
    Yaesu.SetFault(TFakeFault::ffNone);
    E->SetActive(true);
    ASSERT_TRUE(BothOnline()) << Trace();
    Kenwood.SetFault(TFakeFault::ffNoReply);
    Yaesu.SetFault(TFakeFault::ffNoReply);
    const std::size_t k2 = Kenwood.CommandCount(), y2 = Yaesu.CommandCount();
    ASSERT_TRUE(WaitUntil([&] { return Kenwood.CommandCount() > k2 && Yaesu.CommandCount() > y2; }));
    // The engine is destroyed here and not in TearDown, so the detaching has to be done here as
    // well.
    TEventLog::Detach(*E);
    const auto t1 = std::chrono::steady_clock::now();
    E.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 2s);
    EXPECT_EQ(ThreadCount(), BaseThreads);
}

TEST_F(EngineFakeTrx, SettingsWithoutLineModesNeverOpenWithHighLines)
{
    // As the rig service does: both slots low, then a file that names no line mode
    // (slot 1) or has no section at all for the slot (slot 2, given a port by hand).
    TFakeTrx second(TFakeCatStyle::fcsKenwood);
    const std::string path2 = second.StartPty();
    ASSERT_FALSE(path2.empty());
    ASSERT_TRUE(WriteFile(Settings, QStringLiteral("[RIG1]\nRigType=TestKenwood\nCustomPortName=%1\n")
                                        .arg(QString::fromStdString(Kenwood.PtyPath()))
                                        .toUtf8()));
    TOmniRig engine;
    engine.SetEventDispatch(edAsyncThread);
    // Set before loading: LoadSettings must leave a mode alone when the file does not name it.
    for (TRigSettings* s : {engine.Sett1(), engine.Sett2()}) {
        s->SetRtsMode(fcLow);
        s->SetDtrMode(fcLow);
    }
    engine.SetRigsFolder(Data.DataDir() + QStringLiteral("/Rigs"));
    engine.SetSettingsFile(Settings);
    engine.LoadRigDefinitions();
    engine.LoadSettings();
    engine.Sett2()->SetRigType(QStringLiteral("TestKenwood"));
    engine.Sett2()->SetCustomPortName(QString::fromStdString(path2));
    engine.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return engine.Rig1()->ComPort().IsOpen() && engine.Rig2()->ComPort().IsOpen(); }));
    for (TRig* r : {engine.Rig1(), engine.Rig2()}) {
        EXPECT_EQ(r->ComPort().RtsMode(), fcLow);
        EXPECT_EQ(r->ComPort().DtrMode(), fcLow);
        EXPECT_FALSE(r->ComPort().RtsBit());
        EXPECT_FALSE(r->ComPort().DtrBit());
    }
    // Stopped so that the port is opened afresh with the modes loaded next.
    engine.SetActive(false);

    // A file that asks for high lines still gets them.
    ASSERT_TRUE(WriteFile(Settings, QStringLiteral("[RIG1]\nRigType=TestKenwood\nCustomPortName=%1\nRtsMode=1\n")
                                        .arg(QString::fromStdString(Kenwood.PtyPath()))
                                        .toUtf8()));
    engine.LoadSettings();
    engine.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return engine.Rig1()->ComPort().IsOpen(); }));
    EXPECT_TRUE(engine.Rig1()->ComPort().RtsBit());
    // The file names only RtsMode, so DTR keeps the low mode set at the start.
    EXPECT_FALSE(engine.Rig1()->ComPort().DtrBit());
}

TEST_F(EngineFakeTrx, CustomRepliesReachTheHandlerOnTheEngineSideWithTheirTag)
{
    std::mutex lock;
    std::condition_variable cv;
    int rigNumber = 0;
    std::int64_t tag = 0;
    TBytes command, reply;
    std::thread::id seenOn;
    // Runs on another thread than the test body, so the captured results are written and read
    // under the lock.
    E->SetOnCustomReply([&](TOmniRig* S, int N, const TBytes& C, const TBytes& R, std::int64_t T) {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(S, E.get());
        rigNumber = N;
        command = C;
        reply = R;
        tag = T;
        seenOn = std::this_thread::get_id();
        cv.notify_all();
    });
    // The reading comes back padded to four digits after SM0, so 12 gives SM00012; in the check
    // below.
    Kenwood.Update([](Support::TFakeTrxState& S) { S.SMeter = 12; });
    E->SetActive(true);
    ASSERT_TRUE(BothOnline()) << Trace();

    E->Rig1()->SendCustomCommand(QStringLiteral("SM0;"), 0, QStringLiteral(";"), 42);
    std::unique_lock<std::mutex> g(lock);
    // The condition is tested before sleeping as well, so a reply that came before this wait is
    // not missed. It relies on the tag being other than 0, as 42 is.
    ASSERT_TRUE(cv.wait_for(g, 5s, [&] { return tag != 0; })) << Trace();
    EXPECT_EQ(rigNumber, 1);
    EXPECT_EQ(tag, 42);
    EXPECT_EQ(command, TBytes("SM0;"));
    EXPECT_EQ(reply, TBytes("SM00012;"));
    // Not moved to the main thread: handled where the reply was taken.
    EXPECT_NE(seenOn, std::this_thread::get_id());
    // Released before the handler is replaced, so a call waiting for the lock can finish.
    g.unlock();
    E->SetOnCustomReply({}); // the handler's state ends with this test
}
