// "f" round trips of one rigctld client: against our server, whose copy of the
// rig state follows a rig control service connected to the fake transceiver on
// a pseudo-terminal, and, in the same run, against Debian's rigctld with Hamlib's
// dummy rig (rigctld -m 1). Prints median and 99th percentile in microseconds of
// each and the ratio ours / Hamlib's; the Hamlib half is skipped when rigctld is
// not installed. Then eight clients at once (a flood of "f" and "F" writes, each
// client waiting for its reply) against our server, and, where the session host
// exists, the same two loads against the bare host answering "f" (what the
// server adds on top of it).
//   bench_rigctld_roundtrip [round trips, default 5000]
#include "BenchRigDefinition.h"
#include "Platform.Socket.h"
#include "Service.RigControl.h"
#include "Service.Rigctld.h"
#include "Support.FakeTrx.h"

#if __has_include("Base.SessionHost.h")
#include "Base.SessionHost.h"
// Both TAnswerF and the session-host block in main test this macro, so a build without the header
// leaves out the two together.
#define QH_BENCH_SESSION_HOST 1
#endif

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

// Both values are in microseconds and come from the same set of samples.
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
    // Passes -100 to -1 are the warm-up: they send and wait like the rest but store no sample, so
    // a count of 5000 makes 5100 round trips and 5000 samples.
    for (int i = -100; i < ACount; ++i) {
        const auto t0 = TClock::now();
        if (!s.SendAll(QByteArrayLiteral("f\n"))) {
            AError = "send failed";
            return std::nullopt;
        }
        // A reply can arrive in pieces, so reading goes on until a newline turns up. Searching
        // just the newest piece is enough, because the earlier ones held none. With one request
        // outstanding at a time, nothing has to be carried over to the next pass.
        bool line = false;
        while (!line) {
            // The 3 s limit starts again with each piece received; it does not bound the whole
            // reply.
            if (s.WaitReadable(3000ms) != TWaitResult::wrReady) {
                AError = "no reply within 3 s";
                return std::nullopt;
            }
            const auto n = s.Receive(buf, sizeof buf);
            // This test must come before the search below, since a negative count would give
            // std::find an invalid range.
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
    // The client thread writes result and AError without a lock. This thread touches them only
    // after join, which makes those writes visible; the flag merely ends the pumping loop.
    std::optional<TStats> result;
    std::atomic<bool> done{false};
    std::thread client([&] {
        result = MeasureRoundTrips(APort, ACount, AError);
        done = true;
    });
    // processEvents returns at once when nothing is queued, so this loop keeps its thread busy
    // during the measurement instead of adding sleep time to deliveries.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    return result;
}

// The rate covers all clients together, while PerRequest describes single requests pooled from all
// of them.
struct TFloodStats
{
    double RequestsPerS = 0;
    TStats PerRequest;
};

// Eight clients at once, each ACount requests waiting for each reply: every other
// one a frequency write when AWrites. Runs while this thread pumps the main loop.
std::optional<TFloodStats> MeasureFlood(std::uint16_t APort, int ACount, bool AWrites, std::string& AError)
{
    constexpr int kClients = 8;
    // Each thread writes only to the element at its own index, and the outer vectors are never
    // resized while threads run, so no lock is needed.
    std::vector<std::vector<double>> us(kClients);
    std::vector<std::string> errors(kClients);
    // Starts at the full number of clients, not at zero, so the pumping loop cannot end before the
    // threads have begun.
    std::atomic<int> running{kClients};
    const auto t0 = TClock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        // The index is captured by value because the loop changes it. The other captures are
        // references to locals, which stay valid because all threads are joined before the
        // function returns.
        threads.emplace_back([&, t] {
            TTcpSocket s;
            if (!s.Connect(QStringLiteral("127.0.0.1"), APort, 3000ms)) {
                errors[std::size_t(t)] = "cannot connect";
                // This return skips the decrement at the end of the thread, so the client is
                // counted out here; otherwise the pumping loop would never finish.
                --running;
                return;
            }
            us[std::size_t(t)].reserve(std::size_t(ACount));
            char buf[256];
            for (int i = 0; i < ACount; ++i) {
                // Odd passes write when AWrites is set. Client 3 on pass 5 sends 14000000 + 3000 +
                // 5 = 14003005. The remainder keeps each client within its own 1000 Hz, so a
                // frequency tells which client wrote it.
                const QByteArray cmd = AWrites && i % 2 ? QByteArray("F ") + QByteArray::number(14000000 + t * 1000 + i % 1000) + '\n'
                                                        : QByteArrayLiteral("f\n");
                const auto r0 = TClock::now();
                if (!s.SendAll(cmd)) {
                    errors[std::size_t(t)] = "send failed";
                    break;
                }
                bool line = false;
                while (!line) {
                    if (s.WaitReadable(3000ms) != TWaitResult::wrReady) {
                        errors[std::size_t(t)] = "no reply within 3 s";
                        break;
                    }
                    const auto n = s.Receive(buf, sizeof buf);
                    if (n <= 0) {
                        errors[std::size_t(t)] = "connection closed";
                        break;
                    }
                    line = std::find(buf, buf + n, '\n') != buf + n;
                }
                // The breaks above leave only the inner loop. A missing newline therefore means an
                // error was recorded, and the request is dropped without a sample.
                if (!line)
                    break;
                us[std::size_t(t)].push_back(std::chrono::duration<double, std::micro>(TClock::now() - r0).count());
            }
            --running;
        });
    }
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto& t : threads)
        t.join();
    // The time runs from before the threads were created until all were joined, so connecting
    // counts towards the rate but not towards the per-request samples.
    const double seconds = std::chrono::duration<double>(TClock::now() - t0).count();
    std::vector<double> all;
    for (int t = 0; t < kClients; ++t) {
        // One failed client discards the whole result, because the rate would otherwise describe a
        // lighter load. The error with the lowest client index is the one reported.
        if (!errors[std::size_t(t)].empty()) {
            AError = errors[std::size_t(t)];
            return std::nullopt;
        }
        all.insert(all.end(), us[std::size_t(t)].begin(), us[std::size_t(t)].end());
    }
    // For example, 8 clients with 2500 requests each in 2 s give 20000 / 2 = 10000 requests per
    // second.
    return TFloodStats{double(all.size()) / seconds, TStats{Percentile(all, 0.5), Percentile(all, 0.99)}};
}

void PrintFlood(const char* AName, const TFloodStats& AStats)
{
    std::printf("%-34s %9.0f req/s   median %8.1f us   p99 %8.1f us\n", AName, AStats.RequestsPerS,
                AStats.PerRequest.MedianUs, AStats.PerRequest.P99Us);
}

#ifdef QH_BENCH_SESSION_HOST
// The bare session host answering each "f" line (and any other) with a frequency.
class TAnswerF : public Base::SessionHost::ISessionProtocol
{
public:
    // Replies are counted by newlines and no text is kept between calls: "f\nf\n" gets two
    // replies, and a line split over two calls gets one, when its newline arrives. A refused send
    // closes the session.
    Base::SessionHost::TDataResult OnData(Base::SessionHost::TSession& ASession, std::span<const char> AData) override
    {
        for (const char c : AData)
            if (c == '\n' && !ASession.Send(std::string_view("14074000\n")))
                return Base::SessionHost::TDataResult::drClose;
        return Base::SessionHost::TDataResult::drComplete;
    }
};
#endif

// Listening on port 0 lets the system pick an unused port, whose number can then go on another
// program's command line. Returns 0 when listening fails.
std::uint16_t FreeLoopbackPort()
{
    TTcpListener l;
    return l.Listen(0, QStringLiteral("127.0.0.1"), 1) ? l.Port() : 0;
}

// Retries because a process that has started may not be listening yet. The deadline is checked
// only before an attempt, so the wait can exceed it by one attempt and one pause.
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
    // Text that is not a number reads as 0 and is raised to 100, which also leaves each flood
    // client at least 50 requests.
    const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
    QTemporaryDir data;
    // Set before the service and the server are constructed, so that a lookup of APPDATA by either
    // finds the temporary directory.
    qputenv("APPDATA", data.path().toUtf8());

    // Our server, its copy following a connected rig.
    std::optional<TStats> ours;
    {
        const QString rigs = data.filePath(QStringLiteral("BenchRigs"));
        QDir().mkpath(rigs);
        // The file's base name is repeated in cfg.RigType below; change the two together.
        QFile f(rigs + QStringLiteral("/TS-590 Bench.ini"));
        if (!f.open(QIODevice::WriteOnly))
            return std::fprintf(stderr, "cannot write the rig definition\n"), 1;
        f.write(QByteArray::fromStdString(KenwoodDefinition()));
        // Closing flushes the definition to disk before the service is given its directory.
        f.close();
        Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
        const std::string pty = fake.StartPty();
        Service::RigControl::TRigControlService service(rigs);
        Service::Rigctld::TRigctldServer server;
        // The callback holds a reference to server, which is destroyed before service, so it has
        // to be cleared before this block ends.
        service.SetOnSnapshot([&](const Model::RigControl::TRigSnapshot& s) { server.UpdateRigSnapshot(s); });
        auto cfg = Model::RigControl::TCorrixSlotConfig::CreateDefault();
        cfg.RigType = QStringLiteral("TS-590 Bench");
        cfg.CustomPortName = QString::fromStdString(pty);
        cfg.PollMs = 50;
        service.Connect(Model::RigControl::crxRig1, cfg, 100, true);
        const auto end = TClock::now() + 10s;
        // Waits on the server's copy rather than on the service's state, which proves that
        // snapshots travel the whole way before anything is timed. Pumping here is what lets them
        // arrive.
        while (server.GetSnapshot().State != Model::RigControl::rcsConnected && TClock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (server.GetSnapshot().State != Model::RigControl::rcsConnected)
            return std::fprintf(stderr, "the fake transceiver did not come online\n"), 1;
        auto rc = server.GetConfig();
        // With port 0 the real number is known only after Start, hence BoundPort below.
        rc.Port = 0;
        server.SetConfig(rc);
        QString status;
        if (!server.Start(status))
            return std::fprintf(stderr, "%s\n", qPrintable(status)), 1;
        std::string error;
        ours = MeasureWhilePumping(std::uint16_t(server.BoundPort()), count, error);
        if (!ours)
            return std::fprintf(stderr, "our server: %s\n", error.c_str()), 1;
        std::printf("%d \"f\" round trips from one client\n", count);
        Print("Quillhaven rigctld (fake TS-590)", *ours);
        for (const bool writes : {false, true}) {
            // Each client makes half the count: 5000 gives 2500 per client and 20000 requests per
            // flood.
            const auto flood = MeasureFlood(std::uint16_t(server.BoundPort()), count / 2, writes, error);
            if (!flood)
                return std::fprintf(stderr, "our server, flood: %s\n", error.c_str()), 1;
            PrintFlood(writes ? "rigctld, 8 clients, f and F" : "rigctld, 8 clients, f", *flood);
        }
        server.Stop();
        // Cleared before Disconnect, so that a state change on disconnecting does not reach the
        // stopped server.
        service.SetOnSnapshot({});
        service.Disconnect();
    }
#ifdef QH_BENCH_SESSION_HOST
    {
        Base::SessionHost::TSessionHost host;
        Base::SessionHost::TSessionHostHandlers h;
        h.MakeProtocol = [](Base::SessionHost::TSession&) { return std::make_unique<TAnswerF>(); };
        std::string why;
        if (!host.Start({}, h, why))
            return std::fprintf(stderr, "session host: %s\n", why.c_str()), 1;
        std::string error;
        // Called directly, without pumping, because the bare host needs no deliveries on this
        // thread.
        const auto bare = MeasureRoundTrips(host.Port(), count, error);
        if (!bare)
            return std::fprintf(stderr, "session host: %s\n", error.c_str()), 1;
        Print("bare session host", *bare);
        const auto flood = MeasureFlood(host.Port(), count / 2, false, error);
        if (!flood)
            return std::fprintf(stderr, "session host, flood: %s\n", error.c_str()), 1;
        PrintFlood("bare session host, 8 clients", *flood);
    }
#endif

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
    // waitForStarted only tells that the process runs; the probe tells that it accepts
    // connections. Either failure counts as a skip, with exit code 0.
    if (!peer.waitForStarted(5000) || !WaitUntilAccepting(port, 5000ms)) {
        std::printf("rigctld -m 1: skipped (it did not start listening)\n");
        return 0;
    }
    std::string error;
    const std::optional<TStats> hamlib = MeasureRoundTrips(port, count, error);
    // Stopped before the result is examined, so success and failure both end the child process;
    // kill follows if it has not gone within 3 s.
    peer.terminate();
    if (!peer.waitForFinished(3000))
        peer.kill();
    if (!hamlib) {
        std::printf("rigctld -m 1: %s\n", error.c_str());
        return 1;
    }
    Print("Hamlib rigctld -m 1 (dummy rig)", *hamlib);
    // A ratio above 1 means our server is slower: 60 us against 40 us prints 1.50. ours holds a
    // value here, since a failed measurement has already ended the program.
    std::printf("ratio ours / Hamlib's: median %.2f   p99 %.2f\n", ours->MedianUs / hamlib->MedianUs,
                ours->P99Us / hamlib->P99Us);
    return 0;
}
