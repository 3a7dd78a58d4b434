#pragma once
// Shared pieces of the port tests: an event probe that records what a port raised and
// lets a test wait for it on a condition variable, a settable clock, and a bounded
// wait for states that raise no event. The waits' bounds are generous (a loaded
// machine can stall a thread for seconds); a wait that holds returns at once.
#include "OmniRig.ComPort.h"
#include "OmniRig.TestBasics.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace PortTest {

using namespace std::chrono_literals;

using OmniRigTest::B;

class TEventProbe
{
public:
    // Wires every event of APort; a reply is taken with TakeRxBuffer as the engine does.
    explicit TEventProbe(OmniRig::TAlCommPort& APort) : FPort(APort)
    {
        APort.SetOnReceived([this](OmniRig::TAlCommPort* P) {
            const OmniRig::TBytes r = P->TakeRxBuffer();
            std::lock_guard<std::mutex> g(FLock);
            FReplies.push_back(r);
            FCv.notify_all();
        });
        APort.SetOnSent([this](OmniRig::TAlCommPort*) { Bump(FSent); });
        APort.SetOnError([this](OmniRig::TAlCommPort*) { Bump(FErrors); });
        APort.SetOnCtsDsr([this](OmniRig::TAlCommPort*) { Bump(FCtsDsr); });
        APort.SetOnSimulateSend([this](OmniRig::TAlCommPort*, const OmniRig::TBytes& D) {
            std::lock_guard<std::mutex> g(FLock);
            FSimulated.push_back(D);
        });
    }
    ~TEventProbe()
    {
        FPort.SetOnReceived({});
        FPort.SetOnSent({});
        FPort.SetOnError({});
        FPort.SetOnCtsDsr({});
        FPort.SetOnSimulateSend({});
    }

    bool WaitReplies(std::size_t ACount, std::chrono::milliseconds ATimeout = 20000ms)
    {
        std::unique_lock<std::mutex> g(FLock);
        return FCv.wait_for(g, ATimeout, [&] { return FReplies.size() >= ACount; });
    }
    bool WaitSent(int ACount, std::chrono::milliseconds ATimeout = 20000ms)
    {
        return WaitCount(FSent, ACount, ATimeout);
    }
    bool WaitErrors(int ACount, std::chrono::milliseconds ATimeout = 20000ms)
    {
        return WaitCount(FErrors, ACount, ATimeout);
    }

    std::vector<OmniRig::TBytes> Replies()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FReplies;
    }
    std::vector<OmniRig::TBytes> SimulatedSends()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FSimulated;
    }
    int Sent() { return Get(FSent); }
    int Errors() { return Get(FErrors); }
    void Clear()
    {
        std::lock_guard<std::mutex> g(FLock);
        FReplies.clear();
        FSent = FErrors = FCtsDsr = 0;
    }

private:
    void Bump(int& ACounter)
    {
        std::lock_guard<std::mutex> g(FLock);
        ++ACounter;
        FCv.notify_all();
    }
    int Get(int& ACounter)
    {
        std::lock_guard<std::mutex> g(FLock);
        return ACounter;
    }
    bool WaitCount(int& ACounter, int ACount, std::chrono::milliseconds ATimeout)
    {
        std::unique_lock<std::mutex> g(FLock);
        return FCv.wait_for(g, ATimeout, [&] { return ACounter >= ACount; });
    }

    OmniRig::TAlCommPort& FPort;
    std::mutex FLock;
    std::condition_variable FCv;
    std::vector<OmniRig::TBytes> FReplies;
    std::vector<OmniRig::TBytes> FSimulated;
    int FSent = 0;
    int FErrors = 0;
    int FCtsDsr = 0;
};

// A clock the test moves by hand.
struct TManualClock
{
    std::atomic<std::uint64_t> Now{1000000};
    OmniRig::TTickClock Fn()
    {
        return [this] { return Now.load(); };
    }
    void Advance(std::uint64_t AMs) { Now += AMs; }
};

using OmniRigTest::WaitUntil;

// Opens APort the way the engine's tick does: SetOpen(true) until it is open.
inline bool OpenLikeEngine(OmniRig::TAlCommPort& APort, std::chrono::milliseconds ATimeout = 20000ms)
{
    return WaitUntil(
        [&] {
            APort.SetOpen(true);
            return APort.IsOpen();
        },
        ATimeout);
}

} // namespace PortTest
