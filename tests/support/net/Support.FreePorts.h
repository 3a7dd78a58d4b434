#pragma once
// Loopback ports for test servers that take a port and the one above it (a control
// and a data port). Free at the moment of asking; someone may take them later.
#include "Base.Socket.h"

#include <atomic>
#include <cstdint>

#include <unistd.h>

namespace Support {

// A port P with TCP P and P + 1 and UDP P free on loopback (0 when none was found).
// Taken below the kernel's range of outgoing ports (32768 and up by default), so a
// connection another test opens meanwhile cannot land on it; each test program
// starts at its own place in the range and moves on by two.
inline std::uint16_t FreePortPair()
{
    static std::atomic<unsigned> next{unsigned(::getpid()) % 5000u * 2u};
    for (int tries = 0; tries < 200; ++tries) {
        const auto p = std::uint16_t(20000u + next.fetch_add(2) % 10000u);
        Base::Socket::TTcpListener a, b;
        Base::Socket::TUdpSocket u;
        if (a.Listen(p) && b.Listen(std::uint16_t(p + 1)) && u.Bind(p))
            return p;
    }
    return 0;
}

} // namespace Support
