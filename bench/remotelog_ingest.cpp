// Unique WSJT-X QSO Logged datagrams handed by the remote log server to its
// contact handler on the main thread, against a bare loop in the same run that
// receives the same datagrams on a thread and queues an empty main-thread call
// for each. Prints datagrams per second, the latency from sendto to the
// main-thread call (median and 99th percentile, microseconds) and losses of
// both, and the ratios ours / bare. Goals: at least half the bare rate, no
// datagram lost, median latency at most twice the bare one.
//   bench_remotelog_ingest [datagrams, default 20000]
#include "Model.RemoteLog.h"
#include "Platform.Socket.Udp.h"
#include "Platform.ThreadCheck.h"
#include "Service.RemoteLog.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using Platform::Socket::TUdpSocket;
using Platform::Socket::TWaitResult;

// The sender keeps at most this many datagrams ahead of the main thread, so
// the socket's receive buffer never overflows in either run.
constexpr int kWindow = 64;

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

// The send time travels in the comments field.
QByteArray Datagram(int AIndex, std::int64_t ASentNs)
{
    return Model::RemoteLog::BuildWsjtxQsoLoggedPacket(
        QStringLiteral("WSJT-X"), QStringLiteral("Q%1X").arg(AIndex), QStringLiteral("FN31"), 14074000,
        QStringLiteral("FT8"), QStringLiteral("-05"), QStringLiteral("+02"), QString(), QString::number(ASentNs),
        QString(), QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC).addSecs(AIndex * 200), QString(), QString(),
        QString());
}

struct TResult
{
    double PerSecond = 0;
    double MedianUs = 0;
    double P99Us = 0;
    int Lost = 0;
};

double Percentile(std::vector<double>& AValues, double AQ)
{
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    return AValues[std::min(AValues.size() - 1, std::size_t(AQ * double(AValues.size())))];
}

// Sends ACount datagrams to APort while the main thread pumps; AReceived counts
// the main-thread calls, ALatencies collects their latencies.
TResult Run(std::uint16_t APort, int ACount, std::atomic<int>& AReceived, std::vector<double>& ALatencies)
{
    const auto start = TClock::now();
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        TUdpSocket s;
        s.Bind(0);
        for (int i = 0; i < ACount; ++i) {
            while (i - AReceived.load() >= kWindow)
                std::this_thread::yield();
            s.SendTo(QStringLiteral("127.0.0.1"), APort, Datagram(i, NowNs()));
        }
        sent = true;
    });
    auto idleSince = TClock::now();
    int last = 0;
    while (AReceived.load() < ACount) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const int now = AReceived.load();
        if (now != last) {
            last = now;
            idleSince = TClock::now();
        } else if (sent && TClock::now() - idleSince > 2s) {
            break; // the rest is lost
        }
    }
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    sender.join();
    TResult r;
    r.PerSecond = double(AReceived.load()) / seconds;
    r.Lost = ACount - AReceived.load();
    r.MedianUs = Percentile(ALatencies, 0.5);
    r.P99Us = Percentile(ALatencies, 0.99);
    return r;
}

TResult RunServer(int ACount)
{
    Service::RemoteLog::TRemoteLogServer server;
    Model::RemoteLog::TRemoteLogConfig c;
    c.WsjtxUdpPort = 0;
    c.EnableAdifPort = false;
    server.SetConfig(c);
    std::atomic<int> received{0};
    std::vector<double> latencies;
    latencies.reserve(std::size_t(ACount));
    server.SetOnQsoReceived([&](const Model::ContactLog::TContactRecord& AContact, const QString&,
                                const Model::RemoteLog::TRemoteLogConfig&) {
        latencies.push_back(double(NowNs() - AContact.Notes.toLongLong()) / 1000.0);
        ++received;
    });
    QString msg;
    if (!server.Start(msg)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(msg));
        return {};
    }
    return Run(std::uint16_t(server.BoundWsjtxUdpPort()), ACount, received, latencies);
}

TResult RunBare(int ACount)
{
    TUdpSocket sock;
    sock.Bind(0);
    Platform::Socket::TWakeEvent wake;
    QObject context;
    std::atomic<int> received{0};
    std::vector<double> latencies;
    latencies.reserve(std::size_t(ACount));
    std::thread receiver([&] {
        QByteArray buf(Model::RemoteLog::kUdpDatagramLimit, '\0');
        for (;;) {
            if (sock.WaitReadable(200ms, &wake) == TWaitResult::wrWoken)
                return;
            QString addr;
            std::uint16_t port = 0;
            const auto n = sock.ReceiveFrom(buf.data(), std::size_t(buf.size()), addr, port);
            if (n <= 0)
                continue;
            // The same decode the server does, so only the hand-over differs.
            Model::RemoteLog::TWsjtxDatagram d;
            Model::RemoteLog::TryParseWsjtxDatagram(buf, std::int32_t(n), d, QDateTime());
            const std::int64_t sentNs = d.Contacts.isEmpty() ? 0 : d.Contacts[0].Notes.toLongLong();
            Platform::QueueCall(&context, [&, sentNs]() noexcept {
                latencies.push_back(double(NowNs() - sentNs) / 1000.0);
                ++received;
            });
        }
    });
    const TResult r = Run(sock.Port(), ACount, received, latencies);
    wake.Signal();
    receiver.join();
    QCoreApplication::processEvents();
    return r;
}

void Print(const char* AName, const TResult& R)
{
    std::printf("%-8s %10.0f datagrams/s   median %8.1f us   p99 %8.1f us   lost %d\n", AName, R.PerSecond, R.MedianUs,
                R.P99Us, R.Lost);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const TResult bare = RunBare(count);
    const TResult ours = RunServer(count);
    Print("bare", bare);
    Print("server", ours);
    std::printf("rate ours/bare %.2f (goal >= 0.50)   median ours/bare %.2f (goal <= 2.00)   lost %d (goal 0)\n",
                bare.PerSecond > 0 ? ours.PerSecond / bare.PerSecond : 0.0,
                bare.MedianUs > 0 ? ours.MedianUs / bare.MedianUs : 0.0, ours.Lost);
    return 0;
}
