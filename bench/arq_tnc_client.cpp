// The TNC client's two hot paths against the scripted TNC on loopback:
//   1. a command line to the TNC and its answer back through the reader thread to the
//      event ("PING Q9XYZ 3" answered "PINGACK 7 80", raised as OnPingReply), 10 000
//      times, p50 and p99, beside a bare TCP echo on the same socket layer;
//      goal: ratio at most 1.5;
//   2. QueuePayloadData of 4 MB in ARDOP framing to a TNC that reads as fast as it can,
//      in MB/s, beside one bare send of the same bytes; goal: a ratio of at least 0.5.
#include "Service.ArqTncBridge.h"

#include "Support.FakeTnc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Service::ArqTncBridge;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRoundTrips = 10000;
constexpr int kPayloadBytes = 4 * 1024 * 1024;

double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double Quantile(std::vector<double> A, double Q)
{
    std::sort(A.begin(), A.end());
    return A[std::size_t(Q * double(A.size() - 1))];
}

// An echo server on the socket layer: every byte back as it came.
class TEcho
{
public:
    TEcho()
    {
        FListen.Listen(0);
        FThread = std::thread([this] {
            Base::Socket::TTcpSocket s = FListen.Accept(std::chrono::seconds(10), &FWake);
            char buf[4096];
            while (s.IsOpen() && s.WaitReadable(std::chrono::milliseconds(-1), &FWake) ==
                                     Base::Socket::TWaitResult::wrReady) {
                const std::ptrdiff_t n = s.Receive(buf, sizeof buf);
                if (n <= 0)
                    break;
                s.SendAll(buf, std::size_t(n));
            }
        });
    }
    ~TEcho()
    {
        FWake.Signal();
        FThread.join();
    }
    std::uint16_t Port() const { return FListen.Port(); }

private:
    Base::Socket::TTcpListener FListen;
    Base::Socket::TWakeEvent FWake;
    std::thread FThread;
};

bool Connect(TArqExternalTncClient& C, Support::TFakeTnc& F)
{
    QString status;
    return C.ConnectExternal(aepArdopTcp, "127.0.0.1", F.ControlPort(), F.DataPort(), "Q9ZZZ", "FN31PR", 500, true,
                             status);
}

void BM_CommandRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        Support::TFakeTnc fake;
        fake.Listen();
        fake.Run({Support::TncScript::AnswerEvery("PINGACK 7 80")});
        TArqExternalTncClient client;
        std::atomic<int> replies{0};
        client.OnPingReply = [&](const QString&, float) { replies.fetch_add(1, std::memory_order_release); };
        if (!Connect(client, fake)) {
            state.SkipWithError("no connection to the fake TNC");
            return;
        }
        // The set-up lines are answered too: let those answers pass first.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        TEcho echo;
        Base::Socket::TTcpSocket bare;
        bare.Connect("127.0.0.1", echo.Port(), std::chrono::seconds(5));
        const std::string line = "PING Q9XYZ 3\r";
        char buf[256];

        std::vector<double> ours, theirs;
        ours.reserve(kRoundTrips);
        theirs.reserve(kRoundTrips);
        for (int i = 0; i < kRoundTrips; ++i) {
            // Taking turns, so load on the machine falls on both alike.
            const int before = replies.load(std::memory_order_acquire);
            auto t0 = Clock::now();
            client.SendPing("Q9XYZ");
            while (replies.load(std::memory_order_acquire) == before)
                std::this_thread::yield();
            ours.push_back(Micros(Clock::now() - t0));

            t0 = Clock::now();
            bare.SendAll(line.data(), line.size());
            std::size_t got = 0;
            while (got < line.size() && bare.WaitReadable(std::chrono::seconds(5)) == Base::Socket::TWaitResult::wrReady) {
                const std::ptrdiff_t n = bare.Receive(buf, sizeof buf);
                if (n <= 0)
                    break;
                got += std::size_t(n);
            }
            theirs.push_back(Micros(Clock::now() - t0));
        }
        client.DisconnectTnc();
        state.counters["client_p50_us"] = Quantile(ours, 0.5);
        state.counters["client_p99_us"] = Quantile(ours, 0.99);
        state.counters["echo_p50_us"] = Quantile(theirs, 0.5);
        state.counters["echo_p99_us"] = Quantile(theirs, 0.99);
        state.counters["ratio_p50"] = Quantile(ours, 0.5) / Quantile(theirs, 0.5);
        state.counters["ratio_p99"] = Quantile(ours, 0.99) / Quantile(theirs, 0.99);
    }
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PayloadThroughput(benchmark::State& state)
{
    const QByteArray payload(kPayloadBytes, 'p');
    const std::size_t framed = std::size_t(kPayloadBytes) + 2 * std::size_t((kPayloadBytes + 1023) / 1024);
    double oursSec = 0, bareSec = 0;
    int rounds = 0;
    for (auto _ : state) {
        {
            Support::TFakeTnc fake;
            fake.DiscardData = true;
            fake.Listen();
            fake.Run({});
            TArqExternalTncClient client;
            if (!Connect(client, fake)) {
                state.SkipWithError("no connection to the fake TNC");
                return;
            }
            const auto t0 = Clock::now();
            client.QueuePayloadData(payload);
            fake.WaitDataBytes(framed, std::chrono::seconds(30));
            oursSec += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        {
            Support::TFakeTnc fake;
            fake.DiscardData = true;
            fake.Listen();
            fake.Run({});
            Base::Socket::TTcpSocket control, data;
            control.Connect("127.0.0.1", fake.ControlPort(), std::chrono::seconds(5));
            data.Connect("127.0.0.1", fake.DataPort(), std::chrono::seconds(5));
            data.SetSendTimeout(std::chrono::seconds(30));
            const auto t0 = Clock::now();
            data.SendAll(payload.constData(), std::size_t(payload.size()));
            fake.WaitDataBytes(std::size_t(payload.size()), std::chrono::seconds(30));
            bareSec += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        ++rounds;
    }
    const double mb = double(kPayloadBytes) / (1024.0 * 1024.0);
    state.counters["client_MBps"] = mb * rounds / oursSec;
    state.counters["bare_MBps"] = mb * rounds / bareSec;
    state.counters["ratio"] = bareSec / oursSec;
}
BENCHMARK(BM_PayloadThroughput)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
