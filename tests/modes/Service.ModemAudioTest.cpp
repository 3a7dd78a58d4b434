// The modems' bounded hand-over to the main thread.
#include "Service.ModemAudio.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using Service::ModemAudio::TMainThreadDelivery;

namespace {
// Posts ACount calls from a thread of its own, as a modem's sound thread does.
std::vector<bool> PostFromWorker(TMainThreadDelivery& ADelivery, QObject* AContext, int ACount, int& ARan)
{
    // Queued calls raise ARan later, when the main thread runs its events, so the caller's counter
    // must outlive the delivery's queue. accepted needs no lock because the caller sees it only
    // after the join.
    std::vector<bool> accepted;
    std::thread worker([&] {
        for (int i = 0; i < ACount; ++i)
            accepted.push_back(ADelivery.Post(AContext, false, [&ARan] { ++ARan; }));
    });
    // The caller waits here and runs no events meanwhile, so nothing drains while the worker posts
    // and the bound is reached at an exact count.
    worker.join();
    return accepted;
}
} // namespace

TEST(ModemMainThreadDelivery, AHeldUpMainThreadDropsWhatIsPastTheBoundAndTakesCallsAgainOnceItRuns)
{
    TMainThreadDelivery delivery(8);
    QObject context;
    int ran = 0;
    // With a bound of 8, posts 1 to 8 are queued and posts 9 to 20 are refused, which gives 8
    // pending, 12 dropped and nothing run yet.
    const std::vector<bool> first = PostFromWorker(delivery, &context, 20, ran);
    EXPECT_EQ(std::count(first.begin(), first.end(), true), 8);
    EXPECT_TRUE(std::all_of(first.begin(), first.begin() + 8, [](bool b) { return b; }));
    EXPECT_EQ(delivery.Pending(), 8u);
    EXPECT_EQ(delivery.Dropped(), 12u);
    EXPECT_EQ(ran, 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 8);
    EXPECT_EQ(delivery.Pending(), 0u);

    // The drained queue has room again, so all three are taken and ran goes from 8 to 11.
    const std::vector<bool> second = PostFromWorker(delivery, &context, 3, ran);
    EXPECT_EQ(std::count(second.begin(), second.end(), true), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 11);
}

TEST(ModemMainThreadDelivery, CallsQueuedOnAFreedContextGiveTheirPlacesBack)
{
    TMainThreadDelivery delivery(4);
    int ran = 0;
    auto context = std::make_unique<QObject>();
    PostFromWorker(delivery, context.get(), 4, ran);
    EXPECT_EQ(delivery.Pending(), 4u);
    // Qt discards events posted to a destroyed QObject, so these calls never run; their four
    // places must still come back or the bound would stay used up.
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(delivery.Pending(), 0u);
}

TEST(ModemMainThreadDelivery, OnTheMainThreadOrSynchronousTheCallIsMadeAtOnceAndNeverCounted)
{
    TMainThreadDelivery delivery(1);
    QObject context;
    int ran = 0;
    // Three calls pass a bound of 1 because each runs inside Post. The fourth runs on the worker
    // with the synchronous flag set, and the join lets ran be read afterwards.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(delivery.Post(&context, false, [&ran] { ++ran; }));
    std::thread worker([&] { EXPECT_TRUE(delivery.Post(&context, true, [&ran] { ++ran; })); });
    worker.join();
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(delivery.Pending(), 0u);
    EXPECT_EQ(delivery.Dropped(), 0u);
}
