// The HTTP client against a server of the test's own on 127.0.0.1.
#include "Platform.Http.h"
#include "Support.HttpServer.h"
#include "Support.UpdateFeed.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Platform::Http::Perform;
using Platform::Http::TRequest;
using Support::THttpRoute;
using Support::THttpServer;

// Common request for the tests below, which change single fields of the returned copy. The
// three-second response limit is there to end a hung test, not to be measured.
TRequest Get(const THttpServer& AServer, const char* APath)
{
    TRequest r;
    r.Url = AServer.BaseUrl() + QLatin1String(APath);
    r.UserAgent = QStringLiteral("Quillhaven/1.0 test");
    r.ConnectTimeoutMs = 2000;
    r.ResponseTimeoutMs = 3000; // enforced to a few tens of ms: room for a loaded machine
    return r;
}

TEST(HttpClient, StatusBodyAndAgentOfEveryAnswer)
{
    THttpServer server;
    server.SetRoute("/ok", Support::Answer(200, "hello", "text/plain"));
    server.SetRoute("/gone", Support::Answer(503, "busy", "text/plain"));
    const auto ok = Perform(Get(server, "/ok"));
    EXPECT_TRUE(ok.Completed);
    EXPECT_EQ(ok.Status, 200);
    EXPECT_EQ(ok.Body, QByteArray("hello"));
    const auto busy = Perform(Get(server, "/gone"));
    EXPECT_TRUE(busy.Completed) << "an error status is still an answer";
    EXPECT_EQ(busy.Status, 503);
    ASSERT_EQ(server.Requests().size(), 2);
    // The server keeps the requests in the order they came, so index 0 is the one for /ok.
    EXPECT_EQ(server.Requests().at(0).UserAgent, QByteArray("Quillhaven/1.0 test"));
}

TEST(HttpClient, FollowsRedirectsWithinTheLimit)
{
    THttpServer server;
    server.SetRoute("/old", Support::Redirect(301, "/new"));
    server.SetRoute("/new", Support::Answer(200, "moved here", "text/plain"));
    const auto followed = Perform(Get(server, "/old"));
    EXPECT_EQ(followed.Status, 200);
    EXPECT_EQ(followed.Body, QByteArray("moved here"));
    TRequest noFollow = Get(server, "/old");
    // With no hops allowed the redirect is itself the answer, so the caller sees 301 and not the
    // 200 behind it.
    noFollow.MaxRedirects = 0;
    EXPECT_EQ(Perform(noFollow).Status, 301);
}

TEST(HttpClient, SilentServerTimesOutAndOversizeBodyFails)
{
    THttpServer server;
    server.SetRoute("/hold", Support::Silent());
    server.SetRoute("/big", Support::Answer(200, QByteArray(4096, 'x'), "text/plain"));
    // The route never answers, so the three-second limit from Get ends the call. Completed is
    // false and Error says why, unlike the 503 above, which is a completed exchange.
    const auto held = Perform(Get(server, "/hold"));
    EXPECT_FALSE(held.Completed);
    EXPECT_FALSE(held.Error.isEmpty());

    TRequest big = Get(server, "/big");
    // The body is 4096 bytes against a cap of 1000. Going over it fails the whole request instead
    // of handing back a shortened body, and the error text names the cap.
    big.MaxBodyBytes = 1000;
    const auto cut = Perform(big);
    EXPECT_FALSE(cut.Completed);
    EXPECT_TRUE(cut.Error.contains(QLatin1String("1000")));
}

TEST(HttpClient, AbortFlagEndsAWaitingRequestEarly)
{
    THttpServer server;
    server.SetRoute("/hold", Support::Silent());
    std::atomic<bool> abort{false};
    TRequest r = Get(server, "/hold");
    // A minute is far beyond what the test waits, so only the abort flag can end this request in
    // time.
    r.ResponseTimeoutMs = 60000;
    r.Abort = &abort;
    std::atomic<std::int64_t> abortedAtNs{0};
    std::thread stopper([&] {
        // Past libcurl's first progress call, so only an idle transfer is left.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        // The time is taken before the flag is set, so the measured span holds the client's whole
        // reaction. Taken afterwards, Perform might already have returned and the difference could
        // be negative.
        abortedAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
        abort = true;
    });
    const auto result = Perform(r);
    const auto returnedAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
    // Joined before the checks, because the thread refers to this function's locals and must have
    // finished with them.
    stopper.join();
    EXPECT_FALSE(result.Completed);
    EXPECT_EQ(result.Error, QStringLiteral("Request cancelled"));
    // A long poll cancelled so that its owner can send returns at once, not at
    // libcurl's next once-a-second progress call.
    EXPECT_LT(returnedAtNs - abortedAtNs.load(), std::int64_t(200) * 1000 * 1000);
}

TEST(HttpClient, RefusedConnectionAndForeignSchemeAreErrors)
{
    TRequest r;
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails
    // without a server.
    r.Url = QStringLiteral("http://127.0.0.1:1/");
    EXPECT_FALSE(Perform(r).Completed);
    // libcurl can read file URLs itself, so the client has to refuse the scheme; the empty body
    // shows that no file content came through.
    r.Url = QStringLiteral("file:///etc/hostname");
    const auto file = Perform(r);
    EXPECT_FALSE(file.Completed);
    EXPECT_TRUE(file.Body.isEmpty());
}

} // namespace

TEST(HttpClient, HeadAnswersWithoutWaitingForABodyAndKeepsTheReasonPhrase)
{
    THttpServer server;
    server.SetRoute("/portal", Support::Answer(401, "login first", "text/plain"));
    TRequest head = Get(server, "/portal");
    // The route has a body, but a HEAD answer carries none. Status and phrase must therefore be
    // taken from the header alone, and the call must complete without waiting for the text.
    head.Method = "HEAD";
    head.ResponseTimeoutMs = 5000;
    const auto r = Perform(head);
    ASSERT_TRUE(r.Completed) << r.Error.toStdString();
    EXPECT_EQ(r.Status, 401);
    EXPECT_EQ(r.StatusText, QStringLiteral("X")); // the phrase the test server sends
    EXPECT_TRUE(r.Body.isEmpty());
}

TEST(HttpClient, ResponseTimeOutCountsFromTheConnection)
{
    // A held answer ends with the response time-out's own error, not a cancel
    // or the connect-plus-response backstop.
    THttpServer server;
    server.SetRoute("/hold", Support::Silent());
    TRequest r = Get(server, "/hold");
    r.ConnectTimeoutMs = 8000;
    // The two limits differ widely, 8000 ms to connect and 400 ms to answer, so the figure in the
    // error text tells which one ended the call.
    r.ResponseTimeoutMs = 400;
    const auto response = Perform(r);
    EXPECT_FALSE(response.Completed);
    EXPECT_EQ(response.Error, QStringLiteral("Response timed out after 400 ms"));
}

TEST(HttpClient, StallLimitBodyFileAndRedirectHandedBackOverTestCaHttps)
{
    // A slow body over loopback HTTPS trusted through the test CA: as a stall limit
    // the response time-out lets a transfer that keeps moving finish; as a cap on
    // the whole answer it ends it.
    Support::TUpdateFeed feed;
    ASSERT_TRUE(feed.IsUp());
    feed.WriteFile("body.bin", QByteArray(40000, 'q'));
    // 40000 bytes in pieces of 4000 make ten pieces, 60 ms apart, so about 600 ms in all. Each gap
    // is well under the 300 ms limit while the whole is well over it, which is what separates the
    // two meanings of the time-out.
    feed.SetRoutes({QJsonObject{{"path", "/slow"}, {"file", "body.bin"}, {"chunk", 4000}, {"delay_ms", 60}},
                    QJsonObject{{"path", "/moved"}, {"redirect", feed.Url("localhost", "/slow")}}});
    QTemporaryDir dir;
    TRequest r;
    r.Url = feed.Url("localhost", "/slow");
    r.CaFile = feed.CaFile();
    r.ResponseTimeoutMs = 300;
    r.ResponseTimeoutIsStall = true;
    r.BodyFile = dir.filePath("body.part");
    std::int64_t lastSeen = 0;
    r.OnReceiveData = [&](std::int64_t ALength, std::int64_t AReceived, bool&) {
        EXPECT_EQ(ALength, 40000);
        lastSeen = AReceived;
    };
    const auto slow = Perform(r);
    ASSERT_TRUE(slow.Completed) << slow.Error.toStdString();
    // With BodyFile set the bytes go to the file and are counted in BodyFileBytes, while Body
    // stays empty.
    EXPECT_EQ(slow.BodyFileBytes, 40000);
    EXPECT_EQ(lastSeen, 40000);
    EXPECT_TRUE(slow.Body.isEmpty());
    EXPECT_EQ(QFileInfo(r.BodyFile).size(), 40000);

    r.ResponseTimeoutIsStall = false;
    EXPECT_EQ(Perform(r).Error, QStringLiteral("Response timed out after 300 ms"));

    TRequest moved = r;
    moved.Url = feed.Url("localhost", "/moved");
    moved.MaxRedirects = 0;
    // The callback copied from r expects a length of 40000, which belongs to the slow body and not
    // to a redirect answer.
    moved.OnReceiveData = {};
    const auto hop = Perform(moved);
    EXPECT_EQ(hop.Status, 302);
    EXPECT_EQ(hop.RedirectUrl, feed.Url("localhost", "/slow"));

    TRequest untrusted = moved;
    // Nothing else differs from the request that just succeeded, so the failure comes from the
    // certificate check.
    untrusted.CaFile.clear();
    EXPECT_FALSE(Perform(untrusted).Completed) << "the system's CAs do not know the test CA";

    // Back to a stall limit, so the time-out cannot end the transfer before the callback does. The
    // callback asks to stop once 8000 of the 40000 bytes are in, and that gives the same error as
    // the abort flag.
    r.ResponseTimeoutIsStall = true;
    r.OnReceiveData = [](std::int64_t, std::int64_t AReceived, bool& AAbort) { AAbort = AReceived >= 8000; };
    EXPECT_EQ(Perform(r).Error, QStringLiteral("Request cancelled"));
}
