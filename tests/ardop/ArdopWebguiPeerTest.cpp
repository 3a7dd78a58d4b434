// The web GUI of the real program against real peers: curl for the HTTP replies, the
// Debian websockets library for the WebSocket side and its hostile frames, and nc for
// malformed requests. Through all of it the TNC keeps answering its host.
#include "ArdopTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

using namespace ArdopTest;

namespace {

struct TWebTnc
{
    TWebTnc() : Web(FreePortPair()), Tnc({"-G", std::to_string(Web)})
    {
        EXPECT_TRUE(WaitForText([&] { return Tnc.Child->Out(); }, "Webgui available at port"));
    }
    std::string Url(const std::string& APath) const { return "http://127.0.0.1:" + std::to_string(Web) + APath; }
    bool HostAnswers()
    {
        THostClient h;
        if (!h.Connect(Tnc.Port, false) || !h.SendLine("VERSION"))
            return false;
        const auto l = h.ReadLine();
        return l && l->rfind("VERSION ", 0) == 0;
    }
    int Web;
    TTnc Tnc;
};

} // namespace

TEST(ArdopWebguiPeer, CurlGetsTheDocumentsAndTheErrorReplies)
{
    TWebTnc t;
    const std::string page = ShellOutput("curl -s -i " + t.Url("/"));
    EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\nContent-type: text/html\r\n\r\n\r\n<!DOCTYPE html>", 0), 0u) << page.substr(0, 80);
    EXPECT_NE(page.find("<title>Velmora Web GUI</title>"), std::string::npos);
    const std::string js = ShellOutput("curl -s -i " + t.Url("/webgui.js"));
    EXPECT_EQ(js.rfind("HTTP/1.1 200 OK\r\nContent-type: text/javascript\r\n\r\n\r\n", 0), 0u);
    EXPECT_NE(js.find("new WebSocket"), std::string::npos);
    struct TCase
    {
        std::string args, status;
    } cases[] = {
        {"-X POST " + t.Url("/"), "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {t.Url("/nothing"), "HTTP/1.1 404 Not Found\r\n\r\n"},
        {t.Url("/" + std::string(200, 'a')), "HTTP/1.1 414 URI Too Long\r\n\r\n"},
        {"-H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' " + t.Url("/ws"), "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"-H 'Upgrade: WebSocket' -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' " +
             t.Url("/ws"),
         "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"-H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' "
         "-H 'Origin: http://evil.example' " +
             t.Url("/ws"),
         "HTTP/1.1 403 Forbidden\r\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellOutput("curl -s -i " + c.args), c.status) << c.args;
    EXPECT_TRUE(t.HostAnswers());
}

TEST(ArdopWebguiPeer, WebSocketClientAndHostileFrames)
{
    TWebTnc t;
    int status = -1;
    const std::string out = ShellOutput("/usr/bin/python3 " QH_ARDOP_TESTS_DIR "/webgui_peer.py " + std::to_string(t.Web) + " " +
                                      std::to_string(t.Tnc.Port) + " 2>&1",
                                  &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("PASS case_close_mid_header"), std::string::npos) << out;
    EXPECT_TRUE(t.Tnc.Alive());
}

TEST(ArdopWebguiPeer, MalformedRequestsFromNcLeaveTheTncServing)
{
    TWebTnc t;
    const std::string port = std::to_string(t.Web);
    // No CR LF at all: no reply; the connection is dropped when nc goes.
    EXPECT_EQ(ShellOutput("printf 'GET / HTTP/1.1' | nc -q 1 127.0.0.1 " + port), "");
    // 100 kB of headers: never served, whatever arrives in which read.
    EXPECT_EQ(ShellOutput("(printf 'GET / HTTP/1.1\\r\\nX: '; head -c 100000 /dev/zero | tr '\\0' a; printf '\\r\\n\\r\\n') | "
                    "nc -q 1 127.0.0.1 " +
                    port)
                  .find("200 OK"),
              std::string::npos);
    // The overflow is thrown away; or, when nc closed its side before the TNC came to
    // read (a slow machine), the whole request is dropped. Neither is ever served.
    const auto overflowHandled = [&] {
        const std::string out = t.Tnc.Child->Out();
        const bool seen = out.find("bytes of http request were discarded") != std::string::npos ||
                          out.find("WS: recv failed while discarding") != std::string::npos;
        return std::string(seen ? "handled" : "");
    };
    EXPECT_TRUE(WaitForText(overflowHandled, "handled"));
    EXPECT_EQ(ShellOutput("printf 'GET /nothing HTTP/1.1\\r\\n\\r\\n' | nc -q 1 127.0.0.1 " + port),
              "HTTP/1.1 404 Not Found\r\n\r\n");
    EXPECT_TRUE(t.HostAnswers());
    EXPECT_EQ(ShellOutput("curl -s -o /dev/null -w '%{http_code}' " + t.Url("/")), "200");
}
