// The web server in-process on loopback, with a raw client for byte-exact replies:
// the handshake digest against OpenSSL, the HTTP replies, frame reading across polls,
// control frames, refused frames, addressing and the stuck-client limit.
#include "ArdopWsSupport.h"
#include "ardop_ws.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace ArdopTest;
using Ardop::TWsServer;

namespace {

// Runs a web server and raw clients on a single thread over loopback and compares their exchange
// byte for byte. Each client carries a callback into the fixture, so the server is polled only
// while a client waits in a read, or when a test pumps it directly; sending alone moves nothing on
// the server side. Every pump files its result by slot, and the server's callbacks append messages
// and closed slots to vectors that the tests check after waiting. Slots are numbered from 1 in the
// order of connection. The setter test uses a bare server, because it needs calls made before
// start-up.
struct TServerFixture
{
    TServerFixture(unsigned AClients = 4)
    {
        Srv.ws_set_error(Collect, &Errors);
        Srv.ws_set_debug(Collect, &Debug);
        Srv.ws_set_max_clients(AClients);
        // Port 0 lets the system pick a free port, which Client() reads back through port(). This
        // and the client limit must come before ws_init(), which makes later calls to these
        // setters fail.
        Srv.ws_set_port(0);
        // A lambda without captures can serve as a plain callback; the vector reaches it through
        // the user pointer.
        Srv.ws_set_close_notify([](void* AUser, int ASlot) { static_cast<std::vector<int>*>(AUser)->push_back(ASlot); },
                                &Closed);
        Srv.ws_add_httptarget_data("/", Page, std::strlen(Page), "text/html");
        EXPECT_EQ(Srv.ws_init(), 0);
    }
    static void Collect(void* AUser, const char* AFormat, va_list AArgs)
    {
        // A message longer than 2047 characters is cut here, so a comparison with its full text
        // would fail.
        char text[2048];
        std::vsnprintf(text, sizeof text, AFormat, AArgs);
        static_cast<std::vector<std::string>*>(AUser)->push_back(text);
    }
    void Pump()
    {
        // The buffer takes at most 512 bytes per poll. Appending by slot joins a payload that
        // arrives over several polls into one string.
        std::uint8_t buf[512];
        int client = 0;
        const int n = Srv.ws_poll(&client, buf, sizeof buf);
        if (n > 0)
            Payloads[client].append(reinterpret_cast<char*>(buf), std::size_t(n));
        // An empty frame and an idle poll can both give 0; client starts at 0, so only a result
        // that names a slot is counted.
        if (n == 0 && client > 0)
            ++EmptyReads;
        Results.push_back(n);
    }
    std::unique_ptr<TWsClient> Client()
    {
        // The callback holds this fixture's address, so the fixture must outlive its clients. The
        // tests declare it first, and locals are destroyed in reverse order.
        auto c = std::make_unique<TWsClient>([this] { Pump(); });
        EXPECT_TRUE(c->Connect(Srv.port()));
        return c;
    }
    std::unique_ptr<TWsClient> Open()
    {
        auto c = Client();
        EXPECT_TRUE(c->Upgrade());
        return c;
    }
    bool HasError(const std::string& AText) const
    {
        // The whole text must match, so these checks pin the exact wording of the messages.
        for (const auto& e : Errors)
            if (e == AText)
                return true;
        return false;
    }

    static constexpr const char* Page = "<p>page</p>";
    // The server's callbacks hold the addresses of this object's vectors; a copy would go on
    // reporting into the original.
    TServerFixture(const TServerFixture&) = delete;
    TWsServer Srv;
    std::vector<std::string> Errors, Debug;
    std::vector<int> Closed;
    std::map<int, std::string> Payloads;
    std::vector<int> Results;
    int EmptyReads = 0;
};

} // namespace

// SHA-1 appends one marker byte and an 8-byte length: 55 + 9 = 64 just fills a block, while 56 + 9
// = 65 needs another. The lengths 119 and 120 straddle the next boundary, 128, in the same way.
TEST(ArdopWs, DigestAndBase64AgreeWithOpenSsl)
{
    // Block boundaries of SHA-1 padding: 55/56 bytes switch to a second block.
    for (const std::size_t len : {0u, 1u, 3u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string text(len, '\0');
        // 37 is odd, so the pattern runs through all 256 byte values before it repeats, including
        // zero and those with the top bit set.
        for (std::size_t i = 0; i < len; ++i)
            text[i] = char(i * 37 + 5);
        unsigned char want[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(text.data()), len, want);
        const auto got = Ardop::sha1_digest(text.data(), len);
        EXPECT_EQ(0, std::memcmp(got.data(), want, sizeof want)) << len;
        // Dropping up to four bytes gives lengths with each remainder modulo 3, hence no, one or
        // two padding characters. The test b <= len keeps the unsigned len - b from wrapping.
        for (std::size_t b = 0; b <= 4 && b <= len; ++b) {
            // 1000 bytes encode to 4 * 334 = 1336 characters plus a terminating zero, which fits
            // in 1600.
            unsigned char enc[4 * 400] = {};
            const int n = EVP_EncodeBlock(enc, reinterpret_cast<const unsigned char*>(text.data()), int(len - b));
            EXPECT_EQ(Ardop::b64(reinterpret_cast<const std::uint8_t*>(text.data()), len - b),
                      std::string(reinterpret_cast<char*>(enc), std::size_t(n)))
                << len - b;
        }
    }
    // The example of RFC 6455.
    EXPECT_EQ(Ardop::ws_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(ArdopWs, HttpRepliesAreExact)
{
    TServerFixture f;
    const std::string longUri(200, 'a');
    // The system chose the port, so the accepted origins have to be built at run time; the refused
    // origin with port 1 differs from them only there.
    const std::string port = std::to_string(f.Srv.port());
    struct TCase
    {
        std::string request, reply;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", std::string("HTTP/1.1 200 OK\r\nContent-type: text/html\r\n\r\n\r\n") + f.Page},
        {"POST / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n\r\n"},
        {"GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n\r\n"},
        {"GET / XTTP\r\n\r\n", "HTTP/1.1 404 Not Found\r\n\r\n"},
        {"GET /" + longUri + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 URI Too Long\r\n\r\n"},
        // The header test is exact: other capitals are refused.
        {"GET /ws HTTP/1.1\r\nUpgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
         "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short==\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n\r\n"},
        {"GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 400 Bad Request\r\n\r\n"},
        // Another site in the operator's browser may not open the socket.
        {UpgradeRequest("Origin: http://evil.example\r\n"), "HTTP/1.1 403 Forbidden\r\n\r\n"},
        {UpgradeRequest("Origin: http://127.0.0.1:1\r\n"), "HTTP/1.1 403 Forbidden\r\n\r\n"},
    };
    for (const auto& c : cases) {
        auto cl = f.Client();
        ASSERT_TRUE(cl->Send(c.request));
        // The page reply states no length, so only the close marks its end. Reading to the close
        // also catches surplus bytes after a reply.
        EXPECT_EQ(cl->ReadToClose(), c.reply) << c.request.substr(0, 40);
        EXPECT_TRUE(cl->Closed);
    }
    // The page's own origins and a client that names none are accepted.
    std::vector<std::unique_ptr<TWsClient>> open;
    // The second origin spells its header name in lower case: names match in any case, although
    // the value of Upgrade above must match exactly.
    for (const std::string& origin : {"Origin: http://127.0.0.1:" + port + "\r\n", "origin: http://localhost:" + port + "\r\n",
                                     std::string()}) {
        open.push_back(f.Client());
        EXPECT_TRUE(open.back()->Upgrade(origin)) << origin;
    }
    // The clients in the vector are still connected, and the refused connections from the loop no
    // longer count.
    EXPECT_EQ(f.Srv.ws_get_client_count(nullptr), 3);
}

TEST(ArdopWs, IncompleteRequestStaysOpenAndOversizeIsDiscarded)
{
    TServerFixture f;
    auto cl = f.Client();
    ASSERT_TRUE(cl->Send("GET / HTTP/1.1 no end of headers"));
    EXPECT_EQ(cl->Drain(), "");
    EXPECT_FALSE(cl->Closed);
    EXPECT_EQ(f.Srv.slot_state(1), Ardop::WsHttp);

    auto big = f.Client();
    // The request is complete before the 100,000 surplus bytes. Closing a TCP socket with unread
    // input can send a reset that costs the peer the reply, so receiving the whole 404 shows that
    // the surplus was dealt with.
    std::string req = "GET /nothing HTTP/1.1\r\n\r\n" + std::string(100000, 'x');
    ASSERT_TRUE(big->Send(req));
    EXPECT_EQ(big->ReadToClose(), "HTTP/1.1 404 Not Found\r\n\r\n");
}

TEST(ArdopWs, FramesAreReadAcrossPollsAndUnmaskedInPlace)
{
    TServerFixture f;
    auto cl = f.Open();
    // A 200-byte payload uses the 16-bit length.
    std::string payload;
    for (int i = 0; i < 200; ++i)
        payload += char(i);
    const std::string frame = ClientFrame(0x82, payload);
    // 0xFE is the mask bit 0x80 plus 126, the mark for a 16-bit length; 0x00C8 is 200.
    EXPECT_EQ(frame.substr(1, 3), Bytes({0xFE, 0x00, 0xC8}));
    ASSERT_TRUE(cl->Send(frame));
    cl->Drain(50ms);
    EXPECT_EQ(f.Payloads[1], payload);

    // A payload that arrives in two parts, 3 bytes first: the key goes on at byte 3.
    f.Payloads.clear();
    const std::string split = ClientFrame(0x82, "abcdefg", Bytes({0xA0, 0xB1, 0xC2, 0xD3}));
    // Two header bytes and four key bytes precede the payload, so this sends up to "abc". These
    // three bytes are handed out at once, without waiting for the rest.
    ASSERT_TRUE(cl->Send(split.substr(0, 6 + 3)));
    cl->Drain(50ms);
    EXPECT_EQ(f.Payloads[1], "abc");
    // The rest begins with 'd', masked with key byte 3: 0x64 ^ 0xD3 = 0xB7. Starting the key
    // afresh would give 0xB7 ^ 0xA0 = 0x17 instead of 'd'.
    ASSERT_TRUE(cl->Send(split.substr(9)));
    cl->Drain(50ms);
    EXPECT_EQ(f.Payloads[1], "abcdefg");

    // An empty binary frame returns 0; a ping gets its pong.
    f.EmptyReads = 0;
    ASSERT_TRUE(cl->Send(ClientFrame(0x82, "")));
    ASSERT_TRUE(cl->Send(ClientFrame(0x89, "abc")));
    // Ping 0x89 is answered by pong 0x8A with the same payload; the length byte is a bare 3
    // because server frames are not masked.
    EXPECT_EQ(cl->Read(5), Bytes({0x8A, 0x03, 'a', 'b', 'c'}));
    EXPECT_GE(f.EmptyReads, 1);

    // A client's close is echoed with its status, and the slot is freed.
    ASSERT_TRUE(cl->Send(ClientFrame(0x88, Bytes({0x03, 0xE8}))));
    EXPECT_EQ(cl->ReadToClose(), Bytes({0x88, 0x02, 0x03, 0xE8}));
    // Comparing the whole vector also shows that the close was reported just once.
    EXPECT_EQ(f.Closed, std::vector<int>{1});
    EXPECT_EQ(f.Srv.slot_state(1), Ardop::WsFree);
}

TEST(ArdopWs, RefusedFramesCloseWithStatusOrAreSkipped)
{
    struct TCase
    {
        std::string frame, reply, error;
    } cases[] = {
        // A 64-bit length (here 2^63) is beyond what the server takes.
        {Bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), Bytes({0x88, 0x02, 0x03, 0xF1}),
         "WS: Payloads longer than 0xFFFF (64kB) are not supported."},
        {Bytes({0x82, 0x05, 'h', 'e', 'l', 'l', 'o'}), Bytes({0x88, 0x02, 0x03, 0xEA}),
         "WS: Invalid WebSocket header (RSV or MASK)."},
        {Bytes({0xC2, 0x80, 1, 2, 3, 4}), Bytes({0x88, 0x02, 0x03, 0xEA}), "WS: Invalid WebSocket header (RSV or MASK)."},
        // A client that closes inside a frame header.
        {Bytes({0x82, 0x85, 1}), "", "WS: head recv failed."},
    };
    // The replies carry status 0x03F1 = 1009 (too big) or 0x03EA = 1002 (protocol error). 0xFF is
    // the mask bit plus 127, the mark for a 64-bit length; 0x05 lacks the mask bit, and 0xC2 sets
    // a reserved bit. A new fixture per case makes the client slot 1 again, with an empty error
    // list.
    for (const auto& c : cases) {
        TServerFixture f;
        auto cl = f.Open();
        ASSERT_TRUE(cl->Send(c.frame));
        // The last header promises a 4-byte key but brings one byte, so the server cannot decide
        // anything until the client ends the connection.
        if (c.reply.empty())
            cl->Sock.Shutdown();
        EXPECT_EQ(cl->ReadToClose(), c.reply) << c.error;
        EXPECT_TRUE(f.HasError(c.error)) << c.error;
        EXPECT_EQ(f.Closed, std::vector<int>{1});
    }
    // A text frame is refused, but its payload is not taken for the next header.
    TServerFixture f;
    auto cl = f.Open();
    // If the ten payload bytes stayed in the stream, they would be parsed as frame headers and
    // "next" would be lost.
    ASSERT_TRUE(cl->Send(ClientFrame(0x81, std::string(10, '\x82')) + ClientFrame(0x82, "next")));
    cl->Drain(50ms);
    EXPECT_TRUE(f.HasError("WS: Received unsupported WebSocket opcode=01."));
    EXPECT_EQ(f.Payloads[1], "next");
    EXPECT_EQ(f.Srv.slot_state(1), Ardop::WsOpen);
}

TEST(ArdopWs, SendAddressesSlotsAndLimitsClients)
{
    TServerFixture f(4);
    std::vector<std::unique_ptr<TWsClient>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(f.Open());
    auto fifth = f.Client();
    EXPECT_TRUE(fifth->WaitClosed());
    EXPECT_TRUE(f.HasError("WS: Don't accept new connection.  Limit reached."));

    std::uint32_t bits = 0;
    EXPECT_EQ(f.Srv.ws_get_client_count(&bits), 4);
    // Bit 0 stands for slot 1, so four clients give 0x0F.
    EXPECT_EQ(bits, 0x0Fu);
    // A negative address means everyone except that slot, and the result counts the frames sent:
    // slots 1, 3 and 4.
    EXPECT_EQ(f.Srv.ws_send(-2, "hi", 2), 3);
    EXPECT_EQ(f.Srv.ws_send(3, "x", 1), 1);
    const std::string hi = Bytes({0x82, 0x02, 'h', 'i'});
    EXPECT_EQ(clients[0]->Drain(), hi);
    EXPECT_EQ(clients[1]->Drain(), "");
    EXPECT_EQ(clients[2]->Drain(), hi + Bytes({0x82, 0x01, 'x'}));
    EXPECT_EQ(clients[3]->Drain(), hi);
    // A payload past 125 bytes gets the 16-bit length; past 65,535 it is refused.
    EXPECT_EQ(f.Srv.ws_send(1, std::string(300, 'z').data(), 300), 1);
    // 0x7E is 126 without a mask bit, and 0x012C is 300. The payload itself stays unread in this
    // client.
    EXPECT_EQ(clients[0]->Read(4), Bytes({0x82, 0x7E, 0x01, 0x2C}));
    EXPECT_EQ(f.Srv.ws_send(1, std::string(70000, 'z').data(), 70000), 0);
    // A server-side close marks the slot closing; the client's answer frees it.
    EXPECT_EQ(f.Srv.ws_close(4, 1001), 1);
    EXPECT_EQ(f.Srv.slot_state(4), Ardop::WsClosing);
    EXPECT_EQ(clients[3]->Read(4), Bytes({0x88, 0x02, 0x03, 0xE9}));
    // Data that crosses with the server's close must be dropped: "late" comes before the client's
    // close frame and must not reach Payloads[4].
    ASSERT_TRUE(clients[3]->Send(ClientFrame(0x82, "late") + ClientFrame(0x88, "")));
    EXPECT_TRUE(clients[3]->WaitClosed());
    EXPECT_TRUE(f.Payloads[4].empty());
}

TEST(ArdopWs, StuckClientIsDroppedAfterRetryLimit)
{
    TServerFixture f;
    f.Srv.ws_set_retry_limit(3);
    auto stuck = f.Open();
    auto other = f.Open();
    // The stuck client never reads: fill its socket until a send is left pending.
    const std::string block(60000, 'q');
    // ws_send() writes without any client reading, so the kernel's buffers fill up. The cap of
    // 2000 blocks, 120 MB, ends the loop if they never do.
    for (int i = 0; i < 2000 && !f.Srv.send_pending(); ++i)
        f.Srv.ws_send(1, block.data(), block.size());
    ASSERT_TRUE(f.Srv.send_pending());
    // While it is pending nobody gets frames; the retry limit then frees the others.
    EXPECT_EQ(f.Srv.ws_send(2, "a", 1), 0);
    // Pumping directly matters here: waiting through the stuck client would read its socket and
    // make room again. Five polls are enough to pass the limit of 3.
    for (int i = 0; i < 5; ++i)
        f.Pump();
    EXPECT_FALSE(f.Srv.send_pending());
    EXPECT_EQ(f.Srv.slot_state(1), Ardop::WsFree);
    EXPECT_TRUE(f.HasError("WS: Closing connection to client 1."));
    EXPECT_EQ(f.Srv.ws_send(2, "a", 1), 1);
    EXPECT_EQ(other->Read(3), Bytes({0x82, 0x01, 'a'}));
}

TEST(ArdopWs, SettersRefuseBadValuesAndLateCalls)
{
    TWsServer s;
    std::vector<std::string> errors;
    s.ws_set_error(TServerFixture::Collect, &errors);
    s.ws_set_debug(nullptr, nullptr);
    EXPECT_EQ(s.ws_set_uri(std::string(128, 'u').c_str()), -1);
    EXPECT_EQ(s.ws_add_httptarget_data("/x", "", 0, "text/plain"), -1);
    // These fill all 20 places, so the refused empty target above took none.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(s.ws_add_httptarget_data(("/" + std::to_string(i)).c_str(), "d", 1, "t"), 0);
    EXPECT_EQ(s.ws_add_httptarget_data("/20", "d", 1, "t"), -1);
    EXPECT_EQ(s.ws_add_httptarget_data("/3", "new", 3, "t"), 0); // replaces, not added
    int client = 0;
    std::uint8_t buf[4];
    EXPECT_EQ(s.ws_poll(&client, buf, sizeof buf), -1);
    s.ws_set_port(0);
    ASSERT_EQ(s.ws_init(), 0);
    EXPECT_EQ(s.ws_init(), 1);
    EXPECT_EQ(s.ws_set_max_clients(3), -1);
    EXPECT_EQ(s.ws_set_port(1), -1);
    EXPECT_EQ(s.ws_set_uri("/y"), -1);
    // Comparing the whole list also shows which calls stay silent: the second ws_init() only
    // returns 1, and replacing "/3" works at the limit without a message.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "WS ERROR: URI length must be less than 128.",
                          "WS ERROR: Invalid data for http target (data_len=0)",
                          "WS ERROR: Limit (20) to number of HTTP URIs has been reached (ignoring additional URIs).",
                          "WS ERROR: ws_init() must be called before ws_poll().",
                          "WS ERROR: Ignoring ws_set_max_clients() after ws_init()",
                          "WS ERROR: Ignoring ws_set_port() after ws_init()",
                          "WS ERROR: Ignoring ws_set_uri() after ws_init()",
                      }));
}
