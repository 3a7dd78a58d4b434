#include "Support.FakeNetSdr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace Support {

namespace {

// A listener on 127.0.0.1 at APort (0: a free one, APort gets it).
int ListenLoopback(std::uint16_t& APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(APort);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    APort = ntohs(a.sin_port);
    return fd;
}

bool Readable(int AFd, int AMs)
{
    pollfd p{AFd, POLLIN, 0};
    return ::poll(&p, 1, AMs) > 0;
}

void PutBe32(std::uint8_t* ADst, std::uint32_t AValue)
{
    ADst[0] = std::uint8_t(AValue >> 24);
    ADst[1] = std::uint8_t(AValue >> 16);
    ADst[2] = std::uint8_t(AValue >> 8);
    ADst[3] = std::uint8_t(AValue);
}

// Odd and even sizes in turn, so a pair is split across chunks now and then.
constexpr std::size_t kChunkSizes[] = {1, 3, 777, 4097, 1024, 5, 30001, 2};

} // namespace

// ---------------------------------------------------------------- rtl_tcp

TFakeRtlTcp::TFakeRtlTcp(TOptions AOptions) : FOptions(AOptions)
{
    FPort = FOptions.Port;
    FListenFd = ListenLoopback(FPort);
    FThread = std::thread([this] { Run(); });
}

TFakeRtlTcp::~TFakeRtlTcp()
{
    FStop.store(true);
    FThread.join();
    if (FListenFd >= 0)
        ::close(FListenFd);
}

std::vector<TFakeRtlTcp::TCommand> TFakeRtlTcp::Commands() const
{
    std::lock_guard lock(FMutex);
    return FCommands;
}

void TFakeRtlTcp::Run()
{
    while (!FStop.load()) {
        if (FListenFd < 0 || !Readable(FListenFd, 20))
            continue;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++FConnections;
        FClientUp.store(true);
        Serve(fd);
        ::close(fd);
        FClientUp.store(false);
    }
}

bool TFakeRtlTcp::SendChunk(int AFd, const std::uint8_t* AData, std::size_t ASize)
{
    std::size_t done = 0;
    while (done < ASize && !FStop.load()) {
        pollfd p{AFd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::send(AFd, AData + done, ASize - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
        FBytesSent += std::uint64_t(n);
    }
    return done == ASize;
}

void TFakeRtlTcp::ReadCommands(int AFd, std::vector<std::uint8_t>& APending)
{
    std::uint8_t buf[512];
    while (Readable(AFd, 0)) {
        const ssize_t n = ::recv(AFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            return;
        APending.insert(APending.end(), buf, buf + n);
    }
    std::size_t at = 0;
    std::lock_guard lock(FMutex);
    for (; APending.size() - at >= 5; at += 5) {
        const std::uint8_t* c = APending.data() + at;
        const std::uint32_t v = (std::uint32_t(c[1]) << 24) | (std::uint32_t(c[2]) << 16) |
                                (std::uint32_t(c[3]) << 8) | std::uint32_t(c[4]);
        FCommands.push_back({c[0], v});
        if (c[0] == 0x02 && v > 0)
            FRate.store(v);
    }
    APending.erase(APending.begin(), APending.begin() + std::ptrdiff_t(at));
}

void TFakeRtlTcp::Serve(int AFd)
{
    if (FOptions.Mode == TMode::CloseAtOnce)
        return;
    std::vector<std::uint8_t> pending;
    if (FOptions.Mode != TMode::NoGreeting) {
        std::uint8_t g[12];
        std::memcpy(g, FOptions.Mode == TMode::WrongMagic ? "RTL1" : "RTL0", 4);
        PutBe32(g + 4, FOptions.TunerType);
        PutBe32(g + 8, 29);
        if (!SendChunk(AFd, g, sizeof g))
            return;
    }
    const bool silent = FOptions.Mode == TMode::SilentAfterGreeting || FOptions.Mode == TMode::NoGreeting ||
                        FOptions.Mode == TMode::WrongMagic;
    std::vector<std::uint8_t> chunk(40000);
    std::uint64_t k = 0;
    std::size_t sizeIdx = 0;
    double phase = 0;
    auto start = std::chrono::steady_clock::now();
    std::uint64_t toneBytes = 0;
    while (!FStop.load()) {
        ReadCommands(AFd, pending);
        // A client that hung up: a readable socket with nothing to read.
        pollfd p{AFd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char c;
            if (::recv(AFd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                return;
        }
        if (silent) {
            Readable(AFd, 10);
            continue;
        }
        if (FOptions.Stream == TStream::Pattern) {
            if (k >= FOptions.PatternBytes) {
                if (FOptions.Mode == TMode::CloseAfterData)
                    return;
                Readable(AFd, 10);
                continue;
            }
            std::size_t n = std::min<std::uint64_t>(kChunkSizes[sizeIdx++ % std::size(kChunkSizes)],
                                                    FOptions.PatternBytes - k);
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = std::uint8_t((k + i) & 0xFF);
            if (!SendChunk(AFd, chunk.data(), n))
                return;
            k += n;
            continue;
        }
        // Tone, paced: as many bytes as the rate allows by now.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto due = std::uint64_t(elapsed * 2.0 * FRate.load());
        if (toneBytes >= due) {
            Readable(AFd, 2);
            continue;
        }
        std::size_t n = std::min<std::uint64_t>(due - toneBytes, 32001);
        const double step = 2.0 * M_PI * FOptions.ToneOffsetHz / double(FRate.load());
        for (std::size_t i = 0; i < n; ++i) {
            const bool isQ = ((toneBytes + i) & 1) != 0;
            chunk[i] = std::uint8_t(std::lround(127.4 + 100.0 * (isQ ? std::sin(phase) : std::cos(phase))));
            if (isQ)
                phase = std::fmod(phase + step, 2.0 * M_PI);
        }
        if (!SendChunk(AFd, chunk.data(), n))
            return;
        toneBytes += n;
    }
}

} // namespace Support
