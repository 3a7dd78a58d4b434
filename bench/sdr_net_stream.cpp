// The network receivers at their top rates, each fed by its loopback fake server
// from tests/support/fakenet, with the engine's IQ intake (TSdrIqRing) behind the
// sink: the CPU time of every thread of this process except the fake's, as a share
// of one core, over 3 s of streaming. Goal: at most 5 % each. Also prints how long
// OpenAndStart holds its caller (the main thread, in the program) for a refused
// endpoint, a server that never greets and a good one.
#include "Service.SdrNetworkDrivers.h"
#include "Service.SdrReceiveChain.h"

#include "BenchThreadCpu.h"
#include "Support.FakeNetSdr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace Service::SdrNetworkDrivers;
using Model::Sdr::ISdrHardwareDriver;
using Model::Sdr::TSdrAdapterConfig;

namespace {

using TClock = std::chrono::steady_clock;

// Gives a loopback port on which nothing listens. Binding with sin_port left at zero makes the
// kernel pick a free port, getsockname reads back which one, and closing the socket without ever
// listening leaves connects to it refused.
std::uint16_t RefusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TSdrAdapterConfig At(std::uint16_t APort)
{
    TSdrAdapterConfig c;
    c.NetworkEndpoint = QStringLiteral("127.0.0.1:%1").arg(APort);
    return c;
}

// Times OpenAndStart alone: the clock is read before StopAndClose, so teardown stays out of the
// figure. The driver is closed whether or not it started, which lets main pass the same one in
// again. The null sink means that no IQ is consumed here.
double OpenMs(ISdrHardwareDriver& ADriver, const QString& AId, double ARate, const TSdrAdapterConfig& ACfg, bool& AOk)
{
    QString err;
    const auto t0 = TClock::now();
    AOk = ADriver.OpenAndStart(AId, 14074000, ARate, 1, 2, 0, ACfg, nullptr, err);
    const double ms = std::chrono::duration<double, std::milli>(TClock::now() - t0).count();
    ADriver.StopAndClose();
    return ms;
}

// Starts AMakeFake's server, then the driver, and measures 3 s of streaming.
template <class TFake, class TOptions>
void Stream(const char* AName, TOptions AOptions, ISdrHardwareDriver& ADriver, const QString& AId, double ARate,
            const std::function<TSdrAdapterConfig(std::uint16_t)>& ACfg)
{
    // The threads that appear between the two listings are taken as the fake's own. Both listings
    // come before OpenAndStart, so threads the driver starts stay in the measured cost.
    const auto before = Bench::ThreadIds();
    TFake fake(AOptions);
    const auto excluded = Bench::NewThreads(before, Bench::ThreadIds());
    Service::SdrReceiveChain::TSdrIqRing ring;
    ring.SetDecimFactor(1);
    // Atomic because the sink may add to it on a driver thread while this thread reads it.
    std::atomic<long long> pairs{0};
    QString err;
    if (!ADriver.OpenAndStart(AId, 7074000, ARate, 1, 2, 0, ACfg(fake.Port()),
                              [&](const float* AIq, int APairs) {
                                  ring.PushFloatIq(AIq, APairs);
                                  pairs += APairs;
                              },
                              err)) {
        std::printf("%-10s start failed: %s\n", AName, err.toStdString().c_str());
        return;
    }
    // Keeps connection and start-up work out of the measured interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto c0 = Bench::ThreadCost(excluded);
    const long long p0 = pairs.load();
    const auto t0 = TClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto c1 = Bench::ThreadCost(excluded);
    // The elapsed time is measured, since sleep_for may overrun its 3 s.
    const double wall = std::chrono::duration<double>(TClock::now() - t0).count();
    const long long p1 = pairs.load();
    ADriver.StopAndClose();
    // CpuNs is in nanoseconds: 120,000,000 ns over 3 s of wall time gives 100 * 0.12 / 3 = 4 % of
    // one core. Several busy threads together can exceed 100 %.
    std::printf("%-10s %8.0f pairs/s  %5.2f %% of one core\n", AName, double(p1 - p0) / wall,
                100.0 * double(c1.CpuNs - c0.CpuNs) / 1e9 / wall);
}

} // namespace

// Runs the open timings first, then one stream per driver. A stream that fails to start prints its
// reason and the next one still runs; the exit code is 0 either way.
int main()
{
    std::printf("Main thread held by OpenAndStart (ms):\n");
    {
        TRtlTcpHardwareDriver rtl;
        TSpyServerHardwareDriver spy;
        bool ok = false;
        const std::uint16_t refused = RefusedPort();
        // OpenMs runs before printf, as its argument, so each label appears only once its open has
        // returned.
        std::printf("  rtl_tcp   refused %7.1f", OpenMs(rtl, "RTLTCP://NET", 2048000, At(refused), ok));
        {
            // The inner scope keeps this server alive for one open only, and it is gone before the
            // next one starts.
            Support::TFakeRtlTcp silent({.Mode = Support::TFakeRtlTcp::TMode::NoGreeting});
            std::printf("  no greeting %7.1f", OpenMs(rtl, "RTLTCP://NET", 2048000, At(silent.Port()), ok));
        }
        {
            Support::TFakeRtlTcp good({.Mode = Support::TFakeRtlTcp::TMode::SilentAfterGreeting});
            std::printf("  good %7.1f\n", OpenMs(rtl, "RTLTCP://NET", 2048000, At(good.Port()), ok));
        }
        std::printf("  SpyServer refused %7.1f", OpenMs(spy, "SPYSERVER://NET", 2000000, At(refused), ok));
        {
            Support::TFakeSpyServer silent({.Mode = Support::TFakeSpyServer::TMode::SilentAfterHello});
            std::printf("  silent      %7.1f", OpenMs(spy, "SPYSERVER://NET", 2000000, At(silent.Port()), ok));
        }
        {
            Support::TFakeSpyServer good({});
            std::printf("  good %7.1f\n", OpenMs(spy, "SPYSERVER://NET", 2000000, At(good.Port()), ok));
        }
        THermesLite2HardwareDriver hl2(QString{});
        Support::TFakeHermesLite2 board({});
        // Here the address travels in the device id and the config stays at its defaults; the
        // streaming run below passes an empty id and gives the address through At.
        std::printf("  HL2       start   %7.1f\n",
                    OpenMs(hl2, QStringLiteral("HL2:127.0.0.1:%1").arg(board.Port()), 384000, {}, ok));
    }

    std::printf("Streaming at the top rate, with the intake:\n");
    {
        TRtlTcpHardwareDriver d;
        Stream<Support::TFakeRtlTcp>("rtl_tcp", Support::TFakeRtlTcp::TOptions{.Stream = Support::TFakeRtlTcp::TStream::Tone},
                                     d, "RTLTCP://NET", 2560000, At);
    }
    {
        TSpyServerHardwareDriver d;
        // The fake's device rate matches the rate asked of the driver, 2,000,000.
        Stream<Support::TFakeSpyServer>("SpyServer",
                                        Support::TFakeSpyServer::TOptions{.DeviceRateHz = 2000000}, d, "SPYSERVER://NET",
                                        2000000, At);
    }
    {
        THermesLite2HardwareDriver d(QString{});
        Stream<Support::TFakeHermesLite2>("HL2", Support::TFakeHermesLite2::TOptions{}, d, "", 384000, At);
    }
    return 0;
}
