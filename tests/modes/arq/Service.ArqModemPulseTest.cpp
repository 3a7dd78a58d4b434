// The ARQ modem's audio threads in real time over the fake sound system: the PTT
// tail on a stepped clock, the simulator's no-device loop, and the transmitter
// never left keyed: stop, destruction, abort and a vanished device mid-burst, and
// a host that stopped reading while the modem keys and unkeys a thousand times.
#include "Service.ArqModem.h"
#include "Support.ArqModemRig.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace Service::ArqModem;
using namespace Model::ArqData;
using namespace Support::ArqModemRig;
using Support::FreeDvModemRig::TPttRecorder;
using Support::FreeDvModemRig::TRecordingKeyLines;

namespace {

using namespace std::chrono_literals;

// A running native modem on the fake cards (or the simulator), PTT by CAT.
struct TRunning
{
    TRunning(TArqBench& ABench, const QString& ATxDevice, const QString& ARxDevice = Support::FreeDvModemRig::KRadioRxCard,
             Base::Clock::TMsClock AClock = {})
    {
        TArqModemEnvironment e;
        e.Audio = ABench.Audio.get();
        e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
        e.SystemCodec2 = false;
        e.Clock = std::move(AClock);
        e.SerialLines = [l = Lines] { return std::make_unique<TRecordingKeyLines>(l); };
        M = std::make_unique<TArqModemService>(std::move(e));
        M->SynchronousCallbacks = true;
        M->OnSetRigPtt = [this](bool on) { Rig.Add(on); };
        auto s = M->GetSettings();
        s.TncServerMode = atsmOff;
        s.RxInputDevice = ARxDevice;
        s.TxOutputDevice = ATxDevice;
        M->ApplySettings(s);
    }
    bool Start()
    {
        QString status;
        const bool ok = M->StartModem(status);
        EXPECT_TRUE(ok) << status.toStdString();
        return ok;
    }
    bool WaitKeyed() { return Support::PumpUntil([&] { return Rig.Last(); }, 10s); }
    void ExpectReleased(const char* AWhat)
    {
        EXPECT_FALSE(Rig.Last(true)) << AWhat;
        const TArqTelemetry t = M->GetTelemetry();
        EXPECT_FALSE(t.Transmitting) << AWhat;
        EXPECT_EQ(t.TxLevelDbFs, -90) << AWhat;
    }

    std::shared_ptr<std::vector<std::string>> Lines = std::make_shared<std::vector<std::string>>();
    TPttRecorder Rig;
    std::unique_ptr<TArqModemService> M;
};

bool HaveCodec2()
{
    return !Support::FreeDvSignal::Codec2Dir().empty();
}

std::vector<std::int16_t> Burst(int ASamples)
{
    std::vector<std::int16_t> b(static_cast<std::size_t>(ASamples));
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::int16_t((i % 16) < 8 ? 6000 : -6000);
    return b;
}

TEST(ArqModemPulse, PttTailIsTimedFromTheLastBlockOnTheServiceClock)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    struct TRow
    {
        const char* What;
        QString RxDevice;
        std::uint64_t Tail;
    } rows[] = {
        {"a sound card", Support::FreeDvModemRig::KRadioRxCard, KPttTailDeviceMs},
        {"the simulator", KArqSimulatorDeviceName, KPttTailNoDeviceMs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TArqBench bench;
        TSteppedClock clock;
        TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard, row.RxDevice, clock.Clock());
        ASSERT_TRUE(r.Start());
        r.M->QueueTxBurst(Burst(KArqBlockSamples));
        ASSERT_TRUE(r.WaitKeyed());
        ASSERT_TRUE(Support::PumpUntil([&] { return r.M->RadioTxFifoCount() == 0; }, 5s));
        // The block was taken at 1000: one millisecond short of the tail holds PTT.
        clock.Now->store(1000 + row.Tail - 1);
        std::this_thread::sleep_for(120ms);
        EXPECT_TRUE(r.Rig.Last()) << "released before the tail";
        clock.Now->store(1000 + row.Tail);
        EXPECT_TRUE(Support::PumpUntil([&] { return !r.Rig.Last(true); }, 5s));
        r.ExpectReleased(row.What);
        EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    }
}

TEST(ArqModemPulse, SimulatorOpensNoSoundDeviceAndDrainsFast)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TArqBench bench;
    TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard, QStringLiteral("SIM_ARQ_DEMO"));
    ASSERT_TRUE(r.Start());
    // Eight seconds of burst drain in a fraction of that without a device.
    r.M->QueueTxBurst(Burst(8 * KArqSampleRate));
    ASSERT_TRUE(r.WaitKeyed());
    EXPECT_TRUE(Support::PumpUntil([&] { return r.M->RadioTxFifoCount() == 0; }, 4s));
    EXPECT_TRUE(Support::PumpUntil([&] { return !r.Rig.Last(true); }, 5s));
    EXPECT_EQ(bench.World->OpenStreamCount(), 0);
    EXPECT_GT(r.M->RxSamplesFed(), 0) << "the noise loop feeds the receive path";
    r.M->StopModem();
    EXPECT_EQ(r.M->LiveThreads(), 0);
}

TEST(ArqModemPulse, SoundCardReceiveFeedsTheReceivePath)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TArqBench bench;
    TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard);
    ASSERT_TRUE(r.Start());
    EXPECT_TRUE(Support::PumpUntil([&] { return r.M->RxSamplesFed() >= 4 * KArqBlockSamples; }, 5s));
    EXPECT_EQ(bench.World->OpenStreamCount(), 2);
    r.M->StopModem();
    EXPECT_EQ(bench.World->OpenStreamCount(), 0);
}

TEST(ArqModemPulse, NeverLeftKeyed)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    {
        TArqBench bench;
        TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard);
        ASSERT_TRUE(r.Start());
        r.M->QueueTxBurst(Burst(10 * KArqSampleRate));
        ASSERT_TRUE(r.WaitKeyed());
        r.M->StopModem();
        r.ExpectReleased("stop while transmitting");
        const TArqTelemetry t = r.M->GetTelemetry();
        EXPECT_EQ(t.TncServerSummary, QStringLiteral("TNC OFF"));
        EXPECT_EQ(t.LinkState, alsOffline);
    }
    {
        TArqBench bench;
        TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard);
        auto s = r.M->GetSettings();
        s.PttMethod = Model::FreeDV::fdvPttSerialDtr;
        s.PttSerialPort = QStringLiteral("/dev/ttyPTT0");
        r.M->ApplySettings(s);
        ASSERT_TRUE(r.Start());
        r.M->QueueTxBurst(Burst(10 * KArqSampleRate));
        ASSERT_TRUE(Support::PumpUntil([&] { return r.M->GetTelemetry().Transmitting; }, 10s));
        r.M.reset();
        ASSERT_FALSE(r.Lines->empty());
        EXPECT_EQ(r.Lines->front(), "open /dev/ttyPTT0");
        EXPECT_EQ(r.Lines->at(1), "dtr 1");
        EXPECT_EQ(r.Lines->back(), "close") << "destruction while transmitting";
        EXPECT_EQ(r.Lines->at(2), "dtr 0");
    }
    {
        TArqBench bench;
        TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard);
        ASSERT_TRUE(r.Start());
        r.M->QueueTxBurst(Burst(10 * KArqSampleRate));
        ASSERT_TRUE(r.WaitKeyed());
        r.M->AbortImmediate();
        // At once, on the caller's thread, and nothing keys again.
        EXPECT_EQ(r.M->RadioTxFifoCount(), 0);
        r.ExpectReleased("abort mid-burst");
        std::this_thread::sleep_for(300ms);
        r.ExpectReleased("after the abort");
    }
    {
        // A 48 kHz card that vanishes one second into a four-second burst.
        TArqBench bench;
        TRunning r(bench, Support::FreeDvModemRig::KVanishingCard);
        ASSERT_TRUE(r.Start());
        r.M->QueueTxBurst(Burst(4 * KArqSampleRate));
        ASSERT_TRUE(r.WaitKeyed());
        EXPECT_TRUE(Support::PumpUntil([&] { return r.M->RadioTxFifoCount() == 0 && !r.Rig.Last(true); }, 15s));
        r.ExpectReleased("device vanished mid-burst");
        const auto played = bench.World->Played(Support::FreeDvModemRig::KVanishingCard).size();
        EXPECT_GT(played, 0u) << "it played before it went";
        EXPECT_LT(played, std::size_t(4 * 48000 * 2)) << "and went before the burst ended";
        EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    }
}

TEST(ArqModemPulse, AStalledHostNeverHoldsARelease)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TArqBench bench;
    TRunning r(bench, {});
    const std::uint16_t port = FreeLoopbackPort();
    auto s = r.M->GetSettings();
    s.TncServerMode = atsmVaraTcp;
    s.TncServerPort = port;
    r.M->ApplySettings(s);
    r.M->SetManualBurstDrainForTest(true);
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(r.M->GetTelemetry().TncServerListening);
    Support::TTncHost host;
    ASSERT_TRUE(host.Connect(port, 1024)); // and never reads
    ASSERT_TRUE(Support::PumpUntil([&] { return r.M->TncServer().HasConnectedHost(); }, 5s));
    Support::TWatchdog dog(60, "keying against a host that does not read");
    for (int i = 0; i < 1000; ++i) {
        r.M->SetTxKeyState(true);
        r.M->SetTxKeyState(false);
    }
    const auto seen = r.Rig.Seen();
    ASSERT_EQ(seen.size(), 2000u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 1000);
    r.ExpectReleased("after 1000 cycles");
    r.M->StopModem();
}

} // namespace
