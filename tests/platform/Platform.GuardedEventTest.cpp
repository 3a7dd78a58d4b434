// The guarded event: raising with and without a handler, a throwing handler, a
// handler that clears itself, and raising while another thread replaces it.
#include "Platform.GuardedEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

using Platform::TGuardedEvent;

// Raise answers whether a handler was there to call, so with none set it returns false and does
// nothing else.
TEST(GuardedEvent, RaisesTheCurrentHandlerAndContainsItsException)
{
    TGuardedEvent<std::function<void(int, const std::string&)>> ev;
    EXPECT_FALSE(ev.Assigned());
    EXPECT_FALSE(ev.Raise(1, std::string("x")));

    int got = 0;
    std::string text;
    ev.Set([&](int A, const std::string& S) {
        got = A;
        text = S;
    });
    EXPECT_TRUE(ev.Assigned());
    EXPECT_TRUE(ev.Raise(7, std::string("seven")));
    EXPECT_EQ(got, 7);
    EXPECT_EQ(text, "seven");

    ev.Set([](int, const std::string&) { throw std::runtime_error("handler fault"); });
    // Still true: a handler was called, and its exception must stop inside Raise, or it would
    // reach this test and fail it.
    EXPECT_TRUE(ev.Raise(1, std::string()));

    ev.Set({});
    EXPECT_FALSE(ev.Raise(1, std::string()));
}

TEST(GuardedEvent, AHandlerMayClearItselfWhileRaised)
{
    TGuardedEvent<std::function<void()>> ev;
    int calls = 0;
    ev.Set([&] {
        ++calls;
        // This replaces the function object that is being run, so Raise must keep the callable
        // alive until it returns.
        ev.Set({});
    });
    EXPECT_TRUE(ev.Raise());
    EXPECT_FALSE(ev.Raise());
    EXPECT_EQ(calls, 1);
}

TEST(GuardedEvent, RaisingWhileAnotherThreadReplacesTheHandler)
{
    TGuardedEvent<std::function<void()>> ev;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop.load())
            ev.Raise();
    });
    // Even rounds set an empty function and odd ones a counting handler, so Raise meets both
    // states while they change.
    for (int i = 0; i < 2000; ++i)
        ev.Set(i % 2 ? std::function<void()>([&] { ++calls; }) : std::function<void()>());
    ev.Set([&] { ++calls; });
    // The raiser is still looping and the counting handler stays set, so this wait ends; setting
    // stop first could leave calls at 0.
    while (calls.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    raiser.join();
    EXPECT_GT(calls.load(), 0);
}
