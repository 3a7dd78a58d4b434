/*
 * Runs a small TCP server on its own thread and walks one client at a time through a fixed login
 * and spot dialogue. The constructor binds, learns the port and starts Run(), which hands each
 * accepted connection to Serve(). Both block in poll() on their socket and on one shared eventfd,
 * so the destructor can end either wait. Received lines cross to the test's thread under FLock.
 */
#include "Support.DxClusterNode.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace Support {

TDxClusterNode::TDxClusterNode(TMode AMode, QByteArray ALoginPrompt)
    : FMode(AMode), FLoginPrompt(std::move(ALoginPrompt))
{
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(FListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(FListenFd, 4);
    // Port 0 was bound, so the number the kernel picked has to be read back.
    socklen_t len = sizeof a;
    ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FWakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because Run() uses both descriptors at once.
    FThread = std::thread([this] { Run(); });
}

TDxClusterNode::~TDxClusterNode()
{
    // Nobody reads the eventfd, so it stays readable: it ends a wait in Serve() first and then the
    // one in Run().
    const std::uint64_t v = 1;
    [[maybe_unused]] const auto n = ::write(FWakeFd, &v, sizeof v);
    FThread.join();
    ::close(FListenFd);
    ::close(FWakeFd);
}

QList<QByteArray> TDxClusterNode::Lines() const
{
    std::lock_guard lock(FLock);
    return FLines;
}

void TDxClusterNode::Run()
{
    for (;;) {
        pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++FSessions;
        Serve(fd);
        ::close(fd);
    }
}

void TDxClusterNode::Serve(int AFd)
{
    const auto send = [AFd](const QByteArray& AText) { ::send(AFd, AText.constData(), AText.size(), MSG_NOSIGNAL); };
    // Keeps bytes that came after a CR LF for the next readLine call.
    QByteArray pending;
    // One line (up to CR LF) within five seconds; empty when none came.
    const auto readLine = [&](QByteArray& ALine) {
        // One deadline covers the whole line, so a slow trickle of bytes does not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!pending.contains("\r\n")) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fds[2] = {{AFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
            if (::poll(fds, 2, int(left.count())) <= 0 || (fds[1].revents & POLLIN))
                return false;
            char buf[512];
            const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            pending.append(buf, n);
        }
        const qsizetype end = pending.indexOf("\r\n");
        ALine = pending.left(end);
        // With "AB\r\nCD" end is 2, four bytes go and "CD" stays.
        pending.remove(0, end + 2);
        std::lock_guard lock(FLock);
        FLines.append(ALine);
        return true;
    };
    send("Welcome to the test node\r\n" + FLoginPrompt);
    QByteArray call;
    if (!readLine(call))
        return;
    if (FMode == TMode::CloseAfterLogin)
        return;
    send("Hello " + call + "\r\n" + call + " de Q9NODE >\r\n");
    QByteArray spot;
    if (!readLine(spot))
        return;
    // mid(3) drops a leading "DX ", so "DX 14236 X" comes back as "DX de <call>: 14236 X". Silent
    // matches neither branch.
    if (FMode == TMode::Normal)
        send("DX de " + call + ": " + spot.mid(3) + "\r\n" + call + " de Q9NODE >\r\n");
    else if (FMode == TMode::Rejecting)
        send("Sorry, you are not allowed to spot\r\n");
    QByteArray bye;
    // The result does not matter, as the connection closes next either way.
    readLine(bye);
}

} // namespace Support
