// The panadapter engine: the tuning plan's table, the frame mailbox's states,
// publishing on and off the main thread, the device list and start/stop on the
// simulator and on a fake backend, rig tracking, and the lock rule checked from
// inside every call that leaves the engine (the fake's calls, its receive thread's
// sink calls and OnFrame). Run under ThreadSanitizer too.
#include "Service.SDRPlay.h"

#include "Platform.ThreadCheck.h"
#include "Support.Pump.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace Service::SDRPlay;
using namespace Model::Sdr;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- tuning plan

TSdrDriverCapabilities Caps(double AMaxCleanSpanHz)
{
    TSdrDriverCapabilities c = TSdrDriverCapabilities::CreateDefault(sbkSimulator);
    c.MaxCleanSpanHz = AMaxCleanSpanHz;
    return c;
}

TEST(SdrPanTuningPlan, TableOfExamples)
{
    struct TRow
    {
        const char* Name;
        std::int64_t Vfo;
        TSdrSpanPreset Preset;
        double Usable;
        std::int64_t Start, End, Centre;
        double Rate;
        int Decim;
    };
    const TRow rows[] = {
        // 20 m, margin 14 kHz; span 378 kHz: 2 MHz / 4 = 500 kHz >= 1.12 x 378 kHz, / 8 not.
        {"whole band", 14074000, sspWholeBand, 2000000, 13986000, 14364000, 14175000, 2000000, 4},
        // 300 kHz centred on the VFO would reach below 13 986 000: shifted up.
        {"shifted window", 14074000, sspWholeBand, 300000, 13986000, 14286000, 14136000, 2000000, 4},
        // and at the top of the band down.
        {"shifted down", 14340000, sspWholeBand, 300000, 14064000, 14364000, 14214000, 2000000, 4},
        {"outside the plan", 12000000, sspWholeBand, 2000000, 11750000, 12250000, 12000000, 2000000, 2},
        {"outside, small span", 12000000, sspWholeBand, 300000, 11850000, 12150000, 12000000, 2000000, 4},
        {"below 100 kHz", 50000, ssp50k, 2000000, 75000, 125000, 100000, 2000000, 32},
        // 2 MHz / 32 = 62.5 kHz still covers 1.12 x 50 kHz: the largest decimation.
        {"50 kHz", 14074000, ssp50k, 2000000, 14049000, 14099000, 14074000, 2000000, 32},
        {"2 MHz", 14074000, ssp2M, 8000000, 13074000, 15074000, 14074000, 5000000, 1},
        {"2 MHz, usable 1 MHz", 14074000, ssp2M, 1000000, 13574000, 14574000, 14074000, 2000000, 1},
        {"usable floor 50 kHz", 14074000, ssp2M, 1000, 14049000, 14099000, 14074000, 2000000, 32},
    };
    for (const TRow& r : rows) {
        const TSdrPanTuningPlan p = ComputeTuningPlan(r.Vfo, r.Preset, Caps(r.Usable), kSdrSimulatorDeviceId,
                                                      nullptr, TSdrAdapterConfig::CreateDefault(), 0);
        EXPECT_EQ(p.ViewStartHz, r.Start) << r.Name;
        EXPECT_EQ(p.ViewEndHz, r.End) << r.Name;
        EXPECT_EQ(p.HwCenterHz, r.Centre) << r.Name;
        EXPECT_EQ(p.HwTuneHz, r.Centre) << r.Name;
        EXPECT_DOUBLE_EQ(p.FftCenterDisplayHz, double(r.Centre)) << r.Name;
        EXPECT_DOUBLE_EQ(p.HwSampleRateHz, r.Rate) << r.Name;
        EXPECT_EQ(p.DecimFactor, r.Decim) << r.Name;
    }
}

TEST(SdrPanTuningPlan, FixedRigIfTap)
{
    // The view sits on the VFO, the hardware on the rig's IF.
    TSdrAdapterConfig tap;
    tap.FreqMode = sftFixedRigIfTap;
    tap.FixedIfFreqHz = 9000000;
    const TSdrPanTuningPlan p =
        ComputeTuningPlan(14074000, ssp500k, Caps(10000 /* floor 50 kHz */), QStringLiteral("X"), nullptr, tap, 0);
    EXPECT_EQ(p.ViewStartHz, 14049000);
    EXPECT_EQ(p.ViewEndHz, 14099000);
    EXPECT_EQ(p.HwCenterHz, 14074000);
    EXPECT_EQ(p.HwTuneHz, 9000000); // the rig's IF
    // Whole band on a tap is a 500 kHz window on the VFO.
    const TSdrPanTuningPlan w = ComputeTuningPlan(7074000, sspWholeBand, Caps(2000000), QStringLiteral("X"), nullptr,
                                                  tap, 0);
    EXPECT_EQ(w.ViewStartHz, 6824000);
    EXPECT_EQ(w.ViewEndHz, 7324000);
}

// ---------------------------------------------------------------- mailbox

TSdrSpectrumFrame Frame(const QString& AStatus)
{
    TSdrSpectrumFrame f;
    f.IsRunning = true;
    f.StatusSummary = AStatus;
    return f;
}

TEST(SdrFrameMailbox, StatesOfTheSlot)
{
    int calls = 0;
    const TSdrFrameHandler h = [&](const TSdrSpectrumFrame&) { ++calls; };
    TSdrSpectrumFrame got;
    TSdrFrameHandler cb;

    TSdrUiFrameMailbox m;
    EXPECT_TRUE(m.Enqueue(Frame("1"), h));  // idle -> pending and queued
    EXPECT_FALSE(m.Enqueue(Frame("2"), h)); // newer frame kept, nothing more to queue
    ASSERT_TRUE(m.TryDequeue(got, cb));
    EXPECT_EQ(got.StatusSummary, QStringLiteral("2"));
    ASSERT_TRUE(cb);
    EXPECT_FALSE(m.TryDequeue(got, cb)); // idle: nothing
    EXPECT_FALSE(cb);

    // Cancel without detach while a delivery is queued: that delivery finds nothing,
    // and only after it ran does Enqueue ask for a new one.
    EXPECT_TRUE(m.Enqueue(Frame("3"), h));
    m.CancelPending(false);
    EXPECT_FALSE(m.TryDequeue(got, cb));
    EXPECT_TRUE(m.Enqueue(Frame("4"), h));
    // ...unless a frame came before it ran: then it carries that frame.
    m.CancelPending(false);
    EXPECT_FALSE(m.Enqueue(Frame("5"), h));
    ASSERT_TRUE(m.TryDequeue(got, cb));
    EXPECT_EQ(got.StatusSummary, QStringLiteral("5"));

    // A frame without a handler is taken out but not delivered.
    EXPECT_TRUE(m.Enqueue(Frame("6"), nullptr));
    EXPECT_FALSE(m.TryDequeue(got, cb));

    // Detached: nothing is accepted or delivered, also by a delivery queued before.
    EXPECT_TRUE(m.Enqueue(Frame("7"), h));
    m.CancelPending(true);
    EXPECT_FALSE(m.Enqueue(Frame("8"), h));
    EXPECT_FALSE(m.TryDequeue(got, cb));
    EXPECT_FALSE(m.Enqueue(Frame("9"), h));
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------- a fake backend

// Counts and checks every call the engine makes into it: no engine lock may be
// held by the calling thread. Its receive thread feeds the sink every 2 ms and
// checks the same before each call. StopAndClose blocks for a while with the
// receive thread still running, as a real backend's join can.
struct TFakeState
{
    std::atomic<TSdrPlayPanadapterService*> Engine{nullptr};
    std::atomic<int> Violations{0};
    std::atomic<int> Calls{0};
    std::atomic<int> SinkCalls{0};
    std::atomic<int> Opens{0};
    std::atomic<int> Closes{0};
    std::atomic<int> Retunes{0};
    std::atomic<std::int64_t> LastTuneHz{0};
    std::atomic<int> GainCalls{0};
    std::atomic<bool> LastGainTx{false};
    std::atomic<int> PortCalls{0};
    std::atomic<bool> EngineLockHeldWhileClosing{false};
    std::atomic<int> StopAndCloseMs{0};
    // Settings for the next open.
    std::atomic<bool> FailOpen{false};
    std::atomic<double> ChooseRate{0}; // 0: declines
    double MaxCleanSpan = 2000000;
    int Devices = 1;

    void Check()
    {
        ++Calls;
        if (TSdrPlayPanadapterService* e = Engine.load())
            if (e->LocksHeldByCallingThread() != 0)
                ++Violations;
    }
};

class TFakeDriver final : public ISdrHardwareDriver
{
public:
    TFakeDriver(TSdrBackendKind AKind, TFakeState& AState) : FKind(AKind), S(AState) {}
    ~TFakeDriver() override { StopAndClose(); }

    TSdrBackendKind GetBackendKind() const override { return FKind; }
    bool IsDriverAvailable() override { return true; }
    std::vector<TSdrEnumeratedDevice> EnumerateDevices(const TSdrAdapterConfig& ACfg) override
    {
        S.Check();
        std::vector<TSdrEnumeratedDevice> out;
        for (int i = 0; i < S.Devices; ++i) {
            TSdrEnumeratedDevice d;
            d.Backend = FKind;
            if (FKind == sbkRtlTcp) {
                d.DeviceId = QStringLiteral("RTLTCP:%1").arg(i);
                d.DisplayLabel = QStringLiteral("rtl_tcp %1").arg(ACfg.NetworkEndpoint);
            } else {
                d.DeviceId = QStringLiteral("FAKE:%1").arg(i);
                d.DisplayLabel = QStringLiteral("Fake %1").arg(i);
            }
            out.push_back(d);
        }
        return out;
    }
    TSdrDriverCapabilities GetCapabilities(const QString&) override
    {
        S.Check();
        TSdrDriverCapabilities c = TSdrDriverCapabilities::CreateDefault(FKind);
        c.MaxCleanSpanHz = S.MaxCleanSpan;
        return c;
    }
    bool ChooseSampleRateForSpan(const QString&, double, std::int32_t, double& ARate, std::int32_t& ADecim) override
    {
        S.Check();
        if (S.ChooseRate.load() <= 0)
            return false;
        ARate = S.ChooseRate.load();
        ADecim = 1;
        return true;
    }
    bool OpenAndStart(const QString&, std::int64_t AHardwareCenterHz, double, std::int32_t, std::int32_t,
                      std::int32_t, const TSdrAdapterConfig&, TSdrIqPushProc ASink, QString& AError) override
    {
        S.Check();
        if (S.FailOpen) {
            AError = QStringLiteral("Fake open failed.");
            return false;
        }
        ++S.Opens;
        S.LastTuneHz = AHardwareCenterHz;
        FStop = false;
        FReader = std::thread([this, sink = std::move(ASink)] {
            std::vector<float> iq(2048, 0.01f);
            while (!FStop.load()) {
                S.Check();
                ++S.SinkCalls;
                sink(iq.data(), 1024);
                std::this_thread::sleep_for(2ms);
            }
        });
        return true;
    }
    void StopAndClose() noexcept override
    {
        if (!FReader.joinable())
            return;
        S.Check();
        ++S.Closes;
        const auto t0 = std::chrono::steady_clock::now();
        // Slow to close, with the receive thread still in the sink meanwhile.
        std::this_thread::sleep_for(100ms);
        if (TSdrPlayPanadapterService* e = S.Engine.load(); e && e->IsEngineLockHeldAnywhere())
            S.EngineLockHeldWhileClosing = true;
        FStop = true;
        FReader.join();
        S.StopAndCloseMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      t0)
                                   .count());
    }
    void RetuneHardware(std::int64_t AHz) override
    {
        S.Check();
        ++S.Retunes;
        S.LastTuneHz = AHz;
    }
    void ApplyGainPreset(std::int32_t, bool AIsTransmitting) override
    {
        S.Check();
        ++S.GainCalls;
        S.LastGainTx = AIsTransmitting;
    }
    void ApplyPortSelection(std::int32_t) override
    {
        S.Check();
        ++S.PortCalls;
    }
    void ApplyAdapterLiveOptions(const TSdrAdapterConfig&) override { S.Check(); }
    bool GetStreamHealth(QString&) override
    {
        S.Check();
        return true;
    }

private:
    TSdrBackendKind FKind;
    TFakeState& S;
    std::thread FReader;
    std::atomic<bool> FStop{false};
};

// An engine with a local backend in slot 0 (RTL-SDR) and, when asked, a network
// backend in slot 7 (rtl_tcp); both share one state.
std::unique_ptr<TSdrPlayPanadapterService> MakeEngine(TFakeState& AState, bool ANetwork = false)
{
    TSdrExtDrivers d;
    d[0] = MakeSdrDriver<TFakeDriver>(sbkRtlSdr, AState);
    if (ANetwork)
        d[7] = MakeSdrDriver<TFakeDriver>(sbkRtlTcp, AState);
    auto e = std::make_unique<TSdrPlayPanadapterService>(std::move(d));
    AState.Engine = e.get();
    return e;
}

// Frames seen by OnFrame, and whether any arrived off the main thread or with an
// engine lock held.
struct TFrameLog
{
    std::vector<TSdrSpectrumFrame> Frames;
    int BadCalls = 0;

    TSdrFrameHandler Handler(TSdrPlayPanadapterService& AEngine)
    {
        return [this, &AEngine](const TSdrSpectrumFrame& F) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread() ||
                AEngine.LocksHeldByCallingThread() != 0)
                ++BadCalls;
            Frames.push_back(F);
        };
    }
    int Running() const
    {
        int n = 0;
        for (const auto& f : Frames)
            n += f.IsRunning ? 1 : 0;
        return n;
    }
};

int SimulatorIndex(const std::vector<TSdrDeviceEntry>& ADevices)
{
    for (std::size_t i = 0; i < ADevices.size(); ++i)
        if (ADevices[i].IsSimulator)
            return int(i);
    return -1;
}

} // namespace

// ---------------------------------------------------------------- devices

TEST(SdrPanadapterEngine, ThisMachineListsTheSimulatorAndTheNetworkReceivers)
{
    TSdrPlayPanadapterService e;
    const auto devices = e.GetDevices();
    ASSERT_GE(devices.size(), 2u);
    EXPECT_EQ(devices[0].DisplayName, QStringLiteral("RF Band Simulator (Demo)"));
    EXPECT_EQ(devices[0].DeviceId, QStringLiteral("SIM://RF-BAND"));
    EXPECT_EQ(devices[0].SerialNo, QStringLiteral("SIM://RF-BAND"));
    EXPECT_EQ(devices[0].HwVer, 4);
    EXPECT_EQ(devices[0].Backend, sbkSimulator);
    EXPECT_EQ(devices[0].DriverIndex, -1);
    // After it only the network receivers, which need no hardware to be listed.
    bool rtlTcp = false;
    for (std::size_t i = 1; i < devices.size(); ++i) {
        EXPECT_TRUE(devices[i].Backend == sbkRtlTcp || devices[i].Backend == sbkSpyServer) << i;
        if (devices[i].Backend == sbkRtlTcp) {
            rtlTcp = true;
            EXPECT_EQ(devices[i].DisplayName, QStringLiteral("Network: rtl_tcp (127.0.0.1:1234)"));
            EXPECT_EQ(devices[i].DriverIndex, 7);
        }
    }
    EXPECT_TRUE(rtlTcp);
    QString status;
    EXPECT_EQ(e.ScanDevices(status).size(), devices.size());
    EXPECT_EQ(status, QStringLiteral("Multi-SDR Ready - No USB SDR detected (Sim, rtl_tcp & SpyServer available)"));
    // Outside the list: the SDRplay defaults.
    EXPECT_EQ(e.GetDeviceCapabilities(50).Backend, sbkSdrPlay);
    EXPECT_FALSE(e.IsRunning());
}

TEST(SdrPanadapterEngine, ListOrderAndNetworkRelabelling)
{
    TFakeState s;
    s.Devices = 2;
    auto e = MakeEngine(s, true);
    // The network entry shows the endpoint of its own profile.
    e->ImportAdapterConfigsJson(QStringLiteral(
        R"({"global":{},"profiles":{"rtltcp:0":{"networkEndpoint":"10.0.0.7:1234"}}})"));
    QString status;
    const auto d = e->ScanDevices(status);
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].DeviceId, QStringLiteral("FAKE:0"));
    EXPECT_EQ(d[0].DriverIndex, 0);
    EXPECT_EQ(d[0].HwVer, std::uint8_t(sbkRtlSdr));
    EXPECT_EQ(d[0].SerialNo, QStringLiteral("FAKE:0"));
    EXPECT_EQ(d[1].DeviceId, QStringLiteral("FAKE:1"));
    EXPECT_TRUE(d[2].IsSimulator);
    EXPECT_EQ(d[3].DriverIndex, 7);
    EXPECT_EQ(d[3].DisplayName, QStringLiteral("rtl_tcp 10.0.0.7:1234"));
    EXPECT_EQ(d[4].DisplayName, QStringLiteral("rtl_tcp 127.0.0.1:1234")); // the global endpoint
    // Network adapters are not physical receivers.
    EXPECT_EQ(status, QStringLiteral("Found 2 physical SDR receiver(s) + Network IQ & Sim"));
    EXPECT_EQ(s.Violations.load(), 0);
}

// ---------------------------------------------------------------- start and stop

TEST(SdrPanadapterEngine, SimulatorStreamsAboutTwentyFourFramesASecond)
{
    TFrameLog log;
    TSdrPlayPanadapterService e;
    e.SetOnFrame(log.Handler(e));
    QString status;
    ASSERT_TRUE(e.Start(0, status));
    EXPECT_EQ(status, QStringLiteral("RF Band Simulator Active (Multi-SDR Engine Ready)"));
    EXPECT_TRUE(e.IsRunning());
    ASSERT_EQ(log.Frames.size(), 1u); // Start stopped first
    EXPECT_FALSE(log.Frames[0].IsRunning);

    // The worker plans its transform before the first frame; the rate counts from it.
    ASSERT_TRUE(Support::PumpUntil([&] { return log.Running() >= 1; }, 5000ms));
    const int first = log.Running();
    Support::PumpUntil([] { return false; }, 3000ms);
    const int frames = log.Running() - first;
    // A frame every 42 ms plus its build: 60..84 in 3 s. Under the thread checker a
    // build takes several times longer; the count then only shows the worker runs.
#ifdef QH_THREAD_CHECK
    EXPECT_GE(frames, 30);
#else
    EXPECT_GE(frames, 60);
#endif
    EXPECT_LE(frames, 84);
    const TSdrSpectrumFrame& last = log.Frames.back();
    EXPECT_TRUE(last.IsSimulated);
    EXPECT_EQ(last.DeviceName, QStringLiteral("RF Band Simulator (Demo)"));
    EXPECT_EQ(last.StatusSummary, status);
    ASSERT_TRUE(last.BinsDb);
    EXPECT_EQ(last.BinsDb->size(), 4096u);
    EXPECT_EQ(last.ViewStartHz, e.ViewStartHz());

    e.Stop();
    EXPECT_FALSE(e.IsRunning());
    EXPECT_EQ(log.BadCalls, 0);
}

TEST(SdrPanadapterEngine, StopDeliversTheStoppedFrameBeforeItReturns)
{
    TFrameLog log;
    TSdrPlayPanadapterService e;
    e.SetOnFrame(log.Handler(e));
    e.Stop(); // also when stopped
    ASSERT_EQ(log.Frames.size(), 1u);
    const TSdrSpectrumFrame& f = log.Frames[0];
    EXPECT_FALSE(f.IsRunning);
    EXPECT_EQ(f.StatusSummary, QStringLiteral("Panadapter Stopped"));
    EXPECT_EQ(f.CenterFreqHz, e.HwCenterHz());
    EXPECT_EQ(f.HardwareTuneHz, e.HwTuneHz());
    EXPECT_EQ(f.ViewStartHz, e.ViewStartHz());
    EXPECT_EQ(f.ViewEndHz, e.ViewEndHz());
    EXPECT_FALSE(f.BinsDb);
    EXPECT_TRUE(f.Peaks.empty());
}

TEST(SdrPanadapterEngine, RestartShowsTheStoppedFrameThenTheNewDevice)
{
    TFakeState s;
    TFrameLog log; // outlives the engine, whose destructor publishes the stopped frame
    auto e = MakeEngine(s);
    e->SetOnFrame(log.Handler(*e));
    QString status;
    ASSERT_TRUE(e->Start(SimulatorIndex(e->GetDevices()), status));
    ASSERT_TRUE(Support::PumpUntil([&] { return log.Running() >= 3; }, 5000ms));
    log.Frames.clear();

    ASSERT_TRUE(e->Start(0, status));
    EXPECT_EQ(status, QStringLiteral("Fake 0 LIVE @ 2.00 MS/s"));
    ASSERT_FALSE(log.Frames.empty());
    EXPECT_FALSE(log.Frames[0].IsRunning);
    EXPECT_EQ(log.Frames[0].StatusSummary, QStringLiteral("Panadapter Stopped"));
    ASSERT_TRUE(Support::PumpUntil([&] { return log.Running() >= 3; }, 5000ms));
    // No simulator frame queued before the restart reaches the owner after it.
    for (std::size_t i = 1; i < log.Frames.size(); ++i) {
        EXPECT_TRUE(log.Frames[i].IsRunning);
        EXPECT_FALSE(log.Frames[i].IsSimulated);
        EXPECT_EQ(log.Frames[i].DeviceName, QStringLiteral("Fake 0"));
    }
    e->Stop();
    EXPECT_EQ(s.Closes.load(), 1);
    EXPECT_EQ(log.BadCalls, 0);
}

TEST(SdrPanadapterEngine, IndexClampedAndRateTexts)
{
    TFakeState s;
    s.Devices = 4; // 4 fakes + the simulator = 5 entries
    auto e = MakeEngine(s);
    QString status;
    ASSERT_TRUE(e->Start(99, status)); // entry 4: the simulator
    EXPECT_EQ(status, QStringLiteral("RF Band Simulator Active (Multi-SDR Engine Ready)"));
    s.ChooseRate = 250000;
    ASSERT_TRUE(e->Start(-3, status)); // entry 0
    EXPECT_EQ(status, QStringLiteral("Fake 0 LIVE @ 250 kS/s"));
    s.ChooseRate = 2400000;
    ASSERT_TRUE(e->Start(1, status));
    EXPECT_EQ(status, QStringLiteral("Fake 1 LIVE @ 2.40 MS/s"));
    EXPECT_EQ(e->StatusSummary(), status);

    s.FailOpen = true;
    EXPECT_FALSE(e->Start(2, status));
    EXPECT_EQ(status, QStringLiteral("Fake open failed."));
    EXPECT_EQ(e->StatusSummary(), status);
    EXPECT_FALSE(e->IsRunning());
    EXPECT_EQ(s.Closes.load(), 2); // each running fake closed once
    EXPECT_EQ(s.Violations.load(), 0);
}

// ---------------------------------------------------------------- the lock rule

TEST(SdrPanadapterEngine, NoEngineLockAcrossBackendSinkJoinOrOnFrame)
{
    TFakeState s;
    TFrameLog log; // outlives the engine, whose destructor publishes the stopped frame
    auto e = MakeEngine(s);
    e->SetOnFrame(log.Handler(*e));
    QString status;
    ASSERT_TRUE(e->Start(0, status));
    // Frames from the fake's samples while the main thread works the setters,
    // which call into the backend.
    ASSERT_TRUE(Support::PumpUntil([&] { return log.Running() >= 5; }, 5000ms));
    e->SetGainPreset(sgpContest);
    e->SetPortOptionIndex(1);
    e->NotifyRigState(14074000, true);
    e->SetSpanPreset(ssp50k); // retune
    e->NotifyRigState(14080000, false);
    ASSERT_TRUE(Support::PumpUntil([&] { return log.Running() >= 10; }, 5000ms));
    const auto t0 = std::chrono::steady_clock::now();
    e->Stop();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms); // the slow close ran inside Stop
    EXPECT_FALSE(s.EngineLockHeldWhileClosing.load());
    EXPECT_GT(s.SinkCalls.load(), 10);
    EXPECT_GT(s.Calls.load(), 20);
    EXPECT_EQ(s.Violations.load(), 0);
    EXPECT_EQ(log.BadCalls, 0);
    EXPECT_FALSE(log.Frames.back().IsRunning);
}

// ---------------------------------------------------------------- publishing

TEST(SdrPanadapterEngine, TenFramesBeforeTheLoopRunsDeliverOnlyTheTenth)
{
    TFrameLog log;
    TSdrPlayPanadapterService e;
    e.SetOnFrame(log.Handler(e));
    std::thread worker([&] {
        for (int i = 1; i <= 10; ++i)
            e.PublishFrame(Frame(QString::number(i)), false);
    });
    worker.join();
    EXPECT_TRUE(log.Frames.empty()); // nothing before the main thread runs
    Support::PumpUntil([] { return false; }, 100ms);
    ASSERT_EQ(log.Frames.size(), 1u);
    EXPECT_EQ(log.Frames[0].StatusSummary, QStringLiteral("10"));

    // The bypass from another thread queues each frame itself.
    std::thread other([&] {
        e.PublishFrame(Frame("a"), true);
        e.PublishFrame(Frame("b"), true);
    });
    other.join();
    Support::PumpUntil([] { return false; }, 100ms);
    ASSERT_EQ(log.Frames.size(), 3u);
    EXPECT_EQ(log.Frames[2].StatusSummary, QStringLiteral("b"));
    // On the main thread either path calls at once.
    e.PublishFrame(Frame("c"), false);
    ASSERT_EQ(log.Frames.size(), 4u);
    EXPECT_EQ(log.BadCalls, 0);
}

TEST(SdrPanadapterEngine, NoHandlerPublishesNothing)
{
    TFrameLog log;
    TSdrPlayPanadapterService e;
    std::thread worker([&] { e.PublishFrame(Frame("lost"), false); });
    worker.join();
    // The mailbox was left untouched: the next frame asks for a delivery of its own.
    e.SetOnFrame(log.Handler(e));
    std::thread again([&] { e.PublishFrame(Frame("kept"), false); });
    again.join();
    Support::PumpUntil([] { return false; }, 100ms);
    ASSERT_EQ(log.Frames.size(), 1u);
    EXPECT_EQ(log.Frames[0].StatusSummary, QStringLiteral("kept"));
    e.SetOnFrame(nullptr);
    e.Stop();
    EXPECT_EQ(log.Frames.size(), 1u);
}

TEST(SdrPanadapterEngine, DestroyedWithADeliveryQueuedCallsNothing)
{
    auto log = std::make_shared<TFrameLog>();
    {
        TSdrPlayPanadapterService e;
        e.SetOnFrame([log](const TSdrSpectrumFrame& F) { log->Frames.push_back(F); });
        std::thread worker([&] { e.PublishFrame(Frame("queued"), false); });
        worker.join();
        QString status;
        ASSERT_TRUE(e.Start(0, status));
        std::this_thread::sleep_for(200ms); // the worker queues frames the loop has not run
        log->Frames.clear();
    }
    // Only the destructor's stopped frame reached the owner, synchronously.
    ASSERT_EQ(log->Frames.size(), 1u);
    EXPECT_FALSE(log->Frames[0].IsRunning);
    Support::PumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(log->Frames.size(), 1u);
}

// ---------------------------------------------------------------- presets and tracking

TEST(SdrPanadapterEngine, SettersClampAndFollow)
{
    TSdrPlayPanadapterService e;
    EXPECT_EQ(e.SpanPreset(), int(sspWholeBand));
    EXPECT_EQ(e.SensitivityPct(), 60);
    EXPECT_TRUE(e.TrackRig());
    e.SetSensitivityPct(5);
    EXPECT_EQ(e.SensitivityPct(), 10);
    e.SetSensitivityPct(250);
    EXPECT_EQ(e.SensitivityPct(), 100);
    e.SetPortOptionIndex(-4);
    EXPECT_EQ(e.PortOptionIndex(), 0);
    e.SetPortOptionIndex(2);
    EXPECT_EQ(e.AntennaChoice(), sacAntCOrHiZ);
    e.SetPortOptionIndex(5); // beyond the antennas: the choice stays
    EXPECT_EQ(e.PortOptionIndex(), 5);
    EXPECT_EQ(e.AntennaChoice(), sacAntCOrHiZ);
    e.SetAntennaChoice(sacAntB);
    EXPECT_EQ(e.PortOptionIndex(), 1);
    e.SetSpanPreset(9); // an ordinal outside: the whole band
    EXPECT_EQ(e.SpanPreset(), int(sspWholeBand));
    e.SetGainPreset(sgpLocalAtten);
    EXPECT_EQ(e.GainPreset(), sgpLocalAtten);

    // Tracking off: nothing moves; switched on, the view catches up at once.
    e.SetTrackRig(false);
    e.NotifyRigState(7074000, false);
    EXPECT_EQ(e.ViewStartHz(), 13986000);
    e.SetTrackRig(true);
    EXPECT_EQ(e.ViewStartHz(), 6988000); // 40 m with its 12 kHz margins
    EXPECT_EQ(e.ViewEndHz(), 7312000);
}

TEST(SdrPanadapterEngine, RigTrackingRetunesOnlyWhenThePlanMoves)
{
    TFakeState s;
    s.MaxCleanSpan = 300000;
    auto e = MakeEngine(s);
    QString status;
    ASSERT_TRUE(e->Start(0, status));
    EXPECT_EQ(e->ViewStartHz(), 13986000);
    EXPECT_EQ(e->ViewEndHz(), 14286000);
    const int tuned = s.Retunes.load();

    // Whole band: 1 kHz inside the view stays still; into the outer 6 % a new window.
    e->NotifyRigState(14075000, false);
    EXPECT_EQ(e->ViewStartHz(), 13986000);
    EXPECT_EQ(s.Retunes.load(), tuned);
    e->NotifyRigState(14270000, false);
    EXPECT_EQ(e->ViewStartHz(), 14064000);
    EXPECT_EQ(e->ViewEndHz(), 14364000);
    EXPECT_EQ(s.Retunes.load(), tuned + 1);
    EXPECT_EQ(s.LastTuneHz.load(), 14214000);

    // 0 Hz is ignored entirely, the transmit flag too.
    const int gains = s.GainCalls.load();
    e->NotifyRigState(0, true);
    e->NotifyRigState(14270000, false);
    EXPECT_EQ(s.GainCalls.load(), gains);
    // A transmit change while the receiver is in use re-applies the gain preset.
    e->NotifyRigState(14270000, true);
    EXPECT_EQ(s.GainCalls.load(), gains + 1);
    EXPECT_TRUE(s.LastGainTx.load());

    // 50 kHz: a 300 Hz step stores nothing, a 600 Hz step retunes.
    e->SetSpanPreset(ssp50k);
    const std::int64_t centre = e->HwCenterHz();
    const int before = s.Retunes.load();
    e->NotifyRigState(centre + 300, true);
    EXPECT_EQ(e->HwCenterHz(), centre);
    EXPECT_EQ(s.Retunes.load(), before);
    e->NotifyRigState(centre + 600, true);
    EXPECT_EQ(e->HwCenterHz(), centre + 600);
    EXPECT_EQ(s.Retunes.load(), before + 1);
    EXPECT_EQ(s.Opens.load(), 1); // no rate change: never restarted
    e->Stop();
    EXPECT_EQ(s.Violations.load(), 0);
}

TEST(SdrPanadapterEngine, AdapterConfigurationsRoundTrip)
{
    TSdrPlayPanadapterService a;
    a.ImportAdapterConfigsJson(QStringLiteral(
        R"({"global":{"ppmCorrection":3},"profiles":{" fake:1 ":{"swapIQ":true},"x":5}})"));
    EXPECT_TRUE(a.GetAdapterConfig(QStringLiteral("FAKE:1")).SwapIQ);
    EXPECT_EQ(a.GetAdapterConfig(QStringLiteral("other")).PpmCorrection, 3);
    // SpyServer devices without a profile get that protocol's default port.
    EXPECT_EQ(a.GetAdapterConfig(QStringLiteral("spyserver:1")).NetworkEndpoint, QStringLiteral("127.0.0.1:5555"));
    TSdrPlayPanadapterService b;
    b.ImportAdapterConfigsJson(a.ExportAdapterConfigsJson());
    EXPECT_EQ(b.ExportAdapterConfigsJson(), a.ExportAdapterConfigsJson());
    b.ImportAdapterConfigsJson(QStringLiteral("not json"));
    b.ImportAdapterConfigsJson(QStringLiteral(R"({"profiles":{}})"));
    EXPECT_FALSE(b.GetAdapterConfig(QStringLiteral("FAKE:1")).SwapIQ);
    EXPECT_EQ(b.GetAdapterConfig(QStringLiteral("FAKE:1")).PpmCorrection, 3);
}

TEST(SdrPanadapterEngine, SetAdapterConfigStoresSharesAndAppliesLive)
{
    TFakeState s;
    s.Devices = 2;
    auto e = MakeEngine(s, true);
    s.Engine = e.get();
    QString status;
    ASSERT_TRUE(e->Start(0, status)) << status.toStdString();
    const int retunes = s.Retunes.load();
    // A converter on the running device moves the hardware tune at once.
    TSdrAdapterConfig cfg = e->GetDeviceAdapterConfig(0);
    cfg.FreqMode = Model::Sdr::sftHamItUp125M;
    cfg.EnableHermesDiscovery = true;
    cfg.NetworkEndpoint = QStringLiteral(" 10.1.1.1:1234 ");
    e->SetDeviceAdapterConfig(0, cfg);
    EXPECT_EQ(s.Retunes.load(), retunes + 1);
    EXPECT_GT(e->HwTuneHz(), 125000000);
    // The discovery switches and a non-blank endpoint become global.
    EXPECT_TRUE(e->GetGlobalDiscoveryConfig().EnableHermesDiscovery);
    EXPECT_EQ(e->GetGlobalDiscoveryConfig().NetworkEndpoint, QStringLiteral("10.1.1.1:1234"));
    EXPECT_TRUE(e->GetAdapterConfig(QStringLiteral("fake:1")).EnableHermesDiscovery);
    // Another device's profile leaves the running stream alone.
    e->SetDeviceAdapterConfig(1, TSdrAdapterConfig::CreateDefault());
    EXPECT_EQ(s.Retunes.load(), retunes + 1);
    // Outside the list: the global configuration.
    TSdrAdapterConfig g;
    g.PpmCorrection = 7;
    e->SetDeviceAdapterConfig(99, g);
    EXPECT_EQ(e->GetDeviceAdapterConfig(-1).PpmCorrection, 7);
    e->Stop();
    EXPECT_EQ(s.Violations.load(), 0);
    s.Engine = nullptr;
}

TEST(SdrPanadapterEngine, AdapterJsonIsSortedAndHostileTextIsRefused)
{
    TSdrPlayPanadapterService e;
    TSdrAdapterConfig c;
    c.PpmCorrection = 4;
    for (const char* id : {"zeta", "ALPHA", "mid"})
        e.SetAdapterConfig(QString::fromLatin1(id), c);
    const QString json = e.ExportAdapterConfigsJson();
    const auto at = [&](const char* AKey) { return json.indexOf(QString::fromLatin1(AKey)); };
    EXPECT_LT(at("\"ALPHA\""), at("\"MID\""));
    EXPECT_LT(at("\"MID\""), at("\"ZETA\""));
    EXPECT_FALSE(json.contains(QLatin1Char(' ')));

    // Ten megabytes of garbage and a 100 000 deep nesting change nothing.
    e.ImportAdapterConfigsJson(QString(10 * 1024 * 1024, QLatin1Char('[')));
    e.ImportAdapterConfigsJson(QString(100000, QLatin1Char('{')));
    e.ImportAdapterConfigsJson(QStringLiteral(R"({"profiles":)") + QString(100000, QLatin1Char('[')) +
                               QString(100000, QLatin1Char(']')) + QStringLiteral("}"));
    e.ImportAdapterConfigsJson(QStringLiteral(R"({"profiles":[1,2]})"));
    EXPECT_EQ(e.ExportAdapterConfigsJson(), json);
    // An empty profiles object removes them all.
    e.ImportAdapterConfigsJson(QStringLiteral(R"({"profiles":{}})"));
    EXPECT_EQ(e.GetAdapterConfig(QStringLiteral("mid")).PpmCorrection, 0);
}
