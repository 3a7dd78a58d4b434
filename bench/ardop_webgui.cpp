// The web GUI's cost: latency from a state change in the TNC (NEWSTATE) to its arrival
// at a page of the Debian websockets library over loopback, p50 and p99 over 1,000
// changes (goal p99 <= 15 ms); and spectrum messages per second per page with four
// pages connected, with the share of one core the sending takes (goal <= 2 %).
#include "ardop_context.h"
#include "ardop_program.h"
#include "ardop_webgui.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// The monotonic clock is not moved by changes of the system time, and its stamps compare across
// processes on one machine. The thread CPU clock can be passed instead to leave out time spent
// asleep.
std::int64_t NowNs(clockid_t AClock = CLOCK_MONOTONIC)
{
    timespec ts{};
    clock_gettime(AClock, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One GUI and its peer process, all driven from the calling thread: pages are served only while
// Pump or WebguiPoll runs. Finish needs a Start that returned true, and closes the pipe.
struct TBench
{
    Ardop::TArdopContext Ctx;
    std::FILE* Peer = nullptr;

    bool Start(int APages, double ASeconds)
    {
        // Port 0 lets the system choose a free port; the listener closes again so that the GUI can
        // take that number.
        Base::Socket::TTcpListener l;
        l.Listen(0);
        Ctx.Cmd.wg_port = l.Port();
        l.Close();
        Ctx.Log.SetConsole(nullptr);
        Ctx.Log.Start(false);
        Ardop::WebguiInit(Ctx);
        if (!Ctx.Web.WebguiActive)
            return false;
        const std::string cmd = "/usr/bin/python3 " QH_BENCH_DIR "/ardop_webgui_peer.py " +
                                std::to_string(Ctx.Cmd.wg_port) + " " + std::to_string(APages) + " " +
                                std::to_string(ASeconds);
        Peer = ::popen(cmd.c_str(), "r");
        // The peer's "ready" comes after its connections: serve them meanwhile.
        const int fd = fileno(Peer);
        for (;;) {
            Pump(5);
            // A zero timeout keeps this from blocking, which would stop the pages being served. A
            // peer that exits also ends the wait, and the reads below then return false.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1)
                break;
        }
        // Lines before it (the connect picture's state) are not measured.
        char line[256];
        while (std::fgets(line, sizeof line, Peer))
            if (std::string(line) == "ready\n")
                return true;
        return false;
    }
    // Polls about every 200 µs, so 8 ms gives at most 40 polls, and the sleep itself can add about
    // 0.2 ms to a latency.
    void Pump(int AMs)
    {
        const auto end = NowNs() + std::int64_t(AMs) * 1000000;
        while (NowNs() < end) {
            Ardop::WebguiPoll(Ctx);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::vector<std::string> Finish()
    {
        std::vector<std::string> lines;
        const int fd = fileno(Peer);
        char line[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            // The peer may still be receiving, so the GUI is served until there is output; the end
            // of its output ends the loop.
            if (::poll(&p, 1, 0) != 1) {
                Pump(5);
                continue;
            }
            if (!std::fgets(line, sizeof line, Peer))
                break;
            lines.emplace_back(line);
        }
        ::pclose(Peer);
        return lines;
    }
};

void BM_StateChangeLatency(benchmark::State& AState)
{
    for (auto _ : AState) {
        TBench b;
        if (!b.Start(1, 14.0)) {
            AState.SkipWithError("the websockets peer did not start");
            return;
        }
        std::vector<std::int64_t> sent;
        for (int i = 0; i < 1000; ++i) {
            // Stamped before the change, so the time taken by the call counts as latency.
            sent.push_back(NowNs());
            // Alternating the two states makes each call differ from the one before; a repeated
            // state would be no change to report.
            Ardop::SetARDOPProtocolState(b.Ctx, i % 2 ? Ardop::ISS : Ardop::IRS);
            b.Pump(8);
        }
        std::vector<double> ms;
        std::size_t k = 0;
        // Lines pair with changes by order alone, and both stamps must be nanoseconds of the same
        // clock: 5000000 received less 3000000 sent is 2.0 ms. The bound on k ignores surplus
        // lines.
        for (const auto& l : b.Finish())
            if (l.rfind("t ", 0) == 0 && k < sent.size())
                ms.push_back(double(std::stoll(l.substr(2)) - sent[k++]) / 1e6);
        std::sort(ms.begin(), ms.end());
        if (ms.size() < 900) {
            AState.SkipWithError("state messages were lost");
            return;
        }
        AState.counters["p50_ms"] = ms[ms.size() / 2];
        // With all 1,000 values this is index 990, so ten of them lie at or above it.
        AState.counters["p99_ms"] = ms[ms.size() * 99 / 100];
        AState.counters["changes"] = double(ms.size());
    }
}

void BM_SpectrumToFourPages(benchmark::State& AState)
{
    for (auto _ : AState) {
        TBench b;
        constexpr double seconds = 6.0;
        // The peer gets a second more than the sending loop, 7 s against 6 s.
        if (!b.Start(4, seconds + 1.0)) {
            AState.SkipWithError("the websockets peer did not start");
            return;
        }
        b.Ctx.Busy.wS1 = 512.0f;
        std::vector<float> power(206);
        double cpu = 0;
        const std::int64_t start = NowNs();
        int sent = 0;
        while (NowNs() - start < std::int64_t(seconds * 1e9)) {
            // Values stay between 0.5e6 and 2.5e6, and adding sent shifts the wave so that
            // successive spectra differ.
            for (int i = 0; i < 206; ++i)
                power[std::size_t(i)] = float(1e6 * (1.5 + std::sin(0.1 * i + sent)));
            // CPU time covers just the send and the poll after it; Pump's waiting stays out.
            const std::int64_t c0 = NowNs(CLOCK_THREAD_CPUTIME_ID);
            Ardop::wg_send_fftdata(b.Ctx, power.data(), 206);
            Ardop::WebguiPoll(b.Ctx);
            cpu += double(NowNs(CLOCK_THREAD_CPUTIME_ID) - c0);
            ++sent;
            // The 100 ms pause sets the pace, just under 10 spectra a second.
            b.Pump(100);
        }
        // Taken before Finish, so waiting for the peer does not dilute the core share.
        const double wall = double(NowNs() - start);
        double least = 1e9;
        for (const auto& l : b.Finish())
            if (l.rfind("spectra ", 0) == 0) {
                std::size_t at = 8;
                while (at < l.size()) {
                    std::size_t used = 0;
                    // The slowest page sets the result. In "spectra 60 59" reading starts at 8,
                    // uses two characters and moves to 11; the extra one skips the space or the
                    // line end.
                    least = std::min(least, std::stod(l.substr(at), &used));
                    at += used + 1;
                }
            }
        AState.counters["spectra_per_s_per_page"] = least / seconds;
        AState.counters["sent_per_s"] = sent / seconds;
        AState.counters["core_share_pct"] = 100.0 * cpu / wall;
    }
}

} // namespace

// One iteration is already a run of several seconds with its own peer, so the library must not
// repeat it to gather time.
BENCHMARK(BM_StateChangeLatency)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SpectrumToFourPages)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
