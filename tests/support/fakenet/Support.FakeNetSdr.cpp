/*
 * Runs the background threads behind three test receivers, two over TCP and one over UDP, on
 * loopback sockets. Each constructor opens its socket and then starts a thread, so the port is
 * known before a client connects; each destructor sets the stop flag, joins and then closes what
 * the thread was using. The TCP servers take one client at a time, and a return from Serve is what
 * hangs up on it. One thread both reads commands and sends samples, so reads are polled between or
 * during sends. What the tests look at crosses threads through atomics or through logs copied
 * under FMutex.
 */
#include "Support.FakeNetSdr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>

namespace Support {

namespace {

// A listener on 127.0.0.1 at APort (0: a free one, APort gets it).
int ListenLoopback(std::uint16_t& APort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a fixed port be bound again while closed connections from an earlier listener still
    // linger on it.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(APort);
    socklen_t len = sizeof a;
    // With port 0 the kernel picks the port at bind, so getsockname has to read it back into a. A
    // failure in any of the three steps leaves APort as the caller set it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    APort = ntohs(a.sin_port);
    return fd;
}

// A hang-up or socket error also makes poll return a positive count, so true means that a recv
// will not block, not that data is there. With AMs at 0 it just looks; elsewhere it serves as a
// pause that ends early when the client sends something.
bool Readable(int AFd, int AMs)
{
    pollfd p{AFd, POLLIN, 0};
    return ::poll(&p, 1, AMs) > 0;
}

// Most significant byte first: 29 becomes 00 00 00 1D.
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
    // Started last, since Run uses the listener and the options from its first turn.
    FThread = std::thread([this] { Run(); });
}

TFakeRtlTcp::~TFakeRtlTcp()
{
    // The flag comes before the join, or Run would not end. The listener is closed after the join
    // because the thread may still be polling it.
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
        // Counted before FClientUp is set, so a test that sees the client as connected finds it in
        // Connections() already.
        ++FConnections;
        FClientUp.store(true);
        Serve(fd);
        ::close(fd);
        // Cleared after the close, so a test that sees false knows the server's end is gone.
        FClientUp.store(false);
    }
}

// True means that all ASize bytes were handed to the socket. False means that the client is lost
// or the server is stopping, and Serve ends the connection in both cases.
bool TFakeRtlTcp::SendChunk(int AFd, const std::uint8_t* AData, std::size_t ASize)
{
    std::size_t done = 0;
    while (done < ASize && !FStop.load()) {
        pollfd p{AFd, POLLOUT, 0};
        // The short timeout brings the loop back to FStop when a client has stopped reading and
        // the socket buffer stays full.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        // MSG_NOSIGNAL turns a write to a departed client into an error return; without it SIGPIPE
        // could end the whole test process. MSG_DONTWAIT accepts a partial send, and done carries
        // on from there.
        const ssize_t n = ::send(AFd, AData + done, ASize - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
        // Counts the greeting as well as the samples, and runs on across connections.
        FBytesSent += std::uint64_t(n);
    }
    return done == ASize;
}

// Drains the socket into APending without waiting, then parses. TCP keeps no command boundaries,
// so APending has to outlive the call: 12 bytes give two commands and leave 2 bytes for the next
// one.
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
        // A zero rate is logged but not adopted, because the tone's phase step divides by FRate.
        if (c[0] == 0x02 && v > 0)
            FRate.store(v);
    }
    APending.erase(APending.begin(), APending.begin() + std::ptrdiff_t(at));
}

// A close with the client's commands still unread answers them with a reset, and a
// reset can throw away pattern bytes the client has not read yet: the end of the
// data goes out first, then what the client still sends is read (for 2 s at most).
void TFakeRtlTcp::HangUpAfterData(int AFd)
{
    ::shutdown(AFd, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!FStop.load() && std::chrono::steady_clock::now() < until) {
        if (!Readable(AFd, 10))
            continue;
        char buf[512];
        const ssize_t n = ::recv(AFd, buf, sizeof buf, MSG_DONTWAIT);
        // Zero is the client's close and ends the wait. EAGAIN and EINTR are passing conditions;
        // other errors end it too.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void TFakeRtlTcp::Serve(int AFd)
{
    if (FOptions.Mode == TMode::CloseAtOnce)
        return;
    std::vector<std::uint8_t> pending;
    if (FOptions.Mode != TMode::NoGreeting) {
        std::uint8_t g[12];
        // Copies four characters without the terminating zero; the two big-endian words fill bytes
        // 4 to 11 of the greeting.
        std::memcpy(g, FOptions.Mode == TMode::WrongMagic ? "RTL1" : "RTL0", 4);
        PutBe32(g + 4, FOptions.TunerType);
        PutBe32(g + 8, 29);
        if (!SendChunk(AFd, g, sizeof g))
            return;
    }
    // The silent modes still go through the main loop, so commands are logged and a client's
    // hang-up is noticed.
    const bool silent = FOptions.Mode == TMode::SilentAfterGreeting || FOptions.Mode == TMode::NoGreeting ||
                        FOptions.Mode == TMode::WrongMagic;
    // Must hold the largest piece built below: 30001 bytes of pattern or 32001 of tone.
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
        // MSG_PEEK leaves the byte in the socket, so a command that arrived after ReadCommands is
        // still whole on the next turn.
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
            // Once the pattern is out, the connection stays open and keeps taking commands, unless
            // the mode asks for a hang-up.
            if (k >= FOptions.PatternBytes) {
                if (FOptions.Mode == TMode::CloseAfterData) {
                    HangUpAfterData(AFd);
                    return;
                }
                Readable(AFd, 10);
                continue;
            }
            // The last chunk is cut to what remains. With 100001 bytes, two rounds of the table
            // give 71820 and the next six sizes reach 77727, so the 30001 entry shrinks to 22274.
            std::size_t n = std::min<std::uint64_t>(kChunkSizes[sizeIdx++ % std::size(kChunkSizes)],
                                                    FOptions.PatternBytes - k);
            // The value follows the position in the whole stream, not in the chunk, so a lost or
            // repeated byte shows up on the client's side.
            for (std::size_t i = 0; i < n; ++i)
                chunk[i] = std::uint8_t((k + i) & 0xFF);
            if (!SendChunk(AFd, chunk.data(), n))
                return;
            k += n;
            continue;
        }
        // Tone, paced: as many bytes as the rate allows by now.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Two bytes a pair: after 10 ms at 2048000 pairs a second, 40960 bytes are due. The cap
        // below sends 32001 of them, and the rest follows on the next turn.
        const auto due = std::uint64_t(elapsed * 2.0 * FRate.load());
        if (toneBytes >= due) {
            Readable(AFd, 2);
            continue;
        }
        // An odd cap, so that a full chunk ends in the middle of a pair.
        std::size_t n = std::min<std::uint64_t>(due - toneBytes, 32001);
        const double step = 2.0 * M_PI * FOptions.ToneOffsetHz / double(FRate.load());
        for (std::size_t i = 0; i < n; ++i) {
            const bool isQ = ((toneBytes + i) & 1) != 0;
            // The amplitude of 100 around 127.4 keeps the values within 27 to 227, so the unsigned
            // byte does not wrap.
            chunk[i] = std::uint8_t(std::lround(127.4 + 100.0 * (isQ ? std::sin(phase) : std::cos(phase))));
            if (isQ)
                phase = std::fmod(phase + step, 2.0 * M_PI);
        }
        if (!SendChunk(AFd, chunk.data(), n))
            return;
        toneBytes += n;
    }
}


// ---------------------------------------------------------------- SpyServer

namespace {

// Least significant byte first: 0x02000678 goes out as 78 06 00 02.
void AppendLe32(std::vector<std::uint8_t>& AOut, std::uint32_t AValue)
{
    for (int i = 0; i < 4; ++i)
        AOut.push_back(std::uint8_t(AValue >> (8 * i)));
}

std::uint32_t ReadLe32(const std::uint8_t* AData)
{
    return std::uint32_t(AData[0]) | (std::uint32_t(AData[1]) << 8) | (std::uint32_t(AData[2]) << 16) |
           (std::uint32_t(AData[3]) << 24);
}

// AOnReadable, when given, is called whenever the peer sent something meanwhile;
// false from it ends the send.
bool SendAllBytes(int AFd, const std::uint8_t* AData, std::size_t ASize, const std::atomic<bool>& AStop,
                  const std::function<bool()>& AOnReadable = {})
{
    std::size_t done = 0;
    while (done < ASize && !AStop.load()) {
        // Input is polled for just when there is a callback to read it; otherwise unread commands
        // would make poll return at once, again and again, while the output is blocked.
        pollfd p{AFd, short(POLLOUT | (AOnReadable ? POLLIN : 0)), 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        if ((p.revents & POLLIN) && AOnReadable && !AOnReadable())
            return false;
        // Input alone does not mean there is room to send. Errors and hang-ups do go on to send,
        // whose result then ends the loop.
        if (!(p.revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        const ssize_t n = ::send(AFd, AData + done, ASize - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return done == ASize;
}

} // namespace

TFakeSpyServer::TFakeSpyServer(TOptions AOptions) : FOptions(AOptions)
{
    FListenFd = ListenLoopback(FPort);
    FThread = std::thread([this] { Run(); });
}

TFakeSpyServer::~TFakeSpyServer()
{
    FStop.store(true);
    FThread.join();
    if (FListenFd >= 0)
        ::close(FListenFd);
}

std::vector<std::vector<std::uint8_t>> TFakeSpyServer::RawCommands() const
{
    std::lock_guard lock(FMutex);
    return FRaw;
}

std::vector<TFakeSpyServer::TSetting> TFakeSpyServer::Settings() const
{
    std::lock_guard lock(FMutex);
    return FSettings;
}

std::vector<std::uint32_t> TFakeSpyServer::SentTypes() const
{
    std::lock_guard lock(FMutex);
    return FSentTypes;
}

void TFakeSpyServer::Run()
{
    while (!FStop.load()) {
        if (FListenFd < 0 || !Readable(FListenFd, 20))
            continue;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++FConnections;
        FClientUp.store(true);
        {
            // A new client starts without a hello, with streaming off and the default format and
            // stage. The logs and FSequence are not reset, so they span all connections.
            std::lock_guard lock(FMutex);
            FHello = FStreaming = false;
            FFormat = 2;
            FStage = 0;
        }
        Serve(fd);
        ::close(fd);
        FClientUp.store(false);
    }
}

// Puts five little-endian words, 20 bytes, before the body. IQ types are logged before the send,
// so an entry in SentTypes shows an attempt, not a delivery. Type 101 goes out as 0x00050065.
bool TFakeSpyServer::SendMessage(int AFd, std::uint32_t AType, const std::vector<std::uint8_t>& ABody)
{
    std::vector<std::uint8_t> m;
    AppendLe32(m, 0x02000678);
    // The upper half carries flags the client must ignore.
    AppendLe32(m, 0x00050000u | AType);
    AppendLe32(m, 1);
    AppendLe32(m, FSequence++);
    AppendLe32(m, std::uint32_t(ABody.size()));
    m.insert(m.end(), ABody.begin(), ABody.end());
    if (AType >= 100) {
        // The lock must end with this block: SendServing can call ReadCommands, which takes the
        // same non-recursive mutex and would deadlock.
        std::lock_guard lock(FMutex);
        FSentTypes.push_back(AType);
    }
    return SendServing(AFd, m.data(), m.size());
}

bool TFakeSpyServer::SendServing(int AFd, const std::uint8_t* AData, std::size_t ASize)
{
    // Uses the same FPending buffer as Serve, so a command half read there can be completed here,
    // and the other way round.
    return SendAllBytes(AFd, AData, ASize, FStop, [&] { return ReadCommands(AFd, FPending); });
}

// False when the client hung up.
bool TFakeSpyServer::ReadCommands(int AFd, std::vector<std::uint8_t>& APending)
{
    std::uint8_t buf[512];
    bool open = true;
    while (Readable(AFd, 0)) {
        const ssize_t n = ::recv(AFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            open = false;
        if (n <= 0)
            break;
        APending.insert(APending.end(), buf, buf + n);
    }
    // What came before a hang-up still counts.
    while (APending.size() >= 8) {
        // A command is an 8-byte header plus len body bytes; a setting with its two words takes
        // 16. A length over 4096 is refused, which drops the connection instead of gathering a
        // body of that size.
        const std::uint32_t id = ReadLe32(APending.data());
        const std::uint32_t len = ReadLe32(APending.data() + 4);
        if (len > 4096)
            return false;
        // The rest has not arrived yet; the bytes stay in APending for the next call.
        if (APending.size() < 8 + len)
            break;
        std::vector<std::uint8_t> raw(APending.begin(), APending.begin() + 8 + len);
        APending.erase(APending.begin(), APending.begin() + 8 + len);
        std::lock_guard lock(FMutex);
        FRaw.push_back(raw);
        if (id == 0)
            FHello = true;
        // The length check guarantees that both words read below lie within raw. Other commands
        // are kept in FRaw alone.
        if (id == 2 && len == 8) {
            const std::uint32_t setting = ReadLe32(raw.data() + 8);
            const std::uint32_t value = ReadLe32(raw.data() + 12);
            FSettings.push_back({setting, value});
            if (setting == 0)
                FStreaming = value != 0;
            if (setting == 100)
                FFormat = value;
            if (setting == 102)
                FStage = value;
        }
    }
    return open;
}

void TFakeSpyServer::Serve(int AFd)
{
    if (FOptions.Mode == TMode::CloseAtOnce)
        return;
    // Cleared for each client, so half a command left by the previous one cannot shift the framing
    // of the next.
    std::vector<std::uint8_t>& pending = FPending;
    pending.clear();
    bool infoSent = false, bigSent = false;
    double phase = 0;
    auto last = std::chrono::steady_clock::now();
    double owedPairs = 0;
    std::uint32_t messages = 0;
    while (!FStop.load()) {
        if (!ReadCommands(AFd, pending))
            return;
        bool hello, streaming;
        std::uint32_t format, stage;
        {
            // Copies the state in one go. Commands read during a send may change FFormat, but the
            // body and the type of the message being built both follow this copy and so agree.
            std::lock_guard lock(FMutex);
            hello = FHello;
            streaming = FStreaming;
            format = FFormat;
            stage = FStage;
        }
        if (FOptions.Mode == TMode::SilentAfterHello || !hello) {
            Readable(AFd, 5);
            continue;
        }
        if (!infoSent) {
            // Seven words make 28 bytes. The resize then cuts them or pads with zeros, so
            // InfoBodyBytes sets both the real size and the announced one.
            std::vector<std::uint8_t> info;
            AppendLe32(info, 3);          // device type
            AppendLe32(info, 12345);      // serial
            AppendLe32(info, FOptions.DeviceRateHz);
            AppendLe32(info, 2000000);    // maximum bandwidth
            AppendLe32(info, FOptions.LowestStage);
            AppendLe32(info, 0);
            AppendLe32(info, 0);
            info.resize(FOptions.InfoBodyBytes);
            if (!SendMessage(AFd, 0, info))
                return;
            infoSent = true;
            // The header goes out through SendAllBytes because SendMessage would announce the true
            // body size. It therefore stays out of SentTypes and does not use up a sequence
            // number. The connection is then kept open without streaming.
            if (FOptions.Mode == TMode::HugeBody) {
                std::vector<std::uint8_t> h;
                AppendLe32(h, 0x02000678);
                AppendLe32(h, 101);
                AppendLe32(h, 1);
                AppendLe32(h, 0);
                AppendLe32(h, 16777217);
                SendAllBytes(AFd, h.data(), h.size(), FStop);
                Readable(AFd, 100);
                continue;
            }
            if (FOptions.Mode == TMode::BreakOff) {
                std::vector<std::uint8_t> h;
                AppendLe32(h, 0x02000678);
                AppendLe32(h, 101);
                AppendLe32(h, 1);
                AppendLe32(h, 0);
                AppendLe32(h, 1000);
                // The 20-byte header is followed by 10 of the 1000 bytes it announces, and the
                // return then closes the connection in mid-body.
                h.resize(h.size() + 10, 0x55);
                SendAllBytes(AFd, h.data(), h.size(), FStop);
                return;
            }
        }
        if (FOptions.Mode != TMode::Normal || !streaming) {
            Readable(AFd, 5);
            // Moves the clock along while idle, so the time before streaming starts is not owed as
            // a burst of samples.
            last = std::chrono::steady_clock::now();
            continue;
        }
        // Sent once per connection, and not taken off owedPairs.
        if (FOptions.BigMessagePairs > 0 && !bigSent) {
            std::vector<std::uint8_t> big(std::size_t(FOptions.BigMessagePairs) * 4, 0);
            if (!SendMessage(AFd, 101, big))
                return;
            bigSent = true;
        }
        const auto now = std::chrono::steady_clock::now();
        // Each stage halves the rate: 10 MHz at stage 3 gives 1.25 MHz. The limit of 20 keeps the
        // shift within 32 bits whatever the client sends.
        const double rate = double(FOptions.DeviceRateHz) / double(1u << std::min<std::uint32_t>(stage, 20));
        // Kept as a double so that fractions of a pair carry over and the average rate holds.
        owedPairs += std::chrono::duration<double>(now - last).count() * rate;
        last = now;
        if (owedPairs < 1024) {
            Readable(AFd, 2);
            continue;
        }
        // At most 65536 pairs go into one message; what is left stays owed for the next turn.
        const auto pairs = std::size_t(std::min(owedPairs, 65536.0));
        owedPairs -= double(pairs);
        const double step = 2.0 * M_PI * FOptions.ToneOffsetHz / rate;
        std::vector<std::uint8_t> body;
        body.reserve(pairs * 4);
        for (std::size_t i = 0; i < pairs; ++i) {
            const double c = std::cos(phase), s = std::sin(phase);
            phase = std::fmod(phase + step, 2.0 * M_PI);
            if (format == 1) {
                body.push_back(std::uint8_t(std::lround(127.4 + 100 * c)));
                body.push_back(std::uint8_t(std::lround(127.4 + 100 * s)));
            } else {
                // The trip through int16_t and uint16_t gives the two's complement bits to split:
                // -20000 becomes 0xB1E0, sent as E0 B1.
                const auto i16 = std::uint16_t(std::int16_t(std::lround(20000 * c)));
                const auto q16 = std::uint16_t(std::int16_t(std::lround(20000 * s)));
                body.push_back(std::uint8_t(i16));
                body.push_back(std::uint8_t(i16 >> 8));
                body.push_back(std::uint8_t(q16));
                body.push_back(std::uint8_t(q16 >> 8));
            }
        }
        if (!SendMessage(AFd, format == 1 ? 100 : 101, body))
            return;
        // Adds one after every third IQ message of the stream. Its 600 bytes hold 100 pairs at 6
        // bytes each and do not count against owedPairs.
        if (FOptions.Send24Bit && (++messages % 3) == 0) {
            if (!SendMessage(AFd, 102, std::vector<std::uint8_t>(600, 0x11)))
                return;
        }
    }
}


// ---------------------------------------------------------------- Hermes-Lite 2

namespace {

int UdpLoopback(std::uint16_t& APort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    APort = ntohs(a.sin_port);
    return fd;
}

// Writes the low 24 bits, high byte first, so negative values come out in two's complement:
// -4000000 becomes C2 F7 00. Values must fit in 24 signed bits.
void Put24(std::uint8_t* ADst, std::int32_t AValue)
{
    const auto v = std::uint32_t(AValue);
    ADst[0] = std::uint8_t(v >> 16);
    ADst[1] = std::uint8_t(v >> 8);
    ADst[2] = std::uint8_t(v);
}

} // namespace

TFakeHermesLite2::TFakeHermesLite2(TOptions AOptions) : FOptions(AOptions)
{
    FFd = UdpLoopback(FPort);
    std::uint16_t other = 0;
    // The second socket gets its own port, which is not published. Both sockets must exist before
    // the thread starts, since Run reads them without a lock.
    if (FOptions.ForeignSender)
        FForeignFd = UdpLoopback(other);
    FThread = std::thread([this] { Run(); });
}

TFakeHermesLite2::~TFakeHermesLite2()
{
    FStop.store(true);
    FThread.join();
    if (FFd >= 0)
        ::close(FFd);
    if (FForeignFd >= 0)
        ::close(FForeignFd);
}

std::vector<TFakeHermesLite2::TControl> TFakeHermesLite2::Controls() const
{
    std::lock_guard lock(FMutex);
    return FControls;
}

void TFakeHermesLite2::Run()
{
    sockaddr_in client{};
    // Code 3, 384000 pairs a second, applies until a control packet sets another. The speed, the
    // phase and the packet sequence carry over from one start to the next.
    std::uint8_t speed = 3;
    double phase = 0;
    std::uint32_t seq = 0;
    std::uint64_t sentPairs = 0;
    auto startTime = std::chrono::steady_clock::now();
    std::uint8_t buf[2048];
    while (!FStop.load()) {
        // Waits less while streaming so that due packets are not held up. One datagram is handled
        // per turn.
        if (Readable(FFd, FStreaming.load() ? 1 : 10)) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 3 && buf[0] == 0xEF && buf[1] == 0xFE) {
                // Each request is recognised by its code and its exact length together; anything
                // else is dropped without an answer.
                if (buf[2] == 0x02 && n == 63) {
                    ++FDiscoveries;
                    if (FOptions.AnswerDiscovery) {
                        std::uint8_t r[60] = {0xEF, 0xFE, 0x02, 0x00, 0x1C, 0xC0, 0xDE, 0x01, 0x2A};
                        r[9] = FOptions.Firmware;
                        r[10] = FOptions.BoardId;
                        for (int k = 0; k < (FOptions.AnswerTwice ? 2 : 1); ++k)
                            ::sendto(FFd, r, sizeof r, 0, reinterpret_cast<sockaddr*>(&from), len);
                    }
                } else if (buf[2] == 0x04 && n == 64) {
                    if (buf[3] & 1) {
                        // The address is stored before streaming begins, as the packets below go
                        // to it. A start from another address moves the stream there. The clock
                        // and the pair count restart together, or the pacing would not match the
                        // new start.
                        client = from;
                        ++FStarts;
                        FStreaming.store(true);
                        startTime = std::chrono::steady_clock::now();
                        sentPairs = 0;
                    } else {
                        ++FStops;
                        FStreaming.store(false);
                    }
                } else if (buf[2] == 0x01 && buf[3] == 0x02 && n == 1032) {
                    TControl c{};
                    c.Sequence = (std::uint32_t(buf[4]) << 24) | (std::uint32_t(buf[5]) << 16) |
                                 (std::uint32_t(buf[6]) << 8) | buf[7];
                    // Two 512-byte frames follow the 8-byte header. The five register bytes come
                    // after three leading bytes in each, at offsets 11 and 523 of the packet.
                    for (int f = 0; f < 2; ++f) {
                        const std::uint8_t* fr = buf + 8 + 512 * f;
                        for (int i = 0; i < 5; ++i)
                            c.Groups[std::size_t(f)][std::size_t(i)] = fr[3 + i];
                        // The mask keeps the code within 0 to 3, so the rate stays between 48000
                        // and 384000.
                        if (fr[3] == 0x00)
                            speed = fr[4] & 3;
                        if (fr[3] == 0x04)
                            FRxFreq.store((std::uint32_t(fr[4]) << 24) | (std::uint32_t(fr[5]) << 16) |
                                          (std::uint32_t(fr[6]) << 8) | fr[7]);
                    }
                    std::lock_guard lock(FMutex);
                    FControls.push_back(c);
                }
            }
        }
        if (!FStreaming.load())
            continue;
        const double rate = 48000.0 * double(1u << speed);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
        const double step = 2.0 * M_PI * FOptions.ToneOffsetHz / rate;
        // A packet holds 2 x 63 = 126 pairs and goes out once they are due. At 384000 that is
        // about every 0.33 ms, so a 1 ms wait is made up by about three packets in a row.
        while (double(sentPairs) + 126 <= elapsed * rate && !FStop.load()) {
            std::uint8_t p[1032] = {0xEF, 0xFE, 0x01, 0x06};
            p[4] = std::uint8_t(seq >> 24);
            p[5] = std::uint8_t(seq >> 16);
            p[6] = std::uint8_t(seq >> 8);
            p[7] = std::uint8_t(seq);
            for (int f = 0; f < 2; ++f) {
                std::uint8_t* fr = p + 8 + 512 * f;
                // Hits the odd sequence numbers, and just the second frame, so the first frame of
                // the same packet stays valid.
                const bool broken = FOptions.BreakSecondFrame && f == 1 && (seq & 1);
                fr[0] = fr[1] = fr[2] = broken ? 0x00 : 0x7F;
                for (int k = 0; k < 63; ++k) {
                    // Each slot is 8 bytes: three of I, three of Q and two left at zero. 63 slots
                    // after the 8 leading bytes fill the 512-byte frame exactly.
                    std::uint8_t* smp = fr + 8 + 8 * k;
                    Put24(smp, std::int32_t(std::lround(4000000.0 * std::cos(phase))));
                    Put24(smp + 3, std::int32_t(std::lround(4000000.0 * std::sin(phase))));
                    phase = std::fmod(phase + step, 2.0 * M_PI);
                }
            }
            ++seq;
            sentPairs += 126;
            ::sendto(FFd, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
            ++FPackets;
            // Reuses the packet with its header and sequence number, and the fill leaves the 7F 7F
            // 7F marks in both frames. The sender's port is what tells it from a real one.
            if (FForeignFd >= 0) {
                // Full-scale noise from a stranger: it must not reach the sink.
                std::memset(p + 8, 0x7F, 1024);
                ::sendto(FForeignFd, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
            }
        }
    }
}

} // namespace Support
