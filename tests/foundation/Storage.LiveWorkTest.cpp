// The gate that work off the main thread passes before it calls a store: a
// restore waits for the work under way and gives no new tickets until resumed.
#include "Storage.LiveWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Storage::TLiveWorkGate;

TEST(StorageLiveWork, SuspendWaitsForTheTicketsOutAndGivesNoneUntilResumed)
{
    TLiveWorkGate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> storeCallDone{false};
    std::thread worker([&] {
        TLiveWorkGate::TTicket t = gate.TryEnter();
        ASSERT_TRUE(t);
        entered = true;
        // The store call under way when the restore begins still completes ...
        while (!gate.IsSuspended())
            std::this_thread::yield();
        storeCallDone = true;
    });
    while (!entered)
        std::this_thread::yield();
    // ... and the suspend returns only after it.
    EXPECT_TRUE(gate.Suspend(30s));
    EXPECT_TRUE(storeCallDone);
    EXPECT_EQ(gate.TicketsOut(), 0);
    worker.join();

    // While suspended no work gets to a store; it never reopens by itself.
    EXPECT_FALSE(gate.TryEnter());
    EXPECT_FALSE(gate.TryEnter());
    EXPECT_TRUE(gate.IsSuspended());
    gate.Resume();
    TLiveWorkGate::TTicket t = gate.TryEnter();
    EXPECT_TRUE(t);
    EXPECT_EQ(gate.TicketsOut(), 1);
    TLiveWorkGate::TTicket moved = std::move(t);
    EXPECT_FALSE(t);
    EXPECT_EQ(gate.TicketsOut(), 1);
    moved.Release();
    EXPECT_EQ(gate.TicketsOut(), 0);
}

TEST(StorageLiveWork, ASuspendThatTimesOutSaysSoAndStaysClosed)
{
    TLiveWorkGate gate;
    TLiveWorkGate::TTicket held = gate.TryEnter();
    EXPECT_FALSE(gate.Suspend(1ms));
    EXPECT_TRUE(gate.IsSuspended());
    EXPECT_FALSE(gate.TryEnter());
    held.Release();
    EXPECT_TRUE(gate.Suspend(1ms));
}
