// The socket layer over loopback: the bounded connect, its error texts, the
// listener and UDP datagrams with their sender and true length.
#include "Base.Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

using namespace Base::Socket;
using namespace std::chrono_literals;

namespace {

TEST(BaseSocket, Ipv4Literals)
{
    struct TCase
    {
        const char* Text;
        bool Literal;
    };
    for (const TCase& c : {TCase{"192.0.2.1", true}, TCase{"0.0.0.0", true}, TCase{"255.255.255.255", true},
                           TCase{"010.1.1.1", true}, TCase{"256.1.1.1", false}, TCase{"1.2.3", false},
                           TCase{"1.2.3.4.", false}, TCase{"1.2.3.4.5", false}, TCase{"1..3.4", false},
                           TCase{"1.2.3.x", false}, TCase{"1234.1.1.1", false}, TCase{"", false},
                           TCase{"localhost", false}})
        EXPECT_EQ(IsIPv4Literal(c.Text), c.Literal) << c.Text;
}

TEST(BaseSocket, LoopbackSendersAreTheWhole127Network)
{
    struct
    {
        const char* Address;
        bool Loopback;
    } rows[] = {{"127.0.0.1", true},    {"127.1.2.3", true},  {"127.255.255.255", true}, {"192.168.1.5", false},
                {"10.0.0.1", false},    {"0.0.0.0", false},   {"128.0.0.1", false},      {"127.0.0", false},
                {"127.0.0.256", false}, {"localhost", false}, {"", false}};
    for (const auto& r : rows)
        EXPECT_EQ(IsLoopbackIPv4(r.Address), r.Loopback) << r.Address;
}

// Any of several sockets ends the wait; none ready waits the time out.
TEST(BaseSocket, WaitAnyReadableEndsOnTheFirstReadySocket)
{
    TUdpSocket a, b;
    ASSERT_TRUE(a.Bind(0));
    ASSERT_TRUE(b.Bind(0));
    // The -1 entry must be passed over without ending the wait, yet it keeps its place: b sits at
    // index 2, so the mask expected at the end is 1 << 2 = 4.
    const int fds[] = {-1, a.Fd(), b.Fd()};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitAnyReadable(fds, 30));
    // The bound is 5 ms below the 30 ms asked for, which leaves room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 25ms);
    TUdpSocket sender;
    ASSERT_TRUE(sender.Bind(0));
    // This datagram is never read, so b stays readable and both waits that follow see it.
    ASSERT_TRUE(sender.SendTo("127.0.0.1", b.Port(), std::string("x")));
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitAnyReadable(fds, 5000));
    // Well under the 5 s time-out, so the check passes only if the datagram ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 2000ms);
    // The mask names the ready entry by its place in the list.
    EXPECT_EQ(WaitReadableMask(fds, 5000), 1u << 2);
}

// What each socket is bound to, and the errno of a refused bind.
TEST(BaseSocket, LocalEndpointsAndBindErrors)
{
    TTcpListener tcp;
    ASSERT_TRUE(tcp.Listen(0));
    TUdpSocket udp;
    ASSERT_TRUE(udp.Bind(0));
    // Port 0 lets the system choose, so the number Port() reports is compared with the one read
    // back from the descriptor itself.
    for (const auto& [fd, port] : {std::pair{tcp.Fd(), tcp.Port()}, std::pair{udp.Fd(), udp.Port()}}) {
        std::string address;
        std::uint16_t bound = 0;
        ASSERT_TRUE(LocalEndpoint(fd, address, bound));
        EXPECT_EQ(address, "127.0.0.1");
        EXPECT_EQ(bound, port);
    }
    std::string address;
    std::uint16_t bound = 0;
    EXPECT_FALSE(LocalEndpoint(-1, address, bound));

    TTcpListener again;
    // The first listener is still open here and holds the port, which is what makes this bind
    // fail.
    EXPECT_FALSE(again.Listen(tcp.Port()));
    EXPECT_EQ(again.LastErrno(), EADDRINUSE);
    TUdpSocket udpAgain;
    EXPECT_FALSE(udpAgain.Bind(udp.Port()));
    EXPECT_EQ(udpAgain.LastErrno(), EADDRINUSE);
}

TEST(BaseSocket, ConnectSendReceiveAndPeerEndpoint)
{
    TTcpListener l;
    ASSERT_TRUE(l.Listen()) << l.LastErrorText();
    TTcpSocket c;
    // This works on one thread because the kernel completes the handshake and queues the
    // connection before Accept is called.
    ASSERT_TRUE(c.Connect("localhost", l.Port(), 2000ms)) << c.LastErrorText(); // through the look-up
    TTcpSocket s = l.Accept(2000ms);
    ASSERT_TRUE(s.IsOpen());
    std::string addr;
    std::uint16_t port = 0;
    ASSERT_TRUE(s.PeerEndpoint(addr, port));
    EXPECT_EQ(addr, "127.0.0.1");
    // The client's port is picked by the system, so only its being non-zero can be checked.
    EXPECT_GT(port, 0);
    const std::string hello = "hello";
    ASSERT_TRUE(c.SendAll(std::span<const char>(hello)));
    ASSERT_EQ(s.WaitReadable(2000ms), TWaitResult::wrReady);
    char buf[16];
    EXPECT_EQ(s.Receive(buf, sizeof buf), 5);
    // Built from exactly 5 bytes, as the rest of buf was never initialised.
    EXPECT_EQ(std::string(buf, 5), hello);
    // An orderly close also makes the other end readable. The 0 from Receive then tells the end of
    // the stream from data.
    c.Close();
    ASSERT_EQ(s.WaitReadable(2000ms), TWaitResult::wrReady);
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0);
}

TEST(BaseSocket, RefusedConnectSaysWhy)
{
    // The inner scope destroys the listener, which leaves a port number that was valid a moment
    // ago and that nobody listens on.
    std::uint16_t port = 0;
    {
        TTcpListener l;
        ASSERT_TRUE(l.Listen());
        port = l.Port();
    }
    TTcpSocket c;
    EXPECT_FALSE(c.Connect("127.0.0.1", port, 2000ms));
    EXPECT_EQ(c.LastError(), ECONNREFUSED);
    EXPECT_EQ(c.LastErrorText(), "Connection refused");
    EXPECT_EQ(ErrorName(ECONNREFUSED), "ECONNREFUSED");
}

// A listener whose accept queue is full leaves further SYNs unanswered: the connect
// ends at its time-out, and a wake event ends it sooner.
TEST(BaseSocket, ConnectToAFullAcceptQueueEndsAtTheTimeOutOrTheWake)
{
    TTcpListener l;
    // With a backlog of 0 Linux still queues a connection, so the loop below connects until an
    // attempt fails within 100 ms. Nothing here calls Accept, so the queue stays full.
    ASSERT_TRUE(l.Listen(0, kLoopback, 0));
    // Keeps the queued connections open for the rest of the test.
    std::vector<TTcpSocket> filling;
    for (int i = 0; i < 8; ++i) {
        filling.emplace_back();
        if (!filling.back().Connect("127.0.0.1", l.Port(), 100ms))
            break;
    }
    TTcpSocket c;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.Connect("127.0.0.1", l.Port(), 300ms));
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(c.LastError(), ETIMEDOUT);
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 2s);
    TWakeEvent wake;
    // Signalled before the connect begins, so the event has to be remembered until someone waits
    // on it. If it were missed, the call would run its 5 s and report ETIMEDOUT instead of
    // ECANCELED.
    wake.Signal();
    EXPECT_FALSE(c.Connect("127.0.0.1", l.Port(), 5000ms, &wake));
    EXPECT_EQ(c.LastError(), ECANCELED);
}

TEST(BaseSocket, UdpDatagramsCarryTheirSenderAndTrueLength)
{
    TUdpSocket rx, tx;
    ASSERT_TRUE(rx.Bind(0)) << rx.LastErrorText();
    ASSERT_TRUE(tx.Bind(0));
    const std::string big(100, 'd');
    ASSERT_TRUE(tx.SendTo("127.0.0.1", rx.Port(), std::span<const char>(big))) << tx.LastErrorText();
    // Both datagrams are queued before the first read. Each ReceiveFrom takes one whole datagram,
    // in the order sent here.
    ASSERT_TRUE(tx.SendTo("localhost", rx.Port(), std::span<const char>(big.data(), 3)));
    char buf[10];
    std::string addr;
    std::uint16_t port = 0;
    ASSERT_EQ(rx.WaitReadable(2000ms), TWaitResult::wrReady);
    EXPECT_EQ(rx.ReceiveFrom(buf, sizeof buf, addr, port), 100); // cut to 10, the length says so
    EXPECT_EQ(addr, "127.0.0.1");
    EXPECT_EQ(port, tx.Port());
    ASSERT_EQ(rx.WaitReadable(2000ms), TWaitResult::wrReady);
    EXPECT_EQ(rx.ReceiveFrom(buf, sizeof buf, addr, port), 3);
    // Nothing is left: the 90 bytes cut from the first datagram were dropped, not kept for a later
    // call.
    EXPECT_EQ(rx.WaitReadable(20ms), TWaitResult::wrTimeout);
    TUdpSocket taken;
    EXPECT_FALSE(taken.Bind(rx.Port()));
    EXPECT_EQ(taken.LastErrorText(), "Address already in use");
}

TEST(BaseSocket, UdpBroadcastIsAllowedOnlyWhenAsked)
{
    // Never bound, so there is no descriptor to set the option on.
    TUdpSocket closed;
    EXPECT_FALSE(closed.EnableBroadcast());
    EXPECT_EQ(closed.LastErrno(), EBADF);
    TUdpSocket s;
    ASSERT_TRUE(s.Bind(0));
    // Starts at -1 so that the 0 expected below must have been written by getsockopt.
    int on = -1;
    socklen_t len = sizeof on;
    ASSERT_EQ(::getsockopt(s.Fd(), SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
    EXPECT_EQ(on, 0);
    EXPECT_TRUE(s.EnableBroadcast());
    ASSERT_EQ(::getsockopt(s.Fd(), SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
    EXPECT_EQ(on, 1);
}

} // namespace
