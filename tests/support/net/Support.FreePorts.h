#pragma once
// Loopback ports for test servers that take a port and the one above it (a control
// and a data port). Free at the moment of asking; someone may take them later.
#include "Base.Socket.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace Support {

// A port P with TCP P and P + 1 and UDP P free on loopback (0 when none was found).
// Taken below the kernel's range of outgoing ports (32768 and up by default), so a
// connection another test opens meanwhile cannot land on it, and at random in
// 20000-29999: programs started side by side must not walk the same ports.
inline std::uint16_t FreePortPair()
{
    static std::mutex lock;
    static std::mt19937 pick{std::random_device{}()};
    for (int tries = 0; tries < 200; ++tries) {
        std::uint16_t p = 0;
        {
            std::lock_guard<std::mutex> g(lock);
            p = std::uint16_t(20000u + pick() % 5000u * 2u);
        }
        Base::Socket::TTcpListener a, b;
        Base::Socket::TUdpSocket u;
        if (a.Listen(p) && b.Listen(std::uint16_t(p + 1)) && u.Bind(p))
            return p;
    }
    return 0;
}

} // namespace Support
