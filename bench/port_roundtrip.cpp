// One command/reply round trip through the CAT port to the fake transceiver, over a
// pseudo-terminal and over loopback TCP. Each iteration sends "FA;" and waits for the
// framed reply; the counters give the median and the 99th percentile in microseconds.
#include "OmniRig.ComPort.h"
#include "Support.FakeTrx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace OmniRig;
using TClock = std::chrono::steady_clock;

// Times single CAT exchanges by turning the port's receive callback into a blocking wait. Each
// benchmark starts a fake transceiver, opens a port to it and hands the port to RunRoundTrips,
// which sends a command, sleeps in TReplyWaiter until the callback has counted a reply, and stores
// the elapsed time. The counters are computed from those samples after the loop. The callback
// points into the waiter, so it has to be removed before the waiter goes away.
class TReplyWaiter
{
public:
    explicit TReplyWaiter(TAlCommPort& APort)
    {
        APort.SetOnReceived([this](TAlCommPort* P) {
            P->TakeRxBuffer();
            // Counting under the lock keeps a reply from slipping in between the waiter's test and
            // its sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> g(FLock);
            ++FCount;
            FCv.notify_one();
        });
    }
    bool WaitNext(std::chrono::milliseconds ATimeout)
    {
        std::unique_lock<std::mutex> g(FLock);
        // Waits for a count, not for a signal, so a reply that came before this call still
        // satisfies it: with FSeen 4 and FCount 5 it returns at once. A timeout leaves FSeen
        // unchanged.
        const std::uint64_t want = FSeen + 1;
        if (!FCv.wait_for(g, ATimeout, [&] { return FCount >= want; }))
            return false;
        FSeen = want;
        return true;
    }

private:
    std::mutex FLock;
    std::condition_variable FCv;
    std::uint64_t FCount = 0;
    std::uint64_t FSeen = 0;
};

// Nearest rank on a sorted copy. With five values, 0.50 gives index int(2.5) = 2, the middle one,
// and 0.99 gives int(4.46) = 4, the largest. No samples give 0.
double Percentile(std::vector<double> AValues, double AQ)
{
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    const std::size_t i = std::min(AValues.size() - 1, std::size_t(AQ * double(AValues.size() - 1) + 0.5));
    return AValues[i];
}

void RunRoundTrips(benchmark::State& AState, TAlCommPort& APort)
{
    TReplyWaiter waiter(APort);
    // Framing on the semicolon lets one callback stand for one complete reply, which the counting
    // relies on.
    APort.SetRxBlockMode(rbTerminator);
    APort.SetRxBlockTerminator(TBytes(";"));
    const TBytes cmd("FA;");
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : AState) {
        const auto t0 = TClock::now();
        APort.SendBytes(cmd);
        if (!waiter.WaitNext(std::chrono::milliseconds(2000))) {
            AState.SkipWithError("no reply within 2 s");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
    }
    AState.counters["median_us"] = Percentile(us, 0.50);
    AState.counters["p99_us"] = Percentile(us, 0.99);
    // Also reached after a timeout, because the loop is left with break and not with return.
    APort.SetOnReceived({});
}

void BM_PortRoundTripPty(benchmark::State& AState)
{
    // Declared before the port, so the port is destroyed while its peer still exists.
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string path = fake.StartPty();
    TAlCommPort port;
    port.SetCustomPortName(QString::fromStdString(path));
    port.SetOpen(true);
    if (!port.IsOpen()) {
        AState.SkipWithError("pty did not open");
        return;
    }
    RunRoundTrips(AState, port);
}

void BM_PortRoundTripTcp(benchmark::State& AState)
{
    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::uint16_t tcpPort = fake.StartTcp();
    TAlCommPort port;
    port.SetCustomPortName(QStringLiteral("tcp://127.0.0.1:%1").arg(tcpPort));
    const auto end = TClock::now() + std::chrono::seconds(3);
    // Unlike the pty, the TCP link may not be open right after SetOpen, so opening is repeated
    // every millisecond for up to 3 s.
    while (!port.IsOpen() && TClock::now() < end) {
        port.SetOpen(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!port.IsOpen()) {
        AState.SkipWithError("TCP link did not open");
        return;
    }
    RunRoundTrips(AState, port);
}

} // namespace

// The thread mostly sleeps while it waits. Real time makes the library choose its iteration count
// from the elapsed time instead of the little CPU time used.
BENCHMARK(BM_PortRoundTripPty)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PortRoundTripTcp)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
