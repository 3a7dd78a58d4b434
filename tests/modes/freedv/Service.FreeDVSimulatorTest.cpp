// The signal simulator as the radio's receive device: in RADE its demo over
// ends with an end-of-over frame that names W1AW once per pass, in 700D it
// brings the receiver into sync with no text, and without its library a mode's
// demo over is the plain source. The simulator runs unpaced here (its blocks as
// fast as the receiver takes them), with the events on its own thread.
#include "Model.FreeDVClips.h"
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <mutex>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using namespace Support::FreeDvModemRig;
using Support::PumpUntil;

namespace {

class FreeDvSimulator : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!TModemBench::HaveLibraries())
            GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    }
    std::unique_ptr<TFreeDVModemService> Make(TFreeDvMode AMode)
    {
        TFreeDvModemEnvironment env = Bench.Environment();
        env.SimulatorRealTime = false;
        auto s = Bench.MakeService(env);
        auto settings = s->GetSettings();
        settings.Mode = AMode;
        settings.RadioRxInputDevice = QString::fromUtf8(GetParam());
        settings.SpeakerOutputDevice = KBusyCard; // what reaches the speaker FIFO is discarded
        s->ApplySettings(settings);
        s->SynchronousCallbacks = true;
        // Every receive block raises one spectrum row: the rows count the blocks.
        s->OnSpectrumRow = [this](const std::vector<float>&, const TFreeDvTelemetry& T) {
            std::lock_guard g(Lock);
            ++Blocks;
            Synced |= T.SyncLocked;
        };
        s->OnDecodedCallsign = [this](const QString& ACall, const QString& ACode, float, const QString& ATag) {
            std::lock_guard g(Lock);
            Calls << ACall + u'|' + ACode + u'|' + ATag;
            CallBlocks.push_back(Blocks);
        };
        return s;
    }
    int BlocksSeen()
    {
        std::lock_guard g(Lock);
        return Blocks;
    }

    TModemBench Bench;
    std::mutex Lock;
    int Blocks = 0;
    bool Synced = false;
    QStringList Calls;
    std::vector<int> CallBlocks;
};

} // namespace

TEST_P(FreeDvSimulator, InRadeEveryDemoOverNamesW1awOnce)
{
    auto s = Make(fdvModeRadeV1);
    const std::size_t over = s->BuildDemoOver(fdvModeRadeV1).size();
    // The source through the modem, its end-of-over frame and 0.8 s of silence, at 16 kHz.
    ASSERT_GT(over, 2 * (41600u / 2 + 6400u));
    const double overBlocks = double(over) / 512.0;
    QString error;
    ASSERT_TRUE(s->StartModem(error)) << error.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return BlocksSeen() > int(5.5 * overBlocks); }, std::chrono::seconds(60)));
    s->StopModem();
    std::lock_guard g(Lock);
    ASSERT_GE(Calls.size(), 5) << Calls.join(u',').toStdString();
    for (const QString& c : Calls)
        EXPECT_EQ(c, QStringLiteral("W1AW|RADEV1|RADE EOO"));
    // The first at the end of the first over, then one an over apart (give or
    // take the receiver's timing: far less than half an over).
    EXPECT_LE(CallBlocks[0], int(overBlocks) + 8);
    for (std::size_t i = 1; i < CallBlocks.size(); ++i)
        EXPECT_NEAR(CallBlocks[i] - CallBlocks[i - 1], overBlocks, 6) << i;
    EXPECT_LE(double(Calls.size()), double(Blocks) / overBlocks + 1);
}

TEST_P(FreeDvSimulator, In700dTheReceiverSyncsAndHearsNoText)
{
    auto s = Make(fdvMode700D);
    const std::size_t over = s->BuildDemoOver(fdvMode700D).size();
    QString error;
    ASSERT_TRUE(s->StartModem(error)) << error.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return BlocksSeen() > int(3 * over / 512); }, std::chrono::seconds(60)));
    s->StopModem();
    std::lock_guard g(Lock);
    EXPECT_TRUE(Synced);
    EXPECT_TRUE(Calls.isEmpty()) << Calls.join(u',').toStdString();
    EXPECT_EQ(s->TextEventsRaised(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, FreeDvSimulator,
                         ::testing::Values("FreeDV Signal Sim (Demo QSO)", "sim_freedv_demo"),
                         [](const ::testing::TestParamInfo<const char*>& AInfo) {
                             return AInfo.index == 0 ? std::string("DisplayName") : std::string("ShortName");
                         });

TEST(FreeDvSimulatorOver, WithoutItsLibraryAModesDemoOverIsTheSource)
{
    QTemporaryDir empty;
    TFreeDvModemEnvironment env;
    env.ProgramDir = empty.path().toStdString();
    env.SystemCodec2 = false;
    TFreeDVModemService s(QString(), env);
    const auto source = Model::FreeDVClips::DemoSourceSignal();
    for (TFreeDvMode m : {fdvModeRadeV1, fdvMode700D, fdvMode700E, fdvMode1600})
        EXPECT_EQ(s.BuildDemoOver(m), source) << FreeDvModeCode(m).toStdString();
}

TEST(FreeDvSimulatorOver, BlocksLoopTheOverUnderTheFadeWithTheSeededNoise)
{
    Model::FreeDVClips::TFreeDvDemoBlocks demo;
    demo.SetOver(std::vector<std::int16_t>(700, 10000));
    std::vector<std::int16_t> a(512), b(512);
    demo.NextBlock(a);
    demo.NextBlock(b);
    EXPECT_EQ(demo.Position(), 1024u - 700u);
    // The first sample: the over at full fade minus a little, and the generator's first value.
    const std::uint32_t n1 = 246813579u * 1664525u + 1013904223u;
    const double noise1 = double((n1 >> 8) & 0xFFFF) / 32768.0 - 1.0;
    EXPECT_EQ(a[0], std::int16_t(std::nearbyint(10000 * 0.88 + 260 * noise1)));
    // Everything stays within the fade and the noise.
    for (auto v : a)
        EXPECT_TRUE(v >= 8800 - 261 && v <= 10000 + 261) << v;
    // A new over starts at its beginning; the noise does not start again.
    demo.SetOver(std::vector<std::int16_t>(700, 10000));
    demo.NextBlock(b);
    EXPECT_NE(b[0], a[0]);
    EXPECT_EQ(demo.Position(), 512u);
}

// Paced as a sound card would be: the speaker plays the simulator's audio (here
// the analog path: the RADE demo over as it comes) without a backlog piling up.
TEST(FreeDvSimulatorPaced, TheSpeakerPlaysTheSimulatorInRealTime)
{
    if (!TModemBench::HaveLibraries())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    TModemBench bench;
    auto s = bench.MakeService();
    auto settings = s->GetSettings();
    settings.RadioRxInputDevice = QStringLiteral("SIM_FREEDV_DEMO");
    settings.SpeakerOutputDevice = KSpeakers;
    settings.AudioPath = fdvPathAnalogSsb;
    s->ApplySettings(settings);
    QString error;
    ASSERT_TRUE(s->StartModem(error)) << error.toStdString();
    ASSERT_TRUE(PumpUntil([&] { return bench.World->Played(KSpeakers).size() > 32000; }, std::chrono::seconds(10)));
    // Fed at the rate it plays: the FIFO holds a few blocks, not seconds.
    EXPECT_LT(s->SpeakerFifoCount(), 16000);
    s->StopModem();
    EXPECT_GT(Model::FreeDVSignal::BlockLevelDbFs(bench.World->Played(KSpeakers)), -30.0f);
}
