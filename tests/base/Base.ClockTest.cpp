/*
 * Checks that the monotonic clock never reads zero or goes back over a thousand readings, that
 * Read uses a supplied clock or else a nonzero one, and that UtcMs counts in milliseconds.
 */
#include "Base.Clock.h"

#include <gtest/gtest.h>

TEST(BaseClock, MonotonicReadingsAreNeverZeroAndNeverGoBack)
{
    std::uint64_t last = Base::Clock::MonotonicMs();
    EXPECT_NE(last, 0u);
    for (int i = 0; i < 1000; ++i)
    {
        const std::uint64_t now = Base::Clock::MonotonicMs();
        EXPECT_GE(now, last);
        last = now;
    }
    std::uint64_t fake = 42;
    const Base::Clock::TMsClock injected = [&fake] { return fake; };
    EXPECT_EQ(Base::Clock::Read(injected), 42u);
    fake = 43;
    EXPECT_EQ(Base::Clock::Read(injected), 43u);
    EXPECT_NE(Base::Clock::Read({}), 0u);
    EXPECT_GT(Base::Clock::UtcMs(), 1700000000000LL); // after November 2023
}
