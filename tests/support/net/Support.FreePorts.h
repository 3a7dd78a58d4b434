#pragma once
// Loopback ports for test servers that take a port and the one above it (a control
// and a data port). Free at the moment of asking; someone may take them later.
#include "Base.Socket.h"

#include <cstdint>

namespace Support {

// A port P with TCP P and P + 1 and UDP P free on loopback (0 when none was found).
inline std::uint16_t FreePortPair()
{
    for (int tries = 0; tries < 50; ++tries) {
        Base::Socket::TTcpListener a, b;
        if (!a.Listen(0))
            continue;
        const std::uint16_t p = a.Port();
        if (p < 65535 && b.Listen(std::uint16_t(p + 1))) {
            Base::Socket::TUdpSocket u;
            if (u.Bind(p))
                return p;
        }
    }
    return 0;
}

} // namespace Support
