// The ARQ modem's audio threads in real time over the fake sound system: the PTT
// tail on a stepped clock, the simulator's no-device loop, and the transmitter
// never left keyed: stop, destruction, abort and a vanished device mid-burst, and
// a host that stopped reading while the modem keys and unkeys a thousand times;
// and real audio through a private PulseAudio daemon's null sink.
#include "Service.ArqModem.h"
#include "Support.ArqModemRig.h"
#include "Support.PulseAudio.h"
#include "Support.Pump.h"
#include "Support.TempDataDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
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
        // The capture copies the shared pointer, so the record of line actions does not depend on
        // M and can still be read after M is destroyed, as NeverLeftKeyed does.
        e.SerialLines = [l = Lines] { return std::make_unique<TRecordingKeyLines>(l); };
        M = std::make_unique<TArqModemService>(std::move(e));
        // Callbacks have run by the time the call that raises them returns, so Rig fills without
        // an event loop. AStalledHostNeverHoldsARelease relies on this when it counts 2000 entries
        // straight after its loop.
        M->SynchronousCallbacks = true;
        // Captures this, so a TRunning must stay where it was built for as long as M lives.
        M->OnSetRigPtt = [this](bool on) { Rig.Add(on); };
        auto s = M->GetSettings();
        // No host server by default; the stalled-host test turns one on before it starts the
        // modem.
        s.TncServerMode = atsmOff;
        s.RxInputDevice = ARxDevice;
        s.TxOutputDevice = ATxDevice;
        M->ApplySettings(s);
    }
    // Reports the status text here and also returns the result, because ASSERT macros cannot be
    // used in a function that returns a value. Callers wrap the call in ASSERT_TRUE to stop.
    bool Start()
    {
        QString status;
        const bool ok = M->StartModem(status);
        EXPECT_TRUE(ok) << status.toStdString();
        return ok;
    }
    bool WaitKeyed() { return Support::PumpUntil([&] { return Rig.Last(); }, 10s); }
    // Looks at the release from both sides, the last state the rig was told and the service's own
    // telemetry. It does not wait, so callers must reach a point where the release has to have
    // happened already.
    void ExpectReleased(const char* AWhat)
    {
        EXPECT_FALSE(Rig.Last(true)) << AWhat;
        const TArqTelemetry t = M->GetTelemetry();
        EXPECT_FALSE(t.Transmitting) << AWhat;
        EXPECT_EQ(t.TxLevelDbFs, -90) << AWhat;
    }

    std::shared_ptr<std::vector<std::string>> Lines = std::make_shared<std::vector<std::string>>();
    TPttRecorder Rig;
    // Declared last and so destroyed first: if M unkeys while it is torn down, Rig and Lines are
    // still there to record it.
    std::unique_ptr<TArqModemService> M;
};

bool HaveCodec2()
{
    return !Support::FreeDvSignal::Codec2Dir().empty();
}

// A square wave of 16 samples a period, eight at 6000 and eight at -6000, so no stretch of the
// burst is silent. At 8000 samples a second that is 500 Hz.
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
        // Both rows transmit to the same card; the receive device alone decides which tail
        // applies.
        std::uint64_t Tail;
    } rows[] = {
        {"a sound card", Support::FreeDvModemRig::KRadioRxCard, KPttTailDeviceMs},
        {"the simulator", KArqSimulatorDeviceName, KPttTailNoDeviceMs},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        TArqBench bench;
        // Time on this clock moves when the test stores a value, so the tail can be probed to the
        // millisecond however the threads are scheduled.
        TSteppedClock clock;
        TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard, row.RxDevice, clock.Clock());
        ASSERT_TRUE(r.Start());
        // A single block is both first and last, so the tail counts from the clock's starting
        // value.
        r.M->QueueTxBurst(Burst(KArqBlockSamples));
        ASSERT_TRUE(r.WaitKeyed());
        // The clock may move only after the block has left the FIFO. Moved earlier, the block
        // could be taken at a later time and the sums below would no longer hold.
        ASSERT_TRUE(Support::PumpUntil([&] { return r.M->RadioTxFifoCount() == 0; }, 5s));
        // The block was taken at 1000: one millisecond short of the tail holds PTT.
        clock.Now->store(1000 + row.Tail - 1);
        // Real time, not clock time: the audio thread gets a chance to release too early.
        std::this_thread::sleep_for(120ms);
        EXPECT_TRUE(r.Rig.Last()) << "released before the tail";
        // With the block taken at 1000, a clock of 1000 + Tail - 1 still holds PTT and 1000 + Tail
        // lets it go.
        clock.Now->store(1000 + row.Tail);
        EXPECT_TRUE(Support::PumpUntil([&] { return !r.Rig.Last(true); }, 5s));
        r.ExpectReleased(row.What);
        // One keying and one release, with no bounce in between.
        EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    }
}

TEST(ArqModemPulse, SimulatorOpensNoSoundDeviceAndDrainsFast)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TArqBench bench;
    // A transmit card is named here as well, yet the simulator on the receive side keeps both
    // directions off the sound system.
    TRunning r(bench, Support::FreeDvModemRig::KRadioTxCard, QStringLiteral("SIM_ARQ_DEMO"));
    ASSERT_TRUE(r.Start());
    // Eight seconds of burst drain in a fraction of that without a device.
    r.M->QueueTxBurst(Burst(8 * KArqSampleRate));
    ASSERT_TRUE(r.WaitKeyed());
    EXPECT_TRUE(Support::PumpUntil([&] { return r.M->RadioTxFifoCount() == 0; }, 4s));
    EXPECT_TRUE(Support::PumpUntil([&] { return !r.Rig.Last(true); }, 5s));
    // Read while the modem is still running; after a stop the count would be 0 with a real card
    // too.
    EXPECT_EQ(bench.World->OpenStreamCount(), 0);
    EXPECT_GT(r.M->RxSamplesFed(), 0) << "the noise loop feeds the receive path";
    r.M->StopModem();
    // Read without waiting, so the threads must be gone by the time StopModem returns.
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
    // Four blocks rather than one show that the stream keeps delivering after the first read.
    EXPECT_TRUE(Support::PumpUntil([&] { return r.M->RxSamplesFed() >= 4 * KArqBlockSamples; }, 5s));
    // One stream for receive and one for transmit, both open although no burst has been queued.
    EXPECT_EQ(bench.World->OpenStreamCount(), 2);
    r.M->StopModem();
    EXPECT_EQ(bench.World->OpenStreamCount(), 0);
}

// Four ways for a transmission to end, each in a scope with its own bench so that no keyed state
// carries over. The bursts last far longer than the steps need, so the modem is still sending when
// it is cut off.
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
        // PTT goes over the serial line in this scope, so keying is awaited through telemetry and
        // the release is judged by the recorded line actions.
        ASSERT_TRUE(Support::PumpUntil([&] { return r.M->GetTelemetry().Transmitting; }, 10s));
        // Destroys the service in mid-burst without a StopModem before it. M is null from here on,
        // so ExpectReleased cannot be used and Lines is what remains to check.
        r.M.reset();
        ASSERT_FALSE(r.Lines->empty());
        // The whole sequence is open, dtr 1, dtr 0, close: the line has to drop before the port is
        // closed.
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
        // A release seen at once does not show that it lasts. The pause gives a leftover block the
        // time in which it could key the radio again.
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
        // Both conditions must hold in the same pass: the samples the card can no longer take are
        // gone from the FIFO, and PTT is released.
        EXPECT_TRUE(Support::PumpUntil([&] { return r.M->RadioTxFifoCount() == 0 && !r.Rig.Last(true); }, 15s));
        r.ExpectReleased("device vanished mid-burst");
        const auto played = bench.World->Played(Support::FreeDvModemRig::KVanishingCard).size();
        EXPECT_GT(played, 0u) << "it played before it went";
        // The whole burst would come to 4 * 48000 * 2 = 384000, so the amount played has to lie
        // between 0 and that, which shows the card really went in mid-burst.
        EXPECT_LT(played, std::size_t(4 * 48000 * 2)) << "and went before the burst ended";
        // The rest of the burst must not key the radio a second time after the card has gone.
        EXPECT_EQ(r.Rig.Seen(), (std::vector<bool>{true, false}));
    }
}

// A host that does not read lets the socket's buffers fill up. If keying waited for a write to
// that host, the release would wait with it and the transmitter would stay on.
TEST(ArqModemPulse, AStalledHostNeverHoldsARelease)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    TArqBench bench;
    // No transmit card is named, because the test switches the key itself and plays nothing.
    TRunning r(bench, {});
    const std::uint16_t port = FreePortPair();
    auto s = r.M->GetSettings();
    s.TncServerMode = atsmVaraTcp;
    s.TncServerPort = port;
    r.M->ApplySettings(s);
    r.M->SetManualBurstDrainForTest(true);
    ASSERT_TRUE(r.Start());
    ASSERT_TRUE(r.M->GetTelemetry().TncServerListening);
    Support::TTncHost host;
    ASSERT_TRUE(host.Connect(port, 1024)); // and never reads
    // A TCP connect can succeed before the server has accepted it. Without this wait the first key
    // changes could run with no host attached.
    ASSERT_TRUE(Support::PumpUntil([&] { return r.M->TncServer().HasConnectedHost(); }, 5s));
    // A blocked call would never get as far as a failing expectation, so the watchdog is what ends
    // a hang.
    Support::TWatchdog dog(60, "keying against a host that does not read");
    for (int i = 0; i < 1000; ++i) {
        r.M->SetTxKeyState(true);
        r.M->SetTxKeyState(false);
    }
    const auto seen = r.Rig.Seen();
    // A thousand cycles give 2000 entries, half of them releases, so no change was merged with
    // another or lost.
    ASSERT_EQ(seen.size(), 2000u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 1000);
    r.ExpectReleased("after 1000 cycles");
    r.M->StopModem();
}

} // namespace

namespace {

using TWallClock = std::chrono::steady_clock;

// The monitor as the modem's receive thread reads it: each block with the time its
// first sample came in at the device.
struct TMonitorTap
{
    // Guards Blocks, which the receive thread extends in TTapped::Read while the test clears it.
    std::mutex Lock;
    std::vector<std::pair<TWallClock::time_point, std::vector<std::int16_t>>> Blocks;
};

// Hands every call on to the inner backend, but wraps the shaped inputs so that a timed copy of
// what the modem reads lands in the tap. It holds references, so the inner backend and the tap
// must outlive it and the inputs it opens.
class TTappedBackend : public Service::ModemAudio::IModemAudioBackend
{
public:
    TTappedBackend(IModemAudioBackend& AInner, TMonitorTap& ATap) : FInner(AInner), FTap(ATap) {}
    QStringList InputDeviceNames() override { return FInner.InputDeviceNames(); }
    QStringList OutputDeviceNames() override { return FInner.OutputDeviceNames(); }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput> OpenInput(int ADevice) override
    {
        return FInner.OpenInput(ADevice);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput> OpenOutput(int ADevice) override
    {
        return FInner.OpenOutput(ADevice);
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioInput>
    OpenShapedInput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        auto in = FInner.OpenShapedInput(ADevice, AShape);
        // A failed open stays a null pointer instead of becoming a wrapper around one, so the
        // caller still sees the failure.
        return in ? std::make_unique<TTapped>(std::move(in), FTap) : nullptr;
    }
    std::unique_ptr<Service::ModemAudio::IModemAudioOutput>
    OpenShapedOutput(int ADevice, const Service::ModemAudio::TModemStreamShape& AShape) override
    {
        return FInner.OpenShapedOutput(ADevice, AShape);
    }

private:
    struct TTapped : Service::ModemAudio::IModemAudioInput
    {
        TTapped(std::unique_ptr<IModemAudioInput> AIn, TMonitorTap& ATap) : In(std::move(AIn)), Tap(ATap) {}
        int Read(std::int16_t* ABuffer, int AMax, int ATimeoutMs) override
        {
            const int n = In->Read(ABuffer, AMax, ATimeoutMs);
            // A read that brings no samples, or fails, leaves no block, and its result goes back
            // unchanged.
            if (n > 0) {
                // Works back from now to the arrival of the first sample: the length of the block
                // plus what the device still holds. For 160 samples that is 160 * 1000000 / 8000 =
                // 20000 microseconds, and a delay of 5 ms makes it 25 ms ago.
                const auto at = TWallClock::now() - std::chrono::microseconds(std::int64_t(n) * 1000000 / 8000) -
                                std::chrono::microseconds(std::int64_t(In->DelayNowMs() * 1000));
                // Taken after the read, so the test never waits for the lock while the device
                // waits for sound.
                std::lock_guard g(Tap.Lock);
                Tap.Blocks.emplace_back(at, std::vector<std::int16_t>(ABuffer, ABuffer + n));
            }
            return n;
        }
        std::unique_ptr<IModemAudioInput> In;
        TMonitorTap& Tap;
    };
    IModemAudioBackend& FInner;
    TMonitorTap& FTap;
};

// Mean power in decibels against a sample value of 1, so it serves for comparing two signals. The
// inner max avoids dividing by zero for an empty list, and the 1e-9 keeps the logarithm finite, so
// silence gives -90.
double RmsDb(const std::vector<std::int16_t>& ASamples)
{
    double sum = 0;
    for (std::int16_t s : ASamples)
        sum += double(s) * double(s);
    return 10 * std::log10(std::max(sum / double(std::max<std::size_t>(ASamples.size(), 1)), 1e-9));
}

// Two seconds of modem audio queued on a real sound device play into the sink and
// come back from its monitor at their level, with PTT keyed before the first
// sample arrives and released after the last.
TEST(ArqModemPulse, RealAudioPlaysInsideThePttWindowAtItsLevel)
{
    if (!HaveCodec2())
        GTEST_SKIP() << "the build has no codec2 1.2 (run scripts/setup)";
    Support::TTempDataDir data;
    QString why;
    Support::TPrivatePulseAudio pulse;
    if (!pulse.Start({QStringLiteral("radio")}, why))
        GTEST_SKIP() << "no private PulseAudio daemon: " << why.toStdString();
    // Comes after pulse.Start, since the device list checked below must contain the daemon's sink.
    std::unique_ptr<Platform::Audio::TAudioSystem> system = Platform::Audio::TAudioSystem::CreateDefault();
    ASSERT_TRUE(system->IsAvailable()) << system->InitError().toStdString();
    auto devices = Service::ModemAudio::CreateModemAudioBackend(*system);
    TMonitorTap tap;
    TTappedBackend backend(*devices, tap);
    const QString out = Support::TPrivatePulseAudio::PlaybackPcm(QStringLiteral("radio"));
    // The modem receives from the monitor of the sink it plays into, so it hears its own
    // transmission.
    const QString monitor = Support::TPrivatePulseAudio::MonitorPcm(QStringLiteral("radio"));
    ASSERT_TRUE(devices->OutputDeviceNames().contains(out)) << devices->OutputDeviceNames().join(", ").toStdString();

    TArqModemEnvironment e;
    e.Audio = &backend;
    e.ProgramDir = Support::FreeDvSignal::Codec2Dir();
    e.SystemCodec2 = false;
    TArqModemService m(std::move(e));
    std::mutex pttLock;
    // Each holds the latest change of its kind, which is enough because one burst is sent. They
    // stay empty until PTT has moved.
    std::optional<TWallClock::time_point> on, off;
    m.OnSetRigPtt = [&](bool AOn) {
        std::lock_guard g(pttLock);
        (AOn ? on : off) = TWallClock::now();
    };
    auto s = m.GetSettings();
    s.TncServerMode = atsmOff;
    s.RxInputDevice = monitor;
    s.TxOutputDevice = out;
    m.ApplySettings(s);
    QString status;
    ASSERT_TRUE(m.StartModem(status)) << status.toStdString();
    std::this_thread::sleep_for(500ms); // the air quiet first
    {
        // Drops what came in during start-up, so the search for the first loud sample begins with
        // quiet air.
        std::lock_guard g(tap.Lock);
        tap.Blocks.clear();
    }
    // Two seconds of a 1000 Hz sine at a peak of 8000, eight samples a period and far below the
    // 16-bit limit.
    std::vector<std::int16_t> tone(2 * KArqSampleRate);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(std::lrint(8000 * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 8000.0)));
    m.QueueTxBurst(tone);
    ASSERT_TRUE(Support::PumpUntil([&] {
        std::lock_guard g(pttLock);
        return off.has_value();
    }, 10s));
    // The last samples reach the monitor late. Stopping at once could lose them, which would move
    // the last arrival forward and make the release look later than it was.
    std::this_thread::sleep_for(400ms);
    m.StopModem();

    std::lock_guard g(tap.Lock);
    std::optional<TWallClock::time_point> first, last;
    std::vector<std::int16_t> loud;
    const auto sampleTime = [](std::size_t AIndex) {
        return std::chrono::microseconds(std::int64_t(AIndex) * 1000000 / KArqSampleRate);
    };
    // Finds when the tone began and ended at the device. Samples beyond 1000, an eighth of the
    // tone's peak, count as tone; at 8000 samples a second, sample 80 of a block lies 10 ms after
    // the block's own time.
    for (const auto& [at, block] : tap.Blocks) {
        bool any = false;
        for (std::size_t k = 0; k < block.size(); ++k)
            if (std::abs(int(block[k])) > 1000) {
                if (!first)
                    first = at + sampleTime(k);
                // The end of the sample, hence k + 1, since PTT has to outlast it.
                last = at + sampleTime(k + 1);
                any = true;
            }
        // Blocks are kept whole, so the first and last can bring quiet samples with them.
        if (any)
            loud.insert(loud.end(), block.begin(), block.end());
    }
    ASSERT_TRUE(first && last);
    // This also keeps the slice below in range: with more than KArqSampleRate samples, mid is at
    // least half that number, so neither end leaves the vector.
    ASSERT_GT(loud.size(), std::size_t(KArqSampleRate)) << "most of the tone came back";
    // The middle second, away from the edges' partial blocks.
    const std::size_t mid = loud.size() / 2;
    const std::vector<std::int16_t> middle(loud.begin() + std::ptrdiff_t(mid - KArqSampleRate / 2),
                                           loud.begin() + std::ptrdiff_t(mid + KArqSampleRate / 2));
    // Half a decibel allows about 6 percent in amplitude. The levels can be compared without
    // lining up the phases, because both spans hold whole periods of the tone.
    EXPECT_NEAR(RmsDb(middle), RmsDb(tone), 0.5);
    std::lock_guard p(pttLock);
    ASSERT_TRUE(on && off);
    const auto ms = [](TWallClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The arrival times are estimates from the monitor's own buffering report.
    const auto tolerance = std::chrono::milliseconds(10);
    // Keying may appear up to 10 ms after the first sample, and the release up to 10 ms before the
    // last, before either check fails.
    EXPECT_LE(*on, *first + tolerance) << "keyed before the first sample reached the device, by " << ms(*first - *on)
                                       << " ms";
    EXPECT_GE(*off + tolerance, *last) << "released after the last, by " << ms(*off - *last) << " ms";
    std::printf("keyed %.1f ms before the first sample, released %.1f ms after the last\n", ms(*first - *on),
                ms(*off - *last));
}

} // namespace
