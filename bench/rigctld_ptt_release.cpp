// PTT-release latency at the radio through our rigctld server: one client keys
// with "T 1", waits until the fake transceiver transmits, sends "T 0" and times
// until the fake receives again; meanwhile 0, 1 or 8 other clients send "F" and
// "f" as fast as they can. The server is bound as the main window binds it (the
// release also through the rig service's urgent path), the rig service drives
// the fake on a pseudo-terminal. Then a client that keys with raw CAT ("w TX;")
// and whose connection is reset (as a killed program's may end): the time from
// the reset until the fake receives again. Prints p50 and p99 in milliseconds
// per case.
//   bench_rigctld_ptt_release [releases per case, default 50]
#include "BenchRigDefinition.h"
#include "Platform.Socket.h"
#include "Service.RigControl.h"
#include "Service.Rigctld.h"
#include "Support.FakeTrx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using BenchRig::KenwoodDefinition;
using BenchRig::Percentile;
using Platform::Socket::TTcpSocket;
using Platform::Socket::TWaitResult;

// One line sent, one reply line read; false when the link failed.
bool Ask(TTcpSocket& ASock, const QByteArray& ALine)
{
    // The reply's content isn't looked at: any newline ends the wait, so an error reply counts as
    // an answer too. A reply that arrives in pieces, such as "14000" and then "000\n", takes two
    // turns of the loop, and the 3 s limit applies to each wait, not to the whole reply.
    if (!ASock.SendAll(ALine))
        return false;
    char buf[256];
    for (;;) {
        if (ASock.WaitReadable(3000ms) != TWaitResult::wrReady)
            return false;
        const auto n = ASock.Receive(buf, sizeof buf);
        if (n <= 0)
            return false;
        if (std::find(buf, buf + n, '\n') != buf + n)
            return true;
    }
}

// Polls the fake's own state every 100 microseconds, so a measured time can come out longer by
// about that step. It blocks its thread, so it is called from the client threads while the main
// thread keeps the events running.
bool WaitPtt(const Support::TFakeTrx& AFake, bool AOn, std::chrono::milliseconds ALimit)
{
    const auto end = TClock::now() + ALimit;
    while (AFake.State().Ptt != AOn) {
        if (TClock::now() > end)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that isn't a number reads as 0 and is raised to 5, the smallest run.
    const int releases = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;
    QTemporaryDir data;
    // Set before the service and the server exist, so a lookup of APPDATA from here on finds the
    // temporary directory, which is removed when main returns.
    qputenv("APPDATA", data.path().toUtf8());
    const QString rigs = data.filePath(QStringLiteral("BenchRigs"));
    QDir().mkpath(rigs);
    QFile f(rigs + QStringLiteral("/TS-590 Bench.ini"));
    if (!f.open(QIODevice::WriteOnly))
        return std::fprintf(stderr, "cannot write the rig definition\n"), 1;
    f.write(QByteArray::fromStdString(KenwoodDefinition()));
    // Closing writes the buffered text out, so the definition is complete on disk before the
    // service is given its directory.
    f.close();

    Support::TFakeTrx fake(Support::TFakeCatStyle::fcsKenwood);
    const std::string pty = fake.StartPty();
    Service::RigControl::TRigControlService service(rigs);
    Service::Rigctld::TRigctldServer server;
    // This link carries the radio's state to the server; the wait for the connection below reads
    // the server's snapshot and so depends on it.
    service.SetOnSnapshot([&](const Model::RigControl::TRigSnapshot& s) { server.UpdateRigSnapshot(s); });
    // The writes as the rig tab carries them out; the release also at once.
    server.SetOnDispatchCommand([&](const Model::Rigctld::TRigctldControlCommand& c) {
        // Only these three kinds reach the radio; a command of another kind is dropped here.
        if (c.Kind == Model::Rigctld::rakSetPtt)
            service.SetPtt(c.BoolVal);
        else if (c.Kind == Model::Rigctld::rakSetFreqA)
            service.SetFreqA(c.FreqHz);
        else if (c.Kind == Model::Rigctld::rakRawCat)
            service.SendRawCustomCat(c.TextVal);
    });
    server.SetOnPttRelease([&] { service.ReleasePttUrgently(); });
    server.SetOnRawCatKeying([&](const QString& AText) { return service.RawCatKeying(AText); });
    auto cfg = Model::RigControl::TCorrixSlotConfig::CreateDefault();
    cfg.RigType = QStringLiteral("TS-590 Bench");
    cfg.CustomPortName = QString::fromStdString(pty);
    cfg.PollMs = 50;
    service.Connect(Model::RigControl::crxRig1, cfg, 100, true);
    const auto end = TClock::now() + 10s;
    // The main thread runs events while it waits, and the state is tested again afterwards because
    // the loop also ends at the 10 s limit.
    while (server.GetSnapshot().State != Model::RigControl::rcsConnected && TClock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (server.GetSnapshot().State != Model::RigControl::rcsConnected)
        return std::fprintf(stderr, "the fake transceiver did not come online\n"), 1;
    auto rc = server.GetConfig();
    // Port 0 lets the system choose a free port, which BoundPort gives after Start. The limit of
    // 16 clients leaves room for the largest case, 8 flooding clients and the one that keys.
    rc.Port = 0;
    rc.MaxClients = 16;
    server.SetConfig(rc);
    QString status;
    if (!server.Start(status))
        return std::fprintf(stderr, "%s\n", qPrintable(status)), 1;
    const auto port = std::uint16_t(server.BoundPort());

    std::printf("PTT release at the radio after \"T 0\", %d releases per case\n", releases);
    for (const int flooders : {0, 1, 8}) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> flood;
        for (int t = 0; t < flooders; ++t) {
            // t is captured by value because the loop changes it while the thread runs; the rest
            // is shared by reference, so the threads must be joined before this case's block ends.
            flood.emplace_back([&, t] {
                TTcpSocket s;
                if (!s.Connect(QStringLiteral("127.0.0.1"), port, 3000ms))
                    return;
                for (int i = 0; !stop; ++i) {
                    // Even turns set a frequency and odd turns read it. Each client keeps to its
                    // own 10 kHz: client 3 on turn 4 sends 14000000 + 30000 + 4 = 14030004.
                    const QByteArray line =
                        i % 2 ? QByteArrayLiteral("f\n") : "F " + QByteArray::number(14000000 + t * 10000 + i % 5000) + "\n";
                    if (!Ask(s, line))
                        return;
                }
            });
        }
        std::vector<double> ms;
        std::string error;
        std::atomic<bool> done{false};
        // The client blocks on sockets and sleeps, so it gets its own thread and leaves the main
        // one free to run events. It alone writes ms and error, which are read only after the
        // join.
        std::thread keyer([&] {
            TTcpSocket s;
            if (!s.Connect(QStringLiteral("127.0.0.1"), port, 3000ms)) {
                error = "cannot connect";
                done = true;
                return;
            }
            for (int i = 0; i < releases && error.empty(); ++i) {
                // The fake must really transmit before the release is timed; otherwise the wait
                // for receive would succeed at once on a radio that never keyed.
                if (!Ask(s, "T 1\n") || !WaitPtt(fake, true, 10s)) {
                    error = "the radio did not key";
                    break;
                }
                std::this_thread::sleep_for(20ms);
                const auto t0 = TClock::now();
                // Ask returns before the wait starts, so a sample ends at the later of two
                // moments: the server's reply to "T 0" and the fake's return to receive.
                if (!Ask(s, "T 0\n") || !WaitPtt(fake, false, 30s)) {
                    error = "the radio did not release within 30 s";
                    break;
                }
                ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
                fake.ClearRecords();
            }
            done = true;
        });
        // done is set on every way out of the client thread, the failed connect included, since
        // this loop has no time limit of its own.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        keyer.join();
        // The flood stops only after the last release is measured, so every sample is taken under
        // load. A client still inside Ask leaves with its reply or after 3 s without data.
        stop = true;
        for (auto& t : flood)
            t.join();
        if (!error.empty())
            return std::fprintf(stderr, "%d flooding clients: %s\n", flooders, error.c_str()), 1;
        // With the default 50 releases one sample is 2 % of the case, so p99 rests on the slowest
        // one or two.
        std::printf("%d flooding clients: p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms\n", flooders,
                    Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
        std::fflush(stdout);
    }
    {
        std::vector<double> ms;
        std::string error;
        std::atomic<bool> done{false};
        std::thread raw([&] {
            for (int i = 0; i < releases && error.empty(); ++i) {
                // A new connection for each round, because closing it is what releases the radio
                // here.
                TTcpSocket s;
                if (!s.Connect(QStringLiteral("127.0.0.1"), port, 3000ms)) {
                    error = "cannot connect";
                    break;
                }
                if (!Ask(s, "w TX;\n") || !WaitPtt(fake, true, 10s)) {
                    error = "the radio did not key";
                    break;
                }
                std::this_thread::sleep_for(20ms);
                // Linger switched on with a time of 0 makes close drop the connection with a reset
                // instead of the orderly end, so it has to be set before Close.
                const linger reset{1, 0};
                ::setsockopt(s.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                const auto t0 = TClock::now();
                s.Close();
                if (!WaitPtt(fake, false, 30s)) {
                    error = "the radio did not release within 30 s";
                    break;
                }
                ms.push_back(std::chrono::duration<double, std::milli>(TClock::now() - t0).count());
                // The session's end and its queued release are done before the next key.
                const auto end = TClock::now() + 10s;
                // A release still queued from this round could otherwise unkey the radio just
                // after the next round keyed it, and that round's time would be too short. The
                // main thread runs events meanwhile; the wait gives up after 10 s.
                while ((server.GetStats().ConnectedClients > 0 || server.PendingWriteCount() > 0) &&
                       TClock::now() < end)
                    std::this_thread::sleep_for(1ms);
                fake.ClearRecords();
            }
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        raw.join();
        if (!error.empty())
            return std::fprintf(stderr, "raw CAT keying, connection reset: %s\n", error.c_str()), 1;
        std::printf("raw CAT keying, connection reset: p50 %7.2f ms   p99 %7.2f ms   max %7.2f ms\n",
                    Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 1.0));
        std::fflush(stdout);
    }
    // The server stops first so that its clients no longer send work to the service. The snapshot
    // callback is cleared before Disconnect, so the state changes that follow aren't passed on to
    // the stopped server.
    server.Stop();
    server.SetOnRawCatKeying({});
    server.SetOnPttRelease({});
    service.SetOnSnapshot({});
    service.Disconnect();
    return 0;
}
