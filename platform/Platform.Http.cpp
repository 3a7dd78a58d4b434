/*
 * Runs one blocking HTTP request on a libcurl easy handle that lives only as long as the call.
 * Perform sets the handle's options from the request, then PerformWatched drives the transfer
 * while libcurl calls back into WriteBody, ReadHeader and Progress. Those callbacks share
 * structures on Perform's stack: the body sink also records when bytes last arrived, which
 * Progress reads for the stall limit. The flags they leave behind let Perform turn libcurl's
 * result code into a specific error text.
 */
#include "Platform.Http.h"

#include <QUrl>

#include "Platform.Crypto.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace Platform::Http {

QString PercentEncode(const QString& AText)
{
    // The encoded form is pure ASCII, so fromLatin1 loses nothing: "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(AText));
}

namespace {

// The first Perform starts libcurl; others arriving meanwhile wait until it is ready.
std::once_flag GCurlInit;

struct TSink
{
    CURL* Handle = nullptr;
    QByteArray Body;
    int FileFd = -1; // the body goes here when open
    // Bytes accepted so far, to memory or file alike; the body of a redirect is not counted.
    std::int64_t Written = 0;
    std::int64_t Limit = 0;
    // This flag and the next two tell apart the reasons for WriteBody returning 0, since libcurl
    // reports the same write error for each.
    bool Overflow = false;
    bool WriteFailed = false;
    bool Cancelled = false;
    // Points into the caller's request, which outlives the blocking call. The function it points
    // to may be empty.
    const std::function<void(std::int64_t, std::int64_t, bool&)>* OnReceiveData = nullptr;
    // The last time a byte arrived (the stall limit counts from here).
    std::chrono::steady_clock::time_point LastActivity;
};

// Repeats write until the block is out, because one call may take only part: of 100 bytes with 60
// taken, 40 are left for the next turn. An interrupted call is retried; any other error, or a
// write of 0 bytes, gives false.
bool WriteAll(int AFd, const char* AData, size_t ASize)
{
    while (ASize > 0) {
        const ssize_t n = ::write(AFd, AData, ASize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        AData += n;
        ASize -= size_t(n);
    }
    return true;
}

size_t WriteBody(char* AData, size_t ASize, size_t ACount, void* AUser)
{
    auto* sink = static_cast<TSink*>(AUser);
    const size_t n = ASize * ACount;
    // Set before the redirect check, so a body that is dropped still holds off the stall limit.
    sink->LastActivity = std::chrono::steady_clock::now();
    long status = 0;
    curl_easy_getinfo(sink->Handle, CURLINFO_RESPONSE_CODE, &status);
    // A redirect handed back to the caller: its body is nobody's answer.
    if (status >= 300 && status < 400)
        return n;
    // Checked before storing, so a block is taken whole or not at all: with a limit of 100 and 90
    // bytes written, 10 more still fit and 11 are refused.
    if (sink->Written + static_cast<std::int64_t>(n) > sink->Limit) {
        sink->Overflow = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    if (sink->FileFd >= 0) {
        if (!WriteAll(sink->FileFd, AData, n)) {
            sink->WriteFailed = true;
            return 0;
        }
    } else {
        sink->Body.append(AData, static_cast<qsizetype>(n));
    }
    sink->Written += static_cast<std::int64_t>(n);
    if (sink->OnReceiveData && *sink->OnReceiveData) {
        curl_off_t length = -1;
        curl_easy_getinfo(sink->Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        bool abort = false;
        (*sink->OnReceiveData)(static_cast<std::int64_t>(length), sink->Written, abort);
        // The block is already stored and counted when the receiver asks to stop.
        if (abort) {
            sink->Cancelled = true;
            return 0;
        }
    }
    return n;
}

// What the progress callback watches: the owner's abort flag, and the response
// time-out, which runs from the moment the connection is up (libcurl's own
// time-out counts from the start, so a slow connect would eat the answer's time)
// or, as a stall limit, from the last byte that arrived.
struct TWatch
{
    CURL* Handle = nullptr;
    const std::atomic<bool>* Abort = nullptr;
    std::int32_t ResponseTimeoutMs = 0;
    // Taken just before the transfer. Adding libcurl's connect time to it places the moment of
    // connection on the steady clock.
    std::chrono::steady_clock::time_point Start;
    const TSink* Sink = nullptr; // set for the stall limit
    bool ResponseTimedOut = false;
};

// Returning 1 makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. The owner's abort and
// a time-out both give that code, so ResponseTimedOut is what tells them apart.
int Progress(void* AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<TWatch*>(AUser);
    if (watch->Abort && watch->Abort->load())
        return 1;
    curl_off_t connectedUs = 0;
    // The connect time reads 0 until the connection is up; until then no response deadline applies
    // and the connect time-out is in charge.
    if (curl_easy_getinfo(watch->Handle, CURLINFO_CONNECT_TIME_T, &connectedUs) == CURLE_OK && connectedUs > 0) {
        auto from = watch->Start + std::chrono::microseconds(connectedUs);
        // Connected at 200 ms with a limit of 1500 ms, the deadline is 1700 ms; under the stall
        // limit a byte at 1000 ms moves it to 2500 ms. The later moment wins because LastActivity
        // is first set before connecting.
        if (watch->Sink && watch->Sink->LastActivity > from)
            from = watch->Sink->LastActivity;
        const auto deadline = from + std::chrono::milliseconds(watch->ResponseTimeoutMs);
        if (std::chrono::steady_clock::now() >= deadline) {
            watch->ResponseTimedOut = true;
            return 1;
        }
    }
    return 0;
}

// Keeps the reason phrase of the last status line (redirects bring several).
struct THeaderSink
{
    QString StatusText;
    TSink* Body = nullptr;
};

// libcurl hands over one whole header line per call. Each counts as activity, so headers that keep
// coming also hold off the stall limit.
size_t ReadHeader(char* AData, size_t ASize, size_t ACount, void* AUser)
{
    auto* headers = static_cast<THeaderSink*>(AUser);
    headers->Body->LastActivity = std::chrono::steady_clock::now();
    const size_t n = ASize * ACount;
    const QByteArray line = QByteArray(AData, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 404 Not Found" splits into four parts, and those from index 2 on are joined
        // again as "Not Found". "HTTP/2 200" has no such part and leaves the phrase empty.
        const QList<QByteArray> parts = line.split(' ');
        QByteArray phrase;
        for (qsizetype i = 2; i < parts.size(); ++i)
            phrase += (i > 2 ? " " : "") + parts.at(i);
        headers->StatusText = QString::fromLatin1(phrase);
    }
    return n;
}

// The transfer on a multi handle, woken every KAbortPollMs to look at the
// owner's abort flag and to run the progress callback (the response time-out):
// with curl_easy_perform libcurl calls that callback on an idle transfer only
// about once a second, too late for a long poll cancelled so that its owner can
// send at once, and a 1500 ms time-out would end after 2 s.
constexpr int KAbortPollMs = 20;

// Stands in for curl_easy_perform and returns the same kind of code. A failure of the multi
// interface itself is reported as CURLE_RECV_ERROR.
CURLcode PerformWatched(CURL* AHandle, const std::atomic<bool>* AAbort)
{
    CURLM* multi = curl_multi_init();
    // The fallback still honours the abort flag and the response time-out through Progress, only
    // less promptly.
    if (!multi)
        return curl_easy_perform(AHandle);
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, AHandle) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return curl_easy_perform(AHandle);
    }
    bool finished = false;
    while (!finished) {
        int running = 0;
        // Does what can be done without waiting; the callbacks run in here, on the calling thread.
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        // The transfer's own result comes through this queue; the return value of
        // curl_multi_perform speaks only for the multi handle.
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == AHandle) {
                result = msg->data.result;
                finished = true;
            }
        }
        // Tested before the abort flag, so a transfer that has just finished keeps its result.
        if (finished)
            break;
        if (AAbort && AAbort->load()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Returns early when the socket has something to do, so the interval bounds idle waits and
        // does not slow a moving transfer.
        if (curl_multi_poll(multi, nullptr, 0, KAbortPollMs, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    // The easy handle has to leave the multi handle before either is freed. It stays usable
    // afterwards, and Perform still asks it for the status.
    curl_multi_remove_handle(multi, AHandle);
    curl_multi_cleanup(multi);
    return result;
}

struct TCurlDeleter
{
    void operator()(CURL* AHandle) const { curl_easy_cleanup(AHandle); }
};
struct TListDeleter
{
    void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};

// Closes the body file on every way out of Perform, exceptions included; -1 means there is none.
struct TFdCloser
{
    int Fd = -1;
    ~TFdCloser()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

} // namespace

TResponse Perform(const TRequest& ARequest) noexcept
{
    TResponse result;
    try {
        std::call_once(GCurlInit, [] {
            // libcurl starts OpenSSL: ours must be the first start.
            Platform::Crypto::EnsureStarted();
            curl_global_init(CURL_GLOBAL_DEFAULT);
        });
        std::unique_ptr<CURL, TCurlDeleter> handle(curl_easy_init());
        if (!handle) {
            result.Error = QStringLiteral("HTTP client unavailable");
            return result;
        }
        CURL* h = handle.get();
        char errorText[CURL_ERROR_SIZE] = {};
        TSink sink;
        sink.Handle = h;
        sink.Limit = ARequest.MaxBodyBytes;
        sink.OnReceiveData = &ARequest.OnReceiveData;
        sink.LastActivity = std::chrono::steady_clock::now();
        TFdCloser bodyFile;
        if (!ARequest.BodyFile.isEmpty()) {
            const QByteArray path = ARequest.BodyFile.toLocal8Bit();
            // The file is created or emptied before connecting, so a request that fails later
            // leaves it empty or partly written.
            bodyFile.Fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (bodyFile.Fd < 0) {
                result.Error = QStringLiteral("Cannot write %1").arg(ARequest.BodyFile);
                return result;
            }
            sink.FileFd = bodyFile.Fd;
        }
        const QByteArray caFile = ARequest.CaFile.toLocal8Bit();
        const QByteArray url = ARequest.Url.toUtf8();
        const QByteArray agent = ARequest.UserAgent.toUtf8();

        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
        // Signals cannot time out name look-ups on worker threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirect targets have a protocol list of their own; the one above binds only the first
        // URL.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // With MaxRedirects at 0 a 3xx answer is itself the result, and its target ends up in
        // RedirectUrl.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, ARequest.MaxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(ARequest.MaxRedirects));
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ARequest.ConnectTimeoutMs));
        // A backstop only: the response time-out proper is watched from the connection
        // on; a stall limit has no cap on the whole transfer.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                         ARequest.ResponseTimeoutIsStall
                             ? 0L
                             : static_cast<long>(ARequest.ConnectTimeoutMs) +
                                   static_cast<long>(ARequest.ResponseTimeoutMs));
        if (!caFile.isEmpty())
            curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        THeaderSink headerSink;
        headerSink.Body = &sink;
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &ReadHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerSink);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        TWatch watch;
        watch.Handle = h;
        watch.Abort = ARequest.Abort;
        watch.ResponseTimeoutMs = ARequest.ResponseTimeoutMs;
        watch.Start = std::chrono::steady_clock::now();
        // Left null otherwise, which makes Progress count from the connection alone.
        if (ARequest.ResponseTimeoutIsStall)
            watch.Sink = &sink;
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
        // libcurl calls the progress callback only with this switched off; without it neither
        // time-out mode would work.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (!agent.isEmpty())
            curl_easy_setopt(h, CURLOPT_USERAGENT, agent.constData());

        std::unique_ptr<curl_slist, TListDeleter> headers;
        for (const auto& header : ARequest.Headers) {
            const QByteArray line = header.first + ": " + header.second;
            curl_slist* next = curl_slist_append(headers.get(), line.constData());
            // A failed append leaves the old list intact, still owned by headers and freed on
            // return.
            if (!next) {
                result.Error = QStringLiteral("Out of memory");
                return result;
            }
            (void)headers.release();
            // Appending usually returns the same head. Without the release above, reset would free
            // the very list it is given.
            headers.reset(next);
        }
        if (headers)
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

        if (ARequest.Method == "HEAD") {
            // A custom "HEAD" method would make libcurl wait for a body that never comes.
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else if (ARequest.Method != "GET") {
            // Replaces only the method word in the request; the body is set separately below.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, ARequest.Method.constData());
            // An empty POST still goes through here, so it is sent with a body length of 0; other
            // methods without a body send none.
            if (!ARequest.Body.isEmpty() || ARequest.Method == "POST") {
                // libcurl keeps this pointer rather than a copy, so ARequest.Body must stay
                // unchanged until the transfer ends.
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, ARequest.Body.constData());
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ARequest.Body.size()));
            }
        }

        const CURLcode code = PerformWatched(h, ARequest.Abort);
        // Set before the error check, so a failed transfer also reports how much reached the file.
        result.BodyFileBytes = sink.FileFd >= 0 ? sink.Written : 0;
        // The order decides the text: a time-out shares its code with a cancellation and must be
        // tested first. The sink's flags come before libcurl's own message, which would only speak
        // of a write error.
        if (code != CURLE_OK) {
            if (code == CURLE_ABORTED_BY_CALLBACK && watch.ResponseTimedOut && ARequest.ResponseTimeoutIsStall)
                result.Error = QStringLiteral("No data received for %1 ms").arg(ARequest.ResponseTimeoutMs);
            else if (code == CURLE_ABORTED_BY_CALLBACK && watch.ResponseTimedOut)
                result.Error = QStringLiteral("Response timed out after %1 ms").arg(ARequest.ResponseTimeoutMs);
            else if (code == CURLE_ABORTED_BY_CALLBACK || sink.Cancelled)
                result.Error = QStringLiteral("Request cancelled");
            else if (sink.WriteFailed)
                result.Error = QStringLiteral("Cannot write %1").arg(ARequest.BodyFile);
            else if (sink.Overflow)
                result.Error = QStringLiteral("Response larger than %1 bytes").arg(ARequest.MaxBodyBytes);
            else
                result.Error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code)).trimmed();
            return result;
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        result.Completed = true;
        result.Status = static_cast<std::int32_t>(status);
        result.StatusText = headerSink.StatusText;
        result.Body = std::move(sink.Body);
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            // The address belongs to the handle, so it is copied into the result before the handle
            // is freed.
            if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
                result.RedirectUrl = QString::fromUtf8(location);
        }
    } catch (...) {
        // Drops whatever was filled in before the exception, so Completed is false and the error
        // stands alone.
        result = TResponse();
        result.Error = QStringLiteral("HTTP request failed");
    }
    return result;
}

} // namespace Platform::Http
