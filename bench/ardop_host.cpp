// The TNC program on loopback: its idle cost (CPU share of one core and resident
// memory over 60 s with no host), the command round trip (VERSION to its reply) as a
// multiple of the 10 ms loop period, and the data port's intake of 1 MB in 8190-byte
// messages against a plain loopback copy of the same bytes (the best of 20 each).
#include "ArdopTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

using namespace ArdopTest;

namespace {

double ProcessCpuSeconds(pid_t APid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(APid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// How often the process slept and was woken again.
double VoluntarySwitches(pid_t APid)
{
    const std::string status = ReadFile("/proc/" + std::to_string(APid) + "/status");
    const auto at = status.find("voluntary_ctxt_switches:");
    return at == std::string::npos ? 0 : std::stod(status.substr(at + 24));
}

double ResidentMb(pid_t APid)
{
    const std::string status = ReadFile("/proc/" + std::to_string(APid) + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stod(status.substr(at + 6)) / 1024.0;
}

void BM_IdleProgram(benchmark::State& AState)
{
    for (auto _ : AState) {
        TTnc tnc({"-m"});
        THostClient probe;
        if (!probe.Connect(tnc.Port, false)) {
            AState.SkipWithError("the TNC did not start");
            return;
        }
        probe.Cmd.Close();
        std::this_thread::sleep_for(500ms);
        const double cpu0 = ProcessCpuSeconds(tnc.Child->Pid());
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(60s);
        const double cpu = ProcessCpuSeconds(tnc.Child->Pid()) - cpu0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        AState.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        AState.counters["rss_mb"] = ResidentMb(tnc.Child->Pid());
        tnc.Stop();
    }
}
BENCHMARK(BM_IdleProgram)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommandRoundTrip(benchmark::State& AState)
{
    TTnc tnc({"-m"});
    THostClient host;
    if (!host.Connect(tnc.Port)) {
        AState.SkipWithError("the TNC did not start");
        return;
    }
    std::vector<double> ms;
    for (auto _ : AState) {
        const auto t0 = std::chrono::steady_clock::now();
        host.SendLine("VERSION");
        const auto reply = host.ReadLine();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (!reply) {
            AState.SkipWithError("no reply");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    const double p50 = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    AState.counters["p50_ms"] = p50;
    AState.counters["p99_ms"] = p99;
    AState.counters["p99_periods"] = p99 / 10.0;
    tnc.Stop();
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(2000)->Unit(benchmark::kMillisecond);

constexpr std::size_t KMessage = 8190;
constexpr std::size_t KTotal = 1 << 20;

// The same bytes through a plain loopback connection, read as they come.
double PlainCopySeconds(const std::string& ABlock)
{
    Base::Socket::TTcpListener listener;
    listener.Listen(0);
    Base::Socket::TTcpSocket writer;
    writer.Connect("127.0.0.1", listener.Port(), 2000ms);
    Base::Socket::TTcpSocket reader = listener.Accept(2000ms);
    const auto c0 = std::chrono::steady_clock::now();
    std::thread w([&] {
        for (std::size_t sent = 0; sent < KTotal; sent += KMessage)
            writer.SendAll(ABlock.data(), std::min(KMessage, KTotal - sent));
    });
    std::size_t got = 0;
    char buf[65536];
    while (got < KTotal) {
        reader.WaitReadable(1000ms);
        const auto n = reader.Receive(buf, sizeof buf);
        if (n > 0)
            got += std::size_t(n);
    }
    w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
}

// 1 MB in 8190-byte messages into the queue, emptied by DATATOSEND 0 before it fills.
// Each iteration times the TNC and then a plain copy; the best of each is compared, so
// a moment when the shared machine is busy spoils neither figure.
void BM_DataIntake(benchmark::State& AState)
{
    TTnc tnc({"-m"});
    THostClient host;
    if (!host.Connect(tnc.Port)) {
        AState.SkipWithError("the TNC did not start");
        return;
    }
    host.SendLine("CMDTRACE FALSE");
    host.ReadLine();
    const std::string block(KMessage, 'd');
    double tncSeconds = 1e9, copySeconds = 1e9;
    const double cpu0 = ProcessCpuSeconds(tnc.Child->Pid());
    const double wakes0 = VoluntarySwitches(tnc.Child->Pid());
    for (auto _ : AState) {
        host.SendLine("DATATOSEND 0");
        host.ReadUntil("DATATOSEND now 0");
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t sent = 0, queued = 0;
        // As a host sends: as many messages as the queue takes, the notices read after.
        while (sent < KTotal) {
            const std::size_t n = std::min(KMessage, KTotal - sent);
            if (queued + n > 99999) {
                host.ReadUntil("BUFFER " + std::to_string(queued));
                host.SendLine("DATATOSEND 0");
                host.ReadUntil("DATATOSEND now 0");
                queued = 0;
            }
            host.SendData(block.substr(0, n));
            queued += n;
            sent += n;
        }
        host.ReadUntil("BUFFER " + std::to_string(queued));
        tncSeconds = std::min(tncSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        copySeconds = std::min(copySeconds, PlainCopySeconds(block));
    }
    const double cpu = ProcessCpuSeconds(tnc.Child->Pid()) - cpu0;
    AState.counters["tnc_bytes_per_s"] = double(KTotal) / tncSeconds;
    AState.counters["copy_bytes_per_s"] = double(KTotal) / copySeconds;
    AState.counters["ratio_to_copy"] = copySeconds / tncSeconds;
    // The TNC's own processor time per megabyte taken in (the copies count nothing here).
    AState.counters["tnc_cpu_ms_per_mb"] = 1000.0 * cpu / double(AState.iterations());
    AState.counters["tnc_wakes_per_mb"] = (VoluntarySwitches(tnc.Child->Pid()) - wakes0) / double(AState.iterations());
    tnc.Stop();
}
BENCHMARK(BM_DataIntake)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
