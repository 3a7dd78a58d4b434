#pragma once
// A small HTTP/1.1 server for tests on 127.0.0.1 with a port the system picks.
// Each path answers with a canned status and body; a route may hold its answer
// back (a server that never replies in time) until the server stops, or send
// it a byte at a time. Every
// request is recorded (method, path, User-Agent, headers and the body that
// Content-Length announces) for the test to check.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Support {

struct THttpRoute
{
    std::int32_t Status = 200;
    QByteArray Body;
    QByteArray ContentType = "text/plain";
    bool Hold = false; // accept and read the request, never answer
    QByteArray Location; // sent as a Location header (redirects)
    bool Trickle = false; // the whole answer one byte per send, headers included
};

inline THttpRoute Answer(std::int32_t AStatus, const QByteArray& ABody, const QByteArray& AContentType = "text/plain")
{
    THttpRoute r;
    r.Status = AStatus;
    r.Body = ABody;
    r.ContentType = AContentType;
    return r;
}

inline THttpRoute Silent()
{
    THttpRoute r;
    r.Hold = true;
    return r;
}

// The answer a byte at a time: a peer whose every read brings one byte.
inline THttpRoute Trickled(std::int32_t AStatus, const QByteArray& ABody, const QByteArray& AContentType = "text/plain")
{
    THttpRoute r = Answer(AStatus, ABody, AContentType);
    r.Trickle = true;
    return r;
}

inline THttpRoute Redirect(std::int32_t AStatus, const QByteArray& ALocation)
{
    THttpRoute r;
    r.Status = AStatus;
    r.Location = ALocation;
    return r;
}

struct THttpRequestRecord
{
    QByteArray Path;
    QByteArray UserAgent;
    QByteArray Method;
    QList<QByteArray> Headers; // "Name: value" lines as received
    QByteArray Body;
    // The value of a header (name in any case); empty when absent.
    QByteArray Header(const QByteArray& AName) const;
    bool HasHeader(const QByteArray& AName) const;
};

class THttpServer
{
public:
    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // Unknown paths answer 404.
    void SetRoute(const QByteArray& APath, const THttpRoute& ARoute);
    std::uint16_t Port() const { return FPort; }
    QString BaseUrl() const;
    QList<THttpRequestRecord> Requests() const;
    void Stop();

private:
    void AcceptLoop();
    void Serve(int AFd);

    int FListenFd = -1;
    int FWakeFd = -1;
    std::uint16_t FPort = 0;
    std::atomic<bool> FStopping{false};
    mutable std::mutex FLock;
    std::condition_variable FStopped;
    QMap<QByteArray, THttpRoute> FRoutes;
    QList<THttpRequestRecord> FRequests;
    std::thread FAcceptThread;
    std::vector<std::thread> FSessions;
};

} // namespace Support
