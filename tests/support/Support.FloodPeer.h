#pragma once
// A CAT peer that floods its link: it writes bytes that never hold a terminator as
// fast as the link takes them, over a pseudo-terminal (the port opens Endpoint(), the
// slave side) or over loopback TCP (the port connects to Endpoint()). When the flood
// is stopped it answers like a radio: every command ending in ";" gets AReply. What
// the port sends is always read, so the link never stalls on our side.
//
// Header-only so the flood tests and the flood bench share it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace Support {

class TFloodPeer
{
public:
    enum class TLink
    {
        Pty,
        Tcp
    };

    explicit TFloodPeer(TLink ALink, std::string AReply = "FA00014074000;") : FLink(ALink), FReply(std::move(AReply))
    {
        if (ALink == TLink::Pty) {
            int slave = -1;
            char name[128] = {};
            if (::openpty(&FFd, &slave, name, nullptr, nullptr) != 0)
                return;
            termios t{};
            if (::tcgetattr(FFd, &t) == 0) {
                ::cfmakeraw(&t);
                ::tcsetattr(FFd, TCSANOW, &t);
            }
            ::close(slave); // the port opens the slave by its name
            FEndpoint = name;
            SetNonBlocking(FFd);
        } else {
            FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(FListen, 4) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                return;
            FEndpoint = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
            SetNonBlocking(FListen);
        }
        FThread = std::thread([this] { Run(); });
    }
    ~TFloodPeer()
    {
        FQuit.store(true);
        if (FThread.joinable())
            FThread.join();
        for (int fd : {FFd, FListen})
            if (fd >= 0)
                ::close(fd);
    }
    TFloodPeer(const TFloodPeer&) = delete;
    TFloodPeer& operator=(const TFloodPeer&) = delete;

    // Empty when the link could not be made.
    const std::string& Endpoint() const { return FEndpoint; }
    void SetFlooding(bool AValue) { FFlooding.store(AValue); }
    std::uint64_t Written() const { return FWritten.load(); }
    std::uint64_t Answered() const { return FAnswered.load(); }

private:
    static void SetNonBlocking(int AFd) { ::fcntl(AFd, F_SETFL, ::fcntl(AFd, F_GETFL) | O_NONBLOCK); }

    void Run()
    {
        const std::string chunk(4096, 'A');
        std::string command;
        char buf[4096];
        while (!FQuit.load()) {
            if (FLink == TLink::Tcp && FFd < 0) {
                pollfd l{FListen, POLLIN, 0};
                if (::poll(&l, 1, 20) > 0) {
                    FFd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                }
                continue;
            }
            pollfd p{FFd, short(POLLIN | (FFlooding.load() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & POLLIN) {
                const ssize_t n = ::read(FFd, buf, sizeof buf);
                if (n == 0 && FLink == TLink::Tcp) {
                    ::close(FFd); // the port dropped the link; it connects again
                    FFd = -1;
                    continue;
                }
                for (ssize_t i = 0; i < n; ++i) {
                    command.push_back(buf[i]);
                    if (buf[i] != ';')
                        continue;
                    if (!FFlooding.load() && Write(FReply.data(), FReply.size()))
                        ++FAnswered;
                    command.clear();
                }
            } else if (p.revents & (POLLHUP | POLLERR)) {
                if (FLink == TLink::Tcp) {
                    ::close(FFd);
                    FFd = -1;
                } else {
                    ::poll(nullptr, 0, 5); // no slave open yet
                }
                continue;
            }
            if ((p.revents & POLLOUT) && FFlooding.load())
                Write(chunk.data(), chunk.size());
        }
    }

    bool Write(const char* AData, std::size_t ASize)
    {
        const ssize_t n = FLink == TLink::Tcp ? ::send(FFd, AData, ASize, MSG_NOSIGNAL) : ::write(FFd, AData, ASize);
        if (n > 0)
            FWritten += std::uint64_t(n);
        return n == ssize_t(ASize);
    }

    const TLink FLink;
    const std::string FReply;
    std::string FEndpoint;
    int FFd = -1;
    int FListen = -1;
    std::atomic<bool> FFlooding{false};
    std::atomic<bool> FQuit{false};
    std::atomic<std::uint64_t> FWritten{0};
    std::atomic<std::uint64_t> FAnswered{0};
    std::thread FThread;
};

} // namespace Support
