#pragma once
// The program's one HTTP client: a blocking request over libcurl with connect
// and response time-outs, redirects and extra headers. Call it from a worker or
// pool thread, never from the main thread; each call owns its own handle, so
// calls on different threads never share state. Only http and https are
// followed, so a redirect cannot lead to a file or another scheme.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace Platform::Http {

// AText as one URL query value: UTF-8, everything but unreserved characters as %XX.
QString PercentEncode(const QString& AText);

struct TRequest
{
    QString Url;
    QByteArray Method = "GET";
    QByteArray Body;                             // sent for methods other than GET
    QList<QPair<QByteArray, QByteArray>> Headers; // name, value
    QString UserAgent;
    std::int32_t ConnectTimeoutMs = 8000;
    // Time allowed after the connection is up until the whole answer is in
    // (watched to a few tens of milliseconds).
    std::int32_t ResponseTimeoutMs = 12000;
    std::int32_t MaxRedirects = 5;
    // A longer answer fails rather than filling memory.
    std::int64_t MaxBodyBytes = 16 * 1024 * 1024;
    // When set, the request gives up within a few tens of milliseconds after the
    // flag turns true, also while it waits for data, so an owner can stop and join
    // its worker quickly or cancel a long poll.
    const std::atomic<bool>* Abort = nullptr;
    // Trusts this CA file (PEM) instead of the system's; certificates and host
    // names are always verified.
    QString CaFile;
    // When set, the body goes into this file (created or emptied, mode 0600, never
    // through a symbolic link) instead of memory; MaxBodyBytes still applies.
    // The body of a redirect that is not followed is not written.
    QString BodyFile;
    // Called on the request's thread after each block of the body with the
    // announced length (-1 when none) and the bytes so far; setting AAbort ends
    // the transfer as cancelled.
    std::function<void(std::int64_t AContentLength, std::int64_t AReceived, bool& AAbort)> OnReceiveData;
    // The response time-out as a stall limit: it counts from the last byte
    // received, so a long transfer that keeps moving never times out.
    bool ResponseTimeoutIsStall = false;
};

struct TResponse
{
    // True when an HTTP answer arrived (any status); false on a transport
    // failure, with Error holding libcurl's message.
    bool Completed = false;
    std::int32_t Status = 0;
    QString StatusText; // the reason phrase of the final status line ("" over HTTP/2)
    QByteArray Body;
    // Bytes written to BodyFile.
    std::int64_t BodyFileBytes = 0;
    // Where a redirect that was not followed points (absolute); empty otherwise.
    QString RedirectUrl;
    QString Error;
};

TResponse Perform(const TRequest& ARequest) noexcept;

} // namespace Platform::Http
