// The ARQ TNC server's costs against the bare socket layer, in one run:
//  1. "SN" round trips of one host on one connection (send, wait for the reply):
//     median and 99th percentile in microseconds, against a bare server on the same
//     socket layer that answers each line at once; goal: ratio at most 1.5.
//  2. KISS in: 10 MB of 256-byte frames from a host until the last one reached
//     OnHostTxData, in MB/s, against reading the same bytes from a bare socket;
//     goal: ratio at least 0.5.
//   bench_arq_tnc_server [round trips, default 10000]
#include "Service.ArqTncBridge.h"

#include "Base.Socket.h"
#include "Model.ArqTncProtocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Base::Socket::TMs;
using Base::Socket::TTcpListener;
using Base::Socket::TTcpSocket;

struct TPercentiles
{
    double P50 = 0, P99 = 0;
};

TPercentiles Percentiles(std::vector<double> AUs)
{
    std::sort(AUs.begin(), AUs.end());
    if (AUs.empty())
        return {};
    return {AUs[AUs.size() / 2], AUs[std::min(AUs.size() - 1, AUs.size() * 99 / 100)]};
}

// Round trips of "SN" CR on one connection; empty on a failure.
std::vector<double> RoundTrips(int APort, int ACount)
{
    TTcpSocket s;
    if (!s.Connect("127.0.0.1", std::uint16_t(APort), TMs(2000)))
        return {};
    std::vector<double> us;
    us.reserve(std::size_t(ACount));
    char buf[256];
    for (int i = 0; i < ACount; ++i) {
        const auto t0 = Clock::now();
        if (!s.SendAll("SN\r", 3))
            return {};
        for (bool done = false; !done;) {
            if (s.WaitReadable(TMs(2000)) != Base::Socket::TWaitResult::wrReady)
                return {};
            const std::ptrdiff_t n = s.Receive(buf, sizeof buf);
            if (n <= 0)
                return {};
            done = buf[n - 1] == '\r';
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return us;
}

// The bare counterpart: one client, each CR answered with the same reply.
std::vector<double> BareRoundTrips(int ACount)
{
    TTcpListener l;
    if (!l.Listen(0))
        return {};
    std::thread server([&] {
        TTcpSocket c = l.Accept(TMs(5000));
        char buf[4096];
        for (;;) {
            if (c.WaitReadable(TMs(5000)) != Base::Socket::TWaitResult::wrReady)
                return;
            const std::ptrdiff_t n = c.Receive(buf, sizeof buf);
            if (n <= 0)
                return;
            for (std::ptrdiff_t i = 0; i < n; ++i)
                if (buf[i] == '\r' && !c.SendAll("SN 0.0\r", 7))
                    return;
        }
    });
    std::vector<double> us = RoundTrips(l.Port(), ACount);
    server.join();
    return us;
}

std::string KissStream(std::size_t ATotal, std::size_t AFrame, std::size_t& AFrames)
{
    std::string out;
    AFrames = ATotal / AFrame;
    QByteArray payload(qsizetype(AFrame), '\0');
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7); // C0 and DB among them, escaped
    const QByteArray frame = Model::ArqTncProtocol::KissEncode(payload);
    out.reserve(std::size_t(frame.size()) * AFrames);
    for (std::size_t i = 0; i < AFrames; ++i)
        out.append(frame.constData(), std::size_t(frame.size()));
    return out;
}

double SendAllSeconds(int APort, const std::string& AData, const std::function<bool()>& ADone)
{
    TTcpSocket s;
    if (!s.Connect("127.0.0.1", std::uint16_t(APort), TMs(2000)))
        return -1;
    s.SetSendTimeout(TMs(10000));
    const auto t0 = Clock::now();
    if (!s.SendAll(AData.data(), AData.size()))
        return -1;
    while (!ADone()) {
        if (Clock::now() - t0 > std::chrono::seconds(60))
            return -1;
        std::this_thread::yield();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;

    using Service::ArqTncBridge::TArqTncServer;
    QString msg;
    TPercentiles ours, bare;
    {
        TArqTncServer server;
        if (!server.Start(Model::ArqData::atsmVaraTcp, 0, msg)) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            return 1;
        }
        ours = Percentiles(RoundTrips(server.BoundControlPort(), count));
    }
    bare = Percentiles(BareRoundTrips(count));
    std::printf("SN round trip (%d): ours p50 %.1f us p99 %.1f us; bare p50 %.1f us p99 %.1f us; "
                "ratio p50 %.2f p99 %.2f\n",
                count, ours.P50, ours.P99, bare.P50, bare.P99, ours.P50 / bare.P50, ours.P99 / bare.P99);

    const std::size_t total = 10 * 1024 * 1024;
    std::size_t frames = 0;
    const std::string stream = KissStream(total, 256, frames);
    const double mb = double(frames * 256) / 1e6;

    double oursS = -1;
    {
        TArqTncServer server;
        std::atomic<std::size_t> got{0};
        server.OnHostTxData = [&](const QByteArray&) { ++got; };
        if (!server.Start(Model::ArqData::atsmKissTcp, 0, msg)) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            return 1;
        }
        oursS = SendAllSeconds(server.BoundControlPort(), stream, [&] { return got.load() >= frames; });
    }
    double bareS = -1;
    {
        TTcpListener l;
        l.Listen(0);
        std::atomic<std::size_t> read{0};
        std::thread reader([&] {
            TTcpSocket c = l.Accept(TMs(5000));
            std::vector<char> buf(4096);
            while (read < stream.size()) {
                if (c.WaitReadable(TMs(5000)) != Base::Socket::TWaitResult::wrReady)
                    return;
                const std::ptrdiff_t n = c.Receive(buf.data(), buf.size());
                if (n <= 0)
                    return;
                read += std::size_t(n);
            }
        });
        bareS = SendAllSeconds(l.Port(), stream, [&] { return read.load() >= stream.size(); });
        reader.join();
    }
    if (oursS <= 0 || bareS <= 0) {
        std::fprintf(stderr, "KISS run failed\n");
        return 1;
    }
    std::printf("KISS in (%zu frames of 256 bytes): ours %.1f MB/s; bare socket %.1f MB/s; ratio %.2f\n", frames,
                mb / oursS, mb / bareS, bareS / oursS);
    return 0;
}
