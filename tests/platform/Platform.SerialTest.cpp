// The serial layer's pseudo-terminal check, against real ptys and things that are not.
#include "Platform.Serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

TEST(PlatformSerial, PseudoTerminalsAreToldApartFromOtherDescriptors)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    EXPECT_TRUE(Platform::Serial::IsPseudoTerminal(slave));
    EXPECT_TRUE(Platform::Serial::IsPseudoTerminal(master));
    ::close(master);
    ::close(slave);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(Platform::Serial::IsPseudoTerminal(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    // A character device that is no terminal, and a closed descriptor.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(Platform::Serial::IsPseudoTerminal(null));
    ::close(null);
    EXPECT_FALSE(Platform::Serial::IsPseudoTerminal(null));
}
