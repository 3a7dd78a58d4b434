// The timed CAT sequences (a memory preset's, a band change's) through the real service and engine to
// the fake transceiver: it runs on the worker (the caller returns at once), its
// pauses go through the injected sleeper, and a disconnect drops what is left.
#include "RigServiceTestSupport.h"

using namespace RigServiceTest;

namespace {

class RigTimedSequence : public TServiceFixture
{
protected:
    void SetUp() override
    {
        Gate = std::make_shared<TGate>();
        Sleeper = [g = Gate](int AMs) { g->Sleep(AMs); };
        Fake.SetTextWriteOnly("BD");
        Fake.SetTextWriteOnly("RC");
        Fake.SetTextWriteOnly("PC");
        const std::string pty = Fake.StartPty();
        ASSERT_FALSE(pty.empty());
        Port = QString::fromStdString(pty);
        TServiceFixture::SetUp();
    }
    void TearDown() override
    {
        Gate->SetOpen(true);
        TServiceFixture::TearDown();
    }

    static TRigMemoryPreset FortyMetres()
    {
        TRigMemoryPreset p;
        p.FreqAHz = 7074000;
        p.Band = QStringLiteral("40m");
        p.ModeA = QStringLiteral("LSB");
        p.PassbandHz = 2400;
        p.PowerWatts = 50;
        return p;
    }

    std::shared_ptr<TGate> Gate;
    QString Port;
};

} // namespace

TEST_F(RigTimedSequence, PresetSequenceRunsOnTheWorkerWithItsPauses)
{
    ConnectOnline(Port);
    ASSERT_EQ(Last.FreqAHz, 14074000);
    Fake.ClearRecords();
    Service->ApplyMemoryPreset(FortyMetres());
    // Shown at once, before any byte went out.
    const TRigSnapshot shown = Service->GetLatestSnapshot();
    EXPECT_EQ(shown.FreqAHz, 7074000);
    EXPECT_EQ(shown.ModeA, QStringLiteral("LSB"));
    EXPECT_EQ(shown.RfPowerSetWatts, 50);

    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "PC050;"); }));
    // Band first, then mode, then frequency, then the receiver settings.
    const std::size_t band = IndexOf(Fake, "BD02;");
    const std::size_t mode = IndexOf(Fake, "MD1;");
    const std::size_t freq = IndexOf(Fake, "FA00007074000;");
    std::string seen;
    for (const std::string& c : Fake.TextCommands())
        seen += c + " ";
    ASSERT_LT(band, Fake.TextCommands().size()) << seen;
    EXPECT_LT(band, mode);
    EXPECT_LT(mode, freq);
    EXPECT_LT(freq, IndexOf(Fake, "PC050;"));
    EXPECT_EQ(Gate->PausesSeen(), (std::vector<int>{90, 65, 25}));
    for (std::thread::id t : Gate->Threads)
        EXPECT_EQ(t, Service->WorkerThreadId());
    ASSERT_TRUE(PumpUntil([&] { return Fake.State().FreqA == 7074000; }));
}

TEST_F(RigTimedSequence, DisconnectDropsTheRestOfASequence)
{
    ConnectOnline(Port);
    Fake.ClearRecords();
    Gate->SetOpen(false);
    Service->ApplyMemoryPreset(FortyMetres());
    TRigMemoryPreset second = FortyMetres();
    second.FreqAHz = 7030000;
    second.Band = QStringLiteral("20m");
    Service->ApplyMemoryPreset(second);
    // The worker is held in the pause after the band selection.
    ASSERT_TRUE(PumpUntil([&] { return Gate->WaitingCount() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "BD02;"); }));

    bool done = false;
    Service->Disconnect([&] { done = true; });
    Gate->SetOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // Nothing after the pause, and nothing of the second preset (the poll's
    // queries may still have gone out).
    for (const std::string& c : Fake.TextCommands()) {
        EXPECT_NE(c, "MD1;");
        EXPECT_NE(c, "FA00007074000;");
        EXPECT_NE(c, "PC050;");
        EXPECT_NE(c, "BD04;");
    }
    EXPECT_EQ(Gate->PausesSeen(), std::vector<int>{90});
}

TEST_F(RigTimedSequence, DisconnectDropsTheRestOfABandChange)
{
    ConnectOnline(Port);
    Fake.ClearRecords();
    Gate->SetOpen(false);
    Service->TuneBandModeAndFreq(QStringLiteral("40m"), 7074000, QStringLiteral("LSB"), 2400, false, false);
    // The worker is held in the pause after the band selection.
    ASSERT_TRUE(PumpUntil([&] { return Gate->WaitingCount() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return HasCommand(Fake, "BD02;"); }));

    bool done = false;
    Service->Disconnect([&] { done = true; });
    Gate->SetOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    for (const std::string& c : Fake.TextCommands()) {
        EXPECT_NE(c, "MD1;");
        EXPECT_NE(c, "FA00007074000;");
    }
    EXPECT_EQ(Gate->PausesSeen(), std::vector<int>{90});
}
