#pragma once
// A raw WebSocket client over loopback for byte-exact checks of the TNC's web server,
// and a pump that drives an in-process server while the client waits.
#include "Base.Socket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace ArdopTest {

using namespace std::chrono_literals;

// One masked client frame; AKey is the masking key.
inline std::string ClientFrame(std::uint8_t AFirst, const std::string& APayload,
                               const std::string& AKey = std::string("\x11\x22\x33\x44", 4))
{
    std::string f(1, char(AFirst));
    if (APayload.size() <= 125) {
        f += char(0x80 | APayload.size());
    } else {
        f += char(0x80 | 126);
        f += char(APayload.size() >> 8);
        f += char(APayload.size() & 0xFF);
    }
    f += AKey;
    for (std::size_t i = 0; i < APayload.size(); ++i)
        f += char(APayload[i] ^ AKey[i % 4]);
    return f;
}

inline std::string Bytes(std::initializer_list<int> AList)
{
    std::string s;
    for (int b : AList)
        s += char(b);
    return s;
}

inline std::string UpgradeRequest(const std::string& AExtra = "", const std::string& AUri = "/ws")
{
    return "GET " + AUri +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           AExtra + "\r\n";
}

inline constexpr const char* KUpgradeReply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                                             "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

class TWsClient
{
public:
    // APump runs the server side once; it is called while the client waits.
    explicit TWsClient(std::function<void()> APump) : FPump(std::move(APump)) {}

    bool Connect(std::uint16_t APort) { return Sock.Connect("127.0.0.1", APort, 2000ms); }
    bool Send(const std::string& ABytes) { return Sock.SendAll(ABytes.data(), ABytes.size()); }

    // Reads until AWant bytes are in (or the peer closed, or the time passed).
    std::string Read(std::size_t AWant, std::chrono::milliseconds ATimeout = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (FIn.size() < AWant && !Closed && std::chrono::steady_clock::now() < end)
            Step();
        const std::size_t n = std::min(AWant, FIn.size());
        std::string out = FIn.substr(0, n);
        FIn.erase(0, n);
        return out;
    }
    // Everything until the server closes the connection.
    std::string ReadToClose(std::chrono::milliseconds ATimeout = 3000ms)
    {
        const auto end = std::chrono::steady_clock::now() + ATimeout;
        while (!Closed && std::chrono::steady_clock::now() < end)
            Step();
        std::string out;
        out.swap(FIn);
        return out;
    }
    // Keeps the server running for a while and returns what arrived.
    std::string Drain(std::chrono::milliseconds AFor = 100ms)
    {
        const auto end = std::chrono::steady_clock::now() + AFor;
        while (std::chrono::steady_clock::now() < end)
            Step();
        std::string out;
        out.swap(FIn);
        return out;
    }
    bool WaitClosed(std::chrono::milliseconds ATimeout = 3000ms)
    {
        ReadToClose(ATimeout);
        return Closed;
    }
    bool Upgrade(const std::string& AExtra = "")
    {
        return Send(UpgradeRequest(AExtra)) && Read(std::string(KUpgradeReply).size()) == KUpgradeReply;
    }

    Base::Socket::TTcpSocket Sock;
    bool Closed = false;

private:
    void Step()
    {
        if (FPump)
            FPump();
        if (Sock.WaitReadable(1ms) != Base::Socket::TWaitResult::wrReady)
            return;
        char buf[65536];
        const auto n = Sock.Receive(buf, sizeof buf);
        if (n > 0)
            FIn.append(buf, std::size_t(n));
        else if (n == 0 || Sock.LastRecvError() != EAGAIN)
            Closed = true;
    }

    std::function<void()> FPump;
    std::string FIn;
};

} // namespace ArdopTest
