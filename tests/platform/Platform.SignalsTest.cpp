/*
 * Raises each of three termination signals against a guard object and checks that the first
 * becomes one callback, delivered while events are pumped. After that all three signals are back
 * at their default action, and destroying the guard restores the handler found before it.
 */
#include "Platform.Signals.h"

#include "Support.Pump.h"

#include <gtest/gtest.h>

#include <csignal>

using Platform::Signals::TTerminationRequests;

namespace {

// A null new action makes sigaction report the current handler without changing it.
void (*HandlerOf(int ASignal))(int)
{
    struct sigaction now = {};
    sigaction(ASignal, nullptr, &now);
    return now.sa_handler;
}

} // namespace

TEST(TerminationRequests, TheFirstSignalBecomesOneRequestAndTheNextEndsTheProcessAsUsual)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        auto* before = HandlerOf(sig);
        std::vector<int> requests;
        {
            TTerminationRequests guard([&](int s) { requests.push_back(s); });
            ASSERT_TRUE(guard.IsActive());
            TTerminationRequests second([](int) {});
            EXPECT_FALSE(second.IsActive()); // one instance at a time
            EXPECT_NE(HandlerOf(sig), SIG_DFL);
            ASSERT_EQ(::raise(sig), 0);
            EXPECT_TRUE(Support::PumpUntil([&] { return !requests.empty(); }));
            EXPECT_EQ(requests, std::vector<int>{sig});
            for (const int s : {SIGTERM, SIGINT, SIGHUP})
                EXPECT_EQ(HandlerOf(s), SIG_DFL) << s; // a second signal is not caught
        }
        EXPECT_EQ(HandlerOf(sig), before);
    }
}
