#include "Platform.Socket.Udp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Platform::Socket {

TUdpSocket::~TUdpSocket()
{
    Close();
}

bool TUdpSocket::Bind(std::uint16_t APort, const QString& AAddress)
{
    Close();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    if (::inet_pton(AF_INET, AAddress.toLatin1().constData(), &sa.sin_addr) != 1) {
        FLastErrorText = ErrorMessage(EINVAL);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        FLastErrorText = ErrorMessage(errno);
        return false;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        FLastErrorText = ErrorMessage(errno);
        ::close(fd);
        return false;
    }
    socklen_t l = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
    FPort = ntohs(sa.sin_port);
    FFd = fd;
    return true;
}

TWaitResult TUdpSocket::WaitReadable(TMs ATimeout, const TWakeEvent* AWake)
{
    if (FFd < 0)
        return TWaitResult::wrError;
    pollfd fds[2] = {{FFd, POLLIN, 0}, {AWake ? AWake->Fd() : -1, POLLIN, 0}};
    const int timeout = ATimeout.count() < 0 ? -1 : int(ATimeout.count());
    for (;;) {
        const int n = ::poll(fds, AWake ? 2 : 1, timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FLastErrorText = ErrorMessage(errno);
            return TWaitResult::wrError;
        }
        if (n == 0)
            return TWaitResult::wrTimeout;
        if (AWake && (fds[1].revents & POLLIN))
            return TWaitResult::wrWoken;
        return TWaitResult::wrReady;
    }
}

int TUdpSocket::SetReceiveBuffer(int ABytes)
{
    if (FFd < 0)
        return -1;
    // SO_RCVBUFFORCE needs CAP_NET_ADMIN; without it the kernel's limit holds.
    if (::setsockopt(FFd, SOL_SOCKET, SO_RCVBUFFORCE, &ABytes, sizeof ABytes) != 0)
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &ABytes, sizeof ABytes);
    int granted = 0;
    socklen_t l = sizeof granted;
    return ::getsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &granted, &l) == 0 ? granted : -1;
}

bool TUdpSocket::EnableDropCount()
{
    const int on = 1;
    if (FFd < 0 || ::setsockopt(FFd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0) {
        FLastErrorText = ErrorMessage(FFd < 0 ? EBADF : errno);
        return false;
    }
    FDropCount = true;
    return true;
}

std::ptrdiff_t TUdpSocket::ReceiveFrom(char* ABuffer, std::size_t ASize, QString& AAddress, std::uint16_t& APort)
{
    sockaddr_in sa{};
    iovec iov{ABuffer, ASize};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
    msghdr msg{};
    msg.msg_name = &sa;
    msg.msg_namelen = sizeof sa;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    if (FDropCount) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    // MSG_TRUNC: the result is the datagram's real length, so a cut one is known.
    const ssize_t n = ::recvmsg(FFd, &msg, MSG_TRUNC);
    if (n < 0) {
        FLastErrorText = ErrorMessage(errno);
        return -1;
    }
    if (FDropCount)
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL)
                std::memcpy(&FKernelDrops, CMSG_DATA(c), sizeof FKernelDrops);
    char buf[INET_ADDRSTRLEN] = {};
    AAddress = sa.sin_family == AF_INET && ::inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf)
                   ? QString::fromLatin1(buf)
                   : QString();
    APort = ntohs(sa.sin_port);
    return n;
}

bool TUdpSocket::SendTo(const QString& AHost, std::uint16_t APort, const QByteArray& AData)
{
    if (FFd < 0) {
        FLastErrorText = ErrorMessage(EBADF);
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(APort);
    const QByteArray host = AHost.toUtf8();
    if (::inet_pton(AF_INET, host.constData(), &sa.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &res);
        if (rc != 0 || !res) {
            FLastErrorText = QStringLiteral("Cannot resolve host %1 (%2)").arg(AHost, QString::fromLocal8Bit(::gai_strerror(rc)));
            if (res)
                ::freeaddrinfo(res);
            return false;
        }
        sa.sin_addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
        ::freeaddrinfo(res);
    }
    for (;;) {
        const ssize_t n = ::sendto(FFd, AData.constData(), std::size_t(AData.size()), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
        if (n >= 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A full send buffer: wait briefly for room, as a blocking send would.
            pollfd p{FFd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) > 0)
                continue;
            errno = ETIMEDOUT;
        }
        FLastErrorText = ErrorMessage(errno);
        return false;
    }
}

void TUdpSocket::Close() noexcept
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FPort = 0;
}

} // namespace Platform::Socket
