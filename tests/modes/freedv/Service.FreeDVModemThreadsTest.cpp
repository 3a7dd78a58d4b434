// The voice modem's threads under load: start, transmit, abort or end the over,
// stop and destroy, round after round, with a rig double that takes the PTT
// requests on a thread of its own. Meant for the thread sanitizer build; a
// watchdog ends the program when a round stops making progress (a deadlock).
#include "Service.FreeDVModem.h"
#include "Support.FreeDvModemRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

using namespace Service::FreeDVModem;
using namespace Model::FreeDV;
using namespace Support::FreeDvModemRig;

namespace {

// Takes PTT requests into a bounded queue and answers them on its own thread,
// as the rig service's worker does; a full queue drops the oldest request.
class TThreadedRigDouble
{
public:
    TThreadedRigDouble()
        : FWorker([this] { Run(); })
    {
    }
    ~TThreadedRigDouble()
    {
        {
            std::lock_guard guard(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FWorker.join();
    }
    void Request(bool AOn)
    {
        {
            std::lock_guard guard(FLock);
            if (FQueue.size() >= 64)
                FQueue.pop_front();
            FQueue.push_back(AOn);
        }
        FWake.notify_all();
    }
    // Waits until every request has been answered; the state the radio is in.
    bool KeyedWhenIdle()
    {
        std::unique_lock guard(FLock);
        FIdle.wait_for(guard, std::chrono::seconds(5), [this] { return FQueue.empty() && !FBusy; });
        return FKeyed;
    }

private:
    void Run()
    {
        std::unique_lock guard(FLock);
        for (;;) {
            FWake.wait(guard, [this] { return FStop || !FQueue.empty(); });
            if (FQueue.empty() && FStop)
                return;
            const bool on = FQueue.front();
            FQueue.pop_front();
            FBusy = true;
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // the radio's reply
            guard.lock();
            FKeyed = on;
            FBusy = false;
            FIdle.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake, FIdle;
    std::deque<bool> FQueue;
    bool FKeyed = false, FBusy = false, FStop = false;
    std::thread FWorker;
};

// Ends the program when Beat is not called for ATimeout: a deadlock cannot be
// recovered from inside the test.
class TDeadlockWatchdog
{
public:
    explicit TDeadlockWatchdog(std::chrono::seconds ATimeout)
        : FTimeout(ATimeout), FThread([this] { Run(); })
    {
    }
    ~TDeadlockWatchdog()
    {
        {
            std::lock_guard guard(FLock);
            FDone = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    void Beat(int ARound)
    {
        std::lock_guard guard(FLock);
        FRound = ARound;
        ++FBeats;
        FWake.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock guard(FLock);
        while (!FDone) {
            const long seen = FBeats;
            if (!FWake.wait_for(guard, FTimeout, [&] { return FDone || FBeats != seen; })) {
                std::fprintf(stderr, "watchdog: round %d made no progress for %lld s (deadlock)\n", FRound,
                             static_cast<long long>(FTimeout.count()));
                std::abort();
            }
        }
    }

    std::chrono::seconds FTimeout;
    std::mutex FLock;
    std::condition_variable FWake;
    long FBeats = 0;
    int FRound = 0;
    bool FDone = false;
    std::thread FThread;
};

} // namespace

TEST(FreeDvModemThreads, StartTransmitAbortStopDestroyTwoHundredTimes)
{
    if (!TModemBench::HaveLibraries())
        GTEST_SKIP() << "the build has no codec2 1.2 or no RADE library (run scripts/setup)";
    TModemBench bench;
    bench.World->SetSignal(KOperatorMic, SpeechLikeSample);
    bench.World->SetSignal(KRadioRxCard, SpeechLikeSample);
    TThreadedRigDouble rig;
    TDeadlockWatchdog watchdog(std::chrono::seconds(10));
    for (int round = 0; round < 200; ++round) {
        auto service = bench.MakeService();
        service->OnSetRigPtt = [&rig](bool AOn) { rig.Request(AOn); };
        std::atomic<int> events{0};
        service->OnTelemetry = [&](const TFreeDvTelemetry&) { ++events; };
        service->OnSpectrumRow = [&](const std::vector<float>&, const TFreeDvTelemetry&) { ++events; };
        service->OnLogLine = [&](const QString&) { ++events; };
        service->SynchronousCallbacks = round % 2 == 0;
        QString error;
        ASSERT_TRUE(service->StartTransmit(error)) << error.toStdString();
        watchdog.Beat(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        switch (round % 4) {
        case 0:
            service->StopTransmit(true);
            break;
        case 1:
            service->StopTransmit(false); // destroyed or stopped mid-drain
            break;
        case 2:
            service->StopTransmit(false);
            service->StopTransmit(true);
            break;
        default:
            break; // stopped while transmitting
        }
        watchdog.Beat(round);
        if (round % 3 != 0) {
            service->StopModem();
            EXPECT_EQ(service->LiveAudioThreads(), 0) << "round " << round;
            EXPECT_FALSE(service->IsHardwarePttAsserted()) << "round " << round;
        }
        service.reset();
        watchdog.Beat(round);
        EXPECT_FALSE(rig.KeyedWhenIdle()) << "round " << round;
        QCoreApplication::processEvents();
    }
}
