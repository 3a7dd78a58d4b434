// "f" round trips of one rigctld client: against our server, whose copy of the
// rig state follows a rig control service connected to the fake transceiver on
// a pseudo-terminal, and, in the same run, against Debian's rigctld with Hamlib's
// dummy rig (rigctld -m 1). Prints median and 99th percentile in microseconds of
// each and the ratio ours / Hamlib's; the Hamlib half is skipped when rigctld is
// not installed.
//   bench_rigctld_roundtrip [round trips, default 5000]
#include "BenchRigDefinition.h"
#include "Platform.Socket.h"
#include "Service.RigControl.h"
#include "Service.Rigctld.h"
#include "Support.FakeTrx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using BenchRig::KenwoodDefinition;
using BenchRig::Percentile;
using Platform::Socket::TTcpListener;
using Platform::Socket::TTcpSocket;
using Platform::Socket::TWaitResult;

struct TStats
{
    double MedianUs = 0;
    double P99Us = 0;
};

// ACount "f" round trips on one connection (after a warm-up), on this thread.
std::optional<TStats> MeasureRoundTrips(std::uint16_t APort, int ACount, std::string& AError)
{
    TTcpSocket s;
    if (!s.Connect(QStringLiteral("127.0.0.1"), APort, 3000ms)) {
        AError = "cannot connect";
        return std::nullopt;
    }
    std::vector<double> us;
    us.reserve(std::size_t(ACount));
    char buf[256];
    for (int i = -100; i < ACount; ++i) {
        const auto t0 = TClock::now();
        if (!s.SendAll(QByteArrayLiteral("f\n"))) {
            AError = "send failed";
            return std::nullopt;
        }
        bool line = false;
        while (!line) {
            if (s.WaitReadable(3000ms) != TWaitResult::wrReady) {
                AError = "no reply within 3 s";
                return std::nullopt;
            }
            const auto n = s.Receive(buf, sizeof buf);
            if (n <= 0) {
                AError = "connection closed";
                return std::nullopt;
            }
            line = std::find(buf, buf + n, '\n') != buf + n;
        }
        if (i >= 0)
            us.push_back(std::chrono::duration<double, std::micro>(TClock::now() - t0).count());
    }
    return TStats{Percentile(us, 0.5), Percentile(us, 0.99)};
}

// Runs the measurement on a thread of its own while this (main) thread serves
// the queued deliveries of the rig service and the server.
std::optional<TStats> MeasureWhilePumping(std::uint16_t APort, int ACount, std::string& AError)
{
    std::optional<TStats> result;
    std::atomic<bool> done{false};
    std::thread client([&] {
        result = MeasureRoundTrips(APort, ACount, AError);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    return result;
}

std::uint16_t FreeLoopbackPort()
{
    TTcpListener l;
    return l.Listen(0, QStringLiteral("127.0.0.1"), 1) ? l.Port() : 0;
}

bool WaitUntilAccepting(std::uint16_t APort, std::chrono::milliseconds ATimeout)
{
    const auto end = TClock::now() + ATimeout;
    while (TClock::now() < end) {
        TTcpSocket probe;
        if (probe.Connect(QStringLiteral("127.0.0.1"), APort, 200ms))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void Print(const char* AName, const TStats& AStats)
{
    std::printf("%-34s median %8.1f us   p99 %8.1f us\n", AName, AStats.MedianUs, AStats.P99Us);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    QTemporaryDir data;
    qputenv("APPDATA", data.path().toUtf8());

    // Our server, its copy following a connected rig.
    std::optional<TStats> ours;
    {
        const QString rigs = data.filePath(QStringLiteral("BenchRigs"));
        QDir().mkpath(rigs);
        QFile f(rigs + QStringLiteral("/TS-590 Bench.ini"));
        if (!f.open(QIODevice::WriteOnly))
            return std::fprintf(stderr, "cannot write the rig definition\n"), 1;
        f.write(QByteArray::fromStdString(KenwoodDefinition()));
        f.close();
        Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
        const std::string pty = fake.StartPty();
        Service::RigControl::TRigControlService service(rigs);
        Service::Rigctld::TRigctldServer server;
        service.SetOnSnapshot([&](const Model::RigControl::TRigSnapshot& s) { server.UpdateRigSnapshot(s); });
        auto cfg = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        cfg.RigType = QStringLiteral("TS-590 Bench");
        cfg.CustomPortName = QString::fromStdString(pty);
        cfg.PollMs = 50;
        service.Connect(Model::RigControl::crxRig1, cfg, 100, true);
        const auto end = TClock::now() + 10s;
        while (server.GetSnapshot().State != Model::RigControl::rcsConnected && TClock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (server.GetSnapshot().State != Model::RigControl::rcsConnected)
            return std::fprintf(stderr, "the fake transceiver did not come online\n"), 1;
        auto rc = server.GetConfig();
        rc.Port = 0;
        server.SetConfig(rc);
        QString status;
        if (!server.Start(status))
            return std::fprintf(stderr, "%s\n", qPrintable(status)), 1;
        std::string error;
        ours = MeasureWhilePumping(std::uint16_t(server.BoundPort()), count, error);
        if (!ours)
            return std::fprintf(stderr, "our server: %s\n", error.c_str()), 1;
        server.Stop();
        service.SetOnSnapshot({});
        service.Disconnect();
    }
    std::printf("%d \"f\" round trips from one client\n", count);
    Print("Quillhaven rigctld (fake TS-590)", *ours);

    // Hamlib's rigctld with its dummy rig.
    const QString rigctld = QStandardPaths::findExecutable(QStringLiteral("rigctld"));
    if (rigctld.isEmpty()) {
        std::printf("rigctld -m 1: skipped (rigctld is not installed)\n");
        return 0;
    }
    const std::uint16_t port = FreeLoopbackPort();
    QProcess peer;
    peer.start(rigctld, {QStringLiteral("-m"), QStringLiteral("1"), QStringLiteral("-T"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("-t"), QString::number(port)});
    if (!peer.waitForStarted(5000) || !WaitUntilAccepting(port, 5000ms)) {
        std::printf("rigctld -m 1: skipped (it did not start listening)\n");
        return 0;
    }
    std::string error;
    const std::optional<TStats> hamlib = MeasureRoundTrips(port, count, error);
    peer.terminate();
    if (!peer.waitForFinished(3000))
        peer.kill();
    if (!hamlib) {
        std::printf("rigctld -m 1: %s\n", error.c_str());
        return 1;
    }
    Print("Hamlib rigctld -m 1 (dummy rig)", *hamlib);
    std::printf("ratio ours / Hamlib's: median %.2f   p99 %.2f\n", ours->MedianUs / hamlib->MedianUs,
                ours->P99Us / hamlib->P99Us);
    return 0;
}
