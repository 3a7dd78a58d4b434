/*
 * Runs a loopback HTTP server on plain sockets: one thread accepts connections and gives each a
 * session thread, which reads one request, records it, looks up the route for its path and sends
 * the answer before closing. The routes and the request log are shared between the sessions and
 * the test under FLock. Stopping rests on an atomic flag, an eventfd that sits in the poll calls
 * and a condition variable for held answers.
 */
#include "Support.HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace Support {

THttpServer::THttpServer()
{
    FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FWakeFd = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so the real one has to be read back with
    // getsockname after the bind.
    addr.sin_port = 0;
    ::bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(FListenFd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
}

THttpServer::~THttpServer()
{
    Stop();
}

// Takes effect for requests looked up from now on; a second call for the same path replaces the
// first route.
void THttpServer::SetRoute(const QByteArray& APath, const THttpRoute& ARoute)
{
    std::lock_guard lock(FLock);
    FRoutes.insert(APath, ARoute);
}

QString THttpServer::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

QList<THttpRequestRecord> THttpServer::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

void THttpServer::Stop()
{
    // Only the first call does the work, so an explicit Stop followed by the destructor does not
    // join or close twice.
    if (FStopping.exchange(true))
        return;
    // Nothing reads the eventfd, so this single write keeps it readable and wakes every thread
    // that polls it, now or later.
    const std::uint64_t one = 1;
    (void)::write(FWakeFd, &one, sizeof one);
    FStopped.notify_all();
    // The accept thread goes first because it appends to FSessions; once it has ended the vector
    // can be walked. The descriptors close last, as the threads poll them until they end.
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    for (auto& t : FSessions)
        t.join();
    ::close(FListenFd);
    ::close(FWakeFd);
}

void THttpServer::AcceptLoop()
{
    while (!FStopping) {
        pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            break;
        const int fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        FSessions.emplace_back([this, fd] { Serve(fd); });
    }
}

void THttpServer::Serve(int AFd)
{
    QByteArray in;
    char buf[4096];
    while (!in.contains("\r\n\r\n") && in.size() < 65536) {
        pollfd fds[2] = {{AFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        if (::poll(fds, 2, 5000) <= 0 || (fds[1].revents & POLLIN))
            break;
        const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        in.append(buf, n);
    }
    const qsizetype headEnd = in.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    THttpRequestRecord record;
    if (!lines.isEmpty()) {
        const QList<QByteArray> parts = lines.first().trimmed().split(' ');
        if (!parts.isEmpty())
            record.Method = parts.at(0);
        if (parts.size() >= 2)
            record.Path = parts.at(1);
    }
    for (qsizetype i = 1; i < lines.size(); ++i)
        record.Headers.append(lines[i].trimmed());
    record.UserAgent = record.Header("User-Agent");
    // The body Content-Length announces.
    bool lengthOk = false;
    const qsizetype length = record.Header("Content-Length").toLongLong(&lengthOk);
    if (headEnd >= 0 && lengthOk && length > 0 && length <= 1024 * 1024) {
        // Part of the body may have come with the head: with a length of 10 and 4 bytes already
        // here, the loop reads on for the other 6. A timeout, a closed peer or a stop leaves the
        // recorded body short.
        QByteArray body = in.mid(headEnd + 4);
        while (body.size() < length) {
            pollfd fds[2] = {{AFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
            if (::poll(fds, 2, 5000) <= 0 || (fds[1].revents & POLLIN))
                break;
            const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            body.append(buf, n);
        }
        record.Body = body.left(length);
    }
    const QByteArray path = record.Path;

    THttpRoute route;
    route.Status = 404;
    route.Body = "not found";
    {
        std::unique_lock lock(FLock);
        // Logged before any answer goes out, so a client that has its reply finds its request in
        // Requests(); held and unknown paths are logged too.
        FRequests.append(record);
        const auto it = FRoutes.constFind(path);
        if (it != FRoutes.constEnd())
            route = *it;
        if (route.Hold) {
            // The wait releases FLock, so other sessions and the test carry on while this one is
            // held.
            FStopped.wait(lock, [this] { return FStopping.load(); });
            ::close(AFd);
            return;
        }
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(route.Status) + " X\r\nContent-Type: " + route.ContentType +
                     "\r\nContent-Length: " + QByteArray::number(route.Body.size()) +
                     (route.Location.isEmpty() ? QByteArray() : "\r\nLocation: " + route.Location) +
                     "\r\nConnection: close\r\n\r\n" +
                     route.Body;
    // Without TCP_NODELAY the kernel could gather the single bytes into larger segments.
    if (route.Trickle) {
        const int one = 1;
        ::setsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    qsizetype sent = 0;
    while (sent < out.size() && !FStopping) {
        const qsizetype chunk = route.Trickle ? 1 : out.size() - sent;
        const ssize_t n = ::send(AFd, out.constData() + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(AFd, SHUT_WR);
    ::close(AFd);
}

QByteArray THttpRequestRecord::Header(const QByteArray& AName) const
{
    // The colon is part of the prefix, so "Content" does not match "Content-Length: 5". The first
    // matching line wins.
    const QByteArray prefix = AName.toLower() + ':';
    for (const QByteArray& h : Headers)
        if (h.toLower().startsWith(prefix))
            return h.mid(prefix.size()).trimmed();
    return {};
}

bool THttpRequestRecord::HasHeader(const QByteArray& AName) const
{
    const QByteArray prefix = AName.toLower() + ':';
    for (const QByteArray& h : Headers)
        if (h.toLower().startsWith(prefix))
            return true;
    return false;
}

} // namespace Support
